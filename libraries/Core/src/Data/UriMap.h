#pragma once

#include "Base/CaError.h"
#include "Base/URI.h"
#include "krvCoreExport.h"

#include <QString>

#include <map>
#include <string>
#include <vector>

namespace krv {
class OpenedFolder;
}

// The locations of an item's binary data (image files, scan exports) under
// short ids of the item's own choosing, in id order. Only valid URIs are
// ever stored. Errors carry their id alone.
class KRV_CORE_EXPORT UriMap
{
public:
    static const std::string& idExistsError;
    static const std::string& noSuchIdError;
    static const std::string& uriInvalidError;

    CaError addUri(QString id, krv::URI uri);
    CaError replaceUri(QString id, krv::URI uri);
    CaError removeUri(QString id);
    // A default, invalid URI when the id is absent.
    krv::URI uri(QString id) const;
    bool uriExists(QString id) const;
    // Clears ids, then fills them in order.
    void getIds(std::vector<QString>& ids) const;
    void clear();

    // A fresh location for binary data named after name, in folder where
    // one is given, else in the local patient repository (IO::createUri),
    // read with the given codec: the access scheme of the transport that
    // made it, no filter, and a file name of its own. Invalid when no
    // transport can make one.
    static krv::URI newLocation(const QString& name, const QString& codecScheme,
                                const krv::OpenedFolder* folder = nullptr);

private:
    std::map<QString, krv::URI> m_uris;
};
