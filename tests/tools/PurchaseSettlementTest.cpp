// Recorded purchases and their settlement, against the stand-in vendor with
// its after-charge faults (StandInFaults.h): for each charging kind
// (purchase, indicium, stamp), a reply lost after the charge (dropped,
// empty, short, 500) is settled at the next valid status and logged once,
// with the vendor's amount in mils; an intent whose request never charged
// is dropped; a charged reply whose entry never reached the log is logged,
// unless the log holds the piece already. A label of the label server is
// logged with its outcome unknown. Nothing is bought to settle, and every
// settlement is told.
#include "model/QVShipment.h"
#include "platform/BootClock.h"
#include "platform/Decimal.h"
#include "platform/DurableFile.h"
#include "platform/HttpClient.h"
#include "platform/PropertyList.h"
#include "services/ChargeGate.h"
#include "services/PurchaseJournal.h"
#include "services/PurchaseSettlement.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOIndiciumRequest.h"
#include "services/QVRHOResponse.h"
#include "services/QVRHOStampIndiciumRequest.h"
#include "services/QVShipmentRHOExtras.h"

#include "../services/LabelServerTestSupport.h"
#include "ConsoleCapture.h"
#include "FakeMailingLog.h"
#include "RecordingDialogs.h"
#include "StandInFixture.h"
#include "TestFiles.h"
#include "ThroughChargeGate.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvane::test;

namespace {

const QString kFirstClass = QStringLiteral("QVUSPSFirstClassMail");
const QString kLetter = QStringLiteral("QVUSPSLetterSize");

class PurchaseSettlementTest : public StandInFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StandInFixture::SetUp());
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        takePurchaseSettlementNotes();
        setMailingLog(log);
    }
    void TearDown() override
    {
        setBootClockAheadForTesting(0);
        if (postage) {
            EXPECT_TRUE(postage->waitForReceipts(10000));
        }
        setMailingLog(nullptr);
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        StandInFixture::TearDown();
    }

    void loseNextCharge(const QString &fault)
    {
        ASSERT_EQ(control(QStringLiteral("/standins/control/fault?service=postage&fault=lost-") + fault), 200);
    }

    // The intent of a request as it stands before it is sent, with the
    // registers of a fresh status.
    PurchaseIntent intentBeforeRequest(const QString &kind, qint64 mils)
    {
        const auto status = postage->status();
        EXPECT_TRUE(status && status->returnCode() == 1);
        PurchaseIntent intent;
        intent.kind = kind;
        intent.amountMils = mils;
        intent.serialNumber = status->serialNumber();
        intent.ascendingRegister = status->ascendingRegister();
        intent.controlRegister = status->controlRegister();
        intent.descendingRegister = status->descendingRegister();
        intent.pieceCount = status->piececount();
        if (kind == PurchaseIntentStamp)
            intent.piece = {{QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOTessaroTransaction},
                            {QVShipmentPriceKey, QStringLiteral("0.49")}};
        EXPECT_TRUE(PurchaseJournal::recordForTesting(intent, nullptr, true));
        return intent;
    }

    std::shared_ptr<QVRHOStampIndiciumRequest> stampRequest()
    {
        return QVRHOStampIndiciumRequest::stampRequestWithPostageAmount(Decimal::fromString(QStringLiteral("0.49")),
                                                                        kFirstClass, 1, kLetter);
    }

    // A priced domestic piece ($7.95).
    static QVShipment piece()
    {
        QVariantMap values = domesticShipmentDictionary();
        values.insert(QVShipmentPriceKey, QStringLiteral("7.95"));
        return QVShipment(values);
    }

    // The amounts the log holds for the account's pieces, in mils, by piece
    // count; and the vendor's unrefunded pieces likewise.
    QMap<quint32, qint64> loggedPieces() const
    {
        QMap<quint32, qint64> pieces;
        for (const QVariantMap &record : log->records) {
            const quint32 count = quint32(record.value(QVUSPSShipmentRHOPieceCountKey).toLongLong());
            if (count == 0)
                continue;
            // The log keeps the piece's price (never its indicium bytes).
            const std::optional<Decimal> price = Decimal::parse(record.value(QVShipmentPriceKey).toString());
            pieces.insert(count, price ? price->toMils().value_or(-1) : -1);
        }
        return pieces;
    }
    QMap<quint32, qint64> vendorPieces() const
    {
        QMap<quint32, qint64> pieces;
        for (const StandInVendor::Piece &p : demo().pieces)
            if (!p.refunded)
                pieces.insert(p.number, p.amountMils);
        return pieces;
    }
    QList<QVariantMap> purchases() const
    {
        QList<QVariantMap> found;
        for (const QVariantMap &record : log->records)
            if (record.value(QVUSPSShipmentRHOTransactionTypeKey).toString() == QVUSPSShipmentRHOPurchaseTransaction)
                found << record;
        return found;
    }

    // Stamps of $0.49 that others bought, never logged (their records end
    // with their requests).
    void buyUnloggedStamps(int count)
    {
        for (int i = 0; i < count; ++i) {
            const auto reply = throughChargeGate(
                [&](const ChargeKey &key) { return postage->createStampIndicium(key, stampRequest()); });
            ASSERT_TRUE(reply && reply->returnCode() == 1);
        }
    }

    // Refunds a piece through the label server's refund by number, as the
    // vendor's web site or another program would: the postage goes back on
    // the balance and off the ascending register.
    bool refundByLabelServer(quint32 pieceNumber)
    {
        const QString document = QStringLiteral("<RefundRequest><AccountID>%1</AccountID><PassPhrase>%2</PassPhrase>"
                                                "<RefundList><PieceID>%3</PieceID></RefundList></RefundRequest>")
                                     .arg(StandInServers::demoAccountNumber(), StandInServers::demoPassPhrase())
                                     .arg(pieceNumber);
        HttpRequest request;
        request.url = QUrl(servers.frontBaseUrl() + QStringLiteral("/VLS/VLSServices.cfc?method=RefundRequest"));
        request.method = "POST";
        request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        request.body = "XMLInput=" + QUrl::toPercentEncoding(document);
        request.timeoutMilliseconds = 10000;
        const std::optional<HttpResponse> reply = sendHttpRequest(request);
        return reply && reply->statusCode == 200 && reply->body.contains("<IsApproved>YES</IsApproved>");
    }

    std::shared_ptr<FakeMailingLog> log = std::make_shared<FakeMailingLog>();
    DialogsScope dialogs;
};

// A purchase whose reply is lost after the charge: the status asked at once
// sees the control register grown by its amount, which another client's
// purchase or a refund would also do. It is told as "may have been
// charged", with the growth and where to look, never logged as this
// computer's purchase, and settled once.
TEST_F(PurchaseSettlementTest, APurchaseWhoseReplyIsLostAfterTheChargeIsToldAsMayHaveBeenChargedOnce)
{
    for (const QString &fault :
         {QStringLiteral("drop"), QStringLiteral("empty"), QStringLiteral("short"), QStringLiteral("500")}) {
        SCOPED_TRACE(qPrintable(fault));
        log->records.clear();
        dialogs->alerts.clear();
        const qint64 before = demo().descendingRegister;
        loseNextCharge(fault);
        const RecordedPurchase purchase = buyPostageRecorded(*postage, 25000);
        EXPECT_EQ(purchase.outcome, ChargeOutcome::Unknown);
        EXPECT_TRUE(purchase.settled) << qPrintable(purchase.message);
        EXPECT_FALSE(purchase.settledCharged);
        EXPECT_TRUE(purchase.settledMayHaveBeenCharged);
        EXPECT_EQ(demo().descendingRegister, before + 25000) << "bought once";
        EXPECT_TRUE(purchases().isEmpty()) << "never logged as this computer's purchase";
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
        ASSERT_EQ(dialogs->alerts.size(), 1);
        const QString told = dialogs->alerts.first().informativeText;
        EXPECT_TRUE(told.contains(QStringLiteral("may have been charged"))) << qPrintable(told);
        EXPECT_TRUE(told.contains(QStringLiteral("control register has grown by $25.00"))) << qPrintable(told);
        EXPECT_TRUE(told.contains(QStringLiteral("transaction log"))) << qPrintable(told);
        EXPECT_FALSE(told.contains(QStringLiteral("was charged"))) << qPrintable(told);
        EXPECT_TRUE(purchase.message.contains(QStringLiteral("may have been charged"))) << qPrintable(purchase.message);
        // Later statuses settle nothing more.
        takePurchaseSettlementNotes();
        postage->status();
        EXPECT_TRUE(purchases().isEmpty());
        EXPECT_TRUE(takePurchaseSettlementNotes().isEmpty());
    }
}

// A record another copy began (a copy on another computer sharing the
// folder) and whose request may still be under way is not judged: the
// settlement leaves it, untold, for a later status, for the longest a
// charge request takes from when this copy first saw it, by its own clock
// (the record's date is the other computer's clock, which may run behind);
// after that it is settled as any record left.
TEST_F(PurchaseSettlementTest, ARecordOfAnotherComputersCopyIsLeftForALaterStatus)
{
    for (const bool writerClockBehind : {false, true}) {
        SCOPED_TRACE(writerClockBehind ? "its computer's clock runs behind by more than a request takes"
                                       : "its computer's clock agrees");
        dialogs->alerts.clear();
        log->records.clear();
        PurchaseIntent intent = intentBeforeRequest(PurchaseIntentPurchase, 4000);
        intent.writerHost = QStringLiteral("other-computer");
        intent.writerBoot = QStringLiteral("its-boot");
        intent.writerProcess = 4242;
        intent.created =
            QDateTime::currentDateTime().addMSecs(writerClockBehind ? -(ChargeRequestLongestMs + 5000) : -5000);
        ASSERT_TRUE(PurchaseJournal::update(intent));
        PurchaseJournal::release(intent.id); // not this process's request
        takePurchaseSettlementNotes();
        const auto kept = [&] {
            const std::optional<QList<PurchaseIntent>> left = PurchaseJournal::intents();
            return left && std::any_of(left->cbegin(), left->cend(), [&](const PurchaseIntent &stored) {
                       return stored.id == intent.id;
                   });
        };
        const auto told = [&] { return !dialogs->alerts.isEmpty() || !takePurchaseSettlementNotes().isEmpty(); };

        // First seen now, and again just before the longest is over.
        postage->status();
        EXPECT_TRUE(kept());
        EXPECT_FALSE(told()) << "nothing is said of a charge under way";
        setBootClockAheadForTesting(ChargeRequestLongestMs - 2000);
        postage->status();
        EXPECT_TRUE(kept());
        EXPECT_FALSE(told());
        EXPECT_TRUE(purchases().isEmpty());

        // Seen longer ago than a request takes: judged, not charged (the
        // vendor never saw it), and said so.
        setBootClockAheadForTesting(ChargeRequestLongestMs + 1000);
        postage->status();
        EXPECT_FALSE(kept());
        EXPECT_TRUE(told());
        setBootClockAheadForTesting(0);
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
    }
}

TEST_F(PurchaseSettlementTest, ChargedAndUnchargedIntentsOfEveryKindAreSettledOnceAtTheNextStatus)
{
    struct Case {
        QString kind;
        bool charged;
    };
    const QList<Case> cases{{PurchaseIntentPurchase, true}, {PurchaseIntentPurchase, false},
                            {PurchaseIntentIndicium, true}, {PurchaseIntentIndicium, false},
                            {PurchaseIntentStamp, true},    {PurchaseIntentStamp, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.kind + (c.charged ? QStringLiteral(" charged") : QStringLiteral(" not charged"))));
        log->records.clear();
        dialogs->alerts.clear();
        const StandInVendor::Account before = demo();
        qint64 mils = 25000;
        if (c.kind == PurchaseIntentPurchase) {
            PurchaseIntent intent = intentBeforeRequest(c.kind, mils);
            if (c.charged) {
                loseNextCharge(QStringLiteral("drop"));
                EXPECT_FALSE(throughChargeGate([&](const ChargeKey &key) { return postage->postageBuy(key, mils); }));
            }
            PurchaseJournal::release(intent.id);
        } else if (c.kind == PurchaseIntentIndicium) {
            QVShipment shipment = piece();
            mils = QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment)->amountMils().value_or(0);
            ASSERT_GT(mils, 0);
            if (c.charged) {
                loseNextCharge(QStringLiteral("empty"));
                EXPECT_FALSE(postage->indiciumDataWithShipment(shipment));
                EXPECT_TRUE(postage->lastErrorDescription().contains(QStringLiteral("settled")));
            } else {
                // Recorded, and the program ended before the request left.
                PurchaseIntent intent = intentBeforeRequest(c.kind, mils);
                intent.piece = shipment.plist();
                intent.toZip5 = QStringLiteral("97201");
                PurchaseJournal::update(intent);
                PurchaseJournal::release(intent.id);
            }
        } else {
            mils = 490;
            PurchaseIntent intent = intentBeforeRequest(c.kind, mils);
            if (c.charged) {
                loseNextCharge(QStringLiteral("short"));
                EXPECT_FALSE(throughChargeGate(
                    [&](const ChargeKey &key) { return postage->createStampIndicium(key, stampRequest()); }));
            }
            PurchaseJournal::release(intent.id);
        }
        ASSERT_EQ(PurchaseJournal::intents()->size(), 1);
        const StandInVendor::Account charged = demo();
        EXPECT_EQ(charged.controlRegister() - before.controlRegister(),
                  c.kind == PurchaseIntentPurchase && c.charged ? mils : 0);
        EXPECT_EQ(charged.pieceCount - before.pieceCount, c.kind != PurchaseIntentPurchase && c.charged ? 1u : 0u);

        dialogs->alerts.clear();
        const auto status = postage->status();
        ASSERT_TRUE(status && status->returnCode() == 1);
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
        ASSERT_EQ(dialogs->alerts.size(), 1) << "every settlement is told";
        const QString told = dialogs->alerts.first().informativeText;
        EXPECT_EQ(told.contains(QStringLiteral("not charged")), !c.charged) << qPrintable(told);
        // A purchase is never found charged from the registers alone.
        const bool mayHave = c.kind == PurchaseIntentPurchase && c.charged;
        EXPECT_EQ(told.contains(QStringLiteral("may have been charged")), mayHave) << qPrintable(told);
        const QStringList notes = takePurchaseSettlementNotes();
        EXPECT_EQ(notes.size(), 1);

        // Nothing was bought to settle.
        EXPECT_EQ(demo().controlRegister(), charged.controlRegister());
        EXPECT_EQ(demo().pieceCount, charged.pieceCount);
        if (!c.charged || mayHave) {
            EXPECT_TRUE(log->records.isEmpty());
            continue;
        }
        ASSERT_EQ(log->records.size(), 1);
        const QVariantMap &entry = log->records.first();
        const quint32 number = charged.pieceCount;
        EXPECT_EQ(entry.value(QVUSPSShipmentRHOPieceCountKey).toLongLong(), qint64(number));
        EXPECT_EQ(demo().pieces.value(number).reprints, 1) << "fetched again with the reprint";
        EXPECT_EQ(loggedPieces().value(number), vendorPieces().value(number));
    }
}

TEST_F(PurchaseSettlementTest, AnIndiciumIsMatchedByAmountAndZIPAndNeverTakesAPieceTheLogHolds)
{
    // Pieces 1 and 2 (the same amount, both logged) are not the intent's
    // piece, although its registers are older than both; piece 3, whose
    // reply was lost, is. An intent to another ZIP5 matches none.
    QVShipment first = piece();
    ASSERT_TRUE(postage->indiciumDataWithShipment(first));
    log->writeShipmentToLog(first);
    QVShipment second = piece();
    ASSERT_TRUE(postage->indiciumDataWithShipment(second));
    log->writeShipmentToLog(second);
    PurchaseJournal::resetForTesting();
    QFile::remove(PurchaseJournal::path());
    const qint64 mils = QVRHOIndiciumRequest::indiciumRequestWithShipment(second)->amountMils().value_or(0);

    PurchaseIntent intent = intentBeforeRequest(PurchaseIntentIndicium, mils);
    intent.pieceCount = 0; // registers older than both pieces
    intent.toZip5 = QStringLiteral("97201");
    intent.piece = piece().plist();
    ASSERT_TRUE(PurchaseJournal::update(intent));
    PurchaseJournal::release(intent.id);
    // Another destination: no piece of the vendor matches, nothing logged.
    PurchaseIntent elsewhere = intentBeforeRequest(PurchaseIntentIndicium, mils);
    elsewhere.pieceCount = 0;
    elsewhere.toZip5 = QStringLiteral("10001");
    elsewhere.piece = piece().plist();
    ASSERT_TRUE(PurchaseJournal::update(elsewhere));
    PurchaseJournal::release(elsewhere.id);

    loseNextCharge(QStringLiteral("500"));
    QVShipment third = piece();
    EXPECT_FALSE(postage->indiciumDataWithShipment(third)); // its own intent
    postage->status();
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
    ASSERT_EQ(log->records.size(), 3);
    EXPECT_EQ(log->records.last().value(QVUSPSShipmentRHOPieceCountKey).toLongLong(), 3);
    EXPECT_EQ(loggedPieces(), vendorPieces()) << "the log and the vendor agree";
    EXPECT_EQ(demo().pieces.value(1).reprints + demo().pieces.value(2).reprints, 0)
        << "logged pieces are not fetched again";
    const QStringList notes = takePurchaseSettlementNotes();
    ASSERT_EQ(notes.size(), 3);
    EXPECT_EQ(notes.filter(QStringLiteral("not charged")).size(), 2);
}

// A piece or a stamp whose reply was lost, while the vendor refuses to send
// its piece again (with a code, or none): the refusal tells nothing of the
// piece, so its record stays, told once as not settled yet (the code only
// when the vendor gave one), and nothing is logged; the next status, which
// the vendor answers, logs it once, and the log and the vendor agree.
TEST_F(PurchaseSettlementTest, APieceOrStampWhoseReprintIsRefusedIsKeptUntilTheVendorSendsIt)
{
    const struct {
        QString kind;
        int code;
    } cases[] = {{PurchaseIntentIndicium, 0},
                 {PurchaseIntentIndicium, 1003},
                 {PurchaseIntentStamp, 0},
                 {PurchaseIntentStamp, 1003}};
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(QStringLiteral("%1, code %2").arg(c.kind).arg(c.code)));
        log->records.clear();
        dialogs->alerts.clear();
        takePurchaseSettlementNotes();
        const bool stamp = c.kind == PurchaseIntentStamp;
        const QVShipment shipment = piece();
        const std::shared_ptr<QVRHOIndiciumRequest> request = stamp
            ? std::shared_ptr<QVRHOIndiciumRequest>(stampRequest())
            : QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment);
        const qint64 mils = request->amountMils().value_or(0);
        ASSERT_GT(mils, 0);
        PurchaseIntent intent = intentBeforeRequest(c.kind, mils);
        if (!stamp) {
            intent.piece = shipment.plist();
            intent.toZip5 = QStringLiteral("97201");
            ASSERT_TRUE(PurchaseJournal::update(intent));
        }
        loseNextCharge(QStringLiteral("empty"));
        EXPECT_FALSE(throughChargeGate([&](const ChargeKey &key) { return postage->createIndicium(key, request); }));
        PurchaseJournal::release(intent.id);
        const quint32 number = demo().pieceCount;
        ASSERT_EQ(number, intent.pieceCount + 1) << "charged";

        ASSERT_EQ(control(QStringLiteral("/standins/control/fault?service=postage&fault=refuse&request=reprint&code=%1")
                              .arg(c.code)),
                  200);
        std::optional<ConsoleCapture> console(std::in_place);
        ASSERT_TRUE(postage->status());
        const QStringList lines = console->lines();
        console.reset();
        EXPECT_TRUE(log->records.isEmpty()) << "logged with no copy of the piece";
        ASSERT_EQ(PurchaseJournal::intents()->size(), 1) << "its record is kept for the next status";
        const QStringList notes = takePurchaseSettlementNotes();
        ASSERT_EQ(notes.size(), 1);
        const QString refusal =
            c.code ? QStringLiteral("again (error %1").arg(c.code) : QStringLiteral("again, so whether");
        EXPECT_TRUE(notes.first().contains(
            QStringLiteral("is not settled yet: the vendor refused to send piece %1 %2").arg(number).arg(refusal)))
            << qPrintable(notes.first());
        EXPECT_TRUE(notes.first().contains(QStringLiteral(", so whether it was charged is not known.")))
            << qPrintable(notes.first());
        EXPECT_FALSE(notes.first().contains(QStringLiteral("error 0"))) << qPrintable(notes.first());
        EXPECT_FALSE(notes.first().contains(QStringLiteral("not charged"))) << qPrintable(notes.first());
        EXPECT_TRUE(lines.contains(
            (stamp ? QStringLiteral("Stamp not settled yet: ") : QStringLiteral("Piece not settled yet: ")) +
            notes.first()))
            << qPrintable(lines.join(QLatin1Char('\n')));
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_EQ(dialogs->alerts.first().messageText,
                  stamp ? QStringLiteral("A stamp is not settled yet.")
                        : QStringLiteral("A piece is not settled yet."));

        // The next status: the vendor sends the piece, logged once.
        ASSERT_TRUE(postage->status());
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
        ASSERT_EQ(log->records.size(), 1);
        EXPECT_EQ(log->records.first().value(QVUSPSShipmentRHOPieceCountKey).toLongLong(), qint64(number));
        EXPECT_EQ(loggedPieces().value(number), vendorPieces().value(number));
        const QStringList later = takePurchaseSettlementNotes();
        ASSERT_EQ(later.size(), 1);
        EXPECT_TRUE(later.first().contains(QStringLiteral("was charged although its reply was lost")))
            << qPrintable(later.first());
        ASSERT_TRUE(postage->status());
        EXPECT_EQ(log->records.size(), 1);
        EXPECT_TRUE(takePurchaseSettlementNotes().isEmpty());
    }
}

// A record is called charged or not charged only on proof: the vendor sent
// its piece again, the piece count did not grow past it, every newer piece
// is known and none is it, or (a purchase) the control register, which
// never goes down, grew by less than its amount. The registers say nothing
// more: a refund lowers the ascending register, another client's purchase
// or a refund grows the control register, and a logged entry that does not
// name the account (a partner label) is no piece of it. A record that
// cannot be settled yet is kept, told once as not settled with where to
// look, and each status goes on from where the last one stopped, so that
// it ends.
TEST_F(PurchaseSettlementTest, ARecordIsCalledChargedOrNotChargedOnlyOnProof)
{
    constexpr qint64 kPurchaseMils = 5000;
    struct Case {
        const char *name;
        QString kind; // PurchaseIntentIndicium (a letter) or PurchaseIntentPurchase
        // Stamps of others bought after the record's status and before its
        // request, and after its request (never logged, so fetched again).
        int stampsBefore = 0;
        int stampsAfter = 0;
        // The vendor charged the record and lost its reply (else the
        // program ended before the request left).
        bool charged = false;
        // What happens before the next status: another piece, logged
        // before the record, refunded by the label server, or by the
        // postage server; a partner label logged with the letter's piece
        // count as its number; another client buys postage.
        bool labelServerRefund = false;
        bool postageRefund = false;
        bool partnerLabel = false;
        bool othersPurchase = false;
        bool refuseReprintOnce = false;
        // How many statuses keep the record before one ends it, and what
        // that one says.
        int kept = 0;
        QString ending;
    };
    const QString charged = QStringLiteral("was charged although its reply was lost");
    const QString notCharged = QStringLiteral("was not charged");
    const QString mayHave = QStringLiteral("may have been charged");
    const QList<Case> cases{
        {.name = "letter, an earlier piece refunded by the label server, reprint refused once",
         .kind = PurchaseIntentIndicium,
         .charged = true,
         .labelServerRefund = true,
         .refuseReprintOnce = true,
         .kept = 1,
         .ending = charged},
        {.name = "letter, a partner label logged with its piece count, reprint refused once",
         .kind = PurchaseIntentIndicium,
         .charged = true,
         .partnerLabel = true,
         .refuseReprintOnce = true,
         .kept = 1,
         .ending = charged},
        {.name = "letter never sent, a partner label logged with the next piece count",
         .kind = PurchaseIntentIndicium,
         .stampsAfter = 1,
         .partnerLabel = true,
         .ending = notCharged},
        {.name = "letter beyond one status's reach",
         .kind = PurchaseIntentIndicium,
         .stampsBefore = 54,
         .charged = true,
         .kept = 1,
         .ending = charged},
        {.name = "letter never sent, more newer pieces than one status fetches",
         .kind = PurchaseIntentIndicium,
         .stampsAfter = 60,
         .kept = 1,
         .ending = notCharged},
        {.name = "purchase never sent, another client's purchase",
         .kind = PurchaseIntentPurchase,
         .othersPurchase = true,
         .ending = mayHave},
        {.name = "purchase never sent, a refund",
         .kind = PurchaseIntentPurchase,
         .postageRefund = true,
         .ending = mayHave},
        {.name = "purchase never sent, a piece refunded by the label server",
         .kind = PurchaseIntentPurchase,
         .labelServerRefund = true,
         .ending = notCharged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log->records.clear();
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        ASSERT_EQ(control(QStringLiteral("/standins/control/account?number=%1&balance=100000000")
                              .arg(StandInServers::demoAccountNumber())),
                  200);
        ASSERT_TRUE(postage->status());
        takePurchaseSettlementNotes();
        // An earlier piece of the account, logged.
        QVShipment earlier = piece();
        ASSERT_TRUE(postage->indiciumDataWithShipment(earlier));
        ASSERT_TRUE(log->writeShipmentToLog(earlier));
        const quint32 earlierPiece = demo().pieceCount;
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();

        const bool letter = c.kind == PurchaseIntentIndicium;
        const QVShipment shipment = piece();
        const std::shared_ptr<QVRHOIndiciumRequest> request =
            QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment);
        const qint64 mils = letter ? request->amountMils().value_or(0) : kPurchaseMils;
        ASSERT_GT(mils, 0);
        PurchaseIntent intent = intentBeforeRequest(c.kind, mils);
        if (letter) {
            intent.piece = shipment.plist();
            intent.toZip5 = QStringLiteral("97201");
            ASSERT_TRUE(PurchaseJournal::update(intent));
        }
        buyUnloggedStamps(c.stampsBefore);
        if (c.charged) {
            loseNextCharge(QStringLiteral("empty"));
            EXPECT_FALSE(
                throughChargeGate([&](const ChargeKey &key) { return postage->createIndicium(key, request); }));
            ASSERT_EQ(demo().pieceCount, intent.pieceCount + quint32(c.stampsBefore) + 1) << "charged";
        }
        PurchaseJournal::release(intent.id);
        const quint32 recordPiece = demo().pieceCount + 1 - (c.charged ? 1 : 0);
        buyUnloggedStamps(c.stampsAfter);

        if (c.labelServerRefund) {
            ASSERT_TRUE(refundByLabelServer(earlierPiece));
        }
        if (c.postageRefund) {
            const auto refund = postage->electronicRefund(earlierPiece);
            ASSERT_TRUE(refund && refund->returnCode() == 1);
        }
        if (c.partnerLabel) {
            ASSERT_TRUE(log->writeShipmentToLog(QVShipment(QVariantMap{
                {QVUSPSShipmentOriginServerKey, QVUSPSShipmentOriginBriskoOne},
                {QVUSPSShipmentRHOPieceCountKey, QString::number(recordPiece)},
                {QVShipmentPriceKey, QStringLiteral("26.35")},
            })));
        }
        if (c.othersPurchase) {
            ASSERT_EQ(control(QStringLiteral("/standins/control/account?number=%1&balance=%2")
                                  .arg(StandInServers::demoAccountNumber())
                                  .arg(demo().descendingRegister + kPurchaseMils)),
                      200);
        }
        if (c.refuseReprintOnce) {
            ASSERT_EQ(
                control(QStringLiteral("/standins/control/fault?service=postage&fault=refuse&request=reprint&code=0")),
                200);
        }
        const qsizetype entries = log->records.size();

        for (int status = 0; status < c.kept; ++status) {
            SCOPED_TRACE(status);
            dialogs->alerts.clear();
            ASSERT_TRUE(postage->status());
            ASSERT_EQ(PurchaseJournal::intents()->size(), 1) << "the record is kept";
            EXPECT_EQ(log->records.size(), entries) << "nothing is logged";
            const QStringList notes = takePurchaseSettlementNotes();
            if (status > 0) {
                EXPECT_TRUE(notes.isEmpty()) << "told once a run: " << qPrintable(notes.join(QLatin1Char('|')));
                continue;
            }
            ASSERT_EQ(notes.size(), 1);
            EXPECT_TRUE(notes.first().contains(QStringLiteral("is not settled yet"))) << qPrintable(notes.first());
            EXPECT_TRUE(notes.first().contains(QStringLiteral("transaction log"))) << qPrintable(notes.first());
            EXPECT_FALSE(notes.first().contains(QStringLiteral("not charged"))) << qPrintable(notes.first());
            EXPECT_FALSE(notes.first().contains(QStringLiteral("charged although"))) << qPrintable(notes.first());
            if (c.stampsBefore + c.stampsAfter > 50) {
                EXPECT_TRUE(notes.first().contains(QStringLiteral("from piece %1 on").arg(intent.pieceCount + 51)))
                    << qPrintable(notes.first());
            }
        }

        dialogs->alerts.clear();
        ASSERT_TRUE(postage->status());
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty()) << "the record ends";
        const QStringList notes = takePurchaseSettlementNotes();
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes.first().contains(c.ending)) << qPrintable(notes.first());
        if (c.ending != charged) {
            EXPECT_FALSE(notes.first().contains(QStringLiteral("was charged"))) << qPrintable(notes.first());
            EXPECT_EQ(log->records.size(), entries) << "nothing is logged";
        } else {
            ASSERT_EQ(log->records.size(), entries + 1) << "logged once";
            EXPECT_EQ(log->records.last().value(QVUSPSShipmentRHOPieceCountKey).toLongLong(), qint64(recordPiece));
            EXPECT_EQ(log->records.last().value(QVUSPSShipmentRHOAccountKey).toLongLong(),
                      StandInServers::demoAccountNumber().toLongLong());
        }
        if (c.ending == mayHave) {
            EXPECT_TRUE(purchases().isEmpty()) << "never logged as this computer's purchase";
            EXPECT_TRUE(notes.first().contains(QStringLiteral("control register has grown by")))
                << qPrintable(notes.first());
            EXPECT_TRUE(notes.first().contains(QStringLiteral("transaction log"))) << qPrintable(notes.first());
        }
        ASSERT_TRUE(postage->status());
        EXPECT_TRUE(takePurchaseSettlementNotes().isEmpty()) << "settled once";
    }
}

TEST_F(PurchaseSettlementTest, AChargedEntryThatNeverReachedTheLogIsLoggedOnce)
{
    QVShipment shipment = piece();
    ASSERT_TRUE(postage->indiciumDataWithShipment(shipment));
    const QString id = purchaseRecordsOfEntry(shipment).value(0);
    ASSERT_FALSE(id.isEmpty());
    std::optional<QList<PurchaseIntent>> intents = PurchaseJournal::intents();
    ASSERT_EQ(intents->size(), 1);
    EXPECT_TRUE(intents->first().charged);
    // While its caller has not logged it, the intent is under way.
    postage->status();
    EXPECT_EQ(PurchaseJournal::intents()->size(), 1);
    EXPECT_TRUE(log->records.isEmpty());

    // The program ends before the log write: at the next run the entry is
    // logged from the journal.
    PurchaseJournal::resetForTesting();
    postage->status();
    ASSERT_EQ(log->records.size(), 1);
    EXPECT_EQ(log->records.first().value(QVUSPSShipmentRHOPieceCountKey).toLongLong(), 1);
    EXPECT_EQ(loggedPieces(), vendorPieces());
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());

    // Logged by its caller and ended before the intent went: dropped, never
    // logged twice.
    PurchaseIntent again = intents->first();
    again.id = id + QStringLiteral("-again");
    ASSERT_TRUE(PurchaseJournal::recordForTesting(again));
    PurchaseJournal::release(again.id);
    postage->status();
    EXPECT_EQ(log->records.size(), 1);
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
}

// The program killed after an entry reached the log and before its intent
// left the journal (the journal put back as it stood at the log write): the
// next status finds the entry, says it was charged and logs nothing more.
TEST_F(PurchaseSettlementTest, AnIntentWhoseEntryReachedTheLogIsNeverSettledAgain)
{
    struct Case {
        const char *name;
        QString kind;
        QString fault; // empty: the reply comes
    };
    const QList<Case> cases{{"purchase answered", PurchaseIntentPurchase, QString()},
                            {"letter settled by a reprint", PurchaseIntentIndicium, QStringLiteral("empty")},
                            {"stamp settled by a reprint", PurchaseIntentStamp, QStringLiteral("short")}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log->records.clear();
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        QByteArray atLogWrite;
        log->afterWrite = [&atLogWrite] {
            QFile journal(PurchaseJournal::path());
            if (atLogWrite.isEmpty() && journal.open(QIODevice::ReadOnly))
                atLogWrite = journal.readAll();
        };
        if (!c.fault.isEmpty())
            loseNextCharge(c.fault);
        if (c.kind == PurchaseIntentPurchase) {
            const RecordedPurchase purchase = buyPostageRecorded(*postage, 7770);
            EXPECT_TRUE(purchase.logged) << qPrintable(purchase.message);
        } else if (c.kind == PurchaseIntentIndicium) {
            QVShipment shipment = piece();
            EXPECT_FALSE(postage->indiciumDataWithShipment(shipment));
            postage->status();
        } else {
            PurchaseIntent intent = intentBeforeRequest(c.kind, 490);
            EXPECT_FALSE(throughChargeGate(
                [&](const ChargeKey &key) { return postage->createStampIndicium(key, stampRequest()); }));
            PurchaseJournal::release(intent.id);
            postage->status();
        }
        log->afterWrite = nullptr;
        ASSERT_EQ(log->records.size(), 1);
        ASSERT_TRUE(PurchaseJournal::intents()->isEmpty());
        ASSERT_FALSE(atLogWrite.isEmpty()) << "the journal held the intent when its entry was logged";

        // Killed there, and started again.
        QFile journal(PurchaseJournal::path());
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.write(atLogWrite);
        journal.close();
        PurchaseJournal::resetForTesting();
        takePurchaseSettlementNotes();
        const StandInVendor::Account before = demo();
        postage->status();
        const QStringList notes = takePurchaseSettlementNotes();
        ASSERT_EQ(notes.size(), 1);
        EXPECT_FALSE(notes.first().contains(QStringLiteral("not charged"))) << qPrintable(notes.first());
        EXPECT_FALSE(notes.first().contains(QStringLiteral("buy it again"))) << qPrintable(notes.first());
        EXPECT_TRUE(notes.first().contains(QStringLiteral("was charged"))) << qPrintable(notes.first());
        EXPECT_EQ(log->records.size(), 1) << "logged once";
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
        EXPECT_EQ(demo().controlRegister(), before.controlRegister());
        EXPECT_EQ(demo().pieceCount, before.pieceCount);
        if (c.kind != PurchaseIntentPurchase) {
            const quint32 number = demo().pieceCount;
            EXPECT_EQ(loggedPieces(), (QMap<quint32, qint64>{{number, vendorPieces().value(number)}}));
        }
    }
}

// A journal that cannot be read stops the purchase before anything is
// sent, and the caller's message says so once.
TEST_F(PurchaseSettlementTest, APurchaseTheJournalCannotRecordIsNotSentAndSaysWhyOnce)
{
    QFile journal(PurchaseJournal::path());
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    journal.write("not a property list");
    journal.close();
    const StandInVendor::Account before = demo();
    const RecordedPurchase purchase = buyPostageRecorded(*postage, 5000);
    EXPECT_EQ(purchase.outcome, ChargeOutcome::NotSent);
    EXPECT_EQ(purchase.message.count(QStringLiteral("could not be recorded before buying")), 1)
        << qPrintable(purchase.message);
    EXPECT_TRUE(purchase.message.contains(QStringLiteral("cannot be read"))) << qPrintable(purchase.message);
    EXPECT_EQ(demo().controlRegister(), before.controlRegister()) << "nothing bought";
    EXPECT_TRUE(log->records.isEmpty());

    // A piece's postage likewise: the reason is said in words, with no
    // error code of a server (none answered).
    QVShipment shipment = piece();
    EXPECT_FALSE(postage->indiciumDataWithShipment(shipment));
    EXPECT_EQ(postage->lastErrorCode(), QString()) << qPrintable(postage->lastErrorCode());
    EXPECT_TRUE(postage->lastErrorDescription().contains(QStringLiteral("could not be recorded before buying")))
        << qPrintable(postage->lastErrorDescription());
    EXPECT_EQ(demo().pieceCount, before.pieceCount) << "nothing bought";
    QFile::remove(PurchaseJournal::path());
}

// A damaged journal (not a property list, or no list of intents) found at
// the sign-in is told in an alert: where the file is kept, that a payment
// whose reply was lost may be missing from the mailing log, and the vendor's
// transaction log. The file is kept aside, numbered one above the copies of
// earlier damages (none written over), and a new journal starts: buying
// works again, and the next sign-in tells nothing.
TEST_F(PurchaseSettlementTest, ADamagedJournalIsToldAtTheSignInKeptAsideAndBuyingWorksAgain)
{
    const QString journal = PurchaseJournal::path();
    const struct {
        const char *name;
        QByteArray content;
        QStringList keptBefore;
        QString keptAs;
    } cases[] = {
        {"not a property list", "bplist00 cut short", {}, journal + QStringLiteral(".damaged")},
        {"a dictionary, not a list",
         *writeBinaryPropertyList(QVariantMap{{QStringLiteral("id"), QStringLiteral("x")}}),
         {journal + QStringLiteral(".damaged"), journal + QStringLiteral(".damaged.3")},
         journal + QStringLiteral(".damaged.4")},
    };
    const std::optional<QUrl> vendorLog = postage->logURL();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->alerts.clear();
        log->records.clear();
        takePurchaseSettlementNotes();
        for (const QString &earlier : c.keptBefore)
            ASSERT_TRUE(writeFileDurably(earlier, earlier.toUtf8()));
        ASSERT_TRUE(writeFileDurably(journal, c.content));

        ASSERT_TRUE(
            postage->tryNewUseridPassword(StandInServers::demoAccountNumber(), StandInServers::demoPassPhrase()));
        ASSERT_EQ(dialogs->alerts.size(), 1);
        const Alert &alert = dialogs->alerts.first();
        EXPECT_EQ(alert.messageText, QStringLiteral("The purchase journal is damaged."));
        const QString text = alert.informativeText;
        EXPECT_TRUE(text.contains(QStringLiteral("kept as \"%1\"").arg(c.keptAs))) << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("A payment whose reply was lost may be missing from the mailing log")))
            << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("transaction log"))) << qPrintable(text);
        if (vendorLog) {
            EXPECT_TRUE(text.contains(vendorLog->host())) << qPrintable(text);
        }
        EXPECT_EQ(takePurchaseSettlementNotes(), QStringList{text});
        EXPECT_EQ(fileBytes(c.keptAs), c.content);
        for (const QString &earlier : c.keptBefore)
            EXPECT_EQ(fileBytes(earlier), earlier.toUtf8()) << "an earlier copy was written over";
        ASSERT_TRUE(PurchaseJournal::intents());
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());

        const RecordedPurchase purchase = buyPostageRecorded(*postage, 5000);
        EXPECT_EQ(purchase.outcome, ChargeOutcome::Charged) << qPrintable(purchase.message);
        EXPECT_EQ(purchases().size(), 1);
        dialogs->alerts.clear();
        ASSERT_TRUE(
            postage->tryNewUseridPassword(StandInServers::demoAccountNumber(), StandInServers::demoPassPhrase()));
        EXPECT_TRUE(dialogs->alerts.isEmpty());
        for (const QString &file : c.keptBefore + QStringList{c.keptAs})
            QFile::remove(file);
    }
}

// Each road killed at each point of its charge (before its record, after
// the charge, after its entry reached the log, after the entry ended the
// record) settles at the next start to one entry for what the vendor
// charged and none for what it did not, with the journal empty. A label of
// the label server killed after its entry is never logged again as an
// outcome unknown (its record is matched to its entry by name).
TEST_F(PurchaseSettlementTest, EveryKillPointOfEveryRoadSettlesToOneEntry)
{
    enum class Kill { BeforeRecord, AfterCharge, AfterEntry, AfterMark };
    const struct {
        const char *name;
        Kill kill;
    } points[] = {{"before the record", Kill::BeforeRecord},
                  {"after the charge", Kill::AfterCharge},
                  {"after the entry", Kill::AfterEntry},
                  {"after the mark", Kill::AfterMark}};
    for (const QString &road : {PurchaseIntentIndicium, PurchaseIntentPurchase, PurchaseIntentLabel}) {
        for (const auto &point : points) {
            SCOPED_TRACE(qPrintable(road + QStringLiteral(", killed ") + QLatin1String(point.name)));
            log->records.clear();
            log->refuseWrites = false;
            QFile::remove(PurchaseJournal::path());
            PurchaseJournal::resetForTesting();
            const StandInVendor::Account before = demo();
            // The journal as it stood when the entry reached the log.
            QByteArray atLogWrite;
            log->afterWrite = [&atLogWrite] {
                QFile journal(PurchaseJournal::path());
                if (atLogWrite.isEmpty() && journal.open(QIODevice::ReadOnly))
                    atLogWrite = journal.readAll();
            };
            if (point.kill != Kill::BeforeRecord) {
                // The entry never reaches the log when killed after the
                // charge: its write is refused (nothing kept beside either).
                log->refuseWrites = point.kill == Kill::AfterCharge;
                if (road == PurchaseIntentPurchase) {
                    const RecordedPurchase purchase = buyPostageRecorded(*postage, 7770);
                    EXPECT_EQ(purchase.outcome, ChargeOutcome::Charged);
                } else if (road == PurchaseIntentIndicium) {
                    QVShipment shipment = piece();
                    ASSERT_TRUE(postage->indiciumDataWithShipment(shipment));
                    log->writeShipmentToLog(shipment);
                } else {
                    // A label the label server sold: the gate leaves its
                    // record charged with the whole entry, as its road does.
                    PurchaseIntent label;
                    label.kind = PurchaseIntentLabel;
                    label.amountMils = 7150;
                    label.toZip5 = QStringLiteral("97201");
                    QVShipment shipment = piece();
                    const ChargeTicket charge =
                        ChargeGate::pass(label, &shipment, [&shipment](PurchaseIntent &, const ChargeKey &) {
                            shipment.setObject(QStringLiteral("9405511899223197428490"), QVUSPSShipmentPICKey);
                            return ChargeReply::Charged;
                        });
                    ASSERT_TRUE(charge.charged());
                    log->writeShipmentToLog(shipment);
                }
                log->refuseWrites = false;
            }
            log->afterWrite = nullptr;
            if (point.kill == Kill::AfterEntry) {
                ASSERT_FALSE(atLogWrite.isEmpty());
                QFile journal(PurchaseJournal::path());
                ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
                journal.write(atLogWrite);
            }
            // Started again.
            PurchaseJournal::resetForTesting();
            postage->status();
            settleLabelIntents(false);
            const qsizetype expected = point.kill == Kill::BeforeRecord ? 0 : 1;
            EXPECT_EQ(log->records.size(), expected) << "logged once";
            EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
            for (const QVariantMap &entry : std::as_const(log->records))
                EXPECT_NE(entry.value(QVShipmentDeliveryStatusKey).toString(), PurchaseOutcomeUnknownStatus);
            if (road == PurchaseIntentIndicium) {
                EXPECT_EQ(demo().pieceCount, before.pieceCount + quint32(expected));
                EXPECT_EQ(loggedPieces().size(), expected);
            } else if (road == PurchaseIntentPurchase) {
                EXPECT_EQ(purchases().size(), expected);
            }
        }
    }
}

// What the settlement tells names what it settled: a purchase as a
// purchase, a piece as a piece, and never "not charged" for a piece the log
// holds.
TEST_F(PurchaseSettlementTest, TheSettlementTellsWhatItSettledAsWhatItIs)
{
    const QString when = QStringLiteral("requested ");
    // A purchase charged with its reply lost (the log cannot take entries).
    loseNextCharge(QStringLiteral("drop"));
    log->refuseWrites = true;
    takePurchaseSettlementNotes();
    EXPECT_EQ(buyPostageRecorded(*postage, 4000).outcome, ChargeOutcome::Unknown);
    QStringList notes = takePurchaseSettlementNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().startsWith(QStringLiteral("The postage purchase of $4.00 (") + when))
        << qPrintable(notes.first());
    EXPECT_TRUE(notes.first().contains(QStringLiteral("may have been charged"))) << qPrintable(notes.first());
    ASSERT_FALSE(dialogs->alerts.isEmpty());
    EXPECT_EQ(dialogs->alerts.last().messageText,
              QStringLiteral(
                  "Whether a purchase was charged is not known: check the transaction log before buying it again."));
    log->refuseWrites = false;
    postage->status();
    takePurchaseSettlementNotes();
    EXPECT_TRUE(purchases().isEmpty()) << "never logged as this computer's purchase";

    // A piece charged with its reply lost: found by a reprint, and its
    // number becomes the last number shown.
    QStringList shown;
    setSettledPieceObserver([&shown](const QString &number) { shown << number; });
    loseNextCharge(QStringLiteral("empty"));
    QVShipment lost = piece();
    lost.setObject(QStringLiteral("9405511899223197428490"), QVUSPSShipmentPICKey);
    EXPECT_FALSE(postage->indiciumDataWithShipment(lost));
    postage->status();
    setSettledPieceObserver(nullptr);
    notes = takePurchaseSettlementNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().startsWith(QStringLiteral("The piece of $7.95 (") + when)) << qPrintable(notes.first());
    EXPECT_EQ(dialogs->alerts.last().messageText, QStringLiteral("A piece whose reply was lost is settled."));
    EXPECT_EQ(shown, QStringList{QStringLiteral("9405511899223197428490")});

    // A piece whose reply came and whose entry is in the log, while the
    // intent written before its request was left as it was.
    const PurchaseIntent left = intentBeforeRequest(PurchaseIntentIndicium, 7950);
    QVShipment answered = piece();
    ASSERT_TRUE(postage->indiciumDataWithShipment(answered));
    ASSERT_TRUE(log->writeShipmentToLog(answered));
    PurchaseJournal::end(purchaseRecordsOfEntry(answered));
    PurchaseJournal::release(left.id);
    const qsizetype entries = log->records.size();
    postage->status();
    notes = takePurchaseSettlementNotes();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_FALSE(notes.first().contains(QStringLiteral(") was not charged"))) << qPrintable(notes.first());
    EXPECT_FALSE(notes.first().contains(QStringLiteral("Nothing was logged"))) << qPrintable(notes.first());
    EXPECT_TRUE(notes.first().contains(
        QStringLiteral("it is either piece %1, which is in the mailing log").arg(demo().pieceCount)))
        << qPrintable(notes.first());
    EXPECT_EQ(log->records.size(), entries);
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
    EXPECT_EQ(loggedPieces(), vendorPieces());
}

namespace {

// The stamp window's saved stamps as a list the test sets; a stamp kept is
// counted and answered with a path.
class ListedStamps : public StampKeeper
{
public:
    QList<SavedStamp> stamps;
    QList<quint32> kept;

    QStringList logStampsNoEntryCovers() override { return {}; }
    QList<SavedStamp> savedStamps() override { return stamps; }
    QString keep(const QVariantMap &, const QVRHOResponse &reply, QString *) override
    {
        kept << reply.piececount();
        return QStringLiteral("/scratch/%1.tolvanestamp").arg(reply.piececount());
    }
};

} // namespace

// What the settlement says is true of each kind, in one note for the
// records one entry of the log names (a sheet of stamps killed after its
// entry gives one note, not one a stamp): a postage purchase is only
// logged, a piece and a label whose reply came print again from the log, a
// stamp waits in the stamp window when its file is there (one that an
// earlier run never saved is fetched again and kept there); the program is
// said to have ended only when an earlier run left the record, and a reply
// is said to be lost only when it was.
TEST_F(PurchaseSettlementTest, TheSettlementSaysWhatIsTrueOfEachKindOnceARun)
{
    enum Where {
        Logged,         // an entry of the log names the records (killed before they ended)
        ChargedEarlier, // the reply came; an earlier run ended before its entry
        ChargedHere,    // the reply came; this process's road did not log it
    };
    struct Row {
        const char *name;
        QString kind;
        Where where;
        int records;
        int waiting;  // of those stamps, how many the stamp window holds unprinted
        bool fetched; // a stamp fetched again from the vendor and kept
        QString title;
        QString note; // %1: when the records were written
    };
    const QList<Row> rows{
        {"a purchase logged", PurchaseIntentPurchase, Logged, 1, 0, false, QStringLiteral("A purchase is settled."),
         QStringLiteral("The postage purchase of $25.00 (requested %1) was charged. It is in the mailing log.")},
        {"a piece logged", PurchaseIntentIndicium, Logged, 1, 0, false, QStringLiteral("A piece is settled."),
         QStringLiteral("The piece of $7.95 (requested %1, to ZIP 97201) was charged. It is in the mailing log, "
                        "from where it can be printed again.")},
        {"a sheet logged, its stamps waiting", PurchaseIntentStamp, Logged, 24, 24, false,
         QStringLiteral("Stamps are settled."),
         QStringLiteral("24 stamps of $11.76 in all (requested %1) were charged. They are in the mailing log, and "
                        "they wait in the stamp window to be printed.")},
        {"stamps logged, one waiting", PurchaseIntentStamp, Logged, 3, 1, false, QStringLiteral("Stamps are settled."),
         QStringLiteral("3 stamps of $1.47 in all (requested %1) were charged. They are in the mailing log, and 1 of "
                        "them waits in the stamp window to be printed.")},
        {"stamps logged and printed", PurchaseIntentStamp, Logged, 3, 0, false, QStringLiteral("Stamps are settled."),
         QStringLiteral("3 stamps of $1.47 in all (requested %1) were charged. They are in the mailing log.")},
        {"a label logged as sent", PurchaseIntentLabel, Logged, 1, 0, false, QStringLiteral("A label is settled."),
         QStringLiteral("The label of $7.15 (requested %1, to ZIP 97201) is in the mailing log.")},
        {"a purchase answered, the program ended before its entry", PurchaseIntentPurchase, ChargedEarlier, 1, 0, false,
         QStringLiteral("A purchase is settled."),
         QStringLiteral("The postage purchase of $25.00 (requested %1) was charged and its reply came, but the "
                        "program ended before it was logged. It is in the mailing log now.")},
        {"a purchase answered, its entry refused while the program runs", PurchaseIntentPurchase, ChargedHere, 1, 0,
         false, QStringLiteral("A purchase is settled."),
         QStringLiteral("The postage purchase of $25.00 (requested %1) was charged and its reply came, but it was "
                        "not logged then. It is in the mailing log now.")},
        {"a piece answered, the program ended before its entry", PurchaseIntentIndicium, ChargedEarlier, 1, 0, false,
         QStringLiteral("A piece is settled."),
         QStringLiteral("The piece of $7.95 (requested %1, to ZIP 97201) was charged and its reply came, but the "
                        "program ended before it was logged. It is in the mailing log now, from where it can be "
                        "printed again.")},
        {"a stamp answered, the program ended before its file", PurchaseIntentStamp, ChargedEarlier, 1, 0, true,
         QStringLiteral("A stamp is settled."),
         QStringLiteral("The stamp of $0.49 (requested %1) was charged and its reply came, but the program ended "
                        "before it was logged. It is in the mailing log now, and the stamp waits in the stamp "
                        "window to be printed.")},
        {"a stamp answered and not saved, its run's entry refused", PurchaseIntentStamp, ChargedHere, 1, 0, false,
         QStringLiteral("A stamp is settled."),
         QStringLiteral("The stamp of $0.49 (requested %1) was charged and its reply came, but it was not logged "
                        "then. It is in the mailing log now.")},
    };
    const QHash<QString, QString> consoleLead{{PurchaseIntentPurchase, QStringLiteral("Purchase settled: ")},
                                              {PurchaseIntentIndicium, QStringLiteral("Piece settled: ")},
                                              {PurchaseIntentStamp, QStringLiteral("Stamp settled: ")},
                                              {PurchaseIntentLabel, QStringLiteral("Label settled: ")}};
    const QDateTime written(QDate(2026, 1, 5), QTime(9, 30));
    const QString when = written.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        log->records.clear();
        dialogs->alerts.clear();
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        takePurchaseSettlementNotes();
        const auto keeper = std::make_shared<ListedStamps>();
        setStampKeeper(keeper);
        QVariantList named;
        for (int n = 0; n < row.records; ++n) {
            PurchaseIntent intent;
            intent.kind = row.kind;
            intent.created = written;
            intent.charged = row.kind != PurchaseIntentLabel;
            if (row.kind == PurchaseIntentPurchase) {
                intent.amountMils = 25000;
                intent.piece = {{QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOPurchaseTransaction},
                                {QVShipmentPriceKey, QStringLiteral("25.00")},
                                {QVShipmentShipDateKey, written}};
            } else if (row.kind == PurchaseIntentIndicium || row.kind == PurchaseIntentLabel) {
                intent.amountMils = row.kind == PurchaseIntentLabel ? 7150 : 7950;
                intent.toZip5 = QStringLiteral("97201");
                intent.piece = piece().plist();
                intent.piece.insert(QVUSPSShipmentRHOPieceCountKey, qint64(900 + n));
            } else {
                // A stamp the vendor sold (fetched again when never saved).
                quint32 number = quint32(700 + n);
                if (row.fetched) {
                    const auto sold = throughChargeGate(
                        [&](const ChargeKey &key) { return postage->createStampIndicium(key, stampRequest()); });
                    ASSERT_TRUE(sold && sold->returnCode() == 1);
                    number = sold->piececount();
                }
                intent.amountMils = 490;
                intent.request = stampRequest()->encodeWithCoder();
                intent.piece = {{QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOTessaroTransaction},
                                {QVUSPSShipmentRHOTessaroCountKey, 1},
                                {QVShipmentPriceKey, QStringLiteral("0.49")},
                                {QVUSPSShipmentRHOPieceCountKey, qint64(number)},
                                {QVUSPSShipmentRHOTessaroPieceCountsKey, QVariantList{qint64(number)}}};
                if (n < row.waiting) {
                    StampKeeper::SavedStamp unprinted;
                    unprinted.pieceCount = number;
                    unprinted.amountMils = 490;
                    keeper->stamps.append(unprinted);
                }
            }
            ASSERT_TRUE(PurchaseJournal::recordForTesting(intent, nullptr, row.where == ChargedHere));
            PurchaseJournal::release(intent.id);
            named << intent.id;
        }
        if (row.where == Logged)
            log->records << QVariantMap{{QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOTessaroTransaction},
                                        {QVShipmentPurchaseRecordsKey, named}};
        const qsizetype entries = log->records.size();

        ConsoleCapture console;
        postage->status();
        setStampKeeper(nullptr);
        const QStringList notes = takePurchaseSettlementNotes();
        EXPECT_EQ(notes, QStringList{row.note.arg(when)});
        // Its console line names what it settled.
        EXPECT_EQ(console.lines().filter(QStringLiteral(" settled: ")),
                  QStringList{consoleLead.value(row.kind) + row.note.arg(when)});
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_EQ(dialogs->alerts.first().messageText, row.title);
        EXPECT_EQ(dialogs->alerts.first().informativeText, row.note.arg(when));
        EXPECT_EQ(log->records.size(), entries + (row.where == Logged ? 0 : 1));
        EXPECT_EQ(keeper->kept.size(), row.fetched ? 1 : 0);
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
    }
}

// A piece found by the settlement is reported to the vendor as a piece
// whose reply came is: its receipt is sent, once.
TEST_F(PurchaseSettlementTest, APieceFoundByTheSettlementSendsItsReceiptAsAnsweredPiecesDo)
{
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "reply lost" : "reply came");
        QVShipment shipment = piece();
        shipment.setObject(QStringLiteral("9405511899223197428490"), QVUSPSShipmentPICKey);
        if (lost)
            loseNextCharge(QStringLiteral("drop"));
        EXPECT_EQ(bool(postage->indiciumDataWithShipment(shipment)), !lost);
        if (lost)
            postage->status();
        ASSERT_TRUE(postage->waitForReceipts(10000));
        const quint32 number = demo().pieceCount;
        EXPECT_EQ(demo().pieces.value(number).receipts, 1);
        if (!lost) {
            log->writeShipmentToLog(shipment);
            PurchaseJournal::end(purchaseRecordsOfEntry(shipment));
        }
    }
    EXPECT_EQ(loggedPieces(), vendorPieces());
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
}

TEST_F(PurchaseSettlementTest, ALabelWithoutReplyIsLoggedWithItsOutcomeUnknownAndToldOnce)
{
    PurchaseIntent intent;
    intent.kind = PurchaseIntentLabel;
    intent.amountMils = 7150;
    intent.piece = piece().plist();
    intent.toZip5 = QStringLiteral("97201");
    ASSERT_TRUE(PurchaseJournal::recordForTesting(intent, nullptr, true));
    EXPECT_TRUE(settleLabelIntents().isEmpty()) << "not while its request is under way";
    PurchaseJournal::release(intent.id);
    const QStringList notes = settleLabelIntents();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_TRUE(notes.first().contains(QStringLiteral("transaction log"))) << qPrintable(notes.first());
    ASSERT_EQ(log->records.size(), 1);
    EXPECT_EQ(log->records.first().value(QVShipmentDeliveryStatusKey).toString(), PurchaseOutcomeUnknownStatus);
    EXPECT_EQ(log->records.first().value(QVShipmentToAddressKey), piece().plist().value(QVShipmentToAddressKey));
    EXPECT_EQ(dialogs->alerts.size(), 1);
    EXPECT_TRUE(settleLabelIntents().isEmpty());
    postage->status();
    EXPECT_EQ(log->records.size(), 1);
    EXPECT_EQ(dialogs->alerts.size(), 1) << "told once";
}

// A label whose request got no reply is logged as it was sent, and the piece
// as sent holds the main window's sample numbers (or an earlier piece's):
// whichever settlement logs it, its entry keeps none of the numbers the
// label server gives in its reply, and the note says none is known.
TEST_F(PurchaseSettlementTest, ALabelOfUnknownOutcomeHoldsNoNumberTheLabelServerDidNotGive)
{
    const QVariantMap samples{{QVUSPSShipmentPICKey, QStringLiteral("9412312123456123456781")},
                              {QVUSPSShipmentRDCKey, QStringLiteral("0000")},
                              {QVUSPSShipmentConfirmKey, QStringLiteral("91023901000000000000")},
                              {QVUSPSShipmentBarcodeNumberKey, QStringLiteral("420972019412312123456123456781")},
                              {QVUSPSShipmentDisplayLabelNumberKey, QStringLiteral("9412 3121 2345 6123 4567 81")},
                              {QVUSPSShipmentCustomsBarcodeNumberKey, QStringLiteral("LZ123456785US")},
                              {QVUSPSShipmentMailerIDKey, QStringLiteral("901000000")},
                              {QVUSPSShipmentRHOPieceCountKey, qint64(41)}};
    for (const bool atStatus : {false, true}) {
        SCOPED_TRACE(atStatus ? "settled at the next status" : "settled at once");
        log->records.clear();
        takePurchaseSettlementNotes();
        PurchaseIntent intent;
        intent.kind = PurchaseIntentLabel;
        intent.amountMils = 7150;
        intent.toZip5 = QStringLiteral("97201");
        intent.piece = piece().plist();
        intent.piece.insert(samples);
        ASSERT_TRUE(PurchaseJournal::recordForTesting(intent));
        if (atStatus)
            postage->status();
        else
            settleLabelIntents();
        const QStringList notes = takePurchaseSettlementNotes();
        ASSERT_EQ(log->records.size(), 1);
        const QVariantMap &entry = log->records.first();
        for (auto sample = samples.cbegin(); sample != samples.cend(); ++sample)
            EXPECT_FALSE(entry.contains(sample.key())) << qPrintable(sample.key());
        EXPECT_EQ(entry.value(QVShipmentDeliveryStatusKey).toString(), PurchaseOutcomeUnknownStatus);
        EXPECT_EQ(entry.value(QVShipmentToAddressKey), piece().plist().value(QVShipmentToAddressKey));
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes.first().contains(QStringLiteral("no tracking number (none is known)")))
            << qPrintable(notes.first());
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
    }
}

// A purchase for the partner label service's account that the program
// ended with (sent, and no reply read): no status of the postage account
// tells its outcome. The next status ends it and says where the outcome
// shows; nothing is logged, and it is never taken for a purchase of the
// postage account, whose own lost purchase is told as its own (it may have
// been charged: the control register grew).
TEST_F(PurchaseSettlementTest, APartnerPurchaseLeftInTheJournalEndsToldAndIsNeverLogged)
{
    PurchaseIntent own = intentBeforeRequest(PurchaseIntentPurchase, 25000);
    PurchaseIntent partner;
    partner.kind = PurchaseIntentPartnerPurchase;
    partner.amountMils = 25000;
    ASSERT_TRUE(PurchaseJournal::recordForTesting(partner));
    loseNextCharge(QStringLiteral("drop"));
    EXPECT_FALSE(throughChargeGate([&](const ChargeKey &key) { return postage->postageBuy(key, 25000); }));
    PurchaseJournal::release(own.id);

    postage->status();
    const QStringList notes = takePurchaseSettlementNotes();
    ASSERT_EQ(notes.size(), 2) << qPrintable(notes.join(QLatin1Char('|')));
    const QStringList told = notes.filter(QStringLiteral("partner label service's postage purchase of $25.00"));
    ASSERT_EQ(told.size(), 1) << qPrintable(notes.join(QLatin1Char('|')));
    EXPECT_TRUE(told.first().contains(QStringLiteral("partner account's balance"))) << qPrintable(told.first());
    EXPECT_EQ(notes.filter(QStringLiteral("The postage purchase of $25.00 (requested")).size(), 1)
        << "the postage account's own purchase is told as its own: " << qPrintable(notes.join(QLatin1Char('|')));
    EXPECT_EQ(notes.filter(QStringLiteral("may have been charged")).size(), 1)
        << qPrintable(notes.join(QLatin1Char('|')));
    EXPECT_TRUE(log->records.isEmpty()) << "neither purchase is logged";
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
}

TEST_F(PurchaseSettlementTest, NothingIsBoughtWhenTheIntentCannotBeWrittenOrTheAmountIsNotWholeCents)
{
    const StandInVendor::Account before = demo();
    RecordedPurchase odd = buyPostageRecorded(*postage, 1007);
    EXPECT_EQ(odd.outcome, ChargeOutcome::NotSent);
    EXPECT_FALSE(odd.message.isEmpty());

    // A damaged journal refuses new intents: nothing is bought.
    QFile file(PurchaseJournal::path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("damaged");
    file.close();
    RecordedPurchase refused = buyPostageRecorded(*postage, 25000);
    EXPECT_EQ(refused.outcome, ChargeOutcome::NotSent);
    EXPECT_TRUE(refused.message.contains(QStringLiteral("nothing was bought"))) << qPrintable(refused.message);
    QVShipment shipment = piece();
    EXPECT_FALSE(postage->indiciumDataWithShipment(shipment));
    EXPECT_TRUE(postage->lastErrorDescription().contains(QStringLiteral("nothing was bought")));
    EXPECT_EQ(demo().controlRegister(), before.controlRegister());
    EXPECT_EQ(demo().pieceCount, before.pieceCount);
    EXPECT_TRUE(log->records.isEmpty());

    // A refusal by the server leaves no intent.
    QFile::remove(PurchaseJournal::path());
    ASSERT_EQ(control(QStringLiteral("/standins/control/account?number=7000001&balance=10")), 200);
    QVShipment poor = piece();
    EXPECT_FALSE(postage->indiciumDataWithShipment(poor));
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
}

} // namespace
