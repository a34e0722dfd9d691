#pragma once

#include "krvCoreExport.h"

#include <QDate>
#include <QString>
#include <QTime>

namespace krv {

// Dates and times as stored items carry them: this program writes ISO 8601
// (yyyy-MM-dd, HH:mm:ss[.zzz]); files of older programs hold Qt's text form
// ("Sat May 20 1995"). Either is read; anything else gives a null value.
KRV_CORE_EXPORT QDate dateFromStoredText(const QString& text);
KRV_CORE_EXPORT QTime timeFromStoredText(const QString& text);

} // namespace krv
