#pragma once

#include "IO/DataTreeIO.h"
#include "krvCoreExport.h"

#include <QString>

namespace krv {

// Which repository folder an item's file lies in, as the repository manager
// read or stored it there: the repository and the folder's clean path, by
// which RepositoryFolders keeps what that folder was when the program used
// it. The place stays the item's whatever the setting names by now: its
// file goes back only into that folder (RepositoryFolder::at). A place that
// is not valid is no repository's: the file lies in a folder the user
// named.
class KRV_CORE_EXPORT RepositoryPlace
{
public:
    using Repository = DataTreeIO::Repository;

    // No repository's.
    RepositoryPlace() = default;
    RepositoryPlace(Repository repository, const QString& folder);

    bool isValid() const { return !m_folder.isEmpty(); }
    Repository repository() const { return m_repository; }
    // The folder's absolute, clean path; empty for no repository's.
    const QString& folder() const { return m_folder; }

    bool operator==(const RepositoryPlace& other) const;
    bool operator!=(const RepositoryPlace& other) const { return !(*this == other); }

    // The place of the local file at path that is about to be read: the
    // folder that the patient, the configuration or the binary data
    // repository's setting names now (the first of these where several
    // name one folder), or a folder that the program used as a repository's
    // since the start (RepositoryFolders keeps what it was), which counts
    // as the patient repository's. No repository's for any other folder.
    // Nothing is used, made or told.
    static RepositoryPlace ofFile(const QString& path);
    // The same for the local folder at path.
    static RepositoryPlace ofFolder(const QString& path);

private:
    Repository m_repository = Repository::Patients;
    QString m_folder;
};

} // namespace krv
