// The touch-screen control area in the handle of the main window's
// splitter: the handle widening in touch-screen mode, its open/close
// button, and the layout buttons that apply a module's stored quad-view
// layouts on a short press and store the viewer's layout on a hold.

#include "AppBase/QtControlAreaControlButtons.h"

#include "AppBase/AppBaseConfig.h"
#include "AppBase/AppBaseImpl.h"
#include "AppBase/ControlList.h"
#include "AppBase/MainWindowConfig.h"
#include "AppBase/ModuleConfig.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtAppModuleProxy.h"
#include "AppBase/QtMainWinSplitter.h"
#include "AppBase/QtMainWinSplitterHandle.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtQuadView.h"
#include "AppBase/QuadViewConfig.h"
#include "Base/Resources.h"
#include "Patience.h"
#include "QtPrinters.h"
#include "Screenshots.h"
#include "TestShell.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using krv::test::LabelModule;
using krv::test::TestShell;
using Layout = QtControlAreaControlButtons::Layout;

namespace {

// Drives the control area in a real shell window and compares layouts of four cell sizes, read
// back from the viewer and from a module's options. The fixture builds the shell with one module,
// takes the handle between two labels and starts the viewer on the even layout. A test then
// switches touch-screen mode on, emits moduleActivated to hand the buttons the module's options,
// and presses buttons with real mouse events. The viewer is reached through
// ControlList::instance() and not through the fixture, so SetUp sets its layout and TearDown
// undoes an aspect ratio lock.
const Layout even = {QSize(500, 500), QSize(500, 500), QSize(500, 500), QSize(500, 500)};
// Rows and columns add up to 1000, as the viewer takes them.
const Layout wideLeft = {QSize(700, 300), QSize(300, 400), QSize(600, 700), QSize(400, 600)};
// The cells go top left, top right, bottom left, bottom right. Widths pair along a row (200 + 800,
// 450 + 550) and heights along a column (800 + 200, 900 + 100), so a change to one cell needs the
// matching change in its neighbours.
const Layout tallTop = {QSize(200, 800), QSize(800, 900), QSize(450, 200), QSize(550, 100)};

// Asks the viewer itself, so it shows what a press really applied; viewerDimensions fills the four
// sizes by reference.
Layout viewerLayout()
{
    Layout layout;
    krv::ControlList::instance()->viewerDimensions(layout[0], layout[1], layout[2], layout[3]);
    return layout;
}

// Goes straight to the viewer, past the buttons and the options, so that a test can make the
// viewer differ from what is stored.
void setViewerLayout(const Layout& layout)
{
    krv::ControlList::instance()->getViewer()->setViewerDimensions(layout[0], layout[1], layout[2], layout[3]);
}

// Reads one stored set, whatever the viewer shows at the moment. The index counts from 0, like
// that of layoutButton().
Layout storedLayout(const ModuleConfig& options, int index)
{
    Layout layout;
    options.resourceDimensions(index, layout[0], layout[1], layout[2], layout[3]);
    return layout;
}

// QIcon has no comparison of its own. Rendering at one size and in one pixel format lets two icons
// be compared as images.
QImage picture(const QIcon& icon)
{
    return icon.pixmap(128, 128).toImage().convertToFormat(QImage::Format_RGB32);
}

// Takes the same way through picture() as the button's icon, so that both sides of a comparison
// are rendered alike.
QImage arrow(const char* name)
{
    return picture(Resources::icon(name, QString()));
}

// The shell's main window splitter with two widgets, so that it has the
// handle that carries the control area, and one module whose general
// options hold the layouts.
class ControlArea : public ::testing::Test
{
protected:
    // A failed ASSERT here leaves SetUp at once and the test body does not run, so the tests can
    // use splitter and handle without checking them again.
    void SetUp() override
    {
        shell.application().addModule(new LabelModule("Patients"));
        splitter = shell.window().findChild<QtMainWinSplitter*>();
        ASSERT_NE(splitter, nullptr);
        splitter->addWidget(new QLabel("left"));
        splitter->addWidget(new QLabel("right"));
        splitter->resize(600, 400);
        splitter->show();
        // Handle 1 lies between the first and the second widget, which is why both labels are
        // added before it is asked for. QSplitter keeps handle 0 hidden.
        handle = qobject_cast<QtMainWinSplitterHandle*>(splitter->handle(1));
        ASSERT_NE(handle, nullptr);
        buttons = handle->layoutButtons();
        // Needs a current module, hence the addModule at the top.
        options = shell.modules().currentModuleProxy()->moduleGeneralOptions();
        setViewerLayout(even);
    }

    // The locking test ends with the viewer locked. The lock is taken off here, while the shell
    // member still exists.
    void TearDown() override { krv::ControlList::instance()->getViewer()->unlockAspectRatio(); }

    // Emits the splitter's signal directly instead of switching modules. The buttons get the
    // module's options from it, so layout buttons appear after this call and not with touch-screen
    // mode alone.
    void activateModule() { emit splitter->moduleActivated(shell.modules().currentModuleProxy()); }
    // The item of the shell's own main window, so a value set through it reaches the buttons under
    // test, as the hold time does.
    DataPointer<QuadViewConfig> quadView() const
    {
        return shell.implementation().applicationConfiguration()->mainWindowConfig()->quadViewConfig();
    }
    // Finds the first QFrame below the handle, and null if there is none. Classes derived from
    // QFrame, such as QLabel, match as well.
    QFrame* frame() const { return handle->findChild<QFrame*>(); }

    // Declared first and so destroyed last: the plain pointers below point into its window and own
    // nothing.
    TestShell shell;
    QtMainWinSplitter* splitter = nullptr;
    QtMainWinSplitterHandle* handle = nullptr;
    QtControlAreaControlButtons* buttons = nullptr;
    DataPointer<ModuleConfig> options;
};

TEST_F(ControlArea, TouchScreenModeWidensTheHandleToShowTheAreaAndOffNarrowsItAgain)
{
    // Measured before the mode changes, so that the last check compares with the real width and
    // not with a fixed number of pixels.
    const int normal = splitter->handleWidth();
    ASSERT_NE(frame(), nullptr);
    // isVisibleTo tells whether the frame would show if the handle did. The main window is not
    // shown in this test, so isVisible() would be false in both modes.
    EXPECT_FALSE(frame()->isVisibleTo(handle));
    EXPECT_EQ(buttons->layoutButtonCount(), 0) << "no module yet";

    shell.application().setTouchScreenModeEnabled(true);
    EXPECT_TRUE(frame()->isVisibleTo(handle));
    EXPECT_GT(splitter->handleWidth(), normal);
    EXPECT_EQ(buttons->layoutButtonCount(), 0) << "the buttons come with a module's options";

    activateModule();
    EXPECT_EQ(buttons->layoutButtonCount(), ModuleConfig::defaultDimensionSets);
    // Changed after the activation: the buttons have to follow without being activated again.
    options->setNoDimensionSets(2);
    EXPECT_EQ(buttons->layoutButtonCount(), 2) << "the buttons follow the options";

    shell.application().setTouchScreenModeEnabled(false);
    EXPECT_FALSE(frame()->isVisibleTo(handle));
    EXPECT_EQ(splitter->handleWidth(), normal);
}

TEST_F(ControlArea, AShortPressAppliesTheStoredLayoutAndTheMainButtonTheEvenOne)
{
    shell.application().setTouchScreenModeEnabled(true);
    activateModule();
    // Stored after the activation, so the press has to find the new sizes and not those from the
    // time the module was activated.
    options->setResourceDimensions(1, wideLeft[0], wideLeft[1], wideLeft[2], wideLeft[3]);

    QTest::mouseClick(buttons->layoutButton(1), Qt::LeftButton);
    EXPECT_EQ(viewerLayout(), wideLeft);
    EXPECT_EQ(storedLayout(*options, 1), wideLeft) << "a short press stores nothing";

    QTest::mouseClick(buttons->mainButton(), Qt::LeftButton);
    EXPECT_EQ(viewerLayout(), even);

    // Only a button with a stored layout applies one.
    options->setNoDimensionSets(2);
    // Makes buttons 2 and 3 exist beyond the two stored sets, 0 and 1. Pressing button 3 must then
    // leave wideLeft in the viewer.
    buttons->setNumButtons(4);
    setViewerLayout(wideLeft);
    QTest::mouseClick(buttons->layoutButton(3), Qt::LeftButton);
    EXPECT_EQ(viewerLayout(), wideLeft);
}

TEST_F(ControlArea, HoldingForTheDefaultTimeStoresTheViewersLayoutInTheModulesOptions)
{
    // The times below, 1700 and 1900 ms, are chosen for this default; a new default needs new
    // ones.
    EXPECT_EQ(buttons->holdDownTime(), 2000);
    shell.application().setTouchScreenModeEnabled(true);
    activateModule();
    // Differs from the even layout in the options, so that storing it can be seen.
    setViewerLayout(tallTop);
    QAbstractButton* button = buttons->layoutButton(2);
    ASSERT_NE(button, nullptr) << "the module's options give fewer than three layouts";
    const QImage before = picture(button->icon());

    QElapsedTimer sinceBeforeThePress;
    sinceBeforeThePress.start();
    QTest::mousePress(button, Qt::LeftButton);
    QTest::qWait(1700);
    // Read before the clock is looked at: if the clock then still shows less than 1900 ms, this
    // value was read at least that early.
    const auto stored = storedLayout(*options, 2);
    // Less than the hold time (less the 5 % that the toolkit's coarse
    // timers may fire early) on the clock started before the press: not yet
    // held long enough. A machine that fell further behind tells nothing.
    if (sinceBeforeThePress.elapsed() < 1900) {
        EXPECT_EQ(stored, even) << "not yet held long enough";
    }
    // Runs the event loop, so the timer of the hold can fire, and returns as soon as the layout is
    // stored. The patience is just the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return storedLayout(*options, 2) == tallTop; }, krv::test::patienceMs));
    EXPECT_TRUE(picture(button->icon()) != before) << "the button shows its new layout";
    EXPECT_TRUE(picture(button->icon()) ==
                picture(QIcon(QtControlAreaControlButtons::layoutPicture(tallTop, quadView().get()))));

    // Moves the viewer away from tallTop while the button is still down. Otherwise the check after
    // the release would pass even if releasing applied nothing.
    setViewerLayout(even);
    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_EQ(viewerLayout(), tallTop) << "releasing applies what was stored";
    for (int other : {0, 1, 3, 4})
        EXPECT_EQ(storedLayout(*options, other), even) << other;
}

TEST_F(ControlArea, TheHoldDownTimeComesFromTheQuadViewConfiguration)
{
    // Set after the buttons were built, so they have to take over a changed time. The waits of 250
    // ms below are well beyond these 100 ms.
    quadView()->setHoldDownTime(100);
    EXPECT_EQ(buttons->holdDownTime(), 100);
    shell.application().setTouchScreenModeEnabled(true);
    activateModule();
    setViewerLayout(wideLeft);

    QTest::mousePress(buttons->mainButton(), Qt::LeftButton);
    QTest::qWait(250);
    QTest::mouseRelease(buttons->mainButton(), Qt::LeftButton);
    EXPECT_EQ(viewerLayout(), even) << "holding the main button only restores the even layout";
    for (int index = 0; index < options->noDimensionSets(); ++index)
        EXPECT_EQ(storedLayout(*options, index), even) << index;

    // Without a module's options a hold stores nothing anywhere.
    emit splitter->moduleActivated(nullptr);
    // The viewer is even since the main button was held, and both checks below expect it and the
    // stored set to stay so.
    QTest::mousePress(buttons->layoutButton(0), Qt::LeftButton);
    QTest::qWait(250);
    QTest::mouseRelease(buttons->layoutButton(0), Qt::LeftButton);
    EXPECT_EQ(storedLayout(*options, 0), even);
    EXPECT_EQ(viewerLayout(), even);
}

TEST_F(ControlArea, LockingTheViewersAspectRatioHidesTheButtons)
{
    shell.application().setTouchScreenModeEnabled(true);
    activateModule();
    QtQuadView* viewer = krv::ControlList::instance()->getViewer();
    EXPECT_TRUE(buttons->isVisibleTo(handle));
    // The buttons react to the lock itself; no new activation lies between this line and the
    // check.
    viewer->lockAspectRatio();
    EXPECT_FALSE(buttons->isVisibleTo(handle));
    viewer->unlockAspectRatio();
    EXPECT_TRUE(buttons->isVisibleTo(handle));

    // A module that locks the viewer hides them from its activation on.
    auto* late = new QtControlAreaControlButtons(quadView(), frame());
    // Shown explicitly, so that being hidden at the end comes from the lock and not from a widget
    // that was not shown yet.
    late->show();
    viewer->lockAspectRatio();
    // Called on this object alone, after the lock, where the activation is what has to notice it.
    late->moduleActivated(shell.modules().currentModuleProxy());
    EXPECT_FALSE(late->isVisibleTo(frame()));
}

TEST_F(ControlArea, SetNumButtonsAppendsAndRemovesFromTheEnd)
{
    struct Step
    {
        int count;
        int expected;
    };
    // A QPointer turns null when its object is deleted, which tells a deleted button from one
    // merely hidden.
    QPointer<QAbstractButton> third;
    // One run shrinks, grows, passes a negative count and starts again. Going from 5 to 3 drops
    // indexes 3 and 4, and -1 counts as none.
    for (const Step step : {Step{5, 5}, Step{3, 3}, Step{4, 4}, Step{-1, 0}, Step{2, 2}}) {
        buttons->setNumButtons(step.count);
        EXPECT_EQ(buttons->layoutButtonCount(), step.expected) << step.count;
        for (int index = 0; index < step.expected; ++index)
            ASSERT_NE(buttons->layoutButton(index), nullptr) << index;
        // The index just past the end gives null instead of the last button.
        EXPECT_EQ(buttons->layoutButton(step.expected), nullptr);
        if (step.count == 5)
            third = buttons->layoutButton(2);
        if (step.count == 3) {
            EXPECT_EQ(third.data(), buttons->layoutButton(2)) << "the first buttons stay";
        }
    }
    // It went at the step to -1; the buttons of the last step are new ones. The test runs no event
    // loop, so the deletion has to be immediate: deleteLater() would leave the pointer set.
    EXPECT_TRUE(third.isNull()) << "removed buttons are deleted";
}

// Needs no shell, since layoutPicture is static and is given the configuration it takes the
// colours from.
TEST(ControlAreaButtonPicture, FourCellsOfTheLayoutInTheCellColours)
{
    DataPointer<QuadViewConfig> config(new QuadViewConfig);
    const std::array<QColor, 4> colours = {QColor(200, 0, 0), QColor(0, 200, 0), QColor(0, 0, 200),
                                           QColor(200, 200, 0)};
    for (int cell = 0; cell < 4; ++cell)
        config->setResourceColor(cell, colours[static_cast<size_t>(cell)]);
    const QImage image = QtControlAreaControlButtons::layoutPicture(wideLeft, config.get()).toImage();
    ASSERT_EQ(image.size(), QSize(128, 128));
    // Cell sizes are 110 * share / 1000: cell 0 77 x 33 at (6, 6), cell 1
    // 33 x 44 at (89, 6), cell 2 66 x 77 at (6, 45), cell 3 44 x 66 at
    // (78, 56).
    struct Probe
    {
        QPoint at;
        QColor colour;
    };
    // Looks at first and last pixels of the cells and just beyond them. Cell 0 is 77 wide from x =
    // 6, so 82 is its last column and 83 is gap. Across the top 6 + 77 + 6 + 33 + 6 makes the full
    // 128.
    const Probe probes[] = {
        {{6, 6}, colours[0]},    {{82, 38}, colours[0]},  {{83, 6}, Qt::black},   {{89, 6}, colours[1]},
        {{121, 49}, colours[1]}, {{121, 50}, Qt::black},  {{6, 45}, colours[2]},  {{71, 121}, colours[2]},
        {{6, 122}, Qt::black},   {{78, 56}, colours[3]},  {{121, 121}, colours[3]}, {{122, 122}, Qt::black},
        {{0, 0}, Qt::black},     {{127, 127}, Qt::black},
    };
    for (const Probe& probe : probes)
        EXPECT_EQ(image.pixelColor(probe.at), probe.colour) << probe.at.x() << "," << probe.at.y();

    // The probe at (40, 40) would lie in cell 0, which takes 110 * 500 / 1000 = 55 pixels each way
    // from (6, 6).
    const QImage blank = QtControlAreaControlButtons::layoutPicture(even, nullptr).toImage();
    EXPECT_EQ(blank.pixelColor(40, 40), QColor(Qt::black)) << "without configuration no cell is filled";
}

TEST_F(ControlArea, TheOpenCloseArrowPointsWhereTheFirstWidgetWouldGo)
{
    shell.application().setTouchScreenModeEnabled(true);
    auto* openClose = handle->findChild<QToolButton*>("openCloseButton");
    ASSERT_NE(openClose, nullptr);
    EXPECT_TRUE(picture(openClose->icon()) == arrow("LeftArrow"));
    QSignalSpy clicks(splitter, SIGNAL(openCloseClicked()));

    // The sizes change first and the arrow is read after the click: a first widget of width 0
    // gives the right arrow, one of 200 the left arrow again.
    splitter->setSizes({0, 400});
    openClose->click();
    EXPECT_TRUE(picture(openClose->icon()) == arrow("RightArrow"));
    splitter->setSizes({200, 200});
    openClose->click();
    EXPECT_TRUE(picture(openClose->icon()) == arrow("LeftArrow"));
    EXPECT_EQ(clicks.count(), 2);
}

} // namespace

namespace {

// Written only when KRV_SCREENSHOT_DIR names a folder.
TEST_F(ControlArea, Screenshot)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    options->setResourceDimensions(0, wideLeft[0], wideLeft[1], wideLeft[2], wideLeft[3]);
    options->setResourceDimensions(1, tallTop[0], tallTop[1], tallTop[2], tallTop[3]);
    // A window of its own: the main window's splitter lies in no layout.
    QtMainWinSplitter window(quadView());
    for (const char* side : {"Context area", "Module area"}) {
        auto* label = new QLabel(side);
        label->setAlignment(Qt::AlignCenter);
        window.addWidget(label);
    }
    // This splitter is not the shell's, so the application's switch would not reach it; mode and
    // activation are given to it directly.
    window.setTouchScreenMode(true);
    emit window.moduleActivated(shell.modules().currentModuleProxy());
    window.resize(800, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, krv::test::patienceMs));
    // Exposed means that the window has come up on the screen. The extra time lets outstanding
    // layout and paint events run before the picture is taken.
    QTest::qWait(300);
    EXPECT_TRUE(krv::test::saveScreenshot(window, "control-area-touch-mode.png"));
}

} // namespace
