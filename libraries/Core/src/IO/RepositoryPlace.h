#pragma once

#include "IO/FolderIdentity.h"
#include "IO/Repository.h"
#include "krvCoreExport.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace krv {

class OpenFolder;
class OpenPlace;
class RepositoryFolder;

// The repository that a stored item lives in: the folder of its tree file
// (the patient or the configuration repository's) and, for a patient, the
// binary data folders of its repository that hold the files of its items
// (an export's copies, a scan's images), the one that new files go into
// first. Each folder by its path, which new files in it are named by, and by
// what it was (FolderIdentity) when the item was read from it or first
// stored into it. A value: which folders these are is the rule of what the
// user named (NamedRepositories), decided
// when the item is read or first stored, never from what a setting names
// later. The item keeps its place whatever the settings name by now: every
// file of it is made, stored, removed and exported in these folders, opened
// and compared with what they were (open), and nowhere else.
//
// A place that is not valid is no repository's: the item's file lies in a
// folder the user named (an export, say), or it was never stored.
class KRV_CORE_EXPORT RepositoryPlace
{
public:
    using Repository = krv::Repository;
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

        // Whether it is a folder that can be told from another: its path
        // absolute and clean, and what it was known.
        bool isKnown() const;
        // The folder as a record of work that a later start finishes keeps
        // it (a journal): its path and what it was, as text.
        QJsonObject toJson() const;
        // The folder of a record that toJson wrote, as part; none
        // (isKnown false) for anything else.
        static Folder fromJson(const QJsonValue& value, Part part);
        // The folder open as opened, which the work found at path.
        static Folder ofOpen(Part part, const QString& path, const OpenFolder& opened);
    };

    // No repository's.
    RepositoryPlace() = default;
    // The repository whose tree folder is tree, with those binary data
    // folders, the one that takes new files first (none for a
    // configuration).
    RepositoryPlace(Repository repository, Folder tree, std::vector<Folder> binary);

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
    // The binary data folders, the one that takes new files first.
    const std::vector<Folder>& binaryData() const { return m_binary; }
    // Whether the local file at path lies directly in the tree folder, by
    // what the folders are (HoldingFolders): the tree folder as it was when
    // the item was read, under any path that leads to it.
    bool holdsFile(const QString& path) const;

    // The folder of part, opened and compared (RepositoryFolder::at).
    RepositoryFolder open(Part part) const;
    // The same for any folder of the place (folders()).
    RepositoryFolder open(const Folder& folder) const;
    // Every folder of the place, opened and compared, for a piece of work
    // that acts in them together and asks which of them a file lies in.
    OpenPlace open() const;

    // The same place with what part was found to be.
    RepositoryPlace withIdentity(Part part, const FolderIdentity& identity) const;
    // The same tree folder with those binary data folders.
    RepositoryPlace withBinaryData(std::vector<Folder> binary) const;

    // The same folders, whatever was known of them.
    bool operator==(const RepositoryPlace& other) const;
    bool operator!=(const RepositoryPlace& other) const { return !(*this == other); }

private:
    // The place whose only folder is folder.
    RepositoryPlace narrowedTo(const Folder& folder) const;

    Repository m_repository = Repository::Patients;
    Folder m_tree;
    // The one that new files go into first.
    std::vector<Folder> m_binary;
};

} // namespace krv
