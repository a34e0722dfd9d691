#include "data/SegmentationMask.h"

#include "data/BScan.h"
#include "data/OCTCheck.h"

namespace krv::oct {

SegmentationMask::SegmentationMask(const OCTScanPtr& scan)
    : m_maskMatrix(MaskMatrixPtr::create())
{
    setOCT(scan);
}

void SegmentationMask::setOCT(const OCTScanPtr& scan)
{
    constexpr const char* operation = "krv::oct::SegmentationMask::setOCT";
    KRV_OCT_CHECK(!scan, operation, "OCT scan is null.");
    scan->ensureLoaded();
    const unsigned int nrOfBScans = scan->getNrOfBScans();
    KRV_OCT_CHECK(nrOfBScans == 0, operation, "No BScans.");
    const auto first = scan->getBScan(0);
    KRV_OCT_CHECK(!first, operation, "First BScan is null.");
    KRV_OCT_CHECK(first->getNrOfAScans() == 0, operation, "First BScan has no AScans.");
    const auto last = scan->getBScan(nrOfBScans - 1);
    KRV_OCT_CHECK(!last, operation, "Last BScan is null.");
    const unsigned int nrOfAScans = last->getNrOfAScans();
    KRV_OCT_CHECK(nrOfAScans == 0, operation, "Last BScan has no AScans.");

    // The rectangle's corners are taken in single precision.
    const auto lastStart = last->getAScanPosition(0);
    // A first B-scan narrower than the last fails in its own index check.
    const auto firstEnd = first->getAScanPosition(nrOfAScans - 1);
    const float x1 = static_cast<float>(lastStart.x);
    float y1 = static_cast<float>(lastStart.y);
    const float x2 = static_cast<float>(firstEnd.x);
    float y2 = static_cast<float>(firstEnd.y);
    if (nrOfBScans > 1) {
        const auto second = scan->getBScan(1);
        KRV_OCT_CHECK(!second, operation, "Second BScan is null.");
        const float halfDistance = static_cast<float>(first->getAScanPosition(0).y
                                                      - second->getAScanPosition(0).y)
                                   * 0.5f;
        y1 -= halfDistance;
        y2 += halfDistance;
    }
    m_boundingRect.setCoords(x1, y1, x2, y2);
    m_maskMatrix = MaskMatrixPtr::create(nrOfBScans, nrOfAScans);
    m_scan = scan;
}

void SegmentationMask::addPolygon(QPolygonF polygon)
{
    KRV_OCT_CHECK(!m_maskMatrix, "krv::oct::SegmentationMask::addPolygon", "Mask matrix is null.");
    m_polygons.append(polygon);
    if (!m_scan)
        return;
    // The matrix is sized from the last B-scan and walked over the first; the
    // scan model keeps their widths equal, and no write may leave the matrix
    // if a scan ever breaks that.
    const unsigned int nrOfBScans = std::min<unsigned int>(m_scan->getNrOfBScans(), m_maskMatrix->rows());
    const auto first = nrOfBScans > 0 ? m_scan->getBScan(0) : nullptr;
    if (!first)
        return;
    const unsigned int nrOfAScans = std::min<unsigned int>(first->getNrOfAScans(), m_maskMatrix->columns());
    for (unsigned int b = 0; b < nrOfBScans; ++b) {
        for (unsigned int a = 0; a < nrOfAScans; ++a) {
            const auto point = m_scan->volumeIndexToLocalizerCoords(static_cast<int>(b), static_cast<int>(a));
            if (polygon.containsPoint(QPointF(point.x, point.y), Qt::OddEvenFill))
                (*m_maskMatrix)(b, a) = 1;
        }
    }
}

void SegmentationMask::clear()
{
    m_polygons.clear();
    if (m_maskMatrix)
        m_maskMatrix->fill(0);
}

const QList<QPolygonF>& SegmentationMask::getPolygons() const
{
    return m_polygons;
}

MaskMatrixPtr SegmentationMask::getMaskMatrix() const
{
    return m_maskMatrix;
}

QRectF SegmentationMask::getBoundingRect() const
{
    return m_boundingRect;
}

std::shared_ptr<QList<bool>> SegmentationMask::getMaskRow(unsigned int row) const
{
    constexpr const char* operation = "krv::oct::SegmentationMask::getMaskRow";
    KRV_OCT_CHECK(!m_maskMatrix, operation, "Mask matrix is null.");
    KRV_OCT_CHECK(row >= m_maskMatrix->rows(), operation, "Row index out of bounds.");
    auto entries = std::make_shared<QList<bool>>();
    entries->reserve(static_cast<int>(m_maskMatrix->columns()));
    for (unsigned int c = 0; c < m_maskMatrix->columns(); ++c)
        entries->append((*m_maskMatrix)(row, c) != 0);
    return entries;
}

void SegmentationMask::erodeRows(krv::DynamicMatrix<unsigned char>& matrix)
{
    bool removedFirst = false;
    for (std::uint32_t r = 0; r < matrix.rows(); ++r) {
        if (matrix.columns() == 0)
            continue;
        unsigned char previous = matrix(r, 0);
        for (std::uint32_t c = 1; c < matrix.columns(); ++c) {
            const unsigned char current = matrix(r, c);
            if (current != 0 && previous == 0 && !removedFirst) {
                matrix(r, c) = 0;
                removedFirst = true;
            } else {
                removedFirst = false;
            }
            if (current == 0 && previous != 0)
                matrix(r, c - 1) = 0;
            previous = matrix(r, c);
        }
    }
}

} // namespace krv::oct
