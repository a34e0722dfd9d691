#include "RepositoryPatients.h"

namespace krv::oct {

RepositoryPatients RepositoryPatients::load()
{
    RepositoryPatients listed;
    std::vector<Patient*> loaded;
    listed.error = AppBase::getPatientList(loaded, listed.unread);
    const DataPointer<Patient> current = AppBase::getCurrentPatient();
    for (Patient* patient : loaded) {
        if (patient && current && patient->getGUID() == current->getGUID())
            listed.patients.append(current);
        else
            listed.patients.append(DataPointer<Patient>(patient));
        // The list hands over one reference per patient; the pointers above
        // hold their own.
        if (patient)
            patient->unref();
    }
    return listed;
}

} // namespace krv::oct
