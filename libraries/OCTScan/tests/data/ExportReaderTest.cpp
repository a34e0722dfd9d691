// The reading of the export's XML: document walk, value kinds, encodings and
// exports that are broken or crafted.

#include "ExportFixture.h"
#include "data/OCTScanLoadingUtils.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTime>

#include <gtest/gtest.h>

using krv::test::ExportPattern;
using krv::test::ExportShape;
using krv::test::ExportTest;
using krv::test::ExportTruth;

namespace {

// The caller supplies the document, so the tree stays alive while the returned element is read. A
// text that does not parse is recorded as a failure but does not stop the caller. Another call
// with the same document replaces its content, so the tests finish with one element before they
// parse the next.
QDomElement parsed(const QString& xml, QDomDocument& document)
{
    EXPECT_TRUE(document.setContent(xml));
    return document.documentElement();
}

// The numbers come back in the expectations below: three B-scans and the localizer make four image
// URLs, and 16 A-scans give a B-scan 16 positions. Changing a number here means changing those
// too.
ExportShape smallShape()
{
    ExportShape shape;
    shape.bScans = 3;
    shape.aScans = 16;
    shape.rows = 12;
    return shape;
}

// This has to match the first B-scan's ExamURL in the written XML byte for byte; the doubled
// backslashes are single ones in the file. If it did not match, the reference test would leave
// B1.png in place, and the cases that expect no image would fail.
const QByteArray firstBScanUrl = "C:\\Exports\\Exam 1\\B1.png";

} // namespace

// The fraction is rounded to whole milliseconds and may carry: 33.9996 becomes 34000 ms and so
// 11:15:34, and 59.9996 moves on to 11:16:00. Text that is no number counts as 0 seconds, while a
// number that is out of range (60.5, -3, or 1e400, which no double can hold) gives a null time.
TEST(ExportReaderTest, SecondsBecomeWholeSecondsAndMilliseconds)
{
    const struct
    {
        const char* second;
        QTime expected;
    } cases[] = {
        {"33", QTime(11, 15, 33, 0)},
        {"33.5", QTime(11, 15, 33, 500)},
        {"40.046", QTime(11, 15, 40, 46)},
        {"33.9996", QTime(11, 15, 34, 0)}, // carried into the next second
        {"59.9996", QTime(11, 16, 0, 0)},
        {"seven", QTime(11, 15, 0, 0)},
        {"60.5", QTime()},
        {"1e400", QTime()},
        {"-3", QTime()},
    };
    for (const auto& c : cases) {
        QDomDocument document;
        const QDomElement time = parsed(
            QString("<Time><Hour>11</Hour><Minute>15</Minute><Second>%1</Second></Time>").arg(c.second), document);
        EXPECT_EQ(OCTDecoderHeidelbergXML::readTime(time), c.expected) << c.second;
    }
    QDomDocument document;
    // A Second element that is absent is not treated like an unreadable one: "seven" above still
    // gives 11:15:00, but here the whole time is null.
    EXPECT_TRUE(OCTDecoderHeidelbergXML::readTime(parsed("<Time><Hour>1</Hour><Minute>2</Minute></Time>", document))
                    .isNull());
}

// The element handed over is the parent of Date, not Date itself. The year 2000 is a leap year, so
// 29 February is accepted; month 13 makes the date invalid, and a missing Month leaves it null
// instead of being filled in with a default.
TEST(ExportReaderTest, DatesNeedAllThreeParts)
{
    QDomDocument document;
    EXPECT_EQ(OCTDecoderHeidelbergXML::readDate(
                  parsed("<B><Date><Year>2000</Year><Month>02</Month><Day>29</Day></Date></B>", document)),
              QDate(2000, 2, 29));
    EXPECT_FALSE(OCTDecoderHeidelbergXML::readDate(
                     parsed("<B><Date><Year>2000</Year><Month>13</Month><Day>1</Day></Date></B>", document))
                     .isValid());
    EXPECT_TRUE(OCTDecoderHeidelbergXML::readDate(parsed("<B><Date><Year>2000</Year><Day>1</Day></Date></B>", document))
                    .isNull());
}

TEST(ExportReaderTest, PointsNeedBothCoordinates)
{
    QDomDocument document;
    // The X of 9 lies directly below Image, so a search that did not go through Start and Coord
    // would pick it up. Start has both coordinates, one of them unreadable; End lacks its Y;
    // Center is absent.
    const QDomElement image = parsed("<Image><X>9</X><Start><Coord><X>1.5</X><Y>abc</Y></Coord></Start>"
                                     "<End><Coord><X>2</X></Coord></End></Image>",
                                     document);
    bool found = false;
    // An unreadable coordinate counts as 0 and the point is still found, as its element is there.
    EXPECT_EQ(OCTDecoderHeidelbergXML::readStartCoord(image, found), krv::Vector2<double>(1.5, 0));
    EXPECT_TRUE(found);
    // The X of 2 is dropped along with the missing Y: the result is (0, 0), not (2, 0). The flag
    // is still true from the call before, so readEndCoord has to clear it itself.
    EXPECT_EQ(OCTDecoderHeidelbergXML::readEndCoord(image, found), krv::Vector2<double>(0, 0));
    EXPECT_FALSE(found);
    OCTDecoderHeidelbergXML::readCenterCoord(image, found);
    EXPECT_FALSE(found);
}

TEST_F(ExportTest, NamesKeepTheirLettersInEveryEncoding)
{
    // The export is written in the encoding, then its UTF-8 declaration may
    // be replaced (or removed, as ""): XML's default is UTF-8, and without
    // any declaration valid UTF-8 is taken as such, other bytes as Latin-1.
    const struct
    {
        const char* what;
        const char* encoding;
        // A null pointer keeps the declaration that was written, while "" takes it out, so the two
        // must not be mixed up.
        const char* declaration;
        QString lastName;
    } cases[] = {
        {"UTF-8 declared", "UTF-8", nullptr, QString::fromUtf8("J\u00fcrgen \u00d1\u00fa\u00f1ez")},
        {"Latin-1 declared", "ISO-8859-1", nullptr, QString::fromUtf8("Ren\u00e9e M\u00fcller")},
        {"Latin-1 undeclared", "", nullptr, QString::fromUtf8("Ren\u00e9e M\u00fcller")},
        {"UTF-8 under a declaration without encoding", "UTF-8", "<?xml version=\"1.0\"?>",
         QString::fromUtf8("Ren\u00e9e M\u00fcller")},
        {"UTF-8 under a declaration in single quotes", "UTF-8", "<?xml version='1.0' standalone='yes'?>",
         QString::fromUtf8("\u0141\u00f3d\u017a \u4e2d")},
        {"UTF-8 undeclared", "UTF-8", "", QString::fromUtf8("Ren\u00e9e M\u00fcller \u0141\u00f3d\u017a")},
        {"UTF-8 after a byte order mark", "UTF-8", "\xEF\xBB\xBF", QString::fromUtf8("Ren\u00e9e")},
        {"ASCII undeclared", "UTF-8", "", QStringLiteral("Miller")},
    };
    for (const auto& c : cases) {
        ExportShape shape = smallShape();
        shape.encoding = c.encoding;
        shape.lastName = c.lastName;
        const ExportTruth truth = writeExport(shape);
        // This tests the pointer and not the text, so that "" still leads to an edit. The text
        // searched for names UTF-8 and includes the line break; a replacement therefore stands
        // directly before the root element, and the byte order mark becomes the very first bytes
        // of the file.
        if (c.declaration)
            editXml(truth, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", c.declaration);
        const auto decoder = decodeOrFail(truth);
        EXPECT_EQ(decoder->getMetaInfo().value("Patient Last Name").toString(), c.lastName) << c.what;
        // The import reads the patient's name as the decoder does.
        QString name;
        // GetPatientInfoFromXML opens the file by its path and does not use the decoder above, so
        // the same name is checked along a second route. It joins first and last name with a
        // space.
        QDate birthDate;
        OCTScanLoadingUtils::GetPatientInfoFromXML(truth.xmlPath, name, birthDate);
        EXPECT_EQ(name, "Jane " + c.lastName) << c.what;
    }
}

TEST_F(ExportTest, ImageReferencesNeverLeaveTheExportFolder)
{
    // A readable image beside the export folder and one in a folder next
    // to it: neither may be read through the export.
    const ExportTruth truth = writeExport(smallShape());
    // The source of the copies is itself a B-scan image inside the export folder. Only the copies
    // at the root and in "other" lie outside. All of them are readable images, so a reference to
    // one of them cannot be refused merely because the picture is bad.
    const QString outside = truth.folder + "/B2.png";
    ASSERT_TRUE(QFile::copy(outside, root() + "/x.png"));
    ASSERT_TRUE(QDir().mkpath(root() + "/other"));
    ASSERT_TRUE(QFile::copy(outside, root() + "/other/y.png"));
    ASSERT_TRUE(QFile::copy(outside, truth.folder + "/img.png"));
    ASSERT_TRUE(QFile::link(root() + "/x.png", truth.folder + "/link.png"));

    // The references that load name img.png alone or below folders of another machine, so their
    // folder part cannot decide where the image is looked for. The link has a harmless name inside
    // the export folder but leads to x.png outside, which means that judging the name alone is not
    // enough.
    const struct
    {
        QString reference;
        bool loaded;
    } cases[] = {
        {"C:\\exp\\img.png", true},
        {"img.png", true},
        {"file:///\\\\domain\\folder\\img.png", true},
        {"../x.png", false},
        {"a/../../x.png", false},
        {"..\\..\\x.png", false},
        {"..\\x.png", false},
        {root() + "/x.png", false},
        {"C:\\exp\\..", false},
        {"..", false},
        {".", false},
        {"", false},
        {"C:\\exp\\", false},
        {"../other/y.png", false},
        {"link.png", false},
        {"missing.png", false},
    };
    QFile file(truth.xmlPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Every case starts from these bytes. Editing the file as the previous case left it would not
    // work, since the first B-scan's URL is gone from it after the first replacement.
    const QByteArray original = file.readAll();
    file.close();
    for (const auto& c : cases) {
        QByteArray edited = original;
        // The reference is escaped because it becomes XML text; a character such as & in the
        // temporary folder's path would otherwise break the file instead of testing the reference.
        writeXml(truth, edited.replace(firstBScanUrl, c.reference.toHtmlEscaped().toUtf8()));
        const auto decoder = decodeOrFail(truth);
        ASSERT_EQ(decoder->getNumberOfBscans(), 3u);
        EXPECT_EQ(!decoder->getBScanImage(0).isNull(), c.loaded) << c.reference.toStdString();
        // Three B-scans and the localizer make four URLs. A refused reference takes away just its
        // own entry, which leaves three.
        EXPECT_EQ(decoder->getImageURLs().size(), c.loaded ? 4 : 3) << c.reference.toStdString();
        // The other B-scans keep their places.
        EXPECT_FALSE(decoder->getBScanImage(1).isNull());
        // Ids count from 1 and indices from 0, so Id 3 at index 2 shows that the B-scan without an
        // image still holds its slot.
        EXPECT_EQ(decoder->getBScanMetaInfo(2).value("Id").toString(), "3");
        // Positions go with the image: a B-scan whose image was not loaded has none, even though
        // its coordinates are still in the XML.
        EXPECT_EQ(decoder->getBScanPositions(0).isEmpty(), !c.loaded);
    }
}

TEST_F(ExportTest, DocumentWalkFollowsTheExportsNesting)
{
    struct Case
    {
        const char* what;
        QByteArray from;
        QByteArray to;
        bool decoded;
        int bScans;
    };
    // A later BODY is searched when the first has no patient, and a series matches by an ID of its
    // own even if another one, here 9, comes first. Only the first study is searched, and only
    // Series directly below it, so the wanted id elsewhere makes decoding fail. An export without
    // OCT images does decode, with 0 B-scans.
    const Case cases[] = {
        {"patient in a later BODY", "<HEDX>\n<BODY>", "<HEDX>\n<BODY><Other/></BODY><BODY>", true, 3},
        {"series id after a nested ID", "<Series><ID>4711</ID>",
         "<Series><Reference><ID>4711</ID></Reference><ID>9</ID><ID>4711</ID>", true, 3},
        {"wanted series in a second study", "<Study><ID>1</ID><Series><ID>4711</ID>",
         "<Study><ID>1</ID><Series><ID>1</ID></Series></Study><Study><ID>2</ID><Series><ID>4711</ID>", false, 0},
        {"a nested series", "<Series><ID>4711</ID>", "<Series><ID>1</ID></Series><Group><Series><ID>4711</ID>", false,
         0},
        {"localizer only", "<Type>OCT</Type>", "<Type>SLO</Type>", true, 0},
    };
    for (const Case& c : cases) {
        const ExportTruth truth = writeExport(smallShape());
        // The case's own edit opens a Group that nothing closes. The end tag is added here, as the
        // XML would otherwise not be well-formed and decoding would fail for that reason instead
        // of the nesting.
        if (QByteArray(c.what) == "a nested series")
            editXml(truth, "</Series></Study>", "</Series></Group></Study>");
        editXml(truth, c.from, c.to);
        bool decoded = false;
        // Some cases expect decoding to fail, so this calls decode() and not decodeOrFail(). The
        // decoder is returned either way and then reports 0 B-scans.
        const auto decoder = decode(truth.xmlPath, truth.seriesId, decoded);
        EXPECT_EQ(decoded, c.decoded) << c.what;
        EXPECT_EQ(decoder->getNumberOfBscans(), static_cast<unsigned int>(c.bScans)) << c.what;
    }
}

TEST_F(ExportTest, SeriesTypesChooseThePatternAndPositionRule)
{
    // The type is compared as it stands, without trimming: " Volume " with its spaces is as
    // unknown as "Raster". An unknown type does not fail the decoding, but its B-scans get no
    // positions.
    const struct
    {
        QByteArray type;
        QString pattern;
        bool positioned;
    } cases[] = {
        {"Volume", "Volume", true},
        {"Fast Volume", "Volume", true},
        {"Section", "Single BScan", true},
        {"Star", "Star", true},
        {" Volume ", "Unknown", false},
        {"Raster", "Unknown", false},
    };
    for (const auto& c : cases) {
        const ExportTruth truth = writeExport(smallShape());
        editXml(truth, "<Type>Volume</Type>", "<Type>" + c.type + "</Type>");
        const auto decoder = decodeOrFail(truth);
        EXPECT_EQ(decoder->getScanPattern(), c.pattern) << c.type.toStdString();
        // The metadata keeps the text of the XML, spaces included, whereas getScanPattern()
        // returns the name it was mapped to: "Section" here, "Single BScan" there.
        EXPECT_EQ(decoder->getMetaInfo().value("Scan Pattern").toString(), QString(c.type));
        // There is one position for each of the 16 A-scans of smallShape().
        EXPECT_EQ(decoder->getBScanPositions(1).size(), c.positioned ? 16 : 0) << c.type.toStdString();
    }

    // Without a Type of its own the series takes the first Type below it:
    // the localizer's image type.
    const ExportTruth untyped = writeExport(smallShape());
    editXml(untyped, "<Type>Volume</Type>", "");
    const auto decoder = decodeOrFail(untyped);
    EXPECT_EQ(decoder->getScanPattern(), "Unknown");
    EXPECT_EQ(decoder->getMetaInfo().value("Scan Pattern").toString(), "LOCALIZER");
}

TEST_F(ExportTest, MissingValuesFallBackAsTheFormatSays)
{
    const ExportTruth truth = writeExport(smallShape());
    // The text searched for runs on to the seconds, so that Laterality disappears only where
    // exactly this acquisition time follows it.
    editXml(truth, "<Laterality>R</Laterality><AcquisitionTime><Time><Hour>11</Hour><Minute>15</Minute><Second>40.046",
            "<AcquisitionTime><Time><Hour>11</Hour><Minute>15</Minute><Second>40.046");
    // The number is printed with 17 significant digits because the edit compares text: it has to
    // be spelled as in the file, or nothing would be replaced.
    editXml(truth, "<ScaleY>" + QByteArray::number(0.0039, 'g', 17) + "</ScaleY>", "<ScaleY>0</ScaleY>");
    editXml(truth, "<Month>04</Month>", "<Month>13</Month>");
    const auto decoder = decodeOrFail(truth);
    EXPECT_EQ(decoder->getAnatomicalTarget(), "O_Unknown");
    // An impossible birth date, here with month 13, is left out of the metadata altogether and not
    // stored as an invalid value.
    EXPECT_FALSE(decoder->getMetaInfo().contains("Patient Birth Date"));
    for (unsigned int i = 0; i < 3; ++i) {
        // A scale of 0 is no usable pixel size, so 1 takes its place. The image's spacing is 1 in
        // all three directions, although only ScaleY was edited.
        EXPECT_EQ(decoder->getBScanAxialResolution(i), 1.0);
        EXPECT_EQ(decoder->getBScanImage(i)->getSpacing(), krv::Vector3<double>(1, 1, 1));
    }
}

TEST_F(ExportTest, BrokenExportsFailWithoutHarm)
{
    struct Case
    {
        const char* what;
        QByteArray from; // empty: the whole file becomes `to`
        QByteArray to;
        int bScans;      // -1: decoding fails
    };
    const QByteArray scaleX = "<ScaleX>" + QByteArray::number(0.0117, 'g', 17) + "</ScaleX>";
    // Damage to the values is tolerated: unreadable, infinite or huge numbers and a B-scan without
    // image data still leave three B-scans. Without their image type the images are no longer
    // taken as B-scans, so the export decodes with none. A series id that differs from the one
    // asked for fails the decoding.
    const Case cases[] = {
        {"empty file", "", "", -1},
        {"truncated", "", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HEDX><BODY><Patient><Study><Ser", -1},
        {"not XML", "", "\x89PNG\r\n\x1a\n binary", -1},
        {"no BODY", "<BODY>", "<BOD>", -1},
        {"no Patient", "<Patient>", "<Patien>", -1},
        {"no Study", "<Study>", "<Stud>", -1},
        {"no Series", "<Series>", "<Serie>", -1},
        {"other series id", "<Series><ID>4711</ID>", "<Series><ID>4712</ID>", -1},
        {"no Image", "<Image>", "<Imag>", -1},
        {"bad numbers", "<X>1.5</X>", "<X>one</X>", 3},
        {"not-a-number coordinates", "<X>1.5</X>", "<X>nan</X>", 3},
        {"huge coordinates", "<X>1.5</X>", "<X>1e308</X>", 3},
        {"bad spacing", scaleX, "<ScaleX>-inf</ScaleX>", 3},
        {"no image type", "<ImageType><Type>OCT</Type></ImageType>", "", 0},
        {"no image data", "<ImageData><Extension>PNG</Extension><ExamURL>C:\\Exports\\Exam 1\\B2.png</ExamURL></ImageData>",
         "", 3},
    };
    for (const Case& c : cases) {
        const ExportTruth truth = writeExport(smallShape());
        // An empty search text selects the replacement of the whole file. In the first case the
        // new content is empty as well, which gives a file of zero bytes.
        if (c.from.isEmpty())
            writeXml(truth, c.to);
        else
            editXml(truth, c.from, c.to);
        bool decoded = false;
        const auto decoder = decode(truth.xmlPath, truth.seriesId, decoded);
        EXPECT_EQ(decoded, c.bScans >= 0) << c.what;
        // The count is compared only after a success, because -1 stands for failure and would turn
        // into a huge number when cast to unsigned.
        if (decoded) {
            EXPECT_EQ(decoder->getNumberOfBscans(), static_cast<unsigned int>(c.bScans)) << c.what;
        }
    }

    // It starts as true, so the first expectation holds only if decode() really reports the
    // failure. The paths are a file that does not exist and a folder.
    bool decoded = true;
    decode(root() + "/no-such.xml", "1", decoded);
    EXPECT_FALSE(decoded);
    decode(root(), "1", decoded);
    EXPECT_FALSE(decoded);
    // This decoder was never told which file or series to read, and decode() has to return false
    // on its own.
    OCTDecoderHeidelbergXML withoutUris;
    EXPECT_FALSE(withoutUris.decode());
}
