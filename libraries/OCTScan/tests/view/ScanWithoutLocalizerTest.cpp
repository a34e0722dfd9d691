// Every view that takes a scan, with a scan whose export has no localizer
// image: one that names none, and one whose localizer file is missing. The
// B-scans show as ever; the localizer's place stays empty and says why;
// nothing that lies on the localizer (B-scan lines, masks, the ETDRS grid
// and the thickness map) is drawn, picked or dragged there; the B-scans can
// still be stepped through, and the measurement table reads what it reads
// for the same scan with its localizer.

#include "view/LocalizerControlWidget.h"
#include "view/LocalizerGraphicsViewer.h"
#include "view/MeasurementWidget.h"
#include "view/OCTMeasurementViewer.h"
#include "view/OCTScanControlWidget.h"
#include "view/OCTSegmentationEditorWidget.h"
#include "view/OCTSegmentationViewerWidget.h"
#include "view/QTableWidgetSelectedToClipboard.h"

#include "GeneratedScan.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "ViewerTestSupport.h"

#include "view/GISliceSegmentationViewer.h"

#include <QGraphicsScene>
#include <QLCDNumber>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace krv::oct {
namespace {

using krv::test::ExportLocalizer;
using krv::test::ModalDriver;
using test::GeneratedScan;

// The layers taken over into the segmentations of these tests. ILM and BM are among them because
// the measurement view is set to those two as top and bottom.
const QStringList boundaries = {"ILM", "GCL", "INL", "ONL", "ISe", "BM"};

struct LocalizerCase
{
    const char* what;
    ExportLocalizer localizer;
};

// Each test loops over both cases and names the current one in its trace, so that a failure tells
// which export caused it.
const LocalizerCase withoutLocalizer[] = {
    {"an export that names no localizer", ExportLocalizer::NotNamed},
    {"an export whose localizer file is missing", ExportLocalizer::FileMissing},
};

// A layered human volume; a left eye, so that the sectors lie the same way
// whether the eye is read from the localizer's element or is unknown.
krv::test::ExportShape shapeWith(ExportLocalizer localizer)
{
    // Nine B-scans, so the middle one is index 4, which the tests below count on.
    krv::test::ExportShape shape = test::humanVolume(9, 48, 96);
    shape.laterality = QStringLiteral("L");
    shape.localizer = localizer;
    return shape;
}

// Reads row by row. A cell without an item gets a text of its own, so that it differs from an
// empty one when two tables are compared.
QStringList cellsOf(const QTableWidget& table)
{
    QStringList cells;
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.columnCount(); ++c)
            cells << (table.item(r, c) ? table.item(r, c)->text() : QStringLiteral("<no item>"));
    return cells;
}

TEST(ScanWithoutLocalizer, TheLocalizerViewerSaysSoAndStillStepsThroughTheBScans)
{
    for (const LocalizerCase& c : withoutLocalizer) {
        SCOPED_TRACE(c.what);
        const GeneratedScan generated(shapeWith(c.localizer));
        // Confirms that the export really lacks its localizer while the B-scans are complete;
        // without this the checks below would prove nothing.
        ASSERT_TRUE(generated.scan()->getLocalizer().isNull());
        ASSERT_EQ(generated.scan()->getNrOfBScans(), 9u);

        LocalizerGraphicsViewer viewer;
        viewer.resize(250, 250);
        viewer.show();
        // Watches from before the scan is set, so the zero further down covers setOCT and
        // setActiveSlice as well as the click.
        QSignalSpy bScans(&viewer, &LocalizerGraphicsViewer::bScanSelected);
        viewer.setOCT(generated.scan());
        EXPECT_TRUE(viewer.getImage().isNull());
        EXPECT_EQ(viewer.placeholderText(), "The export of this scan has no localizer image.");
        // The number of slices comes from the scan, so it is right although there is no image to
        // draw their lines on.
        EXPECT_EQ(viewer.getSliceCount(), 9);
        viewer.setActiveSlice(3);
        viewer.setActivePosition(5);
        EXPECT_EQ(viewer.getActiveSlice(), 3);
        // With scan, slice, position and mask all set, everything that could be drawn has been
        // asked for, and the scene still has to be empty.
        viewer.setMask(generated.segment()->getSegmentationMask());
        EXPECT_TRUE(viewer.scene()->items().isEmpty()) << "nothing lies on a localizer that is not there";
        // A click at about the middle of the view, where a localizer would lie, must not pick a
        // B-scan.
        krv::test::press(viewer.viewport(), QPoint(125, 125));
        krv::test::release(viewer.viewport(), QPoint(125, 125));
        EXPECT_EQ(bScans.count(), 0);

        // The next scan with a localizer shows it, without the note.
        const GeneratedScan shown(shapeWith(ExportLocalizer::Written));
        // The same viewer is used again, so a note or an empty image kept from the scan before
        // would show up here.
        viewer.setOCT(shown.scan());
        EXPECT_FALSE(viewer.getImage().isNull());
        EXPECT_EQ(viewer.placeholderText(), "");
    }
}

TEST(ScanWithoutLocalizer, TheLocalizerControlStepsThroughTheBScans)
{
    for (const LocalizerCase& c : withoutLocalizer) {
        SCOPED_TRACE(c.what);
        const GeneratedScan generated(shapeWith(c.localizer));
        LocalizerControlWidget control;
        QSignalSpy bScans(&control, &LocalizerControlWidget::bScanSelected);
        control.setOCT(generated.scan());
        control.setActiveSlice(4);
        EXPECT_EQ(control.getActiveSlice(), 4);
        // The display counts from one, the slices from zero: slice 4 reads as 5.
        EXPECT_EQ(control.findChild<QLCDNumber*>()->intValue(), 5);
        // Steps from slice 4 to 5 and is the only call here that announces a B-scan; setOCT and
        // setActiveSlice must stay silent for the count to be one.
        control.increaseSlice();
        ASSERT_EQ(bScans.count(), 1);
        EXPECT_EQ(bScans[0][0].toInt(), 5);
    }
}

TEST(ScanWithoutLocalizer, ThePanelShowsTheScanAndOffersNoMaskEditing)
{
    for (const LocalizerCase& c : withoutLocalizer) {
        SCOPED_TRACE(c.what);
        const GeneratedScan generated(shapeWith(c.localizer));
        OCTScanControlWidget panel;
        panel.show();
        QSignalSpy bScans(&panel, &OCTScanControlWidget::bScanSelected);
        ASSERT_NO_THROW(panel.setOCT(generated.scan()));
        // Unlike the localizer control alone, the panel announces its starting B-scan when a scan
        // is set: 9 / 2 = 4.
        ASSERT_EQ(bScans.count(), 1);
        EXPECT_EQ(bScans[0][0].toInt(), 4);
        auto* viewer = panel.findChild<LocalizerGraphicsViewer*>();
        EXPECT_EQ(viewer->placeholderText(), "The export of this scan has no localizer image.");

        // The segmentation is set before the button is checked, so that the missing localizer is
        // what is left to keep Edit Mask disabled.
        const OCTScanSegPtr segmentation = generated.segment();
        ASSERT_NO_THROW(panel.setOCTScanSegmentation(segmentation));
        auto& editMask = *panel.findChild<QPushButton*>("editMask");
        EXPECT_FALSE(editMask.isEnabled());
        EXPECT_EQ(editMask.toolTip(), "The export of this scan has no localizer image. Masks are drawn on it.");
        EXPECT_TRUE(viewer->scene()->items().isEmpty());

        // Asked for all the same, the dialog is not opened.
        QString box;
        // The reaction is prepared before the call, because the message box holds up
        // openEditMaskFrame() until it is closed. If no box appears, the text stays empty and the
        // comparison fails.
        ModalDriver driver;
        driver.then([&box](QWidget* modal) {
            box = modal->windowTitle() + " / " + ModalDriver::messageText(modal);
            ModalDriver::click(modal, QMessageBox::Ok);
        });
        panel.openEditMaskFrame();
        EXPECT_EQ(box, "Mask Editing Dialog Error / The export of this scan has no localizer image. Masks are drawn "
                       "on it.");
    }
    // A scan with its localizer keeps Edit Mask.
    const GeneratedScan shown(shapeWith(ExportLocalizer::Written));
    // The counterpart to the loop: the same steps with a localizer enable the button and leave no
    // tooltip, so the rule does not simply switch it off for everyone.
    OCTScanControlWidget panel;
    panel.setOCT(shown.scan());
    panel.setOCTScanSegmentation(shown.segment());
    EXPECT_TRUE(panel.findChild<QPushButton*>("editMask")->isEnabled());
    EXPECT_EQ(panel.findChild<QPushButton*>("editMask")->toolTip(), "");
}

TEST(ScanWithoutLocalizer, TheMeasurementViewDrawsNothingOnTheMissingLocalizerAndMovesNoFovea)
{
    for (const LocalizerCase& c : withoutLocalizer) {
        SCOPED_TRACE(c.what);
        const GeneratedScan generated(shapeWith(c.localizer));
        OCTMeasurementViewer viewer;
        viewer.resize(400, 400);
        viewer.show();
        ASSERT_NO_THROW(viewer.setOCT(generated.scan()));
        EXPECT_TRUE(viewer.getImage().isNull());
        EXPECT_EQ(viewer.placeholderText(), "The export of this scan has no localizer image.");
        // Both boundaries and a segmentation that contains them are given, which is what a
        // thickness map needs. Only the localizer is missing.
        viewer.setTopLayerName(LayerName::getLayerNameById("ILM"));
        viewer.setBottomLayerName(LayerName::getLayerNameById("BM"));
        viewer.setSegmentation(generated.segmentAsGenerated(boundaries));
        EXPECT_TRUE(viewer.scene()->items().isEmpty()) << "no grid and no map over nothing";

        // Remembered before the drag, since the test does not fix where the fovea starts, only
        // that it stays there.
        const CoordOnLocalizer fovea = viewer.getFovea();
        QSignalSpy moved(&viewer, &OCTMeasurementViewer::foveaMoved);
        // A full drag across the view with the button held. Neither the signal nor the stored
        // position may react.
        krv::test::press(viewer.viewport(), QPoint(100, 100));
        krv::test::move(viewer.viewport(), QPoint(300, 300), Qt::LeftButton);
        krv::test::release(viewer.viewport(), QPoint(300, 300));
        EXPECT_EQ(moved.count(), 0);
        EXPECT_EQ(viewer.getFovea().x, fovea.x);
        EXPECT_EQ(viewer.getFovea().y, fovea.y);

        // The note belongs to the scan, so it has to go when the view is emptied.
        viewer.clear();
        EXPECT_EQ(viewer.placeholderText(), "");
    }
}

TEST(ScanWithoutLocalizer, TheMeasurementTableReadsWhatItReadsWithTheLocalizer)
{
    // The reference values are read in a block of their own: the scan and panel behind them are
    // gone before the other cases run, and only the texts remain.
    QStringList expected;
    {
        const GeneratedScan generated(shapeWith(ExportLocalizer::Written));
        MeasurementWidget panel;
        panel.setOCT(generated.scan());
        panel.setSegmentation(generated.segmentAsGenerated(boundaries));
        expected = cellsOf(*panel.findChild<QTableWidgetSelectedToClipboard*>());
    }
    // Guards against comparing two tables without values. More than nine cells have to be numbers
    // with exactly two decimals: "312.50" counts, "312.5" or a blank does not.
    ASSERT_GT(expected.filter(QRegularExpression("^\\d+\\.\\d\\d$")).size(), 9) << expected.join(' ').toStdString();
    for (const LocalizerCase& c : withoutLocalizer) {
        SCOPED_TRACE(c.what);
        const GeneratedScan generated(shapeWith(c.localizer));
        MeasurementWidget panel;
        ASSERT_NO_THROW(panel.setOCT(generated.scan()));
        ASSERT_NO_THROW(panel.setSegmentation(generated.segmentAsGenerated(boundaries)));
        // All cells are compared as text, so a value that differs only in its last printed digit
        // is a failure too.
        EXPECT_EQ(cellsOf(*panel.findChild<QTableWidgetSelectedToClipboard*>()), expected);
    }
}

TEST(ScanWithoutLocalizer, TheBScanViewAndEditorShowTheBScans)
{
    for (const LocalizerCase& c : withoutLocalizer) {
        SCOPED_TRACE(c.what);
        const GeneratedScan generated(shapeWith(c.localizer));
        OCTSegmentationViewerWidget view;
        view.initViewer();
        OCTSegmentationEditorWidget editor;
        editor.initViewer();
        // The editor is used through its base class, so both widgets take the same steps. The cast
        // is needed because the elements of the braced list must have one common type.
        for (OCTSegmentationViewerWidget* host : {&view, static_cast<OCTSegmentationViewerWidget*>(&editor)}) {
            // The scan goes first, as setting a scan drops the segmentation shown before it.
            host->setOCTScan(generated.scan());
            host->setSegmentation(generated.segmentAsGenerated(boundaries));
            // Slice 2 is not the middle one shown at the start, so the image has to have followed
            // the step.
            emit host->setActiveSlice(2);
            EXPECT_EQ(host->getViewer()->getImage(), generated.scan()->getBScanImagesConst()[2]);
        }
    }
}

} // namespace
} // namespace krv::oct
