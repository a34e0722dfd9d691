/*
 * Lets derived encoders record values by tag, in the map inherited through Codec; the last value
 * wins.
 */
#include "IO/Encoder.h"

#include "Base/CaError.h"

KRV_DEFINE_ERROR_ID(Encoder, codecNotFoundError);
KRV_DEFINE_ERROR_ID(Encoder, invalidDataError);
KRV_DEFINE_ERROR_ID(Encoder, ioError);

Encoder::Encoder() = default;

Encoder::~Encoder() = default;

void Encoder::setDataTag(Codec::DataTags tag, const CaVariant& value)
{
    m_dataTags[tag] = value;
}
