#pragma once

#include <QKeyEventTransition>

namespace krv {

// A key transition that matches on event type, watched object and key only:
// modifiers held with the key do not matter, so a Control press fires while
// Shift is down. Each firing is announced by triggered().
class KeyEventTransition : public QKeyEventTransition
{
    Q_OBJECT

public:
    KeyEventTransition(QObject* object, QEvent::Type type, int key, QState* sourceState,
                       QAbstractState* targetState);

signals:
    void triggered();

protected:
    bool eventTest(QEvent* event) override;
    void onTransition(QEvent* event) override;
};

} // namespace krv
