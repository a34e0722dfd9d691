#pragma once

#include "krvCoreExport.h"

#include <QMap>
#include <QString>

#include <vector>

// The head record of a stored file: the class id of the item at its root and
// text pairs describing it, kept sorted by key. Written at the head of the
// file so that a repository can list its items by reading heads alone.
class KRV_CORE_EXPORT MetaInformation
{
public:
    MetaInformation() = default;
    explicit MetaInformation(const QString& classId);

    QString classId() const { return m_classId; }
    void setClassId(const QString& classId);

    void setValue(const QString& key, const QString& value);
    // An absent key is added with an empty value first.
    QString value(const QString& key);
    // An empty text for an absent key; nothing is added.
    QString value(const QString& key) const;
    // Appends every key in ascending order; out is not cleared.
    void keys(std::vector<QString>& out) const;
    int size() const;
    void clear();

    // Same class id, same number of pairs, and every key of this object has
    // the same value in the other; a key absent there counts as empty.
    bool operator==(const MetaInformation& other) const;
    bool operator!=(const MetaInformation& other) const { return !(*this == other); }

private:
    QString m_classId;
    QMap<QString, QString> m_values;
};
