/*
 * Event-loop end of an AF_UNIX connection. Two QSocketNotifiers on the descriptor call
 * readFromSocket and writeToSocket; the write notifier is enabled only while the kernel refuses
 * bytes. Reads collect in m_readBuffer until readAll takes them. Writes queue in m_writeBuffer,
 * with m_writeOffset marking what already went out. Each connection that takes a descriptor joins
 * a process-wide set guarded by a mutex, so finishWritingAll can drain them all with blocking
 * polls outside the event loop. close() ends an open connection and emits disconnected; the
 * destructor only closes the descriptor.
 */
#include "platform/LocalSocketConnection.h"

#include "platform/LocalSocketAddress.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QtDebug>

#include <cerrno>
#include <mutex>
#include <set>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What one read takes at most, and what one turn of the event loop reads
// before it lets other work in (the notifier fires again for the rest).
constexpr qsizetype kConnectionReadChunk = 64 * 1024;
// 64 reads of 64 KiB at most per call; what is left keeps the socket readable, so the notifier
// fires again on a later turn.
constexpr qsizetype kReadPerTurn = 4 * 1024 * 1024;

// The connections of the process, for finishWritingAll().
std::mutex &connectionsLock()
{
    // Function-local statics, built on first use by any thread.
    static std::mutex lock;
    return lock;
}
std::set<LocalSocketConnection *> &openConnections()
{
    static std::set<LocalSocketConnection *> connections;
    return connections;
}

} // namespace

LocalSocketConnection::LocalSocketConnection(int descriptor, QObject *parent) : QObject(parent)
{
    // A negative descriptor leaves the object closed, unregistered and without notifiers.
    if (descriptor < 0)
        return;
    const int flags = ::fcntl(descriptor, F_GETFL);
    // The descriptor was taken over, so it is closed here on failure; close() and write() then
    // return early because m_descriptor stays -1.
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK) < 0 ||
        ::fcntl(descriptor, F_SETFD, FD_CLOEXEC) < 0) {
        ::close(descriptor);
        return;
    }
    m_descriptor = descriptor;
    {
        const std::lock_guard<std::mutex> hold(connectionsLock());
        openConnections().insert(this);
    }
    m_readNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(descriptor, QSocketNotifier::Write, this);
    // Off until a send would block: a writable socket would otherwise fire it on every turn.
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &LocalSocketConnection::readFromSocket);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &LocalSocketConnection::writeToSocket);
}

LocalSocketConnection::~LocalSocketConnection()
{
    {
        const std::lock_guard<std::mutex> hold(connectionsLock());
        openConnections().erase(this);
    }
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool LocalSocketConnection::peerHasHungUp() const
{
    if (m_descriptor < 0)
        return true;
    // A zero time-out only asks; POLLHUP, POLLERR and POLLNVAL are reported even though only
    // POLLRDHUP is requested.
    pollfd entry{m_descriptor, POLLRDHUP, 0};
    int ready = 0;
    do
        ready = ::poll(&entry, 1, 0);
    while (ready < 0 && errno == EINTR);
    if (ready < 0)
        return false; // cannot tell: the peer is taken to be there
    // POLLRDHUP alone is a peer that finished sending and still reads; a
    // peer that closed its socket or shut both sides gives POLLHUP.
    return (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

QByteArray LocalSocketConnection::readAll()
{
    QByteArray bytes;
    // Swapping hands over the bytes and leaves the buffer empty without a copy.
    bytes.swap(m_readBuffer);
    return bytes;
}

void LocalSocketConnection::write(const QByteArray &bytes)
{
    if (m_descriptor < 0 || bytes.isEmpty())
        return;
    // With nothing pending, the buffer is replaced, so sent bytes do not pile up. Otherwise the
    // bytes go after the unsent ones and m_writeOffset still counts from the buffer's start.
    if (bytesToWrite() == 0) {
        m_writeBuffer = bytes; // shared, not copied: an answer may be long
        m_writeOffset = 0;
    } else {
        m_writeBuffer.append(bytes);
    }
    // Waiting for the socket to drain: the notifier sends the rest in order.
    if (!m_writeNotifier->isEnabled())
        writeToSocket();
}

bool LocalSocketConnection::finishWriting(qint64 deadlineMilliseconds)
{
    const QDeadlineTimer deadline(qMax<qint64>(deadlineMilliseconds, 0));
    while (m_descriptor >= 0 && bytesToWrite() > 0) {
        // writeToSocket may close the connection on a failed send, which the next line checks.
        writeToSocket();
        if (m_descriptor < 0 || bytesToWrite() == 0)
            break;
        const qint64 remaining = deadline.remainingTime();
        if (remaining <= 0)
            return false;
        pollfd entry{m_descriptor, POLLOUT, 0};
        // Waits at most a second per poll, then loops and re-checks the deadline; EINTR simply
        // loops.
        const int ready = ::poll(&entry, 1, int(qMin<qint64>(remaining, 1000)));
        if (ready < 0 && errno != EINTR)
            return false;
    }
    // True when drained, or when the connection ended and took its bytes with it.
    return bytesToWrite() == 0 || m_descriptor < 0;
}

qint64 LocalSocketConnection::finishWritingAll(int milliseconds)
{
    // The lock is held only while copying. Holding it while writing would deadlock if a slot of
    // disconnected destroyed a connection, since the destructor takes the same lock. A QPointer
    // turns null if its connection is destroyed meanwhile.
    std::vector<QPointer<LocalSocketConnection>> connections;
    {
        const std::lock_guard<std::mutex> hold(connectionsLock());
        for (LocalSocketConnection *connection : openConnections())
            connections.emplace_back(connection);
    }
    // One deadline is shared by all connections: with 1000 ms, a first connection that takes 700
    // leaves 300 to the rest.
    const QDeadlineTimer deadline(qMax(milliseconds, 0));
    qint64 unsent = 0;
    for (const QPointer<LocalSocketConnection> &connection : connections) {
        if (!connection || !connection->isOpen() || connection->bytesToWrite() == 0)
            continue;
        const qint64 waiting = connection->bytesToWrite();
        if (connection->finishWriting(deadline.remainingTime()))
            continue;
        // Only connections still open with bytes left get here; a peer that went away made
        // finishWriting answer true.
        unsent += connection->bytesToWrite();
        qWarning().noquote() << QStringLiteral("%1 of %2 bytes of an answer could not be written to its caller "
                                               "before the program ended: the caller did not read them in time.")
                                    .arg(connection->bytesToWrite())
                                    .arg(waiting);
    }
    return unsent;
}

void LocalSocketConnection::close()
{
    if (m_descriptor < 0)
        return;
    // Both notifiers are disabled before the descriptor is closed, since its number may then be
    // given to another file.
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    ::close(m_descriptor);
    m_descriptor = -1;
    m_writeBuffer.clear();
    m_writeOffset = 0;
    m_closeWhenWritten = false;
    // Emitted last, so a slot already sees isOpen() false and an empty write buffer.
    emit disconnected();
}

void LocalSocketConnection::closeWhenWritten()
{
    if (m_descriptor < 0)
        return;
    if (bytesToWrite() == 0) {
        close();
        return;
    }
    m_closeWhenWritten = true;
    // writeToSocket closes the connection once the buffer drains.
    m_readNotifier->setEnabled(false);
}

void LocalSocketConnection::readFromSocket()
{
    if (m_descriptor < 0)
        return;
    qsizetype taken = 0;
    bool ended = false;
    bool endOfBytes = false;
    // Reads until the turn's limit, an empty socket, the end or a fault.
    while (taken < kReadPerTurn) {
        int error = 0;
        const ssize_t count = receiveOnto(m_descriptor, m_readBuffer, kConnectionReadChunk, &error);
        if (count > 0) {
            taken += count;
            continue;
        }
        if (count < 0 && error == EINTR)
            continue;
        // The end of the peer's bytes: a hang-up, or only the end of what
        // it sends. A fault (a reset) ends the connection.
        endOfBytes = count == 0;
        // EAGAIN means nothing more for now; any other error, such as a reset, ends the
        // connection.
        ended = !endOfBytes && error != EAGAIN && error != EWOULDBLOCK;
        break;
    }
    if (endOfBytes) {
        // A read of 0 bytes is the same for shutdown(SHUT_WR) and a hang-up; only the kernel's
        // poll flags tell them apart.
        if (peerHasHungUp()) {
            ended = true;
        } else {
            // Nothing more comes; the notifier would fire on the end for
            // ever.
            m_peerFinishedSending = true;
            m_readNotifier->setEnabled(false);
        }
    }
    // A slot of readyRead may destroy the object, so no member is touched once self is null.
    const QPointer<LocalSocketConnection> self(this);
    if (taken > 0)
        emit readyRead();
    // readFinished is emitted only on the turn that saw the end; the read notifier is disabled
    // after it, so it comes once.
    if (self && ended)
        close();
    else if (self && m_peerFinishedSending && endOfBytes)
        emit readFinished();
}

void LocalSocketConnection::writeToSocket()
{
    while (m_descriptor >= 0 && m_writeOffset < m_writeBuffer.size()) {
        const ssize_t count = ::send(m_descriptor, m_writeBuffer.constData() + m_writeOffset,
                                     size_t(m_writeBuffer.size() - m_writeOffset), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            m_writeOffset += count;
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        // The write notifier calls back once the socket can take more.
        if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
            m_writeNotifier->setEnabled(true);
            return;
        }
        close(); // the peer is gone (EPIPE, ECONNRESET)
        return;
    }
    if (m_descriptor < 0)
        return;
    // All sent: the buffer is emptied so write() replaces it next time, and a pending
    // closeWhenWritten is carried out.
    m_writeBuffer.clear();
    m_writeOffset = 0;
    m_writeNotifier->setEnabled(false);
    if (m_closeWhenWritten)
        close();
}
