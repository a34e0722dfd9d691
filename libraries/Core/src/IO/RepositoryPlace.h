#pragma once

#include "IO/DataTreeIO.h"
#include "IO/FolderIdentity.h"
#include "krvCoreExport.h"

#include <QString>
#include <QStringList>

#include <vector>

class StorableData;

namespace krv {

class OpenFolder;
class RepositoryFolder;

// The repository that a stored item lives in: the folder of its tree file
// (the patient or the configuration repository's) and, for a patient, the
// binary data folders of its repository that hold the files of its items
// (an export's copies, a scan's images), the one that new files go into
// first. Each folder by its path and by what it was (FolderIdentity) when
// the item was read from it or first stored into it. Which folders these
// are is read from the patient itself, never from what a setting names at
// that moment: the folder its file lies in, and the binary data folders its
// files lie in. The item keeps its place whatever the settings name by
// now: every file of it is made, stored, removed and exported in these
// folders, opened and compared with what they were (open), and nowhere
// else. So a patient's files never lie in two repositories; one whose files
// lay in two binary data folders before (made by an earlier version, while
// the setting named one and then the other) is found whole in both.
//
// A place that is not valid is no repository's: the item's file lies in a
// folder the user named (an export, say), or it was never stored.
class KRV_CORE_EXPORT RepositoryPlace
{
public:
    using Repository = DataTreeIO::Repository;
    using Teller = DataTreeIO::Teller;
    // The folders of a repository.
    enum class Part { Tree, BinaryData };
    // One folder of the place.
    struct Folder
    {
        Part part = Part::Tree;
        // Absolute and clean.
        QString path;
        // What it was when the item was read from it or first stored into
        // it; unknown where it could not be looked at then.
        FolderIdentity identity;
    };

    // No repository's.
    RepositoryPlace() = default;

    // The repository that the setting of repository (Patients or
    // Configurations) names now, with, for patients, the binary data
    // folder that its setting names now; each as the program knows it from
    // its uses (unknown where it was not used yet, and then judged by the
    // first work in it). Nothing is made or told: what a folder's use finds
    // wrong is told by the work that opens it. For what begins in the
    // setting's folder: a listing, a new patient's first store.
    static RepositoryPlace named(Repository repository);
    // The repository whose tree folder holds the local file at path, which
    // is about to be read: by what its folder is, not by its name, the
    // folder that the patient or the configuration repository's setting
    // names now, or a folder that the program used as a repository's since
    // the start, also when path reaches it by a link or a bind mount (the
    // place then names it as the program used it). No repository's for any
    // other folder. Its binary data folders are the read's to find
    // (ofRead). Nothing is used, made or told.
    static RepositoryPlace ofFile(const QString& path);
    // The same for the local folder at path, as a tree folder (a folder
    // that the binary data setting names is the binary data repository's).
    static RepositoryPlace ofFolder(const QString& path);
    // The place of item, just read from the tree folder of read (as opened
    // and compared there; its binary data folders are not asked): for a
    // patient, its binary data folders are those that hold the folders of
    // its items' files, as each is now (a folder that the item's place had
    // from an earlier read or store of the same file keeps what it was
    // then). A folder counts as a binary data folder where the program
    // marked it as one (markBinaryData), where the binary data setting names
    // it, or where the program used it as one since the start; files
    // anywhere else are no repository's. The one holding the most files
    // takes new files. Where no file tells, the item keeps the binary data
    // folders its place had, or has none yet (of).
    static RepositoryPlace ofRead(const RepositoryPlace& read, const StorableData& item);
    // The repository of item: its place, or, for an item never read nor
    // stored (a new patient whose first store failed), the repository the
    // settings name now, which the item takes and keeps from then on: its
    // first store goes there, with every file made for it before. A patient
    // of a repository that holds no file of it yet takes the binary data
    // folder that the setting names now for its first file, and keeps it.
    static RepositoryPlace of(StorableData& item);

    // The place of the folders that a record of work names (a journal that
    // a later start finishes): its tree folder and binary data folders as
    // recorded, each with what it was then. Nothing is looked at: the work
    // opens and compares them.
    static RepositoryPlace ofFolders(Repository repository, const Folder& tree, std::vector<Folder> binary);

    // Marks the folder open as binary data as a binary data folder of this
    // program's repositories, so that the patients whose files lie there
    // are known to live there whatever the settings name later: an empty
    // file of its own, made once. False, with the reason, where it could
    // not be made.
    static bool markBinaryData(const OpenFolder& binaryData, QString* error = nullptr);
    // The name of that file.
    static const QString& binaryDataMarkName();

    bool isValid() const { return !m_tree.path.isEmpty(); }
    Repository repository() const { return m_repository; }
    // The repository that a part of this place belongs to.
    Repository repositoryOf(Part part) const;
    // The folder's absolute, clean path: the tree folder, or the binary
    // data folder that new files go into. Empty for no repository's, and
    // for the binary data folder of a configuration or of a patient that
    // took none yet.
    const QString& folder(Part part = Part::Tree) const;
    // What the folder was when the item was read from it or first stored
    // into it; unknown where that is not known.
    const FolderIdentity& identity(Part part) const;
    // Every folder of the place: the tree folder first, then the binary
    // data folders, the one that takes new files first.
    std::vector<Folder> folders() const;
    // The folder of the place that the local file at path lies in or below,
    // by its absolute, clean path (no link followed); null for none. The
    // innermost where one lies inside another.
    const Folder* folderHolding(const QString& path) const;
    // Whether the local file at path lies directly in the tree folder, by
    // its path.
    bool holdsFile(const QString& path) const;
    // The canonical forms of its folders that are there, each ending with
    // "/": what the locations of its items are matched against to tell its
    // files from files elsewhere.
    QStringList canonicalFolders() const;

    // The folder of part, opened and compared (RepositoryFolder::at).
    RepositoryFolder open(Part part, Teller teller = Teller::Caller) const;
    // The same for any folder of the place (folders()).
    RepositoryFolder open(const Folder& folder, Teller teller = Teller::Caller) const;

    // The same place with what part was found to be.
    RepositoryPlace withIdentity(Part part, const FolderIdentity& identity) const;

    // The same folders, whatever was known of them.
    bool operator==(const RepositoryPlace& other) const;
    bool operator!=(const RepositoryPlace& other) const { return !(*this == other); }

private:
    RepositoryPlace(Repository repository, Folder tree, std::vector<Folder> binary);
    // The binary data folder that the setting names now, as known; none
    // where it names none.
    static std::vector<Folder> namedBinaryData();
    // The binary data folder at path, where it is one (ofRead); none else.
    static std::vector<Folder> binaryDataFolderAt(const QString& path);
    // The place whose only folder is folder.
    RepositoryPlace narrowedTo(const Folder& folder) const;

    Repository m_repository = Repository::Patients;
    Folder m_tree;
    // The one that new files go into first.
    std::vector<Folder> m_binary;
};

} // namespace krv
