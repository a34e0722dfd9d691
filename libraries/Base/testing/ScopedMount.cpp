#include "ScopedMount.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/mount.h>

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
    mount.mountWith(QFile::encodeName(from), nullptr, MS_BIND, nullptr);
    return mount;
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
    if (m_mounted)
        m_mounted = ::umount2(m_folder.constData(), MNT_DETACH) != 0;
    return !m_mounted;
}

} // namespace krv::test
