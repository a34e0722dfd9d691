#pragma once

#include "data/BScanSegmentationLayer.h"
#include "data/LayerName.h"

#include <QList>

#include <memory>

namespace krv::oct {

// The boundaries found on one B-scan, in insertion order; each layer id
// occurs at most once.
class BScanSegmentation
{
public:
    // Replaces a layer of the same id, which moves the id to the end.
    void addLayer(const BScanSegmentationLayerPtr& layer);
    // The layer whose name equals name by id.
    BScanSegmentationLayerPtr getLayer(const LayerNamePtr& name) const;
    QList<LayerNamePtr> getAllLayerNames() const;
    QList<BScanSegmentationLayerPtr> getAllLayers() const;

private:
    QList<BScanSegmentationLayerPtr> m_layers;
};

using BScanSegmentationPtr = std::shared_ptr<BScanSegmentation>;

} // namespace krv::oct
