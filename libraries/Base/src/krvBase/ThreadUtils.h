#pragma once

#include "krvBase/krvBaseExport.h"

class QObject;

namespace krv {

// Blocks the calling thread for the given number of milliseconds.
KRV_BASE_EXPORT void msleep(int milliseconds);

// Deletes a Qt object that may live in another thread: the deletion is posted
// to the object's own thread, so it never races that thread's event handling.
// Objects of the calling thread, or of a thread without an event loop, are
// deleted at once.
KRV_BASE_EXPORT void safelyDeleteThreadedObject(QObject* object);

} // namespace krv
