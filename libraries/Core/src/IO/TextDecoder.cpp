/*
 * Keeps the one registry of text decoders, made at its first use, and creates decoders from it by
 * codec name.
 */
#include "IO/TextDecoder.h"

#include "Base/CaFactory.h"

TextDecoder::TextDecoder() = default;

TextDecoder::~TextDecoder() = default;

CaFactory<TextDecoder, void>& TextDecoder::getFactory()
{
    static CaFactory<TextDecoder, void> registry;
    return registry;
}

std::unique_ptr<TextDecoder> TextDecoder::getTextDecoder(const QString& codec)
{
    return getFactory().create(codec);
}
