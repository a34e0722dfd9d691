// The clean-up at the start of the program: it completes or removes only
// what this program left, reaches it only through folders it opened without
// following links, acts only on the user's own entries of the exact names it
// gives, and leaves and tells anything else. A second program on the same
// repositories never has its running work completed or swept.

#include "RepositoryRecovery.h"

#include "Base/QtMessageBoxLogger.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "FileReplacement.h"
#include "FileSystemTold.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "KilledAtStep.h"
#include "IO/FolderIdentity.h"
#include "IO/LeftEntries.h"
#include "IO/LockFile.h"
#include "IO/NamedRepositories.h"
#include "IO/OpenFolder.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"
#include "LogCapture.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "PatientContents.h"
#include "PatientFiles.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"
#include "RepositoryStaging.h"
#include "RepositorySteps.h"
#include "Screenshots.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using krv::test::GuiTestSession;
using krv::test::RepositorySwitch;

using krv::test::bytesOf;
using krv::test::writeFile;

namespace {

const QString token = QStringLiteral("0b1c2d3e-4f50-4a6b-8c7d-9e0f1a2b3c4d");
const QString staging = RepositoryStaging::folderPrefix() + token;
const QString anotherGuid = QStringLiteral("{5d0c9b34-7a1e-4f2b-9c6d-3e8f0a1b2c4d}");
// Who owns what the other user planted, when the test runs as root.
constexpr uid_t otherUser = 65534;

bool makeLink(const QString& target, const QString& link)
{
    return ::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0;
}

bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool setMode(const QString& path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

bool giveToOtherUser(const QString& path)
{
    return ::lchown(QFile::encodeName(path).constData(), otherUser, otherUser) == 0;
}

// Why the start leaves an entry given to the other user: it names that
// user as every message does.
QString othersEntry()
{
    return "it belongs to another user (" + krv::OpenFolder::userWords(otherUser) + ")";
}

bool makeSparse(const QString& path, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.resize(size);
}

// How the start tells another member's import or copies that it leaves.
const QString othersWork = QStringLiteral(", whose program finishes or removes its import or copies.");

// Every entry below folder as it is, links not followed: its kind, mode,
// owner and, for a small file, its bytes.
std::map<QString, QString> entriesBelow(const QString& folder)
{
    std::map<QString, QString> entries;
    QDirIterator entry(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (entry.hasNext()) {
        const QString path = entry.next();
        struct stat status;
        if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
            continue;
        QString what = QStringLiteral("mode %1 uid %2 ").arg(status.st_mode, 0, 8).arg(status.st_uid);
        if (S_ISLNK(status.st_mode))
            what += "link to " + QFile::symLinkTarget(path);
        else if (S_ISREG(status.st_mode) && status.st_size < 4096)
            what += QString::fromUtf8(bytesOf(path));
        else if (S_ISREG(status.st_mode))
            what += QStringLiteral("%1 bytes").arg(status.st_size);
        entries[path] = what;
    }
    return entries;
}

// Two repositories in a temporary folder, the user's own folder "docs"
// beside them, whose files must stay whatever the repositories hold, and a
// folder "other" that stands for the other user's side.
class Repositories
{
public:
    Repositories() : m_switch(patients(), binaryData())
    {
        EXPECT_TRUE(writeFile(docs() + "/a.txt", "the user's a"));
        EXPECT_TRUE(writeFile(docs() + "/sub/b.txt", "the user's b"));
        EXPECT_TRUE(writeFile(docs() + "/x.xml", "the user's x"));
        EXPECT_TRUE(QDir().mkpath(other()));
    }

    QString patients() const { return m_dir.path() + "/patients"; }
    QString binaryData() const { return m_dir.path() + "/binary"; }
    QString docs() const { return m_dir.path() + "/docs"; }
    QString other() const { return m_dir.path() + "/other"; }
    QString patient(const QString& name) const { return patients() + "/" + name; }
    QString binary(const QString& name) const { return binaryData() + "/" + name; }

    // Everything in the temporary folder.
    std::map<QString, QString> entries() const { return entriesBelow(m_dir.path()); }

private:
    QTemporaryDir m_dir;
    RepositorySwitch m_switch;
};

// Makes a private folder, and the folders up to it.
void makePrivateFolder(const QString& path)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
    ASSERT_TRUE(setMode(path, 0700));
}

// The staging folders of an import that the program left: the patient
// side with its "patients" folder, the binary-data side with a copied file.
void stageImport(const Repositories& repositories)
{
    makePrivateFolder(repositories.patient(staging));
    makePrivateFolder(repositories.patient(staging + "/patients"));
    makePrivateFolder(repositories.binary(staging));
    makePrivateFolder(repositories.binary(staging + "/data"));
    ASSERT_TRUE(writeFile(repositories.binary(staging + "/data/item/a.tif"), "slice"));
}

void writeImportJournal(const Repositories& repositories, const QByteArray& text)
{
    const QString journal = repositories.patient(staging + "/journal");
    ASSERT_TRUE(writeFile(journal, text));
    ASSERT_TRUE(setMode(journal, 0600));
}

// What the repositories' logs say while the object lives, all channels in
// one text.
class Logs
{
public:
    std::string text() const { return m_errors.text() + m_warnings.text() + m_infos.text(); }

private:
    krv::test::LogCapture m_errors{"ERROR"};
    krv::test::LogCapture m_warnings{"WARNING"};
    krv::test::LogCapture m_infos{"INFO"};
};

// The first line of the log text that names path; empty when none does.
QString lineNaming(const std::string& text, const QString& path)
{
    for (const QString& line : QString::fromStdString(text).split('\n')) {
        if (line.contains(path))
            return line;
    }
    return QString();
}

struct Case
{
    const char* what;
    std::function<void(const Repositories&)> make;
    // A line of the log: "<path below the temporary folder>: <why>".
    std::function<QString(const Repositories&)> told;
    bool needsRoot = false;
};

// Only root can give an entry to another user: such a case is left out,
// and said so, for a plain user.
bool skipWithoutRoot(const char* what, bool needsRoot)
{
    if (!needsRoot || ::geteuid() == 0)
        return false;
    std::cout << "Skipped without root: " << what << std::endl;
    return true;
}

bool skipWithoutRoot(const Case& c)
{
    return skipWithoutRoot(c.what, c.needsRoot);
}

} // namespace

// ---- the staging of an import --------------------------------------------------

TEST(RepositoryRecovery, AnImportsStagingIsLeftAndToldUnlessBothFoldersAndWhatTheyHoldAreTheUsersOwn)
{
    const std::vector<Case> cases = {
        {"a link to the user's folder in the patient repository, a real folder in the binary-data one",
         [](const Repositories& r) {
             stageImport(r);
             ASSERT_TRUE(QDir(r.patient(staging)).removeRecursively());
             ASSERT_TRUE(makeLink(r.docs(), r.patient(staging)));
         },
         [](const Repositories& r) { return r.patient(staging) + ": it is a symbolic link"; }},
        {"a link to the user's folder in the binary-data repository, a real folder in the patient one",
         [](const Repositories& r) {
             stageImport(r);
             ASSERT_TRUE(QDir(r.binary(staging)).removeRecursively());
             ASSERT_TRUE(makeLink(r.docs(), r.binary(staging)));
         },
         [](const Repositories& r) { return r.binary(staging) + ": it is a symbolic link"; }},
        {"a pipe under the staging's name",
         [](const Repositories& r) {
             stageImport(r);
             ASSERT_TRUE(QDir(r.binary(staging)).removeRecursively());
             ASSERT_TRUE(makeFifo(r.binary(staging)));
         },
         [](const Repositories& r) { return r.binary(staging) + ": it is not a folder"; }},
        {"a staging folder that others may write to",
         [](const Repositories& r) {
             stageImport(r);
             ASSERT_TRUE(setMode(r.binary(staging), 0777));
         },
         [](const Repositories& r) { return r.binary(staging) + ": other users may write to it (mode 0777)"; }},
        {"another user's staging folder",
         [](const Repositories& r) {
             stageImport(r);
             ASSERT_TRUE(giveToOtherUser(r.patient(staging)));
         },
         // Another member's work, for that member's program: an
         // informational line, no error.
         [](const Repositories& r) {
             return r.patient(staging) + " was left as it is: " + othersEntry() + othersWork;
         },
         true},
        {"a pipe as its journal",
         [](const Repositories& r) {
             stageImport(r);
             ASSERT_TRUE(makeFifo(r.patient(staging + "/journal")));
         },
         [](const Repositories& r) { return r.patient(staging + "/journal") + ": it is not a regular file"; }},
        {"a folder as its journal",
         [](const Repositories& r) {
             stageImport(r);
             makePrivateFolder(r.patient(staging + "/journal"));
         },
         [](const Repositories& r) { return r.patient(staging + "/journal") + ": it is not a regular file"; }},
        {"a sparse journal of 2 GB",
         [](const Repositories& r) {
             stageImport(r);
             ASSERT_TRUE(makeSparse(r.patient(staging + "/journal"), qint64(2) << 30));
             ASSERT_TRUE(setMode(r.patient(staging + "/journal"), 0600));
         },
         [](const Repositories& r) {
             return r.patient(staging + "/journal") + ": it is larger than 33554432 bytes";
         }},
        {"a journal that others may write to",
         [](const Repositories& r) {
             stageImport(r);
             writeImportJournal(r, R"({"data":["item"],"patients":[]})");
             ASSERT_TRUE(setMode(r.patient(staging + "/journal"), 0666));
         },
         [](const Repositories& r) {
             return r.patient(staging + "/journal") + ": other users may write to it (mode 0666)";
         }},
        {"another user's journal",
         [](const Repositories& r) {
             stageImport(r);
             writeImportJournal(r, R"({"data":["item"],"patients":[]})");
             ASSERT_TRUE(giveToOtherUser(r.patient(staging + "/journal")));
         },
         [](const Repositories& r) {
             return r.patient(staging + "/journal") + ": " + othersEntry();
         },
         true},
        {"a pipe as its lock file",
         [](const Repositories& r) {
             stageImport(r);
             ASSERT_TRUE(makeFifo(r.patient(staging + ".lock")));
         },
         [](const Repositories& r) { return r.patient(staging + ".lock") + ": it is not a regular file"; }},
        {"another user's lock file",
         [](const Repositories& r) {
             stageImport(r);
             ASSERT_TRUE(writeFile(r.patient(staging + ".lock"), ""));
             ASSERT_TRUE(setMode(r.patient(staging + ".lock"), 0600));
             ASSERT_TRUE(giveToOtherUser(r.patient(staging + ".lock")));
         },
         [](const Repositories& r) {
             return r.patient(staging + ".lock") + " was left as it is: " + othersEntry() + othersWork;
         },
         true},
        {"a journal that names a path",
         [](const Repositories& r) {
             stageImport(r);
             writeImportJournal(r, R"({"data":["../../docs"],"patients":[]})");
         },
         [](const Repositories& r) {
             return r.patient(staging + "/journal")
                    + ": it is no journal of an import, or it names entries outside its staging";
         }},
        {"a journal whose data folder is a link to the user's folder",
         [](const Repositories& r) {
             stageImport(r);
             writeImportJournal(r, R"({"data":["sub"],"patients":[]})");
             ASSERT_TRUE(QDir(r.binary(staging + "/data")).removeRecursively());
             ASSERT_TRUE(makeLink(r.docs(), r.binary(staging + "/data")));
         },
         [](const Repositories& r) { return r.binary(staging + "/data") + ": it is a symbolic link"; }},
        {"a journal whose data folder is another user's",
         [](const Repositories& r) {
             stageImport(r);
             writeImportJournal(r, R"({"data":["item"],"patients":[]})");
             ASSERT_TRUE(giveToOtherUser(r.binary(staging + "/data")));
         },
         [](const Repositories& r) {
             return r.binary(staging + "/data") + ": " + othersEntry();
         },
         true},
        {"a journal that names a file as a data folder",
         [](const Repositories& r) {
             stageImport(r);
             writeImportJournal(r, R"({"data":["item"],"patients":[]})");
             ASSERT_TRUE(QDir(r.binary(staging + "/data/item")).removeRecursively());
             ASSERT_TRUE(writeFile(r.binary(staging + "/data/item"), "a file"));
         },
         [](const Repositories& r) { return r.binary(staging + "/data/item") + ": it is not a folder"; }},
        {"a journal whose patients folder is a link to the user's folder",
         [](const Repositories& r) {
             stageImport(r);
             writeImportJournal(r, R"({"data":[],"patients":["x.xml"]})");
             ASSERT_TRUE(QDir(r.patient(staging + "/patients")).removeRecursively());
             ASSERT_TRUE(makeLink(r.docs(), r.patient(staging + "/patients")));
         },
         [](const Repositories& r) { return r.patient(staging + "/patients") + ": it is a symbolic link"; }},
        {"a journal that names a link to the user's file",
         [](const Repositories& r) {
             stageImport(r);
             writeImportJournal(r, R"({"data":[],"patients":["x.xml"]})");
             ASSERT_TRUE(makeLink(r.docs() + "/x.xml", r.patient(staging + "/patients/x.xml")));
         },
         [](const Repositories& r) { return r.patient(staging + "/patients/x.xml") + ": it is a symbolic link"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (skipWithoutRoot(c))
            continue;
        const Repositories repositories;
        c.make(repositories);
        const std::map<QString, QString> before = repositories.entries();
        const Logs logs;
        RepositoryRecovery::run();
        EXPECT_EQ(repositories.entries(), before) << "left as it is, and nothing outside touched";
        EXPECT_NE(logs.text().find(c.told(repositories).toStdString()), std::string::npos) << logs.text();
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "The cases of another user's entries need root.";
}

TEST(RepositoryRecovery, AStagingSwappedAfterItWasCheckedIsNeverFollowedNorTakenForTheOneChecked)
{
    struct Swap
    {
        const char* what;
        QByteArray journal;
        // What the other user renames and replaces: by a link to docs, or by
        // the user's own folder "mine" of the same repository.
        QString swapped;
        bool byUsersFolder;
        // What stays of the staging in the end, and what was put in place.
        QStringList kept;
        QStringList placed;
    };
    const std::vector<Swap> swaps = {
        {"an import that never got to its journal: the binary-data staging folder", QByteArray(), "binary", false,
         {"binary/moved/data/item/a.tif"}, {}},
        {"an import that never got to its journal: the patient staging folder", QByteArray(), "patients", false,
         {"patients/moved/patients"}, {}},
        {"an import whose journal was written: its data folder", R"({"data":["item"],"patients":[]})",
         "binary/" + staging + "/data", false, {}, {"binary/item/a.tif"}},
        {"an import that never got to its journal: the binary-data staging folder, by the user's folder",
         QByteArray(), "binary", true, {"binary/moved/data/item/a.tif"}, {}},
    };
    for (const Swap& swap : swaps) {
        SCOPED_TRACE(swap.what);
        const Repositories repositories;
        stageImport(repositories);
        if (!swap.journal.isEmpty())
            writeImportJournal(repositories, swap.journal);
        const QString root = QFileInfo(repositories.patients()).path() + "/";
        const QString swapped = swap.swapped.contains('/') ? root + swap.swapped
                                                           : root + swap.swapped + "/" + staging;
        const QString mine = root + swap.swapped.section('/', 0, 0) + "/mine";
        ASSERT_TRUE(writeFile(mine + "/notes.txt", "the user's notes"));
        const std::map<QString, QString> docs = entriesBelow(repositories.docs());
        const auto previous = RepositorySteps::setObserver([&](const char* step) {
            if (std::string(step) != "clean-up: staging checked")
                return;
            ASSERT_TRUE(QDir().rename(swapped, QFileInfo(swapped).path() + "/moved"));
            if (swap.byUsersFolder)
                ASSERT_TRUE(QDir().rename(mine, swapped));
            else
                ASSERT_TRUE(makeLink(repositories.docs(), swapped));
        });
        const Logs logs;
        RepositoryRecovery::run();
        RepositorySteps::setObserver(previous);
        EXPECT_EQ(entriesBelow(repositories.docs()), docs);
        for (const QString& entry : swap.kept + swap.placed)
            EXPECT_TRUE(QFileInfo::exists(root + entry)) << entry.toStdString();
        const QString reason = swap.byUsersFolder ? ": it was replaced by another entry meanwhile"
                                                  : ": it is a symbolic link";
        EXPECT_NE(logs.text().find((swapped + reason).toStdString()), std::string::npos) << logs.text();
        EXPECT_EQ(bytesOf((swap.byUsersFolder ? swapped : mine) + "/notes.txt"), "the user's notes");
    }
}

// ---- the journal of a removal --------------------------------------------------

namespace {

const QString removalPrefix = QStringLiteral(".patient-removal-");

// A patient of the repositories whose removal was ended after its journal
// was written, and the files the journal names.
struct EndedRemoval
{
    DataPointer<Patient> patient;
    QString file;
    QString journal;
    QString lock;
    QStringList binaryFiles;
};

// A patient named name, not stored, whose one study names each of files,
// one item each.
DataPointer<Patient> patientNaming(const QString& name, const QStringList& files)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName(name);
    auto* study = new Study;
    study->setId("Study_0");
    patient->addStudy(study, true);
    for (const QString& file : files) {
        auto* item = new KeyValueData(QFileInfo(file).fileName());
        EXPECT_EQ(item->setUri("FileURI", krv::URI::createFileURI("text", file)), CaError::nullError);
        study->addData(item, QString(), true);
    }
    return patient;
}

// The same in patients and binaryData, the folders that the settings name.
EndedRemoval endRemovalIn(const QString& patients, const QString& binaryData)
{
    EndedRemoval removal;
    for (const char* name : {"a.tif", "b.tif"}) {
        const QString file = binaryData + QStringLiteral("/Doe_Jane/%1").arg(name);
        EXPECT_TRUE(writeFile(file, name));
        removal.binaryFiles << file;
    }
    removal.patient = patientNaming("Doe^Jane", removal.binaryFiles);
    EXPECT_EQ(DataIOManager::storePatient(removal.patient), CaError::nullError);
    removal.file = removal.patient->location().path(QUrl::FullyDecoded);
    const DataPointer<Patient> patient = removal.patient;
    const QString killedAt = krv::test::runKilledAtStep([patient] { PatientFiles::remove(patient); }, 1);
    EXPECT_EQ(killedAt, "removal: journal written");
    const QStringList journals = QDir(patients).entryList({removalPrefix + "*.journal"}, QDir::Files | QDir::Hidden);
    EXPECT_EQ(journals.size(), 1);
    if (!journals.isEmpty()) {
        removal.journal = patients + "/" + journals.first();
        removal.lock = removal.journal.left(removal.journal.size() - QStringLiteral(".journal").size()) + ".lock";
    }
    return removal;
}

EndedRemoval endRemoval(const Repositories& repositories)
{
    return endRemovalIn(repositories.patients(), repositories.binaryData());
}

// Puts what make leaves in the journal's place, the journal itself moved
// to the other user's folder.
void replaceJournal(const EndedRemoval& removal, const Repositories& repositories,
                    const std::function<void(const QString&)>& make)
{
    ASSERT_TRUE(QFile::rename(removal.journal, repositories.other() + "/journal"));
    make(removal.journal);
}

void rewriteJournal(const EndedRemoval& removal, const std::function<void(QJsonObject&)>& change)
{
    QJsonObject journal = QJsonDocument::fromJson(bytesOf(removal.journal)).object();
    change(journal);
    QFile file(removal.journal);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(journal).toJson());
}

struct RemovalCase
{
    const char* what;
    std::function<void(const EndedRemoval&, const Repositories&)> make;
    // The patient file and the binary files a.tif, b.tif: whether each
    // stays.
    std::vector<bool> stays;
    std::function<QString(const EndedRemoval&)> told;
    // Whether the journal was refused: it stays then, and nothing goes.
    bool refused = true;
    bool needsRoot = false;
    // Whether the patient's binary-data folder stays when its files go.
    bool folderStays = false;
};

} // namespace

TEST(RepositoryRecovery, ARemovalIsFinishedOnlyFromTheUsersOwnJournalAndOnlyForTheFilesItNamed)
{
    const auto same = [](const EndedRemoval&, const Repositories&) {};
    const std::vector<RemovalCase> cases = {
        {"the journal as the removal left it", same, {false, false, false},
         [](const EndedRemoval& r) { return "The removal of the patient file " + r.file; }, false},
        {"a link to the journal", [](const EndedRemoval& r, const Repositories& repositories) {
             replaceJournal(r, repositories, [&](const QString& path) {
                 ASSERT_TRUE(makeLink(repositories.other() + "/journal", path));
             });
         },
         {true, true, true}, [](const EndedRemoval& r) { return r.journal + ": it is a symbolic link"; }},
        {"a pipe in the journal's place", [](const EndedRemoval& r, const Repositories& repositories) {
             replaceJournal(r, repositories, [](const QString& path) { ASSERT_TRUE(makeFifo(path)); });
         },
         {true, true, true}, [](const EndedRemoval& r) { return r.journal + ": it is not a regular file"; }},
        {"a folder in the journal's place", [](const EndedRemoval& r, const Repositories& repositories) {
             replaceJournal(r, repositories, [](const QString& path) { makePrivateFolder(path); });
         },
         {true, true, true}, [](const EndedRemoval& r) { return r.journal + ": it is not a regular file"; }},
        {"a sparse file of 2 GB in the journal's place", [](const EndedRemoval& r, const Repositories& repositories) {
             replaceJournal(r, repositories, [](const QString& path) {
                 ASSERT_TRUE(makeSparse(path, qint64(2) << 30));
                 ASSERT_TRUE(setMode(path, 0600));
             });
         },
         {true, true, true}, [](const EndedRemoval& r) { return r.journal + ": it is larger than 33554432 bytes"; }},
        {"a journal others may write to", [](const EndedRemoval& r, const Repositories&) {
             ASSERT_TRUE(setMode(r.journal, 0666));
         },
         {true, true, true},
         [](const EndedRemoval& r) { return r.journal + ": other users may write to it (mode 0666)"; }},
        {"a journal another user planted", [](const EndedRemoval& r, const Repositories&) {
             ASSERT_TRUE(giveToOtherUser(r.journal));
         },
         {true, true, true},
         [](const EndedRemoval& r) { return r.journal + ": " + othersEntry(); }, true, true},
        {"a damaged journal", [](const EndedRemoval& r, const Repositories&) {
             const QByteArray bytes = bytesOf(r.journal);
             QFile file(r.journal);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(bytes.left(bytes.size() / 2));
         },
         {true, true, true},
         [](const EndedRemoval& r) {
             return r.journal + ": it is no journal of a patient's removal that this program wrote";
         }},
        {"a journal that names a path for the patient file", [](const EndedRemoval& r, const Repositories&) {
             rewriteJournal(r, [](QJsonObject& journal) { journal["file"] = "../docs/x.xml"; });
         },
         {true, true, true},
         [](const EndedRemoval& r) {
             return r.journal + ": it is no journal of a patient's removal that this program wrote";
         }},
        {"a journal that names an entry of the program's own", [](const EndedRemoval& r, const Repositories&) {
             rewriteJournal(r, [](QJsonObject& journal) {
                 QJsonArray files = journal["files"].toArray();
                 QJsonObject first = files.at(0).toObject();
                 first["path"] = staging + "/data/a.tif";
                 files[0] = first;
                 journal["files"] = files;
             });
         },
         {true, true, true},
         [](const EndedRemoval& r) {
             return r.journal + ": it is no journal of a patient's removal that this program wrote";
         }},
        {"a pipe as its lock file", [](const EndedRemoval& r, const Repositories&) {
             ASSERT_TRUE(QFile::remove(r.lock));
             ASSERT_TRUE(makeFifo(r.lock));
         },
         {true, true, true}, [](const EndedRemoval& r) { return r.lock + ": it is not a regular file"; }},
        {"a patient file written again since", [](const EndedRemoval& r, const Repositories&) {
             r.patient->setName("Doe^Jane^Again");
             ASSERT_EQ(DataIOManager::store(r.patient.get()), CaError::nullError);
         },
         {true, true, true},
         [](const EndedRemoval& r) {
             return "The patient file " + r.file
                    + " was kept: it is not the file whose removal was ended: it was written or replaced since";
         }, false},
        {"a journal of another patient than its file holds", [](const EndedRemoval& r, const Repositories&) {
             rewriteJournal(r, [](QJsonObject& journal) { journal["patient"] = anotherGuid; });
         },
         {true, true, true},
         [](const EndedRemoval& r) {
             return "The patient file " + r.file + " was kept: it does not hold the patient " + anotherGuid;
         }, false},
        {"a binary file written again since", [](const EndedRemoval& r, const Repositories&) {
             ASSERT_TRUE(writeFile(r.binaryFiles.at(0), "written again"));
         },
         {false, true, false},
         [](const EndedRemoval& r) {
             return QFileInfo(r.binaryFiles.at(0)).canonicalFilePath()
                    + ": it is not the file that the removal named: it was written or replaced since";
         }, false},
        {"a patient file of another user", [](const EndedRemoval& r, const Repositories&) {
             ASSERT_TRUE(giveToOtherUser(r.file));
         },
         {true, true, true},
         [](const EndedRemoval& r) {
             return "The patient file " + r.file + " was kept: " + othersEntry();
         },
         false, true},
        {"a binary-data folder of another user", [](const EndedRemoval& r, const Repositories&) {
             ASSERT_TRUE(giveToOtherUser(QFileInfo(r.binaryFiles.at(0)).path()));
         },
         {false, false, false}, [](const EndedRemoval& r) { return "The removal of the patient file " + r.file; },
         false, true, true},
        {"a binary file of another user", [](const EndedRemoval& r, const Repositories&) {
             ASSERT_TRUE(giveToOtherUser(r.binaryFiles.at(1)));
         },
         {false, false, true},
         [](const EndedRemoval& r) {
             return QFileInfo(r.binaryFiles.at(1)).canonicalFilePath() + ": " + othersEntry();
         },
         false, true},
    };
    for (const RemovalCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (skipWithoutRoot(c.what, c.needsRoot))
            continue;
        const Repositories repositories;
        const EndedRemoval removal = endRemoval(repositories);
        ASSERT_FALSE(removal.journal.isEmpty());
        const std::map<QString, QString> docs = entriesBelow(repositories.docs());
        c.make(removal, repositories);
        const Logs logs;
        RepositoryRecovery::run();
        const QStringList files = QStringList{removal.file} + removal.binaryFiles;
        for (int i = 0; i < files.size(); ++i)
            EXPECT_EQ(QFileInfo::exists(files.at(i)), c.stays.at(std::size_t(i))) << files.at(i).toStdString();
        const bool filesStay = c.stays.at(1) || c.stays.at(2);
        EXPECT_EQ(QFileInfo::exists(QFileInfo(removal.binaryFiles.at(0)).path()), filesStay || c.folderStays);
        EXPECT_EQ(entriesBelow(repositories.docs()), docs);
        EXPECT_NE(logs.text().find(c.told(removal).toStdString()), std::string::npos) << logs.text();
        // A journal goes once its removal was finished, whatever stayed.
        EXPECT_EQ(QFileInfo::exists(removal.journal) || QFileInfo(removal.journal).isSymLink(), c.refused);
    }
}

// In a patient folder a group shares, another member's removal (its journal
// and lock file that member's) is that member's program's to finish: this
// user's start leaves it whole and says so in one informational line, with
// no error about entries it may not open.
TEST(RepositoryRecovery, AnotherMembersRemovalIsLeftToItsProgramWithoutAnError)
{
    if (skipWithoutRoot("another member's removal", true))
        return;
    const Repositories repositories;
    const EndedRemoval removal = endRemoval(repositories);
    ASSERT_FALSE(removal.journal.isEmpty());
    ASSERT_TRUE(giveToOtherUser(removal.journal));
    ASSERT_TRUE(giveToOtherUser(removal.lock));
    const krv::test::LogCapture errors("ERROR");
    const krv::test::LogCapture infos("INFO");

    RepositoryRecovery::run();

    for (const QString& entry : QStringList{removal.journal, removal.lock} + removal.binaryFiles)
        EXPECT_TRUE(QFileInfo::exists(entry)) << entry.toStdString();
    EXPECT_EQ(errors.text(), "");
    const std::string told = infos.text();
    EXPECT_NE(told.find("is that user's program's to finish"), std::string::npos) << told;
}

TEST(RepositoryRecovery, AFolderOfARemovalSwappedForALinkIsNeverFollowed)
{
    // The user's folder holds a second name of the last file of the
    // removal: only the link would lead to it.
    for (const bool beforeStart : {true, false}) {
        SCOPED_TRACE(beforeStart ? "swapped before the start" : "swapped after the first file was deleted");
        const Repositories repositories;
        const EndedRemoval removal = endRemoval(repositories);
        const QString folder = QFileInfo(removal.binaryFiles.at(1)).path();
        ASSERT_EQ(::link(QFile::encodeName(removal.binaryFiles.at(1)).constData(),
                         QFile::encodeName(repositories.docs() + "/b.tif").constData()),
                  0);
        const std::map<QString, QString> docs = entriesBelow(repositories.docs());
        const auto swap = [&] {
            ASSERT_TRUE(QDir().rename(folder, repositories.other() + "/Doe_Jane"));
            ASSERT_TRUE(makeLink(repositories.docs(), folder));
        };
        if (beforeStart)
            swap();
        bool swapped = beforeStart;
        const auto previous = RepositorySteps::setObserver([&](const char* step) {
            if (!swapped && std::string(step) == "removal: binary file removed") {
                swapped = true;
                swap();
            }
        });
        RepositoryRecovery::run();
        RepositorySteps::setObserver(previous);
        EXPECT_TRUE(swapped);
        EXPECT_EQ(entriesBelow(repositories.docs()), docs);
        EXPECT_FALSE(QFileInfo::exists(removal.file));
    }
}

TEST(RepositoryRecovery, AnEmptiedFolderIsRemovedOnlyWhileItIsTheFolderTheFilesWereIn)
{
    const Repositories repositories;
    const EndedRemoval removal = endRemoval(repositories);
    const QString folder = QFileInfo(removal.binaryFiles.at(0)).path();
    int removed = 0;
    const auto previous = RepositorySteps::setObserver([&](const char* step) {
        // Once the last file went, the user puts an empty folder of theirs
        // under the folder's name.
        if (std::string(step) == "removal: binary file removed" && ++removed == 2) {
            ASSERT_TRUE(QDir().rename(folder, repositories.other() + "/emptied"));
            ASSERT_TRUE(QDir().mkdir(folder));
        }
    });
    RepositoryRecovery::run();
    RepositorySteps::setObserver(previous);
    EXPECT_EQ(removed, 2);
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

// The user changes a setting while the program is down: the next start
// names another patient folder, another binary data folder, or both. A
// removal killed at any step is found where the user named its patient
// folder before and finished in the folders it was begun in, the other
// patients of its own folder asked which files they name; a start with the
// settings back finds nothing left to do. Nothing is made or removed in the
// folders the settings name instead.
TEST(RepositoryRecovery, ARemovalKilledAtAnyStepIsFinishedInItsOwnFoldersWhateverTheNextStartsSettingsName)
{
    // The folders named instead stay for every case: each of them was named
    // together with the binary data folder, and a removal asks its patients
    // too.
    QTemporaryDir elsewhere;
    for (const krv::test::FoldersNamedElsewhere& setting : krv::test::foldersNamedElsewhere) {
        for (int step = 1;; ++step) {
            const Repositories repositories;
            const QString a = repositories.binary("Doe_Jane/a.tif");
            const QString b = repositories.binary("Doe_Jane/b.tif");
            for (const QString& file : {a, b}) {
                ASSERT_TRUE(writeFile(file, QFileInfo(file).fileName().toUtf8()));
            }
            const DataPointer<Patient> jane = patientNaming("Doe^Jane", {a, b});
            ASSERT_EQ(DataIOManager::storePatient(jane), CaError::nullError);
            const QString janesFile = jane->location().path(QUrl::FullyDecoded);
            // Another patient of the same folder names b.tif: it stays.
            ASSERT_EQ(DataIOManager::storePatient(patientNaming("Other^Patient", {b})), CaError::nullError);

            const QString killedAt = krv::test::runKilledAtStep([jane] { PatientFiles::remove(jane); }, step);
            SCOPED_TRACE(std::string(setting.what) + ", "
                         + (killedAt.isEmpty() ? QStringLiteral("not killed") : "killed at " + killedAt).toStdString());
            const bool journalLeft =
                !QDir(repositories.patients()).entryList({removalPrefix + "*.journal"}, QDir::Files | QDir::Hidden).isEmpty();
            const auto finished = [&] {
                EXPECT_FALSE(QFileInfo::exists(janesFile));
                EXPECT_FALSE(QFileInfo::exists(a));
                EXPECT_EQ(bytesOf(b), "b.tif");
                EXPECT_EQ(QDir(repositories.patients()).entryList({removalPrefix + "*"}, QDir::Files | QDir::Hidden),
                          QStringList());
            };
            {
                const RepositorySwitch changed(setting.otherPatients ? elsewhere.filePath("patients")
                                                                     : repositories.patients(),
                                               setting.otherBinaryData ? elsewhere.filePath("binary")
                                                                       : repositories.binaryData());
                const Logs logs;
                RepositoryRecovery::run();
                // Found in the patient folder the user named before, and
                // finished in the binary data folder of its own, not the one
                // named now.
                finished();
                if (journalLeft) {
                    EXPECT_NE(logs.text().find(repositories.binaryData().toStdString()), std::string::npos)
                        << logs.text();
                }
                QStringList made;
                QDirIterator entry(elsewhere.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                   QDirIterator::Subdirectories);
                while (entry.hasNext()) {
                    const QString path = entry.next();
                    const QString name = QFileInfo(path).fileName();
                    if (!QFileInfo(path).isDir() && name != DataIOManager::storeLockName())
                        made << path;
                }
                EXPECT_EQ(made, QStringList());
            }
            RepositoryRecovery::run();
            finished();
            if (killedAt.isEmpty())
                break;
        }
    }
}

// A journal whose binary data folder is not there at the start, or is
// another folder under its name, waits whole, and says so once; the start
// at which the folder is back finishes it. A journal of an earlier version,
// which records no folders, is finished in the folders the settings name,
// as before.
TEST(RepositoryRecovery, ARemovalWaitsForItsBinaryDataFolderAndAnEarlierVersionsJournalIsFinishedAsBefore)
{
    for (const char* what : {"moved away", "another folder in its place", "of an earlier version"}) {
        SCOPED_TRACE(what);
        const Repositories repositories;
        // Used, as the start uses it: once gone, no folder is made in its
        // place.
        ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData), repositories.binaryData());
        const EndedRemoval removal = endRemoval(repositories);
        ASSERT_FALSE(removal.journal.isEmpty());
        const bool earlier = std::string(what) == "of an earlier version";
        if (earlier) {
            rewriteJournal(removal, [](QJsonObject& journal) {
                journal.remove("folders");
                QJsonArray files = journal["files"].toArray();
                for (int i = 0; i < files.size(); ++i) {
                    QJsonObject file = files.at(i).toObject();
                    file["repository"] = file["folder"].toInt() == 0 ? "patient" : "binary-data";
                    file.remove("folder");
                    files[i] = file;
                }
                journal["files"] = files;
            });
        } else {
            const QString away = repositories.other() + "/binary-away";
            ASSERT_TRUE(QDir().rename(repositories.binaryData(), away));
            if (std::string(what) == "another folder in its place") {
                ASSERT_TRUE(QDir().mkpath(repositories.binaryData() + "/Doe_Jane"));
            }
            // The removal's lock file goes with the start's lock; the next
            // start makes it again.
            std::map<QString, QString> before = repositories.entries();
            before.erase(removal.lock);
            {
                const Logs logs;
                const krv::test::LogCapture told("UWARNING");
                RepositoryRecovery::run();
                EXPECT_EQ(repositories.entries(), before) << "nothing removed, the journal kept";
                const std::string text = logs.text();
                const std::string waits = "The removal of the patient file " + removal.file.toStdString()
                                          + " journalled in " + removal.journal.toStdString()
                                          + " waits for a later start, and nothing of it was deleted: the folder '"
                                          + repositories.binaryData().toStdString() + "' is not the folder the work "
                                          + "was in: ";
                EXPECT_NE(text.find(waits), std::string::npos) << text;
                EXPECT_EQ(text.find(waits, text.find(waits) + 1), std::string::npos) << "said once";
                EXPECT_EQ(text.find("was finished"), std::string::npos) << text;
                // The user is told once, with what brings the folder back.
                EXPECT_NE(told.text().find(waits), std::string::npos) << told.text();
                EXPECT_EQ(told.text().find(waits, told.text().find(waits) + 1), std::string::npos) << "told once";
                EXPECT_NE(told.text().find("the next start finishes it"), std::string::npos) << told.text();
            }
            ASSERT_TRUE(QDir(repositories.binaryData()).removeRecursively());
            ASSERT_TRUE(QDir().rename(away, repositories.binaryData()));
        }
        const Logs logs;
        RepositoryRecovery::run();
        EXPECT_FALSE(QFileInfo::exists(removal.file));
        for (const QString& file : removal.binaryFiles)
            EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(removal.journal));
        EXPECT_NE(logs.text().find("The removal of the patient file " + removal.file.toStdString()
                                   + " that was ended before it was complete was finished. Deleted:\n"),
                  std::string::npos)
            << logs.text();
    }
}

namespace {

// Copies every entry below from into to, hidden ones too, with their modes:
// as the user copies a folder elsewhere.
void copyFolder(const QString& from, const QString& to)
{
    ASSERT_TRUE(QDir().mkpath(to));
    QDirIterator entry(from, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    while (entry.hasNext()) {
        const QString path = entry.next();
        const QString copy = to + "/" + QDir(from).relativeFilePath(path);
        if (entry.fileInfo().isDir()) {
            ASSERT_TRUE(QDir().mkpath(copy));
        } else {
            ASSERT_TRUE(QFile::copy(path, copy)) << path.toStdString();
        }
        struct stat status;
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0);
        ASSERT_TRUE(setMode(copy, status.st_mode & 07777));
    }
}

// What the user was told on "UWARNING", as the one box of a start.
const std::string workWaits = "Work that the program was doing when it was ended waits for a later start";

std::size_t timesIn(const std::string& text, const std::string& what)
{
    std::size_t times = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++times;
    return times;
}

// The entries below the temporary folder but the locks of work, which a
// start takes and lets go of.
std::map<QString, QString> entriesButLocks(const Repositories& repositories)
{
    std::map<QString, QString> entries = repositories.entries();
    for (auto entry = entries.begin(); entry != entries.end();)
        entry = entry->first.endsWith(".lock") ? entries.erase(entry) : std::next(entry);
    return entries;
}

} // namespace

// A record of about a hundred sets of folders named before (a share among them
// may no longer answer, and would hold every start that looks at it): a
// start looks for ended work in the folders that the settings name and, of
// the folders named before, only in those where work was begun. A removal
// ended in a folder named before is still found and finished there.
TEST(RepositoryRecovery, AStartLooksForEndedWorkOnlyInTheFoldersNamedNowAndWhereWorkWasBegun)
{
    const Repositories repositories;
    const EndedRemoval removal = endRemoval(repositories);
    ASSERT_FALSE(removal.journal.isEmpty());
    krv::NamedRepositories& named = krv::NamedRepositories::instance();
    for (int set = 0; set < 97; ++set) {
        const QString folder = repositories.docs() + QStringLiteral("/named%1").arg(set);
        const krv::NamedRepositories::Set named_{folder + "/patients", folder + "/binary", QString()};
        for (const QString& path : {named_.patients, named_.binaryData}) {
            ASSERT_TRUE(QDir().mkpath(path));
            named.setUsedAs(path, krv::FolderIdentity::of(path));
        }
        named.record(named_);
    }
    QTemporaryDir elsewhere;
    const RepositorySwitch away(elsewhere.filePath("patients"), elsewhere.filePath("binary"));
    krv::RepositoryFolders::makeRepositoryFolders();
    ASSERT_GE(krv::NamedRepositories::placesNamedBefore(krv::RepositoryFolders::Repository::Patients).size(), 98u);
    std::atomic<int> opened{0};
    const auto before = krv::RepositoryFolder::setStepSeam(
        [&opened](krv::RepositoryFolder::Step step, krv::RepositoryFolder::Repository) {
            if (step == krv::RepositoryFolder::Step::Opened)
                ++opened;
        });

    RepositoryRecovery::run();

    krv::RepositoryFolder::setStepSeam(before);
    EXPECT_LE(opened.load(), 10) << "folders opened by the start";
    EXPECT_FALSE(QFileInfo::exists(removal.file));
    EXPECT_FALSE(QFileInfo::exists(removal.journal)) << "the removal ended where it was begun is finished";
    for (const QString& file : removal.binaryFiles)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
}

// Someone copied the patient folder of a removal that was ended, its
// journal with it, took the patient files out of the copy, and named the
// copy with the same binary data folder, now or before; the original is
// named no more (the record of what the user named knows only the copy).
// The journal records what the folder it was written in was, and the copy
// is another: nothing of the removal is done through it. The binary files
// it names stay, which no patient of the copy names but the original's
// patient file does; so do the journal and the original's files. Where the
// copy is named now, the user is told that it waits, and why; a copy named
// before is not looked in, as no work was begun there.
TEST(RepositoryRecovery, ARemovalsJournalInACopyOfItsFolderRemovesNothingInEitherFolder)
{
    for (const bool namedNow : {true, false}) {
        SCOPED_TRACE(namedNow ? "the copy named now" : "the copy named before");
        const Repositories repositories;
        const EndedRemoval removal = endRemoval(repositories);
        ASSERT_FALSE(removal.journal.isEmpty());
        const QString copy = repositories.docs() + "/patients-copy";
        copyFolder(repositories.patients(), copy);
        const QString copiedJournal = copy + "/" + QFileInfo(removal.journal).fileName();
        ASSERT_TRUE(QFileInfo::exists(copiedJournal));
        ASSERT_TRUE(QFile::remove(copy + "/" + QFileInfo(removal.file).fileName()));
        krv::Settings::remove(krv::NamedRepositories::recordKey());
        krv::RepositoryFolders::forgetRepositoryFolders();
        const RepositorySwitch toCopy(copy, repositories.binaryData());
        krv::RepositoryFolders::makeRepositoryFolders();
        QTemporaryDir elsewhere;
        std::unique_ptr<RepositorySwitch> away;
        if (!namedNow) {
            away = std::make_unique<RepositorySwitch>(elsewhere.filePath("patients"), elsewhere.filePath("binary"));
            krv::RepositoryFolders::makeRepositoryFolders();
            ASSERT_EQ(krv::NamedRepositories::placesNamedBefore(krv::RepositoryFolders::Repository::Patients).size(),
                      1u);
        }
        const std::map<QString, QString> before = entriesButLocks(repositories);
        const krv::test::LogCapture told("UWARNING");
        RepositoryRecovery::run();
        EXPECT_EQ(entriesButLocks(repositories), before) << "nothing removed in either folder";
        for (const QString& file : removal.binaryFiles)
            EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        const std::string text = told.text();
        if (!namedNow) {
            // No work was begun in the copy: a start does not look in a
            // folder named before for work that was never begun there.
            EXPECT_EQ(timesIn(text, workWaits), 0u) << text;
            continue;
        }
        EXPECT_EQ(timesIn(text, workWaits), 1u) << text;
        // The file as the removal was begun on it, not one of the copy.
        const std::string waits = "The removal of the patient file " + removal.file.toStdString()
                                  + " journalled in " + copiedJournal.toStdString()
                                  + " waits for a later start, and nothing of it was deleted: ";
        EXPECT_EQ(timesIn(text, waits), 1u) << waits << "\n---\n" << text;
        const std::string why = "its journal lies in the folder '" + copy.toStdString() + "', which is not the folder '"
                                + repositories.patients().toStdString() + "' that the removal was begun in";
        EXPECT_NE(text.find(why), std::string::npos) << text;
        EXPECT_EQ(text.find("finishes it"), std::string::npos) << "no start finishes it through the copy";
    }
}

TEST(RepositoryRecovery, AJournalWrittenOnlyInPartIsRemovedWhenItIsTheUsersOwn)
{
    const Repositories repositories;
    const QString journal = repositories.patient(removalPrefix + token + ".journal");
    struct Part
    {
        QString name;
        bool own;
        bool removed;
    };
    std::vector<Part> parts = {
        {journal + ".1234abcd.part", true, true},
        {journal + ".5678ef90.part", false, false},
        {journal + ".1234abcd.bak", true, false},
    };
    for (const Part& part : parts) {
        ASSERT_TRUE(writeFile(part.name, "{\"patient\""));
        ASSERT_TRUE(setMode(part.name, part.own ? 0600 : 0666));
    }
    const Logs logs;
    RepositoryRecovery::run();
    for (const Part& part : parts)
        EXPECT_EQ(QFileInfo::exists(part.name), !part.removed) << part.name.toStdString();
    EXPECT_NE(logs.text().find(("Removed " + parts.at(0).name).toStdString()), std::string::npos) << logs.text();
    EXPECT_NE(logs.text().find((parts.at(1).name + ": other users may write to it (mode 0666)").toStdString()),
              std::string::npos)
        << logs.text();
    EXPECT_NE(logs.text().find((parts.at(2).name + " was left as it is").toStdString()), std::string::npos)
        << logs.text();
}

// ---- the import's own staging --------------------------------------------------

namespace {

// The one staging folder of the import's in folder.
QString stagingIn(const QString& folder)
{
    const QStringList names = QDir(folder).entryList({".patient-import-*"}, QDir::Dirs | QDir::Hidden);
    EXPECT_EQ(names.size(), 1) << names.join(' ').toStdString();
    return names.isEmpty() ? QString() : folder + "/" + names.first();
}

} // namespace

TEST(RepositoryStaging, AFolderOfTheUsersPutUnderTheStagingsNameIsNeverUsedOrRemoved)
{
    // Another user who may write to the repository moves the staging folder
    // away and one of the user's own folders under its name: as the folder
    // is made, or once the staging was made.
    for (const char* when : {"import: staging folder made", "import: staging made"}) {
        SCOPED_TRACE(when);
        const Repositories repositories;
        const QString mine = repositories.patient("mine");
        ASSERT_TRUE(writeFile(mine + "/notes.txt", "the user's notes"));
        bool swapped = false;
        QString taken;
        const auto previous = RepositorySteps::setObserver([&](const char* step) {
            if (swapped || std::string(step) != when)
                return;
            swapped = true;
            taken = stagingIn(repositories.patients());
            ASSERT_TRUE(QDir().rename(taken, repositories.patient("moved")));
            ASSERT_TRUE(QDir().rename(mine, taken));
        });
        {
            RepositoryStaging import;
            QString reason;
            const bool opened = import.open(reason);
            EXPECT_EQ(opened, std::string(when) == "import: staging made") << reason.toStdString();
            if (opened) {
                const RepositoryStaging::Place file = import.addPatientFile("patient.xml");
                ASSERT_TRUE(writeFile(file.staged, "<patient/>"));
                EXPECT_TRUE(import.commit(reason)) << reason.toStdString();
                EXPECT_EQ(bytesOf(repositories.patient("patient.xml")), "<patient/>");
            } else {
                EXPECT_NE(reason.indexOf("another entry took its name as it was made"), -1) << reason.toStdString();
            }
        }
        RepositorySteps::setObserver(previous);
        ASSERT_TRUE(swapped);
        EXPECT_EQ(bytesOf(taken + "/notes.txt"), "the user's notes");
    }
}

TEST(RepositoryStaging, AnImportThatFailsTakesBackOnlyWhatItPutInPlace)
{
    const Repositories repositories;
    ASSERT_TRUE(writeFile(repositories.binary("mine/notes.txt"), "the user's notes"));
    const auto previous = RepositorySteps::setObserver([&](const char* step) {
        if (std::string(step) != "import: data folder moved")
            return;
        // The folder just put in place is replaced by one of the user's, and
        // the patient file's name is taken: the import fails and takes back.
        ASSERT_TRUE(QDir().rename(repositories.binary("item"), repositories.other() + "/item"));
        ASSERT_TRUE(QDir().rename(repositories.binary("mine"), repositories.binary("item")));
        ASSERT_TRUE(writeFile(repositories.patient("patient.xml"), "taken meanwhile"));
    });
    {
        RepositoryStaging import;
        QString reason;
        ASSERT_TRUE(import.open(reason)) << reason.toStdString();
        const RepositoryStaging::Place folder = import.addDataFolder("item", reason);
        ASSERT_TRUE(writeFile(folder.staged + "/a.tif", "a"));
        const RepositoryStaging::Place file = import.addPatientFile("patient.xml");
        ASSERT_TRUE(writeFile(file.staged, "<patient/>"));
        EXPECT_FALSE(import.commit(reason));
        EXPECT_NE(reason.indexOf(repositories.binary("item") + " could not be taken back: it was moved or replaced "
                                                                "meanwhile"),
                  -1)
            << reason.toStdString();
    }
    RepositorySteps::setObserver(previous);
    EXPECT_EQ(bytesOf(repositories.binary("item/notes.txt")), "the user's notes");
    EXPECT_EQ(bytesOf(repositories.patient("patient.xml")), "taken meanwhile");
}

// ---- look-alikes and a second program -------------------------------------------

TEST(RepositoryRecovery, TheUsersOwnEntriesOfLookAlikeNamesAndOlderFormsAreLeftAndTold)
{
    const Repositories repositories;
    const DataPointer<Patient> patient = krv::test::storedPatient("Doe^Jane", "1", Patient::Female, QDate(1970, 3, 4));
    const QString patientFile = patient->location().path(QUrl::FullyDecoded);
    // A removal journal of an older form names the readable patient by its
    // path; so does one under a name of the form, and an older import's
    // staging has a journal too.
    const QByteArray oldJournal = QJsonDocument(QJsonObject{{"patient", patientFile}}).toJson();
    const QStringList files = {
        repositories.patient(".patient-removal-notes.journal.bak"),
        repositories.patient(".patient-removal-1111.journal"),
        repositories.patient(removalPrefix + token + ".journal"),
        repositories.patient(removalPrefix + token + ".journal.bak"),
        repositories.patient(removalPrefix + token.toUpper() + ".journal"),
        repositories.binary(".patient-import-photos/holiday.jpg"),
        repositories.patient(".patient-import-AbC123/journal"),
        repositories.patient(".patient-import-AbC123/lock"),
        repositories.patient(".patient-import-" + token + ".bak/notes.txt"),
        repositories.binary(".patient-import-" + token + ".lock"),
    };
    for (const QString& file : files) {
        ASSERT_TRUE(writeFile(file, file.endsWith(".journal") ? oldJournal : QByteArray("the user's")));
        ASSERT_TRUE(setMode(file, 0600));
    }
    const std::map<QString, QString> before = repositories.entries();
    const Logs logs;
    RepositoryRecovery::run();
    EXPECT_EQ(repositories.entries(), before);
    for (const QString& file : files) {
        const QString entry = file.startsWith(repositories.binary(".patient-import-photos"))
                                      || file.startsWith(repositories.patient(".patient-import-"))
                                  ? QFileInfo(file).path()
                                  : file;
        if (entry.endsWith(token + ".journal")) {
            EXPECT_NE(logs.text().find((entry + ": it is no journal").toStdString()), std::string::npos)
                << logs.text();
            continue;
        }
        // Each named, in a line of its own or in one of all those left for
        // the same reason.
        const QString line = lineNaming(logs.text(), entry);
        EXPECT_TRUE(line.contains(entry + " was left as it is") || line.contains(" were left as they are"))
            << entry.toStdString() << "\n"
            << logs.text();
    }
    QFile::remove(patientFile);
}

TEST(RepositoryRecovery, TheStartOfASecondProgramNeverTouchesWhatARunningOneIsDoing)
{
    const Repositories repositories;
    // The second program starts at every step of the first one's work.
    std::vector<std::string> stepsSeen;
    bool inStart = false;
    const auto previous = RepositorySteps::setObserver([&](const char* step) {
        if (inStart || std::string(step).rfind("clean-up:", 0) == 0)
            return;
        stepsSeen.push_back(step);
        inStart = true;
        const Logs logs;
        RepositoryRecovery::run();
        inStart = false;
        const bool left = logs.text().find("still going on in a running program") != std::string::npos;
        const bool anyWork = !QDir(repositories.patients())
                                  .entryList({".patient-*"}, QDir::AllEntries | QDir::Hidden)
                                  .isEmpty();
        EXPECT_EQ(left, anyWork) << step << "\n" << logs.text();
    });

    // A removal.
    KeyValueData* item = new KeyValueData("Item");
    DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    auto* study = new Study;
    study->setId("Study_0");
    patient->addStudy(study, true);
    ASSERT_TRUE(writeFile(repositories.binary("Doe_Jane/a.tif"), "a"));
    item->setUri("FileURI", krv::URI::createFileURI("text", repositories.binary("Doe_Jane/a.tif")));
    study->addData(item, QString(), true);
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    EXPECT_TRUE(PatientFiles::remove(patient));
    EXPECT_FALSE(QFileInfo::exists(patient->location().path(QUrl::FullyDecoded)));
    EXPECT_FALSE(QFileInfo::exists(repositories.binary("Doe_Jane")));

    // An import.
    {
        RepositoryStaging import;
        QString reason;
        ASSERT_TRUE(import.open(reason)) << reason.toStdString();
        const RepositoryStaging::Place folder = import.addDataFolder("item", reason);
        ASSERT_TRUE(writeFile(folder.staged + "/a.tif", "a"));
        const RepositoryStaging::Place file = import.addPatientFile("patient.xml");
        ASSERT_TRUE(writeFile(file.staged, "<patient/>"));
        ASSERT_TRUE(import.commit(reason)) << reason.toStdString();
        EXPECT_EQ(bytesOf(repositories.binary("item/a.tif")), "a");
        EXPECT_EQ(bytesOf(repositories.patient("patient.xml")), "<patient/>");
    }
    RepositorySteps::setObserver(previous);
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(QDir(repositories.patients()).entryList({".patient-*"}, QDir::AllEntries | QDir::Hidden),
              QStringList());
    EXPECT_EQ(QDir(repositories.binaryData()).entryList({".patient-*"}, QDir::AllEntries | QDir::Hidden),
              QStringList());
    EXPECT_GE(stepsSeen.size(), 8u);
}

namespace {

// How many descriptors of this process are open on the file at path: a
// second one on a lock file that the test holds tells that the program has
// begun to wait for it.
int descriptorsOn(const QString& path)
{
    struct stat file;
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return 0;
    int count = 0;
    const QString descriptors = QStringLiteral("/proc/self/fd");
    for (const QString& name :
         QDir(descriptors).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        struct stat opened;
        if (::stat(QFile::encodeName(descriptors + "/" + name).constData(), &opened) == 0
            && opened.st_dev == file.st_dev && opened.st_ino == file.st_ino)
            ++count;
    }
    return count;
}

} // namespace

TEST(RepositoryRecovery, TheStartThatFinishesARemovalWaitsForAnotherProgramsStoreAndKeepsWhatItWrote)
{
    const Repositories repositories;
    const EndedRemoval removal = endRemoval(repositories);
    ASSERT_FALSE(removal.journal.isEmpty());
    // What another program read of the patient before the removal began,
    // and stores again.
    DataPointer<Patient> copy;
    ASSERT_EQ(DataIOManager::loadPatient(removal.patient->location(), copy), CaError::nullError);
    copy->setName("Doe^Jane^Stored");
    const QString lockPath = repositories.patient(DataIOManager::storeLockName());
    krv::LockFile otherStore(repositories.patients(), DataIOManager::storeLockName());

    // Once the start checked the journal, the other program has compared
    // the patient file and holds the store lock, as every store does until
    // its write is done. It writes once the start waits for the lock, or
    // once the start is done without it.
    bool checked = false;
    std::atomic<bool> finished(false);
    std::atomic<bool> startWaited(false);
    bool fileThere = false;
    CaError written(CaError::nullError);
    std::thread other;
    const auto previous = RepositorySteps::setObserver([&](const char* step) {
        if (std::string(step) == "clean-up: removal finished")
            finished = true;
        if (std::string(step) != "clean-up: journal checked" || checked)
            return;
        checked = true;
        ASSERT_TRUE(otherStore.lockExclusive(std::chrono::milliseconds(0))) << otherStore.errorString().toStdString();
        other = std::thread([&] {
            const auto end = std::chrono::steady_clock::now() + krv::test::patience;
            for (;;) {
                startWaited = descriptorsOn(lockPath) > 1;
                if (startWaited || finished || std::chrono::steady_clock::now() >= end)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Right before its write, as the start would see it.
            fileThere = QFileInfo::exists(removal.file);
            if (fileThere)
                written = DataIOManager::store(copy.get());
            otherStore.unlock();
        });
    });
    const Logs logs;
    RepositoryRecovery::run();
    RepositorySteps::setObserver(previous);
    ASSERT_TRUE(checked) << "the start did not check the journal";
    if (other.joinable())
        other.join();

    EXPECT_TRUE(startWaited) << "the start did not wait for the store lock that the other program held";
    EXPECT_TRUE(fileThere) << "the patient file was removed under the other program's store";
    EXPECT_EQ(written, CaError::nullError) << written;
    DataPointer<Patient> stored;
    ASSERT_EQ(DataIOManager::loadPatient(removal.patient->location(), stored), CaError::nullError);
    EXPECT_EQ(stored->getName(), "Doe^Jane^Stored");
    EXPECT_NE(logs.text().find("The patient file " + removal.file.toStdString()
                               + " was kept: it is not the file whose removal was ended: it was written or "
                                 "replaced since"),
              std::string::npos)
        << logs.text();
    // The stored patient names the binary files still.
    for (const QString& file : removal.binaryFiles)
        EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
    EXPECT_FALSE(QFileInfo::exists(removal.journal));
}

namespace {

// Gives every entry of the import's own in the repositories mode, as a file
// system of fixed modes shows them.
void showFixedModes(const Repositories& repositories, mode_t mode)
{
    for (const QString& folder : {repositories.patients(), repositories.binaryData()}) {
        QDirIterator entry(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
        while (entry.hasNext()) {
            const QString path = entry.next();
            if (path.contains("/.patient-import-")) {
                ASSERT_TRUE(setMode(path, mode)) << path.toStdString();
            }
        }
    }
}

void importOneItem()
{
    RepositoryStaging import;
    QString reason;
    ASSERT_TRUE(import.open(reason)) << reason.toStdString();
    const RepositoryStaging::Place folder = import.addDataFolder("item", reason);
    ASSERT_TRUE(writeFile(folder.staged + "/a.tif", "a"));
    const RepositoryStaging::Place file = import.addPatientFile("patient.xml");
    ASSERT_TRUE(writeFile(file.staged, "<patient/>"));
    EXPECT_TRUE(import.commit(reason)) << reason.toStdString();
}

} // namespace

// The user guide's move of the binary data to a new disk, after a program
// was killed in the middle of work: the old folder copied whole to the new
// disk, the old one retired (a link to the copy at its path, or nothing),
// the new one named. The work lay in a folder that no setting names and that
// is gone: the first start tells it once, as work that cannot be finished
// and with what was left, and no later start does; nothing of the new disk
// is touched.
TEST(RepositoryRecovery, WorkInABinaryDataFolderRetiredForANewDiskIsToldOnceAndTheNewDiskLeftAsItIs)
{
    const struct
    {
        const char* what;
        std::function<void(const Repositories&)> kill;
        const char* told;
    } works[] = {
        {"an import killed once its journal was written",
         [](const Repositories&) {
             EXPECT_EQ(krv::test::runKilledAtStep([] { importOneItem(); }, "import: journal written"),
                       "import: journal written");
         },
         "cannot be finished: the folder '"},
        {"a removal killed once its journal was written",
         [](const Repositories& repositories) { EXPECT_FALSE(endRemoval(repositories).journal.isEmpty()); },
         "cannot be finished, and "},
    };
    for (const auto& work : works) {
        for (const bool linked : {true, false}) {
            SCOPED_TRACE(std::string(work.what) + (linked ? ", a link at the old path" : ", nothing at the old path"));
            const Repositories repositories;
            ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData),
                      repositories.binaryData());
            work.kill(repositories);
            const QString newDisk = repositories.other() + "/NewDisk/BinaryData";
            copyFolder(repositories.binaryData(), newDisk);
            ASSERT_TRUE(QDir(repositories.binaryData()).removeRecursively());
            if (linked) {
                ASSERT_TRUE(QFile::link(newDisk, repositories.binaryData()));
            }
            krv::Settings::set(krv::test::binaryRepositoryKey, krv::URI::createFileURI("", newDisk).toString());
            const std::map<QString, QString> onTheNewDisk = entriesBelow(newDisk);
            for (int start = 1; start <= 2; ++start) {
                SCOPED_TRACE(start);
                krv::RepositoryFolders::makeRepositoryFolders();
                const krv::test::LogCapture told("UWARNING");
                const Logs logs;
                RepositoryRecovery::run();
                EXPECT_EQ(told.text().find(workWaits), std::string::npos) << told.text();
                EXPECT_EQ(timesIn(told.text(), work.told), start == 1 ? 1u : 0u) << told.text();
                EXPECT_EQ(timesIn(told.text(), "told only this once"), start == 1 ? 1u : 0u) << told.text();
                EXPECT_NE(logs.text().find(work.told), std::string::npos) << logs.text();
                EXPECT_EQ(entriesBelow(newDisk), onTheNewDisk);
            }
        }
    }
}

TEST(RepositoryRecovery, AnImportIntoARepositoryOfFixedModesIsPutInPlaceWhetherItEndsOrIsKilled)
{
    // FAT, exFAT and network mounts show one mode for every entry (0777 or
    // 0755), whatever mkdir or chmod asked for: the seam gives the import's
    // entries that mode once they are made. They are still the import's own.
    for (const mode_t mode : {mode_t(0777), mode_t(0755)}) {
        for (const bool killed : {false, true}) {
            SCOPED_TRACE(
                QStringLiteral("mode %1, %2").arg(mode, 0, 8).arg(killed ? "killed" : "to its end").toStdString());
            const Repositories repositories;
            if (killed) {
                const QString at = krv::test::runKilledAtStep(
                    [&] {
                        RepositorySteps::Observer kill = RepositorySteps::setObserver({});
                        RepositorySteps::setObserver([&](const char* step) {
                            if (std::string(step) == "import: staging made")
                                showFixedModes(repositories, mode);
                            kill(step);
                        });
                        importOneItem();
                    },
                    "import: journal written");
                ASSERT_EQ(at, "import: journal written");
                showFixedModes(repositories, mode);
                const Logs logs;
                RepositoryRecovery::run();
                EXPECT_NE(logs.text().find("An import that was ended while its files were put in place was completed"),
                          std::string::npos)
                    << logs.text();
            } else {
                const auto previous = RepositorySteps::setObserver([&](const char* step) {
                    if (std::string(step) == "import: staging made")
                        showFixedModes(repositories, mode);
                });
                const Logs logs;
                importOneItem();
                RepositorySteps::setObserver(previous);
                EXPECT_EQ(logs.text(), "");
            }
            EXPECT_EQ(bytesOf(repositories.binary("item/a.tif")), "a");
            EXPECT_EQ(bytesOf(repositories.patient("patient.xml")), "<patient/>");
            EXPECT_EQ(QDir(repositories.patients()).entryList({".patient-*"}, QDir::AllEntries | QDir::Hidden),
                      QStringList());
            EXPECT_EQ(QDir(repositories.binaryData()).entryList({".patient-*"}, QDir::AllEntries | QDir::Hidden),
                      QStringList());
        }
    }
}

// ---- folders whose identity cannot be decided ------------------------------

namespace {

quint64 inodeOf(const QString& path)
{
    struct stat status;
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &status), 0) << path.toStdString();
    return status.st_ino;
}

// An import of one data folder and no patient, which a removal's start
// finds in place without a patient file to read.
void importOneFolder()
{
    RepositoryStaging import;
    QString reason;
    ASSERT_TRUE(import.open(reason)) << reason.toStdString();
    const RepositoryStaging::Place folder = import.addDataFolder("item", reason);
    ASSERT_TRUE(writeFile(folder.staged + "/a.tif", "a"));
    EXPECT_TRUE(import.commit(reason)) << reason.toStdString();
}

// A start of the program: as a new process, it forgets what earlier uses
// found, readies the folders the settings name, and cleans up.
void startProgram()
{
    krv::RepositoryFolders::makeRepositoryFolders();
    RepositoryRecovery::run();
}

} // namespace

// A removal and an import cut short in the folders of a drive whose file
// system cannot tell its folders from those of another drive mounted there
// (a FAT or NTFS drive through FUSE, on a kernel without mount ids that no
// later mount gets): a later start cannot decide whether the folder it
// finds is theirs. A start whose settings name other folders leaves both
// waiting and tells the user once, in one box that tells each once, in
// words that say so and what to do (a folder that is both the patient and
// the binary data folder is one folder, told once); every such start tells
// it again. A start whose settings name the folder takes the user's word
// for it, finishes both and tells nothing, and so does the start after it.
TEST(RepositoryRecovery, WorkOnADriveThatCannotTellItsFoldersApartWaitsForAStartWhoseSettingsNameThem)
{
    using Repository = krv::RepositoryFolders::Repository;
    struct Case
    {
        const char* what;
        // Which folder lies on the drive; both, as one folder, for none.
        std::optional<Repository> onTheDrive;
    };
    for (const Case& c : {Case{"the patient folder", Repository::Patients},
                          Case{"the binary data folder", Repository::BinaryData},
                          Case{"one folder for both", std::nullopt}}) {
        SCOPED_TRACE(c.what);
        const Repositories repositories;
        const QString patients = repositories.patients();
        const QString binaryData = c.onTheDrive ? repositories.binaryData() : patients;
        const RepositorySwitch named(patients, binaryData);
        const QString folder = c.onTheDrive == Repository::BinaryData ? binaryData : patients;
        const QString settingsKey = krv::RepositoryFolders::settingsKeyOf(c.onTheDrive.value_or(Repository::Patients));
        const krv::test::FileSystemTold drive(krv::test::Told::AsOnAFuseDrive, inodeOf(folder));
        krv::RepositoryFolders::makeRepositoryFolders();
        const EndedRemoval removal = endRemovalIn(patients, binaryData);
        ASSERT_FALSE(removal.journal.isEmpty());
        ASSERT_EQ(krv::test::runKilledAtStep(importOneFolder, "import: journal written"), "import: journal written");
        const QString staged = stagingIn(patients);
        const QString imported = binaryData + "/item/a.tif";
        // Read from the journal where its folder can be told, else only
        // listed.
        const std::string removalWaits =
            (c.onTheDrive == Repository::BinaryData ? "The removal of the patient file " + removal.file.toStdString()
                                                    : std::string("The removal of a patient"))
            + " journalled in " + removal.journal.toStdString() + " waits for a later start";
        // By either of its staging folders.
        const std::string importWaits = QFileInfo(staged).fileName().toStdString() + " waits for a later start";
        const std::string undecided = "the folder '" + folder.toStdString()
                                      + "' lies on a drive whose file system cannot tell whether it is the folder "
                                        "the work was in";
        const std::string whatToDo = "A start of the program while the setting \"" + settingsKey.toStdString()
                                     + "\" names the folder finishes it: where the setting names another one, name "
                                       "this folder in it again";

        QTemporaryDir elsewhere;
        {
            const RepositorySwitch changed(elsewhere.filePath("patients"), elsewhere.filePath("binary"));
            for (int start = 1; start <= 2; ++start) {
                SCOPED_TRACE(start);
                const std::map<QString, QString> before = entriesButLocks(repositories);
                const krv::test::LogCapture told("UWARNING");
                startProgram();
                EXPECT_EQ(entriesButLocks(repositories), before) << "nothing done";
                const std::string text = told.text();
                EXPECT_EQ(timesIn(text, workWaits), 1u) << text;
                EXPECT_EQ(timesIn(text, removalWaits), 1u) << text;
                EXPECT_EQ(timesIn(text, importWaits), 1u) << text;
                EXPECT_EQ(timesIn(text, undecided), 2u) << text;
                EXPECT_EQ(timesIn(text, whatToDo), 2u) << text;
                EXPECT_EQ(text.find("is not the folder the work was in"), std::string::npos) << text;
            }
        }
        {
            const krv::test::LogCapture told("UWARNING");
            startProgram();
            EXPECT_EQ(told.text(), "");
            EXPECT_FALSE(QFileInfo::exists(removal.file));
            for (const QString& file : removal.binaryFiles)
                EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
            EXPECT_FALSE(QFileInfo::exists(removal.journal));
            EXPECT_EQ(bytesOf(imported), "a");
            EXPECT_FALSE(QFileInfo::exists(staged));
        }
        const std::map<QString, QString> finished = entriesButLocks(repositories);
        const krv::test::LogCapture told("UWARNING");
        startProgram();
        EXPECT_EQ(told.text(), "");
        EXPECT_EQ(entriesButLocks(repositories), finished);
    }
}

// A removal and an import cut short on a FAT drive through FUSE (fusefat),
// which numbers its folders anew at each mount: once the drive is mounted
// anew, the folder they recorded has another inode, and its file system
// cannot tell whether it is the folder. A start whose settings name another
// folder leaves them and says what to do; the start whose setting names the
// folder's path again finishes them.
TEST(RepositoryRecovery, WorkOnADriveThatNumbersItsFoldersAnewAtEachMountIsFinishedWhereTheSettingNamesIt)
{
    using Repository = krv::RepositoryFolders::Repository;
    for (const Repository onTheDrive : {Repository::Patients, Repository::BinaryData}) {
        const Repositories repositories;
        const QString folder = onTheDrive == Repository::Patients ? repositories.patients() : repositories.binaryData();
        SCOPED_TRACE(folder.toStdString());
        // The drive as fusefat shows it: no identity of its own, no unique
        // mount id, and the folder's number given at each mount.
        const quint64 inode = inodeOf(folder);
        quint64 mount = 1;
        const auto previous = krv::FolderIdentity::setFactsSeam([inode, &mount](krv::FolderIdentity::Facts* facts) {
            if (facts->inode != inode && facts->inode != 1000 + mount)
                return;
            facts->inode = 1000 + mount;
            facts->fileSystemType = 0x65735546;
            facts->fileSystemId = 0;
            facts->handle.clear();
            facts->mountId = 0;
        });
        krv::RepositoryFolders::makeRepositoryFolders();
        const EndedRemoval removal = endRemoval(repositories);
        ASSERT_FALSE(removal.journal.isEmpty());
        ASSERT_EQ(krv::test::runKilledAtStep(importOneFolder, "import: journal written"), "import: journal written");
        const QString staged = stagingIn(repositories.patients());
        ++mount;
        QTemporaryDir elsewhere;
        {
            const RepositorySwitch changed(onTheDrive == Repository::Patients ? repositories.patients()
                                                                              : elsewhere.filePath("patients"),
                                           onTheDrive == Repository::BinaryData ? repositories.binaryData()
                                                                                : elsewhere.filePath("binary"));
            // Named elsewhere, the patient folder is looked at as one named
            // before; the binary data folder is named elsewhere.
            if (onTheDrive == Repository::BinaryData) {
                krv::Settings::set(krv::test::binaryRepositoryKey,
                                   krv::URI::createFileURI("", elsewhere.filePath("binary")).toString());
            } else {
                krv::Settings::set(krv::test::patientRepositoryKey,
                                   krv::URI::createFileURI("xml", elsewhere.filePath("patients")).toString());
            }
            const std::map<QString, QString> before = entriesButLocks(repositories);
            const krv::test::LogCapture told("UWARNING");
            startProgram();
            EXPECT_EQ(entriesButLocks(repositories), before) << "nothing done";
            const std::string text = told.text();
            EXPECT_NE(text.find("names the folder finishes it: where the setting names another one, name this folder "
                                "in it again"),
                      std::string::npos)
                << text;
            EXPECT_EQ(text.find("was unmounted"), std::string::npos) << text;
            EXPECT_NE(text.find(removal.journal.toStdString() + " waits for a later start"), std::string::npos)
                << text;
            EXPECT_NE(text.find(QFileInfo(staged).fileName().toStdString() + " waits for a later start"),
                      std::string::npos)
                << text;
        }
        const krv::test::LogCapture told("UWARNING");
        const Logs logs;
        startProgram();
        EXPECT_EQ(told.text(), "") << logs.text();
        EXPECT_FALSE(QFileInfo::exists(removal.file));
        for (const QString& file : removal.binaryFiles)
            EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString();
        EXPECT_FALSE(QFileInfo::exists(removal.journal));
        EXPECT_EQ(bytesOf(repositories.binaryData() + "/item/a.tif"), "a");
        EXPECT_FALSE(QFileInfo::exists(staged));
        krv::FolderIdentity::setFactsSeam(previous);
    }
}

// The copies of an Add Data killed once they were in place, in a binary
// data folder that the user named before with another patient folder: a
// stored patient of that earlier folder names one of them. The start that
// ends the copies asks the patients of every patient folder named with the
// binary data folder, not only of the one the settings name now: the copy
// that patient names stays, the other goes.
TEST(RepositoryRecovery, CopiesThatAPatientOfAnEarlierNamedPatientFolderNamesStay)
{
    const Repositories repositories;
    const QString earlier = repositories.other() + "/earlier-patients";
    const auto name = [&repositories](const QString& patients) {
        krv::Settings::set(krv::test::patientRepositoryKey, krv::URI::createFileURI("xml", patients).toString());
        krv::RepositoryFolders::makeRepositoryFolders();
        ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients), patients);
        ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData),
                  repositories.binaryData());
    };
    name(earlier);
    name(repositories.patients());
    QStringList copies;
    const QString at = krv::test::runKilledAtStep(
        [&copies] {
            RepositoryStaging staging;
            QString reason;
            ASSERT_TRUE(staging.open(reason)) << reason.toStdString();
            for (const char* item : {"kept", "unnamed"}) {
                const RepositoryStaging::Place folder = staging.addDataFolder(item, reason);
                ASSERT_TRUE(writeFile(folder.staged + "/a.tif", item));
            }
            ASSERT_TRUE(staging.placeCopies(reason)) << reason.toStdString();
        },
        "copies: placed");
    ASSERT_EQ(at, "copies: placed");
    const QString kept = repositories.binary("kept/a.tif");
    ASSERT_EQ(bytesOf(kept), "kept");
    ASSERT_TRUE(QFileInfo::exists(repositories.binary("unnamed/a.tif")));

    // A patient of the earlier folder names the first copy.
    name(earlier);
    ASSERT_EQ(DataIOManager::storePatient(patientNaming("Earlier^Named", {kept})), CaError::nullError);
    name(repositories.patients());

    const Logs logs;
    RepositoryRecovery::run();
    EXPECT_EQ(bytesOf(kept), "kept") << logs.text();
    EXPECT_FALSE(QFileInfo::exists(repositories.binary("unnamed"))) << logs.text();
    EXPECT_TRUE(QDir(repositories.patients()).entryList({".patient-import-*"}, QDir::AllEntries | QDir::Hidden).isEmpty());
}

// ---- what stores of patient files left -------------------------------------------

namespace {

// Gives the entry at path, a link as a link, the time of its last change
// seconds ago.
bool changedAgo(const QString& path, qint64 seconds)
{
    const timespec then = {::time(nullptr) - seconds, 0};
    const timespec times[] = {then, then};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

// Two hours: older than any store a running program can be making.
constexpr qint64 old = 2 * 60 * 60;

} // namespace

TEST(RepositoryRecovery, AStoreEndedBeforeItWasCompleteLeavesOnlyWhatIsNotTheUsersOwnOldTemporaryFile)
{
    struct LeftoverCase
    {
        const char* what;
        QString name;
        std::function<bool(const Repositories&, const QString& path)> make;
        bool removed;
        // What the log says of it; empty when it must not name it at all.
        QString told;
        bool needsRoot = false;
    };
    const auto ownFile = [](qint64 age) {
        return [age](const Repositories&, const QString& path) {
            return writeFile(path, "an ended store") && changedAgo(path, age);
        };
    };
    const std::vector<LeftoverCase> cases = {
        {"an old temporary file of a patient file", "patient_1386000000.xml.0123abcd.part", ownFile(old), true,
         "Removed %1, left by a store of a patient file that was ended"},
        {"one of an imported patient file's name", "Doe_Jane.xml.89abcdef.part", ownFile(old), true, "Removed %1"},
        // Both in one line.
        {"one changed a minute ago", "patient_2.xml.0123abcd.part", ownFile(60), false,
         "2 temporary files were left as they are: it was changed less than an hour ago"},
        {"one changed just under an hour ago", "patient_3.xml.0123abcd.part", ownFile(59 * 60), false,
         "2 temporary files were left as they are: it was changed less than an hour ago"},
        {"a link to the user's file", "patient_4.xml.0123abcd.part",
         [](const Repositories& r, const QString& path) {
             return makeLink(r.docs() + "/x.xml", path) && changedAgo(path, old);
         },
         false, "%1 was left as it is: it is a symbolic link"},
        {"a pipe", "patient_5.xml.0123abcd.part",
         [](const Repositories&, const QString& path) { return makeFifo(path) && changedAgo(path, old); }, false,
         "%1 was left as it is: it is neither a regular file nor a folder"},
        {"a folder", "patient_6.xml.0123abcd.part",
         [](const Repositories&, const QString& path) { return QDir().mkdir(path) && changedAgo(path, old); },
         false, "%1 was left as it is: it is a folder"},
        {"another user's file", "patient_7.xml.0123abcd.part",
         [](const Repositories&, const QString& path) {
             return writeFile(path, "theirs") && giveToOtherUser(path) && changedAgo(path, old);
         },
         false, "%1 was left as it is: it belongs to another user", true},
        // Names of other forms are never looked at: the user's own files,
        // and what the saves of older versions left, which may be either.
        {"the user's backup", "patient_1.xml.backup", ownFile(old), false, ""},
        {"an older version's temporary file", "patient_1.xml.AbCdEf", ownFile(old), false, ""},
        {"capital digits", "patient_1.xml.0123ABCD.part", ownFile(old), false, ""},
        {"a longer suffix", "patient_1.xml.0123abcd.part.bak", ownFile(old), false, ""},
        {"not of a patient file", "notes.txt.0123abcd.part", ownFile(old), false, ""},
        {"of a hidden name", ".notes.xml.0123abcd.part", ownFile(old), false, ""},
    };
    const Repositories repositories;
    for (const LeftoverCase& c : cases) {
        if (skipWithoutRoot(c.what, c.needsRoot))
            continue;
        ASSERT_TRUE(c.make(repositories, repositories.patient(c.name))) << c.what;
    }
    std::map<QString, QString> expected = repositories.entries();
    for (const LeftoverCase& c : cases)
        if (c.removed)
            expected.erase(repositories.patient(c.name));

    const Logs logs;
    RepositoryRecovery::run();
    EXPECT_EQ(repositories.entries(), expected);
    for (const LeftoverCase& c : cases) {
        if (c.needsRoot && ::geteuid() != 0)
            continue;
        const QString path = repositories.patient(c.name);
        if (c.told.isEmpty())
            EXPECT_EQ(logs.text().find(path.toStdString()), std::string::npos) << c.what << "\n" << logs.text();
        else
            EXPECT_TRUE(lineNaming(logs.text(), path).contains(c.told.contains("%1") ? c.told.arg(path) : c.told))
                << c.what << "\n"
                << logs.text();
    }
}

TEST(RepositoryRecovery, AStoreThatASecondProgramIsMakingIsLeftByListingsStoresAndStartsAndCompletes)
{
    const Repositories repositories;
    const QString backup = repositories.patient("patient_1.xml.backup");
    const struct
    {
        const char* action;
        std::function<void()> run;
    } cases[] = {
        {"a listing",
         [] {
             std::vector<krv::URI> patients;
             EXPECT_EQ(DataIOManager::patientList(patients), CaError::nullError);
         }},
        {"a store", [] { krv::test::storedPatient("Doe^John", "2", Patient::Male, QDate(1960, 1, 2)); }},
        {"a start", [] { RepositoryRecovery::run(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_TRUE(writeFile(backup, "the user's backup"));
        ASSERT_TRUE(changedAgo(backup, old));
        const QString target = repositories.patient("patient_2.xml");
        ASSERT_TRUE(writeFile(target, "previous"));
        FileReplacement other(target);
        ASSERT_TRUE(other.open()) << other.errorString().toStdString();
        ASSERT_EQ(other.device().write("first half, "), 12);

        c.run();
        ASSERT_EQ(other.device().write("second half"), 11);
        EXPECT_TRUE(other.commit()) << other.errorString().toStdString();
        EXPECT_EQ(bytesOf(target), "first half, second half");
        EXPECT_EQ(bytesOf(backup), "the user's backup");
        EXPECT_EQ(QDir(repositories.patients()).entryList({"*.part"}, QDir::AllEntries | QDir::Hidden),
                  QStringList());
    }
}

// ---- many entries left for one reason ----------------------------------------------

namespace {

// The lines of a log text.
QStringList linesOf(const std::string& text)
{
    return QString::fromStdString(text).split('\n', Qt::SkipEmptyParts);
}

QString tokenNumbered(int number)
{
    return QStringLiteral("0b1c2d3e-4f50-4a6b-8c7d-%1").arg(number, 12, 10, QLatin1Char('0'));
}

} // namespace

TEST(RepositoryRecovery, ManyEntriesLeftForOneReasonAreToldInOneLineThatCountsThemAndNamesTheFirst)
{
    // A folder that another user may write to, filled with entries named
    // like the program's own work: as root they are that user's; as a
    // plain user they are refused for another reason of their own (others
    // may write to them, a folder in place of a file), which takes the
    // same way through the start.
    const bool root = ::geteuid() == 0;
    constexpr int perKind = 5000;
    struct Kind
    {
        const char* what;
        std::function<QString(int)> name;
        std::function<bool(const QString& path)> make;
        // A piece of the reason that the start gives for every entry.
        QString reason;
    };
    const auto plantedFolder = [root](const QString& path) {
        return QDir().mkdir(path) && setMode(path, 0777) && (!root || giveToOtherUser(path));
    };
    const auto plantedFile = [root](const QString& path) {
        return writeFile(path, "planted") && setMode(path, 0666) && (!root || giveToOtherUser(path));
    };
    const QString refused = root ? othersEntry()
                                 : QStringLiteral("other users may write to it (mode ");
    const std::vector<Kind> kinds = {
        {"the staging of an import", [](int n) { return RepositoryStaging::folderPrefix() + tokenNumbered(n); },
         plantedFolder, refused},
        {"the journal of a removal", [](int n) { return removalPrefix + tokenNumbered(n) + ".journal"; }, plantedFile,
         refused},
        {"a store's temporary file", [](int n) { return QStringLiteral("patient_%1.xml.0123abcd.part").arg(n); },
         [root, plantedFile](const QString& path) {
             return root ? plantedFile(path) && changedAgo(path, old) : QDir().mkdir(path) && changedAgo(path, old);
         },
         root ? refused : QStringLiteral("it is a folder")},
        {"a look-alike of the staging of an import", [](int n) { return QStringLiteral(".patient-import-x%1").arg(n); },
         plantedFolder, QStringLiteral("its name is not of the form that this program gives the staging of an import")},
    };
    const Repositories repositories;
    std::vector<QStringList> names(kinds.size());
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        for (int n = 0; n < perKind; ++n) {
            names[k] << kinds[k].name(n);
            ASSERT_TRUE(kinds[k].make(repositories.patient(names[k].last()))) << kinds[k].what << " " << n;
        }
        names[k].sort();
    }
    const std::map<QString, QString> before = repositories.entries();

    const Logs logs;
    RepositoryRecovery::run();

    EXPECT_EQ(repositories.entries(), before) << "every entry left as it is, and nothing made meanwhile stays";
    const QStringList lines = linesOf(logs.text());
    EXPECT_EQ(lines.size(), int(kinds.size())) << logs.text().substr(0, 4000);
    for (std::size_t k = 0; k < kinds.size(); ++k) {
        SCOPED_TRACE(kinds[k].what);
        const QStringList told = lines.filter(repositories.patient(names[k].first()));
        ASSERT_EQ(told.size(), 1) << logs.text().substr(0, 4000);
        const QString& line = told.first();
        EXPECT_TRUE(line.contains(QStringLiteral("%1 ").arg(perKind))) << line.toStdString();
        EXPECT_TRUE(line.contains(kinds[k].reason)) << line.toStdString();
        QStringList first;
        for (int n = 0; n < krv::LeftEntries::named; ++n)
            first << repositories.patient(names[k].at(n));
        EXPECT_TRUE(line.contains(QStringLiteral("The first of them: %1 and %2 more.")
                                      .arg(first.join(", "))
                                      .arg(perKind - krv::LeftEntries::named)))
            << line.toStdString();
    }
}

// The box of a start that leaves a removal waiting, its binary data folder
// moved away while the program was down, over a window that fills the
// screen the test runs on.
TEST(RepositoryRecoveryScreenshot, TheBoxesOfAStartWhoseWorkWaitsOrCannotBeFinished)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    const struct
    {
        const char* picture;
        const char* begins;
        // Where the binary data folder goes, the other folder given; the
        // setting names what this returns.
        std::function<QString(const QString& binaryData, const QString& other)> away;
    } boxes[] = {
        {"start-work-waits", "Work that the program was doing when it was ended waits",
         [](const QString& binaryData, const QString& other) {
             EXPECT_TRUE(QDir().rename(binaryData, other + "/binary-away"));
             return binaryData;
         }},
        {"start-work-cannot-be-finished", "Work that the program was doing when it was ended lay in a folder",
         [](const QString& binaryData, const QString& other) {
             const QString newDisk = other + "/NewDisk/BinaryData";
             copyFolder(binaryData, newDisk);
             EXPECT_TRUE(QDir(binaryData).removeRecursively());
             return newDisk;
         }},
    };
    for (const auto& each : boxes) {
        SCOPED_TRACE(each.picture);
        const Repositories repositories;
        ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData),
                  repositories.binaryData());
        const EndedRemoval removal = endRemoval(repositories);
        ASSERT_FALSE(removal.journal.isEmpty());
        const QString named = each.away(repositories.binaryData(), repositories.other());
        krv::Settings::set(krv::test::binaryRepositoryKey, krv::URI::createFileURI("", named).toString());
        QString told;
        {
            const Logs logs;
            const krv::test::LogCapture warnings("UWARNING");
            RepositoryRecovery::run();
            told = QString::fromStdString(warnings.text()).trimmed();
        }
        ASSERT_TRUE(told.startsWith(each.begins)) << told.toStdString();

        QWidget window;
        window.setWindowTitle("Fovelan");
        window.resize(QGuiApplication::primaryScreen()->size());
        window.move(0, 0);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, krv::test::patienceMs));
        const QSize screen = QGuiApplication::primaryScreen()->size();
        const QString name = QString("%1-%2x%3.png").arg(each.picture).arg(screen.width()).arg(screen.height());
        krv::test::ModalDriver driver;
        driver.then([&name](QWidget* box) {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(box, krv::test::patienceMs));
            QTest::qWait(300);
            EXPECT_TRUE(krv::test::saveScreenScreenshot(name));
            krv::test::ModalDriver::click(box, QMessageBox::Ok);
        });
        QtMessageBoxLogger box(1, &window);
        box << told.toStdString() << std::flush;
        EXPECT_EQ(driver.pending(), 0);
    }
}
