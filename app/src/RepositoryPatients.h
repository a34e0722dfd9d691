#pragma once

#include "AppBase/AppBase.h"
#include "Base/CaError.h"
#include "Data/DataPointer.h"
#include "Data/Patient.h"

#include <QList>

#include <vector>

namespace krv::oct {

// Every patient of the local repository that can be read, loaded
// (AppBase::getPatientList), in listing order; a patient with the GUID of
// the application's current patient is that current patient object instead
// of its stored copy, so that what is added to it reaches the object the
// other modules work on. A patient file that cannot be read hides no other
// patient: it is in unread, with why, for the caller to tell.
struct RepositoryPatients
{
    QList<DataPointer<Patient>> patients;
    std::vector<AppBase::UnreadPatientFile> unread;
    // The listing's result: after an error there are no patients.
    CaError error;

    static RepositoryPatients load();
};

} // namespace krv::oct
