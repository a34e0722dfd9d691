#pragma once

#include "Base/CaError.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryPlace.h"
#include "IO/WorkFolder.h"
#include "krvCoreExport.h"

#include <QString>

#include <functional>

namespace krv {

// A repository's folder for one piece of work, had only compared: opened
// once by its name and compared, by the descriptor opened, with what that
// folder is (FolderIdentity, as RepositoryFolders keeps it from the
// program's use of it). Either the folder that a use of the repository finds
// (open), or the folder of a place that an item read or stored there carries
// (at), also once the setting names another folder. A comparison holds only
// for what is done through what was compared: whatever reads, writes, locks
// or removes in a repository folder does it through this object, relative
// to folder() (its OpenFolder steps, a LockFile or StoreLock, an AtomicFile
// of it) or, for code that takes only paths (the codecs, the copies),
// through files() (WorkFolder::pathThrough and throughUri), which the system
// resolves to the folder compared whatever has its name by now; code that is
// given only the paths that items keep (their binary parts) is pointed there
// by a FolderRedirect of files(). So no caller can compare one folder and
// work in another: another folder put under the name after the comparison
// gets nothing, and the work lands in the folder compared, wherever that is.
//
// This is the one place where a repository's folder is opened by its name.
// A folder that cannot be used is not open: the use found none (it has gone,
// it could not be made, the setting names none), another folder took the
// name between the use and the open, or the folder of a place has gone
// since the program used it; problem() then says why in words for the user,
// which name the folder, its setting and the reason ("gone": a folder that
// has gone is never made again by a write here). Messages name the folder
// by path(), never by the path through its descriptor.
class KRV_CORE_EXPORT RepositoryFolder
{
public:
    using Repository = DataTreeIO::Repository;
    using Teller = DataTreeIO::Teller;

    // Where the opening of a repository's folder stands, for a test that
    // changes what has the folder's name there.
    enum class Step {
        // Opened by its name, not compared yet.
        Opened,
        // Compared, at the opening or looked at again (compareAgain): the
        // caller works in it next.
        Compared,
    };
    using StepSeam = std::function<void(Step step, Repository repository)>;
    // Called at each step of every opening of a repository's folder, in
    // the thread that opens it, until set again (empty: none). Returns the
    // one set before.
    static StepSeam setStepSeam(StepSeam seam);

    // None: not usable, of no place.
    RepositoryFolder() = default;
    RepositoryFolder(RepositoryFolder&& other) = default;
    RepositoryFolder& operator=(RepositoryFolder&& other) = default;
    RepositoryFolder(const RepositoryFolder&) = delete;
    RepositoryFolder& operator=(const RepositoryFolder&) = delete;

    // Uses the repository with teller (a caller that tells the problem as
    // the reason of its refusal passes Teller::Caller), opens the folder
    // the use found, a link as its last step followed as the use follows
    // it, and compares what was opened with what the folder is. When
    // another folder took the name between the use and the open, a use
    // made now says so as useRepository does, with teller; should that use
    // find the folder back already, the problem says that the folder was
    // replaced while it was opened.
    static RepositoryFolder open(Repository repository, Teller teller = Teller::Use);
    // The folder of place, which an item read or stored there carries: as
    // open gives it, with teller, while the repository's setting names that
    // folder; otherwise opened by its path and compared with what
    // RepositoryFolders keeps of it from the program's use. Where such a
    // folder has gone (moved away, its drive unmounted, another folder or
    // drive under its name, a drive mounted anew that its file system
    // cannot tell from another), problem() says so, names the folder and
    // the folder that the setting names now, and says how the user gets the
    // folder back; that problem is the caller's to tell.
    static RepositoryFolder at(const RepositoryPlace& place, Teller teller);

    // Whether the folder is open, compared, and may be worked in.
    bool isUsable() const { return m_files.isOpen() && m_problem.isEmpty(); }
    Repository repository() const { return m_repository; }
    // Where the folder is, for the items read or stored in it; no
    // repository's while there is none to use.
    const RepositoryPlace& place() const { return m_place; }
    // What the use found; empty for the folder of a place that the setting
    // no longer names.
    const DataTreeIO::RepositoryUse& use() const { return m_use; }
    // Why the folder may not be worked in, in words for the user; empty
    // while it may, and for a folder that merely could not be opened
    // (reason()).
    const QString& problem() const { return m_problem; }
    // Why the folder is not open (the system's reason, or that the setting
    // names no folder); empty when it is.
    const QString& reason() const { return m_reason; }
    // The null error while the folder may be worked in. Else
    // DataTreeIO::folderUnusableError with problem(), or, for a folder that
    // could not be opened, DataTreeIO::ioError that names it and why.
    CaError refusal() const;

    // The folder as opened for work on its files; not open when it may not
    // be worked in.
    const WorkFolder& files() const { return m_files; }
    const OpenFolder& folder() const { return m_files.folder(); }
    // The folder as opened, for a caller that keeps it beyond this object
    // (a staging that works in it for a while); this is not open
    // afterwards. Not open when it may not be worked in.
    OpenFolder takeFolder();
    // Its path as the use or the place names it, for messages.
    const QString& path() const { return m_files.path(); }

    // A new file of that kind named after name in this folder
    // (WorkFolder::newTreeFile); empty, with refusal(), when the folder may
    // not be worked in.
    WorkFolder::TreeFile newTreeFile(WorkFolder::Tree tree, const QString& name, CaError& error) const;

    // Looks again after a wait (for a lock): what has the folder's name
    // must still be the folder, and the folder opened must still be what it
    // is: through a new use of the repository while the setting names it,
    // else against what RepositoryFolders keeps of it (the setting may have
    // named another folder meanwhile, or this one again). False, with
    // problem() saying why, when it has gone or is another folder now.
    bool compareAgain(Teller teller);

private:
    // From a use that found the repository's folder, or why not.
    static RepositoryFolder fromUse(Repository repository, const DataTreeIO::RepositoryUse& use, Teller teller);
    // The folder of place, which the setting does not name, opened by its
    // path and compared with the record of what it was.
    static RepositoryFolder fromRecord(const RepositoryPlace& place);
    // Why the folder opened is not the folder of use: a use made now, with
    // teller, says it, or the folder was replaced while it was opened.
    static QString problemOfReplaced(Repository repository, const DataTreeIO::RepositoryUse& use, Teller teller);
    // Why the folder opened is not the folder any more after a wait.
    static QString namedAgainText(Repository repository, const QString& folder);
    static void reached(Step step, Repository repository);
    // Whether the setting of the place's repository names its folder now.
    static bool isNamed(const RepositoryPlace& place);
    bool compareAgainWithRecord();
    // Not to be worked in, for problem; the folder is let go of.
    void refuse(const QString& problem);

    Repository m_repository = Repository::Patients;
    RepositoryPlace m_place;
    DataTreeIO::RepositoryUse m_use;
    WorkFolder m_files;
    QString m_problem;
    QString m_reason;
};

} // namespace krv
