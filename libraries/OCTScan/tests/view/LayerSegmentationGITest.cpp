// The editable boundary item and the layer check box.

#include "view/LayerSegmentationGI.h"
#include "view/LayerVisibilityCheckBox.h"

#include "data/LayerName.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"

#include <QCheckBox>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cfloat>
#include <memory>
#include <vector>

namespace krv::oct {
namespace {

using krv::test::messageOf;
using krv::test::stdoutOf;
using Report = std::pair<int, int>;

const std::string kConstructor =
    "OCTScan/src/view/LayerSegmentationGI.cpp::krv::oct::LayerSegmentationGI::LayerSegmentationGI: ";

// A-scan i of the layer lies at row rows[i]. The name is looked up by id, so it is the same object
// the tests fetch from LayerName to compare with.
BScanSegmentationLayerPtr layerOf(std::vector<unsigned short> rows, const QString& id = "ILM")
{
    krv::DynamicVector<unsigned short> positions(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        positions[i] = rows[i];
    return std::make_shared<BScanSegmentationLayer>(positions, LayerName::getLayerNameById(id));
}

std::vector<unsigned short> valuesOf(const BScanSegmentationLayer& layer)
{
    // Both ends of the range below must come from one buffer, hence the named local instead of two
    // calls to getLayerData().
    const krv::DynamicVector<unsigned short> data = layer.getLayerData();
    return std::vector<unsigned short>(data.data(), data.data() + data.size());
}

// Finds the first child that is a plain QGraphicsPathItem. A missing path throws, so the test
// fails with a message instead of going through a null pointer.
const QGraphicsPathItem& pathOf(const QGraphicsItem& item)
{
    for (QGraphicsItem* child : item.childItems())
        if (auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(child))
            return *path;
    throw std::logic_error("the item draws no path");
}

// What the item draws: one vertex per A-scan.
QList<QPointF> drawn(const QGraphicsItem& item)
{
    const QPainterPath path = pathOf(item).path();
    QList<QPointF> vertices;
    // Holds for a path of straight lines, where the move-to and each line-to are one element; a
    // curve would add three.
    for (int i = 0; i < path.elementCount(); ++i)
        vertices.append(path.elementAt(i));
    return vertices;
}

// Gives the (A-scan, row) pairs in the order of emission. The A-scan counts from the start of the
// layer, so point 3 of the example item is reported as 13.
std::vector<Report> reportsOf(const QSignalSpy& spy)
{
    std::vector<Report> reports;
    for (const QList<QVariant>& call : spy)
        reports.emplace_back(call.at(0).toInt(), call.at(1).toInt());
    return reports;
}

// The item of the worked example: A-scans 10 ... 20 of a 30-A-scan layer,
// s_x = 0.01, s_y = 0.002, 200 rows, every boundary at row 100.
class ExampleItem : public ::testing::Test
{
protected:
    static constexpr double sx = 0.01;
    static constexpr double sy = 0.002;

    // The A-scan counts in the layer: xOf(10) = 10.5 * 0.01 = 0.105 is the item's point 0. Rows
    // work the same way: row 100 is drawn at 100.5 * 0.002 = 0.201.
    double xOf(int aScan) const { return (aScan + 0.5) * sx; }

    QSignalSpy& reported() { return m_reported; }

    // The order of declaration matters: the item is built from the layer, and the spy below
    // connects to the item, so each must exist before the next is initialised.
    BScanSegmentationLayerPtr layer = layerOf(std::vector<unsigned short>(30, 100));
    LayerSegmentationGI item{layer, 10, 20, sy, sx, 200 * sy};

private:
    // The signal is matched by its text at run time. A signature that no longer fits leaves the
    // spy invalid with a count of 0, which a test expecting no report would not notice.
    QSignalSpy m_reported{&item, SIGNAL(changedLayerSegmentationGI(int,int))};
};

TEST_F(ExampleItem, HasAPointPerAScanAtThePixelCentresInTheLayersColour)
{
    const QList<QPointF> points = drawn(item);
    // Both ends of the range belong to the item, so 10 ... 20 gives 11 points.
    ASSERT_EQ(points.size(), 11);
    EXPECT_DOUBLE_EQ(points[0].x(), 0.105);
    EXPECT_DOUBLE_EQ(points[0].y(), 0.201);
    for (int k = 1; k < points.size(); ++k) {
        EXPECT_DOUBLE_EQ(points[k].x(), xOf(10 + k));
        EXPECT_DOUBLE_EQ(points[k].y(), 0.201);
    }
    EXPECT_EQ(pathOf(item).pen().color(), LayerName::getLayerNameById("ILM")->getColor());
    EXPECT_TRUE(pathOf(item).pen().isCosmetic());
    EXPECT_TRUE(item.flags() & QGraphicsItem::ItemIsSelectable);
    EXPECT_EQ(item.zValue(), 1.0);
    EXPECT_EQ(item.boundingRect(), pathOf(item).path().boundingRect());
    EXPECT_EQ(item.getLayerName(), LayerName::getLayerNameById("ILM"));
}

TEST_F(ExampleItem, AClickSetsTheRowThatContainsTheMouseHeightAndStoresIt)
{
    const struct
    {
        double y;
        int row;
        double drawnY;
    } cases[] = {
        {0.2013, 100, 0.201}, // inside row 100, truncated
        {0.0419, 20, 0.041},
        {-1.0, 0, 0.001},     // above the image
        {0.0, 0, 0.001},
        {5.0, 200, 0.401},    // below the image: one row past the last
        {0.4, 200, 0.401},
    };
    for (const auto& c : cases) {
        reported().clear();
        item.changeSegmentation(QPointF(xOf(13), c.y));
        EXPECT_EQ(reportsOf(reported()), std::vector<Report>({{13, c.row}})) << c.y;
        EXPECT_EQ(valuesOf(*layer)[13], c.row) << c.y;
        EXPECT_DOUBLE_EQ(drawn(item)[3].y(), c.drawnY) << c.y;
    }
    // Nothing else moved.
    EXPECT_EQ(valuesOf(*layer)[12], 100);
    EXPECT_DOUBLE_EQ(drawn(item)[2].y(), 0.201);
}

TEST_F(ExampleItem, AClickTakesTheNearestPointInXAndTheLaterOfTwoEquallyNear)
{
    // Spacing 0.25 puts the half-way mark exactly between two points.
    auto coarse = layerOf(std::vector<unsigned short>(8, 3));
    // Points lie at 0.125, 0.375 ... 1.875. These values are exact in binary, so ties are true
    // ties: 0.5 lies between points 1 and 2 and gives 2, 1.75 lies between 6 and 7 and gives 7.
    LayerSegmentationGI wide(coarse, 0, 7, 0.5, 0.25, 8.0);
    const struct
    {
        double x;
        int index;
    } cases[] = {
        {-10.0, 0}, {0.125, 0}, {0.3, 1}, {0.5, 2}, {0.375 + 0.125, 2}, {1.75, 7}, {90.0, 7},
        {0.25, 1}, // exactly between point 0 (0.125) and point 1 (0.375)
    };
    for (const auto& c : cases)
        EXPECT_EQ(wide.nearestPointIndex(c.x), c.index) << c.x;
}

// Unlike a click, a drag leaves each vertex on the line itself: point 0 is drawn at 60.7 rows, not
// at 60.5, the centre of its stored row 60. Reports come in rising A-scan order.
TEST_F(ExampleItem, ADragSetsEveryPointAlongTheLineEachReportedOnItsOwn)
{
    // A line from x = 0 to x = 1 that sinks 100 rows, clipped to the item:
    // point k (x = 0.105 + 0.01 k) is drawn on the line at 60.7 + k rows and
    // stored as the row half a row above, rounded: 60 + k.
    item.changeSegmentationAlong(QPointF(0.0, 50.2 * sy), QPointF(1.0, 150.2 * sy));
    std::vector<Report> expected;
    for (int k = 0; k <= 10; ++k) {
        expected.emplace_back(10 + k, 60 + k);
        EXPECT_NEAR(drawn(item)[k].y(), (60.7 + k) * sy, 1e-12) << k;
    }
    EXPECT_EQ(reportsOf(reported()), expected);
    for (const Report& r : expected)
        EXPECT_EQ(valuesOf(*layer)[r.first], r.second);
    EXPECT_EQ(valuesOf(*layer)[9], 100);
    EXPECT_EQ(valuesOf(*layer)[21], 100);
}

// A-scans 12 to 16 get the rows 80, 70, 60, 50 and 40. The reports run from the lower to the
// higher A-scan whichever end the drag starts from.
TEST_F(ExampleItem, ADragBackwardsIsTheSameDragAndAVerticalOneSetsOnlyTheNearestPoint)
{
    item.changeSegmentationAlong(QPointF(xOf(16), 40.5 * sy), QPointF(xOf(12), 80.5 * sy));
    const std::vector<Report> backwards = reportsOf(reported());
    reported().clear();
    item.changeSegmentationAlong(QPointF(xOf(12), 80.5 * sy), QPointF(xOf(16), 40.5 * sy));
    EXPECT_EQ(reportsOf(reported()), backwards);
    ASSERT_EQ(backwards.size(), 5u);
    EXPECT_EQ(backwards.front(), Report(12, 80));
    EXPECT_EQ(backwards.back(), Report(16, 40));

    reported().clear();
    // Both ends share one x, so the line has no single height there. The start of the drag
    // decides: 30.5 rows give row 30, and the 90.5 has no effect.
    item.changeSegmentationAlong(QPointF(xOf(18), 30.5 * sy), QPointF(xOf(18), 90.5 * sy));
    EXPECT_EQ(reportsOf(reported()), std::vector<Report>({{18, 30}}));
}

TEST_F(ExampleItem, ADragThatMissesTheItemChangesNothing)
{
    const std::vector<unsigned short> before = valuesOf(*layer);
    // The item's points span x = 0.105 to 0.205. The first line ends before them at 0.1, the
    // second begins after them at 0.22.
    for (const auto& [from, to] : {std::pair{0.0, 0.1}, std::pair{0.22, 0.9}}) {
        // The explicit from = from is needed in C++17, where a lambda cannot capture a structured
        // binding directly.
        const std::string out = stdoutOf(
            [&, from = from, to = to] { item.changeSegmentationAlong(QPointF(from, 0.1), QPointF(to, 0.3)); });
        EXPECT_EQ(out, "out of bounds\n") << from;
    }
    EXPECT_EQ(reported().count(), 0);
    EXPECT_EQ(valuesOf(*layer), before);
}

TEST_F(ExampleItem, OnlyAnActiveItemFollowsTheMouse)
{
    item.mouseDown(QPointF(xOf(11), 0.05));
    item.mouseMove(QPointF(xOf(15), 0.05));
    item.mouseUp(QPointF(xOf(15), 0.05));
    EXPECT_EQ(reported().count(), 0);

    QSignalSpy layerActivated(layer.get(), SIGNAL(activated()));
    QSignalSpy layerDeactivated(layer.get(), SIGNAL(deactivated()));
    item.setActive(true);
    EXPECT_EQ(pathOf(item).pen().color(), QColor("white"));
    EXPECT_EQ(layerActivated.count(), 1);

    // Press at A-scan 11, drag to 13 along row 25, release there.
    item.mouseDown(QPointF(xOf(11), 25.5 * sy));
    // The move sets the whole line from the press point to the mouse, both ends included, so
    // A-scan 11 is reported a second time; the release then reports 13 again.
    item.mouseMove(QPointF(xOf(13), 25.5 * sy));
    item.mouseUp(QPointF(xOf(13), 25.5 * sy));
    EXPECT_EQ(reportsOf(reported()), std::vector<Report>({{11, 25}, {11, 25}, {12, 25}, {13, 25}, {13, 25}}));

    item.deactivate();
    EXPECT_FALSE(item.isActive());
    EXPECT_EQ(pathOf(item).pen().color(), LayerName::getLayerNameById("ILM")->getColor());
    EXPECT_EQ(layerDeactivated.count(), 1);
    // Switching off an item that is already inactive still emits deactivated(), so listeners
    // cannot rely on activations and deactivations coming in pairs.
    item.setActive(false);
    EXPECT_EQ(layerDeactivated.count(), 2);
}

// The distance runs to a point, not to the line between points: 0.004 across and 0.003 down from
// A-scan 14 give 0.005, although the flat boundary is only 0.003 away. Past the end, the last
// point counts.
TEST_F(ExampleItem, DistanceIsToTheNearestPoint)
{
    EXPECT_DOUBLE_EQ(item.distanceTo(QPointF(xOf(14), 0.201)), 0.0);
    // A little nearer to A-scan 14 than to 15.
    EXPECT_NEAR(item.distanceTo(QPointF(xOf(14) + 0.004, 0.201 + 0.003)), 0.005, 1e-12);
    EXPECT_NEAR(item.distanceTo(QPointF(xOf(20) + 0.3, 0.201 - 0.4)), 0.5, 1e-12);
}

TEST_F(ExampleItem, HighlightWidensThePenAndCastsARedShadowUntilUnhighlighted)
{
    item.highlight();
    item.highlight();
    EXPECT_DOUBLE_EQ(pathOf(item).pen().widthF(), 0.02);
    auto* shadow = qobject_cast<QGraphicsDropShadowEffect*>(item.graphicsEffect());
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->color(), QColor("red"));
    EXPECT_EQ(shadow->blurRadius(), 10.0);
    EXPECT_EQ(shadow->offset(), QPointF(0.0, 1.0));
    // Qt deletes an effect when it is taken off its item, so shadow must not be used after this
    // call.
    item.unhighlight();
    EXPECT_EQ(item.graphicsEffect(), nullptr);
    EXPECT_TRUE(pathOf(item).pen().isCosmetic());
}

// The layer's signal counts A-scans from the item's first, so index k is A-scan 4 + k, whereas the
// item's own reports count from the start of the layer. Only the signal is emitted here, yet the
// row must end up in the layer's data too, and unchanged.
TEST(LayerSegmentationGI, ChangesAnnouncedByTheLayerMoveThePointsToThoseRows)
{
    // With s_y = 0.0039, row * s_y / s_y falls just short of these rows.
    const double sy = 0.0039;
    auto layer = layerOf(std::vector<unsigned short>(120, 10));
    LayerSegmentationGI item(layer, 4, 110, sy, 0.0117, 496 * sy);
    for (int row : {3, 6, 12, 24, 48, 96, 192, 384, 0, 495}) {
        // The remainder keeps k within the item's 107 points, 0 ... 106: row 384 goes to point 84.
        const int k = row % 100;
        emit layer->bScanLayerChanged(k, row);
        EXPECT_EQ(valuesOf(*layer)[4 + k], row);
        EXPECT_NEAR(drawn(item)[k].y(), (row + 0.5) * sy, 1e-12) << row;
    }
    emit layer->bScanLayerChanged(QList<int>{0, 1, 2}, QList<int>{7, 8, 9});
    EXPECT_EQ(valuesOf(*layer)[4], 7);
    EXPECT_EQ(valuesOf(*layer)[6], 9);
    // The slot is called directly because Qt does not support an exception leaving a slot that a
    // signal invoked.
    EXPECT_EQ(messageOf<krv::Assertion>([&] { item.bScanLayerChanged(QList<int>{0, 1}, QList<int>{7}); }),
              "OCTScan/src/view/LayerSegmentationGI.cpp::krv::oct::LayerSegmentationGI::bScanLayerChanged: "
              "Mismatch between AScan and new values size.");
}

TEST(LayerSegmentationGI, RefusesARangeOrALayerItCannotDraw)
{
    const auto ten = layerOf(std::vector<unsigned short>(10, 1));
    // The range includes both ends and last must exceed first, so a single A-scan (5 to 5) is
    // refused. Ten rows allow A-scans 0 ... 9. For -5 to -2 both ends are negative and the message
    // names the upper one, so that check comes first.
    const struct
    {
        BScanSegmentationLayerPtr layer;
        int first;
        int last;
        double axialResolution;
        std::string message;
    } cases[] = {
        {nullptr, 0, 5, 0.1, "BScan segmentation layer is null."},
        {ten, 0, 5, 0.0, "Axial resolution is too small."},
        {ten, 0, 5, -0.1, "Axial resolution is too small."},
        {ten, 5, 5, 0.1, "Range is from 5 to 5, this is <= 0"},
        {ten, 7, 2, 0.1, "Range is from 7 to 2, this is <= 0"},
        {std::make_shared<BScanSegmentationLayer>(), 0, 5, 0.1, "BScan segmentation layer name is null."},
        {ten, 3, 10, 0.1, "Upper range is out of bounds."},
        {ten, -5, -2, 0.1, "Upper range is negative."},
        {ten, -1, 4, 0.1, "Lower range is negative."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf<krv::Assertion>(
                      [&] { LayerSegmentationGI(c.layer, c.first, c.last, c.axialResolution, 0.01, 1.0); }),
                  kConstructor + c.message);
    }
    // The whole layer is fine.
    EXPECT_NO_THROW(LayerSegmentationGI(ten, 0, 9, 0.1, 0.01, 1.0));
}

TEST(LayerVisibilityCheckBox, ShowsTheShortNameOnAGradientFromTheLayersColour)
{
    const struct
    {
        const char* id;
        const char* text;
        const char* colour;
        const char* stop;
        bool checked;
    } cases[] = {
        {"GCL", "GCL", "#80f2ff", "0.636364", true},
        {"BM", "BM", nullptr, "0.777778", true},
        {"ILMcoarse", "ILM coarse", "#00ff00", "0.28", false},
        {"ISeCoarse", "ISe coarse", nullptr, "0.28", false},
    };
    for (const auto& c : cases) {
        const LayerNamePtr name = LayerName::getLayerNameById(c.id);
        LayerVisibilityCheckBox box(name);
        const QString colour = c.colour ? QString(c.colour) : name->getColor().name();
        EXPECT_EQ(box.checkBox()->text(), c.text);
        EXPECT_EQ(box.checkBox()->isChecked(), c.checked) << c.id;
        // Style sheets write the :: of a namespace as --. Naming the class keeps the gradient on
        // the box itself, so the inner check box does not get it as well.
        EXPECT_EQ(box.styleSheet(), "krv--oct--LayerVisibilityCheckBox { "
                                    "background-color: qlineargradient(x1: 0, y1: 0, x2: 1, y2: 0, stop: 0 "
                                        + colour + ", stop: " + c.stop
                                        + " transparent);border-radius: 5px; }");
    }
}

TEST(LayerVisibilityCheckBox, TheCheckMarkShowsOnTheColouredBackground)
{
    const LayerNamePtr gcl = LayerName::getLayerNameById("GCL");
    LayerVisibilityCheckBox box(gcl);
    box.show();
    const QImage checked = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    box.checkBox()->click();
    const QImage unchecked = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Images of different size compare as unequal, so without this check the comparison below
    // could pass for the wrong reason.
    ASSERT_EQ(checked.size(), unchecked.size());
    // The indicator is the only part that differs.
    EXPECT_NE(checked, unchecked);
    // The layer's colour at the left edge, faded out at the right.
    const auto layerColouredIn = [&](int fromX, int toX) {
        // Counts exact matches in the columns from fromX up to, but not including, toX; a colour
        // blended with the background does not count.
        int count = 0;
        for (int y = 0; y < checked.height(); ++y)
            for (int x = fromX; x < toX; ++x)
                count += QColor(checked.pixel(x, y)) == gcl->getColor();
        return count;
    };
    EXPECT_GT(layerColouredIn(0, 3), 0);
    EXPECT_EQ(layerColouredIn(checked.width() / 2, checked.width()), 0);
}

TEST(LayerVisibilityCheckBox, TellsWhenTheUserShowsOrHidesTheLayer)
{
    const LayerNamePtr ilm = LayerName::getLayerNameById("ILM");
    LayerVisibilityCheckBox box(ilm);
    std::vector<std::pair<LayerNamePtr, bool>> changed;
    QObject::connect(&box, &LayerVisibilityCheckBox::visibilityChanged,
                     [&](const LayerNamePtr& name, bool visible) { changed.emplace_back(name, visible); });
    box.checkBox()->click();
    box.checkBox()->click();
    EXPECT_EQ(changed, (std::vector<std::pair<LayerNamePtr, bool>>{{ilm, false}, {ilm, true}}));

    EXPECT_EQ(messageOf<krv::Assertion>([] { LayerVisibilityCheckBox(nullptr); }),
              "OCTScan/src/view/LayerVisibilityCheckBox.cpp::krv::oct::LayerVisibilityCheckBox::"
              "LayerVisibilityCheckBox: Layer name is null.");
}

} // namespace
} // namespace krv::oct
