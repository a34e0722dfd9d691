#pragma once

#include "IO/Decoder.h"
#include "krvCoreExport.h"

#include <QSharedPointer>
#include <QString>

#include <memory>

class CaError;
class Surface;

template <class T, class K>
class CaFactory;

// Decoders of surfaces.
class KRV_CORE_EXPORT SurfaceDecoder : public Decoder
{
public:
    SurfaceDecoder();
    ~SurfaceDecoder() override;

    // The surface read from the URIs; null with the reason in error. This
    // base reads nothing: null, and error is left as it is.
    virtual QSharedPointer<Surface> decode(CaError& error);

    // The registry of this kind, keyed by codec name.
    static CaFactory<SurfaceDecoder, void>& getFactory();
    // A new decoder of that codec, owned by the caller; null when none is
    // registered under the name.
    static std::unique_ptr<SurfaceDecoder> getSurfaceDecoder(const QString& codec);
};
