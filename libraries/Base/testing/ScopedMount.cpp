/*
 * Mounts a file system by the mount call or by running fusefat, and takes it off again with
 * umount2. Each factory returns its object whether or not the mount worked; m_mounted and m_reason
 * carry the outcome. m_mounted also marks ownership: a move hands it over, so that only the
 * receiving object unmounts.
 */
#include "ScopedMount.h"

#include "Patience.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/mount.h>
#include <unistd.h>

namespace krv::test {

ScopedMount::ScopedMount(const QString& folder) : m_folder(QFile::encodeName(folder)) {}

ScopedMount ScopedMount::tmpfs(const QString& folder, const QString& source)
{
    ScopedMount mount(folder);
    mount.mountWith(QFile::encodeName(source), "tmpfs", 0, "mode=0700");
    return mount;
}

ScopedMount ScopedMount::bind(const QString& from, const QString& folder)
{
    ScopedMount mount(folder);
    // A bind mount takes neither a type nor options: the kernel ignores both with MS_BIND.
    mount.mountWith(QFile::encodeName(from), nullptr, MS_BIND, nullptr);
    return mount;
}

ScopedMount ScopedMount::fatDrive(const QString& image, const QString& folder)
{
    ScopedMount mount(folder);
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0) {
        mount.m_reason = QStringLiteral("a FAT drive cannot be mounted through FUSE on %1 here: that needs root's "
                                        "privilege and /dev/fuse")
                             .arg(folder);
        return mount;
    }
    // An image that is already there keeps its content; mkfs.fat counts in blocks of 1024 bytes,
    // so 2048 make the 2 MiB.
    if (!QFileInfo::exists(image) && !mount.run(QStringLiteral("mkfs.fat"), {"-C", image, "2048"}))
        return mount;
    mount.m_mounted = mount.run(QStringLiteral("fusefat"), {"-o", "rw+", image, folder});
    return mount;
}

bool ScopedMount::run(const QString& program, const QStringList& arguments)
{
    QString found = QStandardPaths::findExecutable(program);
    // mkfs.fat is where only root's path looks.
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(program, {"/usr/sbin", "/sbin"});
    if (found.isEmpty()) {
        m_reason = QStringLiteral("%1 is not installed here (Debian packages fusefat and dosfstools)").arg(program);
        return false;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(found, arguments);
    // fusefat ends once the drive is mounted, leaving its server behind.
    const bool ended = process.waitForFinished(krv::test::patienceMs);
    if (ended && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    // Also reached when the program could not be started, where the kill does nothing. After a
    // kill, the second wait lets the process end before its output is read and the QProcess is
    // destroyed.
    if (!ended) {
        process.kill();
        process.waitForFinished(krv::test::patienceMs);
    }
    // One arg call with all the texts replaces the markers in a single pass, so a "%1" inside an
    // argument or the output stays as it is.
    m_reason = QStringLiteral("%1 %2 failed: %3")
                   .arg(program, arguments.join(' '), QString::fromLocal8Bit(process.readAll()).trimmed());
    return false;
}

void ScopedMount::mountWith(const QByteArray& source, const char* type, unsigned long flags, const char* options)
{
    m_mounted = ::mount(source.constData(), m_folder.constData(), type, flags, options) == 0;
    m_reason = m_mounted ? QString()
                         : QStringLiteral("%1 cannot be mounted on %2 here (%3): mounting needs root's privilege")
                               .arg(QFile::decodeName(source), QFile::decodeName(m_folder),
                                    QString::fromLocal8Bit(std::strerror(errno)));
}

ScopedMount::ScopedMount(ScopedMount&& other) noexcept
    : m_folder(std::move(other.m_folder)), m_mounted(std::exchange(other.m_mounted, false)),
      m_reason(std::move(other.m_reason))
{
}

ScopedMount& ScopedMount::operator=(ScopedMount&& other) noexcept
{
    if (this != &other) {
        // The mount held so far goes first, while m_folder still names it; the self-check keeps an
        // object assigned to itself from losing its mount.
        unmount();
        m_folder = std::move(other.m_folder);
        m_mounted = std::exchange(other.m_mounted, false);
        m_reason = std::move(other.m_reason);
    }
    return *this;
}

ScopedMount::~ScopedMount()
{
    unmount();
}

bool ScopedMount::unmount()
{
    // umount2 gives 0 on success, so a failure leaves m_mounted true and a later call, at the
    // latest the destructor's, tries again. With nothing mounted this returns true without a
    // system call.
    if (m_mounted)
        m_mounted = ::umount2(m_folder.constData(), MNT_DETACH) != 0;
    return !m_mounted;
}

} // namespace krv::test
