#pragma once

#include "IO/Decoder.h"
#include "ImageLib/Image.h"
#include "krvCoreExport.h"

#include <QString>

#include <memory>

class CaError;

template <class T, class K>
class CaFactory;

// Decoders of images and volumes (the 2-D image formats among them).
class KRV_CORE_EXPORT VolumeDecoder : public Decoder
{
public:
    VolumeDecoder();
    ~VolumeDecoder() override;

    // The image read from the URIs; null with the reason in error.
    virtual krv::ImagePtr decode(CaError& error) = 0;

    // The registry of this kind, keyed by codec name.
    static CaFactory<VolumeDecoder, void>& getFactory();
    // A new decoder of that codec, owned by the caller; null when none is
    // registered under the name.
    static std::unique_ptr<VolumeDecoder> getVolumeDecoder(const QString& codec);
};
