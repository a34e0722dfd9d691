// First, so that its krv::Vector2d is in sight when the settings' own
// vectors are declared: it must not take their place.
#include "ImageLib/Vector2.h"

#include "Base/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "DamagedSettingsFiles.h"
#include "FreshProcess.h"
#include "LogCapture.h"
#include "StdoutCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using krv::Settings;
using krv::test::contentOf;
using krv::test::expectInAFreshProcess;
using krv::test::LogCapture;
using krv::test::setAsideBeside;
using krv::test::stdoutOf;
using krv::test::writeBytes;

// The store opens once per process, maybe in a test that ran before: what
// happens until then shows only in a new run of the program.
TEST(Settings, ViewAllBeforeFirstUsePrintsNothing)
{
    expectInAFreshProcess([] { EXPECT_EQ(stdoutOf([] { Settings::viewAll(); }), ""); });
}

TEST(Settings, StoreLivesInThePrivateTestHome)
{
    expectInAFreshProcess([] {
        const std::string opening = stdoutOf([] { Settings::isKey("anything"); });
        const QString home = qEnvironmentVariable("HOME");
        ASSERT_FALSE(home.isEmpty());
        EXPECT_NE(opening.find("Using application configuration file: '" + home.toStdString()), std::string::npos)
            << opening;
    });
}

TEST(Settings, MissingKeyIsWrittenBackWithItsDefaultAndLoggedOnce)
{
    Settings::isKey("x"); // create the store first, so only the get is logged
    int value = 0;
    const std::string first = stdoutOf([&value] { value = Settings::get("A/b", 5); });
    EXPECT_EQ(value, 5);
    EXPECT_TRUE(Settings::isKey("A/b"));
    EXPECT_NE(first.find("INFO# in "), std::string::npos);
    EXPECT_NE(first.find("Key: 'A/b' not yet in config file. Adding key with default argument '5' (type: 2)."),
              std::string::npos)
        << first;

    const std::string second = stdoutOf([&value] { value = Settings::get("A/b", 9); });
    EXPECT_EQ(value, 5);
    EXPECT_EQ(second, "");
}

TEST(Settings, LoggedTypeNumbersFollowTheDefault)
{
    Settings::isKey("x");
    const std::string boolLine = stdoutOf([] { EXPECT_FALSE(Settings::get("B/flag", false)); });
    EXPECT_NE(boolLine.find("default argument 'false' (type: 1)."), std::string::npos) << boolLine;
    const std::string textLine = stdoutOf([] { EXPECT_EQ(Settings::get("B/name", QString("n")), "n"); });
    EXPECT_NE(textLine.find("(type: 10)."), std::string::npos) << textLine;
    EXPECT_EQ(Settings::get("B/std", std::string("s")), "s");
    EXPECT_EQ(Settings::get("B/c", "c"), "c");
    EXPECT_EQ(Settings::get("B/d", 2.5), 2.5);
    EXPECT_EQ(Settings::get("B/size", QSize(3, 4)), QSize(3, 4));
}

TEST(Settings, StoredValuesWinOverDefaults)
{
    Settings::set("C/int", 7);
    Settings::set("C/text", "seven");
    Settings::set("C/std", std::string("sieben"));
    Settings::set("C/bool", true);
    Settings::set("C/variant", QVariant(1.5));
    EXPECT_EQ(Settings::get("C/int", 0), 7);
    EXPECT_EQ(Settings::get("C/text", QString()), "seven");
    EXPECT_EQ(Settings::get("C/std", std::string()), "sieben");
    EXPECT_TRUE(Settings::get("C/bool", false));
    EXPECT_EQ(Settings::get("C/variant", 0.0), 1.5);
}

TEST(Settings, GroupsListAndRemoveTheirKeys)
{
    Settings::set("A/b", 1);
    Settings::set("A/c/d", 2);
    Settings::set("Z", 3);
    QStringList group = Settings::getAllKeys("A");
    group.sort();
    EXPECT_EQ(group, QStringList({"b", "c/d"}));
    const QStringList all = Settings::getAllKeys("");
    EXPECT_TRUE(all.contains("A/c/d"));
    EXPECT_TRUE(all.contains("Z"));

    Settings::remove("A");
    EXPECT_FALSE(Settings::isKey("A/b"));
    EXPECT_FALSE(Settings::isKey("A/c/d"));
    EXPECT_TRUE(Settings::isKey("Z"));
}

TEST(Settings, VectorsRoundTripThroughThePermanentStore)
{
    Settings::set("V/three", Vector3d(1.5, -2, 3));
    Settings::set("V/two", Vector2d(4, 5));
    Settings::saveDB();

    EXPECT_TRUE(Settings::get("V/three", Vector3d()) == Vector3d(1.5, -2, 3));
    EXPECT_TRUE(Settings::get("V/two", Vector2d(9, 9)) == Vector2d(4, 5));
    EXPECT_TRUE(Settings::get("V/new", Vector3d(7, 8, 9)) == Vector3d(7, 8, 9));

    // A second store object on the same file reads what was written.
    QSettings reread(QSettings::NativeFormat, QSettings::UserScope, "korvel.example.org",
                     QCoreApplication::applicationFilePath().section('/', -1));
    const QVariant stored = reread.value("V/three");
    ASSERT_TRUE(stored.canConvert<Vector3d>());
    EXPECT_TRUE(stored.value<Vector3d>() == Vector3d(1.5, -2, 3));
}

TEST(Settings, ViewAllListsKeysAndValues)
{
    Settings::set("W/a", 1);
    const std::string listing = stdoutOf([] { Settings::viewAll(); });
    EXPECT_NE(listing.find("W/a: 1\n"), std::string::npos) << listing;
}

TEST(SettingsDeathTest, ChangesReachThePermanentStoreWhenTheProcessEndsWithoutAnEventLoop)
{
    // The child changes a setting and ends without an event loop that
    // would have written it and without an explicit saveDB().
    EXPECT_EXIT(
        {
            Settings::set("E/late", 11);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    QSettings reread(QSettings::NativeFormat, QSettings::UserScope, "korvel.example.org",
                     QCoreApplication::applicationFilePath().section('/', -1));
    EXPECT_EQ(reread.value("E/late").toInt(), 11);
}

namespace {

// The user's folder of settings files, where the toolkit puts them.
QString userSettingsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

// The file of this program's settings, and the one of its organisation.
QString applicationSettingsFile(const QString& application)
{
    return userSettingsFolder() + "/korvel.example.org/" + application + ".conf";
}

QString organizationSettingsFile()
{
    return userSettingsFolder() + "/korvel.example.org.conf";
}

QString programFileName()
{
    return QCoreApplication::applicationFilePath().section('/', -1);
}

void makeNamedPipe(const QString& path)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

// A store that opened a named pipe would wait for ever: the process ends
// instead and the test fails.
constexpr unsigned pipeDeadlineSeconds = 60;

struct UnreadableFile
{
    std::string what;
    std::function<QString()> file;
    std::function<void(const QString& path)> make;
    QString problem;
};

std::vector<UnreadableFile> unreadableFiles()
{
    std::vector<UnreadableFile> files;
    for (const krv::test::DamagedSettings& damaged : krv::test::damagedSettings()) {
        const QByteArray bytes = damaged.bytes;
        files.push_back({std::string("the program's file: ") + damaged.what,
                         [] { return applicationSettingsFile(programFileName()); },
                         [bytes](const QString& path) { writeBytes(path, bytes); },
                         "the memory ran out while it was read"});
    }
    files.push_back({"the organisation's file: " + std::string(krv::test::damagedSettings().front().what),
                     organizationSettingsFile,
                     [](const QString& path) { writeBytes(path, krv::test::damagedSettings().front().bytes); },
                     "the memory ran out while it was read"});
    files.push_back({"a named pipe as the program's file", [] { return applicationSettingsFile(programFileName()); },
                     makeNamedPipe, "it is not a regular file"});
    return files;
}

} // namespace

// A file the store cannot read stopped the program at its start: the
// toolkit threw while it read a value, or waited for ever on a named pipe.
TEST(Settings, AFileThatCannotBeReadIsMovedAsideTheUserIsToldAndTheStoreStartsFromDefaults)
{
    const krv::test::AllocationFailuresThrow throwing;
    for (const UnreadableFile& unreadable : unreadableFiles()) {
        SCOPED_TRACE(unreadable.what);
        expectInAFreshProcess([&unreadable] {
            ::alarm(pipeDeadlineSeconds);
            const QString path = unreadable.file();
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            unreadable.make(path);
            const QByteArray bytes = contentOf(path);

            const LogCapture user("UWARNING");
            const LogCapture console("WARNING");
            const std::string opening = stdoutOf([] { EXPECT_EQ(Settings::get("Korvel/Probe/Value", 5), 5); });
            const QString store = applicationSettingsFile(programFileName());
            EXPECT_NE(opening.find("Using application configuration file: '" + store.toStdString() + "'"),
                      std::string::npos)
                << opening;

            const QStringList aside = setAsideBeside(path);
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(contentOf(aside.first()), bytes);
            const std::string told = "The settings file '" + path.toStdString() + "' could not be read: "
                                     + unreadable.problem.toStdString() + ". It was moved to '"
                                     + aside.first().toStdString() + "'; the program starts with default settings.";
            EXPECT_NE(user.text().find(told), std::string::npos) << user.text();
            EXPECT_NE(console.text().find(told), std::string::npos) << console.text();

            // The store writes a new file in the old one's place.
            Settings::saveDB();
            EXPECT_EQ(QSettings(store, QSettings::IniFormat).value("Korvel/Probe/Value").toInt(), 5);
        });
    }
}

// A file that cannot be moved aside (its name would grow too long) is
// neither read nor written: the settings of the run are kept in memory.
TEST(Settings, AFileThatCannotBeMovedAsideIsNeitherReadNorWritten)
{
    const krv::test::AllocationFailuresThrow throwing;
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> entries = {
        {"a damaged file", [](const QString& path) { writeBytes(path, krv::test::damagedSettings().front().bytes); }},
        {"a named pipe", makeNamedPipe},
    };
    for (const auto& [what, make] : entries) {
        SCOPED_TRACE(what);
        expectInAFreshProcess([&make = make] {
            ::alarm(pipeDeadlineSeconds);
            const QString application(246, 'n');
            Settings::setApplicationName(application);
            const QString path = applicationSettingsFile(application);
            const QDir folder(QFileInfo(path).absolutePath());
            ASSERT_TRUE(folder.mkpath("."));
            make(path);
            const QByteArray bytes = contentOf(path);

            const LogCapture user("UWARNING");
            EXPECT_EQ(Settings::get("Korvel/Probe/Value", 5), 5);
            Settings::set("Korvel/Probe/Other", 6);
            EXPECT_EQ(Settings::get("Korvel/Probe/Other", 0), 6);
            Settings::saveDB();

            EXPECT_NE(user.text().find("could not be moved aside ("), std::string::npos) << user.text();
            EXPECT_EQ(contentOf(path), bytes);
            EXPECT_EQ(folder.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
                      QStringList(QFileInfo(path).fileName()));
        });
    }
}
