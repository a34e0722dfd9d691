/*
 * Pins down how a segmentation layer stores boundary positions and how a BScanSegmentation keeps
 * its layers by id. The tests check the accepted result, the Assertion text of refused input, and
 * that a refusal leaves the earlier state in place. Layers start with one constant value
 * throughout, so a stray write shows up when the whole vector is compared.
 */
#include "data/BScanSegmentation.h"
#include "data/LayerNameBM.h"
#include "data/LayerNameISe.h"

#include "Base/Exception.h"
#include "ExceptionText.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace krv::oct {
namespace {

using krv::test::messageOf;

krv::DynamicVector<unsigned short> positions(std::size_t count, unsigned short value = 0)
{
    krv::DynamicVector<unsigned short> result(count);
    for (std::size_t i = 0; i < count; ++i)
        result[i] = value;
    return result;
}

// Takes its name from getLayerNameById, while some tests construct LayerNameBM or LayerNameISe
// themselves; the container has to treat both kinds alike when their ids agree.
BScanSegmentationLayerPtr makeLayer(const QString& id, std::size_t count, unsigned short value = 0)
{
    return std::make_shared<BScanSegmentationLayer>(positions(count, value),
                                                    LayerName::getLayerNameById(id));
}

bool endsWith(const std::string& text, const std::string& tail)
{
    // The size check must come first: with a longer tail the unsigned subtraction would wrap and
    // compare() would throw std::out_of_range.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(BScanSegmentationLayerTest, NullNamesAreRefusedAndLeaveTheLayerUnchanged)
{
    // Compared in full, with source path and function name; most other checks compare only the
    // tail of the message.
    EXPECT_EQ(messageOf<Assertion>([] { BScanSegmentationLayer(positions(3), nullptr); }),
              "OCTScan/src/data/BScanSegmentationLayer.cpp::"
              "krv::oct::BScanSegmentationLayer::BScanSegmentationLayer: Got null layer name.");

    BScanSegmentationLayer layer(positions(3, 7), LayerName::getLayerNameById("ILM"));
    // The refused data differs from the stored data in both length and value (five zeros against
    // three sevens), so a partial update of either kind would be noticed.
    EXPECT_TRUE(endsWith(messageOf<Assertion>([&] { layer.setLayerData(positions(5), nullptr); }),
                         "krv::oct::BScanSegmentationLayer::setLayerData: Got null layer name."));
    EXPECT_EQ(layer.getNrOfValues(), 3u);
    EXPECT_EQ(layer.getLayerData(), positions(3, 7));
    EXPECT_EQ(layer.getLayerName()->getId(), "ILM");
}

TEST(BScanSegmentationLayerTest, SingleWritesStoreTheLow16BitsInsideTheLayer)
{
    BScanSegmentationLayer layer(positions(496), LayerName::getLayerNameById("ILM"));
    QSignalSpy single(&layer, SIGNAL(bScanLayerChanged(int, int)));
    QSignalSpy list(&layer, SIGNAL(bScanLayerChanged(QList<int>, QList<int>)));

    // Values wrap modulo 65536 instead of being refused: 70000 - 65536 = 4464, and -1 becomes
    // 65535. Indices are checked, with 495 the last valid one of 496 entries.
    layer.changedLayerSegmentationGI(0, 70000);
    layer.changedLayerSegmentationGI(495, -1);
    EXPECT_EQ(layer.getLayerData()[0], 4464);
    EXPECT_EQ(layer.getLayerData()[495], 65535);

    const std::string slot = "krv::oct::BScanSegmentationLayer::changedLayerSegmentationGI: ";
    EXPECT_TRUE(endsWith(messageOf<Assertion>([&] { layer.changedLayerSegmentationGI(-1, 5); }),
                         slot + "Negative index position."));
    EXPECT_TRUE(endsWith(messageOf<Assertion>([&] { layer.changedLayerSegmentationGI(496, 5); }),
                         slot + "Index position too large"));
    // Neither accepted nor refused writes through the slot emit a change signal. The zero counts
    // mean something only while both signatures exist, which
    // SlotsAreReachableByTheirSignatureTexts checks.
    EXPECT_EQ(single.count(), 0);
    EXPECT_EQ(list.count(), 0);
}

TEST(BScanSegmentationLayerTest, ListWritesAreAllOrNothing)
{
    BScanSegmentationLayer layer(positions(4, 9), LayerName::getLayerNameById("BM"));
    QSignalSpy list(&layer, SIGNAL(bScanLayerChanged(QList<int>, QList<int>)));
    const std::string slot = "krv::oct::BScanSegmentationLayer::changedLayerSegmentationGI: ";

    EXPECT_TRUE(endsWith(messageOf<Assertion>([&] {
                             layer.changedLayerSegmentationGI(QList<int>{0, 1, 2}, QList<int>{1, 2});
                         }),
                         slot + "Size mismatch between indices and values"));
    // Index 0 is valid and comes before the bad index 4, as 1 comes before -3 in the next call.
    // The unchanged data afterwards shows that the whole list is checked before the first value is
    // written.
    EXPECT_TRUE(endsWith(messageOf<Assertion>([&] {
                             layer.changedLayerSegmentationGI(QList<int>{0, 4}, QList<int>{1, 2});
                         }),
                         slot + "Index position too large"));
    EXPECT_TRUE(endsWith(messageOf<Assertion>([&] {
                             layer.changedLayerSegmentationGI(QList<int>{1, -3}, QList<int>{1, 2});
                         }),
                         slot + "Negative index position."));
    EXPECT_EQ(layer.getLayerData(), positions(4, 9));

    // Index 1 occurs twice and the later value wins, 11 over 10; 65536 + 30 keeps its low 16 bits,
    // 30.
    layer.changedLayerSegmentationGI(QList<int>{1, 3, 1}, QList<int>{10, 65536 + 30, 11});
    krv::DynamicVector<unsigned short> expected = positions(4, 9);
    expected[1] = 11;
    expected[3] = 30;
    EXPECT_EQ(layer.getLayerData(), expected);
    EXPECT_EQ(list.count(), 0);
}

TEST(BScanSegmentationLayerTest, SlotsAreReachableByTheirSignatureTexts)
{
    BScanSegmentationLayer layer(positions(3), LayerName::getLayerNameById("ILM"));
    QObject sender;
    // The graphics item connects by these texts; a renamed slot would only
    // show as a failed connection at run time.
    EXPECT_GE(layer.metaObject()->indexOfSlot("changedLayerSegmentationGI(int,int)"), 0);
    // The lookups return -1 for an unknown text and compare it with Qt's normalised signature, so
    // there must be no blank after the comma.
    EXPECT_GE(layer.metaObject()->indexOfSlot("changedLayerSegmentationGI(QList<int>,QList<int>)"), 0);
    EXPECT_GE(layer.metaObject()->indexOfSignal("bScanLayerChanged(int,int)"), 0);
    EXPECT_GE(layer.metaObject()->indexOfSignal("bScanLayerChanged(QList<int>,QList<int>)"), 0);
    EXPECT_GE(layer.metaObject()->indexOfSignal("activated()"), 0);
    EXPECT_GE(layer.metaObject()->indexOfSignal("deactivated()"), 0);
}

// The order runs ILM; ILM, BM; BM, ILM after the third call; and ILM, BM after the fourth. A
// replacement that kept the old position would end in the same order as this one, but the
// intermediate moves differ.
TEST(BScanSegmentationTest, AddingAnExistingIdReplacesItAndMovesItToTheEnd)
{
    BScanSegmentation segmentation;
    const auto firstIlm = makeLayer("ILM", 2, 1);
    const auto bm = makeLayer("BM", 2, 2);
    // Carries a LayerNameBM, so adding it displaces bm and leaves the ILM layer filled with 4
    // alone.
    const auto secondIlm = std::make_shared<BScanSegmentationLayer>(positions(2, 3),
                                                                    std::make_shared<LayerNameBM>());
    segmentation.addLayer(firstIlm);
    segmentation.addLayer(bm);
    segmentation.addLayer(makeLayer("ILM", 2, 4));
    segmentation.addLayer(secondIlm);  // a step-made BM replaces the registry's BM

    const auto layers = segmentation.getAllLayers();
    ASSERT_EQ(layers.size(), 2);
    EXPECT_EQ(layers[0]->getLayerData(), positions(2, 4));
    // Compares pointers: the container hands back the very object that was added, not a copy.
    EXPECT_EQ(layers[1], secondIlm);
    const auto names = segmentation.getAllLayerNames();
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0]->getId(), "ILM");
    EXPECT_EQ(names[1]->getId(), "BM");
}

TEST(BScanSegmentationTest, LookupMatchesByIdAndNamesTheMissingLayer)
{
    BScanSegmentation segmentation;
    const auto bm = makeLayer("BM", 2);
    segmentation.addLayer(bm);
    // The name passed here is a new object, distinct from the one held by bm, so a lookup by
    // pointer would fail.
    EXPECT_EQ(segmentation.getLayer(std::make_shared<LayerNameBM>()), bm);

    // The whole text is compared character by character, so a change to the message, the source
    // path or the function name has to be repeated here.
    EXPECT_EQ(messageOf<Assertion>([&] { segmentation.getLayer(std::make_shared<LayerNameISe>()); }),
              "OCTScan/src/data/BScanSegmentation.cpp::krv::oct::BScanSegmentation::getLayer: "
              "Coult not find layer with name ISe");
    EXPECT_TRUE(endsWith(messageOf<Assertion>([&] { segmentation.getLayer(nullptr); }),
                         "getLayer: Cannot get null layer"));
    EXPECT_TRUE(endsWith(messageOf<Assertion>([&] { segmentation.addLayer(nullptr); }),
                         "addLayer: Cannot add null segmentation layer is null"));
    // A default-constructed layer has no name yet and is refused, since the container would have
    // no id to file it under.
    EXPECT_TRUE(endsWith(messageOf<Assertion>([&] {
                             segmentation.addLayer(std::make_shared<BScanSegmentationLayer>());
                         }),
                         "addLayer: Got null layer name."));
    // Only bm remains, so neither refused addLayer call left an entry behind.
    EXPECT_EQ(segmentation.getAllLayers().size(), 1);
}

} // namespace
} // namespace krv::oct
