#include "IO/ToolkitLockFile.h"

#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"
#include "IO/WriteAll.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace krv {

namespace {

// What a lock file holds is a few short lines.
constexpr qint64 largestLockFile = 4096;
constexpr unsigned long retryMilliseconds = 20;
constexpr int mostAttemptsAgain = 10;

void setError(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
}

QString programName()
{
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).fileName();
}

// The lines the toolkit's lock file holds: process id, program name, host,
// machine and boot; a lock file of either program is understood by both.
QByteArray holderLines()
{
    return QByteArray::number(qint64(::getpid())) + '\n' + programName().toUtf8() + '\n'
           + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
           + QSysInfo::bootUniqueId() + '\n';
}

// Whether the holder written in lines is gone: a process of this host that
// no longer runs, or one of an earlier start of this machine.
bool holderIsGone(const QByteArray& lines)
{
    const QByteArrayList fields = lines.split('\n');
    bool number = false;
    const qint64 process = fields.value(0).toLongLong(&number);
    if (!number || process <= 0)
        return false;
    const QByteArray host = fields.value(2);
    if (!host.isEmpty() && host != QSysInfo::machineHostName().toUtf8())
        return false;
    const QByteArray machine = fields.value(3);
    const QByteArray boot = fields.value(4);
    if (!machine.isEmpty() && machine == QSysInfo::machineUniqueId() && !boot.isEmpty()
        && boot != QSysInfo::bootUniqueId())
        return true;
    return ::kill(pid_t(process), 0) != 0 && errno == ESRCH;
}

qint64 ageInMilliseconds(const struct stat& status)
{
    const qint64 modified = qint64(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
    return QDateTime::currentMSecsSinceEpoch() - modified;
}

} // namespace

ToolkitLockFile::ToolkitLockFile(const OpenFolder& folder, const QString& name) : m_folder(folder), m_name(name) {}

ToolkitLockFile::~ToolkitLockFile()
{
    unlock();
}

bool ToolkitLockFile::lock(int timeoutMilliseconds, QString* error)
{
    if (isLocked())
        return true;
    QElapsedTimer waited;
    waited.start();
    // A lock file removed as left over, or gone meanwhile, is tried again at
    // once; a program that keeps making one cannot keep this one looping.
    for (int again = 0;;) {
        const Attempt attempt = tryToCreate(error);
        if (attempt == Attempt::Taken)
            return true;
        if (attempt == Attempt::Failed)
            return false;
        if (attempt == Attempt::Again && ++again < mostAttemptsAgain)
            continue;
        if (waited.elapsed() >= timeoutMilliseconds) {
            setError(error, QStringLiteral("another program holds its lock file '%1'").arg(m_folder.pathOf(m_name)));
            return false;
        }
        again = 0;
        QThread::msleep(retryMilliseconds);
    }
}

void ToolkitLockFile::unlock()
{
    if (!m_file.isValid())
        return;
    // Removed while flock still holds it, as the toolkit does: a program
    // that opened it meanwhile finds it gone.
    m_folder.removeEntry(m_name, m_status);
    m_file = FileDescriptor();
}

ToolkitLockFile::Attempt ToolkitLockFile::tryToCreate(QString* error)
{
    // O_EXCL fails on any entry of the name, a link that leads nowhere too.
    FileDescriptor file(SystemCall::openAt(m_folder.descriptor(), m_name,
                                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.isValid()) {
        if (errno == EEXIST)
            return judgeExisting(error);
        setError(error, OpenFolder::systemReason(errno));
        return Attempt::Failed;
    }
    // A program judging whether the new file is left over may hold flock
    // for a moment; it finds the lines below and the file young, and lets
    // go.
    SystemCall::uninterrupted("flock", [&] { return ::flock(file.get(), LOCK_EX | LOCK_NB); });
    const QByteArray lines = holderLines();
    if (SystemCall::fileStatus(file.get(), &m_status) != 0
        || !writeAll(file.get(), lines.constData(), lines.size())) {
        setError(error, OpenFolder::systemReason(errno));
        m_folder.removeEntry(m_name, m_status);
        return Attempt::Failed;
    }
    m_file = std::move(file);
    return Attempt::Taken;
}

ToolkitLockFile::Attempt ToolkitLockFile::judgeExisting(QString* error)
{
    struct stat entry;
    if (!m_folder.entryStatus(m_name, &entry)) {
        if (errno == ENOENT)
            return Attempt::Again;
        setError(error, OpenFolder::systemReason(errno));
        return Attempt::Failed;
    }
    if (!S_ISREG(entry.st_mode)) {
        setError(error, QStringLiteral("'%1' is not a regular file").arg(m_folder.pathOf(m_name)));
        return Attempt::Failed;
    }
    struct stat status;
    QString reason;
    const FileDescriptor existing = FolderWalk::openFile(m_folder, m_name, &status, &reason);
    if (!existing.isValid()) {
        if (!m_folder.has(m_name))
            return Attempt::Again;
        setError(error, QStringLiteral("'%1' cannot be opened: %2").arg(m_folder.pathOf(m_name), reason));
        return Attempt::Failed;
    }
    // A holder keeps flock for as long as it holds the lock.
    if (SystemCall::uninterrupted("flock", [&] { return ::flock(existing.get(), LOCK_EX | LOCK_NB); }) != 0
        && errno == EWOULDBLOCK)
        return Attempt::Held;
    QByteArray lines;
    FolderWalk::readOpenFile(existing.get(), status, largestLockFile, &lines);
    if (!holderIsGone(lines) && ageInMilliseconds(status) <= staleMilliseconds)
        return Attempt::Held;
    // Left over: removed only while it is still the file judged.
    if (m_folder.removeEntry(m_name, status, &reason))
        return Attempt::Again;
    struct stat now;
    if (!m_folder.entryStatus(m_name, &now) || !OpenFolder::sameEntry(now, status))
        return Attempt::Again;
    setError(error, QStringLiteral("the lock file '%1' left over by a program that ended cannot be removed: %2")
                        .arg(m_folder.pathOf(m_name), reason));
    return Attempt::Failed;
}

} // namespace krv
