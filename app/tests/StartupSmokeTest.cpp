// The built program started headless as a user starts it, in a private home:
// its banner, its window with the module tabs in the program's order, a TIFF
// read through its image codecs, and its end through the window's close
// path; also from a copy of the build in another folder. A probe library
// preloaded into the program reports what the program shows and closes the
// window (app/testing/StartupProbe.cpp).

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include "Base/URI.h"
#include "DamagedSettingsFiles.h"
#include "Patience.h"
#include "ProbedRun.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

constexpr int runLimitMilliseconds = 240000;

const char* const bannerHead = "====================configured plugin lib paths:==========================";
const char* const bannerTail = "==========================================================================";

// The modules' tabs in the program's order.
const QStringList programTabOrder{"Patient Manager",      "OCT Auto-Segmentation", "OCT Manual Segmentation",
                                  "OCT Measurement",      "OCT Batch Processing",  "OCT Help"};
const QStringList toolTabs{"[Create Screenshot]", "[Launch Application Configuration File Editor]",
                           "[Quit Application]"};

using fovelan::test::ProbedRun;

class StartedProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        tiff = home.filePath("grey.tif");
        QImage grey(5, 3, QImage::Format_Grayscale8);
        for (int row = 0; row < grey.height(); ++row) {
            for (int column = 0; column < grey.width(); ++column)
                grey.scanLine(row)[column] = uchar(16 * row + column);
        }
        QImageWriter writer(tiff, "tif");
        ASSERT_TRUE(writer.write(grey)) << writer.errorString().toStdString();
    }

    ProbedRun run()
    {
        QProcessEnvironment extra;
        extra.insert("FOVELAN_PROBE_TIFF", tiff);
        return fovelan::test::runProbed(FOVELAN_PROGRAM, FOVELAN_STARTUP_PROBE, home.path(), extra,
                                        runLimitMilliseconds);
    }

    QTemporaryDir home;
    QString tiff;
};

TEST_F(StartedProgram, ShowsItsModuleTabsInOrderReadsTiffAndEndsThroughTheCloseQuestion)
{
    const ProbedRun result = run();
    ASSERT_TRUE(result.finished) << result.transcript().toStdString();
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(result.exitCode, 0) << result.transcript().toStdString();

    // The moments the start-up benchmark measures: the window is shown
    // after the start and painted once it is shown.
    const double shown = result.secondsTo("shown");
    EXPECT_GT(shown, 0.0) << result.transcript().toStdString();
    EXPECT_GE(result.secondsTo("painted"), shown) << result.transcript().toStdString();

    // The banner: the toolkit's own paths stay (its plug-in folder and the
    // program's folder), the folder "plugins" beside the program comes last;
    // the icon line follows.
    const int head = result.lines.indexOf(bannerHead);
    const int tail = result.lines.indexOf(bannerTail);
    ASSERT_GE(head, 0) << result.transcript().toStdString();
    ASSERT_GT(tail, head);
    const QStringList paths = result.lines.mid(head + 1, tail - head - 1);
    ASSERT_GE(paths.size(), 3) << paths.join(", ").toStdString();
    const QString folder = QFileInfo(FOVELAN_PROGRAM).canonicalPath();
    EXPECT_EQ(paths.mid(paths.size() - 2), QStringList({folder, folder + "/plugins"}));
    EXPECT_TRUE(paths.contains(QLibraryInfo::location(QLibraryInfo::PluginsPath)))
        << paths.join(", ").toStdString();
    EXPECT_GT(result.lines.indexOf("done setting icon"), tail);

    EXPECT_EQ(result.probe("title"), "Fovelan");
    const QStringList tabs = result.probe("tabs").split('|');
    QStringList modules;
    QStringList tools;
    for (const QString& tab : tabs)
        (tab.startsWith('[') ? tools : modules) << tab;
    EXPECT_EQ(tools, toolTabs);
    EXPECT_EQ(modules, programTabOrder) << "tabs: " << tabs.join(", ").toStdString();
    EXPECT_EQ(result.probe("current"), "0") << "the patient manager is active when the window is first shown";

    EXPECT_EQ(result.probe("segmentation item"), "yes");
    // Grey TIFF pictures come out as opaque RGBA, one byte per channel.
    EXPECT_EQ(result.probe("tif"), "5x3 8 000000ff010101ff020202ff030303ff040404ff101010ff111111ff121212ff131313ff141414ff"
                                   "202020ff212121ff222222ff232323ff242424ff")
        << result.transcript().toStdString();
    EXPECT_EQ(result.probe("question"), "Exit Fovelan?");
}

// The build copied elsewhere as a whole, bin beside lib, as into /opt for a
// lab: the program and the libraries it loads find their libraries beside
// them, not in the folder they were built in.
TEST_F(StartedProgram, StartsFromACopyOfTheBuildInAnotherFolderWithTheCopysLibraries)
{
    const QFileInfo program(FOVELAN_PROGRAM);
    const QDir builtLibraries(program.absolutePath() + "/../lib");
    const QStringList libraries = builtLibraries.entryList({"*.so"}, QDir::Files);
    ASSERT_TRUE(libraries.contains("libkrvModules.so")) << builtLibraries.path().toStdString();
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString root = QFileInfo(elsewhere.path()).canonicalFilePath();
    const QString bin = root + "/release/bin";
    const QString lib = root + "/release/lib";
    ASSERT_TRUE(QDir().mkpath(bin) && QDir().mkpath(lib));
    const QString copy = bin + "/Fovelan";
    ASSERT_TRUE(QFile::copy(program.filePath(), copy));
    for (const QString& library : libraries)
        ASSERT_TRUE(QFile::copy(builtLibraries.filePath(library), lib + "/" + library)) << library.toStdString();
    const QStringList unset{"LD_LIBRARY_PATH", "QT_PLUGIN_PATH"};

    // Where the dynamic loader finds each library of the build.
    QProcess ldd;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& variable : unset)
        environment.remove(variable);
    ldd.setProcessEnvironment(environment);
    ldd.start("ldd", {copy});
    ASSERT_TRUE(ldd.waitForFinished(krv::test::patienceMs));
    const QString found = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    QStringList ofTheBuild;
    QStringList notFromTheCopy;
    for (const QString& line : found.split('\n', Qt::SkipEmptyParts)) {
        const QString name = line.trimmed().section(" => ", 0, 0);
        if (!libraries.contains(name))
            continue;
        ofTheBuild << name;
        const QString path = line.section(" => ", 1).section(" (", 0, 0);
        if (QFileInfo(path).canonicalFilePath() != lib + "/" + name)
            notFromTheCopy << name + " => " + path;
    }
    EXPECT_TRUE(ofTheBuild.contains("libkrvModules.so")) << found.toStdString();
    EXPECT_TRUE(notFromTheCopy.isEmpty()) << notFromTheCopy.join("; ").toStdString();

    QProcessEnvironment extra;
    extra.insert("FOVELAN_PROBE_TIFF", tiff);
    const ProbedRun result = fovelan::test::runProbed(copy, lib + "/" + QFileInfo(FOVELAN_STARTUP_PROBE).fileName(),
                                                      home.path(), extra, runLimitMilliseconds, unset);
    ASSERT_TRUE(result.finished) << result.transcript().toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.transcript().toStdString();
    EXPECT_EQ(result.probe("title"), "Fovelan") << result.transcript().toStdString();
    EXPECT_EQ(result.probe("tif").section(' ', 0, 1), "5x3 8") << result.transcript().toStdString();
    // The banner names the copy's folders, after the toolkit's plug-in folder.
    const int head = result.lines.indexOf(bannerHead);
    const int tail = result.lines.indexOf(bannerTail);
    ASSERT_GE(head, 0) << result.transcript().toStdString();
    EXPECT_EQ(result.lines.mid(head + 1, tail - head - 1),
              QStringList({QDir(QLibraryInfo::location(QLibraryInfo::PluginsPath)).canonicalPath(), bin,
                           bin + "/plugins"}));
}

// A settings file that could not be read ended the program at its start: a
// damaged value in the program's own group "Korvel" with "could not start",
// in any other group with an abort, and a named pipe made it wait for ever.
TEST_F(StartedProgram, StartsWithDefaultsWhenItsSettingsFileCannotBeReadAndTellsWhereTheFileWent)
{
    // The pipe would keep the program waiting: it is ended well before the
    // test's own limit.
    constexpr int pipeLimitMilliseconds = 120000;
    struct Case
    {
        std::string what;
        std::function<void(const QString& path)> make;
        QString problem;
        int limit;
    };
    std::vector<Case> cases;
    for (const krv::test::DamagedSettings& damaged : krv::test::damagedSettings()) {
        const QByteArray bytes = damaged.bytes;
        cases.push_back({damaged.what, [bytes](const QString& path) { krv::test::writeBytes(path, bytes); },
                         "the memory ran out while it was read", runLimitMilliseconds});
    }
    cases.push_back({"a named pipe",
                     [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
                     "it is not a regular file", pipeLimitMilliseconds});

    const krv::test::AllocationFailuresThrow throwing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QTemporaryDir caseHome;
        const QString path = QDir(caseHome.path()).filePath("XDG_CONFIG_HOME/korvel.example.org/Fovelan.conf");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        c.make(path);
        const QByteArray bytes = krv::test::contentOf(path);

        const ProbedRun result = fovelan::test::runProbed(FOVELAN_PROGRAM, FOVELAN_STARTUP_PROBE, caseHome.path(),
                                                          QProcessEnvironment(), c.limit);
        EXPECT_TRUE(result.finished) << result.transcript().toStdString();
        EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(result.exitCode, 0) << result.transcript().toStdString();

        const QStringList aside = krv::test::setAsideBeside(path);
        EXPECT_EQ(aside.size(), 1) << result.transcript().toStdString();
        if (aside.size() != 1)
            continue;
        EXPECT_EQ(krv::test::contentOf(aside.first()), bytes) << "the file is kept whole";
        const QString told = "The settings file '" + path + "' could not be read: " + c.problem + ". It was moved to '"
                             + aside.first() + "'; the program starts with default settings.";
        EXPECT_EQ(result.probe("box"), "Warning: " + told) << result.transcript().toStdString();
        EXPECT_FALSE(result.lines.filter(told).isEmpty()) << "on the console too";

        EXPECT_EQ(result.probe("title"), "Fovelan") << result.transcript().toStdString();
        EXPECT_EQ(result.probe("question"), "Exit Fovelan?");
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(QSettings(path, QSettings::IniFormat).value("Korvel/Application/WindowShowMode").toString(),
                  "normal")
            << "a new file with the defaults in the old one's place";
    }
}

// Replaced while the program ran, the settings file ended it when it wrote
// its settings at its end: a damaged value aborted it, a named pipe kept it
// waiting for ever and left the toolkit's lock file beside it.
TEST_F(StartedProgram, EndsNormallyWhenItsSettingsFileWasReplacedWhileItRanAndTellsWhereTheFileWent)
{
    constexpr int pipeLimitMilliseconds = 120000;
    struct Case
    {
        std::string what;
        std::function<void(const QString& path)> make;
        QString problem;
    };
    const QByteArray damaged = krv::test::damagedSettings().front().bytes;
    const std::vector<Case> cases = {
        {krv::test::damagedSettings().front().what,
         [damaged](const QString& path) { krv::test::writeBytes(path, damaged); },
         "the memory ran out while it was read"},
        {"a named pipe",
         [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         "it is not a regular file"},
    };
    const krv::test::AllocationFailuresThrow throwing;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QTemporaryDir caseHome;
        const QString path = QDir(caseHome.path()).filePath("XDG_CONFIG_HOME/korvel.example.org/Fovelan.conf");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        krv::test::writeBytes(path, "[Korvel]\nApplication/WindowShowMode=normal\nProbe/Kept=7\n");
        const QString replacement = QDir(caseHome.path()).filePath("replacement");
        c.make(replacement);
        const QByteArray bytes = krv::test::contentOf(replacement);
        QProcessEnvironment extra;
        extra.insert("FOVELAN_PROBE_REPLACEMENT", replacement);
        extra.insert("FOVELAN_PROBE_REPLACED", path);

        const ProbedRun result = fovelan::test::runProbed(FOVELAN_PROGRAM, FOVELAN_STARTUP_PROBE, caseHome.path(),
                                                          extra, pipeLimitMilliseconds);
        EXPECT_TRUE(result.finished) << result.transcript().toStdString();
        EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(result.exitCode, 0) << result.transcript().toStdString();
        EXPECT_EQ(result.probe("replaced"), "yes");
        EXPECT_EQ(result.probe("question"), "Exit Fovelan?");

        const QStringList aside = krv::test::setAsideBeside(path);
        ASSERT_EQ(aside.size(), 1) << result.transcript().toStdString();
        EXPECT_EQ(krv::test::contentOf(aside.first()), bytes) << "the file is kept whole";
        const QString told = "The settings file '" + path + "', read again while the program ran, could not be read: "
                             + c.problem + ". It was moved to '" + aside.first()
                             + "'; the program keeps its current settings and writes them to a new file.";
        EXPECT_EQ(result.probe("box"), "Warning: " + told) << result.transcript().toStdString();
        EXPECT_EQ(result.lines.filter(told).filter("WARNING#").size(), 1) << "once on the console too";
        const QSettings written(path, QSettings::IniFormat);
        EXPECT_EQ(written.value("Korvel/Application/WindowShowMode").toString(), "normal");
        EXPECT_EQ(written.value("Korvel/Probe/Kept").toInt(), 7) << "the settings of the run are kept";
        EXPECT_FALSE(QFileInfo::exists(path + ".lock"));
    }
}

// ---- repository folders that the settings name ---------------------------------

const char* const repositoryKeys[] = {"Korvel/Application/LocalPatientRepositoryUri",
                                      "Korvel/Application/ConfigurationBaseUri",
                                      "Korvel/Application/BinaryDataBaseUri"};

// The program's settings file in home, naming the three repository folders.
void nameRepositories(const QString& home, const QString (&folders)[3])
{
    const QString path = QDir(home).filePath("XDG_CONFIG_HOME/korvel.example.org/Fovelan.conf");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QSettings settings(path, QSettings::IniFormat);
    const char* const codecs[] = {"xml", "xml", ""};
    for (int i = 0; i < 3; ++i)
        settings.setValue(repositoryKeys[i], krv::URI::createFileURI(codecs[i], folders[i]).toString());
    settings.sync();
    ASSERT_EQ(settings.status(), QSettings::NoError);
}

QStringList namedRepositories(const QString& home)
{
    const QSettings settings(QDir(home).filePath("XDG_CONFIG_HOME/korvel.example.org/Fovelan.conf"),
                             QSettings::IniFormat);
    QStringList values;
    for (const char* key : repositoryKeys)
        values << settings.value(key).toString();
    return values;
}

// Every path under folder whose name is one of names.
QStringList entriesNamed(const QString& folder, const QStringList& names)
{
    QStringList found;
    QDirIterator entries(folder, names, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext())
        found << entries.next();
    return found;
}

mode_t modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// Folders that the settings named and that were not there showed an error
// box before the window, were made only at the first store, and the program
// ran without its lock of the patient repository; whatever TMPDIR was.
TEST_F(StartedProgram, MakesTheRepositoryFoldersItsSettingsNameAndHoldsItsLockThereWhateverTMPDIRIs)
{
    struct Case
    {
        const char* what;
        std::function<QString(const QString& home)> tmpdir;  // null: unset
    };
    const Case cases[] = {
        {"TMPDIR unset", nullptr},
        {"TMPDIR a missing folder", [](const QString& home) { return home + "/no-such-folder"; }},
        {"TMPDIR a regular file",
         [](const QString& home) {
             QFile file(home + "/a-file");
             EXPECT_TRUE(file.open(QIODevice::WriteOnly));
             return file.fileName();
         }},
        {"TMPDIR a folder with an odd name",
         [](const QString& home) {
             const QString folder = home + "/t mp \xc3\xbc 'x'";
             EXPECT_TRUE(QDir().mkpath(folder));
             return folder;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QTemporaryDir caseHome;
        const QString root = caseHome.filePath("repositories");
        const QString folders[3] = {root + "/lab/Patients", root + "/Configuration", root + "/scans/BinaryData"};
        ASSERT_NO_FATAL_FAILURE(nameRepositories(caseHome.path(), folders));
        const QStringList named = namedRepositories(caseHome.path());
        QProcessEnvironment extra;
        // The settings store's private folder would go there before TMPDIR.
        QStringList unset{"XDG_RUNTIME_DIR"};
        if (c.tmpdir)
            extra.insert("TMPDIR", c.tmpdir(caseHome.path()));
        else
            unset << "TMPDIR";

        const ProbedRun result = fovelan::test::runProbed(FOVELAN_PROGRAM, FOVELAN_STARTUP_PROBE, caseHome.path(),
                                                          extra, runLimitMilliseconds, unset);
        ASSERT_TRUE(result.finished) << result.transcript().toStdString();
        EXPECT_EQ(result.exitCode, 0) << result.transcript().toStdString();
        EXPECT_EQ(result.lines.filter("probe: box"), QStringList()) << result.transcript().toStdString();
        EXPECT_EQ(result.probe("title"), "Fovelan");
        EXPECT_EQ(result.probe("question"), "Exit Fovelan?");
        EXPECT_EQ(result.lines.filter("is not known"), QStringList()) << "the lock was taken";

        for (const QString& made : {root, root + "/lab", folders[0], folders[1], root + "/scans", folders[2]})
            EXPECT_EQ(modeOf(made), 0700u) << made.toStdString();
        EXPECT_TRUE(QFileInfo(folders[0] + "/.program-running.lock").isFile());
        EXPECT_EQ(entriesNamed(caseHome.filePath("XDG_DATA_HOME"), {"PatientDataBase", "Configuration", "BinaryData"}),
                  QStringList())
            << "nothing in the default places";
        EXPECT_EQ(namedRepositories(caseHome.path()), named);
    }
}

// A file where the folders would go: one box before the window names each
// folder with its setting and the reason, the patient table adds none of
// its own, and nothing is made or locked anywhere else.
TEST_F(StartedProgram, TellsOnceOfRepositoryFoldersItsSettingsNameThatCannotBeMade)
{
    const QTemporaryDir caseHome;
    const QString blocker = caseHome.filePath("blocked");
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString folders[3] = {blocker + "/Patients", blocker + "/Configuration", blocker + "/BinaryData"};
    ASSERT_NO_FATAL_FAILURE(nameRepositories(caseHome.path(), folders));
    const QStringList named = namedRepositories(caseHome.path());

    const ProbedRun result = fovelan::test::runProbed(FOVELAN_PROGRAM, FOVELAN_STARTUP_PROBE, caseHome.path(),
                                                      QProcessEnvironment(), runLimitMilliseconds);
    ASSERT_TRUE(result.finished) << result.transcript().toStdString();
    EXPECT_EQ(result.exitCode, 0) << result.transcript().toStdString();
    EXPECT_EQ(result.probe("title"), "Fovelan");
    EXPECT_EQ(result.probe("question"), "Exit Fovelan?");

    const QStringList boxes = result.lines.filter("probe: box");
    ASSERT_EQ(boxes.size(), 1) << result.transcript().toStdString();
    const char* const descriptions[] = {"patient repository", "configuration repository", "binary data repository"};
    // The probe gives each line break as a space.
    QString told = "probe: box Error: ";
    for (int i = 0; i < 3; ++i)
        told += QString("The folder '%1' of the %2, which the setting \"%3\" names, could not be made: Not a "
                        "directory.  ")
                    .arg(folders[i], descriptions[i], repositoryKeys[i]);
    told += "No other folders are used in their place. Make the folders, or name other ones in the settings.";
    EXPECT_EQ(boxes.first(), told);

    EXPECT_TRUE(QFileInfo(blocker).isFile());
    EXPECT_EQ(entriesNamed(caseHome.path(), {"PatientDataBase", "Configuration", "BinaryData", "Patients",
                                             ".program-running.lock"}),
              QStringList())
        << "nothing made or locked in their place";
    EXPECT_EQ(namedRepositories(caseHome.path()), named) << "the settings keep the folders they named";
}

} // namespace
