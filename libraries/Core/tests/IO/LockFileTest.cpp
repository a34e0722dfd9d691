// The lock that programs on one folder take on a file there: shared and
// exclusive holders, and what the lock does with what it finds under its
// name.

#include "IO/LockFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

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

} // namespace
