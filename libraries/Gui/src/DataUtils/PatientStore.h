#pragma once

#include "Data/DataPointer.h"
#include "krvGuiExport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class CaError;
class Data;
class Patient;
class QWidget;

// Stores patients for the application and deals with the copies that a
// second program on the same repository makes stale. When another program
// changed or removed a patient's file after this program read it, nothing
// is written (DataIOManager::storePatient), and the copy in memory is
// dropped: read again from its file when it was changed, and, when it is
// the application's current patient, the copy read again (or none) becomes
// current, on the same study and item where they still exist.
//
// What this program had changed in a stale copy cannot be merged with the
// other program's work. The one rule for every path: the current patient's
// copy that holds such changes is never dropped unasked. A path that can
// ask puts the one question first (askToLetGo), naming the patient, its
// file, what the other program did and what would be lost in the words of
// the window (ItemWords); No keeps the copy current as it is, unstored,
// and the next store asks again. A path that cannot ask keeps it the same
// way. A stale copy with nothing changed here is read again quietly.
// Nothing is shown here but the question and through tell and tellGaveUp:
// callers choose their own channel.
class KRV_GUI_EXPORT PatientStore
{
public:
    // What becomes of the current patient's stale copy that holds changes
    // made here. Any other stale copy is dropped.
    enum class StaleCopy {
        // Dropped: the user let it go already (Remove Patient).
        Drop,
        // Kept as it is, unstored, by a path that cannot ask (a batch run).
        Keep,
        // Dropped only when the user says Yes to the one question.
        Ask
    };

    // What another program did to the file after this program read it.
    enum class Elsewhere { Nothing, Changed, Removed };

    // How a store or removal that waited for another program's store ended
    // without doing anything.
    enum class GaveUp {
        No,
        // The user cancelled the wait: a notice, since nothing went wrong.
        Cancelled,
        // The other program stored for longer than a store waits.
        TimedOut
    };

    // What a store or removal that gave up was about, for its words.
    enum class Work {
        // The store of the current patient: what it holds stays, to be
        // stored at its next store.
        StoreCurrent,
        // The store of another copy, which the caller says what becomes of.
        StoreCopy,
        Removal
    };

    // The words of the one question where a path has its own; empty parts
    // take the common ones. %1 in question is the patient's name in quotes.
    struct Asking
    {
        QWidget* parent = nullptr;
        QString title;
        // The line the user answers ("Exit without storing the patient %1?").
        QString question;
        // What No keeps, the last paragraph.
        QString onNo;
    };

    struct Result
    {
        // Written to its file.
        bool stored = false;
        // Not written, because another program changed or removed the file;
        // the copy in memory is let go of.
        bool staleCopyDropped = false;
        // Not written, because another program changed or removed the file;
        // the copy is kept as it is here, with what was changed in it, as
        // the user answered or since the path could not ask.
        bool staleCopyKept = false;
        // The user answered the one question.
        bool asked = false;
        // The copy let go of could not be read again from its file, which
        // another program changed (another user's private file, a damaged
        // one): the patient is closed if it was the current one, and the
        // user is told so (tell).
        bool notReadAgain = false;
        // Why not, in plain words (krv::errorReason).
        QString notReadAgainReason;
        Elsewhere elsewhere = Elsewhere::Nothing;
        GaveUp gaveUp = GaveUp::No;
        // What this program had changed in the stale copy and not stored,
        // one line each in the words of the window; after another failure,
        // what was not stored since the patient was last read or stored.
        QStringList lost;
        // For the user: with a stale copy, which patient, what happened to
        // it and what became of the copy; after giving up a wait, the words
        // of gaveUpWords; after any other failure, why it failed.
        QString message;
        // The copy read again; null when the file was removed or could not
        // be read.
        DataPointer<Patient> fresh;
    };

    // A null patient is stored at once. While another program stores into
    // the same repository folder, the store waits under a dialog that lets
    // the user give up (LockWaitDialog): the copy is then kept unstored.
    static Result store(const DataPointer<Patient>& patient, StaleCopy stale, const Asking& asking);
    // The same with the common words of the question.
    static Result store(const DataPointer<Patient>& patient, StaleCopy stale = StaleCopy::Keep);
    // For a patient that the user chose again, or that is about to be
    // worked on: when its file changed or went since this program read or
    // wrote it, the copy is dealt with as by store, and nothing is written;
    // otherwise nothing happens.
    static Result refresh(const DataPointer<Patient>& patient, StaleCopy stale, const Asking& asking);
    static Result refresh(const DataPointer<Patient>& patient, StaleCopy stale = StaleCopy::Keep);
    // Registers what follows every store of a patient that wrote it (work
    // that waited for the patient's store, such as copies put in place for
    // it), called after the store, in the thread that stored.
    static void whenStored(const std::function<void(const Patient&)>& listener);
    // The one question, for a result that did not store the patient: what
    // the other program did, or why the store failed, what would be lost,
    // and what No keeps. True when the user lets the copy go.
    static bool askToLetGo(const Patient& patient, const Result& result, const Asking& asking);
    // For a result that did not store the patient for a reason of this
    // program's side (its folder gone, a wait given up), not another
    // program's work: true, after logging why it was not stored, when
    // nothing was changed in it since it was read or stored, so that it is
    // let go of without a question, as nothing is lost with it.
    static bool letGoUnchanged(const Patient& patient, const Result& result);
    // Tells of a dropped copy: in a box ("UWARNING") when something was
    // lost with it unasked or when it could not be read again, else only in
    // the log, as the copy read again holds all there is or the user chose
    // so; a kept copy only in the log. Nothing for any other result.
    static void tell(const Result& result);

    // How the store or removal that failed with error gave up its wait;
    // No for any other error.
    static GaveUp gaveUp(const CaError& error);
    // The words for a store or removal of patient that gave up waiting
    // (gaveUp not No), without the names of the program's classes: what
    // happened (which lock file and whose, when it is another user's),
    // that nothing was written (or removed), that the changes are
    // still here and when they are stored, or what the user can do. Empty
    // for any other error.
    static QString gaveUpWords(const CaError& error, const Patient& patient, Work work);
    // Shows them: a notice ("UINFO") after Cancel, a warning ("UWARNING")
    // after the give-up.
    static void tellGaveUp(GaveUp how, const QString& words);

    // The item of the fresh copy that is the stale copy's item (the same
    // GUID); null when there is none or either is null.
    static DataPointer<Data> sameItemIn(const DataPointer<Patient>& fresh, const Data* item);
    // Why a store failed, in plain words: the messages of the error chain
    // (krv::errorWords) without the tree's own one of a failed write, which
    // names no cause; the cause below it says what failed, in the codec's or
    // the system's words.
    static QString failureWords(const CaError& error);
    // The patient's name in quotes, or "without name", for messages.
    static QString nameOf(const Patient& patient);
    // After the current patient closed was let go of without a copy in its
    // place: the sentence that names the patient opened in its place since
    // (the patient manager opens the first of its table), with its file;
    // empty when none is open, or closed still is.
    static QString openedInstead(const DataPointer<Patient>& closed);
    // When the current patient is stored next, as the user brings it about.
    static QString nextStores();

    PatientStore() = delete;

private:
    // Stores the patient, under the dialog of a wait for another program.
    static CaError waitAndStore(const DataPointer<Patient>& patient);
    // The registry of whenStored.
    static std::vector<std::function<void(const Patient&)>>& storedListeners();
    static Result staleCopy(const DataPointer<Patient>& patient, Elsewhere elsewhere, StaleCopy stale,
                            const Asking& asking);
    // Whether the path lets go of the current patient's copy holding
    // changes made here: result says what the other program did.
    static bool mayDrop(const DataPointer<Patient>& patient, StaleCopy stale, const Asking& asking,
                        Result& result);
    // Reads the copy again, or lets it go when the file was removed, and
    // says so in result.
    static void drop(const DataPointer<Patient>& patient, Result& result);
    // The first paragraph of the message of a stale copy.
    static QString happened(const Patient& patient, Elsewhere elsewhere);
    // The fresh copy (or none) in place of the stale one as the current
    // patient, when the stale one is current.
    static void replaceCurrent(const DataPointer<Patient>& stale, const DataPointer<Patient>& fresh);
};
