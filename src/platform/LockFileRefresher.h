#pragma once
// Writing the data's lock file again while this copy holds it.
//
// A copy on another computer sharing the data folder knows that the holder a
// lock file names still runs by its record being written lately
// (LockHolder.h); a copy of this computer judges the holder by its process
// and never needs the count. So the record is written again only where the
// data's folder is on a file system another computer can reach: a network
// or FUSE file system, or one whose kind is not known. On a local disk a
// copy left open writes nothing to it.
//
// On a share the record is written again no more often than the silence
// allowed needs (lockHolderTimes().refreshMs), on a thread of its own, so
// that the other computers see the holder run however long the main thread
// is busy. A refresh needs no durability (a holder whose computer went down
// is meant to fall silent): it is written in place with no sync, handed to
// the share at once without waiting for it (refreshLockHolder). A refresh
// that cannot write says so once on the console, and once again when it
// writes again.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// Whether a file system of the type statfs(2) answers (f_type) may be
// reached by another computer: network file systems (NFS, SMB, 9p, AFS,
// Ceph, ...), FUSE (sshfs, bindfs, GlusterFS, ...) and every type not known
// as a local one; not ext2/3/4, XFS, Btrfs, tmpfs, F2FS, overlayfs, ZFS and
// the other disk and memory file systems.
bool fileSystemIsShared(unsigned long type);
// Whether the file open as `fd` is on such a file system (true when its
// file system cannot be told).
bool fileIsOnShare(int fd);
// Makes fileIsOnShare() answer `shared` (none: ask the file system again),
// for tests.
void setFileOnShareForTesting(std::optional<bool> shared);

class LockFileRefresher
{
public:
    LockFileRefresher() = default;
    ~LockFileRefresher() { stop(); }
    LockFileRefresher(const LockFileRefresher &) = delete;
    LockFileRefresher &operator=(const LockFileRefresher &) = delete;

    // Writes the record of this process into the lock file open as `fd`
    // again from now on, when that file is on a share (fileIsOnShare),
    // until stop(): whichever file the descriptor holds by then (one made
    // again is put onto it with dup3). `path` names the file on the
    // console. A refresher that ran is stopped first.
    void start(int fd, const QString &path);
    // Stops writing: the thread is woken at once and joined. A refresh
    // holds no sync, so the join waits at most for one write in progress;
    // one the share keeps longer than a moment is said on the console.
    void stop();
    // Whether it writes the record again (started on a share).
    bool running() const { return m_thread.joinable(); }
    // How many refreshes were tried since the start (tests wait for them).
    quint64 tries() const { return m_tries.load(); }

private:
    void run();
    void tell(int failure);

    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    bool m_ended = false;
    int m_fd = -1;
    QString m_path;
    // Whether the last refresh could not write (it was said).
    bool m_failing = false;
    std::atomic<quint64> m_tries = 0;
};
