#include "Base/InputGate.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>

namespace {

enum class Handling { Pass, Hold, Refuse };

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
        return Handling::Hold;
    case QEvent::MouseMove:
        // A move with a button down drags; without, it only hovers.
        return static_cast<const QMouseEvent&>(event).buttons() == Qt::NoButton ? Handling::Pass : Handling::Hold;
    case QEvent::Close:
        // The user's request through the window system; a tool tip or a box
        // that the program closes itself goes.
        return event.spontaneous() ? Handling::Hold : Handling::Pass;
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
        return Handling::Refuse;
    default:
        // ShortcutOverride too: only the question whether a key is a
        // shortcut, which the shortcut's own event answers.
        return Handling::Pass;
    }
}

// A copy of an event that handlingOf holds, of its own class. The copy
// keeps whether the event came from the window system, which decides, for
// one, whether a click gives the keyboard focus.
std::shared_ptr<QEvent> copyOf(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
        return std::make_shared<QMouseEvent>(static_cast<const QMouseEvent&>(event));
    case QEvent::Wheel:
        return std::make_shared<QWheelEvent>(static_cast<const QWheelEvent&>(event));
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return std::make_shared<QKeyEvent>(static_cast<const QKeyEvent&>(event));
    case QEvent::Shortcut:
        return std::make_shared<QShortcutEvent>(static_cast<const QShortcutEvent&>(event));
    case QEvent::ContextMenu:
        return std::make_shared<QContextMenuEvent>(static_cast<const QContextMenuEvent&>(event));
    case QEvent::InputMethod:
        return std::make_shared<QInputMethodEvent>(static_cast<const QInputMethodEvent&>(event));
    case QEvent::Close:
        return std::make_shared<QCloseEvent>(static_cast<const QCloseEvent&>(event));
    default:
        return nullptr;
    }
}

QObject* containerOf(QObject* object)
{
    if (auto* window = qobject_cast<QWindow*>(object))
        return window->transientParent() ? window->transientParent() : window->parent();
    return object->parent();
}

// Whether receiver is the window, one of its widgets or a window it opened.
bool holds(const QWidget* window, QObject* receiver)
{
    if (!window)
        return false;
    const QWindow* handle = window->windowHandle();
    for (QObject* object = receiver; object; object = containerOf(object)) {
        if (object == window || (handle && object == handle))
            return true;
    }
    return false;
}

// Input handed on while a modal window shows (a box that the waiting work
// opened once it was done) is refused where that window's modality would
// have refused it from the window system: a click or a close request must
// not act under a question the user has yet to answer.
void deliver(QObject* receiver, QEvent* event)
{
    const QWidget* modal = QApplication::activeModalWidget();
    if (modal && !holds(modal, receiver))
        return;
    QCoreApplication::instance()->notify(receiver, event);
}

} // namespace

InputGate::InputGate()
{
    QCoreApplication::instance()->installEventFilter(this);
}

InputGate::~InputGate()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
    deliverHeldInput();
}

void InputGate::letThrough(QWidget* window)
{
    m_open = window;
}

bool InputGate::eventFilter(QObject* receiver, QEvent* event)
{
    const Handling handling = handlingOf(*event);
    if (handling == Handling::Pass || isLetThrough(receiver))
        return false;
    if (handling == Handling::Hold) {
        if (std::shared_ptr<QEvent> copy = copyOf(*event))
            m_held.push_back({receiver, std::move(copy)});
    }
    // A window asked to close stays open for now; a touch or a pen stroke
    // left unaccepted comes again as mouse events, and a drag cannot drop.
    if (handling == Handling::Refuse || event->type() == QEvent::Close)
        event->ignore();
    return true;
}

bool InputGate::isLetThrough(QObject* receiver) const
{
    return holds(m_open, receiver);
}

void InputGate::deliverHeldInput()
{
    for (HeldInput& held : m_held) {
        QObject* receiver = held.receiver.data();
        if (!receiver)
            continue;
        // Queued on the receiver, so that nothing is delivered to an object
        // deleted meanwhile. notify, not sendEvent, which would mark the
        // user's input as the program's own.
        QMetaObject::invokeMethod(
            receiver, [receiver, event = std::move(held.event)] { deliver(receiver, event.get()); },
            Qt::QueuedConnection);
    }
    m_held.clear();
}
