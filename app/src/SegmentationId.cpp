/*
 * Stamps the id with the current minute, then probes the study's children for a free number.
 */
#include "SegmentationId.h"

#include "Base/Clock.h"
#include "Data/Data.h"
#include "Data/DataTreeNode.h"

namespace krv::oct {

namespace {

const int lastNumber = 999;

} // namespace

QString newSegmentationId(const Data& study)
{
    // Read once, so the candidates share one minute even if it turns; with _1 and _2 taken, _3 is
    // returned.
    const QString base = DataTreeNode::makeIdValid(
        QStringLiteral("Segment_") + krv::Clock::now().toString(QStringLiteral("yyyy.MM.dd-hh:mm")));
    for (int number = 1; number <= lastNumber; ++number) {
        const QString candidate = DataTreeNode::makeIdValid(base + QLatin1Char('_') + QString::number(number));
        if (!study.hasChild(candidate))
            return candidate;
    }
    return QString();
}

} // namespace krv::oct
