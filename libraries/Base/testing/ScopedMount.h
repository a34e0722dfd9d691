#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace krv::test {

// A file system mounted on a folder while the object lives, as a drive or
// share is: a new tmpfs, a folder bound there (a bind mount, which binding
// again mounts the very same folder, as a share mounted again is), or a FAT
// drive through FUSE, a file system without an identity of its own. Unmounted
// at its end however the test ends, lazily (MNT_DETACH, as umount -l), as a
// share goes while the program still has files of it open. Mounting needs
// root's privilege: where it fails, mounted() is false and reason() says why,
// for the test to skip with.
class ScopedMount
{
public:
    // Nothing mounted.
    ScopedMount() = default;
    // A new tmpfs on folder, from source as the list of mounts names it.
    static ScopedMount tmpfs(const QString& folder, const QString& source = QStringLiteral("none"));
    // The folder from bound on folder.
    static ScopedMount bind(const QString& from, const QString& folder);
    // The FAT drive in the file image, made there first (2 MiB, empty) where
    // there is none, mounted on folder for reading and writing through FUSE
    // (fusefat), as a kernel without vfat mounts a FAT drive. Needs root,
    // /dev/fuse, fusefat and mkfs.fat.
    static ScopedMount fatDrive(const QString& image, const QString& folder);

    ScopedMount(ScopedMount&& other) noexcept;
    ScopedMount& operator=(ScopedMount&& other) noexcept;
    ScopedMount(const ScopedMount&) = delete;
    ScopedMount& operator=(const ScopedMount&) = delete;
    ~ScopedMount();

    bool mounted() const { return m_mounted; }
    const QString& reason() const { return m_reason; }
    // Unmounts it lazily now; true when it is not mounted any more.
    bool unmount();

private:
    explicit ScopedMount(const QString& folder);
    void mountWith(const QByteArray& source, const char* type, unsigned long flags, const char* options);
    // Runs program with arguments to its end; false with m_reason set where
    // it cannot be found or fails.
    bool run(const QString& program, const QStringList& arguments);

    QByteArray m_folder;
    bool m_mounted = false;
    QString m_reason;
};

} // namespace krv::test
