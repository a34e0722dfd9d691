/*
 * Implements an item class whose saving and loading can be made to fail, and helpers that build,
 * save and print node trees for tests. The factory is registered under the class id, so
 * Data::createInstance can make an item by that name. doSave and doLoad run in the same order: the
 * base part of Data, then the requested failure, then text and member. savedTree returns a tree by
 * value and itemNode a pointer into it, so the tree must be kept while the node is used.
 */
#include "TestItem.h"

#include "Base/CaFactory.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

// Raised by both constructors and lowered by the destructor. It is a plain int without locking, so
// items must not be made or freed on several threads at once.
int liveItems = 0;

class TestItemFactory : public CaFactory<Data>::Factory
{
public:
    TestItemFactory() { Data::getFactory().registerFactory(TestItem::classId(), this); }
    Data* createInstance() override { return new TestItem; }
};

int createTestItemFactory();

KRV_FACTORY_REGISTRATION(TestItemFactory)

} // namespace

KRV_DEFINE_ERROR_ID(TestItem, loadFailed);

TestItem::TestItem(const QString& id)
    : Data(id)
{
    ++liveItems;
}

// The copy has to count itself, since the other constructor does not run for it. Without this, an
// original and its copy would leave the counter at -1 after both are freed.
TestItem::TestItem(const TestItem& other)
    : Data(other), text(other.text), member(other.member)
{
    ++liveItems;
}

TestItem::~TestItem()
{
    --liveItems;
}

int TestItem::alive()
{
    return liveItems;
}

_krv::StringMixer TestItem::classId()
{
    return "TestItem";
}

_krv::StringMixer TestItem::getClassId() const
{
    return classId();
}

bool TestItem::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

CaError TestItem::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    // Noted before any return, so the flag is also valid after a save that fails.
    sawSaving = isSaving();
    const CaError error = Data::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    // Comes after the base part, so a node whose save was made to fail already holds the base
    // attributes but neither "m_text" nor "m_member".
    if (saveError != CaError::nullError)
        return saveError;
    saveAttribute("m_text", text);
    saveMember("m_member", member.get(), node, savedPaths);
    return CaError::nullError;
}

CaError TestItem::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    sawLoading = isLoading();
    CaError error = Data::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;
    // Checked after the base part has loaded and before text is touched, so a failed load leaves
    // the previous text and member in place.
    if (node->containsAttribute("failLoad"))
        return CaError(loadFailed);
    // A missing text resets the item to an empty one. A missing member, by contrast, leaves the
    // member as it was.
    text = hasAttribute("m_text") ? loadAttribute("m_text") : QString();
    if (hasMember("m_member")) {
        // The result is assigned before the error is looked at, so member may change even when
        // loading it fails.
        member = loadFromNode(node->getMemberNode("m_member"), loadedItems, error);
        if (error != CaError::nullError)
            return error;
    }
    return CaError::nullError;
}

namespace krv::test {

DataTree savedTree(const Data& item)
{
    DataTree tree;
    DataTreeNode* node = tree.getRootNode()->insertChildNode(item.getClassId().toQString());
    QMap<QString, QString> savedPaths;
    // The cast is needed because saveToNode takes a non-const item. An error marks the test as
    // failed, but the tree is still returned as far as it was filled.
    const CaError error = TestItem::saveToNode(const_cast<Data*>(&item), node, savedPaths);
    EXPECT_EQ(error, CaError::nullError) << error.toString();
    return tree;
}

DataTreeNode* itemNode(const DataTree& tree)
{
    // Takes the first node below the root, or null when there is none.
    const QVector<DataTreeNode*> nodes = tree.getRootNode()->getChildren();
    return nodes.isEmpty() ? nullptr : nodes.front();
}

std::string storedFormOf(const Data& item)
{
    const DataTree tree = krv::test::savedTree(item);
    const DataTreeNode* node = krv::test::itemNode(tree);
    std::string text = node->getClassId().toStdString();
    std::vector<QString> ids;
    std::vector<QString> values;
    node->getAttributesIds(ids);
    node->getAttributes(values);
    // Ids and values come from two calls and belong together by index.
    for (std::size_t i = 0; i < ids.size(); ++i)
        text += "\n" + ids[i].toStdString() + " = " + values[i].toStdString();
    std::vector<QString> members;
    node->getMembersIds(members);
    for (const QString& member : members)
        text += "\nmember " + member.toStdString() + " : " + node->getMemberNode(member)->getClassId().toStdString();
    return text;
}

// Leaves out the attributes that every item has, among them the GUID, which differs from item to
// item. The map sorts by id, so comparisons do not depend on the order in the node.
std::map<std::string, std::string> ownAttributesOf(const DataTreeNode* node)
{
    std::vector<QString> ids;
    std::vector<QString> values;
    node->getAttributesIds(ids);
    node->getAttributes(values);
    std::map<std::string, std::string> attributes;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!QStringList{"Data::m_id", "GUID", "DataVersion", "UriNo"}.contains(ids[i]))
            attributes[ids[i].toStdString()] = values[i].toStdString();
    }
    return attributes;
}

DataTreeNode* addItemNode(DataTreeNode* parent, const QString& id, const QString& classId)
{
    DataTreeNode* node = parent->insertChildNode(id);
    node->setClassId(classId);
    node->insertAttribute("Data::m_id", id);
    node->insertAttribute("DataVersion", "3");
    // The node's address makes the GUID unique among nodes that exist together, but it changes
    // from run to run, so tests must not expect a fixed value.
    node->insertAttribute("GUID", "1.2.3." + QString::number(reinterpret_cast<quintptr>(node)));
    node->insertAttribute("UriNo", "0");
    return node;
}

DataTreeNode* addReferenceNode(DataTreeNode* parent, const QString& id, const QString& referencePath)
{
    DataTreeNode* node = parent->insertChildNode(id);
    node->setToReference(referencePath);
    return node;
}

namespace {

// Writes a node, its attributes, its members and then its children. Children are indented by two
// more blanks, members by four below a line "member". A reference is shown with its path and is
// not followed.
void dump(const DataTreeNode* node, const std::string& indent, std::string& out)
{
    out += indent + "node " + node->getId().toStdString() + " : " + node->getClassId().toStdString();
    if (node->isReference())
        out += " -> " + node->getReferencePath().toStdString();
    out += "\n";
    std::vector<QString> ids;
    std::vector<QString> values;
    node->getAttributesIds(ids);
    node->getAttributes(values);
    for (std::size_t i = 0; i < ids.size(); ++i)
        out += indent + "  " + ids[i].toStdString() + " = " + values[i].toStdString() + "\n";
    for (const DataTreeNode* member : node->getMemberNodes()) {
        out += indent + "  member\n";
        dump(member, indent + "    ", out);
    }
    for (const DataTreeNode* child : node->getChildren())
        dump(child, indent + "  ", out);
}

} // namespace

std::string dumpOf(const DataTreeNode* node)
{
    std::string out;
    dump(node, "", out);
    return out;
}

std::vector<Data*> itemsBelow(const Data* root, bool& hasCycle)
{
    hasCycle = false;
    std::vector<Data*> items;
    // Holds the chain from root to the item being walked. Root is in it from the start, so a link
    // back to root counts as a cycle and root never enters the result.
    std::vector<const Data*> path{root};
    std::function<void(const Data*)> walk = [&](const Data* item) {
        for (Data* child : item->getAllChildren()) {
            // Skipping a child that is already on the path is what ends the recursion in a cycle.
            if (std::find(path.begin(), path.end(), child) != path.end()) {
                hasCycle = true;
                continue;
            }
            // An item reached by two ways is listed once but walked each time, since a cycle
            // depends on the path. With root holding a and b, and both holding c, the result is a,
            // c, b.
            if (std::find(items.begin(), items.end(), child) == items.end())
                items.push_back(child);
            path.push_back(child);
            walk(child);
            path.pop_back();
        }
    };
    walk(root);
    return items;
}

} // namespace krv::test
