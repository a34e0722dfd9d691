#pragma once

#include <QPointF>
#include <QState>

namespace krv {

// A state of the kit's state machines for dragging with the mouse; the views
// do not create one yet.
class MouseDragState : public QState
{
    Q_OBJECT

public:
    explicit MouseDragState(QState* parent = nullptr);

signals:
    void mouseDragged(QPointF from, QPointF to);
};

} // namespace krv
