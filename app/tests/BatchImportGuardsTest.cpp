// The batch import with what it must not take: series already in the study
// leave no copy of their export behind, nor do exports without a series to
// import or scans whose files cannot all be copied; files named like an
// export that are none are logged by name and reason without waiting or
// exhausting the memory, an export is read once, and series ids of any
// text come back from the stored scans.

#include "BatchModuleFixture.h"

#include "BatchLogView.h"
#include "OCTBatchImport.h"

#include "GuiTestSession.h"
#include "HostileXmlFiles.h"
#include "SeriesExport.h"

#include "FileSizeLimit.h"

#include "data/ExportXmlFile.h"
#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScanLoadingUtils.h"

#include "Data/Patient.h"
#include "Data/Study.h"
#include "IO/DataIOManager.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>
#include <vector>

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
    EXPECT_EQ(nonEmptyLog().filter("OCT with id").join('\n'),
              "green: OCT with id _4711 added to patient Jane Doe.\n"
              "red: OCT with id _4711 already exists for patient Jane Doe.");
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
        const QString copy = QDir(krv::test::GuiTestSession::binaryDataRepository()).absolutePath() + "/";
        const QRegularExpression refused(
            "^red: Error copying files: Could not copy file " + QRegularExpression::escape(truth.folder + "/" + failing)
            + " to new location " + QRegularExpression::escape(copy) + "HRA_XML_[0-9_]+/"
            + QRegularExpression::escape(failing + ". Reason: " + c.reason) + "$");
        EXPECT_TRUE(refused.match(lines.at(2)).hasMatch()) << lines.at(2).toStdString();
        EXPECT_EQ(lines.at(3), "red: OCT with id _4711 is not imported.");
        EXPECT_EQ(binaryRepositoryFiles(), before) << "no copy stays";
        EXPECT_TRUE(patientFiles().isEmpty());
        QFile::setPermissions(truth.folder + "/" + truth.bScans.at(0).fileName,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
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
                                                     + " named by the export is missing (No such file or "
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
        EXPECT_EQ(nonEmptyLog(),
                  QStringList({"red: Could not get patient information from XML file " + c.path
                               + ". Reason: OCTScan/src/data/OCTScanLoadingUtils.cpp::OCTScanLoadingUtils::"
                                 "GetPatientInfoFromXML: Error opening path to XML: "
                               + c.path + ". " + ExportXmlFile::sentence(c.reason)}));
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

} // namespace
} // namespace krv::oct::test
