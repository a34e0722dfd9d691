#include "ImageLib/ImageFilters.h"

#include "ImageLib/ImageFilterPixelOps.h"
#include "ImageLib/ImageTools.h"
#include "ImageLib/ImageToolsChecks.h"

#include "Base/Exception.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace krv {

namespace {

const char* const frst3d = "krv::ImageFilters::FRST3D";

// Halves go to the even neighbour, as the current rounding mode does when
// 1.5 * 2^52 is added: the integer then sits in the low bits of the sum.
// Results must not depend on a library call, and a non-finite value gives 0.
std::int32_t nearest(float value)
{
    const double shifted = double(value) + 6755399441055744.0;
    if (!std::isfinite(shifted))
        return 0;
    std::uint64_t bits = 0;
    std::memcpy(&bits, &shifted, sizeof bits);
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

// Radii must keep the enlarged volume's extents within int; beyond that the
// rounding above would wrap and the border would not hold the votes.
void requireRadii(const std::vector<float>& radii, const Vector3<int>& dimensions)
{
    const int largest = std::max({dimensions.x, dimensions.y, dimensions.z, 0});
    const double limit = (double(INT_MAX) - largest) / 2.0 - 2.0;
    for (float radius : radii) {
        if (!(radius >= 0.0f) || !std::isfinite(radius))
            throw InvalidArgument(std::string(frst3d) + ": radii must be finite and not negative, not "
                                  + std::to_string(radius) + ".");
        if (double(radius) > limit)
            throw InvalidArgument(std::string(frst3d) + ": the radius " + std::to_string(radius)
                                  + " is too large for an image of these dimensions.");
    }
}

int borderFor(const std::vector<float>& radii)
{
    int border = 0;
    for (float radius : radii)
        border = std::max(border, nearest(radius) + 1);
    return border;
}

// The gradients of the Float copy of the input and their magnitude.
struct Gradients
{
    ImagePtr x;
    ImagePtr y;
    ImagePtr z;
    ImagePtr magnitude;
};

Gradients gradientsOf(const ImagePtr& image)
{
    Gradients g;
    g.y = ImageTools::computeRowGradients(image);
    g.x = ImageTools::computeColumnGradients(image);
    g.z = ImageTools::computeDepthGradients(image);
    g.magnitude = ImageTools::computeGradientMagnitude(g.y, g.x, g.z);
    return g;
}

const float* floats(const ImagePtr& image)
{
    return static_cast<const float*>(image->getData());
}

float* floats(Image& image)
{
    return static_cast<float*>(image.getData());
}

// Adds one vote to the orientation and magnitude projections. The border
// holds every vote whose gradient magnitude is an honest root of its
// components; a magnitude that lost precision to subnormal squares can
// point further, and such a vote is dropped rather than written elsewhere.
class VoteSink
{
public:
    VoteSink(Image& orientation, Image& magnitude)
        : m_orientation(floats(orientation)),
          m_magnitude(floats(magnitude)),
          m_extent(orientation.getDimensions())
    {
    }

    void add(std::int64_t x, std::int64_t y, std::int64_t z, float count, float magnitude)
    {
        if (x < 0 || y < 0 || z < 0 || x >= m_extent.x || y >= m_extent.y || z >= m_extent.z)
            return;
        const std::int64_t i = (z * m_extent.y + y) * m_extent.x + x;
        m_orientation[i] += count;
        m_magnitude[i] += magnitude;
    }

private:
    float* m_orientation;
    float* m_magnitude;
    Vector3<int> m_extent;
};

struct VoteRule
{
    float radius;
    int mode;
    float beta;
    float upper;
    int border;
};

void castVotes(const Gradients& g, const Vector3<int>& d, const VoteRule& rule, VoteSink& sink)
{
    const float* gx = floats(g.x);
    const float* gy = floats(g.y);
    const float* gz = floats(g.z);
    const float* magnitude = floats(g.magnitude);
    const std::int64_t b = rule.border;
    std::int64_t i = 0;
    for (std::int64_t z = 0; z < d.z; ++z)
        for (std::int64_t y = 0; y < d.y; ++y)
            for (std::int64_t x = 0; x < d.x; ++x, ++i) {
                const float m = magnitude[i];
                // Written so that a NaN magnitude never votes.
                if (!(m > rule.beta && rule.upper > m))
                    continue;
                const float s = rule.radius / m;
                const std::int64_t ox = nearest(gx[i] * s);
                const std::int64_t oy = nearest(gy[i] * s);
                const std::int64_t oz = nearest(gz[i] * s);
                if (rule.mode & ImageFilters::FRST_NEGATIVE)
                    sink.add(x - ox + b, y - oy + b, z - oz + b, -1.0f, -m);
                if (rule.mode & ImageFilters::FRST_POSITIVE)
                    sink.add(x + ox + b, y + oy + b, z + oz + b, 1.0f, m);
            }
}

// Normalises the projections of one radius and returns their smoothed
// product.
ImagePtr responseOf(const ImagePtr& orientation, const ImagePtr& magnitude, float alpha, float sigma)
{
    const float orientationMax = detail::getMax(orientation);
    detail::divideInPlace(orientation, orientationMax + 1e-5f);
    ImageTools::abs(orientation);
    detail::powInPlace(orientation, alpha);
    const float magnitudeMax = detail::getMax(magnitude);
    detail::divideInPlace(magnitude, magnitudeMax + 1e-5f);
    ImagePtr product = ImageTools::multiply(magnitude, orientation);
    // A Gaussian of no width leaves the image as it is (radius 0).
    if (!(sigma > 0.0f))
        return product;
    return ImageTools::gaussianBlur(product, 0, double(sigma));
}

void placeAroundInput(Image& result, const Image& input, int border)
{
    const Matrix3x3 orientation = input.getOrientation();
    const Vector3<double>& spacing = input.getSpacing();
    const double b = border;
    result.setOrientation(orientation);
    result.setSpacing(spacing);
    result.setOrigin(input.getOrigin()
                     - orientation * Vector3d(b * spacing.x, b * spacing.y, b * spacing.z));
}

} // namespace

ImagePtr ImageFilters::FRST3D(ConstImagePtr input, const std::vector<float>& radii,
                              const FRST_Mode& mode, const float& alpha, const float& beta,
                              const float& sigmaFactor, float maxMagnitude)
{
    detail::requireImage(input, frst3d);
    const Vector3<int> d = input->getDimensions();
    requireRadii(radii, d);
    if (!radii.empty() && (!(sigmaFactor >= 0.0f) || !std::isfinite(sigmaFactor)))
        throw InvalidArgument(std::string(frst3d) + ": sigmaFactor must be finite and not negative, not "
                              + std::to_string(sigmaFactor) + ".");

    const ImagePtr image = input->convertTo(ImageBase::Float);
    const int b = borderFor(radii);
    const Gradients g = gradientsOf(image);

    const Vector3<int> enlarged(d.x + 2 * b, d.y + 2 * b, d.z + 2 * b);
    const ImagePtr orientation = Image::create(ImageBase::Float, enlarged);
    const ImagePtr magnitude = Image::create(ImageBase::Float, enlarged);
    const ImagePtr result = Image::create(ImageBase::Float, enlarged);
    detail::fillInPlace(result, 0);

    const float upper = maxMagnitude == -1.0f ? detail::getMax(g.magnitude) : maxMagnitude;
    VoteSink sink(*orientation, *magnitude);
    for (float radius : radii) {
        detail::fillInPlace(orientation, 0);
        detail::fillInPlace(magnitude, 0);
        castVotes(g, d, VoteRule{radius, int(mode), beta, upper, b}, sink);
        ImageTools::sum(result, responseOf(orientation, magnitude, alpha, radius * sigmaFactor));
    }
    placeAroundInput(*result, *input, b);
    return result;
}

ImagePtr ImageFilters::FRST2D(ConstImagePtr input, const std::vector<float>& radii,
                              const FRST_Mode&, ConstImagePtr mask, const float&, const float&,
                              const float&)
{
    detail::requireImage(input, "krv::ImageFilters::FRST2D");
    // Converted only so that an image without a Float form fails as it
    // would with the back-end present.
    input->convertTo(ImageBase::Float);
    if (mask)
        mask->convertTo(ImageBase::Float);
    if (!radii.empty())
        throw RuntimeException("This function depends on OpenCV.");
    ImagePtr zeros = Image::create(ImageBase::Float, input->getDimensions());
    detail::fillInPlace(zeros, 0);
    return zeros;
}

} // namespace krv
