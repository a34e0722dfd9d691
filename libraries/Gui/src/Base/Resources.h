#pragma once

#include "krvGuiExport.h"

#include <QIcon>
#include <QString>
#include <QStringList>

// Icons by name from the pictures compiled into the library under ":/icons"
// (the default theme in ":/icons/default"). Names are case-sensitive; an
// unknown name gives a placeholder picture, never a null icon.
class KRV_GUI_EXPORT Resources
{
public:
    // Without a theme, the themes of the search order come first, then the
    // other themes, then the default one; with a theme, that theme only.
    static QIcon icon(const QString& name, const QString& theme = QString());
    static void setIconSearchOrder(const QStringList& order);

    Resources() = delete;

private:
    // The path of the first entry below directory named name, depth first
    // in the order the resources list them; entries named "default" are
    // passed over. Empty when there is none.
    static QString search(const QString& directory, const QString& name);

    static QStringList m_order;
    static bool m_unregistered;
};
