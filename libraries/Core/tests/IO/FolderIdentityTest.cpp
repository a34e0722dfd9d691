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

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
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
// sources of the mounts by device number (later: as they are by the time
// of the comparison, where they changed); what the comparison finds, and
// how often the list of mounts was read for it (only where nothing else
// tells). A file system without identity of its own is known by its mount,
// the kernel's unique mount id, or where the kernel gives none, by the
// folder kept open: the identity of a folder open in keptOpen keeps it so.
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
        bool keptOpen = false;
        std::map<quint64, QString> later = {};
    };
    const Facts disk{2049, 131, ext4, 0x48e8c3aaff08bb46};
    const Facts share{41, 1, tmpfs, 0x52b89aadc2ab13d7};
    const Facts handled{2049, 131, ext4, disk.fileSystemId, QByteArray("\x01\0\0\0\x83\0\0\0\x07\0\0\0", 12)};
    const QByteArray otherHandle("\x01\0\0\0\x83\0\0\0\x08\0\0\0", 12);
    // Unique mount ids as Linux 6.8 gives them.
    constexpr quint64 firstMount = 0x80000031;
    constexpr quint64 laterMount = 0x80000047;
    const Facts export1{53, 7, nfs, 0, {}, firstMount};
    const Facts userSpace{60, 1, fuse, 0, {}, firstMount};
    // The same folder from a kernel without unique mount ids.
    const Facts olderKernel{60, 1, fuse, 0};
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
        {"a file system without identity mounted anew", userSpace, {61, 1, fuse, 0, {}, laterMount}, {},
         Comparison::Undecided, 0},
        {"a file system without identity mounted anew on the device number and inode of the one that went",
         userSpace, {60, 1, fuse, 0, {}, laterMount}, {}, Comparison::Undecided, 0},
        {"a file system without identity whose mount cannot be told now", userSpace, olderKernel, {},
         Comparison::Undecided, 0},
        {"another folder of a file system without identity mounted anew", userSpace,
         {61, 2, fuse, 0, {}, laterMount}, {}, Comparison::OtherFileSystem, 0},
        {"a kernel without unique mount ids, the folder kept open", olderKernel, olderKernel, {}, Comparison::Same, 0,
         true},
        {"a kernel without unique mount ids, the folder kept open, reached through another mount of its file system",
         olderKernel, {60, 1, fuse, 0, {}, laterMount}, {}, Comparison::Same, 0, true},
        {"a kernel without unique mount ids, the folder kept open, a file system mounted anew", olderKernel,
         {61, 1, fuse, 0}, {}, Comparison::Undecided, 0, true},
        {"a kernel without unique mount ids, nothing kept open", olderKernel, olderKernel, {}, Comparison::Undecided,
         0},
        {"the folder by its handle", handled, handled, {}, Comparison::Same, 0},
        {"a folder made anew on its freed inode number", handled, {2049, 131, ext4, disk.fileSystemId, otherHandle},
         {}, Comparison::OtherFolder, 0},
        {"a folder whose file system gave no handle now", handled, disk, {}, Comparison::Same, 0},
        {"a network share as it was", export1, export1, mounts, Comparison::Same, 1},
        {"a network share mounted again from its source", export1, {58, 7, nfs, 0, {}, laterMount}, mounts,
         Comparison::Same, 2},
        {"a network share mounted again from its source on its device number", export1,
         {53, 7, nfs, 0, {}, laterMount}, mounts, Comparison::Same, 2},
        {"a network share of another source", export1, {59, 7, nfs, 0, {}, laterMount}, mounts,
         Comparison::OtherFileSystem, 2},
        {"a network share of another source on the device number of the one that went", export1,
         {53, 7, nfs, 0, {}, laterMount}, mounts, Comparison::OtherFileSystem, 2, false,
         {{53, "other:/export"}}},
        {"a network share whose source cannot be read now", export1, {57, 7, nfs, 0, {}, laterMount}, mounts,
         Comparison::Undecided, 2},
        {"a network share whose source could not be read at first", export1, {58, 7, nfs, 0, {}, laterMount}, {},
         Comparison::Undecided, 1},
        {"another folder of the network share mounted again", export1, {58, 8, nfs, 0, {}, laterMount}, mounts,
         Comparison::OtherFolder, 2},
    };
    QTemporaryDir root;
    const int opened = ::open(QFile::encodeName(root.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int reads = 0;
        const FolderIdentity::SourceOf sourceOf = [&c, &reads](quint64 device) {
            const std::map<quint64, QString>& sources = reads > 0 && !c.later.empty() ? c.later : c.sources;
            ++reads;
            const auto found = sources.find(device);
            return found == sources.end() ? QString() : found->second;
        };
        const FolderIdentity identity = FolderIdentity::of(c.first, sourceOf, c.keptOpen ? opened : -1);
        ASSERT_TRUE(identity.isKnown());
        EXPECT_STREQ(nameOf(identity.compareWith(c.now, sourceOf)), nameOf(c.expected));
        EXPECT_EQ(reads, c.reads) << "the list of mounts is read only where nothing else tells";
    }
    ::close(opened);
    EXPECT_STREQ(nameOf(FolderIdentity().compareWith(disk, {})), "Missing") << "nothing is the same as unknown";
}

namespace {

// How many descriptors this process has open.
int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size());
}

} // namespace

// Keeping a folder open costs its drive a plain unmount: it is kept only
// for a file system without an identity of its own on a kernel that gives
// no unique mount id, once for all copies of the identity, until the last
// goes.
TEST(FolderIdentity, AFolderIsKeptOpenOnlyWhereNothingElseTellsItsFileSystemFromOneMountedAnew)
{
    struct Case
    {
        const char* what;
        Facts facts;
        bool kept;
    };
    const Case cases[] = {
        {"a file system with an identity of its own", {2049, 131, ext4, 0x48e8c3aaff08bb46}, false},
        {"a file system without identity, its mount told by a unique id", {60, 1, fuse, 0, {}, 0x80000031}, false},
        {"a file system without identity on a kernel without unique mount ids", {60, 1, fuse, 0}, true},
        {"a network share on a kernel without unique mount ids", {53, 7, nfs, 0}, true},
    };
    QTemporaryDir root;
    const int opened = ::open(QFile::encodeName(root.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int before = openDescriptors();
        {
            const FolderIdentity identity = FolderIdentity::of(c.facts, {}, opened);
            const FolderIdentity copy = identity;
            EXPECT_EQ(openDescriptors() - before, c.kept ? 1 : 0);
        }
        EXPECT_EQ(openDescriptors(), before) << "let go with the last copy";
    }
    ::close(opened);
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

// FAT drives through FUSE, a file system without an identity of its own:
// the next mount gets the device number that the one before it freed, and
// the folders of a drive get the same inode numbers in the same order.
// Another drive mounted where the folder's was is not the folder, on the
// mount point or below it, and neither is the same drive mounted again,
// which cannot be told from another. So by the mount id that no later mount
// gets, and by the folder kept open, as the identity keeps it on a kernel
// without such ids: the drive is then unmounted only lazily.
TEST(FolderIdentity, AFolderOnAFatDriveMountedAnewIsNotTheFolderNotEvenOnTheSameDrive)
{
    struct Case
    {
        const char* what;
        bool below;
        bool olderKernel;
    };
    const Case cases[] = {
        {"the drive's own folder", false, false},
        {"a folder of the drive", true, false},
        {"the drive's own folder, kept open as on a kernel without unique mount ids", false, true},
        {"a folder of the drive, kept open as on a kernel without unique mount ids", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString drive = root.filePath("drive");
        const QString folder = c.below ? drive + "/Patients" : drive;
        ASSERT_TRUE(QDir().mkpath(drive));
        krv::test::ScopedMount first = krv::test::ScopedMount::fatDrive(root.filePath("first.img"), drive);
        if (!first.mounted())
            GTEST_SKIP() << first.reason().toStdString();
        ASSERT_TRUE(QDir().mkpath(folder));
        struct stat was {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &was), 0);
        FolderIdentity identity;
        if (c.olderKernel) {
            const int opened = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            ASSERT_GE(opened, 0);
            Facts facts;
            ASSERT_TRUE(FolderIdentity::factsOfOpen(opened, &facts));
            EXPECT_EQ(facts.fileSystemId, 0u) << "a file system without an identity of its own";
            facts.mountId = 0;
            identity = FolderIdentity::of(facts, {}, opened);
            ::close(opened);
        } else {
            identity = FolderIdentity::of(folder);
        }
        ASSERT_STREQ(nameOf(identity.compareWith(folder)), "Same");

        if (c.olderKernel) {
            const int unmounted = ::umount2(QFile::encodeName(drive).constData(), 0);
            const int why = errno;
            EXPECT_NE(unmounted, 0) << "kept open, the drive is busy";
            EXPECT_EQ(why, EBUSY);
        }
        ASSERT_TRUE(first.unmount());
        krv::test::ScopedMount second = krv::test::ScopedMount::fatDrive(root.filePath("second.img"), drive);
        ASSERT_TRUE(second.mounted()) << second.reason().toStdString();
        ASSERT_TRUE(QDir().mkpath(folder));
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &now), 0);
        if (!c.olderKernel && (now.st_dev != was.st_dev || now.st_ino != was.st_ino))
            std::cout << "[ NOTE ] The second drive got other numbers than the first: another mount took the freed "
                         "device number meanwhile.\n";
        EXPECT_STREQ(nameOf(identity.compareWith(folder)), now.st_ino == was.st_ino ? "Undecided" : "OtherFileSystem")
            << "another drive";

        ASSERT_TRUE(second.unmount());
        first = krv::test::ScopedMount::fatDrive(root.filePath("first.img"), drive);
        ASSERT_TRUE(first.mounted()) << first.reason().toStdString();
        EXPECT_STRNE(nameOf(identity.compareWith(folder)), "Same") << "the same drive mounted again";
    }
}

// An identity written as text and read back (a journal read by a later
// start) compares as the identity did, but for what only the folder kept
// open told: a folder on a file system without identity of its own, whose
// mount no unique id tells, is Undecided then, never the same. Two
// identities as they were known (a record's and a patient's) are one folder
// by the same rule.
TEST(FolderIdentity, AnIdentityReadBackFromItsTextComparesAsItDidButForAFolderKeptOpen)
{
    const auto sources = [](const std::map<quint64, QString>& byDevice) {
        return [byDevice](quint64 device) {
            const auto found = byDevice.find(device);
            return found == byDevice.end() ? QString() : found->second;
        };
    };
    struct Case
    {
        const char* what;
        Facts facts;
        std::map<quint64, QString> sources;
        Facts now;
        const char* found;
    };
    const QByteArray handle("\x01\x00\x00\x00\x83\x00\x00\x00\x2a\x10", 10);
    const QByteArray otherHandle("\x01\x00\x00\x00\x83\x00\x00\x00\x2b\x10", 10);
    const Case cases[] = {
        {"a disk's folder", {2049, 131, ext4, 0x48e8c3aaff08bb46, handle}, {}, {2049, 131, ext4, 0x48e8c3aaff08bb46, handle},
         "Same"},
        {"a disk's folder made again on its inode number", {2049, 131, ext4, 0x48e8c3aaff08bb46, handle}, {},
         {2049, 131, ext4, 0x48e8c3aaff08bb46, otherHandle}, "OtherFolder"},
        {"a tmpfs mounted anew", {45, 1, tmpfs, 0x1234}, {}, {45, 1, tmpfs, 0x5678}, "OtherFileSystem"},
        {"a FUSE drive on the mount the folder was found on", {60, 1, fuse, 0, {}, 0x80000031}, {},
         {60, 1, fuse, 0, {}, 0x80000031}, "Same"},
        {"a FUSE drive mounted anew", {60, 1, fuse, 0, {}, 0x80000031}, {}, {60, 1, fuse, 0, {}, 0x80000032},
         "Undecided"},
        {"a FUSE drive kept open on a kernel without unique mount ids", {60, 1, fuse, 0}, {}, {60, 1, fuse, 0},
         "Undecided"},
        {"a share mounted again from its source", {53, 7, nfs, 0}, {{53, "host:/export"}, {54, "host:/export"}},
         {54, 7, nfs, 0}, "Same"},
        {"the share on its own device number", {53, 7, nfs, 0}, {{53, "host:/export"}},
         {53, 7, nfs, 0}, "Same"},
    };
    QTemporaryDir root;
    const int opened = ::open(QFile::encodeName(root.path()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(opened, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FolderIdentity identity = FolderIdentity::of(c.facts, sources(c.sources), opened);
        const QString text = identity.toText();
        const FolderIdentity back = FolderIdentity::fromText(text);
        ASSERT_TRUE(back.isKnown()) << text.toStdString();
        EXPECT_EQ(back.toText(), text);
        EXPECT_EQ(back.howItCanReturn(), identity.howItCanReturn());
        EXPECT_STREQ(nameOf(back.compareWith(c.now, sources(c.sources))), c.found);
        // Two folders as they were known, neither looked at now, by the same
        // rule.
        const FolderIdentity then = FolderIdentity::of(c.now, sources(c.sources), -1);
        EXPECT_EQ(back.isSame(then), std::string(c.found) == "Same");
        EXPECT_FALSE(FolderIdentity().isSame(then));
        EXPECT_FALSE(back.isSame(FolderIdentity()));
    }
    ::close(opened);
    // A share whose source is told only by the mounts it was read with.
    {
        const FolderIdentity identity = FolderIdentity::of({53, 7, nfs, 0}, sources({{53, "host:/export"}}), -1);
        const FolderIdentity back = FolderIdentity::fromText(identity.toText());
        EXPECT_STREQ(nameOf(back.compareWith({54, 7, nfs, 0}, sources({{54, "host:/other"}}))), "OtherFileSystem");
    }

    // A share's source as a CIFS mount may have it: not ASCII, two names that
    // a lossy encoding makes one, a blank as the list of mounts writes it or
    // as it is, the separator of the text's fields. Read back, the share is
    // the same when mounted again from that source and only from that one,
    // and the text is ASCII, whatever the record is written in.
    constexpr quint64 cifs = 0xFF534D42;
    for (const char* source : {"//server/Präsentationen", "//σ.example/Μελέτες", "//server/Dvořák",
                               "//server/Lab\\040Share", "//server/Lab Share:2"}) {
        SCOPED_TRACE(source);
        const QString named = QString::fromUtf8(source);
        const QString other = named + "2";
        const FolderIdentity identity = FolderIdentity::of({53, 7, cifs, 0}, sources({{53, named}}), -1);
        const QString text = identity.toText();
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; }))
            << text.toStdString();
        const FolderIdentity back = FolderIdentity::fromText(text);
        ASSERT_TRUE(back.isKnown()) << text.toStdString();
        EXPECT_EQ(back.toText(), text);
        EXPECT_STREQ(nameOf(back.compareWith({54, 7, cifs, 0}, sources({{54, named}}))), "Same");
        EXPECT_STREQ(nameOf(back.compareWith({54, 7, cifs, 0}, sources({{54, other}}))), "OtherFileSystem");
    }
    {
        const FolderIdentity back = FolderIdentity::fromText(
            FolderIdentity::of({53, 7, cifs, 0}, sources({{53, QString::fromUtf8("//server/Dvořák")}}), -1).toText());
        EXPECT_STREQ(nameOf(back.compareWith({54, 7, cifs, 0}, sources({{54, QString::fromUtf8("//server/Dvošák")}}))),
                     "OtherFileSystem");
    }

    // A folder of the system, and one made again under its name.
    const QString folder = root.filePath("folder");
    ASSERT_TRUE(QDir().mkpath(folder));
    const FolderIdentity back = FolderIdentity::fromText(FolderIdentity::of(folder).toText());
    EXPECT_STREQ(nameOf(back.compareWith(folder)), "Same");
    ASSERT_TRUE(QDir().rename(folder, root.filePath("away")));
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_STRNE(nameOf(back.compareWith(folder)), "Same");

    for (const QString& text : {QString(), QStringLiteral("1:2:3"), QStringLiteral("2:1:1:1:1:0::"),
                                QStringLiteral("1:x:1:1:1:0::"), QStringLiteral("1:1:1:1:1:0:0g:"),
                                QStringLiteral("1:1:1:1:1:0::*")}) {
        EXPECT_FALSE(FolderIdentity::fromText(text).isKnown()) << text.toStdString();
    }
    EXPECT_EQ(FolderIdentity().toText(), QString());
}
