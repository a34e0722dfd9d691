// The batch module as a user runs it over a folder of device exports of 49
// B-scans of 512 A-scans and 496 rows, the size of a macular volume, one
// patient each: the import of the folder into the repository, then the
// segmentation of every scan with the healthy-eye protocol, each patient
// stored after its scan.
//
// Reported per scan, as medians over the scans of the wall time and of the
// CPU time (user and system) of the whole process: the import (the import's
// total divided by the scans), the decode (from the scan's turn to its first
// step: decoding the export and setting up the run), the segmentation (first
// step to success, timed by the worker), the store (success to the next
// scan's turn: storing the patient, the log, the worker going idle) and the
// whole. The table the run rebuilds at its end is reported apart. Memory:
// the peak resident memory above where it stood before the import, after
// scans 1, 5, 10 and the last, and how far it grew after the fifth.
// Then the first and last scan are segmented again alone, through the
// segmentation interface, their records compared byte for byte with the
// stored ones and the time of that segmentation reported beside.
//
// --batch_scans=N sets the number of exports (50); KRV_SEGMENTATION_THREADS
// the threads of the segmentation, as in the program.

#include "OCTBatchProcessModule.h"

#include "BatchRunWait.h"
#include "CapturedStdout.h"
#include "PrivateRepository.h"
#include "ResourceUse.h"
#include "SyntheticExport.h"

#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"
#include "layerSeg/SegMemory.h"
#include "layerSeg/SegThreads.h"
#include "layerSeg/SegWorker.h"

#include "Base/UserDialogs.h"
#include "Data/Study.h"
#include "FileIO.h"
#include "IO/DataIOManager.h"
#include "XMLDataTreeIO.h"

#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

using krv::bench::CapturedStdout;
using krv::bench::Clock;
using krv::oct::SegInterface;

// Answers the folder dialog with the export folder.
class FolderAnswer : public krv::UserDialogs::Answerer
{
public:
    explicit FolderAnswer(QString folder) : m_folder(std::move(folder)) {}
    QStringList chooseFiles(const krv::UserDialogs::FileRequest&) override { return {m_folder}; }
    QMessageBox::StandardButton answer(const krv::UserDialogs::Question&) override { return QMessageBox::No; }

private:
    QString m_folder;
};

// Wall time and the process's CPU time (user and system) at one moment.
struct Stamp
{
    Clock::time_point wall;
    double cpu = 0;

    static Stamp now()
    {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
        return {Clock::now(), seconds(usage.ru_utime) + seconds(usage.ru_stime)};
    }
};

struct Span
{
    double wall = 0;
    double cpu = 0;
};

Span between(const Stamp& from, const Stamp& to)
{
    return {std::chrono::duration<double>(to.wall - from.wall).count(), to.cpu - from.cpu};
}

// The moments of one scan's turn in the run.
struct ScanStamps
{
    Stamp turn;
    std::optional<Stamp> started;
    std::optional<Stamp> ended;
    bool succeeded = false;
    // The peak resident memory when the next scan's turn came.
    long long peakAfter = 0;
};

// Collects the moments of the run: each scan's turn from the progress bar
// (in the GUI thread), its segmentation's start and end from the watcher
// (in the worker thread, as they happen).
class RunClock
{
public:
    explicit RunClock(const krv::bench::PeakMemory& peak) : m_peak(peak) {}

    void turn(const Stamp& stamp)
    {
        const long long peak = m_peak.rise();
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_finished)
            return;
        if (!m_scans.empty())
            m_scans.back().peakAfter = peak;
        m_scans.push_back({stamp, std::nullopt, std::nullopt, false, 0});
    }
    void started()
    {
        const Stamp stamp = Stamp::now();
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_scans.empty())
            m_scans.back().started = stamp;
    }
    void ended(bool succeeded)
    {
        const Stamp stamp = Stamp::now();
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_scans.empty() && !m_scans.back().ended) {
            m_scans.back().ended = stamp;
            m_scans.back().succeeded = succeeded;
        }
    }
    void finish()
    {
        const long long peak = m_peak.rise();
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        if (!m_scans.empty())
            m_scans.back().peakAfter = peak;
    }
    std::vector<ScanStamps> scans() const
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_scans;
    }

private:
    const krv::bench::PeakMemory& m_peak;
    mutable std::mutex m_mutex;
    std::vector<ScanStamps> m_scans;
    bool m_finished = false;
};

// The module's worker, the real one, whose watcher also tells the clock.
SegInterface::WorkerFactory clockedWorker(RunClock& clock)
{
    return [&clock](QSharedPointer<krv::oct::SegWatcher> watcher) {
        using krv::oct::SegWatcher;
        QObject::connect(watcher.data(), &SegWatcher::segmentationStarted, [&clock] { clock.started(); });
        QObject::connect(watcher.data(), &SegWatcher::segmentationSuccess, [&clock] { clock.ended(true); });
        QObject::connect(watcher.data(), &SegWatcher::segmentationFailure, [&clock] { clock.ended(false); });
        return QSharedPointer<krv::oct::SegWorker>::create(std::move(watcher));
    };
}

std::vector<krv::test::ExportTruth> writeExports(const QString& root, int count)
{
    std::vector<krv::test::ExportTruth> exports;
    for (int i = 0; i < count; ++i) {
        const QString folder = root + QStringLiteral("/exam_%1").arg(i, 3, 10, QLatin1Char('0'));
        QDir().mkpath(folder);
        krv::test::ExportShape shape;
        shape.bScans = 49;
        shape.aScans = 512;
        shape.rows = 496;
        shape.retina.kind = krv::test::RetinaKind::Human;
        shape.retina.noise = true;
        shape.firstNames = QStringLiteral("Patient");
        shape.lastName = QString::number(i);
        shape.seriesId = QString::number(1000 + i);
        shape.seed = static_cast<std::uint64_t>(i + 1);
        exports.push_back(krv::test::writeSyntheticExport(folder, shape));
    }
    return exports;
}

void click(QWidget& widget, const char* button)
{
    widget.findChild<QPushButton*>(button)->click();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    const auto middle = values.begin() + static_cast<long>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

// The stored record of the segmentation of the patient named name.
QString storedRecord(const QString& name)
{
    std::vector<krv::URI> locations;
    DataIOManager::patientList(locations);
    for (const krv::URI& location : locations) {
        DataPointer<Patient> patient;
        if (DataIOManager::loadPatient(location, patient) != CaError::nullError || patient->getName() != name)
            continue;
        for (Data* child : patient->getAllStudies()) {
            std::vector<Data*> items;
            DataPointer<Study>(child)->getAllProcessData(items);
            for (Data* item : items)
                return OCTScanSegPtr(item)->toBase64String();
        }
    }
    return QString();
}

// The record of the export's scan segmented alone with the protocol and
// masks of the batch run, empty when the run failed; segmentation receives
// the run's time from its start to its end.
QString recordAlone(const krv::test::ExportTruth& truth, Span& segmentation)
{
    CapturedStdout quiet;
    OCTScanPtr scan(new OCTScan);
    scan->setUri("OCTScanURI", krv::URI(truth.scanUri()));
    scan->ensureLoaded();
    const OCTScanSegPtr segmented(new krv::oct::OCTScanSegmentation(scan));
    SegInterface interface;
    bool succeeded = false;
    QEventLoop loop;
    QObject::connect(&interface, &SegInterface::segmentationSuccess, &loop, [&] {
        succeeded = true;
        loop.quit();
    });
    QObject::connect(&interface, &SegInterface::segmentationFailure, &loop, &QEventLoop::quit);
    const Stamp start = Stamp::now();
    interface.runHealthyHumanProtocol(segmented, true, false);
    loop.exec();
    segmentation = between(start, Stamp::now());
    return succeeded ? segmented->toBase64String() : QString();
}

struct PhaseTimes
{
    std::vector<double> wall;
    std::vector<double> cpu;
    void add(const Span& span)
    {
        wall.push_back(span.wall);
        cpu.push_back(span.cpu);
    }
};

void reportPhases(benchmark::State& state, const std::vector<ScanStamps>& scans, const Stamp& runEnd,
                  const Span& import, const Span& listing)
{
    const int count = static_cast<int>(scans.size());
    PhaseTimes decode, segment, store, whole;
    for (int k = 0; k < count; ++k) {
        const ScanStamps& scan = scans[static_cast<std::size_t>(k)];
        // The last scan's turn ends when the run does, before the table is
        // rebuilt.
        const Stamp next = k + 1 < count ? scans[static_cast<std::size_t>(k + 1)].turn : runEnd;
        whole.add(between(scan.turn, next));
        if (!scan.started || !scan.ended)
            continue;
        decode.add(between(scan.turn, *scan.started));
        segment.add(between(*scan.started, *scan.ended));
        store.add(between(*scan.ended, next));
    }
    const double perScan = count > 0 ? 1.0 / count : 0;
    const auto put = [&state](const char* phase, double wall, double cpu) {
        state.counters[std::string(phase) + "_s"] = wall;
        state.counters[std::string(phase) + "_cpu_s"] = cpu;
        std::cerr << "  " << std::left << std::setw(14) << phase << std::right << std::fixed
                  << std::setprecision(3) << std::setw(8) << wall << " s wall " << std::setw(8) << cpu
                  << " s CPU\n";
    };
    std::cerr << "\nper scan (medians over " << count << " scans; import: its total / scans):\n";
    put("import", import.wall * perScan, import.cpu * perScan);
    put("decode", median(decode.wall), median(decode.cpu));
    put("segmentation", median(segment.wall), median(segment.cpu));
    put("store", median(store.wall), median(store.cpu));
    put("whole", median(whole.wall) + import.wall * perScan, median(whole.cpu) + import.cpu * perScan);
    std::cerr << "at the end of the run:\n";
    put("table", listing.wall, listing.cpu);
}

void reportPeaks(benchmark::State& state, const std::vector<ScanStamps>& scans)
{
    std::cerr << "peak resident memory above the start:\n";
    const auto peakAfter = [&scans](int scan) { return scans[static_cast<std::size_t>(scan - 1)].peakAfter / 1e6; };
    const int count = static_cast<int>(scans.size());
    std::vector<int> points;
    for (const int scan : {1, 5, 10, count}) {
        if (scan <= count && std::find(points.begin(), points.end(), scan) == points.end())
            points.push_back(scan);
    }
    for (const int scan : points) {
        state.counters["peak_MB_after_" + std::to_string(scan)] = peakAfter(scan);
        std::cerr << "  after scan " << std::setw(3) << scan << ": " << std::setprecision(0) << peakAfter(scan)
                  << " MB\n";
    }
    if (count >= 5) {
        const double growth = 100.0 * (peakAfter(count) - peakAfter(5)) / peakAfter(5);
        state.counters["peak_growth_after_5_pct"] = growth;
        std::cerr << "  growth from scan 5 to " << count << ": " << std::setprecision(1) << growth << " %\n";
    }
}

void importAndSegment(benchmark::State& state, const QString& exportFolder,
                      const std::vector<krv::test::ExportTruth>& exports)
{
    const int exportCount = static_cast<int>(exports.size());
    for (auto _ : state) {
        QTemporaryDir repository;
        krv::bench::useRepositoriesIn(repository.path());
        const krv::bench::PeakMemory peak;
        RunClock clock(peak);
        krv::oct::OCTBatchProcessModule module(QStringLiteral("OCT Batch Processing"), clockedWorker(clock));
        QWidget& widget = *module.getMainWidget();
        FolderAnswer answer(exportFolder);
        krv::UserDialogs::Answerer* previous = krv::UserDialogs::setAnswerer(&answer);

        CapturedStdout quiet;
        const Stamp importStart = Stamp::now();
        click(widget, "importButton");
        const Span import = between(importStart, Stamp::now());

        auto& table = *widget.findChild<QTableWidget*>("scanTable");
        for (int row = 0; row < table.rowCount(); ++row)
            qobject_cast<QCheckBox*>(table.cellWidget(row, 0))->setChecked(true);
        const int scans = table.rowCount();
        const Stamp runStart = Stamp::now();
        clock.turn(runStart);
        // The first scan is decoded within the click; each later one's turn
        // begins as the progress dialog counts the scans ended before it.
        // The count of all of them marks the end of the run, not a turn.
        click(widget, "segmentButton");
        auto* dialog = widget.findChildren<QProgressDialog*>().last();
        QObject::connect(dialog->findChild<QProgressBar*>(), &QProgressBar::valueChanged,
                         [&clock, scans](int ended) {
                             if (ended < scans)
                                 clock.turn(Stamp::now());
                         });
        std::optional<Stamp> runEnd;
        QObject::connect(dialog, &QDialog::finished, [&clock, &runEnd] {
            runEnd = Stamp::now();
            clock.finish();
        });
        fovelan::test::waitForBatchRunEnd(widget);
        const Stamp tableBuilt = Stamp::now();
        quiet.finish();
        krv::UserDialogs::setAnswerer(previous);

        const int segmented = widget.findChild<QTextEdit*>("logView")->toPlainText().count("Segmentation success");
        state.counters["scans"] = scans;
        state.counters["segmented"] = segmented;
        state.counters["threads"] = krv::oct::segmentationThreads();
        state.counters["peak_MB"] = peak.rise() / 1e6;
        state.counters["run_cpu_s"] = between(importStart, tableBuilt).cpu;
        const std::vector<ScanStamps> stamps = clock.scans();
        if (scans != exportCount || segmented != exportCount || !runEnd
            || static_cast<int>(stamps.size()) != exportCount) {
            state.SkipWithError("Not every export was imported and segmented.");
            continue;
        }
        std::cerr << "\n" << exportCount << " scans, " << krv::oct::segmentationThreads() << " thread(s)";
        reportPhases(state, stamps, *runEnd, import, between(*runEnd, tableBuilt));
        reportPeaks(state, stamps);

        // The batch's boundaries are those of the protocol run alone.
        int identical = 0;
        Span alone;
        for (const int k : {0, exportCount - 1}) {
            const QString name = QStringLiteral("Patient %1").arg(k);
            const QString stored = storedRecord(name);
            Span run;
            identical += !stored.isEmpty() && stored == recordAlone(exports[static_cast<std::size_t>(k)], run);
            alone.wall += run.wall / 2;
            alone.cpu += run.cpu / 2;
        }
        state.counters["records_as_alone"] = identical;
        state.counters["alone_s"] = alone.wall;
        state.counters["alone_cpu_s"] = alone.cpu;
        std::cerr << "first and last scan's records identical to runs alone: " << identical << " of 2\n"
                  << std::setprecision(3) << "their segmentation alone: " << alone.wall << " s wall " << alone.cpu
                  << " s CPU (mean)\n";
        if (identical != 2)
            state.SkipWithError("A scan of the batch was segmented otherwise than alone.");
    }
}

// Removes --batch_scans=N before Google Benchmark sees it.
int takeScanCount(int& argc, char** argv)
{
    const std::string prefix = "--batch_scans=";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(prefix, 0) == 0) {
            const int count = std::atoi(argv[i] + prefix.size());
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            return std::max(1, count);
        }
    }
    return 50;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does first.
    krv::oct::keepFreedMemoryForReuse();
    QTemporaryDir home;
    krv::bench::usePrivateHome(home.path());
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const int scanCount = takeScanCount(argc, argv);
    QApplication application(argc, argv);
    createOCTDecoderHeidelbergXMLFactory();
    createFileIOFactory();
    createXMLDataTreeIOFactory();
    createOCTScanFactory();
    createOCTScanSegmentationFactory();

    const QString exportFolder = home.path() + QStringLiteral("/exports");
    const std::vector<krv::test::ExportTruth> exports = writeExports(exportFolder, scanCount);
    const std::string name = "importAndSegment_" + std::to_string(scanCount) + "x49x512x496";
    benchmark::RegisterBenchmark(name.c_str(), importAndSegment, exportFolder, exports)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
