// The B-scan view with its layer check boxes.

#include "view/OCTSegmentationViewerWidget.h"

#include "view/GISliceSegmentationViewer.h"
#include "view/LayerSegmentationGI.h"
#include "view/LayerSelectionWidget.h"
#include "view/LayerVisibilityCheckBox.h"

#include "GeneratedScan.h"
#include "ShownLayers.h"
#include "ExceptionText.h"
#include "StdoutCapture.h"

#include "Base/Exception.h"
#include "GIViewers/GIVector2DList.h"

#include <QCheckBox>
#include <QLayout>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using krv::test::messageOf;
using krv::test::stdoutOf;
using test::shownLayers;

// Goes through the whole scene, so layer items that are hidden count too. A test that needs what
// is visible uses shownLayers instead.
int layerItems(const GISliceSegmentationViewer& viewer)
{
    int count = 0;
    for (QGraphicsItem* item : viewer.scene()->items())
        count += dynamic_cast<LayerSegmentationGI*>(item) != nullptr;
    return count;
}

// One host widget per test, with its viewer already created. The viewer pointer is only borrowed
// from the host and is null until initViewer has run, so the constructor fetches it in that order.
class SegmentationView : public ::testing::Test
{
protected:
    SegmentationView()
    {
        host.initViewer();
        viewer = host.getViewer();
    }

    // Matches the label the user reads, not the layer's id: the box of "ILMcoarse" is found as
    // "ILM coarse". The search runs afresh on each call, because clearing the view removes the
    // boxes. Returns null when no label matches, and the tests click the result without checking
    // it.
    QCheckBox* box(const QString& text) const
    {
        for (LayerVisibilityCheckBox* box : host.findChildren<LayerVisibilityCheckBox*>())
            if (box->checkBox()->text() == text)
                return box->checkBox();
        return nullptr;
    }

    // Nine B-scans, so the middle one has index 9 / 2 = 4. Declared before the host, so it is
    // destroyed after the widget that shows it.
    const test::GeneratedScan nine{test::shapeOf(ExportPattern::VolumeHorizontal, 9, 24, 16)};
    OCTSegmentationViewerWidget host;
    GISliceSegmentationViewer* viewer = nullptr;
};

TEST_F(SegmentationView, HostsTheViewerAboveTheLayerBoxes)
{
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(host.layout()->count(), 2);
    EXPECT_EQ(host.layout()->itemAt(0)->widget(), viewer);
    EXPECT_EQ(host.layout()->itemAt(1)->widget(), host.getLayerSelectionWidget());
    EXPECT_EQ(viewer->parentWidget(), &host);
    EXPECT_EQ(viewer->dragMode(), QGraphicsView::ScrollHandDrag);
    // A second call changes nothing.
    host.initViewer();
    EXPECT_EQ(host.layout()->count(), 2);
    EXPECT_EQ(host.findChildren<LayerSelectionWidget*>().size(), 1);
}

TEST_F(SegmentationView, ShowsTheMiddleBScanOfANewScan)
{
    // The spy has to exist before the scan is set, since the announcement is made during that
    // call.
    QSignalSpy activeSlice(&host, &OCTSegmentationViewerWidget::activeSliceChanged);
    host.setOCTScan(nine.scan());
    ASSERT_EQ(activeSlice.count(), 1);
    EXPECT_EQ(activeSlice[0][0].toInt(), 4);
    EXPECT_EQ(viewer->getImage(), nine.scan()->getBScanImagesConst()[4]);

    // Steps away from the middle, so that the image check cannot pass on the picture left by
    // setOCTScan.
    emit host.setActiveSlice(7);
    EXPECT_EQ(activeSlice.last()[0].toInt(), 7);
    EXPECT_EQ(viewer->getImage(), nine.scan()->getBScanImagesConst()[7]);

    // The hint line marks an A-scan: a vertical line through its column.
    emit host.setYHintLine(10);
    // A vertical line has a bounding rectangle of zero width and positive height. Layer curves are
    // left out by the second cast, so a curve can never be taken for the hint line; one visible
    // match is enough.
    bool vertical = false;
    for (QGraphicsItem* item : viewer->scene()->items())
        if (auto* line = dynamic_cast<krv::GIVector2DList*>(item); line && line->isVisible()
                                                                 && !dynamic_cast<LayerSegmentationGI*>(item))
            vertical |= line->boundingRect().width() == 0.0 && line->boundingRect().height() > 0.0;
    EXPECT_TRUE(vertical);
}

TEST_F(SegmentationView, ShowsTheLayersThatTheirBoxesLeaveOn)
{
    // Three layers are given flat curves: two ordinary ones, whose boxes start on, and a coarse
    // one, whose box starts off. The expected lists below name ids, while box() takes labels.
    const OCTScanSegPtr segmentation = nine.segment();
    for (const char* id : {"ILM", "ILMcoarse", "BM"})
        test::setFlatLayer(segmentation, id, 7);
    host.setOCTScan(nine.scan());
    host.setSegmentation(segmentation);
    // Coarse layers start hidden.
    EXPECT_EQ(shownLayers(*viewer), QStringList({"BM", "ILM"}));

    // The clicks toggle one layer each: {BM, ILM} loses ILM, then gains ILMcoarse. BM is never
    // clicked and has to stay throughout.
    box("ILM")->click();
    EXPECT_EQ(shownLayers(*viewer), QStringList({"BM"}));
    box("ILM coarse")->click();
    EXPECT_EQ(shownLayers(*viewer), QStringList({"BM", "ILMcoarse"}));
    // Another slice has other curves to show, but the choice made with the boxes has to carry over
    // to it.
    emit host.setActiveSlice(2);
    EXPECT_EQ(shownLayers(*viewer), QStringList({"BM", "ILMcoarse"}));
}

TEST_F(SegmentationView, AClearedViewShowsTheNextScanWithoutTheOldSegmentation)
{
    const OCTScanSegPtr segmentation = nine.segment();
    test::setFlatLayer(segmentation, "ILM", 7);
    host.setOCTScan(nine.scan());
    host.setSegmentation(segmentation);
    // Counted before the clear, so that the zero afterwards means the items were removed and not
    // that there were none.
    EXPECT_EQ(layerItems(*viewer), 9);

    // The call runs inside the capture because it prints a trace line. Searching backwards from
    // position 0 finds the text only at the very start, so this is a prefix test and later output
    // is allowed.
    const std::string out = stdoutOf([&] { host.clearOCT(); });
    EXPECT_EQ(out.rfind("OCTSegmentationViewerWidget::clearOCT()\n", 0), 0u) << out;
    EXPECT_EQ(layerItems(*viewer), 0);
    EXPECT_TRUE(viewer->getImageRect().isNull());
    // No boxes of a segmentation that is no longer shown.
    EXPECT_TRUE(host.findChildren<LayerVisibilityCheckBox*>().isEmpty());

    // Differs from the first scan in pattern and size; its middle B-scan is 3 / 2 = 1.
    const test::GeneratedScan other(test::shapeOf(ExportPattern::VolumeVertical, 3, 24, 16));
    host.setOCTScan(other.scan());
    EXPECT_EQ(viewer->getImage(), other.scan()->getBScanImagesConst()[1]);
    EXPECT_EQ(layerItems(*viewer), 0);
}

// Unlike the test before, nothing clears the view between the two scans, so setOCTScan itself has
// to drop the old layers. With an even count the later of the two middle B-scans is shown: 4 / 2 =
// 2.
TEST_F(SegmentationView, ANewScanDropsTheSegmentationOfTheOldOne)
{
    const OCTScanSegPtr segmentation = nine.segment();
    test::setFlatLayer(segmentation, "ILM", 7);
    host.setOCTScan(nine.scan());
    host.setSegmentation(segmentation);
    const test::GeneratedScan other(test::shapeOf(ExportPattern::VolumeHorizontal, 4, 24, 16));
    host.setOCTScan(other.scan());
    EXPECT_EQ(layerItems(*viewer), 0);
    EXPECT_EQ(viewer->getImage(), other.scan()->getBScanImagesConst()[2]);
}

TEST_F(SegmentationView, DecodesTheScanAndRefusesNullArguments)
{
    // The false leaves the scan undecoded. Setting it on the widget has to load it, or there would
    // be no image to compare with.
    const test::GeneratedScan notLoaded(test::shapeOf(ExportPattern::VolumeHorizontal, 3, 24, 16), false);
    host.setOCTScan(notLoaded.scan());
    EXPECT_TRUE(notLoaded.scan()->isLoaded());
    EXPECT_EQ(viewer->getImage(), notLoaded.scan()->getBScanImagesConst()[1]);

    // The messages are compared whole, and they contain the source path and the method name.
    // Moving the file or renaming a method changes the expected text.
    const std::string prefix =
        "OCTScan/src/view/OCTSegmentationViewerWidget.cpp::krv::oct::OCTSegmentationViewerWidget::";
    EXPECT_EQ(messageOf<krv::Assertion>([&] { host.setOCTScan(OCTScanPtr()); }), prefix + "setOCTScan: OCT scan is null.");
    EXPECT_EQ(messageOf<krv::Assertion>([&] { host.setSegmentation(OCTScanSegPtr()); }),
              prefix + "setSegmentation: OCT scan segmentation is null.");
    // A scan whose export is gone reaches the caller as the scan's failure.
    OCTScanPtr broken(new OCTScan);
    // Only the kind of exception is fixed here, not its wording: messageOf gives "<no exception>"
    // when nothing was thrown.
    EXPECT_NE(messageOf<krv::Exception>([&] { host.setOCTScan(broken); }), "<no exception>");
}

} // namespace
} // namespace krv::oct
