#include "RepositoryRecovery.h"

#include "PatientFileLeftovers.h"
#include "PatientFiles.h"
#include "RepositoryStaging.h"

void RepositoryRecovery::run()
{
    RepositoryStaging::recover();
    PatientFiles::finishInterruptedRemovals();
    PatientFileLeftovers::removeOld();
}
