#pragma once
// One running copy per data folder and per user session. The running copy
// holds two locks (exclusive flocks on files "<name>.lock"):
//   - the data lock, in the application-support folder (Paths.h), where the
//     mailing log and the purchase journal live: it decides that a copy
//     already runs on this data, whichever session, runtime folder or
//     computer (a home folder shared by two machines) started it;
//   - the socket's lock, in the runtime folder, beside a local socket of
//     the same name that only its user may reach: callers (links, files,
//     tolvanetool) find the running copy of their session there.
// A later copy finds a lock held and must quit; it never touches the
// socket. Whether a connection to the socket succeeds says nothing about
// whether a copy runs (a busy copy's listen backlog can be full), so nobody
// decides by it.
//
// The runtime folder is the user's ($XDG_RUNTIME_DIR), else a folder
// "tolvane-<uid>" of the temporary location that the user owns with mode
// 0700 (made when missing; refused when another user owns it or others may
// enter it). Without an application-support folder there is no data to
// guard and no data lock; a data lock that cannot be taken for another
// reason than another copy holding it (a read-only folder, a file system
// without locks) is said on the console, and the copy runs without it. The kernel lets go of the locks when their
// holder ends in any way, so a socket left behind by a copy that crashed is removed by the next copy that takes the
// locks.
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
        Failed          // no lock or socket could be made (errorString())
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
    // The data lock file's full path (in the application-support folder);
    // empty without that folder.
    static QString dataLockPath(const QString &name = QVSingleInstanceName);
    // Whether a copy holds the lock of the name (a live running copy, or one
    // that is starting). Asked without taking the lock from anyone: a copy
    // that claims at the same moment still gets it (see claim()).
    static bool isRunning(const QString &name = QVSingleInstanceName);
    // Whether a copy holds the data lock of the name, asked the same way:
    // a copy runs on this data, maybe from another session.
    static bool isRunningOnData(const QString &name = QVSingleInstanceName);

    // Claims the name: takes the data lock, then the socket's lock, then
    // listens (after removing a socket that a copy which ended left
    // behind). AlreadyRunning when another copy holds the socket's lock (a
    // copy of this session; it may also hold the data lock), RunningOnData
    // when another copy holds only the data lock; the other copy's socket is
    // left alone, and this one holds no lock afterwards.
    Result claim();
    bool isListening() const;
    QString errorString() const { return m_error; }

    void setConnectionHandler(std::function<void(LocalSocketConnection *)> handler) { m_handler = std::move(handler); }

private:
    void acceptConnection(LocalSocketConnection *socket);
    void releaseDataLock();

    QString m_name;
    int m_lock = -1;     // the socket's lock file, held while this copy runs
    int m_dataLock = -1; // the data lock file, likewise
    LocalSocketServer *m_server = nullptr;
    QString m_error;
    std::function<void(LocalSocketConnection *)> m_handler;
};
