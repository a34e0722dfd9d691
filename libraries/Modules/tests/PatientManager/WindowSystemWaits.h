#pragma once

#include "Patience.h"

#include <QDeadlineTimer>
#include <QObject>
#include <QTest>

#include <algorithm>

namespace krv::test {

// How long a test waits for an event of the window system (a window shown
// or given the focus, a box that gets the focus and closes, the focus back
// on a widget): the patience of every test's wait, for it is waited for as
// it comes and costs nothing while things go well. A sanitised build on a
// loaded machine, under a window manager, takes several seconds for one
// box, and a test that waited for a fixed time, or a few seconds at most,
// failed there.
constexpr int windowSystemPatienceMs = patienceMs;

// What is left of deadline, in the milliseconds that QTest's waits take.
inline int remainingOf(const QDeadlineTimer& deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, windowSystemPatienceMs));
}

// Until every call queued so far has run, with the boxes it brought: a call
// queued now runs after them, and a box that one of them shows is answered
// before the call that showed it returns. False when that did not come
// before deadline.
[[nodiscard]] inline bool queuedCallsDone(const QDeadlineTimer& deadline)
{
    bool ran = false;
    // The call goes with its context where the wait ends without it.
    QObject context;
    QMetaObject::invokeMethod(&context, [&ran] { ran = true; }, Qt::QueuedConnection);
    return QTest::qWaitFor([&ran] { return ran; }, remainingOf(deadline));
}

} // namespace krv::test
