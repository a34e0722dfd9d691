/*
 * Tests how CaSubject keeps, calls and drops its observers. Callbacks append a line to the shared
 * list calls, and each test compares that list with the expected sequence, so the order of calls
 * is checked as well as their number. The later tests change the attachments from inside a running
 * notification, throw out of one, and destroy or copy the subject.
 */
#include "Base/CaSubject.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Events are matched by address, so attach, detach and notify must all be given these same
// pointers.
const char* const CHANGED = "CHANGED";
const char* const OTHER = "OTHER";

class Subject : public CaSubject
{
};

// Every call lands here as "name:event".
std::vector<std::string> calls;

struct Observer
{
    std::string name;
    void onEvent(CaSubject*, void* userData, const char* event, void*)
    {
        calls.push_back(name + ":" + event);
    }
};

struct DerivedObserver : Observer
{
};

// User data must point to a null-terminated name; a null pointer would be undefined behaviour in
// the string constructor.
void record(CaSubject*, void* userData, const char* event)
{
    calls.push_back(std::string(static_cast<const char*>(userData)) + ":" + event);
}

// The form with call data; null is spelled out so that a notification without data can be told
// from one with an empty text.
void recordCallData(CaSubject*, void*, const char* event, void* callData)
{
    calls.push_back(std::string(event) + "=" + (callData ? static_cast<const char*>(callData) : "null"));
}

class CaSubjectTest : public testing::Test
{
protected:
    void SetUp() override { calls.clear(); }
    // The fixture's subject is destroyed after the locals of a test body, and its destructor
    // notifies DELETED. A local observer attached to that event would be called when it no longer
    // exists.
    Subject subject;
};

} // namespace

TEST_F(CaSubjectTest, EqualAttachmentsAreKeptOnce)
{
    char a[] = "a";
    char b[] = "b";
    subject.attach(CHANGED, &record, a);
    subject.attach(CHANGED, &record, a);  // same: ignored
    subject.attach(OTHER, &record, a);    // other event: a second attachment
    subject.attach(CHANGED, &record, b);  // other user data: a third
    subject.attach(CHANGED, &recordCallData, a);
    subject.attach(CHANGED, &recordCallData, a);

    char data[] = "d";
    subject.notify(CHANGED, data);
    // Five attachments to CHANGED leave three entries, called in the order they were first
    // attached, whichever of the two callback forms they use.
    EXPECT_EQ(calls, (std::vector<std::string>{"a:CHANGED", "b:CHANGED", "CHANGED=d"}));
    calls.clear();
    subject.notify(OTHER);
    EXPECT_EQ(calls, std::vector<std::string>{"a:OTHER"});
}

TEST_F(CaSubjectTest, KeysMatchByPointerNotByText)
{
    char a[] = "a";
    subject.attach(CHANGED, &record, a);
    // The string holds the same characters at another address, so notifying with it reaches
    // nobody.
    const std::string sameText = CHANGED;
    subject.notify(sameText.c_str());
    EXPECT_TRUE(calls.empty());
    subject.notify(CHANGED);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(CaSubjectTest, MemberCallbacksMatchReceiverMemberAndUserData)
{
    Observer first{"first"};
    Observer second{"second"};
    DerivedObserver derived;
    derived.name = "derived";
    char tag[] = "t";
    subject.attach(CHANGED, &first, &Observer::onEvent);
    subject.attach(CHANGED, &first, &Observer::onEvent);       // equal: ignored
    subject.attach(CHANGED, &second, &Observer::onEvent);
    subject.attach(CHANGED, &first, &Observer::onEvent, tag);  // other user data
    subject.attach(CHANGED, &derived, &Observer::onEvent);     // member of a base class
    subject.notify(CHANGED);
    EXPECT_EQ(calls, (std::vector<std::string>{"first:CHANGED", "second:CHANGED", "first:CHANGED",
                                               "derived:CHANGED"}));

    calls.clear();
    // Detaching without user data removes only the attachment made without it. The one carrying
    // tag stays, which is why "first" is still called below, after "second".
    subject.detach(CHANGED, &first, &Observer::onEvent);
    subject.detach(CHANGED, &derived, &Observer::onEvent);
    subject.detach(OTHER, &second, &Observer::onEvent);  // not attached: nothing changes
    subject.notify(CHANGED);
    EXPECT_EQ(calls, (std::vector<std::string>{"second:CHANGED", "first:CHANGED"}));
}

TEST_F(CaSubjectTest, DetachByUserDataRemovesEveryMatchingAttachment)
{
    char a[] = "a";
    char b[] = "b";
    Observer observer{"member"};
    subject.attach(CHANGED, &record, a);
    subject.attach(OTHER, &record, a);
    subject.attach(CHANGED, &observer, &Observer::onEvent, a);
    subject.attach(CHANGED, &record, b);
    // User data alone is the criterion here: the call crosses events and takes free functions and
    // members alike, three attachments in all. Only the one with b is left.
    subject.detach(a);
    subject.detach(a);  // already detached: nothing more
    subject.notify(CHANGED);
    subject.notify(OTHER);
    EXPECT_EQ(calls, std::vector<std::string>{"b:CHANGED"});

}

namespace {

// Observers that change the subject's list while it notifies.
struct Reentrant
{
    Subject* subject = nullptr;
    std::string name;
    // Must be set before attachTarget or detachTarget runs, since both read its name.
    Reentrant* target = nullptr;  // whom to detach or attach

    void detachSelf(CaSubject*, void*, const char* event, void*)
    {
        subject->detach(CHANGED, this, &Reentrant::detachSelf);
        calls.push_back(name + " detached itself");
    }
    void attachTarget(CaSubject*, void*, const char*, void*)
    {
        subject->attach(CHANGED, target, &Reentrant::log);
        calls.push_back(name + " attached " + target->name);
    }
    void log(CaSubject*, void*, const char* event, void*) { calls.push_back(name + ":" + event); }
    void notifyOther(CaSubject*, void*, const char*, void*)
    {
        calls.push_back(name + " notifies OTHER");
        subject->notify(OTHER);
        calls.push_back(name + " back");
    }
    void detachTarget(CaSubject*, void*, const char*, void*)
    {
        // Only an attachment of notifyOther is removed, so the target must have been attached with
        // that member.
        subject->detach(CHANGED, target, &Reentrant::notifyOther);
        calls.push_back(name + " detached " + target->name);
    }
};

} // namespace

TEST_F(CaSubjectTest, CallbackDetachingItselfFinishesAndLaterOnesStillRun)
{
    Reentrant self{&subject, "self"};
    Reentrant later{&subject, "later"};
    subject.attach(CHANGED, &self, &Reentrant::detachSelf);
    subject.attach(CHANGED, &later, &Reentrant::log);
    subject.notify(CHANGED);
    EXPECT_EQ(calls, (std::vector<std::string>{"self detached itself", "later:CHANGED"}));

    calls.clear();
    subject.notify(CHANGED);
    EXPECT_EQ(calls, std::vector<std::string>{"later:CHANGED"});
    // Detached for good: attaching it again works.
    subject.attach(CHANGED, &self, &Reentrant::detachSelf);
    calls.clear();
    subject.notify(CHANGED);
    // The new attachment goes to the end of the list, so the order is now reversed.
    EXPECT_EQ(calls, (std::vector<std::string>{"later:CHANGED", "self detached itself"}));
}

TEST_F(CaSubjectTest, CallbackAttachedDuringNotifyRunsInTheSameNotification)
{
    Reentrant added{&subject, "added"};
    Reentrant adder{&subject, "adder", &added};
    subject.attach(CHANGED, &adder, &Reentrant::attachTarget);
    subject.notify(CHANGED);
    // The walk has not ended when the new entry is appended, so it reaches that entry too.
    EXPECT_EQ(calls, (std::vector<std::string>{"adder attached added", "added:CHANGED"}));
}

TEST_F(CaSubjectTest, EntryDetachedInANestedNotifyIsUnlinkedOnlyAfterTheOutermost)
{
    // The outer notification is inside "outer" when the nested one detaches
    // it; its list entry must survive until the outer walk has moved on.
    Reentrant outer{&subject, "outer"};
    Reentrant detacher{&subject, "detacher", &outer};
    Reentrant after{&subject, "after"};
    subject.attach(CHANGED, &outer, &Reentrant::notifyOther);
    subject.attach(OTHER, &detacher, &Reentrant::detachTarget);
    subject.attach(CHANGED, &after, &Reentrant::log);
    // The walk calls outer, which notifies OTHER; detacher then removes outer from CHANGED,
    // control returns into outer, and the walk must still find its way from that entry to after.
    subject.notify(CHANGED);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer notifies OTHER", "detacher detached outer",
                                               "outer back", "after:CHANGED"}));
    calls.clear();
    subject.notify(CHANGED);
    EXPECT_EQ(calls, std::vector<std::string>{"after:CHANGED"});
}

TEST_F(CaSubjectTest, ThrowingCallbackLeavesTheSubjectUsable)
{
    static const auto thrower = [](CaSubject*, void*, const char*) { throw std::runtime_error("x"); };
    char a[] = "a";
    // Unary plus turns the captureless lambda into a plain function pointer, the form in which
    // record is passed too.
    subject.attach(CHANGED, +thrower);
    subject.attach(CHANGED, &record, a);
    EXPECT_THROW(subject.notify(CHANGED), std::runtime_error);
    // No notification counts as running any more: a detach takes effect at once.
    subject.detach(CHANGED, +thrower);
    subject.notify(CHANGED);
    // A single entry also shows that the exception ended the first notification before record was
    // reached.
    EXPECT_EQ(calls, std::vector<std::string>{"a:CHANGED"});
}

TEST(CaSubjectLifetime, DestroyingNotifiesDeletedWithNullDataThenReleasesAll)
{
    calls.clear();
    {
        Subject subject;
        char a[] = "a";
        Observer observer{"member"};
        subject.attach(CaSubject::DELETED, &recordCallData);
        subject.attach(CHANGED, &record, a);
        subject.attach(CHANGED, &observer, &Observer::onEvent);
        subject.detach(CHANGED, &record, a);
    }
    // Destruction calls only the observers of DELETED; the member callback still attached to
    // CHANGED stays silent.
    EXPECT_EQ(calls, std::vector<std::string>{"CaSubject::DELETED=null"});
    EXPECT_STREQ(CaSubject::DELETED, "CaSubject::DELETED");
}

TEST(CaSubjectLifetime, CopyIsANewSubjectWithoutObservers)
{
    calls.clear();
    char a[] = "a";
    Subject original;
    original.attach(CHANGED, &record, a);
    Subject copy(original);
    copy.notify(CHANGED);
    EXPECT_TRUE(calls.empty());

    Subject assigned;
    char b[] = "b";
    assigned.attach(CHANGED, &record, b);
    // Assignment leaves the target's own observers in place and takes none from the source, so b
    // is called once and a only through original.
    assigned = original;
    assigned.notify(CHANGED);
    original.notify(CHANGED);
    EXPECT_EQ(calls, (std::vector<std::string>{"b:CHANGED", "a:CHANGED"}));
}
