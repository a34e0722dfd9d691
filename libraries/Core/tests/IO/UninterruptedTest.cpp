// The opens, looks and locks of the repository's files where a signal
// interrupts their system calls, as it may on a FUSE or network mount: each
// call is made again, so that what the work finds is what it finds without
// the signal (a folder that is there is never counted as gone).

#include "IO/Uninterrupted.h"

#include "IO/AtomicFile.h"
#include "IO/FolderIdentity.h"
#include "IO/LockFile.h"
#include "IO/OpenFolder.h"
#include "IO/ToolkitLockFile.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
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

} // namespace

// Each case runs its work twice on the same folder: as it is, and with the
// first try of every system call made through the retry interrupted. It
// finds the same both times, and the calls named were among those
// interrupted, so that none of them is left to take a signal for an answer.
TEST(Uninterrupted, EveryOpenLookAndLockIsMadeAgainWhereASignalInterruptsIt)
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
             opened.list(&names);
             struct stat status;
             const bool entry = opened.entryStatus("file", &status);
             const bool target = opened.targetStatus("link", &status) && S_ISREG(status.st_mode);
             const OpenFolder sub = opened.openFolder("sub");
             return "opened " + yesNo(opened.isOpen()) + error + ", " + names.join(' ') + ", entry " + yesNo(entry)
                    + ", through the link " + yesNo(target) + ", sub " + yesNo(sub.isOpen());
         },
         {"open", "openat", "fstatat"}},
        {"a folder that is not there",
         [](const QString& folder) {
             QString error;
             const OpenFolder opened = OpenFolder::open(folder + "/missing", &error);
             return "known " + yesNo(FolderIdentity::of(folder + "/missing").isKnown()) + ", opened "
                    + yesNo(opened.isOpen()) + ": " + error;
         },
         {"open"}},
        {"a file read, and one made complete",
         [](const QString& folder) {
             const OpenFolder opened = OpenFolder::open(folder);
             QByteArray bytes;
             struct stat status;
             QString error;
             const bool read = opened.readFile("file", 1024, &bytes, &status, &error);
             const krv::FileDescriptor made = opened.makeComplete("made", 0640, gid_t(-1), &status, &error);
             const bool complete = made.isValid() && (status.st_mode & 07777) == 0640;
             QFile::remove(folder + "/made");
             return "read " + yesNo(read) + " " + QString::fromUtf8(bytes) + ", made " + yesNo(complete) + error;
         },
         {"openat", "fstat"}},
        {"a file written in place of another",
         [](const QString& folder) {
             const OpenFolder opened = OpenFolder::open(folder);
             krv::AtomicFile file(opened, "written");
             const bool written = file.open() && file.write("new", 3) && file.commit();
             QFile::remove(folder + "/written");
             return "written " + yesNo(written) + file.errorString();
         },
         {"openat", "fstatat"}},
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
        const QString folder = root.filePath("folder");
        ASSERT_TRUE(QDir().mkpath(folder + "/sub"));
        QFile file(folder + "/file");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write("bytes"), 5);
        file.close();
        ASSERT_TRUE(QFile::link(folder + "/file", folder + "/link"));

        const QString plain = c.work(folder);
        std::set<std::string> interrupted;
        bool interruptNext = true;
        // The first try of each call is interrupted, the next one goes
        // through: a call made once only fails.
        krv::Uninterrupted::setSeam([&](const char* call) {
            const bool now = interruptNext;
            interruptNext = !interruptNext;
            if (now)
                interrupted.insert(call);
            return now;
        });
        const auto noSeam = qScopeGuard([] { krv::Uninterrupted::setSeam({}); });
        const QString withSignals = c.work(folder);
        krv::Uninterrupted::setSeam({});

        EXPECT_EQ(withSignals, plain);
        for (const std::string& call : c.calls)
            EXPECT_EQ(interrupted.count(call), 1u) << call << " made through the retry";
    }
}
