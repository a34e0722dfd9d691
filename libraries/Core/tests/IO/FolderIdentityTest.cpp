// What a folder is, as against whatever has its name: the rule by what the
// system tells of the folder and its file system, and the folders of a
// temporary folder by their names and as opened.

#include "IO/FolderIdentity.h"

#include "QtPrinters.h"
#include "ScopedMount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

using krv::FolderIdentity;
using Comparison = FolderIdentity::Comparison;
using Facts = FolderIdentity::Facts;

const char* nameOf(Comparison comparison)
{
    switch (comparison) {
    case Comparison::Same:
        return "Same";
    case Comparison::Missing:
        return "Missing";
    case Comparison::OtherFileSystem:
        return "OtherFileSystem";
    case Comparison::OtherFolder:
        return "OtherFolder";
    case Comparison::Undecided:
        return "Undecided";
    }
    return "?";
}

constexpr quint64 ext4 = 0xEF53;
constexpr quint64 tmpfs = 0x01021994;
constexpr quint64 nfs = 0x6969;
constexpr quint64 fuse = 0x65735546;

} // namespace

// Each case: the folder as first used, what has its name now, and the
// sources of the mounts by device number; what the comparison finds, and
// how often the list of mounts was read for it (only where nothing else
// tells).
TEST(FolderIdentity, TheRuleTellsTheSameFolderFromAnotherByInodeAndFileSystem)
{
    struct Case
    {
        const char* what;
        Facts first;
        Facts now;
        std::map<quint64, QString> sources;
        Comparison expected;
        int reads;
    };
    const Facts disk{2049, 131, ext4, 0x48e8c3aaff08bb46};
    const Facts share{41, 1, tmpfs, 0x52b89aadc2ab13d7};
    const Facts handled{2049, 131, ext4, disk.fileSystemId, QByteArray("\x01\0\0\0\x83\0\0\0\x07\0\0\0", 12)};
    const QByteArray otherHandle("\x01\0\0\0\x83\0\0\0\x08\0\0\0", 12);
    const Facts export1{53, 7, nfs, 0};
    const Facts userSpace{60, 1, fuse, 0};
    const std::map<quint64, QString> mounts{{53, "lab:/export"}, {58, "lab:/export"}, {59, "other:/export"}};
    const Case cases[] = {
        {"the folder as it was", disk, disk, {}, Comparison::Same, 0},
        {"its disk under another device number", disk, {2050, 131, ext4, disk.fileSystemId}, {}, Comparison::Same, 0},
        {"another folder of its disk (made or moved there, a link, a bind mount)",
         disk,
         {2049, 132, ext4, disk.fileSystemId},
         {},
         Comparison::OtherFolder,
         0},
        {"the folder that the share above it covered", share, {2049, 1, ext4, disk.fileSystemId}, {},
         Comparison::OtherFileSystem, 0},
        {"a new tmpfs on the same device number and inode", share, {41, 1, tmpfs, 0x64bcdf51b0c31b29}, {},
         Comparison::OtherFileSystem, 0},
        {"a file system without identity, as it was", userSpace, userSpace, {}, Comparison::Same, 0},
        {"a file system without identity mounted anew", userSpace, {61, 1, fuse, 0}, {}, Comparison::Undecided, 0},
        {"another folder of a file system without identity mounted anew", userSpace, {61, 2, fuse, 0}, {},
         Comparison::OtherFileSystem, 0},
        {"the folder by its handle", handled, handled, {}, Comparison::Same, 0},
        {"a folder made anew on its freed inode number", handled, {2049, 131, ext4, disk.fileSystemId, otherHandle},
         {}, Comparison::OtherFolder, 0},
        {"a folder whose file system gave no handle now", handled, disk, {}, Comparison::Same, 0},
        {"a network share as it was", export1, export1, mounts, Comparison::Same, 1},
        {"a network share mounted again from its source", export1, {58, 7, nfs, 0}, mounts, Comparison::Same, 2},
        {"a network share of another source", export1, {59, 7, nfs, 0}, mounts, Comparison::OtherFileSystem, 2},
        {"a network share whose source cannot be read now", export1, {57, 7, nfs, 0}, mounts, Comparison::Undecided,
         2},
        {"a network share whose source could not be read at first", export1, {58, 7, nfs, 0}, {},
         Comparison::Undecided, 1},
        {"another folder of the network share mounted again", export1, {58, 8, nfs, 0}, mounts,
         Comparison::OtherFolder, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int reads = 0;
        const FolderIdentity::SourceOf sourceOf = [&c, &reads](quint64 device) {
            ++reads;
            const auto found = c.sources.find(device);
            return found == c.sources.end() ? QString() : found->second;
        };
        const FolderIdentity identity = FolderIdentity::of(c.first, sourceOf);
        ASSERT_TRUE(identity.isKnown());
        EXPECT_STREQ(nameOf(identity.compareWith(c.now, sourceOf)), nameOf(c.expected));
        EXPECT_EQ(reads, c.reads) << "the list of mounts is read only where nothing else tells";
    }
    EXPECT_STREQ(nameOf(FolderIdentity().compareWith(disk, {})), "Missing") << "nothing is the same as unknown";
}

// The folders of a temporary folder, by name (a link as its last step
// followed, as the user named it) and as opened.
TEST(FolderIdentity, AFolderIsTheSameOnlyWhileItIsTheSameObjectWhateverHasItsName)
{
    QTemporaryDir root;
    const QString folder = root.filePath("Patients");
    const QString away = root.filePath("away");
    const QString other = root.filePath("other");
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QDir().mkpath(other));
    ASSERT_EQ(::symlink(QFile::encodeName(folder).constData(), QFile::encodeName(root.filePath("link")).constData()),
              0);
    const FolderIdentity identity = FolderIdentity::of(folder);
    ASSERT_TRUE(identity.isKnown());
    EXPECT_STREQ(nameOf(identity.compareWith(folder)), "Same");
    EXPECT_STREQ(nameOf(identity.compareWith(root.filePath("link"))), "Same") << "the folder a link leads to";
    EXPECT_STREQ(nameOf(FolderIdentity::of(root.filePath("link")).compareWith(folder)), "Same");
    const int opened = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);

    struct Step
    {
        const char* what;
        std::function<void()> make;
        Comparison byName;
    };
    const auto rename = [](const QString& from, const QString& to) {
        ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
    };
    const auto link = [](const QString& to, const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()), 0);
    };
    const std::vector<Step> steps = {
        {"moved away", [&] { rename(folder, away); }, Comparison::Missing},
        {"a new folder under its name", [&] { ASSERT_TRUE(QDir().mkdir(folder)); }, Comparison::OtherFolder},
        {"a link to another folder under its name",
         [&] {
             ASSERT_TRUE(QDir().rmdir(folder));
             link(other, folder);
         },
         Comparison::OtherFolder},
        {"a file under its name",
         [&] {
             ASSERT_TRUE(QFile::remove(folder));
             QFile file(folder);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         Comparison::Missing},
        {"a link to it where it is now",
         [&] {
             ASSERT_TRUE(QFile::remove(folder));
             link(away, folder);
         },
         Comparison::Same},
        {"moved back", [&] {
             ASSERT_TRUE(QFile::remove(folder));
             rename(away, folder);
         },
         Comparison::Same},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_NO_FATAL_FAILURE(step.make());
        EXPECT_STREQ(nameOf(identity.compareWith(folder)), nameOf(step.byName));
        EXPECT_STREQ(nameOf(identity.compareWithOpen(opened)), "Same") << "the folder opened is the folder";
        EXPECT_STREQ(nameOf(FolderIdentity::ofOpen(opened).compareWith(folder)), nameOf(step.byName));
    }
    ::close(opened);
    EXPECT_FALSE(FolderIdentity::of(root.filePath("none")).isKnown());
}

// A folder removed and made again under its name is another folder, also
// where it got the inode number of the one that went, as a disk's file
// system gives the lowest one free. Made again until it gets that number
// (or a number of tries), to show the handle telling them apart.
TEST(FolderIdentity, AFolderRemovedAndMadeAgainIsAnotherEvenOnTheInodeNumberOfTheOneThatWent)
{
    QTemporaryDir root;
    const QString folder = root.filePath("Patients");
    ASSERT_TRUE(QDir().mkdir(folder));
    const auto inodeOf = [&folder] {
        struct stat status {};
        return ::stat(QFile::encodeName(folder).constData(), &status) == 0 ? status.st_ino : ino_t(0);
    };
    const ino_t first = inodeOf();
    const FolderIdentity identity = FolderIdentity::of(folder);
    bool reused = false;
    for (int attempt = 0; attempt < 20 && !reused; ++attempt) {
        ASSERT_TRUE(QDir().rmdir(folder));
        ASSERT_TRUE(QDir().mkdir(folder));
        reused = inodeOf() == first;
        EXPECT_STRNE(nameOf(identity.compareWith(folder)), "Same") << "attempt " << attempt;
    }
    if (!reused)
        std::cout << "[ NOTE ] The file system of " << root.path().toStdString()
                  << " gave the folder made again another inode number each time.\n";
}

// A share mounted above the folder, gone and mounted again: the folder
// below it under the same name is another, a new tmpfs is another even on
// the same device number and inode, and the same share (bound again) is
// the folder. The source of a mount is read from the list of mounts.
TEST(FolderIdentity, ASharedFolderIsTheSameWhenItsShareIsMountedAgainAndNoOtherIs)
{
    QTemporaryDir root;
    const QString store = root.filePath("store");
    const QString share = root.filePath("share");
    const QString folder = share + "/Patients";
    ASSERT_TRUE(QDir().mkpath(store));
    ASSERT_TRUE(QDir().mkpath(folder));
    krv::test::ScopedMount backing = krv::test::ScopedMount::tmpfs(store, "folder-identity-test");
    if (!backing.mounted())
        GTEST_SKIP() << backing.reason().toStdString();
    ASSERT_TRUE(QDir().mkpath(store + "/Patients"));
    struct stat mounted {};
    ASSERT_EQ(::stat(QFile::encodeName(store).constData(), &mounted), 0);
    EXPECT_EQ(FolderIdentity::mountSourceOf(mounted.st_dev), "folder-identity-test");

    krv::test::ScopedMount bound = krv::test::ScopedMount::bind(store, share);
    ASSERT_TRUE(bound.mounted()) << bound.reason().toStdString();
    const FolderIdentity identity = FolderIdentity::of(folder);
    ASSERT_TRUE(identity.isKnown());
    ASSERT_TRUE(bound.unmount());
    EXPECT_STREQ(nameOf(identity.compareWith(folder)), "OtherFileSystem") << "the folder the share covered";

    krv::test::ScopedMount fresh = krv::test::ScopedMount::tmpfs(share);
    ASSERT_TRUE(fresh.mounted()) << fresh.reason().toStdString();
    ASSERT_TRUE(QDir().mkpath(folder));
    struct statfs fileSystem {};
    ASSERT_EQ(::statfs(QFile::encodeName(folder).constData(), &fileSystem), 0);
    int id[2];
    std::memcpy(id, &fileSystem.f_fsid, sizeof(id));
    if (id[0] != 0 || id[1] != 0)
        EXPECT_STREQ(nameOf(identity.compareWith(folder)), "OtherFileSystem") << "another share";
    else
        std::cout << "[ NOTE ] This kernel gives tmpfs no identity of its own: a new tmpfs on the device number "
                     "and inode of an old one cannot be told from it here.\n";
    ASSERT_TRUE(fresh.unmount());

    bound = krv::test::ScopedMount::bind(store, share);
    ASSERT_TRUE(bound.mounted()) << bound.reason().toStdString();
    EXPECT_STREQ(nameOf(identity.compareWith(folder)), "Same") << "the share mounted again";
}
