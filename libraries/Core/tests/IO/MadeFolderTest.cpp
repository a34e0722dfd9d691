// A folder just made in a folder that others may write to: what took its
// name meanwhile is told from the folder made, and a mount that fixes the
// modes of folders from an attack.

#include "IO/MadeFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Verdict = krv::MadeFolder::Verdict;

const char* nameOf(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Closed:
        return "Closed";
    case Verdict::Replaced:
        return "Replaced";
    case Verdict::OpenToOthers:
        return "OpenToOthers";
    case Verdict::Failed:
        return "Failed";
    }
    return "?";
}

void chmodPath(const QString& path, mode_t mode)
{
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// Puts a folder of that mode in place of the one at path, with a file in it
// when filled.
void replaceByFolder(const QString& path, mode_t mode, bool filled)
{
    ASSERT_TRUE(QDir().rename(path, path + "-aside"));
    ASSERT_TRUE(QDir().mkdir(path));
    chmodPath(path, mode);
    if (filled) {
        QFile file(path + "/notes.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
}

TEST(MadeFolder, IsTheFolderMadeOnlyWhenNobodyElseCanHaveTakenItsName)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    struct Case
    {
        const char* what;
        // What happens to the folder made before it is opened.
        std::function<void(const QString& path)> meanwhile;
        // The mode that the mount shows for every folder and file; 0 where
        // it keeps modes.
        mode_t mount;
        Verdict verdict;
        bool needsRoot;
        // Whether the folder is shown as another user's, as a mount with
        // uid= shows every entry, or a folder of theirs would be: only root
        // can make one.
        bool shownAsOthers = false;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, 0, Verdict::Closed, false},
        {"a link to a folder of the user",
         [&](const QString& path) {
             ASSERT_TRUE(QDir().rename(path, path + "-aside"));
             ASSERT_TRUE(QFile::link(elsewhere.path(), path));
         },
         0, Verdict::Replaced, false},
        {"a file",
         [](const QString& path) {
             ASSERT_TRUE(QDir().rmdir(path));
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         },
         0, Verdict::Replaced, false},
        {"a private folder of the user's with a file", [](const QString& path) { replaceByFolder(path, 0700, true); },
         0, Verdict::Replaced, false},
        {"an empty folder open to all", [](const QString& path) { replaceByFolder(path, 0777, false); }, 0,
         Verdict::Replaced, false},
        {"an empty private folder of another user",
         [](const QString& path) {
             replaceByFolder(path, 0700, false);
             ASSERT_EQ(::chown(QFile::encodeName(path).constData(), 65534, 65534), 0);
         },
         0, Verdict::Replaced, true},
        {"a FAT mount with umask=022", [](const QString& path) { chmodPath(path, 0755); }, 0755, Verdict::Closed,
         false},
        {"a CIFS share with dir_mode=0777", [](const QString& path) { chmodPath(path, 0777); }, 0777,
         Verdict::OpenToOthers, false},
        {"an empty private folder shown as another user's",
         [](const QString& path) { replaceByFolder(path, 0700, false); }, 0, Verdict::Replaced, false, true},
        {"a CIFS share with uid= of another user and dir_mode=0755", [](const QString& path) { chmodPath(path, 0755); },
         0755, Verdict::OpenToOthers, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) {
            std::cout << "Skipped without root: " << c.what << std::endl;
            continue;
        }
        QTemporaryDir parent;
        ASSERT_TRUE(parent.isValid());
        const krv::OpenFolder folder = krv::OpenFolder::open(parent.path());
        ASSERT_TRUE(folder.makeFolder("made", 0700));
        if (c.meanwhile)
            c.meanwhile(parent.filePath("made"));
        const krv::MadeFolder made(
            folder, "made",
            [&c](const QString& probe) {
                if (c.mount != 0)
                    chmodPath(probe, c.mount);
            },
            [&c](struct stat& shown) {
                // Any user but the one the test runs as (which may be
                // nobody itself).
                if (c.shownAsOthers)
                    shown.st_uid = shown.st_gid = ::geteuid() == 65534 ? 65533 : 65534;
            });

        EXPECT_STREQ(nameOf(made.verdict()), nameOf(c.verdict));
        EXPECT_TRUE(made.error().isEmpty()) << made.error().toStdString();
        EXPECT_EQ(made.folder().isOpen(), c.verdict != Verdict::Replaced);
        // Nothing was written into the folder under judgement, and the file
        // that asked the mount for its ways is gone again.
        const QStringList left = QDir(parent.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System
                                                              | QDir::NoDotAndDotDot);
        EXPECT_TRUE(left.filter(".mode-probe").isEmpty()) << left.join(' ').toStdString();
        if (QFileInfo(parent.filePath("made")).isDir()) {
            EXPECT_EQ(QDir(parent.filePath("made")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                          .size(),
                      c.what == std::string("a private folder of the user's with a file") ? 1 : 0);
        }
    }
}

} // namespace
