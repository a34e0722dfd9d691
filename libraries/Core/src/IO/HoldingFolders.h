#pragma once

#include "krvCoreExport.h"

#include <QHash>
#include <QString>

#include <map>
#include <utility>

namespace krv {

// Which of the folders of one piece of work (an export, a removal, the read
// of a patient) a local file lies in: decided by what the folders are, never
// by how a path spells them. A file lies in a folder, or below it, when one
// of the folders its path passes through is that folder: the same folder
// (the same device and inode, which no two folders share at one moment)
// whichever path reaches it, a link followed, a bind mount or another mount
// point of the same share. Where one folder of the work lies in another,
// the innermost holds the file. A folder whose name merely begins like that
// of one of the work's ("/r/Binary", "/r/BinaryData2") is another folder.
//
// A folder can also hold files by its names: its own path, and every other
// path the user named it by (where the record of what the user named knows
// that path to be the folder). A folder of the work that is not there to be
// looked at (it went, or another folder has its name) holds the files named
// below its names, so that the work says it went rather than that its files
// lie elsewhere; and a folder that is there holds the files named below a
// name that leads nowhere now (a lab's mount point given up, a member's link
// removed).
//
// Each folder on the files' paths is looked at once for the whole piece of
// work, a link followed, from a file's folder up to the first folder that is
// one of the work's, however many files lie in it.
class KRV_CORE_EXPORT HoldingFolders
{
public:
    // Where a local file lies.
    struct Held
    {
        // The number of the folder of the work that holds it; -1 for none.
        int folder = -1;
        // Its path below that folder, the steps separated by "/".
        QString below;
        // That folder as the file's path names it.
        QString spelling;
        // Where no folder holds it but a folder on its path is not there (a
        // link that leads nowhere, a drive not mounted) or could not be
        // looked at (one above it may not be entered): the outermost such
        // folder and why, as "<path>: <reason>", for one of the work's
        // folders may be behind it. Empty otherwise.
        QString unknown;

        bool isHeld() const { return folder >= 0; }
    };

    // Adds a folder of the work by its path, absolute and clean: the folder
    // open as descriptor, opened and compared by the caller, or, for -1, one
    // that is not there to be looked at. Returns its number, counted from 0
    // in the order of adding.
    int add(const QString& path, int descriptor);
    // Adds another path that the user named the folder of that number by.
    void addName(int folder, const QString& path);

    // The folder of the work that holds the local file at path (absolute),
    // and the file's path below it.
    Held holding(const QString& path);

private:
    // What a folder on a file's path is, as looked at once.
    struct Look
    {
        bool isFolder = false;
        quint64 device = 0;
        quint64 inode = 0;
        // Why it could not be looked at; empty where it could.
        QString failure;
    };
    const Look& lookAt(const QString& folder);
    // The folder of the work that folder is, by name or by what it is; -1
    // for none. unknown gets why it could not be looked at, where it could
    // not.
    int folderAt(const QString& folder, QString* unknown);

    // The first folder added wins where two have one name or are one.
    QHash<QString, int> m_names;
    std::map<std::pair<quint64, quint64>, int> m_folders;
    int m_count = 0;
    QHash<QString, Look> m_looked;
};

} // namespace krv
