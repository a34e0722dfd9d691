/*
 * Turns the calls of a running step into signals and keeps the run's state. The abort flag stops
 * the work, the step counters place the progress and tell which step is the last, and claimEnd
 * decides which of abort, setFailure and the last stepFinished may emit the terminal signal. A run
 * needs reset first and then one addStep for each of its steps, before the first step starts.
 */
#include "layerSeg/SegWatcher.h"

#include <QThread>

#include <cmath>
#include <utility>

namespace krv::oct {

template <typename Emit>
void SegWatcher::say(Emit&& emitter)
{
    // Receivers in this thread are called directly; holding the hand-over
    // while they run could make one of them wait for the worker forever.
    if (QThread::currentThread() == thread())
        emitter();
    else
        m_handoff.posting(emitter);
}

SegWatcher::SegWatcher() : m_abortFlag(std::make_shared<std::atomic<bool>>(false)) {}

SegWatcher::~SegWatcher() = default;

void SegWatcher::addStep()
{
    ++m_nrOfSteps;
}

void SegWatcher::reset()
{
    m_abortFlag->store(false);
    m_nrOfSteps = 0;
    m_currentStep = 0;
    m_ended = false;
    m_succeeded = false;
}

QueueHandoff& SegWatcher::handoff() const
{
    return m_handoff;
}

void SegWatcher::setGraphObserver(GraphObserver observer)
{
    m_graphObserver = std::move(observer);
}

void SegWatcher::observeGraph(const QPBO<int>& solver) const
{
    if (m_graphObserver)
        m_graphObserver(solver);
}

bool SegWatcher::isAborted() const
{
    return m_abortFlag->load();
}

bool SegWatcher::hasSucceeded() const
{
    return m_succeeded.load();
}

std::atomic<bool>* SegWatcher::getAbortFlag() const
{
    return m_abortFlag.get();
}

bool SegWatcher::claimEnd()
{
    // exchange returns the old value, so of several threads arriving together just one reads false
    // and wins.
    return !m_ended.exchange(true);
}

void SegWatcher::stop()
{
    m_abortFlag->store(true);
    // A total of 0 silences setProgress. The flag stays up until reset.
    m_nrOfSteps = 0;
    m_currentStep = 0;
}

void SegWatcher::abort()
{
    // The flag goes up before anything is said, so that the step in progress
    // stops as early as possible.
    m_abortFlag->store(true);
    if (claimEnd())
        say([&] { emit segmentationFailure(QStringLiteral("Segmentation was aborted.")); });
    stop();
}

void SegWatcher::setFailure(const QString& text)
{
    m_abortFlag->store(true);
    if (claimEnd())
        say([&] { emit segmentationFailure(text); });
    stop();
}

// Not tied to the abort flag: SegStepFrame::aborted sends its text through here after the run has
// been stopped.
void SegWatcher::setStatus(const QString& text)
{
    say([&] { emit statusChanged(text); });
}

void SegWatcher::stepStarted()
{
    if (isAborted())
        return;
    const std::uint32_t current = ++m_currentStep;
    // The first step announces the whole run; later steps send only a status text.
    if (current == 1) {
        say([&] { emit segmentationStarted(); });
        return;
    }
    say([&] {
        emit statusChanged(QStringLiteral("Segmentation step %1 of %2 has started")
                               .arg(current)
                               .arg(m_nrOfSteps.load()));
    });
}

void SegWatcher::stepFinished()
{
    if (isAborted())
        return;
    const std::uint32_t current = m_currentStep.load();
    const std::uint32_t total = m_nrOfSteps.load();
    if (current < total) {
        say([&] {
            emit statusChanged(QStringLiteral("Segmentation step %1 of %2 has finished \n\n")
                                   .arg(current)
                                   .arg(total));
        });
        return;
    }
    if (claimEnd()) {
        // Set before the signal goes out, so that a receiver asking hasSucceeded already gets
        // true.
        m_succeeded = true;
        say([&] { emit segmentationSuccess(); });
    }
    m_nrOfSteps = 0;
    m_currentStep = 0;
}

void SegWatcher::setProgress(float fraction)
{
    const std::uint32_t total = m_nrOfSteps.load();
    if (total == 0)
        return;
    // Each step owns an equal share of the bar: step 2 of 4 at fraction 0.5 gives (1/4 + 0.5/4) *
    // 100 = 37.5.
    const float steps = static_cast<float>(total);
    const float percent =
        ((static_cast<float>(m_currentStep.load()) - 1.0f) / steps + fraction / steps) * 100.0f;
    // Ties go to the even integer: 12.5 gives 12, 37.5 gives 38.
    say([&] {
        emit segmentationProgress(static_cast<int>(std::nearbyint(static_cast<double>(percent))));
    });
}

} // namespace krv::oct
