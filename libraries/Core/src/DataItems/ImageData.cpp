/*
 * Holds the pixels of an image item and loads them late: the queries pass through ensureLoaded,
 * which calls the virtual doBinLoad when m_binaryLoaded is not set. That flag, not the pointer,
 * decides whether a load is tried, so code that changes m_image must keep the flag in step. Saving
 * works on the held pixels only and never loads them. Subclasses reuse both directions through
 * decodeThroughLookup and encodeThroughLookup, which find a codec and then call the base
 * implementation.
 */
#include "DataItems/ImageData.h"

#include "Base/LogLine.h"
#include "DataItems/DataItemFactory.h"
#include "IO/CodecManager.h"
#include "IO/Decoder.h"
#include "IO/VolumeDecoder.h"
#include "IO/VolumeEncoder.h"
#include "ImageLib/krvPixelTraits.h"

#include <vector>

namespace {

using ImageDataFactory = DataItemFactory<ImageData, &createTrackableDataFactory>;

} // namespace

KRV_FACTORY_CREATE_FUNCTION(ImageDataFactory)

KRV_DEFINE_ERROR_ID_TEXT(ImageData, IMAGE_NOT_DEFINED, "Image not defined");

ImageData::ImageData() = default;

ImageData::ImageData(const ImageData& other)
    : TrackableData(other), m_image(other.m_image), m_binaryLoaded(!other.m_image.isNull())
{
}

ImageData& ImageData::operator=(const ImageData& other)
{
    if (&other == this)
        return *this;
    TrackableData::operator=(other);
    m_image = other.m_image;
    m_binaryLoaded = true;
    return *this;
}

ImageData::~ImageData() = default;

_krv::StringMixer ImageData::classId()
{
    return "ImageData";
}

_krv::StringMixer ImageData::getClassId() const
{
    return classId();
}

bool ImageData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || TrackableData::isA(id);
}

krv::ImagePtr ImageData::getImage()
{
    // A failure is only logged here, and m_image is returned as the load left it; loadedImage
    // returns null in that case.
    if (!ensureLoaded())
        KRV_ERROR << "Cannot load binary data.";
    return m_image;
}

void ImageData::setImage(krv::ImagePtr image)
{
    m_image = image;
    // Without the flag the next query would load from the URIs and replace the pixels just set. A
    // null image counts as loaded too, so later queries fail without trying a load.
    m_binaryLoaded = true;
    saveBinaryData(true);
}

ImageData::ImageType ImageData::getImageType()
{
    const krv::ImagePtr image = loadedImage("Cannot load binary data for getting image type.");
    if (!image)
        return UndefinedImage;
    const krv::Vector3<int>& extent = image->getDimensions();
    // Counting the signs makes the order of the axes irrelevant: 512 x 512 x 1 is a volume, 512 x
    // 512 x 0 and 0 x 512 x 512 are planar. With 512 x 512 x -1 there are two positive extents but
    // no zero, so the type is undefined.
    const int positive = (extent.x > 0) + (extent.y > 0) + (extent.z > 0);
    const int zero = (extent.x == 0) + (extent.y == 0) + (extent.z == 0);
    if (positive == 3)
        return VolumeImage;
    if (positive == 2 && zero == 1)
        return PlanarImage;
    return UndefinedImage;
}

bool ImageData::getNumberOfScalarComponents(int& count)
{
    const krv::ImagePtr image = loadedImage("Cannot load binary data for getting number of scalar components.");
    if (!image)
        return false;
    count = krv::getNumberOfComponents(image->getPixelTypeId());
    return true;
}

bool ImageData::getScalarComponentType(krv::ImageBase::PixelTypeId& type)
{
    const krv::ImagePtr image = loadedImage("Cannot load binary data for getting scalar component type.");
    if (!image)
        return false;
    // type is assigned before the test, so the caller's variable also changes when an unknown id
    // makes the result false.
    type = image->getPixelTypeId();
    if (type == static_cast<krv::ImageBase::PixelTypeId>(-1)) {
        KRV_ERROR << "Unknown pixel type.";
        return false;
    }
    return true;
}

bool ImageData::ensureLoaded()
{
    if (m_binaryLoaded)
        return true;
    const CaError error = doBinLoad(nullptr);
    // The pointer is tested as well because an override that uses decodeThroughLookup returns the
    // lookup's error, which may be nullError even though no decoder was found.
    if (error != CaError::nullError || !m_image)
        return false;
    m_binaryLoaded = true;
    return true;
}

krv::ImagePtr ImageData::loadedImage(const char* failure)
{
    // Loaded without pixels: taken over from an item that had none.
    if (!ensureLoaded() || !m_image) {
        KRV_ERROR << failure;
        return {};
    }
    return m_image;
}

bool ImageData::loadedDimensions(krv::Vector3<int>& dimensions)
{
    const krv::ImagePtr image = loadedImage("Cannot load binary data for getting dimensions.");
    if (!image)
        return false;
    dimensions = image->getDimensions();
    return true;
}

bool ImageData::loadedSpacing(krv::Vector3<double>& spacing)
{
    const krv::ImagePtr image = loadedImage("Cannot load binary data for getting spacing.");
    if (!image)
        return false;
    spacing = image->getSpacing();
    return true;
}

CaError ImageData::doBinSave(const krv::OpenedFolder* folder) const
{
    // The empty encoder asks the virtual overload to look one up, so a subclass's override takes
    // part in this call too.
    return doBinSave(std::unique_ptr<VolumeEncoder>(), folder);
}

CaError ImageData::doBinLoad(VolumeDecoder* decoder)
{
    // Owns a looked-up decoder until decoding is over; a decoder handed in is only borrowed.
    std::unique_ptr<VolumeDecoder> found;
    if (!decoder) {
        CaError error;
        found = CodecManager::getVolumeDecoder(getUris(), error);
        if (!found) {
            KRV_ERROR << "Decoder is not defined.";
            return error;
        }
        decoder = found.get();
    }
    CaError error;
    // The result replaces earlier pixels even when decoding fails. The flag then becomes false, so
    // the next query decodes again.
    m_image = decoder->decode(error);
    m_binaryLoaded = error == CaError::nullError && m_image;
    if (!m_image) {
        // No pixels is a failure even when the decoder gave no reason.
        if (error == CaError::nullError)
            error = CaError(Decoder::generalDecodingError, "The decoder gave no image.");
        KRV_ERROR << "Cannot decode image. Reason: " << error.toString();
    }
    return error;
}

CaError ImageData::doBinSave(std::unique_ptr<VolumeEncoder> encoder, const krv::OpenedFolder* folder) const
{
    if (!m_image) {
        const CaError error(IMAGE_NOT_DEFINED, "Cannot store binary data", "", 0, nullptr);
        KRV_ERROR << error.toString();
        return error;
    }
    std::vector<krv::URI> uris = getUris();
    if (!encoder) {
        CaError error;
        encoder = CodecManager::getVolumeEncoder(uris, error);
        if (error != CaError::nullError || !encoder) {
            KRV_ERROR << "Cannot get encoder.";
            return error;
        }
    }
    return encoder->encode(m_image, uris, folder);
}

CaError ImageData::decodeThroughLookup(VolumeDecoder* decoder, const char* failure, bool withReason)
{
    // The base version is named explicitly: a virtual call would lead back to the override that
    // called this helper, and the two would call each other without end.
    if (decoder)
        return ImageData::doBinLoad(decoder);
    CaError error;
    const std::unique_ptr<VolumeDecoder> found = CodecManager::getVolumeDecoder(getUris(), error);
    if (error != CaError::nullError || !found) {
        KRV_ERROR << failure << (withReason ? error.toString() : std::string());
        return error;
    }
    return ImageData::doBinLoad(found.get());
}

CaError ImageData::encodeThroughLookup(std::unique_ptr<VolumeEncoder> encoder, const krv::OpenedFolder* folder) const
{
    // The lookup comes before the test for pixels in ImageData::doBinSave, so an item with neither
    // pixels nor an encoder reports the lookup's error. Past this block encoder is set, and the
    // base version does no second lookup.
    if (!encoder) {
        CaError error;
        encoder = CodecManager::getVolumeEncoder(getUris(), error);
        if (error != CaError::nullError || !encoder) {
            KRV_ERROR << "Cannot store binary data. Reason: " << error.toString();
            return error;
        }
    }
    return ImageData::doBinSave(std::move(encoder), folder);
}
