#pragma once

#include "krvCoreExport.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

namespace krv {

// The values a settings file holds and the text that holds them, in the
// toolkit's INI form (QSettings::IniFormat, its native format on this
// system), converted by the toolkit itself over a file of a private
// folder. So the text of a settings file is parsed from the bytes read from
// it once, never by the toolkit opening the file on its own, and the file a
// user edits keeps its form.
//
// The file goes into a new folder below folder, which must be one that
// nobody else may enter (the settings store's own); without one, into a new
// private temporary folder.

// The values text holds, by their keys ("group/key"); false, with the
// reason, when reading them failed: a value that declares more elements
// than memory can hold throws in the toolkit. A line the toolkit cannot
// make sense of is passed over, as the toolkit does.
KRV_CORE_EXPORT bool parseSettingsText(const QByteArray& text, QVariantMap* values, QString* problem,
                                       const QString& folder = QString());

// The text that holds values; false, with the reason, when it could not be
// made.
KRV_CORE_EXPORT bool composeSettingsText(const QVariantMap& values, QByteArray* text, QString* problem,
                                         const QString& folder = QString());

} // namespace krv
