#pragma once

#include "krvCoreExport.h"

#include "ImageLib/Vector3.h"

#include "Matrix3x3.h"
#include "Vector3d.h"

#include <QString>

class TransMatrix3d;

namespace krv {

// What every image has besides its pixels: the pixel type, the size in
// pixels, the place in space and an identity of its own.
class KRV_CORE_EXPORT ImageBase
{
public:
    // Ids 0-15 are uncompressed types (one value per pixel), ids from 100 on
    // packed YUV formats (groups of pixels). The gaps are no pixel types;
    // the enumeration is 32-bit so that any int may be handed in and refused.
    enum PixelTypeId : int {
        UInt8 = 0,
        Int16 = 1,
        Int32 = 2,
        Float = 3,
        Double = 4,
        RGB16 = 5,
        RGB24 = 6,
        RGB32 = 7,
        RGBA32 = 8,
        BGR16 = 9,
        BGR24 = 10,
        BGR32 = 11,
        BGRA32 = 12,
        ARGB32 = 13,
        YUV444 = 14,
        UInt16 = 15,
        CbYCrY = 100,
        YCbYCr = 101,
        CbYYCrYY = 102,
        Y41P = 103,
        YUYV = 110,
        PbYYPrYY = 111
    };

    ImageBase(const ImageBase& other);
    // Takes over the place in space only: the pixel type and dimensions stay,
    // and the target gets a new identity.
    ImageBase& operator=(const ImageBase& other);

    PixelTypeId getPixelTypeId() const { return m_pixelTypeId; }

    const Vector3<int>& getDimensions() const { return m_dimensions; }
    int getWidth() const { return m_dimensions.x; }
    int getColumns() const { return m_dimensions.x; }
    int getHeight() const { return m_dimensions.y; }
    int getRows() const { return m_dimensions.y; }
    int getNumberOfPixels() const;

    const Vector3<double>& getSpacing() const { return m_spacing; }
    void setSpacing(const Vector3<double>& spacing) { m_spacing = spacing; }

    Vector3d getOrigin() const { return m_origin; }
    void setOrigin(const Vector3d& origin) { m_origin = origin; }

    // Directions of the image axes.
    Matrix3x3 getOrientation() const { return m_orientation; }
    void setOrientation(const Matrix3x3& orientation) { m_orientation = orientation; }

    // The rigid transform with the orientation as rotation and the origin as
    // translation.
    TransMatrix3d getLocation() const;
    void setLocation(const TransMatrix3d& location);

    QString getGUID() const { return m_guid; }

    virtual int getSizeInBytes() const = 0;
    // Bytes of one row times the number of slices; 0 for an image without rows.
    virtual int getLineSizeInBytes() const;

protected:
    // A base without pixels; its pixel type id is -1, which is no pixel type.
    ImageBase();
    ImageBase(PixelTypeId pixelTypeId, const Vector3<int>& dimensions);
    virtual ~ImageBase();

private:
    PixelTypeId m_pixelTypeId;
    Vector3<double> m_spacing;
    Vector3<int> m_dimensions;
    Vector3d m_origin;
    Matrix3x3 m_orientation;
    QString m_guid;
};

} // namespace krv
