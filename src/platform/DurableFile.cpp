#include "platform/DurableFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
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

// Closes replaced files on a thread of its own, in the order they came.
class ReplacedFileReleaser
{
public:
    ~ReplacedFileReleaser() { finish(); }

    void release(int fd)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_finished) {
                m_files.push_back(fd);
                if (!m_thread.joinable())
                    m_thread = std::thread([this] { run(); });
                m_changed.notify_one();
                return;
            }
        }
        ::close(fd);
    }

    void finish()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
            m_changed.notify_one();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_finished || !m_files.empty(); });
            if (m_files.empty())
                return;
            const int fd = m_files.front();
            m_files.pop_front();
            lock.unlock();
            ::close(fd);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<int> m_files;
    bool m_finished = false;
    std::thread m_thread;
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

bool writeFileDurably(const QString &path, const QByteArray &data, QString *error)
{
    return writeFileDurably(path, QList<QByteArrayView>{data}, error);
}

bool writeFileDurably(const QString &path, const QList<QByteArrayView> &parts, QString *error)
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
    const int replaced = holdLargeFile(path);
    const bool committed = file.commit();
    if (replaced >= 0)
        releaser().release(replaced);
    if (!committed) {
        if (error)
            *error = file.errorString();
        return false;
    }
    syncFolder(QFileInfo(path).absolutePath());
    return true;
}
