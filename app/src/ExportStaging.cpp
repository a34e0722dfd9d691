#include "ExportStaging.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace krv::oct {

namespace {

// Hidden, so that no other tool mistakes it for a finished export.
const QString stagingPrefix = QStringLiteral(".export-");
constexpr int tokenLength = 6;
constexpr int partNameAttempts = 100;
// The file that tells whether the mount keeps modes: made with one mode,
// then set to another that no mount fixes for its files.
const QString probeName = QStringLiteral(".mode-probe");
constexpr mode_t probeMade = 0600;
constexpr mode_t probeSet = 0640;

QString randomToken()
{
    static const char digits[] = "0123456789abcdef";
    QString token;
    for (int i = 0; i < tokenLength; ++i)
        token += QLatin1Char(digits[QRandomGenerator::global()->bounded(16)]);
    return token;
}

// The user's temporary folder. The toolkit gives it as a canonical path,
// which is empty when TMPDIR names nothing: then the folder as named.
QString temporaryFolder()
{
    const QString canonical = QDir::tempPath();
    return canonical.isEmpty() ? qEnvironmentVariable("TMPDIR") : canonical;
}

bool ownedByUser(const struct stat& status)
{
    return status.st_uid == ::geteuid();
}

} // namespace

ExportStaging::ExportStaging(const QString& folder, Seams seams) : m_folderPath(folder), m_seams(std::move(seams)) {}

ExportStaging::~ExportStaging()
{
    if (!m_owned)
        return;
    QStringList left;
    m_staging.list(&left);
    for (const QString& name : left) {
        struct stat status;
        if (m_staging.entryStatus(name, &status))
            m_staging.removeEntry(name, status);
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

    switch (judgeMadeFolder(error)) {
    case Verdict::Failed:
        // Empty, and still under its name, it goes; anything else stays.
        if (m_staging.isOpen())
            m_folder.removeEntry(m_name, m_stagingStatus);
        m_staging = OpenFolder();
        return false;
    case Verdict::Replaced:
        // Nothing in it is this export's to remove.
        m_staging = OpenFolder();
        *error = changedMeanwhile();
        return false;
    case Verdict::Closed:
        m_owned = true;
        break;
    case Verdict::OpenToOthers:
        if (!removeMadeFolder(error) || !stageElsewhere(error))
            return false;
        break;
    }
    if (!checkReachable(error))
        return false;
    call(Step::Opened, stagingPath());
    return true;
}

ExportStaging::Verdict ExportStaging::judgeMadeFolder(QString* error)
{
    QString reason;
    m_staging = m_folder.openFolder(m_name, &reason);
    if (!m_staging.isOpen()) {
        // A link or a file under the name, or nothing any more.
        struct stat named;
        if (!m_folder.entryStatus(m_name, &named) || !S_ISDIR(named.st_mode))
            return Verdict::Replaced;
        *error = reason;
        return Verdict::Failed;
    }
    if (!m_staging.status(&m_stagingStatus)) {
        *error = OpenFolder::systemReason(errno);
        return Verdict::Failed;
    }
    // Not following a link is not enough: another user's folder put under
    // the name opens as well, maybe with links in it.
    QStringList entries;
    if (!m_staging.list(&entries, error))
        return Verdict::Failed;
    if (!entries.isEmpty())
        return Verdict::Replaced;
    if (ownedByUser(m_stagingStatus) && (m_stagingStatus.st_mode & 077) == 0)
        return Verdict::Closed;
    // Not the mode mkdir was asked for: either the mount shows a mode of its
    // own, or this is not the folder made. Which it is, only the mount can
    // tell; the folder's mode itself is never changed, since a mount that
    // fixes it would not keep the change.
    bool keeps = false;
    if (!probeKeepsModes(&keeps, error))
        return Verdict::Failed;
    if (keeps)
        return Verdict::Replaced;
    // Nobody else can put entries into a folder of the user's that only the
    // user may write to, whatever else its mode allows.
    if (ownedByUser(m_stagingStatus) && (m_stagingStatus.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return Verdict::Closed;
    return Verdict::OpenToOthers;
}

bool ExportStaging::probeKeepsModes(bool* keeps, QString* error)
{
    const QByteArray name = QFile::encodeName(probeName);
    FileDescriptor probe(::openat(m_staging.descriptor(), name.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, probeMade));
    if (!probe.isValid()) {
        // What nobody but its owner may write to, this user did not make.
        if (errno == EACCES && !ownedByUser(m_stagingStatus)) {
            *keeps = true;
            return true;
        }
        *error = OpenFolder::systemReason(errno);
        return false;
    }
    // A mount that fixes modes refuses the change or lets it pass without
    // effect: either way the mode read back is not the one set.
    ::fchmod(probe.get(), probeSet);
    call(Step::Probed, m_staging.pathOf(probeName));
    struct stat status;
    if (::fstat(probe.get(), &status) != 0) {
        *error = OpenFolder::systemReason(errno);
        return false;
    }
    probe.close();
    *keeps = (status.st_mode & 07777) == probeSet;
    // Left in a folder that the files go into, it would be exported.
    QString reason;
    if (!m_staging.removeEntry(probeName, status, &reason) && !*keeps) {
        *error = QStringLiteral("\"%1\" could not be removed: %2")
                     .arg(QDir::toNativeSeparators(m_staging.pathOf(probeName)), reason);
        return false;
    }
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
        const bool untouched = m_staging.list(&entries) && entries.isEmpty() && m_folder.entryStatus(m_name, &named)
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
    const QString temporary = temporaryFolder();
    QString reason;
    m_temporary = OpenFolder::openChosen(temporary, &reason);
    m_name.clear();
    if (m_temporary.isOpen())
        m_name = m_temporary.makeUniqueFolder(stagingPrefix, tokenLength, &reason);
    if (m_name.isEmpty()) {
        *error = QStringLiteral("every user may write into it, and no private folder to write the files into "
                                "first could be made in the temporary folder \"%1\": %2")
                     .arg(QDir::toNativeSeparators(temporary), reason);
        return false;
    }
    m_elsewhere = true;
    m_temporary.setSeams(m_seams.folder);
    m_staging = m_temporary.openFolder(m_name, &reason);
    if (!m_staging.isOpen() || !m_staging.status(&m_stagingStatus) || !isOwnEmptyPrivateFolder()) {
        m_staging = OpenFolder();
        *error = changedMeanwhile();
        return false;
    }
    m_owned = true;
    return true;
}

// What open() has just made: this user's folder, closed to everyone else,
// with nothing in it.
bool ExportStaging::isOwnEmptyPrivateFolder() const
{
    QStringList entries;
    return S_ISDIR(m_stagingStatus.st_mode) && ownedByUser(m_stagingStatus) && (m_stagingStatus.st_mode & 077) == 0
           && m_staging.list(&entries) && entries.isEmpty();
}

bool ExportStaging::checkReachable(QString* error) const
{
    struct stat reached;
    if (::stat(QFile::encodeName(writePath()).constData(), &reached) == 0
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
    return QStringLiteral("/proc/self/fd/%1").arg(m_staging.descriptor());
}

bool ExportStaging::files(QStringList* names, QString* error) const
{
    QStringList entries;
    if (!m_staging.list(&entries, error))
        return false;
    call(Step::Listed, stagingPath());
    for (const QString& name : entries) {
        // A file that went meanwhile is not there to be moved.
        struct stat status;
        if (m_staging.entryStatus(name, &status) && S_ISREG(status.st_mode))
            *names << name;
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
    const FileDescriptor source = m_staging.openFile(name, &status, error);
    if (!source.isValid() || !m_folder.copyNew(source.get(), name, status.st_mode & 0777, error))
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
    const FileDescriptor source = m_staging.openFile(name, &status, error);
    if (!source.isValid())
        return false;
    // Copied under a name of its own first, so that the file it replaces
    // stays whole until one rename puts the copy in its place.
    QString part;
    for (int attempt = 0; attempt < partNameAttempts && part.isEmpty(); ++attempt) {
        const QString candidate = stagingPrefix + randomToken() + QStringLiteral(".part");
        if (!m_folder.has(candidate))
            part = candidate;
    }
    if (part.isEmpty()) {
        *error = OpenFolder::systemReason(EEXIST);
        return false;
    }
    if (!m_folder.copyNew(source.get(), part, status.st_mode & 0777, error))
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
