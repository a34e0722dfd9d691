#pragma once

#include "layerSeg/QueueHandoff.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

template <typename REAL>
class QPBO;

namespace krv::oct {

// The one object through which a segmentation run reports to the user
// interface and through which the user interface stops it. The steps call it
// from the worker thread, the interface from the GUI thread; the flag and the
// step counters are the only state both change, so each is an atomic word.
//
// Every run ends with exactly one terminal signal: success, a failure or the
// abort text. Whichever comes first wins; once the run has ended, a late
// stepFinished, setFailure or abort of the same run says nothing more.
class SegWatcher : public QObject
{
    Q_OBJECT

public:
    SegWatcher();
    ~SegWatcher() override;

    void addStep();
    // Starts a new run: flag false, counters 0.
    void reset();

    bool isAborted() const;
    // Whether the run ended in success: its last step finished first.
    bool hasSucceeded() const;
    // Polled by the graph solver; valid as long as the watcher lives.
    std::atomic<bool>* getAbortFlag() const;

    // Stops the run: emits segmentationFailure("Segmentation was aborted.").
    void abort();
    void setFailure(const QString& text);
    void setStatus(const QString& text);

    // Both do nothing once the run has been aborted or has failed.
    void stepStarted();
    void stepFinished();

    // Fraction of the current step's work done, 0.0 to 1.0.
    void setProgress(float fraction);

    // Shared by the watcher's signals, the worker's queued calls and the
    // interface that relays them.
    QueueHandoff& handoff() const;

    // Lets a measuring tool (the segmentation benchmark) see every graph of
    // the runs completely built, right before it is solved. The observer is
    // called in the worker thread; set it while no run is going.
    using GraphObserver = std::function<void(const QPBO<int>& solver)>;
    void setGraphObserver(GraphObserver observer);
    void observeGraph(const QPBO<int>& solver) const;

signals:
    void statusChanged(QString text);
    void segmentationStarted();
    void segmentationSuccess();
    void segmentationFailure(QString text);
    void segmentationProgress(int percent);

private:
    // Emits; from another thread than the watcher's through the hand-over.
    template <typename Emit>
    void say(Emit&& emitter);
    // Claims the run's terminal signal; true for the first caller only.
    bool claimEnd();
    void stop();

    std::atomic<std::uint32_t> m_nrOfSteps{0};
    std::atomic<std::uint32_t> m_currentStep{0};
    std::shared_ptr<std::atomic<bool>> m_abortFlag;
    std::atomic<bool> m_ended{false};
    std::atomic<bool> m_succeeded{false};
    mutable QueueHandoff m_handoff;
    GraphObserver m_graphObserver;
};

} // namespace krv::oct
