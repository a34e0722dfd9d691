/*
 * Registers a factory under "png" whose decoders differ from plain Image2DDecoder only in the PNG
 * tag given to its constructor.
 */
#include "CodecImage2D/PNGDecoder.h"

#include "Base/CaFactory.h"

namespace {

class PNGDecoderFactory : public CaFactory<VolumeDecoder>::Factory
{
public:
    PNGDecoderFactory() { VolumeDecoder::getFactory().registerFactory("png", this); }
    VolumeDecoder* createInstance() override { return new PNGDecoder; }
};

} // namespace

PNGDecoder::PNGDecoder()
    : Image2DDecoder(PNG)
{
}

PNGDecoder::~PNGDecoder() = default;

KRV_FACTORY_REGISTRATION(PNGDecoderFactory)
