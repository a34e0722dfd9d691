/*
 * Builds a polygon from scene mouse events and shows it through a child polygon item. Left presses
 * and moves change m_polygon, a right press closes it, and showPolygon passes the result to the
 * child. While m_drawing is set, m_polygon holds at least two points, the last of them being the
 * one that follows the mouse.
 */
#include "GIViewers/RegionTool.h"

#include <QBrush>
#include <QGraphicsPolygonItem>
#include <QGraphicsSceneMouseEvent>
#include <QPen>

namespace krv {

RegionTool::RegionTool() : m_polygonItem(new QGraphicsPolygonItem(this))
{
    m_polygonItem->setPen(QPen(QBrush(Qt::green), 0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    m_polygonItem->setBrush(QBrush(QColor(0, 200, 0, 100)));
}

QRectF RegionTool::boundingRect() const
{
    return childrenBoundingRect();
}

// Nothing to draw here: the child item paints itself.
void RegionTool::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

void RegionTool::setFillColor(const QColor& color)
{
    m_polygonItem->setBrush(QBrush(color));
}

void RegionTool::setOutlinePen(const QPen& pen)
{
    m_polygonItem->setPen(pen);
}

void RegionTool::resetPolygon()
{
    m_drawing = false;
    m_polygon.clear();
    showPolygon();
}

void RegionTool::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF point = event->scenePos();
    if (event->button() == Qt::LeftButton)
        addVertex(point);
    else if (event->button() == Qt::RightButton)
        closePolygon(point);
}

void RegionTool::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    // The call to last() below needs a non-empty polygon, which m_drawing guarantees.
    if (!m_drawing)
        return;
    if (event->buttons() & Qt::LeftButton)
        m_polygon.append(event->scenePos());
    else
        m_polygon.last() = event->scenePos();
    showPolygon();
}

void RegionTool::mouseReleaseEvent(QGraphicsSceneMouseEvent*) {}

void RegionTool::addVertex(const QPointF& point)
{
    if (!m_drawing) {
        m_drawing = true;
        m_polygon.clear();
        // The first click adds its point twice, once as the fixed vertex and once as the moving
        // point.
        m_polygon.append(point);
    }
    // The point that follows the mouse until the next click fixes it.
    m_polygon.append(point);
    showPolygon();
}

void RegionTool::closePolygon(const QPointF& point)
{
    m_drawing = false;
    // Nothing drawn yet: there is no first point to close with.
    if (m_polygon.isEmpty())
        return;
    // Clicks at A, B and C leave four points, and the moving one is dropped before A is repeated:
    // A, B, C, A. With three points or fewer it stays as a corner.
    if (m_polygon.size() > 3)
        m_polygon.removeLast();
    m_polygon.append(m_polygon.first());
    showPolygon();
    emit polygonCreated(m_polygon);
    emit polygonCreated(m_polygon, point);
}

void RegionTool::showPolygon()
{
    prepareGeometryChange();
    m_polygonItem->setPolygon(m_polygon);
}

} // namespace krv
