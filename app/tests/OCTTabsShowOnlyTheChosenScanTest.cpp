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

} // namespace
} // namespace krv::oct
