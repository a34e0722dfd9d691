/*
 * Finds an icon by walking the compiled-in resource folders for an entry whose base name matches.
 * Without a theme there are up to three passes, each made only while no path is found: the themes
 * of m_order, everything under the icon root, then the default theme.
 */
#include "Base/Resources.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString iconRoot = QStringLiteral(":/icons");
const QString defaultTheme = QStringLiteral("default");
const QString placeholderPath = QStringLiteral(":/krvGui/placeholder");

} // namespace

// Outside any namespace, where the resource's init function is declared.
// Registering a bundle that is registered already changes nothing.
static void registerSecondBundle()
{
    Q_INIT_RESOURCE(krvGuiIconsMore);
}

QStringList Resources::m_order;
bool Resources::m_unregistered = true;

QIcon Resources::icon(const QString& name, const QString& theme)
{
    // The second bundle has to be registered before the first search, or its pictures would not be
    // found.
    if (m_unregistered) {
        registerSecondBundle();
        m_unregistered = false;
    }

    QString path;
    if (theme.isEmpty()) {
        for (const QString& ordered : m_order) {
            path = search(iconRoot + '/' + ordered, name);
            if (!path.isEmpty())
                break;
        }
    }
    if (path.isEmpty())
        path = search(theme.isEmpty() ? iconRoot : iconRoot + '/' + theme, name);
    if (path.isEmpty() && theme.isEmpty())
        path = search(iconRoot + '/' + defaultTheme, name);
    return QIcon(path.isEmpty() ? placeholderPath : path);
}

void Resources::setIconSearchOrder(const QStringList& order)
{
    m_order = order;
}

QString Resources::search(const QString& directory, const QString& name)
{
    const QFileInfoList entries =
        QDir(directory).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        // baseName() stops at the first dot, so "Add.png" is found as "Add".
        const QString baseName = entry.baseName();
        // Only the entries are tested, not the starting folder, so a search that begins in
        // ":/icons/default" still works.
        if (baseName == defaultTheme)
            continue;
        if (baseName == name)
            return entry.absoluteFilePath();
        if (entry.isDir()) {
            const QString found = search(entry.absoluteFilePath(), name);
            if (!found.isEmpty())
                return found;
        }
    }
    return QString();
}
