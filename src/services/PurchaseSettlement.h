#pragma once
// Purchases that leave a record first (PurchaseJournal.h), and the
// settlement of the records whose outcome was never learnt.
//
// Recorded requests. Each writes its intent before the request goes out,
// and refuses to send anything when the intent cannot be written:
//   - buyPostageRecorded(): a postage purchase (the account's registers of
//     a fresh status go into the intent; the automatic purchase gives those
//     of the status that found the balance low, just received);
//   - the indicium and stamp-indicium requests of the postage-server client
//     (QVRHOCommandCenter::indiciumDataWithShipment and the stamp window)
//     and the label server's labels (the print flow) record theirs through
//     PurchaseJournal directly.
// A refusal by the server removes the intent (nothing was charged); a reply
// that says the charge happened leaves it until its entry is logged; no
// reply leaves it for settlement.
//
// Settlement (settlePurchaseJournal), at every valid status reply (the
// postage-server client calls it after its status transaction, so also at
// the first status after sign-in) for the intents not under way, oldest
// first. Nothing is ever bought to settle:
//   - an intent whose reply said "charged": its entry is logged, unless the
//     log already holds that piece (same piece count);
//   - a purchase: charged when the account's control register (ascending
//     plus descending register) grew since the intent by at least its
//     amount, beyond the purchases logged since; it is then logged from the
//     status (balance and meter of the status); else dropped;
//   - an indicium or a stamp: when the piece count did not grow, dropped;
//     else each newer piece that the log does not hold is fetched again with
//     the reprint transaction and checked as a reprint is (its piece count,
//     the destination ZIP5 of a domestic piece, the amount in mils): the
//     first that matches is the piece, logged with the reprinted indicium;
//     none: dropped. No reply to a reprint leaves the intent for later;
//   - a label of the label server, whose outcome the protocol cannot tell:
//     its piece is logged as it was sent, with the delivery status
//     "outcome unknown", and the user is told once to check the vendor's
//     transaction log.
// Every settlement is told to the user in an alert (through the injectable
// dialogs: in automation mode nobody is asked) and kept as a note that the
// automation takes for its reply (takePurchaseSettlementNotes).
//
// Main thread only.
#include "services/PurchaseJournal.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QVRHOCommandCenter;
class QVRHOResponse;

// The delivery status of a label whose outcome is not known.
inline const QString PurchaseOutcomeUnknownStatus = QStringLiteral("outcome unknown");

enum class RecordedChargeOutcome {
    NotSent, // nothing was sent (the intent could not be written, or the
             // client refused before sending): nothing was charged
    Refused, // the server refused: nothing was charged
    Charged, // the server charged and answered
    Unknown, // the request went out and no reply came back
};

struct RecordedPurchase {
    RecordedChargeOutcome outcome = RecordedChargeOutcome::NotSent;
    // The purchase reply (the refusal too); null without one.
    std::shared_ptr<QVRHOResponse> reply;
    // Whether the purchase's entry is in the mailing log (or kept beside it
    // for the log): only for Charged.
    bool logged = false;
    // Logged only in the file beside the mailing log (the log refused it).
    bool keptBesideLog = false;
    // For Unknown: the status asked at once settled it (and told the user).
    bool settled = false;
    // For NotSent: the status before the purchase got no valid reply (the
    // client's last-error fields say why).
    bool statusFailed = false;
    // What to tell the user (the reason of a failure, the state of an
    // unknown outcome); empty on a plain success.
    QString message;
};

// Buys postage for the account and logs the purchase: the intent, a status
// (its registers go into the intent), the purchase, the mailing-log entry
// (the purchase record of QVShipmentRHOExtras.h with the amount in dollars
// and cents, which the amount must be), then the intent goes. The amount
// must be positive whole cents (mils a multiple of ten): anything else is
// NotSent. After an Unknown outcome a status is asked at once, which settles
// the intent when the server answers (see the notes).
RecordedPurchase buyPostageRecorded(QVRHOCommandCenter &client, qint64 mils);

// The account's registers of a valid status reply: what a purchase's intent
// is measured from when it is settled.
struct PurchaseStatusRegisters {
    quint32 serialNumber = 0;
    qint64 ascendingRegister = 0;
    qint64 controlRegister = 0;
    qint64 descendingRegister = 0;
    quint32 pieceCount = 0;

    static PurchaseStatusRegisters of(const QVRHOResponse &status);
};

// The same purchase from the registers of a valid status reply the caller
// has just received (the automatic purchase buys on the status that found
// the balance low): no status is asked before buying. `now` dates the
// intent and the log entry (the purchase record's account is the status's
// serial number). Everything else is as above: the log must be writable,
// the amount whole cents, an Unknown outcome asks a status at once.
RecordedPurchase buyPostageRecorded(QVRHOCommandCenter &client, qint64 mils, const PurchaseStatusRegisters &status,
                                    const QDateTime &now);

// Settles the intents (see above) with a valid status reply; the notes told.
QStringList settlePurchaseJournal(QVRHOCommandCenter &client, const QVRHOResponse &status);
// Settles the label-server intents that are not under way at once (they need
// no status); the notes, told in an alert unless the caller tells them.
QStringList settleLabelIntents(bool tellUser = true);

// What keeps a settled stamp printable (the stamp window registers it: the
// stamp's scratch file from its request's keyed form and the reprint reply);
// the path written, or empty. Without one a settled stamp is only logged.
using StampKeeper = std::function<QString(const QVariantMap &requestArchive, const QVRHOResponse &reply)>;
void setStampKeeper(StampKeeper keeper);

// The notes of the settlements since the last call (for the automation's
// reply); they are forgotten.
QStringList takePurchaseSettlementNotes();
