#pragma once

#include "IO/Encoder.h"
#include "ImageLib/Image.h"
#include "krvCoreExport.h"

#include <QString>

#include <memory>
#include <vector>

class CaError;

template <class T, class K>
class CaFactory;

namespace krv {
class URI;
}

// Encoders of images and volumes.
class KRV_CORE_EXPORT VolumeEncoder : public Encoder
{
public:
    VolumeEncoder();
    virtual ~VolumeEncoder();

    // Writes the image to the data files named by uris; an encoder that
    // names files of its own may fill uris.
    virtual CaError encode(krv::ImagePtr image, std::vector<krv::URI>& uris) = 0;

    // The registry of this kind, keyed by codec name.
    static CaFactory<VolumeEncoder, void>& getFactory();
    // A new encoder of that codec, owned by the caller; null when none is
    // registered under the name.
    static std::unique_ptr<VolumeEncoder> getVolumeEncoder(const QString& codec);
};
