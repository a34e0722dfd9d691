/*
 * Works modal dialogs from inside the event loop that they block in. Steps wait in a queue, and a
 * single-shot timer calls poll(), which hands the active modal widget to the front step once that
 * step accepts it. At most one poll is pending at a time, which m_armed records. The static
 * helpers do the clicking and typing; one that can't find its target fails the test and closes the
 * dialog, so that the code waiting in it can go on.
 */
#include "ModalDriver.h"

#include "GuiTestSession.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace krv::test {

namespace {

// The visible buttons below the dialog, in creation order.
QList<QAbstractButton*> visibleButtons(QWidget* modal)
{
    QList<QAbstractButton*> buttons;
    for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
        // Visibility is judged relative to the dialog, so the result does not depend on the dialog
        // itself being on the screen.
        if (button->isVisibleTo(modal))
            buttons << button;
    }
    return buttons;
}

// Takes out every "&", so a button labelled "&Save" compares equal to "Save".
QString withoutMnemonic(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

ModalDriver::ModalDriver() = default;

ModalDriver::~ModalDriver()
{
    // One failure for each step left, so the number of failures tells how many dialogs were
    // missing.
    for (std::size_t i = 0; i < m_actions.size(); ++i)
        ADD_FAILURE() << "A modal dialog that the test waited for never opened";
}

ModalDriver& ModalDriver::then(Action action)
{
    return queue({std::move(action), {}});
}

ModalDriver& ModalDriver::thenOnMessageBox(Action action)
{
    return thenOn([](QWidget* modal) { return qobject_cast<QMessageBox*>(modal) != nullptr; }, std::move(action));
}

ModalDriver& ModalDriver::thenOn(Choice which, Action action)
{
    // Braces fill Step in its declared order, the action first and then the choice.
    return queue({std::move(action), std::move(which)});
}

ModalDriver& ModalDriver::queue(Step step)
{
    m_actions.push_back(std::move(step));
    // With a poll already pending, that poll or one it arms reaches the new step; a second timer
    // would run two chains over one queue.
    if (!m_armed)
        arm(0);
    return *this;
}

void ModalDriver::arm(int milliseconds)
{
    m_armed = true;
    // The timer is bound to m_context, so a poll still pending when the driver is destroyed is
    // dropped and does not use a dead this.
    QTimer::singleShot(milliseconds, &m_context, [this] { poll(); });
}

void ModalDriver::poll()
{
    // Cleared before anything else, so that a step queued from inside the running action arms a
    // poll of its own.
    m_armed = false;
    if (m_actions.empty())
        return;
    QWidget* modal = QApplication::activeModalWidget();
    // Just the front step is tried: a later step never overtakes it, even if its choice would
    // accept this window. The wait repeats every 10 ms without a limit, until a window fits or the
    // driver is gone.
    if (!modal || (m_actions.front().which && !m_actions.front().which(modal))) {
        arm(10);
        return;
    }
    // Taken out of the queue before it runs. The action may open a dialog with its own event loop,
    // where the next poll changes the queue while this action is still on the stack.
    const Action action = std::move(m_actions.front().action);
    m_actions.pop_front();
    // Armed before the action runs: the next action may be meant for a
    // dialog that this one opens and waits in.
    if (!m_actions.empty())
        arm(0);
    action(modal);
}

void ModalDriver::click(QWidget* modal, const QString& buttonText)
{
    for (QAbstractButton* button : visibleButtons(modal)) {
        // The wanted text is compared as given, so callers pass "OK" and not "&OK". The match is
        // exact, and the first of several equal buttons wins.
        if (withoutMnemonic(button->text()) == buttonText) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "No button \"" << buttonText.toStdString() << "\" in " << describeModal(modal);
    closeModal(modal);
}

void ModalDriver::click(QWidget* modal, QMessageBox::StandardButton button)
{
    // Message boxes and dialogs lay out their standard buttons in button
    // boxes, whose codes are those of the message box.
    for (const QDialogButtonBox* buttons : modal->findChildren<QDialogButtonBox*>()) {
        // Null when this box lacks the button, so the search goes on to the next box.
        if (QAbstractButton* found = buttons->button(static_cast<QDialogButtonBox::StandardButton>(button))) {
            found->click();
            return;
        }
    }
    ADD_FAILURE() << "No standard button " << button << " in " << describeModal(modal);
    closeModal(modal);
}

void ModalDriver::type(QWidget* modal, const QString& text, int field)
{
    // Hidden line edits count towards the index too, unlike the buttons in click().
    const QList<QLineEdit*> edits = modal->findChildren<QLineEdit*>();
    if (field < 0 || field >= edits.size()) {
        ADD_FAILURE() << "No line edit " << field << " in " << describeModal(modal);
        closeModal(modal);
        return;
    }
    QLineEdit* edit = edits.at(field);
    edit->setFocus();
    edit->clear();
    // Sends a key event per character, so validators and textEdited() act as they do for a user,
    // which setText() would bypass.
    QTest::keyClicks(edit, text);
}

void ModalDriver::pressKey(QWidget* modal, Qt::Key key)
{
    // The dialog's own record of its focus widget, which holds even while the window is not the
    // active one.
    QWidget* focused = modal->focusWidget();
    QTest::keyClick(focused ? focused : modal, key);
}

void ModalDriver::pickFile(QWidget* modal, const QString& path)
{
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    if (!dialog) {
        ADD_FAILURE() << "Not a file dialog: " << describeModal(modal);
        closeModal(modal);
        return;
    }
    // Typed as a user would: selectFile() leaves a focused name edit alone.
    const QFileInfo file(path);
    // For "/tmp/in/a.png" the dialog moves to "/tmp/in" and the name field gets "a.png".
    dialog->setDirectory(file.absolutePath());
    auto* nameEdit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!nameEdit) {
        ADD_FAILURE() << "No file name field in " << describeModal(modal) << " (a native dialog?)";
        closeModal(modal);
        return;
    }
    nameEdit->setText(file.fileName());
    // Public as a dialog's slot; the file dialog checks the choice in it.
    static_cast<QDialog*>(dialog)->accept();
}

QString ModalDriver::messageText(QWidget* modal)
{
    const auto* box = qobject_cast<QMessageBox*>(modal);
    return box ? box->text() : QString();
}

int ModalDriver::shownMessageBoxes()
{
    int shown = 0;
    // Hidden top-level widgets are in this list as well, hence the visibility check.
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<const QMessageBox*>(widget) && widget->isVisible())
            ++shown;
    }
    return shown;
}

ModalDriver::Action ModalDriver::clicking(const QString& buttonText)
{
    // Captured by value, because the action runs long after the caller's argument may be gone.
    return [buttonText](QWidget* modal) { click(modal, buttonText); };
}

ModalDriver::Action ModalDriver::clicking(QMessageBox::StandardButton button)
{
    return [button](QWidget* modal) { click(modal, button); };
}

ModalDriver::Action ModalDriver::typing(const QString& text, int field)
{
    return [text, field](QWidget* modal) { type(modal, text, field); };
}

ModalDriver::Action ModalDriver::namingPatient(const QString& name)
{
    return [name](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
        if (!edit) {
            ADD_FAILURE() << "no name field in " << describeModal(dialog);
            closeModal(dialog);
            return;
        }
        edit->clear();
        QTest::keyClicks(edit, name);
        // Matched by its shown text, so the dialog must label the button "OK".
        click(dialog, QStringLiteral("OK"));
    };
}

ModalDriver::Action ModalDriver::pressingKey(Qt::Key key)
{
    return [key](QWidget* modal) { pressKey(modal, key); };
}

ModalDriver::Action ModalDriver::picking(const QString& path)
{
    return [path](QWidget* modal) { pickFile(modal, path); };
}

} // namespace krv::test
