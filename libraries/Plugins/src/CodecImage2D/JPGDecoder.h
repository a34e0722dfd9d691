#pragma once

#include "CodecImage2D/Image2DDecoder.h"
#include "krvPluginsExport.h"

// The 2D image decoder registered under "jpg".
class KRV_PLUGINS_EXPORT JPGDecoder : public Image2DDecoder
{
public:
    JPGDecoder();
    ~JPGDecoder() override;
};

// Registers the "jpg" image decoder unless that was done already (the
// library does it when it is loaded); returns 1.
KRV_PLUGINS_EXPORT int createJPGDecoderFactory();
