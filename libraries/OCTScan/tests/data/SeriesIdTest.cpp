// The series id that an imported scan's URI names comes back unchanged from
// the stored patient, whatever the export's id holds (escapes, control
// characters, the query's own delimiters), so that the stored scan decodes
// its own series; ordinary ids are stored as they always were.

#include "data/OCTDecoderHeidelbergXML.h"
#include "data/OCTScan.h"
#include "data/OCTScanLoadingUtils.h"

#include "Data/Patient.h"
#include "Data/Study.h"
#include "FileIO.h"
#include "IO/DataIOManager.h"
#include "RepositoryFixture.h"
#include "SyntheticExport.h"
#include "XMLDataTreeIO.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iterator>

using krv::test::RepositoryTest;

namespace {

// Replaces every occurrence of the text and writes the file back whole. The ASSERT macros leave
// only this helper, so after a failure the calling test still runs on, with the failure recorded.
void replaceInFile(const QString& path, const QByteArray& from, const QByteArray& to)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    // Without this check a changed export format would make the replacement do nothing, and each
    // case would run with the same unedited id.
    ASSERT_TRUE(bytes.contains(from));
    bytes.replace(from, to);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

TEST_F(RepositoryTest, EverySeriesIdOfAnExportComesBackFromTheStoredScan)
{
    // The factories are set up first because storing, loading and decoding further down go through
    // them.
    createFileIOFactory();
    createXMLDataTreeIOFactory();
    createOCTDecoderHeidelbergXMLFactory();
    createOCTScanFactory();
    struct Case
    {
        const char* what;
        QByteArray inXml; // the ID element's text as the export writes it
        QString id;       // the id it stands for
    };
    // The XML text and the id differ only by XML's own escapes: "&amp;" becomes "&" and "&#1;"
    // becomes U+0001. Percent sequences mean nothing to XML, so "a%20b" has to stay these five
    // characters and must not turn into "a b".
    const Case cases[] = {
        {"an ordinary id", "4711", "4711"},
        {"percent escapes", "%2e%2e%2f", "%2e%2e%2f"},
        {"a control character", "a&#1;b", QStringLiteral("a\u0001b")},
        {"a lone percent sign", "100%", "100%"},
        {"the query's delimiters", "x=y&amp;z#1", "x=y&z#1"},
        {"a plus and a blank", "a+b c", "a+b c"},
        {"an encoded blank", "a%20b", "a%20b"},
    };
    // Has to outlive the second loop: the reloaded scans still point at the XML files in here, and
    // ensureLoaded() reads them.
    QTemporaryDir exports;
    DataPointer<Patient> patient(new Patient);
    patient->setName("Doe^Jane");
    patient->setId("Doe^Jane");
    auto* study = new Study;
    study->setId("visit");
    patient->addStudy(study, true);
    QStringList xmlPaths;
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const QString folder = exports.filePath(QString::number(i));
        ASSERT_TRUE(QDir().mkpath(folder));
        krv::test::ExportShape shape;
        shape.bScans = 2;
        shape.aScans = 8;
        shape.rows = 6;
        // A marker for replaceInFile() to find. The raw id goes into the finished XML by hand, so
        // no escaping by the export writer can alter it.
        shape.seriesId = "SERIES";
        const krv::test::ExportTruth truth = krv::test::writeSyntheticExport(folder, shape);
        replaceInFile(truth.xmlPath, "<ID>SERIES</ID>", "<ID>" + c.inXml + "</ID>");
        xmlPaths << truth.xmlPath;

        // The id as the import reads it from the export.
        QFile file(truth.xmlPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QDomDocument document;
        ASSERT_TRUE(OCTDecoderHeidelbergXML::parseDocument(file.readAll(), document));
        const QString id = document.elementsByTagName("Series").at(0).firstChildElement("ID").text();
        // Checks the table itself: if parsing gave another text, the comparisons below would
        // measure the wrong id.
        ASSERT_EQ(id, c.id);

        auto* scan = new OCTScan;
        scan->setUri("OCTScanURI", OCTScanLoadingUtils::scanUri(truth.xmlPath, id));
        study->addData(scan, QStringLiteral("scan_%1").arg(i), true);
        // The round trip through the URI alone, before anything is stored. If this holds and the
        // same check on the loaded patient fails, storing or loading changed the id.
        EXPECT_EQ(OCTDecoderHeidelbergXML::seriesIdOf(scan->getUri("OCTScanURI")), c.id);
    }
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);

    DataPointer<Patient> loaded;
    ASSERT_EQ(DataIOManager::loadPatient(patient->location(), loaded), CaError::nullError);
    ASSERT_TRUE(loaded);
    Study* loadedStudy = loaded->getStudy("visit");
    ASSERT_NE(loadedStudy, nullptr);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const OCTScanPtr scan(loadedStudy->getData(QStringLiteral("scan_%1").arg(i)));
        ASSERT_TRUE(scan);
        EXPECT_EQ(OCTDecoderHeidelbergXML::seriesIdOf(scan->getUri("OCTScanURI")), c.id);
        // Decoding goes by the id in the stored URI, so the two B-scans and the "Scan Id" show
        // that the id still selects its series.
        ASSERT_NO_THROW(scan->ensureLoaded());
        EXPECT_EQ(scan->getNrOfBScans(), 2u);
        EXPECT_EQ(scan->getMetaInfo().value("Scan Id").toString(), c.id);
    }
    // An ordinary id is stored as it always was.
    const OCTScanPtr ordinary(loadedStudy->getData("scan_0"));
    // The round trips above would also pass if writing and reading changed their encoding
    // together; only the exact text pins the stored form.
    EXPECT_EQ(ordinary->getUri("OCTScanURI").toString(), "file++hra:" + xmlPaths.at(0) + "?seriesId=4711");
}

} // namespace
