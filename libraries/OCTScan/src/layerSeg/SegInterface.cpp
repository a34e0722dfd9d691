#include "layerSeg/SegInterface.h"

#include "data/OCTScan.h"
#include "layerSeg/LayerDistributionUtils.h"
#include "layerSeg/SegThreads.h"

#include "Base/Exception.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include <chrono>
#include <system_error>
#include <utility>

namespace krv::oct {

namespace {

QSharedPointer<SegWorker> createSegWorker(QSharedPointer<SegWatcher> watcher)
{
    return QSharedPointer<SegWorker>::create(std::move(watcher));
}

// Decoding touches the scan's export and the item's record; it belongs to
// the thread that owns them, never to the worker.
void prepareForRun(const OCTScanSegPtr& octSeg)
{
    if (!octSeg)
        return;
    if (const OCTScanPtr scan = octSeg->getOCTScan())
        scan->ensureLoaded();
    octSeg->ensureInitialized();
}

} // namespace

SegInterface::SegInterface() : SegInterface(createSegWorker) {}

SegInterface::SegInterface(const WorkerFactory& createWorker)
{
    m_watcher = QSharedPointer<SegWatcher>::create();
    m_worker = createWorker(m_watcher);
    KRV_ASSERT(m_worker);
    m_worker->moveToThread(&m_thread);
    // The start and the success are this object's to say: the run begins
    // with start(), and succeeds once its result is handed over.
    KRV_ASSERT(connect(m_watcher.data(), SIGNAL(statusChanged(QString)), this, SIGNAL(statusChanged(QString))));
    KRV_ASSERT(connect(m_watcher.data(), SIGNAL(segmentationProgress(int)), this, SIGNAL(segmentationProgress(int))));
    KRV_ASSERT(connect(m_watcher.data(), &SegWatcher::segmentationFailure, this, &SegInterface::endWithFailure));
    m_thread.start(QThread::InheritPriority);
}

SegInterface::~SegInterface()
{
    m_watcher->getAbortFlag()->store(true);
    stopThread();
    m_copies.clear();
    m_worker.reset();
    m_watcher.reset();
}

void SegInterface::stopThread()
{
    if (m_thread.isRunning()) {
        m_thread.quit();
        m_thread.wait();
    }
    // Qt's wait is a lock that ThreadSanitizer cannot see: what the worker
    // did last, after the last hand-over that this thread received (its
    // writes into a working copy, say), would look like a race with what
    // this thread does next.
    m_watcher->handoff().received();
    // Calls that the ended loop did not reach belong to an earlier run.
    QCoreApplication::removePostedEvents(m_worker.data(), QEvent::MetaCall);
}

void SegInterface::start()
{
    stopThread();
    // A replaced run hands nothing over, and says nothing held of its end.
    m_copies.clear();
    m_heldFinish = 0;
    m_heldFailure.reset();
    m_watcher->reset();
    const quint64 run = ++m_run;
    m_runOpen = true;
    // The worker takes up the run only once the caller has queued all of its
    // steps, when control is back in the event loop: the watcher counts the
    // steps as they are queued, and a first step that ended before the others
    // were counted would report the whole run a success. By then the release
    // can go behind the last of them.
    QMetaObject::invokeMethod(
        this,
        [this, run] {
            if (!m_thread.isRunning())
                m_thread.start(QThread::InheritPriority);
            queueRelease(run);
        },
        Qt::QueuedConnection);
    emit segmentationStarted();
}

void SegInterface::waitUntilIdle()
{
    stopThread();
    finishRun(m_run);
}

void SegInterface::queueRelease(quint64 run)
{
    const bool queued = m_watcher->handoff().posting([&] {
        return QMetaObject::invokeMethod(
            m_worker.data(),
            [this, run] {
                // In the worker thread, after the run's last step returned.
                m_watcher->handoff().posting([&] {
                    return QMetaObject::invokeMethod(
                        this, [this, run] { finishRun(run); }, Qt::QueuedConnection);
                });
            },
            Qt::QueuedConnection);
    });
    if (queued)
        return;
    // The worker cannot be told: it is stopped short of the run's end.
    stopThread();
    finishRun(run);
}

void SegInterface::finishRun(quint64 run)
{
    if (run != m_run || run == m_releasedRun)
        return;
    if (m_endHeld) {
        m_heldFinish = run;
        return;
    }
    m_releasedRun = run;
    const bool handOver = m_runOpen && m_watcher->hasSucceeded();
    QString failure;
    if (handOver) {
        m_runOpen = false;
        try {
            for (const auto& [segmentation, copy] : m_copies)
                segmentation->takeContentOf(*copy);
        } catch (const krv::Exception& error) {
            failure = QStringLiteral("Could not take over the result of the segmentation.\n")
                      + QString::fromUtf8(error.what());
        }
    }
    m_copies.clear();
    if (handOver && failure.isEmpty())
        emit segmentationSuccess();
    else if (handOver)
        emit segmentationFailure(failure);
    emit segmentationReleased();
}

void SegInterface::endWithFailure(const QString& text)
{
    if (!m_runOpen)
        return;
    if (m_endHeld) {
        if (!m_heldFailure)
            m_heldFailure = text;
        return;
    }
    m_runOpen = false;
    emit segmentationFailure(text);
}

void SegInterface::releaseHeldEnd()
{
    m_endHeld = false;
    // An abort meanwhile closed the run: its failure is no news.
    if (const std::optional<QString> failure = std::exchange(m_heldFailure, std::nullopt))
        endWithFailure(*failure);
    if (const quint64 run = std::exchange(m_heldFinish, 0))
        finishRun(run);
}

SegInterface::EndHold::EndHold(SegInterface& segInterface) : m_segInterface(&segInterface)
{
    m_segInterface->m_endHeld = true;
}

SegInterface::EndHold::~EndHold()
{
    release();
}

void SegInterface::EndHold::release()
{
    if (!m_segInterface)
        return;
    std::exchange(m_segInterface, nullptr)->releaseHeldEnd();
}

void SegInterface::abortSegmentation()
{
    const bool open = m_runOpen;
    // What the watcher says of the abort is this object's to say.
    m_runOpen = false;
    m_watcher->abort();
    if (open)
        emit segmentationAborted();
}

bool SegInterface::event(QEvent* event)
{
    m_watcher->handoff().received();
    return QObject::event(event);
}

QSharedPointer<SegWatcher> SegInterface::getWatcher() const
{
    return m_watcher;
}

OCTScanSegPtr SegInterface::workingCopyOf(const OCTScanSegPtr& octSeg)
{
    if (!octSeg)
        return octSeg;
    for (const auto& [segmentation, copy] : m_copies) {
        if (segmentation.get() == octSeg.get())
            return copy;
    }
    prepareForRun(octSeg);
    const OCTScanSegPtr copy = octSeg->workingCopy();
    m_copies.emplace_back(octSeg, copy);
    return copy;
}

template <typename... Args>
void SegInterface::queueStep(const OCTScanSegPtr& octSeg, const char* slot, const char* failureText,
                             Args... arguments)
{
    m_watcher->addStep();
    bool queued = false;
    try {
        const OCTScanSegPtr copy = workingCopyOf(octSeg);
        queued = m_watcher->handoff().posting([&] {
            return QMetaObject::invokeMethod(m_worker.data(), slot, Qt::AutoConnection,
                                             Q_ARG(OCTScanSegPtr, copy), arguments...);
        });
    } catch (const std::exception& error) {
        m_watcher->setFailure(QString::fromUtf8(failureText) + QLatin1Char('\n')
                              + QString::fromUtf8(error.what()));
        return;
    }
    if (!queued)
        m_watcher->setFailure(QString::fromUtf8(failureText));
}

void SegInterface::segmentCoarse(OCTScanSegPtr octSeg)
{
    queueStep(octSeg, "segmentCoarse", "Could not invoke segmentation of coarse layers");
}

void SegInterface::segmentCoarseMinMax(OCTScanSegPtr octSeg, float minDist, float maxDist)
{
    queueStep(octSeg, "segmentCoarseMinMax", "Could not invoke segmentation of coarse layers",
              Q_ARG(float, minDist), Q_ARG(float, maxDist));
}

void SegInterface::segmentILMFine(OCTScanSegPtr octSeg, bool maskETDRSSectors, bool maskCenter,
                                  bool followRetinaCourse)
{
    queueStep(octSeg, "segmentILMFine", "Could not invoke segmentation of ILM layer",
              Q_ARG(bool, maskETDRSSectors), Q_ARG(bool, maskCenter), Q_ARG(bool, followRetinaCourse));
}

void SegInterface::segmentBMFine(OCTScanSegPtr octSeg)
{
    queueStep(octSeg, "segmentBMFine", "Could not invoke segmentation of Bruch's Membrane layer");
}

void SegInterface::segmentISeIRPEFineDrusen(OCTScanSegPtr octSeg)
{
    queueStep(octSeg, "segmentISeIRPEFineDrusen",
              "Could not invoke segmentation of ISe and inner RPE layers");
}

void SegInterface::segmentPEFineConstant(OCTScanSegPtr octSeg, float rpeThicknessMean,
                                         float rpeThicknessVarWeight, float ilm2isosDistMean,
                                         float ilm2isosDistVarWeight)
{
    queueStep(octSeg, "segmentPEFineConstant", "Could not invoke segmentation of constant PE fine layers",
              Q_ARG(float, rpeThicknessMean), Q_ARG(float, rpeThicknessVarWeight),
              Q_ARG(float, ilm2isosDistMean), Q_ARG(float, ilm2isosDistVarWeight));
}

void SegInterface::segmentRPEHumanHealthy(OCTScanSegPtr octSeg)
{
    queueStep(octSeg, "segmentRPEHumanHealthy", "Could not invoke segmentation of RPE layers");
}

void SegInterface::segmentInnerHumanHealthy(OCTScanSegPtr octSeg)
{
    queueStep(octSeg, "segmentInnerHumanHealthy", "Could not invoke segmentation of inner layers");
}

void SegInterface::segmentInnerFineConstant(OCTScanSegPtr octSeg, float ilm2gclDistMean,
                                            float ilm2gclDistVarWeight, float gcl2inlDistMean,
                                            float gcl2inlDistVarWeight, float inl2onlDistMean,
                                            float inl2onlDistVarWeight, float onl2iseDistMean,
                                            float onl2iseDistVarWeight, float gcl2inlDistMin,
                                            float gcl2inlDistMax, float inl2onlDistMin,
                                            float inl2onlDistMax)
{
    const InnerDistProps distProps{ilm2gclDistMean, ilm2gclDistVarWeight, gcl2inlDistMean,
                                   gcl2inlDistVarWeight,  inl2onlDistMean,  inl2onlDistVarWeight,
                                   onl2iseDistMean, onl2iseDistVarWeight, gcl2inlDistMin,
                                   gcl2inlDistMax,  inl2onlDistMin,       inl2onlDistMax};
    queueStep(octSeg, "segmentInnerFineConstant", "Could not invoke segmentation constant inner layers",
              Q_ARG(InnerDistProps, distProps));
}

void SegInterface::readModelAhead()
{
    if (segmentationThreads() < 2)
        return;
    if (m_modelRead.valid() && m_modelRead.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    try {
        m_modelRead = std::async(std::launch::async, [] {
            // A failed read is not kept: the step that needs the model reads
            // it again and reports the failure in its own words.
            try {
                LayerDistributionUtils::Distributions model;
                LayerDistributionUtils::loadFromXML(model);
            } catch (...) {
            }
        });
    } catch (const std::system_error&) {
        // Without a thread to spare the steps read the model themselves.
    }
}

void SegInterface::runHealthyHumanProtocol(const OCTScanSegPtr& octSeg, bool maskETDRSSectors,
                                           bool maskCenter)
{
    start();
    readModelAhead();
    segmentCoarse(octSeg);
    segmentILMFine(octSeg, maskETDRSSectors, maskCenter);
    segmentRPEHumanHealthy(octSeg);
    segmentInnerHumanHealthy(octSeg);
}

void SegInterface::runDrusenProtocol(const OCTScanSegPtr& octSeg, bool maskETDRSSectors, bool maskCenter)
{
    start();
    readModelAhead();
    segmentCoarse(octSeg);
    segmentILMFine(octSeg, maskETDRSSectors, maskCenter);
    segmentBMFine(octSeg);
    segmentISeIRPEFineDrusen(octSeg);
    segmentInnerHumanHealthy(octSeg);
}

void SegInterface::runMouseProtocol(const OCTScanSegPtr& octSeg, bool maskETDRSSectors, bool maskCenter)
{
    start();
    segmentCoarse(octSeg);
    segmentILMFine(octSeg, maskETDRSSectors, maskCenter, true);
    segmentPEFineConstant(octSeg, 78.0f, 0.2f, 117.0f, 0.1f);
    segmentInnerFineConstant(octSeg, 19.5f, 0.03f, 50.7f, 0.03f, 39.0f, 0.03f, 85.8f, 0.03f, 7.8f,
                             156.0f, 7.8f, 156.0f);
}

void SegInterface::runTestProtocol(const OCTScanSegPtr& octSeg, float minDistMicrometres,
                                   float maxDistMicrometres, float rpeThicknessMean,
                                   float rpeThicknessVarWeight, float ilm2isosDistMean,
                                   float ilm2isosDistVarWeight)
{
    // The distances become image rows through the scan's axial spacing; a
    // scan without one would turn them into infinities.
    if (!octSeg || !octSeg->getOCTScan())
        throw krv::InvalidArgument("The test segmentation needs a segmentation with its OCT scan.");
    octSeg->getOCTScan()->ensureLoaded();
    // The resolution in single precision, times 1000 and kept in single
    // precision, as the test panel of the segmentation tab computes it.
    const float axialResolution = static_cast<float>(octSeg->getOCTScan()->getSliceSpacing().y);
    const auto axialMicrometres = static_cast<float>(static_cast<double>(axialResolution) * 1000.0);
    if (!(axialMicrometres > 0.0f))
        throw krv::InvalidArgument("The OCT scan has no positive axial spacing.");
    start();
    segmentCoarseMinMax(octSeg, minDistMicrometres / axialMicrometres,
                        maxDistMicrometres / axialMicrometres);
    segmentILMFine(octSeg, false, false);
    segmentPEFineConstant(octSeg, rpeThicknessMean, rpeThicknessVarWeight, ilm2isosDistMean,
                          ilm2isosDistVarWeight);
}

} // namespace krv::oct
