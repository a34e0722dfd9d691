/*
 * Turns an open folder into a path and an identity that can be kept as JSON, and later reopens the
 * folder only if the same one still lies at that path. ofOpen takes the identity from the open
 * descriptor, toJson and fromJson carry both parts, and open and isFolder compare the identity
 * with a descriptor again. A record lacking either part is unknown and matches nothing.
 */
#include "RecordedFolder.h"

#include "IO/RepositoryFolders.h"

#include <QDir>
#include <QJsonValue>

#include <cerrno>

namespace {

const QString pathKey = QStringLiteral("path");
const QString identityKey = QStringLiteral("identity");

} // namespace

RecordedFolder RecordedFolder::ofOpen(const QString& path, const krv::OpenFolder& folder)
{
    RecordedFolder recorded;
    recorded.m_path = QDir::cleanPath(path);
    recorded.m_identity = krv::FolderIdentity::ofOpen(folder.descriptor());
    return recorded;
}

QJsonObject RecordedFolder::toJson() const
{
    return QJsonObject{{pathKey, m_path}, {identityKey, m_identity.toText()}};
}

RecordedFolder RecordedFolder::fromJson(const QJsonValue& value)
{
    const QJsonObject object = value.toObject();
    const QString path = object.value(pathKey).toString();
    RecordedFolder recorded;
    // ofOpen stores a cleaned path, so "/data/p/" here, which cleans to "/data/p", is rejected.
    if (!value.isObject() || path.isEmpty() || !QDir::isAbsolutePath(path) || QDir::cleanPath(path) != path)
        return recorded;
    recorded.m_identity = krv::FolderIdentity::fromText(object.value(identityKey).toString());
    // The path is set only beside a known identity, so a rejected identity leaves no path behind.
    if (recorded.m_identity.isKnown())
        recorded.m_path = path;
    return recorded;
}

krv::OpenFolder RecordedFolder::open(QString* whyNot) const
{
    if (!isKnown()) {
        *whyNot = QStringLiteral("the journal records no folder that can be told from another");
        return krv::OpenFolder();
    }
    QString reason;
    krv::OpenFolder folder = krv::OpenFolder::openChosen(m_path, &reason);
    // Saved at once, since later calls may overwrite errno before the message is chosen.
    const int openError = errno;
    if (!folder.isOpen()) {
        *whyNot = openError == ENOENT || openError == ENOTDIR
                      ? QStringLiteral("the folder '%1' is not there: it was moved, renamed or removed, or the drive "
                                       "or share that holds it is not mounted")
                            .arg(m_path)
                      : QStringLiteral("the folder '%1' could not be opened: %2").arg(m_path, reason);
        return krv::OpenFolder();
    }
    const krv::FolderIdentity::Comparison found = m_identity.compareWithOpen(folder.descriptor());
    if (found != krv::FolderIdentity::Comparison::Same) {
        *whyNot = QStringLiteral("the folder '%1' is not the folder the work was in: %2")
                      .arg(m_path, krv::RepositoryFolders::whatBecameOf(found));
        return krv::OpenFolder();
    }
    // The descriptor compared is the one returned, so renaming the path afterwards cannot swap the
    // folder.
    return folder;
}

bool RecordedFolder::isFolder(const krv::OpenFolder& folder) const
{
    return isKnown() && folder.isOpen()
           && m_identity.compareWithOpen(folder.descriptor()) == krv::FolderIdentity::Comparison::Same;
}
