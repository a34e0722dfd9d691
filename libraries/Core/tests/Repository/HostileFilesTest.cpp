// Repository files that come from elsewhere (hand edits, merges, copies of
// other machines, damaged disks): each is refused with a clear error or
// loaded whole; nothing is written outside the repository, nothing is left
// behind, and the process survives.

#include "IO/DataIOManager.h"

#include "../Data/TestItem.h"
#include "Data/Configuration.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/MetaInformation.h"
#include "Data/Patient.h"
#include "Data/Study.h"
#include "BytesRead.h"
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "IO/DataTreeIO.h"
#include "IO/IO.h"
#include "IO/PlainFileName.h"
#include "QtPrinters.h"
#include "RepositoryFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using krv::test::RepositoryTest;

namespace {

// The ids of an error and of all its causes.
std::vector<std::string> idsOf(CaError error)
{
    std::vector<std::string> ids;
    for (; error != CaError::nullError; error = error.getCause())
        ids.push_back(error.getId());
    return ids;
}

// The messages of an error and of all its causes, one text.
std::string messagesOf(CaError error)
{
    std::string text;
    for (; error != CaError::nullError; error = error.getCause())
        text += error.getMessage() + " | ";
    return text;
}

bool hasId(const CaError& error, const std::string& id)
{
    const std::vector<std::string> ids = idsOf(error);
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

TestItem* newItem(const QString& id, const QString& text)
{
    auto* item = new TestItem(id);
    item->text = text;
    return item;
}

// count elements opening on one another, each closed again in turn.
QByteArray nested(const QByteArray& open, const QByteArray& close, int count)
{
    return open.repeated(count) + close.repeated(count);
}

QByteArray nestedChildren(int count)
{
    return nested(R"(<Child id="c" class="TestItem"><Attribute id="UriNo">0</Attribute>)", "</Child>", count);
}

// Inserts text just before the end of the patient's element.
QByteArray beforePatientEnd(QByteArray file, const QByteArray& text)
{
    return file.insert(file.lastIndexOf("</Child>"), text);
}

// The GUIDs of the file in document order: the patient's, then its children's.
QList<QByteArray> guidsIn(const QByteArray& file)
{
    static const QRegularExpression guid(R"(<Attribute id="GUID">([^<]*)</Attribute>)");
    QList<QByteArray> guids;
    auto matches = guid.globalMatch(QString::fromUtf8(file));
    while (matches.hasNext())
        guids.push_back(matches.next().captured(1).toUtf8());
    return guids;
}

QByteArray replaced(QByteArray file, const QByteArray& before, const QByteArray& after)
{
    return file.replace(before, after);
}

// Entities that each expand to ten times the one before: a few hundred
// bytes that stand for gigabytes.
QByteArray expandingEntities()
{
    QByteArray declarations = R"(<!ENTITY e0 "expandexpand">)";
    for (int i = 1; i < 10; ++i) {
        const QByteArray previous = "&e" + QByteArray::number(i - 1) + ";";
        declarations += "<!ENTITY e" + QByteArray::number(i) + " \"" + previous.repeated(10) + "\">";
    }
    return declarations;
}

QByteArray withDocumentType(const QByteArray& file, const QByteArray& internalSubset)
{
    QByteArray changed = file;
    const int afterDeclaration = changed.indexOf('\n') + 1;
    return changed.insert(afterDeclaration, "<!DOCTYPE Child [" + internalSubset + "]>\n");
}

class HostileFilesTest : public RepositoryTest
{
protected:
    QString outsideDir() const { return rootDir() + "/outside"; }
    QString copyDir() const { return rootDir() + "/copy"; }

    // A stored patient with the two items "a" and "b" as children; its file.
    QString storedPatientFile()
    {
        const DataPointer<Patient> patient(new Patient);
        patient->setName("Doe^Jane");
        patient->addChild(newItem("a", "first"), true);
        patient->addChild(newItem("b", "second"), true);
        const CaError error = DataIOManager::storePatient(patient);
        EXPECT_EQ(error, CaError::nullError) << error.toString();
        return patient->location().path(QUrl::FullyDecoded);
    }

    static CaError loadFrom(const QString& path, DataPointer<Patient>& patient)
    {
        return DataIOManager::loadPatient(fileUri(path, "xml"), patient);
    }

    static CaError storeCopyOf(const QString& path, const QByteArray& text)
    {
        krv::test::writeBytes(path, text);
        DataPointer<Patient> patient;
        const CaError error = loadFrom(path, patient);
        return error == CaError::nullError ? DataIOManager::storePatient(patient) : error;
    }
};

// What a hostile patient file must come to.
enum class Outcome { Refused, LoadsEverything };

struct HostileFile
{
    const char* what;
    std::function<QByteArray(const QByteArray&)> make;
    Outcome outcome;
    // The error id somewhere in the chain of a refusal.
    std::string refusal;
};

} // namespace

TEST_F(HostileFilesTest, HostilePatientFilesAreRefusedOrLoadedWhole)
{
    const int beyond = DataTreeNode::MAXIMUM_DEPTH + 1;
    const HostileFile cases[] = {
        {"children nested beyond the limit",
         [&](const QByteArray& file) { return beforePatientEnd(file, nestedChildren(beyond)); },
         Outcome::Refused, DataTreeIO::parseError},
        {"children nested as deep as a megabyte allows",
         [](const QByteArray& file) { return beforePatientEnd(file, nestedChildren(14000)); },
         Outcome::Refused, DataTreeIO::parseError},
        {"members nested beyond the limit",
         [&](const QByteArray& file) {
             return beforePatientEnd(file, nested(R"(<Member id="m_member" class="TestItem">)"
                                                  R"(<Attribute id="UriNo">0</Attribute>)",
                                                  "</Member>", beyond));
         },
         Outcome::Refused, DataTreeIO::parseError},
        {"members of unknown items nested beyond the limit",
         [&](const QByteArray& file) {
             return beforePatientEnd(file, nested(R"(<Member id="m" class="NoSuchClass">)"
                                                  R"(<Attribute id="UriNo">0</Attribute>)",
                                                  "</Member>", 5000));
         },
         Outcome::Refused, DataTreeIO::parseError},
        {"a long id high up with many nodes below it",
         [](const QByteArray& file) {
             const QByteArray below = QByteArray(R"(<Child id="c" class="TestItem"/>)").repeated(3000);
             return beforePatientEnd(file, R"(<Child id=")" + QByteArray(200000, 'i') + R"(" class="TestItem">)"
                                               + below + "</Child>");
         },
         Outcome::Refused, DataTreeIO::parseError},
        {"references that lead from item to item beyond the limit",
         [](const QByteArray& file) {
             // Each item's child is a reference to the next item: loading
             // the first loads all the others inside it.
             QByteArray items;
             for (int i = 0; i < 2000; ++i) {
                 items += QStringLiteral(R"(<Child id="n%1" class="TestItem">)"
                                         R"(<Attribute id="UriNo">0</Attribute>)"
                                         R"(<Child id="next" ref="/Patient/n%2/"/></Child>)")
                              .arg(i, 5, 10, QLatin1Char('0'))
                              .arg(i + 1, 5, 10, QLatin1Char('0'))
                              .toUtf8();
             }
             return beforePatientEnd(file, items);
         },
         Outcome::Refused, Data::invalidDataError},
        {"a document type with expanding entities",
         [](const QByteArray& file) {
             return replaced(withDocumentType(file, expandingEntities()), "first", "&e6;");
         },
         Outcome::Refused, DataTreeIO::parseError},
        {"a document type with parameter entities",
         [](const QByteArray& file) {
             return withDocumentType(file, R"(<!ENTITY % p "<!ENTITY q 'x'>"> %p;)");
         },
         Outcome::Refused, DataTreeIO::parseError},
        {"a document type without entities",
         [](const QByteArray& file) { return withDocumentType(file, ""); }, Outcome::Refused,
         DataTreeIO::parseError},
        {"an entity that is not declared",
         [](const QByteArray& file) { return replaced(file, "first", "&undeclared;"); }, Outcome::Refused,
         DataTreeIO::ioError},
        {"a child that shares its parent's GUID",
         [](const QByteArray& file) {
             const QList<QByteArray> guids = guidsIn(file);
             return replaced(file, guids.at(1), guids.at(0));
         },
         Outcome::LoadsEverything, {}},
        {"siblings that share a GUID",
         [](const QByteArray& file) {
             const QList<QByteArray> guids = guidsIn(file);
             return replaced(file, guids.at(2), guids.at(1));
         },
         Outcome::LoadsEverything, {}},
        {"other elements nested far below an attribute",
         [](const QByteArray& file) { return replaced(file, "first", nested("<x>", "</x>", 100000)); },
         Outcome::LoadsEverything, {}},
        {"the predefined entities and character references",
         [](const QByteArray& file) { return replaced(file, "first", "&lt;&amp;&gt;&quot;&apos;&#65;"); },
         Outcome::LoadsEverything, {}},
    };

    const QString original = storedPatientFile();
    const QByteArray text = krv::test::bytesOf(original);
    ASSERT_EQ(guidsIn(text).size(), 3) << text.toStdString();
    const QString path = patientDir() + "/hostile.xml";
    for (const HostileFile& c : cases) {
        SCOPED_TRACE(c.what);
        krv::test::writeBytes(path, c.make(text));
        DataPointer<Patient> patient;
        const CaError error = loadFrom(path, patient);
        if (c.outcome == Outcome::Refused) {
            EXPECT_TRUE(hasId(error, c.refusal)) << error.toString();
            continue;
        }
        ASSERT_EQ(error, CaError::nullError) << error.toString();
        // Both items are there, each under a GUID of its own, and they stay
        // there through a store and another load.
        for (int round = 0; round < 2; ++round) {
            std::set<QString> guids{patient->getGUID()};
            std::set<QString> ids;
            for (const Data* child : patient->getAllChildren()) {
                guids.insert(child->getGUID());
                ids.insert(child->getId());
            }
            EXPECT_EQ(ids, (std::set<QString>{"a", "b"})) << "round " << round;
            EXPECT_EQ(guids.size(), 3u) << "round " << round;
            ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
            patient = nullptr;
            ASSERT_EQ(loadFrom(path, patient), CaError::nullError);
        }
    }
}

TEST_F(HostileFilesTest, TheNestingLimitLetsTreesUpToItThrough)
{
    // The codec reads a tree exactly as deep as the limit and refuses one
    // level more; the refused tree leaves an empty root behind.
    const QString path = rootDir() + "/tree.xml";
    const auto deepFile = [](int depth) {
        return "<?xml version=\"1.0\"?>\n" + nested(R"(<Child id="c" class="X">)", "</Child>", depth);
    };
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO("xml");
    ASSERT_TRUE(codec);
    codec->setUri(fileUri(path, "xml"));

    krv::test::writeBytes(path, deepFile(DataTreeNode::MAXIMUM_DEPTH));
    DataTree tree;
    ASSERT_EQ(tree.read(codec.get()), CaError::nullError);
    CaError error;
    const QString deepest = QString("/c").repeated(DataTreeNode::MAXIMUM_DEPTH);
    EXPECT_NE(tree.getNode(deepest, error), nullptr);

    krv::test::writeBytes(path, deepFile(DataTreeNode::MAXIMUM_DEPTH + 1));
    error = tree.read(codec.get());
    EXPECT_TRUE(hasId(error, DataTreeIO::parseError)) << error.toString();
    EXPECT_TRUE(tree.getRootNode()->getChildren().isEmpty());
}

TEST_F(HostileFilesTest, DeepTreesBuiltInMemoryAreFreedAndNeverWrittenUnreadable)
{
    const QString path = rootDir() + "/tree.xml";
    krv::test::writeBytes(path, "previous");
    const std::unique_ptr<DataTreeIO> codec = DataTreeIO::getDataTreeIO("xml");
    ASSERT_TRUE(codec);
    codec->setUri(fileUri(path, "xml"));

    // Children and members by turns, and a node halfway down that is kept
    // past the tree; in a thread whose stack holds far fewer frames than the
    // tree has levels (paths grow with the depth, which bounds the size of
    // the tree instead).
    constexpr int depth = 5000;
    const auto buildWriteAndFree = [&] {
        DataTreeNode* kept = nullptr;
        {
            DataTree tree;
            DataTreeNode* node = tree.getRootNode();
            for (int level = 0; level < depth; ++level) {
                node = level % 2 == 0 ? node->insertChildNode("c") : node->insertMemberNode("m");
                if (level == depth / 2) {
                    kept = node;
                    kept->ref();
                }
            }
            // The codec would write a file that it cannot read back.
            const CaError error = tree.write(codec.get(), MetaInformation());
            EXPECT_TRUE(hasId(error, DataTreeIO::ioError)) << error.toString();
            EXPECT_EQ(krv::test::bytesOf(path), "previous");
        }
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->getParent(), nullptr);
        EXPECT_EQ(kept->getDataTree(), nullptr);
        EXPECT_EQ(kept->getRefCount(), 1);
        kept->unref();
    };
    const std::unique_ptr<QThread> thread(QThread::create(buildWriteAndFree));
    thread->setStackSize(256 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait());
}

TEST_F(HostileFilesTest, ItemsOfATreeBuiltInMemoryNestedBeyondTheLimitAreRefused)
{
    // Children and members of items by turns, each an item of its own.
    const int aliveBefore = TestItem::alive();
    DataTree tree;
    DataTreeNode* top = krv::test::addItemNode(tree.getRootNode(), "top");
    DataTreeNode* node = top;
    for (int level = 0; level < 2 * DataTreeNode::MAXIMUM_DEPTH; ++level) {
        node = level % 2 == 0 ? krv::test::addItemNode(node, "c") : node->insertMemberNode("m_member");
        node->setClassId("TestItem");
        node->insertAttribute("UriNo", "0");
    }
    {
        TestItem item;
        QMap<QString, Data*> loadedItems;
        const CaError error = item.recLoad(top, loadedItems);
        EXPECT_EQ(error.getId(), Data::invalidDataError) << error.toString();
    }
    // What was loaded up to the refusal is gone again.
    EXPECT_EQ(TestItem::alive(), aliveBefore);
}

TEST_F(HostileFilesTest, AStoreNeverReplacesAFileOutsideTheRepositoryThroughALink)
{
    ASSERT_TRUE(QDir().mkpath(outsideDir()));
    const QString outside = outsideDir() + "/victim.xml";
    const QByteArray victim = "not a patient, not to be touched";

    // A patient file and a configuration file that are links to a file
    // outside; a link chain; a link to a file that does not exist yet; a
    // patient file that is a link to another patient file of the
    // repository. A patient file is the repository's own: a link in its
    // place is neither read nor written through, wherever it leads.
    const QString original = storedPatientFile();
    const QByteArray patientText = krv::test::bytesOf(original);
    ASSERT_TRUE(QDir().mkpath(configDir()));
    struct Case
    {
        const char* what;
        QString link;
        QString target;
        std::function<CaError()> store;
        const char* refusal;
    };
    const QString chainStep = patientDir() + "/step.xml";
    const char* const linkedPatient = "is a symbolic link, not a file this program wrote";
    const Case cases[] = {
        {"a patient file", patientDir() + "/linked.xml", outside,
         [&] { return storeCopyOf(patientDir() + "/linked.xml", patientText); }, linkedPatient},
        {"a chain of links", patientDir() + "/chained.xml", chainStep,
         [&] { return storeCopyOf(patientDir() + "/chained.xml", patientText); }, linkedPatient},
        {"a patient file linked inside the repository", patientDir() + "/inside.xml", original,
         [&] { return storeCopyOf(patientDir() + "/inside.xml", patientText); }, linkedPatient},
        {"a configuration file", configDir() + "/Viewer.xml", outside,
         [] {
             const DataPointer<Configuration> configuration(new Configuration);
             return DataIOManager::storeConfiguration("Viewer", configuration);
         },
         "outside its directory"},
        {"a link to a missing file", configDir() + "/Missing.xml", outsideDir() + "/new.xml",
         [] {
             const DataPointer<Configuration> configuration(new Configuration);
             return DataIOManager::storeConfiguration("Missing", configuration);
         },
         "outside its directory"},
        {"a relative link", configDir() + "/Relative.xml", "../outside/victim.xml",
         [] {
             const DataPointer<Configuration> configuration(new Configuration);
             return DataIOManager::storeConfiguration("Relative", configuration);
         },
         "outside its directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        krv::test::writeBytes(outside, victim);
        QFile::remove(chainStep);
        ASSERT_TRUE(QFile::link(outside, chainStep));
        if (c.link.startsWith(patientDir()))
            krv::test::writeBytes(outside, patientText);
        const QByteArray before = krv::test::bytesOf(c.target.startsWith("..") ? outside : c.target);
        const QByteArray originalBefore = krv::test::bytesOf(original);
        ASSERT_EQ(::symlink(c.target.toLocal8Bit().constData(), c.link.toLocal8Bit().constData()), 0)
            << std::strerror(errno);

        const CaError error = c.store();
        EXPECT_NE(error, CaError::nullError);
        EXPECT_NE(messagesOf(error).find(c.refusal), std::string::npos) << messagesOf(error);
        EXPECT_EQ(krv::test::bytesOf(c.target.startsWith("..") ? outside : c.target), before);
        EXPECT_EQ(krv::test::bytesOf(original), originalBefore);
        EXPECT_FALSE(QFileInfo::exists(outsideDir() + "/new.xml"));
        EXPECT_TRUE(QFileInfo(c.link).isSymLink());
    }
}

// Someone who may write into the repository puts what is no regular file
// under a patient file's name: it is never opened, so that a named pipe
// neither holds a load or store for ever nor takes in the patient, and the
// store, the load and the removal say what is there.
TEST_F(HostileFilesTest, WhatIsNoRegularFileUnderAPatientFilesNameIsNeverOpened)
{
    ASSERT_TRUE(QDir().mkpath(outsideDir()));
    const QString regular = outsideDir() + "/regular.xml";
    krv::test::writeBytes(regular, "<not a patient/>");
    const QString pipe = outsideDir() + "/pipe";
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    struct Case
    {
        const char* what;
        std::function<void(const QString& path)> make;
        const char* kind;
    };
    const Case cases[] = {
        {"a named pipe", [](const QString& path) { ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
         "is a named pipe"},
        {"a folder", [](const QString& path) { ASSERT_TRUE(QDir().mkdir(path)); }, "is a folder"},
        {"a link to a regular file", [&](const QString& path) { ASSERT_TRUE(QFile::link(regular, path)); },
         "is a symbolic link"},
        {"a link to a named pipe", [&](const QString& path) { ASSERT_TRUE(QFile::link(pipe, path)); },
         "is a symbolic link"},
        {"a device",
         [](const QString& path) {
             if (::geteuid() != 0)
                 GTEST_SKIP() << "making a device needs root";
             ASSERT_EQ(::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, makedev(1, 3)), 0);
         },
         "is a device"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = storedPatientFile();
        DataPointer<Patient> patient;
        ASSERT_EQ(loadFrom(path, patient), CaError::nullError);
        patient->setName("Doe^Janet");
        ASSERT_TRUE(QFile::remove(path));
        c.make(path);
        if (::testing::Test::IsSkipped())
            return;
        // Whoever put a pipe there may be reading it: a write would not wait
        // then, and would go to the reader.
        struct stat entry {};
        const bool isPipe = ::lstat(QFile::encodeName(path).constData(), &entry) == 0 && S_ISFIFO(entry.st_mode);
        const int reader = isPipe ? ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK) : -1;

        const CaError stored = DataIOManager::storePatient(patient);
        EXPECT_EQ(stored.getId(), DataIOManager::notRegularError) << stored;
        EXPECT_NE(stored.getMessage().find(c.kind), std::string::npos) << stored;
        EXPECT_NE(stored.getMessage().find("nothing was written"), std::string::npos) << stored;
        const QStringList names = krv::test::namesIn(patientDir());
        if (reader >= 0) {
            char byte;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the patient went into what is there";
            ::close(reader);
        }
        const CaError removed = DataIOManager::removePatient(patient);
        EXPECT_EQ(removed.getId(), DataIOManager::notRegularError) << removed;
        EXPECT_EQ(krv::test::namesIn(patientDir()), names);

        // A writer that keeps a pipe open: a load that opened it would read
        // what it gives, and wait for more.
        const int writer = isPipe ? ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK) : -1;
        if (writer >= 0) {
            EXPECT_EQ(::write(writer, "<Patient>", 9), 9);
        }
        DataPointer<Patient> again;
        const CaError loaded = loadFrom(path, again);
        EXPECT_NE(messagesOf(loaded).find(c.kind), std::string::npos) << messagesOf(loaded);
        if (writer >= 0)
            ::close(writer);
        QDir(path).removeRecursively();
        QFile::remove(path);
    }
}

// A sparse file of a few bytes on the disk may say it holds gigabytes: it
// is refused by its size, before anything of it is read or hashed.
TEST_F(HostileFilesTest, AFileLargerThanATreeFileMayBeIsRefusedBeforeItIsRead)
{
    const QString path = storedPatientFile();
    DataPointer<Patient> patient;
    ASSERT_EQ(loadFrom(path, patient), CaError::nullError);
    const QString huge = rootDir() + "/huge";
    krv::test::writeBytes(huge, "<?xml version=\"1.0\"?>");
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), DataTreeIO::MAXIMUM_FILE_SIZE + 1), 0);
    ASSERT_EQ(::rename(QFile::encodeName(huge).constData(), QFile::encodeName(path).constData()), 0);

    const qint64 before = krv::test::bytesReadByThisProcess();
    DataPointer<Patient> again;
    const CaError loaded = loadFrom(path, again);
    EXPECT_NE(messagesOf(loaded).find("more than a tree file may hold"), std::string::npos) << messagesOf(loaded);
    const CaError stored = DataIOManager::storePatient(patient);
    EXPECT_EQ(stored.getId(), DataIOManager::changedElsewhereError) << stored;
    EXPECT_LT(krv::test::bytesReadByThisProcess() - before, 1 << 20) << "the file was read";

    // Under the bound, a file that is no tree is read no further than the
    // reader gets before it fails.
    QByteArray garbage(64 << 20, 'x');
    krv::test::writeBytes(path, garbage);
    const qint64 beforeGarbage = krv::test::bytesReadByThisProcess();
    EXPECT_NE(loadFrom(path, again), CaError::nullError);
    EXPECT_LT(krv::test::bytesReadByThisProcess() - beforeGarbage, 8 << 20) << "the file was read whole";
}

TEST_F(HostileFilesTest, NamesWithControlCharactersAreRefused)
{
    struct Case
    {
        QString name;
        bool plain;
    };
    const Case cases[] = {
        {QString::fromUtf16(u"App\0tail", 8), false},
        {QString::fromUtf16(u"Other.xml\0", 10), false},
        {"tab\tname", false},
        {"line\nbreak", false},
        {QString("bell") + QChar(0x7), false},
        {QString("delete") + QChar(0x7f), false},
        {QString("next line") + QChar(0x85), false},
        {"a/b", false},
        {"..", false},
        {"Viewer", true},
        {QString::fromUtf8("Übersicht mit Leerzeichen"), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(krv::isPlainFileName(c.name), c.plain) << c.name.toStdString();

    // Configurations under such names are not written; "Other" keeps its content.
    const DataPointer<Configuration> other(new Configuration);
    other->setId("kept");
    ASSERT_EQ(DataIOManager::storeConfiguration("Other", other), CaError::nullError);
    const QByteArray otherFile = krv::test::bytesOf(configDir() + "/Other.xml");
    const QStringList before = krv::test::namesIn(configDir());
    for (const Case& c : cases) {
        if (c.plain || c.name == "..")
            continue;
        SCOPED_TRACE(c.name.toStdString());
        DataPointer<Configuration> configuration(new Configuration);
        EXPECT_NE(DataIOManager::storeConfiguration(c.name, configuration), CaError::nullError);
        EXPECT_NE(DataIOManager::loadConfiguration(c.name, configuration), CaError::nullError);
    }
    EXPECT_EQ(krv::test::namesIn(configDir()), before);
    EXPECT_EQ(krv::test::bytesOf(configDir() + "/Other.xml"), otherFile);

    // No patient file and no binary file takes such a name either.
    CaError error;
    EXPECT_FALSE(DataTreeIO::createPatientUri(directoryUri(patientDir()), cases[0].name, error).isValid());
    EXPECT_EQ(error.getId(), DataTreeIO::uriNotValidError);
    EXPECT_FALSE(IO::createUri(fileUri(patientDir()), cases[0].name).isValid());
}

TEST_F(HostileFilesTest, CopyNamesFitTheFileSystemWhateverTheIdsLength)
{
    const long limit = ::pathconf(QFile::encodeName(rootDir()).constData(), _PC_NAME_MAX);
    ASSERT_GT(limit, 0);
    // Ids of every length around and beyond the limit, in one-byte and in
    // multi-byte characters (and characters outside the basic plane).
    const QString letters[] = {"x", QString::fromUtf8("é"), QString::fromUtf8("😀")};
    for (const QString& letter : letters) {
        for (const int length : {1, 200, 250, 254, 255, 256, 1000}) {
            SCOPED_TRACE(letter.toStdString() + " x " + std::to_string(length));
            const QString prefix = letter.repeated(length);
            const krv::URI made = IO::createUri(fileUri(rootDir()), prefix);
            ASSERT_TRUE(made.isValid());
            const QString name = QFileInfo(made.path(QUrl::FullyDecoded)).fileName();
            EXPECT_LE(QFile::encodeName(name).size(), limit);
            EXPECT_TRUE(prefix.startsWith(name.left(name.lastIndexOf('_')))) << name.toStdString();
            QFile file(made.path(QUrl::FullyDecoded));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << file.errorString().toStdString();
            file.remove();
        }
    }

    // A patient whose file has an id of 250 characters is copied.
    QDir().mkpath(rootDir() + "/source");
    const QString binary = rootDir() + "/source/scan.bin";
    krv::test::writeBytes(binary, "pixels");
    const DataPointer<Patient> patient(new Patient);
    auto* scan = newItem("scan", "s");
    const QString longId = QString("i").repeated(250);
    scan->setUri(longId, krv::URI("file", "", "dummy", "", binary, "", ""));
    patient->addChild(scan, true);
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);

    const CaError error = DataIOManager::copyPatient(patient->location(), directoryUri(copyDir()));
    ASSERT_EQ(error, CaError::nullError) << error.toString();
    const QStringList copies = QDir(copyDir()).entryList(QDir::Files);
    ASSERT_EQ(copies.size(), 2) << copies.join(' ').toStdString();
    const QStringList patients = QDir(copyDir()).entryList({"patient_*.xml"}, QDir::Files);
    ASSERT_EQ(patients.size(), 1);
    DataPointer<Patient> copy;
    ASSERT_EQ(DataIOManager::loadPatient(fileUri(copyDir() + "/" + patients.front(), "xml"), copy),
              CaError::nullError);
    const Data* copiedScan = copy->getChild("scan");
    ASSERT_NE(copiedScan, nullptr);
    const QString copiedPath = copiedScan->getUri(longId).path(QUrl::FullyDecoded);
    EXPECT_EQ(QFileInfo(copiedPath).path(), copyDir());
    EXPECT_EQ(krv::test::bytesOf(copiedPath), "pixels");
}

TEST_F(HostileFilesTest, AFailedCopyLeavesNothingBehindAndSaysWhy)
{
    // A binary file that fits under the size limit and a patient file that
    // does not: the copy fails at its last step, the patient file.
    QDir().mkpath(rootDir() + "/source");
    const QString binary = rootDir() + "/source/scan.bin";
    krv::test::writeBytes(binary, QByteArray(100, 'p'));
    const DataPointer<Patient> patient(new Patient);
    auto* scan = newItem("scan", QString("long text ").repeated(500));
    scan->setUri("image", krv::URI("file", "", "dummy", "", binary, "", ""));
    patient->addChild(scan, true);
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    const QByteArray source = krv::test::bytesOf(patient->location().path(QUrl::FullyDecoded));
    ASSERT_GT(source.size(), 2000);

    for (int attempt = 0; attempt < 3; ++attempt) {
        SCOPED_TRACE(attempt);
        CaError error;
        {
            const krv::test::FileSizeLimit limit(1000);
            error = DataIOManager::copyPatient(patient->location(), directoryUri(copyDir()));
        }
        EXPECT_NE(error, CaError::nullError);
        // The device's own reason, not a guess.
        EXPECT_NE(messagesOf(error).find(std::strerror(EFBIG)), std::string::npos) << messagesOf(error);
        EXPECT_EQ(messagesOf(error).find("characters that XML cannot carry"), std::string::npos);
        const QStringList left = krv::test::namesIn(copyDir());
        EXPECT_TRUE(left.isEmpty()) << left.join(' ').toStdString();
    }
    EXPECT_EQ(krv::test::bytesOf(patient->location().path(QUrl::FullyDecoded)), source);
    EXPECT_EQ(krv::test::bytesOf(binary), QByteArray(100, 'p'));

    // Without the limit the copy is made, once.
    ASSERT_EQ(DataIOManager::copyPatient(patient->location(), directoryUri(copyDir())), CaError::nullError);
    EXPECT_EQ(krv::test::namesIn(copyDir()).size(), 2);
}

TEST_F(HostileFilesTest, AStoreOnAFullDeviceReportsTheDevicesError)
{
    const DataPointer<Patient> patient(new Patient);
    patient->addChild(newItem("scan", QString("long text ").repeated(5000)), true);
    ASSERT_EQ(DataIOManager::storePatient(patient), CaError::nullError);
    const QString path = patient->location().path(QUrl::FullyDecoded);
    const QByteArray stored = krv::test::bytesOf(path);

    // A file far beyond the limit and one just beyond it.
    for (const int size : {100000, 50001}) {
        SCOPED_TRACE(size);
        static_cast<TestItem*>(patient->getChild("scan"))->text = QString("t").repeated(size);
        CaError error;
        {
            const krv::test::FileSizeLimit limit(stored.size());
            error = DataIOManager::storePatient(patient);
        }
        EXPECT_NE(messagesOf(error).find(std::strerror(EFBIG)), std::string::npos) << messagesOf(error);
        EXPECT_EQ(messagesOf(error).find("characters that XML cannot carry"), std::string::npos);
        EXPECT_EQ(krv::test::bytesOf(path), stored);
        EXPECT_EQ(krv::test::namesIn(patientDir()),
                  QStringList({DataIOManager::storeLockName(), QFileInfo(path).fileName()}));
    }
}
