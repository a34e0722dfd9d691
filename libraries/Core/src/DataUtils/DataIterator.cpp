/*
 * Walks an item graph in pre-order without recursion, keeping the current position and the stack
 * of its parents. Each step collects the entries of the current item and goes down to the first
 * that may be entered, or else climbs until a parent has a later entry. Positions are counted
 * references, so copying an iterator also holds its whole path. The searches and visit are loops
 * over this walk; indexing and parent build new iterators from the same path.
 */
#include "DataUtils/DataIterator.h"

#include "Base/Log.h"
#include "Data/DataPointer.h"
#include "Data/Patient.h"
#include "Data/ProcessData.h"
#include "Data/Study.h"
#include "DataUtils/DataVisitor.h"

#include <algorithm>

// ---- positions ------------------------------------------------------------

DataIterator::DataInfo::DataInfo(Data* data, int index, const QString& id, int type)
    : m_data(data), m_index(index), m_id(id), m_type(data ? type : 0)
{
    // Each DataInfo owns one reference of its own, given back by the destructor. The copy
    // constructor delegates here, so copies made when a vector grows are counted too.
    if (m_data)
        m_data->ref();
}

DataIterator::DataInfo::DataInfo(const DataInfo& other)
    : DataInfo(other.m_data, other.m_index, other.m_id, other.m_type)
{
}

DataIterator::DataInfo& DataIterator::DataInfo::operator=(const DataInfo& other)
{
    // The new item is held before the old one is let go of.
    if (other.m_data)
        other.m_data->ref();
    // The old item is released only after all fields are copied, since releasing it may destroy
    // it. Assigning a position to itself leaves the count unchanged.
    Data* old = m_data;
    m_data = other.m_data;
    m_index = other.m_index;
    m_id = other.m_id;
    m_type = other.m_type;
    if (old)
        old->unref();
    return *this;
}

DataIterator::DataInfo::~DataInfo()
{
    if (m_data)
        m_data->unref();
}

// The climb in operator++ uses this to find the entry it came from; index and kind tell apart an
// item that is listed several times under one parent.
bool DataIterator::DataInfo::operator==(const DataInfo& other) const
{
    return m_data == other.m_data && m_index == other.m_index && m_id == other.m_id
           && m_type == other.m_type;
}

// ---- construction -----------------------------------------------------------

DataIterator::DataIterator() = default;

DataIterator::DataIterator(Data* root, int types)
    : m_current(root, -1, QString(), 0), m_types(types), m_valid(root != nullptr)
{
}

// Dereferences other at once, so it must not be null.
DataIterator::DataIterator(const DataIterator* other)
    : DataIterator(*other)
{
}

DataIterator::~DataIterator() = default;

// ---- entries ----------------------------------------------------------------

void DataIterator::collectAllData(Data* item, std::vector<DataInfo>& entries) const
{
    entries.clear();
    // Every caller passes the item of a position it holds (the current one or
    // a parent), which keeps the item alive while its entries are collected.
    if (!item)
        return;
    // The index runs on across the kinds of links: three children followed by two studies get the
    // indices 0 to 4, the studies 3 and 4.
    const auto add = [&entries](Data* entry, const QString& id, int type) {
        entries.emplace_back(entry, static_cast<int>(entries.size()), id, type);
    };
    if (m_types & CHILD) {
        for (Data* child : item->getAllChildren())
            add(child, item->getChildId(child), CHILD);
    }
    if (m_types & STUDY) {
        // The casts let a mask name kinds that do not fit the item; those sections then simply add
        // nothing.
        if (const auto* patient = dynamic_cast<const Patient*>(item)) {
            for (Data* study : patient->getAllStudies())
                add(study, study ? study->getId() : QString(), STUDY);
        }
    }
    const auto* study = dynamic_cast<Study*>(item);
    if (study && (m_types & (DATA | PROCESS_DATA))) {
        std::vector<Data*> items;
        if (m_types & DATA) {
            study->getAllData(items);
            for (Data* data : items)
                add(data, study->getDataId(data), DATA);
        }
        if (m_types & PROCESS_DATA) {
            study->getAllProcessData(items);
            for (Data* data : items)
                add(data, study->getDataId(data), PROCESS_DATA);
        }
    }
    if (m_types & REFERENCED) {
        if (const auto* result = dynamic_cast<const ProcessData*>(item)) {
            const int count = result->getNumberOfRegisteredDataItems();
            for (int i = 0; i < count; ++i)
                add(result->getRegisteredDataItem(static_cast<unsigned int>(i)), QString(), REFERENCED);
        }
    }
}

int DataIterator::noChildren() const
{
    std::vector<DataInfo> entries;
    collectAllData(m_current.m_data, entries);
    return static_cast<int>(entries.size());
}

// Looks at the parents only, not at the current item; operator++ therefore pushes the current
// position before it asks.
bool DataIterator::isOnPath(const Data* item) const
{
    return std::any_of(m_parents.begin(), m_parents.end(),
                       [item](const DataInfo& parent) { return parent.m_data == item; });
}

std::vector<DataIterator::DataInfo>::const_iterator
DataIterator::firstEnterable(std::vector<DataInfo>::const_iterator start,
                             std::vector<DataInfo>::const_iterator end) const
{
    // An entry without item passes, as it cannot lead into a cycle; the walk stops on it and get()
    // returns null there.
    return std::find_if(start, end, [this](const DataInfo& entry) {
        return !entry.m_data || !isOnPath(entry.m_data);
    });
}

// ---- walking ----------------------------------------------------------------

DataIterator& DataIterator::operator++()
{
    // Lines on this channel go out without prefix from the first step on.
    krv::Log::getInstance("WARN", __FILE__, __LINE__).setPrefix(0);
    if (!m_valid)
        return *this;

    std::vector<DataInfo> entries;
    collectAllData(m_current.m_data, entries);
    // Pushed before the search so that the current item counts as part of the path and cannot be
    // entered below itself. If nothing can be entered, the push is undone.
    m_parents.push_back(m_current);
    const auto first = firstEnterable(entries.begin(), entries.end());
    if (first != entries.end()) {
        m_current = *first;
        return *this;
    }
    m_parents.pop_back();

    // Climb until an ancestor has an entry after the one just left.
    DataInfo left = m_current;
    // Example with children A and B below R, and A1 below A: leaving A1, the parent A has no later
    // entry, so A becomes the entry left; R lists A at 0 and B after it, and the walk goes on at B
    // with R as its only parent.
    while (!m_parents.empty()) {
        const DataInfo parent = m_parents.back();
        collectAllData(parent.m_data, entries);
        const auto found = std::find(entries.begin(), entries.end(), left);
        // If the entry left is no longer listed in the same form, because the graph changed
        // meanwhile, its later siblings are passed over and the climb goes on.
        if (found != entries.end()) {
            const auto next = firstEnterable(found + 1, entries.end());
            if (next != entries.end()) {
                m_current = *next;
                return *this;
            }
        }
        left = parent;
        m_parents.pop_back();
    }
    // The root is finished too. Clearing the position releases its item, and further steps return
    // at once.
    m_current = DataInfo();
    m_valid = false;
    return *this;
}

DataIterator DataIterator::operator++(int)
{
    DataIterator before(*this);
    ++*this;
    return before;
}

// Takes over the whole path, so stepping on from the result first walks the entry's subtree and
// then continues with its siblings. An entry without item gives an invalid iterator here, whereas
// operator++ stays valid on one.
DataIterator DataIterator::below(const DataInfo& entry) const
{
    DataIterator result;
    result.m_parents = m_parents;
    result.m_parents.push_back(m_current);
    result.m_current = entry;
    result.m_types = m_types;
    result.m_valid = entry.m_data != nullptr;
    return result;
}

// Indexes the unfiltered entries, matching noChildren; unlike operator++, it can therefore step
// onto an item that is already on the path.
DataIterator DataIterator::operator[](int n) const
{
    std::vector<DataInfo> entries;
    collectAllData(m_current.m_data, entries);
    if (n < 0 || n >= static_cast<int>(entries.size()))
        return DataIterator();
    return below(entries[static_cast<std::size_t>(n)]);
}

DataIterator DataIterator::operator[](Data* item) const
{
    std::vector<DataInfo> entries;
    collectAllData(m_current.m_data, entries);
    // Children are collected first, so an item that is both child and study is found as a child.
    const auto entry = std::find_if(entries.begin(), entries.end(),
                                    [item](const DataInfo& info) { return info.m_data == item; });
    return entry == entries.end() ? DataIterator() : below(*entry);
}

DataIterator DataIterator::parent() const
{
    if (!m_valid || m_parents.empty())
        return DataIterator();
    DataIterator result;
    result.m_current = m_parents.back();
    // The last parent becomes the current position and leaves the path. Stepping on from the
    // result goes down to the first entry again, not to the next sibling.
    result.m_parents.assign(m_parents.begin(), m_parents.end() - 1);
    result.m_types = m_types;
    result.m_valid = result.m_current.m_data != nullptr;
    return result;
}

// ---- searches and visits ----------------------------------------------------

template <class Match>
void DataIterator::findWhere(Data* root, std::vector<DataIterator>& found, Match match)
{
    if (!root)
        return;
    const DataPointer<Data> hold(root);
    for (DataIterator position(root, ALL); position.isValid(); ++position) {
        // Stores a copy with its own references, so the results keep their paths alive after the
        // walk has ended.
        if (match(position))
            found.push_back(position);
    }
}

void DataIterator::find(Data* item, Data* root, std::vector<DataIterator>& found)
{
    findWhere(root, found, [item](const DataIterator& position) { return position.get() == item; });
}

// An empty id matches the root and every registered item reached, as these positions carry no id.
void DataIterator::find(const QString& id, Data* root, std::vector<DataIterator>& found)
{
    findWhere(root, found, [&id](const DataIterator& position) { return position.id() == id; });
}

void DataIterator::findClass(const QString& classId, Data* root, std::vector<DataIterator>& found,
                             bool withSubclasses)
{
    findWhere(root, found, [&classId, withSubclasses](const DataIterator& position) {
        const Data* item = position.get();
        if (!item)
            return false;
        // isA also accepts the class itself; the other branch compares the exact class name and
        // leaves out derived classes.
        return withSubclasses ? item->isA(classId) : item->getClassId().toQString() == classId;
    });
}

CaError DataIterator::visit(Data* root, DataVisitor* visitor, int types)
{
    if (!root || !visitor)
        return CaError(DataVisitor::setupError, "DataTreeIterator::visit(): No Data or Visitor passed");
    const DataPointer<Data> hold(root);
    CaError result;
    // The step follows the visit and collects entries afresh, so a child that the visitor adds to
    // the current item is still reached under a mask with CHILD. The visitor also gets a null
    // pointer for entries without item.
    for (DataIterator position(root, types); position.isValid() && result == CaError::nullError;
         ++position)
        result = visitor->visit(DataPointer<Data>(position.get()));
    return result;
}
