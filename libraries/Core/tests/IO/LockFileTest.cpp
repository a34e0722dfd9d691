// The lock that programs on one folder take on a file there: shared and
// exclusive holders, and what the lock does with what it finds under its
// name.

#include "IO/LockFile.h"

#include "OtherUserChild.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <string>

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

TEST_F(LockFileTest, WhatIsNoRegularFileUnderItsNameIsNeitherFollowedNorWaitedOn)
{
    ASSERT_TRUE(QDir(folder.path()).mkdir("elsewhere"));
    const QString target = folder.filePath("elsewhere/target");
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's file");
    }
    const struct
    {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        {"a link to a file", [&] { return QFile::link(target, path()); }},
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
        EXPECT_EQ(contentOf(target), "the user's file");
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

mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Whoever can open a lock file can hold it: only those who may write into
// its folder can open it, whatever the umask.
TEST_F(LockFileTest, ALockFileIsOnlyForThoseWhoMayWriteIntoItsFolder)
{
    const struct
    {
        const char* what;
        mode_t folder;
        // The mode of a lock file found there, 0 for none.
        mode_t found;
        mode_t expected;
    } cases[] = {
        {"made in a private folder", 0700, 0, 0600},
        {"made in a folder others may read", 0755, 0, 0600},
        {"made in a folder of a group that writes into it", 02770, 0, 0660},
        {"found readable by all, as an earlier version made it", 0755, 0644, 0600},
        {"found private in a folder shared with the group since", 02770, 0600, 0660},
        {"found writable by all", 0755, 0666, 0600},
    };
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
            for (const bool exclusive : {true, false}) {
                krv::LockFile lock(inside, lockName);
                ASSERT_TRUE(exclusive ? lock.lockExclusive(0ms) : lock.lockShared())
                    << lock.errorString().toStdString();
                EXPECT_EQ(modeOf(inside + "/" + lockName), c.expected);
            }
            ASSERT_TRUE(QDir(inside).removeRecursively());
        }
    }
    ::umask(umask);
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
