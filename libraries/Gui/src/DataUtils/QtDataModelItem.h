#pragma once

#include "DataUtils/QtAbstractDataModelItem.h"
#include "krvGuiExport.h"

#include <vector>

class CaSubject;

// The node of one data item. While it exists it listens to its item, so
// that children added to or removed from the item appear and disappear as
// rows.
class KRV_GUI_EXPORT QtDataModelItem : public QtAbstractDataModelItem
{
public:
    QtDataModelItem(const DataIterator& position, QtAbstractDataModelItem* parent, QtDataModel* model);
    ~QtDataModelItem() override;

    // Builds root for the item at position and the whole tree below it.
    static void createHierarchy(QtDataModelItem*& root, const DataIterator& position, QtDataModel* model);
    // Builds the rows below this node, depth first: the item's children, in
    // group rows when the configuration asks for them.
    void addChildren();

    Qt::ItemFlags flags() const override;
    DataIterator data() const override { return m_position; }
    QVariant displayRoleData(int column) const override;
    QVariant backgroundColorRoleData(int column) const override;
    Type type() const override { return DataItemNode; }

    // Subject callbacks on the node's item; the event data of the child
    // events is the child.
    void childAdded(CaSubject* subject, void* userData, const char* event, void* child);
    void childRemoved(CaSubject* subject, void* userData, const char* event, void* child);
    void childRenamed(CaSubject* subject, void* userData, const char* event, void* child);
    void contentChanged(CaSubject* subject, void* userData, const char* event, void* data);

private:
    // The positions below this node's item, each item once: a study, data
    // item or process data item is not listed again as a plain child, any
    // other item of a patient is listed as its child only (not as a study),
    // and an item that is one of this node's ancestors is left out.
    std::vector<DataIterator> childPositions() const;
    bool isAncestor(const Data* item) const;
    void addNode(QtAbstractDataModelItem* parent, const DataIterator& position);
    void addGroup(Type group, const std::vector<DataIterator>& positions, bool (DataIterator::*kind)() const);
    // The group a new child at position goes into, for a patient or study;
    // this node itself for other items and when group rows are hidden.
    QtAbstractDataModelItem* placeFor(const DataIterator& position);
    // The node of the item among this node's rows and those of its group
    // rows; null when there is none.
    QtAbstractDataModelItem* nodeOfChild(const Data* child) const;

    DataIterator m_position;
};
