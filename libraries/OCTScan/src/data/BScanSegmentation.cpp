/*
 * Keeps a B-scan's layers in a list that is searched linearly by name. Names are compared by value
 * through their pointers, so two name objects that compare equal mean the same layer. The getters
 * hand out the shared pointers themselves, so a change made to a returned layer shows in this
 * segmentation too.
 */
#include "data/BScanSegmentation.h"

#include "data/OCTCheck.h"

namespace krv::oct {

void BScanSegmentation::addLayer(const BScanSegmentationLayerPtr& layer)
{
    constexpr const char* operation = "krv::oct::BScanSegmentation::addLayer";
    KRV_OCT_CHECK(!layer, operation, "Cannot add null segmentation layer is null");
    // A default-made layer that was never filled has no name to match by.
    KRV_OCT_CHECK(!layer->getLayerName(), operation, "Got null layer name.");
    for (int i = 0; i < m_layers.size(); ++i) {
        KRV_OCT_CHECK(!m_layers[i], operation, "Encountered null segmentation layer is null");
        if (*m_layers[i]->getLayerName() == *layer->getLayerName()) {
            // Stops at the first match, as at most one layer per name is kept; layers A, B, C
            // become B, C, A when a new A is added.
            m_layers.removeAt(i);
            break;
        }
    }
    m_layers.append(layer);
}

BScanSegmentationLayerPtr BScanSegmentation::getLayer(const LayerNamePtr& name) const
{
    constexpr const char* operation = "krv::oct::BScanSegmentation::getLayer";
    KRV_OCT_CHECK(!name, operation, "Cannot get null layer");
    for (const auto& layer : m_layers) {
        KRV_OCT_CHECK(!layer, operation, "Encountered null segmentation layer is null");
        if (*layer->getLayerName() == *name)
            return layer;
    }
    // Reached when no name matched. failCheck must not return, as no value follows it.
    detail::failCheck(__FILE__, operation,
                      QStringLiteral("Coult not find layer with name %1").arg(name->getShortName()));
}

QList<LayerNamePtr> BScanSegmentation::getAllLayerNames() const
{
    QList<LayerNamePtr> names;
    for (const auto& layer : m_layers) {
        KRV_OCT_CHECK(!layer, "krv::oct::BScanSegmentation::getAllLayerNames",
                        "Encountered null segmentation layer is null");
        names.append(layer->getLayerName());
    }
    return names;
}

QList<BScanSegmentationLayerPtr> BScanSegmentation::getAllLayers() const
{
    return m_layers;
}

} // namespace krv::oct
