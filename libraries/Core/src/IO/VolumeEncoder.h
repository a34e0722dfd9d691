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
class OpenedFolder;
class URI;
}

// Encoders of images and volumes.
class KRV_CORE_EXPORT VolumeEncoder : public Encoder
{
public:
    VolumeEncoder();
    virtual ~VolumeEncoder();

    // Writes the image to the data files named by uris; an encoder that
    // names files of its own may fill uris. folder, where given, is the
    // folder the caller writes in (a store's, as compared): a file that lies
    // directly in it is written through it, and a file the encoder names
    // without a store is named there (IO).
    virtual CaError encode(krv::ImagePtr image, std::vector<krv::URI>& uris,
                           const krv::OpenedFolder* folder = nullptr) = 0;

    // The registry of this kind, keyed by codec name.
    static CaFactory<VolumeEncoder, void>& getFactory();
    // A new encoder of that codec, owned by the caller; null when none is
    // registered under the name.
    static std::unique_ptr<VolumeEncoder> getVolumeEncoder(const QString& codec);
};
