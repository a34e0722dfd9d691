#pragma once

#include "Base/CaError.h"
#include "Base/URI.h"
#include "IO/OpenFolder.h"
#include "krvCoreExport.h"

#include <QString>

namespace krv {

// A folder opened once for work on the files directly in it: the folder as
// opened, its path as the repository's setting or the user names it (for
// messages, and for the locations that items keep), and its location with
// the codec scheme that names its tree files. A comparison holds only for
// what is done through what was compared: code that takes only paths (the
// codecs, the copies) reaches a file of the folder through pathThrough() and
// throughUri(), which the system resolves to the folder opened whatever has
// its name by now. How the folder came to be opened, and what it was
// compared with, is told by the RepositoryFolder that holds it: compared
// with what the repository's folder is, or opened as the user named it.
class KRV_CORE_EXPORT WorkFolder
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

    // None: not open, without path.
    WorkFolder() = default;
    // folder, opened by path, with location naming it for the codecs; folder
    // may be not open (it could not be opened), for the path's messages.
    WorkFolder(const krv::URI& location, const QString& path, OpenFolder folder);
    WorkFolder(WorkFolder&& other) = default;
    WorkFolder& operator=(WorkFolder&& other) = default;
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    bool isOpen() const { return m_folder.isOpen(); }
    const OpenFolder& folder() const { return m_folder; }
    // The folder as opened, for a holder that keeps it beyond this object;
    // this is not open afterwards.
    OpenFolder take() { return std::move(m_folder); }
    // The folder with the codec scheme of its location, for naming files.
    const krv::URI& location() const { return m_location; }
    // Its path as named, for messages.
    const QString& path() const { return m_path; }
    // DataTreeIO::ioError that names the folder, which could not be opened
    // for reason.
    CaError notOpened(const QString& reason) const;
    // path() and name joined, for messages.
    QString pathOf(const QString& name) const;
    // The path by which code that takes only paths reaches the entry name
    // of the folder opened (OpenFolder::descriptorPath()). Valid while this
    // object lives and the folder is open.
    QString pathThrough(const QString& name) const;
    // location(), the folder as reached through its descriptor: for code
    // that takes only locations (a codec's listing, a transport's naming).
    // Valid while this object lives and the folder is open.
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

    // A new file of that kind named after name, as the codec of the
    // folder's codec scheme names it (DataTreeIO::createPatientUri and
    // createConfigurationUri). Nothing is made: the codec is given the
    // folder through its descriptor, where every folder of the path is
    // there, so that a folder that has gone is never made again under its
    // name. Empty, with error, when the folder is not open or the codec
    // refuses the name.
    TreeFile newTreeFile(Tree tree, const QString& name, CaError& error) const;

private:
    krv::URI m_location;
    QString m_path;
    OpenFolder m_folder;
};

} // namespace krv
