#include "layerSeg/SegWorker.h"

#include "layerSeg/SegStepFrame.h"

#include "data/OCTCheck.h"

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

} // namespace

SegWorker::SegWorker(QSharedPointer<SegWatcher> watcher)
{
    qRegisterMetaType<OCTScanSegPtr>("OCTScanSegPtr");
    qRegisterMetaType<InnerDistProps>("InnerDistProps");
    KRV_OCT_CHECK(!watcher, "krv::oct::SegWorker::SegWorker", "SegWatcher is null.");
    m_watcher = std::move(watcher);
}

SegWorker::~SegWorker() = default;

bool SegWorker::event(QEvent* event)
{
    m_watcher->handoff().received();
    return QObject::event(event);
}

SegWatcher& SegWorker::watcher() const
{
    return *m_watcher;
}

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
    runSlot(kCoarse, [&] { runCoarse(octSeg); });
}

void SegWorker::segmentCoarseMinMax(OCTScanSegPtr octSeg, float minDist, float maxDist)
{
    runSlot(kCoarseMinMax, [&] { runCoarseMinMax(octSeg, minDist, maxDist); });
}

void SegWorker::segmentILMFine(OCTScanSegPtr octSeg, bool maskETDRSSectors, bool maskCenter)
{
    runSlot(kILMFine, [&] { runILMFine(octSeg, maskETDRSSectors, maskCenter); });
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

// Until a step's search is built, its slot runs the frame and reports that
// the step is not available, so that a protocol never ends in a success that
// wrote nothing.
void SegWorker::runUnavailable(const OCTScanSegPtr& octSeg, const char* operation,
                               const QString& startText)
{
    SegStepFrame frame(*m_watcher, __FILE__, operation);
    if (!frame.begin(octSeg, startText))
        return;
    frame.check(true, QStringLiteral("This segmentation step is not available."));
}

void SegWorker::runCoarse(const OCTScanSegPtr& octSeg)
{
    runUnavailable(octSeg, kCoarse, QStringLiteral("Start coarse segmentation"));
}

void SegWorker::runCoarseMinMax(const OCTScanSegPtr& octSeg, float, float)
{
    runUnavailable(octSeg, kCoarseMinMax, QStringLiteral("Start coarse segmentation"));
}

void SegWorker::runILMFine(const OCTScanSegPtr& octSeg, bool, bool)
{
    runUnavailable(octSeg, kILMFine, QStringLiteral("Start ILM segmentation"));
}

void SegWorker::runBMFine(const OCTScanSegPtr& octSeg)
{
    runUnavailable(octSeg, kBMFine, QStringLiteral("Start Bruch's Membrane segmentation"));
}

void SegWorker::runISeIRPEFineDrusen(const OCTScanSegPtr& octSeg)
{
    runUnavailable(octSeg, kISeIRPEFineDrusen, QStringLiteral("Start ISe and IRPE segmentation"));
}

void SegWorker::runInnerHumanHealthy(const OCTScanSegPtr& octSeg)
{
    runUnavailable(octSeg, kInnerHumanHealthy,
                   QStringLiteral("Start human healthy inner layer segmentation"));
}

void SegWorker::runInnerFineConstant(const OCTScanSegPtr& octSeg, const InnerDistProps&)
{
    runUnavailable(octSeg, kInnerFineConstant, QStringLiteral("Start inner layer segmentation"));
}

} // namespace krv::oct
