#pragma once

#include "PatientFiles.h"
#include "RepositoryWork.h"
#include "WaitingWork.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryFolder.h"
#include "krvModulesExport.h"

#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace krv {
class OpenPlace;
}

// Where an import writes before anything of it is in the repositories: a
// hidden folder ".patient-import-<token>" in the binary-data repository for
// the copies of the binary data, and one of the same name in the patient
// repository for the new patient files (RepositoryWork: the token is a
// random UUID, and the import's lock file ".patient-import-<token>.lock" in
// the patient repository is made before either folder and removed after
// both). The repository lists none of them: its patients are the ".xml"
// files of its own folder, without hidden entries. Each folder is opened
// once, without following links, and every later step is taken relative
// to it.
//
// Each staging folder records, as soon as it is made, the folders of its
// import by their paths and what they are (FolderIdentity): the one in the
// patient repository both folders, the one in the binary-data repository
// the patient folder. A later start works in these, whatever the settings
// name then.
//
// commit() puts the entries in place by renaming them within their file
// system: every data folder first, then every patient file, so that a patient
// file that the repository lists names only files that are in place. Before
// the first rename it writes a journal of the renames (to a temporary file
// that is then renamed, so it is whole or absent). A program that ends during
// the renames leaves the journal: its next start completes them (recover).
// A staging folder without journal is an import that never got that far:
// the next start removes it. The lock keeps another program's start from
// doing either while the import goes on.
//
// Add Data and the batch import stage the copies of an export the same
// way, in the folders of the patient's own repository, and put them in
// place before the patient that names them is stored (placeCopies): their
// journal stays until that store is done (settle), so that a start after a
// program that ended in between keeps only the copies that a stored patient
// names.
class KRV_MODULES_EXPORT RepositoryStaging
{
public:
    // An entry of the staging: where the import writes it, and where commit
    // puts it. The first is a path through the descriptor of the opened
    // staging folder ("/proc/self/fd/<descriptor>/<name>"), valid while
    // the staging is open: whatever takes the staging folder's name
    // meanwhile, a write never goes anywhere else.
    struct Place
    {
        QString staged;
        QString final;
    };

    RepositoryStaging();
    // Removes the staging folders unless commit succeeded.
    ~RepositoryStaging();

    RepositoryStaging(const RepositoryStaging&) = delete;
    RepositoryStaging& operator=(const RepositoryStaging&) = delete;

    // Makes the staging folders; false, with the reason, when they cannot be
    // made.
    bool open(QString& reason);
    // The same in the folders of place, the repository a patient lives in
    // (krv::RepositoryPlace::of), opened and compared there whatever the
    // settings name by now: for the copies of an export for its items.
    bool open(const krv::RepositoryPlace& place, QString& reason);

    // A new, empty staged folder for binary data that becomes a folder of
    // the binary-data repository named after name (name, name_1, ...: the
    // first that neither the repository nor this staging has). Empty places,
    // with the reason, when it cannot be made.
    Place addDataFolder(const QString& name, QString& reason);
    // The same named base + "_" + the first number from 1 to last that
    // neither the repository nor this staging has; empty places, with the
    // reason, when every number is taken.
    Place addNumberedDataFolder(const QString& base, int last, QString& reason);
    // The place of a new patient file named after fileName, which ends with
    // ".xml" in any case; the file itself is written by the caller. The
    // final name ends in ".xml" and is never hidden, so that the repository
    // lists it and no clean-up at a start takes it for one of its own
    // entries: a name that starts with a dot gets "_" before it. Empty
    // places when every name is taken.
    Place addPatientFile(const QString& fileName);
    // Where a file below a final place of this staging is written before the
    // commit; empty for any other path.
    QString stagedPath(const QString& finalPath) const;

    // Puts every entry in place; a data folder that was left empty is removed
    // instead. False, with the reason, when an entry could not be put in
    // place: what was put in place is taken back, and the staging stays for
    // the destructor to remove. Then nothing of the import is in the
    // repositories, unless taking back failed too; the journal then stays
    // for the next start, which tries once more to complete the import.
    bool commit(QString& reason);

    // Puts the data folders in place, as commit does, for a change of a
    // patient that is stored afterwards and then names them (the copies of
    // an export that Add Data or the batch import made): the journal stays,
    // as one of copies, and with it the staging folders and the lock, until
    // settle(). A program that ends before leaves them for the next start,
    // which keeps of the copies only those that a readable patient names
    // (recover). False, with the reason, as commit: what could not be taken
    // back then stays with the journal for the next start, and settle()
    // does nothing.
    bool placeCopies(QString& reason);
    // Ends the staging once the patient that names the copies put in place
    // was stored, or once they were removed again: the journal, the staging
    // folders and the lock go; what was put in place stays.
    void settle();
    // Ends the staging of copies put in place, once the patient that names
    // them was stored or let go of: keeps the copies that a stored patient
    // of the repository names, removes the others (each entry only while it
    // is one the journal recorded), then settles. Where a patient file
    // there cannot be read, or an entry could not be removed safely, the
    // copies stay with their journal for the next start, which says where
    // they lie.
    void end();

    // At the start of the program: completes every import whose journal was
    // written, and removes every other staging folder that an ended program
    // left, except one that a running program holds. Imports are found in
    // the folders the settings name, and completed or removed in the folders
    // they record (an import of an earlier version, which records none, in
    // those the settings name): where such a folder is not there, or is
    // another folder under its name, the import is left whole for a later
    // start, and the log says so; so is an import staged in a folder named
    // before that its file system cannot tell from another, unread (each
    // import is told once). One whose folder no setting names now and is
    // no folder now (WaitingWork::cannotBeFinished) is told as one that no
    // start can finish, to the user at the first such start. A data folder that is neither staged nor
    // in place keeps the import's patient files from being put in place,
    // and so does one of its name in a binary data folder that does not
    // hold the import's staging (where an import of an earlier version is
    // looked for in the folder the settings name). It acts only on entries
    // of the exact names it gives, that are this user's own folders or
    // regular files, writable by nobody else, reached without following a
    // link; anything else is left and logged with why, one line per kind of
    // reason (LeftEntries). A
    // staging folder that holds a file that a readable patient of its
    // patient folder names, or files while a patient file there cannot be
    // read, or that cannot be completed, stays. The copies that a journal of
    // copies (placeCopies) names are kept where a readable patient of the
    // import's patient folder names a file of theirs, and removed otherwise
    // (each only while it is the folder put in place); while a patient file
    // there cannot be read, they stay with their journal, and the log says
    // where they lie. Tells on "WARNING" what it did and on
    // "ERROR" what it could not do.
    // What could not be removed safely (an entry of another user's in a
    // folder the program made, where the group may write) is kept with its
    // journal and told into leftBehind, for the start to tell the user, at
    // every start until it is gone.
    static void recover(WaitingWork::Found* waiting = nullptr, QStringList* leftBehind = nullptr);

    // The name that every staging folder starts with.
    static const QString& folderPrefix();

private:
    struct Recovery;
    struct Side;

    // Makes the staging folders in the repository folders that open gives:
    // the patient folder (0) and the binary data folder (1).
    bool openIn(const std::function<krv::RepositoryFolder(int)>& open, QString& reason);
    void discard();
    // Renames the entries in place; on a failure takes back what it renamed,
    // and says in takenBack whether that worked.
    bool moveInPlace(QString& reason, bool& takenBack);
    bool writeJournal(QString& reason) const;
    // Removes the data folders that were left empty.
    void dropEmptyDataFolders();

    // Completes or removes the import of token; inPatients tells whether
    // the patient folder the settings name has an entry of it, else it was
    // found staged in their binary data folder alone.
    static void recoverStaging(Recovery& recovery, const QString& token, bool inPatients);
    // Tells the imports staged in folder, one named before whose file
    // system cannot tell whether it is the folder they were staged in, as
    // waiting; nothing of them is read or done.
    static void tellWaitingIn(Recovery& recovery, const krv::RepositoryFolder& folder);
    // Completes or removes the imports found in the folders of recovery.
    static void recoverIn(Recovery& recovery);
    // Reads the record of the folders of an import in staging; present
    // tells whether there is one. Why it cannot be taken for one this
    // program wrote; empty when it can, or there is none.
    static QString readRecord(Recovery& recovery, const krv::OpenFolder& staging, QJsonObject* record,
                              bool* present);
    // Puts the entries of the journal in place, in folders, and removes the
    // journal; false, after telling why, when the import is left as it is.
    static bool completeStaging(Recovery& recovery, const krv::OpenPlace& folders, const Side& patientSide,
                                const Side& binarySide, const QByteArray& journal, const struct stat& journalStatus);
    // Keeps the copies of the journal of copies that a readable patient
    // names, removes the others, and then the journal; false, after telling
    // why, when they are left as they are.
    static bool endCopies(Recovery& recovery, const krv::OpenPlace& folders, const Side& patientSide,
                          const QByteArray& journal, const struct stat& journalStatus);
    // What endCopies and end do: removes the copies of the journal that no
    // stored patient of folders names, those it records entry by entry
    // whatever their mode (krv::TreeRemoval::removeRecorded). False, after
    // logging why, when they stay with their journal; leftBehind then
    // receives the words for the user where an entry could not be removed
    // safely.
    static bool removeUnnamedCopies(const krv::OpenPlace& folders, const QByteArray& journal, bool modesKept,
                                    const QString& journalPath, QString* leftBehind);
    // The files that the readable patients of the repositories' patient
    // folder name (PatientFiles::NamedFiles); unread receives the patient
    // files that could not be read.
    static PatientFiles::NamedFiles filesOfStoredPatients(const krv::OpenPlace& repositories, QStringList& unread);
    // Removes the staging folders unless a readable patient of the import's
    // patient folder names a file in them; completed tells whether the
    // import was put in place before.
    static bool removeStaging(Recovery& recovery, const krv::OpenPlace& repositories, const QString& name,
                              const Side& patientSide, const Side& binarySide, bool completed);

    QString m_patientFolder;
    QString m_binaryFolder;
    krv::OpenFolder m_patientRepository;
    krv::OpenFolder m_binaryRepository;
    // The import's lock, held from before the staging folders are made.
    RepositoryWork m_work;
    // The staging folders' name, and what was made under it.
    QString m_name;
    krv::OpenFolder m_patientStaging;
    struct stat m_patientStagingStatus = {};
    krv::OpenFolder m_binaryStaging;
    struct stat m_binaryStagingStatus = {};
    krv::OpenFolder m_patients;
    krv::OpenFolder m_data;
    std::vector<Place> m_dataFolders;
    std::vector<Place> m_patientFiles;
    QSet<QString> m_reserved;
    bool m_opened = false;
    // Whether the staging folder in the binary-data repository is one of
    // its own, apart from the one in the patient repository.
    bool m_madeBinaryFolder = false;
    bool m_committed = false;
    // Whether the data folders were put in place as copies, whose journal
    // stays until settle().
    bool m_placed = false;
    // Whether the journal is one of copies.
    bool m_copies = false;
};
