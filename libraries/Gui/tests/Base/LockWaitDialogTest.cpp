// A store that must wait for another program's store into the same folder
// shows that it waits, and the user may give it up without losing anything;
// what the user clicks or types in the window meanwhile is refused, and a
// box that opens meanwhile takes its own answer; a press given before the
// wait ends when the user lets go, and completes nothing.

#include "Base/LockWaitDialog.h"

#include "AppBase/AppBase.h"
#include "Data/Patient.h"
#include "DataUtils/PatientStore.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/LockFile.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "Screenshots.h"
#include "TestShell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyleOptionTab>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <utility>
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
// written down and refused, so that the window stays. The program may
// change what the window shows while the store waits: another button in
// the button's place, the keyboard in the second line edit.
class UserWindow : public QWidget
{
public:
    UserWindow()
    {
        auto* layout = new QHBoxLayout(this);
        area->addWidget(button);
        area->addWidget(replacement);
        layout->addWidget(area);
        layout->addWidget(edit);
        layout->addWidget(spin);
        layout->addWidget(second);
        // A click on them leaves the keyboard in the line edit.
        button->setFocusPolicy(Qt::NoFocus);
        replacement->setFocusPolicy(Qt::NoFocus);
        QObject::connect(button, &QPushButton::clicked, [this] { happened << "clicked"; });
        QObject::connect(replacement, &QPushButton::clicked, [this] { happened << "the button in its place clicked"; });
        QObject::connect(edit, &QLineEdit::textEdited, [this](const QString& text) { happened << "typed " + text; });
        QObject::connect(second, &QLineEdit::textEdited,
                         [this](const QString& text) { happened << "typed " + text + " into the second line edit"; });
        QObject::connect(spin, QOverload<int>::of(&QSpinBox::valueChanged),
                         [this](int value) { happened << "turned to " + QString::number(value); });
        second->installEventFilter(this);
        QObject::connect(shortcut, &QShortcut::activated, [this] { happened << "shortcut"; });
        setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(this, &QWidget::customContextMenuRequested, [this] { happened << "context menu"; });
        setAcceptDrops(true);
        show();
        activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(this, krv::test::patienceMs));
        edit->setFocus();
    }

    ~UserWindow() override { second->removeEventFilter(this); }

    // What the program does meanwhile, as a table that is read again moves
    // its rows or a page that is left goes.
    void changeUnderThePointer()
    {
        area->setCurrentWidget(replacement);
        second->setFocus();
    }

    QStringList happened;
    QStackedWidget* area = new QStackedWidget(this);
    QPushButton* button = new QPushButton("Remove", this);
    QPushButton* replacement = new QPushButton("Remove All", this);
    QLineEdit* edit = new QLineEdit(this);
    QSpinBox* spin = new QSpinBox(this);
    QLineEdit* second = new QLineEdit(this);
    QShortcut* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_G), this);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A click into it, not the program's own choice.
        if (watched == second && event->type() == QEvent::FocusIn
            && static_cast<QFocusEvent*>(event)->reason() == Qt::MouseFocusReason)
            happened << "focus in the second line edit";
        return QWidget::eventFilter(watched, event);
    }

    void closeEvent(QCloseEvent* event) override
    {
        happened << "asked to close";
        event->ignore();
    }

    void dragEnterEvent(QDragEnterEvent* event) override { event->acceptProposedAction(); }

    void dropEvent(QDropEvent* event) override
    {
        happened << "dropped " + event->mimeData()->text();
        event->acceptProposedAction();
    }
};

// Where a widget's centre lies in its window.
QPoint centreInWindow(const QWidget& widget)
{
    return widget.mapTo(widget.window(), widget.rect().center());
}

// A click as the window system gives it: to the window, which passes it
// on to the widget at that place.
void clickThroughTheWindow(const QWidget& widget, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(widget.window()->windowHandle(), button, Qt::NoModifier, centreInWindow(widget));
}

void turnWheel(QSpinBox& spin)
{
    const QPoint at = spin.rect().center();
    QWheelEvent wheel(at, spin.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&spin, &wheel);
}

void sendAsTheWindowSystem(QObject* receiver, QEvent* event)
{
    QSpontaneKeyEvent::setSpontaneous(event);
    QApplication::instance()->notify(receiver, event);
}

// A file dragged from another program into the window at a place and
// dropped there.
void dropAt(QObject* receiver, const QPoint& at)
{
    QMimeData data;
    data.setText("a file");
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    sendAsTheWindowSystem(receiver, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    sendAsTheWindowSystem(receiver, &drop);
}

void commitText(QObject* receiver)
{
    QInputMethodEvent text;
    text.setCommitString("y");
    QApplication::sendEvent(receiver, &text);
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
        {"a click on a button", [](UserWindow& window) { clickThroughTheWindow(*window.button); },
         [](UserWindow& window) { QTest::mouseClick(window.button, Qt::LeftButton); }, "clicked"},
        // Refused as a touch, and so are the mouse events the toolkit
        // makes of it.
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
        {"the text of an input method in the line edit with the keyboard focus",
         [](UserWindow&) { commitText(QGuiApplication::focusObject()); },
         [](UserWindow& window) { commitText(window.edit); }, "typed y"},
        {"a shortcut of the window",
         [](UserWindow& window) { QTest::keyClick(window.windowHandle(), Qt::Key_G, Qt::ControlModifier); },
         [](UserWindow& window) {
             QShortcutEvent activated(window.shortcut->key(), window.shortcut->id());
             QApplication::sendEvent(window.shortcut, &activated);
         },
         "shortcut"},
        {"the wheel over a spin box", [](UserWindow& window) { turnWheel(*window.spin); },
         [](UserWindow& window) { turnWheel(*window.spin); }, "turned to 1"},
        {"a right click on the button, for its context menu",
         [](UserWindow& window) { clickThroughTheWindow(*window.button, Qt::RightButton); },
         [](UserWindow& window) {
             const QPoint at = window.button->rect().center();
             QContextMenuEvent menu(QContextMenuEvent::Mouse, at, window.button->mapToGlobal(at));
             sendAsTheWindowSystem(window.button, &menu);
         },
         "context menu"},
        // A click from the window system gives the keyboard focus.
        {"a click into another line edit", [](UserWindow& window) { clickThroughTheWindow(*window.second); }, {},
         "focus in the second line edit"},
        {"a file from another program dropped on the window",
         [](UserWindow& window) { dropAt(window.windowHandle(), centreInWindow(*window.spin)); },
         [](UserWindow& window) { dropAt(&window, centreInWindow(*window.spin)); }, "dropped a file"},
        {"the window system's request to close the window",
         [](UserWindow& window) {
             QCloseEvent close;
             sendAsTheWindowSystem(window.windowHandle(), &close);
         },
         [](UserWindow& window) {
             QCloseEvent close;
             sendAsTheWindowSystem(window.windowHandle(), &close);
         },
         "asked to close"},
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

// What the window did, given the time to act on any input handed on to it
// after the store.
template <typename Window>
QStringList happenedAfterwards(Window& window)
{
    QTest::qWait(100);
    return window.happened;
}

// Each input of the table acts on a window when nothing waits, so that
// its refusal while a store waits means something.
void expectEachInputActs(std::function<void(UserWindow&)> UserInput::*way)
{
    for (const UserInput& input : userInput()) {
        if (!(input.*way))
            continue;
        SCOPED_TRACE(input.what);
        UserWindow window;
        (input.*way)(window);
        // However long a busy machine takes to deliver it; what came is
        // checked below.
        static_cast<void>(QTest::qWaitFor([&window] { return !window.happened.isEmpty(); }, krv::test::patienceMs));
        EXPECT_EQ(happenedAfterwards(window), QStringList(input.happens));
    }
}

// The user's input given at the first turn of the wait, before the dialog
// shows, is refused, as a modal dialog refuses it: it acts neither in the
// store nor afterwards, least of all on what the window shows by then in
// its place (another button where a click was aimed, another line edit
// with the keyboard).
TEST(LockWaitDialog, InputGivenBeforeTheDialogShowsIsRefusedAndNeverReachesTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(expectEachInputActs(&UserInput::throughTheWindow));
    // A window that the program closes itself, as a tool tip that times
    // out, goes meanwhile.
    QLabel note("A note");
    note.show();
    bool noteClosed = false;
    UserWindow window;
    WaitingStore store;
    int given = 0;
    bool dialogShown = true;
    // At the first turn of the wait, before the dialog: the other program
    // is done right after the input.
    QTimer::singleShot(0, &window, [&] {
        dialogShown = QApplication::activeModalWidget() != nullptr;
        for (const UserInput& input : userInput()) {
            input.throughTheWindow(window);
            ++given;
        }
        window.changeUnderThePointer();
        noteClosed = note.close();
        store.other.unlock();
    });

    const PatientStore::Result result = PatientStore::store(store.patient);

    EXPECT_TRUE(result.stored) << result.message.toStdString();
    EXPECT_FALSE(dialogShown);
    EXPECT_TRUE(noteClosed);
    ASSERT_EQ(given, static_cast<int>(userInput().size())) << "the wait ended before the input came";
    EXPECT_EQ(window.happened, QStringList()) << "input acted inside the store";
    EXPECT_EQ(happenedAfterwards(window), QStringList()) << "input given during the wait acted after it";
    EXPECT_TRUE(window.isVisible());
}

// While the dialog shows, the window under it refuses the input that the
// dialog's modality lets through (input sent straight to a widget) just as
// well, during the store and after it; the dialog takes its own.
TEST(LockWaitDialog, InputToTheWindowUnderTheDialogIsRefusedAndTheDialogTakesItsOwn)
{
    ASSERT_NO_FATAL_FAILURE(expectEachInputActs(&UserInput::straightToTheWidget));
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
             clickThroughTheWindow(*cancel);
         },
         false},
        {"Escape pressed",
         [](QWidget* dialog, WaitingStore&) {
             // The key of the window that has the keyboard, once the
             // dialog has taken it.
             ASSERT_TRUE(
                 QTest::qWaitFor([dialog] { return QApplication::activeWindow() == dialog; }, krv::test::patienceMs));
             QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
         },
         false},
        {"the other program done", [](QWidget*, WaitingStore& store) { store.other.unlock(); }, true},
    };
    for (const auto& end : ends) {
        SCOPED_TRACE(end.what);
        UserWindow window;
        WaitingStore store;
        int given = 0;
        ModalDriver driver;
        driver.then([&](QWidget* modal) {
            ASSERT_NE(qobject_cast<QProgressDialog*>(modal), nullptr) << "no dialog says that the store waits";
            for (const UserInput& input : userInput()) {
                if (input.straightToTheWidget) {
                    input.straightToTheWidget(window);
                    ++given;
                }
            }
            window.changeUnderThePointer();
            end.end(modal, store);
        });

        const PatientStore::Result result = PatientStore::store(store.patient);

        EXPECT_EQ(result.stored, end.stored) << result.message.toStdString();
        if (!end.stored) {
            EXPECT_EQ(result.gaveUp, PatientStore::GaveUp::Cancelled) << result.message.toStdString();
        }
        EXPECT_EQ(driver.pending(), 0);
        EXPECT_GT(given, 0);
        EXPECT_EQ(window.happened, QStringList()) << "input acted inside the store";
        EXPECT_EQ(happenedAfterwards(window), QStringList()) << "input given during the wait acted after it";
    }
}

// The store waited while the other program stored the same patient, which
// this program had changed too: the question that follows the wait is the
// user's to answer in its box, and what the user gave the window while the
// store waited acts neither under that box (the window's close request
// least of all) nor after it.
TEST(LockWaitDialog, TheQuestionAfterAWaitIsAnsweredInItsBoxAndNoInputGivenMeanwhileActs)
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
        happenedUnderTheBox = happenedAfterwards(window);
        // Answered as the user does, through the window system.
        QAbstractButton* no = qobject_cast<QMessageBox*>(box)->button(QMessageBox::No);
        ASSERT_NE(no, nullptr);
        clickThroughTheWindow(*no);
    });

    const PatientStore::Result result = PatientStore::store(store.patient, PatientStore::StaleCopy::Ask);

    EXPECT_EQ(driver.pending(), 0);
    EXPECT_NE(asked.indexOf("Doe^Janet"), -1) << asked.toStdString();
    EXPECT_TRUE(result.asked);
    EXPECT_TRUE(result.staleCopyKept) << "No keeps the copy";
    EXPECT_EQ(AppBase::getCurrentPatient(), store.patient);
    EXPECT_EQ(happenedUnderTheBox, QStringList()) << "input acted under the question";
    EXPECT_EQ(happenedAfterwards(window), QStringList()) << "input given during the wait acted after it";
    AppBase::setCurrentPatient(DataPointer<Patient>());
}

// A box that a timer or a queued call opens while the store waits (a
// warning of the settings store, a module's message), before the dialog
// shows or over it, takes the user's answer: a click on OK, Return, Escape
// or the window system's request to close it. The store then goes on, and
// is done once the other program is.
TEST(LockWaitDialog, ABoxThatOpensDuringTheWaitIsAnsweredAndTheStoreGoesOnOnceTheOtherProgramIsDone)
{
    const struct
    {
        const char* what;
        std::function<void(QMessageBox& box)> answer;
    } answers[] = {
        {"OK clicked", [](QMessageBox& box) { clickThroughTheWindow(*box.button(QMessageBox::Ok)); }},
        {"Return pressed", [](QMessageBox& box) { QTest::keyClick(box.windowHandle(), Qt::Key_Return); }},
        {"Escape pressed", [](QMessageBox& box) { QTest::keyClick(box.windowHandle(), Qt::Key_Escape); }},
        {"the window system's request to close it",
         [](QMessageBox& box) {
             QCloseEvent close;
             sendAsTheWindowSystem(box.windowHandle(), &close);
         }},
    };
    for (const bool overTheDialog : {false, true}) {
        for (const auto& answer : answers) {
            SCOPED_TRACE(std::string(answer.what) + (overTheDialog ? ", over the dialog" : ", before the dialog"));
            UserWindow window;
            WaitingStore store;
            bool answered = false;
            const auto openTheBox = [&] {
                QMessageBox box(QMessageBox::Warning, "Settings", "The settings file could not be written.",
                                QMessageBox::Ok, &window);
                box.exec();
                answered = true;
                store.other.unlock();
            };
            ModalDriver driver;
            if (overTheDialog) {
                driver.then([&](QWidget* modal) {
                    ASSERT_NE(qobject_cast<QProgressDialog*>(modal), nullptr) << "no dialog says that the store waits";
                    QTimer::singleShot(0, &window, openTheBox);
                });
            } else {
                QTimer::singleShot(0, &window, openTheBox);
            }
            driver.thenOnMessageBox([&](QWidget* box) { answer.answer(*qobject_cast<QMessageBox*>(box)); });

            const PatientStore::Result result = PatientStore::store(store.patient);

            EXPECT_EQ(driver.pending(), 0);
            EXPECT_TRUE(answered);
            EXPECT_TRUE(result.stored) << result.message.toStdString();
            EXPECT_EQ(happenedAfterwards(window), QStringList());
        }
    }
}

// A store that waits inside another store's wait (started by a timer while
// the first waits, before its dialog shows or while it does): Cancel in
// the dialog on top gives the inner wait up at once, not when the wait
// gives up by itself, and then the outer dialog's Cancel gives up the
// outer one.
TEST(LockWaitDialog, AWaitInsideAnotherWaitIsGivenUpWithTheCancelOfItsDialogAndThenTheOuterOne)
{
    const auto isDialogOf = [](QWidget* modal, const char* name) {
        const auto* dialog = qobject_cast<QProgressDialog*>(modal);
        return dialog && dialog->labelText().contains(name);
    };
    const auto cancel = [](QWidget* dialog) {
        QPushButton* button = dialog->findChild<QPushButton*>();
        ASSERT_NE(button, nullptr);
        clickThroughTheWindow(*button);
    };
    for (const bool overTheDialog : {false, true}) {
        SCOPED_TRACE(overTheDialog ? "the inner wait begins over the outer dialog"
                                   : "the inner wait begins before the outer dialog shows");
        UserWindow window;
        const DataPointer<Patient> inner(new Patient);
        inner->setName("Roe^Richard");
        ASSERT_EQ(DataIOManager::storePatient(inner), CaError::nullError);
        inner->setName("Roe^Rick");
        WaitingStore store;
        PatientStore::Result innerResult;
        bool innerDone = false;
        const auto storeInner = [&] {
            innerResult = PatientStore::store(inner);
            innerDone = true;
        };
        ModalDriver driver;
        if (overTheDialog) {
            driver.thenOn([&](QWidget* modal) { return isDialogOf(modal, "Doe^Janet"); },
                          [&](QWidget*) { QTimer::singleShot(0, &window, storeInner); });
        } else {
            QTimer::singleShot(0, &window, storeInner);
        }
        // The outer dialog once the inner wait is over: the moment between
        // the click on Cancel and its end, the dialog under it is not the
        // user's to reach.
        driver.thenOn([&](QWidget* modal) { return isDialogOf(modal, "Roe^Rick"); }, cancel)
            .thenOn([&](QWidget* modal) { return innerDone && isDialogOf(modal, "Doe^Janet"); }, cancel);

        const PatientStore::Result result = PatientStore::store(store.patient);

        EXPECT_EQ(driver.pending(), 0);
        ASSERT_TRUE(innerDone);
        EXPECT_FALSE(innerResult.stored);
        EXPECT_EQ(innerResult.gaveUp, PatientStore::GaveUp::Cancelled) << innerResult.message.toStdString();
        EXPECT_FALSE(result.stored);
        EXPECT_EQ(result.gaveUp, PatientStore::GaveUp::Cancelled) << result.message.toStdString();
        EXPECT_EQ(happenedAfterwards(window), QStringList());
    }
}

// A tab bar that tells whether it draws a tab pressed.
class TabBar : public QTabBar
{
public:
    bool drawsPressed(int index) const
    {
        QStyleOptionTab option;
        initStyleOption(&option, index);
        return option.state.testFlag(QStyle::State_Sunken);
    }
};

// Counts the mouse events that reach a widget.
class MouseEvents : public QObject
{
public:
    explicit MouseEvents(QWidget* widget) { widget->installEventFilter(this); }

    int presses = 0;
    int releases = 0;
    int moves = 0;
    int movesWithAButtonHeld = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        presses += event->type() == QEvent::MouseButtonPress;
        releases += event->type() == QEvent::MouseButtonRelease;
        if (event->type() == QEvent::MouseMove) {
            ++moves;
            movesWithAButtonHeld += static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton;
        }
        return false;
    }
};

// A window whose controls start the program's work with their press, as
// the program's tab bar changes the module and its patient table chooses
// another patient: the store waits while the user still holds the mouse
// button. It writes down what the user's input made happen. A label beside
// them follows the mouse, to tell where the window hands the moves.
class PressedWindow : public QWidget
{
public:
    PressedWindow()
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(tabs);
        layout->addWidget(table);
        layout->addWidget(button);
        layout->addWidget(beside);
        tabs->addTab("Patients");
        tabs->addTab("Batch");
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setSelectionMode(QAbstractItemView::SingleSelection);
        table->setCurrentCell(0, 0);
        // A focused button ends its press by itself when the wait's dialog
        // takes the keyboard; one without, as a tool button, does not.
        button->setFocusPolicy(Qt::NoFocus);
        beside->setMouseTracking(true);
        QObject::connect(tabs, &QTabBar::currentChanged, [this] { pressed(); });
        QObject::connect(table->selectionModel(), &QItemSelectionModel::currentChanged, [this] { pressed(); });
        QObject::connect(button, &QPushButton::pressed, [this] { pressed(); });
        QObject::connect(button, &QPushButton::clicked, [this] { happened << "clicked"; });
        QObject::connect(table, &QAbstractItemView::clicked, [this] { happened << "row clicked"; });
        QObject::connect(table, &QAbstractItemView::activated, [this] { happened << "row activated"; });
        show();
        activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(this, krv::test::patienceMs));
    }

    // Where the user points in the window.
    QPoint tab(int index) const { return tabs->mapTo(this, tabs->tabRect(index).center()); }
    QPoint row(int index) const
    {
        return table->viewport()->mapTo(this, table->visualRect(table->model()->index(index, 0)).center());
    }
    QPoint centreOf(const QWidget& widget) const { return widget.mapTo(this, widget.rect().center()); }

    std::function<void()> whenPressed;
    QStringList happened;
    TabBar* tabs = new TabBar;
    QTableWidget* table = new QTableWidget(3, 1);
    QPushButton* button = new QPushButton("Store");
    QLabel* beside = new QLabel("Beside");

private:
    void pressed()
    {
        if (whenPressed)
            std::exchange(whenPressed, nullptr)();
    }
};

// The press on a tab, a row or a button starts a store that waits, and
// the user lets go during the wait: at its first turn, or once its dialog
// shows (which keeps the release from the window under it). The press
// ends then, as when the user lets go beside a button: the tab or the
// button is drawn up again, and the window hands the mouse moves after the
// wait to the widget under the mouse, no longer to the pressed one. The
// release completes nothing, in the store or after it: no click, no row
// clicked or activated. A press and its release given during the wait,
// and moves with the button held, stay refused: the pressed widget gets
// only the press from before the wait and the one release that ends it.
TEST(LockWaitDialog, APressFromBeforeTheWaitEndsWhenTheUserLetsGoAndCompletesNothing)
{
    const struct
    {
        const char* what;
        std::function<QPoint(PressedWindow&)> at;
        // The widget that the window hands the press to.
        std::function<QWidget*(PressedWindow&)> pressed;
        std::function<bool(PressedWindow&)> drawnPressed;
    } controls[] = {
        {"a press on a tab", [](PressedWindow& window) { return window.tab(1); },
         [](PressedWindow& window) -> QWidget* { return window.tabs; },
         [](PressedWindow& window) { return window.tabs->drawsPressed(1); }},
        {"a press on a row of a table", [](PressedWindow& window) { return window.row(2); },
         [](PressedWindow& window) { return window.table->viewport(); }, [](PressedWindow&) { return false; }},
        {"a press on a button", [](PressedWindow& window) { return window.centreOf(*window.button); },
         [](PressedWindow& window) -> QWidget* { return window.button; },
         [](PressedWindow& window) { return window.button->isDown(); }},
    };
    for (const bool overTheDialog : {false, true}) {
        for (const auto& control : controls) {
            SCOPED_TRACE(std::string(control.what) + (overTheDialog ? ", let go once the dialog shows"
                                                                    : ", let go before the dialog shows"));
            PressedWindow window;
            QWindow* system = window.windowHandle();
            const QPoint at = control.at(window);
            MouseEvents pressedGot(control.pressed(window));
            MouseEvents besideGot(window.beside);
            WaitingStore store;
            bool waited = false;
            const auto letGo = [&] {
                waited = true;
                QTest::mouseRelease(system, Qt::LeftButton, Qt::NoModifier, at);
                // Given during the wait: refused.
                QTest::mouseClick(system, Qt::LeftButton, Qt::NoModifier, at);
                QTest::mousePress(system, Qt::LeftButton, Qt::NoModifier, at);
                QTest::mouseMove(system, window.centreOf(*window.beside));
                QTest::mouseRelease(system, Qt::LeftButton, Qt::NoModifier, window.centreOf(*window.beside));
                store.other.unlock();
            };
            ModalDriver driver;
            if (overTheDialog) {
                driver.then([&](QWidget* modal) {
                    ASSERT_NE(qobject_cast<QProgressDialog*>(modal), nullptr) << "no dialog says that the store waits";
                    letGo();
                });
            }
            PatientStore::Result result;
            QStringList happenedInTheStore;
            window.whenPressed = [&] {
                if (!overTheDialog)
                    QTimer::singleShot(0, &window, letGo);
                result = PatientStore::store(store.patient);
                happenedInTheStore = window.happened;
            };

            QTest::mousePress(system, Qt::LeftButton, Qt::NoModifier, at);

            ASSERT_TRUE(waited) << "the press started no store that waited";
            EXPECT_TRUE(result.stored) << result.message.toStdString();
            EXPECT_EQ(driver.pending(), 0);
            EXPECT_EQ(happenedInTheStore, QStringList()) << "the release completed a click inside the store";
            EXPECT_FALSE(control.drawnPressed(window)) << "still drawn pressed";
            QTest::mouseMove(system, window.centreOf(*window.beside) + QPoint(1, 0));
            EXPECT_TRUE(QTest::qWaitFor([&besideGot] { return besideGot.moves > 0; }, krv::test::patienceMs))
                << "the moves after the wait go to the pressed widget";
            EXPECT_EQ(happenedAfterwards(window), QStringList());
            EXPECT_EQ(pressedGot.presses, 1);
            EXPECT_EQ(pressedGot.releases, 1);
            EXPECT_EQ(pressedGot.movesWithAButtonHeld, 0);
            EXPECT_EQ(besideGot.presses + besideGot.releases, 0);
        }
    }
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
