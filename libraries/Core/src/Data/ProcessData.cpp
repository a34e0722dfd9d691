/*
 * Keeps a list of data items and holds one reference for each entry, taken on registration,
 * copying or assignment and given back on unregistering, reassignment or destruction. An item is
 * listed at most once, so entries and references stay in step. Saving and loading go straight to
 * the base class, which never sees the list.
 */
#include "Data/ProcessData.h"

#include "Base/CaFactory.h"

#include <algorithm>

namespace {

class ProcessDataFactory : public CaFactory<Data>::Factory
{
public:
    // Registers this very object under the class id, so it has to outlive every use the registry
    // makes of it.
    ProcessDataFactory() { Data::getFactory().registerFactory(ProcessData::classId(), this); }
    Data* createInstance() override { return new ProcessData; }
};

} // namespace

KRV_FACTORY_REGISTRATION(ProcessDataFactory)

ProcessData::ProcessData() = default;

ProcessData::ProcessData(const ProcessData& other)
    : Data(other), m_registeredItems(other.m_registeredItems)
{
    for (Data* item : m_registeredItems)
        item->ref();
}

ProcessData& ProcessData::operator=(const ProcessData& other)
{
    if (&other == this)
        return *this;
    Data::operator=(other);
    // The new items are held before the old ones are let go of.
    std::vector<Data*> old = other.m_registeredItems;
    // An item in both lists, held once by this object, goes from one reference to two and back to
    // one, so it cannot be destroyed halfway.
    for (Data* item : old)
        item->ref();
    old.swap(m_registeredItems);
    for (Data* item : old)
        item->unref();
    return *this;
}

ProcessData::~ProcessData()
{
    unregisterAllData();
}

_krv::StringMixer ProcessData::classId()
{
    return "ProcessData";
}

_krv::StringMixer ProcessData::getClassId() const
{
    return classId();
}

bool ProcessData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

void ProcessData::doSave() const
{
    Data::doSave();
}

CaError ProcessData::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    return Data::doSave(node, savedPaths);
}

void ProcessData::doLoad()
{
    Data::doLoad();
}

CaError ProcessData::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    return Data::doLoad(node, loadedItems);
}

bool ProcessData::registerData(Data* item)
{
    if (!item || isDataItemRegistered(item))
        return false;
    m_registeredItems.push_back(item);
    item->ref();
    return true;
}

bool ProcessData::unregisterData(Data* item)
{
    const auto entry = std::find(m_registeredItems.begin(), m_registeredItems.end(), item);
    if (!item || entry == m_registeredItems.end())
        return false;
    // The entry goes first, because the unref may destroy the item and the list must not be left
    // pointing at it.
    m_registeredItems.erase(entry);
    item->unref();
    return true;
}

void ProcessData::unregisterAllData()
{
    std::vector<Data*> released;
    // The list is already empty when the first unref runs, so code triggered by a destroyed item
    // finds no stale entries here.
    released.swap(m_registeredItems);
    for (Data* item : released)
        item->unref();
}

Data* ProcessData::getRegisteredDataItem(unsigned int n) const
{
    return n < m_registeredItems.size() ? m_registeredItems[n] : nullptr;
}

bool ProcessData::isDataItemRegistered(const Data* item) const
{
    return item
           && std::find(m_registeredItems.begin(), m_registeredItems.end(), item) != m_registeredItems.end();
}

int ProcessData::getNumberOfRegisteredDataItems() const
{
    return static_cast<int>(m_registeredItems.size());
}
