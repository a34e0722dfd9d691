#pragma once

#include "IO/DataIOManager.h"
#include "krvGuiExport.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QString>

class QProgressDialog;

// Shown while a store or a removal of a patient waits for another program
// that is storing into the same repository folder: the window stays alive
// meanwhile, says what it waits for, and the user may give the wait up, in
// which case nothing is written and what the program holds in memory stays.
// A wait shorter than a blink shows nothing.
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
};
