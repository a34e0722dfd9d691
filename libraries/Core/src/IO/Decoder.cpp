/*
 * Keeps the URIs to decode and looks up tag values for the decoders built on it.
 */
#include "IO/Decoder.h"

#include "Base/CaError.h"

KRV_DEFINE_ERROR_ID(Decoder, dataNotFoundError);
KRV_DEFINE_ERROR_ID(Decoder, generalDecodingError);
KRV_DEFINE_ERROR_ID(Decoder, unsupportedFormatError);
KRV_DEFINE_ERROR_ID(Decoder, urisNotSetError);

Decoder::Decoder() = default;

Decoder::~Decoder() = default;

void Decoder::setUris(const std::vector<krv::URI>& uris)
{
    m_uris = uris;
    // Called after the assignment, so an override already sees the new list through uris().
    urisChanged();
}

CaVariant Decoder::getDataTag(Codec::DataTags tag) const
{
    const auto entry = m_dataTags.find(tag);
    return entry == m_dataTags.end() ? CaVariant() : entry->second;
}

void Decoder::urisChanged()
{
}
