// The stamps of a run that ended early (the program killed between two of
// its writes), settled at the next account status by the purchase
// settlement and the stamp keeper: every paid stamp is logged once, the log
// tells stamps by their piece counts, no stamp is saved or printed twice,
// and the recovery matches a run's entry by its stamps, never by device and
// balance alone.
#include "TessaroPrintingSupport.h"

#include "ConsoleCapture.h"

#include "model/NumericFormatters.h"
#include "model/QVShipment.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/PurchaseJournal.h"
#include "services/PurchaseSettlement.h"
#include "services/QVRHOStampIndiciumRequest.h"
#include "stamps/TessaroStampLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

constexpr int ReprintWire = 29;
constexpr quint32 FirstPiece = 100;
constexpr qint64 LetterMils = 490;

class TessaroSettlementTest : public TessaroPrintingTest
{
protected:
    void SetUp() override
    {
        TessaroPrintingTest::SetUp();
        PurchaseJournal::resetForTesting();
        QFile::remove(PurchaseJournal::path());
        tessaro::registerStampKeeper();
    }

    void TearDown() override
    {
        setStampKeeper(nullptr);
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        TessaroPrintingTest::TearDown();
    }

    static std::shared_ptr<QVRHOStampIndiciumRequest> letter()
    {
        return QVRHOStampIndiciumRequest::stampRequestWithPostageAmount(Decimal(49, -2), QVUSPSFirstClassMail, 1,
                                                                        QVUSPSLetterSize);
    }

    // The intent the run writes before buying a stamp (the registers of
    // the status before the run).
    static PurchaseIntent beginStamp()
    {
        PurchaseIntent intent;
        intent.kind = PurchaseIntentStamp;
        intent.amountMils = LetterMils;
        intent.request = letter()->encodeWithCoder();
        intent.serialNumber = 1234567;
        intent.pieceCount = FirstPiece - 1;
        intent.created = QDateTime::currentDateTime();
        intent.piece = {{QVUSPSShipmentRHOTransactionTypeKey, QVUSPSShipmentRHOTessaroTransaction},
                        {QVUSPSShipmentRHOTessaroCountKey, 1},
                        {QVShipmentPriceKey, QStringLiteral("0.49")}};
        EXPECT_TRUE(PurchaseJournal::recordForTesting(intent));
        PurchaseJournal::release(intent.id);
        return intent;
    }

    // The stamp's reply came: its record holds the stamp's whole entry, as
    // the charge gate leaves it.
    static void recordCharge(PurchaseIntent &intent, quint32 piece)
    {
        const auto answer = reply(piece);
        intent.charged = true;
        intent.piece.insert(QVUSPSShipmentRHOAccountKey, qint64(answer->serialNumber()));
        intent.piece.insert(QVUSPSShipmentRHOPieceCountKey, qint64(piece));
        intent.piece.insert(QVUSPSShipmentRHOTessaroPieceCountsKey, QVariantList{qint64(piece)});
        intent.piece.insert(QVUSPSShipmentRHODeviceIDKey, answer->meterID());
        intent.piece.insert(QVUSPSShipmentRHOBalanceKey, answer->balanceString());
        intent.piece.insert(QVShipmentPurchaseRecordsKey, QVariantList{intent.id});
        EXPECT_TRUE(PurchaseJournal::update(intent));
    }

    // The stamp of that piece saved as the run saves it.
    static QString saveStamp(quint32 piece, const QString &intentID = QString(),
                             tessaro::ScratchLogEntry entry = tessaro::ScratchLogEntry::Owed)
    {
        const auto response = QVRHOResponse::responseWithData(stampReply(piece).bytes());
        return tessaro::writeScratchFile(*letter(), *response, nullptr, entry, intentID);
    }

    static std::shared_ptr<QVRHOResponse> reply(quint32 piece)
    {
        return QVRHOResponse::responseWithData(stampReply(piece).bytes());
    }

    // The reprint the vendor answers for a stamp it sold.
    static FakePostageReply reprint(quint32 piece)
    {
        FakePostageReply answer = stampReply(piece);
        answer.transactionAmountMils = quint32(LetterMils);
        return answer;
    }

    int reprints() const
    {
        int count = 0;
        for (const FakePostageRequest &request : server.requests())
            count += request.accepted && request.wireType == ReprintWire ? 1 : 0;
        return count;
    }

    // How many stamp entries of the log cover each piece.
    QMap<quint32, int> coverage() const
    {
        QMap<quint32, int> covered;
        for (const QVariantMap &entry : log->records) {
            if (entry.value(QVUSPSShipmentRHOTransactionTypeKey).toString() != QVUSPSShipmentRHOTessaroTransaction)
                continue;
            QSet<quint32> pieces;
            for (const QVariant &piece : entry.value(QVUSPSShipmentRHOTessaroPieceCountsKey).toList())
                pieces.insert(quint32(piece.toLongLong()));
            if (entry.contains(QVUSPSShipmentRHOPieceCountKey))
                pieces.insert(quint32(entry.value(QVUSPSShipmentRHOPieceCountKey).toLongLong()));
            for (quint32 piece : pieces)
                ++covered[piece];
        }
        return covered;
    }

    static QMap<quint32, int> once(quint32 first, quint32 last)
    {
        QMap<quint32, int> pieces;
        for (quint32 piece = first; piece <= last; ++piece)
            pieces[piece] = 1;
        return pieces;
    }

    // The vendor sends the record's stamp (the first piece) at this status,
    // and `newer`, the newer pieces after it: it is logged and kept once,
    // its record ends, and the one note told is put in `note`; settled, the
    // next status tells nothing more.
    void settleWithTheStampSent(const QVRHOResponse &status, QString *note, const QList<FakePostageReply> &newer = {})
    {
        server.queueReplies(ReprintWire, QList<FakePostageReply>{reprint(FirstPiece)} + newer);
        const QStringList later = settlePurchaseJournal(*client, status);
        EXPECT_EQ(coverage(), once(FirstPiece, FirstPiece));
        EXPECT_EQ(savedPieces(), QList<quint32>{FirstPiece});
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
        ASSERT_EQ(later.size(), 1);
        *note = later.first();
        EXPECT_TRUE(settlePurchaseJournal(*client, status).isEmpty());
        EXPECT_EQ(coverage(), once(FirstPiece, FirstPiece));
    }

    // The piece counts of the saved stamps, each as often as it is saved.
    static QList<quint32> savedPieces()
    {
        QList<quint32> pieces;
        for (const tessaro::ScratchStamp &stamp : tessaro::readScratchFolder())
            pieces << stamp.response->piececount();
        return pieces;
    }

    static int stampsOwingTheirEntry()
    {
        int owed = 0;
        for (const tessaro::ScratchStamp &stamp : tessaro::readScratchFolder())
            owed += stamp.logEntryOwed ? 1 : 0;
        return owed;
    }
};

} // namespace

TEST_F(TessaroSettlementTest, ARunKilledAtAnyWriteIsLoggedOnceAtTheNextStatusAndPrintedOnce)
{
    enum Moment {
        AfterCharge,   // the vendor charged stamp N; its file is not written
        AfterRecorded, // ...its reply came and its record says so
        AfterFile,     // stamp N's file is written; its intent is still there
        AfterIntent,   // stamp N's intent went; the run's entry is not written
        AfterEntry,    // the run's entry is written; the files still owe it
        EntryNoRecord, // ...and every stamp's record is still there
    };
    const struct {
        const char *name;
        Moment moment;
        quint32 stamps; // N
    } cases[] = {
        {"after the first stamp's file", AfterFile, 1},
        {"after the fifth stamp's file", AfterFile, 5},
        {"after the fifth stamp's charge", AfterCharge, 5},
        {"after the first stamp's charge", AfterCharge, 1},
        {"after the fifth stamp's charge was recorded", AfterRecorded, 5},
        {"after the first stamp's charge was recorded", AfterRecorded, 1},
        {"after the fifth stamp's intent", AfterIntent, 5},
        {"after the run's entry", AfterEntry, 5},
        {"after a sheet's entry, before its records ended", EntryNoRecord, 24},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const quint32 newest = FirstPiece + c.stamps - 1;
        QList<quint32> written;
        QVariantList records;
        const bool logged = c.moment == AfterEntry || c.moment == EntryNoRecord;
        const bool fetchedAgain = c.moment == AfterCharge || c.moment == AfterRecorded;
        for (quint32 piece = FirstPiece; piece <= newest; ++piece) {
            PurchaseIntent intent = beginStamp();
            if ((piece == newest && c.moment == AfterRecorded) || c.moment == EntryNoRecord)
                recordCharge(intent, piece);
            if (piece == newest && fetchedAgain)
                break;
            ASSERT_FALSE(saveStamp(piece, intent.id).isEmpty());
            written << piece;
            if (piece == newest && c.moment == AfterFile)
                break;
            if (c.moment == EntryNoRecord)
                records << intent.id;
            else
                ASSERT_TRUE(PurchaseJournal::end({intent.id}));
        }
        if (logged) {
            QVariantMap entry = tessaro::stampsLogEntry(written, Decimal(49, -2) * Decimal(qint64(c.stamps)),
                                                        *reply(newest), std::nullopt);
            entry.insert(QVShipmentPurchaseRecordsKey, records);
            log->records << entry;
        }
        const int entriesBefore = int(log->records.size());
        // The vendor answers a reprint of the stamp it charged last (the
        // fake server lives through the cases).
        if (fetchedAgain)
            server.queueReplies(ReprintWire, {reprint(newest)});
        const int reprintsBefore = reprints();

        // The next start's first status settles the run.
        const auto status = reply(newest);
        const QStringList notes = settlePurchaseJournal(*client, *status);
        EXPECT_EQ(coverage(), once(FirstPiece, newest)) << notes.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(log->records.size(), entriesBefore + (logged ? 0 : !fetchedAgain ? 1 : c.stamps == 1 ? 1 : 2));
        EXPECT_EQ(reprints() - reprintsBefore, fetchedAgain ? 1 : 0);
        const auto intents = PurchaseJournal::intents();
        ASSERT_TRUE(intents);
        EXPECT_TRUE(intents->isEmpty());
        EXPECT_EQ(stampsOwingTheirEntry(), 0);
        QList<quint32> expected;
        for (quint32 piece = FirstPiece; piece <= newest; ++piece)
            expected << piece;
        EXPECT_EQ(savedPieces(), expected); // one file per stamp
        for (const QString &note : notes)
            EXPECT_FALSE(note.contains(QStringLiteral("not charged"))) << note.toStdString();
        if (fetchedAgain) {
            // The stamp fetched again is told to wait in the stamp window.
            ASSERT_FALSE(notes.isEmpty());
            EXPECT_TRUE(notes.last().contains(QStringLiteral("the stamp waits in the stamp window to be printed")))
                << notes.last().toStdString();
        }
        if (c.moment == EntryNoRecord) {
            // One note for the run, true of stamps: they wait in the stamp
            // window (the log cannot print a stamp again).
            ASSERT_EQ(notes.size(), 1) << notes.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(notes.first().startsWith(QStringLiteral("24 stamps of $11.76 in all (requested ")))
                << notes.first().toStdString();
            EXPECT_TRUE(notes.first().endsWith(
                QStringLiteral(") were charged. They are in the mailing log, and they wait in the stamp window to "
                               "be printed.")))
                << notes.first().toStdString();
        }
        if (c.moment != AfterEntry) {
            ASSERT_FALSE(dialogs->alerts.isEmpty());
            // A lone stamp fetched again is named as what it is: its reply
            // was lost, or it came and the stamp was never saved.
            QString title = QStringLiteral("Stamps bought before the program ended are settled.");
            if (c.stamps == 1 && c.moment == AfterCharge)
                title = QStringLiteral("A stamp whose reply was lost is settled.");
            if (c.stamps == 1 && c.moment == AfterRecorded)
                title = QStringLiteral("A stamp is settled.");
            if (c.moment == EntryNoRecord)
                title = QStringLiteral("Stamps are settled.");
            EXPECT_EQ(dialogs->alerts.last().messageText, title);
        }

        // A second status finds nothing more.
        EXPECT_TRUE(settlePurchaseJournal(*client, *status).isEmpty());
        const qsizetype settledEntries = log->records.size();

        // The stamp window prints each stamp once, buying and logging nothing.
        const auto window = load();
        ASSERT_TRUE(window->recoveryMode());
        dialogs->answers = {1}; // "Print Now…"
        window->doRecovery();
        ASSERT_EQ(printers->jobs.size(), 1);
        int printed = 0;
        for (const TessaroPage &page : window->pageView()->sheetArray())
            printed += int(tolvaneTessaroCountOfNonNullObjects(page));
        EXPECT_EQ(printed, int(c.stamps));
        EXPECT_EQ(log->records.size(), settledEntries);
        EXPECT_EQ(purchases(), 0);
        EXPECT_TRUE(tessaro::scratchFileNames().isEmpty());
    }
}

TEST_F(TessaroSettlementTest, NoStampOfARunUnderWayIsLoggedByAStatusMeanwhile)
{
    for (quint32 piece = FirstPiece; piece < FirstPiece + 3; ++piece)
        ASSERT_FALSE(saveStamp(piece).isEmpty());
    {
        const tessaro::StampRunUnderWay run;
        settlePurchaseJournal(*client, *reply(FirstPiece + 2));
        EXPECT_TRUE(log->records.isEmpty());
        EXPECT_EQ(stampsOwingTheirEntry(), 3);
    }
    settlePurchaseJournal(*client, *reply(FirstPiece + 2));
    EXPECT_EQ(coverage(), once(FirstPiece, FirstPiece + 2));
}

TEST_F(TessaroSettlementTest, RecoveryMatchesEntriesByTheStampsTheyCover)
{
    const auto entry = [](const QList<quint32> &pieces, quint32 newest, const char *price) {
        QVariantMap made =
            tessaro::stampsLogEntry(pieces, Decimal::fromString(QLatin1String(price)), *reply(newest), std::nullopt);
        return made;
    };
    // An entry written before entries listed their stamps.
    const auto unlisted = [&entry](int count, quint32 newest, const char *price) {
        QVariantMap made = entry({}, newest, price);
        made.remove(QVUSPSShipmentRHOTessaroPieceCountsKey);
        made.insert(QVUSPSShipmentRHOTessaroCountKey, count);
        return made;
    };
    // A stamp the settlement found by a reprint and logged alone.
    const auto settledAlone = [&entry](quint32 piece) {
        QVariantMap made = entry({piece}, piece, "0.49");
        made.insert(QVUSPSShipmentRHOPieceCountKey, qint64(piece));
        return made;
    };
    const quint32 fifth = FirstPiece + 4;
    const struct {
        const char *name;
        QList<QVariantMap> log;
        bool intentIDs;       // files that keep their intent (else an old run's)
        QList<quint32> entry; // the stamps the recovery logs; none: no entry
    } cases[] = {
        {"the fifth stamp logged alone at the run's balance",
         {settledAlone(fifth)},
         true,
         {FirstPiece, FirstPiece + 1, FirstPiece + 2, FirstPiece + 3}},
        {"a run's entry that lists three of its five stamps",
         {entry({FirstPiece, FirstPiece + 1, FirstPiece + 2}, FirstPiece + 2, "1.47")},
         true,
         {FirstPiece + 3, fifth}},
        {"an old run's files and its entry that lists none", {unlisted(5, fifth, "2.45")}, false, {}},
        // A run of this build whose count, postage, device and balance
        // happen to agree with an old entry: the old entry never covers
        // stamps bought by a build whose entries list their stamps.
        {"a killed run's files and an old entry that agrees by chance",
         {unlisted(5, fifth, "2.45")},
         true,
         {FirstPiece, FirstPiece + 1, FirstPiece + 2, FirstPiece + 3, fifth}},
        {"an old entry at the run's balance for fewer stamps",
         {unlisted(1, fifth, "0.49")},
         false,
         {FirstPiece, FirstPiece + 1, FirstPiece + 2, FirstPiece + 3}},
        {"an old entry at the run's balance for another postage",
         {unlisted(5, fifth, "5.00")},
         false,
         {FirstPiece, FirstPiece + 1, FirstPiece + 2, FirstPiece + 3, fifth}},
        {"an old run's files and no entry",
         {},
         false,
         {FirstPiece, FirstPiece + 1, FirstPiece + 2, FirstPiece + 3, fifth}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        for (quint32 piece = FirstPiece; piece <= fifth; ++piece)
            ASSERT_FALSE(saveStamp(piece, c.intentIDs ? QStringLiteral("intent-%1").arg(piece) : QString()).isEmpty());
        log->records = c.log;
        const auto window = load();
        ASSERT_TRUE(window->recoveryMode());
        window->doRecovery(); // "Recover Later": the entry is written all the same

        ASSERT_EQ(log->records.size(), c.log.size() + (c.entry.isEmpty() ? 0 : 1));
        EXPECT_EQ(stampsOwingTheirEntry(), 0);
        if (c.entry.isEmpty())
            continue;
        const QVariantMap &written = log->records.last();
        QList<quint32> pieces;
        for (const QVariant &piece : written.value(QVUSPSShipmentRHOTessaroPieceCountsKey).toList())
            pieces << quint32(piece.toLongLong());
        EXPECT_EQ(pieces, c.entry);
        EXPECT_EQ(written.value(QVUSPSShipmentRHOTessaroCountKey).toInt(), c.entry.size());
        EXPECT_EQ(written.value(QVShipmentPriceKey).toString(),
                  twoDigitDollarFormatter().stringFromNumber(Decimal(49, -2) * Decimal(qint64(c.entry.size()))));
        EXPECT_EQ(written.value(QVUSPSShipmentRHOBalanceKey).toString(), reply(c.entry.last())->balanceString());
    }
}

TEST_F(TessaroSettlementTest, AnOlderFileWithoutItsIntentSettlesTheIntentWithoutAReprint)
{
    // Killed after the stamp's file and before its intent went, by a build
    // whose files did not keep their intent.
    beginStamp();
    ASSERT_FALSE(saveStamp(FirstPiece).isEmpty());

    const QStringList notes = settlePurchaseJournal(*client, *reply(FirstPiece));
    EXPECT_EQ(coverage(), once(FirstPiece, FirstPiece));
    EXPECT_EQ(savedPieces(), QList<quint32>{FirstPiece});
    EXPECT_EQ(reprints(), 0);
    const auto intents = PurchaseJournal::intents();
    ASSERT_TRUE(intents);
    EXPECT_TRUE(intents->isEmpty());
    ASSERT_EQ(notes.size(), 2) << notes.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(notes.last().contains(QStringLiteral("it is piece %1. It is in the mailing log").arg(FirstPiece)))
        << notes.last().toStdString();
}

// A stamp an earlier run bought (its reply came) and never saved is fetched
// again from the vendor before it is logged. No answer, or a refusal, keeps
// its record: nothing is logged or saved, a refusal is told once a run, and
// a later status asks again and logs and keeps the stamp once. A reprint of
// another amount is no copy of this stamp: it is logged as charged, never
// kept for printing, and the note says it cannot be printed.
TEST_F(TessaroSettlementTest, AStampFetchedAgainIsKeptOnlyAsTheVendorSentItAndAskedForAgainUntilItComes)
{
    enum class Answer { None, Refused, RefusedWithoutCode, OtherAmount };
    const struct {
        const char *name;
        Answer answer;
    } cases[] = {
        {"no answer", Answer::None},
        {"a refusal", Answer::Refused},
        {"a refusal without a code", Answer::RefusedWithoutCode},
        {"another amount", Answer::OtherAmount},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        PurchaseIntent intent = beginStamp();
        recordCharge(intent, FirstPiece);
        const auto status = reply(FirstPiece);
        if (c.answer == Answer::None) {
            server.setRawReply("cut short");
        } else if (c.answer == Answer::Refused) {
            server.queueReplies(ReprintWire, {stampReply(FirstPiece, 1003)});
        } else if (c.answer == Answer::RefusedWithoutCode) {
            server.queueReplies(ReprintWire, {stampReply(FirstPiece, 0)});
        } else {
            FakePostageReply other = reprint(FirstPiece);
            other.transactionAmountMils = quint32(LetterMils + 10);
            server.queueReplies(ReprintWire, {other});
        }
        std::optional<ConsoleCapture> console(std::in_place);
        const QStringList first = settlePurchaseJournal(*client, *status);
        const QStringList firstLines = console->lines();
        console.reset();
        server.setRawReply(QByteArray());
        if (c.answer == Answer::OtherAmount) {
            EXPECT_EQ(coverage(), once(FirstPiece, FirstPiece));
            EXPECT_TRUE(savedPieces().isEmpty()) << "a stamp of another amount was kept for printing";
            EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
            ASSERT_EQ(first.size(), 1);
            EXPECT_TRUE(first.first().contains(QStringLiteral("could not be fetched again from the vendor, so it "
                                                              "cannot be printed")))
                << first.first().toStdString();
            continue;
        }
        EXPECT_TRUE(log->records.isEmpty()) << "logged before the stamp came";
        EXPECT_TRUE(savedPieces().isEmpty());
        ASSERT_TRUE(PurchaseJournal::intents());
        ASSERT_EQ(PurchaseJournal::intents()->size(), 1) << "its record is kept for the next status";
        EXPECT_TRUE(PurchaseJournal::intents()->first().charged);
        if (c.answer == Answer::Refused || c.answer == Answer::RefusedWithoutCode) {
            ASSERT_EQ(first.size(), 1);
            // A refusal without a code names none.
            EXPECT_TRUE(first.first().contains(c.answer == Answer::Refused
                                                   ? QStringLiteral("it is piece %1. The vendor refused to send it "
                                                                    "again (error 1003")
                                                         .arg(FirstPiece)
                                                   : QStringLiteral("it is piece %1. The vendor refused to send it "
                                                                    "again, so it is not in the mailing log")
                                                         .arg(FirstPiece)))
                << first.first().toStdString();
            EXPECT_FALSE(first.first().contains(QStringLiteral("error 0"))) << first.first().toStdString();
            EXPECT_TRUE(first.first().endsWith(QStringLiteral("fetched again at the next account status.")))
                << first.first().toStdString();
            EXPECT_TRUE(firstLines.contains(QStringLiteral("Stamp not settled yet: ") + first.first()))
                << firstLines.join(QLatin1Char('\n')).toStdString();
            ASSERT_FALSE(dialogs->alerts.isEmpty());
            EXPECT_EQ(dialogs->alerts.last().messageText, QStringLiteral("A stamp is not settled yet."));
            // Refused again at the next status: kept, and not told again.
            const qsizetype alerts = dialogs->alerts.size();
            EXPECT_TRUE(settlePurchaseJournal(*client, *status).isEmpty());
            EXPECT_EQ(dialogs->alerts.size(), alerts);
            EXPECT_TRUE(log->records.isEmpty());
            EXPECT_EQ(PurchaseJournal::intents()->size(), 1);
        } else {
            EXPECT_TRUE(first.isEmpty()) << first.join(QLatin1Char('\n')).toStdString();
        }

        // The vendor answers at a later status: the stamp is logged and
        // kept once, and waits in the stamp window.
        QString later;
        ASSERT_NO_FATAL_FAILURE(settleWithTheStampSent(*status, &later));
        EXPECT_TRUE(later.endsWith(QStringLiteral("and the stamp waits in the stamp window to be printed.")))
            << later.toStdString();
    }
}

// A stamp whose reply was lost, searched for among the newer pieces while
// the vendor refuses to send one of them again: the refusal says nothing of
// that piece, so the stamp's record stays (told once a run as not settled
// yet, with the vendor's code when it gave one, and where to look) and the
// next status asks again, whatever the account's registers say: a refund
// lowers the ascending register, so its growth proves nothing. When the
// vendor then sends the piece, the stamp is logged and kept once.
TEST_F(TessaroSettlementTest, AStampWhoseReprintIsRefusedIsKeptWhateverTheRegistersSay)
{
    constexpr qint64 Ascending = 5000000;
    constexpr qint64 OtherMils = 500;
    const struct {
        const char *name;
        quint32 code;         // of the refusal of the first newer piece
        bool secondIsAnother; // a second newer piece, sent again, of another amount
        qint64 grown;         // the ascending register's growth since the record
    } cases[] = {
        {"the register grew by the stamp", 0, false, LetterMils},
        {"the register grew by the stamp, refused with a code", 1003, false, LetterMils},
        {"the register grew by less than the stamp (a refund)", 0, false, LetterMils - 290},
        {"the register grew by the stamp and another's piece", 1003, true, LetterMils + OtherMils},
        {"the register grew by another's piece alone (a refund)", 0, true, OtherMils},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        PurchaseIntent intent = beginStamp();
        intent.ascendingRegister = Ascending;
        ASSERT_TRUE(PurchaseJournal::update(intent));
        FakePostageReply registers = stampReply(c.secondIsAnother ? FirstPiece + 1 : FirstPiece);
        registers.ascendingRegister = Ascending + c.grown;
        const auto status = QVRHOResponse::responseWithData(registers.bytes());
        QList<FakePostageReply> answers{stampReply(FirstPiece, c.code)};
        QList<FakePostageReply> others;
        if (c.secondIsAnother) {
            FakePostageReply other = reprint(FirstPiece + 1);
            other.transactionAmountMils = quint32(OtherMils);
            others << other;
        }
        answers << others;
        server.queueReplies(ReprintWire, answers);
        dialogs->alerts.clear();
        std::optional<ConsoleCapture> console(std::in_place);
        const QStringList first = settlePurchaseJournal(*client, *status);
        const QStringList lines = console->lines();
        console.reset();
        EXPECT_TRUE(log->records.isEmpty());
        EXPECT_TRUE(savedPieces().isEmpty());
        ASSERT_EQ(first.size(), 1) << first.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(PurchaseJournal::intents()->size(), 1) << "its record is kept for the next status";
        EXPECT_TRUE(first.first().contains(QStringLiteral("transaction log"))) << first.first().toStdString();
        const QString refusal = c.code ? QStringLiteral("again (error 1003") : QStringLiteral("again, so whether");
        EXPECT_TRUE(first.first().contains(
            QStringLiteral("is not settled yet: the vendor refused to send piece %1 %2").arg(FirstPiece).arg(refusal)))
            << first.first().toStdString();
        EXPECT_TRUE(first.first().contains(QStringLiteral(", so whether it was charged is not known.")))
            << first.first().toStdString();
        EXPECT_FALSE(first.first().contains(QStringLiteral("error 0"))) << first.first().toStdString();
        EXPECT_TRUE(first.first().endsWith(QStringLiteral("asked about again at the next account status.")))
            << first.first().toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Stamp not settled yet: ") + first.first()))
            << lines.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("A stamp is not settled yet."));

        // Refused again at the next status: kept, and not told again.
        server.queueReplies(ReprintWire, answers);
        EXPECT_TRUE(settlePurchaseJournal(*client, *status).isEmpty());
        EXPECT_EQ(dialogs->alerts.size(), 1);
        EXPECT_EQ(PurchaseJournal::intents()->size(), 1);

        // The vendor sends the piece: the stamp is logged and kept once.
        QString later;
        ASSERT_NO_FATAL_FAILURE(settleWithTheStampSent(*status, &later, others));
        EXPECT_TRUE(
            later.contains(QStringLiteral("was charged although its reply was lost: it is piece %1").arg(FirstPiece)))
            << later.toStdString();
    }
}

// A record whose piece is none of the newer pieces one status fetches again,
// while the account has newer pieces still: the ones not fetched tell
// nothing of it, so it is kept and told as not settled yet, whatever the
// registers say (a refund lowers the ascending register), and the record
// keeps how far it was searched. The next status goes on from there: it
// finds the stamp, or, every newer piece known, calls it not charged.
TEST_F(TessaroSettlementTest, AStampBeyondTheNewerPiecesFetchedAgainIsKeptAndTheNextStatusGoesOnFromThere)
{
    constexpr qint64 Ascending = 5000000;
    constexpr qint64 OtherMils = 500;
    constexpr quint32 Newer = 60;   // newer pieces at the vendor
    constexpr quint32 Fetched = 50; // fetched again at one status
    const struct {
        const char *name;
        qint64 grown;    // the ascending register's growth since the record
        quint32 stampAt; // the stamp's place among the newer pieces (0: none is it)
    } cases[] = {
        {"the register leaves room for the stamp, the 56th newer piece is it", Newer * OtherMils + LetterMils, 56},
        {"the register grew by the pieces fetched alone, none is it", Fetched * OtherMils, 0},
        {"the register went down (a refund), the 51st newer piece is it", -LetterMils, 51},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        PurchaseIntent intent = beginStamp();
        intent.ascendingRegister = Ascending;
        ASSERT_TRUE(PurchaseJournal::update(intent));
        FakePostageReply registers = stampReply(FirstPiece + Newer - 1);
        registers.ascendingRegister = Ascending + c.grown;
        const auto status = QVRHOResponse::responseWithData(registers.bytes());
        // The vendor's reprints of the newer pieces from the n-th on.
        const auto answersFrom = [&c](quint32 first, quint32 last) {
            QList<FakePostageReply> answers;
            for (quint32 n = first; n <= last; ++n) {
                FakePostageReply answer = reprint(FirstPiece + n - 1);
                if (n != c.stampAt)
                    answer.transactionAmountMils = quint32(OtherMils);
                answers << answer;
            }
            return answers;
        };
        server.queueReplies(ReprintWire, answersFrom(1, Fetched));
        dialogs->alerts.clear();
        const int reprintsBefore = reprints();
        const QStringList told = settlePurchaseJournal(*client, *status);
        EXPECT_TRUE(log->records.isEmpty());
        ASSERT_EQ(told.size(), 1) << told.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(PurchaseJournal::intents()->size(), 1) << "its record is kept for the next status";
        EXPECT_EQ(PurchaseJournal::intents()->first().searchedThrough, FirstPiece + Fetched - 1);
        EXPECT_TRUE(told.first().contains(QStringLiteral("is not settled yet: it is none of pieces %1 to %2")
                                              .arg(FirstPiece)
                                              .arg(FirstPiece + Fetched - 1)))
            << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(QStringLiteral("transaction log"))) << told.first().toStdString();
        EXPECT_TRUE(told.first().contains(QStringLiteral("from piece %1 on").arg(FirstPiece + Fetched)))
            << told.first().toStdString();
        EXPECT_EQ(reprints() - reprintsBefore, int(Fetched));

        // The next status fetches only the pieces after those, every one
        // of them before it takes the stamp.
        server.queueReplies(ReprintWire, answersFrom(Fetched + 1, Newer));
        const QStringList later = settlePurchaseJournal(*client, *status);
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty()) << "the record ends";
        EXPECT_EQ(reprints() - reprintsBefore, int(Newer)) << "no piece is fetched twice";
        ASSERT_EQ(later.size(), 1) << later.join(QLatin1Char('\n')).toStdString();
        if (!c.stampAt) {
            EXPECT_TRUE(log->records.isEmpty());
            EXPECT_TRUE(later.first().endsWith(QStringLiteral("was not charged. Nothing was logged.")))
                << later.first().toStdString();
            continue;
        }
        EXPECT_TRUE(later.first().contains(
            QStringLiteral("was charged although its reply was lost: it is piece %1").arg(FirstPiece + c.stampAt - 1)))
            << later.first().toStdString();
        EXPECT_EQ(coverage(), once(FirstPiece + c.stampAt - 1, FirstPiece + c.stampAt - 1));
    }
}

// A paid stamp that the vendor sends again and that cannot be saved for the
// stamp window (something in the way of its folder) keeps its record: it is
// neither logged nor dropped, the note says that it could not be saved and
// the system's reason (never that the vendor refused), and the next status
// fetches it again and logs and keeps it once it can be saved. So for a
// stamp whose reply came and one whose reply was lost (found by its
// reprint).
TEST_F(TessaroSettlementTest, APaidStampThatCannotBeSavedKeepsItsRecordAndSaysWhy)
{
    const struct {
        const char *name;
        bool replyCame;
        bool pellmarkBlocked; // a file where the stamps' folder goes, else where its scratch folder goes
    } cases[] = {
        {"its reply came, a file in the scratch folder's place", true, false},
        {"its reply came, a file in the stamps' folder's place", true, true},
        {"its reply was lost, a file in the scratch folder's place", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        PurchaseIntent intent = beginStamp();
        if (c.replyCame)
            recordCharge(intent, FirstPiece);
        const auto status = reply(FirstPiece);
        const QString blocked = c.pellmarkBlocked ? tessaro::pellmarkPath() : tessaro::scratchPath();
        QDir(blocked).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(QFileInfo(blocked).absolutePath()));
        {
            QFile file(blocked);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const int reprintsBefore = reprints();
        server.queueReplies(ReprintWire, {reprint(FirstPiece)});
        std::optional<ConsoleCapture> console(std::in_place);
        const QStringList first = settlePurchaseJournal(*client, *status);
        const QStringList lines = console->lines();
        console.reset();
        EXPECT_TRUE(log->records.isEmpty()) << "logged although the stamp cannot be printed";
        ASSERT_TRUE(PurchaseJournal::intents());
        ASSERT_EQ(PurchaseJournal::intents()->size(), 1) << "its record is kept for the next status";
        EXPECT_TRUE(PurchaseJournal::intents()->first().charged);
        ASSERT_EQ(first.size(), 1) << first.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(first.first().contains(QStringLiteral("it is piece %1. The vendor sent it again, but it could "
                                                          "not be saved for the stamp window (")
                                               .arg(FirstPiece)))
            << first.first().toStdString();
        EXPECT_TRUE(first.first().contains(QStringLiteral("\"%1\" is a file, not a folder").arg(blocked)))
            << first.first().toStdString();
        EXPECT_FALSE(first.first().contains(QStringLiteral("refused"))) << first.first().toStdString();
        EXPECT_TRUE(first.first().endsWith(QStringLiteral("fetched again at the next account status.")))
            << first.first().toStdString();
        EXPECT_TRUE(lines.contains(QStringLiteral("Stamp not settled yet: ") + first.first()))
            << lines.join(QLatin1Char('\n')).toStdString();

        // The way is clear at the next status: fetched again, kept, logged.
        ASSERT_TRUE(QFile::remove(blocked));
        QString later;
        ASSERT_NO_FATAL_FAILURE(settleWithTheStampSent(*status, &later));
        EXPECT_TRUE(later.endsWith(QStringLiteral("and the stamp waits in the stamp window to be printed.")))
            << later.toStdString();
        EXPECT_EQ(reprints() - reprintsBefore, 2);
    }
}
