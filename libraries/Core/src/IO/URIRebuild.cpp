/*
 * Puts a URI's parts together again under new schemes, turning the constructor's InvalidArgument
 * into an invalid URI, so that callers need no catch.
 */
#include "IO/URIRebuild.h"

#include "Base/Exception.h"

namespace krv {

URI rebuiltWithSchemes(const URI& uri, const QString& accessScheme, const QString& filterScheme,
                       const QString& codecScheme)
{
    try {
        return URI(accessScheme, filterScheme, codecScheme, uri.authority(), uri.path(QUrl::FullyDecoded),
                   uri.query(), uri.fragment());
    } catch (const InvalidArgument&) {
        return URI();
    }
}

} // namespace krv
