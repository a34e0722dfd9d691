/*
 * Feeds synthetic mouse and wheel input straight to a viewport for tests. QApplication::sendEvent
 * handles an event before it returns, so a test can check the result right after the call.
 */
#include "ViewerTestSupport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>

namespace krv::test {
namespace {

void sendMouse(QWidget* viewport, QEvent::Type type, QPoint position, Qt::MouseButton button,
               Qt::MouseButtons buttons)
{
    QMouseEvent event(type, position, viewport->mapToGlobal(position), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

} // namespace

void press(QWidget* viewport, QPoint position, Qt::MouseButton button)
{
    // Qt counts the pressed button among the held ones on a press; release() passes NoButton
    // because the button is already up.
    sendMouse(viewport, QEvent::MouseButtonPress, position, button, button);
}

void move(QWidget* viewport, QPoint position, Qt::MouseButtons buttons)
{
    sendMouse(viewport, QEvent::MouseMove, position, Qt::NoButton, buttons);
}

void release(QWidget* viewport, QPoint position, Qt::MouseButton button)
{
    sendMouse(viewport, QEvent::MouseButtonRelease, position, button, Qt::NoButton);
}

void wheel(QWidget* viewport, QPoint position, int angleDelta)
{
    // Only the vertical angle is set, in Qt's eighths of a degree: 120 is one 15-degree notch.
    QWheelEvent event(position, viewport->mapToGlobal(position), QPoint(0, 0),
                      QPoint(0, angleDelta), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(viewport, &event);
}

} // namespace krv::test
