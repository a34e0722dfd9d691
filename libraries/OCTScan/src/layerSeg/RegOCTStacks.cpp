#include "layerSeg/RegOCTStacks.h"

#include "data/OCTCheck.h"
#include "layerSeg/LayerUtils.h"

#include <QPolygonF>

#include <nlopt.hpp>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <vector>

namespace krv::oct {

namespace {

const double pi = 3.14159265358979323846;

constexpr double kCentreRadius = 0.5;
constexpr double kETDRSRadius = 3.3;
constexpr double kOuterHalfWidth = 10.0;

} // namespace

double RegOCTStacks::interpolateBilinear(const LayerMatrix& matrix, double row, double column)
{
    if (matrix.rows() == 0 || matrix.columns() == 0)
        return 0.0;
    const double r = std::clamp(row, 0.0, static_cast<double>(matrix.rows() - 1));
    const double c = std::clamp(column, 0.0, static_cast<double>(matrix.columns() - 1));
    const auto r0 = static_cast<std::uint32_t>(std::floor(r));
    const auto r1 = static_cast<std::uint32_t>(std::ceil(r));
    const auto c0 = static_cast<std::uint32_t>(std::floor(c));
    const auto c1 = static_cast<std::uint32_t>(std::ceil(c));
    const double wc = c - c0;
    auto alongRow = [&](std::uint32_t rr) {
        return static_cast<unsigned short>(matrix(rr, c0) * (1.0 - wc) + matrix(rr, c1) * wc);
    };
    const double top = alongRow(r0);
    const double bottom = alongRow(r1);
    const double wr = r - r0;
    return top * (1.0 - wr) + bottom * wr;
}

double RegOCTStacks::computeCostGaussionFoveaMin(unsigned, const double* x, double*, void* data)
{
    const char* const method = "krv::oct::RegOCTStacks::computeCostGaussionFoveaMin";
    KRV_OCT_CHECK(data == nullptr, method, "Function data is null.");
    KRV_OCT_CHECK(x == nullptr, method, "Params is null.");
    auto& cost = *static_cast<FoveaCostData*>(data);
    KRV_OCT_CHECK(cost.ilm.isNull(), method, "ILM layer is null.");
    ++cost.evaluations;

    const LayerMatrix& ilm = *cost.ilm;
    const double x0 = x[0];
    const double z0 = x[1];
    const double sigma = cost.sigma;
    const double radius = 3.0 * sigma;
    const double xStart = std::max(0.0, x0 - radius);
    const double xEnd = std::min(static_cast<double>(ilm.columns()) - 1.0, x0 + radius);
    const double zStart = std::max(0.0, z0 - radius);
    const double zEnd = std::min(static_cast<double>(ilm.rows()) - 1.0, z0 + radius);
    const double norm = 1.0 / (2.0 * pi * sigma * sigma);
    const double step = cost.gridStep > 0.0 ? cost.gridStep : 1.0;

    double sum = 0.0;
    long long counted = 0;
    for (double z = zStart; z <= zEnd; z += step) {
        for (double xs = xStart; xs <= xEnd; xs += step) {
            const float dx = static_cast<float>(xs - x0);
            const float dz = static_cast<float>(z - z0);
            if (std::sqrt(dx * dx + dz * dz) > radius)
                continue;
            const float depth = static_cast<float>(interpolateBilinear(ilm, z, xs));
            sum += depth * norm * std::exp(-dx * dx / (2.0 * sigma * sigma))
                   * std::exp(-dz * dz / (2.0 * sigma * sigma));
            ++counted;
        }
    }
    // No sample within reach: nothing to prefer here, and the search still
    // ends.
    const double result = counted > 0 ? -sum / static_cast<double>(counted) : 0.0;
    std::cout << "cost function evaluation. pos( " << x0 << ", " << z0 << ") = " << result
              << std::endl;
    return result;
}

krv::Vector3<double> RegOCTStacks::searchFovea(const LayerMatrixPtr& ilm, const OCTScanPtr& scan,
                                               double scale)
{
    const char* const method = "krv::oct::RegOCTStacks::searchFovea";
    KRV_OCT_CHECK(ilm.isNull(), method, "ILM layer is null.");
    KRV_OCT_CHECK(scan.isNull(), method, "OCT scan is null.");
    KRV_OCT_CHECK(ilm->rows() == 0 || ilm->columns() == 0, method, "ILM layer is empty.");

    const double columns = ilm->columns();
    const double rows = ilm->rows();
    const double cx = (columns - 1) * 0.5;
    const double cz = (rows - 1) * 0.5;
    std::cout << "center (X,Z) = (" << cx << ", " << cz << ")" << std::endl;
    const std::vector<double> lower{cx - 0.1 * (columns - 1), cz - 0.1 * (rows - 1)};
    const std::vector<double> upper{cx + 0.1 * (columns - 1), cz + 0.1 * (rows - 1)};
    std::cout << "lower bounds (X,Z) = (" << lower[0] << ", " << lower[1] << ")" << std::endl;
    std::cout << "upper bounds (X,Z) = (" << upper[0] << ", " << upper[1] << ")" << std::endl;

    FoveaCostData data;
    data.ilm = ilm;
    data.sigma = 0.05 / scale;
    data.gridStep = 2.0;

    nlopt::opt optimiser(nlopt::LN_BOBYQA, 2);
    optimiser.set_lower_bounds(lower);
    optimiser.set_upper_bounds(upper);
    optimiser.set_min_objective(&RegOCTStacks::computeCostGaussionFoveaMin, &data);
    optimiser.set_xtol_rel(1e-5);
    std::vector<double> point{cx, cz};
    double value = 0.0;
    try {
        optimiser.optimize(point, value);
    } catch (const nlopt::roundoff_limited&) {
        std::cout << "caught nlopt roundoff exception, trying to continue..." << std::endl;
        std::cout << "params are " << point[0] << "," << point[1] << std::endl;
    }
    const double depth = static_cast<float>(interpolateBilinear(*ilm, point[1], point[0]));
    return {point[0], depth, point[1]};
}

krv::Vector2<double> RegOCTStacks::findFovea(const OCTScanPtr& scan, const LayerMatrixPtr& ilm)
{
    const char* const method = "krv::oct::RegOCTStacks::findFovea";
    KRV_OCT_CHECK(scan.isNull(), method, "OCT scan is null.");
    KRV_OCT_CHECK(ilm.isNull(), method, "ILM layer is null.");

    const Vector3d spacing = scan->getVolumeSpacing();
    LayerMatrixPtr layer = ilm;
    double scale = 0.0;
    if (ilm->rows() < 2)
        scale = scan->getSliceSpacing().x;
    else
        layer = LayerUtils::createIsometric(ilm, spacing.x(), spacing.z(), scale);

    const krv::Vector3<double> found = searchFovea(layer, scan, scale);
    std::cout << "searchFovea returned " << found.x << "x" << found.y << "x" << found.z
              << std::endl;
    const krv::Vector2<double> volume(found.z * scale, found.x * scale);
    std::cout << "--> in volume coords " << volume.x << "x" << volume.y << std::endl;
    const krv::Vector2<double> localizer = scan->volumeCoordToLocalizerCoords(volume);
    std::cout << "--> in localizer coords " << localizer.x << "x" << localizer.y << std::endl;
    const krv::Vector2<double> index = scan->localizerCoordToVolumeIndex(localizer);
    std::cout << "--> in volume index " << index.x << "x" << index.y << std::endl;
    return localizer;
}

void RegOCTStacks::maskCenter(const SegmentationMaskPtr& mask, const krv::Vector2<double>& centre)
{
    KRV_OCT_CHECK(!mask, "krv::oct::RegOCTStacks::maskCenter", "Segmentation mask is null");
    QPolygonF disc;
    for (int i = 0; i < 32; ++i) {
        const double angle = 2.0 * pi * i / 32.0;
        disc << QPointF(centre.x + kCentreRadius * std::sin(angle),
                        centre.y + kCentreRadius * std::cos(angle));
    }
    mask->addPolygon(disc);
}

void RegOCTStacks::maskETDRSSectors(const SegmentationMaskPtr& mask,
                                    const krv::Vector2<double>& centre)
{
    KRV_OCT_CHECK(!mask, "krv::oct::RegOCTStacks::maskETDRSSectors", "Segmentation mask is null");
    const double cx = centre.x;
    const double cy = centre.y;
    QPolygonF region;
    for (int i = 0; i < 32; ++i) {
        const double t = i / 32.0;
        const QPointF point(cx + kETDRSRadius * std::sin(2.0 * pi * t),
                            cy + kETDRSRadius * std::cos(2.0 * pi * t));
        std::cout << "masking point " << t << ": (" << point.x() << ", " << point.y() << ")"
                  << std::endl;
        region << point;
    }
    // The square joined to the disc along a slit: by the odd-even rule the
    // inside is the square without the disc.
    const double w = kOuterHalfWidth;
    region << QPointF(cx, cy + kETDRSRadius) << QPointF(cx, cy + w) << QPointF(cx - w, cy + w)
           << QPointF(cx - w, cy - w) << QPointF(cx + w, cy - w) << QPointF(cx + w, cy + w)
           << QPointF(cx, cy + w) << QPointF(cx, cy + kETDRSRadius);
    mask->addPolygon(region);
}

} // namespace krv::oct
