#include "DataUtils/PatientStore.h"

#include "AppBase/AppBase.h"
#include "Base/LockWaitDialog.h"
#include "Base/URI.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "Base/LogLine.h"
#include "DataUtils/DataIterator.h"
#include "DataUtils/ItemWords.h"
#include "IO/DataIOManager.h"

namespace {

// The item of that GUID below root, the root itself included; null for none.
DataPointer<Data> findByGuid(Data* root, const QString& guid)
{
    if (guid.isEmpty())
        return DataPointer<Data>();
    for (DataIterator position(root, DataIterator::CHILD | DataIterator::STUDY | DataIterator::DATA
                                         | DataIterator::PROCESS_DATA);
         position.isValid(); ++position) {
        if (position->getGUID() == guid)
            return DataPointer<Data>(position.get());
    }
    return DataPointer<Data>();
}

QString guidOf(const Data* item)
{
    return item ? item->getGUID() : QString();
}

} // namespace

QString PatientStore::nameOf(const Patient& patient)
{
    return patient.getName().isEmpty() ? QStringLiteral("without name")
                                       : QLatin1Char('"') + patient.getName() + QLatin1Char('"');
}

PatientStore::Result PatientStore::store(const DataPointer<Patient>& patient, StaleCopy stale)
{
    Result result;
    if (!patient) {
        result.stored = true;
        return result;
    }
    LockWaitDialog wait(QStringLiteral("Storing the patient %1").arg(nameOf(*patient)));
    const CaError error = DataIOManager::storePatient(patient, wait.asLockWait());
    if (error == CaError::nullError) {
        result.stored = true;
        return result;
    }
    if (error.getId() == DataIOManager::changedElsewhereError)
        return staleCopy(patient, Elsewhere::Changed, stale);
    if (error.getId() == DataIOManager::removedElsewhereError)
        return staleCopy(patient, Elsewhere::Removed, stale);
    result.message = QString::fromStdString(error.toString());
    result.lost = ItemWords::describe(DataIOManager::unstoredChanges(patient.get()));
    return result;
}

PatientStore::Result PatientStore::refresh(const DataPointer<Patient>& patient)
{
    if (patient) {
        switch (DataIOManager::storedFileState(patient.get())) {
        case krv::FileIdentity::Comparison::Same:
            break;
        case krv::FileIdentity::Comparison::Changed:
            return staleCopy(patient, Elsewhere::Changed, StaleCopy::Drop);
        case krv::FileIdentity::Comparison::Missing:
            return staleCopy(patient, Elsewhere::Removed, StaleCopy::Drop);
        case krv::FileIdentity::Comparison::NotRegular:
            // No other program's work to take over: the copy stays, and its
            // store says what is wrong.
            break;
        }
    }
    return Result();
}

void PatientStore::tell(const Result& result)
{
    if (!result.staleCopyDropped)
        return;
    if (result.lost.isEmpty())
        KRV_INFO << result.message;
    else
        KRV_UWARNING << result.message;
}

PatientStore::Result PatientStore::staleCopy(const DataPointer<Patient>& patient, Elsewhere elsewhere,
                                             StaleCopy stale)
{
    Result result;
    result.elsewhere = elsewhere;
    result.lost = ItemWords::describe(DataIOManager::unstoredChanges(patient.get()));
    const bool removed = elsewhere == Elsewhere::Removed;
    const QString file = patient->location().path(QUrl::FullyDecoded);
    QString text = QStringLiteral("The patient %1 was %2 by another program after this program read it (file %3). ")
                       .arg(nameOf(*patient), removed ? QStringLiteral("removed") : QStringLiteral("changed"), file);
    if (stale == StaleCopy::Keep) {
        // The caller tells what would be lost.
        result.message = text + QStringLiteral("It was not stored here, so that the other program's work is kept.");
        return result;
    }
    if (removed) {
        text += QStringLiteral("It was not stored again here and has been taken off the list.");
    } else {
        DataPointer<Patient> fresh(new Patient);
        const CaError error = DataIOManager::loadPatient(patient->location(), fresh);
        if (error == CaError::nullError) {
            result.fresh = fresh;
            text += QStringLiteral("It was not stored here, so that the other program's work is kept, and has been "
                                   "read again from its file.");
        } else {
            text += QStringLiteral("It was not stored here, so that the other program's work is kept; it could not "
                                   "be read again: %1")
                        .arg(QString::fromStdString(error.toString()));
        }
    }
    if (result.lost.isEmpty()) {
        text += QStringLiteral("\n\nNothing had been changed in it here.");
    } else {
        text += QStringLiteral("\n\nWhat had been changed in it here and not stored is lost:\n- ")
                + result.lost.join(QStringLiteral("\n- "));
    }
    result.message = text;
    result.staleCopyDropped = true;
    replaceCurrent(patient, result.fresh);
    return result;
}

void PatientStore::replaceCurrent(const DataPointer<Patient>& stale, const DataPointer<Patient>& fresh)
{
    if (AppBase::getCurrentPatient() != stale)
        return;
    const DataPointer<Study> study = AppBase::getCurrentStudy();
    const DataPointer<Data> item = AppBase::getCurrentDataItem();
    AppBase::setCurrentPatient(fresh);
    if (const DataPointer<Study> sameStudy{sameItemIn(fresh, study.get())})
        AppBase::setCurrentStudy(sameStudy);
    if (const DataPointer<Data> sameItem = sameItemIn(fresh, item.get()))
        AppBase::setCurrentDataItem(sameItem);
}

DataPointer<Data> PatientStore::sameItemIn(const DataPointer<Patient>& fresh, const Data* item)
{
    return fresh ? findByGuid(fresh.get(), guidOf(item)) : DataPointer<Data>();
}
