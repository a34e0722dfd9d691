#pragma once

#include "Base/CaError.h"
#include "Base/URI.h"
#include "IO/OpenFolder.h"
#include "krvCoreExport.h"

#include <QString>

namespace krv {

// A folder opened once by the path it is known by, for one piece of work on
// its files: the path names the folder and its files in messages, and
// whatever is read, written or named in it goes through the descriptor
// opened, relative to folder() (its OpenFolder steps, a lock, an AtomicFile
// of it) or, for code that takes only paths (the codecs, the transports),
// through pathThrough(), throughUri() and reach(), which the system resolves
// to the folder opened whatever has its name by now.
//
// A folder that the user chose by its path (an export's or an import's
// folder, the folder of a file of no repository's) is opened so (chosen,
// ofFile): there is nothing to compare it with, and it is worked in as
// opened. A repository's folder is had only compared (RepositoryFolder,
// built on this), so that no caller takes a chosen folder for one.
//
// Code that writes the binary parts of items (the encoders, the transports,
// IO::createUri) is given the folder it writes in, where there is one: the
// files that lie directly in it go through its descriptor, and a new file
// named without a store is named there. A folder that is not open (none)
// leads nothing through it.
class KRV_CORE_EXPORT OpenedFolder
{
public:
    // The kinds of tree file that a folder holds.
    enum class Tree { Patient, Configuration };
    // A new tree file of the folder: where it lies (the location an item
    // keeps, named by path()), where code that takes only paths writes it
    // (through the folder's descriptor), and its name in the folder.
    struct TreeFile
    {
        krv::URI location;
        krv::URI through;
        QString name;
    };

    // None: not open, of no path.
    OpenedFolder() = default;
    OpenedFolder(OpenedFolder&& other) = default;
    OpenedFolder& operator=(OpenedFolder&& other) = default;
    OpenedFolder(const OpenedFolder&) = delete;
    OpenedFolder& operator=(const OpenedFolder&) = delete;

    // The folder at the local location directory that the user named, whose
    // files are named by its codec scheme, opened once by its path; a link
    // as its last step is followed.
    static OpenedFolder chosen(const krv::URI& directory);
    // The folder of the local file at path, as chosen.
    static OpenedFolder ofFile(const QString& path);

    // Whether the folder is open and may be worked in.
    bool isUsable() const { return m_folder.isOpen() && m_problem.isEmpty(); }
    // Why the folder is not open (the system's reason, or that a setting
    // names no folder); empty when it is.
    const QString& reason() const { return m_reason; }
    // The null error while the folder may be worked in. Else, for a
    // repository's folder that may not be (RepositoryFolder::problem),
    // DataTreeIO::folderUnusableError with the problem; for a folder that
    // could not be opened, DataTreeIO::ioError that names it and why.
    CaError refusal() const;
    // refusal() in words for the user; empty while it may be worked in.
    QString refusalWords() const;

    // The folder as opened for work on its files; not open when it may not
    // be worked in.
    bool isOpen() const { return m_folder.isOpen(); }
    const OpenFolder& folder() const { return m_folder; }
    // The folder as opened, for a caller that keeps it beyond this object
    // (a staging that works in it for a while); this is not open
    // afterwards. Not open when it may not be worked in.
    OpenFolder takeFolder();
    // Its path as the user, the use or the place names it, for messages.
    const QString& path() const { return m_path; }
    // The folder with the codec scheme of its location, for naming files.
    const krv::URI& location() const { return m_location; }
    // path() and name joined, for messages.
    QString pathOf(const QString& name) const;
    // The path by which code that takes only paths reaches the entry name
    // of the folder opened (OpenFolder::descriptorPath()). Valid while this
    // object lives and the folder is open.
    QString pathThrough(const QString& name) const;
    // location(), the folder as reached through its descriptor: for code
    // that takes only locations (a codec's listing, a transport's naming).
    krv::URI locationThrough() const;
    // location, a file directly in this folder by its path, as reached
    // through the folder's descriptor: its schemes kept, its path that of
    // pathThrough.
    krv::URI throughUri(const krv::URI& location) const;
    // A local location of this folder (its scheme kept) for an entry that
    // was named through the folder's descriptor: the same entry named by
    // path(). An invalid URI when through names no entry directly in the
    // folder as reached through its descriptor.
    krv::URI named(const krv::URI& through) const;

    // Whether the local folder at path is this folder as its files are
    // named (path(), however the path is spelt: "a/b/../c" is "a/c"); never
    // while it is not open.
    bool isAt(const QString& path) const;
    // The path by which code that takes only paths reaches the local file
    // at path: through the folder's descriptor where it lies directly in
    // this folder as its files are named, else path itself. A file of a
    // subfolder, of another folder or the folder itself is reached by its
    // path. Messages name a file by path, never by what this gives.
    QString reach(const QString& path) const;

    // A new file of that kind named after name, as the codec of the
    // folder's codec scheme names it (DataTreeIO::createPatientUri and
    // createConfigurationUri). Nothing is made: the codec is given the
    // folder through its descriptor, where every folder of the path is
    // there, so that a folder that has gone is never made again under its
    // name. Empty, with error (refusal() where the folder may not be worked
    // in), when the folder is not open or the codec refuses the name.
    TreeFile newTreeFile(Tree tree, const QString& name, CaError& error) const;

protected:
    krv::URI m_location;
    QString m_path;
    OpenFolder m_folder;
    // Why the folder is not open.
    QString m_reason;
    // Why a repository's folder may not be worked in, though it could be
    // opened (RepositoryFolder); a chosen folder has none.
    QString m_problem;

private:
    // DataTreeIO::ioError that names the folder, which could not be opened
    // for reason.
    CaError notOpened(const QString& reason) const;
};

} // namespace krv
