#pragma once

#include "IO/FolderIdentity.h"
#include "IO/RepositoryPlace.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace krv {
class OpenFolder;
class RepositoryFolder;
}

// The work (an import's staging, a removal's journal) that an ended
// program left and a start cannot finish now, and how a start tells it.
class WaitingWork
{
public:
    WaitingWork() = delete;

    // What a start found of such work, in words for the user.
    struct Found
    {
        // Work that a later start finishes once its folders are back.
        QStringList waiting;
        // Work in a folder that no setting names any more and that is no
        // folder now: no start can finish it, and the user is told once.
        QStringList unfinishable;
    };

    // Whether the entry name of the folder listed is a piece of work.
    using IsWork = std::function<bool(const krv::OpenFolder& listed, const QString& name)>;

    // The paths of the entries of folder that isWork takes for work; none
    // where it cannot be listed. Only listed: nothing in the folder is read
    // or acted on.
    static QStringList in(const krv::RepositoryFolder& folder, const IsWork& isWork);

    // Whether work recorded in the folder recorded, whose name found now
    // leads as found says, can never be finished by a start as things
    // stand: no setting names that folder now (by its path, or as the
    // folder a setting's path leads to), and what has its name is no folder
    // or another one. A lab that moved the folder to a new disk and named
    // the new one has its files there; the work was in the folder retired.
    // A folder the settings name, gone for now (a drive not mounted), and a
    // folder whose file system cannot tell (Undecided) are not: the user
    // brings those back.
    static bool cannotBeFinished(const krv::RepositoryPlace::Folder& recorded, krv::FolderIdentity::Comparison found);

    // Tells the work at path that cannot be finished, in words: on the log
    // at every start, to the user (into found) at the first start that
    // finds it only. What was told is kept in the user's settings for as
    // long as the work lies there.
    static void tellUnfinishable(Found* found, const QString& path, const QString& words);
    // Forgets the work told before that no longer lies where it was told.
    static void forgetGone();
};
