// First, so that its krv::Vector2d is in sight when the settings' own
// vectors are declared: it must not take their place.
#include "ImageLib/Vector2.h"

#include "Base/Settings.h"
#include "Base/SettingsFileCheck.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSettings>
#include <QSysInfo>
#include <QStandardPaths>

#include "DamagedSettingsFiles.h"
#include "FreshProcess.h"
#include "LogCapture.h"
#include "StdoutCapture.h"
#include "TestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
