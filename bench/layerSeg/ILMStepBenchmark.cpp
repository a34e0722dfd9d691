// The first two steps of every protocol, coarse and ILM, run through the
// segmentation interface on synthetic retinas: what a user waits for before
// the later steps start. Counters carry the peak rise of resident memory.

#include "QuietStdout.h"
#include "ResourceUse.h"
#include "SyntheticExport.h"

#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"
#include "layerSeg/SegInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <iostream>
#include <map>
#include <sstream>
#include <tuple>

namespace {

using krv::bench::PeakMemory;

using krv::bench::QuietStdout;

// One loaded scan per size (B-scans, A-scans, rows), written once.
OCTScanPtr retina(int bScans, int aScans, int rows)
{
    // Static, so the exported files stay on disk as long as the cached scans may need them. The
    // map is declared after the directory and is therefore destroyed before the directory is
    // removed.
    static QTemporaryDir root;
    static std::map<std::tuple<int, int, int>, OCTScanPtr> scans;
    // operator[] inserts a null pointer for a size not seen before. Because this is a reference,
    // the assignment below fills the cache entry itself, and later calls with the same size skip
    // the export.
    OCTScanPtr& scan = scans[{bScans, aScans, rows}];
    if (!scan) {
        krv::test::ExportShape shape;
        shape.bScans = bScans;
        shape.aScans = aScans;
        shape.rows = rows;
        // The spacings keep the physical extent the same for all sizes: 6.0 / 512 is about 0.0117
        // between A-scans, and a depth of 0.0039 * 496 = 1.93 spread over 192 rows gives about
        // 0.0101 per row.
        shape.lateralSpacing = 6.0 / aScans;
        shape.bScanSpacing = 6.0 / bScans;
        shape.axialSpacing = 0.0039 * 496 / rows;
        shape.retina.kind = krv::test::RetinaKind::Human;
        shape.retina.noise = true;
        const QString folder = root.path() + QString("/%1x%2x%3").arg(bScans).arg(aScans).arg(rows);
        QDir().mkpath(folder);
        const krv::test::ExportTruth truth = krv::test::writeSyntheticExport(folder, shape);
        scan = OCTScanPtr(new OCTScan);
        scan->setUri("OCTScanURI", krv::URI(truth.scanUri()));
        // Loaded here, while the scan is prepared, so that reading the files does not count
        // towards the first timed iteration.
        scan->ensureLoaded();
    }
    return scan;
}

void coarseAndILM(benchmark::State& state)
{
    QuietStdout quiet;
    const OCTScanPtr scan = retina(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                                   static_cast<int>(state.range(2)));
    krv::oct::SegInterface segInterface;
    bool ended = false;
    bool failed = false;
    QObject::connect(&segInterface, &krv::oct::SegInterface::segmentationSuccess, [&] { ended = true; });
    // A failure has to set ended as well, otherwise the waiting loop below would never finish.
    QObject::connect(&segInterface, &krv::oct::SegInterface::segmentationFailure, [&](const QString&) {
        ended = true;
        failed = true;
    });
    for (auto _ : state) {
        // Each iteration gets a fresh segmentation of the shared scan, so no result of the
        // previous one is carried over.
        const OCTScanSegPtr octSeg(new krv::oct::OCTScanSegmentation(scan));
        const PeakMemory peak;
        // Reset before the steps are requested; with the flag left over from the previous
        // iteration the wait would end at once.
        ended = false;
        segInterface.start();
        segInterface.segmentCoarse(octSeg);
        segInterface.segmentILMFine(octSeg, false, false);
        // No event loop is running during a benchmark, so events are processed here in turns of at
        // most 5 ms until a success or failure signal arrives.
        while (!ended)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.counters["peakMiB"] = static_cast<double>(peak.rise()) / (1024.0 * 1024.0);
    }
    // failed is never reset between iterations, so a single failed one marks the whole benchmark
    // as an error.
    if (failed)
        state.SkipWithError("a run failed");
}
// The arguments are B-scans, A-scans and rows. Real time is reported because the default CPU time
// would leave out work done in other threads.
BENCHMARK(coarseAndILM)
    ->Args({8, 128, 192})
    ->Args({25, 512, 496})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

} // namespace

// Takes the place of BENCHMARK_MAIN because the application object and the decoder factory must
// exist before a benchmark loads a scan and processes events.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Scans decode their exports through the decoder registry.
    createOCTDecoderHeidelbergXMLFactory();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
