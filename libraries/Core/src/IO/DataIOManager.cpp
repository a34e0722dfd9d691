#include "IO/DataIOManager.h"

#include "Base/Clock.h"
#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/Configuration.h"
#include "Data/MetaInformation.h"
#include "Data/Patient.h"
#include "DataUtils/DataIterator.h"
#include "DataUtils/DataRelocationVisitor.h"
#include "IO/DataTreeIO.h"
#include "IO/IO.h"
#include "IO/IOManager.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <memory>

KRV_DEFINE_ERROR_ID(DataIOManager, invalidDataError);
KRV_DEFINE_ERROR_ID(DataIOManager, accessSchemeUnknownError);
KRV_DEFINE_ERROR_ID(DataIOManager, ioError);

namespace {

const char* const loadConfigurationKey = "Korvel/Application/LoadConfiguration";
const char* const storeConfigurationKey = "Korvel/Application/StoreConfiguration";

qint64 secondsSinceEpoch()
{
    return krv::Clock::now().toSecsSinceEpoch();
}

QString numberedName(const QString& base, qint64 number)
{
    return base + QStringLiteral("_%1").arg(number);
}

QString decodedPath(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

// Whether a file is at the location already. Only local stores can tell.
bool isTaken(const krv::URI& uri)
{
    const std::unique_ptr<IO> transport = IO::getIO(uri);
    return transport && transport->isLocal() && QFileInfo::exists(decodedPath(uri));
}

// A malformed file makes the item's reading throw (a missing required
// attribute, an unreadable number). The load is reported as failed and
// what it had attached so far is let go of.
CaError loadCatchingParseFailures(StorableData* item, DataTreeIO* codec)
{
    try {
        return item->load(codec);
    } catch (const std::exception& failure) {
        item->removeAllChildren();
        return CaError(DataTreeIO::parseError, failure.what());
    }
}

} // namespace

CaError DataIOManager::load(const krv::URI& uri, StorableData* item)
{
    if (!item)
        return CaError(invalidDataError);
    const DataPointer<StorableData> hold(item);
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO(uri.codecScheme());
    if (!codec)
        return CaError(accessSchemeUnknownError);
    codec->setUri(uri);
    const CaError error = loadCatchingParseFailures(item, codec.get());
    if (error != CaError::nullError)
        return CaError(ioError, error);
    item->setLocation(uri);
    return CaError::nullError;
}

CaError DataIOManager::store(StorableData* item)
{
    if (!item)
        return CaError(invalidDataError);
    const DataPointer<StorableData> hold(item);
    const krv::URI location = item->location();
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO(location.codecScheme());
    if (!codec)
        return CaError(accessSchemeUnknownError);
    // Failures of the binary parts are not reported: the tree is written
    // all the same.
    for (DataIterator position(item, DataIterator::ALL); position.isValid(); ++position) {
        if (position->requestsSaveBinaryData())
            position->doBinSave();
    }
    codec->setUri(location);
    const CaError error = item->save(codec.get());
    return error == CaError::nullError ? error : CaError(ioError, error);
}

CaError DataIOManager::loadPatient(const krv::URI& uri, DataPointer<Patient>& patient)
{
    if (patient.isNull())
        patient = new Patient;
    return load(uri, patient.get());
}

CaError DataIOManager::storePatient(DataPointer<Patient> patient)
{
    if (patient.isNull())
        return CaError(invalidDataError);
    if (!patient->location().isValid()) {
        CaError ignored;
        patient->setLocation(freePatientUri(DataTreeIO::patientDirUri(), ignored));
    }
    return store(patient.get());
}

CaError DataIOManager::loadPatientMetaInfo(const krv::URI& uri, MetaInformation& meta)
{
    if (!uri.isValid())
        return CaError(invalidDataError);
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO(uri.codecScheme());
    if (!codec)
        return CaError(accessSchemeUnknownError);
    CaError error;
    try {
        error = codec->loadPatientMetaInfo(uri, meta);
    } catch (const std::exception& failure) {
        error = CaError(DataTreeIO::parseError, failure.what());
    }
    return error == CaError::nullError ? error : CaError(ioError, error);
}

CaError DataIOManager::patientList(std::vector<krv::URI>& uris)
{
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO(DataTreeIO::patientDirUri().codecScheme());
    if (!codec)
        return CaError(accessSchemeUnknownError);
    const CaError error = codec->list(DataTreeIO::patientDirUri(), uris);
    if (error == CaError::nullError) {
        // An empty file is what a failed first write leaves: no patient.
        const auto isEmpty = [](const krv::URI& uri) { return QFile(decodedPath(uri)).size() == 0; };
        uris.erase(std::remove_if(uris.begin(), uris.end(), isEmpty), uris.end());
    }
    return error;
}

CaError DataIOManager::removePatient(DataPointer<Patient> patient)
{
    if (patient.isNull() || !patient->location().isValid())
        return CaError(invalidDataError);
    return IOManager::remove(patient->location());
}

CaError DataIOManager::copyPatient(const krv::URI& source, const krv::URI& destination)
{
    const DataPointer<Patient> patient(new Patient);
    CaError error = load(source, patient.get());
    if (error != CaError::nullError)
        return error;
    const krv::URI target = freePatientUri(destination, error);
    if (error != CaError::nullError)
        return error;
    KRV_ERROR << "DataIOManager::copyPatient(): Location: " << patient->location();
    patient->setLocation(target);
    KRV_ERROR << "DataIOManager::copyPatient(): Location: " << patient->location();

    DataRelocationVisitor relocation(target);
    error = DataIterator::visit(patient.get(), &relocation, DataIterator::ALL);
    if (error == CaError::nullError)
        error = store(patient.get());
    // A copy that is not complete is no copy: a retry would otherwise add
    // one more set of files each time.
    if (error != CaError::nullError)
        removeCopies(relocation.copies());
    return error;
}

void DataIOManager::removeCopies(const std::vector<krv::URI>& copies)
{
    for (const krv::URI& copy : copies) {
        const CaError error = IOManager::remove(copy);
        if (error != CaError::nullError)
            KRV_WARNING << "The copy " << copy << " could not be removed: " << error.toString();
    }
}

QString DataIOManager::generateUniqueName(const QString& base)
{
    return numberedName(base, secondsSinceEpoch());
}

krv::URI DataIOManager::freePatientUri(const krv::URI& directory, CaError& error)
{
    // Names have a resolution of one second; patients stored within one
    // second (a batch import) take the next numbers.
    const QString base = QStringLiteral("patient");
    for (qint64 number = secondsSinceEpoch();; ++number) {
        const krv::URI uri = DataTreeIO::createPatientUri(directory, numberedName(base, number), error);
        if (error != CaError::nullError || !uri.isValid() || !isTaken(uri))
            return uri;
    }
}

CaError DataIOManager::loadConfiguration(const QString& name, DataPointer<Configuration>& configuration)
{
    const krv::URI uri = DataTreeIO::createConfigurationUri(name);
    if (configuration.isNull())
        configuration = new Configuration;
    if (!krv::Settings::get(loadConfigurationKey, true))
        return CaError::nullError;
    return load(uri, configuration.get());
}

CaError DataIOManager::storeConfiguration(const QString& name, DataPointer<Configuration> configuration)
{
    if (!krv::Settings::get(storeConfigurationKey, true))
        return CaError::nullError;
    krv::Settings::saveDB();
    if (configuration.isNull())
        return CaError(invalidDataError);
    configuration->setLocation(DataTreeIO::createConfigurationUri(name));
    return store(configuration.get());
}
