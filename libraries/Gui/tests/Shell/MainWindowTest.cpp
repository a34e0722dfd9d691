// The main window: its regions, the module area's exchange of widgets, the
// selector's place, the context area's directions, the screenshot shortcut,
// the keys that go round the modules and the exit question.

#include "AppBase/QtAppMainWindow.h"

#include "AppBase/ControlList.h"
#include "AppBase/MainWindowConfig.h"
#include "AppBase/QtAppModule.h"
#include "AppBase/QtAppModuleProxy.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtModuleTabSelector.h"
#include "Base/Resources.h"
#include "Base/Settings.h"
#include "Patience.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "TestShell.h"

#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using krv::test::ScopedSetting;
using krv::test::ScriptedDialogs;

namespace {

// Examines the main window through its widget tree: the fixture builds a window on a fresh
// configuration item and finds its parts by object name, while tests that need modules build a
// whole TestShell. Widgets pass through the module area by occupyWindow, which hands the previous
// one back without a parent, so the caller has to delete it. Selectors are the opposite case: the
// window owns them and deletes the one it replaces. Closing does not end anything by itself; the
// window refuses the close event and emits exitApplication. Tests that send keys first show a
// window and wait until it is active.
class AppMainWindow : public ::testing::Test
{
protected:
    QStackedWidget* stack() { return window.findChild<QStackedWidget*>("contextStack"); }
    QWidget* contextArea() { return window.findChild<QWidget*>("contextArea"); }
    QWidget* moduleArea() { return window.findChild<QWidget*>("moduleArea"); }
    // Null if the context area's layout is no box layout.
    QBoxLayout* outerBox() { return qobject_cast<QBoxLayout*>(contextArea()->layout()); }
    // Relies on the inner box being the first item of the outer one; anything inserted before it
    // would break this and the tests that use it.
    QBoxLayout* innerBox() { return qobject_cast<QBoxLayout*>(outerBox()->itemAt(0)->layout()); }

    // Declared before the window, which is built from it and destroyed before it.
    DataPointer<MainWindowConfig> config{new MainWindowConfig};
    QtAppMainWindow window{config};
};

TEST_F(AppMainWindow, TheContextStackStartsWithAnEmptyPageAndRaisesPagesByIndex)
{
    ASSERT_NE(stack(), nullptr);
    EXPECT_EQ(stack()->count(), 1);
    EXPECT_EQ(stack()->currentIndex(), 0);
    EXPECT_TRUE(contextArea()->isVisibleTo(&window));
    // The empty page holds index 0, so the first widget added gets 1. These are the indexes that
    // raiseContextWidget takes.
    EXPECT_EQ(window.addContextWidget(new QLabel("one")), 1);
    EXPECT_EQ(window.addContextWidget(new QLabel("two")), 2);
    window.raiseContextWidget(2);
    EXPECT_EQ(stack()->currentIndex(), 2);
    EXPECT_EQ(outerBox()->direction(), QBoxLayout::TopToBottom);
    EXPECT_EQ(innerBox()->direction(), QBoxLayout::TopToBottom);
    EXPECT_EQ(window.findChild<QLabel*>("logo"), nullptr) << "no logo unless the settings ask for it";
}

TEST_F(AppMainWindow, TheModuleAreaHoldsOneWidgetAtATime)
{
    // QPointers, because the test deletes both labels itself and must not be left with stale
    // addresses.
    QPointer<QLabel> first = new QLabel("first");
    QPointer<QLabel> second = new QLabel("second");
    window.occupyWindow(nullptr, first);
    EXPECT_EQ(first->parent(), moduleArea());
    EXPECT_TRUE(first->isVisibleTo(&window));
    EXPECT_FALSE(contextArea()->isVisibleTo(&window)) << "a module's widget hides the context area";

    window.occupyWindow(nullptr, second);
    // The label is taken out and not deleted, so it can be put back further down.
    EXPECT_EQ(first->parent(), nullptr);
    // A visible widget without a parent would stand as a window of its own.
    EXPECT_FALSE(first->isVisible());
    EXPECT_EQ(second->parent(), moduleArea());

    // The control list's window shows the context area again.
    krv::ControlList* controls = krv::ControlList::instance();
    // As the control list calls it, by name.
    ASSERT_TRUE(QMetaObject::invokeMethod(&window, "occupyWindow", Qt::DirectConnection,
                                          Q_ARG(krv::ControlList*, controls)));
    EXPECT_EQ(second->parent(), nullptr);
    EXPECT_EQ(controls->getWindow()->parent(), moduleArea());
    EXPECT_TRUE(contextArea()->isVisibleTo(&window));

    window.occupyWindow(nullptr, nullptr);
    // The control list's window is given back in the same way as a module's widget. With nothing
    // to follow it, the layout is left empty.
    EXPECT_EQ(controls->getWindow()->parent(), nullptr);
    EXPECT_EQ(moduleArea()->layout()->count(), 0);

    // A module may delete its widget while it is shown.
    window.occupyWindow(nullptr, first);
    // Deleting the label also takes it out of its parent and layout. The next occupyWindow must
    // not touch the old address.
    delete first.data();
    window.occupyWindow(nullptr, second);
    EXPECT_EQ(second->parent(), moduleArea());
    delete second.data();
}

TEST_F(AppMainWindow, TheSelectorTakesTheSideItsPositionNamesAndASecondOneReplacesTheFirst)
{
    // The selector goes on one of the four sides around the middle cell (1, 1) of a grid of three
    // by three.
    auto* grid = qobject_cast<QGridLayout*>(window.centralWidget()->layout());
    ASSERT_NE(grid, nullptr);
    struct Case
    {
        QtModuleSelector::Position position;
        int row;
        int column;
    };
    const Case cases[] = {{QtModuleSelector::Left, 1, 0},
                          {QtModuleSelector::Right, 1, 2},
                          {QtModuleSelector::Top, 0, 1},
                          {QtModuleSelector::Bottom, 2, 1}};
    QPointer<QtModuleSelector> previous;
    // The new selector is installed while the old one still stands, so each round after the first
    // also tests the replacement.
    for (const Case& c : cases) {
        auto* selector = new QtModuleTabSelector(c.position, false, false, false, false);
        window.setModuleSelector(selector);
        // Deleted within setModuleSelector itself, as no event loop runs in between. In the first
        // round the pointer is null from the start.
        EXPECT_TRUE(previous.isNull()) << "the selector before is deleted";
        QLayoutItem* cell = grid->itemAtPosition(c.row, c.column);
        ASSERT_NE(cell, nullptr) << c.position;
        EXPECT_EQ(cell->widget(), selector) << c.position;
        previous = selector;
    }
    window.setModuleSelector(nullptr);
    // The selector from the last round, at the bottom, is still there and still owned by the
    // window.
    EXPECT_FALSE(previous.isNull()) << "null installs nothing";

    // A position that is none of the four places nothing, yet the window
    // owns the selector.
    auto* nowhere = new QtModuleTabSelector(static_cast<QtModuleSelector::Position>(9), false, false, false, false);
    window.setModuleSelector(nowhere);
    // The old selector goes even though the new one finds no place.
    EXPECT_TRUE(previous.isNull());
    EXPECT_EQ(grid->indexOf(nowhere), -1);
    // As a descendant of the window it is deleted with it, so the test need not do so.
    EXPECT_TRUE(window.isAncestorOf(nowhere));
}

TEST_F(AppMainWindow, TheContextAreaFollowsTheInnerDirectionAndTurnsItsOuterBoxOnlyWhenAsked)
{
    using D = MainWindowConfig;
    struct Case
    {
        MainWindowConfig::LayoutDirections direction;
        bool adjust;
        QBoxLayout::Direction inner;
        QBoxLayout::Direction outer;
    };
    // The inner box takes the direction given. The outer box follows RightToLeft when asked to
    // adjust and BottomToTop even without that, but stays TopToBottom for LeftToRight. The value 7
    // is none of the directions, and both boxes fall back to TopToBottom.
    const Case cases[] = {
        {D::LeftToRight, true, QBoxLayout::LeftToRight, QBoxLayout::TopToBottom},
        {D::RightToLeft, true, QBoxLayout::RightToLeft, QBoxLayout::RightToLeft},
        {D::RightToLeft, false, QBoxLayout::RightToLeft, QBoxLayout::TopToBottom},
        {D::BottomToTop, false, QBoxLayout::BottomToTop, QBoxLayout::BottomToTop},
        {D::TopToBottom, true, QBoxLayout::TopToBottom, QBoxLayout::TopToBottom},
        {static_cast<D::LayoutDirections>(7), true, QBoxLayout::TopToBottom, QBoxLayout::TopToBottom},
    };
    // One window serves all rows, so a row also has to undo the one before: the third turns the
    // outer box back from RightToLeft.
    for (const Case& c : cases) {
        window.setSecondaryLayoutDirection(c.direction, c.adjust);
        EXPECT_EQ(innerBox()->direction(), c.inner) << c.direction << " " << c.adjust;
        EXPECT_EQ(outerBox()->direction(), c.outer) << c.direction << " " << c.adjust;
    }
    // Without the second argument the call behaves like the third row, not the second: the outer
    // box is not adjusted.
    window.setSecondaryLayoutDirection(D::RightToLeft);
    EXPECT_EQ(outerBox()->direction(), QBoxLayout::TopToBottom);
    // The inner box keeps the RightToLeft set two lines above, so the main direction does not
    // touch it.
    window.setMainLayoutDirection(D::BottomToTop);
    EXPECT_EQ(innerBox()->direction(), QBoxLayout::RightToLeft);
}

// A module whose minimum size is more than the screen has made the window
// grow past the screen, maximised or not (1024×981 on a 1024×768 screen):
// the module keeps its minimum size and is scrolled, the window stays on
// the screen.
TEST_F(AppMainWindow, AModuleLargerThanTheScreenIsScrolledAndTheWindowStaysOnTheScreen)
{
    // The part of the screen left to windows, without panels or task bars. The cases are built
    // from it and so are too large on whatever screen the test runs.
    const QRect available = window.screen()->availableGeometry();
    struct Case
    {
        const char* what;
        QSize minimum;
        bool maximised;
    };
    // With 1024×768 available, the first minimum is 1624×1168. The other two exceed the screen in
    // one direction each, so that one scroll bar has to stay away.
    const Case cases[] = {
        {"wider and higher", available.size() + QSize(600, 400), false},
        {"higher, maximised", QSize(200, available.height() + 300), true},
        {"wider, maximised", QSize(available.width() + 300, 100), true},
    };
    for (const Case& c : cases) {
        if (c.maximised)
            window.showMaximized();
        else
            window.showNormal();
        auto* huge = new QLabel(c.what);
        huge->setMinimumSize(c.minimum);
        window.occupyWindow(nullptr, huge);
        // Lets the new size and layout take effect before anything is measured.
        QTest::qWait(50);
        EXPECT_LE(window.width(), available.width()) << c.what;
        EXPECT_LE(window.height(), available.height()) << c.what;
        // A layout keeps its window at least as large as its minimum, so a hint beyond the screen
        // would push the window out again later.
        EXPECT_LE(window.minimumSizeHint().width(), available.width()) << c.what;
        EXPECT_LE(window.minimumSizeHint().height(), available.height()) << c.what;
        EXPECT_GE(huge->width(), c.minimum.width()) << c.what << ": scrolled, not squeezed";
        EXPECT_GE(huge->height(), c.minimum.height()) << c.what;
        auto* scroller = window.findChild<QScrollArea*>();
        ASSERT_NE(scroller, nullptr);
        EXPECT_TRUE(scroller->isAncestorOf(huge));
        // The scroll range must be above 0 exactly where the minimum exceeds the screen. A label
        // 200 wide but too high gives a vertical range and no horizontal one.
        const bool wider = c.minimum.width() > available.width();
        const bool higher = c.minimum.height() > available.height();
        EXPECT_EQ(scroller->horizontalScrollBar()->maximum() > 0, wider) << c.what;
        EXPECT_EQ(scroller->verticalScrollBar()->maximum() > 0, higher) << c.what;
        // Taken out first: from here the label has no parent, and the delete below is the test's
        // to do.
        window.occupyWindow(nullptr, nullptr);
        delete huge;
    }
}

// The window sized by the toolkit at its first showing was at most two
// thirds of the screen: on a screen of 1600×1000 the last tool tab hid
// behind the tab bar's scroll arrow. The whole bar shows where the screen
// allows; where it does not, the window takes the screen's width and no
// more. Its height is the toolkit's, from the module shown.
TEST(MainWindowFirstSize, TheWholeTabBarShowsWhereTheScreenAllows)
{
    struct Case
    {
        const char* what;
        int minimumBar;  // in thirds of the screen's width
        bool fits;
    };
    const Case cases[] = {
        {"more than two thirds of the screen", 2, true},
        {"more than the screen", 3, false},
    };
    // A new shell for each case, since the size in question is the one chosen at the first
    // showing.
    for (const Case& c : cases) {
        krv::test::TestShell shell;
        auto* selector = new QtModuleTabSelector;
        shell.application().setModuleSelector(selector);
        const int width = shell.window().screen()->availableGeometry().width();
        QTabBar* bar = selector->findChild<QTabBar*>();
        // The active module's size counts as well.
        auto* first = new krv::test::LabelModule("First");
        // Gives the height check below a known number: at least these 300 pixels plus the
        // selector's own height.
        first->label()->setMinimumSize(200, 300);
        shell.application().addModule(first);
        // Adds modules until the bar is wider than the limit, whatever the font. On a screen 1500
        // wide the first case stops just above 1000 and the second just above 1500.
        for (int i = 0; bar->sizeHint().width() <= width * c.minimumBar / 3; ++i)
            shell.application().addModule(new krv::test::LabelModule(QString("Module number %1").arg(i)));
        // Guards the set-up and not the window: in the first case the selector must still fit the
        // screen, in the second it must not.
        ASSERT_EQ(selector->sizeHint().width() <= width, c.fits) << c.what << ": the bar is " << bar->sizeHint().width();

        shell.window().show();
        // If the selector fits, the window is at least as wide as the selector wants. If not, the
        // minimum is the screen's width, and with the next check the window has exactly that.
        EXPECT_GE(shell.window().width(), std::min(selector->sizeHint().width(), width)) << c.what;
        EXPECT_LE(shell.window().width(), width) << c.what;
        EXPECT_GE(shell.window().height(), 300 + selector->sizeHint().height()) << c.what;
        if (c.fits) {
            // A tab that ends beyond the bar's width would be reached by the scroll arrows alone.
            EXPECT_LE(bar->tabRect(bar->count() - 1).right(), bar->width()) << c.what << ": the last tab shows";
        }
    }
}

TEST(MainWindowConfiguration, StoredDirectionsTakeEffectAtTheNextChangeOfTheItem)
{
    // Held apart from the window, as the test outlives the window and goes on changing the item.
    DataPointer<MainWindowConfig> config(new MainWindowConfig);
    config->setInnerLayoutDirection(MainWindowConfig::LeftToRight);
    auto window = std::make_unique<QtAppMainWindow>(config);
    auto* inner = qobject_cast<QBoxLayout*>(
        window->findChild<QWidget*>("contextArea")->layout()->itemAt(0)->layout());
    // The direction stored before the window was built is not applied by the constructor.
    EXPECT_EQ(inner->direction(), QBoxLayout::TopToBottom);

    // Changing the outer direction makes the window read the item again, and with that the inner
    // direction stored earlier takes effect too.
    config->setOuterLayoutDirection(MainWindowConfig::BottomToTop);
    EXPECT_EQ(inner->direction(), QBoxLayout::LeftToRight);
    config->setInnerLayoutDirection(MainWindowConfig::BottomToTop);
    EXPECT_EQ(inner->direction(), QBoxLayout::BottomToTop);

    // Gone, the window no longer follows the item.
    window.reset();
    // A window still registered with the item would be called here after its destruction.
    config->setInnerLayoutDirection(MainWindowConfig::RightToLeft);
    // The one reference left is the test's own pointer, so the window has given up its share.
    EXPECT_EQ(config->getRefCount(), 1);
}

TEST_F(AppMainWindow, ClosingAsksFirstAndOnlyYesRequestsTheExit)
{
    // The question is made from the title: "Demo" gives "Exit Demo?".
    window.setWindowTitle("Demo");
    window.show();
    QSignalSpy exits(&window, SIGNAL(exitApplication()));
    ScriptedDialogs dialogs;
    dialogs.answerWith(QMessageBox::No).answerWith(QMessageBox::Yes);

    // close() returns false when the close event is refused, here because the answer was No.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(exits.count(), 0);
    ASSERT_EQ(dialogs.questions().size(), 1u);
    const krv::UserDialogs::Question& question = dialogs.questions().front();
    EXPECT_EQ(question.text, "Exit Demo?");
    EXPECT_EQ(question.informativeText, "Do you really want to exit?");
    EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
    // With No as the default, a stray Enter keeps the program running.
    EXPECT_EQ(question.defaultButton, QMessageBox::No);
    EXPECT_EQ(question.parent, nullptr);
    EXPECT_FALSE(question.iconPixmap.isNull());
    EXPECT_EQ(question.iconPixmap.toImage(), Resources::icon("Exit").pixmap(50).toImage());

    // Refused again although the answer is Yes. What differs from the first time is the signal
    // counted below.
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible()) << "the application ends the program, not the window";
    EXPECT_EQ(exits.count(), 1);
}

TEST_F(AppMainWindow, WithoutRequestTheExitIsAskedForAtOnce)
{
    // Turns the question off, so exitRequest() has to emit the signal without any dialog.
    const ScopedSetting withoutRequest("Korvel/Application/ExitWithoutRequest", true);
    QSignalSpy exits(&window, SIGNAL(exitApplication()));
    ScriptedDialogs dialogs;
    window.exitRequest();
    EXPECT_EQ(exits.count(), 1);
    EXPECT_TRUE(dialogs.questions().empty());
}

TEST(MainWindowShortcut, F2AnywhereInTheApplicationRequestsAScreenshot)
{
    // The window can be built without a configuration item.
    QtAppMainWindow window(nullptr);
    QSignalSpy requests(&window, SIGNAL(screenShotRequest()));
    window.show();
    // A separate top-level window that knows nothing of the main window. The key pressed in it has
    // to reach the shortcut all the same.
    QWidget other;
    other.show();
    other.activateWindow();
    // Qt matches shortcuts against the active window, so a key sent too early would be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other, krv::test::patienceMs));
    QTest::keyClick(&other, Qt::Key_F2);
    EXPECT_EQ(requests.count(), 1);
    // The count stays at 1, so it was F2 that raised it and not just any key.
    QTest::keyClick(&other, Qt::Key_F3);
    EXPECT_EQ(requests.count(), 1);
}

TEST(MainWindowShortcut, TheSettingsNameAnotherKey)
{
    // Set before the window is built, and kept in place while the keys are pressed.
    const ScopedSetting shortcut("Korvel/Application/ScreenshotShortcut", QString("Ctrl+P"));
    QtAppMainWindow window(nullptr);
    QSignalSpy requests(&window, SIGNAL(screenShotRequest()));
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, krv::test::patienceMs));
    // Two keys are pressed and one request is expected: Ctrl+P takes the place of F2 and is not
    // added to it.
    QTest::keyClick(&window, Qt::Key_F2);
    QTest::keyClick(&window, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(requests.count(), 1);
}

TEST(MainWindowShortcut, CtrlTabAndCtrlPageKeysGoRoundTheEnabledModulesFromAnywhereInTheWindow)
{
    struct Case
    {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QStringList visited;
    };
    const Qt::KeyboardModifiers ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    // Each round starts on One and presses four times, one more than there are modules, so that it
    // passes the end. Forward that gives Two, Three, One, Two. Ctrl+Shift+Tab can arrive as
    // Backtab or as Tab with Shift, and both have to work.
    const std::vector<Case> cases = {
        {"Ctrl+Tab", Qt::Key_Tab, Qt::ControlModifier, {"Two", "Three", "One", "Two"}},
        {"Ctrl+PageDown", Qt::Key_PageDown, Qt::ControlModifier, {"Two", "Three", "One", "Two"}},
        {"Ctrl+Shift+Tab", Qt::Key_Backtab, ctrlShift, {"Three", "Two", "One", "Three"}},
        {"Ctrl+Shift+Tab as Tab", Qt::Key_Tab, ctrlShift, {"Three", "Two", "One", "Three"}},
        {"Ctrl+PageUp", Qt::Key_PageUp, Qt::ControlModifier, {"Three", "Two", "One", "Three"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each key, so that the visits start from One again.
        krv::test::TestShell shell;
        auto* selector = new QtModuleTabSelector;
        shell.application().setModuleSelector(selector);
        std::vector<krv::test::LabelModule*> modules;
        for (const char* name : {"One", "Two", "Three"}) {
            modules.push_back(new krv::test::LabelModule(name));
            shell.application().addModule(modules.back());
        }
        QSignalSpy screenshots(&shell.window(), SIGNAL(screenShotRequest()));
        shell.window().show();
        shell.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.window(), krv::test::patienceMs));
        // The keyboard is in the module's own widget.
        modules.front()->label()->setFocusPolicy(Qt::StrongFocus);
        // The keys have to work while a widget inside the module holds the focus, not just the
        // window or the tab bar.
        modules.front()->label()->setFocus();
        ASSERT_TRUE(modules.front()->label()->hasFocus());
        const QTabBar* bar = selector->findChild<QTabBar*>();

        QStringList visited;
        for (int press = 0; press < c.visited.size(); ++press) {
            // Asked anew before each press, because the switch takes the old module's widget away.
            // With nothing focused the key goes to the window.
            QWidget* focused = QApplication::focusWidget();
            QTest::keyClick(focused ? focused : &shell.window(), c.key, c.modifiers);
            visited << shell.modules().currentName();
            // The tab bar has to move along with the keys at each step, not just at the end.
            EXPECT_EQ(bar->tabText(bar->currentIndex()), visited.back());
        }
        EXPECT_EQ(visited, c.visited);
        EXPECT_EQ(screenshots.count(), 0);
    }
}

TEST(MainWindowShortcut, GoingRoundSkipsADisabledModuleAndDoesNothingWithOneModule)
{
    {
        // In a block of its own, so that this shell is gone before the second one is built.
        krv::test::TestShell shell;
        shell.application().setModuleSelector(new QtModuleTabSelector);
        for (const char* name : {"One", "Two", "Three"})
            shell.application().addModule(new krv::test::LabelModule(name));
        shell.window().show();
        shell.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.window(), krv::test::patienceMs));
        // Index 1 is Two. Forward from One the keys must reach Three, and back from Three they
        // must reach One, passing Two both times.
        shell.modules().disableModule(1);
        QTest::keyClick(&shell.window(), Qt::Key_Tab, Qt::ControlModifier);
        EXPECT_EQ(shell.modules().currentName(), "Three");
        QTest::keyClick(&shell.window(), Qt::Key_PageUp, Qt::ControlModifier);
        EXPECT_EQ(shell.modules().currentName(), "One");
    }

    krv::test::TestShell single;
    single.application().setModuleSelector(new QtModuleTabSelector);
    single.application().addModule(new krv::test::LabelModule("Only"));
    single.window().show();
    single.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&single.window(), krv::test::patienceMs));
    QTest::keyClick(&single.window(), Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(&single.window(), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(single.modules().currentName(), "Only");
    // Going round with a single module must not switch it off, as next() on the last module does.
    EXPECT_TRUE(single.modules().currentModuleProxy()->module()->isActive());
}

TEST(MainWindowLogo, TheSettingsShowTheLogoUnderTheContextStack)
{
    // Read when the window is built, so it has to be set first.
    const ScopedSetting logo("Korvel/Application/DisplayLogo", true);
    QtAppMainWindow window(nullptr);
    auto* label = window.findChild<QLabel*>("logo");
    ASSERT_NE(label, nullptr);
    // The minimum covers the whole picture of 179×150, so the layout cannot squeeze the label and
    // cut it.
    EXPECT_GE(label->minimumSize().width(), 179);
    EXPECT_GE(label->minimumSize().height(), 150);
    EXPECT_EQ(label->pixmap(Qt::ReturnByValue).size(), QSize(179, 150));
    auto* outer = qobject_cast<QBoxLayout*>(window.findChild<QWidget*>("contextArea")->layout());
    // Index 0 is the inner box, so the logo follows directly below it.
    EXPECT_EQ(outer->indexOf(label), 1);
}

TEST_F(AppMainWindow, TouchScreenModeAndTheContextToggleChangeNothingWithoutSplitterHandles)
{
    // Unlike the control area's tests, nothing here puts widgets into the splitter, so there is no
    // handle to widen or to toggle. The calls must cope with that and leave the size alone.
    const QSize before = window.size();
    window.setTouchScreenMode(true);
    window.toggleContextAreaVisible();
    window.setTouchScreenMode(false);
    window.toggleContextAreaVisible();
    window.setControlAreaSize(40);
    EXPECT_EQ(window.size(), before);
    // Takes a rectangle, of which the size, 800×600, becomes the window's maximum.
    window.setMaxWindowSize(QRect(0, 0, 800, 600));
    EXPECT_EQ(window.maximumSize(), QSize(800, 600));
}

} // namespace
