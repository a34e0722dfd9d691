#pragma once

#include "krvCoreExport.h"

#include "ImageLib/Image.h"
#include "ImageLib/ImageToolsComponents.h"
#include "ImageLib/Vector3.h"

#include <QList>
#include <QSize>
#include <QString>

#include <vector>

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

    // --- Cropping, slicing, stacking and splitting -------------------------

    // The box of `size` voxels from `start` (which may reach beyond the
    // source) with the source's spacing and orientation, its origin moved to
    // the box's first voxel; voxels outside the source hold the background
    // pixel (zero, with opaque alpha). Throws krv::InvalidArgument for packed
    // YUV sources, whose pixels do not lie one per element.
    static ImagePtr crop(ConstImagePtr source, Vector3<int> start, Vector3<int> size);
    // One image per slice, each placed where its slice lies.
    static QList<ConstImagePtr> slice(ImagePtr source);
    // Piles single-slice scalar images into a volume of spacing (1, 1, 1).
    // Throws krv::InvalidArgument for an empty list and for images that are
    // not of the first one's pixel type and width times height.
    static ImagePtr stackImages(const std::vector<ImagePtr>& images);
    // Left and right halves (width / 2 each; the middle column of an odd
    // width belongs to neither), every slice, spacing (1, 1, 1).
    static void splitHorizontally(ImagePtr source, ImagePtr& left, ImagePtr& right);
    // The two images side by side, top-aligned; what neither covers is zero.
    // Throws krv::InvalidArgument for images of different pixel types.
    static ImagePtr combineHorizontally(ConstImagePtr left, ConstImagePtr right);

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

    // --- Pixel arithmetic, extremes and range scaling -------------------------
    // Scalar images only; integer arithmetic wraps, Float stays in single
    // precision. The second operand of add, multiply and sum must have the
    // first one's pixel type and at least its bytes (krv::InvalidArgument).

    // The smallest and largest value (NaN pixels after the first are
    // skipped); 0 and 0 for an image without pixels.
    static void getMinMax(ConstImagePtr image, double* min, double* max);
    // Maps min..max linearly onto low..high: (v - min) * factor + low, with
    // integers truncated and wrapped. A constant image maps to low.
    static ImagePtr scaleToRange(ImagePtr image, double low, double high);
    static void scaleToRangeInPlace(ImagePtr image, double low, double high);
    // In place; the most negative integer stays as it is.
    static void abs(ImagePtr image);
    static ImagePtr add(ImagePtr first, ImagePtr second);
    static ImagePtr multiply(ImagePtr first, ImagePtr second);
    // first += second, in place.
    static void sum(ImagePtr first, ImagePtr second);

    // --- Gradients -------------------------------------------------------------
    // Central differences per index step (not halved, spacing ignored) in
    // the pixel type; the first and last position along the axis are 0.

    static ImagePtr computeColumnGradients(ImagePtr image);
    static ImagePtr computeRowGradients(ImagePtr image);
    static ImagePtr computeDepthGradients(ImagePtr image);
    // Pixel-wise square root of the sum of squares (integers summed in 64
    // bits, the root truncated and wrapped). The other images must have the
    // first one's pixel type and at least its bytes (krv::InvalidArgument).
    static ImagePtr computeGradientMagnitude(ImagePtr first, ImagePtr second, ImagePtr third);
    static ImagePtr computeGradientMagnitude(ImagePtr first, ImagePtr second);

    // --- Convolution and Gaussian blur -------------------------------------------

    // Correlates a scalar image with a kernel of its pixel type and odd
    // extents, summing in the pixel type; voxels nearer to a face than the
    // kernel's half extent are 0. Throws krv::InvalidArgument for another
    // kernel type or an even or empty extent.
    static ImagePtr convolve(ImagePtr image, ImagePtr kernel);
    // Convolution with a cubic Gaussian kernel of sigma voxels. A kernel size
    // of 0 takes 2 * ceil(3 * sigma) + 1. Throws krv::InvalidArgument for
    // sigma <= 0 or an even kernel size.
    static ImagePtr gaussianBlur(ImagePtr image, unsigned int kernelSize, double sigma);
    // A Double kernel of sizeX x sizeY: exp(-x^2/sigmaX^2 - y^2/sigmaY^2)
    // normalised to sum 1, or its derivative along x (or y) when the flags
    // are set, which keeps its raw scale.
    static ImagePtr makeGaussian2d(double sigmaX, double sigmaY, int sizeX, int sizeY,
                                   unsigned int derivative, unsigned int derivativeAlongY);
    // Not available in this library: always throws krv::RuntimeException.
    static ImagePtr anisotropicFilter(ImagePtr image, double timeStep, unsigned int iterations,
                                      double conductance);

    // --- Image files -----------------------------------------------------------

    // The image in a file of any format the toolkit reads (RGB24 or RGBA32),
    // or a null pointer when the file is missing, unreadable or damaged, or
    // when memory runs out while it is decoded or converted.
    static ImagePtr loadImage(const QString& fileName);
    // The same for a file whose image is at most largest's width and height
    // by imageFileSize; any other file is refused, as a null pointer, before
    // anything is decoded (a few bytes of a file can declare gigabytes).
    static ImagePtr loadImage(const QString& fileName, const QSize& largest);
    // The size of the image that loading the file decodes, read from its
    // header without decoding the pixels: for an icon file, whose entry may
    // be a PNG file of its own size, that PNG's. Invalid when the header
    // cannot be read, or when the file is of a format that may decode more
    // than its header declares (any but BMP, GIF, JPEG, PBM, PGM, PNG, PPM,
    // TGA, TIFF, WBMP, WebP, XBM, XPM and the icons).
    static QSize imageFileSize(const QString& fileName);
    // Writes a single-slice image in the format of the file name's suffix;
    // false when the file could not be written.
    static bool storeImage(ImagePtr image, const QString& fileName);
    // Writes an 8-bit volume as a MetaImage file, header and voxels in one.
    // Throws krv::Assertion for a null pointer, another pixel type, an image
    // without voxels or a file that cannot be created, and krv::IOFailure
    // when writing fails; an existing file is replaced only by a complete one.
    static void storeMetaImage(ImagePtr image, const QString& fileName);

    // --- Colour component splitting ---------------------------------------------

    // One UInt8 image per component of a colour image (the nine RGB-family
    // types): red, green and blue, and alpha for the types that carry it.
    // Each has the source's dimensions, spacing, origin and orientation and
    // an identity of its own; values are taken as they are, so the 5- and
    // 6-bit fields of the 16-bit types stay within 0-31 and 0-63. Any other
    // pixel type throws krv::WatchdogException and creates nothing.
    static ComponentImages splitComponents(ImagePtr image);
};

} // namespace krv
