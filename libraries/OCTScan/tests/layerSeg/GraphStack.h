/*
 * Turns a plain description of a small layer stack into the inputs of SliceStackGraphQPBO, solves
 * the graph and returns the surfaces as nested vectors. A StackSpec holds the pixels, the mask,
 * the layer limits and the distances between layers. imagesOf, propertiesOf and maskOf each
 * convert one part of it, and segmentStack joins the results, adds the soft distances and then
 * solves. Layers are referred to by their index in StackSpec::layers, and the same index picks the
 * entry of the names vector, so both must keep the same order.
 */
#pragma once

#include "layerSeg/CostFunction.h"
#include "layerSeg/SegWatcher.h"
#include "layerSeg/SliceStackGraphQPBO.h"

#include "data/LayerNameGCL.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameINL.h"
#include "data/LayerNameONL.h"

#include "ImageLib/Image.h"

#include <QSharedPointer>

#include <memory>
#include <vector>

namespace krv::oct::test {

// The cost of a depth is read straight from the pixel: (pixel - 32768) / 100.
inline float pixelCost(float pixel)
{
    // A pixel of 32768 costs 0, 33068 costs 3 and 32468 costs -3, so an unsigned 16-bit image can
    // describe negative costs too.
    return (pixel - 32768.0f) / 100.0f;
}

class PixelCost : public CostFunction
{
public:
    PixelCost(int maxStepX, int maxStepZ)
    {
        // The step limits are members of the base class, so they are assigned here and cannot go
        // into the initialiser list.
        m_maxStepX = maxStepX;
        m_maxStepZ = maxStepZ;
    }
    void computeCosts(const krv::DynamicVector<float>& profile,
                      krv::DynamicVector<float>& costs) const override
    {
        // Writes by index without resizing, so costs must already hold at least as many entries as
        // profile.
        for (std::size_t k = 0; k < profile.size(); ++k)
            costs[k] = pixelCost(profile[k]);
    }
};

// A small stack described column by column; matrices are row-major over
// (slice, column).
struct LayerSpec
{
    // The search range of the layer, with one row number per (slice, column) cell for each end.
    std::vector<int> top;
    std::vector<int> bottom;
    int maxStepX = 1;
    int maxStepZ = 1;
    double shapeWeightX = 0.0;
    double shapeWeightZ = 0.0;
    unsigned shapeStepX = 1;
    unsigned shapeStepZ = 1;
};

// Bounds on the distance between two layers, cell by cell; upper and lower are indices into
// StackSpec::layers.
struct PairSpec
{
    int upper;
    int lower;
    std::vector<int> minimum;
    std::vector<int> maximum;
};

// A constant soft distance between two layers of the graph.
struct SoftDistance
{
    int upper;
    int lower;
    int distance;
    float weight;
};

struct StackSpec
{
    unsigned slices = 1;
    unsigned columns = 1;
    unsigned rows = 1;
    std::vector<unsigned char> mask;      // empty: nothing masked
    std::vector<std::vector<int>> pixels; // per slice: rows x columns, row-major
    std::vector<LayerSpec> layers;
    std::vector<PairSpec> pairs;
    std::vector<SoftDistance> soft;

    int pixel(unsigned z, int row, unsigned x) const
    {
        // With 4 columns, row 2 and x 1 give entry 2 * 4 + 1 = 9. Nothing is range-checked, and a
        // negative row would wrap to a huge index.
        return pixels[z][static_cast<std::size_t>(row) * columns + x];
    }
    bool masked(unsigned z, unsigned x) const
    {
        // The empty test has to come first, because an empty mask has no entry to read.
        return !mask.empty() && mask[z * columns + x] != 0;
    }
};

inline std::vector<LayerNamePtr> testLayerNames(std::size_t count)
{
    std::vector<LayerNamePtr> names{LayerNamePtr(new LayerNameILM), LayerNamePtr(new LayerNameGCL),
                                    LayerNamePtr(new LayerNameINL), LayerNamePtr(new LayerNameONL)};
    // Keeps the first count names. There are four, so a larger count would pad the list with null
    // pointers.
    names.resize(count);
    return names;
}

inline SliceStackGraph::LayerMatrixPtr matrixOf(const std::vector<int>& values, unsigned slices,
                                                unsigned columns)
{
    SliceStackGraph::LayerMatrixPtr matrix(new krv::DynamicMatrix<unsigned short>(slices, columns));
    // The loop follows values, which must not hold more than slices * columns entries. Negative
    // values wrap in the cast: -1 becomes 65535.
    for (std::size_t i = 0; i < values.size(); ++i)
        matrix->data()[i] = static_cast<unsigned short>(values[i]);
    return matrix;
}

inline QList<krv::ImagePtr> imagesOf(const StackSpec& spec)
{
    QList<krv::ImagePtr> images;
    for (unsigned z = 0; z < spec.slices; ++z) {
        const krv::ImagePtr image = krv::Image::create(
            krv::ImageBase::UInt16,
            krv::Vector3<int>(static_cast<int>(spec.columns), static_cast<int>(spec.rows), 1));
        auto* data = static_cast<unsigned short*>(image->getData());
        // The flat copy works because spec.pixels is row-major with x running fastest; a slice
        // must not hold more than rows * columns values.
        for (std::size_t i = 0; i < spec.pixels[z].size(); ++i)
            data[i] = static_cast<unsigned short>(spec.pixels[z][i]);
        images << image;
    }
    return images;
}

inline SliceStackProperties propertiesOf(const StackSpec& spec,
                                         const std::vector<LayerNamePtr>& names)
{
    // The columns come before the slices here, while the matrices take the slices first.
    SliceStackProperties properties(QVector<LayerNamePtr>(names.begin(), names.end()), spec.columns,
                                    spec.slices);
    for (std::size_t l = 0; l < spec.layers.size(); ++l) {
        const LayerSpec& layer = spec.layers[l];
        properties.setCostFunction(names[l], SliceStackProperties::CostFunctionPtr(
                                                 new PixelCost(layer.maxStepX, layer.maxStepZ)));
        properties.setSearchRange(names[l], matrixOf(layer.top, spec.slices, spec.columns),
                                  matrixOf(layer.bottom, spec.slices, spec.columns));
        // The z values are passed before the x values, the reverse of their order in LayerSpec.
        properties.setShapeRegularizaton(names[l], layer.shapeWeightZ, layer.shapeWeightX,
                                         layer.shapeStepZ, layer.shapeStepX);
    }
    for (const PairSpec& pair : spec.pairs)
        properties.setInterSurfDistance(names[pair.upper], names[pair.lower],
                                        matrixOf(pair.minimum, spec.slices, spec.columns),
                                        matrixOf(pair.maximum, spec.slices, spec.columns));
    return properties;
}

inline SliceStackGraph::MaskMatrixPtr maskOf(const StackSpec& spec)
{
    SliceStackGraph::MaskMatrixPtr mask(
        new krv::DynamicMatrix<unsigned char>(spec.slices, spec.columns));
    // An empty spec.mask copies nothing and leaves the matrix as its constructor made it.
    for (std::size_t i = 0; i < spec.mask.size(); ++i)
        mask->data()[i] = spec.mask[i];
    return mask;
}

// Builds, regularises and solves the stack's graph; the surfaces per layer
// in (slice, column) order.
inline std::vector<std::vector<int>> segmentStack(const StackSpec& spec)
{
    const std::vector<LayerNamePtr> names = testLayerNames(spec.layers.size());
    const QSharedPointer<SegWatcher> watcher(new SegWatcher);
    SliceStackGraphQPBO graph(imagesOf(spec), propertiesOf(spec, names), maskOf(spec), watcher,
                              8.0);
    // The soft distances go in before segment() so that they take part in the solution.
    for (const SoftDistance& soft : spec.soft)
        graph.addConstantInterSurfaceRegularization(names[soft.upper], names[soft.lower],
                                                    SliceStackGraph::LayerMatrixPtr(),
                                                    soft.distance, soft.weight, {1.0, 1.0});
    graph.segment();
    std::vector<std::vector<int>> surfaces;
    for (const LayerNamePtr& name : names) {
        const SliceStackGraph::LayerMatrixPtr layer = graph.getLayer(name);
        // Copies the cells into ints, so the result does not depend on the graph, which ends with
        // this function.
        surfaces.emplace_back(layer->data(), layer->data() + layer->size());
    }
    return surfaces;
}

} // namespace krv::oct::test
