#include "Base/InputGate.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

enum class Handling { Pass, Refuse, RefuseUnaccepted };

Handling handlingOf(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
        return Handling::Refuse;
    case QEvent::MouseMove:
        // A move with a button down drags; without, it only hovers.
        return static_cast<const QMouseEvent&>(event).buttons() == Qt::NoButton ? Handling::Pass : Handling::Refuse;
    case QEvent::Close:
        // The user's request through the window system; a tool tip or a box
        // that the program closes itself goes.
        return event.spontaneous() ? Handling::RefuseUnaccepted : Handling::Pass;
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return Handling::RefuseUnaccepted;
    default:
        // ShortcutOverride too: only the question whether a key is a
        // shortcut, which the shortcut's own event answers.
        return Handling::Pass;
    }
}

// The outermost window of a window the program made: a child window's
// parent, never the window it is shown over (a box shown over the main
// window is a window of its own).
QWindow* topLevelOf(QWindow* window)
{
    while (QWindow* parent = window->parent())
        window = parent;
    return window;
}

} // namespace

InputGate::InputGate()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            m_refused.emplace_back(window);
    }
    QCoreApplication::instance()->installEventFilter(this);
}

InputGate::~InputGate()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool InputGate::eventFilter(QObject* receiver, QEvent* event)
{
    const Handling handling = handlingOf(*event);
    if (handling == Handling::Pass || !refuses(receiver))
        return false;
    // A window asked to close stays open; a touch or a pen stroke left
    // unaccepted comes again as mouse events, refused too; a drag shows
    // that it cannot drop.
    if (handling == Handling::RefuseUnaccepted)
        event->ignore();
    return true;
}

// Whether receiver belongs to a window that was visible when the gate
// began: a widget by its window, the window system's window of a widget by
// that widget, a shortcut or an action by the widget it belongs to. What
// belongs to no window the user could have aimed at is refused.
bool InputGate::refuses(QObject* receiver) const
{
    for (QObject* object = receiver; object; object = object->parent()) {
        if (object->isWidgetType())
            return wasVisible(static_cast<QWidget*>(object)->window());
        if (auto* window = qobject_cast<QWindow*>(object)) {
            const QWindow* topLevel = topLevelOf(window);
            return std::any_of(m_refused.begin(), m_refused.end(), [topLevel](const QPointer<QWidget>& refused) {
                return refused && refused->windowHandle() == topLevel;
            });
        }
    }
    return true;
}

bool InputGate::wasVisible(const QWidget* window) const
{
    return std::any_of(m_refused.begin(), m_refused.end(),
                       [window](const QPointer<QWidget>& refused) { return refused == window; });
}
