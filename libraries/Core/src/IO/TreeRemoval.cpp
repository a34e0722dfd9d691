/*
 * Removes a folder tree depth first through open descriptors and collects in left the reason for
 * whatever stays. The public functions open the top folder, check it, and choose the rule (a
 * Problem) by which the entries below are judged. removeOpened and removeEntries then call each
 * other down the tree, passing that one rule along unchanged. A refused entry doesn't stop the
 * work: its siblings are still tried, and only the folders above it stay.
 */
#include "IO/TreeRemoval.h"

#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"

#include <cerrno>

namespace krv {

namespace {

QString ownProblem(const struct stat& status)
{
    return OpenFolder::ownEntryProblem(status);
}

QString kindOrOwner(const struct stat& status)
{
    return OpenFolder::kindOrOwnerProblem(status);
}

} // namespace

// With no expected status to compare with, the folder is judged by ownEntryProblem alone, and the
// same rule holds for everything below it.
bool TreeRemoval::removeTree(const OpenFolder& folder, const QString& name, QStringList* left)
{
    QString reason;
    const OpenFolder opened = FolderWalk::openFolder(folder, name, &reason);
    struct stat status;
    if (opened.isOpen() && !opened.status(&status))
        reason = OpenFolder::systemReason(errno);
    else if (opened.isOpen())
        reason = OpenFolder::ownEntryProblem(status);
    // Past this point the folder is open and status is filled, which removeOpened relies on.
    if (!reason.isEmpty()) {
        *left << folder.pathOf(name) + QStringLiteral(": ") + reason;
        return false;
    }
    return removeOpened(folder, name, opened, status, ownProblem, left);
}

bool TreeRemoval::removeTree(const OpenFolder& folder, const QString& name, const struct stat& expected,
                             QStringList* left, bool modesKept)
{
    struct stat status;
    const OpenFolder opened =
        openExpected(folder, name, expected, modesKept ? Problem(ownProblem) : Problem(kindOrOwner), &status, left);
    if (!opened.isOpen())
        return false;
    // The top folder's mode decides for the whole tree: at 0700 everything below is judged by kind
    // and owner, while at 0755 with modes kept each entry must pass ownEntryProblem. Without kept
    // modes the mode says nothing, so kind and owner decide throughout.
    const bool privateAbove = !modesKept || OpenFolder::isPrivateFolder(status);
    return removeOpened(folder, name, opened, status, privateAbove ? Problem(kindOrOwner) : Problem(ownProblem),
                        left);
}

bool TreeRemoval::removeRecorded(const OpenFolder& folder, const QString& name, const struct stat& expected,
                                 const Entries& recorded, QStringList* left)
{
    // Kind and owner come first, so a foreign entry is reported as such and not as unrecorded. The
    // lambda holds recorded by reference, which is enough because it is used only during this
    // call.
    const Problem problemOf = [&recorded](const struct stat& status) {
        const QString problem = OpenFolder::kindOrOwnerProblem(status);
        if (!problem.isEmpty())
            return problem;
        if (!recorded.contains({quint64(status.st_dev), quint64(status.st_ino)}))
            return QStringLiteral("it is none of the entries that the program recorded when it made them");
        return QString();
    };
    struct stat status;
    // The top folder is checked by kind and owner, not against recorded, because recordBelow
    // leaves the folder it starts from out of the set.
    const OpenFolder opened = openExpected(folder, name, expected, kindOrOwner, &status, left);
    return opened.isOpen() && removeOpened(folder, name, opened, status, problemOf, left);
}

OpenFolder TreeRemoval::openExpected(const OpenFolder& folder, const QString& name, const struct stat& expected,
                                     const Problem& problemOf, struct stat* status, QStringList* left)
{
    QString reason;
    OpenFolder opened = FolderWalk::openFolder(folder, name, &reason);
    // The status is taken from the opened descriptor, so what is compared and judged is the very
    // folder that will be emptied, even if the name is given to another one meanwhile.
    if (opened.isOpen() && !opened.status(status))
        reason = OpenFolder::systemReason(errno);
    else if (opened.isOpen() && !OpenFolder::sameEntry(*status, expected))
        reason = QStringLiteral("it was replaced by another entry meanwhile");
    else if (opened.isOpen())
        reason = problemOf(*status);
    if (reason.isEmpty())
        return opened;
    *left << folder.pathOf(name) + QStringLiteral(": ") + reason;
    return OpenFolder();
}

bool TreeRemoval::recordBelow(const OpenFolder& opened, Entries* entries, QString* reason)
{
    QStringList names;
    if (!FolderWalk::list(opened, &names, reason))
        return false;
    for (const QString& name : names) {
        struct stat status;
        // An entry that can't be looked at is skipped without failing. Should it turn up again,
        // removeRecorded finds it unrecorded and leaves it.
        if (!opened.entryStatus(name, &status))
            continue;
        entries->insert({quint64(status.st_dev), quint64(status.st_ino)});
        if (!S_ISDIR(status.st_mode))
            continue;
        const OpenFolder below = FolderWalk::openFolder(opened, name, reason);
        // Fails on the first folder that can't be opened or listed; entries then keeps what was
        // gathered so far and is no full record.
        if (!below.isOpen() || !recordBelow(below, entries, reason))
            return false;
    }
    return true;
}

bool TreeRemoval::removeOpened(const OpenFolder& folder, const QString& name, const OpenFolder& opened,
                               const struct stat& status, const Problem& problemOf, QStringList* left)
{
    // The contents go first, since a folder must be empty to be removed. When something below
    // stayed, its reason is already in left, so none is added for this folder.
    if (!removeEntries(opened, problemOf, left))
        return false;
    QString reason;
    if (folder.removeEntry(name, status, &reason))
        return true;
    *left << folder.pathOf(name) + QStringLiteral(": ") + reason;
    return false;
}

bool TreeRemoval::removeEntries(const OpenFolder& folder, const Problem& problemOf, QStringList* left)
{
    QStringList names;
    QString reason;
    if (!FolderWalk::list(folder, &names, &reason)) {
        *left << folder.path() + QStringLiteral(": it could not be listed: ") + reason;
        return false;
    }
    bool whole = true;
    for (const QString& name : names) {
        struct stat status;
        if (!folder.entryStatus(name, &status)) {
            // Gone meanwhile: nothing to remove.
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            const OpenFolder below = FolderWalk::openFolder(folder, name, &reason);
            struct stat opened;
            // Judged again from the opened folder, because the name may have come to stand for
            // another entry since entryStatus.
            if (below.isOpen() && !below.status(&opened))
                reason = OpenFolder::systemReason(errno);
            else if (below.isOpen())
                reason = problemOf(opened);
            if (reason.isEmpty()) {
                // removeOpened stands before whole, so that && can't skip the removal once an
                // earlier entry was left.
                whole = removeOpened(folder, name, below, opened, problemOf, left) && whole;
            } else {
                *left << folder.pathOf(name) + QStringLiteral(": ") + reason;
                whole = false;
            }
            continue;
        }
        const QString problem = problemOf(status);
        // A refused entry never reaches removeEntry; status goes along so that only the entry
        // judged here is removed.
        if (!problem.isEmpty() || !folder.removeEntry(name, status, &reason)) {
            *left << folder.pathOf(name) + QStringLiteral(": ") + (problem.isEmpty() ? reason : problem);
            whole = false;
        }
    }
    return whole;
}

} // namespace krv
