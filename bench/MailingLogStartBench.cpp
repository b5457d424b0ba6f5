// The Mailing Log window opened (Ctrl+L) right after the program started over
// a log of 100,000 entries, as the program does it: the shared log's file is
// read on a worker thread from the start, and the window, shown offscreen,
// waits for that reading, then paints.
//
// "LogStartWindow/ours/own/100000": over a log file that the program wrote;
// "LogStartWindow/ours/foreign/100000": over one that another writer laid
// out (libplist's layout of the same entries), as a log brought from
// elsewhere is. Each start reads a fresh copy of the file and the clock runs
// from the start of the reading to the window painted; what the program does
// with the file after handing its entries over is waited for, untimed,
// before the next start. Times are wall-clock times: the user waits for the
// reading thread. Goal: the foreign file at most twice the program's own
// (bench/ratios.py prints it).
#include "BenchFixture.h"

#include "mailinglog/QVMailingLog.h"
#include "mailinglog/window/QVBatchTrackWindow.h"
#include "mailinglog/window/QVMailingLogController.h"
#include "mailinglog/window/QVMailingLogWindow.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QDir>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

void startWindow(benchmark::State &state, bool foreign)
{
    bench::ensureApplication();
    bench::useRunSupportFolder();
    const int entries = int(state.range(0));
    const QString source = bench::labelLogFile(entries, foreign ? bench::LogLayout::Libplist : bench::LogLayout::Ours);
    if (source.isEmpty()) {
        state.SkipWithError("the log could not be generated");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QVMailingLog::resetSharedMailingLog();
        QVMailingLog::waitForSharedMailingLogReading();
        if (!bench::placeCopy(source, QDir(applicationSupportDirectory()).filePath(QVMailingLogFileName))) {
            state.SkipWithError("the log could not be copied");
            return;
        }
        // A fresh program has no freed memory to reuse.
        malloc_trim(0);
        state.ResumeTiming();
        QVMailingLog::startReadingSharedMailingLog();
        {
            QVMailingLogController controller;
            QVMailingLogWindow window(controller);
            window.show();
            QApplication::processEvents();
            if (controller.numberOfRows() != entries) {
                state.SkipWithError("the window does not show every entry");
                return;
            }
            state.PauseTiming();
        }
        // What follows the reading (the file written again in the log's own
        // layout) ends before the next start.
        QVMailingLog::waitForSharedMailingLogReading();
        state.ResumeTiming();
    }
    QVMailingLog::resetSharedMailingLog();
}

void LogStartWindowOwn(benchmark::State &state) { startWindow(state, false); }
void LogStartWindowForeign(benchmark::State &state) { startWindow(state, true); }

} // namespace

BENCHMARK(LogStartWindowOwn)
    ->Name("LogStartWindow/ours/own")
    ->Arg(100000)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LogStartWindowForeign)
    ->Name("LogStartWindow/ours/foreign")
    ->Arg(100000)
    ->Iterations(5)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
