/*
 * Registers a factory under "png" whose encoders differ from plain Image2DEncoder only in the PNG
 * tag given to its constructor.
 */
#include "CodecImage2D/PNGEncoder.h"

#include "Base/CaFactory.h"

namespace {

class PNGEncoderFactory : public CaFactory<VolumeEncoder>::Factory
{
public:
    PNGEncoderFactory() { VolumeEncoder::getFactory().registerFactory("png", this); }
    VolumeEncoder* createInstance() override { return new PNGEncoder; }
};

} // namespace

PNGEncoder::PNGEncoder()
    : Image2DEncoder(PNG)
{
}

PNGEncoder::~PNGEncoder() = default;

KRV_FACTORY_REGISTRATION(PNGEncoderFactory)
