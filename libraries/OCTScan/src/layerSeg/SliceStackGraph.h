#pragma once

#include "data/LayerMatrix.h"
#include "DynamicVector.h"
#include "ImageLib/Image.h"
#include "data/LayerName.h"
#include "layerSeg/SliceStackProperties.h"

#include <QList>
#include <QSharedPointer>
#include <QVector>

namespace krv::oct {

// Base of the layer graphs of a stack of B-scans: the slices, a copy of the
// search settings, the mask of columns left out and one result surface per
// layer. A derived graph builds, solves and fills the surfaces.
class SliceStackGraph
{
public:
    using LayerMatrixPtr = krv::oct::LayerMatrixPtr;
    using MaskMatrixPtr = krv::oct::MaskMatrixPtr;

    // slices: one 16-bit image per slice, in slice order. mask: rows =
    // slices, columns = columns of a slice; a non-zero entry leaves that
    // column out of the graph.
    SliceStackGraph(const QList<krv::ImagePtr>& slices, const SliceStackProperties& properties,
                    const MaskMatrixPtr& mask);
    virtual ~SliceStackGraph();

    SliceStackGraph(const SliceStackGraph&) = delete;
    SliceStackGraph& operator=(const SliceStackGraph&) = delete;

    virtual void segment() = 0;
    // The result surface of the layer object (found by instance); null for
    // a layer that is not searched, or before the surfaces exist.
    virtual LayerMatrixPtr getLayer(const LayerNamePtr& layer) const;

    bool isValid() const { return m_valid != 0; }

protected:
    // Costs of the depths [start, end) of a column through the layer's cost
    // function.
    void computeColumnCosts(const krv::DynamicVector<unsigned short>& column,
                            const LayerNamePtr& layer, unsigned start, unsigned end,
                            krv::DynamicVector<float>& costs) const;

    int m_valid = 0;
    QList<krv::ImagePtr> m_slices;
    SliceStackProperties m_properties;
    MaskMatrixPtr m_mask;
    QVector<LayerMatrixPtr> m_layers;
};

} // namespace krv::oct
