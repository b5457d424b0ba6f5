#include "services/ChargeGate.h"

#include "model/MailingLogServices.h"
#include "model/QVShipment.h"
#include "platform/BootClock.h"
#include "platform/DataFolder.h"
#include "platform/ProgramExit.h"

#include <QUuid>
#include <QtDebug>

#include <utility>

#ifdef TOLVANE_TEST_HOOKS
#include <csignal>
#endif

ChargeTicket::ChargeTicket(ChargeTicket &&other) noexcept
    : m_outcome(other.m_outcome), m_record(std::exchange(other.m_record, QString())), m_stopped(other.m_stopped),
      m_refusal(std::move(other.m_refusal))
{}

ChargeTicket &ChargeTicket::operator=(ChargeTicket &&other) noexcept
{
    if (this != &other) {
        if (!m_record.isEmpty())
            PurchaseJournal::release(m_record);
        m_outcome = other.m_outcome;
        m_record = std::exchange(other.m_record, QString());
        m_stopped = other.m_stopped;
        m_refusal = std::move(other.m_refusal);
    }
    return *this;
}

ChargeTicket::~ChargeTicket()
{
    if (!m_record.isEmpty())
        PurchaseJournal::release(m_record);
}

namespace {

quint64 g_chargedOrUnknown = 0;

} // namespace

quint64 ChargeGate::chargedOrUnknownCount() { return g_chargedOrUnknown; }

QString ChargeGate::stoppingRefusal() { return QStringLiteral("Tolvane is quitting, so nothing more was bought."); }

QString ChargeGate::lateRefusal()
{
    return QStringLiteral("The purchase was not sent: it waited too long after it was recorded (the computer may have "
                          "been suspended). Nothing was charged; buy it again.");
}

qint64 ChargeGate::sendMarginMs()
{
#ifdef TOLVANE_TEST_HOOKS
    bool given = false;
    const int fromTest = qEnvironmentVariableIntValue("TOLVANE_TEST_CHARGE_SEND_MARGIN_MS", &given);
    if (given && fromTest > 0)
        return fromTest;
#endif
    // The request's own time-out (the vendor clients' 60 s) must fit in
    // what is left of the longest a charge request takes.
    constexpr qint64 kRequestTimeoutMs = 60000;
    return ChargeRequestLongestMs - kRequestTimeoutMs;
}

bool ChargeKey::mayLeave(QString *why) const
{
    if (!m_withheld) {
        // The data is looked at whatever the record's age: a loss is told
        // at once.
        QString lost;
        const bool held = dataFolderIsHeld(&lost);
        const bool late = bootClockMs() - m_recordedAtMs > ChargeGate::sendMarginMs();
        if (held && !late) {
            m_left = true;
            return true;
        }
        m_withheld = true;
        m_why = late ? ChargeGate::lateRefusal() : lost;
        qWarning().noquote() << "A request that could charge was not sent:" << m_why;
    }
    if (why)
        *why = m_why;
    return false;
}

void ChargeGate::connectMailingLog()
{
    static bool connected = false;
    if (connected)
        return;
    connected = true;
    setLoggedPurchaseRecordsHandler([](const QStringList &records) { PurchaseJournal::end(records); });
}

namespace {

// Names the record in the piece: the shipment (and the intent's copy of it),
// or the intent's own entry.
void nameRecord(PurchaseIntent &intent, QVShipment *piece, const QVariantList &records)
{
    if (piece) {
        piece->setObjectQuietly(records, QVShipmentPurchaseRecordsKey);
        intent.piece = piece->plist();
    } else {
        intent.piece.insert(QVShipmentPurchaseRecordsKey, records);
    }
}

} // namespace

ChargeTicket ChargeGate::pass(PurchaseIntent &intent, QVShipment *piece, const Send &send, ChargeEnd end)
{
    ChargeTicket ticket;
    if (programExitRequested()) {
        ticket.m_stopped = true;
        ticket.m_refusal = stoppingRefusal();
        return ticket;
    }
    // The folder at the support path must be the one this copy locked: else
    // nothing is recorded or charged (the user is told, and the program
    // ends; DataFolder.h).
    if (QString lost; !dataFolderIsHeld(&lost)) {
        ticket.m_refusal = lost;
        return ticket;
    }
    connectMailingLog();
    if (intent.id.isEmpty())
        intent.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QVariantList records{intent.id};
    nameRecord(intent, piece, records);
    QString error;
    qint64 recordedAtMs = 0;
    if (!PurchaseJournal::begin(intent, &error, &recordedAtMs)) {
        if (piece)
            piece->removeObjectQuietly(QVShipmentPurchaseRecordsKey);
        // The data lost during the journal's turn: the loss says why.
        ticket.m_refusal = dataFolderLost()
            ? dataFolderLostText()
            : QStringLiteral("The purchase could not be recorded before buying, so nothing was bought: %1").arg(error);
        return ticket;
    }
    ticket.m_record = intent.id;
#ifdef TOLVANE_TEST_HOOKS
    // A walk stands for a computer put to sleep between the record and its
    // request.
    static bool stoppedForTesting = false;
    if (!stoppedForTesting && qEnvironmentVariableIsSet("TOLVANE_TEST_STOP_AFTER_CHARGE_RECORD")) {
        stoppedForTesting = true;
        std::raise(SIGSTOP);
    }
#endif
    const ChargeKey key{recordedAtMs};
    ChargeReply reply = ChargeReply::NoReply;
    try {
        reply = send(intent, key);
    } catch (...) {
        // Its outcome is not known: the ticket releases the record to the
        // settlement.
        ++g_chargedOrUnknown;
        throw;
    }
    if (key.m_withheld && !key.m_left) {
        // Its key let no request leave: nothing was charged, and the record
        // goes.
        PurchaseJournal::end({intent.id});
        ticket.m_record.clear();
        if (piece)
            piece->removeObjectQuietly(QVShipmentPurchaseRecordsKey);
        ticket.m_refusal = key.m_why;
        return ticket;
    }
    switch (reply) {
    case ChargeReply::NoReply:
        ticket.m_outcome = ChargeOutcome::Unknown;
        ++g_chargedOrUnknown;
        PurchaseJournal::release(intent.id);
        ticket.m_record.clear();
        break;
    case ChargeReply::Refused:
        ticket.m_outcome = ChargeOutcome::Refused;
        PurchaseJournal::end({intent.id});
        ticket.m_record.clear();
        break;
    case ChargeReply::Charged:
        ticket.m_outcome = ChargeOutcome::Charged;
        ++g_chargedOrUnknown;
        intent.charged = true;
        // The reply's values and the record's name, whatever the road did
        // with the piece meanwhile.
        nameRecord(intent, piece, records);
        if (end == ChargeEnd::AtCharge) {
            PurchaseJournal::end({intent.id});
            ticket.m_record.clear();
        } else if (!PurchaseJournal::update(intent, &error)) {
            // The record stays as written before the request: the
            // settlement finds the piece by the account's registers.
            qWarning().noquote() << "The purchase journal could not be updated:" << error;
        }
        break;
    }
    return ticket;
}
