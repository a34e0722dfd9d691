/*
 * Answers size, spacing and slice queries for a volume through the loading helpers of ImageData,
 * so a first query may read the pixels. Loading and saving go through the lookup helpers there,
 * which pick a codec from the item's URIs when the caller hands none in.
 */
#include "DataItems/Image3DData.h"

#include "DataItems/DataItemFactory.h"
#include "IO/VolumeEncoder.h"

namespace {

using Image3DDataFactory = DataItemFactory<Image3DData, &createImageDataFactory>;

} // namespace

KRV_FACTORY_CREATE_FUNCTION(Image3DDataFactory)

Image3DData::Image3DData() = default;
Image3DData::Image3DData(const Image3DData& other) = default;
Image3DData& Image3DData::operator=(const Image3DData& other) = default;
Image3DData::~Image3DData() = default;

_krv::StringMixer Image3DData::classId()
{
    return "Image3DData";
}

_krv::StringMixer Image3DData::getClassId() const
{
    return classId();
}

bool Image3DData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || ImageData::isA(id);
}

bool Image3DData::getDimensions(krv::Vector3<int>& dimensions)
{
    return loadedDimensions(dimensions);
}

bool Image3DData::getSpacing(krv::Vector3<double>& spacing)
{
    return loadedSpacing(spacing);
}

bool Image3DData::getNumberOfSlices(int& count)
{
    krv::Vector3<int> dimensions;
    if (!getDimensions(dimensions))
        return false;
    // count is written before it is judged: a z extent of 0 gives count 0 and false, whereas a
    // failed load leaves count as it was.
    count = dimensions.z;
    return count >= 1;
}

CaError Image3DData::doBinLoad(VolumeDecoder* decoder)
{
    return decodeThroughLookup(decoder, "Cannot get decoder.", false);
}

CaError Image3DData::doBinSave(std::unique_ptr<VolumeEncoder> encoder, const krv::OpenedFolder* folder) const
{
    return encodeThroughLookup(std::move(encoder), folder);
}
