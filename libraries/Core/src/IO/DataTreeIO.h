#pragma once

#include "Base/CaError.h"
#include "Base/URI.h"
#include "IO/FolderIdentity.h"
#include "IO/RepositoryFolders.h"
#include "krvCoreExport.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DataTreeNode;
class MetaInformation;

namespace krv {
class OpenFolder;
class RepositoryFolder;
}

template <class T, class K>
class CaFactory;

// Base of the tree codecs: how one data tree is laid out in one file. The
// codec for a file is chosen by the codec part of its URI's scheme and made
// from the registry by that name. Also resolves the three repository
// locations (patients, configurations, binary data) from the settings.
class KRV_CORE_EXPORT DataTreeIO
{
public:
    static const std::string& ioError;
    static const std::string& parseError;
    static const std::string& uriNotValidError;
    // A repository's folder cannot be used: it could not be made, it has
    // gone since it was used, or its setting names none for sure. The
    // message says so in words for the user (repositoryFolder).
    static const std::string& folderUnusableError;

    // The most bytes a tree file may hold; a larger one is refused before
    // anything of it is read. A segmentation stores two bytes per A-scan
    // and boundary, in Base64: a patient's file grows by about 0.75 MB per
    // segmentation of a volume of 49 B-scans of 512 A-scans, 6 MB for the
    // largest scans a device exports (193 B-scans of 1024 A-scans). This
    // leaves room for some eighty such segmentations in one patient, and
    // bounds what reading the largest file admitted costs.
    static constexpr qint64 MAXIMUM_FILE_SIZE = qint64(512) * 1024 * 1024;

    // Fills the given empty root node from the file at the codec's URI.
    virtual CaError read(DataTreeNode* root) = 0;
    // Writes the head record and the tree below root to the file, replacing it.
    virtual CaError write(DataTreeNode* root, MetaInformation& meta) = 0;
    // Appends one URI per file of this codec in the directory.
    virtual CaError list(const krv::URI& directory, std::vector<krv::URI>& files) const = 0;
    // Reads only the head record of the file.
    virtual CaError loadPatientMetaInfo(const krv::URI& file, MetaInformation& meta) = 0;
    virtual ~DataTreeIO();

    void setUri(const krv::URI& uri);
    // The file at uri, which the codec reaches by another path than the
    // user knows it by (through an opened folder's descriptor: an
    // krv::OpenFolder::descriptorPath()); the codec's messages name shown.
    void setUri(const krv::URI& uri, const krv::URI& shown);
    const krv::URI& getUri() const { return m_uri; }
    // The location that messages name: the one given as shown, else the
    // codec's URI.
    const krv::URI& shownUri() const { return m_shown.isValid() ? m_shown : m_uri; }

    // The codec registry, keyed by codec scheme.
    static CaFactory<DataTreeIO, void>& getFactory();
    // A new codec owned by the caller; empty for an empty or unknown key.
    static std::unique_ptr<DataTreeIO> getDataTreeIO(const QString& key);

    // The repository locations as the settings name them. A location never
    // set is derived from the application's data directory and stored in
    // the settings; its folder is made by a use (repositoryFolder), never
    // here, where a folder that went would be made again under its name.
    // A location whose path would lead elsewhere
    // than to the folder it seems to name (a relative path, a host part, no
    // scheme: RepositoryLocation::leadsElsewhere) comes back empty, so that
    // nothing is read or written there; repositoryFolder says why.
    static krv::URI patientDirUri();
    static krv::URI configDirUri();
    static krv::URI binaryDataDirUri();

    enum class Repository { Patients, Configurations, BinaryData };

    // For every use of a repository (listing the patients, storing one, a
    // configuration, a copy into the binary data): the folder that its
    // setting names, made private to the user with the folders above it that
    // are missing (krv::makePrivateFolderPath) when it is missing and the
    // setting names it for the first time since the start; a folder that
    // was used and has gone since, or whose name another folder has taken
    // (krv::FolderIdentity), is neither made again nor used
    // (RepositoryFolders), and used again once it is back. Empty when there
    // is none to use: the folder cannot be made or has gone, or the setting
    // names none for sure (RepositoryLocation), and then problem says why in
    // words for the user, which name the folder or value, the setting and
    // the reason. Each location's problem is told to the user once, on the
    // error channel ("UERROR"), by the use that finds it; until the setting
    // is written (another location, or the same one named again), later
    // uses find it quietly, and once the folder is there it is used. A location that could not be derived
    // ("[Not Defined]", logged where it was) gives neither a folder nor a
    // problem. Costs a look at the settings and at the folder; any thread.
    //
    // A use whose caller tells the user why it failed anyway (a store, an
    // import) passes Teller::Caller: the caller's words, which say what
    // problem says, are the one telling, and the problem counts as told.
    //
    // What the use found is what its caller works with: the setting is read
    // once, by the use, and a later change of it is judged by a later use.
    enum class Teller { Use, Caller };
    static QString repositoryFolder(Repository repository, QString* problem = nullptr, Teller teller = Teller::Use);

    // What the user is told the repository is: "patient repository",
    // "configuration repository", "binary data repository".
    static QString descriptionOf(Repository repository);
    // The key of the repository's setting ("Korvel/Application/...").
    static QString settingsKeyOf(Repository repository);
    // The codec scheme of the repository's tree files ("xml"); empty for
    // the binary data, whose files are read by codecs of their own.
    static QString codecSchemeOf(Repository repository);
    // The folder that the repository's setting names now, absolute and
    // clean, as a use judges the setting (the folder derived from the
    // application's data directory where none was set yet), but without a
    // use: nothing is made, compared or told. Empty where the setting names
    // none for sure. For code that asks whether a path lies in the
    // repository's folder before it uses the repository, so that work
    // elsewhere neither makes the folder nor finds its problem first.
    static QString namedFolder(Repository repository);

    // A repository whose folder is not used.
    struct UnmadeFolder
    {
        QString settingsKey;
        // The folder that could not be made; for a setting that names no
        // folder for sure, its value.
        QString folder;
        // The system's reason; for a setting, the words the user was told.
        QString reason;
    };

    // For the start of a program, before anything reads or locks a
    // repository: forgets what earlier uses found (as a new process) and
    // readies the three repository folders as repositoryFolder does, so that
    // a folder the settings name is there from the start as the default
    // ones are. What is not used is told to the user in one message that
    // names each folder or value, its setting and the reason, and returned;
    // nothing is made or stored anywhere else in its place.
    static std::vector<UnmadeFolder> makeRepositoryFolders();
    // The same without forgetting, for when the settings may have changed
    // (the settings editor was closed): what is new is told in one message.
    static std::vector<UnmadeFolder> checkRepositoryFolders();
    // As a new process: no location handled or told yet.
    static void forgetRepositoryFolders();

    // Called with the folder that the uses of a repository get whenever it
    // changes (another setting, the folder made anew or back), empty when
    // there is none to use any more; in the thread of the use that found the
    // change, under the lock that decided it, so that the followers learn
    // the changes in the order the uses decided them. A follower may use a
    // repository in its call.
    using FolderChange = std::function<void(const QString& folder)>;
    // change is called until stopFollowing with the number returned.
    static int followRepositoryFolder(Repository repository, FolderChange change);
    static void stopFollowing(int id);

    // The file of a new patient named name in directory, through the codec
    // of the directory's codec scheme; an invalid URI and error on failure.
    // The codec may make the directory by its path when it is missing: a
    // repository's folder is named through its descriptor instead
    // (krv::WorkFolder::newTreeFile), where nothing can be made.
    static krv::URI createPatientUri(const krv::URI& directory, const QString& name, CaError& error);
    static krv::URI createPatientUri(const QString& name);
    // The file of the configuration of that name in directory, as
    // createPatientUri names a patient's; the name must not be able to
    // lead outside it (krv::isPlainFileName).
    static krv::URI createConfigurationUri(const krv::URI& directory, const QString& name, CaError& error);
    // The file of the configuration of that name in the configuration
    // repository; an invalid URI when there is no codec, the codec fails or
    // the name could lead outside the repository. Where the repository's
    // folder cannot be used, error is folderUnusableError with the words
    // the user was told. Nothing is made.
    static krv::URI createConfigurationUri(const QString& name);
    static krv::URI createConfigurationUri(const QString& name, CaError& error);

protected:
    DataTreeIO();
    DataTreeIO(const DataTreeIO& other);
    DataTreeIO& operator=(const DataTreeIO& other);

    // Create directory when needed and name the file after name in it.
    virtual krv::URI _createPatientUri(const krv::URI& directory, const QString& name,
                                       CaError& error) const = 0;
    virtual krv::URI _createConfigurationUri(const krv::URI& directory, const QString& name,
                                             CaError& error) const = 0;

private:
    // Only the repository's folder, opened and compared, works with what a
    // use found: no other code compares a folder on its own.
    friend class krv::RepositoryFolder;

    // A use finds the folder by its name: work in it goes through the
    // folder opened and compared (krv::RepositoryFolder), never through that
    // name again.
    static krv::RepositoryFolders::Found useRepository(Repository repository, Teller teller = Teller::Use);
    // Tells the problem of use when it is new: for a caller that passed
    // Teller::Caller and then had no refusal to tell it in.
    static void tellRepositoryProblem(const krv::RepositoryFolders::Found& use);

    krv::URI m_uri;
    krv::URI m_shown;
};
