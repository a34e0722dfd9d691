/*
 * Turns a codec name into a new decoder or encoder and reports whether there was one. The public
 * methods only pick the kind, by handing its static lookup function to one of three templates:
 * decoderFor() and encoderFor() take the name from the first URI, encoderNamed() gets it directly.
 * All three end in found(), which sets the error from the pointer, so result and error always
 * agree. Nothing is kept between calls.
 */
#include "IO/CodecManager.h"

#include "Base/CaError.h"
#include "Base/URI.h"
#include "IO/ModelDecoder.h"
#include "IO/ModelEncoder.h"
#include "IO/OCTDecoder.h"
#include "IO/SurfaceDecoder.h"
#include "IO/TextDecoder.h"
#include "IO/TextEncoder.h"
#include "IO/VideoStreamDecoder.h"
#include "IO/VolumeDecoder.h"
#include "IO/VolumeEncoder.h"

KRV_DEFINE_ERROR_ID(CodecManager, codecNotFoundError);

namespace {

// The signature that the static lookup of each codec kind must have. Kind is deduced from the
// function passed in, so the public methods need not spell it out.
template <class Kind>
using Lookup = std::unique_ptr<Kind> (*)(const QString& codec);

// Sets error by whether a codec was found.
template <class Kind>
std::unique_ptr<Kind> found(std::unique_ptr<Kind> codec, CaError& error)
{
    // Written in both cases, so an error left in the variable by an earlier call does not survive
    // a successful lookup.
    error = codec ? CaError::nullError : CaError(CodecManager::codecNotFoundError);
    return codec;
}

// The codec named by the codec scheme of the first URI; null for no URI.
template <class Kind>
std::unique_ptr<Kind> codecOfFirst(const std::vector<krv::URI>& uris, Lookup<Kind> lookup)
{
    // front() must not be called on an empty list. An empty list gives null here, which found()
    // then turns into codecNotFoundError. The schemes of later URIs are not looked at.
    return uris.empty() ? nullptr : lookup(uris.front().codecScheme());
}

// The first URI alone chooses the decoder, but it receives the whole list: of three URIs, the
// first one's codec gets all three.
template <class Kind>
std::unique_ptr<Kind> decoderFor(const std::vector<krv::URI>& uris, CaError& error, Lookup<Kind> lookup)
{
    std::unique_ptr<Kind> decoder = codecOfFirst(uris, lookup);
    // The lookup may have found nothing, so the URIs are handed over only to a decoder that
    // exists.
    if (decoder)
        decoder->setUris(uris);
    return found(std::move(decoder), error);
}

// Unlike decoderFor(), leaves the URIs out of the new codec; they serve only to choose it.
template <class Kind>
std::unique_ptr<Kind> encoderFor(const std::vector<krv::URI>& uris, CaError& error, Lookup<Kind> lookup)
{
    return found(codecOfFirst(uris, lookup), error);
}

// For callers that have a codec name but no URI yet. The name goes to the lookup unchanged.
template <class Kind>
std::unique_ptr<Kind> encoderNamed(const QString& codec, CaError& error, Lookup<Kind> lookup)
{
    return found(lookup(codec), error);
}

} // namespace

std::unique_ptr<VolumeDecoder> CodecManager::getVolumeDecoder(const std::vector<krv::URI>& uris, CaError& error)
{
    // The lookup's return type settles Kind; a new decoder kind needs only such a static function,
    // setUris() and a method like this one.
    return decoderFor(uris, error, &VolumeDecoder::getVolumeDecoder);
}

std::unique_ptr<TextDecoder> CodecManager::getTextDecoder(const std::vector<krv::URI>& uris, CaError& error)
{
    return decoderFor(uris, error, &TextDecoder::getTextDecoder);
}

std::unique_ptr<SurfaceDecoder> CodecManager::getSurfaceDecoder(const std::vector<krv::URI>& uris, CaError& error)
{
    return decoderFor(uris, error, &SurfaceDecoder::getSurfaceDecoder);
}

std::unique_ptr<ModelDecoder> CodecManager::getModelDecoder(const std::vector<krv::URI>& uris, CaError& error)
{
    return decoderFor(uris, error, &ModelDecoder::getModelDecoder);
}

std::unique_ptr<VideoStreamDecoder> CodecManager::getVideoStreamDecoder(const std::vector<krv::URI>& uris,
                                                                        CaError& error)
{
    return decoderFor(uris, error, &VideoStreamDecoder::getVideoStreamDecoder);
}

std::unique_ptr<OCTDecoder> CodecManager::getOCTDecoder(const std::vector<krv::URI>& uris, CaError& error)
{
    return decoderFor(uris, error, &OCTDecoder::getOCTDecoder);
}

std::unique_ptr<VolumeEncoder> CodecManager::getVolumeEncoder(const std::vector<krv::URI>& uris, CaError& error)
{
    return encoderFor(uris, error, &VolumeEncoder::getVolumeEncoder);
}

std::unique_ptr<VolumeEncoder> CodecManager::getVolumeEncoder(const QString& codec, CaError& error)
{
    // Differs from the overload above only in where the name comes from; both use the same lookup,
    // so a URI with this codec scheme yields the same kind of encoder.
    return encoderNamed(codec, error, &VolumeEncoder::getVolumeEncoder);
}

std::unique_ptr<TextEncoder> CodecManager::getTextEncoder(const std::vector<krv::URI>& uris, CaError& error)
{
    return encoderFor(uris, error, &TextEncoder::getTextEncoder);
}

std::unique_ptr<TextEncoder> CodecManager::getTextEncoder(const QString& codec, CaError& error)
{
    return encoderNamed(codec, error, &TextEncoder::getTextEncoder);
}

std::unique_ptr<ModelEncoder> CodecManager::getModelEncoder(const std::vector<krv::URI>& uris, CaError& error)
{
    return encoderFor(uris, error, &ModelEncoder::getModelEncoder);
}

std::unique_ptr<ModelEncoder> CodecManager::getModelEncoder(const QString& codec, CaError& error)
{
    return encoderNamed(codec, error, &ModelEncoder::getModelEncoder);
}
