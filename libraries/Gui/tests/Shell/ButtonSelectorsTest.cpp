// The module selectors of buttons, radio buttons and the stepper, wired to
// the module list by the shell: which button is checked or enabled as the
// modules change, what a click asks of the list, and the tool buttons'
// requests.

#include "AppBase/QtModuleButtonSelector.h"

#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtModuleRadioButtonSelector.h"
#include "AppBase/QtModuleStepper.h"
#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "StdoutCapture.h"
#include "TestShell.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

#include <functional>

using krv::test::LabelModule;
using krv::test::ModalDriver;
using krv::test::ScriptedDialogs;
using krv::test::TestShell;

namespace {

// The order counts: modules are added in this order, so a name's position here is its index in the
// module list. A module button's object name joins the two, as in "Segmentation_1" for the name at
// position 1.
const QStringList moduleNames = {"Patient Manager", "Segmentation", "Measurement"};

// The checked module buttons' object names, and the disabled ones after "|".
QString checks(const QWidget& selector)
{
    QStringList checked;
    QStringList disabled;
    for (const QAbstractButton* button : selector.findChildren<QAbstractButton*>()) {
        // Only named buttons are reported. A button without an object name is passed over, so the
        // tool buttons stay out of the result as long as they carry no name.
        if (button->objectName().isEmpty())
            continue;
        if (button->isChecked())
            checked << button->objectName();
        if (!button->isEnabled())
            disabled << button->objectName();
    }
    // The bar is written even when both sides are empty, so "|" means nothing checked and nothing
    // disabled. With module 0 checked and module 2 disabled the result is "Patient
    // Manager_0|Measurement_2".
    return checked.join(',') + '|' + disabled.join(',');
}

// Collects the texts in the order findChildren returns the buttons, which follows the child
// objects and not the layout. Buttons without a tool tip are dropped; the exact comparisons below
// therefore also require that module buttons have none.
QStringList toolTips(const QWidget& selector)
{
    QStringList tips;
    for (const QToolButton* button : selector.findChildren<QToolButton*>()) {
        if (!button->toolTip().isEmpty())
            tips << button->toolTip();
    }
    return tips;
}

// Finds a tool button by its exact tool tip and gives nullptr if there is none, so callers have to
// check before using the result.
QAbstractButton* toolButton(const QWidget& selector, const QString& toolTip)
{
    for (QToolButton* button : selector.findChildren<QToolButton*>()) {
        if (button->toolTip() == toolTip)
            return button;
    }
    return nullptr;
}

// A shell with the selector installed and the three modules added.
template <class Selector>
Selector* install(TestShell& shell, Selector* selector)
{
    // The selector goes in before the modules so that it is already in place when each of them is
    // added. The same pointer is returned with its concrete type, which lets callers create the
    // selector within the call.
    shell.application().setModuleSelector(selector);
    for (const QString& name : moduleNames)
        shell.application().addModule(new LabelModule(name));
    shell.window().show();
    return selector;
}

TEST(ButtonSelector, OneCheckedButtonFollowsTheActiveModuleAndClicksActivate)
{
    TestShell shell;
    auto* selector = install(shell, new QtModuleButtonSelector);
    auto* first = selector->findChild<QToolButton*>("Patient Manager_0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text(), "Patient Manager");
    EXPECT_EQ(first->focusPolicy(), Qt::NoFocus);
    // No test code has activated anything yet: adding the modules is enough to make the first one
    // active and its button checked.
    EXPECT_EQ(checks(*selector), "Patient Manager_0|");

    // This covers the way from button to list: the click must change the current module, and the
    // check mark must move with it.
    selector->findChild<QToolButton*>("Measurement_2")->click();
    EXPECT_EQ(shell.modules().currentName(), "Measurement");
    EXPECT_EQ(checks(*selector), "Measurement_2|") << "the group is exclusive";

    // Now the other way round: the list is changed directly and the buttons have to follow.
    shell.modules().activate(1);
    EXPECT_EQ(checks(*selector), "Segmentation_1|");
    // From index 1 the first call reaches index 2, the last module; the second one steps beyond it
    // and leaves no module active.
    shell.modules().next();
    shell.modules().next();
    EXPECT_EQ(checks(*selector), "|") << "past the last module none is active";

    shell.modules().activate(0);
    // The two calls address the same module differently, by index 2 here and by name below.
    // Disabling it must leave the check mark on module 0.
    shell.modules().disableModule(2);
    EXPECT_EQ(checks(*selector), "Patient Manager_0|Measurement_2");
    shell.modules().enableModule("Measurement");
    EXPECT_EQ(checks(*selector), "Patient Manager_0|");

    // The module buttons are as wide as the widest; the tools keep theirs.
    const int widest = first->minimumWidth();
    for (const char* name : {"Segmentation_1", "Measurement_2"})
        EXPECT_EQ(selector->findChild<QToolButton*>(name)->minimumWidth(), widest) << name;
    EXPECT_GE(widest, first->sizeHint().width());
}

TEST(ButtonSelector, AnnouncementsForUnknownButtonsChangeNothing)
{
    // With all five flags false no tool button is made. There is no shell either, so nothing but
    // the spy receives what this selector emits.
    QtModuleButtonSelector selector(QtModuleSelector::Left, false, false, false, false, false);
    EXPECT_EQ(selector.getPosition(), QtModuleSelector::Left);
    EXPECT_TRUE(toolTips(selector).isEmpty());
    // The spy is connected before the first module is added, so a request sent while adding or
    // activating would be counted too.
    QSignalSpy requests(&selector, SIGNAL(activateModule(QString)));
    selector.addModule("A", 0);
    selector.moduleActivated("A", 0);
    // The only button is "A_0", and each slot is called with the right name but index 1. A match
    // on the name alone would uncheck or disable "A_0" and change the expected "A_0|".
    for (const auto& announce : {&QtModuleButtonSelector::moduleActivated, &QtModuleButtonSelector::moduleDeactivated,
                                 &QtModuleButtonSelector::moduleDisabled, &QtModuleButtonSelector::moduleEnabled})
        (selector.*announce)("A", 1);
    EXPECT_EQ(checks(selector), "A_0|");
    EXPECT_EQ(requests.count(), 0) << "the list's announcements ask nothing of the list";
}

TEST(ButtonSelector, EachToolButtonSendsItsRequest)
{
    struct Case
    {
        const char* toolTip;
        // The modal window the request opens (closed again), or empty.
        const char* dialogClass;
        // The main window's signal that must be sent, or null.
        const char* signal;
    };
    // The order of the rows is part of the test: the tool tips are compared as a whole list with
    // those of the selector.
    const Case cases[] = {
        {"Launch the patient database viewer", "", nullptr},
        {"Create Screenshot", "QtScreenShotDialog", nullptr},
        {"Application Configuration", "", SIGNAL(configRequest())},
        {"Launch Application Configuration File Editor", "krv::SettingsEditorDialog", nullptr},
        {"Quit Application", "", nullptr},
    };
    TestShell shell;
    // The configuration dialog behind the window's request is not what is
    // checked here.
    QObject::disconnect(&shell.window(), SIGNAL(configRequest()), nullptr, nullptr);
    // The disconnect above drops every receiver connected to the signal so far, so the click on
    // the configuration button opens no dialog that would block the test.
    auto* selector = install(shell, new QtModuleButtonSelector);
    std::vector<QString> tips;
    for (const Case& c : cases)
        tips.push_back(c.toolTip);
    EXPECT_EQ(toolTips(*selector), QStringList(tips.begin(), tips.end()));

    for (const Case& c : cases) {
        QAbstractButton* button = toolButton(*selector, c.toolTip);
        ASSERT_NE(button, nullptr) << c.toolTip;
        EXPECT_FALSE(button->icon().isNull()) << c.toolTip;
        // This spy is connected after the disconnect above and so still counts the window's
        // signal. Rows without a signal get no spy.
        std::unique_ptr<QSignalSpy> signal(c.signal ? new QSignalSpy(&shell.window(), c.signal) : nullptr);
        // The driver has to be ready before the click, because a modal dialog keeps click() from
        // returning until it is closed. A new driver for each row keeps the pending count
        // separate.
        ModalDriver driver;
        QString opened;
        // This tests the first character, so "no dialog" must be written as an empty string; a
        // null pointer would be dereferenced here.
        if (*c.dialogClass) {
            driver.then([&opened](QWidget* modal) {
                // Qt's class name includes the namespace, which is why the table says
                // "krv::SettingsEditorDialog" in full.
                opened = modal->metaObject()->className();
                krv::test::closeModal(modal);
            });
        }
        // Made anew for each row, so the number of questions starts at zero. Only quitting may ask
        // one, and the answer "No" leaves the quit unconfirmed.
        ScriptedDialogs questions;
        if (QByteArray(c.toolTip) == "Quit Application")
            questions.answerWith(QMessageBox::No);
        // The click runs with standard output captured; the captured text is not used.
        krv::test::stdoutOf([button] { button->click(); });
        EXPECT_EQ(driver.pending(), 0) << c.toolTip;
        // If no modal window was handled, the name is still empty and equals the empty string in
        // the table.
        EXPECT_EQ(opened, c.dialogClass) << c.toolTip;
        if (signal) {
            EXPECT_EQ(signal->count(), 1) << c.toolTip;
        }
        EXPECT_EQ(questions.questions().size(), QByteArray(c.toolTip) == "Quit Application" ? 1u : 0u)
            << c.toolTip;
    }
}

TEST(ButtonSelector, OnlyTheChosenToolsAreMadeInTheirOrder)
{
    // The second and fifth flags are set, which matches the second and fifth tools in the full
    // list of the test above.
    QtModuleButtonSelector selector(QtModuleSelector::Bottom, false, true, false, false, true);
    EXPECT_EQ(toolTips(selector), QStringList({"Create Screenshot", "Quit Application"}));
}

TEST(RadioButtonSelector, RadioButtonsAfterTheToolsWithOneChecked)
{
    TestShell shell;
    auto* selector = install(shell, new QtModuleRadioButtonSelector);
    EXPECT_EQ(selector->getPosition(), QtModuleSelector::Top);
    EXPECT_EQ(toolTips(*selector).size(), 5);
    // The cast gives nullptr for any other kind of layout, so the check below also proves that the
    // items are laid out in a row.
    auto* row = qobject_cast<QHBoxLayout*>(selector->findChild<QGroupBox*>()->layout());
    ASSERT_NE(row, nullptr);
    const int tools = 2; // the module row and the tool row come first
    QStringList placed;
    for (int item = 0; item < row->count(); ++item) {
        // Items that hold a layout or a spacer have no widget; the cast turns that null into null
        // again and they are skipped.
        if (auto* radio = qobject_cast<QRadioButton*>(row->itemAt(item)->widget())) {
            // The index must be greater than 2, so the first radio button may come at item 3 at
            // the earliest.
            EXPECT_GT(item, tools) << radio->objectName().toStdString();
            placed << radio->text();
        }
    }
    EXPECT_EQ(placed, moduleNames);
    EXPECT_EQ(checks(*selector), "Patient Manager_0|");

    selector->findChild<QRadioButton*>("Segmentation_1")->click();
    EXPECT_EQ(shell.modules().currentName(), "Segmentation");
    EXPECT_EQ(checks(*selector), "Segmentation_1|");
    // A click cannot uncheck the chosen radio button of an exclusive set, so the empty state is
    // reached through the list.
    shell.modules().deactivateAll();
    EXPECT_EQ(checks(*selector), "|");
}

TEST(Stepper, PrevAndNextAreEnabledOnlyWhereThereIsAModule)
{
    TestShell shell;
    auto* stepper = new QtModuleStepper;
    // The install helper is not used here because it adds the modules at once, and the stepper
    // must first be seen with an empty list.
    shell.application().setModuleSelector(stepper);
    auto* label = stepper->findChild<QLabel*>();
    QPushButton* prev = nullptr;
    QPushButton* next = nullptr;
    // Every button whose text is not "Prev" lands in next, so the text of next is checked
    // separately below.
    for (QPushButton* button : stepper->findChildren<QPushButton*>())
        (button->text() == "Prev" ? prev : next) = button;
    ASSERT_TRUE(prev && next && label);
    EXPECT_EQ(next->text(), "Next");
    EXPECT_FALSE(prev->isEnabled());
    EXPECT_FALSE(next->isEnabled()) << "nothing to step to yet";

    for (const QString& name : moduleNames)
        shell.application().addModule(new LabelModule(name));
    shell.window().show();

    // Wraps a button in a callable for the table. The pointer is copied when the table is built,
    // so both buttons must have been found by then.
    const auto click = [](QPushButton* button) { return [button] { button->click(); }; };
    struct Step
    {
        std::function<void()> act;
        const char* module;
        const char* label;
        bool prevEnabled;
        bool nextEnabled;
    };
    // The rows share one shell and each starts where the previous one ended: the index goes 0, 1,
    // 2, 1, 0 and stays 0 for the disabled button. After deactivateAll it is still 0, so "Next"
    // leads to index 1, "Segmentation", and not back to the first module.
    const Step steps[] = {
        {[] {}, "Patient Manager", "Patient Manager", false, true},
        {click(next), "Segmentation", "Segmentation", true, true},
        {click(next), "Measurement", "Measurement", true, false},
        {click(prev), "Segmentation", "Segmentation", true, true},
        {click(prev), "Patient Manager", "Patient Manager", false, true},
        // A disabled "Prev" steps nowhere.
        {click(prev), "Patient Manager", "Patient Manager", false, true},
        // The list keeps its index while no module is active.
        {[&shell] { shell.modules().deactivateAll(); }, "Patient Manager", "No module selected", false, true},
        {click(next), "Segmentation", "Segmentation", true, true},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(label->text(), step.label) << step.label;
        EXPECT_EQ(shell.modules().currentName(), step.module) << step.label;
        EXPECT_EQ(prev->isEnabled(), step.prevEnabled) << step.label;
        EXPECT_EQ(next->isEnabled(), step.nextEnabled) << step.label;
    }
}

} // namespace
