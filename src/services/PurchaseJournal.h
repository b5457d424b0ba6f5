#pragma once
// The purchase journal: what the program is about to buy, written to disk
// before any request that can charge the account, so that a charge whose
// reply never came (connection dropped, an empty, short or failed reply, a
// reply too late, a kill or a crash) is still found and settled later.
//
// One file, "mailinglog-journal.plist", beside the mailing log in the
// application-support folder: a binary property list whose root is an array
// of intent dictionaries. The file is replaced whole and synced to disk as
// the log is (platform/DurableFile.h); without intents it is removed. Each
// change is made in the writers' turn (FileWriteTurn, a lock on
// "mailinglog-journal.plist.lock"), from its reading to the new file in
// place, so that copies of the program changing it at once keep each
// other's records. A turn that is not had (another program holds it past
// the bound of the wait, something that is not a regular file is at the
// lock's path, or the program is asked to stop during the wait) changes
// nothing, and the change fails with the reason: before a purchase, nothing
// is bought then.
//
// An intent holds:
//   "id"          a unique text;
//   "kind"        "purchase" (postage bought for the account), "indicium"
//                 (a piece's postage), "stamp" (a stamp's postage),
//                 "label" (a label bought from the label server) or
//                 "partnerPurchase" (postage bought for the partner label
//                 service's account, which owes no log entry);
//   "amountMils"  the amount charged, in mils (integer);
//   "piece"       the mailing-log entry to write once the charge is known
//                 (a shipment's property list; for a purchase the purchase
//                 entry without its balance);
//   "serialNumber", "ascendingRegister", "controlRegister",
//   "descendingRegister", "pieceCount"
//                 the account's registers of the last valid status reply
//                 before the request (integers, mils where money);
//   "toZip5"      the destination ZIP5 of a domestic piece (the reprint's
//                 check), empty otherwise;
//   "toZip"       the whole destination number a domestic piece's request
//                 carried (11 digits: ZIP5, ZIP4 and the delivery point, as
//                 the indicium holds it; absent in records of earlier
//                 versions, of international pieces and of stamps);
//   "serviceClass", "optionalServices"
//                 the service class and the optional services the request
//                 of a piece or a stamp carried (integers; absent in records
//                 of earlier versions): a piece found again is told apart by
//                 the rate category its indicium carries;
//   "request"     a stamp's request in its keyed form (to keep the stamp
//                 printable once it is settled);
//   "created"     when it was written (date);
//   "searchedThrough"
//                 for a piece or a stamp whose reply was lost: the newest
//                 piece count up to which every newer piece of the account
//                 is known not to be this one (integer; absent until a
//                 settlement has looked), so that the next status goes on
//                 from there;
//   "candidates"  for such a piece or stamp: the piece counts, up to
//                 "searchedThrough", whose reprint agreed with everything its
//                 request sent (an array of integers, in order; absent while
//                 there is none, and in records of earlier versions): the
//                 search goes on past them, and once every newer piece is
//                 fetched those the log does not hold yet decide it;
//   "writerHost", "writerBoot", "writerProcess", "writerProcessStart"
//                 the copy that wrote it, as its data's lock file names it
//                 (ThisCopy.h): its computer's name, the boot of that
//                 computer (its boot id), its process id and the process's
//                 start (absent in records of earlier versions); a copy on
//                 another computer sharing the folder may still be charging
//                 a young record of its own (anotherWriterMayStillBeCharging);
//   "charged"     true once a reply said the charge happened: "piece" then
//                 is the complete entry (indicium bytes and piece count
//                 included) and only the log write is outstanding.
// An intent is written only by the charge gate (ChargeGate.h), the one way a
// request that can charge is sent. It ends in one place each way: the log
// write of the entry that names it (QVShipmentPurchaseRecordsKey, see
// model/MailingLogServices.h) ends a charged one; the gate ends one the
// server refused (nothing was charged); the settlement (PurchaseSettlement.h)
// ends the rest, never logging one whose entry the log holds already.
//
// Main thread only.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// The longest a request that can charge takes from its record: its
// time-out (60 s, the vendor clients' requests) and the longest the charge
// gate lets it wait after its record (ChargeGate::sendMarginMs).
inline constexpr qint64 ChargeRequestLongestMs = 60000 + 60000;

inline const QString PurchaseJournalFileName = QStringLiteral("mailinglog-journal.plist");

// The kinds of intent.
inline const QString PurchaseIntentPurchase = QStringLiteral("purchase");
inline const QString PurchaseIntentIndicium = QStringLiteral("indicium");
inline const QString PurchaseIntentStamp = QStringLiteral("stamp");
inline const QString PurchaseIntentLabel = QStringLiteral("label");
inline const QString PurchaseIntentPartnerPurchase = QStringLiteral("partnerPurchase");

struct PurchaseIntent {
    QString id;
    QString kind;
    qint64 amountMils = 0;
    QVariantMap piece;
    quint32 serialNumber = 0;
    qint64 ascendingRegister = 0;
    qint64 controlRegister = 0;
    qint64 descendingRegister = 0;
    quint32 pieceCount = 0;
    QString toZip5;
    // Empty when not known (see above).
    QString toZip;
    std::optional<qint32> serviceClass;
    qint32 optionalServices = 0;
    QVariantMap request;
    QDateTime created;
    bool charged = false;
    quint32 searchedThrough = 0;
    QList<quint32> candidates;
    // The copy that wrote it (empty in records of earlier versions).
    QString writerHost;
    QString writerBoot;
    qint64 writerProcess = 0;
    qint64 writerProcessStart = 0;

    QVariantMap dictionary() const;
    // Nothing for a dictionary without an id or a known kind.
    static std::optional<PurchaseIntent> fromDictionary(const QVariantMap &dictionary);
};

class PurchaseJournal
{
public:
    // The journal's file; empty without a support folder.
    static QString path();

    // Replaces the stored intent of the same id (false when it cannot).
    static bool update(const PurchaseIntent &intent, QString *error = nullptr);
    // The intents end: their entries are in the mailing log (its write
    // tells, see above), nothing was charged, or they owe no entry. They go
    // and are no longer under way; a journal that cannot be written is said
    // on the console (a logged entry still names its record, and the
    // settlement ends it then) and answered false (error says why).
    static bool end(const QStringList &ids, QString *error = nullptr);
    // The intent's request has ended without a known outcome, or the road
    // that logs its entry has ended: it may be settled from now on.
    static void release(const QString &id);

    // Every stored intent, oldest first; nothing when the file cannot be
    // read (error says why; *damaged tells a file that was read but is no
    // journal: not a property list, or not a list of intents).
    static std::optional<QList<PurchaseIntent>> intents(QString *error = nullptr, bool *damaged = nullptr);
    // Keeps a damaged journal aside, beside the copies kept before it
    // (damagedCopyPath, DurableFile.h: "mailinglog-journal.plist.damaged",
    // ".damaged.2" and on), so that a new journal starts and buying works
    // again; the path of the copy, or nothing (error says why) when the
    // file cannot be moved.
    static std::optional<QString> keepDamagedJournalAside(QString *error = nullptr);
    // Whether a request of this intent is still under way in this process
    // (it is then not settled).
    static bool isUnderWay(const QString &id);
    // Whether this process wrote the intent (else an earlier run left it).
    static bool madeByThisProcess(const QString &id);
    // Whether the intent was written by another copy that may still be
    // charging it: one on another computer (or on this one, while its
    // process of this boot lives, as a copy through another view of a shared
    // folder), for the longest a charge request can take
    // (ChargeRequestLongestMs) from when this process first asked about the
    // record, by this computer's clock that counts a suspend (BootClock.h;
    // the record's date is its writer's clock, which may be off). The
    // writer's gate sends nothing long after its record (ChargeKey), so its
    // request has ended by then. The settlement leaves such a record for a
    // later status instead of judging it. Records without a writer (of
    // earlier versions) and this process's own answer false.
    static bool anotherWriterMayStillBeCharging(const PurchaseIntent &intent);
    // This process as a writer: computer, boot id, process id.
    static void stampWriter(PurchaseIntent &intent);
    // The registers of a reply that charged the account (an indicium
    // reply carries them), newer than the last status until the next one.
    static void noteRegisters(quint32 serialNumber, qint64 ascending, qint64 control, qint64 descending,
                              quint32 pieceCount);
    // Forgets the intents under way, those this process wrote and the
    // registers noted (tests: the program started again).
    static void resetForTesting();
    // Stores an intent as an earlier run left it (tests), or as a request
    // under way in this process has it (written by this process).
    static bool recordForTesting(PurchaseIntent &intent, QString *error = nullptr, bool underWay = false);

private:
    friend class ChargeGate;
    // Writes the intent (a new id is given when it has none); false (error
    // says why) when the file cannot be written or read: nothing may then be
    // bought. The intent counts as under way until release() or end().
    // Registers older than the newest noted (noteRegisters) for the same
    // account are replaced by those. Nothing is written once the data is
    // lost (dataFolderIsHeld, looked at once the turn is had: error gets the
    // loss's text). *writtenAtMs gets when the record was written, by the
    // boot clock.
    static bool begin(PurchaseIntent &intent, QString *error = nullptr, qint64 *writtenAtMs = nullptr);
};
