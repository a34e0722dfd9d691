// First, so that its krv::Vector2d is in sight when the settings' own
// vectors are declared: it must not take their place.
#include "ImageLib/Vector2.h"

#include "Base/Settings.h"
#include "Base/SettingsFileCheck.h"
#include "Base/SettingsText.h"
#include "Base/SettingsWorkFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QSysInfo>
#include <QStandardPaths>

#include "ChangedAgo.h"
#include "DamagedSettingsFiles.h"
#include "FreshProcess.h"
#include "LogCapture.h"
#include "Patience.h"
#include "StdoutCapture.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using krv::Settings;
using krv::test::changedAgo;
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
constexpr unsigned pipeDeadlineSeconds = krv::test::patienceSeconds;

// The user nobody and the group nogroup on Debian.
constexpr uid_t nobody = 65534;

// Gives up root's rights in a new run of the test program, whose private
// home becomes the other user's: root reads a file of mode 000 all the
// same, and writes into a folder of mode 0500.
void becomeAnotherUserIfRoot()
{
    if (::geteuid() != 0)
        return;
    const QString home = qEnvironmentVariable("HOME");
    ASSERT_TRUE(krv::test::TestHome::isPrivateHome(home)) << home.toStdString();
    ASSERT_EQ(::lchown(QFile::encodeName(home).constData(), nobody, nobody), 0);
    QDirIterator entries(home, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        ASSERT_EQ(::lchown(QFile::encodeName(entries.next()).constData(), nobody, nobody), 0);
    ASSERT_EQ(::setgroups(0, nullptr), 0);
    ASSERT_EQ(::setgid(nobody), 0);
    ASSERT_EQ(::setuid(nobody), 0);
}

// A file of the user's that the user cannot read.
void makeUnreadable(const QString& path, const QByteArray& bytes)
{
    writeBytes(path, bytes);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
}

const QByteArray unreadableBytes = "[Korvel]\nProbe/Value=9\n";

// What a file moved aside holds, readable again for the look.
QByteArray keptContent(const QString& path)
{
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return contentOf(path);
}

std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

struct UnreadableFile
{
    std::string what;
    std::function<QString()> file;
    std::function<void(const QString& path)> make;
    QString problem;
    bool asAnotherUser = false;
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
    // Started with defaults and told nothing: the toolkit takes a file it
    // cannot open for an empty one.
    files.push_back({"a file of mode 000 as the program's file",
                     [] { return applicationSettingsFile(programFileName()); },
                     [](const QString& path) { makeUnreadable(path, unreadableBytes); },
                     "it could not be opened: Permission denied", true});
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
            if (unreadable.asAnotherUser) {
                ASSERT_NO_FATAL_FAILURE(becomeAnotherUserIfRoot());
            }
            const QString path = unreadable.file();
            ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
            unreadable.make(path);
            const QByteArray bytes = unreadable.asAnotherUser ? unreadableBytes : contentOf(path);

            const LogCapture user("UWARNING");
            const LogCapture console("WARNING");
            const std::string opening = stdoutOf([] { EXPECT_EQ(Settings::get("Korvel/Probe/Value", 5), 5); });
            const QString store = applicationSettingsFile(programFileName());
            EXPECT_NE(opening.find("Using application configuration file: '" + store.toStdString() + "'"),
                      std::string::npos)
                << opening;

            const QStringList aside = setAsideBeside(path);
            ASSERT_EQ(aside.size(), 1);
            EXPECT_EQ(keptContent(aside.first()), bytes);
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

namespace {

// The settings folder's entries, whatever they are.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Replaces the file as another program does: a new entry under its name.
void replaceFile(const QString& path, const std::function<void(const QString&)>& make)
{
    const QString made = QFileInfo(path).absolutePath() + "/replacement";
    make(made);
    ASSERT_EQ(::rename(QFile::encodeName(made).constData(), QFile::encodeName(path).constData()), 0);
}

struct Replacement
{
    std::string what;
    std::function<void(const QString& path)> make;
    QString problem;
    // What the file moved aside must still be.
    std::function<void(const QString& aside)> kept;
    bool asAnotherUser = false;
    // Written as the event loop writes changes, not by an explicit save.
    bool byEventLoop = false;
};

std::vector<Replacement> replacements()
{
    std::vector<Replacement> all;
    const std::vector<krv::test::DamagedSettings>& damaged = krv::test::damagedSettings();
    for (std::size_t i = 0; i < 2; ++i) {
        const QByteArray bytes = damaged[i].bytes;
        all.push_back({damaged[i].what, [bytes](const QString& path) { writeBytes(path, bytes); },
                       "the memory ran out while it was read",
                       [bytes](const QString& aside) { EXPECT_EQ(contentOf(aside), bytes); }, false, i == 1});
    }
    all.push_back({"a named pipe", makeNamedPipe, "it is not a regular file", [](const QString& aside) {
                       struct stat status {};
                       EXPECT_TRUE(::lstat(QFile::encodeName(aside).constData(), &status) == 0
                                   && S_ISFIFO(status.st_mode));
                   }});
    all.push_back({"a file of mode 000", [](const QString& path) { makeUnreadable(path, unreadableBytes); },
                   "it could not be opened: Permission denied",
                   [](const QString& aside) { EXPECT_EQ(keptContent(aside), unreadableBytes); }, true});
    all.push_back({"a file larger than the bound",
                   [](const QString& path) {
                       QFile sparse(path);
                       ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
                       ASSERT_TRUE(sparse.resize(krv::SettingsFileCheck::largestFile + 1));
                   },
                   "it holds more than 262144 bytes, the most a settings file may hold",
                   [](const QString& aside) { EXPECT_EQ(QFileInfo(aside).size(), krv::SettingsFileCheck::largestFile + 1); }});
    return all;
}

} // namespace

// The store read its file again before every write, past the check of the
// start: replaced while the program ran by a file with a value that
// declares more elements than memory holds, the program aborted on its
// next write; by a named pipe, it waited for ever and left the toolkit's
// lock file; of mode 000, the settings were never written again and nobody
// was told.
TEST(Settings, AFileReplacedWhileTheProgramRunsIsMovedAsideTheUserIsToldOnceAndNothingIsLost)
{
    const krv::test::AllocationFailuresThrow throwing;
    for (const Replacement& replacement : replacements()) {
        SCOPED_TRACE(replacement.what);
        expectInAFreshProcess([&replacement] {
            ::alarm(pipeDeadlineSeconds);
            if (replacement.asAnotherUser) {
                ASSERT_NO_FATAL_FAILURE(becomeAnotherUserIfRoot());
            }
            const QString path = applicationSettingsFile(programFileName());
            const QString folder = QFileInfo(path).absolutePath();
            Settings::set("Korvel/Probe/Before", 1);
            Settings::saveDB();
            ASSERT_EQ(QSettings(path, QSettings::IniFormat).value("Korvel/Probe/Before").toInt(), 1);
            ASSERT_NO_FATAL_FAILURE(replaceFile(path, replacement.make));

            const LogCapture user("UWARNING");
            Settings::set("Korvel/Probe/After", 2);
            if (replacement.byEventLoop) {
                // The store writes on its turn of the loop; the user is told
                // on the next one.
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
            } else {
                Settings::saveDB();
            }

            const QStringList aside = setAsideBeside(path);
            ASSERT_EQ(aside.size(), 1);
            replacement.kept(aside.first());
            const std::string told = "The settings file '" + path.toStdString()
                                     + "', read again while the program ran, could not be read: "
                                     + replacement.problem.toStdString() + ". It was moved to '"
                                     + aside.first().toStdString()
                                     + "'; the program keeps its current settings and writes them to a new file.";
            EXPECT_EQ(occurrences(user.text(), told), 1u) << user.text();

            // Nothing of the run is lost, and the new file is read again as
            // any other.
            const QSettings written(path, QSettings::IniFormat);
            EXPECT_EQ(written.value("Korvel/Probe/Before").toInt(), 1);
            EXPECT_EQ(written.value("Korvel/Probe/After").toInt(), 2);
            Settings::set("Korvel/Probe/Later", 3);
            Settings::saveDB();
            EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("Korvel/Probe/Later").toInt(), 3);
            EXPECT_EQ(occurrences(user.text(), "could not be read"), 1u) << user.text();
            EXPECT_EQ(entriesOf(folder), QStringList({QFileInfo(path).fileName(), QFileInfo(aside.first()).fileName()}))
                << "no lock file or temporary file is left";
        });
    }
}

// A file that cannot be moved aside either (its folder may not be written
// to) is told once, and the settings stay in memory until it is moved
// away; then they are written again, all of them.
TEST(Settings, AFileReplacedWhileTheProgramRunsThatCannotBeMovedIsToldOnceAndWrittenOnceItIsGone)
{
    expectInAFreshProcess([] {
        ::alarm(pipeDeadlineSeconds);
        ASSERT_NO_FATAL_FAILURE(becomeAnotherUserIfRoot());
        const QString path = applicationSettingsFile(programFileName());
        const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
        Settings::set("Korvel/Probe/Before", 1);
        Settings::saveDB();
        ASSERT_NO_FATAL_FAILURE(replaceFile(path, makeNamedPipe));
        ASSERT_EQ(::chmod(folder.constData(), 0500), 0);

        const LogCapture user("UWARNING");
        Settings::set("Korvel/Probe/After", 2);
        Settings::saveDB();
        // Another entry that cannot be used either is not told again.
        ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
        ASSERT_NO_FATAL_FAILURE(replaceFile(path, makeNamedPipe));
        ASSERT_EQ(::chmod(folder.constData(), 0500), 0);
        Settings::set("Korvel/Probe/Again", 3);
        Settings::saveDB();
        const std::string told = "The settings file '" + path.toStdString()
                                 + "', read again while the program ran, could not be read: it is not a regular "
                                   "file. It could not be moved aside (Permission denied); the program keeps its "
                                   "current settings in memory and writes no settings file until the file is moved "
                                   "away.";
        EXPECT_EQ(occurrences(user.text(), told), 1u) << user.text();
        EXPECT_EQ(occurrences(user.text(), "The settings"), 1u) << user.text();
        struct stat status {};
        EXPECT_TRUE(::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISFIFO(status.st_mode));
        EXPECT_EQ(Settings::get("Korvel/Probe/After", 0), 2);

        ASSERT_EQ(::chmod(folder.constData(), 0700), 0);
        ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
        Settings::set("Korvel/Probe/Later", 4);
        Settings::saveDB();
        const QSettings written(path, QSettings::IniFormat);
        for (const auto& [key, value] : std::vector<std::pair<QString, int>>{
                 {"Korvel/Probe/Before", 1}, {"Korvel/Probe/After", 2}, {"Korvel/Probe/Again", 3}, {"Korvel/Probe/Later", 4}})
            EXPECT_EQ(written.value(key).toInt(), value) << key.toStdString();
        EXPECT_EQ(occurrences(user.text(), "The settings"), 1u) << user.text();
    });
}

// The toolkit's store took a lock file beside the settings file and waited
// for ever on one that a running program held, or on a named pipe under its
// name.
TEST(Settings, TheLockFileBesideTheSettingsFileNeitherHoldsTheProgramUpNorStaysBehind)
{
    struct Case
    {
        const char* what;
        std::function<void(const QString& lock)> make;
        bool stays;
    };
    const std::vector<Case> cases = {
        {"left over by a program that ended",
         [](const QString& lock) {
             const pid_t child = fork();
             if (child == 0)
                 _exit(0);
             waitpid(child, nullptr, 0);
             writeBytes(lock, QByteArray::number(qint64(child)) + "\nFovelan\n" + QSysInfo::machineHostName().toUtf8()
                                  + "\n");
         },
         false},
        {"held by a program that runs (and does not let go)",
         [](const QString& lock) {
             auto* held = new QLockFile(lock);
             ASSERT_TRUE(held->tryLock(0));
         },
         true},
        {"a named pipe", makeNamedPipe, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectInAFreshProcess([&c] {
            ::alarm(pipeDeadlineSeconds);
            const QString path = applicationSettingsFile(programFileName());
            Settings::set("Korvel/Probe/Before", 1);
            Settings::saveDB();
            c.make(path + ".lock");

            Settings::set("Korvel/Probe/After", 2);
            Settings::saveDB();
            EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("Korvel/Probe/After").toInt(), 2);
            EXPECT_EQ(QFileInfo::exists(path + ".lock"), c.stays);
        });
    }
}

// The user's own link to a file elsewhere (a folder of settings kept under
// version control, say) is read and written through; what another program
// wrote to the file meanwhile stays, as with the toolkit's store.
TEST(Settings, ALinkOfTheUsersIsWrittenThroughAndAnotherProgramsChangesStay)
{
    expectInAFreshProcess([] {
        ::alarm(pipeDeadlineSeconds);
        const QString path = applicationSettingsFile(programFileName());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        const QString kept = qEnvironmentVariable("HOME") + "/kept/Fovelan.conf";
        ASSERT_TRUE(QDir().mkpath(QFileInfo(kept).absolutePath()));
        writeBytes(kept, "[Korvel]\nProbe/Mine=1\nProbe/Gone=2\n");
        ASSERT_TRUE(QFile::link(kept, path));

        EXPECT_EQ(Settings::get("Korvel/Probe/Mine", 0), 1);
        {
            QSettings other(path, QSettings::IniFormat);
            other.setValue("Korvel/Probe/Theirs", 3);
            other.remove("Korvel/Probe/Gone");
        }
        Settings::set("Korvel/Probe/Ours", 4);
        Settings::saveDB();

        EXPECT_TRUE(QFileInfo(path).isSymLink()) << "the link stays a link";
        const QSettings written(kept, QSettings::IniFormat);
        EXPECT_EQ(written.value("Korvel/Probe/Mine").toInt(), 1);
        EXPECT_EQ(written.value("Korvel/Probe/Theirs").toInt(), 3);
        EXPECT_EQ(written.value("Korvel/Probe/Ours").toInt(), 4);
        EXPECT_FALSE(written.contains("Korvel/Probe/Gone"));
    });
}

namespace {

// Another program on the same file: the toolkit's own store, which writes
// when it goes.
void otherProgramWrites(const QString& path, const std::function<void(QSettings&)>& change)
{
    QSettings other(path, QSettings::IniFormat);
    change(other);
}

} // namespace

// The store never read its file again while the program ran: what another
// program wrote after the start was merged into the file at the next write
// but not into the store, and a get then wrote its default over it.
TEST(Settings, AnotherProgramsChangesReachTheStoreWithItsNextWriteAndARemovalHereStays)
{
    expectInAFreshProcess([] {
        const QString path = applicationSettingsFile(programFileName());
        Settings::set("X/mine", 1);
        Settings::set("X/gone", 2);
        Settings::set("X/changed", 3);
        Settings::set("X/dropped", 4);
        Settings::saveDB();
        otherProgramWrites(path, [](QSettings& other) {
            other.setValue("X/b", "theirs");
            other.setValue("X/changed", 30);
            other.remove("X/dropped");
        });
        Settings::remove("X/gone");
        Settings::set("X/ours", 5);
        Settings::saveDB();

        EXPECT_EQ(Settings::get("X/b", QString("default")), "theirs");
        EXPECT_EQ(Settings::get("X/changed", 0), 30);
        EXPECT_FALSE(Settings::isKey("X/dropped"));
        EXPECT_FALSE(Settings::isKey("X/gone"));
        // Read again after one more change elsewhere: what was removed here
        // stays removed, in the store and in the file.
        otherProgramWrites(path, [](QSettings& other) { other.setValue("X/later", 6); });
        Settings::saveDB();
        EXPECT_EQ(Settings::get("X/later", 0), 6);
        EXPECT_FALSE(Settings::isKey("X/gone"));
        const QSettings written(path, QSettings::IniFormat);
        for (const auto& [key, value] : std::vector<std::pair<QString, QVariant>>{
                 {"X/mine", 1}, {"X/b", "theirs"}, {"X/changed", 30}, {"X/ours", 5}, {"X/later", 6}})
            EXPECT_EQ(written.value(key).toString(), value.toString()) << key.toStdString();
        EXPECT_FALSE(written.contains("X/gone"));
        EXPECT_FALSE(written.contains("X/dropped"));
    });
}

// A get of a key that another program wrote after the store last read its
// file gave the default and wrote it over the other program's value.
TEST(Settings, AGetReadsAKeyAnotherProgramWroteAndNeverWritesItsDefaultOverIt)
{
    expectInAFreshProcess([] {
        const QString path = applicationSettingsFile(programFileName());
        Settings::set("Y/mine", 1);
        Settings::saveDB();
        otherProgramWrites(path, [](QSettings& other) { other.setValue("Y/b", "theirs"); });

        const std::string log = stdoutOf([] { EXPECT_EQ(Settings::get("Y/b", QString("default")), "theirs"); });
        EXPECT_EQ(log.find("not yet in config file"), std::string::npos) << log;
        Settings::saveDB();
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("Y/b").toString(), "theirs");
        // A key nobody wrote still gets its default.
        EXPECT_EQ(Settings::get("Y/new", 7), 7);
    });
}

namespace {

// How many times this program has written key, as a read of it gives.
quint64 writesOf(const QString& key)
{
    quint64 writes = 0;
    Settings::get(key, QVariant(), &writes);
    return writes;
}

} // namespace

// A write of a key is the user's word on it (a folder named again): each
// one counts, the same value included, from any thread, and a removal
// counts for every key below what it removed. A read, a default that the
// program settles in place of its placeholder, or one that it leaves as a
// value was written meanwhile, and the file read again with what another
// program wrote, are no writes.
TEST(Settings, EveryWriteOfAKeyCountsTheSameValueIncludedAndNothingElseDoes)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
        quint64 counted;
        // The value then; invalid for none.
        QVariant value;
    };
    const QString path = applicationSettingsFile(programFileName());
    const Case cases[] = {
        {"the same value set", [] { Settings::set("N/k", QString("v")); }, 1, "v"},
        {"another value set", [] { Settings::set("N/k", QString("w")); }, 1, "w"},
        {"the same value set in another thread", [] { std::thread([] { Settings::set("N/k", QString("v")); }).join(); },
         1, "v"},
        {"the key set under another spelling", [] { Settings::set("/N//k/", QString("v")); }, 1, "v"},
        {"the key removed", [] { Settings::remove("N/k"); }, 1, QVariant()},
        {"its group removed", [] { Settings::remove("N"); }, 1, QVariant()},
        {"read", [] { EXPECT_EQ(Settings::get("N/k", QString("d")), "v"); }, 0, "v"},
        {"a default settled in place of its placeholder", [] { Settings::settleDefault("N/k", "v", "settled"); }, 0,
         "settled"},
        {"a default not settled over a value written meanwhile",
         [] { EXPECT_EQ(Settings::settleDefault("N/k", "[Not Defined]", "settled"), "v"); }, 0, "v"},
        {"the file read again with another program's value",
         [&path] {
             otherProgramWrites(path, [](QSettings& other) { other.setValue("N/k", "theirs"); });
             Settings::saveDB();
         },
         0, "theirs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings::set("N/k", QString("v"));
        Settings::saveDB();
        const quint64 before = writesOf("N/k");
        c.act();
        EXPECT_EQ(Settings::isKey("N/k"), c.value.isValid());
        if (c.value.isValid()) {
            EXPECT_EQ(Settings::get("N/k", QVariant()), c.value);
        }
        EXPECT_EQ(writesOf("N/k") - before, c.counted);
    }
}

namespace {

// What the store holds now, as the file would hold it.
QVariantMap storeValues()
{
    QVariantMap values;
    for (const QString& key : Settings::getAllKeys(""))
        values.insert(key, Settings::get(key, QVariant()));
    return values;
}

} // namespace

// The store wrote files of any size and read none larger than its bound:
// after a value too large, the next start moved the file aside and began
// with defaults.
TEST(Settings, AWriteLargerThanAFileTheStoreReadsIsRefusedToldOnceAndTheFileKept)
{
    expectInAFreshProcess([] {
        const QString path = applicationSettingsFile(programFileName());
        Settings::set("Z/before", 1);
        Settings::set("Z/large", QString());
        Settings::saveDB();
        // The value that makes the file exactly as large as the check reads.
        QByteArray text;
        QString problem;
        ASSERT_TRUE(krv::composeSettingsText(storeValues(), &text, &problem)) << problem.toStdString();
        const int fits = int(krv::SettingsFileCheck::largestFile - text.size());

        Settings::set("Z/large", QString(fits, 'x'));
        Settings::saveDB();
        EXPECT_EQ(QFileInfo(path).size(), krv::SettingsFileCheck::largestFile);
        EXPECT_TRUE(krv::SettingsFileCheck(path, krv::SettingsFileCheck::Aside::Leave).wasRead());
        const QByteArray kept = contentOf(path);

        const LogCapture user("UWARNING");
        Settings::set("Z/large", QString(fits + 1, 'x'));
        Settings::saveDB();
        Settings::set("Z/after", 2);
        Settings::saveDB();
        const std::string told = "The settings could not be written to '" + path.toStdString() + "': they would take "
                                 + std::to_string(krv::SettingsFileCheck::largestFile + 1)
                                 + " bytes, more than the 262144 that a settings file may hold, so the file keeps "
                                   "what it held. The program keeps them in memory";
        EXPECT_EQ(occurrences(user.text(), told), 1u) << user.text();
        EXPECT_EQ(occurrences(user.text(), "The settings"), 1u) << user.text();
        EXPECT_EQ(contentOf(path), kept);
        EXPECT_TRUE(setAsideBeside(path).isEmpty());
        EXPECT_EQ(Settings::get("Z/large", QString()).size(), fits + 1);
        EXPECT_EQ(Settings::get("Z/after", 0), 2);

        // Once the settings fit again, the file takes them all.
        Settings::set("Z/large", "small");
        Settings::saveDB();
        const QSettings written(path, QSettings::IniFormat);
        EXPECT_EQ(written.value("Z/before").toInt(), 1);
        EXPECT_EQ(written.value("Z/large").toString(), "small");
        EXPECT_EQ(written.value("Z/after").toInt(), 2);
    });
}

namespace {

// The private folders of settings stores in place.
QStringList workFoldersIn(const QString& place)
{
    return QDir(place).entryList({"krv-settings-*"}, QDir::AllEntries | QDir::System | QDir::Hidden, QDir::Name);
}

// Older than any write or start that a running program can be making.
constexpr qint64 twoHours = 2 * 60 * 60;

// Gives a variable of the environment its value back when it goes: the end
// of a new run of the test program finds its temporary files by TMPDIR.
class RestoredVariable
{
public:
    explicit RestoredVariable(const char* name) : m_name(name), m_value(qgetenv(name)) {}
    ~RestoredVariable() { qputenv(m_name, m_value); }

    RestoredVariable(const RestoredVariable&) = delete;
    RestoredVariable& operator=(const RestoredVariable&) = delete;

private:
    const char* m_name;
    QByteArray m_value;
};

// Where the store said it made its private folder when it could not in
// the first place.
QString madeIn(const std::string& log)
{
    const std::string mark = "; it was made in '";
    const std::size_t start = log.find(mark);
    if (start == std::string::npos)
        return QString();
    const std::size_t end = log.find('\'', start + mark.size());
    return QString::fromStdString(log.substr(start + mark.size(), end - start - mark.size()));
}

} // namespace

// With TMPDIR naming a folder that is missing or cannot be written to, the
// store made no stand-ins and ignored the settings file for the whole run,
// and said "Permission denied" for a missing folder.
TEST(Settings, TheSettingsFileIsUsedWhateverTMPDIRIsAndAPlaceThatFailsIsToldWithItsReason)
{
    struct Case
    {
        const char* what;
        std::function<void(const QString& path)> make;
        const char* reason;
        bool asAnotherUser = false;
    };
    const std::vector<Case> cases = {
        {"a missing folder", [](const QString&) {}, "No such file or directory"},
        {"a file", [](const QString& path) { writeBytes(path, "not a folder"); }, "Not a directory"},
        {"a folder that may not be written to",
         [](const QString& path) {
             ASSERT_TRUE(QDir().mkpath(path));
             ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0500), 0);
         },
         "Permission denied", true},
    };
    for (const Case& c : cases) {
        for (const bool runtime : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (runtime ? ", with a runtime folder" : ", without a runtime folder"));
            expectInAFreshProcess([&c, runtime] {
                if (c.asAnotherUser) {
                    ASSERT_NO_FATAL_FAILURE(becomeAnotherUserIfRoot());
                }
                const RestoredVariable ownTemporary("TMPDIR");
                const QString home = qEnvironmentVariable("HOME");
                const QString temporary = home + "/temporary";
                ASSERT_NO_FATAL_FAILURE(c.make(temporary));
                qputenv("TMPDIR", QFile::encodeName(temporary));
                if (!runtime)
                    qunsetenv("XDG_RUNTIME_DIR");
                const QString path = applicationSettingsFile(programFileName());
                ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
                writeBytes(path, "[P]\nkept=1\n");

                const LogCapture user("UWARNING");
                const LogCapture console("WARNING");
                EXPECT_EQ(Settings::get("P/kept", 0), 1);
                Settings::set("P/new", 2);
                Settings::saveDB();
                const QSettings written(path, QSettings::IniFormat);
                EXPECT_EQ(written.value("P/kept").toInt(), 1);
                EXPECT_EQ(written.value("P/new").toInt(), 2);
                EXPECT_EQ(user.text(), "");
                if (runtime) {
                    EXPECT_EQ(workFoldersIn(qEnvironmentVariable("XDG_RUNTIME_DIR")).size(), 1);
                    EXPECT_EQ(console.text().find("private folder"), std::string::npos) << console.text();
                } else {
                    const std::string told = "The private folder of the settings store could not be made in '"
                                             + temporary.toStdString() + "': " + c.reason + "; it was made in '/tmp/";
                    EXPECT_NE(console.text().find(told), std::string::npos) << console.text();
                    // Not the program's to leave: this run ends without
                    // the store's end.
                    const QString made = madeIn(console.text());
                    ASSERT_TRUE(made.startsWith("/tmp/krv-settings-")) << made.toStdString();
                    EXPECT_TRUE(QDir(made).removeRecursively());
                }
            });
        }
    }
}

// Every killed run left its private folder of the store in the temporary
// folder, and every killed write its temporary file beside the settings
// file, for good.
TEST(Settings, TheNextStartRemovesWhatKilledRunsAndWritesLeftAndNothingElse)
{
    // A new run of the test program runs this test up to the check with a
    // home of its own: the folder is this run's.
    if (!qEnvironmentVariableIsSet("KRV_TEST_RUNTIME"))
        qputenv("KRV_TEST_RUNTIME", QFile::encodeName(qEnvironmentVariable("HOME") + "/shared-runtime"));
    const QString shared = qEnvironmentVariable("KRV_TEST_RUNTIME");
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0700), 0);
    // The first run ends as a killed one does: its store never ends.
    expectInAFreshProcess([] {
        qputenv("XDG_RUNTIME_DIR", qgetenv("KRV_TEST_RUNTIME"));
        Settings::set("K/a", 1);
        Settings::saveDB();
        EXPECT_EQ(workFoldersIn(qEnvironmentVariable("XDG_RUNTIME_DIR")).size(), 1);
    });
    const QStringList killed = workFoldersIn(shared);
    ASSERT_EQ(killed.size(), 1);

    expectInAFreshProcess([killed] {
        qputenv("XDG_RUNTIME_DIR", qgetenv("KRV_TEST_RUNTIME"));
        const QString path = applicationSettingsFile(programFileName());
        const QString folder = QFileInfo(path).absolutePath();
        const QString organization = organizationSettingsFile();
        ASSERT_TRUE(QDir().mkpath(folder));
        struct Leftover
        {
            const char* what;
            QString path;
            bool link;
            qint64 age;
            bool removed;
            // What the log says of it; empty when it must not name it.
            std::string told;
        };
        const std::vector<Leftover> leftovers = {
            {"an old one of the program's file", path + ".0123abcd.part", false, twoHours, true, "Removed "},
            {"an old one of the organisation's file", organization + ".0123abcd.part", false, twoHours, true,
             "Removed "},
            {"one changed a minute ago", path + ".89abcdef.part", false, 60, false,
             " was left as it is: it was changed less than an hour ago"},
            {"a link", path + ".01234567.part", true, twoHours, false, " was left as it is: it is a symbolic link"},
            {"capital digits", path + ".0123ABCD.part", false, twoHours, false, ""},
            {"of another file", folder + "/Other.conf.0123abcd.part", false, twoHours, false, ""},
            {"a longer suffix", path + ".0123abcd.part.bak", false, twoHours, false, ""},
        };
        writeBytes(qEnvironmentVariable("HOME") + "/elsewhere", "the user's");
        for (const Leftover& leftover : leftovers) {
            if (leftover.link)
                ASSERT_TRUE(QFile::link(qEnvironmentVariable("HOME") + "/elsewhere", leftover.path));
            else
                writeBytes(leftover.path, "a write that was ended");
            ASSERT_TRUE(changedAgo(leftover.path, leftover.age)) << leftover.what;
        }

        const LogCapture warnings("WARNING");
        const LogCapture information("INFO");
        Settings::isKey("K/a");
        const QStringList now = workFoldersIn(qEnvironmentVariable("XDG_RUNTIME_DIR"));
        EXPECT_EQ(now.size(), 1);
        EXPECT_FALSE(now.contains(killed.first()));
        EXPECT_NE(warnings.text().find("Removed " + qgetenv("KRV_TEST_RUNTIME").toStdString() + "/"
                                       + killed.first().toStdString()
                                       + ", the private folder of a settings store that was ended"),
                  std::string::npos)
            << warnings.text();
        const std::string log = warnings.text() + information.text();
        for (const Leftover& leftover : leftovers) {
            SCOPED_TRACE(leftover.what);
            EXPECT_EQ(QFileInfo::exists(leftover.path) || QFileInfo(leftover.path).isSymLink(), !leftover.removed);
            if (leftover.told.empty())
                EXPECT_EQ(log.find(leftover.path.toStdString()), std::string::npos) << log;
            else if (leftover.removed)
                EXPECT_NE(log.find(leftover.told + leftover.path.toStdString()), std::string::npos) << log;
            else
                EXPECT_NE(log.find(leftover.path.toStdString() + leftover.told), std::string::npos) << log;
        }
        EXPECT_EQ(contentOf(qEnvironmentVariable("HOME") + "/elsewhere"), "the user's");
    });
    qunsetenv("KRV_TEST_RUNTIME");
    // The second run ended as the first did; a start takes its folder too.
    krv::SettingsWorkFolder::removeLeftovers({shared});
    EXPECT_EQ(workFoldersIn(shared), QStringList());
    QDir(shared).removeRecursively();
}
