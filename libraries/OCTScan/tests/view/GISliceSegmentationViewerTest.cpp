// The B-scan view with the layer items of a segmentation.

#include "view/GISliceSegmentationViewer.h"
#include "view/LayerSegmentationGI.h"

#include "GeneratedScan.h"
#include "StdoutCapture.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using krv::test::stdoutOf;

// The viewer's objects per slice, as the tests need to see them.
class ViewerProbe : public GISliceSegmentationViewer
{
public:
    // A slice without objects gives an empty vector. The pointers do not own the items, so the
    // tests fetch them again after each set, rebuild or removal.
    std::vector<LayerSegmentationGI*> itemsOf(int slice) const
    {
        std::vector<LayerSegmentationGI*> items;
        for (const GIObjectPtr& object : m_sliceObjects.value(slice))
            items.push_back(qobject_cast<LayerSegmentationGI*>(object.data()));
        return items;
    }
};

// (layer id, first A-scan, last A-scan) of every item of a slice, in order.
using Span = std::tuple<QString, int, int>;

// Keeps the order of the items, so a comparison also checks the order of layers and runs. Null
// entries, which itemsOf gives for objects of another class, are not allowed.
std::vector<Span> spansOf(const std::vector<LayerSegmentationGI*>& items)
{
    std::vector<Span> spans;
    for (const LayerSegmentationGI* item : items)
        spans.emplace_back(item->getLayerName()->getId(), item->getFirstAScan(), item->getLastAScan());
    return spans;
}

// Ids of the shown items of the slice.
QStringList shownOf(const ViewerProbe& viewer, int slice)
{
    // isVisible() is the item's own state in the scene, so this works although the fixture never
    // shows the viewer widget.
    QStringList shown;
    for (const LayerSegmentationGI* item : viewer.itemsOf(slice))
        if (item->isVisible())
            shown << item->getLayerName()->getId();
    return shown;
}

// A negative count takes every B-scan, otherwise at most the first count of them, so 0 gives an
// empty list.
QList<krv::ConstImagePtr> slicesOf(const OCTScanPtr& scan, int count = -1)
{
    QList<krv::ConstImagePtr> slices;
    for (const krv::ImagePtr& image : scan->getBScanImagesConst())
        if (count < 0 || slices.size() < count)
            slices.append(image);
    return slices;
}

// Three B-scans of 512 A-scans with the boundaries ILM and BM.
class SegmentedBScans : public ::testing::Test
{
protected:
    // Gives the viewer its slices but not yet the segmentation, so that a test can change masks or
    // layers before setSegmentation builds the items.
    SegmentedBScans()
    {
        test::setFlatLayer(segmentation, "ILM", 3);
        test::setFlatLayer(segmentation, "BM", 11);
        viewer.setSlices(slicesOf(generated.scan()));
    }

    // Masks from and to themselves as well, on top of what is masked already. The viewer is not
    // told, so its items change only with the next set or rebuild.
    void mask(int bScan, int from, int to)
    {
        auto matrix = segmentation->getSegmentationMask()->getMaskMatrix();
        for (int a = from; a <= to; ++a)
            (*matrix)(unsigned(bScan), unsigned(a)) = 1;
    }

    const test::GeneratedScan generated{test::shapeOf(ExportPattern::VolumeHorizontal, 3, 512, 16)};
    const OCTScanSegPtr segmentation = generated.segment();
    ViewerProbe viewer;
};

TEST_F(SegmentedBScans, EveryRunOfUnmaskedAScansGetsAnItemPerLayer)
{
    const struct
    {
        const char* mask;
        std::vector<std::pair<int, int>> masked;
        // A run needs at least two A-scans: masking 0, 2 and 4 leaves 1 and 3 alone, which get no
        // item, and only 5 to 511 remains. {510, 511} is the shortest run here that still gets
        // one.
        std::vector<std::pair<int, int>> runs;
    } cases[] = {
        {"none", {}, {{0, 511}}},
        {"100 to 199", {{100, 199}}, {{0, 99}, {200, 511}}},
        {"all but 300", {{0, 299}, {301, 511}}, {}},
        {"around 300 alone", {{299, 299}, {301, 301}}, {{0, 298}, {302, 511}}},
        {"the first", {{0, 0}}, {{1, 511}}},
        {"the last", {{511, 511}}, {{0, 510}}},
        {"all but the last two", {{0, 509}}, {{510, 511}}},
        {"all but the last", {{0, 510}}, {}},
        {"every one", {{0, 511}}, {}},
        {"every other", {{0, 0}, {2, 2}, {4, 4}}, {{5, 511}}},
    };
    for (const auto& c : cases) {
        segmentation->getSegmentationMask()->clear();
        for (const auto& [from, to] : c.masked)
            mask(1, from, to);
        viewer.setSegmentation(segmentation);
        std::vector<Span> expected;
        for (const char* id : {"ILM", "BM"})
            for (const auto& [first, last] : c.runs)
                expected.emplace_back(id, first, last);
        EXPECT_EQ(spansOf(viewer.itemsOf(1)), expected) << c.mask;
        // The other B-scans are not masked.
        EXPECT_EQ(spansOf(viewer.itemsOf(0)), (std::vector<Span>{{"ILM", 0, 511}, {"BM", 0, 511}})) << c.mask;
    }
}

TEST_F(SegmentedBScans, ItemsSitOnTheirBScansBoundaryAndShowOnlyWithTheirSlice)
{
    viewer.setSegmentation(segmentation);
    for (int slice = 0; slice < 3; ++slice) {
        for (const LayerSegmentationGI* item : viewer.itemsOf(slice)) {
            EXPECT_FALSE(item->isVisible());
            EXPECT_FALSE(item->flags() & QGraphicsItem::ItemIsSelectable);
            EXPECT_EQ(item->scene(), viewer.scene());
        }
    }
    const krv::ConstImagePtr image = generated.scan()->getBScanImagesConst()[0];
    const double sx = image->getSpacing().x;
    const double sy = image->getSpacing().y;
    // BM at row 11 over A-scans 0 ... 511: its points span this rectangle.
    const QRectF bm = viewer.itemsOf(0)[1]->boundingRect();
    // Points lie at pixel centres: A-scan 0 at 0.5, A-scan 511 at 511.5 and row 11 at 11.5, each
    // times the spacing. The flat boundary must have no height, so the rectangle includes no
    // margin for a pen.
    EXPECT_NEAR(bm.left(), 0.5 * sx, 1e-12);
    EXPECT_NEAR(bm.right(), 511.5 * sx, 1e-12);
    EXPECT_NEAR(bm.top(), 11.5 * sy, 1e-12);
    EXPECT_NEAR(bm.height(), 0.0, 1e-12);

    viewer.refresh();
    // Slice 1 is expected without a call of setActiveSlice: the viewer starts on the middle one of
    // these three.
    EXPECT_EQ(shownOf(viewer, 1), QStringList({"ILM", "BM"}));
    EXPECT_TRUE(shownOf(viewer, 0).isEmpty());
    EXPECT_TRUE(shownOf(viewer, 2).isEmpty());
    viewer.setActiveSlice(2);
    EXPECT_TRUE(shownOf(viewer, 1).isEmpty());
    EXPECT_EQ(shownOf(viewer, 2), QStringList({"ILM", "BM"}));
}

TEST_F(SegmentedBScans, HiddenLayersStayHiddenOnEveryBScanUntilTheNextBuild)
{
    // INL only on B-scan 2.
    const LayerNamePtr inl = LayerName::getLayerNameById("INL");
    krv::DynamicVector<unsigned short> rows(512);
    segmentation->getBScanSegmentation(2)->addLayer(std::make_shared<BScanSegmentationLayer>(rows, inl));
    viewer.setSegmentation(segmentation);
    viewer.refresh();

    const LayerNamePtr ilm = LayerName::getLayerNameById("ILM");
    // The message is expected only when the shown B-scan has an item of the layer; false is
    // printed as 0.
    EXPECT_EQ(stdoutOf([&] { viewer.layerVisibilityChanged(ilm, false); }),
              "setting layer visibility of ILM to 0\n");
    EXPECT_EQ(shownOf(viewer, 1), QStringList({"BM"}));
    // A layer that the shown B-scan lacks only changes what later B-scans show.
    EXPECT_EQ(stdoutOf([&] { viewer.layerVisibilityChanged(inl, false); }), "");
    // ILM was hidden while slice 1 was shown, yet must be missing here too: the choice holds per
    // layer, not per item.
    viewer.setActiveSlice(0);
    EXPECT_EQ(shownOf(viewer, 0), QStringList({"BM"}));
    viewer.setActiveSlice(2);
    EXPECT_EQ(shownOf(viewer, 2), QStringList({"BM"}));
    viewer.layerVisibilityChanged(inl, true);
    EXPECT_EQ(shownOf(viewer, 2), QStringList({"BM", "INL"}));

    // A build shows every layer again.
    viewer.buildSegmentation(segmentation);
    // The build leaves even the active slice's items hidden until refresh().
    EXPECT_TRUE(shownOf(viewer, 2).isEmpty());
    viewer.refresh();
    EXPECT_EQ(shownOf(viewer, 2), QStringList({"ILM", "BM", "INL"}));
}

TEST_F(SegmentedBScans, ARebuildShowsNewMasksAndNothingAfterTheSegmentationWasRemoved)
{
    viewer.setSegmentation(segmentation);
    mask(1, 100, 199);
    viewer.rebuildSegmentation();
    // Two layers times the two runs 0 to 99 and 200 to 511.
    EXPECT_EQ(viewer.itemsOf(1).size(), 4u);

    viewer.removeSegmentation();
    EXPECT_TRUE(viewer.itemsOf(1).empty());
    // Must not bring the items back: after a removal the viewer has no segmentation left to
    // rebuild from.
    viewer.rebuildSegmentation();
    viewer.refresh();
    for (int slice = 0; slice < 3; ++slice)
        EXPECT_TRUE(viewer.itemsOf(slice).empty());
    EXPECT_EQ(stdoutOf([&] { viewer.setSegmentation(OCTScanSegPtr()); }), "no OCTScanSegmentation!\n");
}

TEST_F(SegmentedBScans, ASegmentationOfALongerScanFillsTheSlicesThereAre)
{
    const test::GeneratedScan longer(test::shapeOf(ExportPattern::VolumeHorizontal, 5, 512, 16));
    const OCTScanSegPtr longerSegmentation = longer.segment();
    test::setFlatLayer(longerSegmentation, "ONL", 6);
    viewer.setSegmentation(longerSegmentation);
    // B-scans 3 and 4 of the segmentation have no slice to go to, and the three slices are filled
    // by index.
    for (int slice = 0; slice < 3; ++slice)
        EXPECT_EQ(spansOf(viewer.itemsOf(slice)), (std::vector<Span>{{"ONL", 0, 511}}));
}

TEST_F(SegmentedBScans, ASegmentationOfAShorterScanLeavesTheShownBScanEmpty)
{
    const test::GeneratedScan shorter(test::shapeOf(ExportPattern::VolumeHorizontal, 2, 512, 16));
    const OCTScanSegPtr shorterSegmentation = shorter.segment();
    test::setFlatLayer(shorterSegmentation, "ONL", 6);
    viewer.setActiveSlice(2);
    viewer.setSegmentation(shorterSegmentation);
    viewer.refresh();
    EXPECT_TRUE(viewer.itemsOf(2).empty());
    // Slice 2 is active but has no B-scan in this segmentation, so both calls find no item to
    // change. The pair ends on visible, which is why ONL shows on slice 1 afterwards.
    viewer.layerVisibilityChanged(LayerName::getLayerNameById("ONL"), false);
    viewer.layerVisibilityChanged(LayerName::getLayerNameById("ONL"), true);
    viewer.setActiveSlice(1);
    EXPECT_EQ(shownOf(viewer, 1), QStringList({"ONL"}));
}

TEST(GISliceSegmentationViewer, AnActiveLayerItemFollowsTheMouseAndStoresTheRows)
{
    const test::GeneratedScan generated(test::shapeOf(ExportPattern::VolumeHorizontal, 3, 32, 32));
    const OCTScanSegPtr segmentation = generated.segment();
    test::setFlatLayer(segmentation, "ILM", 5);
    ViewerProbe viewer;
    viewer.setFrameShape(QFrame::NoFrame);
    viewer.resize(600, 400);
    viewer.show();
    viewer.setSlices(slicesOf(generated.scan()));
    viewer.setSegmentation(segmentation);
    viewer.refresh();
    // Has to come before at() is used, which maps with the view's current transform.
    viewer.fitImageInView();
    viewer.itemsOf(1)[0]->setActive(true);

    const krv::ConstImagePtr image = generated.scan()->getBScanImagesConst()[1];
    // Aims at the middle of an A-scan, while row is taken as given: at(20, 17.5) is the centre of
    // row 17. That leaves half an image pixel each way for the rounding to whole viewport pixels.
    const auto at = [&](int aScan, double row) {
        return viewer.mapFromScene(QPointF((aScan + 0.5) * image->getSpacing().x, row * image->getSpacing().y));
    };
    krv::test::press(viewer.viewport(), at(20, 17.5));
    krv::test::release(viewer.viewport(), at(20, 17.5));
    const auto stored = [&](int bScan, int aScan) {
        return segmentation->getBScanSegmentation(bScan)->getAllLayers()[0]->getLayerData()[std::size_t(aScan)];
    };
    // A click at 17.5 stores row 17 in that A-scan alone; the neighbour and the same A-scan of
    // B-scan 0 keep the flat row 5.
    EXPECT_EQ(stored(1, 20), 17);
    EXPECT_EQ(stored(1, 19), 5);
    EXPECT_EQ(stored(0, 20), 5);
}

} // namespace
} // namespace krv::oct
