// The current patient, study and data item of the application facade: what
// a change selects below it and in which order it is announced.

#include "AppBase/AppBase.h"

#include "AppBase/AppBaseImpl.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "ChildProcess.h"
#include "Data/Study.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Writes down every announcement of the facade, events and signals alike,
// with the item that was current when it came.
class Announcements
{
public:
    // Listens on both channels, the facade's own events and the Qt signals, and writes them into
    // one log, so that their order relative to each other can be checked.
    Announcements()
    {
        AppBase* app = AppBase::instance();
        for (const char* key : keys())
            app->attach(key, &Announcements::onEvent, this);
        // The lambdas capture this but have no context object that would end the connection, so
        // the destructor has to do it.
        QObject::connect(app, &AppBase::currentPatientChanged, [this] { m_log.push_back("patient signal"); });
        QObject::connect(app, &AppBase::currentStudyChanged, [this] { m_log.push_back("study signal"); });
        QObject::connect(app, &AppBase::currentDataItemChanged, [this] { m_log.push_back("item signal"); });
    }

    ~Announcements()
    {
        AppBase* app = AppBase::instance();
        for (const char* key : keys())
            app->detach(key, &Announcements::onEvent, this);
        // Ends every connection to the facade's signals, not just the three made above, as no
        // handles to those were kept.
        QObject::disconnect(app, nullptr, nullptr, nullptr);
    }

    // Forgets what was announced so far.
    std::vector<std::string> take()
    {
        // The swap empties the log, so the next call returns only what came in between. The items
        // seen are not cleared, and seenAt() therefore counts from the start of the test.
        std::vector<std::string> log;
        log.swap(m_log);
        return log;
    }

    // The current item that each event found.
    Data* seenAt(size_t event) const { return m_seen.at(event); }

private:
    // Used for attaching and detaching alike, so the two cannot drift apart.
    static std::vector<const char*> keys()
    {
        return {AppBase::CURRENT_PATIENT_CHANGED, AppBase::CURRENT_STUDY_CHANGED,
                AppBase::CURRENT_DATA_ITEM_CHANGED};
    }

    // A static function, because the facade takes a plain function pointer; the object comes back
    // through self.
    static void onEvent(CaSubject*, void* self, const char* event, void* data)
    {
        auto* announcements = static_cast<Announcements*>(self);
        // The event brings no item along, so a listener has to ask the facade, as is done below.
        EXPECT_EQ(data, nullptr) << event;
        // Compares addresses and not text, which relies on the facade passing on the very constant
        // that was attached.
        if (event == AppBase::CURRENT_PATIENT_CHANGED) {
            announcements->m_log.push_back("patient event");
            announcements->m_seen.push_back(AppBase::getCurrentPatient().get());
        } else if (event == AppBase::CURRENT_STUDY_CHANGED) {
            announcements->m_log.push_back("study event");
            announcements->m_seen.push_back(AppBase::getCurrentStudy().get());
        } else {
            announcements->m_log.push_back("item event");
            announcements->m_seen.push_back(AppBase::getCurrentDataItem().get());
        }
    }

    std::vector<std::string> m_log;
    // Plain pointers that hold no reference, so that recording does not change the reference
    // counts the tests check. They are only compared.
    std::vector<Data*> m_seen;
};

using Log = std::vector<std::string>;

// The full sequence of a patient change: from the top down, and on each level the event before the
// signal.
const Log patientStudyItem = {"patient event", "patient signal", "study event",
                              "study signal",  "item event",     "item signal"};
const Log studyAndItem = {"study event", "study signal", "item event", "item signal"};

// The items are named after the study, for example first-item0 and first-item1. With a count of
// zero the study stays empty.
DataPointer<Study> studyWithItems(const QString& id, int items)
{
    DataPointer<Study> study(new Study);
    study->setId(id);
    for (int i = 0; i < items; ++i) {
        auto* item = new Data(id + QString("-item%1").arg(i));
        study->addChild(item, true);
    }
    return study;
}

// A patient with two studies that hold items.
DataPointer<Patient> patientWithTwoStudies()
{
    DataPointer<Patient> patient(new Patient);
    patient->setName("Ada");
    // The temporary pointer is gone at the end of the statement; from then on the study lives
    // through the patient.
    patient->addStudy(studyWithItems("first", 2).get(), true);
    patient->addStudy(studyWithItems("second", 1).get(), true);
    return patient;
}

// A new recorder is made for each test, but the facade and its current items carry over from one
// test to the next. Tests therefore set up their own start and drop its announcements with take().
class CurrentItems : public ::testing::Test
{
protected:
    Announcements announced;
};

TEST_F(CurrentItems, APatientAnnouncesItselfItsFirstStudyAndThatStudysFirstItemInOrder)
{
    const DataPointer<Patient> patient = patientWithTwoStudies();
    AppBase::setCurrentPatient(patient);

    EXPECT_EQ(announced.take(), patientStudyItem);
    EXPECT_EQ(AppBase::getCurrentPatient(), patient);
    const std::vector<Data*> studies = patient->getAllStudies();
    ASSERT_EQ(studies.size(), 2u);
    EXPECT_EQ(AppBase::getCurrentStudy(), studies.front());
    const std::vector<Data*> items = AppBase::getCurrentStudy()->getAllChildren();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(AppBase::getCurrentDataItem(), items.front());
    // Each event comes after its own change and before the next one.
    EXPECT_EQ(announced.seenAt(0), patient.get());
    EXPECT_EQ(announced.seenAt(1), studies.front());
    EXPECT_EQ(announced.seenAt(2), items.front());
}

TEST_F(CurrentItems, TheSamePatientAgainAnnouncesNothingAndKeepsStudyAndItem)
{
    const DataPointer<Patient> patient = patientWithTwoStudies();
    AppBase::setCurrentPatient(patient);
    const std::vector<Data*> studies = patient->getAllStudies();
    // The second study and no item are what a fresh selection of the patient would not give, so a
    // selection made again would show up in the checks below.
    AppBase::setCurrentStudy(studies.back());
    AppBase::setCurrentDataItem(DataPointer<Data>());
    announced.take();

    AppBase::setCurrentPatient(patient);

    EXPECT_TRUE(announced.take().empty());
    EXPECT_EQ(AppBase::getCurrentStudy(), studies.back());
    EXPECT_TRUE(AppBase::getCurrentDataItem().isNull());
}

TEST_F(CurrentItems, ANullStudyAlsoClearsTheCurrentItem)
{
    // No pointer to the patient is kept here, so the facade's own reference keeps it alive.
    AppBase::setCurrentPatient(patientWithTwoStudies());
    announced.take();

    AppBase::setCurrentStudy(DataPointer<Study>());

    EXPECT_EQ(announced.take(), studyAndItem);
    EXPECT_TRUE(AppBase::getCurrentStudy().isNull());
    EXPECT_TRUE(AppBase::getCurrentDataItem().isNull());
    // A change reaches only the levels below it; the patient above the study stays.
    EXPECT_FALSE(AppBase::getCurrentPatient().isNull());
}

TEST_F(CurrentItems, APatientWithoutStudiesOrNoPatientLeavesNoStudyAndNoItemOfThePreviousOne)
{
    struct Case
    {
        const char* what;
        DataPointer<Patient> next;
    };
    const std::vector<Case> cases = {
        {"a patient without studies", DataPointer<Patient>(new Patient)},
        {"no patient", DataPointer<Patient>()},
    };
    for (const Case& c : cases) {
        // Each case starts with a study and an item selected, so that there is something of the
        // previous patient to clear.
        AppBase::setCurrentPatient(patientWithTwoStudies());
        announced.take();

        AppBase::setCurrentPatient(c.next);

        // All three levels are announced, also when the study and the item change to none.
        EXPECT_EQ(announced.take(), patientStudyItem) << c.what;
        EXPECT_EQ(AppBase::getCurrentPatient(), c.next) << c.what;
        EXPECT_TRUE(AppBase::getCurrentStudy().isNull()) << c.what;
        EXPECT_TRUE(AppBase::getCurrentDataItem().isNull()) << c.what;
    }
}

TEST_F(CurrentItems, AStudySelectsItsFirstDataOrProcessDataItemOrNone)
{
    struct Case
    {
        const char* what;
        DataPointer<Study> study;
        bool hasItem;
    };
    // Holds no plain data item, only process data, which has to be selected just the same.
    DataPointer<Study> processOnly(new Study);
    processOnly->addChild(new ProcessData, true);
    const std::vector<Case> cases = {
        {"data items", studyWithItems("s", 3), true},
        {"process data only", processOnly, true},
        {"nothing", studyWithItems("empty", 0), false},
    };
    // An item is current before, so that "none" is a change too.
    AppBase::setCurrentStudy(studyWithItems("before", 1));
    for (const Case& c : cases) {
        announced.take();
        AppBase::setCurrentStudy(c.study);

        EXPECT_EQ(announced.take(), studyAndItem) << c.what;
        const std::vector<Data*> children = c.study->getAllChildren();
        // For the empty study front() is not evaluated, which matters because calling it on an
        // empty vector is undefined.
        const Data* expected = c.hasItem ? children.front() : nullptr;
        EXPECT_EQ(AppBase::getCurrentDataItem().get(), expected) << c.what;
    }
}

TEST_F(CurrentItems, OnlyARealChangeOfTheItemIsAnnounced)
{
    const DataPointer<Data> item(new Data("scan"));
    AppBase::setCurrentDataItem(item);
    EXPECT_EQ(announced.take(), Log({"item event", "item signal"}));
    AppBase::setCurrentDataItem(item);
    EXPECT_TRUE(announced.take().empty());
    // One reference is the local pointer and the other the facade's. Setting the same item twice
    // has not added a third.
    EXPECT_EQ(item->getRefCount(), 2) << "the facade holds one reference";

    AppBase::setCurrentDataItem(DataPointer<Data>());
    EXPECT_EQ(announced.take(), Log({"item event", "item signal"}));
    EXPECT_EQ(item->getRefCount(), 1);
}

TEST(MainWindow, TheBusyCursorIsSetOnTheMainWindowAndNothingHappensOnceItIsGone)
{
    AppBaseImpl* impl = AppBase::instance()->implementation();
    // Held by a pointer so that the window can be destroyed in the middle of the test.
    auto window = std::make_unique<QWidget>();
    impl->setMainWindow(window.get());
    ASSERT_EQ(AppBase::instance()->getMainWindow(), window.get());

    AppBase::setBusyCursor();
    // The attribute is set once a widget has a cursor of its own, which tells it from one
    // inherited from a parent.
    EXPECT_TRUE(window->testAttribute(Qt::WA_SetCursor));
    EXPECT_EQ(window->cursor().shape(), Qt::WaitCursor);
    AppBase::resetCursor();
    EXPECT_EQ(window->cursor().shape(), Qt::ArrowCursor);

    window.reset();
    // The facade notices the destruction by itself; nobody has told it to forget the window. The
    // two calls below have nothing to check but that they return.
    EXPECT_EQ(AppBase::instance()->getMainWindow(), nullptr);
    AppBase::setBusyCursor();
    AppBase::resetCursor();
    impl->setMainWindow(nullptr);
}

TEST(Facade, ADeletedFacadeLeavesNoInstanceBehind)
{
    // In a child process: the facade of this program must stay.
    const int code = krv::test::exitCodeInChild<std::logic_error>([] {}, [] {
        {
            // Constructing a facade makes it the instance. The inner block destroys it before the
            // second half of the test begins.
            AppBase other;
            AppBase::setCurrentDataItem(DataPointer<Data>(new Data("x")));
            // The checks throw because only an exit code comes back from the child; an expectation
            // that failed there would not be seen here.
            if (AppBase::instance() != &other || AppBase::getCurrentDataItem().isNull())
                throw std::logic_error("the new facade is not the instance");
        }
        // Without a facade the setter has to do nothing, and the getter has to return a null
        // pointer.
        AppBase::setCurrentDataItem(DataPointer<Data>(new Data("y")));
        if (AppBase::instance() || !AppBase::getCurrentDataItem().isNull())
            throw std::logic_error("a deleted facade is still reached");
    });
    EXPECT_EQ(code, 2) << "0: a check failed, 1: something else was thrown";
}

} // namespace
