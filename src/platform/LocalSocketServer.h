#pragma once
// Listens on a local stream socket (AF_UNIX) at a path of the file system
// and hands every connection that arrives over as a LocalSocketConnection,
// all on the event loop of the thread that owns the server.
//
// Only the user may connect: the socket is made with mode 0700 in a private
// folder of its own beside the path, and only then moved to the path, so at
// no moment can another user reach it. Something already at the path is
// left alone (listen() fails); removing a socket that a server which ended
// left behind is the caller's decision (SingleInstance.h decides it by its
// lock). close(), and the destructor, remove the socket file when it is
// still this server's.
//
// Connections that come while the thread is busy wait in the listen backlog;
// once it is full, further callers are not taken until the server accepts
// again. When the process has no descriptor left, accepting pauses for a
// moment instead of trying again at once.
#include <QObject>
#include <QString>

#include <sys/types.h>

class LocalSocketConnection;
class QSocketNotifier;

class LocalSocketServer : public QObject
{
    Q_OBJECT
public:
    explicit LocalSocketServer(QObject *parent = nullptr) : QObject(parent) {}
    ~LocalSocketServer() override;
    LocalSocketServer(const LocalSocketServer &) = delete;
    LocalSocketServer &operator=(const LocalSocketServer &) = delete;

    // Listens at `path`, with room for `backlog` connections not yet
    // accepted; false (with errorString()) when it cannot.
    bool listen(const QString &path, int backlog);
    bool isListening() const { return m_descriptor >= 0; }
    QString path() const { return m_path; }
    QString errorString() const { return m_error; }
    // Stops listening and removes the socket file if it is still this
    // server's. Connections already handed over stay open.
    void close();

signals:
    // A connection arrived. It is a child of the server; a receiver that
    // keeps it longer than the server takes it over (setParent).
    void newConnection(LocalSocketConnection *connection);

private:
    void acceptConnections();
    bool fail(const QString &what, int error);

    int m_descriptor = -1;
    QSocketNotifier *m_notifier = nullptr;
    QString m_path;
    QString m_error;
    dev_t m_device = 0; // which file the socket is, to remove only our own
    ino_t m_inode = 0;
};
