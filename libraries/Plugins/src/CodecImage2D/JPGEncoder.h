#pragma once

#include "CodecImage2D/Image2DEncoder.h"
#include "krvPluginsExport.h"

// The 2D image encoder registered under "jpg".
class KRV_PLUGINS_EXPORT JPGEncoder : public Image2DEncoder
{
public:
    JPGEncoder();
    ~JPGEncoder() override;
};

// Registers the "jpg" image encoder unless that was done already (the
// library does it when it is loaded); returns 1.
KRV_PLUGINS_EXPORT int createJPGEncoderFactory();
