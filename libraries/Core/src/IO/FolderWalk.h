#pragma once

#include "IO/FileDescriptor.h"
#include "IO/OpenFolder.h"
#include "krvCoreExport.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

namespace krv {

// The way down from a folder that the caller opened (and compared, where it
// is a repository's) to the folders and files below it: every folder on the
// way is opened from the descriptor of the one above it and every file from
// its folder's descriptor, none through a link (O_NOFOLLOW at each step) and
// none waiting (O_NONBLOCK: a named pipe under an expected name is refused
// at once), a folder is listed from its own descriptor, and a file is
// checked to be a regular file on the very descriptor that is then read.
// Nothing is taken by its path again after a look: another user who may
// write into one of the folders can put a link under any name in between,
// and a descriptor keeps what was opened.
//
// The steps that take a Refusal walk a tree that another user may write
// into and that the program reads one file after another (an import's, an
// export's, Add Data's copies): each step is announced to the step seam
// before it is opened, a name that is no entry name is refused, and a link
// met is no failure of the system but a refusal of its own (Refusal::link),
// so that the user reads that it was a link. The other steps are those of
// the program's own folders (its staging, journals, lock files), which no
// test seam takes a turn in.
class KRV_CORE_EXPORT FolderWalk
{
public:
    // Called with the folder and the name of the entry about to be opened
    // from it by a step that takes a Refusal, once it was looked at (listed,
    // or decided on) and before it is opened: for a test that puts a link
    // under the name in between, as another user can. In every thread,
    // until set again (empty: none). Returns the one set before.
    using StepSeam = std::function<void(const OpenFolder& folder, const QString& name)>;
    static StepSeam setStepSeam(StepSeam seam);

    // What an entry of a listing is, as it was listed.
    enum class Kind { File, Folder, Link, Other };
    struct Entry
    {
        QString name;
        Kind kind = Kind::Other;
    };

    // An entry that could not be opened, and why.
    struct Refusal
    {
        QString reason;
        // The entry is a symbolic link (reason says so).
        bool link = false;
        // Nothing has the name.
        bool missing = false;
        // The path below the folder walked from of the entry refused (of a
        // folder on the way, or the file), for openBelow.
        QString entry = {};
    };

    FolderWalk() = delete;

    // The names of the entries of folder, read from its own descriptor,
    // sorted, without "." and "..". False, with the reason, when the
    // listing failed; an entry that goes while the folder is read is no
    // failure.
    static bool list(const OpenFolder& folder, QStringList* names, QString* error = nullptr);
    // The same with what each entry is, as it was listed.
    static bool list(const OpenFolder& folder, QList<Entry>* entries, QString* error);

    // Opens the folder name of folder, never through a link; it inherits
    // folder's seams. Not open, with the reason ("it is a symbolic link",
    // "it is not a folder", or the system's), when it cannot be opened.
    static OpenFolder openFolder(const OpenFolder& folder, const QString& name, QString* error = nullptr);
    // Opens the regular file name of folder for reading. Not valid, with
    // the reason, for anything else; status is the opened file's.
    static FileDescriptor openFile(const OpenFolder& folder, const QString& name, struct stat* status,
                                   QString* error = nullptr);
    // Opens the regular file name of folder as openFile does, with access
    // O_RDONLY or O_RDWR, and O_CREAT to make it (mode less the umask) when
    // there is none.
    static FileDescriptor openRegular(const OpenFolder& folder, const QString& name, int access,
                                      struct stat* status, QString* error = nullptr, mode_t mode = 0666);
    // As openFile, but a link under name is followed when what it leads to
    // is a regular file: for a file that the user may have made a link to
    // himself (the settings file). What it leads to is looked at before it
    // is opened and opened without waiting, so that a named pipe or a
    // device behind the link is refused, never waited on or opened.
    static FileDescriptor openFileThroughLink(const OpenFolder& folder, const QString& name, struct stat* status,
                                              QString* error = nullptr);
    // Reads the regular file name of folder whole, opened as with openFile;
    // refused when it holds more than limit bytes. status is the opened
    // file's, for the caller's own checks.
    static bool readFile(const OpenFolder& folder, const QString& name, qint64 limit, QByteArray* bytes,
                         struct stat* status, QString* error = nullptr);
    // Reads what the regular file open as file holds (status is its
    // status), refused when that is more than limit bytes.
    static bool readOpenFile(int file, const struct stat& status, qint64 limit, QByteArray* bytes,
                             QString* error = nullptr);

    // Opens the folder that the user chose by its path (in a file dialog):
    // the folders above it as the path names them, which are the user's,
    // and the folder itself from the one above it, never through a link: a
    // link put under its name once it was chosen is refused, not followed.
    // A path without a folder above it ("/") is opened as it is.
    static OpenFolder openChosen(const QString& path, Refusal* refusal);
    // Opens the folder name of folder, never through a link, as a step of
    // a walk.
    static OpenFolder openFolder(const OpenFolder& folder, const QString& name, Refusal* refusal);
    // Opens the folder at relative, a path below folder whose steps are
    // separated by "/", each step as openFolder opens it. A path that names
    // no folder below (empty) or would leave folder ("..") is refused;
    // refusal->entry is the path of the step refused.
    static OpenFolder openFolderBelow(const OpenFolder& folder, const QString& relative, Refusal* refusal);
    // Opens the regular file name of folder for reading, never through a
    // link and without waiting, as a step of a walk; status is the opened
    // file's.
    static FileDescriptor openFile(const OpenFolder& folder, const QString& name, struct stat* status,
                                   Refusal* refusal);
    // Opens the regular file at relative, a path below folder whose steps
    // are separated by "/", each folder on the way and the file as
    // openFolder and openFile do. A path that would leave folder ("..") or
    // names no entry is refused.
    static FileDescriptor openBelow(const OpenFolder& folder, const QString& relative, struct stat* status,
                                    Refusal* refusal);

    // Called by code that opens an entry it looked at by its own means (a
    // patient file opened as its store opens it), right before the open:
    // the seam's step.
    static void reached(const OpenFolder& folder, const QString& name);

    // The words of a link met: "it is a symbolic link, which is not
    // followed".
    static QString linkWords();

private:
    // Opens the regular file name of folder with flags, which say the
    // access and whether a link is followed, without waiting.
    static FileDescriptor openEntry(const OpenFolder& folder, const QString& name, int flags, struct stat* status,
                                    QString* error, mode_t mode = 0666);
    // Why name of folder could not be opened, after errno failure.
    static Refusal refusalOf(const OpenFolder& folder, const QString& name, int failure, const QString& reason);
};

} // namespace krv
