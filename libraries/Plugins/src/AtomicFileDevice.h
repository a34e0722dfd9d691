#pragma once

#include "IO/AtomicFile.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

// A krv::AtomicFile as an output device, for writers that take one (the
// XML stream writer): what is written goes to the temporary file beside the
// target, which takes the target's place only at commit(). Small writes are
// gathered first, so that a writer that hands over a few bytes at a time
// costs no system call for each; a write that the system refuses fails,
// then or at commit(), with the system's reason.
class AtomicFileDevice : public QIODevice
{
public:
    explicit AtomicFileDevice(const QString& path);
    // What was not committed is discarded.
    ~AtomicFileDevice() override;

    // For writing only.
    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }

    // Writes what was gathered, then puts the file in place. False, with
    // the reason in failure(), when any write failed or the file could not
    // be completed; the target is then as it was.
    bool commit();
    // Why the last step failed; empty while none did.
    const QString& failure() const { return m_failure; }
    // Whether opening failed because the folder refused the new file
    // (krv::AtomicFile::folderRefused).
    bool folderRefused() const { return m_file.folderRefused(); }

protected:
    qint64 readData(char* data, qint64 size) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool writeGathered();
    bool fail(const QString& reason);

    krv::AtomicFile m_file;
    QByteArray m_gathered;
    QString m_failure;
};
