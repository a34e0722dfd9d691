#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace krv::oct {

// The hidden folder inside the chosen export folder that an export is written
// into before its files are moved into place.
//
// The chosen folder may be writable by other users, who can rename the
// staging folder at any moment and put a link or a folder of their own under
// its name. So the staging folder is made and opened once, checked to be the
// empty private folder just made, and from then on every write, listing, move
// and removal goes through its descriptor and the chosen folder's, never by
// name: nothing outside the chosen folder is ever written, moved, deleted or
// has its mode changed, whatever happens to the names meanwhile.
class ExportStaging
{
public:
    enum class Step { Made, Opened };

    // Test seams. Empty functions mean the system's own behaviour.
    struct Seams
    {
        // Runs with the staging folder's path once it is made and again once
        // it is open: what another user may do to it meanwhile.
        std::function<void(Step step, const QString& path)> staging;
        // Stand in for renameat2 with RENAME_NOREPLACE and for linkat, which
        // some network and FUSE file systems lack; they return -1 and set
        // errno as those do.
        std::function<int(int fromFolder, const char* from, int toFolder, const char* to)> renameNoReplace;
        std::function<int(int fromFolder, const char* from, int toFolder, const char* to)> link;
    };

    ExportStaging(const QString& folder, Seams seams);
    // Removes what is left of the staging folder, the folder itself only
    // while it still has its name.
    ~ExportStaging();

    ExportStaging(const ExportStaging&) = delete;
    ExportStaging& operator=(const ExportStaging&) = delete;

    // Opens the chosen folder and makes the staging folder in it; false with
    // the reason in error when it cannot.
    bool open(QString* error);

    // The staging folder for writers that take a path; see the source for
    // why it cannot be redirected.
    QString writePath() const;
    // The written files, sorted by name; false with the reason in error when
    // the folder cannot be read.
    bool files(QStringList* names, QString* error) const;
    // Whether the chosen folder has an entry of that name: a file, a folder
    // or a link, also one that leads nowhere.
    bool taken(const QString& name) const;
    // Moves the staged file into the chosen folder under a name that must be
    // free: whatever has taken it by now is neither replaced nor followed.
    bool moveToFreeName(const QString& name, QString* error);
    // Moves the staged file into the chosen folder in place of what has the
    // name: a link there is replaced itself, what it leads to is untouched.
    bool moveReplacing(const QString& name, QString* error);

private:
    bool copyToFreeName(const QByteArray& name, QString* error);
    QString changedMeanwhile() const;
    void call(Step step) const;

    const QString m_folderPath;
    const Seams m_seams;
    QString m_name;
    int m_folder = -1;
    int m_staging = -1;
};

} // namespace krv::oct
