// The steps that code acting on files the user did not name takes through
// an opened folder: links are never followed, nothing blocks or is read
// without bound, nothing is replaced, and only the user's own entries go.

#include "IO/AtomicFile.h"
#include "IO/CompleteFile.h"
#include "IO/FileCopy.h"
#include "IO/FolderWalk.h"
#include "IO/OpenFileLock.h"
#include "IO/OpenFolder.h"
#include "IO/TreeRemoval.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An ASSERT in this helper ends only the helper, not the test that called it, so the test goes on
// after a failed write. The byte count is compared before the file closes; leaving the function
// destroys the QFile, which flushes its buffer, so callers see the whole content at once.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened gives the same empty array as an empty file. Comparing the result
// with a non-empty text therefore proves both that the file is there and what it holds; an
// expected empty result would prove neither.
QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The target is stored as given and need not exist, which is how the tests get dangling links. A
// relative target such as "nowhere" counts from the folder that holds the link. The result is
// returned rather than asserted, so that a caller can stop its own test.
bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

// No test opens the other end, so an open for reading that waits for a writer would hang the whole
// run. The refusals expected of these pipes therefore also show that the code under test did not
// wait.
bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

// A user's folder outside the one worked in, with a file that must stay.
struct Outside
{
    // Declared before anything uses it, so the folder exists by the time the constructor writes
    // the file into it. It is removed with the object, which must live until the last check on
    // file().
    QTemporaryDir folder;
    QString file() const { return folder.filePath("keep.txt"); }
    Outside() { writeBytes(file(), "the user's own"); }
};

// A temporary folder together with the opened folder on it. Tests act through open and mostly
// prepare and check through path(), so a result is seen by a second way than the one that made it.
// Members go in reverse order: the opened folder is let go before the temporary folder is removed
// from disk.
struct Fixture
{
    QTemporaryDir folder;
    krv::OpenFolder open;
    QString path(const QString& name) const { return folder.filePath(name); }
    Fixture() { open = krv::OpenFolder::open(folder.path()); }
};

TEST(OpenFolder, AFolderIsNeverOpenedThroughALink)
{
    Fixture fixture;
    Outside outside;
    ASSERT_TRUE(makeLink(outside.folder.path(), fixture.path("link")));
    QString error;
    EXPECT_FALSE(krv::OpenFolder::open(fixture.path("link"), &error).isOpen());
    // The trailing slash is a case of its own: the system resolves a link followed by a slash to
    // the folder it leads to, even for an open that is told not to follow links. The slash has to
    // be dealt with before the system sees the path.
    EXPECT_FALSE(krv::OpenFolder::open(fixture.path("link") + "/", &error).isOpen());
    EXPECT_FALSE(krv::FolderWalk::openFolder(fixture.open, "link", &error).isOpen());
    EXPECT_FALSE(error.isEmpty());
    // A folder the user chose by a path that is a link is opened as chosen.
    EXPECT_TRUE(krv::OpenFolder::openChosen(fixture.path("link")).isOpen());
    ASSERT_TRUE(QDir(fixture.folder.path()).mkdir("real"));
    // The counterpart to the refusals above: a real folder in the same place opens, so it is the
    // link that was refused and not every name below the fixture.
    EXPECT_TRUE(krv::FolderWalk::openFolder(fixture.open, "real").isOpen());
}

TEST(OpenFolder, AFileIsReadOnlyWhenItIsARegularFileWithinTheBound)
{
    Fixture fixture;
    Outside outside;
    writeBytes(fixture.path("small"), "0123456789");
    ASSERT_TRUE(makeLink(outside.file(), fixture.path("link")));
    ASSERT_TRUE(makeFifo(fixture.path("fifo")));
    ASSERT_TRUE(QDir(fixture.folder.path()).mkdir("folder"));
    {
        QFile sparse(fixture.path("sparse"));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        // The cast comes before the shift because 1 << 31 does not fit a signed int. Growing an
        // empty file by resize leaves a hole on file systems that support one, so 2 GiB of
        // apparent size cost next to no disk space.
        ASSERT_TRUE(sparse.resize(qint64(1) << 31));
    }
    struct Case
    {
        const char* name;
        qint64 limit;
        bool read;
        QString reason;
    };
    // The bound is inclusive: ten bytes pass with a limit of 10 and fail with 9. For the sparse
    // file the limit 2 << 20 is 2097152, the number the message must show. An empty reason means
    // that a successful read has to leave the error string empty.
    const std::vector<Case> cases = {
        {"small", 10, true, QString()},
        {"small", 9, false, "it is larger than 9 bytes"},
        {"link", 1000, false, "it is a symbolic link"},
        // Opened without waiting: a pipe nobody writes to is refused at once.
        {"fifo", 1000, false, "it is not a regular file"},
        {"folder", 1000, false, "it is not a regular file"},
        {"sparse", 2 << 20, false, "it is larger than 2097152 bytes"},
        {"missing", 1000, false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bytes;
        struct stat status;
        QString error;
        EXPECT_EQ(krv::FolderWalk::readFile(fixture.open, c.name, c.limit, &bytes, &status, &error), c.read);
        EXPECT_EQ(error, c.reason);
        if (c.read) {
            EXPECT_EQ(bytes, "0123456789");
        }
    }
}

TEST(OpenFolder, AListingHoldsEveryEntryAndIsComplete)
{
    Fixture fixture;
    writeBytes(fixture.path("b"), "b");
    writeBytes(fixture.path(".hidden"), "h");
    ASSERT_TRUE(makeLink("nowhere", fixture.path("a")));
    QStringList names;
    QString error;
    EXPECT_TRUE(krv::FolderWalk::list(fixture.open, &names, &error)) << error.toStdString();
    // The entries were made in the order b, .hidden, a, so this also fixes that the names come
    // sorted, without "." and "..". The entry "a" is a link to nothing: a listing that looked
    // through links would miss it.
    EXPECT_EQ(names, QStringList({".hidden", "a", "b"}));
    // Listed twice through the one descriptor: the second sees the same.
    QStringList again;
    // The read position of a folder belongs to the open descriptor and stands at the end after one
    // full pass. A listing that did not start again from the beginning would come back empty here
    // and still look complete.
    EXPECT_TRUE(krv::FolderWalk::list(fixture.open, &again));
    EXPECT_EQ(again, names);
}

// Rename without replacing on a file system that has the call, that lacks
// it, and that lacks links as well: whatever holds the name stays.
TEST(OpenFolder, ARenameNeverReplacesWhatHasTheName)
{
    // EINVAL is how renameat2 answers on a file system that does not know the flag for not
    // replacing. It must be taken as a reason to try another way, not as the final result of the
    // rename.
    const auto unsupportedCall = [](int, const char*, int, const char*) {
        errno = EINVAL;
        return -1;
    };
    // EPERM is the answer of link on a file system without hard links, so the fallback has to go
    // one step further, to a copy.
    const auto linkRefused = [](int, const char*, int, const char*) {
        errno = EPERM;
        return -1;
    };
    struct Case
    {
        const char* what;
        krv::OpenFolder::Seams seams;
    };
    // The seams are filled by position, first the rename and then the link, and an empty one
    // leaves that step to the system. Each row thus takes away one more way, and the checks in the
    // loop are the same for all three.
    const std::vector<Case> cases = {
        {"renameat2", {}},
        {"a link, then an unlink", {unsupportedCall, {}}},
        {"a copy into a new file", {unsupportedCall, linkRefused}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fixture;
        Outside outside;
        fixture.open.setSeams(c.seams);
        writeBytes(fixture.path("staged"), "new");
        writeBytes(fixture.path("taken"), "kept");
        ASSERT_TRUE(makeLink(outside.file(), fixture.path("link")));
        // A dangling link holds its name although a check that follows links reports nothing
        // there. Code that trusted such a check, or created the target through the link, would
        // make the file "nowhere", which is looked for further down.
        ASSERT_TRUE(makeLink(fixture.path("nowhere"), fixture.path("dangling")));
        // The three attempts share one staged file, so each refusal must leave it in place and
        // whole; otherwise the rename to the free name afterwards would have nothing to move.
        for (const char* name : {"taken", "link", "dangling"}) {
            QString error;
            EXPECT_FALSE(fixture.open.renameNoReplace("staged", fixture.open, name, &error)) << name;
            EXPECT_EQ(error, "File exists");
        }
        EXPECT_EQ(bytesOf(fixture.path("taken")), "kept");
        EXPECT_EQ(bytesOf(outside.file()), "the user's own");
        EXPECT_FALSE(QFileInfo::exists(fixture.path("nowhere")));

        QString error;
        EXPECT_TRUE(fixture.open.renameNoReplace("staged", fixture.open, "free", &error)) << error.toStdString();
        EXPECT_EQ(bytesOf(fixture.path("free")), "new");
        // With the link and the copy, the old name goes in a step of its own, unlike with a real
        // rename. A forgotten unlink would leave the content under both names and show only here.
        EXPECT_FALSE(QFileInfo::exists(fixture.path("staged")));
    }
}

TEST(OpenFolder, AFolderIsRenamedWithoutReplacingWhereTheCallIsMissing)
{
    Fixture fixture;
    // ENOSYS is the answer of a kernel without the call, as against EINVAL from a file system
    // without the flag; both have to lead to a fallback. Folders cannot be hard-linked, so the way
    // through a link that serves files is no help here.
    fixture.open.setSeams({[](int, const char*, int, const char*) {
                               errno = ENOSYS;
                               return -1;
                           },
                           {}});
    ASSERT_TRUE(QDir(fixture.folder.path()).mkpath("staged/inner"));
    // Left empty on purpose: a plain rename of a folder onto an empty folder succeeds and silently
    // replaces it. Only an empty target shows whether the fallback guards against that, since a
    // filled one would be refused by the system anyway.
    ASSERT_TRUE(QDir(fixture.folder.path()).mkpath("taken"));
    QString error;
    EXPECT_FALSE(fixture.open.renameNoReplace("staged", fixture.open, "taken", &error));
    EXPECT_EQ(error, "File exists");
    EXPECT_TRUE(QFileInfo::exists(fixture.path("staged/inner")));
    EXPECT_TRUE(fixture.open.renameNoReplace("staged", fixture.open, "free", &error));
    EXPECT_TRUE(QFileInfo::exists(fixture.path("free/inner")));
}

TEST(OpenFolder, AnEntryReplacedAfterItWasLookedAtIsNotRemoved)
{
    Fixture fixture;
    writeBytes(fixture.path("file"), "first");
    struct stat looked;
    ASSERT_TRUE(fixture.open.entryStatus("file", &looked));
    // Another user puts a file of theirs under the name in between.
    ASSERT_TRUE(QFile::rename(fixture.path("file"), fixture.path("moved")));
    // The first file still exists as "moved", so the file system cannot give its inode number to
    // this one. Had it been deleted instead, the number might be used again and the two entries
    // could look the same.
    writeBytes(fixture.path("file"), "second");
    QString error;
    EXPECT_FALSE(fixture.open.removeEntry("file", looked, &error));
    EXPECT_EQ(error, "it was replaced by another entry meanwhile");
    EXPECT_EQ(bytesOf(fixture.path("file")), "second");
    // The status is read again under the new name, which is what removeEntry compares with. This
    // shows that the refusal above came from the mismatch and not from the folder or the user's
    // rights.
    ASSERT_TRUE(fixture.open.entryStatus("moved", &looked));
    EXPECT_TRUE(fixture.open.removeEntry("moved", looked));
    EXPECT_FALSE(QFileInfo::exists(fixture.path("moved")));
}

TEST(OpenFolder, ATreeLosesOnlyTheUsersOwnFilesAndFoldersAndNeverWhatALinkLeadsTo)
{
    Fixture fixture;
    Outside outside;
    QDir root(fixture.folder.path());
    ASSERT_TRUE(root.mkpath("tree/sub/deeper"));
    writeBytes(fixture.path("tree/a"), "a");
    writeBytes(fixture.path("tree/sub/deeper/b"), "b");
    ASSERT_TRUE(makeLink(outside.folder.path(), fixture.path("tree/sub/toOutside")));
    ASSERT_TRUE(makeFifo(fixture.path("tree/fifo")));
    writeBytes(fixture.path("tree/shared"), "s");
    // Mode 0620 has no read right for the group, only the write right, so it is the writing that
    // makes the entry count as shared. The mode is set on the finished file, where the umask has
    // no say.
    ASSERT_TRUE(QFile::setPermissions(fixture.path("tree/shared"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::WriteGroup));
    QStringList left;
    // False means that something stayed, not that nothing was done: the removal goes on past a
    // refused entry. "tree/a" and "tree/sub/deeper" go in the same call, while "tree" and
    // "tree/sub" stay because they still hold refused entries.
    EXPECT_FALSE(krv::TreeRemoval::removeTree(fixture.open, "tree", &left));
    // Sorted because the order in which a folder is read is up to the file system; the expected
    // list below is in sorted order too.
    left.sort();
    // The folders that still hold something stay without a line of their own.
    EXPECT_EQ(left, QStringList({fixture.path("tree/fifo") + ": it is neither a regular file nor a folder",
                                 fixture.path("tree/shared") + ": other users may write to it (mode 0620)",
                                 fixture.path("tree/sub/toOutside") + ": it is a symbolic link"}));
    EXPECT_FALSE(QFileInfo::exists(fixture.path("tree/a")));
    EXPECT_FALSE(QFileInfo::exists(fixture.path("tree/sub/deeper")));
    EXPECT_EQ(bytesOf(outside.file()), "the user's own");

    // What is left goes once it is the user's own alone.
    ASSERT_TRUE(QFile::remove(fixture.path("tree/fifo")));
    ASSERT_TRUE(QFile::remove(fixture.path("tree/sub/toOutside")));
    ASSERT_TRUE(QFile::setPermissions(fixture.path("tree/shared"), QFile::ReadOwner | QFile::WriteOwner));
    // Emptied before the second call, so that the lines shown on failure come from that call
    // alone.
    left.clear();
    EXPECT_TRUE(krv::TreeRemoval::removeTree(fixture.open, "tree", &left)) << left.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(fixture.path("tree")));
    EXPECT_EQ(bytesOf(outside.file()), "the user's own");
}

// The umask of the process for the life of the object: a lab's accounts
// often have 0002, which makes every new file group-writable.
class ScopedUmask
{
public:
    // Setting the umask cannot fail and hands back the former one, so one call both changes and
    // saves it. The mask belongs to the whole process: files that other threads make during the
    // object's life are affected as well.
    explicit ScopedUmask(mode_t mask) : m_old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_old); }
    // A copy would put the old mask back when it is destroyed, while the original object is still
    // meant to be in force.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_old;
};

TEST(OpenFolder, ATreeIsRemovedOnlyWhileItIsTheFolderThatWasLookedAt)
{
    Fixture fixture;
    Outside outside;
    QDir root(fixture.folder.path());
    ASSERT_TRUE(root.mkdir("tree"));
    writeBytes(fixture.path("tree/a"), "a");
    struct stat looked;
    ASSERT_TRUE(fixture.open.entryStatus("tree", &looked));
    // Another user renames it in between and puts something else under its
    // name: another folder of the user's, a link to one.
    ASSERT_TRUE(root.rename("tree", "moved"));
    // The new folder has the old name but another inode, because the one looked at lives on as
    // "moved". The content written into it next is the user's own and could be removed by its mode
    // and owner; only the comparison with the earlier status keeps it.
    ASSERT_TRUE(root.mkdir("tree"));
    writeBytes(fixture.path("tree/b"), "b");
    QStringList left;
    EXPECT_FALSE(krv::TreeRemoval::removeTree(fixture.open, "tree", looked, &left));
    EXPECT_EQ(left, QStringList({fixture.path("tree") + ": it was replaced by another entry meanwhile"}));
    EXPECT_EQ(bytesOf(fixture.path("tree/b")), "b");
    ASSERT_TRUE(root.rename("tree", "other"));
    ASSERT_TRUE(makeLink(outside.folder.path(), fixture.path("tree")));
    left.clear();
    EXPECT_FALSE(krv::TreeRemoval::removeTree(fixture.open, "tree", looked, &left));
    // The reason is that of a link although the entry was also replaced: what kind of entry has
    // the name is told before whether it is the one looked at. The same status is passed in both
    // calls.
    EXPECT_EQ(left, QStringList({fixture.path("tree") + ": it is a symbolic link"}));
    EXPECT_EQ(bytesOf(outside.file()), "the user's own");

    // The folder that was looked at goes, wherever it was moved to.
    ASSERT_TRUE(root.rename("moved", "back"));
    left.clear();
    EXPECT_TRUE(krv::TreeRemoval::removeTree(fixture.open, "back", looked, &left)) << left.join('\n').toStdString();
    EXPECT_FALSE(QFileInfo::exists(fixture.path("back")));
}

TEST(OpenFolder, ATreeNobodyElseMayEnterLosesItsEntriesWhateverTheirModes)
{
    Fixture fixture;
    Outside outside;
    QDir root(fixture.folder.path());
    struct Case
    {
        const char* what;
        mode_t mode;
        bool removed;
    };
    // The mode given is that of "tree" itself; the entries below have the same group-writable
    // modes in both rows. What differs is only whether others can reach them: with 0700 on the top
    // folder, the 0775 and 0664 below it give nobody else a way in.
    const std::vector<Case> cases = {
        {"a private folder", 0700, true},
        // Others may enter: a group-writable entry may hold what they put there.
        {"a folder others may enter", 0755, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(root.mkpath("tree/sub"));
        writeBytes(fixture.path("tree/sub/copy"), "made with umask 0002");
        ASSERT_EQ(::chmod(QFile::encodeName(fixture.path("tree/sub/copy")).constData(), 0664), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(fixture.path("tree/sub")).constData(), 0775), 0);
        ASSERT_TRUE(makeLink(outside.folder.path(), fixture.path("tree/link")));
        ASSERT_EQ(::chmod(QFile::encodeName(fixture.path("tree")).constData(), c.mode), 0);
        // Taken after the last chmod, so that it describes the folder as the removal will find it,
        // with the mode of this row.
        struct stat looked;
        ASSERT_TRUE(fixture.open.entryStatus("tree", &looked));
        QStringList left;
        // False in both rows, because the link stays even in a private folder. Whether the rest
        // went is told by the list of what is left and by the file "copy" below.
        EXPECT_FALSE(krv::TreeRemoval::removeTree(fixture.open, "tree", looked, &left));
        QStringList expected = {fixture.path("tree/link") + ": it is a symbolic link"};
        // Only "sub" gets a line, not the file "copy" in it: a folder that is refused is not
        // entered, so its entries are neither judged nor listed.
        if (!c.removed)
            expected << fixture.path("tree/sub") + ": other users may write to it (mode 0775)";
        EXPECT_EQ(left, expected);
        EXPECT_EQ(QFileInfo::exists(fixture.path("tree/sub/copy")), !c.removed);
        EXPECT_EQ(bytesOf(outside.file()), "the user's own");
        ASSERT_TRUE(QFile::remove(fixture.path("tree/link")));
        // Clears what the row left behind, so that the next one builds its tree from nothing. The
        // link is taken away just before, in a step that is checked.
        ASSERT_TRUE(QDir(fixture.path("tree")).removeRecursively());
    }

    // The rule is also tried on statuses made by hand, without any file on disk. The owner is set
    // to the user running the test, so that only the kind and the mode decide: a file of mode 0666
    // passes within 0700 and is refused within 0755.
    struct stat privateFolder = {};
    privateFolder.st_mode = S_IFDIR | 0700;
    privateFolder.st_uid = ::geteuid();
    struct stat sharedFolder = privateFolder;
    sharedFolder.st_mode = S_IFDIR | 0755;
    struct stat copy = privateFolder;
    copy.st_mode = S_IFREG | 0666;
    EXPECT_EQ(krv::OpenFolder::entryProblemWithin(copy, privateFolder), QString());
    EXPECT_EQ(krv::OpenFolder::entryProblemWithin(copy, sharedFolder), "other users may write to it (mode 0666)");
    // A private folder excuses the mode of an entry, not its kind. The pipe has the harmless mode
    // 0600 and lies within the private folder, and is refused all the same.
    struct stat pipe = copy;
    pipe.st_mode = S_IFIFO | 0600;
    EXPECT_EQ(krv::OpenFolder::entryProblemWithin(pipe, privateFolder), "it is neither a regular file nor a folder");
}

using LinkCall = std::function<int(int fromFolder, const char* from, int toFolder, const char* to)>;

// A call that fails as a file system without it fails.
template <typename... Arguments>
std::function<int(Arguments...)> refusedWith(int error)
{
    // The error number is set at each call and directly before the return, as a failing system
    // call does, so nothing in between can change it. Callers have to spell out the argument
    // types, because the int passed in gives the compiler nothing to deduce them from.
    return [error](Arguments...) {
        errno = error;
        return -1;
    };
}

// The system's link, as CompleteFile::make calls it; the names linked from go
// into linkedFrom.
LinkCall recordedLink(QStringList* linkedFrom, const LinkCall& instead = {})
{
    // The list is held by pointer and must outlive every folder that still has this seam, while
    // the replacement call is copied into the lambda. The name is noted before the call, so
    // refused attempts are recorded as well.
    return [linkedFrom, instead](int fromFolder, const char* from, int toFolder, const char* to) {
        *linkedFrom << QFile::decodeName(from);
        if (instead)
            return instead(fromFolder, from, toFolder, to);
        // An entry under /proc/self/fd is itself a symbolic link to the open file, so linking a
        // file without a name needs AT_SYMLINK_FOLLOW. For an ordinary name the flag must be off,
        // or a link put there by someone else would be followed.
        const bool unnamed = QByteArray(from).startsWith("/proc/");
        return ::linkat(fromFolder, from, toFolder, to, unnamed ? AT_SYMLINK_FOLLOW : 0);
    };
}

// A file made complete has its mode, whatever the umask, however the file
// system lets it be made: without a name and then linked; where no file can
// be made without a name (NFS, FUSE mounts) or linked by its path under
// /proc, under a name of its own and linked from there; only where the file
// system has no hard links either (FAT answers EPERM, network and FUSE
// mounts EOPNOTSUPP or EINVAL, a file system of one name a file EMLINK) at
// its name. It is made only where nothing has the name, nothing that has it
// is followed, and nothing else is left in the folder.
TEST(OpenFolder, AFileMadeCompleteIsNewAndHasItsMode)
{
    enum class Way { Unnamed, OwnName, AtItsName };
    // Only sources under /proc fail, as when it is not mounted; linking from an ordinary name
    // still works. A maker that gave up on links altogether at this error would end at the wrong
    // way in the table.
    const auto noProc = [](int fromFolder, const char* from, int toFolder, const char* to) {
        if (QByteArray(from).startsWith("/proc/")) {
            errno = ENOENT;
            return -1;
        }
        return ::linkat(fromFolder, from, toFolder, to, 0);
    };
    const auto noUnnamed = refusedWith<int, int, mode_t>(EOPNOTSUPP);
    const auto noLinks = [](int error) { return refusedWith<int, const char*, int, const char*>(error); };
    struct Case
    {
        const char* what;
        std::function<int(int, int, mode_t)> makeUnnamed;
        LinkCall link;
        Way way;
    };
    // The first row has no replacements, so it needs a temporary folder on a file system that
    // makes files without a name, and a mounted /proc. EISDIR stands for kernels that do not know
    // the request for such a file and see only an attempt to open a folder for writing.
    const std::vector<Case> cases = {
        {"made without a name and linked", {}, {}, Way::Unnamed},
        {"a file system that makes no file without a name", noUnnamed, {}, Way::OwnName},
        {"a file system that makes no file without a name, as older systems say so",
         refusedWith<int, int, mode_t>(EISDIR), {}, Way::OwnName},
        {"no /proc to link a file without a name by", {}, noProc, Way::OwnName},
        {"a file system that refuses links", {}, noLinks(EPERM), Way::AtItsName},
        {"a file system that lacks links", {}, noLinks(EOPNOTSUPP), Way::AtItsName},
        {"a file system that does not link such a file", {}, noLinks(EINVAL), Way::AtItsName},
        {"a file system of one name a file", noUnnamed, noLinks(EMLINK), Way::AtItsName},
        {"a file system with neither", noUnnamed, noLinks(EPERM), Way::AtItsName},
    };
    // The mask would turn a requested 0640 into 0600, so the mode checked below can only come from
    // setting it explicitly after the file is made.
    const ScopedUmask umask(077);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fixture;
        Outside outside;
        QStringList linkedFrom;
        krv::OpenFolder::Seams seams;
        seams.link = recordedLink(&linkedFrom, c.link);
        seams.makeUnnamed = c.makeUnnamed;
        fixture.open.setSeams(seams);
        ASSERT_TRUE(makeLink(outside.file(), fixture.path("link")));
        ASSERT_TRUE(makeLink(fixture.path("nowhere"), fixture.path("dangling")));
        writeBytes(fixture.path("taken"), "kept");
        struct stat status;
        QString error;
        const krv::FileDescriptor made = krv::CompleteFile::make(fixture.open, "new", 0640, gid_t(-1), &status, &error);
        ASSERT_TRUE(made.isValid()) << error.toStdString();
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        // A file without a name has a count of 0, and one linked from a name of its own has 2
        // until that name is removed. Exactly 1 shows that the status was taken after the last of
        // these steps.
        EXPECT_EQ(status.st_nlink, 1u);
        struct stat named;
        ASSERT_EQ(::lstat(QFile::encodeName(fixture.path("new")).constData(), &named), 0);
        EXPECT_TRUE(krv::OpenFolder::sameEntry(named, status));
        // The way it went: the last link tried, from where.
        const QString from = linkedFrom.isEmpty() ? QString() : linkedFrom.back();
        // A name of its own starts with a dot before the target's name, so the form is like
        // ".new.1234abcd.part" and belongs to the target ".new". In the last branch the attempt to
        // link must have been made and refused before the file was made at its final name.
        if (c.way == Way::Unnamed) {
            EXPECT_TRUE(from.startsWith("/proc/self/fd/")) << from.toStdString();
        } else if (c.way == Way::OwnName) {
            // A name that the start's sweep of what ended programs left
            // knows, and that nothing else has.
            EXPECT_TRUE(krv::AtomicFile::isTemporaryOf(from, ".new")) << from.toStdString();
        } else {
            EXPECT_FALSE(from.isEmpty()) << "a link was tried first";
        }
        // "new" is among the taken names because the first call has just made it: a second call
        // must not replace even a file of the same origin. The status and the error are reused, as
        // each refused call sets its own reason.
        for (const char* name : {"new", "taken", "link", "dangling"}) {
            EXPECT_FALSE(krv::CompleteFile::make(fixture.open, name, 0640, gid_t(-1), &status, &error).isValid())
                << name;
            EXPECT_EQ(error, "File exists") << name;
        }
        EXPECT_EQ(bytesOf(fixture.path("taken")), "kept");
        EXPECT_EQ(bytesOf(outside.file()), "the user's own");
        EXPECT_FALSE(QFileInfo::exists(fixture.path("nowhere")));
        QStringList names;
        ASSERT_TRUE(krv::FolderWalk::list(fixture.open, &names));
        EXPECT_EQ(names, QStringList({"dangling", "link", "new", "taken"}));
    }
}

// Another program takes the name while the file is made, or whoever may
// write into the folder puts a link under the file's name of its own
// before it is linked: what has the name stays, nothing is written through
// a link, and nothing of the file made is left.
TEST(OpenFolder, ANameTakenWhileAFileIsMadeCompleteStaysAsItIs)
{
    Fixture fixture;
    Outside outside;
    // Run from within the link seam, after the file is made and before it gets its name. That
    // turns a race, which would otherwise need luck to hit, into a fixed order of steps.
    const auto takeFirst = [&](const char*) { writeBytes(fixture.path("new"), "another program's"); };
    // The name arrives relative to the folder, as the link call gets it, and so can be turned into
    // a path in the fixture. This holds only for a file with a name of its own, which is why its
    // row switches off files without a name.
    const auto swapForALink = [&](const char* from) {
        const QString temporary = fixture.path(QFile::decodeName(from));
        QFile::remove(temporary);
        makeLink(outside.file(), temporary);
    };
    struct Case
    {
        const char* what;
        bool unnamed;
        std::function<void(const char* from)> meanwhile;
        // Whether another program's file has the name afterwards.
        bool taken;
    };
    const std::vector<Case> cases = {
        {"taken before a file without a name is linked", true, takeFirst, true},
        {"taken before a file of a name of its own is linked", false, takeFirst, true},
        {"its name of its own swapped for a link", false, swapForALink, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        krv::OpenFolder::Seams seams;
        seams.link = [&c](int fromFolder, const char* from, int toFolder, const char* to) {
            c.meanwhile(from);
            // With the flag off, linking a swapped name makes a hard link to the symbolic link
            // itself, so the call succeeds and "new" names something other than the file made.
            // Success of the link is therefore not enough to know what has the name.
            const bool unnamed = QByteArray(from).startsWith("/proc/");
            return ::linkat(fromFolder, from, toFolder, to, unnamed ? AT_SYMLINK_FOLLOW : 0);
        };
        if (!c.unnamed)
            seams.makeUnnamed = refusedWith<int, int, mode_t>(EOPNOTSUPP);
        fixture.open.setSeams(seams);
        struct stat status;
        QString error;
        EXPECT_FALSE(krv::CompleteFile::make(fixture.open, "new", 0640, gid_t(-1), &status, &error).isValid());
        EXPECT_EQ(error, "File exists");
        if (c.taken) {
            EXPECT_EQ(bytesOf(fixture.path("new")), "another program's");
        }
        EXPECT_EQ(bytesOf(outside.file()), "the user's own");
        QStringList names;
        ASSERT_TRUE(krv::FolderWalk::list(fixture.open, &names));
        if (c.taken) {
            EXPECT_EQ(names, QStringList({"new"})) << "nothing of the file made is left";
        }
        // The rows share one folder, so it is emptied for the next. Removing a link takes only the
        // link, and the file outside stays for the check in the following row.
        for (const QString& name : names)
            QFile::remove(fixture.path(name));
    }
}

// The lock of a piece of work: the file is new, one open holds the lock at
// a time, and a lock is only had on the file that has the name.
TEST(OpenFolder, ALockFileIsNewAndLockedByOneAtATime)
{
    Fixture fixture;
    Outside outside;
    // A new file with the usual mode 0666 would become 0664 under this mask and let the group open
    // it, and so lock it. The 0600 checked below shows that the lock file asks for a mode of its
    // own.
    const ScopedUmask umask(0002);
    struct stat status;
    QString error;
    krv::FileDescriptor held = krv::OpenFileLock::makeLockFile(fixture.open, "work.lock", &status, &error);
    ASSERT_TRUE(held.isValid()) << error.toStdString();
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_FALSE(krv::OpenFileLock::makeLockFile(fixture.open, "work.lock", &status, &error).isValid());
    EXPECT_EQ(error, "File exists");

    bool busy = false;
    // The test's own process tries again through a second open of the file. It is refused only
    // because the lock belongs to the open and not to the process; a lock of the process would be
    // granted a second time.
    EXPECT_FALSE(krv::OpenFileLock::lockFile(fixture.open, "work.lock", &status, &busy, &error).isValid());
    EXPECT_TRUE(busy);
    EXPECT_EQ(error, "another program holds its lock");
    // Closing the descriptor gives up the lock; the file itself stays, so the next call finds it
    // by name and can lock it.
    held.close();
    krv::FileDescriptor taken = krv::OpenFileLock::lockFile(fixture.open, "work.lock", &status, &busy, &error);
    EXPECT_TRUE(taken.isValid()) << error.toStdString();
    EXPECT_FALSE(busy);

    ASSERT_TRUE(makeLink(outside.file(), fixture.path("link.lock")));
    ASSERT_TRUE(makeFifo(fixture.path("fifo.lock")));
    ASSERT_TRUE(QDir(fixture.folder.path()).mkdir("folder.lock"));
    // The first two reasons are the code's own words, the last two the system's. "Is a directory"
    // is what an open for writing answers for a folder. None of the four is a case of a lock held
    // elsewhere, so busy must stay false and a caller has no reason to wait.
    const std::vector<std::pair<const char*, QString>> refused = {
        {"link.lock", "it is a symbolic link"},
        {"fifo.lock", "it is not a regular file"},
        {"folder.lock", "Is a directory"},
        {"missing.lock", "No such file or directory"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.first);
        EXPECT_FALSE(krv::OpenFileLock::lockFile(fixture.open, c.first, &status, &busy, &error).isValid());
        EXPECT_FALSE(busy);
        EXPECT_EQ(error, c.second);
    }
    // To make a lock file, the kind of entry does not matter: whatever has the name makes it
    // taken. "missing.lock" is left out because there the call would succeed.
    for (const char* name : {"link.lock", "fifo.lock", "folder.lock"}) {
        EXPECT_FALSE(krv::OpenFileLock::makeLockFile(fixture.open, name, &status, &error).isValid()) << name;
        EXPECT_EQ(error, "File exists");
    }
    EXPECT_EQ(bytesOf(outside.file()), "the user's own");
    taken.close();

    // Another program removes the file, or gives its name to another, before
    // this one has the lock.
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        // The round before ended with the file removed, and lockFile needs one to open. The first
        // round finds the file still there from the steps above.
        if (!QFileInfo::exists(fixture.path("work.lock")))
            writeBytes(fixture.path("work.lock"), "");
        krv::OpenFolder::Seams seams;
        // This runs between opening the file and locking it. The lock itself succeeds, but on a
        // file that no longer has the name, so another program could lock the new file at the same
        // time. The open descriptor keeps the old inode in use, so the replacement cannot get the
        // same number.
        seams.lock = [&](int descriptor, bool exclusive) {
            QFile::remove(fixture.path("work.lock"));
            if (replaced)
                writeBytes(fixture.path("work.lock"), "");
            return krv::OpenFileLock::lockOpen(descriptor, exclusive);
        };
        fixture.open.setSeams(seams);
        EXPECT_FALSE(krv::OpenFileLock::lockFile(fixture.open, "work.lock", &status, &busy, &error).isValid());
        EXPECT_EQ(error, "it went or was replaced before it was locked");
        // In the round with a replacement a file has the name again; it must go, or makeLockFile
        // would stop at "File exists" before it reaches the seam. The seam then does to the newly
        // made file what it did to the opened one.
        QFile::remove(fixture.path("work.lock"));
        EXPECT_FALSE(krv::OpenFileLock::makeLockFile(fixture.open, "work.lock", &status, &error).isValid());
        EXPECT_EQ(error, "it went or was replaced before it was locked");
        // The lambda refers to the loop's own variable, so it must not stay in the folder beyond
        // this round.
        fixture.open.setSeams({});
    }
}

// The owner is named as the user knows the user: by the name where the
// system has one.
TEST(OpenFolder, AnEntryOfAnotherUserIsNotTheUsersOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "Giving a file to another user needs root.";
    // The entry lies in storage that a later lookup may overwrite, so the name is copied into the
    // table right away. Where the system has no account for 65534 the text stays empty, and the
    // loop skips that row instead of expecting a made-up name.
    const struct passwd* nobody = ::getpwuid(65534);
    const struct
    {
        uid_t owner;
        QString named;
    } cases[] = {
        {65534, nobody ? QStringLiteral("the user ") + QString::fromLocal8Bit(nobody->pw_name) : QString()},
        // An id that no account on the machine needs to have.
        {61001, QStringLiteral("the user with the id 61001")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        if (c.named.isEmpty())
            continue;
        Fixture fixture;
        ASSERT_TRUE(QDir(fixture.folder.path()).mkpath("tree"));
        writeBytes(fixture.path("tree/theirs"), "t");
        // Only the file changes hands; the folder around it stays root's. So the refusal comes
        // from the entry's owner, even though root would have the right to delete it.
        ASSERT_EQ(::chown(QFile::encodeName(fixture.path("tree/theirs")).constData(), c.owner, c.owner), 0);
        QStringList left;
        EXPECT_FALSE(krv::TreeRemoval::removeTree(fixture.open, "tree", &left));
        EXPECT_EQ(left,
                  QStringList({fixture.path("tree/theirs") + ": it belongs to another user (" + c.named + ")"}));
        EXPECT_EQ(bytesOf(fixture.path("tree/theirs")), "t");
    }
}

TEST(OpenFolder, ACopyIsANewFileOrNothing)
{
    Fixture fixture;
    Outside outside;
    const QByteArray content(200000, 'x');
    writeBytes(fixture.path("source"), content);
    writeBytes(fixture.path("taken"), "kept");
    // The link leads to a file that does not exist yet in the other folder. An open that creates
    // through links would make it there, and the check after the loop would find it.
    ASSERT_TRUE(makeLink(outside.folder.filePath("made"), fixture.path("dangling")));
    struct stat status;
    const krv::FileDescriptor source = krv::FolderWalk::openFile(fixture.open, "source", &status);
    ASSERT_TRUE(source.isValid());
    for (const char* name : {"taken", "dangling"}) {
        QString error;
        EXPECT_NE(krv::FileCopy::copyInto(source.get(), fixture.open, name, 0600, &error), krv::FileCopy::Done) << name;
        EXPECT_EQ(error, "File exists");
    }
    EXPECT_EQ(bytesOf(fixture.path("taken")), "kept");
    EXPECT_FALSE(QFileInfo::exists(outside.folder.filePath("made")));

    // A full disk stops the copy half-way: nothing of it stays.
    {
        struct rlimit old;
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        // 200000 / 3 gives 66666 bytes, so the copy fails after part of it is written and not at
        // the start. Only the soft limit is lowered: without privileges, a lowered hard limit
        // could not be raised again.
        small.rlim_cur = content.size() / 3;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Writing past the limit raises SIGXFSZ, which ends the process by default. Ignored, it
        // leaves the write to fail with "File too large", an error the copy can report. The result
        // is kept in a variable so that limit and handler are back before the first check.
        const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
        QString error;
        const bool copied =
            krv::FileCopy::copyInto(source.get(), fixture.open, "full", 0600, &error) == krv::FileCopy::Done;
        ::setrlimit(RLIMIT_FSIZE, &old);
        ::signal(SIGXFSZ, oldHandler);
        EXPECT_FALSE(copied);
        EXPECT_EQ(error, "File too large");
        EXPECT_FALSE(QFileInfo::exists(fixture.path("full")));
    }
    // The position belongs to the open descriptor, and the copy that was stopped may have left it
    // part-way through the file. Without going back to the start, the new copy could lack its
    // beginning.
    ASSERT_EQ(::lseek(source.get(), 0, SEEK_SET), 0);
    QString error;
    EXPECT_EQ(krv::FileCopy::copyInto(source.get(), fixture.open, "copy", 0600, &error), krv::FileCopy::Done)
        << error.toStdString();
    EXPECT_EQ(bytesOf(fixture.path("copy")), content);
}

TEST(OpenFolder, ACopyTellsWhatStoppedIt)
{
    Fixture fixture;
    writeBytes(fixture.path("source"), QByteArray(1000, 'x'));
    writeBytes(fixture.path("taken"), "kept");
    ASSERT_TRUE(QDir(fixture.folder.path()).mkdir("folder"));
    struct stat status;
    const krv::FileDescriptor file = krv::FolderWalk::openFile(fixture.open, "source", &status);
    // A folder opens, but reads fail.
    const krv::FileDescriptor folder(::open(QFile::encodeName(fixture.path("folder")).constData(), O_RDONLY));
    ASSERT_TRUE(file.isValid() && folder.isValid());
    using Result = krv::FileCopy::Result;
    // The source is a bare descriptor number that the row does not own; the two objects above keep
    // it open until the test ends.
    struct Case
    {
        const char* what;
        int source;
        const char* target;
        qint64 limit;
        Result result;
        QString reason;
    };
    // The row that succeeds has to stay last: it leaves "a" on disk, and the rows before it check
    // that no "a" exists. With 1000 bytes in the source, a limit of 999 is one too few and 1000 is
    // just enough.
    const std::vector<Case> cases = {
        {"the source cannot be read", folder.get(), "a", 1000, Result::Unreadable, "Is a directory"},
        {"the target is taken", file.get(), "taken", 1000, Result::Unwritable, "File exists"},
        {"the source is above the bound", file.get(), "a", 999, Result::TooLarge, "it is larger than 999 bytes"},
        {"the source is at the bound", file.get(), "a", 1000, Result::Done, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::lseek(file.get(), 0, SEEK_SET), 0);
        QString error;
        const Result result = krv::FileCopy::copyInto(c.source, fixture.open, c.target, 0600, &error, c.limit);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(error, c.reason);
        // Beyond the result, this checks that a copy that failed on reading or on the bound leaves
        // no file behind, neither an empty one nor one with the first bytes.
        EXPECT_EQ(QFileInfo::exists(fixture.path("a")), c.result == Result::Done);
    }
    EXPECT_EQ(bytesOf(fixture.path("a")), QByteArray(1000, 'x'));
    EXPECT_EQ(bytesOf(fixture.path("taken")), "kept");
}

TEST(OpenFolder, OwnEntries)
{
    struct Case
    {
        const char* what;
        mode_t mode;
        QString problem;
    };
    // A link always shows mode 0777 on Linux, so its kind has to be judged before its mode;
    // otherwise it would be reported as writable by others. Reading by others is no problem, as
    // 0644 and 0755 show.
    const std::vector<Case> cases = {
        {"a private file", S_IFREG | 0600, QString()},
        {"a file others read", S_IFREG | 0644, QString()},
        {"a folder of fixed mode 0755", S_IFDIR | 0755, QString()},
        {"a group-writable folder", S_IFDIR | 0770, "other users may write to it (mode 0770)"},
        {"a folder anyone writes to", S_IFDIR | 0777, "other users may write to it (mode 0777)"},
        {"a link", S_IFLNK | 0777, "it is a symbolic link"},
        {"a pipe", S_IFIFO | 0600, "it is neither a regular file nor a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct stat status = {};
        status.st_mode = c.mode;
        // A zeroed status would name root as the owner, and every row would then be refused for
        // its owner when the test runs as another user.
        status.st_uid = ::geteuid();
        EXPECT_EQ(krv::OpenFolder::ownEntryProblem(status), c.problem);
    }
}

TEST(OpenFolder, EntryNames)
{
    for (const char* name : {"a.xml", ".hidden", "x y"})
        EXPECT_TRUE(krv::OpenFolder::isEntryName(name)) << name;
    // A name must stay a single entry of the folder it is used in, so separators, "." and ".." are
    // out. The backslash and the line break are refused too, although Linux itself would allow
    // both in a name.
    for (const char* name : {"", ".", "..", "../x", "a/b", "/abs", "a\\b", "a\nb"})
        EXPECT_FALSE(krv::OpenFolder::isEntryName(name)) << name;
}

TEST(AtomicFile, ATargetInAnOpenedFolderIsReplacedWholeOrNotAtAll)
{
    Fixture fixture;
    writeBytes(fixture.path("journal"), "old");
    // The mode is narrower than a new file usually gets, so the 0600 checked after the commit
    // shows that replacing the file did not open it to others.
    ASSERT_TRUE(QFile::setPermissions(fixture.path("journal"), QFile::ReadOwner | QFile::WriteOwner));
    {
        // Goes out of scope without a commit, which has to drop the temporary file and leave the
        // target alone. The listing inside the block sees both; "journal" is the beginning of the
        // temporary name and so sorts before it, which makes the temporary one index 1.
        krv::AtomicFile dropped(fixture.open, "journal");
        ASSERT_TRUE(dropped.open());
        ASSERT_TRUE(dropped.write("half", 4));
        QStringList names;
        ASSERT_TRUE(krv::FolderWalk::list(fixture.open, &names));
        ASSERT_EQ(names.size(), 2);
        EXPECT_TRUE(krv::AtomicFile::isTemporaryOf(names.at(1), "journal")) << names.at(1).toStdString();
    }
    EXPECT_EQ(bytesOf(fixture.path("journal")), "old");
    EXPECT_EQ(QDir(fixture.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"journal"}));

    krv::AtomicFile file(fixture.open, "journal");
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("new", 3));
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    EXPECT_EQ(bytesOf(fixture.path("journal")), "new");
    struct stat written;
    ASSERT_TRUE(fixture.open.entryStatus("journal", &written));
    EXPECT_EQ(written.st_mode & 07777, 0600u);

    // Names and the target each is a temporary file of, by its form alone.
    const std::pair<QString, QString> forms[] = {
        {"journal.1234abcd.part", "journal"},
        {"p.xml.0123456789abcdef.part", ""},
        {"journal.0000000.part", ""},
        {"journal.1234ABCD.part", ""},
        {"journal.1234abcd.bak", ""},
        {"journal.1234abcd.part.bak", ""},
        {"journal.1234abcd.part\n", ""},
        {"journal.bak", ""},
        {".1234abcd.part", ""},
        {"other.1234abcd.part", "other"},
        {"a.xml.9f8e7d6c.part", "a.xml"},
    };
    // The form is the target, a dot, exactly eight lower-case hex digits and ".part". Seven or
    // sixteen digits, capitals, an empty target or anything after ".part" give no target. The row
    // with a line break is there because "$" in a pattern also matches before a final one.
    for (const auto& [name, target] : forms) {
        EXPECT_EQ(krv::AtomicFile::targetOfTemporary(name), target) << name.toStdString();
        EXPECT_EQ(krv::AtomicFile::isTemporaryOf(name, "journal"), target == "journal") << name.toStdString();
    }
}

TEST(AtomicFile, ATargetOfTheLongestNameTheFileSystemTakesIsReplacedAndItsTemporaryNameKeepsItsExtension)
{
    Fixture fixture;
    const long limit = ::pathconf(QFile::encodeName(fixture.folder.path()).constData(), _PC_NAME_MAX);
    // pathconf answers -1 on failure or where there is no limit, which this catches. The ending of
    // a temporary name, such as ".1234abcd.part", takes 14 bytes, so the limit must also leave
    // room for some of the target's name.
    ASSERT_GT(limit, 20);
    // Names of the longest length in one-byte and in multi-byte characters
    // (and characters outside the basic plane), one without an extension.
    const QString letters[] = {"x", QString::fromUtf8("é"), QString::fromUtf8("😀")};
    for (const QString& letter : letters) {
        for (const QString& extension : {QString(".xml"), QString()}) {
            // The limit counts bytes, while a QString counts UTF-16 units. With a limit of 255 and
            // UTF-8 names, "é" and ".xml" give 125 letters: 250 + 4 = 254 bytes, as one more would
            // make 256. Chopping by the size of the whole letter never splits the two units of the
            // last one.
            QString name = letter.repeated(int(limit));
            while (QFile::encodeName(name + extension).size() > limit)
                name.chop(letter.size());
            name += extension;
            SCOPED_TRACE(name.toStdString());
            writeBytes(fixture.path(name), "old");
            krv::AtomicFile file(fixture.open, name);
            ASSERT_TRUE(file.open()) << file.errorString().toStdString();
            ASSERT_TRUE(file.write("new", 3));
            QStringList names;
            ASSERT_TRUE(krv::FolderWalk::list(fixture.open, &names));
            names.removeOne(name);
            ASSERT_EQ(names.size(), 1);
            const QString target = krv::AtomicFile::targetOfTemporary(names.first());
            // The full name leaves no room for the 14 bytes of the ending, so the stem is cut and
            // the target read back is shorter than the real one. What remains before the extension
            // must still be a beginning of the name, which also shows that no character was cut in
            // half.
            EXPECT_TRUE(name.startsWith(target.left(target.size() - extension.size()))) << target.toStdString();
            EXPECT_TRUE(target.endsWith(extension)) << target.toStdString();
            EXPECT_TRUE(file.commit()) << file.errorString().toStdString();
            EXPECT_EQ(bytesOf(fixture.path(name)), "new");
            EXPECT_EQ(QDir(fixture.folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList{name});
            QFile::remove(fixture.path(name));
        }
    }
}

TEST(AtomicFile, AFileOfNobodyElsesBusinessGetsItsModeWhateverTheUmask)
{
    Fixture fixture;
    // The usual mode 0666 becomes 0664 under this mask, while the mode asked for stays 0600. The
    // two rounds thus expect different results from the same steps, and the difference comes from
    // setPermissions alone, called before the file is opened.
    const ScopedUmask umask(0002);
    for (const bool own : {false, true}) {
        SCOPED_TRACE(own ? "mode set" : "usual mode");
        krv::AtomicFile file(fixture.open, "journal");
        if (own)
            file.setPermissions(0600);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write("j", 1));
        ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
        struct stat written;
        ASSERT_TRUE(fixture.open.entryStatus("journal", &written));
        EXPECT_EQ(written.st_mode & 07777, own ? 0600u : 0664u);
        // Removed so that the next round also makes a new file instead of replacing one that
        // already has a mode.
        QFile::remove(fixture.path("journal"));
    }
}

// A file the user may have made a link to (the settings file): the link is
// followed only to a regular file, and what it leads to is never waited on.
TEST(OpenFolder, AFileThroughALinkIsOpenedOnlyWhenItLeadsToARegularFile)
{
    Fixture fixture;
    Outside outside;
    writeBytes(fixture.path("plain"), "0123456789");
    ASSERT_TRUE(makeLink(outside.file(), fixture.path("link")));
    ASSERT_TRUE(makeLink(fixture.path("link"), fixture.path("chain")));
    ASSERT_TRUE(makeFifo(fixture.path("fifo")));
    ASSERT_TRUE(makeLink(fixture.path("fifo"), fixture.path("to fifo")));
    // A device that gives zeros without end: reading it until the end would never finish, so it
    // has to be refused by its kind before any read.
    ASSERT_TRUE(makeLink("/dev/zero", fixture.path("to device")));
    ASSERT_TRUE(makeLink(fixture.path("missing"), fixture.path("to nothing")));
    ASSERT_TRUE(QDir(fixture.folder.path()).mkdir("folder"));
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString reason;
    };
    const std::vector<Case> cases = {
        {"plain", "0123456789", QString()},
        {"link", "the user's own", QString()},
        {"chain", "the user's own", QString()},
        {"fifo", "", "it is not a regular file"},
        {"to fifo", "", "it is not a regular file"},
        {"to device", "", "it is not a regular file"},
        {"folder", "", "it is not a regular file"},
        {"to nothing", "", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat status;
        QString error;
        const krv::FileDescriptor file = krv::FolderWalk::openFileThroughLink(fixture.open, c.name, &status, &error);
        EXPECT_EQ(file.isValid(), c.reason.isEmpty());
        EXPECT_EQ(error, c.reason);
        QByteArray bytes;
        if (file.isValid()) {
            // Both texts, of 10 and 14 bytes, fit a bound of 100 and exceed 5. The second, refused
            // read gets the same array, and the comparison after the block still expects the full
            // content, so a refusal must leave what the array holds untouched.
            EXPECT_TRUE(krv::FolderWalk::readOpenFile(file.get(), status, 100, &bytes));
            EXPECT_FALSE(krv::FolderWalk::readOpenFile(file.get(), status, 5, &bytes, &error));
            EXPECT_EQ(error, "it is larger than 5 bytes");
        }
        EXPECT_EQ(bytes, c.bytes);
    }
}

} // namespace
