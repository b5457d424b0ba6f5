#include "platform/LockHolder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>
#include <QtDebug>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <functional>

#include <dirent.h>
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
    if (holder->sameBoot(me))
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

std::function<void(const char *)> &claimStepForTesting()
{
    static std::function<void(const char *)> step;
    return step;
}

bool &exchangeForTesting()
{
    static bool exchange = true;
    return exchange;
}

// Between two steps of a claim that leave a file of its own in the folder
// (tests end the claim there).
void claimStep(const char *step)
{
    if (claimStepForTesting())
        claimStepForTesting()(step);
}

// The files a claim makes beside the name, in the same folder (the name may
// be a path): "." + the file's name + "." + 16 hexadecimal digits + the
// kind (".new": a record being made; ".old": a file taken out of the name).
constexpr int kAsideDigits = 16;

struct NameParts {
    QByteArray folder; // with its closing slash; empty: the current folder
    QByteArray file;
};

NameParts partsOf(const QByteArray &name)
{
    const qsizetype slash = name.lastIndexOf('/');
    return slash >= 0 ? NameParts{name.left(slash + 1), name.mid(slash + 1)} : NameParts{QByteArray(), name};
}

QByteArray asideName(const QByteArray &name, const char *kind)
{
    const NameParts parts = partsOf(name);
    return parts.folder + '.' + parts.file + '.' +
        QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(kAsideDigits, '0') + kind;
}

// Whether `entry` (a name in the folder) is a file a claim on `file` makes
// beside it.
// The take-over's token beside the name: the claim that linked it there is
// the one that takes the file over.
QByteArray tokenName(const QByteArray &name)
{
    const NameParts parts = partsOf(name);
    return parts.folder + '.' + parts.file + ".take";
}

bool isAsideName(const QByteArray &entry, const QByteArray &file)
{
    const QByteArray head = '.' + file + '.';
    if (entry == head + "take")
        return true;
    if (!entry.startsWith(head) || !(entry.endsWith(".new") || entry.endsWith(".old")))
        return false;
    const QByteArray digits = entry.mid(head.size(), entry.size() - head.size() - 4);
    if (digits.size() != kAsideDigits)
        return false;
    for (const char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// Removes the files that claims killed between their steps left beside the
// name: those written or changed longer ago than a claim's steps can take
// (the silence allowed and a watch; a claim's own live for milliseconds).
void removeLeftAsideFiles(int folder, const QByteArray &name)
{
    const NameParts parts = partsOf(name);
    const int fd =
        ::openat(folder, parts.folder.isEmpty() ? "." : parts.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    const LockHolderTimes times = lockHolderTimes();
    const qint64 staleMs = qint64(times.silentMs) + times.watchMs;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const struct dirent *entry = ::readdir(listing)) {
        const QByteArray entryName(entry->d_name);
        if (!isAsideName(entryName, parts.file))
            continue;
        struct stat status {};
        if (::fstatat(::dirfd(listing), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        const qint64 ageMs = (qint64(now.tv_sec) - status.st_mtim.tv_sec) * 1000 +
            (qint64(now.tv_nsec) - status.st_mtim.tv_nsec) / 1000000;
        if (qAbs(ageMs) > staleMs)
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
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

// Why nothing may be made in the folder at all (it, or the name, is
// read-only): the file at the name is then taken as it stands.
bool madeNowhere(int failure) { return failure == EROFS || failure == EACCES || failure == EPERM; }

// Writes a file of its own beside the name (`*fresh`) that names this
// process: 0, or the errno (the file removed again).
int writeFreshRecord(int folder, const QByteArray &name, mode_t mode, QByteArray *fresh)
{
    *fresh = asideName(name, ".new");
    const int fd = ::openat(folder, fresh->constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return errno;
    const int failure = writeHolderRecord(fd, lockHolderRecord(thisLockHolder()));
    // Closed before its name is removed or given: a FUSE file system keeps a
    // file removed while open under a hidden name of its own.
    ::close(fd);
    if (failure != 0)
        ::unlinkat(folder, fresh->constData(), 0);
    return failure;
}

// Opens the file at the name for writing, not waiting on a FIFO put there
// meanwhile: its descriptor, or -errno (-EAGAIN: gone meanwhile).
int openAtName(int folder, const QByteArray &name)
{
    const int fd = ::openat(folder, name.constData(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? -EAGAIN : -errno;
    const int fileFlags = ::fcntl(fd, F_GETFL);
    if (fileFlags >= 0)
        ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
    return fd;
}

// Makes a file naming this process at the name, only where none is: its
// descriptor (open for writing), or -errno (EEXIST: a file is there;
// EAGAIN: go round again).
int makeNamedFile(int folder, const QByteArray &name, mode_t mode)
{
    QByteArray fresh;
    int failure = writeFreshRecord(folder, name, mode, &fresh);
    if (failure != 0)
        return -failure;
    claimStep("made");
    if (::linkat(folder, fresh.constData(), folder, name.constData(), 0) != 0)
        failure = errno;
    ::unlinkat(folder, fresh.constData(), 0);
    if (failure == 0)
        // Opened by the name; a claim that took it over meanwhile is found
        // by the checks after the lock.
        return openAtName(folder, name);
    if (failure == ENOENT)
        return -EAGAIN; // removed meanwhile as left behind
    if (failure != EPERM && failure != ENOSYS && failure != EOPNOTSUPP && failure != EMLINK && failure != EXDEV)
        return -failure;
    // A file system without hard links: made at the name itself, which
    // fails as well where a file is; the record follows at once (a claim
    // that takes the file over meanwhile puts its own at the name, which
    // the checks after the lock find).
    constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const int fd = ::openat(folder, name.constData(), flags, mode);
    if (fd < 0)
        return -errno;
    failure = writeHolderRecord(fd, lockHolderRecord(thisLockHolder()));
    if (failure != 0) {
        // Not left naming nobody for another claim to take.
        struct stat made {};
        struct stat named {};
        if (::fstat(fd, &made) == 0 && ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            made.st_dev == named.st_dev && made.st_ino == named.st_ino)
            ::unlinkat(folder, name.constData(), 0);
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

bool sameFile(const struct stat &a, const Seen &b) { return a.st_dev == b.device && a.st_ino == b.inode; }

// Whether the file at `aside` is the one judged, unchanged.
bool isJudgedFile(int folder, const QByteArray &aside, const Seen &seen)
{
    const int fd = ::openat(folder, aside.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    Seen found;
    const bool judged = readSeen(fd, &found) && sameSeen(found, seen);
    ::close(fd);
    return judged;
}

// Whether the file system swaps two names in one step (renameat2
// RENAME_EXCHANGE); NFS, SMB and many FUSE file systems do not.
bool exchangeUnsupported(int failure)
{
    return failure == EINVAL || failure == ENOSYS || failure == EOPNOTSUPP || failure == ENOTSUP;
}

// Takes over the file judged (`seen`, its holder gone or nobody named), one
// claim at a time (the take-over's token, below): a
// record naming this process is written beside it, then swapped with the
// file at the name in one step. What came out is removed only when it is
// the file judged, unchanged; anything else (another claim's file, made or
// taken over since the judgement) is swapped back at once, so that a take-
// over never drops another claim's file. Where the file system cannot swap
// two names, the file at the name is renamed aside, removed when it is the
// one judged and put back otherwise (linked back; renamed back over a file
// made at the name meanwhile, whose claim then finds the earlier one).
// Answers the descriptor of this process's file at the name, not yet
// locked; -EAGAIN to go round again; or -errno when no record could be
// written.
int takeOverHoldingToken(int folder, const QByteArray &name, const Seen &seen, const QByteArray &fresh);
std::optional<LockHolder> namedIn(int folder, const QByteArray &name, Seen *seen);

// How long a claim waits for another claim's take-over (its token) to end.
constexpr int kTokenWaitMs = 2000;
constexpr int kTokenPauseMs = 5;

// Takes the take-over's token: links this claim's record (`fresh`) beside
// the name, which fails where another claim's token is; that one is waited
// for while its claim runs, and removed once its claim is gone (ended, or
// silent for as long as a holder may be) or it names nobody. True when the
// token is this claim's, or where the file system has no hard links (no
// token: the take-over's own checks alone).
bool takeToken(int folder, const QByteArray &fresh, const QByteArray &token)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        if (::linkat(folder, fresh.constData(), folder, token.constData(), 0) == 0)
            return true;
        if (errno != EEXIST)
            return errno == EPERM || errno == ENOSYS || errno == EOPNOTSUPP || errno == EMLINK || errno == EXDEV;
        Seen seen;
        const std::optional<LockHolder> holder = namedIn(folder, token, &seen);
        const Verdict verdict = judge(holder, seen);
        if (verdict == Verdict::Nobody || verdict == Verdict::Gone || verdict == Verdict::Silent ||
            verdict == Verdict::ThisProcess) {
            ::unlinkat(folder, token.constData(), 0);
            continue;
        }
        if (waited.hasExpired(kTokenWaitMs))
            return false;
        QThread::msleep(kTokenPauseMs);
    }
}

int takeOver(int folder, const QByteArray &name, const Seen &seen, mode_t mode)
{
    QByteArray fresh;
    const int failure = writeFreshRecord(folder, name, mode, &fresh);
    if (failure != 0)
        return -failure;
    claimStep("made");
    const QByteArray token = tokenName(name);
    if (!takeToken(folder, fresh, token)) {
        ::unlinkat(folder, fresh.constData(), 0);
        return -EAGAIN;
    }
    struct stat mine {};
    const bool tokenMine = ::fstatat(folder, token.constData(), &mine, AT_SYMLINK_NOFOLLOW) == 0;
    const int taken = takeOverHoldingToken(folder, name, seen, fresh);
    // This claim's token (a link of its record) let go, unless another
    // claim took it for one left behind meanwhile.
    struct stat now {};
    if (tokenMine && ::fstatat(folder, token.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == mine.st_dev && now.st_ino == mine.st_ino)
        ::unlinkat(folder, token.constData(), 0);
    return taken;
}

// The take-over, its token held (no other claim takes a file over
// meanwhile, and none can make one at the name while a file is there).
int takeOverHoldingToken(int folder, const QByteArray &name, const Seen &seen, const QByteArray &fresh)
{
    struct stat ours {};
    struct stat named {};
    if (::fstatat(folder, fresh.constData(), &ours, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named, seen)) {
        // Another claim took it over already (or it went).
        ::unlinkat(folder, fresh.constData(), 0);
        return -EAGAIN;
    }
    claimStep("checked");
    int exchangeFailure = EINVAL;
    if (exchangeForTesting())
        exchangeFailure =
            ::renameat2(folder, fresh.constData(), folder, name.constData(), RENAME_EXCHANGE) == 0 ? 0 : errno;
    if (exchangeFailure == 0) {
        // What came out stands at `fresh` now.
        claimStep("exchanged");
        if (isJudgedFile(folder, fresh, seen)) {
            ::unlinkat(folder, fresh.constData(), 0);
            return openAtName(folder, name);
        }
        // Another claim's file: put back, and this process's own removed
        // once it is the one that came out again.
        struct stat back {};
        if (::renameat2(folder, fresh.constData(), folder, name.constData(), RENAME_EXCHANGE) == 0 &&
            ::fstatat(folder, fresh.constData(), &back, AT_SYMLINK_NOFOLLOW) == 0 && back.st_dev == ours.st_dev &&
            back.st_ino == ours.st_ino)
            ::unlinkat(folder, fresh.constData(), 0);
        return -EAGAIN;
    }
    if (!exchangeUnsupported(exchangeFailure)) {
        ::unlinkat(folder, fresh.constData(), 0);
        return -EAGAIN; // gone meanwhile
    }
    const QByteArray aside = asideName(name, ".old");
    if (::renameat(folder, name.constData(), folder, aside.constData()) != 0) {
        ::unlinkat(folder, fresh.constData(), 0);
        return -EAGAIN; // gone meanwhile: another claim took it over
    }
    claimStep("aside");
    if (!isJudgedFile(folder, aside, seen)) {
        if (::linkat(folder, aside.constData(), folder, name.constData(), 0) == 0)
            ::unlinkat(folder, aside.constData(), 0);
        else
            ::renameat(folder, aside.constData(), folder, name.constData());
        ::unlinkat(folder, fresh.constData(), 0);
        return -EAGAIN;
    }
    ::unlinkat(folder, aside.constData(), 0);
    // At the name only where no file is (another claim may have made its
    // own there meanwhile).
    int made = 0;
    if (::linkat(folder, fresh.constData(), folder, name.constData(), 0) != 0)
        made = errno;
    ::unlinkat(folder, fresh.constData(), 0);
    return made == 0 ? openAtName(folder, name) : -EAGAIN;
}

// Whether the file open as `fd` names this process: 0, ESTALE when it names
// another, or the errno of its read.
int namesThisProcess(int fd)
{
    Seen seen;
    if (!readSeen(fd, &seen))
        return errno != 0 ? errno : EIO;
    const std::optional<LockHolder> holder = lockHolderOf(seen.record);
    return holder && holder->sameProcess(thisLockHolder()) ? 0 : ESTALE;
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
    LockHolder holder;
    static_cast<CopyIdentity &>(holder) = thisCopy();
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

bool lockHolderProcessRuns(const LockHolder &holder) { return copyProcessRuns(holder.process, holder.processStart); }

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
        times.refreshMs = qMax(50, qMin(silent / 3, times.watchMs / 2));
    }
#endif
    return times;
}

void setLockHolderTimesForTesting(const std::optional<LockHolderTimes> &times) { timesForTesting() = times; }

namespace {

NamedLockTake failedClaim(LockFileStage stage, int error)
{
    NamedLockTake result;
    result.take.state = LockFileState::Failed;
    result.take.stage = stage;
    result.take.error = error;
    return result;
}

enum class OwnLock { Locked, Again, Failed };

// Locks this process's file, made or taken over at the name and open as
// `fd`, and makes sure it is still the file at the name and names this
// process (a claim that cannot read back a record naming itself does not
// run). Closes `fd` unless Locked.
OwnLock lockOwnFile(int folder, const QByteArray &name, int fd, const LockFileRequest &request, NamedLockTake *result)
{
    // Another claim may have opened it to read whom it names: it lets go at
    // once.
    int failure = lockWaitingOutAskers(fd, LOCK_EX, request.askersWaitMs, nullptr, request.holdersWaitMs);
    if (failure == 0 && stillAtName(folder, name, fd)) {
        failure = namesThisProcess(fd);
        if (failure == 0) {
            result->take.state = LockFileState::Locked;
            result->take.fd = fd;
            result->take.writable = true;
            result->take.error = 0;
            result->made = true;
            return OwnLock::Locked;
        }
        ::close(fd);
        if (failure == ESTALE)
            return OwnLock::Again; // written over meanwhile
        *result = failedClaim(LockFileStage::Write, failure);
        return OwnLock::Failed;
    }
    ::close(fd);
    if (failure != 0 && failure != EWOULDBLOCK) {
        *result = failedClaim(LockFileStage::Lock, failure);
        return OwnLock::Failed;
    }
    return OwnLock::Again;
}

// The file at the name, read without its lock (refused, perhaps by this
// very process's lock of a file that was written over at the name while a
// FUSE view keeps it the same file): its descriptor, open for writing, and
// what it holds; -1 when it cannot be read.
int openUnlocked(int folder, const QByteArray &name, Seen *seen)
{
    const int fd = openAtName(folder, name);
    if (fd < 0)
        return -1;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || !readSeen(fd, seen)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

NamedLockTake claimNamedLockFile(int folder, const QByteArray &name, const LockFileRequest &request,
                                 SilentHolder silent, ClaimBy by)
{
    removeLeftAsideFiles(folder, name);
    NamedLockTake result;
    // Why no record naming this process could be written (0: none failed):
    // a file at the name is still judged (one naming a live holder is
    // held), but nothing is taken without a record of its own.
    int writeFailure = 0;
    for (int attempt = 0; attempt < kClaimTries; ++attempt) {
        // A file naming this process, made where none is.
        const int made = writeFailure != 0 ? -EEXIST : makeNamedFile(folder, name, request.createMode);
        if (made >= 0) {
            switch (lockOwnFile(folder, name, made, request, &result)) {
            case OwnLock::Locked:
            case OwnLock::Failed:
                return result;
            case OwnLock::Again:
                continue;
            }
        }
        if (made == -EAGAIN)
            continue; // taken over between its making and its opening
        if (made != -EEXIST) {
            if (madeNowhere(-made)) {
                // Nothing may be made here (a read-only folder): the file at
                // the name as it stands.
                result.take = takeLockFile(folder, name, request);
                return result;
            }
            // The record could not be written (the file system full, an
            // error of the disk).
            writeFailure = -made;
        }
        // A file is there: its lock (a share that passes locks on refuses
        // it while its holder runs), then whom it names.
        LockFileRequest existing = request;
        existing.create = false;
        LockFileTake take = takeLockFile(folder, name, existing);
        if (take.state == LockFileState::Failed && take.stage == LockFileStage::Open && take.error == ENOENT) {
            if (writeFailure != 0)
                return failedClaim(LockFileStage::Write, writeFailure);
            continue; // gone meanwhile
        }
        Seen seen;
        // Read without its lock (held by this very process, perhaps).
        bool unlocked = false;
        if (take.state == LockFileState::Held) {
            // A holder that ran on the file until now (ClaimBy::Holder) may
            // find its own lock in the way: a file that names nobody or this
            // very process is made again; only one naming another holder is
            // that holder's.
            const int fd = by == ClaimBy::Holder ? openUnlocked(folder, name, &seen) : -1;
            if (fd < 0) {
                result.take = take;
                result.holder = namedIn(folder, name, &seen);
                return result;
            }
            const std::optional<LockHolder> holder = lockHolderOf(seen.record);
            const Verdict verdict = judge(holder, seen);
            if (verdict != Verdict::Nobody && verdict != Verdict::ThisProcess) {
                ::close(fd);
                result.take = take;
                result.holder = holder;
                return result;
            }
            take.state = LockFileState::Locked;
            take.fd = fd;
            take.writable = true;
            unlocked = true;
        } else if (take.state != LockFileState::Locked || !take.writable) {
            result.take = take;
            return result;
        } else if (!readSeen(take.fd, &seen)) {
            const int failure = errno;
            ::close(take.fd);
            return failedClaim(LockFileStage::Open, failure);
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
            if (!unlocked) {
                result.take = take;
                return result;
            }
            break; // made again: the lock refused is this process's own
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
        if (writeFailure != 0) {
            // Its holder is gone, but no record naming this process can
            // take its place: refused, with the reason.
            ::close(take.fd);
            return failedClaim(LockFileStage::Write, writeFailure);
        }
        // Its holder ended (or nobody is named): taken over. The lock is
        // kept meanwhile, so that a claim over a share that passes locks on
        // waits.
        const int taken = takeOver(folder, name, seen, request.createMode);
        ::close(take.fd);
        if (taken >= 0) {
            switch (lockOwnFile(folder, name, taken, request, &result)) {
            case OwnLock::Locked:
            case OwnLock::Failed:
                return result;
            case OwnLock::Again:
                continue;
            }
        }
        if (taken != -EAGAIN && !madeNowhere(-taken))
            writeFailure = -taken;
    }
    if (writeFailure != 0)
        return failedClaim(LockFileStage::Write, writeFailure);
    return failedClaim(LockFileStage::Replaced, ESTALE);
}

void setLockClaimExchangeForTesting(bool exchange) { exchangeForTesting() = exchange; }

void setLockClaimStepForTesting(std::function<void(const char *step)> step) { claimStepForTesting() = std::move(step); }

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
    // In place: the record keeps its length from refresh to refresh (the
    // count has a width of its own) and only the count's digits change, so
    // a reader meeting a refresh half written reads the one holder whole.
    const QByteArray record = lockHolderRecord(holder);
    qsizetype written = 0;
    while (written < record.size()) {
        const ssize_t done = ::pwrite(fd, record.constData() + written, record.size() - written, written);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += done;
    }
    // Anything longer written there meanwhile is cut off.
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        return errno;
    if (status.st_size > record.size() && ::ftruncate(fd, record.size()) != 0)
        return errno;
    // No sync: a refresh needs no durability. But a share's client may keep
    // a write in its cache for longer than the silence allowed: handed to
    // the share now, without waiting for it.
    if (::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0 && errno != EINVAL && errno != ESPIPE &&
        errno != ENOSYS && errno != EOPNOTSUPP)
        return errno;
    return 0;
}

void setSilentHolderWatchShower(SilentHolderWatchShower shower) { silentHolderWatchShower() = std::move(shower); }

void releaseLockHolder(int fd)
{
    if (fd < 0)
        return;
    // Not synced: a quit never waits out a slow share, and a file still
    // naming a copy that ended is taken over as one whose holder is gone.
    [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
}

QString lockHolderPlace(const LockHolder &holder)
{
    const LockHolder me = thisLockHolder();
    if (holder.computer == me.computer && holder.boot == me.boot)
        return QStringLiteral("on this computer (process %1)").arg(holder.process);
    return QStringLiteral("on %1").arg(holder.computer.isEmpty() ? QStringLiteral("another computer")
                                                                 : holder.computer);
}
