/*
 * Collects files with their reasons and turns them into lines of text. Adding keeps the order of
 * arrival and drops exact repeats; grouping happens only when lines() is called, so everyFile()
 * can still write the same entries one by one.
 */
#include "Base/FilesByFolder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace krv {

namespace {

QString withReason(const QString& text, const QString& reason)
{
    return reason.isEmpty() ? text : text + QStringLiteral(": ") + reason;
}

// The folder a file's path names, "/" kept; empty for words that name no
// file by an absolute path.
QString folderOf(const QString& path)
{
    if (!QDir::isAbsolutePath(path) || path.endsWith(QLatin1Char('/')))
        return QString();
    return QFileInfo(path).path();
}

} // namespace

FilesByFolder::FilesByFolder(const QStringList& paths)
{
    for (const QString& path : paths)
        add(path);
}

void FilesByFolder::add(const QString& path, const QString& reason)
{
    // The reason counts too: one path with two reasons stays as two entries, which lines() then
    // puts into two groups.
    const bool known = std::any_of(m_files.cbegin(), m_files.cend(), [&](const File& file) {
        return file.path == path && file.reason == reason;
    });
    if (!known)
        m_files.push_back({path, reason});
}

QStringList FilesByFolder::lines() const
{
    // Each group by its first file, in the order met.
    struct Group
    {
        QString folder;
        QString reason;
        QString first;
        int count = 0;
    };
    std::vector<Group> groups;
    for (const File& file : m_files) {
        const QString folder = folderOf(file.path);
        const auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& each) {
            // An empty folder matches no group, not even another one without a folder, so such
            // entries keep a line each.
            return !folder.isEmpty() && each.folder == folder && each.reason == file.reason;
        });
        if (group == groups.end())
            groups.push_back({folder, file.reason, file.path, 1});
        else
            ++group->count;
    }
    QStringList lines;
    for (const Group& group : groups) {
        // Without reasons, "/a/x", "/a/y" and "/b/z" give "2 files in /a" and "/b/z".
        const QString named =
            group.count == 1 ? group.first : QStringLiteral("%1 files in %2").arg(group.count).arg(group.folder);
        lines << withReason(named, group.reason);
    }
    return lines;
}

QStringList FilesByFolder::everyFile() const
{
    QStringList lines;
    for (const File& file : m_files)
        lines << withReason(file.path, file.reason);
    return lines;
}

} // namespace krv
