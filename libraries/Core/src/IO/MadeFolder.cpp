#include "IO/MadeFolder.h"

#include "Base/LogLine.h"
#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"

#include <QDir>
#include <QStringList>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace krv {

namespace {

// The file that tells whether the mount keeps modes: made in the parent
// with one mode, then set to another that no mount fixes for its files.
const QString probePrefix = QStringLiteral(".mode-probe-");
constexpr int probeTokenLength = 8;
constexpr int probeNameAttempts = 100;
constexpr mode_t probeMade = 0600;
constexpr mode_t probeSet = 0640;

bool ownedByUser(const struct stat& status)
{
    return status.st_uid == ::geteuid();
}

} // namespace

MadeFolder::MadeFolder(const OpenFolder& parent, const QString& name, const ProbeSeam& probed,
                       const StatusSeam& shown)
    : m_name(name)
{
    m_verdict = judge(parent, probed, shown);
    // Nothing in another folder is the caller's to write into or remove.
    if (m_verdict == Verdict::Replaced)
        m_folder = OpenFolder();
}

MadeFolder MadeFolder::makeUnique(const OpenFolder& parent, const QString& prefix, int tokenLength,
                                  const ProbeSeam& probed)
{
    QString reason;
    const QString name = parent.makeUniqueFolder(prefix, tokenLength, &reason);
    if (!name.isEmpty())
        return MadeFolder(parent, name, probed);
    MadeFolder failed;
    failed.m_error = reason;
    return failed;
}

QString MadeFolder::temporaryFolderPath()
{
    // The toolkit gives it as a canonical path, which is empty when TMPDIR
    // names nothing: then the folder as named.
    const QString canonical = QDir::tempPath();
    return canonical.isEmpty() ? qEnvironmentVariable("TMPDIR") : canonical;
}

MadeFolder::Verdict MadeFolder::fail(const QString& reason)
{
    m_error = reason;
    return Verdict::Failed;
}

MadeFolder::Verdict MadeFolder::judge(const OpenFolder& parent, const ProbeSeam& probed, const StatusSeam& shown)
{
    QString reason;
    m_folder = FolderWalk::openFolder(parent, m_name, &reason);
    if (!m_folder.isOpen()) {
        // A link or a file under the name, or nothing any more.
        struct stat named;
        if (!parent.entryStatus(m_name, &named) || !S_ISDIR(named.st_mode))
            return Verdict::Replaced;
        return fail(reason);
    }
    if (!m_folder.status(&m_status))
        return fail(OpenFolder::systemReason(errno));
    if (shown)
        shown(m_status);
    // Not following a link is not enough: another user's folder put under
    // the name opens as well, maybe with links in it.
    QStringList entries;
    if (!FolderWalk::list(m_folder, &entries, &reason))
        return fail(reason);
    if (!entries.isEmpty())
        return Verdict::Replaced;
    if (ownedByUser(m_status) && (m_status.st_mode & 077) == 0)
        return Verdict::Closed;
    // Not the mode mkdir was asked for: either the mount shows a mode of its
    // own, or this is not the folder made.
    bool keeps = false;
    if (!probeKeepsModes(parent, &keeps, probed))
        return Verdict::Failed;
    if (keeps)
        return Verdict::Replaced;
    // Nobody else can put entries into a folder of the user's that only the
    // user may write to, whatever else its mode allows.
    if (ownedByUser(m_status) && (m_status.st_mode & (S_IWGRP | S_IWOTH)) == 0)
        return Verdict::Closed;
    return Verdict::OpenToOthers;
}

// The probe is made in the parent, which the user chose and where the
// folder was just made: the folder under judgement may be another user's,
// and nothing is written into it before it is known to be the one made.
bool MadeFolder::probeKeepsModes(const OpenFolder& parent, bool* keeps, const ProbeSeam& probed)
{
    QString name;
    FileDescriptor probe;
    for (int attempt = 0; attempt < probeNameAttempts && !probe.isValid(); ++attempt) {
        name = probePrefix + OpenFolder::randomToken(probeTokenLength);
        probe = FileDescriptor(SystemCall::openAt(parent.descriptor(), name,
                                                     O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, probeMade));
        if (!probe.isValid() && errno != EEXIST)
            break;
    }
    if (!probe.isValid()) {
        fail(QStringLiteral("no file to learn the ways of the mount could be made in \"%1\": %2")
                 .arg(QDir::toNativeSeparators(parent.path()), OpenFolder::systemReason(errno)));
        return false;
    }
    // A mount that fixes modes refuses the change or lets it pass without
    // effect: either way the mode read back is not the one set.
    SystemCall::changeMode(probe.get(), probeSet);
    if (probed)
        probed(parent.pathOf(name));
    struct stat status;
    if (SystemCall::fileStatus(probe.get(), &status) != 0) {
        fail(OpenFolder::systemReason(errno));
        return false;
    }
    probe.close();
    *keeps = (status.st_mode & 07777) == probeSet;
    QString reason;
    if (!parent.removeEntry(name, status, &reason))
        KRV_WARNING << "The file " << parent.pathOf(name) << " made to learn the ways of the mount is left: "
                    << reason;
    return true;
}

} // namespace krv
