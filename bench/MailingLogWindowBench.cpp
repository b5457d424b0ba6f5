// A busy seller keeps the Mailing Log window open while printing: each piece
// printed is appended to the log and shown in the window (offscreen), which
// then paints.
//
// "LogWindowAppend/ours/<entries>": one piece appended to a log of 1,000 and
// 100,000 entries read from its file, with its window shown and the newest
// row selected, as the window opens; the window's events (its painting)
// are handled before the clock stops. "LogWindowAppendSorted" and
// "LogWindowAppendSearched" do the same with the table sorted by its total
// column, or narrowed by a search that every entry matches. Goal: 100,000
// at most twice 1,000 (bench/ratios.py prints each).
//
// "LogAppendReplaced/ours/<entries>": one piece appended, with no sort key,
// right after the log's entries were replaced (setLogArray) by 250 and 5,000
// entries: that write encodes the whole log. Goal: 5,000 at most 25 times
// 250.
//
// "LogWindowFirstAppend/ours/<entries>": the first piece appended after a log
// of 30,000 entries was opened from its file, with its window shown;
// "LogWindowFirstAppend/later/<entries>": a later one. Goal: the first at most
// 1.5 times a later one.
#include "BenchFixture.h"

#include "mailinglog/QVMailingLog.h"
#include "mailinglog/window/QVBatchTrackWindow.h"
#include "mailinglog/window/QVMailingLogController.h"
#include "mailinglog/window/QVMailingLogWindow.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using bench::ensureApplication;

// A copy of the log file of that many entries, on disk before the clock
// runs, opened.
std::unique_ptr<QVMailingLog> openCopy(int entries, const QString &name)
{
    return bench::openLogCopy(bench::labelLogFile(entries), QDir(bench::runFolder()).filePath(name));
}

enum class Display { None, Plain, Sorted, Searched };

void windowAppend(benchmark::State &state, Display display)
{
    ensureApplication();
    const int entries = int(state.range(0));
    std::unique_ptr<QVMailingLog> log = openCopy(entries, QStringLiteral("window-append.plist"));
    if (!log) {
        state.SkipWithError("the log was not made");
        return;
    }
    if (display == Display::None) {
        int next = entries;
        for (auto _ : state)
            benchmark::DoNotOptimize(log->writeShipmentToLog(QVShipment(bench::loggedLabel(next++))));
    } else {
        QVMailingLogController controller(log.get());
        QVMailingLogWindow window(controller);
        window.show();
        if (display == Display::Sorted)
            controller.sortByColumn(QVShipmentPriceKey);
        else if (display == Display::Searched)
            controller.filter(QStringLiteral("Dover"));
        window.refresh();
        QApplication::processEvents();
        int next = entries;
        for (auto _ : state) {
            benchmark::DoNotOptimize(log->writeShipmentToLog(QVShipment(bench::loggedLabel(next++))));
            QApplication::processEvents();
        }
        if (controller.numberOfRows() != log->itemsInLog())
            state.SkipWithError("the window does not show every entry");
    }
    QFile::remove(log->logPath());
}

void LogWindowAppend(benchmark::State &state) { windowAppend(state, Display::Plain); }
void LogAppendAlone(benchmark::State &state) { windowAppend(state, Display::None); }
void LogWindowAppendSorted(benchmark::State &state) { windowAppend(state, Display::Sorted); }
void LogWindowAppendSearched(benchmark::State &state) { windowAppend(state, Display::Searched); }

void LogAppendReplaced(benchmark::State &state)
{
    QTemporaryDir dir;
    auto log = QVMailingLog::logWithPath(QDir(dir.path()).filePath(QVMailingLogFileName));
    const QList<QVariantMap> entries = bench::loggedLabels(int(state.range(0)));
    const QVShipment next(bench::loggedLabel(int(state.range(0))));
    for (auto _ : state) {
        state.PauseTiming();
        log->setLogArray(entries);
        state.ResumeTiming();
        benchmark::DoNotOptimize(log->writeShipmentToLog(next));
    }
}

void windowFirstAppend(benchmark::State &state, bool first)
{
    ensureApplication();
    const int entries = int(state.range(0));
    const QVShipment next(bench::loggedLabel(entries));
    const QString name = QStringLiteral("window-first.plist");
    if (first) {
        for (auto _ : state) {
            state.PauseTiming();
            std::unique_ptr<QVMailingLog> log = openCopy(entries, name);
            if (!log) {
                state.SkipWithError("the log was not made");
                return;
            }
            auto controller = std::make_unique<QVMailingLogController>(log.get());
            auto window = std::make_unique<QVMailingLogWindow>(*controller);
            window->show();
            QApplication::processEvents();
            state.ResumeTiming();
            benchmark::DoNotOptimize(log->writeShipmentToLog(next));
            QApplication::processEvents();
            state.PauseTiming();
            window.reset();
            controller.reset();
            log.reset();
            state.ResumeTiming();
        }
    } else {
        std::unique_ptr<QVMailingLog> log = openCopy(entries, name);
        if (!log) {
            state.SkipWithError("the log was not made");
            return;
        }
        QVMailingLogController controller(log.get());
        QVMailingLogWindow window(controller);
        window.show();
        QApplication::processEvents();
        log->writeShipmentToLog(next);
        QApplication::processEvents();
        for (auto _ : state) {
            benchmark::DoNotOptimize(log->writeShipmentToLog(next));
            QApplication::processEvents();
        }
    }
    QFile::remove(QDir(bench::runFolder()).filePath(name));
}

void LogWindowFirstAppend(benchmark::State &state) { windowFirstAppend(state, true); }
void LogWindowLaterAppend(benchmark::State &state) { windowFirstAppend(state, false); }

} // namespace

BENCHMARK(LogWindowAppend)
    ->Name("LogWindowAppend/ours")
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LogAppendAlone)
    ->Name("LogWindowAppend/alone")
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LogWindowAppendSorted)
    ->Name("LogWindowAppendSorted/ours")
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LogWindowAppendSearched)
    ->Name("LogWindowAppendSearched/ours")
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LogAppendReplaced)
    ->Name("LogAppendReplaced/ours")
    ->Arg(250)
    ->Arg(5000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LogWindowFirstAppend)
    ->Name("LogWindowFirstAppend/ours")
    ->Arg(30000)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LogWindowLaterAppend)
    ->Name("LogWindowFirstAppend/later")
    ->Arg(30000)
    ->Iterations(8)
    ->Unit(benchmark::kMillisecond);
