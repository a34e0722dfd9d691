#pragma once

#include "krvBase/krvBaseExport.h"

class QObject;

namespace krv {

// Blocks the calling thread for the given number of milliseconds.
KRV_BASE_EXPORT void msleep(int milliseconds);

// Deletes a Qt object that may live in another thread: the deletion is posted
// to the object's own thread while that thread runs, so it never races the
// thread's use of the object; the thread deletes it from its event loop, or
// as it finishes when it runs none. Objects of the calling thread, or of a
// thread that is not running, are deleted at once.
KRV_BASE_EXPORT void safelyDeleteThreadedObject(QObject* object);

} // namespace krv
