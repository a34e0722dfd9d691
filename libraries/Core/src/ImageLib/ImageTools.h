#pragma once

#include "krvCoreExport.h"

#include "ImageLib/Image.h"
#include "ImageLib/Vector3.h"

#include <QString>

namespace krv {

// Static image operations. Images come as shared pointers by value, so an
// operation holds its own reference while it runs and keeps none afterwards;
// returned images belong to the caller alone. Type-dependent operations pick
// their kernel through a pixel type switch once per call, and a type outside
// the switch ends them with krv::WatchdogException.
class KRV_CORE_EXPORT ImageTools
{
public:
    enum InterpolationModes { FAST = 0, SMOOTH = 1 };

    ImageTools() = delete;

    // --- Coordinates, bounds and comparison ---------------------------------

    // Copies the source's bytes over the start of the destination's buffer,
    // without conversion. Throws krv::InvalidArgument when the destination
    // holds fewer bytes than the source.
    static void copy(ImagePtr source, ImagePtr destination);
    // Compares a's bytes with the start of b's buffer; geometry and pixel type
    // take no part. Throws krv::InvalidArgument when b holds fewer bytes.
    static bool isEqual(ImagePtr a, ImagePtr b);

    static bool isIndexInside(ConstImagePtr image, const Vector3<int>& index);
    // Whether the voxel nearest to a world position lies in the image. Throws
    // krv::RuntimeException for an orientation that cannot be inverted.
    static bool isInside(ConstImagePtr image, const Vector3<float>& position);

    // The whole index nearest to a world position, unclamped (halves go to
    // the even neighbour).
    static Vector3<int> transformToIndexedCoordinates(const Vector3<float>& position,
                                                      ConstImagePtr image);
    static Vector3<float> transformToRealCoordinates(const Vector3<float>& index,
                                                     ConstImagePtr image);
    // The world position of the voxel's centre.
    static Vector3<float> transformToRealCoordinates(const Vector3<int>& index,
                                                     ConstImagePtr image);

    // RGB24 images of pseudo-random bytes from the process-wide generator of
    // the C library, reproducible after seeding it.
    static ImagePtr createRandomTestImage(const Vector3<int>& dimensions,
                                          const Vector3<double>& spacing);
    static ImagePtr createRandomTestImage(unsigned int width, unsigned int height,
                                          unsigned int depth);

    // --- Flips, rotation, checkerboard and resizing --------------------------

    // Mirror every slice left to right, or top to bottom; the geometry stays.
    static ImagePtr flipHorizontally(ImagePtr source);
    static ImagePtr flipVertically(ImagePtr source);
    // Reverses the whole buffer: x, y and, for volumes, z.
    static ImagePtr rotate180Degrees(ImagePtr source);
    // A copy of the first image in which every tile whose column and row are
    // both even or both odd shows the second image. Throws
    // krv::InvalidArgument unless 1 <= tilesAcross <= width,
    // 1 <= tilesDown <= height and the second image is of the first's pixel
    // type with at least its bytes.
    static ImagePtr combineCheckerboard(ConstImagePtr first, ConstImagePtr second,
                                        int tilesAcross, int tilesDown);
    // Scales a single-slice image through the toolkit to the new width and
    // height (z is ignored) and updates the spacing so that the extent stays.
    // The result has the source's pixel type and default origin and
    // orientation. Any mode other than FAST and SMOOTH leaves the size.
    static ImagePtr resize(ImagePtr source, Vector3<int> newDimensions, InterpolationModes mode);
    static ImagePtr resize(ImagePtr source, double factor, InterpolationModes mode);

    // --- Image files -----------------------------------------------------------

    // The image in a file of any format the toolkit reads (RGB24 or RGBA32),
    // or a null pointer when the file is missing, unreadable or damaged.
    static ImagePtr loadImage(const QString& fileName);
    // Writes a single-slice image in the format of the file name's suffix;
    // false when the file could not be written.
    static bool storeImage(ImagePtr image, const QString& fileName);
    // Writes an 8-bit volume as a MetaImage file, header and voxels in one.
    // Throws krv::Assertion for a null pointer, another pixel type, an image
    // without voxels or a file that cannot be created, and krv::IOFailure
    // when writing fails; an existing file is replaced only by a complete one.
    static void storeMetaImage(ImagePtr image, const QString& fileName);
};

} // namespace krv
