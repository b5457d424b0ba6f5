#pragma once
// One end of a local stream connection (an AF_UNIX stream socket), driven by
// the event loop of the thread that owns the object: what the peer sends is
// read into a buffer as it comes (readyRead), what is written waits in a
// buffer of its own and goes out whenever the socket can take more, however
// long it is, and the connection tells when it ends (disconnected).
//
// The server side of the single-instance socket (LocalSocketServer.h) hands
// each accepted connection over as one of these. A caller without an event
// loop uses LocalSocketClient.h instead.
//
// A peer that shuts down only its sending side (shutdown(SHUT_WR), how a
// client says "that is all") has finished sending: readFinished is emitted
// once, after the last readyRead, and the connection stays open for the
// answers, which the peer still reads. The connection ends when the peer
// hangs up (it closes its socket or shuts both sides; the bytes read before
// stay readable), when a read or a write fails (the peer went away: unsent
// bytes are dropped), on close(), or once everything written has gone out
// after closeWhenWritten(). A peer that hangs up after it finished sending
// is seen when something is written or peerHasHungUp() is asked: nothing
// more is read from it. disconnected is emitted once, at that moment;
// it may be emitted from within write() (a peer that is gone), so a slot of
// it should not destroy the object at once (deleteLater). Writing never
// raises SIGPIPE.
//
// An answer written just before the program ends (a document's reply after
// a stop) is still on its way when the event loop ends: finishWritingAll()
// sends what every open connection still holds, without the event loop and
// bounded in time, before the program's objects go.
#include <QByteArray>
#include <QObject>

class QSocketNotifier;

class LocalSocketConnection : public QObject
{
    Q_OBJECT
public:
    // Takes over a connected stream socket: it is made non-blocking and
    // close-on-exec, and closed with the object.
    explicit LocalSocketConnection(int descriptor, QObject *parent = nullptr);
    ~LocalSocketConnection() override;
    LocalSocketConnection(const LocalSocketConnection &) = delete;
    LocalSocketConnection &operator=(const LocalSocketConnection &) = delete;

    // Whether the connection is open (it has not ended as said above).
    bool isOpen() const { return m_descriptor >= 0; }
    // The socket's descriptor; -1 once the connection ended.
    int descriptor() const { return m_descriptor; }
    // Whether the peer is gone: the connection ended, or the peer closed or
    // reset its end (one that only finished sending is still there). Asked
    // of the kernel, so it knows before the event loop has read the end.
    bool peerHasHungUp() const;
    // Whether the peer has finished sending (see above).
    bool peerFinishedSending() const { return m_peerFinishedSending; }

    // The bytes read and not yet taken.
    qint64 bytesAvailable() const { return m_readBuffer.size(); }
    QByteArray readAll();

    // Queues the bytes and sends what the socket takes at once; the rest goes
    // out as the socket drains. Ignored once the connection ended.
    void write(const QByteArray &bytes);
    // The bytes written and not yet sent.
    qint64 bytesToWrite() const { return m_writeBuffer.size() - m_writeOffset; }

    // Sends what is still to be sent, waiting for the socket to drain without
    // the event loop, until the deadline; true when nothing is left (also
    // when the peer went away, which takes the bytes with it: the connection
    // then ended).
    bool finishWriting(qint64 deadlineMilliseconds);
    // Every open connection of the process finishes writing (above), all of
    // them within `milliseconds`; the bytes that could not be sent (0: all
    // went out). The console names the connections that kept bytes back.
    static qint64 finishWritingAll(int milliseconds);

    // Ends the connection at once; bytes not yet sent are dropped.
    void close();
    // Ends the connection once every byte written has been sent (at once
    // when none waits); nothing more is read meanwhile.
    void closeWhenWritten();

signals:
    void readyRead();
    void readFinished();
    void disconnected();

private:
    void readFromSocket();
    void writeToSocket();

    int m_descriptor = -1;
    QSocketNotifier *m_readNotifier = nullptr;
    QSocketNotifier *m_writeNotifier = nullptr;
    QByteArray m_readBuffer;
    QByteArray m_writeBuffer;
    qsizetype m_writeOffset = 0; // the bytes of m_writeBuffer already sent
    bool m_closeWhenWritten = false;
    bool m_peerFinishedSending = false;
};
