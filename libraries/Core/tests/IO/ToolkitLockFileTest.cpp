// The lock file that programs writing one file take while they read and
// write it: of the toolkit's kind, so that this program and one that uses
// the toolkit's lock file wait for each other; one left over by a program
// that ended goes; nothing else under its name holds the program up or is
// touched.

#include "IO/ToolkitLockFile.h"
#include "IO/OpenFolder.h"

#include "QtPrinters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

using krv::ToolkitLockFile;
using krv::OpenFolder;

namespace {

const QString lockName = "settings.conf.lock";

// A failed ASSERT returns from this function only, so the calling test runs on with whatever was
// written.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The id of a process that has ended.
qint64 endedProcess()
{
    // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
    // buffers it copied from the test program.
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    // Until it is waited for, an ended child stays in the process table and its id still counts as
    // existing.
    waitpid(child, nullptr, 0);
    return child;
}

// Follows the start of what QLockFile writes: process id, program name and host name, one to a
// line.
QByteArray holderLines(qint64 process, const QByteArray& host)
{
    return QByteArray::number(process) + "\nprogram\n" + host + "\n";
}

void makeOld(const QString& path)
{
    // QLockFile takes a lock for stale after 30 seconds by default; 60 seconds is well past that.
    const qint64 minuteAgo = QDateTime::currentSecsSinceEpoch() - 60;
    const timeval times[2] = {{time_t(minuteAgo), 0}, {time_t(minuteAgo), 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

TEST(ToolkitLockFile, AProgramWithTheToolkitsLockFileAndThisOneWaitForEachOther)
{
    QTemporaryDir dir;
    const OpenFolder folder = OpenFolder::open(dir.path());
    const QString path = dir.filePath(lockName);
    {
        ToolkitLockFile ours(folder, lockName);
        ASSERT_TRUE(ours.lock(0));
        // The block ends without an unlock, so the check after it shows that the destructor
        // removes the file.
        EXPECT_TRUE(ours.isLocked());
        QLockFile theirs(path);
        EXPECT_FALSE(theirs.tryLock(100)) << "the toolkit's lock file takes this one for held";
        EXPECT_EQ(theirs.error(), QLockFile::LockFailedError);
    }
    EXPECT_FALSE(folder.has(lockName)) << "given up, it is gone";

    QLockFile theirs(path);
    ASSERT_TRUE(theirs.tryLock(0));
    // Both locks belong to this one process, so the id in the file is our own, and the lock must
    // still be refused.
    ToolkitLockFile ours(folder, lockName);
    QString error;
    EXPECT_FALSE(ours.lock(100, &error));
    EXPECT_EQ(error, "another program holds its lock file '" + path + "'");
    EXPECT_TRUE(QFile::exists(path)) << "another program's lock stays";
    theirs.unlock();
    EXPECT_TRUE(ours.lock(0, &error)) << error.toStdString();
}

TEST(ToolkitLockFile, OneLeftOverGoesAndNothingElseUnderItsNameHoldsTheProgramUpOrIsTouched)
{
    // One entry found under the lock's name: make puts it at path, taken says whether lock()
    // should succeed over it, and error is the expected message, with %1 for the path.
    struct Case
    {
        const char* what;
        std::function<void(const QString& path, const QString& outside)> make;
        bool taken;
        QString error;
    };
    const QString notRegular = "'%1' is not a regular file";
    const std::vector<Case> cases = {
        {"left over by a process that ended",
         [](const QString& path, const QString&) { writeBytes(path, holderLines(endedProcess(), QSysInfo::machineHostName().toUtf8())); },
         true, QString()},
        {"left over long ago by a process that still runs, which holds no lock on it",
         [](const QString& path, const QString&) {
             // The parent process is still running, so its id alone can't show that the file is
             // left over; only the age can.
             writeBytes(path, holderLines(::getppid(), QSysInfo::machineHostName().toUtf8()));
             // Has to follow the write, which sets the modification time to now.
             makeOld(path);
         },
         true, QString()},
        {"empty and long ago", [](const QString& path, const QString&) {
             // With no process id to look up, age is all there is to go by.
             writeBytes(path, "");
             makeOld(path);
         },
         true, QString()},
        {"just made by a program on another host",
         [](const QString& path, const QString&) { writeBytes(path, holderLines(endedProcess(), "elsewhere.example.org")); },
         false, "another program holds its lock file '%1'"},
        {"a named pipe",
         [](const QString& path, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         false, notRegular},
        {"a folder", [](const QString& path, const QString&) { ASSERT_TRUE(QDir().mkdir(path)); }, false, notRegular},
        {"a link to a file of the user's",
         [](const QString& path, const QString& outside) { ASSERT_TRUE(QFile::link(outside, path)); }, false,
         notRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString path = dir.filePath(lockName);
        const QString outside = dir.filePath("keep");
        writeBytes(outside, "the user's own");
        c.make(path, outside);
        struct stat before;
        // lstat looks at a link itself, not its target. It also stops the test if make failed,
        // since an ASSERT inside make leaves only the lambda.
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &before), 0);
        const OpenFolder folder = OpenFolder::open(dir.path());

        ToolkitLockFile lock(folder, lockName);
        QString error;
        // Opening a named pipe in blocking mode waits for the other end, so a lock that did so
        // would hang here instead of giving up after about 100 ms.
        EXPECT_EQ(lock.lock(100, &error), c.taken);
        EXPECT_EQ(error, c.error.arg(path));
        struct stat after;
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &after), 0);
        if (c.taken) {
            QFile ours(path);
            ASSERT_TRUE(ours.open(QIODevice::ReadOnly));
            // The newline makes the whole id match: "123\n" is not the start of "1234\n".
            EXPECT_TRUE(ours.readAll().startsWith(QByteArray::number(qint64(::getpid())) + "\n"));
        } else {
            EXPECT_TRUE(OpenFolder::sameEntry(after, before) && after.st_mode == before.st_mode) << "left as it was";
        }
        // Called after a refused lock too, where it must not remove what somebody else put there.
        lock.unlock();
        // exists() follows links, so isSymLink() is asked as well to count a link whose target has
        // gone.
        EXPECT_EQ(QFile::exists(path) || QFileInfo(path).isSymLink(), !c.taken);
        // In the link case, a lock written through the link would have replaced this text.
        QFile kept(outside);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), "the user's own");
    }
}

} // namespace
