// Exporting a segmented scan of clinical size: what a user waits for after
// choosing the export folder, and what the measurement view waits for when it
// draws the thickness map.

#include "QuietStdout.h"
#include "SyntheticExport.h"
#include "data/LayerName.h"
#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"
#include "data/OCTScanUtils.h"
#include "layerSeg/LayerUtils.h"

#include "ImageLib/PredefinedTransferfunctions.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <sstream>

using krv::oct::LayerName;
using krv::oct::LayerUtils;
using krv::oct::OCTScanUtils;

namespace {

using krv::bench::QuietStdout;

// 49 B-scans of 512 A-scans and 496 rows with the six exportable boundaries
// of a healthy eye and a masked band, built once.
const OCTScanSegPtr& clinicalSegmentation()
{
    // Built before segmentation and therefore destroyed after it, so the scan's export stays on
    // disk for as long as the scan may go back to its files.
    static QTemporaryDir folder;
    static const OCTScanSegPtr segmentation = [] {
        // Ends with this initialiser. The benchmarks call clinicalSegmentation() before they
        // create their own QuietStdout, so two of them never overlap.
        QuietStdout quiet;
        createOCTDecoderHeidelbergXMLFactory();
        krv::test::ExportShape shape;
        shape.bScans = 49;
        shape.aScans = 512;
        shape.rows = 496;
        const krv::test::ExportTruth truth = krv::test::writeSyntheticExport(folder.path(), shape);
        OCTScanPtr scan(new OCTScan);
        scan->setUri("OCTScanURI", krv::URI(truth.scanUri()));
        OCTScanSegPtr result(new krv::oct::OCTScanSegmentation(scan));
        const char* ids[] = {"ILM", "GCL", "INL", "ONL", "ISe", "BM"};
        for (int i = 0; i < 6; ++i) {
            auto layer = krv::oct::LayerMatrixPtr::create(49u, 512u);
            // Boundary i lies in rows 100 + 40 * i to 116 + 40 * i. The ripple of at most 16 rows
            // is smaller than the step of 40, so the boundaries never touch or cross. For BM (i =
            // 5) at r = 48, c = 511 the ripple is 559 % 17 = 15, which gives row 315, still inside
            // the 496 rows. The ripple is the same for each i, so ILM and BM are 200 rows apart
            // everywhere.
            for (unsigned r = 0; r < 49; ++r)
                for (unsigned c = 0; c < 512; ++c)
                    (*layer)(r, c) = static_cast<unsigned short>(100 + 40 * i + (r + c) % 17);
            result->setVolumeLayer(layer, LayerName::getLayerNameById(ids[i]));
        }
        auto mask = result->getSegmentationMask()->getMaskMatrix();
        // Masks columns 200 to 259 on each B-scan, 60 of the 512 A-scans, so the code under test
        // meets both masked and unmasked positions.
        for (unsigned r = 0; r < 49; ++r)
            for (unsigned c = 200; c < 260; ++c)
                (*mask)(r, c) = 1;
        return result;
    }();
    return segmentation;
}

void labelVolume(benchmark::State& state)
{
    // The first benchmark to get here builds the segmentation, outside its timed loop; the others
    // share the result. Each benchmark therefore also works when a filter selects it alone.
    const OCTScanSegPtr& segmentation = clinicalSegmentation();
    QuietStdout quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize(OCTScanUtils::getLabelVolume(segmentation));
}
BENCHMARK(labelVolume)->Unit(benchmark::kMillisecond);

void layerFiles(benchmark::State& state)
{
    const OCTScanSegPtr& segmentation = clinicalSegmentation();
    // One folder serves all passes of a run, so from the second pass on the writers meet the files
    // of the pass before. The folder is deleted when the function returns.
    QTemporaryDir folder;
    QuietStdout quiet;
    for (auto _ : state) {
        // The three writers are timed as one: the reported time is their sum, and a change in it
        // does not tell which of them caused it.
        OCTScanUtils::writeLayersCSV(segmentation, folder.path());
        OCTScanUtils::writeLayersRawUInt16(segmentation, folder.path());
        OCTScanUtils::writeThicknessCSV(segmentation, folder.path());
    }
}
BENCHMARK(layerFiles)->Unit(benchmark::kMillisecond);

void scanMetaImage(benchmark::State& state)
{
    const OCTScanSegPtr& segmentation = clinicalSegmentation();
    QTemporaryDir folder;
    QuietStdout quiet;
    for (auto _ : state)
        OCTScanUtils::writeMetaImage(segmentation->getOCTScan(), folder.filePath("scan.mhd"));
}
BENCHMARK(scanMetaImage)->Unit(benchmark::kMillisecond);

void thicknessMap(benchmark::State& state)
{
    const OCTScanSegPtr& segmentation = clinicalSegmentation();
    // Boundaries, mask and colours are prepared before the loop, so only the rendering is timed.
    const LayerUtils::LayerMatrixPtr top = segmentation->getVolumeLayer(LayerName::getLayerNameById("ILM"));
    const LayerUtils::LayerMatrixPtr bottom = segmentation->getVolumeLayer(LayerName::getLayerNameById("BM"));
    const LayerUtils::MaskMatrixPtr mask = segmentation->getSegmentationMask()->getMaskMatrix();
    krv::PredefinedTransferfunctions colors(krv::PredefinedTransferfunctions::RAINBOW);
    colors.setInputRange(0.0, 300.0);
    QuietStdout quiet;
    for (auto _ : state)
        benchmark::DoNotOptimize(LayerUtils::RenderThicknessImage(top, bottom, colors, mask, 0.7));
}
BENCHMARK(thicknessMap)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The shared segmentation is built inside RunSpecifiedBenchmarks(), while app exists. As a
    // function's static it is destroyed only after main has returned, when app is gone already.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
