/*
 * Reads the layers from the items in the viewer's scene, where dynamic_cast picks out the layer
 * items and skips the rest. A visible layer counts as glowing when it has a graphics effect set.
 */
#include "ShownLayers.h"

#include "view/GISliceSegmentationViewer.h"
#include "view/LayerSegmentationGI.h"

#include <QGraphicsItem>
#include <QGraphicsScene>

namespace krv::oct::test {

QStringList shownLayers(const GISliceSegmentationViewer& viewer)
{
    QStringList shown;
    for (QGraphicsItem* item : viewer.scene()->items(Qt::AscendingOrder))
        if (auto* layer = dynamic_cast<LayerSegmentationGI*>(item); layer && layer->isVisible())
            shown << layer->getLayerName()->getId();
    // Items come in stacking order; sorting makes the result independent of it.
    shown.sort();
    return shown;
}

QStringList glowingLayers(const GISliceSegmentationViewer& viewer)
{
    QStringList glowing;
    for (QGraphicsItem* item : viewer.scene()->items(Qt::AscendingOrder))
        if (auto* layer = dynamic_cast<LayerSegmentationGI*>(item);
            layer && layer->isVisible() && layer->graphicsEffect())
            glowing << layer->getLayerName()->getId();
    glowing.sort();
    return glowing;
}

} // namespace krv::oct::test
