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
#include "IO/FolderPath.h"
#include "IO/FolderWalk.h"
#include "IO/IO.h"
#include "IO/IOManager.h"
#include "IO/ItemDigests.h"
#include "IO/NamedRepositories.h"
#include "IO/OpenFolder.h"
#include "IO/PatientListing.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"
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
#include <optional>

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

QString fileNameOf(const QString& path)
{
    return QFileInfo(path).fileName();
}

// The place of an item's local file at path for its store, removal or
// comparison: the one it carries from its last read or write in a
// repository's folder. A file that was read or written in a folder the user
// named stays of none. Only a location that the item was given without a
// read or a write takes the place its folder has now.
krv::RepositoryPlace placeOfStored(const StorableData& item, const QString& path)
{
    if (item.place().isValid() || item.storedFile().isKnown())
        return item.place();
    return krv::NamedRepositories::placeOfFile(path);
}

// A file that another program replaces while it is read is read again, as
// often as this.
constexpr int readAttempts = 3;

// The local tree file of a location, opened once, so that what is read,
// compared or removed is one file whatever has its name meanwhile.
struct OpenedFile
{
    // The folder opened by its path, where the caller had none opened.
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

// Opens the regular file at path, which is opened as folder, without
// waiting. A link as its last step is followed to a regular file only where
// followLink says so, else it is refused like anything else that is no
// regular file.
CaError openTreeFile(const krv::OpenFolder& folder, const QString& path, bool followLink,
                     const std::string& consequence, OpenedFile* opened)
{
    opened->name = fileNameOf(path);
    const QString& name = opened->name;
    QString reason;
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
    opened->file = followLink ? krv::FolderWalk::openFileThroughLink(folder, name, &opened->status, &reason)
                              : krv::FolderWalk::openFile(folder, name, &opened->status, &reason);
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

// The same in the folder of path, opened by its path.
CaError openTreeFile(const QString& path, bool followLink, const std::string& consequence, OpenedFile* opened)
{
    QString reason;
    opened->folder = krv::OpenFolder::openChosen(QFileInfo(path).absolutePath(), &reason);
    if (!opened->folder.isOpen()) {
        opened->name = fileNameOf(path);
        opened->missing = errno == ENOENT;
        return CaError(DataIOManager::ioError, path.toStdString() + ": " + reason.toStdString());
    }
    return openTreeFile(opened->folder, path, followLink, consequence, opened);
}

// The location through which a codec reads the opened file: its descriptor's
// entry of the system, which is that file whatever has its name by now.
krv::URI openedUri(const krv::URI& uri, const OpenedFile& opened)
{
    return krv::URI::createFileURI(uri.codecScheme(), krv::OpenFolder::descriptorPath(opened.file.get()));
}

// Makes the new file name in folder, empty, unless a file is there: a name
// that one program has made is taken for every other, also in the same
// second. An empty patient file is no patient to the repository.
bool reserve(const krv::OpenFolder& folder, const QString& name)
{
    struct stat status;
    if (krv::FolderWalk::openRegular(folder, name, O_WRONLY | O_CREAT | O_EXCL, &status, nullptr, 0666).isValid())
        return true;
    // Any other failure is the write's to report.
    return errno != EEXIST;
}

// Removes the new file name of folder that a store which failed had made,
// while it is still the empty regular file it made.
void giveUpReservation(const krv::OpenFolder& folder, const QString& name)
{
    struct stat status {};
    if (folder.entryStatus(name, &status) && S_ISREG(status.st_mode) && status.st_size == 0)
        folder.removeEntry(name, status);
}

// A new patient file in folder whose name no existing file had: it is
// made, empty, in the folder as opened.
krv::OpenedFolder::TreeFile freePatientFile(const krv::OpenedFolder& folder, CaError& error)
{
    // Names have a resolution of one second; patients stored within one
    // second (a batch import) take the next numbers.
    const QString base = QStringLiteral("patient");
    for (qint64 number = secondsSinceEpoch();; ++number) {
        krv::OpenedFolder::TreeFile file =
            folder.newTreeFile(krv::OpenedFolder::Tree::Patient, numberedName(base, number), error);
        if (error != CaError::nullError || !file.location.isValid() || reserve(folder.folder(), file.name))
            return file;
    }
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

namespace {

using Part = krv::RepositoryPlace::Part;

// The folder of a local file for work on it: the folder of the repository
// that it lies in, compared, or, for a file of no repository's, the folder
// that the user named and that holds it, as opened. Which of the two is the
// place's to say, never the path's.
class FileFolder
{
public:
    explicit FileFolder(krv::RepositoryFolder repository) : m_repository(std::move(repository)) {}
    explicit FileFolder(krv::OpenedFolder chosen) : m_chosen(std::move(chosen)) {}

    static FileFolder of(const krv::RepositoryPlace& place, const QString& path)
    {
        if (place.isValid())
            return FileFolder(place.open(Part::Tree));
        return FileFolder(krv::OpenedFolder::ofFile(path));
    }

    // The folder to work in, either way.
    const krv::OpenedFolder& opened() const
    {
        return m_repository ? static_cast<const krv::OpenedFolder&>(*m_repository) : m_chosen;
    }
    // Why the repository's folder may not be worked in; a folder the user
    // named has no such problem.
    QString problem() const { return m_repository ? m_repository->problem() : QString(); }
    bool takenOnTrust() const { return m_repository && m_repository->takenOnTrust(); }
    // The repository whose folder it is; none for a folder the user named.
    krv::RepositoryPlace place() const { return m_repository ? m_repository->place() : krv::RepositoryPlace(); }
    // Looks at the repository's folder again after a wait
    // (RepositoryFolder::compareAgain); a folder the user named is worked
    // in as opened.
    bool compareAgain() { return !m_repository || m_repository->compareAgain(); }

private:
    std::optional<krv::RepositoryFolder> m_repository;
    krv::OpenedFolder m_chosen;
};

// The folder of a local file at path that no item read before, for its
// first read: the folder of the repository it lies in, compared. The folder
// that a setting names is opened by a use of that setting, whose words tell
// of it where it went: a patient chosen from the listing is read from the
// folder the listing showed. Any other repository folder (one the program
// used since the start) is opened as a place's folder.
FileFolder folderOfFirstRead(const QString& path)
{
    const krv::RepositoryPlace place = krv::NamedRepositories::placeOfFile(path);
    if (place.isValid() && place.folder() == krv::RepositoryFolders::namedFolder(place.repository())) {
        krv::RepositoryFolder named = krv::RepositoryFolders::open(place.repository(), krv::RepositoryFolders::Teller::Caller);
        // The setting named another folder in the moment between.
        if (named.path() == krv::NamedRepositories::pathToName(place.folder(), place.identity(Part::Tree)))
            return FileFolder(std::move(named));
    }
    return FileFolder::of(place, path);
}

// The folder of the local file at path that item is read from: the one it
// lives in where it is read again from there, else as at a first read.
FileFolder folderToRead(const StorableData& item, const QString& path)
{
    if (item.place().holdsFile(path))
        return FileFolder(item.place().open(Part::Tree));
    return folderOfFirstRead(path);
}

CaError changedElsewhere(const QString& path, const char* nothingDone)
{
    return CaError(DataIOManager::changedElsewhereError, "The file " + path.toStdString()
                                                             + " was changed by another program after this program "
                                                               "read or wrote it; "
                                                             + nothingDone + ".");
}

// The refusal of a store or removal when the file at path, looked at in
// folder (by its path where folder is not open), is not what item last
// read or wrote there; the null error when it is.
CaError compareStored(StorableData& item, const krv::OpenFolder& folder, const QString& path,
                      const char* nothingDone)
{
    const QString name = fileNameOf(path);
    const krv::FileIdentity::Comparison comparison =
        folder.isOpen() ? item.storedFile().compareWithEntry(folder, name) : item.storedFile().compareWith(path);
    switch (comparison) {
    case krv::FileIdentity::Comparison::Same:
        return CaError::nullError;
    case krv::FileIdentity::Comparison::Changed:
        return changedElsewhere(path, nothingDone);
    case krv::FileIdentity::Comparison::Missing:
        return CaError(DataIOManager::removedElsewhereError, "The file " + path.toStdString()
                                                                 + " was removed by another program after this "
                                                                   "program read or wrote it; "
                                                                 + nothingDone + ".");
    case krv::FileIdentity::Comparison::NotRegular:
        break;
    }
    struct stat entry = {};
    if (folder.isOpen())
        folder.entryStatus(name, &entry);
    else
        krv::OpenFolder::openChosen(QFileInfo(path).absolutePath()).entryStatus(name, &entry);
    return CaError(DataIOManager::notRegularError, notRegularText(path, entry.st_mode, nothingDone));
}

// The same in the folder of the file as opened for the work. A folder
// taken for the repository's on the user's word that lacks the file never
// held it: no other program removed it.
CaError compareStoredIn(StorableData& item, const FileFolder& folder, const QString& path, const char* nothingDone)
{
    const CaError compared = compareStored(item, folder.opened().folder(), path, nothingDone);
    if (compared.getId() == DataIOManager::removedElsewhereError && folder.takenOnTrust()) {
        return CaError(DataTreeIO::folderUnusableError,
                       krv::RepositoryFolder::missingOnTrustText(folder.place(), fileNameOf(path)).toStdString());
    }
    return compared;
}

// Why nothing is done with the file at path whose folder could not be
// opened: as compareStored finds it by its path, else folderRefusal.
CaError unopenedFolder(StorableData& item, const CaError& folderRefusal, const QString& path,
                       const char* nothingDone)
{
    // A folder that could not be opened holds no file that can be had: the
    // file was removed, as far as this program can tell.
    const CaError compared = compareStored(item, krv::OpenFolder(), path, nothingDone);
    return compared != CaError::nullError ? compared : CaError(DataIOManager::ioError, folderRefusal);
}

// For a store or removal of the stored item's file at path: the folder it
// was read from or written to (its place) opened and compared (before the
// lock, whose file would be made in whatever folder has the name, and
// before the file is compared: a file missing from another folder under the
// name was not removed by anybody), its store lock held, waiting as wait
// agrees, and the folder compared again after the wait. The refusal of the
// work, or the null error with folder and lock ready.
CaError lockFolderOf(StorableData& item, const QString& path, const DataIOManager::LockWait& wait,
                     const char* nothingDone, std::optional<FileFolder>& folder, std::optional<krv::StoreLock>& lock)
{
    // The folder the file was read from or written to, whatever the
    // setting names by now.
    folder = FileFolder::of(placeOfStored(item, path), path);
    const krv::OpenedFolder& opened = folder->opened();
    if (!folder->problem().isEmpty())
        return opened.refusal();
    if (!opened.isOpen())
        return unopenedFolder(item, opened.refusal(), path, nothingDone);
    // A folder taken for the repository's on the user's word that lacks the
    // file never held it: nothing is locked there for it.
    if (folder->takenOnTrust() && !opened.folder().has(fileNameOf(path)))
        return compareStoredIn(item, *folder, path, nothingDone);
    lock.emplace(opened.folder(), wait);
    const CaError refused = lock->refusal(path, nothingDone);
    if (refused != CaError::nullError)
        return refused;
    // Compared once, at the opening, unless the lock was waited for: the
    // folder may have gone meanwhile.
    if (!lock->waited())
        return CaError::nullError;
    return folder->compareAgain() ? CaError::nullError : opened.refusal();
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
    std::optional<FileFolder> folder;
    if (!path.isEmpty()) {
        // What another folder under a repository folder's name holds is not
        // read, nor told as missing or damaged.
        folder = folderToRead(*item, path);
        if (!folder->problem().isEmpty())
            return folder->opened().refusal();
    }
    krv::FileIdentity read;
    for (int attempt = 1;; ++attempt) {
        OpenedFile opened;
        if (!path.isEmpty()) {
            // A file that is not there was not read: that is said, rather
            // than what a codec makes of no bytes.
            const CaError refusal =
                folder->opened().isOpen()
                    ? openTreeFile(folder->opened().folder(), path, followLink, "it was not read", &opened)
                    : openTreeFile(path, followLink, "it was not read", &opened);
            if (refusal != CaError::nullError)
                return CaError(ioError, refusal);
        }
        // Any location that is no local file is the codec's to report.
        codec->setUri(opened.file.isValid() ? openedUri(uri, opened) : uri, uri);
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
        if (attempt == readAttempts
            || (krv::OpenFolder::statusOf(opened.file.get(), &after)
                && read.hasRecord(after)))
            break;
    }
    item->setLocation(uri);
    // The binary data folders of its repository are those its files lie in,
    // whatever the settings name at this read.
    item->setStored(read, krv::ItemDigests::of(*item),
                    folder ? krv::NamedRepositories::placeOfRead(folder->place(), *item) : krv::RepositoryPlace());
    return CaError::nullError;
}

CaError DataIOManager::write(StorableData* item, const krv::URI& through, const krv::OpenedFolder* folder,
                             krv::ItemDigests* digests, const krv::ItemDigests* kept, bool* written)
{
    const krv::URI location = item->location();
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO(location.codecScheme());
    if (!codec)
        return CaError(accessSchemeUnknownError);
    // The items write their binary parts by the paths they keep: those in
    // the folder that the tree goes to go through it as well, and not into
    // another folder that took its name since it was compared. Failures of
    // the binary parts are not reported: the tree is written all the same.
    for (DataIterator position(item, DataIterator::ALL); position.isValid(); ++position) {
        if (position->requestsSaveBinaryData()) {
            position->doBinSave(folder);
            // Pixels set anew are a change that the tree does not show.
            kept = nullptr;
        }
    }
    // The codec's messages name the file as the user knows it.
    codec->setUri(through, location);
    bool treeWritten = true;
    const CaError error = kept ? krv::ItemDigests::saveUnlessKept(*item, codec.get(), *kept, digests, &treeWritten)
                               : krv::ItemDigests::save(*item, codec.get(), digests);
    if (written)
        *written = treeWritten;
    return error == CaError::nullError ? error : CaError(ioError, error);
}

CaError DataIOManager::store(StorableData* item)
{
    if (!item)
        return CaError(invalidDataError);
    const DataPointer<StorableData> hold(item);
    krv::ItemDigests digests;
    const CaError error = write(item, item->location(), nullptr, &digests);
    if (error != CaError::nullError)
        return error;
    const QString path = localPath(item->location());
    item->setStored(path.isEmpty() ? krv::FileIdentity() : krv::FileIdentity::of(path, DataTreeIO::MAXIMUM_FILE_SIZE),
                    digests);
    return CaError::nullError;
}

CaError DataIOManager::storeIn(StorableData* item, const krv::OpenedFolder& folder, const krv::RepositoryPlace& place,
                               const QString& name, const krv::ItemDigests* kept, bool* written)
{
    const DataPointer<StorableData> hold(item);
    krv::ItemDigests digests;
    bool treeWritten = true;
    const CaError error = write(item, folder.throughUri(item->location()), &folder, &digests, kept, &treeWritten);
    if (written)
        *written = treeWritten;
    if (error != CaError::nullError || !treeWritten)
        return error;
    item->setStored(krv::FileIdentity::ofEntry(folder.folder(), name, DataTreeIO::MAXIMUM_FILE_SIZE), digests, place);
    return CaError::nullError;
}

CaError DataIOManager::loadPatient(const krv::URI& uri, DataPointer<Patient>& patient)
{
    if (patient.isNull())
        patient = new Patient;
    return loadItem(uri, patient.get(), false);
}

CaError DataIOManager::storePatient(DataPointer<Patient> patient, const LockWait& wait)
{
    if (patient.isNull())
        return CaError(invalidDataError);
    if (!patient->location().isValid())
        return storeNewPatient(patient);
    const QString path = localPath(patient->location());
    // Stores that are no local files can neither be locked nor compared.
    if (path.isEmpty())
        return store(patient.get());
    const char* const nothingDone = "nothing was written";
    std::optional<FileFolder> folder;
    std::optional<krv::StoreLock> lock;
    const CaError refused = lockFolderOf(*patient, path, wait, nothingDone, folder, lock);
    if (refused != CaError::nullError)
        return refused;
    const CaError changed = compareStoredIn(*patient, *folder, path, nothingDone);
    if (changed != CaError::nullError)
        return changed;
    // A patient let go of as it was read or written keeps its file's bytes
    // (a lab's comment, its line ends), and the other programs see no
    // change. The tree built for the write is the one compared: the
    // patient is serialised and digested once, and what is known as
    // written is what was.
    const bool known = patient->storedFile().isKnown() && !patient->storedContent().isEmpty();
    bool written = true;
    const CaError stored = storeIn(patient.get(), folder->opened(), folder->place(), fileNameOf(path),
                                   known ? &patient->storedContent() : nullptr, &written);
    if (stored == CaError::nullError && written && lock)
        lock->workDone();
    return stored;
}

CaError DataIOManager::storeNewPatient(const DataPointer<Patient>& patient)
{
    // A new patient's file goes into the repository folder or nowhere: a
    // folder that cannot be made, or a setting that names none for sure, is
    // said in words for the user, which the caller tells as why the patient
    // was not stored. A patient that took its repository before (a file of
    // its items made there first) goes into that one.
    const krv::RepositoryPlace taken = patient->place();
    const krv::RepositoryFolder folder =
        taken.isValid() ? taken.open(Part::Tree)
                        : krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Patients, krv::RepositoryFolders::Teller::Caller);
    if (!folder.problem().isEmpty())
        return folder.refusal();
    CaError named = folder.refusal();
    const krv::OpenedFolder::TreeFile file =
        named == CaError::nullError ? freePatientFile(folder, named) : krv::OpenedFolder::TreeFile();
    if (named != CaError::nullError)
        return CaError(ioError, named);
    patient->setLocation(file.location);
    const CaError error = storeIn(patient.get(), folder, folder.place(), file.name);
    if (error != CaError::nullError) {
        // The name is given up, and another program's new patient may
        // take it: the next store names a file of its own again, never
        // writing over that patient.
        giveUpReservation(folder.folder(), file.name);
        patient->setLocation(krv::URI());
        patient->setStored(krv::FileIdentity(), krv::ItemDigests(), taken);
    }
    return error;
}

krv::FileIdentity::Comparison DataIOManager::storedFileState(StorableData* item)
{
    if (!item)
        return krv::FileIdentity::Comparison::Same;
    const QString path = localPath(item->location());
    if (path.isEmpty())
        return krv::FileIdentity::Comparison::Same;
    // What another folder under the name of the folder it was read from
    // holds, or lacks, is no other program's work on the file.
    const FileFolder folder = FileFolder::of(placeOfStored(*item, path), path);
    if (!folder.problem().isEmpty())
        return krv::FileIdentity::Comparison::Same;
    if (!folder.opened().isOpen())
        return item->storedFile().compareWith(path);
    const krv::FileIdentity::Comparison comparison =
        item->storedFile().compareWithEntry(folder.opened().folder(), fileNameOf(path));
    // What a folder taken on the user's word lacks was never there.
    if (comparison == krv::FileIdentity::Comparison::Missing && folder.takenOnTrust())
        return krv::FileIdentity::Comparison::Same;
    return comparison;
}

std::vector<krv::ItemDigests::Change> DataIOManager::unstoredChanges(StorableData* item)
{
    if (!item)
        return {};
    return krv::ItemDigests::of(*item).changesSince(item->storedContent());
}



CaError DataIOManager::loadPatientMetaInfo(const krv::URI& uri, MetaInformation& meta)
{
    const QString path = uri.isValid() ? localPath(uri) : QString();
    if (path.isEmpty())
        return readHead(uri, nullptr, meta);
    // As a load reads it: from the repository folder compared, where it
    // lies in one.
    const FileFolder folder = folderOfFirstRead(path);
    if (!folder.problem().isEmpty())
        return folder.opened().refusal();
    return readHead(uri, folder.opened().isOpen() ? &folder.opened().folder() : nullptr, meta);
}

CaError DataIOManager::loadPatientMetaInfo(const krv::OpenFolder& folder, const krv::URI& uri, MetaInformation& meta)
{
    return readHead(uri, &folder, meta);
}

CaError DataIOManager::readHead(const krv::URI& uri, const krv::OpenFolder* folder, MetaInformation& meta)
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
    CaError refusal;
    if (!path.isEmpty()) {
        refusal = folder ? openTreeFile(*folder, path, false, "it was not read", &opened)
                         : openTreeFile(path, false, "it was not read", &opened);
    }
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

CaError DataIOManager::openStoredFile(const krv::OpenFolder& folder, const QString& path,
                                      const std::string& consequence, krv::FileDescriptor* file, struct stat* status)
{
    OpenedFile opened;
    const CaError refusal = openTreeFile(folder, path, false, consequence, &opened);
    if (refusal != CaError::nullError)
        return refusal;
    *file = std::move(opened.file);
    *status = opened.status;
    return CaError::nullError;
}

CaError DataIOManager::patientList(std::vector<krv::URI>& uris)
{
    CaError error;
    const krv::PatientListing listing = krv::PatientListing::list(&error);
    if (error != CaError::nullError)
        return error;
    // What the caller listed before is kept as the listing keeps it: no
    // empty file.
    const auto isEmpty = [](const krv::URI& uri) { return QFile(decodedPath(uri)).size() == 0; };
    uris.erase(std::remove_if(uris.begin(), uris.end(), isEmpty), uris.end());
    uris.insert(uris.end(), listing.files().begin(), listing.files().end());
    return CaError::nullError;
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
    // The file goes from the folder as opened and compared: the folder it
    // was read from, not one that took its name since.
    std::optional<FileFolder> folder;
    std::optional<krv::StoreLock> lock;
    const CaError refused = lockFolderOf(*patient, path, wait, nothingDone, folder, lock);
    if (refused != CaError::nullError)
        return refused;
    const krv::OpenFolder& opening = folder->opened().folder();
    OpenedFile opened;
    const CaError refusal = openTreeFile(opening, path, false, nothingDone, &opened);
    if (opened.missing)
        return compareStoredIn(*patient, *folder, path, nothingDone);
    if (refusal != CaError::nullError)
        return refusal;
    if (patient->storedFile().compareWithOpen(opened.file.get(), opened.status) != krv::FileIdentity::Comparison::Same)
        return changedElsewhere(path, nothingDone);
    if (beforeRemoval) {
        const CaError stopped = beforeRemoval(opening, opened.file.get(), opened.status);
        if (stopped != CaError::nullError)
            return stopped;
    }
    QString reason;
    if (opening.removeEntry(opened.name, opened.status, &reason)) {
        if (lock)
            lock->workDone();
        return CaError::nullError;
    }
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
    const QString path = localPath(destination);
    std::optional<FileFolder> folder;
    krv::OpenedFolder::TreeFile target;
    if (path.isEmpty()) {
        // Another transport's store names its files itself.
        target.location = DataTreeIO::createPatientUri(destination, generateUniqueName(QStringLiteral("patient")),
                                                       error);
    } else {
        // Into the repository's folder as compared, where the destination
        // is one (by what it is); else into the folder that the caller
        // named, which is made when it is missing. The repository's folder
        // never is.
        const krv::RepositoryPlace place = krv::NamedRepositories::placeOfFolder(path);
        if (!place.isValid() && !QFileInfo::exists(path))
            krv::makePrivateFolderPath(QDir::cleanPath(path));
        folder = place.isValid() ? FileFolder(place.open(Part::Tree))
                                 : FileFolder(krv::OpenedFolder::chosen(destination));
        error = folder->opened().refusal();
        if (error == CaError::nullError)
            target = freePatientFile(folder->opened(), error);
    }
    if (error != CaError::nullError)
        return error;
    KRV_ERROR << "DataIOManager::copyPatient(): Location: " << patient->location();
    patient->setLocation(target.location);
    KRV_ERROR << "DataIOManager::copyPatient(): Location: " << patient->location();

    // The copies are named and written in the folder as opened, as the
    // patient file is.
    const krv::OpenedFolder* const through = folder ? &folder->opened() : nullptr;
    DataRelocationVisitor relocation(target.location, through);
    error = DataIterator::visit(patient.get(), &relocation, DataIterator::ALL);
    if (error == CaError::nullError)
        error = folder ? storeIn(patient.get(), folder->opened(), folder->place(), target.name)
                       : store(patient.get());
    // A copy that is not complete is no copy: a retry would otherwise add
    // one more set of files each time.
    if (error != CaError::nullError) {
        removeCopies(relocation.copies(), through);
        if (folder)
            giveUpReservation(folder->opened().folder(), target.name);
    }
    return error;
}

void DataIOManager::removeCopies(const std::vector<krv::URI>& copies, const krv::OpenedFolder* folder)
{
    for (const krv::URI& copy : copies) {
        const CaError error = IOManager::remove(copy, folder);
        if (error != CaError::nullError)
            KRV_WARNING << "The copy " << copy << " could not be removed: " << error.toString();
    }
}

QString DataIOManager::generateUniqueName(const QString& base)
{
    return numberedName(base, secondsSinceEpoch());
}

CaError DataIOManager::loadConfiguration(const QString& name, DataPointer<Configuration>& configuration)
{
    if (configuration.isNull())
        configuration = new Configuration;
    if (!krv::Settings::get(loadConfigurationKey, true))
        return CaError::nullError;
    CaError unnamed;
    const krv::URI uri = DataTreeIO::createConfigurationUri(name, unnamed);
    if (unnamed.getId() == DataTreeIO::folderUnusableError)
        return unnamed;
    return load(uri, configuration.get());
}

CaError DataIOManager::storeConfiguration(const QString& name, DataPointer<Configuration> configuration)
{
    if (!krv::Settings::get(storeConfigurationKey, true))
        return CaError::nullError;
    krv::Settings::saveDB();
    if (configuration.isNull())
        return CaError(invalidDataError);
    const krv::RepositoryFolder folder = krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Configurations);
    if (!folder.problem().isEmpty()) {
        configuration->setLocation(krv::URI());
        return folder.refusal();
    }
    CaError unnamed;
    const krv::OpenedFolder::TreeFile file = folder.newTreeFile(krv::OpenedFolder::Tree::Configuration, name, unnamed);
    configuration->setLocation(file.location);
    // Without a file there is no codec to store with.
    if (!file.location.isValid())
        return CaError(accessSchemeUnknownError, unnamed);
    return storeIn(configuration.get(), folder, folder.place(), file.name);
}
