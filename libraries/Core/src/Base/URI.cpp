/*
 * Joins and splits the scheme of a URL, which holds up to three names with "+" between them. The
 * getters cut the parts out of the text that QUrl keeps, and the setters that take parts pass
 * through joinedScheme, so no part is stored separately.
 */
#include "Base/URI.h"

#include "Base/Exception.h"

#include <QStringList>

#include <istream>
#include <ostream>
#include <string>

namespace krv {

namespace {

QString joinedScheme(const QString& access, const QString& filter, const QString& codec)
{
    // With only one of filter and codec given, both signs are still written: "file", "" and "xml"
    // give "file++xml", which keeps the codec last.
    if (filter.isEmpty() && codec.isEmpty())
        return access;
    return access + QLatin1Char('+') + filter + QLatin1Char('+') + codec;
}

} // namespace

URI::URI(const QString& text, QUrl::ParsingMode mode)
    : QUrl(text, mode)
{
}

URI::URI(const QString& accessScheme, const QString& filterScheme, const QString& codecScheme,
         const QString& authority, const QString& path, const QString& query,
         const QString& fragment)
{
    if (!authority.isEmpty() && !path.startsWith(QLatin1Char('/')))
        throw InvalidArgument("Path must start with a '/' if an authority is provided.");
    setScheme(accessScheme, filterScheme, codecScheme);
    // DecodedMode takes a percent sign in the path as itself, so a file name that holds "%20"
    // keeps those three characters.
    setPath(QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')), QUrl::DecodedMode);
    if (!authority.isEmpty())
        setAuthority(authority, QUrl::TolerantMode);
    if (!query.isEmpty())
        setQuery(query, QUrl::TolerantMode);
    if (!fragment.isEmpty())
        setFragment(fragment, QUrl::TolerantMode);
}

QString URI::accessScheme() const
{
    return scheme().section(QLatin1Char('+'), 0, 0);
}

QString URI::filterScheme() const
{
    const QStringList parts = scheme().split(QLatin1Char('+'));
    if (parts.size() < 3)
        return QString();
    // Everything between the first and last part counts as filter: "a+b+c+d" gives "b+c". A scheme
    // of two parts has neither filter nor codec.
    return parts.mid(1, parts.size() - 2).join(QLatin1Char('+'));
}

QString URI::codecScheme() const
{
    const QStringList parts = scheme().split(QLatin1Char('+'));
    return parts.size() < 3 ? QString() : parts.last();
}

bool URI::isValid() const
{
    return QUrl::isValid() && !accessScheme().isEmpty();
}

void URI::setScheme(const QString& accessScheme, const QString& filterScheme,
                    const QString& codecScheme)
{
    QUrl::setScheme(joinedScheme(accessScheme, filterScheme, codecScheme));
}

void URI::setScheme(const QString& scheme)
{
    QUrl::setScheme(scheme);
}

void URI::setCodec(const QString& codecScheme)
{
    setScheme(accessScheme(), filterScheme(), codecScheme);
}

URI URI::createFileURI(const QString& codecScheme, const QString& path)
{
    return URI(QStringLiteral("file"), QString(), codecScheme, QString(), path, QString(), QString());
}

std::ostream& operator<<(std::ostream& out, const URI& uri)
{
    return out << uri.toString().toLocal8Bit().constData();
}

std::istream& operator>>(std::istream& in, URI& uri)
{
    std::string word;
    // When no word can be read, uri keeps its value and the stream's state tells of the failure.
    if (in >> word)
        uri = URI(QString::fromLocal8Bit(word.c_str()));
    return in;
}

} // namespace krv
