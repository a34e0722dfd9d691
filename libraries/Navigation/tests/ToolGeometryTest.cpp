// The live pose of a camera tool: smoothing, validity, and poses relative to
// a reference.
#include "TSLib/Tool.h"

#include "LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tool has four real markers, so valid indices are 0 to 3. A window of 1 makes the pose equal
// to the last update; larger windows average that many updates.
std::unique_ptr<Tool> makeTool(unsigned int avgBufferSize = 1, const std::string& name = "Tool")
{
    std::vector<Vector3d> markers{{0, 0, 0}, {50, 0, 0}, {0, 50, 0}, {0, 0, 50}};
    return std::make_unique<Tool>(1, 0, name, "label", "owner", 1, 0, 0, markers, std::vector<Vector3d>{}, 0u,
                                  avgBufferSize);
}

// A rotation with all nine elements set to the invalid value, which together with invalidVector
// marks a tool as out of view.
Matrix3x3 invalidMatrix()
{
    const double x = Tool::invalidValue;
    return Matrix3x3(x, x, x, x, x, x, x, x, x);
}

// A tolerance of 0 demands equal elements, which the tests use where outputs must be untouched or
// the arithmetic is exact.
void expectNear(const Matrix3x3& expected, const Matrix3x3& actual, double tolerance)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(expected[r][c], actual[r][c], tolerance) << "element " << r << ", " << c;
}

void expectNear(const Vector3d& expected, const Vector3d& actual, double tolerance)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(expected[c], actual[c], tolerance) << "component " << c;
}

} // namespace

TEST(ToolGeometry, RotationsAreAveragedOverTheWindowAndOrthonormalised)
{
    // Four updates go into a window of three, so the first one must have dropped out of the mean.
    auto tool = makeTool(3);
    const Matrix3x3 updates[] = {Matrix3x3::makeRotationZ(0.1), Matrix3x3::makeRotationZ(0.4),
                                 Matrix3x3::makeRotation(Vector3d(1, 1, 0), 0.5), Matrix3x3::makeRotationX(0.2)};
    for (const Matrix3x3& update : updates)
        tool->updateRotation(update);

    // The mean of the last three updates, element by element as floats.
    Matrix3x3 expected;
    // Rounding each element to float as well keeps the expected value within 1e-6 of the tool's.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            expected[r][c] = static_cast<float>((static_cast<double>(static_cast<float>(updates[1][r][c]))
                                                 + static_cast<float>(updates[2][r][c])
                                                 + static_cast<float>(updates[3][r][c]))
                                                / 3.0);
    // The mean of several rotations is in general no rotation, so it has to be made orthonormal
    // again.
    expected.orthonormalize();

    Matrix3x3 rotation;
    ASSERT_EQ(1, tool->getRotationMatrix(rotation));
    expectNear(expected, rotation, 1e-6);
    // A rotation times its transpose is the identity. The bound is much tighter than 1e-6 because
    // the orthonormalising must hold in double precision, whatever the float mean was.
    expectNear(Matrix3x3(), rotation * rotation.transpose(), 1e-12);
}

TEST(ToolGeometry, TranslationsAreAveragedComponentByComponent)
{
    auto tool = makeTool(2);
    tool->updateTranslation(Vector3d(1, 2, 3));
    tool->updateTranslation(Vector3d(3, 4, 5));
    tool->updateTranslation(Vector3d(5, 10, -1));
    Vector3d translation;
    ASSERT_EQ(1, tool->getTranslationVector(translation));
    // The window holds the last two: (3 + 5) / 2 = 4, (4 + 10) / 2 = 7 and (5 - 1) / 2 = 2. These
    // are exact in binary, hence the tolerance of 0.
    expectNear(Vector3d(4, 7, 2), translation, 0.0);
}

TEST(ToolGeometry, InvalidPoseIsNotInView)
{
    auto tool = makeTool();
    tool->updateTransform(Tool::invalidVector, invalidMatrix());

    // Recognisable starting values, so that the checks at the end show whether a refused call
    // wrote to its outputs.
    Matrix3x3 R = Matrix3x3::makeRotationY(0.3);
    Vector3d t(1, 2, 3);
    EXPECT_FALSE(tool->isVisible());
    EXPECT_EQ(0, tool->getTransform(R, t));
    EXPECT_EQ(0, tool->getRotationMatrix(R));
    EXPECT_EQ(0, tool->getTranslationVector(t));
    EXPECT_EQ(0, tool->calculateTransformationToReference(R, t));
    expectNear(Matrix3x3::makeRotationY(0.3), R, 0.0);
    expectNear(Vector3d(1, 2, 3), t, 0.0);
}

TEST(ToolGeometry, PoseRelativeToAReferenceTool)
{
    auto tool = makeTool();
    auto reference = makeTool(1, "Reference");
    const Matrix3x3 referenceRotation = Matrix3x3::makeRotation(Vector3d(0, 1, 1), 0.7);
    const Vector3d referenceTranslation(10, -20, 300);
    const Matrix3x3 relativeRotation = Matrix3x3::makeRotationX(0.25);
    const Vector3d relativeTranslation(5, 6, 7);
    reference->updateTransform(referenceTranslation, referenceRotation);
    // Composes the camera pose from the reference pose and a known relative pose; the calculation
    // under test must undo this and give the relative pose back.
    tool->updateTransform(referenceTranslation + referenceRotation * relativeTranslation,
                          referenceRotation * relativeRotation);

    Matrix3x3 R;
    Vector3d t;
    ASSERT_EQ(1, tool->calculateTransformationToReference(reference.get(), R, t));
    expectNear(relativeRotation, R, 1e-12);
    expectNear(relativeTranslation, t, 1e-9);

    // The camera as reference: identity and zero give the tool's own pose.
    R = Matrix3x3();
    // R and t are inputs here as well as outputs: they carry the reference pose in and the
    // relative pose out.
    t = Vector3d(0, 0, 0);
    ASSERT_EQ(1, tool->calculateTransformationToReference(R, t));
    expectNear(referenceRotation * relativeRotation, R, 1e-12);

    // The same pose as the reference: identity and zero.
    ASSERT_EQ(1, reference->calculateTransformationToReference(reference.get(), R, t));
    expectNear(Matrix3x3(), R, 1e-12);
    expectNear(Vector3d(0, 0, 0), t, 1e-12);
}

TEST(ToolGeometry, RelativePoseResultsForToolsOutOfView)
{
    struct Case
    {
        const char* what;
        bool toolInView;
        bool referenceInView;
        int result;
    };
    // The reference is decisive: when it is out of view the result is -1, whether or not the tool
    // is seen. A result of 0 means that the tool alone is missing.
    const Case cases[] = {{"both in view", true, true, 1},
                          {"tool out of view", false, true, 0},
                          {"reference out of view", true, false, -1},
                          {"both out of view", false, false, -1}};
    for (const Case& c : cases) {
        auto tool = makeTool();
        auto reference = makeTool(1, "Reference");
        if (!c.toolInView)
            tool->updateTransform(Tool::invalidVector, invalidMatrix());
        if (!c.referenceInView)
            reference->updateTransform(Tool::invalidVector, invalidMatrix());
        // Neither identity nor zero, so a failing call that reset its outputs would be noticed.
        const Matrix3x3 before = Matrix3x3::makeRotationZ(1.0);
        Matrix3x3 R = before;
        Vector3d t(4, 5, 6);
        EXPECT_EQ(c.result, tool->calculateTransformationToReference(reference.get(), R, t)) << c.what;
        if (c.result != 1) {
            expectNear(before, R, 0.0);
            expectNear(Vector3d(4, 5, 6), t, 0.0);
        }
    }
}

TEST(ToolGeometry, StoredPoseIsTheOneAtTheLastStore)
{
    auto tool = makeTool();
    auto reference = makeTool(1, "Reference");
    tool->updateTransform(Vector3d(1, 2, 3), Matrix3x3::makeRotationZ(0.5));
    tool->storeCurrentRigidTransform();
    reference->storeCurrentRigidTransform();
    // Takes the live pose away after the store; the stored one must not follow it.
    tool->updateTransform(Tool::invalidVector, invalidMatrix());

    Matrix3x3 R;
    Vector3d t;
    ASSERT_EQ(1, tool->getStoredTransform(R, t));
    expectNear(Matrix3x3::makeRotationZ(0.5), R, 0.0);
    ASSERT_EQ(1, tool->calculateStoredTransformationToReference(reference.get(), R, t));
    // The reference was never updated, and a new tool counts as in view at identity and zero, so
    // the tool's own position comes out.
    expectNear(Vector3d(1, 2, 3), t, 1e-12);
    // The same question about the live pose fails, because the tool itself is now out of view.
    EXPECT_EQ(0, tool->calculateTransformationToReference(reference.get(), R, t));

    reference->updateTransform(Tool::invalidVector, invalidMatrix());
    // The store also takes over an invalid pose, so the stored calculation then reports the
    // missing reference with -1.
    reference->storeCurrentRigidTransform();
    EXPECT_EQ(-1, tool->calculateStoredTransformationToReference(reference.get(), R, t));
}

TEST(ToolGeometry, MarkerPositionsOutOfRangeAreRefusedWithAMessage)
{
    auto tool = makeTool();
    // Index 3 is the last of the four markers; 4 below is the first one out of range.
    tool->updateRealMarker(3, Vector3d(1, 2, 3));
    std::string logged;
    {
        // Lives in its own block so that the channel has its former stream back before the checks
        // run; the text is copied out first.
        krv::test::LogCapture capture("toolserver");
        tool->updateRealMarker(4, Vector3d(7, 8, 9));
        logged = capture.text();
    }
    EXPECT_NE(std::string::npos, logged.find("Update error - invalid real marker #4 for Tool")) << logged;

    Vector3d position;
    tool->getRealMarkerPosition(3, position);
    expectNear(Vector3d(1, 2, 3), position, 0.0);
    tool->getRealMarkerPosition(4, position);
    // Reading out of range overwrites the argument with the invalid vector, so the position read
    // before does not linger.
    expectNear(Tool::invalidVector, position, 0.0);

    tool->updateRms(0.25f);
    float rms = 0;
    tool->getRms(rms);
    EXPECT_EQ(0.25f, rms);
}
