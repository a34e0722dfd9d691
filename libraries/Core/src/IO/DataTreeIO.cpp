#include "IO/DataTreeIO.h"

#include "Base/CaFactory.h"
#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "IO/OpenFolder.h"
#include "IO/PlainFileName.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryPlace.h"
#include "IO/RepositoryLocation.h"

#include <QDir>
#include <QStandardPaths>

#include <iostream>

KRV_DEFINE_ERROR_ID(DataTreeIO, ioError);
KRV_DEFINE_ERROR_ID(DataTreeIO, parseError);
KRV_DEFINE_ERROR_ID(DataTreeIO, uriNotValidError);
KRV_DEFINE_ERROR_ID(DataTreeIO, folderUnusableError);

namespace {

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

const KnownRepository& repositoryOf(DataTreeIO::Repository which)
{
    switch (which) {
    case DataTreeIO::Repository::Patients:
        break;
    case DataTreeIO::Repository::Configurations:
        return configurationRepository;
    case DataTreeIO::Repository::BinaryData:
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
    const QString value = krv::Settings::get(repository.settingsKey, QVariant(notDefined), &written).toString();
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
    const QString settled = krv::Settings::get(repository.settingsKey, QVariant(notDefined), &written).toString();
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

// What a use of the repository finds; what it made is logged. The setting
// is read by the use, under the lock that decides what it names.
krv::RepositoryFolders::Found use(const KnownRepository& repository)
{
    const auto read = [&repository](QString* value, quint64* writes) {
        repositoryUri(repository, value, writes);
        // A location that could not even be derived was logged where it was.
        return *value != QLatin1String(notDefined);
    };
    krv::RepositoryFolders::Found found = krv::RepositoryFolders::instance().use(described(repository), read);
    if (found.made)
        KRV_INFO << "Made the folder " << found.folder << " of the " << repository.description << ", which the setting "
                 << repository.settingsKey << " names.";
    return found;
}

void tell(const std::vector<krv::RepositoryFolders::Found>& found)
{
    const QString text = krv::RepositoryFolders::toldText(found);
    if (text.isEmpty())
        return;
    KRV_UERROR << text;
    KRV_ERROR << text;
}

// Marks the binary data folder that the setting names as one, so that the
// patients whose files it holds are known to live there once the setting
// names another one (krv::RepositoryPlace::ofRead).
void markBinaryData()
{
    const krv::RepositoryFolder folder =
        krv::RepositoryFolder::open(DataTreeIO::Repository::BinaryData, DataTreeIO::Teller::Caller);
    QString reason;
    if (folder.isUsable() && !krv::RepositoryPlace::markBinaryData(folder.folder(), &reason))
        KRV_WARNING << "The binary data folder " << folder.path() << " could not be marked as one ("
                    << krv::RepositoryPlace::binaryDataMarkName() << "): " << reason
                    << ". Patients whose files lie there are known to live there only while the setting names it.";
}

std::vector<DataTreeIO::UnmadeFolder> checkAll()
{
    std::vector<krv::RepositoryFolders::Found> found;
    std::vector<DataTreeIO::UnmadeFolder> unused;
    for (const KnownRepository* repository : {&patientRepository, &configurationRepository, &binaryDataRepository}) {
        found.push_back(use(*repository));
        const krv::RepositoryFolders::Found& each = found.back();
        if (each.problem.isEmpty())
            continue;
        const QString key = QLatin1String(repository->settingsKey);
        if (each.unmade)
            unused.push_back({key, each.named, each.reason});
        else if (each.gone)
            unused.push_back({key, each.named, each.problem});
        else
            unused.push_back({key, each.value, each.problem});
    }
    tell(found);
    markBinaryData();
    return unused;
}

} // namespace

DataTreeIO::DataTreeIO() = default;

DataTreeIO::DataTreeIO(const DataTreeIO& other) = default;

DataTreeIO& DataTreeIO::operator=(const DataTreeIO& other) = default;

DataTreeIO::~DataTreeIO() = default;

void DataTreeIO::setUri(const krv::URI& uri)
{
    m_uri = uri;
    m_shown = krv::URI();
}

void DataTreeIO::setUri(const krv::URI& uri, const krv::URI& shown)
{
    m_uri = uri;
    m_shown = shown;
}

CaFactory<DataTreeIO, void>& DataTreeIO::getFactory()
{
    static CaFactory<DataTreeIO, void> registry;
    return registry;
}

std::unique_ptr<DataTreeIO> DataTreeIO::getDataTreeIO(const QString& key)
{
    return getFactory().create(key);
}

krv::URI DataTreeIO::patientDirUri()
{
    return usableUri(repositoryUri(patientRepository));
}

krv::URI DataTreeIO::configDirUri()
{
    return usableUri(repositoryUri(configurationRepository));
}

krv::URI DataTreeIO::binaryDataDirUri()
{
    std::cout << "DataTreeIO::binaryDataDirUri()" << std::endl;
    return usableUri(repositoryUri(binaryDataRepository));
}

QString DataTreeIO::repositoryFolder(Repository repository, QString* problem, Teller teller)
{
    const krv::RepositoryFolders::Found found = useRepository(repository, teller);
    if (problem)
        *problem = found.problem;
    return found.folder;
}

krv::RepositoryFolders::Found DataTreeIO::useRepository(Repository repository, Teller teller)
{
    krv::RepositoryFolders::Found found = use(repositoryOf(repository));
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

void DataTreeIO::tellRepositoryProblem(const krv::RepositoryFolders::Found& use)
{
    if (!use.newProblem || use.problem.isEmpty())
        return;
    KRV_UERROR << use.problem;
    KRV_ERROR << use.problem;
}

QString DataTreeIO::descriptionOf(Repository repository)
{
    return QLatin1String(repositoryOf(repository).description);
}

QString DataTreeIO::settingsKeyOf(Repository repository)
{
    return QLatin1String(repositoryOf(repository).settingsKey);
}

QString DataTreeIO::codecSchemeOf(Repository repository)
{
    return QLatin1String(repositoryOf(repository).codecScheme);
}

QString DataTreeIO::namedFolder(Repository which)
{
    const KnownRepository& repository = repositoryOf(which);
    const QString value = krv::Settings::get(repository.settingsKey, notDefined);
    const krv::RepositoryLocation::Repository known = described(repository);
    if (value == QLatin1String(notDefined))
        return dataLocation().isEmpty() ? QString() : QDir::cleanPath(known.defaultFolder);
    return krv::RepositoryLocation(known, value).folder();
}

std::vector<DataTreeIO::UnmadeFolder> DataTreeIO::makeRepositoryFolders()
{
    forgetRepositoryFolders();
    return checkAll();
}

std::vector<DataTreeIO::UnmadeFolder> DataTreeIO::checkRepositoryFolders()
{
    return checkAll();
}

void DataTreeIO::forgetRepositoryFolders()
{
    krv::RepositoryFolders::instance().forget();
}

int DataTreeIO::followRepositoryFolder(Repository repository, FolderChange change)
{
    return krv::RepositoryFolders::instance().follow(QLatin1String(repositoryOf(repository).settingsKey),
                                                     std::move(change));
}

void DataTreeIO::stopFollowing(int id)
{
    krv::RepositoryFolders::instance().stopFollowing(id);
}

krv::URI DataTreeIO::createPatientUri(const krv::URI& directory, const QString& name, CaError& error)
{
    error = CaError::nullError;
    if (!directory.isValid()) {
        error = CaError(uriNotValidError);
        return krv::URI();
    }
    const std::unique_ptr<DataTreeIO> codec = getDataTreeIO(directory.codecScheme());
    if (!codec) {
        error = CaError(uriNotValidError, "DataTreeIO::createPatientUri(): No io found");
        return krv::URI();
    }
    return codec->_createPatientUri(krv::URI(directory.toString()), name, error);
}

krv::URI DataTreeIO::createPatientUri(const QString& name)
{
    CaError ignored;
    return createPatientUri(patientDirUri(), name, ignored);
}

krv::URI DataTreeIO::createConfigurationUri(const QString& name)
{
    CaError ignored;
    return createConfigurationUri(name, ignored);
}

krv::URI DataTreeIO::createConfigurationUri(const krv::URI& directory, const QString& name, CaError& error)
{
    error = CaError::nullError;
    // A configuration name becomes a file name in the configuration repository:
    // it must not be able to point anywhere else.
    if (!krv::isPlainFileName(name)) {
        KRV_ERROR << "Configuration name '" << name
                  << "' refused: it must not contain path separators or control characters, or be '..'.";
        error = CaError(uriNotValidError);
        return krv::URI();
    }
    const std::unique_ptr<DataTreeIO> codec = getDataTreeIO(directory.codecScheme());
    if (!codec) {
        error = CaError(uriNotValidError);
        return krv::URI();
    }
    return codec->_createConfigurationUri(krv::URI(directory.toString()), name, error);
}

krv::URI DataTreeIO::createConfigurationUri(const QString& name, CaError& error)
{
    error = CaError::nullError;
    if (!krv::isPlainFileName(name))
        return createConfigurationUri(krv::URI(), name, error);
    // Named in the folder as compared: a folder that went is not made again
    // under its name by the naming.
    const krv::RepositoryFolder folder = krv::RepositoryFolder::open(Repository::Configurations);
    if (!folder.problem().isEmpty()) {
        error = folder.refusal();
        return krv::URI();
    }
    return folder.newTreeFile(krv::WorkFolder::Tree::Configuration, name, error).location;
}
