// The scan list and the segmentation list of the OCT control panel: what
// they list, when "New Segmentation" and "Delete" are offered, and what a
// click announces.

#include "view/OCTScanSelectionWidget.h"
#include "view/OCTSegmentationSelectionWidget.h"

#include "ListRows.h"
#include "QtPrinters.h"
#include "ScanStudy.h"

#include "AppBase/AppBase.h"
#include "Data/Study.h"
#include "StdoutCapture.h"

#include <QApplication>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace krv::oct {
namespace {

using krv::test::ExportPattern;
using test::clickRow;
using test::rowOf;
using test::ScanStudy;
using test::textsOf;
using test::shapeOf;

// Records every announced segmentation for the tests to compare. The record holds plain pointers
// on purpose of identity only: it owns nothing, so it cannot keep a removed segmentation alive.
class SegmentationList : public ::testing::Test
{
protected:
    SegmentationList()
    {
        QObject::connect(&list, &OCTSegmentationSelectionWidget::segmentationSelected,
                         [this](const OCTScanSegPtr& segmentation) { announced << segmentation.get(); });
        // Shown because the tests send real mouse clicks to its rows and buttons.
        list.show();
    }

    // The list is found by its type, the buttons by their object names. The results are
    // dereferenced unchecked, so a renamed button ends the test run with a crash and not with a
    // failed expectation.
    QListWidget& entries() const { return *list.findChild<QListWidget*>(); }
    QPushButton& newButton() const { return *list.findChild<QPushButton*>("newSegmentation"); }
    QPushButton& deleteButton() const { return *list.findChild<QPushButton*>("deleteSegmentation"); }

    OCTScanPtr volume(const QString& id) { return study.addScan(id, shapeOf(ExportPattern::VolumeHorizontal, 3, 8, 16)); }

    // Declared before the list: the study is current before the widget is built and is still there
    // when the widget is destroyed.
    ScanStudy study;
    OCTSegmentationSelectionWidget list;
    QVector<OCTScanSegmentation*> announced;
};

TEST_F(SegmentationList, OffersNewSegmentationOnlyForALoadedScanOfASegmentablePattern)
{
    EXPECT_EQ(newButton().text(), "New Segmentation");
    EXPECT_EQ(deleteButton().text(), "Delete");
    // The scans pile up in one study, so from the second round on it also holds segmentations of
    // other scans. The single expected row shows that those are filtered out.
    for (const test::PatternCase& c : test::patternCases()) {
        const OCTScanPtr scan = study.addScan(c.what, shapeOf(c.pattern, 3, 8, 16), c.seriesType);
        study.addSegmentation(scan, QStringLiteral("Segment_%1").arg(c.what));
        list.updateList(scan);
        // The segmentations are listed whether or not new ones may be made.
        EXPECT_EQ(textsOf(entries()), QStringList{QStringLiteral("Segment_%1").arg(c.what)}) << c.what;
        // Of the four cases only the star is not segmentable. Delete stays off for all of them,
        // because filling the list selects nothing.
        EXPECT_EQ(newButton().isEnabled(), c.segmentable) << c.what;
        EXPECT_FALSE(deleteButton().isEnabled()) << c.what;
    }

    list.updateList(OCTScanPtr());
    EXPECT_EQ(entries().count(), 0);
    EXPECT_FALSE(newButton().isEnabled());
    EXPECT_FALSE(deleteButton().isEnabled());

    // After a restart the scans are not decoded until somebody shows them.
    study.reload();
    // The scan has to be fetched again by its id, here that of the first pattern case: reload()
    // replaces the study, and the pointers from before belong to the old one.
    const OCTScanPtr stored(study.study()->getData("volume"));
    ASSERT_TRUE(stored);
    ASSERT_FALSE(stored->isLoaded());
    list.updateList(stored);
    EXPECT_EQ(textsOf(entries()), QStringList{"Segment_volume"});
    // The pattern would allow a segmentation, but the scan is not decoded yet. Its stored
    // segmentations are listed all the same.
    EXPECT_FALSE(newButton().isEnabled());
    // The two buttons follow different rules: a chosen row is enough for Delete, while New
    // Segmentation still waits for the scan to be loaded.
    clickRow(entries(), 0);
    EXPECT_TRUE(deleteButton().isEnabled());
    EXPECT_FALSE(newButton().isEnabled());
    // The list is refilled after loading, and the button is then judged by the loaded scan.
    stored->ensureLoaded();
    list.updateList(stored);
    EXPECT_TRUE(newButton().isEnabled());
}

TEST_F(SegmentationList, ListsOnlyTheScansSegmentationsInStudyOrderAndLetsRemovedOnesGo)
{
    const OCTScanPtr a = volume("a");
    const OCTScanPtr b = volume("b");
    // A QPointer does not own its object and turns null when that is deleted, so the test can see
    // when the last reference goes. Holding an OCTScanSegPtr here would keep the segmentation
    // alive and spoil the check below.
    const QPointer<OCTScanSegmentation> a1 = study.addSegmentation(a, "A1").get();
    study.addSegmentation(b, "B1");
    study.addSegmentation(a, "A2");

    const std::string trace = krv::test::stdoutOf([&] { list.updateList(a); });
    // The rows follow the study's order of children, which is not the order of adding, so the
    // expected list is put into that order first.
    EXPECT_EQ(textsOf(entries()), study.inStudyOrder({"A1", "A2"}));
    EXPECT_NE(trace.find("OCTScanUtils::getAllSegmentationsOf\n"), std::string::npos) << trace;
    list.updateList(b);
    EXPECT_EQ(textsOf(entries()), QStringList{"B1"});
    // Filling the list twice must not count as a choice by the user.
    EXPECT_TRUE(announced.isEmpty());

    // The list keeps a removed segmentation only until it is refilled.
    list.updateList(a);
    // Removal takes the segmentation out of the study, yet the filled list still refers to it, so
    // the pointer is not null. The next refill lets go of the last reference, and the object is
    // deleted.
    study.study()->removeProcessData(a1.data());
    ASSERT_FALSE(a1.isNull());
    list.updateList(a);
    EXPECT_EQ(textsOf(entries()), QStringList{"A2"});
    EXPECT_TRUE(a1.isNull());

    // Without a current study there is nothing to list.
    AppBase::setCurrentStudy(DataPointer<Study>());
    // The rows come from the current study, so they vanish with it. New Segmentation depends on
    // the scan handed in, which is still loaded, so it stays enabled.
    list.updateList(a);
    EXPECT_EQ(entries().count(), 0);
    EXPECT_TRUE(newButton().isEnabled());
}

TEST_F(SegmentationList, AClickAnnouncesTheEntrysSegmentationAndOffersDelete)
{
    const OCTScanPtr scan = volume("a");
    const OCTScanSegPtr first = study.addSegmentation(scan, "First");
    const OCTScanSegPtr second = study.addSegmentation(scan, "Second");
    list.updateList(scan);

    // The row is looked up by its text, since the position of "Second" depends on the study's
    // order.
    const std::string trace = krv::test::stdoutOf([&] { clickRow(entries(), rowOf(entries(), "Second")); });
    EXPECT_EQ(announced, QVector<OCTScanSegmentation*>{second.get()});
    EXPECT_EQ(list.getSelectedSegmentation(), second);
    EXPECT_TRUE(deleteButton().isEnabled());
    EXPECT_TRUE(newButton().isEnabled());
    EXPECT_NE(trace.find("OCTScan/src/view/OCTSegmentationSelectionWidget.cpp::krv::oct::"
                         "OCTSegmentationSelectionWidget::selectionClicked: emitting segmentationSelected()\n"),
              std::string::npos)
        << trace;

    // Every click signal of the list announces the entry once.
    announced.clear();
    // How many click signals a double click causes is counted, not assumed. With two signals the
    // record has to be {first, first}: one announcement for each signal, and all of the same
    // entry.
    int clickSignals = 0;
    QObject::connect(&entries(), &QListWidget::itemClicked, [&] { ++clickSignals; });
    QObject::connect(&entries(), &QListWidget::itemDoubleClicked, [&] { ++clickSignals; });
    clickRow(entries(), rowOf(entries(), "First"), true);
    EXPECT_GE(clickSignals, 2);
    EXPECT_EQ(announced, QVector<OCTScanSegmentation*>(clickSignals, first.get()));
}

// The programmatic way to select, as opposed to a click: it moves the current row and enables
// Delete but emits nothing. The empty record at the end covers all the calls in this test.
TEST_F(SegmentationList, SelectingFromOutsideAnnouncesNothingAndNullOnlyClearsTheSelection)
{
    const OCTScanPtr scan = volume("a");
    study.addSegmentation(scan, "First");
    const OCTScanSegPtr second = study.addSegmentation(scan, "Second");
    // Belongs to a second scan, so it is in the study but not among the rows of this list.
    const OCTScanSegPtr elsewhere = study.addSegmentation(volume("b"), "Elsewhere");
    list.updateList(scan);

    list.setSelectedSegmentation(second);
    EXPECT_EQ(list.getSelectedSegmentation(), second);
    EXPECT_EQ(entries().currentRow(), rowOf(entries(), "Second"));
    EXPECT_TRUE(deleteButton().isEnabled());
    // Selecting the same entry again must leave exactly one row selected.
    list.setSelectedSegmentation(second);
    EXPECT_EQ(entries().selectedItems().size(), 1);

    // One that is not listed selects nothing new.
    list.setSelectedSegmentation(elsewhere);
    EXPECT_EQ(list.getSelectedSegmentation(), second);

    // Null removes the selection only. The buttons keep the state they had, so Delete is still
    // enabled here although nothing is selected.
    list.setSelectedSegmentation(OCTScanSegPtr());
    EXPECT_FALSE(list.getSelectedSegmentation());
    EXPECT_TRUE(deleteButton().isEnabled());
    EXPECT_TRUE(newButton().isEnabled());
    EXPECT_TRUE(announced.isEmpty());
}

TEST_F(SegmentationList, TheButtonsAnnounceTheirPresses)
{
    const OCTScanPtr scan = volume("a");
    study.addSegmentation(scan, "First");
    list.updateList(scan);
    // A row has to be chosen first: Delete is disabled until then, and a disabled button ignores
    // the mouse.
    clickRow(entries(), 0);
    int newPresses = 0;
    int deletePresses = 0;
    QObject::connect(&list, &OCTSegmentationSelectionWidget::btnNewSegmentationPressed, [&] { ++newPresses; });
    QObject::connect(&list, &OCTSegmentationSelectionWidget::btnDeleteSegmentationPressed, [&] { ++deletePresses; });
    QTest::mouseClick(&newButton(), Qt::LeftButton);
    EXPECT_EQ(newPresses, 1);
    QTest::mouseClick(&deleteButton(), Qt::LeftButton);
    EXPECT_EQ(deletePresses, 1);
}

TEST_F(SegmentationList, AReceiverMayRefillTheListWhileAClickIsAnnounced)
{
    // As the modules do: the click clears the views, lists the scan's
    // segmentations afresh and selects the announced one.
    const OCTScanPtr scan = volume("a");
    study.addSegmentation(scan, "First");
    const OCTScanSegPtr second = study.addSegmentation(scan, "Second");
    list.updateList(scan);
    QObject::connect(&list, &OCTSegmentationSelectionWidget::segmentationSelected,
                     [&](const OCTScanSegPtr& segmentation) {
                         // The null scan empties the list while its own click signal is still
                         // being delivered, so the clicked row is gone when control returns to the
                         // widget. The code that emits must not touch that row afterwards.
                         list.updateList(OCTScanPtr());
                         list.updateList(scan);
                         // Does not start the receiver again, because selecting from outside
                         // announces nothing.
                         list.setSelectedSegmentation(segmentation);
                     });
    clickRow(entries(), rowOf(entries(), "Second"));
    // The double click runs the same refill once more for each of its click signals, now on rows
    // that the first click had already rebuilt.
    clickRow(entries(), rowOf(entries(), "Second"), true);
    EXPECT_EQ(list.getSelectedSegmentation(), second);
    EXPECT_EQ(textsOf(entries()), study.inStudyOrder({"First", "Second"}));
}

TEST(ScanList, ListsTheOCTScansOfTheCurrentStudyForOneChoice)
{
    ScanStudy study;
    const OCTScanPtr scan = study.addScan("macula", shapeOf(ExportPattern::VolumeHorizontal, 3, 8, 16));
    // Along with the scan the study gets a segmentation and a plain data item. Neither is an OCT
    // scan, so neither may appear as a row.
    study.addSegmentation(scan, "Segment");
    study.study()->addData(new Data(QStringLiteral("notes")), QStringLiteral("notes"), true);

    OCTScanSelectionWidget scans;
    QListWidget& rows = *scans.listWidget();
    EXPECT_EQ(textsOf(rows), QStringList{"macula"});
    EXPECT_EQ(rows.selectionMode(), QAbstractItemView::SingleSelection);

    // It follows the study's content and the current study by itself.
    study.addScan("disc", shapeOf(ExportPattern::CircleClockwise, 1, 8, 16));
    EXPECT_EQ(textsOf(rows), study.inStudyOrder({"macula", "disc"}));
    // Its constructor makes its own, empty study the current one. The list has to drop the rows of
    // the first study without being told.
    ScanStudy other;
    EXPECT_EQ(rows.count(), 0);
}

} // namespace
} // namespace krv::oct
