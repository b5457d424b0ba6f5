#include "platform/DurableFile.h"

#include "platform/Bundle.h"
#include "platform/DataFolder.h"
#include "platform/HttpClient.h"
#include "platform/LargePages.h"
#include "platform/LockFile.h"
#include "platform/ProgramExit.h"
#include "platform/SerialWorker.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>
#include <QUuid>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

SyncObserver &observerSlot()
{
    static SyncObserver observer;
    return observer;
}

void report(const QString &path, bool isFolder)
{
    if (observerSlot())
        observerSlot()(path, isFolder);
}

// From this size on, a replaced file is closed by the releaser rather than
// by the rename: below it, freeing its pages costs less than handing it
// over.
constexpr off_t ReleasedFileSize = 1 << 20;

// Closes replaced files on a thread of its own, in the order they came; once
// finished, a replaced file is closed at once.
class ReplacedFileReleaser
{
public:
    void release(int fd)
    {
        m_worker.post([fd] { ::close(fd); });
    }

    void finish() { m_worker.finish(); }

private:
    SerialWorker m_worker;
};

ReplacedFileReleaser &releaser()
{
    static ReplacedFileReleaser instance;
    return instance;
}

// The file now at the path, held open when it is large enough to be worth
// releasing elsewhere; -1 otherwise.
int holdLargeFile(const QString &path)
{
    const DataFileAt file = dataFileAt(path);
    struct stat status {};
    if (::fstatat(file.folder, file.name.constData(), &status, 0) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < ReleasedFileSize)
        return -1;
    return ::openat(file.folder, file.name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
}

// From DirectlyWrittenSize on, the first part of a file, where it starts
// on a large page's boundary in memory (the mailing log read at start-up,
// LargePages.h), is written past the page cache: a file written to be
// synced at once and not read again costs the writer the copy of every byte
// into the cache and the work of writing the cache back, which for a log of
// many megabytes was most of the time an append took. The device takes the
// blocks from the writer's memory, and large pages let it take them in few
// pieces (from small pages the same write took longer than through the
// cache).
constexpr qsizetype DirectWriteBlock = 4096;

// How many bytes of the first part are written past the cache: its whole
// blocks, or none.
qsizetype directlyWritten(const QList<QByteArrayView> &parts)
{
    if (parts.isEmpty() || parts.first().size() < DirectlyWrittenSize ||
        reinterpret_cast<std::uintptr_t>(parts.first().data()) % LargePageSize != 0)
        return 0;
    return parts.first().size() & ~(DirectWriteBlock - 1);
}

// Writes all of the bytes at the descriptor's position, over short writes
// and interruptions; false with errno set.
bool writeWhole(int fd, QByteArrayView bytes)
{
    const char *at = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t wrote = ::write(fd, at, size_t(left));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            if (wrote == 0)
                errno = EIO;
            return false;
        }
        at += wrote;
        left -= wrote;
    }
    return true;
}

// Writes the aligned bytes at the start of the empty file past the page
// cache; the descriptor writes through the cache again afterwards. False
// when the file system takes no such write (the caller then writes them as
// any other bytes, from the file's start).
bool writeDirectly(int fd, QByteArrayView aligned)
{
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_DIRECT) != 0)
        return false;
    const bool wrote = writeWhole(fd, aligned);
    return ::fcntl(fd, F_SETFL, flags) == 0 && wrote;
}

} // namespace

void finishReleasingReplacedFiles() { releaser().finish(); }

void setSyncObserverForTesting(SyncObserver observer) { observerSlot() = std::move(observer); }

bool syncFolder(const QString &folder)
{
    // The data folder this copy holds is synced through its descriptor,
    // wherever it is now.
    if (const int held = heldDataFolderDescriptor(); held >= 0 && folder == claimedDataFolderPath()) {
        const bool synced = ::fsync(held) == 0;
        if (synced)
            report(folder, true);
        return synced;
    }
    const QByteArray name = QFile::encodeName(folder);
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (synced)
        report(folder, true);
    return synced;
}

QString damagedCopyPath(const QString &path)
{
    const QFileInfo file(path);
    const QString first = file.fileName() + QStringLiteral(".damaged");
    const QStringList kept =
        file.dir().entryList({first, first + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System);
    int highest = 0;
    for (const QString &name : kept) {
        if (name == first) {
            highest = std::max(highest, 1);
            continue;
        }
        bool number = false;
        const int n = name.mid(first.size() + 1).toInt(&number);
        if (number && n > 0)
            highest = std::max(highest, n);
    }
    return file.dir().filePath(highest == 0 ? first : first + QStringLiteral(".%1").arg(highest + 1));
}

bool writeFileDurably(const QString &path, const QByteArray &data, QString *error)
{
    return writeFileDurably(path, QList<QByteArrayView>{data}, error);
}

bool writeFileDurably(const QString &path, const QList<QByteArrayView> &parts, QString *error)
{
    return writeFileDurably(path, parts, error, nullptr);
}

bool writeFileDurably(const QString &path, const QList<QByteArrayView> &parts, QString *error, struct stat *written)
{
    return writeFileDurably(path, parts, error, written, {}, nullptr);
}

namespace {

// Writes the parts to the empty file open as fd (the first part past the
// page cache where it can be) and syncs it: 0, or the errno.
int writeAndSyncParts(int fd, const QList<QByteArrayView> &parts)
{
    int failure = 0;
    qsizetype skip = 0;
    const qsizetype direct = directlyWritten(parts);
    if (direct > 0) {
        if (writeDirectly(fd, parts.first().first(direct)))
            skip = direct;
        else if (::lseek(fd, 0, SEEK_SET) != 0 || ::ftruncate(fd, 0) != 0)
            failure = errno;
    }
    for (qsizetype i = 0; i < parts.size() && failure == 0; ++i) {
        QByteArrayView part = parts.at(i);
        if (i == 0)
            part = part.sliced(skip);
        if (!writeWhole(fd, part))
            failure = errno;
    }
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    return failure;
}

// writeFileDurably() for a file of the data folder this copy holds
// (DataFolder.h): every step goes through the folder's descriptor (openat,
// renameat, fsync of the folder), never through its path, so that the file
// lands in the folder locked even when another folder stands at its path by
// now.
bool writeInHeldFolder(const QString &path, const DataFileAt &at, const QList<QByteArrayView> &parts, QString *error,
                       struct stat *written, const std::function<bool()> &stillTheFile, bool *changedMeanwhile)
{
    const int folder = at.folder;
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    // A file that is there keeps its permissions; a new one gets the usual
    // ones (less the umask).
    struct stat target {};
    const bool exists = ::fstatat(folder, at.name.constData(), &target, AT_SYMLINK_NOFOLLOW) == 0;
    int fd = -1;
    QByteArray temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = at.name + '.' + QByteArray::number(quint64(::getpid())) + '.' +
            QUuid::createUuid().toByteArray(QUuid::Id128).left(12);
        fd = ::openat(folder, temporary.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return fail(QStringLiteral("The file \"%1\" could not be written: %2").arg(path, qt_error_string(errno)));
    const auto discard = [&] {
        ::close(fd);
        ::unlinkat(folder, temporary.constData(), 0);
    };
    if (exists && S_ISREG(target.st_mode))
        ::fchmod(fd, target.st_mode & 07777);
    if (const int failure = writeAndSyncParts(fd, parts); failure != 0) {
        discard();
        return fail(qt_error_string(failure));
    }
    report(path, false);
    if (stillTheFile && !stillTheFile()) {
        // Another writer replaced or changed the file since it was read.
        discard();
        if (changedMeanwhile)
            *changedMeanwhile = true;
        return fail(QStringLiteral("The file \"%1\" was changed by another program while it was written.").arg(path));
    }
    const int replaced = holdLargeFile(path);
    const bool renamed = ::renameat(folder, temporary.constData(), folder, at.name.constData()) == 0;
    const int renameFailure = errno;
    if (replaced >= 0)
        releaser().release(replaced);
    if (!renamed) {
        discard();
        return fail(
            QStringLiteral("The file \"%1\" could not be put in place: %2").arg(path, qt_error_string(renameFailure)));
    }
    // Its status after the rename: the file written, wherever it is by now.
    if (written && ::fstat(fd, written) != 0)
        *written = {};
    ::close(fd);
    if (::fsync(folder) == 0)
        report(claimedDataFolderPath(), true);
    return true;
}

} // namespace

bool writeFileDurably(const QString &path, const QList<QByteArrayView> &parts, QString *error, struct stat *written,
                      const std::function<bool()> &stillTheFile, bool *changedMeanwhile)
{
    if (changedMeanwhile)
        *changedMeanwhile = false;
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no file name to write to.");
        return false;
    }
    if (const DataFileAt at = dataFileAt(path); at.folder != AT_FDCWD)
        return writeInHeldFolder(path, at, parts, error, written, stillTheFile, changedMeanwhile);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Written straight to the file's descriptor: nothing is kept in the
    // QSaveFile's own buffer.
    const int fd = file.handle();
    const int failure = writeAndSyncParts(fd, parts);
    if (failure != 0) {
        if (error)
            *error = qt_error_string(failure);
        file.cancelWriting();
        return false;
    }
    report(path, false);
    if (stillTheFile && !stillTheFile()) {
        // Another writer replaced or changed the file since it was read.
        file.cancelWriting();
        if (changedMeanwhile)
            *changedMeanwhile = true;
        if (error)
            *error = QStringLiteral("The file \"%1\" was changed by another program while it was written.").arg(path);
        return false;
    }
    // The file written, held past the rename (which closes its own
    // descriptor) for its status once it is in place.
    const int own = written ? ::fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
    const int replaced = holdLargeFile(path);
    const bool committed = file.commit();
    if (replaced >= 0)
        releaser().release(replaced);
    if (!committed) {
        if (own >= 0)
            ::close(own);
        if (error)
            *error = file.errorString();
        return false;
    }
    if (written) {
        // Its status after the rename (which changes the file's change
        // time): the file written, wherever it is by now. Without it, no
        // file's status: the next reading finds a change.
        if (own < 0 || ::fstat(own, written) != 0)
            *written = {};
        if (own >= 0)
            ::close(own);
    }
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

QString FileWriteTurn::lockPath(const QString &path) { return path + QStringLiteral(".lock"); }

namespace {

int &turnWaitSlot()
{
    static int milliseconds = -1;
    return milliseconds;
}

int turnWaitMs()
{
    if (turnWaitSlot() >= 0)
        return turnWaitSlot();
#ifdef TOLVANE_TEST_HOOKS
    bool given = false;
    const int fromTest = qEnvironmentVariableIntValue("TOLVANE_TEST_WRITE_TURN_WAIT_MS", &given);
    if (given && fromTest >= 0)
        return fromTest;
#endif
    return FileWriteTurnWaitMs;
}

FileWriteTurnWaitShower &turnWaitShower()
{
    static FileWriteTurnWaitShower shower;
    return shower;
}

bool onMainThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// What kind of file is there instead of a regular one.
QString kindOfFile(mode_t mode)
{
    if (S_ISFIFO(mode))
        return QStringLiteral("a named pipe (FIFO)");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device");
    if (S_ISDIR(mode))
        return QStringLiteral("a folder");
    return QStringLiteral("not a regular file");
}

} // namespace

void setFileWriteTurnWaitForTesting(int milliseconds) { turnWaitSlot() = milliseconds; }

void setFileWriteTurnWaitShower(FileWriteTurnWaitShower shower) { turnWaitShower() = std::move(shower); }

FileWriteTurn::FileWriteTurn(const QString &path, const FileWriteTurnWait &wait)
{
    if (path.isEmpty())
        return; // no file: nothing is written
    const QString lock = lockPath(path);
    const QString what = wait.what.isEmpty() ? QStringLiteral("\"%1\"").arg(path) : wait.what;
    // In the data folder this copy holds, through its descriptor.
    const DataFileAt lockAt = dataFileAt(lock);
    const QByteArray &name = lockAt.name;
    const auto unguarded = [&](int failure) {
        qWarning().noquote() << QStringLiteral("%1 is written without waiting for other writers: its lock %2 cannot "
                                               "be taken (%3).")
                                    .arg(path, lock, qt_error_string(failure));
    };
    const auto refuse = [&](FileWriteTurnRefusal refusal, const QString &reason, bool said = true) {
        if (m_lock >= 0)
            ::close(m_lock);
        m_lock = -1;
        m_refusal = refusal;
        m_reason = reason;
        if (said)
            qWarning().noquote() << reason;
    };
    const auto notRegular = [&](mode_t mode) {
        refuse(FileWriteTurnRefusal::NotARegularFile,
               QStringLiteral("A lock file that is not a regular file but %3 (\"%2\") keeps the turn at writing "
                              "%1 from being taken. Move it away; the program makes a new one.")
                   .arg(what, lock, kindOfFile(mode)));
    };
    // Taken as every lock file is (LockFile.h): for writing (NFS locks only
    // a file open for writing), without waiting for anything at open (a
    // FIFO, a socket or a device at the path is refused, a folder there is a
    // lock file that cannot be made); a lock file that exists but may not be
    // written is locked for reading, as a local file system allows; and the
    // lock is on the file the path gives.
    LockFileRequest request;
    request.createMode = 0644;
    LockFileTake take = takeLockFile(lockAt.folder, name, request);
    // Whether the take ends the turn's taking (had, or refused for another
    // reason than another writer holding it).
    const auto settle = [&]() {
        switch (take.state) {
        case LockFileState::Locked:
            m_lock = take.fd;
            return true;
        case LockFileState::Held:
            return false;
        case LockFileState::NotRegular:
            if (S_ISDIR(take.mode))
                unguarded(EISDIR);
            else
                notRegular(take.mode);
            return true;
        case LockFileState::Failed:
            // A file system without locks, or none to spare: unguarded.
            unguarded(take.error);
            return true;
        }
        return true;
    };
    if (settle())
        return;
    if (!wait.wait) {
        refuse(FileWriteTurnRefusal::HeldByAnother,
               QStringLiteral("Another writer is writing %1 now (it holds its lock \"%2\").").arg(what, lock),
               false); // the caller leaves its write for later
        return;
    }
    // Held by another writer: asked for again, for a bounded time, the
    // event loop turning on the main thread and a stop ending the wait.
    const int bound = turnWaitMs();
    const bool mainThread = onMainThread();
    qInfo().noquote() << QStringLiteral("Another program is writing %1 (it holds its lock %2): waiting up to %3 "
                                        "seconds for its turn to end.")
                             .arg(what, lock)
                             .arg(bound / 1000.0);
    // A stop asked for before the wait (a write at the program's end)
    // leaves only the bound; one asked for during it ends it.
    const bool stopBefore = mainThread && programExitRequested();
    std::function<void()> hide;
    if (mainThread && turnWaitShower()) {
        QString text = QStringLiteral("%1 waits for another program writing %2…").arg(Bundle::bundleName(), what);
        // Quit is offered only while no stop was asked: one asked already
        // ends the program once this wait is over.
        if (stopBefore) {
            text += QStringLiteral("\n\n%1 was asked to stop: it ends once its turn comes, or after %2 seconds "
                                   "at most.")
                        .arg(Bundle::bundleName())
                        .arg(bound / 1000.0);
        } else {
            text += QStringLiteral("\n\nTo stop waiting, choose Quit (Ctrl+Q)");
            text +=
                wait.whatQuitLeaves.isEmpty() ? QStringLiteral(".") : QStringLiteral(": %1.").arg(wait.whatQuitLeaves);
        }
        hide = turnWaitShower()(text);
    }
    QElapsedTimer waited;
    waited.start();
    bool stopped = false;
    waitOnMainThreadWithoutInput(
        [&] {
            take = takeLockFile(lockAt.folder, name, request);
            if (take.state != LockFileState::Held)
                return true;
            if (mainThread && !stopBefore && programExitRequested()) {
                stopped = true;
                return true;
            }
            return waited.hasExpired(bound);
        },
        FileWriteTurnPollMs);
    if (hide)
        hide();
    if (stopped) {
        refuse(FileWriteTurnRefusal::Stopped,
               QStringLiteral("The program was asked to stop while it waited for another program writing %1 "
                              "(its lock \"%2\").")
                   .arg(what, lock));
        return;
    }
    if (take.state == LockFileState::Held) {
        refuse(FileWriteTurnRefusal::HeldByAnother,
               QStringLiteral("Another program kept writing %1 for more than %2 seconds (it holds its lock "
                              "\"%3\"), and the program stopped waiting for it.")
                   .arg(what)
                   .arg(bound / 1000.0)
                   .arg(lock));
        return;
    }
    // Had, or refused for another reason meanwhile.
    settle();
}

FileWriteTurn::~FileWriteTurn()
{
    if (m_lock >= 0)
        ::close(m_lock); // the lock goes with the descriptor
}
