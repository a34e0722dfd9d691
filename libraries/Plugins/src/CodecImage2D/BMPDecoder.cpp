/*
 * Registers a factory under "bmp" whose instances pass the BMP tag to Image2DDecoder, which does
 * all the reading and caching.
 */
#include "CodecImage2D/BMPDecoder.h"

#include "Base/CaFactory.h"

namespace {

class BMPDecoderFactory : public CaFactory<VolumeDecoder>::Factory
{
public:
    BMPDecoderFactory() { VolumeDecoder::getFactory().registerFactory("bmp", this); }
    VolumeDecoder* createInstance() override { return new BMPDecoder; }
};

} // namespace

BMPDecoder::BMPDecoder()
    : Image2DDecoder(BMP)
{
}

BMPDecoder::~BMPDecoder() = default;

KRV_FACTORY_REGISTRATION(BMPDecoderFactory)
