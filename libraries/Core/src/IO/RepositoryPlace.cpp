#include "IO/RepositoryPlace.h"

#include "Base/URI.h"
#include "Data/StorableData.h"
#include "DataUtils/DataIterator.h"
#include "IO/FolderPath.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>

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

QString cleanAbsolute(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// The local file that uri names, absolute and clean; empty for a location of
// another transport.
QString localFileOf(const URI& uri)
{
    if (!uri.isValid() || uri.accessScheme() != QLatin1String("file"))
        return QString();
    const QString path = uri.path(QUrl::FullyDecoded);
    return path.isEmpty() ? QString() : cleanAbsolute(path);
}

QString parentOf(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absolutePath());
}

// The folders that hold the folders of the files of item and every item
// below it, other than tree, each with how many of its files it holds, in
// the order first met.
std::vector<std::pair<QString, int>> dataFolderParents(const StorableData& item, const QString& tree)
{
    std::vector<std::pair<QString, int>> parents;
    QHash<QString, int> index;
    // A file that two items, or two kinds of link, name counts once.
    QSet<QString> counted;
    for (DataIterator position(const_cast<StorableData*>(&item), DataIterator::ALL); position.isValid(); ++position) {
        if (!position.get())
            continue;
        for (const URI& uri : position->getUris()) {
            const QString file = localFileOf(uri);
            if (file.isEmpty() || counted.contains(file))
                continue;
            counted.insert(file);
            const QString folder = parentOf(file);
            const QString parent = parentOf(folder);
            // Files beside the tree file, or in a folder of it, are the tree
            // folder's; the root holds no repository.
            if (folder == tree || parent == tree || parent == folder)
                continue;
            const auto found = index.constFind(parent);
            if (found == index.constEnd()) {
                index.insert(parent, int(parents.size()));
                parents.emplace_back(parent, 1);
            } else {
                ++parents[*found].second;
            }
        }
    }
    return parents;
}

} // namespace

RepositoryPlace::RepositoryPlace(Repository repository, Folder tree, std::vector<Folder> binary)
    : m_repository(repository), m_tree(std::move(tree)), m_binary(std::move(binary))
{
}

std::vector<RepositoryPlace::Folder> RepositoryPlace::namedBinaryData()
{
    const QString folder = DataTreeIO::namedFolder(Repository::BinaryData);
    if (folder.isEmpty())
        return {};
    return {{Part::BinaryData, folder, RepositoryFolders::instance().usedAs(folder)}};
}

RepositoryPlace RepositoryPlace::named(Repository repository)
{
    const QString folder = DataTreeIO::namedFolder(repository);
    if (folder.isEmpty())
        return {};
    return {repository, {Part::Tree, folder, RepositoryFolders::instance().usedAs(folder)},
            repository == Repository::Patients ? namedBinaryData() : std::vector<Folder>()};
}

RepositoryPlace RepositoryPlace::ofFile(const QString& path)
{
    return ofFolder(QFileInfo(path).absolutePath());
}

RepositoryPlace RepositoryPlace::ofFolder(const QString& path)
{
    const QString folder = cleanAbsolute(path);
    constexpr Repository repositories[] = {Repository::Patients, Repository::Configurations,
                                           Repository::BinaryData};
    const auto treeOf = [](Repository repository, const QString& named) {
        return RepositoryPlace(repository, {Part::Tree, named, RepositoryFolders::instance().usedAs(named)}, {});
    };
    for (const Repository repository : repositories) {
        if (folder == DataTreeIO::namedFolder(repository))
            return treeOf(repository, folder);
    }
    // By another name (a link, a bind mount), or a folder the setting no
    // longer names: known by what it is.
    const OpenFolder opened = OpenFolder::openChosen(folder);
    if (!opened.isOpen()) {
        // Gone: a folder used since the start is still the repository's, and
        // its work says that it went.
        return RepositoryFolders::instance().usedAs(folder).isKnown() ? treeOf(Repository::Patients, folder)
                                                                     : RepositoryPlace();
    }
    for (const Repository repository : repositories) {
        const QString named = DataTreeIO::namedFolder(repository);
        if (!named.isEmpty() && isFolder(named, opened))
            return treeOf(repository, named);
    }
    const QString used = RepositoryFolders::instance().usedFolderOf(opened.descriptor(), folder);
    return used.isEmpty() ? RepositoryPlace() : treeOf(Repository::Patients, used);
}

std::vector<RepositoryPlace::Folder> RepositoryPlace::binaryDataFolderAt(const QString& path)
{
    const FolderIdentity used = RepositoryFolders::instance().usedAs(path);
    const bool named = path == DataTreeIO::namedFolder(Repository::BinaryData);
    const OpenFolder opened = OpenFolder::openChosen(path);
    if (!opened.isOpen()) {
        // Gone, or not to be looked at: still the one its files were put in
        // where the program knows it as a binary data folder, so that its
        // work says what became of it rather than make the patient's next
        // files elsewhere.
        if (named || used.isKnown())
            return {{Part::BinaryData, path, used}};
        return {};
    }
    struct stat mark;
    const bool marked = opened.entryStatus(binaryDataMarkName(), &mark) && S_ISREG(mark.st_mode);
    if (!marked && !named && !used.isKnown() && !isFolder(DataTreeIO::namedFolder(Repository::BinaryData), opened))
        return {};
    // What the program used under the name is what the folder is, where it
    // used one; else what is there now.
    return {{Part::BinaryData, path, used.isKnown() ? used : FolderIdentity::ofOpen(opened.descriptor())}};
}

RepositoryPlace RepositoryPlace::ofRead(const RepositoryPlace& read, const StorableData& item)
{
    if (!read.isValid() || read.m_repository != Repository::Patients)
        return read;
    // What the item had from an earlier read or store of the same file.
    const RepositoryPlace& before = item.place();
    const std::vector<Folder> known = before.m_tree.path == read.m_tree.path ? before.m_binary : std::vector<Folder>();
    std::vector<std::pair<Folder, int>> found;
    for (const auto& [path, files] : dataFolderParents(item, read.m_tree.path)) {
        const auto same = std::find_if(known.begin(), known.end(),
                                       [&path = path](const Folder& folder) { return folder.path == path; });
        if (same != known.end()) {
            found.emplace_back(*same, files);
            continue;
        }
        for (const Folder& folder : binaryDataFolderAt(path))
            found.emplace_back(folder, files);
    }
    // The folder that took new files before keeps taking them among equals.
    const QString first = known.empty() ? QString() : known.front().path;
    std::stable_sort(found.begin(), found.end(), [&first](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first.path == first && b.first.path != first;
    });
    RepositoryPlace place(read);
    // Where no file tells, the item keeps what it had; what a setting names
    // at this read is not its.
    place.m_binary = known;
    if (!found.empty()) {
        place.m_binary.clear();
        for (const auto& each : found)
            place.m_binary.push_back(each.first);
    }
    return place;
}

RepositoryPlace RepositoryPlace::of(StorableData& item)
{
    RepositoryPlace place = item.place();
    if (!place.isValid() && !item.location().isValid())
        place = named(Repository::Patients);
    if (place.isValid() && place.m_repository == Repository::Patients && place.m_binary.empty())
        place.m_binary = namedBinaryData();
    if (place != item.place())
        item.setStored(item.storedFile(), item.storedContent(), place);
    return place;
}

RepositoryPlace RepositoryPlace::ofFolders(Repository repository, const Folder& tree, std::vector<Folder> binary)
{
    Folder treeFolder = tree;
    treeFolder.part = Part::Tree;
    for (Folder& folder : binary)
        folder.part = Part::BinaryData;
    return {repository, treeFolder, std::move(binary)};
}

const QString& RepositoryPlace::binaryDataMarkName()
{
    static const QString name = QStringLiteral(".binary-data-repository");
    return name;
}

bool RepositoryPlace::markBinaryData(const OpenFolder& binaryData, QString* error)
{
    struct stat status;
    if (binaryData.entryStatus(binaryDataMarkName(), &status))
        return true;
    // Made only where nothing has the name: whatever has it is left alone.
    const FileDescriptor made =
        binaryData.openRegular(binaryDataMarkName(), O_WRONLY | O_CREAT | O_EXCL, &status, error, 0644);
    return made.isValid() || errno == EEXIST;
}

DataTreeIO::Repository RepositoryPlace::repositoryOf(Part part) const
{
    return part == Part::Tree ? m_repository : Repository::BinaryData;
}

const QString& RepositoryPlace::folder(Part part) const
{
    static const QString none;
    if (part == Part::Tree)
        return m_tree.path;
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

const RepositoryPlace::Folder* RepositoryPlace::folderHolding(const QString& path) const
{
    if (!isValid() || path.isEmpty())
        return nullptr;
    const QString file = cleanAbsolute(path);
    const Folder* holding = nullptr;
    const auto consider = [&](const Folder& folder) {
        if (file.startsWith(withSlash(folder.path)) && (!holding || folder.path.size() > holding->path.size()))
            holding = &folder;
    };
    consider(m_tree);
    for (const Folder& folder : m_binary)
        consider(folder);
    return holding;
}

bool RepositoryPlace::holdsFile(const QString& path) const
{
    return isValid() && parentOf(cleanAbsolute(path)) == m_tree.path;
}

QStringList RepositoryPlace::canonicalFolders() const
{
    QStringList canonical;
    for (const Folder& folder : folders()) {
        const QString path = QFileInfo(folder.path).canonicalFilePath();
        if (!path.isEmpty() && !canonical.contains(withSlash(path)))
            canonical << withSlash(path);
    }
    return canonical;
}

RepositoryFolder RepositoryPlace::open(Part part, Teller teller) const
{
    return RepositoryFolder::at(*this, part, teller);
}

RepositoryFolder RepositoryPlace::open(const Folder& folder, Teller teller) const
{
    return RepositoryFolder::at(narrowedTo(folder), folder.part, teller);
}

RepositoryPlace RepositoryPlace::narrowedTo(const Folder& folder) const
{
    RepositoryPlace place(*this);
    if (folder.part == Part::Tree)
        place.m_tree = folder;
    else
        place.m_binary = {folder};
    return place;
}

RepositoryPlace RepositoryPlace::withIdentity(Part part, const FolderIdentity& identity) const
{
    RepositoryPlace place(*this);
    if (part == Part::Tree)
        place.m_tree.identity = identity;
    else if (!place.m_binary.empty())
        place.m_binary.front().identity = identity;
    return place;
}

bool RepositoryPlace::operator==(const RepositoryPlace& other) const
{
    if (m_tree.path != other.m_tree.path || (!m_tree.path.isEmpty() && m_repository != other.m_repository))
        return false;
    return std::equal(m_binary.begin(), m_binary.end(), other.m_binary.begin(), other.m_binary.end(),
                      [](const Folder& a, const Folder& b) { return a.path == b.path; });
}

} // namespace krv
