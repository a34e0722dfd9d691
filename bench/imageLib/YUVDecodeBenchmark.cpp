// Decoding of packed YUV frames through Image::convertTo: the direct
// decoders against the route through a temporary RGB24 image, on a frame of
// video size. Counters give the decoded pixels per second.

#include "ImageLib/Image.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

namespace {

using krv::Image;
using krv::ImageBase;
using krv::ImagePtr;

// The generator has a fixed seed, so repeated runs decode the same bytes and their timings can be
// compared. The whole buffer is filled bytewise, whatever the pixel layout of the type.
ImagePtr randomFrame(ImageBase::PixelTypeId type, int width, int height)
{
    ImagePtr frame = Image::create(type, {width, height, 1});
    std::mt19937 random(7);
    auto* bytes = static_cast<std::uint8_t*>(frame->getData());
    for (int i = 0; i < frame->getSizeInBytes(); ++i)
        bytes[i] = static_cast<std::uint8_t>(random());
    return frame;
}

// The source frame is made once, before the timed loop, so the measured work is convertTo together
// with creating and dropping its result.
void convertFrame(benchmark::State& state, ImageBase::PixelTypeId source,
                  ImageBase::PixelTypeId target)
{
    const ImagePtr frame = randomFrame(source, 1920, 1080);
    for (auto _ : state) {
        ImagePtr result = frame->convertTo(target);
        // Uses the result's data as far as the compiler can tell, so the conversion cannot be
        // dropped as unused work.
        benchmark::DoNotOptimize(result->getData());
    }
    // kIsRate divides the total by the elapsed time. A frame holds 1920 * 1080 = 2,073,600 pixels,
    // so 10 iterations in 0.1 s show as about 207 million pixels per second.
    state.counters["pixels/s"] = benchmark::Counter(
        double(frame->getNumberOfPixels()) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK_CAPTURE(convertFrame, CbYCrYToRGB24, ImageBase::CbYCrY, ImageBase::RGB24)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertFrame, CbYCrYToUInt8, ImageBase::CbYCrY, ImageBase::UInt8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertFrame, Y41PToFloat, ImageBase::Y41P, ImageBase::Float)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertFrame, PbYYPrYYToBGR32, ImageBase::PbYYPrYY, ImageBase::BGR32)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertFrame, CbYCrYToBGR24ViaRGB24, ImageBase::CbYCrY, ImageBase::BGR24)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(convertFrame, PbYYPrYYToUInt8ViaRGB24, ImageBase::PbYYPrYY, ImageBase::UInt8)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
