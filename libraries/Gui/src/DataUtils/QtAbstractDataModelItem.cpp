/*
 * Keeps a tree of owned nodes and answers by row number, with defaults for nodes that show
 * nothing: enabled but not selectable, an invalid position and empty display values. Children are
 * owned through the parent's vector, while the parent pointer is a plain back link set at
 * construction, so a node can know its parent before the parent lists it.
 */
#include "DataUtils/QtAbstractDataModelItem.h"

#include <algorithm>

QtAbstractDataModelItem::QtAbstractDataModelItem(QtAbstractDataModelItem* parent, QtDataModel* model)
    : m_parent(parent), m_model(model)
{
}

QtAbstractDataModelItem::~QtAbstractDataModelItem() = default;

Qt::ItemFlags QtAbstractDataModelItem::flags() const
{
    return Qt::ItemIsEnabled;
}

DataIterator QtAbstractDataModelItem::data() const
{
    return DataIterator();
}

QVariant QtAbstractDataModelItem::displayRoleData(int) const
{
    return QVariant();
}

QVariant QtAbstractDataModelItem::backgroundColorRoleData(int) const
{
    return QVariant();
}

QtAbstractDataModelItem* QtAbstractDataModelItem::child(int row) const
{
    if (row < 0 || row >= childCount())
        return nullptr;
    return m_children[static_cast<std::size_t>(row)].get();
}

int QtAbstractDataModelItem::row() const
{
    if (!m_parent)
        return 0;
    const auto& siblings = m_parent->m_children;
    // A linear search by address, as a node does not store its row. A node built but not yet
    // appended to its parent gives -1.
    const auto found = std::find_if(siblings.begin(), siblings.end(),
                                    [this](const auto& sibling) { return sibling.get() == this; });
    return found == siblings.end() ? -1 : static_cast<int>(found - siblings.begin());
}

QtAbstractDataModelItem* QtAbstractDataModelItem::firstChildOfType(Type type) const
{
    const auto found = std::find_if(m_children.begin(), m_children.end(),
                                    [type](const auto& child) { return child->type() == type; });
    return found == m_children.end() ? nullptr : found->get();
}

void QtAbstractDataModelItem::appendChild(std::unique_ptr<QtAbstractDataModelItem> child)
{
    m_children.push_back(std::move(child));
}

std::unique_ptr<QtAbstractDataModelItem> QtAbstractDataModelItem::takeChild(int row)
{
    if (row < 0 || row >= childCount())
        return nullptr;
    const auto position = m_children.begin() + row;
    // Moving out leaves a null slot, which the erase closes: of A, B, C, takeChild(1) returns B
    // and C becomes row 1.
    std::unique_ptr<QtAbstractDataModelItem> taken = std::move(*position);
    m_children.erase(position);
    return taken;
}

void QtAbstractDataModelItem::removeAllChildren()
{
    m_children.clear();
}
