// SingleInstance: the first claim takes the lock and listens in a private
// folder, a second one finds the lock held and leaves the socket alone (also
// when the first is busy and its backlog full, or when it runs from another
// session on the same data, whatever was done to the files of that data), a
// socket left by a crashed copy does not block, asking whether a copy runs
// never takes the name, and a data lock that cannot be taken fails the
// claim with its reason.
#include "platform/SingleInstance.h"

#include "RuntimeDir.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using tolvane::test::RuntimeDirScope;

TEST(SingleInstance, SecondClaimFindsTheNameTakenAndTheFirstServesOn)
{
    RuntimeDirScope runtime;
    SingleInstance first(QStringLiteral("tolvane-test-instance"));
    int handled = 0;
    first.setConnectionHandler([&](LocalSocketConnection *) { ++handled; });
    ASSERT_EQ(first.claim(), SingleInstance::Result::Listening) << first.errorString().toStdString();
    EXPECT_EQ(first.socketPath(), QDir(runtime.path()).filePath(QStringLiteral("tolvane-test-instance")));
    // Only the user may reach the socket.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(first.socketPath()).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 077, 0u);

    SingleInstance second(QStringLiteral("tolvane-test-instance"));
    EXPECT_EQ(second.claim(), SingleInstance::Result::AlreadyRunning);
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(SingleInstance::isRunning(QStringLiteral("tolvane-test-instance")));

    // The first copy serves on; the second never connected to find out.
    EXPECT_TRUE(first.isListening());
    QLocalSocket client;
    client.connectToServer(first.socketPath());
    ASSERT_TRUE(client.waitForConnected(2000));
    for (int i = 0; i < 100 && handled < 1; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(handled, 1);
}

namespace {

ino_t inodeOf(const QString &path)
{
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

} // namespace

// A copy that is busy takes no connection: its backlog fills and a
// connection fails. A second copy still finds it running (by its lock) and
// leaves its socket as it is; once the first ends, the name is free.
TEST(SingleInstance, ABusyCopyWithAFullBacklogKeepsItsSocket)
{
    RuntimeDirScope runtime;
    const QString name = QStringLiteral("tolvane-test-busy");
    auto first = std::make_unique<SingleInstance>(name);
    ASSERT_EQ(first->claim(), SingleInstance::Result::Listening);
    const QString path = first->socketPath();
    const ino_t socket = inodeOf(path);
    ASSERT_NE(socket, ino_t(0));

    // No event is processed: nothing is accepted.
    const std::vector<int> waiting = tolvane::test::fillListenBacklog(path);
    EXPECT_FALSE(waiting.empty());
    QLocalSocket late;
    late.connectToServer(path);
    EXPECT_FALSE(late.waitForConnected(500)) << "the backlog was not full";

    for (int copy = 0; copy < 3; ++copy) {
        SingleInstance second(name);
        EXPECT_EQ(second.claim(), SingleInstance::Result::AlreadyRunning);
        EXPECT_TRUE(SingleInstance::isRunning(name));
    }
    EXPECT_EQ(inodeOf(path), socket);
    EXPECT_TRUE(first->isListening());
    for (const int fd : waiting)
        ::close(fd);

    first.reset();
    EXPECT_FALSE(SingleInstance::isRunning(name));
    EXPECT_FALSE(QFileInfo::exists(path));
    SingleInstance next(name);
    EXPECT_EQ(next.claim(), SingleInstance::Result::Listening);
}

// The lock decides, whoever holds it: a lock taken through another open
// file (as another process takes it) keeps a claim out, and asking whether
// a copy runs, many times over, never keeps a claim out.
TEST(SingleInstance, TheLockDecidesAndAskingNeverTakesIt)
{
    RuntimeDirScope runtime;
    const QString name = QStringLiteral("tolvane-test-lock");
    EXPECT_FALSE(SingleInstance::isRunning(name));
    SingleInstance probe(name);
    const QByteArray lockPath = QFile::encodeName(probe.lockPath());
    ASSERT_FALSE(lockPath.isEmpty());

    const int holder = ::open(lockPath.constData(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    EXPECT_TRUE(SingleInstance::isRunning(name));
    // A socket file beside a held lock is the holder's, even when nobody
    // answers on it yet (it is starting).
    const QString socket = probe.socketPath();
    ASSERT_TRUE(tolvane::test::leaveStaleSocket(socket));
    const ino_t before = inodeOf(socket);
    SingleInstance blocked(name);
    EXPECT_EQ(blocked.claim(), SingleInstance::Result::AlreadyRunning);
    EXPECT_EQ(inodeOf(socket), before);
    ::close(holder);
    EXPECT_FALSE(SingleInstance::isRunning(name));

    // Callers asking on another thread while the copy claims.
    std::atomic<bool> stop = false;
    std::thread asking([&] {
        while (!stop)
            (void)SingleInstance::isRunning(name);
    });
    SingleInstance copy(name);
    const SingleInstance::Result result = copy.claim();
    stop = true;
    asking.join();
    EXPECT_EQ(result, SingleInstance::Result::Listening) << copy.errorString().toStdString();
    EXPECT_TRUE(SingleInstance::isRunning(name));
}

// The lock beside the data decides across sessions: a copy started from
// another runtime folder (an ssh or su session, another computer sharing
// the home folder) on the same data is refused and makes nothing in its
// runtime folder, while the first serves on; once the first ends it may
// run. A copy of the same session on other data is refused by the socket's
// lock and leaves that data unlocked.
TEST(SingleInstance, ACopyOfAnotherSessionOnTheSameDataIsRefused)
{
    const QString name = QStringLiteral("tolvane-test-data");
    RuntimeDirScope desktop;
    auto first = std::make_unique<SingleInstance>(name);
    ASSERT_EQ(first->claim(), SingleInstance::Result::Listening) << first->errorString().toStdString();
    EXPECT_EQ(SingleInstance::dataFolder(), tolvane::test::supportDir());
    EXPECT_TRUE(SingleInstance::isRunningOnData());

    {
        QTemporaryDir otherData;
        const QByteArray support = qgetenv("TOLVANE_SUPPORT_DIR");
        qputenv("TOLVANE_SUPPORT_DIR", QFile::encodeName(otherData.path()));
        SingleInstance sameSession(name);
        EXPECT_EQ(sameSession.claim(), SingleInstance::Result::AlreadyRunning);
        EXPECT_FALSE(SingleInstance::isRunningOnData()) << "the refused copy kept the other data locked";
        qputenv("TOLVANE_SUPPORT_DIR", support);
    }

    {
        RuntimeDirScope ssh;
        EXPECT_FALSE(SingleInstance::isRunning(name)); // nothing runs in this session
        EXPECT_TRUE(SingleInstance::isRunningOnData());
        SingleInstance second(name);
        EXPECT_EQ(second.claim(), SingleInstance::Result::RunningOnData);
        EXPECT_FALSE(second.isListening());
        EXPECT_FALSE(QFileInfo::exists(second.socketPath()));
        EXPECT_TRUE(first->isListening());

        first.reset();
        EXPECT_FALSE(SingleInstance::isRunningOnData());
        EXPECT_EQ(second.claim(), SingleInstance::Result::Listening) << second.errorString().toStdString();
        EXPECT_TRUE(SingleInstance::isRunningOnData());
    }
}

namespace {

// Every entry of the folder removed, as a user or a cleaning script does.
void removeEveryEntry(const QString &path)
{
    for (const QFileInfo &entry :
         QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.filePath()).removeRecursively();
        else
            QFile::remove(entry.filePath());
    }
}

// Sets or clears the immutable flag of the file or folder (which even root
// cannot write then); false when the file system or the user may not.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// The folder and every file in it made read-only (by their modes, and
// immutable where the file system lets the user: root writes past modes);
// undone when the scope ends.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder(const QString &path) : m_path(path)
    {
        m_entries = QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &file : std::as_const(m_entries)) {
            ::chmod(QFile::encodeName(file.filePath()).constData(), 0400);
            m_immutable = setImmutable(file.filePath(), true) && m_immutable;
        }
        ::chmod(QFile::encodeName(path).constData(), 0500);
        m_immutable = setImmutable(path, true) && m_immutable;
    }
    ~ReadOnlyFolder()
    {
        setImmutable(m_path, false);
        ::chmod(QFile::encodeName(m_path).constData(), 0700);
        for (const QFileInfo &file : std::as_const(m_entries)) {
            setImmutable(file.filePath(), false);
            ::chmod(QFile::encodeName(file.filePath()).constData(), 0600);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder &) = delete;
    ReadOnlyFolder &operator=(const ReadOnlyFolder &) = delete;
    // Whether nobody, root included, may write there now.
    bool readOnlyForAll() const { return m_immutable || ::geteuid() != 0; }

private:
    QString m_path;
    QFileInfoList m_entries;
    bool m_immutable = true;
};

} // namespace

// Nothing done to the files of the data takes the lock away from the copy
// that runs on it: with every entry of the folder removed, or the folder
// and its files made read-only, a copy of another session is refused, and
// once the first has ended it runs.
TEST(SingleInstance, NothingDoneToTheDataFilesLetsASecondCopyOnTheData)
{
    const QString support = tolvane::test::supportDir();
    enum class Done { Removed, ReadOnly };
    for (const Done done : {Done::Removed, Done::ReadOnly}) {
        SCOPED_TRACE(done == Done::Removed ? "entries removed" : "read-only");
        RuntimeDirScope desktop;
        auto first = std::make_unique<SingleInstance>(QStringLiteral("tolvane-test-data-files"));
        ASSERT_EQ(first->claim(), SingleInstance::Result::Listening) << first->errorString().toStdString();
        std::unique_ptr<ReadOnlyFolder> readOnly;
        if (done == Done::Removed) {
            removeEveryEntry(support);
        } else {
            readOnly = std::make_unique<ReadOnlyFolder>(support);
            if (!readOnly->readOnlyForAll()) {
                readOnly.reset();
                first.reset();
                GTEST_SKIP() << "the folder cannot be made read-only for root here (no immutable flag)";
            }
        }

        RuntimeDirScope ssh;
        EXPECT_TRUE(SingleInstance::isRunningOnData());
        SingleInstance second(QStringLiteral("tolvane-test-data-files"));
        EXPECT_EQ(second.claim(), SingleInstance::Result::RunningOnData) << second.errorString().toStdString();
        EXPECT_FALSE(second.isListening());
        EXPECT_TRUE(first->isListening());

        first.reset();
        EXPECT_FALSE(SingleInstance::isRunningOnData());
        EXPECT_EQ(second.claim(), SingleInstance::Result::Listening) << second.errorString().toStdString();
    }
}

// A data lock that cannot be taken for another reason than a copy holding
// it fails the claim, with the reason and the folder: here the folder
// cannot be made, its place being under a file. Asking says the same, and
// nothing of the session is left taken.
TEST(SingleInstance, ADataLockThatCannotBeTakenFailsTheClaimWithTheReason)
{
    RuntimeDirScope runtime;
    tolvane::test::UnmakeableSupportFolder unmakeable;
    const QString folder = unmakeable.folder();

    const QString name = QStringLiteral("tolvane-test-no-data-lock");
    SingleInstance unlocked(name);
    const SingleInstance::Result result = unlocked.claim();
    QString asked;
    const SingleInstance::DataLock lock = SingleInstance::dataLock(&asked);
    unmakeable.restore();

    EXPECT_EQ(result, SingleInstance::Result::Failed);
    EXPECT_FALSE(unlocked.isListening());
    const QString reason = unlocked.errorString();
    EXPECT_TRUE(reason.contains(QStringLiteral("could not be made")) &&
                reason.contains(QString::fromLocal8Bit(::strerror(ENOTDIR))))
        << reason.toStdString();
    EXPECT_EQ(unlocked.failedDataFolder(), folder);
    EXPECT_EQ(lock, SingleInstance::DataLock::Unusable);
    EXPECT_EQ(asked, reason);
    // Neither lock is kept: a copy on data it can lock runs.
    EXPECT_FALSE(SingleInstance::isRunning(name));
    SingleInstance next(name);
    EXPECT_EQ(next.claim(), SingleInstance::Result::Listening) << next.errorString().toStdString();
}

namespace {

// The data's lock file in the support folder.
QByteArray dataLockFile()
{
    return QFile::encodeName(QDir(tolvane::test::supportDir()).filePath(SingleInstance::dataLockFileName()));
}

// The lock of the data's lock file as a copy on another computer holds it
// over a shared file system: through an open file of its own, without the
// folder's lock (which a shared file system keeps on the computer that took
// it).
class OtherComputersLock
{
public:
    OtherComputersLock() : m_fd(::open(dataLockFile().constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        m_held = m_fd >= 0 && ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~OtherComputersLock() { release(); }
    OtherComputersLock(const OtherComputersLock &) = delete;
    OtherComputersLock &operator=(const OtherComputersLock &) = delete;
    bool held() const { return m_held; }
    void release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    bool m_held = false;
};

// How many open descriptors of this process name the file.
int descriptorsOf(const QByteArray &path)
{
    const QString file = QFileInfo(QFile::decodeName(path)).canonicalFilePath();
    int count = 0;
    for (const QFileInfo &entry : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files))
        count += entry.symLinkTarget() == file;
    return count;
}

} // namespace

// The data's lock file decides across computers: while a copy on another
// computer holds it (the folder's lock being free here, as over NFS), a
// claim is refused as running on the data and asking says so; once it is
// let go, a claim runs, and holds the file so that the other computer's
// copy is kept off in turn.
TEST(SingleInstance, TheDataLockFileHeldElsewhereKeepsAClaimOff)
{
    const QString name = QStringLiteral("tolvane-test-data-file");
    RuntimeDirScope runtime;
    {
        OtherComputersLock other;
        ASSERT_TRUE(other.held());
        EXPECT_EQ(SingleInstance::dataLock(), SingleInstance::DataLock::Held);
        SingleInstance refused(name);
        EXPECT_EQ(refused.claim(), SingleInstance::Result::RunningOnData) << refused.errorString().toStdString();
        EXPECT_FALSE(refused.isListening());
        EXPECT_FALSE(SingleInstance::isRunning(name)) << "the refused copy kept the socket's lock";
        other.release();
        EXPECT_EQ(SingleInstance::dataLock(), SingleInstance::DataLock::Free);
    }
    SingleInstance copy(name);
    ASSERT_EQ(copy.claim(), SingleInstance::Result::Listening) << copy.errorString().toStdString();
    OtherComputersLock other;
    EXPECT_FALSE(other.held()) << "the running copy does not hold the data's lock file";
}

// A lock file replaced between its opening and its lock (renamed over,
// as a copy elsewhere or a user might) is noticed: the claim locks the
// file that the name gives afterwards, not the one it opened.
TEST(SingleInstance, ALockFileReplacedWhileItIsLockedIsOpenedAgain)
{
    const QString name = QStringLiteral("tolvane-test-replaced");
    RuntimeDirScope runtime;
    const QByteArray path = dataLockFile();
    auto other = std::make_unique<OtherComputersLock>();
    ASSERT_TRUE(other->held());
    // Once the claim opened the file and waits for its lock, a new file is
    // renamed over it, and the old one is let go.
    std::thread replacing([&] {
        for (int i = 0; i < 2000 && descriptorsOf(path) < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const QByteArray fresh = path + ".new";
        ::close(::open(fresh.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        ::rename(fresh.constData(), path.constData());
        other.reset();
    });
    SingleInstance copy(name);
    const SingleInstance::Result result = copy.claim();
    replacing.join();
    ASSERT_EQ(result, SingleInstance::Result::Listening) << copy.errorString().toStdString();
    // The file at the name is the one held.
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the claim holds the file that was replaced";
    ::close(fd);
}

// Something other than a regular file at the lock file's name (a FIFO,
// which must not hang the claim, a folder, a link) fails the claim with
// the reason and the folder; asking says the same. Once a regular file
// can be made there, a claim runs.
TEST(SingleInstance, ALockFileThatIsNoRegularFileFailsTheClaimWithTheReason)
{
    const QByteArray path = dataLockFile();
    struct Case {
        const char *what;
        std::function<bool()> make;
        QString reason;
    };
    const QString notRegular =
        QStringLiteral("The data's lock file \"%1\" is not a regular file").arg(SingleInstance::dataLockFileName());
    const std::vector<Case> cases = {
        {"a FIFO", [&] { return ::mkfifo(path.constData(), 0600) == 0; }, notRegular},
        {"a folder", [&] { return ::mkdir(path.constData(), 0700) == 0; },
         QStringLiteral("The data's lock file \"%1\" could not be opened (%2)")
             .arg(SingleInstance::dataLockFileName(), QString::fromLocal8Bit(::strerror(EISDIR)))},
        {"a link to a file", [&] { return ::symlink("/dev/null", path.constData()) == 0; },
         QStringLiteral("The data's lock file \"%1\" could not be opened (%2)")
             .arg(SingleInstance::dataLockFileName(), QString::fromLocal8Bit(::strerror(ELOOP)))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RuntimeDirScope runtime;
        ::unlink(path.constData());
        ASSERT_TRUE(c.make());
        const QString name = QStringLiteral("tolvane-test-odd-lock");
        SingleInstance refused(name);
        const SingleInstance::Result result = refused.claim();
        QString asked;
        const SingleInstance::DataLock lock = SingleInstance::dataLock(&asked);
        if (::unlink(path.constData()) != 0)
            ::rmdir(path.constData());

        EXPECT_EQ(result, SingleInstance::Result::Failed);
        EXPECT_EQ(refused.errorString(), c.reason);
        EXPECT_EQ(refused.failedDataFolder(), tolvane::test::supportDir());
        EXPECT_EQ(lock, SingleInstance::DataLock::Unusable);
        EXPECT_EQ(asked, c.reason);
        EXPECT_FALSE(SingleInstance::isRunning(name));
        SingleInstance next(name);
        EXPECT_EQ(next.claim(), SingleInstance::Result::Listening) << next.errorString().toStdString();
    }
}

// A lock file made read-only while a copy on another computer holds it
// does not let a claim in; made read-only while nobody holds it, in a
// folder that copies can write, it fails the claim with the reason (it
// could not keep two copies apart).
TEST(SingleInstance, AReadOnlyLockFileLetsNoSecondCopyIn)
{
    const QString name = QStringLiteral("tolvane-test-read-only-lock");
    const QByteArray path = dataLockFile();
    RuntimeDirScope runtime;
    auto other = std::make_unique<OtherComputersLock>();
    ASSERT_TRUE(other->held());
    ::chmod(path.constData(), 0400);
    const bool immutable = setImmutable(QFile::decodeName(path), true);
    if (!immutable && ::geteuid() == 0) {
        ::chmod(path.constData(), 0600);
        GTEST_SKIP() << "the lock file cannot be made read-only for root here (no immutable flag)";
    }
    SingleInstance refused(name);
    const SingleInstance::Result held = refused.claim();
    other.reset();
    SingleInstance failed(name);
    const SingleInstance::Result free = failed.claim();
    setImmutable(QFile::decodeName(path), false);
    ::chmod(path.constData(), 0600);

    EXPECT_EQ(held, SingleInstance::Result::RunningOnData) << refused.errorString().toStdString();
    EXPECT_EQ(free, SingleInstance::Result::Failed);
    EXPECT_TRUE(failed.errorString().startsWith(QStringLiteral("The data's lock file \"%1\" cannot be opened for "
                                                               "writing")
                                                    .arg(SingleInstance::dataLockFileName())))
        << failed.errorString().toStdString();
    SingleInstance next(name);
    EXPECT_EQ(next.claim(), SingleInstance::Result::Listening) << next.errorString().toStdString();
}

TEST(SingleInstance, StaleSocketOfACrashedCopyDoesNotBlock)
{
    RuntimeDirScope runtime;
    const QString path = QDir(runtime.path()).filePath(QStringLiteral("tolvane-test-stale"));
    // A socket file that nobody listens on, as a crashed copy leaves it.
    ASSERT_TRUE(tolvane::test::leaveStaleSocket(path));
    ASSERT_TRUE(QFileInfo::exists(path));

    SingleInstance instance(QStringLiteral("tolvane-test-stale"));
    EXPECT_EQ(instance.claim(), SingleInstance::Result::Listening) << instance.errorString().toStdString();
}

TEST(SingleInstance, WithoutRuntimeFolderAPrivateTemporaryFolderIsUsed)
{
    const QByteArray old = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString folder = SingleInstance::socketFolder();
    if (!old.isNull())
        qputenv("XDG_RUNTIME_DIR", old);
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_EQ(folder, QDir(QDir::tempPath()).filePath(QStringLiteral("tolvane-%1").arg(::getuid())));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    EXPECT_EQ(status.st_uid, ::getuid());
}

TEST(SingleInstance, RuntimeFolderOthersMayEnterIsNotUsed)
{
    RuntimeDirScope runtime;
    ::chmod(QFile::encodeName(runtime.path()).constData(), 0755);
    EXPECT_NE(SingleInstance::socketFolder(), runtime.path());
}

// A folder whose lock the file system refuses as one it does not take on
// folders (the NFS client grants an exclusive lock only on a file open for
// writing, and the folder is open read-only: EBADF; ENOLCK and EOPNOTSUPP
// elsewhere): the copy runs on the lock file's lock alone. A copy on another
// computer, where this one's folder lock would not be seen anyway, claims
// too and is refused by the lock file (a claim that locked it shared would
// let it in). Another failure of the folder's lock still fails the claim.
TEST(SingleInstance, AFolderLockTheFileSystemDoesNotTakeLeavesTheLockFileToKeepOtherComputersOff)
{
    struct Case {
        const char *name;
        int refusal;
        bool runs;
    };
    const Case cases[] = {
        {"EBADF, as NFS", EBADF, true},
        {"ENOLCK", ENOLCK, true},
        {"EOPNOTSUPP", EOPNOTSUPP, true},
        {"EIO: no lock at all", EIO, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RuntimeDirScope runtime;
        setDataFolderLockRefusalForTesting([&c](int, int operation) { return operation == LOCK_EX ? c.refusal : 0; });
        {
            SingleInstance first(QStringLiteral("tolvane-test-nfs-first"));
            const SingleInstance::Result result = first.claim();
            if (!c.runs) {
                EXPECT_EQ(result, SingleInstance::Result::Failed);
                EXPECT_EQ(first.failedDataFolder(), tolvane::test::supportDir());
                continue;
            }
            ASSERT_EQ(result, SingleInstance::Result::Listening) << first.errorString().toStdString();
            EXPECT_EQ(SingleInstance::dataLock(), SingleInstance::DataLock::Held);
            // The other computer's copy: the folder's lock refused there as
            // here, only the lock file between them.
            SingleInstance other(QStringLiteral("tolvane-test-nfs-other"));
            EXPECT_EQ(other.claim(), SingleInstance::Result::RunningOnData) << other.errorString().toStdString();
            EXPECT_FALSE(other.isListening());
            EXPECT_TRUE(first.isListening());
        }
        // Once the first ended, a copy runs.
        SingleInstance next(QStringLiteral("tolvane-test-nfs-other"));
        EXPECT_EQ(next.claim(), SingleInstance::Result::Listening) << next.errorString().toStdString();
    }
    setDataFolderLockRefusalForTesting(nullptr);
}
