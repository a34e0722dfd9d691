#include "IO/FolderRedirect.h"

#include "IO/WorkFolder.h"
#include "IO/OpenFolder.h"

#include <QDir>
#include <QFileInfo>

namespace krv {

namespace {

// The innermost redirect of this thread; none outside a store.
thread_local const FolderRedirect* innermost = nullptr;

} // namespace

FolderRedirect::FolderRedirect(const WorkFolder& folder)
    : m_folder(folder),
      // A folder that is not open holds no file for this.
      m_path(folder.isOpen() ? QDir::cleanPath(folder.path()) : QString()),
      m_outer(innermost)
{
    innermost = this;
}

FolderRedirect::~FolderRedirect()
{
    innermost = m_outer;
}

QString FolderRedirect::pathOf(const QString& path)
{
    if (!innermost || path.isEmpty())
        return path;
    const QFileInfo file(path);
    const QString folder = QDir::cleanPath(file.absolutePath());
    const QString name = file.fileName();
    // "." and ".." name no file of the folder, and an empty name none at
    // all.
    if (!OpenFolder::isEntryName(name))
        return path;
    for (const FolderRedirect* redirect = innermost; redirect; redirect = redirect->m_outer) {
        const QString through = redirect->through(folder, name);
        if (!through.isEmpty())
            return through;
    }
    return path;
}

const WorkFolder* FolderRedirect::folderFor(const QString& store)
{
    const QString folder = store.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(store).absoluteFilePath());
    for (const FolderRedirect* redirect = innermost; redirect; redirect = redirect->m_outer) {
        if (!redirect->m_path.isEmpty() && (folder.isEmpty() || folder == redirect->m_path))
            return &redirect->m_folder;
    }
    return nullptr;
}

QString FolderRedirect::through(const QString& folder, const QString& name) const
{
    if (m_path.isEmpty() || folder != m_path)
        return QString();
    return m_folder.pathThrough(name);
}

} // namespace krv
