#pragma once

#include "CodecImage2D/Image2DDecoder.h"
#include "krvPluginsExport.h"

// The 2D image decoder registered under "tif".
class KRV_PLUGINS_EXPORT TIFDecoder : public Image2DDecoder
{
public:
    TIFDecoder();
    ~TIFDecoder() override;
};

// Registers the "tif" image decoder unless that was done already (the
// library does it when it is loaded); returns 1.
KRV_PLUGINS_EXPORT int createTIFDecoderFactory();
