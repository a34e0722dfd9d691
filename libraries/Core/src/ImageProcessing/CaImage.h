#pragma once

#include "ImageProcessing/CaPixelTraits.h"
#include "krvCoreExport.h"

#include "Matrix3x3.h"
#include "TVector3d.h"
#include "Vector3d.h"

#include <memory>
#include <string>
#include <vector>

class CaVolumeBuilder;

// A volume of voxels of one value type with one, three or four interleaved
// channels, placed in the world by spacing, origin and orientation (whose
// columns are the image axes). An image is either plain, or made of a stack
// of slice images that it owns, with a builder (not owned) that computes the
// geometry on the first question and the voxels on the first pixel access.
//
// The geometry getters are const but may fill the geometry of a slice-built
// image on first use; an image is used by one thread at a time.
class KRV_CORE_EXPORT CaImage
{
public:
    enum ImageType : std::int32_t {
        UNDEFINED = 0,
        SCALAR = 1,
        RGB = 2,
        RGBA = 3,
        THREE_CHANNEL = 4,
    };

    using SliceList = std::vector<CaImage*>;

    // A plain image without pixel data; empty for a pixel type outside
    // 1..10. Throws std::invalid_argument for the image type UNDEFINED.
    static std::unique_ptr<CaImage> create(CaPixelTraits::PixelDataType pixelType,
                                           ImageType imageType, const TVector3d<int>& dimensions,
                                           const TVector3d<double>& spacing);
    // A single-channel volume of the slices' common pixel type that takes
    // over the slices and is built by the builder (not owned). Empty, and the
    // slices stay the caller's, when the list is empty, holds a null pointer,
    // mixes pixel types or holds slices of more than one channel.
    static std::unique_ptr<CaImage> create(const SliceList& slices, CaVolumeBuilder* builder);

    static int getChannelsFromType(ImageType type);
    // True when b lies behind a along a's normal: sorts the slice farthest
    // along the normal first.
    static bool PlaneSortOp(const CaImage* a, const CaImage* b);

    virtual ~CaImage();
    // Copies the geometry, slices and builder, not the pixels; a buffer that
    // no longer fits the new geometry, or that belongs to other slices, is
    // released.
    CaImage& operator=(const CaImage& source);

    virtual std::unique_ptr<CaImage> clone() const = 0;
    virtual bool hasData() const = 0;
    virtual void* getData() = 0;
    virtual int getDataSize() = 0;
    virtual CaPixelTraits::PixelDataType getPixelDataType() const = 0;
    virtual int getPixelSize() const = 0;
    virtual double getMinValue() = 0;
    virtual double getMaxValue() = 0;
    virtual bool allocateData() = 0;
    virtual bool isLoaded() const = 0;
    virtual bool loadData() = 0;
    virtual void freeData() = 0;

    ImageType getImageType() const { return m_imageType; }
    const TVector3d<int>& getDimensions() const;
    bool getDimensions(TVector3d<int>& out) const;
    const TVector3d<double>& getSpacing() const;
    bool getSpacing(TVector3d<double>& out) const;
    const Vector3d& getOrigin() const;
    const Matrix3x3& getOrientation() const;
    int getNumberOfChannels() const;
    bool getNumberOfChannels(int& out) const;
    // The slices, still owned by this image.
    SliceList getRawData() const;
    CaVolumeBuilder* getBuilder() const { return m_builder; }

    // On a slice-built image the builder derives the geometry again from the
    // slices, and the given value is then kept over the derived one.
    void setOrigin(const Vector3d& origin);
    void setOrientation(const Matrix3x3& orientation);
    void setSpacing(const TVector3d<double>& spacing);

protected:
    CaImage(ImageType imageType, const TVector3d<int>& dimensions, const TVector3d<double>& spacing,
            const std::string& name);
    CaImage(const SliceList& slices, CaVolumeBuilder* builder, const std::string& name);
    CaImage(const CaImage& source);

    // Takes over the slice and keeps the list in PlaneSortOp order.
    void addSlice(CaImage* slice);
    // Replaces this image's geometry, builder and slices (by clones) with the source's.
    void copyImage(const CaImage& source);

    // Has the builder, if any, fill the geometry on first use.
    void initGeometry() const;
    std::size_t elementCount() const;

    ImageType m_imageType = SCALAR;
    int m_numberOfChannels = 1;
    TVector3d<int> m_dimensions;
    TVector3d<double> m_spacing;
    Vector3d m_origin;
    Matrix3x3 m_orientation;
    std::vector<std::unique_ptr<CaImage>> m_slices;
    CaVolumeBuilder* m_builder = nullptr;

private:
    void sortSlicesByPlane();

    friend class CaVolumeBuilder;
};
