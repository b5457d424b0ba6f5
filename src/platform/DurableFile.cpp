#include "platform/DurableFile.h"

#include "platform/LargePages.h"
#include "platform/SerialWorker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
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
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    if (::stat(name.constData(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < ReleasedFileSize)
        return -1;
    return ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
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
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no file name to write to.");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Written straight to the file's descriptor: nothing is kept in the
    // QSaveFile's own buffer.
    const int fd = file.handle();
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
    if (failure != 0) {
        if (error)
            *error = qt_error_string(failure);
        file.cancelWriting();
        return false;
    }
    report(path, false);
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

FileWriteTurn::FileWriteTurn(const QString &path)
{
    if (path.isEmpty())
        return; // no file: nothing is written
    const QString lock = lockPath(path);
    const QByteArray name = QFile::encodeName(lock);
    // Read-only: a lock needs no write access to its file.
    m_lock = ::open(name.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    int failure = m_lock < 0 ? errno : 0;
    if (m_lock >= 0) {
        int locked;
        do
            locked = ::flock(m_lock, LOCK_EX);
        while (locked != 0 && errno == EINTR);
        if (locked != 0) {
            failure = errno;
            ::close(m_lock);
            m_lock = -1;
        }
    }
    if (m_lock < 0)
        qWarning().noquote() << QStringLiteral("%1 is written without waiting for other writers: its lock %2 cannot "
                                               "be taken (%3).")
                                    .arg(path, lock, qt_error_string(failure));
}

FileWriteTurn::~FileWriteTurn()
{
    if (m_lock >= 0)
        ::close(m_lock); // the lock goes with the descriptor
}
