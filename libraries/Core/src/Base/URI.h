#pragma once

#include "krvCoreExport.h"

#include <QString>
#include <QUrl>

#include <iosfwd>

namespace krv {

// A URL whose scheme names how a resource is reached and read:
// access[+filter+codec], e.g. "file++xml:/data/patients". Transports are
// chosen by the access scheme, codecs by the codec scheme. Adds no state to
// QUrl, so every QUrl operation applies.
class KRV_CORE_EXPORT URI : public QUrl
{
public:
    URI() = default;
    URI(const QString& text, QUrl::ParsingMode mode = QUrl::TolerantMode);
    // Throws krv::InvalidArgument when an authority is given with a path that
    // does not start with "/".
    URI(const QString& accessScheme, const QString& filterScheme, const QString& codecScheme,
        const QString& authority, const QString& path, const QString& query,
        const QString& fragment);

    QString accessScheme() const;
    QString filterScheme() const;
    QString codecScheme() const;

    // QUrl's validity and a non-empty access scheme.
    bool isValid() const;

    void setScheme(const QString& accessScheme, const QString& filterScheme,
                   const QString& codecScheme);
    void setScheme(const QString& scheme);
    void setCodec(const QString& codecScheme);

    static URI createFileURI(const QString& codecScheme, const QString& path);
};

// The full text in the local 8-bit encoding.
KRV_CORE_EXPORT std::ostream& operator<<(std::ostream& out, const URI& uri);
// Reads one whitespace-delimited word.
KRV_CORE_EXPORT std::istream& operator>>(std::istream& in, URI& uri);

} // namespace krv
