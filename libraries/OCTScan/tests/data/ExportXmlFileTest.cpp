// The export XML as outside input on every path that reads it: the reader
// that the import utilities, the loading widget and the batch import share,
// the patient's name and birth date, and the decoder. Files named like an
// export that are none (pipes, devices, huge sparse files, folders, broken
// links) are refused before anything is read, without waiting; a file that
// is no XML, or whose parsing exhausts the memory, fails as that file.

#include "data/ExportXmlFile.h"
#include "data/OCTScan.h"
#include "data/OCTScanLoadingUtils.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "ExportFixture.h"
#include "FileBytes.h"
#include "FreshProcess.h"
#include "HostileXmlFiles.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"
#include "SyntheticExport.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <string>

using krv::oct::ExportXmlFile;
using krv::test::ExportShape;
using krv::test::ExportTest;
using krv::test::ExportTruth;
using krv::test::writeBytes;
using krv::test::messageOf;

namespace {

const std::string patientPrefix =
    "OCTScan/src/data/OCTScanLoadingUtils.cpp::OCTScanLoadingUtils::GetPatientInfoFromXML: ";

OCTScanPtr scanOf(const QString& xmlPath, const QString& seriesId)
{
    OCTScanPtr scan(new OCTScan);
    scan->setUri("OCTScanURI", krv::test::exportUri(xmlPath, seriesId));
    return scan;
}

using ExportXmlFileTest = ExportTest;

TEST_F(ExportXmlFileTest, FilesThatAreNoExportXmlAreRefusedByEveryReaderWithoutWaiting)
{
    QStringList pipes;
    const QList<krv::test::HostileXml> hostile = krv::test::makeHostileExportXmls(root(), pipes);
    krv::test::PipeRescue rescue(pipes);
    for (const krv::test::HostileXml& c : hostile) {
        SCOPED_TRACE(c.what);
        QDomDocument document;
        EXPECT_EQ(ExportXmlFile::readDocument(c.path, document), c.reason);
        EXPECT_TRUE(document.isNull());

        QString name = QStringLiteral("kept");
        QDate birthDate(2000, 1, 1);
        EXPECT_EQ(messageOf<krv::IOFailure>(
                      [&] { OCTScanLoadingUtils::GetPatientInfoFromXML(c.path, name, birthDate); }),
                  patientPrefix + "Error opening path to XML: " + c.path.toStdString() + ". "
                      + ExportXmlFile::sentence(c.reason).toStdString());
        EXPECT_EQ(name, "kept");

        const OCTScanPtr scan = scanOf(c.path, "4711");
        std::string log;
        EXPECT_THROW(log = krv::test::stdoutOf([&] { scan->ensureLoaded(); }), krv::Assertion);
        EXPECT_FALSE(scan->isLoaded());
    }
    EXPECT_FALSE(rescue.finish()) << "a reader waited for somebody to write into a pipe";
}

TEST_F(ExportXmlFileTest, TheDecoderSaysWhyItReadNoExport)
{
    QStringList pipes;
    const QList<krv::test::HostileXml> hostile = krv::test::makeHostileExportXmls(root(), pipes);
    krv::test::PipeRescue rescue(pipes);
    for (const krv::test::HostileXml& c : hostile) {
        SCOPED_TRACE(c.what);
        bool decoded = true;
        std::string log = krv::test::stdoutOf([&] { decode(c.path, "4711", decoded); });
        EXPECT_FALSE(decoded);
        EXPECT_NE(log.find("The export XML " + c.path.toStdString() + " is not read: " + c.reason.toStdString() + "."),
                  std::string::npos)
            << log;
    }
    EXPECT_FALSE(rescue.finish());
}

TEST_F(ExportXmlFileTest, AnExportAndLinksToItAreReadAsTheDecoderReadsThem)
{
    const ExportTruth truth = writeExport(ExportShape());
    const QString inside = exportFolder() + "/link.xml";
    const QString outside = root() + "/elsewhere.xml";
    ASSERT_TRUE(QFile::link(truth.xmlPath, inside));
    ASSERT_TRUE(QFile::link(truth.xmlPath, outside));
    for (const QString& path : {truth.xmlPath, inside, outside}) {
        SCOPED_TRACE(path.toStdString());
        QByteArray bytes;
        EXPECT_EQ(ExportXmlFile::readBytes(path, bytes), "");
        QFile file(truth.xmlPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(bytes, file.readAll());

        QDomDocument document;
        EXPECT_EQ(ExportXmlFile::readDocument(path, document), "");
        EXPECT_EQ(document.elementsByTagName("Series").size(), 1);
        QString name;
        QDate birthDate;
        OCTScanLoadingUtils::GetPatientInfoFromXML(path, name, birthDate);
        EXPECT_EQ(name, "Jane Doe");
    }
    // The images are found beside the link inside the export's folder.
    const OCTScanPtr scan = scanOf(inside, truth.seriesId);
    ASSERT_NO_THROW(scan->ensureLoaded());
    EXPECT_EQ(scan->getNrOfBScans(), unsigned(truth.bScans.size()));
}

TEST_F(ExportXmlFileTest, AFileThatIsNoXmlSaysWhereItBreaks)
{
    const ExportTruth truth = writeExport(ExportShape());
    QFile file(truth.xmlPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    file.close();
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString reason;
    };
    const Case cases[] = {
        {"a truncated export", whole.left(200),
         "it is not well-formed XML: unexpected end of file at line 3, column 155"},
        {"an empty file", QByteArray(), "it is not well-formed XML: unexpected end of file at line 1, column 1"},
        {"a picture", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16),
         "it is not well-formed XML: error occurred while parsing element at line 1, column 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(truth.xmlPath, c.bytes);
        QDomDocument document;
        const QString reason = ExportXmlFile::readDocument(truth.xmlPath, document);
        EXPECT_EQ(reason.toStdString(), c.reason.toStdString());
        QString name;
        QDate birthDate;
        EXPECT_EQ(messageOf<krv::ParsingError>(
                      [&] { OCTScanLoadingUtils::GetPatientInfoFromXML(truth.xmlPath, name, birthDate); }),
                  patientPrefix + "Could not set XML as content type. "
                      + ExportXmlFile::sentence(reason).toStdString());
    }
}

TEST_F(ExportXmlFileTest, RunningOutOfMemoryWhileAnExportIsParsedFailsThatFileOnly)
{
    if (!krv::test::addressSpaceLimitsApply)
        GTEST_SKIP() << "The sanitizers end the process on a failed allocation; the optimised build runs this.";
    // 12 MB of XML, under the size limit: the text and the document built
    // from it take many times that.
    const ExportTruth truth = writeExport(ExportShape());
    QFile file(truth.xmlPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    QByteArray padding;
    for (int i = 0; i < 400000; ++i)
        padding += "<Note>" + QByteArray::number(i) + " of the device's notes</Note>\n";
    bytes.replace("<Study>", padding + "<Study>");
    ASSERT_LT(bytes.size(), ExportXmlFile::maximumSize);
    writeBytes(truth.xmlPath, bytes);

    krv::test::expectExitCodeWithHeadroom<krv::Exception>(0, std::size_t(24) << 20, [&] {
        QString name;
        QDate birthDate;
        OCTScanLoadingUtils::GetPatientInfoFromXML(truth.xmlPath, name, birthDate);
    });
    krv::test::expectExitCodeWithHeadroom<krv::Assertion>(
        0, std::size_t(24) << 20, [&] { scanOf(truth.xmlPath, truth.seriesId)->ensureLoaded(); });
}

TEST_F(ExportXmlFileTest, AFilePutInPlaceOfTheCheckedOneIsJudgedAgainWhenOpenedWithoutWaiting)
{
    const qint64 huge = qint64(1200) << 20;
    struct Case
    {
        const char* what;
        QString path;
        std::function<bool(const QString& path)> putInPlace;
        QString reason;
    };
    const Case cases[] = {
        {"a named pipe", root() + "/pipe.xml",
         [](const QString& path) {
             return QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
         },
         QStringLiteral("it is not a regular file")},
        {"a folder", root() + "/folder.xml",
         [](const QString& path) { return QFile::remove(path) && QDir().mkdir(path); },
         QStringLiteral("it is not a regular file")},
        {"a sparse file of 1.2 GB", root() + "/big.xml",
         [huge](const QString& path) {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.resize(huge);
         },
         QStringLiteral("it holds %1 bytes, more than the 32 MiB an export XML may have").arg(huge)},
    };
    krv::test::PipeRescue rescue({cases[0].path});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(c.path, "<r/>");
        bool putInPlace = false;
        QByteArray bytes;
        EXPECT_EQ(ExportXmlFile::readBytes(c.path, bytes, [&] { putInPlace = c.putInPlace(c.path); }).toStdString(),
                  c.reason.toStdString());
        EXPECT_TRUE(putInPlace);
        EXPECT_TRUE(bytes.isEmpty());
    }
    EXPECT_FALSE(rescue.finish()) << "the reader waited for somebody to write into a pipe";
}

} // namespace
