/*
 * Stores images in static state that its decoders and encoders share, so a test can watch codecs
 * it never holds itself. An encode puts the image under a path, and a later decode with the same
 * path finds it. Tests register the codec first and call reset() to start from zero.
 */
#include "MemoryVolumeCodec.h"

#include "../IO/codec/StubCodecs.h"
#include "IO/Decoder.h"

namespace krv::test {

std::map<QString, krv::ImagePtr> MemoryVolumes::images;
int MemoryVolumes::decodes = 0;
int MemoryVolumes::encodes = 0;
int MemoryVolumes::liveCodecs = 0;
bool MemoryVolumes::failNextDecode = false;
CaError MemoryVolumes::decodeFailure;

bool MemoryVolumes::registerCodec()
{
    // Both results are computed before they are combined, so a failed decoder registration does
    // not skip the encoder.
    const bool decoder = registerStub<MemoryVolumeDecoder, VolumeDecoder>("memvol");
    const bool encoder = registerStub<MemoryVolumeEncoder, VolumeEncoder>("memvol");
    return decoder && encoder;
}

void MemoryVolumes::reset()
{
    images.clear();
    decodes = 0;
    encodes = 0;
    failNextDecode = false;
    decodeFailure = CaError();
}

krv::URI MemoryVolumes::uri(const QString& path)
{
    return krv::URI("mem", "", "memvol", "", path, "", "");
}

MemoryVolumeDecoder::MemoryVolumeDecoder()
{
    ++MemoryVolumes::liveCodecs;
}

MemoryVolumeDecoder::~MemoryVolumeDecoder()
{
    --MemoryVolumes::liveCodecs;
}

krv::ImagePtr MemoryVolumeDecoder::decode(CaError& error)
{
    ++MemoryVolumes::decodes;
    if (MemoryVolumes::failNextDecode) {
        // Cleared at once, so only one decode fails.
        MemoryVolumes::failNextDecode = false;
        error = MemoryVolumes::decodeFailure;
        return {};
    }
    // front() must not be called on an empty list, so no URI counts as not found.
    const auto stored = uris().empty() ? MemoryVolumes::images.end()
                                       : MemoryVolumes::images.find(uris().front().path());
    if (stored == MemoryVolumes::images.end()) {
        error = CaError(Decoder::dataNotFoundError, "No image stored there.");
        return {};
    }
    error = CaError::nullError;
    return stored->second;
}

MemoryVolumeEncoder::MemoryVolumeEncoder()
{
    ++MemoryVolumes::liveCodecs;
}

MemoryVolumeEncoder::~MemoryVolumeEncoder()
{
    --MemoryVolumes::liveCodecs;
}

CaError MemoryVolumeEncoder::encode(krv::ImagePtr image, std::vector<krv::URI>& uris, const krv::OpenedFolder*)
{
    ++MemoryVolumes::encodes;
    if (uris.empty())
        return CaError(Encoder::invalidDataError, "No place to store the image.");
    // A second encode to the same path replaces the image.
    MemoryVolumes::images[uris.front().path()] = image;
    return CaError::nullError;
}

} // namespace krv::test
