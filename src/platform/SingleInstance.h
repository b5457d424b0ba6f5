#pragma once
// One running copy per user: the copy that holds the lock (an exclusive
// flock on the file "<name>.lock") is the running one; it listens on a local
// socket of the same name that only its user may reach. A later copy finds
// the lock held and must quit; it never touches the socket. Whether a
// connection to the socket succeeds says nothing about whether a copy runs
// (a busy copy's listen backlog can be full), so nobody decides by it.
//
// The lock and the socket live in the user's runtime folder
// ($XDG_RUNTIME_DIR), else in a folder "tolvane-<uid>" of the temporary
// location that the user owns with mode 0700 (made when missing; refused
// when another user owns it or others may enter it). The kernel lets go of
// the lock when its holder ends in any way, so a socket left behind by a
// copy that crashed is removed by the next copy that takes the lock.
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
        Failed          // no socket could be made (see errorString())
    };

    explicit SingleInstance(QString name = QVSingleInstanceName, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The folder that holds the socket (see above); empty when none is
    // usable.
    static QString socketFolder();
    // The socket's full path; empty when there is no usable folder.
    QString socketPath() const;
    // The lock file's full path; empty when there is no usable folder.
    QString lockPath() const;
    // Whether a copy holds the lock of the name (a live running copy, or one
    // that is starting). Asked without taking the lock from anyone: a copy
    // that claims at the same moment still gets it (see claim()).
    static bool isRunning(const QString &name = QVSingleInstanceName);

    // Claims the name: takes the lock, then listens (after removing a
    // socket that a copy which ended left behind). AlreadyRunning when
    // another copy holds the lock; its socket is left alone.
    Result claim();
    bool isListening() const;
    QString errorString() const { return m_error; }

    void setConnectionHandler(std::function<void(LocalSocketConnection *)> handler) { m_handler = std::move(handler); }

private:
    void acceptConnection(LocalSocketConnection *socket);

    QString m_name;
    int m_lock = -1; // the lock file, held while this copy runs
    LocalSocketServer *m_server = nullptr;
    QString m_error;
    std::function<void(LocalSocketConnection *)> m_handler;
};
