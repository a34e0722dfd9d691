#include "TreeFileEnd.h"

#include <QByteArray>
#include <QIODevice>
#include <QTextCodec>
#include <QTextStream>

#include <algorithm>
#include <limits>

namespace krv::treeFileEnd {

namespace {

// Characters of one line looked at for the root's start tag; the codec
// writes it with an id and a class name only.
constexpr qint64 startLineLength = 4096;
// Characters after the head within which the root must start; beyond, the
// document is not this codec's layout, and the whole reading judges it.
constexpr qint64 leadInLength = 64 * 1024;
// Bytes read at the end of the file: the root's end tag and the line it
// stands on.
constexpr qint64 tailLength = 4096;

struct RootStart
{
    QString name;
    // Blanks before the start tag on its line; unknown (the largest value)
    // where the tag follows the head comment on its line.
    int indentation = 0;
    enum class Closing { Itself, ByEndTag, Unknown } closing = Closing::Unknown;
};

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// How the start tag whose name ends at from closes its element: whether it
// ends with "/>", skipping quoted attribute values; unknown where its end is
// not on the line.
RootStart::Closing closingOf(const QString& line, int from)
{
    QChar quote;
    for (int i = from; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('>')) {
            return i > from && line.at(i - 1) == QLatin1Char('/') ? RootStart::Closing::Itself
                                                                    : RootStart::Closing::ByEndTag;
        }
    }
    return RootStart::Closing::Unknown;
}

// The element's start tag that begins the line after its blanks; false
// for anything else (text, a comment, an end tag).
bool startTag(const QString& line, RootStart& root)
{
    int at = 0;
    while (at < line.size() && isBlank(line.at(at)))
        ++at;
    if (at + 1 >= line.size() || line.at(at) != QLatin1Char('<'))
        return false;
    const QChar first = line.at(at + 1);
    if (first == QLatin1Char('!') || first == QLatin1Char('?') || first == QLatin1Char('/') || first.isSpace())
        return false;
    int end = at + 1;
    while (end < line.size() && !line.at(end).isSpace() && line.at(end) != QLatin1Char('/')
           && line.at(end) != QLatin1Char('>'))
        ++end;
    root.name = line.mid(at + 1, end - at - 1);
    root.indentation = at;
    root.closing = closingOf(line, end);
    return true;
}

enum class Found { Root, NoRoot, CannotTell };

// The root's start tag: on the rest of the comment's line, or on the first
// line after it that is not blank.
Found rootStart(QTextStream& in, const QString& rest, RootStart& root)
{
    if (startTag(rest, root)) {
        root.indentation = std::numeric_limits<int>::max();
        return Found::Root;
    }
    if (!rest.trimmed().isEmpty())
        return Found::CannotTell;
    qint64 read = 0;
    while (!in.atEnd()) {
        const QString line = in.readLine(startLineLength);
        if (startTag(line, root))
            return Found::Root;
        if (!line.trimmed().isEmpty())
            return Found::CannotTell;
        read += line.size() + 1;
        if (read > leadInLength)
            return Found::CannotTell;
    }
    return Found::NoRoot;
}

QByteArray withoutTrailingBlanks(QByteArray bytes)
{
    int size = bytes.size();
    while (size > 0 && isBlank(bytes.at(size - 1)))
        --size;
    bytes.truncate(size);
    return bytes;
}

// Whether the last bytes close the root: its end tag, not indented deeper
// than its start where it stands alone on its line; or the start tag's own
// "/>".
bool closesRoot(const QByteArray& tail, const RootStart& root, const QByteArray& name)
{
    const QByteArray end = withoutTrailingBlanks(tail);
    const bool closedItself = end.endsWith("/>");
    if (root.closing == RootStart::Closing::Itself || (closedItself && root.closing == RootStart::Closing::Unknown))
        return closedItself;
    if (!end.endsWith('>'))
        return false;
    const QByteArray beforeBracket = withoutTrailingBlanks(end.left(end.size() - 1));
    const QByteArray opening = "</" + name;
    if (!beforeBracket.endsWith(opening))
        return false;
    const int tag = beforeBracket.size() - opening.size();
    int lineStart = tag;
    while (lineStart > 0 && (tail.at(lineStart - 1) == ' ' || tail.at(lineStart - 1) == '\t'))
        --lineStart;
    // Blanks that reach back past the bytes read are at least as many as
    // were read.
    const bool alone = lineStart == 0 || tail.at(lineStart - 1) == '\n';
    const int indentation = tag - lineStart;
    return !alone || indentation <= root.indentation;
}

} // namespace

bool endsAsWritten(QTextStream& in, const QString& rest, QIODevice& file)
{
    RootStart root;
    const Found found = rootStart(in, rest, root);
    if (found == Found::NoRoot)
        return false;
    if (found == Found::CannotTell || file.isSequential())
        return true;
    // Tags compare as bytes only where the encoding writes them as ASCII.
    const QTextCodec* codec = in.codec();
    if (!codec || codec->fromUnicode(QStringLiteral("<")) != "<")
        return true;
    const qint64 size = file.size();
    const qint64 from = std::max<qint64>(0, size - tailLength);
    if (!file.seek(from))
        return true;
    const QByteArray tail = file.read(size - from);
    if (tail.size() != size - from)
        return true;
    return closesRoot(tail, root, codec->fromUnicode(root.name));
}

} // namespace krv::treeFileEnd
