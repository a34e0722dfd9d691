#include "ImageProcessing/CaImage.h"

#include "Base/LogLine.h"
#include "ImageProcessing/CaImageT.h"
#include "ImageProcessing/CaVolumeBuilder.h"

#include <algorithm>
#include <stdexcept>

namespace {

const char* const sourceFile = "libraries\\Core\\src\\ImageProcessing\\CaImage";

} // namespace

std::unique_ptr<CaImage> CaImage::create(CaPixelTraits::PixelDataType pixelType,
                                         ImageType imageType, const TVector3d<int>& dimensions,
                                         const TVector3d<double>& spacing)
{
    std::unique_ptr<CaImage> image;
    visitPixelType(pixelType, [&](auto tag) {
        using Tag = decltype(tag);
        image = std::make_unique<CaImageOf<Tag::id>>(imageType, dimensions, spacing);
    });
    return image;
}

std::unique_ptr<CaImage> CaImage::create(const SliceList& slices, CaVolumeBuilder* builder)
{
    if (slices.empty()) {
        krv::LogLine("ERROR", sourceFile, 340) << "No slices to build a volume from.";
        return nullptr;
    }
    for (const CaImage* slice : slices) {
        if (!slice) {
            krv::LogLine("ERROR", sourceFile, 345) << "A slice of the list is missing.";
            return nullptr;
        }
    }
    const CaPixelTraits::PixelDataType type = slices.front()->getPixelDataType();
    for (const CaImage* slice : slices) {
        if (slice->getPixelDataType() != type) {
            krv::LogLine("ERROR", sourceFile, 351) << "The pixel type varies among slices.";
            return nullptr;
        }
    }
    // The volume holds one value per voxel; the builder would squeeze the
    // channels of several voxels into one plane.
    for (const CaImage* slice : slices) {
        if (slice->getNumberOfChannels() != 1) {
            krv::LogLine("ERROR", sourceFile, 358)
                << "Only single-channel slices can be stacked into a volume.";
            return nullptr;
        }
    }
    std::unique_ptr<CaImage> image;
    visitPixelType(type, [&](auto tag) {
        using Tag = decltype(tag);
        image = std::make_unique<CaImageOf<Tag::id>>(slices, builder);
    });
    return image;
}

int CaImage::getChannelsFromType(ImageType type)
{
    switch (type) {
    case SCALAR: return 1;
    case RGB: return 3;
    case RGBA: return 4;
    case THREE_CHANNEL: return 3;
    default: return 0;
    }
}

bool CaImage::PlaneSortOp(const CaImage* a, const CaImage* b)
{
    const Vector3d normal = a->getOrientation().col(2);
    const Vector3d& originA = a->getOrigin();
    const Vector3d d = b->getOrigin() - originA;
    return dot(d, normal) < 0.0;
}

CaImage::CaImage(ImageType imageType, const TVector3d<int>& dimensions,
                 const TVector3d<double>& spacing, const std::string& /*name*/)
    : m_imageType(imageType)
    , m_numberOfChannels(getChannelsFromType(imageType))
    , m_dimensions(dimensions)
    , m_spacing(spacing)
{
    if (imageType == UNDEFINED) {
        const char* message = "Cannot create image of type UNDEFINED";
        krv::LogLine("ERROR", sourceFile, 57) << message;
        throw std::invalid_argument(message);
    }
}

CaImage::CaImage(const SliceList& slices, CaVolumeBuilder* builder, const std::string& /*name*/)
    : m_builder(builder)
{
    m_slices.reserve(slices.size());
    for (CaImage* slice : slices)
        m_slices.emplace_back(slice);
}

CaImage::CaImage(const CaImage& source)
    : m_dimensions(0, 0, 0)
    , m_spacing(0.0, 0.0, 0.0)
{
    copyImage(source);
}

CaImage::~CaImage()
{
    // A builder that outlives its image must not keep working on it.
    if (m_builder)
        m_builder->release(this);
}

CaImage& CaImage::operator=(const CaImage& source)
{
    if (&source == this)
        return *this;
    const std::size_t before = elementCount();
    copyImage(source);
    // Voxels of another size, or of other slices, must not outlive the copy;
    // a slice-built image reconstructs them on the next access.
    if (elementCount() != before || !m_slices.empty())
        freeData();
    return *this;
}

const TVector3d<int>& CaImage::getDimensions() const
{
    initGeometry();
    return m_dimensions;
}

bool CaImage::getDimensions(TVector3d<int>& out) const
{
    out = getDimensions();
    return true;
}

const TVector3d<double>& CaImage::getSpacing() const
{
    initGeometry();
    return m_spacing;
}

bool CaImage::getSpacing(TVector3d<double>& out) const
{
    out = getSpacing();
    return true;
}

const Vector3d& CaImage::getOrigin() const
{
    initGeometry();
    return m_origin;
}

const Matrix3x3& CaImage::getOrientation() const
{
    initGeometry();
    return m_orientation;
}

int CaImage::getNumberOfChannels() const
{
    initGeometry();
    return m_numberOfChannels;
}

bool CaImage::getNumberOfChannels(int& out) const
{
    const int channels = getNumberOfChannels();
    if (channels == 0)
        return false;
    out = channels;
    return true;
}

CaImage::SliceList CaImage::getRawData() const
{
    SliceList slices;
    slices.reserve(m_slices.size());
    for (const auto& slice : m_slices)
        slices.push_back(slice.get());
    return slices;
}

void CaImage::setOrigin(const Vector3d& origin)
{
    m_origin = origin;
    if (!m_builder)
        return;
    m_builder->refresh(this);
    m_origin = origin;
}

void CaImage::setOrientation(const Matrix3x3& orientation)
{
    m_orientation = orientation;
    if (!m_builder)
        return;
    m_builder->refresh(this);
    m_orientation = orientation;
}

void CaImage::setSpacing(const TVector3d<double>& spacing)
{
    m_spacing = spacing;
}

void CaImage::addSlice(CaImage* slice)
{
    m_slices.emplace_back(slice);
    sortSlicesByPlane();
}

void CaImage::copyImage(const CaImage& source)
{
    // Reading through the getters lets a slice-built source compute its
    // geometry first, so that its builder stays bound to the source.
    m_dimensions = source.getDimensions();
    m_spacing = source.getSpacing();
    m_origin = source.getOrigin();
    m_orientation = source.getOrientation();
    m_imageType = source.m_imageType;
    m_numberOfChannels = source.m_numberOfChannels;
    if (m_builder != source.m_builder && m_builder)
        m_builder->release(this);
    m_builder = source.m_builder;
    m_slices.clear();
    m_slices.reserve(source.m_slices.size());
    for (const auto& slice : source.m_slices)
        m_slices.push_back(slice->clone());
    sortSlicesByPlane();
    // A builder that serves this image must see the new slices in its own order.
    if (m_builder && m_builder->getImage() == this)
        m_builder->lightInit();
}

void CaImage::initGeometry() const
{
    // The builder writes the geometry of the image it serves; the image is
    // never created const (see create), so this is the lazy fill of a cache.
    if (m_builder)
        m_builder->init(const_cast<CaImage*>(this));
}

std::size_t CaImage::elementCount() const
{
    if (m_dimensions.x < 0 || m_dimensions.y < 0 || m_dimensions.z < 0 || m_numberOfChannels < 0)
        return 0;
    return std::size_t(m_dimensions.x) * std::size_t(m_dimensions.y) * std::size_t(m_dimensions.z)
        * std::size_t(m_numberOfChannels);
}

void CaImage::sortSlicesByPlane()
{
    // Stable: slices in one plane keep their order, and a comparison that
    // is not a strict order (slices of differing normals) cannot lead the
    // sort outside the list.
    std::stable_sort(m_slices.begin(), m_slices.end(),
                     [](const std::unique_ptr<CaImage>& a, const std::unique_ptr<CaImage>& b) {
                         return PlaneSortOp(a.get(), b.get());
                     });
}
