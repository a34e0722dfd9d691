#include "krvBase/ThreadUtils.h"

#include <QObject>
#include <QThread>

#include <chrono>
#include <thread>

namespace krv {

void msleep(int milliseconds)
{
    if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void safelyDeleteThreadedObject(QObject* object)
{
    if (!object)
        return;
    // A running thread deletes the object itself: from its event loop, or,
    // when it runs none (or has not entered it yet), as it finishes.
    QThread* owner = object->thread();
    const bool ownerRunsElsewhere =
        owner && owner != QThread::currentThread() && owner->isRunning();
    if (ownerRunsElsewhere)
        object->deleteLater();
    else
        delete object;
}

} // namespace krv
