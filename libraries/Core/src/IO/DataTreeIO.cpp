#include "IO/DataTreeIO.h"

#include "Base/CaFactory.h"
#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "IO/FolderPath.h"
#include "IO/PlainFileName.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QStringList>

#include <iostream>

KRV_DEFINE_ERROR_ID(DataTreeIO, ioError);
KRV_DEFINE_ERROR_ID(DataTreeIO, parseError);
KRV_DEFINE_ERROR_ID(DataTreeIO, uriNotValidError);

namespace {

const char* const notDefined = "[Not Defined]";

// What tells the three repository locations apart.
struct Repository
{
    const char* settingsKey;
    const char* subdirectory;
    const char* codecScheme;
    // Patient repository: the data directory's backslashes become slashes,
    // and a directory that cannot be created is not stored.
    bool isPatientRepository;
    // Binary data repository: reports how it resolves on standard output.
    bool reports;
    // What the user is told it is.
    const char* description;
};

const Repository patientRepository{"Korvel/Application/LocalPatientRepositoryUri", "/PatientDataBase",
                                   "xml", true, false, "patient repository"};
const Repository configurationRepository{"Korvel/Application/ConfigurationBaseUri", "/Configuration",
                                         "xml", false, false, "configuration repository"};
const Repository binaryDataRepository{"Korvel/Application/BinaryDataBaseUri", "/BinaryData", "", false,
                                      true, "binary data repository"};

krv::URI repositoryUri(const Repository& repository)
{
    if (repository.reports)
        std::cout << "DataTreeIO::binaryDataDirUri()" << std::endl;
    const QString value = krv::Settings::get(repository.settingsKey, notDefined);
    if (value != QLatin1String(notDefined))
        return krv::URI(value);

    QString dir = QStandardPaths::writableLocation(QStandardPaths::DataLocation);
    if (repository.reports)
        std::cout << "binDataDB: " << dir.toLocal8Bit().constData() << std::endl;
    if (repository.isPatientRepository)
        dir.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (dir.isEmpty())
        return krv::URI(value);
    dir += QLatin1String(repository.subdirectory);

    if (!QDir(dir).exists() && !krv::makePrivateFolderPath(dir)) {
        KRV_ERROR << "creating " << dir << " failed.";
        if (repository.isPatientRepository)
            return krv::URI(value);
    }
    const krv::URI uri = krv::URI::createFileURI(QLatin1String(repository.codecScheme), dir);
    if (repository.reports)
        std::cout << "BinaryDataBaseUri not set yet. Using " << uri << std::endl;
    krv::Settings::set(repository.settingsKey, QVariant(uri.toString()));
    return uri;
}

// The folder on this machine that a location names, as every later use
// resolves it; empty for a location that is no local file URI.
QString localFolderOf(const krv::URI& location)
{
    if (!location.isValid() || location.accessScheme() != QLatin1String("file") || !location.host().isEmpty())
        return QString();
    const QString path = location.path(QUrl::FullyDecoded);
    return path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The folders that the last start told the user could not be made.
struct ToldUnmade
{
    QMutex mutex;
    QStringList folders;
};

ToldUnmade& toldUnmade()
{
    static ToldUnmade told;
    return told;
}

void tellUnmade(const QStringList& lines)
{
    if (lines.isEmpty())
        return;
    const QString text =
        lines.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n")
        + (lines.size() == 1 ? QStringLiteral("No other folder is used in its place. Make the folder, or name "
                                              "another one in the setting.")
                             : QStringLiteral("No other folders are used in their place. Make the folders, or name "
                                              "other ones in the settings."));
    KRV_UERROR << text;
    KRV_ERROR << text;
}

} // namespace

DataTreeIO::DataTreeIO() = default;

DataTreeIO::DataTreeIO(const DataTreeIO& other) = default;

DataTreeIO& DataTreeIO::operator=(const DataTreeIO& other) = default;

DataTreeIO::~DataTreeIO() = default;

void DataTreeIO::setUri(const krv::URI& uri)
{
    m_uri = uri;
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
    return repositoryUri(patientRepository);
}

krv::URI DataTreeIO::configDirUri()
{
    return repositoryUri(configurationRepository);
}

krv::URI DataTreeIO::binaryDataDirUri()
{
    return repositoryUri(binaryDataRepository);
}

std::vector<DataTreeIO::UnmadeFolder> DataTreeIO::makeRepositoryFolders()
{
    std::vector<UnmadeFolder> unmade;
    QStringList lines;
    for (const Repository* repository : {&patientRepository, &configurationRepository, &binaryDataRepository}) {
        // A location never set is derived and made here as at any other
        // first use.
        const QString folder = localFolderOf(repositoryUri(*repository));
        if (folder.isEmpty() || QFileInfo(folder).isDir())
            continue;
        QString reason;
        if (krv::makePrivateFolderPath(folder, &reason))
            continue;
        const QString key = QLatin1String(repository->settingsKey);
        unmade.push_back({key, folder, reason});
        lines << QStringLiteral("The folder '%1' of the %2, which the setting \"%3\" names, could not be made: %4.")
                     .arg(folder, QLatin1String(repository->description), key, reason);
    }
    {
        ToldUnmade& told = toldUnmade();
        const QMutexLocker locker(&told.mutex);
        told.folders.clear();
        for (const UnmadeFolder& folder : unmade)
            told.folders << folder.folder;
    }
    tellUnmade(lines);
    return unmade;
}

bool DataTreeIO::isToldUnmade(const krv::URI& directory)
{
    const QString folder = localFolderOf(directory);
    if (folder.isEmpty())
        return false;
    ToldUnmade& told = toldUnmade();
    const QMutexLocker locker(&told.mutex);
    return told.folders.contains(folder);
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
    // A configuration name becomes a file name in the configuration repository:
    // it must not be able to point anywhere else.
    if (!krv::isPlainFileName(name)) {
        KRV_ERROR << "Configuration name '" << name
                  << "' refused: it must not contain path separators or control characters, or be '..'.";
        return krv::URI();
    }
    const std::unique_ptr<DataTreeIO> codec = getDataTreeIO(configDirUri().codecScheme());
    if (!codec)
        return krv::URI();
    CaError ignored;
    return codec->_createConfigurationUri(configDirUri(), name, ignored);
}
