#pragma once

#include <QGraphicsObject>
#include <QPointF>
#include <QSharedPointer>

namespace krv {

// Base of the overlay objects of the graphics-item viewers. Positions are
// scene coordinates, that is physical image coordinates. A viewer feeds its
// mouse positions only to the objects that are active; what an object draws
// and how it reacts is up to the subclass.
class GIObject : public QGraphicsObject
{
    Q_OBJECT

public:
    explicit GIObject(QGraphicsItem* parent = nullptr);

    // Hides QGraphicsItem::isActive, which is about scene panels, not about
    // whether the object takes the viewer's mouse positions.
    bool isActive() const { return m_active; }

    virtual void setActive(bool active);
    virtual void deactivate();
    // A red glow around the object; a second call keeps a single one.
    virtual void highlight();
    virtual void unhighlight();
    // Distance from the point to the centre of the bounding rectangle.
    virtual double distanceTo(const QPointF& point) const;

public slots:
    virtual void mouseDown(QPointF point);
    virtual void mouseUp(QPointF point);
    virtual void mouseMove(QPointF point);

private:
    bool m_active = false;
};

} // namespace krv

// Shared between a viewer and the object's creator: the viewer never deletes
// an object, it only drops its share.
using GIObjectPtr = QSharedPointer<krv::GIObject>;
