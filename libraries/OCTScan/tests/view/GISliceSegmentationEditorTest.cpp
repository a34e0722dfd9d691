// Picking a layer with Shift, moving it with the mouse and panning with
// Control in the B-scan editor, as a user does it: keys through the window
// system to the focused editor, mouse events to its viewport.

#include "view/GISliceSegmentationEditor.h"
#include "view/OCTSegmentationEditorWidget.h"

#include "view/LayerSegmentationGI.h"
#include "view/LayerSelectionWidget.h"
#include "view/LayerVisibilityCheckBox.h"

#include "GeneratedScan.h"
#include "Patience.h"
#include "QtPrinters.h"
#include "ScanStudy.h"
#include "StdoutCapture.h"
#include "ViewerTestSupport.h"

#include "Data/Study.h"

#include <QApplication>
#include <QCheckBox>
#include <QGraphicsEffect>
#include <QCursor>
#include <QGraphicsPathItem>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <vector>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using krv::test::stdoutOf;

// What the keys make of the view.
struct ViewState
{
    const char* name;
    Qt::CursorShape cursor;
    QGraphicsView::DragMode dragMode;
    bool interactive;
};

const ViewState idle{"idle", Qt::CrossCursor, QGraphicsView::NoDrag, true};
const ViewState dragging{"dragging", Qt::OpenHandCursor, QGraphicsView::ScrollHandDrag, false};
const ViewState selecting{"selecting", Qt::PointingHandCursor, QGraphicsView::NoDrag, true};

bool isIn(const GISliceSegmentationEditor& editor, const ViewState& state)
{
    return editor.cursor().shape() == state.cursor && editor.dragMode() == state.dragMode
        && editor.isInteractive() == state.interactive;
}

const QGraphicsPathItem& pathOf(const QGraphicsItem& item)
{
    for (QGraphicsItem* child : item.childItems())
        if (auto* path = qgraphicsitem_cast<QGraphicsPathItem*>(child))
            return *path;
    throw std::logic_error("the item draws no path");
}

QColor colourOf(const QGraphicsItem& item)
{
    return pathOf(item).pen().color();
}

std::vector<int> rowsOf(const OCTScanSegPtr& segmentation, int bScan, const QString& layerId)
{
    const BScanSegmentationLayerPtr layer =
        segmentation->getBScanSegmentation(bScan)->getLayer(LayerName::getLayerNameById(layerId));
    const krv::DynamicVector<unsigned short> data = layer->getLayerData();
    return std::vector<int>(data.data(), data.data() + data.size());
}

// Five B-scans of 64 A-scans and 48 rows with ILM at row 10, ONL at row 20
// and BM at row 30, in the editor host on screen with the editor focused;
// B-scan 2 is shown.
class EditorOnScreen : public ::testing::Test
{
protected:
    static constexpr int ilmRow = 10;
    static constexpr int onlRow = 20;
    static constexpr int bmRow = 30;

    void SetUp() override
    {
        host.initViewer();
        editor = qobject_cast<GISliceSegmentationEditor*>(host.getViewer());
        ASSERT_NE(editor, nullptr);
        host.resize(900, 560);
        host.show();
        host.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&host, krv::test::patienceMs));
        host.setOCTScan(scan);
        host.setSegmentation(segmentation);
        editor->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor; }, krv::test::patienceMs));
        ASSERT_TRUE(QTest::qWaitFor([&] { return isIn(*editor, idle); }, krv::test::patienceMs))
            << "the machine never entered idle";
    }

    static OCTScanSegPtr layered(const OCTScanSegPtr& segmentation)
    {
        test::setFlatLayer(segmentation, "ILM", ilmRow);
        test::setFlatLayer(segmentation, "ONL", onlRow);
        test::setFlatLayer(segmentation, "BM", bmRow);
        return segmentation;
    }

    // Keys take the window system's route to the focused widget.
    void press(Qt::Key key) { QTest::keyPress(host.windowHandle(), key); }
    void release(Qt::Key key) { QTest::keyRelease(host.windowHandle(), key); }

    void expectState(const ViewState& state)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return isIn(*editor, state); }, krv::test::patienceMs))
            << "not " << state.name << ": cursor " << editor->cursor().shape() << ", drag mode "
            << editor->dragMode() << ", interactive " << editor->isInteractive();
    }

    // The viewport position over the centre of the pixel of an A-scan and a
    // row of the shown B-scan.
    QPoint at(int aScan, int row) const
    {
        const krv::Vector2d spacing = editor->getImageScale();
        const QPointF centre((aScan + 0.5) * spacing.x, (row + 0.5) * spacing.y);
        const QPoint position = editor->mapFromScene(centre);
        const QPointF back = editor->mapToScene(position);
        EXPECT_EQ(int(std::floor(back.x() / spacing.x)), aScan) << "pixels too small on screen";
        EXPECT_EQ(int(std::floor(back.y() / spacing.y)), row) << "pixels too small on screen";
        return position;
    }

    QWidget* viewport() const { return editor->viewport(); }

    // Shift down, the mouse to the position, Shift up.
    void choose(QPoint position)
    {
        press(Qt::Key_Shift);
        krv::test::move(viewport(), position);
        release(Qt::Key_Shift);
        expectState(idle);
    }

    void click(QPoint position)
    {
        krv::test::press(viewport(), position);
        krv::test::release(viewport(), position);
    }

    // A press, moves with the button held through the positions, a release
    // at the last.
    void drag(const std::vector<QPoint>& positions)
    {
        krv::test::press(viewport(), positions.front());
        for (std::size_t i = 1; i < positions.size(); ++i)
            krv::test::move(viewport(), positions[i], Qt::LeftButton);
        krv::test::release(viewport(), positions.back());
    }

    // The shown layer items.
    std::vector<LayerSegmentationGI*> shownItems() const
    {
        std::vector<LayerSegmentationGI*> items;
        for (QGraphicsItem* item : editor->scene()->items(Qt::AscendingOrder))
            if (auto* layer = dynamic_cast<LayerSegmentationGI*>(item); layer && layer->isVisible())
                items.push_back(layer);
        return items;
    }

    // Ids of the active layer items, on any B-scan.
    QStringList activeLayers() const
    {
        QStringList active;
        for (QGraphicsItem* item : editor->scene()->items())
            if (auto* layer = dynamic_cast<LayerSegmentationGI*>(item); layer && layer->isActive())
                active << layer->getLayerName()->getId();
        return active;
    }

    // Ids of the shown layer items with the red glow.
    QStringList highlighted() const
    {
        QStringList ids;
        for (LayerSegmentationGI* item : shownItems())
            if (item->graphicsEffect())
                ids << item->getLayerName()->getId();
        return ids;
    }

    // Ids of the shown layer items drawn white; the others must have their
    // layer's colour.
    QStringList whiteLayers() const
    {
        QStringList ids;
        for (LayerSegmentationGI* item : shownItems()) {
            const QColor colour = colourOf(*item);
            if (colour == QColor(Qt::white))
                ids << item->getLayerName()->getId();
            else
                EXPECT_EQ(colour, item->getLayerName()->getColor()) << item->getLayerName()->getId().toStdString();
        }
        return ids;
    }

    LayerSegmentationGI* shownItem(const QString& layerId) const
    {
        for (LayerSegmentationGI* item : shownItems())
            if (item->getLayerName()->getId() == layerId)
                return item;
        return nullptr;
    }

    QCheckBox* box(const QString& text) const
    {
        for (LayerVisibilityCheckBox* box : host.findChildren<LayerVisibilityCheckBox*>())
            if (box->checkBox()->text() == text)
                return box->checkBox();
        return nullptr;
    }

    // In a study of the repository, so that edits can be stored.
    test::ScanStudy study;
    const OCTScanPtr scan = study.addScan("volume", test::shapeOf(ExportPattern::VolumeHorizontal, 5, 64, 48));
    const OCTScanSegPtr segmentation = layered(study.addSegmentation(scan, "Segment_1"));
    OCTSegmentationEditorWidget host;
    GISliceSegmentationEditor* editor = nullptr;
};

TEST_F(EditorOnScreen, ShiftMoveReleaseActivatesTheNearestVisibleLayer)
{
    const struct
    {
        const char* what;
        int row;
        const char* hidden;
        const char* chosen;
    } cases[] = {
        {"on ILM", ilmRow, nullptr, "ILM"},
        {"just above ONL", onlRow - 2, nullptr, "ONL"},
        {"nearer to BM than to ONL", 26, nullptr, "BM"},
        {"far below every layer", 47, nullptr, "BM"},
        {"on ILM, which is hidden", ilmRow, "ILM", "ONL"},
        {"on BM, which is hidden", bmRow, "BM", "ONL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.hidden)
            box(c.hidden)->setChecked(false);

        press(Qt::Key_Shift);
        expectState(selecting);
        EXPECT_TRUE(activeLayers().isEmpty()) << "the chosen item stays active while choosing";
        krv::test::move(viewport(), at(32, c.row));
        EXPECT_EQ(highlighted(), QStringList{c.chosen});

        release(Qt::Key_Shift);
        expectState(idle);
        EXPECT_EQ(activeLayers(), QStringList{c.chosen});
        EXPECT_EQ(whiteLayers(), QStringList{c.chosen});
        // Further moves highlight nothing.
        krv::test::move(viewport(), at(32, ilmRow));
        EXPECT_TRUE(highlighted().isEmpty());

        if (c.hidden)
            box(c.hidden)->setChecked(true);
    }
}

TEST_F(EditorOnScreen, ShiftWithoutMovingKeepsTheActiveLayer)
{
    choose(at(20, bmRow));
    ASSERT_EQ(activeLayers(), QStringList{"BM"});
    press(Qt::Key_Shift);
    expectState(selecting);
    release(Qt::Key_Shift);
    expectState(idle);
    EXPECT_EQ(activeLayers(), QStringList{"BM"});
}

TEST_F(EditorOnScreen, ClicksAndDragsStoreEveryAScanOfTheActiveLayerOnly)
{
    const int bScan = 2;
    const std::vector<int> bmBefore = rowsOf(segmentation, bScan, "BM");
    const std::vector<int> otherBScan = rowsOf(segmentation, 1, "ILM");

    // Nothing is active after a new segmentation: clicks edit nothing.
    click(at(5, 40));
    EXPECT_EQ(rowsOf(segmentation, bScan, "ILM"), std::vector<int>(64, ilmRow));

    choose(at(32, ilmRow));
    ASSERT_EQ(activeLayers(), QStringList{"ILM"});
    click(at(5, 3));
    EXPECT_EQ(rowsOf(segmentation, bScan, "ILM")[5], 3);

    // From A-scan 10 at row 10 to A-scan 30 at row 20; the second move
    // jumps over sixteen A-scans.
    drag({at(10, 10), at(12, 11), at(28, 19), at(30, 20)});
    const std::vector<int> ilm = rowsOf(segmentation, bScan, "ILM");
    for (int a = 0; a < 64; ++a) {
        if (a < 10 || a > 30) {
            EXPECT_EQ(ilm[a], a == 5 ? 3 : ilmRow) << "A-scan " << a << " outside the drag";
            continue;
        }
        const double onLine = 10.0 + (a - 10) / 2.0;
        EXPECT_LE(std::abs(ilm[a] - onLine), 1.0) << "A-scan " << a << " is off the dragged line";
    }
    EXPECT_EQ(ilm[10], 10);
    EXPECT_EQ(ilm[30], 20);
    // What the item draws follows what is stored.
    const QPainterPath drawn = pathOf(*shownItem("ILM")).path();
    EXPECT_NEAR(drawn.elementAt(30).y, 20.5 * editor->getImageScale().y, 1e-9);

    EXPECT_EQ(rowsOf(segmentation, bScan, "BM"), bmBefore);
    EXPECT_EQ(rowsOf(segmentation, 1, "ILM"), otherBScan);
}

TEST_F(EditorOnScreen, ControlPansWithoutEditing)
{
    choose(at(32, onlRow));
    // Zoomed in, so that there is room to pan.
    const krv::Vector2d spacing = editor->getImageScale();
    editor->setZoom(editor->getViewScale().x * std::min(spacing.x, spacing.y) * 3.0);
    const std::vector<int> before = rowsOf(segmentation, 2, "ONL");
    const QPoint centre = viewport()->rect().center();
    const QPointF sceneAtCentre = editor->mapToScene(centre);

    press(Qt::Key_Control);
    expectState(dragging);
    drag({centre, centre + QPoint(-40, -30), centre + QPoint(-120, -60)});
    EXPECT_NE(editor->mapToScene(centre), sceneAtCentre) << "the view did not pan";
    EXPECT_EQ(rowsOf(segmentation, 2, "ONL"), before);

    release(Qt::Key_Control);
    expectState(idle);
    EXPECT_EQ(activeLayers(), QStringList{"ONL"});
    const int aScan = int(editor->mapToScene(centre).x() / editor->getImageScale().x);
    click(at(aScan, 40));
    EXPECT_EQ(rowsOf(segmentation, 2, "ONL")[aScan], 40);
}

TEST_F(EditorOnScreen, AStrokeThatAKeyInterruptsEditsNoMore)
{
    choose(at(32, ilmRow));
    click(at(40, 15));
    std::vector<int> expected = rowsOf(segmentation, 2, "ILM");
    ASSERT_EQ(expected[40], 15);

    // A pan whose Control key is let go before the mouse button: the last
    // moves and the release are no edits, though the view edits again.
    press(Qt::Key_Control);
    expectState(dragging);
    krv::test::press(viewport(), at(10, 40));
    krv::test::move(viewport(), at(12, 41), Qt::LeftButton);
    release(Qt::Key_Control);
    expectState(idle);
    krv::test::move(viewport(), at(20, 44), Qt::LeftButton);
    krv::test::release(viewport(), at(24, 45));
    EXPECT_EQ(rowsOf(segmentation, 2, "ILM"), expected);

    // A drag during which another layer is chosen ends with the choice.
    krv::test::press(viewport(), at(50, 12));
    expected[50] = 12;
    press(Qt::Key_Shift);
    krv::test::move(viewport(), at(52, bmRow), Qt::LeftButton);
    release(Qt::Key_Shift);
    expectState(idle);
    ASSERT_EQ(activeLayers(), QStringList{"BM"});
    krv::test::move(viewport(), at(58, 40), Qt::LeftButton);
    krv::test::release(viewport(), at(60, 40));
    EXPECT_EQ(rowsOf(segmentation, 2, "ILM"), expected);
    EXPECT_EQ(rowsOf(segmentation, 2, "BM"), std::vector<int>(64, bmRow));

    // The next press edits.
    click(at(60, 40));
    EXPECT_EQ(rowsOf(segmentation, 2, "BM")[60], 40);
}

TEST_F(EditorOnScreen, ShiftAndControlIgnoreEachOther)
{
    choose(at(32, bmRow));

    press(Qt::Key_Control);
    expectState(dragging);
    press(Qt::Key_Shift);
    krv::test::move(viewport(), at(32, ilmRow));
    release(Qt::Key_Shift);
    QCoreApplication::processEvents();
    EXPECT_TRUE(isIn(*editor, dragging));
    EXPECT_FALSE(editor->isHighlighting());
    release(Qt::Key_Control);
    expectState(idle);
    EXPECT_EQ(activeLayers(), QStringList{"BM"});

    press(Qt::Key_Shift);
    expectState(selecting);
    press(Qt::Key_Control);
    release(Qt::Key_Control);
    QCoreApplication::processEvents();
    EXPECT_TRUE(isIn(*editor, selecting));
    krv::test::move(viewport(), at(32, ilmRow));
    release(Qt::Key_Shift);
    expectState(idle);
    EXPECT_EQ(activeLayers(), QStringList{"ILM"});
}

// Another widget of the window keeps the keyboard focus, as a layer box does
// after a click; the window system's pointer is where the user points.
TEST_F(EditorOnScreen, ShiftAndControlWorkOverTheBScanWhileAnotherWidgetHasTheFocus)
{
    const QPoint pointerBefore = QCursor::pos();
    const auto pointerBack = qScopeGuard([pointerBefore] { QCursor::setPos(pointerBefore); });
    choose(at(32, bmRow));
    QCheckBox* focused = box("ILM");
    ASSERT_NE(focused, nullptr);
    focused->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == focused; }, krv::test::patienceMs));
    const auto pointTo = [&](QPoint position) { QTest::mouseMove(viewport(), position); };
    const auto pointAtTheBox = [&] { QTest::mouseMove(focused, focused->rect().center()); };

    const struct
    {
        const char* what;
        Qt::Key key;
        bool overTheBScan;
        const ViewState& held;
    } cases[] = {
        {"Shift over the B-scan", Qt::Key_Shift, true, selecting},
        {"Control over the B-scan", Qt::Key_Control, true, dragging},
        {"Shift over the layer box", Qt::Key_Shift, false, idle},
        {"Control over the layer box", Qt::Key_Control, false, idle},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.overTheBScan)
            pointTo(at(32, ilmRow - 4));
        else
            pointAtTheBox();
        press(c.key);
        QCoreApplication::processEvents();
        expectState(c.held);
        release(c.key);
        expectState(idle);
        EXPECT_EQ(activeLayers(), QStringList{"BM"});
        EXPECT_EQ(QApplication::focusWidget(), focused) << "the view took the focus";
    }

    // Shift held, pointing picks the nearest layer.
    pointTo(at(32, ilmRow - 4));
    press(Qt::Key_Shift);
    expectState(selecting);
    pointTo(at(32, onlRow + 2));
    EXPECT_EQ(highlighted(), QStringList{"ONL"});
    release(Qt::Key_Shift);
    expectState(idle);
    EXPECT_EQ(activeLayers(), QStringList{"ONL"});
    EXPECT_EQ(whiteLayers(), QStringList{"ONL"});

    // Let go after the pointer left the view, the key still ends the choice.
    pointTo(at(32, onlRow));
    press(Qt::Key_Shift);
    expectState(selecting);
    pointTo(at(32, bmRow));
    pointAtTheBox();
    release(Qt::Key_Shift);
    expectState(idle);
    EXPECT_EQ(activeLayers(), QStringList{"BM"});
    // And Control, held for a pan, frees the view for edits again.
    pointTo(viewport()->rect().center());
    press(Qt::Key_Control);
    expectState(dragging);
    pointAtTheBox();
    release(Qt::Key_Control);
    expectState(idle);
    EXPECT_EQ(QApplication::focusWidget(), focused);
}

TEST_F(EditorOnScreen, AnotherBScanActivatesTheLayerWithTheSameIndex)
{
    choose(at(32, onlRow));
    QSignalSpy activeSlice(&host, &OCTSegmentationViewerWidget::activeSliceChanged);
    emit host.setActiveSlice(3);
    ASSERT_EQ(activeSlice.count(), 1);
    EXPECT_EQ(activeSlice[0][0].toInt(), 3);
    EXPECT_EQ(activeLayers(), QStringList{"ONL"});
    EXPECT_EQ(whiteLayers(), QStringList{"ONL"});

    click(at(7, 25));
    EXPECT_EQ(rowsOf(segmentation, 3, "ONL")[7], 25);
    EXPECT_EQ(rowsOf(segmentation, 2, "ONL"), std::vector<int>(64, onlRow));

    // A new segmentation leaves nothing active until the next choice.
    host.setSegmentation(segmentation);
    EXPECT_TRUE(activeLayers().isEmpty());
    EXPECT_EQ(editor->getSelectedSegLayerIndex(), -1);
}

TEST_F(EditorOnScreen, AnotherBScanWhileShiftIsHeldLeavesOnlyTheNewChoiceToEdit)
{
    choose(at(32, ilmRow));
    ASSERT_EQ(activeLayers(), QStringList{"ILM"});

    // Shift held over ONL, the B-scan changed (the panel's arrows take no
    // focus), then BM picked on the new B-scan.
    press(Qt::Key_Shift);
    expectState(selecting);
    krv::test::move(viewport(), at(32, onlRow));
    ASSERT_EQ(highlighted(), QStringList{"ONL"});
    emit host.setActiveSlice(3);
    EXPECT_TRUE(activeLayers().isEmpty()) << "active: " << activeLayers().join(", ").toStdString();
    krv::test::move(viewport(), at(32, bmRow));
    release(Qt::Key_Shift);
    expectState(idle);
    EXPECT_EQ(activeLayers(), QStringList{"BM"});

    // A click moves BM alone.
    click(at(40, 25));
    EXPECT_EQ(rowsOf(segmentation, 3, "BM")[40], 25);
    EXPECT_EQ(rowsOf(segmentation, 3, "ILM"), std::vector<int>(64, ilmRow));
    EXPECT_EQ(rowsOf(segmentation, 3, "ONL"), std::vector<int>(64, onlRow));
    // Back on B-scan 2 no layer glows from the pointing before the change.
    emit host.setActiveSlice(2);
    EXPECT_TRUE(highlighted().isEmpty()) << highlighted().join(", ").toStdString();
    EXPECT_EQ(activeLayers(), QStringList{"BM"});
}

TEST_F(EditorOnScreen, ANewSegmentationWhileALayerGlowsOrAfterItGlowedIsDrawnSafely)
{
    // The view is painted while the layer under the mouse glows; then the
    // segmentation is replaced with Shift still held, or after Shift picked
    // the layer. Painting the new one must not touch the old items.
    for (const bool shiftHeld : {true, false}) {
        SCOPED_TRACE(shiftHeld ? "Shift held" : "layer picked");
        press(Qt::Key_Shift);
        expectState(selecting);
        krv::test::move(viewport(), at(32, onlRow));
        ASSERT_EQ(highlighted(), QStringList{"ONL"});
        viewport()->repaint();
        if (!shiftHeld) {
            release(Qt::Key_Shift);
            expectState(idle);
            ASSERT_EQ(activeLayers(), QStringList{"ONL"});
        }
        host.setSegmentation(segmentation);
        viewport()->repaint();
        EXPECT_EQ(shownItems().size(), 3u);
        EXPECT_TRUE(highlighted().isEmpty());
        if (shiftHeld) {
            release(Qt::Key_Shift);
            expectState(idle);
        }
    }
}

// Hiding a layer with its check box, the user can no longer see what a click
// would move: whichever way a hidden layer came to be chosen, nothing is
// active and a click moves no boundary.
TEST_F(EditorOnScreen, AHiddenLayerIsNeverEdited)
{
    const struct
    {
        const char* what;
        std::function<void()> hideAndChoose;
        int bScan;
    } cases[] = {
        {"the active layer hidden", [this] {
             choose(at(32, ilmRow));
             ASSERT_EQ(activeLayers(), QStringList{"ILM"});
             box("ILM")->setChecked(false);
         }, 2},
        {"the active layer hidden and shown again", [this] {
             choose(at(32, ilmRow));
             box("ILM")->setChecked(false);
             box("ILM")->setChecked(true);
         }, 2},
        {"the active layer hidden, then another B-scan", [this] {
             choose(at(32, ilmRow));
             box("ILM")->setChecked(false);
             emit host.setActiveSlice(3);
         }, 3},
        // B-scan 3 has a masked gap, so each layer has two items there and
        // ONL's index on B-scan 2 names the second item of ILM.
        {"another B-scan whose item of the chosen index belongs to a hidden layer", [this] {
             const MaskMatrixPtr mask = segmentation->getSegmentationMask()->getMaskMatrix();
             for (unsigned a = 28; a < 32; ++a)
                 (*mask)(3, a) = 1;
             host.setSegmentation(segmentation);
             choose(at(32, onlRow));
             ASSERT_EQ(activeLayers(), QStringList{"ONL"});
             box("ILM")->setChecked(false);
             EXPECT_EQ(activeLayers(), QStringList{"ONL"}) << "hiding another layer keeps the choice";
             emit host.setActiveSlice(3);
         }, 3},
        {"no layer shown when Shift chooses", [this] {
             for (const char* layer : {"ILM", "ONL", "BM"})
                 box(layer)->setChecked(false);
             choose(at(32, ilmRow));
         }, 2},
    };
    const QStringList layers = {"ILM", "ONL", "BM"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.hideAndChoose());
        EXPECT_TRUE(activeLayers().isEmpty()) << "active: " << activeLayers().join(", ").toStdString();
        EXPECT_TRUE(whiteLayers().isEmpty());
        std::vector<std::vector<int>> before;
        for (const QString& layer : layers)
            before.push_back(rowsOf(segmentation, c.bScan, layer));
        click(at(40, 25));
        for (int i = 0; i < layers.size(); ++i)
            EXPECT_EQ(rowsOf(segmentation, c.bScan, layers[i]), before[i]) << layers[i].toStdString() << " moved";
        EXPECT_TRUE(highlighted().isEmpty());

        // Every layer shown, B-scan 2, no mask, nothing chosen.
        for (const QString& layer : layers)
            box(layer)->setChecked(true);
        segmentation->getSegmentationMask()->clear();
        emit host.setActiveSlice(2);
        host.setSegmentation(segmentation);
    }
}

TEST_F(EditorOnScreen, AnEditIsThereAfterAStoreAndReload)
{
    choose(at(32, bmRow - 1));
    krv::test::press(viewport(), at(20, 36));
    krv::test::move(viewport(), at(30, 41), Qt::LeftButton);
    krv::test::release(viewport(), at(40, 46));
    const std::vector<int> edited = rowsOf(segmentation, 2, "BM");
    ASSERT_EQ(edited[20], 36);
    ASSERT_EQ(edited[40], 46);

    study.reload();
    const OCTScanSegPtr loaded(dynamic_cast<OCTScanSegmentation*>(study.study()->getProcessData("Segment_1")));
    ASSERT_TRUE(loaded);
    ASSERT_NE(loaded.get(), segmentation.get());
    EXPECT_EQ(rowsOf(loaded, 2, "BM"), edited);
    EXPECT_EQ(rowsOf(loaded, 1, "BM"), std::vector<int>(64, bmRow));
    EXPECT_EQ(rowsOf(loaded, 2, "ILM"), std::vector<int>(64, ilmRow));
}

// The machine's slots called directly, for the indices that no key sequence
// on a well-formed view reaches.
class EditorSlots : public ::testing::Test
{
protected:
    EditorSlots()
    {
        test::setFlatLayer(segmentation, "ILM", 10);
        test::setFlatLayer(segmentation, "BM", 30);
        QList<krv::ConstImagePtr> slices;
        for (const krv::ImagePtr& image : generated.scan()->getBScanImagesConst())
            slices.append(image);
        editor.setSlices(slices);
    }

    std::string messagesOf(void (GISliceSegmentationEditor::*slot)())
    {
        return stdoutOf([&] { (editor.*slot)(); });
    }

    QStringList activeLayers() const
    {
        QStringList active;
        for (QGraphicsItem* item : editor.scene()->items())
            if (auto* layer = dynamic_cast<LayerSegmentationGI*>(item); layer && layer->isActive())
                active << layer->getLayerName()->getId();
        return active;
    }

    const test::GeneratedScan generated{test::shapeOf(ExportPattern::VolumeHorizontal, 5, 64, 48)};
    const OCTScanSegPtr segmentation = generated.segment();
    GISliceSegmentationEditor editor;
};

TEST_F(EditorSlots, InvalidIndicesOnlyWriteTheirLines)
{
    EXPECT_EQ(editor.getSelectedSegLayerIndex(), 0);
    editor.setSegmentation(segmentation);
    EXPECT_EQ(editor.getSelectedSegLayerIndex(), -1);
    editor.refresh();
    EXPECT_EQ(messagesOf(&GISliceSegmentationEditor::selectCurrentItem),
              "GISliceSegmentationEditor::selectCurrentItem m_selectedSegLayerIndex out of bounds\n");
    EXPECT_EQ(messagesOf(&GISliceSegmentationEditor::deselectCurrentItem),
              "GISliceSegmentationEditor::deselectCurrentItem m_selectedSegLayerIndex out of bounds\n");
    EXPECT_TRUE(editor.isHighlighting());
    EXPECT_EQ(stdoutOf([&] { editor.highlightClosestLayer(QPointF(0.1, 0.0)); }),
              "GISliceSegmentationEditor::highlightingClosestLayer with invalid m_selectedSegLayerIndex: -1\n");
    EXPECT_EQ(editor.getSelectedSegLayerIndex(), 0);
    EXPECT_EQ(messagesOf(&GISliceSegmentationEditor::selectCurrentItem), "");
    EXPECT_EQ(activeLayers(), QStringList{"ILM"});
    EXPECT_FALSE(editor.isHighlighting());

    for (int index : {-1, 7}) {
        SCOPED_TRACE(index);
        QSignalSpy activeSlice(&editor, &GISliceSegmentationEditor::activeSliceChanged);
        editor.setActiveSlice(index);
        EXPECT_EQ(activeSlice.count(), 1);
        EXPECT_EQ(activeSlice[0][0].toInt(), -1);
        EXPECT_TRUE(activeLayers().isEmpty());
        const std::string n = std::to_string(index);
        EXPECT_EQ(messagesOf(&GISliceSegmentationEditor::deselectCurrentItem),
                  "GISliceSegmentationEditor::deselectCurrentItem m_currentImgIndex out of bounds\n");
        EXPECT_FALSE(editor.isHighlighting());
        EXPECT_EQ(stdoutOf([&] { editor.highlightClosestLayer(QPointF(0.1, 0.0)); }),
                  "GISliceSegmentationEditor::highlightingClosestLayer with invalid m_currentImgIndex: " + n + "\n");
        EXPECT_EQ(messagesOf(&GISliceSegmentationEditor::selectCurrentItem),
                  "GISliceSegmentationEditor::selectCurrentItem m_currentImgIndex out of bounds\n");
        EXPECT_TRUE(activeLayers().isEmpty());
    }
    // Back on a B-scan, the item with the kept index is active again.
    editor.setActiveSlice(4);
    EXPECT_EQ(activeLayers(), QStringList{"ILM"});
}

TEST_F(EditorSlots, ChoosesAmongVisibleItemsTheLaterOfEquallyNearOnes)
{
    // ILM and BM on the same row: every point is as near to one as to the other.
    test::setFlatLayer(segmentation, "BM", 10);
    editor.setSegmentation(segmentation);
    editor.refresh();
    const krv::Vector2d spacing = editor.getImageScale();
    const QPointF onBoth(20.5 * spacing.x, 10.5 * spacing.y);
    editor.deselectCurrentItem();
    editor.highlightClosestLayer(onBoth);
    EXPECT_EQ(editor.getSelectedSegLayerIndex(), 1);

    // No visible item: the first is chosen.
    const LayerNamePtr ilm = LayerName::getLayerNameById("ILM");
    const LayerNamePtr bm = LayerName::getLayerNameById("BM");
    editor.layerVisibilityChanged(ilm, false);
    editor.layerVisibilityChanged(bm, false);
    editor.highlightClosestLayer(onBoth);
    EXPECT_EQ(editor.getSelectedSegLayerIndex(), 0);
    // Only BM visible: it is chosen wherever the mouse is.
    editor.layerVisibilityChanged(bm, true);
    editor.highlightClosestLayer(QPointF(0.0, 0.0));
    EXPECT_EQ(editor.getSelectedSegLayerIndex(), 1);
    editor.selectCurrentItem();
    EXPECT_EQ(activeLayers(), QStringList{"BM"});
}

} // namespace
} // namespace krv::oct
