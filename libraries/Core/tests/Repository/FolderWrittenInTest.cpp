// The folder that a store writes in, given to the code that writes its
// items' binary parts: which paths it reaches through the folder, where a
// new file is named, and how the file transport names a file that it
// reached so.


#include "Base/ErrorWords.h"
#include "FileBytes.h"
#include "IO/DataTreeIO.h"
#include "IO/IOManager.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

#include <sstream>

using krv::test::RepositoryTest;

// Only a file directly in the folder, named by the folder's path, is
// reached through it: not one of a subfolder or of another folder, nor the
// folder itself. A folder that is not open leads nothing through it. A new
// file named without a store, or in the store that is the folder, is named
// there, by the folder's path; one named in another store is named there.
TEST_F(RepositoryTest, AFolderWrittenInReachesTheFilesThatLieDirectlyInIt)
{
    const QString folder = patientDir();
    const QString file = folder + "/fundus.png";
    const krv::RepositoryFolder compared = krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Patients);
    ASSERT_TRUE(compared.isUsable()) << compared.problem().toStdString();
    const QString through = compared.pathThrough("fundus.png");
    ASSERT_NE(through, file);
    struct Case
    {
        const char* what;
        QString path;
        QString reached;
    };
    const Case cases[] = {
        {"a file of the folder", file, through},
        {"the same, by a path not clean", folder + "/sub/../fundus.png", through},
        {"a file of a subfolder", folder + "/sub/fundus.png", folder + "/sub/fundus.png"},
        {"a file of a folder whose name starts alike", folder + "-old/fundus.png", folder + "-old/fundus.png"},
        {"a file of the folder above", rootDir() + "/fundus.png", rootDir() + "/fundus.png"},
        {"the folder itself", folder, folder},
        {"the folder by a name of its own", folder + "/.", folder + "/."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compared.reach(c.path), c.reached) << c.what;
    const krv::OpenedFolder notOpen;
    EXPECT_EQ(notOpen.reach(file), file) << "a folder that is not open";

    const krv::URI unnamed = IOManager::createUri(krv::URI(), "shot", &compared);
    EXPECT_EQ(QFileInfo(unnamed.path(QUrl::FullyDecoded)).path(), folder) << "named without a store";
    const krv::URI inStore =
        IOManager::createUri(krv::URI::createFileURI(QString(), folder + "/sub/.."), "shot", &compared);
    EXPECT_EQ(QFileInfo(inStore.path(QUrl::FullyDecoded)).path(), folder) << "named in the store that is the folder";
    const QString other = rootDir() + "/other";
    const krv::URI elsewhere = IOManager::createUri(krv::URI::createFileURI(QString(), other), "shot", &compared);
    EXPECT_EQ(QFileInfo(elsewhere.path(QUrl::FullyDecoded)).path(), other) << "named in another store";
}

// Two folders, and two openings of one folder, each reach the files of
// their own folder through their own descriptor, and those of the other
// folder by their paths: whichever folder a caller gives decides, and a
// store inside another's work gives its own.
TEST_F(RepositoryTest, EachFolderWrittenInReachesItsOwnFilesThroughItsOwnDescriptor)
{
    const krv::RepositoryFolder patients = krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Patients);
    const krv::RepositoryFolder configurations = krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Configurations);
    const krv::RepositoryFolder patientsAgain = krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Patients);
    for (const krv::RepositoryFolder* folder : {&patients, &configurations, &patientsAgain})
        ASSERT_TRUE(folder->isUsable()) << folder->problem().toStdString();
    const QString patientFile = patientDir() + "/fundus.png";
    const QString configurationFile = configDir() + "/layout.xml";
    const QString throughPatients = patients.pathThrough("fundus.png");
    const QString throughConfigurations = configurations.pathThrough("layout.xml");
    const QString throughPatientsAgain = patientsAgain.pathThrough("fundus.png");
    ASSERT_NE(throughPatients, throughPatientsAgain) << "two openings of one folder";

    const auto reached = [&](const krv::OpenedFolder& folder) {
        return QStringList{folder.reach(patientFile), folder.reach(configurationFile)};
    };
    EXPECT_EQ(reached(patients), QStringList({throughPatients, configurationFile})) << "the patient folder";
    EXPECT_EQ(reached(configurations), QStringList({patientFile, throughConfigurations}))
        << "the configuration folder";
    EXPECT_EQ(reached(patientsAgain), QStringList({throughPatientsAgain, configurationFile}))
        << "the patient folder opened again";
}

// A file that the transport writes through the folder compared, while
// another folder has the folder's name: what it reaches is the folder
// compared (where a folder under the file's name refuses the write), the
// other folder's file of that name stays as it is, and the failure names
// the file by the path it has, never by the path through the descriptor.
TEST_F(RepositoryTest, AFileWrittenThroughTheFolderComparedIsNamedByItsPath)
{
    const QString folder = patientDir();
    const QString away = rootDir() + "/away";
    const QString file = folder + "/taken.bin";
    ASSERT_TRUE(QDir().mkdir(file));
    const krv::RepositoryFolder compared = krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::Patients);
    ASSERT_TRUE(compared.isUsable()) << compared.problem().toStdString();
    ASSERT_TRUE(QDir().rename(folder, away));
    ASSERT_TRUE(QDir().mkdir(folder));
    krv::test::writeBytes(file, "the other folder's");

    std::ostringstream out("new bytes");
    const CaError error = IOManager::storeStream(krv::URI::createFileURI(QString(), file), out, &compared);
    EXPECT_NE(error, CaError::nullError);
    const QString words = krv::errorWords(error);
    EXPECT_TRUE(words.contains(file)) << words.toStdString();
    EXPECT_FALSE(words.contains("/proc/")) << words.toStdString();
    EXPECT_EQ(krv::test::bytesOf(file), "the other folder's");
    EXPECT_EQ(krv::test::namesIn(away + "/taken.bin"), QStringList()) << "nothing left in the folder compared";
}
