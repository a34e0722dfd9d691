#include "IO/RepositoryFolders.h"

#include "IO/FolderPath.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QStringList>

namespace krv {

RepositoryFolders& RepositoryFolders::instance()
{
    static RepositoryFolders folders;
    return folders;
}

RepositoryFolders::Found RepositoryFolders::use(const RepositoryLocation::Repository& repository,
                                                const QString& value)
{
    Found found;
    const QString& key = repository.settingsKey;
    if (key.isEmpty())
        return found;
    bool changed = false;
    {
        const QMutexLocker locker(&m_mutex);
        const auto known = m_states.find(key);
        const bool fresh = known == m_states.end() || known->second.value != value;
        State& state = m_states[key];
        if (fresh) {
            const RepositoryLocation location(repository, value);
            state.value = value;
            state.folder = location.folder();
            state.problem = location.problem();
            state.unmade = false;
            state.reason.clear();
            found.newProblem = !state.problem.isEmpty();
        }
        if (!state.folder.isEmpty())
            found.made = ready(repository, state, &found);
        found.named = state.folder;
        found.problem = state.problem;
        found.unmade = state.unmade;
        found.reason = state.reason;
        found.folder = state.problem.isEmpty() ? state.folder : QString();
        // A folder made anew is another folder with the same name.
        changed = found.folder != state.announced || found.made;
        state.announced = found.folder;
    }
    if (changed)
        announce(key, found.folder);
    return found;
}

bool RepositoryFolders::ready(const RepositoryLocation::Repository& repository, State& state, Found* found)
{
    if (QFileInfo(state.folder).isDir()) {
        // Made by the user since it was found missing.
        state.unmade = false;
        state.problem.clear();
        return false;
    }
    QString reason;
    if (makePrivateFolderPath(state.folder, &reason)) {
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

void RepositoryFolders::forget()
{
    const QMutexLocker locker(&m_mutex);
    m_states.clear();
}

int RepositoryFolders::follow(const QString& settingsKey, FolderChange change)
{
    const QMutexLocker locker(&m_followersMutex);
    const int id = m_nextFollower++;
    m_followers[id] = {settingsKey, std::move(change)};
    return id;
}

void RepositoryFolders::stopFollowing(int id)
{
    // Waits for a call of the follower that is under way.
    const QMutexLocker locker(&m_followersMutex);
    m_followers.erase(id);
}

void RepositoryFolders::announce(const QString& settingsKey, const QString& folder)
{
    const QMutexLocker locker(&m_followersMutex);
    for (const auto& [id, follower] : m_followers) {
        if (follower.first == settingsKey && follower.second)
            follower.second(folder);
    }
}

QString RepositoryFolders::toldText(const std::vector<Found>& found)
{
    QStringList unmade;
    QStringList unused;
    for (const Found& each : found) {
        if (each.newProblem)
            (each.unmade ? unmade : unused) << each.problem;
    }
    QStringList parts;
    if (!unmade.isEmpty()) {
        parts << unmade.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n")
                     + (unmade.size() == 1 ? QStringLiteral("No other folder is used in its place. Make the folder, or "
                                                            "name another one in the setting.")
                                           : QStringLiteral("No other folders are used in their place. Make the "
                                                            "folders, or name other ones in the settings."));
    }
    parts << unused;
    return parts.join(QStringLiteral("\n\n"));
}

} // namespace krv
