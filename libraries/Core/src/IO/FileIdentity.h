#pragma once

#include "krvCoreExport.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace krv {

// What tells one state of a file from another: the file system's record of
// it (device, inode, size, times of modification and of status change) and
// a hash of its bytes. Another program that stores the file replaces it,
// which changes the record; the hash tells a file written again with the
// same bytes (another program that stored an unchanged copy) from a changed
// one. Links are followed, as the tree codec writes through them.
class KRV_CORE_EXPORT FileIdentity
{
public:
    enum class Comparison { Same, Changed, Missing };

    // Unknown: nothing is known of the file.
    FileIdentity() = default;

    // The file's record and the hash of its bytes now; unknown when it
    // cannot be read (no file, a folder, a pipe, no access).
    static FileIdentity of(const QString& path);

    bool isKnown() const { return m_known; }

    // How the file at path stands to this identity. The bytes are read only
    // when the record differs, so that a file nobody touched costs one stat.
    // A file whose bytes are the same is the same file: its record is then
    // taken over, so that the next comparison is one stat again. What cannot
    // be examined (no access) or is no regular file (a folder) is taken as
    // the same: writing it fails on its own. Missing only when nothing is at
    // path.
    Comparison compareWith(const QString& path);

    // Whether the record of the file at path is still this one; the bytes
    // are not read.
    bool hasRecordOf(const QString& path) const;

private:
    struct Record
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modified = 0;
        qint64 changed = 0;
        bool regular = false;

        bool operator==(const Record& other) const;
    };

    // False when nothing is at path; unreadable then says whether something
    // is there that cannot be examined.
    static bool recordOf(const QString& path, Record& record, bool& unreadable);
    // The hash of the bytes of the regular file at path; empty when it
    // cannot be read whole.
    static QByteArray hashOf(const QString& path, Record& record);

    bool m_known = false;
    Record m_record;
    QByteArray m_hash;
};

} // namespace krv
