#pragma once

#include "krvCoreExport.h"

#include "ImageLib/ImageBase.h"

#include <QMetaType>
#include <QSharedPointer>

namespace krv {

class Image;

// Images are always held through these pointers; the last one to go deletes
// the image. Their reference counts are atomic, so images may be handed to
// and shared with worker threads.
using ImagePtr = QSharedPointer<Image>;
using ConstImagePtr = QSharedPointer<const Image>;

// A rectangle of one plane of an image: pixels x0 <= i < x1 along the
// plane's first axis and y0 <= j < y1 along its second, at index `slice`
// along the third. Planes: 0 = x-y, 1 = x-z, 2 = y-z.
struct ROI2D
{
    int x0;
    int y0;
    int x1;
    int y1;
    int plane;
    int slice;
};

// An image: a block of pixels of one pixel type with its place in space.
// Made only by create() and the operations built on it; pixel type and
// dimensions are fixed for life.
class KRV_CORE_EXPORT Image : public ImageBase
{
public:
    ~Image() override;

    // Spacing (1, 1, 1).
    static ImagePtr create(PixelTypeId type, const Vector3<int>& dimensions);
    // Throws krv::WatchdogException for an id that is no pixel type, and
    // krv::RuntimeException for negative dimensions or an image of more than
    // 2^31 - 1 bytes. Scalar pixels are left uninitialised; colour channels
    // and packed groups start at zero.
    static ImagePtr create(PixelTypeId type, const Vector3<int>& dimensions,
                           const Vector3<double>& spacing);
    // The image's copy() or softCopy().
    static ImagePtr create(ConstImagePtr image, bool deepCopy);

    // Same type, geometry and pixels; an identity of its own.
    ImagePtr copy() const;
    // Same type and geometry, with the pixels of a new image.
    ImagePtr softCopy() const;
    // One plane's rectangle as a new single-slice image with default
    // geometry; pixels outside this image come out as zero bytes. For the
    // uncompressed types and regions with x0 <= x1, y0 <= y1 only.
    ImagePtr roi2D(const ROI2D& region) const;
    // A new image of the target type with this image's geometry.
    ImagePtr convertTo(PixelTypeId target) const;

    virtual const void* getData() const = 0;
    virtual void* getData() = 0;

    Image(const Image& other);
    // Copies the place in space and the pixels of an image of the same pixel
    // type and dimensions; throws krv::WatchdogException for any other image.
    Image& operator=(const Image& other);

protected:
    Image(PixelTypeId type, const Vector3<int>& dimensions);

    void setModified() { ++m_modifiedCount; }

    // Number of buffer elements (pixels, or groups of pixelsPerElement
    // pixels) for the dimensions, after checking that the buffer of
    // bytesPerElement-sized elements is one an image may hold.
    static int countElements(PixelTypeId type, const Vector3<int>& dimensions,
                             int pixelsPerElement, int bytesPerElement);

private:
    int m_modifiedCount = 0;

    static int m_ImagePtrMetaTypeId;
    static int m_ConstImagePtrMetaTypeId;
};

} // namespace krv

Q_DECLARE_METATYPE(krv::ImagePtr)
Q_DECLARE_METATYPE(krv::ConstImagePtr)
