/*
 * Keeps a list of cleaned folder paths under one settings key and reads it afresh for each
 * question or change. A folder enters the list before work begins in it and leaves only when a
 * look inside shows no entry with the import or removal prefix. Both changes save the settings at
 * once.
 */
#include "WorkFolders.h"

#include "RepositoryWork.h"

#include "Base/Settings.h"
#include "IO/FolderIdentity.h"
#include "IO/FolderWalk.h"
#include "IO/NamedRepositories.h"
#include "IO/OpenFolder.h"

#include <QDir>
#include <QVariant>

#include <algorithm>

const QString& WorkFolders::settingsKey()
{
    static const QString key = QStringLiteral("Korvel/Application/WorkBegunIn");
    return key;
}

QStringList WorkFolders::marked()
{
    // Read only where it was written: a key read with a default is added to
    // the settings.
    return krv::Settings::isKey(settingsKey())
               ? krv::Settings::get(settingsKey(), QVariant(QStringList())).toStringList()
               : QStringList();
}

void WorkFolders::add(const QString& folder)
{
    // Cleaning works on the text alone, so "/data/p/" and "/data//p" both become "/data/p" and
    // share one mark; has() must clean the same way to find it.
    const QString clean = QDir::cleanPath(folder);
    QStringList folders = marked();
    if (folders.contains(clean))
        return;
    folders << clean;
    krv::Settings::set(settingsKey(), QVariant(folders));
    krv::Settings::saveDB();
}

bool WorkFolders::has(const QString& folder)
{
    return marked().contains(QDir::cleanPath(folder));
}

void WorkFolders::forgetFinished()
{
    const QStringList folders = marked();
    if (folders.isEmpty())
        return;
    QStringList kept;
    for (const QString& folder : folders) {
        // An empty mount point in the place of a drive not mounted says
        // nothing of the work on the drive.
        const krv::OpenFolder opened = krv::OpenFolder::openChosen(folder);
        const krv::FolderIdentity known = krv::NamedRepositories::instance().knownAs(folder);
        QStringList names;
        // Doubt keeps the mark: a folder that cannot be opened or listed, or whose known identity
        // does not compare as Same, stays. The names are looked at last, since they count only for
        // the right folder.
        if (!opened.isOpen()
            || (known.isKnown()
                && known.compareWithOpen(opened.descriptor()) != krv::FolderIdentity::Comparison::Same)
            || !krv::FolderWalk::list(opened, &names)
            || std::any_of(names.cbegin(), names.cend(), [](const QString& name) {
                   return name.startsWith(RepositoryWork::importPrefix())
                          || name.startsWith(RepositoryWork::removalPrefix());
               }))
            kept << folder;
    }
    // Order is preserved, so equal lists mean nothing was dropped and no save is needed.
    if (kept == folders)
        return;
    if (kept.isEmpty())
        krv::Settings::remove(settingsKey());
    else
        krv::Settings::set(settingsKey(), QVariant(kept));
    krv::Settings::saveDB();
}
