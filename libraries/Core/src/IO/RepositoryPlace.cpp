#include "IO/RepositoryPlace.h"

#include "Data/StorableData.h"
#include "IO/FolderPath.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"

#include <QDir>
#include <QFileInfo>

#include <utility>

namespace krv {

namespace {

using Comparison = FolderIdentity::Comparison;

// Whether the folder open as opened is the folder named, as the program
// knows it from its uses, or as it is now where it was not used yet.
bool isFolder(const QString& named, const OpenFolder& opened)
{
    const FolderIdentity used = RepositoryFolders::instance().usedAs(named);
    const FolderIdentity known = used.isKnown() ? used : FolderIdentity::of(named);
    return known.compareWithOpen(opened.descriptor()) == Comparison::Same;
}

} // namespace

RepositoryPlace::RepositoryPlace(Repository repository, Folder tree, Folder binary)
    : m_repository(repository), m_tree(std::move(tree)), m_binary(std::move(binary))
{
}

RepositoryPlace::Folder RepositoryPlace::namedBinaryData()
{
    const QString folder = DataTreeIO::namedFolder(Repository::BinaryData);
    return {folder, folder.isEmpty() ? FolderIdentity() : RepositoryFolders::instance().usedAs(folder)};
}

RepositoryPlace RepositoryPlace::named(Repository repository)
{
    const QString folder = DataTreeIO::namedFolder(repository);
    if (folder.isEmpty())
        return {};
    return {repository, {folder, RepositoryFolders::instance().usedAs(folder)},
            repository == Repository::Patients ? namedBinaryData() : Folder()};
}

RepositoryPlace RepositoryPlace::ofFile(const QString& path)
{
    return ofFolder(QFileInfo(path).absolutePath());
}

RepositoryPlace RepositoryPlace::ofFolder(const QString& path)
{
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    constexpr Repository repositories[] = {Repository::Patients, Repository::Configurations,
                                           Repository::BinaryData};
    for (const Repository repository : repositories) {
        if (folder == DataTreeIO::namedFolder(repository))
            return named(repository);
    }
    // By another name (a link, a bind mount), or a folder the setting no
    // longer names: known by what it is.
    const OpenFolder opened = OpenFolder::openChosen(folder);
    if (!opened.isOpen()) {
        // Gone: a folder used since the start is still the repository's, and
        // its work says that it went.
        const FolderIdentity used = RepositoryFolders::instance().usedAs(folder);
        return used.isKnown() ? RepositoryPlace(Repository::Patients, {folder, used}, namedBinaryData())
                              : RepositoryPlace();
    }
    for (const Repository repository : repositories) {
        const QString named = DataTreeIO::namedFolder(repository);
        if (!named.isEmpty() && isFolder(named, opened))
            return RepositoryPlace::named(repository);
    }
    const QString used = RepositoryFolders::instance().usedFolderOf(opened.descriptor(), folder);
    if (used.isEmpty())
        return {};
    return {Repository::Patients, {used, RepositoryFolders::instance().usedAs(used)}, namedBinaryData()};
}

RepositoryPlace RepositoryPlace::of(StorableData& item)
{
    if (item.place().isValid() || item.location().isValid())
        return item.place();
    const RepositoryPlace taken = named(Repository::Patients);
    item.setStored(item.storedFile(), item.storedContent(), taken);
    return taken;
}

DataTreeIO::Repository RepositoryPlace::repositoryOf(Part part) const
{
    return part == Part::Tree ? m_repository : Repository::BinaryData;
}

bool RepositoryPlace::holdsFile(const QString& path) const
{
    return isValid() && QDir::cleanPath(QFileInfo(path).absolutePath()) == m_tree.path;
}

QStringList RepositoryPlace::canonicalFolders() const
{
    QStringList folders;
    for (const Part part : {Part::Tree, Part::BinaryData}) {
        const QString canonical = QFileInfo(folder(part)).canonicalFilePath();
        if (!canonical.isEmpty())
            folders << withSlash(canonical);
    }
    return folders;
}

RepositoryFolder RepositoryPlace::open(Part part, Teller teller) const
{
    return RepositoryFolder::at(*this, part, teller);
}

RepositoryPlace RepositoryPlace::withIdentity(Part part, const FolderIdentity& identity) const
{
    RepositoryPlace place(*this);
    (part == Part::Tree ? place.m_tree : place.m_binary).identity = identity;
    return place;
}

bool RepositoryPlace::operator==(const RepositoryPlace& other) const
{
    return m_tree.path == other.m_tree.path && m_binary.path == other.m_binary.path
           && (m_tree.path.isEmpty() || m_repository == other.m_repository);
}

} // namespace krv
