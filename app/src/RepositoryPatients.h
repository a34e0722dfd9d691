#pragma once

#include "Base/CaError.h"
#include "Data/DataPointer.h"
#include "Data/Patient.h"

#include <QList>

namespace krv::oct {

// Every patient of the local repository, loaded (AppBase::getPatientList),
// in listing order; a patient with the GUID of the application's current
// patient is that current patient object instead of its stored copy, so
// that what is added to it reaches the object the other modules work on.
// error receives the listing's result: after an error the list holds the
// patients loaded before it.
QList<DataPointer<Patient>> loadRepositoryPatients(CaError& error);

} // namespace krv::oct
