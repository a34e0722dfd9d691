/*
 * Checks FileIO against real directories: what it lists, how bytes pass between files and string
 * streams, and which error comes back when the system refuses. Tests build files with Qt calls or
 * writeBytes, act through a URI that names them, then look at the disk again with bytesOf and
 * namesIn, so that success does not rest on the returned error alone. storeStream takes its
 * content from an ostringstream, and loadStream fills an istringstream. Failure cases also check
 * what must stay the same, such as the earlier file, the stream or the list.
 */
#include "FileIO.h"

#include "Base/URI.h"
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include <unistd.h>

using krv::URI;
using krv::test::bytesOf;
using krv::test::namesIn;
using krv::test::writeBytes;

namespace {

// Opens the protected location operations to the tests.
class OpenFileIO : public FileIO
{
public:
    using FileIO::_createUri;
    using FileIO::_repositoryUri;
};

// googletest builds a new fixture for each test, so no files carry over from one test to the next.
class FileIOTest : public testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    URI location(const QString& name, const QString& scheme = "file") const
    {
        // Percent-encoding lets names with spaces survive the parsing of the URI, "c dir" becoming
        // "c%20dir"; "/" is exempt so that the path keeps its separators.
        return URI(scheme + ":" + QUrl::toPercentEncoding(path(name), "/"));
    }

    // Deleted with its contents when the fixture goes, which requires that the folders in it can
    // be read by then.
    QTemporaryDir m_dir;
    OpenFileIO m_io;
};

// Uses EXPECT because the ASSERT macros return without a value and so do not compile in a function
// that returns one.
std::vector<QString> pathsOf(const std::vector<URI>& uris)
{
    std::vector<QString> paths;
    for (const URI& uri : uris) {
        EXPECT_EQ(uri.scheme(), "file");
        paths.push_back(uri.path());
    }
    return paths;
}

} // namespace

TEST_F(FileIOTest, ListsEveryVisibleEntryByNameWithoutRegardToCaseAndAppends)
{
    // In byte order "B.xml" would come before "a.txt"; the expected order below holds only if case
    // is ignored.
    writeBytes(path("B.xml"), "b");
    writeBytes(path("a.txt"), "a");
    writeBytes(path(".hidden"), "h");
    QDir(m_dir.path()).mkdir("c dir");

    // The entry already in the vector has to stay in front, since list() appends and does not
    // clear.
    std::vector<URI> entries{URI("file:/kept")};
    ASSERT_EQ(m_io.list(location(""), entries), CaError::nullError);
    const QString dir = QDir(m_dir.path()).absolutePath();
    const std::vector<QString> once{"/kept",         dir + "/.",     dir + "/..",
                                    dir + "/a.txt", dir + "/B.xml", dir + "/c dir"};
    EXPECT_EQ(pathsOf(entries), once);

    // Listing again adds the entries a second time.
    ASSERT_EQ(m_io.list(location("c dir/.."), entries), CaError::nullError);
    // The second listing adds the directory's five entries but not "/kept", so six become eleven,
    // which is 2 * 6 - 1.
    EXPECT_EQ(entries.size(), 2 * once.size() - 1);
}

TEST_F(FileIOTest, ListingAMissingDirectoryNamesThePathAsGiven)
{
    // The relative path shows that the message repeats the caller's spelling and not a path made
    // absolute.
    for (const char* given : {"/no/such/dir", "no/such/relative/dir"}) {
        std::vector<URI> entries{URI("file:/kept")};
        const CaError error = m_io.list(URI(QString("file:") + given), entries);
        EXPECT_EQ(error.getId(), IO::uriNotFoundError);
        EXPECT_EQ(error.getMessage(), std::string("Directory does not exist: ") + given);
        EXPECT_EQ(entries.size(), 1u);
    }
}

TEST_F(FileIOTest, ListingAFolderThatCannotBeReadGivesTheSystemsReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may read any folder; run as a plain user for this case";
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("closed"));
    // Without the read bit the folder still exists and can be entered, so the failure has to come
    // from reading it and not from the check for a missing directory.
    ASSERT_TRUE(QFile::setPermissions(path("closed"), QFile::WriteOwner | QFile::ExeOwner));
    std::vector<URI> entries;
    const CaError error = m_io.list(location("closed"), entries);
    // Restored before the checks, so that the temporary directory can be removed whatever they
    // find.
    QFile::setPermissions(path("closed"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(error.getId(), IO::permissionError);
    EXPECT_EQ(error.getMessage(), "The folder " + path("closed").toStdString() + " could not be read: Permission denied");
    EXPECT_TRUE(entries.empty());
}

TEST_F(FileIOTest, StreamsAndRemovalRefuseLocationsOfOtherTransports)
{
    writeBytes(path("f"), "content");
    // The last entry is a bare path: a location without a scheme is refused too and not taken for
    // a file.
    const URI refused[] = {URI(), URI("ftp:" + path("f")), URI("file+gz"), URI(path("f"))};
    for (const URI& uri : refused) {
        std::istringstream in("unchanged");
        std::ostringstream out("new");
        EXPECT_EQ(m_io.loadStream(uri, in).getId(), IO::invalidDataError) << uri.toString().toStdString();
        EXPECT_EQ(m_io.storeStream(uri, out).getId(), IO::invalidDataError);
        EXPECT_EQ(m_io.remove(uri).getId(), IO::invalidDataError);
        EXPECT_EQ(in.str(), "unchanged");
    }
    EXPECT_EQ(bytesOf(path("f")), "content");

    // The schemes after the access scheme do not matter.
    std::ostringstream out("via codec scheme");
    std::istringstream in;
    EXPECT_EQ(m_io.storeStream(location("f", "file++xml"), out), CaError::nullError);
    // Loading through "file+gz+xml" gives back the plain text stored through "file++xml", so the
    // filter scheme starts no decompression at this level.
    EXPECT_EQ(m_io.loadStream(location("f", "file+gz+xml"), in), CaError::nullError);
    EXPECT_EQ(in.str(), "via codec scheme");
    EXPECT_EQ(m_io.remove(location("f", "file++xml")), CaError::nullError);
    EXPECT_FALSE(QFile::exists(path("f")));
}

TEST_F(FileIOTest, StoredBytesLoadBackWhole)
{
    // The length is given because the constructor would otherwise stop at the embedded null; the
    // ninth byte is the literal's own terminator.
    const std::string binary("a\0b\r\n\xff\x01z", 9);
    const std::string contents[] = {"", "text", binary, std::string(100000, 'x')};
    for (const std::string& content : contents) {
        std::ostringstream out(content);
        // Each round writes the same file, so from the second on a store also replaces existing
        // content; the space in the name exercises the encoding.
        ASSERT_EQ(m_io.storeStream(location("data bin"), out), CaError::nullError);
        std::istringstream in("previous content");
        ASSERT_EQ(m_io.loadStream(location("data bin"), in), CaError::nullError);
        EXPECT_EQ(in.str(), content);
        // The read position must be at the start, or the caller's first extraction would miss
        // content.
        EXPECT_EQ(in.tellg(), 0);
    }
    // A longer file is replaced, not overwritten in part.
    writeBytes(path("short"), "a much longer previous content");
    std::ostringstream out("new");
    ASSERT_EQ(m_io.storeStream(location("short"), out), CaError::nullError);
    EXPECT_EQ(bytesOf(path("short")), "new");
    // A temporary file left behind by a store would show up here as a third name.
    EXPECT_EQ(namesIn(m_dir.path()), QStringList({"data bin", "short"}));
}

TEST_F(FileIOTest, LoadingFillsAStreamThatWasReadToItsEnd)
{
    writeBytes(path("f"), "42");
    // Extracting the only number runs into the end of the buffer and sets eofbit. If loadStream
    // left that bit set, the next extraction would fail and value would stay 7.
    std::istringstream in("7");
    int value = 0;
    in >> value;
    ASSERT_TRUE(in.eof());
    ASSERT_EQ(m_io.loadStream(location("f"), in), CaError::nullError);
    in >> value;
    EXPECT_EQ(value, 42);
}

TEST_F(FileIOTest, FailedOrBadStreamsAreLeftAlone)
{
    writeBytes(path("f"), "content");
    // eofbit is not among these states, because a stream read to its end may be loaded again, as
    // the test above shows.
    for (std::ios::iostate state : {std::ios::failbit, std::ios::badbit}) {
        std::istringstream in("unchanged");
        in.setstate(state);
        EXPECT_EQ(m_io.loadStream(location("f"), in).getId(), IO::invalidDataError);
        EXPECT_EQ(in.str(), "unchanged");

        std::ostringstream out("new");
        out.setstate(state);
        EXPECT_EQ(m_io.storeStream(location("f"), out).getId(), IO::invalidDataError);
        EXPECT_EQ(bytesOf(path("f")), "content");
    }
}

TEST_F(FileIOTest, FilesThatCannotBeOpenedAreNamedInTheError)
{
    QDir(m_dir.path()).mkdir("dir");
    writeBytes(path("file"), "content");
    // The last path uses a regular file as if it were a directory, so it fails although its first
    // part exists.
    const QString unopenable[] = {path("missing"), path("dir"), path("missing dir/f"), path("file/f")};
    for (const QString& file : unopenable) {
        std::istringstream in("unchanged");
        const CaError loaded = m_io.loadStream(URI::createFileURI("", file), in);
        EXPECT_EQ(loaded.getId(), IO::uriNotFoundError);
        EXPECT_EQ(loaded.getMessage(), file.toStdString());
        EXPECT_EQ(in.str(), "unchanged");
        // A missing file in an existing folder is an error for loading only; a store would simply
        // create it.
        if (file == path("missing"))
            continue;
        std::ostringstream out("new");
        const CaError stored = m_io.storeStream(URI::createFileURI("", file), out);
        EXPECT_EQ(stored.getId(), IO::uriNotFoundError) << file.toStdString();
        // With the system's reason.
        const std::string named = file.toStdString() + ": ";
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix; the size check after it demands that a reason follows.
        EXPECT_EQ(stored.getMessage().rfind(named, 0), 0u) << stored.getMessage();
        EXPECT_GT(stored.getMessage().size(), named.size()) << stored.getMessage();
    }
}

TEST_F(FileIOTest, FailingWritesAreReportedAndLeaveThePreviousFileIntact)
{
    // A device is never opened to be written in place: a named pipe would
    // wait for a reader, and give it what was written.
    std::ostringstream out("bytes");
    // The refusal comes before any byte is written, hence uriNotFoundError here and
    // connectionError for the write that breaks off below.
    const CaError full = m_io.storeStream(URI("file:/dev/full"), out);
    EXPECT_EQ(full.getId(), IO::uriNotFoundError);
    EXPECT_EQ(full.getMessage(), "/dev/full: it is not a regular file");

    // A disk that fills up while the new content is written.
    const QByteArray previous(200, 'p');
    // The old 200 bytes lie below the limit of 1024 and the new 4096 above it, so the store fails
    // after the target was accepted. It has to be written before the limit applies.
    writeBytes(path("f"), previous);
    std::ostringstream larger(std::string(4096, 'n'));
    {
        const krv::test::FileSizeLimit diskFull(1024);
        EXPECT_EQ(m_io.storeStream(location("f"), larger).getId(), IO::connectionError);
    }
    EXPECT_EQ(bytesOf(path("f")), previous);
    EXPECT_EQ(namesIn(m_dir.path()), QStringList{"f"});
}

TEST_F(FileIOTest, AStoreToALinkReplacesTheFileItLeadsToAndTheLinkStays)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("elsewhere"));
    writeBytes(path("elsewhere/target"), "previous");
    ASSERT_TRUE(QFile::link(path("elsewhere/target"), path("step")));
    // Two links in a row, "link" to "step" to the target: following only one of them would replace
    // "step" by a regular file.
    ASSERT_TRUE(QFile::link(path("step"), path("link")));
    std::ostringstream out("new content");
    ASSERT_EQ(m_io.storeStream(location("link"), out), CaError::nullError);
    EXPECT_EQ(bytesOf(path("elsewhere/target")), "new content");
    EXPECT_TRUE(QFileInfo(path("link")).isSymLink());
    EXPECT_TRUE(QFileInfo(path("step")).isSymLink());
    EXPECT_EQ(namesIn(path("elsewhere")), QStringList{"target"});

    // A chain that never ends is refused, and its links stay.
    ASSERT_TRUE(QFile::link(path("loop b"), path("loop a")));
    // Closes the circle; until this call "loop a" points to a name that does not exist yet.
    ASSERT_TRUE(QFile::link(path("loop a"), path("loop b")));
    std::ostringstream looped("bytes");
    const CaError error = m_io.storeStream(location("loop a"), looped);
    EXPECT_NE(error, CaError::nullError);
    EXPECT_TRUE(QFileInfo(path("loop a")).isSymLink());
    EXPECT_TRUE(QFileInfo(path("loop b")).isSymLink());
    // Links that lead nowhere are listed among the system's entries.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList({"elsewhere", "link", "loop a", "loop b", "step"}));
}

TEST_F(FileIOTest, RemovalFailuresAreMappedFromTheSystemError)
{
    QDir(m_dir.path()).mkdir("dir");
    writeBytes(path("file"), "content");
    struct Case
    {
        QString path;
        int number;
        const std::string& id;
    };
    // On Linux unlinking a directory gives EISDIR, where POSIX names EPERM, so the second row
    // depends on the platform.
    const Case cases[] = {
        {path("missing"), ENOENT, IO::connectionError},
        {path("dir"), EISDIR, IO::uriNotFoundError},
        {path("file/below"), ENOTDIR, IO::invalidDataError},
    };
    for (const Case& c : cases) {
        const CaError error = m_io.remove(URI::createFileURI("", c.path));
        EXPECT_EQ(error.getId(), c.id) << c.path.toStdString();
        EXPECT_EQ(error.getMessage(), std::strerror(c.number));
    }
    EXPECT_EQ(m_io.remove(location("file")), CaError::nullError);
    // The directory whose removal failed is still there, while the regular file is gone.
    EXPECT_EQ(namesIn(m_dir.path()), QStringList{"dir"});
}

TEST_F(FileIOTest, NewLocationsAreUniqueNamesInACreatedRepository)
{
    // None of the three nested folders exists yet, so the call has to create the parents as well.
    const URI repository = URI("file+gz+xml:" + path("a/b/c"));
    const URI first = m_io._createUri(repository, "Slice");
    const URI second = m_io._createUri(repository, "Slice");
    EXPECT_TRUE(QDir(path("a/b/c")).exists());
    // Only a name is handed out: no file is created to reserve it, so the two names must differ
    // without help from the disk.
    EXPECT_TRUE(namesIn(path("a/b/c")).isEmpty());
    EXPECT_NE(first, second);
    for (const URI& uri : {first, second}) {
        // The filter stays; the codec does not.
        EXPECT_EQ(uri.scheme(), "file+gz+");
        EXPECT_TRUE(uri.path().startsWith(path("a/b/c/Slice_"))) << uri.path().toStdString();
        // Takes the text after the last underscore; a bare "Slice_" without a distinguishing part
        // would fail.
        EXPECT_FALSE(uri.path().section('_', -1).isEmpty());
    }

    // Through the core's front end, which drops filter and codec.
    const URI viaCore = IO::createUri(URI("file++xml:" + path("d")), "Data");
    EXPECT_EQ(viaCore.scheme(), "file");
    EXPECT_TRUE(viaCore.path().startsWith(path("d/Data_")));
}

TEST_F(FileIOTest, NoNewLocationOutsideAUsableRepository)
{
    writeBytes(path("file"), "content");
    struct Case
    {
        URI repository;
        QString prefix;
    };
    // The first row fails because of the folder, the others because the prefix has a separator or
    // is "..", which would lead out of the repository or below it.
    const Case cases[] = {
        {URI("file:" + path("file/sub")), "Slice"},  // a regular file is in the way
        {URI("file:" + path("repo")), "../Slice"},
        {URI("file:" + path("repo")), "sub/Slice"},
        {URI("file:" + path("repo")), "..\\Slice"},  // becomes a separator in a location
        {URI("file:" + path("repo")), ".."},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(m_io._createUri(c.repository, c.prefix).isValid()) << c.prefix.toStdString();
    // "repo" is absent as well, so a refused prefix must be noticed before the repository is
    // created.
    EXPECT_EQ(namesIn(m_dir.path()), QStringList{"file"});
}

TEST_F(FileIOTest, TheRepositoryOfALocationIsItsDirectoryWithTheSameSchemes)
{
    struct Case
    {
        const char* location;
        const char* repository;
    };
    // Query, fragment and host are carried over. At the edges, the parent of a file in the root is
    // the root itself, and a bare relative name gives ".".
    const Case cases[] = {
        {"file++xml:/data/PatientDataBase/patient_1.xml", "file++xml:/data/PatientDataBase"},
        {"file:/data/Binary%20Data/Slice_1?x=1#f", "file:/data/Binary%20Data?x=1#f"},
        {"file://host/data/a.xml", "file://host/data"},
        {"file:/a.xml", "file:/"},
        {"file:a.xml", "file:."},
    };
    for (const Case& c : cases) {
        // The expected text passes through URI too, so both sides are spelled the same way, for
        // instance in their percent-encoding.
        const QString repository = URI(c.repository).toString();
        EXPECT_EQ(m_io._repositoryUri(URI(c.location)).toString(), repository) << c.location;
        // Unlike IO::createUri, this front end keeps filter and codec.
        EXPECT_EQ(IO::repositoryUri(URI(c.location)).toString(), repository);
    }
    EXPECT_TRUE(m_io.isLocal());
}
