#pragma once

#include "Base/CaError.h"
#include "Base/URI.h"
#include "krvCoreExport.h"

#include <QString>

#include <memory>
#include <string>
#include <vector>

class DataTreeNode;
class MetaInformation;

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
    const krv::URI& getUri() const { return m_uri; }

    // The codec registry, keyed by codec scheme.
    static CaFactory<DataTreeIO, void>& getFactory();
    // A new codec owned by the caller; empty for an empty or unknown key.
    static std::unique_ptr<DataTreeIO> getDataTreeIO(const QString& key);

    // The repository directories. A location never set is derived from the
    // application's data directory, created and stored in the settings.
    static krv::URI patientDirUri();
    static krv::URI configDirUri();
    static krv::URI binaryDataDirUri();

    // A repository folder that could not be made.
    struct UnmadeFolder
    {
        QString settingsKey;
        QString folder;
        QString reason;
    };

    // For the start of a program, before anything reads or locks a
    // repository: makes each of the three repository folders that is
    // missing, private to the user with the folders above it that are
    // missing (krv::makePrivateFolderPath), so that a folder the settings
    // name is there from the start as the default ones are. A location that
    // is no local file URI is left alone. The folders that cannot be made
    // are told to the user once, in one message on the user's error channel
    // that names each folder, its setting and the reason, and returned;
    // nothing is made or stored anywhere else in their place.
    static std::vector<UnmadeFolder> makeRepositoryFolders();
    // Whether the last makeRepositoryFolders told the user that this
    // repository folder could not be made: a failure to read it has been
    // told.
    static bool isToldUnmade(const krv::URI& directory);

    // The file of a new patient named name in directory, through the codec
    // of the directory's codec scheme; an invalid URI and error on failure.
    static krv::URI createPatientUri(const krv::URI& directory, const QString& name, CaError& error);
    static krv::URI createPatientUri(const QString& name);
    // The file of the configuration of that name in the configuration
    // repository; an invalid URI when there is no codec, the codec fails or
    // the name could lead outside the repository.
    static krv::URI createConfigurationUri(const QString& name);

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
    krv::URI m_uri;
};
