#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace krv {
class OpenFolder;
class RepositoryFolder;
}

// The work (an import's staging, a removal's journal) that lies in a folder
// named before whose file system cannot tell whether it is the folder the
// work was in: only listed, so that the start can tell it as waiting;
// nothing in the folder is read or acted on until the user names it again.
class WaitingWork
{
public:
    WaitingWork() = delete;

    // Whether the entry name of the folder listed is a piece of work.
    using IsWork = std::function<bool(const krv::OpenFolder& listed, const QString& name)>;

    // The paths of the entries of folder that isWork takes for work; none
    // where it cannot be listed.
    static QStringList in(const krv::RepositoryFolder& folder, const IsWork& isWork);
};
