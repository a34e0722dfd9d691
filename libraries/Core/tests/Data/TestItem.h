#pragma once

#include "Data/Data.h"
#include "Data/DataPointer.h"

#include <QString>

#include <map>
#include <string>
#include <vector>

class DataTree;
class DataTreeNode;

// An item class of the tests, registered under "TestItem": a text attribute
// "m_text", an optional member item under "m_member", failures on demand,
// and public access to the tree saving and loading of Data. Counts its live
// instances, so that tests see leaks and double frees of items at once.
class TestItem : public Data
{
public:
    explicit TestItem(const QString& id = QString());
    TestItem(const TestItem& other);
    TestItem& operator=(const TestItem& other) = default;
    ~TestItem() override;

    static _krv::StringMixer classId();
    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static int alive();

    using Data::isLoading;
    using Data::isSaving;
    using Data::loadFromNode;
    using Data::recLoad;
    using Data::recSave;
    using Data::saveMember;
    using Data::saveToNode;

    QString text;
    DataPointer<Data> member;
    // Returned by the item's own part of a save. Its load fails with
    // loadFailed when its node has an attribute "failLoad".
    CaError saveError;
    static const std::string& loadFailed;
    // Whether the saving and loading flags were set while the item's own
    // part ran.
    mutable bool sawSaving = false;
    bool sawLoading = false;

protected:
    using Data::doLoad;
    using Data::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;
};

namespace krv::test {

// Saves item as a stored item is saved: into a node below the root of a
// fresh tree, named after its class.
DataTree savedTree(const Data& item);
// The node of the stored item in a tree that savedTree made.
DataTreeNode* itemNode(const DataTree& tree);

// A node below parent that stores an item of the class as this program
// writes it (the base attributes of version 3, no URIs), or a reference node
// when referencePath is given.
DataTreeNode* addItemNode(DataTreeNode* parent, const QString& id, const QString& classId = "TestItem");
DataTreeNode* addReferenceNode(DataTreeNode* parent, const QString& id, const QString& referencePath);

// The attributes of a node that are not those of every item, by id.
std::map<std::string, std::string> ownAttributesOf(const DataTreeNode* node);

// The item's own node as this program writes it: class id, attributes and
// member ids with their class ids, without the nodes of its children.
std::string storedFormOf(const Data& item);

// The whole content of a node and the nodes below it, one line per node and
// attribute, for comparing trees.
std::string dumpOf(const DataTreeNode* node);

// The items below root (root excluded) in depth-first order, each reached
// once; an item met again on its own path marks a cycle and makes
// hasCycle true.
std::vector<Data*> itemsBelow(const Data* root, bool& hasCycle);

} // namespace krv::test
