/*
 * Checks the nodes of a data tree, which keep children, members and attributes in separate maps
 * and know their path, parent and tree. Nodes usually come from insert calls that start at the
 * root, and they live by reference count: a parent holds one reference to a node in its maps, and
 * a plain pointer to it stays valid only while that reference or another one lasts. The tests
 * follow this through replacement, reference nodes, the end of the tree and copies, which share
 * the nodes below instead of cloning them. Attribute reads are checked for the difference between
 * an empty and an absent value.
 */
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"

#include "Base/Exception.h"
#include "ExceptionText.h"
#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The listing calls append to the vector they are given, so the helpers start from an empty one.
std::vector<QString> childIds(const DataTreeNode& node)
{
    std::vector<QString> ids;
    node.getChildrenIds(ids);
    return ids;
}

std::vector<QString> memberIds(const DataTreeNode& node)
{
    std::vector<QString> ids;
    node.getMembersIds(ids);
    return ids;
}

std::vector<QString> attributeIds(const DataTreeNode& node)
{
    std::vector<QString> ids;
    node.getAttributesIds(ids);
    return ids;
}

// Gives the message of the ParsingError that the call throws, so that a check covers the text as
// well as the type.
template <typename Call>
std::string parsingErrorOf(Call call)
{
    return krv::test::messageOf<krv::ParsingError>(call);
}

} // namespace

TEST(DataTreeNode, RootAndNodesBelowItKnowTheirPlace)
{
    DataTree tree;
    DataTreeNode* root = tree.getRootNode();
    EXPECT_EQ(root->getId(), "RootNode");
    EXPECT_EQ(root->getClassId(), "Root");
    EXPECT_EQ(root->getPath(), "/");
    EXPECT_EQ(root->getRefCount(), 1);
    EXPECT_EQ(root->getParent(), nullptr);
    EXPECT_EQ(root->getDataTree(), &tree);
    EXPECT_TRUE(root->getReferencePath().isEmpty());
    EXPECT_FALSE(root->isReference());

    DataTreeNode* study = root->insertChildNode("Study1");
    DataTreeNode* data = study->insertMemberNode("m_data");
    // A path is the parent's path followed by the id and a slash, for children and members alike:
    // "/" gives "/Study1/", which gives "/Study1/m_data/".
    EXPECT_EQ(study->getPath(), "/Study1/");
    EXPECT_EQ(data->getPath(), "/Study1/m_data/");
    EXPECT_EQ(data->getParent(), study);
    EXPECT_EQ(data->getDataTree(), &tree);
    EXPECT_EQ(data->getId(), "m_data");
    EXPECT_TRUE(data->getClassId().isEmpty());
    // The insertion took this one reference for the parent's map, so the node is referenced but
    // not shared.
    EXPECT_EQ(data->getRefCount(), 1);
    EXPECT_TRUE(data->isReferenced());
    EXPECT_FALSE(data->isShared());

    // A node made directly under a parent is in none of its maps yet.
    DataTreeNode loose(study, "loose");
    EXPECT_EQ(loose.getPath(), "/Study1/loose/");
    EXPECT_FALSE(study->containsChildNode("loose"));
    EXPECT_FALSE(study->containsMemberNode("loose"));
    // No map holds the node, so its count is 0 and it ends with its scope.
    EXPECT_EQ(loose.getRefCount(), 0);

    // With an id, a parent is required; the form with a single argument accepts null, as a later
    // test uses it.
    EXPECT_THROW(DataTreeNode(nullptr, "orphan"), krv::WatchdogException);
}

TEST(DataTreeNode, ListingsComeInIdOrderAndAppend)
{
    DataTree tree;
    DataTreeNode* node = tree.getRootNode();
    for (const char* id : {"b", "a", "c", "B"})
        node->insertChildNode(id);
    for (const char* id : {"z", "a"})
        node->insertMemberNode(id);
    for (const char* id : {"y", "x"})
        node->insertAttribute(id, QString("value of ") + id);

    // Ids sort by character code, so the capital "B" (66) comes before "a" (97), whatever the
    // order of insertion.
    const std::vector<QString> children{"B", "a", "b", "c"};
    EXPECT_EQ(childIds(*node), children);
    EXPECT_EQ(memberIds(*node), (std::vector<QString>{"a", "z"}));
    EXPECT_EQ(attributeIds(*node), (std::vector<QString>{"x", "y"}));

    std::vector<QString> values{"kept"};
    node->getAttributes(values);
    // The values follow the order of their attribute ids, after what the vector already held.
    EXPECT_EQ(values, (std::vector<QString>{"kept", "value of x", "value of y"}));

    std::vector<QString> twice;
    node->getChildrenIds(twice);
    node->getChildrenIds(twice);
    EXPECT_EQ(twice.size(), 8u);

    // getChildren() gives the 4 nodes and getChildrenNodes() appends the same 4 again. Index i
    // therefore matches id i % 4: nodes[5] is the child children[1], "a".
    QVector<DataTreeNode*> nodes = node->getChildren();
    node->getChildrenNodes(nodes);
    ASSERT_EQ(nodes.size(), 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(nodes[i], node->getChildNode(children[i % 4]));
    QVector<DataTreeNode*> members = node->getMemberNodes();
    node->getMembersNodes(members);
    ASSERT_EQ(members.size(), 4);
    // The 2 members are listed twice, so index 3 is the last of the second round, "z".
    EXPECT_EQ(members[3], node->getMemberNode("z"));

    // A child and a member may share an id and are different nodes.
    EXPECT_TRUE(node->containsChildNode("a"));
    EXPECT_TRUE(node->containsMemberNode("a"));
    EXPECT_NE(node->getChildNode("a"), node->getMemberNode("a"));
    EXPECT_FALSE(node->containsChildNode("z"));
    // "z" exists as a member only, and a lookup among the children gives null instead of falling
    // back to the members.
    EXPECT_EQ(node->getChildNode("z"), nullptr);
    EXPECT_EQ(node->getMemberNode("b"), nullptr);
}

TEST(DataTreeNode, InsertingUnderATakenIdReplacesTheEntry)
{
    DataTree tree;
    DataTreeNode* root = tree.getRootNode();
    DataTreeNode* first = root->insertChildNode("a");
    first->insertAttribute("which", "first");
    first->insertChildNode("below");
    first->ref();  // keep it to look at it after it is replaced

    // The root releases the first node here, taking it from 2 references to 1; without the extra
    // ref() the checks on it below would read a deleted node.
    DataTreeNode* second = root->insertChildNode("a");
    EXPECT_NE(second, first);
    EXPECT_EQ(root->getChildNode("a"), second);
    EXPECT_EQ(childIds(*root).size(), 1u);
    EXPECT_EQ(first->getRefCount(), 1);
    EXPECT_EQ(first->getAttribute("which"), "first");
    // This gives up the last reference and deletes the first node together with "below".
    first->unref();

    EXPECT_EQ(root->insertAttribute("v", "1"), CaError::nullError);
    EXPECT_EQ(root->insertAttribute("v", "2"), CaError::nullError);
    EXPECT_EQ(root->getAttribute("v"), "2");
}

TEST(DataTreeNode, ReferenceNodeKeepsOnlyItsPathAndRefusesCheckedInserts)
{
    DataTree tree;
    DataTreeNode* node = tree.getRootNode()->insertChildNode("ref");
    node->insertAttribute("a", "1");
    node->insertChildNode("c");
    node->insertMemberNode("m");

    // This empties all three maps. The node itself stays in the root's map, so the pointer to it
    // remains valid.
    node->setToReference("/a/");
    EXPECT_TRUE(node->isReference());
    EXPECT_EQ(node->getReferencePath(), "/a/");
    EXPECT_TRUE(childIds(*node).empty());
    EXPECT_TRUE(memberIds(*node).empty());
    EXPECT_TRUE(attributeIds(*node).empty());

    struct Case
    {
        // The CaError parameter in this type picks the checked overload of insertChildNode and
        // insertMemberNode.
        DataTreeNode* (DataTreeNode::*insert)(const QString&, CaError&);
    };
    for (const Case& c : {Case{&DataTreeNode::insertChildNode}, Case{&DataTreeNode::insertMemberNode}}) {
        // Starting without an error proves that the one found below was set by the call.
        CaError error = CaError::nullError;
        EXPECT_EQ((node->*c.insert)("x", error), nullptr);
        EXPECT_EQ(error.getId(), DataTreeNode::INSERTION_FAILED);
        EXPECT_EQ(error.getMessage(), "Insertion in a reference node impossible !");
        // The text form is the id, a colon, the message in single quotes and a line break.
        EXPECT_EQ(error.toString(), "DataTreeNode::INSERTION_FAILED: 'Insertion in a reference node impossible !'\n");
    }
    EXPECT_TRUE(childIds(*node).empty());
    EXPECT_TRUE(memberIds(*node).empty());

    // The unchecked forms still add, as does insertAttribute.
    EXPECT_EQ(node->insertAttribute("late", "1"), CaError::nullError);
    EXPECT_TRUE(node->containsAttribute("late"));
    EXPECT_NE(node->insertChildNode("late"), nullptr);
    EXPECT_TRUE(node->isReference());

    // On an ordinary node the checked inserts succeed and clear the error.
    CaError error("stale");
    DataTreeNode* child = tree.getRootNode()->insertChildNode("ok", error);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(error, CaError::nullError);
    error = CaError("stale");
    EXPECT_NE(child->insertMemberNode("m", error), nullptr);
    EXPECT_EQ(error, CaError::nullError);
}

TEST(DataTreeNode, ErrorIdsAreTheirQualifiedNames)
{
    EXPECT_EQ(DataTreeNode::INSERTION_FAILED, "DataTreeNode::INSERTION_FAILED");
    EXPECT_EQ(DataTreeNode::ATTRIBUTE_NOT_FOUND, "DataTreeNode::ATTRIBUTE_NOT_FOUND");
}

TEST(DataTreeNode, UntypedAttributeReadsFollowTheConstraints)
{
    DataTree tree;
    DataTreeNode* node = tree.getRootNode();
    node->insertAttribute("empty", "");
    // The blanks at both ends show that reading does not trim the value.
    node->insertAttribute("full", " a b ");
    const DataTreeNode::ContentConstraints none;
    const DataTreeNode::ContentConstraints notEmpty = DataTreeNode::NotEmpty;

    EXPECT_EQ(node->getRequiredAttribute("full", notEmpty), " a b ");
    EXPECT_EQ(node->getOptionalAttribute("full", notEmpty), " a b ");
    EXPECT_EQ(node->getAttribute("full"), " a b ");

    // A present but empty value must stay distinct from an absent one: it is empty but not null,
    // while an absent attribute reads as null.
    const QString emptyRequired = node->getRequiredAttribute("empty", none);
    EXPECT_TRUE(emptyRequired.isEmpty());
    EXPECT_FALSE(emptyRequired.isNull());
    EXPECT_FALSE(node->getOptionalAttribute("empty", none).isNull());
    // For an optional read, a violated constraint is answered like absence, with a null string;
    // the required read below throws instead.
    EXPECT_TRUE(node->getOptionalAttribute("empty", notEmpty).isNull());
    EXPECT_TRUE(node->getOptionalAttribute("absent", none).isNull());
    EXPECT_TRUE(node->getAttribute("absent").isNull());

    EXPECT_EQ(parsingErrorOf([&] { node->getRequiredAttribute("empty", notEmpty); }),
              "content constraints violated");
    EXPECT_EQ(parsingErrorOf([&] { node->getRequiredAttribute("absent", none); }),
              "required attribute id absent not found");
    // A missing attribute is reported before its content is considered, so the message is the same
    // under both constraints.
    EXPECT_EQ(parsingErrorOf([&] { node->getRequiredAttribute("absent", notEmpty); }),
              "required attribute id absent not found");

    EXPECT_TRUE(DataTreeNode::checkContent("", none));
    EXPECT_FALSE(DataTreeNode::checkContent("", notEmpty));
    // A blank counts as content, since the text is not trimmed before the check.
    EXPECT_TRUE(DataTreeNode::checkContent(" ", notEmpty));
}

TEST(DataTreeNode, IdsAreMadeValidCharacterByCharacter)
{
    struct Case
    {
        QString text;
        QString id;
    };
    // A character that is not allowed becomes one underscore, so the length stays the same:
    // "a.b/c" gives "a_b_c". Digits are replaced in first place only: "1st scan" gives "_st_scan",
    // while "_ok9" and "Scan_01" stay whole. Letters outside ASCII are replaced too.
    const Case cases[] = {
        {"", ""},
        {"9a-b", "_a_b"},
        {"_ok9", "_ok9"},
        {"1st scan", "_st_scan"},
        {QString::fromUtf8("Ödem"), "_dem"},
        {"Scan_01", "Scan_01"},
        {"a.b/c", "a_b_c"},
        {"-", "_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DataTreeNode::makeIdValid(c.text), c.id) << c.text.toStdString();
        EXPECT_TRUE(DataTreeNode::checkIdValidity(c.text));
    }
}

TEST(DataTreeNode, NodesHaveNoTextForm)
{
    DataTree tree;
    // The tree is given a child and an attribute, so that the empty text does not come from an
    // empty tree.
    tree.getRootNode()->insertChildNode("a")->insertAttribute("x", "1");
    EXPECT_EQ(tree.getRootNode()->toString("  "), "");
    EXPECT_EQ(tree.toString(), "");
}

TEST(DataTreeNode, ReleasingTheLastReferenceFreesTheSubtreeButNotWhatOthersHold)
{
    // Declared outside the scope, so that the nodes can be looked at after the tree has gone.
    DataTreeNode* kept = nullptr;
    DataTreeNode* keptChild = nullptr;
    {
        DataTree tree;
        DataTreeNode* a = tree.getRootNode()->insertChildNode("a");
        kept = a->insertChildNode("b")->insertMemberNode("kept");
        kept->insertAttribute("x", "1");
        keptChild = kept->insertChildNode("below");
        a->insertChildNode("c")->insertChildNode("d")->insertAttribute("y", "2");
        // Beside the reference of its parent "b", this is the one that survives the tree.
        kept->ref();
        EXPECT_TRUE(kept->isShared());
    }
    // The tree and everything it alone held are gone (the sanitizers report
    // any node left behind); the node held here lives on with its subtree,
    // no longer tied to its deleted parent or tree.
    EXPECT_EQ(kept->getRefCount(), 1);
    // Parent and tree no longer exist, so both links must be null rather than point to deleted
    // objects. The link from keptChild to kept stays, since both live on.
    EXPECT_EQ(kept->getParent(), nullptr);
    EXPECT_EQ(kept->getDataTree(), nullptr);
    EXPECT_EQ(kept->getAttribute("x"), "1");
    EXPECT_EQ(kept->getChildNode("below"), keptChild);
    EXPECT_EQ(keptChild->getParent(), kept);
    // The last reference goes, which deletes kept and with it keptChild, held by kept alone.
    kept->unref();

    // unrefNoDelete never goes below 0 and never deletes.
    DataTreeNode loose(nullptr);
    loose.ref();
    loose.unrefNoDelete();
    // The first call took the count from 1 to 0 and this one leaves it there. The node is on the
    // stack, so it must not be deleted through its count.
    loose.unrefNoDelete();
    EXPECT_EQ(loose.getRefCount(), 0);
}

TEST(DataTreeNode, CopiesShareTheNodesBelow)
{
    DataTree tree;
    DataTreeNode* source = tree.getRootNode()->insertChildNode("source");
    source->setClassId("Study");
    source->insertAttribute("a", "1");
    DataTreeNode* child = source->insertChildNode("child");
    DataTreeNode* member = source->insertMemberNode("member");

    auto* copy = new DataTreeNode(*source);
    // The source's count of 1 is not copied: the copy starts at 0, and this reference makes it 1.
    copy->ref();
    EXPECT_EQ(copy->getRefCount(), 1);
    // The copy is in no map of the tree; its path is taken over from the source as it stands.
    EXPECT_EQ(copy->getPath(), "/source/");
    EXPECT_EQ(copy->getClassId(), "Study");
    EXPECT_EQ(copy->getAttribute("a"), "1");
    EXPECT_EQ(copy->getChildNode("child"), child);
    EXPECT_EQ(copy->getMemberNode("member"), member);
    // source and copy hold one reference each to the same node, and likewise to the member.
    EXPECT_EQ(child->getRefCount(), 2);
    EXPECT_EQ(member->getRefCount(), 2);

    // Assignment keeps the target's count, shares the new nodes and lets go
    // of the old ones.
    DataTreeNode* other = tree.getRootNode()->insertChildNode("other");
    DataTreeNode* otherChild = other->insertChildNode("x");
    *copy = *other;
    EXPECT_EQ(copy->getRefCount(), 1);
    EXPECT_EQ(copy->getPath(), "/other/");
    EXPECT_TRUE(copy->getClassId().isEmpty());
    EXPECT_FALSE(copy->containsAttribute("a"));
    EXPECT_EQ(copy->getChildNode("x"), otherChild);
    EXPECT_EQ(otherChild->getRefCount(), 2);
    // The copy has let go of the nodes it shared with source, which is their only holder again.
    EXPECT_EQ(child->getRefCount(), 1);
    EXPECT_EQ(member->getRefCount(), 1);

    // A node may take the content of a node it alone holds.
    DataTreeNode* inner = copy->insertChildNode("inner");
    inner->insertChildNode("deep")->insertAttribute("d", "4");
    *copy = *inner;
    // The copy held the only reference to inner, so the assignment deletes the node it reads from.
    // "deep" must gain its new reference before that, or it would go together with inner.
    EXPECT_EQ(copy->getChildNode("deep")->getAttribute("d"), "4");
    EXPECT_FALSE(copy->containsChildNode("x"));
    // "x" has left the copy and is held by other alone.
    EXPECT_EQ(otherChild->getRefCount(), 1);

    *copy = *copy;
    // Self-assignment must neither add a reference nor release the children first, which would
    // delete "deep" with its count of 1.
    EXPECT_EQ(copy->getChildNode("deep")->getRefCount(), 1);
    copy->unref();
}
