#include "GeometryTestSupport.h"

#include "CaCircle2dFit.h"
#include "CaCircle3dFit.h"
#include "CaCylinderFit.h"
#include "CaParabola.h"
#include "CaParabolaFit.h"
#include "CaPlane3dFit.h"
#include "CaSphereFit.h"
#include "LinearRegression.h"
#include "Patience.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using krv::test::near;
using krv::test::pi;
using krv::test::stdoutOf;
using krv::test::textOf;

namespace {

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Points on the circle about (3, -2) with radius 5, pushed in and out by
// `noise` alternately.
CaCircle2dFit circleFit(int count, double noise, double weight)
{
    CaCircle2dFit fit(count);
    for (int i = 0; i < count; ++i) {
        const double angle = 2 * pi * i / count;
        const double radius = 5 + (i % 2 ? noise : -noise);
        fit.setPoint(i, Vector2d(3 + radius * std::cos(angle), -2 + radius * std::sin(angle)));
        fit.setWeight(i, weight);
    }
    fit.setEstimate(Circle2d(2.5, -1.5, 4.0));
    return fit;
}

// A circle fit whose analytic Jacobian has a wrong second row.
class WrongRowFit : public CaCircle2dFit
{
public:
    using CaCircle2dFit::CaCircle2dFit;

protected:
    int jacobian(int m, int n, const double* x, double* fjac, int ldfjac, int* iflag) override
    {
        CaCircle2dFit::jacobian(m, n, x, fjac, ldfjac, iflag);
        fjac[1] += 3.0;
        fjac[1 + ldfjac] -= 2.0;
        return 0;
    }
};

} // namespace

TEST(LeastSquares, StatisticsAndStopTextBeforeAndAfterCompute)
{
    CaCircle2dFit fit = circleFit(12, 0.0, 1.0);
    EXPECT_EQ(fit.getVariance(), -1.0);
    EXPECT_EQ(fit.getMeanError(), -1.0);
    EXPECT_EQ(fit.getNumPoints(), 12);

    fit.compute();
    EXPECT_NEAR(fit.getCircle().getCenter().x(), 3.0, 1e-9);
    EXPECT_NEAR(fit.getCircle().getCenter().y(), -2.0, 1e-9);
    EXPECT_NEAR(fit.getCircle().getRadius(), 5.0, 1e-9);
    EXPECT_LT(fit.getMeanError(), 1e-9);
    EXPECT_GE(fit.getStopCondition(), CaLeastSquares::FtolReached);
    EXPECT_LE(fit.getStopCondition(), CaLeastSquares::GtolReached);

    const std::string text = fit.getStopConditionString();
    if (fit.getStopCondition() == CaLeastSquares::FtolReached) {
        EXPECT_TRUE(endsWith(text, "(ftol=1.4901161e-08)")) << text;
    }

    // The buffer form never writes past the size it is given.
    char small[8];
    std::fill(std::begin(small), std::end(small), 'x');
    fit.getStopConditionString(small, 5);
    EXPECT_STREQ(small, text.substr(0, 4).c_str());
    EXPECT_EQ(small[5], 'x');
}

TEST(LeastSquares, AnalyticJacobianGivesTheSameCircle)
{
    CaCircle2dFit fit = circleFit(10, 0.1, 1.0);
    CaCircle2dFit analytic = circleFit(10, 0.1, 1.0);
    analytic.useJacobian(true);
    fit.compute();
    analytic.compute();
    EXPECT_NEAR(analytic.getCircle().getRadius(), fit.getCircle().getRadius(), 1e-7);
    EXPECT_TRUE(near(Vector3d(analytic.getCircle().getCenter().x(),
                              analytic.getCircle().getCenter().y(), 0),
                     Vector3d(fit.getCircle().getCenter().x(), fit.getCircle().getCenter().y(), 0),
                     1e-7));
}

TEST(LeastSquares, WeightsScaleTheErrorNotTheCircle)
{
    CaCircle2dFit single = circleFit(10, 0.3, 1.0);
    CaCircle2dFit doubled = circleFit(10, 0.3, 2.0);
    single.compute();
    doubled.compute();
    EXPECT_NEAR(doubled.getCircle().getRadius(), single.getCircle().getRadius(), 1e-7);
    EXPECT_NEAR(doubled.getCircle().getCenter().x(), single.getCircle().getCenter().x(), 1e-7);
    EXPECT_NEAR(doubled.getCircle().getCenter().y(), single.getCircle().getCenter().y(), 1e-7);
    EXPECT_GT(single.getMeanError(), 0.1);
    EXPECT_NEAR(doubled.getMeanError(), 2 * single.getMeanError(), 1e-7);
    EXPECT_NEAR(doubled.getVariance(), 4 * single.getVariance(), 1e-7);
}

TEST(LeastSquares, CheckJacobian)
{
    CaCircle2dFit good = circleFit(6, 0.2, 1.5);
    bool flagged = true;
    EXPECT_EQ(stdoutOf([&] { flagged = good.checkJacobian(); }), "");
    EXPECT_FALSE(flagged);

    // Points exactly on the estimated circle have zero residuals there.
    WrongRowFit wrong(4);
    wrong.setEstimate(Circle2d(0.5, 0.25, 1));
    wrong.setPoint(0, Vector2d(1.5, 0.25));
    wrong.setPoint(1, Vector2d(0.5, 3.25));
    wrong.setPoint(2, Vector2d(-1.5, 0.25));
    wrong.setPoint(3, Vector2d(0.5, -0.75));
    const std::string report = stdoutOf([&] { flagged = wrong.checkJacobian(); });
    EXPECT_TRUE(flagged);
    EXPECT_EQ(report.rfind("Jacobian Error\n  Estimate: [0.5, 0.25, 1]\n  Value:    [", 0), 0u) << report;
    EXPECT_NE(report.find("  [ 0]:  close to zero - ignored\n"), std::string::npos) << report;
    EXPECT_NE(report.find("  [ 1]: J=["), std::string::npos) << report;
    const std::size_t row2 = report.find("  [ 2]: J=[1, 0, -1] ERR=");
    ASSERT_NE(row2, std::string::npos) << report;
    EXPECT_GT(std::stod(report.substr(row2 + 25)), 0.75);
    EXPECT_NE(report.find("  [ 3]:  close to zero - ignored\n"), std::string::npos) << report;
    const std::size_t row1 = report.find("  [ 1]: J=[");
    const std::size_t err = report.find("] ERR=", row1);
    ASSERT_NE(err, std::string::npos);
    EXPECT_LT(std::stod(report.substr(err + 6)), 0.75);

    // Without an analytic Jacobian there is nothing to check.
    CaSphereFit sphere(4);
    EXPECT_FALSE(sphere.checkJacobian());
}

TEST(LeastSquares, RefusedInputAndEvaluationLimit)
{
    CaCircle2dFit two(2);
    two.setPoint(0, Vector2d(1, 0));
    two.setPoint(1, Vector2d(-1, 0));
    two.setEstimate(Circle2d(0.5, 0.5, 2));
    two.compute();
    EXPECT_EQ(two.getStopCondition(), CaLeastSquares::ImproperInput);
    EXPECT_EQ(two.getStopConditionString(), "Improper input parameters.");
    EXPECT_TRUE(near(two.getCircle().getCenter(), Vector2d(0.5, 0.5)));
    EXPECT_EQ(two.getCircle().getRadius(), 2.0);

    CaCircle2dFit limited = circleFit(10, 0.3, 1.0);
    limited.setMaxIterations(1);
    limited.compute();
    EXPECT_EQ(limited.getStopCondition(), CaLeastSquares::TooManyCalls);
    EXPECT_EQ(limited.getStopConditionString(),
              "Number of calls to fcn has reached or exceeded the limit. (1)");
}

TEST(LeastSquares, NotANumberEndsWithinTheEvaluationLimit)
{
    CaCircle2dFit fit = circleFit(8, 0.0, 1.0);
    fit.setPoint(3, Vector2d(std::numeric_limits<double>::quiet_NaN(), 0));
    fit.compute();
    EXPECT_NE(fit.getStopCondition(), CaLeastSquares::ImproperInput);
    EXPECT_TRUE(std::isnan(fit.getMeanError()));
}

TEST(LeastSquares, ManyPointsFitOnASmallThreadStack)
{
    // The Jacobian of 40000 points and 3 parameters takes close to 1 MB.
    const int count = 40000;
    auto fit = std::make_unique<CaCircle2dFit>(circleFit(count, 0.0, 1.0));
    std::unique_ptr<QThread> thread(QThread::create([&] { fit->compute(); }));
    thread->setStackSize(512 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait(krv::test::patienceMs));
    EXPECT_NEAR(fit->getCircle().getRadius(), 5.0, 1e-9);
}

TEST(ShapeFits, RecoverSeededShapesFromExactPoints)
{
    // Cylinder about the axis through (1, 2, 3) along (1, 1, 0), radius 4.
    const Vector3d axisPoint(1, 2, 3);
    const Vector3d axis = Vector3d(1, 1, 0).normalized();
    const Vector3d u = Vector3d::makeAnOrthogonalTo(axis);
    const Vector3d v = axis * u;
    CaCylinderFit cylinder(24);
    for (int i = 0; i < 24; ++i) {
        const double angle = 2 * pi * i / 8;
        const double along = (i / 8) * 3.0 - 3.0;
        cylinder.setPoint(i, axisPoint + axis * along + (u * std::cos(angle) + v * std::sin(angle)) * 4.0);
    }
    const double cylinderStart[7] = {1.3, 1.8, 3.2, 1.0, 0.9, 0.1, 3.5};
    for (int k = 0; k < 7; ++k)
        cylinder.setEstimate(k, cylinderStart[k]);
    cylinder.compute();
    const Cylinder3d& c = cylinder.getCylinder();
    EXPECT_NEAR(c.getRadius(), 4.0, 1e-6);
    EXPECT_NEAR(c.getDirection().length(), 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(c.getDirection() ^ axis), 1.0, 1e-6);
    // The fitted axis point lies anywhere on the axis.
    EXPECT_NEAR(((c.getPosition() - axisPoint) * axis).length(), 0.0, 1e-6);

    // Plane through (0, 0, 2) with normal (0, 0.6, 0.8).
    const Vector3d normal(0, 0.6, 0.8);
    CaPlane3dFit plane(9);
    const Vector3d pu = Vector3d::makeAnOrthogonalTo(normal);
    const Vector3d pv = normal * pu;
    for (int i = 0; i < 9; ++i)
        plane.setPoint(i, Vector3d(0, 0, 2) + pu * (i % 3 - 1) * 5.0 + pv * (i / 3 - 1) * 4.0);
    plane.setEstimate(Plane3d(Vector3d(0.1, 0.2, 1.7), Vector3d(0.1, 0.5, 0.9)));
    plane.compute();
    const Plane3d fitted = plane.getPlane();
    EXPECT_NEAR(std::fabs(fitted.getNormal() ^ normal), 1.0, 1e-6);
    EXPECT_NEAR(normal ^ (fitted.getPosition() - Vector3d(0, 0, 2)), 0.0, 1e-6);
    EXPECT_NEAR(fitted.getNormal().length(), 1.0, 1e-12);

    // Sphere about (-1, 4, 2) with radius 3, started from the centroid.
    std::vector<Vector3d> points;
    for (int i = 0; i < 14; ++i) {
        const double theta = pi * (i + 0.5) / 14;
        const double phi = 2.4 * i;
        points.push_back(Vector3d(-1, 4, 2)
                         + Vector3d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                                    std::cos(theta)) * 3.0);
    }
    Vector3d centroid;
    for (const Vector3d& p : points)
        centroid += p / points.size();
    double meanDistance = 0;
    for (const Vector3d& p : points)
        meanDistance += p.distance(centroid) / points.size();
    CaSphereFit sphere(14);
    sphere.setPoints(points.data());
    for (int k = 0; k < 3; ++k)
        sphere.setEstimate(k, centroid[k]);
    sphere.setEstimate(3, meanDistance);
    // Without an analytic Jacobian the wish to use one changes nothing.
    sphere.useJacobian(true);
    sphere.compute();
    EXPECT_TRUE(near(Vector3d(sphere.getResult(0), sphere.getResult(1), sphere.getResult(2)),
                     Vector3d(-1, 4, 2), 1e-6));
    EXPECT_NEAR(sphere.getResult(3), 3.0, 1e-6);
}

TEST(ShapeFits, CircleInSpaceKeepsTheFittedNormalLength)
{
    CaCircle3dFit fit(12);
    for (int i = 0; i < 12; ++i) {
        const double angle = 2 * pi * i / 12;
        fit.setPoint(i, Vector3d(1 + 2 * std::cos(angle), -1 + 2 * std::sin(angle), 0.5));
    }
    fit.setEstimate(Circle3d(0.8, -0.9, 0.4, 0, 0, 1, 1.8));
    // Circle3d normalises in its constructor; the estimate's normal is set
    // here by hand to length 2.
    fit.setEstimate(5, 2.0);
    fit.compute();
    const Circle3d& circle = fit.getCircle();
    EXPECT_TRUE(near(circle.getCenter(), Vector3d(1, -1, 0.5), 1e-6));
    EXPECT_NEAR(circle.getRadius(), 2.0, 1e-6);
    // The residual does not depend on the normal's length: it stays as the
    // minimiser left it, well away from 1.
    EXPECT_TRUE(near(circle.getNormal(), Vector3d(fit.getResult(3), fit.getResult(4), fit.getResult(5)), 1e-15));
    EXPECT_GT(circle.getNormal().length(), 1.5);
    EXPECT_LT(fit.getMeanError(), 1e-6);
}

TEST(ShapeFits, PlaneIgnoresPointIndicesOutOfRange)
{
    CaPlane3dFit fit(6);
    for (int i = 0; i < 6; ++i)
        fit.setPoint(i, Vector3d(i % 3, i / 3 + i % 2, 0));
    fit.setPoint(6, Vector3d(100, 100, 100));
    fit.setPoint(-1, Vector3d(100, 100, 100));
    fit.setEstimate(Plane3d(Vector3d(0, 0, 0.5), Vector3d(0, 0, 1)));
    fit.compute();
    EXPECT_NEAR(std::fabs(fit.getPlane().getNormal().z()), 1.0, 1e-6);
    EXPECT_LT(fit.getMeanError(), 1e-6);
}

TEST(PolynomialFit, ParabolaThroughThreePoints)
{
    CaParabolaFit fit(3);
    fit.setPoint(0, Vector2d(0, 1));
    fit.setPoint(1, Vector2d(1, 0));
    fit.setPoint(2, Vector2d(2, 3));
    fit.compute();
    const CaParabola& p = fit.getParabola();
    ASSERT_EQ(p.order(), 2u);
    EXPECT_NEAR(p.coeff(0), 1.0, 1e-7);
    EXPECT_NEAR(p.coeff(1), -3.0, 1e-7);
    EXPECT_NEAR(p.coeff(2), 2.0, 1e-7);
    EXPECT_LT(fit.getMeanError(), 1e-7);

    EXPECT_EQ(textOf(CaParabola(std::vector<double>{1, -2, 0.5})), "1 + -2x^1 + 0.5x^2");
    EXPECT_EQ(CaParabola(0).order(), 0u);
    EXPECT_EQ(textOf(CaParabola(std::vector<double>{7.5})), "7.5");
    EXPECT_EQ(CaParabola(std::vector<double>{}).order(), 0u);

    // A list shorter than the points stops the run instead of reading past it.
    CaParabolaFit shortList(4, 1);
    shortList.setPoints({Vector2d(0, 0), Vector2d(1, 1)});
    shortList.compute();
    EXPECT_EQ(shortList.getStopCondition(), CaLeastSquares::Unknown);
}

TEST(PolynomialFit, LinearRegressionPrintsEveryEvaluation)
{
    LinearRegression regression(1, 3);
    for (double v : {-1.0, 0.5, 2.0})
        regression.pushBackSample(VectorNd(1, &v), 4 * v + 7);
    const std::string out = stdoutOf([&] { regression.compute(); });
    EXPECT_NEAR(regression.getResult(0), 4.0, 1e-7);
    EXPECT_NEAR(regression.getResult(1), 7.0, 1e-7);
    ASSERT_FALSE(out.empty());
    std::size_t lines = 0;
    for (std::size_t at = 0; at < out.size(); at += 13, ++lines)
        ASSERT_EQ(out.compare(at, 13, "m = 3, n = 2\n"), 0) << out;
    EXPECT_GT(lines, 2u);

    LinearRegression missing(2, 3);
    const double sample[2] = {1, 2};
    missing.pushBackSample(VectorNd(2, sample), 1);
    stdoutOf([&] { missing.compute(); });
    EXPECT_EQ(missing.getStopCondition(), CaLeastSquares::Unknown);
    EXPECT_EQ(missing.getStopConditionString(), "Unknown return code.");
}
