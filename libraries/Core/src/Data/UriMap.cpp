/*
 * Keeps a table from ids to URIs and makes new locations for binary data. A call that changes an
 * entry checks its input first and reports a failure through an error id, with the table left as
 * it was. newLocation is static and touches no table, so its result is kept only once it is passed
 * to addUri or replaceUri.
 */
#include "Data/UriMap.h"

#include "IO/IO.h"
#include "IO/URIRebuild.h"

KRV_DEFINE_ERROR_ID(UriMap, idExistsError);
KRV_DEFINE_ERROR_ID(UriMap, noSuchIdError);
KRV_DEFINE_ERROR_ID(UriMap, uriInvalidError);

CaError UriMap::addUri(QString id, krv::URI uri)
{
    // Validity is tested before the id, so an invalid URI under a taken id gives uriInvalidError,
    // not idExistsError.
    if (!uri.isValid())
        return CaError(uriInvalidError);
    if (uriExists(id))
        return CaError(idExistsError);
    m_uris.emplace(id, uri);
    return CaError::nullError;
}

CaError UriMap::replaceUri(QString id, krv::URI uri)
{
    if (!uri.isValid())
        return CaError(uriInvalidError);
    const auto entry = m_uris.find(id);
    if (entry == m_uris.end())
        return CaError(noSuchIdError);
    entry->second = uri;
    return CaError::nullError;
}

CaError UriMap::removeUri(QString id)
{
    // erase returns the number of entries removed, 0 or 1 for a map, so one lookup both removes
    // and detects an absent id.
    return m_uris.erase(id) == 0 ? CaError(noSuchIdError) : CaError::nullError;
}

krv::URI UriMap::uri(QString id) const
{
    const auto entry = m_uris.find(id);
    return entry == m_uris.end() ? krv::URI() : entry->second;
}

bool UriMap::uriExists(QString id) const
{
    return m_uris.count(id) != 0;
}

void UriMap::getIds(std::vector<QString>& ids) const
{
    ids.clear();
    ids.reserve(m_uris.size());
    for (const auto& entry : m_uris)
        ids.push_back(entry.first);
}

void UriMap::clear()
{
    m_uris.clear();
}

krv::URI UriMap::newLocation(const QString& name, const QString& codecScheme, const krv::OpenedFolder* folder)
{
    const krv::URI location = IO::createUri(krv::URI(), name, folder);
    if (!location.isValid())
        return krv::URI();
    // Only the codec scheme is exchanged; the access and filter schemes go back in as
    // IO::createUri gave them.
    return krv::rebuiltWithSchemes(location, location.accessScheme(), location.filterScheme(), codecScheme);
}
