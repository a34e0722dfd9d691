#pragma once

#include "IO/OpenFolder.h"
#include "krvCoreExport.h"

#include <QString>

#include <functional>

#include <sys/stat.h>

namespace krv {

// A folder that the program has just made, with mode 0700, in a folder that
// other users may be able to write to (a lab's shared folder, a network
// share), opened once and judged for what it turned out to be.
//
// Between the mkdir and the open, another user who may write to the parent
// can rename the new folder and put a link, a folder of their own or one of
// the user's under its name. Some mounts, on the other hand, fix the modes of
// folders whatever mkdir asks for (FAT and exFAT with umask=022: 0755; CIFS
// shares: 0755, often 0777), which must not be taken for that. On a file
// system that keeps modes, a folder that is not private can only be someone
// else's put in place of the one made. Where the mount fixes modes, one that
// shows no write bit for others is as safe as a private one, and one that
// everybody may write to cannot be made private. Which of the two it is, only
// the mount can tell: a file of the judge's own is made beside the folder,
// given a mode that no mount fixes for its files and read back. Nothing is
// written into the folder, and its own mode is never changed, since a mount
// that fixes it would not keep the change.
class KRV_CORE_EXPORT MadeFolder
{
public:
    enum class Verdict {
        // The folder made: empty, and nobody but this user may write into it.
        Closed,
        // Not the folder made: a link, a file or another folder has its name.
        Replaced,
        // The folder made, on a mount that lets every user write into it.
        OpenToOthers,
        // Not to be told, for the reason in error().
        Failed
    };

    // Runs with the path of the judge's own file in the parent once its mode
    // was set: what the mount, or a test standing in for it, does meanwhile.
    using ProbeSeam = std::function<void(const QString& probe)>;
    // Runs on the status of the folder as opened, before it is judged: a
    // test standing in for what a mount shows and a user cannot make, such
    // as the owner that a mount with uid= gives every entry, whoever made it.
    using StatusSeam = std::function<void(struct stat& shown)>;

    MadeFolder() = default;
    // Opens name, which the caller has just made in parent with mode 0700,
    // and judges it.
    MadeFolder(const OpenFolder& parent, const QString& name, const ProbeSeam& probed = {},
               const StatusSeam& shown = {});

    // Makes a folder prefix + a random token of tokenLength hexadecimal
    // digits in parent and judges it.
    static MadeFolder makeUnique(const OpenFolder& parent, const QString& prefix, int tokenLength,
                                 const ProbeSeam& probed = {});
    // The user's temporary folder: TMPDIR, else /tmp.
    static QString temporaryFolderPath();

    Verdict verdict() const { return m_verdict; }
    // Empty unless the verdict is Failed.
    const QString& error() const { return m_error; }
    const QString& name() const { return m_name; }
    // The folder as opened: open when it is the folder made (Closed,
    // OpenToOthers, and Failed once it was opened), else not.
    const OpenFolder& folder() const { return m_folder; }
    OpenFolder takeFolder() { return std::move(m_folder); }
    // The status of the folder as opened.
    const struct stat& status() const { return m_status; }

private:
    Verdict judge(const OpenFolder& parent, const ProbeSeam& probed, const StatusSeam& shown);
    bool probeKeepsModes(const OpenFolder& parent, bool* keeps, const ProbeSeam& probed);
    Verdict fail(const QString& reason);

    QString m_name;
    OpenFolder m_folder;
    struct stat m_status = {};
    Verdict m_verdict = Verdict::Failed;
    QString m_error;
};

} // namespace krv
