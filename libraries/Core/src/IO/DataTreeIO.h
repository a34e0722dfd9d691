#pragma once

#include "Base/CaError.h"
#include "Base/URI.h"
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
// from the registry by that name.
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

    // The file of a new patient named name in directory, through the codec
    // of the directory's codec scheme; an invalid URI and error on failure.
    // The codec may make the directory by its path when it is missing: a
    // repository's folder is named through its descriptor instead
    // (krv::RepositoryFolder::newTreeFile), where nothing can be made.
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
    krv::URI m_uri;
    krv::URI m_shown;
};
