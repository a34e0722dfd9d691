/*
 * Makes TIFEncoder available as a VolumeEncoder: constructing the factory registers it under
 * "tif", and its createInstance then returns a new encoder per call.
 */
#include "CodecImage2D/TIFEncoder.h"

#include "Base/CaFactory.h"

namespace {

class TIFEncoderFactory : public CaFactory<VolumeEncoder>::Factory
{
public:
    TIFEncoderFactory() { VolumeEncoder::getFactory().registerFactory("tif", this); }
    VolumeEncoder* createInstance() override { return new TIFEncoder; }
};

} // namespace

TIFEncoder::TIFEncoder()
    : Image2DEncoder(TIF)
{
}

TIFEncoder::~TIFEncoder() = default;

KRV_FACTORY_REGISTRATION(TIFEncoderFactory)
