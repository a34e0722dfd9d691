#pragma once

#include "IO/FileDescriptor.h"
#include "krvModulesExport.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace krv {
class OpenFolder;
}

// One piece of work that leaves entries in the repositories while it goes
// on (an import's staging folders, a patient's removal journal), and the
// lock that says whether it is still going on.
//
// Every entry of a piece of work is named by its prefix, a token that is a
// random UUID in lower case, and a suffix of its own: the start of the
// program completes or removes only entries of exactly that form, so that a
// look-alike of the user's (".patient-import-photos", a journal's ".bak")
// is never taken for one.
//
// The lock is the file "<prefix><token>.lock" in the patient repository,
// made and locked before the work's first entry exists and removed after
// its last one is gone. Whoever holds it alone may complete or remove the
// work's entries: a running program holds the lock of its own work, and the
// start of another program leaves alone any work whose lock it cannot take.
class KRV_MODULES_EXPORT RepositoryWork
{
public:
    enum class Outcome { Held, Busy, Refused };

    RepositoryWork() = default;
    // Lets go of the lock without removing its file.
    ~RepositoryWork();
    RepositoryWork(RepositoryWork&& other) noexcept;
    RepositoryWork& operator=(RepositoryWork&& other) noexcept;
    RepositoryWork(const RepositoryWork&) = delete;
    RepositoryWork& operator=(const RepositoryWork&) = delete;

    // Begins a new piece of work in folder, which must outlive the object:
    // a new token, whose lock file this makes and holds. Not held, with the
    // reason, when no lock file could be made.
    static RepositoryWork begin(const krv::OpenFolder& folder, const QString& prefix, QString* reason);
    // Takes the lock of the work token of an ended program, making its lock
    // file when there is none. Busy when another program holds it; refused,
    // with the reason, when the lock file is anything but this user's own
    // regular file.
    static RepositoryWork take(const krv::OpenFolder& folder, const QString& prefix, const QString& token,
                               Outcome* outcome, QString* reason);

    bool isHeld() const { return m_file.isValid(); }
    const QString& token() const { return m_token; }
    // The work's own name: its prefix and token.
    QString name() const { return m_prefix + m_token; }
    // Whether the file system keeps the modes of entries: the lock file is
    // this user's, made with mode 0600, and nobody else can change that.
    // FAT, exFAT and many network mounts show one mode for every entry
    // instead; there a mode tells nothing about who may write.
    bool modesKept() const;
    // Why an entry is not one this user made: by kind, owner and mode, or,
    // where the file system keeps no modes, by kind and owner alone.
    QString entryProblem(const struct stat& status) const;
    // Removes the lock file while the lock is held, then lets go of it.
    void end();

    // Whether name is prefix, a token of the work's form and then rest;
    // token and rest are set then.
    static bool split(const QString& name, const QString& prefix, QString* token, QString* rest);
    // Whether name is an entry of a piece of work, or could be taken for
    // one: a name that data or patients coming in must not have.
    static bool isWorkName(const QString& name);
    // The suffix of a lock file.
    static const QString& lockSuffix();

    // Writes the journal name of a piece of work into folder, whole or not
    // at all, readable by the user alone; false, with the reason, when it
    // could not be written.
    static bool writeJournal(const krv::OpenFolder& folder, const QString& name, const QByteArray& text,
                             QString* reason);
    // Reads the journal name from folder: a regular file, never through a
    // link, of at most 32 MiB; status is the opened file's, for the
    // caller's checks of whose it is.
    static bool readJournal(const krv::OpenFolder& folder, const QString& name, QByteArray* text,
                            struct stat* status, QString* reason);

    // The prefixes of the work there is: an import's staging folders and a
    // patient's removal.
    static const QString& importPrefix();
    static const QString& removalPrefix();

private:
    RepositoryWork(const krv::OpenFolder& folder, const QString& prefix, const QString& token,
                   krv::FileDescriptor file, const struct stat& status);

    const krv::OpenFolder* m_folder = nullptr;
    QString m_prefix;
    QString m_token;
    krv::FileDescriptor m_file;
    struct stat m_status = {};
};
