#pragma once

#include "krvGuiExport.h"

#include <QPoint>
#include <QPushButton>

// The large drag button that a centre handle of the quad view shows in
// touch-screen mode, where a thin bar is too small for a finger. While it is
// held down it reports moves as global positions, as the bar does.
class KRV_GUI_EXPORT QtDraggerButton : public QPushButton
{
    Q_OBJECT

public:
    // orientation: that of the handle's bar.
    QtDraggerButton(QWidget* parent, int orientation);

signals:
    void mouseMoved(QPoint position);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    int m_orientation;
    // Held from press to release even when the pointer runs ahead of the
    // button, which the button's own down state would not be.
    bool m_held = false;
};
