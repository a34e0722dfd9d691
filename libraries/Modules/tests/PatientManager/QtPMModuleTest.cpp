// The patient manager as the program adds it to the shell: the first tab,
// its work area and context panel (also with an edited patient and a long
// name on a small screen), its configuration, and the current patient
// stored whenever the user leaves the tab, with one box where that store
// has something to say.

#include "QtPMModule.h"

#include "ActingAs.h"
#include "AppBase/AppBase.h"
#include "AppBase/ControlList.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleList.h"
#include "AppBase/QtModuleTabSelector.h"
#include "Base/URI.h"
#include "BoxAnswerer.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/PatientExporter.h"
#include "FileBytes.h"
#include "FolderState.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/RepositoryPlace.h"
#include "KilledAtStep.h"
#include "LogCapture.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "PMConfig.h"
#include "PatientFiles.h"
#include "PatientImporter.h"
#include "PatientModelConfig.h"
#include "PatientManagerTabs.h"
#include "PatientTableClicks.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "SampleRepository.h"
#include "ScopedMount.h"
#include "TestShell.h"
#include "UserMessageBoxes.h"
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
#include <QScopeGuard>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

using krv::test::BoxAnswerer;
using krv::test::clickTab;
using krv::test::GuiTestSession;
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
        ASSERT_NO_FATAL_FAILURE(krv::test::addPatientManagerTabs(shell, bar, &module));
    }

    TestShell shell;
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

// Leaving the tab stores the open patient, changed here, into its folder,
// whose store lock file was made while the folder could be written. Where
// the folder cannot be written any more (a share mounted read-only, another
// user's folder that this user may only read, this user's own folder and
// lock file made read-only), its lock file cannot be used either, and the
// store fails anyway: the store's box alone says why, naming the folder as
// what cannot be written, and none says that patients are stored there
// without the lock. Where the folder takes the patient's
// file but its lock file cannot be used (a named pipe under its name), the
// store goes on without the lock, and the box that says so is the one box.
// Either way the patient stays open with its change. A folder of its own
// for each case: the lock is told of once for each folder.
TEST_F(PatientManagerModule, AStoreIntoAFolderThatCannotBeWrittenBringsOneBoxThatSaysWhy)
{
    const bool root = ::geteuid() == 0;
    // What the user stores as: another user, where the folder is another's.
    const uid_t storing = 61002;
    struct Case
    {
        const char* what;
        // Makes the folder as the case has it; why it cannot be made here,
        // for a skip, or nothing.
        std::function<std::string(const QString& folder, krv::test::ScopedMount& mount)> take;
        bool asAnotherUser;
        // The start of the one box.
        std::function<std::string(const QString& folder)> box;
        bool stored;
    };
    const auto cannotBeWritten = [](const char* reason) {
        return [reason](const QString& folder) {
            return "The patient \"Doe^Jane\" could not be stored. Reason: The folder " + folder.toStdString()
                   + " cannot be written: " + reason + ". Nothing was written to ";
        };
    };
    const Case cases[] = {
        {"a share mounted read-only",
         [root](const QString& folder, krv::test::ScopedMount& mount) -> std::string {
             if (!root)
                 return "mounting the folder read-only needs root";
             mount = krv::test::ScopedMount::bind(folder, folder);
             if (!mount.mounted())
                 return mount.reason().toStdString();
             if (::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                         nullptr)
                 != 0)
                 return std::string("the bound folder could not be made read-only: ") + std::strerror(errno);
             return {};
         },
         false, cannotBeWritten("Read-only file system"), false},
        {"another user's folder that this user may only read",
         [root](const QString& folder, krv::test::ScopedMount&) -> std::string {
             if (!root)
                 return "making another user's folder and its lock file needs root";
             const QString lock = folder + "/" + DataIOManager::storeLockName();
             for (const QString& path : {folder, lock}) {
                 if (::chown(QFile::encodeName(path).constData(), 61001, 61001) != 0)
                     return "chown: " + std::string(std::strerror(errno));
             }
             if (::chmod(QFile::encodeName(folder).constData(), 0755) != 0
                 || ::chmod(QFile::encodeName(lock).constData(), 0600) != 0)
                 return "chmod: " + std::string(std::strerror(errno));
             return {};
         },
         true, cannotBeWritten("Permission denied"), false},
        // The same rule where no privilege is needed to make the case, so
        // that a plain user's run checks it too; root may write whatever
        // the modes say, and has the case above.
        {"this user's own folder and lock file, which the user may only read",
         [root](const QString& folder, krv::test::ScopedMount&) -> std::string {
             if (root)
                 return "root may write into a folder whatever its mode";
             const QString lock = folder + "/" + DataIOManager::storeLockName();
             if (::chmod(QFile::encodeName(lock).constData(), 0400) != 0
                 || ::chmod(QFile::encodeName(folder).constData(), 0555) != 0)
                 return "chmod: " + std::string(std::strerror(errno));
             return {};
         },
         false, cannotBeWritten("Permission denied"), false},
        {"a named pipe under the lock file's name in a folder that can be written",
         [](const QString& folder, krv::test::ScopedMount&) -> std::string {
             const QString lock = folder + "/" + DataIOManager::storeLockName();
             if (!QFile::remove(lock) || ::mkfifo(QFile::encodeName(lock).constData(), 0600) != 0)
                 return "the pipe could not be made: " + std::string(std::strerror(errno));
             return {};
         },
         false,
         [](const QString& folder) {
             return "Patients in the folder " + folder.toStdString() + " are stored and removed without the lock";
         },
         true},
    };
    shell.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.window(), krv::test::patienceMs));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir above;
        // Nothing of this folder stays open once it goes.
        const auto letGo = qScopeGuard([] { krv::test::resetCurrentItems(); });
        ASSERT_EQ(::chmod(QFile::encodeName(above.path()).constData(), 0755), 0);
        const QString folder = above.filePath("Patients");
        ASSERT_TRUE(QDir().mkpath(folder));
        const krv::test::ScopedSetting named("Korvel/Application/LocalPatientRepositoryUri",
                                             krv::URI::createFileURI("xml", folder).toString());
        krv::test::storedPatient("Doe^Jane", "0001", Patient::Female, QDate(1970, 3, 4));
        // Listed anew; the only patient opens.
        clickTab(bar, 1);
        clickTab(bar, 0);
        const DataPointer<Patient> jane = AppBase::getCurrentPatient();
        ASSERT_NE(jane, nullptr);
        ASSERT_EQ(jane->getName(), "Doe^Jane");
        // Stored once while the folder could be written: the lock file is
        // there.
        ASSERT_EQ(DataIOManager::storePatient(jane), CaError::nullError);
        ASSERT_TRUE(QFileInfo::exists(folder + "/" + DataIOManager::storeLockName()));
        jane->setCisId("changed here");
        const QString file = jane->location().path(QUrl::FullyDecoded);
        const QByteArray before = krv::test::bytesOf(file);
        krv::test::ScopedMount mount;
        // Writable again before the temporary folder goes.
        const auto writable = qScopeGuard([&folder] { ::chmod(QFile::encodeName(folder).constData(), 0755); });
        const std::string cannot = c.take(folder, mount);
        if (!cannot.empty()) {
            std::cout << "Skipped, " << c.what << ": " << cannot << std::endl;
            continue;
        }
        BoxAnswerer answerer(&shell.window());
        {
            const krv::test::UserMessageBoxes boxes(&shell.window());
            std::unique_ptr<krv::test::ActingAs> acting;
            if (c.asAnotherUser) {
                acting = std::make_unique<krv::test::ActingAs>(storing, storing, std::vector<gid_t>{});
                ASSERT_TRUE(acting->acting());
            }
            clickTab(bar, 1);
        }

        EXPECT_EQ(answerer.seen().size(), 1) << answerer.told();
        EXPECT_EQ(answerer.seen().value(0).toStdString().rfind(c.box(folder), 0), 0u) << answerer.told();
        EXPECT_EQ(shell.modules().currentName(), "Segmentation");
        EXPECT_EQ(AppBase::getCurrentPatient(), jane) << "she stays open";
        EXPECT_EQ(jane->getCisId(), "changed here") << "with her change";
        EXPECT_EQ(krv::test::bytesOf(file).contains("changed here"), c.stored) << "stored: " << c.stored;
        if (!c.stored) {
            EXPECT_EQ(krv::test::bytesOf(file), before);
        }
        clickTab(bar, 0);
    }
}

// ---- a patient let go of unchanged ------------------------------------------

// The row of the patient table that shows the patient of that name.
int rowNamed(const QString& name)
{
    const QAbstractItemModel* model = patientTable()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 2).data().toString() == name)
            return row;
    }
    ADD_FAILURE() << "no row of " << name.toStdString();
    return -1;
}

// A quit that the program asks for outside the application's event loop
// makes every later dialog's exec() return at once, until that loop has
// run: it runs for a turn.
void forgetQuit()
{
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

// Every way the user lets go of the open patient here: a click on the next
// row, leaving the tab, quitting.
struct LettingGo
{
    const char* what;
    std::function<void(TestShell& shell, QTabBar* bar, int nextRow)> act;
};

const LettingGo lettingGo[] = {
    {"a click on the next row",
     [](TestShell&, QTabBar*, int nextRow) { krv::test::chooseRow(patientTable(), nextRow); }},
    {"leaving the tab", [](TestShell&, QTabBar* bar, int) { clickTab(bar, 1); }},
    {"quitting",
     [](TestShell& shell, QTabBar*, int) {
         shell.application().exitApplication();
         forgetQuit();
     }},
};

// Jane's and Richard's files in the forms that a lab's tools leave them in,
// each patient opened by a click on its row and let go of every way, keep
// their bytes: nothing is written.
TEST_F(PatientManagerModule, APatientOpenedAndLetGoOfUnchangedKeepsItsFileAsALabLeftIt)
{
    const SampleRepository sample;
    const QStringList files = {SampleRepository::file(sample.jane()), SampleRepository::file(sample.richard())};
    const QByteArray written[] = {krv::test::bytesOf(files[0]), krv::test::bytesOf(files[1])};
    const struct
    {
        const char* what;
        std::function<QByteArray(QByteArray)> form;
    } forms[] = {
        {"a lab's comment after the root element",
         [](QByteArray bytes) { return bytes + "<!-- checked by the lab, 2024-02-29 -->\n"; }},
        {"CRLF line ends", [](QByteArray bytes) { return bytes.replace("\n", "\r\n"); }},
        {"blanks after the root element", [](QByteArray bytes) { return bytes + "\n  \t\n\n"; }},
    };
    const auto letGo = qScopeGuard([] { krv::test::resetCurrentItems(); });
    for (const auto& form : forms) {
        for (const LettingGo& way : lettingGo) {
            SCOPED_TRACE(std::string(form.what) + ", " + way.what);
            krv::test::resetCurrentItems();
            QStringList before;
            for (int i = 0; i < files.size(); ++i) {
                krv::test::writeBytes(files[i], form.form(written[i]));
                before << krv::test::fileState(files[i]);
            }
            // Listed anew: the first row opens.
            clickTab(bar, 1);
            clickTab(bar, 0);
            for (const QString& name : {QStringLiteral("Doe^Jane"), QStringLiteral("Roe^Richard")}) {
                const int row = rowNamed(name);
                krv::test::chooseRow(patientTable(), row);
                ASSERT_EQ(AppBase::getCurrentPatient()->getName(), name);
                way.act(shell, bar, 1 - row);
                if (shell.modules().currentName() != "Patient Manager")
                    clickTab(bar, 0);
            }
            QStringList after;
            for (const QString& file : files)
                after << krv::test::fileState(file);
            EXPECT_EQ(after, before);
            EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
            EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
        }
    }
}

// A change made here to a patient whose file holds a lab's comment is
// written, whichever way the patient is let go of.
TEST_F(PatientManagerModule, AChangedPatientWhoseFileALabCommentedIsWrittenWhenLetGoOf)
{
    const SampleRepository sample;
    const QString file = SampleRepository::file(sample.jane());
    const QByteArray commented = krv::test::bytesOf(file) + "<!-- checked by the lab -->\n";
    const auto letGo = qScopeGuard([] { krv::test::resetCurrentItems(); });
    for (const LettingGo& way : lettingGo) {
        SCOPED_TRACE(way.what);
        krv::test::resetCurrentItems();
        krv::test::writeBytes(file, commented);
        clickTab(bar, 1);
        clickTab(bar, 0);
        const int row = rowNamed("Doe^Jane");
        krv::test::chooseRow(patientTable(), row);
        const DataPointer<Patient> jane = AppBase::getCurrentPatient();
        ASSERT_EQ(jane->getName(), "Doe^Jane");
        auto* added = new Study;
        added->setId("Added");
        jane->addStudy(added, true);

        way.act(shell, bar, 1 - row);

        EXPECT_TRUE(studyIdsInFile(file).contains("Added"));
        EXPECT_FALSE(krv::test::bytesOf(file).contains("checked by the lab")) << "written as this program writes";
        if (shell.modules().currentName() != "Patient Manager")
            clickTab(bar, 0);
    }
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
