#pragma once
// This computer's clock since its boot, a suspend included
// (CLOCK_BOOTTIME): it never goes back, nobody sets it, and a computer put to
// sleep counts the time it slept. What must not happen long after something
// else (a charge request after its record) is measured on it.
#include <QtGlobal>

// The clock, in milliseconds.
qint64 bootClockMs();

// Tests: the clock runs `ms` ahead of the system's from now on (time passed,
// or a suspend); 0 puts it back.
void setBootClockAheadForTesting(qint64 ms);
