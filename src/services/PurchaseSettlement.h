#pragma once
// Purchases that leave a record first (PurchaseJournal.h), and the
// settlement of the records whose outcome was never learnt.
//
// Recorded requests. Each goes through the charge gate (ChargeGate.h), which
// writes its intent before the request goes out, and refuses to send
// anything when the intent cannot be written or the program is stopping:
//   - buyPostageRecorded(): a postage purchase (the account's registers of
//     a fresh status go into the intent; the automatic purchase gives those
//     of the status that found the balance low, just received);
//   - the indicium and stamp-indicium requests of the postage-server client
//     (QVRHOCommandCenter::indiciumDataWithShipment and the stamp window),
//     the label server's labels (the print flow) and the partner label
//     service's postage purchase (the Buy Postage panel) pass the same
//     gate.
// A refusal by the server removes the intent (nothing was charged); a reply
// that says the charge happened leaves it until the log write of its entry
// ends it; no reply leaves it for settlement.
//
// Settlement (settlePurchaseJournal), at every valid status reply (the
// postage-server client calls it after its status transaction, so also at
// the first status after sign-in). First the stamp keeper (below) logs the
// stamps a stamp run saved and never logged; then the intents not under
// way, oldest first. Nothing is ever bought to settle, and nothing is logged
// twice:
//   - an intent whose record an entry of the log names (the program ended
//     between the log write and the record's end): it ends, told as
//     charged and logged; those of one kind are told in one note (a stamp
//     run's entry names all its stamps);
//   - an intent whose reply said "charged": its entry is logged, unless the
//     log already holds that piece (same piece count). A stamp that an
//     earlier run bought and never saved (it ended before the stamp's file
//     was written, so the stamp never printed) is fetched again with the
//     reprint transaction and kept for the stamp window, as below, before
//     its entry is logged (only a reprint of its piece count and amount is
//     kept: another is logged as charged and not printable); no reply to
//     that reprint, a refusal, or a stamp that cannot be saved (a full disk,
//     a file in the way of its folder) leaves the intent for the next
//     status, which asks again (a refusal, or why the stamp could not be
//     saved, is told once a run; a refusal without a code names none);
//   - a purchase: not charged when the account's control register
//     (ascending plus descending register, which never goes down) grew
//     since the intent by less than its amount; else it may have been
//     charged, but the registers carry no purchase's identity (another
//     client's purchase or a refund grows them too): it is told so, with
//     the growth and where to look (the vendor's transaction log), under a
//     warning that says its outcome is not known and to check that log
//     before buying it again, is never logged as this computer's purchase,
//     and ends;
//   - a stamp that the stamp window saved (its file names the intent; an
//     older file, the first newer stamp of the amount not yet claimed): it
//     is that stamp, logged with the run's stamps; the intent is dropped;
//   - an indicium or a stamp: when the piece count did not grow, dropped;
//     else each newer piece that the log does not hold (as the account's:
//     an entry that names the account) is fetched again with the reprint
//     transaction. A piece is a candidate when everything its reply tells
//     agrees with what the request sent (the record keeps it,
//     PurchaseJournal.h): the amount in mils; every digit of the
//     destination number the reply carries (at least the ZIP5 of a domestic
//     piece; a record of an earlier version knows the ZIP5 only); the rate
//     category of its indicium, where the reply's is four digits other than
//     0000 and the record's service class has one; its time, to the
//     minute, between the minute the record was made and the minute of
//     this status (this computer's clock). A piece is the record's only
//     when every newer piece was fetched and it is the one candidate: it is
//     logged with the reprinted indicium and its receipt is sent (a stamp
//     saved by the stamp window is never taken; a stamp is kept for the
//     stamp window before its entry is logged; one that cannot be saved
//     keeps its intent, told with the system's reason, and is fetched
//     again at the next status). It is dropped only when every newer piece
//     was fetched and none can be it: told as either that piece or not
//     charged when a newer piece of its amount is in the log, else as not
//     charged. A reprint that gets no reply, that the vendor refuses or
//     answers with another piece stops the search with no conclusion past
//     it; two or more candidates, and more newer pieces than one status
//     fetches again (50), also leave the intent for a later status, told
//     once a run as not settled yet with where to look (the vendor's
//     transaction log; the candidates by number). Another client's piece
//     is never logged and gets no receipt. The intent keeps how far its
//     newer pieces were fetched (never past where a search stopped) and
//     the candidates among them (PurchaseJournal.h), so each status goes on
//     from there; once every newer piece was fetched, the kept candidates
//     the log does not hold and no other record took, with those found
//     then, decide as above (a kept one is fetched again, and logged only
//     when it still agrees; one that no longer does is no candidate). The
//     account's registers are no proof either way (a refund lowers the
//     ascending register);
//   - a label of the label server, whose outcome the protocol cannot tell:
//     its piece is logged as it was sent, with the delivery status
//     "outcome unknown", and the user is told once to check the vendor's
//     transaction log.
//   - a purchase for the partner label service's account, which no status
//     tells and which owes no entry: it ends, and the user is told that the
//     partner's balance shows its outcome.
// Every settlement is told to the user in an alert (through the injectable
// dialogs: in automation mode nobody is asked) and kept as a note that the
// automation takes for its reply (takePurchaseSettlementNotes). An alert
// that cannot be shown (the program is stopping, or no dialogs are
// registered) outside automation mode is kept beside the mailing log in
// "mailinglog-notes.plist" (UntoldSettlementNotesFileName: a binary
// property list, an array of dictionaries with "title", "text" and
// "warning"; notes of records that stay for a later status are not kept,
// the next status tells them again), written durably through the folder
// held, after those kept before; the first settlement whose alerts reach
// the user shows them in one alert before its own, once, and removes the
// file. A file that cannot be read is told and moved aside
// ("mailinglog-notes.plist.damaged", numbered on). The alert of notes not
// settled yet offers a second button, "Stop Asking…" (never in automation
// mode), which asks for a confirmation that says what it means (the record
// is dropped: nothing is logged for it, and if it was charged only the
// vendor's transaction log shows it) and then ends those records; the
// default button keeps them. A note says
// what is true of its kind: a piece (and a label whose reply came) can be
// printed again from the mailing log, a stamp waits in the stamp window
// when its file is there, a postage purchase is only logged; the alert
// calls replies lost only when every one it settles was.
//
// Main thread only.
#include "services/ChargeGate.h"
#include "services/PurchaseJournal.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QVRHOCommandCenter;
class QVRHOResponse;

// The delivery status of a label whose outcome is not known.
inline const QString PurchaseOutcomeUnknownStatus = QStringLiteral("outcome unknown");

// The settlement's alerts that could not be shown, kept beside the mailing
// log until a start shows them (see above).
inline const QString UntoldSettlementNotesFileName = QStringLiteral("mailinglog-notes.plist");

struct RecordedPurchase {
    // NotSent also when the amount or the log refused it before the gate.
    ChargeOutcome outcome = ChargeOutcome::NotSent;
    // The purchase reply (the refusal too); null without one.
    std::shared_ptr<QVRHOResponse> reply;
    // Whether the purchase's entry is in the mailing log (or kept beside it
    // for the log): only for Charged.
    bool logged = false;
    // Logged only in the file beside the mailing log (the log refused it).
    bool keptBesideLog = false;
    // For Unknown: the status asked at once settled it (and told the user).
    bool settled = false;
    // ...and found it charged: it is logged, as a purchase whose reply came.
    bool settledCharged = false;
    // ...or found that it may have been charged (told, not logged): the
    // registers cannot tell it from another client's purchase.
    bool settledMayHaveBeenCharged = false;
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
// the intent when the server answers (see the notes); not while the program
// is stopping: the record then stays, and the next start settles and tells
// it.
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
// At the sign-in (its status), a damaged journal (not a property list, or
// not a list of intents) is told in an alert: that a payment whose reply was
// lost may be missing from the mailing log and where the vendor's record of
// it is (the transaction log), and where the file is kept: it is moved
// aside, numbered as PurchaseJournal::keepDamagedJournalAside() says, and a
// new journal starts, so that buying works again. (Later, a damaged journal
// refuses every purchase, the console says why, until the next sign-in.)
QStringList settlePurchaseJournal(QVRHOCommandCenter &client, const QVRHOResponse &status, bool atSignIn = false);
// Settles the intents of the label server and of the partner label service
// (labels, partner purchases) that are not under way at once (they need no
// status); the notes, told in an alert unless the caller tells them.
QStringList settleLabelIntents(bool tellUser = true);

// The mailing-log entry of stamps (transaction "Tessaro") lists the piece
// counts of the stamps it covers under this key (an array of integers), so
// that a stamp is told logged by its own number. Entries written before it
// existed carry none.
inline const QString QVUSPSShipmentRHOTessaroPieceCountsKey = QStringLiteral("QVUSPSShipmentRHOTessaroPieceCountsKey");

// The stamps the stamp window saved (one scratch file per paid stamp, see
// stamps/TessaroScratch.h), as the settlement needs them: the stamp window
// registers the real one, tests register fakes. Without one the settlement
// knows only the journal.
class StampKeeper
{
public:
    virtual ~StampKeeper() = default;

    // A saved stamp: its piece count and the journal intent it was bought
    // under (empty for files written before the intent was kept with them).
    struct SavedStamp {
        quint32 pieceCount = 0;
        QString intentID;
        // Its postage in mils (none when it is no whole number of mils).
        std::optional<qint64> amountMils;
        // Printed already (its file waits only for its mailing-log entry);
        // else it waits in the stamp window to be printed.
        bool printed = false;
    };

    // Logs the saved stamps that no mailing-log entry covers (a stamp run
    // that ended before it wrote its entry), at the start of every
    // settlement; nothing while a stamp run of this process is under way
    // (it writes its own entry). Answers what to tell the user.
    virtual QStringList logStampsNoEntryCovers() = 0;
    // Every saved stamp, printed or not yet.
    virtual QList<SavedStamp> savedStamps() = 0;
    // Keeps a stamp that the settlement fetched again (its reply was lost,
    // or an earlier run ended before saving it) printable: its saved file
    // from its request's keyed form and the reprint reply, owing no entry
    // (the settlement logs it); a stamp already saved is not saved a second
    // time. The path of its file, or empty: then *error says why when the
    // file could not be written (the system's reason), and stays empty when
    // the stamp cannot be kept at all (its request cannot be read).
    virtual QString keep(const QVariantMap &requestArchive, const QVRHOResponse &reply, QString *error) = 0;
};
void setStampKeeper(std::shared_ptr<StampKeeper> keeper);

// Told the label number of each piece that a settlement logged (the main
// window shows it as its last number, as after a print); nothing is told
// without one.
void setSettledPieceObserver(std::function<void(const QString &pieceNumber)> observer);

// The notes of the settlements since the last call (for the automation's
// reply); they are forgotten.
QStringList takePurchaseSettlementNotes();
