/*
 * Parses stored text as ISO first and tries Qt's text form only if that result is invalid, so
 * "1995-05-20" needs one attempt.
 */
#include "Data/StoredDateTime.h"

namespace krv {

QDate dateFromStoredText(const QString& text)
{
    const QDate date = QDate::fromString(text, Qt::ISODate);
    return date.isValid() ? date : QDate::fromString(text, Qt::TextDate);
}

QTime timeFromStoredText(const QString& text)
{
    const QTime time = QTime::fromString(text, Qt::ISODateWithMs);
    return time.isValid() ? time : QTime::fromString(text, Qt::TextDate);
}

} // namespace krv
