#pragma once

#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QString>
#include <QStringList>

class Data;
class Patient;

// Stores patients for the application and deals with the copies that a
// second program on the same repository makes stale. When another program
// changed or removed a patient's file after this program read it, nothing
// is written (DataIOManager::storePatient): the copy in memory is dropped,
// read again from its file when it was changed, and, when it is the
// application's current patient, the copy read again (or none) becomes
// current, on the same study and item where they still exist. What this
// program had changed in the dropped copy cannot be merged with the other
// program's work; it is named in the message, in the words of the window
// (ItemWords). Nothing is shown here but through tell: callers choose
// their own channel.
class KRV_GUI_EXPORT PatientStore
{
public:
    // What becomes of a copy that another program made stale.
    enum class StaleCopy {
        // Let go of at once, as above.
        Drop,
        // Kept as it is, for a caller that asks the user first.
        Keep
    };

    // What another program did to the file after this program read it.
    enum class Elsewhere { Nothing, Changed, Removed };

    struct Result
    {
        // Written to its file.
        bool stored = false;
        // Not written, because another program changed or removed the file;
        // the copy in memory is let go of.
        bool staleCopyDropped = false;
        Elsewhere elsewhere = Elsewhere::Nothing;
        // What this program had changed in the stale copy and not stored,
        // one line each in the words of the window; after another failure,
        // what was not stored since the patient was last read or stored.
        QStringList lost;
        // For the user: with staleCopyDropped, which patient and what
        // happened to it; after any other failure, why it failed.
        QString message;
        // The copy read again; null when the file was removed or could not
        // be read.
        DataPointer<Patient> fresh;
    };

    // A null patient is stored at once. While another program stores into
    // the same repository folder, the store waits under a dialog that lets
    // the user give up (LockWaitDialog): the copy is then kept unstored.
    static Result store(const DataPointer<Patient>& patient, StaleCopy stale = StaleCopy::Drop);
    // For a patient that the user chose again: when its file changed or
    // went since this program read or wrote it, the copy is dropped as by
    // store, and nothing is written; otherwise nothing happens.
    static Result refresh(const DataPointer<Patient>& patient);
    // Tells of a dropped copy: in a box ("UWARNING") when something was
    // lost with it, else only in the log, as the copy read again holds all
    // there is. Nothing for any other result.
    static void tell(const Result& result);

    // The item of the fresh copy that is the stale copy's item (the same
    // GUID); null when there is none or either is null.
    static DataPointer<Data> sameItemIn(const DataPointer<Patient>& fresh, const Data* item);
    // The patient's name in quotes, or "without name", for messages.
    static QString nameOf(const Patient& patient);

    PatientStore() = delete;

private:
    static Result staleCopy(const DataPointer<Patient>& patient, Elsewhere elsewhere, StaleCopy stale);
    // The fresh copy (or none) in place of the stale one as the current
    // patient, when the stale one is current.
    static void replaceCurrent(const DataPointer<Patient>& stale, const DataPointer<Patient>& fresh);
};
