// How long the program takes to come up and how much memory it holds once a
// scan of clinical size is open.
//
// startUpToFirstFrame starts the built program as a user does (headless,
// "-platform offscreen", in a private home that one unmeasured start has
// set up before) with the start-up probe preloaded. The probe stamps the
// moment the main window is shown and the moment its first widget is
// painted; the time from the process start to that first paint is the
// benchmark's time, the moment of the show a counter. The probe then closes
// the program through its exit question.
//
// loadedScanMemory runs this benchmark's own program again in a fresh
// process that starts up through fovelan::startUp as main does, shows the
// window in the program's event loop and opens a generated export of 49
// B-scans of 512 A-scans and 496 rows the way the OCT tabs do (the scan
// decoded in full). It reports the peak resident memory after start-up and
// after the scan is loaded, the resident memory then, and how long the
// load took (the benchmark's time). The export is written by the parent
// so that its writing counts nowhere.

#include "FovelanStartup.h"
#include "ProbedRun.h"

#include "PrivateRepository.h"
#include "ResourceUse.h"
#include "SyntheticExport.h"

#include "AppBase/AppBase.h"
#include "Base/URI.h"
#include "data/OCTScan.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>

namespace {

using krv::bench::Clock;

constexpr int bScans = 49;
constexpr int aScans = 512;
constexpr int rows = 496;
constexpr int runLimitMilliseconds = 240000;
// The argument that makes this program the process that loads the scan.
const char* const loadScanArgument = "--load_scan=";
// The line that process reports on, followed by its figures.
const QString memoryReport = QStringLiteral("memory:");

// The process that loads the scan: the program's start-up, then within its
// event loop the load; the figures go to standard output.
int loadScanInStartedProgram(char* program, const QString& scanUri)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int count = 1;
    char* arguments[] = {program, nullptr};
    std::ostringstream trace;
    int status = 1;
    try {
        const std::unique_ptr<AppBase> application = fovelan::startUp(count, arguments, trace);
        QTimer::singleShot(0, application.get(), [&status, &scanUri] {
            // The window's first frame before anything is measured.
            QCoreApplication::processEvents();
            const long long startedPeak = krv::bench::statusBytes("VmHWM");
            const Clock::time_point loadStart = Clock::now();
            OCTScanPtr scan(new OCTScan);
            scan->setUri(QStringLiteral("OCTScanURI"), krv::URI(scanUri));
            scan->ensureLoaded();
            const double loadSeconds = krv::bench::secondsSince(loadStart);
            std::cout << memoryReport.toStdString() << ' ' << startedPeak << ' '
                      << krv::bench::statusBytes("VmHWM") << ' ' << krv::bench::statusBytes("VmRSS") << ' '
                      << loadSeconds << ' ' << scan->getNrOfBScans() << std::endl;
            status = 0;
            QCoreApplication::quit();
        });
        application->run();
    } catch (const std::exception& failure) {
        std::cerr << "The scan could not be loaded: " << failure.what() << std::endl;
        return 1;
    }
    return status;
}

// The figures of one loading process.
struct LoadFigures
{
    bool valid = false;
    double startedPeakBytes = 0;
    double loadedPeakBytes = 0;
    double loadedResidentBytes = 0;
    double loadSeconds = 0;
    int bScansLoaded = 0;
};

LoadFigures parseLoadFigures(const QString& output)
{
    LoadFigures figures;
    for (const QString& line : output.split('\n')) {
        if (!line.startsWith(memoryReport))
            continue;
        QString text = line.mid(memoryReport.size());
        QTextStream stream(&text);
        stream >> figures.startedPeakBytes >> figures.loadedPeakBytes >> figures.loadedResidentBytes
            >> figures.loadSeconds >> figures.bScansLoaded;
        figures.valid = stream.status() == QTextStream::Ok;
    }
    return figures;
}

void startUpToFirstFrame(benchmark::State& state, const QString& home)
{
    for (auto _ : state) {
        const fovelan::test::ProbedRun run = fovelan::test::runProbed(FOVELAN_PROGRAM, FOVELAN_STARTUP_PROBE, home,
                                                                      QProcessEnvironment(), runLimitMilliseconds);
        const double shown = run.secondsTo(QStringLiteral("shown"));
        const double painted = run.secondsTo(QStringLiteral("painted"));
        if (!run.finished || run.exitCode != 0 || shown < 0 || painted < 0) {
            std::cerr << run.transcript().toStdString() << std::endl;
            state.SkipWithError("The program did not show its window, paint it and end.");
            break;
        }
        state.SetIterationTime(painted);
        state.counters["shown_ms"] = shown * 1e3;
        state.counters["painted_ms"] = painted * 1e3;
    }
}

void loadedScanMemory(benchmark::State& state, const QString& scanUri)
{
    for (auto _ : state) {
        QProcess process;
        process.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(loadScanArgument) + scanUri});
        const bool finished = process.waitForFinished(runLimitMilliseconds);
        if (!finished)
            process.kill();
        const LoadFigures figures = parseLoadFigures(QString::fromLocal8Bit(process.readAllStandardOutput()));
        if (!finished || process.exitCode() != 0 || !figures.valid || figures.bScansLoaded != bScans) {
            std::cerr << process.readAllStandardError().toStdString() << std::endl;
            state.SkipWithError("The started program did not load the whole scan.");
            break;
        }
        state.SetIterationTime(figures.loadSeconds);
        state.counters["started_peak_MB"] = figures.startedPeakBytes / 1e6;
        state.counters["loaded_peak_MB"] = figures.loadedPeakBytes / 1e6;
        state.counters["loaded_rss_MB"] = figures.loadedResidentBytes / 1e6;
        state.counters["b_scans"] = figures.bScansLoaded;
    }
}

QString writeClinicalExport(const QString& folder)
{
    krv::test::ExportShape shape;
    shape.bScans = bScans;
    shape.aScans = aScans;
    shape.rows = rows;
    shape.retina.kind = krv::test::RetinaKind::Human;
    shape.retina.noise = true;
    return krv::test::writeSyntheticExport(folder, shape).scanUri();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strncmp(argv[1], loadScanArgument, std::strlen(loadScanArgument)) == 0)
        return loadScanInStartedProgram(argv[0], QString::fromLocal8Bit(argv[1] + std::strlen(loadScanArgument)));

    QTemporaryDir home;
    krv::bench::usePrivateHome(home.path());
    QCoreApplication application(argc, argv);
    const QString programHome = home.filePath(QStringLiteral("program"));
    const QString exportFolder = home.filePath(QStringLiteral("export"));
    QDir().mkpath(exportFolder);
    const QString scanUri = writeClinicalExport(exportFolder);

    // The first start of a program makes its settings and repository and
    // fills the file cache; a user starts it like that once.
    fovelan::test::runProbed(FOVELAN_PROGRAM, FOVELAN_STARTUP_PROBE, programHome, QProcessEnvironment(),
                             runLimitMilliseconds);

    benchmark::RegisterBenchmark("startUpToFirstFrame", startUpToFirstFrame, programHome)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("loadedScanMemory_49x512x496", loadedScanMemory, scanUri)
        ->Iterations(1)
        ->Repetitions(5)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
