/*
 * Turns presses on a column of buttons into applying or storing quad-view layouts. buttonPressed()
 * records which button is down and starts a timer; buttonReleased() stops it and applies the
 * layout, while minPressTimeOver() overwrites the stored layout if the button is still held.
 * m_pressedIndex and m_released carry the state between these three slots. Separately, change
 * notifications from the configuration and the module options lead to refreshConfiguration() and
 * refreshModule(), which redraw the buttons and match their number to the stored layouts.
 */
#include "AppBase/QtControlAreaControlButtons.h"

#include "AppBase/ControlList.h"
#include "AppBase/QtAppModuleProxy.h"
#include "AppBase/QtQuadView.h"

#include <QButtonGroup>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int pictureSize = 128;
// The 18 pixels are the outer border on both sides plus the space between two cells, 6 each. Two
// even cells are 55 wide: the first covers 6 to 60, the second starts at 55 + 12 = 67 and ends at
// 121, leaving 6 pixels at the edge.
constexpr int cellArea = pictureSize - 18;
constexpr int border = 6;
// Measured from the width or height of the preceding cell, so it includes that cell's own 6 pixel
// border as well as the space after it.
constexpr int gap = 12;
// Large enough to hit with a finger, small enough for the control area.
const QSize touchIconSize(64, 64);

// A per-mille share of the picture's cell area.
int share(int perMille)
{
    // Integer division rounds down: 500 gives 55 and 333 gives 36. Shares that add up to 1000
    // therefore never exceed the cell area.
    return cellArea * perMille / 1000;
}

} // namespace

QtControlAreaControlButtons::QtControlAreaControlButtons(DataPointer<QuadViewConfig> config, QWidget* parent)
    : QWidget(parent),
      m_timer(new QTimer(this)),
      m_mainButton(new QToolButton(this)),
      m_group(new QButtonGroup(this)),
      m_box(new QVBoxLayout(this)),
      m_config(std::move(config))
{
    m_timer->setSingleShot(true);
    m_mainButton->setObjectName(QStringLiteral("mainButton"));
    m_box->addWidget(m_mainButton);
    // The buttons are not checkable; the group just maps buttons to indexes.
    m_group->setExclusive(false);
    // Drawn here as well because refreshConfiguration() returns early without a configuration,
    // which would leave the main button without an icon.
    drawButton(m_mainButton, evenLayout());
    refreshConfiguration();
    connect(m_mainButton, SIGNAL(pressed()), this, SLOT(buttonPressed()));
    connect(m_mainButton, SIGNAL(released()), this, SLOT(buttonReleased()));
    connect(m_timer, SIGNAL(timeout()), this, SLOT(minPressTimeOver()));
    if (m_config)
        m_config->attach(Data::CONTENT_CHANGED, this, &QtControlAreaControlButtons::configurationChanged);
}

// Both subjects must be detached, or a later change would call into a destroyed widget. Setting
// null options detaches from the current ones.
QtControlAreaControlButtons::~QtControlAreaControlButtons()
{
    if (m_config)
        m_config->detach(Data::CONTENT_CHANGED, this, &QtControlAreaControlButtons::configurationChanged);
    setModuleOptions(DataPointer<ModuleConfig>());
}

QtControlAreaControlButtons::Layout QtControlAreaControlButtons::evenLayout()
{
    const QSize even(500, 500);
    return {even, even, even, even};
}

QAbstractButton* QtControlAreaControlButtons::layoutButton(int index) const
{
    return m_group->button(index);
}

int QtControlAreaControlButtons::layoutButtonCount() const
{
    return m_group->buttons().size();
}

QPixmap QtControlAreaControlButtons::layoutPicture(const Layout& layout, const QuadViewConfig* config)
{
    QPixmap picture(pictureSize, pictureSize);
    picture.fill(Qt::black);
    if (!config)
        return picture;
    const QSize cell0(share(layout[0].width()), share(layout[0].height()));
    const QSize cell1(share(layout[1].width()), share(layout[1].height()));
    const QSize cell2(share(layout[2].width()), share(layout[2].height()));
    const QSize cell3(share(layout[3].width()), share(layout[3].height()));
    // Each cell is placed after its own neighbour, so rows and columns may be split differently.
    // With widths of 700 and 300 in the top row, cell 0 is 77 wide and cell 1 starts at 89 with
    // 33, ending at 121 as in the even case.
    const std::array<QRect, 4> cells = {QRect(QPoint(border, border), cell0),
                                        QRect(QPoint(cell0.width() + gap, border), cell1),
                                        QRect(QPoint(border, cell0.height() + gap), cell2),
                                        QRect(QPoint(cell2.width() + gap, cell1.height() + gap), cell3)};
    QPainter painter(&picture);
    for (int cell = 0; cell < 4; ++cell)
        painter.fillRect(cells[static_cast<size_t>(cell)], config->resourceColor(cell));
    return picture;
}

void QtControlAreaControlButtons::drawButton(QAbstractButton* button, const Layout& layout)
{
    button->setIconSize(touchIconSize);
    button->setIcon(QIcon(layoutPicture(layout, m_config.get())));
}

bool QtControlAreaControlButtons::storedLayout(int index, Layout& layout) const
{
    // On failure the layout passed in is left untouched. The main button's index, -1, fails here
    // too.
    if (!m_moduleOptions || index < 0 || index >= m_moduleOptions->noDimensionSets())
        return false;
    m_moduleOptions->resourceDimensions(index, layout[0], layout[1], layout[2], layout[3]);
    return true;
}

void QtControlAreaControlButtons::drawStoredLayouts()
{
    Layout layout;
    for (int index = 0; index < layoutButtonCount(); ++index) {
        if (storedLayout(index, layout))
            drawButton(layoutButton(index), layout);
    }
}

void QtControlAreaControlButtons::configurationChanged(CaSubject*, void*, const char*, void*)
{
    refreshConfiguration();
}

void QtControlAreaControlButtons::refreshConfiguration()
{
    if (!m_config)
        return;
    drawButton(m_mainButton, evenLayout());
    drawStoredLayouts();
    // Replaces a value given to setHoldDownTime(). A timer already running keeps its old interval;
    // the next press uses the new one.
    m_holdDownTime = m_config->holdDownTime();
}

void QtControlAreaControlButtons::moduleOptionsChanged(CaSubject*, void*, const char*, void*)
{
    refreshModule();
}

void QtControlAreaControlButtons::refreshModule()
{
    // Comes before the options check so that the aspect-ratio lock is followed even when no module
    // is active.
    followViewer();
    if (!m_moduleOptions)
        return;
    // The number of buttons has to be right first, since drawStoredLayouts() goes through the
    // existing buttons.
    setNumButtons(m_moduleOptions->noDimensionSets());
    drawStoredLayouts();
}

void QtControlAreaControlButtons::followViewer()
{
    QtQuadView* viewer = krv::ControlList::instance()->getViewer();
    // Connecting the same viewer twice would run the slot twice per signal. The QPointer becomes
    // null when its viewer is destroyed, so a new viewer at the same address is still recognised
    // as new.
    if (!viewer || viewer == m_connectedViewer)
        return;
    connect(viewer, SIGNAL(aspectRatioLockChanged(bool)), this, SLOT(setViewerStateLocked(bool)));
    m_connectedViewer = viewer;
    // Takes over the present lock state at once instead of waiting for the next signal.
    setViewerStateLocked(viewer->isAspectRatioLocked());
}

void QtControlAreaControlButtons::moduleActivated(const QtAppModuleProxy* proxy)
{
    setModuleOptions(proxy ? proxy->moduleGeneralOptions() : DataPointer<ModuleConfig>());
    refreshModule();
}

void QtControlAreaControlButtons::setModuleOptions(DataPointer<ModuleConfig> options)
{
    // The old options must be detached before the pointer is replaced; afterwards they can no
    // longer be reached from here.
    if (m_moduleOptions)
        m_moduleOptions->detach(Data::CONTENT_CHANGED, this, &QtControlAreaControlButtons::moduleOptionsChanged);
    m_moduleOptions = std::move(options);
    if (m_moduleOptions)
        m_moduleOptions->attach(Data::CONTENT_CHANGED, this, &QtControlAreaControlButtons::moduleOptionsChanged);
}

void QtControlAreaControlButtons::setNumButtons(int count)
{
    count = qMax(count, 0);
    while (layoutButtonCount() < count) {
        auto* button = new QToolButton(this);
        button->setCheckable(false);
        m_box->addWidget(button);
        // The id is the count before adding, so ids run from 0 without holes and equal the index
        // of the stored layout. Removing from the end below keeps it so: going from 3 buttons to 1
        // removes id 2, then id 1.
        m_group->addButton(button, layoutButtonCount());
        drawButton(button, evenLayout());
        connect(button, SIGNAL(pressed()), this, SLOT(buttonPressed()));
        connect(button, SIGNAL(released()), this, SLOT(buttonReleased()));
    }
    while (layoutButtonCount() > count) {
        QAbstractButton* last = layoutButton(layoutButtonCount() - 1);
        m_group->removeButton(last);
        delete last;
    }
}

void QtControlAreaControlButtons::setViewerStateLocked(bool locked)
{
    setVisible(!locked);
}

void QtControlAreaControlButtons::setButtonToViewerDimensions(int index, QSize resource0, QSize resource1,
                                                              QSize resource2, QSize resource3)
{
    if (QAbstractButton* button = layoutButton(index))
        drawButton(button, {resource0, resource1, resource2, resource3});
}

void QtControlAreaControlButtons::setHoldDownTime(int msec)
{
    m_holdDownTime = msec;
}

// The slot is not told which button was pressed, so it looks for the one that is down. The main
// button leaves the index at -1 and returns before the timer starts, so holding it stores nothing.
void QtControlAreaControlButtons::buttonPressed()
{
    m_released = false;
    m_pressedIndex = -1;
    if (m_mainButton->isDown())
        return;
    for (QAbstractButton* button : m_group->buttons()) {
        if (button->isDown())
            m_pressedIndex = m_group->id(button);
    }
    m_timer->start(m_holdDownTime);
}

void QtControlAreaControlButtons::buttonReleased()
{
    m_released = true;
    m_timer->stop();
    Layout layout = evenLayout();
    // An index of -1 skips the lookup and applies the even layout set above. With a hold time of
    // 2000 ms, a release after 300 ms applies the stored layout; a release after 2500 ms applies
    // the one minPressTimeOver() has just stored.
    if (m_pressedIndex == -1 || storedLayout(m_pressedIndex, layout))
        krv::ControlList::instance()->setViewerDimensions(layout[0], layout[1], layout[2], layout[3]);
}

void QtControlAreaControlButtons::minPressTimeOver()
{
    Layout layout;
    // The lookup serves as a check that the options and the index are still valid; the values it
    // reads are replaced by the viewer's below.
    if (m_released || !storedLayout(m_pressedIndex, layout))
        return;
    krv::ControlList::instance()->viewerDimensions(layout[0], layout[1], layout[2], layout[3]);
    m_moduleOptions->setResourceDimensions(m_pressedIndex, layout[0], layout[1], layout[2], layout[3]);
    setButtonToViewerDimensions(m_pressedIndex, layout[0], layout[1], layout[2], layout[3]);
}
