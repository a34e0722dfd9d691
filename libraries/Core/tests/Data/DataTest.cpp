/*
 * Exercises the base class of the items through TestItem, ProcessData and UnknownData: class ids
 * and creation, copying, reference counts, links between parents and children, and URIs.
 * Announcements records the signals and events of watched items as text lines in the order they
 * come, and take() hands them over and starts afresh, so a check sees what happened since the
 * previous take(). Items from held() carry a reference of the test that has to be given back with
 * unref(). Items on the stack must not reach 0 through unref(), which would delete them, so their
 * counts are lowered with unrefNoDelete().
 */
#include "Data/Data.h"

#include "Announcements.h"
#include "Base/CaFactory.h"
#include "Base/Settings.h"
#include "Data/ProcessData.h"
#include "Data/UnknownData.h"
#include "QtPrinters.h"
#include "TestItem.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using krv::test::Announcements;
using Lines = std::vector<std::string>;

namespace {

// An item held by the test for its whole life, as a data pointer would.
template <class T = TestItem>
T* held(const QString& id)
{
    T* item = new T;
    item->setId(id);
    // New items start at 0, so this makes the test a holder. Without it, an item would be deleted
    // when its last parent lets it go, while the test still uses it.
    item->ref();
    return item;
}

// The two items in the order of their GUIDs.
std::pair<TestItem*, TestItem*> inGuidOrder(TestItem* a, TestItem* b)
{
    // The order of creation says nothing about the order of the GUIDs, so tests that depend on the
    // latter ask here.
    return a->getGUID() < b->getGUID() ? std::make_pair(a, b) : std::make_pair(b, a);
}

} // namespace

TEST(Data, ConstantsHoldTheirTexts)
{
    EXPECT_STREQ(Data::CONTENT_CHANGED, "Data::CONTENT_CHANGED");
    EXPECT_STREQ(Data::CHILD_ADDED, "Data::CHILD_ADDED");
    EXPECT_STREQ(Data::CHILD_REMOVED, "Data::CHILD_REMOVED");
    EXPECT_STREQ(Data::CHILD_RENAMED, "Data::CHILD_RENAMED");
    EXPECT_EQ(Data::DATA_VERSION, 3);

    // The text is not always the name of the constant: idInUseError and
    // unableToCreateValidUriError hold a capital letter after the colons. That is why the table
    // spells both sides out.
    const std::pair<const std::string&, const char*> ids[] = {
        {Data::noSuchIdError, "Data::noSuchIdError"},
        {Data::idInUseError, "Data::IdInUseError"},
        {Data::unableToCreateValidUriError, "Data::UnableToCreateValidUriError"},
        {Data::uriNotValidError, "Data::uriNotValidError"},
        {Data::invalidIdError, "Data::invalidIdError"},
        {Data::dataAlreadyAddedError, "Data::dataAlreadyAddedError"},
        {Data::invalidDataError, "Data::invalidDataError"},
        {Data::dataNotFoundError, "Data::dataNotFoundError"},
    };
    for (const auto& id : ids)
        EXPECT_EQ(id.first, id.second);
}

TEST(Data, ClassIdsAnswerForTheClassAndItsBases)
{
    Data data;
    ProcessData process;
    UnknownData unknown("FutureItem");
    TestItem test;

    struct Case
    {
        // A reference, so the four items above must outlive the table.
        const Data& item;
        const char* classId;
        // Class ids separated by single blanks, which split(' ') turns into one check each.
        const char* accepted;
        const char* rejected;
    };
    // The rejected ids include "data", as matching is case sensitive, and "FutureItem", as an
    // UnknownData does not answer to the class id it was made for.
    const Case cases[] = {
        {data, "Data", "Data", "ProcessData UnknownData TestItem Patient data"},
        {process, "ProcessData", "ProcessData Data", "UnknownData TestItem Patient"},
        {unknown, "UnknownData", "UnknownData Data", "FutureItem ProcessData TestItem"},
        {test, "TestItem", "TestItem Data", "ProcessData UnknownData"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.item.getClassId().toStdString(), c.classId);
        for (const QString& id : QString(c.accepted).split(' '))
            EXPECT_TRUE(c.item.isA(id)) << c.classId << " isA " << id.toStdString();
        for (const QString& id : QString(c.rejected).split(' '))
            EXPECT_FALSE(c.item.isA(id)) << c.classId << " isA " << id.toStdString();
    }
    EXPECT_EQ(Data::classId().toStdString(), "Data");
}

TEST(Data, ItemsAreCreatedByRegisteredClassId)
{
    for (const char* classId : {"ProcessData", "UnknownData", "TestItem"}) {
        // The new item has no holder and a count of 0, so the unique_ptr can delete it directly
        // instead of going through unref().
        std::unique_ptr<Data> item(Data::createInstance(classId));
        ASSERT_TRUE(item) << classId;
        EXPECT_EQ(item->getClassId().toStdString(), classId);
        EXPECT_EQ(item->getRefCount(), 0);
    }
    EXPECT_EQ(Data::createInstance("NoSuchItem"), nullptr);
    EXPECT_EQ(Data::createInstance(""), nullptr);

    // The registration of the core's items happens once, whatever callers do.
    EXPECT_EQ(createProcessDataFactory(), 1);
    EXPECT_EQ(createUnknownDataFactory(), 1);
    std::unique_ptr<Data> unknown(Data::createInstance("UnknownData"));
    // The loop above has already checked that this class id gives an UnknownData, so a static_cast
    // is enough.
    EXPECT_EQ(static_cast<UnknownData&>(*unknown).realClassId(), "");
}

TEST(Data, NewItemsAndCopies)
{
    TestItem source("source");
    EXPECT_EQ(source.getId(), "source");
    EXPECT_FALSE(source.getGUID().isEmpty());
    EXPECT_NE(TestItem().getGUID(), source.getGUID());
    EXPECT_EQ(source.getRefCount(), 0);
    // -1 stands for an item that was not loaded and so has no stored version.
    EXPECT_EQ(source.getLoadedDataVersion(), -1);
    EXPECT_FALSE(source.requestsSaveBinaryData());
    EXPECT_EQ(source.childrenCount(), 0);
    EXPECT_TRUE(source.getUris().empty());

    TestItem* child = held("child");
    source.addChild(child, true);
    source.setUri("scan", krv::URI("file:/a.xml"));
    source.saveBinaryData(true);
    // Raises the count to 1, so that the copy's 0 below proves that the count is not copied.
    source.ref();

    const TestItem copy(source);
    // The GUID, the children with their flags and the URIs come across; the id and the count do
    // not.
    EXPECT_EQ(copy.getGUID(), source.getGUID());
    EXPECT_EQ(copy.getId(), "");
    EXPECT_EQ(copy.getRefCount(), 0);
    EXPECT_EQ(copy.getAllChildren(), std::vector<Data*>{child});
    EXPECT_TRUE(copy.isChildPersistent(child));
    // The test, source and copy hold one reference each.
    EXPECT_EQ(child->getRefCount(), 3);
    EXPECT_EQ(copy.getUri("scan"), krv::URI("file:/a.xml"));
    EXPECT_TRUE(copy.requestsSaveBinaryData());

    // source is on the stack, where unref() would delete it on reaching 0, so its count is lowered
    // without deletion.
    source.unrefNoDelete();
    child->unref();
}

TEST(Data, AssignmentTakesContentButKeepsIdentityAndAnnounces)
{
    Announcements announced;
    TestItem* parent = held("parent");
    TestItem* oldChild = held("old");
    TestItem* newChild = held("new");
    TestItem target("target");
    TestItem source("source");
    parent->addChild(&target, false);
    target.addChild(oldChild, true);
    source.addChild(newChild, false);
    source.setUri("scan", krv::URI("file:/a.xml"));
    // Together with the parent's reference this makes 2, the count that the assignment must leave
    // alone.
    target.ref();
    // Watching starts after the setup, so that the additions above are not recorded.
    announced.watch(target);

    target = source;
    // The whole assignment gives one signal and one event; the children that come and go are not
    // announced one by one.
    EXPECT_EQ(announced.take(), (Lines{"target contentChanged", "target event Data::CONTENT_CHANGED null"}));
    EXPECT_EQ(target.getId(), "target");
    // Unlike the id, the GUID is taken from the source.
    EXPECT_EQ(target.getGUID(), source.getGUID());
    EXPECT_EQ(target.getRefCount(), 2);
    EXPECT_EQ(target.getAllChildren(), std::vector<Data*>{newChild});
    EXPECT_EQ(oldChild->getRefCount(), 1);
    // The test, source and target hold one reference each, whereas the old child is back to the
    // test's own.
    EXPECT_EQ(newChild->getRefCount(), 3);
    EXPECT_EQ(target.getUri("scan"), krv::URI("file:/a.xml"));

    // The child that left no longer calls this item its parent.
    oldChild->setId("renamed");
    EXPECT_EQ(announced.take(), Lines{});

    target = target;
    EXPECT_EQ(announced.take(), Lines{});

    // The order matters: deleting the parent takes target from 2 to 1, and unrefNoDelete() then
    // brings it to 0. The other way round, the parent would release the last reference and delete
    // an object on the stack.
    parent->unref();
    target.unrefNoDelete();
    oldChild->unref();
    newChild->unref();
}

TEST(Data, ReferencesDecideTheItemsLife)
{
    TestItem* item = new TestItem;
    // At 0 the count stays at 0 instead of going negative.
    item->unrefNoDelete();
    EXPECT_EQ(item->getRefCount(), 0);
    EXPECT_FALSE(item->isReferenced());
    item->ref();
    item->ref();
    // Shared means more than one reference: true at 2, false again at 1.
    EXPECT_TRUE(item->isShared());
    item->unrefNoDelete();
    EXPECT_EQ(item->getRefCount(), 1);
    EXPECT_FALSE(item->isShared());
    EXPECT_EQ(TestItem::alive(), 1);
    item->unref();
    EXPECT_EQ(TestItem::alive(), 0);
}

TEST(Data, AddingAndRemovingChildrenIsAnnouncedSignalsFirst)
{
    Announcements announced;
    TestItem* p = held("p");
    // The test takes no reference to c, so p is its only holder and the removal further down
    // deletes it.
    TestItem* c = new TestItem("c");
    TestItem* other = held("other");
    announced.watch(*p);

    // Both signals come before both events. The content change carries no item, which shows as
    // null in its event.
    const Lines added = {"p childAdded c", "p contentChanged", "p event Data::CHILD_ADDED c",
                         "p event Data::CONTENT_CHANGED null"};
    EXPECT_EQ(p->addChild(c, true), CaError::nullError);
    EXPECT_EQ(announced.take(), added);
    EXPECT_EQ(p->childrenCount(), 1);
    EXPECT_EQ(c->getRefCount(), 1);

    // Adding again keeps one entry and one reference, takes the new flag and
    // announces again.
    p->addChild(c, false);
    EXPECT_EQ(announced.take(), added);
    EXPECT_EQ(p->childrenCount(), 1);
    EXPECT_EQ(c->getRefCount(), 1);
    EXPECT_FALSE(p->isChildPersistent(c));

    // Removal by pointer announces, also for an item that is no child.
    const Lines removedOther = {"p childRemoved other", "p contentChanged",
                                "p event Data::CHILD_REMOVED other", "p event Data::CONTENT_CHANGED null"};
    p->removeChild(other);
    EXPECT_EQ(announced.take(), removedOther);
    // p held no reference to this item, so it releases none and the test's own remains.
    EXPECT_EQ(other->getRefCount(), 1);

    // The removed item lives until the announcements are done.
    std::vector<std::string> seenDuringRemoval;
    // p has the only reference to c, so reading the id in this slot works only because the release
    // comes after the announcements.
    QObject::connect(p, &Data::childRemoved, [&](Data* item) {
        seenDuringRemoval.push_back(item->getId().toStdString());
    });
    p->removeChild(c);
    EXPECT_EQ(seenDuringRemoval, Lines{"c"});
    EXPECT_EQ(announced.take(), (Lines{"p childRemoved c", "p contentChanged", "p event Data::CHILD_REMOVED c",
                                       "p event Data::CONTENT_CHANGED null"}));
    EXPECT_EQ(TestItem::alive(), 2);

    // Removal by id and of all children is silent.
    TestItem* a = held("a");
    p->addChild(a, true);
    p->addChild(new TestItem("b"), true);
    // Discards the lines of the two additions, so that the next check sees the removals alone.
    announced.take();
    p->removeChild("a");
    p->removeChild("absent");
    p->removeAllChildren();
    EXPECT_EQ(announced.take(), Lines{});
    EXPECT_EQ(p->childrenCount(), 0);
    // p, other and a are left; "b" had no holder but p and went with the removal.
    EXPECT_EQ(TestItem::alive(), 3);

    // A null pointer is ignored without a word, unlike the item above that was no child but was
    // still announced.
    p->removeChild(nullptr);
    EXPECT_EQ(announced.take(), Lines{});

    p->unref();
    other->unref();
    a->unref();
}

TEST(Data, RenamingIsAnnouncedToTheParentThenByTheItem)
{
    Announcements announced;
    TestItem* p = held("p");
    TestItem* c = held("c");
    p->addChild(c, true);
    announced.watch(*p);
    announced.watch(*c);

    c->setId("c2");
    // The first two lines already carry the new id, so it is changed before the parent is told.
    // The item itself gives the signal alone, without a CONTENT_CHANGED event.
    EXPECT_EQ(announced.take(), (Lines{"p childRenamed c2", "p event Data::CHILD_RENAMED c2", "c contentChanged"}));

    TestItem* orphan = held("orphan");
    announced.watch(*orphan);
    orphan->setId("named");
    EXPECT_EQ(announced.take(), Lines{"orphan contentChanged"});

    p->unref();
    c->unref();
    orphan->unref();
}

TEST(Data, ParentLinksNeverOutliveTheParent)
{
    Announcements announced;
    using Removal = void (*)(Data& parent, Data* child);
    // Lambdas without captures convert to a plain function pointer, so the ways of losing a parent
    // fit in one table, with a name for the failure message.
    const std::pair<const char*, Removal> removals[] = {
        {"by pointer", [](Data& parent, Data* child) { parent.removeChild(child); }},
        {"by id", [](Data& parent, Data* child) { parent.removeChild(child->getId()); }},
        {"all", [](Data& parent, Data*) { parent.removeAllChildren(); }},
        {"parent deleted", [](Data& parent, Data*) { parent.unref(); }},
    };
    for (const auto& removal : removals) {
        TestItem* parent = held("parent");
        TestItem* child = held("child");
        parent->addChild(child, true);
        announced.watch(*parent);
        removal.second(*parent, child);
        // Discards what the removal itself announced; what counts is whether the rename below adds
        // anything.
        announced.take();

        // A parent link left behind would announce the rename through a
        // parent that no longer holds the child, or no longer exists.
        child->setId("renamed");
        EXPECT_EQ(announced.take(), Lines{}) << removal.first;
        // In the last row the removal has used up the parent's only reference, and another unref()
        // would touch a deleted object.
        if (std::string(removal.first) != "parent deleted")
            parent->unref();
        child->unref();
        EXPECT_EQ(TestItem::alive(), 0) << removal.first;
    }
}

TEST(Data, DeletingAnItemReleasesItsChildren)
{
    TestItem* parent = held("parent");
    TestItem* kept = held("kept");
    parent->addChild(kept, true);
    // The persistent flag plays no part in ownership: this child is added with false and is still
    // kept alive by the parent, and deleted with it.
    parent->addChild(new TestItem("dropped"), false);
    EXPECT_EQ(TestItem::alive(), 3);

    parent->unref();
    EXPECT_EQ(TestItem::alive(), 1);
    EXPECT_EQ(kept->getRefCount(), 1);
    kept->unref();
}

TEST(Data, ChildrenAreFoundByIdInGuidOrder)
{
    TestItem* p = held("p");
    // Two children may share an id. A lookup by id then gives the one with the lower GUID,
    // whichever of the two that is.
    TestItem* a = held("twin");
    TestItem* b = held("twin");
    ProcessData* process = held<ProcessData>("process");
    p->addChild(a, true);
    p->addChild(b, false);
    p->addChild(process, true);
    const auto [first, second] = inGuidOrder(a, b);

    EXPECT_TRUE(p->hasChild("twin"));
    EXPECT_FALSE(p->hasChild("absent"));
    EXPECT_EQ(p->getChild("twin"), first);
    EXPECT_EQ(p->hasChildAndGet("twin"), first);
    EXPECT_EQ(p->getChild("absent"), nullptr);
    EXPECT_EQ(p->getChildId(second), "twin");
    EXPECT_EQ(p->getChildId(nullptr), "");

    std::vector<Data*> expected{a, b, process};
    std::sort(expected.begin(), expected.end(),
              [](const Data* x, const Data* y) { return x->getGUID() < y->getGUID(); });
    // The null put in beforehand must be gone afterwards: this form replaces the content of the
    // vector, while getUris() appends to it.
    std::vector<Data*> listed{nullptr};
    p->getAllChildren(listed);
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(p->getAllChildren(), expected);
    // The filter follows isA(), so a base class id matches items of derived classes too.
    EXPECT_EQ(p->getAllChildrenOfType("Data"), expected);
    EXPECT_EQ(p->getAllChildrenOfType("ProcessData"), std::vector<Data*>{process});
    // An item of any listed class is left out, which leaves the twins.
    const std::vector<Data*> plain = p->getAllChildrenNotOfType({"ProcessData", "UnknownData"});
    EXPECT_EQ(plain.size(), 2u);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), process), 0);
    EXPECT_TRUE(p->getAllChildrenNotOfType({"Data"}).empty());

    // Flags by id go to the first child with it.
    EXPECT_EQ(p->isChildPersistent("twin"), first == a);
    // a was added as persistent and b was not, so the flag tells which twin was found. The new
    // value flips it in either case: true becomes false if a comes first, false becomes true if b
    // does.
    p->setChildPersistent("twin", first != a);
    EXPECT_EQ(p->isChildPersistent(first), first != a);
    p->setChildPersistent(second, true);
    EXPECT_TRUE(p->isChildPersistent(second));
    TestItem* stranger = held("stranger");
    // Setting the flag for an item or id that is no child is ignored and creates no entry.
    p->setChildPersistent(stranger, true);
    p->setChildPersistent("absent", true);
    EXPECT_FALSE(p->isChildPersistent(stranger));
    EXPECT_FALSE(p->isChildPersistent("absent"));

    // Removal by id takes the first child with it.
    p->removeChild("twin");
    EXPECT_EQ(p->getChild("twin"), second);

    // p goes first and releases its remaining children, which live on through the test's
    // references until their turn comes.
    for (Data* item : std::vector<Data*>{p, a, b, process, stranger})
        item->unref();
    EXPECT_EQ(TestItem::alive(), 0);
}

TEST(Data, ForwardingCallbacksReannounceAnotherSubjectsEvents)
{
    Announcements announced;
    TestItem* forwarder = held("forwarder");
    TestItem* source = held("source");
    TestItem* child = held("child");
    announced.watch(*forwarder);
    // When source sends the named event, the given method runs on forwarder, which then announces
    // the change as its own.
    source->attach(Data::CHILD_ADDED, forwarder, &Data::childAddedCB);
    source->attach(Data::CHILD_REMOVED, forwarder, &Data::childRemovedCB);
    source->attach(Data::CHILD_RENAMED, forwarder, &Data::childRenamedCB);
    source->attach(Data::CONTENT_CHANGED, forwarder, &Data::contentChangedCB);

    source->addChild(child, true);
    // The order differs from a direct addition, where both signals come first. Here source sends
    // two events in turn, and the callback for the first gives its signal and event before the
    // second arrives.
    EXPECT_EQ(announced.take(),
              (Lines{"forwarder childAdded child", "forwarder event Data::CHILD_ADDED child",
                     "forwarder contentChanged", "forwarder event Data::CONTENT_CHANGED null"}));
    child->setId("renamed");
    // A rename leaves source as CHILD_RENAMED alone, so no content change is forwarded.
    EXPECT_EQ(announced.take(),
              (Lines{"forwarder childRenamed renamed", "forwarder event Data::CHILD_RENAMED renamed"}));
    source->removeChild(child);
    EXPECT_EQ(announced.take(),
              (Lines{"forwarder childRemoved renamed", "forwarder event Data::CHILD_REMOVED renamed",
                     "forwarder contentChanged", "forwarder event Data::CONTENT_CHANGED null"}));

    // The source goes first, so that the forwarder attached to it outlives it.
    source->unref();
    forwarder->unref();
    child->unref();
}

TEST(Data, UrisAreSetReplacedAndDeletedById)
{
    TestItem item;
    const krv::URI scan("file++hra:/export/a.xml?seriesId=3");
    const krv::URI slice("file++dummy:/export/b.tif");

    EXPECT_EQ(item.setUri("scan", slice), CaError::nullError);
    // Setting a taken id replaces its URI without an error, in contrast to newUri(), which
    // refuses.
    EXPECT_EQ(item.setUri("scan", scan), CaError::nullError);
    EXPECT_EQ(item.setUri("b", slice), CaError::nullError);
    EXPECT_EQ(item.getUri("scan"), scan);
    // The list follows the order of the ids, "b" before "scan", and not the order of setting.
    EXPECT_EQ(item.getUris(), (std::vector<krv::URI>{slice, scan}));
    std::vector<krv::URI> appended{krv::URI("file:/kept")};
    item.getUris(appended);
    EXPECT_EQ(appended, (std::vector<krv::URI>{krv::URI("file:/kept"), slice, scan}));
    // The id listing replaces what the vector held, so "stale" disappears, while "kept" above
    // stayed in front of the appended URIs.
    std::vector<QString> ids{"stale"};
    item.getAvailableUriIds(ids);
    EXPECT_EQ(ids, (std::vector<QString>{"b", "scan"}));

    // A default URI is not valid. It is refused before anything changes, so the old URI stays, and
    // the error has no cause beneath it.
    const CaError invalid = item.setUri("scan", krv::URI());
    EXPECT_EQ(invalid.getId(), Data::uriNotValidError);
    EXPECT_EQ(invalid.getCause(), CaError::nullError);
    EXPECT_EQ(item.getUri("scan"), scan);

    const CaError absent = item.deleteUri("absent");
    EXPECT_EQ(absent.getId(), Data::noSuchIdError);
    // The error of the underlying map is kept as the cause of the item's own error.
    EXPECT_EQ(absent.getCause().getId(), UriMap::noSuchIdError);
    EXPECT_EQ(item.deleteUri("scan"), CaError::nullError);
    // Reading an id without a URI gives an invalid URI rather than an error.
    EXPECT_FALSE(item.getUri("scan").isValid());
}

TEST(Data, NewUrisAreFreshLocationsWithTheGivenCodec)
{
    const QTemporaryDir patients;
    ASSERT_TRUE(patients.isValid());
    // newUri() takes the place for new files from this setting, so it has to be set before the
    // call. The directory is removed when the test ends.
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri", "file++xml:" + patients.path());
    TestItem item;
    EXPECT_EQ(item.newUri("slice", "png"), CaError::nullError);
    const krv::URI created = item.getUri("slice");
    // The given codec takes the place of the repository's: file++xml with "png" becomes file++png.
    EXPECT_EQ(created.scheme(), "file++png");
    // The id opens the file name, but what follows the underscore is not fixed, so only the front
    // is compared.
    EXPECT_TRUE(created.path().startsWith(patients.path() + "/slice_")) << created.toString().toStdString();

    EXPECT_EQ(item.newUri("slice", "tif").getId(), Data::idInUseError);
    EXPECT_EQ(item.getUri("slice"), created);

    // No transport for the repository: no location.
    krv::Settings::set("Korvel/Application/LocalPatientRepositoryUri", "mail++xml:" + patients.path());
    const CaError error = item.newUri("other", "png");
    EXPECT_EQ(error.getId(), Data::unableToCreateValidUriError);
    // The failed call leaves nothing behind under the id.
    EXPECT_FALSE(item.getUri("other").isValid());
}
