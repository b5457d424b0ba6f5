#pragma once
// One running copy per data folder and per user session. The running copy
// holds these locks (exclusive flocks):
//   - the data lock, on the application-support folder itself (Paths.h),
//     where the mailing log and the purchase journal live, and on the
//     data's lock file in it (dataLockFileName()): they decide that a copy
//     already runs on this data, whichever session, runtime folder or
//     computer (a home folder shared by two machines) started it. The
//     folder is opened read-only, so its lock needs no write access, and
//     nothing done to a file in it takes that lock away while the data is
//     there (a lock file deleted, replaced or made read-only). But a shared
//     file system (NFS, SMB, FUSE) keeps a folder's lock on the computer
//     that took it: the lock that it passes on to the other computers is
//     one on a regular file open for writing, the lock file's. That file is
//     made when missing, refused when it is not a regular file (a FIFO
//     does not hang the claim), and locked only when the name still gives
//     the file that was opened (one replaced meanwhile is opened again, a
//     few times). A lock file that cannot be opened for writing (it or
//     the folder is read-only) is locked shared: that keeps it from a copy
//     that holds it, and the claim goes on only where the folder is
//     read-only too (no copy can write the data; without a lock file the
//     folder's lock is the only one);
//   - the socket's lock, on a file "<name>.lock" in the runtime folder,
//     beside a local socket of the same name that only its user may reach:
//     callers (links, files, tolvanetool) find the running copy of their
//     session there.
// A later copy finds a lock held and must quit; it never touches the
// socket. Whether a connection to the socket succeeds says nothing about
// whether a copy runs (a busy copy's listen backlog can be full), so nobody
// decides by it.
//
// The runtime folder is the user's ($XDG_RUNTIME_DIR), else a folder
// "tolvane-<uid>" of the temporary location that the user owns with mode
// 0700 (made when missing; refused when another user owns it or others may
// enter it). A data lock that cannot be taken for another reason than
// another copy holding it (no application-support folder is known, the
// folder cannot be made or opened, the lock file cannot be made, opened or
// is no regular file, or the file system takes no lock) fails
// the claim: without it nothing keeps a second copy off the data, so the
// copy does not run on it. The kernel lets go of the locks when their
// holder ends in any way, so a socket left behind by a copy that crashed is
// removed by the next copy that takes the locks.
//
// The server (LocalSocketServer.h) stays open for the life of the object;
// connections that arrive are handed to the connection handler (the
// program's remote interface), or closed when there is none. A connection
// is deleted (later) once it ended.
#include <QObject>
#include <QString>

#include <functional>

class LocalSocketConnection;
class LocalSocketServer;

// The name the running copy is known by.
inline const QString QVSingleInstanceName = QStringLiteral("zarururizevize2");

class SingleInstance : public QObject
{
    Q_OBJECT
public:
    enum class Result {
        Listening,      // this is the one running copy
        AlreadyRunning, // another copy answers on the name
        RunningOnData,  // another copy runs on this data folder, from
                        // another session (its socket is not this one's)
        Failed          // no lock or socket could be made (errorString(),
                        // and failedDataFolder() when it was the data lock)
    };
    // The data lock, asked without taking it.
    enum class DataLock {
        Free,    // no copy runs on the data: a claim may take it
        Held,    // a copy runs on the data
        Unusable // it cannot be taken (the reason in *error)
    };

    explicit SingleInstance(QString name = QVSingleInstanceName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The folder that holds the socket (see above); empty when none is
    // usable.
    static QString socketFolder();
    // The socket's full path; empty when there is no usable folder.
    QString socketPath() const;
    // The socket lock file's full path; empty when there is no usable folder.
    QString lockPath() const;
    // The folder the data lock is on: the application-support folder's
    // path (applicationSupportLocation()), made or not.
    static QString dataFolder();
    // The name of the data's lock file in that folder.
    static QString dataLockFileName();
    // Whether a copy holds the lock of the name (a live running copy, or one
    // that is starting). Asked without taking the lock from anyone: a copy
    // that claims at the same moment still gets it (see claim()).
    static bool isRunning(const QString &name = QVSingleInstanceName);
    // Whether a copy holds the data lock, asked the same way: a copy runs
    // on this data, maybe from another session. The folder is made when
    // missing, as a claim makes it; `error` gets why the lock cannot be
    // taken (one line, the folder named by dataFolder()).
    // `holderPlace` gets where the copy that holds it runs, when its lock
    // file names it ("on <computer>", LockHolder.h).
    static DataLock dataLock(QString *error = nullptr, QString *holderPlace = nullptr);
    static bool isRunningOnData() { return dataLock() == DataLock::Held; }

    // Claims the name: takes the data lock, then the socket's lock, then
    // listens (after removing a socket that a copy which ended left
    // behind). AlreadyRunning when another copy holds the socket's lock (a
    // copy of this session; it may also hold the data lock), RunningOnData
    // when another copy holds only the data lock; the other copy's socket is
    // left alone, and this one holds no lock afterwards. Failed when the
    // data lock cannot be taken (see above) or the socket cannot be made.
    Result claim();
    bool isListening() const;
    QString errorString() const { return m_error; }
    // The data folder whose lock the last claim could not take; empty when
    // it failed on the socket, or did not fail.
    QString failedDataFolder() const { return m_failedDataFolder; }
    // RunningOnData: where the copy that holds the data runs, when its lock
    // file names it ("on <computer>"); empty when it does not.
    QString dataHolderPlace() const { return m_dataHolderPlace; }

    void setConnectionHandler(std::function<void(LocalSocketConnection *)> handler) { m_handler = std::move(handler); }

private:
    void acceptConnection(LocalSocketConnection *socket);
    void releaseDataLock();

    QString m_name;
    int m_lock = -1;         // the socket's lock file, held while this copy runs
    int m_dataLock = -1;     // the data folder, locked likewise
    int m_dataFileLock = -1; // and the data's lock file in it
    LocalSocketServer *m_server = nullptr;
    QString m_error;
    QString m_failedDataFolder;
    QString m_dataHolderPlace;
    std::function<void(LocalSocketConnection *)> m_handler;
};

// Tests: the data folder's lock goes through `refusal` first, which answers
// an errno to refuse it as a file system would (EBADF as the NFS client
// refuses an exclusive lock on a folder open read-only), or 0 to take it as
// usual; none (nullptr) leaves it to the file system.
void setDataFolderLockRefusalForTesting(std::function<int(int fd, int operation)> refusal);
