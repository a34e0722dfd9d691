#pragma once

#include <QGraphicsObject>
#include <QPolygonF>

class QGraphicsPolygonItem;

namespace krv {

// Draws a polygon in a viewer's scene: each left click fixes a vertex (or a
// drag with the left button held draws free-hand), the last point follows
// the mouse, and a right click closes the polygon and announces it. The tool
// sees the mouse only while its owner makes it the scene's mouse grabber.
class RegionTool : public QGraphicsObject
{
    Q_OBJECT

public:
    RegionTool();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

    void setFillColor(const QColor& color);
    void setOutlinePen(const QPen& pen);

signals:
    void polygonCreated(QPolygonF polygon);
    void polygonCreated(QPolygonF polygon, QPointF lastMousePos);

public slots:
    void resetPolygon();

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    void addVertex(const QPointF& point);
    void closePolygon(const QPointF& point);
    void showPolygon();

    bool m_drawing = false;
    QPolygonF m_polygon;
    QGraphicsPolygonItem* m_polygonItem;
};

} // namespace krv
