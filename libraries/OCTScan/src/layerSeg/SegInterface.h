#pragma once

#include "layerSeg/InnerDistProps.h"
#include "layerSeg/SegWatcher.h"
#include "layerSeg/SegWorker.h"

#include "data/OCTScanSegmentation.h"

#include <QObject>
#include <QSharedPointer>
#include <QThread>

#include <functional>
#include <future>
#include <memory>

namespace krv::oct {

class RunHolds;

// The front end through which the user interface runs an automatic
// segmentation: it owns the worker thread, the worker and the watcher, queues
// the steps of a protocol and relays the watcher's signals.
//
// A run holds the segmentations of its steps (OCTScanSegmentation::
// workerHold) from the moment the worker takes it up until the worker has
// left its last step, or until the interface has stopped the worker short
// of it: a store of the segmentation meanwhile waits for the run's result.
class SegInterface : public QObject
{
    Q_OBJECT

public:
    using WorkerFactory = std::function<QSharedPointer<SegWorker>(QSharedPointer<SegWatcher>)>;

    SegInterface();
    // Runs the steps on a worker of the factory's making (one whose steps
    // are replaced, for instance).
    explicit SegInterface(const WorkerFactory& createWorker);
    ~SegInterface() override;

    // Begins a run. Steps still queued by an earlier run are dropped; the
    // worker starts on the steps queued now when the event loop next runs.
    // Waits for the worker to leave a step of an earlier run that has not
    // yet seen its abort.
    void start();
    // Returns once the worker is idle: the running step has returned (an
    // aborted one does so at its next look at the abort flag) and the steps
    // still queued are dropped. For a caller that must know the run's
    // segmentation untouched after the run was reported ended; the next
    // start() takes the worker up again.
    void waitUntilIdle();

    void segmentCoarse(OCTScanSegPtr octSeg);
    void segmentCoarseMinMax(OCTScanSegPtr octSeg, float minDist, float maxDist);
    void segmentILMFine(OCTScanSegPtr octSeg, bool maskETDRSSectors, bool maskCenter);
    void segmentBMFine(OCTScanSegPtr octSeg);
    void segmentISeIRPEFineDrusen(OCTScanSegPtr octSeg);
    void segmentPEFineConstant(OCTScanSegPtr octSeg, float rpeThicknessMean,
                               float rpeThicknessVarWeight, float ilm2isosDistMean,
                               float ilm2isosDistVarWeight);
    void segmentRPEHumanHealthy(OCTScanSegPtr octSeg);
    void segmentInnerHumanHealthy(OCTScanSegPtr octSeg);
    void segmentInnerFineConstant(OCTScanSegPtr octSeg, float ilm2gclDistMean,
                                  float ilm2gclDistVarWeight, float gcl2inlDistMean,
                                  float gcl2inlDistVarWeight, float inl2onlDistMean,
                                  float inl2onlDistVarWeight, float onl2iseDistMean,
                                  float onl2iseDistVarWeight, float gcl2inlDistMin,
                                  float gcl2inlDistMax, float inl2onlDistMin, float inl2onlDistMax);

    // Starts reading the layer model on a thread of its own when the
    // segmentation may use more than one, so that the steps that need it
    // find it read; the protocols that use it call this first.
    void readModelAhead();

    // The protocols of the workflow modules; each starts a run.
    void runHealthyHumanProtocol(const OCTScanSegPtr& octSeg, bool maskETDRSSectors, bool maskCenter);
    void runDrusenProtocol(const OCTScanSegPtr& octSeg, bool maskETDRSSectors, bool maskCenter);
    void runMouseProtocol(const OCTScanSegPtr& octSeg, bool maskETDRSSectors, bool maskCenter);
    // The two distances in micrometres; the four PE values pass unchanged.
    // Throws krv::InvalidArgument, before anything is queued, without a
    // segmentation with its scan or without a positive axial resolution.
    void runTestProtocol(const OCTScanSegPtr& octSeg, float minDistMicrometres,
                         float maxDistMicrometres, float rpeThicknessMean,
                         float rpeThicknessVarWeight, float ilm2isosDistMean,
                         float ilm2isosDistVarWeight);

    QSharedPointer<SegWatcher> getWatcher() const;

    bool event(QEvent* event) override;

public slots:
    void abortSegmentation();

signals:
    void segmentationStarted();
    void statusChanged(QString text);
    void segmentationSuccess();
    void segmentationFailure(QString text);
    void segmentationProgress(int percent);
    // The worker has left the last step queued for the run that the last
    // start() began: from now on nothing of the run touches its
    // segmentation. Comes once per run, after the run's terminal signal;
    // an abort says its failure at once, while the step at work may still
    // be writing until it next looks at the flag. Not emitted for a run that
    // a later start() replaced.
    void segmentationReleased();

private:
    // Counts the step and queues the call; a call that cannot be queued ends
    // the run with failureText.
    template <typename... Args>
    void queueStep(const OCTScanSegPtr& octSeg, const char* slot, const char* failureText,
                   Args... arguments);
    void stopThread();
    // Puts the release of the run, holds first, behind the steps queued for
    // it.
    void queueRelease(quint64 run, const std::shared_ptr<RunHolds>& holds);

    QSharedPointer<SegWatcher> m_watcher;
    QSharedPointer<SegWorker> m_worker;
    QThread m_thread;
    // Counts the starts, so that the release of a replaced run is not taken
    // for that of the current one. GUI thread only.
    quint64 m_run = 0;
    // The holds of the run that the last start() began.
    std::shared_ptr<RunHolds> m_runHolds;
    // Waited for when the interface ends.
    std::future<void> m_modelRead;
};

} // namespace krv::oct
