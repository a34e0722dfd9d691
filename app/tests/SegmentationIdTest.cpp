/*
 * Checks which id newSegmentationId returns at a fixed clock time for studies that already hold
 * various ids.
 */
#include "SegmentationId.h"

#include "Base/Clock.h"
#include "QtPrinters.h"
#include "Data/DataPointer.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"

#include <gtest/gtest.h>

namespace krv::oct {
namespace {

// A study whose process data carry the given ids.
DataPointer<Study> studyWith(const QStringList& ids)
{
    DataPointer<Study> study(new Study);
    for (const QString& id : ids) {
        auto* item = new ProcessData;
        item->setId(id);
        study->addProcessData(item, id, true);
    }
    return study;
}

TEST(SegmentationId, TheFirstFreeNumberOfTheMinuteNamesTheNewSegmentation)
{
    // The expected ids carry the time only down to the minute, so the 59 seconds must not show:
    // 14:30:59 gives 14_30.
    krv::Clock::setFixedTime(QDateTime(QDate(2014, 5, 12), QTime(14, 30, 59)));
    const QString base = "Segment_2014_05_12_14_30_";
    QStringList all;
    // Takes the numbers 1 to 999, after which the last case expects an empty id instead of number
    // 1000.
    for (int n = 1; n <= 999; ++n)
        all << base + QString::number(n);
    const struct
    {
        const char* name;
        QStringList taken;
        QString expected;
    } cases[] = {
        {"empty study", {}, base + "1"},
        {"first two taken", {base + "1", base + "2"}, base + "3"},
        {"a gap is filled", {base + "1", base + "3"}, base + "2"},
        {"an earlier minute does not count", {"Segment_2014_05_12_14_29_1"}, base + "1"},
        {"all taken", all, QString()},
    };
    // The case name is streamed into the failure message, since the loop runs all cases inside one
    // test.
    for (const auto& c : cases)
        EXPECT_EQ(newSegmentationId(*studyWith(c.taken)), c.expected) << c.name;
    krv::Clock::setFixedTime(QDateTime());
}

} // namespace
} // namespace krv::oct
