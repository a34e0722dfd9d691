/*
 * Builds and maintains the rows for one data item. Building runs top down: createHierarchy() makes
 * the root, then addChildren() and addNode() call each other depth first. childPositions() filters
 * the item's children both for building and for later additions, so the two agree on what gets a
 * row. After that the item's events drive changes: childAdded() builds a complete subtree and
 * hands it to the model, and childRemoved() has the model delete it. Texts and colours are not
 * stored but read from the item and the configuration on request.
 */
#include "DataUtils/QtDataModelItem.h"

#include "Base/LogLine.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "DataUtils/DataModelConfig.h"
#include "DataUtils/ItemWords.h"
#include "DataUtils/QtDataModel.h"
#include "DataUtils/QtVirtualDataModelItem.h"

#include <algorithm>
#include <memory>

namespace {

// A patient lists every child of its own as a study (Patient::getAllStudies),
// a picture kept with it and an item of a class this program does not know
// among them: only a Study is one, and the rest are the patient's children.
bool isStudyEntry(const DataIterator& position)
{
    return position.isStudy() && position.isValid() && position->isA(Study::classId());
}

bool isSpecificKind(const DataIterator& position)
{
    return isStudyEntry(position) || position.isData() || position.isProcessData();
}

bool holds(const DataIterator& position, const _krv::StringMixer& classId)
{
    return position.isValid() && position->isA(classId);
}

} // namespace

QtDataModelItem::QtDataModelItem(const DataIterator& position, QtAbstractDataModelItem* parent,
                                 QtDataModel* model)
    : QtAbstractDataModelItem(parent, model), m_position(position)
{
    // Each attach here is matched by a detach in the destructor; without it the item, which can
    // outlive the node, would call a deleted node.
    if (Data* item = m_position.get()) {
        item->attach(Data::CONTENT_CHANGED, this, &QtDataModelItem::contentChanged);
        item->attach(Data::CHILD_ADDED, this, &QtDataModelItem::childAdded);
        item->attach(Data::CHILD_REMOVED, this, &QtDataModelItem::childRemoved);
        item->attach(Data::CHILD_RENAMED, this, &QtDataModelItem::childRenamed);
    }
}

QtDataModelItem::~QtDataModelItem()
{
    // The position holds the item, so it is still there.
    if (Data* item = m_position.get()) {
        item->detach(Data::CONTENT_CHANGED, this, &QtDataModelItem::contentChanged);
        item->detach(Data::CHILD_ADDED, this, &QtDataModelItem::childAdded);
        item->detach(Data::CHILD_REMOVED, this, &QtDataModelItem::childRemoved);
        item->detach(Data::CHILD_RENAMED, this, &QtDataModelItem::childRenamed);
    }
}

void QtDataModelItem::createHierarchy(QtDataModelItem*& root, const DataIterator& position, QtDataModel* model)
{
    root = new QtDataModelItem(position, nullptr, model);
    root->addChildren();
}

std::vector<DataIterator> QtDataModelItem::childPositions() const
{
    // All positions are collected first, because a plain child can be judged only against the full
    // list. Take a patient with a study S and a picture P, listed as studies S, P and as children
    // S, P: S stays as a study, P is dropped as a study, S is dropped as a child, and P stays as a
    // child.
    std::vector<DataIterator> all;
    const int count = m_position.noChildren();
    for (int i = 0; i < count; ++i)
        all.push_back(m_position[i]);
    // A patient's studies and a study's items are its children too: the
    // walk lists them once as such and once under their own kind.
    const auto listedUnderItsKind = [&all](const DataIterator& child) {
        return std::any_of(all.begin(), all.end(), [&child](const DataIterator& other) {
            return other.get() == child.get() && isSpecificKind(other);
        });
    };
    std::vector<DataIterator> positions;
    for (const DataIterator& position : all) {
        // An item that contains one of its ancestors would otherwise be expanded without end by
        // addNode() and addChildren().
        if (!position.isValid() || isAncestor(position.get()))
            continue;
        if (position.isStudy() && !isStudyEntry(position))
            continue;
        if (position.isChild() && listedUnderItsKind(position))
            continue;
        positions.push_back(position);
    }
    return positions;
}

bool QtDataModelItem::isAncestor(const Data* item) const
{
    for (const QtAbstractDataModelItem* node = this; node; node = node->parent()) {
        if (node->data().get() == item)
            return true;
    }
    return false;
}

void QtDataModelItem::addNode(QtAbstractDataModelItem* parent, const DataIterator& position)
{
    // Rows are added here without notifying the model, so this belongs inside a model reset or on
    // a subtree that is not yet in the model.
    auto node = std::make_unique<QtDataModelItem>(position, parent, model());
    node->addChildren();
    parent->appendChild(std::move(node));
}

void QtDataModelItem::addGroup(Type group, const std::vector<DataIterator>& positions,
                               bool (DataIterator::*kind)() const)
{
    auto node = std::make_unique<QtVirtualDataModelItem>(group, this, model());
    for (const DataIterator& position : positions) {
        if ((position.*kind)())
            addNode(node.get(), position);
    }
    // The group is added even when empty, because placeFor() looks it up when a matching item
    // arrives later.
    appendChild(std::move(node));
}

void QtDataModelItem::addChildren()
{
    if (!m_position.isValid())
        return;
    const std::vector<DataIterator> positions = childPositions();
    const bool groups = model()->configuration()->isDisplayParentItemsEnabled();
    if (groups && holds(m_position, Patient::classId())) {
        addGroup(StudiesGroup, positions, &DataIterator::isStudy);
        addGroup(ChildrenGroup, positions, &DataIterator::isChild);
    } else if (groups && holds(m_position, Study::classId())) {
        // The order of the calls is the order of the rows: data items in row 0, process data in
        // row 1, children in row 2.
        addGroup(DataItemsGroup, positions, &DataIterator::isData);
        addGroup(ProcessDataGroup, positions, &DataIterator::isProcessData);
        addGroup(ChildrenGroup, positions, &DataIterator::isChild);
    } else if (groups && holds(m_position, ProcessData::classId())) {
        KRV_INFO << "There is a bug in the DataIterator preventing \n" << "data item name resolution.";
    } else {
        // Without group rows, or for an item of none of the classes above, the positions become
        // rows in the order of the walk.
        for (const DataIterator& position : positions)
            addNode(this, position);
    }
}

Qt::ItemFlags QtDataModelItem::flags() const
{
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant QtDataModelItem::displayRoleData(int column) const
{
    const DataPointer<DataModelConfig> config = model()->configuration();
    const DataModelConfig::Columns shown = config->column(column);
    if (column >= DataModelConfig::columnCount || shown == DataModelConfig::NoColumn || !m_position.isValid())
        return QVariant();
    const QString text = config->data(shown);
    Data* item = m_position.get();
    switch (shown) {
    case DataModelConfig::NameColumn:
        // Both values go into one arg call: with two chained calls, a place marker such as %1
        // inside the id would be replaced by the class text.
        return text.arg(m_position.id(), ItemWords::classOf(*item));
    case DataModelConfig::DateColumn:
        if (const auto* patient = dynamic_cast<const Patient*>(item))
            return text.arg(patient->getBirthDate().toString(Qt::TextDate));
        if (const auto* study = dynamic_cast<const Study*>(item))
            return text.arg(study->getDate().toString(Qt::TextDate));
        return QVariant();
    case DataModelConfig::TimeColumn:
        if (const auto* study = dynamic_cast<const Study*>(item))
            return text.arg(study->getTime().toString(Qt::TextDate));
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant QtDataModelItem::backgroundColorRoleData(int column) const
{
    if (column >= DataModelConfig::columnCount)
        return QVariant();
    const DataPointer<DataModelConfig> config = model()->configuration();
    if (m_position.isChild())
        return config->childBackgroundColor();
    if (m_position.isData())
        return config->dataBackgroundColor();
    if (m_position.isProcessData())
        return config->processDataBackgroundColor();
    if (m_position.isStudy())
        return config->studyBackgroundColor();
    return QVariant();
}

QtAbstractDataModelItem* QtDataModelItem::placeFor(const DataIterator& position)
{
    // Without group rows a new child goes where the builder puts it.
    if (!model()->configuration()->isDisplayParentItemsEnabled())
        return this;
    // Must choose the same group as addChildren(): in a study a data item goes to DataItemsGroup,
    // and an item of no other kind falls to ChildrenGroup.
    Type group = ChildrenGroup;
    if (holds(m_position, Patient::classId())) {
        if (position.isStudy())
            group = StudiesGroup;
    } else if (holds(m_position, Study::classId())) {
        if (position.isData())
            group = DataItemsGroup;
        else if (position.isProcessData())
            group = ProcessDataGroup;
    } else {
        return this;
    }
    return firstChildOfType(group);
}

void QtDataModelItem::childAdded(CaSubject*, void*, const char*, void* child)
{
    const auto* item = static_cast<const Data*>(child);
    // The event brings only the item, while a node needs its position, which also tells its kind.
    // The item must already be listed by its parent, or no row appears.
    const std::vector<DataIterator> positions = childPositions();
    const auto position = std::find_if(positions.begin(), positions.end(),
                                       [item](const DataIterator& p) { return p.get() == item; });
    // Left out are items that childPositions() filters away and those that have a row already, so
    // a repeated event adds no second row.
    if (position == positions.end() || nodeOfChild(item))
        return;
    QtAbstractDataModelItem* place = placeFor(*position);
    if (!place)
        return;
    auto node = std::make_unique<QtDataModelItem>(*position, place, model());
    // An item added with children of its own (a study read from a file)
    // shows them, and a new study gets its group rows for later items.
    node->addChildren();
    model()->appendNode(place, std::move(node));
}

QtAbstractDataModelItem* QtDataModelItem::nodeOfChild(const Data* child) const
{
    for (int row = 0; row < childCount(); ++row) {
        QtAbstractDataModelItem* node = this->child(row);
        if (node->type() == DataItemNode) {
            if (node->data().get() == child)
                return node;
            continue;
        }
        // Any other type is a group row, whose rows also belong to this item. Rows below data item
        // nodes are not searched, as those nodes listen to their own items.
        for (int groupRow = 0; groupRow < node->childCount(); ++groupRow) {
            if (node->child(groupRow)->data().get() == child)
                return node->child(groupRow);
        }
    }
    return nullptr;
}

void QtDataModelItem::childRemoved(CaSubject*, void*, const char*, void* child)
{
    // The pointer is only compared with those of the nodes, never followed. The whole subtree goes
    // with the node, each data item node detaching from its item.
    if (QtAbstractDataModelItem* node = nodeOfChild(static_cast<const Data*>(child)))
        model()->removeNode(node);
}

void QtDataModelItem::childRenamed(CaSubject*, void*, const char*, void*)
{
}

void QtDataModelItem::contentChanged(CaSubject*, void*, const char*, void*)
{
}
