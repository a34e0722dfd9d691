// The thickness measurement panel: the table of sector means, the layer
// pair and colour choices kept in the settings, the limits, the fovea drag
// and the clipboard copy of the table.

#include "view/ETDRSSector.h"
#include "view/MeasurementWidget.h"
#include "view/OCTMeasurementViewer.h"
#include "view/QTableWidgetSelectedToClipboard.h"

#include "ExceptionText.h"
#include "GeneratedScan.h"
#include "StdoutCapture.h"
#include "ViewerTestSupport.h"

#include "data/LayerName.h"

#include "Base/Exception.h"
#include "Base/Settings.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using test::GeneratedScan;

// The table as a researcher reads it.
const QStringList columnHeaders = {"C", "N1", "N2", "S1", "S2", "T1", "T2", "I1", "I2"};
// The index of a row is the group number used throughout: 0 to 4 are the single layer groups from
// the top, 5 is their sum.
const QStringList rowHeaders = {"NFL", "GCL + IPL", "INL + OPL", "ONL", "RPE-OS Complex", "Complete Retina"};
// The boundaries from the vitreous down; row r of the table lies between
// boundaries r and r + 1, the last row between the first and the last.
const QStringList boundaryIds = {"ILM", "GCL", "INL", "ONL", "ISe", "BM"};

// The generated exports' axial resolution.
constexpr double micrometresPerRow = 3.9;

// Off the A-scan lattice, so that no A-scan lies on a circle.
const CoordOnLocalizer storedFovea(3.45, 3.72);

// 61 x 61 A-scans 0.1 mm apart from (0.6, 0.6): the 6 mm grid around the
// stored fovea lies on the scanned area. A single B-scan runs through the
// fovea.
krv::test::ExportShape gridShape(ExportPattern pattern = ExportPattern::VolumeHorizontal,
                                 const QString& laterality = "R", int aScans = 61)
{
    // Anything but the horizontal volume gets a single B-scan, which is how the Section pattern is
    // used below.
    const bool volume = pattern == ExportPattern::VolumeHorizontal;
    krv::test::ExportShape shape = test::shapeOf(pattern, volume ? 61 : 1, aScans, 64);
    shape.lateralSpacing = 0.1;
    shape.bScanSpacing = 0.1;
    // The 61 positions run from 0.6 to 6.6 mm in steps of 0.1 mm. A single B-scan takes the
    // fovea's y, so that it crosses the centre.
    shape.origin = volume ? krv::Vector2d(0.6, 0.6) : krv::Vector2d(0.6, storedFovea.y);
    // 240 * 0.03 = 7.2 mm, wide enough for the last A-scan at 6.6 mm.
    shape.localizerSize = 240;
    shape.localizerSpacing = 0.03;
    shape.laterality = laterality;
    return shape;
}

// Rows of the five layer groups below each other in one A-scan, top first.
using GroupRows = std::array<int, 5>;
using RetinaOf = std::function<GroupRows(unsigned bScan, unsigned aScan)>;

// The NFL is one row thicker from sector to sector, and much thicker outside
// the grid; the four layers below it are 3, 4, 8 and 4 rows everywhere.
const QMap<QString, int> nflRowsBySector = {{"C", 1},  {"N1", 2}, {"N2", 3}, {"S1", 4}, {"S2", 5},
                                            {"I1", 6}, {"I2", 7}, {"T1", 8}, {"T2", 9}};
// No sector has this value, so an A-scan from outside the grid that slipped into a mean would
// change the cell.
constexpr int nflRowsOutside = 20;
// The leading 0 is a place for the NFL, which nflBySector() fills in. The others add up to 19
// rows.
constexpr GroupRows lowerGroups = {0, 3, 4, 8, 4};

// Takes the A-scan's position and the scan's eye, because the eye decides which side is nasal.
// Callers treat an empty name as a position outside the grid.
QString sectorOf(const OCTScanPtr& scan, unsigned bScan, unsigned aScan, const CoordOnLocalizer& fovea)
{
    const CoordOnLocalizer position = scan->getBScan(bScan)->getAScanPosition(aScan);
    return ETDRSSector::name(ETDRSSector::of(position, fovea, ETDRSSector::isRightEye(scan)));
}

// The returned function keeps its own copies of the scan pointer and the fovea, so it may outlive
// the caller's variables. The pattern stays around this fovea even when the viewer's fovea is
// dragged away later.
RetinaOf nflBySector(const OCTScanPtr& scan, const CoordOnLocalizer& fovea)
{
    return [scan, fovea](unsigned bScan, unsigned aScan) {
        GroupRows rows = lowerGroups;
        // A name that is not in the map, such as that of a position outside the grid, gets
        // nflRowsOutside.
        rows[0] = nflRowsBySector.value(sectorOf(scan, bScan, aScan, fovea), nflRowsOutside);
        return rows;
    };
}

// Writes the boundaries, ILM at row 2, leaving out those not listed.
void writeRetina(const OCTScanSegPtr& segmentation, const RetinaOf& retina,
                 const QStringList& ids = boundaryIds)
{
    const OCTScanPtr scan = segmentation->getOCTScan();
    const unsigned bScans = scan->getNrOfBScans();
    // The first B-scan's length is taken for all of them, as the matrices have one width.
    const unsigned aScans = scan->getBScan(0)->getNrOfAScans();
    std::array<LayerMatrixPtr, 6> layers;
    for (LayerMatrixPtr& layer : layers)
        layer = LayerMatrixPtr::create(bScans, aScans);
    for (unsigned b = 0; b < bScans; ++b) {
        for (unsigned a = 0; a < aScans; ++a) {
            const GroupRows rows = retina(b, a);
            // Each boundary is the one above it plus the rows of the group between them. In the
            // centre, with an NFL of 1 row, the boundaries lie at 2, 3, 6, 10, 18 and 22.
            int row = 2;
            (*layers[0])(b, a) = static_cast<unsigned short>(row);
            for (int g = 0; g < 5; ++g) {
                row += rows[g];
                (*layers[g + 1])(b, a) = static_cast<unsigned short>(row);
            }
        }
    }
    // A boundary that is left out is not set at all, rather than set to zeros, so the segmentation
    // really lacks it.
    for (int i = 0; i < boundaryIds.size(); ++i) {
        if (ids.contains(boundaryIds[i]))
            segmentation->setVolumeLayer(layers[i], LayerName::getLayerNameById(boundaryIds[i]));
    }
}

// What a cell should read when every A-scan of its sector has that many rows.
QString micrometres(int rows)
{
    // Two decimals, as in the table: 9 rows give 35.10.
    return QString::number(rows * micrometresPerRow, 'f', 2);
}

// The cell of a layer group and a sector when the NFL follows the sectors.
QString expectedCell(int group, const QString& sector)
{
    // 3 + 4 + 8 + 4 = 19 rows lie below the NFL. In I2 with its 7 rows the complete retina has 26,
    // which reads 101.40.
    const int lowerRows = lowerGroups[1] + lowerGroups[2] + lowerGroups[3] + lowerGroups[4];
    if (group == 0)
        return micrometres(nflRowsBySector[sector]);
    if (group == 5)
        return micrometres(nflRowsBySector[sector] + lowerRows);
    return micrometres(lowerGroups[group]);
}

// The mean thickness in micrometres per layer group and sector over the
// unmasked A-scans of a grid around the fovea, counted here from the
// retina's rows; NaN where a sector has none.
QMap<QString, std::array<double, 6>> meansOf(const OCTScanSegPtr& segmentation, const RetinaOf& retina,
                                             const CoordOnLocalizer& fovea)
{
    // Goes over the segmentation's scan, not the one shown in the panel, and works from the rows
    // themselves without reading back a boundary.
    const OCTScanPtr scan = segmentation->getOCTScan();
    const MaskMatrixPtr mask = segmentation->getSegmentationMask()->getMaskMatrix();
    QMap<QString, std::array<double, 6>> sums;
    QMap<QString, int> counts;
    for (unsigned b = 0; b < scan->getNrOfBScans(); ++b) {
        for (unsigned a = 0; a < scan->getBScan(b)->getNrOfAScans(); ++a) {
            const QString sector = sectorOf(scan, b, a, fovea);
            // A nonzero mask entry excludes the A-scan, and so does an empty sector name.
            if (sector.isEmpty() || (*mask)(b, a) != 0)
                continue;
            const GroupRows rows = retina(b, a);
            // A sector met for the first time starts with zeros, because QMap inserts a
            // value-initialised array.
            std::array<double, 6>& sum = sums[sector];
            for (int g = 0; g < 5; ++g) {
                sum[g] += rows[g];
                // Slot 5 collects all five groups of the A-scan, so its mean is that of the
                // complete retina.
                sum[5] += rows[g];
            }
            ++counts[sector];
        }
    }
    QMap<QString, std::array<double, 6>> means;
    for (const QString& sector : columnHeaders) {
        std::array<double, 6>& mean = means[sector];
        for (int g = 0; g < 6; ++g) {
            // value() asks for the count without inserting one. Three A-scans of 1, 2 and 3 rows
            // give 6 / 3 * 3.9 = 7.8 micrometres.
            mean[g] = counts.value(sector) == 0 ? std::numeric_limits<double>::quiet_NaN()
                                                : sums[sector][g] / counts[sector] * micrometresPerRow;
        }
    }
    return means;
}

// A cell without an item gets a text of its own, so it cannot be mistaken for a dash or an empty
// cell.
QString textOf(const QTableWidget& table, int row, int column)
{
    const QTableWidgetItem* item = table.item(row, column);
    return item ? item->text() : QString("<no item>");
}

QStringList horizontalHeadersOf(const QTableWidget& table)
{
    QStringList headers;
    for (int c = 0; c < table.columnCount(); ++c)
        headers << table.horizontalHeaderItem(c)->text();
    return headers;
}

QStringList verticalHeadersOf(const QTableWidget& table)
{
    QStringList headers;
    for (int r = 0; r < table.rowCount(); ++r)
        headers << table.verticalHeaderItem(r)->text();
    return headers;
}

// Every cell, row by row.
QStringList cellsOf(const QTableWidget& table)
{
    // A flat copy of the texts, which tests keep to compare the whole table before and after an
    // action.
    QStringList cells;
    for (int r = 0; r < table.rowCount(); ++r)
        for (int c = 0; c < table.columnCount(); ++c)
            cells << textOf(table, r, c);
    return cells;
}

// Every cell of an empty table.
QStringList emptyTable()
{
    QStringList cells;
    // Six layer groups times nine sectors.
    for (int i = 0; i < 6 * 9; ++i)
        cells << "-";
    return cells;
}

// Lists the labels in the order in which the colour bar holds them as children. The tests count on
// the upper limit coming first and the lower one last.
QStringList labelsOf(const QWidget* colourBar)
{
    QStringList texts;
    for (const QLabel* label : colourBar->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// The micro sign is built from its code point, so the encoding of the source does not matter.
const QString mu = QString(QChar(0x00B5)) + "m";

// Reads the value as text whatever its stored type; the fallback tells a key that is not there
// from one that holds an empty text.
QString storedText(const char* key)
{
    return krv::Settings::get(QString("Gui/thicknessMap/") + key, QString("<unset>"));
}

// The panel's stored choices, cleared before a panel is built and after it
// is gone, so that no test sees what an earlier one chose.
class ClearedPanelChoices
{
public:
    // Removes the whole group, so keys that the panel adds to it later are covered as well.
    ClearedPanelChoices() { krv::Settings::remove("Gui/thicknessMap"); }
    ~ClearedPanelChoices() { krv::Settings::remove("Gui/thicknessMap"); }

    // The destructor of a copy would clear the choices while the test is still using them.
    ClearedPanelChoices(const ClearedPanelChoices&) = delete;
    ClearedPanelChoices& operator=(const ClearedPanelChoices&) = delete;
};

// Each test gets a panel built on cleared settings, which therefore starts with the defaults. The
// helpers find the panel's parts as its child widgets, by object name or by type.
class MeasurementPanel : public ::testing::Test
{
protected:
    MeasurementPanel()
    {
        panel.resize(1000, 800);
        panel.show();
    }

    // EXPECT and not ASSERT, since ASSERT can be used only in functions that return void. The
    // object name in the message shows which widget was not found.
    template <typename Part>
    Part* part(const char* name) const
    {
        Part* found = panel.findChild<Part*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Found by its type without a name, so the panel should hold one table of this class.
    QTableWidgetSelectedToClipboard& table() const
    {
        return *panel.findChild<QTableWidgetSelectedToClipboard*>();
    }
    OCTMeasurementViewer& viewer() const { return *panel.findChild<OCTMeasurementViewer*>(); }

    // The cell under the headers, wherever the columns and rows stand.
    QString cell(const QString& rowHeader, const QString& columnHeader) const
    {
        // A header that does not exist has index -1, for which the table has no item, so the
        // result is "<no item>" and the comparison fails.
        return textOf(table(), verticalHeadersOf(table()).indexOf(rowHeader),
                      horizontalHeadersOf(table()).indexOf(columnHeader));
    }

    void show(const GeneratedScan& generated, const OCTScanSegPtr& segmentation)
    {
        panel.setOCT(generated.scan());
        panel.setSegmentation(segmentation);
    }

    // The viewer's thickness map item; null when none is drawn.
    const QGraphicsPixmapItem* thicknessMap() const
    {
        // The z value of 0 tells the map from other pixmap items in the scene. Ask again after
        // each change, because drawing the map may replace the item.
        for (QGraphicsItem* item : viewer().scene()->items()) {
            auto* map = qgraphicsitem_cast<QGraphicsPixmapItem*>(item);
            if (map && map->zValue() == 0.0)
                return map;
        }
        return nullptr;
    }

    // Compares every cell with the means: "-" exactly where there are none,
    // else the mean in micrometres with two decimals.
    void expectMeans(const QMap<QString, std::array<double, 6>>& means) const
    {
        const QRegularExpression twoDecimals("^\\d+\\.\\d\\d$");
        for (const QString& sector : columnHeaders) {
            for (int g = 0; g < 6; ++g) {
                const QString text = cell(rowHeaders[g], sector);
                const double expected = means[sector][g];
                SCOPED_TRACE((rowHeaders[g] + " in " + sector + ": " + text).toStdString());
                if (std::isnan(expected)) {
                    EXPECT_EQ(text, "-");
                    continue;
                }
                EXPECT_TRUE(twoDecimals.match(text).hasMatch());
                // Rounding to two decimals moves a value by up to 0.005; the small rest allows for
                // floating-point error.
                EXPECT_NEAR(text.toDouble(), expected, 0.005 + 1e-9);
            }
        }
    }

    // Declared first: the panel reads the choices as it is built.
    ClearedPanelChoices clearedChoices;
    MeasurementWidget panel;
};

// ---- the table of sector means --------------------------------------------

TEST_F(MeasurementPanel, EveryCellIsTheMeanThicknessOfItsLayerGroupInItsSector)
{
    // The eye decides which side is nasal: the same thickness map gives the
    // temporal values to the temporal columns for each eye.
    for (const char* eye : {"R", "L", ""}) {
        // The empty text is a scan that does not say which eye it shows.
        SCOPED_TRACE(eye);
        const GeneratedScan generated(gridShape(ExportPattern::VolumeHorizontal, eye));
        const OCTScanSegPtr segmentation = generated.segment();
        segmentation->setFoveaPosition({storedFovea, true});
        // The NFL follows the sector names as they fall for this eye, so T1 has 8 rows for each of
        // them, on whichever side of the fovea it lies.
        writeRetina(segmentation, nflBySector(generated.scan(), storedFovea));
        // The values of the eye before must not be able to pass for those of this one.
        panel.clearOCT();
        show(generated, segmentation);

        EXPECT_EQ(horizontalHeadersOf(table()), columnHeaders);
        EXPECT_EQ(verticalHeadersOf(table()), rowHeaders);
        for (const QString& sector : columnHeaders) {
            for (int group = 0; group < rowHeaders.size(); ++group) {
                EXPECT_EQ(cell(rowHeaders[group], sector), expectedCell(group, sector))
                    << rowHeaders[group].toStdString() << " in " << sector.toStdString();
            }
        }
    }
    // For instance the right values of a left eye in micrometres.
    EXPECT_EQ(cell("NFL", "T2"), "35.10");
    // 8 rows of 3.9 micrometres.
    EXPECT_EQ(cell("ONL", "C"), "31.20");
    // 7 + 19 = 26 rows.
    EXPECT_EQ(cell("Complete Retina", "I2"), "101.40");

    // What Ctrl+C copies from it.
    table().setRangeSelected(QTableWidgetSelectionRange(4, 0, 5, 2), true);
    QTest::keyClick(&table(), Qt::Key_C, Qt::ControlModifier);
    // Rows 4 and 5, columns C, N1 and N2: the 4 rows of the RPE-OS complex give 15.60 in each, and
    // the complete retina has 20, 21 and 22 rows.
    EXPECT_EQ(QApplication::clipboard()->text(), "15.60\t15.60\t15.60\n78.00\t81.90\t85.80");

    // Emptied for the next scan.
    panel.clearOCT();
    EXPECT_EQ(cellsOf(table()), emptyTable());
    // Measuring without a scan has to leave the dashes alone and not fail.
    panel.updateMeasurementsTable();
    EXPECT_EQ(cellsOf(table()), emptyTable()) << "nothing to measure without a scan";
}

TEST_F(MeasurementPanel, MeansAreOverTheUnmaskedAScansAndCompleteRetinaIsTheSumOfItsRows)
{
    const GeneratedScan generated(gridShape());
    const OCTScanSegPtr segmentation = generated.segment();
    segmentation->setFoveaPosition({storedFovea, true});
    // The whole centre and a corner of N1 and S1 are masked, and the
    // masked A-scans are far thicker than the rest: they must count nowhere.
    segmentation->getSegmentationMask()->addPolygon(
        QPolygonF(QRectF(storedFovea.x - 0.6, storedFovea.y - 1.2, 1.6, 1.8)));
    // Fetched after the polygon is added. The rectangle spans x 2.85 to 4.45 and y 2.52 to 4.32 mm
    // and so contains the 1 mm centre circle, which reaches from 2.95 to 3.95 and from 3.22 to
    // 4.22.
    const MaskMatrixPtr mask = segmentation->getSegmentationMask()->getMaskMatrix();
    // Thickness varies within the sectors, so that the means are no single
    // A-scan's value.
    const RetinaOf retina = [&mask](unsigned b, unsigned a) {
        // 150 rows in all against 15 to 21 in an unmasked A-scan, so even one masked A-scan in a
        // mean would show.
        if ((*mask)(b, a) != 0)
            return GroupRows{30, 30, 30, 30, 30};
        // The periods 3, 2 and 4 differ, so the groups vary independently of each other; the third
        // and the fifth stay constant.
        return GroupRows{1 + int(a % 3), 2 + int(b % 2), 4, 5 + int((a + b) % 4), 3};
    };
    writeRetina(segmentation, retina);
    show(generated, segmentation);

    const QMap<QString, std::array<double, 6>> means = meansOf(segmentation, retina, storedFovea);
    // Both assertions guard the setup: without an empty centre and a measured N1 the comparison
    // would not test the mask.
    ASSERT_TRUE(std::isnan(means["C"][0])) << "the mask covers the centre";
    ASSERT_FALSE(std::isnan(means["N1"][0]));
    expectMeans(means);

    for (const QString& sector : columnHeaders) {
        // The masked centre reads a dash, which is no number to add up.
        if (sector == "C")
            continue;
        double sum = 0.0;
        for (int g = 0; g < 5; ++g)
            sum += cell(rowHeaders[g], sector).toDouble();
        EXPECT_NEAR(cell("Complete Retina", sector).toDouble(), sum, 0.025) << sector.toStdString();
    }
}

TEST_F(MeasurementPanel, SectorsAndLayerGroupsWithoutValuesReadADash)
{
    const struct
    {
        const char* name;
        ExportPattern pattern;
        // A row needs both of its boundaries. Without GCL rows 0 and 1 are empty, while the
        // complete retina, from ILM to BM, is still measured; without BM rows 4 and 5 are empty.
        QStringList boundaries;
        // The cells that read "-" (group, sector); all others are measured.
        std::function<bool(int group, const QString& sector)> empty;
    } cases[] = {
        {"without GCL", ExportPattern::VolumeHorizontal, {"ILM", "INL", "ONL", "ISe", "BM"},
         [](int group, const QString&) { return group <= 1; }},
        {"without BM", ExportPattern::VolumeHorizontal, {"ILM", "GCL", "INL", "ONL", "ISe"},
         [](int group, const QString&) { return group >= 4; }},
        // One horizontal B-scan through the fovea: nothing above or below it.
        {"a single B-scan", ExportPattern::Section, boundaryIds,
         [](int, const QString& sector) { return sector.startsWith('S') || sector.startsWith('I'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GeneratedScan generated(gridShape(c.pattern));
        const OCTScanSegPtr segmentation = generated.segment();
        segmentation->setFoveaPosition({storedFovea, true});
        writeRetina(segmentation, nflBySector(generated.scan(), storedFovea), c.boundaries);
        // Takes away the cells of the case before, so that a dash or a value belongs to this one.
        panel.clearOCT();
        show(generated, segmentation);
        for (const QString& sector : columnHeaders) {
            for (int group = 0; group < rowHeaders.size(); ++group) {
                EXPECT_EQ(cell(rowHeaders[group], sector), c.empty(group, sector) ? "-" : expectedCell(group, sector))
                    << rowHeaders[group].toStdString() << " in " << sector.toStdString();
            }
        }
    }
}

TEST_F(MeasurementPanel, ASegmentationNarrowerThanTheScanIsMeasuredWhereItReaches)
{
    // The segmentation covers only the left half of the shown scan (x up to
    // 3.6 mm): the temporal side of a right eye, left of the fovea.
    const GeneratedScan shown(gridShape());
    // 31 A-scans from 0.6 mm on end at 3.6 mm, while the shown scan goes on to 6.6 mm. The
    // matrices have no column for the shown A-scans 31 to 60.
    const GeneratedScan narrow(gridShape(ExportPattern::VolumeHorizontal, "R", 31));
    const OCTScanSegPtr segmentation = narrow.segment();
    segmentation->setFoveaPosition({storedFovea, true});
    writeRetina(segmentation, nflBySector(narrow.scan(), storedFovea));
    panel.setOCT(shown.scan());
    panel.setSegmentation(segmentation);

    EXPECT_EQ(cell("NFL", "T1"), expectedCell(0, "T1"));
    EXPECT_EQ(cell("NFL", "T2"), expectedCell(0, "T2"));
    // N2 begins 1.5 mm from the fovea within 45 degrees of the horizontal, so at x = 3.45 + 1.06 =
    // 4.51 mm at the least, beyond the segmentation's last A-scan.
    EXPECT_EQ(cell("NFL", "N2"), "-");
}

// ---- the fovea --------------------------------------------------------------

TEST_F(MeasurementPanel, DraggingTheFoveaRemeasuresOnceWhenTheButtonIsReleased)
{
    const GeneratedScan generated(gridShape());
    const OCTScanSegPtr segmentation = generated.segment();
    segmentation->setFoveaPosition({storedFovea, true});
    // Tied to the stored fovea. After the drag the sectors cut across this pattern, so their means
    // become mixtures and the cells change.
    const RetinaOf retina = nflBySector(generated.scan(), storedFovea);
    writeRetina(segmentation, retina);
    show(generated, segmentation);
    const QStringList before = cellsOf(table());

    // Counts each change of a cell, and so also notices a table that is measured again with the
    // same result.
    QSignalSpy changes(&table(), &QTableWidget::itemChanged);
    QWidget* port = viewer().viewport();
    // The drag has to start on the fovea, at the pixel where the viewer shows it now.
    const QPoint start = viewer().mapFromScene(QPointF(storedFovea.x, storedFovea.y));
    krv::test::press(port, start);
    krv::test::move(port, start + QPoint(15, 5), Qt::LeftButton);
    krv::test::move(port, start + QPoint(30, 10), Qt::LeftButton);
    EXPECT_EQ(cellsOf(table()), before) << "not while the button is held";
    EXPECT_EQ(changes.count(), 0);

    krv::test::release(port, start + QPoint(30, 10));
    const CoordOnLocalizer moved = viewer().getFovea();
    // A drag that moved the fovea too little might leave the rounded cells as they were, so the
    // distance is required first.
    ASSERT_GT(std::hypot(moved.x - storedFovea.x, moved.y - storedFovea.y), 0.3);
    EXPECT_NE(cellsOf(table()), before);
    EXPECT_GT(changes.count(), 0);
    // The same retina, but with the sectors laid around the fovea that the viewer reports after
    // the drag.
    expectMeans(meansOf(segmentation, retina, moved));
    EXPECT_EQ(segmentation->getFoveaPosition(), OCTScanSegmentation::FoveaPosition(storedFovea, true))
        << "the dragged fovea is the view's, not the segmentation's";

    // A click without a move measures nothing again.
    changes.clear();
    krv::test::press(port, start);
    krv::test::release(port, start);
    EXPECT_EQ(changes.count(), 0);
}

// ---- the clipboard ----------------------------------------------------------

TEST(TableToClipboard, CtrlCCopiesTheSelectedBlockRowByRow)
{
    QTableWidgetSelectedToClipboard table(3, 3);
    // Fills in a to i row by row: row 1, column 2 is 'a' + 3 + 2 = f.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            table.setItem(r, c, new QTableWidgetItem(QString(QChar('a' + 3 * r + c))));
    // The headers are set to show that they are not copied: no expected text contains X, Y or Z.
    table.setHorizontalHeaderLabels({"X", "Y", "Z"});

    const struct
    {
        const char* name;
        QTableWidgetSelectionRange selection; // an invalid range: nothing
        Qt::KeyboardModifiers modifiers;
        const char* copied; // null: the clipboard keeps what it had
    } cases[] = {
        {"a block", {0, 0, 1, 1}, Qt::ControlModifier, "a\tb\nd\te"},
        {"one cell", {2, 1, 2, 1}, Qt::ControlModifier, "h"},
        {"a row", {1, 0, 1, 2}, Qt::ControlModifier, "d\te\tf"},
        {"a column", {0, 2, 2, 2}, Qt::ControlModifier, "c\nf\ni"},
        {"nothing", {}, Qt::ControlModifier, ""},
        {"Ctrl+Shift+C", {0, 0, 1, 1}, Qt::ControlModifier | Qt::ShiftModifier, nullptr},
        {"C alone", {0, 0, 1, 1}, Qt::NoModifier, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // setRangeSelected() adds to a selection, so the one of the case before has to go first.
        table.clearSelection();
        // A default-constructed range has no rows and is left unselected.
        if (c.selection.rowCount() > 0)
            table.setRangeSelected(c.selection, true);
        // A known text tells copying an empty selection, which leaves "", from not copying at all,
        // which leaves "before".
        QApplication::clipboard()->setText("before");
        const std::string said =
            krv::test::stdoutOf([&] { QTest::keyClick(&table, Qt::Key_C, c.modifiers); });
        EXPECT_EQ(QApplication::clipboard()->text(), c.copied ? QString(c.copied) : QString("before"));
        // The table prints its copy message exactly when it copies, also for an empty selection.
        EXPECT_EQ(said.find("C O P Y") != std::string::npos, c.copied != nullptr) << said;
    }
}

TEST(TableToClipboard, ClearingPutsADashIntoEveryCellThatHasAnItem)
{
    QTableWidgetSelectedToClipboard table(2, 2);
    table.setItem(0, 0, new QTableWidgetItem("1.00"));
    table.setItem(1, 1, new QTableWidgetItem("2.00"));
    table.clearAllMeasurements();
    EXPECT_EQ(textOf(table, 0, 0), "-");
    EXPECT_EQ(textOf(table, 1, 1), "-");
    // Clearing changes the items that exist and creates none.
    EXPECT_EQ(table.item(0, 1), nullptr);
}

// ---- colour map and limits ----------------------------------------------------

TEST_F(MeasurementPanel, ABuiltPanelOffersTheColourMapsAndShowsTheStoredChoices)
{
    const auto* maps = part<QComboBox>("transferFunctionList");
    QStringList texts;
    QList<int> ids;
    for (int i = 0; i < maps->count(); ++i) {
        texts << maps->itemText(i);
        ids << maps->itemData(i).toInt();
    }
    EXPECT_EQ(texts, QStringList({"Gray", "Temperature", "Rainbow", "Rainbow Light", "Rainbow Inverted", "Glow",
                                  "Blue-Red"}));
    // The ids are not the positions in the list: Rainbow Light stands fourth with id 8. The id is
    // what gets stored, so the list can be reordered without changing a stored choice.
    EXPECT_EQ(ids, QList<int>({1, 2, 3, 8, 7, 4, 5}));

    // The defaults, written back into the store.
    EXPECT_EQ(maps->currentText(), "Rainbow");
    EXPECT_EQ(part<QLineEdit>("transferLowerEdit")->text(), "200");
    EXPECT_EQ(part<QLineEdit>("transferUpperEdit")->text(), "400");
    // The slider counts in hundredths: 50 here is 0.5 in the store.
    EXPECT_EQ(part<QSlider>("transferAlphaSlider")->value(), 50);
    // Five labels from the upper limit down, (400 - 200) / 4 = 50 micrometres apart.
    EXPECT_EQ(labelsOf(part<QWidget>("colorBar")),
              QStringList({"400" + mu, "350" + mu, "300" + mu, "250" + mu, "200" + mu}));
    EXPECT_EQ(storedText("colorTransferMin"), "200");
    EXPECT_EQ(storedText("colorTransferMax"), "400");
    EXPECT_EQ(storedText("colorTransferAlpha"), "0.5");
    // Rainbow's id, not its index 2 in the list.
    EXPECT_EQ(storedText("colorTransferMap"), "3");

    EXPECT_EQ(cellsOf(table()), emptyTable());
    EXPECT_EQ(table().item(0, 0)->flags() & Qt::ItemIsEditable, 0) << "results are not typed over";
    // The layers come from a segmentation, and none is set yet.
    EXPECT_EQ(part<QComboBox>("layerNameListTop")->count(), 0);
}

TEST_F(MeasurementPanel, StoredLimitsAreShownInRangeAndNeverTheWrongWayRound)
{
    // Fractions are cut off, values are brought into 0 to 500, and text that is no number counts
    // as 0. An upper limit not above the lower one then becomes the lower one plus 1, so 450 and
    // 100 give 450 and 451, and two texts give 0 and 1.
    const struct
    {
        QVariant min;
        QVariant max;
        int lower;
        int upper;
    } cases[] = {
        {150.9, 320.2, 150, 320},
        // Edited by hand.
        {450, 100, 450, 451},
        {-5, 900, 0, 500},
        {499, 499, 499, 500},
        {"many", "nan", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.min.toString().toStdString() + " to " + c.max.toString().toStdString());
        krv::Settings::set("Gui/thicknessMap/colorTransferMin", c.min);
        krv::Settings::set("Gui/thicknessMap/colorTransferMax", c.max);
        // Built after the values are stored, since a panel reads them while it is built. The
        // fixture's own panel does not take part.
        const MeasurementWidget restarted;
        const auto* lower = restarted.findChild<QSlider*>("transferLowerSlider");
        const auto* upper = restarted.findChild<QSlider*>("transferUpperSlider");
        EXPECT_EQ(lower->value(), c.lower);
        EXPECT_EQ(upper->value(), c.upper);
        EXPECT_EQ(restarted.findChild<QLineEdit*>("transferLowerEdit")->text(), QString::number(c.lower));
        EXPECT_EQ(restarted.findChild<QLineEdit*>("transferUpperEdit")->text(), QString::number(c.upper));
        EXPECT_EQ(labelsOf(restarted.findChild<QWidget*>("colorBar")).constLast(), QString::number(c.lower) + mu);
    }
}

TEST_F(MeasurementPanel, LimitsStayTheRightWayRoundWhetherDraggedOrTyped)
{
    const GeneratedScan generated(gridShape());
    const OCTScanSegPtr segmentation = generated.segment();
    writeRetina(segmentation, nflBySector(generated.scan(), storedFovea));
    show(generated, segmentation);
    auto* lowerSlider = part<QSlider>("transferLowerSlider");
    auto* upperSlider = part<QSlider>("transferUpperSlider");
    auto* lowerEdit = part<QLineEdit>("transferLowerEdit");
    auto* upperEdit = part<QLineEdit>("transferUpperEdit");
    const QWidget* colourBar = part<QWidget>("colorBar");

    // A slider pushes the other limit out of its way: the lower one at 300 moves the upper from
    // 250 to 301, and the upper one at 100 moves the lower from 200 to 99. A typed value does not
    // push; it is refused when it reaches or passes the other limit.
    const struct
    {
        const char* name;
        int lowerBefore;
        int upperBefore;
        // The result is checked before Return is pressed, so a typed value has to take effect as
        // soon as the text changes.
        std::function<void()> act;
        int lower; // afterwards, also stored and on the colour bar
        int upper;
        bool refused; // the map is not drawn again
        // Whether Return then shows the limits in force: text the field's
        // validator does not accept never ends an edit (nor can it be typed).
        bool shownOnReturn;
    } cases[] = {
        {"lower slider past the upper one", 200, 250, [&] { lowerSlider->setValue(300); }, 300, 301, false, true},
        {"upper slider below the lower one", 200, 400, [&] { upperSlider->setValue(100); }, 99, 100, false, true},
        {"lower typed below the upper one", 200, 400, [&] { lowerEdit->setText("150"); }, 150, 400, false, true},
        {"upper typed at the top", 200, 400, [&] { upperEdit->setText("500"); }, 200, 500, false, true},
        {"lower typed above the upper one", 30, 40, [&] { lowerEdit->setText("50"); }, 30, 40, true, true},
        {"lower typed equal to the upper one", 30, 40, [&] { lowerEdit->setText("40"); }, 30, 40, true, true},
        {"upper typed below the lower one", 30, 40, [&] { upperEdit->setText("20"); }, 30, 40, true, true},
        {"upper typed out of range", 30, 40, [&] { upperEdit->setText("501"); }, 30, 40, true, false},
        {"lower typed as no number", 30, 40, [&] { lowerEdit->setText("x"); }, 30, 40, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Going by way of 500 leaves room for the lower limit and makes the last setValue() a real
        // change. A slider does not signal a value that it already has, and a field could then
        // keep a refused text from the case before.
        upperSlider->setValue(500);
        lowerSlider->setValue(c.lowerBefore);
        upperSlider->setValue(c.upperBefore);
        ASSERT_NE(thicknessMap(), nullptr);
        // The key changes when a pixmap is replaced or painted on, so an equal key afterwards
        // means that the map was not drawn again.
        const qint64 mapBefore = thicknessMap()->pixmap().cacheKey();

        c.act();
        EXPECT_EQ(lowerSlider->value(), c.lower);
        EXPECT_EQ(upperSlider->value(), c.upper);
        EXPECT_EQ(storedText("colorTransferMin"), QString::number(c.lower));
        EXPECT_EQ(storedText("colorTransferMax"), QString::number(c.upper));
        const QStringList labels = labelsOf(colourBar);
        EXPECT_EQ(labels.constFirst(), QString::number(c.upper) + mu);
        EXPECT_EQ(labels.constLast(), QString::number(c.lower) + mu);
        EXPECT_EQ(thicknessMap()->pixmap().cacheKey() == mapBefore, c.refused);

        // Ending the edit shows the limits in force again.
        for (QLineEdit* edit : {lowerEdit, upperEdit})
            QTest::keyClick(edit, Qt::Key_Return);
        if (c.shownOnReturn) {
            EXPECT_EQ(lowerEdit->text(), QString::number(c.lower));
            EXPECT_EQ(upperEdit->text(), QString::number(c.upper));
        }
    }
}

TEST_F(MeasurementPanel, ColourMapAndTransparencyReachTheMapAndTheColourBar)
{
    const GeneratedScan generated(gridShape());
    const OCTScanSegPtr segmentation = generated.segment();
    // The same thickness everywhere, so the choice of the pixel tested below does not depend on a
    // sector.
    writeRetina(segmentation, [](unsigned, unsigned) { return GroupRows{5, 5, 5, 5, 5}; });
    show(generated, segmentation);
    // ILM to BM: 25 rows, 97.5 micrometres, in the middle of 0 to 195.
    part<QSlider>("transferLowerSlider")->setValue(0);
    part<QSlider>("transferUpperSlider")->setValue(195);
    auto* maps = part<QComboBox>("transferFunctionList");
    // Chosen by its text, so the test does not depend on the position in the list.
    maps->setCurrentIndex(maps->findText("Gray"));
    part<QSlider>("transferAlphaSlider")->setValue(80);

    const QImage map = thicknessMap()->pixmap().toImage();
    const QColor pixel = map.pixelColor(30, 30);
    // 97.5 / 195 = 0.5, and half of 255 is 127.5, which may be cut or rounded.
    EXPECT_NEAR(pixel.red(), 127, 1);
    EXPECT_EQ(pixel.green(), pixel.red());
    // 80 percent of 255.
    EXPECT_EQ(pixel.alpha(), 204);
    EXPECT_EQ(storedText("colorTransferMap"), "1");
    EXPECT_EQ(storedText("colorTransferAlpha"), "0.8");
}

// ---- the layer pair ---------------------------------------------------------

TEST_F(MeasurementPanel, TheLayerListsOfferTheFinalBoundariesAndChooseTheStoredPair)
{
    const GeneratedScan generated(gridShape());
    // Makes a new segmentation at each call, so no panel shares one with another.
    const auto segmentation = [&generated] {
        const OCTScanSegPtr made = generated.segment();
        // ILM at 3; GCL at 6; BM at 13 on even and 20 on odd B-scans.
        for (const auto& [id, row] : {std::pair<const char*, int>{"ILMcoarse", 4}, {"GCL", 6}, {"BM", 13},
                                      {"ISeCoarse", 12}, {"ILM", 3}})
            test::setFlatLayer(made, id, row);
        LayerMatrixPtr bm = made->getVolumeLayer(LayerName::getLayerNameById("BM"));
        // Starts at 1 in steps of 2 and so lowers BM on the odd B-scans. ILM to BM is then 13 - 3
        // = 10 or 20 - 3 = 17 rows, and GCL to BM 7 or 14.
        for (unsigned b = 1; b < bm->rows(); b += 2)
            for (unsigned a = 0; a < bm->columns(); ++a)
                (*bm)(b, a) = 20;
        made->setVolumeLayer(bm, LayerName::getLayerNameById("BM"));
        return made;
    };

    const struct
    {
        const char* storedTop; // null: nothing stored
        const char* storedBottom;
        const char* top;
        const char* bottom;
    } cases[] = {
        {nullptr, nullptr, "ILM", "BM"},
        {"GCL", "GCL", "GCL", "GCL"},
        // Not in this segmentation: the innermost and the outermost.
        {"INL", "ISe", "ILM", "BM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.top);
        // The settings last from case to case, so the one with nothing stored has to come first.
        if (c.storedTop) {
            krv::Settings::set("Gui/thicknessMap/topLayerId", c.storedTop);
            krv::Settings::set("Gui/thicknessMap/bottomLayerId", c.storedBottom);
        }
        MeasurementWidget restarted;
        restarted.setOCT(generated.scan());
        restarted.setSegmentation(segmentation());
        const auto* top = restarted.findChild<QComboBox*>("layerNameListTop");
        const auto* bottom = restarted.findChild<QComboBox*>("layerNameListBottom");
        for (const QComboBox* list : {top, bottom}) {
            // Three of the five boundaries: the two coarse ones are not offered.
            ASSERT_EQ(list->count(), 3);
            EXPECT_TRUE(list->isEnabled());
            for (int i = 0; i < 3; ++i) {
                // Ordered by depth from the top, not by the order in which they were set.
                EXPECT_EQ(list->itemText(i), QStringList({"ILM", "GCL", "BM"})[i]);
                EXPECT_EQ(list->itemData(i).toString(), list->itemText(i));
            }
        }
        EXPECT_EQ(top->currentData().toString(), c.top);
        EXPECT_EQ(bottom->currentData().toString(), c.bottom);
        // Chosen, not stored: a stored pair waits for a segmentation that has it.
        EXPECT_EQ(storedText("topLayerId"), c.storedTop ? c.storedTop : "ILM");
        EXPECT_EQ(storedText("bottomLayerId"), c.storedBottom ? c.storedBottom : "BM");
    }

    // The user's choice is stored and moves the marks of the thinnest and
    // the thickest place, not the table.
    show(generated, segmentation());
    // The fixture's panel was built before the cases stored their pairs, so it still measures from
    // ILM to BM.
    EXPECT_EQ(part<QSlider>("transferLowerBackgroundSlider")->value(), 39); // 10 rows
    EXPECT_EQ(part<QSlider>("transferUpperBackgroundSlider")->value(), 66); // 17 rows, 66.3
    const QStringList cells = cellsOf(table());
    auto* top = part<QComboBox>("layerNameListTop");
    top->setCurrentIndex(top->findData("GCL"));
    EXPECT_EQ(storedText("topLayerId"), "GCL");
    EXPECT_EQ(part<QSlider>("transferLowerBackgroundSlider")->value(), 27); // 7 rows
    // 54.6 reads 54, so the marks cut the fraction off and do not round it.
    EXPECT_EQ(part<QSlider>("transferUpperBackgroundSlider")->value(), 54); // 14 rows, 54.6
    // The table has fixed boundaries for each row and does not depend on the chosen pair.
    EXPECT_EQ(cellsOf(table()), cells);
}

TEST_F(MeasurementPanel, TheChoicesSurviveARestart)
{
    const GeneratedScan generated(gridShape());
    const auto segmentation = [&generated] {
        const OCTScanSegPtr made = generated.segment();
        writeRetina(made, nflBySector(generated.scan(), storedFovea));
        return made;
    };
    {
        // Lives in a block of its own, so it is gone before the second panel is built.
        MeasurementWidget first;
        first.setOCT(generated.scan());
        first.setSegmentation(segmentation());
        auto* maps = first.findChild<QComboBox*>("transferFunctionList");
        maps->setCurrentIndex(maps->findText("Glow"));
        first.findChild<QSlider*>("transferUpperSlider")->setValue(350);
        first.findChild<QSlider*>("transferLowerSlider")->setValue(150);
        // 29 / 100.0 is stored as 0.29, which times 100 lies below 29.
        first.findChild<QSlider*>("transferAlphaSlider")->setValue(29);
        auto* top = first.findChild<QComboBox*>("layerNameListTop");
        top->setCurrentIndex(top->findData("INL"));
        auto* bottom = first.findChild<QComboBox*>("layerNameListBottom");
        bottom->setCurrentIndex(bottom->findData("ISe"));
    }
    // Writes the settings out, so that the separate QSettings object below can read them from the
    // store.
    krv::Settings::saveDB();
    // Opens the store without krv::Settings, to see what is really kept there. The last part of
    // the executable's path serves as the application name.
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "korvel.example.org",
                    QCoreApplication::applicationFilePath().section('/', -1));
    // 4 is Glow's id, not its index 5.
    EXPECT_EQ(store.value("Gui/thicknessMap/colorTransferMap").toInt(), 4);
    EXPECT_EQ(store.value("Gui/thicknessMap/colorTransferMin").toInt(), 150);
    EXPECT_EQ(store.value("Gui/thicknessMap/colorTransferMax").toInt(), 350);
    EXPECT_DOUBLE_EQ(store.value("Gui/thicknessMap/colorTransferAlpha").toDouble(), 0.29);

    MeasurementWidget second;
    second.setOCT(generated.scan());
    second.setSegmentation(segmentation());
    EXPECT_EQ(second.findChild<QComboBox*>("transferFunctionList")->currentText(), "Glow");
    EXPECT_EQ(second.findChild<QSlider*>("transferLowerSlider")->value(), 150);
    EXPECT_EQ(second.findChild<QSlider*>("transferUpperSlider")->value(), 350);
    // Has to come back as 29: cutting off 0.29 * 100 would give 28 and lower the value at a
    // restart.
    EXPECT_EQ(second.findChild<QSlider*>("transferAlphaSlider")->value(), 29);
    EXPECT_EQ(second.findChild<QComboBox*>("layerNameListTop")->currentData().toString(), "INL");
    EXPECT_EQ(second.findChild<QComboBox*>("layerNameListBottom")->currentData().toString(), "ISe");
    EXPECT_EQ(labelsOf(second.findChild<QWidget*>("colorBar")).constFirst(), "350" + mu);
}

// ---- misuse -------------------------------------------------------------------

TEST_F(MeasurementPanel, NullScansAndSegmentationsAreRefusedWithTheirReason)
{
    // The three calls differ in their entry point, and the message has to name the one that was
    // called.
    const struct
    {
        const char* operation;
        const char* text;
        std::function<void()> call;
    } cases[] = {
        {"setOCT", "OCT scan is null.", [this] { panel.setOCT(OCTScanPtr()); }},
        {"setSegmentation", "OCT scan segmentation is null.", [this] { panel.setSegmentation(OCTScanSegPtr()); }},
        {"updateLayerSelection", "OCT scan segmentation is null.",
         [this] { panel.updateLayerSelection(OCTScanSegPtr()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        // The whole text is compared, including the source path and the qualified function name,
        // so moving or renaming one of these methods changes what is expected here.
        const std::string what = krv::test::messageOf<krv::Assertion>(c.call);
        EXPECT_EQ(what, std::string("OCTScan/src/view/MeasurementWidget.cpp::krv::oct::MeasurementWidget::")
                            + c.operation + ": " + c.text);
    }
}

} // namespace
} // namespace krv::oct
