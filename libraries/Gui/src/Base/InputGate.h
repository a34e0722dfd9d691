#pragma once

#include "krvGuiExport.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QEvent;
class QWidget;

// Keeps the user's input away from the windows of the program while it
// waits inside an event loop of its own (a store waiting for another
// program's store): a click, a key, a shortcut or a close request handled
// there would run in the middle of the work that waits, or, given later,
// act on whatever the window shows by then rather than on what the user
// aimed at. For its life it filters the events of the whole application,
// and refuses such input as a modal dialog does.
//
// Refused is the input for the top-level windows that were visible when
// the gate began, their widgets and their shortcuts and actions: mouse
// buttons, drags, the wheel, keys, shortcuts, context menus, the text of
// input methods, touches, pen strokes, drops (the drag shows that it
// cannot drop) and the window system's requests to close a window (the
// window stays open; a window that the program closes itself closes).
// Nothing refused is ever handed on later. Timers, paints, queued calls
// and hover go on. A window that opens meanwhile (the dialog that says
// what is waited for, a box that a timer or a queued call opens, the
// dialog of a wait inside this one) takes its own input, so that it can
// be answered.
class KRV_GUI_EXPORT InputGate : public QObject
{
    Q_OBJECT

public:
    InputGate();
    ~InputGate() override;

    InputGate(const InputGate&) = delete;
    InputGate& operator=(const InputGate&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    bool refuses(QObject* receiver) const;
    bool wasVisible(const QWidget* window) const;

    std::vector<QPointer<QWidget>> m_refused;
};
