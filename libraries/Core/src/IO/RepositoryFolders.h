#pragma once

#include "Base/URI.h"
#include "IO/FolderIdentity.h"
#include "IO/RepositoryLocation.h"
#include "krvCoreExport.h"

#include <QRecursiveMutex>
#include <QString>

#include <functional>
#include <map>
#include <vector>

namespace krv {

// The folders of the repositories as every use of them finds them, the
// start's included. A folder that the setting names and that is missing is
// made private to the user with the folders above it that are missing
// (makePrivateFolderPath) when the setting names a location not handled
// before. A folder that this program has used (found there or made) is that
// folder only while what has its name is the same folder (FolderIdentity, as
// the first use found it): once it has gone (moved, removed, its drive
// unmounted), or another folder has its name (a share unmounted above it or
// on it, a link or a new folder in its place), or its drive was mounted anew
// and its file system cannot tell whether it is the same, it is not made
// again nor used: an empty folder in its place would take the stores that
// belong in the one that went, and a share mounted again over it would hide
// them. It is used again once it is back. When the setting is written to
// name a folder (its value changed, or written again as it was: the settings
// editor's value typed again, any set), what has that name then is the
// folder from then on, even where this program used another folder under
// the name before: the user named it. A use, the settings file read again
// with the same value, and the program's own derivation of a default name
// nothing. With nothing under the name then, the folder used before stays
// the one awaited there, and none is made in its place. A location that
// cannot be used (its folder cannot be made or has gone, or it names none
// for sure: RepositoryLocation) is found to be so once, and so told to the
// user once, until the setting names another location or the folder is
// there. A use costs a look at the folder; nothing is made or told again
// while the setting stays and the folder is there. One object per process,
// for every thread.
class KRV_CORE_EXPORT RepositoryFolders
{
public:
    // Called with the folder that a repository's uses now get whenever it
    // changes: another setting, a folder made anew, none (empty) any more,
    // the folder back. In the thread of the use that found the change, in
    // the order in which the uses found them.
    using FolderChange = std::function<void(const QString& folder)>;
    // Reads the setting's value into value, and with it how many times
    // this program has written the setting into writes; false when there is
    // none to judge (a location that could not even be derived).
    using ValueReader = std::function<bool(QString* value, quint64* writes)>;
    // Where a use stands, for a test that lets another use run there.
    enum class Step { ValueRead, Decided };
    using StepSeam = std::function<void(Step step, const QString& settingsKey)>;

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
        // Whether this use is the first to find the problem and it is still
        // to be told: by the use, or, where its caller tells it as the reason
        // of its refusal, by that caller (DataTreeIO::Teller::Caller), which
        // passes it to DataTreeIO::tellRepositoryProblem when it has no
        // refusal to tell it in after all.
        bool newProblem = false;
        // Whether the problem is that the folder could not be made, rather
        // than that the setting names none that is used; reason is the
        // system's then.
        bool unmade = false;
        QString reason;
        // Whether the problem is that the folder, used before, has gone:
        // nothing, or another folder, has its name.
        bool gone = false;
        // What the folder is, as the program first used it: what a caller
        // that opens folder compares the folder it opened with. Unknown
        // when there is none.
        FolderIdentity identity;
        // Whether this use made the folder.
        bool made = false;
        // The setting's value that this use judged.
        QString value;
        // The location as the setting named it at this use, with folder as
        // its path: where codecs list and name files. Invalid when there is
        // no folder to use.
        krv::URI location;
    };

    static RepositoryFolders& instance();

    // Finds the folder that the setting of repository, as read reads it,
    // names for a use of it, making it when it is missing and not used
    // before. The value is judged (RepositoryLocation) only when it is not
    // the one handled last or was written since, so that a use while the
    // setting stays costs a look at the folder. Reading the value, judging
    // it and telling the followers are one step for all uses of every
    // thread: a use that read a value neither decides nor announces after a
    // use that read a later one. A repository without settings key is left
    // alone: nothing is made for it, and it has no problem.
    Found use(const RepositoryLocation::Repository& repository, const ValueReader& read);
    // What folder was when this program last found it as a repository's
    // folder (as it was first used, or as its setting last named it);
    // unknown for a folder not used since the start. A folder that a
    // setting named once stays known after the setting names another one.
    // An item carries what its folders were when it was read
    // (RepositoryPlace); this record says what the user named since, which
    // takes a drive that its file system cannot tell from another.
    FolderIdentity usedAs(const QString& folder);
    // The folder used since the start that the folder open as descriptor,
    // found under the name path, is: path itself where a folder of that
    // name was used, else the used folder that it is by what it is (path
    // reaches it by a link or a bind mount); empty for any other folder.
    QString usedFolderOf(int descriptor, const QString& path);
    // As a new process: no location handled, used or told yet.
    void forget();
    // Called at each step of every use until set again (empty: none).
    void setStepSeam(StepSeam seam);

    // change is called whenever the folder of the repository of that
    // settings key changes, until stopFollowing with the number returned.
    int follow(const QString& settingsKey, FolderChange change);
    void stopFollowing(int id);

    // The words that tell the user of these problems in one message: the
    // folders that could not be made with what to do about them, then each
    // folder that has gone and each location that names none that is used.
    // Empty when none is new.
    static QString toldText(const std::vector<Found>& found);
    // What became of a folder that went since this program used it, by what
    // has its name now (found: anything but Same), for the words that tell
    // of it: "it was moved, renamed or removed, or ...".
    static QString whatBecameOf(FolderIdentity::Comparison found);

private:
    RepositoryFolders() = default;

    // What is known of a repository's location.
    struct State
    {
        QString value;
        // How many times the setting was written when value was read.
        quint64 writes = 0;
        QString folder;
        QString problem;
        bool unmade = false;
        QString reason;
        bool gone = false;
        // How what has the folder's name stood to it when it was last found
        // gone.
        FolderIdentity::Comparison goneAs = FolderIdentity::Comparison::Same;
        // The folder last announced to the followers, and how many
        // announcements were begun.
        QString announced;
        quint64 announcements = 0;
    };

    // The setting names folder anew: the folder that has its name now is
    // the one used from now on. Whether that is another folder than the
    // one used under the name before.
    bool namedAnew(const QString& folder);
    // Finds the folder of state, or makes it; whether it was made now.
    bool ready(const RepositoryLocation::Repository& repository, State& state, Found* found);
    void announce(State& state, const QString& settingsKey, const QString& folder);
    void reached(Step step, const QString& settingsKey) const;

    // Held by a use from reading the value to the end of its announcement,
    // and while followers come and go. Recursive: a follower may use a
    // repository in its call.
    QRecursiveMutex m_mutex;
    std::map<QString, State> m_states;
    // The folders used since the start, by clean path, as each was when it
    // was first used or its setting last named it.
    std::map<QString, FolderIdentity> m_used;
    std::map<int, std::pair<QString, FolderChange>> m_followers;
    int m_nextFollower = 1;
    StepSeam m_seam;
};

} // namespace krv
