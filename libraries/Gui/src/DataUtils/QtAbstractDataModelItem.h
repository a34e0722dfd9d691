#pragma once

#include "DataUtils/DataIterator.h"
#include "krvGuiExport.h"

#include <QVariant>
#include <Qt>

#include <memory>
#include <vector>

class QtDataModel;

// A node of the item model's tree: a data item or a group row. A node owns
// its children; the model owns the root.
class KRV_GUI_EXPORT QtAbstractDataModelItem
{
public:
    // Of a fixed type: a group row of another value is an empty one.
    enum Type : int {
        PatientGroup = 0,
        StudiesGroup = 1,
        DataItemsGroup = 2,
        ProcessDataGroup = 3,
        ChildrenGroup = 4,
        DataItemNode = 5,
    };

    QtAbstractDataModelItem(QtAbstractDataModelItem* parent, QtDataModel* model);
    virtual ~QtAbstractDataModelItem();

    QtAbstractDataModelItem(const QtAbstractDataModelItem&) = delete;
    QtAbstractDataModelItem& operator=(const QtAbstractDataModelItem&) = delete;

    virtual Qt::ItemFlags flags() const;
    // The position of the node's item; invalid for a group row.
    virtual DataIterator data() const;
    virtual QVariant displayRoleData(int column) const;
    virtual QVariant backgroundColorRoleData(int column) const;
    virtual Type type() const = 0;

    // Null for the root.
    QtAbstractDataModelItem* parent() const { return m_parent; }
    // Null outside 0 to childCount() - 1.
    QtAbstractDataModelItem* child(int row) const;
    int childCount() const { return static_cast<int>(m_children.size()); }
    // The node's row under its parent: 0 for the root, -1 when not found.
    int row() const;
    // The first child of that type; null when there is none.
    QtAbstractDataModelItem* firstChildOfType(Type type) const;

    void appendChild(std::unique_ptr<QtAbstractDataModelItem> child);
    // Hands the child at row to the caller; null outside the rows.
    std::unique_ptr<QtAbstractDataModelItem> takeChild(int row);
    // Without notifying the model: for rebuilds inside a model reset.
    void removeAllChildren();

protected:
    QtDataModel* model() const { return m_model; }

private:
    std::vector<std::unique_ptr<QtAbstractDataModelItem>> m_children;
    QtAbstractDataModelItem* m_parent;
    QtDataModel* m_model;
};
