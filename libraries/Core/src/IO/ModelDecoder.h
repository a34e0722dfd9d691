#pragma once

#include "IO/Decoder.h"
#include "krvCoreExport.h"

#include <QString>

#include <memory>

class CaError;

template <class T, class K>
class CaFactory;

// Decoders of models: structured values (maps and lists of variants) kept in
// data files of their own.
class KRV_CORE_EXPORT ModelDecoder : public Decoder
{
public:
    ModelDecoder();
    ~ModelDecoder() override;

    // The model read from the URIs; an invalid variant with the reason in
    // error when it cannot be read.
    virtual CaVariant decode(CaError& error) = 0;

    // The registry of this kind, keyed by codec name.
    static CaFactory<ModelDecoder, void>& getFactory();
    // A new decoder of that codec, owned by the caller; null when none is
    // registered under the name.
    static std::unique_ptr<ModelDecoder> getModelDecoder(const QString& codec);
};
