#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the tests of the server clients:
// plain HTTP or HTTPS (with a certificate of the test CA, see
// testCertificateAuthorityFile()), on an ephemeral port, in a thread of its
// own so that a client may call it synchronously from the test's thread.
//
// It is written from the wire format alone and shares no code with the
// program's HTTP client: it reads a request line, header fields and a body of
// "Content-Length" bytes, records the request, and answers with the reply
// scripted for the request's path (the target without its query). A path
// without a script gets 404 with an empty body. Every reply carries
// "Content-Length" and "Connection: close" and the connection is closed after
// it, unless the server keeps connections (setKeepsConnections): a whole
// reply then goes without "Connection: close" and the connection takes the
// client's next request (each request records the connection it came on).
//
// Scripts per path:
//   setReply(path, reply)      - this reply for every request of the path;
//   queueReplies(path, list)   - the replies in order, the last one repeated;
//   setHandler(path, function) - a reply computed from the request (the
//                                function runs on the server's thread).
// A reply may be delayed, withheld for good (the client times out), or
// broken off: the connection closed before any byte, or in the middle of the
// body; or held until another thread releases it (HeldReply), computed then
// or before.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

namespace tolvane::test {

class LocalHttpServer;
struct ScriptedReply;

// The release of a held reply. A handler that puts one in its reply has the
// server read the request, take the reply as computed and keep it with its
// connection until release() is called, from any thread (the reply then
// goes out after its delay, if it has one). A release that comes before the
// server kept the reply sends it at once. A reply whose client hung up, or
// whose server stopped, is dropped: nothing is sent.
class HeldReply
{
public:
    HeldReply() = default;
    // A hold whose reply is what `answerAtRelease` answers at the release,
    // on the server's thread, instead of the reply it came with, so that a
    // request held on its way is acted on only then (that reply may be
    // held again). A reply that is dropped is never computed.
    explicit HeldReply(std::function<ScriptedReply()> answerAtRelease);

    // Sends the reply; false when it was dropped (its client hung up or its
    // server stopped) or released already.
    bool release();

private:
    friend class LocalHttpServer;
    std::mutex m_mutex;
    bool m_released = false;
    bool m_dropped = false;
    // Set by the server while it keeps the reply: queues the sending on the
    // server's thread.
    std::function<void()> m_send;
    const std::function<ScriptedReply()> m_answerAtRelease;
};

using HeaderFields = QList<QPair<QByteArray, QByteArray>>;

struct RecordedRequest {
    QByteArray method;
    QByteArray target; // as on the request line: path and query
    QByteArray version;
    HeaderFields headers; // in the order received, names as sent
    QByteArray body;
    // The connection it came on: the server's connections counted from 0 in
    // the order it accepted them.
    int connection = -1;

    QByteArray path() const;
    QByteArray query() const;
    // The first field of the name (without regard to case); null when absent.
    QByteArray header(const QByteArray &name) const;
    // How many fields of the name arrived.
    int headerCount(const QByteArray &name) const;
};

struct ScriptedReply {
    enum class Action {
        Reply,            // the status line, fields and body
        Withhold,         // read the request and never answer
        CloseBeforeReply, // close the connection without a byte
        CloseMidBody,     // announce the whole body, send half, close
    };
    int status = 200;
    QByteArray body;
    HeaderFields headers; // besides Content-Length and Connection
    int delayMilliseconds = 0;
    Action action = Action::Reply;
    // When set, the reply waits for its release (HeldReply).
    std::shared_ptr<HeldReply> held;

    ScriptedReply &addHeader(const QByteArray &name, const QByteArray &value)
    {
        headers.append(qMakePair(name, value));
        return *this;
    }

    static ScriptedReply text(int status, const QByteArray &body, const QByteArray &contentType = "text/plain")
    {
        ScriptedReply reply;
        reply.status = status;
        reply.body = body;
        return reply.addHeader("Content-Type", contentType);
    }
};

class LocalHttpServer
{
public:
    enum class Scheme { Http, Https };
    // The dates of the HTTPS server's certificate: valid now, expired long
    // ago, or valid only from a date far ahead (signed by the test CA all
    // the same).
    enum class CertificateDates { Current, Expired, NotYetValid };

    // Starts listening; check isListening() (a test should ASSERT it).
    explicit LocalHttpServer(Scheme scheme = Scheme::Http, CertificateDates dates = CertificateDates::Current);
    // Stops the server; withheld, held and delayed replies are dropped.
    ~LocalHttpServer();
    LocalHttpServer(const LocalHttpServer &) = delete;
    LocalHttpServer &operator=(const LocalHttpServer &) = delete;

    bool isListening() const;
    // Why listening failed (empty when it did not).
    QString errorString() const;
    quint16 port() const;
    // "127.0.0.1:<port>"
    QString hostAndPort() const;
    // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>"
    QString baseUrl() const;
    // baseUrl() followed by the path.
    QString url(const QString &path) const;

    void setReply(const QByteArray &path, const ScriptedReply &reply);
    // Whether a connection stays open after a whole reply, as an HTTP/1.1
    // server may keep it (off by default); for the replies sent from now on.
    void setKeepsConnections(bool keep);
    void queueReplies(const QByteArray &path, const QList<ScriptedReply> &replies);
    void setHandler(const QByteArray &path, std::function<ScriptedReply(const RecordedRequest &)> handler);

    // Every request received so far, in order of arrival.
    QList<RecordedRequest> requests() const;
    int requestCount() const;
    // The newest request; an empty record when none came.
    RecordedRequest lastRequest() const;
    void clearRequests();
    // Waits (up to the time-out) until at least count requests arrived.
    bool waitForRequests(int count, int timeoutMilliseconds = 5000) const;

    // The PEM file of the test certificate authority that signed the HTTPS
    // server's certificate (for 127.0.0.1 and localhost). It and the
    // server's key are made once per test run with the openssl tool in a
    // temporary folder; empty when that failed.
    static QString testCertificateAuthorityFile();

    class Worker;

private:
    friend class Worker;
    // What the server does with a held reply (on its own thread).
    // Keeps a held reply with the function that queues its sending; true
    // when it was released already (it is then sent at once).
    static bool keep(HeldReply &held, std::function<void()> send);
    enum class HeldState { Kept, Released, Dropped };
    static HeldState heldState(HeldReply &held);
    static const std::function<ScriptedReply()> &answerAtRelease(const HeldReply &held);
    static void drop(HeldReply &held);

    std::unique_ptr<Worker> m_worker;
};

} // namespace tolvane::test
