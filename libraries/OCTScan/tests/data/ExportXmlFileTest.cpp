// The export XML as outside input on every path that reads it: the reader
// that the import utilities, the loading widget and the batch import share,
// the patient's name and birth date, and the decoder. Files named like an
// export that are none (pipes, devices, huge sparse files, folders, broken
// links) are refused before anything is read, without waiting; a file that
// is no XML, or whose parsing exhausts the memory, fails as that file. So
// does one whose markup is of a shape no export has (nested thousands of
// levels deep, millions of elements, attributes or comments, megabytes in one
// value or name), before anything is built from it.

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

// The messages are compared as a whole, and they begin with the source path and name of the
// function that throws. Moving or renaming that function means changing this text.
const std::string patientPrefix =
    "OCTScan/src/data/OCTScanLoadingUtils.cpp::OCTScanLoadingUtils::GetPatientInfoFromXML: ";

// The scan returned is not loaded yet: only its URI is set, naming the XML file and the series.
// The tests expect a bad file to show up in ensureLoaded(), so that is the call they wrap.
OCTScanPtr scanOf(const QString& xmlPath, const QString& seriesId)
{
    OCTScanPtr scan(new OCTScan);
    scan->setUri("OCTScanURI", krv::test::exportUri(xmlPath, seriesId));
    return scan;
}

using ExportXmlFileTest = ExportTest;

// The line is the one on which the count passes the limit. The limit is spelled out in the text,
// so a change of ExportXmlFile::maximumNodes has to be repeated here.
QString moreNodes(int line)
{
    return QStringLiteral("it has more than 200000 elements, attributes, texts, comments and processing instructions "
                          "(line %1)")
        .arg(line);
}

// Who gets a file from outside beyond the limits: the parse that every
// reader shares.
QString readDocumentOf(const QString& path, const QByteArray& bytes, QDomDocument& document)
{
    // The file is overwritten, so the cases of a test can share one path.
    writeBytes(path, bytes);
    return ExportXmlFile::readDocument(path, document);
}

TEST_F(ExportXmlFileTest, FilesThatAreNoExportXmlAreRefusedByEveryReaderWithoutWaiting)
{
    // makeHostileExportXmls() fills this list with the named pipes among its files, so it has to
    // run before the rescue is made from the list.
    QStringList pipes;
    const QList<krv::test::HostileXml> hostile = krv::test::makeHostileExportXmls(root(), pipes);
    // Opening a pipe for reading normally blocks until somebody opens it for writing, which would
    // hang the whole test. The rescue covers these paths while the readers run, and finish() tells
    // at the end whether one of them got stuck.
    krv::test::PipeRescue rescue(pipes);
    for (const krv::test::HostileXml& c : hostile) {
        SCOPED_TRACE(c.what);
        QDomDocument document;
        EXPECT_EQ(ExportXmlFile::readDocument(c.path, document), c.reason);
        EXPECT_TRUE(document.isNull());

        // The name is filled beforehand to show that a failed call leaves the caller's value
        // alone.
        QString name = QStringLiteral("kept");
        QDate birthDate(2000, 1, 1);
        // A file refused before it is read is an IOFailure. One that was read but cannot be parsed
        // is a ParsingError, as the tests further down expect, so callers can tell the two apart.
        EXPECT_EQ(messageOf<krv::IOFailure>(
                      [&] { OCTScanLoadingUtils::GetPatientInfoFromXML(c.path, name, birthDate); }),
                  patientPrefix + "Error opening path to XML: " + c.path.toStdString() + ". "
                      + ExportXmlFile::sentence(c.reason).toStdString());
        EXPECT_EQ(name, "kept");

        const OCTScanPtr scan = scanOf(c.path, "4711");
        std::string log;
        // The exception passes through stdoutOf(), which is used here just to keep the decoder's
        // messages out of the test's output; the log is not assigned when the call throws.
        EXPECT_THROW(log = krv::test::stdoutOf([&] { scan->ensureLoaded(); }), krv::Assertion);
        EXPECT_FALSE(scan->isLoaded());
    }
    EXPECT_FALSE(rescue.finish()) << "a reader waited for somebody to write into a pipe";
}

TEST_F(ExportXmlFileTest, TheDecoderSaysWhyItReadNoExport)
{
    // The scan's Assertion does not have to carry the cause, so the decoder's line on standard
    // output is checked here: it names the path and gives the same reason that readDocument()
    // returns.
    QStringList pipes;
    const QList<krv::test::HostileXml> hostile = krv::test::makeHostileExportXmls(root(), pipes);
    krv::test::PipeRescue rescue(pipes);
    for (const krv::test::HostileXml& c : hostile) {
        SCOPED_TRACE(c.what);
        // Set to true first, so that the expectation fails if decode() leaves it untouched.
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
    // Two links to the same XML, one beside the images and one outside the export folder. The XML
    // is read through both, but the scan is loaded through the inner one only, because the images
    // are looked for beside the path that was given.
    const QString inside = exportFolder() + "/link.xml";
    const QString outside = root() + "/elsewhere.xml";
    ASSERT_TRUE(QFile::link(truth.xmlPath, inside));
    ASSERT_TRUE(QFile::link(truth.xmlPath, outside));
    for (const QString& path : {truth.xmlPath, inside, outside}) {
        SCOPED_TRACE(path.toStdString());
        QByteArray bytes;
        EXPECT_EQ(ExportXmlFile::readBytes(path, bytes), "");
        // The bytes are compared with the real file, whichever path was read. An empty reason
        // means success throughout this interface.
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
        // The reason from readDocument() is reused, so both readers have to report the same
        // position for the same bytes.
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
    // 12 MB of XML, within every limit: the text and the document built
    // from it take many times that.
    const ExportTruth truth = writeExport(ExportShape());
    QFile file(truth.xmlPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    QByteArray padding;
    // 200 notes of 60000 characters make 12 million. Each stays below the 65536 characters allowed
    // for a value, and a few hundred nodes are far from the node limit, so no shape limit refuses
    // the file. Held as Qt's two-byte characters, the values alone take 24 MB.
    for (int i = 0; i < 200; ++i)
        padding += "<Note>" + QByteArray(60000, 'n') + "</Note>\n";
    bytes.replace("<Study>", padding + "<Study>");
    // If the file were above the size limit, it would be refused before parsing, and the test
    // would pass without ever running short of memory.
    ASSERT_LT(bytes.size(), ExportXmlFile::maximumSize);
    writeBytes(truth.xmlPath, bytes);

    // The body runs in a child process with 24 MB to spare. Exit code 0 stands for the exception
    // named in the template argument having been thrown; a load that succeeded would give 2. The
    // second call does the same for the whole scan.
    krv::test::expectExitCodeWithHeadroom<krv::Exception>(0, std::size_t(24) << 20, [&] {
        QString name;
        QDate birthDate;
        OCTScanLoadingUtils::GetPatientInfoFromXML(truth.xmlPath, name, birthDate);
    });
    krv::test::expectExitCodeWithHeadroom<krv::Assertion>(
        0, std::size_t(24) << 20, [&] { scanOf(truth.xmlPath, truth.seriesId)->ensureLoaded(); });
}

TEST_F(ExportXmlFileTest, AShapeBeyondTheLimitsIsRefusedBeforeItIsParsedAndOneWithinIsParsed)
{
    // The limits come from ExportXmlFile, but the messages below spell out their values (256,
    // 65536, 64). Raising a limit therefore makes these texts fail until they are adapted.
    const int depth = ExportXmlFile::maximumDepth;
    const int nodes = ExportXmlFile::maximumNodes;
    const int attributes = ExportXmlFile::maximumAttributes;
    const int length = ExportXmlFile::maximumValueLength;
    const int nameLength = ExportXmlFile::maximumNameLength;
    const QString deeper = QStringLiteral("its elements are nested more than 256 levels deep (line 257)");
    const QString longer = QStringLiteral("a text or attribute value has more than 65536 characters (line 1)");
    const QString longerName = QStringLiteral("an element or attribute name has more than 64 characters (line 1)");
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString reason; // empty: parsed
    };
    const Case cases[] = {
        {"as deep as allowed", krv::test::deepXml(depth), ""},
        {"a level deeper", krv::test::deepXml(depth + 1), deeper},
        // The parser takes a reference to a control character, at which a
        // stricter reader would stop looking.
        {"a level deeper after a reference to a control character",
         "<r>&#1;\n" + krv::test::deepXml(depth) + "</r>\n", deeper},
        {"a level deeper that the parser would refuse only at its end", krv::test::deepXml(depth + 1) + "<",
         deeper},
        {"tags in a comment", "<r><!--\n" + krv::test::deepXml(depth + 1) + "--></r>\n", ""},
        {"as many nodes as allowed", krv::test::manyElementsXml(nodes), ""},
        {"a node more", krv::test::manyElementsXml(nodes + 1),
         moreNodes(200001)},
        {"texts between the elements are nodes too",
         "<r>\n" + QByteArray("<a/>x\n").repeated(nodes / 2) + "</r>\n",
         moreNodes(100001)},
        // The parser makes a node of each reference to an entity it does
        // not know.
        {"references to unknown entities",
         "<r>\n" + (QByteArray("&x;").repeated(20001) + "<a/>\n").repeated(10) + "</r>\n",
         moreNodes(5)},
        {"as many attributes as allowed", krv::test::manyAttributesXml(attributes), ""},
        {"an attribute more", krv::test::manyAttributesXml(attributes + 1),
         QStringLiteral("an element has more than 64 attributes (line 1)")},
        {"a text as long as allowed", krv::test::longTextXml(length), ""},
        {"a text a character longer", krv::test::longTextXml(length + 1), longer},
        {"an attribute value as long as allowed", krv::test::longAttributeValueXml(length), ""},
        {"an attribute value a character longer", krv::test::longAttributeValueXml(length + 1), longer},
        {"a comment a character longer", "<r><!--" + QByteArray(length + 1, 'c') + "--></r>", longer},
        // Names cost the parser more per character than values do.
        {"an element name as long as allowed", krv::test::longNameXml(nameLength), ""},
        {"an element name a character longer", krv::test::longNameXml(nameLength + 1), longerName},
        {"an end tag's name a character longer",
         "<" + krv::test::nameOf(nameLength) + "></" + krv::test::nameOf(nameLength + 1) + ">\n", longerName},
        {"an attribute name as long as allowed", krv::test::longAttributeNameXml(nameLength), ""},
        {"an attribute name a character longer", krv::test::longAttributeNameXml(nameLength + 1), longerName},
        {"a longer attribute name on a line of its own",
         "<r a=\"\"\n " + krv::test::nameOf(nameLength + 1) + "=\"\"/>\n",
         QStringLiteral("an element or attribute name has more than 64 characters (line 2)")},
        {"a name of a megabyte", krv::test::longNameXml(1 << 20), longerName},
        // Entities that open and close an element, used as often as the
        // file likes, would nest it as deep.
        {"a document type", "<!DOCTYPE r [<!ENTITY o '<a>'><!ENTITY c '</a>'>]>\n<r>&o;&c;</r>\n",
         QStringLiteral("it declares a document type, which no export XML has (line 1)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDomDocument document;
        EXPECT_EQ(readDocumentOf(root() + "/shape.xml", c.bytes, document).toStdString(), c.reason.toStdString());
        // A refused file must leave no root element behind, and a parsed one must have one; the
        // reason alone would not show that something was built.
        EXPECT_EQ(document.documentElement().isNull(), !c.reason.isEmpty());
    }
}

// The parser makes a node of each of them, as of an element: a file of
// comments costs it as much as one of elements.
TEST_F(ExportXmlFileTest, EveryKindOfNodeCountsAgainstTheNodeLimit)
{
    const int nodes = ExportXmlFile::maximumNodes;
    // A root with one attribute, then elements of one attribute each: two
    // nodes to a line.
    const QByteArray attributed = QByteArray("<a b=\"\"/>\n").repeated(nodes / 2 - 1) + "</r>\n";
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString reason; // empty: parsed
    };
    const Case cases[] = {
        {"as many comments as allowed", krv::test::manyNodesXml("<!--c-->", nodes), ""},
        {"a comment more", krv::test::manyNodesXml("<!--c-->", nodes + 1), moreNodes(nodes + 1)},
        {"as many processing instructions as allowed", krv::test::manyNodesXml("<?p d?>", nodes), ""},
        {"a processing instruction more", krv::test::manyNodesXml("<?p d?>", nodes + 1), moreNodes(nodes + 1)},
        {"as many sections of character data as allowed", krv::test::manyNodesXml("<![CDATA[c]]>", nodes), ""},
        {"a section of character data more", krv::test::manyNodesXml("<![CDATA[c]]>", nodes + 1),
         moreNodes(nodes + 1)},
        {"as many attributes as allowed", "<r x=\"\">\n" + attributed, ""},
        {"an attribute more", "<r x=\"\" y=\"\">\n" + attributed, moreNodes(nodes / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDomDocument document;
        EXPECT_EQ(readDocumentOf(root() + "/nodes.xml", c.bytes, document).toStdString(), c.reason.toStdString());
        EXPECT_EQ(document.documentElement().isNull(), !c.reason.isEmpty());
    }
}

TEST_F(ExportXmlFileTest, AnExportNestedThousandsOfLevelsDeepFailsEveryReaderWithoutACrash)
{
    const ExportTruth truth = writeExport(ExportShape());
    // The attacker's file: 210 KB, a third of a kilobyte compressed. Parsed,
    // it overflowed the stack.
    writeXml(truth, krv::test::deepXml(30000));
    // The file goes 30000 levels deep, yet the reason is the same as for 257 levels: it names the
    // line where the limit is first passed, not the full depth.
    const QString reason = QStringLiteral("its elements are nested more than 256 levels deep (line 257)");

    QDomDocument document;
    EXPECT_EQ(ExportXmlFile::readDocument(truth.xmlPath, document), reason);
    // No part of the tree may be left in the document, since even walking or freeing a tree that
    // deep can take one stack frame for each level.
    EXPECT_TRUE(document.isNull());

    QString name;
    QDate birthDate;
    // The file itself can be read, so this is a ParsingError and not the IOFailure that pipes and
    // folders give.
    EXPECT_EQ(messageOf<krv::ParsingError>(
                  [&] { OCTScanLoadingUtils::GetPatientInfoFromXML(truth.xmlPath, name, birthDate); }),
              patientPrefix + "Could not set XML as content type. " + ExportXmlFile::sentence(reason).toStdString());

    bool decoded = true;
    const std::string log = krv::test::stdoutOf([&] { decode(truth.xmlPath, truth.seriesId, decoded); });
    EXPECT_FALSE(decoded);
    EXPECT_NE(log.find("The export XML " + truth.xmlPath.toStdString() + " is not read: " + reason.toStdString()),
              std::string::npos)
        << log;
    const OCTScanPtr scan = scanOf(truth.xmlPath, truth.seriesId);
    // The decoder's output is captured only to keep it off the test's own; what counts is that the
    // load ends in an exception and the scan stays unloaded.
    EXPECT_THROW(krv::test::stdoutOf([&] { scan->ensureLoaded(); }), krv::Assertion);
    EXPECT_FALSE(scan->isLoaded());
}

// readBytes() takes a callback that runs between its check of the path and the opening. Each case
// uses it to swap the file at exactly that moment, so the refusal has to come from a second look
// at what was really opened.
TEST_F(ExportXmlFileTest, AFilePutInPlaceOfTheCheckedOneIsJudgedAgainWhenOpenedWithoutWaiting)
{
    // 1200 times 2^20 is 1258291200 bytes, far beyond the 32 MiB (33554432 bytes) allowed.
    const qint64 huge = qint64(1200) << 20;
    struct Case
    {
        const char* what;
        QString path;
        // Returns whether the swap worked, which is checked after the read.
        std::function<bool(const QString& path)> putInPlace;
        QString reason;
    };
    const Case cases[] = {
        {"a named pipe", root() + "/pipe.xml",
         [](const QString& path) {
             // The file has to be removed first, as mkfifo() fails on a path that exists.
             return QFile::remove(path) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
         },
         QStringLiteral("it is not a regular file")},
        {"a folder", root() + "/folder.xml",
         [](const QString& path) { return QFile::remove(path) && QDir().mkdir(path); },
         QStringLiteral("it is not a regular file")},
        {"a sparse file of 1.2 GB", root() + "/big.xml",
         [huge](const QString& path) {
             // The file stays the same one but grows: opening it for writing empties it, and
             // resize() sets the size without writing the content, so hardly any disk space is
             // needed where sparse files are supported.
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.resize(huge);
         },
         QStringLiteral("it holds %1 bytes, more than the 32 MiB an export XML may have").arg(huge)},
    };
    // Only the first case is a pipe. It does not exist yet at this point, as it is made during the
    // read, but the rescue has to be in place before that.
    krv::test::PipeRescue rescue({cases[0].path});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A small regular file, so that the first check lets it through and the callback is
        // reached.
        writeBytes(c.path, "<r/>");
        bool putInPlace = false;
        QByteArray bytes;
        EXPECT_EQ(ExportXmlFile::readBytes(c.path, bytes, [&] { putInPlace = c.putInPlace(c.path); }).toStdString(),
                  c.reason.toStdString());
        // Without this, a swap that failed or a callback that never ran could go unnoticed. The
        // reason proves something only if the file really was exchanged.
        EXPECT_TRUE(putInPlace);
        // A refusal must not hand over any bytes, neither from the new file nor from the one that
        // was checked first.
        EXPECT_TRUE(bytes.isEmpty());
    }
    EXPECT_FALSE(rescue.finish()) << "the reader waited for somebody to write into a pipe";
}

} // namespace
