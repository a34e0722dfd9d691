#include "OpenedPlace.h"

#include "IO/FolderIdentity.h"
#include "IO/FolderPath.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"

#include <QFileInfo>

namespace {

using Part = krv::RepositoryPlace::Part;
using Comparison = krv::FolderIdentity::Comparison;

} // namespace

bool OpenedPlace::open(const krv::RepositoryPlace& at, QString* reason, QString* goneBinaryData)
{
    m_folders.clear();
    m_opened.clear();
    // Nothing is read or written where the setting names no folder that is
    // used; files go from the folders as opened and compared, not from
    // folders that took their names in between.
    krv::RepositoryFolder tree = at.open(Part::Tree);
    if (!tree.problem().isEmpty()) {
        *reason = tree.problem();
        return false;
    }
    if (!tree.isUsable()) {
        *reason = tree.reason();
        return false;
    }
    const QString path = tree.path();
    keep(tree.takeFolder(), path);
    // A binary data folder that was never there holds no file to remove;
    // one that went, or was replaced as it was opened, took the patient's
    // binary data along.
    for (const krv::RepositoryPlace::Folder& folder : at.binaryData()) {
        krv::RepositoryFolder binary = at.open(folder);
        if (binary.hasGone() && goneBinaryData->isEmpty())
            *goneBinaryData = binary.problem();
        if (binary.isUsable())
            keep(binary.takeFolder(), folder.path);
    }
    return true;
}

void OpenedPlace::add(const krv::OpenFolder& folder, const QString& path)
{
    m_folders.push_back({&folder, path, krv::withSlash(QFileInfo(path).canonicalFilePath())});
}

void OpenedPlace::keep(krv::OpenFolder folder, const QString& path)
{
    m_opened.push_back(std::move(folder));
    add(m_opened.back(), path);
}

QString OpenedPlace::openRecorded(const krv::RepositoryPlace::Folder& recorded, Comparison* found)
{
    // Compared by the rule of every folder of a place: with what it was,
    // or, on a drive that cannot tell, taken where the user named it since.
    const krv::RepositoryPlace place(krv::RepositoryFolders::Repository::Patients, recorded, {recorded});
    krv::RepositoryFolder folder = place.open(recorded);
    if (found)
        *found = folder.found();
    if (!folder.isUsable())
        return waitingWords(folder);
    keep(folder.takeFolder(), recorded.path);
    return QString();
}

bool OpenedPlace::isShared() const
{
    if (m_folders.size() < 2)
        return true;
    struct stat a;
    struct stat b;
    return m_folders[0].folder->status(&a) && m_folders[1].folder->status(&b) && krv::OpenFolder::sameEntry(a, b);
}

krv::RepositoryPlace OpenedPlace::place() const
{
    if (m_folders.empty())
        return {};
    const auto folderOf = [](Part part, const Folder& folder) {
        return krv::RepositoryPlace::Folder::ofOpen(part, folder.path, *folder.folder);
    };
    std::vector<krv::RepositoryPlace::Folder> binary;
    for (std::size_t i = 1; i < m_folders.size(); ++i)
        binary.push_back(folderOf(Part::BinaryData, m_folders[i]));
    return {krv::RepositoryFolders::Repository::Patients, folderOf(Part::Tree, m_folders.front()), std::move(binary)};
}

int OpenedPlace::holding(const QString& file) const
{
    int found = -1;
    for (std::size_t i = 0; i < m_folders.size(); ++i) {
        const QString& base = m_folders[i].canonical;
        if (base.size() > 1 && file.startsWith(base)
            && (found < 0 || base.size() > m_folders[std::size_t(found)].canonical.size()))
            found = int(i);
    }
    return found;
}

QString OpenedPlace::waitingWords(const krv::RepositoryFolder& folder)
{
    if (folder.found() == Comparison::Same) {
        return QStringLiteral("the folder '%1' could not be opened: %2. Once it can be, the next start finishes it")
            .arg(folder.path(), folder.reason());
    }
    const QString key = krv::RepositoryFolders::settingsKeyOf(folder.repository());
    if (folder.found() == Comparison::Undecided) {
        // It may well be the folder: only the user's word tells.
        return QStringLiteral("the folder '%1' lies on a drive whose file system cannot tell whether it is the "
                              "folder the work was in (a drive without an identity of its own, such as a FAT, exFAT "
                              "or NTFS drive, whose mount may be another one now). A start of the program while the "
                              "setting \"%2\" names the folder finishes it: where the setting names another one, "
                              "name this folder in it again, with the drive that held the work mounted there, and "
                              "start the program again.")
            .arg(folder.path(), key);
    }
    const QString became = krv::RepositoryFolders::whatBecameOf(folder.found());
    const krv::FolderIdentity::Return back = folder.identity().howItCanReturn();
    QString how;
    if (back == krv::FolderIdentity::Return::Moved) {
        // Its file system cannot tell the drive mounted again from another:
        // only the user's word takes it.
        how = QStringLiteral("Once the drive that held it is mounted there again, a start of the program while the "
                             "setting \"%1\" names the folder finishes it; where the setting names another one, name "
                             "this folder in it again and start the program again.")
                  .arg(key);
    } else if (back == krv::FolderIdentity::Return::MovedInMemory) {
        how = QStringLiteral("Its file system lives in memory (tmpfs): where it was unmounted, its files went with it, "
                             "and the work waits until the folder is moved back.");
    } else {
        how = QStringLiteral("Once the folder is back (moved back, or its drive or share mounted there again), the next "
                             "start finishes it.");
    }
    return QStringLiteral("the folder '%1' is not the folder the work was in: %2. %3").arg(folder.path(), became, how);
}
