#include "platform/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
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

} // namespace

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

bool writeFileDurably(const QString &path, const QByteArray &data, QString *error)
{
    return writeFileDurably(path, QList<QByteArrayView>{data}, error);
}

namespace {

// A large file replacing one that exists is written past the page cache
// (O_DIRECT): its bytes go from a buffer of ours to the disk, with no copy
// into cached pages that the sync then writes out and the rename then
// drops with the old file's. Each write starts at a block boundary from an
// aligned buffer and covers whole blocks; the last block's padding is cut
// off before the sync.
constexpr qsizetype kDirectAlignment = 4096;
constexpr qsizetype kDirectMinimum = qsizetype(1) << 20;
constexpr qsizetype kDirectChunk = qsizetype(4) << 20;

struct FreeAligned {
    void operator()(char *buffer) const { std::free(buffer); }
};

// One buffer per thread, kept for its next large file.
char *directBuffer()
{
    thread_local std::unique_ptr<char, FreeAligned> buffer;
    if (!buffer) {
        void *memory = nullptr;
        if (::posix_memalign(&memory, size_t(kDirectAlignment), size_t(kDirectChunk)) != 0)
            return nullptr;
        buffer.reset(static_cast<char *>(memory));
    }
    return buffer.get();
}

bool writeAll(int fd, const char *data, qsizetype size, qint64 offset)
{
    while (size > 0) {
        const ssize_t wrote = ::pwrite(fd, data, size_t(size), off_t(offset));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        data += wrote;
        size -= wrote;
        offset += wrote;
    }
    return true;
}

// The parts written past the page cache to a new file beside the target,
// synced and renamed over it. False, leaving the target as it was and no
// new file behind, when that cannot be done (a file system that refuses
// O_DIRECT among others); the caller then writes the file the plain way,
// which says why it fails if it does.
bool writeFileDirectly(const QString &path, const QList<QByteArrayView> &parts, qsizetype total)
{
    struct stat target {};
    const QByteArray name = QFile::encodeName(path);
    // A link is left to the plain way, which writes the file it points to.
    if (::lstat(name.constData(), &target) != 0 || !S_ISREG(target.st_mode))
        return false;
    char *buffer = directBuffer();
    if (!buffer)
        return false;
    QByteArray temporary = name + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = ::fchmod(fd, target.st_mode & 07777) == 0 && ::fcntl(fd, F_SETFL, O_DIRECT) == 0;
    qint64 offset = 0;
    qsizetype filled = 0;
    for (const QByteArrayView part : parts) {
        qsizetype at = 0;
        while (written && at < part.size()) {
            const qsizetype take = std::min(part.size() - at, kDirectChunk - filled);
            std::memcpy(buffer + filled, part.data() + at, size_t(take));
            filled += take;
            at += take;
            if (filled == kDirectChunk) {
                written = writeAll(fd, buffer, filled, offset);
                offset += filled;
                filled = 0;
            }
        }
    }
    if (written && filled > 0) {
        const qsizetype padded = (filled + kDirectAlignment - 1) / kDirectAlignment * kDirectAlignment;
        std::memset(buffer + filled, 0, size_t(padded - filled));
        written = writeAll(fd, buffer, padded, offset);
    }
    written = written && ::ftruncate(fd, off_t(total)) == 0 && ::fsync(fd) == 0;
    written = ::close(fd) == 0 && written;
    if (written) {
        report(path, false);
        written = ::rename(temporary.constData(), name.constData()) == 0;
    }
    if (!written) {
        ::unlink(temporary.constData());
        return false;
    }
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}

} // namespace

bool writeFileDurably(const QString &path, const QList<QByteArrayView> &parts, QString *error)
{
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("There is no file name to write to.");
        return false;
    }
    qsizetype total = 0;
    for (const QByteArrayView part : parts)
        total += part.size();
    if (total >= kDirectMinimum && writeFileDirectly(path, parts, total))
        return true;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    bool wrote = true;
    for (const QByteArrayView part : parts)
        wrote = wrote && (part.isEmpty() || file.write(part.data(), part.size()) == part.size());
    if (!wrote || !file.flush() || ::fsync(file.handle()) != 0) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    report(path, false);
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}
