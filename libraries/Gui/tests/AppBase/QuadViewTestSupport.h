#pragma once

#include "AppBase/QtQuadView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QRect>
#include <QSize>

#include <array>
#include <ostream>

// Readable failure messages for the geometry the quad view tests compare.
inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << "(" << rect.left() << ", " << rect.top() << ")-(" << rect.right() << ", " << rect.bottom() << ")";
}

inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << " x " << size.height();
}

namespace krv::test {

// A mouse event at a position in the widget's own coordinates, sent at once.
// button: the button that changes (press, release), held: those held down
// during the event.
inline void sendMouse(QWidget* widget, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
                      Qt::MouseButtons held)
{
    QMouseEvent event(type, local, widget->mapToGlobal(local), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void press(QWidget* widget, const QPoint& local)
{
    sendMouse(widget, QEvent::MouseButtonPress, local, Qt::LeftButton, Qt::LeftButton);
}

inline void release(QWidget* widget, const QPoint& local)
{
    sendMouse(widget, QEvent::MouseButtonRelease, local, Qt::LeftButton, Qt::NoButton);
}

inline void moveHeld(QWidget* widget, const QPoint& local)
{
    sendMouse(widget, QEvent::MouseMove, local, Qt::NoButton, Qt::LeftButton);
}

// The eight shares of a quad view in per mille: widths and heights of the
// cells 0 to 3.
struct Shares
{
    std::array<int, 4> w;
    std::array<int, 4> h;

    bool operator==(const Shares& other) const { return w == other.w && h == other.h; }
};

inline void PrintTo(const Shares& shares, std::ostream* out)
{
    *out << "w " << shares.w[0] << " " << shares.w[1] << " " << shares.w[2] << " " << shares.w[3] << ", h "
         << shares.h[0] << " " << shares.h[1] << " " << shares.h[2] << " " << shares.h[3];
}

inline Shares sharesOf(const QtQuadView& view)
{
    std::array<QSize, 4> cells;
    view.viewerDimensions(cells[0], cells[1], cells[2], cells[3]);
    Shares shares{};
    for (int i = 0; i < 4; ++i) {
        shares.w[i] = cells[i].width();
        shares.h[i] = cells[i].height();
    }
    return shares;
}

} // namespace krv::test
