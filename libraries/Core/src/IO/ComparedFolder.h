#pragma once

#include "Base/CaError.h"
#include "Base/URI.h"
#include "IO/DataTreeIO.h"
#include "IO/OpenFolder.h"
#include "krvCoreExport.h"

#include <QString>

#include <functional>

namespace krv {

// A repository's folder for one piece of work: the folder that a use of
// the repository found (DataTreeIO::useRepository), opened once by the
// name the use gives and compared, by the descriptor opened, with what that
// folder is (FolderIdentity, as the program first used it). A comparison
// holds only for what is done through what was compared: whatever reads,
// writes, locks or removes in a repository folder does it through this
// object, relative to folder() (its OpenFolder steps, a LockFile or
// StoreLock, an AtomicFile of it) or, for code that takes only paths (the
// codecs, the copies), through pathThrough() and throughUri(), which the
// system resolves to the folder compared whatever has its name by now; code
// that is given only the paths that items keep (their binary parts) is
// pointed there by a FolderRedirect of this folder. So no
// caller can compare one folder and work in another: another folder put
// under the name after the comparison gets nothing, and the work lands in
// the folder compared, wherever that is.
//
// This is the one place where a repository's folder is opened by its name.
// A folder that cannot be used is not open: the use found none (it has gone,
// it could not be made, the setting names none), or another folder took the
// name between the use and the open; problem() then says why in the use's
// words, which name the folder, the setting and the reason ("gone": a folder
// that has gone is never made again by a write here). Messages name the
// folder by path(), never by the path through its descriptor.
//
// Work on a file that lies outside the repository's folder (a folder the
// user named, a repository that the setting no longer names) gets that
// folder opened by its path as the user named it (ofFolder, ofFile): there
// is nothing to compare it with, but the work is done through what was
// opened all the same.
class KRV_CORE_EXPORT ComparedFolder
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

    // The kinds of tree file that a repository holds.
    enum class Tree { Patient, Configuration };
    // A new tree file of the folder: where it lies (the location an item
    // keeps, named by path()), where code that takes only paths writes it
    // (through the folder's descriptor), and its name in the folder.
    struct TreeFile
    {
        krv::URI location;
        krv::URI through;
        QString name;
    };

    // Not open, of no repository, without a problem.
    ComparedFolder() = default;
    ComparedFolder(ComparedFolder&& other) = default;
    ComparedFolder& operator=(ComparedFolder&& other) = default;
    ComparedFolder(const ComparedFolder&) = delete;
    ComparedFolder& operator=(const ComparedFolder&) = delete;

    // Uses the repository with teller (a caller that tells the problem as
    // the reason of its refusal passes Teller::Caller), opens the folder
    // the use found, a link as its last step followed as the use follows
    // it, and compares what was opened with what the folder is. When
    // another folder took the name between the use and the open, a use
    // made now says so as useRepository does, with teller; should that use
    // find the folder back already, the problem says that the folder was
    // replaced while it was opened.
    static ComparedFolder open(Repository repository, Teller teller = Teller::Use);
    // The folder at the local location directory for work on its files:
    // the repository's, as open gives it, when directory is the folder that
    // the repository's setting names (there or not, gone or not); else the
    // folder at directory opened as the user named it, compared with
    // nothing, whose files are named by directory's codec scheme: work
    // there is no use of the repository (DataTreeIO::namedFolder). A
    // problem that the use of the repository's own folder finds is told by
    // the use as teller says: Teller::Caller refuses its work with it.
    static ComparedFolder ofFolder(Repository repository, const krv::URI& directory, Teller teller);
    // The same for the folder of the local file at path.
    static ComparedFolder ofFile(Repository repository, const QString& path, Teller teller);

    // Whether the folder is open and may be worked in: compared, or the
    // user's own choice.
    bool isUsable() const { return m_folder.isOpen() && m_problem.isEmpty(); }
    // Whether it is the folder of a repository, compared with what the
    // repository's folder is.
    bool isRepository() const { return m_ofRepository; }
    Repository repository() const { return m_repository; }
    // What the use found; empty for a folder of no repository.
    const DataTreeIO::RepositoryUse& use() const { return m_use; }
    // Why the repository's folder may not be worked in, in words for the
    // user (the use's own words for a folder that has gone); empty while it
    // may, and for a folder that merely could not be opened (reason()).
    const QString& problem() const { return m_problem; }
    // Why the folder is not open (the system's reason, or that the setting
    // names no folder); empty when it is.
    const QString& reason() const { return m_reason; }
    // The null error while the folder may be worked in. Else
    // DataTreeIO::folderUnusableError with problem(), or, for a folder that
    // could not be opened, DataTreeIO::ioError that names it and why.
    CaError refusal() const;

    // The folder as opened; not open when it may not be worked in.
    const OpenFolder& folder() const { return m_folder; }
    // The folder as opened, for a caller that keeps it beyond this object
    // (a staging that works in it for a while); this is not open
    // afterwards. Not open when it may not be worked in.
    OpenFolder takeFolder();
    // Its path as the use or the caller named it, for messages.
    const QString& path() const { return m_path; }
    // path() and name joined, for messages.
    QString pathOf(const QString& name) const;
    // The path by which code that takes only paths reaches the entry name
    // of the folder compared (OpenFolder::descriptorPath()). Valid while
    // this object lives.
    QString pathThrough(const QString& name) const;
    // location, a file directly in this folder by its path, as reached
    // through the folder's descriptor: its schemes kept, its path that of
    // pathThrough.
    krv::URI throughUri(const krv::URI& location) const;

    // A new file of that kind named after name, as the codec of the
    // folder's codec scheme names it (DataTreeIO::createPatientUri and
    // createConfigurationUri). Nothing is made: the codec is given the
    // folder through its descriptor, where every folder of the path is
    // there, so that a folder that has gone is never made again under its
    // name. Empty, with error, when the folder may not be worked in or the
    // codec refuses the name.
    TreeFile newTreeFile(Tree tree, const QString& name, CaError& error) const;

    // Looks again after a wait (for a lock): a new use of the repository,
    // whose folder must still be the one opened. False, with problem()
    // saying why, when it has gone or another folder has its name now;
    // true, without a look, for a folder of no repository, and for one
    // that the setting no longer names: that is the user's now, and worked
    // in as opened.
    bool compareAgain(Teller teller);

private:
    // From a use that found the repository's folder, or why not.
    static ComparedFolder fromUse(Repository repository, const DataTreeIO::RepositoryUse& use, Teller teller);
    // Why the folder opened is not the folder of use: a use made now, with
    // teller, says it, or the folder was replaced while it was opened.
    static QString problemOfReplaced(Repository repository, const DataTreeIO::RepositoryUse& use, Teller teller);
    static void reached(Step step, Repository repository);

    Repository m_repository = Repository::Patients;
    DataTreeIO::RepositoryUse m_use;
    bool m_ofRepository = false;
    // The folder with the codec scheme of its location, for naming files.
    krv::URI m_location;
    QString m_path;
    OpenFolder m_folder;
    QString m_problem;
    QString m_reason;
};

} // namespace krv
