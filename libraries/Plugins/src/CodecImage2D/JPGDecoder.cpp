/*
 * Registers a factory under "jpg" whose decoders add only the JPG tag; reading and error handling
 * are inherited from Image2DDecoder.
 */
#include "CodecImage2D/JPGDecoder.h"

#include "Base/CaFactory.h"

namespace {

class JPGDecoderFactory : public CaFactory<VolumeDecoder>::Factory
{
public:
    JPGDecoderFactory() { VolumeDecoder::getFactory().registerFactory("jpg", this); }
    VolumeDecoder* createInstance() override { return new JPGDecoder; }
};

} // namespace

JPGDecoder::JPGDecoder()
    : Image2DDecoder(JPG)
{
}

JPGDecoder::~JPGDecoder() = default;

KRV_FACTORY_REGISTRATION(JPGDecoderFactory)
