// First: its Vector2d must be the numerics one its source was compiled with,
// not the image library's alias that the scan headers bring into krv.
#include "layerSeg/LayerDistribution.h"

#include "layerSeg/PEFineFixture.h"

#include "layerSeg/OuterStepProps.h"

#include "data/BScan.h"

#include "ImageLib/Image.h"

#include <cmath>
#include <cstdint>

namespace krv::oct::test {

namespace {

// Used for the painted edge and for the stored "ILM" alike, so the two always agree. The top of a
// band must be at least 30, since layer values are unsigned.
constexpr int kILMAboveISe = 30;

// The band includes both its first and its last row. With ILM at 30 and a band from 60 to 70, rows
// 30 to 59 are 70, rows 60 to 70 are 200, and row 71 is already 40.
std::uint8_t intensityAt(int row, int ilm, const PEBand& band)
{
    if (row < ilm)
        return 10;
    if (row < band.top())
        return 70;
    if (row <= band.bottom())
        return 200;
    return 40;
}

// Writes straight into the scan's images, taking them as one byte per pixel with no gap between
// rows.
void paint(const OCTScan& scan, const PEBand& band)
{
    // The seed is fixed and runs on from image to image: each run paints the same scan, but its
    // B-scans differ in their noise.
    std::uint32_t noise = 12345;
    for (const krv::ImagePtr& image : scan.getBScanImages()) {
        const krv::Vector3<int> size = image->getDimensions();
        auto* pixels = static_cast<std::uint8_t*>(image->getData());
        for (int row = 0; row < size.y; ++row) {
            for (int column = 0; column < size.x; ++column) {
                noise = noise * 1103515245u + 12345u;
                // Takes the upper bits, as the low bits of such a generator repeat after a few
                // steps. The result lies between -8 and 8, so the painted values stay within 2 and
                // 208 and fit a byte.
                const int jitter = static_cast<int>((noise >> 16) % 17) - 8;
                const int value = intensityAt(row, band.top() - kILMAboveISe, band) + jitter;
                pixels[row * size.x + column] = static_cast<std::uint8_t>(std::max(0, value));
            }
        }
    }
}

// One row per B-scan and one column per A-scan. The width comes from the first B-scan, so all
// B-scans are taken to be equally wide.
LayerMatrixPtr constantLayer(const OCTScan& scan, int value)
{
    // Not through the scan's volume size: a star scan has none.
    auto layer = LayerMatrixPtr::create(
        scan.getNrOfBScans(), scan.getBScan(0)->getNrOfAScans());
    layer->fill(static_cast<unsigned short>(value));
    return layer;
}

} // namespace

TestScanLayout peLayout()
{
    TestScanLayout layout;
    layout.bScans = 3;
    layout.aScans = 24;
    layout.rows = 96;
    layout.aScanStep = {0.02, 0.0};
    layout.bScanStep = {0.0, 0.05};
    layout.axialResolution = 0.0039;
    return layout;
}

// An empty layer gives HUGE_VAL, so that a test asking for a small error fails instead of dividing
// by zero. Deviations do not cancel: 48 and 52 against 50 give 2.
double meanAbsoluteError(const krv::DynamicMatrix<unsigned short>& layer, int expected)
{
    if (layer.rows() == 0 || layer.columns() == 0)
        return HUGE_VAL;
    double sum = 0.0;
    for (unsigned r = 0; r < layer.rows(); ++r)
        for (unsigned c = 0; c < layer.columns(); ++c)
            sum += std::abs(static_cast<int>(layer(r, c)) - expected);
    return sum / (layer.rows() * layer.columns());
}

PEFineWorker::DistributionList flatPrior(const QString& top, const QString& bottom, double mean,
                                         double deviation)
{
    const LayerDistribution::Grid means(3, QVector<double>(3, mean));
    // The distribution takes variances, so the deviation is squared here.
    const LayerDistribution::Grid variances(3, QVector<double>(3, deviation * deviation));
    return {QSharedPointer<LayerDistribution>::create(means, variances, Vector3d(0.5, 0.5, 0.5),
                                                      ::Vector2d(0.5, 0.5), top, bottom)};
}

PEFineFixture::PEFineFixture()
{
    // These connections have no receiver object, so the lambdas run at once in the emitting thread
    // and the entries keep the order of the signals. They capture the fixture, which must outlive
    // the last signal.
    QObject::connect(watcher.data(), &SegWatcher::statusChanged,
                     [this](const QString& text) { said << "status:" + text; });
    QObject::connect(watcher.data(), &SegWatcher::segmentationStarted, [this] { said << "started"; });
    QObject::connect(watcher.data(), &SegWatcher::segmentationFailure,
                     [this](const QString& text) { said << "failure:" + text; });
    QObject::connect(watcher.data(), &SegWatcher::segmentationSuccess, [this] { said << "success"; });
    QObject::connect(watcher.data(), &SegWatcher::segmentationProgress,
                     [this](int percent) { progress << percent; });
}

OCTScanSegPtr PEFineFixture::makeSegmentation(const TestScanLayout& layout, const PEBand& band,
                                              int coarseOffset)
{
    const OCTScanPtr scan = makeScan(layout);
    // Loading comes first because paint writes into the loaded images.
    scan->ensureLoaded();
    paint(*scan, band);
    OCTScanSegPtr seg(new OCTScanSegmentation(scan));
    seg->setVolumeLayer(constantLayer(*scan, band.top() - kILMAboveISe),
                        std::make_shared<LayerNameILM>());
    // Only this layer is moved off the painted edge: a band starting at row 60 with an offset of 3
    // stores 63 here and 30 for "ILM".
    seg->setVolumeLayer(constantLayer(*scan, band.top() + coarseOffset),
                        std::make_shared<LayerNameISeCoarse>());
    return seg;
}

void PEFineFixture::runConstantSearch(const LayerMatrixPtr& coarse,
                                      const LayerMatrixPtr& ilm,
                                      const LayerMatrixPtr& ise,
                                      const LayerMatrixPtr& bm,
                                      const OCTScanPtr& scan, const OuterStepProps& props)
{
    worker.segmentPEFineConstantPrivate(coarse, ilm, ise, bm, scan, props, 78.0f, 117.0f, 0.1f);
}

double PEFineFixture::meanAbsoluteError(const OCTScanSegPtr& seg, const QString& layerId,
                                        int expected) const
{
    const auto layer = seg->getVolumeLayer(LayerName::getLayerNameById(layerId));
    // The qualifier is needed, as the member of the same name hides the free function. The layer
    // is dereferenced unchecked, so it has to exist in the segmentation.
    return test::meanAbsoluteError(*layer, expected);
}

bool PEFineFixture::hasLayer(const OCTScanSegPtr& seg, const QString& layerId) const
{
    for (const LayerNamePtr& name : seg->getAllLayerNames())
        if (name->getId() == layerId)
            return true;
    return false;
}

bool PEFineFixture::failed() const
{
    // Tests for null and not for empty: failure() returns a null string when no entry has the
    // prefix.
    return !failure().isNull();
}

// Returns the first recorded failure; mid(8) cuts off the eight characters of "failure:" that the
// constructor's lambda put in front.
QString PEFineFixture::failure() const
{
    for (const QString& entry : said)
        if (entry.startsWith(QLatin1String("failure:")))
            return entry.mid(8);
    return QString();
}

} // namespace krv::oct::test
