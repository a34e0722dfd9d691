// The private folder of a run's settings store: made in the first place
// that takes it, whatever TMPDIR is, and removed by a later start only when
// it is the user's own folder of a run that ended.

#include "Base/SettingsWorkFolder.h"
#include "IO/OpenFileLock.h"

#include "ChangedAgo.h"
#include "DamagedSettingsFiles.h"
#include "LogCapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using krv::SettingsWorkFolder;
using krv::test::changedAgo;
using krv::test::contentOf;
using krv::test::LogCapture;
using krv::test::writeBytes;

namespace {

// chmod sets the bits as given, without the umask, so modes such as 0777 and 01777 arrive whole.
bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

// mkpath also makes missing parents and succeeds when the folder is already there. Only the last
// folder gets the mode.
bool makeFolder(const QString& path, mode_t mode)
{
    return QDir().mkpath(path) && setMode(path, mode);
}

// Older than the folder of any run that is still starting.
constexpr qint64 twoHours = 2 * 60 * 60;
// The user nobody on Debian.
constexpr uid_t nobody = 65534;

// Whether another holder has the lock of the folder's lock file.
bool isLocked(const QString& folder)
{
    // Starts as false, so a call that returns without setting it reads as not locked.
    bool busy = false;
    struct stat status;
    // The returned descriptor is a temporary that ends with this statement, so only the flag is
    // used. The test asks from the process that holds the lock itself, so the lock must count per
    // opening of the file and not per process.
    krv::OpenFileLock::lockFile(krv::OpenFolder::openChosen(folder), "lock", &status, &busy);
    return busy;
}

// The places that must fail come before the good one, each for a different reason. The failures
// are compared as a whole list, so their order and their wording both count.
TEST(SettingsWorkFolder, IsMadeInTheFirstPlaceThatTakesItAndTellsWhyEachPlaceBeforeDidNot)
{
    const QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    writeBytes(root.filePath("file"), "not a folder");
    ASSERT_TRUE(makeFolder(root.filePath("open"), 0777));
    ASSERT_TRUE(makeFolder(root.filePath("unwritable"), 0500));
    ASSERT_TRUE(makeFolder(root.filePath("good"), 0700));
    // A missing place is reported and not created, although its parent would allow it.
    QStringList places = {"relative/place", root.filePath("missing"), root.filePath("file"), root.filePath("open")};
    QStringList expected = {"'relative/place': it is not an absolute path",
                            "'" + root.filePath("missing") + "': No such file or directory",
                            "'" + root.filePath("file") + "': Not a directory",
                            "'" + root.filePath("open")
                                + "': other users may rename what is in it (mode 0777, without the sticky bit)"};
    // Root writes into a folder of mode 0500 all the same.
    if (::geteuid() != 0) {
        // Place and reason are added together to keep the two lists in step. As root this place
        // would be taken and the good one never reached.
        places << root.filePath("unwritable");
        expected << "'" + root.filePath("unwritable") + "': Permission denied";
    }
    // The last place does not exist, so trying it would add a reason to the failures and break the
    // comparison.
    places << root.filePath("good") << root.filePath("never tried");

    QStringList failures;
    SettingsWorkFolder folder = SettingsWorkFolder::make(places, &failures);
    EXPECT_EQ(failures, expected);
    ASSERT_TRUE(folder.isValid());
    // Copied here because the path is still needed after remove().
    const QString path = folder.path();
    // The root's path is escaped, since a character such as a dot would otherwise act as a
    // pattern.
    EXPECT_TRUE(QRegularExpression("^" + QRegularExpression::escape(root.filePath("good"))
                                   + "/krv-settings-[0-9a-f]{6}$")
                    .match(path)
                    .hasMatch())
        << path.toStdString();
    // Qt keeps one hexadecimal digit for each class of user, so 0x0077 picks out group and others.
    // It is not an octal mode as chmod takes it.
    EXPECT_EQ(QFileInfo(path).permissions() & 0x0077, QFileDevice::Permissions());
    EXPECT_TRUE(isLocked(path)) << "the run holds its lock";
    // A folder of a shared place with the sticky bit, as /tmp, is taken.
    ASSERT_TRUE(makeFolder(root.filePath("sticky"), 01777));
    // Emptied so that the reasons gathered above cannot show up in the next comparison.
    failures.clear();
    EXPECT_TRUE(SettingsWorkFolder::make({root.filePath("sticky")}, &failures).isValid());
    EXPECT_EQ(failures, QStringList());

    folder.remove();
    EXPECT_FALSE(QFileInfo::exists(path));
    // Hidden entries count too, so a dot file left beside the removed folder would fail the test.
    EXPECT_EQ(QDir(root.filePath("good")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// The cases are all set up side by side in one place, a single call then cleans it, and each case
// is judged afterwards. One folder that is refused must therefore not keep the call from handling
// the others.
TEST(SettingsWorkFolder, AStartRemovesOnlyTheUsersOwnFoldersOfRunsThatEnded)
{
    const QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString place = root.filePath("place");
    ASSERT_TRUE(makeFolder(place, 0700));
    const QString outside = root.filePath("outside");
    ASSERT_TRUE(makeFolder(outside, 0700));
    writeBytes(outside + "/kept", "the user's");
    // A folder as a run makes it: its lock file, the stand-ins.
    const auto runFolder = [](const QString& path, bool lockFile) {
        if (!makeFolder(path, 0700) || !QDir().mkpath(path + "/user/korvel.example.org"))
            return false;
        writeBytes(path + "/user/korvel.example.org/Fovelan.conf", "A stand-in");
        // Without a lock file nothing tells whether the run has ended, so those cases are decided
        // by the folder's age.
        if (lockFile)
            writeBytes(path + "/lock", "");
        return true;
    };
    // One entry of the place: how it is set up, whether it must be gone afterwards, and the text
    // expected in the log, where %1 stands for its full path.
    struct Case
    {
        const char* what;
        QString name;
        std::function<bool(const QString& path)> make;
        bool removed;
        // What the log says of it; empty when it must not name it.
        std::string told;
        // Giving a folder to another user takes root's rights, so such a case is skipped in both
        // loops for anyone else.
        bool needsRoot = false;
    };
    // Declared outside the case that fills it, so that the lock outlasts the set-up and is still
    // held when the leftovers are removed.
    krv::FileDescriptor held;
    const std::vector<Case> cases = {
        {"a run that ended", "krv-settings-0a1b2c", [&](const QString& p) { return runFolder(p, true); }, true,
         "Removed %1, the private folder of a settings store that was ended"},
        {"a run that goes on", "krv-settings-3d4e5f",
         [&](const QString& p) {
             struct stat status;
             bool busy = false;
             if (!runFolder(p, true))
                 return false;
             // Takes the lock as a living run would. An invalid descriptor makes the set-up fail,
             // so the case cannot pass without a lock.
             held = krv::OpenFileLock::lockFile(krv::OpenFolder::openChosen(p), "lock", &status, &busy);
             return held.isValid();
         },
         false, ""},
        {"an older version's run, two hours old", "krv-settings-AbC123",
         [&](const QString& p) { return runFolder(p, false) && changedAgo(p, twoHours); }, true, "Removed %1"},
        {"a folder without a lock file made a minute ago", "krv-settings-XyZ789",
         [&](const QString& p) { return runFolder(p, false) && changedAgo(p, 60); }, false,
         "%1 was left as it is: it has no lock file and was made less than an hour ago"},
        {"a link to an ended run's folder", "krv-settings-link01",
         [&](const QString& p) {
             // The target's own name has more than six characters after the prefix, so it is no
             // candidate itself and only the link is judged.
             return runFolder(p + "-target", true) && QFile::link(p + "-target", p);
         },
         false, "%1 was left as it is: it is a symbolic link"},
        {"a file", "krv-settings-file01",
         [](const QString& p) {
             writeBytes(p, "the user's");
             return true;
         },
         false, "%1 was left as it is: it is not a folder"},
        {"a folder others may write to", "krv-settings-open01",
         [&](const QString& p) { return runFolder(p, true) && setMode(p, 0777); }, false,
         "%1 was left as it is: other users may write to it (mode 0777)"},
        {"a named pipe", "krv-settings-fifo01",
         [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, false,
         "%1 was left as it is: it is neither a regular file nor a folder"},
        {"a named pipe as its lock file", "krv-settings-pipe01",
         [&](const QString& p) {
             // The age is set last, because making the pipe in the folder renews the folder's time
             // of change. At two hours old the folder is not spared for its youth, only for its
             // lock file.
             return runFolder(p, false) && ::mkfifo(QFile::encodeName(p + "/lock").constData(), 0600) == 0
                    && changedAgo(p, twoHours);
         },
         false, "%1 was left as it is: its lock file could not be locked"},
        {"an ended run's folder that holds a link of the user's", "krv-settings-inner1",
         [&](const QString& p) { return runFolder(p, true) && QFile::link(outside + "/kept", p + "/kept"); }, false,
         "%1 was left in part: %1/kept: it is a symbolic link"},
        {"another user's", "krv-settings-other1",
         [&](const QString& p) {
             // Only the folder changes hands, and what is in it keeps its owner.
             return runFolder(p, true) && ::chown(QFile::encodeName(p).constData(), nobody, nobody) == 0;
         },
         false, "%1 was left as it is: it belongs to another user", true},
        // Names of other forms are never looked at.
        {"five characters", "krv-settings-abc12", [&](const QString& p) { return runFolder(p, true); }, false, ""},
        {"seven characters", "krv-settings-abc1234", [&](const QString& p) { return runFolder(p, true); }, false,
         ""},
        {"a hidden name", ".krv-settings-abc123", [&](const QString& p) { return runFolder(p, true); }, false, ""},
        {"a longer suffix", "krv-settings-abc123.bak", [&](const QString& p) { return runFolder(p, true); }, false,
         ""},
        {"another character", "krv-settings-ab_123", [&](const QString& p) { return runFolder(p, true); }, false,
         ""},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        // A case that was not set up would prove nothing, so the test stops here.
        ASSERT_TRUE(c.make(place + "/" + c.name)) << c.what;
    }

    // The captures start after the set-up. Both levels are joined below, so no case fixes the
    // level at which its message comes.
    const LogCapture warnings("WARNING");
    const LogCapture information("INFO");
    // The missing place comes first and must not keep the call from reaching the second.
    SettingsWorkFolder::removeLeftovers({root.filePath("missing"), place});
    const std::string log = warnings.text() + information.text();
    for (const Case& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        SCOPED_TRACE(c.what);
        const QString path = place + "/" + c.name;
        // exists() follows links and is false for one whose target is gone, so a link is asked for
        // separately.
        EXPECT_EQ(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !c.removed);
        // Each %1 is replaced, so "%1 was left in part: %1/kept" gets the path twice. A case
        // without a text requires that its path appears nowhere in the log.
        if (c.told.empty())
            EXPECT_EQ(log.find(path.toStdString()), std::string::npos) << log;
        else
            EXPECT_NE(log.find(QString::fromStdString(c.told).arg(path).toStdString()), std::string::npos) << log;
    }
    EXPECT_TRUE(QFileInfo::exists(place + "/krv-settings-link01-target/lock")) << "what a link leads to stays";
    // The folder krv-settings-inner1 holds a link to this file, and removing the folder's contents
    // must not reach through it.
    EXPECT_EQ(contentOf(outside + "/kept"), "the user's");
    // QTemporaryDir removes the rest, another user's folder as well.
    setMode(place + "/krv-settings-open01", 0700);
}

} // namespace
