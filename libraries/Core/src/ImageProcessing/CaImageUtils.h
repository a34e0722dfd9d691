#pragma once

#include "Base/CaError.h"
#include "ImageProcessing/CaImage.h"
#include "krvCoreExport.h"

#include <memory>

// Static operations on legacy images: pixel type conversion, 8-bit and
// single-channel images, projection into another grid and resizing. Every
// result is a new image that the caller owns; an empty pointer means the
// operation was refused, and the reason is logged on "ERROR".
class KRV_CORE_EXPORT CaImageUtils
{
public:
    enum ConversionType : std::int32_t {
        WEIGHTED_AVERAGE = 0,
        AVERAGE = 1,
        GREEN_BLUE_AVERAGE = 2,
        GREEN = 3,
    };

    enum InterpolationType : std::int32_t {
        NEAREST_NEIGHBOR = 1,
    };

    enum InterpolationLevel : std::int32_t {
        LOW = 0,
        MEDIUM = 1,
        HIGH = 2,
    };

    CaImageUtils() = default;

    // A single-channel image of the given pixel type on the same grid:
    // values copied when their range fits the type, else mapped linearly
    // onto the type's whole range.
    static std::unique_ptr<CaImage> convertImage(CaPixelTraits::PixelDataType type, CaImage* image);

    // One unsigned char channel of an RGB or RGBA image of unsigned char
    // samples; a copy of a single-channel image.
    static std::unique_ptr<CaImage> createScalarImage(CaImage* image, ConversionType type);
    // A single-channel image mapped linearly onto 0..255 by its own extremes.
    static std::unique_ptr<CaImage> createUCharImage(CaImage* image);

    // Every target voxel takes the nearest source voxel in world space, or
    // the outside value where it falls outside the source. Only the
    // target's pixels are written.
    static void projectImage(CaImage& source, CaImage& target, double outsideValue,
                             InterpolationType type);

    // The same world extent on the given grid, filled by projection.
    static std::unique_ptr<CaImage> resize(CaImage& image, const TVector3d<int>& dimensions,
                                           InterpolationType type);
    // The grid scaled per axis (counts truncated).
    static std::unique_ptr<CaImage> resize(CaImage& image, const Vector3d& factors,
                                           InterpolationType type);
    // The x and y counts scaled by percentage / 100, each new voxel the mean
    // of a grid of samples over its footprint in its own slice.
    static std::unique_ptr<CaImage> resize(CaImage* image, int percentage,
                                           InterpolationLevel level);

private:
    CaError m_error;
};
