// The measurement tab on generated exports whose segmentations have known
// constant layer thicknesses: the table a researcher reads when the tab
// opens, sectors without values, the fovea dragged over the map, the
// choices kept over a restart, the failures of each step and a tab whose
// measurement panel could not be built. With KRV_SCREENSHOT_DIR set (under
// a real X server) the tab is also pictured.

#include "OCTMeasurementModule.h"

#include "OCTTabFixture.h"
#include "Patience.h"
#include "Screenshots.h"

#include "view/ETDRSSector.h"
#include "view/MeasurementWidget.h"
#include "view/OCTMeasurementViewer.h"
#include "view/OCTScanControlWidget.h"
#include "view/QTableWidgetSelectedToClipboard.h"

#include "AppBase/QtAppMainWindow.h"
#include "Base/Exception.h"
#include "Base/Settings.h"
#include "ListRows.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"
#include "ViewerTestSupport.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLayout>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using krv::test::ModalDriver;
using test::clickRow;
using test::recordingBox;
using test::rowOf;

const QString tabName = QStringLiteral("OCT Measurement");
const QStringList& sectors = test::etdrsSectors;
const QStringList layerGroups = {"NFL", "GCL + IPL", "INL + OPL", "ONL", "RPE-OS Complex", "Complete Retina"};

// The boundaries from the vitreous down and the rows between neighbours
// (3.9 micrometres each in the generated exports), the same in every A-scan.
const QStringList boundaryIds = {"ILM", "GCL", "INL", "ONL", "ISe", "BM"};
constexpr std::array<int, 5> groupRows = {5, 3, 4, 8, 4};
// What every sector with A-scans reads, row by row: the groups, then their
// sum of 24 rows.
const QStringList expectedMeans = {"19.50", "11.70", "15.60", "31.20", "15.60", "93.60"};

// Off the A-scan lattice, so that no A-scan lies on a circle.
const CoordOnLocalizer storedFovea(3.45, 3.72);

// 61 x 61 A-scans 0.1 mm apart from (0.6, 0.6), so the 6 mm grid around
// the fovea lies on the scanned area; a single B-scan runs through the
// fovea.
krv::test::ExportShape gridShape(ExportPattern pattern = ExportPattern::VolumeHorizontal)
{
    const bool volume = pattern == ExportPattern::VolumeHorizontal;
    krv::test::ExportShape shape = test::shapeOf(pattern, volume ? 61 : 1, 61, 64);
    shape.lateralSpacing = 0.1;
    shape.bScanSpacing = 0.1;
    shape.origin = volume ? krv::Vector2d(0.6, 0.6) : krv::Vector2d(0.6, storedFovea.y);
    shape.localizerSize = 240;
    shape.localizerSpacing = 0.03;
    return shape;
}

// The boundaries at the same depths in every A-scan, the ILM at row 2.
void segmentFlat(const OCTScanSegPtr& segmentation)
{
    int row = 2;
    test::setFlatLayer(segmentation, boundaryIds[0], row);
    for (int g = 0; g < 5; ++g) {
        row += groupRows[g];
        test::setFlatLayer(segmentation, boundaryIds[g + 1], row);
    }
    segmentation->setFoveaPosition({storedFovea, true});
}

using Table = test::SectorTable;
using test::sectorTableOf;

// Every sector the expected mean, "-" in the empty ones.
Table expectedTable(const QStringList& emptySectors)
{
    Table cells;
    for (int g = 0; g < layerGroups.size(); ++g) {
        QStringList row;
        for (const QString& sector : sectors)
            row << (emptySectors.contains(sector) ? QStringLiteral("-") : expectedMeans[g]);
        cells[layerGroups[g]] = row;
    }
    return cells;
}

QString printed(const Table& table)
{
    QString text;
    for (auto row = table.cbegin(); row != table.cend(); ++row)
        text += row.key() + ": " + row.value().join(' ') + '\n';
    return text;
}

// The tab's own lines of what the console got; the views write theirs too.
std::string moduleLines(const std::string& console)
{
    std::string lines;
    for (const QString& line : QString::fromStdString(console).split('\n', Qt::SkipEmptyParts))
        if (line.startsWith("OCTMeasurementModule"))
            lines += line.toStdString() + '\n';
    return lines;
}

// The class names of the widgets the layout shows, left to right; a column
// in a scroll area counts as the column.
QStringList classesIn(const QLayout& layout)
{
    QStringList names;
    for (int i = 0; i < layout.count(); ++i) {
        const QWidget* widget = test::shownAt(*layout.itemAt(i));
        names << (widget ? widget->metaObject()->className() : "<no widget>");
    }
    return names;
}

class MeasurementTab : public test::OCTTabFixture
{
protected:
    MeasurementTab()
    {
        tab = addTab(new OCTMeasurementModule(&holder, tabName));
        shell.window().resize(1600, 1000);
        shell.window().show();
    }

    QWidget& main() const { return *tab->getMainWidget(); }
    OCTScanControlWidget& controls() const { return *main().findChild<OCTScanControlWidget*>(); }
    MeasurementWidget& panel() const { return *main().findChild<MeasurementWidget*>(); }
    OCTMeasurementViewer& viewer() const { return *main().findChild<OCTMeasurementViewer*>(); }
    Table table() const { return sectorTableOf(*main().findChild<QTableWidgetSelectedToClipboard*>()); }

    // A scan of that id in the study with a segmentation "<id>-seg" of
    // constant thicknesses and a stored fovea.
    OCTScanSegPtr segmentedScan(const QString& id, ExportPattern pattern = ExportPattern::VolumeHorizontal)
    {
        const OCTScanPtr scan = study.addScan(id, gridShape(pattern));
        const OCTScanSegPtr segmentation = study.addSegmentation(scan, id + "-seg");
        segmentFlat(segmentation);
        return segmentation;
    }

    OCTMeasurementModule* tab = nullptr;
};

TEST_F(MeasurementTab, OpeningTheTabMeasuresTheSegmentationTakenOverFromAnotherTab)
{
    const OCTScanSegPtr segmentation = segmentedScan("macula");
    holder.setData(segmentation->getOCTScan(), segmentation, study.study());

    const std::string console = krv::test::stdoutOf([this] { activate(tabName); });

    EXPECT_EQ(printed(table()), printed(expectedTable({})));
    EXPECT_EQ(viewer().getFovea(), storedFovea);
    EXPECT_NE(console.find("OCTMeasurementModule::setOCTScan\n"), std::string::npos) << console;
    EXPECT_NE(console.find("OCTMeasurementModule::setOCTScanSegmentation\n"), std::string::npos) << console;
}

TEST_F(MeasurementTab, AfterARestartTheScanAndSegmentationChosenInThePanelAreMeasured)
{
    segmentedScan("macula");
    // The stored scan is not decoded and the stored layers not read yet.
    study.reload();
    activate(tabName);
    EXPECT_EQ(printed(table()), printed(expectedTable(sectors)));

    QListWidget& scans = test::scanRows(controls());
    clickRow(scans, rowOf(scans, "macula"), true);
    QListWidget& segmentations = test::segmentationRows(controls());
    clickRow(segmentations, rowOf(segmentations, "macula-seg"));

    EXPECT_EQ(printed(table()), printed(expectedTable({})));
}

TEST_F(MeasurementTab, SectorsWithoutUnmaskedAScansReadADash)
{
    // The nasal outer sector of a right eye masked; a single B-scan through
    // the fovea, which meets no superior or inferior sector; every A-scan
    // masked.
    const struct
    {
        const char* what;
        ExportPattern pattern;
        std::function<bool(const CoordOnLocalizer&)> masked;
        QStringList emptySectors;
    } cases[] = {
        {"N2 masked",
         ExportPattern::VolumeHorizontal,
         [](const CoordOnLocalizer& p) { return ETDRSSector::of(p, storedFovea, true) == ETDRSSector::N2; },
         {"N2"}},
        {"one B-scan", ExportPattern::Section, [](const CoordOnLocalizer&) { return false; }, {"S1", "S2", "I1", "I2"}},
        {"all masked", ExportPattern::VolumeHorizontal, [](const CoordOnLocalizer&) { return true; }, sectors},
    };
    activate(tabName);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const OCTScanSegPtr segmentation = segmentedScan(QString("scan%1").arg(++n), c.pattern);
        const OCTScanPtr scan = segmentation->getOCTScan();
        const MaskMatrixPtr mask = segmentation->getSegmentationMask()->getMaskMatrix();
        for (unsigned b = 0; b < scan->getNrOfBScans(); ++b)
            for (unsigned a = 0; a < scan->getBScan(b)->getNrOfAScans(); ++a)
                (*mask)(b, a) = c.masked(scan->getBScan(b)->getAScanPosition(a)) ? 1 : 0;

        emit controls().segmentationSelected(segmentation);

        EXPECT_EQ(printed(table()), printed(expectedTable(c.emptySectors)));
    }
}

TEST_F(MeasurementTab, DraggingTheFoveaRemeasuresOnReleaseAndStoresNothing)
{
    const OCTScanSegPtr segmentation = segmentedScan("line", ExportPattern::Section);
    holder.setData(segmentation->getOCTScan(), segmentation, study.study());
    activate(tabName);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shell.window(), krv::test::patienceMs));
    const Table before = table();
    ASSERT_EQ(printed(before), printed(expectedTable({"S1", "S2", "I1", "I2"})));

    // The fovea 1 mm below the B-scan: the line now runs through the
    // superior inner ring and the nasal and temporal sectors, not the centre.
    QSignalSpy moves(&viewer(), &OCTMeasurementViewer::foveaMoved);
    QWidget* port = viewer().viewport();
    const QPoint start = viewer().mapFromScene(QPointF(storedFovea.x, storedFovea.y));
    const QPoint end = viewer().mapFromScene(QPointF(storedFovea.x, storedFovea.y + 1.0));
    krv::test::press(port, start);
    krv::test::move(port, (start + end) / 2, Qt::LeftButton);
    krv::test::move(port, end, Qt::LeftButton);
    EXPECT_EQ(printed(table()), printed(before)) << "nothing measured while the button is held";
    EXPECT_EQ(moves.count(), 0);

    krv::test::release(port, end);
    EXPECT_EQ(moves.count(), 1);
    EXPECT_NEAR(viewer().getFovea().y, storedFovea.y + 1.0, 0.05);
    EXPECT_EQ(printed(table()), printed(expectedTable({"C", "S2", "I1", "I2"})));
    EXPECT_EQ(segmentation->getFoveaPosition(), OCTScanSegmentation::FoveaPosition(storedFovea, true))
        << "the dragged fovea is the view's, not the segmentation's";

    // Leaving the tab and coming back shows the stored fovea again.
    activate("Patients");
    activate(tabName);
    EXPECT_EQ(viewer().getFovea(), storedFovea);
    EXPECT_EQ(printed(table()), printed(before));
}

TEST_F(MeasurementTab, TheChoicesSurviveARestart)
{
    const OCTScanSegPtr segmentation = segmentedScan("macula");
    holder.setData(segmentation->getOCTScan(), segmentation, study.study());
    activate(tabName);
    auto* maps = panel().findChild<QComboBox*>("transferFunctionList");
    maps->setCurrentIndex(maps->findText("Glow"));
    panel().findChild<QSlider*>("transferUpperSlider")->setValue(350);
    panel().findChild<QSlider*>("transferLowerSlider")->setValue(150);
    auto* top = panel().findChild<QComboBox*>("layerNameListTop");
    top->setCurrentIndex(top->findData("INL"));
    krv::Settings::saveDB();

    OCTMeasurementModule restarted(&holder, tabName);
    auto* again = restarted.getMainWidget()->findChild<MeasurementWidget*>();
    ASSERT_NE(again, nullptr);
    again->setOCT(segmentation->getOCTScan());
    again->setSegmentation(segmentation);
    EXPECT_EQ(again->findChild<QComboBox*>("transferFunctionList")->currentText(), "Glow");
    EXPECT_EQ(again->findChild<QSlider*>("transferLowerSlider")->value(), 150);
    EXPECT_EQ(again->findChild<QSlider*>("transferUpperSlider")->value(), 350);
    EXPECT_EQ(again->findChild<QComboBox*>("layerNameListTop")->currentData().toString(), "INL");
    EXPECT_EQ(again->findChild<QComboBox*>("layerNameListBottom")->currentData().toString(), "BM");
}

TEST_F(MeasurementTab, EachStepTracesItselfAndAFailureShowsItsBoxWithoutEndingTheTab)
{
    segmentedScan("macula");
    segmentedScan("gone");
    // As after a restart: the scans are decoded when they are first shown.
    study.reload();
    const OCTScanSegPtr shown(study.study()->getProcessData("macula-seg"));
    const OCTScanSegPtr ofUnreadable(study.study()->getProcessData("gone-seg"));
    ASSERT_TRUE(shown && ofUnreadable);
    const OCTScanPtr unreadable = ofUnreadable->getOCTScan();
    ASSERT_TRUE(unreadable);
    // The device export of "gone" is deleted before it was ever decoded.
    const QFileInfo exportFile(unreadable->getUri("OCTScanURI").path(QUrl::FullyDecoded));
    ASSERT_TRUE(exportFile.exists()) << exportFile.filePath().toStdString();
    ASSERT_TRUE(exportFile.dir().removeRecursively());

    holder.setData(shown->getOCTScan(), shown, study.study());
    activate(tabName);
    ASSERT_EQ(printed(table()), printed(expectedTable({})));
    const OCTScanSegPtr withoutScan(new OCTScanSegmentation);

    const struct
    {
        const char* what;
        std::function<void()> call;
        const char* console;
        QStringList boxes;
        // What the table reads afterwards.
        QStringList emptySectors;
    } cases[] = {
        {"no segmentation",
         [&] { tab->setOCTScanSegmentation(OCTScanSegPtr()); },
         "OCTMeasurementModule::setOCTScanSegmentation\n"
         "OCTMeasurementModule::setOCTScanSegmentation: OCT segmentation is null\n",
         {},
         {}},
        {"a segmentation without its scan",
         [&] { tab->setOCTScanSegmentation(withoutScan); },
         "OCTMeasurementModule::setOCTScanSegmentation\n"
         "OCTMeasurementModule::setOCTScanSegmentation: OCT is null\n",
         {},
         {}},
        {"a scan that does not load",
         [&] { tab->setOCTScan(unreadable); },
         "OCTMeasurementModule::setOCTScan\n",
         {"Error Setting the OCT in the viewer / Setting the OCT failed:\n"},
         {}},
        // As the base hands it over: the views cleared first. The panel
        // is given the segmentation all the same and finds that it cannot
        // read it without its scan.
        {"the segmentation of a scan that does not load",
         [&] {
             tab->clearOCT();
             tab->setOCTScanSegmentation(ofUnreadable);
         },
         "OCTMeasurementModule::clearOCT()\n"
         "OCTMeasurementModule::setOCTScanSegmentation\n",
         {"Error loading the OCT / Loading the OCT failed:\n",
          "Error Setting the segmentation in the viewer / Setting the segmentation failed:\n"},
         sectors},
        {"no scan", [&] { tab->setOCTScan(OCTScanPtr()); }, "OCTMeasurementModule::setOCTScan\n", {}, sectors},
        {"clearing", [&] { tab->clearOCT(); }, "OCTMeasurementModule::clearOCT()\n", {}, sectors},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the measured segmentation, shown as the
        // base shows one.
        tab->clearOCT();
        tab->setOCTScan(shown->getOCTScan());
        tab->setOCTScanSegmentation(shown);
        QStringList seen;
        std::string console;
        {
            ModalDriver driver;
            for (int i = 0; i < c.boxes.size(); ++i)
                driver.then(recordingBox(seen));
            console = krv::test::stdoutOf(c.call);
        }
        EXPECT_EQ(moduleLines(console), c.console);
        ASSERT_EQ(seen.size(), c.boxes.size()) << seen.join('|').toStdString();
        for (int i = 0; i < seen.size(); ++i)
            EXPECT_TRUE(seen[i].startsWith(c.boxes[i]) && seen[i].size() > c.boxes[i].size()) << seen[i].toStdString();
        EXPECT_EQ(printed(table()), printed(expectedTable(c.emptySectors)));
    }
}

TEST(MeasurementTabBuild, TheControlPanelStandsBesideTheMeasurementPanelOrAloneWhenThatFailed)
{
    const OCTMeasurementModule::PanelFactory failing = []() -> std::unique_ptr<MeasurementWidget> {
        throw krv::Exception("no colour maps");
    };
    const struct
    {
        const char* what;
        OCTMeasurementModule::PanelFactory factory;
        QStringList widgets;
        QStringList boxes;
    } cases[] = {
        {"built",
         [] { return std::make_unique<MeasurementWidget>(); },
         {"krv::oct::OCTScanControlWidget", "krv::oct::MeasurementWidget"},
         {}},
        {"failed",
         failing,
         {"krv::oct::OCTScanControlWidget"},
         {"Error Creating the Measurement Widget / Creating the measurement "
          "widget failed:\nno colour maps"}},
    };
    krv::test::TestShell shell;
    test::ScanStudy study;
    OCTDataHolder holder;
    const OCTScanPtr scan = study.addScan("macula", gridShape());
    const OCTScanSegPtr segmentation = study.addSegmentation(scan, "macula-seg");
    segmentFlat(segmentation);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList seen;
        std::unique_ptr<OCTMeasurementModule> tab;
        {
            ModalDriver driver;
            for (int i = 0; i < c.boxes.size(); ++i)
                driver.then(recordingBox(seen));
            tab = std::make_unique<OCTMeasurementModule>(&holder, tabName, c.factory);
        }
        EXPECT_EQ(seen, c.boxes);
        QWidget* main = tab->getMainWidget();
        ASSERT_NE(main, nullptr);
        ASSERT_NE(main->layout(), nullptr);
        EXPECT_EQ(qobject_cast<QHBoxLayout*>(main->layout()) != nullptr, true);
        EXPECT_EQ(classesIn(*main->layout()), c.widgets);

        // With or without the panel, scan and segmentation come and go.
        const std::string console = krv::test::stdoutOf([&] {
            tab->setOCTScan(scan);
            tab->setOCTScanSegmentation(segmentation);
            tab->clearOCT();
        });
        EXPECT_EQ(moduleLines(console), "OCTMeasurementModule::setOCTScan\n"
                                        "OCTMeasurementModule::setOCTScanSegmentation\n"
                                        "OCTMeasurementModule::clearOCT()\n");
    }
}

TEST_F(MeasurementTab, Screenshot)
{
    if (krv::test::screenshotFolder().isEmpty())
        GTEST_SKIP() << "KRV_SCREENSHOT_DIR names no folder for the picture";
    krv::test::ExportShape shape = test::macularVolume();
    const OCTScanPtr scan = study.addScan("macula", shape);
    const OCTScanSegPtr segmentation = study.addSegmentation(scan, "macula-seg");
    // The generated retina's own boundaries, so the map shows the pit.
    test::GeneratedScan generated(shape);
    const OCTScanSegPtr asGenerated = test::segmentedAtThePit(generated);
    for (const LayerNamePtr& name : asGenerated->getAllLayerNames())
        segmentation->setVolumeLayer(asGenerated->getVolumeLayer(name), name);
    segmentation->setFoveaPosition(asGenerated->getFoveaPosition());
    holder.setData(scan, segmentation, study.study());
    activate(tabName);

    savePicture("oct-measurement.png");
}

} // namespace
} // namespace krv::oct
