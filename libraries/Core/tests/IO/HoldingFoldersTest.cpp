// Which folder of a piece of work a file lies in: by what the folders on
// its path are, whichever path reaches them, never by how the path is
// spelled.

#include "IO/HoldingFolders.h"

#include "ActingAs.h"
#include "IO/OpenFolder.h"
#include "QtPrinters.h"
#include "ScopedMount.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <iostream>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A patient folder A with its binary data folder Binary inside it, a folder
// of the work that went (Gone), and a name the user gave Binary once that
// leads nowhere now (OldMount/Binary, as a lab's mount point given up).
TEST(HoldingFolders, AFileLiesInTheInnermostFolderOfTheWorkThatAFolderOnItsPathIs)
{
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const QString root = QDir(made.path()).canonicalPath();
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    for (const char* folder : {"/A/Binary/HRA", "/A/Binary2", "/Elsewhere", "/Mount", "/Private"})
        ASSERT_TRUE(QDir().mkpath(root + folder));
    ASSERT_TRUE(QFile::link(root + "/A/Binary", root + "/LinkToBinary"));
    ASSERT_TRUE(QFile::link(root + "/A", root + "/LinkToA"));
    ASSERT_TRUE(QFile::link(root + "/A/Binary", root + "/Private/Link"));
    ASSERT_TRUE(QFile::link(root + "/Nowhere", root + "/Dead"));
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/Private").constData(), 0700), 0);
    krv::test::ScopedMount bound = krv::test::ScopedMount::bind(root + "/A/Binary", root + "/Mount");

    const krv::OpenFolder patients = krv::OpenFolder::openChosen(root + "/A");
    const krv::OpenFolder binary = krv::OpenFolder::openChosen(root + "/A/Binary");
    ASSERT_TRUE(patients.isOpen() && binary.isOpen());
    krv::HoldingFolders holding;
    ASSERT_EQ(holding.add(root + "/A", patients.descriptor()), 0);
    ASSERT_EQ(holding.add(root + "/A/Binary", binary.descriptor()), 1);
    ASSERT_EQ(holding.add(root + "/Gone", -1), 2);
    holding.addName(1, root + "/OldMount/Binary");

    struct Case
    {
        const char* what;
        QString path;
        int folder;
        QString below;
        QString spelling;
        bool needsMount = false;
    };
    const std::vector<Case> cases = {
        {"a file of the patient folder", root + "/A/p.xml", 0, "p.xml", root + "/A"},
        {"a file of the binary data folder inside it: the innermost", root + "/A/Binary/HRA/s.png", 1, "HRA/s.png",
         root + "/A/Binary"},
        {"a folder whose name begins with the binary data folder's is not it", root + "/A/Binary2/s.png", 0,
         "Binary2/s.png", root + "/A"},
        {"a link to the binary data folder", root + "/LinkToBinary/HRA/s.png", 1, "HRA/s.png",
         root + "/LinkToBinary"},
        {"a link to the patient folder, then the binary data folder in it", root + "/LinkToA/Binary/HRA/s.png", 1,
         "HRA/s.png", root + "/LinkToA/Binary"},
        {"the binary data folder bound at another place", root + "/Mount/HRA/s.png", 1, "HRA/s.png", root + "/Mount",
         true},
        {"a folder of the work that went, by its name", root + "/Gone/HRA/s.png", 2, "HRA/s.png", root + "/Gone"},
        {"a name the user gave the folder, which leads nowhere now", root + "/OldMount/Binary/HRA/s.png", 1,
         "HRA/s.png", root + "/OldMount/Binary"},
        {"written with steps up", root + "/Elsewhere/../A/Binary/s.png", 1, "s.png", root + "/A/Binary"},
        {"a folder of no work", root + "/Elsewhere/s.png", -1, QString(), QString()},
        {"a file missing from a folder of no work", root + "/Elsewhere/missing.png", -1, QString(), QString()},
        {"a relative path", QStringLiteral("A/Binary/s.png"), -1, QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsMount && !bound.mounted()) {
            std::cout << "Skipped: " << c.what << ": " << bound.reason().toStdString() << std::endl;
            continue;
        }
        const krv::HoldingFolders::Held held = holding.holding(c.path);
        EXPECT_EQ(held.folder, c.folder);
        EXPECT_EQ(held.below, c.below);
        EXPECT_EQ(held.spelling, c.spelling);
        EXPECT_EQ(held.unknown, QString());
    }

    // A path through a link that leads nowhere may have led into one of the
    // work's folders, and one through a folder that may not be entered may
    // lead there: nothing tells, and it says why, by the name that does not
    // lead on. Root enters every folder: it looks as the user nobody.
    {
        const krv::HoldingFolders::Held held = holding.holding(root + "/Dead/HRA/s.png");
        EXPECT_FALSE(held.isHeld());
        EXPECT_EQ(held.unknown, root + "/Dead: " + krv::OpenFolder::systemReason(ENOENT));
    }
    {
        std::unique_ptr<krv::test::ActingAs> acting;
        if (::geteuid() == 0) {
            acting = std::make_unique<krv::test::ActingAs>(65534, 65534, std::vector<gid_t>{});
            ASSERT_TRUE(acting->acting());
        } else {
            ASSERT_EQ(::chmod(QFile::encodeName(root + "/Private").constData(), 0), 0);
        }
        krv::HoldingFolders looking;
        looking.add(root + "/A/Binary", binary.descriptor());
        const krv::HoldingFolders::Held held = looking.holding(root + "/Private/Link/HRA/s.png");
        EXPECT_FALSE(held.isHeld());
        EXPECT_EQ(held.unknown, root + "/Private/Link: " + krv::OpenFolder::systemReason(EACCES));
    }
    ::chmod(QFile::encodeName(root + "/Private").constData(), 0700);
}

} // namespace
