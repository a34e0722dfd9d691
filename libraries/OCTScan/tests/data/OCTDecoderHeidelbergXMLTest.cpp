// Decoding synthetic device exports: B-scans, positions, localizer, meta
// information, and the OCT scan built from them.

#include "ExportFixture.h"
#include "data/OCTScan.h"

#include "Base/CaFactory.h"
#include "Base/Exception.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTime>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

using krv::test::ExportPattern;
using krv::test::ExportShape;
using krv::test::ExportTest;
using krv::test::ExportTruth;
using Point = krv::Vector2<double>;

namespace {

// Compares two position lists point by point. A failed ASSERT returns from this helper but not
// from the test that called it, so a caller that goes on to index the list has to check its size
// itself.
void expectPositions(const QList<Point>& actual, const QList<Point>& expected, const std::string& what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (int k = 0; k < actual.size(); ++k) {
        EXPECT_NEAR(actual[k].x, expected[k].x, 1e-12) << what << " A-scan " << k;
        EXPECT_NEAR(actual[k].y, expected[k].y, 1e-12) << what << " A-scan " << k;
    }
}

// The decoded image holds exactly the grey values of the file.
void expectPixelsOf(const krv::ImagePtr& image, const QString& path)
{
    const QImage file(path);
    ASSERT_FALSE(image.isNull());
    // The size checks come before the row comparison because memcmp reads as many bytes as the
    // file is wide, and a smaller decoded image would be read past its end.
    ASSERT_EQ(image->getColumns(), file.width());
    ASSERT_EQ(image->getRows(), file.height());
    EXPECT_EQ(image->getPixelTypeId(), krv::ImageBase::UInt8);
    // The decoded pixels are taken as one byte each with rows packed back to back, so row r starts
    // at r * width. QImage pads its scan lines to four bytes, hence the comparison row by row
    // through constScanLine instead of one memcmp over the whole image.
    const auto* pixels = static_cast<const unsigned char*>(image->getData());
    for (int row = 0; row < file.height(); ++row)
        ASSERT_EQ(0, std::memcmp(pixels + row * file.width(), file.constScanLine(row), file.width())) << row;
}

// Builds a shape with a fixed height of 24 rows. The volume size expected further down, (40, 24,
// number of B-scans), relies on that number.
ExportShape shapeOf(ExportPattern pattern, int bScans, int aScans)
{
    ExportShape shape;
    shape.pattern = pattern;
    shape.bScans = bScans;
    shape.aScans = aScans;
    shape.rows = 24;
    return shape;
}

} // namespace

TEST_F(ExportTest, LineVolumesDecodeInFileOrderWithTheirPositions)
{
    // Both line directions run through the same checks, so a mix-up of x and y would show in at
    // least one of them.
    for (const ExportPattern pattern : {ExportPattern::VolumeHorizontal, ExportPattern::VolumeVertical}) {
        const ExportShape shape = shapeOf(pattern, 49, 512);
        const ExportTruth truth = writeExport(shape);
        const auto decoder = decodeOrFail(truth);
        EXPECT_EQ(decoder->getScanPattern(), "Volume");
        EXPECT_EQ(decoder->getAnatomicalTarget(), "OD");
        ASSERT_EQ(decoder->getNumberOfBscans(), 49u);
        for (unsigned int i = 0; i < 49; ++i) {
            const auto& bScan = truth.bScans.at(static_cast<int>(i));
            const QList<Point> positions = decoder->getBScanPositions(i);
            expectPositions(positions, bScan.positions, "B-scan " + std::to_string(i));
            // Repeats the size check of the helper, whose ASSERT cannot stop this loop. Without
            // it, front() and back() could run on an empty list.
            ASSERT_EQ(positions.size(), 512);
            // The two end points have to match the file exactly, while the points between them are
            // computed and get a tolerance of 1e-12.
            EXPECT_EQ(positions.front(), bScan.start);
            EXPECT_EQ(positions.back(), bScan.end);
            EXPECT_EQ(decoder->getBScanAxialResolution(i), shape.axialSpacing);
            const krv::ImagePtr image = decoder->getBScanImage(i);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image->getSpacing(), krv::Vector3<double>(shape.lateralSpacing, shape.axialSpacing, 1.0));
            // Ids in the export count from 1 and B-scan indices from 0, so index 0 carries the Id
            // "1".
            EXPECT_EQ(decoder->getBScanMetaInfo(i).value("Id").toString(), QString::number(i + 1));
        }
        expectPixelsOf(decoder->getBScanImage(7), truth.folder + "/" + truth.bScans.at(7).fileName);
        // The step between A-scans is (End - Start) / 511.
        const Point step = (truth.bScans.front().end - truth.bScans.front().start) / 511.0;
        // Taken from the middle of the line, where a step of (End - Start) / 512 would show as
        // well: 512 A-scans have 511 gaps between them.
        const QList<Point> first = decoder->getBScanPositions(0);
        EXPECT_NEAR((first[301] - first[300]).x, step.x, 1e-15);
        EXPECT_NEAR((first[301] - first[300]).y, step.y, 1e-15);
        // 49 B-scan images plus the localizer image.
        EXPECT_EQ(decoder->getImageURLs().size(), 50);
    }
}

TEST_F(ExportTest, MetaInformationAndLocalizer)
{
    ExportShape shape = shapeOf(ExportPattern::VolumeHorizontal, 2, 16);
    // Has to be set before the export is written. "L" is read back as the target "OS" below,
    // whereas the shapes that leave the laterality alone give "OD".
    shape.laterality = "L";
    const ExportTruth truth = writeExport(shape);
    const auto decoder = decodeOrFail(truth);
    const auto meta = decoder->getMetaInfo();
    EXPECT_EQ(meta.value("Patient Last Name").toString(), "Doe");
    EXPECT_EQ(meta.value("Patient First Name").toString(), "Jane");
    EXPECT_EQ(meta.value("Patient Id").toString(), "P-0001");
    EXPECT_EQ(meta.value("Patient Sex").toString(), "F");
    EXPECT_EQ(meta.value("Patient Birth Date").toDate(), QDate(1961, 4, 23));
    EXPECT_EQ(meta.value("Scan Id").toString(), "4711");
    EXPECT_EQ(meta.value("Modality").toString(), "OCT");
    EXPECT_EQ(meta.value("Modality Procedure").toString(), "IR_OCT");
    EXPECT_EQ(meta.value("Manufacturer").toString(), "Synthetic Optics");
    EXPECT_EQ(meta.value("Manufacturer Model").toString(), "Generator 1");
    EXPECT_EQ(meta.value("Scan Pattern").toString(), "Volume");
    EXPECT_EQ(decoder->getAnatomicalTarget(), "OS");

    ASSERT_TRUE(decoder->hasLocalizer());
    expectPixelsOf(decoder->getLocalizerImage(), truth.folder + "/L.png");
    EXPECT_EQ(decoder->getLocalizerSpacing(), Point(0.03, 0.03));
    EXPECT_EQ(decoder->getLocalizerImage()->getSpacing(), krv::Vector3<double>(0.03, 0.03, 1.0));
    const auto localizer = decoder->getLocalizerMetaInfo();
    // The value is kept as text with 17 significant digits, enough for the double nearest to 0.03
    // to read back unchanged.
    EXPECT_EQ(localizer.value("Spacing X").toString(), "0.029999999999999999");
    // Looked for below the first Type element, where exports do not put it.
    EXPECT_FALSE(localizer.contains("Light Source"));
    EXPECT_EQ(localizer.value("Fixation Target").toString(), "5");
    EXPECT_EQ(localizer.value("Image File Extension").toString(), "PNG");
    // The last argument of QTime is milliseconds, so this is 40.046 seconds.
    EXPECT_EQ(localizer.value("Acquisition Time").toTime(), QTime(11, 15, 40, 46));
    // Localizer keys are spelled with a space ("Spacing X") and B-scan keys without one
    // ("SpacingY"). This check and its counterpart for the B-scan keep the two spellings from
    // being merged, which would break lookups by key.
    EXPECT_FALSE(localizer.contains("SpacingX"));

    const auto bScan = decoder->getBScanMetaInfo(1);
    EXPECT_EQ(bScan.value("SpacingY").toString(), "0.0038999999999999998");
    EXPECT_FALSE(bScan.contains("Spacing Y"));
    EXPECT_EQ(bScan.value("Quality").toString(), "31.5");
    EXPECT_EQ(bScan.value("Acquisition Time").toTime(), QTime(11, 15, 41, 250));
    EXPECT_EQ(bScan.value("StartY").toDouble(), truth.bScans.at(1).start.y);
    // A line B-scan is described by its start and end, so no centre is reported for it.
    EXPECT_FALSE(bScan.contains("CenterX"));
    // The localizer comes first in the list, and its URL is the text from the export, a Windows
    // path, not the place where the test wrote the image.
    EXPECT_EQ(decoder->getImageURLs().front(), "C:\\Exports\\Exam 1\\L.png");
}

TEST_F(ExportTest, CirclesTurnAsTheirDirectionSays)
{
    // Start (1, 0) about (0, 0) with four A-scans.
    const struct
    {
        ExportPattern pattern;
        // With four A-scans the step is a quarter turn. Both lists begin at (0, -1), not at the
        // start point, and then turn opposite ways: clockwise reaches the start (1, 0) last, at
        // index 3, while counter-clockwise passes it at index 1. Reversing one list therefore does
        // not give the other.
        QList<Point> expected;
    } cases[] = {
        {ExportPattern::CircleClockwise, {{0, -1}, {-1, 0}, {0, 1}, {1, 0}}},
        {ExportPattern::CircleCounterClockwise, {{0, -1}, {1, 0}, {0, 1}, {-1, 0}}},
    };
    for (const auto& c : cases) {
        ExportShape shape = shapeOf(c.pattern, 1, 4);
        shape.origin = {0, 0};
        shape.circleRadius = 1;
        const ExportTruth truth = writeExport(shape);
        const auto decoder = decodeOrFail(truth);
        EXPECT_EQ(decoder->getScanPattern(), "Circular BScan");
        ASSERT_EQ(decoder->getNumberOfBscans(), 1u);
        // The literal points fix the result independently of the generator. The second comparison
        // then ties the generator's own positions to the same values, which the larger circles
        // below rely on.
        expectPositions(decoder->getBScanPositions(0), c.expected, "literal circle");
        expectPositions(decoder->getBScanPositions(0), truth.bScans.front().positions, "generated circle");
    }

    // A direction in lower case turns clockwise, as no direction does.
    ExportShape shape = shapeOf(ExportPattern::CircleCounterClockwise, 2, 96);
    const ExportTruth truth = writeExport(shape);
    // Changes the XML after it is written and before it is decoded, so truth still describes the
    // counter-clockwise circle and cannot serve as the expectation here.
    editXml(truth, "<Direction>CCW</Direction>", "<Direction>ccw</Direction>");
    const auto decoder = decodeOrFail(truth);
    // Generates the same shape with just the pattern changed. This export is not decoded; its
    // positions serve as the expected values.
    const ExportTruth clockwise = writeSyntheticExport(root(), [&] {
        ExportShape other = shape;
        other.pattern = ExportPattern::CircleClockwise;
        return other;
    }());
    for (unsigned int i = 0; i < 2; ++i)
        expectPositions(decoder->getBScanPositions(i), clockwise.bScans.at(static_cast<int>(i)).positions, "ccw");
}

// Goes through OCTScan instead of the decoder, so it also covers the choice of B-scan class and
// scan pattern object from the decoded pattern name.
TEST_F(ExportTest, ScansOfEveryPatternLoadWithTheirGeometry)
{
    const struct
    {
        ExportPattern pattern;
        int bScans;
        const char* scanPattern;
        const char* bScanClass;
    } cases[] = {
        {ExportPattern::VolumeHorizontal, 6, "Volume", "krv::oct::BScanLine"},
        {ExportPattern::VolumeVertical, 6, "Volume", "krv::oct::BScanLine"},
        {ExportPattern::Section, 1, "Single BScan", "krv::oct::BScanLine"},
        {ExportPattern::CircleClockwise, 1, "Circular BScan", "krv::oct::BScanCircular"},
    };
    for (const auto& c : cases) {
        const ExportShape shape = shapeOf(c.pattern, c.bScans, 40);
        const ExportTruth truth = writeExport(shape);
        OCTScanPtr scan(new OCTScan);
        // The URI names the export and the series, so it has to be set before ensureLoaded can
        // find anything to load.
        scan->setUri("OCTScanURI", krv::URI(truth.scanUri()));
        scan->ensureLoaded();
        ASSERT_EQ(scan->getNrOfBScans(), static_cast<unsigned int>(c.bScans)) << c.scanPattern;
        EXPECT_EQ(scan->getScanPattern()->name(), c.scanPattern);
        EXPECT_STREQ(scan->getBScan(0)->metaObject()->className(), c.bScanClass);
        EXPECT_EQ(scan->getAnatomicalTarget()->name(), "OD");
        ASSERT_FALSE(scan->getLocalizer().isNull());
        EXPECT_EQ(scan->getLocalizer()->getSpacing(), Point(0.03, 0.03));
        const Point slice = scan->getSliceSpacing();
        EXPECT_NEAR(slice.y, shape.axialSpacing, 1e-15);
        // The checks below assume straight, evenly spaced B-scans. For the circle, the axial
        // spacing is the last value compared.
        if (c.pattern == ExportPattern::CircleClockwise)
            continue;
        EXPECT_NEAR(slice.x, shape.lateralSpacing, 1e-12);
        EXPECT_EQ(scan->getVolumeSize(), krv::Vector3<int>(40, 24, c.bScans));
        // A section has a single B-scan, so there is no distance between neighbours to compare and
        // no B-scan 4 to look up.
        if (c.bScans > 1) {
            EXPECT_NEAR(scan->getVolumeSpacing().z(), shape.bScanSpacing, 1e-12);
            // The position of A-scan 13 on B-scan 4 has to map back to (4, 13): x of the index is
            // the B-scan and y the A-scan.
            const Point index = scan->localizerCoordToVolumeIndex(truth.bScans.at(4).positions.at(13));
            EXPECT_NEAR(index.x, 4, 1e-9) << c.scanPattern;
            EXPECT_NEAR(index.y, 13, 1e-9) << c.scanPattern;
        }
    }
}

TEST_F(ExportTest, AnExportNamedRelativeToTheWorkingFolderFindsItsImages)
{
    const ExportTruth truth = writeExport(shapeOf(ExportPattern::VolumeHorizontal, 3, 16));
    // The folder has to exist before it can become the working folder. It lies beside the export
    // folder, so "../export/export.xml" leads back to the file.
    ASSERT_TRUE(QDir().mkpath(root() + "/elsewhere"));
    const QString before = QDir::currentPath();
    const struct
    {
        QString workingFolder;
        QString xml;
    } cases[] = {
        {exportFolder(), "export.xml"},
        {exportFolder(), "./export.xml"},
        {root(), "export/export.xml"},
        {root() + "/elsewhere", "../export/export.xml"},
    };
    for (const auto& c : cases) {
        // The working folder belongs to the whole process. It is changed just for the decode call.
        ASSERT_TRUE(QDir::setCurrent(c.workingFolder));
        bool decoded = false;
        const auto decoder = decode(c.xml, truth.seriesId, decoded);
        // Restored before the next ASSERT, which would otherwise leave the test with the folder
        // still changed and affect tests that run later. The images are also requested after this
        // point, so they have to be available without the folder the XML path was relative to.
        QDir::setCurrent(before);
        ASSERT_TRUE(decoded) << c.xml.toStdString();
        ASSERT_EQ(decoder->getNumberOfBscans(), 3u);
        for (unsigned int i = 0; i < 3; ++i)
            EXPECT_FALSE(decoder->getBScanImage(i).isNull()) << c.xml.toStdString() << ", B-scan " << i;
        EXPECT_FALSE(decoder->getLocalizerImage().isNull()) << c.xml.toStdString();
    }
}

TEST_F(ExportTest, AnExportThatIsNotDecodedSaysWhyNamingItsFile)
{
    const struct
    {
        const char* what;
        // Done to the export before it is decoded.
        std::function<void(const ExportTruth&)> spoil;
        // Empty stands for the series that the export really holds.
        QString seriesId;
        // An empty problem marks the case that has to decode. In the others, %1 becomes the XML
        // path and %2 the series id of the export.
        QString problem;
    } cases[] = {
        {"decoded", [](const ExportTruth&) {}, QString(), QString()},
        {"its file removed", [](const ExportTruth& t) { QFile::remove(t.xmlPath); }, QString(),
         "the export file %1 is missing: it was removed or moved after the scan was imported"},
        {"another series named", [](const ExportTruth&) {}, "99", "the export file %1 holds no series 99"},
        {"no images in the series",
         [this](const ExportTruth& t) {
             // Opening and closing tags are renamed together, so the XML stays well formed and the
             // failure comes from the missing images, not from parsing.
             editXml(t, "<Image>", "<Picture>");
             editXml(t, "</Image>", "</Picture>");
         },
         QString(),
         "the series %2 of the export file %1 has no images"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Written anew for each case, because the case before may have removed or edited the file.
        const ExportTruth truth = writeExport(shapeOf(ExportPattern::VolumeHorizontal, 3, 16));
        c.spoil(truth);
        bool decoded = false;
        const auto decoder = decode(truth.xmlPath, c.seriesId.isEmpty() ? truth.seriesId : c.seriesId, decoded);
        EXPECT_EQ(decoded, c.problem.isEmpty());
        const QString problem = c.problem.isEmpty() ? QString() : c.problem.arg(truth.xmlPath, truth.seriesId);
        EXPECT_EQ(decoder->getProblem().toStdString(), problem.toStdString());
    }
}

TEST_F(ExportTest, TheFirstFactoryForTheKeyStays)
{
    // Creates nothing, so if it ever took over the key, the cast at the end of the test would find
    // no Heidelberg decoder.
    class OtherFactory : public CaFactory<OCTDecoder>::Factory
    {
    public:
        OCTDecoder* createInstance() override { return nullptr; }
    };
    EXPECT_EQ(createOCTDecoderHeidelbergXMLFactory(), 1);
    // A second call reports the same result as the first, so registering repeatedly does no harm.
    EXPECT_EQ(createOCTDecoderHeidelbergXMLFactory(), 1);
    OtherFactory other;
    // The key is taken already, so the registration is refused. The factory lives on the stack of
    // this test and would dangle in the registry if it were accepted.
    EXPECT_FALSE(OCTDecoder::getFactory().registerFactory("hra", &other));
    const std::unique_ptr<OCTDecoder> decoder = OCTDecoder::getOCTDecoder("hra");
    EXPECT_NE(dynamic_cast<OCTDecoderHeidelbergXML*>(decoder.get()), nullptr);
}
