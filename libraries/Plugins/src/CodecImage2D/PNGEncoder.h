#pragma once

#include "CodecImage2D/Image2DEncoder.h"
#include "krvPluginsExport.h"

// The 2D image encoder registered under "png".
class KRV_PLUGINS_EXPORT PNGEncoder : public Image2DEncoder
{
public:
    PNGEncoder();
    ~PNGEncoder() override;
};

// Registers the "png" image encoder unless that was done already (the
// library does it when it is loaded); returns 1.
KRV_PLUGINS_EXPORT int createPNGEncoderFactory();
