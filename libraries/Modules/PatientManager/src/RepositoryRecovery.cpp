#include "RepositoryRecovery.h"

#include "PatientFileLeftovers.h"
#include "PatientFiles.h"
#include "RepositoryStaging.h"
#include "WaitingWork.h"
#include "WorkFolders.h"

#include "Base/LogLine.h"

#include <QStringList>

void RepositoryRecovery::run()
{
    WaitingWork::Found found;
    QStringList leftBehind;
    RepositoryStaging::recover(&found, &leftBehind);
    PatientFiles::finishInterruptedRemovals(&found);
    WorkFolders::forgetFinished();
    PatientFileLeftovers::removeOld();
    WaitingWork::forgetGone();
    // Once a start, in one box: work that waits may hold a patient's files
    // or keep them from going, and only the user can bring its folders back.
    if (!found.waiting.isEmpty()) {
        KRV_UWARNING << "Work that the program was doing when it was ended waits for a later start, as not all of "
                        "its folders are there as they were; nothing of it was done:\n\n"
                     << found.waiting.join(QStringLiteral("\n\n"));
    }
    // Once, at the first start that finds it: nothing the user can do
    // brings its folder back, and a box at every start would only repeat it.
    if (!found.unfinishable.isEmpty()) {
        KRV_UWARNING << "Work that the program was doing when it was ended lay in a folder that is named no more "
                        "and is gone; no start can finish it:\n\n"
                     << found.unfinishable.join(QStringLiteral("\n\n"));
    }
    // Told at every start until it is gone: nothing else tells the user of
    // entries that the program made and cannot remove.
    if (!leftBehind.isEmpty())
        KRV_UWARNING << leftBehind.join(QStringLiteral("\n\n"));
}
