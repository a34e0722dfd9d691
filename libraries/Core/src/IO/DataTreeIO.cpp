/*
 * Turns the name of a patient or configuration into the URI of its tree file and makes the codec
 * that handles such a file. A naming call clears the caller's error, makes a short-lived codec
 * from the registry by the directory's codec scheme and leaves the file name to that codec's
 * virtual hook. A configuration named without a directory takes another path: the repository
 * folder is opened first and names the file itself.
 */
#include "IO/DataTreeIO.h"

#include "Base/CaFactory.h"
#include "Base/LogLine.h"
#include "Base/Settings.h"
#include "IO/OpenFolder.h"
#include "IO/PlainFileName.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryPlace.h"
#include "IO/RepositoryLocation.h"

#include <QDir>
#include <QStandardPaths>

#include <iostream>

KRV_DEFINE_ERROR_ID(DataTreeIO, ioError);
KRV_DEFINE_ERROR_ID(DataTreeIO, parseError);
KRV_DEFINE_ERROR_ID(DataTreeIO, uriNotValidError);
KRV_DEFINE_ERROR_ID(DataTreeIO, folderUnusableError);

DataTreeIO::DataTreeIO() = default;

DataTreeIO::DataTreeIO(const DataTreeIO& other) = default;

DataTreeIO& DataTreeIO::operator=(const DataTreeIO& other) = default;

DataTreeIO::~DataTreeIO() = default;

void DataTreeIO::setUri(const krv::URI& uri)
{
    m_uri = uri;
    // Drops the location shown for an earlier file; otherwise shownUri() would still prefer it and
    // messages would name the wrong file.
    m_shown = krv::URI();
}

void DataTreeIO::setUri(const krv::URI& uri, const krv::URI& shown)
{
    m_uri = uri;
    m_shown = shown;
}

CaFactory<DataTreeIO, void>& DataTreeIO::getFactory()
{
    // Constructed on the first call, so a codec registered during the static initialisation of
    // another source file finds the registry ready.
    static CaFactory<DataTreeIO, void> registry;
    return registry;
}

std::unique_ptr<DataTreeIO> DataTreeIO::getDataTreeIO(const QString& key)
{
    return getFactory().create(key);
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
    // The reason of a failure is lost here: the caller can only test the returned URI for
    // validity.
    CaError ignored;
    return createPatientUri(krv::RepositoryFolders::patientDirUri(), name, ignored);
}

krv::URI DataTreeIO::createConfigurationUri(const QString& name)
{
    CaError ignored;
    return createConfigurationUri(name, ignored);
}

krv::URI DataTreeIO::createConfigurationUri(const krv::URI& directory, const QString& name, CaError& error)
{
    error = CaError::nullError;
    // A configuration name becomes a file name in the configuration repository:
    // it must not be able to point anywhere else.
    if (!krv::isPlainFileName(name)) {
        KRV_ERROR << "Configuration name '" << name
                  << "' refused: it must not contain path separators or control characters, or be '..'.";
        error = CaError(uriNotValidError);
        return krv::URI();
    }
    const std::unique_ptr<DataTreeIO> codec = getDataTreeIO(directory.codecScheme());
    if (!codec) {
        error = CaError(uriNotValidError);
        return krv::URI();
    }
    return codec->_createConfigurationUri(krv::URI(directory.toString()), name, error);
}

krv::URI DataTreeIO::createConfigurationUri(const QString& name, CaError& error)
{
    error = CaError::nullError;
    // For a name such as "a/b" the directory overload returns at its name check, before it uses
    // the empty URI: the refusal is logged in one place and no folder is opened.
    if (!krv::isPlainFileName(name))
        return createConfigurationUri(krv::URI(), name, error);
    // Named in the folder as compared: a folder that went is not made again
    // under its name by the naming.
    const krv::RepositoryFolder folder = krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Configurations);
    // Tested before naming, so that the caller gets the folder's own words and not a codec's
    // error.
    if (!folder.problem().isEmpty()) {
        error = folder.refusal();
        return krv::URI();
    }
    return folder.newTreeFile(krv::RepositoryFolder::Tree::Configuration, name, error).location;
}
