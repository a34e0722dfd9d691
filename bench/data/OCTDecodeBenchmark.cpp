// Decoding a device export of clinical size: what a user waits for when a
// scan is selected.

#include "QuietStdout.h"
#include "SyntheticExport.h"
#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScan.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

namespace {

// One export of 49 B-scans of 512 A-scans and 496 rows, written once.
const krv::test::ExportTruth& clinicalExport()
{
    // The order of the two statics matters: folder is built first and so destroyed last, at exit.
    // Its directory, and the export in it, stay on disk for as long as truth can be asked for a
    // path into them.
    static QTemporaryDir folder;
    static const krv::test::ExportTruth truth = [] {
        krv::test::ExportShape shape;
        shape.bScans = 49;
        shape.aScans = 512;
        shape.rows = 496;
        return krv::test::writeSyntheticExport(folder.path(), shape);
    }();
    return truth;
}

using krv::bench::QuietStdout;

void decodeVolume(benchmark::State& state)
{
    // Fetched ahead of the loop: whichever benchmark runs first writes the export here, outside
    // the timed part.
    const krv::test::ExportTruth& truth = clinicalExport();
    QuietStdout quiet;
    for (auto _ : state) {
        // A fresh decoder per pass, so nothing kept from an earlier decode can shorten a later
        // one.
        OCTDecoderHeidelbergXML decoder;
        decoder.setUris({krv::URI(truth.scanUri())});
        benchmark::DoNotOptimize(decoder.decode());
    }
}
BENCHMARK(decodeVolume)->Unit(benchmark::kMillisecond);

void loadScan(benchmark::State& state)
{
    const krv::test::ExportTruth& truth = clinicalExport();
    QuietStdout quiet;
    for (auto _ : state) {
        // A new scan per pass, since ensureLoaded() has to start from one that was not loaded
        // before.
        OCTScanPtr scan(new OCTScan);
        scan->setUri("OCTScanURI", krv::URI(truth.scanUri()));
        scan->ensureLoaded();
        benchmark::DoNotOptimize(scan->getNrOfBScans());
    }
}
BENCHMARK(loadScan)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
