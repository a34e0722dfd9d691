/*
 * Tests how data trees are written to XML files and read back, through one codec object whose
 * location is set before each use. Trees are built with small helpers, written together with meta
 * information that goes into a comment at the head of the file, and compared as one-line texts.
 * The later tests cover damaged input, files that cannot be opened and writes that fail, where the
 * error must name the cause and an earlier file must survive unchanged.
 */
#include "XMLDataTreeIO.h"

#include "ActingAs.h"
#include "Base/URI.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/MetaInformation.h"
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"
#include "TreeText.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <optional>

#include <unistd.h>

using krv::URI;
using krv::test::bytesOf;
using krv::test::namesIn;
using krv::test::stdoutOf;
using krv::test::treeText;
using krv::test::writeBytes;

namespace {

// Inserts a child and gives it its class in one step, returning it so that calls can be nested to
// build deeper trees.
DataTreeNode* addChild(DataTreeNode* parent, const QString& id, const QString& classId)
{
    DataTreeNode* node = parent->insertChildNode(id);
    node->setClassId(classId);
    return node;
}

// The counterpart for member nodes, which are kept apart from children: the same id may occur once
// in each group under one parent.
DataTreeNode* addMember(DataTreeNode* parent, const QString& id, const QString& classId)
{
    DataTreeNode* node = parent->insertMemberNode(id);
    node->setClassId(classId);
    return node;
}

class XMLDataTreeIOTest : public testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Points the shared codec at a file in the temporary folder. Nothing is opened yet, so the
    // file may still be missing.
    void locate(const QString& name) { m_codec.setUri(URI::createFileURI("xml", path(name))); }

    QTemporaryDir m_dir;
    XMLDataTreeIO m_codec;
};

} // namespace

TEST_F(XMLDataTreeIOTest, TreesReadBackAsTheyWereWritten)
{
    DataTree tree;
    DataTreeNode* patient = addChild(tree.getRootNode(), "Patient", "Patient");
    // Each value is a hazard of its own: markup, quotes, outer blanks, no text, the end mark of a
    // CDATA section, characters outside ASCII, text that looks already escaped. An XML parser
    // turns a bare carriage return into a line feed, so the last value survives only if the writer
    // escapes it.
    const QString values[] = {"a<b>c",  "x & y",     "say \"hi\" 'there'", "  padded\t ",      "",
                              "]]>",    "-- not a comment -->", "Zoë ☃ 𝄞",      "line\nbreak", "&amp;",
                              "windows\r\nline\rends\r"};
    for (int i = 0; i < int(std::size(values)); ++i)
        patient->insertAttribute(QString("value%1").arg(i), values[i]);
    // Added out of order: children come back in id order.
    DataTreeNode* second = addChild(patient, "b<&>\"", "Study");
    addChild(patient, "a", "Study")->insertAttribute("date", "2013-12-02");
    addMember(second, "m_data", "Vector3d")->insertAttribute("x", "1.5");
    addChild(second, "scan", "OCTScan");
    // The path repeats the id with its special characters, so they have to survive inside a
    // reference as well.
    patient->insertChildNode("seen")->setToReference("/Patient/b<&>\"/scan/");
    // This member shares the id "a" with a child of the same patient, and the reference inside it
    // leads to that child.
    addMember(patient, "a", "Shared")->insertMemberNode("r")->setToReference("/Patient/a/");

    locate("patient.xml");
    ASSERT_EQ(tree.write(&m_codec, MetaInformation("Patient")), CaError::nullError);
    DataTree readBack;
    ASSERT_EQ(readBack.read(&m_codec), CaError::nullError);
    EXPECT_EQ(treeText(*readBack.getRootNode()), treeText(*tree.getRootNode()));
    // Comparing two trees alone would also pass if both had lost the blanks; this pins the actual
    // text of value number 3.
    EXPECT_TRUE(treeText(*readBack.getRootNode()).contains("@value3=\"  padded\t \""));
    // Whole to its end, as the head reading finds.
    MetaInformation head;
    EXPECT_EQ(m_codec.loadPatientMetaInfo(m_codec.getUri(), head), CaError::nullError);
}

// Every shape of tree that the codec writes ends as a whole file does, for
// the head reading's look at the file's last bytes: a root element that
// holds nothing closes itself, one with text only ends on its own line.
TEST_F(XMLDataTreeIOTest, EveryFileTheCodecWritesIsWholeToTheHeadReading)
{
    struct Case
    {
        const char* what;
        std::function<void(DataTreeNode*)> fill;
    };
    const Case cases[] = {
        {"a patient with studies, a reference last and a member",
         [](DataTreeNode* root) {
             // The child "z" sorts after "Study", so the last child written is a reference, an
             // element that closes itself, followed by the member.
             DataTreeNode* patient = addChild(root, "Patient", "Patient");
             patient->insertAttribute("name", "Doe^Jane");
             addChild(addChild(patient, "Study", "Study"), "scan", "OCTScan")->insertAttribute("a", "1");
             addMember(patient, "m", "Vector3d");
             patient->insertChildNode("z")->setToReference("/Patient/Study/");
         }},
        {"a root that holds nothing", [](DataTreeNode* root) { addChild(root, "Patient", "Patient"); }},
        {"a member as the root", [](DataTreeNode* root) { addMember(root, "m", "Vector")->insertAttribute("x", "1"); }},
        {"an attribute as the root", [](DataTreeNode* root) { root->insertAttribute("a", "value"); }},
        {"an attribute whose value ends with line ends",
         [](DataTreeNode* root) { root->insertAttribute("a", "two\nlines\n\n"); }},
        {"values that look like end tags",
         [](DataTreeNode* root) {
             // The value imitates the closing lines of a file. Its angle brackets are escaped on
             // disk, so it must not be mistaken for the real end.
             addChild(root, "Patient", "Patient")->insertAttribute("a", "\n</Child>\n    </Child>\n");
         }},
        {"a root whose last child ends in a value with a line end",
         [](DataTreeNode* root) {
             // The line end in the value puts the attribute's end tag at the very start of a line,
             // without the usual indentation.
             addChild(addChild(root, "Patient", "Patient"), "s", "Study")->insertAttribute("note", "end\n");
         }},
        {"nodes as deep as a reader accepts",
         [](DataTreeNode* root) {
             // Builds a single chain with as many nodes below the root as MAXIMUM_DEPTH says, the
             // limit itself included.
             DataTreeNode* node = root;
             for (int depth = 1; depth <= DataTreeNode::MAXIMUM_DEPTH; ++depth)
                 node = addChild(node, "n", "N");
         }},
    };
    for (const Case& c : cases) {
        DataTree tree;
        c.fill(tree.getRootNode());
        // The cases share one file name, so each write also replaces the file of the case before.
        locate("written.xml");
        MetaInformation meta("Patient");
        meta.setValue("name", "Doe^Jane");
        ASSERT_EQ(m_codec.write(tree.getRootNode(), meta), CaError::nullError) << c.what;
        MetaInformation head;
        const CaError error = m_codec.loadPatientMetaInfo(m_codec.getUri(), head);
        EXPECT_EQ(error, CaError::nullError) << c.what << ": " << error << "\n"
                                             << bytesOf(path("written.xml")).toStdString();
        // The name comes from the meta information, not from the tree: it is found even where the
        // tree has no patient at all.
        EXPECT_EQ(head.value("name"), "Doe^Jane") << c.what;
    }
}

TEST_F(XMLDataTreeIOTest, TheFileHasTheFixedLayout)
{
    DataTree tree;
    DataTreeNode* patient = addChild(tree.getRootNode(), "Patient", "Patient");
    patient->insertAttribute("name", "A&B");
    patient->insertAttribute("empty", "");
    addChild(patient, "Study", "Study")->insertAttribute("date", "2013");
    patient->insertChildNode("Link")->setToReference("/Patient/Study/");
    addMember(patient, "m_pos", "Vector");
    // Set in the order name, birthDate, but expected in the file in key order, birthDate first.
    MetaInformation meta("Patient");
    meta.setValue("name", "A&B");
    meta.setValue("birthDate", "1970-01-01");

    locate("patient_1.xml");
    ASSERT_EQ(m_codec.write(tree.getRootNode(), meta), CaError::nullError);
    // Within a node come attributes, then children, then members, each group sorted by id: "empty"
    // before "name" and "Link" before "Study", although they were inserted the other way round.
    // Each level indents by four blanks. A node without content closes itself, while an empty
    // attribute keeps both its tags. The ampersand is escaped in the attribute but stands as it is
    // in the head comment.
    EXPECT_EQ(bytesOf(path("patient_1.xml")).toStdString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!--MetaInformation Patient\n"
              "birthDate: 1970-01-01\n"
              "name: A&B\n"
              "-->\n"
              "<Child id=\"Patient\" class=\"Patient\">\n"
              "    <Attribute id=\"empty\"></Attribute>\n"
              "    <Attribute id=\"name\">A&amp;B</Attribute>\n"
              "    <Child id=\"Link\" ref=\"/Patient/Study/\"/>\n"
              "    <Child id=\"Study\" class=\"Study\">\n"
              "        <Attribute id=\"date\">2013</Attribute>\n"
              "    </Child>\n"
              "    <Member id=\"m_pos\" class=\"Vector\"/>\n"
              "</Child>\n");
}

TEST_F(XMLDataTreeIOTest, ReadingFollowsTheElementsAndIgnoresTheRest)
{
    struct Case
    {
        const char* what;
        const char* xml;
        const char* tree;
    };
    // The expected texts use the notation of treeText. In the case with unknown elements, "Other"
    // makes no node, but the member inside it is still read and hangs on the enclosing child; an
    // id or class that is missing reads as empty text.
    const Case cases[] = {
        {"reference wins over class",
         R"(<Child id="P" class="P"><Child id="r" ref="/P/x/" class="Q"/></Child>)",
         "Root +P{P +r{->/P/x/}}"},
        {"attribute outside any child", R"(<Attribute id="a">v</Attribute>)", R"(Root @a="v")"},
        {"text of nested elements joined",
         R"(<Child id="P" class="P"><Attribute id="a">x<b>y</b>z</Attribute></Child>)",
         R"(Root +P{P @a="xyz"})"},
        {"unknown elements, missing id and class", R"(<Child><Other id="o"><Member/></Other></Child>)",
         "Root +{ .{}}"},
        {"declaration, comment, character references and CDATA",
         "<?xml version=\"1.0\"?>\n<!--MetaInformation P\n-->\n"
         R"(<Child id="P" class="P"><Attribute id="a"><![CDATA[<raw>]]>&#65;&lt;</Attribute></Child>)",
         R"(Root +P{P @a="<raw>A<"})"},
        {"blank values kept", R"(<Member id="m" class="M"><Attribute id="a">  </Attribute></Member>)",
         R"(Root .m{M @a="  "})"},
    };
    for (const Case& c : cases) {
        writeBytes(path("in.xml"), c.xml);
        locate("in.xml");
        DataTree tree;
        EXPECT_EQ(tree.read(&m_codec), CaError::nullError) << c.what;
        EXPECT_EQ(treeText(*tree.getRootNode()), c.tree) << c.what;
    }
}

TEST_F(XMLDataTreeIOTest, BrokenDocumentsFailAndKeepWhatWasReadBefore)
{
    struct Case
    {
        const char* what;
        const char* xml;
        const std::string& error;
        const char* tree;
    };
    // Nodes go into the tree while the parser advances and are not taken back on an error. In the
    // truncated case the patient and its attribute are there although the end tag never comes, so
    // a failed read can leave a partly filled tree.
    const Case cases[] = {
        {"second top-level element", R"(<Child id="a" class="A"/><Child id="b" class="B"/>)",
         DataTreeIO::ioError, "Root +a{A}"},
        {"truncated", R"(<Child id="P" class="P"><Attribute id="a">v</Attribute>)", DataTreeIO::ioError,
         R"(Root +P{P @a="v"})"},
        {"empty file", "", DataTreeIO::ioError, "Root"},
    };
    for (const Case& c : cases) {
        writeBytes(path("in.xml"), c.xml);
        locate("in.xml");
        DataTree tree;
        CaError error;
        const std::string output = stdoutOf([&] { error = m_codec.read(tree.getRootNode()); });
        EXPECT_EQ(error.getId(), c.error) << c.what;
        // A search backwards from position 0 can match only at the start, so this checks that the
        // output begins with the prefix.
        EXPECT_EQ(output.rfind("error: ", 0), 0u) << c.what << ": " << output;
        EXPECT_EQ(treeText(*tree.getRootNode()), c.tree) << c.what;
    }
}

// A file that cannot be opened (its folder gone, another member's private
// file) is no damaged document: the error says that it could not be opened,
// with the system's reason, and nothing is parsed.
TEST_F(XMLDataTreeIOTest, AFileThatCannotBeOpenedIsToldSoWithTheSystemsReason)
{
    struct Case
    {
        const char* what;
        // Marks a case that relies on file permissions, which do not stop root from reading.
        bool plainUserOnly;
        // Makes the entry at the path.
        std::function<void(const QString&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"no file of that name", false, [](const QString&) {}, "No such file or directory"},
        {"a folder gone with the file", false, [](const QString&) {}, "No such file or directory"},
        {"another member's private file", true,
         [](const QString& file) {
             writeBytes(file, "<Child id=\"P\" class=\"P\"/>\n");
             // A fatal check inside the lambda leaves the lambda only; the ASSERT_NO_FATAL_FAILURE
             // around the call is what ends the test then.
             ASSERT_TRUE(QFile::setPermissions(file, QFileDevice::Permissions()));
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.plainUserOnly && ::geteuid() == 0) {
            std::cout << "Skipped as root, who may read any file: " << c.what << std::endl;
            continue;
        }
        // The folder "gone" is never created, so opening fails on the folder before the file name
        // matters.
        const QString name = QString(c.what).contains("folder") ? "gone/in.xml" : "in.xml";
        ASSERT_NO_FATAL_FAILURE(c.make(path(name)));
        locate(name);
        DataTree tree;
        CaError error;
        const std::string output = stdoutOf([&] { error = m_codec.read(tree.getRootNode()); });
        // Makes the private file accessible again and removes it. The results are not checked,
        // because two of the cases have no file here.
        QFile::setPermissions(path(name), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QFile::remove(path(name));
        EXPECT_EQ(error.getId(), DataTreeIO::ioError);
        EXPECT_EQ(error.getMessage(), std::string("It could not be opened: ") + c.reason);
        // Parse errors are printed, as the test of broken documents shows, so silence means that
        // the parser never ran.
        EXPECT_EQ(output, "") << "no parse error";
        EXPECT_EQ(treeText(*tree.getRootNode()), "Root");
    }
}

TEST_F(XMLDataTreeIOTest, NodesInsideAReferenceStopTheRead)
{
    // The node "r" already is a reference when its child element arrives, and a reference takes no
    // nodes below it.
    writeBytes(path("in.xml"),
               R"(<Child id="P" class="P"><Child id="r" ref="/x/"><Child id="c"/></Child></Child>)");
    locate("in.xml");
    DataTree tree;
    const CaError error = m_codec.read(tree.getRootNode());
    EXPECT_EQ(error.getId(), DataTreeIO::parseError);
    // The codec reports a parse error and passes on the tree's own refusal as its cause.
    EXPECT_EQ(error.getCause().getId(), DataTreeNode::INSERTION_FAILED);
    EXPECT_EQ(error.getCause().getMessage(), "Insertion in a reference node impossible !");
    // What was read before the refusal stays, the reference included, just without the child.
    EXPECT_EQ(treeText(*tree.getRootNode()), "Root +P{P +r{->/x/}}");
}

TEST_F(XMLDataTreeIOTest, LocationsWithoutAFileAreRefused)
{
    struct Case
    {
        URI location;
        const std::string& error;
    };
    // An invalid location and a valid one whose transport is not a file get different errors.
    const Case cases[] = {
        {URI(), DataTreeIO::uriNotValidError},
        {URI("mem++xml:/patients/p.xml"), DataTreeIO::ioError},
    };
    DataTree tree;
    addChild(tree.getRootNode(), "Patient", "Patient");
    // Writing, reading and reading the head must agree on the error for the same location.
    for (const Case& c : cases) {
        m_codec.setUri(c.location);
        MetaInformation meta("Patient");
        EXPECT_EQ(m_codec.write(tree.getRootNode(), meta).getId(), c.error);
        DataTree readBack;
        EXPECT_EQ(m_codec.read(readBack.getRootNode()).getId(), c.error);
        EXPECT_EQ(m_codec.loadPatientMetaInfo(c.location, meta).getId(), c.error);
    }
}

TEST_F(XMLDataTreeIOTest, AFailedWriteLeavesThePreviousFileAsItWas)
{
    writeBytes(path("blocker"), "a regular file");
    QDir(m_dir.path()).mkdir("directory.xml");
    const std::function<void(DataTreeNode*)> onePatient = [](DataTreeNode* root) {
        // The name alone takes 2000 characters, more than the 1024 bytes the disk-full case
        // allows, so that write is bound to hit the limit.
        addChild(root, "Patient", "Patient")->insertAttribute("name", QString(2000, 'n'));
    };
    struct Case
    {
        const char* what;
        QString file;
        std::function<void(DataTreeNode*)> fill;
        bool diskFull;
    };
    // The cases fail for different reasons: space, a control character that XML 1.0 does not
    // allow, a tree with no element or two elements at the top where a document needs exactly one,
    // and paths blocked by a folder or a file.
    const Case cases[] = {
        {"disk full", "patient.xml", onePatient, true},
        {"character XML cannot carry", "patient.xml",
         [](DataTreeNode* root) { addChild(root, "Patient", "Patient")->insertAttribute("a", "bell\a"); },
         false},
        {"nothing below the root", "patient.xml", [](DataTreeNode*) {}, false},
        {"two elements below the root", "patient.xml",
         [](DataTreeNode* root) {
             addChild(root, "Patient", "Patient");
             root->insertAttribute("stray", "x");
         },
         false},
        {"directory in the way", "directory.xml", onePatient, false},
        {"file in the way of the directory", "blocker/patient.xml", onePatient, false},
    };
    const QByteArray previous = "<previous content/>";
    for (const Case& c : cases) {
        // The old content is put back before each case, so damage done by one case cannot hide in
        // the next.
        writeBytes(path("patient.xml"), previous);
        // Taken after patient.xml exists; the same list afterwards shows that a failed write
        // leaves no temporary file behind.
        const QStringList names = namesIn(m_dir.path());
        DataTree tree;
        c.fill(tree.getRootNode());
        locate(c.file);
        MetaInformation meta("Patient");
        CaError error;
        {
            // The limit covers the write alone. It ends with this block, before the checks, whose
            // messages would otherwise be lost when output goes to a file.
            std::optional<krv::test::FileSizeLimit> limit;
            if (c.diskFull)
                limit.emplace(1024);
            error = m_codec.write(tree.getRootNode(), meta);
        }
        EXPECT_EQ(error.getId(), DataTreeIO::ioError) << c.what;
        EXPECT_EQ(bytesOf(path("patient.xml")), previous) << c.what;
        EXPECT_EQ(namesIn(m_dir.path()), names) << c.what;
    }
}

// A store whose folder takes no new file (the user may not write into it)
// names the folder as what cannot be written, with the system's reason, and
// leaves the file there as it was; where the file or its folder is what is
// wrong (a folder under the file's name, a file under the folder's), the
// file is named as before. Root may write into any folder: it writes as the
// user that owns the folder then.
TEST_F(XMLDataTreeIOTest, AFolderThatTakesNoNewFileIsNamedAsWhatCannotBeWritten)
{
    const QString locked = path("locked");
    ASSERT_TRUE(QDir().mkdir(locked));
    ASSERT_TRUE(QDir().mkdir(path("directory.xml")));
    writeBytes(path("blocker"), "a regular file");
    const QByteArray previous = "<previous content/>";
    writeBytes(locked + "/patient.xml", previous);
    const bool root = ::geteuid() == 0;
    const uid_t other = 65534;
    if (root) {
        // Gives the folder to the other user, so that its owner's permissions apply to the process
        // once it acts as that user.
        ASSERT_EQ(::chown(QFile::encodeName(locked).constData(), other, other), 0);
        // A temporary folder admits its owner only; the execute bits let the other user pass
        // through it to the folder inside.
        ASSERT_TRUE(QFile::setPermissions(m_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                             | QFileDevice::ExeOwner | QFileDevice::ExeGroup
                                                             | QFileDevice::ExeOther));
    }
    // Read and enter for everybody, write for nobody: the existing file can be reached, but no new
    // entry can be made beside it.
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                              | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(locked, readOnly));
    // Gives the write permission back however the test ends. It runs before the fixture removes
    // the temporary folder, which could not empty this one otherwise.
    const auto cleanUp = qScopeGuard([&] { QFile::setPermissions(locked, readOnly | QFileDevice::WriteOwner); });
    struct Case
    {
        const char* what;
        QString file;
        std::string error;
    };
    // In the first case the folder is at fault and the message names both folder and file; in the
    // other two the message names the file, followed by the system's reason.
    const Case cases[] = {
        {"a folder the user may not write into", "locked/patient.xml",
         "The folder " + locked.toStdString() + " cannot be written: Permission denied. Nothing was written to "
             + path("locked/patient.xml").toStdString() + "."},
        {"a folder under the file's name", "directory.xml",
         "Cannot write " + path("directory.xml").toStdString() + ": Is a directory"},
        {"a file under the folder's name", "blocker/patient.xml",
         "Cannot write " + path("blocker/patient.xml").toStdString() + ": Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DataTree tree;
        addChild(tree.getRootNode(), "Patient", "Patient");
        locate(c.file);
        MetaInformation meta("Patient");
        CaError error;
        {
            // The change of user lasts for the write only; it ends with this block, so the checks
            // run as the original user.
            std::optional<krv::test::ActingAs> owner;
            if (root) {
                owner.emplace(other, other, std::vector<gid_t>{});
                // Without the change of user, root could write into the folder after all and the
                // case would test nothing, so the test stops here.
                ASSERT_TRUE(owner->acting());
            }
            error = m_codec.write(tree.getRootNode(), meta);
        }
        EXPECT_EQ(error.getId(), DataTreeIO::ioError);
        EXPECT_EQ(error.getMessage(), c.error);
    }
    // The write-protected folder must hold the old file unchanged and nothing else, so no
    // temporary file either.
    EXPECT_EQ(bytesOf(locked + "/patient.xml"), previous);
    EXPECT_EQ(namesIn(locked), QStringList{"patient.xml"}) << "nothing made there";
}
