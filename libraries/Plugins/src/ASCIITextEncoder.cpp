/*
 * Registers an encoder under "text" that settles on a single target URI, creating one if needed,
 * and leaves the writing to IOManager.
 */
#include "ASCIITextEncoder.h"

#include "Base/CaError.h"
#include "Base/CaFactory.h"
#include "Base/URI.h"
#include "IO/IOManager.h"

#include <QDateTime>

#include <sstream>

namespace {

class ASCIITextEncoderFactory : public CaFactory<TextEncoder>::Factory
{
public:
    ASCIITextEncoderFactory() { TextEncoder::getFactory().registerFactory("text", this); }
    TextEncoder* createInstance() override { return new ASCIITextEncoder; }
};

} // namespace

ASCIITextEncoder::~ASCIITextEncoder() = default;

CaError ASCIITextEncoder::encode(const std::ostringstream& text, std::vector<krv::URI>& uris,
                                 const krv::OpenedFolder* folder)
{
    // With ate the write position lies behind the copied text; out alone would leave it at the
    // start, where further output would overwrite the text.
    std::ostringstream copy(text.str(), std::ios_base::out | std::ios_base::ate);
    if (copy.str().empty())
        return CaError(invalidDataError);
    if (uris.size() > 1)
        uris.resize(1);
    // The new URI joins the caller's list before anything is stored, so it stays there even when
    // storing fails.
    if (uris.empty()) {
        const QString name = QStringLiteral("LogFile_")
                             + QDateTime::currentDateTime().toString(Qt::TextDate);
        uris.push_back(IOManager::createUri(krv::URI(), name, folder));
    }
    const CaError storeError = IOManager::storeStream(uris.front(), copy, folder);
    if (storeError != CaError::nullError)
        return CaError(ioError, storeError);
    return CaError::nullError;
}

KRV_FACTORY_REGISTRATION(ASCIITextEncoderFactory)
