/*
 * Checks an XML codec for data trees against real files in temporary directories: which entries it
 * lists, what it writes, what it reads back and how it names new files. A file holds a head, which
 * is an XML comment with a class id and key-value pairs, followed by the tree. Tests of stored
 * data set the codec's location, write a tree with its meta information, then load the head alone
 * or the whole tree. Others write raw bytes first, to fix how damaged or foreign files are
 * reported. Errors are compared by id, by chain of causes or by the reason shown to the user.
 */
#include "XMLDataTreeIO.h"

#include "Base/ErrorWords.h"
#include "Base/URI.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/MetaInformation.h"
#include "FileBytes.h"
#include "FileReplacement.h"
#include "IO/AtomicFile.h"
#include "IO/IO.h"
#include "QtPrinters.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>

using krv::URI;
using krv::test::bytesOf;
using krv::test::namesIn;
using krv::test::writeBytes;

namespace {

// Opens the protected naming operations to the tests.
class OpenXMLDataTreeIO : public XMLDataTreeIO
{
public:
    using XMLDataTreeIO::_createConfigurationUri;
    using XMLDataTreeIO::_createPatientUri;
};

// The class id and the pairs as one text: "Patient|id=7|name=Doe".
QString metaText(const MetaInformation& meta)
{
    // The pairs follow the order of keys(). The expected texts below count on it being sorted: a
    // file that gives name before id still yields "Patient|id=7|name=Doe".
    QString text = meta.classId();
    std::vector<QString> keys;
    meta.keys(keys);
    for (const QString& key : keys)
        text += "|" + key + "=" + meta.value(key);
    return text;
}

// Each test gets its own fixture, so the directories start empty and the codec carries no location
// over from another test.
class XMLRepositoryTest : public testing::Test
{
protected:
    // Only composes the name; nothing is created, so tests also use it for entries that must be
    // missing.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The location carries the codec scheme "xml", the form that setUri() and
    // loadPatientMetaInfo() are given here.
    URI location(const QString& name) const { return URI::createFileURI("xml", path(name)); }

    QTemporaryDir m_dir;
    // Holds the target of a symbolic link placed in m_dir, so that a removal or write that follows
    // the link shows up.
    QTemporaryDir m_outside;
    // Keeps the location given to setUri(), which tree.write() and read() then use.
    // loadPatientMetaInfo() and list() are told their location in the call instead.
    OpenXMLDataTreeIO m_codec;
};

} // namespace

// The choice goes by the end of the name alone, in lower case: patient_2.XML and a.xml.bak are
// left out, while directories called *.xml are listed like files.
TEST_F(XMLRepositoryTest, ListsTheXmlEntriesAsXmlLocations)
{
    for (const char* name : {"patient_1.xml", "patient_2.XML", "notes.txt", "a.xml.bak"})
        writeBytes(path(name), "x");
    QDir(m_dir.path()).mkdir("old.xml");
    QDir(m_dir.path()).mkdir("with space.xml");

    // An entry put in beforehand shows that list() appends to the vector instead of clearing it.
    std::vector<URI> files{URI("file++xml:/kept.xml")};
    // The directory is given with the plain "file" scheme; the entries found still have to come
    // back as "file++xml", ready to be read by this codec.
    ASSERT_EQ(m_codec.list(URI("file:" + m_dir.path()), files), CaError::nullError);
    std::vector<QString> listed;
    for (const URI& file : files) {
        EXPECT_EQ(file.scheme(), "file++xml");
        listed.push_back(file.path());
    }
    // The order counts as well: the earlier entry stays first, and the new ones follow sorted by
    // name. The blank in "with space.xml" comes back from path() unescaped.
    const std::vector<QString> expected{"/kept.xml", path("old.xml"), path("patient_1.xml"),
                                        path("with space.xml")};
    EXPECT_EQ(listed, expected);
}

TEST_F(XMLRepositoryTest, NeitherAListingNorAStoreTouchesAnotherEntryOfTheFolder)
{
    // The user's own files of names like those of saves ("backup" has six
    // letters, as the toolkit's save file named its temporary file), what
    // such saves of older versions left, and a day-old temporary file of the
    // form saves make now: none is a listing's or a store's to remove.
    const QStringList own = {"patient_1.xml",        "patient_1.xml.backup", "patient_1386000000.xml.AbCdEf",
                             "patient_7.xml.0123abcd.part", "notes.xml"};
    for (const QString& name : own)
        writeBytes(path(name), "mine");
    // The two entries are the access time and the modification time, both set 86400 seconds back,
    // which is one day.
    const timespec dayOld[] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    // Index 3 is patient_7.xml.0123abcd.part, so reordering the list above would age a different
    // file.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path(own.at(3))).constData(), dayOld, 0), 0);
    // A directory and a symbolic link with such names join the plain files, since a clean-up by
    // name could hit these as well.
    QDir(m_dir.path()).mkdir("patient_3.xml.AbCdEf");
    writeBytes(m_outside.filePath("precious"), "theirs");
    ASSERT_TRUE(QFile::link(m_outside.filePath("precious"), path("patient_4.xml.QwErTy")));

    // A second program on the folder is saving patient_2.xml meanwhile: its
    // temporary file is of the form that the start of the patient manager
    // removes once it is old.
    writeBytes(path("patient_2.xml"), "previous");
    // Stands in for the second program: what is written goes to a temporary file beside
    // patient_2.xml, and the target gets it at commit().
    FileReplacement other(path("patient_2.xml"));
    ASSERT_TRUE(other.open()) << other.errorString().toStdString();
    ASSERT_EQ(other.device().write("first half, "), 12);
    // Taken while the other save is open, so the list includes its temporary file, and a listing
    // or store that removed it would be noticed.
    const QStringList before = namesIn(m_dir.path());
    // The dot at the end of the pattern leaves out patient_2.xml itself and keeps only names that
    // continue after it.
    const QStringList saving = before.filter(QRegularExpression("^patient_2\\.xml\\."));
    EXPECT_EQ(saving.size(), 1) << before.join(' ').toStdString();
    for (const QString& name : saving)
        EXPECT_TRUE(krv::AtomicFile::isTemporaryOf(name, "patient_2.xml")) << name.toStdString();

    // Listing comes first and is checked alone, so that a change to the folder can be told from
    // one made by the store below.
    std::vector<URI> files;
    EXPECT_EQ(m_codec.list(URI("file:" + m_dir.path()), files), CaError::nullError);
    EXPECT_EQ(namesIn(m_dir.path()), before);

    DataTree tree;
    tree.getRootNode()->insertChildNode("Patient")->setClassId("Patient");
    MetaInformation meta("Patient");
    m_codec.setUri(location("patient_9.xml"));
    EXPECT_EQ(tree.write(&m_codec, meta), CaError::nullError);
    // Exactly one name may be added by the store, so it must not leave a temporary file of its
    // own. The list is sorted again because the comparison depends on order.
    QStringList stored = before;
    stored << "patient_9.xml";
    stored.sort();
    EXPECT_EQ(namesIn(m_dir.path()), stored);

    // The other program's save completes.
    ASSERT_EQ(other.device().write("second half"), 11);
    // The commit succeeds only if the temporary file survived the listing and the store. The
    // joined text proves that both halves went to the same file.
    EXPECT_TRUE(other.commit()) << other.errorString().toStdString();
    EXPECT_EQ(bytesOf(path("patient_2.xml")), "first half, second half");
    // Once committed, the temporary name must be gone from the folder, while patient_2.xml was in
    // the list from the start.
    for (const QString& name : saving)
        stored.removeOne(name);
    EXPECT_EQ(namesIn(m_dir.path()), stored);
    for (const QString& name : own)
        EXPECT_EQ(bytesOf(path(name)), "mine") << name.toStdString();
    EXPECT_EQ(bytesOf(m_outside.filePath("precious")), "theirs");
}

// A failed listing leaves the vector as it was and keeps the transport's error two causes down,
// beneath the codec's own error. An empty URI is refused with the same outer id.
TEST_F(XMLRepositoryTest, AnUnlistableDirectoryIsReportedWithTheTransportsError)
{
    std::vector<URI> files{URI("file++xml:/kept.xml")};
    const CaError error = m_codec.list(URI("file++xml:" + path("missing")), files);
    EXPECT_EQ(error.getId(), DataTreeIO::uriNotValidError);
    EXPECT_EQ(error.getCause().getCause().getId(), IO::uriNotFoundError);
    EXPECT_EQ(files.size(), 1u);
    EXPECT_EQ(m_codec.list(URI(), files).getId(), DataTreeIO::uriNotValidError);
}

// Writing the head and loading it must be exact inverses for keys and values, including characters
// that would end a line, a key or the XML comment.
TEST_F(XMLRepositoryTest, TheHeadGivesBackAnyMetaInformation)
{
    MetaInformation meta("Patient");
    // Each value strains a different rule. "%41 literal", for example, would come back as "A
    // literal" if its percent sign were written unescaped, because %41 is the escape for A.
    const QString values[] = {"Doe, John", "1970-01-01", "a -- b",   "ends with -->", "12:30",
                              "two\nlines", "cr\r\nlf",  "50%",      "%41 literal",   "  blanks  ",
                              "",           "---",       "tab\tin",  "Zoë ☃ 𝄞",       "\x01\x1f"};
    // The index is padded to two digits, so values[4], "12:30", is stored under key04. The lines
    // looked for in the file below depend on this numbering.
    for (int i = 0; i < int(std::size(values)); ++i)
        meta.setValue(QString("key%1").arg(i, 2, 10, QChar('0')), values[i]);
    // This key contains both the separator between key and value and the mark that closes the
    // comment, so keys need escaping as much as values do.
    meta.setValue("odd: key -->", "v");
    meta.setValue("", "empty key");

    DataTree tree;
    tree.getRootNode()->insertChildNode("Patient")->setClassId("Patient");
    m_codec.setUri(location("patient_1.xml"));
    ASSERT_EQ(tree.write(&m_codec, meta), CaError::nullError);

    // Starts with foreign content: loading has to replace the class id and drop the old pair, or
    // the texts compared below would differ.
    MetaInformation head("stale");
    head.setValue("stale", "x");
    ASSERT_EQ(m_codec.loadPatientMetaInfo(location("patient_1.xml"), head), CaError::nullError);
    EXPECT_EQ(metaText(head), metaText(meta));

    // The file stays well-formed, and plain values are written as they are.
    DataTree readBack;
    // Reads from the location still set for the write. This parses the whole document, which would
    // fail if a value had broken out of the comment.
    EXPECT_EQ(readBack.read(&m_codec), CaError::nullError);
    const QByteArray file = bytesOf(path("patient_1.xml"));
    // Only what would be misread is escaped. The colon in 12:30 becomes %3A, the second hyphen of
    // "--" becomes %2D because XML forbids "--" inside a comment, and the outermost blanks become
    // %20 because blanks around a value are trimmed on loading.
    for (const char* line : {"\nkey00: Doe, John\n", "\nkey01: 1970-01-01\n", "\nkey04: 12%3A30\n",
                             "\nkey02: a -%2D b\n", "\nkey09: %20 blanks %20\n"})
        EXPECT_TRUE(file.contains(line)) << line;
}

// The class id follows other rules than the pairs: it takes the rest of the first line, so colons
// and outer blanks stay as they are, and only "--" and line ends need escaping.
TEST_F(XMLRepositoryTest, TheHeadGivesBackAnyClassId)
{
    struct Case
    {
        QString classId;
        const char* line;  // as written
    };
    // In the last case "a--b\n-->" becomes "a-%2Db%0A-%2D>": the second hyphen of each pair and
    // the line end are escaped, so the id stays on one line and cannot close the comment. An empty
    // id leaves just the blank after the word.
    const Case cases[] = {
        {"krv::oct::Settings", "<!--MetaInformation krv::oct::Settings\n"},
        {" padded ", "<!--MetaInformation  padded \n"},
        {"", "<!--MetaInformation \n"},
        {"a--b\n-->", "<!--MetaInformation a-%2Db%0A-%2D>\n"},
    };
    DataTree tree;
    tree.getRootNode()->insertChildNode("Configuration")->setClassId("Configuration");
    m_codec.setUri(location("config.xml"));
    // Every round overwrites the same config.xml, so the line looked for can only come from the
    // current case.
    for (const Case& c : cases) {
        MetaInformation meta(c.classId);
        meta.setValue("key", "value");
        ASSERT_EQ(tree.write(&m_codec, meta), CaError::nullError);
        EXPECT_TRUE(bytesOf(path("config.xml")).contains(c.line)) << c.line;
        MetaInformation head;
        ASSERT_EQ(m_codec.loadPatientMetaInfo(location("config.xml"), head), CaError::nullError);
        EXPECT_EQ(metaText(head), metaText(meta));
    }
}

// Fixes the accepted form of the head with hand-written files, including ones that the writer
// would not produce.
TEST_F(XMLRepositoryTest, HeadsAreReadLineByLine)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // Cases with a null meta must fail with this one id, whatever is wrong with the head.
    const std::string& parseError = DataTreeIO::parseError;
    struct Case
    {
        const char* what;
        std::string content;
        const char* meta;  // null: the read fails
    };
    // The comment must start its line, and only a line holding "-->" closes it; hence "P-->" is
    // taken as a class id. An empty line is skipped, but one of blanks is an error. A second colon
    // in a pair fails, while a percent sign without two hex digits after it is kept, as in "50% of
    // %4". At least one line must follow the closing one. Bytes are decoded by the declared
    // encoding, so \xeb in ISO-8859-1 becomes ë, and as UTF-8 where none is declared.
    const Case cases[] = {
        {"blanks around keys and values",
         declaration + "<!--MetaInformation Patient\n  name : Doe \nid:7\n-->\n<x/>",
         "Patient|id=7|name=Doe"},
        {"lines before the comment are skipped", declaration + "\njunk\n<!--MetaInformation P\n-->\n<x/>",
         "P"},
        {"blank before MetaInformation", declaration + "<!-- MetaInformation P\n-->\n<x/>", nullptr},
        {"text before the comment mark", declaration + "x<!--MetaInformation P\n-->\n<x/>", nullptr},
        {"empty line skipped", declaration + "<!--MetaInformation P\n\na: 1\n-->\n<x/>", "P|a=1"},
        {"line of blanks", declaration + "<!--MetaInformation P\n  \n-->\n<x/>", nullptr},
        {"old value with a colon", declaration + "<!--MetaInformation P\ntime: 12:30\n-->\n<x/>", nullptr},
        {"old value with a percent sign", declaration + "<!--MetaInformation P\nrate: 50% of %4\n-->\n<x/>",
         "P|rate=50% of %4"},
        {"comment on one line is not closed", declaration + "<!--MetaInformation P-->\na: 1\n-->\n<x/>",
         "P-->|a=1"},
        {"not meta information", declaration + "<!--Something else\n-->\n<x/>", nullptr},
        {"closed on the last line", declaration + "<!--MetaInformation P\n-->\n", nullptr},
        {"not closed", declaration + "<!--MetaInformation P\na: 1\n", nullptr},
        {"no comment", declaration + "<x/>\n<y/>\n", nullptr},
        {"one line only", declaration, nullptr},
        {"empty", "", nullptr},
        {"declared encoding, key in capitals",
         "<?xml version=\"1.0\" ENCODING=\"ISO-8859-1\"?>\n<!--MetaInformation P\nname: Zo\xeb\n-->\n<x/>",
         "P|name=Zo\xc3\xab"},
        {"no declared encoding",
         "<?xml version=\"1.0\"?>\n<!--MetaInformation P\nname: Zo\xc3\xab\n-->\n<x/>", "P|name=Zo\xc3\xab"},
        {"windows line ends", "<?xml version=\"1.0\"?>\r\n<!--MetaInformation P\r\na: 1\r\n-->\r\n<x/>",
         "P|a=1"},
    };
    for (const Case& c : cases) {
        // Written as raw bytes, so that carriage returns and the ISO-8859-1 byte reach the codec
        // unchanged.
        writeBytes(path("head.xml"), QByteArray::fromStdString(c.content));
        // A fresh object per case keeps pairs of the previous file out of the comparison.
        MetaInformation meta;
        const CaError error = m_codec.loadPatientMetaInfo(location("head.xml"), meta);
        if (c.meta) {
            EXPECT_EQ(error, CaError::nullError) << c.what << ": " << error;
            EXPECT_EQ(metaText(meta), QString::fromUtf8(c.meta)) << c.what;
        } else {
            EXPECT_EQ(error.getId(), parseError) << c.what;
        }
    }
    MetaInformation meta;
    // A file that is missing counts as a parse error here, whereas an empty URI is refused as an
    // invalid location.
    EXPECT_EQ(m_codec.loadPatientMetaInfo(location("missing.xml"), meta).getId(), parseError);
    EXPECT_EQ(m_codec.loadPatientMetaInfo(URI(), meta).getId(), DataTreeIO::uriNotValidError);
}

// A file cut short (a full disk, a program ended while writing it) mostly
// keeps its head: the head reading says that it was cut short, from the
// file's last bytes, and still gives the head, which names whose file it
// was. A file that ends where its root element closes is whole, whatever
// blanks and line ends follow; so is a well-formed document that ends
// otherwise than the codec writes it (a comment after the root, its end tag
// indented, more blanks than the bytes looked at), which the whole reading
// tells from one cut short. A file that is not whole gives the head reading
// the very reason that reading the patient gives, so that the table's row
// and the box of the patient chosen say the same.
TEST_F(XMLRepositoryTest, TheHeadOfAFileCutShortComesWithTheWordsThatSaySo)
{
    // The tree is shaped for the cuts below: a nested element with an end tag of its own, then a
    // member that closes itself as the last thing inside the root.
    DataTree tree;
    DataTreeNode* patient = tree.getRootNode()->insertChildNode("Patient");
    patient->setClassId("Patient");
    patient->insertAttribute("name", "Doe^Jane");
    DataTreeNode* study = patient->insertChildNode("Study");
    study->setClassId("Study");
    study->insertChildNode("scan")->setClassId("OCTScan");
    patient->insertMemberNode("m")->setClassId("Vector3d");
    MetaInformation meta("Patient");
    meta.setValue("name", "Doe^Jane");
    meta.setValue("birthDate", "1970-03-04");
    m_codec.setUri(location("written.xml"));
    ASSERT_EQ(tree.write(&m_codec, meta), CaError::nullError);
    const QByteArray whole = bytesOf(path("written.xml"));
    // The cuts below rely on this layout. If the writer changed its indentation or order, the test
    // stops here instead of cutting at wrong places.
    ASSERT_TRUE(whole.endsWith("    <Member id=\"m\" class=\"Vector3d\"/>\n</Child>\n")) << whole.toStdString();
    // The last "</Child>" is the root's, since the root closes after everything inside it.
    const int rootEnd = whole.lastIndexOf("</Child>");
    // The first "-->" closes the head, and 4 is the length of "-->\n", so whole.left(headEnd) is
    // the head with its line end.
    const int headEnd = whole.indexOf("-->\n") + 4;
    // The root's start tag fills the line after the head, so this offset lies just behind that
    // line.
    const int rootStartEnd = whole.indexOf('\n', headEnd) + 1;
    const QByteArray cutInHalf = whole.left(whole.size() / 2);
    const std::string cutShort = "It was cut short: its end is missing, as when a disk was full or a program ended "
                                 "while writing it.";
    const std::string notWellFormed = "It is no well-formed XML: ";

    struct Case
    {
        const char* what;
        QByteArray bytes;
        // How the reason of a file that is not whole begins; none for a
        // whole file.
        const std::string* reason;
    };
    // Many cases come in pairs that look alike at the end. Cut before the member, the file ends
    // with the indented end tag of the study, yet the root's end tag may itself be indented in a
    // whole file. Likewise 5000 blanks follow both a half file and a complete one. Taking 2 bytes
    // off the end leaves "</Child" without ">", and the cut inside a value leaves "Doe" of
    // "Doe^Jane".
    const Case cases[] = {
        {"cut in half", cutInHalf, &cutShort},
        {"cut inside the root's end tag", whole.left(whole.size() - 2), &cutShort},
        {"cut after the last element inside the root, which closes itself", whole.left(rootEnd), &cutShort},
        {"cut after an end tag inside the root", whole.left(whole.lastIndexOf("    <Member")), &cutShort},
        {"cut inside a value", whole.left(whole.indexOf("Doe^Jane</Attribute>") + 3), &cutShort},
        {"cut after the root's start tag", whole.left(rootStartEnd), &cutShort},
        {"cut right after the head", whole.left(headEnd), &cutShort},
        {"cut after an end tag inside the root, with a comment after the cut",
         whole.left(whole.lastIndexOf("    <Member")) + "<!-- note -->\n", &cutShort},
        {"cut in half, with many blanks after the cut", cutInHalf + QByteArray(5000, ' '), &cutShort},
        {"a second element after the root", whole + "<Child id=\"x\" class=\"X\"/>\n", &notWellFormed},
        {"as written", whole, nullptr},
        {"blank lines after it", whole + "\n  \n\t\n", nullptr},
        {"without its last line end", whole.left(whole.size() - 1), nullptr},
        {"Windows line ends", QByteArray(whole).replace("\n", "\r\n"), nullptr},
        {"blanks inside the root's end tag", whole.left(rootEnd) + "</Child  >\n", nullptr},
        {"the document on one line after the head",
         whole.left(headEnd) + "<Child id=\"Patient\" class=\"Patient\"><Attribute id=\"a\">1</Attribute></Child>",
         nullptr},
        {"a root that closes itself, its start tag on two lines",
         whole.left(headEnd) + "<Child id=\"Patient\"\n       class=\"Patient\"/>\n", nullptr},
        {"a comment after the root", whole + "<!-- checked 2024-05-01 -->\n", nullptr},
        {"a processing instruction after the root", whole + "<?editor saved?>\n", nullptr},
        {"the root's end tag indented", whole.left(rootEnd) + "        </Child>\n", nullptr},
        {"more blanks after the root than the bytes looked at", whole + QByteArray(5000, ' ') + "\n", nullptr},
        {"more blank lines after the root than the bytes looked at", whole + QByteArray(5000, '\n'), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path("file.xml"), c.bytes);
        MetaInformation head;
        // The error is not asserted at once, because a file cut short has to give an error and a
        // filled head together.
        const CaError error = m_codec.loadPatientMetaInfo(location("file.xml"), head);
        EXPECT_EQ(metaText(head), metaText(meta)) << "the head names the patient all the same";
        // read() works on the location set in the codec, so it must be pointed at the file before
        // the second reading.
        m_codec.setUri(location("file.xml"));
        DataTree read;
        // The whole reading serves as the reference: it must succeed for the whole files and
        // supplies the reason that the head reading has to repeat.
        const CaError reading = m_codec.read(read.getRootNode());
        if (!c.reason) {
            EXPECT_EQ(error, CaError::nullError) << error;
            EXPECT_EQ(reading, CaError::nullError) << reading;
            continue;
        }
        EXPECT_EQ(error.getId(), DataTreeIO::parseError);
        const std::string reason = krv::errorReason(error).toStdString();
        // rfind() with position 0 can match only at the start, so a result of 0 means that the
        // reason begins with the expected words.
        EXPECT_EQ(reason.rfind(*c.reason, 0), 0u) << reason;
        EXPECT_EQ(krv::errorReason(error), krv::errorReason(reading)) << "one reason for the row and the box";
    }
}

// A file without the head (damaged from its start, or no patient file): one
// that cannot be read either is told in the words of the whole reading,
// which opening the patient gives as well; a whole document without the
// head is told as such.
TEST_F(XMLRepositoryTest, AFileWithoutItsHeadIsToldInTheWordsOfReadingItWhole)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        // How the head reading's reason begins.
        const char* reason;
        // Whether reading the whole document succeeds although loading its head fails.
        bool readable;
    };
    // The first three cannot be read at all. The last is valid XML that lacks only the head, so
    // its reason must come from the head reading, as the whole reading reports no error.
    const Case cases[] = {
        {"text that is no XML", "not a patient file\n", "It is no well-formed XML: ", false},
        {"its first bytes only", "<?xml vers", "It was cut short: ", false},
        {"an element not closed", "<Child id=\"P\" class=\"P\">\n", "It was cut short: ", false},
        {"a whole document", "<Child id=\"P\" class=\"P\"/>\n",
         "It does not begin with the head that names the patient", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(path("file.xml"), c.bytes);
        MetaInformation head;
        const CaError error = m_codec.loadPatientMetaInfo(location("file.xml"), head);
        EXPECT_EQ(error.getId(), DataTreeIO::parseError);
        const std::string reason = krv::errorReason(error).toStdString();
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        m_codec.setUri(location("file.xml"));
        DataTree read;
        const CaError reading = m_codec.read(read.getRootNode());
        // For a readable document there is no second reason to compare; otherwise both readings
        // must give identical words, not just the same beginning.
        if (c.readable) {
            EXPECT_EQ(reading, CaError::nullError) << reading;
        } else {
            EXPECT_EQ(krv::errorReason(reading).toStdString(), reason) << "one reason for the row and the box";
        }
    }
}

// Both naming operations create the directory, with missing parents, and return a location in it
// without creating the file.
TEST_F(XMLRepositoryTest, NewFilesAreNamedInACreatedDirectory)
{
    using Naming = URI (OpenXMLDataTreeIO::*)(const URI&, const QString&, CaError&) const;
    // The using declarations in OpenXMLDataTreeIO make these addresses accessible; the pointers to
    // base members convert to pointers to members of the derived class.
    const std::pair<Naming, QString> namings[] = {{&OpenXMLDataTreeIO::_createPatientUri, "patients/a"},
                                                  {&OpenXMLDataTreeIO::_createConfigurationUri, "config/a"}};
    for (const auto& [naming, directory] : namings) {
        // Begins as an error, so the check for nullError shows that a successful call resets it.
        CaError error(DataTreeIO::ioError);
        // The directory's schemes are not carried over.
        const URI given("file+gz+other:" + path(directory));
        // The name is passed without a suffix; ".xml" is appended, giving patient_1386000000.xml.
        const URI file = (m_codec.*naming)(given, "patient_1386000000", error);
        EXPECT_EQ(error, CaError::nullError);
        EXPECT_EQ(file.scheme(), "file++xml");
        EXPECT_EQ(file.path(), path(directory + "/patient_1386000000.xml"));
        EXPECT_TRUE(QDir(path(directory)).exists());
        // The directory exists but is empty: the file itself appears only when something is stored
        // at the returned location.
        EXPECT_TRUE(namesIn(path(directory)).isEmpty());
    }

    // Through the core, which picks the codec by the directory's codec scheme.
    CaError error;
    const URI patient = DataTreeIO::createPatientUri(URI("file++xml:" + path("repo")), "patient_1", error);
    EXPECT_EQ(error, CaError::nullError);
    EXPECT_EQ(patient.toString(), URI("file++xml:" + path("repo/patient_1.xml")).toString());

    // A folder made for patients is private; one the user made keeps the
    // modes the user gave it.
    const auto modeOf = [this](const QString& name) {
        struct stat status {};
        // The mask 07777 keeps the permission, set-id and sticky bits and drops the file type. A
        // failed stat() gives 0, which matches none of the expected modes.
        return ::stat(QFile::encodeName(path(name)).constData(), &status) == 0 ? status.st_mode & 07777 : 0u;
    };
    // The parent made on the way, "patients", has to be as private as the directory asked for.
    EXPECT_EQ(modeOf("patients"), 0700u);
    EXPECT_EQ(modeOf("patients/a"), 0700u);
    EXPECT_EQ(modeOf("repo"), 0700u);
    ASSERT_TRUE(QDir().mkpath(path("shared")));
    // Set with chmod() because the mode of a newly made directory depends on the umask. The
    // leading 2 is the set-group-ID bit, which must survive too.
    ASSERT_EQ(::chmod(QFile::encodeName(path("shared")).constData(), 02770), 0);
    DataTreeIO::createPatientUri(URI("file++xml:" + path("shared")), "patient_2", error);
    EXPECT_EQ(error, CaError::nullError);
    EXPECT_EQ(modeOf("shared"), 02770u);
}

// Both naming operations return an invalid URI on failure, with different ids for a directory that
// cannot be made and for a name that is refused.
TEST_F(XMLRepositoryTest, NoNewFileWhereTheDirectoryCannotBeMadeOrTheNameLeavesIt)
{
    // A regular file as a parent makes creating "blocker/sub" fail with ENOTDIR whatever rights
    // the user running the test has, which removed permissions would not ensure.
    writeBytes(path("blocker"), "a regular file");
    const URI blocked("file++xml:" + path("blocker/sub"));
    struct Case
    {
        URI (OpenXMLDataTreeIO::*naming)(const URI&, const QString&, CaError&) const;
        const char* operation;
    };
    const Case cases[] = {
        {&OpenXMLDataTreeIO::_createPatientUri, "XMLDataTreeIO::_createPatientUri(): "},
        {&OpenXMLDataTreeIO::_createConfigurationUri, "XMLDataTreeIO::_createConfigurationUri(): "},
    };
    for (const Case& c : cases) {
        CaError error;
        EXPECT_FALSE((m_codec.*c.naming)(blocked, "patient_1", error).isValid());
        EXPECT_EQ(error.getId(), DataTreeIO::ioError);
        // The whole message is compared: the operation that was called, the directory's URI and
        // the system's text for the error.
        EXPECT_EQ(error.getMessage(), c.operation + blocked.toString().toStdString()
                                          + " not accessible. Reason: " + std::strerror(ENOTDIR) + "\n");

        // Both kinds of slash are refused, even in "sub/patient_1", which would stay below the
        // directory, and so is a bare "..". The error object still holds the I/O error of the call
        // above, so the id checked must have been set anew.
        for (const char* name : {"../patient_1", "sub/patient_1", "..\\patient_1", ".."}) {
            const URI repository("file++xml:" + path("repo"));
            EXPECT_FALSE((m_codec.*c.naming)(repository, name, error).isValid()) << name;
            EXPECT_EQ(error.getId(), DataTreeIO::uriNotValidError) << name;
        }
    }
    // The refused names must leave nothing in the folder: only the blocker written at the start
    // may be listed.
    EXPECT_EQ(namesIn(m_dir.path()), QStringList{"blocker"});
}
