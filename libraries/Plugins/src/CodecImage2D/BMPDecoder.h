#pragma once

#include "CodecImage2D/Image2DDecoder.h"
#include "krvPluginsExport.h"

// The 2D image decoder registered under "bmp".
class KRV_PLUGINS_EXPORT BMPDecoder : public Image2DDecoder
{
public:
    BMPDecoder();
    ~BMPDecoder() override;
};

// Registers the "bmp" image decoder unless that was done already (the
// library does it when it is loaded); returns 1.
KRV_PLUGINS_EXPORT int createBMPDecoderFactory();
