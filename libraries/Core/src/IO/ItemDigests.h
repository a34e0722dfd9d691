#pragma once

#include "krvCoreExport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>

#include "Base/CaError.h"

class DataTreeIO;
class DataTreeNode;
class StorableData;

namespace krv {

// The items of a stored item's data tree, each under its GUID with a hash
// of what its node holds (its attributes, the nodes below it that are no
// items of their own, the paths it refers to), so that two states of one
// patient can be told apart item by item: what one program changed and had
// not stored when another program changed the file.
class KRV_CORE_EXPORT ItemDigests
{
public:
    ItemDigests() = default;

    // The items below root, as a codec is given them to write.
    static ItemDigests of(const DataTreeNode& root);
    // The items of the item as it would be written now; nothing is written.
    static ItemDigests of(StorableData& item);
    // Saves the item through codec and sets digests to the items written;
    // without a codec nothing is written.
    static CaError save(StorableData& item, DataTreeIO* codec, ItemDigests* digests);

    bool isEmpty() const { return m_items.empty(); }

    // One line per item that differs from earlier, in the order of the
    // tree: "changed: ", "added: " or "removed: " and the item, as in
    // Study "Study_0" / OCTScanSegmentation "Segment_1".
    QStringList changesSince(const ItemDigests& earlier) const;

private:
    struct Item
    {
        int order = 0;
        QString description;
        QByteArray hash;
    };

    void add(const DataTreeNode& node, const QString& context);

    std::map<QString, Item> m_items;
};

} // namespace krv
