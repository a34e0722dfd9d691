#pragma once

#include "krvCoreExport.h"

#include <QString>

namespace krv {

class WorkFolder;

// While it lives, the code of the thread that made it reaches the files that
// lie directly in a folder as opened (and compared: krv::RepositoryFolder) by
// the path through that folder's descriptor, not by the folder's name. A
// store writes its tree file through the folder it compared; the binary
// parts of its items (an image's pixels, a screenshot) are written by code
// that takes only the paths that the items keep, and a folder put under the
// name after the comparison would get those. With a redirect of the store's
// folder in place, that code asks pathOf for the path it works on, and
// everything goes to the folder compared, wherever that is by then; a new
// file that such code names (IO::createUri) is named there too: beside the
// tree file of the store, in the repository that the item lives in. Files
// elsewhere (another repository's folder, a folder the user named) are
// reached by their paths as before.
//
// The redirect is the thread's own: a store on one thread changes nothing
// for the work of another (the segmentation's worker thread, say). Redirects
// nest; the innermost that holds a file's folder decides. A redirect of a
// folder that is not open redirects nothing. The folder must
// outlive the redirect.
//
// Messages name a file by the path the item keeps, never by what pathOf
// gives.
class KRV_CORE_EXPORT FolderRedirect
{
public:
    explicit FolderRedirect(const WorkFolder& folder);
    ~FolderRedirect();

    FolderRedirect(const FolderRedirect&) = delete;
    FolderRedirect& operator=(const FolderRedirect&) = delete;

    // The path by which this thread reaches the local file at path: through
    // the folder's descriptor where a redirect of this thread holds the
    // folder that path names (the same path, cleaned); else path itself.
    static QString pathOf(const QString& path);
    // Where this thread names a new file in the store at the local
    // location store: the folder of the innermost redirect that holds that
    // folder, or, for no store given (an item's binary part that has no
    // location yet), the folder of the innermost redirect: the folder that
    // a store writes its tree file into, beside which the files of its
    // items go. Null where no redirect of this thread holds it.
    static const WorkFolder* folderFor(const QString& store);

private:
    // The path through this folder for the entry name of the folder at
    // path; empty when the folder is another.
    QString through(const QString& folder, const QString& name) const;

    const WorkFolder& m_folder;
    const QString m_path;
    const FolderRedirect* const m_outer;
};

} // namespace krv
