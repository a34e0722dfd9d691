/*
 * Keeps the one registry of surface decoders and creates them from it by codec name; decode here
 * is the fallback for kinds that do not override it.
 */
#include "IO/SurfaceDecoder.h"

#include "Base/CaFactory.h"

SurfaceDecoder::SurfaceDecoder() = default;

SurfaceDecoder::~SurfaceDecoder() = default;

QSharedPointer<Surface> SurfaceDecoder::decode(CaError&)
{
    return QSharedPointer<Surface>();
}

CaFactory<SurfaceDecoder, void>& SurfaceDecoder::getFactory()
{
    static CaFactory<SurfaceDecoder, void> registry;
    return registry;
}

std::unique_ptr<SurfaceDecoder> SurfaceDecoder::getSurfaceDecoder(const QString& codec)
{
    return getFactory().create(codec);
}
