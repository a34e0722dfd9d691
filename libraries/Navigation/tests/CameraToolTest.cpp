// The descriptive side of a camera tool: defaults, checked tolerances, normal
// vectors and imaginary markers.
#include "TSLib/Tool.h"

#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Gives marker i the position (i, 2i, 3i), so each index can be told by its value: marker 3 is at
// (3, 6, 9).
std::vector<Vector3d> markers(unsigned int count)
{
    std::vector<Vector3d> list;
    for (unsigned int i = 0; i < count; ++i)
        list.emplace_back(i, 2.0 * i, 3.0 * i);
    return list;
}

// The tool starts without imaginary markers, and its buffer size of 1 can be raised to see it in
// the printed line.
std::unique_ptr<Tool> makeTool(unsigned int realMarkers = 4, unsigned int avgBufferSize = 1)
{
    return std::make_unique<Tool>(7, 3, "Pointer", "label", "owner", 2, 1, 20260101, markers(realMarkers),
                                  std::vector<Vector3d>{}, 2u, avgBufferSize);
}

// Compares by component with the few units of rounding that EXPECT_DOUBLE_EQ allows, and so
// reports which coordinate differs.
void expectVector(const Vector3d& expected, const Vector3d& actual)
{
    EXPECT_DOUBLE_EQ(expected.x(), actual.x());
    EXPECT_DOUBLE_EQ(expected.y(), actual.y());
    EXPECT_DOUBLE_EQ(expected.z(), actual.z());
}

} // namespace

TEST(CameraTool, NewToolHasDefaultTolerancesAndAnIdentityPoseInView)
{
    std::string printed;
    std::unique_ptr<Tool> tool;
    // The constructor itself prints, so the tool has to be created inside the capture.
    printed = krv::test::stdoutOf([&tool] { tool = makeTool(4, 5); });
    EXPECT_EQ(std::string(87, '-') + "\nTool: avgBufferSize = 5\n", printed);

    EXPECT_EQ(0, tool->getStatus());
    EXPECT_EQ(7, tool->getID());
    EXPECT_EQ(3, tool->getGID());
    EXPECT_EQ("Pointer", tool->getName());
    EXPECT_EQ("owner", tool->getOwner());
    EXPECT_EQ(20260101, tool->getCalibrationDate());
    EXPECT_EQ(60, tool->getMarkerAngleLimit());
    EXPECT_EQ(3, tool->getMinMarkers());
    EXPECT_EQ(0.0f, tool->getMax3D());
    EXPECT_EQ(0.0f, tool->getMaxRMS());
    EXPECT_EQ(4u, tool->getNumberOfRealMarkers());
    EXPECT_EQ(0u, tool->getNumberOfNormalVectors());
    EXPECT_TRUE(tool->toolCreationComplete());

    // The outputs start as a zero matrix and nines, so the identity and the zero vector below must
    // have been written by the call.
    Matrix3x3 rotation(0, 0, 0, 0, 0, 0, 0, 0, 0);
    Vector3d translation(9, 9, 9);
    EXPECT_EQ(1, tool->getTransform(rotation, translation));
    EXPECT_EQ(Matrix3x3(), rotation);
    expectVector(Vector3d(0, 0, 0), translation);
    EXPECT_TRUE(tool->isVisible());

    // A new tool counts as visible, yet its marker positions stay invalid, as no sample has
    // arrived.
    Vector3d position;
    tool->getRealMarkerPosition(0, position);
    expectVector(Tool::invalidVector, position);
}

TEST(CameraTool, InvalidValueIsSinglePrecisionMinusThreeTimesTenToTheTwentyEight)
{
    // The nearest float to -3e28, widened to double, is the value written here. Comparing with
    // -3e28 itself would fail.
    EXPECT_EQ(-2.999999950695069e28, Tool::invalidValue);
    expectVector(Vector3d(Tool::invalidValue, Tool::invalidValue, Tool::invalidValue), Tool::invalidVector);
}

TEST(CameraTool, ToleranceSettersKeepZeroOrTheRangeFromFiveThousandthsTo1275)
{
    struct Case
    {
        float value;
        float stored;
    };
    // 0.005 as a float lies just below the bound once widened.
    const Case cases[] = {{0.004f, 0.0f}, {0.005f, 0.0f},   {0.0051f, 0.0051f}, {1.275f, 1.275f},
                          {1.3f, 0.0f},   {-0.5f, 0.0f},    {0.5f, 0.5f}};
    // Each case takes a new tool, so a value stored by an earlier case cannot show up in a later
    // one. The upper bound is kept because 1.275 as a float lies just below it, at about
    // 1.27499998.
    for (const Case& c : cases) {
        auto tool = makeTool();
        tool->setMax3D(c.value);
        tool->setMaxRMS(c.value);
        EXPECT_EQ(c.stored, tool->getMax3D()) << c.value;
        EXPECT_EQ(c.stored, tool->getMaxRMS()) << c.value;
    }
}

TEST(CameraTool, NormalVectorsGrowOnlyUpToTheNumberOfRealMarkers)
{
    auto tool = makeTool(4);
    const Vector3d normal(0, 0, 1);

    // With four real markers the last index is 3, so both calls are ignored and the list stays
    // empty.
    tool->setNormalVector(5, normal);
    tool->setNormalVector(4, normal);
    EXPECT_EQ(0u, tool->getNumberOfNormalVectors());

    // Setting index 2 in an empty list makes three entries; the skipped ones, 0 and 1, are zero
    // vectors, not the invalid vector.
    tool->setNormalVector(2, normal);
    ASSERT_EQ(3u, tool->getNumberOfNormalVectors());
    expectVector(Vector3d(0, 0, 0), tool->getNormalVector(0));
    expectVector(Vector3d(0, 0, 0), tool->getNormalVector(1));
    expectVector(normal, tool->getNormalVector(2));

    // An index already in the list is overwritten and the size stays at 3.
    tool->setNormalVector(0, Vector3d(1, 0, 0));
    EXPECT_EQ(3u, tool->getNumberOfNormalVectors());
    expectVector(Vector3d(1, 0, 0), tool->getNormalVector(0));
}

TEST(CameraTool, ImaginaryMarkersGrowToTheIndexSet)
{
    auto tool = makeTool();
    // Unlike normal vectors, imaginary markers grow here from none to three, with zero vectors in
    // the gap.
    tool->setImaginaryMarker(2, Vector3d(1, 2, 3));
    ASSERT_EQ(3u, tool->getNumberOfImaginaryMarkers());
    expectVector(Vector3d(0, 0, 0), tool->getImaginaryMarker(0));
    expectVector(Vector3d(1, 2, 3), tool->getImaginaryMarker(2));
}

TEST(CameraTool, IndicesOutOfRangeGiveTheInvalidVector)
{
    auto tool = makeTool(4);
    // Index 3 is the last of four markers and index 4 the first one refused. The other two lists
    // are empty, so even index 0 is out of range.
    expectVector(Vector3d(3, 6, 9), tool->getRealMarker(3));
    expectVector(Tool::invalidVector, tool->getRealMarker(4));
    expectVector(Tool::invalidVector, tool->getImaginaryMarker(0));
    expectVector(Tool::invalidVector, tool->getNormalVector(0));
}
