#pragma once

#include "krvBase/krvBaseExport.h"

#include <iosfwd>

class QString;
class QDate;
class QTime;
class QDateTime;

// Text forms of Qt values on standard streams. Dates and times are written in
// ISO 8601 (yyyy-MM-dd, HH:mm:ss[.zzz], yyyy-MM-ddTHH:mm:ss[.zzz]) whatever the
// machine's locale, because stored patients and studies go through them.
KRV_BASE_EXPORT std::ostream& operator<<(std::ostream& out, const QString& text);
KRV_BASE_EXPORT std::ostream& operator<<(std::ostream& out, const QDate& date);
KRV_BASE_EXPORT std::ostream& operator<<(std::ostream& out, const QTime& time);
KRV_BASE_EXPORT std::ostream& operator<<(std::ostream& out, const QDateTime& dateTime);

// Reads one blank-delimited word, like the extraction of std::string.
KRV_BASE_EXPORT std::istream& operator>>(std::istream& in, QString& text);
