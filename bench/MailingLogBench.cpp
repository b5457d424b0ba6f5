// The mailing log: one printed piece appended to a log of 250, 5,000 and
// 10,000 entries that is written and on display with a filter and a sort key
// set, as the log window leaves them; each append writes the whole file
// (synced to disk) and updates the display. Between two appends, untimed,
// the log is put back to its entries, written and displayed again. Goal:
// forty times the entries (10,000 against 250) costs at most twenty-five
// times the time.
//
// "MailingLog/appendAfterAnotherWriter/20000": one piece appended to a log
// of 20,000 entries read from its file, after another copy of the program
// wrote that file again with one entry more: the write reads the file
// again, matches its entries with the log's and writes the file. Between
// two appends, untimed, the log is opened again over its file as it was and
// the other copy's file put in its place.
//
// The log's serialized form, "LogWrite/<impl>/<entries>": our writer (the
// bytes the log writes to its file, written from nothing) beside the
// libplist-based writer on the same entries. The entries are also left in
// the output folder (TOLVANE_BENCH_DIR under make bench) as
// "logwrite-<entries>.plist", for bench/plistlib_log_write.py to time
// Python's plistlib on them ("LogWrite/plistlib/<entries>"). Goal:
// ours at most a quarter of plistlib's time for 10,000 entries.
#include "BenchFixture.h"

#include "mailinglog/QVMailingLog.h"
#include "platform/BinaryPropertyListWriter.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// This benchmark's entries: every addressee on one street, an hour apart,
// with the balance after each label and no delivery status.
const bench::LabelFields pieceFields{.oneStreet = true, .secondsApart = 3600, .deliveryStatus = false, .balance = true};

void MailingLogAppend(benchmark::State &state)
{
    QTemporaryDir dir;
    auto log = QVMailingLog::logWithPath(QDir(dir.path()).filePath(QVMailingLogFileName));
    QList<QVariantMap> entries;
    for (int i = 0; i < state.range(0); ++i)
        entries.append(bench::loggedLabel(i, pieceFields));
    log->setLogArray(entries);
    log->sortUsingShipmentKey(QVShipmentPriceKey, false);
    log->filterWithString(QStringLiteral("Dover"));
    log->persistLog();
    const QVShipment next(bench::loggedLabel(int(state.range(0)), pieceFields));
    for (auto _ : state) {
        benchmark::DoNotOptimize(log->writeShipmentToLog(next));
        state.PauseTiming();
        log->setLogArray(entries);
        log->persistLog();
        state.ResumeTiming();
    }
}

void MailingLogAppendAfterAnotherWriter(benchmark::State &state)
{
    const int entries = int(state.range(0));
    const QString source = bench::labelLogFile(entries);
    const QString changed = bench::generatedLogFile(
        QDir(bench::runFolder()).filePath(QStringLiteral("labels-%1-and-one.plist").arg(entries)), entries + 1);
    const QString path = QDir(bench::runFolder()).filePath(QStringLiteral("merged-%1.plist").arg(entries));
    const QVShipment next(bench::loggedLabel(entries + 1));
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<QVMailingLog> log = bench::openLogCopy(source, path);
        if (!log || !bench::placeCopy(changed, path)) {
            state.SkipWithError("the log's files could not be made");
            break;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(log->writeShipmentToLog(next));
        state.PauseTiming();
        log.reset();
        state.ResumeTiming();
    }
}

void LogWriteOurs(benchmark::State &state)
{
    const QList<QVariantMap> entries = bench::loggedLabels(int(state.range(0)), pieceFields);
    std::optional<QByteArray> data;
    for (auto _ : state) {
        // Written from nothing each time (the log keeps what it wrote for
        // its next write).
        data = encodeBinaryPropertyListArray(entries);
        benchmark::DoNotOptimize(data);
    }
    if (data) {
        QFile file(QDir(bench::outputFolder()).filePath(QStringLiteral("logwrite-%1.plist").arg(state.range(0))));
        if (file.open(QIODevice::WriteOnly))
            file.write(*data);
    }
}

void LogWriteLibplist(benchmark::State &state)
{
    const QList<QVariantMap> entries = bench::loggedLabels(int(state.range(0)), pieceFields);
    for (auto _ : state) {
        QVariantList list;
        for (const QVariantMap &entry : entries)
            list.append(entry);
        benchmark::DoNotOptimize(writeBinaryPropertyList(list));
    }
}

} // namespace

BENCHMARK(MailingLogAppend)
    ->Name("MailingLog/append")
    ->Arg(250)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(40)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(MailingLogAppendAfterAnotherWriter)
    ->Name("MailingLog/appendAfterAnotherWriter")
    ->Arg(20000)
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LogWriteOurs)->Name("LogWrite/ours")->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(LogWriteLibplist)->Name("LogWrite/libplist")->Arg(10000)->Unit(benchmark::kMillisecond);
