// The B-scan view of manual segmentation: the editor with the layer check
// boxes below it.

#include "view/OCTSegmentationEditorWidget.h"

#include "view/GISliceSegmentationEditor.h"
#include "view/LayerSelectionWidget.h"

#include "GeneratedScan.h"
#include "StdoutCapture.h"

#include <QLayout>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using krv::test::stdoutOf;

// Takes one host widget through its first initViewer(), a repeated initViewer() and then a loaded
// scan, checking the layout, the child widgets and the slice signal. The stages share host and
// editor, so their order matters.
TEST(OCTSegmentationEditorWidgetTest, HostsAnEditorAboveTheLayerBoxesOnce)
{
    OCTSegmentationEditorWidget host;
    EXPECT_EQ(host.getViewer(), nullptr);
    // The captured lambda is both the setup step and the check: the editor used below comes from
    // this call.
    EXPECT_EQ(stdoutOf([&] { host.initViewer(); }), "OCTSegmentationEditorWidget::initViewer()\n");
    auto* editor = qobject_cast<GISliceSegmentationEditor*>(host.getViewer());
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(host.layout()->count(), 2);
    EXPECT_EQ(host.layout()->itemAt(0)->widget(), editor);
    EXPECT_EQ(host.layout()->itemAt(1)->widget(), host.getLayerSelectionWidget());
    EXPECT_EQ(editor->parentWidget(), &host);

    // A second call keeps one editor, one row of boxes and single connections.
    host.initViewer();
    EXPECT_EQ(host.getViewer(), editor);
    EXPECT_EQ(host.layout()->count(), 2);
    // findChildren() searches the whole child tree, so it would also count a duplicate that was
    // parented but never added to the layout.
    EXPECT_EQ(host.findChildren<LayerSelectionWidget*>().size(), 1);
    EXPECT_EQ(host.findChildren<GISliceSegmentationEditor*>().size(), 1);

    const test::GeneratedScan nine(test::shapeOf(ExportPattern::VolumeHorizontal, 9, 24, 16));
    // The spy must be attached before the scan is set, or it would miss the signal raised during
    // that call.
    QSignalSpy activeSlice(&host, &OCTSegmentationViewerWidget::activeSliceChanged);
    host.setOCTScan(nine.scan());
    ASSERT_EQ(activeSlice.count(), 1);
    // Indices run from 0 to 8, so the opening slice 4 is the middle one.
    EXPECT_EQ(activeSlice[0][0].toInt(), 4);
    // Slice 6 differs from the current 4, so this is a real change and brings the second signal.
    emit host.setActiveSlice(6);
    ASSERT_EQ(activeSlice.count(), 2);
    EXPECT_EQ(editor->getImage(), nine.scan()->getBScanImagesConst()[6]);
}

} // namespace
} // namespace krv::oct
