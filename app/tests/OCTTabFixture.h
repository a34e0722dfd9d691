#pragma once

#include "OCTDataHolder.h"

#include "ModalDriver.h"
#include "Patience.h"
#include "ScanStudy.h"
#include "TestShell.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

class QAbstractButton;
class QLayoutItem;
class QListWidget;
class QPoint;
class QTableWidget;
class QWidget;

namespace krv::oct {

class GISliceSegmentationEditor;
class OCTScanControlWidget;

namespace test {

// Serves the GUI thread's queue until done() holds; false after the timeout.
bool serveUntil(const std::function<bool()>& done, int timeoutMs = krv::test::patienceMs);

// The application shell as the program builds it, with a first tab that
// stands for the patient manager ("Patients", active at the start), the
// holder that the OCT tabs share, and a current patient whose study holds
// scans of generated exports.
class OCTTabFixture : public ::testing::Test
{
protected:
    OCTTabFixture();
    ~OCTTabFixture() override;

    // Adds the tab to the shell, which owns it from now on.
    template <class Tab>
    Tab* addTab(Tab* tab)
    {
        EXPECT_TRUE(shell.application().addModule(tab));
        return tab;
    }
    // Makes the tab of that name the active one.
    void activate(const QString& name);

    // Saves a picture of the shell's window, as shown on screen, into the
    // folder under that file name (PNG).
    void savePicture(const QString& fileName);

    // A decoded volume scan added to the study.
    OCTScanPtr volume(const QString& id, int bScans = 5, int aScans = 16, int rows = 32);
    // A scan of a volume export written into folder whose fourth B-scan file
    // is no image, added to the study undecoded: choosing it fails to load.
    OCTScanPtr scanWithBrokenBScan(const QString& folder, const QString& id, int aScans);

public:
    OCTDataHolder holder;
    krv::test::TestShell shell;
    ScanStudy study;
};

// The rows of the panel's scan list and of its segmentation list.
QListWidget& scanRows(const OCTScanControlWidget& panel);
QListWidget& segmentationRows(const OCTScanControlWidget& panel);
// The panel's "New Segmentation" and "Delete" buttons.
QAbstractButton& newSegmentationButton(const OCTScanControlWidget& panel);
QAbstractButton& deleteSegmentationButton(const OCTScanControlWidget& panel);

// The widget that a place of a tab's layout shows: for the scroll areas that
// hold tall columns, the column they scroll; null for no widget.
QWidget* shownAt(QLayoutItem& item);

// The button or check box below root that shows the text; fails the test
// when there is none.
QAbstractButton* buttonWithText(const QWidget& root, const QString& text);

// Adds "title / text" of a box to seen, then closes the box with "Ok".
krv::test::ModalDriver::Action recordingBox(QStringList& seen);

// The ids of the study's process data, in the study's order.
QStringList processDataIds(const Study& study);

// The editor in the window focused, its keys in the idle state.
void focusEditor(QWidget& window, GISliceSegmentationEditor& editor);
// The viewport position over the pixel of an A-scan and a row of the
// editor's B-scan; fails the test when pixels are too small to hit.
QPoint pixelAt(const GISliceSegmentationEditor& editor, int aScan, int row);
// Shift down, the mouse onto the layer's boundary, Shift up: the layer
// under the mouse becomes the one the editor draws.
void chooseLayerAt(QWidget& window, GISliceSegmentationEditor& editor, int aScan, int row);

// The ETDRS sectors in the order the tests read them.
extern const QStringList etdrsSectors;
// The measurement table: row header -> cells in the order of etdrsSectors,
// wherever its columns stand.
using SectorTable = QMap<QString, QStringList>;
SectorTable sectorTableOf(const QTableWidget& table);

} // namespace test
} // namespace krv::oct
