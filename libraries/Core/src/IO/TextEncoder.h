#pragma once

#include "IO/Encoder.h"
#include "krvCoreExport.h"

#include <QString>

#include <iosfwd>
#include <memory>
#include <vector>

class CaError;

template <class T, class K>
class CaFactory;

namespace krv {
class OpenedFolder;
class URI;
}

// Encoders of texts.
class KRV_CORE_EXPORT TextEncoder : public Encoder
{
public:
    TextEncoder();
    virtual ~TextEncoder();

    // Writes the text to the data files named by uris; an encoder that
    // names files of its own may fill uris. folder, where given, is the
    // folder the caller writes in, as VolumeEncoder::encode takes it.
    virtual CaError encode(const std::ostringstream& text, std::vector<krv::URI>& uris,
                           const krv::OpenedFolder* folder = nullptr) = 0;

    // The registry of this kind, keyed by codec name.
    static CaFactory<TextEncoder, void>& getFactory();
    // A new encoder of that codec, owned by the caller; null when none is
    // registered under the name.
    static std::unique_ptr<TextEncoder> getTextEncoder(const QString& codec);
};
