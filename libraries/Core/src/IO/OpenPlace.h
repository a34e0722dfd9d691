#pragma once

#include "IO/FolderIdentity.h"
#include "IO/HoldingFolders.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryPlace.h"
#include "krvCoreExport.h"

#include <QString>

#include <list>
#include <memory>
#include <vector>

namespace krv {

class RepositoryFolder;

// The folders of a repository's place that one piece of work acts in
// together (an export, a patient's removal, the start that finishes one, the
// start that completes or removes an import), each opened once and compared
// with what it was for the work (RepositoryFolder::at), the tree folder
// first, then the binary data folders. Which of them a file lies in is
// decided here, for the whole piece of work, by what the folders are and by
// every path the user named each by (HoldingFolders, NamedRepositories): a
// file named through another path than the place's is the same file. A
// folder that may not be worked in stays, with why, and holds the files
// named below its names, so that the work tells that it went rather than
// that its files lie elsewhere.
class KRV_CORE_EXPORT OpenPlace
{
public:
    using Part = RepositoryPlace::Part;

    // One folder of the place.
    struct Folder
    {
        Part part = Part::Tree;
        // The folder as opened and compared; null where it may not be
        // worked in.
        const OpenFolder* folder = nullptr;
        // Its path as the place names it.
        QString path;
        // What it was compared with; unknown where it could not be looked
        // at.
        FolderIdentity identity;
        // Why it may not be worked in (RepositoryFolder::refusalWords);
        // empty where it may.
        QString refusal;
        // The same as the folder's problem (RepositoryFolder::problem) and
        // the system's reason (RepositoryFolder::reason), apart.
        QString problem;
        QString reason;
        // Whether it went since the place was read, rather than never there.
        bool gone = false;
    };

    // No folders.
    OpenPlace() = default;
    // Opens every folder of place, compared (RepositoryFolder::at), whatever
    // the settings name by now.
    explicit OpenPlace(const RepositoryPlace& place);
    OpenPlace(OpenPlace&& other) noexcept;
    OpenPlace& operator=(OpenPlace&& other) noexcept;
    OpenPlace(const OpenPlace&) = delete;
    OpenPlace& operator=(const OpenPlace&) = delete;
    ~OpenPlace();

    // Adds a folder opened by the caller, which outlives this, as the next
    // folder of the place (the tree folder first).
    void add(const OpenFolder& folder, const QString& path);
    // Adds a folder opened for this alone.
    void keep(OpenFolder folder, const QString& path);
    // Opens the folder of a record (a journal's, a staging's) as the next
    // folder of the place, compared with what it was when the work was in
    // it; why the work must wait for a later start where it is not there or
    // is another folder now, empty when it was added. On a drive that
    // cannot tell (cannotTell), the folder is taken where a setting names
    // its path now and it is what the program took under that name since.
    // found, where given, receives how what has the recorded path stands
    // to the folder (Undecided where the drive cannot tell).
    QString openRecorded(const RepositoryPlace::Folder& recorded, FolderIdentity::Comparison* found = nullptr);
    // Leaves out the folders that may not be worked in, for work that acts
    // only in those that are there.
    void leaveOutUnusable();

    const std::vector<Folder>& folders() const { return m_folders; }
    bool isEmpty() const { return m_folders.empty(); }
    // The tree folder, which must be open.
    const OpenFolder& patients() const { return *m_folders.front().folder; }
    // The first binary data folder; the tree folder where the place has
    // none of its own.
    const Folder& binaryData() const { return m_folders.size() > 1 ? m_folders[1] : m_folders.front(); }
    // Whether the tree folder and the first binary data folder are one.
    bool isShared() const;
    // The place of the folders as opened, those that may not be worked in
    // left out.
    RepositoryPlace place() const;
    // The folder that holds the local file at path, by its number in
    // folders(), and the file's path below it.
    HoldingFolders::Held holding(const QString& path) const;

    // Why work recorded in folder waits for a later start, in words for the
    // user that name the folder, say what became of it and what brings it
    // back; for a folder whose file system cannot tell, that, and how the
    // user names it as the one.
    static QString waitingWords(const RepositoryFolder& folder);
    // Whether the file system of what has folder's name cannot tell whether
    // it is the folder (FolderIdentity::Comparison::Undecided), also where
    // it gave it another inode: a drive that numbers its folders anew at
    // each mount (fusefat). Only the user's word takes such a folder.
    static bool cannotTell(const RepositoryFolder& folder);

private:
    // Whether opened, what has the name path now on a file system that
    // cannot tell whether it is the recorded folder, is taken on the
    // user's word: a setting names that path now, and opened is what the
    // program took under it since.
    static bool isNamedOnTrust(const QString& path, const OpenFolder& opened);
    // The words of waitingWords for a folder at path whose file system
    // cannot tell, named by the setting key.
    static QString undecidedWords(const QString& path, const QString& key);

    void append(Part part, const OpenFolder* folder, const QString& path, const FolderIdentity& identity);

    std::vector<Folder> m_folders;
    // The folders this opened; a list, so that the folders keep their
    // places.
    std::list<OpenFolder> m_opened;
    // Built at the first question which folder holds a file.
    mutable std::unique_ptr<HoldingFolders> m_holding;
};

} // namespace krv
