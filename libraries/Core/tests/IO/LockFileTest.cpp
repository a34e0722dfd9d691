// The lock that programs on one folder take on a file there: shared and
// exclusive holders, and what the lock does with what it finds under its
// name.

#include "IO/CompleteFile.h"
#include "IO/LockFile.h"
#include "IO/OpenFolder.h"

#include "OtherUserChild.h"
#include "UserGroups.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

const QString lockName = QStringLiteral(".lock");

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

class LockFileTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }

    QString path(const QString& name = lockName) const { return folder.filePath(name); }

    QTemporaryDir folder;
};

TEST_F(LockFileTest, SharedHoldersSeeEachOtherAndAnExclusiveHolderWaitsForThem)
{
    krv::LockFile first(folder.path(), lockName);
    ASSERT_TRUE(first.lockShared()) << first.errorString().toStdString();
    EXPECT_FALSE(first.isHeldElsewhere()) << "its own hold is no other";
    {
        krv::LockFile second(folder.path(), lockName);
        ASSERT_TRUE(second.lockShared()) << second.errorString().toStdString();
        EXPECT_TRUE(first.isHeldElsewhere());
        EXPECT_TRUE(second.isHeldElsewhere());

        krv::LockFile alone(folder.path(), lockName);
        EXPECT_FALSE(alone.lockExclusive(50ms));
        EXPECT_TRUE(alone.busy());
    }
    EXPECT_FALSE(first.isHeldElsewhere()) << "a holder that is gone holds nothing";
    first.unlock();

    // The file stays behind, and holds nobody.
    EXPECT_TRUE(QFileInfo(path()).isFile());
    krv::LockFile alone(folder.path(), lockName);
    EXPECT_TRUE(alone.lockExclusive(0ms)) << alone.errorString().toStdString();
    EXPECT_FALSE(alone.busy());
    krv::LockFile late(folder.path(), lockName);
    EXPECT_FALSE(late.lockShared()) << "not beside an exclusive holder";
}

struct stat statusOf(const QString& path)
{
    struct stat status {};
    ::lstat(QFile::encodeName(path).constData(), &status);
    return status;
}

mode_t modeOf(const QString& path)
{
    return statusOf(path).st_mode & 07777;
}

// In a folder that a group of the user's may write into, where a lock file
// is given to the group: the private file that a link leads to must keep
// its mode, the empty one as well, which the rule that lock files are
// empty does not tell from a lock file.
TEST_F(LockFileTest, WhatIsNoRegularFileUnderItsNameIsNeitherFollowedNorWaitedOn)
{
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0770), 0);
    ASSERT_TRUE(QDir(folder.path()).mkdir("elsewhere"));
    const QString target = folder.filePath("elsewhere/target");
    const QString emptyTarget = folder.filePath("elsewhere/empty");
    for (const QString& file : {target, emptyTarget}) {
        QFile made(file);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        ASSERT_EQ(::fchmod(made.handle(), 0600), 0);
        if (file == target)
            made.write("the user's file");
    }
    const struct
    {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"a link to a file", [&] { return QFile::link(target, path()); }},
        {"a link to an empty file", [&] { return QFile::link(emptyTarget, path()); }},
        {"a link to nothing", [&] { return QFile::link(folder.filePath("nothing"), path()); }},
        {"a pipe", [&] { return ::mkfifo(QFile::encodeName(path()).constData(), 0600) == 0; }},
        {"a folder", [&] { return QDir(folder.path()).mkdir(lockName); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        krv::LockFile shared(folder.path(), lockName);
        EXPECT_FALSE(shared.lockShared());
        EXPECT_FALSE(shared.errorString().isEmpty());
        krv::LockFile exclusive(folder.path(), lockName);
        EXPECT_FALSE(exclusive.lockExclusive(0ms));
        EXPECT_FALSE(exclusive.busy()) << "an error, not another holder";
        krv::LockFile(folder.path(), lockName, krv::LockFile::Creation::ExistingOnly).fitToFolder();
        EXPECT_EQ(contentOf(target), "the user's file");
        for (const QString& file : {target, emptyTarget})
            EXPECT_EQ(modeOf(file), mode_t(0600)) << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder.filePath("nothing")));
        QFile::remove(path());
        QDir(folder.path()).rmdir(lockName);
    }
}

TEST_F(LockFileTest, AnExistingOnlyLockMakesNoFileAndSaysItIsMissing)
{
    krv::LockFile missing(folder.path(), "patient.xml", krv::LockFile::Creation::ExistingOnly);
    EXPECT_FALSE(missing.lockExclusive(0ms));
    EXPECT_TRUE(missing.missing());
    EXPECT_FALSE(missing.busy());
    EXPECT_FALSE(QFileInfo::exists(path("patient.xml")));

    krv::LockFile noFolder(folder.filePath("gone"), lockName);
    EXPECT_FALSE(noFolder.lockShared());
    EXPECT_TRUE(noFolder.missing());
}

TEST_F(LockFileTest, AWaitForAnotherHolderEndsWhenTheWaiterGivesUp)
{
    krv::LockFile other(folder.path(), lockName);
    ASSERT_TRUE(other.lockExclusive(0ms)) << other.errorString().toStdString();
    krv::LockFile waiting(folder.path(), lockName);
    int asked = 0;
    EXPECT_FALSE(waiting.lockExclusive(std::chrono::hours(1), [&asked] { return ++asked < 3; }));
    EXPECT_EQ(asked, 3);
    EXPECT_TRUE(waiting.cancelled());
    EXPECT_FALSE(waiting.busy());

    other.unlock();
    EXPECT_TRUE(waiting.lockExclusive(0ms, [] { return false; })) << "a free lock is taken without asking";
    EXPECT_FALSE(waiting.cancelled());
}

// Whoever can open a lock file can hold it: only those who may write into
// its folder can open it, whatever the umask. A file that has another name
// as well is no lock file that the program made, whatever its name here:
// it is used as it is.
TEST_F(LockFileTest, ALockFileIsOnlyForThoseWhoMayWriteIntoItsFolder)
{
    const struct
    {
        const char* what;
        mode_t folder;
        // The mode of a lock file found there, 0 for none.
        mode_t found;
        // Whether what was found has a second name outside the folder.
        bool linked;
        mode_t expected;
    } cases[] = {
        {"made in a private folder", 0700, 0, false, 0600},
        {"made in a folder others may read", 0755, 0, false, 0600},
        {"made in a folder of a group that writes into it", 02770, 0, false, 0660},
        {"found readable by all, as an earlier version made it", 0755, 0644, false, 0600},
        {"found private in a folder shared with the group since", 02770, 0600, false, 0660},
        {"found writable by all", 0755, 0666, false, 0600},
        {"found readable by all, with a second name", 0755, 0644, true, 0644},
        {"found private in a folder of a group, with a second name", 02770, 0600, true, 0600},
    };
    const QString secondName = folder.filePath("second name");
    const mode_t umask = ::umask(0);
    ::umask(umask);
    for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        ::umask(mask);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", umask " + std::to_string(mask));
            const QString inside = folder.filePath("repository");
            ASSERT_TRUE(QDir(folder.path()).mkdir("repository"));
            ASSERT_EQ(::chmod(QFile::encodeName(inside).constData(), c.folder), 0);
            if (c.found != 0) {
                QFile made(inside + "/" + lockName);
                ASSERT_TRUE(made.open(QIODevice::WriteOnly));
                ASSERT_EQ(::fchmod(made.handle(), c.found), 0);
            }
            if (c.linked) {
                ASSERT_EQ(::link(QFile::encodeName(inside + "/" + lockName).constData(),
                                 QFile::encodeName(secondName).constData()),
                          0);
            }
            for (const bool exclusive : {true, false}) {
                krv::LockFile lock(inside, lockName);
                ASSERT_TRUE(exclusive ? lock.lockExclusive(0ms) : lock.lockShared())
                    << lock.errorString().toStdString();
                EXPECT_EQ(modeOf(inside + "/" + lockName), c.expected);
            }
            ASSERT_TRUE(QDir(inside).removeRecursively());
            QFile::remove(secondName);
        }
    }
    ::umask(umask);
}

// Lock files hold nothing. A file with data under the name is another file,
// which anybody who may write into the folder can have renamed there (a
// member's private patient file): neither a lock nor an open nor the fit to
// the folder of a group changes anything of it, whose ever it is, and it is
// told as no lock file, to be moved out of the folder.
TEST_F(LockFileTest, AFileThatHoldsDataUnderItsNameIsNoLockFileAndIsLeftAsItIs)
{
    const bool root = ::geteuid() == 0;
    const gid_t group = krv::test::otherGroupOfTheUser().value_or(::getegid());
    const struct
    {
        const char* what;
        QByteArray content;
        // Its size where it is sparse, holding no block.
        qint64 sparseSize;
        // Another user's, which only root can make, and open.
        bool others;
    } cases[] = {
        {"the user's private patient file", "<patient name=\"Doe^Jane\"/>", 0, false},
        {"the user's file of one byte", "x", 0, false},
        {"the user's sparse file", "", qint64(1) << 30, false},
        {"another user's private file", "<patient name=\"Doe^John\"/>", 0, true},
    };
    ASSERT_EQ(::chown(QFile::encodeName(folder.path()).constData(), uid_t(-1), group), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 02770), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.others && !root)
            continue;
        QFile::remove(path());
        {
            QFile made(path());
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
            made.write(c.content);
            if (c.sparseSize != 0) {
                ASSERT_TRUE(made.resize(c.sparseSize));
            }
            ASSERT_EQ(::fchmod(made.handle(), 0600), 0);
            if (c.others) {
                ASSERT_EQ(::fchown(made.handle(), 61001, 61001), 0);
            }
        }
        const struct stat before = statusOf(path());

        krv::LockFile shared(folder.path(), lockName);
        EXPECT_FALSE(shared.lockShared());
        EXPECT_NE(shared.reason().indexOf("it holds data, so it is not a lock file"), -1)
            << shared.reason().toStdString();
        EXPECT_NE(shared.remedy().indexOf("Move it out of the folder"), -1) << shared.remedy().toStdString();
        EXPECT_FALSE(shared.othersFile());
        krv::LockFile exclusive(folder.path(), lockName);
        EXPECT_FALSE(exclusive.lockExclusive(0ms));
        EXPECT_FALSE(exclusive.busy()) << "an error, not another holder";
        krv::LockFile(folder.path(), lockName, krv::LockFile::Creation::ExistingOnly).fitToFolder();

        const struct stat after = statusOf(path());
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, before.st_uid);
        EXPECT_EQ(after.st_gid, before.st_gid);
        EXPECT_EQ(after.st_mode & 07777, mode_t(0600));
        EXPECT_EQ(after.st_size, before.st_size);
        if (c.sparseSize == 0) {
            EXPECT_EQ(contentOf(path()), c.content);
        }
    }
}

// Another member of the group opens the lock file through the group; the
// user's main group is not the group's, so that a file of the user's own
// group would shut the others out. A lock file of the user's own made
// while the folder was private (its main group, mode 0600) takes the group
// as well once the folder is shared.
TEST_F(LockFileTest, ALockFileMadeInAFolderOfAGroupOfTheUsersIsTheGroups)
{
    const std::optional<gid_t> group = krv::test::otherGroupOfTheUser();
    if (!group)
        GTEST_SKIP() << "the user is one of no group but the main one; the test as root covers other members";
    for (const bool madeBeforeTheFolderWasShared : {false, true}) {
        SCOPED_TRACE(madeBeforeTheFolderWasShared ? "made before the folder was shared" : "made by the lock");
        QFile::remove(path());
        ASSERT_EQ(::chown(QFile::encodeName(folder.path()).constData(), uid_t(-1), ::getegid()), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0700), 0);
        if (madeBeforeTheFolderWasShared) {
            krv::LockFile alone(folder.path(), lockName);
            ASSERT_TRUE(alone.lockExclusive(0ms)) << alone.errorString().toStdString();
            ASSERT_EQ(statusOf(path()).st_gid, ::getegid());
            ASSERT_EQ(statusOf(path()).st_mode & 07777, mode_t(0600));
        }
        ASSERT_EQ(::chown(QFile::encodeName(folder.path()).constData(), uid_t(-1), *group), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0770), 0);
        krv::LockFile lock(folder.path(), lockName);
        ASSERT_TRUE(lock.lockExclusive(0ms)) << lock.errorString().toStdString();
        EXPECT_EQ(statusOf(path()).st_gid, *group);
        EXPECT_EQ(statusOf(path()).st_mode & 07777, mode_t(0660));
    }
}

std::string octal(mode_t mode)
{
    return QString::number(mode, 8).rightJustified(4, QLatin1Char('0')).toStdString();
}

// How the first lock file of a folder is made: the error, or empty.
using Making = std::function<std::string(const QString& folder, gid_t group)>;

// By the lock, as every program makes it.
std::string madeByTheLock(const QString& folder, gid_t)
{
    krv::LockFile lock(folder, lockName);
    return lock.lockExclusive(0ms) ? std::string() : "the lock was not taken: " + lock.errorString().toStdString();
}

// As the lock makes it where the file system makes no file without a name
// (NFS, FUSE mounts): by the same call, told that O_TMPFILE fails.
std::string madeWhereNoFileIsMadeWithoutAName(const QString& folder, gid_t group)
{
    krv::OpenFolder opened = krv::OpenFolder::open(folder);
    krv::OpenFolder::Seams seams;
    seams.makeUnnamed = [](int, int, mode_t) {
        errno = EOPNOTSUPP;
        return -1;
    };
    opened.setSeams(seams);
    struct stat status;
    QString error;
    return krv::CompleteFile::make(opened, lockName, 0660, group, &status, &error).isValid()
               ? std::string()
               : "the file was not made: " + error.toStdString();
}

// Makes the lock file in folder, where it is not there yet, while a thread
// looks at the file's name without pause: whether what that thread saw
// first had the group and mode 0660, as another member's program that
// opens the file that very moment needs it to. Empty when it had.
std::string firstSightFault(const QString& folder, gid_t group, const Making& make)
{
    const QByteArray lockPath = QFile::encodeName(folder + "/" + lockName);
    std::atomic<bool> looking{false};
    std::atomic<bool> taken{false};
    bool seen = false;
    struct stat first {};
    std::thread other([&] {
        looking = true;
        for (;;) {
            // One more look once the lock is taken, then no more.
            const bool last = taken.load();
            if (::lstat(lockPath.constData(), &first) == 0) {
                seen = true;
                return;
            }
            if (last)
                return;
        }
    });
    while (!looking)
        std::this_thread::yield();
    const std::string failure = make(folder, group);
    taken = true;
    other.join();
    if (!failure.empty())
        return failure;
    if (!seen)
        return "the lock file was never there";
    if (first.st_gid != group || (first.st_mode & 07777) != 0660)
        return "seen with group " + std::to_string(first.st_gid) + " and mode " + octal(first.st_mode & 07777)
               + " at first sight";
    return {};
}

// The same for the first lock file of each of count fresh folders of
// group, mode 0770, made in parent: empty when every one was first seen
// with the group and mode, else how many were not, and the first.
std::string firstSightFaults(const QString& parent, gid_t group, int count, const Making& make)
{
    if (!QDir().mkpath(parent))
        return "could not make " + parent.toStdString();
    int faults = 0;
    std::string firstFault;
    for (int i = 0; i < count; ++i) {
        const QByteArray inside = QFile::encodeName(parent + "/repository-" + QString::number(i));
        if (::mkdir(inside.constData(), 0700) != 0 || ::chown(inside.constData(), uid_t(-1), group) != 0
            || ::chmod(inside.constData(), 0770) != 0)
            return "could not make the folder " + inside.toStdString();
        const std::string fault = firstSightFault(QFile::decodeName(inside), group, make);
        if (!fault.empty() && faults++ == 0)
            firstFault = fault;
    }
    if (faults == 0)
        return {};
    return std::to_string(faults) + " of " + std::to_string(count) + " lock files were seen without the folder's "
           + "group or mode 0660; the first of them was " + firstFault;
}

// Another member whose store comes the very moment that the first lock file
// of a shared folder is made must open it through the folder's group, and
// never be told that a lock file which is fine cannot be used: the file has
// its group and mode before it has its name, also where no file can be made
// without a name. Fresh folders, each with a thread that looks at the name
// without pause while the lock is taken; first folders of the user's main
// group, where the mode is all there is to get right.
constexpr int freshFolders = 200;

const struct
{
    const char* what;
    Making make;
} makings[] = {
    {"made by the lock", madeByTheLock},
    {"made where no file is made without a name", madeWhereNoFileIsMadeWithoutAName},
};

TEST_F(LockFileTest, TheFirstLockFileOfAFolderOfTheUsersGroupHasItsModeFromTheMomentItIsThere)
{
    int way = 0;
    for (const auto& making : makings) {
        SCOPED_TRACE(making.what);
        EXPECT_EQ(firstSightFaults(folder.filePath("own-" + QString::number(way++)), ::getegid(), freshFolders,
                                   making.make),
                  "");
    }
}

TEST_F(LockFileTest, TheFirstLockFileOfAFolderOfAnotherGroupHasItsGroupAndModeFromTheMomentItIsThere)
{
    constexpr int folders = freshFolders;
    if (::geteuid() == 0) {
        using krv::test::OtherUserChild;
        // Ids that no account on the machine needs to have.
        const OtherUserChild::User maker{61001, 61011, {61010}};
        const QString parent = folder.filePath("shared");
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
        ASSERT_TRUE(QDir().mkdir(parent));
        ASSERT_EQ(::chown(QFile::encodeName(parent).constData(), maker.uid, maker.gid), 0);
        const OtherUserChild child(maker, [&](const OtherUserChild::Report& report) {
            bool whole = true;
            int way = 0;
            for (const auto& making : makings) {
                const std::string faults =
                    firstSightFaults(parent + "/" + QString::number(way++), 61010, folders, making.make);
                if (!faults.empty())
                    std::fprintf(stderr, "In the child, %s: %s\n", making.what, faults.c_str());
                whole = whole && faults.empty();
            }
            report(whole ? 'y' : 'n');
        });
        EXPECT_EQ(child.result(), 'y') << "the child's standard error says what went wrong";
    } else if (const std::optional<gid_t> group = krv::test::otherGroupOfTheUser()) {
        int way = 0;
        for (const auto& making : makings) {
            SCOPED_TRACE(making.what);
            EXPECT_EQ(firstSightFaults(folder.filePath("shared-" + QString::number(way++)), *group, folders,
                                       making.make),
                      "");
        }
    } else {
        GTEST_SKIP() << "the user is one of no group but the main one; the test as root covers another group";
    }
}

// A repository used alone and then shared with a group (chgrp, chmod 2770
// or 0770) while a program holds or uses its lock files: the program gives
// them the folder's group and mode when told to (fitToFolder), the file it
// holds and the one it only uses by name alike, and the mode of a private
// folder again when the folder is made private. A file with a second name
// keeps what it has, and a missing file is not made. Empty when all went
// so, else what did not.
std::string sharingFault(const QString& parent, gid_t group)
{
    const QByteArray secondName = QFile::encodeName(parent + "/second name");
    if (!QDir().mkpath(parent))
        return "could not make " + parent.toStdString();
    const mode_t folderModes[] = {02770, 0770};
    int index = 0;
    for (const bool held : {true, false}) {
        for (const mode_t folderMode : folderModes) {
            for (const bool linked : {false, true}) {
                const std::string what = std::string(held ? "held" : "used by name") + ", folder "
                                         + octal(folderMode) + (linked ? ", with a second name" : "") + ": ";
                const QString inside = parent + "/repository-" + QString::number(index++);
                const QByteArray folderPath = QFile::encodeName(inside);
                const QString lockPath = inside + "/" + lockName;
                if (::mkdir(folderPath.constData(), 0700) != 0)
                    return what + "could not make the folder";
                krv::LockFile made(inside, lockName);
                if (!made.lockShared())
                    return what + "the lock was not taken: " + made.errorString().toStdString();
                if (!held)
                    made.unlock();
                const struct stat before = statusOf(lockPath);
                if (linked && ::link(QFile::encodeName(lockPath).constData(), secondName.constData()) != 0)
                    return what + "could not link";
                if (::chown(folderPath.constData(), uid_t(-1), group) != 0
                    || ::chmod(folderPath.constData(), folderMode) != 0)
                    return what + "could not share the folder";
                const auto fit = [&] {
                    if (held) {
                        made.fitToFolder();
                    } else {
                        krv::LockFile used(inside, lockName, krv::LockFile::Creation::ExistingOnly);
                        used.fitToFolder();
                    }
                };
                const auto fault = [&](gid_t expectedGroup, mode_t expectedMode) {
                    const struct stat now = statusOf(lockPath);
                    if (now.st_gid == expectedGroup && (now.st_mode & 07777) == expectedMode)
                        return std::string();
                    return what + "group " + std::to_string(now.st_gid) + " and mode " + octal(now.st_mode & 07777)
                           + ", not " + std::to_string(expectedGroup) + " and " + octal(expectedMode);
                };
                fit();
                std::string problem = linked ? fault(before.st_gid, 0600) : fault(group, 0660);
                if (!problem.empty())
                    return "shared, " + problem;
                if (::chmod(folderPath.constData(), 0700) != 0)
                    return what + "could not make the folder private";
                fit();
                problem = linked ? fault(before.st_gid, 0600) : fault(group, 0600);
                if (!problem.empty())
                    return "made private again, " + problem;
                ::unlink(secondName.constData());
            }
        }
    }
    const QString empty = parent + "/empty";
    if (::mkdir(QFile::encodeName(empty).constData(), 0770) != 0)
        return "could not make the empty folder";
    krv::LockFile(empty, lockName, krv::LockFile::Creation::ExistingOnly).fitToFolder();
    if (QFileInfo::exists(empty + "/" + lockName))
        return "a missing lock file was made";
    return {};
}

TEST_F(LockFileTest, TheUsersOwnLockFilesFollowTheirFolderWhenItIsSharedOrMadePrivate)
{
    if (::geteuid() == 0) {
        using krv::test::OtherUserChild;
        const OtherUserChild::User maker{61001, 61011, {61010}};
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0777), 0);
        const OtherUserChild child(maker, [&](const OtherUserChild::Report& report) {
            const std::string fault = sharingFault(folder.filePath("shared"), 61010);
            if (!fault.empty())
                std::fprintf(stderr, "In the child: %s\n", fault.c_str());
            report(fault.empty() ? 'y' : 'n');
        });
        EXPECT_EQ(child.result(), 'y') << "the child's standard error says what went wrong";
    } else {
        // Without a second group, the mode is all there is to follow.
        EXPECT_EQ(sharingFault(folder.filePath("shared"), krv::test::otherGroupOfTheUser().value_or(::getegid())), "");
    }
}

// What a user is told to do about a lock file that cannot be opened keeps
// every lock working: another user's file is named with its owner, who is
// to give it the folder's group (by starting the program once, where the
// owner is a member of that group, whose program then does so; by the
// commands given otherwise, which only a member or an administrator may
// run) or, where the folder is shared with no group of the user's, the
// folder's owner to share it; it is never to be removed. Only what no
// program holds a lock on is to be moved away. Run as users of their own in
// child processes where it needs them.
TEST_F(LockFileTest, ALockFileThatCannotBeOpenedIsToldWithARemedyThatKeepsEveryLockWorking)
{
    using krv::test::OtherUserChild;
    const QString inside = folder.filePath("repository");
    const QString lockPath = inside + "/" + lockName;
    const QString quoted = "'" + lockPath + "'";
    // A user that the system knows by name, and the main group it is a
    // member of by that alone; ids that no account needs to have stand for
    // users it knows no name of.
    const struct passwd* named = ::getpwuid(65534);
    const struct group* namedsGroup = named ? ::getgrgid(named->pw_gid) : nullptr;
    const QString namedUser = named ? QString::fromLocal8Bit(named->pw_name) : QString();
    const gid_t namedGid = named ? named->pw_gid : 0;
    const QString namedGroup = namedsGroup ? QString::fromLocal8Bit(namedsGroup->gr_name) : QString();
    const std::optional<OtherUserChild::User> member = OtherUserChild::User{61002, 61012, {61010}};
    const struct Case
    {
        const char* what;
        // Who can run the case: as root every file can be opened, and only
        // root can make another user's.
        enum { Anybody, Root, PlainUser } runs;
        // The user who tries to open the file; none for the test's.
        std::optional<OtherUserChild::User> user;
        mode_t folderMode;
        gid_t folderGroup;
        // What is under the name: a private file of owner, of the test's
        // user (readable only, or holding data), or a pipe.
        enum { OthersFile, OwnReadOnlyFile, OwnFileWithData, Pipe } found;
        uid_t owner;
        std::vector<QString> told;
        std::vector<QString> notTold;
    } cases[] = {
        {"a private file of another member, whose main group the folder's is",
         Case::Root,
         OtherUserChild::User{61002, 61012, {namedGid}},
         02770,
         namedGid,
         Case::OthersFile,
         65534,
         {"it belongs to the user " + namedUser + " and cannot be opened for writing",
          "Ask the user " + namedUser + " to start the program once on this folder",
          "chgrp " + namedGroup + " " + quoted, "chmod g+rw " + quoted},
         {}},
        {"a private file of a user the system knows no name of",
         Case::Root,
         member,
         02770,
         61010,
         Case::OthersFile,
         61001,
         {"it belongs to the user with the id 61001 and cannot be opened for writing",
          "Ask the user with the id 61001, where a member of the folder's group 61010, or else an administrator",
          "chgrp 61010 " + quoted, "chmod g+rw " + quoted},
         {"start the program"}},
        {"a private file of a user who is not a member of the folder's group",
         Case::Root,
         member,
         02770,
         61010,
         Case::OthersFile,
         65534,
         {"Its owner, the user " + namedUser + ", is not a member of the folder's group 61010",
          "Ask an administrator of the computer", "chgrp 61010 " + quoted, "chmod g+rw " + quoted},
         {"start the program"}},
        {"a private file of root, who is not a member of the folder's group",
         Case::Root,
         member,
         02770,
         61010,
         Case::OthersFile,
         0,
         {"Ask the user root to give it the folder's group 61010", "chgrp 61010 " + quoted,
          "chmod g+rw " + quoted},
         {"start the program"}},
        {"another user's private file in a folder shared with a group the user is not one of",
         Case::Root,
         OtherUserChild::User{61002, 61012, {}},
         0777,
         61010,
         Case::OthersFile,
         61001,
         {"the user with the id 61001", "61010 here, which you are not a member of",
          "give it a group that you and the user with the id 61001 are both members of"},
         {}},
        {"another user's private file in a folder its group may not write into",
         Case::Root,
         member,
         0757,
         61010,
         Case::OthersFile,
         61001,
         {"the user with the id 61001", "its group 61010 may not"},
         {}},
        {"the user's own file that the user may not write",
         Case::PlainUser,
         std::nullopt,
         0700,
         gid_t(-1),
         Case::OwnReadOnlyFile,
         uid_t(-1),
         {"its mode (0400) does not let you read and write it", "It is your own file", "chmod u+rw " + quoted},
         {}},
        {"the user's own file that holds data",
         Case::Anybody,
         std::nullopt,
         0700,
         gid_t(-1),
         Case::OwnFileWithData,
         uid_t(-1),
         {"it holds data, so it is not a lock file", "Move it out of the folder"},
         {}},
        {"a named pipe", Case::Anybody, std::nullopt, 0700, gid_t(-1), Case::Pipe, uid_t(-1),
         {"it is a named pipe", "Move it out of the folder"}, {}},
    };
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.runs == (root ? Case::PlainUser : Case::Root))
            continue;
        if (c.owner == 65534 && (namedUser.isEmpty() || namedGroup.isEmpty())) {
            std::fprintf(stderr, "Skipped: the system knows no user 65534 with a group of a name.\n");
            continue;
        }
        ASSERT_TRUE(QDir(folder.path()).mkdir("repository"));
        if (c.user) {
            ASSERT_EQ(::chown(QFile::encodeName(inside).constData(), 0, c.folderGroup), 0);
        }
        ASSERT_EQ(::chmod(QFile::encodeName(inside).constData(), c.folderMode), 0);
        if (c.found == Case::Pipe) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(lockPath).constData(), 0600), 0);
        } else {
            QFile made(lockPath);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
            if (c.found == Case::OwnFileWithData)
                made.write("data");
            if (c.found == Case::OthersFile) {
                ASSERT_EQ(::fchown(made.handle(), c.owner, c.owner == 65534 ? namedGid : c.owner), 0);
            }
            ASSERT_EQ(::fchmod(made.handle(), c.found == Case::OwnReadOnlyFile ? 0400 : 0600), 0);
        }
        const auto fault = [&]() -> std::string {
            krv::LockFile lock(inside, lockName);
            if (lock.lockShared())
                return "the lock was taken";
            const std::string told = (lock.reason() + "\n" + lock.remedy()).toStdString();
            for (const QString& words : c.told) {
                if (told.find(words.toStdString()) == std::string::npos)
                    return "\"" + words.toStdString() + "\" is not in: " + told;
            }
            for (const QString& words : c.notTold) {
                if (told.find(words.toStdString()) != std::string::npos)
                    return "told \"" + words.toStdString() + "\": " + told;
            }
            if (lock.othersFile() != (c.found == Case::OthersFile))
                return "othersFile() is wrong";
            // Never to remove a file that a program may hold.
            for (const char* advice : {"Remove", "rm '", "remove it", "delete"}) {
                if (told.find(advice) != std::string::npos)
                    return std::string("told \"") + advice + "\": " + told;
            }
            return {};
        };
        if (c.user) {
            const OtherUserChild child(*c.user, [&](const OtherUserChild::Report& report) {
                const std::string found = fault();
                if (!found.empty())
                    std::fprintf(stderr, "In the child: %s\n", found.c_str());
                report(found.empty() ? 'y' : 'n');
            });
            EXPECT_EQ(child.result(), 'y') << "the child's standard error says what went wrong";
        } else {
            EXPECT_EQ(fault(), "");
        }
        EXPECT_TRUE(QFileInfo::exists(lockPath) || QFileInfo(lockPath).isSymLink()) << "it stays";
        ASSERT_EQ(::chmod(QFile::encodeName(inside).constData(), 0700), 0);
        ASSERT_TRUE(QDir(inside).removeRecursively());
    }
}

// The same with users of their own in child processes: whom the group of a
// lock file lets in, and that the lock then keeps two members apart. A file
// that the lock made, or found of the maker's own with one name (made while
// the folder was private, or by an earlier version), is given the group;
// a file with a second name, or another member's, keeps its own group and
// mode.
TEST_F(LockFileTest, AnotherMemberOfTheFoldersGroupCanHoldTheLockThatAMemberMade)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be users of other groups in child processes";
    using krv::test::OtherUserChild;
    // Ids that no account on the machine needs to have.
    const gid_t shared = 61010;
    const gid_t makersOwn = 61011;
    const gid_t membersOwn = 61013;
    const OtherUserChild::User maker{61001, makersOwn, {shared}};
    const OtherUserChild::User member{61002, membersOwn, {shared}};
    // Could give a file any group, and is not one of the folder's.
    const OtherUserChild::User root{0, 0, {}};
    // What was under the lock's name before the maker took the lock.
    enum class Found {
        Nothing,
        // The maker's file, private and of its main group.
        MakersOwn,
        // The same with a second name outside the folder.
        MakersOwnLinked,
        // The other member's, of its main group, that everybody may write.
        MembersOwn
    };
    const struct
    {
        const char* what;
        OtherUserChild::User maker;
        mode_t folderMode;
        Found found;
        gid_t expectedGroup;
        mode_t expectedMode;
        bool memberHolds;
    } cases[] = {
        {"made in a group-writable folder", maker, 0770, Found::Nothing, shared, 0660, true},
        {"made in a group-writable folder with the set-group-ID bit", maker, 02770, Found::Nothing, shared, 0660,
         true},
        {"made by a user who is not one of the folder's group", root, 0770, Found::Nothing, 0, 0660, false},
        {"found, made in the maker's main group before the folder was shared", maker, 0770, Found::MakersOwn, shared,
         0660, true},
        {"found, made in the maker's main group, with a second name", maker, 0770, Found::MakersOwnLinked, makersOwn,
         0600, false},
        {"found, the other member's", maker, 0770, Found::MembersOwn, membersOwn, 0666, true},
        {"found, the other member's, by a user who could change it", root, 0770, Found::MembersOwn, membersOwn, 0666,
         true},
    };
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const QString inside = folder.filePath("repository");
    const QByteArray lockPath = QFile::encodeName(inside + "/" + lockName);
    const QByteArray secondName = QFile::encodeName(folder.filePath("second name"));
    const auto tryAs = [&](const OtherUserChild::User& user) {
        return std::make_unique<OtherUserChild>(user, [&](const OtherUserChild::Report& report) {
            krv::LockFile lock(inside, lockName);
            report(lock.lockExclusive(0ms) ? 'y' : lock.busy() ? 'b' : 'n');
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QDir(folder.path()).mkdir("repository"));
        ASSERT_EQ(::chown(QFile::encodeName(inside).constData(), 0, shared), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(inside).constData(), c.folderMode), 0);
        if (c.found != Found::Nothing) {
            const bool members = c.found == Found::MembersOwn;
            QFile made(QFile::decodeName(lockPath));
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
            ASSERT_EQ(::fchown(made.handle(), members ? member.uid : c.maker.uid, members ? member.gid : c.maker.gid),
                      0);
            ASSERT_EQ(::fchmod(made.handle(), members ? 0666 : 0600), 0);
        }
        if (c.found == Found::MakersOwnLinked) {
            ASSERT_EQ(::link(lockPath.constData(), secondName.constData()), 0);
        }
        {
            const auto held = tryAs(c.maker);
            ASSERT_EQ(held->result(), 'y') << "the maker took the lock";
            const struct stat status = statusOf(QFile::decodeName(lockPath));
            EXPECT_EQ(status.st_uid, c.found == Found::MembersOwn ? member.uid : c.maker.uid);
            EXPECT_EQ(status.st_gid, c.expectedGroup);
            EXPECT_EQ(status.st_mode & 07777, c.expectedMode);
            if (c.memberHolds) {
                EXPECT_EQ(tryAs(member)->result(), 'b') << "the member opens the file, and the maker holds it";
            }
        }
        if (c.memberHolds) {
            EXPECT_EQ(tryAs(member)->result(), 'y') << "the member holds the lock the maker let go";
        }
        ASSERT_TRUE(QDir(inside).removeRecursively());
        ::unlink(secondName.constData());
    }
}

// A second user of the machine who may read the folder, but not write into
// it, cannot hold the lock: not even the shared one that keeps an exclusive
// holder waiting.
TEST_F(LockFileTest, AUserWhoMayOnlyReadTheFolderCannotHoldTheLock)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to be another user in a child process";
    ASSERT_EQ(::chmod(QFile::encodeName(folder.path()).constData(), 0755), 0);
    const struct
    {
        const char* what;
        mode_t found;
        // Whether the user's program takes the lock before the other user
        // tries.
        bool ownFirst;
    } cases[] = {
        {"made by the lock", 0, true},
        {"found readable by all", 0644, true},
        {"found readable by all, the other user first", 0644, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path());
        if (c.found != 0) {
            QFile made(path());
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
            ASSERT_EQ(::fchmod(made.handle(), c.found), 0);
        }
        if (c.ownFirst) {
            krv::LockFile own(folder.path(), lockName);
            ASSERT_TRUE(own.lockShared()) << own.errorString().toStdString();
        }

        // Holds whatever it got until the test has tried.
        const krv::test::OtherUserChild reader([this](const krv::test::OtherUserChild::Report& report) {
            krv::LockFile lock(folder.path(), lockName);
            report(lock.lockShared() ? 'y' : 'n');
        });
        krv::LockFile writer(folder.path(), lockName);
        EXPECT_TRUE(writer.lockExclusive(0ms)) << writer.errorString().toStdString();
        EXPECT_EQ(reader.result(), 'n') << "the other user held the lock";
    }
}

} // namespace
