#pragma once

#include "IO/DataIOManager.h"
#include "krvGuiExport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

#include <memory>

class InputGate;
class QProgressDialog;

// Shown while a store or a removal of a patient waits for another program
// that is storing into the same repository folder: the window stays alive
// meanwhile, says what it waits for, and the user may give the wait up, in
// which case nothing is written and what the program holds in memory stays.
// A wait shorter than a blink shows nothing. From the first moment of the
// wait until the object goes, the windows that were open when it began
// refuse the user's input, as under a modal dialog (InputGate): nothing the
// user clicks or types there meanwhile runs in the middle of the work, nor
// reaches the window afterwards. The dialog, and any box that opens during
// the wait (a warning from a timer, the dialog of a wait inside this one),
// take their own input.
class KRV_GUI_EXPORT LockWaitDialog
{
public:
    // what: the work that waits, as the dialog names it ("Storing the
    // patient "Doe"").
    explicit LockWaitDialog(const QString& what);
    ~LockWaitDialog();

    LockWaitDialog(const LockWaitDialog&) = delete;
    LockWaitDialog& operator=(const LockWaitDialog&) = delete;

    // For DataIOManager: true while the user lets the wait go on.
    bool keepWaiting();
    DataIOManager::LockWait asLockWait();

    // How long a wait goes on before the dialog shows.
    static constexpr int showAfterMilliseconds = 300;

private:
    void show();

    QString m_what;
    QElapsedTimer m_waiting;
    QPointer<QProgressDialog> m_dialog;
    std::unique_ptr<InputGate> m_gate;
};
