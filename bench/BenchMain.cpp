// The benchmark program's main: Google Benchmark's own, so that every file of
// this folder only registers its benchmarks.
#include "platform/HeapRetention.h"

#include <benchmark/benchmark.h>

int main(int argc, char **argv)
{
    // The heap as the program sets it up at its start.
    retainLargeBlocksInHeap();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
