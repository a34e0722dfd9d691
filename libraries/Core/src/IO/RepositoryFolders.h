#pragma once

#include "Base/URI.h"
#include "IO/FolderIdentity.h"
#include "IO/Repository.h"
#include "IO/RepositoryLocation.h"
#include "krvCoreExport.h"

#include <QMutex>
#include <QRecursiveMutex>
#include <QString>

#include <functional>
#include <map>
#include <vector>

class StorableData;

namespace krv {

class RepositoryFolder;
class RepositoryPlace;

// A repository's setting: its value (the folder it names), its use (the
// folder that every piece of work beginning in the setting's folder finds
// there, made where it is missing, told where it went), its words for the
// user, and the opening of the setting's folder. What the user named over
// time, and with it which folders are a repository's, is the record's
// (NamedRepositories), which every use that finds a setting's value new
// tells what the settings name.
//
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
    friend QString settingValueOf(const QString& key, quint64* writes);

public:
    using Repository = krv::Repository;
    // Who tells the user what a use of a repository finds wrong: the use
    // itself, or a caller that tells it as the reason of its refusal (a
    // store, an import), whose words say what the problem says; the
    // problem then counts as told.
    enum class Teller { Use, Caller };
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
        // of its refusal, by that caller (krv::RepositoryFolders::Teller::Caller), which
        // passes it to krv::RepositoryFolders::tellRepositoryProblem when it has no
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

    // The repository locations as the settings name them. A location never
    // set is derived from the application's data directory and stored in
    // the settings; its folder is made by a use (repositoryFolder), never
    // here, where a folder that went would be made again under its name.
    // A location whose path would lead elsewhere than to the folder it
    // seems to name (a relative path, a host part, no scheme:
    // RepositoryLocation::leadsElsewhere) comes back empty, so that nothing
    // is read or written there; repositoryFolder says why.
    static krv::URI patientDirUri();
    static krv::URI configDirUri();
    static krv::URI binaryDataDirUri();

    // For every use of a repository (listing the patients, storing one, a
    // configuration, a copy into the binary data): the folder that its
    // setting names, made private to the user with the folders above it that
    // are missing (krv::makePrivateFolderPath) when it is missing and the
    // setting names it for the first time since the start; a folder that
    // was used and has gone since, or whose name another folder has taken
    // (FolderIdentity), is neither made again nor used, and used again once
    // it is back. Empty when there is none to use: the folder cannot be made
    // or has gone, or the setting names none for sure (RepositoryLocation),
    // and then problem says why in words for the user, which name the folder
    // or value, the setting and the reason. Each location's problem is told
    // to the user once, on the error channel ("UERROR"), by the use that
    // finds it; until the setting is written (another location, or the same
    // one named again), later uses find it quietly, and once the folder is
    // there it is used. A location that could not be derived ("[Not
    // Defined]", logged where it was) gives neither a folder nor a problem.
    // Costs a look at the settings and at the folder; any thread. What the
    // use found is what its caller works with: the setting is read once, by
    // the use, and a later change of it is judged by a later use.
    static QString repositoryFolder(Repository repository, QString* problem = nullptr, Teller teller = Teller::Use);

    // What the user is told the repository is: "patient repository",
    // "configuration repository", "binary data repository".
    static QString descriptionOf(Repository repository);
    // The key of the repository's setting ("Korvel/Application/...").
    static QString settingsKeyOf(Repository repository);
    // The codec scheme of the repository's tree files ("xml"); empty for
    // the binary data, whose files are read by codecs of their own.
    static QString codecSchemeOf(Repository repository);
    // The folder that the repository's setting names now, absolute and
    // clean, as a use judges the setting (the folder derived from the
    // application's data directory where none was set yet), but without a
    // use: nothing is made, compared or told. Empty where the setting names
    // none for sure. For code that asks whether a path lies in the
    // repository's folder before it uses the repository, so that work
    // elsewhere neither makes the folder nor finds its problem first.
    static QString namedFolder(Repository repository);

    // A repository whose folder is not used.
    struct UnmadeFolder
    {
        QString settingsKey;
        // The folder that could not be made; for a setting that names no
        // folder for sure, its value.
        QString folder;
        // The system's reason; for a setting, the words the user was told.
        QString reason;
    };

    // For the start of a program, before anything reads or locks a
    // repository: forgets what earlier uses found (as a new process) and
    // readies the three repository folders as repositoryFolder does, so that
    // a folder the settings name is there from the start as the default
    // ones are. What is not used is told to the user in one message that
    // names each folder or value, its setting and the reason, and returned;
    // nothing is made or stored anywhere else in its place.
    static std::vector<UnmadeFolder> makeRepositoryFolders();
    // The same without forgetting, for when the settings may have changed
    // (the settings editor was closed): what is new is told in one message.
    static std::vector<UnmadeFolder> checkRepositoryFolders();
    // As a new process: no location handled, used or told yet.
    static void forgetRepositoryFolders();

    // The user naming folders in the settings editor: the editor writes
    // each value as it is confirmed, but a value is no naming until the
    // editor closes, when the three values as they then stand are named
    // together. While a naming is open, every use judges the repository
    // settings by the values they had when it began (so a use neither
    // records a half-typed set nor switches a repository's folder), and
    // namedFolder gives those values too. end() judges the values as they
    // stand, as one naming: recorded as one set, made or told in one
    // message (checkRepositoryFolders). Namings may nest; the outermost
    // one's end judges. Any thread.
    class KRV_CORE_EXPORT Naming
    {
    public:
        Naming();
        // Ends the naming where end() did not.
        ~Naming();
        Naming(const Naming&) = delete;
        Naming& operator=(const Naming&) = delete;
        std::vector<UnmadeFolder> end();

    private:
        bool m_open = true;
    };

    // Called with the folder that the uses of a repository get whenever it
    // changes (another setting, the folder made anew or back), empty when
    // there is none to use any more; in the thread of the use that found the
    // change, under the lock that decided it, so that the followers learn
    // the changes in the order the uses decided them. A follower may use a
    // repository in its call. change is called until stopFollowing with the
    // number returned.
    static int followRepositoryFolder(Repository repository, FolderChange change);
    static void stopFollowing(int id);


    // The repository that the setting of repository names now, with, for
    // patients, the binary data folder that its setting names now; each as
    // the program knows it (unknown where it was not used yet, and then
    // judged by the first work in it), by the path that new files in it are
    // named by (NamedRepositories::pathToName). Nothing is made or told: what
    // a folder's use finds wrong is told by the work that opens it. For what
    // begins in the setting's folder: a listing, a new patient's first store.
    static RepositoryPlace placeNamed(Repository repository);
    // Uses the repository (repositoryFolder) and opens the folder the use
    // found, a link as its last step followed as the use follows it, and
    // compares what was opened with what the folder is: for what begins in
    // the setting's folder. What the use finds wrong is told as teller
    // says: a caller that tells it as the reason of its refusal passes
    // Teller::Caller. When another folder took the name between the use and
    // the open, a use made now says so; should that use find the folder
    // back already, the problem says that the folder was replaced while it
    // was opened. The folder opened is named by the path that new files in it
    // are named by, as placeNamed names it.
    static RepositoryFolder open(Repository repository, Teller teller = Teller::Use);
    // The repository of item: its place, or, for an item never read nor
    // stored (a new patient whose first store failed), the repository the
    // settings name now, which the item takes and keeps from then on: its
    // first store goes there, with every file made for it before.
    static RepositoryPlace placeOf(StorableData& item);

    static RepositoryFolders& instance();

    // Called at each step of every use until set again (empty: none).
    void setStepSeam(StepSeam seam);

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

    // A use finds the folder by its name: work in it goes through the
    // folder opened and compared (RepositoryFolder), never through that
    // name again.
    static Found useRepository(Repository repository, Teller teller = Teller::Use);
    // Tells the problem of use when it is new: for a caller that passed
    // Teller::Caller and then had no refusal to tell it in.
    static void tellRepositoryProblem(const Found& use);
    // Why the folder opened is not the folder of use: a use made now, with
    // teller, says it, or the folder was replaced while it was opened.
    static QString problemOfReplaced(Repository repository, const Found& use, Teller teller);
    // What a use of the repository finds; what it made is logged. The
    // setting is read by the use, under the lock that decides what it names.
    static Found useOf(Repository repository);
    // Uses the three repositories and tells what is new in one message.
    static std::vector<UnmadeFolder> checkAll();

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
    // As a new process: no location handled, used or told yet; the record
    // of what the user named is read again from the settings
    // (NamedRepositories::forget).
    void forget();
    // change is called whenever the folder of the repository of that
    // settings key changes, until stopFollowing with the number returned.
    int follow(const QString& settingsKey, FolderChange change);
    void stopFollowingNumber(int id);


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
        // Whether a start found it gone, against what the record knows.
        bool goneSinceNamed = false;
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
    // Tells the record what the settings name now.
    static void recordNamed();
    // The value of the setting key that uses judge, with how many times this
    // program wrote it: while a naming is open, the one it had when the
    // naming began; false where the setting is to be read as it stands.
    bool heldValue(const QString& key, QString* value, quint64* writes);
    // A naming begun (holding the values as they stand) or ended; whether
    // it was the outermost one.
    void beginNaming(const std::function<void()>& holdValues);
    bool endNaming();
    void holdValue(const QString& key, const QString& value, quint64 writes);

    // Held by a use from reading the value to the end of its announcement,
    // and while followers come and go. Recursive: a follower may use a
    // repository in its call.
    QRecursiveMutex m_mutex;
    std::map<QString, State> m_states;
    std::map<int, std::pair<QString, FolderChange>> m_followers;
    int m_nextFollower = 1;
    StepSeam m_seam;
    // The namings open, and the values that uses judge meanwhile, by
    // settings key. A lock of their own, taken for nothing else: a value is
    // read while the settings store may be held.
    QMutex m_namingMutex;
    int m_namings = 0;
    std::map<QString, std::pair<QString, quint64>> m_held;
};

} // namespace krv
