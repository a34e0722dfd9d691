/*
 * Accepts each wheel event without calling QTabBar, so neither the base class nor a parent widget
 * acts on it.
 */
#include "AppBase/QtTabBar.h"

#include <QWheelEvent>

QtTabBar::QtTabBar(QWidget* parent)
    : QTabBar(parent)
{
}

QtTabBar::~QtTabBar() = default;

void QtTabBar::wheelEvent(QWheelEvent* event)
{
    event->accept();
}
