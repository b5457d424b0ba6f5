// A year of shipping: opening a long mailing log, the memory it holds, the
// first piece appended after opening it, and importing a long address list.
// Logs and lists are generated here, once per run, never stored with the
// sources.
//
// "LogOpen/ours/<entries>": QVMailingLog::logWithPath over a log of 10,000
// and 100,000 entries written by our writer (the file is left in
// TOLVANE_BENCH_DIR as "logread-<entries>.plist" for bench/plistlib_log_read.py
// to time Python's plistlib reading it: "LogOpen/plistlib/<entries>"). Goals:
// at most half of plistlib's time at 100,000, and 100,000 at most twelve
// times 10,000 (bench/ratios.py prints both).
//
// "LogMemory/ours/100000": the heap the opened log holds, reported as the
// counter bytes_per_entry. Goal: at most 3 KB an entry.
//
// "LogFirstAppend/ours/30000": the first piece appended after a log of
// 30,000 entries was opened and put on display with a sort key and a filter,
// as the log window does; "LogFirstAppend/later/30000": a later append to the
// same log. Goal: the first at most 1.5 times a later one.
//
// "LogSearch/first/<entries>": "pat 4242" typed key by key into the log
// window's search field, each key filtering the display as the field does,
// over a log of 10,000 and 100,000 entries just read from its file (with
// the memory the search keeps, as the counter search_bytes_per_entry);
// "LogSearch/edited/<entries>": then the search edited key by key (back to
// "pat ", then "4243" typed), never emptied.
//
// "AddressImport/ours/<rows>": a tab-delimited address list of 3,000 and
// 30,000 rows read and turned into the stored list's bytes. Goal: 30,000 at
// most twelve times 3,000.
#include "BenchFixture.h"

#include "mailinglog/QVMailingLog.h"
#include "sources/QVAddressBookImportController.h"

#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace {

// This benchmark's entries, with the addressee's company and e-mail, a
// description and the balance after each label: about 400 bytes in the file.
const bench::LabelFields readFields{.balance = true, .details = true};

// The folder of the generated logs: TOLVANE_BENCH_DIR, else a temporary one.
QString benchFolder() { return bench::outputFolder(); }

// The file of a log of that many entries, written once per run.
QString logFile(int entries)
{
    return bench::generatedLogFile(QDir(benchFolder()).filePath(QStringLiteral("logread-%1.plist").arg(entries)),
                                   entries, readFields);
}

void LogOpen(benchmark::State &state)
{
    const QString path = logFile(int(state.range(0)));
    if (path.isEmpty()) {
        state.SkipWithError("the log could not be generated");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<QVMailingLog> log = QVMailingLog::logWithPath(path);
        if (!log || log->itemsInLog() != state.range(0)) {
            state.SkipWithError("the log was not read");
            return;
        }
        benchmark::DoNotOptimize(log);
        state.PauseTiming();
        log.reset();
        // The program opens its log once, on memory fresh from the system:
        // what the last read freed goes back to it, at every size alike.
        malloc_trim(0);
        state.ResumeTiming();
    }
}

size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

void LogMemory(benchmark::State &state)
{
    const QString path = logFile(int(state.range(0)));
    double perEntry = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const size_t before = heapInUse();
        std::unique_ptr<QVMailingLog> log = QVMailingLog::logWithPath(path);
        if (!log) {
            state.SkipWithError("the log was not read");
            return;
        }
        perEntry = double(heapInUse() - before) / double(log->itemsInLog());
        state.PauseTiming();
        log.reset();
        state.ResumeTiming();
    }
    state.counters["bytes_per_entry"] = perEntry;
}

// A log on display as the log window leaves it.
std::unique_ptr<QVMailingLog> openOnDisplay(const QString &source, const QString &path)
{
    std::unique_ptr<QVMailingLog> log = bench::openLogCopy(source, path);
    if (log) {
        log->sortUsingShipmentKey(QVShipmentPrintDateKey, false);
        log->filterWithString(QStringLiteral("Dover"));
    }
    return log;
}

void LogFirstAppend(benchmark::State &state)
{
    const QString source = logFile(int(state.range(0)));
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("logappend-first.plist"));
    const QVShipment next(bench::loggedLabel(int(state.range(0)), readFields));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<QVMailingLog> log = openOnDisplay(source, path);
        if (!log) {
            state.SkipWithError("the log was not read");
            return;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(log->writeShipmentToLog(next));
        state.PauseTiming();
        log.reset();
        state.ResumeTiming();
    }
    QFile::remove(path);
}

void LogLaterAppend(benchmark::State &state)
{
    const QString source = logFile(int(state.range(0)));
    const QString path = QDir(benchFolder()).filePath(QStringLiteral("logappend-later.plist"));
    std::unique_ptr<QVMailingLog> log = openOnDisplay(source, path);
    if (!log) {
        state.SkipWithError("the log was not read");
        return;
    }
    const QVShipment next(bench::loggedLabel(int(state.range(0)), readFields));
    log->writeShipmentToLog(next);
    for (auto _ : state)
        benchmark::DoNotOptimize(log->writeShipmentToLog(next));
    log.reset();
    QFile::remove(path);
}

// Types the search key by key, as the log window's search field filters.
qsizetype typeSearch(QVMailingLog &log)
{
    const QString typed = QStringLiteral("pat 4242");
    for (qsizetype length = 1; length <= typed.size(); ++length)
        log.filterWithString(typed.left(length));
    return log.itemsInDisplayLog();
}

void LogSearchFirst(benchmark::State &state)
{
    const QString path = logFile(int(state.range(0)));
    qsizetype shown = 0;
    double searchBytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        std::unique_ptr<QVMailingLog> log = QVMailingLog::logWithPath(path);
        if (!log) {
            state.SkipWithError("the log was not read");
            return;
        }
        const size_t before = heapInUse();
        state.ResumeTiming();
        shown = typeSearch(*log);
        state.PauseTiming();
        searchBytes = double(heapInUse() - before) / double(log->itemsInLog());
        log.reset();
        state.ResumeTiming();
    }
    state.counters["shown"] = double(shown);
    state.counters["search_bytes_per_entry"] = searchBytes;
}

void LogSearchEdited(benchmark::State &state)
{
    std::unique_ptr<QVMailingLog> log = QVMailingLog::logWithPath(logFile(int(state.range(0))));
    if (!log) {
        state.SkipWithError("the log was not read");
        return;
    }
    typeSearch(*log);
    // Back to "pat " key by key, then "4243" typed: eight keys, the search
    // never emptied.
    const QStringList steps{QStringLiteral("pat 424"), QStringLiteral("pat 42"),  QStringLiteral("pat 4"),
                            QStringLiteral("pat "),    QStringLiteral("pat 4"),   QStringLiteral("pat 42"),
                            QStringLiteral("pat 424"), QStringLiteral("pat 4243")};
    for (auto _ : state) {
        for (const QString &step : steps)
            log->filterWithString(step);
        state.PauseTiming();
        log->filterWithString(QStringLiteral("pat 4242"));
        state.ResumeTiming();
    }
    state.counters["shown"] = double(log->itemsInDisplayLog());
}

void AddressImport(benchmark::State &state)
{
    QString text;
    for (int i = 0; i < state.range(0); ++i)
        text += QStringLiteral("Pat %1\tOak & Sons\t%2 Oak Lane\tSuite %3\tDover\tDE\t19901\tUS\tpat%1@example.com\n")
                    .arg(i)
                    .arg(i % 997)
                    .arg(i % 50);
    QVAddressBookImportController controller;
    controller.changeFormat(QVAddressBookImportController::TabDelimited);
    controller.changeOverwrite(1);
    controller.changeHeaderRow(1);
    for (auto _ : state) {
        // As the import makes it: each row read when its address is made.
        const std::optional<QByteArray> data = controller.dataWithText(text);
        if (!data) {
            state.SkipWithError("the list was not made");
            return;
        }
        benchmark::DoNotOptimize(data);
    }
}

} // namespace

BENCHMARK(LogOpen)->Name("LogOpen/ours")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(LogMemory)->Name("LogMemory/ours")->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(LogFirstAppend)->Name("LogFirstAppend/ours")->Arg(30000)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(LogLaterAppend)->Name("LogFirstAppend/later")->Arg(30000)->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(LogSearchFirst)->Name("LogSearch/first")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(LogSearchEdited)->Name("LogSearch/edited")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(AddressImport)->Name("AddressImport/ours")->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);
