// The patient and study panels and the confirmation shown before deleting.

#include "Widgets/QtDeleteItemConfirmationDialog.h"
#include "Widgets/QtElidedLabel.h"
#include "Widgets/QtPatientInfoWidget.h"
#include "Widgets/QtPatientStudyBox.h"
#include "Widgets/QtStudyInfoWidget.h"

#include "Data/Patient.h"
#include "Data/Study.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "QtPrinters.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using krv::test::ModalDriver;

namespace {

// The texts of the panel's grid, row by row: caption, then value; a hidden
// row is left out.
QStringList rowsOf(QWidget& panel)
{
    QStringList rows;
    // If the panel's layout is not a grid the cast gives null, the loop condition fails at once
    // and an empty list comes back, so the caller's comparison fails instead of crashing here.
    auto* grid = qobject_cast<QGridLayout*>(panel.layout());
    for (int row = 0; grid && row < grid->rowCount(); ++row) {
        // Column 0 is read as the caption and column 1 as the value. The helper relies on both
        // cells of a row holding a QLabel or a class derived from it.
        auto* caption = qobject_cast<QLabel*>(grid->itemAtPosition(row, 0)->widget());
        auto* value = qobject_cast<QLabel*>(grid->itemAtPosition(row, 1)->widget());
        // Most panels here are never shown, so isVisible() would be false for their labels.
        // isHidden() is true only for a label that was itself hidden, which is how a row left out
        // on purpose is told apart.
        if (!caption->isHidden())
            rows << caption->text() + " " + value->text();
    }
    return rows;
}

// The returned pointer holds the only reference, and tests below count from 1. The id and birth
// date are fixed because expected texts spell them out: "000000042" with its leading zeros and
// "Wed Apr 12 1961".
DataPointer<Patient> makePatient(const QString& name, Patient::Sex sex)
{
    DataPointer<Patient> patient(new Patient);
    patient->setCisId("000000042");
    patient->setName(name);
    patient->setBirthDate(QDate(1961, 4, 12));
    patient->setSex(sex);
    return patient;
}

// No name is set on the study, because the widgets take the name as a separate argument. The
// values show the expected padding: day 9 stays "9", while minute 5 becomes "05" in "Tue Mar 9
// 2021 14:05:30".
DataPointer<Study> makeStudy()
{
    DataPointer<Study> study(new Study);
    study->setInstitution("Eye Clinic");
    study->setDate(QDate(2021, 3, 9));
    study->setTime(QTime(14, 5, 30));
    return study;
}

TEST(PatientInfoWidget, ShowsTheHeaderFieldsWithTheGenderInWords)
{
    struct Case
    {
        Patient::Sex sex;
        QString gender;
    };
    // The last row casts a raw 3 into the enum. Like Unknown, it must leave the gender row in
    // place with an empty value, so the expected text ends in the space that rowsOf puts after the
    // caption.
    const std::vector<Case> cases = {
        {Patient::Female, "Female"},
        {Patient::Male, "Male"},
        {Patient::Unknown, ""},
        {static_cast<Patient::Sex>(3), ""},
    };
    for (const Case& c : cases) {
        QtPatientInfoWidget panel(makePatient("Doe, Jane", c.sex));
        EXPECT_EQ(rowsOf(panel), QStringList({"<b>Id:</b> 000000042", "<b>Name:</b> Doe, Jane",
                                              "<b>Birth Date:</b> Wed Apr 12 1961", "<b>Gender:</b> " + c.gender}))
            << c.gender.toStdString();
    }
}

// Reference counts serve as evidence here: a patient held only by its local variable counts 1, and
// one that a panel shows as well counts 2.
TEST(PatientInfoWidget, FollowsTheShownPatientOnlyAndBlanksWithoutOne)
{
    const DataPointer<Patient> first = makePatient("First", Patient::Female);
    const DataPointer<Patient> second = makePatient("Second", Patient::Male);
    QtPatientInfoWidget panel;
    EXPECT_EQ(rowsOf(panel), QStringList({"<b>Id:</b> ", "<b>Name:</b> ", "<b>Birth Date:</b> ", "<b>Gender:</b> "}));

    // After the rename and the notification the label must be up to date without another call of
    // setPatient.
    panel.setPatient(first);
    first->setName("First, renamed");
    first->notify(Data::CONTENT_CHANGED);
    EXPECT_TRUE(rowsOf(panel).contains("<b>Name:</b> First, renamed"));

    // Switching patients must also end the subscription to the first one. Otherwise its
    // notification below could still refresh the panel, although it now shows the second.
    panel.setPatient(second);
    first->setName("Not shown");
    first->notify(Data::CONTENT_CHANGED);
    EXPECT_TRUE(rowsOf(panel).contains("<b>Name:</b> Second"));
    EXPECT_EQ(first->getRefCount(), 1) << "the panel let go of the first patient";
    EXPECT_EQ(second->getRefCount(), 2);

    // A null pointer is valid input: the captions stay, the values go blank and the panel gives up
    // its reference, taking the count of the second patient from 2 back to 1.
    panel.setPatient(DataPointer<Patient>());
    EXPECT_EQ(rowsOf(panel), QStringList({"<b>Id:</b> ", "<b>Name:</b> ", "<b>Birth Date:</b> ", "<b>Gender:</b> "}));
    EXPECT_EQ(second->getRefCount(), 1);
}

TEST(PatientInfoWidget, AClosedPanelNoLongerListensAndANameIsShownAsTyped)
{
    const DataPointer<Patient> patient = makePatient("<i>Doe</i> & Sons", Patient::Male);
    // Held by a unique_ptr so that the panel can be destroyed in the middle of the test, while the
    // patient lives on and can still notify.
    auto panel = std::make_unique<QtPatientInfoWidget>(patient);
    const auto* name = qobject_cast<QLabel*>(
        qobject_cast<QGridLayout*>(panel->layout())->itemAtPosition(1, 1)->widget());
    // A QLabel left to detect the format itself would take "<i>Doe</i>" for markup and show it in
    // italics. Plain text keeps the tags and the ampersand as characters.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    panel.reset();
    EXPECT_EQ(patient->getRefCount(), 1);
    patient->notify(Data::CONTENT_CHANGED); // must not reach the deleted panel
}

TEST(StudyInfoWidget, ShowsTheGivenNameInstitutionAndCreationTime)
{
    const DataPointer<Study> study = makeStudy();
    QtStudyInfoWidget named(study, "Baseline");
    EXPECT_EQ(rowsOf(named), QStringList({"<b>Name:</b> Baseline", "<b>Institution:</b> Eye Clinic",
                                          "<b>Creation Time:</b> Tue Mar 9 2021 14:05:30"}));

    // An empty name removes the name row altogether, unlike a missing study, which further down
    // leaves all three captions with blank values.
    QtStudyInfoWidget unnamed(study, "");
    EXPECT_EQ(rowsOf(unnamed), QStringList({"<b>Institution:</b> Eye Clinic",
                                            "<b>Creation Time:</b> Tue Mar 9 2021 14:05:30"}));

    study->setInstitution("Other Clinic");
    study->notify(Data::CONTENT_CHANGED);
    EXPECT_TRUE(rowsOf(named).contains("<b>Institution:</b> Other Clinic"));

    // Clearing the study also blanks the name "Baseline", although that came from the constructor
    // and not from the study.
    named.setStudy(DataPointer<Study>());
    EXPECT_EQ(rowsOf(named), QStringList({"<b>Name:</b> ", "<b>Institution:</b> ", "<b>Creation Time:</b> "}));
    EXPECT_EQ(study->getRefCount(), 2) << "held by the caller and the unnamed panel";
}

// The tool tip that appears when the mouse rests on the widget; empty for
// none.
QString toolTipOf(QWidget* widget)
{
    // Sending the help event directly avoids moving a real mouse and waiting for the hover delay.
    // sendEvent returns only once the event has been handled, so the result can be read right
    // after it.
    QHelpEvent rest(QEvent::ToolTip, QPoint(1, 1), widget->mapToGlobal(QPoint(1, 1)));
    QCoreApplication::sendEvent(widget, &rest);
    // A widget without a tool tip ignores the event (and its panel too).
    const QString text = rest.isAccepted() && QToolTip::isVisible() ? QToolTip::text() : QString();
    // The text has been copied by now, since hiding ends the tip it was read from. Hiding also
    // keeps this tip from being left over for the next widget asked.
    QToolTip::hideText();
    return text;
}

TEST(InfoPanels, ALongNameIsShownCutWithTheWholeNameAsToolTipAndWidensNothing)
{
    // 5 + 295 = 300 characters without a space, so word wrapping could not make the name fit
    // either.
    const QString longName = "Long^" + QString(295, QLatin1Char('W'));
    QtPatientInfoWidget usual(makePatient("Doe, Jane", Patient::Female));
    QtPatientInfoWidget panel(makePatient(longName, Patient::Female));
    // Both hints must equal those of a panel with a short name; a label that asked for the width
    // of its full text would widen the panel and any window around it.
    EXPECT_EQ(panel.minimumSizeHint(), usual.minimumSizeHint());
    EXPECT_EQ(panel.sizeHint(), usual.sizeHint());

    // The cut depends on the width the label really gets, so the panel is given its preferred size
    // and shown before the label is examined.
    panel.resize(panel.sizeHint());
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, krv::test::patienceMs));
    auto* grid = qobject_cast<QGridLayout*>(panel.layout());
    auto* name = qobject_cast<QtElidedLabel*>(grid->itemAtPosition(1, 1)->widget());
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), longName) << "the label keeps the whole name";
    const QString shown = name->shownText();
    // U+2026 is the ellipsis. With that one character chopped off, the rest must be the beginning
    // of the long name, which proves that the cut is at the end and not in the middle.
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)) && longName.startsWith(shown.chopped(1))) << shown.toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(shown), name->width());
    // Tool tips interpret text that looks like markup. The expected tip is therefore the name
    // converted to rich text, with special characters escaped.
    EXPECT_EQ(toolTipOf(name), Qt::convertFromPlainText(longName));
    auto* id = qobject_cast<QtElidedLabel*>(grid->itemAtPosition(0, 1)->widget());
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(id->shownText(), "000000042") << "a value that fits is shown whole";
    EXPECT_EQ(toolTipOf(id), "");

    // The study panel and the dialog that asks before a patient is deleted
    // show their names the same way.
    const DataPointer<Study> study = makeStudy();
    EXPECT_EQ(QtStudyInfoWidget(study, longName.toStdString()).minimumSizeHint(),
              QtStudyInfoWidget(study, "Baseline").minimumSizeHint());
    const DataPointer<Patient> longNamed = makePatient(longName, Patient::Male);
    const DataPointer<Patient> shortNamed = makePatient("Doe", Patient::Male);
    EXPECT_EQ(QtDeleteItemConfirmationDialog(longNamed, "", nullptr).minimumSizeHint(),
              QtDeleteItemConfirmationDialog(shortNamed, "", nullptr).minimumSizeHint());
    // So does the box that names whom an item is taken from.
    const DataPointer<Data> plain(new Data("scan"));
    // The long name is passed both as the patient's and as the study's name, so either row of the
    // box would give itself away by widening the dialog.
    EXPECT_EQ(QtDeleteItemConfirmationDialog(plain, "Scan", *longNamed, longName).minimumSizeHint(),
              QtDeleteItemConfirmationDialog(plain, "Scan", *shortNamed, "Study_0").minimumSizeHint());
}

// What the dialog shows: title, heading label, panels.
struct Shown
{
    QString title;
    QString heading;
    // True if such a panel exists anywhere below the dialog, not only as a direct child.
    bool patientPanel;
    bool studyPanel;
};

Shown shownBy(const QtDeleteItemConfirmationDialog& dialog)
{
    // Labels inside the panels are children of those panels, so the search is limited to direct
    // children to find the heading. The empty object name matches any label.
    const QLabel* heading = dialog.findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    return {dialog.windowTitle(), heading ? heading->text() : QString(),
            dialog.findChild<QtPatientInfoWidget*>() != nullptr, dialog.findChild<QtStudyInfoWidget*>() != nullptr};
}

TEST(DeleteItemConfirmationDialog, TheTextsDependOnTheKindOfItem)
{
    const DataPointer<Patient> patient = makePatient("Doe", Patient::Female);
    const DataPointer<Study> study = makeStudy();
    const DataPointer<Data> plain(new Data("scan"));
    struct Case
    {
        const char* what;
        // Held as the base type, so the dialog has to find out from the object itself whether it
        // is a patient, a study or something else.
        DataPointer<Data> item;
        std::string id;
        Shown shown;
    };
    // Only a patient changes the window title. The third case shows that the id is escaped before
    // it goes into the rich text heading: "<1> &" must arrive as "&lt;1&gt; &amp;".
    const std::vector<Case> cases = {
        {"a patient", patient, "Doe", {"Delete Patient?", "<h3>Do you want to delete the following patient:</h3>",
                                       true, false}},
        {"a study", study, "Baseline", {"Delete Item?", "<h3>Do you want to delete the following study:</h3>",
                                        false, true}},
        {"another item", plain, "OCT <1> & more",
         {"Delete Item?",
          "<h3>Do you want to delete the following item:</h3><br><em>Id:</em> OCT &lt;1&gt; &amp; more"
          "<br><em>Type:</em> Data",
          false, false}},
    };
    // A real parent is passed so that the check for a null parent() below says something about the
    // dialog and not merely about the argument.
    QWidget parent;
    for (const Case& c : cases) {
        const QtDeleteItemConfirmationDialog dialog(c.item, c.id, &parent);
        const Shown shown = shownBy(dialog);
        EXPECT_EQ(shown.title, c.shown.title) << c.what;
        EXPECT_EQ(shown.heading, c.shown.heading) << c.what;
        EXPECT_EQ(shown.patientPanel, c.shown.patientPanel) << c.what;
        EXPECT_EQ(shown.studyPanel, c.shown.studyPanel) << c.what;
        EXPECT_TRUE(dialog.isWindow() && dialog.parent() == nullptr) << c.what << ": a window of its own";
    }
    // For a study the id argument ends up as the name shown in the study panel.
    const QtDeleteItemConfirmationDialog studyDialog(study, "Baseline", nullptr);
    EXPECT_TRUE(rowsOf(*studyDialog.findChild<QtStudyInfoWidget*>()).contains("<b>Name:</b> Baseline"));
}

// A study or an item taken from a patient: below what would go, a box names
// the patient and, for an item, its study; the question stays as it is.
TEST(DeleteItemConfirmationDialog, AStudyOrItemOfAPatientNamesWhomItIsTakenFrom)
{
    const DataPointer<Patient> patient = makePatient("Doe^Jane", Patient::Female);
    const DataPointer<Study> study = makeStudy();
    const DataPointer<Data> plain(new Data("scan"));
    struct Case
    {
        const char* what;
        DataPointer<Data> item;
        std::string id;
        // Name of the study the item belongs to. It is empty when the item is itself a study, and
        // the box then has no study row.
        QString study;
        QString heading;
        QStringList named;
    };
    const std::vector<Case> cases = {
        {"a study", study, "Baseline", "", "<h3>Do you want to delete the following study:</h3>",
         {"<b>Patient:</b> Doe^Jane", "<b>Patient Id:</b> 000000042"}},
        {"an item of a study", plain, "Scan", "Baseline",
         "<h3>Do you want to delete the following item:</h3><br><em>Id:</em> Scan<br><em>Type:</em> Data",
         {"<b>Patient:</b> Doe^Jane", "<b>Patient Id:</b> 000000042", "<b>Study:</b> Baseline"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This constructor takes the patient by reference and the study's name, where the other
        // tests pass a parent widget or null.
        const QtDeleteItemConfirmationDialog dialog(c.item, c.id, *patient, c.study);
        EXPECT_EQ(dialog.windowTitle(), "Delete Item?");
        EXPECT_EQ(shownBy(dialog).heading, c.heading);
        auto* box = dialog.findChild<QtPatientStudyBox*>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->title(), "Delete from");
        EXPECT_EQ(rowsOf(*box), c.named);
        // Below the question, right above the row of buttons.
        const QLayout* layout = dialog.layout();
        EXPECT_EQ(layout->indexOf(dialog.findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly)), 0);
        // The last layout entry is the row of buttons. With four entries, for example, the buttons
        // are at index 3 and the box must be at 2.
        EXPECT_EQ(layout->indexOf(box), layout->count() - 2);
    }
    EXPECT_EQ(QtDeleteItemConfirmationDialog(plain, "Scan", nullptr).findChild<QtPatientStudyBox*>(), nullptr)
        << "without a patient, none";
}

// The question about a study, as it opens: its creation time, which the
// program writes, is shown whole, beside names that are cut.
TEST(DeleteItemConfirmationDialog, AStudysCreationTimeIsShownWhole)
{
    // 125 characters, far more than fits, so the patient's name competes for width with the
    // creation time.
    const DataPointer<Patient> patient = makePatient("Long^" + QString(120, QLatin1Char('W')), Patient::Female);
    const DataPointer<Study> study = makeStudy();
    // A two-digit day makes the text one character longer than makeStudy's date would: 24 instead
    // of 23.
    study->setDate(QDate(2021, 9, 29));
    study->setTime(QTime(23, 58, 59));
    QtDeleteItemConfirmationDialog dialog(study, "Baseline", *patient, QString());
    QString shown;
    int room = 0;
    int needed = -1;
    ModalDriver driver;
    // The driver runs this while exec() is blocking, when the dialog is open and laid out. Widths
    // read before that would not be those the user sees.
    driver.then([&](QWidget* modal) {
        auto* grid = qobject_cast<QGridLayout*>(modal->findChild<QtStudyInfoWidget*>()->layout());
        // Row 2 is the creation time, after the name and the institution.
        auto* value = qobject_cast<QLabel*>(grid->itemAtPosition(2, 1)->widget());
        const auto* elided = qobject_cast<QtElidedLabel*>(value);
        // Works for either kind of label: an eliding one is asked what it really draws, a plain
        // one draws its text as it is.
        shown = elided ? elided->shownText() : value->text();
        room = value->contentsRect().width();
        // Measured from the full text and not from the shown one, since a shortened text would fit
        // by definition.
        needed = value->fontMetrics().horizontalAdvance(value->text());
        // Ends the dialog; without a click exec() would keep waiting.
        ModalDriver::click(modal, "Cancel");
    });
    dialog.exec();
    // Nothing left in the queue means the action ran and the values below were really measured.
    EXPECT_EQ(driver.pending(), 0);
    EXPECT_EQ(shown, "Wed Sep 29 2021 23:58:59");
    EXPECT_GE(room, needed);
}

TEST(DeleteItemConfirmationDialog, OkAcceptsAndCancelRejects)
{
    const DataPointer<Data> plain(new Data("scan"));
    for (const char* button : {"Ok", "Cancel"}) {
        QtDeleteItemConfirmationDialog dialog(plain, "scan", nullptr);
        ModalDriver driver;
        driver.then(ModalDriver::clicking(button));
        EXPECT_EQ(dialog.exec(), QString(button) == "Ok" ? QDialog::Accepted : QDialog::Rejected) << button;
    }
    // Both dialogs are gone by now and have released the item, so only the local reference
    // remains.
    EXPECT_EQ(plain->getRefCount(), 1) << "the dialog deletes nothing";
}

TEST(DeleteItemConfirmationDialog, CancelIsTheDefaultThatTheKeysAnswerUntilTheUserMovesToOk)
{
    // A key pressed in the widget that has the dialog's keyboard focus.
    const auto pressing = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Key and modifiers are captured by value because the action runs later, inside exec(),
        // when this call has long returned.
        return [key, modifiers](QWidget* modal) {
            // Asked anew for each key, so a key that follows Shift+Tab goes to the button that has
            // just received the focus.
            QWidget* focused = modal->focusWidget();
            QTest::keyClick(focused ? focused : modal, key, modifiers);
        };
    };
    struct Case
    {
        const char* what;
        std::vector<ModalDriver::Action> keys;
        int result;
    };
    // Cancel follows Ok in the tab order, so one step back reaches Ok. Qt reports Shift+Tab as
    // Key_Backtab with Shift, and the Enter key of the number pad carries KeypadModifier.
    const std::vector<Case> cases = {
        {"Return", {pressing(Qt::Key_Return)}, QDialog::Rejected},
        {"Enter", {pressing(Qt::Key_Enter, Qt::KeypadModifier)}, QDialog::Rejected},
        {"Space", {pressing(Qt::Key_Space)}, QDialog::Rejected},
        {"Escape", {pressing(Qt::Key_Escape)}, QDialog::Rejected},
        {"Shift+Tab to Ok, Return", {pressing(Qt::Key_Backtab, Qt::ShiftModifier), pressing(Qt::Key_Return)},
         QDialog::Accepted},
        {"Shift+Tab to Ok, Space", {pressing(Qt::Key_Backtab, Qt::ShiftModifier), pressing(Qt::Key_Space)},
         QDialog::Accepted},
    };
    const DataPointer<Patient> patient = makePatient("Doe", Patient::Female);
    for (const Case& c : cases) {
        QtDeleteItemConfirmationDialog dialog(patient, "", nullptr);
        ModalDriver driver;
        QString focused;
        // Queued before the keys, so it records the focus as the dialog opens. The buttons are
        // QToolButtons, which QDialog's own default button handling does not cover, so the focus
        // decides what Return does.
        driver.then([&focused](QWidget* modal) {
            if (auto* button = qobject_cast<QToolButton*>(modal->focusWidget()))
                focused = button->text();
        });
        for (const ModalDriver::Action& key : c.keys)
            driver.then(key);
        EXPECT_EQ(dialog.exec(), c.result) << c.what;
        EXPECT_EQ(focused, "Cancel") << c.what;
    }
}

} // namespace
