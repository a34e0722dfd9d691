// The automatic segmentation tab as the user works with it, on a generated
// 8 x 128 x 192 export of a human retina and with the real segmentation
// worker: choose the scan, make a segmentation, run the normal protocol,
// see the layers, store the patient and load it again; abort a run and run
// again. With KRV_SCREENSHOT_DIR set (under a real X server) the tab is
// also pictured after a run, at 1600 x 1000 and asked for 1024 x 768; the
// second picture shows the size the window really takes, since the tab does
// not shrink below its minimum height.

#include "OCTAutoSegmentationModule.h"

#include "OCTTabFixture.h"
#include "Screenshots.h"

#include "view/OCTScanControlWidget.h"
#include "view/OCTSegmentationViewerWidget.h"
#include "view/SegUpdateDialog.h"

#include "AppBase/AppBase.h"
#include "AppBase/QtAppMainWindow.h"
#include "Base/Clock.h"
#include "Data/Study.h"
#include "GuiTestSession.h"
#include "ListRows.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "ShownLayers.h"

#include <QAbstractButton>
#include <QListWidget>

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace krv::oct {
namespace {

using krv::test::GuiTestSession;
using krv::test::ModalDriver;
using test::buttonWithText;
using test::clickRow;
using test::rowOf;
using test::shownLayers;

const QString tabName = QStringLiteral("OCT Auto-Segmentation");
const QString segmentationId = QStringLiteral("Segment_2014_05_12_14_30_1");

class AutoSegmentationWorkflow : public test::OCTTabFixture
{
protected:
    AutoSegmentationWorkflow()
    {
        // The progress dialog is up for the whole run, which takes a while
        // in the sanitizer builds.
        GuiTestSession::setModalTimeout(600000);
        krv::Clock::setFixedTime(QDateTime(QDate(2014, 5, 12), QTime(14, 30)));
        krv::test::ExportShape shape = test::shapeOf(krv::test::ExportPattern::VolumeHorizontal, 8, 128, 192);
        shape.retina.kind = krv::test::RetinaKind::Human;
        study.addScan("macula", shape);
        // As after a restart: the scan is decoded when the user chooses it.
        study.reload();
        tab = addTab(new OCTAutoSegmentationModule(&holder, tabName));
        shell.window().resize(1600, 1000);
        shell.window().show();
        activate(tabName);
    }

    QWidget& main() const { return *tab->getMainWidget(); }
    OCTScanControlWidget& panel() const { return *main().findChild<OCTScanControlWidget*>(); }
    SegUpdateDialog& dialog() const { return *main().findChild<SegUpdateDialog*>(); }
    QStringList shown() const { return shownLayers(*main().findChild<OCTSegmentationViewerWidget*>()->getViewer()); }

    // The scan chosen with a double click, a new segmentation made for it.
    void chooseScanAndMakeASegmentation() const
    {
        QListWidget& scans = test::scanRows(panel());
        ASSERT_EQ(test::textsOf(scans), QStringList({"macula"}));
        clickRow(scans, 0, true);
        QAbstractButton& newSegmentation = test::newSegmentationButton(panel());
        ASSERT_TRUE(newSegmentation.isEnabled());
        newSegmentation.click();
        ASSERT_EQ(test::textsOf(test::segmentationRows(panel())), QStringList({segmentationId}));
        ASSERT_EQ(test::segmentationRows(panel()).selectedItems().size(), 1);
    }

    // Runs the normal protocol to its end; true when the tab is usable again.
    bool segmentNormal() const
    {
        buttonWithText(main(), "Segment Normal")->click();
        return test::serveUntil([this] { return panel().isEnabled() && !dialog().isVisible(); }, 600000);
    }

    OCTAutoSegmentationModule* tab = nullptr;
};

// The ids of the layers a user sees by default.
QStringList visibleLayersOf(const OCTScanSegPtr& segmentation)
{
    std::set<QString> ids;
    for (const LayerNamePtr& name : segmentation->getAllLayerNames())
        if (name->isVisibleByDefault())
            ids.insert(name->getId());
    return QStringList(ids.begin(), ids.end());
}

TEST_F(AutoSegmentationWorkflow, ChooseTheScanMakeASegmentationSegmentItStoreItAndLoadItAgain)
{
    ASSERT_NO_FATAL_FAILURE(chooseScanAndMakeASegmentation());
    EXPECT_TRUE(shown().isEmpty());

    ASSERT_TRUE(segmentNormal());
    const OCTScanSegPtr segmentation(study.study()->getProcessData(segmentationId));
    ASSERT_TRUE(segmentation);
    const QStringList layers = visibleLayersOf(segmentation);
    for (const char* id : {"ILM", "GCL", "INL", "ONL", "ISe", "BM"})
        EXPECT_TRUE(layers.contains(id)) << id << " in " << layers.join(' ').toStdString();
    // Every layer of the run on the B-scan shown, each drawn at least once.
    QStringList drawn = shown();
    drawn.removeDuplicates();
    EXPECT_EQ(drawn, layers);

    study.reload();
    const OCTScanSegPtr loaded(study.study()->getProcessData(segmentationId));
    ASSERT_TRUE(loaded);
    ASSERT_NE(loaded, segmentation);
    loaded->ensureInitialized();
    EXPECT_EQ(loaded->getOCTScan()->getGUID(), segmentation->getOCTScan()->getGUID());
    ASSERT_EQ(loaded->getAllLayerNames().size(), segmentation->getAllLayerNames().size());
    for (const LayerNamePtr& name : segmentation->getAllLayerNames()) {
        SCOPED_TRACE(name->getId().toStdString());
        const LayerMatrixPtr before = segmentation->getVolumeLayer(name);
        const LayerMatrixPtr after = loaded->getVolumeLayer(name);
        ASSERT_TRUE(before && after);
        EXPECT_TRUE(*before == *after);
    }
    EXPECT_EQ(*loaded->getSegmentationMask()->getMaskMatrix(), *segmentation->getSegmentationMask()->getMaskMatrix());
}

TEST_F(AutoSegmentationWorkflow, AnAbortEndsTheRunAndTheNextRunWorks)
{
    ASSERT_NO_FATAL_FAILURE(chooseScanAndMakeASegmentation());
    buttonWithText(main(), "Segment Normal")->click();
    ASSERT_TRUE(test::serveUntil([this] { return dialog().isVisible(); }, 600000));

    ModalDriver driver;
    QStringList seen;
    driver.thenOnMessageBox(test::recordingBox(seen));
    buttonWithText(dialog(), "Abort Segmentation")->click();
    ASSERT_TRUE(test::serveUntil(
        [&] { return panel().isEnabled() && !dialog().isVisible() && driver.pending() == 0; }, 600000));
    EXPECT_EQ(seen, QStringList({"Segmentation Aborted / The segmentation run was aborted.\n\nThe segmentation \""
                                 + segmentationId + "\" is as it was before the run."}));
    EXPECT_TRUE(shown().isEmpty()) << "nothing of the aborted run";

    ASSERT_TRUE(segmentNormal());
    EXPECT_TRUE(shown().contains("ILM"));
    EXPECT_TRUE(shown().contains("BM"));
}

TEST_F(AutoSegmentationWorkflow, Screenshot)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    ASSERT_NO_FATAL_FAILURE(chooseScanAndMakeASegmentation());
    ASSERT_TRUE(segmentNormal());
    const std::pair<QSize, const char*> pictures[] = {{{1600, 1000}, "oct-auto-segmentation.png"},
                                                      {{1024, 768}, "oct-auto-segmentation-1024.png"}};
    for (const auto& [size, name] : pictures) {
        shell.window().resize(size);
        savePicture(name);
    }
}

} // namespace
} // namespace krv::oct
