// Leaving the patient manager stores the open patient; while another
// program stores into the same folder, that store waits, and the program
// shows the new tab only once it is done. What the user clicks meanwhile,
// aimed at the patient manager's page, is refused: it never presses a
// control that the new tab shows at that place by then.

#include "ProgramTabs.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtModuleTabSelector.h"
#include "Data/Patient.h"
#include "IO/DataIOManager.h"
#include "IO/LockFile.h"
#include "ScriptedDialogs.h"
#include "TestShell.h"

#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace krv::oct::test {
namespace {

QString currentModule()
{
    return AppBase::instance()->implementation()->moduleList()->currentName();
}

// The widget's class and the nearest name the program gave it or a widget
// around it ("QWidget in studyTree").
std::string described(const QWidget* widget)
{
    std::string text = widget->metaObject()->className();
    for (const QWidget* named = widget; named; named = named->parentWidget()) {
        const QString name = named->objectName();
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")))
            return text + " in " + name.toStdString();
    }
    return text;
}

// A click, or a double click, given through the window system at a place
// of the patient manager's page where the batch tab, once open, shows one
// of its buttons: "Start Segmentation" would start a batch run, "Import
// OCTs" would ask for a folder to import.
TEST_F(ProgramTabs, InputGivenWhileATabChangeWaitsNeverPressesAControlOfTheNewTab)
{
    const QString batchTab = QStringLiteral("OCT Batch Processing");
    // Large enough to show the batch tab's buttons.
    window().resize(1200, 800);
    ASSERT_NO_FATAL_FAILURE(openTab(batchTab));
    QWidget& batchPage = shownWidget();
    const struct
    {
        const char* what;
        const char* button;
        bool twice;
    } cases[] = {
        {"a click where Start Segmentation will be", "segmentButton", false},
        {"a double click where Import OCTs will be", "importButton", true},
    };
    for (const auto& input : cases) {
        SCOPED_TRACE(input.what);
        QPushButton* button = batchPage.findChild<QPushButton*>(QLatin1String(input.button));
        ASSERT_NE(button, nullptr);
        const QPoint at = button->mapTo(&window(), button->rect().center());
        ASSERT_NO_FATAL_FAILURE(openTab("Patient Manager"));
        const QWidget* aimedAt = window().childAt(at);
        ASSERT_NE(aimedAt, nullptr);
        ASSERT_TRUE(shownWidget().isAncestorOf(aimedAt)) << "not aimed at the patient manager's page";
        SCOPED_TRACE("aimed at " + described(aimedAt) + " of the patient manager");

        // A dialog the batch tab would ask with fails the test.
        krv::test::ScriptedDialogs dialogs;
        QSignalSpy pressed(button, &QPushButton::clicked);
        const DataPointer<Patient> open = AppBase::getCurrentPatient();
        ASSERT_NE(open, nullptr);
        krv::LockFile other(QFileInfo(open->location().path(QUrl::FullyDecoded)).absolutePath(),
                            DataIOManager::storeLockName());
        ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0))) << other.errorString().toStdString();
        bool changing = false;
        bool givenInTheWait = false;
        // At the first turn of the wait; the other program is done right
        // after.
        QTimer::singleShot(0, &window(), [&] {
            givenInTheWait = changing && currentModule() == "Patient Manager";
            QWindow* system = window().windowHandle();
            if (input.twice)
                QTest::mouseDClick(system, Qt::LeftButton, Qt::NoModifier, at);
            else
                QTest::mouseClick(system, Qt::LeftButton, Qt::NoModifier, at);
            other.unlock();
        });
        QTabBar* bar = window().findChild<QtModuleTabSelector*>()->findChild<QTabBar*>();
        ASSERT_NE(bar, nullptr);

        changing = true;
        krv::test::clickTab(bar, tabNames.indexOf(batchTab));
        changing = false;

        ASSERT_TRUE(givenInTheWait) << "the tab change did not wait";
        EXPECT_EQ(currentModule(), batchTab);
        ASSERT_TRUE(button->isVisible());
        // Given the time to act, were the input handed on.
        QTest::qWait(200);
        EXPECT_EQ(pressed.count(), 0) << "a control of the new tab was pressed";
    }
}

} // namespace
} // namespace krv::oct::test
