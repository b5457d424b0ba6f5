#include "platform/LockFile.h"

#include <QElapsedTimer>
#include <QThread>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How often a lock file is opened again when the file it locked is no longer
// the one the name gives (replaced or removed between its opening and its
// lock).
constexpr int kLockFileReplacedTries = 5;
// The pause before a lock that only askers hold is asked for again.
constexpr int kLockFileAskersPauseMs = 5;

bool &locksGrantedForTesting()
{
    static bool granted = false;
    return granted;
}

int flockOnce(int fd, int operation)
{
    if (locksGrantedForTesting())
        return 0;
    int locked;
    do
        locked = ::flock(fd, operation | LOCK_NB);
    while (locked != 0 && errno == EINTR);
    return locked == 0 ? 0 : errno;
}

bool sameLockFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

} // namespace

void setLockFileLocksGrantedForTesting(bool granted) { locksGrantedForTesting() = granted; }

int lockWaitingOutAskers(int fd, int operation, int askersWaitMs, bool *byAskers, int holdersWaitMs)
{
    if (byAskers)
        *byAskers = false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int failure = flockOnce(fd, operation);
        if (failure != EWOULDBLOCK)
            return failure;
        // Refused: by a holder that has it exclusively (a copy, a writer),
        // or, for an exclusive lock, only by programs that ask, which hold
        // it shared for a moment. Only those can share it.
        const bool onlyAskers = operation == LOCK_EX && flockOnce(fd, LOCK_SH) == 0;
        if (onlyAskers)
            ::flock(fd, LOCK_UN);
        if (waited.hasExpired(onlyAskers ? askersWaitMs : holdersWaitMs)) {
            if (byAskers)
                *byAskers = onlyAskers;
            return EWOULDBLOCK;
        }
        QThread::msleep(kLockFileAskersPauseMs);
    }
}

LockFileTake takeLockFile(int folder, const QByteArray &name, const LockFileRequest &request)
{
    LockFileTake take;
    for (int attempt = 0; attempt < kLockFileReplacedTries; ++attempt) {
        // Something else than a file at the name is refused before it is
        // opened: opening a FIFO or a device may wait or act.
        struct stat before {};
        if (::fstatat(folder, name.constData(), &before, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(before.st_mode) &&
            !S_ISLNK(before.st_mode)) {
            take.state = LockFileState::NotRegular;
            take.mode = before.st_mode;
            return take;
        }
        // Not blocking, so that a FIFO put at the name meanwhile does not
        // hang the open.
        constexpr int flags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
        int fd =
            ::openat(folder, name.constData(), O_RDWR | (request.create ? O_CREAT : 0) | flags, request.createMode);
        take.writable = fd >= 0;
        take.openError = fd >= 0 ? 0 : errno;
        int failure = take.openError;
        if (fd < 0 && (take.openError == EACCES || take.openError == EPERM || take.openError == EROFS)) {
            fd = ::openat(folder, name.constData(), O_RDONLY | flags);
            // No file, and none may be made: ENOENT says so.
            if (fd < 0 && errno == ENOENT)
                failure = ENOENT;
        }
        if (fd < 0) {
            take.state = LockFileState::Failed;
            take.stage = LockFileStage::Open;
            take.error = failure;
            return take;
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0) {
            take.state = LockFileState::Failed;
            take.stage = LockFileStage::Open;
            take.error = errno;
            ::close(fd);
            return take;
        }
        if (!S_ISREG(opened.st_mode)) {
            ::close(fd);
            take.state = LockFileState::NotRegular;
            take.mode = opened.st_mode;
            return take;
        }
        const int fileFlags = ::fcntl(fd, F_GETFL);
        if (fileFlags >= 0)
            ::fcntl(fd, F_SETFL, fileFlags & ~O_NONBLOCK);
        const int operation = request.shared || !take.writable ? LOCK_SH : LOCK_EX;
        failure = lockWaitingOutAskers(fd, operation, request.askersWaitMs, &take.byAskers, request.holdersWaitMs);
        if (failure != 0) {
            ::close(fd);
            take.state = failure == EWOULDBLOCK ? LockFileState::Held : LockFileState::Failed;
            take.stage = LockFileStage::Lock;
            take.error = failure;
            return take;
        }
        // The lock is on the file the name gives: not on one that was
        // removed or replaced between the opening and the lock.
        struct stat named {};
        if (::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameLockFile(named, opened)) {
            ::close(fd);
            continue;
        }
        take.state = LockFileState::Locked;
        take.fd = fd;
        take.error = 0;
        return take;
    }
    take.state = LockFileState::Failed;
    take.stage = LockFileStage::Replaced;
    take.error = ESTALE;
    return take;
}
