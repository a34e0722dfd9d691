/*
 * Opens a folder by its cleaned path and keeps the reason of a failure beside it, so that callers
 * can open first and ask refusal() afterwards.
 */
#include "IO/ChosenFolder.h"

#include <QDir>
#include <QFileInfo>

namespace krv {

ChosenFolder ChosenFolder::open(const krv::URI& directory)
{
    ChosenFolder chosen;
    const QString path = QDir::cleanPath(directory.path(QUrl::FullyDecoded));
    chosen.m_files = WorkFolder(directory, path, OpenFolder::openChosen(path, &chosen.m_reason));
    return chosen;
}

// The folder is derived from the path's text alone: "/data/a.vtk" opens "/data", whether or not
// the file exists.
ChosenFolder ChosenFolder::ofFile(const QString& path)
{
    return open(krv::URI::createFileURI(QString(), QFileInfo(path).absolutePath()));
}

CaError ChosenFolder::refusal() const
{
    if (isOpen())
        return CaError::nullError;
    return m_files.notOpened(m_reason);
}

} // namespace krv
