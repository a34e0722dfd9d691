#include "IO/RepositoryFolders.h"

#include "IO/FolderPath.h"

#include <QMutexLocker>
#include <QStringList>

namespace krv {

namespace {

using Comparison = FolderIdentity::Comparison;
using Return = FolderIdentity::Return;

// What happened, by what has the folder's name now, up to what brings it
// back.
QString whatHappened(Comparison found)
{
    const bool missing = found == Comparison::Same || found == Comparison::Missing;
    return RepositoryFolders::whatBecameOf(found)
           + (missing ? QStringLiteral(". No folder is made in its place, and nothing is stored in the %2 until ")
                      : QStringLiteral(". Nothing is stored there, and nothing in the %2, until "));
}

// What brings the folder back that the program finds on its own, as far as
// its file system can tell; empty where nothing does. A drive or share
// mounted there again is found only where its file system has an identity
// that the mount keeps: a file system in memory mounted anew is another, and
// one without an identity cannot tell.
QString foundOnItsOwn(Comparison found, Return back)
{
    const bool mounted = back == Return::MovedOrMounted;
    switch (found) {
    case Comparison::OtherFileSystem:
        return mounted ? QStringLiteral("the drive or share is mounted there again, which the program finds on its "
                                        "own, or ")
                       : QString();
    case Comparison::OtherFolder:
        return mounted ? QStringLiteral("the folder is back (moved or mounted there again), which the program finds "
                                        "on its own, or ")
                       : QStringLiteral("the folder is moved back, which the program finds on its own, or ");
    case Comparison::Undecided:
        return QString();
    case Comparison::Same:
    case Comparison::Missing:
        break;
    }
    return mounted ? QStringLiteral("the folder is back (moved back, or the drive mounted again), which the program "
                                    "finds on its own, or ")
                   : QStringLiteral("the folder is moved back, which the program finds on its own, or ");
}

// What the drive or share that held the folder, unmounted, may not be
// once it is mounted there again; empty where nothing was unmounted, or it
// is the folder again.
QString notFoundMountedAgain(Comparison found, Return back)
{
    if (found != Comparison::Missing && found != Comparison::Same && found != Comparison::OtherFileSystem)
        return QString();
    switch (back) {
    case Return::Moved:
        return QStringLiteral(" Its file system has no identity of its own (a drive through FUSE, such as FAT, "
                              "exFAT or NTFS, has none) and cannot tell the drive or share that held it, mounted "
                              "there again, from another one.");
    case Return::MovedInMemory:
        return QStringLiteral(" Its file system lives in memory (tmpfs), and its files go with it when it is "
                              "unmounted: one mounted there anew is another folder.");
    case Return::MovedOrMounted:
        break;
    }
    return QString();
}

// The words of a folder that has gone, by what has its name now and what
// can bring it back. Each says only what can happen: what the program finds
// on its own, and where something may have the name that it does not take
// on its own, that the user's naming the folder again, or a new start,
// takes it.
QString goneText(const RepositoryLocation::Repository& repository, const QString& folder, Comparison found,
                 Return back)
{
    const QString notFound = notFoundMountedAgain(found, back);
    const bool takenOnlyByTheUser =
        !notFound.isEmpty() || (found != Comparison::Missing && found != Comparison::Same);
    return (QStringLiteral("The folder '%1' of the %2, which the setting \"%3\" names, is gone: since this "
                           "program used it, ")
            + whatHappened(found) + foundOnItsOwn(found, back) + QStringLiteral("the setting names another folder.")
            + notFound
            + (takenOnlyByTheUser ? QStringLiteral(" Naming it again in the setting (also with the same value, "
                                                   "typed again in the settings editor) or a new start of the "
                                                   "program takes the folder that has the name then.")
                                  : QString()))
        .arg(folder, repository.description, repository.settingsKey);
}

} // namespace

RepositoryFolders& RepositoryFolders::instance()
{
    static RepositoryFolders folders;
    return folders;
}

RepositoryFolders::Found RepositoryFolders::use(const RepositoryLocation::Repository& repository,
                                                const ValueReader& read)
{
    Found found;
    const QString& key = repository.settingsKey;
    if (key.isEmpty())
        return found;
    // The value is read under the lock: a use that read the setting before
    // another use decided on a later value would otherwise decide after it
    // and bring the earlier folder back, and the announcements, made under
    // the same lock, reach the followers in the order of the decisions.
    const QMutexLocker locker(&m_mutex);
    QString value;
    quint64 writes = 0;
    if (!read(&value, &writes))
        return found;
    reached(Step::ValueRead, key);
    const auto known = m_states.find(key);
    // Written since the last use, also with the value it had: the user
    // named the folder.
    const bool named =
        known != m_states.end() && (known->second.value != value || known->second.writes != writes);
    const bool fresh = known == m_states.end() || named;
    State& state = m_states[key];
    state.writes = writes;
    if (fresh) {
        const RepositoryLocation location(repository, value);
        state.value = value;
        state.folder = location.folder();
        state.problem = location.problem();
        state.unmade = false;
        state.gone = false;
        state.reason.clear();
        found.newProblem = !state.problem.isEmpty();
    }
    bool namedAnother = false;
    if (!state.folder.isEmpty()) {
        if (named)
            namedAnother = namedAnew(state.folder);
        found.made = ready(repository, state, &found);
    }
    found.value = state.value;
    found.named = state.folder;
    found.problem = state.problem;
    found.unmade = state.unmade;
    found.gone = state.gone;
    found.reason = state.reason;
    found.folder = state.problem.isEmpty() ? state.folder : QString();
    if (found.folder.isEmpty())
        found.identity = FolderIdentity();
    reached(Step::Decided, key);
    // A folder made anew, or another one named under the name, is another
    // folder with the same name.
    if (found.folder != state.announced || found.made || (namedAnother && !found.folder.isEmpty()))
        announce(state, key, found.folder);
    return found;
}

bool RepositoryFolders::namedAnew(const QString& folder)
{
    const auto used = m_used.find(folder);
    if (used == m_used.end())
        return false;
    // The user named it: the folder that has the name now is the one meant,
    // also where another one had it when this program used it before (the
    // folder moved away and made anew, a drive mounted anew). With nothing
    // under the name, the folder used before stays what is awaited there,
    // and none is made in its place.
    const Comparison before = used->second.compareWith(folder);
    const FolderIdentity there = FolderIdentity::of(folder);
    if (!there.isKnown())
        return false;
    used->second = there;
    return before != Comparison::Same;
}

bool RepositoryFolders::ready(const RepositoryLocation::Repository& repository, State& state, Found* found)
{
    const auto used = m_used.find(state.folder);
    if (used != m_used.end()) {
        found->identity = used->second;
        const Comparison now = used->second.compareWith(state.folder);
        if (now == Comparison::Same) {
            // Back, or there all along.
            state.unmade = false;
            state.gone = false;
            state.problem.clear();
            return false;
        }
        // Told once: later uses find it as it was, until it is back. What
        // has its name may change meanwhile (a folder made where one went):
        // the words then say what is there now.
        if (!state.gone || state.goneAs != now) {
            found->newProblem = !state.gone;
            state.gone = true;
            state.goneAs = now;
            state.unmade = false;
            state.reason.clear();
            state.problem = goneText(repository, state.folder, now, used->second.howItCanReturn());
        }
        return false;
    }
    // Made by the user since it was found missing, or there at the first
    // use: what it is now is what it is from now on.
    const FolderIdentity there = FolderIdentity::of(state.folder);
    if (there.isKnown()) {
        m_used.emplace(state.folder, there);
        found->identity = there;
        state.unmade = false;
        state.gone = false;
        state.problem.clear();
        return false;
    }
    QString reason;
    if (makePrivateFolderPath(state.folder, &reason)) {
        found->identity = FolderIdentity::of(state.folder);
        m_used.emplace(state.folder, found->identity);
        state.unmade = false;
        state.problem.clear();
        return true;
    }
    // Told once: later uses find it as it was.
    if (!state.unmade) {
        state.unmade = true;
        state.reason = reason;
        state.problem = QStringLiteral("The folder '%1' of the %2, which the setting \"%3\" names, could not be made: "
                                       "%4.")
                            .arg(state.folder, repository.description, repository.settingsKey, reason);
        found->newProblem = true;
    }
    return false;
}

QString RepositoryFolders::whatBecameOf(Comparison found)
{
    switch (found) {
    case Comparison::OtherFileSystem:
        return QStringLiteral("the drive or share that held it, mounted on it or on a folder above it, was "
                              "unmounted, and what has its name now is another folder");
    case Comparison::OtherFolder:
        return QStringLiteral("another folder took its name (a folder made or moved there, a link to another "
                              "folder, or a folder mounted on it)");
    case Comparison::Undecided:
        return QStringLiteral("the drive or share that holds it was mounted anew, and its file system cannot tell "
                              "whether what has the name now is the folder this program used");
    case Comparison::Same:
    case Comparison::Missing:
        break;
    }
    return QStringLiteral("it was moved, renamed or removed, or the drive or share that holds it is no longer "
                          "mounted");
}

FolderIdentity RepositoryFolders::usedAs(const QString& folder)
{
    const QMutexLocker locker(&m_mutex);
    const auto used = m_used.find(folder);
    return used == m_used.end() ? FolderIdentity() : used->second;
}

QString RepositoryFolders::usedFolderOf(int descriptor, const QString& path)
{
    const QMutexLocker locker(&m_mutex);
    if (m_used.count(path) != 0)
        return path;
    for (const auto& [folder, identity] : m_used) {
        if (identity.compareWithOpen(descriptor) == Comparison::Same)
            return folder;
    }
    return QString();
}

void RepositoryFolders::forget()
{
    const QMutexLocker locker(&m_mutex);
    m_states.clear();
    m_used.clear();
}

void RepositoryFolders::setStepSeam(StepSeam seam)
{
    const QMutexLocker locker(&m_mutex);
    m_seam = std::move(seam);
}

void RepositoryFolders::reached(Step step, const QString& settingsKey) const
{
    if (m_seam)
        m_seam(step, settingsKey);
}

int RepositoryFolders::follow(const QString& settingsKey, FolderChange change)
{
    const QMutexLocker locker(&m_mutex);
    const int id = m_nextFollower++;
    m_followers[id] = {settingsKey, std::move(change)};
    return id;
}

void RepositoryFolders::stopFollowing(int id)
{
    // Waits for a use that is announcing.
    const QMutexLocker locker(&m_mutex);
    m_followers.erase(id);
}

void RepositoryFolders::announce(State& state, const QString& settingsKey, const QString& folder)
{
    state.announced = folder;
    const quint64 announcement = ++state.announcements;
    // By number, so that a follower that comes or goes in its call leaves
    // the walk intact.
    for (auto follower = m_followers.begin(); follower != m_followers.end();) {
        const int id = follower->first;
        if (follower->second.first == settingsKey && follower->second.second)
            follower->second.second(folder);
        // A use in the follower's call found a later folder and told every
        // follower of it.
        if (state.announcements != announcement)
            return;
        follower = m_followers.upper_bound(id);
    }
}

QString RepositoryFolders::toldText(const std::vector<Found>& found)
{
    QStringList unmade;
    QStringList others;
    for (const Found& each : found) {
        if (each.newProblem)
            (each.unmade ? unmade : others) << each.problem;
    }
    QStringList parts;
    if (!unmade.isEmpty()) {
        parts << unmade.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n")
                     + (unmade.size() == 1 ? QStringLiteral("No other folder is used in its place. Make the folder, or "
                                                            "name another one in the setting.")
                                           : QStringLiteral("No other folders are used in their place. Make the "
                                                            "folders, or name other ones in the settings."));
    }
    parts << others;
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace krv
