/*
 * Keeps files as bytes in one map that all transports share, with the decoded path of a URI as
 * key. Storing and removing first ask the set of locked paths, while listing and loading ignore
 * it. The store, the locks, the count and the last repository outlive a single transport, so a
 * test that needs a fresh start has to call reset().
 */
#include "MemoryTransport.h"

#include "Base/CaFactory.h"
#include "Base/GUID.h"

#include <sstream>

namespace {

int made = 0;
krv::URI repositorySeen;

// Decoding fully lets "a%20b" and "a b" in a URI reach the same entry.
QString pathOf(const krv::URI& uri)
{
    return uri.path(QUrl::FullyDecoded);
}

// "/a/b" gives "/a"; a path without a slash comes back whole, as left(-1) keeps everything.
QString directoryOf(const QString& path)
{
    return path.left(path.lastIndexOf(QLatin1Char('/')));
}

class MemoryTransportFactory : public CaFactory<IO>::Factory
{
public:
    MemoryTransportFactory() { IO::getFactory().registerFactory("file", this); }
    IO* createInstance() override { return new MemoryTransport; }
};

} // namespace

MemoryTransport::MemoryTransport()
{
    ++made;
}

std::map<QString, std::string>& MemoryTransport::files()
{
    static std::map<QString, std::string> store;
    return store;
}

std::set<QString>& MemoryTransport::lockedPaths()
{
    static std::set<QString> locked;
    return locked;
}

int MemoryTransport::transportsMade()
{
    return made;
}

krv::URI MemoryTransport::lastRepository()
{
    return repositorySeen;
}

void MemoryTransport::reset()
{
    files().clear();
    lockedPaths().clear();
    made = 0;
    repositorySeen = krv::URI();
}

CaError MemoryTransport::list(const krv::URI& uri, std::vector<krv::URI>& entries) const
{
    const QString directory = pathOf(uri);
    bool found = false;
    for (const auto& file : files()) {
        // Compares the direct parent, so "/a/b/c" is not listed under "/a". A directory without
        // files counts as not found.
        if (directoryOf(file.first) == directory) {
            entries.push_back(krv::URI::createFileURI("", file.first));
            found = true;
        }
    }
    return found ? CaError::nullError : CaError(IO::uriNotFoundError, directory.toStdString());
}

CaError MemoryTransport::loadStream(const krv::URI& uri, std::istringstream& in, const krv::OpenedFolder*) const
{
    const auto file = files().find(pathOf(uri));
    if (file == files().end())
        return CaError(IO::uriNotFoundError, pathOf(uri).toStdString());
    in.str(file->second);
    // str() leaves the stream's state flags alone; without clear() a stream read to its end before
    // would refuse to read the new bytes.
    in.clear();
    return CaError::nullError;
}

CaError MemoryTransport::storeStream(const krv::URI& uri, std::ostringstream& out, const krv::OpenedFolder*) const
{
    if (lockedPaths().count(pathOf(uri)) != 0)
        return CaError(IO::permissionError, pathOf(uri).toStdString());
    files()[pathOf(uri)] = out.str();
    return CaError::nullError;
}

CaError MemoryTransport::remove(const krv::URI& uri, const krv::OpenedFolder*) const
{
    if (lockedPaths().count(pathOf(uri)) != 0)
        return CaError(IO::permissionError, pathOf(uri).toStdString());
    return files().erase(pathOf(uri)) == 0 ? CaError(IO::uriNotFoundError, pathOf(uri).toStdString())
                                            : CaError::nullError;
}

krv::URI MemoryTransport::_createUri(const krv::URI& repository, QString name)
{
    repositorySeen = repository;
    krv::URI uri = repository;
    // The GUID keeps two calls with the same name from getting the same path.
    uri.setPath(pathOf(repository) + QLatin1Char('/') + name + QLatin1Char('_') + krv::GUID::guid());
    return uri;
}

krv::URI MemoryTransport::_repositoryUri(const krv::URI& uri) const
{
    krv::URI repository = uri;
    repository.setPath(directoryOf(pathOf(uri)));
    return repository;
}

KRV_FACTORY_REGISTRATION(MemoryTransportFactory)
