#include "IO/TreeRemoval.h"

#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"

#include <cerrno>

namespace krv {

bool TreeRemoval::removeTree(const OpenFolder& folder, const QString& name, QStringList* left)
{
    QString reason;
    const OpenFolder opened = FolderWalk::openFolder(folder, name, &reason);
    struct stat status;
    if (opened.isOpen() && !opened.status(&status))
        reason = OpenFolder::systemReason(errno);
    else if (opened.isOpen())
        reason = OpenFolder::ownEntryProblem(status);
    if (!reason.isEmpty()) {
        *left << folder.pathOf(name) + QStringLiteral(": ") + reason;
        return false;
    }
    return removeOpened(folder, name, opened, status, false, left);
}

bool TreeRemoval::removeTree(const OpenFolder& folder, const QString& name, const struct stat& expected,
                             QStringList* left, bool modesKept)
{
    QString reason;
    const OpenFolder opened = FolderWalk::openFolder(folder, name, &reason);
    struct stat status;
    if (opened.isOpen() && !opened.status(&status))
        reason = OpenFolder::systemReason(errno);
    else if (opened.isOpen() && !OpenFolder::sameEntry(status, expected))
        reason = QStringLiteral("it was replaced by another entry meanwhile");
    else if (opened.isOpen())
        reason = modesKept ? OpenFolder::ownEntryProblem(status) : OpenFolder::kindOrOwnerProblem(status);
    if (!reason.isEmpty()) {
        *left << folder.pathOf(name) + QStringLiteral(": ") + reason;
        return false;
    }
    return removeOpened(folder, name, opened, status, !modesKept || OpenFolder::isPrivateFolder(status), left);
}

bool TreeRemoval::removeOpened(const OpenFolder& folder, const QString& name, const OpenFolder& opened,
                               const struct stat& status, bool privateAbove, QStringList* left)
{
    if (!removeEntries(opened, privateAbove, left))
        return false;
    QString reason;
    if (folder.removeEntry(name, status, &reason))
        return true;
    *left << folder.pathOf(name) + QStringLiteral(": ") + reason;
    return false;
}

bool TreeRemoval::removeEntries(const OpenFolder& folder, bool privateAbove, QStringList* left)
{
    QStringList names;
    QString reason;
    if (!FolderWalk::list(folder, &names, &reason)) {
        *left << folder.path() + QStringLiteral(": it could not be listed: ") + reason;
        return false;
    }
    const auto problemOf = [privateAbove](const struct stat& status) {
        return privateAbove ? OpenFolder::kindOrOwnerProblem(status) : OpenFolder::ownEntryProblem(status);
    };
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
            if (below.isOpen() && !below.status(&opened))
                reason = OpenFolder::systemReason(errno);
            else if (below.isOpen())
                reason = problemOf(opened);
            if (reason.isEmpty()) {
                whole = removeOpened(folder, name, below, opened, privateAbove, left) && whole;
            } else {
                *left << folder.pathOf(name) + QStringLiteral(": ") + reason;
                whole = false;
            }
            continue;
        }
        const QString problem = problemOf(status);
        if (!problem.isEmpty() || !folder.removeEntry(name, status, &reason)) {
            *left << folder.pathOf(name) + QStringLiteral(": ") + (problem.isEmpty() ? reason : problem);
            whole = false;
        }
    }
    return whole;
}

} // namespace krv
