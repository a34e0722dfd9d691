/*
 * Makes a private folder with a lock file in the first usable place, removes it on request, and
 * clears away such folders that ended runs left behind. The object keeps the place open and holds
 * the folder's name, its status when made, the lock and the maker's process id, and remove() works
 * from these. The lock ties the two halves together: the maker holds it for as long as the folder
 * is in use, and the search for leftovers passes over a folder whose lock is held.
 */
#include "Base/SettingsWorkFolder.h"

#include "Base/LogLine.h"
#include "IO/FolderWalk.h"
#include "IO/LeftEntries.h"
#include "IO/OpenFileLock.h"
#include "IO/TreeRemoval.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace krv {

namespace {

// Both the making and the search for leftovers use this prefix, so after a change of it folders
// made under the old one are no longer found.
const QString prefix = QStringLiteral("krv-settings-");
// Made here with six lower-case hexadecimal digits; older versions made six
// letters and digits of either case.
constexpr int tokenLength = 6;
const QString lockName = QStringLiteral("lock");

// The pattern covers the whole name: "krv-settings-1a2b3c" matches, "krv-settings-1a2b3c.bak" does
// not. The 6 in it has to follow tokenLength, or the search misses the folders made here.
bool isFolderName(const QString& name)
{
    static const QRegularExpression form(
        QRegularExpression::anchoredPattern(QRegularExpression::escape(prefix) + QStringLiteral("[A-Za-z0-9]{6}")));
    return form.match(name).hasMatch();
}

QString modeText(const struct stat& status)
{
    // The mask keeps the permission bits with setuid, setgid and sticky, written in octal: 01777
    // gives "1777", and 0755 is padded to "0755".
    return QString::number(status.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0'));
}

// Why another user might rename or remove what this user makes in the
// place: empty when the place has the sticky bit (as /tmp has), or is this
// user's and nobody else may write to it.
QString placeProblem(const struct stat& status)
{
    // For a folder of this user without the sticky bit, mode 0700 passes, while 0775 leaves the
    // group's write bit (0020) and is refused.
    if ((status.st_mode & S_ISVTX) != 0
        || (status.st_uid == ::geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0))
        return QString();
    return QStringLiteral("other users may rename what is in it (mode %1, without the sticky bit)")
        .arg(modeText(status));
}

// A shared temporary folder may hold any number of such names, another
// user's among them: one line per kind of reason.
const LeftEntries::Wording othersLeft{
    "INFO", QStringLiteral("%1 was left as it is: %2."),
    QStringLiteral("%1 entries of other users named like the private folder of a settings store were left as they "
                   "are, each for this reason: %2. The first of them: %3.")};
const LeftEntries::Wording ownLeft{
    "WARNING", QStringLiteral("%1 was left as it is: %2."),
    QStringLiteral("%1 entries named like the private folder of a settings store were left as they are, each for "
                   "this reason: %2. The first of them: %3.")};
const LeftEntries::Wording youngLeft{
    "INFO", QStringLiteral("%1 was left as it is: %2."),
    QStringLiteral("%1 private folders of settings stores were left as they are: %2. The first of them: %3.")};
// The hour is written out in this text, so it has to be changed together with unlockedAge.
const QString youngReason = QStringLiteral("it has no lock file and was made less than an hour ago, and may be the "
                                           "private folder of a settings store that another program is opening; a "
                                           "later start removes it");

} // namespace

SettingsWorkFolder::SettingsWorkFolder() = default;

// Destruction does not call remove(); the owner has to call it for the folder to go.
SettingsWorkFolder::~SettingsWorkFolder() = default;
SettingsWorkFolder::SettingsWorkFolder(SettingsWorkFolder&& other) noexcept = default;
SettingsWorkFolder& SettingsWorkFolder::operator=(SettingsWorkFolder&& other) noexcept = default;

QStringList SettingsWorkFolder::places()
{
    QStringList places;
    // The order is the order of preference, with /tmp as the last resort. Paths are cleaned before
    // duplicates go, so a TMPDIR of "/tmp/" becomes "/tmp" and is tried once.
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
        const QString place = qEnvironmentVariable(variable);
        if (!place.isEmpty())
            places << QDir::cleanPath(place);
    }
    places << QStringLiteral("/tmp");
    places.removeDuplicates();
    return places;
}

// Each place gets a fresh object, so nothing of a failed attempt is carried into the next. The
// failures are filled even when a later place succeeds; when none does, the result is an object
// that holds no folder.
SettingsWorkFolder SettingsWorkFolder::make(const QStringList& places, QStringList* failures)
{
    for (const QString& place : places) {
        SettingsWorkFolder folder;
        QString reason;
        if (folder.makeIn(place, &reason))
            return folder;
        *failures << QStringLiteral("'%1': %2").arg(place, reason);
    }
    return SettingsWorkFolder();
}

bool SettingsWorkFolder::makeIn(const QString& place, QString* reason)
{
    // A relative place would be another one in every working folder.
    if (!QDir::isAbsolutePath(place)) {
        *reason = QStringLiteral("it is not an absolute path");
        return false;
    }
    m_place = OpenFolder::openChosen(place, reason);
    struct stat status;
    if (!m_place.isOpen())
        return false;
    if (!m_place.status(&status)) {
        *reason = OpenFolder::systemReason(errno);
        return false;
    }
    *reason = placeProblem(status);
    if (!reason->isEmpty())
        return false;
    m_name = m_place.makeUniqueFolder(prefix, tokenLength, reason);
    if (m_name.isEmpty())
        return false;
    const OpenFolder made = FolderWalk::openFolder(m_place, m_name, reason);
    struct stat lock;
    // The lock file is made only after the status was read, so a valid m_lock implies that
    // m_status is filled, which remove() relies on.
    if (made.isOpen() && made.status(&m_status))
        m_lock = OpenFileLock::makeLockFile(made, lockName, &lock, reason);
    if (m_lock.isValid()) {
        // Remembered so that a forked child, which has a copy of this object, does not remove its
        // parent's folder in remove().
        m_maker = ::getpid();
        return true;
    }
    if (reason->isEmpty())
        *reason = OpenFolder::systemReason(errno);
    // What was made goes again; the folder may hold a lock file of no use.
    QStringList left;
    // Removed by name alone, unlike in remove(), because m_status may not have been filled on this
    // path.
    TreeRemoval::removeTree(m_place, m_name, &left);
    return false;
}

QString SettingsWorkFolder::path() const
{
    return m_place.pathOf(m_name);
}

void SettingsWorkFolder::remove()
{
    if (!isValid() || ::getpid() != m_maker)
        return;
    QStringList left;
    // Gone already with what holds it: nothing to remove.
    if (m_place.has(m_name) && !TreeRemoval::removeTree(m_place, m_name, m_status, &left))
        KRV_WARNING << "The private folder of the settings store was not removed whole: "
                    << left.join(QStringLiteral("; "));
    // Closed last: if the lock went first, another start could take the folder for a leftover
    // while it is still being removed here. It is closed after a failed removal too, so that a
    // later start can take what remains.
    m_lock.close();
}

void SettingsWorkFolder::removeLeftovers(const QStringList& places)
{
    LeftEntries left;
    for (const QString& path : places) {
        QString reason;
        // A relative path gives a folder that is not open and so no names, and is passed over
        // without a message, as makeIn() makes nothing in one.
        const OpenFolder place = QDir::isAbsolutePath(path) ? OpenFolder::openChosen(path, &reason) : OpenFolder();
        QStringList names;
        if (place.isOpen() && !FolderWalk::list(place, &names, &reason))
            KRV_WARNING << path << " could not be listed whole to look for the private folders of settings stores "
                        << "that were ended: " << reason;
        // A place that is not there holds nothing to remove.
        for (const QString& name : names) {
            if (isFolderName(name))
                removeLeftover(place, name, left);
        }
    }
}

void SettingsWorkFolder::removeLeftover(const OpenFolder& place, const QString& name, LeftEntries& left)
{
    struct stat status;
    // The entry may have gone since the names were listed, for instance because another start
    // removed it.
    if (!place.entryStatus(name, &status))
        return;
    QString problem = OpenFolder::ownEntryProblem(status);
    if (problem.isEmpty() && !S_ISDIR(status.st_mode))
        problem = QStringLiteral("it is not a folder");
    OpenFolder folder;
    struct stat opened;
    if (problem.isEmpty()) {
        folder = FolderWalk::openFolder(place, name, &problem);
        if (folder.isOpen() && !folder.status(&opened))
            problem = OpenFolder::systemReason(errno);
        else if (folder.isOpen() && !OpenFolder::sameEntry(opened, status))
            problem = QStringLiteral("it was replaced by another entry meanwhile");
    }
    if (!problem.isEmpty()) {
        // Another user's runs have theirs in a shared temporary folder.
        left.add(status.st_uid != ::geteuid() ? othersLeft : ownLeft, place.pathOf(name), problem);
        return;
    }
    bool busy = false;
    struct stat lockStatus;
    QString reason;
    // Held until the folder is gone, so that no other start takes it
    // meanwhile.
    const FileDescriptor lock = OpenFileLock::lockFile(folder, lockName, &lockStatus, &busy, &reason);
    // A held lock means that the folder is in use, so it is passed over without a report.
    if (busy)
        return;
    // The lock file is there but its state could not be learned, so the folder might still be in
    // use and stays.
    if (!lock.isValid() && folder.has(lockName)) {
        left.add(ownLeft, place.pathOf(name), QStringLiteral("its lock file could not be locked: ") + reason);
        return;
    }
    // makeIn() makes the folder before its lock file, so a folder without one may belong to a run
    // between these two steps. Its age counts from its last modification; a time in the future
    // gives a negative age, which counts as young.
    if (!lock.isValid() && QDateTime::currentSecsSinceEpoch() - qint64(opened.st_mtim.tv_sec) < unlockedAge) {
        left.add(youngLeft, place.pathOf(name), youngReason);
        return;
    }
    QStringList kept;
    // The status of the opened folder goes along with the name, so that the removal is tied to the
    // folder checked above and not just to whatever bears its name now.
    if (TreeRemoval::removeTree(place, name, opened, &kept))
        KRV_WARNING << "Removed " << place.pathOf(name) << ", the private folder of a settings store that was ended "
                    << "before it could remove it.";
    else
        KRV_WARNING << place.pathOf(name) << " was left in part: " << kept.join(QStringLiteral("; "));
}

} // namespace krv
