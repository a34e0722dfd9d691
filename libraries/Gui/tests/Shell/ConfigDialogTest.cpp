// The application's configuration dialog: its tabs for the application
// options and the current module's options, what "Ok", "Cancel" and the
// window's close button do to them, the about dialog it opens, and the
// shell opening it on the main window's request.

#include "AppBase/QtConfigDialog.h"

#include "../DataUtils/RecordingWidget.h"
#include "AppBase/AppBaseConfig.h"
#include "AppBase/AppBaseImpl.h"
#include "AppBase/ModuleConfig.h"
#include "AppBase/QtAboutDialog.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtAppModuleProxy.h"
#include "AppBase/QtModuleList.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "QtPrinters.h"
#include "Screenshots.h"
#include "TestShell.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using krv::test::LabelModule;
using krv::test::ModalDriver;
using krv::test::TestShell;

namespace {

// Gives an empty list if the dialog has no tab widget, since the loop condition tests the pointer
// before asking for the count.
QStringList tabTitles(const QWidget* dialog)
{
    QStringList titles;
    const auto* tabs = dialog->findChild<QTabWidget*>();
    for (int tab = 0; tabs && tab < tabs->count(); ++tab)
        titles << tabs->tabText(tab);
    return titles;
}

// Matches the whole button text. A missing button is recorded as a failure that names the text
// looked for, and nullptr is returned.
QPushButton* button(const QWidget& dialog, const QString& text)
{
    for (QPushButton* candidate : dialog.findChildren<QPushButton*>()) {
        if (candidate->text() == text)
            return candidate;
    }
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
}

// A shell with configuration use (so the application options have their
// widget) and one module whose specific options are a probe item shown in
// a recording widget.
class ConfigDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Links the item's class name to the widget's class name. The dialog finds the recording
        // widget through this link, so it must exist before a dialog is built.
        linkDataToWidget("SpecificProbe", "SpecificProbeWidget", "Probe", 4);
        module = new LabelModule("Patients");
        module->setConfiguration(new TaggedItem("SpecificProbe"));
        shell.application().addModule(module);
    }

    DataPointer<AppBaseConfig> config() const { return shell.implementation().applicationConfiguration(); }
    // Goes through the current module, so it needs one. The module added in SetUp becomes current
    // without an explicit activation.
    DataPointer<ModuleConfig> generalOptions() const
    {
        return shell.modules().currentModuleProxy()->moduleGeneralOptions();
    }

    TestShell shell{true};
    // The script counts the calls its widget receives. The framework builds a new fixture for each
    // test, so the registration is repeated and every test has its own script.
    std::shared_ptr<WidgetScript> specific = registerRecordingWidget("SpecificProbeWidget");
    LabelModule* module = nullptr;
};

TEST_F(ConfigDialog, OkWritesEveryTabAndTheWidgetsTolerateTheirSecondOk)
{
    // Starts from a value other than the 3 entered below, so the later check can only pass if "Ok"
    // wrote the spin box back.
    generalOptions()->setNoDimensionSets(5);
    // Taken before the dialog exists, to be compared after it is gone. The pointer that config()
    // returns is alive in both readings and cancels out.
    const int references = config()->getRefCount();
    {
        // The inner block ends the dialog's life before the last two checks, which are about what
        // its widgets leave behind.
        QtConfigDialog dialog(config(), &shell.modules(), &shell.window());
        EXPECT_EQ(tabTitles(&dialog), QStringList({"Application Configuration", "Patients General Options",
                                                   "Patients Configuration"}));
        EXPECT_EQ(dialog.parentWidget(), nullptr) << "a window of its own";
        // Index 2 of the first combo box is the entry that has to come back as Maximized. Each of
        // the three edits belongs to a different setting, checked after "Ok".
        dialog.findChild<QComboBox*>()->setCurrentIndex(2);
        dialog.findChild<QCheckBox*>()->setChecked(true);
        dialog.findChild<QSpinBox*>()->setValue(3);

        button(dialog, "Ok")->click();

        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(config()->showMode(), AppBaseConfig::Maximized);
        EXPECT_TRUE(config()->isTouchScreenModeEnabled());
        EXPECT_EQ(generalOptions()->noDimensionSets(), 3);
        EXPECT_EQ(specific->okCalls, 2) << "once by the dialog, once by the button";
        EXPECT_EQ(specific->cancelCalls, 0);
    }
    EXPECT_EQ(config()->getRefCount(), references) << "the widgets went with the dialog";
    // The script's pointer to its widget becomes null once that widget is destroyed, so this shows
    // that the tab's widget did not outlive the dialog.
    EXPECT_TRUE(specific->lastWidget.isNull());
}

TEST_F(ConfigDialog, CancelCallsEveryCancelTwiceAndTheCloseButtonOnce)
{
    struct Case
    {
        const char* how;
        int cancelCalls;
    };
    // All three ways use the same items, so an edit that slipped through in one round would also
    // show in the next. The cancel count is reset each time; the count of "Ok" calls is not, as it
    // has to stay zero throughout.
    for (const Case c : {Case{"Cancel", 2}, Case{"close", 1}, Case{"Escape", 1}}) {
        specific->cancelCalls = 0;
        QtConfigDialog dialog(config(), &shell.modules());
        // These edits give the dialog something to discard; the items are compared with their
        // defaults at the end of the round.
        dialog.findChild<QComboBox*>()->setCurrentIndex(0);
        dialog.findChild<QSpinBox*>()->setValue(1);
        // Qt turns closing a dialog into a rejection only while it is visible, so it has to be
        // shown first.
        dialog.show();
        if (QByteArray(c.how) == "Cancel")
            button(dialog, "Cancel")->click();
        else if (QByteArray(c.how) == "close")
            dialog.close();
        else
            QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.how;
        // Rejected is also the result a new dialog starts with, so only the visibility shows that
        // the dialog was really closed.
        EXPECT_FALSE(dialog.isVisible()) << c.how;
        EXPECT_EQ(specific->cancelCalls, c.cancelCalls) << c.how;
        EXPECT_EQ(specific->okCalls, 0) << c.how;
        EXPECT_EQ(config()->showMode(), AppBaseConfig::Normal) << c.how;
        EXPECT_EQ(generalOptions()->noDimensionSets(), ModuleConfig::defaultDimensionSets) << c.how;
    }
}

TEST_F(ConfigDialog, TabsAppearOnlyForItemsWithAWidget)
{
    struct Case
    {
        const char* what;
        bool withConfig;
        bool withModules;
        QStringList tabs;
    };
    const Case cases[] = {
        {"everything", true, true,
         {"Application Configuration", "Patients General Options", "Patients Configuration"}},
        {"no module list", true, false, {"Application Configuration"}},
        {"no application item", false, true, {"Patients General Options", "Patients Configuration"}},
        {"nothing", false, false, {}},
    };
    // A null item or a null module list is a valid argument and only removes the tabs that depend
    // on it; with both null the dialog has no tabs at all.
    for (const Case& c : cases) {
        QtConfigDialog dialog(c.withConfig ? config() : DataPointer<AppBaseConfig>(),
                              c.withModules ? &shell.modules() : nullptr);
        EXPECT_EQ(tabTitles(&dialog), c.tabs) << c.what;
    }

    // Specific options of a class no widget is linked to get no tab, and a
    // list without a current module gives no module tab.
    module->setConfiguration(new TaggedItem("UnlinkedProbe"));
    // The general options are a separate item, so their tab stays when the specific one goes. The
    // temporary dialog lives until the end of this statement, long enough for its titles to be
    // read.
    EXPECT_EQ(tabTitles(std::make_unique<QtConfigDialog>(config(), &shell.modules()).get()),
              QStringList({"Application Configuration", "Patients General Options"}));
    // The list is a local object with the window as its parent. It goes out of scope before the
    // fixture's shell, so it leaves the parent before the parent deletes its children.
    QtModuleList empty(&shell.window());
    EXPECT_EQ(tabTitles(std::make_unique<QtConfigDialog>(config(), &empty).get()),
              QStringList({"Application Configuration"}));
}

TEST_F(ConfigDialog, TheMainWindowsRequestOpensItModallyAndOkReconfiguresTheShell)
{
    // The steps are queued before the request, because emitting the signal does not return until
    // the modal dialog has been closed by them.
    ModalDriver driver;
    QStringList tabs;
    driver.then([&tabs](QWidget* dialog) {
        // The titles are copied out here, while the dialog exists, and are checked after it has
        // closed.
        tabs = tabTitles(dialog);
        dialog->findChild<QCheckBox*>()->setChecked(true);
        ModalDriver::click(dialog, "Ok");
    });
    QSignalSpy touchOn(&shell.application(), SIGNAL(touchScreenModeOn()));

    emit shell.window().configRequest();

    EXPECT_EQ(driver.pending(), 0);
    // value(0) gives an empty string for an empty list, so a dialog that never opened fails this
    // check without an access out of range.
    EXPECT_EQ(tabs.value(0), "Application Configuration");
    EXPECT_TRUE(config()->isTouchScreenModeEnabled());
    // The count is a lower bound because one click on "Ok" can write the tabs more than once, as
    // the first test shows.
    EXPECT_GE(touchOn.count(), 1) << "the shell follows the item";
}

TEST(AboutDialog, NamesTheProgramItsVersionAndTheToolkitWithoutPlaceholders)
{
    const QString name = QCoreApplication::applicationName();
    QtAboutDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), "About:" + name);
    auto* text = dialog.findChild<QLabel*>("aboutText");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->wordWrap());
    const QString shown = text->text();
    EXPECT_TRUE(shown.contains("<h1>" + name + "</h1>")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Version " KRV_TEST_PROJECT_VERSION)) << shown.toStdString();
    // qVersion() is the Qt library in use at run time, while QT_VERSION_STR below is the one the
    // test was compiled with; the two may differ.
    EXPECT_TRUE(shown.contains(QString("Running with Version: ") + qVersion())) << shown.toStdString();
    EXPECT_TRUE(shown.contains("Compiled against Version: " QT_VERSION_STR)) << shown.toStdString();
    for (const char* placeholder : {"FIXME", "5.2.1", "Licensee", "do not match"})
        EXPECT_FALSE(shown.contains(placeholder)) << placeholder;

    // The label shows rich text, so a version with angle brackets must be escaped or it would be
    // read as a tag. The text is fetched again from the static function, as the open dialog keeps
    // what it was built with.
    QCoreApplication::setApplicationVersion("7.3 <beta>");
    EXPECT_TRUE(QtAboutDialog::aboutText().contains("Version 7.3 &lt;beta&gt;"));
    // The application version belongs to the whole process; clearing it keeps the made-up one from
    // reaching later tests.
    QCoreApplication::setApplicationVersion(QString());

    auto* ok = dialog.findChild<QPushButton*>();
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    dialog.show();
    ok->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(ConfigDialog, AboutOpensTheAboutDialogOverIt)
{
    QtConfigDialog dialog(config(), &shell.modules());
    ModalDriver driver;
    QString title;
    QWidget* parent = nullptr;
    driver.then([&](QWidget* about) {
        title = about->windowTitle();
        parent = about->parentWidget();
        ModalDriver::click(about, "OK");
    });
    // The configuration dialog is never shown, but click() works on a hidden button as long as it
    // is enabled. The call returns once the about dialog has been closed.
    button(dialog, "About")->click();
    EXPECT_EQ(driver.pending(), 0);
    EXPECT_EQ(title, "About:" + QCoreApplication::applicationName());
    // The parent was stored while the about dialog was alive and is only compared here as a
    // pointer.
    EXPECT_EQ(parent, &dialog);
    EXPECT_EQ(specific->okCalls + specific->cancelCalls, 0) << "the about dialog touches no tab";
}

} // namespace

namespace {

// Written only when KRV_SCREENSHOT_DIR names a folder.
TEST(ConfigDialogScreenshot, TheConfigurationDialogAndTheAboutDialogOverIt)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    TestShell shell(true);
    shell.application().addModule(new LabelModule("Patient Manager"));
    QtConfigDialog dialog(shell.implementation().applicationConfiguration(), &shell.modules());
    // Shows the window, waits until it is exposed and then a further 300 milliseconds so that it
    // can finish painting before the picture is taken. A failed wait is recorded but does not stop
    // the remaining pictures.
    const auto save = [](QWidget& window, const QString& name) {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, krv::test::patienceMs));
        QTest::qWait(300);
        EXPECT_TRUE(krv::test::saveScreenshot(window, name)) << name.toStdString();
    };
    save(dialog, "configuration-dialog.png");
    // Tab 0 holds the application options, so index 1 is the module's general options.
    dialog.findChild<QTabWidget*>()->setCurrentIndex(1);
    save(dialog, "configuration-dialog-module-options.png");
    // Declared after its parent and therefore destroyed first, which matters because a parent
    // still holding this local object would try to delete it.
    QtAboutDialog about(&dialog);
    save(about, "about-dialog.png");
}

} // namespace
