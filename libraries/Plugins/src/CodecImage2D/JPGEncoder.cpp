/*
 * Registers a factory under "jpg" whose encoders add only the JPG tag; choosing the target and
 * writing are inherited from Image2DEncoder.
 */
#include "CodecImage2D/JPGEncoder.h"

#include "Base/CaFactory.h"

namespace {

class JPGEncoderFactory : public CaFactory<VolumeEncoder>::Factory
{
public:
    JPGEncoderFactory() { VolumeEncoder::getFactory().registerFactory("jpg", this); }
    VolumeEncoder* createInstance() override { return new JPGEncoder; }
};

} // namespace

JPGEncoder::JPGEncoder()
    : Image2DEncoder(JPG)
{
}

JPGEncoder::~JPGEncoder() = default;

KRV_FACTORY_REGISTRATION(JPGEncoderFactory)
