#pragma once

#include "IO/RepositoryLocation.h"
#include "krvCoreExport.h"

#include <QMutex>
#include <QRecursiveMutex>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace krv {

// The folders of the repositories as every use of them finds them, the
// start's included: a folder that the setting names and that is missing is
// made private to the user with the folders above it that are missing
// (makePrivateFolderPath), once for a location not handled before and
// again when it has gone since; a location that cannot be used (its folder
// cannot be made, or it names none for sure: RepositoryLocation) is found
// to be so once, and so told to the user once, until the setting names
// another location or the folder is there. A use costs a look at the
// folder; nothing is made or told again while the setting stays and the
// folder is there. One object per process, for every thread.
class KRV_CORE_EXPORT RepositoryFolders
{
public:
    // Called with the folder that a repository's uses now get whenever it
    // changes: another setting, a folder made anew, or none (empty) any
    // more. In the thread of the use that found the change.
    using FolderChange = std::function<void(const QString& folder)>;

    // What a use of a repository finds.
    struct Found
    {
        // The folder to use; empty when there is none.
        QString folder;
        // The folder that the setting names, made or not; empty when it
        // names none for sure.
        QString named;
        // Why there is none, in words for the user (the folder, its setting
        // and the reason); empty when there is one, and for a location that
        // names no folder and is left alone.
        QString problem;
        // Whether this use is the first to find the problem: it is told now.
        bool newProblem = false;
        // Whether the problem is that the folder could not be made, rather
        // than that the setting names none that is used; reason is the
        // system's then.
        bool unmade = false;
        QString reason;
        // Whether this use made the folder.
        bool made = false;
    };

    static RepositoryFolders& instance();

    // Finds the folder that value, the setting of repository, names for a
    // use of it, making it when it is missing. The value is judged
    // (RepositoryLocation) only when it is not the one handled last, so
    // that a use while the setting stays costs a look at the folder. A
    // repository without settings key is left alone: nothing is made for
    // it, and it has no problem.
    Found use(const RepositoryLocation::Repository& repository, const QString& value);
    // As a new process: no location handled or told yet.
    void forget();

    // change is called whenever the folder of the repository of that
    // settings key changes, until stopFollowing with the number returned.
    int follow(const QString& settingsKey, FolderChange change);
    void stopFollowing(int id);

    // The words that tell the user of these problems in one message: the
    // folders that could not be made with what to do about them, then each
    // location that names none that is used. Empty when none is new.
    static QString toldText(const std::vector<Found>& found);

private:
    RepositoryFolders() = default;

    // What is known of a repository's location.
    struct State
    {
        QString value;
        QString folder;
        QString problem;
        bool unmade = false;
        QString reason;
        // The folder last announced to the followers.
        QString announced;
    };

    // Finds the folder of state, or makes it; whether it was made now.
    static bool ready(const RepositoryLocation::Repository& repository, State& state, Found* found);
    void announce(const QString& settingsKey, const QString& folder);

    QMutex m_mutex;
    std::map<QString, State> m_states;
    // A follower may use a repository in its call.
    QRecursiveMutex m_followersMutex;
    std::map<int, std::pair<QString, FolderChange>> m_followers;
    int m_nextFollower = 1;
};

} // namespace krv
