/*
 * Records each copied folder and its files by name and stat result, and later deletes the entries
 * that still match that record. take() looks the copy up through the open repository folder and
 * adds it to m_made only once the folder and every file have passed. remove() goes through m_made,
 * clears each folder's files before the folder itself, and then empties the list. A reason string
 * carries the outcome of most checks: empty means that the check passed. take() belongs right
 * after the copy has finished, since the state it sees is what remove() compares with.
 */
#include "ExportCopies.h"

#include "IO/DataTreeIO.h"
#include "IO/FolderWalk.h"
#include "IO/RepositoryFolders.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>

namespace krv::oct {

namespace {

// Why an entry taken as a copy is not one: empty for a folder or regular
// file (wanted) of this user's.
QString notMadeHere(const struct stat& status, bool folder)
{
    const QString problem = krv::OpenFolder::kindOrOwnerProblem(status);
    if (!problem.isEmpty())
        return problem;
    // Tells only folders from everything else; other kinds of entry are left to the call above.
    // With folder false, a directory is what fails here.
    if (folder != S_ISDIR(status.st_mode))
        return folder ? QStringLiteral("it is not a folder") : QStringLiteral("it is not a regular file");
    return QString();
}

// Whether the entry is still the one taken, unchanged since.
bool isAsTaken(const struct stat& now, const struct stat& taken)
{
    // A write or a change of mode moves the change time, even where size and modification time
    // look the same. It suits files only: a folder's change time moves whenever an entry in it is
    // added or removed, so removeMade() compares folders by sameEntry() alone.
    return krv::OpenFolder::sameEntry(now, taken) && now.st_ctim.tv_sec == taken.st_ctim.tv_sec
           && now.st_ctim.tv_nsec == taken.st_ctim.tv_nsec;
}

} // namespace

ExportCopies::ExportCopies(krv::RepositoryFolder repository) : m_repository(std::move(repository))
{
    if (!m_repository.isUsable()) {
        m_openProblem = m_repository.problem().isEmpty()
                            ? QStringLiteral("the binary data folder %1 could not be opened: %2")
                                  .arg(m_repository.path(), m_repository.reason())
                            : m_repository.problem();
    }
}

bool ExportCopies::take(const QStringList& paths, QString* problem)
{
    if (!m_repository.folder().isOpen()) {
        *problem = m_openProblem;
        return false;
    }
    // paths.first() below needs at least one element.
    if (paths.isEmpty()) {
        *problem = QStringLiteral("Nothing was copied.");
        return false;
    }
    Made made;
    // The copy makes its folder below the path it was given, which is the
    // one opened here; every file must be in it (takeFiles).
    made.name = QFileInfo(QFileInfo(paths.first()).absolutePath()).fileName();
    QString why;
    // For a first path /data/bin/S1/a.tif the name is S1, looked up inside the open repository
    // folder and not by its full path.
    const krv::OpenFolder folder = krv::FolderWalk::openFolder(m_repository.folder(), made.name, &why);
    if (folder.isOpen()) {
        // This status is what removeMade() later knows the folder by. errno is read straight after
        // the call that failed, before another call can change it.
        why = folder.status(&made.status) ? notMadeHere(made.status, true) : krv::OpenFolder::systemReason(errno);
    }
    if (!why.isEmpty()) {
        *problem = m_repository.folder().pathOf(made.name) + QStringLiteral(": ") + why;
        return false;
    }
    if (!takeFiles(folder, paths, made, problem))
        return false;
    // Reached only when every file passed, so remove() never works on a half-checked copy.
    m_made.push_back(std::move(made));
    return true;
}

bool ExportCopies::takeFiles(const krv::OpenFolder& folder, const QStringList& paths, Made& made,
                             QString* problem) const
{
    for (const QString& path : paths) {
        const QFileInfo file(path);
        const QString name = file.fileName();
        // Compared as text once "." and ".." are resolved: /data/bin/x/../S1 equals /data/bin/S1.
        // Only the bare name is stored, so a file from another folder would later be looked up in
        // the wrong place.
        if (QDir::cleanPath(file.absolutePath()) != QDir::cleanPath(m_repository.folder().pathOf(made.name))) {
            *problem = QStringLiteral("The copy %1 is not in the folder %2.")
                           .arg(path, m_repository.folder().pathOf(made.name));
            return false;
        }
        // A name listed twice is one file, copied once.
        const bool taken = std::any_of(made.files.cbegin(), made.files.cend(),
                                       [&name](const auto& entry) { return entry.first == name; });
        if (taken)
            continue;
        struct stat status;
        const QString why =
            folder.entryStatus(name, &status) ? notMadeHere(status, false) : krv::OpenFolder::systemReason(errno);
        if (!why.isEmpty()) {
            *problem = folder.pathOf(name) + QStringLiteral(": ") + why;
            return false;
        }
        // The reference for isAsTaken(): a file still being written at this point would count as
        // changed in remove().
        made.files.emplace_back(name, status);
    }
    return true;
}

QString ExportCopies::whyNotInPlace() const
{
    return m_repository.lookAgain();
}

QStringList ExportCopies::remove()
{
    QStringList left;
    for (const Made& made : m_made)
        removeMade(made, left);
    // Cleared even when something was left, so a second call tries nothing again and returns an
    // empty list.
    m_made.clear();
    return left;
}

// With a.tif and b.tif taken and b.tif rewritten since, a.tif goes, b.tif is reported, and the
// folder, not being empty, stays and is reported too: two lines in left.
void ExportCopies::removeMade(const Made& made, QStringList& left) const
{
    const QString folderPath = m_repository.folder().pathOf(made.name);
    struct stat named;
    if (!m_repository.folder().entryStatus(made.name, &named)) {
        if (errno != ENOENT)
            left << folderPath + QStringLiteral(": ") + krv::OpenFolder::systemReason(errno);
        return;
    }
    QString reason;
    const krv::OpenFolder folder = krv::FolderWalk::openFolder(m_repository.folder(), made.name, &reason);
    struct stat opened;
    // The comparison uses the status of the opened folder, not the one found by name above, so it
    // holds for the very folder whose files are removed below.
    if (folder.isOpen() && !folder.status(&opened))
        reason = krv::OpenFolder::systemReason(errno);
    else if (folder.isOpen() && !krv::OpenFolder::sameEntry(opened, made.status))
        reason = QStringLiteral("it is not the folder the copy was made in: it was replaced meanwhile");
    if (!reason.isEmpty()) {
        left << folderPath + QStringLiteral(": ") + reason;
        return;
    }
    for (const auto& [name, status] : made.files) {
        struct stat now;
        if (!folder.entryStatus(name, &now)) {
            if (errno != ENOENT)
                left << folder.pathOf(name) + QStringLiteral(": ") + krv::OpenFolder::systemReason(errno);
            // One file that is gone or cannot be looked at does not keep the others from being
            // removed.
            continue;
        }
        // A file made after the copy went may have its number: its time of
        // change tells it apart.
        reason = isAsTaken(now, status) ? QString()
                                         : QStringLiteral("it was changed or replaced by another entry meanwhile");
        if (reason.isEmpty())
            folder.removeEntry(name, now, &reason);
        if (!reason.isEmpty())
            left << folder.pathOf(name) + QStringLiteral(": ") + reason;
    }
    // Not empty when anything else is in it now: that stays, and so does
    // the folder that holds it.
    if (!m_repository.folder().removeEntry(made.name, made.status, &reason))
        left << folderPath + QStringLiteral(": ") + reason;
}

} // namespace krv::oct
