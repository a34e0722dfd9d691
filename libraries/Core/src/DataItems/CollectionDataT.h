#pragma once

#include "Base/CaError.h"
#include "Base/LogLine.h"
#include "Data/DataTreeNode.h"
#include "DataItems/CollectionDataBase.h"
#include "krvBase/krvBaseExport.h"

#include <QMap>
#include <QString>

#include <cstddef>
#include <locale>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace krv {

// An ordered list of values of type T, each optionally named, stored as two
// attributes: "items", the values' text forms each followed by a blank, and
// "itemNames", for every name an index, a blank, the name and a blank.
// Names are unique, one per item; the empty name counts as a name. Every
// change is announced to the subject's observers under Self's keys, with a
// payload that lives during the call, and then as a signal.
//
// Self is the concrete collection class; it provides classId() and the keys
// ITEM_ADDED, ITEM_CHANGED, ITEM_REMOVED and ITEMSET_CHANGED.
template <class T, class Self>
class KRV_VISIBLE CollectionDataT : public CollectionDataBase
{
public:
    using Item = T;
    // The payloads of ITEM_ADDED and ITEM_CHANGED; ITEM_REMOVED carries the
    // index as unsigned int, ITEMSET_CHANGED nothing.
    using AddedItem = std::pair<std::string, T>;
    using ChangedItem = std::pair<unsigned int, T>;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    void addItem(const T& item);
    // False, with nothing changed, for a name that is given already, and for
    // one with white space in it: the stored form could not give it back.
    bool addItem(const T& item, const std::string& name);
    // The index of the item of that name, or -1.
    int contains(const std::string& name) const;
    unsigned int getNumberOfItems() const;

    // The caller keeps the index below the number of items, or passes a
    // name that is given.
    T& operator[](unsigned int index);
    const T& operator[](unsigned int index) const;
    const T& getItem(unsigned int index) const;
    const T& getItem(const std::string& name) const;

    // False, leaving item alone, for a bad index or a name not given.
    bool getItem(const unsigned int& index, T& item) const;
    bool getItem(const std::string& name, T& item) const;
    bool setItem(const unsigned int& index, const T& item);
    bool setItem(const std::string& name, const T& item);
    // The items behind move one place forward and keep their names.
    bool removeItem(unsigned int index);
    bool removeItem(const std::string& name);

    void removeAllItems();
    // Replaces the items; all names are dropped.
    void setAllItems(const std::vector<T>& items);
    void getAllItems(std::vector<T>& items) const;
    // One name per item, empty for an unnamed one.
    void getAllItemsAndNames(std::vector<std::string>& names, std::vector<T>& items) const;
    // The named items only, in the order their names were given.
    void getAllItemsWNames(std::vector<std::string>& names, std::vector<T>& items) const;

protected:
    CollectionDataT() = default;
    CollectionDataT(const CollectionDataT& other);
    // Announces a new item set.
    CollectionDataT& operator=(const CollectionDataT& other);

    using Data::doLoad;
    using Data::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    // Items stored before data version 2 are not read: the collection comes
    // back empty and the next save writes the current form.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    struct Name
    {
        unsigned int index;
        std::string name;
    };

    void append(const T& item, const std::string& name);
    // The position of the name among the names, or -1.
    int findName(const std::string& name) const;
    bool isNamed(unsigned int index) const;
    void readItems(const QString& text);
    // Only names of existing items that are still free are taken: the text
    // comes from a file.
    void readNames(const QString& text);
    void announceItemSet();

    std::vector<T> m_items;
    std::vector<Name> m_names;
};

// ---- implementation --------------------------------------------------------

template <class T, class Self>
CollectionDataT<T, Self>::CollectionDataT(const CollectionDataT& other)
    : CollectionDataBase(other), m_items(other.m_items), m_names(other.m_names)
{
}

template <class T, class Self>
CollectionDataT<T, Self>& CollectionDataT<T, Self>::operator=(const CollectionDataT& other)
{
    if (&other == this)
        return *this;
    CollectionDataBase::operator=(other);
    m_items = other.m_items;
    m_names = other.m_names;
    announceItemSet();
    return *this;
}

template <class T, class Self>
_krv::StringMixer CollectionDataT<T, Self>::getClassId() const
{
    return Self::classId();
}

template <class T, class Self>
bool CollectionDataT<T, Self>::isA(const _krv::StringMixer& id) const
{
    return id == Self::classId() || Data::isA(id);
}

template <class T, class Self>
void CollectionDataT<T, Self>::addItem(const T& item)
{
    append(item, std::string());
}

template <class T, class Self>
bool CollectionDataT<T, Self>::addItem(const T& item, const std::string& name)
{
    if (findName(name) >= 0)
        return false;
    if (name.find_first_of(" \t\n\v\f\r") != std::string::npos) {
        KRV_ERROR << "Cannot name an item '" << name << "': names are stored as single words.";
        return false;
    }
    m_names.push_back(Name{getNumberOfItems(), name});
    append(item, name);
    return true;
}

template <class T, class Self>
void CollectionDataT<T, Self>::append(const T& item, const std::string& name)
{
    m_items.push_back(item);
    AddedItem added(name, item);
    notify(Self::ITEM_ADDED, &added);
    emit itemAddedSig(getNumberOfItems() - 1);
}

template <class T, class Self>
int CollectionDataT<T, Self>::contains(const std::string& name) const
{
    const int position = findName(name);
    return position < 0 ? -1 : static_cast<int>(m_names[position].index);
}

template <class T, class Self>
unsigned int CollectionDataT<T, Self>::getNumberOfItems() const
{
    return static_cast<unsigned int>(m_items.size());
}

template <class T, class Self>
T& CollectionDataT<T, Self>::operator[](unsigned int index)
{
    return m_items[index];
}

template <class T, class Self>
const T& CollectionDataT<T, Self>::operator[](unsigned int index) const
{
    return m_items[index];
}

template <class T, class Self>
const T& CollectionDataT<T, Self>::getItem(unsigned int index) const
{
    return m_items[index];
}

template <class T, class Self>
const T& CollectionDataT<T, Self>::getItem(const std::string& name) const
{
    return m_items[m_names[findName(name)].index];
}

template <class T, class Self>
bool CollectionDataT<T, Self>::getItem(const unsigned int& index, T& item) const
{
    if (index >= m_items.size())
        return false;
    item = m_items[index];
    return true;
}

template <class T, class Self>
bool CollectionDataT<T, Self>::getItem(const std::string& name, T& item) const
{
    const int index = contains(name);
    return index >= 0 && getItem(static_cast<unsigned int>(index), item);
}

template <class T, class Self>
bool CollectionDataT<T, Self>::setItem(const unsigned int& index, const T& item)
{
    if (index >= m_items.size())
        return false;
    m_items[index] = item;
    ChangedItem changed(index, item);
    notify(Self::ITEM_CHANGED, &changed);
    emit itemChangedSig(index);
    return true;
}

template <class T, class Self>
bool CollectionDataT<T, Self>::setItem(const std::string& name, const T& item)
{
    const int index = contains(name);
    return index >= 0 && setItem(static_cast<unsigned int>(index), item);
}

template <class T, class Self>
bool CollectionDataT<T, Self>::removeItem(unsigned int index)
{
    if (index >= m_items.size())
        return false;
    m_items.erase(m_items.begin() + index);
    for (auto name = m_names.begin(); name != m_names.end();) {
        if (name->index == index) {
            name = m_names.erase(name);
            continue;
        }
        if (name->index > index)
            --name->index;
        ++name;
    }
    notify(Self::ITEM_REMOVED, &index);
    emit itemRemovedSig(index);
    return true;
}

template <class T, class Self>
bool CollectionDataT<T, Self>::removeItem(const std::string& name)
{
    const int index = contains(name);
    return index >= 0 && removeItem(static_cast<unsigned int>(index));
}

template <class T, class Self>
void CollectionDataT<T, Self>::removeAllItems()
{
    m_items.clear();
    m_names.clear();
    announceItemSet();
}

template <class T, class Self>
void CollectionDataT<T, Self>::setAllItems(const std::vector<T>& items)
{
    m_items = items;
    m_names.clear();
    announceItemSet();
}

template <class T, class Self>
void CollectionDataT<T, Self>::getAllItems(std::vector<T>& items) const
{
    items = m_items;
}

template <class T, class Self>
void CollectionDataT<T, Self>::getAllItemsAndNames(std::vector<std::string>& names, std::vector<T>& items) const
{
    items = m_items;
    names.assign(m_items.size(), std::string());
    for (const Name& name : m_names)
        names[name.index] = name.name;
}

template <class T, class Self>
void CollectionDataT<T, Self>::getAllItemsWNames(std::vector<std::string>& names, std::vector<T>& items) const
{
    names.clear();
    items.clear();
    for (const Name& name : m_names) {
        names.push_back(name.name);
        items.push_back(m_items[name.index]);
    }
}

template <class T, class Self>
CaError CollectionDataT<T, Self>::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    const CaError error = Data::doSave(node, savedPaths);
    if (error != CaError::nullError)
        return error;
    std::ostringstream items;
    items.imbue(std::locale::classic());
    for (const T& item : m_items)
        items << item << ' ';
    node->insertAttribute(QStringLiteral("items"), QString::fromStdString(items.str()));
    std::ostringstream names;
    names.imbue(std::locale::classic());
    // An empty name would read back as the next entry's index.
    for (const Name& name : m_names) {
        if (!name.name.empty())
            names << name.index << ' ' << name.name << ' ';
    }
    return node->insertAttribute(QStringLiteral("itemNames"), QString::fromStdString(names.str()));
}

template <class T, class Self>
CaError CollectionDataT<T, Self>::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    const CaError error = Data::doLoad(node, loadedItems);
    if (error != CaError::nullError)
        return error;
    m_items.clear();
    m_names.clear();
    if (getLoadedDataVersion() < 2) {
        if (node->getClassId() == QLatin1String("PointsCollectionData"))
            KRV_INFO << "=====> Compatibility loading mechanism for CollectionDataT (PointsCollectionData).  "
                        "Subsequent savings will use the current storage version";
    } else {
        readItems(node->getAttribute(QStringLiteral("items")));
        readNames(node->getAttribute(QStringLiteral("itemNames")));
    }
    announceItemSet();
    return CaError::nullError;
}

template <class T, class Self>
int CollectionDataT<T, Self>::findName(const std::string& name) const
{
    for (std::size_t i = 0; i < m_names.size(); ++i) {
        if (m_names[i].name == name)
            return static_cast<int>(i);
    }
    return -1;
}

template <class T, class Self>
void CollectionDataT<T, Self>::readItems(const QString& text)
{
    std::istringstream in(text.toStdString());
    in.imbue(std::locale::classic());
    for (;;) {
        in >> std::ws;
        if (in.eof())
            return;
        const auto before = in.tellg();
        T item{};
        in >> item;
        // A reader that takes nothing has failed too, whatever its state.
        if (in.fail() || in.tellg() == before)
            return;
        m_items.push_back(item);
    }
}

template <class T, class Self>
bool CollectionDataT<T, Self>::isNamed(unsigned int index) const
{
    for (const Name& name : m_names) {
        if (name.index == index)
            return true;
    }
    return false;
}

template <class T, class Self>
void CollectionDataT<T, Self>::readNames(const QString& text)
{
    std::istringstream in(text.toStdString());
    in.imbue(std::locale::classic());
    unsigned int index = 0;
    std::string name;
    while (in >> index >> name) {
        if (index >= m_items.size() || isNamed(index) || findName(name) >= 0) {
            KRV_ERROR << "Cannot name item " << index << " of " << m_items.size() << " '" << name
                      << "': no such item, or item or name taken.";
            continue;
        }
        m_names.push_back(Name{index, name});
    }
}

template <class T, class Self>
void CollectionDataT<T, Self>::announceItemSet()
{
    notify(Self::ITEMSET_CHANGED, nullptr);
    emit itemSetChangedSig();
}

} // namespace krv
