/*
 * Makes volume encoders by codec name from a single registry that getFactory() builds on first use
 * and then keeps.
 */
#include "IO/VolumeEncoder.h"

#include "Base/CaFactory.h"

VolumeEncoder::VolumeEncoder() = default;

VolumeEncoder::~VolumeEncoder() = default;

CaFactory<VolumeEncoder, void>& VolumeEncoder::getFactory()
{
    static CaFactory<VolumeEncoder, void> registry;
    return registry;
}

std::unique_ptr<VolumeEncoder> VolumeEncoder::getVolumeEncoder(const QString& codec)
{
    return getFactory().create(codec);
}
