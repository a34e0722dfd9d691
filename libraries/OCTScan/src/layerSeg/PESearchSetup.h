#pragma once

#include "layerSeg/SliceStackGraphQPBO.h"
#include "layerSeg/BScanDistanceScale.h"
#include "layerSeg/RetinaCourse.h"
#include "layerSeg/SliceStackProperties.h"
#include "layerSeg/StepPropsGroups.h"

#include "data/LayerMatrix.h"
#include "data/LayerName.h"
#include "data/OCTScan.h"

#include <QSharedPointer>
#include <QString>
#include <QVector>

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
    using GraphPtr = std::shared_ptr<SliceStackGraphQPBO>;

    // Computes the search ranges; the scan must have B-scans. The given terms
    // across B-scans follow the retina's course where the B-scan distance
    // lies within reach.
    PESearchSetup(const OCTScan& scan, const OuterStepProps& props, const LayerMatrixPtr& coarse,
                  RetinaCourse::Reach reach, SliceStackProperties::CourseTerms courseTerms);

    // The segmentation's mask matrix; raises when the segmentation has none.
    static MaskMatrixPtr maskMatrixOf(OCTScanSegmentation& octSeg);

    // A distance in micrometres as whole image rows, halves to even. A
    // negative distance becomes 0: no boundary of the band lies above the
    // one it is measured from.
    int rowsOf(const char* operation, float micrometres, const QString& what) const;

    // The graph's settings: the two boundaries' cost functions, ranges and
    // terms across B-scans, which follow the B-scan distance and, within
    // reach, the retina's course (see BScanDistanceScale and RetinaCourse).
    SliceStackProperties properties() const;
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
    const LayerMatrixPtr& iseTop() const { return m_iseTop; }
    const LayerMatrixPtr& iseBottom() const { return m_iseBottom; }
    const LayerMatrixPtr& bmTop() const { return m_bmTop; }
    const LayerMatrixPtr& bmBottom() const { return m_bmBottom; }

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
    // The terms across B-scans follow the distance between them, and within
    // reach the retina's course (empty elsewhere).
    BScanDistanceScale m_acrossBScans;
    QVector<int> m_course;
    SliceStackProperties::CourseTerms m_courseTerms;
    MaskMatrixPtr m_mask;
    LayerMatrixPtr m_iseTop;
    LayerMatrixPtr m_iseBottom;
    LayerMatrixPtr m_bmTop;
    LayerMatrixPtr m_bmBottom;
};

} // namespace krv::oct
