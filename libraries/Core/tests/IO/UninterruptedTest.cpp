// The work on the repository's files and folders where a signal interrupts
// its system calls, as it may on a FUSE or network mount: each call is made
// again, so that what the work finds and does is what it finds and does
// without the signal (a folder that is there is never counted as gone, an
// entry to be removed is removed).
//
// The calls are interrupted at the system's interface (InterruptedCalls),
// whoever makes them in this build's code: a call made straight to the
// system, past krv::SystemCall::uninterrupted, fails once and changes what the work
// finds.


#include "FolderState.h"
#include "IO/AtomicFile.h"
#include "IO/CompleteFile.h"
#include "IO/FileCopy.h"
#include "IO/FolderIdentity.h"
#include "IO/FolderPath.h"
#include "IO/FolderWalk.h"
#include "IO/LockFile.h"
#include "IO/MadeFolder.h"
#include "IO/OpenFileLock.h"
#include "IO/OpenFolder.h"
#include "IO/ToolkitLockFile.h"
#include "InterruptedCalls.h"
#include "IO/TreeRemoval.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using krv::FolderIdentity;
using krv::OpenFolder;

// What the work found, in words, for comparing it with and without
// interruptions.
using Work = std::function<QString(const QString& folder)>;

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// The seams of a file system without a rename that keeps from replacing,
// or without files made without a name.
OpenFolder::Seams withoutRenameNoReplace()
{
    OpenFolder::Seams seams;
    seams.renameNoReplace = [](int, const char*, int, const char*) {
        errno = EINVAL;
        return -1;
    };
    return seams;
}

OpenFolder::Seams withoutUnnamedFiles()
{
    OpenFolder::Seams seams;
    seams.makeUnnamed = [](int, int, mode_t) {
        errno = EOPNOTSUPP;
        return -1;
    };
    return seams;
}

} // namespace

// Each case runs its work twice on folders made alike: as it is, and with
// the first try of every system call on files of this build's code
// interrupted. It finds and leaves the same both times, and the calls named
// were among those interrupted, so that none of them is left to take a
// signal for an answer.
TEST(Uninterrupted, EveryCallOnFilesAndFoldersIsMadeAgainWhereASignalInterruptsIt)
{
    struct Case
    {
        const char* what;
        Work work;
        std::set<std::string> calls;
    };
    const Case cases[] = {
        {"what a folder is, and the folder compared with what has its name",
         [](const QString& folder) {
             const FolderIdentity identity = FolderIdentity::of(folder);
             const bool same = identity.compareWith(folder) == FolderIdentity::Comparison::Same;
             const OpenFolder opened = OpenFolder::open(folder);
             const bool sameOpened =
                 identity.compareWithOpen(opened.descriptor()) == FolderIdentity::Comparison::Same;
             return "known " + yesNo(identity.isKnown()) + ", same " + yesNo(same) + ", same as opened "
                    + yesNo(sameOpened);
         },
         {"open", "fstat", "fstatfs", "name_to_handle_at"}},
        {"a folder opened, listed and looked into",
         [](const QString& folder) {
             QString error;
             const OpenFolder opened = OpenFolder::open(folder, &error);
             QStringList names;
             krv::FolderWalk::list(opened, &names);
             struct stat status;
             const bool entry = opened.entryStatus("file", &status);
             const bool target = opened.targetStatus("link", &status) && S_ISREG(status.st_mode);
             const OpenFolder sub = krv::FolderWalk::openFolder(opened, "sub");
             return "opened " + yesNo(opened.isOpen()) + error + ", " + names.join(' ') + ", entry " + yesNo(entry)
                    + ", through the link " + yesNo(target) + ", sub " + yesNo(sub.isOpen());
         },
         {"open", "openat", "fdopendir", "readdir", "fstatat"}},
        {"a folder that is not there",
         [](const QString& folder) {
             QString error;
             const OpenFolder opened = OpenFolder::open(folder + "/missing", &error);
             return "known " + yesNo(FolderIdentity::of(folder + "/missing").isKnown()) + ", opened "
                    + yesNo(opened.isOpen()) + ": " + error;
         },
         {"open"}},
        {"folders made, renamed and removed",
         [](const QString& folder) {
             const OpenFolder opened = OpenFolder::open(folder);
             QString error;
             const bool made = opened.makeFolder("made", 0750, &error);
             const QString unique = opened.makeUniqueFolder(".unique-", 4, &error);
             const bool renamed = opened.renameNoReplace("made", opened, "renamed", &error);
             const bool refused = !opened.renameNoReplace("renamed", opened, "file");
             const bool replaced = opened.renameReplacing(unique, opened, "renamed", &error);
             struct stat status;
             const bool removed =
                 opened.entryStatus("renamed", &status) && opened.removeEntry("renamed", status, &error);
             QStringList left;
             const bool tree = krv::TreeRemoval::removeTree(opened, "sub", &left);
             return "made " + yesNo(made) + ", unique " + yesNo(!unique.isEmpty()) + ", renamed " + yesNo(renamed)
                    + ", not over a file " + yesNo(refused) + ", replacing " + yesNo(replaced) + ", removed "
                    + yesNo(removed) + ", tree " + yesNo(tree) + left.join(' ') + error;
         },
         {"mkdirat", "renameat2", "renameat", "unlinkat"}},
        {"a file moved where renames cannot keep from replacing",
         [](const QString& folder) {
             OpenFolder opened = OpenFolder::open(folder);
             opened.setSeams(withoutRenameNoReplace());
             QString error;
             const bool moved = opened.renameNoReplace("file", opened, "moved", &error);
             const bool refused = !opened.renameNoReplace("moved", opened, "link");
             return "moved " + yesNo(moved) + error + ", not over the link " + yesNo(refused);
         },
         {"linkat", "unlinkat"}},
        {"a file read, and one made complete",
         [](const QString& folder) {
             const OpenFolder opened = OpenFolder::open(folder);
             QByteArray bytes;
             struct stat status;
             QString error;
             const bool read = krv::FolderWalk::readFile(opened, "file", 1024, &bytes, &status, &error);
             const krv::FileDescriptor made = krv::CompleteFile::make(opened, "made", 0640, gid_t(-1), &status, &error);
             return "read " + yesNo(read) + " " + QString::fromUtf8(bytes) + ", made " + yesNo(made.isValid()) + error
                   ;
         },
         {"openat", "fstat", "read", "fchmod", "linkat"}},
        {"a file made complete where the file system cannot make one without a name",
         [](const QString& folder) {
             OpenFolder opened = OpenFolder::open(folder);
             opened.setSeams(withoutUnnamedFiles());
             struct stat status;
             QString error;
             const krv::FileDescriptor made = krv::CompleteFile::make(opened, "made", 0640, gid_t(-1), &status, &error);
             return "made " + yesNo(made.isValid()) + error;
         },
         {"openat", "fstat", "fchmod", "linkat", "fstatat", "unlinkat"}},
        {"a copy of a file, and a lock file made",
         [](const QString& folder) {
             const OpenFolder opened = OpenFolder::open(folder);
             struct stat status;
             QString error;
             const krv::FileDescriptor source = krv::FolderWalk::openFile(opened, "file", &status, &error);
             const bool copied =
                 krv::FileCopy::copyInto(source.get(), opened, "copy", 0644, &error) == krv::FileCopy::Done;
             const krv::FileDescriptor lock = krv::OpenFileLock::makeLockFile(opened, "work.lock", &status, &error);
             return "copied " + yesNo(copied) + ", locked " + yesNo(lock.isValid()) + error;
         },
         {"openat", "fstat", "read", "write", "fsync", "fchmod", "fcntl", "fstatat"}},
        {"a file written in place of another, and one given up",
         [](const QString& folder) {
             const OpenFolder opened = OpenFolder::open(folder);
             krv::AtomicFile file(opened, "file");
             const bool written = file.open() && file.write("new", 3) && file.commit();
             bool begun = false;
             {
                 // Dropped without a commit: its temporary file goes.
                 krv::AtomicFile given(opened, "given");
                 begun = given.open() && given.write("lost", 4);
             }
             return "written " + yesNo(written) + file.errorString() + ", begun " + yesNo(begun);
         },
         {"openat", "fstatat", "fchmod", "write", "fsync", "renameat", "unlinkat"}},
        {"a folder made private with the folders above it, and one made and judged",
         [](const QString& folder) {
             QString error;
             const bool path = krv::makePrivateFolderPath(folder + "/a/b", &error);
             const OpenFolder opened = OpenFolder::open(folder);
             const krv::MadeFolder made = krv::MadeFolder::makeUnique(opened, ".made-", 4);
             const bool closed = made.verdict() == krv::MadeFolder::Verdict::Closed;
             opened.removeEntry(made.name(), made.status());
             return "path " + yesNo(path) + error + ", made and closed " + yesNo(closed) + made.error();
         },
         {"mkdir", "mkdirat", "openat", "fstat"}},
        {"a lock held beside another holder",
         [](const QString& folder) {
             const OpenFolder opened = OpenFolder::open(folder);
             krv::LockFile other(opened, "running.lock");
             krv::LockFile mine(opened, "running.lock");
             const bool held = other.lockShared() && mine.lockShared();
             return "held " + yesNo(held) + ", beside another " + yesNo(mine.isHeldElsewhere()) + mine.errorString();
         },
         {"openat", "fstat", "fcntl"}},
        {"a settings lock that another holds",
         [](const QString& folder) {
             const OpenFolder opened = OpenFolder::open(folder);
             krv::ToolkitLockFile other(opened, "settings.lock");
             krv::ToolkitLockFile mine(opened, "settings.lock");
             QString error;
             const bool first = other.lock(0, &error);
             const bool second = mine.lock(0);
             return "first " + yesNo(first) + error + ", second " + yesNo(second);
         },
         {"openat", "fstat", "flock"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        // The folder name, with a file, a link to it and a folder in a
        // folder; empty where it could not be made.
        const auto made = [&root](const QString& name) {
            const QString folder = root.filePath(name);
            QFile file(folder + "/file");
            const bool whole = QDir().mkpath(folder + "/sub/deeper") && file.open(QIODevice::WriteOnly)
                               && file.write("bytes") == 5 && file.flush()
                               && QFile::link(folder + "/file", folder + "/link");
            return whole ? folder : QString();
        };
        const QString plainFolder = made("plain");
        const QString interruptedFolder = made("interrupted");
        ASSERT_FALSE(plainFolder.isEmpty() || interruptedFolder.isEmpty());

        const QString plain = c.work(plainFolder);
        std::set<std::string> interrupted;
        QString withSignals;
        {
            const krv::test::InterruptedCalls interruptions;
            withSignals = c.work(interruptedFolder);
            interrupted = interruptions.interrupted();
        }

        EXPECT_EQ(withSignals, plain);
        EXPECT_EQ(krv::test::treeOf(interruptedFolder), krv::test::treeOf(plainFolder)) << "what the work left";
        for (const std::string& call : c.calls)
            EXPECT_EQ(interrupted.count(call), 1u) << call << " made and interrupted";
    }
}
