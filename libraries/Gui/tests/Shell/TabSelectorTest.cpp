// The tab selector: module tabs followed by tool tabs, the requests of the
// tools, the tab bar that keeps a module tab selected (the open module's,
// also while the old module waits as it is left), the wheel, and the arrow
// keys on the focused tab bar.

#include "AppBase/QtModuleTabSelector.h"

#include "AppBase/AppBaseImpl.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtMyTabBar.h"
#include "AppBase/QtTabBar.h"
#include "Base/LockWaitDialog.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/LockFile.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "TestShell.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

using krv::test::clickTab;
using krv::test::GuiTestSession;
using krv::test::LabelModule;
using krv::test::ModalDriver;
using krv::test::tabTexts;
using krv::test::ScriptedDialogs;
using krv::test::TestShell;

namespace {

// The selector holds its tab bar as a descendant widget, so the tests search for it. The result is
// null if there is none, and it belongs to the selector, so it is valid only as long as the
// selector lives.
QTabBar* innerBar(QWidget& selector)
{
    return selector.findChild<QTabBar*>();
}

TEST(TabSelector, SixModulesGiveSixTabsThenTheToolTabsAndTheLastRequestsExit)
{
    TestShell shell;
    shell.window().setWindowTitle("Six");
    // The four flags switch the tools on in the order screenshot, configuration, configuration
    // file editor, exit. The second is false here, so no "[Application Configuration]" tab is
    // expected between the screenshot and the editor below.
    auto* selector = new QtModuleTabSelector(QtModuleSelector::Top, true, false, true, true);
    shell.application().setModuleSelector(selector);
    const QStringList names = {"Patient Manager", "Auto", "Manual", "Measure", "Batch", "Help"};
    for (const QString& name : names)
        shell.application().addModule(new LabelModule(name));
    QTabBar* bar = innerBar(*selector);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(tabTexts(bar), names + QStringList({"[Create Screenshot]",
                                                "[Launch Application Configuration File Editor]",
                                                "[Quit Application]"}));
    EXPECT_EQ(bar->currentIndex(), 0);
    EXPECT_EQ(bar->iconSize(), QSize(22, 22));
    EXPECT_EQ(bar->shape(), QTabBar::RoundedNorth);

    shell.window().show();
    clickTab(bar, 3);
    EXPECT_EQ(shell.modules().currentName(), "Measure");
    ScriptedDialogs dialogs;
    // The answer has to be queued before the click, because the question opens during the click.
    // No keeps the application running for the checks that follow; an answer that nobody asks for
    // would itself fail the test.
    dialogs.answerWith(QMessageBox::No);
    // Six module tabs and three tool tabs make nine, so this is index 8, the exit tool.
    clickTab(bar, bar->count() - 1);
    ASSERT_EQ(dialogs.questions().size(), 1u);
    EXPECT_EQ(dialogs.questions().front().text, "Exit Six?");
    EXPECT_EQ(bar->currentIndex(), 3) << "the module tab stays selected";
    EXPECT_EQ(shell.modules().currentName(), "Measure");
}

TEST(TabSelector, EveryToolTabSendsItsOwnRequest)
{
    struct Case
    {
        // Screenshot, configuration, configuration file editor and exit, in the order of the
        // constructor's flags.
        std::array<bool, 4> tools;
        // Counted from 0 among the tools that are switched on, not among all four: with {false,
        // false, true, true} the editor is tool tab 0.
        int toolTab;
        // SIGNAL() yields a string, so a table row can name the signal that the spy below connects
        // to.
        const char* request;
    };
    const Case cases[] = {
        {{true, true, true, true}, 0, SIGNAL(screenShotRequest())},
        {{true, true, true, true}, 1, SIGNAL(configRequest())},
        {{true, true, true, true}, 2, SIGNAL(configFileEditorRequest())},
        {{false, true, false, false}, 0, SIGNAL(configRequest())},
        {{false, false, true, true}, 0, SIGNAL(configFileEditorRequest())},
    };
    for (const Case& c : cases) {
        TestShell shell;
        // The dialogs behind the requests are not what is checked here.
        QObject::disconnect(&shell.window(), nullptr, &shell.implementation(), nullptr);
        auto* selector = new QtModuleTabSelector(QtModuleSelector::Top, c.tools[0], c.tools[1], c.tools[2],
                                                 c.tools[3]);
        shell.application().setModuleSelector(selector);
        shell.application().addModule(new LabelModule("Only"));
        QSignalSpy request(&shell.window(), c.request);
        // In the screenshot row this spy counts the expected request as well, which is why the
        // check for zero below leaves that row out.
        QSignalSpy screenshots(&shell.window(), SIGNAL(screenShotRequest()));
        shell.window().show();
        QTabBar* bar = innerBar(*selector);
        // The single module has tab 0, so the tools begin at 1: tool tab 2 is clicked at index 3.
        clickTab(bar, 1 + c.toolTab);
        EXPECT_EQ(request.count(), 1) << c.request << " from tool tab " << c.toolTab;
        if (QByteArray(c.request) != SIGNAL(screenShotRequest())) {
            EXPECT_EQ(screenshots.count(), 0);
        }
        // A tool tab does not keep the selection; it goes back to the tab of the only module.
        EXPECT_EQ(bar->currentIndex(), 0);
    }
}

TEST(TabBar, ToolsAskedForBeforeTheFirstModuleTabWaitForItInTheirOrder)
{
    QtMyTabBar bar;
    EXPECT_EQ(bar.addToolButton(QIcon(), "first", "First tool"), 0);
    EXPECT_EQ(bar.addToolButton(QIcon(), "second", "Second tool"), 1);
    auto* inner = bar.findChild<QTabBar*>();
    // Both tools have been given their numbers, yet the inner bar stays empty: a tool tab standing
    // alone would become the current tab, as a QTabBar selects the first tab it gets.
    EXPECT_EQ(inner->count(), 0);
    QSignalSpy modules(&bar, SIGNAL(currentChangedSGN(int)));
    QSignalSpy tools(&bar, SIGNAL(toolButtonClickedSGN(int)));

    EXPECT_EQ(bar.addTab("A"), 0);
    EXPECT_EQ(modules.count(), 1) << "the first tab becomes current";
    EXPECT_EQ(tabTexts(inner), QStringList({"A", "[First tool]", "[Second tool]"}));
    // The new module tab goes in front of the tool tabs already there, so module tabs keep the
    // indexes 0 to count() - 1.
    EXPECT_EQ(bar.addTab("B"), 1);
    EXPECT_EQ(tabTexts(inner), QStringList({"A", "B", "[First tool]", "[Second tool]"}));
    EXPECT_EQ(bar.count(), 2);
    // The number returned is a position that includes the module tabs: A, B and two tools come
    // before it, hence 4, while count() above covers modules only.
    EXPECT_EQ(bar.addToolButton(QIcon(), "third", "Third tool"), 4);

    bar.setCurrentIndex(1);
    modules.clear();
    // Index 3 of the inner bar is "[Second tool]". Less the two module tabs it is tool 1, the
    // number the signal carries, and the selection returns to B at index 1.
    inner->setCurrentIndex(3);
    EXPECT_EQ(bar.currentIndex(), 1);
    ASSERT_EQ(tools.count(), 1);
    EXPECT_EQ(tools.front().front().toInt(), 1);
    // The bar is never shown in this test, so isVisible() would be false in any case;
    // isVisibleTo() tells whether the inner bar would appear together with its parent.
    EXPECT_TRUE(inner->isVisibleTo(&bar));
}

TEST(TabBar, TheMouseWheelDoesNotChangeTheTab)
{
    QtMyTabBar bar;
    bar.addTab("A");
    bar.addTab("B");
    bar.show();
    auto* inner = bar.findChild<QtTabBar*>();
    ASSERT_NE(inner, nullptr);
    // The unit is an eighth of a degree, 120 being one notch of a common wheel. From tab 0 it is
    // the negative turns that could lead on to B; the positive one could only go further towards
    // the start.
    for (const int delta : {-120, 120, -360}) {
        const QPoint at = inner->tabRect(0).center();
        QWheelEvent wheel(at, inner->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(inner, &wheel);
        // An accepted wheel event is not passed on to the parent widgets, so the turn has no
        // effect there either.
        EXPECT_TRUE(wheel.isAccepted());
        EXPECT_EQ(inner->currentIndex(), 0) << delta;
    }
}

TEST(TabSelector, ThePositionTurnsTheTabsAndTheirIcons)
{
    struct Case
    {
        QtModuleSelector::Position position;
        QTabBar::Shape shape;
    };
    const Case cases[] = {{QtModuleSelector::Left, QTabBar::RoundedWest},
                          {QtModuleSelector::Right, QTabBar::RoundedEast},
                          {QtModuleSelector::Top, QTabBar::RoundedNorth},
                          {QtModuleSelector::Bottom, QTabBar::RoundedSouth}};
    for (const Case& c : cases) {
        QtModuleTabSelector selector(c.position, true, false, false, false);
        EXPECT_EQ(selector.getPosition(), c.position);
        selector.addModule("Module", 0);
        QTabBar* bar = innerBar(selector);
        EXPECT_EQ(bar->shape(), c.shape);
        // The tool's icon is drawn 2 pixels larger than the 20-pixel icon.
        const QList<QSize> sizes = bar->tabIcon(1).availableSizes();
        ASSERT_FALSE(sizes.isEmpty());
        EXPECT_EQ(sizes.front(), QSize(22, 22)) << c.position;
    }
    QtModuleTabSelector byDefault;
    EXPECT_EQ(byDefault.getPosition(), QtModuleSelector::Top);
    byDefault.addModule("Module", 0);
    // Without arguments all four tools are on: one module tab and four tool tabs make 5.
    EXPECT_EQ(innerBar(byDefault)->count(), 5);
}

TEST(TabSelector, TabsMapToModuleIndexesAndOnlyActivationMovesTheSelection)
{
    // The selector stands alone here, with no module list connected to activateModule. That
    // separates asking for a module from the selection, which has to wait for moduleActivated().
    QtModuleTabSelector selector(QtModuleSelector::Top, false, false, false, false);
    QSignalSpy requests(&selector, SIGNAL(activateModule(int)));
    selector.addModule("Zero", 0);
    selector.addModule("Five", 5);
    // The first tab added becomes current and asks for its module; the second adds no request.
    // takeFirst() below also empties the spy, so the next count starts from zero again.
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.takeFirst().front().toInt(), 0);

    QTabBar* bar = innerBar(selector);
    // Tab 1 stands for module index 5, so the request carries 5 and not the position of the tab.
    bar->setCurrentIndex(1);
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.takeFirst().front().toInt(), 5);
    EXPECT_EQ(bar->currentIndex(), 0) << "no module list answered: the open module's tab stays";

    selector.moduleActivated("Five", 5);
    EXPECT_EQ(bar->currentIndex(), 1);
    selector.moduleActivated("Zero", 0);
    EXPECT_EQ(bar->currentIndex(), 0);
    // No tab belongs to module index 9, so the selection stays where it is. The two calls after it
    // show that leaving or disabling a module neither moves the selection nor disables its tab.
    selector.moduleActivated("Unknown", 9);
    selector.moduleDeactivated("Zero", 0);
    selector.moduleDisabled("Zero", 0);
    EXPECT_EQ(bar->currentIndex(), 0);
    EXPECT_TRUE(bar->isTabEnabled(0));
}

// The tool requests of the window, counted; the exit question fails the
// test by itself, as an unexpected question of the scripted dialogs.
struct ToolRequests
{
    explicit ToolRequests(QtAppMainWindow& window)
        : screenshots(&window, SIGNAL(screenShotRequest())),
          configurations(&window, SIGNAL(configRequest())),
          editors(&window, SIGNAL(configFileEditorRequest()))
    {
    }

    // The exit tool is counted by the questions asked, the other three by their signals, so zero
    // means that none of the four was started.
    int count() const
    {
        return screenshots.count() + configurations.count() + editors.count()
            + static_cast<int>(dialogs.questions().size());
    }

    QSignalSpy screenshots;
    QSignalSpy configurations;
    QSignalSpy editors;
    ScriptedDialogs dialogs;
};

// The tab the bar shows selected: its title, or the tool tip in brackets.
QString selectedTab(const QTabBar& bar)
{
    // With no tab selected the index is -1, for which QTabBar returns empty texts, and the result
    // is "[]".
    const int tab = bar.currentIndex();
    return bar.tabText(tab).isEmpty() ? "[" + bar.tabToolTip(tab) + "]" : bar.tabText(tab);
}

// A shell with the tab selector at a side, the modules One, Two and Three
// and all four tools, shown and active; the tools' requests counted.
struct ToolTabShell
{
    explicit ToolTabShell(QtModuleSelector::Position position = QtModuleSelector::Top)
        : selector(new QtModuleTabSelector(position))
    {
        // The dialogs behind the requests are not what is checked here.
        QObject::disconnect(&shell.window(), nullptr, &shell.implementation(), nullptr);
        shell.application().setModuleSelector(selector);
        for (const char* name : {"One", "Two", "Three"})
            shell.application().addModule(new LabelModule(name));
        // Counting starts before the window is shown, so a request sent while it appears would be
        // noticed too.
        tools = std::make_unique<ToolRequests>(shell.window());
        shell.window().show();
        shell.window().activateWindow();
        // Only an active window has a focus widget, which press() needs. The check is an EXPECT
        // because the fatal ASSERT macros contain a return statement that a constructor does not
        // allow.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shell.window(), krv::test::patienceMs));
        bar = innerBar(*selector);
    }

    // The key goes to whatever widget has the focus at that moment, not to the tab bar as such. A
    // test that means the bar must give it the focus first.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }

    TestShell shell;
    QtModuleTabSelector* selector;
    // Declared after the shell and therefore destroyed before it, so the spies end while the
    // window still exists.
    std::unique_ptr<ToolRequests> tools;
    QTabBar* bar = nullptr;
};

TEST(TabSelector, ArrowsOnTheClickedTabBarGoOnFromTheModuleTabsOntoTheToolTabsAndStartNoTool)
{
    struct Case
    {
        QtModuleSelector::Position position;
        Qt::Key next;
        Qt::Key previous;
    };
    // Down and Up apply at the left side only; at the right side the tabs follow Right and Left,
    // as they do at the top and bottom.
    const Case cases[] = {
        {QtModuleSelector::Top, Qt::Key_Right, Qt::Key_Left},
        {QtModuleSelector::Bottom, Qt::Key_Right, Qt::Key_Left},
        {QtModuleSelector::Left, Qt::Key_Down, Qt::Key_Up},
        {QtModuleSelector::Right, Qt::Key_Right, Qt::Key_Left},
    };
    const QString screenshot = "[Create Screenshot]";
    const QString configuration = "[Application Configuration]";
    const QString editor = "[Launch Application Configuration File Editor]";
    const QString exit = "[Quit Application]";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        ToolTabShell window(c.position);
        clickTab(window.bar, 0);
        ASSERT_TRUE(window.bar->hasFocus()) << "a click gives the tab bar the keyboard";
        // The tab the bar shows, then the open module: a tool tab reached
        // by the arrows is marked while the last module stays open.
        struct Step
        {
            Qt::Key key;
            QString tab;
            QString module;
        };
        // The bar has the modules at 0 to 2 and the tools at 3 to 6. Reaching a module tab opens
        // the module at once, while a tool tab is only marked. Neither end wraps round: next on
        // the exit tab and previous on "One" change nothing.
        const std::vector<Step> steps = {
            {c.next, "Two", "Two"},          {c.next, "Three", "Three"},        {c.next, screenshot, "Three"},
            {c.next, configuration, "Three"}, {c.next, editor, "Three"},        {c.next, exit, "Three"},
            {c.next, exit, "Three"},         {c.previous, editor, "Three"},     {c.previous, configuration, "Three"},
            {c.previous, screenshot, "Three"}, {c.previous, "Three", "Three"},  {c.previous, "Two", "Two"},
            {c.previous, "One", "One"},      {c.previous, "One", "One"},        {c.next, "Two", "Two"}};
        for (const Step& step : steps) {
            ToolTabShell::press(step.key);
            EXPECT_EQ(selectedTab(*window.bar), step.tab) << step.key;
            EXPECT_EQ(window.shell.modules().currentName(), step.module) << step.key;
            // The following key goes to the focus widget, so the walk goes on only if opening a
            // module leaves the focus on the bar.
            EXPECT_TRUE(window.bar->hasFocus());
        }
        // With a modifier, an arrow moves nowhere, least of all onto a tool.
        window.shell.modules().activate("Three");
        // "Three" is the last module tab, so an arrow that did move would land on the screenshot
        // tool.
        for (const Qt::KeyboardModifier modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
            ToolTabShell::press(c.next, modifier);
            EXPECT_EQ(selectedTab(*window.bar), "Three") << modifier;
        }
        EXPECT_EQ(window.tools->count(), 0) << "no arrow starts a tool";
    }
}

TEST(TabSelector, OnlySpaceOrReturnStartsTheMarkedToolAndTheModuleTabIsSelectedAgainAfterIt)
{
    ToolTabShell window;
    // The arrows from the last module tab to the tool tab: 1 for the
    // screenshot, 4 for the exit.
    const auto mark = [&window](int tool) {
        // The case that presses Tab takes the focus off the bar.
        window.bar->setFocus(Qt::MouseFocusReason);
        // Some cases leave the exit tab marked while "Three" is open. Escape takes the selection
        // back to the module tab, so that the arrows are counted from there.
        ToolTabShell::press(Qt::Key_Escape);
        window.shell.modules().activate("Three");
        for (int press = 0; press < tool; ++press)
            ToolTabShell::press(Qt::Key_Right);
        // "Three" is at index 2, so tool 1 is at 3 and tool 4 at 6. A failing ASSERT leaves only
        // this lambda; the caller stops the test with ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(window.bar->currentIndex(), 2 + tool);
        ASSERT_EQ(window.tools->count(), 0);
    };
    const QString exit = "[Quit Application]";
    struct Case
    {
        const char* what;
        int tool;
        std::function<void()> act;
        // The tool's request that follows, if any: screenshots,
        // configuration editors, exit questions.
        std::array<int, 3> requests;
        QString module;
        // The tab selected afterwards.
        QString tab;
        // Whether a module was asked for: none for a tool or when the bar
        // only selects the open module's tab again.
        bool asksForAModule = false;
    };
    // Ctrl+Tab goes on from the open module and not from the marked tool: after "Three" it wraps
    // round to "One". In the last case index 6 is the exit tab, and the screenshot tool marked
    // before it must not start.
    const Case cases[] = {
        {"Return", 1, [] { ToolTabShell::press(Qt::Key_Return); }, {1, 0, 0}, "Three", "Three"},
        {"Space", 3, [] { ToolTabShell::press(Qt::Key_Space); }, {0, 1, 0}, "Three", "Three"},
        {"Enter on the keypad", 4, [] { ToolTabShell::press(Qt::Key_Enter, Qt::KeypadModifier); }, {0, 0, 1},
         "Three", "Three"},
        {"Escape", 4, [] { ToolTabShell::press(Qt::Key_Escape); }, {0, 0, 0}, "Three", "Three"},
        {"Ctrl+Return", 4, [] { ToolTabShell::press(Qt::Key_Return, Qt::ControlModifier); }, {0, 0, 0}, "Three",
         exit},
        {"another key", 4, [] { ToolTabShell::press(Qt::Key_A); }, {0, 0, 0}, "Three", exit},
        {"Tab leaving the bar", 4, [] { ToolTabShell::press(Qt::Key_Tab); }, {0, 0, 0}, "Three", "Three"},
        {"Ctrl+Tab", 4, [] { ToolTabShell::press(Qt::Key_Tab, Qt::ControlModifier); }, {0, 0, 0}, "One", "One",
         true},
        {"a click on a module tab", 4, [&window] { clickTab(window.bar, 1); }, {0, 0, 0}, "Two", "Two", true},
        {"a click on another tool tab", 1, [&window] { clickTab(window.bar, 6); }, {0, 0, 1}, "Three", "Three"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(mark(c.tool));
        // Queued only for the cases that reach the exit question, since an unused answer counts as
        // a failure.
        if (c.requests[2] > 0)
            window.tools->dialogs.answerWith(QMessageBox::No);
        // Created after mark(), so that the requests made while preparing the case are not
        // counted.
        QSignalSpy modules(window.selector, SIGNAL(activateModule(int)));
        c.act();
        EXPECT_EQ(modules.count() > 0, c.asksForAModule);
        EXPECT_EQ(window.tools->screenshots.count(), c.requests[0]);
        EXPECT_EQ(window.tools->editors.count(), c.requests[1]);
        EXPECT_EQ(window.tools->dialogs.questions().size(), std::size_t(c.requests[2]));
        EXPECT_EQ(window.tools->configurations.count(), 0);
        EXPECT_EQ(window.shell.modules().currentName(), c.module);
        EXPECT_EQ(selectedTab(*window.bar), c.tab);
        // The old set has to go before the new one is built. Assignment alone would construct the
        // new ScriptedDialogs while the old one still exists, and destroy the old one last.
        window.tools.reset();
        window.tools = std::make_unique<ToolRequests>(window.shell.window());
    }
    // On a module tab these keys start nothing.
    window.bar->setFocus(Qt::MouseFocusReason);
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape})
        ToolTabShell::press(key);
    // The set renewed after the last case has seen nothing but these three keys.
    EXPECT_EQ(window.tools->count(), 0);
    EXPECT_EQ(selectedTab(*window.bar), window.shell.modules().currentName());
}

// A module that stores its patient as it is left, into the repository
// where another program is storing: it waits under the dialog until that
// program is done.
class StoringModule : public LabelModule
{
public:
    using LabelModule::LabelModule;

    void deactivate() override
    {
        LockWaitDialog wait("Storing the patient \"Doe^Jane\"");
        krv::LockFile store(GuiTestSession::patientRepository(), DataIOManager::storeLockName());
        // The wait ends when the lock is free or the patience runs out. EXPECT lets the function
        // go on after a timeout, so the module is still deactivated and the switch can finish.
        EXPECT_TRUE(store.lockExclusive(krv::test::patience, wait.asLockWait()))
            << store.errorString().toStdString();
        // Called only after the wait, so the module counts as not yet left for as long as the
        // dialog is up.
        LabelModule::deactivate();
    }
};

// A shell whose module "One", open, waits as it is left while another
// program stores; "Two" opens at once.
struct WaitingShell
{
    WaitingShell() : selector(new QtModuleTabSelector)
    {
        shell.application().setModuleSelector(selector);
        shell.application().addModule(new StoringModule("One"));
        shell.application().addModule(new LabelModule("Two"));
        shell.window().show();
        shell.window().activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shell.window(), krv::test::patienceMs));
        bar = innerBar(*selector);
        // Taken last, when "One" is already open. Without any time to wait, it succeeds only if
        // nobody else holds the lock.
        EXPECT_TRUE(other.lockExclusive(std::chrono::milliseconds(0))) << other.errorString().toStdString();
    }

    TestShell shell;
    QtModuleTabSelector* selector;
    QTabBar* bar = nullptr;
    // The same repository and lock name as in StoringModule::deactivate(), so this object plays
    // the other program from within the same process.
    krv::LockFile other{GuiTestSession::patientRepository(), DataIOManager::storeLockName()};
};

TEST(TabSelector, TheOpenModulesTabStaysSelectedWhileTheModuleWaitsAsItIsLeftAndTheNewOnesOnceItIsOpen)
{
    const struct
    {
        const char* what;
        std::function<void(WaitingShell&)> ask;
    } asks[] = {
        {"a click on its tab", [](WaitingShell& window) { clickTab(window.bar, 1); }},
        {"Ctrl+Tab",
         [](WaitingShell& window) { QTest::keyClick(&window.shell.window(), Qt::Key_Tab, Qt::ControlModifier); }},
        {"the arrow on the tab bar",
         [](WaitingShell& window) {
             window.bar->setFocus(Qt::MouseFocusReason);
             QTest::keyClick(window.bar, Qt::Key_Right);
         }},
    };
    for (const auto& ask : asks) {
        SCOPED_TRACE(ask.what);
        WaitingShell window;
        QString shown;
        QString open;
        ModalDriver driver;
        // Queued before the action, because the action does not return while the dialog waits.
        // This runs with the dialog open, notes what the bar shows at that point, and then
        // releases the lock so that the wait can end.
        driver.then([&window, &shown, &open](QWidget*) {
            shown = selectedTab(*window.bar);
            open = window.shell.modules().currentName();
            window.other.unlock();
        });

        ask.ask(window);

        EXPECT_EQ(driver.pending(), 0) << "the module did not wait under the dialog";
        EXPECT_EQ(shown, "One") << "the tab over the page of the module that is open";
        EXPECT_EQ(open, "One");
        // No event processing is needed in between: by the time the action returns, the module has
        // been left and "Two" is open.
        EXPECT_EQ(selectedTab(*window.bar), "Two");
        EXPECT_EQ(window.shell.modules().currentName(), "Two");
    }
}

} // namespace
