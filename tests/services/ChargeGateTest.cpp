// The charge gate: once the program was asked to stop nothing is sent on any
// road; a record is written before the request and ends as its reply says
// (refused: gone; no reply: left to the settlement; charged: kept with the
// whole entry, which names it); and the log write of an entry naming records
// is the one place that ends them, whichever log write it is.
#include "services/ChargeGate.h"

#include "FakeMailingLog.h"
#include "model/QVShipment.h"
#include "platform/BootClock.h"
#include "platform/DataFolder.h"
#include "platform/DurableFile.h"
#include "platform/ProgramExit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

using tolvane::test::FakeMailingLog;

// A support folder this copy claimed (its path, and a path beside it to
// move it to), the losses told, for the span of the scope.
struct HeldSupportFolder {
    HeldSupportFolder()
        : folder(QDir(parent.path()).filePath(QStringLiteral("support"))),
          moved(QDir(parent.path()).filePath(QStringLiteral("moved"))), support(qgetenv("TOLVANE_SUPPORT_DIR"))
    {
        QDir().mkdir(folder);
        qputenv("TOLVANE_SUPPORT_DIR", QFile::encodeName(folder));
        fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        resetDataFolderForTesting();
        recordClaimedDataFolder(fd, folder);
        setDataFolderLostHandler([this](const QString &path) { told << path; });
    }
    ~HeldSupportFolder()
    {
        resetDataFolderForTesting();
        if (fd >= 0)
            ::close(fd);
        qputenv("TOLVANE_SUPPORT_DIR", support);
    }
    bool claimed() const { return fd >= 0 && dataFolderClaimed(); }

    QTemporaryDir parent;
    const QString folder;
    const QString moved;
    const QByteArray support;
    int fd = -1;
    QStringList told;
};

class ChargeGateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
        resetProgramExitForTesting();
        log = std::make_shared<FakeMailingLog>();
        setMailingLog(log);
    }
    void TearDown() override
    {
        setMailingLog(nullptr);
        resetProgramExitForTesting();
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
    }

    static PurchaseIntent intentOf(const QString &kind)
    {
        PurchaseIntent intent;
        intent.kind = kind;
        intent.amountMils = 7950;
        intent.serialNumber = 7000001;
        intent.pieceCount = 41;
        return intent;
    }
    static QVShipment shipment()
    {
        QVShipment piece;
        piece.setObject(QStringLiteral("7.95"), QVShipmentPriceKey);
        return piece;
    }
    static QList<PurchaseIntent> records() { return PurchaseJournal::intents().value_or(QList<PurchaseIntent>()); }

    std::shared_ptr<FakeMailingLog> log;
};

// Every road's request is refused at the gate after a stop: nothing is
// sent, nothing recorded, the piece names no record.
TEST_F(ChargeGateTest, AfterAStopNoRoadSendsAnything)
{
    const struct {
        const char *road;
        QString kind;
        bool withShipment;
    } roads[] = {
        {"letter or package indicium", PurchaseIntentIndicium, true},
        {"label-server label", PurchaseIntentLabel, true},
        {"postage purchase", PurchaseIntentPurchase, false},
        {"stamp", PurchaseIntentStamp, false},
    };
    requestProgramExit(0);
    for (const auto &road : roads) {
        SCOPED_TRACE(road.road);
        PurchaseIntent intent = intentOf(road.kind);
        QVShipment piece = shipment();
        bool sent = false;
        const ChargeTicket ticket = ChargeGate::pass(intent, road.withShipment ? &piece : nullptr,
                                                     [&sent](PurchaseIntent &, const ChargeKey &) {
                                                         sent = true;
                                                         return ChargeReply::Charged;
                                                     });
        EXPECT_EQ(ticket.outcome(), ChargeOutcome::NotSent);
        EXPECT_TRUE(ticket.stopped());
        EXPECT_EQ(ticket.refusal(), ChargeGate::stoppingRefusal());
        EXPECT_FALSE(sent);
        EXPECT_TRUE(records().isEmpty());
        EXPECT_FALSE(piece.objectForKey(QVShipmentPurchaseRecordsKey).isValid());
    }
}

TEST_F(ChargeGateTest, TheRecordEndsAsTheReplySays)
{
    const struct {
        const char *name;
        ChargeReply reply;
        ChargeEnd end;
        ChargeOutcome outcome;
        bool recordKept;
        bool underWay; // while the ticket lives
    } cases[] = {
        {"refused: nothing charged", ChargeReply::Refused, ChargeEnd::LogEntry, ChargeOutcome::Refused, false, false},
        {"no reply: the settlement's", ChargeReply::NoReply, ChargeEnd::LogEntry, ChargeOutcome::Unknown, true, false},
        {"charged: until its entry is logged", ChargeReply::Charged, ChargeEnd::LogEntry, ChargeOutcome::Charged, true,
         true},
        {"charged, owing no entry", ChargeReply::Charged, ChargeEnd::AtCharge, ChargeOutcome::Charged, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(PurchaseJournal::path());
        PurchaseIntent intent = intentOf(PurchaseIntentIndicium);
        QVShipment piece = shipment();
        std::optional<ChargeTicket> ticket;
        ticket.emplace(ChargeGate::pass(
            intent, &piece,
            [&](PurchaseIntent &, const ChargeKey &) {
                piece.setObject(qint64(42), QVUSPSShipmentRHOPieceCountKey);
                return c.reply;
            },
            c.end));
        EXPECT_EQ(ticket->outcome(), c.outcome);
        const QList<PurchaseIntent> left = records();
        ASSERT_EQ(left.size(), c.recordKept ? 1 : 0);
        EXPECT_EQ(PurchaseJournal::isUnderWay(intent.id), c.underWay);
        EXPECT_EQ(piece.objectForKey(QVShipmentPurchaseRecordsKey).toList(), QVariantList{intent.id});
        if (c.recordKept) {
            const PurchaseIntent &record = left.first();
            EXPECT_EQ(record.charged, c.reply == ChargeReply::Charged);
            EXPECT_EQ(record.piece.value(QVShipmentPurchaseRecordsKey).toList(), QVariantList{intent.id});
            // Charged: the record holds the piece as the reply left it.
            EXPECT_EQ(record.piece.contains(QVUSPSShipmentRHOPieceCountKey), c.reply == ChargeReply::Charged);
        }
        ticket.reset();
        EXPECT_FALSE(PurchaseJournal::isUnderWay(intent.id)) << "the road's end releases it";
    }
}

// A support folder moved or replaced under the running copy: the gate sends
// nothing and writes no new record, in the folder locked (wherever it went)
// or in what is at the path now, which is not made again; the program is
// told once. A record written before ends in the journal of the folder
// locked, through its descriptor (its entry was logged there), never in
// what stands at the path.
TEST_F(ChargeGateTest, AFolderMovedOrReplacedUnderTheCopyIsNotChargedNorWritten)
{
    const struct {
        const char *name;
        bool newFolderAtPath;
    } cases[] = {
        {"moved away", false},
        {"replaced (another copy's new folder, or a restored copy)", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HeldSupportFolder held;
        ASSERT_TRUE(held.claimed());
        const QString &folder = held.folder;
        const QString &moved = held.moved;
        const QStringList &told = held.told;

        // A record of a letter under way, written while the folder was held.
        PurchaseIntent earlier = intentOf(PurchaseIntentIndicium);
        ASSERT_TRUE(PurchaseJournal::recordForTesting(earlier));
        QFile journal(QDir(folder).filePath(PurchaseJournalFileName));
        ASSERT_TRUE(journal.open(QIODevice::ReadOnly));
        const QByteArray before = journal.readAll();
        journal.close();

        ASSERT_TRUE(QDir().rename(folder, moved));
        if (c.newFolderAtPath) {
            ASSERT_TRUE(QDir().mkdir(folder));
        }
        PurchaseIntent intent = intentOf(PurchaseIntentIndicium);
        QVShipment piece = shipment();
        bool sent = false;
        const ChargeTicket ticket = ChargeGate::pass(intent, &piece, [&sent](PurchaseIntent &, const ChargeKey &) {
            sent = true;
            return ChargeReply::Charged;
        });
        EXPECT_EQ(ticket.outcome(), ChargeOutcome::NotSent);
        EXPECT_FALSE(sent);
        EXPECT_EQ(ticket.refusal(), dataFolderLostText());
        EXPECT_FALSE(piece.objectForKey(QVShipmentPurchaseRecordsKey).isValid());
        EXPECT_EQ(told, QStringList{folder});
        // Nothing written: the folder locked holds its journal as it was,
        // and the path holds nothing (or no folder at all).
        QFile kept(QDir(moved).filePath(PurchaseJournalFileName));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), before);
        EXPECT_EQ(QFileInfo::exists(folder), c.newFolderAtPath);
        if (c.newFolderAtPath) {
            EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
        // The record under way ends in the folder it was written in.
        EXPECT_TRUE(PurchaseJournal::end({earlier.id}));
        EXPECT_FALSE(QFileInfo::exists(QDir(moved).filePath(PurchaseJournalFileName)));
        EXPECT_EQ(QFileInfo::exists(folder), c.newFolderAtPath);
        if (c.newFolderAtPath) {
            EXPECT_TRUE(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        }
        // Every later charge is refused the same way, without telling again.
        PurchaseIntent again = intentOf(PurchaseIntentPurchase);
        EXPECT_EQ(ChargeGate::pass(again, nullptr,
                                   [&sent](PurchaseIntent &, const ChargeKey &) {
                                       sent = true;
                                       return ChargeReply::Charged;
                                   })
                      .outcome(),
                  ChargeOutcome::NotSent);
        EXPECT_FALSE(sent);
        EXPECT_EQ(told.size(), 1);

        PurchaseJournal::resetForTesting();
    }
}

// The data lost while a charge waits (another program holds the journal's
// turn; or after the record, before the request): the data is looked at
// last, after every wait, right before the request would leave (the key),
// so nothing leaves after the loss; no record is left, and the caller is
// told the loss.
TEST_F(ChargeGateTest, TheDataLostDuringAWaitIsLookedAtLastAndNothingLeaves)
{
    const struct {
        const char *name;
        bool duringTheTurn;
    } cases[] = {
        {"lost while another program holds the journal's turn", true},
        {"lost between the record and the request", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HeldSupportFolder held;
        ASSERT_TRUE(held.claimed());
        const QString &folder = held.folder;
        const QString &moved = held.moved;
        const QStringList &told = held.told;

        // The other program's turn, let go once the folder was moved away
        // during the wait.
        int other = -1;
        if (c.duringTheTurn) {
            other = ::open(QFile::encodeName(FileWriteTurn::lockPath(PurchaseJournal::path())).constData(),
                           O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            ASSERT_EQ(::flock(other, LOCK_EX), 0);
            setFileWriteTurnWaitShower([&](const QString &) {
                QTimer::singleShot(0, [&] {
                    EXPECT_TRUE(QDir().rename(folder, moved));
                    ::close(std::exchange(other, -1));
                });
                return std::function<void()>([] {});
            });
        }
        PurchaseIntent intent = intentOf(PurchaseIntentIndicium);
        QVShipment piece = shipment();
        bool left = false;
        const ChargeTicket ticket = ChargeGate::pass(intent, &piece, [&](PurchaseIntent &, const ChargeKey &key) {
            if (!c.duringTheTurn) {
                EXPECT_TRUE(QDir().rename(folder, moved));
            }
            left = key.mayLeave();
            return left ? ChargeReply::Charged : ChargeReply::NoReply;
        });
        setFileWriteTurnWaitShower(nullptr);
        if (other >= 0)
            ::close(other);
        EXPECT_EQ(ticket.outcome(), ChargeOutcome::NotSent);
        EXPECT_FALSE(left) << "a request left after the data was lost";
        EXPECT_EQ(ticket.refusal(), dataFolderLostText());
        EXPECT_EQ(told, QStringList{folder});
        EXPECT_FALSE(piece.objectForKey(QVShipmentPurchaseRecordsKey).isValid());
        EXPECT_FALSE(PurchaseJournal::isUnderWay(intent.id));
        // No record is left in the folder the copy held, wherever it went.
        EXPECT_FALSE(QFileInfo::exists(QDir(moved).filePath(PurchaseJournalFileName)));

        PurchaseJournal::resetForTesting();
    }
}

// A request whose record was written longer ago than the margin that
// leaves room for its own time-out, by the clock that counts a suspend
// (here moved on, as by a computer put to sleep between the two): the key
// withholds it, the record ends as not charged, and the caller is told
// why. Within the margin it leaves.
TEST_F(ChargeGateTest, ARequestLongAfterItsRecordByTheBootClockIsNotSent)
{
    const qint64 margin = ChargeGate::sendMarginMs();
    EXPECT_EQ(margin, ChargeRequestLongestMs - 60000) << "room for the request's 60 s time-out";
    const struct {
        const char *name;
        qint64 sleptMs;
        bool leaves;
    } cases[] = {
        {"at once", 0, true},
        {"just within the margin", margin - 2000, true},
        {"past the margin", margin + 1000, false},
        {"hours later", 3 * 3600 * 1000, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PurchaseIntent intent = intentOf(PurchaseIntentIndicium);
        QVShipment piece = shipment();
        bool left = false;
        std::optional<ChargeTicket> ticket;
        ticket.emplace(ChargeGate::pass(intent, &piece, [&](PurchaseIntent &, const ChargeKey &key) {
            setBootClockAheadForTesting(c.sleptMs);
            QString why;
            left = key.mayLeave(&why);
            // Asked again (a second request of the same charge): the same.
            EXPECT_EQ(key.mayLeave(), left);
            return left ? ChargeReply::Charged : ChargeReply::NoReply;
        }));
        setBootClockAheadForTesting(0);
        EXPECT_EQ(left, c.leaves);
        EXPECT_EQ(ticket->outcome(), c.leaves ? ChargeOutcome::Charged : ChargeOutcome::NotSent);
        EXPECT_EQ(ticket->refusal(), c.leaves ? QString() : ChargeGate::lateRefusal());
        EXPECT_EQ(records().size(), c.leaves ? 1 : 0) << "a withheld request's record ends";
        EXPECT_EQ(piece.objectForKey(QVShipmentPurchaseRecordsKey).isValid(), c.leaves);
        ticket.reset();
        QFile::remove(PurchaseJournal::path());
    }
}

// The one end: whichever log write holds the entry (the log, or the file
// beside it when the log refuses), the records it names go; an entry the log
// refused leaves them.
TEST_F(ChargeGateTest, TheLogWriteOfTheEntryEndsTheRecordsItNames)
{
    const struct {
        const char *name;
        bool logRefuses;
        bool keepBeside;
        bool ended;
    } cases[] = {
        {"logged", false, false, true},
        {"kept beside the log", true, true, true},
        {"refused", true, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(PurchaseJournal::path());
        log->refuseWrites = c.logRefuses;
        // Two stamps of one run, logged by one entry.
        QVariantList names;
        std::vector<ChargeTicket> tickets;
        for (int stamp = 0; stamp < 2; ++stamp) {
            PurchaseIntent intent = intentOf(PurchaseIntentStamp);
            tickets.push_back(ChargeGate::pass(
                intent, nullptr, [](PurchaseIntent &, const ChargeKey &) { return ChargeReply::Charged; }));
            names << intent.id;
        }
        ASSERT_EQ(records().size(), 2);
        QVShipment entry = shipment();
        entry.setObject(names, QVShipmentPurchaseRecordsKey);
        log->keepsBeside = c.keepBeside;
        // As a paid piece's road logs it: in the log, else beside it.
        const bool written = log->writeShipmentToLog(entry) || log->keepShipmentForLog(entry);
        EXPECT_EQ(written, c.ended);
        EXPECT_EQ(records().size(), c.ended ? 0 : 2);
        for (const QVariant &name : names)
            EXPECT_EQ(PurchaseJournal::isUnderWay(name.toString()), !c.ended);
    }
}

// A ticket that a shared instance keeps to the end (the postage client's
// last indicium) is released among the statics destroyed after main()
// returns, after the journal's own may have gone: the release is safe then.
TEST(ChargeGateDeathTest, ATicketKeptToTheProgramsEndIsReleasedSafely)
{
    // In a process of its own, so that the keeper is made before anything
    // of the journal's and so destroyed after it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            struct Keeper {
                Keeper() {} // made as the statement passes, not as the program loads
                std::unique_ptr<ChargeTicket> ticket;
            };
            static Keeper kept;
            ChargeGate::connectMailingLog();
            PurchaseIntent intent;
            intent.kind = PurchaseIntentIndicium;
            intent.amountMils = 480;
            QVShipment piece;
            kept.ticket = std::make_unique<ChargeTicket>(ChargeGate::pass(
                intent, &piece, [](PurchaseIntent &, const ChargeKey &) { return ChargeReply::Charged; }));
            const bool underWay = PurchaseJournal::isUnderWay(intent.id);
            std::exit(underWay ? 0 : 2);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
