#pragma once

#include "IO/FileDescriptor.h"
#include "krvCoreExport.h"

#include <QString>

#include <sys/stat.h>

namespace krv {

class OpenFolder;

// A lock file of the kind the toolkit's QLockFile makes (the holder's
// process id, program name and host on their own lines, the file locked
// with flock while it is held), taken relative to an open folder. Programs
// that write one file (the settings file, whose store used QLockFile
// beside it) take it while they read and then write that file, so that
// neither writes over what the other wrote meanwhile.
//
// Unlike the toolkit's, it never follows a link under its name, opens what
// it finds there without waiting, and waits for a held lock only for a
// bounded time: a named pipe or a folder under the name, or a lock that a
// hung program keeps, cannot hold the program up.
class KRV_CORE_EXPORT ToolkitLockFile
{
public:
    // A lock file that no program holds with flock is taken to be left
    // over once its holder's process is gone from this host, or once it is
    // this old (the toolkit's own default).
    static constexpr int staleMilliseconds = 30000;

    // The lock file name in folder, which must outlive this object.
    ToolkitLockFile(const OpenFolder& folder, const QString& name);
    // Gives the lock up when it is held.
    ~ToolkitLockFile();

    ToolkitLockFile(const ToolkitLockFile&) = delete;
    ToolkitLockFile& operator=(const ToolkitLockFile&) = delete;

    // Takes the lock, waiting at most timeoutMilliseconds while another
    // program holds it; false, with the reason, when it was not taken. A
    // lock file left over by a program that ended is removed first.
    bool lock(int timeoutMilliseconds, QString* error = nullptr);
    // Removes the lock file, while it is still the one this object made.
    void unlock();
    bool isLocked() const { return m_file.isValid(); }

private:
    enum class Attempt { Taken, Held, Again, Failed };

    Attempt tryToCreate(QString* error);
    // Looks at the lock file another program made: Again once it was
    // removed as left over.
    Attempt judgeExisting(QString* error);

    const OpenFolder& m_folder;
    QString m_name;
    FileDescriptor m_file;
    struct stat m_status = {};
};

} // namespace krv
