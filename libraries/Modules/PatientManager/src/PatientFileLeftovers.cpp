#include "PatientFileLeftovers.h"

#include "LeftEntries.h"

#include "Base/LogLine.h"
#include "Base/URI.h"
#include "IO/AtomicFile.h"
#include "IO/DataTreeIO.h"
#include "IO/OpenFolder.h"

#include <QDateTime>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

namespace {

const QString patientSuffix = QStringLiteral(".xml");

// Whether name is one the repository lists as a patient file: the entries
// of the program's own work there are hidden.
bool isPatientFileName(const QString& name)
{
    return name.endsWith(patientSuffix) && !name.startsWith(QLatin1Char('.'));
}

// Why the entry is not one that a store of this user's made.
QString notOwnFile(const struct stat& status)
{
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("it is a folder");
    // The mode is not asked: the temporary file takes the patient file's
    // mode, which follows the umask (group-writable under the common 0002),
    // and removing a name of the user's own regular file changes no other
    // file.
    return krv::OpenFolder::kindOrOwnerProblem(status);
}

const LeftEntries::Wording notOwn{
    "WARNING", QStringLiteral("%1 was left as it is: %2."),
    QStringLiteral("%1 entries named like what a store of a patient file leaves were left as they are, each for "
                   "this reason: %2. The first of them: %3.")};
const LeftEntries::Wording young{
    "INFO", QStringLiteral("%1 was left as it is: %2."),
    QStringLiteral("%1 temporary files of stores of patient files were left as they are: %2. The first of them: "
                   "%3.")};
const QString youngReason = QStringLiteral("it was changed less than an hour ago, and may be a store that another "
                                           "program is making; a later start removes it");

bool isOld(const struct stat& status)
{
    return QDateTime::currentSecsSinceEpoch() - qint64(status.st_mtim.tv_sec) >= PatientFileLeftovers::minimumAge;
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
    QStringList names;
    if (!folder.list(&names, &reason))
        KRV_ERROR << path << " could not be listed whole to look for what stores of patient files that were ended "
                  << "left: " << reason;
    LeftEntries left;
    for (const QString& name : names) {
        if (!isPatientFileName(krv::AtomicFile::targetOfTemporary(name)))
            continue;
        struct stat status;
        if (!folder.entryStatus(name, &status))
            continue;
        QString problem = notOwnFile(status);
        if (!problem.isEmpty()) {
            left.add(notOwn, folder.pathOf(name), problem);
            continue;
        }
        if (!isOld(status)) {
            left.add(young, folder.pathOf(name), youngReason);
            continue;
        }
        if (!folder.removeEntry(name, status, &problem)) {
            // Another start may have removed it meanwhile.
            if (folder.has(name))
                left.add(notOwn, folder.pathOf(name), problem);
            continue;
        }
        KRV_WARNING << "Removed " << folder.pathOf(name) << ", left by a store of a patient file that was ended "
                    << "before it was complete.";
    }
}
