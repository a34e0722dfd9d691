// Projection of one legacy image into the grid of another, and resizing.
#include "ImageProcessing/CaImageUtils.h"

#include "Base/LogLine.h"
#include "ImageProcessing/CaPixelValues.h"

#include "TransMatrix3d.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace {

const char* const sourceFile = "libraries\\Core\\src\\ImageProcessing\\CaImageUtils";

// A size of zero or below in one direction gives 0; a negative int would otherwise become a huge
// size_t.
std::size_t voxelCount(const TVector3d<int>& d)
{
    if (d.x <= 0 || d.y <= 0 || d.z <= 0)
        return 0;
    // Each factor is widened before the product: 2048 x 2048 x 1024 is 2^32, too much for a 32-bit
    // int.
    return std::size_t(d.x) * std::size_t(d.y) * std::size_t(d.z);
}

// The nearest index of a coordinate in voxel units; false when it is no
// finite number or beyond the 32-bit range.
bool nearestIndex(double scaled, int& index)
{
    // Floor after adding a half gives 3 for 2.5 and -1 for -0.6. A plain cast would turn -0.6 into
    // 0 and pull a point outside the image onto its first voxel.
    const double rounded = std::floor(scaled + 0.5);
    // The negated range also turns down NaN, for which both comparisons are false. It has to come
    // before the cast, which is undefined for values an int cannot hold.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        return false;
    index = int(rounded);
    return true;
}

template <typename S, typename T>
void projectImageT(CaImage& source, CaImage& target, T outside)
{
    const TVector3d<double> ts = target.getSpacing();
    const TVector3d<int> td = target.getDimensions();
    const TVector3d<double> ss = source.getSpacing();
    const TVector3d<int> sd = source.getDimensions();

    TransMatrix3d toWorld(target.getOrientation(), target.getOrigin());
    TransMatrix3d fromWorld(source.getOrientation(), source.getOrigin());
    // Going on with an uninverted frame would fill the target with values
    // from the wrong places.
    if (!fromWorld.invert()) {
        krv::LogLine("ERROR", sourceFile, __LINE__)
            << "The orientation of the source image cannot be inverted; nothing was projected.";
        return;
    }
    // From here on toWorld leads from the target's frame into the source's frame: the right factor
    // takes a point to world space, then the inverted source frame takes it on.
    toWorld = fromWorld * toWorld;
    const Matrix3x3 r = toWorld.getRotation();
    const Vector3d stepX = r * Vector3d(ts.x, 0.0, 0.0);
    const Vector3d stepY = r * Vector3d(0.0, ts.y, 0.0);
    const Vector3d stepZ = r * Vector3d(0.0, 0.0, ts.z);
    const Vector3d translation = toWorld.getTranslation();

    const std::size_t targetCount = voxelCount(td);
    const auto* in = static_cast<const S*>(source.getData());
    auto* out = static_cast<T*>(target.getData());
    if (targetCount == 0 || !out)
        return;
    // A source without voxels or pixels is no error: the target is then filled with the outside
    // value.
    const bool sourceUsable = in && voxelCount(sd) > 0;

    const double rx = 1.0 / ss.x;
    const double ry = 1.0 / ss.y;
    const double rz = 1.0 / ss.z;
    for (int z = 0; z < td.z; ++z) {
        for (int y = 0; y < td.y; ++y) {
            // Each row starts from a fresh product, so rounding errors from adding stepX
            // repeatedly do not pass on to the next row.
            Vector3d p = (translation + double(z) * stepZ) + double(y) * stepY;
            for (int x = 0; x < td.x; ++x, ++out) {
                int ix = 0;
                int iy = 0;
                int iz = 0;
                // The reciprocals turn lengths into voxel units, with the centre of voxel 0 at
                // coordinate 0. For a source spacing of 2, p.x() = 3 gives 1.5 and index 2, while
                // -1.2 gives -0.6 and index -1, which is outside.
                const bool inside = sourceUsable && nearestIndex(p.x() * rx, ix)
                    && nearestIndex(p.y() * ry, iy) && nearestIndex(p.z() * rz, iz) && ix >= 0
                    && ix < sd.x && iy >= 0 && iy < sd.y && iz >= 0 && iz < sd.z;
                *out = inside ? legacypixels::plainConversion<T>(
                           in[(std::int64_t(iz) * sd.y + iy) * sd.x + ix])
                              : outside;
                p = p + stepX;
            }
        }
    }
}

// Footprint sampling of the resize by percentage, one new voxel at a time.
template <typename T>
void shrinkOrEnlarge(const T* source, const TVector3d<int>& d, T* target, const TVector3d<int>& n,
                     float scale, int steps)
{
    // The footprint is one new voxel measured in old ones. n.x and n.y must not be zero; the
    // caller returns early for an empty result.
    const float ratioX = float(d.x) / float(n.x);
    const float ratioY = float(d.y) / float(n.y);
    const double halfX = 0.5 * ratioX;
    const double halfY = 0.5 * ratioY;
    const float startX = float(-0.5 * ratioX);
    const float startY = float(-0.5 * ratioY);
    const float stepX = ratioX / float(steps);
    const float stepY = ratioY / float(steps);
    const std::size_t plane = std::size_t(n.x) * std::size_t(n.y);
    const std::size_t count = plane * std::size_t(n.z);
    const std::size_t sourcePlane = std::size_t(d.x) * std::size_t(d.y);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t x = i % std::size_t(n.x);
        const std::size_t y = (i % plane) / std::size_t(n.x);
        // z also selects the source plane, so both images must have the same number of planes;
        // averaging stays within one plane.
        const std::size_t z = i / plane;
        const float centreX = float(double(x) + 0.5) / scale;
        const float centreY = float(double(y) + 0.5) / scale;
        // A double sum neither wraps for 32-bit samples nor drops the
        // fractions of floating ones.
        double sum = 0.0;
        int samples = 0;
        // Both ends of the footprint count, so 1, 2 or 4 steps give 2, 3 or 5 offsets per axis.
        // Halving 4 columns to 2 gives ratio 2 and centres 1 and 3: with one step, new column 0
        // averages the old columns 0 and 2.
        for (float oy = startY; double(oy) <= halfY; oy += stepY) {
            const float rowPosition = oy + centreY;
            // Positions between -1 and 0 are let through because the cast below truncates them to
            // 0, the border row.
            if (!(rowPosition > -1.0f && rowPosition < float(d.y)))
                continue;
            const int sy = int(rowPosition);
            for (float ox = startX; double(ox) <= halfX; ox += stepX) {
                const float columnPosition = ox + centreX;
                if (!(columnPosition > -1.0f && columnPosition < float(d.x)))
                    continue;
                const int sx = int(columnPosition);
                sum += double(
                    source[z * sourcePlane + std::size_t(sy) * std::size_t(d.x) + std::size_t(sx)]);
                ++samples;
            }
        }
        if (samples == 0) {
            target[i] = T();
            continue;
        }
        // Integers lose the fraction toward zero: samples 3 and 4 average 3.5 and store 3.
        const double mean = sum / samples;
        if constexpr (std::is_floating_point<T>::value)
            target[i] = T(mean);
        else
            target[i] = legacypixels::plainConversion<T>(std::trunc(mean));
    }
}

int stepsOf(CaImageUtils::InterpolationLevel level)
{
    switch (level) {
    case CaImageUtils::LOW: return 1;
    case CaImageUtils::MEDIUM: return 2;
    case CaImageUtils::HIGH: return 4;
    default: return 0;
    }
}

} // namespace

void CaImageUtils::projectImage(CaImage& source, CaImage& target, double outsideValue,
                                InterpolationType /*type*/)
{
    // The nested visits pick one instance of projectImageT per pair of source and target type. A
    // type without a tag, such as PIXEL_BIT, runs no projection and leaves the target as it was.
    visitPixelType(source.getPixelDataType(), [&](auto sourceTag) {
        visitPixelType(target.getPixelDataType(), [&](auto targetTag) {
            using S = typename decltype(sourceTag)::type;
            using T = typename decltype(targetTag)::type;
            projectImageT<S, T>(source, target, legacypixels::plainConversion<T>(outsideValue));
        });
    });
}

std::unique_ptr<CaImage> CaImageUtils::resize(CaImage& image, const TVector3d<int>& dimensions,
                                              InterpolationType /*type*/)
{
    const TVector3d<int> d = image.getDimensions();
    const TVector3d<double> s = image.getSpacing();
    const TVector3d<double> spacing(double(d.x) * s.x / double(dimensions.x),
                                    double(d.y) * s.y / double(dimensions.y),
                                    double(d.z) * s.z / double(dimensions.z));
    const Matrix3x3 orientation = image.getOrientation();
    // Origins are voxel centres, so the outer corner is what has to stay fixed. Along one axis,
    // halving 4 voxels of spacing 1 at origin 0 keeps the corner at -0.5, gives spacing 2 and
    // moves the origin to 0.5; the projection then reads the old voxels 1 and 3.
    const Vector3d corner = image.getOrigin() - 0.5 * (orientation * Vector3d(s.x, s.y, s.z));
    const Vector3d origin
        = corner + 0.5 * (orientation * Vector3d(spacing.x, spacing.y, spacing.z));
    std::unique_ptr<CaImage> result
        = CaImage::create(image.getPixelDataType(), image.getImageType(), dimensions, spacing);
    if (!result)
        return result;
    result->setOrigin(origin);
    result->setOrientation(orientation);
    projectImage(image, *result, 0.0, NEAREST_NEIGHBOR);
    return result;
}

std::unique_ptr<CaImage> CaImageUtils::resize(CaImage& image, const Vector3d& factors,
                                              InterpolationType type)
{
    const TVector3d<int>& d = image.getDimensions();
    auto count = [](int n, double factor) {
        const double product = double(n) * factor;
        // The cast drops fractions, so 5 voxels at factor 0.5 become 2. NaN, negative and too
        // large products give 0 instead of an undefined cast.
        return product >= 0.0 && product < 2147483648.0 ? int(product) : 0;
    };
    return resize(
        image,
        TVector3d<int>(count(d.x, factors.x()), count(d.y, factors.y()), count(d.z, factors.z())),
        type);
}

std::unique_ptr<CaImage> CaImageUtils::resize(CaImage* image, int percentage,
                                              InterpolationLevel level)
{
    const float scale = float(double(float(percentage)) / 100.0);
    const int steps = stepsOf(level);
    if (!image) {
        krv::LogLine("ERROR", sourceFile, 628) << "Input image is not defined.";
        return nullptr;
    }
    if (percentage <= 0) {
        krv::LogLine("ERROR", sourceFile, 632) << "Invalid percentage. Use i.e. 75 if you mean 75%";
        return nullptr;
    }
    if (steps == 0) {
        krv::LogLine("ERROR", sourceFile, 636)
            << "Invalid interpolation level " << int(level) << ". Use LOW, MEDIUM or HIGH.";
        return nullptr;
    }
    TVector3d<int> d;
    TVector3d<double> s;
    if (!image->getDimensions(d) || !image->getSpacing(s)) {
        krv::LogLine("ERROR", sourceFile, 642) << "Image dimensions and/or spacing not defined.";
        return nullptr;
    }
    // The number of planes stays; columns and rows are cut to whole voxels, so 5 at 75 percent
    // become 3. A small image can shrink to no voxels.
    const TVector3d<int> n(int(float(d.x) * scale), int(float(d.y) * scale), d.z);
    // The voxels grow as their number shrinks: the world extent stays.
    const TVector3d<double> spacing(s.x / double(scale), s.y / double(scale), s.z);
    std::unique_ptr<CaImage> result
        = CaImage::create(image->getPixelDataType(), image->getImageType(), n, spacing);
    if (!result) {
        krv::LogLine("ERROR", sourceFile, 1239) << "Input image is not defined.";
        return nullptr;
    }
    const void* source = image->getData();
    void* target = result->getData();
    // An empty result needs no pixels, so missing buffers are an error just for a result with
    // voxels.
    if (voxelCount(n) > 0 && (!source || !target)) {
        krv::LogLine("ERROR", sourceFile, __LINE__)
            << "The pixels of the images are not available.";
        return nullptr;
    }
    // Sampling would not reproduce the image at this size: with ratio 1 and one step, column 0
    // would average the old columns 0 and 1.
    if (percentage == 100) {
        std::memcpy(target, source, std::size_t(result->getDataSize()));
        return result;
    }
    if (voxelCount(n) == 0)
        return result;
    visitPixelType(image->getPixelDataType(), [&](auto tag) {
        using T = typename decltype(tag)::type;
        shrinkOrEnlarge(static_cast<const T*>(source), d, static_cast<T*>(target), n, scale, steps);
    });
    return result;
}
