/*
 * Registers a decoder under "text" that asks IO for a transport matching its first URI and lets
 * that transport fill the caller's stream.
 */
#include "ASCIITextDecoder.h"

#include "Base/CaError.h"
#include "Base/CaFactory.h"
#include "Base/URI.h"
#include "IO/IO.h"

#include <sstream>

namespace {

class ASCIITextDecoderFactory : public CaFactory<TextDecoder>::Factory
{
public:
    ASCIITextDecoderFactory() { TextDecoder::getFactory().registerFactory("text", this); }
    TextDecoder* createInstance() override { return new ASCIITextDecoder; }
};

} // namespace

ASCIITextDecoder::~ASCIITextDecoder() = default;

CaError ASCIITextDecoder::decode(std::istringstream& text)
{
    if (uris().empty())
        return CaError(urisNotSetError);
    const krv::URI& location = uris().front();
    const std::unique_ptr<IO> transport = IO::getIO(location);
    if (!transport)
        return CaError(unsupportedFormatError);
    // The transport's error travels inside dataNotFoundError, so the caller gets one code for
    // failed loads and still has the cause.
    const CaError loadError = transport->loadStream(location, text);
    if (loadError != CaError::nullError)
        return CaError(dataNotFoundError, loadError);
    return CaError::nullError;
}

KRV_FACTORY_REGISTRATION(ASCIITextDecoderFactory)
