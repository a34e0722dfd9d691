// The manual segmentation tab in the application shell: its layout, the
// panel's B-scan choice reaching the editor, what it does with segmentations
// it cannot show, and an edit made with the mouse that is still there after
// the patient is stored and loaded again; Shift over the B-scan as soon as the
// tab is open, while the panel's lists keep the keyboard focus. With
// KRV_SCREENSHOT_DIR set (under a real X server) the tab is pictured with a
// chosen layer, and with a layer pointed at while Shift is held.

#include "OCTManualSegmentationModule.h"

#include "OCTTabFixture.h"
#include "Patience.h"
#include "Screenshots.h"

#include "view/GISliceSegmentationEditor.h"
#include "view/LayerSelectionWidget.h"
#include "view/LayerSegmentationGI.h"
#include "view/OCTScanControlWidget.h"
#include "view/OCTSegmentationEditorWidget.h"

#include "AppBase/QtAppMainWindow.h"
#include "Data/Study.h"
#include "GeneratedScan.h"
#include "ListRows.h"
#include "QtPrinters.h"
#include "ShownLayers.h"
#include "StdoutCapture.h"
#include "ViewerTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QGraphicsScene>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace krv::oct {
namespace {

using krv::test::stdoutOf;
using test::clickRow;
using test::rowOf;

const QString tabName = QStringLiteral("OCT Manual Segmentation");
constexpr int bScans = 5;
constexpr int aScans = 64;
constexpr int ilmRow = 10;
constexpr int onlRow = 20;
constexpr int bmRow = 30;

std::vector<int> rowsOf(const OCTScanSegPtr& segmentation, int bScan, const char* layerId)
{
    const LayerMatrixPtr layer = segmentation->getVolumeLayer(LayerName::getLayerNameById(layerId));
    std::vector<int> rows;
    for (int aScan = 0; aScan < aScans; ++aScan)
        rows.push_back((*layer)(bScan, aScan));
    return rows;
}

// A volume of five B-scans of 64 A-scans and 48 rows with ILM, ONL and BM
// as flat boundaries, in a study the tab works in.
class ManualSegmentationTab : public test::OCTTabFixture
{
protected:
    ManualSegmentationTab()
    {
        tab = addTab(new OCTManualSegmentationModule(&holder, tabName));
        test::setFlatLayer(segmentation, "ILM", ilmRow);
        test::setFlatLayer(segmentation, "ONL", onlRow);
        test::setFlatLayer(segmentation, "BM", bmRow);
        shell.window().resize(1600, 1000);
        shell.window().show();
        shell.window().activateWindow();
    }

    QWidget& main() const { return *tab->getMainWidget(); }
    OCTScanControlWidget& panel() const { return *main().findChild<OCTScanControlWidget*>(); }
    OCTSegmentationEditorWidget& host() const { return *main().findChild<OCTSegmentationEditorWidget*>(); }
    GISliceSegmentationEditor& editor() const
    {
        return *qobject_cast<GISliceSegmentationEditor*>(host().getViewer());
    }
    QStringList shown() const { return test::shownLayers(editor()); }

    // The scan chosen with a double click, then its segmentation.
    void chooseInPanel(const QString& scanId = "scan", const QString& segmentationId = "seg") const
    {
        QListWidget& scans = test::scanRows(panel());
        clickRow(scans, rowOf(scans, scanId), true);
        QListWidget& segmentations = test::segmentationRows(panel());
        clickRow(segmentations, rowOf(segmentations, segmentationId));
    }

    void focusEditor() const { test::focusEditor(shell.window(), editor()); }
    QPoint at(int aScan, int row) const { return test::pixelAt(editor(), aScan, row); }
    void chooseLayerAt(int aScan, int row) const { test::chooseLayerAt(shell.window(), editor(), aScan, row); }

    // The texts of the editor's layer check boxes.
    QStringList layerBoxes() const
    {
        QStringList texts;
        for (const QCheckBox* box : host().getLayerSelectionWidget()->findChildren<QCheckBox*>())
            texts << box->text();
        return texts;
    }

    // The ids of the active layer items.
    QStringList activeLayers() const
    {
        QStringList ids;
        for (QGraphicsItem* item : editor().scene()->items())
            if (auto* layer = dynamic_cast<LayerSegmentationGI*>(item); layer && layer->isActive())
                ids << layer->getLayerName()->getId();
        return ids;
    }

    OCTManualSegmentationModule* tab = nullptr;
    const OCTScanPtr scan = volume("scan", bScans, aScans, 48);
    const OCTScanSegPtr segmentation = study.addSegmentation(scan, "seg");
};

TEST_F(ManualSegmentationTab, PutsThePanelBesideTheEditor)
{
    auto* row = qobject_cast<QHBoxLayout*>(main().layout());
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->count(), 2);
    EXPECT_EQ(test::shownAt(*row->itemAt(0)), &panel());
    QWidget* right = row->itemAt(1)->widget();
    ASSERT_NE(right, nullptr);
    auto* column = qobject_cast<QVBoxLayout*>(right->layout());
    ASSERT_NE(column, nullptr);
    ASSERT_EQ(column->count(), 1);
    EXPECT_EQ(column->itemAt(0)->widget(), &host());
    EXPECT_NE(qobject_cast<GISliceSegmentationEditor*>(host().getViewer()), nullptr);
}

TEST_F(ManualSegmentationTab, ShowsTheChosenSegmentationAndThePanelsBScanInTheEditor)
{
    activate(tabName);
    chooseInPanel();
    EXPECT_EQ(shown(), QStringList({"BM", "ILM", "ONL"}));

    QSignalSpy slices(&host(), SIGNAL(activeSliceChanged(int)));
    emit panel().bScanSelected(3);
    ASSERT_EQ(slices.size(), 1);
    EXPECT_EQ(slices.takeFirst().at(0).toInt(), 3);
    EXPECT_EQ(shown(), QStringList({"BM", "ILM", "ONL"}));

    // Leaving the tab takes everything out of the editor.
    activate("Patients");
    EXPECT_TRUE(shown().isEmpty());
}

TEST_F(ManualSegmentationTab, SegmentationsWithoutAScanAreOnlyTraced)
{
    activate(tabName);
    struct Case
    {
        const char* what;
        OCTScanSegPtr segmentation;
        const char* line;
    };
    const Case cases[] = {
        {"no segmentation", OCTScanSegPtr(), "OCTManualSegmentationModule::setOCTScanSegmentation: octSeg is null"},
        {"a segmentation without scan", OCTScanSegPtr(new OCTScanSegmentation()),
         "OCTManualSegmentationModule::setOCTScanSegmentation: oct is null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A box would fail the test: nothing is shown to the user.
        const std::string out = stdoutOf([&] { tab->setOCTScanSegmentation(c.segmentation); });
        EXPECT_NE(out.find(c.line), std::string::npos) << out;
        EXPECT_TRUE(shown().isEmpty());
    }
}

TEST_F(ManualSegmentationTab, ASegmentationOfAScanNotLoadedYetIsStillHandedToTheEditor)
{
    activate(tabName);
    // As after a restart: the scan's pixels are decoded on first use.
    study.reload();
    const OCTScanSegPtr loaded(study.study()->getProcessData("seg"));
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(loaded->getOCTScan());
    ASSERT_FALSE(loaded->getOCTScan()->isLoaded());
    ASSERT_TRUE(layerBoxes().isEmpty());
    const std::string out = stdoutOf([&] { tab->setOCTScanSegmentation(loaded); });
    EXPECT_NE(out.find("OCTManualSegmentationModule::setOCTScanSegmentation: oct is not loaded"), std::string::npos)
        << out;
    // Handed over all the same: the editor offers its layers.
    EXPECT_EQ(layerBoxes(), QStringList({"ILM", "ONL", "BM"}));
}

TEST_F(ManualSegmentationTab, AnEditWithTheMouseIsStoredWithThePatient)
{
    activate(tabName);
    chooseInPanel();
    const int bScan = 2;
    emit panel().bScanSelected(bScan);
    ASSERT_NO_FATAL_FAILURE(focusEditor());

    ASSERT_NO_FATAL_FAILURE(chooseLayerAt(32, onlRow));
    ASSERT_EQ(activeLayers(), QStringList({"ONL"}));
    // From A-scan 10 at row 20 down to row 26 at A-scan 30.
    krv::test::press(editor().viewport(), at(10, onlRow));
    krv::test::move(editor().viewport(), at(20, 23), Qt::LeftButton);
    krv::test::move(editor().viewport(), at(30, 26), Qt::LeftButton);
    krv::test::release(editor().viewport(), at(30, 26));

    const std::vector<int> edited = rowsOf(segmentation, bScan, "ONL");
    EXPECT_EQ(edited[9], onlRow);
    EXPECT_GT(edited[15], onlRow);
    EXPECT_EQ(edited[30], 26);
    EXPECT_EQ(edited[31], onlRow);
    for (int aScan = 11; aScan < 30; ++aScan)
        EXPECT_LE(edited[aScan], edited[aScan + 1]) << "A-scan " << aScan << " of the drag left out";
    EXPECT_EQ(rowsOf(segmentation, bScan, "ILM"), std::vector<int>(aScans, ilmRow));
    EXPECT_EQ(rowsOf(segmentation, 1, "ONL"), std::vector<int>(aScans, onlRow));

    // Leaving the tab stores the patient in the program; here the test does.
    activate("Patients");
    study.reload();
    const OCTScanSegPtr loaded(study.study()->getProcessData("seg"));
    ASSERT_TRUE(loaded);
    ASSERT_NE(loaded, segmentation);
    loaded->ensureInitialized();
    EXPECT_EQ(rowsOf(loaded, bScan, "ONL"), edited);
    EXPECT_EQ(rowsOf(loaded, 1, "ONL"), std::vector<int>(aScans, onlRow));
}

TEST_F(ManualSegmentationTab, Screenshot)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    // A human macula with the boundaries it was generated with.
    const test::GeneratedScan macula(test::humanVolume(25, 256, 192));
    const OCTScanSegPtr layers = macula.segmentAsGenerated({"ILM", "GCL", "INL", "ONL", "ISe", "IRPE", "BM"});
    study.study()->addData(macula.scan().get(), "macula", true);
    study.study()->addProcessData(layers.get(), "layers", true);

    activate(tabName);
    chooseInPanel("macula", "layers");
    const int bScan = 12;
    emit panel().bScanSelected(bScan);
    ASSERT_NO_FATAL_FAILURE(focusEditor());
    const LayerMatrixPtr onl = layers->getVolumeLayer(LayerName::getLayerNameById("ONL"));
    const auto onlAt = [&](int aScan) { return int((*onl)(bScan, aScan)); };
    ASSERT_NO_FATAL_FAILURE(chooseLayerAt(128, onlAt(128)));
    ASSERT_EQ(activeLayers(), QStringList({"ONL"}));
    // A-scans 150 to 200 pulled down.
    krv::test::press(editor().viewport(), at(150, onlAt(150)));
    krv::test::move(editor().viewport(), at(165, onlAt(165) + 12), Qt::LeftButton);
    krv::test::move(editor().viewport(), at(185, onlAt(185) + 12), Qt::LeftButton);
    krv::test::move(editor().viewport(), at(200, onlAt(200)), Qt::LeftButton);
    krv::test::release(editor().viewport(), at(200, onlAt(200)));

    savePicture("oct-manual-segmentation.png");
    activate("Patients");
}

// A human macula with the boundaries it was generated with, B-scan 12 of 25
// shown; the ONL boundary's rows on it.
TEST_F(ManualSegmentationTab, ScreenshotOfALayerPointedAtWithShift)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the pictures";
    const QPoint pointerBefore = QCursor::pos();
    const auto pointerBack = qScopeGuard([pointerBefore] { QCursor::setPos(pointerBefore); });
    const test::GeneratedScan macula(test::humanVolume(25, 256, 192));
    const OCTScanSegPtr layers = macula.segmentAsGenerated({"ILM", "GCL", "INL", "ONL", "ISe", "IRPE", "BM"});
    study.study()->addData(macula.scan().get(), "macula", true);
    study.study()->addProcessData(layers.get(), "layers", true);
    const int bScan = 12;
    const LayerMatrixPtr onl = layers->getVolumeLayer(LayerName::getLayerNameById("ONL"));
    QWindow* const keys = shell.window().windowHandle();

    for (const QSize& size : {QSize(1600, 1000), QSize(1024, 768)}) {
        SCOPED_TRACE(size.width());
        shell.window().resize(size);
        shell.window().move(0, 0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell.window().size() == size; }, krv::test::patienceMs));
        activate(tabName);
        chooseInPanel("macula", "layers");
        emit panel().bScanSelected(bScan);
        // Laid out and fitted at this size.
        QCoreApplication::processEvents();
        ASSERT_NE(QApplication::focusWidget(), &editor());
        // Just below the boundary, in A-scan 128.
        const krv::Vector2d spacing = editor().getImageScale();
        const QPoint nearOnl =
            editor().mapFromScene(QPointF(128.5 * spacing.x, ((*onl)(bScan, 128) + 6.5) * spacing.y));
        QTest::mouseMove(editor().viewport(), editor().viewport()->rect().center());
        QTest::keyPress(keys, Qt::Key_Shift);
        QTest::mouseMove(editor().viewport(), nearOnl);
        // The window system's pointer moves in its own time.
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return test::glowingLayers(editor()) == QStringList{"ONL"}; }, krv::test::patienceMs))
            << "glowing: " << test::glowingLayers(editor()).join(", ").toStdString();
        EXPECT_EQ(shell.window().size(), size);
        savePicture(QString("oct-manual-segmentation-shift-%1x%2.png").arg(size.width()).arg(size.height()));
        QTest::keyRelease(keys, Qt::Key_Shift);
        EXPECT_EQ(activeLayers(), QStringList{"ONL"});
        activate("Patients");
    }
}

// Why the instance of a test for the platform named does not run on this
// one; empty where it does.
std::string otherPlatformThan(const char* platform)
{
    const QString running = QGuiApplication::platformName();
    if (running == platform)
        return {};
    std::string why = "the instance for the platform " + std::string(platform) + "; this run is on "
        + running.toStdString();
    if (QString(platform) == "xcb")
        why += " (the CTest entry FovelanTests.InARealWindow runs it under xvfb-run)";
    return why;
}

// The tab as a user opens it: the scan and its segmentation chosen with
// clicks in the panel's lists, the last of which keeps the keyboard focus, in
// a window that has the focus. The parameter is the platform the instance
// runs on; in a real X server (the CTest entries FovelanTests.InARealWindow
// and FovelanTests.UnderAWindowManager) the X input tool moves the pointer
// and holds Shift, as a user does.
class ManualSegmentationTabOpened : public ManualSegmentationTab, public ::testing::WithParamInterface<const char*>
{
protected:
    void SetUp() override
    {
        if (const std::string other = otherPlatformThan(GetParam()); !other.empty())
            GTEST_SKIP() << other;
        if (inX() && QStandardPaths::findExecutable("xdotool").isEmpty())
            GTEST_SKIP() << "no xdotool, the X input tool that moves the pointer and holds Shift";
        ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.window(), krv::test::patienceMs))
            << "the window never got the focus";
        activate(tabName);
        chooseInPanel();
        pointerBefore = QCursor::pos();
        running = true;
    }

    void TearDown() override
    {
        // No key stays held, and the pointer goes back, for the next test.
        if (!running)
            return;
        shift(false);
        QCursor::setPos(pointerBefore);
    }

    static bool inX() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

    // The pointer onto a position of the editor's viewport.
    void pointTo(QPoint position)
    {
        const QPoint global = editor().viewport()->mapToGlobal(position);
        if (inX())
            xInput({"mousemove", "--sync", QString::number(global.x()), QString::number(global.y())});
        else
            QTest::mouseMove(editor().viewport(), position);
    }

    void shift(bool down)
    {
        if (inX())
            xInput({down ? "keydown" : "keyup", "shift"});
        else if (down)
            QTest::keyPress(shell.window().windowHandle(), Qt::Key_Shift);
        else
            QTest::keyRelease(shell.window().windowHandle(), Qt::Key_Shift);
    }

    static void xInput(const QStringList& arguments)
    {
        QProcess tool;
        tool.start("xdotool", arguments);
        ASSERT_TRUE(tool.waitForFinished(krv::test::patienceMs)) << "xdotool did not end";
        ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    }

    QPoint pointerBefore;
    bool running = false;
};

TEST_P(ManualSegmentationTabOpened, ShiftOverTheBScanPicksTheNearestLayerWhileTheListKeepsTheFocus)
{
    QWidget* const focused = QApplication::focusWidget();
    ASSERT_EQ(focused, &test::segmentationRows(panel())) << "the list clicked last has the focus";

    pointTo(at(32, ilmRow - 4));
    shift(true);
    pointTo(at(32, onlRow + 2));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return test::glowingLayers(editor()) == QStringList{"ONL"}; }, krv::test::patienceMs))
        << "glowing: " << test::glowingLayers(editor()).join(", ").toStdString();
    shift(false);
    EXPECT_TRUE(QTest::qWaitFor([&] { return activeLayers() == QStringList{"ONL"}; }, krv::test::patienceMs))
        << "active: " << activeLayers().join(", ").toStdString();
    EXPECT_TRUE(test::glowingLayers(editor()).isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), focused) << "the editor took the focus";
}

INSTANTIATE_TEST_SUITE_P(OnEachPlatform, ManualSegmentationTabOpened, ::testing::Values("offscreen", "xcb"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
} // namespace krv::oct
