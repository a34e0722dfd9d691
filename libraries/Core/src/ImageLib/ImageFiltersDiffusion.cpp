/*
 * Smooths a volume while holding back flow across strong differences, and fills a volume with
 * distances to a set of points. Both operations first refuse a null or non-Double image, then work
 * on the raw double buffer with x fastest. The diffusion derives its 26 neighbour weights from the
 * voxel spacing once and runs its passes over a copy, where the visiting order affects the result.
 * The distance map writes straight into the caller's image.
 */
#include "ImageLib/ImageFilters.h"

#include "ImageLib/ImageToolsChecks.h"

#include "Base/Exception.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace krv {

namespace {

// Both filters read and write their pixels as doubles; any other pixel type
// would be read as garbage and written past its buffer.
void requireDouble(const ImagePtr& image, const char* operation)
{
    detail::requireImage(image, operation);
    if (image->getPixelTypeId() != ImageBase::Double)
        throw InvalidArgument(std::string(operation) + ": the image must be of pixel type Double, not "
                              + detail::describeImage(*image) + ".");
}

// One step to an adjacent voxel. The kind must agree with the offsets, because weightsFor looks at
// the kind alone: ZEdge moves along z and one of x or y, Corner along all three axes.
struct Neighbour
{
    int dx;
    int dy;
    int dz;
    enum Kind { ZFace, Face, XYDiagonal, ZEdge, Corner } kind;
};

// The fixed order in which the differences are summed; the result depends
// on it to the last bit.
constexpr std::array<Neighbour, 26> neighbours = {{
    {0, 0, -1, Neighbour::ZFace},      {0, 0, 1, Neighbour::ZFace},
    {-1, 0, 0, Neighbour::Face},       {1, 0, 0, Neighbour::Face},
    {0, 1, 0, Neighbour::Face},        {0, -1, 0, Neighbour::Face},
    {-1, 1, -1, Neighbour::Corner},    {-1, 0, -1, Neighbour::ZEdge},
    {-1, -1, -1, Neighbour::Corner},   {0, 1, -1, Neighbour::ZEdge},
    {0, -1, -1, Neighbour::ZEdge},     {1, 1, -1, Neighbour::Corner},
    {1, 0, -1, Neighbour::ZEdge},      {1, -1, -1, Neighbour::Corner},
    {-1, 1, 0, Neighbour::XYDiagonal}, {-1, -1, 0, Neighbour::XYDiagonal},
    {1, 1, 0, Neighbour::XYDiagonal},  {1, -1, 0, Neighbour::XYDiagonal},
    {-1, 1, 1, Neighbour::Corner},     {-1, 0, 1, Neighbour::ZEdge},
    {-1, -1, 1, Neighbour::Corner},    {0, 1, 1, Neighbour::ZEdge},
    {0, -1, 1, Neighbour::ZEdge},      {1, 1, 1, Neighbour::Corner},
    {1, 0, 1, Neighbour::ZEdge},       {1, -1, 1, Neighbour::Corner},
}};

// The reciprocal squared distance of each neighbour, with a step along z
// sz / sx times as long as one along x; y counts as x.
std::array<double, 26> weightsFor(const Vector3<double>& spacing)
{
    const char* const operation = "krv::ImageFilters::anisotropicFilter";
    const double r = spacing.z / spacing.x;
    // The second test catches a ratio of 0, or one so small that its square underflows; either
    // would make the ZFace weight infinite.
    if (!std::isfinite(r) || !std::isfinite(1.0 / (r * r)))
        throw InvalidArgument(std::string(operation)
                              + ": the z spacing relative to the x spacing must be finite and not 0, not "
                              + std::to_string(spacing.z) + " / " + std::to_string(spacing.x) + ".");
    const double dxy = std::sqrt(2.0);
    const double dxz = std::sqrt(r * r + 1.0);
    const double dc = std::sqrt(dxy * dxy + r * r);
    std::array<double, 26> weights{};
    // For spacing x = 1 and z = 2, r is 2 and the weights are ZFace 1/4, Face 1, XYDiagonal 1/2,
    // ZEdge 1/5 and Corner 1/6.
    for (std::size_t n = 0; n < neighbours.size(); ++n) {
        switch (neighbours[n].kind) {
        case Neighbour::ZFace: weights[n] = 1.0 / (r * r); break;
        case Neighbour::Face: weights[n] = 1.0; break;
        case Neighbour::XYDiagonal: weights[n] = 1.0 / (dxy * dxy); break;
        case Neighbour::ZEdge: weights[n] = 1.0 / (dxz * dxz); break;
        case Neighbour::Corner: weights[n] = 1.0 / (dc * dc); break;
        }
    }
    return weights;
}

// Maps a scaled difference to a factor from 0 to 1; q enters squared, so its sign is irrelevant.
// At q = 1 the exponential form gives about 0.37 and the rational one 0.5. An unknown mode hands
// back the caller's previous factor, which starts at 0 in anisotropicFilter and so stays 0.
double conductanceOf(double q, ImageFilters::ANISOTROPIC_Mode mode, double unchanged)
{
    switch (mode) {
    case ImageFilters::ANISOTROPIC_EXPONENTIAL: return std::exp(-(q * q));
    case ImageFilters::ANISOTROPIC_RATIONAL: return 1.0 / (q * q + 1.0);
    }
    return unchanged;
}

// Repeats the edge voxel beyond the volume: with extent 5, -1 becomes 0 and 5 becomes 4. The
// extent must be at least 1, which holds inside the pass loops.
int clampTo(int value, int extent)
{
    return std::min(std::max(value, 0), extent - 1);
}

// One pass, updating in place: a voxel sees the new values of the
// neighbours visited before it (x outermost, z innermost).
void diffusionPass(double* v, const Vector3<int>& d, const std::array<double, 26>& weights,
                   double timeStep, double conductance, ImageFilters::ANISOTROPIC_Mode mode,
                   std::array<double, 26>& differences, std::array<double, 26>& conductances)
{
    // Widening z makes the whole product 64-bit, so a large volume's index does not overflow int.
    const auto at = [&d](int x, int y, int z) {
        return (std::int64_t(z) * d.y + y) * d.x + x;
    };
    for (int x = 0; x < d.x; ++x)
        for (int y = 0; y < d.y; ++y)
            for (int z = 0; z < d.z; ++z) {
                // Read once, ahead of the write below, so that the 26 differences share one centre
                // value.
                const double value = v[at(x, y, z)];
                double sum = 0.0;
                for (std::size_t n = 0; n < neighbours.size(); ++n) {
                    const Neighbour& o = neighbours[n];
                    differences[n] = v[at(clampTo(x + o.dx, d.x), clampTo(y + o.dy, d.y),
                                          clampTo(z + o.dz, d.z))]
                                     - value;
                    conductances[n] = conductanceOf(differences[n] / conductance, mode, conductances[n]);
                    sum += (weights[n] * conductances[n]) * differences[n];
                }
                // With equal x and z spacing the weights add up to 44/3, so a time step from 0 to
                // 3/44 keeps the new value within the range of the values it was mixed from.
                v[at(x, y, z)] = sum * timeStep + value;
            }
}

} // namespace

ImagePtr ImageFilters::anisotropicFilter(ImagePtr image, double timeStep, unsigned int iterations,
                                         double conductance, ANISOTROPIC_Mode mode)
{
    const char* const operation = "krv::ImageFilters::anisotropicFilter";
    requireDouble(image, operation);
    // With no conductance every difference becomes 0 / 0 and the image NaN.
    if (conductance == 0.0 || std::isnan(conductance))
        throw InvalidArgument(std::string(operation) + ": the conductance must be a number other than 0, not "
                              + std::to_string(conductance) + ".");
    // The passes overwrite their buffer, so they must not run on the caller's image. With 0
    // iterations this copy is returned unchanged.
    ImagePtr result = Image::create(image, true);
    const std::array<double, 26> weights = weightsFor(result->getSpacing());
    std::array<double, 26> differences{};
    std::array<double, 26> conductances{};
    double* values = static_cast<double*>(result->getData());
    for (unsigned int pass = 0; pass < iterations; ++pass)
        diffusionPass(values, result->getDimensions(), weights, timeStep, conductance, mode,
                      differences, conductances);
    return result;
}

void ImageFilters::distanceMap(ImagePtr image, const std::vector<Vector3<double>>& points)
{
    requireDouble(image, "krv::ImageFilters::distanceMap");
    const Matrix3x3 orientation = image->getOrientation();
    const Vector3<double> spacing = image->getSpacing();
    const Vector3d origin = image->getOrigin();
    const Vector3<int> d = image->getDimensions();
    double* values = static_cast<double*>(image->getData());
    std::int64_t i = 0;
    // Every voxel is independent of the others, so the buffer is walked in
    // its own order.
    for (int z = 0; z < d.z; ++z)
        for (int y = 0; y < d.y; ++y)
            for (int x = 0; x < d.x; ++x, ++i) {
                const Vector3d w = origin + orientation * Vector3d(x * spacing.x, y * spacing.y, z * spacing.z);
                // Squared distances are compared and the root is taken once at the end: a point
                // offset by (3, 4, 0) gives 25 here and 5 in the buffer.
                double nearest = std::numeric_limits<double>::max();
                for (const Vector3<double>& q : points) {
                    const double dx = w.x() - q.x;
                    const double dy = w.y() - q.y;
                    const double dz = w.z() - q.z;
                    const double s = ((0.0 + dx * dx) + dy * dy) + dz * dz;
                    // The comparison is false for a NaN distance, so such a point is skipped.
                    if (nearest > s)
                        nearest = s;
                }
                values[i] = std::sqrt(nearest);
            }
}

} // namespace krv
