#pragma once

#include "layerSeg/ILMStepProps.h"
#include "layerSeg/SegWatcher.h"

#include "data/LayerMatrix.h"
#include "data/OCTScan.h"

#include <QSharedPointer>

namespace krv::oct {

// The graph searches of the coarse and the ILM steps: the two coarse
// surfaces on shrunk B-scans, and the ILM at full resolution in a band
// around the coarse one. Each search returns early, leaving its targets
// untouched, when the run is aborted; failures are thrown for the step to
// report.
class ILMSearch
{
public:
    explicit ILMSearch(QSharedPointer<SegWatcher> watcher);

    // Fills both targets (B-scans x A-scans, full resolution). minDist and
    // maxDist bound the distance between the two surfaces in coarse rows
    // (8 rows of a B-scan each).
    void segmentILMCoarse(const OCTScanPtr& scan, const MaskMatrixPtr& mask,
                          const LayerMatrixPtr& targetILMCoarse,
                          const LayerMatrixPtr& targetISeCoarse, int minDist, int maxDist);

    // Replaces targetILM by the ILM found within 12 rows above and 30 rows
    // below coarseILM. With followRetinaCourse, beyond the reference B-scan
    // distance the movement limit and the smoothness across B-scans follow
    // the retina's course read from coarseILM (see RetinaCourse).
    void segmentILMFineRegularized(const LayerMatrixPtr& targetILM,
                                   const LayerMatrixPtr& coarseILM, const OCTScanPtr& scan,
                                   const ILMStepProps& props, bool followRetinaCourse);

private:
    // (x, y, z) spacing of the coarse images: columns, rows, B-scans.
    struct Spacing
    {
        double x = 1.0;
        double y = 1.0;
        double z = 1.0;
    };

    void segmentILMCoarsePrivate(LayerMatrix& targetILM, Spacing& spacingILM,
                                 LayerMatrix& targetISe, Spacing& spacingISe,
                                 const OCTScanPtr& scan, const MaskMatrixPtr& mask, int minDist,
                                 int maxDist);
    bool aborted() const;

    QSharedPointer<SegWatcher> m_watcher;
};

} // namespace krv::oct
