#pragma once

#include "krvPluginsExport.h"

#include <QString>

#include <memory>

class AtomicFileDevice;
class QIODevice;

// Writes a file so that it ends up either wholly replaced or as it was: the
// bytes go to a temporary file beside the target (krv::AtomicFile: the
// target's name, a dot, eight hexadecimal digits and ".part"), which is
// synced to disk and takes the target's place only when every write
// succeeded. A target that is a link is replaced where the link leads, and
// the link stays. A target that exists but is not a regular file (a device,
// a pipe), or a link to one, is refused: it is never opened.
//
// A temporary file that the end of the program left is not removed here:
// a second program may be writing it. The start of the patient manager
// removes those of patient files once they are old (PatientFileLeftovers).
class KRV_PLUGINS_EXPORT FileReplacement
{
public:
    explicit FileReplacement(const QString& path);
    // Output that was not committed is discarded.
    ~FileReplacement();

    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    bool open();
    // Where the new content goes; valid after a successful open.
    QIODevice& device();
    // Puts the new content in place. False when any write failed or the file
    // could not be completed; the previous file is then unchanged.
    bool commit();
    // Why open or commit failed.
    QString errorString() const;
    // Whether open failed because the folder refused the new file: no
    // permission to write into it, a file system that is read-only or
    // full. errorString() is the system's reason then.
    bool folderRefused() const;
    // Why the device refuses further output (a full disk, a file grown to
    // its limit), or an empty text when it takes it.
    QString outputRefusal() const;

private:
    QString m_path;
    std::unique_ptr<AtomicFileDevice> m_replacement;
    QString m_error;
};
