#include "RepositoryRecovery.h"

#include "PatientFileLeftovers.h"
#include "PatientFiles.h"
#include "RepositoryStaging.h"

#include "Base/LogLine.h"

#include <QStringList>

void RepositoryRecovery::run()
{
    QStringList waiting;
    QStringList leftBehind;
    RepositoryStaging::recover(&waiting, &leftBehind);
    PatientFiles::finishInterruptedRemovals(&waiting);
    PatientFileLeftovers::removeOld();
    // Once a start, in one box: work that waits may hold a patient's files
    // or keep them from going, and only the user can bring its folders back.
    if (!waiting.isEmpty()) {
        KRV_UWARNING << "Work that the program was doing when it was ended waits for a later start, as not all of "
                        "its folders are there as they were; nothing of it was done:\n\n"
                     << waiting.join(QStringLiteral("\n\n"));
    }
    // Told at every start until it is gone: nothing else tells the user of
    // entries that the program made and cannot remove.
    if (!leftBehind.isEmpty())
        KRV_UWARNING << leftBehind.join(QStringLiteral("\n\n"));
}
