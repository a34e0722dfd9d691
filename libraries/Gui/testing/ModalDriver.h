#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>

class QWidget;

namespace krv::test {

// Acts on the modal dialogs that the code under test opens. Queue actions
// before the call that opens the dialog; each action runs on the modal
// dialog on top at the next turn of the event loop after the previous
// action began (so also inside a dialog that an action opens). An action
// left over when the driver is destroyed fails the test.
//
//   ModalDriver driver;
//   QString text;
//   driver.then([&](QWidget* box) { text = ModalDriver::messageText(box); })
//         .then(ModalDriver::clicking("OK"));
//   codeThatShowsABox();
class ModalDriver
{
public:
    using Action = std::function<void(QWidget* modal)>;

    ModalDriver();
    ~ModalDriver();

    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    ModalDriver& then(Action action);
    // The same for an action meant for a message box: any other modal
    // window on top (a progress window the code shows while it works) is
    // waited past, not handed the action.
    ModalDriver& thenOnMessageBox(Action action);
    // The same for an action meant for the modal window that which picks.
    using Choice = std::function<bool(QWidget* modal)>;
    ModalDriver& thenOn(Choice which, Action action);
    // The actions that have not found their dialog yet.
    int pending() const { return static_cast<int>(m_actions.size()); }

    // Clicks the visible button with that text ("&" ignored), or the
    // standard button of a message box or button box (Cancel of a file
    // dialog too); a missing button fails the test and closes the dialog.
    static void click(QWidget* modal, const QString& buttonText);
    static void click(QWidget* modal, QMessageBox::StandardButton button);
    // Replaces the text of the line edit with that index (in creation
    // order) by typing text into it.
    static void type(QWidget* modal, const QString& text, int field = 0);
    // Presses and releases the key in the widget that has the dialog's
    // keyboard focus (the dialog itself when none has), so that a key the
    // widget leaves alone reaches the dialog, as Return does.
    static void pressKey(QWidget* modal, Qt::Key key);
    // Chooses the path in a (non-native) file dialog and accepts it.
    static void pickFile(QWidget* modal, const QString& path);
    // The text of a message box; empty for other dialogs.
    static QString messageText(QWidget* modal);
    // How many message boxes are on the screen: one question at a time.
    static int shownMessageBoxes();

    static Action clicking(const QString& buttonText);
    static Action clicking(QMessageBox::StandardButton button);
    static Action typing(const QString& text, int field = 0);
    static Action pressingKey(Qt::Key key);
    static Action picking(const QString& path);
    // The patient editor given a name, typed into its empty name field,
    // and confirmed with OK; a dialog without that field fails the test and
    // is closed.
    static Action namingPatient(const QString& name);

private:
    void arm(int milliseconds);
    void poll();

    struct Step
    {
        Action action;
        // Any modal window on top where empty.
        Choice which;
    };

    ModalDriver& queue(Step step);

    QObject m_context;
    std::deque<Step> m_actions;
    bool m_armed = false;
};

} // namespace krv::test
