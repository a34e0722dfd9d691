// The image tools at the sizes the OCT workflow hands them: a B-scan scaled
// to its coarse grid, volumes of B-scans smoothed, differentiated and
// scaled, and a scan volume written as a MetaImage export.

#include "ImageLib/ImageTools.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <iostream>
#include <sstream>

namespace {

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;
using krv::ImageTools;
using krv::Vector3;

ImagePtr filled(ImageBase::PixelTypeId type, const Vector3<int>& dimensions)
{
    ImagePtr image = Image::create(type, dimensions);
    auto* bytes = static_cast<unsigned char*>(image->getData());
    // A repeatable pattern cut to its low eight bits: i = 100 gives 3700 >> 3 = 462, stored as
    // 206. The product is an int and overflows beyond about 58 million bytes; the largest volume
    // here has about 16 million.
    for (int i = 0; i < image->getSizeInBytes(); ++i)
        bytes[i] = static_cast<unsigned char>((i * 37) >> 3);
    // Read as floats, the byte pattern could hold NaNs or huge values, so it is overwritten with
    // steps of 0.25 from 0 to 62.5. Types other than Float keep the bytes.
    if (type == ImageBase::Float) {
        auto* values = static_cast<float*>(image->getData());
        for (int i = 0; i < image->getNumberOfPixels(); ++i)
            values[i] = float(i % 251) * 0.25f;
    }
    return image;
}

void BM_ResizeBScanToCoarseGrid(benchmark::State& state)
{
    const ImagePtr bscan = filled(ImageBase::UInt8, {512, 496, 1});
    // Shrinks 512 columns to 32 and 496 rows to 62, factors of 16 and 8; the single slice stays.
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageTools::resize(bscan, Vector3<int>(32, 62, 1), ImageTools::SMOOTH));
}
BENCHMARK(BM_ResizeBScanToCoarseGrid)->Unit(benchmark::kMillisecond);

void BM_GaussianBlurOfAVolume(benchmark::State& state)
{
    // Doubling the edge from 32 to 64 means eight times the voxels, so compare the two sizes by
    // items per second, not by time.
    const int edge = int(state.range(0));
    const ImagePtr volume = filled(ImageBase::Float, {edge, edge, edge});
    // The blur announces itself on standard output; keep it out of the report.
    std::ostringstream sink;
    std::streambuf* const console = std::cout.rdbuf(sink.rdbuf());
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageTools::gaussianBlur(volume, 0, 1.0));
    // Puts the console back while sink still exists; std::cout must not be left with the buffer of
    // a destroyed stream.
    std::cout.rdbuf(console);
    state.SetItemsProcessed(state.iterations() * volume->getNumberOfPixels());
}
BENCHMARK(BM_GaussianBlurOfAVolume)->Arg(32)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_GradientMagnitudeOfAVolume(benchmark::State& state)
{
    const ImagePtr volume = filled(ImageBase::Float, {128, 128, 64});
    // The three gradients are computed once before the loop, so the time covers only their
    // combination into a magnitude.
    const ImagePtr dx = ImageTools::computeColumnGradients(volume);
    const ImagePtr dy = ImageTools::computeRowGradients(volume);
    const ImagePtr dz = ImageTools::computeDepthGradients(volume);
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageTools::computeGradientMagnitude(dy, dx, dz));
    state.SetItemsProcessed(state.iterations() * volume->getNumberOfPixels());
}
BENCHMARK(BM_GradientMagnitudeOfAVolume)->Unit(benchmark::kMillisecond);

void BM_ScaleVolumeToUnitRange(benchmark::State& state)
{
    const ImagePtr volume = filled(ImageBase::Float, {512, 496, 16});
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageTools::scaleToRange(volume, 0, 1));
    state.SetItemsProcessed(state.iterations() * volume->getNumberOfPixels());
}
BENCHMARK(BM_ScaleVolumeToUnitRange)->Unit(benchmark::kMillisecond);

void BM_StoreScanAsMetaImage(benchmark::State& state)
{
    const ImagePtr volume = filled(ImageBase::UInt8, {512, 496, 49});
    // Holds the export for this run and is removed with it. Each pass stores under the same name,
    // so later passes find the earlier file in place.
    QTemporaryDir dir;
    const QString file = QDir(dir.path()).filePath("scan.mhd");
    for (auto _ : state)
        ImageTools::storeMetaImage(volume, file);
    // Counts the voxel data in memory, 512 * 496 * 49 = 12,443,648 bytes per pass, and not the
    // size of what is written to disk.
    state.SetBytesProcessed(state.iterations() * volume->getSizeInBytes());
}
BENCHMARK(BM_StoreScanAsMetaImage)->Unit(benchmark::kMillisecond);

} // namespace

// Supplies a main that runs all benchmarks registered in the program, those of other linked source
// files included. It creates no QCoreApplication, so a benchmark that needs one cannot rely on
// this main.
BENCHMARK_MAIN();
