/*
 * Carries one segmentation step's messages to the watcher. begin opens the step and checks its
 * input, aborted is asked between stages, check and guard turn trouble into setFailure, and finish
 * closes the step.
 */
#include "layerSeg/SegStepFrame.h"

#include "data/OCTCheck.h"

namespace krv::oct {

SegStepFrame::SegStepFrame(SegWatcher& watcher, const char* file, const char* operation)
    : m_watcher(watcher), m_prefix(detail::checkMessage(file, operation, QString()))
{
}

bool SegStepFrame::begin(const OCTScanSegPtr& octSeg, const QString& startText)
{
    if (aborted())
        return false;
    m_watcher.stepStarted();
    m_watcher.setStatus(startText);
    m_watcher.setProgress(0.0f);
    // The second check runs only when the first has passed, so a null octSeg is not dereferenced.
    return check(!octSeg, QStringLiteral("OCT segmentation is null."))
           && check(!octSeg->getOCTScan(), QStringLiteral("OCT scan is null."));
}

bool SegStepFrame::aborted()
{
    if (!m_watcher.isAborted())
        return false;
    m_watcher.setStatus(QStringLiteral("Aborting segmentation"));
    return true;
}

bool SegStepFrame::check(bool failure, const QString& text)
{
    if (failure)
        m_watcher.setFailure(prefix() + text);
    return !failure;
}

void SegStepFrame::finish(const QString& finishText)
{
    m_watcher.setStatus(finishText);
    // Comes before stepFinished, which on the last step clears the counters; setProgress would
    // then say nothing.
    m_watcher.setProgress(1.0f);
    m_watcher.stepFinished();
}

QString SegStepFrame::prefix() const
{
    return QString::fromStdString(m_prefix);
}

SegWatcher& SegStepFrame::watcher() const
{
    return m_watcher;
}

void SegStepFrame::fail(const QString& failureText, const char* what)
{
    m_watcher.setFailure(failureText + QLatin1Char('\n') + QString::fromUtf8(what));
}

} // namespace krv::oct
