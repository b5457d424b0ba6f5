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
#include "platform/BinaryPropertyListWriter.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace {

// An entry as the program logs a label.
QVariantMap label(int number)
{
    return {
        {QVShipmentInvoiceNumberKey, QStringLiteral("INV-%1").arg(number)},
        {QVShipmentToAddressKey,
         QVariantMap{{QStringLiteral("QVAddressNameKey"), QStringLiteral("Pat %1").arg(number)},
                     {QStringLiteral("QVAddressStreetKey"), QStringLiteral("%1 Oak Lane").arg(number % 997)},
                     {QStringLiteral("QVAddressCityKey"), QStringLiteral("Dover")},
                     {QStringLiteral("QVAddressStateKey"), QStringLiteral("DE")},
                     {QStringLiteral("QVAddressZIP5Key"), QStringLiteral("19901")}}},
        {QVShipmentPriceKey, QString::number(number % 97) + QStringLiteral(".25")},
        {QVShipmentWeightNumberKey, number % 70},
        {QVShipmentWeightUnitKey, QStringLiteral("oz")},
        {QVUSPSShipmentRateClassKey, QStringLiteral("QVUSPSPriorityMail")},
        {QVUSPSShipmentPICKey, QStringLiteral("42019901940010000000%1").arg(number, 6, 10, QLatin1Char('0'))},
        {QVShipmentPrintDateKey, QDateTime::fromSecsSinceEpoch(1388534400 + qint64(number) * 300)},
        {QVShipmentDeliveryStatusKey, QVShipmentUndeliveredStatus},
    };
}

// The log file of that many entries as the program writes it, written once
// per run.
QString ownLogFile(int entries)
{
    return bench::generatedLogFile(QDir(bench::runFolder()).filePath(QStringLiteral("start-own-%1.plist").arg(entries)),
                                   entries, [](int i) { return QVShipment(label(i)).plist(); });
}

// The same entries laid out by libplist's writer, written once per run; an
// empty path when it could not be written.
QString foreignLogFile(int entries)
{
    static QString made;
    const QString path = QDir(bench::runFolder()).filePath(QStringLiteral("start-foreign-%1.plist").arg(entries));
    if (made == path)
        return path;
    QVariantList list;
    list.reserve(entries);
    for (int i = 0; i < entries; ++i)
        list.append(QVShipment(label(i)).plist());
    const std::optional<QByteArray> bytes = writeBinaryPropertyList(list);
    QFile file(path);
    if (!bytes || !file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size())
        return QString();
    made = path;
    return path;
}

// The support folder's log file replaced by a copy of source, on disk.
bool placeLog(const QString &source)
{
    const QString path = QDir(applicationSupportDirectory()).filePath(QVMailingLogFileName);
    QFile::remove(path);
    if (source.isEmpty() || !QFile::copy(source, path))
        return false;
    QFile copied(path);
    if (!copied.open(QIODevice::ReadOnly))
        return false;
    ::fsync(copied.handle());
    return true;
}

void startWindow(benchmark::State &state, bool foreign)
{
    bench::ensureApplication();
    bench::useRunSupportFolder();
    const int entries = int(state.range(0));
    const QString source = foreign ? foreignLogFile(entries) : ownLogFile(entries);
    if (source.isEmpty()) {
        state.SkipWithError("the log could not be generated");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QVMailingLog::resetSharedMailingLog();
        QVMailingLog::waitForSharedMailingLogReading();
        if (!placeLog(source)) {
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
