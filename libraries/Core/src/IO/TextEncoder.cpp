/*
 * Keeps the one registry of text encoders, made at its first use, and creates encoders from it by
 * codec name.
 */
#include "IO/TextEncoder.h"

#include "Base/CaFactory.h"

TextEncoder::TextEncoder() = default;

TextEncoder::~TextEncoder() = default;

CaFactory<TextEncoder, void>& TextEncoder::getFactory()
{
    static CaFactory<TextEncoder, void> registry;
    return registry;
}

std::unique_ptr<TextEncoder> TextEncoder::getTextEncoder(const QString& codec)
{
    return getFactory().create(codec);
}
