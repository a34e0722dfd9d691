// The export of the automatic segmentation tab on a generated scan with two
// layers: which files each option writes and what they hold (the MetaImage
// volumes through the independent reader), the folder dialog and its
// cancel, files that are in the folder already and links there that lead
// outside it, a failing exporter, a segmentation of another scan, another
// user who takes over the staging folder in a folder open to all, file
// systems that can neither rename without replacing nor link, and mounts
// that fix the modes of folders.

#include "OCTAutoSegmentationModule.h"
#include "OCTScanExport.h"

#include "OCTTabFixture.h"

#include "view/OCTScanControlWidget.h"

#include "AppBase/QtAppMainWindow.h"
#include "Data/Study.h"
#include "FolderState.h"
#include "ListRows.h"
#include "MetaImageReader.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "StubSegWorker.h"
#include "TemporaryFolderAt.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <iostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace krv::oct {
namespace {

using krv::test::entriesOf;
using krv::test::ModalDriver;
using krv::test::ScriptedDialogs;
using krv::test::stateOf;
using krv::test::TemporaryFolderAt;
using test::buttonWithText;
using test::clickRow;
using test::rowOf;
using test::StubSegWorker;

// The tab is created and activated under this one string, so both uses name the same tab.
const QString tabName = QStringLiteral("OCT Auto-Segmentation");
// The volume has 3 * 16 * 32 = 1536 voxels. The tests also spell the sizes out as text, such as
// the DimSize "16 32 3", so a change here has to be carried over to those literals.
constexpr int bScans = 3;
constexpr int aScans = 16;
constexpr int rows = 32;
// With the two flat layers, rows 0 to 3 lie above ILM, rows 4 to 19 between the layers and rows 20
// to 31 from BM down. The expected CSV beginnings "4\t4\t" and "20\t20\t" are these two rows
// written out, and have to follow any change.
constexpr int ilmRow = 4;
constexpr int bmRow = 20;

// Each list is kept in name order, because some tests compare one directly with a folder listing.
// Joined lists are not in order any more and go through sorted() first.
const QStringList metaImageFiles = {"oct.mha", "segmentation.mha"};
const QStringList positionFiles = {"layer_BM.csv", "layer_ILM.csv"};
const QStringList thicknessFiles = {"thickness_ILM_BM.csv"};
const QStringList rawFiles = {"layer_BM.raw", "layer_ILM.raw"};

// A file that cannot be opened gives a marker text instead of an empty array, so a missing file
// does not pass for an empty one. The path is followed through links, so tests that care about the
// link itself ask QFileInfo as well.
QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Truncates a file that is there already. A failed ASSERT leaves only this helper, not the test
// that called it; gtest records the failure and the caller goes on. The same holds for makeFolder
// and moveAside.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

// The entries of the folder that are not the export's staging folder, nor
// what another user put under its name or moved it to.
QStringList exportedIn(const QString& folder)
{
    QStringList names = entriesOf(folder);
    // The prefix covers the staging folder under its own name and the ".export-aside" that
    // moveAside gives it. Tests that expect nothing at all to be left behind use entriesOf
    // instead, which lists these names too.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& name) { return name.startsWith(".export-"); }),
                names.end());
    return names;
}

void makeFolder(const QString& path, QFile::Permissions permissions)
{
    // Fails when the path exists, so a take-over has to move the staging folder away before it
    // makes another one in its place.
    ASSERT_TRUE(QDir().mkdir(path));
    // Set in a second step because the mode that mkdir gives depends on the umask of the process,
    // while this one is set exactly.
    ASSERT_TRUE(QFile::setPermissions(path, permissions));
}

// What another user can do in a folder open to all without the sticky bit:
// move the staging folder aside within it.
void moveAside(const QString& staging)
{
    // Leaves the staging path free for a link or another folder, while the folder itself lives on
    // under the new name with whatever it holds.
    ASSERT_TRUE(QDir().rename(staging, QFileInfo(staging).dir().filePath(".export-aside")));
}

// As octal modes the three are 0700, 0755 and 0777. Only the last lets other users rename entries
// of the folder, which is what the take-over tests need of the chosen folder.
const QFile::Permissions privateFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
const QFile::Permissions usualFolder = privateFolder | QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther
                                       | QFile::ExeOther;
const QFile::Permissions openFolder = usualFolder | QFile::WriteGroup | QFile::WriteOther;
// The user nobody and the group nogroup on Debian.
constexpr uid_t nobody = 65534;

// Fails as file systems without the call do, after running before.
int failing(int error, const std::function<void()>& before = {})
{
    // An empty std::function must be skipped, since calling it would throw.
    if (before)
        before();
    // Set last, because file calls made in before() may change errno and the code under test reads
    // it right after the -1.
    errno = error;
    return -1;
}

// Queues on the driver the answer Ok to one box, whose title and text go
// into seen as "title / text".
void okToOneBox(ModalDriver& driver, QStringList& seen)
{
    // The handler keeps a reference to seen and runs only when a box opens, so seen has to live
    // until the export is over. Each call queues one answer; a test that expects two boxes calls
    // this twice.
    driver.then([&seen](QWidget* box) {
        seen << box->windowTitle() + " / " + ModalDriver::messageText(box);
        ModalDriver::click(box, QMessageBox::Ok);
    });
}

// Tests that need a single kind of file start from default Options instead and switch on just that
// one.
OCTScanExport::Options everything()
{
    OCTScanExport::Options options;
    options.metaImage = options.layerPositions = options.layerThickness = options.layersRaw = true;
    return options;
}

// Works on its own copy, so the caller's list keeps its order.
QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
// 040755 for a folder becomes 0755. A failing stat gives 0, which matches none of the expected
// modes. Links are followed.
mode_t modeOf(const QString& path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode & 07777 : 0;
}

// What a mount that fixes modes does, given the mode it shows for every
// folder and file: the folder the export makes and the file it sets a mode
// of to learn the mount's ways show that mode, whatever mkdir and chmod
// asked for. The path the files are written into goes into opened.
ExportStaging::Seams fixedModes(mode_t mode, QStringList& opened)
{
    // The mode is captured by value but opened by reference, so the caller's list must outlive the
    // exporter that carries these seams.
    ExportStaging::Seams seams;
    seams.staging = [mode, &opened](ExportStaging::Step step, const QString& path) {
        if (step == ExportStaging::Step::Made || step == ExportStaging::Step::Probed) {
            // Undoes the mode the export has just asked for, before the export can look at it
            // again; to the export it looks as if its own chmod had no effect.
            EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        } else if (step == ExportStaging::Step::Opened) {
            // Nothing is recorded unless the export gets as far as opening a folder to write into.
            // Tests read an empty list as "stopped before that" and a single entry as "opened
            // once".
            opened << path;
        }
    };
    return seams;
}

// A volume of three B-scans of 16 A-scans and 32 rows with ILM at row 4 and
// BM at row 20, chosen with its segmentation in the automatic segmentation
// tab, the export options all unchecked.
class ScanExport : public test::OCTTabFixture
{
protected:
    // The scan and its segmentation exist already when this body runs, since their member
    // initializers come first. The layers are then set before the tab is asked to load anything,
    // and the tab is activated before rows are chosen in its panel.
    ScanExport()
    {
        tab = addTab(new OCTAutoSegmentationModule(&holder, tabName, StubSegWorker::factory(stubs)));
        test::setFlatLayer(segmentation, "ILM", ilmRow);
        test::setFlatLayer(segmentation, "BM", bmRow);
        shell.window().show();
        activate(tabName);
        QListWidget& scans = test::scanRows(panel());
        // The last argument makes it a double click, which loads the scan; a plain click would
        // only highlight it.
        clickRow(scans, rowOf(scans, "scan"), true);
        // Looked up after the scan was chosen, because the row of the segmentation is wanted from
        // the list that belongs to that scan.
        QListWidget& segmentations = test::segmentationRows(panel());
        clickRow(segmentations, rowOf(segmentations, "seg"));
    }

    QWidget& main() const { return *tab->getMainWidget(); }
    // Searches the widget tree of the tab, and counts on a panel being in it: the result is
    // dereferenced at once.
    OCTScanControlWidget& panel() const { return *main().findChild<OCTScanControlWidget*>(); }

    // Sets all four boxes, also the ones to be off, so that a test looping over cases carries
    // nothing over from the case before. The buttons are found by their visible text; a changed
    // caption has to be changed here too.
    void check(bool metaImage, bool positions, bool thickness, bool raw) const
    {
        buttonWithText(main(), "MetaImage")->setChecked(metaImage);
        buttonWithText(main(), "Layer Positions as CSV")->setChecked(positions);
        buttonWithText(main(), "Layer Thickness as CSV")->setChecked(thickness);
        buttonWithText(main(), "Layers as Raw (16bit uint)")->setChecked(raw);
    }

    void clickExport() const
    {
        QAbstractButton* button = buttonWithText(main(), "Export");
        // A click on a disabled button does nothing, so without this check a disabled export would
        // show up only later, as missing files.
        ASSERT_TRUE(button->isEnabled());
        button->click();
    }

    StubSegWorker* stubs = nullptr;
    OCTAutoSegmentationModule* tab = nullptr;
    // The segmentation's initializer uses the scan, and members are initialized in the order they
    // are declared, so the scan has to stay first.
    const OCTScanPtr scan = volume("scan", bScans, aScans, rows);
    const OCTScanSegPtr segmentation = study.addSegmentation(scan, "seg");
};

// Runs the export through the tab's own check boxes and button, so the wiring from each box to its
// option is covered as well as the files.
TEST_F(ScanExport, WritesExactlyTheCheckedFilesIntoTheChosenFolder)
{
    struct Case
    {
        const char* what;
        bool metaImage;
        bool positions;
        bool thickness;
        bool raw;
        // Given in any order, as the comparison sorts them.
        QStringList files;
    };
    const Case cases[] = {
        {"MetaImage", true, false, false, false, metaImageFiles},
        {"layer positions", false, true, false, false, positionFiles},
        {"layer thickness", false, false, true, false, thicknessFiles},
        {"raw layers", false, false, false, true, rawFiles},
        {"everything", true, true, true, true, metaImageFiles + positionFiles + thicknessFiles + rawFiles},
    };
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case: files of the case before would hide one that is not written
        // now, and would bring up the question about replacing.
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        check(c.metaImage, c.positions, c.thickness, c.raw);
        ScriptedDialogs dialogs;
        dialogs.choose({out.path()});
        clickExport();

        // Compares the whole listing, so a file too many or a staging folder left behind fails as
        // much as a missing file.
        EXPECT_EQ(entriesOf(out.path()), sorted(c.files));
        // An ASSERT, because front() below needs an entry.
        ASSERT_EQ(dialogs.fileRequests().size(), 1u);
        const UserDialogs::FileRequest& request = dialogs.fileRequests().front();
        EXPECT_EQ(request.kind, UserDialogs::FileRequestKind::ExistingDirectory);
        EXPECT_EQ(request.caption, "Export Folder Selection");
        // Never moved on to the last folder: the setting keeps its default.
        EXPECT_EQ(request.directory, documents);
        EXPECT_EQ(request.parent, &main());
    }
}

// Reads back what one export with all options wrote: voxel by voxel for the scan, by one column
// for the labels, and by text, size or line count for the layer files.
TEST_F(ScanExport, TheFilesHoldTheScanAndItsLayers)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    check(true, true, true, true);
    ScriptedDialogs dialogs;
    dialogs.choose({out.path()});
    clickExport();
    const QDir folder(out.path());

    // Computed in std::size_t to match the size of the data. The count equals the expected number
    // of bytes, so both volumes are held to one byte per voxel.
    const std::size_t voxels = std::size_t(bScans) * aScans * rows;
    const krv::test::MetaImageFile octFile = krv::test::readMetaImage(folder.filePath("oct.mha"));
    EXPECT_TRUE(octFile.complete);
    EXPECT_EQ(octFile.fields.at("DimSize"), "16 32 3");
    ASSERT_EQ(octFile.data.size(), voxels);
    const QList<krv::ImagePtr> images = scan->getBScanImagesConst();
    ASSERT_EQ(images.size(), bScans);
    for (int z = 0; z < bScans; ++z) {
        const auto* pixels = static_cast<const char*>(images[z]->getData());
        // A-scans vary fastest, then rows, then B-scans, so B-scan z starts at byte z * 16 * 32.
        // B-scan 1, for example, fills bytes 512 to 1023.
        EXPECT_EQ(octFile.data.substr(std::size_t(z) * aScans * rows, std::size_t(aScans) * rows),
                  std::string(pixels, std::size_t(aScans) * rows))
            << "B-scan " << z;
    }

    // 1 above ILM, 2 from ILM to BM, 3 from BM down.
    const krv::test::MetaImageFile labels = krv::test::readMetaImage(folder.filePath("segmentation.mha"));
    EXPECT_TRUE(labels.complete);
    EXPECT_EQ(labels.fields.at("DimSize"), "16 32 3");
    ASSERT_EQ(labels.data.size(), voxels);
    for (int y = 0; y < rows; ++y) {
        // The row of a layer belongs to the region below it: row 3 gives 1, row 4 gives 2, row 19
        // still 2, and row 20 gives 3.
        const int expected = y < ilmRow ? 1 : y < bmRow ? 2 : 3;
        // Follows A-scan 7 down the third B-scan. Row 4 is read at (2 * 32 + 4) * 16 + 7 = 1095.
        // One column is enough to find the borders, because the layers are flat.
        EXPECT_EQ(int(labels.data[(std::size_t(2) * rows + y) * aScans + 7]), expected) << "row " << y;
    }

    // One line of the file is "4\t" sixteen times, with a tab after the last value too, and then
    // the line end. As ILM is flat, the three B-scans give three equal lines.
    QByteArray line;
    for (int aScan = 0; aScan < aScans; ++aScan)
        line += QByteArray::number(ilmRow) + '\t';
    EXPECT_EQ(contentOf(folder.filePath("layer_ILM.csv")), (line + '\n').repeated(bScans));
    // Two bytes for each A-scan of each B-scan, 3 * 16 * 2 = 96. Only the size is checked here,
    // not the byte order.
    EXPECT_EQ(contentOf(folder.filePath("layer_BM.raw")).size(), bScans * aScans * 2);
    // One line per B-scan, so three line ends.
    EXPECT_EQ(contentOf(folder.filePath("thickness_ILM_BM.csv")).count('\n'), bScans);
}

// No folder is scripted here, and the check on the requests at the end shows that the export stops
// at the message and does not go on to the dialog.
TEST_F(ScanExport, WithNoOptionCheckedTheUserIsToldAndNoFolderIsAskedFor)
{
    check(false, false, false, false);
    ScriptedDialogs dialogs;
    ModalDriver driver;
    QStringList seen;
    okToOneBox(driver, seen);
    clickExport();
    EXPECT_EQ(seen, QStringList({"Export Requirements / Please select at least one of the export options above."}));
    EXPECT_TRUE(dialogs.fileRequests().empty());
}

// If an empty answer were taken for a folder, the file names would become relative paths and land
// in the current directory. The test therefore moves into an empty temporary one and looks there
// afterwards.
TEST_F(ScanExport, ACancelledFolderDialogWritesNothing)
{
    QTemporaryDir workingDirectory;
    ASSERT_TRUE(workingDirectory.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workingDirectory.path()));
    check(true, true, true, true);
    {
        ScriptedDialogs dialogs;
        // An empty choice stands for the cancelled dialog.
        dialogs.choose({});
        clickExport();
    }
    // Put back before the checks, so that the process no longer stands in the temporary folder
    // when that is removed.
    QDir::setCurrent(before);
    EXPECT_TRUE(entriesOf(workingDirectory.path()).isEmpty())
        << entriesOf(workingDirectory.path()).join(' ').toStdString();
    // The dialog starts in this folder, so it is the other place where files could end up after a
    // cancel. The check needs a documents folder that holds no such files beforehand.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    for (const QString& name : metaImageFiles + positionFiles)
        EXPECT_FALSE(QFile::exists(QDir(documents).filePath(name))) << name.toStdString();
}

// The folder holds one of the two files to be written and one the export has nothing to do with.
// The question must name the first only, and the answer decides about the whole export.
TEST_F(ScanExport, FilesInTheFolderAreReplacedOnlyWhenTheUserAgrees)
{
    struct Case
    {
        QMessageBox::StandardButton answer;
        // The full content of the folder afterwards. After No even layer_BM.csv is absent, though
        // nothing stood in its way: the export is called off as a whole, not just for the file in
        // question.
        QStringList files;
        bool replaced;
    };
    const Case cases[] = {
        {QMessageBox::No, {"layer_ILM.csv", "notes.txt"}, false},
        {QMessageBox::Yes, {"layer_BM.csv", "layer_ILM.csv", "notes.txt"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replaced ? "Yes" : "No");
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        const QDir folder(out.path());
        writeFile(folder.filePath("layer_ILM.csv"), "older export");
        writeFile(folder.filePath("notes.txt"), "the user's own");
        check(false, true, false, false);
        ScriptedDialogs dialogs;
        dialogs.choose({out.path()}).answerWith(c.answer);
        clickExport();

        ASSERT_EQ(dialogs.questions().size(), 1u);
        const UserDialogs::Question& question = dialogs.questions().front();
        EXPECT_EQ(question.defaultButton, QMessageBox::No);
        EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_TRUE(question.text.contains("layer_ILM.csv")) << question.text.toStdString();
        // This file is to be written but is not there yet, so nothing of it would be replaced and
        // it has no place in the question.
        EXPECT_FALSE(question.text.contains("layer_BM.csv")) << question.text.toStdString();

        EXPECT_EQ(entriesOf(out.path()), c.files);
        EXPECT_EQ(contentOf(folder.filePath("notes.txt")), "the user's own");
        // Holds for both cases at once: the old text is still there exactly when the answer was
        // No.
        EXPECT_EQ(contentOf(folder.filePath("layer_ILM.csv")) == "older export", !c.replaced);
        if (c.replaced) {
            EXPECT_TRUE(contentOf(folder.filePath("layer_ILM.csv")).startsWith("4\t4\t"));
        }
    }
}

// A link under the name of an exported file counts as an existing file, even when it leads
// nowhere, so the user is asked. Yes puts a real file in its place, No leaves the link, and its
// target is the same as before either way.
TEST_F(ScanExport, ALinkInTheFolderIsReplacedItselfAndNothingOutsideIsWritten)
{
    struct Case
    {
        const char* what;
        // The target is then never created. An export that wrote through the link would create it,
        // and the listing of the outside folder would change from empty to "volume.mha".
        bool dangling;
        QMessageBox::StandardButton answer;
    };
    const Case cases[] = {
        {"to a file outside, No", false, QMessageBox::No},
        {"to a file outside, Yes", false, QMessageBox::Yes},
        {"leading nowhere, No", true, QMessageBox::No},
        {"leading nowhere, Yes", true, QMessageBox::Yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        QTemporaryDir elsewhere;
        ASSERT_TRUE(out.isValid() && elsewhere.isValid());
        const QString outside = QDir(elsewhere.path()).filePath("volume.mha");
        if (!c.dangling)
            writeFile(outside, "the user's own volume");
        const QString link = QDir(out.path()).filePath("oct.mha");
        ASSERT_TRUE(QFile::link(outside, link));
        const QStringList outsideBefore = entriesOf(elsewhere.path());
        check(true, false, false, false);
        ScriptedDialogs dialogs;
        dialogs.choose({out.path()}).answerWith(c.answer);
        clickExport();

        EXPECT_EQ(dialogs.questions().size(), 1u);
        // Checked with an if instead of an ASSERT, so that what happened to the files is still
        // examined when no question came.
        if (!dialogs.questions().empty()) {
            EXPECT_TRUE(dialogs.questions().front().text.contains("oct.mha"))
                << dialogs.questions().front().text.toStdString();
        }
        EXPECT_EQ(entriesOf(elsewhere.path()), outsideBefore);
        if (!c.dangling) {
            EXPECT_EQ(contentOf(outside), "the user's own volume");
        }
        // Both properties are needed: isFile() follows a link and would be true for one that leads
        // to a file, so only isSymLink() tells the replaced entry from the old one.
        const QFileInfo entry(link);
        if (c.answer == QMessageBox::Yes) {
            EXPECT_EQ(entriesOf(out.path()), metaImageFiles);
            EXPECT_FALSE(entry.isSymLink());
            EXPECT_TRUE(entry.isFile());
            EXPECT_TRUE(contentOf(link).startsWith("ObjectType = Image\n"));
        } else {
            // The label volume is not written either, although its name was free.
            EXPECT_EQ(entriesOf(out.path()), QStringList({"oct.mha"}));
            EXPECT_TRUE(entry.isSymLink());
            EXPECT_EQ(entry.symLinkTarget(), outside);
        }
    }
}

// The export goes kind by kind and stops at the first failure. What was finished by then is still
// moved into the chosen folder and no staging folder remains, as the listing at the end shows.
TEST_F(ScanExport, AFailingWriteEndsTheExportAndKeepsTheFilesWrittenBefore)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    // A segmentation that belongs to no scan: the scan's volume is written,
    // the label volume fails and nothing after it is tried.
    const OCTScanSegPtr withoutScan(new OCTScanSegmentation());
    ScriptedDialogs dialogs;
    dialogs.choose({out.path()});
    ModalDriver driver;
    QStringList seen;
    okToOneBox(driver, seen);
    // Calls the exporter directly, since the segmentation is not one that could be chosen in the
    // tab's list. Compare ASegmentationIsNeverWrittenWithAnotherScan, where the export is refused
    // before the folder dialog; here it gets as far as writing.
    OCTScanExport(&main()).run(scan, withoutScan, everything());
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen.front().startsWith("Export Error / Exporting the OCT segmentation failed:\n"))
        << seen.front().toStdString();
    EXPECT_EQ(entriesOf(out.path()), QStringList({"oct.mha"}));
}

// The files are first written into a staging folder whose name means nothing to the user, so the
// message has to give the path in the folder that was chosen.
TEST_F(ScanExport, AFileThatCannotBeWrittenIsNamedInTheChosenFolder)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    OCTScanExport exporter(&main());
    ExportStaging::Seams seams;
    // A folder where the scan's volume goes makes its write fail.
    seams.staging = [](ExportStaging::Step step, const QString& staging) {
        // At this step the staging folder is accepted but still empty, so the obstacle is in place
        // before the first file is written.
        if (step == ExportStaging::Step::Opened) {
            EXPECT_TRUE(QDir(staging).mkdir("oct.mha"));
        }
    };
    exporter.setStagingSeams(seams);
    ScriptedDialogs dialogs;
    dialogs.choose({out.path()});
    ModalDriver driver;
    QStringList seen;
    // Two answers, as two boxes come one after the other: first the error about the write, then
    // the warning about the entry that stays behind.
    okToOneBox(driver, seen);
    okToOneBox(driver, seen);
    exporter.run(scan, segmentation, everything());
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen.front().startsWith("Export Error / Exporting the OCT failed:\n")) << seen.front().toStdString();
    EXPECT_TRUE(seen.front().contains('"' + QDir(out.path()).filePath("oct.mha") + '"')) << seen.front().toStdString();
    // The folder in the way is none of the export's: it stays, and the user
    // is told where.
    EXPECT_TRUE(seen.back().startsWith("Export Warning / ")) << seen.back().toStdString();
    EXPECT_TRUE(seen.back().endsWith(":\noct.mha")) << seen.back().toStdString();
}

TEST_F(ScanExport, ASegmentationIsNeverWrittenWithAnotherScan)
{
    // Has the same size as the fixture's scan, so a comparison of dimensions would not notice the
    // mix-up; only the scan the segmentation belongs to tells them apart.
    const OCTScanPtr other = volume("other", bScans, aScans, rows);
    ScriptedDialogs dialogs;
    ModalDriver driver;
    QStringList seen;
    okToOneBox(driver, seen);
    OCTScanExport(&main()).run(other, segmentation, everything());
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen.front().startsWith("Export Error / Exporting the OCT segmentation failed:\n"))
        << seen.front().toStdString();
    EXPECT_TRUE(seen.front().contains("another OCT scan")) << seen.front().toStdString();
    // Refused before the user is asked for a folder, so nothing can have been written.
    EXPECT_TRUE(dialogs.fileRequests().empty());
}

// The Made step runs between creating the staging folder and using it. In that gap each case puts
// something else under its name. The export must notice, end with one error and leave the
// substitute, and whatever it leads to, as it was.
TEST_F(ScanExport, WhatTakesTheStagingFolderNameOnceItIsMadeIsNeverWrittenThrough)
{
    // What the other user puts in place of the staging folder just made.
    enum class TakeOver {
        LinkToFolderWithFiles,
        LinkToEmptyPrivateFolder,
        FolderOpenToAll,
        PrivateFolderOfTheirs,
        PrivateFolderWithFiles
    };
    struct Case
    {
        const char* what;
        TakeOver takeOver;
    };
    const Case cases[] = {
        {"a link to a folder of the user", TakeOver::LinkToFolderWithFiles},
        {"a link to an empty private folder of the user", TakeOver::LinkToEmptyPrivateFolder},
        {"a folder open to all that they fill once it is open", TakeOver::FolderOpenToAll},
        {"a private folder of theirs that they fill once it is open", TakeOver::PrivateFolderOfTheirs},
        {"a private folder of the user from the chosen folder", TakeOver::PrivateFolderWithFiles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only root can make a folder that belongs to another user.
        if (c.takeOver == TakeOver::PrivateFolderOfTheirs && ::geteuid() != 0) {
            std::cout << "Skipped without root: " << c.what << std::endl;
            continue;
        }
        QTemporaryDir out;
        QTemporaryDir home;
        ASSERT_TRUE(out.isValid() && home.isValid());
        // Other users can rename entries only in a folder they may write to. The test itself does
        // the renaming in their place, from within the seam.
        ASSERT_TRUE(QFile::setPermissions(out.path(), openFolder));
        const QString results = QDir(home.path()).filePath("results");
        makeFolder(results, usualFolder);
        writeFile(QDir(results).filePath("oct.mha"), "the user's own volume");
        writeFile(QDir(results).filePath("notes.txt"), "the user's own notes");
        const QString emptyPrivate = QDir(home.path()).filePath("private");
        makeFolder(emptyPrivate, privateFolder);
        // Lies in the chosen folder, so that a plain rename there can put it under the staging
        // name.
        const QString drafts = QDir(out.path()).filePath("drafts");
        makeFolder(drafts, privateFolder);
        writeFile(QDir(drafts).filePath("oct.mha"), "the user's draft");

        // The folder that must come out unchanged. It differs by case and is set by the seam,
        // together with its state at that moment.
        QString watched;
        QStringList before;
        OCTScanExport exporter(&main());
        ExportStaging::Seams seams;
        seams.staging = [&](ExportStaging::Step step, const QString& staging) {
            if (step == ExportStaging::Step::Opened) {
                // Matters if the export does accept the folder: the scan's volume would then be
                // written through this link into results, and the comparison of states below would
                // show it.
                if (c.takeOver == TakeOver::FolderOpenToAll || c.takeOver == TakeOver::PrivateFolderOfTheirs) {
                    EXPECT_TRUE(QFile::link(QDir(results).filePath("oct.mha"), QDir(staging).filePath("oct.mha")));
                }
                return;
            }
            if (step != ExportStaging::Step::Made)
                return;
            moveAside(staging);
            switch (c.takeOver) {
            case TakeOver::LinkToFolderWithFiles:
                watched = results;
                ASSERT_TRUE(QFile::link(results, staging));
                break;
            case TakeOver::LinkToEmptyPrivateFolder:
                watched = emptyPrivate;
                ASSERT_TRUE(QFile::link(emptyPrivate, staging));
                break;
            case TakeOver::FolderOpenToAll:
                watched = results;
                makeFolder(staging, openFolder);
                break;
            case TakeOver::PrivateFolderOfTheirs:
                watched = results;
                makeFolder(staging, privateFolder);
                // Changing the owner takes root, hence the skip at the top of the loop. Mode 0700
                // alone looks just like the export's own folder; only the owner differs.
                ASSERT_EQ(::chown(QFile::encodeName(staging).constData(), nobody, nobody), 0);
                break;
            case TakeOver::PrivateFolderWithFiles:
                // The drafts now bear the staging name, so that path is watched, not the old one.
                watched = staging;
                ASSERT_TRUE(QDir().rename(drafts, staging));
                break;
            }
            // Taken after the switch, as the switch is the test's own doing. In the last case the
            // watched path would otherwise still mean the staging folder.
            before = stateOf(watched);
        };
        exporter.setStagingSeams(seams);
        ScriptedDialogs dialogs;
        dialogs.choose({out.path()});
        ModalDriver driver;
        QStringList seen;
        okToOneBox(driver, seen);
        exporter.run(scan, segmentation, everything());

        // Empty only if the Made step never came. The comparison below would then be of two states
        // that say nothing.
        ASSERT_FALSE(watched.isEmpty());
        EXPECT_EQ(stateOf(watched), before);
        ASSERT_EQ(seen.size(), 1);
        EXPECT_TRUE(seen.front().startsWith("Export Error / Exporting the OCT failed:\n"
                                            "Could not write into the folder "))
            << seen.front().toStdString();
        EXPECT_TRUE(seen.front().contains("replaced meanwhile")) << seen.front().toStdString();
        // In the last case drafts was renamed to a ".export-" name, which exportedIn leaves out,
        // so nothing remains to be listed.
        const QStringList untouched =
            c.takeOver == TakeOver::PrivateFolderWithFiles ? QStringList() : QStringList({"drafts"});
        EXPECT_EQ(exportedIn(out.path()), untouched);
        EXPECT_TRUE(dialogs.questions().empty());
    }
}

// Here the switch comes one step later than in the test before, when the folder is open already.
// The expected outcome is not an error but a complete export, which works only if the exporter
// keeps to the folder it opened and no longer goes by its path.
TEST_F(ScanExport, AStagingFolderTakenOverWhileOpenStillExportsIntoTheChosenFolderOnly)
{
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        QTemporaryDir out;
        QTemporaryDir home;
        ASSERT_TRUE(out.isValid() && home.isValid());
        ASSERT_TRUE(QFile::setPermissions(out.path(), openFolder));
        const QDir folder(out.path());
        // Makes the export ask before it replaces, so that both ways out, moving the files and
        // giving them up, are run after the switch.
        writeFile(folder.filePath("layer_ILM.csv"), "older export");
        // Named like a file of the export, so that a listing or a move by
        // name would take it.
        const QString results = QDir(home.path()).filePath("results");
        makeFolder(results, usualFolder);
        writeFile(QDir(results).filePath("layer_BM.csv"), "the user's own layer");
        writeFile(QDir(results).filePath("notes.txt"), "the user's own notes");

        QStringList before;
        QString aside;
        OCTScanExport exporter(&main());
        ExportStaging::Seams seams;
        seams.staging = [&](ExportStaging::Step step, const QString& staging) {
            // The step comes with the staging folder accepted and nothing written yet, so every
            // file of this export is written after the switch.
            if (step != ExportStaging::Step::Opened)
                return;
            moveAside(staging);
            aside = QFileInfo(staging).dir().filePath(".export-aside");
            ASSERT_TRUE(QFile::link(results, staging));
            before = stateOf(results);
        };
        exporter.setStagingSeams(seams);
        ScriptedDialogs dialogs;
        dialogs.choose({out.path()}).answerWith(answer);
        OCTScanExport::Options options;
        options.layerPositions = true;
        exporter.run(scan, segmentation, options);

        // The results folder holds two files, so an empty state means that the switch did not take
        // place.
        ASSERT_FALSE(before.isEmpty());
        EXPECT_EQ(stateOf(results), before);
        ASSERT_EQ(dialogs.questions().size(), 1u);
        EXPECT_TRUE(dialogs.questions().front().text.contains("layer_ILM.csv"));
        EXPECT_FALSE(dialogs.questions().front().text.contains("layer_BM.csv"));
        // Nothing staged is left behind where the folder was moved to.
        EXPECT_TRUE(entriesOf(aside).isEmpty()) << entriesOf(aside).join(' ').toStdString();
        if (answer == QMessageBox::Yes) {
            // The link at the staging name and the folder moved aside are both still there;
            // exportedIn leaves them out.
            EXPECT_EQ(exportedIn(out.path()), positionFiles);
            EXPECT_TRUE(contentOf(folder.filePath("layer_BM.csv")).startsWith("20\t20\t"));
            EXPECT_TRUE(contentOf(folder.filePath("layer_ILM.csv")).startsWith("4\t4\t"));
        } else {
            EXPECT_EQ(exportedIn(out.path()), QStringList({"layer_ILM.csv"}));
            EXPECT_EQ(contentOf(folder.filePath("layer_ILM.csv")), "older export");
        }
    }
}

// Simulates the missing calls through the folder seams. Each file must first be tried with a
// rename, then with a link, and then be copied, with the same bytes as an ordinary export gives.
TEST_F(ScanExport, WhereTheFileSystemCanNeitherRenameWithoutReplacingNorLinkTheFilesAreCopied)
{
    const QStringList all = sorted(metaImageFiles + positionFiles + thicknessFiles + rawFiles);
    QTemporaryDir reference;
    ASSERT_TRUE(reference.isValid());
    {
        // An ordinary export without seams, whose files serve as the expected content. The block
        // ends its scripted dialogs before the loop sets up its own.
        ScriptedDialogs dialogs;
        dialogs.choose({reference.path()});
        OCTScanExport(&main()).run(scan, segmentation, everything());
    }
    ASSERT_EQ(entriesOf(reference.path()), all);

    struct Case
    {
        // The values of errno with which each call reports that it is not supported. These vary
        // between file systems and kernels, so several pairs are tried; any other error would mean
        // a real failure and not a reason to copy.
        int renameError;
        int linkError;
    };
    const Case cases[] = {{EINVAL, EPERM}, {ENOSYS, EOPNOTSUPP}, {EINVAL, ENOSYS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(std::strerror(c.renameError)) + ", " + std::strerror(c.linkError));
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        int renames = 0;
        int links = 0;
        ExportStaging::Seams seams;
        seams.folder.renameNoReplace = [&](int, const char*, int, const char*) {
            ++renames;
            return failing(c.renameError);
        };
        seams.folder.link = [&](int, const char*, int, const char*) {
            ++links;
            return failing(c.linkError);
        };
        OCTScanExport exporter(&main());
        exporter.setStagingSeams(seams);
        ScriptedDialogs dialogs;
        dialogs.choose({out.path()});
        exporter.run(scan, segmentation, everything());

        // Seven files, so seven tries of each call: the export neither repeats a refused call nor
        // skips a file.
        EXPECT_EQ(renames, all.size());
        EXPECT_EQ(links, all.size());
        EXPECT_EQ(entriesOf(out.path()), all);
        for (const QString& name : all) {
            EXPECT_EQ(contentOf(QDir(out.path()).filePath(name)), contentOf(QDir(reference.path()).filePath(name)))
                << name.toStdString();
        }
    }
}

// The copy has to refuse a taken name by itself, with neither rename nor link to do it. The name
// is taken as late as possible, inside the failing rename, so the earlier check for existing files
// cannot have seen it.
TEST_F(ScanExport, TheCopyNeverReplacesNorFollowsWhatTookTheNameMeanwhile)
{
    enum class Taker { File, LinkToAFile, LinkLeadingNowhere };
    struct Case
    {
        const char* what;
        Taker taker;
    };
    const Case cases[] = {
        {"a file of another user", Taker::File},
        {"a link to a file of the user", Taker::LinkToAFile},
        {"a link leading nowhere", Taker::LinkLeadingNowhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        QTemporaryDir home;
        ASSERT_TRUE(out.isValid() && home.isValid());
        const QString taken = QDir(out.path()).filePath("layer_BM.csv");
        const QString usersFile = QDir(home.path()).filePath("layers.csv");
        // For the link leading nowhere the target stays missing. A copy that followed the link
        // would create it, and the state of the home folder would differ.
        if (c.taker != Taker::LinkLeadingNowhere)
            writeFile(usersFile, "the user's own layers");
        const QStringList homeBefore = stateOf(home.path());
        // Between the check for existing files and the move, the name is
        // taken: the file system then has neither call to refuse it with.
        const auto takeTheName = [&] {
            if (c.taker == Taker::File)
                writeFile(taken, "another user's file");
            else
                QFile::link(usersFile, taken);
        };
        ExportStaging::Seams seams;
        seams.folder.renameNoReplace = [&](int, const char*, int, const char* to) {
            // The seam gets the bare file name, relative to an open folder, so it is compared
            // without a path. For other names an empty function is passed and the call merely
            // fails.
            return failing(EINVAL, std::strcmp(to, "layer_BM.csv") == 0 ? takeTheName : std::function<void()>());
        };
        seams.folder.link = [](int, const char*, int, const char*) { return failing(EPERM); };
        OCTScanExport exporter(&main());
        exporter.setStagingSeams(seams);
        ScriptedDialogs dialogs;
        dialogs.choose({out.path()});
        ModalDriver driver;
        QStringList seen;
        okToOneBox(driver, seen);
        OCTScanExport::Options options;
        options.layerPositions = true;
        exporter.run(scan, segmentation, options);

        ASSERT_EQ(seen.size(), 1);
        EXPECT_TRUE(seen.front().startsWith("Export Error / Exporting the OCT failed:\nCould not write the file"))
            << seen.front().toStdString();
        EXPECT_TRUE(seen.front().contains("layer_BM.csv")) << seen.front().toStdString();
        EXPECT_EQ(stateOf(home.path()), homeBefore);
        const QFileInfo entry(taken);
        // What took the name must still be there, and be the same: the file with its text, or the
        // link with its target.
        if (c.taker == Taker::File) {
            EXPECT_EQ(contentOf(taken), "another user's file");
        } else {
            EXPECT_TRUE(entry.isSymLink());
            EXPECT_EQ(entry.symLinkTarget(), usersFile);
        }
        // The first failure ends the export, as for every other file.
        EXPECT_EQ(entriesOf(out.path()), QStringList({"layer_BM.csv"}));
    }
}

// The seams make the staging folder show the mode of the mount whatever the export asks for. With
// 0755 the export must accept it and not insist on 0700; with 0777 it must turn to the temporary
// folder. The files that come out are the same either way.
TEST_F(ScanExport, WhereTheMountFixesFolderModesTheExportWorksAndLeavesNothingBehind)
{
    const QStringList all = sorted(metaImageFiles + positionFiles + thicknessFiles + rawFiles);
    QTemporaryDir reference;
    ASSERT_TRUE(reference.isValid());
    {
        ScriptedDialogs dialogs;
        dialogs.choose({reference.path()});
        OCTScanExport(&main()).run(scan, segmentation, everything());
    }
    ASSERT_EQ(entriesOf(reference.path()), all);

    struct Case
    {
        const char* what;
        mode_t mode;
        // Where the files are written: a folder that only the user may
        // write to serves in the chosen folder; one open to all is not
        // used, and a private one in the temporary folder serves instead.
        bool stagedInChosenFolder;
    };
    const Case cases[] = {
        {"FAT mounted with umask=022", 0755, true},
        {"a CIFS share with dir_mode=0777", 0777, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        QTemporaryDir temporary;
        ASSERT_TRUE(out.isValid() && temporary.isValid());
        // Makes the test's own folder the temporary folder, so that a fallback can be found there
        // and leftovers can be seen.
        const TemporaryFolderAt redirected(temporary.path());
        ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), c.mode), 0);
        const QDir folder(out.path());
        // The second round uses the same folder, now filled by the first. That brings in the
        // question about replacing, which the first round must not ask.
        for (const bool again : {false, true}) {
            SCOPED_TRACE(again ? "into the folder holding an earlier export" : "into an empty folder");
            // Overwritten with other text, so that a second export that replaced nothing would be
            // found out by its content.
            if (again)
                writeFile(folder.filePath("layer_ILM.csv"), "older export");
            QStringList opened;
            QStringList modesWhenOpened;
            ExportStaging::Seams seams = fixedModes(c.mode, opened);
            // Keeps a copy of the seam before it is replaced below. Calling seams.staging from
            // inside the new function would call that function again without end.
            const auto showMode = seams.staging;
            seams.staging = [&](ExportStaging::Step step, const QString& path) {
                showMode(step, path);
                if (step == ExportStaging::Step::Opened)
                    modesWhenOpened << QString::number(modeOf(path), 8);
            };
            OCTScanExport exporter(&main());
            exporter.setStagingSeams(seams);
            ScriptedDialogs dialogs;
            dialogs.choose({out.path()});
            if (again)
                dialogs.answerWith(QMessageBox::Yes);
            exporter.run(scan, segmentation, everything());

            EXPECT_EQ(dialogs.questions().size(), again ? 1u : 0u);
            EXPECT_EQ(entriesOf(out.path()), all);
            for (const QString& name : all) {
                EXPECT_EQ(contentOf(folder.filePath(name)), contentOf(QDir(reference.path()).filePath(name)))
                    << name.toStdString();
            }
            // Empty in both cases: either the temporary folder was not used, or what was made in
            // it has been removed.
            EXPECT_TRUE(entriesOf(temporary.path()).isEmpty()) << entriesOf(temporary.path()).join(' ').toStdString();
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(QFileInfo(opened.front()).absolutePath(),
                      c.stagedInChosenFolder ? out.path() : temporary.path());
            // The made folder keeps the mode the mount shows: a chmod that
            // made it private would not hold on the mount.
            EXPECT_EQ(modesWhenOpened, QStringList({c.stagedInChosenFolder ? "755" : "700"}));
        }
    }
}

// A folder open to all sends the export to the temporary folder, and here that one does not exist.
// The message must name this folder and the system's reason, and not claim that somebody replaced
// the staging folder.
TEST_F(ScanExport, WhereTheFolderCannotBeMadePrivateAFailureNamesItsRealReason)
{
    QTemporaryDir out;
    QTemporaryDir home;
    ASSERT_TRUE(out.isValid() && home.isValid());
    // Only the path is formed; the folder is never created, which gives ENOENT.
    const QString missing = QDir(home.path()).filePath("missing");
    const TemporaryFolderAt redirected(missing);
    ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 0777), 0);
    QStringList opened;
    OCTScanExport exporter(&main());
    exporter.setStagingSeams(fixedModes(0777, opened));
    ScriptedDialogs dialogs;
    dialogs.choose({out.path()});
    ModalDriver driver;
    QStringList seen;
    okToOneBox(driver, seen);
    exporter.run(scan, segmentation, everything());

    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen.front().startsWith("Export Error / Exporting the OCT failed:\nCould not write into the folder "))
        << seen.front().toStdString();
    EXPECT_TRUE(seen.front().contains("temporary folder \"" + missing + '"')) << seen.front().toStdString();
    // strerror gives its text in the encoding of the locale, hence the conversion.
    EXPECT_TRUE(seen.front().endsWith(": " + QString::fromLocal8Bit(std::strerror(ENOENT))))
        << seen.front().toStdString();
    EXPECT_FALSE(seen.front().contains("replaced meanwhile")) << seen.front().toStdString();
    EXPECT_TRUE(opened.isEmpty());
    // The folder first made in the chosen folder has been removed again, although the export
    // failed after that.
    EXPECT_TRUE(entriesOf(out.path()).isEmpty()) << entriesOf(out.path()).join(' ').toStdString();
}

// An export that finds its folder open to all normally turns to the temporary folder, as in the
// case with 0777 above. If something has appeared in the made folder meanwhile, it must stop
// instead of carrying on elsewhere.
TEST_F(ScanExport, OnAMountOpenToAllALinkPutIntoTheMadeFolderStillStopsTheExport)
{
    QTemporaryDir out;
    QTemporaryDir temporary;
    QTemporaryDir home;
    ASSERT_TRUE(out.isValid() && temporary.isValid() && home.isValid());
    const TemporaryFolderAt redirected(temporary.path());
    ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 0777), 0);
    const QString results = QDir(home.path()).filePath("results");
    makeFolder(results, usualFolder);
    writeFile(QDir(results).filePath("oct.mha"), "the user's own volume");
    const QStringList before = stateOf(results);
    QStringList opened;
    ExportStaging::Seams seams = fixedModes(0777, opened);
    const auto showMode = seams.staging;
    // Another user, in the folder made for the export, once it was found
    // empty.
    QString made;
    // The path is remembered from the Made step, because at Probed it may be that of the file used
    // for the probe and not of the folder.
    seams.staging = [&](ExportStaging::Step step, const QString& path) {
        showMode(step, path);
        if (step == ExportStaging::Step::Made)
            made = path;
        if (step == ExportStaging::Step::Probed) {
            EXPECT_TRUE(QFile::link(QDir(results).filePath("oct.mha"), QDir(made).filePath("oct.mha")));
        }
    };
    OCTScanExport exporter(&main());
    exporter.setStagingSeams(seams);
    ScriptedDialogs dialogs;
    dialogs.choose({out.path()});
    ModalDriver driver;
    QStringList seen;
    okToOneBox(driver, seen);
    exporter.run(scan, segmentation, everything());

    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen.front().contains("replaced meanwhile")) << seen.front().toStdString();
    // No folder was opened for writing, neither the one made nor one in the temporary folder.
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(stateOf(results), before);
    EXPECT_TRUE(exportedIn(out.path()).isEmpty()) << exportedIn(out.path()).join(' ').toStdString();
    EXPECT_TRUE(entriesOf(temporary.path()).isEmpty()) << entriesOf(temporary.path()).join(' ').toStdString();
}

// The file vanishes between the listing of the staged files and their move. The export must take
// the gap for a file that is not there and still publish the other one.
TEST_F(ScanExport, AStagedFileThatGoesWhileTheFilesAreListedIsLeftOutWithoutFailing)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    ExportStaging::Seams seams;
    seams.staging = [](ExportStaging::Step step, const QString& path) {
        // Of the two staged files only layer_ILM.csv is left after this, and it alone is expected
        // in the chosen folder.
        if (step == ExportStaging::Step::Listed) {
            EXPECT_TRUE(QFile::remove(QDir(path).filePath("layer_BM.csv")));
        }
    };
    OCTScanExport exporter(&main());
    exporter.setStagingSeams(seams);
    ScriptedDialogs dialogs;
    dialogs.choose({out.path()});
    OCTScanExport::Options options;
    options.layerPositions = true;
    // An error box would stay open and fail the test.
    exporter.run(scan, segmentation, options);

    EXPECT_EQ(entriesOf(out.path()), QStringList({"layer_ILM.csv"}));
}

// The mode shown gives the export no reason to leave the folder, so it cannot tell from modes that
// others write there. What it publishes has to follow from what it wrote itself, not from what the
// folder holds.
TEST_F(ScanExport, OnAMountThatShowsModesItDoesNotEnforceOnlyTheFilesTheExportWroteArePublished)
{
    // FAT through FUSE with umask=022: the folder made shows 0755, as if
    // nobody else could write into it, and yet another user puts an entry
    // into it while the export writes.
    enum class Entry { File, Folder };
    struct Case
    {
        const char* what;
        QString name;
        Entry entry;
        // Whether the export writes a file of that name itself, in place
        // of the other user's.
        bool exportWrites;
    };
    const Case cases[] = {
        {"a file of a name the export never writes", "notes.txt", Entry::File, false},
        {"a file named like one of an option not chosen", "oct.mha", Entry::File, false},
        {"a folder", "results", Entry::Folder, false},
        {"a file named like one the export writes", "layer_ILM.csv", Entry::File, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        ASSERT_EQ(::chmod(QFile::encodeName(out.path()).constData(), 0755), 0);
        QStringList opened;
        ExportStaging::Seams seams = fixedModes(0755, opened);
        const auto showMode = seams.staging;
        seams.staging = [&](ExportStaging::Step step, const QString& path) {
            showMode(step, path);
            // The entry arrives after the folder was accepted as empty and before the export
            // writes its first file, so a name used by both is taken when the export comes to it.
            if (step != ExportStaging::Step::Opened)
                return;
            const QString entry = QDir(path).filePath(c.name);
            if (c.entry == Entry::Folder)
                ASSERT_TRUE(QDir().mkdir(entry));
            else
                writeFile(entry, "another user's");
        };
        OCTScanExport exporter(&main());
        exporter.setStagingSeams(seams);
        ScriptedDialogs dialogs;
        dialogs.choose({out.path()});
        ModalDriver driver;
        QStringList seen;
        // Only a foreign entry left behind brings up the warning. For the name the export writes
        // itself no answer is queued, as no box is expected.
        if (!c.exportWrites)
            okToOneBox(driver, seen);
        OCTScanExport::Options options;
        options.layerPositions = true;
        exporter.run(scan, segmentation, options);

        EXPECT_EQ(exportedIn(out.path()), positionFiles);
        // In the last case the other user's text was put under this very name, so the beginning
        // shows that the export's own content was published.
        EXPECT_TRUE(contentOf(QDir(out.path()).filePath("layer_ILM.csv")).startsWith("4\t4\t"));
        ASSERT_EQ(opened.size(), 1);
        if (c.exportWrites) {
            EXPECT_TRUE(seen.isEmpty());
            // Nothing foreign was left in the staging folder, so it is removed as after an
            // ordinary export.
            EXPECT_FALSE(QFileInfo::exists(opened.front()));
            continue;
        }
        // The other user's entry is left where it was, and so is the folder
        // that holds it; the user is told where.
        EXPECT_EQ(entriesOf(opened.front()), QStringList({c.name}));
        if (c.entry == Entry::File) {
            EXPECT_EQ(contentOf(QDir(opened.front()).filePath(c.name)), "another user's");
        }
        ASSERT_EQ(seen.size(), 1);
        EXPECT_TRUE(seen.front().startsWith("Export Warning / The folder \"" + opened.front() + "\" that the export "
                                            "wrote into also holds what the export did not write"))
            << seen.front().toStdString();
        EXPECT_TRUE(seen.front().endsWith(":\n" + c.name)) << seen.front().toStdString();
    }
}

} // namespace
} // namespace krv::oct
