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

void addText(QCryptographicHash& hash, const QString& text)
{
    hash.addData(reinterpret_cast<const char*>(text.constData()), text.size() * int(sizeof(QChar)));
    hash.addData("\0", 1);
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

QString describe(const DataTreeNode& node)
{
    const QString id = node.containsAttribute(idAttribute) ? node.getAttribute(idAttribute) : node.getId();
    return QStringLiteral("%1 \"%2\"").arg(node.getClassId(), id);
}

// Passes everything to the codec, if there is one, and keeps the items of
// the tree it is given to write. Without a codec it writes nothing: the
// items are only digested as they would be written.
class DigestingCodec : public DataTreeIO
{
public:
    explicit DigestingCodec(DataTreeIO* codec) : m_codec(codec) {}

    CaError read(DataTreeNode* root) override
    {
        return m_codec ? m_codec->read(root) : CaError(ioError, "Nothing to read from.");
    }
    CaError write(DataTreeNode* root, MetaInformation& meta) override
    {
        digests = ItemDigests::of(*root);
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
};

} // namespace

ItemDigests ItemDigests::of(const DataTreeNode& root)
{
    ItemDigests digests;
    for (const DataTreeNode* below : nodesBelow(root))
        digests.add(*below, QString());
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

void ItemDigests::add(const DataTreeNode& node, const QString& context)
{
    if (node.isReference())
        return;
    QString inner = context;
    if (!node.getClassId().isEmpty()) {
        const bool top = m_items.empty();
        // Tells changes, withstands no forger: the fastest hash does.
        QCryptographicHash hash(QCryptographicHash::Sha1);
        addText(hash, node.getClassId());
        absorb(hash, node);
        Item item;
        item.order = static_cast<int>(m_items.size());
        item.hash = hash.result();
        if (top) {
            // The stored item itself; what lies below it is named without it.
            item.description = node.getClassId() == patientClass ? QStringLiteral("the patient's own entries")
                                                                   : describe(node);
        } else {
            item.description = context.isEmpty() ? describe(node) : context + QStringLiteral(" / ") + describe(node);
            inner = item.description;
        }
        const QString key = node.containsAttribute(guidAttribute) ? node.getAttribute(guidAttribute) : node.getPath();
        m_items.emplace(key, item);
    }
    for (const DataTreeNode* below : nodesBelow(node))
        add(*below, inner);
}

QStringList ItemDigests::changesSince(const ItemDigests& earlier) const
{
    std::vector<std::pair<int, QString>> now;
    for (const auto& [key, item] : m_items) {
        const auto before = earlier.m_items.find(key);
        if (before == earlier.m_items.end())
            now.emplace_back(item.order, QStringLiteral("added: ") + item.description);
        else if (before->second.hash != item.hash)
            now.emplace_back(item.order, QStringLiteral("changed: ") + item.description);
    }
    std::vector<std::pair<int, QString>> gone;
    for (const auto& [key, item] : earlier.m_items) {
        if (m_items.find(key) == m_items.end())
            gone.emplace_back(item.order, QStringLiteral("removed: ") + item.description);
    }
    std::sort(now.begin(), now.end());
    std::sort(gone.begin(), gone.end());
    QStringList lines;
    for (const auto& line : now)
        lines << line.second;
    for (const auto& line : gone)
        lines << line.second;
    return lines;
}

} // namespace krv
