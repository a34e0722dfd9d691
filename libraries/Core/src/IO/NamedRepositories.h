#pragma once

#include "IO/FolderIdentity.h"
#include "IO/Repository.h"
#include "IO/RepositoryPlace.h"
#include "krvCoreExport.h"

#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <vector>

class StorableData;

namespace krv {

// What the user named: the folders that the user's settings named together
// (a patient folder, a binary data folder, a configuration folder), which
// this object records in the user's own settings
// ("Korvel/Application/RepositoryFoldersNamed") with what each folder was
// when it was last named, and what each folder that the program used since
// the start is. This record is the one rule for which folders are a
// repository's and which binary data folders are a patient's: nothing that
// another user can make in a folder (a marker file), and nothing a patient
// file points to, makes a folder one, so a copied patient file or repository
// never reaches the original's files.
//
// A folder is known by what it is (FolderIdentity), never by how a path
// spells it: a folder that the record knows is that folder under any path
// that leads to it (a link, a bind mount, another mount point of the same
// share), and under every path the user named it by, also where such a path
// leads nowhere now. Which folder of a piece of work a file lies in is
// decided by HoldingFolders, given the folders and the names the user gave
// them (namesOf).
//
// The files of a patient are named, in its file, by a path that every member
// of a lab who reads the patient reaches: the path of a place's folder is
// the one that new files in it are named by (pathToName).
//
// One object per process, for every thread.
class KRV_CORE_EXPORT NamedRepositories
{
public:
    using Part = RepositoryPlace::Part;

    // The folders that the three settings named together at one time,
    // absolute and clean; empty for a setting that named none.
    struct Set
    {
        QString patients;
        QString binaryData;
        QString configurations;

        const QString& folder(Repository repository) const;
        bool operator==(const Set& other) const
        {
            return patients == other.patients && binaryData == other.binaryData
                   && configurations == other.configurations;
        }
    };

    static NamedRepositories& instance();

    // The settings key of the record.
    static const QString& recordKey();
    // The settings key where a record that could not be read is kept aside,
    // as it was, once it was told.
    static const QString& damagedRecordKey();

    // Records now, the folders that the settings name, as named together:
    // the newest set of the record (taken out of it where it was there
    // before), with what each of its folders was found to be since the start
    // (usedAs). The record is written into the user's settings where it
    // changed. It keeps 100 sets, the oldest going first, and forgets with
    // them what no set names any more.
    void record(const Set& now);
    // Forgets every set that names the patient folder folder (by a path the
    // user named it by, or by what it is): the user said it is gone for
    // good. What no set names any more is forgotten with it, and the record
    // is written. Only on the user's word: a folder that cannot be read is
    // never forgotten on its own.
    void forgetPatientFolder(const RepositoryPlace::Folder& folder);
    // What the program found folder to be at its first use since the start,
    // or when the setting last named it anew; unknown for a folder it did
    // not use.
    FolderIdentity usedAs(const QString& folder);
    void setUsedAs(const QString& folder, const FolderIdentity& identity);
    // What folder is as the program knows it: as used since the start, or
    // else as it was when the user last named it, as the record says;
    // unknown for a folder never named. A folder that a setting named once
    // stays known after the setting names another one. An item carries what
    // its folders were when it was read (RepositoryPlace); this says what
    // the user named since, which takes a drive that its file system cannot
    // tell from another.
    FolderIdentity knownAs(const QString& folder);
    // The paths the user named the folder known as identity by, that folder
    // by what it is (FolderIdentity::isSame); none for an unknown identity.
    QStringList namesOf(const FolderIdentity& identity);
    // As a new process: nothing used since the start; the record is read
    // from the settings again at its next use.
    void forget();

    // The repository whose tree folder holds the local file at path, which
    // is about to be read: a folder that the settings name now or named
    // before, by its path, or by what it is where path reaches it by a link
    // or a bind mount (the place then names it as the user named it). No
    // repository's for any other folder. Its binary data folders are the
    // read's to find (placeOfRead). Nothing is used, made or told.
    static RepositoryPlace placeOfFile(const QString& path);
    // The same for the local folder at path, as a tree folder (a folder that
    // was named as binary data folder only is the binary data repository's).
    static RepositoryPlace placeOfFolder(const QString& path);
    // The place of item, just read from the tree folder of read (as opened
    // and compared there). For a patient, its binary data folders are those
    // named together with its patient folder (by what the folders are) that
    // hold a file of its items (HoldingFolders), the one holding most first,
    // which takes its new files; a patient with no file in one yet takes the
    // one named with its patient folder last. A file anywhere else is no
    // repository's. An item read again from the same patient folder (another
    // program changed its file) keeps the binary data folders it had, as
    // they were then, and gains only a folder named with its patient folder
    // that holds a file of it now. Each folder is named by the path that new
    // files in it are named by (pathToName), a binary data folder by the path
    // its files already have in the patient's file where one leads to it
    // without a link.
    static RepositoryPlace placeOfRead(const RepositoryPlace& read, const StorableData& item);
    // Item, a patient read from its patient folder, takes what the user named
    // since it was read: it gains each binary data folder named with its
    // patient folder since then that holds a file of it, as it would at a
    // read again (placeOfRead), and keeps those it had. For the open patient
    // when the settings editor closes, so that a folder named there counts
    // at once.
    static void takeNamed(StorableData& item);
    // The folders that the user named for repository before and the
    // settings do not name now (neither by that path nor as another path of
    // the same folder), the one named last first, each as it is known, a
    // patient folder with the binary data folder named with it last: where
    // work that a later start finishes (a removal's journal, an import's
    // staging) may wait.
    static std::vector<RepositoryPlace> placesNamedBefore(Repository repository);
    // The patient folders whose patients may name files of the binary data
    // folders of place: its own, then every other patient folder named
    // together with one of them (that folder by any path the user named it
    // by), each a place of its own. For a removal, which keeps every file
    // that one of their patients names.
    static std::vector<RepositoryPlace> placesSharing(const RepositoryPlace& place);

    // The path by which the files of the folder at path (known as identity)
    // are named in a patient's file, and so reached by every member of a lab
    // who reads it: path with every link resolved, where that leads to the
    // folder, so that a link of one member's own (in the home folder, say)
    // never ends up in a file that others read. A bind mount or another
    // mount point is no link: path stays. Where the folder is not there, or
    // is another folder now, path stays too.
    static QString pathToName(const QString& path, const FolderIdentity& identity);

private:
    NamedRepositories() = default;

    // Reads the record from the settings, once after each forget. With the
    // lock held.
    void readRecord();
    // Keeps value, a record that cannot be read for damage, aside in the
    // settings and tells the user what was lost and what to do.
    void keepDamagedAside(const QVariant& value, const QString& damage);
    // Writes the record into the settings, forgetting what each folder was
    // where no set names it any more. With the lock held.
    void writeRecord();
    // One walk over the record's sets, the one named last first, for as long
    // as visit returns true. With the lock held.
    void walk(const std::function<bool(const Set& set)>& visit);
    // The folder at path as the program knows it.
    RepositoryPlace::Folder known(Part part, const QString& path);
    // Whether the folder named path is folder, by its path or by what it is.
    bool isFolder(const QString& path, const RepositoryPlace::Folder& folder);
    // The binary data folders named together with the patient folder
    // patients, the one named last first, each once.
    std::vector<RepositoryPlace::Folder> binaryDataNamedWith(const RepositoryPlace::Folder& patients);
    // The folder of the newest set named that matches, and which
    // repository it was named for; empty for none.
    QString findNamed(const std::function<bool(const QString&)>& matches, Repository* repository);
    // The tree folder of repository named folder, as known.
    RepositoryPlace treeOf(Repository repository, const QString& folder);

    // Held while the record and the folders known are read or changed.
    QRecursiveMutex m_mutex;
    // The folders used since the start, by clean path.
    std::map<QString, FolderIdentity> m_used;
    // What the user named, as recorded in the settings: the sets, oldest
    // first, and what each of their folders was when it was last named.
    std::vector<Set> m_sets;
    std::map<QString, FolderIdentity> m_recorded;
    bool m_recordRead = false;
    // Whether the log said that the oldest sets were dropped.
    bool m_toldDropped = false;
};

} // namespace krv
