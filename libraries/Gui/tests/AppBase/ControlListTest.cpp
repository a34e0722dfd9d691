// The control list: registration by name, controls placed into the cells
// of the quad view or the full-size area, shown and hidden by name, and the
// current control that follows the focused cell.

#include "AppBase/ControlList.h"

#include "AppBase/AppBase.h"
#include "AppBase/AppBaseImpl.h"
#include "AppBase/Control.h"
#include "AppBase/QtQVViewFrame.h"
#include "AppBase/QtQuadView.h"
#include "QtPrinters.h"
#include "QuadViewTestSupport.h"
#include "StdoutCapture.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using krv::Control;
using krv::ControlList;
using krv::test::press;
using krv::test::stdoutOf;

namespace {

// The list is one object shared by all tests here, so each test has to leave it without controls.
// Fetching it through instance() also brings back a viewer that was deleted, which is why the test
// of a lost viewer keeps its own pointer.
ControlList* list()
{
    return ControlList::instance();
}

// A control that, when shown, puts a label into each of its cells (or into
// the full-size area) and frees them when hidden. It counts both and
// unregisters itself when it goes, as a control's owner does.
class LabelControl : public Control
{
public:
    // One request to occupyResource. Width and height are shares of the whole view, accepted from
    // 0 to 1, and not pixels.
    struct Cell
    {
        ControlList::ResourcePosition position;
        float width;
        float height;
    };

    // With fullSize set the cells are ignored, because show() returns before it reaches them. A
    // control with neither cells nor fullSize can still be shown and become current, but places
    // nothing.
    LabelControl(const std::string& name, std::vector<Cell> cells, bool valid = true, bool fullSize = false)
        : Control(name), valid(valid), m_cells(std::move(cells)), m_fullSize(fullSize)
    {
    }

    ~LabelControl() override
    {
        // Unregistering comes first, while the object is still a complete LabelControl: if the
        // list hides the control from here, hide() above the base class still runs and the labels
        // still exist. It also has to be harmless for a control that was refused or already
        // removed, since this destructor runs for those too.
        list()->removeControl(this);
        // Labels taken out of the full-size area are the control's again.
        for (const QPointer<QLabel>& label : labels) {
            // A null pointer means the label was deleted with its cell. A label that still has a
            // parent is left to that parent, so only the orphans are deleted here.
            if (label && !label->parent())
                delete label.data();
        }
    }

    bool isValid() override { return valid; }

    // Counts the call before anything is placed, so the tests can tell a real show from a
    // showControl() that found nothing to do.
    void show() override
    {
        ++shows;
        if (m_fullSize) {
            place([this](QLabel* label) { return list()->occupyResource(this, label); });
            return;
        }
        for (const Cell& cell : m_cells) {
            // Capturing by reference is fine here, as place() calls the lambda at once and does
            // not keep it.
            place([&](QLabel* label) {
                return list()->occupyResource(cell.position, this, label, cell.width, cell.height);
            });
        }
    }

    void hide() override
    {
        ++hides;
        // For cells this deletes the labels. For the full-size area it only takes the label out,
        // which leaves it without a parent and in the care of the destructor.
        list()->freeResourcesOf(this);
    }

    // The labels of the last show that are still there.
    int labelsAlive() const
    {
        // Entries stay in the vector after their label is deleted and then count as zero. After
        // show, hide and show of a control with one cell there are two entries, one of them null,
        // and the result is 1.
        int alive = 0;
        for (const QPointer<QLabel>& label : labels)
            alive += label.isNull() ? 0 : 1;
        return alive;
    }

    // In the order in which the labels were placed, so after the first show labels[0] belongs to
    // the first cell that was accepted.
    std::vector<QPointer<QLabel>> labels;
    bool valid;
    int shows = 0;
    int hides = 0;

private:
    // Makes a label and offers it through the given call. Once accepted it is only watched through
    // a QPointer; when refused it still belongs to this method, which deletes it and records
    // nothing.
    template <typename F>
    void place(F occupy)
    {
        auto* label = new QLabel(QString::fromStdString(getName()));
        if (occupy(label))
            labels.emplace_back(label);
        else
            delete label;
    }

    std::vector<Cell> m_cells;
    bool m_fullSize;
};

// Stands in for the main window, which embeds the list's window when a
// control is shown.
class WindowProbe : public QWidget
{
    Q_OBJECT

public:
    std::vector<ControlList*> embedded;

public slots:
    // The parameter type is written with its namespace because moc records the signature as it is
    // spelled, and a connection or call by name compares that text.
    void occupyWindow(krv::ControlList* controlList) { embedded.push_back(controlList); }
};

// Takes the first argument of each recorded emission. QList::value() gives a default variant when
// there is none, so such an emission would appear as an empty string instead of stopping the test.
QStringList labelsOf(const QSignalSpy& spy)
{
    QStringList labels;
    for (const QList<QVariant>& arguments : spy)
        labels << arguments.value(0).toString();
    return labels;
}

// Brings the shared list's window to a known size and page before each test, and checks afterwards
// that the test's controls have all unregistered themselves. The controls belong to the fixture;
// the list only refers to them.
class Controls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto* stack = static_cast<QStackedWidget*>(list()->getWindow());
        stack->resize(1000, 800);
        stack->show();
        // Page 1 holds the quad view, page 0 the full-size area. A test that ended on page 0 would
        // otherwise leave the viewer hidden for the next one.
        stack->setCurrentIndex(1);
        // The viewer gets its size from the stack's layout, which may need pending events to run
        // before the check below can hold.
        QCoreApplication::processEvents();
        ASSERT_EQ(viewer()->size(), QSize(1000, 800));
    }

    void TearDown() override
    {
        // Destroying the controls is what unregisters them, so it has to come before the count is
        // checked. An entry that a test has already reset is null and does no harm.
        controls.clear();
        ASSERT_EQ(list()->getNumberOfControls(), 0);
        list()->getWindow()->hide();
    }

    // Registers a new control and expects success, so a control that should be refused has to be
    // made by hand. The reference stays good when more controls are added, because the vector
    // moves only the owning pointers; it ends with controls.clear().
    LabelControl& add(const std::string& name, std::vector<LabelControl::Cell> cells, bool valid = true,
                      bool fullSize = false)
    {
        controls.push_back(std::make_unique<LabelControl>(name, std::move(cells), valid, fullSize));
        EXPECT_TRUE(list()->addControl(controls.back().get())) << name;
        return *controls.back();
    }

    static QtQuadView* viewer() { return list()->getViewer(); }
    // Null when nothing occupies the cell.
    static QWidget* cellWidget(int cell) { return viewer()->getView(cell)->currentChild(); }
    // The size of the upper left cell in thousandths of the view: 250 means a quarter, whatever
    // the window measures in pixels. The other three sizes are dropped, since this one fixes where
    // both dividing lines lie.
    static QSize firstShares()
    {
        QSize r0, r1, r2, r3;
        list()->viewerDimensions(r0, r1, r2, r3);
        return r0;
    }

    std::vector<std::unique_ptr<LabelControl>> controls;
};

// The positions match the viewer's cell numbers: upper left is 0, upper right 1, lower left 2 and
// lower right 3.
constexpr auto UpperLeft = ControlList::UpperLeft;
constexpr auto UpperRight = ControlList::UpperRight;
constexpr auto LowerLeft = ControlList::LowerLeft;
constexpr auto LowerRight = ControlList::LowerRight;

TEST_F(Controls, RegistrationRefusesADuplicateNameAndRemovesOnlyTheRegisteredControl)
{
    QSignalSpy added(list(), SIGNAL(controlAdded(QString)));
    QSignalSpy removed(list(), SIGNAL(controlRemoved(QString)));
    LabelControl& first = add("Patients", {});
    add("Layers", {}, false);
    EXPECT_EQ(labelsOf(added), QStringList{"Patients"}) << "an invalid control is registered silently";
    EXPECT_TRUE(list()->isControlValid("Patients"));
    EXPECT_FALSE(list()->isControlValid("Layers"));
    EXPECT_FALSE(list()->isControlValid("Nobody"));

    {
        // Lives only in this block, so its destructor asks the list to remove a control named
        // Patients that is not the registered one. The checks after the block show that the list
        // goes by the object and not by the name.
        LabelControl second("Patients", {});
        const std::string output = stdoutOf([&] { EXPECT_FALSE(list()->addControl(&second)); });
        EXPECT_NE(output.find("control with name: Patients already exist"), std::string::npos) << output;
        EXPECT_EQ(list()->getControl("Patients"), &first);
    }
    EXPECT_EQ(list()->getControl("Patients"), &first) << "the refused control's removal leaves the first";
    EXPECT_TRUE(removed.isEmpty());

    EXPECT_EQ(list()->getNumberOfControls(), 2);
    bool valid = false;
    // The index does not follow the order of registration: Patients was added first and is found
    // at 1.
    EXPECT_EQ(list()->getControlNameAtIndex(valid, 0), "Layers");
    EXPECT_FALSE(valid);
    EXPECT_EQ(list()->getControlNameAtIndex(valid, 1), "Patients");
    EXPECT_TRUE(valid);
    // With two controls these are the indices just below and just above the range. The flag is
    // still true from the call before, so it shows whether the list wrote to it.
    for (int outside : {-1, 2}) {
        EXPECT_EQ(list()->getControlNameAtIndex(valid, outside), "") << outside;
        EXPECT_TRUE(valid) << "left untouched";
    }
    EXPECT_EQ(list()->getControl("Nobody"), nullptr);

    QSignalSpy allRemoved(list(), SIGNAL(controlsRemoved()));
    // Destroys Patients, so the reference first must not be used from here on. Layers stays
    // registered, and controlsRemoved is emitted all the same.
    controls.front().reset();
    EXPECT_EQ(labelsOf(removed), QStringList{"Patients"});
    EXPECT_EQ(allRemoved.count(), 1);
    EXPECT_EQ(list()->getControl("Patients"), nullptr);
}

TEST_F(Controls, AControlInCellsZeroAndThreeIsShownWithTheFocusOnCellThree)
{
    LabelControl& control = add("Scan", {{UpperLeft, 0.25f, 0.5f}, {LowerRight, 0.75f, 0.25f}});
    QSignalSpy current(list(), SIGNAL(currentControlChanged(QString)));
    QSignalSpy appeared(list(), SIGNAL(controlAppeared(QString)));

    EXPECT_TRUE(list()->showControl("Scan"));
    EXPECT_EQ(control.shows, 1);
    // The cells are taken in the order of the list above, and the focus stays with the one taken
    // last.
    EXPECT_EQ(viewer()->getCurrentView(), 3);
    EXPECT_TRUE(viewer()->getView(3)->isFocused());
    EXPECT_FALSE(viewer()->getView(0)->isFocused());
    ASSERT_EQ(control.labelsAlive(), 2);
    EXPECT_EQ(cellWidget(0), control.labels[0].data());
    EXPECT_EQ(cellWidget(3), control.labels[1].data());
    EXPECT_EQ(static_cast<QStackedWidget*>(list()->getWindow())->currentIndex(), 1);
    EXPECT_EQ(labelsOf(current), QStringList{"Scan"});
    EXPECT_EQ(labelsOf(appeared), QStringList{"Scan"});

    // The shares the last cell asked for: a quarter of the width, three
    // quarters of the height.
    EXPECT_EQ(firstShares(), QSize(250, 750));

    // Showing the control that is already current succeeds without calling its show() or emitting
    // anything.
    EXPECT_TRUE(list()->showControl("Scan"));
    EXPECT_EQ(control.shows, 1);
    EXPECT_EQ(current.count(), 1);
    EXPECT_EQ(appeared.count(), 1);
}

TEST_F(Controls, HidingDeletesThePlacedWidgetsAndFreesTheCells)
{
    LabelControl& control = add("Scan", {{UpperLeft, 0.5f, 0.5f}, {LowerRight, 0.5f, 0.5f}});
    ASSERT_TRUE(list()->showControl("Scan"));
    ASSERT_EQ(control.labelsAlive(), 2);
    // Made after the control is shown, so the spies hold only what hiding it emits.
    QSignalSpy current(list(), SIGNAL(currentControlChanged(QString)));
    QSignalSpy hidden(list(), SIGNAL(controlHidden(QString)));

    const std::string output = stdoutOf([&] { EXPECT_TRUE(list()->hideControl("Scan")); });
    EXPECT_NE(output.find("Hide control: Scan"), std::string::npos) << output;
    EXPECT_EQ(control.labelsAlive(), 0);
    EXPECT_EQ(cellWidget(0), nullptr);
    EXPECT_EQ(cellWidget(3), nullptr);
    EXPECT_EQ(viewer()->getCurrentView(), -1);
    // One emission with an empty name: no control is current any more.
    EXPECT_EQ(labelsOf(current), QStringList{""});
    EXPECT_EQ(labelsOf(hidden), QStringList{"Scan"});

    // The cells are free: taking one hides nobody.
    const int hides = control.hides;
    LabelControl& next = add("Layers", {{UpperLeft, 0.5f, 0.5f}});
    EXPECT_TRUE(list()->showControl("Layers"));
    EXPECT_EQ(control.hides, hides);
    EXPECT_EQ(next.labelsAlive(), 1);

    // An unknown name also counts as hidden: the call returns true, emits controlHidden for that
    // name and clears the current control. That is where the last empty entry after Layers comes
    // from.
    EXPECT_TRUE(list()->hideControl("Nobody"));
    EXPECT_EQ(labelsOf(current), (QStringList{"", "Layers", ""}));
    EXPECT_EQ(labelsOf(hidden), (QStringList{"Scan", "Nobody"}));
}

TEST_F(Controls, ACellTakenByAnotherControlHidesItsFormerHolder)
{
    LabelControl& scan = add("Scan", {{UpperLeft, 0.5f, 0.5f}, {LowerRight, 0.5f, 0.5f}});
    LabelControl& layers = add("Layers", {{UpperLeft, 0.5f, 0.5f}});
    ASSERT_TRUE(list()->showControl("Scan"));

    ASSERT_TRUE(list()->showControl("Layers"));
    // One call is enough for two cells, since hide() gives back whatever the control holds. Cell 3
    // is therefore empty although Layers took only cell 0.
    EXPECT_EQ(scan.hides, 1);
    EXPECT_EQ(scan.labelsAlive(), 0) << "both of its cells are freed";
    EXPECT_EQ(cellWidget(0), layers.labels[0].data());
    EXPECT_EQ(cellWidget(3), nullptr);
}

TEST_F(Controls, TheCurrentControlFollowsTheFocusedCell)
{
    add("Scan", {{UpperRight, 0.5f, 0.5f}});
    add("Layers", {{LowerLeft, 0.5f, 0.5f}});
    ASSERT_TRUE(list()->showControl("Scan"));
    ASSERT_TRUE(list()->showControl("Layers"));
    QSignalSpy current(list(), SIGNAL(currentControlChanged(QString)));

    // Layers was shown last and is current at the start, so the first press is already a change.
    // Cell 0 has no holder, and focusing it announces an empty name.
    press(viewer()->getView(1), {4, 4});
    press(viewer()->getView(2), {4, 4});
    press(viewer()->getView(0), {4, 4});
    EXPECT_EQ(labelsOf(current), (QStringList{"Scan", "Layers", ""}));
    // Showing the control of the focused cell again does nothing more.
    press(viewer()->getView(1), {4, 4});
    EXPECT_TRUE(list()->showControl("Scan"));
    EXPECT_EQ(current.count(), 4);
}

TEST_F(Controls, OccupyingACellRefusesWhatCannotBePlaced)
{
    LabelControl& valid = add("Valid", {});
    LabelControl& invalid = add("Invalid", {}, false);
    LabelControl unregistered("Unregistered", {});
    // One refused call. The message is a part of the expected output, and widget false stands for
    // a null widget.
    struct Case
    {
        int position;
        Control* control;
        bool widget;
        float width;
        float height;
        std::string message;
    };
    // Each row breaks one rule and keeps the others, so the message shows which check refused it.
    // NaN has its own row because every ordered comparison with it is false, and a test for below
    // 0 or above 1 would let it through.
    const std::vector<Case> cases = {
        {4, &valid, true, 0.5f, 0.5f, "Undefined position"},
        {-1, &valid, true, 0.5f, 0.5f, "Undefined position"},
        {0, nullptr, true, 0.5f, 0.5f, "Undefined control"},
        {0, &valid, false, 0.5f, 0.5f, "Undefined widget"},
        {1, &valid, true, 1.5f, 0.5f, "Width and/or height parameter are wrong"},
        {2, &valid, true, 0.5f, -0.1f, "Width and/or height parameter are wrong"},
        {3, &valid, true, std::nanf(""), 0.5f, "Width and/or height parameter are wrong"},
        {0, &unregistered, true, 0.5f, 0.5f, "Cannot find controlItem"},
        {0, &invalid, true, 0.5f, 0.5f, "ControlItem is not valid"},
    };
    for (const Case& c : cases) {
        // A refused widget stays with the caller, so the label is freed here. The parent is
        // checked below to show that the list did not keep it.
        std::unique_ptr<QLabel> label(c.widget ? new QLabel("refused") : nullptr);
        // Starts as true so that only a real refusal makes the check below pass.
        bool placed = true;
        const std::string output = stdoutOf([&] {
            placed = list()->occupyResource(static_cast<ControlList::ResourcePosition>(c.position), c.control,
                                            label.get(), c.width, c.height);
        });
        EXPECT_FALSE(placed) << c.message;
        EXPECT_NE(output.find("ERROR"), std::string::npos) << output;
        EXPECT_NE(output.find(c.message), std::string::npos) << output;
        EXPECT_EQ(label ? label->parent() : nullptr, nullptr) << c.message;
    }
    for (int cell = 0; cell < 4; ++cell)
        EXPECT_EQ(cellWidget(cell), nullptr) << cell;
}

TEST_F(Controls, TheSharesACellAsksForTakeEffectWhenTheControlIsShown)
{
    struct Case
    {
        LabelControl::Cell cell;
        QSize firstShares;
    };
    // The result is always the upper left cell. A cell on the left gives its width directly and
    // one on the right leaves the rest: 1.0 at the upper right leaves 0. Heights work the same way
    // for top and bottom. In the last row 1 - 0.875 is 0.125, which comes back as 120 and not 125,
    // so the shares are kept in coarser steps than thousandths.
    const std::vector<Case> cases = {
        {{UpperLeft, 0.25f, 0.75f}, QSize(250, 750)},
        {{UpperRight, 1.0f, 0.25f}, QSize(0, 250)},
        {{LowerLeft, 0.75f, 0.25f}, QSize(750, 750)},
        {{LowerRight, 0.5f, 0.875f}, QSize(500, 120)},
    };
    for (const Case& c : cases) {
        // Back to four equal cells, so that the result cannot be left over from the row before.
        viewer()->setViewerDimensions({500, 500}, {500, 500}, {500, 500}, {500, 500});
        add("Probe", {c.cell});
        ASSERT_TRUE(list()->showControl("Probe"));
        EXPECT_EQ(firstShares(), c.firstShares) << "position " << c.cell.position;
        // Unregisters Probe; otherwise the next row's control of the same name would be refused.
        controls.clear();
    }
}

TEST_F(Controls, RemovingTheCurrentControlClearsItAlsoWhenItHoldsNoCell)
{
    add("Empty", {});
    ASSERT_TRUE(list()->showControl("Empty"));
    QSignalSpy current(list(), SIGNAL(currentControlChanged(QString)));

    controls.clear();
    EXPECT_EQ(labelsOf(current), QStringList{""});
    // Nothing refers to the removed control any more.
    list()->setViewerDimensions({300, 700}, {700, 700}, {300, 300}, {700, 300});
    press(viewer()->getView(0), {4, 4});
    // Unlike hideControl(), showing an unknown name fails.
    EXPECT_FALSE(list()->showControl("Empty"));
}

TEST_F(Controls, AnInvalidControlLosesItsCellsUntilItIsValidAgain)
{
    LabelControl& control = add("Scan", {{UpperRight, 0.5f, 0.5f}});
    ASSERT_TRUE(list()->showControl("Scan"));
    QSignalSpy hidden(list(), SIGNAL(controlHidden(QString)));
    QSignalSpy appeared(list(), SIGNAL(controlAppeared(QString)));

    const std::string output = stdoutOf([&] {
        // The slot is called by name, so the types in Q_ARG have to be spelled as in its
        // signature. Both sides live in the same thread, so the call has finished when
        // invokeMethod returns.
        QMetaObject::invokeMethod(list(), "controlInvalidSlt", Q_ARG(krv::ControlList*, list()),
                                  Q_ARG(krv::Control*, &control));
    });
    EXPECT_NE(output.find("Remove widget: 1"), std::string::npos) << output;
    EXPECT_EQ(control.labelsAlive(), 0);
    // The control's own isValid() still returns true here. The list answers from the state that
    // the slot has set.
    EXPECT_FALSE(list()->isControlValid("Scan"));
    EXPECT_EQ(labelsOf(hidden), QStringList{"Scan"});
    list()->hideControl("Scan");
    EXPECT_FALSE(list()->showControl("Scan"));

    QMetaObject::invokeMethod(list(), "controlValidSlt", Q_ARG(krv::ControlList*, list()),
                              Q_ARG(krv::Control*, &control));
    EXPECT_TRUE(list()->isControlValid("Scan"));
    // This comes from becoming valid again, before the control is shown.
    EXPECT_EQ(labelsOf(appeared), QStringList{"Scan"});
    EXPECT_TRUE(list()->showControl("Scan"));
    EXPECT_EQ(control.labelsAlive(), 1);

    // Removal through the slot frees the cell as well. The control itself lives on and unregisters
    // a second time in its destructor.
    QMetaObject::invokeMethod(list(), "controlRemoveSlt", Q_ARG(krv::ControlList*, list()),
                              Q_ARG(krv::Control*, &control));
    EXPECT_EQ(list()->getControl("Scan"), nullptr);
    EXPECT_EQ(control.labelsAlive(), 0);
}

TEST_F(Controls, ShowingAControlLetsTheMainWindowEmbedTheListsWindow)
{
    WindowProbe window;
    AppBase::instance()->implementation()->setMainWindow(&window);
    add("Scan", {{UpperLeft, 0.5f, 0.5f}});
    add("Invalid", {}, false);

    list()->showControl("Invalid");
    list()->showControl("Scan");
    list()->showControl("Scan");
    // The probe is local to this test, so it is taken out before it is destroyed.
    AppBase::instance()->implementation()->setMainWindow(nullptr);
    // Only one of the three calls gets here: the invalid control is not shown, and the second call
    // for Scan finds it already current.
    EXPECT_EQ(window.embedded, std::vector<ControlList*>{list()});
}

TEST_F(Controls, TheFullSizeAreaHoldsOneControlAtATime)
{
    LabelControl& first = add("First", {}, true, true);
    LabelControl& second = add("Second", {}, true, true);
    auto* stack = static_cast<QStackedWidget*>(list()->getWindow());

    ASSERT_TRUE(list()->showControl("First"));
    EXPECT_EQ(stack->currentIndex(), 0);
    ASSERT_EQ(first.labelsAlive(), 1);
    // The area is reached through the parent that the placed label was given.
    QWidget* area = first.labels[0]->parentWidget();
    ASSERT_NE(area, nullptr);
    auto* layout = static_cast<QBoxLayout*>(area->layout());
    EXPECT_EQ(layout->spacing(), 0);
    EXPECT_EQ(layout->contentsMargins(), QMargins(10, 0, 10, 2));

    ASSERT_TRUE(list()->showControl("Second"));
    EXPECT_EQ(first.hides, 1) << "the earlier holder is hidden";
    EXPECT_EQ(first.labels[0]->parent(), nullptr) << "and its widget leaves the area";
    EXPECT_EQ(second.labels[0]->parentWidget(), area);
    EXPECT_EQ(layout->count(), 1);

    // Freeing the area does not hide the control.
    const int hides = second.hides;
    // Called directly and not through hide(), so the counter shows whether the list calls back.
    list()->freeResourcesOf(&second);
    EXPECT_EQ(second.hides, hides);
    EXPECT_EQ(second.labels[0]->parent(), nullptr);
    EXPECT_EQ(layout->count(), 0);

    // A cell taken by the full-size control ends its hold on the area.
    EXPECT_TRUE(list()->occupyResource(UpperLeft, &second, new QLabel("cell"), 0.5f, 0.5f));
    // Taking a cell brings the quad view to the front and hides the control once, although its
    // label had already left the area.
    EXPECT_EQ(stack->currentIndex(), 1);
    EXPECT_EQ(second.hides, hides + 1);
    // Without a control and a widget the call still succeeds and only turns to the full-size page,
    // leaving it empty.
    EXPECT_TRUE(list()->occupyResource(nullptr, nullptr));
    EXPECT_EQ(stack->currentIndex(), 0);
}

TEST_F(Controls, TheViewersDimensionsBecomeTheSharesOfTheCurrentControl)
{
    add("Scan", {});
    add("Layers", {});
    ASSERT_TRUE(list()->showControl("Scan"));
    // The sizes are stored for the control that is current at this moment, here Scan. They are
    // thousandths: 300 and 700 fill the width, 700 and 300 the height.
    list()->setViewerDimensions({300, 700}, {700, 700}, {300, 300}, {700, 300});
    ASSERT_EQ(firstShares(), QSize(300, 700));

    ASSERT_TRUE(list()->showControl("Layers"));
    list()->setViewerDimensions({200, 400}, {800, 400}, {200, 600}, {800, 600});
    ASSERT_TRUE(list()->showControl("Scan"));
    EXPECT_EQ(firstShares(), QSize(300, 700));

    // Dimensions the viewer refuses leave the control the equal cells the
    // viewer falls back to, not shares out of range.
    stdoutOf([] { list()->setViewerDimensions({-500, 500}, {1500, 500}, {500, 500}, {500, 500}); });
    // Going to Layers and back makes the list apply the stored shares again. Layers still has its
    // 200 by 400, so the refused sizes affected only Scan, which was current.
    ASSERT_TRUE(list()->showControl("Layers"));
    EXPECT_EQ(firstShares(), QSize(200, 400));
    ASSERT_TRUE(list()->showControl("Scan"));
    EXPECT_EQ(firstShares(), QSize(500, 500));
}

TEST_F(Controls, AViewerThatIsGoneIsMadeAgainWithFreeCells)
{
    // Held here: every call of instance() would make the viewer again.
    ControlList* const controlList = list();
    LabelControl& control = add("Scan", {{UpperLeft, 0.5f, 0.5f}});
    ASSERT_TRUE(controlList->showControl("Scan"));
    // The labels in the cells are children of the viewer and go with it.
    delete controlList->getViewer();
    EXPECT_EQ(controlList->getViewer(), nullptr);
    EXPECT_EQ(control.labelsAlive(), 0);

    // Can live on the stack because a refused widget gets no parent that would delete it later.
    QLabel label("refused");
    const std::string output = stdoutOf([&] {
        EXPECT_FALSE(controlList->occupyResource(UpperLeft, &control, &label, 0.5f, 0.5f));
        controlList->setViewerDimensions({500, 500}, {500, 500}, {500, 500}, {500, 500});
    });
    EXPECT_NE(output.find("No valid controler attached"), std::string::npos) << output;
    EXPECT_NE(output.find("Viewer is not defined."), std::string::npos) << output;

    // This call makes the new viewer, while the list itself stays the same object.
    ASSERT_EQ(ControlList::instance(), controlList);
    ASSERT_NE(controlList->getViewer(), nullptr);
    EXPECT_EQ(controlList->getViewer()->parentWidget(), controlList->getWindow());
    const int hides = control.hides;
    // Asks for the cell that Scan held in the old viewer. If the list still counted Scan as its
    // holder, Scan would be hidden now.
    LabelControl& next = add("Layers", {{UpperLeft, 0.5f, 0.5f}});
    ASSERT_TRUE(controlList->showControl("Layers"));
    EXPECT_EQ(control.hides, hides) << "the new viewer's cells start free";
    EXPECT_EQ(next.labelsAlive(), 1);
}

} // namespace

#include "ControlListTest.moc"
