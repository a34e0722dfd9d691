/*
 * Keeps which folders a repository's work belongs to: one tree folder and a list of binary data
 * folders, each a path paired with the identity of the folder that had it. Places are treated as
 * values: the narrowing and replacing methods return changed copies and leave the original alone.
 * Opening is passed on to RepositoryFolder and OpenPlace, which get the place itself. Folders go
 * to JSON and back, and what cannot be read comes back as an unknown folder.
 */
#include "IO/RepositoryPlace.h"

#include "IO/HoldingFolders.h"
#include "IO/OpenFolder.h"
#include "IO/OpenPlace.h"
#include "IO/RepositoryFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonValue>

#include <algorithm>
#include <utility>

namespace krv {

namespace {

// Resolves a relative path against the current directory and removes "." and ".." by text alone;
// links are not followed.
QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

const QString pathKey = QStringLiteral("path");
const QString identityKey = QStringLiteral("identity");

} // namespace

bool RepositoryPlace::Folder::isKnown() const
{
    // Paths are compared as plain text elsewhere, so one that is not in its clean form, such as
    // "/data/Patients/", does not count as known.
    return !path.isEmpty() && QDir::isAbsolutePath(path) && QDir::cleanPath(path) == path && identity.isKnown();
}

QJsonObject RepositoryPlace::Folder::toJson() const
{
    return QJsonObject{{pathKey, path}, {identityKey, identity.toText()}};
}

// The part is not in the JSON, so the caller has to supply it. A value that is no object, a
// missing key or an unclean path all give a folder with the part alone, never a half-filled one.
RepositoryPlace::Folder RepositoryPlace::Folder::fromJson(const QJsonValue& value, Part part)
{
    const QJsonObject object = value.toObject();
    Folder folder{part, object.value(pathKey).toString(), FolderIdentity::fromText(object.value(identityKey).toString())};
    return value.isObject() && folder.isKnown() ? folder : Folder{part, QString(), FolderIdentity()};
}

RepositoryPlace::Folder RepositoryPlace::Folder::ofOpen(Part part, const QString& path, const OpenFolder& opened)
{
    // The identity is read from the open descriptor, not by the name, so it stays that of the
    // folder opened even if another has taken the path since.
    return {part, QDir::cleanPath(path), FolderIdentity::ofOpen(opened.descriptor())};
}

RepositoryPlace::RepositoryPlace(Repository repository, Folder tree, std::vector<Folder> binary)
    : m_repository(repository), m_tree(std::move(tree)), m_binary(std::move(binary))
{
    // The parts are set from the position, whatever the caller put there, because open(folder) and
    // narrowedTo choose by them.
    m_tree.part = Part::Tree;
    for (Folder& folder : m_binary)
        folder.part = Part::BinaryData;
}

RepositoryPlace::Repository RepositoryPlace::repositoryOf(Part part) const
{
    return part == Part::Tree ? m_repository : Repository::BinaryData;
}

const QString& RepositoryPlace::folder(Part part) const
{
    static const QString none;
    if (part == Part::Tree)
        return m_tree.path;
    // The first binary data folder stands for the part; the others are reached through folders().
    return m_binary.empty() ? none : m_binary.front().path;
}

const FolderIdentity& RepositoryPlace::identity(Part part) const
{
    static const FolderIdentity unknown;
    if (part == Part::Tree)
        return m_tree.identity;
    return m_binary.empty() ? unknown : m_binary.front().identity;
}

std::vector<RepositoryPlace::Folder> RepositoryPlace::folders() const
{
    if (!isValid())
        return {};
    std::vector<Folder> all{m_tree};
    all.insert(all.end(), m_binary.begin(), m_binary.end());
    return all;
}

// True just for a file directly in the tree folder: with the tree "/data/Patients", "a.xml" in it
// is held, "x/a.xml" is not. Binary data folders are not asked.
bool RepositoryPlace::holdsFile(const QString& path) const
{
    if (!isValid() || path.isEmpty())
        return false;
    // The tree folder where what has its name is the folder it was; else it
    // holds by its name alone.
    HoldingFolders holding;
    const OpenFolder folder = OpenFolder::openChosen(m_tree.path);
    // With no identity known, whatever folder opens under the name is accepted. folder has to stay
    // open until holding has answered, as its descriptor is lent to it.
    const bool there = folder.isOpen()
                       && (!m_tree.identity.isKnown()
                           || m_tree.identity.compareWithOpen(folder.descriptor()) == FolderIdentity::Comparison::Same);
    holding.add(m_tree.path, there ? folder.descriptor() : -1);
    const HoldingFolders::Held held = holding.holding(cleanAbsolute(path));
    return held.isHeld() && !held.below.contains(QLatin1Char('/'));
}

RepositoryFolder RepositoryPlace::open(Part part) const
{
    return RepositoryFolder::at(*this, part);
}

RepositoryFolder RepositoryPlace::open(const Folder& folder) const
{
    // RepositoryFolder::at takes a place and a part but no folder, so the choice is passed on by
    // narrowing the place to it.
    return RepositoryFolder::at(narrowedTo(folder), folder.part);
}

OpenPlace RepositoryPlace::open() const
{
    return OpenPlace(*this);
}

// Narrowing to a tree folder keeps the binary data folders; narrowing to a binary data folder
// drops the other ones and keeps the tree.
RepositoryPlace RepositoryPlace::narrowedTo(const Folder& folder) const
{
    RepositoryPlace place(*this);
    if (folder.part == Part::Tree)
        place.m_tree = folder;
    else
        place.m_binary = {folder};
    return place;
}

RepositoryPlace RepositoryPlace::withBinaryData(std::vector<Folder> binary) const
{
    return {m_repository, m_tree, std::move(binary)};
}

RepositoryPlace RepositoryPlace::withIdentity(Part part, const FolderIdentity& identity) const
{
    RepositoryPlace place(*this);
    // Without a binary data folder there is nothing to give the identity to, and the copy comes
    // back unchanged.
    if (part == Part::Tree)
        place.m_tree.identity = identity;
    else if (!place.m_binary.empty())
        place.m_binary.front().identity = identity;
    return place;
}

// Identities are left out, so two places with the same paths are equal even if a folder was
// replaced in between. The repository counts only where there is a tree path. Binary data folders
// must match in number and order: "/a", "/b" differs from "/b", "/a".
bool RepositoryPlace::operator==(const RepositoryPlace& other) const
{
    if (m_tree.path != other.m_tree.path || (!m_tree.path.isEmpty() && m_repository != other.m_repository))
        return false;
    return std::equal(m_binary.begin(), m_binary.end(), other.m_binary.begin(), other.m_binary.end(),
                      [](const Folder& a, const Folder& b) { return a.path == b.path; });
}

} // namespace krv
