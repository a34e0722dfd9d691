/*
 * Loads a stored item under new GUIDs by standing between the item and the codec that reads its
 * location. load picks that codec by the URI's scheme, wraps it and passes the wrapper to the
 * item; read lets the wrapped codec fill the tree and then replaces the GUIDs in it. Listing and
 * patient meta information pass straight through, while writing and making URIs are refused.
 */
#include "FreshGuidsTreeIO.h"

#include "Base/GUID.h"
#include "Data/DataTreeNode.h"
#include "Data/StorableData.h"
#include "IO/DataIOManager.h"

#include <QMap>
#include <QSet>

#include <exception>

namespace {

// Where every item's node keeps the item's GUID.
const QString guidAttribute = QStringLiteral("GUID");

// One new GUID per GUID of the tree: nodes that carried the same GUID
// carry the same new one, so the load sees them as it would have before.
void renewGuids(DataTreeNode* root)
{
    QMap<QString, QString> renewed;
    // A node reached twice must not be renewed twice: its new GUID would be taken for an old one
    // and replaced again, parting it from the nodes that shared its first.
    QSet<const DataTreeNode*> seen;
    std::vector<DataTreeNode*> pending = {root};
    while (!pending.empty()) {
        DataTreeNode* node = pending.back();
        pending.pop_back();
        if (!node || node->isReference() || seen.contains(node))
            continue;
        seen.insert(node);
        const QString guid = node->getAttribute(guidAttribute);
        if (!guid.isNull()) {
            auto fresh = renewed.find(guid);
            if (fresh == renewed.end())
                fresh = renewed.insert(guid, krv::GUID::guid());
            node->insertAttribute(guidAttribute, fresh.value());
        }
        for (DataTreeNode* child : node->getChildren())
            pending.push_back(child);
        for (DataTreeNode* member : node->getMemberNodes())
            pending.push_back(member);
    }
}

CaError refused()
{
    return CaError(DataTreeIO::ioError, "A tree read with new GUIDs is only read.");
}

} // namespace

FreshGuidsTreeIO::FreshGuidsTreeIO(std::unique_ptr<DataTreeIO> source) : m_source(std::move(source)) {}

CaError FreshGuidsTreeIO::load(const krv::URI& uri, StorableData* item)
{
    std::unique_ptr<DataTreeIO> source = DataTreeIO::getDataTreeIO(uri.codecScheme());
    if (!source)
        return CaError(DataIOManager::accessSchemeUnknownError);
    FreshGuidsTreeIO codec(std::move(source));
    codec.setUri(uri);
    CaError error;
    // As for any load: the item's reading throws on a malformed file.
    try {
        error = item->load(&codec);
    } catch (const std::exception& failure) {
        // Drops the children built before the exception, so the caller's item isn't left half
        // filled.
        item->removeAllChildren();
        error = CaError(DataTreeIO::parseError, failure.what());
    }
    // A failed load leaves the item's location as it was.
    if (error == CaError::nullError)
        item->setLocation(uri);
    return error;
}

CaError FreshGuidsTreeIO::read(DataTreeNode* root)
{
    // The wrapped codec has a URI of its own, which must be set before it reads.
    m_source->setUri(getUri());
    const CaError error = m_source->read(root);
    if (error == CaError::nullError)
        renewGuids(root);
    return error;
}

CaError FreshGuidsTreeIO::write(DataTreeNode*, MetaInformation&)
{
    return refused();
}

CaError FreshGuidsTreeIO::list(const krv::URI& directory, std::vector<krv::URI>& files) const
{
    return m_source->list(directory, files);
}

CaError FreshGuidsTreeIO::loadPatientMetaInfo(const krv::URI& file, MetaInformation& meta)
{
    return m_source->loadPatientMetaInfo(file, meta);
}

krv::URI FreshGuidsTreeIO::_createPatientUri(const krv::URI&, const QString&, CaError& error) const
{
    // The error is the only sign of refusal besides the default URI returned.
    error = refused();
    return krv::URI();
}

krv::URI FreshGuidsTreeIO::_createConfigurationUri(const krv::URI&, const QString&, CaError& error) const
{
    error = refused();
    return krv::URI();
}
