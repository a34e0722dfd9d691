#pragma once

#include "krvGuiExport.h"

#include <QFrame>
#include <QPoint>

// The bar of a quad-view handle: a thin line that the user drags. It knows
// nothing about cells; it reports a drag as the global mouse position and
// tells when the pointer comes onto it or leaves it.
class KRV_GUI_EXPORT QtQVSplitterFrame : public QFrame
{
    Q_OBJECT

public:
    // 0 a horizontal bar, 1 a vertical one; any other value is kept as 2,
    // the crossing of both.
    QtQVSplitterFrame(QWidget* parent, int orientation);

    int getOrientation() const { return m_orientation; }

    // A locked bar shows the plain cursor. Its drags are still reported:
    // the quad view stops listening while its layout is locked.
    void setLocked(bool locked);

    // Whether a move to a position local to a bar (or touch button) of the
    // orientation is reported as a drag: every move over the crossing, and a
    // move over a straight bar unless its coordinate across the bar is 0.
    static bool movesAcross(int orientation, const QPoint& local);

signals:
    void mmove(QPoint position);
    void mOnWidget(bool isOverWidget);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Qt::CursorShape cursorShape() const;

    int m_orientation;
    bool m_dragging = false;
    bool m_hovered = false;
};
