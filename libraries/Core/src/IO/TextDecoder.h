#pragma once

#include "IO/Decoder.h"
#include "krvCoreExport.h"

#include <QString>

#include <iosfwd>
#include <memory>

class CaError;

template <class T, class K>
class CaFactory;

// Decoders of texts.
class KRV_CORE_EXPORT TextDecoder : public Decoder
{
public:
    TextDecoder();
    ~TextDecoder() override;

    // Puts the text read from the URIs into text.
    virtual CaError decode(std::istringstream& text) = 0;

    // The registry of this kind, keyed by codec name.
    static CaFactory<TextDecoder, void>& getFactory();
    // A new decoder of that codec, owned by the caller; null when none is
    // registered under the name.
    static std::unique_ptr<TextDecoder> getTextDecoder(const QString& codec);
};
