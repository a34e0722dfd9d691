/*
 * Makes volume decoders by codec name from one shared registry, built when getFactory() is first
 * called, so registration can come early.
 */
#include "IO/VolumeDecoder.h"

#include "Base/CaFactory.h"

VolumeDecoder::VolumeDecoder() = default;

VolumeDecoder::~VolumeDecoder() = default;

CaFactory<VolumeDecoder, void>& VolumeDecoder::getFactory()
{
    static CaFactory<VolumeDecoder, void> registry;
    return registry;
}

std::unique_ptr<VolumeDecoder> VolumeDecoder::getVolumeDecoder(const QString& codec)
{
    return getFactory().create(codec);
}
