// The export of the automatic segmentation tab on a generated scan with two
// layers: which files each option writes and what they hold (the MetaImage
// volumes through the independent reader), the folder dialog and its
// cancel, files that are in the folder already and links there that lead
// outside it, a failing exporter, and a segmentation of another scan.

#include "OCTAutoSegmentationModule.h"
#include "OCTScanExport.h"

#include "OCTTabFixture.h"

#include "view/OCTScanControlWidget.h"

#include "AppBase/QtAppMainWindow.h"
#include "Data/Study.h"
#include "ListRows.h"
#include "MetaImageReader.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"
#include "StubSegWorker.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <string>

namespace krv::oct {
namespace {

using krv::test::ModalDriver;
using krv::test::ScriptedDialogs;
using test::buttonWithText;
using test::clickRow;
using test::rowOf;
using test::StubSegWorker;

const QString tabName = QStringLiteral("OCT Auto-Segmentation");
constexpr int bScans = 3;
constexpr int aScans = 16;
constexpr int rows = 32;
constexpr int ilmRow = 4;
constexpr int bmRow = 20;

const QStringList metaImageFiles = {"oct.mha", "segmentation.mha"};
const QStringList positionFiles = {"layer_BM.csv", "layer_ILM.csv"};
const QStringList thicknessFiles = {"thickness_ILM_BM.csv"};
const QStringList rawFiles = {"layer_BM.raw", "layer_ILM.raw"};

// Every entry of the folder, hidden ones too, sorted.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(content), content.size());
}

// Queues on the driver the answer Ok to one box, whose title and text go
// into seen as "title / text".
void okToOneBox(ModalDriver& driver, QStringList& seen)
{
    driver.then([&seen](QWidget* box) {
        seen << box->windowTitle() + " / " + ModalDriver::messageText(box);
        ModalDriver::click(box, QMessageBox::Ok);
    });
}

OCTScanExport::Options everything()
{
    OCTScanExport::Options options;
    options.metaImage = options.layerPositions = options.layerThickness = options.layersRaw = true;
    return options;
}

QStringList sorted(QStringList names)
{
    names.sort();
    return names;
}

// A volume of three B-scans of 16 A-scans and 32 rows with ILM at row 4 and
// BM at row 20, chosen with its segmentation in the automatic segmentation
// tab, the export options all unchecked.
class ScanExport : public test::OCTTabFixture
{
protected:
    ScanExport()
    {
        tab = addTab(new OCTAutoSegmentationModule(&holder, tabName, StubSegWorker::factory(stubs)));
        test::setFlatLayer(segmentation, "ILM", ilmRow);
        test::setFlatLayer(segmentation, "BM", bmRow);
        shell.window().show();
        activate(tabName);
        QListWidget& scans = test::scanRows(panel());
        clickRow(scans, rowOf(scans, "scan"), true);
        QListWidget& segmentations = test::segmentationRows(panel());
        clickRow(segmentations, rowOf(segmentations, "seg"));
    }

    QWidget& main() const { return *tab->getMainWidget(); }
    OCTScanControlWidget& panel() const { return *main().findChild<OCTScanControlWidget*>(); }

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
        ASSERT_TRUE(button->isEnabled());
        button->click();
    }

    StubSegWorker* stubs = nullptr;
    OCTAutoSegmentationModule* tab = nullptr;
    const OCTScanPtr scan = volume("scan", bScans, aScans, rows);
    const OCTScanSegPtr segmentation = study.addSegmentation(scan, "seg");
};

TEST_F(ScanExport, WritesExactlyTheCheckedFilesIntoTheChosenFolder)
{
    struct Case
    {
        const char* what;
        bool metaImage;
        bool positions;
        bool thickness;
        bool raw;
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
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        check(c.metaImage, c.positions, c.thickness, c.raw);
        ScriptedDialogs dialogs;
        dialogs.choose({out.path()});
        clickExport();

        EXPECT_EQ(entriesOf(out.path()), sorted(c.files));
        ASSERT_EQ(dialogs.fileRequests().size(), 1u);
        const UserDialogs::FileRequest& request = dialogs.fileRequests().front();
        EXPECT_EQ(request.kind, UserDialogs::FileRequestKind::ExistingDirectory);
        EXPECT_EQ(request.caption, "Export Folder Selection");
        // Never moved on to the last folder: the setting keeps its default.
        EXPECT_EQ(request.directory, documents);
        EXPECT_EQ(request.parent, &main());
    }
}

TEST_F(ScanExport, TheFilesHoldTheScanAndItsLayers)
{
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    check(true, true, true, true);
    ScriptedDialogs dialogs;
    dialogs.choose({out.path()});
    clickExport();
    const QDir folder(out.path());

    const std::size_t voxels = std::size_t(bScans) * aScans * rows;
    const krv::test::MetaImageFile octFile = krv::test::readMetaImage(folder.filePath("oct.mha"));
    EXPECT_TRUE(octFile.complete);
    EXPECT_EQ(octFile.fields.at("DimSize"), "16 32 3");
    ASSERT_EQ(octFile.data.size(), voxels);
    const QList<krv::ImagePtr> images = scan->getBScanImagesConst();
    ASSERT_EQ(images.size(), bScans);
    for (int z = 0; z < bScans; ++z) {
        const auto* pixels = static_cast<const char*>(images[z]->getData());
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
        const int expected = y < ilmRow ? 1 : y < bmRow ? 2 : 3;
        EXPECT_EQ(int(labels.data[(std::size_t(2) * rows + y) * aScans + 7]), expected) << "row " << y;
    }

    QByteArray line;
    for (int aScan = 0; aScan < aScans; ++aScan)
        line += QByteArray::number(ilmRow) + '\t';
    EXPECT_EQ(contentOf(folder.filePath("layer_ILM.csv")), (line + '\n').repeated(bScans));
    EXPECT_EQ(contentOf(folder.filePath("layer_BM.raw")).size(), bScans * aScans * 2);
    EXPECT_EQ(contentOf(folder.filePath("thickness_ILM_BM.csv")).count('\n'), bScans);
}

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

TEST_F(ScanExport, ACancelledFolderDialogWritesNothing)
{
    QTemporaryDir workingDirectory;
    ASSERT_TRUE(workingDirectory.isValid());
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workingDirectory.path()));
    check(true, true, true, true);
    {
        ScriptedDialogs dialogs;
        dialogs.choose({});
        clickExport();
    }
    QDir::setCurrent(before);
    EXPECT_TRUE(entriesOf(workingDirectory.path()).isEmpty())
        << entriesOf(workingDirectory.path()).join(' ').toStdString();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    for (const QString& name : metaImageFiles + positionFiles)
        EXPECT_FALSE(QFile::exists(QDir(documents).filePath(name))) << name.toStdString();
}

TEST_F(ScanExport, FilesInTheFolderAreReplacedOnlyWhenTheUserAgrees)
{
    struct Case
    {
        QMessageBox::StandardButton answer;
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
        EXPECT_FALSE(question.text.contains("layer_BM.csv")) << question.text.toStdString();

        EXPECT_EQ(entriesOf(out.path()), c.files);
        EXPECT_EQ(contentOf(folder.filePath("notes.txt")), "the user's own");
        EXPECT_EQ(contentOf(folder.filePath("layer_ILM.csv")) == "older export", !c.replaced);
        if (c.replaced) {
            EXPECT_TRUE(contentOf(folder.filePath("layer_ILM.csv")).startsWith("4\t4\t"));
        }
    }
}

TEST_F(ScanExport, ALinkInTheFolderIsReplacedItselfAndNothingOutsideIsWritten)
{
    struct Case
    {
        const char* what;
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
        if (!dialogs.questions().empty()) {
            EXPECT_TRUE(dialogs.questions().front().text.contains("oct.mha"))
                << dialogs.questions().front().text.toStdString();
        }
        EXPECT_EQ(entriesOf(elsewhere.path()), outsideBefore);
        if (!c.dangling) {
            EXPECT_EQ(contentOf(outside), "the user's own volume");
        }
        const QFileInfo entry(link);
        if (c.answer == QMessageBox::Yes) {
            EXPECT_EQ(entriesOf(out.path()), metaImageFiles);
            EXPECT_FALSE(entry.isSymLink());
            EXPECT_TRUE(entry.isFile());
            EXPECT_TRUE(contentOf(link).startsWith("ObjectType = Image\n"));
        } else {
            EXPECT_EQ(entriesOf(out.path()), QStringList({"oct.mha"}));
            EXPECT_TRUE(entry.isSymLink());
            EXPECT_EQ(entry.symLinkTarget(), outside);
        }
    }
}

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
    OCTScanExport(&main()).run(scan, withoutScan, everything());
    ASSERT_EQ(seen.size(), 1);
    EXPECT_TRUE(seen.front().startsWith("Export Error / Exporting the OCT segmentation failed:\n"))
        << seen.front().toStdString();
    EXPECT_EQ(entriesOf(out.path()), QStringList({"oct.mha"}));
}

TEST_F(ScanExport, ASegmentationIsNeverWrittenWithAnotherScan)
{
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
    EXPECT_TRUE(dialogs.fileRequests().empty());
}

} // namespace
} // namespace krv::oct
