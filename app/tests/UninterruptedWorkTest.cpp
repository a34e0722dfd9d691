// A scan's export staged and moved into the chosen folder, and the batch
// table's look at the patient files, where a signal interrupts their system
// calls, as it may on a FUSE or network mount: each call is made again, so
// that what they find and leave is what they find and leave without the
// signal. The calls are interrupted at the system's interface
// (InterruptedCalls), whoever makes them in this build's code: a call made
// straight to the system, past krv::SystemCall::uninterrupted, fails once and changes
// what is found.

#include "ExportStaging.h"
#include "PatientFilesLook.h"

#include "Data/Patient.h"
#include "FolderState.h"
#include "IO/DataIOManager.h"
#include "IO/MadeFolder.h"
#include "InterruptedCalls.h"
#include "QtPrinters.h"
#include "TemporaryFolderAt.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace krv::oct {
namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

void expectInterruptedAmong(const std::set<std::string>& interrupted, const std::set<std::string>& calls)
{
    for (const std::string& call : calls)
        EXPECT_EQ(interrupted.count(call), 1u) << call << " made and interrupted";
}

// A mount that shows every folder and file with the mode: the staging folder
// and the file that learns the mount's ways show it, whatever was asked for.
ExportStaging::Seams showingMode(QFileDevice::Permissions mode)
{
    ExportStaging::Seams seams;
    seams.staging = [mode](ExportStaging::Step step, const QString& path) {
        if (step == ExportStaging::Step::Made || step == ExportStaging::Step::Probed) {
            EXPECT_TRUE(QFile::setPermissions(path, mode));
        }
    };
    return seams;
}

// The export's files written into the staging folder, one moved to a free
// name of the chosen folder and one in place of a file there; the staging
// folder goes with the object.
QString exported(const QString& folder, const ExportStaging::Seams& seams)
{
    ExportStaging staging(folder, seams);
    QString error;
    if (!staging.open(&error))
        return "not opened: " + error;
    for (const QString name : {"scan.mhd", "layers.csv"}) {
        QFile file(staging.writePath() + "/" + name);
        if (!file.open(QIODevice::WriteOnly) || file.write(name.toUtf8()) < 0)
            return "not written: " + file.errorString();
    }
    staging.wrote({"scan.mhd", "layers.csv"});
    QStringList names;
    QStringList others;
    const bool listed = staging.files(&names, &others, &error);
    const bool moved = staging.moveToFreeName("scan.mhd", &error);
    const bool replaced = staging.moveReplacing("layers.csv", &error);
    return "listed " + yesNo(listed) + " " + names.join(' ') + " and " + others.join(' ') + ", moved " + yesNo(moved)
           + ", replaced " + yesNo(replaced) + error;
}

} // namespace

// Each case exports twice into folders made alike, holding a file that the
// export replaces: as it is, and with the first try of every system call of
// this build's code interrupted. The export finds and leaves the same both
// times, in the chosen folder and in the temporary one.
TEST(UninterruptedWork, AnExportIsStagedAndMovedAsItIsWithoutSignals)
{
    struct Case
    {
        const char* what;
        ExportStaging::Seams seams;
        std::set<std::string> calls;
    };
    const Case cases[] = {
        {"staged in a private folder of the chosen folder", {},
         {"openat", "mkdirat", "fstat", "stat", "fstatat", "renameat2", "renameat", "unlinkat"}},
        {"staged in the temporary folder where every user may write into the chosen one",
         showingMode(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                     | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                     | QFileDevice::WriteOther | QFileDevice::ExeOther),
         {"openat", "mkdirat", "fstat", "stat", "read", "write", "fsync", "renameat", "unlinkat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir root;
        const QString plainFolder = root.filePath("plain");
        const QString interruptedFolder = root.filePath("interrupted");
        for (const QString& folder : {plainFolder, interruptedFolder}) {
            ASSERT_TRUE(QDir().mkpath(folder));
            QFile replaced(folder + "/layers.csv");
            ASSERT_TRUE(replaced.open(QIODevice::WriteOnly));
            ASSERT_EQ(replaced.write("an older export"), 15);
        }
        // A temporary folder of the case's own: other test programs make
        // and remove folders in the system's meanwhile.
        QTemporaryDir temporary;
        ASSERT_TRUE(temporary.isValid());
        const krv::test::TemporaryFolderAt redirected(temporary.path());
        const QStringList temporaryBefore = krv::test::entriesOf(MadeFolder::temporaryFolderPath());

        const QString plain = exported(plainFolder, c.seams);
        std::set<std::string> interrupted;
        QString withSignals;
        {
            const krv::test::InterruptedCalls interruptions;
            withSignals = exported(interruptedFolder, c.seams);
            interrupted = interruptions.interrupted();
        }

        EXPECT_EQ(withSignals, plain);
        EXPECT_TRUE(plain.startsWith("listed yes layers.csv scan.mhd and , moved yes, replaced yes"))
            << plain.toStdString();
        EXPECT_EQ(krv::test::treeOf(interruptedFolder), krv::test::treeOf(plainFolder));
        EXPECT_EQ(krv::test::entriesOf(plainFolder), QStringList({"layers.csv", "scan.mhd"}));
        EXPECT_EQ(krv::test::entriesOf(MadeFolder::temporaryFolderPath()), temporaryBefore) << "nothing left there";
        expectInterruptedAmong(interrupted, c.calls);
    }
}

// The batch table's look at the patient files: the listing of the
// repository's folder and a look at each file find the same with signals.
TEST(UninterruptedWork, TheLookAtThePatientFilesFindsWhatItFindsWithoutSignals)
{
    for (const QString name : {"Doe^Jane", "Roe^Richard"}) {
        DataPointer<Patient> patient(new Patient);
        patient->setName(name);
        ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    }

    const PatientFilesLook plain = PatientFilesLook::take();
    std::set<std::string> interrupted;
    PatientFilesLook withSignals;
    {
        const krv::test::InterruptedCalls interruptions;
        withSignals = PatientFilesLook::take();
        interrupted = interruptions.interrupted();
    }

    EXPECT_TRUE(plain.isListed());
    EXPECT_TRUE(withSignals == plain);
    expectInterruptedAmong(interrupted, {"open", "fstat", "fstatat"});
}

} // namespace krv::oct
