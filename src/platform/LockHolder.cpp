#include "platform/LockHolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QtDebug>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <mutex>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kRecordTitle[] = "Tolvane data lock\n";
// The most a record is read of.
constexpr qsizetype kRecordMax = 4096;
// How often a claim goes round again: a file replaced, renamed aside by
// another claim, or gone between the steps.
constexpr int kClaimTries = 8;
// How often a record silent too long is read again while it is watched.
constexpr int kWatchPauseMs = 100;

std::optional<LockHolderTimes> &timesForTesting()
{
    static std::optional<LockHolderTimes> times;
    return times;
}

QByteArray readHolderSource(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.read(kRecordMax);
}

// When the process started, in clock ticks since the boot (0: unknown).
qint64 processStartOf(qint64 process)
{
    const QByteArray stat = readHolderSource(QByteArray("/proc/" + QByteArray::number(process) + "/stat").constData());
    // The fields after the command's name, which stands in parentheses and
    // may hold anything: the start is the 22nd field, the 20th after it.
    const qsizetype end = stat.lastIndexOf(')');
    if (end < 0)
        return 0;
    const QList<QByteArray> fields = stat.mid(end + 1).simplified().split(' ');
    return fields.size() > 19 ? fields.at(19).toLongLong() : 0;
}

QString oneLine(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text.trimmed();
}

struct Seen {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed {};
    QByteArray record;
};

bool readSeen(int fd, Seen *seen)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return false;
    QByteArray record(kRecordMax, Qt::Uninitialized);
    ssize_t got;
    do
        got = ::pread(fd, record.data(), record.size(), 0);
    while (got < 0 && errno == EINTR);
    if (got < 0)
        return false;
    record.truncate(got);
    seen->device = status.st_dev;
    seen->inode = status.st_ino;
    seen->changed = status.st_mtim;
    seen->record = record;
    return true;
}

bool sameSeen(const Seen &a, const Seen &b)
{
    return a.device == b.device && a.inode == b.inode && a.changed.tv_sec == b.changed.tv_sec &&
        a.changed.tv_nsec == b.changed.tv_nsec && a.record == b.record;
}

// Whether another computer's record was written lately by this computer's
// clock: within the silence allowed, before or after now.
bool writtenLately(const Seen &seen)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ageMs =
        (qint64(now.tv_sec) - seen.changed.tv_sec) * 1000 + (qint64(now.tv_nsec) - seen.changed.tv_nsec) / 1000000;
    return qAbs(ageMs) <= lockHolderTimes().silentMs;
}

enum class Verdict { Nobody, ThisProcess, Runs, Gone, Silent };

Verdict judge(const std::optional<LockHolder> &holder, const Seen &seen)
{
    if (!holder)
        return Verdict::Nobody;
    const LockHolder me = thisLockHolder();
    if (holder->sameProcess(me))
        return Verdict::ThisProcess;
    if (holder->computer == me.computer && holder->boot == me.boot)
        return lockHolderProcessRuns(*holder) ? Verdict::Runs : Verdict::Gone;
    return writtenLately(seen) ? Verdict::Runs : Verdict::Silent;
}

// Watches another computer's silent record: whether it changes within the
// watch (its holder runs, by a clock of its own).
bool changesWhileWatched(int fd, const Seen &seen)
{
    QElapsedTimer watched;
    watched.start();
    while (!watched.hasExpired(lockHolderTimes().watchMs)) {
        QThread::msleep(kWatchPauseMs);
        Seen now;
        if (!readSeen(fd, &now) || !sameSeen(now, seen))
            return true;
    }
    return false;
}

QByteArray asideName(const QByteArray &name, const char *kind)
{
    // Beside the name, in the same folder (the name may be a path).
    const qsizetype slash = name.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? name.left(slash + 1) : QByteArray();
    const QByteArray file = slash >= 0 ? name.mid(slash + 1) : name;
    return folder + '.' + file + '.' + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + kind;
}

int writeHolderRecord(int fd, const QByteArray &bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t done = ::pwrite(fd, bytes.constData() + written, bytes.size() - written, written);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += done;
    }
    if (::ftruncate(fd, bytes.size()) != 0)
        return errno;
    return ::fdatasync(fd) == 0 ? 0 : errno;
}

// Makes a file naming this process at the name, only where none is: its
// descriptor (open for writing), or -errno (EEXIST: a file is there).
int makeNamedFile(int folder, const QByteArray &name, mode_t mode)
{
    const QByteArray record = lockHolderRecord(thisLockHolder());
    const QByteArray fresh = asideName(name, ".new");
    constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder, fresh.constData(), flags, mode);
    if (fd < 0)
        return -errno;
    int failure = writeHolderRecord(fd, record);
    // Closed before its own name is removed: a FUSE file system keeps a
    // file removed while open under a hidden name of its own.
    ::close(fd);
    if (failure == 0 && ::linkat(folder, fresh.constData(), folder, name.constData(), 0) != 0)
        failure = errno;
    ::unlinkat(folder, fresh.constData(), 0);
    if (failure == 0) {
        // Opened by the name; a claim that took it over meanwhile is found
        // by the check of the name after the lock.
        fd = ::openat(folder, name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return errno == ENOENT ? -EAGAIN : -errno;
        const int fileFlags = ::fcntl(fd, F_GETFL);
        if (fileFlags >= 0)
            ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
        return fd;
    }
    if (failure != EPERM && failure != ENOSYS && failure != EOPNOTSUPP && failure != EMLINK && failure != EXDEV)
        return -failure;
    // A file system without hard links: made at the name itself, which
    // fails as well where a file is; the record follows at once (a claim
    // that takes the file over meanwhile renames it aside, which the check
    // of the name after the lock finds).
    fd = ::openat(folder, name.constData(), flags, mode);
    if (fd < 0)
        return -errno;
    failure = writeHolderRecord(fd, record);
    if (failure != 0) {
        ::close(fd);
        return -failure;
    }
    return fd;
}

bool stillAtName(int folder, const QByteArray &name, int fd)
{
    struct stat named {};
    struct stat held {};
    return ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0 &&
        named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

// Renames the file judged (`seen`) aside and removes it; a file found aside
// that is not the one judged is put back.
void takeOver(int folder, const QByteArray &name, const Seen &seen)
{
    const QByteArray aside = asideName(name, ".old");
    if (::renameat(folder, name.constData(), folder, aside.constData()) != 0)
        return; // gone meanwhile: another claim took it over
    const int fd = ::openat(folder, aside.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    Seen found;
    const bool judged = fd >= 0 && readSeen(fd, &found) && sameSeen(found, seen);
    if (fd >= 0)
        ::close(fd);
    if (!judged && ::linkat(folder, aside.constData(), folder, name.constData(), 0) != 0 && errno != EEXIST) {
        // No hard links here: renamed back, unless a file was made at the
        // name meanwhile.
        struct stat status {};
        if (::fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0 &&
            ::renameat(folder, aside.constData(), folder, name.constData()) == 0)
            return;
    }
    ::unlinkat(folder, aside.constData(), 0);
}

// Whom the regular file at the name names, read without locking it; what was
// read in *seen.
std::optional<LockHolder> namedIn(int folder, const QByteArray &name, Seen *seen)
{
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    std::optional<LockHolder> holder;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && readSeen(fd, seen))
        holder = lockHolderOf(seen->record);
    ::close(fd);
    return holder;
}

SilentHolderWatchShower &silentHolderWatchShower()
{
    static SilentHolderWatchShower shower;
    return shower;
}

// Tells the start that its claim watches the silent holder (the shower's
// own), and answers what ends the telling.
std::function<void()> showSilentHolderWatch(const LockHolder &holder)
{
    if (!silentHolderWatchShower())
        return {};
    return silentHolderWatchShower()({lockHolderPlace(holder), lockHolderTimes().watchMs});
}

} // namespace

LockHolder thisLockHolder()
{
    // Made again in a process forked since (its own id and start).
    static std::mutex made;
    static LockHolder holder;
    const std::lock_guard<std::mutex> lock(made);
    if (holder.process != ::getpid()) {
        char host[256] = {};
        if (::gethostname(host, sizeof host - 1) == 0)
            holder.computer = oneLine(QString::fromLocal8Bit(host));
        holder.boot = oneLine(QString::fromLatin1(readHolderSource("/proc/sys/kernel/random/boot_id")));
        holder.process = ::getpid();
        holder.processStart = processStartOf(holder.process);
    }
#ifdef TOLVANE_TEST_HOOKS
    const QString computer = qEnvironmentVariable("TOLVANE_TEST_COMPUTER_NAME");
    if (!computer.isEmpty()) {
        LockHolder other = holder;
        other.computer = oneLine(computer);
        return other;
    }
#endif
    return holder;
}

QByteArray lockHolderRecord(const LockHolder &holder)
{
    // The count has a width of its own, so that every refresh writes as
    // many bytes.
    return QByteArray(kRecordTitle) + "computer=" + holder.computer.toUtf8() + "\nboot=" + holder.boot.toUtf8() +
        "\nprocess=" + QByteArray::number(holder.process) + ' ' + QByteArray::number(holder.processStart) +
        "\nrefreshes=" + QByteArray::number(holder.refreshes).rightJustified(20, '0') + '\n';
}

std::optional<LockHolder> lockHolderOf(const QByteArray &record)
{
    const qsizetype title = qsizetype(sizeof kRecordTitle) - 1;
    if (record.size() <= title || !record.startsWith(kRecordTitle) || !record.endsWith('\n'))
        return std::nullopt;
    LockHolder holder;
    bool hasComputer = false;
    bool hasProcess = false;
    const QList<QByteArray> lines = record.mid(title).chopped(1).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            return std::nullopt;
        const QByteArray key = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        if (key == "computer") {
            holder.computer = QString::fromUtf8(value);
            hasComputer = true;
        } else if (key == "boot") {
            holder.boot = QString::fromUtf8(value);
        } else if (key == "process") {
            const QList<QByteArray> numbers = value.split(' ');
            bool ok = numbers.size() == 2;
            holder.process = ok ? numbers.at(0).toLongLong(&ok) : 0;
            bool startOk = ok;
            holder.processStart = ok ? numbers.at(1).toLongLong(&startOk) : 0;
            hasProcess = ok && startOk && holder.process > 0;
        } else if (key == "refreshes") {
            bool ok = false;
            holder.refreshes = value.toULongLong(&ok);
            if (!ok)
                return std::nullopt;
        }
    }
    if (!hasComputer || !hasProcess)
        return std::nullopt;
    return holder;
}

bool lockHolderProcessRuns(const LockHolder &holder)
{
    if (holder.process <= 0)
        return false;
    if (::kill(pid_t(holder.process), 0) != 0 && errno != EPERM)
        return false;
    // A process id given to another process since: not the holder. (No
    // start known on either side: the id alone says it.)
    const qint64 start = processStartOf(holder.process);
    return start == 0 || holder.processStart == 0 || start == holder.processStart;
}

LockHolderTimes lockHolderTimes()
{
    if (timesForTesting())
        return *timesForTesting();
    LockHolderTimes times;
#ifdef TOLVANE_TEST_HOOKS
    bool given = false;
    const int silent = qEnvironmentVariableIntValue("TOLVANE_TEST_LOCK_HOLDER_SILENT_MS", &given);
    if (given && silent > 0) {
        times.silentMs = silent;
        times.watchMs = qMax(200, silent / 3);
        times.refreshMs = qMax(50, silent / 10);
    }
#endif
    return times;
}

void setLockHolderTimesForTesting(const std::optional<LockHolderTimes> &times) { timesForTesting() = times; }

NamedLockTake claimNamedLockFile(int folder, const QByteArray &name, const LockFileRequest &request,
                                 SilentHolder silent)
{
    NamedLockTake result;
    for (int attempt = 0; attempt < kClaimTries; ++attempt) {
        // A file naming this process, made where none is.
        const int made = makeNamedFile(folder, name, request.createMode);
        if (made >= 0) {
            // Another claim may have opened it to read whom it names: it
            // lets go at once.
            const int failure =
                lockWaitingOutAskers(made, LOCK_EX, request.askersWaitMs, nullptr, request.holdersWaitMs);
            if (failure == 0 && stillAtName(folder, name, made)) {
                result.take.state = LockFileState::Locked;
                result.take.fd = made;
                result.take.writable = true;
                result.made = true;
                return result;
            }
            ::close(made);
            if (failure != 0 && failure != EWOULDBLOCK) {
                result.take.state = LockFileState::Failed;
                result.take.stage = LockFileStage::Lock;
                result.take.error = failure;
                return result;
            }
            continue;
        }
        if (made == -EAGAIN)
            continue; // taken over between its making and its opening
        if (made != -EEXIST) {
            // Nothing may be made here (a read-only folder, or the name
            // is a folder): the file at the name as it stands.
            result.take = takeLockFile(folder, name, request);
            return result;
        }
        // A file is there: its lock (a share that passes locks on refuses
        // it while its holder runs), then whom it names.
        LockFileRequest existing = request;
        existing.create = false;
        LockFileTake take = takeLockFile(folder, name, existing);
        if (take.state == LockFileState::Failed && take.stage == LockFileStage::Open && take.error == ENOENT)
            continue; // gone meanwhile
        if (take.state == LockFileState::Held) {
            result.take = take;
            Seen seen;
            result.holder = namedIn(folder, name, &seen);
            return result;
        }
        if (take.state != LockFileState::Locked || !take.writable) {
            result.take = take;
            return result;
        }
        Seen seen;
        if (!readSeen(take.fd, &seen)) {
            result.take.state = LockFileState::Failed;
            result.take.stage = LockFileStage::Open;
            result.take.error = errno;
            ::close(take.fd);
            return result;
        }
        const std::optional<LockHolder> holder = lockHolderOf(seen.record);
        Verdict verdict = judge(holder, seen);
        std::function<void()> watchShown;
        if (verdict == Verdict::Silent && silent == SilentHolder::Watch) {
            qInfo().noquote() << QStringLiteral("The lock file %1 names a copy of Tolvane %2 that has not written it "
                                                "lately; Tolvane waits %3 seconds to see whether that copy still "
                                                "runs.")
                                     .arg(QFile::decodeName(name), lockHolderPlace(*holder))
                                     .arg((lockHolderTimes().watchMs + 999) / 1000);
            watchShown = showSilentHolderWatch(*holder);
        }
        if (verdict == Verdict::Silent)
            verdict =
                silent == SilentHolder::Watch && !changesWhileWatched(take.fd, seen) ? Verdict::Gone : Verdict::Runs;
        if (watchShown)
            watchShown();
        switch (verdict) {
        case Verdict::ThisProcess:
            result.take = take;
            return result;
        case Verdict::Runs:
            ::close(take.fd);
            result.take.state = LockFileState::Held;
            result.take.stage = LockFileStage::Lock;
            result.take.error = EWOULDBLOCK;
            result.take.fd = -1;
            result.holder = holder;
            return result;
        case Verdict::Nobody:
        case Verdict::Gone:
        case Verdict::Silent:
            break;
        }
        // Its holder ended (or nobody is named): taken over. The lock is
        // kept while the file is renamed aside, so that a claim over a share
        // that passes locks on waits meanwhile.
        takeOver(folder, name, seen);
        ::close(take.fd);
    }
    result.take.state = LockFileState::Failed;
    result.take.stage = LockFileStage::Replaced;
    result.take.error = ESTALE;
    return result;
}

std::optional<LockHolder> liveLockHolder(int folder, const QByteArray &name)
{
    Seen seen;
    std::optional<LockHolder> holder = namedIn(folder, name, &seen);
    if (holder && judge(holder, seen) != Verdict::Runs)
        holder.reset();
    return holder;
}

int refreshLockHolder(int fd, LockHolder &holder)
{
    ++holder.refreshes;
    return writeHolderRecord(fd, lockHolderRecord(holder));
}

void setSilentHolderWatchShower(SilentHolderWatchShower shower) { silentHolderWatchShower() = std::move(shower); }

void releaseLockHolder(int fd)
{
    if (fd < 0)
        return;
    if (::ftruncate(fd, 0) == 0)
        ::fdatasync(fd);
}

QString lockHolderPlace(const LockHolder &holder)
{
    const LockHolder me = thisLockHolder();
    if (holder.computer == me.computer && holder.boot == me.boot)
        return QStringLiteral("on this computer (process %1)").arg(holder.process);
    return QStringLiteral("on %1").arg(holder.computer.isEmpty() ? QStringLiteral("another computer")
                                                                 : holder.computer);
}
