#pragma once

#include "layerSeg/InnerDistProps.h"
#include "layerSeg/SegWatcher.h"

#include "data/LayerMatrix.h"
#include "data/OCTScanSegmentation.h"

#include <QObject>
#include <QSharedPointer>
#include <QVector>

namespace krv::oct {

class InnerStepProps;
class LayerDistribution;
class OuterStepProps;
class SegStepFrame;

// Runs the segmentation steps in the interface's worker thread; each slot is
// one step, queued by name. A slot never lets an exception out: it would end
// the program from inside the event loop. The steps' own work lives in the
// protected run operations, which follow the step frame (SegStepFrame).
class SegWorker : public QObject
{
    Q_OBJECT

public:
    explicit SegWorker(QSharedPointer<SegWatcher> watcher);
    ~SegWorker() override;

public slots:
    void segmentCoarse(OCTScanSegPtr octSeg);
    void segmentCoarseMinMax(OCTScanSegPtr octSeg, float minDist, float maxDist);
    void segmentILMFine(OCTScanSegPtr octSeg, bool maskETDRSSectors, bool maskCenter,
                        bool followRetinaCourse);
    void segmentRPEHumanHealthy(OCTScanSegPtr octSeg);
    void segmentBMFine(OCTScanSegPtr octSeg);
    void segmentISeIRPEFineDrusen(OCTScanSegPtr octSeg);
    void segmentPEFineConstant(OCTScanSegPtr octSeg, float rpeThicknessMean,
                               float rpeThicknessVarWeight, float ilm2isosDistMean,
                               float ilm2isosDistVarWeight);
    void segmentInnerHumanHealthy(OCTScanSegPtr octSeg);
    void segmentInnerFineConstant(OCTScanSegPtr octSeg, InnerDistProps distProps);

    bool event(QEvent* event) override;

protected:
    using DistributionList = QVector<QSharedPointer<LayerDistribution>>;

    SegWatcher& watcher() const;

    // The searches of the ISe and BM boundaries around the coarse ISe layer:
    // with constant soft distances, or with the prior's ISe-BM distance
    // placed at the fovea. They fill the two results; bad input raises, an
    // abort leaves the results as they are.
    void segmentPEFineConstantPrivate(const LayerMatrixPtr& coarse, const LayerMatrixPtr& ilm,
                                      const LayerMatrixPtr& iseResult,
                                      const LayerMatrixPtr& bmResult, const OCTScanPtr& scan,
                                      const OuterStepProps& props, float rpeThicknessMean,
                                      float ilm2isosDistMean, float ilm2isosDistVarWeight);
    void segmentPEFineConstrainedPrivate(const LayerMatrixPtr& coarse, const LayerMatrixPtr& ilm,
                                         const LayerMatrixPtr& iseResult,
                                         const LayerMatrixPtr& bmResult, const OCTScanPtr& scan,
                                         const DistributionList& distributions,
                                         const OuterStepProps& props);

    virtual void runCoarse(const OCTScanSegPtr& octSeg);
    virtual void runCoarseMinMax(const OCTScanSegPtr& octSeg, float minDist, float maxDist);
    virtual void runILMFine(const OCTScanSegPtr& octSeg, bool maskETDRSSectors, bool maskCenter,
                            bool followRetinaCourse);
    virtual void runRPEHumanHealthy(const OCTScanSegPtr& octSeg);
    virtual void runBMFine(const OCTScanSegPtr& octSeg);
    virtual void runISeIRPEFineDrusen(const OCTScanSegPtr& octSeg);
    virtual void runPEFineConstant(const OCTScanSegPtr& octSeg, float rpeThicknessMean,
                                   float rpeThicknessVarWeight, float ilm2isosDistMean,
                                   float ilm2isosDistVarWeight);
    virtual void runInnerHumanHealthy(const OCTScanSegPtr& octSeg);
    virtual void runInnerFineConstant(const OCTScanSegPtr& octSeg, const InnerDistProps& distProps);

    // The searches of GCL, INL and ONL between the fixed ILM and ISe: with
    // constant distances (micrometres), or with the layer-distance prior
    // placed at the fovea. They fill the three results; bad input raises
    // krv::Assertion, an abort returns and leaves the results as they are.
    void segmentInnerFineConstantPrivate(const LayerMatrixPtr& ilm, const LayerMatrixPtr& ise,
                                         const LayerMatrixPtr& gcl, const LayerMatrixPtr& inl,
                                         const LayerMatrixPtr& onl, const OCTScanPtr& scan,
                                         const InnerStepProps& props, float ilm2gclDistMean,
                                         float gcl2inlDistMean, float inl2onlDistMean,
                                         float onl2iseDistMean, float gcl2inlDistMin,
                                         float gcl2inlDistMax, float inl2onlDistMin,
                                         float inl2onlDistMax);
    void segmentInnerFineConstrainedPrivate(const LayerMatrixPtr& ilm, const LayerMatrixPtr& ise,
                                            const LayerMatrixPtr& gcl, const LayerMatrixPtr& inl,
                                            const LayerMatrixPtr& onl, const OCTScanPtr& scan,
                                            const DistributionList& distributions,
                                            const InnerStepProps& props);

    // The layer-distance prior of the steps for healthy human eyes: the
    // embedded model, read anew on every run.
    virtual void loadLayerDistributions(DistributionList& distributions) const;

private:
    template <typename Step>
    void runSlot(const char* operation, Step&& step);
    // The PE work with constant distances inside a started step: the mouse
    // and test protocols' own step, and the circle scans of the human RPE
    // step. False when it failed or was stopped, which it has reported.
    bool runPEFineConstantStages(SegStepFrame& frame, const OCTScanSegPtr& octSeg,
                                 float rpeThicknessMean, float rpeThicknessVarWeight,
                                 float ilm2isosDistMean, float ilm2isosDistVarWeight);
    // The human RPE step on a volume or single B-scan: the prior-driven search.
    bool runRPEWithPrior(SegStepFrame& frame, const OCTScanSegPtr& octSeg);
    // The coarse step around the coarse search, with its distances in coarse
    // rows.
    void runCoarseSearch(const OCTScanSegPtr& octSeg, const char* operation, int minDist,
                         int maxDist);
    // The fovea and, as the flags ask, the masks; false when the step failed.
    bool detectFovea(SegStepFrame& frame, const OCTScanSegPtr& octSeg,
                     const LayerMatrixPtr& ilm,
                     bool maskETDRSSectors, bool maskCenter);

    QSharedPointer<SegWatcher> m_watcher;
};

} // namespace krv::oct
