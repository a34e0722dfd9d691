#include "ExportStaging.h"

#include "Base/LogLine.h"
#include "IO/FileCopy.h"
#include "IO/FolderWalk.h"
#include "IO/MadeFolder.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"

#include <QDir>

#include <cerrno>

namespace krv::oct {

namespace {

// Hidden, so that no other tool mistakes it for a finished export.
const QString stagingPrefix = QStringLiteral(".export-");
constexpr int tokenLength = 6;
constexpr int partNameAttempts = 100;

} // namespace

ExportStaging::ExportStaging(const QString& folder, Seams seams) : m_folderPath(folder), m_seams(std::move(seams)) {}

ExportStaging::~ExportStaging()
{
    if (!m_owned)
        return;
    for (const QString& name : qAsConst(m_written)) {
        struct stat status;
        if (m_staging.entryStatus(name, &status))
            m_staging.removeEntry(name, status);
    }
    QStringList left;
    FolderWalk::list(m_staging, &left);
    if (!left.isEmpty()) {
        KRV_WARNING << "The folder " << stagingPath() << " made for an export is left: it holds "
                    << left.join(QStringLiteral(", ")) << ", which the export did not write";
        return;
    }
    // Whatever has taken the name since is not this folder and stays.
    home().removeEntry(m_name, m_stagingStatus);
}

bool ExportStaging::open(QString* error)
{
    m_folder = OpenFolder::openChosen(m_folderPath, error);
    if (!m_folder.isOpen())
        return false;
    m_folder.setSeams(m_seams.folder);
    m_name = m_folder.makeUniqueFolder(stagingPrefix, tokenLength, error);
    if (m_name.isEmpty())
        return false;
    call(Step::Made, m_folder.pathOf(m_name));

    MadeFolder made(m_folder, m_name, [this](const QString& probe) { call(Step::Probed, probe); });
    m_stagingStatus = made.status();
    m_staging = made.takeFolder();
    switch (made.verdict()) {
    case MadeFolder::Verdict::Failed:
        *error = made.error();
        // Empty, and still under its name, it goes; anything else stays.
        if (m_staging.isOpen())
            m_folder.removeEntry(m_name, m_stagingStatus);
        m_staging = OpenFolder();
        return false;
    case MadeFolder::Verdict::Replaced:
        *error = changedMeanwhile();
        return false;
    case MadeFolder::Verdict::Closed:
        m_owned = true;
        break;
    case MadeFolder::Verdict::OpenToOthers:
        if (!removeMadeFolder(error) || !stageElsewhere(error))
            return false;
        break;
    }
    if (!checkReachable(error))
        return false;
    call(Step::Opened, stagingPath());
    return true;
}

bool ExportStaging::removeMadeFolder(QString* error)
{
    QString reason;
    const bool removed = m_folder.removeEntry(m_name, m_stagingStatus, &reason);
    if (!removed) {
        // It was empty and had the name: anything else now is another
        // user's doing.
        QStringList entries;
        struct stat named;
        const bool untouched = FolderWalk::list(m_staging, &entries) && entries.isEmpty()
                               && m_folder.entryStatus(m_name, &named)
                               && OpenFolder::sameEntry(named, m_stagingStatus);
        *error = untouched ? QStringLiteral("\"%1\" could not be removed: %2")
                                 .arg(QDir::toNativeSeparators(stagingPath()), reason)
                           : changedMeanwhile();
    }
    m_staging = OpenFolder();
    return removed;
}

bool ExportStaging::stageElsewhere(QString* error)
{
    const QString temporary = MadeFolder::temporaryFolderPath();
    QString reason;
    m_temporary = OpenFolder::openChosen(temporary, &reason);
    m_name.clear();
    MadeFolder made;
    if (m_temporary.isOpen()) {
        made = MadeFolder::makeUnique(m_temporary, stagingPrefix, tokenLength);
        reason = made.error();
    }
    m_name = made.name();
    if (m_name.isEmpty() || made.verdict() == MadeFolder::Verdict::Failed) {
        *error = QStringLiteral("every user may write into it, and no private folder to write the files into "
                                "first could be made in the temporary folder \"%1\": %2")
                     .arg(QDir::toNativeSeparators(temporary), reason);
        if (made.folder().isOpen())
            m_temporary.removeEntry(m_name, made.status());
        return false;
    }
    m_elsewhere = true;
    m_temporary.setSeams(m_seams.folder);
    m_stagingStatus = made.status();
    m_staging = made.takeFolder();
    if (made.verdict() != MadeFolder::Verdict::Closed) {
        m_staging = OpenFolder();
        *error = changedMeanwhile();
        return false;
    }
    m_owned = true;
    return true;
}

bool ExportStaging::checkReachable(QString* error) const
{
    struct stat reached;
    if (krv::SystemCall::pathStatus(writePath(), &reached) == 0
        && OpenFolder::sameEntry(m_stagingStatus, reached))
        return true;
    *error = QStringLiteral("the folder \"%1\" cannot be reached through /proc, which the export needs")
                 .arg(writePath());
    return false;
}

// The exporters write by path. A path through /proc/self/fd names the open
// folder itself, not an entry of the chosen folder: the kernel resolves it to
// the directory that the descriptor holds, wherever that has been renamed to
// since and whatever has taken its name, so no link put under the staging
// name can redirect a write. The names inside are safe to use as they stand:
// nobody else may write into the folder, and it was empty when it was
// opened, so nobody else can have put a link there.
QString ExportStaging::writePath() const
{
    return m_staging.descriptorPath();
}

void ExportStaging::wrote(const QStringList& names)
{
    for (const QString& name : names) {
        if (!m_written.contains(name))
            m_written << name;
    }
}

bool ExportStaging::files(QStringList* names, QStringList* others, QString* error) const
{
    QStringList entries;
    if (!FolderWalk::list(m_staging, &entries, error))
        return false;
    call(Step::Listed, stagingPath());
    for (const QString& name : entries) {
        // What went meanwhile is not there to be moved or told of.
        struct stat status;
        if (!m_staging.entryStatus(name, &status))
            continue;
        if (m_written.contains(name) && S_ISREG(status.st_mode))
            *names << name;
        else
            *others << name;
    }
    return true;
}

bool ExportStaging::taken(const QString& name) const
{
    return m_folder.has(name);
}

bool ExportStaging::moveToFreeName(const QString& name, QString* error)
{
    if (!m_elsewhere)
        return m_staging.renameNoReplace(name, m_folder, name, error);
    // Another file system: the bytes go into a file that only this call
    // creates in the chosen folder.
    struct stat status;
    const FileDescriptor source = FolderWalk::openFile(m_staging, name, &status, error);
    if (!source.isValid()
        || FileCopy::copyInto(source.get(), m_folder, name, status.st_mode & 0777, error) != FileCopy::Done)
        return false;
    m_staging.removeEntry(name, status);
    return true;
}

bool ExportStaging::moveReplacing(const QString& name, QString* error)
{
    if (!m_elsewhere)
        return m_staging.renameReplacing(name, m_folder, name, error);
    return copyReplacing(name, error);
}

bool ExportStaging::copyReplacing(const QString& name, QString* error)
{
    struct stat status;
    const FileDescriptor source = FolderWalk::openFile(m_staging, name, &status, error);
    if (!source.isValid())
        return false;
    // Copied under a name of its own first, so that the file it replaces
    // stays whole until one rename puts the copy in its place.
    QString part;
    for (int attempt = 0; attempt < partNameAttempts && part.isEmpty(); ++attempt) {
        const QString candidate = stagingPrefix + OpenFolder::randomToken(tokenLength) + QStringLiteral(".part");
        if (!m_folder.has(candidate))
            part = candidate;
    }
    if (part.isEmpty()) {
        *error = OpenFolder::systemReason(EEXIST);
        return false;
    }
    if (FileCopy::copyInto(source.get(), m_folder, part, status.st_mode & 0777, error) != FileCopy::Done)
        return false;
    struct stat copy;
    const bool known = m_folder.entryStatus(part, &copy);
    if (m_folder.renameReplacing(part, m_folder, name, error)) {
        m_staging.removeEntry(name, status);
        return true;
    }
    if (known)
        m_folder.removeEntry(part, copy);
    return false;
}

const OpenFolder& ExportStaging::home() const
{
    return m_elsewhere ? m_temporary : m_folder;
}

QString ExportStaging::stagingPath() const
{
    return home().pathOf(m_name);
}

QString ExportStaging::changedMeanwhile() const
{
    return QStringLiteral("the folder \"%1\" made for the export was replaced meanwhile, possibly by another user")
        .arg(QDir::toNativeSeparators(stagingPath()));
}

void ExportStaging::call(Step step, const QString& path) const
{
    if (m_seams.staging)
        m_seams.staging(step, path);
}

} // namespace krv::oct
