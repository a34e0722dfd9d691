// A settings file judged before the store reads it: what cannot be read is
// moved aside beside it and kept whole, what can be read stays where it is,
// and what cannot be moved is reported and left alone.

#include "Base/SettingsFileCheck.h"

#include "DamagedSettingsFiles.h"
#include "FreshProcess.h"
#include "Patience.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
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
constexpr unsigned pipeDeadlineSeconds = krv::test::patienceSeconds;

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
        const QByteArray sound = "[Korvel]\nApplication/WindowShowMode=normal\n";
        const std::vector<Case> cases = {
            {"nothing", [](const QString&, const QDir&) {}, QString()},
            {"a sound file", [sound](const QString& path, const QDir&) { writeBytes(path, sound); }, QString()},
            // The user's own link to a file elsewhere is read through.
            {"a link to a sound file",
             [sound](const QString& path, const QDir& folder) {
                 ASSERT_TRUE(folder.mkdir("elsewhere"));
                 writeBytes(folder.filePath("elsewhere/kept.conf"), sound);
                 QFile::link(folder.filePath("elsewhere/kept.conf"), path);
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
            // Never read whole: a file of a few kilobytes is what a program
            // keeps there.
            {"a file larger than the bound",
             [](const QString& path, const QDir&) {
                 QFile sparse(path);
                 ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
                 ASSERT_TRUE(sparse.resize(SettingsFileCheck::largestFile + 1));
             },
             "it holds more than 262144 bytes, the most a settings file may hold"},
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
                const bool read = QFileInfo(path).isFile();
                EXPECT_EQ(check.wasRead(), read) << c.what;
                if (bytes == sound) {
                    EXPECT_EQ(check.values(), QVariantMap({{"Korvel/Application/WindowShowMode", "normal"}}))
                        << c.what;
                }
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

// Every damaged start moved one more file aside, and thirty starts left
// thirty. Only the newest few are kept; of the entries named like files
// moved aside, only the user's own regular files of the exact form count,
// and only those go, the oldest first.
TEST(SettingsFileCheck, ThirtyDamagedStartsLeaveTheNewestFewMovedAsideAndNothingElseGoes)
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const QString path = folder.filePath("Fovelan.conf");
    const QString older = "Fovelan.conf.damaged-20000101-000000";
    // Moved aside long ago, in this order.
    const QStringList ownOlder = {older, older + "-2", older + "-10"};
    for (const QString& name : ownOlder)
        writeBytes(folder.filePath(name), "older");
    writeBytes(folder.filePath("elsewhere"), "the user's own");
    std::vector<std::pair<QString, std::function<void(const QString&)>>> others = {
        {older + "-3", [&](const QString& at) { ASSERT_TRUE(QFile::link(folder.filePath("elsewhere"), at)); }},
        {older + "-4", [](const QString& at) { ASSERT_TRUE(QDir().mkdir(at)); }},
        {older + "-5", [](const QString& at) { ASSERT_EQ(::mkfifo(QFile::encodeName(at).constData(), 0600), 0); }},
        {older + "-6",
         [](const QString& at) {
             writeBytes(at, "writable by the group");
             ASSERT_EQ(::chmod(QFile::encodeName(at).constData(), 0664), 0);
         }},
        {older + ".bak", [](const QString& at) { writeBytes(at, "a look-alike"); }},
        {older + "-0", [](const QString& at) { writeBytes(at, "a look-alike"); }},
        {"Fovelan.conf.damaged-2000-01-01", [](const QString& at) { writeBytes(at, "a look-alike"); }},
        {"Other.conf.damaged-20000101-000000", [](const QString& at) { writeBytes(at, "another file's"); }},
    };
    if (::geteuid() == 0) {
        others.push_back({older + "-7", [](const QString& at) {
                              writeBytes(at, "another user's");
                              ASSERT_EQ(::chown(QFile::encodeName(at).constData(), 65534, 65534), 0);
                          }});
    }
    for (const auto& [name, make] : others)
        make(folder.filePath(name));
    const QStringList before = folder.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

    // The files the program moved aside and may remove again.
    const QRegularExpression form("^Fovelan\\.conf\\.damaged-\\d{8}-\\d{6}(-[1-9]\\d*)?$");
    const auto ownAside = [&] {
        QStringList names;
        for (const QString& name : setAsideBeside(path)) {
            const QFileInfo entry(name);
            if (form.match(entry.fileName()).hasMatch() && entry.isFile() && !entry.isSymLink()
                && (entry.permissions() & QFile::WriteGroup) == 0 && entry.ownerId() == ::geteuid())
                names << name;
        }
        return names;
    };
    QStringList moved;
    for (int start = 1; start <= 30; ++start) {
        {
            QFile tooLarge(path);
            ASSERT_TRUE(tooLarge.open(QIODevice::WriteOnly));
            ASSERT_TRUE(tooLarge.resize(SettingsFileCheck::largestFile + 1));
        }
        const SettingsFileCheck check(path);
        ASSERT_FALSE(check.movedTo().isEmpty()) << start;
        moved << check.movedTo();
        EXPECT_EQ(ownAside().size(), std::min(start + 3, SettingsFileCheck::keptAside)) << start;
        // The oldest go first: by the date and time, then by the number.
        if (start == 3) {
            EXPECT_FALSE(QFileInfo::exists(folder.filePath(older)));
        }
        if (start == 4) {
            EXPECT_FALSE(QFileInfo::exists(folder.filePath(older + "-2")));
        }
        if (start <= 4) {
            EXPECT_TRUE(QFileInfo::exists(folder.filePath(older + "-10"))) << start;
        }
    }
    QStringList newest = moved.mid(30 - SettingsFileCheck::keptAside);
    newest.sort();
    EXPECT_EQ(ownAside(), newest);
    for (const auto& [name, make] : others)
        EXPECT_TRUE(before.contains(name) && (QFileInfo::exists(folder.filePath(name)) || QFileInfo(folder.filePath(name)).isSymLink()))
            << name.toStdString();
}

// Files moved aside under a later date (the clock was set back since) do
// not make the file just moved the oldest: it stays, one of them goes.
TEST(SettingsFileCheck, TheFileJustMovedAsideStaysWhenOthersLookNewer)
{
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const QString path = folder.filePath("Fovelan.conf");
    const QString later = "Fovelan.conf.damaged-20991231-235959";
    for (int i = 1; i <= SettingsFileCheck::keptAside; ++i)
        writeBytes(folder.filePath(i == 1 ? later : later + "-" + QString::number(i)), "later");
    {
        QFile tooLarge(path);
        ASSERT_TRUE(tooLarge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(tooLarge.resize(SettingsFileCheck::largestFile + 1));
    }
    const SettingsFileCheck regular(path);
    ASSERT_FALSE(regular.movedTo().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(regular.movedTo()));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(later))) << "the one that looks oldest goes";
    EXPECT_EQ(setAsideBeside(path).size(), SettingsFileCheck::keptAside);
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
