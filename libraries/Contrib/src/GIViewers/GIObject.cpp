/*
 * Supplies the default behaviour of overlay objects: an active flag that the viewer checks before
 * passing on mouse positions, a glow, and mouse handlers that do nothing until a subclass
 * overrides them.
 */
#include "GIViewers/GIObject.h"

#include <QColor>
#include <QGraphicsDropShadowEffect>

#include <cmath>

namespace krv {

GIObject::GIObject(QGraphicsItem* parent) : QGraphicsObject(parent)
{
    setZValue(1.0);
}

void GIObject::setActive(bool active)
{
    m_active = active;
}

void GIObject::deactivate()
{
    m_active = false;
}

void GIObject::highlight()
{
    auto* glow = new QGraphicsDropShadowEffect;
    glow->setColor(QColor("red"));
    glow->setEnabled(true);
    glow->setBlurRadius(8.0);
    // Without an offset the shadow spreads evenly to all sides, which makes it a glow.
    glow->setOffset(0.0, 0.0);
    // The item takes the effect and deletes the one it had.
    setGraphicsEffect(glow);
}

void GIObject::unhighlight()
{
    setGraphicsEffect(nullptr);
}

double GIObject::distanceTo(const QPointF& point) const
{
    // For bounds from (2, 2) to (6, 6) the centre is (4, 4), so the point (7, 8) is at distance 5.
    const QRectF bounds = boundingRect();
    const double dx = point.x() - (bounds.x() + bounds.width() * 0.5);
    const double dy = point.y() - (bounds.y() + bounds.height() * 0.5);
    return std::sqrt(dx * dx + dy * dy);
}

void GIObject::mouseDown(QPointF) {}

void GIObject::mouseUp(QPointF) {}

void GIObject::mouseMove(QPointF) {}

} // namespace krv
