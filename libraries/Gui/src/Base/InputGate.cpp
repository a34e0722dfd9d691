#include "Base/InputGate.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <limits>

namespace {

// The gates that live now, on the GUI thread, where the windows are.
int gatesUp = 0;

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

// Far off every widget, whichever way a widget reads a place: scrolled by
// all its contents, or mirrored for a language written from right to left.
const QPointF farOff(std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::min() / 2);

} // namespace

InputGate::InputGate() : m_heldBefore(QGuiApplication::mouseButtons())
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            m_refused.emplace_back(window);
    }
    QCoreApplication::instance()->installEventFilter(this);
    ++gatesUp;
}

InputGate::~InputGate()
{
    --gatesUp;
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

bool InputGate::anyUp()
{
    return gatesUp > 0;
}

bool InputGate::eventFilter(QObject* receiver, QEvent* event)
{
    // Shown, not yet modal: the windows under it still take the release.
    if (event->type() == QEvent::Show && receiver->isWidgetType()) {
        const auto* shown = static_cast<QWidget*>(receiver);
        if (shown->isWindow() && shown->isModal())
            endEarlierPressesBeforeAModalWindowShows();
    }
    const Handling handling = handlingOf(*event);
    if (handling == Handling::Pass || !refuses(receiver))
        return false;
    if (event->type() == QEvent::MouseButtonRelease && endsAnEarlierPress(receiver, static_cast<QMouseEvent&>(*event)))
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

// A button pressed before the gate began and let go during it: the window
// hands the release on to the widget that got the press (and that widget
// to its parents, as far as none takes it), so that the press ends there:
// the button, the tab or the row is drawn up again and the widget lets the
// mouse go. It reaches the widget far off it, as when the user lets go
// beside a button to take a press back: it completes no click, activation
// or choice, which would run in the middle of the work that waits. Only
// the first release of each button held then passes: a press during the
// wait and its release stay refused.
bool InputGate::endsAnEarlierPress(QObject* receiver, QMouseEvent& release)
{
    if (receiver->isWindowType()) {
        if (!m_heldBefore.testFlag(release.button()))
            return false;
        m_heldBefore &= ~release.button();
        m_endingPress = Release{release.button(), release.timestamp(), release.screenPos()};
        return true;
    }
    if (!receiver->isWidgetType() || !m_endingPress || m_endingPress->button != release.button()
        || m_endingPress->timestamp != release.timestamp() || m_endingPress->screenPosition != release.screenPos())
        return false;
    release.setLocalPos(farOff);
    return true;
}

// A modal window that opens while a button pressed before the gate began
// is still held (the dialog that says what is waited for, a box) keeps the
// release of that button from the windows under it: the toolkit gives a
// window that a modal one blocks no mouse input. The press ends as the
// window shows, then, as if let go far off; the user's own release later
// is refused, or blocked by the modal window.
void InputGate::endEarlierPressesBeforeAModalWindowShows()
{
    Qt::MouseButtons held = m_heldBefore & QGuiApplication::mouseButtons();
    if (held == Qt::NoButton)
        return;
    // A window that takes the mouse now hands a release on to the widget
    // that got the press, in whichever window that is. Under a modal
    // window that opened during the wait, the press ended as it opened.
    QWidget* window = QApplication::activeModalWidget();
    for (auto refused = m_refused.begin(); !window && refused != m_refused.end(); ++refused)
        window = *refused;
    if (!window || !wasVisible(window) || !window->windowHandle())
        return;
    const Qt::MouseButtons pressedMeanwhile = QGuiApplication::mouseButtons() & ~m_heldBefore;
    for (unsigned bit = 0; held != Qt::NoButton; ++bit) {
        const auto button = static_cast<Qt::MouseButton>(1u << bit);
        if (!held.testFlag(button))
            continue;
        held &= ~button;
        QMouseEvent release(QEvent::MouseButtonRelease, farOff, farOff, QCursor::pos(), button,
                            pressedMeanwhile | held, QGuiApplication::keyboardModifiers());
        QCoreApplication::sendEvent(window->windowHandle(), &release);
    }
}
