#pragma once

#include "GIViewers/GIObject.h"

#include "ImageLib/Image.h"

#include <QList>
#include <QPoint>
#include <QPointF>
#include <QRectF>

class QWidget;

namespace krv::test {

// An overlay object of fixed extent that records the mouse positions a
// viewer hands it.
class RecordingObject : public GIObject
{
public:
    explicit RecordingObject(const QRectF& bounds = QRectF(0, 0, 1, 1)) : m_bounds(bounds) {}

    QRectF boundingRect() const override { return m_bounds; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

    void mouseDown(QPointF point) override { downs.append(point); }
    void mouseMove(QPointF point) override { moves.append(point); }
    void mouseUp(QPointF point) override { ups.append(point); }

    QList<QPointF> downs;
    QList<QPointF> moves;
    QList<QPointF> ups;

private:
    QRectF m_bounds;
};

// A single-slice 8-bit image whose pixel (c, r) holds value(c, r).
template <typename Value>
ImagePtr greyImage(int columns, int rows, double spacingX, double spacingY, Value value)
{
    ImagePtr image = Image::create(ImageBase::UInt8, {columns, rows, 1}, {spacingX, spacingY, 1.0});
    auto* pixels = static_cast<unsigned char*>(image->getData());
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            pixels[r * columns + c] = static_cast<unsigned char>(value(c, r));
    return image;
}

inline ImagePtr flatImage(int columns, int rows, double spacingX, double spacingY, int value = 0)
{
    return greyImage(columns, rows, spacingX, spacingY, [value](int, int) { return value; });
}

// Mouse events as the window system delivers them to a view's viewport.
void press(QWidget* viewport, QPoint position, Qt::MouseButton button = Qt::LeftButton);
// Buttons held while moving.
void move(QWidget* viewport, QPoint position, Qt::MouseButtons buttons = Qt::NoButton);
void release(QWidget* viewport, QPoint position, Qt::MouseButton button = Qt::LeftButton);
void wheel(QWidget* viewport, QPoint position, int angleDelta);

} // namespace krv::test
