#pragma once

#include "IO/Encoder.h"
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

// Encoders of models: structured values (maps and lists of variants).
class KRV_CORE_EXPORT ModelEncoder : public Encoder
{
public:
    ModelEncoder();
    virtual ~ModelEncoder();

    // Writes the model to the data files named by uris; an encoder that
    // names files of its own may fill uris.
    virtual CaError encode(const CaVariant& model, std::vector<krv::URI>& uris) = 0;

    // The registry of this kind, keyed by codec name.
    static CaFactory<ModelEncoder, void>& getFactory();
    // A new encoder of that codec, owned by the caller; null when none is
    // registered under the name.
    static std::unique_ptr<ModelEncoder> getModelEncoder(const QString& codec);
};
