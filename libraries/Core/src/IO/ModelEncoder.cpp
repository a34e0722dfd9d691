/*
 * Keeps one process-wide registry of model encoders, built at its first use, from which
 * getModelEncoder creates by codec name.
 */
#include "IO/ModelEncoder.h"

#include "Base/CaFactory.h"

ModelEncoder::ModelEncoder() = default;

ModelEncoder::~ModelEncoder() = default;

CaFactory<ModelEncoder, void>& ModelEncoder::getFactory()
{
    static CaFactory<ModelEncoder, void> registry;
    return registry;
}

std::unique_ptr<ModelEncoder> ModelEncoder::getModelEncoder(const QString& codec)
{
    return getFactory().create(codec);
}
