/*
 * Builds what the OCT tab tests run against and drives it as a user would. The fixture keeps one
 * shell and one study, and its methods add scans to the study or act on the shell. The free
 * functions look widgets up anew under the panel, editor or window passed in, so the caller first
 * activates the tab that holds them. Layer picking has an order: the window is shown, focusEditor
 * gives the editor the keys, then chooseLayerAt aims through pixelAt.
 */
#include "OCTTabFixture.h"

#include "Screenshots.h"

#include "view/GISliceSegmentationEditor.h"
#include "view/OCTScanControlWidget.h"
#include "view/OCTScanSelectionWidget.h"
#include "view/OCTSegmentationSelectionWidget.h"

#include "AppBase/QtAppMainWindow.h"
#include "AppBase/QtModuleList.h"
#include "Data/Study.h"
#include "GeneratedScan.h"
#include "ViewerTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLayoutItem>
#include <QListWidget>
#include <QMessageBox>
#include <QScrollArea>
#include <QTableWidget>
#include <QTest>

#include <cmath>
#include <vector>

namespace krv::oct::test {

bool serveUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Asks once more, so a condition met by the last batch of events counts even when the time is
    // up.
    return done();
}

OCTTabFixture::OCTTabFixture()
{
    // Runs before the constructors of derived fixtures, so the tabs they add come after this one.
    EXPECT_TRUE(shell.application().addModule(new krv::test::LabelModule(QStringLiteral("Patients"))));
}

OCTTabFixture::~OCTTabFixture() = default;

void OCTTabFixture::activate(const QString& name)
{
    shell.modules().activate(name);
    ASSERT_EQ(shell.modules().currentName(), name);
}

void OCTTabFixture::savePicture(const QString& fileName)
{
    QWidget& window = shell.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, krv::test::patienceMs));
    // Exposure does not mean that painting has finished; this wait keeps serving events until the
    // window has settled.
    QTest::qWait(300);
    EXPECT_TRUE(krv::test::saveScreenshot(window, fileName)) << fileName.toStdString();
}

OCTScanPtr OCTTabFixture::volume(const QString& id, int bScans, int aScans, int rows)
{
    return study.addScan(id, shapeOf(krv::test::ExportPattern::VolumeHorizontal, bScans, aScans, rows));
}

OCTScanPtr OCTTabFixture::scanWithBrokenBScan(const QString& folder, const QString& id, int aScans)
{
    const krv::test::ExportShape shape = shapeOf(krv::test::ExportPattern::VolumeHorizontal, 4, aScans, 12);
    const krv::test::ExportTruth truth = krv::test::writeSyntheticExport(folder, shape);
    QFile bScan(truth.folder + "/B3.png");
    // Truncating keeps the file name that the export refers to but drops the image, so the file is
    // found and only its content is wrong.
    EXPECT_TRUE(bScan.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bScan.write("a text file of the device");
    bScan.close();
    const OCTScanPtr broken(new OCTScan);
    // Only the URI is set, so nothing is read from the export here.
    broken->setUri("OCTScanURI", krv::URI(truth.scanUri()));
    study.study()->addData(broken.get(), id, true);
    return broken;
}

QListWidget& scanRows(const OCTScanControlWidget& panel)
{
    return *panel.findChild<OCTScanSelectionWidget*>()->listWidget();
}

QListWidget& segmentationRows(const OCTScanControlWidget& panel)
{
    return *panel.findChild<OCTSegmentationSelectionWidget*>()->findChild<QListWidget*>();
}

QAbstractButton& newSegmentationButton(const OCTScanControlWidget& panel)
{
    return *panel.findChild<QAbstractButton*>(QStringLiteral("newSegmentation"));
}

QAbstractButton& deleteSegmentationButton(const OCTScanControlWidget& panel)
{
    return *panel.findChild<QAbstractButton*>(QStringLiteral("deleteSegmentation"));
}

QWidget* shownAt(QLayoutItem& item)
{
    // A spacer or nested layout has no widget; the cast passes that null on and the second branch
    // returns it.
    auto* area = qobject_cast<QScrollArea*>(item.widget());
    return area ? area->widget() : item.widget();
}

QAbstractButton* buttonWithText(const QWidget& root, const QString& text)
{
    for (QAbstractButton* button : root.findChildren<QAbstractButton*>()) {
        // The whole text must match, including any ampersand that marks a shortcut; the first
        // match wins.
        if (button->text() == text)
            return button;
    }
    ADD_FAILURE() << "No button " << text.toStdString();
    return nullptr;
}

QStringList processDataIds(const Study& study)
{
    std::vector<Data*> items;
    study.getAllProcessData(items);
    QStringList ids;
    for (Data* item : items)
        ids << item->getId();
    return ids;
}

krv::test::ModalDriver::Action recordingBox(QStringList& seen)
{
    // The action holds a reference, so the list must outlive the driver that runs it.
    return [&seen](QWidget* box) {
        // The texts are read before the click, which closes the box.
        seen << box->windowTitle() + " / " + krv::test::ModalDriver::messageText(box);
        krv::test::ModalDriver::click(box, QMessageBox::Ok);
    };
}

void focusEditor(QWidget& window, GISliceSegmentationEditor& editor)
{
    // A failed assertion leaves only this helper; the calling test runs on.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, krv::test::patienceMs));
    editor.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&editor] { return QApplication::focusWidget() == &editor; }, krv::test::patienceMs));
    ASSERT_TRUE(
        QTest::qWaitFor([&editor] { return editor.cursor().shape() == Qt::CrossCursor; }, krv::test::patienceMs));
}

QPoint pixelAt(const GISliceSegmentationEditor& editor, int aScan, int row)
{
    const krv::Vector2d spacing = editor.getImageScale();
    // Aims at the pixel's centre: with a spacing of 0.5, A-scan 10 gives scene x 5.25. Rounding to
    // whole screen pixels may shift that, so the position is mapped back and must still fall
    // within 5.0 to 5.5.
    const QPoint position = editor.mapFromScene(QPointF((aScan + 0.5) * spacing.x, (row + 0.5) * spacing.y));
    const QPointF back = editor.mapToScene(position);
    EXPECT_EQ(int(std::floor(back.x() / spacing.x)), aScan) << "pixels too small on screen";
    EXPECT_EQ(int(std::floor(back.y() / spacing.y)), row) << "pixels too small on screen";
    return position;
}

void chooseLayerAt(QWidget& window, GISliceSegmentationEditor& editor, int aScan, int row)
{
    // The key goes to the window, which hands it to the focused widget, so the editor must have
    // the focus already.
    QTest::keyPress(window.windowHandle(), Qt::Key_Shift);
    krv::test::move(editor.viewport(), pixelAt(editor, aScan, row));
    QTest::keyRelease(window.windowHandle(), Qt::Key_Shift);
    // The cross cursor shows that the editor has handled the release and is idle again.
    ASSERT_TRUE(
        QTest::qWaitFor([&editor] { return editor.cursor().shape() == Qt::CrossCursor; }, krv::test::patienceMs));
}

const QStringList etdrsSectors = {"C", "N1", "N2", "S1", "S2", "T1", "T2", "I1", "I2"};

SectorTable sectorTableOf(const QTableWidget& table)
{
    QStringList columns;
    for (int c = 0; c < table.columnCount(); ++c)
        columns << table.horizontalHeaderItem(c)->text();
    SectorTable cells;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList row;
        for (const QString& sector : etdrsSectors) {
            // An absent column gives index -1, for which the table has no item, so it reads like
            // an unset cell.
            const QTableWidgetItem* item = table.item(r, columns.indexOf(sector));
            row << (item ? item->text() : QStringLiteral("<no item>"));
        }
        // Rows are keyed by header text: the map sorts them by it, and a repeated header keeps the
        // last row.
        cells[table.verticalHeaderItem(r)->text()] = row;
    }
    return cells;
}

} // namespace krv::oct::test
