#include "IO/AtomicFile.h"

#include "Base/LogLine.h"
#include "IO/FolderWalk.h"
#include "IO/LeftEntries.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"
#include "IO/WriteAll.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv {

namespace {

constexpr int temporaryAttempts = 100;
const QString temporarySuffix = QStringLiteral(".part");
constexpr int tokenLength = 8;

// What follows the target's name in the name of its temporary file, as a
// regular expression.
QString tokenPattern()
{
    return QStringLiteral("\\.[0-9a-f]{%1}").arg(tokenLength) + QRegularExpression::escape(temporarySuffix);
}

// The longest extension that a shortened name keeps.
constexpr int longestExtension = 16;
// What most file systems take when the folder does not tell.
constexpr long usualNameLimit = 255;

// The target's name as the start of its temporary file's name: whole while
// the temporary name fits the folder's file system (limit bytes), else
// shortened at the end of its stem, never by half a character, so that its
// extension still tells what the file is.
QString temporaryStem(const QString& target, long limit)
{
    const int room = int(limit) - (1 + tokenLength + temporarySuffix.size());
    if (QFile::encodeName(target).size() <= room)
        return target;
    const int dot = target.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 && target.size() - dot <= longestExtension ? target.mid(dot) : QString();
    QString stem = target.left(target.size() - extension.size());
    while (!stem.isEmpty() && QFile::encodeName(stem + extension).size() > room) {
        stem.chop(1);
        if (!stem.isEmpty() && QChar(stem.back()).isHighSurrogate())
            stem.chop(1);
    }
    return stem + extension;
}

QString temporaryName(const QString& stem)
{
    return stem + QLatin1Char('.')
           + QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), tokenLength, 16, QLatin1Char('0'))
           + temporarySuffix;
}

} // namespace

AtomicFile::AtomicFile(const QString& fileName)
    : m_folder(&m_ownFolder), m_name(QFileInfo(fileName).fileName())
{
    QString reason;
    m_ownFolder = OpenFolder::openChosen(QFileInfo(fileName).absolutePath(), &reason);
    if (!m_ownFolder.isOpen())
        m_error = reason;
}

AtomicFile::AtomicFile(const OpenFolder& folder, const QString& name) : m_folder(&folder), m_name(name) {}

AtomicFile::~AtomicFile()
{
    discard();
}

bool AtomicFile::open()
{
    if (!m_folder->isOpen()) {
        if (m_error.isEmpty())
            m_error = OpenFolder::systemReason(EBADF);
        return false;
    }
    // A file the target had keeps its mode; a new one gets the usual mode
    // less the umask.
    struct stat target;
    const bool replaces = m_folder->entryStatus(m_name, &target) && S_ISREG(target.st_mode);
    const long limit = ::fpathconf(m_folder->descriptor(), _PC_NAME_MAX);
    const QString stem = temporaryStem(m_name, limit > 0 ? limit : usualNameLimit);
    for (int attempt = 1; !m_file.isValid(); ++attempt) {
        m_temporary = temporaryName(stem);
        m_file = FileDescriptor(SystemCall::openAt(m_folder->descriptor(), m_temporary,
                                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
        if (!m_file.isValid() && (errno != EEXIST || attempt == temporaryAttempts)) {
            m_temporary.clear();
            fail(OpenFolder::systemReason(errno));
            m_folderRefused = true;
            return false;
        }
    }
    if (m_permissions >= 0)
        SystemCall::changeMode(m_file.get(), mode_t(m_permissions));
    else if (replaces)
        SystemCall::changeMode(m_file.get(), target.st_mode & 07777);
    return true;
}

// The toolkit's own writes report a write cut short by a full disk or a
// file-size limit as success, so the bytes go to the descriptor directly.
bool AtomicFile::write(const char* data, qint64 size)
{
    if (m_file.isValid() && writeAll(m_file.get(), data, size))
        return true;
    fail(OpenFolder::systemReason(m_file.isValid() ? errno : EBADF));
    return false;
}

bool AtomicFile::commit()
{
    if (!m_file.isValid()) {
        fail(OpenFolder::systemReason(EBADF));
        return false;
    }
    // Space that the file system only claims on sync, and a write that a
    // network file system reports only on close, fail here, not later.
    if (SystemCall::sync(m_file.get()) != 0 || !m_file.close()) {
        fail(OpenFolder::systemReason(errno));
        discard();
        return false;
    }
    QString reason;
    if (!m_folder->renameReplacing(m_temporary, *m_folder, m_name, &reason)) {
        fail(reason);
        discard();
        return false;
    }
    m_temporary.clear();
    return true;
}

QString AtomicFile::temporaryNameOf(const QString& target)
{
    return temporaryName(target);
}

bool AtomicFile::isTemporaryOf(const QString& name, const QString& target)
{
    static const QRegularExpression token(QRegularExpression::anchoredPattern(tokenPattern()));
    return name.size() > target.size() && name.startsWith(target) && token.match(name.mid(target.size())).hasMatch();
}

QString AtomicFile::targetOfTemporary(const QString& name)
{
    static const QRegularExpression temporary(
        QRegularExpression::anchoredPattern(QStringLiteral("(.+)") + tokenPattern()),
        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch match = temporary.match(name);
    return match.hasMatch() ? match.captured(1) : QString();
}

void AtomicFile::removeOldTemporaries(const OpenFolder& folder, const std::function<bool(const QString&)>& isTarget,
                                      const QString& writer)
{
    QStringList names;
    QString reason;
    if (!FolderWalk::list(folder, &names, &reason))
        KRV_ERROR << folder.path() << " could not be listed whole to look for what " << writer
                  << " that was ended before it was complete left: " << reason;
    // Another user's folder may hold thousands of such names: one line per
    // kind of reason.
    const LeftEntries::Wording notOwn{
        "WARNING", QStringLiteral("%1 was left as it is: %2."),
        QStringLiteral("%1 entries named like what ") + writer
            + QStringLiteral(" leaves were left as they are, each for this reason: %2. The first of them: %3.")};
    const LeftEntries::Wording young{
        "INFO", QStringLiteral("%1 was left as it is: %2."),
        QStringLiteral("%1 temporary files were left as they are: %2. The first of them: %3.")};
    const QString youngReason = QStringLiteral("it was changed less than an hour ago, and may be ") + writer
                                + QStringLiteral(" that another program is making; a later start removes it");
    LeftEntries left;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const QString& name : names) {
        const QString target = targetOfTemporary(name);
        if (target.isEmpty() || !isTarget(target))
            continue;
        struct stat status;
        if (!folder.entryStatus(name, &status))
            continue;
        // The mode is not asked: the temporary file takes its target's mode,
        // which follows the umask (group-writable under the common 0002),
        // and removing a name of the user's own regular file changes no
        // other file.
        QString problem =
            S_ISDIR(status.st_mode) ? QStringLiteral("it is a folder") : OpenFolder::kindOrOwnerProblem(status);
        if (!problem.isEmpty()) {
            left.add(notOwn, folder.pathOf(name), problem);
            continue;
        }
        if (now - qint64(status.st_mtim.tv_sec) < leftoverAge) {
            left.add(young, folder.pathOf(name), youngReason);
            continue;
        }
        if (!folder.removeEntry(name, status, &problem)) {
            // Another start may have removed it meanwhile.
            if (folder.has(name))
                left.add(notOwn, folder.pathOf(name), problem);
            continue;
        }
        KRV_WARNING << "Removed " << folder.pathOf(name) << ", left by " << writer
                    << " that was ended before it was complete.";
    }
}

void AtomicFile::fail(const QString& reason)
{
    m_error = reason;
    m_folderRefused = false;
}

void AtomicFile::discard()
{
    m_file.close();
    if (!m_temporary.isEmpty() && m_folder->isOpen())
        SystemCall::unlinkAt(m_folder->descriptor(), QFile::encodeName(m_temporary).constData(), 0);
    m_temporary.clear();
}

} // namespace krv
