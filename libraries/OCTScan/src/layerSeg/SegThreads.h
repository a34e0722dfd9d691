#pragma once

#include <exception>
#include <functional>
#include <vector>

namespace krv::oct {

// The threads a graph solve may use: KRV_SEGMENTATION_THREADS when it holds
// a whole number from 1 to 64, else the processors the process may run on
// (at most 64). The results do not depend on it.
unsigned segmentationThreads();

// Runs task(0) ... task(tasks - 1), each at most once, on up to `threads`
// threads, the caller's among them, and returns when every thread is done.
// A thread whose task throws takes no further task; the exception is thrown
// again here once all are done. When the system gives fewer threads, the
// ones there are take the remaining tasks.
void runTasks(unsigned tasks, unsigned threads, const std::function<void(unsigned task)>& task);

// As runTasks, but every task runs even when others throw, and each task's
// exception is returned in its own slot (null for a task that did not
// throw), so that the caller can report failures in task order, as one
// thread would have met them.
std::vector<std::exception_ptr> runEveryTask(unsigned tasks, unsigned threads,
                                             const std::function<void(unsigned task)>& task);

} // namespace krv::oct
