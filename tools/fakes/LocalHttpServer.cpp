/*
 * Runs a loopback HTTP or HTTPS server for tests on a joinable thread of its own, which owns every
 * socket: bytes from each connection are parsed into a RecordedRequest, recorded under a mutex and
 * answered with the reply scripted for the request's path (a queue of replies or a handler), or
 * 404 when none is. The test's thread sets scripts, reads the recorded requests and waits on a
 * condition variable that each recorded request signals. HTTPS servers use a CA and server
 * certificates made once per process with the openssl command line. A reply can be held until a
 * release from any thread wakes the server thread's timer, which sends what was released; stopping
 * the server drops every reply still held.
 */
#include "LocalHttpServer.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tolvane::test {

namespace {

// A head with no blank line within this many bytes is answered 431; a declared body above
// MaxBodySize is answered 400.
constexpr qsizetype MaxHeadSize = 64 * 1024;
constexpr qsizetype MaxBodySize = 64 * 1024 * 1024;

const char *const PkiConfig = R"([req]
distinguished_name = dn
prompt = no
[dn]
CN = Tolvane Test CA
[ca_ext]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[server_ext]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,DNS:localhost
authorityKeyIdentifier = keyid
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
serial = serial.txt
new_certs_dir = .
default_md = sha256
policy = any_name
unique_subject = no
[any_name]
commonName = supplied
)";

// The test CA and the server's certificate and key, made once per run.
struct TestPki {
    // Holds every file that the openssl steps write, for as long as the static TestPki lives.
    QTemporaryDir dir;
    QString caFile;
    QString certificateFile;
    // The same key and name, signed by the same CA, for dates long past
    // (2000) and far ahead (2100).
    QString expiredCertificateFile;
    QString notYetValidCertificateFile;
    QString keyFile;
    // Empty when every step succeeded; otherwise the first failure, and the file paths below stay
    // empty.
    QString error;

    // Each step writes into the temporary folder and returns at its first failure, leaving the
    // message in error.
    TestPki()
    {
        if (!dir.isValid()) {
            error = QStringLiteral("no temporary folder");
            return;
        }
        const QString config = dir.filePath(QStringLiteral("pki.cnf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(PkiConfig) < 0) {
            error = QStringLiteral("cannot write %1").arg(config);
            return;
        }
        file.close();
        // "openssl ca" needs an index database and a serial file; its serials start at 03, after
        // the 2 that the x509 step sets for server.pem.
        for (const auto &[name, content] :
             {std::pair{"index.txt", QByteArray()}, std::pair{"serial.txt", QByteArray("03\n")}}) {
            QFile extra(dir.filePath(QString::fromLatin1(name)));
            if (!extra.open(QIODevice::WriteOnly) || extra.write(content) < 0) {
                error = QStringLiteral("cannot write %1").arg(extra.fileName());
                return;
            }
        }
        // Arguments of "openssl ca" that sign the same server.csr with the exact start and end
        // dates given, in the server_ext profile, into the file out.
        const auto dated = [&](const QString &start, const QString &end, const QString &out) {
            return QStringList{QStringLiteral("ca"),
                               QStringLiteral("-batch"),
                               QStringLiteral("-config"),
                               config,
                               QStringLiteral("-in"),
                               QStringLiteral("server.csr"),
                               QStringLiteral("-cert"),
                               QStringLiteral("ca.pem"),
                               QStringLiteral("-keyfile"),
                               QStringLiteral("ca.key"),
                               QStringLiteral("-startdate"),
                               start,
                               QStringLiteral("-enddate"),
                               end,
                               QStringLiteral("-extfile"),
                               config,
                               QStringLiteral("-extensions"),
                               QStringLiteral("server_ext"),
                               QStringLiteral("-notext"),
                               QStringLiteral("-out"),
                               out};
        };
        // A P-256 EC key written without a passphrase, matching the QSsl::Ec key that listen()
        // reads from server.key.
        const QStringList ecKey{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                                QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-noenc")};
        // The order matters: the CA first, then the server's key and request, then its signatures;
        // the two dated certificates sign the same request, so keyFile fits every server
        // certificate.
        const QStringList steps[] = {
            QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-config"), config,
                        QStringLiteral("-extensions"), QStringLiteral("ca_ext")} +
                ecKey +
                QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                            QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("3650")},
            QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-config"), config,
                        QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")} +
                ecKey +
                QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                            QStringLiteral("server.csr")},
            QStringList{QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                        QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                        QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-set_serial"),
                        QStringLiteral("2"), QStringLiteral("-days"), QStringLiteral("3650"),
                        QStringLiteral("-extfile"), config, QStringLiteral("-extensions"), QStringLiteral("server_ext"),
                        QStringLiteral("-out"), QStringLiteral("server.pem")},
            dated(QStringLiteral("20000101000000Z"), QStringLiteral("20010101000000Z"), QStringLiteral("expired.pem")),
            dated(QStringLiteral("21000101000000Z"), QStringLiteral("21010101000000Z"), QStringLiteral("future.pem")),
        };
        // Each step runs in the temporary folder, so the bare file names resolve there; output and
        // errors are merged into the failure message, and a step has 30 seconds to finish.
        for (const QStringList &arguments : steps) {
            QProcess openssl;
            openssl.setWorkingDirectory(dir.path());
            openssl.setProcessChannelMode(QProcess::MergedChannels);
            openssl.start(QStringLiteral("openssl"), arguments);
            if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
                openssl.exitCode() != 0) {
                error = QStringLiteral("openssl %1 failed: %2 %3")
                            .arg(arguments.first(), openssl.errorString(), QString::fromLocal8Bit(openssl.readAll()));
                return;
            }
        }
        caFile = dir.filePath(QStringLiteral("ca.pem"));
        certificateFile = dir.filePath(QStringLiteral("server.pem"));
        expiredCertificateFile = dir.filePath(QStringLiteral("expired.pem"));
        notYetValidCertificateFile = dir.filePath(QStringLiteral("future.pem"));
        keyFile = dir.filePath(QStringLiteral("server.key"));
    }
};

// A function-local static, built on its first call, so openssl runs at most once per process and a
// failure is kept for every later server.
TestPki &testPki()
{
    static TestPki pki;
    return pki;
}

// Empty when the file cannot be opened, which yields a null certificate or key.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only the text after the status number; statuses not listed get the generic "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return "Status";
    }
}

// One connection: the bytes received and not yet taken as a request, and
// whether its request is being answered (a kept connection takes its next
// request once the reply went out).
struct Connection {
    // The order in which connections were accepted, from 0; copied into each request so a test can
    // tell which requests shared a connection.
    int index = 0;
    QByteArray buffer;
    // Set once a request is taken and cleared only after a reply sent on a kept connection; while
    // set, new bytes are buffered when connections are kept and discarded otherwise.
    bool answered = false;
};

// Parses the request in the buffer: false while incomplete; on a complete
// or a broken request true, with *badStatus set for a broken one and *used
// the bytes of a complete one.
bool parseRequest(const QByteArray &buffer, RecordedRequest &request, int *badStatus, qsizetype *used)
{
    *badStatus = 0;
    *used = 0;
    // Example: "GET /a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabcX" (42 bytes) has headEnd 34, so
    // the body starts at 38 and is "abc", used is 41, and "X" stays as the start of the next
    // request.
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        if (buffer.size() > MaxHeadSize)
            *badStatus = 431;
        return buffer.size() > MaxHeadSize;
    }
    // The first line is trimmed whole; header lines lose a trailing CR, and a line with no colon
    // or an empty name makes the request a 400.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        *badStatus = 400;
        return true;
    }
    request.method = requestLine[0];
    request.target = requestLine[1];
    request.version = requestLine[2];
    request.headers.clear();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            *badStatus = 400;
            return true;
        }
        request.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    // Chunked and other transfer codings are not read, so any Transfer-Encoding header is answered
    // 501.
    if (request.headerCount("Transfer-Encoding") > 0) {
        *badStatus = 501;
        return true;
    }
    qint64 length = 0;
    // Two Content-Length headers are refused even when they agree.
    if (request.headerCount("Content-Length") > 1) {
        *badStatus = 400;
        return true;
    }
    if (request.headerCount("Content-Length") == 1) {
        bool ok = false;
        length = request.header("Content-Length").toLongLong(&ok);
        if (!ok || length < 0 || length > MaxBodySize) {
            *badStatus = 400;
            return true;
        }
    }
    const qsizetype bodyStart = headEnd + 4;
    // The body is not all here yet: wait for more bytes.
    if (buffer.size() - bodyStart < length)
        return false;
    request.body = buffer.mid(bodyStart, qsizetype(length));
    *used = bodyStart + qsizetype(length);
    return true;
}

// Only the status line and headers; Content-Length always counts the whole body, even when
// CloseMidBody sends half of it, and "Connection: close" is added when the connection will not be
// kept.
QByteArray replyBytes(const ScriptedReply &reply, bool keepConnection)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        bytes += name + ": " + value + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    bytes += keepConnection ? "\r\n" : "Connection: close\r\n\r\n";
    return bytes;
}

} // namespace

// The target up to the "?", the key under which scripts are looked up; query() is what follows it.
QByteArray RecordedRequest::path() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

QByteArray RecordedRequest::query() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? QByteArray() : target.mid(mark + 1);
}

// The first header of the name, matched without regard to case; an absent header and an empty one
// both give empty bytes, which headerCount tells apart.
QByteArray RecordedRequest::header(const QByteArray &name) const
{
    for (const auto &[field, value] : headers) {
        if (field.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

int RecordedRequest::headerCount(const QByteArray &name) const
{
    int count = 0;
    for (const auto &field : headers)
        count += field.first.compare(name, Qt::CaseInsensitive) == 0 ? 1 : 0;
    return count;
}

// Everything about sockets lives on m_thread; the test's thread shares m_requests and m_scripts
// under m_mutex and m_keepConnections as an atomic, and reads m_port and m_error, which are set
// before the constructor returns.
class LocalHttpServer::Worker
{
public:
    // The server's thread is a joinable std::thread running an event loop
    // of its own. (A QThread's wait() returns while the thread is still
    // ending, and a process that exits then cannot be stopped by
    // LeakSanitizer; joining waits until the thread is gone.)
    Worker(Scheme scheme, CertificateDates dates) : m_scheme(scheme), m_dates(dates)
    {
        // Captured by reference: the constructor waits for set_value, so the promise outlives its
        // use on the other thread, and m_port and m_error are settled when the constructor
        // returns.
        std::promise<void> listening;
        m_thread = std::thread([this, &listening] {
            QEventLoop loop;
            m_loop = &loop;
            // The parent of the server and the release timer, so deleting it after the loop ends
            // tears them down on the thread they live in.
            m_anchor = new QObject;
            // A zero-interval single-shot timer that releases start from any thread; several
            // releases before it fires are sent by one deliverReleased pass.
            m_releases = new QTimer(m_anchor);
            m_releases->setSingleShot(true);
            m_releases->setInterval(0);
            QObject::connect(m_releases, &QTimer::timeout, m_anchor, [this] { deliverReleased(); });
            listen();
            listening.set_value();
            // Runs until the destructor queues the loop's quit.
            loop.exec();
            // Held replies are dropped: a release from now on sends nothing.
            for (const Kept &kept : m_held)
                LocalHttpServer::drop(*kept.held);
            delete m_anchor; // and with it the server, every connection and pending timer
            m_anchor = nullptr;
            m_server = nullptr;
        });
        listening.get_future().wait();
    }

    ~Worker()
    {
        // The loop's own slot, called by name: a lambda handed to the
        // server's thread would be built here and read there, in an order
        // that only Qt's queue (which ThreadSanitizer does not see) keeps.
        QMetaObject::invokeMethod(m_loop, "quit", Qt::QueuedConnection);
        // After quit the thread drops the held replies and deletes its objects; the Worker's
        // members are destroyed only once the join returns.
        m_thread.join();
    }

    // A handler, when set, is used in place of the replies; setReply, queueReplies and setHandler
    // each replace the whole script of a path.
    struct Script {
        QList<ScriptedReply> replies;
        std::function<ScriptedReply(const RecordedRequest &)> handler;
    };

    Scheme m_scheme;
    CertificateDates m_dates;
    std::thread m_thread;
    QEventLoop *m_loop = nullptr;   // lives in m_thread
    QObject *m_anchor = nullptr;    // lives in m_thread
    QTcpServer *m_server = nullptr; // lives in m_thread, a child of m_anchor
    QTimer *m_releases = nullptr;   // lives in m_thread, a child of m_anchor
    // Stays 0 when listening failed, which is what isListening() tests.
    quint16 m_port = 0;
    QString m_error;
    // False by default: every reply closes its connection.
    std::atomic<bool> m_keepConnections{false};
    // The connections open, by their socket, and the count of those
    // accepted (only its own thread uses them).
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_connections;
    int m_accepted = 0;

    // Guards m_requests and m_scripts; m_arrived is signalled after each recorded request for
    // waitForRequests.
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    QList<RecordedRequest> m_requests;
    QHash<QByteArray, Script> m_scripts;
    // The held replies this server kept, each with its connection and reply
    // (only its own thread uses it).
    struct Kept {
        std::shared_ptr<HeldReply> held;
        QPointer<QTcpSocket> socket;
        ScriptedReply reply;
    };
    std::vector<Kept> m_held;

    QString scheme() const { return m_scheme == Scheme::Https ? QStringLiteral("https") : QStringLiteral("http"); }

private:
    // A failure is left in m_error with m_port at 0; the certificate is chosen by m_dates, and the
    // peer is not asked for a certificate.
    void listen()
    {
        if (m_scheme == Scheme::Https) {
            TestPki &pki = testPki();
            if (!pki.error.isEmpty()) {
                m_error = pki.error;
                return;
            }
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            const QString &certificate = m_dates == CertificateDates::Expired ? pki.expiredCertificateFile
                : m_dates == CertificateDates::NotYetValid                    ? pki.notYetValidCertificateFile
                                                                              : pki.certificateFile;
            configuration.setLocalCertificate(QSslCertificate(readFile(certificate), QSsl::Pem));
            configuration.setPrivateKey(QSslKey(readFile(pki.keyFile), QSsl::Ec, QSsl::Pem));
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            auto *server = new QSslServer(m_anchor);
            server->setSslConfiguration(configuration);
            m_server = server;
        } else {
            m_server = new QTcpServer(m_anchor);
        }
        QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, m_server, [this] { accept(); });
        // Port 0 lets the system pick a free port on the loopback address, read back below.
        if (!m_server->listen(QHostAddress::LocalHost, 0)) {
            m_error = m_server->errorString();
            return;
        }
        m_port = m_server->serverPort();
    }

    // Takes every pending connection; the readyRead lambda holds the Connection's shared_ptr, so
    // it lives on after the destroyed signal removes the socket from m_connections, and bytes
    // already waiting are read at once instead of waiting for the next readyRead.
    void accept()
    {
        while (QTcpSocket *socket = m_server->nextPendingConnection()) {
            auto connection = std::make_shared<Connection>();
            connection->index = m_accepted++;
            m_connections.insert(socket, connection);
            QObject::connect(socket, &QTcpSocket::readyRead, socket,
                             [this, socket, connection] { readFrom(socket, *connection); });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QObject::destroyed, m_anchor, [this, socket] { m_connections.remove(socket); });
            if (socket->bytesAvailable() > 0)
                readFrom(socket, *connection);
        }
    }

    // Bytes after an answered request are dropped unless connections are kept; when kept they stay
    // in the buffer until send() takes the next request.
    void readFrom(QTcpSocket *socket, Connection &connection)
    {
        if (connection.answered && !m_keepConnections) {
            socket->readAll();
            return;
        }
        connection.buffer += socket->readAll();
        if (!connection.answered)
            takeRequest(socket, connection);
    }

    // Takes the request at the start of the connection's buffer, once it is
    // complete, and answers it.
    void takeRequest(QTcpSocket *socket, Connection &connection)
    {
        RecordedRequest request;
        int badStatus = 0;
        qsizetype used = 0;
        if (!parseRequest(connection.buffer, request, &badStatus, &used))
            return;
        // A broken request is also marked answered and its 400, 431 or 501 is sent with keeping
        // refused, so the connection closes; used is 0 then and the buffer stays as it was.
        connection.answered = true;
        connection.buffer.remove(0, used);
        request.connection = connection.index;
        if (badStatus != 0) {
            send(socket, ScriptedReply::text(badStatus, QByteArray()), false);
            return;
        }
        // Requests that failed to parse are never recorded, so they do not count for
        // waitForRequests.
        ScriptedReply reply = record(request);
        if (reply.held)
            hold(socket, std::move(reply));
        else
            deliver(socket, reply);
    }

    // Sends the reply, after its delay when it has one.
    void deliver(QTcpSocket *socket, const ScriptedReply &reply)
    {
        // The timer's context is the socket, so a socket deleted during the delay gets no send;
        // Withhold sends nothing and so skips the delay.
        if (reply.delayMilliseconds > 0 && reply.action != ScriptedReply::Action::Withhold)
            QTimer::singleShot(reply.delayMilliseconds, socket, [this, socket, reply] { send(socket, reply); });
        else
            send(socket, reply);
    }

    // Keeps the reply with its connection until its release.
    void hold(QTcpSocket *socket, ScriptedReply reply)
    {
        // The reply kept carries no hold of its own, so once released it is delivered rather than
        // held again.
        const std::shared_ptr<HeldReply> held = std::move(reply.held);
        reply.held.reset();
        // Dropped holds are pruned at each new hold, so m_held does not gain an entry per closed
        // connection.
        std::erase_if(m_held,
                      [](const Kept &kept) { return LocalHttpServer::heldState(*kept.held) == HeldState::Dropped; });
        // The release, on whatever thread it comes, only wakes this thread's
        // timer, by its slot's name: the connection and reply stay on this
        // thread, so nothing built here is read there in an order that only
        // Qt's queue (which ThreadSanitizer does not see) would keep.
        QTimer *releases = m_releases;
        // keep() returns true when the release came before the hold was kept; the reply is then
        // sent at once and nothing is stored.
        const bool released = LocalHttpServer::keep(
            *held, [releases] { QMetaObject::invokeMethod(releases, "start", Qt::QueuedConnection); });
        if (released) {
            sendReleased(socket, *held, std::move(reply));
            return;
        }
        m_held.push_back(Kept{held, QPointer<QTcpSocket>(socket), std::move(reply)});
        // A connection that closes drops its hold, so a later release returns false and sends
        // nothing.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [held] { LocalHttpServer::drop(*held); });
    }

    // Sends every kept reply that was released since the last call.
    void deliverReleased()
    {
        // Released entries move out to due and dropped ones are discarded; kept ones stay for a
        // later release.
        std::vector<Kept> due;
        std::erase_if(m_held, [&due](Kept &kept) {
            switch (LocalHttpServer::heldState(*kept.held)) {
            case HeldState::Kept:
                return false;
            case HeldState::Released:
                due.push_back(std::move(kept));
                return true;
            case HeldState::Dropped:
                return true;
            }
            return false;
        });
        // A reply is sent only when its socket still exists and is connected; others are dropped
        // with due.
        for (Kept &kept : due)
            if (kept.socket && kept.socket->state() == QAbstractSocket::ConnectedState)
                sendReleased(kept.socket, *kept.held, std::move(kept.reply));
    }

    // Sends a held reply that was released, computing it first when its
    // hold computes it at the release (it is then held again when it says
    // so).
    void sendReleased(QTcpSocket *socket, const HeldReply &held, ScriptedReply reply)
    {
        // With an answer computed at release the stored reply is ignored; an answer that is itself
        // held is kept again, so holds can follow one another on one connection.
        if (const auto &answer = LocalHttpServer::answerAtRelease(held)) {
            ScriptedReply answered = answer();
            if (answered.held)
                hold(socket, std::move(answered));
            else
                deliver(socket, answered);
            return;
        }
        deliver(socket, reply);
    }

    // Records the request, wakes waiters and answers the scripted reply.
    ScriptedReply record(const RecordedRequest &request)
    {
        // Without a script for the path, or with an empty queue, the answer is 404 with an empty
        // body.
        std::function<ScriptedReply(const RecordedRequest &)> handler;
        ScriptedReply reply;
        reply.status = 404;
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
            auto script = m_scripts.find(request.path());
            if (script != m_scripts.end()) {
                if (script->handler) {
                    handler = script->handler;
                } else if (!script->replies.isEmpty()) {
                    // The last queued reply is kept and repeats: a queue of A, B, C answers A, B,
                    // C, C, C.
                    reply = script->replies.size() > 1 ? script->replies.takeFirst() : script->replies.first();
                }
            }
        }
        // Waiters are woken after the lock is released, and see the request already recorded.
        m_arrived.notify_all();
        // The handler runs outside the lock, so it may call methods that take m_mutex, such as
        // setReply or requests(), on the non-recursive mutex.
        return handler ? handler(request) : reply;
    }

    // Sends the reply; the connection stays open after a whole reply when
    // the server keeps connections (and keep is not turned off).
    void send(QTcpSocket *socket, const ScriptedReply &reply, bool mayKeep = true)
    {
        const bool keep = mayKeep && m_keepConnections;
        switch (reply.action) {
        case ScriptedReply::Action::Withhold:
            return;
        case ScriptedReply::Action::CloseBeforeReply:
            // Closes at once with no bytes written.
            socket->abort();
            return;
        case ScriptedReply::Action::CloseMidBody:
            // A 10-byte body is announced with Content-Length 10 but only 5 bytes are written
            // before the abort.
            socket->write(replyBytes(reply, false) + reply.body.left(reply.body.size() / 2));
            socket->flush();
            socket->abort();
            return;
        case ScriptedReply::Action::Reply:
            socket->write(replyBytes(reply, keep) + reply.body);
            if (!keep) {
                socket->disconnectFromHost();
                return;
            }
            // The connection stays for the client's next request, which may
            // have come already.
            if (const auto connection = m_connections.value(socket)) {
                connection->answered = false;
                takeRequest(socket, *connection);
            }
            return;
        }
    }
};

// Only the first call, made before any drop, returns true; the send callback runs while the lock
// is held.
bool HeldReply::release()
{
    std::function<void()> send;
    {
        std::lock_guard lock(m_mutex);
        if (m_released || m_dropped)
            return false;
        m_released = true;
        send = std::move(m_send);
        m_send = nullptr;
        // Queued while the lock is held, so that a server that stops drops
        // the reply either before or after it was queued, never during.
        if (send)
            send();
    }
    return true;
}

// The answer computed at release, or an empty function when the stored reply is sent as it is.
HeldReply::HeldReply(std::function<ScriptedReply()> answerAtRelease) : m_answerAtRelease(std::move(answerAtRelease)) {}

const std::function<ScriptedReply()> &LocalHttpServer::answerAtRelease(const HeldReply &held)
{
    // Set once when the hold is made: read without the lock.
    return held.m_answerAtRelease;
}

// True when the release already happened, in which case the caller sends at once and the callback
// is not stored.
bool LocalHttpServer::keep(HeldReply &held, std::function<void()> send)
{
    std::lock_guard lock(held.m_mutex);
    if (held.m_released)
        return true;
    held.m_send = std::move(send);
    return false;
}

// A dropped hold reads as Dropped even after a release.
LocalHttpServer::HeldState LocalHttpServer::heldState(HeldReply &held)
{
    std::lock_guard lock(held.m_mutex);
    if (held.m_dropped)
        return HeldState::Dropped;
    return held.m_released ? HeldState::Released : HeldState::Kept;
}

// Clearing the callback and marking the hold dropped make every later release return false and
// queue nothing.
void LocalHttpServer::drop(HeldReply &held)
{
    std::lock_guard lock(held.m_mutex);
    held.m_dropped = true;
    held.m_send = nullptr;
}

LocalHttpServer::LocalHttpServer(Scheme scheme, CertificateDates dates)
    : m_worker(std::make_unique<Worker>(scheme, dates))
{}

LocalHttpServer::~LocalHttpServer() = default;

// Only true when listen() got a port; errorString() tells why otherwise.
bool LocalHttpServer::isListening() const { return m_worker->m_port != 0; }

QString LocalHttpServer::errorString() const { return m_worker->m_error; }

quint16 LocalHttpServer::port() const { return m_worker->m_port; }

QString LocalHttpServer::hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

QString LocalHttpServer::baseUrl() const { return m_worker->scheme() + QStringLiteral("://") + hostAndPort(); }

QString LocalHttpServer::url(const QString &path) const { return baseUrl() + path; }

// A queue of one reply, which then answers every request to the path.
void LocalHttpServer::setReply(const QByteArray &path, const ScriptedReply &reply) { queueReplies(path, {reply}); }

// Read by the server's thread at each send, so it affects replies from then on, including on
// connections already open.
void LocalHttpServer::setKeepsConnections(bool keep) { m_worker->m_keepConnections = keep; }

// Replaces any earlier replies or handler of the path; the path matches the request's path
// exactly, without its query.
void LocalHttpServer::queueReplies(const QByteArray &path, const QList<ScriptedReply> &replies)
{
    std::lock_guard lock(m_worker->m_mutex);
    m_worker->m_scripts[path] = Worker::Script{replies, {}};
}

void LocalHttpServer::setHandler(const QByteArray &path, std::function<ScriptedReply(const RecordedRequest &)> handler)
{
    std::lock_guard lock(m_worker->m_mutex);
    m_worker->m_scripts[path] = Worker::Script{{}, std::move(handler)};
}

// A copy taken under the lock, which later requests do not change.
QList<RecordedRequest> LocalHttpServer::requests() const
{
    std::lock_guard lock(m_worker->m_mutex);
    return m_worker->m_requests;
}

int LocalHttpServer::requestCount() const
{
    std::lock_guard lock(m_worker->m_mutex);
    return int(m_worker->m_requests.size());
}

RecordedRequest LocalHttpServer::lastRequest() const
{
    std::lock_guard lock(m_worker->m_mutex);
    return m_worker->m_requests.isEmpty() ? RecordedRequest() : m_worker->m_requests.last();
}

void LocalHttpServer::clearRequests()
{
    std::lock_guard lock(m_worker->m_mutex);
    m_worker->m_requests.clear();
}

// Counts every request recorded since the last clearRequests, not only new ones: with 2 already
// recorded, waiting for 3 waits for one more; false when the time runs out first.
bool LocalHttpServer::waitForRequests(int count, int timeoutMilliseconds) const
{
    std::unique_lock lock(m_worker->m_mutex);
    return m_worker->m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                                        [&] { return m_worker->m_requests.size() >= count; });
}

// Builds the PKI on first use; empty when it could not be made.
QString LocalHttpServer::testCertificateAuthorityFile() { return testPki().caFile; }

} // namespace tolvane::test
