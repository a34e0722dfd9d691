#include "BatchRunWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>
#include <QWidget>

namespace fovelan::test {

BatchRunWait waitForBatchRunEnd(const QWidget& moduleWidget, int timeoutMs)
{
    // Each run makes a dialog of its own; an earlier one may still wait for
    // its deletion.
    const QList<QProgressDialog*> dialogs = moduleWidget.findChildren<QProgressDialog*>();
    const QPointer<QProgressDialog> dialog = dialogs.isEmpty() ? nullptr : dialogs.last();

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [&timedOut] { timedOut = true; });
    if (timeoutMs >= 0)
        deadline.start(timeoutMs);

    BatchRunWait wait;
    // The dialog is hidden only by an event of this thread, and the deadline
    // is one: waiting for the next event misses neither.
    while (dialog && dialog->isVisible() && !timedOut) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        ++wait.passes;
    }
    wait.ended = !dialog || !dialog->isVisible();
    return wait;
}

} // namespace fovelan::test
