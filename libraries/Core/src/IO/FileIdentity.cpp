/*
 * Captures the stat record and a SHA-1 hash of a regular file, and later decides whether the file
 * under that name is still in the same state. The path variants split the path into folder and
 * name and pass through the entry variants, which open the file and hand descriptor and status to
 * ofOpen or compareWithOpen. Comparison runs from cheap to costly: file type, record, size, then
 * bytes. A match by bytes rewrites m_record, so comparing can modify the identity.
 */
#include "IO/FileIdentity.h"

#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"

#include <QCryptographicHash>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <vector>

#include <unistd.h>

namespace krv {

namespace {

// The bytes are hashed to tell an accidental change, not to withstand a
// forger: the fastest of the toolkit's hashes does.
constexpr QCryptographicHash::Algorithm algorithm = QCryptographicHash::Sha1;
constexpr std::size_t chunkSize = 256 * 1024;

qint64 nanoseconds(const timespec& time)
{
    // The cast comes first so that the product is computed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return static_cast<qint64>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The hash of the first size bytes of the open file; empty when they
// cannot be read (the file shrank meanwhile, or a read failed).
QByteArray hashOf(int descriptor, qint64 size)
{
    QCryptographicHash hash(algorithm);
    std::vector<char> chunk(chunkSize);
    qint64 offset = 0;
    while (offset < size) {
        // The last read is cut to what is left, so bytes appended after the status was taken stay
        // out of the hash: 600 KiB are read as 256, 256 and 88.
        const std::size_t wanted = std::size_t(std::min<qint64>(qint64(chunkSize), size - offset));
        const ssize_t count = SystemCall::readAt(descriptor, chunk.data(), wanted, offset);
        // Zero means the end came before size; going on would loop forever, as offset would no
        // longer grow.
        if (count <= 0)
            return QByteArray();
        hash.addData(chunk.data(), static_cast<int>(count));
        offset += count;
    }
    // For size 0 this is the hash of no bytes, which is not empty, so an empty result stands for
    // failure alone.
    return hash.result();
}

// The folder of path, opened as the user named it, and the file's name in it.
OpenFolder folderOf(const QString& path, QString* name)
{
    const QFileInfo file(path);
    *name = file.fileName();
    return OpenFolder::openChosen(file.absolutePath());
}

} // namespace

FileIdentity::Record FileIdentity::Record::of(const struct stat& status)
{
    Record record;
    record.device = static_cast<quint64>(status.st_dev);
    record.inode = static_cast<quint64>(status.st_ino);
    record.size = static_cast<qint64>(status.st_size);
    record.modified = nanoseconds(status.st_mtim);
    record.changed = nanoseconds(status.st_ctim);
    return record;
}

bool FileIdentity::Record::operator==(const Record& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified
           && changed == other.changed;
}

FileIdentity FileIdentity::of(const QString& path, qint64 limit)
{
    QString name;
    const OpenFolder folder = folderOf(path, &name);
    return ofEntry(folder, name, limit);
}

FileIdentity FileIdentity::ofEntry(const OpenFolder& folder, const QString& name, qint64 limit)
{
    struct stat status;
    const FileDescriptor file = folder.isOpen() && OpenFolder::isEntryName(name)
                                    ? FolderWalk::openFile(folder, name, &status)
                                    : FileDescriptor();
    // Tested before status is used, which nothing has filled when no open was tried.
    if (!file.isValid())
        return FileIdentity();
    if (status.st_size <= limit)
        return ofOpen(file.get(), status);
    // m_hash stays empty here, which makes compareWithOpen answer Changed as soon as the record
    // differs.
    FileIdentity identity;
    identity.m_known = true;
    identity.m_record = Record::of(status);
    return identity;
}

FileIdentity FileIdentity::ofOpen(int descriptor, const struct stat& status)
{
    FileIdentity identity;
    identity.m_hash = hashOf(descriptor, status.st_size);
    identity.m_known = S_ISREG(status.st_mode) && (!identity.m_hash.isEmpty());
    if (identity.m_known)
        identity.m_record = Record::of(status);
    return identity;
}

FileIdentity::Comparison FileIdentity::compareWith(const QString& path)
{
    QString name;
    const OpenFolder folder = folderOf(path, &name);
    return compareWithEntry(folder, name);
}

FileIdentity::Comparison FileIdentity::compareWithEntry(const OpenFolder& folder, const QString& name)
{
    struct stat entry;
    if (!folder.isOpen() || !OpenFolder::isEntryName(name) || !folder.entryStatus(name, &entry)) {
        if (!m_known)
            return Comparison::Same;
        const bool gone = errno == ENOENT || errno == ENOTDIR;
        return gone ? Comparison::Missing : Comparison::Same;
    }
    // Comes before the m_known test, so that even an unknown identity reports a link or a folder.
    if (!S_ISREG(entry.st_mode))
        return Comparison::NotRegular;
    if (!m_known || Record::of(entry) == m_record)
        return Comparison::Same;
    if (entry.st_size != m_record.size)
        return Comparison::Changed;
    // A second status, of the file actually opened: the name may have passed to another file since
    // entry was filled.
    struct stat status;
    const FileDescriptor file = FolderWalk::openFile(folder, name, &status);
    if (!file.isValid()) {
        // Replaced meanwhile by what is no regular file, removed, or out of
        // reach: told as the entry it is now.
        if (!folder.entryStatus(name, &entry))
            return errno == ENOENT ? Comparison::Missing : Comparison::Same;
        return S_ISREG(entry.st_mode) ? Comparison::Same : Comparison::NotRegular;
    }
    return compareWithOpen(file.get(), status);
}

FileIdentity::Comparison FileIdentity::compareWithOpen(int descriptor, const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        return Comparison::NotRegular;
    const Record now = Record::of(status);
    if (!m_known || now == m_record)
        return Comparison::Same;
    // The size is tested here too, since callers may come directly with a descriptor.
    if (now.size != m_record.size || m_hash.isEmpty())
        return Comparison::Changed;
    const QByteArray hash = hashOf(descriptor, status.st_size);
    // A failed read counts as a change, whereas a regular file that cannot be opened counts as the
    // same.
    if (hash.isEmpty() || hash != m_hash)
        return Comparison::Changed;
    // Only the record needs replacing, as m_hash has just matched.
    m_record = now;
    return Comparison::Same;
}

bool FileIdentity::hasRecord(const struct stat& status) const
{
    // An unknown identity gives false here, though the comparisons call it Same.
    return m_known && Record::of(status) == m_record;
}

} // namespace krv
