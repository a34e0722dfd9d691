// A store that must wait for another program's store into the same folder
// shows that it waits, and the user may give it up without losing anything;
// what the user clicks or types meanwhile waits until the store is done.

#include "Base/LockWaitDialog.h"

#include "AppBase/AppBase.h"
#include "Data/Patient.h"
#include "DataUtils/PatientStore.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/LockFile.h"
#include "ModalDriver.h"
#include "Screenshots.h"
#include "TestShell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

using krv::test::GuiTestSession;
using krv::test::ModalDriver;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(LockWaitDialog, AStoreThatWaitsForAnotherProgramSaysSoAndCancelKeepsTheChangesUnstored)
{
    const DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    const QString file = patient->location().path(QUrl::FullyDecoded);
    const QByteArray stored = bytesOf(file);
    patient->setName("Doe^Janet");

    // The other program is in the middle of a store into the folder.
    krv::LockFile other(QFileInfo(file).absolutePath(), DataIOManager::storeLockName());
    ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0))) << other.errorString().toStdString();
    QString shown;
    ModalDriver driver;
    driver.then([&shown](QWidget* modal) {
        auto* dialog = qobject_cast<QProgressDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << "no dialog says that the store waits";
        shown = dialog->findChild<QLabel*>()->text();
        ModalDriver::click(modal, "Cancel");
    });
    const PatientStore::Result result = PatientStore::store(patient);

    EXPECT_NE(shown.indexOf("Storing the patient \"Doe^Janet\""), -1) << shown.toStdString();
    EXPECT_NE(shown.indexOf("waits for another program"), -1) << shown.toStdString();
    EXPECT_FALSE(result.stored);
    EXPECT_FALSE(result.staleCopyDropped) << "nothing of another program's to take over";
    EXPECT_NE(result.message.indexOf("cancelled"), -1) << result.message.toStdString();
    EXPECT_EQ(bytesOf(file), stored) << "nothing was written";
    EXPECT_EQ(patient->getName(), "Doe^Janet");
    EXPECT_FALSE(DataIOManager::unstoredChanges(patient.get()).empty()) << "the changes are still held";

    // Once the other program is done, the next store writes them.
    other.unlock();
    EXPECT_TRUE(PatientStore::store(patient).stored);
    EXPECT_NE(bytesOf(file).indexOf("Doe^Janet"), -1);
}

// A window of the program with a control of each kind; it writes down
// what the user's input made happen, in its order. A close request is
// written down and refused, so that the window stays.
class UserWindow : public QWidget
{
public:
    UserWindow()
    {
        auto* layout = new QHBoxLayout(this);
        layout->addWidget(button);
        layout->addWidget(edit);
        layout->addWidget(spin);
        layout->addWidget(second);
        // A click on it leaves the keyboard in the line edit.
        button->setFocusPolicy(Qt::NoFocus);
        QObject::connect(button, &QPushButton::clicked, [this] { happened << "clicked"; });
        QObject::connect(edit, &QLineEdit::textEdited, [this](const QString& text) { happened << "typed " + text; });
        QObject::connect(spin, QOverload<int>::of(&QSpinBox::valueChanged),
                         [this](int value) { happened << "turned to " + QString::number(value); });
        m_focus = QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            if (now == second)
                happened << "focus in the second line edit";
        });
        QObject::connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this), &QShortcut::activated,
                         [this] { happened << "shortcut"; });
        show();
        activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(this));
        edit->setFocus();
    }

    // The focus leaves as the window goes, with the window no more than a
    // QWidget.
    ~UserWindow() override { QObject::disconnect(m_focus); }

    QStringList happened;
    QPushButton* button = new QPushButton("Remove", this);
    QLineEdit* edit = new QLineEdit(this);
    QSpinBox* spin = new QSpinBox(this);
    QLineEdit* second = new QLineEdit(this);

protected:
    void closeEvent(QCloseEvent* event) override
    {
        happened << "asked to close";
        event->ignore();
    }

private:
    QMetaObject::Connection m_focus;
};

// Where a widget's centre lies in its window.
QPoint centreInWindow(const QWidget& widget)
{
    return widget.mapTo(widget.window(), widget.rect().center());
}

void turnWheel(QSpinBox& spin)
{
    const QPoint at = spin.rect().center();
    QWheelEvent wheel(at, spin.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&spin, &wheel);
}

// Input as the user gives it, and what it makes happen in the window. The
// window system hands it to the window (as QTest does with a QWindow),
// where the toolkit turns it into a shortcut or passes it on to a widget;
// while a modal dialog shows, the toolkit refuses such input to the window
// under it. Input sent straight to a widget (as QTest does with a widget)
// passes the dialog's modality.
struct UserInput
{
    const char* what;
    std::function<void(UserWindow&)> throughTheWindow;
    // Empty where the toolkit gives no such input to a widget.
    std::function<void(UserWindow&)> straightToTheWidget;
    QString happens;
};

const std::vector<UserInput>& userInput()
{
    static const std::vector<UserInput> input = {
        {"a click on a button",
         [](UserWindow& window) {
             QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, centreInWindow(*window.button));
         },
         [](UserWindow& window) { QTest::mouseClick(window.button, Qt::LeftButton); }, "clicked"},
        // Refused as a touch, held as the mouse events the toolkit makes
        // of it.
        {"a tap on the button of a touch screen",
         [](UserWindow& window) {
             static QTouchDevice* const screen = QTest::createTouchDevice();
             const QPoint at = centreInWindow(*window.button);
             QTest::touchEvent(window.windowHandle(), screen).press(0, at, window.windowHandle());
             QTest::touchEvent(window.windowHandle(), screen).release(0, at, window.windowHandle());
         },
         {}, "clicked"},
        {"a key in the line edit with the keyboard focus",
         [](UserWindow& window) { QTest::keyClick(window.windowHandle(), Qt::Key_X); },
         [](UserWindow& window) { QTest::keyClick(window.edit, Qt::Key_X); }, "typed x"},
        {"a shortcut of the window",
         [](UserWindow& window) { QTest::keyClick(window.windowHandle(), Qt::Key_G, Qt::ControlModifier); }, {},
         "shortcut"},
        {"the wheel over a spin box", [](UserWindow& window) { turnWheel(*window.spin); },
         [](UserWindow& window) { turnWheel(*window.spin); }, "turned to 1"},
        // Delivered as it came: a click from the window system gives the
        // keyboard focus.
        {"a click into another line edit",
         [](UserWindow& window) {
             QTest::mouseClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, centreInWindow(*window.second));
         },
         {}, "focus in the second line edit"},
        {"the window system's request to close the window",
         [](UserWindow& window) {
             QCloseEvent close;
             QSpontaneKeyEvent::setSpontaneous(&close);
             QApplication::instance()->notify(window.windowHandle(), &close);
         },
         {}, "asked to close"},
    };
    return input;
}

// A patient stored once, whose next store waits while another program
// holds the store lock of its folder.
struct WaitingStore
{
    WaitingStore()
    {
        patient->setName("Doe^Jane");
        EXPECT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
        patient->setName("Doe^Janet");
        EXPECT_TRUE(other.lockExclusive(std::chrono::milliseconds(0))) << other.errorString().toStdString();
    }

    const DataPointer<Patient> patient{new Patient};
    krv::LockFile other{GuiTestSession::patientRepository(), DataIOManager::storeLockName()};
};

// Waits, within a bound, for what the window had to do after the store.
void expectAfterwards(UserWindow& window, const QStringList& happens)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.happened.size() >= happens.size(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(window.happened, happens) << "once each, in the order given";
}

TEST(LockWaitDialog, InputGivenBeforeTheDialogShowsReachesTheWindowInItsOrderAfterTheStore)
{
    // A window that the program closes itself, as a tool tip that times
    // out, goes meanwhile.
    QLabel note("A note");
    note.show();
    bool noteClosed = false;
    UserWindow window;
    WaitingStore store;
    QStringList happens;
    bool dialogShown = true;
    // At the first turn of the wait, before the dialog: the other program
    // is done right after the input.
    QTimer::singleShot(0, &window, [&] {
        dialogShown = QApplication::activeModalWidget() != nullptr;
        for (const UserInput& input : userInput()) {
            input.throughTheWindow(window);
            happens << input.happens;
        }
        noteClosed = note.close();
        store.other.unlock();
    });

    const PatientStore::Result result = PatientStore::store(store.patient);

    EXPECT_TRUE(result.stored) << result.message.toStdString();
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(noteClosed);
    ASSERT_EQ(happens.size(), static_cast<int>(userInput().size())) << "the wait ended before the input came";
    EXPECT_EQ(window.happened, QStringList()) << "nothing ran inside the store, nor before its caller returned";
    expectAfterwards(window, happens);
}

TEST(LockWaitDialog, InputToTheWindowUnderTheDialogReachesItAfterTheStoreAndTheDialogTakesItsOwn)
{
    // The dialog given up with a click on Cancel or with Escape, or the
    // other program done.
    const struct
    {
        const char* what;
        std::function<void(QWidget* dialog, WaitingStore& store)> end;
        bool stored;
    } ends[] = {
        {"Cancel clicked",
         [](QWidget* dialog, WaitingStore&) {
             QPushButton* cancel = dialog->findChild<QPushButton*>();
             ASSERT_NE(cancel, nullptr);
             QTest::mouseClick(cancel, Qt::LeftButton);
         },
         false},
        {"Escape pressed",
         [](QWidget* dialog, WaitingStore&) {
             // The key of the window that has the keyboard, once the
             // dialog has taken it.
             ASSERT_TRUE(QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }, 5000));
             QTest::keyClick(dialog, Qt::Key_Escape);
         },
         false},
        {"the other program done", [](QWidget*, WaitingStore& store) { store.other.unlock(); }, true},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.what);
        UserWindow window;
        WaitingStore store;
        QStringList happens;
        ModalDriver driver;
        driver.then([&](QWidget* modal) {
            ASSERT_NE(qobject_cast<QProgressDialog*>(modal), nullptr) << "no dialog says that the store waits";
            for (const UserInput& input : userInput()) {
                if (input.straightToTheWidget) {
                    input.straightToTheWidget(window);
                    happens << input.happens;
                }
            }
            end.end(modal, store);
        });

        const PatientStore::Result result = PatientStore::store(store.patient);

        EXPECT_EQ(result.stored, end.stored) << result.message.toStdString();
        if (!end.stored) {
            EXPECT_NE(result.message.indexOf("cancelled"), -1) << result.message.toStdString();
        }
        EXPECT_EQ(driver.pending(), 0);
        EXPECT_EQ(window.happened, QStringList()) << "nothing ran inside the store";
        expectAfterwards(window, happens);
    }
}

// The store waited while the other program stored the same patient, which
// this program had changed too: the question that follows the wait is the
// user's to answer in its box, and what the user gave the window while the
// store waited does not act under that box (the window's close request
// least of all).
TEST(LockWaitDialog, TheQuestionAfterAWaitIsAnsweredInItsBoxAndNoInputGivenMeanwhileActsUnderIt)
{
    krv::test::TestShell shell;
    UserWindow window;
    WaitingStore store;
    AppBase::setCurrentPatient(store.patient);
    QTimer::singleShot(0, &window, [&] {
        for (const UserInput& input : userInput())
            input.throughTheWindow(window);
        DataPointer<Patient> there;
        ASSERT_EQ(DataIOManager::loadPatient(store.patient->location(), there), CaError::nullError);
        there->setName("Doe^Joan");
        EXPECT_EQ(DataIOManager::store(there.get()), CaError::nullError);
        store.other.unlock();
    });
    QString asked;
    QStringList happenedUnderTheBox;
    ModalDriver driver;
    driver.thenOnMessageBox([&](QWidget* box) {
        asked = ModalDriver::messageText(box);
        // Whatever was held is handed on by now.
        QTest::qWait(50);
        happenedUnderTheBox = window.happened;
        // Answered as the user does, through the window system.
        QAbstractButton* no = qobject_cast<QMessageBox*>(box)->button(QMessageBox::No);
        ASSERT_NE(no, nullptr);
        QTest::mouseClick(box->windowHandle(), Qt::LeftButton, Qt::NoModifier, centreInWindow(*no));
    });

    const PatientStore::Result result = PatientStore::store(store.patient, PatientStore::StaleCopy::Ask);

    EXPECT_EQ(driver.pending(), 0);
    EXPECT_NE(asked.indexOf("Doe^Janet"), -1) << asked.toStdString();
    EXPECT_TRUE(result.asked);
    EXPECT_TRUE(result.staleCopyKept) << "No keeps the copy";
    EXPECT_EQ(AppBase::getCurrentPatient(), store.patient);
    EXPECT_EQ(happenedUnderTheBox, QStringList()) << "input acted under the question";
    QTest::qWait(50);
    EXPECT_EQ(window.happened, QStringList()) << "input refused under the box stays refused";
    AppBase::setCurrentPatient(DataPointer<Patient>());
}

// Written only when KRV_SCREENSHOT_DIR names a folder; run under a real X
// server (xvfb-run) with QT_QPA_PLATFORM=xcb, at each screen size.
TEST(LockWaitDialogScreenshot, TheDialogOfAStoreThatWaits)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    const DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    krv::LockFile other(GuiTestSession::patientRepository(), DataIOManager::storeLockName());
    ASSERT_TRUE(other.lockExclusive(std::chrono::milliseconds(0)));
    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QString name = QString("lock-wait-dialog-%1x%2.png").arg(screen.width()).arg(screen.height());
    ModalDriver driver;
    driver.then([&name](QWidget* modal) {
        // Painted first, as the user sees it.
        QTest::qWait(200);
        EXPECT_TRUE(krv::test::saveScreenshot(*modal, name)) << name.toStdString();
        ModalDriver::click(modal, "Cancel");
    });
    EXPECT_FALSE(PatientStore::store(patient).stored);
}

} // namespace
