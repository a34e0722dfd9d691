#include "PatientFileLeftovers.h"

#include "Base/LogLine.h"
#include "Base/URI.h"
#include "IO/AtomicFile.h"
#include "IO/DataTreeIO.h"
#include "IO/OpenFolder.h"

#include <QFileInfo>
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
    const QString path = DataTreeIO::patientDirUri().path(QUrl::FullyDecoded);
    QString reason;
    const krv::OpenFolder folder = krv::OpenFolder::openChosen(path, &reason);
    if (!folder.isOpen()) {
        // A repository that is not there yet holds nothing to remove.
        if (QFileInfo::exists(path))
            KRV_ERROR << path << " could not be opened to look for what stores of patient files that were ended "
                      << "left: " << reason;
        return;
    }
    krv::AtomicFile::removeOldTemporaries(folder, isPatientFileName, QStringLiteral("a store of a patient file"));
}
