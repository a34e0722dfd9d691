/*
 * Keeps an ordered list of name and collection pairs and hands out raw pointers to the shared
 * collections. Lookups by name go through findPointsCollection to an index, and setting or
 * removing by name continues in the index versions, so checks and notification sit in one place.
 * Successful changes end in announce. Saving writes the counter and then one member node per
 * entry, in list order. Loading runs the base part first, then filters the member nodes by class
 * and appends the accepted ones.
 */
#include "DataItems/LinesAsPointsCollectionsData.h"

#include "Base/LogLine.h"
#include "Data/DataTree.h"
#include "Data/DataTreeNode.h"
#include "DataItems/DataItemFactory.h"

#include <algorithm>
#include <locale>
#include <memory>
#include <sstream>

namespace {

using LinesAsPointsCollectionsDataFactory = DataItemFactory<LinesAsPointsCollectionsData, &createFactory>;

const QString counterKey = QStringLiteral("m_nextPCIndex");

} // namespace

KRV_FACTORY_CREATE_FUNCTION(LinesAsPointsCollectionsDataFactory)

const char* const LinesAsPointsCollectionsData::POINTSCOLLECTIONS_CHANGED =
    "LinesAsPointsCollectionsData::POINTSCOLLECTIONS_CHANGED";

LinesAsPointsCollectionsData::LinesAsPointsCollectionsData() = default;

// Copying the entries copies their pointers, so both items refer to the same collections, while
// the two lists and counters change independently from then on.
LinesAsPointsCollectionsData::LinesAsPointsCollectionsData(const LinesAsPointsCollectionsData& other)
    : Data(other), m_entries(other.m_entries), m_nextPCIndex(other.m_nextPCIndex)
{
}

LinesAsPointsCollectionsData::~LinesAsPointsCollectionsData() = default;

_krv::StringMixer LinesAsPointsCollectionsData::classId()
{
    return "LinesAsPointsCollectionsData";
}

_krv::StringMixer LinesAsPointsCollectionsData::getClassId() const
{
    return classId();
}

bool LinesAsPointsCollectionsData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

bool LinesAsPointsCollectionsData::addPointsCollection(krv::PointsCollectionData* collection,
                                                       const std::string& name)
{
    if (refuseNull(collection))
        return false;
    m_entries.push_back(Entry{name.empty() ? std::string(" ") : name, collection});
    // The counter follows additions, not the size: after three additions and one removal it is 3
    // while the list holds 2 entries.
    ++m_nextPCIndex;
    announce();
    return true;
}

krv::PointsCollectionData* LinesAsPointsCollectionsData::getPointsCollection(const int& index) const
{
    // The signed test stops a negative index before it is converted to the vector's unsigned type,
    // where -1 would become a huge position.
    if (index < 0 || index >= getNumberOfPointsCollections()) {
        KRV_ERROR << "Index out of range.";
        return nullptr;
    }
    return m_entries[index].collection.get();
}

krv::PointsCollectionData* LinesAsPointsCollectionsData::getPointsCollection(const std::string& name) const
{
    const int index = findPointsCollection(name);
    if (index < 0) {
        KRV_ERROR << "Cannot find " << name << " in internal list.";
        return nullptr;
    }
    return m_entries[index].collection.get();
}

krv::PointsCollectionData* LinesAsPointsCollectionsData::operator[](unsigned int index)
{
    return m_entries[index].collection.get();
}

const krv::PointsCollectionData* LinesAsPointsCollectionsData::operator[](unsigned int index) const
{
    return m_entries[index].collection.get();
}

int LinesAsPointsCollectionsData::getNumberOfPointsCollections() const
{
    return static_cast<int>(m_entries.size());
}

void LinesAsPointsCollectionsData::getAllPointsCollections(
    std::vector<krv::PointsCollectionData*>& collections) const
{
    collections.clear();
    for (const Entry& entry : m_entries)
        collections.push_back(entry.collection.get());
}

void LinesAsPointsCollectionsData::getAllPointsCollections(std::vector<krv::PointsCollectionData*>& collections,
                                                           std::vector<std::string>& names) const
{
    // The pointers are filled in by the other overload and the names here in the same order, so
    // position i in both vectors belongs to one entry.
    getAllPointsCollections(collections);
    names.clear();
    for (const Entry& entry : m_entries)
        names.push_back(entry.name);
}

bool LinesAsPointsCollectionsData::setPointsCollection(const int& index, krv::PointsCollectionData* collection)
{
    if (!checkedIndex(index) || refuseNull(collection))
        return false;
    m_entries[index].collection = collection;
    announce();
    return true;
}

bool LinesAsPointsCollectionsData::setPointsCollection(const std::string& name,
                                                       krv::PointsCollectionData* collection)
{
    const int index = findPointsCollection(name);
    if (index < 0) {
        KRV_ERROR << "Cannot find " << name << " in internal list.";
        return false;
    }
    return setPointsCollection(index, collection);
}

bool LinesAsPointsCollectionsData::removePointsCollection(const int& index)
{
    if (!checkedIndex(index))
        return false;
    // Later entries move down by one, so indices held by callers go stale and the next save
    // numbers the nodes anew: removing entry 1 of three leaves PC_0 and PC_1.
    m_entries.erase(m_entries.begin() + index);
    announce();
    return true;
}

bool LinesAsPointsCollectionsData::removePointsCollection(std::string name)
{
    const int index = findPointsCollection(name);
    return index >= 0 && removePointsCollection(index);
}

bool LinesAsPointsCollectionsData::removeLastPointsCollection()
{
    if (m_entries.empty())
        return false;
    m_entries.pop_back();
    announce();
    return true;
}

bool LinesAsPointsCollectionsData::removeAllPointsCollections()
{
    m_entries.clear();
    m_nextPCIndex = 0;
    announce();
    return true;
}

std::string LinesAsPointsCollectionsData::createPCName(unsigned int index) const
{
    return "PC_" + std::to_string(index);
}

int LinesAsPointsCollectionsData::findPointsCollection(const std::string& name) const
{
    // The search stops at the first match, so of several entries with one name the earliest is
    // found. A miss gives -1, which cannot be mistaken for a position.
    const auto entry =
        std::find_if(m_entries.begin(), m_entries.end(), [&name](const Entry& e) { return e.name == name; });
    return entry == m_entries.end() ? -1 : static_cast<int>(entry - m_entries.begin());
}

bool LinesAsPointsCollectionsData::checkedIndex(int index) const
{
    if (index >= 0 && index < getNumberOfPointsCollections())
        return true;
    KRV_ERROR << "Index is out of range.";
    return false;
}

// Answers true when the pointer is null, so callers can join it with other failure tests and leave
// with false.
bool LinesAsPointsCollectionsData::refuseNull(const krv::PointsCollectionData* collection)
{
    if (collection)
        return false;
    KRV_ERROR << "Cannot hold no points collection.";
    return true;
}

void LinesAsPointsCollectionsData::announce()
{
    notify(Data::CONTENT_CHANGED);
}

CaError LinesAsPointsCollectionsData::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    CaError error = Data::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    node->writeAttribute(counterKey, m_nextPCIndex);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const auto index = static_cast<unsigned int>(i);
        // The node id comes from the position and not from the entry's name, which keeps the ids
        // distinct even when names repeat: entry 0 goes to PC_0, entry 1 to PC_1.
        DataTreeNode* member = node->insertMemberNode(QString::fromStdString(createPCName(index)), error);
        if (error != CaError::nullError) {
            KRV_ERROR << error.toString();
            return error;
        }
        error = saveToNode(m_entries[i].collection.get(), member, savedPaths);
        if (error != CaError::nullError) {
            KRV_ERROR << "Error in iteration " << index << " " << error.toString();
            return error;
        }
    }
    return CaError::nullError;
}

CaError LinesAsPointsCollectionsData::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    CaError error = Data::doLoad(node, loadedItems);
    if (error != CaError::nullError) {
        KRV_ERROR << error.toString();
        return error;
    }
    if (node->containsAttribute(counterKey)) {
        std::istringstream in(node->getAttribute(counterKey).toStdString());
        // A new stream takes the global locale, whose digit grouping could change how the number
        // is read; the classic one expects plain digits.
        in.imbue(std::locale::classic());
        in >> m_nextPCIndex;
    }
    // Nothing is cleared here: loaded entries are placed behind those already held.
    for (DataTreeNode* member : node->getMemberNodes()) {
        if (!storesCollection(member))
            continue;
        // On failure the entries appended so far remain and announce is not reached.
        Data* item = loadFromNode(member, loadedItems, error);
        if (error != CaError::nullError)
            return error;
        const DataPointer<krv::PointsCollectionData> collection(item);
        if (collection)
            m_entries.push_back(Entry{member->getId().toStdString(), collection});
    }
    announce();
    return CaError::nullError;
}

bool LinesAsPointsCollectionsData::storesCollection(const DataTreeNode* member)
{
    // A plain member carries the class id itself; a reference names another node, so its target
    // has to be looked up in the tree.
    const DataTreeNode* stored = member;
    if (member->isReference()) {
        CaError error;
        const DataTree* tree = member->getDataTree();
        stored = tree ? tree->getNode(member->getReferencePath(), error) : nullptr;
        // What cannot be followed is left to the load, which reports it.
        if (!stored)
            return true;
    }
    // A temporary instance is created just to ask isA, which also accepts classes derived from the
    // points collection, where comparing ids would not. A class id that yields no instance counts
    // as no, and the probe is deleted on return.
    const std::unique_ptr<Data> probe(Data::createInstance(stored->getClassId()));
    return probe && probe->isA(krv::PointsCollectionData::classId());
}
