#pragma once

#include "layerSeg/OuterStepProps.h"
#include "layerSeg/SegWatcher.h"

#include "data/LayerMatrix.h"
#include "data/OCTScan.h"

#include <QSharedPointer>

namespace krv::oct {

// The graph searches of the drusen protocol's outer steps: Bruch's membrane
// below the coarse ISe boundary, then ISe and the inner RPE boundary
// together above it. Over drusen the RPE lifts off BM, so BM is searched on
// its own first and anchors the two boundaries above it. Each search
// returns early, leaving its targets untouched, when the run is aborted;
// failures are thrown for the step to report.
class DrusenSearch
{
public:
    explicit DrusenSearch(QSharedPointer<SegWatcher> watcher);

    // Replaces targetBM by BM found within 50 rows below coarseISe. The ILM
    // layer is only checked against the scan's size.
    void segmentBMFine(const LayerMatrixPtr& coarseISe, const LayerMatrixPtr& ilm,
                       const LayerMatrixPtr& targetBM, const OCTScanPtr& scan,
                       const OuterStepProps& props);

    // Replaces targetISe and targetIRPE by the two boundaries found between
    // 60 and 8 rows above BM, never above ILM + 10.
    void segmentISeIRPEFine(const LayerMatrixPtr& ilm, const LayerMatrixPtr& bm,
                            const LayerMatrixPtr& targetISe, const LayerMatrixPtr& targetIRPE,
                            const OCTScanPtr& scan, const OuterStepProps& props);

    // The search range of BM: from the coarse boundary to 50 rows below it,
    // within the image of the given height.
    static void bmSearchRange(const LayerMatrixPtr& coarseISe, const LayerMatrixPtr& top,
                              const LayerMatrixPtr& bottom, unsigned rows);

    // Keeps every range [top, bottom) at least 2 rows high with its bottom
    // at most maximumBottom: a range squeezed against the image's bottom
    // would otherwise hold no candidate, and its column would silently take
    // its top as the boundary.
    static void keepRangesSearchable(const LayerMatrixPtr& top, const LayerMatrixPtr& bottom,
                                     unsigned maximumBottom);

private:
    bool aborted() const;

    QSharedPointer<SegWatcher> m_watcher;
};

} // namespace krv::oct
