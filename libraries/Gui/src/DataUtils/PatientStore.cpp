/*
 * Writes patients through DataIOManager and turns each outcome into a Result that holds flags,
 * lost changes and a finished message. A store that meets a file changed or removed elsewhere, and
 * a refresh that finds one, both go to staleCopy. There mayDrop decides, asking the user if need
 * be, and drop reads the file again and swaps the current patient. The state shared between calls
 * is the listener list and the application's current patient, study and item. Callers get the
 * Result first and show it afterwards, through tell or tellGaveUp.
 */
#include "DataUtils/PatientStore.h"

#include "AppBase/AppBase.h"
#include "Base/CaError.h"
#include "Base/ErrorWords.h"
#include "Base/LockWaitDialog.h"
#include "Base/LogLine.h"
#include "Base/URI.h"
#include "Base/UserDialogs.h"
#include "Data/DataTree.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataIterator.h"
#include "DataUtils/ItemWords.h"
#include "IO/DataIOManager.h"
#include "IO/StoreLock.h"

namespace {

// The item of that GUID below root, the root itself included; null for none.
DataPointer<Data> findByGuid(Data* root, const QString& guid)
{
    // An empty GUID would match the first item that has none, so it finds nothing. A null item
    // ends here too, since guidOf gives it an empty GUID.
    if (guid.isEmpty())
        return DataPointer<Data>();
    // The walk follows four kinds of link, so an item held only by a study or by a result is found
    // as well as a child. The first match ends it.
    for (DataIterator position(root, DataIterator::CHILD | DataIterator::STUDY | DataIterator::DATA
                                         | DataIterator::PROCESS_DATA);
         position.isValid(); ++position) {
        if (position->getGUID() == guid)
            return DataPointer<Data>(position.get());
    }
    return DataPointer<Data>();
}

// Null becomes an empty GUID, which findByGuid answers with null, so callers need no check of
// their own.
QString guidOf(const Data* item)
{
    return item ? item->getGUID() : QString();
}

// The words of an error as a sentence of their own.
QString sentence(const QString& words)
{
    // Error words may or may not end in a full stop: "No access" becomes "No access.", while "No
    // access." stays as it is instead of getting two.
    return words.endsWith(QLatin1Char('.')) ? words : words + QLatin1Char('.');
}

} // namespace

QString PatientStore::failureWords(const CaError& error)
{
    // The id passed along is the tree's own message of a failed write, which is left out so that
    // the cause below it is what the user reads.
    return krv::errorWords(error, DataTree::TREE_WRITE_ERROR);
}

QString PatientStore::nameOf(const Patient& patient)
{
    // The quotes belong to the name, so a sentence built around it must not add its own; a patient
    // without a name reads: The patient without name.
    return patient.getName().isEmpty() ? QStringLiteral("without name")
                                       : QLatin1Char('"') + patient.getName() + QLatin1Char('"');
}

QString PatientStore::nextStores()
{
    // A fragment in lower case without a full stop: askToLetGo and gaveUpWords put it after a
    // colon or a comma and close the sentence themselves.
    return QStringLiteral("when you leave the patient manager, choose another patient or quit");
}

std::vector<std::function<void(const Patient&)>>& PatientStore::storedListeners()
{
    // Built at the first call, so a listener can be registered during static initialization of
    // another source file, whatever the order.
    static std::vector<std::function<void(const Patient&)>> listeners;
    return listeners;
}

void PatientStore::whenStored(const std::function<void(const Patient&)>& listener)
{
    // There is no way to take a listener out again, so whatever it captures must stay valid for
    // later stores. A listener must not register another one while it runs, as store is then
    // looping over this same list.
    storedListeners().push_back(listener);
}

CaError PatientStore::waitAndStore(const DataPointer<Patient>& patient)
{
    // The wait, and with it the hold on the user's input, ends with the
    // store: the question that may follow is the user's to answer.
    LockWaitDialog wait(QStringLiteral("Storing the patient %1").arg(nameOf(*patient)));
    // The patient is dereferenced for the title of the dialog, so it must not be null; store
    // checks that before it calls.
    return DataIOManager::storePatient(patient, wait.asLockWait());
}

PatientStore::Result PatientStore::store(const DataPointer<Patient>& patient, StaleCopy stale, const Asking& asking)
{
    Result result;
    // Nothing to store counts as success, so a caller that tests stored simply goes on. The
    // listeners are not called, as they take a patient by reference.
    if (!patient) {
        result.stored = true;
        return result;
    }
    const CaError error = waitAndStore(patient);
    // Listeners run after a successful write alone, and before the caller sees the result. The
    // other branches leave stored false.
    if (error == CaError::nullError) {
        result.stored = true;
        for (const auto& listener : storedListeners())
            listener(*patient);
        return result;
    }
    // The two errors of another program's work are picked out by id before any other failure. They
    // leave with the Result that staleCopy fills, not the one begun here.
    if (error.getId() == DataIOManager::changedElsewhereError)
        return staleCopy(patient, Elsewhere::Changed, stale, asking);
    if (error.getId() == DataIOManager::removedElsewhereError)
        return staleCopy(patient, Elsewhere::Removed, stale, asking);
    result.gaveUp = gaveUp(error);
    if (result.gaveUp == GaveUp::No) {
        result.message = failureWords(error);
    } else {
        // Only the current patient has a next store to promise, so any other copy gets the shorter
        // words, which say just that nothing was written.
        const bool current = AppBase::getCurrentPatient() == patient;
        result.message = gaveUpWords(error, *patient, current ? Work::StoreCurrent : Work::StoreCopy);
    }
    // Asked after the failed store, while the copy still holds its changes. letGoUnchanged reads
    // an empty list as proof that nothing would be lost.
    result.lost = ItemWords::describe(DataIOManager::unstoredChanges(patient.get()));
    return result;
}

PatientStore::Result PatientStore::store(const DataPointer<Patient>& patient, StaleCopy stale)
{
    return store(patient, stale, Asking());
}

PatientStore::Result PatientStore::refresh(const DataPointer<Patient>& patient, StaleCopy stale)
{
    return refresh(patient, stale, Asking());
}

PatientStore::Result PatientStore::refresh(const DataPointer<Patient>& patient, StaleCopy stale,
                                           const Asking& asking)
{
    if (patient) {
        // Compares the file with what the patient remembers of it, without writing. Changed and
        // Missing lead to the same handling as the two errors of a store.
        switch (DataIOManager::storedFileState(patient.get())) {
        case krv::FileIdentity::Comparison::Same:
            break;
        case krv::FileIdentity::Comparison::Changed:
            return staleCopy(patient, Elsewhere::Changed, stale, asking);
        case krv::FileIdentity::Comparison::Missing:
            return staleCopy(patient, Elsewhere::Removed, stale, asking);
        case krv::FileIdentity::Comparison::NotRegular:
            // No other program's work to take over: the copy stays, and its
            // store says what is wrong.
            break;
        }
    }
    // A Result with its defaults: stored is false here although nothing failed, so after a refresh
    // look at the stale copy flags instead. tell stays silent for it.
    return Result();
}

void PatientStore::tell(const Result& result)
{
    // The kept copy is tested first, and a Result that is neither kept nor dropped falls out at
    // the next test, so tell may be called with any outcome.
    if (result.staleCopyKept) {
        KRV_INFO << result.message;
        return;
    }
    if (!result.staleCopyDropped)
        return;
    // Two lost changes that the user agreed to lose go to the log, and the same two lost unasked
    // bring the warning. A copy that could not be read again warns even if nothing was lost.
    if ((result.lost.isEmpty() || result.asked) && !result.notReadAgain)
        KRV_INFO << result.message;
    else
        KRV_UWARNING << result.message;
}

bool PatientStore::askToLetGo(const Patient& patient, const Result& result, const Asking& asking)
{
    // Fully decoded, so that a folder name with a space is shown with the space and not as %20.
    const QString file = patient.location().path(QUrl::FullyDecoded);
    QString question = asking.question;
    QString title = asking.title;
    QString reason;
    // Each case gives the reason and fills in the title and question that the caller left empty,
    // so a path may bring its own question and still use the common title.
    switch (result.elsewhere) {
    case Elsewhere::Changed:
        reason = QStringLiteral("Another program changed it after this program read it (file %1); it is not stored "
                                "over the other program's work.")
                     .arg(file);
        if (question.isEmpty())
            question = QStringLiteral("Read the patient %1 again from its file, without what was changed here?");
        if (title.isEmpty())
            title = QStringLiteral("Patient Changed by Another Program");
        break;
    case Elsewhere::Removed:
        reason = QStringLiteral("Another program removed it after this program read it (file %1); it is not stored "
                                "again.")
                     .arg(file);
        if (question.isEmpty())
            question = QStringLiteral("Let go of the patient %1, with what was changed here?");
        if (title.isEmpty())
            title = QStringLiteral("Patient Removed by Another Program");
        break;
    case Elsewhere::Nothing:
        // After a wait was given up the message is already made of whole sentences; after any
        // other failure it is a bare cause and needs the words around it.
        reason = result.gaveUp == GaveUp::No ? QStringLiteral("It could not be stored. Reason: %1").arg(result.message)
                                             : result.message;
        if (question.isEmpty())
            question = QStringLiteral("Let go of what was changed in the patient %1 here?");
        if (title.isEmpty())
            title = QStringLiteral("Patient Not Stored");
        break;
    }
    // An empty list does not make the question claim that nothing is lost; it falls back to a
    // general warning. Two entries a and b become two lines, "- a" and "- b".
    const QString loss =
        result.lost.isEmpty()
            ? QStringLiteral("What was changed in it since it was last stored would be lost.")
            : QStringLiteral("What was changed in it here and not stored would be lost:\n- ")
                  + result.lost.join(QStringLiteral("\n- "));
    const QString onNo = asking.onNo.isEmpty()
                             ? QStringLiteral("No keeps it open as it is here, unstored, until its next store: %1.")
                                   .arg(nextStores())
                             : asking.onNo;
    const krv::UserDialogs::Question box{
        asking.parent ? asking.parent : (AppBase::instance() ? AppBase::instance()->getMainWindow() : nullptr),
        // Giving up the wait was the user's own choice: nothing went wrong.
        result.gaveUp == GaveUp::Cancelled ? QMessageBox::Question : QMessageBox::Warning,
        title,
        question.arg(nameOf(patient)),
        QMessageBox::Yes | QMessageBox::No,
        QMessageBox::No,
        reason + QStringLiteral("\n\n") + loss + QStringLiteral("\n\n") + onNo};
    // Anything but an explicit Yes counts as No, so the changes stay unless the user clearly gave
    // them up.
    return krv::UserDialogs::ask(box) == QMessageBox::Yes;
}

bool PatientStore::letGoUnchanged(const Patient& patient, const Result& result)
{
    // Stored and stale results are settled elsewhere, and a result with lost changes needs the
    // user's answer. What remains is a failure on this side with nothing at stake.
    if (result.stored || result.staleCopyDropped || result.staleCopyKept || !result.lost.isEmpty())
        return false;
    KRV_INFO << "The patient " << nameOf(patient) << " was let go of without a store, as nothing had been changed in it: "
             << result.message;
    return true;
}

PatientStore::GaveUp PatientStore::gaveUp(const CaError& error)
{
    // Success and ordinary failures both give No, so No alone does not tell whether the work was
    // done.
    if (error == CaError::nullError)
        return GaveUp::No;
    if (error.getId() == DataIOManager::cancelledError)
        return GaveUp::Cancelled;
    if (error.getId() == DataIOManager::busyError)
        return GaveUp::TimedOut;
    return GaveUp::No;
}

// Builds the text in three steps: who held up the work, what was therefore not done, and what the
// user can do next. The pieces end in a space where another sentence follows.
QString PatientStore::gaveUpWords(const CaError& error, const Patient& patient, Work work)
{
    const GaveUp how = gaveUp(error);
    if (how == GaveUp::No)
        return QString();
    const QString name = nameOf(patient);
    QString text;
    if (how == GaveUp::Cancelled) {
        text = QStringLiteral("You cancelled the wait for another program that is storing patients into the same "
                              "repository folder. ");
    } else {
        // Another user's lock file may be held for good, by whoever may
        // write into the folder: the user learns which file and whose.
        const QString othersLockFile = krv::StoreLock::othersLockFile(error);
        // Taken from the wait's own limit, so the number in the message follows when that limit is
        // changed.
        const QString seconds = QString::number(krv::StoreLock::longestWait.count());
        text = othersLockFile.isEmpty()
                   ? QStringLiteral("Another program has been storing patients into the same repository folder for "
                                    "more than %1 seconds")
                         .arg(seconds)
                   : QStringLiteral("Another program has held %1 for more than %2 seconds")
                         .arg(othersLockFile, seconds);
        // Completes either sentence above, as in: Another program has held F for more than N
        // seconds, so the removal of the patient "A" was given up.
        text += QStringLiteral(", so the %1 of the patient %2 was given up. ")
                    .arg(work == Work::Removal ? QStringLiteral("removal") : QStringLiteral("store"), name);
    }
    // Named once: the give-up's first sentence names the patient already.
    const QString subject = how == GaveUp::Cancelled ? QStringLiteral("the patient ") + name : QStringLiteral("it");
    switch (work) {
    case Work::StoreCurrent:
        text += QStringLiteral("Nothing was written: what was changed in %1 here is still here, unstored. ").arg(subject);
        // After a cancel the text just names the next store; after a time-out it first advises
        // waiting for the other program.
        text += how == GaveUp::Cancelled
                    ? QStringLiteral("It is stored at its next store: %1.").arg(nextStores())
                    // The user knows best when the other program is done.
                    : QStringLiteral("Try again when the other program is done: it is stored at its next store, %1.")
                          .arg(nextStores());
        break;
    case Work::StoreCopy:
        text += QStringLiteral("Nothing of %1 was written.").arg(subject);
        break;
    case Work::Removal:
        text += QStringLiteral("Nothing was removed: %1 is still here as it is. Remove it again when the other "
                               "program is done.")
                    .arg(subject);
        break;
    }
    return text;
}

void PatientStore::tellGaveUp(GaveUp how, const QString& words)
{
    // GaveUp::No shows nothing, so the call needs no test before it.
    if (how == GaveUp::Cancelled)
        KRV_UINFO << words;
    else if (how == GaveUp::TimedOut)
        KRV_UWARNING << words;
}

QString PatientStore::happened(const Patient& patient, Elsewhere elsewhere)
{
    // Pass Changed or Removed: any value but Removed reads as "changed". The three values go in
    // with one arg call, so a name that contains "%2" is not itself filled in. The space at the
    // end joins the next sentence.
    return QStringLiteral("The patient %1 was %2 by another program after this program read it (file %3). ")
        .arg(nameOf(patient),
             elsewhere == Elsewhere::Removed ? QStringLiteral("removed") : QStringLiteral("changed"),
             patient.location().path(QUrl::FullyDecoded));
}

PatientStore::Result PatientStore::staleCopy(const DataPointer<Patient>& patient, Elsewhere elsewhere,
                                             StaleCopy stale, const Asking& asking)
{
    Result result;
    result.elsewhere = elsewhere;
    // Collected before the decision, because mayDrop judges by this list, the question shows it,
    // and the final message repeats it after the copy has been replaced.
    result.lost = ItemWords::describe(DataIOManager::unstoredChanges(patient.get()));
    if (!mayDrop(patient, stale, asking, result)) {
        result.staleCopyKept = true;
        result.message = happened(*patient, elsewhere)
                         + QStringLiteral("It was not stored here, so that the other program's work is kept, and "
                                          "stays open as it is here, with what was changed in it here and not "
                                          "stored:\n- ")
                         + result.lost.join(QStringLiteral("\n- "));
        // A copy is kept only when mayDrop found changes in it, so the list in this message has at
        // least one line. The current patient was not touched.
        return result;
    }
    drop(patient, result);
    return result;
}

bool PatientStore::mayDrop(const DataPointer<Patient>& patient, StaleCopy stale, const Asking& asking,
                           Result& result)
{
    // Only the user's own work is asked about: a copy with nothing changed
    // here holds nothing the file lacks, and any copy but the current
    // patient's is a path's own (a batch run's), which tells what it lost.
    if (result.lost.isEmpty() || AppBase::getCurrentPatient() != patient)
        return true;
    // From here on the copy is the current patient's and holds changes, so the caller's choice
    // counts; in the cases above it is not looked at.
    switch (stale) {
    case StaleCopy::Drop:
        return true;
    case StaleCopy::Keep:
        return false;
    case StaleCopy::Ask:
        break;
    }
    // Set whatever the answer will be. After a Yes, tell uses it to write to the log alone, as the
    // user has seen the list of losses.
    result.asked = true;
    return askToLetGo(*patient, result, asking);
}

void PatientStore::drop(const DataPointer<Patient>& patient, Result& result)
{
    // Noted before replaceCurrent runs; afterwards the stale copy is no longer the current one and
    // the comparison would give false.
    const bool current = AppBase::getCurrentPatient() == patient;
    QString text = happened(*patient, result.elsewhere);
    // With the file gone there is nothing to read, so fresh stays null and replaceCurrent leaves
    // no patient current.
    if (result.elsewhere == Elsewhere::Removed) {
        text += QStringLiteral("It was not stored again here and has been taken off the list.");
    } else {
        // Loaded into a new object, which reaches the result only after a successful load, so a
        // half-read patient never becomes current.
        DataPointer<Patient> fresh(new Patient);
        // Read again from the repository it lives in, whatever the settings
        // name by now.
        fresh->setStored(krv::FileIdentity(), krv::ItemDigests(), patient->place());
        const CaError error = DataIOManager::loadPatient(patient->location(), fresh);
        if (error == CaError::nullError) {
            result.fresh = fresh;
            text += QStringLiteral("It was not stored here, so that the other program's work is kept, and has been "
                                   "read again from its file.");
        } else {
            // The other program's version cannot be had, and no copy here
            // may be stored over it: the file stays as it is, listed, for
            // when it can be read.
            result.notReadAgain = true;
            // The message names the file already.
            result.notReadAgainReason = krv::errorReason(error, patient->location().path(QUrl::FullyDecoded));
            text += QStringLiteral("It was not stored here, so that the other program's work is kept, but it could "
                                   "not be read again from its file: %1 ")
                        .arg(sentence(result.notReadAgainReason));
            text += current ? QStringLiteral("The patient has been closed. Its file is left as it is, on the list of "
                                             "patients: choose it again once the file can be read.")
                            : QStringLiteral("Its file is left as it is, on the list of patients.");
        }
    }
    result.staleCopyDropped = true;
    // Must come before openedInstead, which looks at what is current after the swap. For a copy
    // that is not current it changes nothing.
    replaceCurrent(patient, result.fresh);
    // Whatever shows the current patient may open another one in its place
    // at once, behind the box that tells of it.
    if (current && !result.fresh)
        text += openedInstead(patient);
    if (result.lost.isEmpty()) {
        text += QStringLiteral("\n\nNothing had been changed in it here.");
    } else {
        text += QStringLiteral("\n\nWhat had been changed in it here and not stored is lost:\n- ")
                + result.lost.join(QStringLiteral("\n- "));
    }
    result.message = text;
}

QString PatientStore::openedInstead(const DataPointer<Patient>& closed)
{
    const DataPointer<Patient> now = AppBase::getCurrentPatient();
    // Null means that no patient was opened, and closed itself that none took its place; neither
    // gives a sentence. Otherwise the text starts with a space, to follow the one before it.
    if (!now || now == closed)
        return QString();
    return QStringLiteral(" The patient %1 has been opened in its place (file %2).")
        .arg(nameOf(*now), now->location().path(QUrl::FullyDecoded));
}

void PatientStore::replaceCurrent(const DataPointer<Patient>& stale, const DataPointer<Patient>& fresh)
{
    // A copy of a batch run may go stale while the user works on another patient, which must stay
    // as it is.
    if (AppBase::getCurrentPatient() != stale)
        return;
    // Study and item are taken before the switch, as they belong to the stale copy and are needed
    // to find their counterparts by GUID.
    const DataPointer<Study> study = AppBase::getCurrentStudy();
    const DataPointer<Data> item = AppBase::getCurrentDataItem();
    AppBase::setCurrentPatient(fresh);
    // Set only if found: what the other program deleted is not selected again, and with no fresh
    // copy neither this nor the item below is set.
    if (const DataPointer<Study> sameStudy{sameItemIn(fresh, study.get())})
        AppBase::setCurrentStudy(sameStudy);
    if (const DataPointer<Data> sameItem = sameItemIn(fresh, item.get()))
        AppBase::setCurrentDataItem(sameItem);
}

DataPointer<Data> PatientStore::sameItemIn(const DataPointer<Patient>& fresh, const Data* item)
{
    return fresh ? findByGuid(fresh.get(), guidOf(item)) : DataPointer<Data>();
}
