#include "IO/FolderIdentity.h"

#include "IO/FileDescriptor.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace krv {

namespace {

// statfs's types of the file systems reached over the network: NFS, SMB
// and CIFS, Ceph, AFS, Coda, 9P, NCP.
constexpr quint64 networkFileSystems[] = {0x6969,     0x517B,     0xFF534D42, 0xFE534D42, 0x00C36400,
                                          0x5346414F, 0x6B414653, 0x73757245, 0x01021997, 0x564C};

// statfs's types of the file systems in memory: tmpfs and ramfs.
constexpr quint64 memoryFileSystems[] = {0x01021994, 0x858458F6};

// More lines than any machine mounts: a list that long is not read on.
constexpr int mostMounts = 100000;

// The seam of this thread only: a test that has its folders told otherwise
// leaves every other thread's looks as they are.
thread_local FolderIdentity::FactsSeam factsSeam;

// statx's mask bit of the mount id that no later mount gets, as Linux 6.8
// gives it; older headers do not name it, and older kernels do not set it.
constexpr unsigned int uniqueMountIdMask = 0x4000U;

// The handle by which the file system knows the folder, its type first;
// empty where it gives none.
QByteArray handleOf(int descriptor)
{
    std::vector<char> buffer(sizeof(struct file_handle) + MAX_HANDLE_SZ);
    auto* handle = reinterpret_cast<struct file_handle*>(buffer.data());
    handle->handle_bytes = MAX_HANDLE_SZ;
    int mountId = 0;
    if (SystemCall::uninterrupted("name_to_handle_at",
                            [&] { return ::name_to_handle_at(descriptor, "", handle, &mountId, AT_EMPTY_PATH); })
        != 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(&handle->handle_type), sizeof(handle->handle_type))
           + QByteArray(reinterpret_cast<const char*>(handle->f_handle), int(handle->handle_bytes));
}

// The mount id of the folder that no later mount gets; zero where the
// kernel gives none.
quint64 uniqueMountIdOf(int descriptor)
{
    struct statx status {};
    // The mount is known without asking a network file system's server.
    const int looked = SystemCall::uninterrupted("statx", [&] {
        return ::statx(descriptor, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, uniqueMountIdMask, &status);
    });
    if (looked != 0 || (status.stx_mask & uniqueMountIdMask) == 0)
        return 0;
    return status.stx_mnt_id;
}

bool factsOf(int descriptor, FolderIdentity::Facts* facts)
{
    struct stat status;
    struct statfs fileSystem;
    if (SystemCall::fileStatus(descriptor, &status) != 0 || !S_ISDIR(status.st_mode)
        || SystemCall::uninterrupted("fstatfs", [&] { return ::fstatfs(descriptor, &fileSystem); }) != 0)
        return false;
    facts->device = static_cast<quint64>(status.st_dev);
    facts->inode = static_cast<quint64>(status.st_ino);
    // A magic number of 32 bits, whatever the width of the field.
    facts->fileSystemType = static_cast<quint32>(fileSystem.f_type);
    int id[2];
    static_assert(sizeof(id) == sizeof(fileSystem.f_fsid), "f_fsid holds two ints");
    std::memcpy(id, &fileSystem.f_fsid, sizeof(id));
    facts->fileSystemId = (quint64(quint32(id[0])) << 32) | quint32(id[1]);
    facts->handle = facts->fileSystemId != 0 ? handleOf(descriptor) : QByteArray();
    facts->mountId = facts->fileSystemId == 0 ? uniqueMountIdOf(descriptor) : 0;
    if (factsSeam)
        factsSeam(facts);
    return true;
}

// The folder at path, a link followed, opened only to be looked at: the
// stat and the statfs are then of one folder, whatever is mounted on the
// name in between.
FileDescriptor openedToLookAt(const QString& path)
{
    if (path.isEmpty())
        return FileDescriptor();
    const QByteArray name = QFile::encodeName(path);
    return FileDescriptor(
        SystemCall::uninterrupted("open", [&] { return ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); }));
}

bool factsOf(const QString& path, FolderIdentity::Facts* facts)
{
    const FileDescriptor folder = openedToLookAt(path);
    return folder.isValid() && factsOf(folder.get(), facts);
}

// A field of /proc/self/mountinfo as the path it names: the kernel writes
// a space, a tab, a new line and a backslash as three octal digits.
QByteArray unescapedMountField(const QByteArray& field)
{
    QByteArray path;
    for (int i = 0; i < field.size(); ++i) {
        bool octal = false;
        const int code = field.at(i) == '\\' && i + 3 < field.size() ? field.mid(i + 1, 3).toInt(&octal, 8) : 0;
        if (octal) {
            path += char(code);
            i += 3;
        } else {
            path += field.at(i);
        }
    }
    return path;
}

FolderIdentity::SourceOf systemSources()
{
    return [](quint64 device) { return FolderIdentity::mountSourceOf(device); };
}

} // namespace

FolderIdentity::FactsSeam FolderIdentity::setFactsSeam(FactsSeam seam)
{
    return std::exchange(factsSeam, std::move(seam));
}

FolderIdentity FolderIdentity::of(const QString& path)
{
    const FileDescriptor folder = openedToLookAt(path);
    return folder.isValid() ? ofOpen(folder.get()) : FolderIdentity();
}

FolderIdentity FolderIdentity::ofOpen(int descriptor)
{
    Facts facts;
    return factsOf(descriptor, &facts) ? of(facts, systemSources(), descriptor) : FolderIdentity();
}

bool FolderIdentity::factsOfOpen(int descriptor, Facts* facts)
{
    return factsOf(descriptor, facts);
}

FolderIdentity FolderIdentity::of(const Facts& facts, const SourceOf& sourceOf, int folder)
{
    FolderIdentity identity;
    identity.m_known = true;
    identity.m_facts = facts;
    if (facts.fileSystemId == 0 && isNetworkFileSystem(facts.fileSystemType) && sourceOf)
        identity.m_source = sourceOf(facts.device);
    // A duplicate, which keeps the folder's mount as the caller's
    // descriptor does, whatever the caller does with that.
    if (facts.fileSystemId == 0 && facts.mountId == 0 && folder >= 0) {
        auto held = std::make_shared<FileDescriptor>(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        if (held->isValid())
            identity.m_held = std::move(held);
    }
    return identity;
}

FolderIdentity::Comparison FolderIdentity::compareWith(const QString& path) const
{
    Facts now;
    return m_known && factsOf(path, &now) ? compareWith(now, systemSources()) : Comparison::Missing;
}

FolderIdentity::Comparison FolderIdentity::compareWithOpen(int descriptor) const
{
    Facts now;
    return m_known && factsOf(descriptor, &now) ? compareWith(now, systemSources()) : Comparison::Missing;
}

bool FolderIdentity::cannotTellFileSystemOf(const QString& path) const
{
    Facts now;
    return m_known && factsOf(path, &now) && fileSystemOf(now, systemSources()) == Comparison::Undecided;
}

FolderIdentity::Comparison FolderIdentity::compareWith(const Facts& now, const SourceOf& sourceOf) const
{
    if (!m_known)
        return Comparison::Missing;
    const bool sameInode = now.inode == m_facts.inode;
    switch (fileSystemOf(now, sourceOf)) {
    case Comparison::Same:
        // The handle holds the inode's generation, which a folder made anew
        // on a freed inode number does not share. Only a file system with
        // an identity of its own is asked: a network or user-space one may
        // give a folder another handle while it lives.
        if (!sameInode || (m_facts.fileSystemId != 0 && !m_facts.handle.isEmpty() && !now.handle.isEmpty()
                           && now.handle != m_facts.handle))
            return Comparison::OtherFolder;
        return Comparison::Same;
    case Comparison::Undecided:
        // Another inode is another folder on any file system.
        return sameInode ? Comparison::Undecided : Comparison::OtherFileSystem;
    default:
        return Comparison::OtherFileSystem;
    }
}

bool FolderIdentity::isSame(const FolderIdentity& other) const
{
    if (!m_known || !other.m_known)
        return false;
    const QString source = other.m_source;
    return compareWith(other.m_facts, [&source](quint64) { return source; }) == Comparison::Same;
}

FolderIdentity::Comparison FolderIdentity::fileSystemOf(const Facts& now, const SourceOf& sourceOf) const
{
    if (now.fileSystemType != m_facts.fileSystemType)
        return Comparison::OtherFileSystem;
    // An identity of the file system's own outlasts a new device number,
    // and tells a new file system from the old one on the same number (a
    // tmpfs mounted anew).
    if (now.fileSystemId != 0 && m_facts.fileSystemId != 0)
        return now.fileSystemId == m_facts.fileSystemId ? Comparison::Same : Comparison::OtherFileSystem;
    if (now.device == m_facts.device && sameMount(now))
        return Comparison::Same;
    // Mounted anew, or nothing tells that it was not: only a network file
    // system says from where.
    if (!isNetworkFileSystem(now.fileSystemType) || m_source.isEmpty() || !sourceOf)
        return Comparison::Undecided;
    const QString source = sourceOf(now.device);
    if (source.isEmpty())
        return Comparison::Undecided;
    return source == m_source ? Comparison::Same : Comparison::OtherFileSystem;
}

bool FolderIdentity::sameMount(const Facts& now) const
{
    if (m_facts.mountId != 0 && now.mountId != 0)
        return now.mountId == m_facts.mountId;
    // The folder kept open keeps its file system mounted, and its device
    // number given to none other: that number is that file system still.
    return m_held != nullptr;
}

FolderIdentity::Return FolderIdentity::howItCanReturn() const
{
    if (!m_known)
        return Return::Moved;
    // Without an identity of its own, only a network share's source tells
    // the share mounted again (fileSystemOf).
    if (m_facts.fileSystemId == 0)
        return m_source.isEmpty() ? Return::Moved : Return::MovedOrMounted;
    if (!isMemoryFileSystem(m_facts.fileSystemType))
        return Return::MovedOrMounted;
    // A file system in memory took its files along only where it was
    // unmounted: while its device is still mounted, the folder was moved.
    return isMountedStill() ? Return::MovedOrMounted : Return::MovedInMemory;
}

bool FolderIdentity::isNetworkFileSystem(quint64 type)
{
    return std::find(std::begin(networkFileSystems), std::end(networkFileSystems), type)
           != std::end(networkFileSystems);
}

bool FolderIdentity::isMemoryFileSystem(quint64 type)
{
    return std::find(std::begin(memoryFileSystems), std::end(memoryFileSystems), type)
           != std::end(memoryFileSystems);
}

QString FolderIdentity::toText() const
{
    if (!m_known)
        return QString();
    const QStringList fields = {QStringLiteral("1"),
                                QString::number(m_facts.device),
                                QString::number(m_facts.inode),
                                QString::number(m_facts.fileSystemType),
                                QString::number(m_facts.fileSystemId),
                                QString::number(m_facts.mountId),
                                QString::fromLatin1(m_facts.handle.toHex()),
                                QString::fromLatin1(m_source.toUtf8().toBase64())};
    return fields.join(QLatin1Char(':'));
}

QString FolderIdentity::describe() const
{
    if (!m_known)
        return QString();
    return QStringLiteral("folder %1 on device %2:%3")
        .arg(m_facts.inode)
        .arg(major(m_facts.device))
        .arg(minor(m_facts.device));
}

FolderIdentity FolderIdentity::fromText(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() != 8 || fields.at(0) != QLatin1String("1"))
        return FolderIdentity();
    Facts facts;
    quint64* numbers[] = {&facts.device, &facts.inode, &facts.fileSystemType, &facts.fileSystemId, &facts.mountId};
    for (int field = 0; field < 5; ++field) {
        bool ok = false;
        *numbers[field] = fields.at(field + 1).toULongLong(&ok);
        if (!ok)
            return FolderIdentity();
    }
    const QByteArray handle = fields.at(6).toLatin1();
    const QByteArray source = fields.at(7).toLatin1();
    const auto hexDigits = [](const QByteArray& bytes) {
        return std::all_of(bytes.begin(), bytes.end(), [](char c) { return std::isxdigit(uchar(c)) != 0; });
    };
    if (handle.size() % 2 != 0 || !hexDigits(handle))
        return FolderIdentity();
    const auto decoded = QByteArray::fromBase64Encoding(source, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return FolderIdentity();
    facts.handle = QByteArray::fromHex(handle);
    FolderIdentity identity;
    identity.m_known = true;
    identity.m_facts = facts;
    identity.m_source = QString::fromUtf8(*decoded);
    return identity;
}

QString FolderIdentity::mountSourceOf(quint64 device)
{
    const QList<QByteArray> sources = mountSourcesOf(device);
    // Two sources on one device: which one the folder is on cannot be told.
    for (const QByteArray& source : sources) {
        if (source != sources.front())
            return QString();
    }
    return sources.isEmpty() ? QString() : QString::fromLocal8Bit(sources.front());
}

QList<QByteArray> FolderIdentity::mountSourcesOf(quint64 device)
{
    QList<QByteArray> sources;
    for (const Mount& mount : mountsOf(device))
        sources << mount.source;
    return sources;
}

QList<FolderIdentity::Mount> FolderIdentity::mountsOf(quint64 device)
{
    QList<Mount> mounts;
    QFile list(QStringLiteral("/proc/self/mountinfo"));
    if (!list.open(QIODevice::ReadOnly))
        return mounts;
    // "<id> <parent> <major>:<minor> <root> <mount point> <options>
    // [<optional fields>] - <type> <source> <super options>"
    const QByteArray wanted = QByteArray::number(::major(device)) + ':' + QByteArray::number(::minor(device));
    for (int count = 0; count < mostMounts; ++count) {
        const QByteArray line = list.readLine().trimmed();
        if (line.isEmpty())
            return mounts;
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 10 || fields.at(2) != wanted)
            continue;
        const int separator = fields.indexOf("-", 6);
        if (separator >= 0 && separator + 2 < fields.size())
            mounts << Mount{fields.at(separator + 2), unescapedMountField(fields.at(4))};
    }
    // Too many to read whole: which are listed cannot be told.
    return QList<Mount>();
}

bool FolderIdentity::isMountedStill() const
{
    // A device number freed by an unmount is given to the next file system
    // mounted: another file system in memory listed under it (whose id is
    // drawn anew at each mount) is not this one.
    for (const Mount& mount : mountsOf(m_facts.device)) {
        Facts now;
        if (m_facts.fileSystemId == 0 || !factsOf(QFile::decodeName(mount.point), &now)
            || !isMemoryFileSystem(now.fileSystemType) || now.fileSystemId == m_facts.fileSystemId)
            return true;
    }
    return false;
}

} // namespace krv
