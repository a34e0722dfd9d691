#pragma once

#include "IO/TextEncoder.h"
#include "krvPluginsExport.h"

// The "text" encoder: writes the stream's bytes unchanged to the first URI
// through the transport of its access scheme.
class KRV_PLUGINS_EXPORT ASCIITextEncoder : public TextEncoder
{
public:
    ASCIITextEncoder() = default;
    ~ASCIITextEncoder() override;

    // Drops all URIs but the first; with none it names a new file
    // "LogFile_" + local date and time in folder, or, without one, in the
    // patient repository, and appends it. A file that lies directly in
    // folder is written through it. An empty text is refused and leaves
    // uris as they were.
    CaError encode(const std::ostringstream& text, std::vector<krv::URI>& uris,
                   const krv::OpenedFolder* folder = nullptr) override;
};

// Registers the "text" encoder unless that was done already (the library
// does it when it is loaded); returns 1.
KRV_PLUGINS_EXPORT int createASCIITextEncoderFactory();
