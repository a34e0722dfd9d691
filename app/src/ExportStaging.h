#pragma once

#include "IO/OpenFolder.h"

#include <QString>
#include <QStringList>

#include <functional>

#include <sys/stat.h>

namespace krv::oct {

// The hidden folder that an export is written into before its files are
// moved into the chosen folder.
//
// The chosen folder may be writable by other users, who can rename the
// staging folder at any moment and put a link or a folder of their own under
// its name. So the staging folder is made and opened once, checked to be the
// empty folder just made that nobody else can write into, and from then on
// every write, listing, move and removal goes through its descriptor and the
// chosen folder's, never by name: nothing outside the chosen folder is ever
// written, moved, deleted or has its mode changed, whatever happens to the
// names meanwhile.
//
// Some mounts fix the modes of folders whatever mkdir asks for (FAT and exFAT
// with umask=022: 0755; CIFS shares: 0755, often 0777). On a file system
// that keeps modes, a folder that is not private can only be someone else's
// put in place of the one made. Where the mount fixes modes, one that shows
// no write bit for others is as safe as a private one, and is used; one
// that everybody may write to cannot be made private, so the files are
// written into a private folder in the user's temporary folder instead and
// copied into the chosen folder from there.
class ExportStaging
{
public:
    enum class Step { Made, Probed, Opened, Listed };

    // Test seams. Empty functions mean the system's own behaviour.
    struct Seams
    {
        // Runs with a path at each step: Made, the staging folder in the
        // chosen folder once it is made and before it is opened (what another
        // user, or the mount, may do to it meanwhile); Probed, the file made
        // to learn whether the mount keeps modes, once its mode was set;
        // Opened, the folder the files are written into, once it is open;
        // Listed, that folder once the written files are listed, before each
        // is looked at.
        std::function<void(Step step, const QString& path)> staging;
        // Stand-ins for the calls that some file systems lack.
        OpenFolder::Seams folder;
    };

    ExportStaging(const QString& folder, Seams seams);
    // Removes what is left of the staging folder, the folder itself only
    // while it still has its name.
    ~ExportStaging();

    ExportStaging(const ExportStaging&) = delete;
    ExportStaging& operator=(const ExportStaging&) = delete;

    // Opens the chosen folder and makes the staging folder; false with the
    // reason in error when it cannot.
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
    // What the folder made in the chosen folder turned out to be: one that
    // nobody else can write into, another one put in its place, one that
    // the mount opens to every user, or unknown for the reason given.
    enum class Verdict { Closed, Replaced, OpenToOthers, Failed };

    Verdict judgeMadeFolder(QString* error);
    bool probeKeepsModes(bool* keeps, QString* error);
    bool removeMadeFolder(QString* error);
    bool stageElsewhere(QString* error);
    bool isOwnEmptyPrivateFolder() const;
    bool checkReachable(QString* error) const;
    bool copyReplacing(const QString& name, QString* error);
    // The folder that holds the staging folder: the chosen one, or the
    // temporary one.
    const OpenFolder& home() const;
    QString stagingPath() const;
    QString changedMeanwhile() const;
    void call(Step step, const QString& path) const;

    const QString m_folderPath;
    const Seams m_seams;
    OpenFolder m_folder;
    OpenFolder m_temporary;
    OpenFolder m_staging;
    QString m_name;
    // The staging folder as it was opened; it is this export's to clear
    // and remove once it was found to be the one made.
    struct stat m_stagingStatus = {};
    bool m_owned = false;
    bool m_elsewhere = false;
};

} // namespace krv::oct
