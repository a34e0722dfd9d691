#pragma once

#include "Base/CaError.h"
#include "Base/URI.h"
#include "IO/FolderIdentity.h"
#include "IO/OpenFolder.h"
#include "IO/Repository.h"
#include "IO/RepositoryPlace.h"
#include "krvCoreExport.h"

#include <QString>

#include <functional>

namespace krv {

// A folder opened once for one piece of work, with why it may not be worked
// in. A repository's folder is had only compared: opened once by its name
// and compared, by the descriptor opened, with what that folder is. Either
// the folder that a use of the repository finds (open: the setting's folder
// now, for what begins there: a listing, a new patient's first store, a
// configuration), or a folder of the repository that an item lives in (at:
// the place it was read from or first stored into, whatever the setting
// names by now). A folder that the user named for an export or an import,
// or that holds a file no repository read or stored, is opened by its path
// as the user named it (chosen, ofFile): there is nothing to compare it
// with, and its place is no repository's. A comparison holds only for what is done
// through what was compared: whatever reads, writes, locks or removes in a
// repository folder does it through this object, relative to folder() (its
// OpenFolder steps, a LockFile or StoreLock, an AtomicFile of it) or, for
// code that takes only paths (the codecs, the copies), through pathThrough()
// and throughUri(), which the system resolves to the folder compared whatever
// has its name by now; code that is given only the paths that items keep
// (their binary parts) is pointed there by a Redirect of this folder, which
// the work that writes them is given. So no caller can compare one folder and
// work in another.
//
// This is the one place where a repository's folder is opened by its name
// and judged: whether what was opened is the folder to work in is decided
// here (decide), at the opening and again after a wait (compareAgain), and
// no caller compares on its own. A folder that cannot be used is not open:
// the use found none (it has gone, it could not be made, the setting names
// none), another folder took the name between the use and the open, or the
// folder of a place is another one now than the item was read from;
// problem() then says why in words for the user, which name the folder, its
// setting and the reason ("gone": a folder that has gone is never made
// again by a write here). Messages name the folder by path(), never by the
// path through its descriptor.
class KRV_CORE_EXPORT RepositoryFolder
{
public:
    using Repository = krv::Repository;
    using Part = RepositoryPlace::Part;
    // The kinds of tree file that a folder holds.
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

    // While it lives, the code of the thread that made it reaches the files
    // that lie directly in the folder given by the path through that
    // folder's descriptor, not by the folder's name. A store writes its tree
    // file through the folder it compared; the binary parts of its items (an
    // image's pixels, a screenshot) are written by code that takes only the
    // paths that the items keep, and a folder put under the name after the
    // comparison would get those. With a redirect of the store's folder in
    // place, that code asks pathOf for the path it works on, and everything
    // goes to the folder compared, wherever that is by then; a new file that
    // such code names (IO::createUri) is named there too: beside the tree
    // file of the store, in the repository that the item lives in. Files
    // elsewhere are reached by their paths as before. The redirect is the
    // thread's own; redirects nest, the innermost that holds a file's folder
    // deciding. A redirect of a folder that is not open redirects nothing.
    // The folder must outlive the redirect. Messages name a file by the path
    // the item keeps, never by what pathOf gives.
    class KRV_CORE_EXPORT Redirect
    {
    public:
        explicit Redirect(const RepositoryFolder& folder);
        ~Redirect();
        Redirect(const Redirect&) = delete;
        Redirect& operator=(const Redirect&) = delete;

        // The path by which this thread reaches the local file at path:
        // through the folder's descriptor where a redirect of this thread
        // holds the folder that path names; else path itself.
        static QString pathOf(const QString& path);
        // Where this thread names a new file in the store at the local
        // location store: the folder of the innermost redirect that holds
        // that folder, or, for no store given, the folder of the innermost
        // redirect. Null where no redirect of this thread holds it.
        static const RepositoryFolder* folderFor(const QString& store);

    private:
        const RepositoryFolder& m_folder;
        const QString m_path;
        const Redirect* const m_outer;
    };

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

    // The folder part of place, the repository an item lives in, opened by
    // its path and compared with what it was when the item was read from it
    // or first stored into it (where that is not known, as the program knows
    // the folder from its uses), whatever the settings name by now: no
    // setting is read and no use made. What has the name is that folder
    // only while it compares the same; a drive that its file system cannot
    // tell from another, mounted there again, is taken once the user named
    // the folder again in the setting (takenOnTrust). Where another folder
    // or drive has the name, or none, problem() says so, names the folder,
    // says what became of it and how the user gets it back, as far as its
    // file system can tell.
    static RepositoryFolder at(const RepositoryPlace& place, Part part);
    // The same for the folder part of place that the caller opened by its
    // path already (a folder a start lists), compared as at compares it.
    static RepositoryFolder at(const RepositoryPlace& place, Part part, OpenFolder opened);
    // The folder at the local location directory that the user named, whose
    // files are named by its codec scheme, opened once by its path; a link
    // as its last step is followed. Of no repository's place.
    static RepositoryFolder chosen(const krv::URI& directory);
    // The folder of the local file at path, as chosen.
    static RepositoryFolder ofFile(const QString& path);

    // Whether the folder is open, compared, and may be worked in.
    bool isUsable() const { return m_folder.isOpen() && m_problem.isEmpty(); }
    Repository repository() const { return m_place.repositoryOf(m_part); }
    // The repository whose folder this is, with what the folder was found
    // to be; no repository's while there is none to use.
    const RepositoryPlace& place() const { return m_place; }
    // What the folder was compared with; unknown while there is none.
    const FolderIdentity& identity() const { return m_place.identity(m_part); }
    // Whether what has the folder's name was taken for it only on the
    // user's word: its file system cannot tell it from another, and the
    // user named the folder again in the setting since. A file of the item
    // that it lacks was then never there, rather than removed.
    bool takenOnTrust() const { return m_takenOnTrust; }
    // Whether the folder was used and went since (moved, removed, another
    // folder or drive in its place), rather than never there to use (a
    // folder the setting names that could not be made, or a setting that
    // names none for sure): what was kept in it went with it.
    bool hasGone() const { return m_gone; }
    // What has the folder's name, as against the folder of the place, where
    // that is why it may not be worked in: Missing, OtherFileSystem,
    // OtherFolder or Undecided; Same otherwise.
    FolderIdentity::Comparison found() const { return m_found; }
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
    // refusal() in words for the user; empty while it may be worked in.
    QString refusalWords() const;

    // The folder as opened for work on its files; not open when it may not
    // be worked in.
    bool isOpen() const { return m_folder.isOpen(); }
    const OpenFolder& folder() const { return m_folder; }
    // The folder as opened, for a caller that keeps it beyond this object
    // (a staging that works in it for a while); this is not open
    // afterwards. Not open when it may not be worked in.
    OpenFolder takeFolder();
    // Its path as the use or the place names it, for messages.
    const QString& path() const { return m_path; }
    // The folder with the codec scheme of its location, for naming files.
    const krv::URI& location() const { return m_location; }
    // path() and name joined, for messages.
    QString pathOf(const QString& name) const;
    // The path by which code that takes only paths reaches the entry name
    // of the folder opened (OpenFolder::descriptorPath()). Valid while this
    // object lives and the folder is open.
    QString pathThrough(const QString& name) const;
    // location(), the folder as reached through its descriptor: for code
    // that takes only locations (a codec's listing, a transport's naming).
    krv::URI locationThrough() const;
    // location, a file directly in this folder by its path, as reached
    // through the folder's descriptor: its schemes kept, its path that of
    // pathThrough.
    krv::URI throughUri(const krv::URI& location) const;
    // A local location of this folder (its scheme kept) for an entry that
    // was named through the folder's descriptor: the same entry named by
    // path(). An invalid URI when through names no entry directly in the
    // folder as reached through its descriptor.
    krv::URI named(const krv::URI& through) const;

    // A new file of that kind named after name, as the codec of the
    // folder's codec scheme names it (DataTreeIO::createPatientUri and
    // createConfigurationUri). Nothing is made: the codec is given the
    // folder through its descriptor, where every folder of the path is
    // there, so that a folder that has gone is never made again under its
    // name. Empty, with error (refusal() where the folder may not be worked
    // in), when the folder is not open or the codec refuses the name.
    TreeFile newTreeFile(Tree tree, const QString& name, CaError& error) const;

    // Looks again after a wait (for a lock), by the rule the opening
    // followed: the folder opened must still be the folder to work in, and
    // what has its name must still be the folder opened. False, with
    // problem() saying why, when it has gone or is another folder now. A
    // chosen folder is worked in as opened.
    bool compareAgain();
    // The same look, for a caller that goes on holding the folder whatever
    // it finds (to take back what it made there): why it is not the folder
    // to work in any more, in words for the user; empty while it is.
    // onTrust, where given, gets whether it is taken on the user's word.
    QString lookAgain(bool* onTrust = nullptr) const;

    // The words of a file that a folder taken on the user's word lacks
    // (takenOnTrust): named, in folder, by name.
    static QString missingOnTrustText(const RepositoryPlace& place, const QString& name);

private:
    // The folder a use of a setting finds is opened and compared there.
    friend class RepositoryFolders;
    struct Verdict;

    // Whether the folder opened as opened is the folder part of place, and
    // else why not: the one decision of every opening and look again.
    static Verdict decide(const RepositoryPlace& place, Part part, const OpenFolder& opened);
    static void reached(Step step, Repository repository);
    // Not to be worked in, for problem; the folder is let go of.
    void refuse(const QString& problem);
    // DataTreeIO::ioError that names the folder, which could not be opened
    // for reason.
    CaError notOpened(const QString& reason) const;

    RepositoryPlace m_place;
    Part m_part = Part::Tree;
    krv::URI m_location;
    QString m_path;
    OpenFolder m_folder;
    QString m_problem;
    QString m_reason;
    bool m_takenOnTrust = false;
    bool m_gone = false;
    FolderIdentity::Comparison m_found = FolderIdentity::Comparison::Same;
};

} // namespace krv
