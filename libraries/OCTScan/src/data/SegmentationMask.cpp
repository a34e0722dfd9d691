#include "data/SegmentationMask.h"

#include "data/BScan.h"
#include "data/OCTCheck.h"
#include "data/OCTScanPattern.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace krv::oct {

namespace {

using Point = krv::Vector2<double>;

// Four corners per A-scan outline any set of A-scans; small masks still take
// the outlines that a user draws or the fovea search makes.
constexpr qint64 verticesPerAScan = 4;
constexpr qint64 leastVertexLimit = 4096;

// Turns the localizer so that a line B-scan runs along x. B-scans along the
// localizer's x axis keep its own coordinates, and the test below is then
// exactly QPolygonF::containsPoint under the odd-even rule.
class LineFrame
{
public:
    explicit LineFrame(const Point& direction)
    {
        if (direction.y == 0.0)
            return;
        const double length = std::hypot(direction.x, direction.y);
        m_cos = direction.x / length;
        m_sin = direction.y / length;
    }

    QPointF operator()(const QPointF& p) const
    {
        if (m_sin == 0.0)
            return p;
        return {m_cos * p.x() + m_sin * p.y(), -m_sin * p.x() + m_cos * p.y()};
    }

private:
    double m_cos = 1.0;
    double m_sin = 0.0;
};

// A polygon edge in a frame, from its lower end (y1 < y2).
struct Edge
{
    double x1;
    double y1;
    double x2;
    double y2;
};

// The edges as QPolygonF::containsPoint walks them (closing the polygon when
// its last vertex is not its first), without those it takes as horizontal
// and those without finite ends, which never cross a line there either.
std::vector<Edge> edgesOf(const QPolygonF& polygon, const LineFrame& frame)
{
    std::vector<Edge> edges;
    if (polygon.isEmpty())
        return edges;
    const auto add = [&edges, &frame](const QPointF& from, const QPointF& to) {
        const QPointF a = frame(from);
        const QPointF b = frame(to);
        if (!std::isfinite(a.x()) || !std::isfinite(a.y()) || !std::isfinite(b.x()) || !std::isfinite(b.y())
            || qFuzzyCompare(a.y(), b.y()))
            return;
        edges.push_back(a.y() < b.y() ? Edge{a.x(), a.y(), b.x(), b.y()} : Edge{b.x(), b.y(), a.x(), a.y()});
    };
    for (int i = 1; i < polygon.size(); ++i)
        add(polygon.at(i - 1), polygon.at(i));
    if (polygon.back() != polygon.front())
        add(polygon.back(), polygon.front());
    return edges;
}

// The A-scans of one B-scan in a frame: the mask row, the line's y and the
// A-scans' x along it.
struct RowLine
{
    unsigned int row;
    double y;
    std::vector<double> x;
};

// Scanline fill: the rows in order of y, each crossed by the edges active
// there (y1 <= y < y2). An A-scan is inside when an odd number of crossings
// lies at or left of it. Time: sorting the edges, plus the crossings.
void fillRows(std::vector<Edge> edges, std::vector<RowLine> rows, MaskMatrix& matrix)
{
    rows.erase(std::remove_if(rows.begin(), rows.end(), [](const RowLine& r) { return !std::isfinite(r.y); }),
               rows.end());
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.y1 < b.y1; });
    std::sort(rows.begin(), rows.end(), [](const RowLine& a, const RowLine& b) { return a.y < b.y; });
    std::vector<const Edge*> active;
    std::vector<double> crossings;
    std::size_t next = 0;
    for (const RowLine& line : rows) {
        for (; next < edges.size() && edges[next].y1 <= line.y; ++next)
            active.push_back(&edges[next]);
        active.erase(std::remove_if(active.begin(), active.end(), [&line](const Edge* e) { return e->y2 <= line.y; }),
                     active.end());
        crossings.clear();
        for (const Edge* e : active) {
            const double x = e->x1 + ((e->x2 - e->x1) / (e->y2 - e->y1)) * (line.y - e->y1);
            if (!std::isnan(x))
                crossings.push_back(x);
        }
        std::sort(crossings.begin(), crossings.end());
        for (std::size_t a = 0; a < line.x.size(); ++a) {
            const auto left = std::upper_bound(crossings.begin(), crossings.end(), line.x[a]) - crossings.begin();
            if (left % 2 != 0)
                matrix(line.row, static_cast<std::uint32_t>(a)) = 1;
        }
    }
}

QPointF toPoint(const Point& p)
{
    return {p.x, p.y};
}

} // namespace

SegmentationMask::SegmentationMask(const OCTScanPtr& scan)
    : m_maskMatrix(MaskMatrixPtr::create())
{
    setOCT(scan);
}

SegmentationMask::SegmentationMask(const SegmentationMask& other)
    : m_scan(other.m_scan),
      m_polygons(other.m_polygons),
      m_maskMatrix(other.m_maskMatrix ? MaskMatrixPtr::create(*other.m_maskMatrix) : MaskMatrixPtr()),
      m_boundingRect(other.m_boundingRect)
{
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
    constexpr const char* operation = "krv::oct::SegmentationMask::addPolygon";
    KRV_OCT_CHECK(!m_maskMatrix, operation, "Mask matrix is null.");
    const qint64 limit = std::max(leastVertexLimit, verticesPerAScan * m_maskMatrix->rows() * m_maskMatrix->columns());
    KRV_OCT_CHECK(polygon.size() > limit, operation,
                  QString("A polygon of %1 vertices is more than a mask of %2 x %3 A-scans could need (%4).")
                      .arg(polygon.size())
                      .arg(m_maskMatrix->rows())
                      .arg(m_maskMatrix->columns())
                      .arg(limit));
    m_polygons.append(polygon);
    if (m_scan)
        rasterise(polygon);
}

void SegmentationMask::rasterise(const QPolygonF& polygon)
{
    // The matrix is sized from the last B-scan and walked over the first; the
    // scan model keeps their widths equal, and no write may leave the matrix
    // if a scan ever breaks that.
    const unsigned int nrOfBScans = std::min<unsigned int>(m_scan->getNrOfBScans(), m_maskMatrix->rows());
    const auto first = nrOfBScans > 0 ? m_scan->getBScan(0) : nullptr;
    if (!first)
        return;
    const unsigned int nrOfAScans = std::min<unsigned int>(first->getNrOfAScans(), m_maskMatrix->columns());
    if (nrOfAScans == 0)
        return;
    const auto pointAt = [this](unsigned int b, unsigned int a) {
        return toPoint(m_scan->volumeIndexToLocalizerCoords(static_cast<int>(b), static_cast<int>(a)));
    };
    const auto lineOf = [&](unsigned int b, const LineFrame& frame) {
        RowLine line{b, frame(pointAt(b, 0)).y(), {}};
        line.x.reserve(nrOfAScans);
        for (unsigned int a = 0; a < nrOfAScans; ++a)
            line.x.push_back(frame(pointAt(b, a)).x());
        return line;
    };
    const auto directionOf = [nrOfAScans](const BScan& bScan) {
        return nrOfAScans >= 2 ? bScan.getAScanPosition(1) - bScan.getAScanPosition(0) : Point(1.0, 0.0);
    };

    const OCTScanPattern& pattern = *m_scan->getScanPattern();
    if (pattern == OCTScanPatternVolume() || pattern == OCTScanPatternSingleBScan()) {
        // Parallel B-scans, placed by the first one's A-scan step: one frame.
        const LineFrame frame(directionOf(*first));
        std::vector<RowLine> rows;
        rows.reserve(nrOfBScans);
        for (unsigned int b = 0; b < nrOfBScans; ++b)
            rows.push_back(lineOf(b, frame));
        fillRows(edgesOf(polygon, frame), std::move(rows), *m_maskMatrix);
    } else if (pattern == OCTScanPatternStar()) {
        // Lines through the centre, each in a direction of its own.
        for (unsigned int b = 0; b < nrOfBScans; ++b) {
            const LineFrame frame(directionOf(*m_scan->getBScan(b)));
            fillRows(edgesOf(polygon, frame), {lineOf(b, frame)}, *m_maskMatrix);
        }
    } else {
        // A circle is no line: each A-scan is tested on its own, which the
        // vertex limit keeps within bounds.
        for (unsigned int b = 0; b < nrOfBScans; ++b) {
            for (unsigned int a = 0; a < nrOfAScans; ++a) {
                if (polygon.containsPoint(pointAt(b, a), Qt::OddEvenFill))
                    (*m_maskMatrix)(b, a) = 1;
            }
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
