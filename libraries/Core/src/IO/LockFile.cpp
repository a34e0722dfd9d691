#include "IO/LockFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv {

namespace {

constexpr std::chrono::milliseconds retryInterval(5);

} // namespace

LockFile::LockFile(const QString& folder, const QString& name, Creation creation)
    : m_folder(folder), m_name(name), m_creation(creation)
{
}

LockFile::~LockFile()
{
    unlock();
}

QString LockFile::path() const
{
    return QDir(m_folder).filePath(m_name);
}

bool LockFile::fail(const QString& what, int number)
{
    m_error = QStringLiteral("%1 %2: %3").arg(what, path(), QString::fromLocal8Bit(std::strerror(number)));
    return false;
}

bool LockFile::open()
{
    m_error.clear();
    m_missing = false;
    if (m_descriptor >= 0)
        return true;
    // The folder is the one the caller names (the repository the user
    // chose, which may be a link); the lock file in it is never followed.
    const int folder = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) {
        m_missing = errno == ENOENT;
        return fail(QStringLiteral("Cannot open the folder of"), errno);
    }
    const QByteArray name = QFile::encodeName(m_name);
    const int flags = (m_creation == Creation::MakeWhenMissing ? O_CREAT : 0) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    int descriptor = ::openat(folder, name.constData(), O_RDWR | flags, 0666);
    // A lock file of another account may be readable only: enough to hold
    // it shared.
    if (descriptor < 0 && errno == EACCES)
        descriptor = ::openat(folder, name.constData(), O_RDONLY | flags, 0666);
    const int number = errno;
    ::close(folder);
    m_missing = descriptor < 0 && number == ENOENT;
    if (descriptor < 0)
        return fail(number == ELOOP ? QStringLiteral("Not following the link") : QStringLiteral("Cannot open"),
                    number);
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        m_error = QStringLiteral("%1 is no regular file; it is not used as a lock.").arg(path());
        return false;
    }
    m_descriptor = descriptor;
    return true;
}

LockFile::Attempt LockFile::tryLock(short type)
{
#ifdef F_OFD_SETLK
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    if (::fcntl(m_descriptor, F_OFD_SETLK, &lock) == 0)
        return Attempt::Taken;
    if (errno == EAGAIN || errno == EACCES) {
        m_error = QStringLiteral("%1 is held by another program.").arg(path());
        return Attempt::HeldElsewhere;
    }
    fail(QStringLiteral("Cannot lock"), errno);
#else
    Q_UNUSED(type);
    fail(QStringLiteral("Cannot lock"), ENOTSUP);
#endif
    return Attempt::Failed;
}

bool LockFile::lockShared()
{
    m_busy = false;
    return open() && tryLock(F_RDLCK) == Attempt::Taken;
}

bool LockFile::isHeldElsewhere() const
{
#ifdef F_OFD_GETLK
    if (m_descriptor < 0)
        return false;
    // A lock of this object's own never conflicts with what it asks for.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return ::fcntl(m_descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
#else
    return false;
#endif
}

bool LockFile::lockExclusive(std::chrono::milliseconds timeout)
{
    m_busy = false;
    if (!open())
        return false;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const Attempt attempt = tryLock(F_WRLCK);
        if (attempt != Attempt::HeldElsewhere)
            return attempt == Attempt::Taken;
        if (std::chrono::steady_clock::now() >= end) {
            m_busy = true;
            return false;
        }
        std::this_thread::sleep_for(retryInterval);
    }
}

void LockFile::unlock()
{
    if (m_descriptor < 0)
        return;
    ::close(m_descriptor);
    m_descriptor = -1;
}

} // namespace krv
