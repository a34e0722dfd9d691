#pragma once

#include <QGraphicsObject>

namespace krv {

// An invisible child item whose destruction tells a viewer that the item it
// guards is being deleted. It has no extent and draws nothing.
class DeletionGuardGO : public QGraphicsObject
{
    Q_OBJECT

public:
    DeletionGuardGO() = default;

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;
};

} // namespace krv
