// The three interactive OCT tabs with scans whose export has no localizer
// image (one names none, one names a file that is missing), chosen as after
// a restart, when choosing decodes them: every tab shows the B-scans and
// says why the localizer is empty, the automatic segmentation segments such
// a scan and the measurement tab measures it. A B-scan file that is no
// image is named in the box the user sees, with the reason. With
// KRV_SCREENSHOT_DIR set (under a real X server) the automatic segmentation
// tab is pictured with such a scan, at 1600 x 1000 and asked for 1024 x 768.

#include "OCTAutoSegmentationModule.h"
#include "OCTManualSegmentationModule.h"
#include "OCTMeasurementModule.h"
#include "OCTModule.h"

#include "OCTTabFixture.h"
#include "Screenshots.h"

#include "view/GISliceSegmentationEditor.h"
#include "view/LocalizerGraphicsViewer.h"
#include "view/OCTMeasurementViewer.h"
#include "view/OCTScanControlWidget.h"
#include "view/OCTSegmentationEditorWidget.h"
#include "view/OCTSegmentationViewerWidget.h"
#include "view/QTableWidgetSelectedToClipboard.h"
#include "view/SegUpdateDialog.h"

#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleList.h"
#include "Base/Clock.h"
#include "Data/Study.h"
#include "GeneratedScan.h"
#include "GuiTestSession.h"
#include "ListRows.h"
#include "ModalDriver.h"
#include "ShownLayers.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QListWidget>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

#include <utility>

namespace krv::oct {
namespace {

using krv::test::ExportLocalizer;
using krv::test::GuiTestSession;
using krv::test::ModalDriver;
using test::buttonWithText;
using test::clickRow;
using test::rowOf;

const QString autoTab = QStringLiteral("OCT Auto-Segmentation");
const QString manualTab = QStringLiteral("OCT Manual Segmentation");
const QString measurementTab = QStringLiteral("OCT Measurement");
const QString noLocalizer = QStringLiteral("The export of this scan has no localizer image.");

// The scans of the study, by id, and how their export carries the localizer.
const std::pair<QString, ExportLocalizer> scans[] = {
    {QStringLiteral("named-none"), ExportLocalizer::NotNamed},
    {QStringLiteral("file-missing"), ExportLocalizer::FileMissing},
};

class TabsWithoutLocalizer : public test::OCTTabFixture
{
protected:
    TabsWithoutLocalizer()
    {
        // The progress dialog is up for the whole run, which takes a while
        // in the sanitizer builds.
        GuiTestSession::setModalTimeout(600000);
        krv::Clock::setFixedTime(QDateTime(QDate(2014, 5, 12), QTime(14, 30)));
        for (const auto& [id, localizer] : scans) {
            krv::test::ExportShape shape = test::shapeOf(krv::test::ExportPattern::VolumeHorizontal, 8, 128, 192);
            shape.retina.kind = krv::test::RetinaKind::Human;
            shape.localizer = localizer;
            study.addScan(id, shape);
        }
        // As after a restart: a scan is decoded when the user chooses it.
        study.reload();
        tabs[autoTab] = addTab(new OCTAutoSegmentationModule(&holder, autoTab));
        tabs[manualTab] = addTab(new OCTManualSegmentationModule(&holder, manualTab));
        tabs[measurementTab] = addTab(new OCTMeasurementModule(&holder, measurementTab));
        shell.window().resize(1600, 1000);
        shell.window().show();
    }

    QWidget& main() const { return *tabs.value(shell.modules().currentName())->getMainWidget(); }
    OCTScanControlWidget& panel() const { return *main().findChild<OCTScanControlWidget*>(); }
    LocalizerGraphicsViewer& localizer() const { return *panel().findChild<LocalizerGraphicsViewer*>(); }

    // A double click on the scan's row of the current tab.
    void choose(const QString& scanId) const
    {
        QListWidget& rows = test::scanRows(panel());
        clickRow(rows, rowOf(rows, scanId), true);
    }

    // The image the current tab shows of the B-scans; null when none.
    krv::ConstImagePtr bScanShown() const
    {
        auto* host = main().findChild<OCTSegmentationViewerWidget*>();
        return host && host->getViewer() ? host->getViewer()->getImage() : krv::ConstImagePtr();
    }

    OCTScanPtr scanOfStudy(const QString& id) const { return OCTScanPtr(study.study()->getData(id)); }

    // A new segmentation of the chosen scan, segmented with the normal
    // protocol; true when the tab is usable again.
    bool segmentNormal() const
    {
        test::newSegmentationButton(panel()).click();
        buttonWithText(main(), "Segment Normal")->click();
        const auto* dialog = main().findChild<SegUpdateDialog*>();
        return test::serveUntil([this, dialog] { return panel().isEnabled() && !dialog->isVisible(); }, 600000);
    }

    QMap<QString, OCTModule*> tabs;
};

TEST_F(TabsWithoutLocalizer, EveryTabShowsTheBScansAndSaysWhyTheLocalizerIsEmpty)
{
    // A box would fail the test through the session's watchdog.
    for (const QString& tab : {autoTab, manualTab, measurementTab}) {
        activate(tab);
        for (const auto& [id, how] : scans) {
            SCOPED_TRACE((tab + " / " + id).toStdString());
            choose(id);
            const OCTScanPtr scan = scanOfStudy(id);
            ASSERT_TRUE(scan->isLoaded());
            EXPECT_TRUE(scan->getLocalizer().isNull());
            EXPECT_EQ(localizer().placeholderText(), noLocalizer);
            EXPECT_TRUE(localizer().getImage().isNull());
            EXPECT_EQ(localizer().getActiveSlice(), 4);
            if (tab == measurementTab) {
                EXPECT_EQ(main().findChild<OCTMeasurementViewer*>()->placeholderText(), noLocalizer);
            } else {
                EXPECT_EQ(bScanShown(), scan->getBScanImagesConst()[4]);
                // The arrows below the localizer step through the B-scans.
                for (QToolButton* arrow : localizer().parentWidget()->findChildren<QToolButton*>()) {
                    if (arrow->arrowType() == Qt::RightArrow)
                        arrow->click();
                }
                EXPECT_EQ(localizer().getActiveSlice(), 5);
                EXPECT_EQ(bScanShown(), scan->getBScanImagesConst()[5]);
            }
        }
    }
}

TEST_F(TabsWithoutLocalizer, SuchAScanIsSegmentedAndMeasured)
{
    for (const auto& [id, how] : scans) {
        SCOPED_TRACE(id.toStdString());
        activate(autoTab);
        choose(id);
        ASSERT_TRUE(segmentNormal());
        const QStringList shown = test::shownLayers(*main().findChild<OCTSegmentationViewerWidget*>()->getViewer());
        EXPECT_TRUE(shown.contains("ILM")) << shown.join(' ').toStdString();
        EXPECT_TRUE(shown.contains("BM")) << shown.join(' ').toStdString();

        // The measurement tab takes the scan and its new segmentation over.
        activate(measurementTab);
        const test::SectorTable table = test::sectorTableOf(*main().findChild<QTableWidgetSelectedToClipboard*>());
        const QRegularExpression measured("^\\d+\\.\\d\\d$");
        int cells = 0;
        for (const QStringList& row : table)
            cells += row.filter(measured).size();
        EXPECT_GT(cells, 0) << "no sector measured";
        EXPECT_EQ(main().findChild<OCTMeasurementViewer*>()->placeholderText(), noLocalizer);
    }
}

TEST_F(TabsWithoutLocalizer, ABScanFileThatIsNoImageIsNamedInTheBox)
{
    QTemporaryDir folder;
    scanWithBrokenBScan(folder.path(), "broken", 16);
    activate(autoTab);

    QStringList seen;
    {
        ModalDriver driver;
        driver.then(test::recordingBox(seen));
        choose("broken");
    }
    ASSERT_EQ(seen.size(), 1);
    const QString file = QFileInfo(folder.path() + "/B3.png").canonicalFilePath();
    EXPECT_TRUE(seen[0].startsWith("Error selecting the OCT / ")) << seen[0].toStdString();
    EXPECT_TRUE(seen[0].endsWith("OCTScanControlWidget::octScanSelected: Error selecting the OCT: "
                                 "OCTScan/src/data/OCTScan.cpp::OCTScan::doBinLoad: BScan 2 has no image: the image "
                                 + file + " of the export is not loaded: its header declares no size."))
        << seen[0].toStdString();
}

TEST_F(TabsWithoutLocalizer, Screenshot)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    activate(autoTab);
    choose(scans[1].first);
    ASSERT_TRUE(segmentNormal());
    const std::pair<QSize, const char*> pictures[] = {{{1600, 1000}, "oct-auto-segmentation-no-localizer.png"},
                                                      {{1024, 768}, "oct-auto-segmentation-no-localizer-1024.png"}};
    for (const auto& [size, name] : pictures) {
        shell.window().resize(size);
        savePicture(name);
    }
}

} // namespace
} // namespace krv::oct
