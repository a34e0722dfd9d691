#include "IO/RepositoryFolders.h"

#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "Data/StorableData.h"
#include "IO/FolderPath.h"
#include "IO/NamedRepositories.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryPlace.h"

#include <QDir>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QStringList>

#include <functional>
#include <iostream>

namespace krv {

// The value of the setting key as uses judge it (RepositoryFolders::Naming),
// with how many times this program wrote it.
QString settingValueOf(const QString& key, quint64* writes);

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
// on its own, that the user's naming the folder again takes it (and a new
// start, where its file system cannot tell and a start takes the setting's
// word). A folder that a start found gone (sinceNamed) is told by what the
// record of named folders knows it as.
QString goneText(const RepositoryLocation::Repository& repository, const QString& folder, Comparison found,
                 const FolderIdentity& was, bool sinceNamed)
{
    const Return back = was.howItCanReturn();
    const QString notFound = notFoundMountedAgain(found, back);
    const bool takenOnlyByTheUser =
        !notFound.isEmpty() || (found != Comparison::Missing && found != Comparison::Same);
    const bool startTakes = found == Comparison::Undecided || back == Return::Moved;
    const QString since = sinceNamed ? QStringLiteral("is gone: the record of the folders you named knows it "
                                                      "as %1, and since it was named, ")
                                           .arg(was.describe())
                                     : QStringLiteral("is gone: since this program used it, ");
    return (QStringLiteral("The folder '%1' of the %2, which the setting \"%3\" names, ") + since
            + whatHappened(found) + foundOnItsOwn(found, back) + QStringLiteral("the setting names another folder.")
            + notFound
            + (takenOnlyByTheUser ? QStringLiteral(" Naming it again in the setting (also with the same value, "
                                                   "typed again in the settings editor)")
                                        + (startTakes ? QStringLiteral(" or a new start of the program")
                                                      : QString())
                                        + QStringLiteral(" takes the folder that has the name then.")
                                  : QString()))
        .arg(folder, repository.description, repository.settingsKey);
}


const char* const notDefined = "[Not Defined]";

// What tells the three repository locations apart.
struct KnownRepository
{
    const char* settingsKey;
    const char* subdirectory;
    const char* codecScheme;
    // Patient repository: the data directory's backslashes become slashes.
    bool isPatientRepository;
    // Binary data repository: reports how it resolves on standard output.
    bool reports;
    // What the user is told it is.
    const char* description;
};

const KnownRepository patientRepository{"Korvel/Application/LocalPatientRepositoryUri", "/PatientDataBase",
                                   "xml", true, false, "patient repository"};
const KnownRepository configurationRepository{"Korvel/Application/ConfigurationBaseUri", "/Configuration",
                                         "xml", false, false, "configuration repository"};
const KnownRepository binaryDataRepository{"Korvel/Application/BinaryDataBaseUri", "/BinaryData", "", false,
                                      true, "binary data repository"};

const KnownRepository& repositoryOf(RepositoryFolders::Repository which)
{
    switch (which) {
    case RepositoryFolders::Repository::Patients:
        break;
    case RepositoryFolders::Repository::Configurations:
        return configurationRepository;
    case RepositoryFolders::Repository::BinaryData:
        return binaryDataRepository;
    }
    return patientRepository;
}

QString dataLocation()
{
    return QStandardPaths::writableLocation(QStandardPaths::DataLocation);
}

// The location as the settings name it, or derived and stored when they
// name none; text is the setting's value as it stands, and writes how many
// times this program wrote it, read with it. Nothing is made: the folder
// derived may be one that the program used and that has gone since (the key
// removed while it runs), which only the uses judge (RepositoryFolders).
krv::URI repositoryUri(const KnownRepository& repository, QString* text = nullptr, quint64* writes = nullptr)
{
    quint64 written = 0;
    const QString value = settingValueOf(QLatin1String(repository.settingsKey), &written);
    if (text)
        *text = value;
    if (writes)
        *writes = written;
    if (value != QLatin1String(notDefined))
        return krv::URI(value);

    QString dir = dataLocation();
    if (repository.reports)
        std::cout << "binDataDB: " << dir.toLocal8Bit().constData() << std::endl;
    if (repository.isPatientRepository)
        dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (dir.isEmpty())
        return krv::URI(value);
    dir += QLatin1String(repository.subdirectory);
    const krv::URI uri = krv::URI::createFileURI(QLatin1String(repository.codecScheme), dir);
    if (repository.reports)
        std::cout << "BinaryDataBaseUri not set yet. Using " << uri << std::endl;
    // The program's own finding, which names no folder anew; a value
    // written meanwhile stays, and is what is read then.
    krv::Settings::settleDefault(repository.settingsKey, QVariant(notDefined), QVariant(uri.toString()));
    const QString settled = settingValueOf(QLatin1String(repository.settingsKey), &written);
    if (text)
        *text = settled;
    if (writes)
        *writes = written;
    return settled == uri.toString() ? uri : krv::URI(settled);
}

// The location that code working on its path may be given.
krv::URI usableUri(const krv::URI& location)
{
    if (location.toString() == QLatin1String(notDefined))
        return location;
    return krv::RepositoryLocation::leadsElsewhere(location) ? krv::URI() : location;
}

// The repository as its location and its folders know it.
krv::RepositoryLocation::Repository described(const KnownRepository& repository)
{
    return {QLatin1String(repository.settingsKey), QLatin1String(repository.description),
            QLatin1String(repository.codecScheme), dataLocation() + QLatin1String(repository.subdirectory)};
}

void tell(const std::vector<RepositoryFolders::Found>& found)
{
    const QString text = RepositoryFolders::toldText(found);
    if (text.isEmpty())
        return;
    KRV_UERROR << text;
    KRV_ERROR << text;
}

} // namespace

QString settingValueOf(const QString& key, quint64* writes)
{
    QString value;
    quint64 written = 0;
    if (!RepositoryFolders::instance().heldValue(key, &value, &written))
        value = krv::Settings::get(key, QVariant(QLatin1String(notDefined)), &written).toString();
    if (writes)
        *writes = written;
    return value;
}

bool RepositoryFolders::heldValue(const QString& key, QString* value, quint64* writes)
{
    const QMutexLocker locker(&m_namingMutex);
    const auto held = m_held.find(key);
    if (held == m_held.end())
        return false;
    *value = held->second.first;
    *writes = held->second.second;
    return true;
}

void RepositoryFolders::holdValue(const QString& key, const QString& value, quint64 writes)
{
    const QMutexLocker locker(&m_namingMutex);
    m_held[key] = {value, writes};
}

void RepositoryFolders::beginNaming(const std::function<void()>& holdValues)
{
    {
        const QMutexLocker locker(&m_namingMutex);
        if (m_namings++ > 0)
            return;
    }
    holdValues();
}

bool RepositoryFolders::endNaming()
{
    const QMutexLocker locker(&m_namingMutex);
    if (--m_namings > 0)
        return false;
    m_held.clear();
    return true;
}

RepositoryFolders::Naming::Naming()
{
    instance().beginNaming([] {
        for (const KnownRepository* repository : {&patientRepository, &configurationRepository, &binaryDataRepository}) {
            // As a use reads it, the program's default settled where the
            // setting names none.
            QString value;
            quint64 writes = 0;
            repositoryUri(*repository, &value, &writes);
            instance().holdValue(QLatin1String(repository->settingsKey), value, writes);
        }
    });
}

RepositoryFolders::Naming::~Naming()
{
    end();
}

std::vector<RepositoryFolders::UnmadeFolder> RepositoryFolders::Naming::end()
{
    if (!m_open)
        return {};
    m_open = false;
    // The values as they stand now are what the user named, all three
    // together: a use that judges the first of them records the set.
    if (!instance().endNaming())
        return {};
    return checkAll();
}

// What a use of the repository finds; what it made is logged. The setting
// is read by the use, under the lock that decides what it names.
RepositoryFolders::Found RepositoryFolders::useOf(Repository which)
{
    const KnownRepository& repository = repositoryOf(which);
    const auto read = [&repository](QString* value, quint64* writes) {
        repositoryUri(repository, value, writes);
        // A location that could not even be derived was logged where it was.
        return *value != QLatin1String(notDefined);
    };
    RepositoryFolders::Found found = instance().use(described(repository), read);
    if (found.made)
        KRV_INFO << "Made the folder " << found.folder << " of the " << repository.description << ", which the setting "
                 << repository.settingsKey << " names.";
    return found;
}

RepositoryFolder RepositoryFolders::open(Repository repository, Teller teller)
{
    const Found use = useRepository(repository, Teller::Caller);
    RepositoryFolder compared;
    const QString path = use.folder.isEmpty() ? use.named : use.folder;
    compared.m_location = use.location;
    compared.m_path = path;
    if (!use.problem.isEmpty()) {
        if (teller == Teller::Use)
            tellRepositoryProblem(use);
        compared.m_problem = use.problem;
        compared.m_gone = use.gone;
        return compared;
    }
    if (use.folder.isEmpty()) {
        // A location that could not even be derived, logged where it was.
        compared.m_reason = QStringLiteral("The setting of the %1 names no folder.")
                                .arg(descriptionOf(repository));
        return compared;
    }
    OpenFolder opened = OpenFolder::openChosen(use.folder, &compared.m_reason);
    RepositoryFolder::reached(RepositoryFolder::Step::Opened, repository);
    if (!opened.isOpen()) {
        // Gone in the moment since the use, which a use made now tells as
        // such; else the system's reason stays (no access, say).
        const Found now = useRepository(repository, teller);
        compared.m_problem = now.problem;
        compared.m_gone = now.gone;
        return compared;
    }
    if (use.identity.compareWithOpen(opened.descriptor()) != FolderIdentity::Comparison::Same) {
        compared.m_problem = problemOfReplaced(repository, use, teller);
        compared.m_gone = true;
        return compared;
    }
    compared.m_reason.clear();
    // Named by the path that new files in it are named by.
    compared.m_path = NamedRepositories::pathToName(use.folder, use.identity);
    compared.m_place = RepositoryPlace(repository, {RepositoryPlace::Part::Tree, compared.m_path, use.identity},
                                       placeNamed(repository).binaryData());
    compared.m_folder = std::move(opened);
    RepositoryFolder::reached(RepositoryFolder::Step::Compared, repository);
    return compared;
}

QString RepositoryFolders::problemOfReplaced(Repository repository, const Found& use, Teller teller)
{
    const Found now = useRepository(repository, teller);
    if (!now.problem.isEmpty())
        return now.problem;
    // Taken and given back in the moment between: the folder opened was
    // another, and nothing may be done in it.
    return QStringLiteral("The folder '%1' of the %2 was replaced by another folder while this program opened it; "
                          "nothing was done in it. Try again.")
        .arg(use.folder, descriptionOf(repository));
}

std::vector<RepositoryFolders::UnmadeFolder> RepositoryFolders::checkAll()
{
    std::vector<RepositoryFolders::Found> found;
    std::vector<RepositoryFolders::UnmadeFolder> unused;
    for (const Repository repository : {Repository::Patients, Repository::Configurations, Repository::BinaryData}) {
        found.push_back(useOf(repository));
        const RepositoryFolders::Found& each = found.back();
        if (each.problem.isEmpty())
            continue;
        const QString key = settingsKeyOf(repository);
        if (each.unmade)
            unused.push_back({key, each.named, each.reason});
        else if (each.gone)
            unused.push_back({key, each.named, each.problem});
        else
            unused.push_back({key, each.value, each.problem});
    }
    tell(found);
    return unused;
}

krv::URI RepositoryFolders::patientDirUri()
{
    return usableUri(repositoryUri(patientRepository));
}

krv::URI RepositoryFolders::configDirUri()
{
    return usableUri(repositoryUri(configurationRepository));
}

krv::URI RepositoryFolders::binaryDataDirUri()
{
    // The line that tools reading the output look for, as it always was.
    std::cout << "DataTreeIO::binaryDataDirUri()" << std::endl;
    return usableUri(repositoryUri(binaryDataRepository));
}

QString RepositoryFolders::repositoryFolder(Repository repository, QString* problem, Teller teller)
{
    const RepositoryFolders::Found found = useRepository(repository, teller);
    if (problem)
        *problem = found.problem;
    return found.folder;
}

RepositoryFolders::Found RepositoryFolders::useRepository(Repository repository, Teller teller)
{
    RepositoryFolders::Found found = useOf(repository);
    if (found.newProblem && teller == Teller::Use) {
        tell({found});
        found.newProblem = false;
    }
    if (!found.folder.isEmpty()) {
        found.location = krv::URI(found.value);
        found.location.setPath(found.folder, QUrl::DecodedMode);
    }
    return found;
}

void RepositoryFolders::tellRepositoryProblem(const RepositoryFolders::Found& use)
{
    if (!use.newProblem || use.problem.isEmpty())
        return;
    KRV_UERROR << use.problem;
    KRV_ERROR << use.problem;
}

QString RepositoryFolders::descriptionOf(Repository repository)
{
    return QLatin1String(repositoryOf(repository).description);
}

QString RepositoryFolders::settingsKeyOf(Repository repository)
{
    return QLatin1String(repositoryOf(repository).settingsKey);
}

QString RepositoryFolders::codecSchemeOf(Repository repository)
{
    return QLatin1String(repositoryOf(repository).codecScheme);
}

QString RepositoryFolders::namedFolder(Repository which)
{
    const KnownRepository& repository = repositoryOf(which);
    const QString value = settingValueOf(QLatin1String(repository.settingsKey), nullptr);
    const krv::RepositoryLocation::Repository known = described(repository);
    if (value == QLatin1String(notDefined))
        return dataLocation().isEmpty() ? QString() : QDir::cleanPath(known.defaultFolder);
    return krv::RepositoryLocation(known, value).folder();
}

std::vector<RepositoryFolders::UnmadeFolder> RepositoryFolders::makeRepositoryFolders()
{
    forgetRepositoryFolders();
    return checkAll();
}

std::vector<RepositoryFolders::UnmadeFolder> RepositoryFolders::checkRepositoryFolders()
{
    return checkAll();
}

void RepositoryFolders::forgetRepositoryFolders()
{
    instance().forget();
}

int RepositoryFolders::followRepositoryFolder(Repository repository, FolderChange change)
{
    return instance().follow(QLatin1String(repositoryOf(repository).settingsKey), std::move(change));
}

void RepositoryFolders::stopFollowing(int id)
{
    instance().stopFollowingNumber(id);
}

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
    const auto usedText = [](const QString& folder) {
        return NamedRepositories::instance().usedAs(folder).toText();
    };
    const QString usedBefore = usedText(state.folder);
    if (!state.folder.isEmpty()) {
        if (named)
            namedAnother = namedAnew(state.folder);
        found.made = ready(repository, state, &found);
    }
    // The user named the folder, or it was found or made as what it is:
    // the record of what was named says so from now on.
    if (fresh || usedText(state.folder) != usedBefore)
        recordNamed();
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
    NamedRepositories& named = NamedRepositories::instance();
    // As used since the start, or else as the record knows it: the first
    // naming after a start takes what has the name as any naming does.
    const FolderIdentity used = named.knownAs(folder);
    if (!used.isKnown())
        return false;
    // The user named it: the folder that has the name now is the one meant,
    // also where another one had it when this program used it before (the
    // folder moved away and made anew, a drive mounted anew). With nothing
    // under the name, the folder used before stays what is awaited there,
    // and none is made in its place.
    const Comparison before = used.compareWith(folder);
    const FolderIdentity there = FolderIdentity::of(folder);
    if (!there.isKnown())
        return false;
    named.setUsedAs(folder, there);
    return before != Comparison::Same;
}

bool RepositoryFolders::ready(const RepositoryLocation::Repository& repository, State& state, Found* found)
{
    NamedRepositories& named = NamedRepositories::instance();
    FolderIdentity used = named.usedAs(state.folder);
    bool sinceNamed = false;
    if (!used.isKnown()) {
        // Not used since the start, but named before: a start is no naming,
        // so what has the name now is the folder only where it is the one
        // the user named (or its file system cannot tell, and the setting's
        // word is taken). Another folder there (a drive not mounted yet, so
        // its empty mount point, or a folder put in the place of one moved
        // away) is awaited as gone, and nothing is made where it went.
        const FolderIdentity recorded = named.knownAs(state.folder);
        const Comparison now = recorded.isKnown() ? recorded.compareWith(state.folder) : Comparison::Same;
        // A drive that cannot tell one mount from another may number its
        // folders anew at each mount (fusefat does): the inode recorded
        // tells nothing then.
        const bool cannotTell = now == Comparison::Undecided
                                || (now == Comparison::OtherFileSystem && recorded.cannotTellFileSystemOf(state.folder));
        if (now != Comparison::Same && !cannotTell) {
            named.setUsedAs(state.folder, recorded);
            used = recorded;
            sinceNamed = true;
        }
    }
    if (used.isKnown()) {
        found->identity = used;
        const Comparison now = used.compareWith(state.folder);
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
            state.problem = goneText(repository, state.folder, now, used, sinceNamed || state.goneSinceNamed);
            state.goneSinceNamed = sinceNamed || state.goneSinceNamed;
        }
        return false;
    }
    // Made by the user since it was found missing, or there at the first
    // use: what it is now is what it is from now on.
    const FolderIdentity there = FolderIdentity::of(state.folder);
    if (there.isKnown()) {
        named.setUsedAs(state.folder, there);
        found->identity = there;
        state.unmade = false;
        state.gone = false;
        state.problem.clear();
        return false;
    }
    QString reason;
    if (makePrivateFolderPath(state.folder, &reason)) {
        found->identity = FolderIdentity::of(state.folder);
        named.setUsedAs(state.folder, found->identity);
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

void RepositoryFolders::forget()
{
    const QMutexLocker locker(&m_mutex);
    m_states.clear();
    NamedRepositories::instance().forget();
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

void RepositoryFolders::stopFollowingNumber(int id)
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

void RepositoryFolders::recordNamed()
{
    NamedRepositories::instance().record({namedFolder(Repository::Patients), namedFolder(Repository::BinaryData),
                                          namedFolder(Repository::Configurations)});
}

RepositoryPlace RepositoryFolders::placeNamed(Repository repository)
{
    const QString folder = namedFolder(repository);
    if (folder.isEmpty())
        return {};
    NamedRepositories& named = NamedRepositories::instance();
    const auto known = [&named](RepositoryPlace::Part part, const QString& path) {
        const FolderIdentity identity = named.knownAs(path);
        return RepositoryPlace::Folder{part, NamedRepositories::pathToName(path, identity), identity};
    };
    std::vector<RepositoryPlace::Folder> binary;
    const QString binaryData = repository == Repository::Patients ? namedFolder(Repository::BinaryData) : QString();
    if (!binaryData.isEmpty())
        binary.push_back(known(RepositoryPlace::Part::BinaryData, binaryData));
    return {repository, known(RepositoryPlace::Part::Tree, folder), std::move(binary)};
}

RepositoryPlace RepositoryFolders::placeOf(StorableData& item)
{
    if (item.place().isValid() || item.location().isValid())
        return item.place();
    const RepositoryPlace place = placeNamed(Repository::Patients);
    item.setStored(item.storedFile(), item.storedContent(), place);
    return place;
}

} // namespace krv
