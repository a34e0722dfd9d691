/*
 * Holds a class id and a sorted map of text pairs, where the choice between the const and the
 * non-const lookup decides whether reading a missing key changes the object.
 */
#include "Data/MetaInformation.h"

MetaInformation::MetaInformation(const QString& classId)
    : m_classId(classId)
{
}

void MetaInformation::setClassId(const QString& classId)
{
    m_classId = classId;
}

void MetaInformation::setValue(const QString& key, const QString& value)
{
    m_values.insert(key, value);
}

QString MetaInformation::value(const QString& key)
{
    // The map's operator[] inserts a missing key, which raises size() and so can change the
    // outcome of a later comparison.
    return m_values[key];
}

QString MetaInformation::value(const QString& key) const
{
    return m_values.value(key);
}

void MetaInformation::keys(std::vector<QString>& out) const
{
    for (auto entry = m_values.cbegin(); entry != m_values.cend(); ++entry)
        out.push_back(entry.key());
}

int MetaInformation::size() const
{
    return m_values.size();
}

void MetaInformation::clear()
{
    m_classId.clear();
    m_values.clear();
}

bool MetaInformation::operator==(const MetaInformation& other) const
{
    if (m_classId != other.m_classId || size() != other.size())
        return false;
    std::vector<QString> ownKeys;
    keys(ownKeys);
    for (const QString& key : ownKeys) {
        // Both lookups go through const objects, so comparing adds no keys to either side.
        if (other.value(key) != value(key))
            return false;
    }
    return true;
}
