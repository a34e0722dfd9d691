// What a user waits for in the B-scan views: stepping to another B-scan of a
// 49 x 512 x 496 stack (with seven boundary polylines per B-scan, as the
// segmentation views keep them), with and without painting the viewport,
// and fitting the image into the view and painting it. Each should stay far
// below a frame (16 ms).

#include "GIViewers/GISliceViewer.h"
#include "GIViewers/GIVector2DList.h"

#include "ImageLib/Image.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kColumns = 512;
constexpr int kRows = 496;
constexpr int kSlices = 49;
constexpr int kLayers = 7;

// Bright bands over speckle, roughly the look of a retina.
krv::ImagePtr makeVolume()
{
    krv::ImagePtr volume = krv::Image::create(krv::ImageBase::UInt8, {kColumns, kRows, kSlices},
                                              {0.0113, 0.0039, 0.12});
    auto* voxels = static_cast<std::uint8_t*>(volume->getData());
    std::mt19937 random(11);
    std::uniform_int_distribution<int> speckle(0, 40);
    for (int z = 0; z < kSlices; ++z)
        for (int y = 0; y < kRows; ++y)
            for (int x = 0; x < kColumns; ++x) {
                const double band = 120.0 * std::exp(-std::pow((y - 200 - 20 * std::sin(x / 60.0)) / 25.0, 2));
                *voxels++ = static_cast<std::uint8_t>(std::min(255.0, band + speckle(random)));
            }
    return volume;
}

// A viewer as the segmentation views use it: shown, wheel zoom and panning
// on, a boundary polyline per layer and B-scan.
class Fixture
{
public:
    Fixture() : m_frame(900, 700, QImage::Format_ARGB32_Premultiplied)
    {
        m_viewer.resize(m_frame.size());
        m_viewer.setWheelZoomEnabled(true);
        m_viewer.setDraggingEnabled(true);
        m_viewer.show();
        m_viewer.setVolume(makeVolume());
        const krv::Vector3<double> spacing{0.0113, 0.0039, 0.12};
        for (int slice = 0; slice < kSlices; ++slice)
            for (int layer = 0; layer < kLayers; ++layer) {
                QList<krv::Vector2d> points;
                for (int x = 0; x < kColumns; ++x)
                    points.append({(x + 0.5) * spacing.x, (150 + 25 * layer + 0.5) * spacing.y});
                const GIObjectPtr line(new krv::GIVector2DList(points, 0.0));
                line->setVisible(false);
                m_viewer.addSliceObject(line, slice);
            }
        m_viewer.setActiveSlice(kSlices / 2);
        m_viewer.fitImageInView();
    }

    krv::GISliceViewer& viewer() { return m_viewer; }

    void paint()
    {
        m_viewer.viewport()->render(&m_frame);
        benchmark::DoNotOptimize(m_frame.constBits());
    }

private:
    krv::GISliceViewer m_viewer;
    QImage m_frame;
};

void switchSlice(benchmark::State& state)
{
    Fixture fixture;
    int slice = 0;
    for (auto _ : state) {
        fixture.viewer().setActiveSlice(slice);
        slice = (slice + 1) % kSlices;
    }
}

void switchSliceAndPaint(benchmark::State& state)
{
    Fixture fixture;
    int slice = 0;
    for (auto _ : state) {
        fixture.viewer().setActiveSlice(slice);
        fixture.paint();
        slice = (slice + 1) % kSlices;
    }
}

void fitAndPaint(benchmark::State& state)
{
    Fixture fixture;
    for (auto _ : state) {
        fixture.viewer().setZoom(3.0);
        fixture.viewer().fitImageInView();
        fixture.paint();
    }
}

void zoomAndPaint(benchmark::State& state)
{
    Fixture fixture;
    double zoom = 1.0;
    for (auto _ : state) {
        zoom = zoom > 4.0 ? 1.0 : zoom * 1.24;
        fixture.viewer().setZoom(zoom);
        fixture.paint();
    }
}

} // namespace

BENCHMARK(switchSlice)->Unit(benchmark::kMillisecond);
BENCHMARK(switchSliceAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(fitAndPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(zoomAndPaint)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // The views are measured without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
