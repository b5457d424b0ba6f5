#pragma once
// Waiting in a test for what the event loop brings about (a reply, a timer,
// a reading from a device): the loop runs in short turns until the
// condition holds or the time is up.
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace tolvane::test {

// Whether the condition holds, after running the event loop until it does
// or the milliseconds have passed. The default bound only ends a wait for
// something that never comes: a fetch through ThreadSanitizer on a machine
// running four tests a processor has taken longer than eight seconds.
inline bool waitUntil(const std::function<bool()> &condition, int milliseconds = 60000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition() && clock.elapsed() < milliseconds) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return condition();
}

} // namespace tolvane::test
