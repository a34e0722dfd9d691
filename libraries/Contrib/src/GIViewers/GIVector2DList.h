#pragma once

#include "GIViewers/GIObject.h"

#include "ImageLib/Vector2.h"

#include <QList>
#include <QPen>

class QGraphicsPathItem;

namespace krv {

// A polyline overlay through a list of scene points, drawn by a child path
// item with a green pen (a cosmetic one-pixel pen while the width is 0).
class GIVector2DList : public GIObject
{
    Q_OBJECT

public:
    explicit GIVector2DList(QGraphicsItem* parent = nullptr);
    GIVector2DList(const QList<Vector2d>& points, double penWidth, QGraphicsItem* parent = nullptr);
    ~GIVector2DList() override;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

    // Rebuilds the path from the points: a move to the first, a line to
    // each further one.
    void updatePath();
    void setColor(const QColor& color);
    void setPenWidth(double width);
    // Back to the cosmetic one-pixel pen.
    void resetPenWidth();

public slots:
    void resetList(QList<krv::Vector2d> pointList);

protected:
    QList<Vector2d>& points() { return m_points; }
    const QList<Vector2d>& points() const { return m_points; }
    QGraphicsPathItem* pathItem() const { return m_pathItem; }
    const QPen& pen() const { return m_pen; }
    double penWidth() const { return m_penWidth; }

private:
    void applyPen();

    QList<Vector2d> m_points;
    QGraphicsPathItem* m_pathItem;
    QPen m_pen;
    double m_penWidth;
};

} // namespace krv
