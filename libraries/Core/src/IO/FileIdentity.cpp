#include "IO/FileIdentity.h"

#include "IO/FileDescriptor.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv {

namespace {

// The bytes are hashed to tell an accidental change, not to withstand a
// forger: the fastest of the toolkit's hashes does.
constexpr QCryptographicHash::Algorithm algorithm = QCryptographicHash::Sha1;
constexpr std::size_t chunkSize = 256 * 1024;

qint64 nanoseconds(const timespec& time)
{
    return static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

template <typename Record>
void fill(Record& record, const struct stat& status)
{
    record.device = static_cast<quint64>(status.st_dev);
    record.inode = static_cast<quint64>(status.st_ino);
    record.size = static_cast<qint64>(status.st_size);
    record.modified = nanoseconds(status.st_mtim);
    record.changed = nanoseconds(status.st_ctim);
    record.regular = S_ISREG(status.st_mode);
}

} // namespace

bool FileIdentity::Record::operator==(const Record& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified
           && changed == other.changed;
}

FileIdentity FileIdentity::of(const QString& path)
{
    FileIdentity identity;
    identity.m_hash = hashOf(path, identity.m_record);
    identity.m_known = !identity.m_hash.isEmpty();
    return identity;
}

FileIdentity::Comparison FileIdentity::compareWith(const QString& path)
{
    if (!m_known)
        return Comparison::Same;
    Record now;
    bool unreadable = false;
    if (!recordOf(path, now, unreadable))
        return unreadable ? Comparison::Same : Comparison::Missing;
    // What no program stores (a folder, a pipe in place of the file) is
    // left for the write to refuse.
    if (now == m_record || !now.regular)
        return Comparison::Same;
    const QByteArray hash = hashOf(path, now);
    if (hash.isEmpty())
        return errno == ENOENT ? Comparison::Missing : Comparison::Changed;
    if (hash != m_hash)
        return Comparison::Changed;
    m_record = now;
    return Comparison::Same;
}

bool FileIdentity::hasRecordOf(const QString& path) const
{
    Record now;
    bool unreadable = false;
    return m_known && recordOf(path, now, unreadable) && now == m_record;
}

bool FileIdentity::recordOf(const QString& path, Record& record, bool& unreadable)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        unreadable = errno != ENOENT && errno != ENOTDIR;
        return false;
    }
    fill(record, status);
    return true;
}

QByteArray FileIdentity::hashOf(const QString& path, Record& record)
{
    // Not blocking on what is no regular file (a pipe under the name); the
    // record is taken from what is open, so that it belongs to the bytes
    // hashed even when the file is replaced meanwhile.
    const FileDescriptor file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file.isValid())
        return QByteArray();
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        errno = EINVAL;
        return QByteArray();
    }
    QCryptographicHash hash(algorithm);
    std::vector<char> chunk(chunkSize);
    for (;;) {
        const ssize_t count = ::read(file.get(), chunk.data(), chunkSize);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return QByteArray();
        }
        if (count == 0)
            break;
        hash.addData(chunk.data(), static_cast<int>(count));
    }
    fill(record, status);
    return hash.result();
}

} // namespace krv
