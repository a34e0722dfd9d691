// One file copied into a repository as a new file: every failure gives the
// system's own reason, and no part of the target stays; a copy is done only
// once it is on the disk, and a source above the bound is refused unread.

#include "IO/FileCopy.h"

#include "FileSizeLimit.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// While not 0, every fsync of the program fails with this error, as on a
// disk or a network file system that fails the write-back of what was
// written.
int syncFailure = 0;

} // namespace

// A link seam: the program's own fsync stands in for the system's, also for
// the calls of the libraries it loads, which see it only when it is
// exported.
extern "C" __attribute__((visibility("default"))) int fsync(int descriptor)
{
    if (syncFailure != 0) {
        errno = syncFailure;
        return -1;
    }
    return int(::syscall(SYS_fsync, descriptor));
}

namespace {

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(FileCopy, EveryFailureGivesTheSystemsReasonAndLeavesNoPartOfTheTarget)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Larger than one block of the copy, so that a full disk stops it
    // half-way through a block.
    const QByteArray content(200000, 'x');
    const QString source = folder.filePath("source.png");
    writeBytes(source, content);
    const QString taken = folder.filePath("taken.png");
    writeBytes(taken, "kept");
    const QString pipe = folder.filePath("pipe.png");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);

    struct Case
    {
        const char* what;
        QString source;
        QString target;
        krv::FileCopy::Result result;
        QString reason;
        // Files may grow no larger than this while it copies; 0: no limit.
        qint64 sizeLimit;
        // The fsync of the copy fails with this error; 0: it does not.
        int syncError;
    };
    const std::vector<Case> cases = {
        {"the source is missing", folder.filePath("missing.png"), folder.filePath("a.png"),
         krv::FileCopy::Unreadable, "No such file or directory", 0, 0},
        // Opened without waiting for a writer that never comes.
        {"the source is a named pipe", pipe, folder.filePath("a.png"), krv::FileCopy::Unreadable,
         "it is not a regular file", 0, 0},
        {"the target is taken", source, taken, krv::FileCopy::Unwritable, "File exists", 0, 0},
        // A full disk takes what fits of a write without an error; the
        // system says why only at the next write.
        {"the disk fills up", source, folder.filePath("b.png"), krv::FileCopy::Unwritable, "File too large",
         content.size() / 3, 0},
        // Every write went through, and the disk fails them afterwards.
        {"the disk fails the written bytes", source, folder.filePath("b.png"), krv::FileCopy::Unwritable,
         QString::fromLocal8Bit(std::strerror(EIO)), 0, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool targetExisted = QFileInfo::exists(c.target);
        QString reason;
        krv::FileCopy::Result result;
        {
            std::unique_ptr<krv::test::FileSizeLimit> limit;
            if (c.sizeLimit > 0)
                limit = std::make_unique<krv::test::FileSizeLimit>(c.sizeLimit);
            syncFailure = c.syncError;
            result = krv::FileCopy::copyNew(c.source, c.target, reason);
            syncFailure = 0;
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reason, c.reason);
        if (targetExisted)
            EXPECT_EQ(bytesOf(c.target), "kept");
        else
            EXPECT_FALSE(QFileInfo::exists(c.target));
    }

    QString reason;
    ASSERT_EQ(krv::FileCopy::copyNew(source, folder.filePath("c.png"), reason), krv::FileCopy::Done)
        << reason.toStdString();
    EXPECT_EQ(bytesOf(folder.filePath("c.png")), content);
}

TEST(FileCopy, ASourceAboveTheBoundIsRefusedByItsSizeBeforeAnythingIsRead)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString small = folder.filePath("small.png");
    writeBytes(small, QByteArray(1000, 'x'));
    // Sparse: three gigabytes that take no room and would take long to copy.
    const QString huge = folder.filePath("huge.png");
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(3) << 30));
    }
    const qint64 bound = qint64(2) << 30;
    struct Case
    {
        const char* what;
        QString source;
        qint64 bound;
        krv::FileCopy::Result result;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"a file at the bound", small, 1000, krv::FileCopy::Done, QString()},
        {"a file a byte above it", small, 999, krv::FileCopy::TooLarge, "it is larger than 999 bytes"},
        {"a sparse file of 3 GiB", huge, bound, krv::FileCopy::TooLarge, "it is larger than 2147483648 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString target = folder.filePath("copy.png");
        QString reason;
        // Nothing may be written: a copy begun would fail here.
        krv::FileCopy::Result result;
        {
            const krv::test::FileSizeLimit full(c.result == krv::FileCopy::Done ? 1 << 20 : 1);
            result = krv::FileCopy::copyNew(c.source, target, c.bound, reason);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(reason, c.reason);
        EXPECT_EQ(QFileInfo::exists(target), c.result == krv::FileCopy::Done);
        QFile::remove(target);
    }
}

} // namespace
