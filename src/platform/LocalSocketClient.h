#pragma once
// A connection to a local stream socket (AF_UNIX) for a caller that turns no
// event loop: the command-line tool, or a second copy of the program handing
// its request to the running one (RemoteRequests.h). It connects, sends a
// request while it reads what comes back, and stops once the reply is whole,
// the peer closes, or the deadline passes. The calling thread blocks
// meanwhile, in the kernel (connect, poll), never spinning.
//
// The peer may answer before it read the whole request (a request it refuses
// at its first bytes): what it answered is still read. Writing never raises
// SIGPIPE; the socket is closed with the object and never inherited by a
// program the caller starts.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>

#include <functional>

class LocalSocketClient
{
public:
    LocalSocketClient() = default;
    ~LocalSocketClient() { close(); }
    LocalSocketClient(const LocalSocketClient &) = delete;
    LocalSocketClient &operator=(const LocalSocketClient &) = delete;

    // Connects to the socket at `path`. A server whose backlog is full is
    // waited for, at most `timeoutMilliseconds`. False (with errorString())
    // when nobody listens there or the time ran out.
    bool connectTo(const QString &path, int timeoutMilliseconds);
    bool isConnected() const { return m_descriptor >= 0; }
    void close();

    enum class Outcome {
        Done,     // `done` said the reply is whole
        Closed,   // the peer closed (or reset) the connection first
        TimedOut, // the deadline passed first
        Failed    // a fault of the socket (see errorString())
    };
    // Sends `request` and appends what comes back to `received`, asking
    // `done(received)` after every read whether the reply is whole (it may
    // take the reply off the buffer).
    Outcome exchange(const QByteArray &request, QByteArray &received, const std::function<bool(QByteArray &)> &done,
                     QDeadlineTimer deadline);

    QString errorString() const { return m_error; }

private:
    int m_descriptor = -1;
    QString m_error;
};
