#pragma once

#include "krvGuiExport.h"

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <optional>
#include <vector>

class QEvent;
class QMouseEvent;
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
//
// A mouse button pressed before the gate began (the press on a tab or a
// row that itself started the work) ends its press when the user lets it
// go: its first release reaches the widget that got the press, far off
// it, so that the widget is drawn up again and lets the mouse go, and
// completes no click, activation or choice. Where a modal window opens
// while the button is still held, and would keep the release from the
// windows under it, the press ends as that window shows. Moves with the
// button held stay refused.
//
// What a queued call or a timer does meanwhile runs in the middle of the
// work that waits, too: whatever would act on the user's behalf there (a
// choice of the user's handled late) asks whether a gate is up, as it asks
// whether a modal window is open.
class KRV_GUI_EXPORT InputGate : public QObject
{
    Q_OBJECT

public:
    InputGate();
    ~InputGate() override;

    InputGate(const InputGate&) = delete;
    InputGate& operator=(const InputGate&) = delete;

    // Whether a gate lives now, anywhere in the program: some work waits
    // in an event loop of its own, whether or not a dialog says so yet.
    static bool anyUp();

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    // A release on its way from the window to the widget that got the
    // press it ends.
    struct Release
    {
        Qt::MouseButton button;
        ulong timestamp;
        QPointF screenPosition;
    };

    bool refuses(QObject* receiver) const;
    bool wasVisible(const QWidget* window) const;
    bool endsAnEarlierPress(QObject* receiver, QMouseEvent& release);
    void endEarlierPressesBeforeAModalWindowShows();

    std::vector<QPointer<QWidget>> m_refused;
    // The mouse buttons held when the gate began and not released since.
    Qt::MouseButtons m_heldBefore;
    std::optional<Release> m_endingPress;
};
