/*
 * Draws connected line segments by handing path, pen and bounds to a child path item. A change of
 * points goes through updatePath and a later change of pen through applyPen; both announce the
 * geometry change before touching the child, because boundingRect reads the child's.
 */
#include "GIViewers/GIVector2DList.h"

#include <QGraphicsPathItem>
#include <QPainterPath>

namespace krv {

GIVector2DList::GIVector2DList(QGraphicsItem* parent) : GIVector2DList({}, 0.0, parent) {}

GIVector2DList::GIVector2DList(const QList<Vector2d>& points, double penWidth, QGraphicsItem* parent)
    : GIObject(parent)
    , m_points(points)
    , m_pathItem(new QGraphicsPathItem(this))
    , m_penWidth(penWidth)
{
    m_pen.setColor(Qt::green);
    m_pen.setWidthF(m_penWidth);
    m_pathItem->setPen(m_pen);
    setZValue(1.0);
    if (!m_points.isEmpty())
        updatePath();
}

GIVector2DList::~GIVector2DList()
{
    // Deleting the child detaches it from this item, so the base destructor does not delete it a
    // second time.
    delete m_pathItem;
}

QRectF GIVector2DList::boundingRect() const
{
    return m_pathItem->boundingRect();
}

void GIVector2DList::paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
                           QWidget* widget)
{
    m_pathItem->paint(painter, option, widget);
}

void GIVector2DList::resetList(QList<Vector2d> pointList)
{
    m_points = std::move(pointList);
    updatePath();
}

void GIVector2DList::updatePath()
{
    QPainterPath path;
    if (!m_points.isEmpty()) {
        // A single point only moves the pen and draws nothing; an empty list leaves an empty path.
        path.moveTo(m_points.front().x, m_points.front().y);
        for (int i = 1; i < m_points.size(); ++i)
            path.lineTo(m_points[i].x, m_points[i].y);
    }
    // The bounding rectangle follows the path item's.
    prepareGeometryChange();
    m_pathItem->setPath(path);
    update();
}

void GIVector2DList::setColor(const QColor& color)
{
    m_pen.setColor(color);
    applyPen();
}

void GIVector2DList::setPenWidth(double width)
{
    m_penWidth = width;
    m_pen.setWidthF(width);
    applyPen();
}

void GIVector2DList::resetPenWidth()
{
    m_penWidth = 0.0;
    m_pen.setWidth(0);
    applyPen();
}

void GIVector2DList::applyPen()
{
    // The pen width is part of the child's bounding rectangle, so a new pen can change the bounds.
    prepareGeometryChange();
    m_pathItem->setPen(m_pen);
    update();
}

} // namespace krv
