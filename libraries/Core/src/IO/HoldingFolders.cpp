#include "IO/HoldingFolders.h"

#include "IO/FolderPath.h"
#include "IO/OpenFolder.h"
#include "IO/SystemCall.h"

#include <QDir>

#include <cerrno>

#include <sys/stat.h>

namespace krv {

int HoldingFolders::add(const QString& path, int descriptor)
{
    const int number = m_count++;
    addName(number, path);
    struct stat status;
    if (descriptor >= 0 && OpenFolder::statusOf(descriptor, &status))
        m_folders.emplace(std::make_pair(quint64(status.st_dev), quint64(status.st_ino)), number);
    return number;
}

void HoldingFolders::addName(int folder, const QString& path)
{
    if (!path.isEmpty() && !m_names.contains(path))
        m_names.insert(path, folder);
}

HoldingFolders::Held HoldingFolders::holding(const QString& path)
{
    Held held;
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return held;
    // Cleaned as text: a ".." names the folder above as the path is
    // written, and no step below the folder found is ever "..".
    const QString file = QDir::cleanPath(path);
    QString folder = file;
    while (folder != QLatin1String("/")) {
        const int slash = folder.lastIndexOf(QLatin1Char('/'));
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
        const int found = folderAt(folder, &held.unknown);
        if (found >= 0) {
            held.folder = found;
            held.spelling = folder;
            held.below = file.mid(withSlash(folder).size());
            held.unknown.clear();
            return held;
        }
    }
    return held;
}

int HoldingFolders::folderAt(const QString& folder, QString* unknown)
{
    const auto named = m_names.constFind(folder);
    if (named != m_names.constEnd())
        return named.value();
    const Look& look = lookAt(folder);
    if (look.isFolder) {
        const auto found = m_folders.find(std::make_pair(look.device, look.inode));
        return found == m_folders.end() ? -1 : found->second;
    }
    // The outermost folder that could not be looked at says why: the name
    // that leads nowhere, the folder that may not be entered.
    if (!look.failure.isEmpty())
        *unknown = folder + QStringLiteral(": ") + look.failure;
    return -1;
}

const HoldingFolders::Look& HoldingFolders::lookAt(const QString& folder)
{
    const auto looked = m_looked.constFind(folder);
    if (looked != m_looked.constEnd())
        return looked.value();
    Look look;
    struct stat status;
    if (SystemCall::pathStatus(folder, &status) == 0) {
        look.isFolder = S_ISDIR(status.st_mode);
        look.device = quint64(status.st_dev);
        look.inode = quint64(status.st_ino);
    } else if (errno != ENOTDIR) {
        // A name that leads nowhere may have led to a folder of the work (a
        // link removed since); one that may not be looked at may lead there.
        // Only a file where a folder should be hides none.
        look.failure = OpenFolder::systemReason(errno);
    }
    return *m_looked.insert(folder, look);
}

} // namespace krv
