#pragma once

#include "CodecImage2D/Image2DDecoder.h"
#include "krvPluginsExport.h"

// The 2D image decoder registered under "png".
class KRV_PLUGINS_EXPORT PNGDecoder : public Image2DDecoder
{
public:
    PNGDecoder();
    ~PNGDecoder() override;
};

// Registers the "png" image decoder unless that was done already (the
// library does it when it is loaded); returns 1.
KRV_PLUGINS_EXPORT int createPNGDecoderFactory();
