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
#include <optional>
#include <utility>
#include <vector>

namespace krv::oct {

// The front end through which the user interface runs an automatic
// segmentation: it owns the worker thread, the worker and the watcher, queues
// the steps of a protocol and tells the run's course.
//
// A run never writes the segmentations it is given: its steps work on a
// working copy of each (OCTScanSegmentation::workingCopy), which only the
// worker touches. Once the worker has left the run's last step, a run that
// succeeded hands every copy over whole (OCTScanSegmentation::takeContentOf)
// and then says so; an aborted or failed run hands nothing over, so that its
// segmentations stay exactly as they were before it, wherever it stopped.
// Whatever reads them during a run (a store, another tab) reads them as they
// were before it.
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

    // Begins a run and says so (segmentationStarted). Steps still queued by
    // an earlier run are dropped with it; the worker starts on the steps
    // queued now when the event loop next runs. Waits for the worker to
    // leave a step of an earlier run that has not yet seen its abort.
    void start();
    // Returns once the worker is idle: the running step has returned (an
    // aborted one does so at its next look at the abort flag) and the steps
    // still queued are dropped; the run is then released. For a caller that
    // must know the run's scan no longer read; the next start() takes the
    // worker up again.
    void waitUntilIdle();

    void segmentCoarse(OCTScanSegPtr octSeg);
    void segmentCoarseMinMax(OCTScanSegPtr octSeg, float minDist, float maxDist);
    // followRetinaCourse: beyond the reference B-scan distance the ILM's terms
    // across B-scans follow the retina's course (the mouse protocol's ILM).
    void segmentILMFine(OCTScanSegPtr octSeg, bool maskETDRSSectors, bool maskCenter,
                        bool followRetinaCourse = false);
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

    // Holds the end of the current run while the user is asked whether to
    // abort it, so that the answer acts on the run as the question found it:
    // a run whose worker leaves its last step meanwhile, or whose step fails,
    // hands nothing over and says nothing of its end (success, failure,
    // release) until the hold ends; an abort meanwhile is said at once, and
    // the run then hands nothing over at all. Holds end with the object.
    class EndHold
    {
    public:
        explicit EndHold(SegInterface& segInterface);
        ~EndHold();
        EndHold(const EndHold&) = delete;
        EndHold& operator=(const EndHold&) = delete;
        // Ends the hold now: what the run did meanwhile is said, and a run
        // that succeeded and was not aborted hands its result over.
        void release();

    private:
        SegInterface* m_segInterface;
    };

    bool event(QEvent* event) override;

public slots:
    // The user's abort: the run ends at once (segmentationAborted) and
    // hands nothing over; the step at work stops at its next look at the
    // abort flag. Nothing once the run has ended.
    void abortSegmentation();

signals:
    // A run has begun: said by start(), before any of its steps is queued.
    void segmentationStarted();
    void statusChanged(QString text);
    void segmentationProgress(int percent);
    // Each run ends with one of the next three, said once.
    // The segmentations hold the run's result, handed over once the worker
    // had left the run's last step.
    void segmentationSuccess();
    // A step failed; said at once. Nothing of the run is handed over.
    void segmentationFailure(QString text);
    // The run was aborted (abortSegmentation); said at once. Nothing of the
    // run is handed over.
    void segmentationAborted();
    // The worker has left the last step queued for the run that the last
    // start() began (or waitUntilIdle stopped it): a new run starts without
    // waiting. Comes once per run, after a success; after a failure or an
    // abort it comes once the step at work has stopped. Not emitted for a
    // run that a later start() replaced.
    void segmentationReleased();

private:
    // Counts the step and queues the call on the working copy of octSeg; a
    // call that cannot be queued ends the run with failureText.
    template <typename... Args>
    void queueStep(const OCTScanSegPtr& octSeg, const char* slot, const char* failureText,
                   Args... arguments);
    // The run's working copy of the segmentation, made at its first step,
    // once the segmentation is decoded; null for null.
    OCTScanSegPtr workingCopyOf(const OCTScanSegPtr& octSeg);
    void stopThread();
    // Puts the release of the run behind the steps queued for it.
    void queueRelease(quint64 run);
    // In this thread, once the worker has left the run: hands the working
    // copies of a run that succeeded over and says the run's end. Once per
    // run, and only for the current one.
    void finishRun(quint64 run);
    // Says the failure of the current run unless its end was said already.
    void endWithFailure(const QString& text);
    // The end of a hold: says what the run did meanwhile.
    void releaseHeldEnd();

    QSharedPointer<SegWatcher> m_watcher;
    QSharedPointer<SegWorker> m_worker;
    QThread m_thread;
    // The rest belongs to this object's thread.
    // Counts the starts, so that the release of a replaced run is not taken
    // for that of the current one.
    quint64 m_run = 0;
    // The last run released.
    quint64 m_releasedRun = 0;
    // From start() until the run's end has been said.
    bool m_runOpen = false;
    // The segmentations of the current run, each with the copy its steps
    // write.
    std::vector<std::pair<OCTScanSegPtr, OCTScanSegPtr>> m_copies;
    // Waited for when the interface ends.
    std::future<void> m_modelRead;
    // An EndHold is alive: the run's end waits.
    bool m_endHeld = false;
    // What came while it was held: the run whose worker left its last step
    // (0 for none), and the failure of a step.
    quint64 m_heldFinish = 0;
    std::optional<QString> m_heldFailure;
};

} // namespace krv::oct
