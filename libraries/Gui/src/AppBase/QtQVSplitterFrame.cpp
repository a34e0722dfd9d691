/*
 * Turns the mouse events of the bar into drag positions and hover changes. Two flags carry the
 * state from one event handler to the next: one is set between press and release, the other while
 * the pointer is over the bar. Each handler also passes its event on to QFrame.
 */
#include "AppBase/QtQVSplitterFrame.h"

#include "Base/Settings.h"

#include <QMouseEvent>

QtQVSplitterFrame::QtQVSplitterFrame(QWidget* parent, int orientation)
    : QFrame(parent), m_orientation(orientation == 0 || orientation == 1 ? orientation : 2)
{
    if (m_orientation == 2) {
        setFrameStyle(QFrame::Box | QFrame::Raised);
    } else {
        setFrameStyle((m_orientation == 0 ? QFrame::HLine : QFrame::VLine) | QFrame::Raised);
        setMidLineWidth(krv::Settings::get("Korvel/Application/QtQuadView/SplitterWidth", 4));
    }
    setCursor(cursorShape());
}

Qt::CursorShape QtQVSplitterFrame::cursorShape() const
{
    switch (m_orientation) {
    case 0:
        return Qt::SizeVerCursor;
    case 1:
        return Qt::SizeHorCursor;
    default:
        return Qt::SizeAllCursor;
    }
}

void QtQVSplitterFrame::setLocked(bool locked)
{
    // Without a cursor of its own the bar takes over the one of its parent.
    if (locked)
        unsetCursor();
    else
        setCursor(cursorShape());
}

bool QtQVSplitterFrame::movesAcross(int orientation, const QPoint& local)
{
    switch (orientation) {
    case 0:
        return local.y() != 0;
    case 1:
        return local.x() != 0;
    default:
        return true;
    }
}

void QtQVSplitterFrame::mousePressEvent(QMouseEvent* event)
{
    m_dragging = true;
    QFrame::mousePressEvent(event);
}

void QtQVSplitterFrame::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QFrame::mouseReleaseEvent(event);
}

void QtQVSplitterFrame::mouseMoveEvent(QMouseEvent* event)
{
    // The position is sent in global coordinates because the bar itself moves during the drag,
    // which shifts its local ones.
    if (m_dragging && movesAcross(m_orientation, event->pos()))
        emit mmove(event->globalPos());
    QFrame::mouseMoveEvent(event);
}

void QtQVSplitterFrame::enterEvent(QEvent* event)
{
    // The flag makes true and false alternate: a second enter without a leave between them emits
    // nothing.
    if (!m_hovered) {
        m_hovered = true;
        emit mOnWidget(true);
    }
    QFrame::enterEvent(event);
}

void QtQVSplitterFrame::leaveEvent(QEvent* event)
{
    if (m_hovered) {
        m_hovered = false;
        emit mOnWidget(false);
    }
    QFrame::leaveEvent(event);
}
