#pragma once

#include "Base/CaError.h"
#include "Base/FilesByFolder.h"
#include "Data/DataPointer.h"
#include "IO/RepositoryPlace.h"
#include "WaitingWork.h"
#include "krvModulesExport.h"

#include <QMultiHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace krv {
class LeftEntries;
class OpenFolder;
class OpenPlace;
class RepositoryFolder;
class RepositoryPlace;
}
class Patient;

// What a patient has on disk: its file in the patient repository and the
// files of its items (binary data) in the patient or binary-data
// repository. The patient manager stores and removes patients through it,
// and every failure is told to the user on "UERROR".
class KRV_MODULES_EXPORT PatientFiles
{
public:
    // Writes the patient to its file (a new one, never an existing one,
    // when it has none yet). True without patient; false, after telling
    // the user, when the patient could not be written: on "UERROR", or,
    // when the store gave up waiting for another program's store, in a
    // notice ("UINFO") after the user's Cancel and a warning ("UWARNING")
    // after the give-up (PatientStore::gaveUpWords). A patient whose file
    // another program changed or removed is not written (PatientStore):
    // the current patient holding changes made here is let go of only when
    // the user says so to the one question, else it stays as it is and
    // this is false; any other copy is read again or let go of, and it is
    // true, as nothing is left to keep. Where untold is given, a store that
    // failed for any other reason is not told, and why it failed, in plain
    // words, is put there instead, for a caller that tells it in the one
    // box of the user's action.
    static bool store(const DataPointer<Patient>& patient, QString* untold = nullptr);

    // Removes the patient's file, then its binary data: the regular files
    // that the locations of its items (as held and as last stored) name
    // inside the folders of the repository the patient lives in (whatever
    // the settings name by now), by what the folders are, whichever path the
    // locations reach them by (krv::OpenPlace::holding, as the export finds
    // them), and the folders that this leaves empty there. A file that
    // another stored patient names (of its patient folder, or of another
    // patient folder named together with the binary data folder), by
    // whatever path, or that is itself a patient file, stays; where such a
    // path cannot be followed to a file (a folder on the way is not there,
    // or may not be looked at), each file whose path ends as it does stays.
    // When one of these patient folders cannot be listed or another patient
    // file cannot be read, nobody can tell which files that patient names:
    // the binary data then stay whole, and the user is told which files
    // could not be read. Where only such patient folders, other than its
    // own, could not be listed, the user is asked instead whether they are
    // gone for good (askGoneForGood); answered Yes, they are forgotten and
    // the removal goes on without them. A file the patient names outside the folders of
    // its repository is no repository's: it stays, and the user is told
    // which; so does one on whose path a folder is not there or cannot be
    // looked at, with why. False, after telling the user, when the
    // patient's file could not be removed; its binary data are then left
    // untouched.
    //
    // The patient's file goes through DataIOManager::removePatient: under
    // the store lock, only while it is the file this program last read or
    // wrote, waiting for another program's store under a dialog that lets
    // the user give up (told in a notice, or in a warning when the wait
    // was given up after some seconds, and false). A file that another
    // program changed meanwhile stays,
    // with everything of the patient, and the copy in memory is read again.
    //
    // Before the patient's file goes, a journal is written in the patient
    // repository (".patient-removal-<token>.journal", which the repository
    // does not list), under the removal's lock (RepositoryWork), so that a
    // removal that the end of the program cuts short is finished at its next
    // start, and no other program's start finishes it meanwhile. It records
    // the folders the removal works in (the patient folder, then the binary
    // data folders), each by its path and what it is (FolderIdentity), and
    // names the patient by its GUID, its file by its name in the patient
    // folder, and each binary file by its folder and its path below it;
    // each file also by what it is (device, inode, time of its last change
    // and size), so that a file that took a freed name since is never taken
    // for it.
    static bool remove(const DataPointer<Patient>& patient);

    // At the start of the program: finishes every removal whose journal an
    // ended program left in the patient folder the settings name, or in a
    // patient folder the user named before (RepositoryFolders), as remove
    // would have, in the folders the journal records, whatever the settings
    // name now: the patient file named in the journal, when it is still the
    // file that holds that patient, then the files of the journal that are
    // still the files it named and that no readable patient of that
    // repository names (all stay when a patient file cannot be read). Where
    // a folder it records is not there, or is another folder under its name
    // (FolderIdentity, by the rule of every folder of a place: a drive that
    // cannot tell is taken where the user named the folder since), nothing
    // of it is done: the journal waits, whole, for a start at which the
    // folder is back, and the words of why, with what brings it back, go
    // into waiting for the start to tell the user; so do the journals of a
    // patient folder named before that its file system cannot tell from
    // another, which are not read until the user names it again. A journal
    // that lies in another folder than it was written in (a copy) waits the
    // same, and says so. A journal whose binary data folder no setting
    // names now and that is no folder now (WaitingWork::cannotBeFinished)
    // is told as one that no start can finish, once. A journal of an earlier
    // version, which records no folders, is finished in the binary data
    // folder that the setting names. It acts only on entries of the exact
    // names that remove gives, that are this user's own and writable by
    // nobody else, reached without following a link, and leaves alone a
    // removal that a running program holds; anything else is left and
    // logged with why, one line per kind of reason (LeftEntries). Tells on
    // "WARNING" what it did and on "ERROR" what it could not do.
    static void finishInterruptedRemovals(WaitingWork::Found* waiting = nullptr);

    // The patients stored in the patient repository, loaded. Each patient
    // file that could not be read, or the repository when it could not be
    // listed, is added to unread as "<path>: <reason>", naming the file
    // once (krv::fileErrorLine).
    static std::vector<DataPointer<Patient>> storedPatients(QStringList& unread);
    // The same for the repository of place, the one a patient lives in.
    // Where unlisted is given, a folder that could not be listed is told in
    // unread in a removal's words, and why goes there too.
    static std::vector<DataPointer<Patient>> storedPatients(const krv::RepositoryPlace& place, QStringList& unread,
                                                            QString* unlisted = nullptr);

    // A patient folder that could not be listed: as named, the binary data
    // folder it was named with, and why, in a removal's words.
    struct Unlisted
    {
        krv::RepositoryPlace::Folder folder;
        QString binaryData;
        QString why;
    };
    // What the stored patients of a repository name.
    struct NamedFiles
    {
        // Each file by what it is (its device and inode), whichever path
        // names it.
        QSet<QPair<quint64, quint64>> files;
        // The paths named that could not be followed to a file, by their
        // file names: a folder on the way is not there (a link removed, a
        // drive not mounted) or may not be looked at. Each may lead to a
        // file of the repository whose path ends as it does.
        QMultiHash<QString, QString> unresolved;
        // The patient folders named together with one of its binary data
        // folders, other than its own, that could not be listed: whether
        // each went for good, only the user can tell.
        std::vector<Unlisted> unlisted;

        // Whether the file of status, whose path below a folder of the
        // repository is below, may be one of them.
        bool names(const struct stat& status, const QString& below) const;
    };
    // The files of the patients stored in the repository of place, and in
    // every patient folder named together with one of its binary data
    // folders, and the files they name, whichever path names them; unread
    // as with storedPatients.
    static NamedFiles filesOfStoredPatients(const krv::RepositoryPlace& place, QStringList& unread);

    PatientFiles() = delete;

private:
    struct Journal;
    struct Removing;
    // What was done with the files of a removal.
    struct Removal
    {
        QStringList removed;
        // Every file that stays, with why.
        krv::FilesByFolder failed;
        // Files of other patients that could not be read: nothing was
        // removed then.
        QStringList unread;
        // Of them, the patient folders that could not be listed.
        std::vector<Unlisted> unlisted;
    };

    // The files of a removal: the folder of the place that holds each, by
    // its path, and the file's path below it.
    using HeldFiles = std::set<std::pair<QString, QString>>;
    // The local files named by the locations of the items below patient:
    // those that a folder of place holds go into held; those on whose path
    // a folder could not be looked at into unknown, where given, each with
    // why; the others, which lie outside the place, are returned, by the
    // paths the items keep.
    static QStringList filesOf(Patient* patient, const krv::OpenPlace& place, HeldFiles* held,
                               krv::FilesByFolder* unknown);
    // Removes the files of the journal that are still the files it named
    // and that no stored patient names, then their folders that became
    // empty, up to the repository; nothing when a stored patient cannot be
    // read.
    static Removal removeUnnamed(const krv::OpenPlace& repositories, const Journal& journal);
    // Where the files of the removal of patient stay only because patient
    // folders named with its binary data folders could not be listed
    // (removal), asks the user whether they are gone for good, with left
    // (what else the removal tells) below; answered Yes, they are forgotten
    // (NamedRepositories::forgetPatientFolder). Whether it asked, and the
    // answer.
    enum class GoneForGood { NotAsked, Yes, No };
    static GoneForGood askGoneForGood(const DataPointer<Patient>& patient, const Removal& removal,
                                      const QString& left);
    // Finishes the removal of token whose journal lies in folder, the
    // patient folder the settings name (path). Entries it leaves for a
    // reason of their own are added to left.
    static void finishRemoval(const krv::OpenFolder& folder, const QString& path, const QString& token,
                              const QStringList& parts, krv::LeftEntries& left, WaitingWork::Found* waiting);
    // What of the removal that journal records, which lies in folder
    // (path) and waits, was deleted, in words for the user.
    static QString whatWasDeleted(const krv::OpenFolder& folder, const QString& path, const Journal& journal);
    // Tells the removals journalled in folder, a patient folder named
    // before whose file system cannot tell whether it is the one they were
    // begun in, as waiting, each into waiting; nothing of them is done.
    static void tellWaitingIn(const krv::RepositoryFolder& folder, WaitingWork::Found* waiting);
    // Finishes the removals whose journals lie in folder (path), a patient
    // folder that the settings name or named before.
    static void finishRemovalsIn(const krv::OpenFolder& folder, const QString& path, WaitingWork::Found* waiting);
    // Opens the folders that journal, which lies in folder (path), records,
    // each compared with what it was when the removal began (for a journal
    // of an earlier version, which records none, the binary data folder the
    // setting names), into repositories. Why the removal must wait for a
    // later start, where one of them is not there or is another folder
    // now; empty when all are there. forGood receives the folder where it
    // is one that no start can finish the removal in
    // (WaitingWork::cannotBeFinished), found how its name leads now.
    static QString openJournalled(const krv::OpenFolder& folder, const QString& path, const Journal& journal,
                                  krv::OpenPlace* repositories, krv::RepositoryPlace::Folder* forGood = nullptr,
                                  krv::FolderIdentity::Comparison* found = nullptr);
    // Under the store lock, with the patient's file open as file (status
    // its status) in folder and about to go: reads what it names and writes
    // the journal of the removal.
    static CaError beginRemoval(const krv::OpenPlace& open, const DataPointer<Patient>& patient,
                                const krv::OpenFolder& folder, int file, const struct stat& status,
                                Removing* removing);
    // After the removal found the patient's file changed by another
    // program (error): reads the patient again (PatientStore::refresh) and
    // gives the words of the refusal, which say whether it was read again,
    // or could not be read again and why, and what became of it.
    static QString readAgainAfterChange(const DataPointer<Patient>& patient, const CaError& error);
    // Takes the removal's lock and writes its journal of what removing
    // names.
    static CaError writeJournal(const krv::OpenPlace& open, Removing* removing);
};
