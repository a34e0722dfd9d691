#pragma once

#include "layerSeg/SliceStackGraphQPBO.h"
#include "layerSeg/StepPropsGroups.h"

#include "DynamicMatrix.h"
#include "data/LayerName.h"
#include "data/OCTScan.h"

#include <QSharedPointer>
#include <QString>

#include <memory>

namespace krv::oct {

class OCTScanSegmentation;
class OuterStepProps;
class SegWatcher;

// What the two PE searches share: the ISe and BM search ranges around the
// coarse ISe layer, their cost functions and shape regularisation, and the
// graph built from them.
class PESearchSetup
{
public:
    using LayerMatrixPtr = std::shared_ptr<krv::DynamicMatrix<unsigned short>>;
    using GraphMatrixPtr = QSharedPointer<krv::DynamicMatrix<unsigned short>>;
    using GraphPtr = std::shared_ptr<SliceStackGraphQPBO>;

    // Computes the search ranges; the scan must have B-scans.
    PESearchSetup(const OCTScan& scan, const OuterStepProps& props, const LayerMatrixPtr& coarse);

    // The segmentation's mask matrix; raises when the segmentation has none.
    static MaskMatrixPtr maskMatrixOf(OCTScanSegmentation& octSeg);
    // The same matrix for the graph, which holds its layers in Qt pointers.
    static GraphMatrixPtr shared(const LayerMatrixPtr& layer);
    template <typename T>
    static QSharedPointer<T> shared(const std::shared_ptr<T>& matrix)
    {
        if (!matrix)
            return QSharedPointer<T>();
        return QSharedPointer<T>(matrix.get(), [keep = matrix](T*) mutable { keep.reset(); });
    }

    // A distance in micrometres as whole image rows, halves to even. A
    // negative distance becomes 0: no boundary of the band lies above the
    // one it is measured from.
    int rowsOf(const char* operation, float micrometres, const QString& what) const;

    GraphPtr buildGraph(const OCTScan& scan, const QSharedPointer<SegWatcher>& watcher) const;

    // Says "Aborting segmentation" when the run has been stopped.
    static bool aborted(SegWatcher& watcher);

    // Copies the solved ISe and BM layers into the results.
    void readResults(const char* operation, const SliceStackGraphQPBO& graph, SegWatcher& watcher,
                     const LayerMatrixPtr& iseResult, const LayerMatrixPtr& bmResult) const;

    bool distancesEnabled() const { return m_distancesEnabled; }
    float distanceWeight() const { return m_distanceWeight; }
    const LayerNamePtr& iseName() const { return m_iseName; }
    const LayerNamePtr& bmName() const { return m_bmName; }
    const GraphMatrixPtr& iseTop() const { return m_iseTop; }
    const GraphMatrixPtr& iseBottom() const { return m_iseBottom; }
    const GraphMatrixPtr& bmTop() const { return m_bmTop; }
    const GraphMatrixPtr& bmBottom() const { return m_bmBottom; }
    // (A-scans, rows, B-scans).
    const krv::Vector3<int>& volumeSize() const { return m_size; }

private:
    double edgesPerNode() const;

    LayerNamePtr m_iseName;
    LayerNamePtr m_bmName;
    krv::Vector3<int> m_size;
    double m_axialSpacing = 0.0;
    ShapeRegGroup m_shapeRegISe;
    ShapeRegGroup m_shapeRegBM;
    bool m_distancesEnabled = false;
    float m_distanceWeight = 0.0f;
    MaskMatrixPtr m_mask;
    GraphMatrixPtr m_iseTop;
    GraphMatrixPtr m_iseBottom;
    GraphMatrixPtr m_bmTop;
    GraphMatrixPtr m_bmBottom;
};

} // namespace krv::oct
