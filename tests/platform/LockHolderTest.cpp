// A lock file that names its holder: the record read and written; a claim
// that makes the file only where none is, takes over one whose holder is
// gone and leaves one whose holder runs (by its process on this computer,
// by its refreshes on another), also where no file lock keeps the claims
// apart; of many claims at one instant exactly one gets in; the holder
// writes its record again while it runs, and empties it when it ends; a
// running copy whose lock file another holder named has lost its data.
#include "platform/LockHolder.h"

#include "platform/DataFolder.h"
#include "platform/LockFileRefresher.h"
#include "platform/SingleInstance.h"

#include "RuntimeDir.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

LockHolder otherComputer(quint64 refreshes = 7)
{
    LockHolder holder;
    holder.computer = QStringLiteral("mailroom-2");
    holder.boot = QStringLiteral("9d1c0a52-0000-4000-8000-000000000002");
    holder.process = 4242;
    holder.processStart = 123456;
    holder.refreshes = refreshes;
    return holder;
}

// This computer's holder with another process.
LockHolder thisComputer(qint64 process, qint64 start)
{
    LockHolder holder = thisLockHolder();
    holder.process = process;
    holder.processStart = start;
    return holder;
}

qint64 startOf(qint64 process)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(process));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 1).simplified().split(' ');
    return fields.size() > 19 ? fields.at(19).toLongLong() : 0;
}

// A process of this computer that has ended.
qint64 endedProcess()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

// A process of this computer that ended and that nobody waited for yet (a
// zombie): reaped when the scope ends.
class Zombie
{
public:
    Zombie() : m_process(::fork())
    {
        if (m_process == 0)
            ::_exit(0);
        siginfo_t info{};
        // Waits for its end without reaping it.
        if (m_process > 0)
            ::waitid(P_PID, id_t(m_process), &info, WEXITED | WNOWAIT);
    }
    ~Zombie()
    {
        if (m_process > 0)
            ::waitpid(m_process, nullptr, 0);
    }
    Zombie(const Zombie &) = delete;
    Zombie &operator=(const Zombie &) = delete;
    qint64 process() const { return m_process; }

private:
    pid_t m_process;
};

// A live process of this computer (another copy, for the lock file's
// records): ended and reaped when the scope ends.
class LiveProcess
{
public:
    LiveProcess() : m_process(::fork())
    {
        if (m_process == 0) {
            for (;;)
                ::pause();
        }
    }
    ~LiveProcess()
    {
        if (m_process > 0) {
            ::kill(m_process, SIGKILL);
            ::waitpid(m_process, nullptr, 0);
        }
    }
    LiveProcess(const LiveProcess &) = delete;
    LiveProcess &operator=(const LiveProcess &) = delete;
    qint64 process() const { return m_process; }

private:
    pid_t m_process;
};

using tolvane::test::writeFile;

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Sets the file's time of change `seconds` from now.
void setChanged(const QString &path, int seconds)
{
    struct timespec times[2]{};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += seconds;
    times[1] = times[0];
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// What claims of many processes at one instant answered ('L': locked, 'H':
// held, 'F': failed, in the order of their answers), whom the file names
// once every claim answered, and the processes.
struct ClaimRace {
    QByteArray said;
    std::optional<LockHolder> named;
    QList<pid_t> children;
};

// `claims` processes claim the file at the name at once, each after
// `prepare` ran in it; the one that got in holds the file until every claim
// answered.
ClaimRace claimAtOnce(const QByteArray &name, int claims, const std::function<void()> &prepare)
{
    ClaimRace race;
    int start[2];
    int answers[2];
    int hold[2];
    if (::pipe(start) != 0 || ::pipe(answers) != 0 || ::pipe(hold) != 0)
        return race;
    for (int n = 0; n < claims; ++n) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(start[1]);
            ::close(hold[1]);
            prepare();
            char go = 0;
            while (::read(start[0], &go, 1) < 0 && errno == EINTR) {}
            LockFileRequest request;
            request.holdersWaitMs = 2000;
            const NamedLockTake take = claimNamedLockFile(AT_FDCWD, name, request, SilentHolder::Watch);
            const char answer = take.take.state == LockFileState::Locked ? 'L'
                : take.take.state == LockFileState::Held                 ? 'H'
                                                                         : 'F';
            (void)!::write(answers[1], &answer, 1);
            while (::read(hold[0], &go, 1) < 0 && errno == EINTR) {}
            ::_exit(0);
        }
        if (child > 0)
            race.children.append(child);
    }
    ::close(start[0]);
    ::close(start[1]);
    ::close(answers[1]);
    ::close(hold[0]);
    char answer = 0;
    while (race.said.size() < race.children.size() && ::read(answers[0], &answer, 1) == 1)
        race.said.append(answer);
    race.named = lockHolderOf(readFile(QFile::decodeName(name)));
    ::close(hold[1]);
    ::close(answers[0]);
    for (const pid_t child : std::as_const(race.children))
        ::waitpid(child, nullptr, 0);
    return race;
}

// The program's data in a support folder below `parent`, and a runtime
// folder of its own, for as long as the scope lasts.
class SupportScope
{
public:
    explicit SupportScope(const QString &parent)
        : m_support(QDir(parent).filePath(QStringLiteral("support"))), m_old(qgetenv("TOLVANE_SUPPORT_DIR"))
    {
        m_made = QDir().mkpath(m_support);
        qputenv("TOLVANE_SUPPORT_DIR", QFile::encodeName(m_support));
        resetDataFolderForTesting();
    }
    ~SupportScope()
    {
        resetDataFolderForTesting();
        qputenv("TOLVANE_SUPPORT_DIR", m_old);
    }
    SupportScope(const SupportScope &) = delete;
    SupportScope &operator=(const SupportScope &) = delete;
    bool made() const { return m_made; }
    QString lockFile() const { return QDir(m_support).filePath(SingleInstance::dataLockFileName()); }

private:
    QString m_support;
    QByteArray m_old;
    bool m_made = false;
    tolvane::test::RuntimeDirScope m_runtime;
};

class LockHolderClaim : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        LockHolderTimes times;
        times.refreshMs = 50;
        times.silentMs = 2000;
        times.watchMs = 400;
        setLockHolderTimesForTesting(times);
        // The holder writes its record again as on a share.
        setFileOnShareForTesting(true);
    }
    void TearDown() override
    {
        setFileOnShareForTesting(std::nullopt);
        setLockHolderTimesForTesting(std::nullopt);
        setLockFileLocksGrantedForTesting(false);
        setLockClaimStepForTesting({});
        setLockClaimExchangeForTesting(true);
    }

    QString path() const { return QDir(m_dir.path()).filePath(QStringLiteral("data.lock")); }
    QByteArray name() const { return QFile::encodeName(path()); }
    // What stands in the folder beside the lock file (left behind by a
    // claim: files made or renamed aside).
    QStringList others() const
    {
        QStringList names = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.removeAll(QStringLiteral("data.lock"));
        return names;
    }

    QTemporaryDir m_dir;
};

} // namespace

TEST(LockHolderRecord, IsReadAsWrittenAndNamesNobodyOtherwise)
{
    const LockHolder holder = otherComputer(31);
    const std::optional<LockHolder> read = lockHolderOf(lockHolderRecord(holder));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->sameProcess(holder));
    EXPECT_EQ(read->refreshes, 31u);
    EXPECT_EQ(lockHolderRecord(otherComputer(1)).size(), lockHolderRecord(otherComputer(123456)).size())
        << "a refresh writes as many bytes";

    const QByteArray whole = lockHolderRecord(holder);
    struct Case {
        const char *what;
        QByteArray record;
    };
    const Case cases[] = {
        {"empty (a copy that ended)", QByteArray()},
        {"the title alone", QByteArray("Tolvane data lock\n")},
        {"another title", QByteArray(whole).replace("Tolvane data lock", "Other lock")},
        {"cut short", whole.left(whole.size() - 5)},
        {"no process", QByteArray(whole).replace("process=4242 123456\n", "")},
        {"a process that is no number", QByteArray(whole).replace("process=4242", "process=abc")},
        {"no computer", QByteArray(whole).replace("computer=mailroom-2\n", "")},
        {"a line without a value", QByteArray(whole).replace("boot=", "boot")},
        {"a count that is no number", QByteArray(whole).replace("refreshes=0", "refreshes=x")},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(lockHolderOf(c.record)) << c.what;
}

// Each kind of file at the name, claimed where no file lock keeps the claims
// apart (nobody holds the flock, as over a share that passes none on).
TEST_F(LockHolderClaim, TakesOverWhatNobodyHoldsAndLeavesWhatItsHolderRuns)
{
    // Claimed: made or taken over; Kept: the file names this very process
    // and is kept as it is; Held: by the holder it names.
    enum class Outcome { Claimed, Kept, Held };
    const Zombie zombie;
    ASSERT_GT(zombie.process(), 0);
    struct Case {
        const char *what;
        std::optional<QByteArray> record; // none: no file
        int changedSeconds;               // the file's time of change from now
        SilentHolder silent;
        Outcome outcome;
        bool refreshedWhileWatched;
    };
    const Case cases[] = {
        {"no file", std::nullopt, 0, SilentHolder::Watch, Outcome::Claimed, false},
        {"an empty file (a copy that ended, an earlier version)", QByteArray(), -3600, SilentHolder::Watch,
         Outcome::Claimed, false},
        {"garbage", QByteArray("\x7f\x01 not a record of anyone\n", 26), 0, SilentHolder::Watch, Outcome::Claimed,
         false},
        {"a record cut short", lockHolderRecord(otherComputer()).left(40), 0, SilentHolder::Watch, Outcome::Claimed,
         false},
        {"this very process", lockHolderRecord(thisLockHolder()), 0, SilentHolder::Watch, Outcome::Kept, false},
        {"this computer, its process a zombie (ended, not yet waited for)",
         lockHolderRecord(thisComputer(zombie.process(), startOf(zombie.process()))), 0, SilentHolder::Watch,
         Outcome::Claimed, false},
        {"this computer, its process ended", lockHolderRecord(thisComputer(endedProcess(), 1)), 0, SilentHolder::Watch,
         Outcome::Claimed, false},
        {"this computer, its process id used again by another process",
         lockHolderRecord(thisComputer(::getppid(), startOf(::getppid()) + 1)), 0, SilentHolder::Watch,
         Outcome::Claimed, false},
        {"this computer, its process runs (the file's lock free)",
         lockHolderRecord(thisComputer(::getppid(), startOf(::getppid()))), -3600, SilentHolder::Watch, Outcome::Held,
         false},
        {"another computer, written lately", lockHolderRecord(otherComputer()), -1, SilentHolder::Watch, Outcome::Held,
         false},
        {"another computer, silent and not written while watched", lockHolderRecord(otherComputer()), -3600,
         SilentHolder::Watch, Outcome::Claimed, false},
        {"another computer, its clock an hour ahead, not written while watched", lockHolderRecord(otherComputer()),
         3600, SilentHolder::Watch, Outcome::Claimed, false},
        {"another computer, silent, written again while watched", lockHolderRecord(otherComputer()), -3600,
         SilentHolder::Watch, Outcome::Held, true},
        {"another computer, silent, asked by a look that does not wait", lockHolderRecord(otherComputer()), -3600,
         SilentHolder::CountAsHeld, Outcome::Held, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path());
        if (c.record) {
            ASSERT_TRUE(writeFile(path(), *c.record));
            setChanged(path(), c.changedSeconds);
        }
        std::atomic<bool> claimed = false;
        std::thread refresher;
        if (c.refreshedWhileWatched)
            refresher = std::thread([this, &claimed] {
                // The other computer's holder writes its record again while
                // the claim watches it.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (!claimed)
                    writeFile(path(), lockHolderRecord(otherComputer(8)));
            });
        LockFileRequest request;
        const NamedLockTake take = claimNamedLockFile(AT_FDCWD, name(), request, c.silent);
        claimed = true;
        if (refresher.joinable())
            refresher.join();
        if (c.outcome == Outcome::Held) {
            EXPECT_EQ(take.take.state, LockFileState::Held);
            ASSERT_TRUE(take.holder);
            EXPECT_TRUE(take.holder->sameProcess(*lockHolderOf(*c.record)));
            EXPECT_TRUE(lockHolderOf(readFile(path()))->sameProcess(*take.holder)) << "the holder's file was touched";
        } else {
            ASSERT_EQ(take.take.state, LockFileState::Locked);
            EXPECT_EQ(take.made, c.outcome == Outcome::Claimed);
            const std::optional<LockHolder> named = lockHolderOf(readFile(path()));
            ASSERT_TRUE(named);
            EXPECT_TRUE(named->sameProcess(thisLockHolder()));
            struct stat atName {};
            struct stat held {};
            ASSERT_EQ(::stat(name().constData(), &atName), 0);
            ASSERT_EQ(::fstat(take.take.fd, &held), 0);
            EXPECT_EQ(atName.st_ino, held.st_ino) << "the lock is not on the file at the name";
            ::close(take.take.fd);
        }
        EXPECT_TRUE(others().isEmpty()) << others().join(QLatin1Char(' ')).toStdString();
    }
}

// Twenty claims at one instant, on a file naming nobody and on a file whose
// holder ended: exactly one gets in, the file at the name names it, and the
// others find it held. Each claim runs in a process of its own.
TEST_F(LockHolderClaim, OfManyClaimsAtOneInstantExactlyOneGetsIn)
{
    constexpr int kClaims = 20;
    struct Case {
        const char *what;
        std::optional<QByteArray> record;
    };
    const Case cases[] = {
        {"no file", std::nullopt},
        {"a file naming nobody", QByteArray()},
        {"a file whose holder ended", lockHolderRecord(thisComputer(endedProcess(), 1))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path());
        if (c.record) {
            ASSERT_TRUE(writeFile(path(), *c.record));
        }
        const ClaimRace race = claimAtOnce(name(), kClaims, [] {});
        const QByteArray &said = race.said;
        const std::optional<LockHolder> &named = race.named;
        const QList<pid_t> &children = race.children;
        EXPECT_EQ(said.count('L'), 1) << said.constData();
        EXPECT_EQ(said.count('H'), kClaims - 1) << said.constData();
        ASSERT_TRUE(named);
        EXPECT_TRUE(children.contains(pid_t(named->process)));
        EXPECT_TRUE(others().isEmpty()) << others().join(QLatin1Char(' ')).toStdString();
    }
}

// Six claims at one instant that no file lock keeps apart (every flock
// granted, as over a share that passes none on), round after round, on a
// file whose holder on another computer went silent and on one emptied:
// each round exactly one gets in and nothing is left beside the name. A
// take-over swaps its record in and swaps back another claim's file that
// came out (made or taken over since the judgement), never dropping it;
// where the file system swaps no names, the file renamed aside is put back.
TEST_F(LockHolderClaim, OfClaimsThatNoFileLockKeepsApartOneGetsInRoundAfterRound)
{
    constexpr int kClaims = 6;
    constexpr int kRounds = 8;
    LockHolderTimes times;
    times.refreshMs = 50;
    times.silentMs = 2000;
    times.watchMs = 100;
    setLockHolderTimesForTesting(times);
    struct Case {
        const char *what;
        QByteArray record;
        int changedSeconds;
        bool exchange;
    };
    const Case cases[] = {
        {"another computer, silent", lockHolderRecord(otherComputer()), -3600, true},
        {"emptied", QByteArray(), 0, true},
        {"another computer, silent, on a file system that swaps no names", lockHolderRecord(otherComputer()), -3600,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        for (int round = 0; round < kRounds; ++round) {
            SCOPED_TRACE(round);
            QFile::remove(path());
            ASSERT_TRUE(writeFile(path(), c.record));
            setChanged(path(), c.changedSeconds);
            const ClaimRace race = claimAtOnce(name(), kClaims, [&c] {
                setLockFileLocksGrantedForTesting(true);
                setLockClaimExchangeForTesting(c.exchange);
                // As over a share, where each step takes a round trip: the
                // file judged is taken out a moment after it was found still
                // at the name, and other claims may take it over meanwhile.
                setLockClaimStepForTesting([](const char *step) {
                    if (std::strcmp(step, "checked") == 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                });
            });
            ASSERT_EQ(race.said.count('L'), 1) << race.said.constData();
            EXPECT_EQ(race.said.count('H'), kClaims - 1) << race.said.constData();
            ASSERT_TRUE(race.named);
            EXPECT_TRUE(race.children.contains(pid_t(race.named->process)));
            ASSERT_TRUE(others().isEmpty()) << others().join(QLatin1Char(' ')).toStdString();
        }
    }
}

// A claim killed between its steps, where no file or a file naming nobody
// is at the name: after its record was written beside the name, after the
// file it took out of the name was swapped beside it, or renamed aside
// where the file system swaps no names. What it left beside the name is
// removed by a later claim once older than a claim's steps take, and that
// claim gets in.
TEST_F(LockHolderClaim, WhatAClaimKilledBetweenItsStepsLeftIsRemovedByALaterClaim)
{
    struct Case {
        const char *step;
        std::optional<QByteArray> record;
        bool exchange;
    };
    const Case cases[] = {
        {"made", std::nullopt, true},      {"made", QByteArray(), true},   {"checked", QByteArray(), true},
        {"exchanged", QByteArray(), true}, {"aside", QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.step) + (c.record ? " (a file naming nobody)" : " (no file)"));
        QFile::remove(path());
        if (c.record) {
            ASSERT_TRUE(writeFile(path(), *c.record));
        }
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setLockClaimExchangeForTesting(c.exchange);
            const QByteArray at(c.step);
            setLockClaimStepForTesting([at](const char *step) {
                if (at == step)
                    ::raise(SIGKILL);
            });
            LockFileRequest request;
            claimNamedLockFile(AT_FDCWD, name(), request, SilentHolder::Watch);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the claim did not reach the step";
        ASSERT_FALSE(others().isEmpty()) << "the claim left nothing";
        // As long ago as no claim's steps take.
        for (const QString &left : others())
            setChanged(QDir(m_dir.path()).filePath(left), -3600);

        LockFileRequest request;
        const NamedLockTake take = claimNamedLockFile(AT_FDCWD, name(), request, SilentHolder::Watch);
        ASSERT_EQ(take.take.state, LockFileState::Locked);
        EXPECT_TRUE(lockHolderOf(readFile(path()))->sameProcess(thisLockHolder()));
        ::close(take.take.fd);
        EXPECT_TRUE(others().isEmpty()) << others().join(QLatin1Char(' ')).toStdString();
    }
}

// A claim taking over a silent file finds, once it swapped its record in,
// that what came out is not the file it judged: another claim's file, put
// at the name between its look and its swap (a copy that made its lock file
// again, or a claim that found none). That file goes back to the name, still
// its holder's, and the claim is told the data is held; where the file
// system swaps no names, the file renamed aside is put back alike.
TEST_F(LockHolderClaim, AnotherClaimsFileThatCameOutOfATakeOverIsPutBack)
{
    // The other claim: a live process of this computer, which holds the file
    // put at the name.
    const LiveProcess holder;
    ASSERT_GT(holder.process(), 0);
    const LockHolder theirs = thisComputer(holder.process(), startOf(holder.process()));
    const QString theirsPath = QDir(m_dir.path()).filePath(QStringLiteral("theirs"));
    // Every flock granted, as over a share that passes none on: the claims
    // are kept apart by the records alone.
    setLockFileLocksGrantedForTesting(true);

    for (const bool exchange : {true, false}) {
        SCOPED_TRACE(exchange ? "swapped in one step" : "renamed aside");
        QFile::remove(path());
        ASSERT_TRUE(writeFile(path(), lockHolderRecord(otherComputer())));
        setChanged(path(), -3600);
        ASSERT_TRUE(writeFile(theirsPath, lockHolderRecord(theirs)));
        struct stat made {};
        ASSERT_EQ(::stat(QFile::encodeName(theirsPath).constData(), &made), 0);

        setLockClaimExchangeForTesting(exchange);
        bool put = false;
        const QByteArray at = name();
        const QByteArray from = QFile::encodeName(theirsPath);
        setLockClaimStepForTesting([&put, at, from](const char *step) {
            if (!put && std::strcmp(step, "checked") == 0)
                put = ::rename(from.constData(), at.constData()) == 0;
        });
        LockFileRequest request;
        request.holdersWaitMs = 500;
        const NamedLockTake take = claimNamedLockFile(AT_FDCWD, name(), request, SilentHolder::Watch);
        setLockClaimStepForTesting({});
        setLockClaimExchangeForTesting(true);

        ASSERT_TRUE(put) << "the claim never reached its swap";
        EXPECT_EQ(take.take.state, LockFileState::Held);
        if (take.take.state == LockFileState::Locked)
            ::close(take.take.fd);
        struct stat atName {};
        ASSERT_EQ(::stat(name().constData(), &atName), 0) << "the other claim's file was dropped";
        EXPECT_EQ(atName.st_ino, made.st_ino) << "the file at the name is not the other claim's";
        const std::optional<LockHolder> named = lockHolderOf(readFile(path()));
        ASSERT_TRUE(named);
        EXPECT_TRUE(named->sameProcess(theirs));
        EXPECT_TRUE(others().isEmpty()) << others().join(QLatin1Char(' ')).toStdString();
    }
}

// A small file system of its own (tmpfs) mounted at a folder, where the
// tests may mount one (as root); unmounted when the scope ends.
class SmallFileSystem
{
public:
    explicit SmallFileSystem(const QString &at) : m_at(QFile::encodeName(at))
    {
        m_mounted = QDir().mkpath(at) && ::mount("tolvane-test", m_at.constData(), "tmpfs", 0, "size=64k") == 0;
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_at.constData(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;
    bool mounted() const { return m_mounted; }
    // Fills it to the last byte (with a file of its own), or makes room
    // again.
    bool fill()
    {
        const QByteArray filler = m_at + "/.filler";
        const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray page(4096, 'x');
        while (::write(fd, page.constData(), page.size()) > 0) {}
        while (::write(fd, page.constData(), 1) > 0) {}
        const bool full = errno == ENOSPC;
        ::close(fd);
        return full;
    }
    void makeRoom() { ::unlink((m_at + "/.filler").constData()); }

private:
    QByteArray m_at;
    bool m_mounted = false;
};

// The folder's file system full: a claim that cannot write a record naming
// itself takes nothing, neither where no file is nor a file naming nobody,
// and says why; a file naming a live holder is still that holder's. A copy
// that starts there is refused: the data's lock file could not be written,
// and why.
TEST_F(LockHolderClaim, AClaimThatCannotWriteItsRecordTakesNothing)
{
    const QString mountPoint = QDir(m_dir.path()).filePath(QStringLiteral("full"));
    SmallFileSystem full(mountPoint);
    if (!full.mounted())
        GTEST_SKIP() << "no file system can be mounted here: " << ::strerror(errno);
    const QString lockFile = QDir(mountPoint).filePath(QStringLiteral("data.lock"));
    const QByteArray lockName = QFile::encodeName(lockFile);
    struct Case {
        const char *what;
        std::optional<QByteArray> record;
        LockFileState state;
    };
    const Case cases[] = {
        {"no file", std::nullopt, LockFileState::Failed},
        {"a file naming nobody", QByteArray(), LockFileState::Failed},
        {"a file whose holder ended", lockHolderRecord(thisComputer(endedProcess(), 1)), LockFileState::Failed},
        {"a file naming a live process", lockHolderRecord(thisComputer(::getppid(), startOf(::getppid()))),
         LockFileState::Held},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        full.makeRoom();
        QFile::remove(lockFile);
        if (c.record) {
            ASSERT_TRUE(writeFile(lockFile, *c.record));
        }
        ASSERT_TRUE(full.fill());
        LockFileRequest request;
        const NamedLockTake take = claimNamedLockFile(AT_FDCWD, lockName, request, SilentHolder::Watch);
        EXPECT_EQ(take.take.state, c.state);
        if (take.take.state == LockFileState::Locked)
            ::close(take.take.fd);
        if (c.state == LockFileState::Failed) {
            EXPECT_EQ(take.take.stage, LockFileStage::Write);
            EXPECT_EQ(take.take.error, ENOSPC);
        }
        EXPECT_EQ(readFile(lockFile), c.record.value_or(QByteArray())) << "the file at the name was touched";
        EXPECT_EQ(QFileInfo::exists(lockFile), c.record.has_value());
    }

    full.makeRoom();
    const SupportScope scope(mountPoint);
    ASSERT_TRUE(scope.made());
    ASSERT_TRUE(full.fill());
    SingleInstance copy(QStringLiteral("tolvane-test-holder"));
    EXPECT_EQ(copy.claim(), SingleInstance::Result::Failed);
    EXPECT_FALSE(copy.isListening());
    EXPECT_TRUE(copy.errorString().contains(QStringLiteral("could not be written")) &&
                copy.errorString().contains(QString::fromLocal8Bit(::strerror(ENOSPC))))
        << copy.errorString().toStdString();
}

// A running copy whose lock file is put over with a file that names nobody
// or this very copy (renamed over it, with its lock held by this very
// process, as a FUSE view keeps a file replaced under the same name the
// same file; or written into the copy's own file): the copy goes on, the
// file at the name names it again, and a second copy is refused. (One
// naming another live holder is a loss: above.)
TEST_F(LockHolderClaim, AFileNamingNobodyOrThisCopyPutOverTheLockFileIsMadeAgain)
{
    // No refresh meanwhile: the look alone mends the file.
    LockHolderTimes times;
    times.refreshMs = 600000;
    times.silentMs = 2000;
    times.watchMs = 400;
    setLockHolderTimesForTesting(times);
    const SupportScope scope(m_dir.path());
    ASSERT_TRUE(scope.made());
    const QString lockFile = scope.lockFile();
    SingleInstance copy(QStringLiteral("tolvane-test-holder"));
    ASSERT_EQ(copy.claim(), SingleInstance::Result::Listening) << copy.errorString().toStdString();
    const QByteArray record = readFile(lockFile);
    struct Case {
        const char *what;
        QByteArray bytes;
        bool renamedOver;
    };
    const Case cases[] = {
        {"garbage", QByteArray("\x7f\x01 not a record of anyone\n", 26), true},
        {"an empty file", QByteArray(), true},
        {"a record cut short", record.left(30), true},
        {"a copy of this copy's record", record, true},
        {"garbage written into its own file", QByteArray("not a record\n"), false},
        {"emptied in place", QByteArray(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int lockedByThisProcess = -1;
        if (c.renamedOver) {
            const QString put = lockFile + QStringLiteral(".put");
            ASSERT_TRUE(writeFile(put, c.bytes));
            lockedByThisProcess = ::open(QFile::encodeName(put).constData(), O_RDWR | O_CLOEXEC);
            ASSERT_EQ(::flock(lockedByThisProcess, LOCK_EX | LOCK_NB), 0);
            ASSERT_EQ(::rename(QFile::encodeName(put).constData(), QFile::encodeName(lockFile).constData()), 0);
        } else {
            ASSERT_TRUE(writeFile(lockFile, c.bytes));
        }
        QString told;
        EXPECT_TRUE(dataFolderIsHeld(&told)) << told.toStdString();
        const std::optional<LockHolder> named = lockHolderOf(readFile(lockFile));
        ASSERT_TRUE(named);
        EXPECT_TRUE(named->sameProcess(thisLockHolder()));
        SingleInstance second(QStringLiteral("tolvane-test-holder-2"));
        EXPECT_NE(second.claim(), SingleInstance::Result::Listening);
        if (lockedByThisProcess >= 0)
            ::close(lockedByThisProcess);
    }
    EXPECT_FALSE(dataFolderLost());
}

// A running copy: its lock file's record is written again while it runs
// (its count grows), a look finds it its own; replaced by a file that
// another computer's copy names and writes, the data is lost and the loss
// says where that copy runs; a copy that ends empties its own file.
TEST_F(LockHolderClaim, TheHolderWritesItsRecordAgainAndLosesTheDataToAnotherNamedHolder)
{
    const SupportScope scope(m_dir.path());
    ASSERT_TRUE(scope.made());
    const QString lockFile = scope.lockFile();
    {
        SingleInstance copy(QStringLiteral("tolvane-test-holder"));
        ASSERT_EQ(copy.claim(), SingleInstance::Result::Listening) << copy.errorString().toStdString();
        const std::optional<LockHolder> first = lockHolderOf(readFile(lockFile));
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->sameProcess(thisLockHolder()));
        std::optional<LockHolder> later;
        for (int look = 0; look < 400 && !(later && later->refreshes > first->refreshes); ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            later = lockHolderOf(readFile(lockFile));
        }
        ASSERT_TRUE(later);
        EXPECT_GT(later->refreshes, first->refreshes) << "the record was not written again";
        EXPECT_TRUE(dataFolderIsHeld());

        // Another computer's copy sharing the folder without locks made its
        // own file at the name.
        const QString theirs = lockFile + QStringLiteral(".theirs");
        ASSERT_TRUE(writeFile(theirs, lockHolderRecord(otherComputer())));
        ASSERT_EQ(::rename(QFile::encodeName(theirs).constData(), QFile::encodeName(lockFile).constData()), 0);
        QString told;
        EXPECT_FALSE(dataFolderIsHeld(&told));
        EXPECT_TRUE(dataFolderTakenByAnotherCopy());
        EXPECT_TRUE(told.contains(QStringLiteral("on mailroom-2"))) << told.toStdString();
        EXPECT_TRUE(lockHolderOf(readFile(lockFile))->sameProcess(otherComputer())) << "its file was touched";
    }
    resetDataFolderForTesting();
    QFile::remove(lockFile);
    {
        SingleInstance copy(QStringLiteral("tolvane-test-holder"));
        ASSERT_EQ(copy.claim(), SingleInstance::Result::Listening) << copy.errorString().toStdString();
    }
    EXPECT_TRUE(readFile(lockFile).isEmpty()) << "a copy that ended still named in its lock file";
}

// A claim and a program that only asks, on data whose lock file another
// computer's copy names and writes, without any file lock: refused, with
// where it runs; once that copy went silent, a claim gets in.
TEST_F(LockHolderClaim, ACopyNamedByAnotherComputerKeepsAClaimOffUntilItGoesSilent)
{
    const SupportScope scope(m_dir.path());
    ASSERT_TRUE(scope.made());
    const QString lockFile = scope.lockFile();
    ASSERT_TRUE(writeFile(lockFile, lockHolderRecord(otherComputer())));
    {
        QString where;
        EXPECT_EQ(SingleInstance::dataLock(nullptr, &where), SingleInstance::DataLock::Held);
        EXPECT_EQ(where, QStringLiteral("on mailroom-2"));
        SingleInstance refused(QStringLiteral("tolvane-test-holder"));
        EXPECT_EQ(refused.claim(), SingleInstance::Result::RunningOnData);
        EXPECT_EQ(refused.dataHolderPlace(), QStringLiteral("on mailroom-2"));
        EXPECT_FALSE(refused.isListening());
    }
    setChanged(lockFile, -3600);
    EXPECT_EQ(SingleInstance::dataLock(), SingleInstance::DataLock::Free);
    {
        SingleInstance copy(QStringLiteral("tolvane-test-holder"));
        ASSERT_EQ(copy.claim(), SingleInstance::Result::Listening) << copy.errorString().toStdString();
        EXPECT_TRUE(lockHolderOf(readFile(lockFile))->sameProcess(thisLockHolder()));
    }
}
