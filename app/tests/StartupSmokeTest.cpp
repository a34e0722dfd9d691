// The built program started headless as a user starts it, in a private home:
// its banner, its window with the module tabs in the program's order, a TIFF
// read through its image codecs, and its end through the window's close
// path. A probe library preloaded into the program reports what the program
// shows and closes the window (StartupProbe.cpp).

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QLibraryInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

constexpr int runLimitMilliseconds = 240000;

const char* const bannerHead = "====================configured plugin lib paths:==========================";
const char* const bannerTail = "==========================================================================";

// The modules' tabs in the program's order.
const QStringList programTabOrder{"Patient Manager",      "OCT Auto-Segmentation", "OCT Manual Segmentation",
                                  "OCT Measurement",      "OCT Batch Processing",  "OCT Help"};
const QStringList toolTabs{"[Create Screenshot]", "[Launch Application Configuration File Editor]",
                           "[Quit Application]"};

struct ProgramRun
{
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::CrashExit;
    QStringList lines;
    QString errors;

    // The text after "probe: " + what; empty when the probe did not say it.
    QString probe(const QString& what) const
    {
        const QString head = "probe: " + what + " ";
        for (const QString& line : lines) {
            if (line.startsWith(head))
                return line.mid(head.size());
        }
        return QString();
    }
    QString transcript() const { return lines.join('\n') + "\n--- standard error:\n" + errors; }
};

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

    ProgramRun run()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = home.filePath(variable);
            QDir().mkpath(folder);
            environment.insert(variable, folder);
        }
        // The platform comes from the command line, as a user would give it.
        environment.remove("QT_QPA_PLATFORM");
        environment.insert("LD_PRELOAD", FOVELAN_STARTUP_PROBE);
        environment.insert("FOVELAN_PROBE_TIFF", tiff);
        // A sanitised program wants its runtime first among the libraries;
        // the probe, built the same way, brings it along.
        const QString sanitizer = environment.value("ASAN_OPTIONS");
        environment.insert("ASAN_OPTIONS",
                           (sanitizer.isEmpty() ? QString() : sanitizer + ":") + "verify_asan_link_order=0");

        QProcess program;
        program.setProcessEnvironment(environment);
        program.start(FOVELAN_PROGRAM, {"-platform", "offscreen"});
        ProgramRun result;
        result.finished = program.waitForFinished(runLimitMilliseconds);
        if (!result.finished) {
            program.kill();
            program.waitForFinished();
        }
        result.exitCode = program.exitCode();
        result.exitStatus = program.exitStatus();
        result.lines = QString::fromLocal8Bit(program.readAllStandardOutput()).split('\n');
        result.errors = QString::fromLocal8Bit(program.readAllStandardError());
        return result;
    }

    QTemporaryDir home;
    QString tiff;
};

TEST_F(StartedProgram, ShowsItsModuleTabsInOrderReadsTiffAndEndsThroughTheCloseQuestion)
{
    const ProgramRun result = run();
    ASSERT_TRUE(result.finished) << result.transcript().toStdString();
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(result.exitCode, 0) << result.transcript().toStdString();

    // The banner: the toolkit's own plug-in folder stays, the program's
    // folder comes last; the icon line follows.
    const int head = result.lines.indexOf(bannerHead);
    const int tail = result.lines.indexOf(bannerTail);
    ASSERT_GE(head, 0) << result.transcript().toStdString();
    ASSERT_GT(tail, head);
    const QStringList paths = result.lines.mid(head + 1, tail - head - 1);
    ASSERT_FALSE(paths.isEmpty());
    EXPECT_EQ(paths.last(), QFileInfo(FOVELAN_PROGRAM).absolutePath() + "/plugins");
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

} // namespace
