/*
 * Turns Qt values into UTF-8 text for standard streams and reads strings back word by word.
 */
#include "krvBase/QtStreamOperators.h"

#include <QDateTime>
#include <QString>

#include <istream>
#include <ostream>
#include <string>

namespace {

// Milliseconds are written only when present, so whole seconds keep the
// plain ISO form that every reader understands.
Qt::DateFormat isoFormatFor(const QTime& time)
{
    // A time of 08:05:00.250 keeps its .250, while 08:05:00.000 is written as 08:05:00. An invalid
    // time takes the plain form and comes out as an empty text.
    return time.isValid() && time.msec() != 0 ? Qt::ISODateWithMs : Qt::ISODate;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const QString& text)
{
    return out << text.toStdString();
}

std::ostream& operator<<(std::ostream& out, const QDate& date)
{
    return out << date.toString(Qt::ISODate).toStdString();
}

std::ostream& operator<<(std::ostream& out, const QTime& time)
{
    return out << time.toString(isoFormatFor(time)).toStdString();
}

std::ostream& operator<<(std::ostream& out, const QDateTime& dateTime)
{
    return out << dateTime.toString(isoFormatFor(dateTime.time())).toStdString();
}

std::istream& operator>>(std::istream& in, QString& text)
{
    std::string word;
    // The text changes only when a word was read; at the end of the stream it keeps its old value.
    // A written "a b" reads back as "a".
    if (in >> word)
        text = QString::fromStdString(word);
    return in;
}
