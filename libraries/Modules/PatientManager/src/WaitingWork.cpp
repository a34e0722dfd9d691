#include "WaitingWork.h"

#include "IO/FolderWalk.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryFolder.h"

QStringList WaitingWork::in(const krv::RepositoryFolder& folder, const IsWork& isWork)
{
    QStringList names;
    const krv::OpenFolder listed = krv::OpenFolder::openChosen(folder.path());
    if (!listed.isOpen() || !krv::FolderWalk::list(listed, &names))
        return QStringList();
    QStringList work;
    for (const QString& name : names) {
        if (isWork(listed, name))
            work << listed.pathOf(name);
    }
    return work;
}
