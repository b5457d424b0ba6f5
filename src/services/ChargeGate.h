#pragma once
// The charge gate: the one way a request that can charge the account is
// sent (a letter's or a label's indicium, a label from the label server, a
// postage purchase, the automatic purchase, a stamp, a postage correction).
//
// pass() first refuses once the program was asked to stop (a job of several
// pieces, a document or a stamp sheet, learns of the stop here and buys
// nothing more) and when the support folder at its path is not the one this
// copy locked (platform/DataFolder.h: moved, removed or replaced; the user
// is told and the program ends), then writes the purchase intent durably
// (PurchaseJournal.h) and refuses when it cannot: nothing is sent without
// its record. It names the record in the piece it is for (the shipment's
// QVShipmentPurchaseRecordsKey, or the intent's own entry), sends the
// request, and ends the record as the reply says:
//   - withheld by its key (ChargeKey::mayLeave: the data was lost during a
//     wait, or the record was written too long ago): nothing was sent, the
//     record goes, and the answer is NotSent with the reason;
//   - refused by the server: nothing was charged, the record goes;
//   - no reply: the record is released to the settlement;
//   - charged: the record keeps the complete entry (the shipment as the
//     reply left it) until the log write of an entry naming the record ends
//     it (model/MailingLogServices.h); a charge that owes no entry (the
//     maker's edition keeps no log) ends at once.
// No road begins, marks or removes a record of its own.
//
// The gate is the only way by construction: each call of a server client
// that can charge (QVRHOCommandCenter::postageBuy, createIndicium,
// createStampIndicium and doTransaction of a purchase or an indicium; the
// label server's paid labelForShipment, postageBuyForAmount and
// stampsForStampRequests, the partner's too) takes a ChargeKey, which only
// the gate makes, and hands to the request it sends; each asks the key,
// last, whether its request may leave (ChargeKey::mayLeave).
//
// The ticket it answers keeps a charged record from the settlement while
// the road that logs its entry is under way; dropping it releases the
// record, which the settlement logs should the road have ended without
// logging it.
//
// Main thread only.
#include "services/PurchaseJournal.h"

#include <QString>

#include <functional>

class QVShipment;

// What the request's reply said.
enum class ChargeReply {
    Charged, // the server charged and answered
    Refused, // the server refused: nothing was charged
    NoReply, // the request went out and no usable reply came back
};

// What became of a request that could charge.
enum class ChargeOutcome {
    NotSent, // nothing was sent (the gate refused, or the road before it):
             // nothing was charged
    Refused, // the server refused: nothing was charged
    Charged, // the server charged and answered
    Unknown, // sent, no reply: the settlement learns the outcome
};

// The proof that a request is sent through the gate: the gate makes one for
// each request and lends it to `send`; it cannot be made, copied or kept
// anywhere else.
class ChargeKey
{
public:
    ChargeKey(const ChargeKey &) = delete;
    ChargeKey &operator=(const ChargeKey &) = delete;

    // Whether a request sent with the key may leave now. Each sending call
    // asks it as its last step before the request goes out, after every
    // wait (a writer's turn, a prompt, a computer put to sleep): the data
    // must still be this copy's (dataFolderIsHeld, platform/DataFolder.h),
    // and the record must have been written no longer ago than
    // ChargeGate::sendMarginMs() by the clock that counts a suspend
    // (platform/BootClock.h), so that the request has ended, time-out
    // included, before another copy may judge the record
    // (PurchaseJournal::anotherWriterMayStillBeCharging). False (`why` gets
    // the sentence for the user) withholds the request and every later one
    // with this key; the gate then ends the record as not charged and
    // answers NotSent with that sentence, unless a request left before.
    bool mayLeave(QString *why = nullptr) const;

private:
    friend class ChargeGate;
    explicit ChargeKey(qint64 recordedAtMs) : m_recordedAtMs(recordedAtMs) {}
    // When the record was written, by the boot clock.
    qint64 m_recordedAtMs = 0;
    // A request left with the key; one was withheld (why).
    mutable bool m_left = false;
    mutable bool m_withheld = false;
    mutable QString m_why;
};

// How a charged record ends.
enum class ChargeEnd {
    LogEntry, // with the log write of its entry
    AtCharge, // at once (a charge that owes no log entry)
};

class ChargeTicket
{
public:
    ChargeTicket() = default;
    ChargeTicket(ChargeTicket &&other) noexcept;
    ChargeTicket &operator=(ChargeTicket &&other) noexcept;
    ChargeTicket(const ChargeTicket &) = delete;
    ChargeTicket &operator=(const ChargeTicket &) = delete;
    ~ChargeTicket();

    ChargeOutcome outcome() const { return m_outcome; }
    bool charged() const { return m_outcome == ChargeOutcome::Charged; }
    // The record's id (empty when nothing was recorded).
    const QString &record() const { return m_record; }
    // NotSent because the program was asked to stop.
    bool stopped() const { return m_stopped; }
    // NotSent: why, in a sentence for the user that says nothing was
    // bought (callers show it as it is).
    const QString &refusal() const { return m_refusal; }

private:
    friend class ChargeGate;
    ChargeOutcome m_outcome = ChargeOutcome::NotSent;
    QString m_record;
    bool m_stopped = false;
    QString m_refusal;
};

class ChargeGate
{
public:
    // Sends the request through `send` as described above. `piece` is the
    // shipment the charge pays for (nullptr: the intent's own entry is the
    // piece); `send` sends the request with the key it is lent, answers
    // what the reply said and, when charged, completes the piece (the
    // shipment, or intent.piece) from the reply.
    using Send = std::function<ChargeReply(PurchaseIntent &intent, const ChargeKey &key)>;
    static ChargeTicket pass(PurchaseIntent &intent, QVShipment *piece, const Send &send,
                             ChargeEnd end = ChargeEnd::LogEntry);

    // How many requests that passed the gate ended charged or with no reply
    // (they may have charged), since the program started: a caller that
    // keeps an answer for a request asked again learns from it whether the
    // request charged, on whichever road its pieces were bought.
    static quint64 chargedOrUnknownCount();

    // The refusal said once the program was asked to stop.
    static QString stoppingRefusal();
    // The refusal of a request whose record was written too long ago.
    static QString lateRefusal();
    // The longest a request may wait after its record before it leaves: the
    // longest a charge request takes (ChargeRequestLongestMs) less the
    // request's own time-out (60 s), so 60 s; a test build reads a shorter
    // time from TOLVANE_TEST_CHARGE_SEND_MARGIN_MS.
    static qint64 sendMarginMs();
    // Makes the mailing log's writes end the records their entries name
    // (done by the first pass() and by the settlement; tests call it).
    static void connectMailingLog();
};
