// B-scans (line and circular) and the localizer.

#include "data/BScanCircular.h"
#include "data/BScanLine.h"
#include "data/Localizer.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "ScriptedDecoder.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

using namespace krv::oct;
using krv::test::linePositions;
using krv::test::makeGreyImage;
using krv::test::messageOf;
using Point = krv::Vector2<double>;

namespace {

// A straight B-scan of n A-scans from (1, 2) in steps of (0.01, 0).
BScanLine lineOf(int n)
{
    // The image gets n columns to match the n positions, because a B-scan refuses any other width.
    // With n = 512 the last A-scan lies at x = 1 + 511 * 0.01 = 6.11.
    return BScanLine(linePositions({1, 2}, {0.01, 0}, n), 0.0039, makeGreyImage(n, 8));
}

} // namespace

TEST(BScanTest, ConstructionRefusesInconsistentData)
{
    const auto positions = linePositions({0, 0}, {0.01, 0}, 512);
    // Each row breaks one condition only, so the message shows which check answered. In the second
    // row mid(1) leaves 511 positions for 512 image columns.
    const struct
    {
        QList<Point> positions;
        double axialResolution;
        krv::ImagePtr image;
        const char* message;
    } cases[] = {
        {positions, 0.0039, krv::ImagePtr(), "Image data is null."},
        {positions.mid(1), 0.0039, makeGreyImage(512, 4), "Size mismatch between image and nr of AScans."},
        {positions, 0.0, makeGreyImage(512, 4), "Axial resolution is <= 0"},
        {positions, -1.0, makeGreyImage(512, 4), "Axial resolution is <= 0"},
    };
    for (const auto& c : cases) {
        // The checks sit in the base constructor, so the message names BScan::BScan although a
        // BScanCircular is being built.
        const std::string message = messageOf<krv::Assertion>(
            [&] { BScanCircular(c.positions, c.axialResolution, c.image); });
        EXPECT_EQ(message, std::string("OCTScan/src/data/BScan.cpp::krv::oct::BScan::BScan: ") + c.message);
    }
    // The lower limit is exclusive: 0.0 is refused above, while the tiniest positive resolution
    // passes.
    EXPECT_NO_THROW(BScanCircular(positions, 1e-300, makeGreyImage(512, 4)));
}

TEST(BScanTest, LineNeedsTwoAScans)
{
    // The image has one column here, so the size check passes and the line's own demand for two
    // A-scans is what answers.
    EXPECT_NE(messageOf<krv::Assertion>([] { lineOf(1); }).find("at least two AScans"), std::string::npos);
    EXPECT_NO_THROW(lineOf(2));
}

TEST(BScanTest, LineStepAndCentre)
{
    const BScanLine line = lineOf(512);
    EXPECT_DOUBLE_EQ(line.getAScanDistance(), 0.01);
    EXPECT_EQ(line.getStartCoordinates(), Point(1, 2));
    EXPECT_NEAR(line.getEndCoordinates().x, 6.11, 1e-12);
    // The centre is midway between the first and the last A-scan, x = 3.555. The tolerance absorbs
    // the rounding of 0.01, which has no exact binary form.
    EXPECT_NEAR(line.getCenter().x, 1 + 5.11 / 2, 1e-12);
    EXPECT_DOUBLE_EQ(line.getCenter().y, 2);
    EXPECT_EQ(line.getDirection(), Point(1, 0));
    // Valid indices run from 0 to 511, so 512 is the first one out of bounds.
    EXPECT_EQ(messageOf<krv::Assertion>([&] { line.getAScanPosition(512); }),
              "OCTScan/src/data/BScan.cpp::krv::oct::BScan::getAScanPosition: index out of bounds");
}

TEST(BScanTest, LineClosestAScanIsTheIdealPositionOnTheLine)
{
    // x from 1.0 to 3.5 in steps of 0.25: exact in binary, so half way is half way.
    const BScanLine line(linePositions({1, 2}, {0.25, 0}, 11), 0.0039, makeGreyImage(11, 8));
    // The point is projected on the line, rounded to the nearest step and held within the ends.
    // For x = 1.625 the step is (1.625 - 1) / 0.25 = 2.5, which rounds up to 3 and gives 1.75; x =
    // 1.6 gives 2.4, so step 2 and 1.5.
    const struct
    {
        Point point;
        double expectedX;
    } cases[] = {
        {{9, 2}, 3.5},      // beyond the end
        {{-3, 7}, 1.0},     // before the start
        {{1.625, 2}, 1.75}, // half way between A-scans 2 and 3
        {{1.6, 9}, 1.5},    // off the line: its projection counts
    };
    for (const auto& c : cases) {
        const Point closest = line.getClosestAScanPos(c.point);
        EXPECT_EQ(closest.x, c.expectedX) << c.point.x << "," << c.point.y;
        EXPECT_EQ(closest.y, 2);
    }
}

TEST(BScanTest, BaseClosestAScanTakesTheFirstOfEqualDistances)
{
    // The first two positions are both at distance 1 from the origin, so the query below is a tie
    // that the earlier one must win.
    const BScanCircular circle({{0, 1}, {0, -1}, {5, 5}}, 1.0, makeGreyImage(3, 2));
    EXPECT_EQ(circle.getClosestAScanPos({0, 0}), Point(0, 1));
    EXPECT_EQ(circle.getClosestAScanPos({4, 4}), Point(5, 5));
    // The centre is the mean of the positions, not a fitted circle's: x = (0 + 0 + 5) / 3 and y =
    // (1 - 1 + 5) / 3.
    EXPECT_EQ(circle.getCenter(), Point(5.0 / 3, 5.0 / 3));
}

TEST(BScanTest, ScaledImageTruncatesTheNewSize)
{
    const BScanLine line(linePositions({0, 0}, {0.01, 0}, 512), 0.0039, makeGreyImage(512, 496));
    // The factors apply to columns and rows in turn: 512 * 0.0625 = 32 and 496 * 0.125 = 62. The
    // expected spacings 16 and 8 are the inverse factors.
    const krv::ImagePtr scaled = line.getScaledImage(0.0625, 0.125);
    ASSERT_FALSE(scaled.isNull());
    EXPECT_EQ(scaled->getColumns(), 32);
    EXPECT_EQ(scaled->getRows(), 62);
    EXPECT_EQ(scaled->getPixelTypeId(), krv::ImageBase::UInt8);
    EXPECT_DOUBLE_EQ(scaled->getSpacing().x, 16.0);
    EXPECT_DOUBLE_EQ(scaled->getSpacing().y, 8.0);
    EXPECT_EQ(line.getImage()->getColumns(), 512);
}

TEST(BScanTest, SpacingMismatchOnlyWarns)
{
    BScanLine line = lineOf(11);
    // The image is shared with the B-scan, so a change to its spacing is seen by isValid(). Here
    // 0.011 disagrees with the A-scan distance of 0.01.
    line.getImage()->setSpacing({0.011, 0.0039, 1.0});
    bool valid = false;
    const std::string out = krv::test::stdoutOf([&] { valid = line.isValid(); });
    EXPECT_TRUE(valid);
    EXPECT_NE(out.find("BScanLine: not valid because lateral image spacing is wrong"), std::string::npos);

    // The lateral spacing is right again, so the third component alone makes the B-scan invalid,
    // and getCenter() then throws instead of returning a value.
    line.getImage()->setSpacing({0.01, 0.0039, 2.0});
    EXPECT_FALSE(line.isValid());
    EXPECT_NE(messageOf<krv::Assertion>([&] { line.getCenter(); }).find("Invalid BScan."), std::string::npos);
}

TEST(BScanTest, CloneCopiesThePixels)
{
    BScanLine line = lineOf(4);
    line.setMetaInfo({{"Id", 7}});
    const QSharedPointer<BScan> copy = line.clone();
    ASSERT_NE(qSharedPointerDynamicCast<BScanLine>(copy), nullptr);
    EXPECT_NE(copy->getImage(), line.getImage());
    // With 4 columns, byte 5 is column 1 of row 1, and the grey pattern is column plus row: 1 + 1
    // = 2.
    EXPECT_EQ(static_cast<const unsigned char*>(copy->getImage()->getData())[5], 5 % 4 + 5 / 4);
    EXPECT_EQ(copy->getAScanPositions(), line.getAScanPositions());
    EXPECT_EQ(copy->getMetaInfo().value("Id").toInt(), 7);
    EXPECT_EQ(qSharedPointerCast<BScanLine>(copy)->getAScanDistance(), line.getAScanDistance());

    const BScanCircular circle({{0, 1}, {1, 0}}, 2.0, makeGreyImage(2, 2));
    EXPECT_NE(qSharedPointerDynamicCast<BScanCircular>(circle.clone()), nullptr);
}

TEST(BScanTest, LocalizerRefusesANullImage)
{
    Localizer localizer;
    EXPECT_EQ(messageOf<krv::Assertion>([&] { localizer.setImage({}); }),
              "OCTScan/src/data/Localizer.cpp::krv::oct::Localizer::setImage: Localizer image is null.");
    // The refusal leaves the localizer usable: the same object takes a valid image afterwards.
    localizer.setImage(makeGreyImage(3, 3));
    EXPECT_FALSE(localizer.getImage().isNull());
}
