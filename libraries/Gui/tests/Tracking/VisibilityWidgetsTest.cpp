// The tracking visibility widgets over the simulated tracking plug-in: the
// marker lights, distance and fit error of one tool, and the box that
// reports whether all of its tools are seen.

#include "Tracking/QtDRBVisibilityBox.h"
#include "Tracking/QtRigidVisibilityWidget.h"

#include "AppBase/AppBase.h"
#include "Data/DataPointer.h"
#include "Data/Study.h"
#include "DataItems/SurfaceData.h"
#include "Matrix3x3.h"
#include "Patience.h"
#include "QtPrinters.h"
#include "SimServer.h"
#include "StdoutCapture.h"
#include "SurgicalTools/DynamicReference.h"
#include "TSLib/CaTool.h"
#include "TSLib/CaToolList.h"

#include <QColor>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using krv::test::stdoutOf;

namespace {

// None stands for a label without a picture and Off for the grey of an idle widget, so the tests
// can tell a cleared light from one that is not tracking. Other catches any further colour, which
// then fails a comparison instead of passing as Off.
enum class Light { None, Seen, Hidden, Off, Other };

const char* name(Light light)
{
    switch (light) {
    case Light::None:
        return "none";
    case Light::Seen:
        return "seen";
    case Light::Hidden:
        return "hidden";
    case Light::Off:
        return "off";
    default:
        return "other";
    }
}

// What a row shows, read from its layout: the lights in marker order, then
// the two captions and values.
struct Row
{
    std::vector<Light> lights;
    QString distance;
    QString rms;
};

// Judges a light by one pixel, (7, 7), the centre of a 15 by 15 picture. The null check comes
// first because an empty pixmap has no pixel to read. The two colours are parameters because the
// widget lets its caller change them; the grey of an idle light is fixed.
Light lightOf(const QLabel& label, const QColor& seen, const QColor& hidden)
{
    const QPixmap pixmap = label.pixmap(Qt::ReturnByValue);
    if (pixmap.isNull())
        return Light::None;
    EXPECT_EQ(pixmap.size(), QSize(15, 15));
    const QColor colour = pixmap.toImage().pixelColor(7, 7);
    if (colour == seen)
        return Light::Seen;
    if (colour == hidden)
        return Light::Hidden;
    return colour == QColor(Qt::darkGray) ? Light::Off : Light::Other;
}

// Works back from the end of the layout: the last four labels are caption, value, caption, value,
// and whatever stands before them is a light. With four markers there are eight labels, so lights
// is 4, the distance is labels[5] and the fit error labels[7].
Row rowOf(const QtRigidVisibilityWidget& widget, const QColor& seen = Qt::darkGreen,
          const QColor& hidden = Qt::darkRed)
{
    Row row;
    std::vector<QLabel*> labels;
    for (int i = 0; i < widget.layout()->count(); ++i) {
        // The cast gives null for a layout item that holds no widget or another kind of widget, so
        // only labels are counted.
        if (auto* label = qobject_cast<QLabel*>(widget.layout()->itemAt(i)->widget()))
            labels.push_back(label);
    }
    // An emptied row has no labels and comes back as a Row without lights. The check must precede
    // the subtraction, which is unsigned and would wrap to a huge count.
    if (labels.size() < 4)
        return row;
    const std::size_t lights = labels.size() - 4;
    for (std::size_t i = 0; i < lights; ++i)
        row.lights.push_back(lightOf(*labels[i], seen, hidden));
    EXPECT_EQ(labels[lights]->text(), "Dist. to CAM [cm]: ");
    EXPECT_EQ(labels[lights + 2]->text(), "RMS [mm]: ");
    row.distance = labels[lights + 1]->text();
    row.rms = labels[lights + 3]->text();
    return row;
}

// The search resumes one character after the last hit, so overlapping matches count too: "aa"
// occurs twice in "aaa".
int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Spells the lights out, as in "seen hidden seen seen ", so that a failed comparison or a trace
// can be read without decoding enum numbers.
std::string text(const std::vector<Light>& lights)
{
    std::string out;
    for (Light light : lights)
        out += std::string(name(light)) + " ";
    return out;
}

// One tracked reference body "drb" of four markers, seen by the simulated
// camera 1234.9 mm away, and a surgical tool that follows it.
class Tracking : public ::testing::Test
{
protected:
    // Connects both tools, but places only "drb". A failed ASSERT here ends the set-up, and
    // googletest then skips the test body, so the tests may use tool and other without a null
    // check.
    void SetUp() override
    {
        connected = sim::connectedList({sim::tool("drb", 1.0), sim::tool("pointer", 100.0)});
        ASSERT_TRUE(connected.scene);
        tool = sim::attachedTool<DynamicReference>(*connected.list, "drb");
        tool->setName("drb");
        other = sim::attachedTool<DynamicReference>(*connected.list, "pointer");
        other->setName("pointer");
        ASSERT_TRUE(tool->getRigidBody() && other->getRigidBody());
        place("drb", 1234.9);
    }

    // The offset lies on the z axis alone, so its length is the distance itself. The transform is
    // updated after the pose is set; the other order would leave the tool with the pose it had
    // before.
    void place(const std::string& body, double distance)
    {
        connected.scene->setPose(body, Matrix3x3(), Vector3d(0.0, 0.0, distance));
        connected.list->getTool(body.c_str())->updateTransform();
    }

    // Sets all four markers, not just the named ones, so each call replaces the one before:
    // hide({2}) after hide({0}) shows marker 0 again. An empty set shows the whole body.
    void hide(const std::set<int>& markers, const std::string& body = "drb")
    {
        for (int marker = 0; marker < 4; ++marker)
            connected.scene->setMarkerHidden(body, marker, markers.count(marker) != 0);
    }

    sim::ConnectedList connected;
    // Both pointers are set in SetUp and never deleted by the fixture.
    DynamicReference* tool = nullptr;
    DynamicReference* other = nullptr;
};

// Goes through the marker patterns on one widget that keeps tracking. Three seen markers of four
// still count as visible and two do not. The values follow a rule of their own: with only marker 3
// hidden the tool is reported visible, yet distance and fit error show "-".
TEST_F(Tracking, EachMarkerShowsWhetherItIsSeenAndOneHiddenMarkerStillCountsAsVisible)
{
    struct Case
    {
        std::set<int> hidden;
        std::vector<Light> lights;
        // The value sent with the signal, kept apart from visible, which is whether the widget
        // itself is on screen.
        bool signalled;
        bool visible;
        const char* distance;
    };
    const Light S = Light::Seen;
    const Light H = Light::Hidden;
    // 1234.9 mm is 123.49 cm, shown without decimals and padded to four characters as " 123".
    const Case cases[] = {
        {{}, {S, S, S, S}, true, true, " 123"},
        {{1}, {S, H, S, S}, true, true, " 123"},
        {{0, 2}, {H, S, H, S}, false, false, " 123"},
        // The last marker decides what the values show.
        {{3}, {S, S, S, H}, true, true, "-"},
        {{0, 1, 2, 3}, {H, H, H, H}, false, false, "-"},
    };
    QtRigidVisibilityWidget widget(tool);
    QSignalSpy signalled(&widget, SIGNAL(rigidVisibleSIG(bool)));
    EXPECT_EQ(rowOf(widget).lights, std::vector<Light>(4, Light::Off)) << "not tracking yet";
    widget.startTracking();
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.lights));
        hide(c.hidden);
        // Cleared after the markers were changed, so that the value read below comes from a
        // refresh that already saw the new pattern.
        signalled.clear();
        ASSERT_TRUE(signalled.wait(krv::test::patienceMs)) << "refreshed while tracking";
        const Row row = rowOf(widget);
        EXPECT_EQ(text(row.lights), text(c.lights));
        EXPECT_EQ(signalled.last().at(0).toBool(), c.signalled);
        EXPECT_EQ(row.distance, c.distance);
        // Both values are replaced by "-" together, so the expected fit error can be derived from
        // the expected distance.
        EXPECT_EQ(row.rms, std::string(c.distance) == "-" ? "-" : "0.25");
        EXPECT_EQ(widget.isVisible(), c.visible);
    }
}

TEST_F(Tracking, DistanceAndFitErrorAreShownInFieldsOfFourCharacters)
{
    struct Case
    {
        double millimetres;
        float rms;
        const char* distance;
        const char* shownRms;
    };
    const Case cases[] = {
        {1234.9, 0.25F, " 123", "0.25"}, {1235.0, 1.0F, " 124", "   1"},   {4.9, 12.345F, "   0", "  12"},
        {5.0, 0.001234F, "   1", "0.0012"}, {2500.0, 250.0F, " 250", "2.5e+02"},
    };
    QtRigidVisibilityWidget widget(tool);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.millimetres);
        place("drb", c.millimetres);
        connected.scene->setRms("drb", c.rms);
        // The row is read straight afterwards without running the event loop, so starting must
        // refresh the values itself and not wait for the first tick. From the second case on the
        // widget is already tracking, and the call must refresh it all the same.
        widget.startTracking();
        const Row row = rowOf(widget);
        EXPECT_EQ(row.distance, c.distance);
        EXPECT_EQ(row.rms, c.shownRms);
    }
}

// Follows one widget through losing and regaining the connection while its timer keeps running. A
// disconnect takes the pictures away (None), which differs from the grey of a stopped widget
// (Off).
TEST_F(Tracking, ADisconnectClearsTheLightsAtTheNextTickAndAReconnectBringsThemBack)
{
    QtRigidVisibilityWidget widget;
    // Passing true starts the tracking at once: the lights are already green on the next line,
    // with no event loop run in between.
    widget.setSurgicalTool(tool, true);
    ASSERT_EQ(rowOf(widget).lights, std::vector<Light>(4, Light::Seen));
    auto* timer = widget.findChild<QTimer*>();
    ASSERT_TRUE(timer && timer->isActive());
    EXPECT_EQ(timer->interval(), 100);

    QSignalSpy signalled(&widget, SIGNAL(rigidVisibleSIG(bool)));
    connected.list->disconnect();
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowOf(widget).lights == std::vector<Light>(4, Light::None); },
                                krv::test::patienceMs));
    // Signals from before the lights went out are dropped here. The 250 ms wait then spans at
    // least two ticks of the 100 ms timer, so silence means that the ticks report nothing.
    signalled.clear();
    QTest::qWait(250);
    EXPECT_EQ(signalled.count(), 0) << "nothing is reported while disconnected";

    // The widget is not told of the new connection; its own ticks have to find it. The spy was
    // empty up to here, so a count above zero below must come from after the reconnect.
    ASSERT_EQ(connected.list->connect("localhost", 2222), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowOf(widget).lights == std::vector<Light>(4, Light::Seen); },
                                krv::test::patienceMs));
    EXPECT_GT(signalled.count(), 0);
}

// A failing read is treated unlike a lost connection: the lights turn to the hidden colour instead
// of going blank, and the signal is still sent, with false. The first check, before the failure is
// queued, shows that the markers were seen until then.
TEST_F(Tracking, AFailedReadOfTheMarkersShowsThemHidden)
{
    QtRigidVisibilityWidget widget(tool);
    widget.startTracking();
    ASSERT_EQ(rowOf(widget).lights, std::vector<Light>(4, Light::Seen));
    connected.scene->queueStatus("getToolReals", -1, sim::Control::always);
    QSignalSpy signalled(&widget, SIGNAL(rigidVisibleSIG(bool)));
    ASSERT_TRUE(signalled.wait(krv::test::patienceMs));
    EXPECT_EQ(rowOf(widget).lights, std::vector<Light>(4, Light::Hidden));
    EXPECT_FALSE(signalled.last().at(0).toBool());
    EXPECT_FALSE(widget.isVisible());
}

// Marker 2 is hidden only after the widget was built, and tracking has not started, so the colours
// seen below show that choosing a colour reads the markers afresh.
TEST_F(Tracking, StoppingTurnsTheLightsGreyAndColoursCanBeChosen)
{
    QtRigidVisibilityWidget widget(tool);
    hide({2});
    widget.setLedVisibleColor(Qt::cyan);
    widget.setLedHiddenColor(Qt::magenta);
    EXPECT_EQ(rowOf(widget, Qt::cyan, Qt::magenta).lights,
              std::vector<Light>({Light::Seen, Light::Seen, Light::Hidden, Light::Seen}))
        << "a new colour shows at once";
    widget.startTracking();
    widget.stopTracking();
    EXPECT_FALSE(widget.findChild<QTimer*>()->isActive());
    // Read with the default colours on purpose: the grey of a stopped light does not depend on the
    // colours chosen above.
    EXPECT_EQ(rowOf(widget).lights, std::vector<Light>(4, Light::Off));
    EXPECT_EQ(rowOf(widget).distance, " 123") << "the values keep their last text";

    // Another tool rebuilds the row; none empties it.
    widget.setSurgicalTool(other, false);
    EXPECT_EQ(rowOf(widget).lights.size(), 4u);
    EXPECT_EQ(rowOf(widget).distance, "-");
    // Asking for tracking makes no difference when there is no tool: the layout is emptied and the
    // widget hidden.
    widget.setSurgicalTool(nullptr, true);
    EXPECT_EQ(widget.layout()->count(), 0);
    EXPECT_FALSE(widget.isVisible());
    DynamicReference unattached;
    widget.setSurgicalTool(&unattached, true);
    EXPECT_EQ(widget.layout()->count(), 0) << "a tool without a body shows nothing";
}

// Adds a view into the box's layout to the tracking fixture, so that the tests can check what the
// box shows row by row.
class VisibilityBox : public Tracking
{
protected:
    // The tool names and row widgets of the box's grid, by row.
    static std::vector<std::pair<QString, QtRigidVisibilityWidget*>> rows(const QtDRBVisibilityBox& box)
    {
        // A QGridLayout does not lower its row count when items are removed, so rows left empty by
        // a removal are passed over. A box whose layout is no grid yields an empty list.
        std::vector<std::pair<QString, QtRigidVisibilityWidget*>> found;
        auto* grid = qobject_cast<QGridLayout*>(box.layout());
        for (int row = 0; grid && row < grid->rowCount(); ++row) {
            QLayoutItem* nameItem = grid->itemAtPosition(row, 0);
            QLayoutItem* lightsItem = grid->itemAtPosition(row, 1);
            if (!nameItem || !lightsItem)
                continue;
            found.emplace_back(qobject_cast<QLabel*>(nameItem->widget())->text(),
                               qobject_cast<QtRigidVisibilityWidget*>(lightsItem->widget()));
        }
        return found;
    }
};

// A tool may stand in the box only once; adding it again, adding null or removing it twice returns
// false. Title, names and order are checked through the layout.
TEST_F(VisibilityBox, ToolsAreAddedOnceEachAsNamedRowsAndRemovedAgain)
{
    QtDRBVisibilityBox box;
    EXPECT_EQ(box.title(), "DRB Visibility");
    EXPECT_TRUE(box.addRigid(tool));
    EXPECT_TRUE(box.addRigid(other));
    std::string output = stdoutOf([&] {
        EXPECT_FALSE(box.addRigid(tool));
        // The cast picks the overload: addRigid also takes a data item, so a bare nullptr would be
        // ambiguous.
        EXPECT_FALSE(box.addRigid(static_cast<SurgicalTool*>(nullptr)));
    });
    EXPECT_NE(output.find("Rigid is already in visibility box."), std::string::npos) << output;
    EXPECT_NE(output.find("Rigid is not defined."), std::string::npos) << output;
    auto shown = rows(box);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "drb");
    EXPECT_EQ(shown[1].first, "pointer");
    EXPECT_EQ(rowOf(*shown[0].second).lights, std::vector<Light>(4, Light::Off)) << "not tracking yet";

    EXPECT_TRUE(box.removeRigid(tool));
    EXPECT_FALSE(box.removeRigid(tool));
    // The list is read anew after each change, since the widget pointers of a removed row must not
    // be used any more.
    shown = rows(box);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "pointer");
    EXPECT_TRUE(box.addRigid(tool)) << "a removed tool can come back";
    box.removeAllRigids();
    EXPECT_TRUE(rows(box).empty());
    // Looks at the children of the box and not at its layout. No event loop has run since the
    // removal, so the row widgets must be gone at once.
    EXPECT_TRUE(box.findChildren<QtRigidVisibilityWidget*>().empty()) << "the rows are deleted";
}

// Walks through the ways a data item can fail to lead to a tool, then the one that works. The
// item's reference name is matched to a tool name, here "drb" as set in SetUp.
TEST_F(VisibilityBox, AnItemIsShownByTheToolOfItsReferenceBody)
{
    QtDRBVisibilityBox box;
    const DataPointer<SurfaceData> skull(new SurfaceData);
    skull->setReferenceName("drb");
    const DataPointer<SurfaceData> loose(new SurfaceData);
    const DataPointer<SurfaceData> stranger(new SurfaceData);
    stranger->setReferenceName("nobody");

    // Must run before a study is set below: without one, even an item with a good reference name
    // is refused.
    std::string output = stdoutOf([&] { EXPECT_FALSE(box.addRigid(skull.get())); });
    EXPECT_NE(output.find("Current study is not defined."), std::string::npos) << output;
    AppBase::setCurrentStudy(DataPointer<Study>(new Study));

    // A null item is refused silently, whereas a null tool logs a message.
    EXPECT_EQ(stdoutOf([&] { EXPECT_FALSE(box.addRigid(static_cast<TrackableData*>(nullptr))); }), "");
    output = stdoutOf([&] {
        EXPECT_FALSE(box.addRigid(loose.get()));
        EXPECT_FALSE(box.removeRigid(loose.get()));
    });
    // One message from the attempt to add and one from the attempt to remove.
    EXPECT_EQ(occurrences(output, "Data is not connected with a rigid body."), 2) << output;
    output = stdoutOf([&] { EXPECT_FALSE(box.addRigid(stranger.get())); });
    EXPECT_NE(output.find("Rigid is not defined."), std::string::npos) << output;

    EXPECT_TRUE(box.addRigid(skull.get()));
    ASSERT_EQ(rows(box).size(), 1u);
    EXPECT_EQ(rows(box)[0].first, "drb");
    EXPECT_TRUE(box.removeRigid(skull.get()));
    EXPECT_TRUE(rows(box).empty());
    EXPECT_FALSE(box.removeRigid(static_cast<TrackableData*>(nullptr)));
}

// The box is started while still empty and gets its rows later. Its report is true only if every
// row is visible, so an empty box reports true and one poorly seen tool turns it false although
// "drb" is seen whole.
TEST_F(VisibilityBox, WhileTrackingItReportsWhetherEveryToolIsSeen)
{
    QtDRBVisibilityBox box;
    QSignalSpy reported(&box, SIGNAL(allRigidsVisible(bool)));
    EXPECT_FALSE(box.isTracking());
    // Stopping a box that was never started must leave it able to start.
    box.stopTracking();
    box.startTracking();
    EXPECT_TRUE(box.isTracking());
    // Two reports are awaited because a single one could come from the start alone; the second
    // shows that the timer repeats.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reported.count() >= 2; }, krv::test::patienceMs))
        << "ticks without rows too";
    EXPECT_TRUE(reported.last().at(0).toBool()) << "no rows: all seen";

    box.addRigid(tool);
    box.addRigid(other);
    box.startTracking();
    hide({3}, "pointer");
    reported.clear();
    ASSERT_TRUE(reported.wait(krv::test::patienceMs));
    EXPECT_TRUE(reported.last().at(0).toBool()) << "three of four markers are enough";
    // Two of the four markers are left, one fewer than a tool needs to count as visible.
    hide({1, 3}, "pointer");
    reported.clear();
    ASSERT_TRUE(reported.wait(krv::test::patienceMs));
    EXPECT_FALSE(reported.last().at(0).toBool());
    const auto shown = rows(box);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(rowOf(*shown[1].second).lights,
              std::vector<Light>({Light::Seen, Light::Hidden, Light::Seen, Light::Hidden}));

    box.stopTracking();
    EXPECT_FALSE(box.isTracking());
    // Stopping the box must also stop its rows, whose lights turn grey.
    for (const auto& row : shown)
        EXPECT_EQ(rowOf(*row.second).lights, std::vector<Light>(4, Light::Off));
    reported.clear();
    QTest::qWait(250);
    EXPECT_EQ(reported.count(), 0);
}

} // namespace
