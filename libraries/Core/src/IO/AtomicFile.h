#pragma once

#include "IO/FileDescriptor.h"
#include "IO/OpenFolder.h"
#include "krvCoreExport.h"

#include <QString>

#include <functional>

#include <sys/types.h>

namespace krv {

// A file that replaces its target only once every byte has been written:
// the bytes go to a new temporary file beside the target, straight to the
// system with every short or failed write detected, are synced to disk and
// then renamed over the target. Dropped without commit(), the temporary file
// is removed and an older target stays as it was. Every file that leaves the
// program for other tools, and every journal of the repository, is written
// through it, so that a failed write never leaves a half-written file that
// looks complete.
//
// The temporary file is named by the target's name, a dot, eight
// hexadecimal digits and ".part". Where that is longer than the file system
// takes, the target's name in it is shortened before its extension, which
// it keeps ("<shorter>.xml.1234abcd.part").
class KRV_CORE_EXPORT AtomicFile
{
public:
    // The target by its path: its folder is the caller's, opened as named.
    explicit AtomicFile(const QString& fileName);
    // The target name in a folder the caller opened, which must outlive
    // this object.
    AtomicFile(const OpenFolder& folder, const QString& name);
    ~AtomicFile();

    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // The mode the file gets, whatever the umask and the target's mode:
    // for a file that is nobody else's business, such as a journal. Set
    // before open().
    void setPermissions(mode_t permissions) { m_permissions = int(permissions & 07777); }

    bool open();
    bool write(const char* data, qint64 size);
    bool commit();

    // Why the last step failed.
    QString errorString() const { return m_error; }
    // Whether the last step that failed was the making of the new file in
    // the folder, which the folder refused (no permission to write into it,
    // a file system that is read-only or full): errorString() is the
    // system's reason then.
    bool folderRefused() const { return m_folderRefused; }

    // A new name of the form of a temporary file of target, whole (target
    // short enough for any file system): for a file that is made complete
    // beside its target in another way, and that the start's sweep
    // (removeOldTemporaries) is to know.
    static QString temporaryNameOf(const QString& target);
    // Whether name is of the form of a temporary file of target.
    static bool isTemporaryOf(const QString& name, const QString& target);
    // The target whose temporary file name is by its form; empty when name
    // is of another form.
    static QString targetOfTemporary(const QString& name);

    // How long, after its last change, a temporary file may still be one
    // that a running program writes. A write takes well under a second and
    // changes its file all along; another program on the same folder can
    // be in the middle of one at any time, so only a file this old is taken
    // for one that a program ended before it was complete left.
    static constexpr qint64 leftoverAge = 60 * 60;
    // At a start: removes from the folder every temporary file of this form
    // whose target isTarget accepts, that is this user's own regular file
    // and was last changed at least leftoverAge seconds ago. Anything else
    // under such a name (a link, a pipe, a folder, another user's file, a
    // file that may still be written) is left and logged with why, one line
    // per kind of reason (LeftEntries); entries of other names are not
    // looked at. writer names what
    // writes the targets, for the log ("a store of a patient file").
    static void removeOldTemporaries(const OpenFolder& folder, const std::function<bool(const QString&)>& isTarget,
                                     const QString& writer);

private:
    void fail(const QString& reason);
    void discard();

    OpenFolder m_ownFolder;
    const OpenFolder* m_folder = nullptr;
    QString m_name;
    QString m_temporary;
    FileDescriptor m_file;
    QString m_error;
    bool m_folderRefused = false;
    // The mode set by setPermissions, or -1.
    int m_permissions = -1;
};

} // namespace krv
