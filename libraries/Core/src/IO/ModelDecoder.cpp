/*
 * Keeps one process-wide registry of model decoders, built at its first use, from which
 * getModelDecoder creates by codec name.
 */
#include "IO/ModelDecoder.h"

#include "Base/CaFactory.h"

ModelDecoder::ModelDecoder() = default;

ModelDecoder::~ModelDecoder() = default;

CaFactory<ModelDecoder, void>& ModelDecoder::getFactory()
{
    static CaFactory<ModelDecoder, void> registry;
    return registry;
}

std::unique_ptr<ModelDecoder> ModelDecoder::getModelDecoder(const QString& codec)
{
    return getFactory().create(codec);
}
