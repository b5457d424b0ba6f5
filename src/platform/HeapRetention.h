#pragma once
// Printing a page through Qt's PDF engine takes some tens of megabytes for a
// moment: the page's pictures converted to 32 bits, their JPEG data and two
// 16 MB compression buffers. Left to glibc's own thresholds, whether those
// blocks go back to the system after a page depends on what else lies at the
// top of the heap at that moment; once they do, every later page faults them
// in again, which on a virtual machine more than doubles the time of a label
// and stays so for the rest of the batch.
//
// While pages print, the heap keeps such blocks for the next page instead:
// blocks under 32 MB come from the heap, and its free top goes back to the
// system only beyond 64 MB. Some seconds after the last page, the free memory
// is given back.
#include <chrono>

// Blocks of the heap smaller than this are not mapped on their own.
inline constexpr long kHeapRetainedBlock = 32L << 20;
// Free memory at the top of the heap is kept up to this.
inline constexpr long kHeapRetainedTop = 64L << 20;
// How long after the last page the free memory is given back.
inline constexpr std::chrono::milliseconds kHeapReleaseDelay{5000};

// Called before each page or job is drawn. The first call sets the heap's
// thresholds for the rest of the run; each call, on the application's
// thread, (re)starts the wait after which the free memory is given back.
void retainHeapForPrinting(std::chrono::milliseconds releaseAfter = kHeapReleaseDelay);
