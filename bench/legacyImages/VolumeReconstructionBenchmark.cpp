// Filling slice-built volumes and resampling legacy images.
#include "ImageProcessing/CaImageT.h"
#include "ImageProcessing/CaImageUtils.h"
#include "ImageProcessing/CaVolumeBuilder.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

namespace {

// A stack of 256 x 256 slices at the given z positions; thickness 1.
CaImage::SliceList stack(const std::vector<double>& zs, int width)
{
    CaImage::SliceList slices;
    for (double z : zs) {
        auto* slice = new CaImageShort(CaImage::SCALAR, TVector3d<int>(width, 256, 1),
                                       TVector3d<double>(1, 1, 1));
        slice->setOrigin(Vector3d(0, 0, z));
        auto* data = static_cast<std::int16_t*>(slice->getData());
        // A slice has 65,536 pixels at width 256, more than a 16-bit signed value can count, so
        // the ramp restarts after 999.
        for (int i = 0; i < width * 256; ++i)
            data[i] = std::int16_t(i % 1000);
        slices.push_back(slice);
    }
    return slices;
}

// The builders write their diagnostics to standard output.
class QuietOutput
{
public:
    QuietOutput()
        : m_previous(std::cout.rdbuf(m_sink.rdbuf()))
    {}
    // Runs before m_sink is destroyed, so std::cout is never left with the buffer of a dead
    // stream.
    ~QuietOutput() { std::cout.rdbuf(m_previous); }

private:
    // Must stay declared before m_previous: members are initialised in this order, and the
    // initialiser of m_previous already uses this stream's buffer.
    std::ostringstream m_sink;
    std::streambuf* m_previous;
};

void BM_InterpolateUnevenStack(benchmark::State& state)
{
    QuietOutput quiet;
    std::vector<double> zs;
    // Positions 0, 1.75, 3, 4.75, 6 and so on: the gaps alternate between 1.75 and 1.25, so the
    // slices are not evenly spaced.
    for (int i = 0; i < 32; ++i)
        zs.push_back(i * 1.5 + (i % 2) * 0.25);
    for (auto _ : state) {
        state.PauseTiming();
        // Declared before the volume, so it is destroyed after the volume that was given its
        // address.
        CaVolumeBuilder builder;
        auto volume = CaImage::create(stack(zs, 256), &builder);
        // Making the slices and the volume object is left out; the timed part is getData and the
        // clean-up at the end of the iteration.
        state.ResumeTiming();
        benchmark::DoNotOptimize(volume->getData());
    }
}
BENCHMARK(BM_InterpolateUnevenStack)->Unit(benchmark::kMillisecond);

void BM_RenderMixedStack(benchmark::State& state)
{
    QuietOutput quiet;
    for (auto _ : state) {
        state.PauseTiming();
        CaVolumeBuilder builder;
        CaImage::SliceList slices = stack({0, 1, 2, 3, 4, 5, 6}, 256);
        // One slice, a single pixel wider than the other seven, makes the stack mixed. It follows
        // at z = 7, so the spacing stays even.
        CaImage::SliceList wider = stack({7}, 257);
        slices.insert(slices.end(), wider.begin(), wider.end());
        auto volume = CaImage::create(slices, &builder);
        state.ResumeTiming();
        benchmark::DoNotOptimize(volume->getData());
    }
}
BENCHMARK(BM_RenderMixedStack)->Unit(benchmark::kMillisecond);

void BM_ResizeByPercentage(benchmark::State& state)
{
    auto image = CaImage::create(CaPixelTraits::PIXEL_USHORT, CaImage::SCALAR,
                                 TVector3d<int>(512, 496, 16), TVector3d<double>(1, 1, 1));
    // Requests the pixel data once up front, so the work of a first access does not fall into the
    // timed resizing.
    image->getData();
    // Benchmark arguments are plain integers, so the level registered below is cast back to its
    // enumeration.
    const auto level = CaImageUtils::InterpolationLevel(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(CaImageUtils::resize(image.get(), 50, level));
}
BENCHMARK(BM_ResizeByPercentage)
    ->Arg(CaImageUtils::LOW)
    ->Arg(CaImageUtils::HIGH)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
