#pragma once

#include "Base/CaError.h"
#include "krvCoreExport.h"

#include <QString>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class QIODevice;

namespace krv {
class OpenedFolder;
class URI;
}

// The front end of the transports: checks a location, makes the transport
// for its access scheme and reports the transport's failures as errors of
// its own, with the transport's error as cause. A folder given is the one
// the caller works in, for the transport (IO) and IO::createUri.
class KRV_CORE_EXPORT IOManager
{
public:
    static const std::string& accessSchemeUnknownError;
    static const std::string& filterOperationError;
    static const std::string& filterUnknownError;
    static const std::string& invalidDataError;
    static const std::string& ioOperationError;

    static CaError list(const krv::URI& uri, std::vector<krv::URI>& entries);
    // No filter is known: a location whose scheme names one is refused.
    static CaError loadStream(const krv::URI& uri, std::istringstream& in,
                              const krv::OpenedFolder* folder = nullptr);
    static CaError storeStream(const krv::URI& uri, std::ostringstream& out,
                               const krv::OpenedFolder* folder = nullptr);
    static CaError remove(const krv::URI& uri, const krv::OpenedFolder* folder = nullptr);

    static krv::URI createUri(const krv::URI& base, const QString& name,
                              const krv::OpenedFolder* folder = nullptr);

    // For a "file" location, *device becomes a new, unopened file on its
    // path, which the caller opens and deletes. Other valid locations leave
    // *device as it is: pass a null pointer and test it afterwards.
    static CaError getIODevice(const krv::URI& uri, QIODevice** device);

    IOManager(const IOManager&) = delete;
    IOManager& operator=(const IOManager&) = delete;

private:
    friend struct std::default_delete<IOManager>;

    IOManager() = default;
    ~IOManager() = default;

    static void ensureInstance();

    static std::unique_ptr<IOManager> m_instance;
};
