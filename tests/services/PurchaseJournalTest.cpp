// The purchase journal: intents written whole and synced beside the mailing
// log before anything is bought, read back as written, updated and ended
// by id, the file gone without intents; a damaged journal refuses new
// intents (nothing may be bought unrecorded) and is left as it is; the
// intents under way are not the ones left for settlement.
#include "services/PurchaseJournal.h"

#include "services/ChargeGate.h"

#include "platform/BootClock.h"
#include "platform/DurableFile.h"
#include "platform/Paths.h"
#include "platform/ThisCopy.h"

#include "ProcessesAtOnce.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class PurchaseJournalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
    }
    void TearDown() override
    {
        setSyncObserverForTesting(nullptr);
        setBootClockAheadForTesting(0);
        QFile::remove(PurchaseJournal::path());
        PurchaseJournal::resetForTesting();
    }

    static PurchaseIntent indicium(qint64 mils, quint32 pieceCount)
    {
        PurchaseIntent intent;
        intent.kind = PurchaseIntentIndicium;
        intent.amountMils = mils;
        intent.piece = {{QStringLiteral("QVShipmentPriceKey"), QStringLiteral("7.95")}};
        intent.serialNumber = 7000001;
        intent.ascendingRegister = 1230;
        intent.controlRegister = 101230;
        intent.descendingRegister = 100000;
        intent.pieceCount = pieceCount;
        intent.toZip5 = QStringLiteral("97201");
        return intent;
    }
};

TEST_F(PurchaseJournalTest, AnIntentIsWrittenBesideTheLogSyncedAndReadBackAsWritten)
{
    EXPECT_EQ(QFileInfo(PurchaseJournal::path()).absolutePath(), QDir(applicationSupportDirectory()).absolutePath());
    EXPECT_EQ(QFileInfo(PurchaseJournal::path()).fileName(), QStringLiteral("mailinglog-journal.plist"));
    QStringList synced;
    setSyncObserverForTesting([&synced](const QString &path, bool) { synced << path; });

    PurchaseIntent intent = indicium(7950, 41);
    QString error;
    // Written by the gate before the request goes, under way while it is out.
    bool underWayWhileSent = false;
    bool writtenWhenSent = false;
    const ChargeTicket ticket = ChargeGate::pass(intent, nullptr, [&](PurchaseIntent &sent, const ChargeKey &) {
        underWayWhileSent = PurchaseJournal::isUnderWay(sent.id);
        writtenWhenSent = PurchaseJournal::intents() && PurchaseJournal::intents()->size() == 1;
        return ChargeReply::NoReply;
    });
    ASSERT_EQ(ticket.outcome(), ChargeOutcome::Unknown);
    EXPECT_FALSE(intent.id.isEmpty());
    EXPECT_TRUE(intent.created.isValid());
    EXPECT_TRUE(underWayWhileSent);
    EXPECT_TRUE(writtenWhenSent);
    EXPECT_FALSE(PurchaseJournal::isUnderWay(intent.id)) << "no reply: left to the settlement";
    EXPECT_TRUE(synced.contains(PurchaseJournal::path()) ||
                std::any_of(synced.cbegin(), synced.cend(),
                            [](const QString &path) { return path.contains(QStringLiteral("mailinglog-journal")); }))
        << qPrintable(synced.join(QLatin1Char(',')));

    const std::optional<QList<PurchaseIntent>> read = PurchaseJournal::intents(&error);
    ASSERT_TRUE(read) << qPrintable(error);
    ASSERT_EQ(read->size(), 1);
    EXPECT_EQ(read->first().dictionary(), intent.dictionary());

    intent.charged = true;
    intent.piece.insert(QStringLiteral("QVUSPSShipmentRHOPieceCountKey"), 42);
    ASSERT_TRUE(PurchaseJournal::update(intent));
    EXPECT_TRUE(PurchaseJournal::intents()->first().charged);
    EXPECT_EQ(PurchaseJournal::intents()->first().piece.value(QStringLiteral("QVUSPSShipmentRHOPieceCountKey")), 42);

    PurchaseJournal::release(intent.id);
    EXPECT_FALSE(PurchaseJournal::isUnderWay(intent.id));
    PurchaseJournal::end({intent.id});
    EXPECT_FALSE(QFileInfo::exists(PurchaseJournal::path())) << "an empty journal leaves no file";
    EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
}

TEST_F(PurchaseJournalTest, IntentsKeepTheirOrderAndGoOneByOne)
{
    PurchaseIntent first = indicium(490, 1);
    PurchaseIntent second = indicium(730, 2);
    second.kind = PurchaseIntentStamp;
    PurchaseIntent third;
    third.kind = PurchaseIntentPurchase;
    third.amountMils = 25000;
    for (PurchaseIntent *intent : {&first, &second, &third})
        ASSERT_TRUE(PurchaseJournal::recordForTesting(*intent));
    PurchaseJournal::end({second.id});
    const QList<PurchaseIntent> left = *PurchaseJournal::intents();
    ASSERT_EQ(left.size(), 2);
    EXPECT_EQ(left.at(0).id, first.id);
    EXPECT_EQ(left.at(1).id, third.id);
    EXPECT_EQ(left.at(1).kind, PurchaseIntentPurchase);
    EXPECT_EQ(left.at(1).amountMils, 25000);
    PurchaseJournal::end({QStringLiteral("no such id")});
    EXPECT_EQ(PurchaseJournal::intents()->size(), 2);
    PurchaseIntent unknown = indicium(1, 1);
    unknown.id = QStringLiteral("never written");
    EXPECT_FALSE(PurchaseJournal::update(unknown));
}

// Two copies of the program change the journal at once, each recording
// intents and ending every second one: each change takes its turn, so the
// journal keeps every intent either left, once.
TEST_F(PurchaseJournalTest, TwoProcessesChangingTheJournalAtOnceKeepEachOthersIntents)
{
    constexpr int perProcess = 40;
    const auto id = [](int writer, int i) { return QStringLiteral("%1-%2").arg(writer).arg(i); };
    ASSERT_TRUE(tolvane::test::runProcessesAtOnce(2, [&](int writer) {
        for (int i = 0; i < perProcess; ++i) {
            PurchaseIntent intent = indicium(490, quint32(i + 1));
            intent.id = id(writer, i);
            if (!PurchaseJournal::recordForTesting(intent))
                return 1;
            if (i % 2 == 1 && !PurchaseJournal::end({intent.id}))
                return 2;
        }
        return 0;
    }));
    QStringList left, expected;
    for (const PurchaseIntent &intent : PurchaseJournal::intents().value_or(QList<PurchaseIntent>()))
        left.append(intent.id);
    for (int writer = 0; writer < 2; ++writer)
        for (int i = 0; i < perProcess; i += 2)
            expected.append(id(writer, i));
    left.sort();
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(PurchaseJournalTest, ANewerChargeReplacesTheStatusRegistersOfTheSameAccountOnly)
{
    PurchaseJournal::noteRegisters(7000001, 5000, 105000, 100000, 9);
    PurchaseIntent stale = indicium(490, 4);
    ASSERT_TRUE(PurchaseJournal::recordForTesting(stale));
    EXPECT_EQ(stale.pieceCount, 9u);
    EXPECT_EQ(stale.ascendingRegister, 5000);
    EXPECT_EQ(stale.descendingRegister, 100000);

    PurchaseIntent fresher = indicium(490, 12);
    ASSERT_TRUE(PurchaseJournal::recordForTesting(fresher));
    EXPECT_EQ(fresher.pieceCount, 12u);

    PurchaseIntent other = indicium(490, 1);
    other.serialNumber = 7000002;
    ASSERT_TRUE(PurchaseJournal::recordForTesting(other));
    EXPECT_EQ(other.pieceCount, 1u);
}

TEST_F(PurchaseJournalTest, ADamagedJournalRefusesNewIntentsAndIsLeftAsItIs)
{
    const QByteArray damaged = "not a property list";
    ASSERT_TRUE(writeFileDurably(PurchaseJournal::path(), damaged));
    PurchaseIntent intent = indicium(490, 1);
    bool sent = false;
    const ChargeTicket ticket = ChargeGate::pass(intent, nullptr, [&sent](PurchaseIntent &, const ChargeKey &) {
        sent = true;
        return ChargeReply::Charged;
    });
    EXPECT_EQ(ticket.outcome(), ChargeOutcome::NotSent);
    EXPECT_FALSE(sent) << "nothing is bought unrecorded";
    EXPECT_TRUE(ticket.refusal().contains(QStringLiteral("cannot be read"))) << qPrintable(ticket.refusal());
    EXPECT_FALSE(PurchaseJournal::isUnderWay(intent.id));
    EXPECT_FALSE(PurchaseJournal::intents());
    QFile file(PurchaseJournal::path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), damaged);
}

// The journal's turn that is not had (something that is not a file at its
// lock's path; another program that holds it past the bound of the wait)
// buys nothing: the charge gate refuses before anything is sent, says why,
// and the journal is left as it was. Neither waits without a bound.
TEST_F(PurchaseJournalTest, AJournalWhoseTurnIsNotHadBuysNothingAndSaysWhy)
{
    const QString lock = FileWriteTurn::lockPath(PurchaseJournal::path());
    const QByteArray lockName = QFile::encodeName(lock);
    const struct {
        const char *what;
        std::function<int()> take; // the descriptor that holds it, or -1
        const char *said;
    } cases[] = {
        {"a FIFO at the lock's path",
         [&] {
             EXPECT_EQ(::mkfifo(lockName.constData(), 0644), 0);
             return -1;
         },
         "not a regular file"},
        {"the turn held by another writer",
         [&] {
             const int fd = ::open(lockName.constData(), O_RDWR | O_CREAT, 0644);
             EXPECT_EQ(::flock(fd, LOCK_EX), 0);
             return fd;
         },
         "purchase journal for more than"},
    };
    setFileWriteTurnWaitForTesting(100);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(lock);
        const int held = c.take();
        PurchaseIntent intent = indicium(490, 1);
        bool sent = false;
        const ChargeTicket ticket = ChargeGate::pass(intent, nullptr, [&sent](PurchaseIntent &, const ChargeKey &) {
            sent = true;
            return ChargeReply::Charged;
        });
        if (held >= 0)
            ::close(held);
        EXPECT_EQ(ticket.outcome(), ChargeOutcome::NotSent);
        EXPECT_FALSE(sent) << "nothing is bought unrecorded";
        EXPECT_TRUE(ticket.refusal().contains(QStringLiteral("nothing was bought"))) << qPrintable(ticket.refusal());
        EXPECT_TRUE(ticket.refusal().contains(QLatin1String(c.said))) << qPrintable(ticket.refusal());
        EXPECT_FALSE(QFileInfo::exists(PurchaseJournal::path()));
    }
    setFileWriteTurnWaitForTesting(-1);
    QFile::remove(lock);
}

TEST_F(PurchaseJournalTest, UnknownKindsAndIntentsWithoutIdAreNotRead)
{
    QVariantMap good = indicium(490, 1).dictionary();
    good.insert(QStringLiteral("id"), QStringLiteral("a"));
    QVariantMap noId = good;
    noId.remove(QStringLiteral("id"));
    QVariantMap strangeKind = good;
    strangeKind.insert(QStringLiteral("kind"), QStringLiteral("lottery"));
    EXPECT_TRUE(PurchaseIntent::fromDictionary(good));
    EXPECT_FALSE(PurchaseIntent::fromDictionary(noId));
    EXPECT_FALSE(PurchaseIntent::fromDictionary(strangeKind));
    EXPECT_EQ(PurchaseIntent::fromDictionary(good)->toZip5, QStringLiteral("97201"));
}

// The newer pieces a settlement found that could be a record's are read back
// as written; a record without them reads as none, and a count that is no
// newer piece searched (or no number) is none of them.
TEST_F(PurchaseJournalTest, ARecordsCandidatesAreReadBackAndOnlyThoseItSearched)
{
    PurchaseIntent intent = indicium(490, 1);
    intent.id = QStringLiteral("a");
    intent.pieceCount = 99;
    intent.searchedThrough = 160;
    intent.candidates = {100, 151};
    QVariantMap written = intent.dictionary();
    EXPECT_EQ(PurchaseIntent::fromDictionary(written)->candidates, (QList<quint32>{100, 151}));
    written.insert(QStringLiteral("candidates"),
                   QVariantList{qint64(99), qint64(100), QStringLiteral("x"), qint64(161), qint64(100), qint64(160)});
    EXPECT_EQ(PurchaseIntent::fromDictionary(written)->candidates, (QList<quint32>{100, 160}));
    written.remove(QStringLiteral("candidates"));
    EXPECT_TRUE(PurchaseIntent::fromDictionary(written)->candidates.isEmpty());
    intent.candidates.clear();
    EXPECT_FALSE(intent.dictionary().contains(QStringLiteral("candidates"))) << "absent while there is none";
}

// A record carries its writer (computer, boot, process) and when it was
// begun, read back as written. A record of another copy (on another
// computer, or on this one while its process lives) is taken for one that
// may still be charging for the longest a charge request takes from when
// this process first saw it, by this computer's clock that counts a suspend,
// whatever the writer's clock said when it dated the record.
TEST_F(PurchaseJournalTest, AnotherLiveWritersRecordIsLeftForAWhileFromWhenThisCopyFirstSawIt)
{
    PurchaseIntent intent = indicium(490, 1);
    ASSERT_TRUE(PurchaseJournal::recordForTesting(intent));
    const std::optional<QList<PurchaseIntent>> stored = PurchaseJournal::intents();
    ASSERT_TRUE(stored && stored->size() == 1);
    const PurchaseIntent &mine = stored->first();
    EXPECT_EQ(mine.writerHost, QSysInfo::machineHostName());
    EXPECT_FALSE(mine.writerBoot.isEmpty());
    EXPECT_EQ(mine.writerProcess, qint64(::getpid()));
    EXPECT_FALSE(PurchaseJournal::anotherWriterMayStillBeCharging(mine)) << "this process's own";

    // A process of this boot that has ended.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);

    const qint64 longest = ChargeRequestLongestMs;
    const qint64 hour = 3600 * 1000;
    const QString other = QStringLiteral("other-computer");
    const struct {
        const char *name;
        QString host;
        QString boot;
        qint64 process;
        qint64 writerClockBehindMs; // the record's date: now by its writer's clock
        qint64 firstSeenAgoMs;      // by this process's boot clock
        bool mayStillBeCharging;
    } cases[] = {
        {"another computer, first seen now", other, QStringLiteral("b"), 4242, 0, 0, true},
        {"another computer whose clock runs an hour behind, first seen now", other, QStringLiteral("b"), 4242, hour, 0,
         true},
        {"another computer whose clock runs ahead, first seen now", other, QStringLiteral("b"), 4242, -30000, 0, true},
        {"another computer, first seen just under the longest ago", other, QStringLiteral("b"), 4242, 0, longest - 1000,
         true},
        {"another computer, first seen 2 minutes ago", other, QStringLiteral("b"), 4242, 0, longest + 1000, false},
        {"another computer whose clock runs an hour ahead, first seen 2 minutes ago", other, QStringLiteral("b"), 4242,
         -hour, longest + 1000, false},
        {"this computer, a live process, first seen now", mine.writerHost, mine.writerBoot, qint64(::getppid()),
         longest + 1000, 0, true},
        {"this computer, a live process, first seen 2 minutes ago", mine.writerHost, mine.writerBoot,
         qint64(::getppid()), 0, longest + 1000, false},
        {"this computer, a process that ended", mine.writerHost, mine.writerBoot, qint64(child), 0, 0, false},
        {"this computer, an earlier boot", mine.writerHost, QStringLiteral("an-earlier-boot"), qint64(::getppid()), 0,
         0, true}, // another computer of that name, or this one before a reboot: left for a while
        {"no writer (an earlier version)", QString(), QString(), 0, 0, 0, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PurchaseIntent theirs = mine;
        theirs.id = QStringLiteral("theirs-%1").arg(++n);
        theirs.writerHost = c.host;
        theirs.writerBoot = c.boot;
        theirs.writerProcess = c.process;
        theirs.writerProcessStart = 0; // the process id alone (below: with its start)
        theirs.created = QDateTime::currentDateTime().addMSecs(-c.writerClockBehindMs);
        const std::optional<PurchaseIntent> read = PurchaseIntent::fromDictionary(theirs.dictionary());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->writerHost, c.host);
        EXPECT_EQ(read->writerBoot, c.boot);
        EXPECT_EQ(read->writerProcess, c.process);
        if (c.firstSeenAgoMs > 0) {
            // Seen by an earlier status; the time passes since (or the
            // computer slept).
            PurchaseJournal::anotherWriterMayStillBeCharging(*read);
            setBootClockAheadForTesting(c.firstSeenAgoMs);
        }
        EXPECT_EQ(PurchaseJournal::anotherWriterMayStillBeCharging(*read), c.mayStillBeCharging);
        setBootClockAheadForTesting(0);
    }
}

// The writer a record names is this copy as its data's lock file names it
// (thisCopy), its process's start included and read back. A record of
// another process of this boot is not that process's any more once the
// process ended and waits for its parent (a zombie), or once its id was
// given to another process; a record of an earlier version (no start) is
// judged by the id alone.
TEST_F(PurchaseJournalTest, ARecordsWriterIsThisCopyAsItsLockFileNamesIt)
{
    PurchaseIntent intent = indicium(490, 1);
    ASSERT_TRUE(PurchaseJournal::recordForTesting(intent));
    const std::optional<QList<PurchaseIntent>> stored = PurchaseJournal::intents();
    ASSERT_TRUE(stored && stored->size() == 1);
    const PurchaseIntent &mine = stored->first();
    const CopyIdentity me = thisCopy();
    EXPECT_EQ(mine.writerHost, me.computer);
    EXPECT_EQ(mine.writerBoot, me.boot);
    EXPECT_EQ(mine.writerProcess, me.process);
    EXPECT_EQ(mine.writerProcessStart, me.processStart);
    EXPECT_GT(mine.writerProcessStart, 0);

    const auto startOf = [](qint64 process) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
        const QByteArray text = stat.open(QIODevice::ReadOnly) ? stat.readAll() : QByteArray();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 1).simplified().split(' ');
        return fields.size() > 19 ? fields.at(19).toLongLong() : qint64(0);
    };
    // A process of this boot that ended and that nobody waited for yet.
    const pid_t zombie = ::fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0)
        ::_exit(0);
    siginfo_t ended{};
    ASSERT_EQ(::waitid(P_PID, id_t(zombie), &ended, WEXITED | WNOWAIT), 0);
    const qint64 parent = ::getppid();
    const struct {
        const char *name;
        qint64 process;
        qint64 start;
        bool mayStillBeCharging;
    } cases[] = {
        {"a live process", parent, startOf(parent), true},
        {"a live process, a record of an earlier version", parent, 0, true},
        {"its process id given to another process since", parent, startOf(parent) + 1, false},
        {"a zombie", zombie, startOf(zombie), false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PurchaseIntent theirs = mine;
        theirs.id = QStringLiteral("theirs-%1").arg(++n);
        theirs.writerProcess = c.process;
        theirs.writerProcessStart = c.start;
        theirs.created = QDateTime::currentDateTime().addMSecs(-1000);
        const std::optional<PurchaseIntent> read = PurchaseIntent::fromDictionary(theirs.dictionary());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->writerProcessStart, c.start);
        EXPECT_EQ(PurchaseJournal::anotherWriterMayStillBeCharging(*read), c.mayStillBeCharging);
    }
    ::waitpid(zombie, nullptr, 0);
}

} // namespace
