#include "HeldCopies.h"

#include "RepositoryStaging.h"

#include "Data/Patient.h"
#include "DataUtils/PatientStore.h"

#include <QMutex>
#include <QMutexLocker>

#include <utility>
#include <vector>

namespace {

struct Held
{
    DataPointer<Patient> patient;
    std::unique_ptr<RepositoryStaging> staging;
};

// A store may come from a worker (the segmentation's).
QMutex& heldLock()
{
    static QMutex lock;
    return lock;
}

std::vector<Held>& held()
{
    static std::vector<Held> stagings;
    return stagings;
}

// The stagings that match, taken out of the list to be ended outside the
// lock: ending one reads the repository's patients.
std::vector<Held> takeHeld(const Patient* patient)
{
    const QMutexLocker locker(&heldLock());
    std::vector<Held> taken;
    std::vector<Held> kept;
    for (Held& each : held())
        (patient == nullptr || each.patient.get() == patient ? taken : kept).push_back(std::move(each));
    held().swap(kept);
    return taken;
}

void end(std::vector<Held> stagings)
{
    for (Held& each : stagings)
        each.staging->end();
}

} // namespace

void HeldCopies::hold(const DataPointer<Patient>& patient, std::unique_ptr<RepositoryStaging> staging)
{
    static const bool listening = [] {
        PatientStore::whenStored([](const Patient& patient) { HeldCopies::stored(patient); });
        return true;
    }();
    Q_UNUSED(listening);
    const QMutexLocker locker(&heldLock());
    held().push_back({patient, std::move(staging)});
}

void HeldCopies::stored(const Patient& patient)
{
    end(takeHeld(&patient));
}

void HeldCopies::endAll()
{
    end(takeHeld(nullptr));
}
