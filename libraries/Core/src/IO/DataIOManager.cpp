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
#include "IO/ItemDigests.h"
#include "IO/LockFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

KRV_DEFINE_ERROR_ID(DataIOManager, invalidDataError);
KRV_DEFINE_ERROR_ID(DataIOManager, accessSchemeUnknownError);
KRV_DEFINE_ERROR_ID(DataIOManager, ioError);
KRV_DEFINE_ERROR_ID(DataIOManager, changedElsewhereError);
KRV_DEFINE_ERROR_ID(DataIOManager, removedElsewhereError);
KRV_DEFINE_ERROR_ID(DataIOManager, busyError);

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

// The file of a location of a local store; empty for others, which cannot
// tell what their files are.
QString localPath(const krv::URI& uri)
{
    const std::unique_ptr<IO> transport = IO::getIO(uri);
    return transport && transport->isLocal() ? decodedPath(uri) : QString();
}

// How long a store waits for another program's store of the same patient:
// far longer than writing the largest patient takes.
constexpr std::chrono::milliseconds storeLockTimeout(15000);
// A file that another program replaces while it is read is read again, as
// often as this.
constexpr int readAttempts = 3;

// The lock on a patient file, held while the object lives, so that the
// comparison with what this program read and the write (or the removal)
// are one step for every program that stores the patient. A file that is
// not there, or that cannot be locked (a link, a file system without locks),
// leaves the store unlocked, as it was before locks existed; only another
// program's store that does not end refuses it.
class PatientFileLock
{
public:
    explicit PatientFileLock(const QString& path)
        : m_lock(QFileInfo(path).absolutePath(), QFileInfo(path).fileName(), krv::LockFile::Creation::ExistingOnly)
    {
        // Stores that are no local files cannot be locked.
        if (path.isEmpty())
            return;
        if (m_lock.lockExclusive(storeLockTimeout) || m_lock.busy() || m_lock.missing())
            return;
        KRV_WARNING << "Storing without a lock: " << m_lock.errorString();
    }

    CaError refusal() const
    {
        if (!m_lock.busy())
            return CaError::nullError;
        return CaError(DataIOManager::busyError, "Another program has been storing " + m_lock.path().toStdString()
                                                     + " for too long; nothing was written. Try again.");
    }

private:
    krv::LockFile m_lock;
};

// Makes the new file at the location, empty, unless a file is there: a
// name that one program has made is taken for every other, also in the
// same second. An empty patient file is no patient to the repository.
// Locations that are no local files are never taken.
bool reserve(const krv::URI& uri)
{
    const QString path = localPath(uri);
    if (path.isEmpty())
        return true;
    const int file = ::open(QFile::encodeName(path).constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    if (file >= 0) {
        ::close(file);
        return true;
    }
    // Any other failure is the write's to report.
    return errno != EEXIST;
}

// Removes the new file that a store which failed had made, while it is
// still the empty regular file it made.
void giveUpReservation(const krv::URI& uri)
{
    const QString path = localPath(uri);
    struct stat status {};
    if (!path.isEmpty() && ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode)
        && status.st_size == 0)
        ::unlink(QFile::encodeName(path).constData());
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
    const QString path = localPath(uri);
    krv::FileIdentity read;
    for (int attempt = 1;; ++attempt) {
        read = path.isEmpty() ? krv::FileIdentity() : krv::FileIdentity::of(path);
        const CaError error = loadCatchingParseFailures(item, codec.get());
        if (error != CaError::nullError)
            return CaError(ioError, error);
        // Replaced while it was read: what was read may be another file
        // than the one identified. The last attempt keeps the earlier
        // identity, which the next store then finds changed.
        if (!read.isKnown() || read.hasRecordOf(path) || attempt == readAttempts)
            break;
    }
    item->setLocation(uri);
    item->setStored(read, krv::ItemDigests::of(*item));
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
    krv::ItemDigests digests;
    const CaError error = krv::ItemDigests::save(*item, codec.get(), &digests);
    if (error != CaError::nullError)
        return CaError(ioError, error);
    const QString path = localPath(location);
    item->setStored(path.isEmpty() ? krv::FileIdentity() : krv::FileIdentity::of(path), digests);
    return CaError::nullError;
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
        const CaError error = store(patient.get());
        if (error != CaError::nullError)
            giveUpReservation(patient->location());
        return error;
    }
    const QString path = localPath(patient->location());
    const PatientFileLock lock(path);
    const CaError busy = lock.refusal();
    if (busy != CaError::nullError)
        return busy;
    if (!path.isEmpty()) {
        switch (patient->storedFile().compareWith(path)) {
        case krv::FileIdentity::Comparison::Same:
            break;
        case krv::FileIdentity::Comparison::Changed:
            return CaError(changedElsewhereError, "The file " + path.toStdString()
                                                      + " was changed by another program after this program "
                                                        "read or wrote it; nothing was written.");
        case krv::FileIdentity::Comparison::Missing:
            return CaError(removedElsewhereError, "The file " + path.toStdString()
                                                      + " was removed by another program after this program "
                                                        "read or wrote it; nothing was written.");
        }
    }
    return store(patient.get());
}

krv::FileIdentity::Comparison DataIOManager::storedFileState(StorableData* item)
{
    if (!item)
        return krv::FileIdentity::Comparison::Same;
    const QString path = localPath(item->location());
    return path.isEmpty() ? krv::FileIdentity::Comparison::Same : item->storedFile().compareWith(path);
}

std::vector<krv::ItemDigests::Change> DataIOManager::unstoredChanges(StorableData* item)
{
    if (!item)
        return {};
    return krv::ItemDigests::of(*item).changesSince(item->storedContent());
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
    const PatientFileLock lock(localPath(patient->location()));
    const CaError busy = lock.refusal();
    if (busy != CaError::nullError)
        return busy;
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
    if (error != CaError::nullError) {
        removeCopies(relocation.copies());
        giveUpReservation(target);
    }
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
        if (error != CaError::nullError || !uri.isValid() || reserve(uri))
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
