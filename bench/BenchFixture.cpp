/*
 * Sets up what the benchmarks share before timing: one Qt application, a temporary run folder, a
 * support folder named through TOLVANE_SUPPORT_DIR, and generated mailing-log files. loggedLabel()
 * builds one entry's map, loggedLabels() passes each through QVShipment and back, and
 * generatedLogFile() encodes them in one of two layouts. Each path written is remembered, so later
 * calls with it return without writing again. placeCopy() and openLogCopy() put a log file in
 * place, sync it and open it as a QVMailingLog. The folders are function-local statics, created on
 * first use and removed when the process ends.
 */
#include "BenchFixture.h"

#include "mailinglog/QVMailingLog.h"
#include "platform/BinaryPropertyListWriter.h"
#include "platform/PropertyList.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <fcntl.h>
#include <set>
#include <unistd.h>

namespace bench {

void ensureApplication()
{
    // An existing application ends the call here, so each process makes at most one.
    if (QApplication::instance())
        return;
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // These are static because QApplication keeps referring to argc and argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "tolvane_bench";
    static char *argv[] = {name, nullptr};
    // Kept to the end of the process: its threads outlive the statics.
    new QApplication(argc, argv);
}

QString runFolder()
{
    static QTemporaryDir folder;
    return folder.path();
}

QString outputFolder()
{
    const QByteArray folder = qgetenv("TOLVANE_BENCH_DIR");
    // An unset or empty variable falls back to the run folder.
    return folder.isEmpty() ? runFolder() : QString::fromLocal8Bit(folder);
}

void useRunSupportFolder()
{
    // A value already in the environment wins, and then the temporary folder below is never made.
    if (std::getenv("TOLVANE_SUPPORT_DIR"))
        return;
    static QTemporaryDir support;
    ::setenv("TOLVANE_SUPPORT_DIR", QFile::encodeName(support.path()).constData(), 1);
}

QVariantMap loggedLabel(int number, const LabelFields &fields)
{
    QVariantMap address{
        {QStringLiteral("QVAddressNameKey"), QStringLiteral("Pat %1").arg(number)},
        {QStringLiteral("QVAddressStreetKey"),
         fields.oneStreet ? QStringLiteral("12 Oak Lane") : QStringLiteral("%1 Oak Lane").arg(number % 997)},
        {QStringLiteral("QVAddressCityKey"), QStringLiteral("Dover")},
        {QStringLiteral("QVAddressStateKey"), QStringLiteral("DE")},
        {QStringLiteral("QVAddressZIP5Key"), QStringLiteral("19901")},
    };
    // Print dates step by secondsApart: with the default 300, entry 3 is 900 seconds after entry
    // 0.
    QVariantMap entry{
        {QVShipmentInvoiceNumberKey, QStringLiteral("INV-%1").arg(number)},
        {QVShipmentPriceKey, QString::number(number % 97) + QStringLiteral(".25")},
        {QVShipmentWeightNumberKey, number % 70},
        {QVShipmentWeightUnitKey, QStringLiteral("oz")},
        {QVUSPSShipmentRateClassKey, QStringLiteral("QVUSPSPriorityMail")},
        {QVUSPSShipmentPICKey, QStringLiteral("42019901940010000000%1").arg(number, 6, 10, QLatin1Char('0'))},
        {QVShipmentPrintDateKey, QDateTime::fromSecsSinceEpoch(1388534400 + qint64(number) * fields.secondsApart)},
    };
    if (fields.deliveryStatus)
        entry.insert(QVShipmentDeliveryStatusKey, QVShipmentUndeliveredStatus);
    if (fields.balance)
        entry.insert(QVUSPSShipmentRHOBalanceKey,
                     QStringLiteral("$1,%1.00").arg(number % 1000, 3, 10, QLatin1Char('0')));
    if (fields.details) {
        address.insert(QStringLiteral("QVAddressCompanyKey"), QStringLiteral("Oak & Sons %1").arg(number % 300));
        address.insert(QStringLiteral("QVAddressEmailKey"), QStringLiteral("pat%1@example.com").arg(number));
        entry.insert(QVShipmentDescriptionKey, QStringLiteral("Order %1, two items").arg(number));
    }
    entry.insert(QVShipmentToAddressKey, address);
    return entry;
}

QList<QVariantMap> loggedLabels(int count, const LabelFields &fields)
{
    QList<QVariantMap> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i)
        entries.append(QVShipment(loggedLabel(i, fields)).plist());
    return entries;
}

QString generatedLogFile(const QString &path, int entries, const LabelFields &fields, LogLayout layout)
{
    static std::set<QString> made;
    // The lookup uses the path only, so a later call with the same path but other counts, fields
    // or layout returns the file already written.
    if (made.count(path))
        return path;
    std::optional<QByteArray> bytes;
    if (layout == LogLayout::Ours) {
        // Each entry made when it is written: the whole list is never held.
        bytes = encodeBinaryPropertyListArray(
            entries, [&](qsizetype i) { return QVShipment(loggedLabel(int(i), fields)).plist(); });
    } else {
        QVariantList list;
        list.reserve(entries);
        for (const QVariantMap &entry : loggedLabels(entries, fields))
            list.append(entry);
        // Here the whole list is held in memory before it is encoded.
        bytes = writeBinaryPropertyList(list);
    }
    QFile file(path);
    // A failed encode or short write returns an empty path and leaves the path unrecorded, so the
    // next call tries again.
    if (!bytes || !file.open(QIODevice::WriteOnly) || file.write(*bytes) != bytes->size())
        return QString();
    made.insert(path);
    return path;
}

QString labelLogFile(int entries, LogLayout layout)
{
    const QString name = layout == LogLayout::Ours ? QStringLiteral("labels-%1.plist").arg(entries)
                                                   : QStringLiteral("labels-libplist-%1.plist").arg(entries);
    return generatedLogFile(QDir(runFolder()).filePath(name), entries, {}, layout);
}

bool placeCopy(const QString &source, const QString &path)
{
    // QFile::copy does not overwrite, so any earlier file is removed first.
    QFile::remove(path);
    if (source.isEmpty() || !QFile::copy(source, path))
        return false;
    QFile copied(path);
    if (!copied.open(QIODevice::ReadOnly))
        return false;
    ::fsync(copied.handle());
    return true;
}

std::unique_ptr<QVMailingLog> openLogCopy(const QString &source, const QString &path)
{
    if (!placeCopy(source, path))
        return nullptr;
    std::unique_ptr<QVMailingLog> log = QVMailingLog::logWithPath(path);
    QFile copied(path);
    // This runs after logWithPath(), so the pages read while the log was opened are dropped as
    // well.
    if (copied.open(QIODevice::ReadOnly))
        ::posix_fadvise(copied.handle(), 0, 0, POSIX_FADV_DONTNEED);
    return log;
}

} // namespace bench
