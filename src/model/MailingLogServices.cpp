#include "model/MailingLogServices.h"

#include "model/QVShipment.h"
#include "platform/ServiceSlot.h"

#include <QtDebug>

#ifdef TOLVANE_TEST_HOOKS
#include <QFile>
#include <QProcess>

#include <csignal>
#endif

namespace {

class NoMailingLog final : public QVMailingLogServices
{
public:
    quint32 itemsInLog() override { return 0; }
    std::shared_ptr<QVShipment> lastShipment() override { return nullptr; }
    std::shared_ptr<QVShipment> shipmentAtIndex(quint32) override { return nullptr; }
    std::optional<quint32> indexForPIC(const QString &) override { return std::nullopt; }
    std::optional<quint32> sortedIndexForPIC(const QString &) override { return std::nullopt; }
    std::optional<QString> trackShipmentAtIndex(quint32) override { return QStringLiteral("There is no mailing log."); }
    bool appendShipmentToLog(const QVShipment &) override
    {
        qWarning("There is no mailing log: the shipment was not logged.");
        return false;
    }
    void setVoidStatus(int, const QVShipment &) override
    {
        qWarning("There is no mailing log: the void status was not stored.");
    }
    bool canWriteToLog() override { return false; }
};

using MailingLogSlot = ServiceSlot<QVMailingLogServices, NoMailingLog>;

std::function<void(const QStringList &)> &loggedRecordsHandler()
{
    static std::function<void(const QStringList &)> handler;
    return handler;
}

void endRecordsOf(const QVShipment &shipment)
{
    const QStringList records = purchaseRecordsOfEntry(shipment);
    if (!records.isEmpty() && loggedRecordsHandler())
        loggedRecordsHandler()(records);
}

#ifdef TOLVANE_TEST_HOOKS
// For the end-to-end tests of kills (built into test builds only): when the
// environment names a file that exists, the first entry naming a purchase
// record that is logged removes the file and kills the program before the
// record ends, as a kill at that moment would.
void killAfterEntryForTesting(const QVShipment &shipment)
{
    static const QString flag = qEnvironmentVariable("TOLVANE_TEST_KILL_AFTER_LOG_ENTRY");
    if (flag.isEmpty() || purchaseRecordsOfEntry(shipment).isEmpty() || !QFile::exists(flag))
        return;
    QFile::remove(flag);
    qWarning("Killed after the log entry, before its purchase record ended (test hook).");
    ::raise(SIGKILL);
}

// For the end-to-end tests of a data folder moved under a running copy
// (test builds only): when the environment names a program that exists,
// the first entry naming a purchase record runs it (and removes it) after
// the charge and before the entry is written, as a folder moved or restored
// by another program at that moment would be.
void runBeforeEntryForTesting(const QVShipment &shipment)
{
    static const QString program = qEnvironmentVariable("TOLVANE_TEST_RUN_BEFORE_LOG_ENTRY");
    if (program.isEmpty() || purchaseRecordsOfEntry(shipment).isEmpty() || !QFile::exists(program))
        return;
    qWarning("Running %s before the log entry (test hook).", qPrintable(program));
    QProcess::execute(program, {});
    QFile::remove(program);
}
#endif

} // namespace

bool QVMailingLogServices::writeShipmentToLog(const QVShipment &shipment)
{
#ifdef TOLVANE_TEST_HOOKS
    runBeforeEntryForTesting(shipment);
#endif
    if (!appendShipmentToLog(shipment))
        return false;
#ifdef TOLVANE_TEST_HOOKS
    killAfterEntryForTesting(shipment);
#endif
    endRecordsOf(shipment);
    return true;
}

bool QVMailingLogServices::keepShipmentForLog(const QVShipment &shipment)
{
    if (!keepShipmentBesideLog(shipment))
        return false;
    endRecordsOf(shipment);
    return true;
}

void setLoggedPurchaseRecordsHandler(std::function<void(const QStringList &records)> handler)
{
    loggedRecordsHandler() = std::move(handler);
}

QStringList purchaseRecordsOfEntry(const QVShipment &shipment)
{
    QStringList records;
    for (const QVariant &record : shipment.objectForKey(QVShipmentPurchaseRecordsKey).toList())
        if (!record.toString().isEmpty())
            records << record.toString();
    return records;
}

void setMailingLog(std::shared_ptr<QVMailingLogServices> log) { MailingLogSlot::shared().registered = std::move(log); }

std::shared_ptr<QVMailingLogServices> sharedMailingLog() { return MailingLogSlot::shared().current(); }
