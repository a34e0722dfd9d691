// The patient table's look at the patient files and a piece of work in the
// repository, where a signal interrupts their system calls, as it may on a
// FUSE or network mount: each call is made again, so that what they find and
// leave is what they find and leave without the signal. The calls are
// interrupted at the system's interface (InterruptedCalls), whoever makes
// them in this build's code: a call made straight to the system, past
// krv::SystemCall::uninterrupted, fails once and changes what is found.

#include "QtPatientModelUpdateCheck.h"
#include "RepositoryWork.h"

#include "FolderState.h"
#include "GuiTestSession.h"
#include "IO/OpenFolder.h"
#include "IO/PatientListing.h"
#include "InterruptedCalls.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>

using krv::test::GuiTestSession;
using Stamp = QtPatientModelUpdateCheck::Stamp;

namespace {

QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

QString wordsOf(const Stamp& stamp)
{
    return QStringLiteral("missing %1, %2 bytes, modified %3, changed %4, inode %5")
        .arg(yesNo(stamp.missing))
        .arg(stamp.size)
        .arg(stamp.modified.toMSecsSinceEpoch())
        .arg(stamp.changed.toMSecsSinceEpoch())
        .arg(stamp.inode);
}

// What work found, once as it is and once with the first try of every
// system call of this build's code interrupted, and the calls interrupted.
struct Twice
{
    QString plain;
    QString interrupted;
    std::set<std::string> calls;
};

Twice twice(const std::function<QString()>& work)
{
    Twice found;
    found.plain = work();
    const krv::test::InterruptedCalls interruptions;
    found.interrupted = work();
    found.calls = interruptions.interrupted();
    return found;
}

void expectInterruptedAmong(const std::set<std::string>& interrupted, const std::set<std::string>& calls)
{
    for (const std::string& call : calls)
        EXPECT_EQ(interrupted.count(call), 1u) << call << " made and interrupted";
}

} // namespace

// The table lists the patient folder and looks at each file, by its entry in
// the folder it opened and, for the open patient's, by its path; a file gone
// is missing. Each look finds the same with signals.
TEST(UninterruptedWork, TheTablesLookAtThePatientFilesFindsWhatItFindsWithoutSignals)
{
    krv::test::storedPatient("Doe^Jane", "0001", Patient::Female, QDate(1970, 3, 4));
    krv::test::storedPatient("Roe^Richard", "0002", Patient::Male, QDate(1960, 1, 2));
    const QString gone = GuiTestSession::patientRepository() + "/gone.xml";

    const Twice found = twice([&gone] {
        CaError error;
        const krv::PatientListing listing = krv::PatientListing::list(&error);
        QStringList words = {QString::fromStdString(error.toString())};
        for (const krv::URI& file : listing.files()) {
            words << wordsOf(Stamp::ofEntry(listing, file)) + "; by its path: "
                         + wordsOf(Stamp::of(file.path(QUrl::FullyDecoded)));
        }
        words << "gone: " + wordsOf(Stamp::of(gone));
        return words.join('\n');
    });

    EXPECT_EQ(found.interrupted, found.plain);
    EXPECT_TRUE(found.plain.contains("missing no, ")) << found.plain.toStdString();
    EXPECT_TRUE(found.plain.contains("gone: missing yes")) << found.plain.toStdString();
    expectInterruptedAmong(found.calls, {"open", "fstat", "fstatat", "lstat"});
}

// A piece of work begun in a folder, its journal written and read back and
// the work ended: what it finds of the lock file's modes and of an entry's,
// and what it leaves, are the same with signals. The lock file shows a mode
// other than its own, as on a file system that keeps no modes: only a look
// at the lock that takes a signal for an answer takes the modes for kept.
TEST(UninterruptedWork, APieceOfRepositoryWorkDoesWhatItDoesWithoutSignals)
{
    QTemporaryDir root;
    const QString plainFolder = root.filePath("plain");
    const QString interruptedFolder = root.filePath("interrupted");
    for (const QString& folder : {plainFolder, interruptedFolder}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile entry(folder + "/entry");
        ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
        ASSERT_TRUE(entry.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::WriteGroup
                                         | QFileDevice::WriteOther));
    }
    int run = 0;

    const Twice found = twice([&] {
        const krv::OpenFolder folder = krv::OpenFolder::open(run++ == 0 ? plainFolder : interruptedFolder);
        QString reason;
        RepositoryWork work = RepositoryWork::begin(folder, RepositoryWork::importPrefix(), &reason);
        QFile::setPermissions(folder.pathOf(work.name() + RepositoryWork::lockSuffix()),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
        struct stat entry;
        folder.entryStatus("entry", &entry);
        const QString journal = work.name() + ".journal";
        const bool written = RepositoryWork::writeJournal(folder, journal, "the work's steps", &reason);
        QByteArray text;
        struct stat status;
        const bool read = RepositoryWork::readJournal(folder, journal, &text, &status, &reason);
        const QString words = "held " + yesNo(work.isHeld()) + ", modes kept " + yesNo(work.modesKept())
                              + ", the entry's problem \"" + work.entryProblem(entry) + "\", journal written "
                              + yesNo(written) + ", read " + yesNo(read) + ": " + QString::fromUtf8(text) + reason;
        work.end();
        folder.removeEntry(journal, status);
        return words;
    });

    EXPECT_EQ(found.interrupted, found.plain);
    EXPECT_TRUE(found.plain.startsWith("held yes, modes kept no, the entry's problem \"\", journal written yes"))
        << found.plain.toStdString();
    EXPECT_EQ(krv::test::treeOf(interruptedFolder), krv::test::treeOf(plainFolder));
    EXPECT_EQ(krv::test::entriesOf(plainFolder), QStringList("entry")) << "the lock and the journal gone";
    expectInterruptedAmong(found.calls, {"openat", "fchmod", "fcntl", "fstat", "fstatat", "write", "fsync",
                                          "renameat", "unlinkat"});
}
