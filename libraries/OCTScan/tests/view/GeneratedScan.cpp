/*
 * Supplies the view tests with OCT scans by writing a synthetic export into a temporary folder and
 * reading it back through the Heidelberg XML decoder. Segmentations are then made over that scan,
 * either empty, filled from the generated truth or with flat rows. The folder is deleted with the
 * GeneratedScan, so a scan that was not loaded at construction needs that object alive until it
 * is.
 */
#include "GeneratedScan.h"

#include "data/LayerMatrix.h"
#include "data/LayerName.h"
#include "data/OCTDecoderHeidelbergXML.h"

#include "Base/Exception.h"

namespace krv::oct::test {

GeneratedScan::GeneratedScan(const krv::test::ExportShape& shape, bool load)
{
    createOCTDecoderHeidelbergXMLFactory();
    if (!m_dir.isValid())
        throw krv::IOFailure("No temporary folder for a generated export: " + m_dir.errorString().toStdString());
    m_truth = krv::test::writeSyntheticExport(m_dir.path(), shape);
    m_scan = OCTScanPtr(new OCTScan);
    m_scan->setUri("OCTScanURI", krv::URI(m_truth.scanUri()));
    if (load)
        m_scan->ensureLoaded();
}

OCTScanSegPtr GeneratedScan::segment() const
{
    return OCTScanSegPtr(new OCTScanSegmentation(m_scan));
}

OCTScanSegPtr GeneratedScan::segmentAsGenerated(const QStringList& layerIds) const
{
    const OCTScanSegPtr segmentation = segment();
    for (const QString& id : layerIds) {
        const QVector<QVector<int>> rows = m_truth.layer(id);
        // The width comes from the first B-scan, so the truth must hold at least one for the id,
        // and the others must be as wide.
        auto layer = LayerMatrixPtr::create(unsigned(rows.size()), unsigned(rows.front().size()));
        for (int b = 0; b < rows.size(); ++b)
            for (int a = 0; a < rows[b].size(); ++a)
                (*layer)(unsigned(b), unsigned(a)) = static_cast<unsigned short>(rows[b][a]);
        segmentation->setVolumeLayer(layer, LayerName::getLayerNameById(id));
    }
    return segmentation;
}

krv::test::ExportShape macularVolume()
{
    krv::test::ExportShape shape = shapeOf(krv::test::ExportPattern::VolumeHorizontal, 49, 256, 192);
    shape.retina.kind = krv::test::RetinaKind::Human;
    // 256 A-scans of 0.0234 mm make 5.99 mm and 48 gaps of 0.125 mm make 6 mm. From an origin of 1
    // the volume ends near 7 on a localizer of 268 * 0.03 = 8.04 mm, which leaves about 1 mm on
    // each side.
    shape.lateralSpacing = 0.0234;
    shape.bScanSpacing = 0.125;
    shape.origin = krv::Vector2d(1.0, 1.0);
    shape.localizerSize = 268;
    shape.localizerSpacing = 0.03;
    return shape;
}

OCTScanSegPtr segmentedAtThePit(const GeneratedScan& generated)
{
    const OCTScanSegPtr segmentation =
        generated.segmentAsGenerated({"ILM", "GCL", "INL", "ONL", "ISe", "IRPE", "BM"});
    const krv::Vector2d pit = generated.truth().pit;
    // The pit's y goes in first, because the volume index takes the two coordinates in the
    // opposite order.
    segmentation->setFoveaPosition(
        {generated.scan()->volumeIndexToLocalizerCoords(krv::Vector2d(pit.y, pit.x)), true});
    return segmentation;
}

krv::test::ExportShape shapeOf(krv::test::ExportPattern pattern, int bScans, int aScans, int rows)
{
    krv::test::ExportShape shape;
    shape.pattern = pattern;
    shape.bScans = bScans;
    shape.aScans = aScans;
    shape.rows = rows;
    return shape;
}

krv::test::ExportShape humanVolume(int bScans, int aScans, int rows)
{
    krv::test::ExportShape shape = shapeOf(krv::test::ExportPattern::VolumeHorizontal, bScans, aScans, rows);
    shape.retina.kind = krv::test::RetinaKind::Human;
    shape.localizerSize = 256;
    return shape;
}

void setFlatLayer(const OCTScanSegPtr& segmentation, const QString& layerId, int row)
{
    const OCTScanPtr scan = segmentation->getOCTScan();
    // B-scan 0 sets the width for all B-scans, so they must have equally many A-scans.
    auto layer = LayerMatrixPtr::create(scan->getNrOfBScans(), scan->getBScan(0)->getNrOfAScans());
    layer->fill(static_cast<unsigned short>(row));
    segmentation->setVolumeLayer(layer, LayerName::getLayerNameById(layerId));
}

} // namespace krv::oct::test
