/*
 * Reports drags of a push button while the left mouse button is held, leaving the normal button
 * behaviour to QPushButton.
 */
#include "AppBase/QtDraggerButton.h"

#include "AppBase/QtQVSplitterFrame.h"

#include <QMouseEvent>

QtDraggerButton::QtDraggerButton(QWidget* parent, int orientation)
    : QPushButton(parent), m_orientation(orientation)
{
}

void QtDraggerButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_held = true;
    QPushButton::mousePressEvent(event);
}

void QtDraggerButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_held = false;
    QPushButton::mouseReleaseEvent(event);
}

void QtDraggerButton::mouseMoveEvent(QMouseEvent* event)
{
    // Global coordinates keep their meaning when the button itself moves during the drag, which
    // local ones would not.
    if (m_held && QtQVSplitterFrame::movesAcross(m_orientation, event->pos()))
        emit mouseMoved(event->globalPos());
    QPushButton::mouseMoveEvent(event);
}
