#pragma once

#include "data/OCTScan.h"

#include "data/LayerMatrix.h"

#include <QList>
#include <QPolygonF>
#include <QRectF>

#include <memory>

namespace krv::oct {

// Regions marked on the localizer with polygons, and their rasterisation onto
// the scan: one byte per A-scan of every B-scan (rows = B-scans, columns =
// A-scans), 1 where the A-scan lies inside any polygon.
class SegmentationMask
{
public:
    explicit SegmentationMask(const OCTScanPtr& scan);
    // A mask of its own: the matrix is copied, not shared.
    SegmentationMask(const SegmentationMask& other);
    SegmentationMask& operator=(const SegmentationMask&) = delete;

    // Binds the mask to the scan with a new all-zero matrix; the polygons
    // stay and are not rasterised again.
    void setOCT(const OCTScanPtr& scan);
    // Keeps the polygon and marks the A-scans inside it. A polygon of more
    // vertices than any mask of the matrix's size could need (four per
    // A-scan, at least 4096) is refused with krv::Assertion: a damaged or
    // crafted record must not cost hours.
    void addPolygon(QPolygonF polygon);
    // Removes all polygons and zeroes the matrix, keeping its size.
    void clear();

    const QList<QPolygonF>& getPolygons() const;
    // The matrix itself: changes through it change the mask.
    MaskMatrixPtr getMaskMatrix() const;
    QRectF getBoundingRect() const;
    std::shared_ptr<QList<bool>> getMaskRow(unsigned int row) const;

    // Thins every run of set entries in every row by its first and last
    // entry, the borders excepted. The flag that marks a removed first entry
    // carries over from one row to the next, as the coarse ILM step expects.
    static void erodeRows(krv::DynamicMatrix<unsigned char>& matrix);

private:
    // Scanline fill for line B-scans, in time of the polygon's edges and
    // the crossings of the B-scans' lines with them.
    void rasterise(const QPolygonF& polygon);

    OCTScanPtr m_scan;
    QList<QPolygonF> m_polygons;
    MaskMatrixPtr m_maskMatrix;
    QRectF m_boundingRect;
};

using SegmentationMaskPtr = std::shared_ptr<SegmentationMask>;

} // namespace krv::oct
