#pragma once

#include "data/LayerMatrix.h"
#include "data/LayerName.h"

#include <QList>
#include <QPair>
#include <QSharedPointer>
#include <QVector>

#include <utility>

namespace krv::oct {

class CostFunction;

// The settings of one graph search over a stack of B-scans: the layers
// searched (in order), each layer's cost function, search range and shape
// regularisation, and the distance bounds between pairs of layers. A step
// fills it with the setters; the graph reads it through the getters.
//
// Matrices have one row per slice (B-scan) and one column per column
// (A-scan). Copies share the matrices, cost functions and layer names.
//
// Layers are found by instance (the very LayerName object given) except
// where a getter says "by id" (equal LayerName ids): a step must reuse the
// LayerName objects it put into the properties.
class SliceStackProperties
{
public:
    using LayerMatrixPtr = krv::oct::LayerMatrixPtr;
    using CostFunctionPtr = QSharedPointer<CostFunction>;

    // The terms across slices that follow a layer's course.
    enum class CourseTerms {
        // The movement limit alone.
        MovementLimit,
        // The movement limit and the smoothness, which then costs the rows
        // one slice lies off the course rather than off the other's depth.
        MovementLimitAndSmoothness,
    };

    SliceStackProperties(const QVector<LayerNamePtr>& layerNames, unsigned nrOfColumns,
                         unsigned nrOfSlices);

    void setCostFunction(const LayerNamePtr& layer, const CostFunctionPtr& costFunction);
    // top and bottom bound the layer's candidate depths: top inclusive,
    // bottom exclusive.
    void setSearchRange(const LayerNamePtr& layer, const LayerMatrixPtr& top,
                        const LayerMatrixPtr& bottom);
    // The Z value of each kind comes first.
    void setShapeRegularizaton(const LayerNamePtr& layer, double weightZ, double weightX,
                               unsigned stepZ, unsigned stepX);
    // The depth the layer's course lies at on each slice, one per slice: the
    // layer's movement limit across slices then bounds how far it moves
    // relative to that course, and where terms say so its smoothness costs
    // the rows off the course. Without one (empty) they hold to the depth.
    void setCourseAcrossSlices(const LayerNamePtr& layer, const QVector<int>& depths,
                               CourseTerms terms = CourseTerms::MovementLimit);
    // Setting a (top, bottom) pair again replaces its matrices.
    void setInterSurfDistance(const LayerNamePtr& top, const LayerNamePtr& bottom,
                              const LayerMatrixPtr& minimum, const LayerMatrixPtr& maximum);

    // By id.
    CostFunctionPtr getCostFunction(const LayerNamePtr& layer) const;
    // By instance.
    LayerMatrixPtr getSearchRangeTop(const LayerNamePtr& layer) const;
    LayerMatrixPtr getSearchRangeBottom(const LayerNamePtr& layer) const;
    double getShapeRegWeightX(const LayerNamePtr& layer) const;
    double getShapeRegWeightZ(const LayerNamePtr& layer) const;
    unsigned getShapeRegStepX(const LayerNamePtr& layer) const;
    unsigned getShapeRegStepZ(const LayerNamePtr& layer) const;
    // By instance; empty when the layer has none.
    QVector<int> getCourseAcrossSlices(const LayerNamePtr& layer) const;
    // By instance; the movement limit alone where no course was set.
    CourseTerms getCourseTerms(const LayerNamePtr& layer) const;
    // By id; null (with a line on standard output) when the pair has no
    // distances.
    LayerMatrixPtr getInterSurfDistanceMin(const LayerNamePtr& top, const LayerNamePtr& bottom) const;
    LayerMatrixPtr getInterSurfDistanceMax(const LayerNamePtr& top, const LayerNamePtr& bottom) const;
    // By id, quietly: whether the pair was given distances. A graph asks for
    // the distances of the pairs its step set, and of no other.
    bool hasInterSurfDistance(const LayerNamePtr& top, const LayerNamePtr& bottom) const;

    int getLayerPosition(const LayerNamePtr& layer) const;
    LayerNamePtr getLayerName(unsigned index) const;
    bool hasLayer(const LayerNamePtr& layer) const;
    // Nodes of the layer's column (slice, column) of the graph: the height of
    // the search range there, at least 8.
    int getNrOfNodesForColumn(const LayerNamePtr& layer, unsigned slice, unsigned column) const;

    QVector<LayerNamePtr> getLayerNames() const { return m_layerNames; }
    unsigned getNrOfLayers() const { return m_nrOfLayers; }
    // (slices, columns).
    std::pair<unsigned, unsigned> getStackSize() const { return {m_nrOfSlices, m_nrOfColumns}; }

private:
    enum class Bound { Minimum, Maximum };

    // Index of the layer object, for the setters; throws with the setter's
    // texts.
    int indexForSetter(const char* method, const LayerNamePtr& layer, const QString& nullEntryText,
                       const QString& notFoundText) const;
    // Index of the layer object, for the getters.
    int indexForGetter(const char* method, const LayerNamePtr& layer) const;
    int interSurfPairIndex(const LayerNamePtr& top, const LayerNamePtr& bottom) const;
    LayerMatrixPtr interSurfDistance(const char* method, Bound bound, const LayerNamePtr& top,
                                     const LayerNamePtr& bottom) const;

    QVector<LayerNamePtr> m_layerNames;
    QVector<CostFunctionPtr> m_costFunctions;
    QVector<LayerMatrixPtr> m_searchRangeTop;
    QVector<LayerMatrixPtr> m_searchRangeBottom;
    QList<QPair<LayerNamePtr, LayerNamePtr>> m_interSurfLayerPairs;
    QVector<LayerMatrixPtr> m_interSurfDistMin;
    QVector<LayerMatrixPtr> m_interSurfDistMax;
    QVector<double> m_shapeRegWeightX;
    QVector<double> m_shapeRegWeightZ;
    QVector<unsigned> m_shapeRegStepX;
    QVector<unsigned> m_shapeRegStepZ;
    QVector<QVector<int>> m_courseAcrossSlices;
    QVector<CourseTerms> m_courseTerms;
    unsigned m_nrOfSlices;
    unsigned m_nrOfColumns;
    unsigned m_nrOfLayers;
};

} // namespace krv::oct
