#pragma once

#include "IO/FolderIdentity.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryPlace.h"
#include "krvModulesExport.h"

#include <QString>

#include <list>
#include <vector>

namespace krv {
class RepositoryFolder;
}

// The folders of one repository's place that a piece of work acts in
// together (a patient's removal, the start that finishes one, the start
// that completes or removes an import), each opened once and compared with
// what it was for the work: the patient folder first, then the binary data
// folders. Each keeps the canonical path that the locations of items are
// matched against, and place() the folders as they were opened, for the
// question which files the patients of the repository name.
class KRV_MODULES_EXPORT OpenedPlace
{
public:
    struct Folder
    {
        const krv::OpenFolder* folder;
        QString path;
        // Ending with "/".
        QString canonical;
    };

    OpenedPlace() = default;
    OpenedPlace(const OpenedPlace&) = delete;
    OpenedPlace& operator=(const OpenedPlace&) = delete;

    // Opens every folder of at, compared (krv::RepositoryFolder::at),
    // whatever the settings name by now. False with the reason when its
    // patient folder cannot be opened. goneBinaryData gets the words of a
    // binary data folder that went since the place was read: its files went
    // with it. A binary data folder that was never there is left out.
    bool open(const krv::RepositoryPlace& at, QString* reason, QString* goneBinaryData);
    // Adds a folder opened by the caller, which outlives this, as the next
    // folder of the place (the patient folder first).
    void add(const krv::OpenFolder& folder, const QString& path);
    // Adds a folder opened for this alone.
    void keep(krv::OpenFolder folder, const QString& path);
    // Opens the folder of a record (a journal's, a staging's) as the next
    // folder of the place, compared with what it was when the work was in
    // it; why the work must wait for a later start where it is not there or
    // is another folder now, empty when it was added. found, where given,
    // receives how what has the recorded path stands to the folder.
    QString openRecorded(const krv::RepositoryPlace::Folder& recorded,
                         krv::FolderIdentity::Comparison* found = nullptr);

    const std::vector<Folder>& folders() const { return m_folders; }
    bool isEmpty() const { return m_folders.empty(); }
    const krv::OpenFolder& patients() const { return *m_folders.front().folder; }
    // The first binary data folder; the patient folder where the place has
    // none of its own, or where the two are one folder.
    const Folder& binaryData() const { return m_folders.size() > 1 ? m_folders[1] : m_folders.front(); }
    // Whether the patient folder and the first binary data folder are one.
    bool isShared() const;
    // The place of the folders as opened.
    krv::RepositoryPlace place() const;
    // The folder that the canonical path file lies in or below, the
    // innermost where one lies in another; -1 for none.
    int holding(const QString& file) const;

    // Why work recorded in folder waits for a later start, in words for the
    // user that name the folder, say what became of it and what brings it
    // back; for a folder whose file system cannot tell, that, and how the
    // user names it as the one.
    static QString waitingWords(const krv::RepositoryFolder& folder);

private:
    std::vector<Folder> m_folders;
    // The folders this opened; a list, so that the folders keep their
    // places.
    std::list<krv::OpenFolder> m_opened;
};
