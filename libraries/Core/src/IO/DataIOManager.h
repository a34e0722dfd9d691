#pragma once

#include "Base/CaError.h"
#include "Data/DataPointer.h"
#include "IO/FileIdentity.h"
#include "IO/ItemDigests.h"
#include "IO/RepositoryFolders.h"
#include "krvCoreExport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

class Configuration;
class MetaInformation;
class Patient;
class StorableData;

namespace krv {
class FileDescriptor;
class OpenFolder;
class OpenedFolder;
class RepositoryPlace;
class URI;
}

// The front end through which documents are stored and loaded: patients in
// the local patient repository, named configurations in the configuration
// repository, and any stored item at a URI. The tree codec is chosen by the
// codec scheme of the location. Loads never end the program on a malformed
// file: what the item's reading throws comes back as an I/O error whose
// cause is a parse error.
class KRV_CORE_EXPORT DataIOManager
{
public:
    static const std::string& invalidDataError;
    // No tree codec for the codec scheme of the location.
    static const std::string& accessSchemeUnknownError;
    // The item's load or save, or the head reading, failed: see the cause.
    static const std::string& ioError;
    // storePatient wrote nothing: another program changed the patient's
    // file, or removed it, after this program last read or wrote it.
    static const std::string& changedElsewhereError;
    static const std::string& removedElsewhereError;
    // storePatient wrote nothing: another program kept storing into the
    // folder for longer than a store waits.
    static const std::string& busyError;
    // storePatient or removePatient did nothing: the user gave up waiting
    // for another program's store.
    static const std::string& cancelledError;
    // storePatient or removePatient did nothing: what has the patient's
    // file name is no regular file (a link, a named pipe, a folder, a
    // device), which someone who may write into the repository put there.
    static const std::string& notRegularError;

    // Asked every few milliseconds while a store or removal waits for
    // another program's store of the same repository folder: false gives
    // up waiting. Where none is given, the wait is silent and ends after
    // some seconds.
    using LockWait = std::function<bool()>;
    // Runs under the store lock, with the folder that holds the patient's
    // file as opened and compared (the folder it goes from), the file open
    // (the very file that was compared and is about to go) and its status,
    // before removePatient removes it: an error stops the removal.
    using BeforeRemoval =
        std::function<CaError(const krv::OpenFolder& folder, int file, const struct stat& status)>;

    // Reads item from uri and sets its location on success. What the file
    // was and what the item then held are kept with the item
    // (StorableData::storedFile and storedContent). A local file is opened
    // once and read from that descriptor: only a regular file (a link is
    // followed to one), never waiting on what is none, and none larger than
    // DataTreeIO::MAXIMUM_FILE_SIZE. A file that is not there is an ioError
    // that says so, which nothing was read for. A file in the folder of the
    // patient or configuration repository (one that a setting names, or
    // that the program used as such since the start, by what it is:
    // krv::RepositoryPlace::ofFile; for an item that lives in a repository
    // already and is read again from there, that one) is read from that
    // folder as opened and compared (krv::RepositoryFolder), and from none
    // while it has gone or another folder has its name: nothing is read
    // then, and the error is DataTreeIO::folderUnusableError with the words
    // of the repository's problem, for the caller to tell. The item then
    // carries that repository as its place (StorableData::place), where its
    // stores, new files, removal and comparisons go.
    static CaError load(const krv::URI& uri, StorableData* item);
    // Writes the binary parts of the items below item, then item, to its
    // location, and keeps what was written with the item as load does.
    static CaError store(StorableData* item);

    // Loads into patient, or into a new patient when it is empty. As load,
    // but a link under the patient file's name is refused as well: the
    // file is the repository's own. While the patient repository's folder
    // that holds it has gone, or another folder has its name, nothing is
    // read in whatever has its name: DataTreeIO::folderUnusableError, whose
    // message says so in words for the user, for the caller to tell.
    static CaError loadPatient(const krv::URI& uri, DataPointer<Patient>& patient);
    // A patient without location first gets a new file in the local patient
    // repository (or in the repository it took for a file of its items made
    // before: krv::RepositoryPlace::of), named "patient_" + a number not yet
    // used there: the file
    // is made, empty, before it is written, so that no other program takes
    // the name; a store that fails removes it again. Where the repository's
    // folder cannot be used (krv::RepositoryFolders::repositoryFolder), nothing is
    // written: DataTreeIO::folderUnusableError, whose message says why in
    // words for the user, for the caller to tell. A patient read from or
    // stored into a repository's folder is stored back into that folder
    // only (its place), also after the setting has named another one. Once
    // that folder has gone (moved away, its drive unmounted) or another
    // folder has its name (a share unmounted above it, a link, a new folder
    // or another drive in its place, a drive mounted anew that its file
    // system cannot tell from another), nothing is written anywhere, no
    // lock file made, and the file is not compared, so that a file missing
    // there, or another patient's file under its name, is no other
    // program's work: folderUnusableError, in the words of a folder that
    // went. The folder is looked at again once the store lock is held.
    //
    // Everything a store does in the patient file's folder (the new file
    // made, the lock, the comparison, the write of the tree file and of the
    // binary parts of its items whose files lie in that folder) goes
    // through the folder as opened and compared (krv::RepositoryFolder): a
    // folder put under its name after the comparison gets nothing, and the
    // files are written into the folder compared, wherever that is by then.
    // Binary parts whose files lie elsewhere (the binary data repository, a
    // folder the user named) are written there by their paths.
    //
    // Two programs may work on one repository. A patient file that changed
    // since this program read or wrote it (another program stored the
    // patient) is not overwritten, and one that was removed meanwhile is not
    // written back: nothing is written then, and the error is
    // changedElsewhereError or removedElsewhereError, naming the file; what
    // is no regular file in its place is notRegularError, and never opened.
    // The comparison and the write are one step for every program that
    // stores through here: they hold the store lock of the patient file's
    // folder (storeLockName) meanwhile, as removePatient does, waiting for
    // another program's store as long as wait agrees (busyError or
    // cancelledError when it did not).
    //
    // A patient whose file is still the one this program last read or wrote
    // and whose content is what it was then (storedContent: the same items
    // in the same places, none asking for its binary part to be written) is
    // compared as above and then not written: its file keeps its bytes, and
    // the null error says that the patient is stored.
    static CaError storePatient(DataPointer<Patient> patient, const LockWait& wait = {});
    // How the item's file stands to what this program last read or wrote
    // (Same when it knows of none), in the folder it was read from or
    // written to. Same as well while that repository folder has gone or
    // another folder has its name: what is there or missing then is no
    // other program's work, and a store says why it cannot be made.
    static krv::FileIdentity::Comparison storedFileState(StorableData* item);
    // What the item holds that differs from what this program last read
    // from its file or wrote there (ItemDigests::changesSince).
    static std::vector<krv::ItemDigests::Change> unstoredChanges(StorableData* item);
    // Only the head record of a stored patient, read as load reads it.
    static CaError loadPatientMetaInfo(const krv::URI& uri, MetaInformation& meta);
    // The same for the file uri that lies directly in folder as opened:
    // read through folder, whatever has its name by now.
    static CaError loadPatientMetaInfo(const krv::OpenFolder& folder, const krv::URI& uri, MetaInformation& meta);
    // Opens the tree file at path, which lies directly in folder as opened,
    // for reading as a store and a removal open it: a link under its name,
    // or anything else that is no regular file, is refused
    // (notRegularError, whose words end with consequence, "it was not
    // exported" say), and so is a file larger than a tree file may be.
    static CaError openStoredFile(const krv::OpenFolder& folder, const QString& path, const std::string& consequence,
                                  krv::FileDescriptor* file, struct stat* status);
    // Appends the stored patients of the local patient repository
    // (krv::PatientListing); empty files are left out.
    static CaError patientList(std::vector<krv::URI>& uris);
    // Removes the patient's file, under the store lock as storePatient
    // stores it, and only while it is the file that this program last read
    // or wrote: changedElsewhereError, removedElsewhereError or
    // notRegularError as with storePatient, and nothing is removed;
    // DataTreeIO::folderUnusableError for a file in the patient
    // repository's folder that has gone, or whose name another folder has
    // taken, also between the use that found the folder and its opening,
    // and while the lock was waited for. The lock, the comparison and the
    // removal go through the folder as opened and compared: the file
    // compared is the file removed, or none. The item keeps its location.
    static CaError removePatient(DataPointer<Patient> patient, const LockWait& wait = {},
                                 const BeforeRemoval& beforeRemoval = {});
    // The hidden file in a patient repository folder whose lock every store
    // and removal of a patient file of that folder holds. Only those who may
    // write into the folder can open it (krv::LockFile).
    static const QString& storeLockName();
    // Stores a copy of the patient at source as a new file in the repository
    // directory destination, with copies of its binary files beside it.
    static CaError copyPatient(const krv::URI& source, const krv::URI& destination);

    // base + "_" + the seconds since 1970-01-01 00:00 UTC.
    static QString generateUniqueName(const QString& base);

    // Both do nothing when the settings switch storing or loading of
    // configurations off. A store or load where the configuration
    // repository's folder cannot be used (it has gone, say) writes or reads
    // nothing: DataTreeIO::folderUnusableError, in words for the user. A
    // store writes into the folder as opened and compared.
    static CaError loadConfiguration(const QString& name, DataPointer<Configuration>& configuration);
    static CaError storeConfiguration(const QString& name, DataPointer<Configuration> configuration);

    DataIOManager() = delete;
    DataIOManager(const DataIOManager&) = delete;
    DataIOManager& operator=(const DataIOManager&) = delete;

private:
    ~DataIOManager() = default;

    // Reads item from uri, refusing a link under the file's name unless
    // followLink says so.
    static CaError loadItem(const krv::URI& uri, StorableData* item, bool followLink);
    // Writes the binary parts of the items below item, in folder where one
    // is given (Data::doBinSave: those whose files lie directly in it go
    // through its descriptor), then item to its location through the codec,
    // which reaches the file by through; digests gets what was written.
    // Given the items kept (what the file holds), a tree with those items
    // is not written, unless binary parts were: written tells whether the
    // tree was.
    static CaError write(StorableData* item, const krv::URI& through, const krv::OpenedFolder* folder,
                         krv::ItemDigests* digests, const krv::ItemDigests* kept = nullptr,
                         bool* written = nullptr);
    // As store, for a file of the local folder as opened (and compared):
    // written through the folder's descriptor, binary parts that lie in the
    // folder as well, and known by what the entry name of that folder is
    // then, in place. Given kept, as write: an item that has the items
    // kept is not written and stays known as it was.
    static CaError storeIn(StorableData* item, const krv::OpenedFolder& folder, const krv::RepositoryPlace& place,
                           const QString& name, const krv::ItemDigests* kept = nullptr, bool* written = nullptr);
    // The first store of a patient without location.
    static CaError storeNewPatient(const DataPointer<Patient>& patient);
    // The head of uri, read through folder where one is given.
    static CaError readHead(const krv::URI& uri, const krv::OpenFolder* folder, MetaInformation& meta);
    // Removes the files of a copy that was given up, those in folder
    // through it.
    static void removeCopies(const std::vector<krv::URI>& copies, const krv::OpenedFolder* folder);
};
