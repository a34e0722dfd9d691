/*
 * Holds what the layer graphs share: it keeps the slices, settings and mask, looks up a layer's
 * result surface and passes a column to its cost function.
 */
#include "layerSeg/SliceStackGraph.h"

#include "data/OCTCheck.h"
#include "layerSeg/CostFunction.h"

#include <algorithm>

namespace krv::oct {

// Creates one null surface per layer; a derived graph has to allocate them before it writes
// results.
SliceStackGraph::SliceStackGraph(const QList<krv::ImagePtr>& slices,
                                 const SliceStackProperties& properties, const MaskMatrixPtr& mask)
    : m_slices(slices),
      m_properties(properties),
      m_mask(mask),
      m_layers(static_cast<int>(properties.getNrOfLayers()))
{
}

SliceStackGraph::~SliceStackGraph() = default;

SliceStackGraph::LayerMatrixPtr SliceStackGraph::getLayer(const LayerNamePtr& layer) const
{
    KRV_OCT_CHECK(!layer, "krv::oct::SliceStackGraph::getLayer",
                  "Layer name is null.");
    const QVector<LayerNamePtr> names = m_properties.getLayerNames();
    const int count = std::min(m_layers.size(), names.size());
    for (int i = 0; i < count; ++i) {
        // Compares pointers, so another name object with the same id finds nothing.
        if (names[i] == layer)
            return m_layers[i];
    }
    return LayerMatrixPtr();
}

void SliceStackGraph::computeColumnCosts(const krv::DynamicVector<unsigned short>& column,
                                         const LayerNamePtr& layer, unsigned start, unsigned end,
                                         krv::DynamicVector<float>& costs) const
{
    const SliceStackProperties::CostFunctionPtr costFunction = m_properties.getCostFunction(layer);
    // Raised here with the layer's id, since the next line would otherwise call through a null
    // pointer.
    KRV_OCT_CHECK(costFunction.isNull(), "krv::oct::SliceStackGraph::computeColumnCosts",
                  QStringLiteral("Cost function of layer %1 is not set").arg(layer->getId()));
    costFunction->computeColumnCosts(column, start, end, costs);
}

} // namespace krv::oct
