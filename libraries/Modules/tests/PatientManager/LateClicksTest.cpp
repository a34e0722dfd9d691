// The user's input handled late: a press on a row of the patient table and a
// click on an action's button, or on the quit tab, reach the program in one
// turn of the event loop, as they do after the window was busy (a large
// patient's file opening, a slow share) while the user clicked on. Every
// action of the patient manager then acts on the patient of the row pressed,
// or is dropped where that patient did not open; while its dialogs are open,
// the table, the current patient and the "Current Patient" panel show the
// patient they ask about, a dialog that adds to or takes from a patient
// names that patient, and nothing opens another patient under it, not even a
// choice that a queued call makes while it runs. No other patient changes.
//
// The cases run once on the platform of the run, offscreen by default, where
// both clicks go through the window system's interface one after the other
// before the event loop turns; and once in a real window (the CTest entries
// krvModulesTests.InARealWindow and .UnderAWindowManager, under xvfb-run with
// QT_QPA_PLATFORM=xcb), where an X input tool clicks while the program is
// kept busy. Each instance skips on the other platform.
//
// The same holds where the action that comes after the press stores the open
// patient and that store waits for another program's store into the folder
// (leaving the tab, quitting): the wait turns the event loop before its
// dialog shows, and the row pressed, due then, opens nothing inside it.

#include "QtPMModule.h"
#include "QtPatientTableView.h"

#include "AppBase/AppBase.h"
#include "AppBase/ControlList.h"
#include "AppBase/QtAppMainWindow.h"
#include "Base/InputGate.h"
#include "Base/URI.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/QtDataModel.h"
#include "FileItemWidget.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/LockFile.h"
#include "ModalDriver.h"
#include "PatientChanges.h"
#include "PatientContents.h"
#include "PatientManagerTabs.h"
#include "PatientTableClicks.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "SampleRepository.h"
#include "ScriptedDialogs.h"
#include "TestShell.h"
#include "Widgets/QtPatientInfoWidget.h"
#include "WindowSystemWaits.h"

#include <QAbstractEventDispatcher>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>
#include <QWizard>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

using krv::test::GuiTestSession;
using krv::test::ModalDriver;
using krv::test::PatientChanges;
using krv::test::SampleRepository;
using krv::test::ScriptedDialogs;
using krv::test::TestShell;
using krv::test::windowSystemPatienceMs;

namespace {

QString nameOf(const DataPointer<Patient>& patient)
{
    return patient ? patient->getName() : QStringLiteral("<none>");
}

QTableView* patientTable()
{
    return krv::ControlList::instance()->getWindow()->findChild<QTableView*>("patientTable");
}

int rowOf(const QString& name)
{
    const QAbstractItemModel* model = patientTable()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->index(row, 2).data().toString() == name)
            return row;
    }
    return -1;
}

// The names in the rows chosen in the table.
QStringList chosenRows()
{
    QStringList names;
    for (const QModelIndex& row : patientTable()->selectionModel()->selectedRows(2))
        names << row.data().toString();
    return names;
}

// The name the "Current Patient" panel shows.
QString panelName(QWidget& window)
{
    auto* panel = window.findChild<QtPatientInfoWidget*>();
    auto* grid = panel ? qobject_cast<QGridLayout*>(panel->layout()) : nullptr;
    QLayoutItem* item = grid ? grid->itemAtPosition(1, 1) : nullptr;
    auto* label = item ? qobject_cast<QLabel*>(item->widget()) : nullptr;
    return label ? label->text() : QStringLiteral("<no panel>");
}

// Every file of both repositories, with a digest of its bytes; the program's
// hidden lock files left out.
QStringList repositoryFiles()
{
    QStringList files;
    for (const QString& folder : {GuiTestSession::patientRepository(), GuiTestSession::binaryDataRepository()}) {
        QDirIterator entries(folder, QDir::Files, QDirIterator::Subdirectories);
        while (entries.hasNext()) {
            const QString path = entries.next();
            const QByteArray digest =
                QCryptographicHash::hash(krv::test::bytesOf(path), QCryptographicHash::Md5).toHex();
            files << path + " " + QString::fromLatin1(digest);
        }
    }
    files.sort();
    return files;
}

QStringList without(QStringList files, const QStringList& gone)
{
    for (const QString& part : gone)
        files.erase(std::remove_if(files.begin(), files.end(), [&part](const QString& file) { return file.contains(part); }),
                    files.end());
    return files;
}

// What the window showed while a dialog was open.
struct Shown
{
    QString open;
    QStringList chosen;
    QString panel;
    // The dialog's labels and fields.
    QString asked;
};

// Another program storing into the patient folder: it holds the store lock
// from the start until the event loop turns after the first press on
// target, which starts a store that waits for it. What the window showed
// then, in the middle of that wait, is noted.
class OtherProgramsStore : public QObject
{
public:
    explicit OtherProgramsStore(QWidget* target)
        : m_target(target)
        , m_lock(GuiTestSession::patientRepository(), DataIOManager::storeLockName())
    {
        EXPECT_TRUE(m_lock.lockExclusive(std::chrono::milliseconds(0))) << m_lock.errorString().toStdString();
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~OtherProgramsStore() override { QCoreApplication::instance()->removeEventFilter(this); }

    // Whether the lock was let go of inside the wait of a store.
    bool waitedFor() const { return m_waitedFor; }
    QString openInTheWait;
    QStringList chosenInTheWait;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (receiver == m_target && event->type() == QEvent::MouseButtonPress && !m_pressed) {
            m_pressed = true;
            // The press starts the store at once; this runs in the first
            // turn of its wait, after what was queued before it.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    openInTheWait = nameOf(AppBase::getCurrentPatient());
                    chosenInTheWait = chosenRows();
                    m_waitedFor = InputGate::anyUp();
                    m_lock.unlock();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_target;
    krv::LockFile m_lock;
    bool m_pressed = false;
    bool m_waitedFor = false;
};

// What the table and the current patient were when the action's click
// reached its widget: a choice still waiting shows as the row pressed
// chosen while its patient is not open yet.
class AtTheClick : public QObject
{
public:
    explicit AtTheClick(QWidget* target)
        : m_target(target)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~AtTheClick() override { QCoreApplication::instance()->removeEventFilter(this); }

    QString open;
    QStringList chosen;

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (receiver == m_target && event->type() == QEvent::MouseButtonPress && open.isEmpty()) {
            open = nameOf(AppBase::getCurrentPatient());
            chosen = chosenRows();
        }
        return false;
    }

private:
    QWidget* m_target;
};

// Seen as the X input tool has set the name of the window, which it does
// after its clicks: the server sends the events of one client in the order
// it made them.
class WindowNamed : public QAbstractNativeEventFilter
{
public:
    explicit WindowNamed(WId window)
        : m_window(static_cast<quint32>(window))
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~WindowNamed() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    WindowNamed(const WindowNamed&) = delete;
    WindowNamed& operator=(const WindowNamed&) = delete;

    bool seen() const { return m_seen; }

    bool nativeEventFilter(const QByteArray& type, void* message, long*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        // A PropertyNotify event of the X protocol (code 28) names its
        // window at byte 4 and the property's atom at byte 8; WM_NAME is the
        // predefined atom 39.
        const auto* bytes = static_cast<const unsigned char*>(message);
        quint32 window = 0;
        quint32 atom = 0;
        std::memcpy(&window, bytes + 4, sizeof window);
        std::memcpy(&atom, bytes + 8, sizeof atom);
        if ((bytes[0] & 0x7f) == 28 && window == m_window && atom == 39)
            m_seen = true;
        return false;
    }

private:
    quint32 m_window;
    bool m_seen = false;
};

// Notes and closes every modal dialog that opens, for the life of the
// object: where an action is dropped, none may.
class DialogCatcher
{
public:
    DialogCatcher()
    {
        m_timer.callOnTimeout([this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                m_seen << krv::test::describeModal(modal).c_str();
                krv::test::closeModal(modal);
            }
        });
        m_timer.start(10);
    }

    const QStringList& seen() const { return m_seen; }

private:
    QTimer m_timer;
    QStringList m_seen;
};

// The patient manager in the program's shell, on a window on the screen,
// over Jane and Richard of the sample repository and Carl, with Richard
// open; the parameter is the platform the instance runs on.
class LateClicks : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        if (const std::string other = krv::test::otherPlatformThan(GetParam()); !other.empty())
            GTEST_SKIP() << other;
        if (inX() && QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "no xdotool, the X input tool that clicks while the program is busy";
        if (inX() && QByteArray(QAbstractEventDispatcher::instance()->metaObject()->className()).contains("Glib")) {
            GTEST_SKIP() << "with the GLib event dispatcher, X input held back waits for the next X event: run "
                            "with QT_NO_GLIB=1, as the CTest entries do";
        }
        // A dialog of an action lives as long as its driver and the window
        // system take, which is seconds on a loaded machine: the session's
        // watchdog closes only one that stays longer. The session sets it
        // back after each test.
        GuiTestSession::setModalTimeout(windowSystemPatienceMs);
        shell.application().setApplicationIdentification("Fovelan", QIcon(), "Fovelan");
        ASSERT_NO_FATAL_FAILURE(krv::test::addPatientManagerTabs(shell, bar));
        krv::test::storedPatient("Coe^Carl", "000000002", Patient::Male, QDate(1980, 6, 7));
        // Listed anew.
        krv::test::clickTab(bar, 1);
        krv::test::clickTab(bar, 0);
        QWidget& window = shell.window();
        window.resize(1200, 800);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, windowSystemPatienceMs));
        if (inX()) {
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window, windowSystemPatienceMs))
                << "the window never got the focus";
        }
        krv::test::chooseRow(patientTable(), rowOf("Roe^Richard"));
        ASSERT_EQ(nameOf(AppBase::getCurrentPatient()), "Roe^Richard");
        before = repositoryFiles();
        GuiTestSession::clearUserLogs();
    }

    void TearDown() override
    {
        shell.window().hide();
        krv::test::resetCurrentItems();
    }

    static bool inX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

    // The middle of a widget, in the window's coordinates.
    QPoint onWindow(QWidget* widget, const QPoint& point) const { return widget->mapTo(&shell.window(), point); }
    QPoint rowPoint(int row) const
    {
        QTableView* table = patientTable();
        return onWindow(table->viewport(), table->visualRect(table->model()->index(row, 2)).center());
    }
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* candidate : shell.window().findChildren<QPushButton*>()) {
            if (candidate->text() == text && candidate->isVisible())
                return candidate;
        }
        ADD_FAILURE() << "no button " << text.toStdString();
        return nullptr;
    }
    QPoint quitTabPoint() const
    {
        const int quit = krv::test::tabTexts(bar).indexOf("[Quit Application]");
        EXPECT_GE(quit, 0);
        return onWindow(bar, bar->tabRect(quit).center());
    }

    // Clicks with the left button at the points of the window, one after the
    // other, all handled in one turn of the event loop.
    void clickLate(const std::vector<QPoint>& points)
    {
        if (inX()) {
            clickInX(points);
            return;
        }
        krv::test::clickInOneTurn(shell.window().windowHandle(), points);
    }

    // The X input tool clicks while this thread is kept busy waiting for it;
    // the clicks, held back as the user's input until the tool's last step
    // has come, are then handled in one turn.
    void clickInX(const std::vector<QPoint>& points)
    {
        QWidget& window = shell.window();
        QStringList arguments;
        for (const QPoint& point : points) {
            const QPoint global = window.mapToGlobal(point);
            arguments << "mousemove" << "--sync" << QString::number(global.x()) << QString::number(global.y())
                      << "click" << "1";
        }
        arguments << "set_window" << "--name" << window.windowTitle() << QString::number(window.winId());
        const WindowNamed named(window.winId());
        QProcess tool;
        tool.start("xdotool", arguments);
        // Busy: nothing is handled here until the tool is done.
        ASSERT_TRUE(tool.waitForFinished(windowSystemPatienceMs)) << "xdotool did not end";
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        const QDeadlineTimer deadline(windowSystemPatienceMs);
        while (!named.seen() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        ASSERT_TRUE(named.seen()) << "the tool's last step never came";
        QCoreApplication::processEvents();
    }

    // Notes what the window shows under the dialog, has a queued call choose
    // Carl's row from inside it and lets the event loop turn, notes again,
    // and then answers.
    ModalDriver::Action notingAndAnswering(std::vector<Shown>& shown, ModalDriver::Action answer)
    {
        return [this, &shown, answer](QWidget* dialog) {
            // As it shows: what was queued before it opened has run.
            QCoreApplication::processEvents();
            shown.push_back(showing(dialog));
            auto* view = qobject_cast<QtPatientTableView*>(patientTable());
            ASSERT_NE(view, nullptr);
            const QPersistentModelIndex carl = view->model()->index(rowOf("Coe^Carl"), 0);
            QMetaObject::invokeMethod(view, [view, carl] { emit view->rowChosen(carl); }, Qt::QueuedConnection);
            for (int turn = 0; turn < 3; ++turn)
                QCoreApplication::processEvents();
            shown.push_back(showing(dialog));
            answer(dialog);
        };
    }

    Shown showing(QWidget* dialog) const
    {
        QStringList asked;
        for (const QLabel* label : dialog->findChildren<QLabel*>())
            asked << label->text();
        for (const QLineEdit* field : dialog->findChildren<QLineEdit*>())
            asked << field->text();
        return {nameOf(AppBase::getCurrentPatient()), chosenRows(), panelName(shell.window()), asked.join('\n')};
    }

    // While each dialog was open, the window showed that patient open and
    // chosen, and the dialog named it where it names one.
    static void expectShownAbout(const std::vector<Shown>& shown, const QString& name, bool named,
                                 std::size_t dialogs = 1)
    {
        ASSERT_EQ(shown.size(), 2 * dialogs) << "each dialog seen before and after a choice queued inside it";
        for (const Shown& s : shown) {
            EXPECT_EQ(s.open, name);
            EXPECT_EQ(s.chosen, QStringList(name));
            EXPECT_EQ(s.panel, name);
            if (named) {
                EXPECT_TRUE(s.asked.contains(name)) << s.asked.toStdString();
            }
        }
    }

    // The click reached the action while the row pressed was chosen and its
    // patient not open yet: the two were handled in one turn.
    static void expectHandledLate(const AtTheClick& at, const QString& pressed)
    {
        EXPECT_EQ(at.chosen, QStringList(pressed)) << "the press on the row had not reached the table";
        EXPECT_EQ(at.open, "Roe^Richard") << "the choice was carried out before the click: not handled late";
    }

    void expectOpenAndChosen(const QString& name) const
    {
        EXPECT_EQ(nameOf(AppBase::getCurrentPatient()), name);
        EXPECT_EQ(chosenRows(), QStringList(name));
        EXPECT_EQ(panelName(shell.window()), name);
    }

    const SampleRepository sample;
    TestShell shell;
    QTabBar* bar = nullptr;
    QStringList before;
};

TEST_P(LateClicks, RemovePatientRemovesThePatientOfTheRowPressedJustBefore)
{
    const PatientChanges changes;
    std::vector<Shown> shown;
    ModalDriver driver;
    driver.then(notingAndAnswering(shown, ModalDriver::clicking("Ok")));
    QPushButton* remove = button("Remove Patient");
    ASSERT_NE(remove, nullptr);
    const AtTheClick at(remove);

    clickLate({rowPoint(rowOf("Doe^Jane")), onWindow(remove, remove->rect().center())});

    EXPECT_EQ(driver.pending(), 0);
    expectHandledLate(at, "Doe^Jane");
    expectShownAbout(shown, "Doe^Jane", true);
    EXPECT_EQ(changes.underDialogs(), QStringList());
    EXPECT_EQ(repositoryFiles(), without(before, {SampleRepository::file(sample.jane()), "/Doe_Jane/"}))
        << "her file and data gone, no other";
    EXPECT_EQ(rowOf("Doe^Jane"), -1);
    expectOpenAndChosen("Roe^Richard");
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
}

TEST_P(LateClicks, EditPatientEditsThePatientOfTheRowPressedJustBefore)
{
    const PatientChanges changes;
    std::vector<Shown> shown;
    ModalDriver driver;
    driver.then(notingAndAnswering(shown, ModalDriver::namingPatient("Doe^Janet")));
    QPushButton* edit = button("Edit Patient");
    ASSERT_NE(edit, nullptr);
    const AtTheClick at(edit);

    clickLate({rowPoint(rowOf("Doe^Jane")), onWindow(edit, edit->rect().center())});

    EXPECT_EQ(driver.pending(), 0);
    expectHandledLate(at, "Doe^Jane");
    expectShownAbout(shown, "Doe^Jane", true);
    EXPECT_EQ(changes.underDialogs(), QStringList());
    const QString janesFile = SampleRepository::file(sample.jane());
    EXPECT_EQ(without(repositoryFiles(), {janesFile}), without(before, {janesFile})) << "no other file changed";
    DataPointer<Patient> stored;
    ASSERT_EQ(DataIOManager::loadPatient(krv::URI::createFileURI("xml", janesFile), stored), CaError::nullError);
    EXPECT_EQ(stored->getName(), "Doe^Janet");
    expectOpenAndChosen("Doe^Janet");
}

TEST_P(LateClicks, NewPatientOpensOnlyAfterThePatientOfTheRowPressedJustBefore)
{
    const PatientChanges changes;
    std::vector<Shown> shown;
    ModalDriver driver;
    driver.then(notingAndAnswering(shown, ModalDriver::namingPatient("New^Patient")));
    QPushButton* create = button("New Patient");
    ASSERT_NE(create, nullptr);
    const AtTheClick at(create);

    clickLate({rowPoint(rowOf("Doe^Jane")), onWindow(create, create->rect().center())});

    EXPECT_EQ(driver.pending(), 0);
    expectHandledLate(at, "Doe^Jane");
    expectShownAbout(shown, "Doe^Jane", false);
    EXPECT_EQ(changes.underDialogs(), QStringList());
    const QStringList after = repositoryFiles();
    ASSERT_EQ(after.size(), before.size() + 1) << "one new file";
    for (const QString& file : before)
        EXPECT_TRUE(after.contains(file)) << "changed or gone: " << file.toStdString();
    expectOpenAndChosen("New^Patient");
}

// Remove Item pointed at an item of the open patient's tree. After a press
// on another patient's row, which opens that patient, it is dropped: the
// item pointed at belonged to the patient let go of. After a press on the
// open patient's own row it asks about that item.
TEST_P(LateClicks, RemoveItemActsOnlyWhereThePatientOfTheItemStaysOpen)
{
    auto* tree = shell.window().findChild<QTreeView*>("studyTree");
    ASSERT_NE(tree, nullptr);
    const auto pointAtReport = [tree] {
        auto* model = qobject_cast<QtDataModel*>(tree->model());
        Study* study = AppBase::getCurrentPatient()->getStudy("Study_0");
        ASSERT_NE(study, nullptr);
        const QModelIndex report = model->index(DataPointer<Data>(study->getData("Report")));
        ASSERT_TRUE(report.isValid());
        tree->setCurrentIndex(report);
        ASSERT_EQ(AppBase::getCurrentDataItem()->getId(), "Report");
    };
    QPushButton* remove = button("Remove Item");
    ASSERT_NE(remove, nullptr);

    // Another patient's row: nothing asked, nothing removed.
    {
        SCOPED_TRACE("Jane's row pressed");
        ASSERT_NO_FATAL_FAILURE(pointAtReport());
        const DataPointer<Patient> richard = AppBase::getCurrentPatient();
        const PatientChanges changes;
        const DialogCatcher dialogs;
        const AtTheClick at(remove);

        clickLate({rowPoint(rowOf("Doe^Jane")), onWindow(remove, remove->rect().center())});

        expectHandledLate(at, "Doe^Jane");
        EXPECT_EQ(dialogs.seen(), QStringList());
        EXPECT_EQ(changes.underDialogs(), QStringList());
        expectOpenAndChosen("Doe^Jane");
        EXPECT_NE(SampleRepository::study(richard, "Study_0")->getData("Report"), nullptr);
        EXPECT_EQ(repositoryFiles(), before);
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    }

    // His own row: the question names the item; OK takes it from him.
    {
        SCOPED_TRACE("Richard's own row pressed");
        krv::test::chooseRow(patientTable(), rowOf("Roe^Richard"));
        ASSERT_EQ(nameOf(AppBase::getCurrentPatient()), "Roe^Richard");
        ASSERT_NO_FATAL_FAILURE(pointAtReport());
        const DataPointer<Patient> richard = AppBase::getCurrentPatient();
        const QStringList files = repositoryFiles();
        const PatientChanges changes;
        std::vector<Shown> shown;
        ModalDriver driver;
        driver.then(notingAndAnswering(shown, ModalDriver::clicking("Ok")));

        clickLate({rowPoint(rowOf("Roe^Richard")), onWindow(remove, remove->rect().center())});

        EXPECT_EQ(driver.pending(), 0);
        expectShownAbout(shown, "Roe^Richard", true);
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(shown.front().asked.contains("Report")) << shown.front().asked.toStdString();
        EXPECT_TRUE(shown.front().asked.contains("Study_0")) << "the study it is taken from";
        EXPECT_EQ(changes.underDialogs(), QStringList());
        EXPECT_EQ(AppBase::getCurrentPatient(), richard);
        EXPECT_EQ(SampleRepository::study(richard, "Study_0")->getData("Report"), nullptr);
        EXPECT_EQ(repositoryFiles(), files) << "taken here, stored with him later";
    }
}

namespace {

// The study that a dialog's text names, as the patient box shows it; empty
// for none.
QString studyNamedIn(const QString& asked)
{
    const QStringList lines = asked.split('\n');
    const int label = lines.indexOf(QStringLiteral("<b>Study:</b>"));
    return label >= 0 && label + 1 < lines.size() ? lines.at(label + 1) : QString();
}

} // namespace

// New Study and Add Data after a press on Jane's row: each dialog names her
// (and the study that the item goes to) while she is open and chosen behind
// it, and what OK makes is hers; Richard, open at the click, stays as he
// was. Nothing is stored by the action.
TEST_P(LateClicks, NewStudyAndAddDataAddToThePatientOfTheRowPressedJustBefore)
{
    const krv::test::ScopedDataLink fileItems = linkFileItemWidget();
    struct Case
    {
        const char* action;
        // Each of its dialogs, by class, in turn, with its answer: the
        // next one is looked for only once that one is on top, as one
        // that notes what it shows lets the event loop turn inside it.
        std::vector<std::pair<const char*, ModalDriver::Action>> dialogs;
        // Whether it names the study too: the one its item goes into.
        bool namesStudy;
        // What she gained: the lines of her contents, or her studies; "%1"
        // stands for the study that the dialogs named.
        std::function<QStringList(const DataPointer<Patient>&)> seen;
        QStringList gained;
        // Files it writes (Add Data's loading widget).
        int newFiles;
    };
    const auto studyIds = [](const DataPointer<Patient>& patient) {
        QStringList ids;
        for (Data* study : patient->getAllStudies())
            ids << study->getId();
        ids.sort();
        return ids;
    };
    const Case cases[] = {
        {"New Study", {{"QtDataConfigurationDialog", ModalDriver::clicking("OK")}}, false, studyIds, {"Study_2"}, 0},
        {"Add Data",
         {{"QtListSelectionDialog", ModalDriver::clicking("Ok")},
          {"QtDataConfigurationDialog", ModalDriver::clicking("OK")}},
         true,
         [](const DataPointer<Patient>& patient) { return krv::test::describePatient(patient).filter("/Data_0 "); },
         {"%1/Data_0 (KeyValueData)"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        krv::test::chooseRow(patientTable(), rowOf("Roe^Richard"));
        const DataPointer<Patient> richard = AppBase::getCurrentPatient();
        ASSERT_EQ(nameOf(richard), "Roe^Richard");
        const QStringList richardWas = krv::test::describePatient(richard) + studyIds(richard);
        const QStringList files = repositoryFiles();
        const PatientChanges changes;
        std::vector<Shown> shown;
        ModalDriver driver;
        for (const auto& [dialog, answer] : c.dialogs) {
            driver.thenOn([dialog = dialog](QWidget* modal) { return modal->inherits(dialog); },
                          notingAndAnswering(shown, answer));
        }
        QPushButton* target = button(c.action);
        ASSERT_NE(target, nullptr);
        const AtTheClick at(target);

        clickLate({rowPoint(rowOf("Doe^Jane")), onWindow(target, target->rect().center())});

        EXPECT_EQ(driver.pending(), 0);
        expectHandledLate(at, "Doe^Jane");
        expectShownAbout(shown, "Doe^Jane", true, c.dialogs.size());
        // The study is hers that the window shows current as the action
        // begins; each dialog names the same one.
        const QString study = shown.empty() ? QString() : studyNamedIn(shown.front().asked);
        for (const Shown& s : shown) {
            EXPECT_TRUE(s.asked.contains("000000000")) << "her clinical id: " << s.asked.toStdString();
            if (c.namesStudy) {
                EXPECT_FALSE(study.isEmpty()) << s.asked.toStdString();
                EXPECT_EQ(studyNamedIn(s.asked), study) << s.asked.toStdString();
            }
        }
        EXPECT_EQ(changes.underDialogs(), QStringList());
        const DataPointer<Patient> jane = AppBase::getCurrentPatient();
        ASSERT_EQ(nameOf(jane), "Doe^Jane");
        const QStringList gained = c.seen(jane);
        if (c.namesStudy) {
            EXPECT_TRUE(SampleRepository::study(jane, study)) << "the study named is hers: " << study.toStdString();
        }
        for (const QString& expected : c.gained) {
            const QString line = c.namesStudy ? expected.arg(study) : expected;
            EXPECT_TRUE(gained.contains(line)) << line.toStdString() << " not in " << gained.join(", ").toStdString();
        }
        EXPECT_EQ(krv::test::describePatient(richard) + studyIds(richard), richardWas);
        const QStringList after = repositoryFiles();
        EXPECT_EQ(after.size(), files.size() + c.newFiles);
        for (const QString& file : files)
            EXPECT_TRUE(after.contains(file)) << "changed or gone: " << file.toStdString();
        expectOpenAndChosen("Doe^Jane");
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    }
}

// Import and Export after a press on Jane's row: she is open and chosen
// behind the dialog they bring (a folder to import from, the export
// wizard), which is cancelled; no patient changes.
TEST_P(LateClicks, ImportAndExportComeWithThePatientOfTheRowPressedJustBefore)
{
    for (const char* action : {"Import", "Export"}) {
        SCOPED_TRACE(action);
        krv::test::chooseRow(patientTable(), rowOf("Roe^Richard"));
        ASSERT_EQ(nameOf(AppBase::getCurrentPatient()), "Roe^Richard");
        const PatientChanges changes;
        std::vector<Shown> shown;
        ModalDriver driver;
        driver.then(notingAndAnswering(shown, [](QWidget* dialog) { krv::test::closeModal(dialog); }));
        QPushButton* target = button(action);
        ASSERT_NE(target, nullptr);
        const AtTheClick at(target);

        clickLate({rowPoint(rowOf("Doe^Jane")), onWindow(target, target->rect().center())});

        EXPECT_EQ(driver.pending(), 0);
        expectHandledLate(at, "Doe^Jane");
        expectShownAbout(shown, "Doe^Jane", false);
        EXPECT_EQ(changes.underDialogs(), QStringList());
        EXPECT_EQ(repositoryFiles(), before);
        expectOpenAndChosen("Doe^Jane");
    }
}

// The export wizard after a press on Jane's row: it opens with her chosen,
// so that Next goes on at once.
TEST_P(LateClicks, TheExportWizardOpensWithThePatientOfTheRowPressedJustBeforeChosen)
{
    krv::test::chooseRow(patientTable(), rowOf("Roe^Richard"));
    ASSERT_EQ(nameOf(AppBase::getCurrentPatient()), "Roe^Richard");
    QStringList chosen;
    bool canGoOn = false;
    ModalDriver driver;
    driver.then([&](QWidget* dialog) {
        auto* wizard = qobject_cast<QWizard*>(dialog);
        ASSERT_NE(wizard, nullptr);
        auto* list = wizard->findChild<QListWidget*>(QStringLiteral("patientList"));
        ASSERT_NE(list, nullptr);
        for (const QListWidgetItem* row : list->selectedItems())
            chosen << row->text();
        canGoOn = wizard->button(QWizard::NextButton)->isEnabled();
        krv::test::closeModal(dialog);
    });
    QPushButton* target = button("Export");
    ASSERT_NE(target, nullptr);

    clickLate({rowPoint(rowOf("Doe^Jane")), onWindow(target, target->rect().center())});

    EXPECT_EQ(driver.pending(), 0);
    EXPECT_EQ(chosen, QStringList({"Doe^Jane"}));
    EXPECT_TRUE(canGoOn);
    expectOpenAndChosen("Doe^Jane");
}

// The quit question comes while a choice still waits: the choice is
// dropped, and No leaves the program as it was, with the patient open when
// the user clicked.
TEST_P(LateClicks, TheQuitQuestionDropsARowPressedJustBefore)
{
    const PatientChanges changes;
    std::vector<Shown> shown;
    ModalDriver driver;
    driver.thenOnMessageBox(notingAndAnswering(shown, ModalDriver::clicking(QMessageBox::No)));
    const AtTheClick at(bar);

    clickLate({rowPoint(rowOf("Doe^Jane")), quitTabPoint()});

    EXPECT_EQ(driver.pending(), 0);
    expectHandledLate(at, "Doe^Jane");
    expectShownAbout(shown, "Roe^Richard", false);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.front().asked.contains("Exit Fovelan?")) << shown.front().asked.toStdString();
    EXPECT_EQ(changes.underDialogs(), QStringList());
    QCoreApplication::processEvents();
    expectOpenAndChosen("Roe^Richard");
    EXPECT_EQ(repositoryFiles(), before);
}

// Richard, changed here, is stored as the user leaves the patient manager's
// tab or quits right after pressing Jane's row, while another program
// stores into the folder: the store waits for it, and the row pressed comes
// due in that wait, before any dialog shows. It is dropped: no patient opens
// or closes inside the store, nor after it, Richard is stored with his
// change and stays open, his row shown chosen again; Jane's file stays as it
// was. Quitting then asks its question, whose No keeps the program open.
TEST_P(LateClicks, ARowPressedJustBeforeAStoreThatWaitsForAnotherProgramOpensNothing)
{
    struct Case
    {
        const char* what;
        // Where the user clicks after the row, on the tab bar.
        std::function<QPoint()> tab;
        bool quits;
    };
    // Quitting first: its No stays in the patient manager.
    const Case cases[] = {
        {"quitting", [this] { return quitTabPoint(); }, true},
        {"the tab left", [this] { return onWindow(bar, bar->tabRect(1).center()); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(patientTable(), nullptr);
        const DataPointer<Patient> richard = AppBase::getCurrentPatient();
        ASSERT_EQ(nameOf(richard), "Roe^Richard");
        auto* added = new Study;
        added->setId(QString("Added while ") + c.what);
        richard->addStudy(added, true);
        const QString richardsFile = SampleRepository::file(richard);
        const QString janesFile = SampleRepository::file(sample.jane());
        const QByteArray janesBytes = krv::test::bytesOf(janesFile);
        GuiTestSession::clearUserLogs();
        ScriptedDialogs questions;
        if (c.quits)
            questions.answerWith(QMessageBox::No);
        const PatientChanges changes;
        const OtherProgramsStore other(bar);
        const AtTheClick at(bar);

        clickLate({rowPoint(rowOf("Doe^Jane")), c.tab()});
        QCoreApplication::processEvents();

        expectHandledLate(at, "Doe^Jane");
        ASSERT_TRUE(other.waitedFor()) << "the store did not wait for the other program";
        EXPECT_EQ(other.openInTheWait, "Roe^Richard");
        EXPECT_EQ(other.chosenInTheWait, QStringList("Roe^Richard")) << "his row shown chosen again in the wait";
        EXPECT_EQ(changes.all(), QStringList()) << "a patient opened or closed";
        EXPECT_EQ(AppBase::getCurrentPatient(), richard);
        EXPECT_NE(krv::test::bytesOf(richardsFile).indexOf(added->getId().toUtf8()), -1) << "stored with his change";
        EXPECT_EQ(krv::test::bytesOf(janesFile), janesBytes);
        if (c.quits) {
            ASSERT_EQ(questions.questions().size(), 1u);
            EXPECT_EQ(questions.questions().front().text, "Exit Fovelan?");
            expectOpenAndChosen("Roe^Richard");
        } else {
            EXPECT_EQ(patientTable(), nullptr) << "the tab was left";
        }
        EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    }
}

// The row pressed just before an action names a patient that does not
// open: its file cannot be read, or the patient open until then is kept by
// the user's No. The box or question of the row is the one box; every
// action, aimed at that patient, is dropped, and nothing is written.
TEST_P(LateClicks, AnActionAfterARowWhosePatientDidNotOpenIsDropped)
{
    const QString damaged = GuiTestSession::patientRepository() + "/patient_damaged.xml";
    ASSERT_TRUE(krv::test::writeFile(damaged, "<not a patient"));
    ASSERT_TRUE(QMetaObject::invokeMethod(patientTable()->model(), "update"));
    ASSERT_GE(rowOf(""), 0) << "listed with empty cells";
    const DataPointer<Patient> richard = AppBase::getCurrentPatient();
    // Changed here and stored by another program since: leaving him asks.
    const auto storedElsewhere = [&richard] {
        if (!SampleRepository::study(richard, "Added")) {
            auto* added = new Study;
            added->setId("Added");
            richard->addStudy(added, true);
        }
        DataPointer<Patient> there;
        ASSERT_EQ(DataIOManager::loadPatient(richard->location(), there), CaError::nullError);
        there->setCisId(there->getCisId() + "1");
        ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
    };
    struct Case
    {
        const char* what;
        const char* row;
        std::function<void()> make;
        // A question answered No, else an error box.
        bool asked;
    };
    const Case cases[] = {
        {"a file that cannot be read", "", [] {}, false},
        {"No to the question before the open patient is let go of", "Doe^Jane", storedElsewhere, true},
    };
    for (const Case& c : cases) {
        for (const char* action : {"Remove Patient", "Edit Patient", "New Patient", "Import", "Export", "New Study",
                                   "Add Data", "Remove Item"}) {
            SCOPED_TRACE(std::string(c.what) + ", " + action);
            ASSERT_NO_FATAL_FAILURE(c.make());
            const QStringList files = repositoryFiles();
            GuiTestSession::clearUserLogs();
            ScriptedDialogs questions;
            if (c.asked)
                questions.answerWith(QMessageBox::No);
            const DialogCatcher dialogs;
            QPushButton* target = button(action);
            ASSERT_NE(target, nullptr);
            const AtTheClick at(target);

            clickLate({rowPoint(rowOf(c.row)), onWindow(target, target->rect().center())});

            expectHandledLate(at, c.row);
            EXPECT_EQ(dialogs.seen(), QStringList()) << "the action asked nothing";
            const std::string told = GuiTestSession::userLog("UERROR");
            if (c.asked) {
                ASSERT_EQ(questions.questions().size(), 1u);
                EXPECT_EQ(told, "");
            } else {
                EXPECT_EQ(told.rfind("The chosen patient could not be opened. ", 0), 0u) << told;
                EXPECT_EQ(told.find('\n'), told.size() - 1) << "one box: " << told;
            }
            EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
            EXPECT_EQ(AppBase::getCurrentPatient(), richard);
            EXPECT_EQ(chosenRows(), QStringList("Roe^Richard"));
            EXPECT_EQ(repositoryFiles(), files);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(OnEachPlatform, LateClicks, ::testing::Values("offscreen", "xcb"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
