/*
 * Adapts the shared QVMailingLog to the QVMailingLogServices interface and registers that adapter.
 * Every call asks sharedMailingLog anew, which reads the file while no log is held, so an
 * unreadable log is tried again on each call. Most calls go through sharedLog, which tells the
 * user once. The purchase records, the last write error, canWriteToLog and keeping an entry beside
 * the log skip that alert. Without a log, look-ups answer empty results and writes log a warning.
 */
#include "mailinglog/MailingLogRegistration.h"

#include "mailinglog/QVMailingLog.h"
#include "model/MailingLogServices.h"
#include "platform/Dialogs.h"

#include <QtDebug>

namespace {

class SharedMailingLogServices final : public QVMailingLogServices
{
public:
    quint32 itemsInLog() override
    {
        QVMailingLog *log = sharedLog();
        // Zero both for an empty log and for no log at all.
        return log ? quint32(log->itemsInLog()) : 0;
    }
    std::shared_ptr<QVShipment> lastShipment() override
    {
        QVMailingLog *log = sharedLog();
        return log ? log->lastShipment() : nullptr;
    }
    std::shared_ptr<QVShipment> shipmentAtIndex(quint32 index) override
    {
        QVMailingLog *log = sharedLog();
        return log ? log->shipmentAtIndex(qsizetype(index)) : nullptr;
    }
    std::optional<quint32> indexForPIC(const QString &pic) override
    {
        QVMailingLog *log = sharedLog();
        return narrowed(log ? log->indexForPIC(pic) : std::nullopt);
    }
    std::optional<quint32> sortedIndexForPIC(const QString &pic) override
    {
        QVMailingLog *log = sharedLog();
        return narrowed(log ? log->sortedIndexForPIC(pic) : std::nullopt);
    }
    std::optional<QString> trackShipmentAtIndex(quint32 index) override
    {
        QVMailingLog *log = sharedLog();
        // Unlike the look-ups, a missing log answers a message here; nullopt means there is
        // nothing to tell.
        if (!log)
            return QStringLiteral("There is no mailing log.");
        return log->trackShipmentAtIndex(qsizetype(index));
    }
    QSet<QString> purchaseRecordsInLog() override
    {
        QVMailingLog *log = QVMailingLog::sharedMailingLog();
        return log ? log->purchaseRecords() : QSet<QString>();
    }

protected:
    bool appendShipmentToLog(const QVShipment &shipment) override
    {
        QVMailingLog *log = sharedLog();
        if (!log) {
            qWarning("There is no mailing log: the shipment was not logged.");
            return false;
        }
        // When the write fails, the log has already taken the entry back out, so false means the
        // entry is not in the log.
        if (log->writeShipmentToLog(shipment))
            return true;
        qWarning().noquote() << QStringLiteral("The mailing log could not be saved: %1").arg(log->lastWriteError());
        return false;
    }

public:
    QString lastLogWriteError() override
    {
        QVMailingLog *log = QVMailingLog::sharedMailingLog();
        return log ? log->lastWriteError() : QString();
    }

protected:
public:
    void setVoidStatus(int status, const QVShipment &shipment) override
    {
        QVMailingLog *log = sharedLog();
        if (!log) {
            qWarning("There is no mailing log: the void status was not stored.");
            return;
        }
        const std::shared_ptr<QVShipment> changed = shipment.copy();
        // Any nonzero status counts as void; for example, 2 stores true.
        changed->mutableDictionary().insert(QVShipmentVoidKey, status != 0);
        // The entry replaced is the first, from the start, whose stored form equals the old
        // shipment's. False comes both when none does and when the file write fails.
        if (!log->replaceShipment(shipment, *changed))
            qWarning("The piece is not in the mailing log: the void status was not stored.");
    }

    bool canWriteToLog() override { return QVMailingLog::sharedMailingLog() != nullptr; }

protected:
    bool keepShipmentBesideLog(const QVShipment &shipment) override
    {
        QString error;
        // The entry is written to the waiting file first. holdKeptShipment then adds it to an open
        // log only while that log holds every waiting entry. The result is true even with no log
        // open: the entry waits in the file until the log is next read.
        if (QVMailingLog::keepShipmentForLog(shipment, &error)) {
            if (QVMailingLog *log = QVMailingLog::sharedMailingLog())
                log->holdKeptShipment(shipment);
            return true;
        }
        qWarning().noquote()
            << QStringLiteral("The entry waiting for the mailing log could not be kept: %1").arg(error);
        return false;
    }

private:
    // The shared log; the first time it cannot be read, the user is told
    // (once for the life of the registration).
    QVMailingLog *sharedLog()
    {
        QVMailingLog *log = QVMailingLog::sharedMailingLog();
        // Told once per adapter object; a later call that finds the log simply returns it.
        if (!log && !m_toldUnreadable) {
            m_toldUnreadable = true;
            runAlert(alertWithText(
                QStringLiteral("The mailing log could not be read."),
                QStringLiteral("The file \"%1\" in the support folder is damaged or is not a mailing log. It is "
                               "left as it is. Tolvane prints no postage until the mailing log can be read: "
                               "restore the file from a backup, or move it away to start a new log, then try "
                               "again.")
                    .arg(QVMailingLogFileName)));
        }
        return log;
    }
    static std::optional<quint32> narrowed(std::optional<qsizetype> index)
    {
        return index ? std::optional<quint32>(quint32(*index)) : std::nullopt;
    }

    bool m_toldUnreadable = false;
};

} // namespace

// Each call hands setMailingLog a new adapter with its own alert flag.
void registerMailingLog() { setMailingLog(std::make_shared<SharedMailingLogServices>()); }
