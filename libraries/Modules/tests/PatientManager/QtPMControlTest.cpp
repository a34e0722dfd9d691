// The patient manager's work area: the patient table and study tree that
// follow the application's current items, choosing patients, studies and
// items, and the actions behind the buttons with what they write to the
// repository and tell the user.

#include "QtPMControl.h"

#include "AppBase/AppBase.h"
#include "AppBase/ControlList.h"
#include "Base/Clock.h"
#include "Base/InputGate.h"
#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataFactory.h"
#include "DataUtils/PatientExporter.h"
#include "DataUtils/QtDataModel.h"
#include "FileItemWidget.h"
#include "FolderState.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/LockFile.h"
#include "IO/RepositoryFolders.h"
#include "LogCapture.h"
#include "ModalDriver.h"
#include "OwnFolderWords.h"
#include "Patience.h"
#include "PatientChanges.h"
#include "PatientContents.h"
#include "PatientTableClicks.h"
#include "PMConfig.h"
#include "QtPatientModel.h"
#include "QtPatientTableView.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "SampleRepository.h"
#include "ScopedMount.h"
#include "ScopedDataLink.h"
#include "ScriptedDialogs.h"
#include "TestShell.h"
#include "UserMessageBoxes.h"
#include "Occurrences.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <QWizard>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <iostream>
#include <vector>

#include <unistd.h>

using krv::test::DataLink;
using krv::test::GuiTestSession;
using krv::test::ModalDriver;
using krv::test::SampleRepository;
using krv::test::ScopedDataLink;
using krv::test::ScriptedDialogs;
using krv::test::storedPatient;

using krv::test::bytesOf;
using krv::test::describePatient;

namespace {

const char* const controlName = "QT_PM_CONTROL";
const QDateTime creationTime(QDate(2024, 2, 29), QTime(11, 0, 5));
// The editors of patients and studies, linked as the module links them.
const DataLink patientEditor{"QtPatientConfigurationWidget", "Patient", 4};
const DataLink studyEditor{"QtStudyConfigurationWidget", "Study", 4};

// The patient as it is stored in its file now.
DataPointer<Patient> reloaded(const QString& file)
{
    DataPointer<Patient> patient;
    const CaError error = DataIOManager::loadPatient(krv::URI::createFileURI("xml", file), patient);
    EXPECT_EQ(error, CaError::nullError) << file.toStdString() << ": " << error;
    return patient;
}

QStringList studyIds(const DataPointer<Patient>& patient)
{
    QStringList ids;
    for (Data* study : patient->getAllStudies())
        ids << study->getId();
    ids.sort();
    return ids;
}

QStringList patientFiles()
{
    return QDir(GuiTestSession::patientRepository()).entryList({"*.xml"}, QDir::Files, QDir::Name);
}

QString nameOf(const DataPointer<Patient>& patient)
{
    return patient ? patient->getName() : QStringLiteral("<none>");
}

QString idOf(const DataPointer<Data>& item)
{
    return item ? item->getId() : QStringLiteral("<none>");
}

// The display texts of one column, top to bottom.
QStringList column(const QAbstractItemModel& model, int column)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.index(row, column).data().toString();
    return texts;
}

// A dialog action: the dialog's title noted in title, then confirmed.
ModalDriver::Action confirmingWithTitle(QString& title)
{
    return [&title](QWidget* dialog) {
        title = dialog->windowTitle();
        ModalDriver::click(dialog, "Ok");
    };
}

// Asks the patient table to compare itself with the repository and to read
// it again, as its timer and its refresh do.
void refreshTable(QAbstractItemModel* model);

// The control with its patient and study editors linked, as the module
// links them, over the session's repository.
class PatientManagerControl : public ::testing::Test
{
protected:
    void SetUp() override
    {
        linkDataToWidget("Patient", patientEditor.widgetName, patientEditor.description, patientEditor.type);
        linkDataToWidget("Study", studyEditor.widgetName, studyEditor.description, studyEditor.type);
        control = std::make_unique<QtPMControl>();
        control->setConfiguration(DataPointer<PMConfig>(new PMConfig));
    }

    void TearDown() override
    {
        krv::ControlList::instance()->hideControl(controlName);
        control.reset();
    }

    static void show() { ASSERT_TRUE(krv::ControlList::instance()->showControl(controlName)); }

    // The control in its window on the screen, as in the program's window.
    static void showOnTheScreen()
    {
        show();
        window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window(), krv::test::patienceMs));
    }

    // A change made here that is not stored yet: a new study "Added",
    // which the patient holds.
    static Study* addUnstoredStudy(const DataPointer<Patient>& patient)
    {
        auto* added = new Study;
        added->setId("Added");
        patient->addStudy(added, true);
        return added;
    }

    static QWidget* window() { return krv::ControlList::instance()->getWindow(); }
    static QTableView* table() { return window()->findChild<QTableView*>("patientTable"); }
    static QTreeView* tree() { return window()->findChild<QTreeView*>("studyTree"); }
    static QtDataModel* treeModel() { return qobject_cast<QtDataModel*>(tree()->model()); }

    static QPushButton* button(const QString& text)
    {
        for (QPushButton* candidate : window()->findChildren<QPushButton*>()) {
            if (candidate->text() == text)
                return candidate;
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }

    static void click(const QString& text)
    {
        if (QPushButton* pushed = button(text))
            pushed->click();
    }

    static int rowNamed(const QString& name) { return column(*table()->model(), 2).indexOf(name); }

    static void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        krv::test::clickRow(table(), row, modifiers);
    }
    static void chooseRow(int row) { krv::test::chooseRow(table(), row); }
    // The patient open once the user chose the row of the patient named name.
    static DataPointer<Patient> openByRow(const QString& name)
    {
        chooseRow(rowNamed(name));
        return AppBase::getCurrentPatient();
    }

    // Runs act right after the control began to handle the next row that
    // the user chooses: the table reports the choice to the control first,
    // which carries it out in the next turn; act is queued after it, so that
    // it runs in the first turn of a wait that the choice begins, before the
    // wait shows its dialog.
    static void rightAfterTheNextChoice(std::function<void()> act)
    {
        auto* view = qobject_cast<QtPatientTableView*>(table());
        ASSERT_NE(view, nullptr);
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(view, &QtPatientTableView::rowChosen, view, [once, act, view] {
            QObject::disconnect(*once);
            QMetaObject::invokeMethod(
                view,
                [act] {
                    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr) << "the wait showed its dialog before";
                    act();
                },
                Qt::QueuedConnection);
        });
    }

    static int currentRow()
    {
        const QModelIndex current = table()->selectionModel()->currentIndex();
        return current.isValid() ? current.row() : -1;
    }

    // Once the patient folder is back: the table looks without a word, and
    // New Patient stores the open patient with its change ("changed here",
    // in changedFile) and the new one there, beside the other patient.
    static void expectNewPatientStoredOnceTheFolderIsBack(const QString& folder, const QString& changedFile)
    {
        GuiTestSession::clearUserLogs();
        ASSERT_NO_FATAL_FAILURE(refreshTable(table()->model()));
        {
            ModalDriver driver;
            driver.then(ModalDriver::namingPatient("New^Patient"));
            click("New Patient");
            EXPECT_EQ(driver.pending(), 0);
        }
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
        EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), "New^Patient");
        EXPECT_EQ(QDir(folder).entryList({"*.xml"}, QDir::Files).size(), 3);
        EXPECT_EQ(reloaded(changedFile)->getCisId(), "changed here");
    }

    // The tree's row of an item of the current patient.
    static QModelIndex treeIndex(Data* item) { return treeModel()->index(DataPointer<Data>(item)); }

    static QString currentTreeItem()
    {
        const QModelIndex current = tree()->currentIndex();
        return current.isValid() ? idOf(treeModel()->data(current)) : QStringLiteral("<no row>");
    }

    std::unique_ptr<QtPMControl> control;
};

// ---- showing the control ---------------------------------------------------

TEST_F(PatientManagerControl, TheInterfaceHasTheTableAndTheTreeWithTheirButtons)
{
    show();
    ASSERT_NE(table(), nullptr);
    ASSERT_NE(tree(), nullptr);
    // The buttons of the row below each view, left to right.
    const auto buttonsBelow = [](QWidget* view) {
        QStringList buttons;
        for (QPushButton* found :
             view->parentWidget()->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
            buttons << found->text() + " [" + found->toolTip() + "]" + (found->isEnabled() ? "" : " disabled");
        }
        return buttons;
    };
    EXPECT_EQ(buttonsBelow(table()), QStringList({"New Patient [Create new Patient]",
                                                  "Remove Patient [Delete Patient]", "Edit Patient [Edit Patient]",
                                                  "Import [Import]", "Export [Export]"}));
    EXPECT_EQ(buttonsBelow(tree()),
              QStringList({"New Study [Add Study]", "Add Data [Add Data]", "Remove Item [Remove Data/Study]"}));
    EXPECT_EQ(table()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(table()->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(table()->isSortingEnabled());
    EXPECT_EQ(tree()->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(tree()->selectionMode(), QAbstractItemView::SingleSelection);
}

TEST_F(PatientManagerControl, AnEmptyRepositoryLeavesNoPatientAndAnEmptyTree)
{
    show();
    EXPECT_EQ(AppBase::getCurrentPatient(), nullptr);
    EXPECT_EQ(table()->model()->rowCount(), 0);
    EXPECT_EQ(tree()->model()->rowCount(), 0);
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

TEST_F(PatientManagerControl, WithoutCurrentPatientTheFirstRowIsOpenedWithItsFirstStudyAndItem)
{
    const SampleRepository sample;
    show();
    ASSERT_EQ(table()->model()->rowCount(), 2);
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), table()->model()->index(0, 2).data().toString());
    EXPECT_EQ(SampleRepository::file(AppBase::getCurrentPatient()),
              qobject_cast<QtPatientModel*>(table()->model())->uri(table()->model()->index(0, 0)).path(
                  QUrl::FullyDecoded));
    const DataPointer<Study> study = AppBase::getCurrentStudy();
    ASSERT_NE(study, nullptr);
    EXPECT_EQ(AppBase::getCurrentPatient()->getStudy(study->getId()), study.get()) << "a study of the patient";
    EXPECT_EQ(currentTreeItem(), idOf(AppBase::getCurrentDataItem())) << "the tree stands on the current item";
    EXPECT_TRUE(tree()->isExpanded(treeIndex(study.get()))) << "the whole tree is expanded";
}

TEST_F(PatientManagerControl, ACurrentPatientKeepsItsRowAndNothingIsLoaded)
{
    const SampleRepository sample;
    const DataPointer<Patient> richard = reloaded(SampleRepository::file(sample.richard()));
    AppBase::setCurrentPatient(richard);
    show();
    EXPECT_EQ(AppBase::getCurrentPatient(), richard) << "the same object stays current";
    EXPECT_EQ(currentRow(), rowNamed("Roe^Richard"));
    EXPECT_EQ(currentTreeItem(), "Report");
}

TEST_F(PatientManagerControl, TheTableShowsItsColumnsAndSortsStablyBothWays)
{
    krv::Clock::setFixedTime(creationTime);
    // Stored in this order, which the repository lists; two share a sex.
    storedPatient("Doe^Jane", "000000003", Patient::Female, QDate(1970, 3, 4));
    storedPatient("Roe^Richard", "000000001", Patient::Male, QDate(1958, 11, 30));
    storedPatient("Moe^Mary", "000000002", Patient::Female, QDate(1970, 3, 4));
    show();
    QAbstractItemModel& model = *table()->model();
    QStringList headers;
    for (int section = 0; section < model.columnCount(); ++section)
        headers << model.headerData(section, Qt::Horizontal).toString();
    EXPECT_EQ(headers, QStringList({"Id", "Birth Date", "Name", "Gender"}));

    struct Case
    {
        int column;
        Qt::SortOrder order;
        QStringList names;
    };
    const Case cases[] = {
        {2, Qt::AscendingOrder, {"Doe^Jane", "Moe^Mary", "Roe^Richard"}},
        {0, Qt::AscendingOrder, {"Roe^Richard", "Moe^Mary", "Doe^Jane"}},
        {3, Qt::AscendingOrder, {"Doe^Jane", "Moe^Mary", "Roe^Richard"}},
        {3, Qt::DescendingOrder, {"Roe^Richard", "Doe^Jane", "Moe^Mary"}},
        {1, Qt::DescendingOrder, {"Doe^Jane", "Moe^Mary", "Roe^Richard"}},
        {1, Qt::AscendingOrder, {"Roe^Richard", "Doe^Jane", "Moe^Mary"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        table()->sortByColumn(c.column, c.order);
        EXPECT_EQ(column(model, 2), c.names);
        EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), model.index(currentRow(), 2).data().toString())
            << "the current row stays on the current patient";
    }
}

// ---- choosing a patient ------------------------------------------------------

TEST_F(PatientManagerControl, ChoosingAnotherRowStoresTheOpenPatientAndOpensTheChosenOne)
{
    const SampleRepository sample;
    show();
    const DataPointer<Patient> first = AppBase::getCurrentPatient();
    ASSERT_NE(first, nullptr);
    Study* added = addUnstoredStudy(first);
    const QString other = first->getName() == "Doe^Jane" ? "Roe^Richard" : "Doe^Jane";

    chooseRow(rowNamed(other));

    EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), other);
    EXPECT_TRUE(studyIds(reloaded(SampleRepository::file(first))).contains("Added")) << "stored before the other was opened";
    EXPECT_EQ(treeModel()->index(DataPointer<Data>(added)), QModelIndex()) << "the tree shows the other patient";
    ASSERT_NE(AppBase::getCurrentStudy(), nullptr);
    EXPECT_EQ(AppBase::getCurrentPatient()->getStudy(AppBase::getCurrentStudy()->getId()),
              AppBase::getCurrentStudy().get());
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

TEST_F(PatientManagerControl, ChoosingTheOpenPatientsRowLoadsAndStoresNothing)
{
    const SampleRepository sample;
    show();
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    ASSERT_NE(open, nullptr) << "showing opens the first row";
    const QByteArray stored = bytesOf(SampleRepository::file(open));
    auto* added = new Study;
    added->setId("NotYetStored");
    open->addStudy(added, true);

    control->userChoseRow(table()->model()->index(currentRow(), 1));
    QCoreApplication::processEvents();

    EXPECT_EQ(AppBase::getCurrentPatient(), open);
    EXPECT_EQ(bytesOf(SampleRepository::file(open)), stored);
}

TEST_F(PatientManagerControl, TabAndShiftTabLeaveTheTableAndTheArrowsMoveTheCurrentRowWithoutWrapping)
{
    const SampleRepository sample;
    show();
    QWidget* shown = window()->window();
    shown->show();
    shown->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown, krv::test::patienceMs));
    const auto press = [](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    };
    const auto focusedName = [] {
        QWidget* focused = QApplication::focusWidget();
        if (!focused)
            return QStringLiteral("<none>");
        if (auto* pushButton = qobject_cast<QPushButton*>(focused))
            return pushButton->text();
        return focused->objectName().isEmpty() ? QString::fromLatin1(focused->metaObject()->className())
                                               : focused->objectName();
    };
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    ASSERT_NE(open, nullptr);
    ASSERT_EQ(currentRow(), 0);

    // From any cell of the row, the first press leaves the table, and a
    // round of presses comes back to it without choosing another patient.
    struct Round
    {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Round rounds[] = {{"Tab", Qt::Key_Tab, Qt::NoModifier}, {"Shift+Tab", Qt::Key_Backtab, Qt::ShiftModifier}};
    for (const Round& round : rounds) {
        for (int column = 0; column < table()->model()->columnCount(); ++column) {
            SCOPED_TRACE(QString("%1 from column %2").arg(round.what).arg(column).toStdString());
            table()->setFocus(Qt::OtherFocusReason);
            table()->setCurrentIndex(table()->model()->index(0, column));
            press(round.key, round.modifiers);
            EXPECT_NE(QApplication::focusWidget(), table());
            if (round.key == Qt::Key_Tab) {
                EXPECT_EQ(focusedName(), "New Patient");
            }
            QStringList visited = {focusedName()};
            for (int presses = 0; presses < 30 && QApplication::focusWidget() != table(); ++presses) {
                press(round.key, round.modifiers);
                visited << focusedName();
            }
            EXPECT_EQ(QApplication::focusWidget(), table()) << visited.join(", ").toStdString();
            EXPECT_TRUE(visited.contains("New Study") && visited.contains("Add Data"))
                << visited.join(", ").toStdString();
            EXPECT_EQ(AppBase::getCurrentPatient(), open) << visited.join(", ").toStdString();
            EXPECT_EQ(currentRow(), 0);
        }
    }

    // The arrows choose the row above or below and stop at either end.
    const QString names[] = {table()->model()->index(0, 2).data().toString(),
                             table()->model()->index(1, 2).data().toString()};
    table()->setFocus(Qt::OtherFocusReason);
    const std::vector<std::pair<Qt::Key, int>> steps = {
        {Qt::Key_Down, 1}, {Qt::Key_Down, 1}, {Qt::Key_Right, 1}, {Qt::Key_Left, 1},
        {Qt::Key_Up, 0},   {Qt::Key_Up, 0},   {Qt::Key_Down, 1}};
    DataPointer<Patient> previous = open;
    for (const auto& step : steps) {
        const int before = currentRow();
        press(step.first);
        // The row chosen opens once the key press is over.
        QCoreApplication::processEvents();
        EXPECT_EQ(currentRow(), step.second) << step.first;
        EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), names[step.second]) << step.first;
        if (currentRow() == before) {
            EXPECT_EQ(AppBase::getCurrentPatient(), previous) << step.first << ": nothing is opened again";
        }
        previous = AppBase::getCurrentPatient();
    }
    EXPECT_EQ(QApplication::focusWidget(), table());
    shown->hide();
}

TEST_F(PatientManagerControl, APatientThatCannotBeReadIsLoggedAndTheOpenOneStays)
{
    const SampleRepository sample;
    const QString damaged = GuiTestSession::patientRepository() + "/patient_damaged.xml";
    QFile file(damaged);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<not a patient");
    file.close();
    show();
    chooseRow(rowNamed("Roe^Richard"));
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    ASSERT_EQ(nameOf(open), "Roe^Richard");
    const int damagedRow = rowNamed("");
    ASSERT_GE(damagedRow, 0) << "listed with empty cells";

    const krv::test::LogCapture errors("ERROR");
    chooseRow(damagedRow);

    EXPECT_EQ(AppBase::getCurrentPatient(), open);
    EXPECT_NE(errors.text().find("QtPMControl::openPatient(): Error: "), std::string::npos)
        << errors.text();
}

TEST_F(PatientManagerControl, APatientThatCannotBeStoredStaysOpenUnlessTheUserLetsItGo)
{
    struct Case
    {
        QMessageBox::StandardButton answer;
        const char* open;
    };
    const Case cases[] = {{QMessageBox::No, "Doe^Jane"}, {QMessageBox::Yes, "Roe^Richard"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.open);
        const SampleRepository sample;
        show();
        const DataPointer<Patient> jane = openByRow("Doe^Jane");
        ASSERT_EQ(nameOf(jane), "Doe^Jane");
        // A folder where her file should be: writing it fails.
        const QString folder = GuiTestSession::patientRepository() + "/folder.xml";
        ASSERT_TRUE(QDir().mkpath(folder));
        jane->setLocation(krv::URI::createFileURI("xml", folder));
        GuiTestSession::clearUserLogs();
        ScriptedDialogs dialogs;
        dialogs.answerWith(c.answer);

        chooseRow(rowNamed("Roe^Richard"));
        QCoreApplication::processEvents();

        EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), c.open);
        // One box, the question, which names her and says why.
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
        ASSERT_EQ(dialogs.questions().size(), 1u);
        const krv::UserDialogs::Question& question = dialogs.questions().front();
        EXPECT_EQ(question.text, "Open the other patient without storing the patient \"Doe^Jane\"?");
        const std::string told = question.informativeText.toStdString();
        EXPECT_EQ(told.rfind("It could not be stored. Reason: ", 0), 0u) << told;
        EXPECT_NE(told.find("\n\nWhat was changed in it "), std::string::npos) << told;
        EXPECT_NE(told.find(" would be lost"), std::string::npos) << told;
        EXPECT_NE(told.find("\n\nNo keeps it open as it is here, and the other patient is not opened."),
                  std::string::npos)
            << told;
        if (c.answer == QMessageBox::No) {
            EXPECT_EQ(AppBase::getCurrentPatient(), jane);
            EXPECT_NE(currentRow(), rowNamed("Roe^Richard")) << "the chosen row is let go again";
        }
        krv::ControlList::instance()->hideControl(controlName);
        krv::test::resetCurrentItems();
        QDir(folder).removeRecursively();
    }
}

// The patient table's model, for what its rows say.
QtPatientModel* patientModel(QTableView* view)
{
    return qobject_cast<QtPatientModel*>(view->model());
}

// A row whose file cannot be read, chosen while Richard is open (by a
// click): one box names the file once, with why, and what stays open; the
// row chosen goes back to Richard's while the row clicked stays current,
// and the row says that its file cannot be read. Nothing is asked first about Richard, whose copy stays as it
// is, also where it holds a change that another program's store made
// stale. Remove Patient then asks about Richard, whose row is chosen, and
// removes his file alone.
TEST_F(PatientManagerControl, ARowWhoseFileCannotBeReadIsToldOnceAndTheOpenPatientsRowStaysChosen)
{
    struct Case
    {
        const char* what;
        bool plainUserOnly;
        // Makes the entry at the path, from Jane's file.
        std::function<void(const QString& path, const QString& janesFile)> make;
        const char* reason;
        // Richard holds a change here, and another program stored him.
        bool staleChange;
    };
    const auto damaged = [](const QString& path, const QString&) {
        ASSERT_TRUE(krv::test::writeFile(path, "<not a patient"));
    };
    const Case cases[] = {
        {"a damaged file", false, damaged, "It is no well-formed XML", false},
        {"a file cut short, whose head can be read", false,
         [](const QString& path, const QString& janesFile) {
             const QByteArray whole = bytesOf(janesFile);
             ASSERT_TRUE(krv::test::writeFile(path, whole.left(whole.size() / 2)));
         },
         "It was cut short: its end is missing", false},
        {"a folder under a patient file's name", false,
         [](const QString& path, const QString&) { ASSERT_TRUE(QDir().mkdir(path)); }, "is a folder", false},
        {"another member's private file", true,
         [](const QString& path, const QString& janesFile) {
             ASSERT_TRUE(QFile::copy(janesFile, path));
             ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
         },
         "Permission denied.", false},
        {"a damaged file, Richard changed here and stored by another program", false, damaged,
         "It is no well-formed XML", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plainUserOnly && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may read any file: " << c.what << std::endl;
            continue;
        }
        const SampleRepository sample;
        const QString janesFile = SampleRepository::file(sample.jane());
        const QString richardsFile = SampleRepository::file(sample.richard());
        const QString unreadable = GuiTestSession::patientRepository() + "/patient_unreadable.xml";
        ASSERT_NO_FATAL_FAILURE(c.make(unreadable, janesFile));
        const auto cleanUp = qScopeGuard([&unreadable] {
            QFile::setPermissions(unreadable, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QFile::remove(unreadable);
            QDir().rmdir(unreadable);
            krv::ControlList::instance()->hideControl(controlName);
            krv::test::resetCurrentItems();
        });
        const QByteArray janesBytes = bytesOf(janesFile);
        const QByteArray unreadableBytes = bytesOf(unreadable);
        const QFileInfo unreadableBefore(unreadable);
        show();
        chooseRow(rowNamed("Roe^Richard"));
        const DataPointer<Patient> richard = AppBase::getCurrentPatient();
        ASSERT_EQ(nameOf(richard), "Roe^Richard");
        const krv::URI location = krv::URI::createFileURI("xml", unreadable);
        ASSERT_TRUE(patientModel(table())->index(location).isValid());
        if (c.staleChange) {
            addUnstoredStudy(richard);
            DataPointer<Patient> there;
            ASSERT_EQ(DataIOManager::loadPatient(richard->location(), there), CaError::nullError);
            there->setCisId("stored there");
            ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
        }
        // A question would fail the test.
        ScriptedDialogs dialogs;
        GuiTestSession::clearUserLogs();

        const QModelIndex row = patientModel(table())->index(location);
        // What the row says before it is chosen, as its look found it.
        const std::string tip = row.data(Qt::ToolTipRole).toString().toStdString();
        ASSERT_FALSE(tip.empty()) << "the table's look found it";
        chooseRow(row.row());
        QCoreApplication::processEvents();

        EXPECT_EQ(AppBase::getCurrentPatient(), richard);
        EXPECT_EQ(studyIds(richard).contains("Added"), c.staleChange) << "his copy as it is";
        const std::string told = GuiTestSession::userLog("UERROR");
        const std::string path = unreadable.toStdString();
        EXPECT_EQ(told.rfind("The chosen patient could not be opened. ", 0), 0u) << told;
        EXPECT_NE(told.find(c.reason), std::string::npos) << told;
        EXPECT_NE(told.find(" " + tip + " "), std::string::npos) << "the row's reason: " << tip << "\n" << told;
        EXPECT_NE(told.find(path), std::string::npos) << told;
        EXPECT_EQ(told.find(path), told.rfind(path)) << "the file named once: " << told;
        const std::string rest = " The patient \"Roe^Richard\" stays open. Choose its row again once the file can be "
                                 "read.\n";
        ASSERT_GE(told.size(), rest.size());
        EXPECT_EQ(told.substr(told.size() - rest.size()), rest) << "one box: " << told;
        EXPECT_EQ(told.find("::"), std::string::npos) << "no class names: " << told;
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
        EXPECT_EQ(currentRow(), patientModel(table())->index(location).row());
        EXPECT_EQ(table()->selectionModel()->selectedRows(),
                  QModelIndexList({table()->model()->index(rowNamed("Roe^Richard"), 0)}));
        EXPECT_EQ(table()->model()->index(patientModel(table())->index(location).row(), 0).data().toString(),
                  "Cannot be read: patient_unreadable.xml");

        QStringList asked;
        {
            ModalDriver driver;
            driver.then([&asked](QWidget* dialog) {
                for (const QLabel* label : dialog->findChildren<QLabel*>())
                    asked << label->text();
                ModalDriver::click(dialog, "Ok");
            });
            click("Remove Patient");
            EXPECT_EQ(driver.pending(), 0);
        }
        EXPECT_TRUE(asked.join('\n').contains("Roe^Richard")) << asked.join('\n').toStdString();
        // A file that another program changed stays, with all of him.
        EXPECT_EQ(QFileInfo::exists(richardsFile), c.staleChange);
        EXPECT_EQ(bytesOf(janesFile), janesBytes);
        const QFileInfo unreadableAfter(unreadable);
        EXPECT_TRUE(unreadableAfter.exists()) << "no other patient's file is touched";
        EXPECT_EQ(bytesOf(unreadable), unreadableBytes);
        EXPECT_EQ(unreadableAfter.permissions(), unreadableBefore.permissions());
        EXPECT_EQ(unreadableAfter.lastModified(), unreadableBefore.lastModified());
    }
}

// Down through the table, by name, past rows whose files cannot be read
// (damaged in their middle: their heads, with the names, can be read):
// each such row brings its box once, Jane stays open with her row chosen,
// and the row reached stays current, so that the next Down goes on to the
// next row, until one opens its patient. Up goes back the same way.
TEST_F(PatientManagerControl, TheArrowsGoOnPastRowsWhoseFilesCannotBeRead)
{
    const SampleRepository sample;
    for (const auto& [name, id] : {std::pair<QString, QString>{"Moe^Mary", "000000002"}, {"Poe^Paul", "000000003"}}) {
        const DataPointer<Patient> patient = storedPatient(name, id, Patient::Unknown, QDate(1990, 1, 1));
        const QString file = patient->location().path(QUrl::FullyDecoded);
        QByteArray damaged = bytesOf(file);
        ASSERT_GT(damaged.indexOf("<Attribute"), 0);
        damaged.insert(damaged.indexOf("<Attribute"), "<unclosed>");
        ASSERT_TRUE(krv::test::writeFile(file, damaged));
    }
    const auto hide = qScopeGuard([] { window()->hide(); });
    ASSERT_NO_FATAL_FAILURE(showOnTheScreen());
    table()->sortByColumn(2, Qt::AscendingOrder);
    ASSERT_EQ(column(*table()->model(), 2), QStringList({"Doe^Jane", "Moe^Mary", "Poe^Paul", "Roe^Richard"}));
    chooseRow(rowNamed("Doe^Jane"));
    ASSERT_EQ(nameOf(AppBase::getCurrentPatient()), "Doe^Jane");
    table()->setFocus(Qt::OtherFocusReason);
    struct Step
    {
        Qt::Key key;
        // The row current after the key, and the patient open.
        const char* current;
        const char* open;
        // Told of in a box: the name of the row whose file cannot be read.
        bool told;
    };
    const Step steps[] = {
        {Qt::Key_Down, "Moe^Mary", "Doe^Jane", true},   {Qt::Key_Down, "Poe^Paul", "Doe^Jane", true},
        {Qt::Key_Down, "Roe^Richard", "Roe^Richard", false}, {Qt::Key_Up, "Poe^Paul", "Roe^Richard", true},
        {Qt::Key_Up, "Moe^Mary", "Roe^Richard", true},   {Qt::Key_Up, "Doe^Jane", "Doe^Jane", false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(QString("%1 to %2").arg(step.key == Qt::Key_Down ? "Down" : "Up", step.current).toStdString());
        GuiTestSession::clearUserLogs();

        QTest::keyClick(table(), step.key);
        QCoreApplication::processEvents();

        EXPECT_EQ(column(*table()->model(), 2).value(currentRow()), step.current);
        EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), step.open);
        EXPECT_EQ(table()->selectionModel()->selectedRows(),
                  QModelIndexList({table()->model()->index(rowNamed(step.open), 0)}));
        const std::string told = GuiTestSession::userLog("UERROR");
        if (step.told) {
            EXPECT_EQ(told.rfind("The chosen patient could not be opened. ", 0), 0u) << told;
            EXPECT_EQ(told.find('\n'), told.size() - 1) << "one box: " << told;
        } else {
            EXPECT_EQ(told, "");
        }
    }
    EXPECT_EQ(QApplication::focusWidget(), table());
}

// A row chosen right before the patient manager is hidden (a tab changed in
// the same turn of the event loop) is never opened: shown again, the
// patient open before stays open, with its row chosen.
TEST_F(PatientManagerControl, ARowChosenRightBeforeTheTableIsHiddenIsNotOpenedLater)
{
    const SampleRepository sample;
    show();
    const DataPointer<Patient> jane = openByRow("Doe^Jane");
    ASSERT_EQ(nameOf(jane), "Doe^Jane");

    clickRow(rowNamed("Roe^Richard"));
    krv::ControlList::instance()->hideControl(controlName);
    show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    EXPECT_EQ(AppBase::getCurrentPatient(), jane);
    EXPECT_EQ(currentRow(), rowNamed("Doe^Jane"));
    EXPECT_EQ(table()->selectionModel()->selectedRows(),
              QModelIndexList({table()->model()->index(rowNamed("Doe^Jane"), 0)}));
}

// The open patient is closed, as another program left its file unreadable
// and it could not be read again, while no other patient can be opened in
// its place: no row is chosen, Remove Patient removes nothing, and a click
// on its row opens it once its file can be read.
TEST_F(PatientManagerControl, APatientClosedAsItCannotBeReadAgainLeavesNoRowChosenAndItsRowOpensItWhenItCanBeRead)
{
    storedPatient("Only^Patient", "000000000", Patient::Unknown, QDate(2000, 1, 1));
    show();
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    ASSERT_EQ(nameOf(open), "Only^Patient");
    const QString file = open->location().path(QUrl::FullyDecoded);
    // The other program stores it, and its file is then cut short.
    {
        DataPointer<Patient> there;
        ASSERT_EQ(DataIOManager::loadPatient(open->location(), there), CaError::nullError);
        there->setName("Only^Patient^Second");
        ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
    }
    const QByteArray whole = bytesOf(file);
    ASSERT_TRUE(krv::test::writeFile(file, whole.left(whole.size() / 2)));
    const QByteArray damaged = bytesOf(file);
    GuiTestSession::clearUserLogs();

    chooseRow(0);
    QCoreApplication::processEvents();

    EXPECT_EQ(AppBase::getCurrentPatient(), nullptr);
    const std::string told = GuiTestSession::userLog("UWARNING");
    EXPECT_NE(told.find(" The patient has been closed."), std::string::npos) << told;
    EXPECT_EQ(told.find("in its place"), std::string::npos) << "none was opened: " << told;
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "") << "told once";
    EXPECT_EQ(currentRow(), -1);
    EXPECT_TRUE(table()->selectionModel()->selectedRows().isEmpty());
    EXPECT_EQ(table()->model()->index(0, 0).data().toString(), "Cannot be read: " + QFileInfo(file).fileName());
    EXPECT_EQ(table()->model()->index(0, 2).data().toString(), "Only^Patient") << "the name it had";
    {
        // A box would stay open and fail the test.
        ModalDriver driver;
        click("Remove Patient");
    }
    EXPECT_EQ(bytesOf(file), damaged);
    ASSERT_EQ(table()->model()->rowCount(), 1);

    ASSERT_TRUE(krv::test::writeFile(file, whole));
    GuiTestSession::clearUserLogs();
    chooseRow(0);
    QCoreApplication::processEvents();

    EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), "Only^Patient^Second");
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(table()->model()->index(0, 0).data().toString(), "000000000");
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
}

// The first patient of the table cannot be read whole (its head can): when
// the table opens it on its own, as none is open, one box says so, no row
// is chosen, and the row says that its file cannot be read; the next time,
// as after a removal, nothing more is told.
TEST_F(PatientManagerControl, AFirstPatientThatCannotBeReadIsToldOnceAndLeavesNoRowChosen)
{
    const SampleRepository sample;
    const DataPointer<Patient> first = storedPatient("Aoe^Ann", "000000002", Patient::Female, QDate(2001, 1, 1));
    const QString firstFile = first->location().path(QUrl::FullyDecoded);
    // Damaged in its middle: its head, and its end, which the head reading
    // looks at, are whole.
    QByteArray damaged = bytesOf(firstFile);
    ASSERT_GT(damaged.indexOf("<Attribute"), 0);
    damaged.insert(damaged.indexOf("<Attribute"), "<unclosed>");
    ASSERT_TRUE(krv::test::writeFile(firstFile, damaged));
    // By name, which puts her first; the table keeps the order.
    show();
    table()->sortByColumn(2, Qt::AscendingOrder);
    krv::ControlList::instance()->hideControl(controlName);
    krv::test::resetCurrentItems();
    GuiTestSession::clearUserLogs();
    show();
    ASSERT_EQ(table()->model()->index(0, 2).data().toString(), "Aoe^Ann") << "the first row, its head read";

    EXPECT_EQ(AppBase::getCurrentPatient(), nullptr);
    std::string told = GuiTestSession::userLog("UERROR");
    const std::string opening = "The first patient of the list could not be opened. The patient file "
                                + firstFile.toStdString() + " cannot be read: It is no well-formed XML";
    EXPECT_EQ(told.rfind(opening, 0), 0u) << told;
    EXPECT_NE(told.find(" No patient is open. Choose its row again once the file can be read.\n"), std::string::npos)
        << told;
    QCoreApplication::processEvents();
    EXPECT_EQ(currentRow(), -1);
    EXPECT_EQ(table()->model()->index(0, 0).data().toString(), "Cannot be read: " + QFileInfo(firstFile).fileName());

    GuiTestSession::clearUserLogs();
    krv::ControlList::instance()->hideControl(controlName);
    show();
    QCoreApplication::processEvents();
    EXPECT_EQ(AppBase::getCurrentPatient(), nullptr);
    EXPECT_EQ(currentRow(), -1);
    chooseRow(rowNamed("Roe^Richard"));
    ASSERT_EQ(nameOf(AppBase::getCurrentPatient()), "Roe^Richard");
    {
        ModalDriver driver;
        driver.then(ModalDriver::clicking("Ok"));
        click("Remove Patient");
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(QFileInfo::exists(SampleRepository::file(sample.richard())));
    EXPECT_EQ(AppBase::getCurrentPatient(), nullptr) << "the first one left cannot be read";
    EXPECT_EQ(currentRow(), -1);
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "") << "its row says so";
    EXPECT_TRUE(QFileInfo::exists(firstFile));
}

// A box from a row chosen in the table is open when the patient manager
// is hidden (a tab change; here while the box is open): the table goes, but
// not the box, whose parent is the window, nor anything the choice still
// runs in. Answered, the box changes nothing: Jane stays open with her
// change, and the patient manager shown again shows her row chosen.
TEST_F(PatientManagerControl, HidingThePatientManagerWhileABoxOfAChosenRowIsOpenKeepsTheOpenPatientAndItsChange)
{
    struct Case
    {
        const char* what;
        // Makes the row of Richard's file bring a box.
        std::function<void(const DataPointer<Patient>& jane, const QString& richardsFile)> make;
        QMessageBox::StandardButton answer;
        const char* box;
    };
    const Case cases[] = {
        {"the question before Jane, stored by another program, is let go of",
         [](const DataPointer<Patient>& jane, const QString&) {
             DataPointer<Patient> there;
             ASSERT_EQ(DataIOManager::loadPatient(jane->location(), there), CaError::nullError);
             there->setCisId("stored there");
             ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
         },
         QMessageBox::No, "Open the other patient without storing the patient \"Doe^Jane\"?"},
        {"Richard's file cut short",
         [](const DataPointer<Patient>&, const QString& richardsFile) {
             const QByteArray whole = bytesOf(richardsFile);
             ASSERT_TRUE(krv::test::writeFile(richardsFile, whole.left(whole.size() / 2)));
         },
         QMessageBox::Ok, "The chosen patient could not be opened. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SampleRepository sample;
        show();
        const DataPointer<Patient> jane = openByRow("Doe^Jane");
        ASSERT_EQ(nameOf(jane), "Doe^Jane");
        addUnstoredStudy(jane);
        ASSERT_NO_FATAL_FAILURE(c.make(jane, SampleRepository::file(sample.richard())));
        const auto cleanUp = qScopeGuard([] {
            krv::ControlList::instance()->hideControl(controlName);
            krv::test::resetCurrentItems();
        });
        const krv::test::UserMessageBoxes boxes(window());
        QString told;
        bool boxKept = false;
        {
            ModalDriver driver;
            driver.thenOnMessageBox([&](QWidget* box) {
                told = ModalDriver::messageText(box);
                const QPointer<QWidget> guard(box);
                krv::ControlList::instance()->hideControl(controlName);
                boxKept = !guard.isNull();
                if (guard)
                    ModalDriver::click(box, c.answer);
            });
            clickRow(rowNamed("Roe^Richard"));
            QCoreApplication::processEvents();
            EXPECT_EQ(driver.pending(), 0);
        }
        QCoreApplication::processEvents();

        EXPECT_TRUE(boxKept) << "the box went with the table";
        EXPECT_TRUE(told.startsWith(c.box)) << told.toStdString();
        EXPECT_EQ(table(), nullptr) << "hidden";
        EXPECT_EQ(AppBase::getCurrentPatient(), jane);
        EXPECT_TRUE(studyIds(jane).contains("Added")) << "with her change";
        show();
        EXPECT_EQ(currentRow(), rowNamed("Doe^Jane"));
        EXPECT_EQ(AppBase::getCurrentPatient(), jane);
    }
}

// Ctrl with a click, or Ctrl+Space, on the open patient's row, which would
// toggle the row's selection off: the row stays chosen, and the patient
// open, as it is.
TEST_F(PatientManagerControl, CtrlClickOrCtrlSpaceOnTheOpenPatientsRowLeavesItChosen)
{
    const SampleRepository sample;
    show();
    chooseRow(rowNamed("Roe^Richard"));
    const DataPointer<Patient> richard = AppBase::getCurrentPatient();
    ASSERT_EQ(nameOf(richard), "Roe^Richard");
    const struct
    {
        const char* what;
        std::function<void()> toggle;
    } cases[] = {
        {"Ctrl+click", [] { clickRow(rowNamed("Roe^Richard"), Qt::ControlModifier); }},
        {"Ctrl+Space", [] { QTest::keyClick(table(), Qt::Key_Space, Qt::ControlModifier); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        chooseRow(rowNamed("Roe^Richard"));
        ASSERT_EQ(table()->selectionModel()->selectedRows(),
                  QModelIndexList({table()->model()->index(rowNamed("Roe^Richard"), 0)}));

        c.toggle();
        QCoreApplication::processEvents();

        EXPECT_EQ(table()->selectionModel()->selectedRows(),
                  QModelIndexList({table()->model()->index(rowNamed("Roe^Richard"), 0)}));
        EXPECT_EQ(currentRow(), rowNamed("Roe^Richard"));
        EXPECT_EQ(AppBase::getCurrentPatient(), richard);
    }
    EXPECT_EQ(GuiTestSession::userLog("UERROR") + GuiTestSession::userLog("UWARNING"), "");
}

// ---- choosing in the study tree ----------------------------------------------

TEST_F(PatientManagerControl, ChoosingATreeRowSetsTheCurrentStudyAndItem)
{
    const SampleRepository sample;
    show();
    const DataPointer<Patient> jane = openByRow("Doe^Jane");
    Study* first = jane->getStudy("Study_0");
    Study* second = jane->getStudy("Study_1");
    ASSERT_TRUE(first && second);
    struct Case
    {
        const char* what;
        std::function<QModelIndex()> row;
        const char* study;
        const char* item;
    };
    const Case cases[] = {
        // A study made current selects its first item.
        {"the other study", [&] { return treeIndex(second); }, "Study_1", "Notes"},
        {"an item of the first study", [&] { return treeIndex(first->getData("Scan")); }, "Study_0", "Scan"},
        {"process data", [&] { return treeIndex(first->getData("Segmentation")); }, "Study_0", "Segmentation"},
        {"a group row", [&] { return treeIndex(first->getData("Scan")).parent(); }, "Study_0", "<none>"},
        {"an item of the other study", [&] { return treeIndex(second->getData("Notes")); }, "Study_1", "Notes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QModelIndex row = c.row();
        ASSERT_TRUE(row.isValid());
        tree()->setCurrentIndex(row);
        EXPECT_EQ(idOf(DataPointer<Data>(AppBase::getCurrentStudy().get())), c.study);
        EXPECT_EQ(idOf(AppBase::getCurrentDataItem()), c.item);
        EXPECT_EQ(AppBase::getCurrentPatient(), jane);
    }
}

// ---- patients ----------------------------------------------------------------

TEST_F(PatientManagerControl, NewPatientsGetFilesOfTheirOwnEvenWithinOneSecond)
{
    krv::Clock::setFixedTime(creationTime);
    show();
    for (const QString name : {"First^Patient", "Second^Patient"}) {
        ModalDriver driver;
        driver.then(ModalDriver::namingPatient(name));
        click("New Patient");
        EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), name);
        EXPECT_EQ(currentRow(), rowNamed(name));
    }
    const QString seconds = QString::number(creationTime.toSecsSinceEpoch());
    EXPECT_EQ(patientFiles(),
              QStringList({"patient_" + seconds + ".xml", "patient_" + QString::number(seconds.toLongLong() + 1) +
                                                              ".xml"}));
    EXPECT_EQ(column(*table()->model(), 2), QStringList({"First^Patient", "Second^Patient"}));
    EXPECT_EQ(reloaded(GuiTestSession::patientRepository() + "/patient_" + seconds + ".xml")->getName(),
              "First^Patient");
    EXPECT_EQ(tree()->model()->rowCount(), 2) << "the new patient's tree: its groups, no study";
}

TEST_F(PatientManagerControl, ANewPatientIsOpenedOnlyAfterThePatientOpenUntilThenIsStored)
{
    const SampleRepository sample;
    show();
    const DataPointer<Patient> before = AppBase::getCurrentPatient();
    addUnstoredStudy(before);

    ModalDriver driver;
    driver.then(ModalDriver::namingPatient("New^Patient"));
    click("New Patient");

    EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), "New^Patient");
    EXPECT_TRUE(studyIds(reloaded(SampleRepository::file(before))).contains("Added"));
}

TEST_F(PatientManagerControl, CancelledPatientDialogsChangeNothing)
{
    const SampleRepository sample;
    show();
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    const QStringList files = patientFiles();
    const QByteArray stored = bytesOf(SampleRepository::file(open));
    for (const char* action : {"New Patient", "Edit Patient", "Remove Patient"}) {
        SCOPED_TRACE(action);
        ModalDriver driver;
        driver.then([](QWidget* dialog) { krv::test::closeModal(dialog); });
        click(action);
        EXPECT_EQ(AppBase::getCurrentPatient(), open);
        EXPECT_EQ(patientFiles(), files);
        EXPECT_EQ(bytesOf(SampleRepository::file(open)), stored);
    }
}

TEST_F(PatientManagerControl, EditingThePatientStoresItAndTheTableShowsIt)
{
    const SampleRepository sample;
    show();
    chooseRow(rowNamed("Roe^Richard"));
    const DataPointer<Patient> richard = AppBase::getCurrentPatient();

    ModalDriver driver;
    driver.then(ModalDriver::namingPatient("Roe^Rick"));
    click("Edit Patient");

    EXPECT_EQ(AppBase::getCurrentPatient(), richard);
    EXPECT_EQ(reloaded(SampleRepository::file(richard))->getName(), "Roe^Rick");
    EXPECT_GE(rowNamed("Roe^Rick"), 0);
    EXPECT_EQ(currentRow(), rowNamed("Roe^Rick"));
}

TEST_F(PatientManagerControl, PatientActionsWithoutPatientDoNothing)
{
    show();
    // A dialog opening here would stay open and fail the test.
    for (const char* action : {"Edit Patient", "Remove Patient"})
        click(action);
    EXPECT_EQ(AppBase::getCurrentPatient(), nullptr);
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(GuiTestSession::userLog("UINFO"), "");
}

TEST_F(PatientManagerControl, RemovingAPatientTakesItsFilesAndOpensTheFirstRemaining)
{
    const SampleRepository sample;
    show();
    chooseRow(rowNamed("Doe^Jane"));
    const QString janesFile = SampleRepository::file(AppBase::getCurrentPatient());
    const QString richardsFile = SampleRepository::file(sample.richard());
    const QByteArray richardsBytes = bytesOf(richardsFile);

    QString asked;
    ModalDriver driver;
    driver.then(confirmingWithTitle(asked));
    click("Remove Patient");

    EXPECT_EQ(asked, "Delete Patient?");
    EXPECT_FALSE(QFileInfo::exists(janesFile));
    for (const QString& file : sample.binaryFiles())
        EXPECT_EQ(QFileInfo::exists(file), !file.contains("/Doe_Jane/")) << file.toStdString();
    EXPECT_EQ(bytesOf(richardsFile), richardsBytes);
    EXPECT_EQ(column(*table()->model(), 2), QStringList({"Roe^Richard"}));
    EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), "Roe^Richard");
    EXPECT_EQ(currentRow(), 0);
    EXPECT_EQ(idOf(DataPointer<Data>(AppBase::getCurrentStudy().get())), "Study_0")
        << "the patient opened with its first study";
    EXPECT_EQ(currentTreeItem(), "Report");
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

// Remove Patient clicked while the store of the open patient waits for
// another program's store (before the wait shows its dialog): the click is
// refused, as under a modal dialog, and removes nothing, neither inside the
// store nor after it, when the patient chosen meanwhile is open; the store
// writes the patient as it was here.
TEST_F(PatientManagerControl, RemovePatientClickedWhileTheStoreWaitsDoesNothing)
{
    const SampleRepository sample;
    const auto hide = qScopeGuard([] { window()->hide(); });
    ASSERT_NO_FATAL_FAILURE(showOnTheScreen());
    const DataPointer<Patient> jane = openByRow("Doe^Jane");
    addUnstoredStudy(jane);
    const QString janesFile = SampleRepository::file(jane);
    const QString richardsFile = SampleRepository::file(sample.richard());
    QPushButton* remove = button("Remove Patient");
    ASSERT_NE(remove, nullptr);
    // The other program is storing; it is done right after the click.
    krv::LockFile other(GuiTestSession::patientRepository(), DataIOManager::storeLockName());
    ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0))) << other.errorString().toStdString();
    bool clicked = false;
    bool inTheStore = false;
    const krv::test::LogCapture log("INFO");

    ASSERT_NO_FATAL_FAILURE(rightAfterTheNextChoice([&] {
        inTheStore = AppBase::getCurrentPatient() == jane;
        // As the window system gives it: to the window, at the button.
        QTest::mouseClick(remove->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          remove->mapTo(remove->window(), remove->rect().center()));
        clicked = true;
        other.unlock();
    }));

    chooseRow(rowNamed("Roe^Richard"));

    ASSERT_TRUE(inTheStore) << "the store did not wait";
    ASSERT_TRUE(QFileInfo::exists(janesFile));
    EXPECT_TRUE(studyIds(reloaded(janesFile)).contains("Added")) << "stored as it was here";
    EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), "Roe^Richard");
    // Given the time to act, were the click handed on: a box it opened is
    // noted and closed.
    QStringList asked;
    QTimer boxes;
    boxes.callOnTimeout([&asked] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            asked << box->windowTitle();
            krv::test::closeModal(box);
        }
    });
    boxes.start(10);
    QTest::qWait(200);
    boxes.stop();
    EXPECT_EQ(asked, QStringList()) << "the click acted after the store";
    EXPECT_TRUE(QFileInfo::exists(richardsFile));
    EXPECT_TRUE(QFileInfo::exists(janesFile));
    EXPECT_GE(rowNamed("Doe^Jane"), 0);
    EXPECT_GE(rowNamed("Roe^Richard"), 0);
    EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), "Roe^Richard");
    EXPECT_EQ(log.text().find("another program"), std::string::npos) << log.text();
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

// Another row chosen while the store of the open patient, made for the row
// chosen before, waits for another program's store (before the wait shows
// its dialog), as a choice handled late comes then: it is not carried out
// inside the store, which would open that patient in the middle of it. It is
// dropped, the open patient's row shown chosen again, and once the store is
// done the row chosen first opens, and nothing else.
TEST_F(PatientManagerControl, ARowChosenWhileTheStoreForAnotherRowWaitsIsDropped)
{
    const SampleRepository sample;
    const QString carlsFile =
        SampleRepository::file(storedPatient("Coe^Carl", "0003", Patient::Male, QDate(1980, 6, 7)));
    const auto hide = qScopeGuard([] { window()->hide(); });
    ASSERT_NO_FATAL_FAILURE(showOnTheScreen());
    const DataPointer<Patient> jane = openByRow("Doe^Jane");
    addUnstoredStudy(jane);
    const QByteArray carlsBytes = bytesOf(carlsFile);
    krv::LockFile other(GuiTestSession::patientRepository(), DataIOManager::storeLockName());
    ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0))) << other.errorString().toStdString();
    bool inTheStore = false;
    QString openInTheWait;
    QStringList chosenInTheWait;
    const krv::test::PatientChanges changes;

    ASSERT_NO_FATAL_FAILURE(rightAfterTheNextChoice([&] {
        auto* view = qobject_cast<QtPatientTableView*>(table());
        ASSERT_NE(view, nullptr);
        emit view->rowChosen(table()->model()->index(rowNamed("Coe^Carl"), 0));
        // The other program is done once the wait has turned with that
        // choice due: queued after it.
        QMetaObject::invokeMethod(
            view,
            [&] {
                inTheStore = InputGate::anyUp();
                openInTheWait = nameOf(AppBase::getCurrentPatient());
                for (const QModelIndex& row : table()->selectionModel()->selectedRows(2))
                    chosenInTheWait << row.data().toString();
                other.unlock();
            },
            Qt::QueuedConnection);
    }));

    chooseRow(rowNamed("Roe^Richard"));
    QCoreApplication::processEvents();

    ASSERT_TRUE(inTheStore) << "the store did not wait";
    EXPECT_EQ(openInTheWait, "Doe^Jane");
    EXPECT_EQ(chosenInTheWait, QStringList("Doe^Jane"));
    EXPECT_EQ(changes.all(), QStringList("Roe^Richard")) << "another patient opened on the way";
    EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), "Roe^Richard");
    EXPECT_EQ(currentRow(), rowNamed("Roe^Richard"));
    EXPECT_TRUE(studyIds(reloaded(SampleRepository::file(jane))).contains("Added")) << "stored as it was here";
    EXPECT_EQ(bytesOf(carlsFile), carlsBytes);
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

// A drag begun on the patient table: the press on another patient's row
// stores the open one once the press is over, which waits for another
// program's store, and the
// user drags on with the button held over the open patient's row and lets
// go there. The moves are refused: the table neither drags a selection
// nor starts a drag, and no other patient is chosen in the middle of the
// store; the release only ends the press, clicking no row. Once stored,
// the patient pressed is open.
TEST_F(PatientManagerControl, ADragOnThePatientTableWhileTheStoreWaitsIsRefused)
{
    const SampleRepository sample;
    const auto hide = qScopeGuard([] { window()->hide(); });
    ASSERT_NO_FATAL_FAILURE(showOnTheScreen());
    const DataPointer<Patient> jane = openByRow("Doe^Jane");
    addUnstoredStudy(jane);
    const auto rowAt = [](int row) {
        QWidget* viewport = table()->viewport();
        return viewport->mapTo(window(), table()->visualRect(table()->model()->index(row, 2)).center());
    };
    const QPoint janesRow = rowAt(rowNamed("Doe^Jane"));
    const QPoint richardsRow = rowAt(rowNamed("Roe^Richard"));
    // The moves with a button held that reach the table.
    struct : QObject
    {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::MouseMove)
                count += static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
            return false;
        }
    } dragMoves;
    table()->viewport()->installEventFilter(&dragMoves);
    QSignalSpy clicked(table(), &QAbstractItemView::clicked);
    QSignalSpy activated(table(), &QAbstractItemView::activated);
    krv::LockFile other(GuiTestSession::patientRepository(), DataIOManager::storeLockName());
    ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0))) << other.errorString().toStdString();
    QWindow* system = window()->windowHandle();
    bool dragged = false;
    bool inTheStore = false;
    QString rowInTheWait;
    ASSERT_NO_FATAL_FAILURE(rightAfterTheNextChoice([&] {
        inTheStore = AppBase::getCurrentPatient() == jane;
        // Through the window system, as the user drags.
        for (int step = 1; step <= 4; ++step)
            QTest::mouseMove(system, richardsRow + (janesRow - richardsRow) * step / 4);
        QTest::mouseRelease(system, Qt::LeftButton, Qt::NoModifier, janesRow);
        rowInTheWait = column(*table()->model(), 2).value(currentRow());
        dragged = true;
        other.unlock();
    }));

    QTest::mousePress(system, Qt::LeftButton, Qt::NoModifier, richardsRow);
    ASSERT_TRUE(QTest::qWaitFor([&dragged] { return dragged; }, krv::test::patienceMs));
    QCoreApplication::processEvents();

    table()->viewport()->removeEventFilter(&dragMoves);
    ASSERT_TRUE(inTheStore) << "the store did not wait";
    EXPECT_EQ(dragMoves.count, 0) << "the table took the drag";
    EXPECT_EQ(rowInTheWait, QString("Roe^Richard"));
    EXPECT_TRUE(studyIds(reloaded(SampleRepository::file(jane))).contains("Added")) << "stored as it was here";
    EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), "Roe^Richard");
    EXPECT_EQ(currentRow(), rowNamed("Roe^Richard"));
    EXPECT_EQ(table()->selectionModel()->selectedRows(), QModelIndexList({table()->model()->index(currentRow(), 0)}));
    EXPECT_EQ(clicked.count() + activated.count(), 0) << "the release clicked a row";
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

TEST_F(PatientManagerControl, RemovingTheLastPatientLeavesNoneAndAnEmptyTree)
{
    storedPatient("Only^Patient", "000000000", Patient::Unknown, QDate(2000, 1, 1));
    show();
    ASSERT_EQ(nameOf(AppBase::getCurrentPatient()), "Only^Patient");
    ModalDriver driver;
    driver.then(ModalDriver::clicking("Ok"));
    click("Remove Patient");
    EXPECT_EQ(AppBase::getCurrentPatient(), nullptr);
    EXPECT_EQ(AppBase::getCurrentStudy(), nullptr);
    EXPECT_EQ(table()->model()->rowCount(), 0);
    EXPECT_EQ(tree()->model()->rowCount(), 0);
    EXPECT_EQ(patientFiles(), QStringList());
}

TEST_F(PatientManagerControl, APatientWhoseFileStaysIsReportedAndStaysOpen)
{
    const SampleRepository sample;
    show();
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    ASSERT_NE(open, nullptr) << "showing opens the first row";
    const QString folder = GuiTestSession::patientRepository() + "/stuck.xml";
    ASSERT_TRUE(QDir().mkpath(folder));
    open->setLocation(krv::URI::createFileURI("xml", folder));

    ModalDriver driver;
    driver.then(ModalDriver::clicking("Ok"));
    click("Remove Patient");

    EXPECT_EQ(AppBase::getCurrentPatient(), open);
    for (const QString& file : sample.binaryFiles())
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_NE(GuiTestSession::userLog("UERROR").find("could not be removed; nothing of it was deleted"),
              std::string::npos);
}

TEST_F(PatientManagerControl, WithoutEditorsTheActionsTellTheUser)
{
    storedPatient("Only^Patient", "000000000", Patient::Unknown, QDate(2000, 1, 1));
    show();
    struct Case
    {
        const char* button;
        const char* classId;
        const char* message;
        const char* log;
        // The class's link after the case: the editor again, or none.
        DataLink afterwards;
    };
    const Case cases[] = {
        {"New Patient", "Patient", "Could not create patient:\nNo patient configuration dialog!\n",
         "PatientManagerQt::createPatient(): No patient configuration dialog!", patientEditor},
        {"Edit Patient", "Patient", "Could not edit patient:\nNo patient configuration dialog!\n",
         "PatientManagerQt::editPatient(): No patient configuration dialog!", patientEditor},
        {"New Study", "Study", "Could not create study:\nNo study configuration dialog!\n",
         "PatientManagerQt::createStudy(): No study configuration dialog!", studyEditor},
        {"Add Data", "KeyValueData", "Could not create data:\nNo data configuration dialog!\n",
         "StudyManagerQt::createData(): No data configuration dialog!", DataLink()},
    };
    createKeyValueDataFactory();
    auto* study = new Study;
    study->setId("Study_0");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const ScopedDataLink missing(c.classId,
                                     {"NoSuchWidget", c.classId, c.classId == std::string("KeyValueData") ? 2 : 4},
                                     c.afterwards);
        if (c.classId == std::string("KeyValueData")) {
            ASSERT_NE(AppBase::getCurrentPatient(), nullptr);
            AppBase::getCurrentPatient()->addStudy(study, true);
            AppBase::setCurrentStudy(DataPointer<Study>(study));
        }
        GuiTestSession::clearUserLogs();
        const krv::test::LogCapture errors("ERROR");
        ModalDriver driver;
        if (c.classId == std::string("KeyValueData"))
            driver.then(ModalDriver::clicking("Ok"));
        click(c.button);
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), c.message);
        EXPECT_NE(errors.text().find(c.log), std::string::npos) << errors.text();
    }
    EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), "Only^Patient");
    EXPECT_EQ(AppBase::getCurrentDataItem(), nullptr);
    EXPECT_EQ(study->dataCount(), 0);
    EXPECT_EQ(patientFiles().size(), 1);
}

// ---- studies and items -------------------------------------------------------

TEST_F(PatientManagerControl, ANewStudyIsOfferedTheFirstFreeNumberAndBecomesCurrent)
{
    struct Case
    {
        QStringList existing;
        QString proposed;
    };
    const Case cases[] = {
        {{}, "Study_0"},
        {{"Study_0", "Study_2"}, "Study_1"},
        {{"Study_1", "study_0"}, "Study_0"},
        {{"Study_0", "Study_1", "Data_2"}, "Study_2"},
    };
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proposed.toStdString());
        DataPointer<Patient> patient(new Patient);
        for (const QString& id : c.existing) {
            auto* study = new Study;
            study->setId(id);
            patient->addStudy(study, true);
        }
        AppBase::setCurrentPatient(patient);
        QString offered;
        ModalDriver driver;
        driver.then([&offered](QWidget* dialog) {
            offered = dialog->findChildren<QLineEdit*>().value(0)->text();
            ModalDriver::click(dialog, "OK");
        });
        click("New Study");
        EXPECT_EQ(offered, c.proposed);
        const DataPointer<Study> current = AppBase::getCurrentStudy();
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(current->getId(), c.proposed);
        EXPECT_EQ(patient->getStudy(c.proposed), current.get());
        EXPECT_TRUE(patient->isStudyPersistent(current.get()));
        EXPECT_EQ(currentTreeItem(), c.proposed) << "the tree shows and stands on it";
    }
}

TEST_F(PatientManagerControl, ARenamedStudyKeepsItsNameAndACancelledOneIsNotMade)
{
    const SampleRepository sample;
    show();
    chooseRow(rowNamed("Roe^Richard"));
    const DataPointer<Patient> richard = AppBase::getCurrentPatient();
    {
        ModalDriver driver;
        driver.then(ModalDriver::typing("Follow-up")).then(ModalDriver::clicking("OK"));
        click("New Study");
    }
    EXPECT_EQ(studyIds(richard), QStringList({"Follow-up", "Study_0"}));
    EXPECT_EQ(AppBase::getCurrentStudy()->getId(), "Follow-up");
    {
        ModalDriver driver;
        driver.then(ModalDriver::clicking("Cancel"));
        click("New Study");
    }
    EXPECT_EQ(studyIds(richard), QStringList({"Follow-up", "Study_0"}));
    EXPECT_EQ(AppBase::getCurrentStudy(), nullptr) << "a cancelled study leaves none current";
    EXPECT_EQ(AppBase::getCurrentPatient(), richard);
    EXPECT_TRUE(studyIds(reloaded(SampleRepository::file(richard))) == QStringList({"Study_0"})) << "not stored by the action";
}

TEST_F(PatientManagerControl, StudiesAndItemsNeedAPatientAndAStudyFirst)
{
    show();
    click("New Study");
    click("Add Data");
    EXPECT_EQ(GuiTestSession::userLog("UINFO"),
              "Can not create study.\nCreate a patient first.\nCan not create data.\nCreate a study first.\n");
}

TEST_F(PatientManagerControl, AddDataOffersTheLoadingClassesAndAddsTheLoadedItem)
{
    const ScopedDataLink fileItems = linkFileItemWidget();
    storedPatient("Only^Patient", "000000000", Patient::Unknown, QDate(2000, 1, 1));
    show();
    ASSERT_NE(AppBase::getCurrentPatient(), nullptr) << "showing opens the only patient";
    auto* study = new Study;
    study->setId("Study_0");
    AppBase::getCurrentPatient()->addStudy(study, true);
    study->addData(new KeyValueData("Data_0"), QString(), true);
    AppBase::setCurrentStudy(DataPointer<Study>(study));

    QStringList offered;
    QString proposed;
    ModalDriver driver;
    driver
        .then([&offered](QWidget* dialog) {
            auto* list = dialog->findChild<QListWidget*>();
            for (int row = 0; list && row < list->count(); ++row)
                offered << list->item(row)->text();
            ModalDriver::click(dialog, "Ok");
        })
        .then([&proposed](QWidget* dialog) {
            proposed = dialog->findChildren<QLineEdit*>().value(0)->text();
            ModalDriver::click(dialog, "OK");
        });
    click("Add Data");

    EXPECT_EQ(offered, QStringList({"Test File"}));
    EXPECT_EQ(proposed, "Data_1");
    Data* added = study->getData("Data_1");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->getClassId(), KeyValueData::classId());
    EXPECT_TRUE(study->isDataPersistent(added));
    EXPECT_EQ(AppBase::getCurrentDataItem(), added);
    EXPECT_EQ(currentTreeItem(), "Data_1");
    EXPECT_EQ(bytesOf(added->getUri("FileURI").path(QUrl::FullyDecoded)), "loaded\n");
}

TEST_F(PatientManagerControl, ReturnChoosesTheHighlightedTypeOfAddDataAndKeepsThePatientOfRemovePatient)
{
    const ScopedDataLink fileItems = linkFileItemWidget();
    storedPatient("Only^Patient", "000000000", Patient::Unknown, QDate(2000, 1, 1));
    show();
    const DataPointer<Patient> patient = AppBase::getCurrentPatient();
    ASSERT_NE(patient, nullptr) << "showing opens the only patient";
    auto* study = new Study;
    study->setId("Study_0");
    patient->addStudy(study, true);
    AppBase::setCurrentStudy(DataPointer<Study>(study));
    {
        ModalDriver driver;
        driver.then(ModalDriver::pressingKey(Qt::Key_Return)).then(ModalDriver::clicking("OK"));
        click("Add Data");
    }
    Data* added = study->getData("Data_0");
    ASSERT_NE(added, nullptr) << "Return chose the highlighted type";
    EXPECT_EQ(added->getClassId(), KeyValueData::classId());

    // The delete answers No to Return unless the user moved to Ok.
    const QString file = SampleRepository::file(patient);
    {
        ModalDriver driver;
        driver.then(ModalDriver::pressingKey(Qt::Key_Return));
        click("Remove Patient");
    }
    EXPECT_EQ(AppBase::getCurrentPatient(), patient);
    EXPECT_TRUE(QFileInfo::exists(file));
    {
        ModalDriver driver;
        driver
            .then([](QWidget* dialog) { QTest::keyClick(dialog->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier); })
            .then(ModalDriver::pressingKey(Qt::Key_Return));
        click("Remove Patient");
    }
    EXPECT_EQ(AppBase::getCurrentPatient(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(PatientManagerControl, AddDataCancelledAtEitherDialogAddsNothing)
{
    const ScopedDataLink fileItems = linkFileItemWidget();
    storedPatient("Only^Patient", "000000000", Patient::Unknown, QDate(2000, 1, 1));
    show();
    ASSERT_NE(AppBase::getCurrentPatient(), nullptr) << "showing opens the only patient";
    auto* study = new Study;
    study->setId("Study_0");
    AppBase::getCurrentPatient()->addStudy(study, true);
    auto* existing = new KeyValueData("Existing");
    study->addData(existing, QString(), true);
    AppBase::setCurrentStudy(DataPointer<Study>(study));
    struct Case
    {
        const char* what;
        std::vector<ModalDriver::Action> actions;
        const char* current;
    };
    const Case cases[] = {
        {"list cancelled", {ModalDriver::clicking("Cancel")}, "Existing"},
        {"configuration cancelled", {ModalDriver::clicking("Ok"), ModalDriver::clicking("Cancel")}, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppBase::setCurrentDataItem(DataPointer<Data>(existing));
        ModalDriver driver;
        for (const ModalDriver::Action& action : c.actions)
            driver.then(action);
        click("Add Data");
        EXPECT_EQ(study->dataCount(), 1);
        EXPECT_EQ(idOf(AppBase::getCurrentDataItem()), c.current);
    }
}

TEST_F(PatientManagerControl, AddDataWithNoClassToOfferCreatesNothing)
{
    storedPatient("Only^Patient", "000000000", Patient::Unknown, QDate(2000, 1, 1));
    show();
    ASSERT_NE(AppBase::getCurrentPatient(), nullptr) << "showing opens the only patient";
    auto* study = new Study;
    study->setId("Study_0");
    AppBase::getCurrentPatient()->addStudy(study, true);
    AppBase::setCurrentStudy(DataPointer<Study>(study));

    int offered = -1;
    ModalDriver driver;
    driver.then([&offered](QWidget* dialog) {
        offered = dialog->findChild<QListWidget*>()->count();
        ModalDriver::click(dialog, "Ok");
    });
    click("Add Data");

    EXPECT_EQ(offered, 0);
    EXPECT_EQ(study->dataCount(), 0);
    EXPECT_EQ(AppBase::getCurrentStudy(), study);
}

TEST_F(PatientManagerControl, RemoveItemTakesTheTreeRowsStudyOrItemAfterAsking)
{
    struct Case
    {
        const char* what;
        std::function<Data*(Patient&)> chosen;
        QStringList studies;
        QStringList firstStudyItems;
        const char* study;
        const char* item;
    };
    const Case cases[] = {
        {"a data item", [](Patient& p) { return p.getStudy("Study_0")->getData("Scan"); },
         {"Study_0", "Study_1"}, {"Fundus", "Segmentation"}, "Study_0", "<none>"},
        {"process data", [](Patient& p) { return p.getStudy("Study_0")->getData("Segmentation"); },
         {"Study_0", "Study_1"}, {"Fundus", "Scan"}, "Study_0", "<none>"},
        {"the current study", [](Patient& p) { return p.getStudy("Study_1"); }, {"Study_0"},
         {"Fundus", "Scan", "Segmentation"}, "<none>", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const SampleRepository sample;
        show();
        const DataPointer<Patient> jane = openByRow("Doe^Jane");
        // Held here: removed, it would be gone before the tree is checked.
        const DataPointer<Data> chosen(c.chosen(*jane));
        tree()->setCurrentIndex(treeIndex(chosen.get()));
        // A study that becomes current takes its first item along, and the
        // tree moves on to it; chosen once more, the study's row stays.
        if (currentTreeItem() != chosen->getId())
            tree()->setCurrentIndex(treeIndex(chosen.get()));
        ASSERT_EQ(currentTreeItem(), chosen->getId());

        QString asked;
        ModalDriver driver;
        driver.then(confirmingWithTitle(asked));
        click("Remove Item");

        EXPECT_EQ(asked, "Delete Item?");
        EXPECT_EQ(studyIds(jane), c.studies);
        QStringList items;
        for (Data* item : jane->getStudy("Study_0")->getAllChildren())
            items << item->getId();
        items.sort();
        EXPECT_EQ(items, c.firstStudyItems);
        EXPECT_EQ(AppBase::getCurrentPatient(), jane);
        EXPECT_EQ(idOf(DataPointer<Data>(AppBase::getCurrentStudy().get())), c.study);
        EXPECT_EQ(idOf(AppBase::getCurrentDataItem()), c.item);
        EXPECT_EQ(treeIndex(chosen.get()), QModelIndex()) << "gone from the tree";
        EXPECT_EQ(currentTreeItem(), c.study == std::string("<none>") ? "<no row>" : c.study)
            << "the tree stands on what is current";
        krv::ControlList::instance()->hideControl(controlName);
        krv::test::resetCurrentItems();
    }
}

TEST_F(PatientManagerControl, RemoveItemWithoutARowOrWhenCancelledRemovesNothing)
{
    const SampleRepository sample;
    show();
    const DataPointer<Patient> jane = openByRow("Doe^Jane");
    Data* scan = jane->getStudy("Study_0")->getData("Scan");

    tree()->setCurrentIndex(treeIndex(scan));
    {
        ModalDriver driver;
        driver.then(ModalDriver::clicking("Cancel"));
        click("Remove Item");
    }
    EXPECT_EQ(jane->getStudy("Study_0")->getData("Scan"), scan);
    EXPECT_EQ(AppBase::getCurrentDataItem(), scan);

    tree()->selectionModel()->clear();
    click("Remove Item");
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "Can not delete object.\n");
    EXPECT_EQ(jane->getStudy("Study_0")->dataCount(), 3);
}

// ---- import and export -----------------------------------------------------

TEST_F(PatientManagerControl, AnExportedPatientIsImportedWholeBesideTheOneItCameFrom)
{
    const SampleRepository sample;
    QTemporaryDir target;
    PatientExporter exporter(target.path());
    ASSERT_TRUE(exporter.exportPatient(sample.jane(), SampleRepository::file(sample.jane())))
        << exporter.errors().join('\n').toStdString();
    const QByteArray janesBytes = bytesOf(SampleRepository::file(sample.jane()));
    show();

    ScriptedDialogs dialogs;
    dialogs.choose({exporter.root()});
    click("Import");

    ASSERT_EQ(dialogs.fileRequests().size(), 1u);
    const krv::UserDialogs::FileRequest& request = dialogs.fileRequests().front();
    EXPECT_EQ(request.kind, krv::UserDialogs::FileRequestKind::ExistingDirectory);
    EXPECT_EQ(request.caption, "Choose Export Directory");
    EXPECT_EQ(request.directory, QStandardPaths::standardLocations(QStandardPaths::HomeLocation).value(0));
    EXPECT_EQ(column(*table()->model(), 2).count("Doe^Jane"), 2) << "listed at once";
    EXPECT_EQ(bytesOf(SampleRepository::file(sample.jane())), janesBytes) << "the existing patient stays as it was";
    const QStringList files = patientFiles();
    ASSERT_EQ(files.size(), 3);
    DataPointer<Patient> imported;
    for (const QString& file : files) {
        const QString path = GuiTestSession::patientRepository() + "/" + file;
        if (path != SampleRepository::file(sample.jane()) && path != SampleRepository::file(sample.richard()))
            imported = reloaded(path);
    }
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(describePatient(imported), describePatient(reloaded(SampleRepository::file(sample.jane()))));
    for (Data* study : imported->getAllStudies()) {
        for (Data* item : study->getAllChildren()) {
            for (const krv::URI& location : item->getUris())
                EXPECT_TRUE(location.path().startsWith(GuiTestSession::binaryDataRepository() + "/"))
                    << location.toString().toStdString();
        }
    }
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

TEST_F(PatientManagerControl, AnImportedItemNamingAFileOutsideTheExportIsLeftOutAndTold)
{
    QTemporaryDir exported;
    const QString patientFolder = exported.filePath("Patient_1");
    QDir().mkpath(patientFolder + "/Item_files");
    QFile inside(patientFolder + "/Item_files/inside.txt");
    ASSERT_TRUE(inside.open(QIODevice::WriteOnly) && inside.write("inside\n") == 7);
    inside.close();
    DataPointer<Patient> patient(new Patient);
    patient->setName("Exported^Patient");
    auto* study = new Study;
    study->setId("Study_0");
    patient->addStudy(study, true);
    auto* item = new KeyValueData("Item");
    study->addData(item, QString(), true);
    const auto exportedLocation = [](const QString& path) {
        return krv::URI("file", QString(), "text", QString(), path, QString(), QString());
    };
    ASSERT_EQ(item->setUri("SliceImage0", exportedLocation("$BASE_DIR$Item_files/inside.txt")), CaError::nullError);
    ASSERT_EQ(item->setUri("SliceImage1", exportedLocation("$BASE_DIR$../../../etc/passwd")), CaError::nullError);
    patient->setLocation(krv::URI::createFileURI("xml", patientFolder + "/patient.xml"));
    ASSERT_EQ(DataIOManager::store(patient.get()), CaError::nullError);
    show();

    ScriptedDialogs dialogs;
    dialogs.choose({exported.path()});
    click("Import");

    ASSERT_EQ(patientFiles().size(), 1u);
    const DataPointer<Patient> imported =
        reloaded(GuiTestSession::patientRepository() + "/" + patientFiles().front());
    ASSERT_NE(imported->getStudy("Study_0"), nullptr);
    EXPECT_EQ(imported->getStudy("Study_0")->getData("Item"), nullptr) << "never half an item";
    EXPECT_EQ(QDir(GuiTestSession::binaryDataRepository()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList())
        << "nor a file of it";
    const std::string told = GuiTestSession::userLog("UWARNING");
    EXPECT_NE(told.find("The item \"Study_0/Item\" of the patient \"Exported^Patient\" was not imported, because "
                        "these of its files could not be imported:\n"
                        "$BASE_DIR$../../../etc/passwd: it lies outside the export\n"),
              std::string::npos)
        << told;
    EXPECT_EQ(column(*table()->model(), 2), QStringList({"Exported^Patient"}));
}

TEST_F(PatientManagerControl, ImportFindsTheExportedPatientsAtTheLevelTheUserChoseAndEachOnce)
{
    // What the export wizard writes: <folder>/Export__<n>/Patient__<m>/.
    const SampleRepository sample;
    QTemporaryDir target;
    const QStringList originals = {describePatient(reloaded(SampleRepository::file(sample.jane()))).join('\n'),
                                   describePatient(reloaded(SampleRepository::file(sample.richard()))).join('\n')};
    PatientExporter exporter(target.path());
    for (const DataPointer<Patient>& patient : {sample.jane(), sample.richard()})
        ASSERT_TRUE(exporter.exportPatient(patient, SampleRepository::file(patient)));
    const QString patientFolder =
        exporter.root() + QDir(exporter.root()).entryList(QDir::Dirs | QDir::NoDotAndDotDot).value(0);
    // Each patient has a folder of its own, also within one second.
    const int inPatientFolder = QDir(patientFolder).entryList({"*.xml"}, QDir::Files).size();
    ASSERT_GE(inPatientFolder, 1);
    struct Case
    {
        const char* what;
        QString chosen;
        int patients;
    };
    const Case cases[] = {
        {"the folder the wizard wrote to", target.path(), 2},
        {"the export's root", exporter.root(), 2},
        {"a patient folder", patientFolder, inPatientFolder},
    };
    const QStringList before = patientFiles();
    show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiTestSession::clearUserLogs();
        ScriptedDialogs dialogs;
        dialogs.choose({c.chosen});
        click("Import");

        QStringList imported;
        for (const QString& file : patientFiles()) {
            if (before.contains(file))
                continue;
            const QString path = GuiTestSession::patientRepository() + "/" + file;
            imported << describePatient(reloaded(path)).join('\n');
            QFile::remove(path);
        }
        EXPECT_EQ(imported.size(), c.patients);
        for (const QString& patient : imported)
            EXPECT_TRUE(originals.contains(patient)) << patient.toStdString();
        imported.removeDuplicates();
        EXPECT_EQ(imported.size(), c.patients) << "each once";
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    }
}

TEST_F(PatientManagerControl, AnImportFolderWithoutExportedPatientsImportsNothingAndSaysSo)
{
    QTemporaryDir chosen;
    QFile loose(chosen.filePath("patient.xml"));
    ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
    loose.write("<not imported/>");
    loose.close();
    ASSERT_TRUE(QDir().mkpath(chosen.filePath("Export__1/Patient__1/item")));
    show();
    ScriptedDialogs dialogs;
    dialogs.choose({chosen.path()}).choose({});
    click("Import");
    const std::string told = GuiTestSession::userLog("UERROR");
    EXPECT_EQ(told.rfind("No exported patients were found in " + chosen.path().toStdString() + ".\n", 0), 0u)
        << told;
    EXPECT_NE(told.find("\n" + chosen.filePath("patient.xml").toStdString() + ": the patient file could not be read"),
              std::string::npos)
        << told;
    GuiTestSession::clearUserLogs();
    click("Import");
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "") << "a cancelled choice says nothing";
    EXPECT_EQ(patientFiles(), QStringList());
    EXPECT_EQ(table()->model()->rowCount(), 0);
    const auto entries = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
    EXPECT_EQ(QDir(GuiTestSession::binaryDataRepository()).entryList(entries), QStringList());
}

TEST_F(PatientManagerControl, ExportOpensTheExportWizard)
{
    const SampleRepository sample;
    show();
    bool wizard = false;
    ModalDriver driver;
    driver.then([&wizard](QWidget* dialog) {
        wizard = qobject_cast<QWizard*>(dialog) != nullptr;
        krv::test::closeModal(dialog);
    });
    click("Export");
    EXPECT_TRUE(wizard);
}

} // namespace

// ---- repository folders named while the manager runs -------------------------

namespace {

const char* const patientSetting = "Korvel/Application/LocalPatientRepositoryUri";

void refreshTable(QAbstractItemModel* model)
{
    ASSERT_TRUE(model && model->inherits("QtPatientModel"));
    ASSERT_TRUE(QMetaObject::invokeMethod(model, "checkUpdate"));
    ASSERT_TRUE(QMetaObject::invokeMethod(model, "update"));
    QCoreApplication::processEvents();
}

} // namespace

// The settings editor names three folders that are not there yet while the
// patient manager runs: the table's next look makes the patient folder as
// the start makes it, shows its (empty) list, and New Patient stores into
// it; no box on the way.
TEST_F(PatientManagerControl, FoldersNamedInTheSettingsWhileItRunsAreMadeAndUsedWithoutABox)
{
    const SampleRepository sample;
    show();
    ASSERT_GT(table()->model()->rowCount(), 0);
    QTemporaryDir root;
    const QString patients = root.filePath("lab/Patients");
    const krv::test::ScopedSetting patientFolder(patientSetting, krv::URI::createFileURI("xml", patients).toString());
    const krv::test::ScopedSetting configurationFolder(
        "Korvel/Application/ConfigurationBaseUri",
        krv::URI::createFileURI("xml", root.filePath("lab/Configuration")).toString());
    const krv::test::ScopedSetting binaryFolder("Korvel/Application/BinaryDataBaseUri",
                                                krv::URI::createFileURI("", root.filePath("lab/BinaryData")).toString());
    GuiTestSession::clearUserLogs();

    ASSERT_NO_FATAL_FAILURE(refreshTable(table()->model()));
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(table()->model()->rowCount(), 0) << "the new folder holds no patient";
    for (const QString& made : {root.filePath("lab"), patients})
        EXPECT_EQ(QFileInfo(made).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                     | QFileDevice::ExeOwner | QFileDevice::ReadUser
                                                     | QFileDevice::WriteUser | QFileDevice::ExeUser)
            << made.toStdString();

    ModalDriver driver;
    driver.then(ModalDriver::namingPatient("New^Patient"));
    click("New Patient");
    EXPECT_EQ(driver.pending(), 0);
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    const DataPointer<Patient> made = AppBase::getCurrentPatient();
    ASSERT_EQ(nameOf(made), "New^Patient");
    EXPECT_EQ(QFileInfo(made->location().path(QUrl::FullyDecoded)).path(), patients);
    EXPECT_EQ(column(*table()->model(), 2), QStringList{"New^Patient"});
}

// The settings editor names a patient folder that cannot be used: a file is
// in its way, or the setting names none for sure. The table's looks tell
// it once, in plain words; New Patient says that the patient could not be
// stored and why, once; the question before the next patient opens gives
// the same reason. Nothing is written anywhere else.
TEST_F(PatientManagerControl, APatientFolderThatCannotBeUsedIsToldOnceAndEveryStoreSaysWhyInPlainWords)
{
    QTemporaryDir root;
    const QString blocker = root.filePath("drive");
    ASSERT_TRUE(krv::test::writeFile(blocker, "kept"));
    const QString setting = QString(patientSetting);
    struct Case
    {
        const char* what;
        QString value;
        // Why nothing can be stored there, as the user is told.
        QString why;
        // Where nothing may appear.
        QString elsewhere;
    };
    const Case cases[] = {
        {"a file in its way", krv::URI::createFileURI("xml", blocker + "/Patients").toString(),
         "The folder '" + blocker + "/Patients' of the patient repository, which the setting \"" + setting
             + "\" names, could not be made: Not a directory.",
         ""},
        {"a relative path", "file++xml:rel-patients",
         "The setting \"" + setting + "\" names \"file++xml:rel-patients\" as the folder of the patient repository: a "
         "relative path, which would lead to another folder depending on where the program is started. No folder is "
         "made for it, and no other folder is used in its place: the patient repository is not used until the "
         "setting names its folder by an absolute path, as in \"file++xml:" + QDir::homePath() + "/rel-patients\".",
         QDir::current().filePath("rel-patients")},
        {"a host part", "file++xml://server" + root.filePath("remote"),
         "The setting \"" + setting + "\" names \"file++xml://server" + root.filePath("remote")
             + "\" as the folder of the patient repository: what follows \"file://\" up to the next \"/\" "
               "(\"server\") is a host part, which the program does not use, not even \"localhost\": it uses folders "
               "on this computer only, named by their path alone. No folder is made for it, and no other folder is "
               "used in its "
               "place: the patient repository is not used until the setting names its folder by an absolute path, "
               "as in \"file++xml:/server" + root.filePath("remote") + "\".",
         root.filePath("remote")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        show();
        const krv::test::ScopedSetting named(patientSetting, c.value);
        GuiTestSession::clearUserLogs();
        for (int look = 0; look < 3; ++look)
            ASSERT_NO_FATAL_FAILURE(refreshTable(table()->model()));
        std::string told = GuiTestSession::userLog("UERROR");
        EXPECT_EQ(told.rfind(c.why.toStdString(), 0), 0u) << told;
        EXPECT_EQ(krv::test::occurrences(told, c.why.toStdString()), 1) << "told once: " << told;

        GuiTestSession::clearUserLogs();
        {
            ModalDriver driver;
            driver.then(ModalDriver::namingPatient("New^Patient"));
            click("New Patient");
            EXPECT_EQ(driver.pending(), 0);
        }
        told = GuiTestSession::userLog("UERROR");
        EXPECT_EQ(told, "The patient \"New^Patient\" could not be stored. Reason: " + c.why.toStdString() + "\n")
            << "once, in plain words";
        EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), "New^Patient") << "open as it is, unstored";

        // The next patient asks about it, with the same reason.
        ScriptedDialogs dialogs;
        dialogs.answerWith(QMessageBox::No);
        {
            ModalDriver driver;
            driver.then(ModalDriver::namingPatient("Next^Patient"));
            click("New Patient");
        }
        ASSERT_EQ(dialogs.questions().size(), 1u);
        const std::string asked = dialogs.questions().front().informativeText.toStdString();
        EXPECT_EQ(asked.rfind("It could not be stored. Reason: " + c.why.toStdString() + "\n\n", 0), 0u) << asked;
        EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), "New^Patient");
        for (const std::string& text : {GuiTestSession::userLog("UERROR"), asked})
            EXPECT_EQ(text.find("::"), std::string::npos) << "no class names: " << text;
        if (!c.elsewhere.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(c.elsewhere)) << c.elsewhere.toStdString();
        }
        EXPECT_EQ(bytesOf(blocker), "kept");
        krv::ControlList::instance()->hideControl(controlName);
        krv::test::resetCurrentItems();
    }
}

// The patient folder is moved away while the patient manager shows it (the
// patients taken to another disk, a share unmounted). The table's looks tell
// it once, in plain words, and keep the rows they show; storing the open
// patient, New Patient, Remove Patient and Import each say that nothing was
// done and why; nothing is made or written at the old place. Moved back,
// the table and the stores go on without a restart, and a later going is
// told again.
TEST_F(PatientManagerControl, APatientFolderThatWentIsToldOnceKeepsTheTableAndTakesNoWorkUntilItIsBack)
{
    QTemporaryDir root;
    const QString folder = root.filePath("lab/Patients");
    const QString away = root.filePath("away");
    ASSERT_TRUE(QDir().mkpath(folder));
    const krv::test::ScopedSetting named(patientSetting, krv::URI::createFileURI("xml", folder).toString());
    storedPatient("Doe^Jane", "0001", Patient::Female, QDate(1970, 3, 4));
    storedPatient("Roe^Richard", "0002", Patient::Male, QDate(1960, 1, 2));
    const auto filesIn = [](const QString& path) { return QDir(path).entryList({"*.xml"}, QDir::Files); };
    const QStringList files = filesIn(folder);
    ASSERT_EQ(files.size(), 2);
    show();
    const QStringList rows = column(*table()->model(), 2);
    ASSERT_EQ(rows.size(), 2);
    const DataPointer<Patient> open = AppBase::getCurrentPatient();
    ASSERT_NE(open, nullptr);
    QTemporaryDir exported;
    PatientExporter exporter(exported.path());
    ASSERT_TRUE(exporter.exportPatient(open, SampleRepository::file(open)))
        << exporter.errors().join('\n').toStdString();
    // After the export, which stores the patient first: not stored yet.
    open->setCisId("changed here");
    const std::string gone =
        "The folder '" + folder.toStdString() + "' of the patient repository, which the setting \"" + patientSetting
        + "\" names, is gone: since this program used it, it was moved, renamed or removed, or the drive or share "
          "that holds it is no longer mounted. No folder is made in its place, and nothing is stored in the patient "
          "repository until the folder is back (moved back, or the drive mounted again), which the program finds on "
          "its own, or the setting names another folder.";

    ASSERT_TRUE(QDir().rename(folder, away));
    GuiTestSession::clearUserLogs();
    for (int look = 0; look < 3; ++look)
        ASSERT_NO_FATAL_FAILURE(refreshTable(table()->model()));
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), gone + "\n") << "told once, in plain words";
    EXPECT_EQ(column(*table()->model(), 2), rows) << "the rows shown stay";

    GuiTestSession::clearUserLogs();
    {
        // The open patient's store before the next one opens.
        ScriptedDialogs dialogs;
        dialogs.answerWith(QMessageBox::No);
        ModalDriver driver;
        driver.then(ModalDriver::namingPatient("New^Patient"));
        click("New Patient");
        ASSERT_EQ(dialogs.questions().size(), 1u);
        const std::string asked = dialogs.questions().front().informativeText.toStdString();
        EXPECT_EQ(asked.rfind("It could not be stored. Reason: " + krv::test::ownFolderWords(gone), 0), 0u) << asked;
        EXPECT_EQ(AppBase::getCurrentPatient(), open) << "kept open as it is";
    }
    {
        ModalDriver driver;
        driver.then(ModalDriver::clicking("Ok"));
        click("Remove Patient");
    }
    {
        ScriptedDialogs dialogs;
        dialogs.choose({exporter.root()});
        click("Import");
    }
    const std::string told = GuiTestSession::userLog("UERROR");
    EXPECT_NE(told.find("could not be removed; nothing of it was deleted. Reason: " + krv::test::ownFolderWords(gone)),
              std::string::npos)
        << told;
    EXPECT_NE(told.find("The import could not begin: " + gone), std::string::npos) << told;
    EXPECT_EQ(told.find("::"), std::string::npos) << "no class names: " << told;
    EXPECT_EQ(AppBase::getCurrentPatient(), open);
    EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing made at the old place";
    EXPECT_EQ(QDir(root.filePath("lab")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(filesIn(away), files) << "nothing lost";

    // Back: the table looks without a word, and New Patient stores the open
    // patient and the new one there.
    ASSERT_TRUE(QDir().rename(away, folder));
    ASSERT_NO_FATAL_FAILURE(expectNewPatientStoredOnceTheFolderIsBack(folder, SampleRepository::file(open)));

    // Gone again, told again.
    ASSERT_TRUE(QDir().rename(folder, away));
    ASSERT_NO_FATAL_FAILURE(refreshTable(table()->model()));
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), gone + "\n");
    ASSERT_TRUE(QDir().rename(away, folder));
    krv::ControlList::instance()->hideControl(controlName);
    krv::test::resetCurrentItems();
}

// New Patient while the patient folder is gone: the new patient cannot be
// stored, and the click brings one box. The patient open until then is let
// go of without a question when nothing was changed in it, and the box says
// that the new patient could not be stored; else the one question says
// that too, and its Yes opens the new patient and its No keeps the open
// one. No row is chosen for the new patient, which has none.
TEST_F(PatientManagerControl, NewPatientWithThePatientFolderGoneAsksOnlyWhereAChangeWouldBeLost)
{
    struct Case
    {
        const char* what;
        bool changed;
        // The answer to the question, if it is asked.
        QMessageBox::StandardButton answer;
        const char* open;
    };
    const Case cases[] = {
        {"nothing changed in the open patient", false, QMessageBox::NoButton, "New^Patient"},
        {"a change in it, Yes", true, QMessageBox::Yes, "New^Patient"},
        {"a change in it, No", true, QMessageBox::No, "Doe^Jane"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuiTestSession::clearUserLogs();
        QTemporaryDir root;
        const QString folder = root.filePath("lab/Patients");
        const QString away = root.filePath("away");
        ASSERT_TRUE(QDir().mkpath(folder));
        const krv::test::ScopedSetting named(patientSetting, krv::URI::createFileURI("xml", folder).toString());
        storedPatient("Doe^Jane", "0001", Patient::Female, QDate(1970, 3, 4));
        storedPatient("Roe^Richard", "0002", Patient::Male, QDate(1960, 1, 2));
        show();
        const DataPointer<Patient> open = AppBase::getCurrentPatient();
        ASSERT_EQ(nameOf(open), "Doe^Jane");
        if (c.changed)
            open->setCisId("changed here");
        const auto cleanUp = qScopeGuard([&] {
            QDir().rename(away, folder);
            krv::ControlList::instance()->hideControl(controlName);
            krv::test::resetCurrentItems();
        });
        ASSERT_TRUE(QDir().rename(folder, away));
        ASSERT_NO_FATAL_FAILURE(refreshTable(table()->model()));
        const std::string gone = GuiTestSession::userLog("UERROR");
        ASSERT_NE(gone.find(" is gone: "), std::string::npos) << gone;
        GuiTestSession::clearUserLogs();
        ScriptedDialogs dialogs;
        if (c.answer != QMessageBox::NoButton)
            dialogs.answerWith(c.answer);

        {
            ModalDriver driver;
            driver.then(ModalDriver::namingPatient("New^Patient"));
            click("New Patient");
            EXPECT_EQ(driver.pending(), 0);
        }
        QCoreApplication::processEvents();

        const std::string notStored = "The patient \"New^Patient\" could not be stored. Reason: " + gone;
        ASSERT_EQ(dialogs.questions().size(), c.changed ? 1u : 0u);
        if (c.changed) {
            EXPECT_EQ(dialogs.questions().front().text,
                      "Open the other patient without storing the patient \"Doe^Jane\"?");
            const std::string details = dialogs.questions().front().informativeText.toStdString();
            EXPECT_NE(details.find("It could not be stored. Reason: " + krv::test::ownFolderWords(gone)),
                      std::string::npos)
                << details;
            // The new patient was to go into the folder the setting names,
            // which the setting's words tell of.
            EXPECT_NE(details.find("The new patient \"New^Patient\" could not be stored. Reason: "
                                   + gone.substr(0, gone.size() - 1) + "\n\nYes opens the new patient"),
                      std::string::npos)
                << details;
        }
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), c.changed ? "" : notStored) << "one box";
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
        EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), c.open);
        EXPECT_EQ(currentRow(), c.open == std::string("Doe^Jane") ? rowNamed("Doe^Jane") : -1);
    }
}

namespace {

// The patient manager on a patient folder of its own, with two patients
// stored there and the first open, changed here: then something takes the
// folder's place under its name, and the test looks at what the table, the
// open patient's store and a click on its row do, and at what has the name.
class PatientFolderTaken : public PatientManagerControl
{
protected:
    // Names folder, stores two patients there and opens the first, with a
    // change made here.
    void openChangedPatientIn(const QString& folder)
    {
        m_folder = folder;
        // The setting of an earlier case back first, then this one's.
        m_named.reset();
        m_named = std::make_unique<krv::test::ScopedSetting>(patientSetting,
                                                             krv::URI::createFileURI("xml", folder).toString());
        storedPatient("Doe^Jane", "0001", Patient::Female, QDate(1970, 3, 4));
        storedPatient("Roe^Richard", "0002", Patient::Male, QDate(1960, 1, 2));
        show();
        m_rows = column(*table()->model(), 2);
        ASSERT_EQ(m_rows.size(), 2);
        m_open = AppBase::getCurrentPatient();
        ASSERT_NE(m_open, nullptr);
        m_open->setCisId("changed here");
        m_file = SampleRepository::file(m_open);
        m_bytes = bytesOf(m_file);
        GuiTestSession::clearUserLogs();
    }

    // What another folder under the name gets from the table, the open
    // patient's store and a click on its row: the words that begin with
    // gone, which the table's looks tell once unless toldBefore; no store
    // there and no removal by another program, the open patient kept with
    // its change; nothing made in what has the name, nor in elsewhere.
    void expectNothingStoredInTheFolderThatHasTheName(const std::string& gone, bool toldBefore,
                                                      const QString& elsewhere = {})
    {
        const QStringList there = krv::test::stateOf(m_folder);
        const QStringList other = elsewhere.isEmpty() ? QStringList() : krv::test::stateOf(elsewhere);
        for (int look = 0; look < 3; ++look)
            ASSERT_NO_FATAL_FAILURE(refreshTable(table()->model()));
        const std::string told = GuiTestSession::userLog("UERROR");
        if (toldBefore) {
            EXPECT_EQ(told, "");
        } else {
            EXPECT_EQ(told.rfind(gone, 0), 0u) << told;
            EXPECT_EQ(krv::test::occurrences(told, gone), 1) << "told once: " << told;
        }
        EXPECT_EQ(column(*table()->model(), 2), m_rows) << "the rows shown stay";
        GuiTestSession::clearUserLogs();
        {
            // Its row chosen again: nothing to ask.
            ScriptedDialogs dialogs;
            chooseRow(rowNamed("Doe^Jane"));
            EXPECT_TRUE(dialogs.questions().empty());
        }
        {
            // The open patient's store before a new one opens.
            ScriptedDialogs dialogs;
            dialogs.answerWith(QMessageBox::No);
            ModalDriver driver;
            driver.then(ModalDriver::namingPatient("New^Patient"));
            click("New Patient");
            ASSERT_EQ(dialogs.questions().size(), 1u);
            const krv::UserDialogs::Question& asked = dialogs.questions().front();
            EXPECT_FALSE(asked.title.contains("Removed")) << asked.title.toStdString();
            const std::string words = asked.informativeText.toStdString();
            EXPECT_EQ(words.rfind("It could not be stored. Reason: " + krv::test::ownFolderWords(gone), 0), 0u)
                << words;
            EXPECT_EQ(words.find("removed"), std::string::npos) << words;
        }
        EXPECT_EQ(AppBase::getCurrentPatient(), m_open) << "kept open";
        EXPECT_EQ(m_open->getCisId(), "changed here") << "with its change";
        EXPECT_EQ(GuiTestSession::userLog("UWARNING") + GuiTestSession::userLog("UINFO"), "");
        EXPECT_EQ(krv::test::stateOf(m_folder), there) << "nothing stored, locked or made there";
        if (!elsewhere.isEmpty()) {
            EXPECT_EQ(krv::test::stateOf(elsewhere), other);
        }
    }

    // Once the folder is back: the table looks without a word, and New
    // Patient stores the open patient with its change and the new one there.
    void expectStoresOnceItIsBack()
    {
        ASSERT_NO_FATAL_FAILURE(expectNewPatientStoredOnceTheFolderIsBack(m_folder, m_file));
        krv::ControlList::instance()->hideControl(controlName);
        krv::test::resetCurrentItems();
    }

    const QByteArray& storedBytes() const { return m_bytes; }
    const QString& patientFile() const { return m_file; }

private:
    QString m_folder;
    std::unique_ptr<krv::test::ScopedSetting> m_named;
    QStringList m_rows;
    DataPointer<Patient> m_open;
    QString m_file;
    QByteArray m_bytes;
};

std::string goneStart(const QString& folder)
{
    return "The folder '" + folder.toStdString() + "' of the patient repository, which the setting \""
           + patientSetting + "\" names, is gone: since this program used it, ";
}

} // namespace

// The patient folder moved away, which the table tells, and then a link to
// another folder, or a new folder, put under its name: that is no folder
// back. Nothing more is told; the open patient's store says what has the
// name now.
TEST_F(PatientFolderTaken, ALinkOrANewFolderUnderTheNameOfAPatientFolderThatWentTakesNoStore)
{
    for (const bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link to another folder" : "a new folder");
        QTemporaryDir root;
        const QString folder = root.filePath("lab/Patients");
        const QString away = root.filePath("away");
        const QString other = root.filePath("other");
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QDir().mkpath(other));
        ASSERT_NO_FATAL_FAILURE(openChangedPatientIn(folder));
        ASSERT_TRUE(QDir().rename(folder, away));
        ASSERT_NO_FATAL_FAILURE(refreshTable(table()->model()));
        const std::string went = GuiTestSession::userLog("UERROR");
        EXPECT_EQ(went.rfind(goneStart(folder) + "it was moved", 0), 0u) << went;
        GuiTestSession::clearUserLogs();

        ASSERT_TRUE(link ? QFile::link(other, folder) : QDir().mkdir(folder));
        ASSERT_NO_FATAL_FAILURE(expectNothingStoredInTheFolderThatHasTheName(
            goneStart(folder) + "another folder took its name", true, link ? other : QString()));
        EXPECT_EQ(bytesOf(away + "/" + QFileInfo(patientFile()).fileName()), storedBytes()) << "nothing lost";

        ASSERT_TRUE(link ? QFile::remove(folder) : QDir().rmdir(folder));
        ASSERT_TRUE(QDir().rename(away, folder));
        ASSERT_NO_FATAL_FAILURE(expectStoresOnceItIsBack());
    }
}

namespace {

// Where a drive or share that holds the patient folder is mounted: on a
// folder above it, or on the folder itself.
struct MountPlace
{
    const char* what;
    const char* folder;
    const char* mountPoint;
};
const MountPlace mountPlaces[] = {
    {"mounted above it", "mnt/lab/Patients", "mnt/lab"},
    {"mounted on it", "mnt/Patients", "mnt/Patients"},
};

} // namespace

// The share that holds the patient folder, mounted on it or on a folder
// above it, is unmounted lazily while a patient from it is open and changed:
// what has the name then is the folder on the disk below, which a start
// without the share made. Mounted again, it is the folder again.
TEST_F(PatientFolderTaken, AShareUnmountedAboveOrOnThePatientFolderTakesNoStoreUntilItIsMountedAgain)
{
    for (const MountPlace& c : mountPlaces) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString folder = root.filePath(c.folder);
        const QString mountPoint = root.filePath(c.mountPoint);
        const QString source = root.filePath("source");
        ASSERT_TRUE(QDir().mkpath(folder)) << "as a start without the share made it";
        ASSERT_TRUE(QDir().mkpath(source));
        krv::test::ScopedMount disk = krv::test::ScopedMount::tmpfs(source);
        if (!disk.mounted())
            GTEST_SKIP() << disk.reason().toStdString();
        ASSERT_TRUE(QDir().mkpath(source + folder.mid(mountPoint.size())));
        krv::test::ScopedMount share = krv::test::ScopedMount::bind(source, mountPoint);
        ASSERT_TRUE(share.mounted()) << share.reason().toStdString();
        ASSERT_NO_FATAL_FAILURE(openChangedPatientIn(folder));

        ASSERT_TRUE(share.unmount());
        ASSERT_NO_FATAL_FAILURE(
            expectNothingStoredInTheFolderThatHasTheName(goneStart(folder) + "the drive or share that held it", false));
        EXPECT_EQ(bytesOf(source + folder.mid(mountPoint.size()) + "/" + QFileInfo(patientFile()).fileName()),
                  storedBytes())
            << "nothing lost";

        share = krv::test::ScopedMount::bind(source, mountPoint);
        ASSERT_TRUE(share.mounted()) << share.reason().toStdString();
        ASSERT_NO_FATAL_FAILURE(expectStoresOnceItIsBack());
    }
}

// A FAT drive through FUSE that holds the patient folder, mounted on it or on
// a folder above it, is unmounted lazily while a patient from it is open and
// changed, and another FAT drive mounted there. Its file system has no
// identity of its own, and the new drive gets the device number that the
// first one freed and the same inode numbers: it is no patient folder
// back. Nothing is stored, locked or made on it, and the open patient is not
// said to be removed; nor on the first drive mounted again, which cannot be
// told from another. Once the setting names the folder again, New Patient
// stores there.
TEST_F(PatientFolderTaken, AnotherFatDriveMountedWhereThePatientFolderWasTakesNoStore)
{
    for (const MountPlace& c : mountPlaces) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString folder = root.filePath(c.folder);
        const QString mountPoint = root.filePath(c.mountPoint);
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        krv::test::ScopedMount first = krv::test::ScopedMount::fatDrive(root.filePath("first.img"), mountPoint);
        if (!first.mounted())
            GTEST_SKIP() << first.reason().toStdString();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_NO_FATAL_FAILURE(openChangedPatientIn(folder));

        ASSERT_TRUE(first.unmount());
        krv::test::ScopedMount second = krv::test::ScopedMount::fatDrive(root.filePath("second.img"), mountPoint);
        ASSERT_TRUE(second.mounted()) << second.reason().toStdString();
        ASSERT_TRUE(QDir().mkpath(folder));
        const std::string mountedAnew = goneStart(folder) + "the drive or share that holds it was mounted anew";
        ASSERT_NO_FATAL_FAILURE(expectNothingStoredInTheFolderThatHasTheName(mountedAnew, false));

        ASSERT_TRUE(second.unmount());
        first = krv::test::ScopedMount::fatDrive(root.filePath("first.img"), mountPoint);
        ASSERT_TRUE(first.mounted()) << first.reason().toStdString();
        GuiTestSession::clearUserLogs();
        ASSERT_NO_FATAL_FAILURE(expectNothingStoredInTheFolderThatHasTheName(mountedAnew, true));
        EXPECT_EQ(bytesOf(patientFile()), storedBytes()) << "nothing lost";

        // The setting names another folder, and this one again, each as the
        // settings editor closed.
        {
            const krv::test::ScopedSetting other(patientSetting,
                                                 krv::URI::createFileURI("xml", root.filePath("other")).toString());
            EXPECT_TRUE(krv::RepositoryFolders::checkRepositoryFolders().empty());
        }
        EXPECT_TRUE(krv::RepositoryFolders::checkRepositoryFolders().empty());
        ASSERT_NO_FATAL_FAILURE(expectStoresOnceItIsBack());
        ASSERT_TRUE(first.unmount());
    }
}

// The FAT drive through FUSE that holds the patient folder, mounted on it or
// on a folder above it, is unmounted lazily while a patient from it is open
// and changed, which the table's look tells. The same drive mounted again
// cannot be told from another by its file system, and the looks take it
// without a word no more than any other drive; the user then writes the
// setting's value again, the same value, as the gone words offer. Choosing
// another row stores the open patient with its change on the drive and
// opens the chosen one, with no question: the unmount's box is the one box
// of it all.
TEST_F(PatientFolderTaken, TheSameFatDriveMountedAgainTakesTheOpenPatientsStoreOnceTheSettingNamesItAgain)
{
    for (const MountPlace& c : mountPlaces) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString folder = root.filePath(c.folder);
        const QString mountPoint = root.filePath(c.mountPoint);
        const QString image = root.filePath("drive.img");
        ASSERT_TRUE(QDir().mkpath(mountPoint));
        krv::test::ScopedMount drive = krv::test::ScopedMount::fatDrive(image, mountPoint);
        if (!drive.mounted())
            GTEST_SKIP() << drive.reason().toStdString();
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_NO_FATAL_FAILURE(openChangedPatientIn(folder));
        const DataPointer<Patient> jane = AppBase::getCurrentPatient();
        const auto cleanUp = qScopeGuard([&] {
            krv::ControlList::instance()->hideControl(controlName);
            krv::test::resetCurrentItems();
        });

        ASSERT_TRUE(drive.unmount());
        ASSERT_NO_FATAL_FAILURE(refreshTable(table()->model()));
        drive = krv::test::ScopedMount::fatDrive(image, mountPoint);
        ASSERT_TRUE(drive.mounted()) << drive.reason().toStdString();
        for (int look = 0; look < 2; ++look)
            ASSERT_NO_FATAL_FAILURE(refreshTable(table()->model()));
        EXPECT_EQ(bytesOf(patientFile()), storedBytes()) << "the drive mounted again is not taken on its own";

        krv::Settings::set(patientSetting, krv::URI::createFileURI("xml", folder).toString());
        {
            ScriptedDialogs dialogs;
            chooseRow(rowNamed("Roe^Richard"));
            EXPECT_TRUE(dialogs.questions().empty());
        }
        EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), "Roe^Richard");
        EXPECT_NE(bytesOf(patientFile()), storedBytes());
        EXPECT_EQ(reloaded(patientFile())->getCisId(), "changed here") << "stored on the drive";
        EXPECT_EQ(jane->getCisId(), "changed here");
        const std::string told = GuiTestSession::userLog("UERROR");
        EXPECT_EQ(told.rfind(goneStart(folder), 0), 0u) << told;
        EXPECT_EQ(krv::test::occurrences(told, "\n"), 1) << "one box in all: " << told;
        EXPECT_EQ(GuiTestSession::userLog("UWARNING") + GuiTestSession::userLog("UINFO"), "");
    }
}

// The patient folder goes while Jane is open: moved away, or moved away
// with a copy of it put under its name (as a restore from a backup makes
// one). The table tells that once. Each stored row chosen is refused then
// in one box, with the words of the repository, and nothing is read from
// what has the name: no file is said to be damaged or unreadable, no row
// says "Cannot be read", the rows stay and the open patient stays open.
// Jane closed, the table opens no other patient and says nothing. New
// Patient says once that the new patient could not be stored (it stays
// open, without a row); tab changes then say nothing, and each stored row
// chosen is refused as before. Once the folder is back, every row chosen
// opens its patient.
TEST_F(PatientManagerControl, WhileThePatientFolderIsGoneAChosenRowIsRefusedInTheWordsOfTheRepository)
{
    const auto copyTree = [](const QString& from, const QString& to) {
        ASSERT_TRUE(QDir().mkpath(to));
        for (const QString& name : QDir(from).entryList(QDir::Files | QDir::Hidden))
            ASSERT_TRUE(QFile::copy(from + "/" + name, to + "/" + name)) << name.toStdString();
    };
    struct Case
    {
        const char* what;
        bool copyUnderTheName;
    };
    for (const Case& c : {Case{"moved away", false}, Case{"moved away, a copy under its name", true}}) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString folder = root.filePath("lab/Patients");
        const QString away = root.filePath("away");
        ASSERT_TRUE(QDir().mkpath(folder));
        const krv::test::ScopedSetting named(patientSetting, krv::URI::createFileURI("xml", folder).toString());
        storedPatient("Doe^Jane", "0001", Patient::Female, QDate(1970, 3, 4));
        storedPatient("Roe^Richard", "0002", Patient::Male, QDate(1960, 1, 2));
        storedPatient("Poe^Ann", "0003", Patient::Female, QDate(1980, 5, 6));
        show();
        const QStringList rows = column(*table()->model(), 2);
        ASSERT_EQ(rows, QStringList({"Doe^Jane", "Roe^Richard", "Poe^Ann"}));
        const DataPointer<Patient> jane = AppBase::getCurrentPatient();
        ASSERT_EQ(nameOf(jane), "Doe^Jane");
        const auto cleanUp = qScopeGuard([&] {
            krv::ControlList::instance()->hideControl(controlName);
            krv::test::resetCurrentItems();
        });

        ASSERT_TRUE(QDir().rename(folder, away));
        if (c.copyUnderTheName) {
            ASSERT_NO_FATAL_FAILURE(copyTree(away, folder));
        }
        const QStringList awayBefore = krv::test::stateOf(away);
        const QStringList copyBefore = c.copyUnderTheName ? krv::test::stateOf(folder) : QStringList();
        ASSERT_NO_FATAL_FAILURE(refreshTable(table()->model()));
        std::string gone = GuiTestSession::userLog("UERROR");
        ASSERT_EQ(gone.rfind(goneStart(folder), 0), 0u) << gone;
        gone.pop_back();
        GuiTestSession::clearUserLogs();
        const auto noRowCannotBeRead = [] {
            for (const QString& first : column(*table()->model(), 0))
                EXPECT_FALSE(first.startsWith("Cannot be read")) << first.toStdString();
        };
        // Each row but the open patient's, then its own, chosen.
        const auto chooseEachRow = [&](const DataPointer<Patient>& open) {
            for (const QString& name : rows) {
                SCOPED_TRACE(name.toStdString());
                chooseRow(rowNamed(name));
                const std::string told = GuiTestSession::userLog("UERROR");
                if (name == open->getName()) {
                    EXPECT_EQ(told, "");
                } else {
                    EXPECT_EQ(told, "The chosen patient could not be opened. Reason: " + gone + " The patient \""
                                        + open->getName().toStdString()
                                        + "\" stays open. Choose its row again once the folder can be used again.\n");
                }
                EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
                GuiTestSession::clearUserLogs();
                EXPECT_EQ(AppBase::getCurrentPatient(), open);
                noRowCannotBeRead();
                EXPECT_EQ(column(*table()->model(), 2), rows) << "the rows shown stay";
            }
        };
        ASSERT_NO_FATAL_FAILURE(chooseEachRow(jane));

        krv::test::resetCurrentItems();
        QCoreApplication::processEvents();
        EXPECT_EQ(AppBase::getCurrentPatient(), nullptr);
        EXPECT_EQ(GuiTestSession::userLog("UERROR") + GuiTestSession::userLog("UWARNING"), "");
        noRowCannotBeRead();

        {
            ModalDriver driver;
            driver.then(ModalDriver::namingPatient("New^Patient"));
            click("New Patient");
            EXPECT_EQ(driver.pending(), 0);
        }
        EXPECT_EQ(GuiTestSession::userLog("UERROR"),
                  "The patient \"New^Patient\" could not be stored. Reason: " + gone + "\n")
            << "one box";
        GuiTestSession::clearUserLogs();
        const DataPointer<Patient> made = AppBase::getCurrentPatient();
        ASSERT_EQ(nameOf(made), "New^Patient") << "open as it is, unstored";
        EXPECT_TRUE(table()->selectionModel()->selectedRows().isEmpty()) << "it has no row";
        for (int change = 0; change < 2; ++change) {
            krv::ControlList::instance()->hideControl(controlName);
            show();
            QCoreApplication::processEvents();
            EXPECT_EQ(GuiTestSession::userLog("UERROR") + GuiTestSession::userLog("UWARNING"), "")
                << "tab change " << change;
            EXPECT_EQ(AppBase::getCurrentPatient(), made);
            noRowCannotBeRead();
        }
        ASSERT_NO_FATAL_FAILURE(chooseEachRow(made));
        EXPECT_EQ(krv::test::stateOf(away), awayBefore) << "nothing lost or written";
        if (c.copyUnderTheName) {
            EXPECT_EQ(krv::test::stateOf(folder), copyBefore) << "nothing written into the copy";
            ASSERT_TRUE(QDir(folder).removeRecursively());
        }

        ASSERT_TRUE(QDir().rename(away, folder));
        ASSERT_NO_FATAL_FAILURE(refreshTable(table()->model()));
        for (const QString& name : {QString("Roe^Richard"), QString("Poe^Ann"), QString("Doe^Jane")}) {
            chooseRow(rowNamed(name));
            EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), name);
        }
        EXPECT_EQ(GuiTestSession::userLog("UERROR") + GuiTestSession::userLog("UWARNING"), "");
        noRowCannotBeRead();
    }
}
