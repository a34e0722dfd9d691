// The ETDRS measurement viewer: the sector rule, the grid around the fovea,
// dragging the fovea, the thickness map on the localizer and saving the
// view as an image.

#include "view/ETDRSSector.h"
#include "view/OCTMeasurementViewer.h"

#include "GeneratedScan.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "ScriptedDialogs.h"
#include "StdoutCapture.h"
#include "ViewerTestSupport.h"

#include "data/LayerName.h"

#include "Base/Exception.h"
#include "Base/Settings.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDeadlineTimer>
#include <QFile>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsSimpleTextItem>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using krv::test::ModalDriver;
using krv::test::ScriptedDialogs;
using test::GeneratedScan;

// The measurement table's column headers, left to right, and the sector
// ids in the order of the sector store (0 = "C" ... 8 = "T2").
const QStringList tableHeaders = {"C", "N1", "N2", "S1", "S2", "T1", "T2", "I1", "I2"};
// The two orders differ at the end: I1 is id 5 but stands in table column 7, while T1 is id 7 in
// column 5. The tests look a name up in both lists, so a mix-up of id and column fails.
const QStringList sectorsById = {"C", "N1", "N2", "S1", "S2", "I1", "I2", "T1", "T2"};

// Settings key under which saveImage keeps the last chosen path. The SavedView fixture seeds it,
// so both a changed and an untouched value can be told apart.
const char* const screenshotKey = "lastScreenshotExportPath";

// A volume of 32 x 16 A-scans over 4.8 x 4.8 mm at (1.2, 1.2) on a 7.2 mm
// localizer: its centre is (3.6, 3.6), and the 6 mm grid fits on the
// localizer around it.
krv::test::ExportShape measuredShape(ExportPattern pattern = ExportPattern::VolumeHorizontal,
                                     const QString& laterality = "R")
{
    // A pattern without a volume gets a single B-scan, and its origin moves down to y = 3.6 so
    // that the line still runs through the middle of the localizer.
    const bool volume = pattern == ExportPattern::VolumeHorizontal;
    krv::test::ExportShape shape = test::shapeOf(pattern, volume ? 16 : 1, 32, 16);
    // 32 A-scans at 0.15 mm and 16 B-scans at 0.3 mm both cover 4.8 mm, so the volume's centre
    // lies at 1.2 + 2.4 = 3.6 on both axes.
    shape.lateralSpacing = 0.15;
    shape.bScanSpacing = 0.3;
    shape.origin = volume ? krv::Vector2d(1.2, 1.2) : krv::Vector2d(1.2, 3.6);
    // 240 pixels of 0.03 mm make the 7.2 mm side. The pixel count returns in the saving tests as
    // the expected size of the image file.
    shape.localizerSize = 240;
    shape.localizerSpacing = 0.03;
    shape.laterality = laterality;
    return shape;
}

// ILM at row 3 and BM at row 13 everywhere: 10 rows, 39 micrometres at the
// generated axial resolution of 3.9 micrometres.
OCTScanSegPtr flatRetina(const GeneratedScan& generated)
{
    const OCTScanSegPtr segmentation = generated.segment();
    test::setFlatLayer(segmentation, "ILM", 3);
    test::setFlatLayer(segmentation, "BM", 13);
    return segmentation;
}

// Finds the scene's items of one type at one stacking height, which the tests use as a tag: 0 for
// the thickness map, 1 for the grid, 10 for the fovea marker. Items come bottom to top, and those
// at equal height in the order they were added, so callers may index the circles. The scene keeps
// ownership; the pointers die when the viewer removes the items.
template <typename Item>
std::vector<Item*> itemsOf(const OCTMeasurementViewer& viewer, double z)
{
    std::vector<Item*> found;
    for (QGraphicsItem* item : viewer.scene()->items(Qt::AscendingOrder)) {
        auto* typed = qgraphicsitem_cast<Item*>(item);
        if (typed && typed->zValue() == z)
            found.push_back(typed);
    }
    return found;
}

// Null stands for no map and also for more than one, so a map left behind by an earlier drawing
// fails the tests just as a missing one does.
const QGraphicsPixmapItem* thicknessItemOf(const OCTMeasurementViewer& viewer)
{
    const std::vector<QGraphicsPixmapItem*> maps = itemsOf<QGraphicsPixmapItem>(viewer, 0.0);
    return maps.size() == 1 ? maps.front() : nullptr;
}

// The bounding rectangle includes the pen's width, but equally on all sides, so its centre is
// still the circle's centre.
QPointF centreOf(const QGraphicsEllipseItem* circle)
{
    return circle->sceneBoundingRect().center();
}

// The tolerance applies to each axis by itself, not to the distance between the points.
bool near(const QPointF& a, const QPointF& b, double tolerance = 1e-6)
{
    return std::fabs(a.x() - b.x()) <= tolerance && std::fabs(a.y() - b.y()) <= tolerance;
}

// Runs action on the popup menu that the next call opens, looking for it
// until it shows (minutes at most).
void onPopupMenu(std::function<void(QMenu*)> action)
{
    // The polling function has to name itself to schedule its next run, so it holds a shared
    // pointer to itself. Assigning nullptr at either end breaks that cycle and frees it. This also
    // destroys the captures, so nothing but the return may follow.
    auto poll = std::make_shared<std::function<void()>>();
    // The time starts when onPopupMenu is called, not at the first look, and the lambda carries a
    // copy of the deadline.
    const QDeadlineTimer deadline(krv::test::patienceMs);
    *poll = [poll, action, deadline] {
        // The timers fire only while an event loop runs, here the one that is spinning while the
        // menu is open. The action therefore has to end the menu, or the call that opened it does
        // not come back.
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            action(menu);
            *poll = nullptr;
            return;
        }
        if (deadline.hasExpired()) {
            ADD_FAILURE() << "No popup menu opened";
            *poll = nullptr;
            return;
        }
        QTimer::singleShot(10, [poll] { (*poll)(); });
    };
    // The first look is queued instead of run at once, because the caller opens the menu only
    // after this function has returned.
    QTimer::singleShot(0, [poll] { (*poll)(); });
}

// Pixels where the grid's blue shows through: on the grey localizer and the
// grey thickness map every other pixel has equal channels.
int bluePixels(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The margin of 30 ignores small differences between channels and still counts blended
            // lines. Blue mixed half and half with grey 128 gives about (64, 64, 191), and 191 >
            // 94 counts; plain grey gives 128 > 158 and does not.
            if (c.blue() > std::max(c.red(), c.green()) + 30)
                ++count;
        }
    return count;
}

class MeasurementViewer : public ::testing::Test
{
protected:
    MeasurementViewer()
    {
        // Without a frame, no pixels of the widget's 400 x 400 are lost to a border.
        viewer.setFrameShape(QFrame::NoFrame);
        viewer.resize(400, 400);
        viewer.show();
    }

    // Shows the scan and the segmentation with the ILM-to-BM map.
    void show(const GeneratedScan& generated, const OCTScanSegPtr& segmentation)
    {
        // The scan goes first because setOCT drops the segmentation shown before it. The layer
        // names precede the segmentation so that setSegmentation already finds both boundaries for
        // the map.
        viewer.setOCT(generated.scan());
        viewer.setTopLayerName(LayerName::getLayerNameById("ILM"));
        viewer.setBottomLayerName(LayerName::getLayerNameById("BM"));
        viewer.setSegmentation(segmentation);
    }

    // Scene coordinates are millimetres on the localizer. The result is rounded to whole pixels,
    // so going to the screen and back through inScene need not return the same position.
    QPoint onScreen(const CoordOnLocalizer& position) const
    {
        return viewer.mapFromScene(QPointF(position.x, position.y));
    }

    // The drag tests take their expected fovea from here, from the pixel the mouse was on, which
    // makes exact comparison possible despite the rounding in onScreen.
    CoordOnLocalizer inScene(const QPoint& point) const
    {
        const QPointF p = viewer.mapToScene(point);
        return {p.x(), p.y()};
    }

    OCTMeasurementViewer viewer;
    // Declared after the viewer because members are built in that order, and the spy connects to
    // the viewer's signal as it is built.
    QSignalSpy moves{&viewer, &OCTMeasurementViewer::foveaMoved};
};

// ---- the sector rule ------------------------------------------------------

TEST_F(MeasurementViewer, PlacesPositionsInTheSectorsOfTheGridByDistanceArmAndEye)
{
    // A step small enough to cross a circle or a diagonal without coming near the next boundary,
    // used to probe both sides of each one.
    const double e = 1e-6;
    const struct
    {
        // Offsets in millimetres from the fovea. The distance picks the ring and the larger
        // component picks the arm: (1, 1) is 1.41 away, within 1.5, and the tie goes to the
        // horizontal arm, hence N1 in a right eye. (2.2, 2.2) is 3.11 away and so beyond the 3 mm
        // radius.
        double dx;
        double dy;
        const char* rightEye; // also the sector's name in the table header
        const char* otherEye; // a left eye or one without laterality
    } cases[] = {
        {0.0, 0.0, "C", "C"},
        // On a circle a position belongs to the sector inside it.
        {0.5, 0.0, "C", "C"},
        {-0.5, 0.0, "C", "C"},
        {0.0, 0.5, "C", "C"},
        {0.5 + e, 0.0, "N1", "T1"},
        {-0.5 - e, 0.0, "T1", "N1"},
        {1.5, 0.0, "N1", "T1"},
        {-1.5, 0.0, "T1", "N1"},
        {1.5 + e, 0.0, "N2", "T2"},
        {-1.5 - e, 0.0, "T2", "N2"},
        {3.0, 0.0, "N2", "T2"},
        {-3.0, 0.0, "T2", "N2"},
        {3.0 + e, 0.0, "", ""},
        {-3.0 - e, 0.0, "", ""},
        // Straight above or below the fovea (dx = 0); y points down.
        {0.0, 0.5 + e, "I1", "I1"},
        {0.0, -0.5 - e, "S1", "S1"},
        {0.0, 1.5, "I1", "I1"},
        {0.0, -1.5, "S1", "S1"},
        {0.0, 1.5 + e, "I2", "I2"},
        {0.0, -1.5 - e, "S2", "S2"},
        {0.0, 3.0, "I2", "I2"},
        {0.0, -3.0, "S2", "S2"},
        {0.0, 3.0 + e, "", ""},
        {0.0, -3.0 - e, "", ""},
        // Exactly on a diagonal: nasal or temporal; just off it towards the
        // vertical: superior or inferior.
        {1.0, 1.0, "N1", "T1"},
        {-1.0, 1.0, "T1", "N1"},
        {1.0, -1.0, "N1", "T1"},
        {-1.0, -1.0, "T1", "N1"},
        {2.0, 2.0, "N2", "T2"},
        {-2.0, -2.0, "T2", "N2"},
        {1.0, 1.0 + e, "I1", "I1"},
        {-1.0, -1.0 - e, "S1", "S1"},
        {2.0, -2.0 - e, "S2", "S2"},
        {-1.5, 1.5 + e, "I2", "I2"},
        // Beyond the outer circle on a diagonal.
        {2.2, 2.2, "", ""},
    };
    // Both coordinates, and their sums with offsets such as 0.5, 1.5 and 3.0, are exact in binary.
    // The cases on a circle or a diagonal therefore hit it exactly and do not fall to either side
    // by rounding.
    const CoordOnLocalizer fovea(3.5, 3.25);

    for (const char* eye : {"R", "L", ""}) {
        const QString laterality = QString::fromLatin1(eye);
        const GeneratedScan generated(measuredShape(ExportPattern::VolumeHorizontal, laterality));
        viewer.setOCT(generated.scan());
        // From the second eye on, the viewer still holds the previous round's segmentation when
        // setOCT is called, so this also checks that a new scan takes the old grid away.
        EXPECT_EQ(viewer.getETDRSSector(viewer.getFovea()), ETDRSSector::Outside) << "no grid without segmentation";

        const OCTScanSegPtr segmentation = generated.segment();
        segmentation->setFoveaPosition({fovea, true});
        viewer.setSegmentation(segmentation);
        // An empty laterality counts as not right, so it shares the mirrored column with the left
        // eye. Only nasal and temporal swap; superior and inferior stay.
        const bool right = laterality == "R";
        ASSERT_EQ(ETDRSSector::isRightEye(generated.scan()), right);

        for (const auto& c : cases) {
            const QString expected = QString::fromLatin1(right ? c.rightEye : c.otherEye);
            SCOPED_TRACE(QString("eye \"%1\", offset (%2, %3), expected \"%4\"")
                             .arg(laterality)
                             .arg(c.dx)
                             .arg(c.dy)
                             .arg(expected)
                             .toStdString());
            const CoordOnLocalizer position(fovea.x + c.dx, fovea.y + c.dy);
            const int sector = viewer.getETDRSSector(position);
            // The viewer must agree with the plain rule when that is given the same fovea and eye,
            // so the rule exists once in effect.
            EXPECT_EQ(sector, ETDRSSector::of(position, fovea, right));
            if (expected.isEmpty()) {
                EXPECT_EQ(sector, ETDRSSector::Outside);
                EXPECT_EQ(ETDRSSector::name(sector), QString());
                EXPECT_EQ(ETDRSSector::tableColumn(sector), -1);
                continue;
            }
            EXPECT_EQ(sector, sectorsById.indexOf(expected));
            EXPECT_EQ(ETDRSSector::name(sector), expected);
            EXPECT_EQ(ETDRSSector::tableColumn(sector), tableHeaders.indexOf(expected));
        }
    }
}

// ---- grid and fovea -------------------------------------------------------

TEST_F(MeasurementViewer, DrawsTheGridAroundTheFoveaWithEachLabelInItsOwnSector)
{
    for (const char* eye : {"R", "L"}) {
        const QString laterality = QString::fromLatin1(eye);
        SCOPED_TRACE(laterality.toStdString());
        const GeneratedScan generated(measuredShape(ExportPattern::VolumeHorizontal, laterality));
        const bool right = laterality == "R";
        viewer.setOCT(generated.scan());
        // In the second round this also shows that the right eye's grid is gone once the left
        // eye's scan is set.
        EXPECT_TRUE(itemsOf<QGraphicsEllipseItem>(viewer, 1.0).empty()) << "a scan alone has no grid";

        // Without a stored fovea the grid stands at the scan's centre.
        show(generated, generated.segment());
        const QPointF centre(3.6, 3.6);
        EXPECT_TRUE(near(QPointF(viewer.getFovea().x, viewer.getFovea().y), centre, 1e-9));

        const std::vector<QGraphicsEllipseItem*> circles = itemsOf<QGraphicsEllipseItem>(viewer, 1.0);
        ASSERT_EQ(circles.size(), 3u);
        for (std::size_t i = 0; i < circles.size(); ++i) {
            // Diameters in millimetres, from the innermost circle outwards; the check relies on
            // the circles being added in this order. For 6 mm the rectangle starts at 3.6 - 3 =
            // 0.6.
            const double d = std::vector<double>{1.0, 3.0, 6.0}[i];
            EXPECT_TRUE(near(circles[i]->rect().topLeft(), centre - QPointF(d / 2, d / 2)));
            EXPECT_NEAR(circles[i]->rect().width(), d, 1e-12);
            EXPECT_EQ(circles[i]->pen().color(), QColor(Qt::blue));
            EXPECT_EQ(circles[i]->brush().style(), Qt::NoBrush);
        }

        const std::vector<QGraphicsLineItem*> diagonals = itemsOf<QGraphicsLineItem>(viewer, 1.0);
        ASSERT_EQ(diagonals.size(), 4u);
        for (const QGraphicsLineItem* diagonal : diagonals) {
            // Each line must start on the inner circle and end on the outer one, so the centre
            // sector stays undivided. Equal x and y parts, about 2.12 each at the outer end, put
            // it on a diagonal.
            const QPointF from = diagonal->line().p1() - centre;
            const QPointF to = diagonal->line().p2() - centre;
            EXPECT_NEAR(std::hypot(from.x(), from.y()), 0.5, 1e-6);
            EXPECT_NEAR(std::hypot(to.x(), to.y()), 3.0, 1e-6);
            EXPECT_NEAR(std::fabs(to.x()), std::fabs(to.y()), 1e-6);
        }

        const std::vector<QGraphicsSimpleTextItem*> labels = itemsOf<QGraphicsSimpleTextItem>(viewer, 1.0);
        ASSERT_EQ(labels.size(), 9u);
        QStringList names;
        for (const QGraphicsSimpleTextItem* label : labels) {
            names << label->text();
            const QPointF at = label->sceneBoundingRect().center();
            // The label's place is fed back through the sector rule, so a label drawn on the wrong
            // side for this eye fails even if its text is a valid name.
            EXPECT_EQ(ETDRSSector::name(ETDRSSector::of({at.x(), at.y()}, viewer.getFovea(), right)), label->text())
                << "label at (" << at.x() << ", " << at.y() << ")";
            if (label->text() == "T1") {
                // 1.0 mm is the middle of the inner ring, which reaches from 0.5 to 1.5.
                EXPECT_NEAR(at.x() - centre.x(), right ? -1.0 : 1.0, 1e-6) << "temporal towards the eye's side";
            }
        }
        // Sorting both lists leaves the drawing order open but still catches a label that is
        // missing or drawn twice.
        names.sort();
        QStringList expected = tableHeaders;
        expected.sort();
        EXPECT_EQ(names, expected);
    }
}

TEST_F(MeasurementViewer, AStoredFoveaCentresTheGridAndClearEmptiesTheView)
{
    const GeneratedScan generated(measuredShape());
    const OCTScanSegPtr segmentation = flatRetina(generated);
    // The second part of the pair says whether a fovea is stored. With true, the position replaces
    // the scan's centre at (3.6, 3.6) that the grid would otherwise use.
    segmentation->setFoveaPosition({CoordOnLocalizer(2.75, 4.0), true});
    std::string said = krv::test::stdoutOf([&] { show(generated, segmentation); });
    EXPECT_NE(said.find("OCTMeasurementViewer::setSegmentation: have fovea position"), std::string::npos);
    EXPECT_EQ(viewer.getFovea(), CoordOnLocalizer(2.75, 4.0));
    EXPECT_TRUE(near(centreOf(itemsOf<QGraphicsEllipseItem>(viewer, 1.0).front()), QPointF(2.75, 4.0)));

    viewer.clear();
    EXPECT_EQ(viewer.getFovea(), CoordOnLocalizer());
    EXPECT_EQ(viewer.getImage(), generated.scan()->getLocalizer()->getImage()) << "the image is kept, not shown";
    EXPECT_EQ(viewer.scene()->items().size(), 0);
    // With the grid gone, even the fovea's own position belongs to no sector.
    EXPECT_EQ(viewer.getETDRSSector(CoordOnLocalizer()), ETDRSSector::Outside);

    // The layer names outlive clear: the next segmentation shows its map
    // at once.
    viewer.setOCT(generated.scan());
    // The names are deliberately not set again here, unlike in show, so the map can appear only if
    // clear kept them.
    viewer.setSegmentation(flatRetina(generated));
    EXPECT_NE(thicknessItemOf(viewer), nullptr);
}

TEST_F(MeasurementViewer, ADragMovesTheGridAndIsAnnouncedOnceOnReleaseWithoutStoringTheFovea)
{
    const GeneratedScan generated(measuredShape());
    const OCTScanSegPtr segmentation = flatRetina(generated);
    show(generated, segmentation);
    QWidget* port = viewer.viewport();
    const QGraphicsPixmapItem* map = thicknessItemOf(viewer);
    ASSERT_NE(map, nullptr);

    // Press and release without a move.
    const QPoint start = onScreen(viewer.getFovea());
    krv::test::press(port, start);
    krv::test::release(port, start);
    // A click leaves the fovea where it was, so there is nothing to announce.
    EXPECT_EQ(moves.count(), 0);

    // A drag: the grid follows every move, the map stays, and the fovea is
    // announced once, on release. The drag need not begin at the fovea.
    const QPoint elsewhere = start + QPoint(-60, 25);
    const QPoint end = start + QPoint(40, -30);
    krv::test::press(port, elsewhere);
    krv::test::move(port, start + QPoint(10, 10), Qt::LeftButton);
    krv::test::move(port, end, Qt::LeftButton);
    EXPECT_EQ(moves.count(), 0);
    // The fovea jumps to the mouse and does not keep the offset to the place where the button went
    // down; this drag began 60 pixels to the left of it.
    EXPECT_EQ(viewer.getFovea(), inScene(end));
    EXPECT_TRUE(near(centreOf(itemsOf<QGraphicsEllipseItem>(viewer, 1.0).front()),
                     QPointF(inScene(end).x, inScene(end).y)));
    EXPECT_EQ(thicknessItemOf(viewer), map) << "the map is not drawn again while dragging";
    krv::test::release(port, end);
    ASSERT_EQ(moves.count(), 1);
    EXPECT_EQ(moves.at(0).at(0).value<CoordOnLocalizer>(), inScene(end));
    // Listeners get the new fovea only through the signal; the segmentation still reports that
    // none is stored.
    EXPECT_FALSE(segmentation->getFoveaPosition().second) << "the fovea is a state of the view";

    // A drag that comes back to where the fovea was says nothing.
    krv::test::press(port, end);
    // The fovea does move in between, so what counts is the comparison of the positions at press
    // and release. Both come from the same pixel and are therefore exactly equal.
    krv::test::move(port, end + QPoint(30, 30), Qt::LeftButton);
    krv::test::move(port, end, Qt::LeftButton);
    krv::test::release(port, end);
    EXPECT_EQ(moves.count(), 1);

    // Moves without the left button do not drag.
    krv::test::press(port, end, Qt::RightButton);
    krv::test::move(port, end + QPoint(50, 0), Qt::RightButton);
    krv::test::release(port, end + QPoint(50, 0), Qt::RightButton);
    EXPECT_EQ(moves.count(), 1);
    EXPECT_EQ(viewer.getFovea(), inScene(end));
}

TEST_F(MeasurementViewer, AGreenMarkerShowsOverTheFoveaWhileTheMouseIsNearIt)
{
    const GeneratedScan generated(measuredShape());
    show(generated, flatRetina(generated));
    const CoordOnLocalizer fovea = viewer.getFovea();
    // The factor turns the distances in the table into mouse offsets on the screen.
    const double scale = viewer.transform().m11(); // screen pixels per millimetre

    const struct
    {
        // The marker must switch off somewhere between 0.45 and 0.56 mm. The gap leaves room for
        // the rounding of the mouse position to whole pixels. The near cases come first, so the
        // later ones also check that a shown marker goes away.
        double distance; // mm from the fovea
        bool shown;
    } cases[] = {{0.0, true}, {0.45, true}, {0.56, false}, {2.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        krv::test::move(viewer.viewport(), onScreen(fovea) + QPoint(int(std::lround(c.distance * scale)), 0));
        // At height 10 the marker lies above the grid at height 1, which keeps the two apart here
        // although both are ellipses.
        const std::vector<QGraphicsEllipseItem*> markers = itemsOf<QGraphicsEllipseItem>(viewer, 10.0);
        ASSERT_EQ(markers.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            EXPECT_TRUE(near(centreOf(markers.front()), QPointF(fovea.x, fovea.y)));
            // The marker is 1.2 mm wide, slightly larger than the 1 mm circle it covers.
            EXPECT_NEAR(markers.front()->rect().width(), 1.2, 1e-6);
            EXPECT_EQ(markers.front()->brush().color(), QColor(0, 255, 0, 128));
        }
    }
}

// ---- thickness map --------------------------------------------------------

TEST_F(MeasurementViewer, TheMapCoversTheScannedAreaAndABScanIsABandTenAScansWide)
{
    const struct
    {
        ExportPattern pattern;
        QRectF area;
    } cases[] = {
        {ExportPattern::VolumeHorizontal, QRectF(1.2, 1.2, 4.8, 4.8)},
        // One B-scan to the right from (1.2, 3.6); the band reaches up from
        // its line by ten A-scan spacings.
        {ExportPattern::Section, QRectF(1.2, 3.6 - 1.5, 4.8, 1.5)},
    };
    for (const auto& c : cases) {
        const GeneratedScan generated(measuredShape(c.pattern));
        show(generated, flatRetina(generated));
        const QGraphicsPixmapItem* map = thicknessItemOf(viewer);
        ASSERT_NE(map, nullptr);
        const QRectF covered = map->sceneBoundingRect();
        EXPECT_TRUE(near(covered.topLeft(), c.area.topLeft())) << covered.x() << ", " << covered.y();
        EXPECT_TRUE(near(covered.bottomRight(), c.area.bottomRight()))
            << covered.right() << ", " << covered.bottom();
        // The pixmap has one pixel per A-scan and one row per B-scan, and the item's transform
        // stretches it to millimetres: 32 pixels over 4.8 mm. The single row of a section is
        // stretched to 10 x 0.15 = 1.5 mm.
        EXPECT_EQ(map->pixmap().width(), 32);
        EXPECT_EQ(map->pixmap().height(), c.pattern == ExportPattern::Section ? 1 : 16);
        EXPECT_EQ(map->transformationMode(), Qt::SmoothTransformation);
    }
}

TEST_F(MeasurementViewer, TheColourLimitsAreMicrometresOfTheScanWhicheverComesFirst)
{
    const GeneratedScan generated(measuredShape());
    // The flat retina is 39 micrometres thick everywhere.
    const struct
    {
        double lower;
        double upper;
        // Expected grey of a thickness of 39: at the upper limit 255, at the lower limit 0, and
        // halfway from 0 to 78 it is 127.5, checked with a tolerance of 1. Swapped limits still
        // put 39 in the middle, so the grey stays the same.
        int grey;
    } cases[] = {{0.0, 39.0, 255}, {39.0, 78.0, 0}, {0.0, 78.0, 128}, {78.0, 0.0, 128}};
    for (const bool limitsFirst : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.lower << " to " << c.upper << (limitsFirst ? ", limits first" : ""));
            // Removes the previous map but not the layer names. When the limits come last, the new
            // map is first drawn without them and has to be recoloured by
            // setColorTransferFunction.
            viewer.clear();
            if (limitsFirst)
                viewer.setColorTransferFunction(krv::PredefinedTransferfunctions::GRAY, c.lower, c.upper, 1.0);
            show(generated, flatRetina(generated));
            if (!limitsFirst)
                viewer.setColorTransferFunction(krv::PredefinedTransferfunctions::GRAY, c.lower, c.upper, 1.0);
            const QGraphicsPixmapItem* map = thicknessItemOf(viewer);
            ASSERT_NE(map, nullptr);
            // Any pixel would do, as the thickness is the same everywhere and nothing is masked.
            const QColor pixel = map->pixmap().toImage().pixelColor(7, 5);
            EXPECT_NEAR(pixel.red(), c.grey, 1);
            EXPECT_EQ(pixel.green(), pixel.red());
            EXPECT_EQ(pixel.alpha(), 255);
        }
    }
}

TEST_F(MeasurementViewer, MaskedAScansAreClearAndTheRestCarriesTheTransparency)
{
    const GeneratedScan generated(measuredShape());
    const OCTScanSegPtr segmentation = flatRetina(generated);
    // Around the A-scans 2 to 4 of the B-scans 1 and 2.
    segmentation->getSegmentationMask()->addPolygon(QPolygonF(QRectF(1.4, 1.4, 0.5, 0.5)));
    show(generated, segmentation);
    viewer.setColorTransferFunction(krv::PredefinedTransferfunctions::RAINBOW, 0.0, 100.0, 0.5);
    const QImage map = thicknessItemOf(viewer)->pixmap().toImage();
    // Image x is the A-scan and y the B-scan. A-scan 3 lies at 1.2 + 3 x 0.15 = 1.65 and B-scan 2
    // at 1.2 + 2 x 0.3 = 1.8, both inside the polygon, which spans 1.4 to 1.9 on each axis.
    EXPECT_EQ(map.pixelColor(3, 2).alpha(), 0);
    EXPECT_EQ(map.pixelColor(4, 1).alpha(), 0);
    // An opacity of 0.5 gives 127.5 of 255, which is cut down to 127.
    EXPECT_EQ(map.pixelColor(20, 10).alpha(), 127);

    // A map needs both boundaries in the segmentation; the grid does not.
    viewer.setTopLayerName(LayerName::getLayerNameById("GCL"));
    EXPECT_EQ(thicknessItemOf(viewer), nullptr);
    EXPECT_EQ(itemsOf<QGraphicsEllipseItem>(viewer, 1.0).size(), 3u);
}

TEST_F(MeasurementViewer, NullArgumentsAreRefusedWithTheirReason)
{
    const struct
    {
        const char* operation;
        const char* text;
        std::function<void()> call;
    } cases[] = {
        {"setOCT", "OCT scan is null.", [this] { viewer.setOCT(OCTScanPtr()); }},
        {"setSegmentation", "OCT scan segmentation is null.", [this] { viewer.setSegmentation(OCTScanSegPtr()); }},
        {"setTopLayerName", "Layer name is null.", [this] { viewer.setTopLayerName(nullptr); }},
        {"setBottomLayerName", "Layer name is null.", [this] { viewer.setBottomLayerName(nullptr); }},
        {"setColor", "Graphics shape item is null.",
         [] { OCTMeasurementViewer::setColor(static_cast<QGraphicsLineItem*>(nullptr), Qt::red, 1.0); }},
        {"setProperties", "Graphics shape item is null.",
         [] { OCTMeasurementViewer::setProperties(nullptr, Qt::red, 1.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        try {
            c.call();
            // Reached only if the call returned normally, so silent acceptance of a null fails the
            // test. An exception of another type is not caught here and fails it through the test
            // framework.
            ADD_FAILURE() << "no exception";
        } catch (const krv::Assertion& error) {
            const std::string expected =
                std::string("krv::oct::OCTMeasurementViewer::") + c.operation + ": " + c.text;
            const std::string what = error.what();
            // Only the end of the message is compared, so other text may precede it. The min keeps
            // the start index from wrapping below zero when the message is shorter than expected;
            // the comparison then simply fails.
            EXPECT_EQ(what.substr(what.size() - std::min(what.size(), expected.size())), expected) << what;
        }
    }
}

// ---- saving the view ------------------------------------------------------

class SavedView : public MeasurementViewer
{
protected:
    // The base fixture and the members below are complete before this body runs, so the viewer and
    // the scan can be used here. The grey map at full opacity matters for bluePixels: only the
    // grid brings colour into the picture.
    SavedView()
    {
        show(generated, flatRetina(generated));
        viewer.setColorTransferFunction(krv::PredefinedTransferfunctions::GRAY, 0.0, 78.0, 1.0);
        krv::Settings::set(QString(screenshotKey), QString("/earlier/choice.png"));
    }

    // The fallback text tells a key that was never written from every path used in the tests.
    QString storedPath() const { return krv::Settings::get(QString(screenshotKey), QString("unset")); }

    GeneratedScan generated{measuredShape()};
    // The directory and whatever the tests saved in it are deleted with the fixture.
    QTemporaryDir dir;
};

TEST_F(SavedView, TheImageHasTheLocalizersPixelsWhateverTheZoomWithOrWithoutTheGrid)
{
    for (const bool withGrid : {true, false}) {
        SCOPED_TRACE(withGrid ? "with grid" : "without grid");
        // Two very different window shapes change how the scene is fitted, yet the saved file must
        // be 240 x 240 both times.
        viewer.resize(withGrid ? 150 : 700, 90);
        const QString file = dir.filePath(withGrid ? "with.png" : "without.png");
        ScriptedDialogs answers;
        answers.choose({file});
        viewer.saveImage(withGrid);

        ASSERT_EQ(answers.fileRequests().size(), 1u);
        const krv::UserDialogs::FileRequest& request = answers.fileRequests()[0];
        EXPECT_EQ(request.kind, krv::UserDialogs::FileRequestKind::SaveFile);
        EXPECT_EQ(request.caption, "Save Image");
        EXPECT_EQ(request.filter, "Images (*.png *.tif *.jpg *.jpeg)");
        // The dialog starts from the stored path. The second round therefore expects the file of
        // the first one, which makes the order of the loop matter.
        EXPECT_EQ(request.directory, withGrid ? "/earlier/choice.png" : dir.filePath("with.png"));
        EXPECT_EQ(storedPath(), file);

        const QImage saved(file);
        ASSERT_FALSE(saved.isNull());
        EXPECT_EQ(saved.size(), QSize(240, 240));
        if (withGrid) {
            // The exact count depends on line drawing and font, so only a clear presence of the
            // grid is asked for.
            EXPECT_GT(bluePixels(saved), 100);
        } else {
            EXPECT_EQ(bluePixels(saved), 0);
        }
        for (const QGraphicsSimpleTextItem* label : itemsOf<QGraphicsSimpleTextItem>(viewer, 1.0))
            EXPECT_TRUE(label->isVisible()) << "the grid shows again after the save";
    }
}

TEST_F(SavedView, ACancelledOrDeclinedChoiceChangesNothingAndSaysNothing)
{
    const QString existing = dir.filePath("kept.png");
    {
        // The inner scope closes the file before the viewer is asked to replace it, so its content
        // is on disk by then.
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier");
    }
    {
        ScriptedDialogs answers;
        // An empty list of files plays the user who cancels the dialog.
        answers.choose({});
        viewer.saveImage(true);
    }
    EXPECT_EQ(storedPath(), "/earlier/choice.png");
    {
        ScriptedDialogs answers;
        // Choosing a file that exists raises a question before anything is written. After a No,
        // neither the file nor the stored path may change.
        answers.choose({existing}).answerWith(QMessageBox::No);
        viewer.saveImage(true);
        EXPECT_EQ(answers.questions().size(), 1u);
    }
    EXPECT_EQ(storedPath(), "/earlier/choice.png");
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("earlier"));
    kept.close();

    // Saying yes replaces it.
    {
        ScriptedDialogs answers;
        answers.choose({existing}).answerWith(QMessageBox::Yes);
        viewer.saveImage(false);
    }
    // The earlier text could not be read as an image, so a valid size proves that the content was
    // replaced.
    EXPECT_EQ(QImage(existing).size(), QSize(240, 240));
}

TEST_F(SavedView, AFailedWriteSaysSoAndKeepsTheGrid)
{
    // The folders in this path do not exist and writing an image does not create them, so the save
    // fails without depending on file permissions.
    const QString unwritable = dir.filePath("missing/folder/map.png");
    ScriptedDialogs answers;
    answers.choose({unwritable});
    QString title;
    QString text;
    ModalDriver driver;
    // The step is set up before saveImage because the message box blocks that call until something
    // closes it. The texts are read while the box is open and checked afterwards.
    driver.then([&](QWidget* box) {
        title = box->windowTitle();
        text = ModalDriver::messageText(box);
        ModalDriver::click(box, QMessageBox::Ok);
    });
    viewer.saveImage(false);
    EXPECT_EQ(title, "Error saving the screenshot");
    EXPECT_EQ(text, "The screenshot could not be saved!");
    EXPECT_FALSE(QFile::exists(unwritable));
    EXPECT_EQ(storedPath(), unwritable) << "the choice is remembered like any other";
    // Saving without the grid hides it for the picture, so it has to come back on the failing path
    // as well as on the successful one.
    for (const QGraphicsLineItem* diagonal : itemsOf<QGraphicsLineItem>(viewer, 1.0))
        EXPECT_TRUE(diagonal->isVisible());
}

TEST_F(SavedView, TheContextMenuOffersBothImages)
{
    const struct
    {
        // Index of the entry in the menu, which also fixes the order of the two entries.
        int action; // -1: the menu is closed
        const char* said;
    } cases[] = {{0, "without ETDRS"}, {1, "with ETDRS"}, {-1, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        ScriptedDialogs answers;
        if (c.action >= 0)
            answers.choose({}); // cancelled: only the request counts here
        QStringList offered;
        // Armed before the event is sent, since sendEvent does not return while the menu is open.
        // The references to offered and c stay valid because the callback runs within that call.
        onPopupMenu([&offered, &c](QMenu* menu) {
            for (const QAction* action : menu->actions())
                offered << action->text();
            if (c.action < 0) {
                menu->close();
                return;
            }
            // Highlighting the entry and pressing Return triggers it the way a keyboard user
            // would, which also closes the menu.
            menu->setActiveAction(menu->actions().at(c.action));
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(menu, &enter);
        });
        const QPoint at(120, 80);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewer.viewport()->mapToGlobal(at));
        // The output is captured because it names the variant that was chosen; the cancelled file
        // dialog leaves no image to tell them apart.
        const std::string said = krv::test::stdoutOf([&] { QApplication::sendEvent(viewer.viewport(), &event); });

        EXPECT_EQ(offered, QStringList({"Save image without ETDRS", "Save image with ETDRS"}));
        // Closing the menu must not open a file dialog, while either entry opens exactly one.
        EXPECT_EQ(answers.fileRequests().size(), c.action >= 0 ? 1u : 0u);
        if (c.action >= 0) {
            EXPECT_NE(said.find(c.said), std::string::npos) << said;
        }
        EXPECT_EQ(storedPath(), "/earlier/choice.png");
    }
}

} // namespace
} // namespace krv::oct
