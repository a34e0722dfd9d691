/*
 * Lists the patient files of one opened repository folder and later looks at them through that
 * same folder. Both list overloads only choose how the folder is opened; listed does the rest and
 * keeps the folder in the result before checking it, so a failed listing can still say why.
 * readHead and entryStatus take a file's URI but work in the kept folder.
 */
#include "IO/PatientListing.h"

#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolders.h"

#include <QFileInfo>

#include <cerrno>
#include <memory>
#include <utility>

namespace krv {

namespace {

QString entryNameOf(const krv::URI& file)
{
    return QFileInfo(file.path(QUrl::FullyDecoded)).fileName();
}

} // namespace

PatientListing PatientListing::list(CaError* error)
{
    return listed(RepositoryFolders::open(krv::RepositoryFolders::Repository::Patients), error);
}

PatientListing PatientListing::list(const RepositoryPlace& place, CaError* error)
{
    return listed(place.open(RepositoryPlace::Part::Tree), error);
}

PatientListing PatientListing::listed(RepositoryFolder opened, CaError* error)
{
    PatientListing listing;
    listing.m_folder = std::move(opened);
    const RepositoryFolder& folder = listing.m_folder;
    *error = CaError::nullError;
    if (!folder.problem().isEmpty()) {
        *error = folder.refusal();
        return listing;
    }
    const krv::URI& location = folder.location();
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO(location.codecScheme());
    if (!codec) {
        *error = CaError(DataIOManager::accessSchemeUnknownError);
        return listing;
    }
    // No problem() is set here, so the folder merely could not be opened; its refusal goes inside
    // an ioError.
    if (!folder.isUsable()) {
        *error = CaError(DataIOManager::ioError, folder.refusal());
        return listing;
    }
    // Listed in the folder compared; each file by its path in the folder
    // as the setting names it.
    std::vector<krv::URI> listed;
    *error = codec->list(folder.locationThrough(), listed);
    if (*error != CaError::nullError)
        return listing;
    for (const krv::URI& entry : listed) {
        const QString name = entryNameOf(entry);
        // An empty file is what a failed first write leaves: no patient.
        struct stat status;
        // An entry whose status cannot be had stays listed, as does a link, which is not followed.
        if (folder.folder().entryStatus(name, &status) && S_ISREG(status.st_mode) && status.st_size == 0)
            continue;
        krv::URI file(entry);
        // The name is already decoded, so DecodedMode keeps a percent sign literal: "a%20b" does
        // not turn into "a b".
        file.setPath(folder.pathOf(name), QUrl::DecodedMode);
        listing.m_files.push_back(file);
    }
    return listing;
}

CaError PatientListing::readHead(const krv::URI& file, MetaInformation& meta) const
{
    return DataIOManager::loadPatientMetaInfo(m_folder.folder(), file, meta);
}

bool PatientListing::entryStatus(const krv::URI& file, struct stat* status) const
{
    if (!m_folder.isUsable()) {
        // No system call has run to set errno.
        errno = ENOENT;
        return false;
    }
    return m_folder.folder().entryStatus(entryNameOf(file), status);
}

} // namespace krv
