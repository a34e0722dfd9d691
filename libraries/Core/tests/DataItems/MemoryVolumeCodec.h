#pragma once

#include "Base/CaError.h"
#include "Base/URI.h"
#include "IO/VolumeDecoder.h"
#include "IO/VolumeEncoder.h"
#include "ImageLib/Image.h"

#include <QString>

#include <map>
#include <vector>

namespace krv::test {

// A volume codec of the tests under the scheme "memvol": images are kept in
// memory by the path of the first URI. It counts what it does and how many
// of its codecs live, so that tests see who decodes and who deletes.
struct MemoryVolumes
{
    static std::map<QString, krv::ImagePtr> images;
    static int decodes;
    static int encodes;
    static int liveCodecs;
    // What the next decode returns instead of the stored image: no image
    // and this error (which may be the null error).
    static bool failNextDecode;
    static CaError decodeFailure;

    // Registers the decoder and the encoder; true when both are registered.
    static bool registerCodec();
    // Forgets the images, the counts and a pending failure; the live codecs
    // are counted on.
    static void reset();
    static krv::URI uri(const QString& path);
};

class MemoryVolumeDecoder : public VolumeDecoder
{
public:
    MemoryVolumeDecoder();
    ~MemoryVolumeDecoder() override;
    krv::ImagePtr decode(CaError& error) override;
};

class MemoryVolumeEncoder : public VolumeEncoder
{
public:
    MemoryVolumeEncoder();
    ~MemoryVolumeEncoder() override;
    CaError encode(krv::ImagePtr image, std::vector<krv::URI>& uris,
                   const krv::OpenedFolder* folder = nullptr) override;
};

} // namespace krv::test
