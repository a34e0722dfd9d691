// A settings file judged before the store reads it: what cannot be read is
// moved aside beside it and kept whole, what can be read stays where it is,
// and what cannot be moved is reported and left alone.

#include "Base/SettingsFileCheck.h"

#include "DamagedSettingsFiles.h"
#include "FreshProcess.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using krv::SettingsFileCheck;
using krv::test::AllocationFailuresThrow;
using krv::test::contentOf;
using krv::test::expectInAFreshProcess;
using krv::test::setAsideBeside;
using krv::test::writeBytes;

namespace {

bool isNamedPipe(const QString& path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode);
}

// A check that opened a named pipe would wait for ever: the process ends
// instead and the test fails.
constexpr unsigned pipeDeadlineSeconds = 60;

TEST(SettingsFileCheck, WhatCannotBeReadIsMovedAsideWholeAndWhatCanStays)
{
    expectInAFreshProcess([] {
        ::alarm(pipeDeadlineSeconds);
        struct Case
        {
            const char* what;
            std::function<void(const QString& path, const QDir& folder)> make;
            QString problem;
        };
        const QString notRegular = QStringLiteral("it is not a regular file");
        const std::vector<Case> cases = {
            {"nothing", [](const QString&, const QDir&) {}, QString()},
            {"a sound file",
             [](const QString& path, const QDir&) {
                 writeBytes(path, "[Korvel]\nApplication/WindowShowMode=normal\n");
             },
             QString()},
            // The reader takes a value whose stream ends early as no value.
            {"a value that ends early",
             [](const QString& path, const QDir&) { writeBytes(path, "[Korvel]\nx=@Variant(\\0\\0\\0\\x2)\ny=2\n"); },
             QString()},
            {"a link that leads nowhere",
             [](const QString& path, const QDir& folder) { QFile::link(folder.filePath("missing.conf"), path); },
             QString()},
            {"a named pipe",
             [](const QString& path, const QDir&) { ::mkfifo(QFile::encodeName(path).constData(), 0600); }, notRegular},
            {"a link to a named pipe",
             [](const QString& path, const QDir& folder) {
                 ::mkfifo(QFile::encodeName(folder.filePath("pipe")).constData(), 0600);
                 QFile::link(folder.filePath("pipe"), path);
             },
             notRegular},
            {"a link to /dev/zero", [](const QString& path, const QDir&) { QFile::link("/dev/zero", path); },
             notRegular},
            {"a folder", [](const QString& path, const QDir&) { QDir().mkpath(path); }, notRegular},
        };
        for (const Case& c : cases) {
            QTemporaryDir dir;
            const QDir folder(dir.path());
            const QString path = folder.filePath("Fovelan.conf");
            c.make(path, folder);
            // What the entry was, taken now: the check moves it.
            const bool link = QFileInfo(path).isSymLink();
            const QString target = QFileInfo(path).symLinkTarget();
            const bool folderEntry = QFileInfo(path).isDir();
            const bool pipe = isNamedPipe(path);
            const QByteArray bytes = contentOf(path);

            const SettingsFileCheck check(path);
            EXPECT_EQ(check.problem(), c.problem) << c.what;
            EXPECT_TRUE(check.isReadable()) << c.what;
            const QStringList aside = setAsideBeside(path);
            if (c.problem.isEmpty()) {
                EXPECT_EQ(aside, QStringList()) << c.what;
                EXPECT_EQ(check.movedTo(), QString()) << c.what;
                EXPECT_EQ(check.report(), QString()) << c.what;
                EXPECT_EQ(contentOf(path), bytes) << c.what;
                continue;
            }
            ASSERT_EQ(aside.size(), 1) << c.what;
            EXPECT_EQ(check.movedTo(), aside.first()) << c.what;
            const QFileInfo after(aside.first());
            EXPECT_FALSE(QFileInfo(path).exists() || QFileInfo(path).isSymLink()) << c.what;
            EXPECT_EQ(after.isSymLink(), link) << c.what;
            EXPECT_EQ(after.symLinkTarget(), target) << c.what;
            EXPECT_EQ(after.isDir(), folderEntry) << c.what;
            EXPECT_EQ(isNamedPipe(aside.first()), pipe) << c.what;
            EXPECT_TRUE(check.report().contains("'" + path + "' could not be read: " + c.problem + "."))
                << check.report().toStdString();
            EXPECT_TRUE(check.report().contains("moved to '" + aside.first() + "'")) << check.report().toStdString();
        }
    });
}

// Each value declares more elements than memory can hold: the toolkit
// throws while it reads them.
TEST(SettingsFileCheck, AValueThatRunsTheMemoryOutIsMovedAsideWithTheFileKeptWhole)
{
    const AllocationFailuresThrow throwing;
    expectInAFreshProcess([] {
        for (const krv::test::DamagedSettings& damaged : krv::test::damagedSettings()) {
            QTemporaryDir dir;
            const QString path = QDir(dir.path()).filePath("Fovelan.conf");
            writeBytes(path, damaged.bytes);

            const SettingsFileCheck check(path);
            EXPECT_EQ(check.problem(), "the memory ran out while it was read") << damaged.what;
            EXPECT_TRUE(check.isReadable()) << damaged.what;
            const QStringList aside = setAsideBeside(path);
            ASSERT_EQ(aside.size(), 1) << damaged.what;
            EXPECT_EQ(check.movedTo(), aside.first());
            EXPECT_EQ(contentOf(aside.first()), damaged.bytes) << damaged.what;
            EXPECT_FALSE(QFileInfo::exists(path)) << damaged.what;
        }
    });
}

// Two checks in one second: the second name differs, nothing is replaced.
TEST(SettingsFileCheck, AFileMovedAsideReplacesNoneMovedBefore)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("Fovelan.conf");
    QStringList moved;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(QDir().mkpath(path + "/" + QString::number(i)));
        const SettingsFileCheck check(path);
        moved << check.movedTo();
    }
    EXPECT_EQ(setAsideBeside(path).size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(QFileInfo(moved[i] + "/" + QString::number(i)).isDir()) << moved[i].toStdString();
}

// A name so long that the one beside it cannot be made.
TEST(SettingsFileCheck, WhatCannotBeMovedIsReportedAndLeftAsItIs)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QString(246, 'n') + ".conf");
    ASSERT_TRUE(QDir().mkpath(path));

    const SettingsFileCheck check(path);
    EXPECT_EQ(check.problem(), "it is not a regular file");
    EXPECT_FALSE(check.isReadable());
    EXPECT_EQ(check.movedTo(), QString());
    EXPECT_TRUE(QFileInfo(path).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size(), 1);
    EXPECT_TRUE(check.report().contains("'" + path + "' could not be read: it is not a regular file. It could not be "
                                        "moved aside ("))
        << check.report().toStdString();
    EXPECT_TRUE(check.report().contains("keeps no changes to them until the file is moved away."))
        << check.report().toStdString();
}

} // namespace
