/*
 * Lists the work entries lying in a repository folder, judges whether work recorded for some
 * folder can still be finished, and keeps in the settings the paths already told as unfinishable.
 * tellUnfinishable adds to that list and forgetGone drops the paths that are gone, so that work
 * lying at such a path later is told afresh.
 */
#include "WaitingWork.h"

#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

// The work told as one that cannot be finished, by path.
const QString toldKey = QStringLiteral("Korvel/Application/UnfinishableWorkTold");

// Read only where it was written: a key read with a default is added to
// the settings, and a start with nothing to tell writes nothing.
QStringList toldBefore()
{
    return krv::Settings::isKey(toldKey) ? krv::Settings::get(toldKey, QVariant(QStringList())).toStringList()
                                         : QStringList();
}

bool liesThere(const QString& path)
{
    // lstat looks at the entry itself, so a link whose target is gone still counts as there.
    struct stat status;
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0;
}

} // namespace

QStringList WaitingWork::in(const krv::RepositoryFolder& folder, const IsWork& isWork)
{
    QStringList names;
    const krv::OpenFolder listed = krv::OpenFolder::openChosen(folder.path());
    // A folder that cannot be opened or listed gives the same empty result as one without work.
    if (!listed.isOpen() || !krv::FolderWalk::list(listed, &names))
        return QStringList();
    QStringList work;
    for (const QString& name : names) {
        if (isWork(listed, name))
            work << listed.pathOf(name);
    }
    return work;
}

bool WaitingWork::cannotBeFinished(const krv::RepositoryPlace::Folder& recorded, krv::FolderIdentity::Comparison found)
{
    using Comparison = krv::FolderIdentity::Comparison;
    using Repository = krv::RepositoryFolders::Repository;
    // Undecided is no proof that the folder is gone, so such work keeps waiting.
    if (found == Comparison::Same || found == Comparison::Undecided || !recorded.isKnown())
        return false;
    for (const Repository repository : {Repository::Patients, Repository::BinaryData, Repository::Configurations}) {
        const QString named = krv::RepositoryFolders::namedFolder(repository);
        if (named.isEmpty())
            continue;
        // One setting that names the recorded path, or the same folder under another path, is
        // enough to keep the work finishable.
        if (QDir::cleanPath(named) == recorded.path || recorded.identity.compareWith(named) == Comparison::Same)
            return false;
    }
    return true;
}

void WaitingWork::tellUnfinishable(Found* found, const QString& path, const QString& words)
{
    KRV_WARNING << words;
    QStringList told = toldBefore();
    // The log gets the words at every call, found only at the first for a path.
    if (told.contains(path))
        return;
    told << path;
    krv::Settings::set(toldKey, QVariant(told));
    if (found)
        found->unfinishable << words;
}

void WaitingWork::forgetGone()
{
    const QStringList told = toldBefore();
    QStringList kept;
    for (const QString& path : told) {
        if (liesThere(path))
            kept << path;
    }
    // Writes only on a change: of three told paths with one gone, two are kept and stored; with
    // none gone, nothing is written.
    if (kept.isEmpty() && krv::Settings::isKey(toldKey))
        krv::Settings::remove(toldKey);
    else if (kept.size() != told.size())
        krv::Settings::set(toldKey, QVariant(kept));
}
