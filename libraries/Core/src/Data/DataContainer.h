#pragma once

#include "Data/Data.h"
#include "Data/DataPointer.h"
#include "krvCoreExport.h"

#include <QMap>
#include <QString>
#include <QVector>

#include <string>

// A working collection of items addressed by string ids, in the order the ids
// were first inserted. It keeps its items alive without making them its
// children, and nothing of it is stored: a stored container comes back empty.
class KRV_CORE_EXPORT DataContainer : public Data
{
public:
    static const CaError DataTypeError;
    static const CaError GenericError;

    DataContainer();
    DataContainer(const DataContainer& other);
    // Takes the contained type and the items; keeps its own item part.
    DataContainer& operator=(const DataContainer& other);
    ~DataContainer() override;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();

    // The class id of the items the container is meant for; insertion does
    // not check it. An empty class id changes nothing.
    void initContainedType(const std::string& classId);

    // Holds item (null too) under id, in place of what the id held before;
    // a new id goes to the end of the order.
    CaError insertDataItem(const QString& id, Data* item);
    bool contains(const QString& id) const;
    // Null for an id that is not held.
    Data* getDataItem(const QString& id) const;
    // In order of first insertion.
    const QVector<QString>& getDataIds() const { return m_ids; }
    // An id that is not held changes nothing.
    CaError removeDataItem(const QString& id);
    CaError removeAllItems();

protected:
    using Data::doLoad;
    using Data::doSave;
    // Nothing is written, not even the attributes of every item, and so
    // nothing is read back.
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    void doLoad() override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    void holdOwnReferences();

    std::string m_containedType;
    QMap<QString, DataPointer<Data>> m_items;
    QVector<QString> m_ids;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createDataContainerFactory();
