#include "platform/RemoteRequests.h"

#include "platform/LocalSocketClient.h"
#include "platform/LocalSocketConnection.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QStringDecoder>
#include <QtEndian>

#include <memory>

namespace {

constexpr int kConnectMilliseconds = 10000;

void appendField(QByteArray &out, const QByteArray &bytes)
{
    char length[4];
    qToBigEndian(quint32(bytes.size()), length);
    out.append(length, 4);
    out.append(bytes);
}

enum class FieldStatus { Incomplete, Complete, Invalid };

// Reads the field at `offset`: its bytes and the offset after it.
FieldStatus readField(const QByteArray &buffer, qsizetype &offset, quint32 limit, QByteArray *bytes)
{
    if (buffer.size() - offset < 4)
        return FieldStatus::Incomplete;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData() + offset);
    if (length > limit)
        return FieldStatus::Invalid;
    if (buffer.size() - offset - 4 < qsizetype(length))
        return FieldStatus::Incomplete;
    *bytes = buffer.mid(offset + 4, length);
    offset += 4 + qsizetype(length);
    return FieldStatus::Complete;
}

bool isPrintableAscii(const QByteArray &bytes)
{
    for (const char c : bytes)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

std::optional<QString> decodeUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

RemoteFrameStatus refuse(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return RemoteFrameStatus::Invalid;
}

} // namespace

QString documentTooLargeReason()
{
    return QStringLiteral("The document is larger than %1 bytes (%2 MiB), the most a document may hold. Nothing of "
                          "it was carried out: nothing was printed or bought. Send its packages in several "
                          "documents.")
        .arg(QString::number(kRemoteArgumentLimit), QString::number(kRemoteArgumentLimit / (1024 * 1024)));
}

QByteArray encodeRemoteFrame(const RemoteFrame &frame)
{
    QByteArray out;
    appendField(out, frame.method.toUtf8());
    appendField(out, frame.argument.toUtf8());
    return out;
}

RemoteFrameStatus takeRemoteFrame(QByteArray &buffer, RemoteFrame *frame, QString *error, quint32 argumentLimit)
{
    qsizetype offset = 0;
    QByteArray method;
    QByteArray argument;
    switch (readField(buffer, offset, kRemoteMethodLimit, &method)) {
    case FieldStatus::Incomplete:
        return RemoteFrameStatus::Incomplete;
    case FieldStatus::Invalid:
        return refuse(error, QStringLiteral("The method is longer than %1 bytes.").arg(kRemoteMethodLimit));
    case FieldStatus::Complete:
        break;
    }
    if (method.isEmpty() || !isPrintableAscii(method))
        return refuse(error, QStringLiteral("The method is not a name."));
    switch (readField(buffer, offset, argumentLimit, &argument)) {
    case FieldStatus::Incomplete:
        return RemoteFrameStatus::Incomplete;
    case FieldStatus::Invalid:
        // A document gets the reason every road gives it.
        if (argumentLimit == kRemoteArgumentLimit && method == "processXML:")
            return refuse(error, documentTooLargeReason());
        return refuse(error, QStringLiteral("The argument is longer than %1 bytes.").arg(argumentLimit));
    case FieldStatus::Complete:
        break;
    }
    const std::optional<QString> text = decodeUtf8(argument);
    if (!text)
        return refuse(error, QStringLiteral("The argument is not UTF-8 text."));
    frame->method = QString::fromLatin1(method);
    frame->argument = *text;
    buffer.remove(0, offset);
    return RemoteFrameStatus::Complete;
}

RemoteFrame RemoteRequestServer::answer(const RemoteFrame &request) const
{
    if (!m_handler)
        return {RemoteAnswerError, RemoteAnswerNotReadyText};
    return m_handler(request);
}

namespace {

// The bytes of an answer, or an "Error" answer when its text is longer than
// an answer may be.
QByteArray encodedAnswer(const RemoteFrame &answer)
{
    QByteArray bytes = encodeRemoteFrame(answer);
    if (quint64(bytes.size()) > quint64(kRemoteAnswerLimit) + kRemoteMethodLimit + 8)
        bytes = encodeRemoteFrame(
            {RemoteAnswerError, QStringLiteral("The reply is longer than %1 bytes.").arg(kRemoteAnswerLimit)});
    return bytes;
}

struct Connection {
    QPointer<LocalSocketConnection> socket;
    QByteArray buffer;
    bool waiting = false; // a request of this connection waits for its answer
};

// Whether the peer of the connection is still there: the connection is open
// and the other end has not hung up (asked of the kernel, as the connection
// learns of it only once the event loop has read the end).
bool peerIsPresent(const Connection &connection)
{
    const LocalSocketConnection *socket = connection.socket;
    return socket && socket->isOpen() && !socket->peerHasHungUp();
}

} // namespace

void RemoteRequestServer::serve(LocalSocketConnection *socket)
{
    auto connection = std::make_shared<Connection>();
    connection->socket = socket;
    auto readRequests = std::make_shared<std::function<void()>>();
    const std::weak_ptr<std::function<void()>> weakRead = readRequests;
    *readRequests = [this, connection, weakRead] {
        LocalSocketConnection *client = connection->socket;
        if (!client)
            return;
        connection->buffer.append(client->readAll());
        while (!connection->waiting) {
            RemoteFrame request;
            QString error;
            const RemoteFrameStatus status = takeRemoteFrame(connection->buffer, &request, &error);
            if (status == RemoteFrameStatus::Incomplete) {
                // The caller said that was all (it shut its sending side):
                // once every request it sent is answered, the connection
                // ends. Bytes short of a request are one it never finished.
                if (client->peerFinishedSending()) {
                    if (!connection->buffer.isEmpty()) {
                        connection->buffer.clear();
                        client->write(encodeRemoteFrame(
                            {RemoteAnswerError, QStringLiteral("The request ended before it was whole.")}));
                    }
                    client->closeWhenWritten();
                }
                return;
            }
            if (status == RemoteFrameStatus::Invalid) {
                connection->buffer.clear();
                client->write(encodeRemoteFrame({RemoteAnswerError, error}));
                client->closeWhenWritten();
                return;
            }
            if (!m_queuedHandler) {
                const RemoteFrame reply = answer(request);
                // The handler may have run the event loop (an alert): the
                // caller may be gone.
                if (!connection->socket || !connection->socket->isOpen())
                    return;
                client->write(encodedAnswer(reply));
                continue;
            }
            connection->waiting = true;
            auto answered = std::make_shared<bool>(false);
            const std::weak_ptr<Connection> weakConnection = connection;
            const CallerCheck isPresent = [weakConnection] {
                const std::shared_ptr<Connection> open = weakConnection.lock();
                if (!open)
                    return false;
                if (peerIsPresent(*open))
                    return true;
                // A caller that finished sending is read no more: its
                // hang-up is learnt here, and its connection ends.
                if (LocalSocketConnection *socket = open->socket)
                    socket->close();
                return false;
            };
            m_queuedHandler(
                request,
                [connection, weakRead, answered](const RemoteFrame &reply) {
                    if (*answered)
                        return;
                    *answered = true;
                    connection->waiting = false;
                    LocalSocketConnection *peer = connection->socket;
                    if (!peer)
                        return;
                    peer->write(encodedAnswer(reply)); // nothing once the connection ended
                    // The connection's next request, on the next pass of the
                    // event loop (never inside the responder's caller).
                    QMetaObject::invokeMethod(
                        peer,
                        [weakRead] {
                            if (const auto read = weakRead.lock())
                                (*read)();
                        },
                        Qt::QueuedConnection);
                },
                isPresent);
        }
    };
    // The reader lives as long as the socket.
    connect(socket, &LocalSocketConnection::readyRead, this, [readRequests] { (*readRequests)(); });
    connect(socket, &LocalSocketConnection::readFinished, this, [readRequests] { (*readRequests)(); });
    if (socket->bytesAvailable() > 0)
        (*readRequests)();
}

std::optional<RemoteFrame> sendRemoteRequest(const QString &socketPath, const RemoteFrame &request,
                                             int timeoutMilliseconds, QString *error, bool *connected)
{
    if (connected)
        *connected = false;
    auto fail = [error](const QString &reason) -> std::optional<RemoteFrame> {
        if (error)
            *error = reason;
        return std::nullopt;
    };
    const QDeadlineTimer deadline(qMax(timeoutMilliseconds, 0));
    // A copy whose backlog is full takes no connection now; the caller
    // learns that nothing was sent and may ask again.
    LocalSocketClient client;
    if (!client.connectTo(socketPath, qMin(timeoutMilliseconds, kConnectMilliseconds)))
        return fail(client.errorString());
    if (connected)
        *connected = true;
    RemoteFrame answer;
    RemoteFrameStatus status = RemoteFrameStatus::Incomplete;
    QString reason;
    QByteArray received;
    const auto whole = [&](QByteArray &bytes) {
        status = takeRemoteFrame(bytes, &answer, &reason, kRemoteAnswerLimit);
        return status != RemoteFrameStatus::Incomplete;
    };
    switch (client.exchange(encodeRemoteFrame(request), received, whole, deadline)) {
    case LocalSocketClient::Outcome::Done:
        if (status == RemoteFrameStatus::Complete)
            return answer;
        return fail(reason);
    case LocalSocketClient::Outcome::Closed:
        return fail(QStringLiteral("The connection closed without an answer."));
    case LocalSocketClient::Outcome::TimedOut:
        return fail(QStringLiteral("No answer came in time."));
    case LocalSocketClient::Outcome::Failed:
        break;
    }
    return fail(client.errorString());
}
