#pragma once

#include "ImageProcessing/CaPixelTraits.h"
#include "krvCoreExport.h"

#include "TVector2d.h"
#include "Vector2d.h"
#include "Vector3d.h"

#include <memory>

// The geometry and pixel bytes of one two-dimensional slice. Row, column and
// normal vector are kept as given (normalised), never derived from each
// other. The slice owns its pixel bytes.
class KRV_CORE_EXPORT CaImageSlice
{
public:
    CaImageSlice();
    CaImageSlice(const CaImageSlice& source);
    // Copies everything but the row and column vectors.
    explicit CaImageSlice(const CaImageSlice* source);
    CaImageSlice& operator=(const CaImageSlice& source);
    virtual ~CaImageSlice();

    Vector3d rowVector() const { return m_rowVector; }
    Vector3d columnVector() const { return m_columnVector; }
    Vector3d normalVector() const { return m_normalVector; }
    Vector3d origin() const { return m_origin; }
    Vector2d spacing() const { return m_spacing; }
    double sliceThickness() const { return m_sliceThickness; }
    TVector2d<int> dimensions() const { return m_dimensions; }
    double gantryTilt() const { return m_gantryTilt; }
    CaPixelTraits::PixelDataType pixelEncoding() const { return m_pixelEncoding; }
    unsigned char* data() { return m_data.get(); }
    // Bytes per pixel: 1, 2 or 4 for the integer encodings, else 0.
    int depth() const;
    // Bytes of pixel data: dimensions times depth.
    int size() const;
    bool isValid() const { return m_data != nullptr; }

    void setRowVector(const Vector3d& v);
    void setColumnVector(const Vector3d& v);
    void setNormalVector(const Vector3d& v);
    void setOrigin(const Vector3d& origin) { m_origin = origin; }
    void setSpacing(const Vector2d& spacing) { m_spacing = spacing; }
    void setSliceThickness(double thickness) { m_sliceThickness = thickness; }
    void setDimensions(const TVector2d<int>& dimensions) { m_dimensions = dimensions; }
    void setGantryTilt(const double& tilt) { m_gantryTilt = tilt; }
    void setPixelEncoding(CaPixelTraits::PixelDataType encoding) { m_pixelEncoding = encoding; }
    // Takes over a buffer made with new unsigned char[n], n at least size().
    void setData(unsigned char* data) { m_data.reset(data); }

private:
    void copyDataFrom(const CaImageSlice& source);

    Vector3d m_rowVector;
    Vector3d m_columnVector;
    Vector2d m_spacing;
    double m_sliceThickness = 0.0;
    TVector2d<int> m_dimensions;
    Vector3d m_origin;
    Vector3d m_normalVector;
    double m_gantryTilt = 0.0;
    CaPixelTraits::PixelDataType m_pixelEncoding = CaPixelTraits::PIXEL_UNDEFINED;
    std::unique_ptr<unsigned char[]> m_data;
};
