#pragma once

#include "krvModulesExport.h"

// What the start of the program does for the repositories before anything
// reads them: the changes of several files that an ended program left
// unfinished are completed or removed.
class KRV_MODULES_EXPORT RepositoryRecovery
{
public:
    // Completes or removes the imports (RepositoryStaging::recover), then
    // finishes the removals of patients (PatientFiles::
    // finishInterruptedRemovals): a removal sees the patients of a completed
    // import, whose files it must leave alone. Last, removes the old
    // temporary files of stores of patient files that were ended
    // (PatientFileLeftovers): only here, once a start, never where the
    // repository is listed or written, since a second program on it may be
    // in the middle of a store.
    static void run();

    RepositoryRecovery() = delete;
};
