// The patient and study editors: the id proposed for a new patient, what an
// existing patient shows, and what OK (or Return in an edit) writes into the
// item. With KRV_SCREENSHOT_DIR set (under a real X server) the New Patient
// and New Study dialogs are pictured.

#include "DataUtils/QtPatientConfigurationWidget.h"
#include "DataUtils/QtStudyConfigurationWidget.h"

#include "Base/Clock.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataFactory.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "Screenshots.h"
#include "SampleRepository.h"
#include "StdoutCapture.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDir>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using krv::test::GuiTestSession;
using krv::test::ModalDriver;

namespace {

// The setting that tells the program where the patient repository lies. One test below points it
// elsewhere, so it is put back after each test.
const char* const repositoryKey = "Korvel/Application/LocalPatientRepositoryUri";

// A patient repository that starts and ends empty.
class PatientEditor : public ::testing::Test
{
protected:
    void SetUp() override { emptyRepository(); }
    void TearDown() override
    {
        // TearDown also runs after a fatal check has ended a test early, so a changed setting
        // cannot leak into the next test.
        krv::Settings::set(repositoryKey,
                           krv::URI::createFileURI("xml", GuiTestSession::patientRepository()).toString());
        emptyRepository();
    }

    static void emptyRepository()
    {
        // The list of names is taken before the first file is removed, so the loop does not walk a
        // folder that changes under it. Subfolders are not touched.
        QDir repository(GuiTestSession::patientRepository());
        for (const QString& file : repository.entryList(QDir::Files))
            repository.remove(file);
    }

    // Fatal checks need a function that returns void. A failure here leaves just this helper: the
    // test that called it goes on, with the failure recorded.
    static void storePatientWithId(const QString& cisId)
    {
        DataPointer<Patient> patient(new Patient);
        patient->setName("Stored " + cisId);
        patient->setCisId(cisId);
        ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    }

    // The editors found in a widget. They belong to that widget and must not be used after it is
    // gone; one that was not found stays null.
    struct Editors
    {
        QLineEdit* id = nullptr;
        QLineEdit* name = nullptr;
        QComboBox* sex = nullptr;
        QDateEdit* birthDate = nullptr;
    };

    // The edits are looked up by object name, at any depth. The same call therefore serves a bare
    // widget and a whole dialog around it, and renaming an edit in the widget breaks these tests.
    static Editors editorsOf(const QWidget& widget)
    {
        return {widget.findChild<QLineEdit*>("idEdit"), widget.findChild<QLineEdit*>("nameEdit"),
                widget.findChild<QComboBox*>("sexBox"), widget.findChild<QDateEdit*>("birthDateEdit")};
    }

    // The id a new patient is offered.
    static QString proposedId()
    {
        // A patient without an id counts as new, and its widget proposes one as it is built. The
        // repository must therefore hold its patients before this is called.
        const DataPointer<Patient> patient(new Patient);
        const QtPatientConfigurationWidget widget(patient.get(), QString());
        return editorsOf(widget).id->text();
    }
};

TEST_F(PatientEditor, ANewPatientIsOfferedTheFirstFreeNineDigitId)
{
    struct Case
    {
        std::vector<QString> stored;
        QString proposed;
    };
    // Ids are compared as numbers, so "0" and "000000000" take the same place. The lowest gap
    // wins: 0, 2 and 3 leave 1. Ids that are not plain numbers, such as "1a" and "X2", take no
    // place, and neither does an empty one, so 0 is still offered then.
    const std::vector<Case> cases = {
        {{}, "000000000"},
        {{"0", "1"}, "000000002"},
        {{"000000000", "000000001"}, "000000002"},
        {{"000000001"}, "000000000"},
        {{"0", "2", "3"}, "000000001"},
        {{"0", "1a", "X2"}, "000000001"},
        {{""}, "000000000"},
    };
    for (const Case& c : cases) {
        // The fixture empties the repository once per test, but each row needs its own start.
        // Otherwise the ids of earlier rows would count as taken.
        emptyRepository();
        for (const QString& id : c.stored)
            storePatientWithId(id);
        EXPECT_EQ(proposedId(), c.proposed) << c.stored.size() << " stored";
    }
}

// The dialog of New Patient reads the repository for the next free id. A
// setting that names no folder the program can use is told once, in plain
// words, by the first use that finds it; the dialog adds no box of its own,
// at this and at every later New Patient.
TEST_F(PatientEditor, ASettingThatNamesNoUsableFolderIsToldOnceInPlainWordsAndOffersNineZeros)
{
    // The folder itself exists; it is the form named before the colon that cannot be read.
    const QString value = "file++nosuchcodec:" + GuiTestSession::patientRepository();
    krv::Settings::set(repositoryKey, value);
    // Two rounds are needed to show that the second use stays silent. With no readable repository
    // no id counts as taken, so both offer nine zeros.
    for (int newPatient = 0; newPatient < 2; ++newPatient)
        EXPECT_EQ(proposedId(), "000000000");
    const std::string reported = GuiTestSession::userLog("UERROR");
    const std::string told = "The setting \"" + std::string(repositoryKey) + "\" names \"" + value.toStdString()
                             + "\" as the folder of the patient repository, to be read in the form \"nosuchcodec\", "
                               "which the program cannot read.";
    // rfind() with position 0 can match only at the start, so the result 0 means that the log
    // begins with this sentence. The search from position 1 then finds a second telling anywhere
    // after it.
    EXPECT_EQ(reported.rfind(told, 0), 0u) << reported;
    EXPECT_EQ(reported.find(told, 1), std::string::npos) << "told once: " << reported;
    EXPECT_EQ(reported.find("Could not read local patient repository"), std::string::npos) << reported;
    EXPECT_EQ(reported.find("::"), std::string::npos) << "no class names: " << reported;
}

TEST_F(PatientEditor, TheNewPatientDialogOffersTheIdAfterTheStoredOnes)
{
    // The sample patients take the first two ids, which is why 000000002 is expected further down.
    const krv::test::SampleRepository sample;
    // The dialog finds its editor through the link of the item's class, so the link has to be made
    // before the dialog is shown.
    linkDataToWidget("Patient", "QtPatientConfigurationWidget", "Patient", 4);
    const DataPointer<Patient> patient(new Patient);
    QString offered;
    // Starts with the value that fails the check below. If the step in the dialog never ran, the
    // test would not pass by accident.
    bool readOnly = true;
    ModalDriver driver;
    driver
        .then([&](QWidget* dialog) {
            // This runs while displayConfigurationDialog() is still waiting, so the locals
            // captured by reference are alive. The values are copied out here because the edits
            // are gone once the dialog has closed.
            const Editors editors = editorsOf(*dialog);
            offered = editors.id->text();
            readOnly = editors.id->isReadOnly();
            editors.name->setText("Poe^Edgar");
        })
        .then(ModalDriver::clicking("OK"));
    EXPECT_EQ(DataFactory::displayConfigurationDialog(patient.get()), CaError::nullError);
    EXPECT_EQ(offered, "000000002");
    EXPECT_FALSE(readOnly);
    // The offered id was never typed, yet OK must write it into the patient along with the name.
    EXPECT_EQ(patient->getCisId(), "000000002");
    EXPECT_EQ(patient->getName(), "Poe^Edgar");
}

TEST_F(PatientEditor, ReturnInAnEditAcceptsTheNewPatientAndTheNewStudy)
{
    linkDataToWidget("Patient", "QtPatientConfigurationWidget", "Patient", 4);
    linkDataToWidget("Study", "QtStudyConfigurationWidget", "Study", 4);
    ModalDriver driver;

    const DataPointer<Patient> patient(new Patient);
    // Two steps act on the same dialog: the name is filled in first, then Return has to accept the
    // dialog as OK would.
    driver.then([](QWidget* dialog) { editorsOf(*dialog).name->setText("Poe^Edgar"); })
        .then(ModalDriver::pressingKey(Qt::Key_Return));
    EXPECT_EQ(DataFactory::displayConfigurationDialog(patient.get()), CaError::nullError);
    EXPECT_EQ(patient->getCisId(), "000000000");
    EXPECT_EQ(patient->getName(), "Poe^Edgar");

    const DataPointer<Study> study(new Study);
    // The same driver takes new steps for the second dialog. The step names no edit, so the test
    // expects the typed text to arrive in the institution without a click into it first.
    driver.then(ModalDriver::typing("Eye Clinic")).then(ModalDriver::pressingKey(Qt::Key_Return));
    EXPECT_EQ(DataFactory::displayConfigurationDialog(study.get()), CaError::nullError);
    EXPECT_EQ(study->getInstitution(), "Eye Clinic");
}

TEST_F(PatientEditor, Screenshots)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    // Both editors show the current date, so a fixed clock keeps the pictures the same from run to
    // run.
    krv::Clock::setFixedTime(QDateTime(QDate(2024, 3, 14), QTime(10, 30)));
    linkDataToWidget("Patient", "QtPatientConfigurationWidget", "Patient", 4);
    linkDataToWidget("Study", "QtStudyConfigurationWidget", "Study", 4);
    // The pointers in the array hold the new items for as long as their dialogs are shown.
    const std::pair<DataPointer<Data>, const char*> dialogs[] = {
        {DataPointer<Data>(new Patient), "patient-configuration-dialog-new.png"},
        {DataPointer<Data>(new Study), "study-configuration-dialog.png"},
    };
    for (const auto& [item, picture] : dialogs) {
        ModalDriver driver;
        // Taken once the dialog has been on the screen for a moment.
        driver.then([name = QString(picture)](QWidget* dialog) {
            // The step returns at once so that the dialog's own event loop can run and paint. The
            // dialog is the context of the timer, so the call is dropped if the dialog goes first.
            // The name is captured by value because the step has ended by then.
            QTimer::singleShot(300, dialog, [dialog, name] {
                EXPECT_TRUE(krv::test::saveScreenshot(*dialog, name)) << name.toStdString();
                // The click has to come after the picture, and without it the dialog would stay
                // open and the test would hang.
                ModalDriver::click(dialog, "Cancel");
            });
        });
        // The result is not checked, as it reports the Cancel clicked above.
        DataFactory::displayConfigurationDialog(item.get());
    }
}

TEST_F(PatientEditor, ANewPatientStartsFromTheDefaults)
{
    // The clock is set before the widget is built, because the widget takes today as the first
    // birth date while it is set up.
    krv::Clock::setFixedTime(QDateTime(QDate(2023, 6, 1), QTime(9, 0)));
    const DataPointer<Patient> patient(new Patient);
    const QtPatientConfigurationWidget widget(patient.get(), QString());
    const Editors editors = editorsOf(widget);
    EXPECT_EQ(editors.name->text(), "");
    EXPECT_EQ(editors.sex->currentText(), "Male");
    EXPECT_EQ(editors.birthDate->date(), QDate(2023, 6, 1));
    // The same day, 1 January 1900, is used as a birth date in the test of the stored
    // configuration.
    EXPECT_EQ(editors.birthDate->minimumDate(), QDate(1900, 1, 1));
    EXPECT_EQ(editors.birthDate->displayFormat(), "dd MMM yyyy");
}

TEST_F(PatientEditor, AnExistingPatientKeepsItsIdAndIsRenamedAfterItsName)
{
    DataPointer<Patient> patient(new Patient);
    // The item id and the CIS id are two different things. The item id is replaced by the
    // patient's name on OK, while the CIS id stays as it was given.
    patient->setId("old item id");
    patient->setCisId("000000017");
    patient->setName("Doe^Jane");
    patient->setSex(Patient::Female);
    patient->setBirthDate(QDate(1970, 3, 4));

    QtPatientConfigurationWidget widget(patient.get(), QString());
    const Editors editors = editorsOf(widget);
    EXPECT_EQ(editors.id->text(), "000000017");
    // An id that is already set marks the patient as existing and locks the edit, where a new
    // patient's proposal can still be changed.
    EXPECT_TRUE(editors.id->isReadOnly());
    EXPECT_EQ(editors.name->text(), "Doe^Jane");
    EXPECT_EQ(editors.sex->currentText(), "Female");
    EXPECT_EQ(editors.birthDate->date(), QDate(1970, 3, 4));

    // Only the name is edited. The checks after ok() show that the item id follows the new name
    // and that the fields left alone are written back unchanged.
    editors.name->setText("Doe-Smith^Jane");
    EXPECT_TRUE(widget.ok());
    EXPECT_EQ(patient->getCisId(), "000000017");
    EXPECT_EQ(patient->getName(), "Doe-Smith^Jane");
    EXPECT_EQ(patient->getId(), "Doe-Smith^Jane");
    EXPECT_EQ(patient->getBirthDate(), QDate(1970, 3, 4));
}

TEST_F(PatientEditor, TheSexBoxMapsItsEntriesToTheStoredValuesAndBack)
{
    struct Case
    {
        QString text;
        Patient::Sex sex;
    };
    // The rows stand in the order of the box's entries, so the row number is also the index. The
    // texts are compared letter by letter with what the box shows.
    const std::vector<Case> cases = {{"Unkown", Patient::Unknown}, {"Male", Patient::Male}, {"Female", Patient::Female}};
    for (size_t row = 0; row < cases.size(); ++row) {
        const Case& c = cases[row];
        DataPointer<Patient> patient(new Patient);
        // With an id the patient counts as existing, so the box is expected to show the stored
        // sex.
        patient->setCisId("5");
        patient->setSex(c.sex);
        QtPatientConfigurationWidget widget(patient.get(), QString());
        QComboBox* box = editorsOf(widget).sex;
        EXPECT_EQ(box->itemText(static_cast<int>(row)), c.text);
        EXPECT_EQ(box->currentText(), c.text) << "shown for " << c.sex;

        // Each row picks the entry after its own, and the last wraps round to the first: 0 to 1, 1
        // to 2, 2 to 0. So each choice is a real change and each value is written once.
        box->setCurrentIndex(static_cast<int>((row + 1) % cases.size()));
        widget.ok();
        EXPECT_EQ(patient->getSex(), cases[(row + 1) % cases.size()].sex) << "chosen " << box->currentText().toStdString();
    }
}

TEST_F(PatientEditor, TheBirthDateSurvivesAStoreAndReload)
{
    DataPointer<Patient> patient(new Patient);
    {
        // The widget lives in this inner block only. What is stored afterwards must already be in
        // the patient, since no editor is left to ask.
        QtPatientConfigurationWidget widget(patient.get(), QString());
        const Editors editors = editorsOf(widget);
        editors.name->setText("Roe^Richard");
        editors.birthDate->setDate(QDate(1961, 7, 15));
        ASSERT_TRUE(widget.ok());
    }
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);

    DataPointer<Patient> reloaded;
    // The location is read from the patient that was just stored, so storing has to come first.
    // The load fills a separate object, which keeps values left in memory from passing as stored
    // ones.
    ASSERT_EQ(DataIOManager::loadPatient(patient->location(), reloaded), CaError::nullError);
    EXPECT_EQ(reloaded->getBirthDate(), QDate(1961, 7, 15));
    // Nobody typed this id. It is the proposal for an empty repository, written by ok() and then
    // stored.
    EXPECT_EQ(reloaded->getCisId(), "000000000");
    EXPECT_EQ(reloaded->getName(), "Roe^Richard");
}

TEST_F(PatientEditor, TheStudyEditorWritesInstitutionDateAndWholeSeconds)
{
    // The 765 milliseconds are there to be dropped: the time written to the study must be 9:15:42
    // exactly.
    krv::Clock::setFixedTime(QDateTime(QDate(2023, 6, 1), QTime(9, 15, 42, 765)));
    DataPointer<Study> study(new Study);
    // The study gets values that differ from the expected ones, so the checks can tell an editor
    // that starts afresh from one that shows what the study holds.
    study->setInstitution("Old Clinic");
    study->setDate(QDate(2001, 1, 1));
    QtStudyConfigurationWidget widget(study.get(), QString());
    auto* institution = widget.findChild<QLineEdit*>("institutionEdit");
    auto* when = widget.findChild<QDateTimeEdit*>("dateTimeEdit");
    ASSERT_TRUE(institution && when);
    EXPECT_EQ(institution->text(), "") << "the study's own values are not shown";
    EXPECT_EQ(when->date(), QDate(2023, 6, 1));

    institution->setText("Eye Clinic");
    EXPECT_TRUE(widget.ok());
    EXPECT_EQ(study->getInstitution(), "Eye Clinic");
    EXPECT_EQ(study->getDate(), QDate(2023, 6, 1));
    EXPECT_EQ(study->getTime(), QTime(9, 15, 42));
}

TEST_F(PatientEditor, AnEditorForAnotherItemIsEmptyAndItsOkChangesNothing)
{
    // The editor is made through a function, so that its constructor can run inside the capture of
    // the output further down.
    struct Case
    {
        const char* what;
        std::function<QtDataConfigurationWidget*(Data*)> make;
        Data* item;
        std::string logged;
    };
    // These pointers keep the items alive; the rows carry plain pointers that do not hold them.
    const DataPointer<Data> study(new Study);
    const DataPointer<Data> patient(new Patient);
    const std::vector<Case> cases = {
        {"patient editor on a study",
         [](Data* item) { return new QtPatientConfigurationWidget(item, QString()); }, study.get(),
         "QtPatientConfigurationWidget::QtPatientConfigurationWidget(): No patient given!"},
        {"study editor on a patient", [](Data* item) { return new QtStudyConfigurationWidget(item, QString()); },
         patient.get(), "QtStudyConfigurationWidget::QtStudyConfigurationWidget(): No study given!"},
        {"patient editor without item", [](Data* item) { return new QtPatientConfigurationWidget(item, QString()); },
         nullptr, "No patient given!"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QtDataConfigurationWidget> widget;
        // The complaint is written during construction, so the widget has to be made inside the
        // call that records the output. The unique_ptr outside keeps it for the checks that
        // follow.
        const std::string output = krv::test::stdoutOf([&] { widget.reset(c.make(c.item)); });
        EXPECT_NE(output.find("CaERROR"), std::string::npos) << c.what << ": " << output;
        EXPECT_NE(output.find(c.logged), std::string::npos) << c.what << ": " << output;
        // Given the wrong kind of item or none, the editor builds no child widgets at all.
        EXPECT_TRUE(widget->findChildren<QWidget*>().isEmpty()) << c.what;
        // With no edits to read, ok() must still return and answer true.
        EXPECT_TRUE(widget->ok()) << c.what;
    }
}

} // namespace
