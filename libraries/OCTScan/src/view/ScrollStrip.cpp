/*
 * A scroll area that scrolls along one direction only and, across it, asks for the room its
 * contents need. Both size hints are built the same way: across() works out the extent that cannot
 * scroll, and oriented() puts the two extents in width and height order. The event filter keeps
 * the surrounding layout informed when the contents change.
 */
#include "view/ScrollStrip.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace krv::oct {

namespace {

int extent(const QSize& size, Qt::Orientation direction)
{
    return direction == Qt::Vertical ? size.height() : size.width();
}

Qt::Orientation crossing(Qt::Orientation orientation)
{
    return orientation == Qt::Vertical ? Qt::Horizontal : Qt::Vertical;
}

} // namespace

ScrollStrip::ScrollStrip(Qt::Orientation orientation, QWidget* contents, QWidget* parent)
    : QScrollArea(parent), m_orientation(orientation)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    const bool vertical = orientation == Qt::Vertical;
    setVerticalScrollBarPolicy(vertical ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(vertical ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    // Across, the strip grows and shrinks as its contents would; along, it
    // takes what the window gives.
    const QSizePolicy own = contents->sizePolicy();
    setSizePolicy(vertical ? own.horizontalPolicy() : QSizePolicy::Expanding,
                  vertical ? QSizePolicy::Expanding : own.verticalPolicy());
    // The scroll area takes ownership of the contents here.
    setWidget(contents);
    // Contents that grow (check boxes added, a combo box filled with longer
    // names) post themselves a layout request; the layout that holds the
    // strip must hear of it to give the strip the room.
    contents->installEventFilter(this);
}

ScrollStrip::~ScrollStrip() = default;

int ScrollStrip::across(int contentsExtent) const
{
    const QWidget* contents = widget();
    if (!contents)
        return 0;
    const Qt::Orientation direction = crossing(m_orientation);
    const int lowest = extent(contents->minimumSize(), direction);
    const int highest = extent(contents->maximumSize(), direction);
    const QScrollBar* bar = m_orientation == Qt::Vertical ? verticalScrollBar() : horizontalScrollBar();
    // The bar's thickness is always added, shown or not, so that its appearance does not cover or
    // squeeze contents that cannot scroll this way. With a minimum of 200, a wanted extent of 180,
    // a bar of 15 and no frame, the result is 200 + 15 = 215.
    return std::clamp(contentsExtent, lowest, highest) + extent(bar->sizeHint(), direction) + 2 * frameWidth();
}

QSize ScrollStrip::oriented(int along, int acrossExtent) const
{
    // For a vertical strip, 300 along and 215 across give a size 215 wide and 300 high.
    return m_orientation == Qt::Vertical ? QSize(acrossExtent, along) : QSize(along, acrossExtent);
}

QSize ScrollStrip::sizeHint() const
{
    const QWidget* contents = widget();
    if (!contents)
        return QScrollArea::sizeHint();
    const Qt::Orientation direction = crossing(m_orientation);
    // The larger hint counts, since a widget's minimum hint can exceed its preferred one.
    const int wanted =
        std::max(extent(contents->sizeHint(), direction), extent(contents->minimumSizeHint(), direction));
    return oriented(extent(contents->sizeHint(), m_orientation) + 2 * frameWidth(), across(wanted));
}

QSize ScrollStrip::minimumSizeHint() const
{
    const QWidget* contents = widget();
    if (!contents)
        return QScrollArea::minimumSizeHint();
    // Along the strip the scroll area's own small minimum is enough, as the rest can be scrolled
    // to; across, the contents' minimum must fit.
    return oriented(extent(QScrollArea::minimumSizeHint(), m_orientation),
                    across(extent(contents->minimumSizeHint(), crossing(m_orientation))));
}

bool ScrollStrip::eventFilter(QObject* watched, QEvent* event)
{
    // updateGeometry makes the parent layout ask for the hints again. The event is not swallowed
    // but goes on to the base class.
    if (watched == widget() && event->type() == QEvent::LayoutRequest)
        updateGeometry();
    return QScrollArea::eventFilter(watched, event);
}

} // namespace krv::oct
