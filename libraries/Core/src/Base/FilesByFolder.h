#pragma once

#include "krvCoreExport.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace krv {

// Files that a box names for the user, each folder once with how many of
// the files lie in it: the hundred files of a scan's export take one line,
// and the box stays on the screen. A file that is the only one of its
// folder (with its reason) is named by its path, and so is anything that
// names no file by an absolute path ("the folder …", "the location …").
class KRV_CORE_EXPORT FilesByFolder
{
public:
    FilesByFolder() = default;
    explicit FilesByFolder(const QStringList& paths);

    // The file at path, with why it is named; an empty reason where the
    // words around the list say it for all. A file added twice with the
    // same reason counts once.
    void add(const QString& path, const QString& reason = QString());
    bool isEmpty() const { return m_files.empty(); }

    // One line per folder and reason, in the order in which each was first
    // met: the file's path, or "<n> files in <folder>", followed by
    // ": <reason>" where there is one.
    QStringList lines() const;
    // Every file on a line of its own, "<path>" or "<path>: <reason>": for a
    // log, where a long list costs nothing.
    QStringList everyFile() const;

private:
    struct File
    {
        QString path;
        QString reason;
    };

    std::vector<File> m_files;
};

} // namespace krv
