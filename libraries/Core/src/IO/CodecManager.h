#pragma once

#include "krvCoreExport.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class CaError;
class ModelDecoder;
class ModelEncoder;
class OCTDecoder;
class SurfaceDecoder;
class TextDecoder;
class TextEncoder;
class VideoStreamDecoder;
class VolumeDecoder;
class VolumeEncoder;

namespace krv {
class URI;
}

// Chooses the codec for the data files of an item: the codec scheme of the
// first of the item's URIs names it. Every lookup hands the new codec to the
// caller and sets error: the null error, or codecNotFoundError when the list
// is empty or no codec of the kind has that name.
class KRV_CORE_EXPORT CodecManager
{
public:
    static const std::string& codecNotFoundError;

    CodecManager() = delete;

    // The decoder already holds all of uris.
    static std::unique_ptr<VolumeDecoder> getVolumeDecoder(const std::vector<krv::URI>& uris, CaError& error);
    static std::unique_ptr<TextDecoder> getTextDecoder(const std::vector<krv::URI>& uris, CaError& error);
    static std::unique_ptr<SurfaceDecoder> getSurfaceDecoder(const std::vector<krv::URI>& uris, CaError& error);
    static std::unique_ptr<ModelDecoder> getModelDecoder(const std::vector<krv::URI>& uris, CaError& error);
    static std::unique_ptr<VideoStreamDecoder> getVideoStreamDecoder(const std::vector<krv::URI>& uris,
                                                                     CaError& error);
    static std::unique_ptr<OCTDecoder> getOCTDecoder(const std::vector<krv::URI>& uris, CaError& error);

    // Encoders get the URIs only when they encode.
    static std::unique_ptr<VolumeEncoder> getVolumeEncoder(const std::vector<krv::URI>& uris, CaError& error);
    static std::unique_ptr<VolumeEncoder> getVolumeEncoder(const QString& codec, CaError& error);
    static std::unique_ptr<TextEncoder> getTextEncoder(const std::vector<krv::URI>& uris, CaError& error);
    static std::unique_ptr<TextEncoder> getTextEncoder(const QString& codec, CaError& error);
    static std::unique_ptr<ModelEncoder> getModelEncoder(const std::vector<krv::URI>& uris, CaError& error);
    static std::unique_ptr<ModelEncoder> getModelEncoder(const QString& codec, CaError& error);
};
