// The control panel of the OCT modules: choosing scans and segmentations,
// the meta information, the localizer and the mask dialog, seen from the
// module's side (signals and slots) and from the user's (clicks).

#include "view/LocalizerControlWidget.h"
#include "view/LocalizerGraphicsViewer.h"
#include "view/OCTScanControlWidget.h"
#include "view/OCTScanSelectionWidget.h"
#include "view/OCTSegmentationSelectionWidget.h"

#include "ExceptionText.h"
#include "GuiTestSession.h"
#include "ModalDriver.h"
#include "Patience.h"
#include "ListRows.h"
#include "QtPrinters.h"
#include "ScanStudy.h"
#include "StdoutCapture.h"
#include "ViewerTestSupport.h"

#include "Base/Exception.h"
#include "Data/Study.h"
#include "GIViewers/RegionTool.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsPolygonItem>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <vector>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using krv::test::ExportShape;
using krv::test::messageOf;
using krv::test::ModalDriver;
using test::clickRow;
using test::rowOf;
using test::ScanStudy;
using test::textsOf;
using test::shapeOf;

// Prefix of the panel's trace lines and assertion messages. The tests append method and text to
// it, as in here + "setOCT: done\n", so moving or renaming the class means changing this string.
const QString here = QStringLiteral("OCTScan/src/view/OCTScanControlWidget.cpp::krv::oct::OCTScanControlWidget::");

// Title and text of a message box, which the action then closes.
ModalDriver::Action recordingBox(QString& seen)
{
    // The string is captured by reference and has to live until the box has been handled. The text
    // is read first, since the click on Ok closes the box.
    return [&seen](QWidget* box) {
        seen = box->windowTitle() + " / " + ModalDriver::messageText(box);
        ModalDriver::click(box, QMessageBox::Ok);
    };
}

// Holds a study and a shown panel and records what the panel emits, so that a test can drive the
// panel through its slots or its child widgets and then compare the recorded signals. A test with
// several rounds clears the recorders itself.
class ControlPanel : public ::testing::Test
{
protected:
    ControlPanel()
    {
        // Connected before a test can add its own slots. Qt runs directly connected slots in the
        // order of connection, so the recorders have their entry by the time a test's handler
        // runs.
        QObject::connect(&panel, &OCTScanControlWidget::bScanSelected, [this](int index) { bScans.push_back(index); });
        QObject::connect(&panel, &OCTScanControlWidget::aScanSelected, [this](int index) { aScans.push_back(index); });
        QObject::connect(&panel, &OCTScanControlWidget::newOCTScanLoaded,
                         [this](const OCTScanPtr& scan) { loaded.push_back(scan.get()); });
        QObject::connect(&panel, &OCTScanControlWidget::OCTScanDeselected, [this] { ++deselected; });
        QObject::connect(&panel, &OCTScanControlWidget::segmentationSelected,
                         [this](const OCTScanSegPtr& segmentation) { selected.push_back(segmentation.get()); });
        QObject::connect(&panel, &OCTScanControlWidget::deleteSegment,
                         [this](const OCTScanSegPtr& segmentation) { deleted.push_back(segmentation.get()); });
        // Focus, window activation and the mapping from scene to viewport in the tests below need
        // a visible widget that has been laid out.
        panel.show();
    }

    // The panel holds several QListWidgets, so the scan list is reached through the widget that
    // owns it. A plain findChild<QListWidget*>() on the panel could return another one.
    QListWidget& scanRows() const { return *panel.findChild<OCTScanSelectionWidget*>()->listWidget(); }
    QListWidget& segmentationRows() const
    {
        return *panel.findChild<OCTSegmentationSelectionWidget*>()->findChild<QListWidget*>();
    }
    OCTSegmentationSelectionWidget& segmentationList() const
    {
        return *panel.findChild<OCTSegmentationSelectionWidget*>();
    }
    // The two information lists have the same type and are told apart by object name. The names
    // here must match those set on the widgets.
    QListWidget& scanInfo() const { return *panel.findChild<QListWidget*>("octScanInformation"); }
    QListWidget& bScanInfo() const { return *panel.findChild<QListWidget*>("bScanInformation"); }
    QPushButton& editMask() const { return *panel.findChild<QPushButton*>("editMask"); }
    LocalizerControlWidget& localizer() const { return *panel.findChild<LocalizerControlWidget*>(); }
    LocalizerGraphicsViewer& localizerViewer() const { return *localizer().getLocalizerViewer(); }

    // Several tests count on the default of five B-scans: they expect five slices, use index 4 as
    // the last one and 5 as the first outside.
    OCTScanPtr volume(const QString& id, int bScans = 5)
    {
        // Here bScans is the parameter, which hides the recorder of the same name.
        return study.addScan(id, shapeOf(ExportPattern::VolumeHorizontal, bScans, 8, 16));
    }

    // Declared ahead of the panel, so it is built before the panel and destroyed after it.
    ScanStudy study;
    OCTScanControlWidget panel;
    std::vector<int> bScans;
    std::vector<int> aScans;
    // Bare pointers, kept to compare identity. They own nothing, so whoever dereferences one needs
    // the study or a smart pointer to keep the object alive.
    std::vector<OCTScan*> loaded;
    int deselected = 0;
    std::vector<OCTScanSegmentation*> selected;
    std::vector<OCTScanSegmentation*> deleted;
};

TEST_F(ControlPanel, StacksTheDataSelectionTheInformationTheMaskButtonAndTheLocalizer)
{
    EXPECT_EQ(panel.width(), 320);
    // Equal minimum and maximum fix the width, which is why the panel stays 320 wide although its
    // size hint asks for 400.
    EXPECT_EQ(panel.minimumWidth(), panel.maximumWidth());
    EXPECT_EQ(panel.sizeHint(), QSize(400, 600));
    EXPECT_EQ(panel.sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    EXPECT_EQ(panel.sizePolicy().verticalPolicy(), QSizePolicy::MinimumExpanding);

    // What the panel's and the group's layouts hold, top to bottom.
    const auto describe = [](QLayout* layout) {
        QStringList parts;
        for (int i = 0; i < layout->count(); ++i) {
            // A spacer or a nested layout has no widget. The casts of the null pointer then fail
            // as well, and the item is left out of the description.
            QWidget* widget = layout->itemAt(i)->widget();
            // Labels, groups and buttons are described by their text; other widgets fall through
            // to their class name, which includes the namespace, as in
            // "krv::oct::LocalizerControlWidget". A disabled button gets " (off)" appended.
            if (auto* label = qobject_cast<QLabel*>(widget))
                parts << "label " + label->text();
            else if (auto* group = qobject_cast<QGroupBox*>(widget))
                parts << "group " + group->title();
            else if (auto* button = qobject_cast<QPushButton*>(widget))
                parts << "button " + button->text() + (button->isEnabled() ? "" : " (off)");
            else if (widget)
                parts << widget->metaObject()->className();
        }
        return parts;
    };
    // The mask button starts disabled, as no segmentation has been set yet.
    EXPECT_EQ(describe(panel.layout()),
              QStringList({"group Data Selection", "label OCT Scan Information:", "QListWidget",
                           "label BScan Information:", "QListWidget", "label Edit Mask:", "button Edit Mask (off)",
                           "krv::oct::LocalizerControlWidget"}));
    EXPECT_EQ(describe(panel.findChild<QGroupBox*>()->layout()),
              QStringList({"label OCT Scans:", "krv::oct::OCTScanSelectionWidget",
                           "label Corresponding Segmentations:", "krv::oct::OCTSegmentationSelectionWidget"}));
}

TEST_F(ControlPanel, ShowsAScanAtItsMiddleBScanWithItsInformationAndSegmentations)
{
    // The middle is the count divided by two, rounded down: 7 gives 3, 8 gives 4, and a single
    // B-scan gives 0.
    const struct
    {
        int bScans;
        int middle;
    } cases[] = {{7, 3}, {8, 4}, {1, 0}};
    for (const auto& c : cases) {
        // Scan and segmentation ids differ from round to round, so rows left over from the
        // previous scan would show up in the comparison.
        const QString id = QStringLiteral("scan%1").arg(c.bScans);
        const OCTScanPtr scan = volume(id, c.bScans);
        // Added before setOCT(), which fills the segmentation list from what the scan has at that
        // moment.
        study.addSegmentation(scan, "Segment_" + id);
        // Drops the index recorded for the previous scan, so that the check below also proves that
        // setOCT() announces the B-scan exactly once.
        bScans.clear();

        // setOCT() writes a line at its start and another when it is done. Finding both in the
        // captured output shows that it ran to its end.
        const std::string trace = krv::test::stdoutOf([&] { panel.setOCT(scan); });
        EXPECT_EQ(bScans, std::vector<int>{c.middle}) << id.toStdString();
        EXPECT_EQ(localizer().getActiveSlice(), c.middle) << id.toStdString();
        EXPECT_EQ(localizerViewer().getSliceCount(), c.bScans) << id.toStdString();
        EXPECT_EQ(panel.findChild<OCTScanSelectionWidget*>()->getSelection(), scan.get()) << id.toStdString();
        EXPECT_EQ(textsOf(segmentationRows()), QStringList{"Segment_" + id});
        EXPECT_TRUE(textsOf(scanInfo()).contains("Scan Pattern: Volume")) << textsOf(scanInfo()).join('|').toStdString();
        // The B-scan list has a row per entry, even for a value without text, so its row count can
        // be compared with the size of the meta information. The scan list skips such values and
        // is checked by content instead.
        EXPECT_EQ(textsOf(bScanInfo()).size(), scan->getBScan(c.middle)->getMetaInfo().size());
        EXPECT_TRUE(textsOf(bScanInfo()).contains("Laterality: R")) << textsOf(bScanInfo()).join('|').toStdString();
        const std::string start = (here + "setOCT: \n").toStdString();
        const std::string done = (here + "setOCT: done\n").toStdString();
        EXPECT_NE(trace.find(start), std::string::npos) << trace;
        EXPECT_NE(trace.find(done), std::string::npos) << trace;
    }
    // Marking the row is no choice of the user's.
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ(deselected, 0);
    // A null scan is a broken precondition: it raises an assertion that names the method, and is
    // not treated as a request to clear the panel.
    EXPECT_EQ(messageOf<krv::Assertion>([&] { panel.setOCT(OCTScanPtr()); }),
              (here + "setOCT: OCT scan is null.").toStdString());
}

TEST_F(ControlPanel, FollowsTheActiveBScanAndPassesOnTheLocalizersChoices)
{
    const OCTScanPtr scan = volume("a", 5);
    // Asked before setOCT(), while the panel has no scan whose B-scans it could show.
    EXPECT_EQ(messageOf<krv::Assertion>([&] { panel.setActiveBScan(1); }),
              (here + "setActiveBScan: OCT scan is null.").toStdString());
    panel.setOCT(scan);
    // Replaces the imported information with a number, a point and a string, given out of key
    // order, so that both the sorting and the conversion to text can be seen.
    scan->getBScan(1)->setMetaInfo({{"Quality", 31.5}, {"Centre", QPointF(1, 2)}, {"ID", "2"}});

    panel.setActiveBScan(1);
    // A QPointF has no conversion to a string, so its row keeps the key and the colon with nothing
    // behind. The scan information list would drop the entry.
    EXPECT_EQ(textsOf(bScanInfo()), QStringList({"Centre:", "ID: 2", "Quality: 31.5"}));
    EXPECT_EQ(localizer().getActiveSlice(), 1);
    // Outside the scan: no information, and the localizer stays.
    for (int outside : {5, -1}) {
        // The valid range is 0 to 4, so 5 is the first index past the end and -1 lies just before
        // the start. Neither raises an assertion.
        panel.setActiveBScan(outside);
        EXPECT_EQ(bScanInfo().count(), 0) << outside;
        EXPECT_EQ(localizer().getActiveSlice(), 1) << outside;
    }
    panel.refresh();
    // B-scan 1 was given three entries above. Three rows therefore show that refresh() goes by the
    // localizer's slice, still 1, and not by the last index asked for, which was -1.
    EXPECT_EQ(bScanInfo().count(), 3);

    // The localizer's arrows and clicks reach the modules through the panel,
    // and the panel's B-scan information follows them.
    bScans.clear();
    // The arrow buttons are told apart by their arrow type. One step to the right goes from slice
    // 1 to slice 2.
    for (QToolButton* arrow : localizer().findChildren<QToolButton*>())
        if (arrow->arrowType() == Qt::RightArrow)
            arrow->click();
    EXPECT_EQ(bScans, std::vector<int>{2});
    EXPECT_EQ(textsOf(bScanInfo()).size(), scan->getBScan(2)->getMetaInfo().size());

    // The localizer's scene uses the coordinates of the A-scan positions, so the position of
    // A-scan 6 in B-scan 4 only needs mapping to the viewport. The events go to the viewport
    // because that is where a graphics view receives its mouse input.
    const QList<krv::Vector2d> positions = scan->getBScan(4)->getAScanPositions();
    const QPoint at = localizerViewer().mapFromScene(QPointF(positions[6].x, positions[6].y));
    krv::test::press(localizerViewer().viewport(), at);
    krv::test::release(localizerViewer().viewport(), at);
    // One click announces both indices: 4 joins the 2 from the arrow, and 6 is the first A-scan
    // recorded.
    EXPECT_EQ(bScans, std::vector<int>({2, 4}));
    EXPECT_EQ(aScans, std::vector<int>{6});
    EXPECT_EQ(localizer().getActiveSlice(), 4);
}

TEST_F(ControlPanel, ListsScanInformationWithTextOnlyInKeyOrder)
{
    // A row from before, which must be gone afterwards: showing information replaces the list and
    // does not append to it.
    scanInfo().addItem("left over");
    panel.showOCTScanInfo({{"Series", "4711"}, {"Centre", QPointF(1, 2)}, {"Angle", 30}, {"Empty", QVariant()}});
    // The number converts to text and stays. The point and the invalid variant have no text, so
    // their keys are missing too. The rest is sorted by key, not by the order given.
    EXPECT_EQ(textsOf(scanInfo()), QStringList({"Angle: 30", "Series: 4711"}));
}

TEST_F(ControlPanel, OneClickListsTheSegmentationsAndLoadsOnlyWhatIsLoadedAlready)
{
    study.addSegmentation(volume("first"), "Segment_first");
    study.addSegmentation(volume("second"), "Segment_second");
    // The scans just added are replaced by their stored, unread state. The pointers used below are
    // therefore fetched by id after this call.
    study.reload();
    // The rows come in the study's own order, which need not be the order of adding, so the clicks
    // below look up their row by text.
    ASSERT_EQ(textsOf(scanRows()), study.inStudyOrder({"first", "second"}));
    const OCTScanPtr first(study.study()->getData("first"));
    const OCTScanPtr second(study.study()->getData("second"));
    ASSERT_FALSE(first->isLoaded());

    clickRow(scanRows(), rowOf(scanRows(), "first"));
    // A single click on an unread scan announces that no scan is shown any more and lists the
    // segmentations. It neither reads the export nor fills the localizer.
    EXPECT_EQ(deselected, 1);
    EXPECT_TRUE(loaded.empty());
    EXPECT_FALSE(first->isLoaded());
    EXPECT_EQ(textsOf(segmentationRows()), QStringList{"Segment_first"});
    EXPECT_EQ(localizerViewer().getSliceCount(), 0);

    // A double click loads and shows it.
    clickRow(scanRows(), rowOf(scanRows(), "first"), true);
    EXPECT_EQ(loaded, std::vector<OCTScan*>{first.get()});
    EXPECT_TRUE(first->isLoaded());
    EXPECT_EQ(localizerViewer().getSliceCount(), 5);

    // One click on a loaded scan is a double click.
    second->ensureLoaded();
    loaded.clear();
    clickRow(scanRows(), rowOf(scanRows(), "second"));
    EXPECT_EQ(loaded, std::vector<OCTScan*>{second.get()});
    // Still the one from the first click: neither the double click nor the click on a loaded scan
    // announces a deselection.
    EXPECT_EQ(deselected, 1);
    EXPECT_EQ(textsOf(segmentationRows()), QStringList{"Segment_second"});
    EXPECT_EQ(scanRows().currentRow(), rowOf(scanRows(), "second"));
}

TEST_F(ControlPanel, AScanThatCannotBeChosenIsReportedAndNotAnnounced)
{
    // An item whose export has gone since it was imported.
    DataPointer<OCTScan> gone(new OCTScan);
    // The import is bypassed: the item gets a URI whose file does not exist, so the failure comes
    // only when choosing it triggers the load.
    gone->setUri("OCTScanURI", krv::URI("file++hra:/nowhere/export.xml?seriesId=1"));
    study.study()->addData(gone.get(), "gone", true);
    DataPointer<Data> notes(new Data(QStringLiteral("notes")));

    // The first two cases call the slot by name through the meta object, as the list could not
    // offer such items. The name and the Data* argument must match the slot's declaration, or the
    // call does not happen and no box appears. The third takes the user's way, a double click on
    // the study's only row.
    const struct
    {
        const char* what;
        std::function<void()> choose;
        QString reason;
    } cases[] = {
        {"no item", [&] { QMetaObject::invokeMethod(&panel, "octScanSelected", Q_ARG(Data*, nullptr)); },
         "Data is null."},
        {"no scan", [&] { QMetaObject::invokeMethod(&panel, "octScanSelected", Q_ARG(Data*, notes.get())); },
         "Data is not an OCT scan."},
        {"export gone", [&] { clickRow(scanRows(), 0, true); }, ""},
    };
    for (const auto& c : cases) {
        ModalDriver driver;
        QString box;
        // Queued before the choice is made, because a modal box holds up the call that opened it
        // until something closes it.
        driver.then(recordingBox(box));
        c.choose();
        const QString start = "Error selecting the OCT / " + here + "octScanSelected: Error selecting the OCT: ";
        // An empty reason leaves the check at the common start of the message; the wording for a
        // missing export is compared in the next test.
        EXPECT_TRUE(box.startsWith(start + c.reason)) << c.what << ": " << box.toStdString();
        EXPECT_TRUE(box.endsWith('.')) << c.what << ": " << box.toStdString();
    }
    EXPECT_TRUE(loaded.empty());
    // The failed load must leave the localizer as empty as it was.
    EXPECT_EQ(localizerViewer().getSliceCount(), 0);
}

TEST_F(ControlPanel, TheReasonOfAScanThatCannotBeChosenEndsTheBoxWithOneStop)
{
    // The scan's load gives reasons with a full stop of their own, with none
    // and with an exclamation mark.
    QTemporaryDir folder;
    const krv::test::ExportTruth truth =
        krv::test::writeSyntheticExport(folder.path(), shapeOf(ExportPattern::VolumeHorizontal, 3, 8, 16));
    // Overwrites one image of an otherwise complete export. The file still exists under its name,
    // so the load gets as far as reading it and fails there.
    QFile bScan(truth.folder + "/B2.png");
    ASSERT_TRUE(bScan.open(QIODevice::WriteOnly | QIODevice::Truncate));
    bScan.write("a text file of the device");
    bScan.close();
    // Each ending is compared up to the last character. After "declares no size" exactly one full
    // stop may follow, as a second would break endsWith(), and "no URI set!" must keep its
    // exclamation mark without a stop behind it.
    const struct
    {
        const char* what;
        QString uri;
        QString ending;
    } cases[] = {
        {"a B-scan file that is no image", truth.scanUri(),
         " of the export is not loaded: its header declares no size."},
        {"an export that is gone", "file++hra:/nowhere/export.xml?seriesId=1",
         "The OCT cannot be loaded: the export file /nowhere/export.xml is missing: it was removed or moved after "
         "the scan was imported."},
        {"no export named", QString(), "doBinLoad: no URI set!"},
    };
    for (const auto& c : cases) {
        const DataPointer<OCTScan> scan(new OCTScan);
        if (!c.uri.isEmpty())
            scan->setUri("OCTScanURI", krv::URI(c.uri));
        ModalDriver driver;
        QString box;
        driver.then(recordingBox(box));
        // The scan belongs to no study and has no row, so the slot is called directly with it.
        QMetaObject::invokeMethod(&panel, "octScanSelected", Q_ARG(Data*, scan.get()));
        const QString start = "Error selecting the OCT / " + here + "octScanSelected: Error selecting the OCT: ";
        EXPECT_TRUE(box.startsWith(start)) << c.what << ": " << box.toStdString();
        EXPECT_TRUE(box.endsWith(c.ending)) << c.what << ": " << box.toStdString();
    }
    EXPECT_TRUE(loaded.empty());
}

TEST_F(ControlPanel, ASegmentationShowsItsMaskAndOffersEditMaskForSegmentablePatterns)
{
    // Goes through the scan patterns with the same panel, so each round also shows that nothing of
    // the previous pattern's state remains.
    for (const test::PatternCase& c : test::patternCases()) {
        const OCTScanPtr scan = study.addScan(c.what, shapeOf(c.pattern, 3, 8, 16), c.seriesType);
        // A second segmentation in the list, so that the right one being selected is not merely a
        // matter of there being one row.
        study.addSegmentation(scan, QStringLiteral("Other_%1").arg(c.what));
        const OCTScanSegPtr segmentation = study.addSegmentation(scan, QStringLiteral("Segment_%1").arg(c.what));
        // QRectF takes a width and a height, so the square reaches from 0.1 to 0.6 in both
        // directions.
        const QPolygonF polygon(QRectF(0.1, 0.1, 0.5, 0.5));
        segmentation->getSegmentationMask()->addPolygon(polygon);

        panel.setOCT(scan);
        panel.setOCTScanSegmentation(segmentation);
        EXPECT_EQ(editMask().isEnabled(), c.segmentable) << c.what;
        EXPECT_EQ(segmentationList().getSelectedSegmentation(), segmentation) << c.what;
        // Counts the items with exactly this polygon. Each pattern uses the same one, so a polygon
        // left over from the previous round would give 2 instead of 1.
        int shown = 0;
        for (QGraphicsItem* item : localizerViewer().scene()->items())
            if (auto* drawn = dynamic_cast<QGraphicsPolygonItem*>(item))
                shown += drawn->polygon() == polygon ? 1 : 0;
        EXPECT_EQ(shown, 1) << c.what;
    }
    // Setting a segmentation from the module's side is not announced back. A module that answers
    // segmentationSelected with this call would otherwise be called again without end.
    EXPECT_TRUE(selected.empty());

    // Belongs to no scan. The panel still shows the last scan of the loop, so the message expected
    // below concerns the segmentation's own scan.
    const OCTScanSegPtr withoutScan(new OCTScanSegmentation);
    const struct
    {
        std::function<void()> call;
        QString message;
    } failures[] = {
        {[&] { panel.setOCTScanSegmentation(OCTScanSegPtr()); }, "setOCTScanSegmentation: OCT scan segmentation is null."},
        {[&] { panel.setOCTScanSegmentation(withoutScan); }, "setOCTScanSegmentation: OCT scan is null."},
        {[&] { panel.updateMask(OCTScanSegPtr()); }, "updateMask: OCT scan segmentation is null."},
    };
    for (const auto& f : failures)
        EXPECT_EQ(messageOf<krv::Assertion>(f.call), (here + f.message).toStdString());
}

TEST_F(ControlPanel, AClickedSegmentationReachesTheModulesBeforeThePanelShowsIt)
{
    const OCTScanPtr scan = volume("a");
    const OCTScanSegPtr segmentation = study.addSegmentation(scan, "Segment");
    panel.setOCT(scan);
    // Starts as true, so the test also fails if the signal never arrives.
    bool editableWhenAnnounced = true;
    // Reads the button while the signal is being delivered. It must still be off then and on once
    // the click has returned, which fixes the order: first the modules, then the panel.
    QObject::connect(&panel, &OCTScanControlWidget::segmentationSelected,
                     [&] { editableWhenAnnounced = editMask().isEnabled(); });
    clickRow(segmentationRows(), 0);
    EXPECT_EQ(selected, std::vector<OCTScanSegmentation*>{segmentation.get()});
    EXPECT_FALSE(editableWhenAnnounced);
    EXPECT_TRUE(editMask().isEnabled());
}

TEST_F(ControlPanel, ReturnOrEnterOpensTheHighlightedScanOrSegmentationAsADoubleClickDoes)
{
    struct Case
    {
        const char* what;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Enter sits on the number pad and comes with the keypad modifier, while Return comes without
    // one. A comparison with plain Return would miss it.
    const Case cases[] = {{"Return", Qt::Key_Return, Qt::NoModifier}, {"Enter", Qt::Key_Enter, Qt::KeypadModifier}};
    panel.activateWindow();
    // Keyboard focus takes effect only in an active window, and activation is granted
    // asynchronously by the window system, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel, krv::test::patienceMs));
    QPushButton& newSegmentation = *segmentationList().findChild<QPushButton*>("newSegmentation");
    QPushButton& deleteSegmentation = *segmentationList().findChild<QPushButton*>("deleteSegmentation");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString firstId = QStringLiteral("first %1").arg(c.what);
        const QString secondId = QStringLiteral("second %1").arg(c.what);
        volume(firstId);
        study.addSegmentation(volume(secondId), QStringLiteral("Segment %1").arg(c.what));
        // Makes the scans unread again, which the round needs to tell highlighting from opening.
        // The scans of the first round stay in the study, so the second round has four rows.
        study.reload();
        loaded.clear();
        selected.clear();
        const OCTScanPtr second(study.study()->getData(secondId));
        ASSERT_TRUE(second);
        ASSERT_FALSE(second->isLoaded());

        // Nothing highlighted: nothing to open.
        scanRows().setFocus();
        // Clears the current row as well as the selection. clearSelection() would keep the current
        // row, and the key would still have a scan to open.
        scanRows().selectionModel()->clear();
        ASSERT_EQ(scanRows().currentRow(), -1);
        QTest::keyClick(&scanRows(), c.key, c.modifiers);
        EXPECT_TRUE(loaded.empty());

        // Up and Down highlight a scan, which lists its segmentations but
        // leaves it unread.
        QTest::keyClick(&scanRows(), Qt::Key_Down);
        ASSERT_NE(scanRows().currentItem(), nullptr);
        // Where the wanted scan stands depends on the study's order. The number of key presses is
        // limited by the row count, so a missing row ends in the assertion below and not in an
        // endless loop.
        for (int press = 0; press < scanRows().count() && scanRows().currentItem()->text() != secondId; ++press)
            QTest::keyClick(&scanRows(), Qt::Key_Down);
        ASSERT_EQ(scanRows().currentItem()->text(), secondId);
        EXPECT_TRUE(loaded.empty());
        // Highlighting lists the segmentations but leaves the scan unread, and a new segmentation
        // needs a loaded one.
        EXPECT_FALSE(newSegmentation.isEnabled());

        QTest::keyClick(&scanRows(), c.key, c.modifiers);
        EXPECT_EQ(loaded, std::vector<OCTScan*>{second.get()});
        EXPECT_TRUE(second->isLoaded());
        EXPECT_EQ(localizerViewer().getSliceCount(), 5);
        EXPECT_TRUE(newSegmentation.isEnabled()) << "a scan opened by key may be segmented";

        // The segmentation list: Down highlights, the key opens.
        segmentationRows().setFocus();
        QTest::keyClick(&segmentationRows(), Qt::Key_Down);
        ASSERT_EQ(segmentationRows().currentRow(), 0);
        // Moving the highlight must not announce a segmentation; that is left to the key.
        EXPECT_TRUE(selected.empty());
        QTest::keyClick(&segmentationRows(), c.key, c.modifiers);
        // Stops the test if nothing was recorded, since front() on an empty vector is undefined.
        ASSERT_EQ(selected.size(), 1u);
        EXPECT_EQ(selected.front()->getId(), QStringLiteral("Segment %1").arg(c.what));
        EXPECT_TRUE(deleteSegmentation.isEnabled());
    }
}

TEST_F(ControlPanel, TheButtonsOfTheSegmentationListReachTheModules)
{
    const OCTScanPtr scan = volume("a");
    const OCTScanSegPtr segmentation = study.addSegmentation(scan, "Segment");
    panel.setOCT(scan);
    int newPresses = 0;
    QObject::connect(&panel, &OCTScanControlWidget::btnNewSegmentationPressed, [&] { ++newPresses; });
    QTest::mouseClick(segmentationList().findChild<QPushButton*>("newSegmentation"), Qt::LeftButton);
    EXPECT_EQ(newPresses, 1);

    // Delete without a chosen segmentation (the button is off then; a
    // module may still ask) says so.
    {
        ModalDriver driver;
        QString box;
        driver.then(recordingBox(box));
        // A disabled button ignores mouse clicks, so the signal is emitted directly to reach the
        // panel's handling of a missing choice.
        emit segmentationList().btnDeleteSegmentationPressed();
        EXPECT_EQ(box, "Deleting the Segmentation Failed / Deleting the segmentation failed: The OCT is null\n");
    }
    EXPECT_TRUE(deleted.empty());

    // The click chooses the segmentation and thereby enables the delete button. The press then
    // passes that same segmentation on in deleteSegment.
    clickRow(segmentationRows(), 0);
    QTest::mouseClick(segmentationList().findChild<QPushButton*>("deleteSegmentation"), Qt::LeftButton);
    EXPECT_EQ(deleted, std::vector<OCTScanSegmentation*>{segmentation.get()});
}

TEST_F(ControlPanel, ClearingOrShowingAnotherScanLetsGoOfTheMaskAndClearingEmptiesTheInformation)
{
    const OCTScanPtr first = volume("first");
    const OCTScanPtr second = volume("second");
    const OCTScanSegPtr segmentation = study.addSegmentation(first, "Segment");
    panel.setOCT(first);
    panel.setOCTScanSegmentation(segmentation);
    ASSERT_TRUE(editMask().isEnabled());

    // Polygons drawn on the second scan must not land in the first's mask.
    panel.setOCT(second);
    EXPECT_FALSE(editMask().isEnabled());
    EXPECT_EQ(segmentationRows().count(), 0);

    panel.setOCT(first);
    panel.setOCTScanSegmentation(segmentation);
    // Both lists have to hold something first, or finding them empty after clearOCT() would prove
    // nothing.
    ASSERT_FALSE(textsOf(scanInfo()).isEmpty());
    ASSERT_FALSE(textsOf(bScanInfo()).isEmpty());
    panel.clearOCT();
    EXPECT_FALSE(editMask().isEnabled());
    EXPECT_EQ(localizerViewer().getSliceCount(), 0);
    EXPECT_EQ(segmentationRows().count(), 0);
    // Lines of a scan no longer shown would be taken for the next one's.
    EXPECT_TRUE(textsOf(scanInfo()).isEmpty()) << textsOf(scanInfo()).join('|').toStdString();
    EXPECT_TRUE(textsOf(bScanInfo()).isEmpty()) << textsOf(bScanInfo()).join('|').toStdString();
    // Without a scan the call must raise its assertion before a dialog opens; no driver is waiting
    // here to close one.
    EXPECT_EQ(messageOf<krv::Assertion>([&] { panel.openEditMaskFrame(); }),
              (here + "openEditMaskFrame: OCT is null.").toStdString());

    // The same scan again keeps the mask of its segmentation.
    panel.setOCT(first);
    panel.setOCTScanSegmentation(segmentation);
    // Showing the same scan again counts as a redraw, so the segmentation set just before stays
    // and the button remains on.
    panel.setOCT(first);
    EXPECT_TRUE(editMask().isEnabled());
}

TEST_F(ControlPanel, WorksUnderTheReactionsOfAModule)
{
    // As the module base answers: a loaded scan and a chosen segmentation
    // clear the views and show the choice again, the list refilled.
    const OCTScanPtr scan = volume("a");
    study.addSegmentation(scan, "First");
    const OCTScanSegPtr second = study.addSegmentation(scan, "Second");
    // Runs inside the panel's own signal: clearOCT() empties the views while the panel is still
    // handling the click. The scan passed along must outlast that call, because the next line
    // shows it.
    QObject::connect(&panel, &OCTScanControlWidget::newOCTScanLoaded, [&](const OCTScanPtr& oct) {
        panel.clearOCT();
        panel.setOCT(oct);
    });
    // The order matters: the scan goes in first, since showing a scan fills the segmentation list
    // and lets go of another scan's mask, and then the segmentation. refresh() comes last, on the
    // complete state.
    QObject::connect(&panel, &OCTScanControlWidget::segmentationSelected, [&](const OCTScanSegPtr& segmentation) {
        panel.clearOCT();
        panel.setOCT(segmentation->getOCTScan());
        panel.setOCTScanSegmentation(segmentation);
        panel.refresh();
    });

    clickRow(scanRows(), 0, true);
    ASSERT_EQ(textsOf(segmentationRows()), study.inStudyOrder({"First", "Second"}));
    // The handler refills the list during the click, so the row is looked up again for the double
    // click. That one starts from a segmentation that is already selected.
    clickRow(segmentationRows(), rowOf(segmentationRows(), "Second"));
    clickRow(segmentationRows(), rowOf(segmentationRows(), "Second"), true);
    EXPECT_EQ(segmentationList().getSelectedSegmentation(), second);
    EXPECT_TRUE(editMask().isEnabled());
    EXPECT_EQ(localizerViewer().getSliceCount(), 5);
}

// The mask dialog on a scan whose A-scans and B-scans lie far enough apart
// on the localizer for clicks between them.
class EditMask : public ControlPanel
{
protected:
    EditMask()
    {
        // Five B-scans of twelve A-scans. With spacings of 0.1 and 0.3, a point midway lies 0.05
        // from the nearest A-scans and 0.15 from the nearest B-scans, enough to keep a click on
        // its intended side after rounding to pixels.
        ExportShape shape = shapeOf(ExportPattern::VolumeHorizontal, 5, 12, 16);
        shape.lateralSpacing = 0.1;
        shape.bScanSpacing = 0.3;
        shape.origin = {0.6, 0.6};
        scan = study.addScan("macula", shape);
        segmentation = study.addSegmentation(scan, "Segment");
        panel.setOCT(scan);
        panel.setOCTScanSegmentation(segmentation);
    }

    SegmentationMaskPtr mask() const { return segmentation->getSegmentationMask(); }

    // The localizer point between A-scans a - 1 and a and B-scans b - 1 and b.
    QPointF between(int b, int a) const
    {
        // Averages the four surrounding A-scan positions. Both indices must be at least 1, because
        // the neighbour before is read too: between(2, 3) lies amid A-scans 2 and 3 of B-scans 1
        // and 2.
        const QList<krv::Vector2d> row = scan->getBScan(b)->getAScanPositions();
        const QList<krv::Vector2d> above = scan->getBScan(b - 1)->getAScanPositions();
        return QPointF((row[a].x + row[a - 1].x + above[a].x + above[a - 1].x) / 4,
                       (row[a].y + row[a - 1].y + above[a].y + above[a - 1].y) / 4);
    }

    // Draws the rectangle around B-scans [b0, b1) and A-scans [a0, a1) with
    // the mouse as a user would: a click per corner, moves in between, and
    // a right click to close it.
    ModalDriver::Action drawing(int b0, int b1, int a0, int a1)
    {
        // The indices are copied, as the action runs after drawing() has returned. The fixture
        // itself is captured by pointer and has to be alive then.
        return [=](QWidget* modal) {
            auto* viewer = modal->findChild<LocalizerGraphicsViewer*>();
            ASSERT_TRUE(viewer);
            QWidget* viewport = viewer->viewport();
            // The corners go round the rectangle in order, so its edges do not cross. For
            // drawing(2, 4, 3, 7) they lie between B-scans 1 and 2 and between 3 and 4, which
            // encloses B-scans 2 and 3 and A-scans 3 to 6.
            const QPointF corners[] = {between(b0, a0), between(b0, a1), between(b1, a1), between(b1, a0)};
            for (const QPointF& corner : corners) {
                const QPoint at = viewer->mapFromScene(corner);
                krv::test::move(viewport, at);
                krv::test::press(viewport, at);
                krv::test::release(viewport, at);
            }
            const QPoint last = viewer->mapFromScene(corners[3]);
            krv::test::press(viewport, last, Qt::RightButton);
            krv::test::release(viewport, last, Qt::RightButton);
            // Closing the dialog comes after the polygon is complete, and it lets the click on the
            // mask button that opened the dialog return.
            krv::test::closeModal(modal);
        };
    }

    // The marked A-scans, B-scan by B-scan.
    std::vector<std::vector<int>> marked() const
    {
        const MaskMatrix& matrix = *mask()->getMaskMatrix();
        // Starts with an empty row per B-scan, so unmarked ones appear as {} in the expected
        // values and the position in the result is the B-scan index.
        std::vector<std::vector<int>> rows(matrix.rows());
        for (unsigned b = 0; b < matrix.rows(); ++b)
            for (unsigned a = 0; a < matrix.columns(); ++a)
                if (matrix(b, a))
                    rows[b].push_back(static_cast<int>(a));
        return rows;
    }

    int polygonsOnTheLocalizer() const
    {
        int count = 0;
        // Looks at the panel's localizer, not the dialog's. Mask polygons are children of another
        // item there, so a polygon item without a parent is not counted.
        for (QGraphicsItem* item : localizerViewer().scene()->items())
            if (item->parentItem() && dynamic_cast<QGraphicsPolygonItem*>(item))
                ++count;
        return count;
    }

    OCTScanPtr scan;
    OCTScanSegPtr segmentation;
};

TEST_F(EditMask, DrawsPolygonsWithThePanelsRedToolIntoTheSegmentationsMask)
{
    ModalDriver driver;
    // Leaves the dialog open on purpose: the second queued action gets the same dialog, draws in
    // it and closes it.
    driver.then([this](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Edit Mask");
        auto* viewer = modal->findChild<LocalizerGraphicsViewer*>();
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->getSliceCount(), 5);
        // The dialog's own tool went with the scene's first content; the
        // panel's is the one that draws.
        std::vector<krv::RegionTool*> tools;
        for (QGraphicsItem* item : viewer->scene()->items())
            if (auto* tool = qobject_cast<krv::RegionTool*>(item->toGraphicsObject()))
                tools.push_back(tool);
        ASSERT_EQ(tools.size(), 1u);
        // As the mouse grabber, the tool gets the scene's mouse events wherever the cursor is,
        // without having to lie under it.
        EXPECT_EQ(viewer->scene()->mouseGrabberItem(), tools[0]);
        // value(0) gives a null pointer for a tool without children, where indexing would be
        // invalid. The assertion below then reports it.
        auto* outline = dynamic_cast<QGraphicsPolygonItem*>(tools[0]->childItems().value(0));
        ASSERT_TRUE(outline);
        EXPECT_EQ(outline->pen().color(), QColor(Qt::red));
        // A pen of width 0 is cosmetic in Qt: the line stays one pixel wide at every zoom, while a
        // width in scene units would grow with the view.
        EXPECT_EQ(outline->pen().widthF(), 0.0);
        EXPECT_EQ(outline->pen().capStyle(), Qt::SquareCap);
        EXPECT_EQ(outline->pen().joinStyle(), Qt::BevelJoin);
        EXPECT_EQ(outline->brush().color(), QColor(200, 0, 0, 100));
        EXPECT_EQ(outline->brush().style(), Qt::SolidPattern);
    });
    driver.then(drawing(2, 4, 3, 7));
    // The click returns only when the dialog has been closed. pending() being 0 then shows that
    // both actions had their turn.
    QTest::mouseClick(&editMask(), Qt::LeftButton);
    EXPECT_EQ(driver.pending(), 0);

    ASSERT_EQ(mask()->getPolygons().size(), 1);
    EXPECT_EQ(marked(), (std::vector<std::vector<int>>{{}, {}, {3, 4, 5, 6}, {3, 4, 5, 6}, {}}));
    EXPECT_EQ(polygonsOnTheLocalizer(), 1);
}

TEST_F(EditMask, EveryOpeningAddsEachPolygonOnceAndTheToolOutlivesTheDialogs)
{
    for (int opening = 1; opening <= 3; ++opening) {
        ModalDriver driver;
        // Opening n marks A-scans 1 and 2 of B-scan n alone, so the three rectangles do not
        // overlap and each opening can be recognised in the final matrix.
        driver.then(drawing(opening, opening + 1, 1, 3));
        editMask().click();
        // Adding the polygons already there once more when the dialog opens or closes would make
        // the count run ahead, giving 3 instead of 2 at the second opening.
        EXPECT_EQ(mask()->getPolygons().size(), opening) << "opening " << opening;
        EXPECT_EQ(polygonsOnTheLocalizer(), opening) << "opening " << opening;
    }
    EXPECT_EQ(marked(), (std::vector<std::vector<int>>{{}, {1, 2}, {1, 2}, {1, 2}, {}}));
}

TEST_F(EditMask, DeleteAllMasksEmptiesTheMaskAndTheToolsPolygon)
{
    {
        // This driver goes out of scope before the next is set up, so the two dialogs have
        // separate queues.
        ModalDriver driver;
        driver.then(drawing(1, 3, 2, 5));
        editMask().click();
    }
    ASSERT_EQ(mask()->getPolygons().size(), 1);

    ModalDriver driver;
    driver.then([this](QWidget* modal) {
        auto* viewer = modal->findChild<LocalizerGraphicsViewer*>();
        ASSERT_TRUE(viewer);
        const QPoint at = viewer->mapFromScene(between(2, 2));
        krv::test::move(viewer->viewport(), at);
        // A single press begins a polygon that is never closed. The tool then holds an unfinished
        // outline next to the finished polygon in the mask, and the button has to remove both.
        krv::test::press(viewer->viewport(), at);
        ModalDriver::click(modal, "Delete All Masks");
        krv::RegionTool* tool = nullptr;
        for (QGraphicsItem* item : viewer->scene()->items())
            if (auto* found = qobject_cast<krv::RegionTool*>(item->toGraphicsObject()))
                tool = found;
        ASSERT_TRUE(tool);
        // The outline is a child item of the tool, so an empty bounding rectangle of the children
        // means that the begun polygon is gone as well.
        EXPECT_TRUE(tool->childrenBoundingRect().isEmpty());
        krv::test::closeModal(modal);
    });
    editMask().click();
    EXPECT_TRUE(mask()->getPolygons().isEmpty());
    // Five empty rows: the matrix keeps its size, with no A-scan marked in it.
    EXPECT_EQ(marked(), std::vector<std::vector<int>>(5));
    EXPECT_EQ(polygonsOnTheLocalizer(), 0);
}

} // namespace
} // namespace krv::oct
