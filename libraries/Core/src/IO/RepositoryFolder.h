#pragma once

#include "IO/FolderIdentity.h"
#include "IO/OpenedFolder.h"
#include "IO/Repository.h"
#include "IO/RepositoryPlace.h"
#include "krvCoreExport.h"

#include <QString>

#include <functional>

namespace krv {

// A repository's folder, opened once by its name and compared, by the
// descriptor opened, with what that folder is: the folder that a use of the
// repository finds (RepositoryFolders::open: the setting's folder now, for
// what begins there: a listing, a new patient's first store, a
// configuration), or a folder of the repository that an item lives in (at:
// the place it was read from or first stored into, whatever the setting
// names by now). A comparison holds only for what is done through what was
// compared: whatever reads, writes, locks or removes in a repository folder
// does it through this object (OpenedFolder), and code that writes an
// item's binary parts is given it as the folder it writes in. So no caller
// can compare one folder and work in another. A folder the user chose by its
// path is an OpenedFolder alone: nothing to compare it with, and of no
// repository's place.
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
class KRV_CORE_EXPORT RepositoryFolder : public OpenedFolder
{
public:
    using Repository = krv::Repository;
    using Part = RepositoryPlace::Part;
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
    // Looks again after a wait (for a lock), by the rule the opening
    // followed: the folder opened must still be the folder to work in, and
    // what has its name must still be the folder opened. False, with
    // problem() saying why, when it has gone or is another folder now.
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

    RepositoryPlace m_place;
    Part m_part = Part::Tree;
    bool m_takenOnTrust = false;
    bool m_gone = false;
    FolderIdentity::Comparison m_found = FolderIdentity::Comparison::Same;
};

} // namespace krv
