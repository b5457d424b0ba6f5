/*
 * Reads CLOCK_BOOTTIME in whole milliseconds, plus an atomic test offset that any thread may set
 * or read.
 */
#include "platform/BootClock.h"

#include <atomic>

#include <time.h>

namespace {

std::atomic<qint64> g_aheadForTesting = 0;

} // namespace

qint64 bootClockMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000 + g_aheadForTesting.load();
}

void setBootClockAheadForTesting(qint64 ms) { g_aheadForTesting = ms; }
