/*
 * Makes TIFDecoder available as a VolumeDecoder: constructing the factory registers it under
 * "tif", and its createInstance then returns a new decoder per call.
 */
#include "CodecImage2D/TIFDecoder.h"

#include "Base/CaFactory.h"

namespace {

class TIFDecoderFactory : public CaFactory<VolumeDecoder>::Factory
{
public:
    TIFDecoderFactory() { VolumeDecoder::getFactory().registerFactory("tif", this); }
    VolumeDecoder* createInstance() override { return new TIFDecoder; }
};

} // namespace

TIFDecoder::TIFDecoder()
    : Image2DDecoder(TIF)
{
}

TIFDecoder::~TIFDecoder() = default;

KRV_FACTORY_REGISTRATION(TIFDecoderFactory)
