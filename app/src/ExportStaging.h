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
// empty folder just made that nobody else can write into (MadeFolder), and
// from then on every write, listing, move and removal goes through its
// descriptor and the chosen folder's, never by name: nothing outside the
// chosen folder is ever written, moved, deleted or has its mode changed,
// whatever happens to the names meanwhile.
//
// Where the mount fixes the modes of folders, one that shows no write bit for
// others serves as a private one would; one that everybody may write to
// cannot be made private, so the files are written into a private folder in
// the user's temporary folder instead and copied into the chosen folder from
// there. Some mounts show modes that they do not enforce (FAT through FUSE
// with umask=022 shows 0755 and lets every user write): so only the files
// the export wrote itself, by name, are ever moved out of the staging folder;
// anything else found there is left where it is.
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
        // beside it to learn whether the mount keeps modes, once its mode was
        // set; Opened, the folder the files are written into, once it is
        // open; Listed, that folder once the written files are listed, before
        // each is looked at.
        std::function<void(Step step, const QString& path)> staging;
        // Stand-ins for the calls that some file systems lack.
        OpenFolder::Seams folder;
    };

    ExportStaging(const QString& folder, Seams seams);
    // Removes what is left of the files the export wrote, then the staging
    // folder while it still has its name and holds nothing else: what the
    // export did not write stays, and is logged.
    ~ExportStaging();

    ExportStaging(const ExportStaging&) = delete;
    ExportStaging& operator=(const ExportStaging&) = delete;

    // Opens the chosen folder and makes the staging folder; false with the
    // reason in error when it cannot.
    bool open(QString* error);

    // The staging folder for writers that take a path; see the source for
    // why it cannot be redirected.
    QString writePath() const;
    // Notes names as files that the export wrote into writePath(): only
    // these are ever moved out of it.
    void wrote(const QStringList& names);
    // The noted files that are there as regular files, sorted by name, and
    // in others every other entry of the folder, which the export did not
    // write; false with the reason in error when the folder cannot be read.
    bool files(QStringList* names, QStringList* others, QString* error) const;
    // Where the staging folder is, for messages.
    QString stagingPath() const;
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
    bool removeMadeFolder(QString* error);
    bool stageElsewhere(QString* error);
    bool checkReachable(QString* error) const;
    bool copyReplacing(const QString& name, QString* error);
    // The folder that holds the staging folder: the chosen one, or the
    // temporary one.
    const OpenFolder& home() const;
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
    QStringList m_written;
};

} // namespace krv::oct
