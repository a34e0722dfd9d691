/*
 * Keeps text pairs in a sorted map and stores them as flat, numbered attributes of a single tree
 * node. Saving writes the number of pairs first and then one key and one value attribute per pair;
 * loading reads that number and asks for exactly as many pairs. Both directions build attribute
 * names through the same helpers, so the two must change together.
 */
#include "Data/KeyValueData.h"

#include "Base/CaFactory.h"
#include "Data/DataTreeNode.h"

#include <locale>
#include <sstream>

namespace {

// Constructing one instance registers it under the class id, after which the factory can create
// empty items that a load then fills.
class KeyValueDataFactory : public CaFactory<Data>::Factory
{
public:
    KeyValueDataFactory() { Data::getFactory().registerFactory(KeyValueData::classId(), this); }
    Data* createInstance() override { return new KeyValueData; }
};

const QString countAttribute = QStringLiteral("Count");

QString keyAttribute(int index)
{
    return QStringLiteral("Key_%1").arg(index);
}

QString valueAttribute(int index)
{
    return QStringLiteral("Value_%1").arg(index);
}

// A text that is no number counts as 0.
int countOf(const QString& text)
{
    std::istringstream in(text.toStdString());
    // The classic locale has no digit grouping, so the program's global locale cannot change how
    // the number is read.
    in.imbue(std::locale::classic());
    int count = 0;
    in >> count;
    return count;
}

} // namespace

KRV_FACTORY_REGISTRATION(KeyValueDataFactory)

KeyValueData::KeyValueData(const QString& id)
    : Data(id)
{
}

KeyValueData::KeyValueData(const KeyValueData& other)
    : Data(), m_values(other.m_values)
{
}

KeyValueData& KeyValueData::operator=(const KeyValueData& other)
{
    if (&other != this) {
        Data::operator=(other);
        m_values = other.m_values;
    }
    return *this;
}

_krv::StringMixer KeyValueData::classId()
{
    return "KeyValueData";
}

_krv::StringMixer KeyValueData::getClassId() const
{
    return classId();
}

bool KeyValueData::isA(const _krv::StringMixer& id) const
{
    return id == classId() || Data::isA(id);
}

bool KeyValueData::contains(const QString& key) const
{
    return m_values.contains(key);
}

// A stored empty value looks the same as a missing key here; contains() tells them apart. The
// lookup adds no entry.
QString KeyValueData::getValue(const QString& key) const
{
    return m_values.value(key);
}

void KeyValueData::setValue(const QString& key, const QString& value)
{
    m_values.insert(key, value);
}

void KeyValueData::keys(QList<QString>& keys) const
{
    keys = m_values.keys();
}

void KeyValueData::doSave() const
{
    Data::doSave();
}

CaError KeyValueData::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    Data::doSave(node, savedPaths);
    node->writeAttribute(countAttribute, m_values.size());
    int index = 0;
    // The map {"a": "1", "b": "2"} gives Count 2, Key_0 "a", Value_0 "1", Key_1 "b" and Value_1
    // "2".
    for (auto pair = m_values.cbegin(); pair != m_values.cend(); ++pair, ++index) {
        node->insertAttribute(keyAttribute(index), pair.key());
        node->insertAttribute(valueAttribute(index), pair.value());
    }
    return CaError::nullError;
}

void KeyValueData::doLoad()
{
    Data::doLoad();
}

CaError KeyValueData::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    Data::doLoad(node, loadedItems);
    // Old pairs go first, so that the result holds only what the node stores. A zero or negative
    // count then leaves the map empty.
    m_values.clear();
    const int count = countOf(node->getRequiredAttribute(countAttribute));
    for (int i = 0; i < count; ++i) {
        const QString key = node->getRequiredAttribute(keyAttribute(i));
        m_values.insert(key, node->getRequiredAttribute(valueAttribute(i)));
    }
    return CaError::nullError;
}
