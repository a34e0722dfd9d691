/*
 * Locates the fovea on an ILM depth matrix and builds the polygons that mask around it. findFovea
 * brings the matrix to one step size, searchFovea minimises an objective over a window round the
 * matrix centre with NLopt, and the resulting column and row are scaled to volume and then
 * localizer coordinates. NLopt calls the objective back with a pointer to a FoveaCostData on
 * searchFovea's stack, and the objective reads the matrix through interpolateBilinear. The two
 * mask methods need only a centre and append their outlines to the mask they are given.
 */
#include "layerSeg/RegOCTStacks.h"

#include "data/OCTCheck.h"
#include "layerSeg/LayerUtils.h"

#include <QPolygonF>

#include <nlopt.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <memory>

namespace krv::oct {

namespace {

constexpr double kPi = 3.14159265358979323846;

const char* nloptOutcome(nlopt_result result)
{
    switch (result) {
    case NLOPT_FAILURE:
        return "failure";
    case NLOPT_INVALID_ARGS:
        return "invalid arguments";
    case NLOPT_OUT_OF_MEMORY:
        return "out of memory";
    case NLOPT_ROUNDOFF_LIMITED:
        return "round-off limited";
    case NLOPT_FORCED_STOP:
        return "forced stop";
    default:
        return "unknown outcome";
    }
}

// Ties nlopt_destroy to scope exit, so the optimizer is released on every way out of searchFovea,
// including an exception from a check halfway through the setup.
struct OptimizerDeleter
{
    void operator()(nlopt_opt optimizer) const { nlopt_destroy(optimizer); }
};
using Optimizer = std::unique_ptr<std::remove_pointer_t<nlopt_opt>, OptimizerDeleter>;

// NLopt's failures are reported like every other failure of a step, so the
// step's handler turns them into a failed segmentation.
void checkNlopt(nlopt_result result, const char* operation)
{
    // NLopt's codes above zero are successes, such as a tolerance reached. Round-off limitation is
    // negative too, but the point found by then is normally still usable, so it passes.
    if (result < 0 && result != NLOPT_ROUNDOFF_LIMITED)
        detail::failCheck(__FILE__, operation, QStringLiteral("NLopt failed: %1.").arg(QLatin1String(nloptOutcome(result))));
}

void addRing(QPolygonF& polygon, const krv::Vector2<double>& centre, double radius, int points, bool print)
{
    for (int i = 0; i < points; ++i) {
        const double t = static_cast<double>(i) / points;
        const QPointF point(centre.x + radius * std::sin(2.0 * kPi * t), centre.y + radius * std::cos(2.0 * kPi * t));
        if (print)
            std::cout << "masking point " << t << ": (" << point.x() << ", " << point.y() << ")" << std::endl;
        polygon << point;
    }
}

} // namespace

double RegOCTStacks::interpolateBilinear(const LayerMatrix& matrix, double r, double c)
{
    // Clamping first keeps all four reads inside the matrix: with 5 rows, r = 4.2 becomes 4, and
    // floor and ceil both give row 4. The matrix needs at least one row and one column, or the
    // upper limit falls below the lower.
    r = std::clamp(r, 0.0, static_cast<double>(matrix.rows()) - 1.0);
    c = std::clamp(c, 0.0, static_cast<double>(matrix.columns()) - 1.0);
    const auto r0 = static_cast<std::uint32_t>(std::floor(r));
    const auto r1 = static_cast<std::uint32_t>(std::ceil(r));
    const auto c0 = static_cast<std::uint32_t>(std::floor(c));
    const auto c1 = static_cast<std::uint32_t>(std::ceil(c));
    const double wc = c - c0;
    const auto along = [&](std::uint32_t row) {
        // Entries of 10 and 13 at wc = 0.5 give 11.5, cut to 11. Only this step along the row
        // truncates; the blend between the two rows below stays fractional.
        return static_cast<unsigned short>(matrix(row, c0) + wc * (matrix(row, c1) - matrix(row, c0)));
    };
    const double top = along(r0);
    const double bottom = along(r1);
    return top + (r - r0) * (bottom - top);
}

double RegOCTStacks::computeCostGaussionFoveaMin(unsigned /*n*/, const double* x, double* /*gradient*/, void* data)
{
    constexpr const char* kOperation = "krv::oct::RegOCTStacks::computeCostGaussionFoveaMin";
    KRV_OCT_CHECK(data == nullptr, kOperation, QStringLiteral("Function data is null."));
    KRV_OCT_CHECK(x == nullptr, kOperation, QStringLiteral("Params is null."));
    auto& cost = *static_cast<FoveaCostData*>(data);
    ++cost.evaluations;

    const LayerMatrix& ilm = *cost.ilm;
    const double x0 = x[0];
    const double z0 = x[1];
    const double sigma = cost.sigma;
    const double radius = 3.0 * sigma;
    // The box is cut at the matrix edges, so clamped border values are not sampled repeatedly from
    // outside. With a single row zStart and zEnd are both 0, and the outer loop runs once.
    const double xStart = std::max(0.0, x0 - radius);
    const double xEnd = std::min(static_cast<double>(ilm.columns()) - 1.0, x0 + radius);
    const double zStart = std::max(0.0, z0 - radius);
    const double zEnd = std::min(static_cast<double>(ilm.rows()) - 1.0, z0 + radius);
    const double norm = 1.0 / (2.0 * kPi * sigma * sigma);

    // Samples are counted from the box corner rather than accumulated, with
    // a tolerance at the far edge and the disc's rim: otherwise round-off
    // drops the last sample at some positions and not at others, and since
    // the sum is divided by the count the objective jumps, which pulls the
    // search off the deepest point (most on a single B-scan, with few
    // samples).
    const double slack = 1e-9 * cost.gridStep;
    double sum = 0.0;
    long long samples = 0;
    // With x0 = 50, sigma = 5 and a step of 2, the columns run from 35 to 65 in 16 samples,
    // provided the box is not cut.
    for (long long iz = 0; zStart + iz * cost.gridStep <= zEnd + slack; ++iz) {
        const double z = zStart + iz * cost.gridStep;
        for (long long ix = 0; xStart + ix * cost.gridStep <= xEnd + slack; ++ix) {
            const double xs = xStart + ix * cost.gridStep;
            const float dx = static_cast<float>(xs - x0);
            const float dz = static_cast<float>(z - z0);
            if (std::sqrt(dx * dx + dz * dz) > radius + slack)
                continue;
            const float depth = static_cast<float>(interpolateBilinear(ilm, z, xs));
            // The sum is later divided by the number of samples, not by the sum of weights, so the
            // result is a scaled depth rather than a depth in pixels. searchFovea uses only where
            // the minimum lies, and reads the depth there separately.
            sum += depth * norm * std::exp(-dx * dx / (2.0 * sigma * sigma)) * std::exp(-dz * dz / (2.0 * sigma * sigma));
            ++samples;
        }
    }
    // Without a sample (a disc smaller than the grid step) the point tells
    // nothing; 0 lies above every real cost, so the search moves on.
    const double result = samples > 0 ? -sum / samples : 0.0;
    std::cout << "cost function evaluation. pos( " << x0 << ", " << z0 << ") = " << result << std::endl;
    return result;
}

Vector3d RegOCTStacks::searchFovea(const LayerMatrixPtr& ilm, const OCTScanPtr& scan, double scale)
{
    constexpr const char* kOperation = "krv::oct::RegOCTStacks::searchFovea";
    KRV_OCT_CHECK(ilm.isNull(), kOperation, QStringLiteral("ILM layer is null."));
    KRV_OCT_CHECK(scan.isNull(), kOperation, QStringLiteral("OCT scan is null."));

    const double columns = ilm->columns();
    const double rows = ilm->rows();
    const double cx = (columns - 1.0) * 0.5;
    const double cz = (rows - 1.0) * 0.5;
    std::cout << "center (X,Z) = (" << cx << ", " << cz << ")" << std::endl;
    // The search may move a tenth of the extent to either side of the centre: 101 columns give 40
    // to 60. With one row both z bounds are 0, leaving only the column free.
    const double lower[2] = {cx - 0.1 * (columns - 1.0), cz - 0.1 * (rows - 1.0)};
    const double upper[2] = {cx + 0.1 * (columns - 1.0), cz + 0.1 * (rows - 1.0)};
    std::cout << "lower bounds (X,Z) = (" << lower[0] << ", " << lower[1] << ")" << std::endl;
    std::cout << "upper bounds (X,Z) = (" << upper[0] << ", " << upper[1] << ")" << std::endl;

    FoveaCostData data;
    data.ilm = ilm;
    // Converts 0.05 mm to matrix steps, so scale must not be zero. A scale of 0.01 gives sigma 5
    // and a sampling radius of 15.
    data.sigma = 0.05 / scale;
    data.gridStep = 2.0;

    const Optimizer optimizer(nlopt_create(NLOPT_LN_BOBYQA, 2));
    KRV_OCT_CHECK(!optimizer, kOperation, QStringLiteral("NLopt failed: out of memory."));
    checkNlopt(nlopt_set_lower_bounds(optimizer.get(), lower), kOperation);
    checkNlopt(nlopt_set_upper_bounds(optimizer.get(), upper), kOperation);
    checkNlopt(nlopt_set_min_objective(optimizer.get(), &RegOCTStacks::computeCostGaussionFoveaMin, &data), kOperation);
    checkNlopt(nlopt_set_xtol_rel(optimizer.get(), 1e-5), kOperation);

    double point[2] = {cx, cz};
    double minimum = 0.0;
    const nlopt_result result = nlopt_optimize(optimizer.get(), point, &minimum);
    if (result == NLOPT_ROUNDOFF_LIMITED) {
        std::cout << "caught nlopt roundoff exception, trying to continue..." << std::endl;
        std::cout << "params are " << point[0] << "," << point[1] << std::endl;
    }
    checkNlopt(result, kOperation);
    // The point is (column, row) while interpolateBilinear takes row first, hence the swapped
    // indices.
    const float depth = static_cast<float>(interpolateBilinear(*ilm, point[1], point[0]));
    return Vector3d(point[0], depth, point[1]);
}

krv::Vector2<double> RegOCTStacks::findFovea(const OCTScanPtr& scan, const LayerMatrixPtr& ilm)
{
    constexpr const char* kOperation = "krv::oct::RegOCTStacks::findFovea";
    KRV_OCT_CHECK(scan.isNull(), kOperation, QStringLiteral("OCT scan is null."));
    KRV_OCT_CHECK(ilm.isNull(), kOperation, QStringLiteral("ILM layer is null."));

    LayerMatrixPtr layer = ilm;
    double scale = 0.0;
    // A single B-scan has no second row to resample against, so it is searched as it is, with its
    // own pixel width as the scale. Otherwise the matrix is resampled first, because the objective
    // uses one sigma for both axes.
    if (ilm->rows() < 2) {
        scale = scan->getSliceSpacing().x;
    } else {
        const Vector3d spacing = scan->getVolumeSpacing();
        layer = LayerUtils::createIsometric(ilm, spacing.x(), spacing.z(), scale);
    }

    const Vector3d fovea = searchFovea(layer, scan, scale);
    std::cout << "searchFovea returned " << fovea.x() << "x" << fovea.y() << "x" << fovea.z() << std::endl;
    // The row goes first here: column 200 and row 30 at scale 0.01 give (0.3, 2.0).
    const krv::Vector2<double> volume(fovea.z() * scale, fovea.x() * scale);
    std::cout << "--> in volume coords " << volume.x << "x" << volume.y << std::endl;
    const krv::Vector2<double> localizer = scan->volumeCoordToLocalizerCoords(volume);
    std::cout << "--> in localizer coords " << localizer.x << "x" << localizer.y << std::endl;
    // The index only informs the log; a scan whose geometry cannot give it
    // (a single B-scan has no B-scan step) keeps its fovea.
    try {
        const krv::Vector2<double> index = scan->localizerCoordToVolumeIndex(localizer);
        std::cout << "--> in volume index " << index.x << "x" << index.y << std::endl;
    } catch (const krv::Exception&) {
    }
    return localizer;
}

void RegOCTStacks::maskCenter(const SegmentationMaskPtr& mask, const krv::Vector2<double>& centre)
{
    KRV_OCT_CHECK(!mask, "krv::oct::RegOCTStacks::maskCenter", QStringLiteral("Segmentation mask is null"));
    QPolygonF polygon;
    // The outline is a closed 32-point ring, so its inside is what gets added to the mask.
    addRing(polygon, centre, 0.5, 32, false);
    mask->addPolygon(polygon);
}

void RegOCTStacks::maskETDRSSectors(const SegmentationMaskPtr& mask, const krv::Vector2<double>& centre)
{
    KRV_OCT_CHECK(!mask, "krv::oct::RegOCTStacks::maskETDRSSectors", QStringLiteral("Segmentation mask is null"));
    QPolygonF polygon;
    addRing(polygon, centre, 3.3, 32, true);
    // Joined to the disc along a slit, the square's inside minus the disc
    // is inside by the odd-even rule.
    const double cx = centre.x;
    const double cy = centre.y;
    // The first point repeats the ring's start and closes it. The path then goes out to the
    // square, round its four corners and back along the same slit, whose two passes cancel. This
    // works only because addRing starts straight above the centre in y; another start angle would
    // leave the slit detached from the ring's start.
    polygon << QPointF(cx, cy + 3.3) << QPointF(cx, cy + 10) << QPointF(cx - 10, cy + 10) << QPointF(cx - 10, cy - 10)
            << QPointF(cx + 10, cy - 10) << QPointF(cx + 10, cy + 10) << QPointF(cx, cy + 10) << QPointF(cx, cy + 3.3);
    mask->addPolygon(polygon);
}

} // namespace krv::oct
