// The voxel filling of CaVolumeBuilder: copying, interpolating and rendering
// slices into the volume's buffer.
#include "ImageProcessing/CaVolumeBuilder.h"

#include "Base/CaProgressMonitor.h"
#include "ImageProcessing/CaImage.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <sstream>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using FixedPointType = std::int64_t;
// With 20 fraction bits one voxel is 1048576 units, so a step cut to whole units is off by less
// than a millionth of a voxel.
constexpr int fixedPointBits = 20;
constexpr double fixedPointScale = double(FixedPointType(1) << fixedPointBits);
// Positions stay far from the limits of the fixed-point type while a slice is walked.
constexpr double fixedPointLimit = 4611686018427387904.0; // 2^62
constexpr long long maxSamplesPerPixel = 1LL << 20;

// Numbers are formatted by a fresh stream, so a precision or flag set on std::cout does not change
// them.
template <typename T>
void printLine(const T& text)
{
    std::ostringstream line;
    line << text;
    std::cout << line.str() << std::endl;
}

// The sum of an element and a contribution in the arithmetic of T: integers
// keep their low bits, floating types add in their own precision.
template <typename T>
T addInto(T element, std::int64_t contribution)
{
    // The unsigned addition wraps by definition, where signed overflow would be undefined: for a
    // signed 16-bit T, 32767 plus 1 gives 32768, stored as -32768.
    if constexpr (std::is_floating_point<T>::value)
        return element + T(contribution);
    else
        return T(std::uint64_t(std::int64_t(element)) + std::uint64_t(contribution));
}

template <typename T>
T addInto(T element, T value)
{
    if constexpr (std::is_floating_point<T>::value)
        return element + value;
    else
        return addInto(element, std::int64_t(value));
}

// Negative dimensions count as zero, and both factors are widened before the product, so a large
// plane does not overflow int.
std::size_t planeSize(const TVector3d<int>& dimensions)
{
    return std::size_t(std::max(dimensions.x, 0)) * std::size_t(std::max(dimensions.y, 0));
}

// Rounds half away from zero to a 32-bit integer, as the sample counts need.
int roundToInt(double value)
{
    // The cast cuts toward zero, so the half is added first: 2.5 gives 3, and 0.4 gives 0, which
    // renderSlice takes as no samples.
    return int(value < 0.0 ? value - 0.5 : value + 0.5);
}

// The mean of integer samples is a whole number up to the rounding of the
// sums; values beyond the type (possible only for mixed slice types) saturate.
template <typename T>
T storedMean(double mean)
{
    if constexpr (std::is_floating_point<T>::value) {
        return T(mean);
    } else {
        const double rounded = std::round(mean);
        // The limits are tested before the cast, because converting a double outside the range of
        // T is undefined. For an 8-bit unsigned T, 300 gives 255 and -3 gives 0.
        if (rounded <= double(std::numeric_limits<T>::min()))
            return std::numeric_limits<T>::min();
        if (rounded >= double(std::numeric_limits<T>::max()))
            return std::numeric_limits<T>::max();
        return T(rounded);
    }
}

// Compares exactly: axes that differ in the last bit take the general path through the inverse
// matrix.
bool isIdentity(const Vector3d (&axes)[3])
{
    return axes[0].x() == 1.0 && axes[0].y() == 0.0 && axes[0].z() == 0.0 && axes[1].x() == 0.0
        && axes[1].y() == 1.0 && axes[1].z() == 0.0 && axes[2].x() == 0.0 && axes[2].y() == 0.0
        && axes[2].z() == 1.0;
}

// Continuous voxel coordinates of world offsets from the volume's corner:
// voxel (i, j, k) covers [i, i + 1) x [j, j + 1) x [k, k + 1). One linear map
// for positions and steps, so that fixed-point stepping stays exact.
class VoxelMapping
{
public:
    // Builds the matrix whose columns are the axes scaled by the spacing, which takes voxel
    // coordinates to world offsets, and inverts it in place. Identity axes need no matrix and
    // leave m_valid true whatever the spacing, so renderSlice has to test the spacing itself.
    VoxelMapping(const Vector3d (&axes)[3], const TVector3d<double>& spacing)
        : m_spacing(spacing)
        , m_identity(isIdentity(axes))
    {
        if (m_identity)
            return;
        const Vector3d c0 = axes[0] * spacing.x;
        const Vector3d c1 = axes[1] * spacing.y;
        const Vector3d c2 = axes[2] * spacing.z;
        m_inverse
            = Matrix3x3(c0.x(), c1.x(), c2.x(), c0.y(), c1.y(), c2.y(), c0.z(), c1.z(), c2.z());
        // The determinant is tested first, so a singular matrix, as from two parallel axes, never
        // reaches invert().
        m_valid = std::fabs(m_inverse.determinant()) > 0.0 && m_inverse.invert();
    }

    bool isValid() const { return m_valid; }

    // No translation is applied, so the same call serves steps and positions, the latter given
    // relative to the corner. With identity axes and a spacing of 0.5, an offset of 3 mm gives 6
    // voxels.
    Vector3d map(const Vector3d& offset) const
    {
        if (m_identity)
            return {offset.x() / m_spacing.x, offset.y() / m_spacing.y, offset.z() / m_spacing.z};
        return m_inverse * offset;
    }

    // The offset in millimetres along the volume axes.
    Vector3d alongAxes(const Vector3d& offset) const
    {
        if (m_identity)
            return offset;
        const Vector3d v = map(offset);
        return {v.x() * m_spacing.x, v.y() * m_spacing.y, v.z() * m_spacing.z};
    }

private:
    TVector3d<double> m_spacing;
    bool m_identity;
    bool m_valid = true;
    Matrix3x3 m_inverse;
};

struct FixedPoint
{
    FixedPointType x;
    FixedPointType y;
    FixedPointType z;
};

// Cuts toward zero: 1.5 becomes 1572864.
FixedPoint toFixedPoint(const Vector3d& v)
{
    return {FixedPointType(v.x() * fixedPointScale), FixedPointType(v.y() * fixedPointScale),
            FixedPointType(v.z() * fixedPointScale)};
}

bool fitsFixedPoint(const Vector3d& v)
{
    // The comparison is negated so that a NaN counts as not fitting.
    for (int k = 0; k < 3; ++k)
        if (!(std::fabs(v[k] * fixedPointScale) < fixedPointLimit))
            return false;
    return true;
}

// Milliseconds between two readings of the monotonic clock.
int elapsedMilliseconds(std::chrono::steady_clock::time_point start,
                        std::chrono::steady_clock::time_point stop)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(stop - start).count());
}

} // namespace

// Fills data, which must have room for the whole volume in the image's pixel type. The visitor
// turns the pixel type known at run time into T, then the flags choose the method: a regular stack
// is copied even if it is also marked parallel, and whatever is neither is rendered by sampling.
void CaVolumeBuilder::reconstruct(void* data)
{
    if (!m_image || !data || m_noSlices || m_refused)
        return;
    const CaPixelTraits::PixelDataType type = m_image->getPixelDataType();
    visitPixelType(type, [&](auto tag) {
        using T = typename decltype(tag)::type;
        T* buffer = static_cast<T*>(data);
        if (m_regularStack)
            copySlices(buffer);
        else if (m_parallelStack)
            interpolateSlices(buffer);
        else
            renderSlices(buffer);
    });
}

// Puts slice k into plane k without resampling, so the order of the list must be the order of the
// planes. Surplus slices are ignored, and a plane without a usable slice keeps what the buffer
// held.
template <typename T>
void CaVolumeBuilder::copySlices(T* data)
{
    const TVector3d<int>& dimensions = m_image->m_dimensions;
    const std::size_t plane = planeSize(dimensions);
    const auto& slices = m_image->m_slices;
    const std::size_t planes = std::min(slices.size(), std::size_t(std::max(dimensions.z, 0)));
    for (std::size_t k = 0; k < planes; ++k) {
        CaImage& slice = *slices[k];
        const void* source = slice.getData();
        // Only a slice with one value per pixel of the plane fills it.
        if (!source || slice.getNumberOfChannels() != 1
            || std::size_t(slice.getDataSize()) < plane * sizeof(T))
            continue;
        std::memcpy(data + k * plane, source, plane * sizeof(T));
    }
}

// Works in two passes: first a plan lists for each plane the slices that overlap it, with weights
// scaled to sum to one, then the values are mixed plane by plane. The plan points into the slices'
// own pixels, so these must stay in place until the end.
template <typename T>
void CaVolumeBuilder::interpolateSlices(T* data)
{
    const TVector3d<int>& dimensions = m_image->m_dimensions;
    const std::size_t plane = planeSize(dimensions);
    const int depth = std::max(dimensions.z, 0);
    const double planeSpacing = m_volumeSpacing.z;
    const auto& slices = m_image->m_slices;

    // Only slices that hold a whole plane of values take part.
    std::vector<std::pair<CaImage*, const T*>> usable;
    for (const auto& slice : slices) {
        const T* values = static_cast<const T*>(slice->getData());
        if (values && slice->getNumberOfChannels() == 1
            && std::size_t(slice->getDataSize()) >= plane * sizeof(T))
            usable.emplace_back(slice.get(), values);
    }

    // The smallest value of the usable slices fills the planes that no slice reaches.
    T background = T();
    bool haveBackground = false;
    for (const auto& entry : usable) {
        for (std::size_t i = 0; i < plane; ++i) {
            const T v = entry.second[i];
            if (!haveBackground) {
                background = v;
                haveBackground = true;
            } else if (background > v) {
                background = v;
            }
        }
    }

    struct Contribution
    {
        const T* values;
        float weight;
    };
    const std::size_t planeCount = std::size_t(depth);
    std::vector<std::vector<Contribution>> plan(planeCount);
    for (const auto& entry : usable) {
        const CaImage& slice = *entry.first;
        const double distance = (slice.getOrigin() - m_volumeOrigin).length();
        const double thickness = slice.getSpacing().z;
        // Plane and slice are taken as slabs around their centres, which overlap when the centres
        // are closer than half the summed thicknesses. With spacing 2, thickness 2 and distance 3,
        // halfWidth is 2: planes 1 and 2, at 2 and 4, each overlap by 1 and get weight 0.5, planes
        // 0 and 3 get nothing.
        const double halfWidth = (planeSpacing + thickness) * 0.5;
        for (int z = 0; z < depth; ++z) {
            double overlap = halfWidth - std::fabs(z * planeSpacing - distance);
            if (!(overlap > 0.0))
                continue;
            // A slice thicker than the plane spacing can overlap by more than one plane; the cap
            // keeps the weight at 1.
            if (overlap > planeSpacing)
                overlap = planeSpacing;
            const double weight = overlap / planeSpacing;
            // A faint overlap counts only for a thin slice.
            if (weight <= 0.2 && thickness / planeSpacing > 0.2)
                continue;
            plan[std::size_t(z)].push_back({entry.second, float(weight)});
        }
    }
    for (auto& contributions : plan) {
        double sum = 0.0;
        for (const Contribution& c : contributions)
            sum += c.weight;
        // Planned weights are positive, so the sum is zero only for a plane without contributions,
        // where the infinite factor is applied to nothing.
        const double factor = 1.0 / sum;
        for (Contribution& c : contributions)
            c.weight = float(c.weight * factor);
    }

    // The mixing below adds to what the buffer holds, so it has to start from zero.
    std::fill(data, data + plane * std::size_t(depth), T());
    CaProgressMonitor* progress = CaProgressMonitor::getInstance();
    progress->start("Generating volume data...", depth, false, false, 1);
    for (int z = 0; z < depth; ++z) {
        T* out = data + std::size_t(z) * plane;
        const auto& contributions = plan[std::size_t(z)];
        if (contributions.empty()) {
            std::fill(out, out + plane, background);
            continue;
        }
        for (const Contribution& c : contributions) {
            const T* src = c.values;
            // A weight this close to one bypasses the fixed point, where 0.99995 would be cut to
            // 4095/4096 and turn 1000 into 999.
            if (std::fabs(double(c.weight) - 1.0) < 0.0001) {
                for (std::size_t i = 0; i < plane; ++i)
                    out[i] = addInto(out[i], src[i]);
            } else if constexpr (std::is_floating_point<T>::value) {
                // Floating samples keep their fraction.
                const double weight = c.weight;
                for (std::size_t i = 0; i < plane; ++i)
                    out[i] = T(out[i] + weight * src[i]);
            } else {
                // Integer samples are weighted in 12-bit fixed point.
                const std::int64_t fixedWeight = std::int64_t(4096.0 * double(c.weight));
                for (std::size_t i = 0; i < plane; ++i)
                    out[i] = addInto(out[i], (std::int64_t(src[i]) * fixedWeight) >> 12);
            }
        }
        progress->tick();
    }
    progress->end();
}

// Gathers a weighted sum and a total weight per voxel over all slices and stores their quotient,
// so overlapping slices are averaged. Each slice is read in its own pixel type, which may differ
// from T.
template <typename T>
void CaVolumeBuilder::renderSlices(T* data)
{
    const TVector3d<int>& dimensions = m_image->m_dimensions;
    const std::size_t count = planeSize(dimensions) * std::size_t(std::max(dimensions.z, 0));
    // Sums in double: adding weighted samples in the voxel type would wrap
    // or lose the fractions long before the division by the weights.
    std::vector<double> sums(count, 0.0);
    std::vector<float> weights(count, 0.0f);
    for (const auto& slice : m_image->m_slices) {
        visitPixelType(slice->getPixelDataType(), [&](auto tag) {
            using S = typename decltype(tag)::type;
            renderSlice<S>(sums.data(), slice.get(), weights.data());
        });
    }

    // Both ends start at 0, so the printed range includes 0 even when every mean is positive.
    float lowest = 0.0f;
    float highest = 0.0f;
    // Decided at compile time because T(-1024) makes sense only where T can hold it: a mean of
    // -2000 is stored as -1024 in a 16-bit signed volume, while an 8-bit one has no such clamp.
    constexpr bool canGoBelowLimit = double(std::numeric_limits<T>::lowest()) < -1024.0;
    for (std::size_t i = 0; i < count; ++i) {
        // A weight of exactly zero marks a voxel that no sample hit; the test avoids dividing zero
        // by zero.
        if (weights[i] == 0.0f) {
            data[i] = T();
            continue;
        }
        T value = storedMean<T>(sums[i] / double(weights[i]));
        if constexpr (canGoBelowLimit) {
            if (value < T(-1024))
                value = T(-1024);
        }
        data[i] = value;
        lowest = std::min(lowest, float(value));
        highest = std::max(highest, float(value));
    }
    std::ostringstream line;
    line << lowest << ' ' << highest;
    printLine(line.str());
}

// Spreads each pixel over the volume as a grid of point samples: a sample adds its weighted value
// to sums and its weight to weights, at the voxel it falls in. A slice with too few bytes, a
// sample count of zero or positions beyond the fixed-point limit adds nothing.
template <typename TSlice>
void CaVolumeBuilder::renderSlice(double* sums, CaImage* slice, float* weights)
{
    const TVector3d<double> s = slice->m_spacing;
    const Matrix3x3& o = slice->m_orientation;
    const Vector3d sliceOrigin = slice->m_origin;
    const long long width = std::max(slice->m_dimensions.x, 0);
    const long long height = std::max(slice->m_dimensions.y, 0);
    const TVector3d<double>& v = m_volumeSpacing;
    const long long sizeX = std::max(m_image->m_dimensions.x, 0);
    const long long sizeY = std::max(m_image->m_dimensions.y, 0);
    const long long sizeZ = std::max(m_image->m_dimensions.z, 0);
    const VoxelMapping mapping(m_boundingBox.axes, v);

    // The slice's origin is taken as the centre of its first pixel, so the corner lies half a
    // pixel back along each slice axis, thickness included.
    const Vector3d corner = sliceOrigin - 0.5 * (o * Vector3d(s.x, s.y, s.z));
    const Vector3d offset = corner - m_boundingBox.origin;
    printLine(std::string("   slice spacing      : ") + [&] {
        std::ostringstream text;
        text << Vector3d(s.x, s.y, s.z);
        return text.str();
    }());
    {
        std::ostringstream text;
        text << "   slice corner (img) : " << mapping.alongAxes(offset);
        printLine(text.str());
    }
    if (!(v.x > 0.0 && v.y > 0.0 && v.z > 0.0) || !mapping.isValid()) {
        printLine("   the volume has no usable voxel size; slice skipped");
        return;
    }

    // Takes four samples per voxel along each side of the pixel and one through the thickness: a
    // slice spacing of (1, 1, 3) with voxels of 0.5 gives 8, 8 and 6. A side below half a voxel
    // rounds to 0, which leaves the pattern empty.
    const long long nx = 4LL * roundToInt(s.x / v.x);
    const long long ny = 4LL * roundToInt(s.y / v.y);
    const long long nz = roundToInt(s.z / v.z);
    // The share of a voxel's volume that one sample stands for. With the spacings above, 1/8 x 1/8
    // x 3/6 is 0.0078125, and divided by 0.125 that gives 0.0625, so 16 samples make up one voxel.
    float weight
        = float((((1.0 / ny) * s.y) * ((1.0 / nx) * s.x)) * ((1.0 / nz) * s.z) / (v.y * v.x * v.z));
    if (weight > 1.0f)
        weight = 1.0f;
    {
        std::ostringstream text;
        text << "   scaling            : " << weight;
        printLine(text.str());
    }

    const Vector3d start0 = mapping.map(offset);
    const Vector3d dX = mapping.map(s.x * o.col(0));
    const Vector3d dY = mapping.map(s.y * o.col(1));
    const Vector3d dZ = mapping.map(s.z * o.col(2));

    const TSlice* values = static_cast<const TSlice*>(slice->getData());
    {
        std::ostringstream text;
        text << "   sizeof( FixedPointType )     : " << sizeof(FixedPointType);
        printLine(text.str());
    }
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    const bool valuesFit = values && slice->getDataSize() >= 0
        && std::size_t(slice->getDataSize()) >= std::size_t(width * height) * sizeof(TSlice);

    // A slice far coarser than the voxels would need a sample pattern of
    // unbounded size; such a slice is left out.
    const bool patternFits = nx * ny * nz <= maxSamplesPerPixel;
    std::vector<FixedPoint> samples;
    // The travel along a whole row and a whole column is tested as well as the starting points,
    // since the walk adds both to each sample.
    bool positionsFit = fitsFixedPoint(dX * double(width)) && fitsFixedPoint(dY * double(height));
    if (valuesFit && patternFits && nx > 0 && ny > 0 && nz > 0) {
        samples.reserve(std::size_t(nx * ny * nz));
        // Half a sub-step puts each sample in the middle of its cell: with eight across, at 1/16,
        // 3/16 and so on of the pixel.
        const Vector3d start = start0 + (0.5 / nx) * dX + (0.5 / ny) * dY + (0.5 / nz) * dZ;
        for (long long k = 0; k < nz; ++k)
            for (long long j = 0; j < ny; ++j)
                for (long long i = 0; i < nx; ++i) {
                    const Vector3d q = start + (i * (1.0 / nx)) * dX + (j * (1.0 / ny)) * dY
                        + (k * (1.0 / nz)) * dZ;
                    positionsFit = positionsFit && fitsFixedPoint(q);
                    samples.push_back(toFixedPoint(q));
                }
    }
    if (!positionsFit)
        samples.clear();
    const FixedPoint stepX = toFixedPoint(dX);
    const FixedPoint stepY = toFixedPoint(dY);
    // After a row each sample has moved width steps in x; this takes them back and goes one row
    // down. In integers the way back is exact, so the cut-off part of stepX does not build up from
    // row to row.
    const FixedPoint rowStep
        = {stepY.x - width * stepX.x, stepY.y - width * stepX.y, stepY.z - width * stepX.z};

    printLine("   start rendering...");
    const auto startTime = std::chrono::steady_clock::now();
    // The same float value goes into sums and weights, so it cancels in the division in
    // renderSlices.
    const double sampleWeight = weight;
    if (!samples.empty()) {
        for (long long r = 0; r < height; ++r) {
            for (long long c = 0; c < width; ++c) {
                const double contribution = double(values[r * width + c]) * sampleWeight;
                for (FixedPoint& p : samples) {
                    // The shift rounds down below zero too: -0.25 becomes -1 and fails the range
                    // test, where a cast would give 0 and count the sample in the first voxel.
                    const long long x = p.x >> fixedPointBits;
                    const long long y = p.y >> fixedPointBits;
                    const long long z = p.z >> fixedPointBits;
                    if (x >= 0 && x < sizeX && y >= 0 && y < sizeY && z >= 0 && z < sizeZ) {
                        const std::size_t index = std::size_t((z * sizeY + y) * sizeX + x);
                        sums[index] += contribution;
                        weights[index] += weight;
                    }
                    // Samples outside the volume move on as well, since a later pixel may bring
                    // them inside and rowStep counts on exactly width steps.
                    p.x += stepX.x;
                    p.y += stepX.y;
                    p.z += stepX.z;
                }
            }
            for (FixedPoint& p : samples) {
                p.x += rowStep.x;
                p.y += rowStep.y;
                p.z += rowStep.z;
            }
        }
    }
    const auto stopTime = std::chrono::steady_clock::now();
    std::ostringstream text;
    text << "   stop rendering after " << elapsedMilliseconds(startTime, stopTime) << " ms";
    printLine(text.str());
}
