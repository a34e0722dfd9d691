#pragma once

#include "CodecImage2D/Image2DEncoder.h"
#include "krvPluginsExport.h"

// The 2D image encoder registered under "bmp".
class KRV_PLUGINS_EXPORT BMPEncoder : public Image2DEncoder
{
public:
    BMPEncoder();
    ~BMPEncoder() override;
};

// Registers the "bmp" image encoder unless that was done already (the
// library does it when it is loaded); returns 1.
KRV_PLUGINS_EXPORT int createBMPEncoderFactory();
