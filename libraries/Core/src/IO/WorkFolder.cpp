/*
 * Translates between two names for the files of one opened folder: the path it was named by, for
 * messages and kept locations, and the path through its descriptor, for code that takes only
 * paths. newTreeFile uses both ways: it lets the codec name a file through the descriptor and
 * turns the result back with named().
 */
#include "IO/WorkFolder.h"

#include "IO/DataTreeIO.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace krv {

WorkFolder::WorkFolder(const krv::URI& location, const QString& path, OpenFolder folder)
    : m_location(location), m_path(path), m_folder(std::move(folder))
{
}

CaError WorkFolder::notOpened(const QString& reason) const
{
    return CaError(DataTreeIO::ioError,
                   QStringLiteral("The folder %1 could not be opened: %2").arg(m_path, reason).toStdString());
}

QString WorkFolder::pathOf(const QString& name) const
{
    return QDir(m_path).filePath(name);
}

QString WorkFolder::pathThrough(const QString& name) const
{
    return m_folder.descriptorPath() + QLatin1Char('/') + name;
}

krv::URI WorkFolder::locationThrough() const
{
    krv::URI through(m_location);
    through.setPath(m_folder.descriptorPath(), QUrl::DecodedMode);
    return through;
}

krv::URI WorkFolder::throughUri(const krv::URI& location) const
{
    krv::URI through(location);
    // Only the last part of location's path is used; its folder is not compared with this one, so
    // the caller must pass a file that lies directly here.
    through.setPath(pathThrough(QFileInfo(location.path(QUrl::FullyDecoded)).fileName()), QUrl::DecodedMode);
    return through;
}

krv::URI WorkFolder::named(const krv::URI& through) const
{
    const QFileInfo entry(through.path(QUrl::FullyDecoded));
    // The parent must equal the descriptor's path exactly. With path() /data, the entry a.x under
    // the descriptor's path becomes /data/a.x, while sub/a.x has another parent and gives an
    // invalid URI.
    if (!isOpen() || entry.path() != m_folder.descriptorPath() || !OpenFolder::isEntryName(entry.fileName()))
        return krv::URI();
    krv::URI location(through);
    location.setPath(pathOf(entry.fileName()), QUrl::DecodedMode);
    return location;
}

WorkFolder::TreeFile WorkFolder::newTreeFile(Tree tree, const QString& name, CaError& error) const
{
    // Cleared first, so that the test after the codec's call sees only an error from this call.
    error = CaError::nullError;
    if (!isOpen()) {
        error = CaError(DataTreeIO::ioError, QStringLiteral("The folder %1 is not open.").arg(m_path).toStdString());
        return {};
    }
    // The codec names the file in the folder as reached through its
    // descriptor: whatever it would make of a missing folder by its path is
    // there on that path, the folder opened included.
    const krv::URI directory = locationThrough();
    const krv::URI through = tree == Tree::Patient ? DataTreeIO::createPatientUri(directory, name, error)
                                                   : DataTreeIO::createConfigurationUri(directory, name, error);
    if (error != CaError::nullError || !through.isValid())
        return {};
    // Turning the name back also checks it: a name that led the codec out of the folder or into a
    // subfolder has no location here and is refused.
    const krv::URI location = named(through);
    if (!location.isValid()) {
        error = CaError(DataTreeIO::uriNotValidError,
                        QStringLiteral("The name '%1' is no name of a file in the folder %2.").arg(name, m_path)
                            .toStdString());
        return {};
    }
    return {location, through, QFileInfo(location.path(QUrl::FullyDecoded)).fileName()};
}

} // namespace krv
