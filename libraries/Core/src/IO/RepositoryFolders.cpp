#include "IO/RepositoryFolders.h"

#include "IO/FolderPath.h"

#include <QMutexLocker>
#include <QStringList>

namespace krv {

namespace {

using Comparison = FolderIdentity::Comparison;

// The words of a folder that has gone, by what has its name now.
QString goneText(const RepositoryLocation::Repository& repository, const QString& folder, Comparison found)
{
    QString text;
    switch (found) {
    case Comparison::OtherFileSystem:
        text = QStringLiteral("The folder '%1' of the %2, which the setting \"%3\" names, is gone: since this "
                              "program used it, the drive or share that held it, mounted on it or on a folder above "
                              "it, was unmounted, and what has its name now is another folder. Nothing is stored "
                              "there, and nothing in the %2, until the drive or share is mounted there again, which "
                              "the program finds on its own, or the setting names another folder.");
        break;
    case Comparison::OtherFolder:
        text = QStringLiteral("The folder '%1' of the %2, which the setting \"%3\" names, is gone: since this "
                              "program used it, another folder took its name (a folder made or moved there, a link "
                              "to another folder, or a folder mounted on it). Nothing is stored there, and nothing "
                              "in the %2, until the folder is back (moved or mounted there again), which the "
                              "program finds on its own, or the setting names another folder.");
        break;
    case Comparison::Undecided:
        text = QStringLiteral("The folder '%1' of the %2, which the setting \"%3\" names, is gone: since this "
                              "program used it, the drive or share that holds it was mounted anew, and its file "
                              "system cannot tell whether what has the name now is the folder this program used. "
                              "Nothing is stored there, and nothing in the %2, until the setting names another "
                              "folder.");
        break;
    case Comparison::Same:
    case Comparison::Missing:
        return QStringLiteral("The folder '%1' of the %2, which the setting \"%3\" names, is gone: since this "
                              "program used it, it was moved, renamed or removed, or the drive or share that holds "
                              "it is no longer mounted. No folder is made in its place, and nothing is stored in "
                              "the %2 until the folder is back (moved back, or the drive mounted again), which the "
                              "program finds on its own, or the setting names another folder.")
            .arg(folder, repository.description, repository.settingsKey);
    }
    // Another folder has the name: the start takes whatever has it, as the
    // folder to use from then on.
    return text.arg(folder, repository.description, repository.settingsKey)
           + QStringLiteral(" A new start of the program takes the folder that has the name then.");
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
    if (!read(&value))
        return found;
    reached(Step::ValueRead, key);
    const auto known = m_states.find(key);
    const bool changed = known != m_states.end() && known->second.value != value;
    const bool fresh = known == m_states.end() || changed;
    State& state = m_states[key];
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
    if (!state.folder.isEmpty()) {
        if (changed)
            namedAnew(state.folder);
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
    // A folder made anew is another folder with the same name.
    if (found.folder != state.announced || found.made)
        announce(state, key, found.folder);
    return found;
}

void RepositoryFolders::namedAnew(const QString& folder)
{
    const auto used = m_used.find(folder);
    if (used == m_used.end())
        return;
    // The user named it: the folder that has the name now is the one meant,
    // also where another one had it when this program used it before (the
    // folder moved away and made anew, a drive mounted anew). With nothing
    // under the name, the folder used before stays what is awaited there,
    // and none is made in its place.
    const FolderIdentity there = FolderIdentity::of(folder);
    if (there.isKnown())
        used->second = there;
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
            state.problem = goneText(repository, state.folder, now);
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

FolderIdentity RepositoryFolders::usedAs(const QString& folder)
{
    const QMutexLocker locker(&m_mutex);
    const auto used = m_used.find(folder);
    return used == m_used.end() ? FolderIdentity() : used->second;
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
