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
#include "IO/OpenFolder.h"
#include "IO/StoreLock.h"

#include <QDateTime>
#include <QDir>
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
KRV_DEFINE_ERROR_ID(DataIOManager, cancelledError);
KRV_DEFINE_ERROR_ID(DataIOManager, notRegularError);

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

// The folder of a local file; empty for none.
QString folderOf(const QString& path)
{
    return path.isEmpty() ? QString() : QFileInfo(path).absolutePath();
}

// Why nothing may be written into or removed from the folder of the patient
// file at path, and no lock file be made there: it is the patient
// repository's, which has gone since the program used it or whose name
// another folder has taken (or which cannot be used otherwise). A use of
// the repository finds it; with Teller::Caller the caller tells it as the
// reason. The null error for a folder that can be used, or for another one.
// use gets what the use found.
CaError unusableFolderOf(const QString& path, DataTreeIO::Teller teller, DataTreeIO::RepositoryUse* use = nullptr)
{
    const QString folder = folderOf(path);
    if (folder.isEmpty())
        return CaError::nullError;
    const DataTreeIO::RepositoryUse repository =
        DataTreeIO::useRepository(DataTreeIO::Repository::Patients, DataTreeIO::Teller::Caller);
    if (use)
        *use = repository;
    const bool ofFolder = !repository.problem.isEmpty() && QDir::cleanPath(folder) == repository.named;
    if (!ofFolder || teller == DataTreeIO::Teller::Use)
        DataTreeIO::tellRepositoryProblem(repository);
    return ofFolder ? CaError(DataTreeIO::folderUnusableError, repository.problem.toStdString()) : CaError::nullError;
}

// Why the folder opened for the patient file at path is not the folder that
// use found there: another folder took the name of the patient
// repository's folder in between, or it went; said as unusableFolderOf says
// it. The null error for the same folder, and for a folder that is not the
// repository's.
CaError replacedFolderOf(const QString& path, const DataTreeIO::RepositoryUse& use, const krv::OpenFolder& opened)
{
    if (use.folder.isEmpty() || QDir::cleanPath(folderOf(path)) != use.folder)
        return CaError::nullError;
    if (!opened.isOpen())
        return unusableFolderOf(path, DataTreeIO::Teller::Caller);
    const DataTreeIO::RepositoryUse now =
        DataTreeIO::checkOpened(DataTreeIO::Repository::Patients, use, opened, DataTreeIO::Teller::Caller);
    return now.problem.isEmpty() ? CaError::nullError
                                 : CaError(DataTreeIO::folderUnusableError, now.problem.toStdString());
}

// A file that another program replaces while it is read is read again, as
// often as this.
constexpr int readAttempts = 3;

// The local tree file of a location, opened once, so that what is read,
// compared or removed is one file whatever has its name meanwhile.
struct OpenedFile
{
    krv::OpenFolder folder;
    QString name;
    krv::FileDescriptor file;
    struct stat status = {};
    // Nothing has the name.
    bool missing = false;
};

std::string notRegularText(const QString& path, mode_t mode, const std::string& consequence)
{
    return "The file " + path.toStdString() + " is " + krv::OpenFolder::kindOf(mode).toStdString()
           + ", not a file this program wrote; " + consequence
           + ". Someone who may write into its folder put it there.";
}

// Opens the regular file at path without waiting. A link as its last step
// is followed to a regular file only where followLink says so, else it is
// refused like anything else that is no regular file.
CaError openTreeFile(const QString& path, bool followLink, const std::string& consequence, OpenedFile* opened)
{
    const QFileInfo info(path);
    opened->name = info.fileName();
    const QString& name = opened->name;
    QString reason;
    opened->folder = krv::OpenFolder::openChosen(info.absolutePath(), &reason);
    const krv::OpenFolder& folder = opened->folder;
    if (!folder.isOpen()) {
        opened->missing = errno == ENOENT;
        return CaError(DataIOManager::ioError, path.toStdString() + ": " + reason.toStdString());
    }
    if (!krv::OpenFolder::isEntryName(name))
        return CaError(DataIOManager::ioError,
                       path.toStdString() + ": " + krv::OpenFolder::systemReason(EINVAL).toStdString());
    struct stat entry;
    if (!folder.entryStatus(name, &entry)) {
        opened->missing = errno == ENOENT;
        return CaError(DataIOManager::ioError,
                       path.toStdString() + ": " + krv::OpenFolder::systemReason(errno).toStdString());
    }
    if (!S_ISREG(entry.st_mode) && !(followLink && S_ISLNK(entry.st_mode)))
        return CaError(DataIOManager::notRegularError, notRegularText(path, entry.st_mode, consequence));
    opened->file = followLink ? folder.openFileThroughLink(name, &opened->status, &reason)
                              : folder.openFile(name, &opened->status, &reason);
    if (!opened->file.isValid()) {
        // Replaced meanwhile, or a link to what is no regular file.
        if (folder.targetStatus(name, &entry) && !S_ISREG(entry.st_mode))
            return CaError(DataIOManager::notRegularError, notRegularText(path, entry.st_mode, consequence));
        return CaError(DataIOManager::ioError, path.toStdString() + ": " + reason.toStdString());
    }
    if (opened->status.st_size > DataTreeIO::MAXIMUM_FILE_SIZE) {
        opened->file.close();
        return CaError(DataIOManager::ioError,
                       path.toStdString() + " holds " + std::to_string(opened->status.st_size)
                           + " bytes, more than a tree file may hold ("
                           + std::to_string(DataTreeIO::MAXIMUM_FILE_SIZE) + "); " + consequence + ".");
    }
    return CaError::nullError;
}

// The location through which a codec reads the opened file: its descriptor's
// entry of the system, which is that file whatever has its name by now.
krv::URI openedUri(const krv::URI& uri, const OpenedFile& opened)
{
    return krv::URI::createFileURI(uri.codecScheme(), krv::OpenFolder::descriptorPath(opened.file.get()));
}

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
    return loadItem(uri, item, true);
}

CaError DataIOManager::loadItem(const krv::URI& uri, StorableData* item, bool followLink)
{
    if (!item)
        return CaError(invalidDataError);
    const DataPointer<StorableData> hold(item);
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO(uri.codecScheme());
    if (!codec)
        return CaError(accessSchemeUnknownError);
    const QString path = localPath(uri);
    krv::FileIdentity read;
    for (int attempt = 1;; ++attempt) {
        OpenedFile opened;
        const CaError refusal = path.isEmpty() ? CaError::nullError
                                               : openTreeFile(path, followLink, "it was not read", &opened);
        if (refusal != CaError::nullError && !opened.missing)
            return CaError(ioError, refusal);
        // A missing file is the codec's to report, as is any location that
        // is no local file.
        codec->setUri(opened.file.isValid() ? openedUri(uri, opened) : uri);
        const CaError error = loadCatchingParseFailures(item, codec.get());
        if (error != CaError::nullError)
            return CaError(ioError, error);
        if (!opened.file.isValid())
            break;
        // The bytes hashed are the bytes read, unless the file was changed
        // in place meanwhile: then it is read again. The last attempt keeps
        // its identity, which the next store then finds changed.
        read = krv::FileIdentity::ofOpen(opened.file.get(), opened.status);
        struct stat after;
        if (attempt == readAttempts || (::fstat(opened.file.get(), &after) == 0 && read.hasRecord(after)))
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
    item->setStored(path.isEmpty() ? krv::FileIdentity() : krv::FileIdentity::of(path, DataTreeIO::MAXIMUM_FILE_SIZE),
                    digests);
    return CaError::nullError;
}

CaError DataIOManager::loadPatient(const krv::URI& uri, DataPointer<Patient>& patient)
{
    // A file missing from the patient folder that has gone, or read from
    // another folder under its name, is no damaged or unreadable patient.
    const CaError unusable = unusableFolderOf(localPath(uri), DataTreeIO::Teller::Caller);
    if (unusable != CaError::nullError)
        return unusable;
    if (patient.isNull())
        patient = new Patient;
    return loadItem(uri, patient.get(), false);
}

CaError DataIOManager::storePatient(DataPointer<Patient> patient, const LockWait& wait)
{
    if (patient.isNull())
        return CaError(invalidDataError);
    if (!patient->location().isValid()) {
        // A new patient's file goes into the repository folder or nowhere:
        // a folder that cannot be made, or a setting that names none for
        // sure, is said in words for the user, which the caller tells as
        // why the patient was not stored.
        const DataTreeIO::RepositoryUse repository =
            DataTreeIO::useRepository(DataTreeIO::Repository::Patients, DataTreeIO::Teller::Caller);
        if (!repository.problem.isEmpty())
            return CaError(DataTreeIO::folderUnusableError, repository.problem.toStdString());
        CaError named;
        const krv::URI location = freePatientUri(repository.location, named);
        if (named != CaError::nullError)
            return CaError(ioError, named);
        patient->setLocation(location);
        const CaError error = store(patient.get());
        if (error != CaError::nullError) {
            // The name is given up, and another program's new patient may
            // take it: the next store names a file of its own again, never
            // writing over that patient.
            giveUpReservation(location);
            patient->setLocation(krv::URI());
        }
        return error;
    }
    const QString path = localPath(patient->location());
    // Before the lock, whose file would be made in whatever folder has the
    // name, and before the patient file is compared: a patient file missing
    // from another folder under the name was not removed by anybody.
    const CaError unusable = unusableFolderOf(path, DataTreeIO::Teller::Caller);
    if (unusable != CaError::nullError)
        return unusable;
    const krv::StoreLock lock(folderOf(path), wait);
    const CaError refused = lock.refusal(path, "nothing was written");
    if (refused != CaError::nullError)
        return refused;
    // The lock may have been waited for meanwhile.
    const CaError gone = unusableFolderOf(path, DataTreeIO::Teller::Caller);
    if (gone != CaError::nullError)
        return gone;
    if (!path.isEmpty()) {
        const CaError changed = compareStored(*patient, path, "nothing was written");
        if (changed != CaError::nullError)
            return changed;
    }
    return store(patient.get());
}

CaError DataIOManager::compareStored(StorableData& item, const QString& path, const char* nothingDone)
{
    switch (item.storedFile().compareWith(path)) {
    case krv::FileIdentity::Comparison::Same:
        return CaError::nullError;
    case krv::FileIdentity::Comparison::Changed:
        return changedElsewhere(path, nothingDone);
    case krv::FileIdentity::Comparison::Missing:
        return CaError(removedElsewhereError, "The file " + path.toStdString()
                                                  + " was removed by another program after this program "
                                                    "read or wrote it; "
                                                  + nothingDone + ".");
    case krv::FileIdentity::Comparison::NotRegular:
        break;
    }
    struct stat entry = {};
    const QFileInfo info(path);
    krv::OpenFolder::openChosen(info.absolutePath()).entryStatus(info.fileName(), &entry);
    return CaError(notRegularError, notRegularText(path, entry.st_mode, nothingDone));
}

CaError DataIOManager::changedElsewhere(const QString& path, const char* nothingDone)
{
    return CaError(changedElsewhereError, "The file " + path.toStdString()
                                              + " was changed by another program after this program read or "
                                                "wrote it; "
                                              + nothingDone + ".");
}

krv::FileIdentity::Comparison DataIOManager::storedFileState(StorableData* item)
{
    if (!item)
        return krv::FileIdentity::Comparison::Same;
    const QString path = localPath(item->location());
    if (path.isEmpty())
        return krv::FileIdentity::Comparison::Same;
    // What another folder under the patient repository's name holds, or
    // lacks, is no other program's work on the file.
    if (unusableFolderOf(path, DataTreeIO::Teller::Use) != CaError::nullError)
        return krv::FileIdentity::Comparison::Same;
    return item->storedFile().compareWith(path);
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
    // The head is read from a regular file only, never waiting on a pipe
    // that took a patient file's name while the table looks at it.
    const QString path = localPath(uri);
    OpenedFile opened;
    const CaError refusal = path.isEmpty() ? CaError::nullError : openTreeFile(path, false, "it was not read", &opened);
    if (refusal != CaError::nullError && !opened.missing)
        return CaError(ioError, refusal);
    CaError error;
    try {
        error = codec->loadPatientMetaInfo(opened.file.isValid() ? openedUri(uri, opened) : uri, meta);
    } catch (const std::exception& failure) {
        error = CaError(DataTreeIO::parseError, failure.what());
    }
    return error == CaError::nullError ? error : CaError(ioError, error);
}

CaError DataIOManager::patientList(std::vector<krv::URI>& uris)
{
    const DataTreeIO::RepositoryUse repository = DataTreeIO::useRepository(DataTreeIO::Repository::Patients);
    if (!repository.problem.isEmpty())
        return CaError(DataTreeIO::folderUnusableError, repository.problem.toStdString());
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO(repository.location.codecScheme());
    if (!codec)
        return CaError(accessSchemeUnknownError);
    const CaError error = codec->list(repository.location, uris);
    if (error == CaError::nullError) {
        // An empty file is what a failed first write leaves: no patient.
        const auto isEmpty = [](const krv::URI& uri) { return QFile(decodedPath(uri)).size() == 0; };
        uris.erase(std::remove_if(uris.begin(), uris.end(), isEmpty), uris.end());
    }
    return error;
}

CaError DataIOManager::removePatient(DataPointer<Patient> patient, const LockWait& wait,
                                     const BeforeRemoval& beforeRemoval)
{
    if (patient.isNull() || !patient->location().isValid())
        return CaError(invalidDataError);
    const QString path = localPath(patient->location());
    // Stores that are no local files can neither be locked nor compared.
    if (path.isEmpty())
        return IOManager::remove(patient->location());
    const char* const nothingDone = "nothing was removed";
    DataTreeIO::RepositoryUse repository;
    const CaError unusable = unusableFolderOf(path, DataTreeIO::Teller::Caller, &repository);
    if (unusable != CaError::nullError)
        return unusable;
    const krv::StoreLock lock(folderOf(path), wait);
    const CaError refused = lock.refusal(path, nothingDone);
    if (refused != CaError::nullError)
        return refused;
    OpenedFile opened;
    const CaError refusal = openTreeFile(path, false, nothingDone, &opened);
    // The file goes from the folder opened: the repository's folder, not
    // one that took its name since the use.
    const CaError replaced = replacedFolderOf(path, repository, opened.folder);
    if (replaced != CaError::nullError)
        return replaced;
    if (opened.missing)
        return compareStored(*patient, path, nothingDone);
    if (refusal != CaError::nullError)
        return refusal;
    if (patient->storedFile().compareWithOpen(opened.file.get(), opened.status) != krv::FileIdentity::Comparison::Same)
        return changedElsewhere(path, nothingDone);
    if (beforeRemoval) {
        const CaError stopped = beforeRemoval(opened.file.get(), opened.status);
        if (stopped != CaError::nullError)
            return stopped;
    }
    QString reason;
    if (opened.folder.removeEntry(opened.name, opened.status, &reason))
        return CaError::nullError;
    return CaError(IO::permissionError, path.toStdString() + " could not be removed: " + reason.toStdString());
}

const QString& DataIOManager::storeLockName()
{
    static const QString name = QStringLiteral(".repository-store.lock");
    return name;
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
    CaError unnamed;
    configuration->setLocation(DataTreeIO::createConfigurationUri(name, unnamed));
    if (unnamed.getId() == DataTreeIO::folderUnusableError)
        return unnamed;
    return store(configuration.get());
}
