// A store's redirect of the folder it compared: which paths it reaches
// through the folder, for how long and in which thread, and how the file
// transport names a file that it reached so.


#include "Base/ErrorWords.h"
#include "FileBytes.h"
#include "IO/DataTreeIO.h"
#include "IO/IOManager.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"

#include <QDir>
#include <QStringList>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

using krv::test::RepositoryTest;

// Only a file directly in the folder, named by the folder's path, is
// reached through it: not one of a subfolder or of another folder, nor the
// folder itself. Only while the redirect lives, and only in the thread that
// made it: a store on the GUI thread leaves the segmentation's worker
// thread writing where it writes. A folder that is not open redirects
// nothing.
TEST_F(RepositoryTest, ARedirectReachesTheFilesOfItsFolderInItsOwnThreadWhileItLives)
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
    {
        const krv::RepositoryFolder::Redirect redirect(compared);
        for (const Case& c : cases)
            EXPECT_EQ(krv::RepositoryFolder::Redirect::pathOf(c.path), c.reached) << c.what;
        QString inAnotherThread;
        std::thread other([&] { inAnotherThread = krv::RepositoryFolder::Redirect::pathOf(file); });
        other.join();
        EXPECT_EQ(inAnotherThread, file) << "another thread reaches the file by its path";
    }
    EXPECT_EQ(krv::RepositoryFolder::Redirect::pathOf(file), file) << "by its path again once the redirect has gone";
    const krv::RepositoryFolder notOpen;
    const krv::RepositoryFolder::Redirect redirect(notOpen);
    EXPECT_EQ(krv::RepositoryFolder::Redirect::pathOf(file), file) << "a folder that is not open";
}

// Redirects nest, as a store inside another's work does: the innermost one
// that holds a file's folder decides, an outer one still reaches the files
// of its own folder meanwhile, and each outer one reaches them again once
// the ones inside it have gone.
TEST_F(RepositoryTest, NestedRedirectsEachReachTheirFolderAndTheInnermostDecides)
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

    const auto reached = [&] {
        return QStringList{krv::RepositoryFolder::Redirect::pathOf(patientFile), krv::RepositoryFolder::Redirect::pathOf(configurationFile)};
    };
    {
        const krv::RepositoryFolder::Redirect outer(patients);
        {
            const krv::RepositoryFolder::Redirect inner(configurations);
            EXPECT_EQ(reached(), QStringList({throughPatients, throughConfigurations})) << "each its own folder";
            {
                const krv::RepositoryFolder::Redirect innermost(patientsAgain);
                EXPECT_EQ(reached(), QStringList({throughPatientsAgain, throughConfigurations}))
                    << "the innermost decides";
            }
            EXPECT_EQ(reached(), QStringList({throughPatients, throughConfigurations})) << "the innermost gone";
        }
        EXPECT_EQ(reached(), QStringList({throughPatients, configurationFile})) << "the inner one gone";
    }
    EXPECT_EQ(reached(), QStringList({patientFile, configurationFile})) << "all gone";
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

    CaError error;
    {
        const krv::RepositoryFolder::Redirect redirect(compared);
        std::ostringstream out("new bytes");
        error = IOManager::storeStream(krv::URI::createFileURI(QString(), file), out);
    }
    EXPECT_NE(error, CaError::nullError);
    const QString words = krv::errorWords(error);
    EXPECT_TRUE(words.contains(file)) << words.toStdString();
    EXPECT_FALSE(words.contains("/proc/")) << words.toStdString();
    EXPECT_EQ(krv::test::bytesOf(file), "the other folder's");
    EXPECT_EQ(krv::test::namesIn(away + "/taken.bin"), QStringList()) << "nothing left in the folder compared";
}
