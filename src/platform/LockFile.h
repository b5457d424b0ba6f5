#pragma once
// Taking a lock file: the one way the program opens and locks a file whose
// flock keeps copies or writers apart (the data's lock file beside the data,
// the socket's lock in the runtime folder, a writer's turn "<file>.lock").
//
// The file is made when missing (with the mode asked) and opened for writing,
// so that a shared file system passes its lock on to the other computers
// (NFS grants an exclusive lock only on a file open for writing); one that
// may not be written (it or its folder is read-only) is opened for reading
// and locked shared, which a local file system allows. Nothing at the name
// hangs or acts: something that is not a regular file there (a FIFO, a
// socket, a device, a folder) is refused before it is opened, and again
// after (one put there meanwhile); a symbolic link is not followed. The
// lock is taken without blocking, and it is on the file the name gives: a
// file removed or replaced between its opening and its lock is let go and
// the name opened again, a few times.
//
// A lock held only shared is held by a program that only asks whether a
// copy runs (SingleInstance::dataLock(), isRunning()): it lets go at once
// and is never another copy. An exclusive lock refused so is asked for
// again for up to `askersWaitMs`; past that the lock counts as held, with
// `byAskers` set. One that another holder has exclusively (a copy, a
// writer) is asked for again for up to `holdersWaitMs` (a copy that is
// ending or that lost its start lets go within a moment), then counts as
// held. A shared lock is refused only by an exclusive holder.
#include <QByteArray>

#include <sys/types.h>

enum class LockFileState {
    Locked,     // the lock is had: `fd` holds it (the caller's to close)
    Held,       // another holder has it
    NotRegular, // something else than a regular file is at the name (`mode`)
    Failed      // not opened or not locked (`error`, `stage`)
};

// Write: the file's record could not be written (a lock file that names its
// holder, LockHolder.h).
enum class LockFileStage { Open, Lock, Replaced, Write };

struct LockFileTake {
    LockFileState state = LockFileState::Failed;
    int fd = -1;
    // Failed: the errno of the step that failed.
    int error = 0;
    LockFileStage stage = LockFileStage::Open;
    // NotRegular: the type of what stands at the name.
    mode_t mode = 0;
    // Opened for writing; else for reading (locked shared), `openError`
    // saying why it could not be opened for writing.
    bool writable = false;
    int openError = 0;
    // Held: held only shared, by programs that only ask, all the while.
    bool byAskers = false;
};

struct LockFileRequest {
    // Shared (a program that only asks) or exclusive.
    bool shared = false;
    // How long an exclusive lock that only askers hold is asked for again,
    // and how long one another holder has exclusively.
    int askersWaitMs = 0;
    int holdersWaitMs = 0;
    // The mode of a file made; none is made without `create` (a missing
    // file then fails the open with ENOENT).
    mode_t createMode = 0600;
    bool create = true;
};

// Takes the lock of the file `name` in the folder open as `folder` (AT_FDCWD:
// `name` is a path).
LockFileTake takeLockFile(int folder, const QByteArray &name, const LockFileRequest &request);

// Locks the open file (LOCK_EX or LOCK_SH) without blocking, asking again
// for up to `askersWaitMs` while only askers hold it shared, and for up to
// `holdersWaitMs` while another holds it exclusively (see above): 0, or the
// errno (EWOULDBLOCK: held; `byAskers` tells whether only askers held it).
int lockWaitingOutAskers(int fd, int operation, int askersWaitMs, bool *byAskers = nullptr, int holdersWaitMs = 0);

// Tests: every flock granted, as a share that passes no lock on grants each
// computer its own (false: the file system's own locks again).
void setLockFileLocksGrantedForTesting(bool granted);
