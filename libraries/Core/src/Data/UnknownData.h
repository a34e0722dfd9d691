#pragma once

#include "Data/Data.h"
#include "Data/DataPointer.h"
#include "krvCoreExport.h"

#include <QString>

#include <vector>

// Stands in for a stored item whose class this program does not know (a
// plug-in that is not loaded, a newer program). It keeps what it cannot
// interpret, its attributes and member items, and writes them back under the
// class id it was read with, so that such a file survives a load and a save.
// Its child nodes come back as ordinary children.
class KRV_CORE_EXPORT UnknownData : public Data
{
public:
    explicit UnknownData(const QString& realClassId = QString());
    // Copies take the item and the real class id, not the kept content.
    UnknownData(const UnknownData& other);
    UnknownData& operator=(const UnknownData& other);

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();

    // The class id of the node the item was read from.
    QString realClassId() const { return m_realClassId; }

protected:
    using Data::doLoad;
    using Data::doSave;
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    QString m_realClassId;
    std::vector<QString> m_memberIds;
    std::vector<DataPointer<Data>> m_memberItems;
    std::vector<QString> m_attributeValues;
    std::vector<QString> m_attributeIds;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createUnknownDataFactory();
