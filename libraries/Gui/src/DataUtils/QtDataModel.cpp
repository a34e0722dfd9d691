/*
 * Presents a tree of nodes to Qt's item views. An index carries a pointer to its node, so indexes
 * are translated to nodes and back, and the shown item itself is the hidden root behind the
 * invalid index. Setting an item or changing the configuration rebuilds the tree inside a model
 * reset; single additions and removals arrive from the nodes through appendNode() and
 * removeNode(). Nodes read the configuration through the model, which therefore keeps one from
 * construction on.
 */
#include "DataUtils/QtDataModel.h"

#include "Data/Study.h"
#include "DataUtils/QtDataModelItem.h"

QtDataModel::QtDataModel(QObject* parent)
    : QAbstractItemModel(parent)
{
    listenTo(DataPointer<DataModelConfig>(new DataModelConfig));
}

QtDataModel::~QtDataModel()
{
    // The configuration is shared and may outlive the model, so its callback has to go before the
    // model does.
    stopListening();
    m_root.reset();
}

void QtDataModel::listenTo(const DataPointer<DataModelConfig>& configuration)
{
    m_configuration = configuration;
    if (m_configuration)
        m_configuration->attach(Data::CONTENT_CHANGED, this, &QtDataModel::configurationChanged);
}

void QtDataModel::stopListening()
{
    if (m_configuration)
        m_configuration->detach(Data::CONTENT_CHANGED, this, &QtDataModel::configurationChanged);
}

void QtDataModel::setData(DataPointer<Data> item)
{
    rebuild(item);
}

void QtDataModel::rebuild(DataPointer<Data> item)
{
    // Views hold indexes with pointers into the old tree; the reset tells them that none of these
    // stays valid. The item is passed by value, which keeps it alive when the old root held its
    // last reference.
    beginResetModel();
    m_root.reset();
    if (item) {
        QtDataModelItem* root = nullptr;
        QtDataModelItem::createHierarchy(root, DataIterator(item.get(), DataIterator::ALL), this);
        m_root.reset(root);
    }
    endResetModel();
}

void QtDataModel::setConfiguration(DataPointer<DataModelConfig> configuration)
{
    // Without configuration the model could not show anything.
    if (!configuration)
        configuration = new DataModelConfig;
    // Detaching uses m_configuration, so it must come before listenTo() puts the new one there.
    stopListening();
    listenTo(configuration);
    rebuild(m_root ? DataPointer<Data>(m_root->data().get()) : DataPointer<Data>());
}

void QtDataModel::configurationChanged(CaSubject*, void*, const char*, void*)
{
    if (m_root && m_root->data().isValid())
        rebuild(DataPointer<Data>(m_root->data().get()));
}

QtAbstractDataModelItem* QtDataModel::node(const QModelIndex& index) const
{
    // An index of another model, such as a proxy, carries a pointer that is no node of this tree.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<QtAbstractDataModelItem*>(index.internalPointer());
}

QModelIndex QtDataModel::indexOf(const QtAbstractDataModelItem* node) const
{
    if (!node || node == m_root.get())
        return QModelIndex();
    return createIndex(node->row(), 0, const_cast<QtAbstractDataModelItem*>(node));
}

DataPointer<Data> QtDataModel::data(const QModelIndex& index) const
{
    const QtAbstractDataModelItem* row = node(index);
    return DataPointer<Data>(row ? row->data().get() : nullptr);
}

QModelIndex QtDataModel::index(DataPointer<Data> item) const
{
    if (!m_root || !item)
        return QModelIndex();
    std::vector<const QtAbstractDataModelItem*> pending = {m_root.get()};
    while (!pending.empty()) {
        const QtAbstractDataModelItem* current = pending.back();
        pending.pop_back();
        if (current != m_root.get() && current->data().get() == item.get())
            return indexOf(current);
        // Pushed last to first, so that row 0 is popped next: with rows A and B, and A1 below A,
        // the visit order is A, A1, B.
        for (int row = current->childCount() - 1; row >= 0; --row)
            pending.push_back(current->child(row));
    }
    return QModelIndex();
}

Study* QtDataModel::study(const QModelIndex& index) const
{
    Study* found = nullptr;
    // The walk goes on to the root, and a study higher up replaces one found lower down.
    for (const QtAbstractDataModelItem* current = node(index); current; current = current->parent()) {
        const DataIterator position = current->data();
        if (position.isStudy())
            found = dynamic_cast<Study*>(position.get());
    }
    return found;
}

QModelIndex QtDataModel::index(int row, int column, const QModelIndex& parent) const
{
    if (column < 0 || column >= DataModelConfig::columnCount || !m_root)
        return QModelIndex();
    const QtAbstractDataModelItem* parentNode = parent.isValid() ? node(parent) : m_root.get();
    // Only column 0 has rows below it, as Qt's views expect.
    if (!parentNode || (parent.isValid() && parent.column() != 0))
        return QModelIndex();
    QtAbstractDataModelItem* child = parentNode->child(row);
    return child ? createIndex(row, column, child) : QModelIndex();
}

QModelIndex QtDataModel::parent(const QModelIndex& index) const
{
    const QtAbstractDataModelItem* child = node(index);
    if (!child)
        return QModelIndex();
    // For a top row this is the root, which gives an invalid index.
    return indexOf(child->parent());
}

int QtDataModel::rowCount(const QModelIndex& parent) const
{
    // An invalid index has column -1, so it passes this test and stands for the root.
    if (!m_root || parent.column() > 0)
        return 0;
    const QtAbstractDataModelItem* parentNode = parent.isValid() ? node(parent) : m_root.get();
    return parentNode ? parentNode->childCount() : 0;
}

int QtDataModel::columnCount(const QModelIndex&) const
{
    return DataModelConfig::columnCount;
}

QVariant QtDataModel::data(const QModelIndex& index, int role) const
{
    const QtAbstractDataModelItem* row = node(index);
    if (!row)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return row->displayRoleData(index.column());
    case Qt::BackgroundRole:
        return row->backgroundColorRoleData(index.column());
    default:
        return QVariant();
    }
}

QVariant QtDataModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0
        || section >= DataModelConfig::columnCount)
        return QVariant();
    const DataModelConfig::Columns column = m_configuration->column(section);
    if (column == DataModelConfig::NoColumn)
        return QVariant();
    return m_configuration->header(column);
}

Qt::ItemFlags QtDataModel::flags(const QModelIndex& index) const
{
    const QtAbstractDataModelItem* row = node(index);
    return row ? row->flags() : QAbstractItemModel::flags(index);
}

void QtDataModel::appendNode(QtAbstractDataModelItem* parent, std::unique_ptr<QtAbstractDataModelItem> node)
{
    // The new row is the current count: with three children it is row 3, announced before the
    // child is there.
    const int row = parent->childCount();
    beginInsertRows(indexOf(parent), row, row);
    parent->appendChild(std::move(node));
    endInsertRows();
}

void QtDataModel::removeNode(QtAbstractDataModelItem* node)
{
    QtAbstractDataModelItem* parent = node->parent();
    const int row = node->row();
    if (!parent || row < 0)
        return;
    beginRemoveRows(indexOf(parent), row, row);
    // The removed node lives until the function returns, so it is deleted only after
    // endRemoveRows().
    std::unique_ptr<QtAbstractDataModelItem> removed = parent->takeChild(row);
    endRemoveRows();
}
