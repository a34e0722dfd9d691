#pragma once

#include "IO/TextDecoder.h"
#include "krvPluginsExport.h"

// The "text" decoder: the whole content of the first URI, byte for byte,
// read through the transport of its access scheme. Nothing is kept between
// calls.
class KRV_PLUGINS_EXPORT ASCIITextDecoder : public TextDecoder
{
public:
    ASCIITextDecoder() = default;
    ~ASCIITextDecoder() override;

    CaError decode(std::istringstream& text) override;
};

// Registers the "text" decoder unless that was done already (the library
// does it when it is loaded); returns 1.
KRV_PLUGINS_EXPORT int createASCIITextDecoderFactory();
