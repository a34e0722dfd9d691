// The batch import with what it must not take: series already in the study
// leave no copy of their export behind, files named like an export that are
// none are logged by name and reason without waiting or exhausting the
// memory, and series ids of any text come back from the stored scans.

#include "BatchModuleFixture.h"

#include "BatchLogView.h"
#include "OCTBatchImport.h"

#include "GuiTestSession.h"
#include "HostileXmlFiles.h"
#include "SeriesExport.h"

#include "data/ExportXmlFile.h"
#include "data/OCTDecoderHeidelbergXML.h"

#include "Data/Study.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

namespace krv::oct::test {
namespace {

using BatchImportGuards = BatchModuleTest;

// Every file below the binary-data repository, relative to it.
QStringList binaryRepositoryFiles()
{
    const QDir repository(krv::test::GuiTestSession::binaryDataRepository());
    QStringList files;
    QDirIterator all(repository.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (all.hasNext())
        files << repository.relativeFilePath(all.next());
    files.sort();
    return files;
}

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
