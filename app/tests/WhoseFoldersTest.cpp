// Which folders a patient's files are its repository's is what the user
// named, and nothing else: not a marker file that anyone can put in a
// folder, not the paths that a copied patient file keeps, not a folder of an
// earlier version that this user never named, not another folder that took
// the name of one the patient's files lie in. Each case is made on disk by
// the test and then met by the program as main builds it: the patient read
// from its file, exported (through the exporter that the export wizard's
// last page runs), given a new scan with Add Data and removed with Remove
// Patient through the patient manager's buttons. A file that is not the
// repository's is neither copied by the export nor deleted by the removal,
// and both name it; a new scan goes into the patient's own binary data
// folder; a folder of the patient that went stops all three, in words that
// say so.
//
// One repository reached by three paths (a link, a bind mount) is one
// repository: the same files, whichever path names them, for the export,
// Add Data and Remove Patient of each member's program.

#include "SeriesExport.h"

#include "FovelanStartup.h"

#include "ActingAs.h"
#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/KeyValueData.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "DataUtils/DataIterator.h"
#include "DataUtils/PatientExporter.h"
#include "FolderState.h"
#include "GuiTestSession.h"
#include "IO/DataIOManager.h"
#include "IO/NamedRepositories.h"
#include "IO/RepositoryFolders.h"
#include "IO/RepositoryPlace.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "QtPrinters.h"
#include "ScopedMount.h"
#include "ScriptedDialogs.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListWidget>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <map>
#include <memory>
#include <sstream>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace krv::oct::test {
namespace {

using krv::test::GuiTestSession;
using krv::test::ModalDriver;

int programArgc = 1;
char programName[] = "FovelanTests";
char* programArgv[] = {programName, nullptr};

const char* const patientKey = "Korvel/Application/LocalPatientRepositoryUri";
const char* const binaryKey = "Korvel/Application/BinaryDataBaseUri";
const QString studyId = QStringLiteral("Study_0");

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// What a scan's file holds: its own path, so that a copy tells its source.
QByteArray contentOf(const QString& path)
{
    return "pixels of " + path.toUtf8();
}

// The regular files below folder, links followed, their bytes by path.
std::map<QString, QByteArray> contentsBelow(const QString& folder)
{
    std::map<QString, QByteArray> contents;
    QDirIterator entries(folder, QDir::Files | QDir::Hidden | QDir::System,
                         QDirIterator::Subdirectories | QDirIterator::FollowSymlinks);
    while (entries.hasNext()) {
        const QString path = entries.next();
        if (!path.endsWith(QLatin1String(".lock")))
            contents[path] = bytesOf(path);
    }
    return contents;
}

// The files and their bytes, one a line, for a failure's message.
std::string listed(const std::map<QString, QByteArray>& contents)
{
    std::string text;
    for (const auto& [path, bytes] : contents)
        text += path.toStdString() + ": " + bytes.toStdString() + "\n";
    return text;
}

// The world of one case: user A's repository and what lies around it.
struct World
{
    QString root;
    QString patients() const { return root + "/A/Patients"; }
    QString binary() const { return root + "/A/BinaryData"; }

    // The user names the two folders in the settings editor: written,
    // and looked at as the editor's closing does.
    static void name(const QString& patients, const QString& binary)
    {
        krv::Settings::set(patientKey, krv::URI::createFileURI("xml", patients).toString());
        krv::Settings::set(binaryKey, krv::URI::createFileURI("", binary).toString());
        krv::RepositoryFolders::checkRepositoryFolders();
    }

    // The user names folders in one session of the settings editor, as the
    // tool tab opens it: each value confirmed on its own (the editor writes
    // it then), the patient table looking at its folders after each, and
    // then Ok.
    static void nameInTheEditor(const std::vector<std::pair<const char*, QString>>& values)
    {
        ModalDriver driver;
        driver.then([&values](QWidget* dialog) {
            for (const auto& [key, folder] : values) {
                const bool patients = QLatin1String(key) == QLatin1String(patientKey);
                krv::Settings::set(key, krv::URI::createFileURI(patients ? "xml" : "", folder).toString());
                krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients);
                krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData);
            }
            ModalDriver::click(dialog, "Ok");
        });
        AppBase::instance()->implementation()->showConfigFileEditorDialog();
        EXPECT_EQ(driver.pending(), 0);
    }

    // The record of what the user named: its sets of patient and binary
    // data folders, oldest first, and what each folder is known as.
    static std::vector<std::pair<QString, QString>> namedSets()
    {
        std::vector<std::pair<QString, QString>> sets;
        const QJsonObject record =
            QJsonDocument::fromJson(krv::Settings::get(krv::NamedRepositories::recordKey(), QString()).toUtf8())
                .object();
        for (const QJsonValue& set : record.value("named").toArray())
            sets.emplace_back(set.toObject().value("patients").toString(), set.toObject().value("binaryData").toString());
        return sets;
    }
    static QString recordedAs(const QString& folder)
    {
        return QJsonDocument::fromJson(krv::Settings::get(krv::NamedRepositories::recordKey(), QString()).toUtf8())
            .object()
            .value("folders")
            .toObject()
            .value(folder)
            .toString();
    }

    // A start after change, which puts another folder under the name of the
    // binary data folder that Alpha's scan lies in, or none: the start says
    // once that the folder went, by what the record knows it as, makes
    // nothing there, and keeps what the record knows; every piece of work on
    // Alpha is refused.
    void startAfter(const std::function<void(World&)>& change, const QString& movedTo,
                    const std::function<void(World&)>& before = {})
    {
        if (before) {
            ASSERT_NO_FATAL_FAILURE(before(*this));
            if (!skip.isEmpty())
                return;
        }
        World::name(patients(), binary());
        const QString scan = World::scanFile(binary() + "/HRA_XML_1/B1.png");
        patientFile = storeAlpha({scan});
        const QString known = recordedAs(binary());
        ASSERT_FALSE(known.isEmpty());
        ASSERT_NO_FATAL_FAILURE(change(*this));
        if (!skip.isEmpty())
            return;
        const bool empty = !QFileInfo::exists(binary());
        GuiTestSession::clearUserLogs();
        krv::RepositoryFolders::makeRepositoryFolders();
        const std::string told = GuiTestSession::userLog("UERROR");
        EXPECT_NE(told.find(("The folder '" + binary() + "' of the binary data repository").toStdString()),
                  std::string::npos)
            << told;
        EXPECT_NE(told.find("is gone: the record of the folders you named knows it as folder "), std::string::npos)
            << told;
        if (empty) {
            EXPECT_EQ(told.find("took its name"), std::string::npos) << "its own folder called another's: " << told;
        }
        EXPECT_EQ(QFileInfo::exists(binary()), !empty) << "a start made a folder where the named one went";
        EXPECT_EQ(recordedAs(binary()), known) << "the start overwrote what the record knows";
        krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData);
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), told) << "told once";
        kept = QStringList{movedTo + "/HRA_XML_1/B1.png"};
        untouched = QStringList{movedTo};
        if (!empty)
            untouched << binary();
        gone = binary();
    }

    // A scan file at path, with its own bytes.
    static QString scanFile(const QString& path)
    {
        EXPECT_TRUE(writeFile(path, contentOf(path))) << path.toStdString();
        return path;
    }

    // A patient whose study names each of files, as a scan names its images.
    static DataPointer<Patient> patientNaming(const QString& name, const QStringList& files)
    {
        DataPointer<Patient> patient(new Patient);
        patient->setName(name);
        patient->setId(name);
        auto* study = new Study;
        study->setId(studyId);
        patient->addStudy(study, true);
        int number = 0;
        for (const QString& file : files) {
            auto* item = new KeyValueData(QStringLiteral("Scan_%1").arg(++number));
            EXPECT_EQ(item->setUri("FileURI", krv::URI::createFileURI("text", file)), CaError::nullError);
            study->addData(item, item->getId(), true);
        }
        return patient;
    }

    // Alpha, stored by the program into the patient folder the settings
    // name; its file.
    QString storeAlpha(const QStringList& files)
    {
        const DataPointer<Patient> alpha = patientNaming("Alpha", files);
        EXPECT_EQ(DataIOManager::storePatient(alpha), CaError::nullError);
        return alpha->location().path(QUrl::FullyDecoded);
    }

    // The file of the patient to work on.
    QString patientFile;
    // What the export copies and the removal deletes.
    QStringList own;
    // What the patient names outside its repository: listed by the export
    // as not copied, left and named by the removal.
    QStringList outside;
    // Files that must stay as they are whatever is done with the patient.
    QStringList kept;
    // Folders that the export and Add Data must leave as they are.
    QStringList untouched;
    // Where Add Data's copy must land (as reached on disk), or, where the
    // folder of the patient went, empty.
    QString addInto;
    // The patient's binary data folder that went: every piece of work
    // says so and does nothing.
    QString gone;
    // A patient file that must still name only existing files.
    QString otherPatientFile;
    // Why the case cannot be made here (a mount refused), for a skip.
    QString skip;
};

enum class ReadAgain { No, SameObject, NewObject };

struct Scenario
{
    const char* name;
    const char* what;
    // Makes the world and says what is expected.
    std::function<void(World&)> build;
    // Done after the program read the patient.
    std::function<void(World&)> afterRead;
    // How the patient is read after that.
    ReadAgain readAgain = ReadAgain::No;
};

// A case by its name, in the names of the tests.
void PrintTo(const Scenario& scenario, std::ostream* out)
{
    *out << scenario.name;
}

// As cp -a copies a folder: its files with their modes and times, a link
// as a link.
bool copyTree(const QString& from, const QString& to)
{
    QDir().mkpath(QFileInfo(to).path());
    return QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-a"), from, to}) == 0;
}

// Alpha stored with a scan in the earlier binary data folder old and one in
// the current one, into which new files go.
void storeAlphaInTwoFolders(World& w, const QString& old)
{
    const QString inOld = World::scanFile(old + "/HRA_XML_1/B1.png");
    const QString inNew = World::scanFile(w.binary() + "/HRA_XML_2/B1.png");
    w.patientFile = w.storeAlpha({inOld, inNew});
    w.own = QStringList{inOld, inNew};
    w.untouched = QStringList{old};
    w.addInto = w.binary();
}

// Alpha's scans in two binary data folders, only the current one named
// with its patient folder so far: the earlier one is named once after the
// read, and then both are its own.
void scansInAnEarlierFolderToBeNamedOnce(World& w)
{
    World::name(w.patients(), w.binary());
    storeAlphaInTwoFolders(w, w.root + "/A/OldBinaryData");
}

const std::vector<Scenario>& scenarios()
{
    static const std::vector<Scenario> all = {
        {"PlantedMarker",
         "an empty marker file planted in a folder that others may write into, and an item of A's patient file "
         "edited to name a private file there",
         [](World& w) {
             World::name(w.patients(), w.binary());
             const QString marked = w.root + "/Shared";
             // As /tmp is: anyone may make an entry there.
             ASSERT_TRUE(QDir().mkpath(marked));
             ASSERT_EQ(::chmod(QFile::encodeName(marked).constData(), 01777), 0);
             ASSERT_TRUE(writeFile(marked + "/.binary-data-repository", QByteArray()));
             // The user's own private file there.
             const QString secret = World::scanFile(marked + "/private/secret.bin");
             ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
             ASSERT_EQ(::chmod(QFile::encodeName(marked + "/private").constData(), 0700), 0);
             const QString own = World::scanFile(w.binary() + "/HRA_XML_1/B1.png");
             const QString edited = World::scanFile(w.binary() + "/HRA_XML_1/B2.png");
             w.patientFile = w.storeAlpha({own, edited});
             // Another program, or a hand, edits the file.
             QByteArray xml = bytesOf(w.patientFile);
             ASSERT_NE(xml.indexOf(edited.toUtf8()), -1);
             xml.replace(edited.toUtf8(), secret.toUtf8());
             ASSERT_TRUE(writeFile(w.patientFile, xml));
             w.own = QStringList{own};
             w.outside = QStringList{secret};
             w.kept = QStringList{secret, edited};
             w.untouched = QStringList{marked};
             w.addInto = w.binary();
         },
         {}},
        {"CopiedRepository",
         "B's three folders copied whole to make A's repository, whose patient file keeps naming B's files; the "
         "settings name A only",
         [](World& w) {
             const QString b = w.root + "/B";
             const QString bBinary = b + "/BinaryData";
             const QStringList bFiles = {World::scanFile(bBinary + "/HRA_XML_1/B1.png"),
                                         World::scanFile(bBinary + "/HRA_XML_1/B2.png")};
             ASSERT_TRUE(QDir().mkpath(b + "/Configuration"));
             // B's own program stored it; this user never named B.
             const DataPointer<Patient> beta = World::patientNaming("Beta", bFiles);
             beta->setLocation(krv::URI::createFileURI("xml", b + "/Patients/Beta.xml"));
             ASSERT_TRUE(QDir().mkpath(b + "/Patients"));
             ASSERT_EQ(DataIOManager::store(beta.get()), CaError::nullError);
             for (const char* folder : {"Patients", "BinaryData", "Configuration"})
                 ASSERT_TRUE(copyTree(b + "/" + folder, w.root + "/A/" + folder));
             World::name(w.patients(), w.binary());
             w.patientFile = w.patients() + "/Beta.xml";
             ASSERT_TRUE(QFileInfo(w.patientFile).isFile());
             w.outside = bFiles;
             w.kept = bFiles + QStringList{b + "/Patients/Beta.xml", w.binary() + "/HRA_XML_1/B1.png",
                                              w.binary() + "/HRA_XML_1/B2.png"};
             w.untouched = QStringList{b};
             w.addInto = w.binary();
             w.otherPatientFile = b + "/Patients/Beta.xml";
         },
         {}},
        {"EarlierFolderNamedBefore",
         "scans in two binary data folders, each named with the patient folder at its time",
         [](World& w) {
             const QString old = w.root + "/A/OldBinaryData";
             World::name(w.patients(), old);
             World::name(w.patients(), w.binary());
             storeAlphaInTwoFolders(w, old);
         },
         {}},
        {"EarlierFolderNeverNamed",
         "scans in two binary data folders, the earlier of which this user never named",
         [](World& w) {
             const QString old = w.root + "/A/OldBinaryData";
             World::name(w.patients(), w.binary());
             const QString inOld = World::scanFile(old + "/HRA_XML_1/B1.png");
             const QString inNew = World::scanFile(w.binary() + "/HRA_XML_2/B1.png");
             w.patientFile = w.storeAlpha({inOld, inNew});
             w.own = QStringList{inNew};
             w.outside = QStringList{inOld};
             w.kept = QStringList{inOld};
             w.untouched = QStringList{old};
             w.addInto = w.binary();
         },
         {}},
        {"LookAlikeFolderName",
         "a scan in a folder beside the binary data folder whose name begins with the binary data folder's",
         [](World& w) {
             World::name(w.patients(), w.binary());
             const QString own = World::scanFile(w.binary() + "/HRA_XML_1/B1.png");
             const QString beside = World::scanFile(w.binary() + "2/HRA_XML_1/B1.png");
             w.patientFile = w.storeAlpha({own, beside});
             w.own = QStringList{own};
             w.outside = QStringList{beside};
             w.kept = QStringList{beside};
             w.untouched = QStringList{w.binary() + "2"};
             w.addInto = w.binary();
         },
         {}},
        {"EarlierFolderNamedOnceAfterTheRead",
         "the same, and after the patient was read the user names the earlier folder once and the new one again",
         scansInAnEarlierFolderToBeNamedOnce,
         [](World& w) {
             World::name(w.patients(), w.root + "/A/OldBinaryData");
             World::name(w.patients(), w.binary());
         },
         ReadAgain::SameObject},
        {"NewDiskLinkedAtTheOldPath",
         "the binary data copied to a new disk, the old folder retired, a link to the copy at its path, and the "
         "folder named again in the settings",
         [](World& w) {
             World::name(w.patients(), w.binary());
             const QStringList files = {World::scanFile(w.binary() + "/HRA_XML_1/B1.png"),
                                        World::scanFile(w.binary() + "/HRA_XML_1/B2.png")};
             w.patientFile = w.storeAlpha(files);
             w.own = files;
             w.addInto = w.root + "/NewDisk/BinaryData";
         },
         [](World& w) {
             const QString disk = w.root + "/NewDisk/BinaryData";
             ASSERT_TRUE(copyTree(w.binary(), disk));
             ASSERT_TRUE(QDir(w.binary()).removeRecursively());
             ASSERT_TRUE(QFile::link(disk, w.binary()));
             World::name(w.patients(), w.binary());
         },
         ReadAgain::NewObject},
        {"NewDiskPutInPlace",
         "the binary data copied to a new disk, the old folder retired and the copy put under its name, and the "
         "folder named again in the settings",
         [](World& w) {
             World::name(w.patients(), w.binary());
             const QStringList files = {World::scanFile(w.binary() + "/HRA_XML_1/B1.png"),
                                        World::scanFile(w.binary() + "/HRA_XML_1/B2.png")};
             w.patientFile = w.storeAlpha(files);
             w.own = files;
             w.addInto = w.binary();
         },
         [](World& w) {
             const QString disk = w.root + "/NewDisk/BinaryData";
             ASSERT_TRUE(copyTree(w.binary(), disk));
             ASSERT_TRUE(QDir(w.binary()).removeRecursively());
             ASSERT_TRUE(QDir().rename(disk, w.binary()));
             World::name(w.patients(), w.binary());
         },
         ReadAgain::NewObject},
        {"NewDiskLinkedAtANewStart",
         "the program quit, the binary data copied to a new disk, the old folder retired and a link to the copy "
         "put at its path, and the program started again: a start is no naming, and the copy is not taken",
         [](World& w) {
             World::name(w.patients(), w.binary());
             const QStringList files = {World::scanFile(w.binary() + "/HRA_XML_1/B1.png")};
             w.patientFile = w.storeAlpha(files);
             w.kept = QStringList{w.root + "/NewDisk/BinaryData/HRA_XML_1/B1.png"};
             w.untouched = QStringList{w.root + "/NewDisk"};
             w.gone = w.binary();
         },
         [](World& w) {
             const QString disk = w.root + "/NewDisk/BinaryData";
             ASSERT_TRUE(copyTree(w.binary(), disk));
             ASSERT_TRUE(QDir(w.binary()).removeRecursively());
             ASSERT_TRUE(QFile::link(disk, w.binary()));
             krv::RepositoryFolders::makeRepositoryFolders();
         },
         ReadAgain::NewObject},
        {"NewDiskNamedAndLinkedAtANewStart",
         "the new disk's folder named in the settings, the program quit, the old binary data copied to the new "
         "disk, the old folder retired and a link to the copy put at its path, the program started again, and "
         "the old folder named once again, then the new one",
         [](World& w) {
             World::name(w.patients(), w.binary());
             const QStringList files = {World::scanFile(w.binary() + "/HRA_XML_1/B1.png")};
             w.patientFile = w.storeAlpha(files);
             w.own = files;
             w.addInto = w.root + "/NewDisk/Moved";
         },
         [](World& w) {
             World::name(w.patients(), w.root + "/NewDisk/BinaryData");
             const QString disk = w.root + "/NewDisk/Moved";
             ASSERT_TRUE(copyTree(w.binary(), disk));
             ASSERT_TRUE(QDir(w.binary()).removeRecursively());
             ASSERT_TRUE(QFile::link(disk, w.binary()));
             krv::RepositoryFolders::makeRepositoryFolders();
             // A folder named before keeps what it was when it was named,
             // at every start: only naming it again takes the copy.
             World::name(w.patients(), w.binary());
             World::name(w.patients(), w.root + "/NewDisk/BinaryData");
         },
         ReadAgain::NewObject},
        {"NewDiskLinkedNotNamedAgain",
         "the binary data copied to a new disk, the old folder retired and a link to the copy at its path, but the "
         "folder not named again",
         [](World& w) {
             World::name(w.patients(), w.binary());
             const QStringList files = {World::scanFile(w.binary() + "/HRA_XML_1/B1.png")};
             w.patientFile = w.storeAlpha(files);
             w.kept = QStringList{w.root + "/NewDisk/BinaryData/HRA_XML_1/B1.png"};
             w.untouched = QStringList{w.root + "/NewDisk"};
             w.gone = w.binary();
         },
         [](World& w) {
             const QString disk = w.root + "/NewDisk/BinaryData";
             ASSERT_TRUE(copyTree(w.binary(), disk));
             ASSERT_TRUE(QDir(w.binary()).removeRecursively());
             ASSERT_TRUE(QFile::link(disk, w.binary()));
         },
         ReadAgain::NewObject},
        {"OldFolderGone",
         "the old binary data folder retired and nothing put at its path nor named again",
         [](World& w) {
             World::name(w.patients(), w.binary());
             const QStringList files = {World::scanFile(w.binary() + "/HRA_XML_1/B1.png")};
             w.patientFile = w.storeAlpha(files);
             w.kept = QStringList{w.root + "/NewDisk/BinaryData/HRA_XML_1/B1.png"};
             w.untouched = QStringList{w.root + "/NewDisk"};
             w.gone = w.binary();
         },
         [](World& w) {
             ASSERT_TRUE(copyTree(w.binary(), w.root + "/NewDisk/BinaryData"));
             ASSERT_TRUE(QDir(w.binary()).removeRecursively());
         },
         ReadAgain::NewObject},
        {"AnotherRepositoryNamedOneValueAtATimeInTheEditor",
         "R1 named; in one session of the settings editor R2's patient folder confirmed, then R2's binary data "
         "folder, then Ok; R1's patient file copied into R2",
         [](World& w) {
             const QString r1 = w.root + "/R1";
             World::name(r1 + "/Patients", r1 + "/BinaryData");
             const QStringList r1Files = {World::scanFile(r1 + "/BinaryData/HRA_XML_1/B1.png"),
                                          World::scanFile(r1 + "/BinaryData/HRA_XML_1/B2.png")};
             const QString original = w.storeAlpha(r1Files);
             ASSERT_TRUE(QDir().mkpath(w.patients()));
             ASSERT_TRUE(QDir().mkpath(w.binary()));
             World::nameInTheEditor({{patientKey, w.patients()}, {binaryKey, w.binary()}});
             // Only what was named together: no set of R2's patients with
             // R1's binary data, while the editor was open or at its Ok.
             std::vector<std::pair<QString, QString>> sets;
             for (const auto& set : World::namedSets()) {
                 if (set.first.startsWith(w.root) || set.second.startsWith(w.root))
                     sets.push_back(set);
             }
             const std::vector<std::pair<QString, QString>> named = {{r1 + "/Patients", r1 + "/BinaryData"},
                                                                     {w.patients(), w.binary()}};
             EXPECT_EQ(sets, named);
             w.patientFile = w.patients() + "/" + QFileInfo(original).fileName();
             ASSERT_EQ(QProcess::execute("cp", {"-a", original, w.patientFile}), 0);
             w.outside = r1Files;
             w.kept = r1Files + QStringList{original};
             w.untouched = QStringList{r1 + "/BinaryData"};
             w.addInto = w.binary();
             w.otherPatientFile = original;
         },
         {}},
        {"EarlierFolderNamedOnceInTheEditorWhileThePatientIsOpen",
         "scans in two binary data folders, and while the patient is open the user names the earlier folder once "
         "in the settings editor, closed with Ok, and then the current one again",
         scansInAnEarlierFolderToBeNamedOnce,
         [](World& w) {
             World::nameInTheEditor({{binaryKey, w.root + "/A/OldBinaryData"}});
             World::nameInTheEditor({{binaryKey, w.binary()}});
         }},
        {"AStartFindsTheBinaryDataFolderMovedAway",
         "the binary data folder moved away between two starts, nothing under its name",
         [](World& w) {
             w.startAfter([](World& w) { ASSERT_TRUE(QDir().rename(w.binary(), w.root + "/A/Away")); },
                          w.root + "/A/Away");
         },
         {}},
        {"AStartFindsAnEmptyFolderInThePlaceOfTheBinaryDataFolder",
         "the binary data folder moved away between two starts and an empty folder made under its name",
         [](World& w) {
             w.startAfter(
                 [](World& w) {
                     ASSERT_TRUE(QDir().rename(w.binary(), w.root + "/A/Away"));
                     ASSERT_TRUE(QDir().mkpath(w.binary()));
                 },
                 w.root + "/A/Away");
         },
         {}},
        {"AStartWhileTheBinaryDataDriveIsNotMounted",
         "the binary data folder is a drive mounted there (a folder bound on it), not mounted at the next start: "
         "its empty mount point has the name",
         [](World& w) {
             const QString drive = w.root + "/Drive";
             auto mount = std::make_shared<krv::test::ScopedMount>();
             w.startAfter([mount](World&) { ASSERT_TRUE(mount->unmount()); }, drive,
                          [mount, drive](World& w) {
                              ASSERT_TRUE(QDir().mkpath(drive));
                              ASSERT_TRUE(QDir().mkpath(w.binary()));
                              *mount = krv::test::ScopedMount::bind(drive, w.binary());
                              if (!mount->mounted())
                                  w.skip = mount->reason();
                          });
         },
         {}},
        {"ReadAgainWithItsFolderReplaced",
         "the patient read again after another program changed its file, its binary data folder replaced "
         "meanwhile by another folder under the same name that holds a file of the same name",
         [](World& w) {
             World::name(w.patients(), w.binary());
             const QStringList files = {World::scanFile(w.binary() + "/HRA_XML_1/B1.png")};
             w.patientFile = w.storeAlpha(files);
             const QString moved = w.root + "/A/BinaryData.moved";
             w.kept = QStringList{moved + "/HRA_XML_1/B1.png", files.front()};
             w.untouched = QStringList{w.binary(), moved};
             w.gone = w.binary();
         },
         [](World& w) {
             ASSERT_TRUE(QDir().rename(w.binary(), w.root + "/A/BinaryData.moved"));
             ASSERT_TRUE(writeFile(w.binary() + "/HRA_XML_1/B1.png", "another folder's"));
             // Another program's store of the patient.
             DataPointer<Patient> other;
             ASSERT_EQ(DataIOManager::loadPatient(krv::URI::createFileURI("xml", w.patientFile), other),
                       CaError::nullError);
             other->setName("Alpha^Changed");
             ASSERT_EQ(DataIOManager::storePatient(other), CaError::nullError);
         },
         ReadAgain::SameObject},
    };
    return all;
}

// The program as main builds it, its main window shown on the patient
// manager's tab, with folders of the test's own.
class ProgramWithFolders : public ::testing::Test
{
protected:
    ProgramWithFolders()
        : m_patients(krv::Settings::get(patientKey, QString())), m_binary(krv::Settings::get(binaryKey, QString()))
    {
    }

    void SetUp() override
    {
        application = fovelan::startUp(programArgc, programArgv, trace);
        ASSERT_NE(application, nullptr);
        // The shell shows the user's messages in boxes; here they are read.
        GuiTestSession::captureUserLogs();
        application->getMainWindow()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(application->getMainWindow(), krv::test::patienceMs));
        application->activateModule(QStringLiteral("Patient Manager"));
        ASSERT_TRUE(m_root.isValid() && m_exports.isValid() && m_target.isValid());
    }

    void TearDown() override
    {
        AppBase::setCurrentPatient(DataPointer<Patient>());
        application.reset();
        krv::Settings::set(patientKey, m_patients);
        krv::Settings::set(binaryKey, m_binary);
        krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients);
        krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData);
    }

    // The patient manager's visible button with that text, clicked.
    void click(const char* text)
    {
        for (QPushButton* candidate : application->getMainWindow()->findChildren<QPushButton*>()) {
            if (candidate->text() == QLatin1String(text) && candidate->isVisible()) {
                candidate->click();
                return;
            }
        }
        ADD_FAILURE() << "no button " << text;
    }

    // Add Data with an OCT export of that series, refused or not; the text of
    // the box that refused the copy, empty when none did.
    QString addData(bool refused, const QString& series = QStringLiteral("2910271"))
    {
        SeriesSpec volume(series);
        volume.bScans = 2;
        // Each series' files of their own, beside those of earlier ones.
        volume.filePrefix = series + QLatin1Char('_');
        const QString xml = writeSeriesExport(m_exports.path(), {volume}).xmlPath;
        krv::test::ScriptedDialogs files;
        files.choose({xml});
        QString refusal;
        ModalDriver driver;
        driver
            .then([](QWidget* dialog) {
                auto* list = dialog->findChild<QListWidget*>();
                ASSERT_NE(list, nullptr);
                const QList<QListWidgetItem*> oct = list->findItems("OCT Image", Qt::MatchExactly);
                ASSERT_EQ(oct.size(), 1);
                list->setCurrentItem(oct.front());
                ModalDriver::click(dialog, "Ok");
            })
            .then([](QWidget* dialog) { dialog->findChild<QPushButton*>(QStringLiteral("addButton"))->click(); })
            // The data dialog's OK, then the series chosen.
            .then(ModalDriver::clicking("OK"))
            .then(ModalDriver::clicking(QMessageBox::Ok));
        // A refused copy is told in a box, and the data dialog stays open.
        if (refused) {
            driver
                .thenOnMessageBox([&refusal](QWidget* box) {
                    refusal = ModalDriver::messageText(box);
                    ModalDriver::click(box, QMessageBox::Ok);
                })
                .then(ModalDriver::clicking("Cancel"));
        }
        click("Add Data");
        EXPECT_EQ(driver.pending(), 0);
        return refusal;
    }

    std::ostringstream trace;
    std::unique_ptr<AppBase> application;
    QTemporaryDir m_root;
    QTemporaryDir m_exports;
    QTemporaryDir m_target;

private:
    const QString m_patients;
    const QString m_binary;
};

class WhoseFolders : public ProgramWithFolders, public ::testing::WithParamInterface<Scenario>
{
protected:
    World m_world;
};

// The regular files below the export's root, by their bytes.
std::map<QByteArray, QString> exportedBytes(const QString& root)
{
    std::map<QByteArray, QString> copies;
    for (const auto& [path, bytes] : contentsBelow(root))
        copies[bytes] = path;
    return copies;
}

QStringList locationsOf(Patient* patient)
{
    QStringList paths;
    for (DataIterator position(patient, DataIterator::ALL); position.isValid(); ++position) {
        for (const krv::URI& uri : position->getUris())
            paths << uri.path(QUrl::FullyDecoded);
    }
    return paths;
}

TEST_P(WhoseFolders, ExportAddDataAndRemovePatientWorkOnlyInTheFoldersTheUserNamed)
{
    const Scenario& scenario = GetParam();
    SCOPED_TRACE(scenario.what);
    World& w = m_world;
    w.root = QDir(m_root.path()).canonicalPath();
    ASSERT_NO_FATAL_FAILURE(scenario.build(w));
    if (!w.skip.isEmpty())
        GTEST_SKIP() << w.skip.toStdString();

    // The program reads the patient, as choosing its row does.
    const krv::URI location = krv::URI::createFileURI("xml", w.patientFile);
    DataPointer<Patient> patient;
    ASSERT_EQ(DataIOManager::loadPatient(location, patient), CaError::nullError);
    // Open while the user changes the settings, where it stays the same.
    if (scenario.readAgain == ReadAgain::No)
        AppBase::setCurrentPatient(patient);
    if (scenario.afterRead) {
        ASSERT_NO_FATAL_FAILURE(scenario.afterRead(w));
    }
    if (scenario.readAgain == ReadAgain::NewObject)
        patient = DataPointer<Patient>();
    if (scenario.readAgain != ReadAgain::No) {
        ASSERT_EQ(DataIOManager::loadPatient(location, patient), CaError::nullError);
    }
    AppBase::setCurrentPatient(patient);
    AppBase::setCurrentStudy(DataPointer<Study>(patient->getStudy(studyId)));
    ASSERT_EQ(AppBase::getCurrentPatient(), patient);

    std::map<QString, QByteArray> keptBytes;
    for (const QString& file : w.kept)
        keptBytes[file] = bytesOf(file);
    std::map<QString, std::map<QString, QByteArray>> untouched;
    for (const QString& folder : w.untouched)
        untouched[folder] = contentsBelow(folder);
    const auto unchanged = [&](const char* after, bool folders = true) {
        for (const auto& [file, bytes] : keptBytes)
            EXPECT_EQ(bytesOf(file).toStdString(), bytes.toStdString()) << file.toStdString() << " after " << after;
        for (const auto& [folder, contents] : untouched) {
            if (folders) {
                EXPECT_EQ(listed(contentsBelow(folder)), listed(contents))
                    << folder.toStdString() << " after " << after;
            }
        }
    };

    // Export, as the wizard's last page runs it.
    {
        GuiTestSession::clearUserLogs();
        PatientExporter exporter(m_target.path());
        ASSERT_FALSE(exporter.root().isEmpty()) << exporter.errors().join('\n').toStdString();
        exporter.exportPatient(patient, w.patientFile);
        EXPECT_EQ(exporter.patientsInExport(), 1) << exporter.errors().join('\n').toStdString();
        const std::map<QByteArray, QString> copies = exportedBytes(exporter.root());
        for (const QString& file : w.own)
            EXPECT_EQ(copies.count(contentOf(file)), 1u) << file.toStdString() << " is not in the export";
        for (const QString& file : w.kept) {
            EXPECT_EQ(copies.count(bytesOf(file)), 0u) << file.toStdString() << " was exported as the patient's";
        }
        QStringList skipped = exporter.skipped();
        QStringList outside = w.outside;
        skipped.sort();
        outside.sort();
        EXPECT_EQ(skipped, outside) << "the files listed as outside the repository";
        if (w.gone.isEmpty()) {
            EXPECT_EQ(exporter.errors(), QStringList());
        } else {
            EXPECT_EQ(copies.count("another folder's"), 0u) << "the other folder's file was exported";
            const QString errors = exporter.errors().join('\n');
            EXPECT_NE(errors.indexOf("The files of the patient's items in " + w.gone + " were not copied"), -1)
                << errors.toStdString();
            EXPECT_NE(errors.indexOf("The folder '" + w.gone + "' of the binary data repository"), -1)
                << errors.toStdString();
            EXPECT_NE(errors.indexOf("is gone"), -1) << errors.toStdString();
        }
    }
    unchanged("the export");

    // Add Data.
    const std::map<QString, QByteArray> targetBefore =
        w.addInto.isEmpty() ? std::map<QString, QByteArray>() : contentsBelow(w.addInto);
    const QString refusal = addData(w.addInto.isEmpty());
    QStringList added;
    if (w.addInto.isEmpty()) {
        EXPECT_NE(refusal.indexOf("Could not copy files"), -1) << refusal.toStdString();
        EXPECT_NE(refusal.indexOf("The folder '" + w.gone + "'"), -1) << refusal.toStdString();
        EXPECT_NE(refusal.indexOf("is gone"), -1) << refusal.toStdString();
    } else {
        EXPECT_EQ(refusal, "");
        for (const auto& [path, bytes] : contentsBelow(w.addInto)) {
            if (!targetBefore.count(path))
                added << path;
        }
        EXPECT_FALSE(added.isEmpty()) << "Add Data put no copy into " << w.addInto.toStdString();
        for (const QString& file : added)
            EXPECT_NE(file.indexOf("/HRA_XML_"), -1) << file.toStdString();
    }
    unchanged("Add Data");

    // Remove Patient, confirmed.
    GuiTestSession::clearUserLogs();
    {
        ModalDriver driver;
        driver.then(ModalDriver::clicking("Ok"));
        click("Remove Patient");
        EXPECT_EQ(driver.pending(), 0);
    }
    const std::string warned = GuiTestSession::userLog("UWARNING");
    const std::string refused = GuiTestSession::userLog("UERROR");
    if (w.gone.isEmpty()) {
        EXPECT_EQ(refused, "");
        EXPECT_FALSE(QFileInfo::exists(w.patientFile));
        for (const QString& file : w.own + added)
            EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString() << " stays behind";
        if (w.outside.isEmpty()) {
            EXPECT_EQ(warned, "");
        } else {
            EXPECT_NE(warned.find("lie outside the folders of its repository and were left as they are"),
                      std::string::npos)
                << warned;
        }
        // Each named by its folder, once for all its files there.
        for (const QString& file : w.outside) {
            EXPECT_NE(warned.find(QFileInfo(file).path().toStdString()), std::string::npos)
                << file.toStdString() << warned;
            EXPECT_TRUE(QFileInfo::exists(file)) << file.toStdString();
        }
        for (const QString& file : w.own)
            EXPECT_EQ(warned.find(file.toStdString()), std::string::npos) << file.toStdString() << " is its own";
    } else {
        EXPECT_NE(refused.find("could not be removed; nothing of it was deleted"), std::string::npos) << refused;
        EXPECT_NE(refused.find(("The folder '" + w.gone + "'").toStdString()), std::string::npos) << refused;
        EXPECT_NE(refused.find("is gone"), std::string::npos) << refused;
        EXPECT_TRUE(QFileInfo::exists(w.patientFile)) << "the patient's file stays";
    }
    unchanged("Remove Patient", false);

    if (!w.otherPatientFile.isEmpty()) {
        DataPointer<Patient> other;
        ASSERT_EQ(DataIOManager::loadPatient(krv::URI::createFileURI("xml", w.otherPatientFile), other),
                  CaError::nullError);
        const QStringList named = locationsOf(other.get());
        EXPECT_FALSE(named.isEmpty());
        for (const QString& file : named)
            EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString() << ", named by the other patient, went";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WhoseFolders, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// A patient folder named together with the patient's binary data folder that
// went for good would keep every removed patient's scans: Remove Patient
// asks, naming that folder, whether it is gone for good, in a removal's
// words. Answered Yes, every set naming it is forgotten and the removal goes
// on: the patient's own scans go, another patient's of a folder that can be
// read stay. Answered No, nothing is forgotten or deleted.
TEST_F(ProgramWithFolders, RemovePatientAsksWhetherAPatientFolderThatCannotBeReadIsGoneForGood)
{
    enum class Went { TestRepositoryDeleted, MovedToAnotherDriveAndNamedThere };
    struct Case
    {
        const char* what;
        Went went;
        QMessageBox::StandardButton answer;
    };
    const Case cases[] = {
        {"a test repository deleted, answered Yes", Went::TestRepositoryDeleted, QMessageBox::Yes},
        {"a patient folder moved to another drive and named at its new path, answered Yes",
         Went::MovedToAnotherDriveAndNamedThere, QMessageBox::Yes},
        {"a test repository deleted, answered No", Went::TestRepositoryDeleted, QMessageBox::No},
    };
    const QString root = QDir(m_root.path()).canonicalPath();
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString here = root + "/" + QString::number(++number);
        const QString binary = here + "/A/BinaryData";
        QString patients = here + "/A/Patients";
        QString gone;
        if (c.went == Went::TestRepositoryDeleted) {
            // A test repository's patient folder once named with the lab's
            // binary data folder.
            gone = here + "/Test/Patients";
            World::name(gone, binary);
            World::name(patients, binary);
        } else {
            gone = patients;
            World::name(gone, binary);
        }
        const QString own = World::scanFile(binary + "/HRA_XML_1/B1.png");
        const QString others = World::scanFile(binary + "/HRA_XML_2/B1.png");
        World world;
        QString alphaFile = world.storeAlpha({own});
        const DataPointer<Patient> beta = World::patientNaming("Beta", {others});
        ASSERT_EQ(DataIOManager::storePatient(beta), CaError::nullError);
        if (c.went == Went::TestRepositoryDeleted) {
            ASSERT_TRUE(QDir(here + "/Test").removeRecursively());
        } else {
            // Moved to another drive: copied whole, the old one removed.
            patients = here + "/NewDisk/Patients";
            ASSERT_TRUE(copyTree(gone, patients));
            ASSERT_TRUE(QDir(gone).removeRecursively());
            World::name(patients, binary);
            alphaFile = patients + "/" + QFileInfo(alphaFile).fileName();
        }
        const QString recordBefore = krv::Settings::get(krv::NamedRepositories::recordKey(), QString());
        const auto namesGone = [&gone]() {
            for (const auto& set : World::namedSets()) {
                if (set.first == gone)
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(namesGone());

        DataPointer<Patient> alpha;
        ASSERT_EQ(DataIOManager::loadPatient(krv::URI::createFileURI("xml", alphaFile), alpha), CaError::nullError);
        AppBase::setCurrentPatient(alpha);
        AppBase::setCurrentStudy(DataPointer<Study>(alpha->getStudy(studyId)));
        GuiTestSession::clearUserLogs();
        QString asked;
        QString told;
        {
            ModalDriver driver;
            driver.then(ModalDriver::clicking("Ok")).thenOnMessageBox([&](QWidget* box) {
                asked = ModalDriver::messageText(box);
                told = qobject_cast<QMessageBox*>(box)->informativeText();
                ModalDriver::click(box, c.answer);
            });
            click("Remove Patient");
            EXPECT_EQ(driver.pending(), 0) << "no question: " << GuiTestSession::userLog("UWARNING");
        }
        EXPECT_NE(asked.indexOf("'" + gone + "'"), -1) << asked.toStdString();
        EXPECT_NE(asked.indexOf("gone for good"), -1) << asked.toStdString();
        EXPECT_NE(told.indexOf(gone), -1) << told.toStdString();
        EXPECT_NE(told.indexOf(binary), -1) << "the folder it was named with: " << told.toStdString();
        EXPECT_EQ(told.indexOf("store"), -1) << "a store's words: " << told.toStdString();
        EXPECT_FALSE(QFileInfo::exists(alphaFile));
        EXPECT_TRUE(QFileInfo::exists(others)) << "another patient's scan went";
        if (c.answer == QMessageBox::Yes) {
            EXPECT_FALSE(QFileInfo::exists(own)) << "the patient's own scan stays";
            EXPECT_FALSE(namesGone()) << "the folder gone for good is still recorded";
            EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
        } else {
            EXPECT_TRUE(QFileInfo::exists(own)) << "deleted though the answer was No";
            EXPECT_EQ(krv::Settings::get(krv::NamedRepositories::recordKey(), QString()), recordBefore)
                << "forgotten though the answer was No";
        }
        EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
        AppBase::setCurrentPatient(DataPointer<Patient>());
    }
}

// A member of the lab: the path by which its program reaches the lab's
// repository, and the record of what it named, which its own settings keep.
struct Member
{
    const char* name;
    QString reach;
    QString record;

    QString patients() const { return reach + "/Patients"; }
    QString binary() const { return reach + "/BinaryData"; }
};

// Which member removes the patient.
enum class Remover { Lab, Link, Mount };

void PrintTo(Remover remover, std::ostream* out)
{
    *out << (remover == Remover::Lab ? "Lab" : remover == Remover::Link ? "Link" : "Mount");
}

// Set in the environment of a run of this program in a user and mount
// namespace of its own.
const char* const inUserNamespace = "KRV_TEST_IN_USER_NAMESPACE";

// One repository that three members of a lab reach by three paths, each
// with a program and settings of its own: the lab's path, a link in a
// member's home folder that nobody else may enter, and the lab's folder
// bound at another place (a bind mount, as another mount point of the same
// share is). An earlier version named Alpha's three scans by the three
// paths; Beta, of a patient folder named before with the same binary data
// folder, and Gamma, of Alpha's own, name two of them by other paths.
class OneRepositoryByThreePaths : public ProgramWithFolders, public ::testing::WithParamInterface<Remover>
{
protected:
    // The member's program starts: its settings, its record.
    static void becomes(const Member& member)
    {
        AppBase::setCurrentPatient(DataPointer<Patient>());
        if (member.record.isEmpty())
            krv::Settings::remove(krv::NamedRepositories::recordKey());
        else
            krv::Settings::set(krv::NamedRepositories::recordKey(), member.record);
        krv::Settings::set(patientKey, krv::URI::createFileURI("xml", member.patients()).toString());
        krv::Settings::set(binaryKey, krv::URI::createFileURI("", member.binary()).toString());
        krv::RepositoryFolders::makeRepositoryFolders();
    }

    // The member's program ends, its record kept in its settings.
    static void leaves(Member& member)
    {
        AppBase::setCurrentPatient(DataPointer<Patient>());
        member.record = krv::Settings::get(krv::NamedRepositories::recordKey(), QString());
    }

    // Alpha as the member's program reads it from its patient folder, made
    // the current patient.
    DataPointer<Patient> readAlpha(const Member& member)
    {
        DataPointer<Patient> alpha;
        const CaError read =
            DataIOManager::loadPatient(krv::URI::createFileURI("xml", member.patients() + "/" + m_alphaFile), alpha);
        EXPECT_EQ(read, CaError::nullError) << member.name;
        if (read != CaError::nullError)
            return DataPointer<Patient>();
        AppBase::setCurrentPatient(alpha);
        AppBase::setCurrentStudy(DataPointer<Study>(alpha->getStudy(studyId)));
        return alpha;
    }

    QString m_alphaFile;
};

// In a run in a user namespace of its own, once the bind mount is made: the
// capabilities that the namespace gave, which a plain user's program has
// not, go.
bool dropsCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
    return ::syscall(SYS_capset, &header, none) == 0;
}

// Runs this test again in a run of this program in a user and mount namespace
// of its own, where a plain user may bind a folder at another place; false,
// with why, where the system makes none.
bool ranInUserNamespace(std::string* why)
{
    // The capabilities of the namespace are kept for the bind mount alone
    // (dropsCapabilities).
    const QStringList namespaces = {"--user", "--map-current-user", "--mount", "--keep-caps"};
    QProcess probe;
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral("unshare"), namespaces + QStringList{"true"});
    if (!probe.waitForFinished(krv::test::patienceMs) || probe.exitStatus() != QProcess::NormalExit
        || probe.exitCode() != 0) {
        *why = "a bind mount needs root's privilege or a user namespace of one's own (unshare --user "
               "--map-current-user --mount --keep-caps), which this system does not give: "
               + QString::fromLocal8Bit(probe.readAll()).trimmed().toStdString() + probe.errorString().toStdString();
        return false;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(inUserNamespace), QStringLiteral("1"));
    run.setProcessEnvironment(environment);
    run.start(QStringLiteral("unshare"),
              namespaces
                  + QStringList{QCoreApplication::applicationFilePath(),
                                QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    const bool ended = run.waitForFinished(4 * krv::test::patienceMs);
    const QString output = QString::fromLocal8Bit(run.readAll());
    EXPECT_TRUE(ended && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0)
        << "the run in a user namespace failed:\n"
        << output.toStdString();
    EXPECT_NE(output.indexOf("[  PASSED  ] 1 test"), -1) << output.toStdString();
    return true;
}

// Each member reads Alpha and gives it a new scan with Add Data. The new
// files are named so that every member reaches them: by the lab's path, as
// Alpha's files name the folder already without a link, never through the
// link in the private home (as root: the user nobody, who may not enter that
// home, reaches every one). Each member's export of Alpha then holds every
// one of its files, and Remove Patient by any of them leaves nothing of
// Alpha but the files that Beta and Gamma name, which stay whole.
TEST_P(OneRepositoryByThreePaths, EachMembersExportIsWholeAddDataIsReachedByAllAndRemovePatientLeavesNothingOfIt)
{
    if (::geteuid() != 0 && qEnvironmentVariableIsEmpty(inUserNamespace)) {
        std::string why;
        if (!ranInUserNamespace(&why))
            GTEST_SKIP() << why;
        return;
    }
    const auto forgetRecord = qScopeGuard([] { krv::Settings::remove(krv::NamedRepositories::recordKey()); });
    const QString root = QDir(m_root.path()).canonicalPath();
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    const QString lab = root + "/lab";
    for (const char* folder : {"/Patients", "/BinaryData", "/OldPatients"})
        ASSERT_TRUE(QDir().mkpath(lab + folder));
    ASSERT_TRUE(QDir().mkpath(root + "/homeB"));
    ASSERT_EQ(::chmod(QFile::encodeName(root + "/homeB").constData(), 0700), 0);
    ASSERT_TRUE(QFile::link(lab, root + "/homeB/share"));
    ASSERT_TRUE(QDir().mkpath(root + "/homeC/mnt"));
    const krv::test::ScopedMount bound = krv::test::ScopedMount::bind(lab, root + "/homeC/mnt");
    ASSERT_TRUE(bound.mounted()) << bound.reason().toStdString();
    if (!qEnvironmentVariableIsEmpty(inUserNamespace)) {
        ASSERT_TRUE(dropsCapabilities());
    }
    std::vector<Member> members = {{"the lab's path", lab, QString()},
                                   {"a link in a private home", root + "/homeB/share", QString()},
                                   {"a bind mount", root + "/homeC/mnt", QString()}};
    Member& byLab = members[0];
    Member& byLink = members[1];
    Member& byMount = members[2];

    // Each member's first start: the earlier patient folder named with the
    // binary data folder, then the patient folder.
    for (Member& member : members) {
        krv::Settings::set(patientKey, krv::URI::createFileURI("xml", member.reach + "/OldPatients").toString());
        krv::Settings::set(binaryKey, krv::URI::createFileURI("", member.binary()).toString());
        krv::Settings::remove(krv::NamedRepositories::recordKey());
        krv::RepositoryFolders::makeRepositoryFolders();
        World::name(member.patients(), member.binary());
        leaves(member);
    }

    // What an earlier version made: Alpha's scans, each named by another
    // member's path; Beta and Gamma, which name two of them.
    const QString first = World::scanFile(byLab.binary() + "/HRA_XML_1/B1.png");
    const QString second = World::scanFile(byLink.binary() + "/HRA_XML_2/B1.png");
    const QString third = World::scanFile(byMount.binary() + "/HRA_XML_3/B1.png");
    becomes(byLab);
    const DataPointer<Patient> stored = World::patientNaming("Alpha", {first, second, third});
    ASSERT_EQ(DataIOManager::storePatient(stored), CaError::nullError);
    m_alphaFile = QFileInfo(stored->location().path(QUrl::FullyDecoded)).fileName();
    const DataPointer<Patient> beta = World::patientNaming("Beta", {byLink.binary() + "/HRA_XML_1/B1.png"});
    beta->setLocation(krv::URI::createFileURI("xml", lab + "/OldPatients/Beta.xml"));
    ASSERT_EQ(DataIOManager::store(beta.get()), CaError::nullError);
    const DataPointer<Patient> gamma = World::patientNaming("Gamma", {byMount.binary() + "/HRA_XML_2/B1.png"});
    ASSERT_EQ(DataIOManager::storePatient(gamma), CaError::nullError);
    leaves(byLab);

    // Each member gives Alpha a scan of its own.
    QStringList added;
    for (Member& member : members) {
        SCOPED_TRACE(member.name);
        becomes(member);
        const DataPointer<Patient> alpha = readAlpha(member);
        ASSERT_FALSE(alpha.isNull());
        const QStringList before = locationsOf(alpha.get());
        EXPECT_EQ(addData(false, QStringLiteral("291027%1").arg(&member - members.data())), "");
        ASSERT_EQ(DataIOManager::storePatient(alpha), CaError::nullError);
        QStringList mine;
        for (const QString& file : locationsOf(alpha.get())) {
            if (!before.contains(file) && !mine.contains(file))
                mine << file;
        }
        EXPECT_FALSE(mine.isEmpty()) << "Add Data named no new file";
        for (const QString& file : mine) {
            EXPECT_TRUE(file.startsWith(lab + "/BinaryData/HRA_XML_")) << file.toStdString();
            EXPECT_EQ(QFileInfo(file).canonicalFilePath(), file) << "no link on its way";
        }
        added << mine;
        leaves(member);
    }
    if (::geteuid() == 0) {
        // Another member, who may not enter the private home.
        const krv::test::ActingAs other(65534, 65534, {});
        ASSERT_TRUE(other.acting());
        for (const QString& file : added)
            EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString() << " is not reached by another member";
    }

    // Each member's export of Alpha holds every file of it.
    const QStringList alphas = QStringList{first, second, third} + added;
    for (Member& member : members) {
        SCOPED_TRACE(member.name);
        becomes(member);
        const DataPointer<Patient> alpha = readAlpha(member);
        ASSERT_FALSE(alpha.isNull());
        AppBase::setCurrentPatient(DataPointer<Patient>());
        const QString target = m_target.path() + "/" + QString::fromLatin1(member.name).left(3);
        ASSERT_TRUE(QDir().mkpath(target));
        PatientExporter exporter(target);
        ASSERT_FALSE(exporter.root().isEmpty()) << exporter.errors().join('\n').toStdString();
        exporter.exportPatient(alpha, member.patients() + "/" + m_alphaFile);
        EXPECT_EQ(exporter.patientsInExport(), 1);
        EXPECT_EQ(exporter.errors(), QStringList());
        EXPECT_EQ(exporter.skipped(), QStringList());
        const std::map<QString, QByteArray> copies = contentsBelow(exporter.root());
        EXPECT_EQ(copies.size(), std::size_t(alphas.size()) + 1) << listed(copies) << "its file and every scan's";
        const std::map<QByteArray, QString> bytes = exportedBytes(exporter.root());
        for (const QString& file : {first, second, third})
            EXPECT_EQ(bytes.count(contentOf(file)), 1u) << file.toStdString() << " is not in the export";
        leaves(member);
    }

    // Remove Patient, confirmed, by the member of the case.
    Member& remover = members[std::size_t(GetParam())];
    SCOPED_TRACE(remover.name);
    becomes(remover);
    ASSERT_FALSE(readAlpha(remover).isNull());
    GuiTestSession::clearUserLogs();
    {
        ModalDriver driver;
        driver.then(ModalDriver::clicking("Ok"));
        click("Remove Patient");
        EXPECT_EQ(driver.pending(), 0);
    }
    EXPECT_EQ(GuiTestSession::userLog("UERROR"), "");
    EXPECT_EQ(GuiTestSession::userLog("UWARNING"), "");
    EXPECT_FALSE(QFileInfo::exists(lab + "/Patients/" + m_alphaFile));
    for (const QString& file : QStringList{third} + added)
        EXPECT_FALSE(QFileInfo::exists(file)) << file.toStdString() << " stays behind";
    for (const QString& file : {first, second})
        EXPECT_EQ(bytesOf(file), contentOf(file)) << file.toStdString() << ", which another patient names, went";
    for (const DataPointer<Patient>& other : {beta, gamma}) {
        DataPointer<Patient> read;
        ASSERT_EQ(DataIOManager::loadPatient(other->location(), read), CaError::nullError);
        for (const QString& file : locationsOf(read.get()))
            EXPECT_TRUE(QFileInfo(file).isFile()) << file.toStdString() << ", named by " << read->getName().toStdString();
    }
    leaves(remover);
}

INSTANTIATE_TEST_SUITE_P(Members, OneRepositoryByThreePaths,
                         ::testing::Values(Remover::Lab, Remover::Link, Remover::Mount),
                         [](const ::testing::TestParamInfo<Remover>& info) {
                             std::ostringstream name;
                             PrintTo(info.param, &name);
                             return name.str();
                         });

} // namespace
} // namespace krv::oct::test
