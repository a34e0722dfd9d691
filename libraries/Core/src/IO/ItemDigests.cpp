#include "IO/ItemDigests.h"

#include "Data/DataTreeNode.h"
#include "Data/MetaInformation.h"
#include "Data/StorableData.h"
#include "IO/DataTreeIO.h"

#include <QCryptographicHash>

#include <algorithm>
#include <vector>

namespace krv {

namespace {

const QString guidAttribute = QStringLiteral("GUID");
const QString idAttribute = QStringLiteral("Data::m_id");
const QString patientClass = QStringLiteral("Patient");

// The text as UTF-8, which is what a file holds of it and about half the
// bytes of its UTF-16 for the mostly ASCII text of a tree (the hash is
// most of a store's check), behind its length, so that no text runs into
// the next.
void addText(QCryptographicHash& hash, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    const qint64 size = bytes.size();
    hash.addData(reinterpret_cast<const char*>(&size), int(sizeof size));
    hash.addData(bytes);
}

QVector<DataTreeNode*> nodesBelow(const DataTreeNode& node)
{
    return node.getChildren() + node.getMemberNodes();
}

// What the node holds itself: its attributes, the paths it refers to and
// the nodes below it that are no items of their own.
void absorb(QCryptographicHash& hash, const DataTreeNode& node)
{
    std::vector<QString> ids;
    node.getAttributesIds(ids);
    for (const QString& id : ids) {
        addText(hash, id);
        addText(hash, node.getAttribute(id));
    }
    for (const DataTreeNode* below : nodesBelow(node)) {
        if (below->isReference()) {
            addText(hash, QStringLiteral("ref ") + below->getId());
            addText(hash, below->getReferencePath());
        } else if (below->getClassId().isEmpty()) {
            addText(hash, QStringLiteral("node ") + below->getId());
            absorb(hash, *below);
            addText(hash, QStringLiteral("end"));
        }
    }
}

ItemDigests::Named namedOf(const DataTreeNode& node)
{
    return {node.getClassId(),
            node.containsAttribute(idAttribute) ? node.getAttribute(idAttribute) : node.getId()};
}

QString describe(const ItemDigests::Named& item)
{
    return QStringLiteral("%1 \"%2\"").arg(item.classId, item.id);
}

// Passes everything to the codec, if there is one, and keeps the items of
// the tree it is given to write. Without a codec it writes nothing: the
// items are only digested as they would be written. Given the items kept,
// it writes no tree that has them.
class DigestingCodec : public DataTreeIO
{
public:
    explicit DigestingCodec(DataTreeIO* codec, const ItemDigests* kept = nullptr) : m_codec(codec), m_kept(kept) {}

    CaError read(DataTreeNode* root) override
    {
        return m_codec ? m_codec->read(root) : CaError(ioError, "Nothing to read from.");
    }
    CaError write(DataTreeNode* root, MetaInformation& meta) override
    {
        digests = ItemDigests::of(*root);
        if (m_kept && digests == *m_kept)
            return CaError::nullError;
        written = m_codec != nullptr;
        return m_codec ? m_codec->write(root, meta) : CaError::nullError;
    }
    CaError list(const krv::URI& directory, std::vector<krv::URI>& files) const override
    {
        return m_codec ? m_codec->list(directory, files) : CaError(ioError);
    }
    CaError loadPatientMetaInfo(const krv::URI& file, MetaInformation& meta) override
    {
        return m_codec ? m_codec->loadPatientMetaInfo(file, meta) : CaError(ioError);
    }

    ItemDigests digests;
    bool written = false;

protected:
    // Only ever used to write one tree.
    krv::URI _createPatientUri(const krv::URI&, const QString&, CaError& error) const override
    {
        error = CaError(ioError);
        return krv::URI();
    }
    krv::URI _createConfigurationUri(const krv::URI&, const QString&, CaError& error) const override
    {
        error = CaError(ioError);
        return krv::URI();
    }

private:
    DataTreeIO* m_codec;
    const ItemDigests* m_kept;
};

} // namespace

ItemDigests ItemDigests::of(const DataTreeNode& root)
{
    ItemDigests digests;
    for (const DataTreeNode* below : nodesBelow(root))
        digests.add(*below, {});
    return digests;
}

ItemDigests ItemDigests::of(StorableData& item)
{
    ItemDigests digests;
    return save(item, nullptr, &digests) == CaError::nullError ? digests : ItemDigests();
}

CaError ItemDigests::save(StorableData& item, DataTreeIO* codec, ItemDigests* digests)
{
    DigestingCodec writer(codec);
    const CaError error = item.save(&writer);
    *digests = writer.digests;
    return error;
}

CaError ItemDigests::saveUnlessKept(StorableData& item, DataTreeIO* codec, const ItemDigests& kept,
                                    ItemDigests* digests, bool* written)
{
    DigestingCodec writer(codec, &kept);
    const CaError error = item.save(&writer);
    *digests = writer.digests;
    *written = writer.written;
    return error;
}

void ItemDigests::add(const DataTreeNode& node, const std::vector<Named>& holders)
{
    if (node.isReference())
        return;
    std::vector<Named> inner = holders;
    if (!node.getClassId().isEmpty()) {
        const bool top = m_items.empty();
        // Tells changes, withstands no forger: the fastest hash does. Every
        // store digests the whole tree (a segmentation's record is
        // megabytes); MD4 is about twice as fast as SHA-1, with 128 bits
        // against chance.
        QCryptographicHash hash(QCryptographicHash::Md4);
        addText(hash, node.getClassId());
        absorb(hash, node);
        Item item;
        item.order = static_cast<int>(m_items.size());
        item.hash = hash.result();
        item.named = namedOf(node);
        // The stored item itself: what lies below it is named without it.
        item.stored = top;
        item.holders = holders;
        for (const DataTreeNode* member : node.getMemberNodes()) {
            if (member->isReference())
                item.memberPaths << member->getReferencePath();
            else if (!member->getClassId().isEmpty())
                item.memberPaths << member->getPath();
        }
        if (!top)
            inner.push_back(item.named);
        const QString key = node.containsAttribute(guidAttribute) ? node.getAttribute(guidAttribute) : node.getPath();
        m_keyByPath.emplace(node.getPath(), key);
        m_items.emplace(key, item);
    }
    for (const DataTreeNode* below : nodesBelow(node))
        add(*below, inner);
}

bool ItemDigests::Item::operator==(const Item& other) const
{
    const auto sameNames = [](const std::vector<Named>& a, const std::vector<Named>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Named& x, const Named& y) {
            return x.classId == y.classId && x.id == y.id;
        });
    };
    return order == other.order && named.classId == other.named.classId && named.id == other.named.id
           && stored == other.stored && sameNames(holders, other.holders) && memberPaths == other.memberPaths
           && hash == other.hash;
}

bool ItemDigests::operator==(const ItemDigests& other) const
{
    return m_items == other.m_items && m_keyByPath == other.m_keyByPath;
}

ItemDigests::Change ItemDigests::changeOf(Change::Kind kind, const Item& item) const
{
    Change change;
    change.kind = kind;
    change.item = item.named;
    change.stored = item.stored;
    change.holders = item.holders;
    for (const QString& path : item.memberPaths) {
        const auto key = m_keyByPath.find(path);
        const auto member = key == m_keyByPath.end() ? m_items.end() : m_items.find(key->second);
        if (member != m_items.end())
            change.members.push_back(member->second.named);
    }
    return change;
}

std::vector<ItemDigests::Change> ItemDigests::changesSince(const ItemDigests& earlier) const
{
    std::vector<std::pair<int, Change>> now;
    for (const auto& [key, item] : m_items) {
        const auto before = earlier.m_items.find(key);
        if (before == earlier.m_items.end())
            now.emplace_back(item.order, changeOf(Change::Kind::Added, item));
        else if (before->second.hash != item.hash)
            now.emplace_back(item.order, changeOf(Change::Kind::Changed, item));
    }
    std::vector<std::pair<int, Change>> gone;
    for (const auto& [key, item] : earlier.m_items) {
        if (m_items.find(key) == m_items.end())
            gone.emplace_back(item.order, earlier.changeOf(Change::Kind::Removed, item));
    }
    const auto byOrder = [](const std::pair<int, Change>& a, const std::pair<int, Change>& b) {
        return a.first < b.first;
    };
    std::sort(now.begin(), now.end(), byOrder);
    std::sort(gone.begin(), gone.end(), byOrder);
    std::vector<Change> changes;
    for (auto& change : now)
        changes.push_back(std::move(change.second));
    for (auto& change : gone)
        changes.push_back(std::move(change.second));
    return changes;
}

QString ItemDigests::Change::line() const
{
    static const char* const kinds[] = {"added: ", "changed: ", "removed: "};
    QString text = QLatin1String(kinds[static_cast<int>(kind)]);
    if (stored)
        return text + (item.classId == patientClass ? QStringLiteral("the patient's own entries") : describe(item));
    for (const Named& holder : holders)
        text += describe(holder) + QStringLiteral(" / ");
    return text + describe(item);
}

} // namespace krv
