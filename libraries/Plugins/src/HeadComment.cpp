/*
 * Turns meta information into comment text and back. Reading takes two steps: readLines cuts the
 * comment out of the stream, and parse rebuilds the object from those lines. encode and decode
 * must stay inverse to each other, and what encode escapes must cover whatever parse splits at or
 * trims. No state is kept between calls, but readLines moves the stream and changes its codec.
 */
#include "HeadComment.h"

#include "Data/MetaInformation.h"

#include <QTextStream>

#include <vector>

namespace krv::headComment {

namespace {

const QLatin1String classLinePrefix("MetaInformation");
const QLatin1String classLineStart("MetaInformation ");
const QLatin1String commentOpening("<!--");
const QLatin1String commentClosing("-->");

bool isLoneSurrogate(const QString& text, int i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate())
        return i + 1 >= text.size() || !text.at(i + 1).isLowSurrogate();
    if (c.isLowSurrogate())
        return i == 0 || !text.at(i - 1).isHighSurrogate();
    return false;
}

// The class id stands alone on its line; keys and values share theirs.
enum class Field { ClassId, KeyOrValue };

// Looks at the source text, not at the output: in "a--b" the second hyphen follows a hyphen and is
// escaped, giving "a-%2Db". "%" itself is escaped because decode takes it for the start of an
// escape.
bool needsEscape(const QString& text, int i, Field field)
{
    const QChar c = text.at(i);
    const ushort unit = c.unicode();
    if (unit < 0x20 || c == QLatin1Char('%') || unit == 0xFFFE || unit == 0xFFFF || isLoneSurrogate(text, i))
        return true;
    // A comment must not hold "--" anywhere.
    if (c == QLatin1Char('-') && i > 0 && text.at(i - 1) == QLatin1Char('-'))
        return true;
    // parse takes the class id as the whole rest of its line, without splitting or trimming, so
    // colons and outer blanks can stay.
    if (field == Field::ClassId)
        return false;
    // The reader splits a pair at the colon and trims key and value.
    return c == QLatin1Char(':') || (c.isSpace() && (i == 0 || i == text.size() - 1));
}

bool isHexDigit(QChar c)
{
    const ushort unit = c.unicode();
    return (unit >= '0' && unit <= '9') || (unit >= 'A' && unit <= 'F') || (unit >= 'a' && unit <= 'f');
}

// The value of the hex digits at from, or -1 when there are not that many.
int hexValue(const QString& text, int from, int digits)
{
    if (from + digits > text.size())
        return -1;
    // Each digit is checked first because toInt alone would also accept a sign, as in "+5".
    for (int i = from; i < from + digits; ++i) {
        if (!isHexDigit(text.at(i)))
            return -1;
    }
    return text.mid(from, digits).toInt(nullptr, 16);
}

QString escape(ushort unit)
{
    // The width is fixed because decode reads exactly two or four digits: a line feed becomes
    // "%0A", U+FFFE becomes "%uFFFE". As "u" is no hex digit, the two forms cannot be confused.
    const bool wide = unit >= 0x100;
    const QString digits = QString::number(unit, 16).toUpper().rightJustified(wide ? 4 : 2, QLatin1Char('0'));
    return (wide ? QStringLiteral("%u") : QStringLiteral("%")) + digits;
}

QString declaredEncoding(const QString& firstLine)
{
    const QStringList pieces =
        firstLine.split(QStringLiteral("encoding=\""), Qt::KeepEmptyParts, Qt::CaseInsensitive);
    if (pieces.size() >= 2) {
        const QStringList quoted = pieces.at(1).split(QLatin1Char('"'), Qt::SkipEmptyParts);
        if (!quoted.isEmpty())
            return quoted.first();
    }
    return QStringLiteral("UTF-8");
}

QString encode(const QString& text, Field field)
{
    QString encoded;
    encoded.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        if (needsEscape(text, i, field))
            encoded += escape(text.at(i).unicode());
        else
            encoded += text.at(i);
    }
    return encoded;
}

// Undoes encode; a "%" that starts no escape stands for itself.
QString decode(const QString& text)
{
    QString decoded;
    decoded.reserve(text.size());
    int i = 0;
    while (i < text.size()) {
        if (text.at(i) == QLatin1Char('%')) {
            const bool wide = i + 1 < text.size() && text.at(i + 1) == QLatin1Char('u');
            const int digits = wide ? 4 : 2;
            const int from = wide ? i + 2 : i + 1;
            // In "a%3Ab" the digits start at 2, the value is 0x3A, a colon, and reading goes on at
            // 4. On -1 the "%" is copied below and only one character is passed.
            const int value = hexValue(text, from, digits);
            if (value >= 0) {
                decoded += QChar(static_cast<ushort>(value));
                i = from + digits;
                continue;
            }
        }
        decoded += text.at(i);
        ++i;
    }
    return decoded;
}

// The next line; false when the file has none.
bool nextLine(QTextStream& in, QString& line)
{
    if (in.atEnd())
        return false;
    line = in.readLine();
    return true;
}

} // namespace

// Line feeds inside keys and values are escaped, so each pair keeps to one line, as parse expects.
QString text(const MetaInformation& meta)
{
    QString comment = classLineStart + encode(meta.classId(), Field::ClassId) + QLatin1Char('\n');
    std::vector<QString> keys;
    meta.keys(keys);
    for (const QString& key : keys) {
        comment += encode(key, Field::KeyOrValue) + QStringLiteral(": ")
                   + encode(meta.value(key), Field::KeyOrValue) + QLatin1Char('\n');
    }
    return comment;
}

bool readLines(QTextStream& in, QStringList& lines, QString* rest)
{
    in.setCodec("UTF-8");
    QString line;
    if (!nextLine(in, line))
        return false;
    in.setCodec(declaredEncoding(line).toLatin1().constData());
    while (!line.contains(commentOpening)) {
        if (!nextLine(in, line))
            return false;
    }
    lines << QString(line).remove(commentOpening);
    // The closing mark is looked for from the next line on, as text ends with a line feed and
    // never closes on its opening line.
    if (!nextLine(in, line))
        return false;
    while (!line.contains(commentClosing)) {
        lines << line;
        if (!nextLine(in, line))
            return false;
    }
    if (rest)
        *rest = line.mid(line.indexOf(commentClosing) + commentClosing.size());
    return true;
}

bool parse(const QStringList& lines, MetaInformation& meta)
{
    // Tested before meta is cleared, so lines refused here leave it untouched.
    if (lines.isEmpty() || !lines.first().startsWith(classLinePrefix))
        return false;
    meta.clear();
    meta.setClassId(decode(QString(lines.first()).remove(classLineStart)));
    for (int i = 1; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.isEmpty())
            continue;
        const QStringList pieces = line.split(QLatin1Char(':'), Qt::KeepEmptyParts);
        if (pieces.size() != 2)
            return false;
        // Trimmed before decoding: a value " x" is stored as "%20x", and its blank survives only
        // in this order.
        meta.setValue(decode(pieces.at(0).trimmed()), decode(pieces.at(1).trimmed()));
    }
    return true;
}

} // namespace krv::headComment
