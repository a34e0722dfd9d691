#pragma once

#include "Base/CaError.h"
#include "Base/URI.h"
#include "IO/RepositoryFolder.h"
#include "krvCoreExport.h"

#include <vector>

#include <sys/stat.h>

class MetaInformation;

namespace krv {

// The patient files of the local patient repository as one look finds them:
// the repository used and its folder opened and compared once
// (RepositoryFolder::open), the files listed in it, and every head read and
// every file looked at through that same folder. A folder put under the
// repository folder's name between the listing and the readings shows none
// of its files as the repository's: what is read is what was listed, in the
// folder compared.
class KRV_CORE_EXPORT PatientListing
{
public:
    // Nothing listed.
    PatientListing() = default;
    PatientListing(PatientListing&& other) = default;
    PatientListing& operator=(PatientListing&& other) = default;
    PatientListing(const PatientListing&) = delete;
    PatientListing& operator=(const PatientListing&) = delete;

    // Lists the patient files of the repository's folder, each by its path
    // in the folder as the setting names it; empty files (what a failed
    // first write leaves: no patient) are left out. error gets the refusal
    // of the folder (DataTreeIO::folderUnusableError in the words the user
    // was told, or why it could not be opened) or of the listing; the null
    // error when the files were listed.
    static PatientListing list(CaError* error);
    // The same for the repository of place, the one a patient lives in,
    // whatever the setting names by now.
    static PatientListing list(const RepositoryPlace& place, CaError* error);

    const std::vector<krv::URI>& files() const { return m_files; }
    // The folder as opened and compared: why it could not be listed, where
    // it could not.
    const RepositoryFolder& folder() const { return m_folder; }
    // The head record of file, one of files(), read through the folder
    // compared (DataIOManager::loadPatientMetaInfo).
    CaError readHead(const krv::URI& file, MetaInformation& meta) const;
    // The status of file's entry in the folder compared, not through a
    // link; false, with errno set, where it cannot be had (ENOENT: nothing
    // has the name, or nothing was listed).
    bool entryStatus(const krv::URI& file, struct stat* status) const;

private:
    // The patient files of folder, as opened and compared.
    static PatientListing listed(RepositoryFolder folder, CaError* error);

    RepositoryFolder m_folder;
    std::vector<krv::URI> m_files;
};

} // namespace krv
