#pragma once

#include "krvCoreExport.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <sys/stat.h>

namespace krv {

class OpenFolder;

// What tells one state of a file from another: the file system's record of
// it (device, inode, size, times of modification and of status change) and
// a hash of its bytes. Another program that stores the file replaces it,
// which changes the record; the hash tells a file written again with the
// same bytes (another program that stored an unchanged copy) from a changed
// one.
//
// The file is taken by its name in its folder: a link under that name is
// not followed, and nothing but a regular file is opened, never waiting, so
// that a link, a named pipe or a device that someone put in the file's
// place is told as what it is. The bytes are read only when the record
// differs and the size is still the one known, since a file of another size
// holds other bytes: a huge file under the name costs one look, not a read.
class KRV_CORE_EXPORT FileIdentity
{
public:
    // NotRegular: something that is no regular file has the name (a link,
    // a named pipe, a folder, a device, a socket).
    enum class Comparison { Same, Changed, Missing, NotRegular };

    // Unknown: nothing is known of the file.
    FileIdentity() = default;

    // The regular file at path now: its record, and the hash of its bytes
    // when it holds at most limit bytes (a larger one is known by its record
    // alone, so that any other file compares as changed). Unknown when it
    // cannot be read or is no regular file.
    static FileIdentity of(const QString& path, qint64 limit);
    // The same for the regular file name of an opened folder: the file of
    // the folder that was compared, whatever has the folder's name by now.
    static FileIdentity ofEntry(const OpenFolder& folder, const QString& name, qint64 limit);
    // The regular file open as descriptor, of that status: its record and
    // the hash of its first status.st_size bytes, read from its start
    // whatever the descriptor's position. Unknown when it cannot be read.
    static FileIdentity ofOpen(int descriptor, const struct stat& status);

    bool isKnown() const { return m_known; }

    // How the entry at path stands to this identity. A file whose bytes are
    // the same is the same file: its record is then taken over, so that the
    // next comparison is one look again. What cannot be examined (no
    // access) is taken as the same: writing it fails on its own. An unknown
    // identity compares as the same with anything but an entry that is no
    // regular file.
    Comparison compareWith(const QString& path);
    // The same for the entry name of an opened folder.
    Comparison compareWithEntry(const OpenFolder& folder, const QString& name);
    // As compareWith, for the regular file open as descriptor, of that
    // status: the very file that is to be removed or replaced.
    Comparison compareWithOpen(int descriptor, const struct stat& status);

    // Whether status is still this identity's record; the bytes are not
    // read.
    bool hasRecord(const struct stat& status) const;

private:
    struct Record
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modified = 0;
        qint64 changed = 0;

        static Record of(const struct stat& status);
        bool operator==(const Record& other) const;
    };

    bool m_known = false;
    Record m_record;
    // Empty when the file was larger than the hash was asked for.
    QByteArray m_hash;
};

} // namespace krv
