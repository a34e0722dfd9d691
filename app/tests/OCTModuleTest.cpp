// The base of the OCT tabs: choosing scans and segmentations through the
// control panel, creating and deleting segmentations in the current study,
// and handing scan and segmentation over between tabs through the holder.
// The tab under test shows nothing itself; it records what it was asked to
// show, as a viewer would hold it.

#include "OCTModule.h"

#include "OCTTabFixture.h"

#include "view/OCTScanControlWidget.h"

#include "AppBase/AppBase.h"
#include "Base/Clock.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "ListRows.h"
#include "ModalDriver.h"
#include "QtPrinters.h"
#include "ScriptedDialogs.h"

#include <QAbstractButton>
#include <QListWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace krv::oct {
namespace {

using krv::test::ModalDriver;
using krv::test::ScriptedDialogs;
using test::clickRow;
using test::recordingBox;
using test::rowOf;
using test::textsOf;

// Holds what it was last asked to show, as the viewer of a tab would.
class RecordingTab : public OCTModule
{
public:
    RecordingTab(OCTDataHolder* holder, const QString& name) : OCTModule(holder, name), m_widget(new QWidget)
    {
        (new QVBoxLayout(m_widget.get()))->addWidget(m_controlWidget);
    }

    QWidget* getMainWidget() override { return m_widget.get(); }

    void setOCTScan(OCTScanPtr oct) override
    {
        shownScan = oct;
        shownSegmentation.reset();
    }
    void setOCTScanSegmentation(OCTScanSegPtr octSeg) override
    {
        EXPECT_TRUE(shownScan && octSeg->getOCTScan() && shownScan->getGUID() == octSeg->getOCTScan()->getGUID())
            << "layers of " << octSeg->getId().toStdString() << " over another scan";
        shownSegmentation = octSeg;
    }
    void clearOCT() override
    {
        shownScan.reset();
        shownSegmentation.reset();
    }

    OCTScanControlWidget& panel() const { return *m_controlWidget; }
    const OCTScanPtr& scan() const { return currentOCT(); }
    const OCTScanSegPtr& segmentation() const { return currentSegmentation(); }

    // What the tab shows: "<scan id>/<segmentation id>", "-" for nothing.
    QString shown() const
    {
        return (shownScan ? shownScan->getId() : QStringLiteral("-")) + QLatin1Char('/')
               + (shownSegmentation ? shownSegmentation->getId() : QStringLiteral("-"));
    }

    OCTScanPtr shownScan;
    OCTScanSegPtr shownSegmentation;

private:
    std::unique_ptr<QWidget> m_widget;
};

class OCTTabs : public test::OCTTabFixture
{
protected:
    OCTTabs()
    {
        scan1 = volume("scan1");
        scan2 = volume("scan2");
        seg1 = study.addSegmentation(scan1, "seg1");
        seg2 = study.addSegmentation(scan2, "seg2");
        first = addTab(new RecordingTab(&holder, "First"));
        second = addTab(new RecordingTab(&holder, "Second"));
    }

    // A double click on the scan's row, then a click on the segmentation's.
    static void choose(RecordingTab& tab, const QString& scanId, const QString& segmentationId = QString())
    {
        QListWidget& scans = test::scanRows(tab.panel());
        clickRow(scans, rowOf(scans, scanId), true);
        if (segmentationId.isEmpty())
            return;
        QListWidget& segmentations = test::segmentationRows(tab.panel());
        clickRow(segmentations, rowOf(segmentations, segmentationId));
    }

    static QString selectedSegmentation(const RecordingTab& tab)
    {
        const QList<QListWidgetItem*> rows = test::segmentationRows(tab.panel()).selectedItems();
        return rows.size() == 1 ? rows.first()->text() : QStringLiteral("-");
    }

public:
    OCTScanPtr scan1;
    OCTScanPtr scan2;
    OCTScanSegPtr seg1;
    OCTScanSegPtr seg2;
    RecordingTab* first = nullptr;
    RecordingTab* second = nullptr;
};

TEST_F(OCTTabs, TheFirstActivationOfATabTakesOverWhatTheTabBeforeLeft)
{
    activate("First");
    EXPECT_EQ(first->shown(), "-/-");
    choose(*first, "scan1", "seg1");
    EXPECT_EQ(first->shown(), "scan1/seg1");

    activate("Second");
    EXPECT_EQ(first->shown(), "-/-");
    EXPECT_EQ(second->shown(), "scan1/seg1");
    EXPECT_EQ(second->scan(), scan1);
    EXPECT_EQ(second->segmentation(), seg1);
    EXPECT_EQ(selectedSegmentation(*second), "seg1");
    EXPECT_EQ(textsOf(test::segmentationRows(second->panel())), QStringList({"seg1"}));
}

// The user leaves the first tab for the patient manager, something happens
// there, and the user comes back to the first tab (which compares the study
// with the one it saw) and then goes on to the second (whose first
// activation compares nothing).
TEST_F(OCTTabs, ComingBackShowsTheSameItemsOnlyWhileTheStudyStillHoldsThem)
{
    struct Case
    {
        const char* what;
        std::function<void(OCTTabs&)> meanwhile;
        QString shown;
    };
    const std::vector<Case> cases = {
        {"nothing", [](OCTTabs&) {}, "scan1/seg1"},
        {"another study",
         [](OCTTabs& t) {
             DataPointer<Study> other(new Study);
             other->setId("other");
             AppBase::getCurrentPatient()->addStudy(other.get(), true);
             AppBase::setCurrentStudy(other);
         },
         "-/-"},
        {"no study", [](OCTTabs&) { AppBase::setCurrentStudy(DataPointer<Study>()); }, "-/-"},
        {"the segmentation deleted", [](OCTTabs& t) { t.study.study()->removeProcessData(t.seg1.get()); },
         "scan1/-"},
        {"the scan deleted", [](OCTTabs& t) { t.study.study()->removeData(t.scan1.get()); }, "-/-"},
        // Last: the fixture's items are the old ones from now on.
        {"the patient loaded anew", [](OCTTabs& t) { t.study.reload(); }, "-/-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        activate("First");
        choose(*first, "scan1", "seg1");
        ASSERT_EQ(first->shown(), "scan1/seg1");
        activate("Patients");
        c.meanwhile(*this);

        activate("First");
        EXPECT_EQ(first->shown(), c.shown);
        activate("Second");
        EXPECT_EQ(second->shown(), c.shown);

        // Back to the fixture's study for the next case.
        activate("Patients");
        AppBase::setCurrentStudy(study.study());
        if (!study.study()->hasChild("scan1"))
            study.study()->addData(scan1.get(), "scan1", true);
        if (!study.study()->hasChild("seg1"))
            study.study()->addProcessData(seg1.get(), "seg1", true);
    }
}

// The user works through the OCT tabs with one patient, opens another one in
// the patient manager and does the same there, and then comes back to the
// first: each tab opens with what the last OCT tab showed of the current
// study, whichever tab saw which patient last, and never with an item of
// another patient.
TEST_F(OCTTabs, EachTabOpensWithWhatTheLastTabShowedOfTheCurrentStudyForEveryPatientInTurn)
{
    RecordingTab* const third = addTab(new RecordingTab(&holder, "Third"));
    const std::vector<RecordingTab*> tabs = {first, second, third};
    const auto shownInEachTab = [&] {
        QStringList shown;
        for (RecordingTab* tab : tabs) {
            activate(tab->name());
            shown << tab->name() + QLatin1Char(':') + tab->shown();
        }
        return shown;
    };
    const auto openPatient = [&](const test::ScanStudy& patient) {
        activate("Patients");
        patient.makeCurrent();
    };

    activate("First");
    choose(*first, "scan1", "seg1");
    EXPECT_EQ(shownInEachTab(), QStringList({"First:scan1/seg1", "Second:scan1/seg1", "Third:scan1/seg1"}));

    // Another patient, whose study every tab has yet to see.
    test::ScanStudy other;
    const OCTScanPtr scanB = other.addScan("scanB", test::shapeOf(krv::test::ExportPattern::VolumeHorizontal, 5, 16));
    other.addSegmentation(scanB, "segB");
    openPatient(other);
    EXPECT_EQ(shownInEachTab(), QStringList({"First:-/-", "Second:-/-", "Third:-/-"}))
        << "nothing of the first patient";

    // Chosen in any tab after every tab last saw the first patient.
    for (RecordingTab* chooser : tabs) {
        SCOPED_TRACE(chooser->name().toStdString());
        openPatient(study);
        EXPECT_EQ(shownInEachTab(), QStringList({"First:-/-", "Second:-/-", "Third:-/-"}));
        openPatient(other);
        activate(chooser->name());
        choose(*chooser, "scanB", "segB");
        EXPECT_EQ(shownInEachTab(), QStringList({"First:scanB/segB", "Second:scanB/segB", "Third:scanB/segB"}));
    }

    // Back to the first patient: the tabs last showed the other one's items.
    openPatient(study);
    EXPECT_EQ(shownInEachTab(), QStringList({"First:-/-", "Second:-/-", "Third:-/-"}));
    activate("Second");
    choose(*second, "scan2", "seg2");
    EXPECT_EQ(shownInEachTab(), QStringList({"First:scan2/seg2", "Second:scan2/seg2", "Third:scan2/seg2"}));
}

TEST_F(OCTTabs, ChoosingAScanKeepsTheSegmentationOnlyWhenItIsOfThatScan)
{
    activate("First");
    choose(*first, "scan1", "seg1");

    // The same scan again: shown anew, with its segmentation.
    emit first->panel().newOCTScanLoaded(scan1);
    EXPECT_EQ(first->segmentation(), seg1);
    EXPECT_EQ(first->scan(), scan1);

    // Another scan: its layers must not be drawn, run or exported on it.
    choose(*first, "scan2");
    EXPECT_EQ(first->scan(), scan2);
    EXPECT_FALSE(first->segmentation());
    EXPECT_EQ(first->shown(), "scan2/-");

    // A segmentation brings its own scan along, whatever was current.
    emit first->panel().segmentationSelected(seg1);
    EXPECT_EQ(first->scan(), scan1);
    EXPECT_EQ(first->segmentation(), seg1);
    EXPECT_EQ(first->shown(), "scan1/seg1");

    // Highlighting a scan that is not loaded leaves no scan and keeps the
    // segmentation for the next scan that comes.
    emit first->panel().OCTScanDeselected();
    EXPECT_FALSE(first->scan());
    EXPECT_EQ(first->segmentation(), seg1);
    EXPECT_EQ(first->shown(), "-/-");
    emit first->panel().newOCTScanLoaded(scan2);
    EXPECT_FALSE(first->segmentation());
    EXPECT_EQ(first->shown(), "scan2/-");
}

TEST_F(OCTTabs, NewSegmentationsAreNamedByTheMinuteAndTheFirstFreeNumber)
{
    krv::Clock::setFixedTime(QDateTime(QDate(2014, 5, 12), QTime(14, 30, 59)));
    activate("First");
    choose(*first, "scan1");
    QAbstractButton& newButton = test::newSegmentationButton(first->panel());
    ASSERT_TRUE(newButton.isEnabled());

    newButton.click();
    newButton.click();
    const QStringList made = {"Segment_2014_05_12_14_30_1", "Segment_2014_05_12_14_30_2"};
    for (const QString& id : made) {
        ASSERT_TRUE(study.study()->hasChild(id)) << id.toStdString();
        EXPECT_TRUE(study.study()->isProcessDataPersistent(id));
    }
    // The newest is current, shown and selected in the list.
    EXPECT_EQ(first->shown(), "scan1/Segment_2014_05_12_14_30_2");
    EXPECT_EQ(selectedSegmentation(*first), "Segment_2014_05_12_14_30_2");
    EXPECT_EQ(first->segmentation()->getOCTScan(), scan1);
    QStringList listed = textsOf(test::segmentationRows(first->panel()));
    listed.sort();
    EXPECT_EQ(listed, QStringList({"Segment_2014_05_12_14_30_1", "Segment_2014_05_12_14_30_2", "seg1"}));

    // A deleted name is taken again; another minute starts at 1.
    study.study()->removeProcessData(made.first());
    newButton.click();
    EXPECT_TRUE(study.study()->hasChild(made.first()));
    krv::Clock::setFixedTime(QDateTime(QDate(2014, 5, 12), QTime(14, 31)));
    newButton.click();
    EXPECT_TRUE(study.study()->hasChild("Segment_2014_05_12_14_31_1"));
}

TEST_F(OCTTabs, ANewSegmentationNeedsAScanAStudyAndAFreeName)
{
    krv::Clock::setFixedTime(QDateTime(QDate(2014, 5, 12), QTime(14, 30)));
    activate("First");
    QStringList seen;
    {
        ModalDriver driver;
        driver.then(recordingBox(seen));
        emit first->panel().btnNewSegmentationPressed();
    }
    EXPECT_EQ(seen, QStringList({"Error Creating a New Segmentation / Creating a new segmentation failed because "
                                 "the current OCT is null"}));

    // Every name of the minute taken: a 1000th of the same name would make
    // deleting by name ambiguous.
    choose(*first, "scan1");
    for (int n = 1; n <= 999; ++n) {
        DataPointer<ProcessData> taken(new ProcessData);
        taken->setId(QString("Segment_2014_05_12_14_30_%1").arg(n));
        study.study()->addProcessData(taken.get(), taken->getId(), false);
    }
    const int taken = study.study()->dataCount();
    seen.clear();
    {
        ModalDriver driver;
        driver.then(recordingBox(seen));
        emit first->panel().btnNewSegmentationPressed();
    }
    EXPECT_EQ(seen, QStringList({"Error Creating a New Segmentation / Adding a new segmentation failed:\nEvery "
                                 "segmentation name of this minute is taken; try again in a minute."}));
    EXPECT_EQ(study.study()->dataCount(), taken);
    EXPECT_EQ(first->segmentation(), OCTScanSegPtr());

    AppBase::setCurrentStudy(DataPointer<Study>());
    seen.clear();
    {
        ModalDriver driver;
        driver.then(recordingBox(seen));
        emit first->panel().btnNewSegmentationPressed();
    }
    EXPECT_EQ(seen, QStringList({"Error Creating a New Segmentation / Getting the current study failed."}));
    EXPECT_EQ(study.study()->dataCount(), taken);
}

TEST_F(OCTTabs, DeletingASegmentationCurrentOrNotLeavesTheScanShownWithoutOne)
{
    struct Case
    {
        const char* what;
        std::function<void(OCTTabs&, const OCTScanSegPtr& other)> remove;
        const char* removed;
    };
    const std::vector<Case> cases = {
        {"the current one, chosen and deleted in the list",
         [](OCTTabs& t, const OCTScanSegPtr&) { test::deleteSegmentationButton(t.first->panel()).click(); }, "seg1"},
        {"another one", [](OCTTabs& t, const OCTScanSegPtr& other) { emit t.first->panel().deleteSegment(other); },
         "segA"},
    };
    activate("First");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const OCTScanSegPtr other = study.addSegmentation(scan1, "segA");
        choose(*first, "scan1", "seg1");
        ASSERT_EQ(first->segmentation(), seg1);
        {
            ScriptedDialogs dialogs;
            dialogs.answerWith(QMessageBox::Yes);
            c.remove(*this, other);
        }

        EXPECT_FALSE(study.study()->hasChild(c.removed));
        EXPECT_FALSE(first->segmentation());
        EXPECT_EQ(first->scan(), scan1);
        EXPECT_EQ(first->shown(), "scan1/-");
        EXPECT_FALSE(textsOf(test::segmentationRows(first->panel())).contains(c.removed));
        if (!study.study()->hasChild("seg1"))
            study.study()->addProcessData(seg1.get(), "seg1", true);
        study.study()->removeProcessData(QString("segA"));
    }

    AppBase::setCurrentStudy(DataPointer<Study>());
    QStringList seen;
    {
        ScriptedDialogs dialogs;
        dialogs.answerWith(QMessageBox::Yes);
        ModalDriver driver;
        driver.then(recordingBox(seen));
        emit first->panel().deleteSegment(seg1);
    }
    EXPECT_EQ(seen, QStringList({"Error Removing the Segmentation / Removing the segmentation from to study "
                                 "failed:\nThere is no current study."}));
    EXPECT_TRUE(study.study()->hasChild("seg1"));
}

// A segmentation holds the corrections made by hand: Delete asks first, and
// only Yes throws it away.
TEST_F(OCTTabs, DeleteAsksFirstAndOnlyYesDeletes)
{
    const struct
    {
        QMessageBox::StandardButton answer;
        bool deleted;
        const char* shown;
    } cases[] = {{QMessageBox::No, false, "scan1/seg1"}, {QMessageBox::Yes, true, "scan1/-"}};
    activate("First");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deleted ? "Yes" : "No");
        choose(*first, "scan1", "seg1");
        ASSERT_EQ(first->segmentation(), seg1);
        ScriptedDialogs dialogs;
        dialogs.answerWith(c.answer);
        test::deleteSegmentationButton(first->panel()).click();

        ASSERT_EQ(dialogs.questions().size(), 1u);
        const krv::UserDialogs::Question& question = dialogs.questions().front();
        EXPECT_EQ(question.title, "Delete Segmentation?");
        EXPECT_TRUE(question.text.contains("\"seg1\"")) << question.text.toStdString();
        EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(question.defaultButton, QMessageBox::No);
        EXPECT_EQ(question.parent, first->getMainWidget());

        EXPECT_EQ(study.study()->hasChild("seg1"), !c.deleted);
        EXPECT_EQ(first->segmentation(), c.deleted ? OCTScanSegPtr() : seg1);
        EXPECT_EQ(first->shown(), c.shown);
        EXPECT_EQ(textsOf(test::segmentationRows(first->panel())).contains("seg1"), !c.deleted);
    }
}

TEST_F(OCTTabs, AScanThatCannotBeLoadedStaysCurrentAndEachFailureHasItsBox)
{
    const OCTScanPtr broken(new OCTScan);
    broken->setUri("OCTScanURI", krv::URI("file++hra:/nowhere/export.xml?seriesId=1"));
    study.study()->addData(broken.get(), "broken", true);
    activate("First");

    QStringList seen;
    {
        ModalDriver driver;
        driver.then(recordingBox(seen)).then(recordingBox(seen));
        emit first->panel().newOCTScanLoaded(broken);
    }
    ASSERT_EQ(seen.size(), 2);
    EXPECT_TRUE(seen[0].startsWith("Error Loading the OCT / Loading the OCT failed:\n")) << seen[0].toStdString();
    EXPECT_TRUE(seen[1].startsWith("Error Setting the OCT / Setting the OCT in the controll widget failed:\n"))
        << seen[1].toStdString();
    EXPECT_EQ(first->scan(), broken);
    EXPECT_EQ(first->shown(), "broken/-");
}

} // namespace
} // namespace krv::oct
