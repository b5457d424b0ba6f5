/*
 * Blocking client of an AF_UNIX stream socket. connectTo makes a close-on-exec socket and connects
 * under a send time-out taken from the caller's time, or non-blocking when none is left. It then
 * leaves the descriptor non-blocking for good. exchange polls that descriptor, sending the request
 * piece by piece while it reads whatever arrives, and asks the caller's done callback after each
 * read that brought bytes. m_error holds the text of the last failure; connectTo and the
 * destructor both go through close() first.
 */
#include "platform/LocalSocketClient.h"

#include "platform/LocalSocketAddress.h"

#include <QtGlobal>

#include <cerrno>
#include <climits>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr qsizetype kClientReadChunk = 256 * 1024;

QString socketErrorText(int error) { return QString::fromLocal8Bit(::strerror(error)); }

int pollTimeout(const QDeadlineTimer &deadline)
{
    const qint64 left = deadline.remainingTime();
    // A deadline that never expires reports -1, which poll takes as waiting without limit. Longer
    // times are clamped to INT_MAX milliseconds.
    return left < 0 ? -1 : int(qMin<qint64>(left, INT_MAX));
}

} // namespace

void LocalSocketClient::close()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

bool LocalSocketClient::connectTo(const QString &path, int timeoutMilliseconds)
{
    close();
    m_error.clear();
    sockaddr_un address{};
    if (!localSocketAddress(path, &address, &m_error))
        return false;
    m_descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_descriptor < 0) {
        m_error = QStringLiteral("No socket could be made: %1").arg(socketErrorText(errno));
        return false;
    }
    // A connection to a full backlog waits in connect() for room, for as
    // long as the send time-out allows; with no time at all it does not wait.
    const QDeadlineTimer deadline(qMax(timeoutMilliseconds, 0));
    for (;;) {
        const qint64 left = deadline.remainingTime();
        // With no time left, connect must not block: on a full backlog a non-blocking connect
        // fails with EAGAIN, which is reported as a time-out.
        if (left <= 0) {
            const int flags = ::fcntl(m_descriptor, F_GETFL);
            ::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK);
        } else {
            // The send time-out is recomputed on each pass from the deadline; 2500 ms left gives 2
            // s and 500000 µs.
            timeval limit{time_t(left / 1000), suseconds_t((left % 1000) * 1000)};
            ::setsockopt(m_descriptor, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
        }
        if (::connect(m_descriptor, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0)
            break;
        const int error = errno;
        // An interrupted connect is retried only while time remains.
        if (error == EINTR && left > 0)
            continue;
        close();
        m_error = error == EAGAIN || error == EWOULDBLOCK || error == EINPROGRESS
            ? QStringLiteral("The socket \"%1\" took no connection in time.").arg(path)
            : QStringLiteral("Could not connect to \"%1\": %2").arg(path, socketErrorText(error));
        return false;
    }
    // From here on send and recv never block; poll in exchange does all the waiting.
    const int flags = ::fcntl(m_descriptor, F_GETFL);
    ::fcntl(m_descriptor, F_SETFL, flags | O_NONBLOCK);
    return true;
}

LocalSocketClient::Outcome LocalSocketClient::exchange(const QByteArray &request, QByteArray &received,
                                                       const std::function<bool(QByteArray &)> &done,
                                                       QDeadlineTimer deadline)
{
    if (m_descriptor < 0) {
        m_error = QStringLiteral("Not connected.");
        return Outcome::Failed;
    }
    qsizetype sent = 0;
    // An empty request only reads.
    bool writing = !request.isEmpty();
    for (;;) {
        if (deadline.hasExpired())
            return Outcome::TimedOut;
        pollfd entry{m_descriptor, short(POLLIN | (writing ? POLLOUT : 0)), 0};
        const int ready = ::poll(&entry, 1, pollTimeout(deadline));
        if (ready < 0 && errno != EINTR) {
            m_error = socketErrorText(errno);
            return Outcome::Failed;
        }
        // A poll time-out or EINTR loops back to the deadline check, which answers TimedOut.
        if (ready <= 0)
            continue;
        if (writing && (entry.revents & POLLOUT)) {
            const ssize_t count = ::send(m_descriptor, request.constData() + sent, size_t(request.size() - sent),
                                         MSG_NOSIGNAL | MSG_DONTWAIT);
            if (count > 0)
                sent += count;
            else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                writing = false; // the peer stopped reading: what it answered is still read
            if (sent == request.size())
                writing = false;
        }
        // POLLHUP and POLLERR go on to recv as well, so the read reports the end or the fault.
        if (!(entry.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        int error = 0;
        const ssize_t count = receiveOnto(m_descriptor, received, kClientReadChunk, &error);
        if (count > 0) {
            // done may take the reply off `received`, so its size is not kept across calls.
            if (done(received))
                return Outcome::Done;
            continue;
        }
        if (count < 0 && (error == EAGAIN || error == EWOULDBLOCK || error == EINTR))
            continue;
        // A reset or broken pipe counts as the peer closing, as does a read of 0 bytes.
        if (count < 0 && error != ECONNRESET && error != EPIPE) {
            m_error = socketErrorText(error);
            return Outcome::Failed;
        }
        return Outcome::Closed;
    }
}
