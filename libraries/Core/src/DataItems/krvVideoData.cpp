/*
 * Implements an item that refers to a video by URL, which is saved as text in one node attribute
 * and parsed back into a URL on loading.
 */
#include "DataItems/krvVideoData.h"

#include "Data/DataTreeNode.h"
#include "DataItems/DataItemFactory.h"

namespace {

using krvVideoDataFactory = DataItemFactory<krvVideoData, &createFactory>;

const QString pathKey = QStringLiteral("krvVideoPath");

} // namespace

KRV_FACTORY_CREATE_FUNCTION(krvVideoDataFactory)

krvVideoData::krvVideoData() = default;
krvVideoData::krvVideoData(const krvVideoData& other) = default;
krvVideoData& krvVideoData::operator=(const krvVideoData& other) = default;
krvVideoData::~krvVideoData() = default;

_krv::StringMixer krvVideoData::classId()
{
    return "krvVideoData";
}

_krv::StringMixer krvVideoData::getClassId() const
{
    return classId();
}

bool krvVideoData::isA(const _krv::StringMixer& id) const
{
    // Ids other than the item's own go to the base class, so the item also answers to those the
    // base accepts.
    return id == classId() || Data::isA(id);
}

CaError krvVideoData::doSave(DataTreeNode* node, QMap<QString, QString>& savedPaths) const
{
    Data::doSave(node, savedPaths);
    node->insertAttribute(pathKey, m_videoPath.toString());
    return CaError::nullError;
}

CaError krvVideoData::doLoad(DataTreeNode* node, QMap<QString, Data*>& loadedItems)
{
    Data::doLoad(node, loadedItems);
    // A missing attribute throws before the assignment, so the old URL stays, though the base
    // class part has already been loaded.
    m_videoPath = QUrl(node->getRequiredAttribute(pathKey));
    return CaError::nullError;
}
