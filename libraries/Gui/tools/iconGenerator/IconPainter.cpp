/*
 * Draws named pictures from code. A name is looked up in two tables: icons are functions that
 * paint on a fixed 32 by 32 grid with its centre at (16, 16), which draw maps to the wanted pixels
 * beforehand, while splash and logo get the real size and work in pixels. Pen, brush and transform
 * carry over from one shape to the next unless a helper saves and restores them, so a shape sets
 * what it depends on. Later shapes cover earlier ones, which makes the order of calls part of each
 * picture.
 */
#include "IconPainter.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

namespace {

// The shared palette. Paler and darker tones are derived from it with lighter and darker, so
// changing ink also changes the text lines and the printer's body.
const QColor ink(0x37, 0x47, 0x4f);
const QColor green(0x2e, 0x7d, 0x32);
const QColor red(0xc6, 0x28, 0x28);
const QColor blue(0x15, 0x65, 0xc0);
const QColor paper(0xfa, 0xfa, 0xfa);
const QColor amber(0xef, 0x8f, 0x00);

using Glyph = std::function<void(QPainter&)>;

// Round caps reach half the width past each end point, which the coordinates have to leave room
// for: plus with reach 10 and width 5 ends at 16 + 10 + 2.5 = 28.5 of 32.
QPen strokePen(const QColor& color, qreal width)
{
    return QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Leaves its pen set on the painter; a shape without an outline that follows must set Qt::NoPen
// again.
void line(QPainter& p, const QColor& color, qreal width, QPointF from, QPointF to)
{
    p.setPen(strokePen(color, width));
    p.drawLine(from, to);
}

// Spans 2 to 30 on the grid. Signs drawn on it use a shorter reach than on their own, so that a
// rim of the disc stays visible around them.
void disc(QPainter& p, const QColor& color)
{
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(16, 16), 14, 14);
}

void plus(QPainter& p, const QColor& color, qreal reach = 10)
{
    line(p, color, 5, {16, 16 - reach}, {16, 16 + reach});
    line(p, color, 5, {16 - reach, 16}, {16 + reach, 16});
}

void minus(QPainter& p, const QColor& color, qreal reach = 10)
{
    line(p, color, 5, {16 - reach, 16}, {16 + reach, 16});
}

// Reach counts along each axis, so an arm is longer than it says: reach 8 gives about 11.3 from
// the centre. That is why the cross on a disc takes 6 where the plus takes 8.
void cross(QPainter& p, const QColor& color, qreal reach = 8)
{
    line(p, color, 5, {16 - reach, 16 - reach}, {16 + reach, 16 + reach});
    line(p, color, 5, {16 + reach, 16 - reach}, {16 - reach, 16 + reach});
}

void check(QPainter& p, const QColor& color)
{
    p.setPen(strokePen(color, 5));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{6, 17}, {13, 24}, {26, 9}}));
}

// Everything drawn by body turned by degrees around the centre.
void turned(QPainter& p, qreal degrees, const std::function<void(QPainter&)>& body)
{
    // Restoring also brings back the pen and brush, so nothing that body sets outlasts the turn.
    p.save();
    // Qt applies the last transform to the points first: the centre moves to the origin, the turn
    // happens there, and the centre moves back. With y pointing down, positive degrees turn
    // clockwise, so a tip at (16, 3) lands at (29, 16) for 90 degrees.
    p.translate(16, 16);
    p.rotate(degrees);
    p.translate(-16, -16);
    body(p);
    p.restore();
}

// A block arrow pointing up; other directions are turns of it.
void blockArrow(QPainter& p)
{
    // The arrow spans 3 to 29 both ways, evenly around 16, so its quarter turns fill the same
    // area.
    p.setPen(strokePen(blue.darker(130), 1.5));
    p.setBrush(blue);
    p.drawPolygon(QPolygonF({{16, 3}, {29, 16}, {21, 16}, {21, 29}, {11, 29}, {11, 16}, {3, 16}}));
}

// A chevron pointing up, at the given height.
void chevron(QPainter& p, qreal top)
{
    // The tip lies at top and the arms end 10 below it. A top of 11 spans 11 to 21, centred on 16,
    // so the single arrows stay centred when turned.
    p.setPen(strokePen(blue, 4.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({{6, top + 10}, {16, top}, {26, top + 10}}));
}

// A shaft with a chevron at each end, along the vertical axis: what the
// touch button of a handle shows for the way the handle moves.
void twoWayArrow(QPainter& p)
{
    // The shaft stops 2 short of the tips at 3 and 29; with its round caps it reaches 3.5 and 28.5
    // and doesn't poke through them.
    line(p, blue, 3, {16, 5}, {16, 27});
    chevron(p, 3);
    turned(p, 180, [](QPainter& q) { chevron(q, 3); });
}

void page(QPainter& p, const QRectF& r)
{
    // The cut corner grows with the page: 18 wide gives a fold of 5.4. The outline leaves the
    // corner out, and the polyline below draws the flap's two inner edges.
    const qreal fold = r.width() * 0.3;
    p.setPen(strokePen(ink, 2));
    p.setBrush(paper);
    p.drawPolygon(QPolygonF({r.topLeft(), {r.right() - fold, r.top()}, {r.right(), r.top() + fold},
                             r.bottomRight(), r.bottomLeft()}));
    p.drawPolyline(QPolygonF({{r.right() - fold, r.top()}, {r.right() - fold, r.top() + fold},
                              {r.right(), r.top() + fold}}));
}

void textLines(QPainter& p, const QRectF& r, int count)
{
    p.setPen(strokePen(ink.lighter(160), 1.5));
    for (int i = 0; i < count; ++i) {
        // Dividing by count + 1 keeps the lines off the top and bottom edges: four lines in a
        // height of 16 from 8 lie at 11.2, 14.4, 17.6 and 20.8.
        const qreal y = r.top() + r.height() * (i + 1) / (count + 1);
        p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
    }
}

void gear(QPainter& p, QPointF centre, qreal radius, const QColor& color)
{
    p.save();
    p.translate(centre);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // A tooth starts inside the rim, so no gap shows between it and the ring. For radius 10 it is
    // 3.5 wide and runs from 7.2 to 12.1 off the centre, clear of the hole, which ends at 4.
    const qreal tooth = radius * 0.35;
    for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(-tooth / 2, -radius - tooth * 0.6, tooth, tooth * 1.4));
        p.rotate(45);
    }
    // Two ellipses in one path leave a hole, since QPainterPath fills by the odd-even rule by
    // default; what lies behind the gear shows through it.
    QPainterPath ring;
    ring.addEllipse(QPointF(0, 0), radius, radius);
    ring.addEllipse(QPointF(0, 0), radius * 0.4, radius * 0.4);
    p.drawPath(ring);
    p.restore();
}

void trash(QPainter& p, const QColor& color)
{
    // The can is an outline only, so the background shows through; the lid and its handle are
    // separate strokes above it.
    p.setPen(strokePen(color, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawPolygon(QPolygonF({{8, 10}, {24, 10}, {22, 29}, {10, 29}}));
    p.drawLine(QPointF(5, 7), QPointF(27, 7));
    p.drawLine(QPointF(13, 7), QPointF(14, 4));
    p.drawLine(QPointF(14, 4), QPointF(18, 4));
    p.drawLine(QPointF(18, 4), QPointF(19, 7));
    for (qreal x : {13.0, 16.0, 19.0})
        p.drawLine(QPointF(x, 14), QPointF(x, 25));
}

void magnifier(QPainter& p)
{
    // The lens is centred on (13, 13), not on the grid's centre, and the signs of the zoom icons
    // are placed around that point. Moving the lens means moving them too.
    p.setPen(strokePen(ink, 3.5));
    p.setBrush(QColor(0xe3, 0xf2, 0xfd));
    p.drawEllipse(QPointF(13, 13), 9, 9);
    line(p, ink, 5, {20, 20}, {28, 28});
}

void scissors(QPainter& p)
{
    p.setPen(strokePen(ink, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(9, 24), 4.5, 4.5);
    p.drawEllipse(QPointF(23, 24), 4.5, 4.5);
    // Each blade starts at one loop and leans to the other side, so the two cross at about (16,
    // 13).
    line(p, ink, 2.5, {12, 20}, {22, 3});
    line(p, ink, 2.5, {20, 20}, {10, 3});
}

void pencil(QPainter& p)
{
    // Drawn upright with the tip at the bottom; the clockwise turn brings the tip to the lower
    // left, near (7, 25).
    turned(p, 45, [](QPainter& q) {
        q.setPen(strokePen(ink, 1.5));
        q.setBrush(amber);
        q.drawRect(QRectF(12, 2, 8, 19));
        q.setBrush(paper);
        q.drawPolygon(QPolygonF({{12, 21}, {20, 21}, {16, 29}}));
        // Painted last, because it covers the top end of the amber shaft.
        q.setBrush(red);
        q.drawRect(QRectF(12, 2, 8, 4));
    });
}

void printer(QPainter& p)
{
    // Back to front: the body covers the lower edge of the sheet going in, and the sheet coming
    // out covers the body.
    p.setPen(strokePen(ink, 2));
    p.setBrush(paper);
    p.drawRect(QRectF(9, 3, 14, 9));
    p.setBrush(ink.lighter(180));
    p.drawRoundedRect(QRectF(3, 11, 26, 12), 2, 2);
    p.setBrush(paper);
    p.drawRect(QRectF(9, 19, 14, 10));
    textLines(p, QRectF(11, 20, 10, 8), 2);
}

void camera(QPainter& p)
{
    p.setPen(strokePen(ink, 2));
    p.setBrush(ink.lighter(180));
    p.drawRoundedRect(QRectF(3, 9, 26, 18), 3, 3);
    p.drawRect(QRectF(11, 5, 10, 4));
    p.setBrush(paper);
    p.drawEllipse(QPointF(16, 18), 6, 6);
    p.setBrush(blue);
    p.drawEllipse(QPointF(16, 18), 3, 3);
}

void person(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    p.drawEllipse(QPointF(16, 10), 6, 6);
    QPainterPath shoulders;
    shoulders.moveTo(4, 30);
    // Both control points lie at 18, but the curve climbs only three quarters of the way to them,
    // to 21. That leaves a gap below the head, which ends at 16.
    shoulders.cubicTo(4, 18, 28, 18, 28, 30);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
}

void clock(QPainter& p)
{
    p.setPen(strokePen(ink, 2.5));
    p.setBrush(paper);
    p.drawEllipse(QPointF(16, 16), 12, 12);
    line(p, ink, 2.5, {16, 16}, {16, 8});
    line(p, ink, 2.5, {16, 16}, {22, 19});
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    // A downward arrowhead on the left of the rim, at x = 4, makes the circle read as an arrow
    // running anticlockwise.
    p.drawPolygon(QPolygonF({{1, 12}, {9, 12}, {5, 18}}));
}

void door(QPainter& p)
{
    p.setPen(strokePen(ink, 2.5));
    p.setBrush(QColor(0xd7, 0xcc, 0xc8));
    p.drawRect(QRectF(4, 3, 14, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(15, 17), 1.5, 1.5);
    line(p, red, 3.5, {13, 16}, {28, 16});
    // line left its red pen set; an outline of 3.5 would widen the arrowhead past the right end of
    // its tip.
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawPolygon(QPolygonF({{30, 16}, {23, 10}, {23, 22}}));
}

void clipboard(QPainter& p)
{
    p.setPen(strokePen(ink, 2));
    p.setBrush(QColor(0xbc, 0xaa, 0xa4));
    p.drawRoundedRect(QRectF(5, 5, 22, 25), 2, 2);
    p.setBrush(ink);
    p.drawRect(QRectF(11, 2, 10, 5));
    page(p, QRectF(9, 10, 14, 17));
    textLines(p, QRectF(11, 13, 10, 13), 3);
}

// Corner brackets around the whole picture.
void zoomFrame(QPainter& p)
{
    p.setPen(strokePen(blue, 2.5));
    p.setBrush(Qt::NoBrush);
    for (int corner = 0; corner < 4; ++corner) {
        // The bracket is defined for the top left corner; the quarter turns carry it to the other
        // three.
        turned(p, 90 * corner, [](QPainter& q) { q.drawPolyline(QPolygonF({{2, 9}, {2, 2}, {9, 2}})); });
    }
}

void placeholder(QPainter& p)
{
    QPen frame = strokePen(ink.lighter(150), 2);
    frame.setStyle(Qt::DashLine);
    p.setPen(frame);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(3, 3, 26, 26), 4, 4);
    QPainterPath question;
    question.moveTo(11, 12);
    // Qt counts angles anticlockwise from three o'clock, so this starts at the left, (11, 11), and
    // runs clockwise over the top and right to the bottom, (16, 16), where the stem goes on. The
    // brush is still Qt::NoBrush, otherwise the hook would be filled.
    question.arcTo(QRectF(11, 6, 10, 10), 180, -270);
    question.lineTo(16, 20);
    p.setPen(strokePen(ink, 3));
    p.drawPath(question);
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawEllipse(QPointF(16, 25), 2, 2);
}

const std::map<QString, Glyph>& glyphTable()
{
    // Built on the first call and kept. Names are case-sensitive, and "add" and "Add" are
    // different pictures. Each function must stay within the 32 by 32 grid, since draw has set the
    // scale already; directions are turns of one upward shape.
    static const std::map<QString, Glyph> table = {
        {"add", [](QPainter& p) { plus(p, green); }},
        {"Add", [](QPainter& p) { disc(p, green); plus(p, Qt::white, 8); }},
        {"remove", [](QPainter& p) { minus(p, red); }},
        {"Remove", [](QPainter& p) { disc(p, red); minus(p, Qt::white, 8); }},
        {"cancel", [](QPainter& p) { cross(p, red); }},
        {"Cancel", [](QPainter& p) { disc(p, red); cross(p, Qt::white, 6); }},
        {"delete", [](QPainter& p) { trash(p, ink); }},
        {"Delete", [](QPainter& p) { trash(p, red); }},
        {"Ok", [](QPainter& p) { check(p, green); }},
        {"Exit", door},
        {"Configure", [](QPainter& p) { gear(p, {16, 16}, 10, ink); }},
        {"ConfigureFileEditor",
         [](QPainter& p) {
             page(p, QRectF(4, 2, 18, 26));
             textLines(p, QRectF(7, 8, 10, 16), 4);
             gear(p, {23, 23}, 6, blue);
         }},
        {"Screenshot", camera},
        {"Up", blockArrow},
        {"Down", [](QPainter& p) { turned(p, 180, blockArrow); }},
        {"Back", [](QPainter& p) { turned(p, 270, blockArrow); }},
        {"Forward", [](QPainter& p) { turned(p, 90, blockArrow); }},
        {"UpArrow", [](QPainter& p) { chevron(p, 11); }},
        {"DownArrow", [](QPainter& p) { turned(p, 180, [](QPainter& q) { chevron(q, 11); }); }},
        {"LeftArrow", [](QPainter& p) { turned(p, 270, [](QPainter& q) { chevron(q, 11); }); }},
        {"RightArrow", [](QPainter& p) { turned(p, 90, [](QPainter& q) { chevron(q, 11); }); }},
        {"DoubleUpArrow", [](QPainter& p) { chevron(p, 5); chevron(p, 16); }},
        {"DoubleDownArrow",
         [](QPainter& p) { turned(p, 180, [](QPainter& q) { chevron(q, 5); chevron(q, 16); }); }},
        {"DoubleLeftArrow",
         [](QPainter& p) { turned(p, 270, [](QPainter& q) { chevron(q, 5); chevron(q, 16); }); }},
        {"DoubleRightArrow",
         [](QPainter& p) { turned(p, 90, [](QPainter& q) { chevron(q, 5); chevron(q, 16); }); }},
        {"Cut", scissors},
        {"New",
         [](QPainter& p) {
             page(p, QRectF(5, 3, 18, 26));
             line(p, green, 3, {24, 20}, {24, 30});
             line(p, green, 3, {19, 25}, {29, 25});
         }},
        {"Copy",
         [](QPainter& p) {
             page(p, QRectF(3, 2, 16, 21));
             // The front page is filled, so it hides the part of the back page it overlaps.
             page(p, QRectF(12, 9, 16, 21));
             textLines(p, QRectF(14, 14, 10, 14), 3);
         }},
        {"Paste", clipboard},
        {"Edit", pencil},
        {"Find", magnifier},
        {"Zoom",
         [](QPainter& p) {
             magnifier(p);
             p.setPen(Qt::NoPen);
             p.setBrush(ink);
             p.drawEllipse(QPointF(13, 13), 2.5, 2.5);
         }},
        {"ZoomIn",
         [](QPainter& p) {
             magnifier(p);
             line(p, ink, 2.5, {13, 8}, {13, 18});
             line(p, ink, 2.5, {8, 13}, {18, 13});
         }},
        {"ZoomOut",
         [](QPainter& p) {
             magnifier(p);
             line(p, ink, 2.5, {8, 13}, {18, 13});
         }},
        {"ZoomFit",
         [](QPainter& p) {
             // The magnifier shrinks around the grid's centre to make room for the brackets. The
             // restore has to come before zoomFrame, or the brackets would shrink as well.
             p.save();
             p.translate(16, 16);
             p.scale(0.65, 0.65);
             p.translate(-16, -16);
             magnifier(p);
             p.restore();
             zoomFrame(p);
         }},
        {"Print", printer},
        {"PatientViewer", person},
        {"History", clock},
        {"MoveUpDown", twoWayArrow},
        {"MoveLeftRight", [](QPainter& p) { turned(p, 90, twoWayArrow); }},
        {"MoveAll",
         [](QPainter& p) {
             twoWayArrow(p);
             turned(p, 90, twoWayArrow);
         }},
        {"placeholder", placeholder},
    };
    return table;
}

// The layers of a retina as a B-scan shows them, across the rectangle:
// bright and dark bands that dip at the fovea in the middle.
void retinaBands(QPainter& p, const QRectF& r)
{
    struct Band
    {
        qreal depth;
        qreal thickness;
        QColor color;
    };
    // Depth and thickness are fractions of the rectangle's height. Away from the middle each band
    // begins where the one before it ends, and the last ends at 0.88, which leaves room for the
    // dip.
    const Band bands[] = {
        {0.00, 0.10, QColor(0xcf, 0xd8, 0xdc)}, {0.10, 0.16, QColor(0x78, 0x90, 0x9c)},
        {0.26, 0.10, QColor(0xb0, 0xbe, 0xc5)}, {0.36, 0.14, QColor(0x54, 0x6e, 0x7a)},
        {0.50, 0.08, QColor(0xff, 0xe0, 0x82)}, {0.58, 0.12, QColor(0xff, 0xb3, 0x00)},
        {0.70, 0.18, QColor(0xe6, 0x51, 0x00)},
    };
    const int steps = 64;
    for (const Band& band : bands) {
        QPolygonF upper;
        QPolygonF lower;
        for (int i = 0; i <= steps; ++i) {
            const qreal t = qreal(i) / steps;
            const qreal x = r.left() + t * r.width();
            // Maps the width to -3.5 to 3.5, where the bell curve below is practically zero at
            // both ends, so the bands run flat into the sides.
            const qreal centred = (t - 0.5) * 7.0;
            // The inner layers thin out in the pit; the outer ones keep on.
            const qreal pit = std::exp(-centred * centred) * (1.0 - band.depth) * 0.35;
            upper << QPointF(x, r.top() + r.height() * (band.depth + pit));
            // The lower edge dips by only 0.8 of the upper one's, which thins the band: in the
            // middle the first goes from 0.10 to 0.10 - 0.2 * 0.35 = 0.03, the last only from 0.18
            // to about 0.16.
            lower << QPointF(x, r.top() + r.height() * (band.depth + band.thickness + pit * 0.8));
        }
        // The lower edge is appended backwards so that the outline runs round the band; in forward
        // order it would cross itself.
        QPolygonF shape = upper;
        for (int i = lower.size() - 1; i >= 0; --i)
            shape << lower[i];
        p.setPen(Qt::NoPen);
        p.setBrush(band.color);
        p.drawPolygon(shape);
    }
}

void splash(QPainter& p, const QSize& size)
{
    QLinearGradient sky(0, 0, 0, size.height());
    sky.setColorAt(0, QColor(0x0d, 0x1b, 0x2a));
    sky.setColorAt(1, QColor(0x1b, 0x3a, 0x5c));
    p.fillRect(QRect(QPoint(0, 0), size), sky);
    // A pale strip along the bottom, where the start-up messages appear in
    // black by default.
    p.fillRect(QRectF(0, size.height() - 40, size.width(), 40), paper);
    // The bands take the height from 0.35 to 0.70, for 640x600 the pixels 210 to 420. The eye's
    // place and the end of its line are set against the same 0.35.
    retinaBands(p, QRectF(0, size.height() * 0.35, size.width(), size.height() * 0.35));
    // An eye above the scan, its line of sight ending where the scan lies.
    const QPointF eye(size.width() / 2.0, size.height() * 0.18);
    const qreal radius = size.height() * 0.09;
    p.setPen(strokePen(paper, 4));
    p.setBrush(Qt::NoBrush);
    QPainterPath lids;
    lids.moveTo(eye.x() - radius * 2, eye.y());
    // A quadratic curve reaches half way to its control point, so the lids open 0.8 of the radius
    // each way. The iris at 0.7 fits between them, and the dashed line starts at 0.8, on the lower
    // lid.
    lids.quadTo(eye.x(), eye.y() - radius * 1.6, eye.x() + radius * 2, eye.y());
    lids.quadTo(eye.x(), eye.y() + radius * 1.6, eye.x() - radius * 2, eye.y());
    p.drawPath(lids);
    p.setBrush(blue.lighter(140));
    p.drawEllipse(eye, radius * 0.7, radius * 0.7);
    p.setBrush(QColor(0x0d, 0x1b, 0x2a));
    p.drawEllipse(eye, radius * 0.3, radius * 0.3);
    p.setPen(QPen(amber, 2, Qt::DashLine));
    p.drawLine(QPointF(eye.x(), eye.y() + radius * 0.8), QPointF(eye.x(), size.height() * 0.35));
}

void logo(QPainter& p, const QSize& size)
{
    // The inset of 4 keeps the 3 wide outline inside the picture. Everything else is placed
    // relative to this frame.
    const QRectF frame(4, 4, size.width() - 8, size.height() - 8);
    p.setPen(strokePen(blue.darker(120), 3));
    p.setBrush(paper);
    p.drawRoundedRect(frame, 18, 18);
    retinaBands(p, frame.adjusted(14, frame.height() * 0.45, -14, -14));
    const QPointF eye(frame.center().x(), frame.top() + frame.height() * 0.25);
    const qreal radius = frame.height() * 0.12;
    p.setPen(strokePen(ink, 3));
    p.setBrush(blue.lighter(150));
    p.drawEllipse(eye, radius, radius);
    p.setBrush(ink);
    p.drawEllipse(eye, radius * 0.4, radius * 0.4);
}

using Picture = std::function<void(QPainter&, const QSize&)>;

// Kept apart from the icons because these functions need the size in pixels. A name should be in
// one table only: draw prefers the picture, and glyphs would list it twice.
const std::map<QString, Picture>& pictureTable()
{
    static const std::map<QString, Picture> table = {{"splash", splash}, {"logo", logo}};
    return table;
}

} // namespace

QStringList IconPainter::glyphs()
{
    // Icons come first, then pictures, each in the order of its map, which sorts capitals before
    // small letters.
    QStringList names;
    for (const auto& entry : glyphTable())
        names << entry.first;
    for (const auto& entry : pictureTable())
        names << entry.first;
    return names;
}

QImage IconPainter::draw(const QString& glyph, int size)
{
    return draw(glyph, QSize(size, size));
}

QImage IconPainter::draw(const QString& glyph, const QSize& size)
{
    const auto icon = glyphTable().find(glyph);
    const auto picture = pictureTable().find(glyph);
    // A width or height of zero or less gives a null image just as an unknown name does, so
    // callers can't tell the two apart. Past this point one of the two iterators is valid.
    if ((icon == glyphTable().end() && picture == pictureTable().end()) || size.isEmpty())
        return QImage();
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the transparent ground must be filled in before
    // drawing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    if (picture != pictureTable().end()) {
        picture->second(painter, size);
    } else {
        const int side = std::min(size.width(), size.height());
        // The shift comes before the scale and so counts in pixels. For 64x48 the side is 48, the
        // shift (8, 0) and the scale 1.5, which puts the grid's centre (16, 16) at (32, 24), the
        // middle of the image.
        painter.translate((size.width() - side) / 2.0, (size.height() - side) / 2.0);
        painter.scale(side / 32.0, side / 32.0);
        icon->second(painter);
    }
    // Finishes painting before the image is handed back, as the painter itself lives until the
    // function returns.
    painter.end();
    return image;
}
