#pragma once

#include "krvCoreExport.h"

#include <QDateTime>

namespace krv {

// The wall clock behind names built from the time ("patient_<secs>",
// "Segment_<minute>_n"). Tests fix it, so that names made "within one
// second" are exact instead of depending on when the test runs.
class KRV_CORE_EXPORT Clock
{
public:
    // The local date and time: the fixed time when one is set.
    static QDateTime now();

    // Fixes the time that now() returns; an invalid time gives the system
    // clock back.
    static void setFixedTime(const QDateTime& time);

    Clock() = delete;
};

} // namespace krv
