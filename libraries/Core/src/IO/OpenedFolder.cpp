/*
 * Opens a folder once and turns file names and URIs below it into paths that go through its
 * descriptor, and back. Each folder thus has two forms: the path it was named by, kept for
 * messages and results, and the path through the descriptor, for the actual file access. Opening
 * records either the folder or the reason it failed, and refusal() and refusalWords() report that
 * later. The paths through the descriptor hold only while this object still has its folder open.
 */
#include "IO/OpenedFolder.h"

#include "IO/DataTreeIO.h"

#include <QDir>
#include <QFileInfo>

namespace krv {

OpenedFolder OpenedFolder::chosen(const krv::URI& directory)
{
    OpenedFolder opened;
    const QString path = QDir::cleanPath(directory.path(QUrl::FullyDecoded));
    opened.m_location = directory;
    opened.m_path = path;
    opened.m_folder = OpenFolder::openChosen(path, &opened.m_reason);
    if (opened.m_folder.isOpen())
        opened.m_reason.clear();
    return opened;
}

// The file need not exist, as only its path is used. A relative path is resolved against the
// working directory, and where the file is itself a link, the folder is the one that holds the
// link.
OpenedFolder OpenedFolder::ofFile(const QString& path)
{
    return chosen(krv::URI::createFileURI(QString(), QFileInfo(path).absolutePath()));
}

CaError OpenedFolder::refusal() const
{
    // The problem is asked first because a folder can be open and still be refused.
    if (!m_problem.isEmpty())
        return CaError(DataTreeIO::folderUnusableError, m_problem.toStdString());
    if (m_folder.isOpen())
        return CaError::nullError;
    // Without a path there is no folder to name in the message, so the reason stands alone and the
    // URI is what is at fault.
    if (path().isEmpty())
        return CaError(DataTreeIO::uriNotValidError, m_reason.toStdString());
    return notOpened(m_reason);
}

QString OpenedFolder::refusalWords() const
{
    if (!m_problem.isEmpty())
        return m_problem;
    if (m_folder.isOpen())
        return QString();
    return path().isEmpty() ? m_reason
                            : QStringLiteral("The folder %1 could not be opened: %2").arg(path(), m_reason);
}

OpenFolder OpenedFolder::takeFolder()
{
    return isUsable() ? std::move(m_folder) : OpenFolder();
}

CaError OpenedFolder::notOpened(const QString& reason) const
{
    return CaError(DataTreeIO::ioError,
                   QStringLiteral("The folder %1 could not be opened: %2").arg(m_path, reason).toStdString());
}

QString OpenedFolder::pathOf(const QString& name) const
{
    return QDir(m_path).filePath(name);
}

QString OpenedFolder::pathThrough(const QString& name) const
{
    return m_folder.descriptorPath() + QLatin1Char('/') + name;
}

krv::URI OpenedFolder::locationThrough() const
{
    krv::URI through(m_location);
    through.setPath(m_folder.descriptorPath(), QUrl::DecodedMode);
    return through;
}

krv::URI OpenedFolder::throughUri(const krv::URI& location) const
{
    krv::URI through(location);
    // Only the last step of location is used; its folder is not compared with this one. The path
    // is read decoded and set as decoded, so a "%" in a file name stays that character.
    through.setPath(pathThrough(QFileInfo(location.path(QUrl::FullyDecoded)).fileName()), QUrl::DecodedMode);
    return through;
}

// The way back from throughUri(). With descriptor 7, "/proc/self/fd/7/a.xml" gets the folder's own
// path again, while "/proc/self/fd/7/sub/a.xml" gives an empty URI, as its parent is not the
// folder itself.
krv::URI OpenedFolder::named(const krv::URI& through) const
{
    const QFileInfo entry(through.path(QUrl::FullyDecoded));
    if (!isOpen() || entry.path() != m_folder.descriptorPath() || !OpenFolder::isEntryName(entry.fileName()))
        return krv::URI();
    krv::URI location(through);
    location.setPath(pathOf(entry.fileName()), QUrl::DecodedMode);
    return location;
}

bool OpenedFolder::isAt(const QString& path) const
{
    // A folder that is not open holds no file to reach through it.
    if (!isOpen() || path.isEmpty())
        return false;
    // Compares the text of the paths, without resolving links: another path to the same folder
    // does not match.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath()) == QDir::cleanPath(m_path);
}

QString OpenedFolder::reach(const QString& path) const
{
    if (!isOpen() || path.isEmpty())
        return path;
    const QFileInfo file(path);
    // "." and ".." name no file of the folder, and an empty name none at
    // all.
    if (!OpenFolder::isEntryName(file.fileName()) || !isAt(file.absolutePath()))
        return path;
    return pathThrough(file.fileName());
}

OpenedFolder::TreeFile OpenedFolder::newTreeFile(Tree tree, const QString& name, CaError& error) const
{
    error = refusal();
    if (error != CaError::nullError)
        return {};
    // The codec names the file in the folder as reached through its
    // descriptor: whatever it would make of a missing folder by its path is
    // there on that path, the folder opened included.
    const krv::URI directory = locationThrough();
    const krv::URI through = tree == Tree::Patient ? DataTreeIO::createPatientUri(directory, name, error)
                                                   : DataTreeIO::createConfigurationUri(directory, name, error);
    if (error != CaError::nullError || !through.isValid())
        return {};
    // Translating back is also the check that the codec's file lies directly in this folder;
    // anything else ends in the error below.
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
