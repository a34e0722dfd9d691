// The volume filters on a 128 x 128 x 64 volume holding bright balls on a
// noisy ramp: the radial symmetry transform per radius list, and passes of
// anisotropic diffusion.

#include "ImageLib/ImageFilters.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <vector>

namespace {

using krv::Image;
using krv::ImageBase;
using krv::ImageFilters;
using krv::ImagePtr;
using krv::Vector3;

const Vector3<int> volumeSize(128, 128, 64);

// T has to be the C++ type that the type argument names, float for Float and double for Double:
// the pixel buffer is cast to T* unchecked, and a wider T would write past its end.
template <typename T>
ImagePtr ballsOnARamp(ImageBase::PixelTypeId type)
{
    const ImagePtr image = Image::create(type, volumeSize);
    T* v = static_cast<T*>(image->getData());
    const std::vector<Vector3<int>> centres = {{30, 40, 20}, {90, 70, 32}, {60, 100, 45}};
    // i counts on through all three loops and equals x + 128 * (y + 128 * z), so x has to stay the
    // innermost loop for v[i] to be the voxel at (x, y, z).
    for (int z = 0, i = 0; z < volumeSize.z; ++z)
        for (int y = 0; y < volumeSize.y; ++y)
            for (int x = 0; x < volumeSize.x; ++x, ++i) {
                // The noise is computed from i, so each run filters the same volume. At the first
                // centre (30, 40, 20) i is 332830, the ramp gives 3.0, the noise 0.5 and the ball
                // 100: 103.5.
                T value = T(x * 0.1 + ((i * 37) % 11) * 0.5);
                for (const Vector3<int>& c : centres)
                    if ((Vector3<int>(x, y, z) - c).length() <= 4.0)
                        value += T(100);
                v[i] = value;
            }
    return image;
}

void BM_RadialSymmetryOfAVolume(benchmark::State& state)
{
    const ImagePtr volume = ballsOnARamp<float>(ImageBase::Float);
    std::vector<float> radii;
    for (int r = 1; r <= state.range(0); ++r)
        radii.push_back(float(r * 2));
    const ImageFilters::FRST_Mode mode = ImageFilters::FRST_Mode(3);
    // The Gaussian blur announces itself on standard output.
    std::ostringstream sink;
    std::streambuf* const console = std::cout.rdbuf(sink.rdbuf());
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageFilters::FRST3D(volume, radii, mode, 2.0f, 1.0f, 0.25f, -1.0f));
    // Has to come before sink goes out of scope, or std::cout would keep a pointer to a destroyed
    // buffer.
    std::cout.rdbuf(console);
    state.SetItemsProcessed(state.iterations() * volume->getNumberOfPixels());
}
// Radii {2} and {2, 4}.
BENCHMARK(BM_RadialSymmetryOfAVolume)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_AnisotropicDiffusionOfAVolume(benchmark::State& state)
{
    const ImagePtr volume = ballsOnARamp<double>(ImageBase::Double);
    const unsigned int passes = unsigned(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageFilters::anisotropicFilter(volume, 0.05, passes, 5.0,
                                                                 ImageFilters::ANISOTROPIC_EXPONENTIAL));
    // Counts each voxel once per diffusion pass, so the rates for one and three passes can be
    // compared directly.
    state.SetItemsProcessed(state.iterations() * volume->getNumberOfPixels() * passes);
}
BENCHMARK(BM_AnisotropicDiffusionOfAVolume)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
