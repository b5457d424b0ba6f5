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
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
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

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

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
    enum class Outcome { Claimed, Held };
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
        {"this computer, its process ended", lockHolderRecord(thisComputer(endedProcess(), 1)), 0, SilentHolder::Watch,
         Outcome::Claimed, false},
        {"this computer, its process id used again by another process",
         lockHolderRecord(thisComputer(::getppid(), startOf(::getppid()) + 1)), 0, SilentHolder::Watch,
         Outcome::Claimed, false},
        {"this computer, its process runs", lockHolderRecord(thisComputer(::getppid(), startOf(::getppid()))), -3600,
         SilentHolder::Watch, Outcome::Held, false},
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
            EXPECT_TRUE(take.made);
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
        int start[2];
        int answers[2];
        int hold[2];
        ASSERT_EQ(::pipe(start), 0);
        ASSERT_EQ(::pipe(answers), 0);
        ASSERT_EQ(::pipe(hold), 0);
        QList<pid_t> children;
        for (int n = 0; n < kClaims; ++n) {
            const pid_t child = ::fork();
            if (child == 0) {
                ::close(start[1]);
                ::close(hold[1]);
                char go = 0;
                while (::read(start[0], &go, 1) < 0 && errno == EINTR) {}
                LockFileRequest request;
                request.holdersWaitMs = 2000;
                const NamedLockTake take = claimNamedLockFile(AT_FDCWD, name(), request, SilentHolder::Watch);
                const char answer = take.take.state == LockFileState::Locked ? 'L'
                    : take.take.state == LockFileState::Held                 ? 'H'
                                                                             : 'F';
                (void)!::write(answers[1], &answer, 1);
                // The one that got in holds it until every claim answered.
                while (::read(hold[0], &go, 1) < 0 && errno == EINTR) {}
                ::_exit(0);
            }
            ASSERT_GT(child, 0);
            children.append(child);
        }
        ::close(start[0]);
        ::close(start[1]);
        ::close(answers[1]);
        ::close(hold[0]);
        QByteArray said;
        char answer = 0;
        while (said.size() < kClaims && ::read(answers[0], &answer, 1) == 1)
            said.append(answer);
        const std::optional<LockHolder> named = lockHolderOf(readFile(path()));
        ::close(hold[1]);
        ::close(answers[0]);
        for (const pid_t child : std::as_const(children))
            ::waitpid(child, nullptr, 0);
        EXPECT_EQ(said.count('L'), 1) << said.constData();
        EXPECT_EQ(said.count('H'), kClaims - 1) << said.constData();
        ASSERT_TRUE(named);
        EXPECT_TRUE(children.contains(pid_t(named->process)));
        EXPECT_TRUE(others().isEmpty()) << others().join(QLatin1Char(' ')).toStdString();
    }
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
