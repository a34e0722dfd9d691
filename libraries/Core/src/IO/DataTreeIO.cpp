#include "IO/DataTreeIO.h"

#include "Base/CaFactory.h"
#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "IO/FolderPath.h"
#include "IO/PlainFileName.h"

#include <QDir>
#include <QStandardPaths>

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
};

const Repository patientRepository{"Korvel/Application/LocalPatientRepositoryUri", "/PatientDataBase",
                                   "xml", true, false};
const Repository configurationRepository{"Korvel/Application/ConfigurationBaseUri", "/Configuration",
                                         "xml", false, false};
const Repository binaryDataRepository{"Korvel/Application/BinaryDataBaseUri", "/BinaryData", "", false,
                                      true};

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
