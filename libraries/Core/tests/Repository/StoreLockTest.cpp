// Stores and removals in a folder whose store lock cannot be used: they go
// on without it, as before locks existed, and the user is told so once for
// each folder, not at every store, and only once one went through.

#include "IO/DataIOManager.h"

#include "Data/Patient.h"
#include "IO/DataTreeIO.h"
#include "IO/LockFile.h"
#include "LogCapture.h"
#include "OtherUserChild.h"
#include "RepositoryFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using krv::test::RepositoryTest;

namespace {

// Words of the text the user is told, and only there.
const std::string toldMark = "are stored and removed without the lock";

int countOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

class UnusableStoreLock : public RepositoryTest
{
protected:
    // Makes folder the patient repository and stores a new patient there,
    // which takes no lock.
    DataPointer<Patient> patientIn(const QString& folder)
    {
        EXPECT_TRUE(QDir().mkpath(folder));
        krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri", directoryUri(folder).toString());
        DataPointer<Patient> patient(new Patient);
        patient->setName("Doe^Jane");
        EXPECT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
        return patient;
    }

    static QString lockPathIn(const QString& folder) { return folder + "/" + DataIOManager::storeLockName(); }

    // What went wrong when two stores and a removal of patient in folder
    // went on, without the store lock: empty when they did their work and
    // the user was told once, naming the folder and why. toldText, when
    // given, gets what the user was told.
    static std::string faultOfUnlockedWork(const DataPointer<Patient>& patient, const QString& folder,
                                           const std::string& why, std::string* toldText = nullptr)
    {
        const krv::test::LogCapture user("UWARNING");
        const krv::test::LogCapture log("WARNING");
        for (const char* name : {"Doe^Jane^First", "Doe^Jane^Second"}) {
            patient->setName(name);
            const CaError error = DataIOManager::storePatient(patient);
            if (error != CaError::nullError)
                return "a store failed: " + error.getMessage();
        }
        DataPointer<Patient> stored;
        if (DataIOManager::loadPatient(patient->location(), stored) != CaError::nullError
            || stored->getName() != "Doe^Jane^Second")
            return "the stores did not write the patient";
        const CaError removed = DataIOManager::removePatient(patient);
        if (removed != CaError::nullError)
            return "the removal failed: " + removed.getMessage();
        if (QFileInfo::exists(patient->location().path(QUrl::FullyDecoded)))
            return "the removal left the patient's file";
        const std::string told = user.text();
        if (toldText)
            *toldText = told;
        if (countOf(told, toldMark) != 1)
            return "the user was told " + std::to_string(countOf(told, toldMark)) + " times: " + told;
        if (told.find(folder.toStdString()) == std::string::npos || told.find(why) == std::string::npos)
            return "the user was not told the folder and why: " + told;
        if (countOf(log.text(), "without a lock") != 3)
            return "the log does not have each work without the lock: " + log.text();
        return {};
    }
};

TEST_F(UnusableStoreLock, WhatIsNoLockFileOfTheUsersLeavesTheWorkUnlockedAndIsToldOncePerFolder)
{
    const QString elsewhere = rootDir() + "/elsewhere";
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const struct
    {
        const char* what;
        std::function<bool(const QString& path)> make;
        // What the user is told is there.
        const char* why;
    } cases[] = {
        {"a named pipe", [](const QString& path) { return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0; },
         "named pipe"},
        {"a symbolic link to a file of the user's",
         [&](const QString& path) {
             QFile target(elsewhere + "/target");
             return target.open(QIODevice::WriteOnly) && QFile::link(target.fileName(), path);
         },
         "symbolic link"},
        {"a folder", [](const QString& path) { return QDir().mkdir(path); }, "a folder"},
        {"a file of the user's that holds data",
         [](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("<patient/>") == 10;
         },
         "it holds data, so it is not a lock file"},
    };
    // A folder of its own for each case: one told is not told again, but
    // another folder is.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = rootDir() + "/repository-" + QString::number(++index);
        const DataPointer<Patient> patient = patientIn(folder);
        ASSERT_TRUE(c.make(lockPathIn(folder)));
        std::string told;
        EXPECT_EQ(faultOfUnlockedWork(patient, folder, c.why, &told), "");
        // No program holds a lock on it: moved away, nothing of it is lost.
        EXPECT_NE(told.find("Move it out of the folder"), std::string::npos) << told;
    }
    EXPECT_EQ(QFile(elsewhere + "/target").size(), 0) << "the link was not written through";
}

// Work that fails anyway, its lock file unusable, tells only its own
// failure (here: another program stored the file), so that the user's action
// brings one box: nothing of the lock. The first store that goes through
// tells it, once; the one told is not told again.
TEST_F(UnusableStoreLock, WorkThatFailsTellsNothingOfTheLockUntilAStoreGoesThrough)
{
    const QString folder = rootDir() + "/repository";
    const DataPointer<Patient> patient = patientIn(folder);
    // Another program stores the patient, while the lock can still be used.
    {
        DataPointer<Patient> there;
        ASSERT_EQ(DataIOManager::loadPatient(patient->location(), there), CaError::nullError);
        there->setName("Doe^Jane^There");
        ASSERT_EQ(DataIOManager::storePatient(there), CaError::nullError);
    }
    ASSERT_TRUE(QFile::remove(lockPathIn(folder)));
    ASSERT_EQ(::mkfifo(QFile::encodeName(lockPathIn(folder)).constData(), 0600), 0);
    const krv::test::LogCapture user("UWARNING");
    patient->setName("Doe^Jane^Here");
    EXPECT_EQ(DataIOManager::storePatient(patient).getId(), DataIOManager::changedElsewhereError);
    EXPECT_EQ(DataIOManager::removePatient(patient).getId(), DataIOManager::changedElsewhereError);
    EXPECT_EQ(user.text(), "") << "told beside the failure";

    DataPointer<Patient> readAgain;
    ASSERT_EQ(DataIOManager::loadPatient(patient->location(), readAgain), CaError::nullError);
    for (const char* name : {"Doe^Jane^First", "Doe^Jane^Second"}) {
        readAgain->setName(name);
        ASSERT_EQ(DataIOManager::storePatient(readAgain), CaError::nullError);
    }
    EXPECT_EQ(countOf(user.text(), toldMark), 1) << user.text();
    EXPECT_NE(user.text().find(folder.toStdString()), std::string::npos) << user.text();
}

// A file system that cannot lock (a network mount without a lock service),
// stood in for by the lock call that fails as there: the lock file is fine
// and removing it would help nothing, so the user is told to let one
// program at a time work on the folder, not to remove the file.
TEST_F(UnusableStoreLock, AFileSystemThatCannotLockIsToldWithTheRemedyOfOneProgramAtATime)
{
    const QString folder = rootDir() + "/repository";
    const DataPointer<Patient> patient = patientIn(folder);
    struct NoLocks
    {
        NoLocks()
        {
            krv::LockFile::setLockCall([](int, bool) {
                errno = ENOLCK;
                return -1;
            });
        }
        ~NoLocks() { krv::LockFile::setLockCall({}); }
    } noLocks;
    std::string told;
    EXPECT_EQ(faultOfUnlockedWork(patient, folder, "its file system cannot lock it", &told), "");
    EXPECT_NE(told.find("Let only one program at a time work on the patients of this folder"), std::string::npos)
        << told;
    // The file is fine: neither the user nor the folder's owner is to
    // remove it.
    for (const char* remedy : {"Remove", "remove the lock file", "remove it", "ask the owner"})
        EXPECT_EQ(told.find(remedy), std::string::npos) << remedy << " in: " << told;
    EXPECT_TRUE(QFileInfo(lockPathIn(folder)).isFile()) << "the lock file stays";
}

TEST_F(UnusableStoreLock, AnotherUsersPrivateLockFileLeavesTheWorkUnlockedAndIsToldOnceWithItsOwner)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to make another user's file and to store as a third user in a child process";
    const QString folder = rootDir() + "/repository";
    const DataPointer<Patient> patient = patientIn(folder);
    const QString lockPath = lockPathIn(folder);
    {
        QFile file(lockPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The file of the other user; the folder, and the patient's file in it,
    // the storing user's.
    const krv::test::OtherUserChild::User storing;
    ASSERT_EQ(::chown(QFile::encodeName(lockPath).constData(), 61001, 61001), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(lockPath).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(rootDir()).constData(), 0755), 0);
    for (const QString& path : {folder, patient->location().path(QUrl::FullyDecoded)})
        ASSERT_EQ(::chown(QFile::encodeName(path).constData(), storing.uid, storing.gid), 0);

    // The file is named with its owner, and what the user is told to do
    // keeps that user's lock working: never to remove it.
    const krv::test::OtherUserChild child(storing, [&](const krv::test::OtherUserChild::Report& report) {
        std::string told;
        std::string fault = faultOfUnlockedWork(patient, folder, "it belongs to the user with the id 61001", &told);
        if (fault.empty() && told.find("Do not remove the file") == std::string::npos)
            fault = "not told to keep the file: " + told;
        for (const char* remedy : {"Remove", "remove it"}) {
            if (fault.empty() && told.find(remedy) != std::string::npos)
                fault = std::string("told \"") + remedy + "\": " + told;
        }
        if (!fault.empty())
            std::fprintf(stderr, "In the child: %s\n", fault.c_str());
        report(fault.empty() ? 'y' : 'n');
    });
    EXPECT_EQ(child.result(), 'y') << "the child's standard error says what went wrong";
    EXPECT_TRUE(QFileInfo(lockPath).isFile()) << "the other user's file stays";
}

} // namespace
