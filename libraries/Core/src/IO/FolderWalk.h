#pragma once

#include "IO/FileDescriptor.h"
#include "IO/OpenFolder.h"
#include "krvCoreExport.h"

#include <QList>
#include <QString>

#include <functional>

#include <sys/stat.h>

namespace krv {

// The way down from a folder that the caller opened (and compared, where it
// is a repository's) to the files that an import, an export or Add Data
// copies: every folder on the way is opened from the descriptor of the one
// above it and every file from its folder's descriptor, none through a link
// (O_NOFOLLOW at each step), a folder is listed from its own descriptor,
// and a file is checked to be a regular file on the very descriptor that is
// then read. Nothing is taken by its path again after a look: another user
// who may write into one of the folders can put a link under any name in
// between, and a descriptor keeps what was opened.
//
// A link met is no failure of the system but a refusal of its own: link()
// tells it apart, so that the user reads that it was a link.
class KRV_CORE_EXPORT FolderWalk
{
public:
    // Called with the folder and the name of the entry about to be opened
    // from it, once it was looked at (listed, or decided on) and before it
    // is opened: for a test that puts a link under the name in between, as
    // another user can. In every thread, until set again (empty: none).
    // Returns the one set before.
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

    // The entries of folder, read from its own descriptor, sorted by name,
    // without "." and "..". False, with the reason, when it cannot be read.
    static bool list(const OpenFolder& folder, QList<Entry>* entries, QString* error);

    // Opens the folder that the user chose by its path (in a file dialog):
    // the folders above it as the path names them, which are the user's,
    // and the folder itself from the one above it, never through a link: a
    // link put under its name once it was chosen is refused, not followed.
    // A path without a folder above it ("/") is opened as it is.
    static OpenFolder openChosen(const QString& path, Refusal* refusal);
    // Opens the folder name of folder, never through a link.
    static OpenFolder openFolder(const OpenFolder& folder, const QString& name, Refusal* refusal);
    // Opens the folder at relative, a path below folder whose steps are
    // separated by "/", each step as openFolder opens it. A path that names
    // no folder below (empty) or would leave folder ("..") is refused;
    // refusal->entry is the path of the step refused.
    static OpenFolder openFolderBelow(const OpenFolder& folder, const QString& relative, Refusal* refusal);
    // Opens the regular file name of folder for reading, never through a
    // link and without waiting; status is the opened file's.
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
    // Why name of folder could not be opened, after errno failure.
    static Refusal refusalOf(const OpenFolder& folder, const QString& name, int failure, const QString& reason);
};

} // namespace krv
