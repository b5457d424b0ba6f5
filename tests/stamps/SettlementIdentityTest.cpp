// A piece or a stamp whose reply was lost is found again among the
// account's newer pieces only by what identifies it: a newer piece is the
// record's when everything its reprint tells (amount, every digit of the
// destination, rate category, time to the minute) agrees with what the
// request sent and no other newer piece could be it. A reprint refused,
// unanswered or answered with another piece stops the search (the record is
// kept, "not settled yet"); two candidates keep it and are named; another
// client's piece is never logged and gets no receipt. The record keeps the
// candidates found so far, so that a search that takes more than one status
// goes on past them.
#include "TessaroPrintingSupport.h"

#include "services/PurchaseJournal.h"
#include "services/PurchaseSettlement.h"

#include <QFile>

#include <gtest/gtest.h>

#include <optional>

// The table below names only the fields in which a case differs from the
// defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace tolvane::test;

namespace {

constexpr int ReprintWire = 29;
// The account's pieces before the record's request.
constexpr quint32 Before = 99;
constexpr qint64 Mils = 650;
// First-Class letter, level 1: mail category 1101 (its rate category).
constexpr qint32 LetterClass = 0x11280000;

class SettlementIdentityTest : public TessaroPrintingTest
{
protected:
    void SetUp() override
    {
        TessaroPrintingTest::SetUp();
        PurchaseJournal::resetForTesting();
        QFile::remove(PurchaseJournal::path());
        takePurchaseSettlementNotes();
    }
    void TearDown() override
    {
        server.setAnswerer({});
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        TessaroPrintingTest::TearDown();
    }

    // What a newer piece's reprint says; nothing: no reply.
    struct Newer {
        quint32 returnCode = 1;
        qint64 mils = Mils;
        QByteArray reference = "20500123401";
        QByteArray category = "1101";
        // Minutes from now.
        int minutes = 0;
        // The piece the reply names, when not the one asked for.
        quint32 answeredAs = 0;
    };

    int receiptsSent()
    {
        int count = 0;
        for (const RecordedRequest &request : server.http().requests())
            count += request.path() == QVRHOReceiptPath.toLatin1() ? 1 : 0;
        return count;
    }

    static FakePostageReply reprint(quint32 piece, const Newer &newer)
    {
        FakePostageReply reply;
        reply.returnCode = newer.returnCode;
        if (newer.returnCode != 1)
            return reply;
        reply.serialNumber = 1234567;
        reply.pieceCount = newer.answeredAs ? newer.answeredAs : piece;
        reply.transactionAmountMils = quint32(newer.mils);
        reply.returnDateTime = QDateTime::currentDateTime()
                                   .addSecs(60 * newer.minutes)
                                   .toString(QStringLiteral("yyyyMMddHHmm"))
                                   .toLatin1();
        reply.indicium = QByteArray(45, 'I') + newer.category + QByteArray(49, 'J');
        reply.referenceID = newer.reference;
        return reply;
    }
};

TEST_F(SettlementIdentityTest, ANewerPieceIsTheRecordsOnlyWhenEverythingItsReprintTellsAgreesAndNoOtherCanBeIt)
{
    const Newer ours;
    struct Case {
        const char *name;
        QList<std::optional<Newer>> newer; // pieces Before+1 on
        // The piece logged as the record's, else 0.
        quint32 logged = 0;
        // Kept and told as not settled yet (with this text), else ended.
        QString kept;
        // Ended as not charged.
        bool notCharged = false;
        // A record of an earlier version: the ZIP5 alone, no service class.
        bool earlierVersion = false;
        // The piece counts of the statuses settled one after the other (the
        // notes are those of the last); none: one status that has them all.
        QList<quint32> statuses;
        // A piece whose reprint gets no reply at the first status only.
        quint32 silentAtFirst = 0;
        // A piece another record logs between the statuses.
        quint32 takenBetween = 0;
        // What a kept record knows at the end: how far it was searched, and
        // its candidates.
        quint32 searchedThrough = 0;
        QList<quint32> candidates;
    };
    // The pieces after the record's up to `last`: the record's own (`ours`)
    // and another client's letter of another amount.
    const auto newerPieces = [&](quint32 last, const QList<quint32> &oursAt) {
        QList<std::optional<Newer>> newer;
        for (quint32 piece = Before + 1; piece <= last; ++piece)
            newer << (oursAt.contains(piece) ? ours : Newer{.mils = 660});
        return newer;
    };
    const QList<Case> cases{
        {.name = "another amount", .newer = {Newer{.mils = 660}, ours}, .logged = 101},
        {.name = "another amount only", .newer = {Newer{.mils = 660}}, .notCharged = true},
        {.name = "another ZIP5", .newer = {Newer{.reference = "10001123401"}, ours}, .logged = 101},
        {.name = "the same ZIP5, another ZIP4", .newer = {Newer{.reference = "20500999901"}, ours}, .logged = 101},
        {.name = "the same ZIP5 and ZIP4, another delivery point",
         .newer = {Newer{.reference = "20500123477"}, ours},
         .logged = 101},
        {.name = "another rate category", .newer = {Newer{.category = "1110"}, ours}, .logged = 101},
        {.name = "a rate category that is no number tells nothing",
         .newer = {Newer{.category = "AB12"}},
         .logged = 100},
        {.name = "a reply of the ZIP5 alone is compared by it", .newer = {Newer{.reference = "20500"}}, .logged = 100},
        {.name = "a time before the record", .newer = {Newer{.minutes = -3}, ours}, .logged = 101},
        {.name = "a time after the status", .newer = {Newer{.minutes = 3}, ours}, .logged = 101},
        {.name = "a refused reprint before a match",
         .newer = {Newer{.returnCode = 0}, ours},
         .kept = QStringLiteral("the vendor refused to send piece 100 again")},
        {.name = "an unanswered reprint before a match", .newer = {std::nullopt, ours}, .kept = QStringLiteral("-")},
        {.name = "a reply with another piece count",
         .newer = {Newer{.answeredAs = 104}, ours},
         .kept = QStringLiteral("the vendor answered the request for piece 100 with piece 104")},
        {.name = "two candidates",
         .newer = {ours, Newer{.mils = 660}, ours},
         .kept = QStringLiteral("pieces 100 and 102 each agree"),
         .searchedThrough = 102,
         .candidates = {100, 102}},
        {.name = "a candidate followed by more newer pieces than one status fetches",
         .newer = newerPieces(160, {100}),
         .logged = 100,
         .statuses = {160, 160}},
        {.name = "a candidate at the first status and another at the second",
         .newer = newerPieces(151, {100, 151}),
         .kept = QStringLiteral("pieces 100 and 151 each agree"),
         .statuses = {151, 151},
         .silentAtFirst = 149,
         .searchedThrough = 151,
         .candidates = {100, 151}},
        {.name = "a kept candidate that another record has logged since",
         .newer = newerPieces(150, {100, 150}),
         .logged = 150,
         .statuses = {150, 150},
         .takenBetween = 100},
        {.name = "none agrees",
         .newer = {Newer{.reference = "20500999901"}, Newer{.category = "1110"}},
         .notCharged = true},
        {.name = "an earlier version's record, by its ZIP5",
         .newer = {Newer{.reference = "20500999901", .category = "1110"}},
         .logged = 100,
         .earlierVersion = true},
    };
    // Each case is settled alone: a failed assertion ends its case only.
    const auto settle = [&](const Case &c) {
        log->records.clear();
        dialogs->alerts.clear();
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        takePurchaseSettlementNotes();

        PurchaseIntent intent;
        intent.kind = PurchaseIntentIndicium;
        intent.amountMils = Mils;
        intent.serialNumber = 1234567;
        intent.pieceCount = Before;
        intent.toZip5 = QStringLiteral("20500");
        if (!c.earlierVersion) {
            intent.toZip = QStringLiteral("20500123401");
            intent.serviceClass = LetterClass;
        }
        intent.piece = {{QVShipmentPriceKey, QStringLiteral("0.65")},
                        {QVUSPSShipmentPICKey, QStringLiteral("9400100000000000000017")}};
        ASSERT_TRUE(PurchaseJournal::recordForTesting(intent));
        PurchaseJournal::release(intent.id);

        QList<quint32> fetched;
        int statusesSettled = 0;
        server.setAnswerer([&](const FakePostageRequest &request) {
            if (request.wireType != ReprintWire)
                return QByteArray();
            fetched << request.outerParameter;
            if (statusesSettled == 0 && request.outerParameter == c.silentAtFirst)
                return QByteArray();
            const qsizetype index = qsizetype(request.outerParameter) - qsizetype(Before) - 1;
            const std::optional<Newer> newer = c.newer.value(index);
            return newer ? reprint(request.outerParameter, *newer).bytes() : QByteArray();
        });
        const int receiptsBefore = receiptsSent();
        QStringList notes;
        const QList<quint32> statuses =
            c.statuses.isEmpty() ? QList<quint32>{Before + quint32(c.newer.size())} : c.statuses;
        for (const quint32 pieceCount : statuses) {
            if (statusesSettled > 0 && c.takenBetween != 0)
                log->records << QVariantMap{{QVUSPSShipmentRHOAccountKey, qint64(1234567)},
                                            {QVUSPSShipmentRHOPieceCountKey, qint64(c.takenBetween)},
                                            {QVShipmentPriceKey, QStringLiteral("0.65")}};
            FakePostageReply statusRecord;
            statusRecord.serialNumber = 1234567;
            statusRecord.pieceCount = pieceCount;
            const auto status = QVRHOResponse::responseWithData(statusRecord.bytes());
            notes = settlePurchaseJournal(*client, *status);
            ++statusesSettled;
        }
        ASSERT_TRUE(client->waitForReceipts(10000));
        const int receipts = receiptsSent() - receiptsBefore;
        const QList<PurchaseIntent> left = *PurchaseJournal::intents();
        const qsizetype othersLogged = c.takenBetween != 0 ? 1 : 0;

        if (c.logged) {
            ASSERT_EQ(log->records.size(), othersLogged + 1) << qPrintable(notes.join(QLatin1Char('|')));
            EXPECT_EQ(log->records.last().value(QVUSPSShipmentRHOPieceCountKey).toLongLong(), qint64(c.logged));
            EXPECT_TRUE(left.isEmpty());
            EXPECT_EQ(receipts, 1) << "the piece logged as the record's gets its receipt";
            ASSERT_EQ(notes.size(), 1);
            EXPECT_TRUE(notes.first().contains(QStringLiteral("it is piece %1.").arg(c.logged)))
                << qPrintable(notes.first());
            if (c.statuses.isEmpty()) {
                EXPECT_EQ(fetched.size(), c.newer.size()) << "every newer piece is fetched before";
            }
            for (quint32 piece = Before + 1; piece <= statuses.last(); ++piece)
                EXPECT_TRUE(fetched.contains(piece)) << "every newer piece is fetched before: " << piece;
            return;
        }
        EXPECT_EQ(log->records.size(), othersLogged) << "no other client's piece is logged";
        EXPECT_EQ(receipts, 0) << "no receipt for a piece not logged as the record's";
        if (c.notCharged) {
            EXPECT_TRUE(left.isEmpty());
            ASSERT_EQ(notes.size(), 1);
            EXPECT_TRUE(notes.first().contains(QStringLiteral("was not charged"))) << qPrintable(notes.first());
            return;
        }
        ASSERT_EQ(left.size(), 1) << "the record is kept";
        EXPECT_EQ(left.first().searchedThrough, c.searchedThrough) << "never past where the search stopped";
        EXPECT_EQ(left.first().candidates, c.candidates);
        for (const QString &note : notes)
            EXPECT_FALSE(note.contains(QStringLiteral("not charged"))) << qPrintable(note);
        if (c.kept == QStringLiteral("-")) {
            EXPECT_TRUE(notes.isEmpty()) << "an unanswered reprint is asked again at the next status";
            return;
        }
        ASSERT_EQ(notes.size(), 1);
        EXPECT_TRUE(notes.first().contains(QStringLiteral("is not settled yet: ") + c.kept))
            << qPrintable(notes.first());
        EXPECT_TRUE(notes.first().contains(QStringLiteral("transaction log"))) << qPrintable(notes.first());
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        settle(c);
    }
}

} // namespace
