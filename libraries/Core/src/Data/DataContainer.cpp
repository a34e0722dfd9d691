/*
 * Keeps data items under string ids without becoming their parent. A map of data pointers holds
 * one reference per entry, and a separate id list remembers the order of insertion, which the map,
 * sorted by key, cannot give. Insertion and removal change both together, so each id in the map
 * stands in the list exactly once. The save and load overrides do nothing, so the items never
 * reach storage.
 */
#include "Data/DataContainer.h"

#include "Base/CaFactory.h"

namespace {

class DataContainerFactory : public CaFactory<Data>::Factory
{
public:
    DataContainerFactory() { Data::getFactory().registerFactory(DataContainer::classId(), this); }
    // The new container has count 0; whoever receives it must take the first reference.
    Data* createInstance() override { return new DataContainer; }
};

} // namespace

KRV_FACTORY_REGISTRATION(DataContainerFactory)

const CaError DataContainer::DataTypeError(CaError::internId("DataContainer::DataTypeError"));
const CaError DataContainer::GenericError(CaError::internId("DataContainer::GenericError"));

DataContainer::DataContainer() = default;

DataContainer::DataContainer(const DataContainer& other)
    : Data(other), m_containedType(other.m_containedType), m_items(other.m_items), m_ids(other.m_ids)
{
    holdOwnReferences();
}

DataContainer& DataContainer::operator=(const DataContainer& other)
{
    if (&other != this) {
        m_containedType = other.m_containedType;
        m_items = other.m_items;
        m_ids = other.m_ids;
        holdOwnReferences();
    }
    return *this;
}

void DataContainer::holdOwnReferences()
{
    // A copied QMap shares its entries until it is changed; every container
    // is to count as a holder of its items from the start.
    m_items.detach();
}

DataContainer::~DataContainer() = default;

_krv::StringMixer DataContainer::classId()
{
    return "DataContainer";
}

_krv::StringMixer DataContainer::getClassId() const
{
    return classId();
}

bool DataContainer::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

void DataContainer::initContainedType(const std::string& classId)
{
    if (!classId.empty())
        m_containedType = classId;
}

CaError DataContainer::insertDataItem(const QString& id, Data* item)
{
    // Tested before the map gains the entry. Inserting a, b and then a again leaves the order a,
    // b, with the newer item under a.
    if (!m_items.contains(id))
        m_ids.append(id);
    m_items[id] = item;
    return CaError::nullError;
}

bool DataContainer::contains(const QString& id) const
{
    return m_items.contains(id);
}

Data* DataContainer::getDataItem(const QString& id) const
{
    const auto entry = m_items.constFind(id);
    // An id held with a null item also gives null; contains() tells the two cases apart.
    return entry == m_items.constEnd() ? nullptr : entry.value().get();
}

CaError DataContainer::removeDataItem(const QString& id)
{
    // Dropping the entry releases its reference, which deletes the item if nobody else holds it.
    m_items.remove(id);
    m_ids.removeAll(id);
    return CaError::nullError;
}

CaError DataContainer::removeAllItems()
{
    // The loop runs over a copy because removeDataItem() shortens m_ids.
    const QVector<QString> ids = m_ids;
    for (const QString& id : ids)
        removeDataItem(id);
    return CaError::nullError;
}

CaError DataContainer::doSave(DataTreeNode*, QMap<QString, QString>&) const
{
    return CaError::nullError;
}

void DataContainer::doLoad()
{
}

CaError DataContainer::doLoad(DataTreeNode*, QMap<QString, Data*>&)
{
    return CaError::nullError;
}
