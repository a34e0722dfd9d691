// One file copied into a repository as a new file: every failure gives the
// system's own reason, and no part of the target stays.

#include "IO/FileCopy.h"

#include "FileSizeLimit.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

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

    struct Case
    {
        const char* what;
        QString source;
        QString target;
        krv::FileCopy::Result result;
        QString reason;
        // Files may grow no larger than this while it copies; 0: no limit.
        qint64 sizeLimit;
    };
    const std::vector<Case> cases = {
        {"the source is missing", folder.filePath("missing.png"), folder.filePath("a.png"),
         krv::FileCopy::Unreadable, "No such file or directory", 0},
        {"the target is taken", source, taken, krv::FileCopy::Unwritable, "File exists", 0},
        // A full disk takes what fits of a write without an error; the
        // system says why only at the next write.
        {"the disk fills up", source, folder.filePath("b.png"), krv::FileCopy::Unwritable, "File too large",
         content.size() / 3},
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
            result = krv::FileCopy::copyNew(c.source, c.target, reason);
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

} // namespace
