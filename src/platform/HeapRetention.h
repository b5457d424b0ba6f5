#pragma once
// Work on large data takes blocks of many megabytes for a moment: a label
// page through Qt's PDF engine some 45 MB (its template converted to 32
// bits, the JPEG data, two 16 MB compression buffers), an imported address
// list or an automation document a few. Left to glibc's own thresholds,
// whether such blocks go back to the system when freed depends on what else
// lies at the top of the heap at that moment; once they do, every later page
// or import faults them in again, which on a virtual machine more than
// doubles its time, and stays so for the rest of a batch.
//
// The program keeps them in the heap instead: blocks under 32 MB come from
// the heap, and its free top goes back to the system only beyond 64 MB. Some
// seconds after the last page printed or the last address list imported,
// the free memory is given back.
#include <chrono>

// Blocks of the heap smaller than this are not mapped on their own.
inline constexpr long kHeapRetainedBlock = 32L << 20;
// Free memory at the top of the heap is kept up to this.
inline constexpr long kHeapRetainedTop = 64L << 20;
// How long after the last page the free memory is given back.
inline constexpr std::chrono::milliseconds kHeapReleaseDelay{5000};

// Sets the heap's thresholds above for the rest of the run (once; later
// calls change nothing).
void retainLargeBlocksInHeap();

// (Re)starts, on the application's thread, the wait after which the heap's
// free memory goes back to the system; elsewhere nothing.
void releaseFreeHeapWhenIdle(std::chrono::milliseconds after = kHeapReleaseDelay);
