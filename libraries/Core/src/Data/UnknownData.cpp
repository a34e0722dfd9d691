/*
 * Carries a stored item of an unrecognised class through a load and a save. doLoad lets Data read
 * its share, then keeps the node's member ids, member items and attributes in vectors; doSave lets
 * Data write first, then puts back the kept members and those attributes the node still lacks.
 * Entry i of an id vector belongs to entry i of its value vector, so doLoad rejects a node where
 * the two sizes differ.
 */
#include "Data/UnknownData.h"

#include "Base/CaFactory.h"
#include "Data/DataTreeNode.h"

namespace {

class UnknownDataFactory : public CaFactory<Data>::Factory
{
public:
    UnknownDataFactory() { Data::getFactory().registerFactory(UnknownData::classId(), this); }
    // An instance made here starts with an empty real class id, the constructor's default.
    Data* createInstance() override { return new UnknownData; }
};

} // namespace

KRV_FACTORY_REGISTRATION(UnknownDataFactory)

UnknownData::UnknownData(const QString& realClassId)
    : m_realClassId(realClassId)
{
}

UnknownData::UnknownData(const UnknownData& other)
    : Data(other), m_realClassId(other.m_realClassId)
{
}

UnknownData& UnknownData::operator=(const UnknownData& other)
{
    if (&other != this) {
        m_realClassId = other.m_realClassId;
        Data::operator=(other);
    }
    return *this;
}

_krv::StringMixer UnknownData::classId()
{
    return "UnknownData";
}

_krv::StringMixer UnknownData::getClassId() const
{
    return classId();
}

bool UnknownData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

CaError UnknownData::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    CaError error = Data::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;

    m_memberIds.clear();
    // The loop below appends, so without this a second load into the same item would stack new
    // members on the old ones and fail the size check.
    m_memberItems.clear();
    node->getMembersIds(m_memberIds);
    for (DataTreeNode* member : node->getMemberNodes()) {
        Data* item = loadFromNode(member, loadedItems, error);
        if (error != CaError::nullError)
            return error;
        // A member that yields no item and no error is skipped, which leaves the vectors uneven:
        // three ids with two items end in invalidDataError below.
        if (item)
            m_memberItems.emplace_back(item);
    }
    if (m_memberItems.size() != m_memberIds.size())
        return CaError(invalidDataError, "Number of members differs from number of member ids.");

    m_attributeValues.clear();
    m_attributeIds.clear();
    node->getAttributes(m_attributeValues);
    node->getAttributesIds(m_attributeIds);
    if (m_attributeValues.size() != m_attributeIds.size())
        return CaError(invalidDataError, "Number of attributes differs from number of attribute ids.");
    return CaError::nullError;
}

CaError UnknownData::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    CaError error = Data::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;

    // Both sizes bound the loop because a load that failed midway can leave more ids than items;
    // with three ids and one item, one member is written.
    for (std::size_t i = 0; i < m_memberIds.size() && i < m_memberItems.size(); ++i) {
        DataTreeNode* member = node->insertMemberNode(m_memberIds[i], error);
        if (error != CaError::nullError || !member)
            return error;
        error = saveToNode(m_memberItems[i].get(), member, savedPaths);
        if (error != CaError::nullError)
            return error;
    }
    for (std::size_t i = 0; i < m_attributeIds.size() && i < m_attributeValues.size(); ++i) {
        // The base attributes just written keep their new values.
        if (!node->containsAttribute(m_attributeIds[i]))
            node->insertAttribute(m_attributeIds[i], m_attributeValues[i]);
    }
    return CaError::nullError;
}
