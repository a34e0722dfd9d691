#pragma once

#include "Base/CaError.h"
#include "krvCoreExport.h"

#include <QString>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

template <class T, class K>
class CaFactory;

namespace krv {
class OpenedFolder;
class URI;
}

// Base of the transports: moves whole byte streams to and from the resources
// of one kind of store, lists and removes its entries and names new ones.
// The transport for a location is chosen by the access part of its URI's
// scheme and made from the registry by that name.
//
// A caller that works in a folder it opened (a store in the folder it
// compared) gives it as folder: a local transport reads, writes and removes
// a file that lies directly in that folder through its descriptor, so that
// a folder put under its name since gets nothing; messages name the file by
// its location all the same. Without one, or for any other file, the
// location's path is taken as it is.
class KRV_CORE_EXPORT IO
{
public:
    static const std::string& connectionError;
    static const std::string& invalidDataError;
    static const std::string& permissionError;
    static const std::string& uriNotFoundError;

    // Appends the URIs of the entries of the store (directory) at uri.
    virtual CaError list(const krv::URI& uri, std::vector<krv::URI>& entries) const = 0;
    // Puts the whole content of the resource into in.
    virtual CaError loadStream(const krv::URI& uri, std::istringstream& in,
                               const krv::OpenedFolder* folder = nullptr) const = 0;
    // Replaces the resource by the whole content of out.
    virtual CaError storeStream(const krv::URI& uri, std::ostringstream& out,
                                const krv::OpenedFolder* folder = nullptr) const = 0;
    virtual CaError remove(const krv::URI& uri, const krv::OpenedFolder* folder = nullptr) const = 0;
    // Whether the resources are on the local machine.
    virtual bool isLocal() const;
    virtual ~IO();

    // The transport registry, keyed by access scheme.
    static CaFactory<IO, void>& getFactory();
    // A new transport for the access scheme of uri, owned by the caller;
    // empty when the scheme is empty or has no transport.
    static std::unique_ptr<IO> getIO(const krv::URI& uri);
    // A new location for an entry named after name in the store of base,
    // or, for no base, in folder where one is given (a store's: beside the
    // tree file it writes, in the folder of the repository that the item
    // lives in, as compared), and else in the local patient repository as a
    // use finds it (krv::RepositoryFolders::open). A local store that is
    // folder is named through the folder's descriptor, so that nothing is
    // made in place of a folder that went. The result carries the access
    // scheme only; it is invalid when there is no transport, no folder to
    // use, or the transport cannot make one.
    static krv::URI createUri(const krv::URI& base, const QString& name,
                              const krv::OpenedFolder* folder = nullptr);
    // The location of the store that holds uri, with the schemes of uri.
    static krv::URI repositoryUri(const krv::URI& uri);

protected:
    IO() = default;
    IO(const IO&) = default;
    IO& operator=(const IO&) = default;

    // A location in the store repository, distinct from every existing
    // entry, creating the store when needed; invalid when it cannot.
    virtual krv::URI _createUri(const krv::URI& repository, QString name) = 0;
    virtual krv::URI _repositoryUri(const krv::URI& uri) const = 0;

private:
    // A new location for name in store, by its transport.
    static krv::URI createIn(const krv::URI& store, const QString& name);
};
