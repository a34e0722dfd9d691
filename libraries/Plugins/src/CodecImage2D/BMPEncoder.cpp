/*
 * Registers a factory under "bmp" whose instances pass the BMP tag to Image2DEncoder, which names
 * the target and writes it.
 */
#include "CodecImage2D/BMPEncoder.h"

#include "Base/CaFactory.h"

namespace {

class BMPEncoderFactory : public CaFactory<VolumeEncoder>::Factory
{
public:
    BMPEncoderFactory() { VolumeEncoder::getFactory().registerFactory("bmp", this); }
    VolumeEncoder* createInstance() override { return new BMPEncoder; }
};

} // namespace

BMPEncoder::BMPEncoder()
    : Image2DEncoder(BMP)
{
}

BMPEncoder::~BMPEncoder() = default;

KRV_FACTORY_REGISTRATION(BMPEncoderFactory)
