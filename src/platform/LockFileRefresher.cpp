#include "platform/LockFileRefresher.h"

#include "platform/LockHolder.h"

#include <QtDebug>

#include <chrono>

#include <sys/vfs.h>

namespace {

// How long a stop waits for a write in progress before it says that the
// share keeps it (and goes on waiting: the thread is never left running).
constexpr auto kStopSaidAfter = std::chrono::seconds(2);

// statfs(2) types of the file systems that keep their files on this
// computer alone: disks, memory and file systems stacked on them.
constexpr unsigned long kLocalFileSystems[] = {
    0xEF53,     // ext2, ext3, ext4
    0x58465342, // XFS
    0x9123683E, // Btrfs
    0x01021994, // tmpfs
    0x858458F6, // ramfs
    0xF2F52010, // F2FS
    0x794C7630, // overlayfs
    0x2FC12FC1, // ZFS
    0xCA451A4E, // bcachefs
    0x3153464A, // JFS
    0x52654973, // ReiserFS
    0x3434,     // NILFS
    0x482B,     // HFS+
    0x4244,     // HFS
    0x4D44,     // FAT (vfat, msdos)
    0x2011BAB0, // exFAT
    0x7366746E, // NTFS (ntfs3)
    0x5346544E, // NTFS (the older driver)
    0x9660,     // ISO 9660
    0x15013346, // UDF
    0x73717368, // SquashFS
    0xE0F5E1E2, // EROFS
    0x28CD3D45, // cramfs
    0x137F,     // Minix
    0x138F,     // Minix (30-character names)
    0x2468,     // Minix 2
    0x2478,     // Minix 2 (30-character names)
    0x4D5A,     // Minix 3
};

std::optional<bool> &onShareForTesting()
{
    static std::optional<bool> shared;
    return shared;
}

} // namespace

bool fileSystemIsShared(unsigned long type)
{
    // f_type is a signed word on some systems: compared as 32 bits.
    const unsigned long bits = type & 0xFFFFFFFFUL;
    for (const unsigned long local : kLocalFileSystems) {
        if (bits == local)
            return false;
    }
    return true;
}

bool fileIsOnShare(int fd)
{
    if (onShareForTesting())
        return *onShareForTesting();
    struct statfs status {};
    if (::fstatfs(fd, &status) != 0)
        return true;
    return fileSystemIsShared(static_cast<unsigned long>(status.f_type));
}

void setFileOnShareForTesting(std::optional<bool> shared) { onShareForTesting() = shared; }

void LockFileRefresher::start(int fd, const QString &path)
{
    stop();
    if (fd < 0 || !fileIsOnShare(fd))
        return;
    m_fd = fd;
    m_path = path;
    m_stopping = false;
    m_ended = false;
    m_failing = false;
    m_tries = 0;
    m_thread = std::thread([this] { run(); });
}

void LockFileRefresher::stop()
{
    if (!m_thread.joinable())
        return;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stopping = true;
        m_wake.notify_all();
        // The mutex is never held across a write: the thread wakes at once,
        // or ends the write it is in, which holds no sync.
        if (!m_wake.wait_for(lock, kStopSaidAfter, [this] { return m_ended; }))
            qWarning().noquote() << QStringLiteral("Tolvane waits for the share to take a write of the data's lock "
                                                   "file %1.")
                                        .arg(m_path);
    }
    m_thread.join();
}

void LockFileRefresher::run()
{
    LockHolder holder = thisLockHolder();
    const auto pause = std::chrono::milliseconds(lockHolderTimes().refreshMs);
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_wake.wait_for(lock, pause, [this] { return m_stopping; })) {
        lock.unlock();
        // The descriptor the claim holds, whichever file it was made to
        // hold since (dup3 onto it).
        const int failure = refreshLockHolder(m_fd, holder);
        ++m_tries;
        tell(failure);
        lock.lock();
    }
    m_ended = true;
    m_wake.notify_all();
}

void LockFileRefresher::tell(int failure)
{
    if (failure != 0 && !m_failing)
        qWarning().noquote() << QStringLiteral("The data's lock file %1 cannot be written (%2). While it cannot, a "
                                               "copy of Tolvane on another computer sharing the data folder may "
                                               "count this copy as gone %3 seconds after the last write and take "
                                               "the data; this copy then charges nothing more.")
                                    .arg(m_path, qt_error_string(failure))
                                    .arg((lockHolderTimes().silentMs + 999) / 1000);
    else if (failure == 0 && m_failing)
        qInfo().noquote() << QStringLiteral("The data's lock file %1 can be written again.").arg(m_path);
    m_failing = failure != 0;
}
