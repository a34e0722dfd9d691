#pragma once

#include "CodecImage2D/Image2DEncoder.h"
#include "krvPluginsExport.h"

// The 2D image encoder registered under "tif".
class KRV_PLUGINS_EXPORT TIFEncoder : public Image2DEncoder
{
public:
    TIFEncoder();
    ~TIFEncoder() override;
};

// Registers the "tif" image encoder unless that was done already (the
// library does it when it is loaded); returns 1.
KRV_PLUGINS_EXPORT int createTIFEncoderFactory();
