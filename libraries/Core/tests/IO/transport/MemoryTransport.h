#pragma once

#include "Base/URI.h"
#include "IO/IO.h"

#include <map>
#include <set>
#include <string>

// A transport registered under "file" whose store is a map from path to
// bytes in memory. Paths put into lockedPaths() refuse to be written or
// removed. Counts the transports made, so that tests see whether one was.
class MemoryTransport : public IO
{
public:
    MemoryTransport();

    static std::map<QString, std::string>& files();
    static std::set<QString>& lockedPaths();
    static int transportsMade();
    // The repository that the latest _createUri was given.
    static krv::URI lastRepository();
    // Forgets the files, the locks, the count and the repository seen.
    static void reset();

    CaError list(const krv::URI& uri, std::vector<krv::URI>& entries) const override;
    CaError loadStream(const krv::URI& uri, std::istringstream& in,
                       const krv::OpenedFolder* folder = nullptr) const override;
    CaError storeStream(const krv::URI& uri, std::ostringstream& out,
                        const krv::OpenedFolder* folder = nullptr) const override;
    CaError remove(const krv::URI& uri, const krv::OpenedFolder* folder = nullptr) const override;

protected:
    krv::URI _createUri(const krv::URI& repository, QString name) override;
    krv::URI _repositoryUri(const krv::URI& uri) const override;
};
