/*
 * Divides the view among four cells and keeps the split in m_dimensions, each cell's width and
 * height in thousandths of the view. Cells 0 and 1 form the upper row, 2 and 3 the lower one, with
 * 0 and 2 on the left. Drags, zoom buttons and percentage setters all end in an apply rule, which
 * changes shares in pairs that add up to 1000; relayout() then turns them into pixels and picks
 * the handles to show. The rules keep the rows or the columns in line, because splitting one
 * direction resets the other to halves when that is already split.
 */
#include "AppBase/QtQuadView.h"

#include "AppBase/QtQVSimpleSplitter.h"
#include "AppBase/QtQVViewFrame.h"
#include "Base/LogLine.h"
#include "Base/Resources.h"
#include "Base/Settings.h"

#include <QPixmap>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdlib>

namespace {

// How the seven handles are made: orientation (0 horizontal bar, 1 vertical
// bar, 2 crossing) and where their buttons sit, in QtQuadView::Splitter order.
struct SplitterShape
{
    const char* name;
    int orientation;
    int buttonPosition;
    // Given to connect and disconnect alike, so locking removes exactly the connection that
    // unlocking made.
    const char* dragSlot;
};

const SplitterShape splitterShapes[QtQuadView::NUMBER_OF_SPLITTERS] = {
    {"UP", 1, 0, SLOT(m_splitterUPSL(QPoint))},
    {"DOWN", 1, 2, SLOT(m_splitterDOWNSL(QPoint))},
    {"LEFT", 0, 0, SLOT(m_splitterLEFTSL(QPoint))},
    {"RIGHT", 0, 2, SLOT(m_splitterRIGHTSL(QPoint))},
    {"H_CENTER", 0, 1, SLOT(m_splitterH_CENTERSL(QPoint))},
    {"V_CENTER", 1, 1, SLOT(m_splitterV_CENTERSL(QPoint))},
    {"CENTER", 2, 1, SLOT(m_splitterCENTERSL(QPoint))},
};

// The zoom buttons of the outer handles, in button order, with the arrow
// that shows where the handle goes.
struct ZoomButton
{
    QtQuadView::Splitter splitter;
    const char* icon;
    const char* slot;
};

// LeftArrow on UP ends in applyUp(0): the boundary goes to the left edge and cell 1 fills the
// upper row.
const ZoomButton zoomButtons[] = {
    {QtQuadView::UP, "LeftArrow", SLOT(zoomHURSL())},
    {QtQuadView::UP, "ZoomFit", SLOT(zoomHUMSL())},
    {QtQuadView::UP, "RightArrow", SLOT(zoomHULSL())},
    {QtQuadView::DOWN, "LeftArrow", SLOT(zoomHLRSL())},
    {QtQuadView::DOWN, "ZoomFit", SLOT(zoomHLMSL())},
    {QtQuadView::DOWN, "RightArrow", SLOT(zoomHLLSL())},
    {QtQuadView::LEFT, "UpArrow", SLOT(zoomVLLSL())},
    {QtQuadView::LEFT, "ZoomFit", SLOT(zoomVMLSL())},
    {QtQuadView::LEFT, "DownArrow", SLOT(zoomVULSL())},
    {QtQuadView::RIGHT, "UpArrow", SLOT(zoomVLRSL())},
    {QtQuadView::RIGHT, "ZoomFit", SLOT(zoomVMRSL())},
    {QtQuadView::RIGHT, "DownArrow", SLOT(zoomVURSL())},
};

// Shares are whole thousandths: this is the whole width or height, the next one the even split.
constexpr int full = 1000;
constexpr int half = 500;

int buttonTimeout()
{
    return krv::Settings::get("Korvel/Application/QtQuadView/ExpandButtonTimeoutInMS", 2000);
}

// p percent of a length; the percentage setters check their range, the
// per-cell ones do not, so the product may be large.
qint64 percentOf(qint64 length, int percent)
{
    // The division cuts off the fraction: 33 percent of 1024 pixels gives 337.
    return length * percent / 100;
}

} // namespace

QtQuadView::QtQuadView(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    updateGap();

    for (auto& frame : m_frames) {
        frame = new QtQVViewFrame(this);
        setViewFrameStyle(frame);
        connect(frame, SIGNAL(getFocus(QtQVViewFrame*)), this, SLOT(currentViewChangedSL(QtQVViewFrame*)));
    }
    createSplitters();

    // Starts as locked so that the call below does not return early; it makes the drag connections
    // and so needs the handles to exist.
    m_aspectRatioLocked = true;
    unlockAspectRatio();

    m_buttonHideTimer = new QTimer(this);
    m_buttonHideTimer->setSingleShot(true);
    connect(m_buttonHideTimer, SIGNAL(timeout()), this, SLOT(hideButtonsSL()));
    // The zoom buttons can be seen at first and go when this time runs out.
    m_buttonHideTimer->start(buttonTimeout());

    resetShapes();
}

QtQuadView::~QtQuadView() = default;

void QtQuadView::createSplitters()
{
    for (int i = 0; i < NUMBER_OF_SPLITTERS; ++i) {
        const SplitterShape& shape = splitterShapes[i];
        m_splitters[i] = new QtQVSimpleSplitter(this, shape.orientation, shape.buttonPosition);
        m_splitters[i]->setObjectName(QString::fromLatin1(shape.name));
    }
    for (const ZoomButton& zoom : zoomButtons) {
        const QPixmap picture = Resources::icon(QString::fromLatin1(zoom.icon)).pixmap(QSize(32, 32));
        QPushButton* button = m_splitters[zoom.splitter]->createButton(&picture);
        connect(button, SIGNAL(clicked()), this, zoom.slot);
    }
}

// Connecting twice would run every drag slot twice for one move. The callers prevent that by
// testing m_aspectRatioLocked first.
void QtQuadView::connectSplitters(bool connected)
{
    for (int i = 0; i < NUMBER_OF_SPLITTERS; ++i) {
        QtQVSimpleSplitter* splitter = m_splitters[i];
        if (connected) {
            connect(splitter, SIGNAL(mouseMove(QPoint)), this, splitterShapes[i].dragSlot);
            connect(splitter, SIGNAL(mouseOverWidget(bool)), this, SLOT(controlButtonHideTimeSL(bool)));
        } else {
            disconnect(splitter, SIGNAL(mouseMove(QPoint)), this, splitterShapes[i].dragSlot);
            disconnect(splitter, SIGNAL(mouseOverWidget(bool)), this, SLOT(controlButtonHideTimeSL(bool)));
        }
    }
}

void QtQuadView::resetShapes()
{
    for (QtQVViewFrame* frame : m_frames)
        setViewFrameStyle(frame);
    setAllShares(half);
    relayout();
    updateGeometry();
}

void QtQuadView::setViewFrameStyle(QFrame* frame)
{
    frame->setFrameShape(QFrame::Box);
    frame->setFrameShadow(QFrame::Plain);
    frame->setLineWidth(0);
}

QSize QtQuadView::sizeHint() const
{
    return krv::Settings::get("Korvel/Application/QtQuadView/InitialSize", QSize(1024, 1024));
}

QtQVViewFrame* QtQuadView::getView(int index) const
{
    return index >= 0 && index < getNumberOfViews() ? m_frames[index] : nullptr;
}

int QtQuadView::getCurrentView() const
{
    const auto found = std::find(m_frames.begin(), m_frames.end(), m_currentFrame);
    return m_currentFrame && found != m_frames.end() ? static_cast<int>(found - m_frames.begin()) : -1;
}

void QtQuadView::viewerDimensions(QSize& r0, QSize& r1, QSize& r2, QSize& r3) const
{
    r0 = m_dimensions[0];
    r1 = m_dimensions[1];
    r2 = m_dimensions[2];
    r3 = m_dimensions[3];
}

// ---- geometry -----------------------------------------------------------

void QtQuadView::updateGap()
{
    // Whole thousands decide: a width up to 2999 gives a gap of 3, up to 7999 one of 5, and
    // anything wider 7.
    const int thousands = width() / 1000;
    m_gap = thousands <= 2 ? 3 : thousands < 8 ? 5 : 7;
    m_margin = 2 * m_gap;
}

void QtQuadView::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
}

void QtQuadView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Both placing steps read the gap and the margin, so these are renewed first.
    updateGap();
    relayout();
}

void QtQuadView::relayout()
{
    placeCells();
    placeHandles();
}

void QtQuadView::placeCells()
{
    const int W = width();
    const int H = height();
    const int g = m_gap;
    const int m = m_margin;
    const auto w = [this](int cell) { return m_dimensions[cell].width(); };
    const auto h = [this](int cell) { return m_dimensions[cell].height(); };

    // The corners are inclusive. With W = 1000, a gap of 3, a margin of 6 and shares of 500, cell
    // 0 covers x from 6 to 497 and cell 1 from 503 to 993. The 5 pixels from 498 to 502 are left
    // for the handle.
    const QRect cells[4] = {
        QRect(QPoint(m, m), QPoint(W * w(0) / full - g, H * h(0) / full - g)),
        QRect(QPoint(W - W * w(1) / full + g, m), QPoint(W - m - 1, H * h(1) / full - g)),
        QRect(QPoint(m, H - H * h(2) / full + g), QPoint(W * w(2) / full - g, H - m - 1)),
        QRect(QPoint(W - W * w(3) / full + g, H - H * h(3) / full + g), QPoint(W - m - 1, H - m - 1)),
    };
    for (int cell = 0; cell < 4; ++cell) {
        m_frames[cell]->setGeometry(cells[cell]);
        // A cell with a share of 0 gets an inverted rectangle above, so it must not be shown.
        m_frames[cell]->setVisible(w(cell) != 0 && h(cell) != 0);
    }
}

void QtQuadView::placeHandles()
{
    const int W = width();
    const int H = height();
    const int g = m_gap;
    const int m = m_margin;
    // The x of the upper and lower vertical handle, the y of the left and
    // right horizontal one; handles within 20 pixels of each other join.
    int b = W * m_dimensions[0].width() / full;
    int c = H * m_dimensions[0].height() / full;
    // Counted from the right edge with the same rounding as cell 3 in placeCells(), so that the
    // handle meets that cell's gap.
    const int C = W - W * m_dimensions[3].width() / full;
    const int B = H - H * m_dimensions[3].height() / full;
    // Made exactly equal, because the conditions below compare for equality to choose between the
    // centre bars and the crossing.
    if (std::abs(b - C) <= 20)
        b = C;
    if (std::abs(c - B) <= 20)
        c = B;

    struct Placement
    {
        bool shown;
        QPoint topLeft;
        QPoint bottomRight;
    };
    // At an even split both pairs are equal, so CENTER shows and the two centre bars do not. With
    // W = 1000 and the upper boundary moved to 300, b is 300 and C is 500: H_CENTER then runs from
    // x = 303 to 497 between the two vertical handles, and CENTER is hidden.
    const Placement placements[NUMBER_OF_SPLITTERS] = {
        {c != 0, {b - g + 1, m}, {b + g - 1, std::min(c, B) - g}},
        {H - B != 0, {C - g + 1, std::max(c, B) + g}, {C + g - 1, H - 1 - m}},
        {C != 0, {m, c - g + 1}, {std::min(b, C) - g, c + g - 1}},
        {W - C != 0, {std::max(b, C) + g, B - g + 1}, {W - 1 - m, B + g - 1}},
        {b != C, {std::min(b, C) + g, c - g + 1}, {std::max(b, C) - g, c + g - 1}},
        {c != B, {b - g + 1, std::min(c, B) + g}, {b + g - 1, std::max(c, B) - g}},
        {b == C && c == B, {b - g + 1, c - g + 1}, {b + g - 1, c + g - 1}},
    };
    for (int i = 0; i < NUMBER_OF_SPLITTERS; ++i) {
        // Placed before it is shown, so that show() judges the room for the buttons by the new
        // length.
        m_splitters[i]->setPosition(placements[i].topLeft, placements[i].bottomRight);
        if (placements[i].shown)
            m_splitters[i]->show();
        else
            m_splitters[i]->hide();
    }
}

// ---- shares ---------------------------------------------------------------

int QtQuadView::snap(int value)
{
    // Shares close to a stop jump to it: 49 gives 0, 471 to 529 give 500 and 951 gives 1000, while
    // 50, 470, 530 and 950 stay. Positions outside the view end at 0 or 1000, which keeps the
    // shares of a drag in range.
    if (value < 50)
        return 0;
    if (value > 470 && value < 530)
        return half;
    if (value > 950)
        return full;
    return value;
}

// The neighbour is the boundary of the opposite row or column, measured from the same edge. The
// zero edge goes before it and it goes before the middle: with a neighbour at 60, 40 gives 0; with
// one at 460, 505 gives 460.
int QtQuadView::snap(int value, int neighbour)
{
    if (value < 50)
        return 0;
    if (std::abs(value - neighbour) < 50)
        return neighbour;
    return snap(value);
}

void QtQuadView::setAllShares(int value)
{
    for (QSize& cell : m_dimensions)
        cell = QSize(value, value);
}

// Rows divided at different places need one straight line between them. With heights 700 and 300
// on the left but 500 and 500 on the right, all four become 500; heights already in line are kept.
void QtQuadView::resetHeightsUnlessAligned()
{
    const auto h = [this](int cell) { return m_dimensions[cell].height(); };
    if (h(0) != h(1) || h(2) != h(3)) {
        for (QSize& cell : m_dimensions)
            cell.setHeight(half);
    }
}

// The same for columns divided at different heights: they need one straight vertical line, or all
// widths go back to 500.
void QtQuadView::resetWidthsUnlessAligned()
{
    const auto w = [this](int cell) { return m_dimensions[cell].width(); };
    if (w(0) != w(2) || w(1) != w(3)) {
        for (QSize& cell : m_dimensions)
            cell.setWidth(half);
    }
}

// The value is the share of cell 0 and cell 1 gets the rest: 300 leaves 700. The lower row keeps
// its own boundary unless the reset changes nothing but heights, which it leaves alone too.
void QtQuadView::applyUp(int value)
{
    m_dimensions[0].setWidth(value);
    m_dimensions[1].setWidth(full - value);
    resetHeightsUnlessAligned();
}

void QtQuadView::applyDown(int value)
{
    m_dimensions[2].setWidth(value);
    m_dimensions[3].setWidth(full - value);
    resetHeightsUnlessAligned();
}

// Moves the boundary in the left column only; the right column keeps its heights.
void QtQuadView::applyLeft(int value)
{
    m_dimensions[0].setHeight(value);
    m_dimensions[2].setHeight(full - value);
    resetWidthsUnlessAligned();
}

void QtQuadView::applyRight(int value)
{
    m_dimensions[1].setHeight(value);
    m_dimensions[3].setHeight(full - value);
    resetWidthsUnlessAligned();
}

// Both columns get the same heights, so the rows are in line afterwards and no reset is needed.
// The widths may still differ between the rows.
void QtQuadView::applyRows(int value)
{
    m_dimensions[0].setHeight(value);
    m_dimensions[1].setHeight(value);
    m_dimensions[2].setHeight(full - value);
    m_dimensions[3].setHeight(full - value);
}

// Both rows get the same widths, which puts the columns in line; the heights stay as they are.
void QtQuadView::applyColumns(int value)
{
    m_dimensions[0].setWidth(value);
    m_dimensions[2].setWidth(value);
    m_dimensions[1].setWidth(full - value);
    m_dimensions[3].setWidth(full - value);
}

bool QtQuadView::perMille(const QPoint& global, int& x, int& y) const
{
    // A collapsed or not yet laid out view has nothing to divide.
    if (width() <= 0 || height() <= 0)
        return false;
    const QPoint local = mapFromGlobal(global);
    // Multiplied in 64 bits so that the product cannot overflow. On a width of 1920, x = 480 gives
    // 250. A point outside gives a value below 0 or above 1000, which snap() brings back.
    x = static_cast<int>(qint64(local.x()) * full / width());
    y = static_cast<int>(qint64(local.y()) * full / height());
    return true;
}

QPoint QtQuadView::globalAt(qint64 x, qint64 y) const
{
    // Anything beyond the view snaps to its edge: keep it in a range that a
    // point can hold.
    const qint64 W = width();
    const qint64 H = height();
    // On a width of 1000, x = 3000 is cut to 2000, which still counts as 2000 thousandths and
    // snaps to 1000.
    return mapToGlobal(QPoint(static_cast<int>(std::clamp(x, -W, 2 * W)),
                              static_cast<int>(std::clamp(y, -H, 2 * H))));
}

// ---- drags and zoom buttons ----------------------------------------------

template <typename Rule>
void QtQuadView::drag(const QPoint& global, Rule rule)
{
    int x = 0;
    int y = 0;
    // Without an area no rule runs, so the shares stay as they were.
    if (!perMille(global, x, y))
        return;
    rule(x, y);
    relayout();
}

// A button sets an exact share, with no mouse position and no snapping, so this also works on a
// view without area.
void QtQuadView::zoom(void (QtQuadView::*rule)(int), int value)
{
    (this->*rule)(value);
    relayout();
}

void QtQuadView::m_splitterUPSL(QPoint position)
{
    // Snapping to the width of cell 2 lets the user line the two rows up again, which brings the
    // crossing back if the columns are in line too.
    drag(position, [this](int x, int) { applyUp(snap(x, m_dimensions[2].width())); });
}

void QtQuadView::m_splitterDOWNSL(QPoint position)
{
    drag(position, [this](int x, int) { applyDown(snap(x, m_dimensions[0].width())); });
}

void QtQuadView::m_splitterLEFTSL(QPoint position)
{
    // The neighbour is the boundary of the right column, given by the height of cell 1.
    drag(position, [this](int, int y) { applyLeft(snap(y, m_dimensions[1].height())); });
}

void QtQuadView::m_splitterRIGHTSL(QPoint position)
{
    drag(position, [this](int, int y) { applyRight(snap(y, m_dimensions[0].height())); });
}

void QtQuadView::m_splitterH_CENTERSL(QPoint position)
{
    // Both columns move together, so there is no neighbour to snap to.
    drag(position, [this](int, int y) { applyRows(snap(y)); });
}

void QtQuadView::m_splitterV_CENTERSL(QPoint position)
{
    drag(position, [this](int x, int) { applyColumns(snap(x)); });
}

void QtQuadView::m_splitterCENTERSL(QPoint position)
{
    drag(position, [this](int x, int y) {
        // Widths and heights are independent here: a point at 480 and 700 gives columns of 500 and
        // 500 and rows of 700 and 300.
        applyColumns(snap(x));
        applyRows(snap(y));
    });
}

// Cell 0 takes the whole upper row; cell 1 drops to a width of 0 and is hidden.
void QtQuadView::zoomHULSL()
{
    zoom(&QtQuadView::applyUp, full);
}

void QtQuadView::zoomHUMSL()
{
    zoom(&QtQuadView::applyUp, half);
}

void QtQuadView::zoomHURSL()
{
    zoom(&QtQuadView::applyUp, 0);
}

void QtQuadView::zoomHLLSL()
{
    zoom(&QtQuadView::applyDown, full);
}

void QtQuadView::zoomHLMSL()
{
    zoom(&QtQuadView::applyDown, half);
}

void QtQuadView::zoomHLRSL()
{
    zoom(&QtQuadView::applyDown, 0);
}

// Cell 0 takes the whole left column and cell 2 is hidden.
void QtQuadView::zoomVULSL()
{
    zoom(&QtQuadView::applyLeft, full);
}

void QtQuadView::zoomVMLSL()
{
    zoom(&QtQuadView::applyLeft, half);
}

void QtQuadView::zoomVLLSL()
{
    zoom(&QtQuadView::applyLeft, 0);
}

void QtQuadView::zoomVURSL()
{
    zoom(&QtQuadView::applyRight, full);
}

void QtQuadView::zoomVMRSL()
{
    zoom(&QtQuadView::applyRight, half);
}

// The upper share becomes 0, so cell 3 takes the whole right column.
void QtQuadView::zoomVLRSL()
{
    zoom(&QtQuadView::applyRight, 0);
}

// ---- setters --------------------------------------------------------------
// Each runs the rule of a handle on a pixel position, so a view without
// area ignores them as it ignores drags.

void QtQuadView::setViewDimension(int horizontal, int vertical)
{
    if (horizontal < 0 || horizontal > 100 || vertical < 0 || vertical > 100) {
        KRV_LOG("CaERROR") << "setViewDimension() invalid dimensions (" << horizontal << ", " << vertical << ")";
        return;
    }
    // The percentages go through the snapping of a drag: on a view of 1000 pixels 48 percent ends
    // as an even split and 3 percent as 0.
    m_splitterCENTERSL(globalAt(percentOf(width(), horizontal), percentOf(height(), vertical)));
}

void QtQuadView::setVViewDimension(int vertical)
{
    if (vertical < 0 || vertical > 100) {
        KRV_LOG("CaERROR") << "setVViewDimension() invalid vertical dimensions ( " << vertical << " )";
        return;
    }
    // The percentage is the width of the left column. This handle ignores y, so 0 will do.
    m_splitterV_CENTERSL(globalAt(percentOf(width(), vertical), 0));
}

void QtQuadView::setHViewDimension(int horizontal)
{
    if (horizontal < 0 || horizontal > 100) {
        KRV_LOG("CaERROR") << "setHViewDimension() invalid horizontal dimensions ( " << horizontal << " )";
        return;
    }
    // The percentage is the height of the upper row, and x is ignored.
    m_splitterH_CENTERSL(globalAt(0, percentOf(height(), horizontal)));
}

void QtQuadView::setVViewDimension(int view, int vertical)
{
    if (view < 0 || view > 3) {
        KRV_LOG("CaERROR") << "setVViewDimension() invalid index " << view;
        return;
    }
    const qint64 share = percentOf(width(), vertical);
    // Cells 1 and 3 lie at the right, so their share counts from that edge: 30 percent for cell 1
    // on 1000 pixels puts the boundary at 700. The percentage has no range check here; 150 for
    // cell 0 ends at 1000 through globalAt() and snap().
    const qint64 x = view == 0 || view == 2 ? share : width() - share;
    if (view < 2)
        m_splitterUPSL(globalAt(x, 0));
    else
        m_splitterDOWNSL(globalAt(x, 0));
}

void QtQuadView::setHViewDimension(int view, int horizontal)
{
    if (view < 0 || view > 3) {
        KRV_LOG("CaERROR") << "setHViewDimension() invalid index " << view;
        return;
    }
    const qint64 share = percentOf(height(), horizontal);
    // The lower cells count from the bottom: 30 percent for cell 2 on a height of 1000 puts the
    // left handle at 700.
    const qint64 y = view < 2 ? share : height() - share;
    if (view == 0 || view == 2)
        m_splitterLEFTSL(globalAt(0, y));
    else
        m_splitterRIGHTSL(globalAt(0, y));
}

bool QtQuadView::dimensionsAddUp(const QSize& r0, const QSize& r1, const QSize& r2, const QSize& r3)
{
    for (const QSize& cell : {r0, r1, r2, r3}) {
        // The sums alone would accept a pair such as 1200 and -200.
        if (cell.width() < 0 || cell.width() > full || cell.height() < 0 || cell.height() > full)
            return false;
    }
    return r0.width() + r1.width() == full && r0.height() + r2.height() == full &&
           r2.width() + r3.width() == full && r3.height() + r1.height() == full;
}

void QtQuadView::setViewerDimensions(QSize resource0, QSize resource1, QSize resource2, QSize resource3)
{
    if (dimensionsAddUp(resource0, resource1, resource2, resource3)) {
        // Taken exactly as given, without snapping.
        m_dimensions = {resource0, resource1, resource2, resource3};
    } else {
        // Refused sizes do not keep the old split; the view goes back to four equal cells.
        setAllShares(half);
        const auto line = [](const char* name, const QSize& size) {
            return "\n" + std::string(name) + std::to_string(size.width()) + "/" + std::to_string(size.height());
        };
        KRV_ERROR << "Wrong dimensions:" << line("r0: ", resource0) << line("r1: ", resource1)
                  << line("r2: ", resource2) << line("r3: ", resource3);
    }
    relayout();
    updateGeometry();
}

// ---- current cell, lock, buttons -------------------------------------------

void QtQuadView::removeWidget(int index)
{
    if (QtQVViewFrame* frame = getView(index))
        frame->removeWidget();
}

void QtQuadView::setFocus(int index)
{
    // An index out of range gives null, so no cell is current and all of them lose the mark. No
    // signal is sent from here.
    m_currentFrame = getView(index);
    for (QtQVViewFrame* frame : m_frames)
        frame->setFocus(frame == m_currentFrame);
}

void QtQuadView::currentViewChangedSL(QtQVViewFrame* frame)
{
    // Further presses in the current cell are not reported again.
    if (frame == m_currentFrame)
        return;
    // Only the view's own cells can become current.
    const auto found = std::find(m_frames.begin(), m_frames.end(), frame);
    const int index = found == m_frames.end() ? -1 : static_cast<int>(found - m_frames.begin());
    setFocus(index);
    emit currentViewChanged(index);
}

void QtQuadView::lockAspectRatio()
{
    if (m_aspectRatioLocked)
        return;
    m_aspectRatioLocked = true;
    // This stops the drags, as setLocked() only changes the cursor and hides buttons. The
    // percentage setters call the drag slots directly and still work while locked.
    connectSplitters(false);
    for (QtQVSimpleSplitter* splitter : m_splitters)
        splitter->setLocked(true);
    emit aspectRatioLockChanged(true);
}

void QtQuadView::unlockAspectRatio()
{
    if (!m_aspectRatioLocked)
        return;
    m_aspectRatioLocked = false;
    connectSplitters(true);
    for (QtQVSimpleSplitter* splitter : m_splitters)
        splitter->setLocked(false);
    emit aspectRatioLockChanged(false);
}

void QtQuadView::enableTouchscreenMode(bool onOrOff)
{
    // The outer handles have button position 0 or 2 and would ignore the call.
    for (Splitter centre : {H_CENTER, V_CENTER, CENTER})
        m_splitters[centre]->enableTouchScreenMode(onOrOff);
}

void QtQuadView::controlButtonHideTimeSL(bool over)
{
    if (over) {
        m_buttonHideTimer->stop();
        for (QtQVSimpleSplitter* splitter : m_splitters)
            splitter->showButtons(true);
    }
    // Entering and leaving both start the full time again, so the buttons also go while the
    // pointer rests on a bar.
    m_buttonHideTimer->start(buttonTimeout());
}

void QtQuadView::hideButtonsSL()
{
    // Only the zoom buttons go; the bars stay, and the next hover shows the buttons again.
    for (QtQVSimpleSplitter* splitter : m_splitters)
        splitter->showButtons(false);
}
