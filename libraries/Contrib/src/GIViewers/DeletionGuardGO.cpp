/*
 * Implements the two functions QGraphicsItem leaves pure virtual, with nothing to show.
 */
#include "GIViewers/DeletionGuardGO.h"

namespace krv {

QRectF DeletionGuardGO::boundingRect() const
{
    return QRectF(0.0, 0.0, 0.0, 0.0);
}

void DeletionGuardGO::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

} // namespace krv
