#pragma once

#include "krvCoreExport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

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
    // As save, but a tree whose items are those of kept is not written
    // (written is set to false): the one tree built for the write is
    // digested once and compared on its way to the codec.
    static CaError saveUnlessKept(StorableData& item, DataTreeIO* codec, const ItemDigests& kept,
                                  ItemDigests* digests, bool* written);

    // An item by its class and its id.
    struct Named
    {
        QString classId;
        QString id;
    };

    // One item that differs between two states.
    struct Change
    {
        enum class Kind { Added, Changed, Removed };

        Kind kind = Kind::Changed;
        Named item;
        // Whether it is the stored item itself (a patient's own entries).
        bool stored = false;
        // The items below the stored item that hold it, outermost first.
        std::vector<Named> holders;
        // The items that it names as its members (the scan of a
        // segmentation), in the state it is told of.
        std::vector<Named> members;

        // For a log: "changed: ", "added: " or "removed: " and the item, as
        // in Study "Study_0" / OCTScanSegmentation "Segment_1".
        QString line() const;
    };

    bool isEmpty() const { return m_items.empty(); }
    // The same items with the same contents at the same places of the tree:
    // a tree that would be written as it was. An item moved to another
    // holder makes another tree, though its own hash stays the same.
    bool operator==(const ItemDigests& other) const;

    // Every item that differs from earlier, in the order of the tree: the
    // added and changed ones as they are now, then the removed ones as
    // they were.
    std::vector<Change> changesSince(const ItemDigests& earlier) const;

private:
    struct Item
    {
        int order = 0;
        Named named;
        bool stored = false;
        std::vector<Named> holders;
        // The paths in the tree of the items that its member nodes are or
        // refer to.
        QStringList memberPaths;
        QByteArray hash;

        bool operator==(const Item& other) const;
    };

    void add(const DataTreeNode& node, const std::vector<Named>& holders);
    Change changeOf(Change::Kind kind, const Item& item) const;

    std::map<QString, Item> m_items;
    // The key of the item whose node has the path.
    std::map<QString, QString> m_keyByPath;
};

} // namespace krv
