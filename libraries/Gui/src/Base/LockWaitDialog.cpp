#include "Base/LockWaitDialog.h"

#include "Base/InputGate.h"

#include <QApplication>
#include <QProgressDialog>

LockWaitDialog::LockWaitDialog(const QString& what) : m_what(what) {}

LockWaitDialog::~LockWaitDialog()
{
    delete m_dialog.data();
}

bool LockWaitDialog::keepWaiting()
{
    // Without widgets (a program without a window) the wait is silent.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return true;
    if (!m_waiting.isValid()) {
        m_waiting.start();
        // From the first turn, before the dialog shows: the dialog, a
        // window that opens later, takes its own input.
        m_gate = std::make_unique<InputGate>();
    }
    if (!m_dialog && m_waiting.elapsed() >= showAfterMilliseconds)
        show();
    QCoreApplication::processEvents();
    return !m_dialog || !m_dialog->wasCanceled();
}

DataIOManager::LockWait LockWaitDialog::asLockWait()
{
    return [this] { return keepWaiting(); };
}

void LockWaitDialog::show()
{
    m_dialog = new QProgressDialog(QApplication::activeWindow());
    m_dialog->setWindowTitle(QApplication::translate("LockWaitDialog", "Waiting for Another Program"));
    m_dialog->setLabelText(
        QApplication::translate("LockWaitDialog",
                                "%1 waits for another program that is storing patients into the same "
                                "repository folder.\n\nCancel gives up waiting: nothing is written or removed, "
                                "and the patient stays here as it is.")
            .arg(m_what));
    // A busy indicator: how long the other program takes is not known.
    m_dialog->setRange(0, 0);
    m_dialog->setWindowModality(Qt::ApplicationModal);
    m_dialog->setMinimumDuration(0);
    m_dialog->setAutoClose(false);
    m_dialog->setAutoReset(false);
    m_dialog->show();
}
