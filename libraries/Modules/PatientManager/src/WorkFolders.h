#pragma once

#include <QString>
#include <QStringList>

// The folders in which this user's program began work that a later start
// may have to finish (an import's staging, a removal's journal), kept in the
// user's settings ("Korvel/Application/WorkBegunIn") before the work makes
// its first entry there. A start looks for such work in the folders that
// the settings name and, of the folders named before, only in these: a
// record of a hundred folders, some on a share that no longer answers,
// holds no start.
class WorkFolders
{
public:
    WorkFolders() = delete;

    // Before work begins in folder: written to the settings file at once,
    // so that a program ended right after still leaves the mark.
    static void add(const QString& folder);
    // Whether work was begun in folder and not yet found finished.
    static bool has(const QString& folder);
    // At a start, once the waiting work was finished or told: the folders
    // that hold no work of the program any more lose their mark. A folder
    // that cannot be listed keeps it.
    static void forgetFinished();

    static const QString& settingsKey();

private:
    static QStringList marked();
};
