/*
 * Runs stream operations on the transport that fits a location's access scheme. Listing, loading,
 * storing and removing each hand a lambda to one shared template, which checks the location,
 * obtains a transport for this one call and wraps its failure. Naming a new location and making a
 * file device bypass that template and do their own checks.
 */
#include "IO/IOManager.h"

#include "Base/URI.h"
#include "IO/IO.h"

#include <QFile>

#include <sstream>

KRV_DEFINE_ERROR_ID(IOManager, accessSchemeUnknownError);
KRV_DEFINE_ERROR_ID(IOManager, filterOperationError);
KRV_DEFINE_ERROR_ID(IOManager, filterUnknownError);
KRV_DEFINE_ERROR_ID_TEXT(IOManager, invalidDataError, "IOManager::invalidIOManagerError");
KRV_DEFINE_ERROR_ID(IOManager, ioOperationError);

std::unique_ptr<IOManager> IOManager::m_instance;

namespace {

// Listing and removing use Ignore, so a location whose scheme names a filter still reaches its
// transport; loading and storing use Refuse, as no filter is applied to the bytes here.
enum class FilterCheck { Ignore, Refuse };

// The checks every stream operation makes, in this order, then the
// transport's own work with its failure wrapped.
template <typename Operation>
CaError throughTransport(const krv::URI& uri, FilterCheck filter, Operation operation)
{
    if (!uri.isValid())
        return CaError(IOManager::invalidDataError);
    if (filter == FilterCheck::Refuse && !uri.filterScheme().isEmpty())
        return CaError(IOManager::filterUnknownError);
    // Owned by this call and destroyed on return, so operation must not keep the reference it
    // gets.
    const std::unique_ptr<IO> transport = IO::getIO(uri);
    if (!transport)
        return CaError(IOManager::accessSchemeUnknownError);
    const CaError error = operation(*transport);
    if (error != CaError::nullError)
        return CaError(IOManager::ioOperationError, error);
    return CaError::nullError;
}

} // namespace

void IOManager::ensureInstance()
{
    if (!m_instance)
        m_instance.reset(new IOManager);
}

CaError IOManager::list(const krv::URI& uri, std::vector<krv::URI>& entries)
{
    ensureInstance();
    return throughTransport(uri, FilterCheck::Ignore,
                            [&](const IO& transport) { return transport.list(uri, entries); });
}

CaError IOManager::loadStream(const krv::URI& uri, std::istringstream& in, const krv::OpenedFolder* folder)
{
    ensureInstance();
    return throughTransport(uri, FilterCheck::Refuse,
                            [&](const IO& transport) { return transport.loadStream(uri, in, folder); });
}

CaError IOManager::storeStream(const krv::URI& uri, std::ostringstream& out, const krv::OpenedFolder* folder)
{
    ensureInstance();
    return throughTransport(uri, FilterCheck::Refuse,
                            [&](const IO& transport) { return transport.storeStream(uri, out, folder); });
}

CaError IOManager::remove(const krv::URI& uri, const krv::OpenedFolder* folder)
{
    ensureInstance();
    return throughTransport(uri, FilterCheck::Ignore,
                            [&](const IO& transport) { return transport.remove(uri, folder); });
}

// An invalid base is no error here: it makes IO::createUri turn to folder, or else to the patient
// repository.
krv::URI IOManager::createUri(const krv::URI& base, const QString& name, const krv::OpenedFolder* folder)
{
    return IO::createUri(base, name, folder);
}

CaError IOManager::getIODevice(const krv::URI& uri, QIODevice** device)
{
    if (!uri.isValid())
        return CaError(invalidDataError);
    // Decoded because QFile takes a plain file name: "/a%20b" in the URI becomes "/a b".
    if (uri.accessScheme() == QLatin1String("file"))
        *device = new QFile(uri.path(QUrl::FullyDecoded));
    return CaError::nullError;
}
