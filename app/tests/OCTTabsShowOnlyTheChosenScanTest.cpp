// The three interactive OCT tabs after a segmented scan was shown, when the
// user chooses a scan without segmentation or one whose export cannot be
// loaded: nothing of the first scan stays on screen, neither its layer check
// boxes nor its scan and B-scan information.

#include "OCTAutoSegmentationModule.h"
#include "OCTManualSegmentationModule.h"
#include "OCTMeasurementModule.h"
#include "OCTModule.h"

#include "OCTTabFixture.h"

#include "view/LayerVisibilityCheckBox.h"
#include "view/OCTScanControlWidget.h"
#include "view/QTableWidgetSelectedToClipboard.h"

#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleList.h"
#include "Data/Study.h"
#include "GeneratedScan.h"
#include "ListRows.h"
#include "ModalDriver.h"

#include <QCheckBox>
#include <QListWidget>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace krv::oct {
namespace {

using krv::test::ModalDriver;
using test::clickRow;
using test::rowOf;
using test::textsOf;

const QString autoTab = QStringLiteral("OCT Auto-Segmentation");
const QString manualTab = QStringLiteral("OCT Manual Segmentation");
const QString measurementTab = QStringLiteral("OCT Measurement");

// A segmented volume of B-scans 16 A-scans wide ("Width: 16" in the B-scan
// information), a volume of B-scans 24 A-scans wide without segmentation,
// and a scan whose export has a B-scan file that is no image.
class TabsAfterASegmentedScan : public test::OCTTabFixture
{
protected:
    TabsAfterASegmentedScan()
    {
        const OCTScanPtr segmented = volume("segmented", 5, 16);
        const OCTScanSegPtr segmentation = study.addSegmentation(segmented, "Segment_1");
        test::setFlatLayer(segmentation, "ILM", 8);
        test::setFlatLayer(segmentation, "BM", 20);
        volume("plain", 5, 24);

        scanWithBrokenBScan(m_brokenExport.path(), "broken", 24);

        tabs[autoTab] = addTab(new OCTAutoSegmentationModule(&holder, autoTab));
        tabs[manualTab] = addTab(new OCTManualSegmentationModule(&holder, manualTab));
        tabs[measurementTab] = addTab(new OCTMeasurementModule(&holder, measurementTab));
        shell.window().resize(1600, 1000);
        shell.window().show();
    }

    QWidget& main() const { return *tabs.value(shell.modules().currentName())->getMainWidget(); }
    OCTScanControlWidget& panel() const { return *main().findChild<OCTScanControlWidget*>(); }

    // A double click on the scan's row of the current tab.
    void chooseScan(const QString& id) const
    {
        QListWidget& rows = test::scanRows(panel());
        clickRow(rows, rowOf(rows, id), true);
    }

    // The segmented scan and its segmentation, chosen in the current tab.
    void showSegmentedScan() const
    {
        chooseScan("segmented");
        QListWidget& rows = test::segmentationRows(panel());
        clickRow(rows, rowOf(rows, "Segment_1"), true);
    }

    // The texts of the layer check boxes the current tab shows.
    QStringList layerBoxes() const
    {
        QStringList texts;
        for (const LayerVisibilityCheckBox* box : main().findChildren<LayerVisibilityCheckBox*>())
            texts << box->checkBox()->text();
        texts.sort();
        return texts;
    }

    QStringList scanInformation() const
    {
        return textsOf(*panel().findChild<QListWidget*>(QStringLiteral("octScanInformation")));
    }
    QStringList bScanInformation() const
    {
        return textsOf(*panel().findChild<QListWidget*>(QStringLiteral("bScanInformation")));
    }

    // What the current tab's panel has chosen, "<scan>/<segmentation>",
    // with the layer boxes it shows; "-" for nothing chosen.
    QString chosen() const
    {
        const auto selected = [](const QListWidget& rows) {
            const QList<QListWidgetItem*> items = rows.selectedItems();
            return items.size() == 1 ? items.first()->text() : QStringLiteral("-");
        };
        return selected(test::scanRows(panel())) + QLatin1Char('/') + selected(test::segmentationRows(panel()))
               + QLatin1Char(' ') + layerBoxes().join(QLatin1Char(','));
    }

    // Whether the measurement table reads a thickness in any sector.
    bool measures() const
    {
        for (const QStringList& cells : test::sectorTableOf(*main().findChild<QTableWidgetSelectedToClipboard*>())) {
            if (std::any_of(cells.cbegin(), cells.cend(), [](const QString& cell) { return cell != "-"; }))
                return true;
        }
        return false;
    }

    QTemporaryDir m_brokenExport;
    QMap<QString, OCTModule*> tabs;
};

TEST_F(TabsAfterASegmentedScan, AScanWithoutSegmentationShowsNoneOfTheFirstScansLayersOrInformation)
{
    for (const QString& tab : {autoTab, manualTab, measurementTab}) {
        SCOPED_TRACE(tab.toStdString());
        activate(tab);
        const bool hasLayerBoxes = tab != measurementTab;
        showSegmentedScan();
        ASSERT_EQ(layerBoxes(), hasLayerBoxes ? QStringList({"BM", "ILM"}) : QStringList());
        ASSERT_TRUE(bScanInformation().contains("Width: 16")) << bScanInformation().join('|').toStdString();

        chooseScan("plain");
        EXPECT_EQ(layerBoxes(), QStringList());
        const QStringList lines = bScanInformation();
        EXPECT_TRUE(lines.contains("Width: 24")) << lines.join('|').toStdString();
        EXPECT_FALSE(lines.contains("Width: 16")) << lines.join('|').toStdString();
    }
}

TEST_F(TabsAfterASegmentedScan, AScanThatFailsToLoadLeavesNothingOfTheFirstScanShown)
{
    for (const QString& tab : {autoTab, manualTab, measurementTab}) {
        SCOPED_TRACE(tab.toStdString());
        activate(tab);
        showSegmentedScan();
        ASSERT_FALSE(scanInformation().isEmpty());
        ASSERT_FALSE(bScanInformation().isEmpty());

        QStringList boxes;
        {
            ModalDriver driver;
            driver.then(test::recordingBox(boxes));
            chooseScan("broken");
        }
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes[0].startsWith("Error selecting the OCT / ")) << boxes[0].toStdString();
        EXPECT_EQ(layerBoxes(), QStringList());
        EXPECT_EQ(scanInformation(), QStringList());
        EXPECT_EQ(bScanInformation(), QStringList());
    }
}

// The user opens and segments a scan of one patient in the first OCT tab and
// goes through the other two, then does the same with another patient: each
// tab opens with the scan and segmentation the tab before showed, for every
// patient in turn, and with nothing of the patient left.
TEST_F(TabsAfterASegmentedScan, EachTabOpensWithWhatTheTabBeforeShowedForEveryPatientInTurn)
{
    const auto goThroughTheTabs = [this](const QString& scanId, const QString& segmentationId) {
        activate(autoTab);
        ASSERT_EQ(chosen(), "-/- ") << "nothing of the patient before";
        chooseScan(scanId);
        QListWidget& rows = test::segmentationRows(panel());
        clickRow(rows, rowOf(rows, segmentationId), true);
        ASSERT_EQ(chosen(), scanId + "/" + segmentationId + " BM,ILM");
        activate(manualTab);
        EXPECT_EQ(chosen(), scanId + "/" + segmentationId + " BM,ILM");
        activate(measurementTab);
        EXPECT_EQ(chosen(), scanId + "/" + segmentationId + " ");
        EXPECT_TRUE(measures()) << "the measurement table reads only \"-\"";
    };
    {
        SCOPED_TRACE("the first patient");
        goThroughTheTabs("segmented", "Segment_1");
    }

    // Another patient, made current as the patient manager does.
    activate("Patients");
    test::ScanStudy other;
    const OCTScanPtr otherScan =
        other.addScan("macula", test::shapeOf(krv::test::ExportPattern::VolumeHorizontal, 5, 16));
    const OCTScanSegPtr otherSegmentation = other.addSegmentation(otherScan, "Segment_2");
    test::setFlatLayer(otherSegmentation, "ILM", 9);
    test::setFlatLayer(otherSegmentation, "BM", 22);
    other.makeCurrent();
    {
        SCOPED_TRACE("the second patient");
        goThroughTheTabs("macula", "Segment_2");
    }

    activate("Patients");
    study.makeCurrent();
    {
        SCOPED_TRACE("the first patient again");
        goThroughTheTabs("segmented", "Segment_1");
    }
}

} // namespace
} // namespace krv::oct
