#pragma once

#include "IO/IO.h"
#include "krvPluginsExport.h"

// The transport of "file" locations: local files and directories, named by
// the fully decoded path of the URI. Only the access scheme counts; filter
// and codec schemes, authority, query and fragment are ignored. A file that
// lies directly in the folder given (krv::OpenedFolder::reach) is read,
// written and removed through that folder's descriptor; messages name it by
// its path.
class KRV_PLUGINS_EXPORT FileIO : public IO
{
public:
    FileIO() = default;
    ~FileIO() override;

    // Every entry of the directory, "." and ".." included and hidden ones
    // left out, sorted by name without regard to case, appended as "file"
    // URIs with full paths.
    CaError list(const krv::URI& uri, std::vector<krv::URI>& entries) const override;
    // Replaces the content of in by the whole file.
    CaError loadStream(const krv::URI& uri, std::istringstream& in,
                       const krv::OpenedFolder* folder = nullptr) const override;
    // Replaces the file by the whole content of out. The new content takes
    // the old one's place only once it is completely written.
    CaError storeStream(const krv::URI& uri, std::ostringstream& out,
                        const krv::OpenedFolder* folder = nullptr) const override;
    CaError remove(const krv::URI& uri, const krv::OpenedFolder* folder = nullptr) const override;
    bool isLocal() const override;

protected:
    // Creates the repository directory when needed and names a file
    // prefix + "_" + a new unique id in it; nothing is written to the file.
    krv::URI _createUri(const krv::URI& repository, QString prefix) override;
    // The directory that holds the location, with its schemes.
    krv::URI _repositoryUri(const krv::URI& uri) const override;

private:
    // A valid URI whose access scheme is exactly "file".
    bool checkUri(const krv::URI& uri) const;
    static QString dirName(const QString& path);
};

// Registers the "file" transport unless that was done already (the library
// does it when it is loaded); returns 1.
KRV_PLUGINS_EXPORT int createFileIOFactory();
