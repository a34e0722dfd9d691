// The tab selector: module tabs followed by tool tabs, the requests of the
// tools, the tab bar that keeps a module tab selected, the wheel, and the
// arrow keys on the focused tab bar.

#include "AppBase/QtModuleTabSelector.h"

#include "AppBase/AppBaseImpl.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtMyTabBar.h"
#include "AppBase/QtTabBar.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "TestShell.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using krv::test::clickTab;
using krv::test::LabelModule;
using krv::test::tabTexts;
using krv::test::ScriptedDialogs;
using krv::test::TestShell;

namespace {

QTabBar* innerBar(QWidget& selector)
{
    return selector.findChild<QTabBar*>();
}

TEST(TabSelector, SixModulesGiveSixTabsThenTheToolTabsAndTheLastRequestsExit)
{
    TestShell shell;
    shell.window().setWindowTitle("Six");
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
    dialogs.answerWith(QMessageBox::No);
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
        std::array<bool, 4> tools;
        int toolTab;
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
        QSignalSpy screenshots(&shell.window(), SIGNAL(screenShotRequest()));
        shell.window().show();
        QTabBar* bar = innerBar(*selector);
        clickTab(bar, 1 + c.toolTab);
        EXPECT_EQ(request.count(), 1) << c.request << " from tool tab " << c.toolTab;
        if (QByteArray(c.request) != SIGNAL(screenShotRequest())) {
            EXPECT_EQ(screenshots.count(), 0);
        }
        EXPECT_EQ(bar->currentIndex(), 0);
    }
}

TEST(TabBar, ToolsAskedForBeforeTheFirstModuleTabWaitForItInTheirOrder)
{
    QtMyTabBar bar;
    EXPECT_EQ(bar.addToolButton(QIcon(), "first", "First tool"), 0);
    EXPECT_EQ(bar.addToolButton(QIcon(), "second", "Second tool"), 1);
    auto* inner = bar.findChild<QTabBar*>();
    EXPECT_EQ(inner->count(), 0);
    QSignalSpy modules(&bar, SIGNAL(currentChangedSGN(int)));
    QSignalSpy tools(&bar, SIGNAL(toolButtonClickedSGN(int)));

    EXPECT_EQ(bar.addTab("A"), 0);
    EXPECT_EQ(modules.count(), 1) << "the first tab becomes current";
    EXPECT_EQ(tabTexts(inner), QStringList({"A", "[First tool]", "[Second tool]"}));
    EXPECT_EQ(bar.addTab("B"), 1);
    EXPECT_EQ(tabTexts(inner), QStringList({"A", "B", "[First tool]", "[Second tool]"}));
    EXPECT_EQ(bar.count(), 2);
    EXPECT_EQ(bar.addToolButton(QIcon(), "third", "Third tool"), 4);

    bar.setCurrentIndex(1);
    modules.clear();
    inner->setCurrentIndex(3);
    EXPECT_EQ(bar.currentIndex(), 1);
    ASSERT_EQ(tools.count(), 1);
    EXPECT_EQ(tools.front().front().toInt(), 1);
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
    for (const int delta : {-120, 120, -360}) {
        const QPoint at = inner->tabRect(0).center();
        QWheelEvent wheel(at, inner->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(inner, &wheel);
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
    EXPECT_EQ(innerBar(byDefault)->count(), 5);
}

TEST(TabSelector, TabsMapToModuleIndexesAndOnlyActivationMovesTheSelection)
{
    QtModuleTabSelector selector(QtModuleSelector::Top, false, false, false, false);
    QSignalSpy requests(&selector, SIGNAL(activateModule(int)));
    selector.addModule("Zero", 0);
    selector.addModule("Five", 5);
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.takeFirst().front().toInt(), 0);

    QTabBar* bar = innerBar(selector);
    bar->setCurrentIndex(1);
    ASSERT_EQ(requests.count(), 1);
    EXPECT_EQ(requests.takeFirst().front().toInt(), 5);

    selector.moduleActivated("Zero", 0);
    EXPECT_EQ(bar->currentIndex(), 0);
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

TEST(TabSelector, ArrowsOnTheClickedTabBarMoveAlongTheModuleTabsAndNeverOntoATool)
{
    struct Case
    {
        QtModuleSelector::Position position;
        Qt::Key next;
        Qt::Key previous;
    };
    const Case cases[] = {
        {QtModuleSelector::Top, Qt::Key_Right, Qt::Key_Left},
        {QtModuleSelector::Bottom, Qt::Key_Right, Qt::Key_Left},
        {QtModuleSelector::Left, Qt::Key_Down, Qt::Key_Up},
        {QtModuleSelector::Right, Qt::Key_Right, Qt::Key_Left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        TestShell shell;
        auto* selector = new QtModuleTabSelector(c.position);
        shell.application().setModuleSelector(selector);
        for (const char* name : {"One", "Two", "Three"})
            shell.application().addModule(new LabelModule(name));
        ToolRequests tools(shell.window());
        shell.window().show();
        shell.window().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.window()));
        QTabBar* bar = innerBar(*selector);

        clickTab(bar, 0);
        ASSERT_TRUE(bar->hasFocus()) << "a click gives the tab bar the keyboard";
        const std::vector<std::pair<Qt::Key, QString>> steps = {
            {c.next, "Two"}, {c.next, "Three"}, {c.next, "Three"}, {c.previous, "Two"},
            {c.previous, "One"}, {c.previous, "One"}, {c.next, "Two"}};
        for (const auto& step : steps) {
            QTest::keyClick(QApplication::focusWidget(), step.first);
            EXPECT_EQ(shell.modules().currentName(), step.second) << step.first;
            EXPECT_EQ(bar->tabText(bar->currentIndex()), step.second);
            EXPECT_TRUE(bar->hasFocus());
        }
        EXPECT_EQ(tools.count(), 0) << "no arrow reaches a tool tab";
    }
}

} // namespace
