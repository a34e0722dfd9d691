/*
 * Maps texts to pattern and eye objects by comparing them with the name of a temporary of each
 * kind, so the spellings stay in those classes. The first match wins, and the result is never
 * null, because unmatched text yields the unknown kind.
 */
#include "data/ScanClassification.h"

namespace krv::oct {

QSharedPointer<OCTScanPattern> scanPatternFromText(const QString& text)
{
    if (text == OCTScanPatternVolume().name())
        return QSharedPointer<OCTScanPatternVolume>::create();
    if (text == OCTScanPatternSingleBScan().name())
        return QSharedPointer<OCTScanPatternSingleBScan>::create();
    if (text == OCTScanPatternCircularBScan().name())
        return QSharedPointer<OCTScanPatternCircularBScan>::create();
    if (text == OCTScanPatternStar().name())
        return QSharedPointer<OCTScanPatternStar>::create();
    return QSharedPointer<OCTScanPatternUnknown>::create();
}

QSharedPointer<AnatomicalTarget> anatomicalTargetFromText(const QString& text)
{
    if (text == RightEye().name())
        return QSharedPointer<RightEye>::create();
    if (text == LeftEye().name())
        return QSharedPointer<LeftEye>::create();
    if (text == BothEyes().name())
        return QSharedPointer<BothEyes>::create();
    return QSharedPointer<UnknownEye>::create();
}

bool isSegmentablePattern(const QSharedPointer<OCTScanPattern>& pattern)
{
    // The null test must stay first, as the comparisons dereference the pointer. Star and unknown
    // patterns fall through to false.
    return pattern
           && (*pattern == OCTScanPatternVolume() || *pattern == OCTScanPatternSingleBScan()
               || *pattern == OCTScanPatternCircularBScan());
}

} // namespace krv::oct
