// The configuration dialog of the widget registry: OK, Cancel, the item's
// name and "Save as default".

#include "DataUtils/DataFactory.h"

#include "DataUtils/QtDecoratedDataConfigurationWidget.h"
#include "ModalDriver.h"
#include "RecordingWidget.h"
#include "StdoutCapture.h"

#include <QGroupBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

using krv::test::ModalDriver;

namespace {

// Group box titles and button texts of a dialog, top to bottom.
QStringList framing(QWidget* dialog)
{
    // Boxes come first and buttons second, whatever their places in the dialog, so the expected
    // lists are written in that order.
    QStringList texts;
    for (const QGroupBox* box : dialog->findChildren<QGroupBox*>())
        texts << box->title();
    for (const QPushButton* button : dialog->findChildren<QPushButton*>())
        texts << button->text();
    return texts;
}

// The dialog creates and deletes the configuration widget itself, so the tests steer and observe
// it through the shared script: they set its answers beforehand and read its call counts
// afterwards.
class ConfigurationDialog : public ::testing::Test
{
protected:
    void SetUp() override { linkDataToWidget("DialogProbe", "DialogProbeWidget", "Probe", 4); }

    // Member initializers run before SetUp(), so the widget is registered by the time the item's
    // class is linked to it.
    std::shared_ptr<WidgetScript> script = registerRecordingWidget("DialogProbeWidget");
    DataPointer<Data> item{new TaggedItem("DialogProbe")};
    // Steps are queued before the dialog is opened, as displayConfigurationDialog() returns only
    // once it has closed. Each step handles the modal window then open.
    ModalDriver driver;
};

TEST_F(ConfigurationDialog, OkReturnsTheNullErrorAndWritesBackTheCleanedName)
{
    QString name = "old name";
    QStringList shown;
    // This step only reads the dialog and leaves it open for the next two.
    driver.then([&shown](QWidget* dialog) { shown = framing(dialog); })
        .then(ModalDriver::typing("  Fundus \t left   eye  "))
        .then(ModalDriver::clicking("OK"));

    EXPECT_EQ(DataFactory::displayConfigurationDialog(item.get(), &name), CaError::nullError);

    // The blanks at both ends are dropped, and each run of blanks inside becomes one underscore: "
    // \t " and the three spaces alike.
    EXPECT_EQ(name, "Fundus_left_eye");
    EXPECT_EQ(script->okCalls, 1);
    EXPECT_EQ(shown, QStringList({"Item Name:", "Item Settings:", "OK", "Cancel"}));
    EXPECT_TRUE(script->lastWidget.isNull()) << "the dialog deletes the widget";
    // Only the fixture's own reference is left, so the dialog keeps none on the item.
    EXPECT_EQ(item->getRefCount(), 1);
}

TEST_F(ConfigurationDialog, CancelOrClosingReturnsTheCancelErrorAndKeepsTheName)
{
    // Closing the window must have the same result as pressing Cancel.
    const std::vector<ModalDriver::Action> closings = {ModalDriver::clicking("Cancel"),
                                                       [](QWidget* dialog) { dialog->close(); }};
    for (const ModalDriver::Action& close : closings) {
        QString name = "kept";
        driver.then(ModalDriver::typing("changed")).then(close);
        const CaError result = DataFactory::displayConfigurationDialog(item.get(), &name);
        EXPECT_EQ(result.getId(), DataFactory::operationCanceledError);
        EXPECT_EQ(result.getMessage(), "");
        EXPECT_EQ(name, "kept");
    }
    EXPECT_EQ(script->okCalls, 0);
    EXPECT_EQ(script->cancelCalls, 0) << "the widget's cancel() is not called";
}

TEST_F(ConfigurationDialog, WithoutWidgetNothingIsShown)
{
    struct Case
    {
        const char* what;
        Data* item;
        const char* logged;
    };
    // The cases hold raw pointers, so these two items must live until the loop is done.
    const DataPointer<Data> unlinked(new TaggedItem("NeverLinked"));
    // Linked to a widget name that nobody registered, so the link is found and the lookup of the
    // widget fails, unlike for the class without a link.
    linkDataToWidget("UnregisteredProbe", "NobodyRegisteredThis", "", 4);
    const DataPointer<Data> unregistered(new TaggedItem("UnregisteredProbe"));
    const std::vector<Case> cases = {
        {"an unlinked class", unlinked.get(), ""},
        {"an unregistered widget", unregistered.get(), ""},
        {"no item", nullptr, "Data is not defined"},
    };
    // The driver gets no steps here, because no dialog may open.
    for (const Case& c : cases) {
        CaError result;
        const std::string output =
            krv::test::stdoutOf([&] { result = DataFactory::displayConfigurationDialog(c.item, nullptr); });
        EXPECT_EQ(result.getId(), DataFactory::noConfigurationWidgetError) << c.what;
        // An empty text means that no message is demanded; the error id alone is then checked.
        if (*c.logged) {
            EXPECT_NE(output.find(std::string("ERROR# in DataFactory.cpp")), std::string::npos) << output;
        }
        EXPECT_NE(output.find(c.logged), std::string::npos) << c.what;
    }
}

TEST_F(ConfigurationDialog, AnEmptyOrBlankNameIsRefusedAndTheDialogStaysOpen)
{
    // A name of blanks is empty after cleaning, so it must be refused like an empty one.
    for (const QString& entered : {QString(""), QString("   ")}) {
        QString name = "before";
        QString refusal;
        // OK opens a message box on top of the dialog. The third step answers that box, and the
        // fourth finds the dialog still open and cancels it.
        driver.then(ModalDriver::typing(entered))
            .then(ModalDriver::clicking("OK"))
            .then([&refusal](QWidget* box) {
                refusal = box->windowTitle() + " / " + ModalDriver::messageText(box);
                ModalDriver::click(box, QMessageBox::Ok);
            })
            .then(ModalDriver::clicking("Cancel"));
        EXPECT_EQ(DataFactory::displayConfigurationDialog(item.get(), &name).getId(),
                  DataFactory::operationCanceledError);
        EXPECT_EQ(refusal, "Invalid Id! / The id you gave is invalid!") << "\"" << entered.toStdString() << "\"";
        EXPECT_EQ(name, "before");
    }
    // The name is checked first, so the widget is not asked when the name is refused.
    EXPECT_EQ(script->okCalls, 0);
}

TEST_F(ConfigurationDialog, AWidgetThatRefusesOkKeepsTheDialogOpenButTheNameIsWritten)
{
    script->accept = false;
    QString name = "before";
    driver.then(ModalDriver::typing("after"))
        .then(ModalDriver::clicking("OK"))
        .then(ModalDriver::clicking("Cancel"));
    EXPECT_EQ(DataFactory::displayConfigurationDialog(item.get(), &name).getId(),
              DataFactory::operationCanceledError);
    EXPECT_EQ(script->okCalls, 1);
    // The name is written back before the widget's refusal takes effect, and the later Cancel does
    // not restore it.
    EXPECT_EQ(name, "after");
}

TEST_F(ConfigurationDialog, WithoutNameOnlyTheWidgetIsAsked)
{
    QStringList shown;
    driver.then([&shown](QWidget* dialog) { shown = framing(dialog); }).then(ModalDriver::clicking("OK"));
    EXPECT_EQ(DataFactory::displayConfigurationDialog(item.get(), nullptr), CaError::nullError);
    // Without a name to edit, the "Item Name:" box is left out altogether.
    EXPECT_EQ(shown, QStringList({"Item Settings:", "OK", "Cancel"}));
    EXPECT_EQ(script->okCalls, 1);
}

TEST_F(ConfigurationDialog, SaveAsDefaultIsOfferedOnlyByWidgetsThatCanAndAsksThem)
{
    // Set before the dialog is built, since the widget's offer decides whether the button appears.
    script->offerDefaults = true;
    QStringList shown;
    driver.then([&shown](QWidget* dialog) { shown = framing(dialog); })
        .then(ModalDriver::clicking("Save as default"))
        .then(ModalDriver::clicking("OK"));
    EXPECT_EQ(DataFactory::displayConfigurationDialog(item.get(), nullptr), CaError::nullError);
    EXPECT_EQ(shown, QStringList({"Item Settings:", "Save as default", "OK", "Cancel"}));
    EXPECT_EQ(script->saveAsDefaultCalls, 1);
}

TEST_F(ConfigurationDialog, ReturnInTheNameEditPressesOkNotSaveAsDefault)
{
    // Puts a second button beside OK that the Return key could press by mistake.
    script->offerDefaults = true;
    QString name = "before";
    driver.then(ModalDriver::typing("after")).then(ModalDriver::pressingKey(Qt::Key_Return));
    EXPECT_EQ(DataFactory::displayConfigurationDialog(item.get(), &name), CaError::nullError);
    EXPECT_EQ(name, "after");
    EXPECT_EQ(script->okCalls, 1);
    EXPECT_EQ(script->saveAsDefaultCalls, 0);
}

// Uses the decorated widget without a dialog around it, so pressing a button ends nothing and all
// three presses reach the same object.
TEST(DecoratedConfigurationWidget, AnnouncesAcceptedThenFinishedOrRejectedThenFinished)
{
    auto script = std::make_shared<WidgetScript>();
    QtDecoratedDataConfigurationWidget decorated(new RecordingWidget(nullptr, QString(), nullptr, script), nullptr);
    QStringList announced;
    QObject::connect(&decorated, &QtDecoratedDataConfigurationWidget::accepted, [&] { announced << "accepted"; });
    QObject::connect(&decorated, &QtDecoratedDataConfigurationWidget::rejected, [&] { announced << "rejected"; });
    QObject::connect(&decorated, &QtDecoratedDataConfigurationWidget::finished, [&] { announced << "finished"; });
    // Clicks each button with this text. A text that no button has does nothing, which would show
    // as missing announcements below.
    const auto press = [&decorated](const QString& text) {
        for (QPushButton* button : decorated.findChildren<QPushButton*>()) {
            if (button->text() == text)
                button->click();
        }
    };
    press("OK");
    press("Cancel");
    // From here on the widget refuses OK, so the third press must announce nothing.
    script->accept = false;
    press("OK");
    // The first OK gives two entries and Cancel two more. A fifth would come from the refused OK.
    EXPECT_EQ(announced, QStringList({"accepted", "finished", "rejected", "finished"}));
}

} // namespace
