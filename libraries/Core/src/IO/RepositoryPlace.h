#pragma once

#include "IO/DataTreeIO.h"
#include "IO/FolderIdentity.h"
#include "krvCoreExport.h"

#include <QString>
#include <QStringList>

class StorableData;

namespace krv {

class RepositoryFolder;

// The repository that a stored item lives in: the folder of its tree file
// (the patient or the configuration repository's) and, for a patient, the
// binary data folder of the same repository, where the files of its items
// go (an export's copies, a picture, an image's pixels). Each folder by its
// path and by what it was (FolderIdentity) when the item was read from it or
// first stored into it. The item keeps its place whatever the settings name
// by now: every file of it is made, stored, removed and exported in these
// folders, opened and compared with what they were (open), and nowhere else.
// So a patient's files never lie in two repositories.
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

    // No repository's.
    RepositoryPlace() = default;

    // The repository that the setting of repository (Patients or
    // Configurations) names now, with, for patients, the binary data
    // folder that its setting names now; each as the program knows it from
    // its uses (unknown where it was not used yet, and then judged by the
    // first work in it). Nothing is made or told: what a folder's use finds
    // wrong is told by the work that opens it.
    static RepositoryPlace named(Repository repository);
    // The repository of the local file at path that is about to be read,
    // by what its folder is, not by its name: the folder that the patient,
    // the configuration or the binary data repository's setting names now,
    // or a folder that the program used as a repository's since the start,
    // also when path reaches it by a link or a bind mount (the place then
    // names it as the program used it). No repository's for any other
    // folder. A patient file's place takes the binary data folder that the
    // setting names now. Nothing is used, made or told.
    static RepositoryPlace ofFile(const QString& path);
    // The same for the local folder at path.
    static RepositoryPlace ofFolder(const QString& path);
    // The repository of item: its place, or, for an item never read nor
    // stored (a new patient whose first store failed), the repository the
    // settings name now, which the item takes and keeps from then on: its
    // first store goes there, with every file made for it before.
    static RepositoryPlace of(StorableData& item);

    bool isValid() const { return !m_tree.path.isEmpty(); }
    Repository repository() const { return m_repository; }
    // The repository that a part of this place belongs to.
    Repository repositoryOf(Part part) const;
    // The folder's absolute, clean path; empty for no repository's, and for
    // the binary data folder of a configuration or where its setting named
    // none.
    const QString& folder(Part part = Part::Tree) const { return part == Part::Tree ? m_tree.path : m_binary.path; }
    // What the folder was when the item was read from it or first stored
    // into it; unknown where the program had not used it yet.
    const FolderIdentity& identity(Part part) const
    {
        return part == Part::Tree ? m_tree.identity : m_binary.identity;
    }
    // Whether the local file at path lies directly in the tree folder, by
    // its path.
    bool holdsFile(const QString& path) const;
    // The canonical forms of its folders that are there, each ending with
    // "/": what the locations of its items are matched against to tell its
    // files from files elsewhere.
    QStringList canonicalFolders() const;

    // The folder of part, opened and compared (RepositoryFolder::at).
    RepositoryFolder open(Part part, Teller teller) const;

    // The same place with what part was found to be.
    RepositoryPlace withIdentity(Part part, const FolderIdentity& identity) const;

    // The same folders, whatever was known of them.
    bool operator==(const RepositoryPlace& other) const;
    bool operator!=(const RepositoryPlace& other) const { return !(*this == other); }

private:
    struct Folder
    {
        QString path;
        FolderIdentity identity;
    };

    RepositoryPlace(Repository repository, Folder tree, Folder binary);
    // The binary data folder that the setting names now, as known.
    static Folder namedBinaryData();

    Repository m_repository = Repository::Patients;
    Folder m_tree;
    Folder m_binary;
};

} // namespace krv
