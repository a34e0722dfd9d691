#pragma once

#include "Data/Data.h"
#include "krvCoreExport.h"

#include <QList>
#include <QMap>
#include <QString>

// A set of named text values, stored in a data tree like any other item.
class KRV_CORE_EXPORT KeyValueData : public Data
{
public:
    explicit KeyValueData(const QString& id = QString());
    // A new item (own GUID, empty id, no children) with the same pairs.
    KeyValueData(const KeyValueData& other);
    KeyValueData& operator=(const KeyValueData& other);

    _krv::StringMixer getClassId() const override;
    bool isA(const _krv::StringMixer& classId) const override;

    static _krv::StringMixer classId();

    bool contains(const QString& key) const;
    // Empty for a key that is not there.
    QString getValue(const QString& key) const;
    // Inserts or replaces, without announcement.
    void setValue(const QString& key, const QString& value);
    // Replaces keys by all keys, in ascending order.
    void keys(QList<QString>& keys) const;

protected:
    using Data::doLoad;
    using Data::doSave;
    void doSave() const override;
    // The pairs in key order, numbered from 0.
    CaError doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const override;
    void doLoad() override;
    // Throws krv::ParsingError when the count or a numbered pair is missing.
    CaError doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems) override;

private:
    QMap<QString, QString> m_values;
};

// Registers the factory of the item class once; returns 1.
KRV_CORE_EXPORT int createKeyValueDataFactory();
