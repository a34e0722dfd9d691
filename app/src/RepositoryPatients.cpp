#include "RepositoryPatients.h"

#include "AppBase/AppBase.h"

#include <vector>

namespace krv::oct {

QList<DataPointer<Patient>> loadRepositoryPatients(CaError& error)
{
    std::vector<Patient*> loaded;
    error = AppBase::getPatientList(loaded);
    const DataPointer<Patient> current = AppBase::getCurrentPatient();
    QList<DataPointer<Patient>> patients;
    for (Patient* patient : loaded) {
        if (patient && current && patient->getGUID() == current->getGUID())
            patients.append(current);
        else
            patients.append(DataPointer<Patient>(patient));
        // The list hands over one reference per patient; the pointers above
        // hold their own.
        if (patient)
            patient->unref();
    }
    return patients;
}

} // namespace krv::oct
