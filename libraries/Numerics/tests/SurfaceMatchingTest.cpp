#include "GeometryTestSupport.h"

#include "BFTriangleMeshDistance.h"
#include "ICPMatching.h"
#include "MatchingUtils.h"
#include "RestrictedSurfaceMatching.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using krv::test::near;
using krv::test::stdoutOf;

namespace {

using Triangles = std::vector<TVector3d<unsigned int>>;

double sevenQuadratic(int n, double* x, void*)
{
    double sum = 5.0;
    for (int i = 0; i < n; ++i)
        sum += (x[i] - (i + 1)) * (x[i] - (i + 1));
    return sum;
}

double fallsWithoutEnd(int, double* x, void*)
{
    return -x[0];
}

double notANumber(int, double*, void*)
{
    return std::numeric_limits<double>::quiet_NaN();
}

// A curved, asymmetric patch z = f(x, y) on a grid: every rigid motion
// changes its distance to its own vertices.
struct Patch
{
    std::vector<Vector3d> vertices;
    Triangles triangles;

    explicit Patch(int cells, double size = 20.0)
    {
        for (int i = 0; i <= cells; ++i)
            for (int j = 0; j <= cells; ++j) {
                const double x = size * i / cells - size / 2;
                const double y = size * j / cells - size / 2;
                vertices.emplace_back(x, y, 0.04 * x * x + 0.09 * y * y + 0.02 * x * y + 0.1 * x);
            }
        const auto at = [cells](int i, int j) { return static_cast<unsigned>(i * (cells + 1) + j); };
        for (int i = 0; i < cells; ++i)
            for (int j = 0; j < cells; ++j) {
                triangles.emplace_back(at(i, j), at(i + 1, j), at(i + 1, j + 1));
                triangles.emplace_back(at(i, j), at(i + 1, j + 1), at(i, j + 1));
            }
    }

    BFTriangleMeshDistance distance()
    {
        BFTriangleMeshDistance mesh;
        mesh.setMesh(vertices, triangles);
        return mesh;
    }

    // The vertices at least `margin` cells away from the border, mapped by t.
    std::vector<Vector3d> interior(const TransMatrix3d& t, int cells, int margin) const
    {
        std::vector<Vector3d> result;
        for (int i = margin; i <= cells - margin; ++i)
            for (int j = margin; j <= cells - margin; ++j)
                result.push_back(t * vertices[static_cast<std::size_t>(i * (cells + 1) + j)]);
        return result;
    }

    // Every `step`-th vertex, mapped by t.
    std::vector<Vector3d> points(const TransMatrix3d& t, std::size_t step) const
    {
        std::vector<Vector3d> result;
        for (std::size_t i = 0; i < vertices.size(); i += step)
            result.push_back(t * vertices[i]);
        return result;
    }
};

class CountingDistance : public BFTriangleMeshDistance
{
public:
    bool getNearestPoint(const Vector3d& p, Vector3d& nearest) const override
    {
        ++queries;
        return BFTriangleMeshDistance::getNearestPoint(p, nearest);
    }
    mutable int queries = 0;
};

// Answers for the origin only, so that setup accepts it.
class OriginOnlyDistance : public DistanceFunction
{
public:
    bool getDistance(const Vector3d& p, double& d) const override
    {
        d = 0;
        return p == Vector3d(0, 0, 0);
    }
    bool getNearestPoint(const Vector3d&, Vector3d&) const override { return false; }
};

TransMatrix3d pose()
{
    return TransMatrix3d(Matrix3x3::makeRotation(Vector3d(1, 2, 3), 0.5), Vector3d(4, -3, 10));
}

} // namespace

TEST(MatchingUtils, PowellFindsTheMinimum)
{
    double params[7] = {0, 0, 0, 0, 0, 0, 0};
    const double minimum = MatchingUtils::powell(7, params, sevenQuadratic, nullptr);
    EXPECT_NEAR(minimum, 5.0, 5.0 * 2e-4);
    for (int i = 0; i < 7; ++i)
        EXPECT_NEAR(params[i], i + 1, 0.05) << i;

    // A cost that is not a number ends at once with the start point.
    double start[3] = {1, 2, 3};
    EXPECT_TRUE(std::isnan(MatchingUtils::powell(3, start, notANumber, nullptr)));
    EXPECT_EQ(start[0], 1);
    EXPECT_EQ(start[2], 3);

    // A cost without a minimum cannot be bracketed for ever: the search gives
    // up and returns the start point.
    double unbounded[1] = {0.5};
    EXPECT_EQ(MatchingUtils::powell(1, unbounded, fallsWithoutEnd, nullptr), -0.5);
    EXPECT_EQ(unbounded[0], 0.5);
}

TEST(MatchingUtils, RandomGenerators)
{
    double sum = 0;
    for (int i = 0; i < 100000; ++i) {
        const double r = MatchingUtils::random();
        ASSERT_GT(r, 0.0);
        ASSERT_LE(r, 0.99999988);
        sum += r;
    }
    EXPECT_NEAR(sum / 100000, 0.5, 0.01);

    MatchingUtils::initRandom();
    double gaussSum = 0;
    double gaussSquares = 0;
    for (int i = 0; i < 100000; ++i) {
        const double g = MatchingUtils::gaussRandom(10.0, 2.0);
        gaussSum += g;
        gaussSquares += (g - 10.0) * (g - 10.0);
    }
    EXPECT_NEAR(gaussSum / 100000, 10.0, 0.05);
    EXPECT_NEAR(std::sqrt(gaussSquares / 100000), 2.0, 0.05);
}

TEST(MatchingUtils, ClosestTrianglePoint)
{
    const Vector3d a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    struct Case { Vector3d p; Vector3d expected; };
    const Case cases[] = {
        {{1, 1, 5}, {1, 1, 0}},     // above the inside: the projection
        {{6, -1, 2}, {4, 0, 0}},    // beyond b along AB and outside BC: corner b
        {{2, -3, 0}, {2, 0, 0}},    // beyond edge AB: the point on AB
        {{-1, 6, 0}, {0, 4, 0}},    // beyond corner c
        // The approximation: the first edge whose parameter is in range
        // wins (here BC, though CA is nearer), and a point whose three
        // parameters all are in range keeps its projection.
        {{-2, 1, 0}, {0.5, 3.5, 0}},
        {{3, 3, -1}, {3, 3, 0}},
    };
    for (const Case& k : cases) {
        Vector3d out;
        MatchingUtils::ClosestTrianglePoint(k.p, out, a, b, c);
        EXPECT_TRUE(near(out, k.expected, 1e-6)) << k.p;
    }
}

TEST(MeshDistance, BruteForceSearch)
{
    std::vector<Vector3d> vertices = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, 3}, {4, 0, 3}, {0, 4, 3}};
    Triangles one = {{0, 1, 2}};
    BFTriangleMeshDistance mesh;
    mesh.setMesh(vertices, one);
    Vector3d nearest;
    double d = -1;
    ASSERT_TRUE(mesh.getNearestPoint(Vector3d(1, 1, 2), nearest));
    EXPECT_TRUE(near(nearest, Vector3d(1, 1, 0), 1e-12));
    ASSERT_TRUE(mesh.getDistance(Vector3d(1, 1, 2), d));
    EXPECT_NEAR(d, 2.0, 1e-12);
    ASSERT_TRUE(mesh.getDistance(Vector3d(1, 1, 0), d));
    EXPECT_NEAR(d, 0.0, 1e-12);

    // Two parallel triangles at the same distance: the earlier one wins.
    Triangles two = {{3, 4, 5}, {0, 1, 2}};
    mesh.setMesh(vertices, two);
    ASSERT_TRUE(mesh.getNearestPoint(Vector3d(1, 1, 1.5), nearest));
    EXPECT_TRUE(near(nearest, Vector3d(1, 1, 3), 1e-12));
    // Changing the caller's lists later does not reach the mesh.
    two.clear();
    vertices.clear();
    ASSERT_TRUE(mesh.getNearestPoint(Vector3d(1, 1, 1), nearest));
    EXPECT_TRUE(near(nearest, Vector3d(1, 1, 0), 1e-12));

    // No triangles or a bad index: false, nothing read or written.
    std::vector<Vector3d> few = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    for (Triangles bad : {Triangles{}, Triangles{{0, 1, 3}}, Triangles{{0, 1, 2}, {2, 7, 0}}}) {
        mesh.setMesh(few, bad);
        nearest = Vector3d(9, 9, 9);
        d = 42;
        EXPECT_FALSE(mesh.getNearestPoint(Vector3d(1, 1, 1), nearest));
        EXPECT_FALSE(mesh.getDistance(Vector3d(1, 1, 1), d));
        EXPECT_EQ(nearest, Vector3d(9, 9, 9));
        EXPECT_EQ(d, 42);
    }
}

TEST(ICPMatching, ExactPointsStopAfterTwoIterations)
{
    Patch patch(8);
    CountingDistance mesh;
    mesh.setMesh(patch.vertices, patch.triangles);
    const std::vector<Vector3d> points = patch.points(pose(), 3);
    ICPMatching icp;
    ASSERT_TRUE(icp.setup(&mesh, points));
    mesh.queries = 0;
    TransMatrix3d t = pose();
    const double error = icp.calculate(t);
    EXPECT_LT(error, 1e-9);
    EXPECT_EQ(mesh.queries, 2 * static_cast<int>(points.size()));
    EXPECT_TRUE(near(t, pose(), 1e-9));
}

TEST(ICPMatching, ConvergesFromANearbyEstimate)
{
    Patch patch(8);
    BFTriangleMeshDistance mesh = patch.distance();
    ICPMatching icp;
    // Points near the border would slide over it.
    const std::vector<Vector3d> points = patch.interior(pose(), 8, 2);
    ASSERT_TRUE(icp.setup(&mesh, points));
    TransMatrix3d start = pose();
    start.rotate(Vector3d(0, 0, 1), 0.03);
    start.translate(0.3, -0.2, 0.1);

    // Root-mean-square distance of the points, taken into the surface frame
    // by the inverse of a transform, from the surface.
    const auto misfit = [&](TransMatrix3d t) {
        t.invert();
        double sum = 0;
        for (const Vector3d& p : points) {
            double d = 0;
            mesh.getDistance(t * p, d);
            sum += d * d;
        }
        return std::sqrt(sum / points.size());
    };
    TransMatrix3d t = start;
    double error = 0;
    stdoutOf([&] { error = icp.calculate(t); });
    EXPECT_GT(misfit(start), 0.1);
    EXPECT_LT(misfit(t), 0.25 * misfit(start));
    EXPECT_LT(error, 0.25 * misfit(start));
}

TEST(ICPMatching, Failures)
{
    Patch patch(4);
    BFTriangleMeshDistance mesh = patch.distance();
    ICPMatching icp;
    EXPECT_FALSE(icp.setup(nullptr, patch.vertices));
    std::vector<Vector3d> eleven(patch.vertices.begin(), patch.vertices.begin() + 11);
    ASSERT_TRUE(icp.setup(&mesh, eleven));
    TransMatrix3d t = pose();
    double result = 0;
    EXPECT_EQ(stdoutOf([&] { result = icp.calculate(t); }),
              "Not enough surface points provided for calculation\n something's wrong here...\n\n");
    EXPECT_EQ(result, DBL_MAX);
    EXPECT_EQ(t, TransMatrix3d());

    OriginOnlyDistance failing;
    ICPMatching lost;
    ASSERT_TRUE(lost.setup(&failing, patch.vertices));
    t = pose();
    EXPECT_EQ(stdoutOf([&] { result = lost.calculate(t); }),
              "ICPMatching::calculate: error. can't get closest surface point.\n");
    EXPECT_EQ(result, PbRegAlgorithm::CALC_ERROR);
    TransMatrix3d inverse = pose();
    inverse.invert();
    EXPECT_TRUE(near(t, inverse, 1e-12));

    // Not-a-number points end with the failure value.
    std::vector<Vector3d> broken = patch.vertices;
    broken[5] = Vector3d(std::numeric_limits<double>::quiet_NaN(), 0, 0);
    ICPMatching nan;
    ASSERT_TRUE(nan.setup(&mesh, broken));
    t = TransMatrix3d();
    stdoutOf([&] { result = nan.calculate(t); });
    EXPECT_EQ(result, PbRegAlgorithm::CALC_ERROR);
}

TEST(RestrictedSurfaceMatching, Settings)
{
    struct Probe : RestrictedSurfaceMatching
    {
        using RestrictedSurfaceMatching::myNumChildren;
        using RestrictedSurfaceMatching::myNumLoops;
        using RestrictedSurfaceMatching::myNumParents;
        using RestrictedSurfaceMatching::myParents;
        using RestrictedSurfaceMatching::myPenaltyHigh;
        using RestrictedSurfaceMatching::myPenaltyLow;
        using RestrictedSurfaceMatching::myPopulation;
        using RestrictedSurfaceMatching::penaltyFunction;
    } probe;
    probe.setNumberOfParents(3);
    probe.setNumberOfChildren(10);
    probe.setNumberOfLoops(1);
    EXPECT_EQ(probe.myNumParents, 5);
    EXPECT_EQ(probe.myNumChildren, 50);
    EXPECT_EQ(probe.myNumLoops, 10);
    EXPECT_EQ(probe.myParents.size(), 5u);
    EXPECT_EQ(probe.myPopulation.size(), 55u);

    probe.setPenaltyParams(5, 5);
    EXPECT_EQ(probe.myPenaltyHigh, 10);
    probe.setPenaltyParams(-2, 1);
    EXPECT_EQ(probe.myPenaltyLow, 2);
    EXPECT_EQ(probe.myPenaltyHigh, 4);

    probe.setPenaltyParams(5, 10);
    struct Case { double v; double penalty; };
    for (const Case& c : {Case{4, 0}, Case{7.5, 3.75}, Case{10, 10}, Case{-12, std::exp(2.0) * 12}})
        EXPECT_DOUBLE_EQ(probe.penaltyFunction(c.v), c.penalty) << c.v;
    probe.setPenaltyParams(Vector3d(5, 1, 1), Vector3d(10, 2, 2));
    EXPECT_EQ(probe.myPenaltyLow, -1.0);
    EXPECT_DOUBLE_EQ(probe.penaltyFunction(Vector3d(7.5, 0, 0)), 3.75);
}

TEST(RestrictedSurfaceMatching, BringsPointsOntoTheSurface)
{
    Patch patch(3);
    BFTriangleMeshDistance mesh = patch.distance();
    // The points and landmarks in the surface frame, moved off it by a small
    // shift that the start estimate does not know.
    const TransMatrix3d offset = TransMatrix3d::makeTranslate(0.4, -0.3, 0.2);
    const std::vector<Vector3d> points = patch.points(offset, 1);
    std::vector<PbRegAlgorithm::PairedPoint> landmarks;
    for (std::size_t i : {0u, 3u, 13u})
        landmarks.push_back({offset * patch.vertices[i], patch.vertices[i]});

    RestrictedSurfaceMatching rsm;
    ASSERT_TRUE(rsm.setup(&mesh, landmarks, points));
    rsm.setNumberOfParents(5);
    rsm.setNumberOfChildren(50);
    rsm.setNumberOfLoops(10);
    rsm.setPenaltyParams(0.05, 0.1);
    TransMatrix3d t;
    double result = 0;
    const std::string out = stdoutOf([&] { result = rsm.calculate(t); });
    const std::string marker = "  Final quality is ";
    const std::size_t at = out.find(marker);
    ASSERT_NE(at, std::string::npos) << out;
    const double quality = std::stod(out.substr(at + marker.size()));
    EXPECT_NEAR(result, quality / points.size(), 1e-5 * quality / points.size() + 1e-12);
    // Measured against the true positions: the mesh distance is an
    // approximation near corners and edges.
    for (std::size_t i = 0; i < points.size(); ++i)
        EXPECT_LT((t * points[i] - patch.vertices[i]).length(), 0.1) << points[i];
    for (const PbRegAlgorithm::PairedPoint& landmark : landmarks)
        EXPECT_LT((t * landmark.source - landmark.target).length(), 0.1);

    // Too few surface points: nothing printed, transform untouched.
    RestrictedSurfaceMatching few;
    ASSERT_TRUE(few.setup(&mesh, landmarks, std::vector<Vector3d>(points.begin(), points.begin() + 11)));
    TransMatrix3d untouched = offset;
    EXPECT_EQ(stdoutOf([&] { result = few.calculate(untouched); }), "");
    EXPECT_EQ(result, PbRegAlgorithm::CALC_ERROR);
    EXPECT_EQ(untouched, offset);
}
