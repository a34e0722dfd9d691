#pragma once

#include "krvGuiExport.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QEvent;
class QWidget;

// Keeps the user's input away from the program while it waits inside an
// event loop of its own (a store waiting for another program's store): a
// click, a key, a shortcut or a close request handled there would run in
// the middle of the work that waits. For its life it filters the events of
// the whole application; timers, paints, queued calls and hover go on.
//
// Input for the window let through (the dialog that says what is waited
// for) and for what that window holds goes through. Other input is held
// back: mouse buttons, drags, the wheel, keys, shortcuts, context menus,
// the text of input methods and the window system's requests to close a
// window (a window that the program closes itself closes). When the gate
// goes, the held input is handed to the event loop in its order, each event
// as it came, so that it reaches the program after the caller of the
// waiting work has returned; input for an object deleted meanwhile is
// dropped, and so is input for a window under a modal box shown by then (a
// question that the work asks once it is done), as the box's modality
// refuses what the user gives that window. Touch, tablet and drag-and-drop events are refused, not held: a
// touch or a pen stroke is left unaccepted, as by a widget that takes
// none, so that the toolkit may make mouse events of it, which are held;
// a drop from another program is refused (its drag shows that it cannot
// drop).
class KRV_GUI_EXPORT InputGate : public QObject
{
    Q_OBJECT

public:
    InputGate();
    ~InputGate() override;

    InputGate(const InputGate&) = delete;
    InputGate& operator=(const InputGate&) = delete;

    // From now on, input for this window, its widgets and the windows it
    // opens goes through.
    void letThrough(QWidget* window);

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    struct HeldInput
    {
        QPointer<QObject> receiver;
        std::shared_ptr<QEvent> event;
    };

    bool isLetThrough(QObject* receiver) const;
    void deliverHeldInput();

    QPointer<QWidget> m_open;
    std::vector<HeldInput> m_held;
};
