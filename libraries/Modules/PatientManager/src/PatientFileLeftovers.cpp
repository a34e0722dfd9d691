#include "PatientFileLeftovers.h"

#include "Base/LogLine.h"
#include "Base/URI.h"
#include "IO/AtomicFile.h"
#include "IO/DataTreeIO.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"

#include <QString>

namespace {

const QString patientSuffix = QStringLiteral(".xml");

// Whether name is one the repository lists as a patient file: the entries
// of the program's own work there are hidden.
bool isPatientFileName(const QString& name)
{
    return name.endsWith(patientSuffix) && !name.startsWith(QLatin1Char('.'));
}

} // namespace

void PatientFileLeftovers::removeOld()
{
    // The repository the settings name at the start, as opened and
    // compared: nothing is removed from a folder that took its name.
    const krv::RepositoryFolder folder =
        krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Patients, krv::RepositoryFolders::Teller::Caller);
    if (!folder.isUsable()) {
        // A repository that is not there holds nothing to remove; what
        // became of it is told by its use.
        if (folder.problem().isEmpty() && !folder.path().isEmpty())
            KRV_ERROR << folder.path() << " could not be opened to look for what stores of patient files that were "
                      << "ended left: " << folder.reason();
        return;
    }
    krv::AtomicFile::removeOldTemporaries(folder.folder(), isPatientFileName,
                                          QStringLiteral("a store of a patient file"));
}
