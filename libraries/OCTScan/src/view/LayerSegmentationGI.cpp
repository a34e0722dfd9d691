/*
 * Turns the rows of one layer into a polyline and turns edits of that polyline back into rows.
 * Clicks and changes announced by the layer end in changeSegmentation, drags in
 * changeSegmentationAlong; both find the points by x, move them, replace the path once and emit
 * the new rows. Point k, path element k and A-scan m_firstAScan + k belong together, so points
 * must not be added or removed after construction. Mouse input counts only while the item is
 * active, and each handled event leaves its position as the start of the next drag.
 */
#include "view/LayerSegmentationGI.h"

#include "data/OCTCheck.h"

#include "Base/Exception.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QPainterPath>

#include <cmath>
#include <iostream>
#include <limits>
#include <utility>

namespace krv::oct {

namespace {

constexpr const char* kConstructor = "krv::oct::LayerSegmentationGI::LayerSegmentationGI";

} // namespace

LayerSegmentationGI::LayerSegmentationGI(const BScanSegmentationLayerPtr& layer, int firstAScan,
                                         int lastAScan, double axialResolution,
                                         double lateralSpacing, double height,
                                         QGraphicsItem* parent)
    : GIVector2DList(parent)
{
    KRV_OCT_CHECK(!layer, kConstructor, "BScan segmentation layer is null.");
    KRV_OCT_CHECK(!(axialResolution > 0.0), kConstructor, "Axial resolution is too small.");
    // A range of a single A-scan is refused too: 5 to 5 fails here, 5 to 6 gives two points. The
    // reserve below relies on this order of the bounds.
    KRV_OCT_CHECK(lastAScan <= firstAScan, kConstructor,
                  QStringLiteral("Range is from %1 to %2, this is <= 0").arg(firstAScan).arg(lastAScan));
    m_axialResolution = axialResolution;
    m_lateralSpacing = lateralSpacing;
    m_height = height;
    m_layerName = layer->getLayerName();
    m_firstAScan = firstAScan;
    m_lastAScan = lastAScan;
    points().reserve(lastAScan - firstAScan + 1);
    KRV_OCT_CHECK(!m_layerName, kConstructor, "BScan segmentation layer name is null.");

    const krv::DynamicVector<unsigned short> positions = layer->getLayerData();
    // Together with the two checks below, this keeps every index of the loop inside positions.
    // With 512 values the largest accepted lastAScan is 511.
    KRV_OCT_CHECK(lastAScan >= static_cast<long long>(positions.size()), kConstructor,
                  "Upper range is out of bounds.");
    KRV_OCT_CHECK(lastAScan < 0, kConstructor, "Upper range is negative.");
    KRV_OCT_CHECK(firstAScan < 0, kConstructor, "Lower range is negative.");

    // With s_x = 0.01 and s_y = 0.004, A-scan 0 at row 100 becomes the point (0.005, 0.402).
    for (int i = firstAScan; i <= lastAScan; ++i)
        points().append(krv::Vector2d((i + 0.5) * lateralSpacing,
                                      (positions[static_cast<std::size_t>(i)] + 0.5) * axialResolution));

    setColor(m_layerName->getColor());
    resetPenWidth();
    setFlag(QGraphicsItem::ItemIsSelectable);
    setZValue(1.0);
    updatePath();
    connectTo(layer.get());
}

LayerSegmentationGI::~LayerSegmentationGI() = default;

// Edits travel to the layer and layer changes travel back through these pairs. The last two
// connect signal to signal, so the layer emits activated or deactivated whenever the item does.
void LayerSegmentationGI::connectTo(BScanSegmentationLayer* layer)
{
    // By signature text: the layer's slots and signals are overloaded.
    KRV_ASSERT(connect(this, SIGNAL(changedLayerSegmentationGI(int,int)), layer,
                       SLOT(changedLayerSegmentationGI(int,int))));
    KRV_ASSERT(connect(this, SIGNAL(changedLayerSegmentationGI(QList<int>,QList<int>)), layer,
                       SLOT(changedLayerSegmentationGI(QList<int>,QList<int>))));
    KRV_ASSERT(connect(layer, SIGNAL(bScanLayerChanged(int,int)), this,
                       SLOT(bScanLayerChanged(int,int))));
    KRV_ASSERT(connect(layer, SIGNAL(bScanLayerChanged(QList<int>,QList<int>)), this,
                       SLOT(bScanLayerChanged(QList<int>,QList<int>))));
    KRV_ASSERT(connect(this, SIGNAL(activated()), layer, SIGNAL(activated())));
    KRV_ASSERT(connect(this, SIGNAL(deactivated()), layer, SIGNAL(deactivated())));
}

void LayerSegmentationGI::setActive(bool active)
{
    GIVector2DList::setActive(active);
    if (active) {
        // White marks the active item; the layer's own colour returns on deactivation.
        setColor(QColor("white"));
        emit activated();
    } else {
        setColor(m_layerName->getColor());
        emit deactivated();
    }
}

void LayerSegmentationGI::deactivate()
{
    GIVector2DList::deactivate();
    setColor(m_layerName->getColor());
    emit deactivated();
}

void LayerSegmentationGI::highlight()
{
    setPenWidth(0.02);
    auto* shadow = new QGraphicsDropShadowEffect;
    shadow->setColor(QColor("red"));
    shadow->setBlurRadius(10.0);
    shadow->setOffset(0.0, 1.0);
    // The item takes the effect and deletes the one it had.
    setGraphicsEffect(shadow);
}

void LayerSegmentationGI::unhighlight()
{
    // The glow widens the area that the scene's index files the item and its
    // children under; dropping it does not tell the index, which would keep
    // them filed there after they are gone, and paint freed items.
    prepareGeometryChange();
    setGraphicsEffect(nullptr);
    resetPenWidth();
}

QVariant LayerSegmentationGI::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // A scene files the children of an item that leaves it under the area
    // they have without the item's glow, and so keeps them where the glow
    // had put them: the glow goes first.
    if (change == ItemSceneChange && !value.value<QGraphicsScene*>() && graphicsEffect())
        unhighlight();
    return GIVector2DList::itemChange(change, value);
}

// The float maximum is only the starting value: the constructor guarantees at least two points, so
// a real distance replaces it.
double LayerSegmentationGI::distanceTo(const QPointF& point) const
{
    double nearest = std::numeric_limits<float>::max();
    for (const krv::Vector2d& p : points())
        nearest = std::min(nearest, std::hypot(p.x - point.x(), p.y - point.y()));
    return nearest;
}

QRectF LayerSegmentationGI::boundingRect() const
{
    // The rectangle is taken from the current path, so replacing the path changes the item's
    // geometry. That is why showPath announces the change first.
    return pathItem()->path().boundingRect();
}

void LayerSegmentationGI::mouseDown(QPointF point)
{
    if (!isActive())
        return;
    changeSegmentation(point);
    // The next mouseMove draws its line from here, so the first segment of a drag starts at the
    // press.
    m_lastMousePosition = point;
}

void LayerSegmentationGI::mouseUp(QPointF point)
{
    if (!isActive())
        return;
    changeSegmentation(point);
    m_lastMousePosition = point;
}

void LayerSegmentationGI::mouseMove(QPointF point)
{
    if (!isActive())
        return;
    changeSegmentationAlong(m_lastMousePosition, point);
    m_lastMousePosition = point;
}

int LayerSegmentationGI::nearestPointIndex(double x) const
{
    // Compares squared distances. If x is more than about 1000 scene units from every point, none
    // beats the start value and index 0 is returned.
    double best = 999999.0;
    int index = 0;
    for (int k = 0; k < points().size(); ++k) {
        const double d = (points()[k].x - x) * (points()[k].x - x);
        // With points at x = 0.5 and 1.5 and x = 1.0, both squared distances are 0.25, and <= lets
        // index 1 win.
        if (d <= best) {
            best = d;
            index = k;
        }
    }
    return index;
}

double LayerSegmentationGI::clampedDepth(double y) const
{
    if (y <= 0.0)
        return 0.0;
    if (y >= m_height)
        return m_height;
    return y;
}

// Keeps the stored point and its path element equal. The caller works on a copy of the path, so
// nothing is visible until showPath.
void LayerSegmentationGI::movePoint(QPainterPath& path, int index, double y)
{
    points()[index].y = y;
    path.setElementPositionAt(index, points()[index].x, y);
}

void LayerSegmentationGI::showPath(const QPainterPath& path)
{
    // The scene must learn of the old extent before the path changes it.
    prepareGeometryChange();
    pathItem()->setPath(path);
    update();
}

void LayerSegmentationGI::changeSegmentation(const QPointF& p)
{
    constexpr const char* operation = "krv::oct::LayerSegmentationGI::changeSegmentation";
    const int k = nearestPointIndex(p.x());
    // Without points nearestPointIndex returns 0, which is caught here before points() is
    // accessed.
    KRV_OCT_CHECK(k >= points().size(), operation, "Index too large.");
    KRV_OCT_CHECK(k < 0, operation, "Index too small.");

    // Truncation picks the row containing the depth: with s_y = 0.004, y = 0.0101 gives 2.525 and
    // so row 2, and the point snaps to that row's centre at 0.010. Depths above the image give row
    // 0.
    const int row = static_cast<int>(clampedDepth(p.y()) / m_axialResolution);
    QPainterPath path = pathItem()->path();
    movePoint(path, k, (row + 0.5) * m_axialResolution);
    showPath(path);
    // The layer counts A-scans from the start of the B-scan: point 5 of an item that begins at
    // A-scan 100 is reported as 105.
    emit changedLayerSegmentationGI(m_firstAScan + k, row);
}

void LayerSegmentationGI::changeSegmentationAlong(QPointF a, QPointF b)
{
    // The clipping and the loop below need a to be the left end, whichever way the user drags.
    if (a.x() > b.x())
        std::swap(a, b);
    const double xFirst = points().front().x;
    const double xLast = points().back().x;
    // A segment wholly beside the item changes nothing. Past this test b.x >= xFirst and a.x <=
    // xLast, so the divisors of the clipping steps cannot be zero.
    if (xFirst > b.x() || a.x() > xLast) {
        std::cout << "out of bounds" << std::endl;
        return;
    }

    // Clip the segment to the item's A-scans, moving its ends along it.
    if (a.x() < xFirst)
        a = QPointF(xFirst, a.y() + (b.y() - a.y()) * (xFirst - a.x()) / (b.x() - a.x()));
    if (b.x() > xLast)
        b = QPointF(xLast, a.y() + (b.y() - a.y()) * (xLast - a.x()) / (b.x() - a.x()));

    const int i1 = nearestPointIndex(a.x());
    const int i2 = nearestPointIndex(b.x());
    // A vertical drag has no slope; the value 0 avoids the division and gives the nearest point
    // the depth of a.
    const double slope = b.x() == a.x() ? 0.0 : (b.y() - a.y()) / (b.x() - a.x());
    QPainterPath path = pathItem()->path();
    for (int k = i1; k <= i2; ++k) {
        // Half a row is taken off so that rounding finds the row whose centre is nearest. With s_y
        // = 0.004, a line depth of 0.0101 becomes 0.0081, then 2.025 and row 2, while the point is
        // drawn at 0.0101 again.
        const double y = clampedDepth((xFirst + k * m_lateralSpacing - a.x()) * slope + a.y()
                                      - m_axialResolution / 2.0);
        const int row = static_cast<int>(std::nearbyint(y / m_axialResolution));
        emit changedLayerSegmentationGI(m_firstAScan + k, row);
        // The point stays on the dragged line instead of snapping to its row.
        movePoint(path, k, y + m_axialResolution / 2.0);
    }
    // All moves were collected in one copy of the path, so the scene is told once per drag step
    // and not once per point.
    showPath(path);
}

// Finds the point by its x and takes the same way as a click, so the row is also emitted with
// m_firstAScan added: index 5 of an item that begins at 100 leaves as 105.
void LayerSegmentationGI::bScanLayerChanged(int aScan, int value)
{
    // Aimed at the row's centre: its top edge, value * s_y, may divide back
    // to the row above.
    changeSegmentation(QPointF(aScan * m_lateralSpacing + points().front().x,
                               (value + 0.5) * m_axialResolution));
}

void LayerSegmentationGI::bScanLayerChanged(QList<int> aScans, QList<int> values)
{
    // Checked before the loop, so lists of unequal length move no point at all.
    KRV_OCT_CHECK(aScans.size() != values.size(), "krv::oct::LayerSegmentationGI::bScanLayerChanged",
                  "Mismatch between AScan and new values size.");
    for (int i = 0; i < aScans.size(); ++i)
        bScanLayerChanged(aScans[i], values[i]);
}

} // namespace krv::oct
