#pragma once

class QWidget;

namespace fovelan::test {

// How a wait for the end of a batch run went.
struct BatchRunWait
{
    bool ended = false;
    // How often the event queue was served while waiting.
    int passes = 0;
};

// Serves the event queue until the segmentation run of the batch module
// whose main widget is given has ended (its progress dialog hidden or gone),
// sleeping while no event comes: a run over many scans takes minutes, and a
// loop that polls would keep a processor busy that the segmentation's own
// threads need. Gives up after timeoutMs, or never when it is negative.
BatchRunWait waitForBatchRunEnd(const QWidget& moduleWidget, int timeoutMs = -1);

} // namespace fovelan::test
