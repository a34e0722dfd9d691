#pragma once

#include "Data/Data.h"
#include "krvCoreExport.h"

#include <vector>

// A result computed from other data items, such as a segmentation. It holds
// a reference on every item it was derived from, so that those live at least
// as long as the result. The derivation is not stored: after a load nothing
// is registered until the result registers its items again.
class KRV_CORE_EXPORT ProcessData : public Data
{
public:
    ProcessData();
    // Holds the items of other too.
    ProcessData(const ProcessData& other);
    ProcessData& operator=(const ProcessData& other);
    ~ProcessData() override;

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();

    // The n-th registered item, from 0; null past the end.
    Data* getRegisteredDataItem(unsigned int n) const;
    bool isDataItemRegistered(const Data* item) const;
    int getNumberOfRegisteredDataItems() const;

protected:
    using Data::doLoad;
    using Data::doSave;
    void doSave() const override;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    void doLoad() override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

    // False for null and for an item registered already.
    bool registerData(Data* item);
    // False for null and for an item not registered; the others keep their
    // order.
    bool unregisterData(Data* item);
    void unregisterAllData();

private:
    std::vector<Data*> m_registeredItems;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createProcessDataFactory();
