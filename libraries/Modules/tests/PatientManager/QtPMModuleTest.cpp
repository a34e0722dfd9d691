// The patient manager as the program adds it to the shell: the first tab,
// its work area and context panel (also with an edited patient and a long
// name on a small screen), its configuration, and the current patient
// stored whenever the user leaves the tab.

#include "QtPMModule.h"

#include "AppBase/AppBase.h"
#include "AppBase/ControlList.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtModuleTabSelector.h"
#include "Base/URI.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/PatientExporter.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "KilledAtStep.h"
#include "LogCapture.h"
#include "ModalDriver.h"
#include "PMConfig.h"
#include "PatientFiles.h"
#include "PatientImporter.h"
#include "PatientModelConfig.h"
#include "PatientTableClicks.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "SampleRepository.h"
#include "TestShell.h"
#include "Widgets/QtPatientInfoWidget.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using krv::test::clickTab;
using krv::test::GuiTestSession;
using krv::test::LabelModule;
using krv::test::ModalDriver;
using krv::test::SampleRepository;
using krv::test::TestShell;

namespace {

QStringList studyIdsInFile(const QString& file)
{
    DataPointer<Patient> patient;
    EXPECT_EQ(DataIOManager::loadPatient(krv::URI::createFileURI("xml", file), patient), CaError::nullError);
    QStringList ids;
    if (!patient)
        return ids;
    for (Data* study : patient->getAllStudies())
        ids << study->getId();
    ids.sort();
    return ids;
}

// Runs the layout requests that climb from a changed widget up to the
// window, one level per pass.
void settleLayouts()
{
    for (int level = 0; level < 16; ++level)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QTableView* patientTable()
{
    return krv::ControlList::instance()->getWindow()->findChild<QTableView*>("patientTable");
}

// Runs change in child processes killed at its steps one after the other,
// until one is killed at the first step of that name; false when the change
// never reached it. What the earlier kills left stays.
bool killedAt(const std::function<void()>& change, const QString& name)
{
    for (int step = 1;; ++step) {
        const QString reached = krv::test::runKilledAtStep(change, step);
        if (reached == name)
            return true;
        if (reached.isEmpty())
            return false;
    }
}

// The hidden entries of both repositories.
QStringList hiddenEntries()
{
    QStringList hidden;
    for (const QString& folder : {GuiTestSession::patientRepository(), GuiTestSession::binaryDataRepository()}) {
        QDirIterator entries(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                             QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString entry = entries.next();
            // The store lock stays, as the program's own.
            const QString name = QFileInfo(entry).fileName();
            if (name.startsWith('.') && name != DataIOManager::storeLockName())
                hidden << entry;
        }
    }
    return hidden;
}

TEST(PatientManagerStart, FinishesWhatAKilledProgramLeftBeforeTheTableIsShown)
{
    const SampleRepository sample;
    QTemporaryDir target;
    PatientExporter exporter(target.path());
    ASSERT_TRUE(exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane())));
    // Imports killed at each step up to one with its patient written, and
    // removals up to one that took Richard's file.
    ASSERT_TRUE(killedAt([&exporter] { PatientImporter::import(exporter.root()); }, "import: patient staged"));
    const DataPointer<Patient> richard = sample.richard();
    ASSERT_TRUE(killedAt([&richard] { PatientFiles::remove(richard); }, "removal: patient file removed"));
    const QString richardsReport = GuiTestSession::binaryDataRepository() + "/Roe_Richard/report.txt";
    ASSERT_TRUE(QFileInfo::exists(richardsReport));
    ASSERT_FALSE(hiddenEntries().isEmpty());

    const krv::test::LogCapture warnings("WARNING");
    TestShell shell;
    shell.application().setModuleSelector(new QtModuleTabSelector);
    ASSERT_TRUE(shell.application().addModule(new QtPMModule));

    ASSERT_NE(patientTable(), nullptr);
    EXPECT_EQ(patientTable()->model()->rowCount(), 1) << "Jane alone: the imports undone, the removal finished";
    EXPECT_FALSE(QFileInfo::exists(richardsReport));
    EXPECT_EQ(hiddenEntries(), QStringList());
    EXPECT_NE(warnings.text().find("An import that was ended before it was complete was removed"), std::string::npos)
        << warnings.text();
    EXPECT_NE(warnings.text().find("The removal of the patient file " + SampleRepository::file(richard).toStdString()
                                   + " that was ended before it was complete was finished. Deleted:\n"
                                   + richardsReport.toStdString()),
              std::string::npos)
        << warnings.text();
}

// The shell as the program builds it, with the patient manager first and
// one more module to leave it for.
class PatientManagerModule : public ::testing::Test
{
protected:
    void SetUp() override
    {
        selector = new QtModuleTabSelector;
        shell.application().setModuleSelector(selector);
        module = new QtPMModule;
        ASSERT_TRUE(shell.application().addModule(module));
        ASSERT_TRUE(shell.application().addModule(new LabelModule("Segmentation")));
        bar = selector->findChild<QTabBar*>();
        ASSERT_NE(bar, nullptr);
    }

    TestShell shell;
    QtModuleTabSelector* selector = nullptr;
    QtPMModule* module = nullptr;
    QTabBar* bar = nullptr;
};

TEST_F(PatientManagerModule, IsTheActiveFirstTabWithTheTableAndTheCurrentPatientBeside)
{
    EXPECT_EQ(bar->tabText(0), "Patient Manager");
    EXPECT_EQ(shell.modules().currentName(), "Patient Manager");
    EXPECT_TRUE(module->isViewLocked());
    ASSERT_NE(patientTable(), nullptr);
    EXPECT_TRUE(patientTable()->isVisibleTo(&shell.window())) << "the work area shows the table";

    const SampleRepository sample;
    // Shown again, the table lists the new patients.
    clickTab(bar, 1);
    clickTab(bar, 0);
    patientTable()->sortByColumn(2, Qt::DescendingOrder);
    krv::test::chooseRow(patientTable(), 0);
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    ASSERT_EQ(open->getName(), "Roe^Richard");
    // The context panel: a heading above the open patient's data.
    QStringList texts;
    for (QLabel* label : shell.window().findChildren<QLabel*>()) {
        if (label->isVisibleTo(&shell.window()))
            texts << label->text();
    }
    EXPECT_TRUE(texts.contains("<h3>Current Patient:</h3>")) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains("Roe^Richard")) << texts.join(" | ").toStdString();
}

TEST_F(PatientManagerModule, LeavingTheTabStoresThePatientAndComingBackShowsItAgain)
{
    const SampleRepository sample;
    bar->setCurrentIndex(1);
    clickTab(bar, 0);
    ASSERT_NE(patientTable(), nullptr);
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    ASSERT_NE(open, nullptr) << "coming back opened the first patient";
    auto* added = new Study;
    added->setId("Added");
    open->addStudy(added, true);
    const QString file = open->location().path(QUrl::FullyDecoded);
    ASSERT_FALSE(studyIdsInFile(file).contains("Added"));

    patientTable()->sortByColumn(2, Qt::DescendingOrder);
    clickTab(bar, 1);

    EXPECT_EQ(shell.modules().currentName(), "Segmentation");
    EXPECT_TRUE(studyIdsInFile(file).contains("Added"));
    EXPECT_EQ(patientTable(), nullptr) << "the control gave its cell back";
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");

    clickTab(bar, 0);
    ASSERT_NE(patientTable(), nullptr);
    EXPECT_EQ(AppBase::getCurrentPatient(), open) << "the same patient stays open";
    const QModelIndex current = patientTable()->selectionModel()->currentIndex();
    EXPECT_EQ(patientTable()->model()->index(current.row(), 2).data().toString(), open->getName());
    EXPECT_EQ(patientTable()->model()->index(0, 2).data().toString(), "Roe^Richard")
        << "the table built anew keeps the order chosen last";
}

TEST_F(PatientManagerModule, APatientThatCannotBeStoredOnLeavingIsReported)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName("Unstorable^Patient");
    const QString folder = GuiTestSession::patientRepository() + "/folder.xml";
    ASSERT_TRUE(QDir().mkpath(folder));
    patient->setLocation(krv::URI::createFileURI("xml", folder));
    AppBase::setCurrentPatient(patient);

    clickTab(bar, 1);

    const std::string reported = GuiTestSession::userLog("UERROR");
    EXPECT_EQ(reported.rfind("The patient \"Unstorable^Patient\" could not be stored. Reason: ", 0), 0u) << reported;
    EXPECT_EQ(AppBase::getCurrentPatient(), patient) << "nothing is let go";
}

TEST_F(PatientManagerModule, TheCurrentPatientPanelShowsAnEditedPatientAtOnce)
{
    const SampleRepository sample;
    clickTab(bar, 1);
    clickTab(bar, 0);
    patientTable()->sortByColumn(2, Qt::DescendingOrder);
    krv::test::chooseRow(patientTable(), 0);
    ASSERT_EQ(AppBase::getCurrentPatient()->getName(), "Roe^Richard");
    const auto panel = [this] {
        QStringList values;
        auto* grid = qobject_cast<QGridLayout*>(shell.window().findChild<QtPatientInfoWidget*>()->layout());
        for (int row = 0; row < grid->rowCount(); ++row)
            values << qobject_cast<QLabel*>(grid->itemAtPosition(row, 1)->widget())->text();
        return values;
    };
    ASSERT_EQ(panel(), QStringList({"000000001", "Roe^Richard", QDate(1958, 11, 30).toString(Qt::TextDate), "Male"}));

    ModalDriver driver;
    driver.then([](QWidget* dialog) {
        dialog->findChild<QLineEdit*>("nameEdit")->setText("Roe^Rose");
        auto* sex = dialog->findChild<QComboBox*>("sexBox");
        sex->setCurrentIndex(sex->findData(static_cast<int>(Patient::Female)));
        dialog->findChild<QDateEdit*>("birthDateEdit")->setDate(QDate(1960, 1, 2));
        ModalDriver::click(dialog, "OK");
    });
    for (QPushButton* button : shell.window().findChildren<QPushButton*>()) {
        if (button->text() == "Edit Patient")
            button->click();
    }

    EXPECT_EQ(driver.pending(), 0);
    EXPECT_EQ(panel(), QStringList({"000000001", "Roe^Rose", QDate(1960, 1, 2).toString(Qt::TextDate), "Female"}));
}

TEST_F(PatientManagerModule, ALongPatientNameNeitherWidensTheWindowNorPushesTheControlsOut)
{
    const SampleRepository sample;
    const QString longName = "Long^" + QString(295, QLatin1Char('W'));
    krv::test::storedPatient(longName, "000000002", Patient::Female, QDate(1990, 5, 6));
    clickTab(bar, 1);
    clickTab(bar, 0);
    QWidget& window = shell.window();
    window.resize(1024, 768);
    window.show();
    const auto choose = [](const QString& name) {
        const QAbstractItemModel* model = patientTable()->model();
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, 2).data().toString() == name)
                krv::test::chooseRow(patientTable(), row);
        }
        ASSERT_EQ(AppBase::getCurrentPatient()->getName(), name);
        settleLayouts();
    };

    choose("Roe^Richard");
    const QSize usual = window.minimumSizeHint();
    choose(longName);

    EXPECT_EQ(window.minimumSizeHint().width(), usual.width());
    EXPECT_EQ(window.width(), 1024);
    const QWidget* manager = window.findChild<QWidget*>("patientManager");
    ASSERT_NE(manager, nullptr);
    const QList<QPushButton*> buttons = manager->findChildren<QPushButton*>();
    EXPECT_EQ(buttons.size(), 8);
    for (const QPushButton* button : buttons) {
        const QRect onWindow(button->mapTo(&window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->isVisible() && window.rect().contains(onWindow))
            << button->text().toStdString() << " at x " << onWindow.x() << ", right edge " << onWindow.right();
    }
    // The tab as a whole fits a small screen, below the taskbar.
    const QSize minimum = window.minimumSizeHint();
    EXPECT_LE(minimum.width(), 1024);
    EXPECT_LE(minimum.height(), 700);
}

TEST_F(PatientManagerModule, MakesItsConfigurationAndTheTableFollowsIt)
{
    const DataPointer<PMConfig> config(module->configuration());
    ASSERT_NE(config, nullptr) << "made on the first activation";
    auto* timer = patientTable()->model()->findChild<QTimer*>("refreshTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    config->patientModelConfig()->setPatientUpdateInterval(2500);
    EXPECT_EQ(timer->interval(), 2500) << "the table follows the module's own item";
    const QStringList edited = DataFactory::dataList(4);
    for (const char* classId : {"PMConfig", "Patient", "Study"})
        EXPECT_TRUE(edited.contains(classId)) << classId;
    EXPECT_EQ(DataFactory::dataDescriptionList(8), QStringList({"Patient Manager Configuration"}));
}

} // namespace
