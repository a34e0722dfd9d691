/*
 * Runs the segmentation steps on an OCT scan. Each slot goes through runSlot to a run operation;
 * those defined here open a SegStepFrame, let ILMSearch or DrusenSearch do the work and store the
 * results as volume layers. These layers tie the steps together: the coarse step stores the coarse
 * ILM and ISe, the ILM step starts from the coarse ILM, the BM step reads the coarse ISe and the
 * fine ILM, and the ISe and IRPE step reads the BM and the ILM.
 */
#include "layerSeg/SegWorker.h"

#include "layerSeg/DrusenSearch.h"
#include "layerSeg/ILMSearch.h"
#include "layerSeg/RegOCTStacks.h"
#include "layerSeg/SegStepFrame.h"
#include "layerSeg/StepSettings.h"

#include "data/LayerNameBM.h"
#include "data/LayerNameILM.h"
#include "data/LayerNameILMCoarse.h"
#include "data/LayerNameIRPE.h"
#include "data/LayerNameISe.h"
#include "data/LayerNameISeCoarse.h"
#include "data/OCTCheck.h"
#include "data/OCTScanPattern.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <QMetaType>

namespace krv::oct {

namespace {

constexpr const char* kCoarse = "krv::oct::SegWorker::segmentCoarse";
constexpr const char* kCoarseMinMax = "krv::oct::SegWorker::segmentCoarseMinMax";
constexpr const char* kILMFine = "krv::oct::SegWorker::segmentILMFine";
constexpr const char* kRPEHumanHealthy = "krv::oct::SegWorker::segmentRPEHumanHealthy";
constexpr const char* kBMFine = "krv::oct::SegWorker::segmentBMFine";
constexpr const char* kISeIRPEFineDrusen = "krv::oct::SegWorker::segmentISeIRPEFineDrusen";
constexpr const char* kPEFineConstant = "krv::oct::SegWorker::segmentPEFineConstant";
constexpr const char* kInnerHumanHealthy = "krv::oct::SegWorker::segmentInnerHumanHealthy";
constexpr const char* kInnerFineConstant = "krv::oct::SegWorker::segmentInnerFineConstant";

// Full-resolution rows to coarse rows (one per 8), truncated toward zero.
// Values far beyond any image are capped, as converting them would be
// undefined; a value that is no number counts as 0.
int toCoarseRows(float rows)
{
    const double coarse = std::trunc(static_cast<double>(rows) * 0.125);
    // Comes before the clamp, whose comparisons are all false for a NaN and so would not keep it
    // from the cast.
    if (std::isnan(coarse))
        return 0;
    // Truncation works toward zero on both sides: 20 rows give 2.5 and so 2, -20 rows give -2.
    return static_cast<int>(std::clamp(coarse, -65536.0, 65536.0));
}

} // namespace

SegWorker::SegWorker(QSharedPointer<SegWatcher> watcher)
{
    // Qt must know both types by these names before a queued call can carry them as arguments.
    qRegisterMetaType<OCTScanSegPtr>("OCTScanSegPtr");
    qRegisterMetaType<InnerDistProps>("InnerDistProps");
    // event and the slots use m_watcher without a null test, so a null watcher has to be caught
    // here.
    KRV_OCT_CHECK(!watcher, "krv::oct::SegWorker::SegWorker", "SegWatcher is null.");
    m_watcher = std::move(watcher);
}

SegWorker::~SegWorker() = default;

bool SegWorker::event(QEvent* event)
{
    // Reports each event that reaches the worker, queued slot calls included, and does so before
    // QObject::event runs the slot.
    m_watcher->handoff().received();
    return QObject::event(event);
}

SegWatcher& SegWorker::watcher() const
{
    return *m_watcher;
}

// The result of guard is dropped on purpose: a failure has reached the watcher by then, and a
// queued slot has no caller to tell. If the step had already reported one, claimEnd keeps the
// second from being emitted.
template <typename Step>
void SegWorker::runSlot(const char* operation, Step&& step)
{
    // The steps guard their own stages; this is the last line for whatever a
    // step lets through.
    SegStepFrame frame(*m_watcher, __FILE__, operation);
    frame.guard(frame.prefix() + QStringLiteral("Segmentation step failed."), step);
}

void SegWorker::segmentCoarse(OCTScanSegPtr octSeg)
{
    // The lambda borrows the slot's parameters. That holds because runSlot calls it before the
    // slot returns; the other slots rely on the same.
    runSlot(kCoarse, [&] { runCoarse(octSeg); });
}

void SegWorker::segmentCoarseMinMax(OCTScanSegPtr octSeg, float minDist, float maxDist)
{
    runSlot(kCoarseMinMax, [&] { runCoarseMinMax(octSeg, minDist, maxDist); });
}

void SegWorker::segmentILMFine(OCTScanSegPtr octSeg, bool maskETDRSSectors, bool maskCenter,
                               bool followRetinaCourse)
{
    runSlot(kILMFine,
            [&] { runILMFine(octSeg, maskETDRSSectors, maskCenter, followRetinaCourse); });
}

void SegWorker::segmentRPEHumanHealthy(OCTScanSegPtr octSeg)
{
    runSlot(kRPEHumanHealthy, [&] { runRPEHumanHealthy(octSeg); });
}

void SegWorker::segmentBMFine(OCTScanSegPtr octSeg)
{
    runSlot(kBMFine, [&] { runBMFine(octSeg); });
}

void SegWorker::segmentISeIRPEFineDrusen(OCTScanSegPtr octSeg)
{
    runSlot(kISeIRPEFineDrusen, [&] { runISeIRPEFineDrusen(octSeg); });
}

void SegWorker::segmentPEFineConstant(OCTScanSegPtr octSeg, float rpeThicknessMean,
                                      float rpeThicknessVarWeight, float ilm2isosDistMean,
                                      float ilm2isosDistVarWeight)
{
    runSlot(kPEFineConstant, [&] {
        runPEFineConstant(octSeg, rpeThicknessMean, rpeThicknessVarWeight, ilm2isosDistMean,
                          ilm2isosDistVarWeight);
    });
}

void SegWorker::segmentInnerHumanHealthy(OCTScanSegPtr octSeg)
{
    runSlot(kInnerHumanHealthy, [&] { runInnerHumanHealthy(octSeg); });
}

void SegWorker::segmentInnerFineConstant(OCTScanSegPtr octSeg, InnerDistProps distProps)
{
    runSlot(kInnerFineConstant, [&] { runInnerFineConstant(octSeg, distProps); });
}

void SegWorker::runCoarse(const OCTScanSegPtr& octSeg)
{
    // These distances are already in coarse rows: 2 and 10 correspond to 16 and 80 rows at full
    // resolution.
    runCoarseSearch(octSeg, kCoarse, 2, 10);
}

void SegWorker::runCoarseMinMax(const OCTScanSegPtr& octSeg, float minDist, float maxDist)
{
    // The caller's distances are full-resolution rows, so 16 and 85 arrive at the search as 2 and
    // 10.
    runCoarseSearch(octSeg, kCoarseMinMax, toCoarseRows(minDist), toCoarseRows(maxDist));
}

// The shared body of both coarse steps. operation changes only the location prefix of the failure
// texts.
void SegWorker::runCoarseSearch(const OCTScanSegPtr& octSeg, const char* operation, int minDist,
                                int maxDist)
{
    const QString startText = QStringLiteral("Start coarse segmentation");
    SegStepFrame frame(*m_watcher, __FILE__, operation);
    if (!frame.begin(octSeg, startText))
        return;
    // Fresh matrices take the results, so the layers stored in the segmentation stay untouched
    // until the search has succeeded and no abort is pending.
    const LayerMatrixPtr ilmCoarse(new LayerMatrix);
    const LayerMatrixPtr iseCoarse(new LayerMatrix);
    if (frame.aborted())
        return;
    const OCTScanPtr scan = octSeg->getOCTScan();
    const bool searched = frame.guard(QStringLiteral("Could not segment coarse layers."), [&] {
        const MaskMatrixPtr mask = octSeg->getSegmentationMask()->getMaskMatrix();
        ILMSearch(m_watcher).segmentILMCoarse(scan, mask, ilmCoarse, iseCoarse, minDist, maxDist);
    });
    // guard notices only exceptions. A search that returned early because of an abort would count
    // as done without the second test.
    if (!searched || frame.aborted())
        return;
    const bool stored = frame.guard(QStringLiteral("Could not set coarse volume layers."), [&] {
        octSeg->setVolumeLayer(ilmCoarse, std::make_shared<LayerNameILMCoarse>());
        octSeg->setVolumeLayer(iseCoarse, std::make_shared<LayerNameISeCoarse>());
    });
    // No abort test is needed after storing, since stepFinished does nothing once the run has been
    // aborted.
    if (stored)
        frame.finish(QStringLiteral("Finished coarse segmentation"));
}

void SegWorker::runILMFine(const OCTScanSegPtr& octSeg, bool maskETDRSSectors, bool maskCenter,
                           bool followRetinaCourse)
{
    const QString startText = QStringLiteral("Start ILM segmentation");
    SegStepFrame frame(*m_watcher, __FILE__, kILMFine);
    if (frame.aborted())
        return;
    // Keeps the order of SegStepFrame::begin, with a line on standard output between the progress
    // and the null checks.
    m_watcher->stepStarted();
    m_watcher->setStatus(startText);
    m_watcher->setProgress(0.0f);
    std::cout << "SegInterface::segmentILMFine()" << std::endl;
    if (!frame.check(!octSeg, QStringLiteral("OCT segmentation is null.")))
        return;
    const OCTScanPtr scan = octSeg->getOCTScan();
    if (!frame.check(scan.isNull(), QStringLiteral("OCT scan is null.")))
        return;

    const LayerMatrixPtr ilm(new LayerMatrix);
    // Declared outside the stage and assigned within it, because guard hands back only success or
    // failure. props below works the same way.
    LayerMatrixPtr coarse;
    if (!frame.guard(QStringLiteral("Could not get ILM coarse layer."), [&] {
            coarse = octSeg->getVolumeLayer(std::make_shared<LayerNameILMCoarse>());
        }))
        return;
    // The lookup can fail in two ways, by an exception or by a null result, and each has its own
    // text.
    if (!frame.check(coarse.isNull(), QStringLiteral("ILM coarse layer is null.")))
        return;

    ILMStepProps props;
    if (!frame.guard(QStringLiteral("Could not set segmentation porperties."), [&] {
            props = stepSettings::ilmFine(octSeg->getSegmentationMask()->getMaskMatrix());
        }))
        return;
    if (frame.aborted())
        return;

    if (!frame.guard(QStringLiteral("Could not segment ILM layer."), [&] {
            ILMSearch(m_watcher).segmentILMFineRegularized(ilm, coarse, scan, props,
                                                           followRetinaCourse);
        }))
        return;
    if (frame.aborted())
        return;
    // Stored before the fovea is sought, so a failure or an abort from here on leaves the new ILM
    // in the segmentation.
    if (!frame.guard(QStringLiteral("Could not set ILM layer."),
                     [&] { octSeg->setVolumeLayer(ilm, std::make_shared<LayerNameILM>()); }))
        return;
    if (frame.aborted())
        return;

    if (!detectFovea(frame, octSeg, ilm, maskETDRSSectors, maskCenter))
        return;
    if (frame.aborted())
        return;
    frame.finish(QStringLiteral("Finished ILM segmentation"));
}

// One outer guard covers the whole work, and inner stages give their own failure texts. An inner
// guard swallows its exception, so the outer one would still report success; stageFailed carries
// the inner failure out, and the result needs both to be good.
bool SegWorker::detectFovea(SegStepFrame& frame, const OCTScanSegPtr& octSeg,
                            const LayerMatrixPtr& ilm, bool maskETDRSSectors, bool maskCenter)
{
    bool stageFailed = false;
    auto stage = [&](const char* failureText, auto&& work) {
        // Once a stage has failed the later ones are skipped, so a failed ETDRS mask is not
        // followed by the centre mask.
        if (!stageFailed)
            stageFailed = !frame.guard(QString::fromLatin1(failureText), work);
    };
    const bool done = frame.guard(QStringLiteral("Could not detect fovea."), [&] {
        const OCTScanPtr scan = octSeg->getOCTScan();
        // A circular scan gets no fovea position and no mask. The return leaves only the lambda
        // and counts as success, so the step still finishes normally. A scan without a pattern is
        // treated like the other patterns.
        if (scan->getScanPattern() && *scan->getScanPattern() == OCTScanPatternCircularBScan())
            return;
        const krv::Vector2<double> centre = scan->getCenter();
        krv::Vector2<double> fovea = centre;
        // With maskCenter the scan's centre serves as the fovea and the search is skipped.
        if (!maskCenter) {
            stage("Could not find fovea position.", [&] {
                fovea = RegOCTStacks::findFovea(scan, ilm);
            });
            if (stageFailed)
                return;
        }
        // Set before the mask is looked at, so the position stays even when the mask turns out to
        // be null.
        octSeg->setFoveaPosition(OCTScanSegmentation::FoveaPosition(fovea, true));
        const SegmentationMaskPtr mask = octSeg->getSegmentationMask();
        if (!frame.check(!mask, QStringLiteral("Could not get segmentation mask"))) {
            // check reports the failure but throws nothing, so the outer guard would take this
            // return for success without the flag.
            stageFailed = true;
            return;
        }
        // Either mask replaces whatever was masked before, the user's
        // polygons included.
        if (maskETDRSSectors || maskCenter)
            mask->clear();
        if (maskETDRSSectors)
            stage("Could not mask ETDRS sectors.",
                  [&] { RegOCTStacks::maskETDRSSectors(mask, fovea); });
        if (maskCenter)
            stage("Could not mask center.", [&] { RegOCTStacks::maskCenter(mask, fovea); });
    });
    return done && !stageFailed;
}

void SegWorker::runBMFine(const OCTScanSegPtr& octSeg)
{
    SegStepFrame frame(*m_watcher, __FILE__, kBMFine);
    if (!frame.begin(octSeg, QStringLiteral("Start Bruch's Membrane segmentation")))
        return;
    const SegmentationMaskPtr mask = octSeg->getSegmentationMask();
    // The || stops at the first failed check, so a null mask is not dereferenced and only one text
    // is reported.
    if (!frame.check(!mask, QStringLiteral("Segmentation mask is null."))
        || !frame.check(!mask->getMaskMatrix(), QStringLiteral("Segmentation mask matrix is null.")))
        return;

    OuterStepProps props;
    if (!frame.guard(QStringLiteral("Could not set the segmentation properties."),
                     [&] { props = stepSettings::bmFine(mask->getMaskMatrix()); }))
        return;
    LayerMatrixPtr coarseISe;
    LayerMatrixPtr ilm;
    if (!frame.guard(QStringLiteral("Could get the ILM or RPE coarse layers."), [&] {
            coarseISe = octSeg->getVolumeLayer(std::make_shared<LayerNameISeCoarse>());
            ilm = octSeg->getVolumeLayer(std::make_shared<LayerNameILM>());
        }))
        return;

    // The search writes into this new matrix; the BM layer already in the segmentation is replaced
    // only in the storing stage below.
    const auto bm = LayerMatrixPtr::create();
    if (frame.aborted())
        return;
    if (!frame.guard(QStringLiteral("Segmentation failed."), [&] {
            DrusenSearch(m_watcher).segmentBMFine(coarseISe, ilm, bm, octSeg->getOCTScan(), props);
        }))
        return;
    if (frame.aborted())
        return;
    if (!frame.guard(QStringLiteral("Could not set the Bruch's Membrane layer."),
                     [&] { octSeg->setVolumeLayer(bm, std::make_shared<LayerNameBM>()); }))
        return;
    // An abort noticed here keeps the BM just stored and leaves out only the finish messages.
    if (frame.aborted())
        return;
    // Must stay ahead of stepFinished: on the last step that call sets the step total to 0, and
    // the full progress would be lost.
    m_watcher->setProgress(1.0f);
    m_watcher->setStatus(QStringLiteral("Finished BM segmentation"));
    m_watcher->stepFinished();
}

void SegWorker::runISeIRPEFineDrusen(const OCTScanSegPtr& octSeg)
{
    SegStepFrame frame(*m_watcher, __FILE__, kISeIRPEFineDrusen);
    if (!frame.begin(octSeg, QStringLiteral("Start ISe and IRPE segmentation")))
        return;
    const SegmentationMaskPtr mask = octSeg->getSegmentationMask();
    if (!frame.check(!mask, QStringLiteral("Segmentation mask is null.")))
        return;

    OuterStepProps props;
    if (!frame.guard(QStringLiteral("Could not set the segmentation properties."),
                     [&] { props = stepSettings::iseIrpeFineDrusen(mask->getMaskMatrix()); }))
        return;
    // The stages before and after this test are guarded separately, so an abort between them ends
    // the step without a failure text of its own.
    if (frame.aborted())
        return;
    LayerMatrixPtr bm;
    LayerMatrixPtr ilm;
    if (!frame.guard(QStringLiteral("Could not get the required layers."), [&] {
            bm = octSeg->getVolumeLayer(std::make_shared<LayerNameBM>());
            ilm = octSeg->getVolumeLayer(std::make_shared<LayerNameILM>());
        }))
        return;

    // One search fills both results, so the two layers come from the same solution and the same
    // settings.
    const auto ise = LayerMatrixPtr::create();
    const auto irpe = LayerMatrixPtr::create();
    if (frame.aborted())
        return;
    if (!frame.guard(QStringLiteral("Segmentation failed."), [&] {
            DrusenSearch(m_watcher).segmentISeIRPEFine(ilm, bm, ise, irpe, octSeg->getOCTScan(),
                                                       props);
        }))
        return;
    if (frame.aborted())
        return;
    // Both layers share one stage: if storing the ISe throws, the IRPE is not stored and the step
    // ends with this single text.
    if (!frame.guard(QStringLiteral("Could not set the segmented layres."), [&] {
            octSeg->setVolumeLayer(ise, std::make_shared<LayerNameISe>());
            octSeg->setVolumeLayer(irpe, std::make_shared<LayerNameIRPE>());
        }))
        return;
    if (frame.aborted())
        return;
    // The full progress follows stepFinished: when this step ends the run,
    // the watcher has closed it by then and reports nothing more.
    m_watcher->setStatus(QStringLiteral("Finished ISe and  segmentation"));
    m_watcher->stepFinished();
    // When more steps follow, the counters still stand and this reports the step's full share: the
    // end of step 3 of 5 gives (2/5 + 1/5) * 100 = 60.
    m_watcher->setProgress(1.0f);
}

} // namespace krv::oct
