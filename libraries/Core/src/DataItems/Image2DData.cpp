/*
 * Puts a class id, a factory and a change notification on top of ImageData. Size queries and
 * binary loading and saving are passed straight to shared helpers, so no image state is held here.
 */
#include "DataItems/Image2DData.h"

#include "DataItems/DataItemFactory.h"
#include "IO/VolumeEncoder.h"

namespace {

using Image2DDataFactory = DataItemFactory<Image2DData, &createImageDataFactory>;

} // namespace

KRV_FACTORY_CREATE_FUNCTION(Image2DDataFactory)

Image2DData::Image2DData() = default;
Image2DData::Image2DData(const Image2DData& other) = default;
Image2DData& Image2DData::operator=(const Image2DData& other) = default;
Image2DData::~Image2DData() = default;

_krv::StringMixer Image2DData::classId()
{
    return "Image2DData";
}

_krv::StringMixer Image2DData::getClassId() const
{
    return classId();
}

bool Image2DData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || ImageData::isA(id);
}

void Image2DData::setImage(krv::ImagePtr image)
{
    // The base takes the image before observers are told, so that one who reads the item during
    // the notification meets the new image; the null payload means they have to ask the item for
    // it.
    ImageData::setImage(image);
    notify(Data::CONTENT_CHANGED, nullptr);
}

bool Image2DData::getDimensions(krv::Vector3<int>& dimensions)
{
    return loadedDimensions(dimensions);
}

bool Image2DData::getSpacing(krv::Vector3<double>& spacing)
{
    return loadedSpacing(spacing);
}

CaError Image2DData::doBinLoad(VolumeDecoder* decoder)
{
    return decodeThroughLookup(decoder, "Cannot load binary data. Reason: ", true);
}

CaError Image2DData::doBinSave(std::unique_ptr<VolumeEncoder> encoder, const krv::OpenedFolder* folder) const
{
    // The encoder is a unique_ptr and must be moved on; it is not to be used here after this call.
    return encodeThroughLookup(std::move(encoder), folder);
}
