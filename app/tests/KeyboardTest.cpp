// The program with the keyboard alone: the window's keys go round the tabs,
// the arrows of the tab bar reach the tool tabs, and in every tab Tab and
// Shift+Tab go round the controls and come back to the tab bar, leaving
// every table on the way.

#include "ProgramTabs.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtModuleTabSelector.h"
#include "Patience.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace krv::oct::test {
namespace {

class Keyboard : public ProgramTabs
{
protected:
    QTabBar& tabBar() const { return *window().findChild<QtModuleTabSelector*>()->findChild<QTabBar*>(); }
    static QString currentTab() { return AppBase::instance()->implementation()->moduleList()->currentName(); }

    // The key in the widget that has the keyboard (the window when none
    // has).
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : &window(), key, modifiers);
    }

    struct Round
    {
        // The widgets that had the keyboard on the way, by object name
        // (class name for those without one).
        QStringList visited;
        bool back = false;
        // Presses after which the same table or list kept the keyboard (a
        // text browser going from link to link keeps it by right).
        int stays = 0;
    };

    // Presses the key from the tab bar on until the tab bar has the
    // keyboard again, at most 400 times.
    Round roundFromTheTabBar(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) const
    {
        tabBar().setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(tabBar().hasFocus());
        Round round;
        QWidget* previous = &tabBar();
        for (int press = 0; press < 400 && !round.back; ++press) {
            this->press(key, modifiers);
            QWidget* focused = QApplication::focusWidget();
            if (!focused)
                break;
            round.back = focused == &tabBar();
            round.stays += focused == previous && qobject_cast<QAbstractItemView*>(focused) ? 1 : 0;
            previous = focused;
            if (!round.back)
                round.visited << (focused->objectName().isEmpty()
                                      ? QString::fromLatin1(focused->metaObject()->className())
                                      : focused->objectName());
        }
        return round;
    }
};

TEST_F(Keyboard, CtrlPageDownAndCtrlTabReachEveryTabAndGoRound)
{
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window(), krv::test::patienceMs));
    ASSERT_EQ(currentTab(), tabNames.front());
    QStringList visited;
    for (int press = 0; press < tabNames.size(); ++press) {
        this->press(press % 2 ? Qt::Key_Tab : Qt::Key_PageDown, Qt::ControlModifier);
        visited << currentTab();
    }
    EXPECT_EQ(visited, tabNames.mid(1) + tabNames.mid(0, 1));
    this->press(Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(currentTab(), tabNames.back());
    this->press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(currentTab(), tabNames.at(tabNames.size() - 2));
}

TEST_F(Keyboard, TheArrowsOfTheTabBarGoOnToEveryToolTabAndOnlyReturnStartsIt)
{
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window(), krv::test::patienceMs));
    ASSERT_NO_FATAL_FAILURE(openTab(tabNames.back()));
    QSignalSpy screenshots(&window(), SIGNAL(screenShotRequest()));
    QSignalSpy editors(&window(), SIGNAL(configFileEditorRequest()));
    krv::test::ScriptedDialogs dialogs;
    tabBar().setFocus(Qt::TabFocusReason);
    QStringList marked;
    for (int press = 0; press < 4; ++press) {
        this->press(Qt::Key_Right);
        marked << tabBar().tabToolTip(tabBar().currentIndex());
    }
    EXPECT_EQ(marked, QStringList({"Create Screenshot", "Launch Application Configuration File Editor",
                                   "Quit Application", "Quit Application"}));
    EXPECT_EQ(currentTab(), tabNames.back()) << "the help stays open";
    EXPECT_EQ(screenshots.count() + editors.count(), 0);

    // A stray Ctrl+Tab goes on round the modules and starts no tool.
    this->press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(currentTab(), tabNames.front());
    EXPECT_EQ(tabBar().currentIndex(), 0);

    ASSERT_NO_FATAL_FAILURE(openTab(tabNames.back()));
    tabBar().setFocus(Qt::TabFocusReason);
    for (int press = 0; press < 3; ++press)
        this->press(Qt::Key_Right);
    dialogs.answerWith(QMessageBox::No);
    this->press(Qt::Key_Return);
    ASSERT_EQ(dialogs.questions().size(), 1u);
    EXPECT_EQ(dialogs.questions().front().text, "Exit Fovelan?");
    EXPECT_EQ(currentTab(), tabNames.back());
    EXPECT_EQ(tabBar().tabText(tabBar().currentIndex()), tabNames.back());
    EXPECT_TRUE(window().isVisible());
    EXPECT_EQ(screenshots.count() + editors.count(), 0);
}

TEST_F(Keyboard, InEveryTabTabAndShiftTabComeBackToTheTabBarThroughTheTablesAndLists)
{
    window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window(), krv::test::patienceMs));
    // What must be on the way, in this order, going forward.
    const QMap<QString, QStringList> onTheWay = {
        {"Patient Manager", {"patientTable", "studyTree"}},
        {"OCT Auto-Segmentation", {"list", "newSegmentation"}},
        {"OCT Manual Segmentation", {"list", "newSegmentation"}},
        {"OCT Batch Processing", {"scanTable", "studyName", "importButton", "segmentButton"}},
    };
    for (const QString& name : tabNames) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_NO_FATAL_FAILURE(openTab(name));
        const Round forward = roundFromTheTabBar(Qt::Key_Tab);
        const Round backward = roundFromTheTabBar(Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_TRUE(forward.back) << "Tab never came back to the tab bar: "
                                  << forward.visited.join(", ").toStdString();
        EXPECT_TRUE(backward.back) << "Shift+Tab never came back to the tab bar: "
                                   << backward.visited.join(", ").toStdString();
        // The tab bar's scroll arrows are for the mouse: the keyboard brings
        // the tab into view.
        EXPECT_FALSE(forward.visited.contains("ScrollLeftButton") || forward.visited.contains("ScrollRightButton"))
            << forward.visited.join(", ").toStdString();
        // Every press takes the keyboard on: no table keeps it from cell to
        // cell.
        EXPECT_EQ(forward.stays, 0) << forward.visited.join(", ").toStdString();
        EXPECT_EQ(backward.stays, 0) << backward.visited.join(", ").toStdString();
        int last = -1;
        for (const QString& widget : onTheWay.value(name)) {
            const int at = forward.visited.indexOf(widget);
            EXPECT_GT(at, last) << widget.toStdString() << " in " << forward.visited.join(", ").toStdString();
            last = std::max(last, at);
            EXPECT_TRUE(backward.visited.contains(widget))
                << widget.toStdString() << " in " << backward.visited.join(", ").toStdString();
        }
    }
}

} // namespace
} // namespace krv::oct::test
