#include "IO/OpenPlace.h"

#include "IO/NamedRepositories.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"

#include <QDir>

#include <utility>

namespace krv {

namespace {

using Comparison = FolderIdentity::Comparison;

} // namespace

OpenPlace::OpenPlace(const RepositoryPlace& place)
{
    // Files go from the folders as opened and compared, not from folders
    // that took their names in between.
    for (const RepositoryPlace::Folder& each : place.folders()) {
        RepositoryFolder folder = place.open(each);
        const bool usable = folder.isUsable();
        const FolderIdentity identity = folder.identity().isKnown() ? folder.identity() : each.identity;
        const OpenFolder* opened = nullptr;
        if (usable) {
            m_opened.push_back(folder.takeFolder());
            opened = &m_opened.back();
        }
        append(each.part, opened, each.path, identity);
        Folder& added = m_folders.back();
        if (!usable) {
            added.refusal = folder.refusalWords();
            added.problem = folder.problem();
            added.reason = folder.reason();
            added.gone = folder.hasGone();
        }
    }
}

OpenPlace::OpenPlace(OpenPlace&& other) noexcept = default;
OpenPlace& OpenPlace::operator=(OpenPlace&& other) noexcept = default;
OpenPlace::~OpenPlace() = default;

void OpenPlace::append(Part part, const OpenFolder* folder, const QString& path, const FolderIdentity& identity)
{
    Folder added;
    added.part = part;
    added.folder = folder;
    added.path = path;
    added.identity = identity;
    m_folders.push_back(std::move(added));
    m_holding.reset();
}

void OpenPlace::add(const OpenFolder& folder, const QString& path)
{
    append(m_folders.empty() ? Part::Tree : Part::BinaryData, &folder, path,
           FolderIdentity::ofOpen(folder.descriptor()));
}

void OpenPlace::keep(OpenFolder folder, const QString& path)
{
    m_opened.push_back(std::move(folder));
    add(m_opened.back(), path);
}

QString OpenPlace::openRecorded(const RepositoryPlace::Folder& recorded, Comparison* found)
{
    // Compared by the rule of every folder of a place: with what it was,
    // or, on a drive that cannot tell, taken where the user named it since.
    const RepositoryPlace place(Repository::Patients, recorded, {recorded});
    RepositoryFolder folder = place.open(recorded);
    if (found)
        *found = folder.found();
    if (folder.isUsable()) {
        keep(folder.takeFolder(), recorded.path);
        return QString();
    }
    // The rule of a drive that cannot tell holds on one that numbers its
    // folders anew at each mount too.
    if (!cannotTell(folder))
        return waitingWords(folder);
    if (found)
        *found = Comparison::Undecided;
    OpenFolder opened = OpenFolder::openChosen(recorded.path);
    if (!opened.isOpen() || !isNamedOnTrust(recorded.path, opened))
        return waitingWords(folder);
    if (found)
        *found = Comparison::Same;
    keep(std::move(opened), recorded.path);
    return QString();
}

bool OpenPlace::cannotTell(const RepositoryFolder& folder)
{
    if (folder.found() == Comparison::Undecided)
        return true;
    // A drive whose file system cannot tell one mount from another may
    // number its folders anew at each mount (fusefat does): the inode
    // recorded tells nothing then.
    if (folder.found() != Comparison::OtherFileSystem)
        return false;
    return folder.identity().cannotTellFileSystemOf(folder.path());
}

bool OpenPlace::isNamedOnTrust(const QString& path, const OpenFolder& opened)
{
    // The setting that names the path now is the user's word, and what
    // the program took under it since is the record.
    bool named = false;
    for (const Repository repository : {Repository::Patients, Repository::BinaryData}) {
        const QString folder = RepositoryFolders::namedFolder(repository);
        named = named || (!folder.isEmpty() && QDir::cleanPath(folder) == path);
    }
    return named
           && NamedRepositories::instance().knownAs(path).compareWithOpen(opened.descriptor()) == Comparison::Same;
}

void OpenPlace::leaveOutUnusable()
{
    for (auto folder = m_folders.begin(); folder != m_folders.end();)
        folder = folder->folder ? std::next(folder) : m_folders.erase(folder);
    m_holding.reset();
}

bool OpenPlace::isShared() const
{
    if (m_folders.size() < 2)
        return true;
    struct stat a;
    struct stat b;
    return m_folders[0].folder && m_folders[1].folder && m_folders[0].folder->status(&a)
           && m_folders[1].folder->status(&b) && OpenFolder::sameEntry(a, b);
}

RepositoryPlace OpenPlace::place() const
{
    std::vector<RepositoryPlace::Folder> open;
    for (const Folder& folder : m_folders) {
        if (folder.folder)
            open.push_back(RepositoryPlace::Folder::ofOpen(open.empty() ? Part::Tree : Part::BinaryData, folder.path,
                                                           *folder.folder));
    }
    if (open.empty())
        return {};
    const RepositoryPlace::Folder tree = open.front();
    open.erase(open.begin());
    return {Repository::Patients, tree, std::move(open)};
}

HoldingFolders::Held OpenPlace::holding(const QString& path) const
{
    if (!m_holding) {
        m_holding = std::make_unique<HoldingFolders>();
        NamedRepositories& named = NamedRepositories::instance();
        for (const Folder& folder : m_folders) {
            const int number = m_holding->add(folder.path, folder.folder ? folder.folder->descriptor() : -1);
            for (const QString& name : named.namesOf(folder.identity))
                m_holding->addName(number, name);
        }
    }
    return m_holding->holding(path);
}

QString OpenPlace::undecidedWords(const QString& path, const QString& key)
{
    // It may well be the folder: only the user's word tells.
    return QStringLiteral("the folder '%1' lies on a drive whose file system cannot tell whether it is the "
                          "folder the work was in (a drive without an identity of its own, such as a FAT, exFAT "
                          "or NTFS drive, whose mount may be another one now). A start of the program while the "
                          "setting \"%2\" names the folder finishes it: where the setting names another one, "
                          "name this folder in it again, with the drive that held the work mounted there, and "
                          "start the program again.")
        .arg(path, key);
}

QString OpenPlace::waitingWords(const RepositoryFolder& folder)
{
    if (folder.found() == Comparison::Same) {
        return QStringLiteral("the folder '%1' could not be opened: %2. Once it can be, the next start finishes it")
            .arg(folder.path(), folder.reason());
    }
    const QString key = RepositoryFolders::settingsKeyOf(folder.repository());
    if (cannotTell(folder))
        return undecidedWords(folder.path(), key);
    const QString became = RepositoryFolders::whatBecameOf(folder.found());
    const FolderIdentity::Return back = folder.identity().howItCanReturn();
    QString how;
    if (back == FolderIdentity::Return::Moved) {
        // Its file system cannot tell the drive mounted again from another:
        // only the user's word takes it.
        how = QStringLiteral("Once the drive that held it is mounted there again, a start of the program while the "
                             "setting \"%1\" names the folder finishes it; where the setting names another one, name "
                             "this folder in it again and start the program again.")
                  .arg(key);
    } else if (back == FolderIdentity::Return::MovedInMemory) {
        how = QStringLiteral("Its file system lives in memory (tmpfs): where it was unmounted, its files went with it, "
                             "and the work waits until the folder is moved back.");
    } else {
        how = QStringLiteral("Once the folder is back (moved back, or its drive or share mounted there again), the next "
                             "start finishes it.");
    }
    return QStringLiteral("the folder '%1' is not the folder the work was in: %2. %3").arg(folder.path(), became, how);
}

} // namespace krv
