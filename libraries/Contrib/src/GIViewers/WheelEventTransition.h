#pragma once

#include <QEventTransition>

namespace krv {

// A wheel transition of the kit's state machines; the views do not create
// one yet.
class WheelEventTransition : public QEventTransition
{
    Q_OBJECT

public:
    WheelEventTransition(QObject* object, QState* sourceState = nullptr);

signals:
    void triggered(float numSteps);
};

} // namespace krv
