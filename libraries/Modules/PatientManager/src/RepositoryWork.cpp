#include "RepositoryWork.h"

#include "WorkFolders.h"

#include "IO/AtomicFile.h"
#include "IO/FolderWalk.h"
#include "IO/OpenFileLock.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"

#include <QRegularExpression>
#include <QUuid>

#include <sys/stat.h>

namespace {

const QString lockEnd = QStringLiteral(".lock");
// The mode OpenFileLock::makeLockFile gives.
constexpr mode_t lockMode = 0600;
const QString imports = QStringLiteral(".patient-import-");
const QString removals = QStringLiteral(".patient-removal-");
// A journal names every entry of one piece of work, some 150 bytes each:
// hundreds of thousands fit, and nothing larger under its name is read.
constexpr qint64 journalLimit = qint64(32) << 20;
constexpr mode_t journalMode = 0600;
// A new token is all but certain to be free; another program may still
// remove a lock file it takes for one that was left before it is locked.
constexpr int beginAttempts = 3;

const QRegularExpression& tokenForm()
{
    static const QRegularExpression form(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    return form;
}

QString lockName(const QString& prefix, const QString& token)
{
    return prefix + token + lockEnd;
}

} // namespace

RepositoryWork::RepositoryWork(const krv::OpenFolder& folder, const QString& prefix, const QString& token,
                               krv::FileDescriptor file, const struct stat& status)
    : m_folder(&folder), m_prefix(prefix), m_token(token), m_file(std::move(file)), m_status(status)
{
}

RepositoryWork::~RepositoryWork() = default;
RepositoryWork::RepositoryWork(RepositoryWork&& other) noexcept = default;
RepositoryWork& RepositoryWork::operator=(RepositoryWork&& other) noexcept = default;

RepositoryWork RepositoryWork::begin(const krv::OpenFolder& folder, const QString& prefix, QString* reason)
{
    WorkFolders::add(folder.path());
    for (int attempt = 1;; ++attempt) {
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower();
        struct stat status;
        krv::FileDescriptor file = krv::OpenFileLock::makeLockFile(folder, lockName(prefix, token), &status, reason);
        if (file.isValid())
            return RepositoryWork(folder, prefix, token, std::move(file), status);
        if (attempt == beginAttempts)
            return RepositoryWork();
    }
}

RepositoryWork RepositoryWork::take(const krv::OpenFolder& folder, const QString& prefix, const QString& token,
                                    Outcome* outcome, QString* reason)
{
    const QString name = lockName(prefix, token);
    struct stat status;
    bool busy = false;
    krv::FileDescriptor file = krv::OpenFileLock::lockFile(folder, name, &status, &busy, reason);
    // A program that ended before it made the lock file, or after it
    // removed it: a lock file of this start's own keeps a third program
    // from working on the same at the same time.
    if (!file.isValid() && !busy && !folder.has(name))
        file = krv::OpenFileLock::makeLockFile(folder, name, &status, reason);
    *outcome = busy ? Outcome::Busy : Outcome::Refused;
    if (!file.isValid())
        return RepositoryWork();
    // Group and others may write to the lock file only where the file
    // system keeps no modes, and there it tells nothing.
    const QString problem = krv::OpenFolder::kindOrOwnerProblem(status);
    if (!problem.isEmpty()) {
        *reason = problem;
        return RepositoryWork();
    }
    *outcome = Outcome::Held;
    return RepositoryWork(folder, prefix, token, std::move(file), status);
}

bool RepositoryWork::modesKept() const
{
    struct stat status;
    return !isHeld() || krv::SystemCall::fileStatus(m_file.get(), &status) != 0
           || (status.st_mode & 07777) == lockMode;
}

QString RepositoryWork::entryProblem(const struct stat& status) const
{
    return modesKept() ? krv::OpenFolder::ownEntryProblem(status) : krv::OpenFolder::kindOrOwnerProblem(status);
}

void RepositoryWork::end()
{
    if (!isHeld())
        return;
    m_folder->removeEntry(lockName(m_prefix, m_token), m_status);
    m_file.close();
}

bool RepositoryWork::split(const QString& name, const QString& prefix, QString* token, QString* rest)
{
    if (!name.startsWith(prefix))
        return false;
    const QRegularExpressionMatch match = tokenForm().match(name.mid(prefix.size()));
    if (!match.hasMatch())
        return false;
    *token = match.captured();
    *rest = name.mid(prefix.size() + token->size());
    return true;
}

bool RepositoryWork::isWorkName(const QString& name)
{
    return name.startsWith(imports) || name.startsWith(removals);
}

const QString& RepositoryWork::lockSuffix()
{
    return lockEnd;
}

bool RepositoryWork::writeJournal(const krv::OpenFolder& folder, const QString& name, const QByteArray& text,
                                  QString* reason)
{
    krv::AtomicFile file(folder, name);
    file.setPermissions(journalMode);
    if (file.open() && file.write(text.constData(), text.size()) && file.commit())
        return true;
    *reason = file.errorString();
    return false;
}

bool RepositoryWork::readJournal(const krv::OpenFolder& folder, const QString& name, QByteArray* text,
                                 struct stat* status, QString* reason)
{
    return krv::FolderWalk::readFile(folder, name, journalLimit, text, status, reason);
}

const QString& RepositoryWork::importPrefix()
{
    return imports;
}

const QString& RepositoryWork::removalPrefix()
{
    return removals;
}
