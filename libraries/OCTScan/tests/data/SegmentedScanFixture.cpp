/*
 * Supplies tests with synthetic scans, segmentations and a temporary directory. A test usually
 * calls makeScan, binds a segmentation to the scan with segment, and then sets layers or masks
 * single A-scans. In the matrices a row is a B-scan and a column an A-scan.
 */
#include "SegmentedScanFixture.h"

#include "TestScans.h"

#include "data/LayerName.h"

#include <QDir>
#include <QFile>

#include <memory>

namespace krv::test {

void SegmentedScanTest::SetUp()
{
    // A fatal failure in SetUp keeps the test body from running without a directory.
    ASSERT_TRUE(m_dir.isValid());
}

OCTScanPtr SegmentedScanTest::makeScan(int bScans, int aScans, int rows, double axialResolution)
{
    krv::oct::test::TestScanLayout layout;
    layout.bScans = bScans;
    layout.aScans = aScans;
    layout.rows = rows;
    layout.aScanStep = {0.01, 0.0};
    layout.bScanStep = {0.0, 0.05};
    layout.axialResolution = axialResolution;
    const OCTScanPtr scan = krv::oct::test::makeScan(layout);
    // Loading comes first, because the loop below overwrites the pixels of the loaded images.
    scan->ensureLoaded();
    const QList<krv::ImagePtr> images = scan->getBScanImages();
    for (int z = 0; z < bScans; ++z) {
        auto* pixels = static_cast<unsigned char*>(images[z]->getData());
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < aScans; ++c)
                pixels[r * aScans + c] = static_cast<unsigned char>((c + 3 * r + 50 * z) % 256);
    }
    return scan;
}

OCTScanSegPtr SegmentedScanTest::segment(const OCTScanPtr& scan)
{
    return OCTScanSegPtr(new krv::oct::OCTScanSegmentation(scan));
}

// The first row sets the width, so rows must not be empty and no row may be longer than the first.
void SegmentedScanTest::setLayer(const OCTScanSegPtr& segmentation, const QString& id, const Rows& rows)
{
    auto layer = krv::oct::LayerMatrixPtr::create(unsigned(rows.size()),
                                                                       unsigned(rows.front().size()));
    for (unsigned r = 0; r < rows.size(); ++r)
        for (unsigned c = 0; c < rows[r].size(); ++c)
            (*layer)(r, c) = rows[r][c];
    segmentation->setVolumeLayer(layer, krv::oct::LayerName::getLayerNameById(id));
}

void SegmentedScanTest::maskAScan(const OCTScanSegPtr& segmentation, unsigned bScan, unsigned aScan)
{
    (*segmentation->getSegmentationMask()->getMaskMatrix())(bScan, aScan) = 1;
}

QByteArray SegmentedScanTest::contentOf(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened gives the same empty result as an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QStringList SegmentedScanTest::files() const
{
    // Sorted by name for stable comparisons; hidden files are listed too, so leftovers show up.
    return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace krv::test
