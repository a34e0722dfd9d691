// The batch import with what it must not take: series already in the study
// leave no copy of their export behind, nor do exports without a series to
// import, scans whose files cannot all be copied or patients that are not
// stored after the copy; files named like an
// export that are none are logged by name and reason without waiting or
// exhausting the memory, an export is read once, series ids of any text
// come back from the stored scans, and a link that another user swaps in
// for any entry of the exports at any step is refused, never followed.

#include "BatchModuleFixture.h"

#include "BatchLogView.h"
#include "OCTBatchImport.h"

#include "FileBytes.h"
#include "FolderState.h"
#include "GuiTestSession.h"
#include "LinkSwapAtOpen.h"
#include "HostileXmlFiles.h"
#include "SeriesExport.h"

#include "FileSizeLimit.h"

#include "data/ExportXmlFile.h"
#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScanLoadingUtils.h"

#include "Base/Settings.h"
#include "Base/URI.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "IO/DataIOManager.h"
#include "IO/DataTreeIO.h"
#include "IO/RepositoryFolders.h"

#include <QDir>
#include <QDirIterator>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

#include <cstdio>

#include <sys/inotify.h>
#include <unistd.h>

namespace krv::oct::test {
namespace {

using BatchImportGuards = BatchModuleTest;

TEST_F(BatchImportGuards, ASeriesAlreadyInTheStudyLeavesNoCopyOfItsExport)
{
    const QString folder = exportRoot() + "/twice";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The second series has the first one's id.
    writeSeriesExport(folder, {SeriesSpec("4711"), SeriesSpec("4711", "Section")});
    importFolder(folder);
    // Added once the patient is stored, after the second series was found
    // to be there.
    EXPECT_EQ(nonEmptyLog().filter("OCT with id").join('\n'),
              "red: OCT with id _4711 already exists for patient Jane Doe.\n"
              "green: OCT with id _4711 added to patient Jane Doe.");
    EXPECT_EQ(exportCopies().size(), 1);
    const QStringList copied = binaryRepositoryFiles();
    ASSERT_FALSE(copied.isEmpty());

    // The same folder once more (the log starts anew): both series are in
    // the study already.
    importFolder(folder);
    EXPECT_EQ(nonEmptyLog().filter("OCT with id").join('\n'),
              "red: OCT with id _4711 already exists for patient Jane Doe.\n"
              "red: OCT with id _4711 already exists for patient Jane Doe.");
    EXPECT_EQ(binaryRepositoryFiles(), copied);
}

// A series that Add Data imported into the study, under a name of the
// user's, is the same series to the batch import: refused, and not copied.
TEST_F(BatchImportGuards, ASeriesAddDataPutIntoTheStudyIsNotImportedAgain)
{
    DataPointer<Patient> patient(new Patient);
    patient->setName("Jane Doe");
    patient->setId("Jane Doe");
    patient->setBirthDate({1961, 4, 23});
    DataPointer<Study> study(new Study);
    study->setId("DefaultStudy");
    patient->addStudy(study.get(), true);
    const OCTScanPtr added(new OCTScan);
    added->setUri("OCTScanURI", OCTScanLoadingUtils::scanUri("/elsewhere/export.xml", "4711"));
    study->addData(added.get(), "Data_0", true);
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);

    writeExport("again/a");
    importFolder(exportRoot() + "/again");
    EXPECT_EQ(nonEmptyLog().filter("OCT with id").join('\n'),
              "red: OCT with id _4711 already exists for patient Jane Doe.");
    EXPECT_EQ(binaryRepositoryFiles(), QStringList());
    ASSERT_EQ(storedScans().size(), 1);
    EXPECT_EQ(storedScans().first()->getId(), "Data_0");
}

// An export of which no series becomes a scan is named in the log with
// the series it holds, and makes no patient, no study and no copy.
TEST_F(BatchImportGuards, AnExportWithoutOCTSeriesIsLoggedAndMakesNoPatient)
{
    SeriesSpec slo("12");
    slo.modality = "SLO";
    struct Case
    {
        const char* what;
        QList<SeriesSpec> series;
        bool dropId;
        QString found;
    };
    const std::vector<Case> cases = {
        {"a fundus series", {slo}, false, "\"Volume\" (modality \"SLO\")"},
        {"an OCT series without an id", {SeriesSpec("14")}, true, "\"Volume\" (no ID)"},
        {"no series at all", {SeriesSpec("15")}, false, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = exportRoot() + "/" + c.what;
        ASSERT_TRUE(QDir().mkpath(folder));
        const SeriesExport written = writeSeriesExport(folder, c.series);
        QDomDocument document;
        QFile file(written.xmlPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly) && document.setContent(&file));
        file.close();
        QDomElement series = document.elementsByTagName("Series").at(0).toElement();
        if (c.dropId)
            series.removeChild(series.firstChildElement("ID"));
        if (c.found == "none")
            series.parentNode().removeChild(series);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(document.toByteArray());
        file.close();

        importFolder(folder);
        EXPECT_EQ(nonEmptyLog().mid(2), QStringList({"red: no OCT series to import in " + written.xmlPath
                                                         + ": series found: " + c.found,
                                                     "black: Finished importing OCTs."}));
        EXPECT_TRUE(patientFiles().isEmpty());
        EXPECT_TRUE(binaryRepositoryFiles().isEmpty());
    }
}

// A scan must never name the export where it was found: that folder is
// moved or deleted later, and with it the scan. A file that cannot be
// copied refuses the scan with the file and the system's reason; no copy
// stays, and a patient made for the scan alone is not stored.
TEST_F(BatchImportGuards, AScanWhoseFilesCannotAllBeCopiedIsRefusedAndLeavesNoCopy)
{
    struct Case
    {
        const char* what;
        // Spoils the export and names the file whose copy fails.
        std::function<QString(const krv::test::ExportTruth& truth)> spoil;
        const char* reason;
        bool needsNonRoot;
        // Files may grow no larger than the localizer while it imports, as
        // on a full disk.
        bool diskFills;
    };
    const std::vector<Case> cases = {
        {"a B-scan file is missing",
         [](const krv::test::ExportTruth& truth) {
             const QString name = truth.bScans.at(1).fileName;
             EXPECT_TRUE(QFile::remove(truth.folder + "/" + name));
             return name;
         },
         "No such file or directory", false, false},
        {"the disk fills up",
         [](const krv::test::ExportTruth& truth) {
             // The copy goes in document order: the localizer fits, the
             // first larger file does not.
             const qint64 limit = QFileInfo(truth.folder + "/" + truth.localizerFileName).size();
             QStringList order{truth.localizerFileName};
             for (const krv::test::BScanTruth& bScan : truth.bScans)
                 order << bScan.fileName;
             order << QFileInfo(truth.xmlPath).fileName();
             for (const QString& name : order) {
                 if (QFileInfo(truth.folder + "/" + name).size() > limit)
                     return name;
             }
             ADD_FAILURE() << "no file is larger than the localizer";
             return QString();
         },
         "File too large", false, true},
        {"a B-scan file cannot be read",
         [](const krv::test::ExportTruth& truth) {
             const QString name = truth.bScans.at(0).fileName;
             EXPECT_TRUE(QFile::setPermissions(truth.folder + "/" + name, QFileDevice::Permissions()));
             return name;
         },
         "Permission denied", true, false},
        // A link may lead to any file of the user's: it is not followed, and
        // the scan is not stored without that B-scan, where it never loads.
        {"a B-scan is a link to a file elsewhere",
         [this](const krv::test::ExportTruth& truth) {
             const QString name = truth.bScans.at(1).fileName;
             const QString elsewhere = exportRoot() + "/elsewhere-" + name;
             EXPECT_TRUE(QFile::rename(truth.folder + "/" + name, elsewhere));
             EXPECT_TRUE(QFile::link(elsewhere, truth.folder + "/" + name));
             return name;
         },
         "It is a symbolic link, which is not followed.", false, false},
        {"a B-scan is a folder",
         [](const krv::test::ExportTruth& truth) {
             const QString name = truth.bScans.at(2).fileName;
             EXPECT_TRUE(QFile::remove(truth.folder + "/" + name));
             EXPECT_TRUE(QDir().mkpath(truth.folder + "/" + name + "/inner"));
             return name;
         },
         "It is a folder, not a file.", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsNonRoot && geteuid() == 0) {
            std::cout << "Skipped '" << c.what << "': permissions do not bind the superuser." << std::endl;
            continue;
        }
        const krv::test::ExportTruth truth = writeExport(c.what);
        const QString failing = c.spoil(truth);
        const QStringList before = binaryRepositoryFiles();
        {
            std::unique_ptr<krv::test::FileSizeLimit> limit;
            if (c.diskFills) {
                limit = std::make_unique<krv::test::FileSizeLimit>(
                    QFileInfo(truth.folder + "/" + truth.localizerFileName).size());
            }
            importFolder(truth.folder);
        }

        const QStringList lines = nonEmptyLog();
        ASSERT_EQ(lines.size(), 5) << lines.join('\n').toStdString();
        // The file and why, and no location of a copy: none was ever put
        // in place.
        EXPECT_EQ(lines.at(2), "red: Error copying files: Could not copy file " + truth.folder + "/" + failing
                                   + ". Reason: " + c.reason);
        EXPECT_EQ(lines.at(3), "red: OCT with id _4711 is not imported.");
        EXPECT_EQ(binaryRepositoryFiles(), before) << "no copy stays";
        EXPECT_TRUE(patientFiles().isEmpty());
        QFile::setPermissions(truth.folder + "/" + truth.bScans.at(0).fileName,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
}

// What each case of a test left in the repositories goes; the folders
// stay, as the program knows them.
void emptyRepositories()
{
    for (const QString& file : patientFiles())
        EXPECT_TRUE(QFile::remove(krv::test::GuiTestSession::patientRepository() + "/" + file));
    const QDir binary(krv::test::GuiTestSession::binaryDataRepository());
    for (const QFileInfo& entry : binary.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        EXPECT_TRUE(entry.isDir() ? QDir(entry.filePath()).removeRecursively() : QFile::remove(entry.filePath()));
}

// A patient that is not stored after the scans of an export were added
// and copied keeps nothing of them: no scan is said to be added, the scans
// leave the patient with the study made for them, and every copy made for
// them goes, also from a binary data folder that was moved away meanwhile;
// the copies of what was stored before stay. The next export of the same
// patient is imported as if the failed one had not been: a new patient is
// made anew, a patient read again gets its scans.
TEST_F(BatchImportGuards, APatientNotStoredAfterTheCopyKeepsNothingOfItAndWhatWasStoredStays)
{
    const QString patients = krv::test::GuiTestSession::patientRepository();
    const QString binary = QDir(krv::test::GuiTestSession::binaryDataRepository()).absolutePath();
    struct Case
    {
        const char* what;
        // Jane is stored with the scan _1 before.
        bool storedBefore;
        // Done between the copy of the first export and its store; what it
        // returns is let go of before the second export.
        std::function<std::shared_ptr<void>()> strike;
        // The start of the first line the failed export logs, and words in it.
        QString why;
        QString saying;
        // Done by another program between the two exports, with the first
        // line the failed one logged; empty for nothing.
        std::function<void(const QString& why)> meanwhile;
    };
    // The name of the file that the failed store of a new patient reserved
    // and gave up is taken by another program's new patient, which the
    // patient made here must never be written over. The name is kept in
    // taken for the checks at the end.
    QString taken;
    const auto otherProgramTakesTheName = [&taken](const QString& why) {
        const QRegularExpression writing("Writing (.*) failed: ");
        const QRegularExpressionMatch match = writing.match(why);
        ASSERT_TRUE(match.hasMatch()) << why.toStdString();
        taken = match.captured(1);
        ASSERT_FALSE(QFileInfo::exists(taken)) << "the failed store gave its name up";
        DataPointer<Patient> other(new Patient);
        other->setName("Rich Roe");
        other->setLocation(krv::URI::createFileURI("xml", taken));
        ASSERT_EQ(DataIOManager::storePatient(other), CaError::nullError);
    };
    const std::vector<Case> cases = {
        {"the patient folder went", false, [&] { return std::make_shared<MovedAway>(patients); },
         "red: Could not store patient Jane Doe. Reason: The folder '" + patients + "' of the patient repository",
         "is gone", {}},
        {"the disk is full", false, [] { return std::make_shared<krv::test::FileSizeLimit>(64); },
         "red: Could not store patient Jane Doe. Reason: Writing " + patients + "/",
         "failed: File too large. The previous file is unchanged.", otherProgramTakesTheName},
        {"another program stored the patient", true,
         [] {
             const DataPointer<Patient> there = storedPatients().first();
             there->setCisId("changed there");
             EXPECT_EQ(DataIOManager::storePatient(there), CaError::nullError);
             return std::shared_ptr<void>();
         },
         "red: The patient \"Jane Doe\" was changed by another program", "has been read again from its file", {}},
        {"the binary data folder went", true, [&] { return std::make_shared<MovedAway>(binary); },
         "red: Could not store patient Jane Doe. Reason: The folder '" + binary + "' of the binary data repository",
         "is gone", {}},
        {"another folder took the binary data folder's name", true,
         [&] {
             const auto away = std::make_shared<MovedAway>(binary);
             EXPECT_TRUE(QDir().mkdir(binary));
             return std::shared_ptr<void>(nullptr, [away, binary](void*) {
                 QDir().rmdir(binary);
                 away->moveBack();
             });
         },
         "red: Could not store patient Jane Doe. Reason: ", binary, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyRepositories();
        if (c.storedBefore)
            importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}});
        const QStringList before = binaryRepositoryFiles();
        const QString folder = QString::fromLatin1(c.what);
        const QString first = writeExport(folder + "/a", {"Jane", "Doe", {1961, 4, 23}, "2"}).xmlPath;
        const QString second = writeExport(folder + "/b", {"Jane", "Doe", {1961, 4, 23}, "3"}).xmlPath;
        BatchLogView& log = *module().getMainWidget()->findChild<BatchLogView*>();
        log.clear();
        OCTBatchImport import(log);

        std::shared_ptr<void> struck;
        bool striking = true;
        QStringList copied;
        {
            MadeInFolder made(binary);
            const StepObserver observer([&](const char* step) {
                if (striking && QByteArray(step) == scansAdded) {
                    striking = false;
                    struck = c.strike();
                }
            });
            import.importFile(first, QStringLiteral("DefaultStudy"));
            copied = made.names();
        }
        struck.reset();
        EXPECT_FALSE(striking) << "the store was reached";
        const QStringList failed = nonEmptyLog();
        ASSERT_FALSE(failed.isEmpty());
        EXPECT_TRUE(failed.first().startsWith(c.why)) << failed.first().toStdString();
        EXPECT_TRUE(failed.first().contains(c.saying)) << failed.first().toStdString();
        EXPECT_FALSE(failed.first().contains("writting")) << failed.first().toStdString();
        EXPECT_TRUE(failed.contains("red: OCT with id _2 was not added to patient Jane Doe, and no copy of its "
                                    "export was kept."))
            << failed.join('\n').toStdString();
        EXPECT_TRUE(failed.filter(QRegularExpression("^green: ")).isEmpty()) << failed.join('\n').toStdString();
        EXPECT_FALSE(copied.isEmpty()) << "the export was copied";
        for (const QString& name : copied)
            EXPECT_FALSE(QFileInfo::exists(binary + "/" + name)) << name.toStdString() << " stays";

        taken.clear();
        if (c.meanwhile) {
            ASSERT_NO_FATAL_FAILURE(c.meanwhile(failed.first()));
        }
        import.importFile(second, QStringLiteral("DefaultStudy"));
        const QStringList lines = nonEmptyLog();
        EXPECT_EQ(lines.last(), "green: OCT with id _3 added to patient Jane Doe.") << lines.join('\n').toStdString();
        EXPECT_FALSE(logText().contains("removed by another program")) << logText().toStdString();
        EXPECT_EQ(patientFiles().size(), taken.isEmpty() ? 1 : 2);
        if (!taken.isEmpty()) {
            DataPointer<Patient> there;
            ASSERT_EQ(DataIOManager::loadPatient(krv::URI::createFileURI("xml", taken), there), CaError::nullError);
            EXPECT_EQ(there->getName(), "Rich Roe") << "the other program's patient stays as it stored it";
        }
        ASSERT_EQ(storedScans().size(), c.storedBefore ? 2 : 1);
        EXPECT_EQ(storedScans().last()->getId(), "_3");
        if (c.storedBefore) {
            EXPECT_EQ(storedScans().first()->getId(), "_1");
        }
        const QStringList after = binaryRepositoryFiles();
        for (const QString& file : before)
            EXPECT_TRUE(after.contains(file)) << file.toStdString() << " of what was stored went";
        EXPECT_EQ(exportCopies().size(), c.storedBefore ? 2 : 1);
    }
}

// What another program or user put into a copy before it was removed stays,
// with the folder that holds it, and the log names it instead of saying
// that no copy was kept.
TEST_F(BatchImportGuards, WhatWasPutIntoACopyMeanwhileStaysAndIsNamed)
{
    const QString binary = QDir(krv::test::GuiTestSession::binaryDataRepository()).absolutePath();
    const QString xml = writeExport("put into", {"Jane", "Doe", {1961, 4, 23}, "2"}).xmlPath;
    BatchLogView& log = *module().getMainWidget()->findChild<BatchLogView*>();
    log.clear();
    std::unique_ptr<MovedAway> away;
    QString notes;
    {
        const StepObserver observer([&](const char* step) {
            if (QByteArray(step) != scansAdded || away)
                return;
            ASSERT_EQ(exportCopies().size(), 1);
            notes = binary + "/" + exportCopies().first() + "/notes.txt";
            QFile file(notes);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("mine") == 4);
            away = std::make_unique<MovedAway>(krv::test::GuiTestSession::patientRepository());
        });
        OCTBatchImport(log).importFile(xml, QStringLiteral("DefaultStudy"));
    }
    away.reset();

    const QStringList lines = nonEmptyLog();
    ASSERT_FALSE(notes.isEmpty());
    const QString folder = QFileInfo(notes).path();
    EXPECT_EQ(lines.mid(1), QStringList({"red: OCT with id _2 was not added to patient Jane Doe.",
                                         "red: These copies of its export could not be removed from the binary data "
                                         "repository:",
                                         "red: " + folder + ": Directory not empty"}))
        << lines.join('\n').toStdString();
    EXPECT_EQ(binaryRepositoryFiles(), QStringList({exportCopies().value(0) + "/notes.txt"}));
    EXPECT_TRUE(patientFiles().isEmpty());
}

// The decoder does without a localizer image: a scan whose localizer file
// is missing is imported without it, and the log names the file.
TEST_F(BatchImportGuards, AMissingLocalizerIsLeftOutAndLoggedAndTheScanDecodesFromItsCopy)
{
    const QString folder = exportRoot() + "/no localizer";
    ASSERT_TRUE(QDir().mkpath(folder));
    krv::test::ExportShape shape = exportShapeOf(ExportSpec());
    shape.localizer = krv::test::ExportLocalizer::FileMissing;
    const krv::test::ExportTruth truth = krv::test::writeSyntheticExport(folder, shape);

    importFolder(folder);
    EXPECT_EQ(nonEmptyLog().mid(2), QStringList({"red: The localizer image " + folder + "/" + truth.localizerFileName
                                                     + " named by the export cannot be copied (No such file or "
                                                       "directory); OCT with id _4711 is imported without it.",
                                                 "green: OCT with id _4711 added to patient Jane Doe.",
                                                 "black: Finished importing OCTs."}));
    const QList<OCTScanPtr> scans = storedScans();
    ASSERT_EQ(scans.size(), 1);
    const QString copies = QDir(krv::test::GuiTestSession::binaryDataRepository()).absolutePath() + "/";
    for (const krv::URI& uri : scans.first()->getUris())
        EXPECT_TRUE(uri.path(QUrl::FullyDecoded).startsWith(copies)) << uri.toString().toStdString();
    ASSERT_EQ(exportCopies().size(), 1);
    QStringList expected;
    for (const krv::test::BScanTruth& bScan : truth.bScans)
        expected << exportCopies().first() + "/" + bScan.fileName;
    expected << exportCopies().first() + "/export.xml";
    expected.sort();
    EXPECT_EQ(binaryRepositoryFiles(), expected);

    ASSERT_TRUE(QDir(folder).removeRecursively()) << "the scan needs nothing of the export where it was found";
    ASSERT_NO_THROW(scans.first()->ensureLoaded());
    EXPECT_EQ(scans.first()->getNrOfBScans(), 3u);
    EXPECT_TRUE(scans.first()->getLocalizer().isNull());
}

// The XML file of an export is outside input: it is read and parsed once,
// however many steps of the import need it. Opened once more per series,
// to copy it.
TEST_F(BatchImportGuards, AnExportXmlIsReadOnceAndCopiedOncePerScan)
{
    const QString folder = exportRoot() + "/once";
    ASSERT_TRUE(QDir().mkpath(folder));
    const SeriesExport written = writeSeriesExport(folder, {SeriesSpec("31"), SeriesSpec("32", "Section")});
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Closes watched too: the kernel folds an event into the unread one
    // before it when both are the same, so that opens alone would count
    // as one.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(written.xmlPath).constData(), IN_OPEN | IN_CLOSE), 0);

    BatchLogView& log = *module().getMainWidget()->findChild<BatchLogView*>();
    OCTBatchImport(log).importFile(written.xmlPath, QStringLiteral("DefaultStudy"));

    int opens = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t size; (size = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (char* at = buffer; at < buffer + size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            opens += (event->mask & IN_OPEN) ? 1 : 0;
            at += sizeof(inotify_event) + event->len;
        }
    }
    ::close(watch);
    EXPECT_EQ(storedScans().size(), 2) << logText().toStdString();
    EXPECT_EQ(opens, 1 + 2);
}

TEST_F(BatchImportGuards, FilesThatAreNoExportXmlAreLoggedByNameAndReasonWithoutWaiting)
{
    QStringList pipes;
    const QList<krv::test::HostileXml> hostile = krv::test::makeHostileExportXmls(exportRoot(), pipes);
    krv::test::PipeRescue rescue(pipes);
    BatchLogView& log = *module().getMainWidget()->findChild<BatchLogView*>();
    OCTBatchImport import(log);
    for (const krv::test::HostileXml& c : hostile) {
        SCOPED_TRACE(c.what);
        log.clear();
        import.importFile(c.path, QStringLiteral("DefaultStudy"));
        // Read from its folder's descriptor, never through a link, whatever
        // the link leads to.
        const QString reason =
            QFileInfo(c.path).isSymLink() ? QStringLiteral("it is a symbolic link, which is not followed") : c.reason;
        EXPECT_EQ(nonEmptyLog(),
                  QStringList({"red: Could not get patient information from XML file " + c.path
                               + ". Reason: OCTScan/src/data/OCTScanLoadingUtils.cpp::OCTScanLoadingUtils::"
                                 "GetPatientInfoFromXML: Error opening path to XML: "
                               + c.path + ". " + ExportXmlFile::sentence(reason)}));
    }
    EXPECT_FALSE(rescue.finish()) << "the import waited for somebody to write into a pipe";
    EXPECT_TRUE(patientFiles().isEmpty());
    EXPECT_TRUE(binaryRepositoryFiles().isEmpty());
}

TEST_F(BatchImportGuards, EverySeriesIdComesBackFromTheStoredScan)
{
    const QString folder = exportRoot() + "/ids";
    ASSERT_TRUE(QDir().mkpath(folder));
    const SeriesExport written =
        writeSeriesExport(folder, {SeriesSpec("%2e%2e%2f"), SeriesSpec("x=y&z#?"), SeriesSpec("CONTROL")});
    QFile file(written.xmlPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    text.replace("<ID>CONTROL</ID>", "<ID>a&#1;b</ID>");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();

    importFolder(folder);
    const QList<OCTScanPtr> scans = storedScans();
    ASSERT_EQ(scans.size(), 3) << logText().toStdString();
    QStringList ids;
    for (const OCTScanPtr& scan : scans) {
        const QString id = OCTDecoderHeidelbergXML::seriesIdOf(scan->getUri("OCTScanURI"));
        SCOPED_TRACE(id.toStdString());
        ids << id;
        ASSERT_NO_THROW(scan->ensureLoaded());
        EXPECT_EQ(scan->getMetaInfo().value("Scan Id").toString(), id);
    }
    ids.sort();
    EXPECT_EQ(ids, QStringList({"%2e%2e%2f", QStringLiteral("a\u0001b"), "x=y&z#?"}));
}


// The settings name other folders between the copies of an export and the
// store of the patient it was imported into (the patient folder alone, the
// binary data folder alone, or both): the patient belongs to the repository
// it was read from, and its scans go there whole. The copies stay in its
// binary data folder, its file there names them, and nothing of it lies in
// the folders named now.
TEST_F(BatchImportGuards, ScansGoIntoThePatientsOwnRepositoryWhateverTheSettingsNameMeanwhile)
{
    const QString patients = QDir(krv::test::GuiTestSession::patientRepository()).absolutePath();
    const QString binary = QDir(krv::test::GuiTestSession::binaryDataRepository()).absolutePath();
    const char* const patientKey = "Korvel/Application/LocalPatientRepositoryUri";
    const char* const binaryKey = "Korvel/Application/BinaryDataBaseUri";
    struct Case
    {
        const char* what;
        bool patientFolder;
        bool binaryFolder;
        // Named before the import begins rather than at its store: the
        // patient it imports into is read after the change, and its scans
        // tell which binary data folder is its own.
        bool beforeTheImport = false;
    };
    const Case cases[] = {
        {"the patient folder", true, false},
        {"the binary data folder", false, true},
        {"both folders", true, true},
        {"the binary data folder, before the import", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyRepositories();
        importExports({{"Jane", "Doe", {1961, 4, 23}, "1"}});
        const QString elsewhere = exportRoot() + "/elsewhere-" + QString::number(int(c.patientFolder))
                                  + QString::number(int(c.binaryFolder));
        ASSERT_TRUE(QDir().mkpath(elsewhere + "/Patients"));
        ASSERT_TRUE(QDir().mkpath(elsewhere + "/BinaryData"));
        const QString xml = writeExport(QString::fromLatin1(c.what) + "/a", {"Jane", "Doe", {1961, 4, 23}, "2"}).xmlPath;
        BatchLogView& log = *module().getMainWidget()->findChild<BatchLogView*>();
        log.clear();
        OCTBatchImport import(log);
        const QString patientsBefore = krv::Settings::get(patientKey, QString());
        const QString binaryBefore = krv::Settings::get(binaryKey, QString());
        const auto nameElsewhere = [&] {
            if (c.patientFolder)
                krv::Settings::set(patientKey, krv::URI::createFileURI("xml", elsewhere + "/Patients").toString());
            if (c.binaryFolder)
                krv::Settings::set(binaryKey, krv::URI::createFileURI("", elsewhere + "/BinaryData").toString());
            krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::Patients);
            krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData);
        };
        if (c.beforeTheImport) {
            nameElsewhere();
            import.importFile(xml, QStringLiteral("DefaultStudy"));
        } else {
            bool struck = false;
            const StepObserver observer([&](const char* step) {
                if (struck || QByteArray(step) != scansAdded)
                    return;
                struck = true;
                nameElsewhere();
            });
            import.importFile(xml, QStringLiteral("DefaultStudy"));
            EXPECT_TRUE(struck) << "the store was reached";
        }
        const QStringList lines = nonEmptyLog();
        krv::Settings::set(patientKey, patientsBefore);
        krv::Settings::set(binaryKey, binaryBefore);
        EXPECT_EQ(lines.last(), "green: OCT with id _2 added to patient Jane Doe.") << lines.join('\n').toStdString();
        EXPECT_EQ(krv::test::filesBelow(elsewhere), QStringList()) << "nothing in the folders named meanwhile";
        ASSERT_EQ(storedScans().size(), 2);
        for (const OCTScanPtr& scan : storedScans()) {
            for (const krv::URI& uri : scan->getUris()) {
                const QString path = uri.path(QUrl::FullyDecoded);
                EXPECT_TRUE(path.startsWith(binary + "/")) << path.toStdString();
                EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
            }
        }
        EXPECT_EQ(patientFiles().size(), 1);
        EXPECT_EQ(exportCopies().size(), 2);
    }
}

// A tree of exports handed over by another user, and a private tree of the
// user's with the same names, whose every file differs from the handed one's:
// what the import reads of it, if anything, can be told by its bytes.
class HandedExports
{
public:
    using Writer = std::function<krv::test::ExportTruth(const QString& relativeFolder, const ExportSpec& spec)>;

    // Writes the exports below root with write.
    HandedExports(const QString& root, const Writer& write)
        : handed(root + "/handed"), privateTree(root + "/private"), truth(write("handed/e1", ExportSpec()))
    {
        write("private/e1", {"Private", "Person", {1950, 1, 1}, "4711"});
        QDirIterator all(privateTree, QDir::Files, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            const QString path = all.next();
            krv::test::writeBytes(path, krv::test::bytesOf(path) + "private");
            privateBytes << krv::test::bytesOf(path);
        }
    }

    // Puts the entry swapped for a link back.
    void restore(const QString& swapped) const
    {
        if (swapped.isEmpty())
            return;
        EXPECT_TRUE(QFile::remove(swapped));
        EXPECT_EQ(::rename(QFile::encodeName(swapped + ".real").constData(), QFile::encodeName(swapped).constData()), 0);
    }

    // Whether a file below folder holds what a private file holds.
    bool holdsPrivateBytes(const QString& folder) const
    {
        QDirIterator all(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (all.hasNext()) {
            if (privateBytes.contains(krv::test::bytesOf(all.next())))
                return true;
        }
        return false;
    }

    const QString handed;
    const QString privateTree;
    const krv::test::ExportTruth truth;
    QList<QByteArray> privateBytes;
};

// The hidden entries of folder: what an import's staging leaves.
QStringList hiddenEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
        .filter(QRegularExpression("^\\."));
}

// Another user who may write into the folder of exports handed over swaps,
// at each open in turn, the entry about to be opened (the chosen folder
// after the dialog, the export's folder as the walk lists it and as the
// import reaches it again, its XML file, and each file that the copy opens)
// for a link to the same names in a private tree of the user's. Nothing of
// the private tree is read; the log names the export, or the folder, and
// says it met a link; nothing of the export stays, neither a copy nor a
// patient nor a staging.
TEST_F(BatchImportGuards, AnEntrySwappedForALinkAtAnyOpenIsRefusedAndNothingPrivateIsRead)
{
    const HandedExports exports(exportRoot(), [this](const QString& folder, const ExportSpec& spec) {
        return writeExport(folder, spec);
    });
    const QString patients = krv::test::GuiTestSession::patientRepository();
    const QString binary = krv::test::GuiTestSession::binaryDataRepository();
    QStringList opens;
    {
        const krv::test::LinkSwapAtOpen counting(exports.handed, exports.privateTree, 0);
        importFolder(exports.handed);
        opens = counting.opens();
    }
    ASSERT_EQ(storedScans().size(), 1) << logText().toStdString();
    // The chosen folder, the export's folder twice, its XML file, and each
    // file of its copy: the localizer, the B-scans and the XML file.
    ASSERT_EQ(opens.size(), 4 + 1 + int(exports.truth.bScans.size()) + 1) << opens.join('\n').toStdString();

    for (int step = 1; step <= opens.size(); ++step) {
        SCOPED_TRACE(QStringLiteral("swapped at open %1, of %2").arg(step).arg(opens.at(step - 1)).toStdString());
        emptyRepositories();
        QString swapped;
        {
            const krv::test::LinkSwapAtOpen swap(exports.handed, exports.privateTree, step);
            importFolder(exports.handed);
            swapped = swap.swapped();
        }
        EXPECT_EQ(swapped, opens.at(step - 1));
        const QStringList told = nonEmptyLog().filter("symbolic link, which is not followed");
        ASSERT_EQ(told.size(), 1) << logText().toStdString();
        EXPECT_TRUE(told.first().startsWith("red: ")) << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(swapped)) << told.first().toStdString();
        EXPECT_TRUE(nonEmptyLog().filter(QRegularExpression("^green: ")).isEmpty()) << logText().toStdString();
        EXPECT_TRUE(patientFiles().isEmpty());
        EXPECT_TRUE(binaryRepositoryFiles().isEmpty()) << binaryRepositoryFiles().join('\n').toStdString();
        EXPECT_TRUE(hiddenEntries(patients).isEmpty()) << hiddenEntries(patients).join('\n').toStdString();
        EXPECT_FALSE(exports.holdsPrivateBytes(patients));
        EXPECT_FALSE(exports.holdsPrivateBytes(binary));
        exports.restore(swapped);
    }
}

// The chosen folder and the export's folder are each held open once
// reached: swapped for a link after that, at any later open, they are not
// looked up by their names again, and the export is imported whole from
// the folders as they were opened.
TEST_F(BatchImportGuards, AFolderSwappedForALinkOnceItWasOpenedIsNeverFollowed)
{
    const HandedExports exports(exportRoot(), [this](const QString& folder, const ExportSpec& spec) {
        return writeExport(folder, spec);
    });
    const QString export1 = exports.handed + "/e1";
    struct Case
    {
        const char* what;
        QString target;
        // The first open after the target's open, and the last one.
        int open;
    };
    const int last = 4 + 1 + int(exports.truth.bScans.size()) + 1;
    QMap<QString, QByteArray> exported;
    for (const QString& name : QDir(export1).entryList(QDir::Files))
        exported.insert(name, krv::test::bytesOf(export1 + "/" + name));
    const Case cases[] = {
        {"the chosen folder as the walk begins", exports.handed, 2},
        {"the chosen folder at the last copy", exports.handed, last},
        {"the export's folder as its XML file is read", export1, 4},
        {"the export's folder at the last copy", export1, last},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        emptyRepositories();
        QString swapped;
        {
            const krv::test::LinkSwapAtOpen swap(exports.handed, exports.privateTree, c.open, c.target);
            importFolder(exports.handed);
            swapped = swap.swapped();
        }
        EXPECT_EQ(swapped, c.target);
        EXPECT_EQ(nonEmptyLog().filter(QRegularExpression("^green: OCT with id _4711 added to patient Jane Doe")).size(),
                  1)
            << logText().toStdString();
        ASSERT_EQ(storedScans().size(), 1);
        EXPECT_EQ(storedPatients().first()->getName(), "Jane Doe");
        EXPECT_FALSE(exports.holdsPrivateBytes(krv::test::GuiTestSession::binaryDataRepository()));
        EXPECT_FALSE(exports.holdsPrivateBytes(krv::test::GuiTestSession::patientRepository()));
        for (const QString& copy : exportCopies()) {
            const QString folder = krv::test::GuiTestSession::binaryDataRepository() + "/" + copy;
            for (const QString& name : QDir(folder).entryList(QDir::Files))
                EXPECT_EQ(krv::test::bytesOf(folder + "/" + name), exported.value(name)) << name.toStdString();
        }
        exports.restore(swapped);
    }
}

} // namespace
} // namespace krv::oct::test
