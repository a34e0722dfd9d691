#pragma once

#include <QMouseEventTransition>
#include <QPointF>

namespace krv {

// A mouse transition of the kit's state machines; the views do not create
// one yet.
class MouseEventTransition : public QMouseEventTransition
{
    Q_OBJECT

public:
    MouseEventTransition(QObject* object, QEvent::Type type, Qt::MouseButton button,
                         QState* sourceState = nullptr);

signals:
    void triggered(QPointF position);
};

} // namespace krv
