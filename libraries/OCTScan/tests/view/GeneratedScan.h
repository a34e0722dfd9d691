#pragma once

#include "SyntheticExport.h"

#include "data/OCTScan.h"
#include "data/OCTScanSegmentation.h"

#include <QStringList>
#include <QTemporaryDir>

namespace krv::oct::test {

// A generated device export in a temporary folder and the scan decoded from
// it, as the program would show it.
class GeneratedScan
{
public:
    // Decoded unless load is false.
    explicit GeneratedScan(const krv::test::ExportShape& shape, bool load = true);

    GeneratedScan(const GeneratedScan&) = delete;
    GeneratedScan& operator=(const GeneratedScan&) = delete;

    const OCTScanPtr& scan() const { return m_scan; }
    const krv::test::ExportTruth& truth() const { return m_truth; }

    // An empty segmentation of the scan.
    OCTScanSegPtr segment() const;
    // A segmentation with the generated retina's boundaries of the layers.
    OCTScanSegPtr segmentAsGenerated(const QStringList& layerIds) const;

private:
    QTemporaryDir m_dir;
    krv::test::ExportTruth m_truth;
    OCTScanPtr m_scan;
};

// About 6 x 6 mm of human retina (49 B-scans of 256 A-scans) on an 8 mm
// localizer, as a macular volume covers.
krv::test::ExportShape macularVolume();

// A segmentation with the generated boundaries of the fine layers and the
// fovea stored at the generated foveal pit.
OCTScanSegPtr segmentedAtThePit(const GeneratedScan& generated);

krv::test::ExportShape shapeOf(krv::test::ExportPattern pattern, int bScans, int aScans, int rows = 32);
// A horizontal volume of the layered human retina on a 256-pixel localizer,
// as the pictures of the views show it.
krv::test::ExportShape humanVolume(int bScans, int aScans, int rows);

// Sets the layer to one row in every A-scan of every B-scan.
void setFlatLayer(const OCTScanSegPtr& segmentation, const QString& layerId, int row);

} // namespace krv::oct::test
