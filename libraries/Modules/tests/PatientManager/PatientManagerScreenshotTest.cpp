// Pictures for eyes: the patient manager's configuration dialog, the
// patient table over the sample patients, the patient manager's tab in the
// shell as the program shows it, and the boxes of an import over it, of a
// row whose file cannot be read, chosen, of a file cut short (its row's tool
// tip and its box), of the open patient closed as it could not be read
// again, with another one opened in its place, of a row chosen while the
// patient folder is gone, of a store into a patient folder that cannot be
// written, and the question of Remove Patient clicked right after another
// row (at the size of the screen).
// Written only when KRV_SCREENSHOT_DIR names a folder; run under a real X
// server (xvfb-run) with QT_QPA_PLATFORM=xcb.

#include "PMConfig.h"
#include "PatientFiles.h"
#include "QtPMModule.h"
#include "QtPatientModel.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleTabSelector.h"
#include "Base/URI.h"
#include "Base/UserDialogs.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataFactory.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "PatientContents.h"
#include "PatientTableClicks.h"
#include "SampleRepository.h"
#include "ScopedMount.h"
#include "Screenshots.h"
#include "ScriptedDialogs.h"
#include "TestShell.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTableView>
#include <QTreeView>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/mount.h>
#include <unistd.h>

using krv::test::ModalDriver;

namespace {

// After a moment on the screen.
bool save(QWidget* window, const QString& name)
{
    QTest::qWait(200);
    return krv::test::saveScreenshot(*window, name);
}

TEST(PatientManagerScreenshot, TheConfigurationDialog)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    linkDataToWidget("PMConfig", "QtPMConfigWidget", "Patient Manager Configuration", 12);
    const DataPointer<PMConfig> config(new PMConfig);
    ModalDriver driver;
    // Taken once the dialog has been on the screen for a moment.
    driver.then([](QWidget* dialog) {
        QTimer::singleShot(300, dialog, [dialog] {
            EXPECT_TRUE(save(dialog, "patient-manager-configuration-dialog.png"));
            ModalDriver::click(dialog, "Cancel");
        });
    });
    DataFactory::displayConfigurationDialog(config.get());
}

TEST(PatientManagerScreenshot, ThePatientTable)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    const krv::test::SampleRepository sample;
    QtPatientModel model;
    QTableView view;
    view.setWindowTitle("Patient table");
    view.setModel(&model);
    view.horizontalHeader()->setStretchLastSection(true);
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setSortingEnabled(true);
    view.selectRow(1);
    view.resize(560, 160);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, krv::test::patienceMs));
    EXPECT_TRUE(save(&view, "patient-table.png"));
}

TEST(PatientManagerScreenshot, ThePatientManagerTab)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    const krv::test::SampleRepository sample;
    krv::test::TestShell shell;
    shell.application().setApplicationIdentification("Fovelan", QIcon(), "Fovelan");
    shell.application().setModuleSelector(new QtModuleTabSelector(QtModuleSelector::Top, true, false, true, true));
    ASSERT_TRUE(shell.application().addModule(new QtPMModule));
    for (const char* name : {"Automatic Segmentation", "Manual Segmentation", "Measurement"})
        ASSERT_TRUE(shell.application().addModule(new krv::test::LabelModule(name)));
    QWidget& window = shell.window();
    // The second patient with its second study and an item chosen.
    auto* table = window.findChild<QTableView*>("patientTable");
    auto* tree = window.findChild<QTreeView*>("studyTree");
    ASSERT_TRUE(table && tree);
    krv::test::chooseRow(table, 1);
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    ASSERT_NE(patient, nullptr);
    if (Study* study = patient->getStudy("Study_0"))
        AppBase::setCurrentDataItem(DataPointer<Data>(study->getData("Scan")));
    for (const QSize& size : {QSize(1600, 1000), QSize(1024, 768)}) {
        window.resize(size);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, krv::test::patienceMs));
        EXPECT_TRUE(save(&window, QStringLiteral("patient-manager-tab-%1x%2.png")
                                               .arg(size.width())
                                               .arg(size.height())));
    }
}

// The window with the box on it, as the screen shows both.
bool saveWithBox(QWidget& window, const QString& name)
{
    QTest::qWait(200);
    const QRect area = window.frameGeometry();
    const QPixmap shot = window.screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    return !shot.isNull() && shot.save(QDir(krv::test::screenshotFolder()).filePath(name), "PNG");
}

// An export of a patient whose scan lost a B-scan image, whose second
// scan's folder of seven files is a link to a folder elsewhere, and whose
// report lies outside the export, in folder.
void writeIncompleteExport(const QString& folder)
{
    const QString patientFolder = folder + "/Export__1718000000/Patient__1718000000";
    for (const char* file : {"Fundus_1/fundus.png", "Scan_2/export.xml", "Scan_2/L.png", "Scan_2/B0.png"})
        krv::test::writeFile(patientFolder + "/" + file, "image");
    QStringList volume;
    for (int slice = 0; slice < 7; ++slice) {
        krv::test::writeFile(folder + QStringLiteral("/elsewhere/B%1.png").arg(slice), "image");
        volume << QStringLiteral("$BASE_DIR$Volume_3/B%1.png").arg(slice);
    }
    EXPECT_EQ(::symlink(QFile::encodeName(folder + "/elsewhere").constData(),
                        QFile::encodeName(patientFolder + "/Volume_3").constData()),
              0);
    DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    auto* study = new Study;
    study->setId("Study_0");
    patient->addStudy(study, true);
    const auto add = [study](const QString& id, const QStringList& files) {
        auto* item = new KeyValueData(id);
        for (int i = 0; i < files.size(); ++i) {
            item->setUri(QStringLiteral("SliceImage%1").arg(i),
                         krv::URI("file++png", QString(), QString(), QString(), files[i], QString(), QString()));
        }
        study->addData(item, QString(), true);
    };
    add("Fundus", {"$BASE_DIR$Fundus_1/fundus.png"});
    add("Scan", {"$BASE_DIR$Scan_2/L.png", "$BASE_DIR$Scan_2/B0.png", "$BASE_DIR$Scan_2/B1.png"});
    add("Volume", volume);
    add("Report", {"/home/researcher/report.pdf"});
    patient->setLocation(krv::URI::createFileURI("xml", patientFolder + "/patient_1718000000.xml"));
    EXPECT_EQ(DataIOManager::store(patient.get()), CaError::nullError);
}

TEST(PatientManagerScreenshot, TheBoxesOfAnImport)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    QTemporaryDir home;
    const QString empty = home.filePath("Exports");
    ASSERT_TRUE(QDir().mkpath(empty));
    QTemporaryDir exported;
    writeIncompleteExport(exported.path());
    // The user's messages in boxes, as the program shows them.
    krv::test::TestShell shell(false, false, false);
    shell.application().setApplicationIdentification("Fovelan", QIcon(), "Fovelan");
    shell.application().setModuleSelector(new QtModuleTabSelector(QtModuleSelector::Top, true, false, true, true));
    ASSERT_TRUE(shell.application().addModule(new QtPMModule));
    QWidget& window = shell.window();
    QPushButton* import = nullptr;
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == "Import")
            import = button;
    }
    ASSERT_NE(import, nullptr);
    struct Box
    {
        QString folder;
        const char* name;
    };
    const Box boxes[] = {{empty, "patient-import-nothing-found"},
                         {exported.path(), "patient-import-items-left-out"}};
    // A box is placed on the screen, not on a window made smaller than it:
    // the pictures are taken on a screen of the window's size (xvfb-run at
    // 1600 x 1000 and at 1024 x 768).
    const QSize size = window.screen()->size();
    {
        window.resize(size);
        window.move(0, 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, krv::test::patienceMs));
        QTest::qWait(300);
        for (const Box& box : boxes) {
            const QString name = QStringLiteral("%1-%2x%3.png").arg(box.name).arg(size.width()).arg(size.height());
            krv::test::ScriptedDialogs dialogs;
            dialogs.choose({box.folder});
            bool saved = false;
            ModalDriver driver;
            driver.thenOnMessageBox([&](QWidget* shown) {
                saved = saveWithBox(window, name);
                ModalDriver::click(shown, QMessageBox::Ok);
            });
            import->click();
            EXPECT_TRUE(saved) << name.toStdString();
        }
    }
}


// The program's shell with the patient manager, its messages in boxes, as
// large as the screen.
struct ShellOnTheScreen
{
    ShellOnTheScreen()
    {
        shell.application().setApplicationIdentification("Fovelan", QIcon(), "Fovelan");
        shell.application().setModuleSelector(new QtModuleTabSelector(QtModuleSelector::Top, true, false, true, true));
        EXPECT_TRUE(shell.application().addModule(new QtPMModule));
        QWidget& window = shell.window();
        window.resize(window.screen()->size());
        window.move(0, 0);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window, krv::test::patienceMs));
        QTest::qWait(300);
    }

    QTableView* table() const { return shell.window().findChild<QTableView*>("patientTable"); }

    int rowNamed(const QString& name) const
    {
        for (int row = 0; row < table()->model()->rowCount(); ++row) {
            if (table()->model()->index(row, 2).data().toString() == name)
                return row;
        }
        return -1;
    }

    // The patient of that name opened by a click on its row.
    void open(const QString& name) const
    {
        ASSERT_NE(table(), nullptr);
        krv::test::chooseRow(table(), rowNamed(name));
        ASSERT_NE(AppBase::getCurrentPatient(), nullptr);
        ASSERT_EQ(AppBase::getCurrentPatient()->getName(), name);
    }

    // Chooses the row of the patient named name, as a click does; the
    // patient open then.
    DataPointer<Patient> choose(const QString& name) const
    {
        krv::test::chooseRow(table(), rowNamed(name));
        return AppBase::getCurrentPatient();
    }

    // The window with the box that doing shows over it, named after what
    // it shows and the screen's size.
    void saveTheBoxOf(const char* what, const std::function<void()>& doing)
    {
        const QSize size = shell.window().screen()->size();
        const QString name = QStringLiteral("%1-%2x%3.png").arg(what).arg(size.width()).arg(size.height());
        bool saved = false;
        ModalDriver driver;
        driver.thenOnMessageBox([&](QWidget* shown) {
            saved = saveWithBox(shell.window(), name);
            ModalDriver::click(shown, QMessageBox::Ok);
        });
        doing();
        EXPECT_TRUE(saved) << name.toStdString();
    }

    const krv::test::SampleRepository sample;
    // The user's messages in boxes, as the program shows them.
    krv::test::TestShell shell{false, false, false};
};

// Two rows whose files cannot be read (a damaged file, a folder under a
// patient file's name) among the sample patients, and the box of one of them
// chosen while Richard is open.
TEST(PatientManagerScreenshot, TheTableWithRowsThatCannotBeReadAndTheBoxOfOneChosen)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    const QString damaged = krv::test::GuiTestSession::patientRepository() + "/patient_1718000000.xml";
    const QString folder = krv::test::GuiTestSession::patientRepository() + "/patient_1718000001.xml";
    ShellOnTheScreen screen;
    ASSERT_TRUE(krv::test::writeFile(damaged, "<Patient>\n</Study>\n"));
    ASSERT_TRUE(QDir().mkdir(folder));
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(damaged);
        QDir().rmdir(folder);
    });
    QTableView* table = screen.table();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(table->model(), "update"));
    krv::test::chooseRow(table, screen.rowNamed("Roe^Richard"));
    ASSERT_EQ(AppBase::getCurrentPatient()->getName(), "Roe^Richard");
    const QModelIndex row = qobject_cast<QtPatientModel*>(table->model())
                                ->index(krv::URI::createFileURI("xml", damaged));
    ASSERT_TRUE(row.isValid());
    screen.saveTheBoxOf("patient-table-unreadable-row", [&] {
        krv::test::chooseRow(table, row.row());
    });
    EXPECT_EQ(AppBase::getCurrentPatient()->getName(), "Roe^Richard");
}

// Jane's file with a comment after its root element, which this program does
// not write there: her row is hers, readable. A file cut short beside it: its
// row's tool tip, and the box of the row chosen while Richard is open, give
// one reason.
TEST(PatientManagerScreenshot, TheToolTipAndTheBoxOfARowWhoseFileWasCutShortBesideAWholeFileThatEndsOtherwise)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    ShellOnTheScreen screen;
    const QString janesFile = krv::test::SampleRepository::file(screen.sample.jane());
    const QByteArray janesBytes = krv::test::bytesOf(janesFile);
    const QString cutShort = krv::test::GuiTestSession::patientRepository() + "/patient_1718000002.xml";
    ASSERT_TRUE(krv::test::writeFile(janesFile, janesBytes + "<!-- checked on 2024-05-01 -->\n"));
    ASSERT_TRUE(krv::test::writeFile(cutShort, janesBytes.left(janesBytes.size() / 2)));
    const auto cleanUp = qScopeGuard([&] {
        QFile::remove(cutShort);
        krv::test::writeFile(janesFile, janesBytes);
    });
    QTableView* table = screen.table();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(QMetaObject::invokeMethod(table->model(), "update"));
    krv::test::chooseRow(table, screen.rowNamed("Roe^Richard"));
    ASSERT_EQ(AppBase::getCurrentPatient()->getName(), "Roe^Richard");
    EXPECT_GE(screen.rowNamed("Doe^Jane"), 0) << "her file is whole";
    const QModelIndex row = qobject_cast<QtPatientModel*>(table->model())
                                ->index(krv::URI::createFileURI("xml", cutShort));
    ASSERT_TRUE(row.isValid());
    const QSize size = screen.shell.window().screen()->size();
    const QString suffix = QStringLiteral("-%1x%2.png").arg(size.width()).arg(size.height());
    const QRect cell = table->visualRect(table->model()->index(row.row(), 0));
    QToolTip::showText(table->viewport()->mapToGlobal(cell.center()), row.data(Qt::ToolTipRole).toString(),
                       table->viewport(), cell);
    EXPECT_TRUE(saveWithBox(screen.shell.window(), "patient-table-cut-short-tool-tip" + suffix));
    QToolTip::hideText();
    screen.saveTheBoxOf("patient-table-cut-short-row", [&] { krv::test::chooseRow(table, row.row()); });
    EXPECT_EQ(AppBase::getCurrentPatient()->getName(), "Roe^Richard");
}

// Jane, changed here, stored while the patient folder takes no new file (a
// share mounted read-only), whose store lock file was made while it could
// be written: the one box, of the store, names the folder as what cannot be
// written, with the system's reason.
TEST(PatientManagerScreenshot, TheBoxOfAStoreIntoAPatientFolderThatCannotBeWritten)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    ShellOnTheScreen screen;
    ASSERT_NE(screen.table(), nullptr);
    const DataPointer<Patient> jane = screen.choose("Doe^Jane");
    ASSERT_EQ(jane->getName(), "Doe^Jane");
    ASSERT_EQ(DataIOManager::storePatient(jane), CaError::nullError);
    jane->setCisId("changed here");
    const QString folder = krv::test::GuiTestSession::patientRepository();
    const krv::test::ScopedMount bound = krv::test::ScopedMount::bind(folder, folder);
    if (!bound.mounted())
        GTEST_SKIP() << bound.reason().toStdString();
    ASSERT_EQ(::mount(nullptr, QFile::encodeName(folder).constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                      nullptr),
              0)
        << std::strerror(errno);
    const QSize size = screen.shell.window().screen()->size();
    const QString name = QStringLiteral("patient-not-stored-folder-not-writable-%1x%2.png")
                             .arg(size.width())
                             .arg(size.height());
    QString told;
    bool saved = false;
    {
        ModalDriver driver;
        driver.thenOnMessageBox([&](QWidget* box) {
            told = ModalDriver::messageText(box);
            saved = saveWithBox(screen.shell.window(), name);
            ModalDriver::click(box, QMessageBox::Ok);
        });
        PatientFiles::store(jane);
        EXPECT_EQ(driver.pending(), 0);
    }
    EXPECT_TRUE(told.contains(" cannot be written: Read-only file system.")) << told.toStdString();
    EXPECT_TRUE(saved) << name.toStdString();
}

// The open patient (Jane, first of the table) that another program stored
// and left damaged, her row clicked: she is closed, and Richard is opened
// in her place, which the box names.
TEST(PatientManagerScreenshot, TheBoxOfAPatientClosedWithAnotherOpenedInItsPlace)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    ShellOnTheScreen screen;
    QTableView* table = screen.table();
    ASSERT_NE(table, nullptr);
    table->sortByColumn(2, Qt::AscendingOrder);
    krv::test::chooseRow(table, screen.rowNamed("Doe^Jane"));
    const DataPointer<Patient> jane = AppBase::getCurrentPatient();
    ASSERT_EQ(jane->getName(), "Doe^Jane");
    {
        DataPointer<Patient> there;
        ASSERT_EQ(DataIOManager::loadPatient(jane->location(), there), CaError::nullError);
        there->setName("Doe^Jane^Second");
        ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
        QFile file(jane->location().path(QUrl::FullyDecoded));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() / 2));
    }
    screen.saveTheBoxOf("patient-closed-another-opened", [&] {
        krv::test::chooseRow(table, screen.rowNamed("Doe^Jane"));
    });
    EXPECT_EQ(AppBase::getCurrentPatient()->getName(), "Roe^Richard");
    EXPECT_TRUE(table->model()->index(screen.rowNamed("Doe^Jane"), 0).data().toString().startsWith("Cannot be read"));
}

// The patient folder moved away while Jane is open, which the table's look
// tells, and Richard's row chosen then: one box says that he could not be
// opened, and why in the words of the repository, and that Jane stays open.
TEST(PatientManagerScreenshot, TheBoxOfARowChosenWhileThePatientFolderIsGone)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    ShellOnTheScreen screen;
    ASSERT_NO_FATAL_FAILURE(screen.open("Doe^Jane"));
    QTableView* table = screen.table();
    ASSERT_NE(table, nullptr);
    const QString folder = krv::test::GuiTestSession::patientRepository();
    const QString away = folder + ".away";
    ASSERT_TRUE(QDir().rename(folder, away));
    const auto back = qScopeGuard([&] { QDir().rename(away, folder); });
    {
        ModalDriver driver;
        driver.thenOnMessageBox(ModalDriver::clicking(QMessageBox::Ok));
        ASSERT_TRUE(QMetaObject::invokeMethod(table->model(), "update"));
        EXPECT_EQ(driver.pending(), 0) << "the look told that the folder is gone";
    }
    screen.saveTheBoxOf("patient-row-folder-gone",
                        [&] { krv::test::chooseRow(table, screen.rowNamed("Roe^Richard")); });
    EXPECT_EQ(AppBase::getCurrentPatient()->getName(), "Doe^Jane");
}

// Richard open, and Jane's row and Remove Patient clicked in one turn of the
// event loop, as after a busy moment: the question asks about Jane, whose
// row is chosen and who is open behind it. Cancelled.
TEST(PatientManagerScreenshot, TheRemovePatientQuestionAfterALateClick)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    ShellOnTheScreen screen;
    ASSERT_NO_FATAL_FAILURE(screen.open("Roe^Richard"));
    QTableView* table = screen.table();
    QWidget& window = screen.shell.window();
    QPushButton* remove = nullptr;
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == "Remove Patient")
            remove = button;
    }
    ASSERT_NE(remove, nullptr);
    const QPoint janesRow = table->viewport()->mapTo(
        &window, table->visualRect(table->model()->index(screen.rowNamed("Doe^Jane"), 2)).center());
    const QSize size = window.screen()->size();
    const QString name = QStringLiteral("remove-patient-after-late-click-%1x%2.png").arg(size.width()).arg(size.height());
    bool saved = false;
    QString openBehind;
    ModalDriver driver;
    driver.then([&](QWidget* question) {
        openBehind = AppBase::getCurrentPatient()->getName();
        saved = saveWithBox(window, name);
        ModalDriver::click(question, "Cancel");
    });

    krv::test::clickInOneTurn(window.windowHandle(), {janesRow, remove->mapTo(&window, remove->rect().center())});

    EXPECT_EQ(driver.pending(), 0);
    EXPECT_TRUE(saved) << name.toStdString();
    EXPECT_EQ(openBehind, "Doe^Jane");
    EXPECT_EQ(AppBase::getCurrentPatient()->getName(), "Doe^Jane");
}

} // namespace
