/*
 * Checks the binary form of SegmentationRecord and its Base64 text. A record holds the layers of
 * each B-scan, then the polygons, then an optional fovea, each list preceded by its count. The
 * tests pin one record down to the byte, send a fuller one through encode and decode, and feed
 * damaged input to decode. Such input must end in a ParsingError, without memory being reserved
 * for counts that the data cannot back up.
 */
#include "data/SegmentationRecord.h"

#include "Base/Exception.h"
#include "ExceptionText.h"

#include <QDataStream>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <limits>

namespace krv::oct {
namespace {

using krv::test::messageOf;

krv::DynamicVector<unsigned short> positionsOf(std::initializer_list<unsigned short> values)
{
    krv::DynamicVector<unsigned short> positions(values.size());
    std::size_t i = 0;
    for (unsigned short value : values)
        positions[i++] = value;
    return positions;
}

SegmentationRecord exampleRecord()
{
    SegmentationRecord record;
    record.bScans.resize(1);
    record.bScans[0].append({QStringLiteral("ILM"), positionsOf({10, 20})});
    record.foveaValid = true;
    record.fovea = {3.5, 0.0};
    return record;
}

// Two B-scans, layers with positions above 32767, two polygons and a fovea.
SegmentationRecord richRecord()
{
    SegmentationRecord record;
    // Puts an empty case at each level: B-scan 1 has no layers, the layer of B-scan 2 has no
    // positions, and the second polygon has no points.
    record.bScans.resize(3);
    // 65535 is the largest 16-bit position. Reading positions as signed numbers would turn it and
    // the 40000 below negative.
    record.bScans[0].append({QStringLiteral("ILM"), positionsOf({1, 2, 65535})});
    record.bScans[0].append({QStringLiteral("BM"), positionsOf({40000, 5, 6})});
    record.bScans[2].append({QStringLiteral("XYZ"), positionsOf({})});
    record.polygons.append(QPolygonF({QPointF(0.5, -1.25), QPointF(2, 3), QPointF(-4, 1e-3)}));
    record.polygons.append(QPolygonF());
    record.foveaValid = true;
    record.fovea = {-1.5, 2.25};
    return record;
}

void expectSameRecord(const SegmentationRecord& a, const SegmentationRecord& b)
{
    // Sizes are asserted before indexing, since a shorter list in b would otherwise be read past
    // its end. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(a.bScans.size(), b.bScans.size());
    for (int i = 0; i < a.bScans.size(); ++i) {
        ASSERT_EQ(a.bScans[i].size(), b.bScans[i].size());
        for (int l = 0; l < a.bScans[i].size(); ++l) {
            EXPECT_EQ(a.bScans[i][l].id, b.bScans[i][l].id);
            EXPECT_EQ(a.bScans[i][l].positions, b.bScans[i][l].positions);
        }
    }
    EXPECT_EQ(a.polygons, b.polygons);
    EXPECT_EQ(a.foveaValid, b.foveaValid);
    EXPECT_EQ(a.fovea, b.fovea);
}

TEST(SegmentationRecordTest, ExampleRecordIsWrittenByteForByteAndReadBack)
{
    // Integers are big-endian: one B-scan, one layer, an id of 6 bytes ("ILM" in UTF-16), two
    // positions 10 and 20 as 000A and 0014, no polygons, then the fovea as two doubles, 3.5 and 0.
    // That is 4 + 4 + 4 + 6 + 4 + 4 + 4 + 16 = 46 bytes.
    const QByteArray expected = QByteArray::fromHex("00000001"
                                                    "00000001"
                                                    "00000006"
                                                    "0049004C004D"
                                                    "00000002"
                                                    "000A0014"
                                                    "00000000"
                                                    "400C000000000000"
                                                    "0000000000000000");
    ASSERT_EQ(expected.size(), 46);
    EXPECT_EQ(exampleRecord().encode(), expected);
    EXPECT_EQ(exampleRecord().toBase64(), QString::fromLatin1(expected.toBase64()));
    expectSameRecord(SegmentationRecord::decode(expected), exampleRecord());
}

TEST(SegmentationRecordTest, EncodeDecodeReproducesEveryField)
{
    const SegmentationRecord record = richRecord();
    expectSameRecord(SegmentationRecord::fromBase64(record.toBase64()), record);

    // Line breaks and other characters outside the alphabet are skipped.
    QString wrapped = record.toBase64();
    wrapped.insert(8, QStringLiteral("\r\n "));
    expectSameRecord(SegmentationRecord::fromBase64(wrapped), record);
}

TEST(SegmentationRecordTest, FoveaIsPresentOnlyWhenDataFollowsThePolygons)
{
    SegmentationRecord record = exampleRecord();
    record.foveaValid = false;
    const QByteArray withoutFovea = record.encode();
    // The 46 bytes of the full example less the two doubles of the fovea. No flag is written; the
    // end of the data is what says there is none.
    EXPECT_EQ(withoutFovea.size(), 30);
    const SegmentationRecord decoded = SegmentationRecord::decode(withoutFovea);
    EXPECT_FALSE(decoded.foveaValid);
    EXPECT_EQ(decoded.fovea, (krv::Vector2<double>(0, 0)));

    const SegmentationRecord withFovea = SegmentationRecord::decode(exampleRecord().encode());
    EXPECT_TRUE(withFovea.foveaValid);
    EXPECT_EQ(withFovea.fovea, (krv::Vector2<double>(3.5, 0)));
}

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // A high-water mark that does not fall when memory is freed, so even a short-lived large
    // allocation shows up. Linux reports it in kilobytes.
    return usage.ru_maxrss;
}

QByteArray int32(qint32 value)
{
    QByteArray bytes;
    // QDataStream writes big-endian by default, so 1 becomes 00 00 00 01, as in the record format.
    QDataStream(&bytes, QIODevice::WriteOnly) << value;
    return bytes;
}

TEST(SegmentationRecordTest, DamagedRecordsFailCleanlyWithoutLargeAllocations)
{
    const QByteArray good = richRecord().encode();
    const QByteArray header = int32(1) + int32(1);  // one B-scan with one layer
    const qint32 huge = std::numeric_limits<qint32>::max();
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    // Each case is wrong in one field, with valid fields before it. The huge position count is
    // followed by 64 bytes, so it must be checked against what remains and not merely against the
    // end of the data. The last case holds 8 of the 16 bytes of a fovea.
    std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"three bytes", QByteArray::fromHex("000000")},
        {"negative B-scan count", int32(-1)},
        {"B-scan count 2^31-1", int32(huge)},
        {"negative layer count", int32(1) + int32(-5)},
        {"layer count 2^31-1", int32(1) + int32(huge)},
        {"id length 2^31", header + int32(qint32(0x80000000u))},
        {"odd id length", header + int32(3) + QByteArray("abc")},
        {"negative position count", header + int32(0) + int32(-2)},
        {"position count 2^31-1", header + int32(0) + int32(huge) + QByteArray(64, '\0')},
        {"polygon count 2^31-1", int32(0) + int32(huge)},
        {"negative polygon count", int32(0) + int32(-1)},
        {"point count 2^31-1", int32(0) + int32(1) + int32(huge)},
        {"half a fovea", int32(0) + int32(0) + QByteArray(8, '\0')},
    };
    // The rich record cut at every field boundary and inside fields.
    for (int cut : {1, 4, 6, 8, 11, 14, 20, 30, 45, 60, int(good.size()) - 20, int(good.size()) - 9,
                    int(good.size()) - 1}) {
        // Makes sure that every cut really shortens the record. A cut of exactly 16 bytes from the
        // end must stay out of the list, because that leaves a valid record without a fovea.
        ASSERT_LT(cut, good.size());
        cases.push_back({"truncated", good.left(cut)});
    }

    // Taken before the damaged records are decoded; the peak may grow by less than 64 MiB until
    // the end of the test.
    const long before = peakResidentKilobytes();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(c.bytes.size()) + " bytes)");
        const std::string message =
            messageOf<krv::ParsingError>([&] { SegmentationRecord::decode(c.bytes); });
        // rfind with position 0 looks only at the start of the text, so this tests for a prefix
        // and leaves the detail after it open.
        EXPECT_EQ(message.rfind("Damaged segmentation record: ", 0), 0u) << message;
    }
    // None of these characters belong to the Base64 alphabet, so no data is left after skipping
    // them; that must fail, not give an empty record.
    for (const char* text : {"####", "!", "%%%%%%%%"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(messageOf<krv::ParsingError>([&] { SegmentationRecord::fromBase64(text); }),
                  "<no exception>");
    }
    // A count taken at its word would have sized gigabytes.
    EXPECT_LT(peakResidentKilobytes() - before, 64 * 1024);
}

} // namespace
} // namespace krv::oct
