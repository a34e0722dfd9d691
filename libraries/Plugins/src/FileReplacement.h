#pragma once

#include <QString>

#include <memory>

class QFileDevice;
class QIODevice;
class QSaveFile;

// Writes a file so that it ends up either wholly replaced or as it was: the
// bytes go to a temporary file beside the target, which takes the target's
// place only when every write and the final flush succeeded. A target that
// exists but is not a regular file (a device, a pipe) cannot be replaced by
// renaming and is written in place instead.
class FileReplacement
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
    // Why the device refuses further output (a full disk, a file grown to
    // its limit), or an empty text when it takes it.
    QString outputRefusal() const;

    // Removes from directory what replacements of files whose names match
    // targetNames (a regular expression of whole names) left there when the
    // program ended between writing and renaming: regular files named as
    // such a file, "." and six letters. Nothing else is touched. Returns
    // how many were removed.
    static int removeLeftovers(const QString& directory, const QString& targetNames);

private:
    bool commitSaveFile(QSaveFile& file);
    // Why the system refuses more output to the file, or an empty text.
    static QString systemReason(QFileDevice& file);

    QString m_path;
    std::unique_ptr<QFileDevice> m_file;
    bool m_inPlace = false;
    QString m_error;
};
