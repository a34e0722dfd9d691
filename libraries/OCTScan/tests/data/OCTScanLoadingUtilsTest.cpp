/*
 * Exercises the helpers that bring a device export into the binary data folder: picking the XML
 * and image files, copying them into a new numbered folder, reading patient and time from the XML
 * and building scan URIs. Most copy tests write a synthetic export, collect its files through
 * exportFiles, and pass an opened source folder plus bare file names to AutoCopyFiles. Results are
 * checked by bytes, by exact messages and by what remains in the target folder. Tests that replace
 * the clock, the walk's step hook or a setting share that state with the code they call, so they
 * put it back afterwards.
 */
#include "data/OCTScanLoadingUtils.h"

#include "Base/Clock.h"
#include "Base/Exception.h"
#include "Base/Settings.h"
#include "Base/URI.h"
#include "ExceptionText.h"
#include "ExportFixture.h"
#include "FileBytes.h"
#include "FileSizeLimit.h"
#include "IO/FolderWalk.h"
#include "IO/RepositoryFolder.h"
#include "IO/RepositoryFolders.h"
#include "QtPrinters.h"
#include "SyntheticExport.h"
#include "data/OCTDecoderHeidelbergXML.h"

#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrlQuery>


#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <unistd.h>

using krv::test::bytesOf;
using krv::test::messageOf;
using krv::test::namesIn;
using krv::test::writeBytes;

namespace {

const std::string copyPrefix = "OCTScan/src/data/OCTScanLoadingUtils.cpp::OCTScanLoadingUtils::AutoCopyFiles: ";
const std::string patientPrefix =
    "OCTScan/src/data/OCTScanLoadingUtils.cpp::OCTScanLoadingUtils::GetPatientInfoFromXML: ";
// The time part of a copy folder's name, down to the second. A number follows it, which keeps
// copies made within the same second apart.
const QString stampFormat = QStringLiteral("yyyy_MM_dd_hh_mm_ss");

// Returns a null element if the XML has no Series. A parse failure is recorded with EXPECT, since
// ASSERT cannot be used in a function that returns a value. The caller provides the document, so
// the tree stays with the caller while the element is in use.
QDomElement firstSeries(const QString& xmlPath, QDomDocument& document)
{
    EXPECT_TRUE(OCTDecoderHeidelbergXML::parseDocument(bytesOf(xmlPath), document));
    return document.elementsByTagName("Series").at(0).toElement();
}

// The XML file of an export and the image files its first series names, as
// the loading widget hands them to the copy.
QStringList exportFiles(const QString& xmlPath)
{
    QDomDocument document;
    const QString folder = QFileInfo(xmlPath).absolutePath();
    // The XML comes first and the images follow in the order of the series, so index 1 is the
    // first image. Other tests rely on this.
    QStringList files{xmlPath};
    for (const QString& name : OCTScanLoadingUtils::getImageFileNames(firstSeries(xmlPath, document)))
        files.append(folder + "/" + name);
    return files;
}

// The files at paths, which lie in one folder, as the copy takes them: that
// folder opened as the user chose it, and their names.
struct Sources
{
    krv::OpenFolder folder;
    QStringList names;
};

// Takes the folder from the first path and uses folderWithoutPaths only for an empty list, where
// no path could tell it. The folder is opened here, before the copy starts, and later renames of
// its path do not change which folder is meant.
Sources sourcesOf(const QStringList& paths, const QString& folderWithoutPaths)
{
    const QString folder = paths.isEmpty() ? folderWithoutPaths : QFileInfo(paths.first()).absolutePath();
    Sources sources{krv::FolderWalk::openChosen(folder, nullptr), {}};
    EXPECT_TRUE(sources.folder.isOpen()) << folder.toStdString();
    for (const QString& path : paths) {
        // Only the file name is handed on, so a path from another folder would silently stand for
        // a different file. The check makes such a test fail.
        EXPECT_EQ(QFileInfo(path).absolutePath(), folder) << "one folder";
        sources.names << QFileInfo(path).fileName();
    }
    return sources;
}

QStringList copyPaths(const QStringList& paths, const QString& defaultFolder, bool showMessages,
                      const QString& prefix)
{
    // The temporary directory merely serves as a source that can be opened when there are no
    // paths.
    const Sources sources = sourcesOf(paths, QDir::tempPath());
    return OCTScanLoadingUtils::AutoCopyFiles(sources.folder, sources.names, defaultFolder, showMessages, prefix);
}

// The folder that a copy went to, with its trailing "/".
QString folderOf(const QStringList& copied)
{
    // Any copied path will do, as all files of one copy share a folder. An empty list gives an
    // empty string.
    return copied.isEmpty() ? QString() : QFileInfo(copied.front()).absolutePath() + "/";
}

// Adds the target side to the export fixture. The repository lies under the test's root but is not
// created here: a copy makes it when needed, and tests that list or rename it beforehand create it
// themselves.
class OCTScanLoadingUtilsTest : public krv::test::ExportTest
{
protected:
    QString repository() const { return root() + "/BinaryData"; }

    QStringList copy(const QStringList& paths) const
    {
        return copyPaths(paths, repository(), false, "HRA_XML_");
    }
};

// The clock that names the copies' folders stands still at a time while
// this lives, however long the machine takes.
class FixedClock
{
public:
    // Copying is ruled out because the destructor of the first copy to go would release the clock
    // while another still counts on it.
    explicit FixedClock(const QDateTime& time) { krv::Clock::setFixedTime(time); }
    // An invalid time ends the standstill and lets the clock run again.
    ~FixedClock() { krv::Clock::setFixedTime(QDateTime()); }
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
};

} // namespace

TEST_F(OCTScanLoadingUtilsTest, CopiesTheExportIntoNumberedFoldersKeepingTheFileNames)
{
    const krv::test::ExportTruth truth = writeExport(krv::test::ExportShape());
    const QStringList files = exportFiles(truth.xmlPath);
    // One file per B-scan, plus the XML and the localizer image.
    ASSERT_EQ(files.size(), truth.bScans.size() + 2);

    // Two copies within one second, however long each takes on a busy
    // machine: the clock that names the folders stands still.
    const FixedClock fixedClock(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    const QStringList first = copy(files);
    const QStringList second = copy(files);
    // Cuts the three characters "_1/" off the end, which leaves prefix and time. The second copy
    // must share that base and differ only in its number.
    const QString base = folderOf(first).chopped(3);
    EXPECT_EQ(folderOf(first), base + "_1/");
    EXPECT_EQ(folderOf(second), base + "_2/");
    const QRegularExpression name("^" + QRegularExpression::escape(repository())
                                  + "/HRA_XML_\\d{4}_\\d\\d_\\d\\d_\\d\\d_\\d\\d_\\d\\d$");
    EXPECT_TRUE(name.match(base).hasMatch()) << base.toStdString();
    EXPECT_EQ(namesIn(repository()).size(), 2);

    ASSERT_EQ(first.size(), files.size());
    for (int i = 0; i < files.size(); ++i) {
        EXPECT_EQ(first[i], folderOf(first) + QFileInfo(files[i]).fileName());
        EXPECT_EQ(bytesOf(first[i]), bytesOf(files[i])) << files[i].toStdString();
    }
    // Nothing beyond the files asked for lies in the new folder.
    EXPECT_EQ(namesIn(folderOf(first)).size(), files.size());
}

// Add Data and the batch import copy an export into the binary data
// folder as they opened and compared it: another folder that takes its name
// after the comparison gets nothing of the copy, which lands in the folder
// compared, and the copies are named by the folder's path.
TEST_F(OCTScanLoadingUtilsTest, ACopyGoesIntoTheBinaryDataFolderAsComparedWhateverTakesItsName)
{
    const krv::test::ExportTruth truth = writeExport(krv::test::ExportShape());
    const QStringList files = exportFiles(truth.xmlPath);
    ASSERT_TRUE(QDir().mkpath(repository()));
    const QString key = "Korvel/Application/BinaryDataBaseUri";
    // The setting outlives the test, so its former value is kept and written back at the end.
    const QString before = krv::Settings::get(key, QString());
    krv::Settings::set(key, krv::URI::createFileURI("", repository()).toString());
    // Opens and compares the folder while it still has its own name. What happens to the name
    // afterwards must not matter to the copy.
    const krv::RepositoryFolder folder =
        krv::RepositoryFolders::open(krv::RepositoryFolders::Repository::BinaryData, krv::RepositoryFolders::Teller::Caller);
    ASSERT_TRUE(folder.isUsable()) << folder.problem().toStdString();

    const QString away = root() + "/away";
    // The opened folder moves to "away" and an empty one takes its name. A copy that looked the
    // path up again would write into the empty one.
    ASSERT_TRUE(QDir().rename(repository(), away));
    ASSERT_TRUE(QDir().mkdir(repository()));
    // The second argument is not used here, because the list of files is not empty.
    const Sources sources = sourcesOf(files, QString());
    const QStringList copied =
        OCTScanLoadingUtils::AutoCopyFiles(sources.folder, sources.names, folder.folder(), false, "HRA_XML_");
    ASSERT_EQ(copied.size(), files.size());
    EXPECT_EQ(namesIn(repository()), QStringList()) << "nothing in the folder that took the name";
    const QString made = QFileInfo(QFileInfo(copied.first()).path()).fileName();
    // The returned paths are built from the name the folder was opened by, although the bytes now
    // lie below "away".
    EXPECT_EQ(QFileInfo(copied.first()).path(), repository() + "/" + made);
    for (int i = 0; i < files.size(); ++i)
        EXPECT_EQ(bytesOf(away + "/" + made + "/" + QFileInfo(copied[i]).fileName()), bytesOf(files[i]));
    krv::Settings::set(key, before);
}

// Another user exchanges an image file of the export for a link to a
// private file, or the export's folder for a link to a private folder that
// holds files of the same names, after the copy looked at the file and
// before it opened it: nothing private is copied; a link met stops the copy,
// which says it was a link, and the folder is the one the user chose.
TEST_F(OCTScanLoadingUtilsTest, ALinkSwappedInBetweenTheLookAndTheOpenIsNeverFollowed)
{
    struct Case
    {
        const char* what;
        // Swaps the file path of the export's folder for a link to a
        // private one; private is a private folder of the same names.
        std::function<void(const QString& path, const QString& privateFolder)> swap;
        // Whether the copy goes on, from the folder as chosen.
        bool copied;
    };
    // Returns nothing, as ASSERT requires, and passes both paths in the encoding of the file
    // system.
    const auto link = [](const QString& target, const QString& at) {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(at).constData()), 0);
    };
    const Case cases[] = {
        {"an image file",
         [&](const QString& path, const QString& privateFolder) {
             // The real file is moved aside rather than deleted, so the link can take its name.
             ASSERT_TRUE(QFile::rename(path, path + ".real"));
             link(privateFolder + "/" + QFileInfo(path).fileName(), path);
         },
         false},
        {"the export's folder",
         [&](const QString& path, const QString& privateFolder) {
             const QString folder = QFileInfo(path).absolutePath();
             // The opened source folder follows the rename to ".real", while its old path now
             // leads to the private folder. The copy is expected to go on from the opened one.
             ASSERT_TRUE(QDir().rename(folder, folder + ".real"));
             link(privateFolder, folder);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const krv::test::ExportTruth truth = writeExport(krv::test::ExportShape());
        const QStringList files = exportFiles(truth.xmlPath);
        const QString privateFolder = root() + "/private";
        ASSERT_TRUE(QDir().mkpath(privateFolder));
        // The private files bear the names of the export's files, so following a link would
        // succeed without an error and only the content "private" would betray it.
        for (const QString& file : files)
            writeBytes(privateFolder + "/" + QFileInfo(file).fileName(), "private");
        ASSERT_TRUE(QDir().mkpath(repository()));
        // Index 1 is the first image the series names, after the XML at index 0.
        const QString swapped = QFileInfo(files.at(1)).fileName();
        int swaps = 0;
        // Called by the walk with a folder and a name as it takes a step. The counter rises only
        // when the name matches: the first match sees 0 and swaps, a later one sees 1 and returns.
        krv::FolderWalk::setStepSeam([&](const krv::OpenFolder& folder, const QString& name) {
            if (name != swapped || swaps++ > 0)
                return;
            c.swap(folder.pathOf(name), privateFolder);
        });
        QStringList copied;
        const std::string message = messageOf<krv::IOFailure>([&] { copied = copy(files); });
        // Taken out before any assertion can leave the loop body, because the hook refers to local
        // variables of this pass.
        krv::FolderWalk::setStepSeam({});
        // Exactly one: 0 would mean the swap never took place and the case proved nothing, 2 that
        // the file was stepped to again.
        EXPECT_EQ(swaps, 1) << "the copy opened the file";
        if (c.copied) {
            EXPECT_EQ(message, "<no exception>");
            ASSERT_EQ(copied.size(), files.size());
            // The originals are compared under ".real", since their former path now leads through
            // the link.
            for (int i = 0; i < files.size(); ++i)
                EXPECT_EQ(bytesOf(copied[i]), bytesOf(QFileInfo(files[i]).absolutePath() + ".real/"
                                                      + QFileInfo(files[i]).fileName()));
        } else {
            // A search that may only match at position 0 tests how the message starts; the reason
            // is looked for separately.
            EXPECT_EQ(message.rfind("Could not copy file " + files.at(1).toStdString(), 0), 0u) << message;
            EXPECT_NE(message.find("Reason: It is a symbolic link, which is not followed."), std::string::npos)
                << message;
            EXPECT_EQ(namesIn(repository()), QStringList()) << "nothing of a stopped copy stays";
        }
        for (const QString& name : namesIn(repository())) {
            for (const QString& file : namesIn(repository() + "/" + name))
                EXPECT_NE(bytesOf(repository() + "/" + name + "/" + file), "private") << file.toStdString();
        }
        // Removes the private folder, the link and the renamed originals, so that the next case
        // can write its export to the same place.
        ASSERT_TRUE(QDir(root()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(exportFolder()));
    }
}

TEST_F(OCTScanLoadingUtilsTest, AFileNamedTwiceIsCopiedOnce)
{
    ASSERT_TRUE(QDir().mkpath(root() + "/a"));
    writeBytes(root() + "/a/scan.xml", "first");
    const QStringList copied = copy({root() + "/a/scan.xml", root() + "/a/scan.xml"});
    // The result still has one entry per name given, and both entries point to the single copy. A
    // second copy under the same name must not count as a collision.
    ASSERT_EQ(copied.size(), 2);
    EXPECT_EQ(copied[0], copied[1]);
    EXPECT_EQ(bytesOf(copied[0]), "first");
}

TEST_F(OCTScanLoadingUtilsTest, AnEmptyListStillMakesTheFolderAndMissingParentsAreCreated)
{
    const QString deep = root() + "/not/yet/there";
    // The clock runs in this test, so the second may change during the copy. The stamps taken
    // before and after give the two names that are possible.
    const QString before = QDateTime::currentDateTime().toString(stampFormat);
    EXPECT_TRUE(copyPaths({}, deep, false, "HRA_XML_").isEmpty());
    const QString after = QDateTime::currentDateTime().toString(stampFormat);
    const QStringList made = namesIn(deep);
    ASSERT_EQ(made.size(), 1);
    EXPECT_TRUE(made.front() == "HRA_XML_" + before + "_1" || made.front() == "HRA_XML_" + after + "_1")
        << made.front().toStdString();
    EXPECT_TRUE(QFileInfo(deep + "/" + made.front()).isDir());

    // Without a prefix the folder is named by the time alone.
    copyPaths({}, deep, false, "");
    // Starting with a digit, the name without a prefix is listed before "HRA_XML_", which is why
    // the front entry is the new one.
    EXPECT_EQ(namesIn(deep).size(), 2);
    EXPECT_TRUE(namesIn(deep).front().startsWith(QDateTime::currentDateTime().toString("yyyy_")));
}

TEST_F(OCTScanLoadingUtilsTest, AnEmptyDefaultFolderIsRefusedInBothModes)
{
    // The folder is checked before the source file matters: "x" does not exist, yet the message is
    // about the folder. Asking for messages does not replace the exception either.
    for (bool showMessages : {false, true}) {
        EXPECT_EQ(messageOf<krv::Assertion>([&] {
                      copyPaths({root() + "/x"}, "", showMessages, "HRA_XML_");
                  }),
                  copyPrefix + "Default folder is empty.");
    }
}

TEST_F(OCTScanLoadingUtilsTest, FailuresRaiseIOFailureAndLeaveNoFolderBehind)
{
    const krv::test::ExportTruth truth = writeExport(krv::test::ExportShape());
    const QStringList files = exportFiles(truth.xmlPath);
    const QString outside = root() + "/private.txt";
    writeBytes(outside, "not part of the export");
    // All the odd entries are placed inside the export folder, because the sources of one copy
    // must share a folder.
    ASSERT_TRUE(QFile::link(outside, exportFolder() + "/link.png"));
    ASSERT_TRUE(QDir().mkpath(repository()));
    writeBytes(root() + "/plain-file", "");

    struct Case
    {
        const char* what;
        QString defaultFolder;
        QStringList paths;
        // The expected message, given the folder the copy went to.
        std::function<std::string(const QString&)> message;
        // Set where the failure comes from file permissions, which the superuser passes over.
        bool needsNonRoot;
        bool readOnlyRepository = false;
    };
    // The file and why it was not copied, in the system's words where it
    // has them; no location of a copy, as none stays.
    const auto copyFailure = [](const QString& source, const QString&, const QString& reason) {
        return [=](const QString&) {
            return QString("Could not copy file %1. Reason: %2").arg(source, reason).toStdString();
        };
    };
    ASSERT_TRUE(QDir().mkpath(exportFolder() + "/inner"));
    const QString missing = exportFolder() + "/B999.png";
    const QString unreadable = exportFolder() + "/unreadable.png";
    writeBytes(unreadable, "no one may read this");
    // No permission at all, not even for the owner, so opening the file fails though it is plainly
    // there.
    ASSERT_TRUE(QFile::setPermissions(unreadable, QFileDevice::Permissions()));
    // In the cases with a bad source it is listed last, after files that can be copied. The folder
    // is then already partly filled when the failure comes, and must still disappear.
    const Case cases[] = {
        {"missing file half-way", repository(), QStringList(files) << missing,
         copyFailure(missing, "B999.png", "No such file or directory"), false},
        {"link out of the export", repository(), QStringList(files) << exportFolder() + "/link.png",
         copyFailure(exportFolder() + "/link.png", "link.png", "It is a symbolic link, which is not followed."),
         false},
        {"a folder in place of a file", repository(), QStringList(files) << exportFolder() + "/inner",
         copyFailure(exportFolder() + "/inner", "inner", "It is a folder, not a file."), false},
        {"an unreadable file", repository(), QStringList(files) << unreadable,
         copyFailure(unreadable, "unreadable.png", "Permission denied"), true},
        {"repository is a file", root() + "/plain-file", files,
         [&](const QString& folder) {
             return copyPrefix + "Could not create directory " + folder.toStdString() + " in default folder "
                    + (root() + "/plain-file").toStdString();
         },
         false},
        {"repository cannot be made", root() + "/plain-file/below", files,
         [&](const QString&) {
             return copyPrefix + "Could not create directory " + (root() + "/plain-file/below").toStdString();
         },
         false},
        // A place where no directory can be made, not even by the superuser.
        {"read-only file system", "/proc/self", files,
         [&](const QString& folder) {
             return copyPrefix + "Could not create directory " + folder.toStdString() + " in default folder /proc/self";
         },
         false},
        {"read-only repository", repository(), files,
         [&](const QString& folder) {
             return copyPrefix + "Could not create directory " + folder.toStdString() + " in default folder "
                    + repository().toStdString();
         },
         true, true},
    };
    for (const Case& c : cases) {
        if (c.needsNonRoot && geteuid() == 0) {
            std::cout << "Skipped '" << c.what << "': permissions do not bind the superuser." << std::endl;
            continue;
        }
        if (c.readOnlyRepository) {
            // Reading and entering stay allowed, so the folder can still be listed and only making
            // something in it fails.
            ASSERT_TRUE(QFile::setPermissions(repository(), QFile::ReadOwner | QFile::ExeOwner));
        }
        // Compared with the listing after the failure. It also keeps number 1 free for the next
        // case, which the expected folder names depend on.
        const QStringList before = namesIn(c.defaultFolder);
        const QString stamp = QDateTime::currentDateTime().toString(stampFormat);
        const std::string message = messageOf<krv::IOFailure>(
            [&] { copyPaths(c.paths, c.defaultFolder, false, "HRA_XML_"); });
        const QString after = QDateTime::currentDateTime().toString(stampFormat);
        const QString folder = c.defaultFolder + "/HRA_XML_" + stamp + "_1/";
        const QString laterFolder = c.defaultFolder + "/HRA_XML_" + after + "_1/";
        // Either stamp is accepted, as the second may have changed between taking it and naming
        // the folder.
        EXPECT_TRUE(message == c.message(folder) || message == c.message(laterFolder)) << c.what << ": " << message;
        EXPECT_EQ(namesIn(c.defaultFolder), before) << c.what;
        // Given back after every case, because the following ones and the clean-up need to write
        // here.
        QFile::setPermissions(repository(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The file outside the export was neither copied through the link nor written to.
    EXPECT_EQ(bytesOf(outside), "not part of the export");
}

TEST_F(OCTScanLoadingUtilsTest, ACopyThatRunsOutOfSpaceLeavesNoFolderBehind)
{
    const krv::test::ExportTruth truth = writeExport(krv::test::ExportShape());
    QStringList files = exportFiles(truth.xmlPath);
    // Smallest first: the files before the largest fit, the largest does not.
    std::sort(files.begin(), files.end(),
              [](const QString& a, const QString& b) { return QFileInfo(a).size() < QFileInfo(b).size(); });
    // Used as the limit in bytes: a file of exactly this size can still be written, and any larger
    // one cannot.
    const qint64 smallest = QFileInfo(files.front()).size();
    ASSERT_LT(smallest, QFileInfo(files.back()).size());
    ASSERT_TRUE(QDir().mkpath(repository()));
    std::string message;
    {
        // The inner block ends the limit before the checks run, so it binds nothing but the copy.
        const krv::test::FileSizeLimit limit(static_cast<rlim_t>(smallest));
        message = messageOf<krv::IOFailure>([&] { copy(files); });
    }
    EXPECT_EQ(message.rfind("Could not copy file ", 0), 0u) << message;
    // The smallest file fits, so the one named in the message has to be another.
    EXPECT_EQ(message.find(files.front().toStdString()), std::string::npos) << message;
    // The system's own reason, which the copy used to drop.
    EXPECT_NE(message.find(". Reason: File too large"), std::string::npos) << message;
    EXPECT_TRUE(namesIn(repository()).isEmpty());
}

TEST_F(OCTScanLoadingUtilsTest, WhenEveryFolderNumberIsTakenNothingIsCopied)
{
    const krv::test::ExportTruth truth = writeExport(krv::test::ExportShape());
    // Every number of the second the copy is made in, however long the
    // machine takes to make them: the clock stands still meanwhile.
    const QDateTime now = QDateTime::currentDateTime();
    const FixedClock fixed(now);
    const QString base = repository() + "/HRA_XML_" + now.toString(stampFormat) + "_";
    // Takes the numbers 1 to 999, the whole range the copy tries. With one of them left free the
    // copy would succeed.
    for (int number = 1; number <= 999; ++number)
        ASSERT_TRUE(QDir().mkpath(base + QString::number(number)));
    const QStringList before = namesIn(repository());
    const std::string message = messageOf<krv::IOFailure>([&] { copy(exportFiles(truth.xmlPath)); });
    // Only the start and the "_1 to " of the range are checked, not the full wording.
    EXPECT_EQ(message.rfind(copyPrefix + "No free directory name " + repository().toStdString() + "/HRA_XML_", 0), 0u)
        << message;
    EXPECT_NE(message.find("_1 to "), std::string::npos) << message;
    EXPECT_EQ(namesIn(repository()), before);
}

TEST_F(OCTScanLoadingUtilsTest, ACopiedExportDecodesFromItsNewFolder)
{
    const krv::test::ExportTruth truth = writeExport(krv::test::ExportShape());
    const QStringList copied = copy(exportFiles(truth.xmlPath));
    const QString xml = OCTScanLoadingUtils::findXMLFile(copied);
    ASSERT_EQ(xml, folderOf(copied) + "export.xml");
    // With the original gone, images can only come from the copy. An XML that still led the
    // decoder to the old folder would fail below.
    ASSERT_TRUE(QDir(exportFolder()).removeRecursively());

    bool decoded = false;
    const auto decoder = decode(xml, truth.seriesId, decoded);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoder->getNumberOfBscans(), static_cast<unsigned int>(truth.bScans.size()));
    for (unsigned int i = 0; i < decoder->getNumberOfBscans(); ++i)
        EXPECT_FALSE(decoder->getBScanImage(i).isNull()) << i;
    EXPECT_TRUE(decoder->hasLocalizer());
}

TEST_F(OCTScanLoadingUtilsTest, TheDeviceExportSampleImportsAndDecodesFromTheCopy)
{
    const QString sample = QStringLiteral(KRV_DEVICE_EXPORT_SAMPLE "/test_dummy.xml");
    // The sample is data that may be absent on a machine, so the test is skipped there instead of
    // failing.
    if (!QFileInfo(sample).isFile())
        GTEST_SKIP() << "The device export sample is not at " << KRV_DEVICE_EXPORT_SAMPLE
                     << " (shared data beside the repository); skipped.";
    QDomDocument document;
    const QString seriesId = firstSeries(sample, document).firstChildElement("ID").text();
    const QStringList files = exportFiles(sample);
    // The XML, one localizer image and ten B-scan images, which agrees with the 10 B-scans decoded
    // below.
    EXPECT_EQ(files.size(), 12);
    const QStringList copied = copy(files);
    const QString xml = OCTScanLoadingUtils::findXMLFile(copied);
    ASSERT_EQ(xml, folderOf(copied) + "test_dummy.xml");

    bool decoded = false;
    const auto decoder = decode(xml, seriesId, decoded);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoder->getNumberOfBscans(), 10u);
    for (unsigned int i = 0; i < decoder->getNumberOfBscans(); ++i)
        EXPECT_FALSE(decoder->getBScanImage(i).isNull()) << i;
    EXPECT_TRUE(decoder->hasLocalizer());

    QString name;
    QDate birthDate;
    OCTScanLoadingUtils::GetPatientInfoFromXML(xml, name, birthDate);
    // Only that there is a name is checked, with no expected value spelled out.
    EXPECT_FALSE(name.isEmpty());
}

TEST_F(OCTScanLoadingUtilsTest, PatientNameAndBirthDateOfAnExport)
{
    const krv::test::ExportTruth truth = writeExport(krv::test::ExportShape());
    // Filled beforehand to show that a complete export replaces the text instead of adding to it.
    // The result is the first name, a blank and the last name.
    QString name = "kept";
    QDate birthDate;
    OCTScanLoadingUtils::GetPatientInfoFromXML(truth.xmlPath, name, birthDate);
    EXPECT_EQ(name, "Jane Doe");
    EXPECT_EQ(birthDate, QDate(1961, 4, 23));

    // Read in the encoding the export declares, as the decoder reads it.
    krv::test::ExportShape accented;
    // The escapes are the UTF-8 bytes of two accented letters. Each takes two bytes in UTF-8 but
    // one in ISO-8859-1, so reading in the wrong encoding would change the name.
    accented.firstNames = QString::fromUtf8("Zo\xc3\xab");
    accented.lastName = QString::fromUtf8("M\xc3\xbcller");
    for (const char* encoding : {"UTF-8", "ISO-8859-1"}) {
        accented.encoding = encoding;
        const krv::test::ExportTruth written = writeExport(accented);
        OCTScanLoadingUtils::GetPatientInfoFromXML(written.xmlPath, name, birthDate);
        EXPECT_EQ(name, QString::fromUtf8("Zo\xc3\xab M\xc3\xbcller")) << encoding;
        const auto decoder = decodeOrFail(written);
        // The patient reader and the decoder take the name from the same file by separate ways,
        // and must agree on it.
        EXPECT_EQ(decoder->getMetaInfo().value("Patient First Name").toString() + " "
                      + decoder->getMetaInfo().value("Patient Last Name").toString(),
                  name)
            << encoding;
    }
}

TEST_F(OCTScanLoadingUtilsTest, ExportsWithoutThePatientPartsAreRefused)
{
    const krv::test::ExportTruth truth = writeExport(krv::test::ExportShape());
    const QByteArray original = bytesOf(truth.xmlPath);
    // Each case replaces one piece of the XML. The name and date expected afterwards also apply
    // when an exception is thrown, as the outputs are filled step by step: first the date, then
    // the first name, then the last name.
    struct Case
    {
        const char* from;
        const char* to;
        std::string message; // empty: no failure
        QString name;
        QDate birthDate;
    };
    const std::string notAnExport = ", the XML might not be an HRA export.";
    // An empty element is refused, but a missing one is passed over: without FirstNames the old
    // text stays and gives "kept Doe". With an empty LastName the call throws after "Jane" is
    // already stored. Month 13 gives an invalid date and no failure.
    const Case cases[] = {
        {"<FirstNames>Jane</FirstNames>", "<FirstNames></FirstNames>", "Got no first name from XML" + notAnExport,
         "kept", QDate(1961, 4, 23)},
        {"<LastName>Doe</LastName>", "<LastName/>", "Got no last name from XML" + notAnExport, "Jane",
         QDate(1961, 4, 23)},
        {"<FirstNames>Jane</FirstNames>", "", "", "kept Doe", QDate(1961, 4, 23)},
        {"<LastName>Doe</LastName>", "", "", "Jane", QDate(1961, 4, 23)},
        {"<Month>04</Month>", "<Month>13</Month>", "", "Jane Doe", QDate()},
        {"<Birthdate>", "<Born>", "Got no birthdate from XML" + notAnExport, "kept", QDate(2000, 1, 1)},
        {"<Date><Year>1961", "<Day2><Year>1961", "Got empty birthdate from XML" + notAnExport, "kept",
         QDate(2000, 1, 1)},
        {"</BODY>", "</BOD>",
         "Could not set XML as content type. It is not well-formed XML: tag mismatch at line 11, column 33.", "kept",
         QDate(2000, 1, 1)},
    };
    for (const Case& c : cases) {
        // Starts again from the unedited bytes, so the cases do not add up.
        QByteArray edited = original;
        edited.replace(c.from, c.to);
        // The closing tag has to change too. Otherwise the XML would no longer be well-formed, and
        // the case would meet the parse error instead of the missing element.
        if (QByteArray(c.from) == "<Birthdate>")
            edited.replace("</Birthdate>", "</Born>");
        if (QByteArray(c.from) == "<Date><Year>1961")
            edited.replace("</Date></Birthdate>", "</Day2></Birthdate>");
        // Guards against a pattern that no longer occurs in the export, which would leave the case
        // testing nothing.
        ASSERT_NE(edited, original) << c.from;
        writeXml(truth, edited);
        QString name = "kept";
        // A date no export here contains, so an untouched output can be told from one that was
        // set.
        QDate birthDate(2000, 1, 1);
        const std::string message = messageOf<krv::ParsingError>(
            [&] { OCTScanLoadingUtils::GetPatientInfoFromXML(truth.xmlPath, name, birthDate); });
        EXPECT_EQ(message, c.message.empty() ? "<no exception>" : patientPrefix + c.message) << c.from;
        EXPECT_EQ(name, c.name) << c.from;
        EXPECT_EQ(birthDate, c.birthDate) << c.from;
    }

    const QString missing = root() + "/missing.xml";
    QString name;
    QDate birthDate;
    // A file that cannot be opened raises IOFailure, while unusable content raises ParsingError.
    EXPECT_EQ(messageOf<krv::IOFailure>([&] { OCTScanLoadingUtils::GetPatientInfoFromXML(missing, name, birthDate); }),
              patientPrefix + "Error opening path to XML: " + missing.toStdString() + ". It does not exist.");
}

TEST_F(OCTScanLoadingUtilsTest, ImageFileNamesNeverHoldAFolder)
{
    const krv::test::ExportTruth truth = writeExport(krv::test::ExportShape());
    QDomDocument exportDocument;
    // The localizer image comes before the B-scans, in the order of the series.
    QStringList expected{truth.localizerFileName};
    for (const krv::test::BScanTruth& bScan : truth.bScans)
        expected.append(bScan.fileName);
    EXPECT_EQ(OCTScanLoadingUtils::getImageFileNames(firstSeries(truth.xmlPath, exportDocument)), expected);

    // Names are cut at both kinds of slash, so "../../home/user/.ssh/id_rsa" yields just "id_rsa",
    // which is then looked up in the export's own folder.
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(
        "<Series>"
        "<Image><ImageData><ExamURL>C:\\Exports\\Exam 1\\B1.tif</ExamURL></ImageData></Image>"
        "<Image><ImageData><ExamURL>../../home/user/.ssh/id_rsa</ExamURL></ImageData></Image>"
        "<Image><ImageData><ExamURL>file:///\\\\domain\\folder\\NIR1.tif</ExamURL></ImageData></Image>"
        "<Image><ImageData><ExamURL>plain.png</ExamURL></ImageData></Image>"
        "<Image><ImageData><ExamURL>C:\\Exports\\..</ExamURL></ImageData></Image>"
        "<Image><ImageData><ExamURL>exam/.</ExamURL></ImageData></Image>"
        "<Image><ImageData><ExamURL>C:\\Exports\\</ExamURL></ImageData></Image>"
        "<Image><ImageData><Other><ExamURL>deeper.png</ExamURL></Other></ImageData></Image>"
        "<Image><Extension>PNG</Extension></Image>"
        "<Group><Image><ImageData><ExamURL>nested.png</ExamURL></ImageData></Image></Group>"
        "</Series>")));
    QStringList refused;
    // Images are found at any depth, as "nested.png" shows, but ExamURL must lie directly in
    // ImageData, so "deeper.png" is left out.
    EXPECT_EQ(OCTScanLoadingUtils::getImageFileNames(document.documentElement(), &refused),
              (QStringList{"B1.tif", "id_rsa", "NIR1.tif", "plain.png", "nested.png"}));
    // What ends in "..", "." or a slash leaves no usable file name and is reported unchanged. An
    // image without any ExamURL is neither a name nor a refusal.
    EXPECT_EQ(refused, (QStringList{"C:\\Exports\\..", "exam/.", "C:\\Exports\\"}));
}

TEST_F(OCTScanLoadingUtilsTest, ScanUrisKeepEveryCharacterOfTheirPathsAndIds)
{
    struct Case
    {
        QString folder;
        QString seriesId;
        QString text; // the URI's text, where it is simply the parts joined
    };
    // Where the text is left empty, the path or id holds a character with a meaning of its own in
    // a URI ("#", "?", "%" or "&"). Those cases are judged only by what decoding gives back.
    const Case cases[] = {
        {"plain", "4711", "file++hra:%1/plain/export.xml?seriesId=4711"},
        {"with blanks", "4711", "file++hra:%1/with blanks/export.xml?seriesId=4711"},
        {"exam #2", "4711", ""},
        {"why?", "4711", ""},
        {"100% done", "4711", ""},
        {"plain", "47&seriesId=11", ""},
        {"plain", "47#11", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString() + " / " + c.seriesId.toStdString());
        const QString folder = root() + "/" + c.folder;
        ASSERT_TRUE(QDir().mkpath(folder));
        krv::test::ExportShape shape;
        shape.seriesId = c.seriesId;
        const krv::test::ExportTruth truth = krv::test::writeSyntheticExport(folder, shape);

        const krv::URI uri = OCTScanLoadingUtils::scanUri(truth.xmlPath, c.seriesId);
        if (!c.text.isEmpty()) {
            EXPECT_EQ(uri.toString(), c.text.arg(root()));
        }
        EXPECT_EQ(uri.scheme(), "file++hra");
        EXPECT_EQ(uri.path(QUrl::FullyDecoded), truth.xmlPath);
        // Put in unescaped, "47&seriesId=11" would read as the id 47 followed by a second
        // parameter, and "47#11" as the id 47 with a fragment.
        EXPECT_EQ(QUrlQuery(uri).queryItemValue("seriesId", QUrl::FullyDecoded), c.seriesId);
        EXPECT_FALSE(uri.hasFragment());
        OCTDecoderHeidelbergXML decoder;
        decoder.setUris({uri});
        // Runs the URI through the real decoder, which must find both the file and the series from
        // it, not just parse it.
        EXPECT_TRUE(decoder.decode());
        EXPECT_EQ(decoder.getNumberOfBscans(), static_cast<unsigned int>(truth.bScans.size()));

        const QString image = folder + "/" + truth.bScans.front().fileName;
        const krv::URI imageUri = OCTScanLoadingUtils::imageUri(image);
        EXPECT_EQ(imageUri.scheme(), "file++dummy");
        EXPECT_EQ(imageUri.path(QUrl::FullyDecoded), image);
        EXPECT_FALSE(imageUri.hasQuery() || imageUri.hasFragment());
        // Several cases use the folder "plain", and each should start without the files of the one
        // before.
        QDir(folder).removeRecursively();
    }
}

// A copy by path into the binary data folder (as the scan loading names
// it) goes into that folder as compared. Moved away while the program runs,
// the folder is not made again in its place: nothing is copied, with the
// words that tell why; back, the copy goes there.
TEST(OCTScanLoadingUtils, ACopyIntoABinaryDataFolderThatWentMakesNothingInItsPlace)
{
    QTemporaryDir root;
    const QString folder = root.filePath("lab/BinaryData");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString source = root.filePath("export/scan.xml");
    ASSERT_TRUE(QDir().mkpath(root.filePath("export")));
    krv::test::writeBytes(source, "<HEYEX/>");
    const QString key = "Korvel/Application/BinaryDataBaseUri";
    const QString before = krv::Settings::get(key, QString());
    // Makes this folder the binary data repository. That is what sets it apart from any other
    // missing target, whose parents a copy would simply create.
    krv::Settings::set(key, krv::URI::createFileURI("", folder).toString());
    ASSERT_EQ(krv::RepositoryFolders::repositoryFolder(krv::RepositoryFolders::Repository::BinaryData), folder);

    // To the copy the path now looks like a folder not made yet, the situation in which another
    // test expects it to be created.
    ASSERT_TRUE(QDir().rename(folder, root.filePath("away")));
    // Caught by hand because the text is searched for a part that contains the folder and the
    // setting's key.
    try {
        copyPaths({source}, folder, false, "HRA_XML_");
        ADD_FAILURE() << "copied into a folder that went";
    } catch (const krv::IOFailure& failure) {
        const QString text = QString::fromUtf8(failure.what());
        EXPECT_TRUE(text.contains("The folder '" + folder + "' of the binary data repository, which the setting \""
                                  + key + "\" names, is gone"))
            << text.toStdString();
    }
    // A new empty folder here would hide that the real repository has gone.
    EXPECT_FALSE(QFileInfo::exists(folder)) << "not made again";

    // The very same folder returns under its name, so it is accepted again without the setting
    // being touched.
    ASSERT_TRUE(QDir().rename(root.filePath("away"), folder));
    const QStringList copied = copyPaths({source}, folder, false, "HRA_XML_");
    ASSERT_EQ(copied.size(), 1);
    EXPECT_TRUE(copied.first().startsWith(folder + "/HRA_XML_")) << copied.first().toStdString();
    EXPECT_TRUE(QFileInfo(copied.first()).isFile());
    krv::Settings::set(key, before);
}

TEST(OCTScanLoadingUtils, TimeStringOfTheFirstImageOfASeries)
{
    struct Case
    {
        const char* time;
        const char* expected;
    };
    // Parts are taken as text: "5" is not padded, "07.5" keeps its zero, and 33.71 is cut at the
    // point to 33, not rounded to 34. A missing part leaves its placeholder, as in "10:MM:07".
    const Case cases[] = {
        {"<Hour>10</Hour><Minute>5</Minute><Second>33.71</Second>", "10:5:33"},
        {"<Hour>10</Hour><Second>07.5</Second>", "10:MM:07"},
        {"", "HH:MM:SS"},
        {"<Hour>9</Hour><Minute>59</Minute><Second>0</Second>", "9:59:0"},
    };
    for (const Case& c : cases) {
        QDomDocument document;
        // The second image has hour 23. As the empty case still gives "HH:MM:SS", a later image
        // never fills in for the first.
        ASSERT_TRUE(document.setContent(QString("<Series><ID>1</ID><Image><AcquisitionTime><Time>%1</Time>"
                                                "</AcquisitionTime></Image><Image><AcquisitionTime><Time>"
                                                "<Hour>23</Hour></Time></AcquisitionTime></Image></Series>")
                                            .arg(c.time)));
        EXPECT_EQ(OCTScanLoadingUtils::GetTimeStringFromSeries(document.documentElement()), c.expected) << c.time;
    }

    QDomDocument document;
    // One series has an image without an acquisition time, the other no image at all. Both give an
    // empty string rather than placeholders, which appear only when the Time element exists.
    ASSERT_TRUE(document.setContent(QStringLiteral("<Study><Series><Image/></Series><Series/></Study>")));
    const QDomElement series = document.documentElement().firstChildElement("Series");
    EXPECT_EQ(OCTScanLoadingUtils::GetTimeStringFromSeries(series), "");
    EXPECT_EQ(OCTScanLoadingUtils::GetTimeStringFromSeries(series.nextSiblingElement("Series")), "");
    // A wrong element and a null one are refused alike; this is a caller's mistake and not a
    // series without a time.
    for (const QDomElement& notASeries : {document.documentElement(), QDomElement()}) {
        EXPECT_EQ(messageOf<krv::ParsingError>([&] { OCTScanLoadingUtils::GetTimeStringFromSeries(notASeries); }),
                  "OCTScan/src/data/OCTScanLoadingUtils.cpp::OCTScanLoadingUtils::GetTimeStringFromSeries: "
                  "Dom element is not Series");
    }
}

TEST(OCTScanLoadingUtils, FindsTheFirstXmlFileInAnyCase)
{
    struct Case
    {
        QStringList paths;
        QString expected;
    };
    // List order decides, so "EXPORT.XML" wins over the later "other.xml". Only the end of the
    // name counts: "a.xml.tif" is no XML file, and neither is "xml" without a dot. With no match
    // the result is empty.
    const Case cases[] = {
        {{"/e/B1.tif", "/e/EXPORT.XML", "/e/other.xml"}, "/e/EXPORT.XML"},
        {{"/e/a.xml.tif", "/e/b.Xml"}, "/e/b.Xml"},
        {{"/e/B1.tif", "/e/xml"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OCTScanLoadingUtils::findXMLFile(c.paths), c.expected) << c.paths.join(",").toStdString();
}
