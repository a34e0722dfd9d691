#pragma once

#include "krvCoreExport.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <vector>

class QIODevice;
class QSettings;

namespace krv {

class OpenFolder;
class SettingsFileCheck;
class SettingsWorkFolder;

// The files of the settings store, which the store reads and writes only
// through this object. The toolkit's store (QSettings) opens its files by
// their paths, reads its file again before every write and takes a lock
// file beside it; a named pipe in a file's place kept it waiting for ever,
// and a value that declares more elements than memory holds aborted the
// program, at the start or at any write after the file was replaced.
//
// So the store here is of a format of our own: each of its files is a
// stand-in in the run's private folder (SettingsWorkFolder), and the
// format's functions read and write the real file in the stand-in's place.
// Every read of a real file goes through SettingsFileCheck, which reads it
// from one opened descriptor, parses what it read with failures caught, and
// moves a file it cannot read aside.
//
// The toolkit's store reads a file again, at a write or any other sync,
// when the file changed since it last read or wrote it. So it does here:
// the stand-ins look changed after every read, so that the toolkit hands
// every sync to the format's read, which reads a real file again when what
// is under its name changed since the store last read or wrote it, and
// otherwise gives what the store holds. The store then holds what another
// program (or the user in a text editor) wrote to the file, and a write
// merges its changes into that. A write takes the lock file the toolkit's
// store took (without ever waiting on it for long), merges the changes made
// since the store last read the file into what the file holds now, so that
// a change another program made in between stays as well, and replaces the
// file atomically: a link the user made to a file is written through. A
// file that cannot be read or written leaves the settings in memory; the
// user is told once where it is and why it was not used. Nothing larger
// than a file the check reads is written.
//
// The store reads the user's file of the program, then the user's file of
// the organisation, then those of the system's folders of settings
// (XDG_CONFIG_DIRS), as the toolkit's store of the native format does, and
// writes only the first.
class KRV_CORE_EXPORT SettingsFiles
{
public:
    // How long a write waits while another program holds the lock file;
    // then it writes without it (the file is replaced atomically anyway).
    static constexpr int lockWaitMilliseconds = 2000;

    SettingsFiles(const QString& organization, const QString& application);
    ~SettingsFiles();

    SettingsFiles(const SettingsFiles&) = delete;
    SettingsFiles& operator=(const SettingsFiles&) = delete;

    // The store over the files, read when it was made; it lives as long as
    // this object.
    QSettings* store() const { return m_store.get(); }
    // The file the store writes.
    QString storeFile() const;
    // What the user is to be told and has not been yet; empty when nothing.
    QString takeReport();
    // Tells the user what the files in use have to tell: on the console and
    // on the user's channel. Never while the store reads or writes, as the
    // user's message box runs an event loop in which the store may be used.
    static void deliverReports();
    // Whether a file of the store changed since the store last read or
    // wrote it: a look at what is under the files' names, nothing read.
    bool changedSinceRead() const;
    // From here on the files are neither read nor written, and the
    // stand-ins go: the end of the process.
    void close();

private:
    struct Look;
    struct File;

    static bool readFile(QIODevice& device, QVariantMap& values);
    static bool writeFile(QIODevice& device, const QVariantMap& values);
    File* fileOf(QIODevice& device);
    void makeWorkFolder();
    // Where the stand-ins go.
    QString standInRoot() const;
    void addFiles(const QString& organization, const QString& application);
    void removeOldTemporaries() const;
    QVariantMap read(File& file);
    // Reads the path of the index again when what is under its name changed
    // since the store last looked; whether it was moved aside while the
    // program ran.
    bool readPath(File& file, int index, bool running);
    bool write(File& file, const QVariantMap& values);
    bool writeText(const OpenFolder& folder, const QString& name, const QByteArray& text, QString* reason) const;
    bool failedToWrite(File& file, const QString& reason);
    void markUnusable(File& file, const SettingsFileCheck& check);
    void markStandInsChanged();
    void queueReport(const QString& report);

    static SettingsFiles* s_current;

    std::vector<std::unique_ptr<File>> m_files;
    std::unique_ptr<SettingsWorkFolder> m_work;
    QString m_textFolder;
    // The time the stand-ins were last given, counted up from the epoch:
    // no time a file is written at.
    qint64 m_standInTime = 0;
    bool m_closed = false;
    bool m_storeOpen = false;
    bool m_lockTroubleLogged = false;
    QMutex m_reportMutex;
    QStringList m_reports;
    bool m_deliveryPosted = false;
    std::unique_ptr<QSettings> m_store;
};

} // namespace krv
