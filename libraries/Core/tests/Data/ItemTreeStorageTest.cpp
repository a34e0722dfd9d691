// Saving item trees into data trees and loading them back.

#include "Data/Data.h"

#include "Announcements.h"
#include "Data/DataPointer.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "Data/UnknownData.h"
#include "QtPrinters.h"
#include "StdoutCapture.h"
#include "TestItem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using krv::test::addItemNode;
using krv::test::addReferenceNode;
using krv::test::dumpOf;
using krv::test::itemNode;
using krv::test::savedTree;

namespace {

// Outcome of one load. The pointer holds a reference to the item, so the loaded tree lives until
// this struct goes or item is set to null, which the leak checks make use of.
struct Loaded
{
    DataPointer<Data> item;
    CaError error;
    std::string log;
};

// Loads the item of node as a stored item's loader does.
Loaded loadStored(DataTreeNode* node)
{
    Loaded loaded;
    // Maps node paths to the items made from them, which lets a reference find an item that is
    // already loaded. It holds plain pointers and ends with this call, so it does not count as a
    // holder.
    QMap<QString, Data*> loadedItems;
    Data* item = nullptr;
    loaded.log = krv::test::stdoutOf([&] { item = TestItem::loadFromNode(node, loadedItems, loaded.error); });
    loaded.item = item;
    return loaded;
}

// The paths of the references that a load reported as bad.
std::vector<std::string> badReferencesIn(const std::string& log)
{
    static const std::string opening = "Bad reference path found in the data tree! (";
    std::vector<std::string> paths;
    // Each round steps over the opening text and takes everything up to ")\n", so "... tree!
    // (/TestItem/p/)\n" yields "/TestItem/p/". The order of the reports is kept, and the tests
    // compare it.
    for (std::size_t at = log.find(opening); at != std::string::npos; at = log.find(opening, at)) {
        at += opening.size();
        const std::size_t end = log.find(")\n", at);
        paths.push_back(log.substr(at, end - at));
    }
    return paths;
}

std::vector<QString> attributeIdsOf(const DataTreeNode* node)
{
    // The ids come back in ascending character order, with capitals before small letters, whatever
    // the order of insertion; expected lists must be sorted the same way.
    std::vector<QString> ids;
    node->getAttributesIds(ids);
    return ids;
}

std::vector<QString> childIdsOf(const DataTreeNode* node)
{
    std::vector<QString> ids;
    node->getChildrenIds(ids);
    return ids;
}

DataTreeNode* nodeAt(const DataTree& tree, const QString& path)
{
    // The error is dropped because a null result already says that the path leads nowhere.
    CaError error;
    return tree.getNode(path, error);
}

// A held item with an id, for building item trees on the heap.
TestItem* newItem(const QString& id, const QString& text = QString())
{
    // Nothing holds the new item yet. The caller must give it to a parent, a member or a
    // DataPointer, which then keeps it alive and finally frees it.
    TestItem* item = new TestItem(id);
    item->text = text;
    return item;
}

// Whether the two places of a shared item hold one full node and one
// reference to it.
void expectOneFullNodeAndOneReference(const DataTree& tree, const QString& first, const QString& second)
{
    const DataTreeNode* a = nodeAt(tree, first);
    const DataTreeNode* b = nodeAt(tree, second);
    ASSERT_TRUE(a && b);
    // Exactly one of the two places must be a reference. Which one depends on the order of saving,
    // so both arrangements are accepted.
    ASSERT_NE(a->isReference(), b->isReference());
    const DataTreeNode* full = a->isReference() ? b : a;
    const DataTreeNode* reference = a->isReference() ? a : b;
    EXPECT_EQ(reference->getReferencePath(), full->getPath());
    EXPECT_EQ(full->getClassId(), "TestItem");
    EXPECT_TRUE(attributeIdsOf(reference).empty());
}

} // namespace

TEST(ItemTreeStorage, AnItemIsWrittenWithItsBaseAttributesAndPersistentChildren)
{
    TestItem item("scan 1");
    item.text = "hello";
    // Set before "export", yet written after it: the stored entries are numbered in the order of
    // their ids, which makes "export" number 0 and "slice" number 1.
    item.setUri("slice", krv::URI("file++dummy:/export/b 1.tif"));
    item.setUri("export", krv::URI("file++hra:/export/a.xml?seriesId=3"));
    item.addChild(newItem("second"), true);
    item.addChild(newItem("first"), true);
    // Added as not persistent, so it must be missing from the child nodes checked below.
    item.addChild(newItem("scratch"), false);

    const DataTree tree = savedTree(item);
    const DataTreeNode* node = itemNode(tree);
    EXPECT_EQ(node->getClassId(), "TestItem");
    const std::vector<std::pair<QString, QString>> attributes = {
        {"Data::m_id", "scan 1"},
        {"DataVersion", "3"},
        {"GUID", item.getGUID()},
        {"UriId_0", "export"},
        {"UriId_1", "slice"},
        {"UriNo", "2"},
        {"Uri_0", "file++hra:/export/a.xml?seriesId=3"},
        {"Uri_1", "file++dummy:/export/b 1.tif"},
        {"m_text", "hello"},
    };
    std::vector<QString> ids;
    for (const auto& attribute : attributes) {
        EXPECT_EQ(node->getAttribute(attribute.first), attribute.second) << attribute.first.toStdString();
        ids.push_back(attribute.first);
    }
    // Comparing the complete list of ids also catches attributes that should not have been
    // written, which the single lookups above would miss.
    EXPECT_EQ(attributeIdsOf(node), ids);

    // Child nodes are ordered by id: "second" was added first but comes last.
    EXPECT_EQ(childIdsOf(node), (std::vector<QString>{"first", "second"}));
    for (const DataTreeNode* child : node->getChildren()) {
        EXPECT_EQ(child->getClassId(), "TestItem");
        EXPECT_EQ(child->getAttribute("Data::m_id"), child->getId());
    }
    EXPECT_TRUE(item.sawSaving);
    EXPECT_FALSE(item.isSaving());
}

TEST(ItemTreeStorage, SavingALoadedTreeWritesItAgainUnchanged)
{
    TestItem* root = newItem("patient", "root text");
    // Holds the root for the whole test, as the item is on the heap and has no parent.
    DataPointer<Data> holder(root);
    TestItem* study = newItem("study");
    root->addChild(study, true);
    study->addChild(newItem("scan", "scan text"), true);
    study->addChild(newItem("scratch"), false);
    study->member = newItem("settings", "member text");
    study->setUri("export", krv::URI("file++hra:/export/a.xml?seriesId=3"));

    const DataTree first = savedTree(*root);
    const Loaded loaded = loadStored(itemNode(first));
    ASSERT_EQ(loaded.error, CaError::nullError);
    ASSERT_TRUE(loaded.item);
    EXPECT_EQ(loaded.log, "");
    const DataTree second = savedTree(*loaded.item);
    // Equal dumps mean that nothing stored was lost or made anew by the round trip. The scratch
    // child is in neither tree, because the first save already left it out.
    EXPECT_EQ(dumpOf(itemNode(second)), dumpOf(itemNode(first)));

    const auto* again = static_cast<TestItem*>(loaded.item->getChild("study"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->getGUID(), study->getGUID());
    EXPECT_EQ(again->getLoadedDataVersion(), 3);
    EXPECT_EQ(again->getUri("export"), study->getUri("export"));
    // The study had two children, but only "scan" was persistent and comes back.
    EXPECT_EQ(again->childrenCount(), 1);
    EXPECT_TRUE(again->isChildPersistent("scan"));
    ASSERT_TRUE(again->member);
    EXPECT_EQ(static_cast<TestItem&>(*again->member).text, "member text");
    // The pointer in loaded is the only holder; a higher count would mean that loading or saving
    // had kept a reference to the item.
    EXPECT_EQ(loaded.item->getRefCount(), 1);
    EXPECT_TRUE(again->sawLoading);
    EXPECT_FALSE(again->isLoading());
}

TEST(ItemTreeStorage, LoadingAnItemAnnouncesItsContentOnceAtTheEnd)
{
    TestItem source("source");
    source.addChild(newItem("a"), true);
    const DataTree tree = savedTree(source);

    krv::test::Announcements announced;
    // recLoad fills an item that the caller already has, unlike loadFromNode, which makes one.
    // That allows the announcements to be watched from the start.
    TestItem target("target");
    announced.watch(target);
    QMap<QString, Data*> loadedItems;
    ASSERT_EQ(target.recLoad(itemNode(tree), loadedItems), CaError::nullError);
    const std::vector<std::string> lines = announced.take();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(lines.end() - 2, lines.end()),
              (std::vector<std::string>{"target contentChanged", "target event Data::CONTENT_CHANGED null"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "target contentChanged"), 2);  // the child, then the item
    EXPECT_EQ(target.getId(), "source");
    // The item being filled is entered under its own node path, as its children are, so references
    // below it can be recognised.
    EXPECT_EQ(loadedItems.value("/TestItem/"), &target);
    EXPECT_EQ(loadedItems.value("/TestItem/a/"), target.getChild("a"));
}

TEST(ItemTreeStorage, AnItemHeldByTwoParentsIsSavedOnceAndLoadsAsOneObjectHeldByBoth)
{
    TestItem root("root");
    TestItem* p1 = newItem("p1");
    TestItem* p2 = newItem("p2");
    TestItem* shared = newItem("x", "shared");
    root.addChild(p1, true);
    root.addChild(p2, true);
    p1->addChild(shared, true);
    p2->addChild(shared, true);

    const DataTree tree = savedTree(root);
    // A save notes the path of each item under its GUID. When "x" is met under the second parent,
    // its GUID is already known and a reference to the first path is written.
    expectOneFullNodeAndOneReference(tree, "/TestItem/p1/x/", "/TestItem/p2/x/");

    const Loaded loaded = loadStored(itemNode(tree));
    ASSERT_TRUE(loaded.item);
    Data* x1 = loaded.item->getChild("p1")->getChild("x");
    Data* x2 = loaded.item->getChild("p2")->getChild("x");
    ASSERT_TRUE(x1);
    EXPECT_EQ(x1, x2);
    // One reference from each parent. A second object made from the reference node would give two
    // items with a count of 1 each.
    EXPECT_EQ(x1->getRefCount(), 2);
    EXPECT_EQ(x1->getGUID(), shared->getGUID());
    EXPECT_EQ(static_cast<TestItem*>(x1)->text, "shared");
    EXPECT_EQ(TestItem::alive(), 8);  // four saved and four loaded
}

TEST(ItemTreeStorage, ASharedItemBelongsToBothPlacesWhicheverTheLoadReachesFirst)
{
    struct Case
    {
        const char* name;
        const char* fullUnder;
        const char* referenceUnder;
    };
    // Children are visited in the order of their ids, so "a" is loaded before "b". In the second
    // case the reference under "a" is met while the full node under "b" has not been loaded yet,
    // and must still end in one object.
    const Case cases[] = {
        {"reference after the full node", "a", "b"},
        {"reference before the full node", "b", "a"},
    };
    for (const Case& c : cases) {
        DataTree tree;
        DataTreeNode* root = addItemNode(tree.getRootNode(), "TestItem");
        DataTreeNode* full = addItemNode(addItemNode(root, c.fullUnder), "x");
        full->insertAttribute("m_text", "shared");
        addReferenceNode(addItemNode(root, c.referenceUnder), "x", full->getPath());

        const Loaded loaded = loadStored(root);
        ASSERT_TRUE(loaded.item) << c.name;
        EXPECT_EQ(loaded.log, "") << c.name;
        Data* x1 = loaded.item->getChild("a")->getChild("x");
        Data* x2 = loaded.item->getChild("b")->getChild("x");
        ASSERT_TRUE(x1) << c.name;
        EXPECT_EQ(x1, x2) << c.name;
        EXPECT_EQ(x1->getRefCount(), 2) << c.name;
        EXPECT_EQ(static_cast<TestItem*>(x1)->text, "shared") << c.name;
        // The root, "a", "b" and a single "x". Items of the previous round are gone, since loaded
        // is destroyed at the end of each.
        EXPECT_EQ(TestItem::alive(), 4) << c.name;
    }
}

TEST(ItemTreeStorage, MembersAreWrittenBeforeChildren)
{
    TestItem item("item");
    TestItem* both = newItem("m", "member and child");
    // One item is used in both roles. Its id is "m", but the member node is named "m_member", so
    // the two roles have different paths.
    item.member = both;
    item.addChild(both, true);

    const DataTree tree = savedTree(item);
    const DataTreeNode* member = nodeAt(tree, "/TestItem/m_member/");
    const DataTreeNode* child = nodeAt(tree, "/TestItem/m/");
    ASSERT_TRUE(member && child);
    // Whichever role is saved first gets the full node. Members come first, so the child is the
    // one that turns into a reference.
    EXPECT_FALSE(member->isReference());
    EXPECT_TRUE(child->isReference());
    EXPECT_EQ(child->getReferencePath(), "/TestItem/m_member/");

    const Loaded loaded = loadStored(itemNode(tree));
    auto* again = static_cast<TestItem*>(loaded.item.get());
    ASSERT_TRUE(again && again->member);
    EXPECT_EQ(again->member.get(), again->getChild("m"));
    // The member pointer and the list of children hold one reference each.
    EXPECT_EQ(again->member->getRefCount(), 2);
}

TEST(ItemTreeStorage, BadReferencesAreLoggedAndDroppedAndTheRestIsLoaded)
{
    using Build = std::function<void(DataTreeNode* root)>;
    struct Case
    {
        const char* name;
        Build build;
        std::vector<std::string> reported;
    };
    // Each case adds its references beside a good child. The reported paths are the targets of the
    // references and not their own places: with "m1" pointing to "m2" and back, "/TestItem/m2/" is
    // reported first because "m1" is met first.
    const std::vector<Case> cases = {
        {"no such node",
         [](DataTreeNode* root) { addReferenceNode(root, "lost", "/TestItem/nowhere/"); },
         {"/TestItem/nowhere/"}},
        {"the root of the tree",
         [](DataTreeNode* root) { addReferenceNode(root, "top", "/"); },
         {"/"}},
        {"references to each other",
         [](DataTreeNode* root) {
             addReferenceNode(root, "m1", "/TestItem/m2/");
             addReferenceNode(root, "m2", "/TestItem/m1/");
         },
         {"/TestItem/m2/", "/TestItem/m1/"}},
        {"a reference to itself",
         [](DataTreeNode* root) { addReferenceNode(root, "me", "/TestItem/me/"); },
         {"/TestItem/me/"}},
        {"the stored item",
         [](DataTreeNode* root) { addReferenceNode(root, "self", "/TestItem/"); },
         {"/TestItem/"}},
        {"the parent",
         [](DataTreeNode* root) { addReferenceNode(addItemNode(root, "p"), "up", "/TestItem/p/"); },
         {"/TestItem/p/"}},
        {"an ancestor met through another reference",
         [](DataTreeNode* root) {
             // Loading "c" follows "toE" and loads "e" early. Inside it, "toC" leads back to "c",
             // which is still being loaded, so that reference alone is bad. "toE" stays valid, and
             // "e" is already there when its own place is reached.
             addReferenceNode(addItemNode(root, "c"), "toE", "/TestItem/e/");
             addReferenceNode(addItemNode(root, "e"), "toC", "/TestItem/c/");
         },
         {"/TestItem/c/"}},
    };
    for (const Case& c : cases) {
        DataTree tree;
        DataTreeNode* root = addItemNode(tree.getRootNode(), "TestItem");
        // Shows that a bad reference costs no more than itself: this sibling must still be loaded.
        addItemNode(root, "ok");
        c.build(root);

        Loaded loaded = loadStored(root);
        EXPECT_EQ(loaded.error, CaError::nullError) << c.name;
        ASSERT_TRUE(loaded.item) << c.name;
        EXPECT_EQ(badReferencesIn(loaded.log), c.reported) << c.name << "\n" << loaded.log;
        EXPECT_TRUE(loaded.item->hasChild("ok")) << c.name;
        // Items hold counted references to their children, so a cycle would keep itself alive for
        // good. It is looked for directly here and shows again in the count of living items below.
        bool hasCycle = false;
        krv::test::itemsBelow(loaded.item.get(), hasCycle);
        EXPECT_FALSE(hasCycle) << c.name;

        // Nothing holds on to anything once the loaded item is let go of.
        loaded.item = nullptr;
        EXPECT_EQ(TestItem::alive(), 0) << c.name;
    }
}

TEST(ItemTreeStorage, AReferenceToAnAncestorIsBadAlsoWhenTheLoadStartsBelowIt)
{
    DataTree tree;
    DataTreeNode* root = addItemNode(tree.getRootNode(), "TestItem");
    DataTreeNode* inner = addItemNode(root, "inner");
    addReferenceNode(inner, "up", "/TestItem/");

    // Starts at the inner node, so the ancestor is not among the items being loaded. Following
    // "up" would load the root and, through it, "inner" again, so the position of the nodes in the
    // tree has to decide.
    Loaded loaded = loadStored(inner);
    ASSERT_TRUE(loaded.item);
    EXPECT_EQ(loaded.item->getId(), "inner");
    EXPECT_EQ(loaded.item->childrenCount(), 0);
    EXPECT_EQ(badReferencesIn(loaded.log), std::vector<std::string>{"/TestItem/"});
    loaded.item = nullptr;
    EXPECT_EQ(TestItem::alive(), 0);
}

TEST(ItemTreeStorage, ChildrenWithTheSameOrAwkwardIdsAllSurvive)
{
    // Ids that clash when used as node names: equal ones, empty ones, one containing the path
    // separator next to its likely replacement, and an "x_1" that would collide with a number
    // added to the second "x".
    const std::vector<std::vector<const char*>> idLists = {
        {"scan", "scan"},
        {"", ""},
        {"OD/OS", "OD_OS"},
        {"x", "x", "x_1"},
    };
    for (const auto& ids : idLists) {
        std::string name;
        for (const char* id : ids)
            name += std::string("'") + id + "' ";
        TestItem root("root");
        TestItem* holder = newItem("holder");
        std::vector<TestItem*> children;
        for (const char* id : ids) {
            // The text is numbered before the item is appended, giving "child 0", "child 1" and so
            // on, which tells items with equal ids apart.
            children.push_back(newItem(id, "child " + QString::number(children.size())));
            // Each also belongs to a second parent, so that one of its
            // places is a reference to the node of the other.
            root.addChild(children.back(), true);
            holder->addChild(children.back(), true);
        }
        root.addChild(holder, true);

        const DataTree tree = savedTree(root);
        const Loaded loaded = loadStored(itemNode(tree));
        ASSERT_TRUE(loaded.item) << name;
        EXPECT_EQ(loaded.log, "") << name;
        // All children plus the holder, so the list with three ids must give 4.
        EXPECT_EQ(loaded.item->childrenCount(), static_cast<int>(ids.size()) + 1) << name;
        Data* holderAgain = loaded.item->getChild("holder");
        ASSERT_TRUE(holderAgain) << name;
        const std::vector<Data*> held = holderAgain->getAllChildren();
        for (const TestItem* original : children) {
            Data* again = nullptr;
            for (Data* child : loaded.item->getAllChildren()) {
                // The GUID identifies the item, because a lookup by id would be ambiguous for
                // repeated ids.
                if (child->getGUID() == original->getGUID())
                    again = child;
            }
            ASSERT_TRUE(again) << name << original->text.toStdString();
            EXPECT_EQ(again->getId(), original->getId()) << name;
            EXPECT_EQ(static_cast<TestItem*>(again)->text, original->text) << name;
            // Compares addresses: the holder must have the very same object, exactly once, and not
            // an equal copy.
            EXPECT_EQ(std::count(held.begin(), held.end(), again), 1) << name;
        }
    }
}

TEST(ItemTreeStorage, OldItemsTakeTheirIdsFromTheirNodes)
{
    struct Case
    {
        const char* version;  // null: no "DataVersion"
        int loadedVersion;
        const char* rootId;
        const char* childId;
    };
    // Without "DataVersion" an item counts as version 1. Below version 3 the name of the node
    // becomes the id, even if "Data::m_id" is present: version 2 gives "kid" and not "stored kid".
    // From version 3 on the stored id is used.
    const Case cases[] = {
        {nullptr, 1, "TestItem", "kid"},
        {"2", 2, "TestItem", "kid"},
        {"3", 3, "stored root", "stored kid"},
    };
    for (const Case& c : cases) {
        DataTree tree;
        // Both nodes are filled attribute by attribute so that a case can leave out "DataVersion"
        // altogether.
        DataTreeNode* root = tree.getRootNode()->insertChildNode("TestItem");
        DataTreeNode* kid = root->insertChildNode("kid");
        for (DataTreeNode* node : {root, kid}) {
            node->setClassId("TestItem");
            node->insertAttribute("UriNo", "0");
            if (c.version)
                node->insertAttribute("DataVersion", c.version);
        }
        root->insertAttribute("Data::m_id", "stored root");
        kid->insertAttribute("Data::m_id", "stored kid");

        const Loaded loaded = loadStored(root);
        ASSERT_TRUE(loaded.item) << c.loadedVersion;
        EXPECT_EQ(loaded.item->getLoadedDataVersion(), c.loadedVersion);
        EXPECT_EQ(loaded.item->getId(), c.rootId);
        ASSERT_EQ(loaded.item->childrenCount(), 1);
        EXPECT_EQ(loaded.item->getAllChildren().front()->getId(), c.childId);
        // Without a stored GUID every item gets a fresh one.
        EXPECT_FALSE(loaded.item->getGUID().isEmpty());
        EXPECT_NE(loaded.item->getGUID(), loaded.item->getAllChildren().front()->getGUID());

        // The item that the caller loads keeps its own id when the tree has
        // none for it.
        TestItem mine("mine");
        QMap<QString, Data*> loadedItems;
        mine.recLoad(root, loadedItems);
        // Loading into an existing item does not take the node's name as loadFromNode does, so
        // "mine" survives for versions 1 and 2.
        EXPECT_EQ(mine.getId(), c.loadedVersion < 3 ? "mine" : "stored root");
    }
}

TEST(ItemTreeStorage, StoredUrisComeBackExceptInvalidAndRepeatedOnes)
{
    DataTree tree;
    DataTreeNode* node = addItemNode(tree.getRootNode(), "TestItem");
    // The second entry is no valid URI and the third repeats an id. Both are skipped without
    // failing the load, and the first "scan" keeps its value.
    const char* uris[][2] = {{"scan", "file++hra:/a.xml"}, {"bad", "no scheme"}, {"scan", "file:/other"}};
    node->insertAttribute("UriNo", "3");
    for (int i = 0; i < 3; ++i) {
        node->insertAttribute(QString("UriId_%1").arg(i), uris[i][0]);
        node->insertAttribute(QString("Uri_%1").arg(i), uris[i][1]);
    }
    const Loaded loaded = loadStored(node);
    ASSERT_EQ(loaded.error, CaError::nullError);
    std::vector<QString> ids;
    loaded.item->getAvailableUriIds(ids);
    EXPECT_EQ(ids, std::vector<QString>{"scan"});
    EXPECT_EQ(loaded.item->getUri("scan"), krv::URI("file++hra:/a.xml"));
}

TEST(ItemTreeStorage, AMissingRequiredAttributeAbortsTheLoadWithoutLeavingItemsBehind)
{
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> attributes;
        const char* missing;
    };
    // UriNo tells how many numbered pairs must exist, counted from 0. With UriNo 2 and a complete
    // pair 0, a lone "Uri_1" is not enough, because "UriId_1" is required as well. The other cases
    // each lack one of the remaining required attributes.
    const Case cases[] = {
        {{{"DataVersion", "3"}, {"Data::m_id", "bad"}, {"UriNo", "2"}}, "UriId_0"},
        {{{"DataVersion", "3"}, {"Data::m_id", "bad"}, {"UriNo", "2"}, {"UriId_0", "a"}, {"Uri_0", "file:/a"},
          {"Uri_1", "file:/b"}},
         "UriId_1"},
        {{{"DataVersion", "3"}, {"Data::m_id", "bad"}, {"UriNo", "1"}, {"UriId_0", "a"}}, "Uri_0"},
        {{{"DataVersion", "3"}, {"UriNo", "0"}}, "Data::m_id"},
        {{{"DataVersion", "3"}, {"Data::m_id", "bad"}}, "UriNo"},
    };
    for (const Case& c : cases) {
        DataTree tree;
        DataTreeNode* root = addItemNode(tree.getRootNode(), "TestItem");
        // Sorts before "bad", so it is loaded and attached by the time the exception is thrown.
        // The count of 0 below proves that it is released too.
        addItemNode(root, "a_loaded_first");
        DataTreeNode* bad = root->insertChildNode("bad");
        bad->setClassId("TestItem");
        for (const auto& attribute : c.attributes)
            bad->insertAttribute(attribute.first, attribute.second);

        std::string message = "nothing thrown";
        try {
            QMap<QString, Data*> loadedItems;
            CaError error;
            TestItem::loadFromNode(root, loadedItems, error);
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        EXPECT_EQ(message, std::string("required attribute id ") + c.missing + " not found");
        EXPECT_EQ(TestItem::alive(), 0) << c.missing;
    }

    // The item that the caller loads is no longer loading afterwards.
    DataTree tree;
    DataTreeNode* node = addItemNode(tree.getRootNode(), "TestItem");
    // Announces one URI without giving its id, which makes the load throw midway.
    node->insertAttribute("UriNo", "1");
    TestItem target;
    QMap<QString, Data*> loadedItems;
    EXPECT_THROW(target.recLoad(node, loadedItems), std::runtime_error);
    // The loading flag has to be cleared on the way out of an exception as well, since the item
    // belongs to the caller and lives on.
    EXPECT_FALSE(target.isLoading());
}

TEST(ItemTreeStorage, TheFirstErrorStopsASave)
{
    TestItem root("root");
    TestItem* failing = newItem("b");
    const CaError failure("TestItem::saveFailed");
    failing->saveError = failure;
    root.addChild(newItem("a"), true);
    root.addChild(failing, true);

    DataTree tree;
    QMap<QString, QString> savedPaths;
    // The caller provides the node for the top item; saveToNode fills it and adds the nodes below.
    DataTreeNode* node = tree.getRootNode()->insertChildNode("TestItem");
    EXPECT_EQ(TestItem::saveToNode(&root, node, savedPaths), failure);
    // A failed save leaves what it had begun: the node of "b" exists and its GUID is in the map of
    // paths. Such a tree is incomplete, so the returned error must be checked before the tree is
    // used.
    EXPECT_TRUE(node->containsChildNode("b"));
    EXPECT_TRUE(savedPaths.contains(failing->getGUID()));
    EXPECT_FALSE(root.isSaving());
    EXPECT_FALSE(failing->isSaving());

    QMap<QString, QString> unused;
    // A null item is answered with an error and is not accessed.
    EXPECT_EQ(TestItem::saveToNode(nullptr, node, unused).getId(), Data::invalidDataError);
}

TEST(ItemTreeStorage, TheFirstErrorStopsALoadAndItsItemIsDiscarded)
{
    DataTree tree;
    DataTreeNode* root = addItemNode(tree.getRootNode(), "TestItem");
    addItemNode(root, "a");
    // Fails in the middle of three children: "a" is loaded by then, while "c" must not be reached.
    addItemNode(root, "b")->insertAttribute("failLoad", "1");
    addItemNode(root, "c");

    const Loaded failed = loadStored(root);
    EXPECT_EQ(failed.item, nullptr);
    EXPECT_EQ(failed.error.getId(), TestItem::loadFailed);
    EXPECT_EQ(TestItem::alive(), 0);

    // Loaded into an item of the caller: what came before stays attached, no
    // change of the whole is announced.
    krv::test::Announcements announced;
    TestItem target("target");
    announced.watch(target);
    QMap<QString, Data*> loadedItems;
    EXPECT_EQ(target.recLoad(root, loadedItems).getId(), TestItem::loadFailed);
    EXPECT_EQ(target.childrenCount(), 1);
    EXPECT_TRUE(target.hasChild("a"));
    // These lines come from adding "a" alone. A load that succeeds ends with one more
    // contentChanged for the item itself, which is absent here.
    EXPECT_EQ(announced.take(),
              (std::vector<std::string>{"target childAdded a", "target contentChanged",
                                        "target event Data::CHILD_ADDED a",
                                        "target event Data::CONTENT_CHANGED null"}));
    // The target and its child "a"; the half-loaded "b" has been discarded.
    EXPECT_EQ(TestItem::alive(), 2);
}

TEST(ItemTreeStorage, MembersAreWrittenOnlyWhenThereAreAndTheirFailuresAreLogged)
{
    TestItem item("item");
    DataTree plain = savedTree(item);
    // An unset member leaves no empty node behind.
    EXPECT_FALSE(itemNode(plain)->containsMemberNode("m_member"));

    TestItem* member = newItem("member");
    // A failing child stops the save, whereas a failing member shows up as a warning in the log
    // that carries the id of its error.
    member->saveError = CaError("TestItem::saveFailed");
    item.member = member;
    std::string log;
    log = krv::test::stdoutOf([&] { savedTree(item); });
    EXPECT_NE(log.find("WARNING"), std::string::npos) << log;
    EXPECT_NE(log.find("TestItem::saveFailed"), std::string::npos) << log;
}

TEST(UnknownData, AnItemOfAnUnknownClassIsKeptAndWrittenBackUnchanged)
{
    DataTree tree;
    DataTreeNode* root = addItemNode(tree.getRootNode(), "TestItem");
    // No class is registered under this id, so the loader makes an UnknownData in its place, which
    // has to carry along whatever it cannot interpret.
    DataTreeNode* future = addItemNode(root, "future", "FutureItem");
    future->insertAttribute("A", "1");
    future->insertAttribute("B", "two words");
    future->insertAttribute("UriNo", "1");
    future->insertAttribute("UriId_0", "raw");
    future->insertAttribute("Uri_0", "file++raw:/data/f.raw");
    DataTreeNode* part = future->insertMemberNode("m_part");
    part->setClassId("TestItem");
    part->insertAttribute("UriNo", "0");
    part->insertAttribute("DataVersion", "3");
    part->insertAttribute("Data::m_id", "part");
    // A stored GUID is needed for the comparison, because an item without one would get a fresh
    // GUID on loading and the dumps would differ.
    part->insertAttribute("GUID", "1.2.3.4");
    part->insertAttribute("m_text", "member text");
    addItemNode(future, "inner")->insertAttribute("m_text", "");
    // Taken before the load, so it describes the nodes as they were built here.
    const std::string original = dumpOf(future);

    Loaded loaded = loadStored(root);
    ASSERT_EQ(loaded.error, CaError::nullError);
    EXPECT_NE(loaded.log.find("Unknown Data item (FutureItem) encountered in the data tree!"), std::string::npos)
        << loaded.log;
    auto* unknown = dynamic_cast<UnknownData*>(loaded.item->getChild("future"));
    ASSERT_TRUE(unknown);
    // The id from the node is kept beside the item's own class id. Saving writes the kept one, so
    // a program that knows the class can load the item again.
    EXPECT_EQ(unknown->realClassId(), "FutureItem");
    EXPECT_EQ(unknown->getClassId().toStdString(), "UnknownData");
    EXPECT_TRUE(unknown->hasChild("inner"));

    const DataTree again = savedTree(*loaded.item);
    EXPECT_EQ(dumpOf(nodeAt(again, "/TestItem/future/")), original);

    // What the program changed wins over what was kept.
    unknown->setId("renamed");
    const DataTree renamed = savedTree(*loaded.item);
    // The node is named after the new id, and "Data::m_id" follows it, while attributes unknown to
    // the program, such as "A", are still written from the kept content.
    const DataTreeNode* written = nodeAt(renamed, "/TestItem/renamed/");
    ASSERT_TRUE(written);
    EXPECT_EQ(written->getAttribute("Data::m_id"), "renamed");
    EXPECT_EQ(written->getAttribute("A"), "1");

    // The member items live exactly as long as the unknown item.
    loaded.item = nullptr;
    EXPECT_EQ(TestItem::alive(), 0);
}

TEST(UnknownData, AnItemMadeByItsFactoryWritesOnlyTheBaseAttributes)
{
    std::unique_ptr<Data> item(Data::createInstance("UnknownData"));
    item->setId("blank");
    const DataTree tree = savedTree(*item);
    const DataTreeNode* node = itemNode(tree);
    EXPECT_EQ(node->getClassId(), "");
    // UriNo is written even when there are no URIs, as loading requires it; the numbered pairs are
    // simply absent.
    EXPECT_EQ(attributeIdsOf(node), (std::vector<QString>{"Data::m_id", "DataVersion", "GUID", "UriNo"}));
}

TEST(UnknownData, AMemberThatCannotBeLoadedFailsTheLoad)
{
    DataTree tree;
    DataTreeNode* root = addItemNode(tree.getRootNode(), "TestItem");
    DataTreeNode* future = addItemNode(root, "future", "FutureItem");
    // The target does not exist, so this member is reported and dropped. That leaves one member
    // for two member ids, which an unknown item cannot write back faithfully. So the load fails
    // here, although a bad reference among ordinary children is only dropped.
    future->insertMemberNode("m_lost")->setToReference("/nowhere/");
    DataTreeNode* kept = future->insertMemberNode("m_kept");
    kept->setClassId("TestItem");
    kept->insertAttribute("UriNo", "0");

    const Loaded loaded = loadStored(root);
    EXPECT_EQ(loaded.item, nullptr);
    EXPECT_EQ(loaded.error.getId(), Data::invalidDataError);
    EXPECT_EQ(loaded.error.getMessage(), "Number of members differs from number of member ids.");
    EXPECT_EQ(badReferencesIn(loaded.log), std::vector<std::string>{"/nowhere/"});
    // The member that could be loaded must be freed along with the unknown item.
    EXPECT_EQ(TestItem::alive(), 0);
}

TEST(UnknownData, CopiesTakeTheClassButNotTheKeptContent)
{
    DataTree tree;
    DataTreeNode* node = addItemNode(tree.getRootNode(), "future", "FutureItem");
    node->insertAttribute("A", "1");
    const Loaded loaded = loadStored(node);
    // The cast relies on "FutureItem" having no factory, so that the loaded item is an
    // UnknownData.
    const auto& source = static_cast<const UnknownData&>(*loaded.item);

    const UnknownData copy(source);
    EXPECT_EQ(copy.realClassId(), "FutureItem");
    // The copy keeps the foreign class id but not attribute "A". The saved tree is a temporary
    // that lives to the end of this statement, so its node must not be stored for later use.
    EXPECT_FALSE(itemNode(savedTree(copy))->containsAttribute("A"));

    // Begins with another class id to show that assignment replaces it.
    UnknownData assigned("Other");
    assigned = source;
    EXPECT_EQ(assigned.realClassId(), "FutureItem");
    EXPECT_FALSE(itemNode(savedTree(assigned))->containsAttribute("A"));
}
