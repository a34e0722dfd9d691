#include "RepositoryRecovery.h"

#include "PatientFiles.h"
#include "RepositoryStaging.h"

void RepositoryRecovery::run()
{
    RepositoryStaging::recover();
    PatientFiles::finishInterruptedRemovals();
}
