// The synchronous HTTP client against the local test server: what goes out on
// the wire, replies of any status, transport failures with their codes, the
// reply size cap, HTTPS with and without the test CA, certificates outside
// their dates, the certificate exemption rule, the library set up ahead of
// the first request beside requests of other threads; requests of the main
// thread waiting in a local event loop that drops the user's input; requests
// cancelled from another thread; kept connections, each with one thread.
#include "platform/HttpClient.h"
#include "platform/MainThreadWaits.h"
#include "platform/ProgramExit.h"

#include "LocalHttpServer.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// The name lookups of this program: a name under "slow-lookup.test" is held
// as a resolver that gets no answer holds it, until the test lets it go (or
// 20 s pass), and then not found; every other name is looked up as usual.
// The program exports this function so that libcurl's lookups come here.
namespace {
std::mutex g_lookupMutex;
std::condition_variable g_lookupChanged;
int g_lookupsHeld = 0;
bool g_lookupsReleased = false;
} // namespace

extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **result)
{
    using Lookup = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const auto next = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && QByteArray(node).endsWith(".slow-lookup.test")) {
        std::unique_lock lock(g_lookupMutex);
        ++g_lookupsHeld;
        g_lookupChanged.notify_all();
        g_lookupChanged.wait_for(lock, std::chrono::seconds(20), [] { return g_lookupsReleased; });
        --g_lookupsHeld;
        return EAI_NONAME;
    }
    return next ? next(node, service, hints, result) : EAI_FAIL;
}

using tolvane::test::LocalHttpServer;
using tolvane::test::ScriptedReply;

namespace {

HttpRequest requestFor(const QString &url, const QByteArray &method = "GET")
{
    HttpRequest request;
    request.url = QUrl(url);
    request.method = method;
    return request;
}

// A server on 127.0.0.1, at a port of the system's choice, whose serving
// runs on a thread of its own until the server goes; the serving looks at
// stopping() at least every 100 ms. A derived server calls stop() first in
// its destructor, while the members its serving uses are still there.
class LoopbackServer
{
public:
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;
    // 0 when the server could not listen.
    int port() const { return m_port; }

protected:
    explicit LoopbackServer(int backlog)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener >= 0 && ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
            ::listen(m_listener, backlog) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
    }
    ~LoopbackServer()
    {
        stop();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    void start(std::function<void()> serve)
    {
        if (m_port != 0)
            m_thread = std::thread(std::move(serve));
    }
    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    bool stopping() const { return m_stop; }
    int listener() const { return m_listener; }

private:
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

class HttpClientTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_server.isListening()) << qPrintable(m_server.errorString()); }
    void TearDown() override
    {
        setHttpCAFile(QString());
        setHttpCertificateExemptionRule({});
    }

    LocalHttpServer m_server;
};

TEST_F(HttpClientTest, GetSendsTheFieldsAsGivenAndAnswersTheReply)
{
    ScriptedReply reply = ScriptedReply::text(200, "<ok/>", "text/xml");
    reply.addHeader("X-Reply", "one");
    m_server.setReply("/LabelService/status", reply);

    HttpRequest request = requestFor(m_server.url(QStringLiteral("/LabelService/status?inputString=a%20b")));
    request.setHeader("Tolvane-Account", "123456");
    request.setHeader("Tolvane-Partner", "first");
    request.setHeader("tolvane-partner", "second"); // replaces the first, keeps its place
    request.setHeader("X-Empty", "");

    HttpError error;
    const auto response = sendHttpRequest(request, &error);
    ASSERT_TRUE(response) << qPrintable(error.description);
    EXPECT_EQ(response->statusCode, 200);
    EXPECT_EQ(response->body, QByteArray("<ok/>"));
    EXPECT_EQ(response->header("content-type"), QByteArray("text/xml"));
    EXPECT_EQ(response->header("X-Reply"), QByteArray("one"));

    ASSERT_EQ(m_server.requestCount(), 1);
    const auto seen = m_server.lastRequest();
    EXPECT_EQ(seen.method, QByteArray("GET"));
    EXPECT_EQ(seen.path(), QByteArray("/LabelService/status"));
    EXPECT_EQ(seen.query(), QByteArray("inputString=a%20b"));
    EXPECT_EQ(seen.header("Tolvane-Account"), QByteArray("123456"));
    EXPECT_EQ(seen.headerCount("Tolvane-Partner"), 1);
    EXPECT_EQ(seen.header("Tolvane-Partner"), QByteArray("second"));
    EXPECT_EQ(seen.headerCount("X-Empty"), 1);
    EXPECT_EQ(seen.header("X-Empty"), QByteArray(""));
    EXPECT_EQ(seen.header("Host"), m_server.hostAndPort().toLatin1());
    EXPECT_EQ(seen.headerCount("Cookie"), 0);
    EXPECT_TRUE(seen.body.isEmpty());
}

TEST_F(HttpClientTest, PostSendsTheBodyWithTheGivenHostAndLength)
{
    m_server.setReply("/VPOServer/VpoHttpAdapter.aspx", ScriptedReply::text(200, "reply"));
    // A body above curl's 1 KB threshold for "Expect: 100-continue".
    const QByteArray body = QByteArray(3000, 'x') + "\0\x01\xff" + "end";
    HttpRequest request = requestFor(m_server.url(QStringLiteral("/VPOServer/VpoHttpAdapter.aspx")), "POST");
    request.body = body;
    request.setHeader("Content-Type", "application/octet-stream");
    request.setHeader("Host", "127.0.0.1");
    request.setHeader("Content-Length", QByteArray::number(body.size()));

    const auto response = sendHttpRequest(request);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, QByteArray("reply"));
    const auto seen = m_server.lastRequest();
    EXPECT_EQ(seen.method, QByteArray("POST"));
    EXPECT_EQ(seen.body, body);
    EXPECT_EQ(seen.header("Host"), QByteArray("127.0.0.1"));
    EXPECT_EQ(seen.headerCount("Host"), 1);
    EXPECT_EQ(seen.header("Content-Length"), QByteArray::number(body.size()));
    EXPECT_EQ(seen.headerCount("Content-Length"), 1);
    EXPECT_EQ(seen.headerCount("Expect"), 0);
    EXPECT_EQ(seen.header("Content-Type"), QByteArray("application/octet-stream"));
}

TEST_F(HttpClientTest, AnErrorStatusIsAReplyWithItsBody)
{
    m_server.setReply("/fail", ScriptedReply::text(500, "<Error>server fault</Error>"));
    const auto response = sendHttpRequest(requestFor(m_server.url(QStringLiteral("/fail"))));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode, 500);
    EXPECT_EQ(response->body, QByteArray("<Error>server fault</Error>"));

    // An unscripted path is the server's 404, again a reply.
    const auto missing = sendHttpRequest(requestFor(m_server.url(QStringLiteral("/nothing"))));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->statusCode, 404);
}

TEST_F(HttpClientTest, NoCookieIsKeptBetweenRequests)
{
    ScriptedReply reply = ScriptedReply::text(200, "set");
    reply.addHeader("Set-Cookie", "session=abc; Path=/");
    m_server.setReply("/cookie", reply);
    ASSERT_TRUE(sendHttpRequest(requestFor(m_server.url(QStringLiteral("/cookie")))));
    ASSERT_TRUE(sendHttpRequest(requestFor(m_server.url(QStringLiteral("/cookie")))));
    ASSERT_EQ(m_server.requestCount(), 2);
    for (const auto &seen : m_server.requests())
        EXPECT_EQ(seen.headerCount("Cookie"), 0);
}

TEST_F(HttpClientTest, ARequestCarriesNothingOfTheRequestsBeforeIt)
{
    // The client keeps curl's handles between requests: each one must go out
    // as it was asked, whatever the one before it set.
    m_server.setReply("/one", ScriptedReply::text(200, "one"));
    struct Step {
        QByteArray method;
        QByteArray body;
        QByteArray header; // "X-Step" value, empty for none
    };
    const Step steps[] = {
        {"POST", "first body", "post"},
        {"GET", {}, {}},
        {"PUT", "put body", "put"},
        {"GET", {}, {}},
        {"HEAD", {}, "head"},
        {"DELETE", {}, {}},
        {"GET", {}, {}},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.method.constData());
        HttpRequest request = requestFor(m_server.url(QStringLiteral("/one")), step.method);
        request.body = step.body;
        if (!step.header.isEmpty())
            request.setHeader("X-Step", step.header);
        if (step.method == "PUT")
            request.cancelled = std::make_shared<std::atomic<bool>>(false);
        HttpError error;
        const auto response = sendHttpRequest(request, &error);
        ASSERT_TRUE(response) << qPrintable(error.description);
        const auto seen = m_server.lastRequest();
        EXPECT_EQ(seen.method, step.method);
        EXPECT_EQ(seen.body, step.body);
        EXPECT_EQ(seen.headerCount("X-Step"), step.header.isEmpty() ? 0 : 1);
        EXPECT_EQ(seen.header("X-Step"), step.header);
        EXPECT_EQ(response->body, step.method == "HEAD" ? QByteArray() : QByteArray("one"));
    }
    EXPECT_EQ(m_server.requestCount(), int(std::size(steps)));
}

// A server on 127.0.0.1 that keeps every connection open after its reply,
// as an HTTP/1.1 server may, serving any number of connections at once, and
// records on which connection each request came (and the "X-Thread" field
// it carried, the sending thread's name in the tests that say it). With
// dropSecondRequest it
// behaves as a server that closed an idle connection just as the client
// sent on it: the second request of a connection is read and the connection
// closed without a byte of reply.
class KeepAliveServer : public LoopbackServer
{
public:
    struct Seen {
        int connection; // the connections counted from 0, in order of accepting
        QByteArray method;
        bool answered;
        QByteArray thread; // the "X-Thread" field; empty without one
    };

    explicit KeepAliveServer(bool dropSecondRequest = false) : LoopbackServer(8), m_drop(dropSecondRequest)
    {
        start([this] { serve(); });
    }
    ~KeepAliveServer() { stop(); }
    KeepAliveServer(const KeepAliveServer &) = delete;
    KeepAliveServer &operator=(const KeepAliveServer &) = delete;

    std::vector<Seen> seen() const
    {
        const std::lock_guard lock(m_mutex);
        return m_seen;
    }
    // Waits (up to five seconds) until the client closed the connection.
    bool waitUntilClosedByClient(int connection) const
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(5),
                                  [&] { return m_closedByClient.count(connection) > 0; });
    }
    bool closedByClient(int connection) const
    {
        const std::lock_guard lock(m_mutex);
        return m_closedByClient.count(connection) > 0;
    }

private:
    struct Open {
        int fd;
        int index;
        int requests = 0;
        QByteArray pending;
    };

    // Takes the complete requests of the connection; false once it is to be closed.
    bool answer(Open &open)
    {
        for (;;) {
            const qsizetype end = open.pending.indexOf("\r\n\r\n");
            if (end < 0)
                return true;
            const QByteArray head = open.pending.left(end);
            qsizetype length = 0;
            QByteArray thread;
            for (const QByteArray &line : head.split('\n')) {
                if (line.toLower().startsWith("content-length:"))
                    length = line.mid(15).trimmed().toLongLong();
                if (line.toLower().startsWith("x-thread:"))
                    thread = line.mid(9).trimmed();
            }
            if (open.pending.size() < end + 4 + length)
                return true;
            open.pending.remove(0, end + 4 + length);
            const bool drop = m_drop && open.requests == 1;
            ++open.requests;
            {
                const std::lock_guard lock(m_mutex);
                m_seen.push_back({open.index, head.left(head.indexOf(' ')), !drop, thread});
            }
            if (drop)
                return false;
            const QByteArray reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\nok";
            if (::send(open.fd, reply.constData(), size_t(reply.size()), MSG_NOSIGNAL) != reply.size())
                return false;
        }
    }

    void serve()
    {
        std::vector<Open> open;
        int accepted = 0;
        while (!stopping()) {
            std::vector<pollfd> fds{{listener(), POLLIN, 0}};
            for (const Open &o : open)
                fds.push_back({o.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 100) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int fd = ::accept(listener(), nullptr, nullptr);
                if (fd >= 0)
                    open.push_back({fd, accepted++, 0, {}});
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!fds[i].revents)
                    continue;
                Open &o = open[i - 1];
                char buffer[4096];
                const ssize_t n = ::recv(o.fd, buffer, sizeof buffer, 0);
                bool keep = n > 0;
                if (keep) {
                    o.pending.append(buffer, qsizetype(n));
                    keep = answer(o);
                }
                if (!keep) {
                    ::close(o.fd);
                    const std::lock_guard lock(m_mutex);
                    if (n <= 0)
                        m_closedByClient.insert(o.index);
                    o.fd = -1;
                    m_changed.notify_all();
                }
            }
            open.erase(std::remove_if(open.begin(), open.end(), [](const Open &o) { return o.fd < 0; }), open.end());
        }
        for (const Open &o : open)
            ::close(o.fd);
    }

    const bool m_drop;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Seen> m_seen;
    std::set<int> m_closedByClient;
};

TEST(HttpConnectionTest, GetsShareAKeptConnectionAndRequestsThatCanChargeOpenTheirOwn)
{
    // A GET may go on a connection an earlier GET left open (the sign-in's
    // GETs to one host save their TCP and TLS round trips). A request that
    // can charge never does, and its connection is closed after the reply:
    // had the server closed a kept one meanwhile, curl would send it again.
    KeepAliveServer server;
    ASSERT_NE(server.port(), 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/keep").arg(server.port());
    struct Step {
        QByteArray method;
        bool canCharge;
        bool ownConnection;
    };
    const Step steps[] = {
        {"GET", false, false}, {"GET", false, false}, {"POST", false, true},   {"HEAD", false, false},
        {"PUT", false, true},  {"GET", true, true},   {"DELETE", false, true}, {"GET", false, false},
    };
    for (const Step &step : steps) {
        HttpRequest request = requestFor(url, step.method);
        request.canCharge = step.canCharge;
        if (step.method == "POST" || step.method == "PUT")
            request.body = "<Buy/>";
        HttpError error;
        const auto response = sendHttpRequest(request, &error);
        ASSERT_TRUE(response) << step.method.constData() << " " << qPrintable(error.description);
    }
    const std::vector<KeepAliveServer::Seen> seen = server.seen();
    ASSERT_EQ(seen.size(), std::size(steps));
    const int kept = seen[0].connection;
    for (size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i].method, steps[i].method);
        if (!steps[i].ownConnection) {
            EXPECT_EQ(seen[i].connection, kept);
            continue;
        }
        // A connection of its own, which no other request used, closed by
        // the client once its reply came.
        EXPECT_NE(seen[i].connection, kept);
        EXPECT_EQ(
            std::count_if(seen.begin(), seen.end(), [&](const auto &s) { return s.connection == seen[i].connection; }),
            1);
        EXPECT_TRUE(server.waitUntilClosedByClient(seen[i].connection));
    }
    EXPECT_FALSE(server.closedByClient(kept));
}

TEST(HttpConnectionTest, ConnectionsStayWithOneThreadWhileThreadsSendAtOnce)
{
    // libcurl does not support a connection shared by threads that send at
    // once. Threads that send GETs to one server side by side: each thread's
    // GETs go on one connection it keeps, and no connection carries another
    // thread's request while its thread still sends.
    KeepAliveServer server;
    ASSERT_NE(server.port(), 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/keep").arg(server.port());
    constexpr int kThreads = 6;
    constexpr int kRequests = 30;
    std::atomic<int> ready{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // All begin together.
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            for (int i = 0; i < kRequests; ++i) {
                HttpRequest request = requestFor(url);
                request.setHeader("X-Thread", QByteArray::number(t));
                const auto response = sendHttpRequest(request);
                if (!response || response->body != "ok")
                    ++failed;
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(failed.load(), 0);
    const std::vector<KeepAliveServer::Seen> seen = server.seen();
    ASSERT_EQ(seen.size(), size_t(kThreads * kRequests));
    // Where each thread's last request came, in the server's order.
    std::map<QByteArray, size_t> lastOfThread;
    std::map<QByteArray, std::set<int>> connectionsOfThread;
    for (size_t i = 0; i < seen.size(); ++i) {
        lastOfThread[seen[i].thread] = i;
        connectionsOfThread[seen[i].thread].insert(seen[i].connection);
    }
    // A connection goes over to another thread only once the thread before
    // has sent its last request (a thread's connections pass on when it
    // ends).
    std::map<int, QByteArray> senderOfConnection;
    for (size_t i = 0; i < seen.size(); ++i) {
        const auto before = senderOfConnection.find(seen[i].connection);
        if (before != senderOfConnection.end() && before->second != seen[i].thread) {
            EXPECT_LT(lastOfThread[before->second], i)
                << "connection " << seen[i].connection << " carried a request of thread " << seen[i].thread.constData()
                << " while thread " << before->second.constData() << " still sent";
        }
        senderOfConnection[seen[i].connection] = seen[i].thread;
    }
    ASSERT_EQ(connectionsOfThread.size(), size_t(kThreads));
    for (const auto &[thread, connections] : connectionsOfThread)
        EXPECT_EQ(connections.size(), 1u)
            << "thread " << thread.constData() << " used " << connections.size() << " connections";
}

TEST(HttpConnectionTest, AGetOnAKeptConnectionTheServerClosedIsSentAgain)
{
    // The server reads the second request of each connection and closes it
    // without a reply. A GET sent there goes again on a new connection (a GET
    // changes nothing at the server); a POST never meets such a connection.
    KeepAliveServer server(true);
    ASSERT_NE(server.port(), 0);
    const QString url = QStringLiteral("http://127.0.0.1:%1/keep").arg(server.port());
    for (const QByteArray method : {"GET", "GET", "POST", "POST"}) {
        HttpRequest request = requestFor(url, method);
        request.body = method == "POST" ? QByteArray("<Buy/>") : QByteArray();
        HttpError error;
        const auto response = sendHttpRequest(request, &error);
        ASSERT_TRUE(response) << method.constData() << " " << qPrintable(error.description);
        EXPECT_EQ(response->body, QByteArray("ok"));
    }
    const std::vector<KeepAliveServer::Seen> seen = server.seen();
    ASSERT_EQ(seen.size(), 5u);
    // The second GET: dropped on the kept connection, answered on a new one.
    EXPECT_EQ(seen[1].method, QByteArray("GET"));
    EXPECT_EQ(seen[1].connection, seen[0].connection);
    EXPECT_FALSE(seen[1].answered);
    EXPECT_EQ(seen[2].method, QByteArray("GET"));
    EXPECT_NE(seen[2].connection, seen[0].connection);
    EXPECT_TRUE(seen[2].answered);
    // Each POST once, answered, on a connection of its own.
    for (size_t i : {3u, 4u}) {
        EXPECT_EQ(seen[i].method, QByteArray("POST"));
        EXPECT_TRUE(seen[i].answered);
        EXPECT_NE(seen[i].connection, seen[2].connection);
    }
    EXPECT_NE(seen[3].connection, seen[4].connection);
}

TEST_F(HttpClientTest, TransportFailuresAnswerNothingWithTheirCode)
{
    ScriptedReply withheld;
    withheld.action = ScriptedReply::Action::Withhold;
    m_server.setReply("/withheld", withheld);
    ScriptedReply closed;
    closed.action = ScriptedReply::Action::CloseBeforeReply;
    m_server.setReply("/closed", closed);
    ScriptedReply broken = ScriptedReply::text(200, QByteArray(4000, 'b'));
    broken.action = ScriptedReply::Action::CloseMidBody;
    m_server.setReply("/broken", broken);

    quint16 closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }

    struct Case {
        const char *name;
        QString url;
        int code;
    };
    const Case cases[] = {
        {"withheld reply", m_server.url(QStringLiteral("/withheld")), HttpErrorTimedOut},
        {"closed before reply", m_server.url(QStringLiteral("/closed")), HttpErrorNetworkConnectionLost},
        {"closed mid body", m_server.url(QStringLiteral("/broken")), HttpErrorNetworkConnectionLost},
        {"nobody listening", QStringLiteral("http://127.0.0.1:%1/").arg(closedPort), HttpErrorCannotConnectToHost},
        {"not http", QStringLiteral("ftp://127.0.0.1/file"), HttpErrorUnsupportedURL},
        {"no host", QStringLiteral("http:///path"), HttpErrorBadURL},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = requestFor(c.url);
        request.timeoutMilliseconds = 1000;
        QElapsedTimer clock;
        clock.start();
        HttpError error;
        EXPECT_FALSE(sendHttpRequest(request, &error));
        EXPECT_EQ(error.code, c.code) << qPrintable(error.description);
        EXPECT_FALSE(error.description.isEmpty());
        EXPECT_LT(clock.elapsed(), 10000);
    }
}

TEST_F(HttpClientTest, AReplyThatComesInsideTheTimeOutArrives)
{
    // A reply that comes after 300 ms is in time for a one-second time-out.
    ScriptedReply late = ScriptedReply::text(200, "late");
    late.delayMilliseconds = 300;
    m_server.setReply("/late", late);
    HttpRequest request = requestFor(m_server.url(QStringLiteral("/late")));
    request.timeoutMilliseconds = 1000;
    HttpError error;
    const auto response = sendHttpRequest(request, &error);
    ASSERT_TRUE(response) << qPrintable(error.description);
    EXPECT_EQ(response->body, QByteArray("late"));
}

TEST_F(HttpClientTest, RequestsSentWhileOtherThreadsPrepareTheClientAllArrive)
{
    // Each test runs in a process of its own: the library is set up here,
    // by whichever of these threads comes first, while the others wait.
    m_server.setReply("/ready", ScriptedReply::text(200, "ready"));
    constexpr int kThreads = 4;
    std::atomic<int> prepared{0};
    std::atomic<int> answered{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            if (prepareHttpClient())
                ++prepared;
        });
        threads.emplace_back([&] {
            const auto response = sendHttpRequest(requestFor(m_server.url(QStringLiteral("/ready"))));
            if (response && response->statusCode == 200 && response->body == "ready")
                ++answered;
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(prepared.load(), kThreads);
    EXPECT_EQ(answered.load(), kThreads);
    EXPECT_EQ(m_server.requestCount(), kThreads);
    EXPECT_TRUE(prepareHttpClient());
}

// ---- Waiting in the event loop -------------------------------------------

namespace {

class HttpEventLoopWaitTest : public HttpClientTest
{
protected:
    void SetUp() override
    {
        HttpClientTest::SetUp();
        ScriptedReply late = ScriptedReply::text(200, "late");
        late.delayMilliseconds = 400;
        m_server.setReply("/late", late);
    }
    void TearDown() override
    {
        setHttpRequestsWaitInEventLoop(false);
        HttpClientTest::TearDown();
    }
    std::optional<HttpResponse> sendLate(HttpError *error)
    {
        return sendHttpRequest(requestFor(m_server.url(QStringLiteral("/late"))), error);
    }
};

// Records the types of the events it receives.
class EventRecorder : public QObject
{
public:
    QList<QEvent::Type> seen;

protected:
    bool event(QEvent *event) override
    {
        seen.append(event->type());
        return true;
    }
};

} // namespace

TEST_F(HttpEventLoopWaitTest, TheMainThreadTurnsItsEventLoopOnlyWhenAsked)
{
    for (const bool turning : {false, true}) {
        SCOPED_TRACE(turning ? "waiting in the event loop" : "waiting in place");
        setHttpRequestsWaitInEventLoop(turning);
        EXPECT_EQ(httpRequestsWaitInEventLoop(), turning);
        bool ran = false;
        bool ranDuringRequest = false;
        QTimer::singleShot(0, [&] {
            ran = true;
            ranDuringRequest = httpRequestInProgress();
        });
        HttpError error;
        const auto response = sendLate(&error);
        ASSERT_TRUE(response) << qPrintable(error.description);
        EXPECT_EQ(response->body, QByteArray("late"));
        EXPECT_EQ(ran, turning);
        EXPECT_EQ(ranDuringRequest, turning);
        EXPECT_FALSE(httpRequestInProgress());
        // The timer of the request that waited in place runs now.
        QCoreApplication::processEvents();
        EXPECT_TRUE(ran);
    }
}

TEST_F(HttpEventLoopWaitTest, UserInputIsDroppedWhileTheReplyIsOutAndOtherEventsArrive)
{
    setHttpRequestsWaitInEventLoop(true);
    EventRecorder target;
    const auto sendAll = [&target] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier);
        QCoreApplication::sendEvent(&target, &key);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(&target, &press);
        QEvent shortcut(QEvent::Shortcut);
        QCoreApplication::sendEvent(&target, &shortcut);
        QEvent other(QEvent::User);
        QCoreApplication::sendEvent(&target, &other);
    };
    QTimer::singleShot(0, sendAll);
    HttpError error;
    ASSERT_TRUE(sendLate(&error)) << qPrintable(error.description);
    EXPECT_EQ(target.seen, QList<QEvent::Type>{QEvent::User});

    // Once the reply is in, input arrives again.
    target.seen.clear();
    sendAll();
    EXPECT_EQ(target.seen,
              (QList<QEvent::Type>{QEvent::KeyPress, QEvent::MouseButtonPress, QEvent::Shortcut, QEvent::User}));
}

// The Quit command's shortcut is no input to drop: during the wait it asks
// for the program's stop, which is held until the wait has returned with its
// reply, and the command itself does not run inside the wait. The shortcut
// of another command, or of a Quit that is disabled, is dropped as other
// input is; outside a wait the shortcut is the command's own as ever.
TEST_F(HttpEventLoopWaitTest, TheQuitShortcutDuringTheWaitIsAStopHeldUntilTheReply)
{
    setHttpRequestsWaitInEventLoop(true);
    const auto pressQuit = [](QAction &action) {
        QShortcutEvent shortcut(QKeySequence(QStringLiteral("Ctrl+Q")), 1);
        QCoreApplication::sendEvent(&action, &shortcut);
    };
    struct Case {
        const char *name;
        QAction::MenuRole role;
        bool enabled;
        bool stops;
    };
    const Case cases[] = {
        {"Quit", QAction::QuitRole, true, true},
        {"another command", QAction::NoRole, true, false},
        {"a disabled Quit", QAction::QuitRole, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAction action;
        action.setMenuRole(c.role);
        action.setEnabled(c.enabled);
        int triggered = 0;
        QObject::connect(&action, &QAction::triggered, [&triggered] { ++triggered; });
        bool stopAskedInside = false;
        int waitsAtTheKey = -1;
        QTimer::singleShot(0, [&] {
            waitsAtTheKey = mainThreadWaitCount();
            pressQuit(action);
            stopAskedInside = programExitRequested();
        });
        HttpError error;
        const auto response = sendLate(&error);
        const bool stopAsked = programExitRequested();
        // Forgotten before the held stop's turn comes: the test goes on.
        resetProgramExitForTesting();
        ASSERT_TRUE(response) << qPrintable(error.description);
        EXPECT_EQ(response->body, QByteArray("late"));
        EXPECT_EQ(waitsAtTheKey, 1);
        EXPECT_EQ(stopAskedInside, c.stops);
        EXPECT_EQ(stopAsked, c.stops);
        EXPECT_EQ(triggered, 0);
        QCoreApplication::processEvents();
    }

    QAction quit;
    quit.setMenuRole(QAction::QuitRole);
    int triggered = 0;
    QObject::connect(&quit, &QAction::triggered, [&triggered] { ++triggered; });
    pressQuit(quit);
    EXPECT_EQ(triggered, 1);
    EXPECT_FALSE(programExitRequested());
}

// A window that was open when the wait began takes no input; one opened
// during the wait (an alert) does, so it can be answered, and the request
// still returns with its reply.
TEST_F(HttpEventLoopWaitTest, AWindowOpenedDuringTheWaitTakesInputAndOneOpenBeforeDoesNot)
{
    setHttpRequestsWaitInEventLoop(true);
    class WindowRecorder : public QWindow
    {
    public:
        QList<QEvent::Type> seen;

    protected:
        bool event(QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonPress ||
                event->type() == QEvent::Close)
                seen.append(event->type());
            return QWindow::event(event);
        }
    };
    const auto sendInput = [](QWindow *window) {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &key);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(window, &press);
    };
    WindowRecorder before;
    before.create();
    std::unique_ptr<WindowRecorder> during;
    QTimer::singleShot(100, [&] {
        during = std::make_unique<WindowRecorder>();
        during->create();
        sendInput(during.get());
        sendInput(&before);
    });
    HttpError error;
    const auto response = sendLate(&error);
    ASSERT_TRUE(response) << qPrintable(error.description);
    EXPECT_EQ(response->body, QByteArray("late"));
    ASSERT_TRUE(during);
    EXPECT_EQ(during->seen, (QList<QEvent::Type>{QEvent::KeyPress, QEvent::MouseButtonPress}));
    EXPECT_TRUE(before.seen.isEmpty());
}

// The wait is one of the main thread's waits: work held for its end runs
// after it, never inside; the wait ends with its reply.
TEST_F(HttpEventLoopWaitTest, TheWaitIsCountedAndWorkHeldForItsEndRunsAfterIt)
{
    setHttpRequestsWaitInEventLoop(true);
    bool heldWorkRan = false;
    bool heldWorkRanInside = false;
    int waitsSeen = 0;
    QTimer::singleShot(50, [&] {
        waitsSeen = mainThreadWaitCount();
        afterCurrentWait([&] {
            heldWorkRan = true;
            heldWorkRanInside = mainThreadIsWaiting();
        });
    });
    // A loop of its own that the work of the wait turns and ends (as an
    // alert does) does not end the wait.
    QTimer::singleShot(100, [] {
        QEventLoop inner;
        QTimer::singleShot(10, &inner, &QEventLoop::quit);
        inner.exec();
    });
    QElapsedTimer clock;
    clock.start();
    HttpError error;
    const auto response = sendLate(&error);
    ASSERT_TRUE(response) << qPrintable(error.description);
    EXPECT_EQ(response->body, QByteArray("late"));
    EXPECT_GE(clock.elapsed(), 350);
    EXPECT_EQ(waitsSeen, 1);
    EXPECT_FALSE(heldWorkRan);
    EXPECT_EQ(mainThreadWaitCount(), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(heldWorkRan);
    EXPECT_FALSE(heldWorkRanInside);
}

TEST_F(HttpEventLoopWaitTest, BackgroundRequestsLetInputThroughButRequestsStartedInsideThemDoNot)
{
    setHttpRequestsWaitInEventLoop(true);
    EventRecorder target;
    const auto press = [&target] {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_P, Qt::ControlModifier);
        QCoreApplication::sendEvent(&target, &key);
    };
    // A request the user's input would start inside the background one: it
    // drops input while it waits, and the background wait lets it through
    // again afterwards.
    int keysDuringNested = -1;
    QTimer::singleShot(0, [&] {
        press();
        QTimer::singleShot(0, [&] {
            press();
            keysDuringNested = int(target.seen.size());
        });
        HttpError error;
        EXPECT_TRUE(sendLate(&error)) << qPrintable(error.description);
        press();
    });
    {
        HttpBackgroundRequests background;
        HttpError error;
        ASSERT_TRUE(sendLate(&error)) << qPrintable(error.description);
    }
    EXPECT_EQ(keysDuringNested, 1);
    EXPECT_EQ(target.seen, (QList<QEvent::Type>{QEvent::KeyPress, QEvent::KeyPress}));

    // Without the guard, input is dropped again.
    target.seen.clear();
    QTimer::singleShot(0, press);
    HttpError error;
    ASSERT_TRUE(sendLate(&error)) << qPrintable(error.description);
    EXPECT_TRUE(target.seen.isEmpty());
}

TEST_F(HttpEventLoopWaitTest, FailuresAndRequestsOfOtherThreadsAnswerAsBefore)
{
    setHttpRequestsWaitInEventLoop(true);
    // A failure on the main thread carries its code out of the wait.
    HttpError error;
    EXPECT_FALSE(sendHttpRequest(requestFor(QStringLiteral("ftp://127.0.0.1/")), &error));
    EXPECT_EQ(error.code, HttpErrorUnsupportedURL);
    ScriptedReply gone;
    gone.action = ScriptedReply::Action::CloseBeforeReply;
    m_server.setReply("/gone", gone);
    EXPECT_FALSE(sendHttpRequest(requestFor(m_server.url(QStringLiteral("/gone"))), &error));
    EXPECT_EQ(error.code, HttpErrorNetworkConnectionLost);

    // Another thread waits in place: the main thread's loop is not turned.
    bool inProgressSeen = true;
    std::optional<HttpResponse> response;
    std::thread other([&] {
        HttpError failure;
        response = sendLate(&failure);
        inProgressSeen = httpRequestInProgress();
    });
    other.join();
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body, QByteArray("late"));
    EXPECT_FALSE(inProgressSeen);
}

namespace {

// A server on 127.0.0.1 that answers one connection by sending `head` and
// then `drip` one byte every 100 ms, so that the connection is never idle
// for long and yet the reply takes far longer than any time-out of the tests.
class DrippingServer : public LoopbackServer
{
public:
    DrippingServer(QByteArray head, QByteArray drip)
        : LoopbackServer(1), m_head(std::move(head)), m_drip(std::move(drip))
    {
        start([this] { serve(); });
    }
    ~DrippingServer() { stop(); }
    DrippingServer(const DrippingServer &) = delete;
    DrippingServer &operator=(const DrippingServer &) = delete;

private:
    void serve()
    {
        pollfd waiting{listener(), POLLIN, 0};
        while (!stopping() && ::poll(&waiting, 1, 50) == 0) {}
        if (stopping())
            return;
        const int connection = ::accept(listener(), nullptr, nullptr);
        if (connection < 0)
            return;
        // The request, up to the end of its header (its body is not needed).
        QByteArray request;
        char buffer[4096];
        while (!stopping() && !request.contains("\r\n\r\n")) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 50) <= 0)
                continue;
            const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, qsizetype(n));
        }
        bool open = ::send(connection, m_head.constData(), size_t(m_head.size()), MSG_NOSIGNAL) == m_head.size();
        for (qsizetype i = 0; open && !stopping() && i < m_drip.size(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            open = ::send(connection, m_drip.constData() + i, 1, MSG_NOSIGNAL) == 1;
        }
        ::close(connection);
    }

    QByteArray m_head, m_drip;
};

} // namespace

TEST_F(HttpClientTest, ARequestEndsWithinItsTimeOutWhateverTheServerSends)
{
    // Servers that keep the connection busy, a byte at a time, for 30 s:
    // the request still ends as timed out when its time-out has passed,
    // GET and POST alike.
    const QByteArray body(300, 'd');
    struct Case {
        const char *name;
        QByteArray head, drip;
    } cases[] = {
        {"body dripped", "HTTP/1.1 200 OK\r\nContent-Length: 300\r\n\r\n", body},
        {"header dripped", QByteArray(),
         "HTTP/1.1 200 OK\r\nX-Slow: " + QByteArray(280, 'h') + "\r\nContent-Length: 0\r\n\r\n"},
    };
    for (const Case &c : cases) {
        for (const char *method : {"GET", "POST"}) {
            SCOPED_TRACE(std::string(c.name) + " " + method);
            DrippingServer server(c.head, c.drip);
            ASSERT_NE(server.port(), 0);
            HttpRequest request = requestFor(QStringLiteral("http://127.0.0.1:%1/slow").arg(server.port()), method);
            if (QByteArray(method) == "POST")
                request.body = "x=1";
            request.timeoutMilliseconds = 1500;
            QElapsedTimer clock;
            clock.start();
            HttpError error;
            EXPECT_FALSE(sendHttpRequest(request, &error));
            EXPECT_EQ(error.code, HttpErrorTimedOut) << qPrintable(error.description);
            // Well before the drip would have ended.
            EXPECT_LT(clock.elapsed(), 15000);
        }
    }
}

TEST_F(HttpClientTest, ACancelledRequestEndsAtOnceWhateverItsTimeOut)
{
    // A server that never answers, and a flag set from another thread while
    // the request waits; the request's own time-out is a minute.
    ScriptedReply silent;
    silent.action = ScriptedReply::Action::Withhold;
    m_server.setReply("/silent", silent);
    HttpRequest request = requestFor(m_server.url(QStringLiteral("/silent")), "POST");
    request.body = "<CompleteSale/>";
    request.timeoutMilliseconds = 60000;
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    request.cancelled = cancelled;
    std::thread canceller([&] {
        if (m_server.waitForRequests(1))
            cancelled->store(true);
    });
    QElapsedTimer clock;
    clock.start();
    HttpError error;
    EXPECT_FALSE(sendHttpRequest(request, &error));
    canceller.join();
    EXPECT_EQ(error.code, HttpErrorCancelled) << qPrintable(error.description);
    EXPECT_LT(clock.elapsed(), 30000);

    // Cancelled before it starts: nothing is sent.
    m_server.clearRequests();
    EXPECT_FALSE(sendHttpRequest(request, &error));
    EXPECT_EQ(error.code, HttpErrorCancelled);
    EXPECT_EQ(m_server.requestCount(), 0);
    // A flag that stays false changes nothing.
    m_server.setReply("/ok", ScriptedReply::text(200, "ok"));
    HttpRequest plain = requestFor(m_server.url(QStringLiteral("/ok")));
    plain.cancelled = std::make_shared<std::atomic<bool>>(false);
    const auto response = sendHttpRequest(plain, &error);
    ASSERT_TRUE(response) << qPrintable(error.description);
    EXPECT_EQ(response->body, QByteArray("ok"));
}

TEST(HttpNameLookupTest, AStopOrTheTimeOutDuringANameLookupEndsTheRequestAtOnce)
{
    {
        const std::lock_guard lock(g_lookupMutex);
        g_lookupsReleased = false;
    }
    struct Case {
        const char *name;
        bool cancel;
        int expectedCode;
    };
    const Case cases[] = {
        {"stopped", true, HttpErrorCancelled},
        {"timed-out", false, HttpErrorTimedOut},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request = requestFor(QStringLiteral("http://%1.slow-lookup.test/").arg(QLatin1String(c.name)));
        request.timeoutMilliseconds = c.cancel ? 60000 : 300;
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        request.cancelled = cancelled;
        QElapsedTimer sinceStop;
        std::thread canceller([&] {
            if (!c.cancel)
                return;
            std::unique_lock lock(g_lookupMutex);
            g_lookupChanged.wait_for(lock, std::chrono::seconds(10), [] { return g_lookupsHeld > 0; });
            sinceStop.start();
            cancelled->store(true);
        });
        QElapsedTimer clock;
        clock.start();
        HttpError error;
        EXPECT_FALSE(sendHttpRequest(request, &error));
        const qint64 elapsed = clock.elapsed();
        canceller.join();
        EXPECT_EQ(error.code, c.expectedCode) << qPrintable(error.description);
        // The lookup is still held (for up to 20 s): the request did not wait
        // for it. Curl looks at a stop about once a second.
        if (c.cancel)
            EXPECT_LT(sinceStop.elapsed(), 5000);
        else
            EXPECT_LT(elapsed, 5000);
    }
    // The held lookups end; curl's threads that asked for them end by
    // themselves.
    const std::lock_guard lock(g_lookupMutex);
    g_lookupsReleased = true;
    g_lookupChanged.notify_all();
}

TEST_F(HttpClientTest, AReplyLargerThanTheCapFails)
{
    m_server.setReply("/big", ScriptedReply::text(200, QByteArray(5000, 'z')));
    HttpRequest request = requestFor(m_server.url(QStringLiteral("/big")));
    request.maxReplySize = 4999;
    HttpError error;
    EXPECT_FALSE(sendHttpRequest(request, &error));
    EXPECT_EQ(error.code, HttpErrorDataLengthExceedsMaximum);

    request.maxReplySize = 5000;
    const auto response = sendHttpRequest(request, &error);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body.size(), 5000);
}

TEST_F(HttpClientTest, AHeaderWithALineBreakIsRefusedBeforeSending)
{
    const QByteArray values[] = {"a\r\nCookie: stolen=1", "a\nX: y", "a\rb"};
    for (const QByteArray &value : values) {
        HttpRequest request = requestFor(m_server.url(QStringLiteral("/x")));
        request.setHeader("Tolvane-Account", value);
        HttpError error;
        EXPECT_FALSE(sendHttpRequest(request, &error));
        EXPECT_EQ(error.code, HttpErrorBadURL);
    }
    HttpRequest badName = requestFor(m_server.url(QStringLiteral("/x")));
    badName.setHeader("X-A: b\r\nX-C", "d");
    EXPECT_FALSE(sendHttpRequest(badName));
    EXPECT_EQ(m_server.requestCount(), 0);
}

class HttpsClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_server.isListening()) << qPrintable(m_server.errorString());
        m_server.setReply("/secure", ScriptedReply::text(200, "secret reply"));
    }
    void TearDown() override
    {
        setHttpCAFile(QString());
        setHttpCertificateExemptionRule({});
    }

    LocalHttpServer m_server{LocalHttpServer::Scheme::Https};
};

TEST_F(HttpsClientTest, WorksWithTheTestCAAndFailsClearlyWithoutIt)
{
    const QString url = m_server.url(QStringLiteral("/secure"));

    HttpError error;
    EXPECT_FALSE(sendHttpRequest(requestFor(url), &error));
    EXPECT_EQ(error.code, HttpErrorServerCertificateUntrusted);
    EXPECT_TRUE(error.description.contains(QStringLiteral("certificate"))) << qPrintable(error.description);
    EXPECT_TRUE(error.description.contains(QStringLiteral("127.0.0.1"))) << qPrintable(error.description);
    EXPECT_EQ(m_server.requestCount(), 0);

    setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
    const auto response = sendHttpRequest(requestFor(url), &error);
    ASSERT_TRUE(response) << qPrintable(error.description);
    EXPECT_EQ(response->body, QByteArray("secret reply"));
    EXPECT_EQ(m_server.requestCount(), 1);
}

TEST_F(HttpsClientTest, EachRequestIsCheckedAsItsOwnSettingsSayWhateverCameBefore)
{
    // The client keeps curl's handles, with their TLS sessions and
    // certificate stores, between requests: none may let a later request
    // through a check its own settings make.
    const QString url = m_server.url(QStringLiteral("/secure"));
    const QString authority = LocalHttpServer::testCertificateAuthorityFile();
    struct Step {
        QString caFile;
        QString exemptHost;
        int code;
    };
    const Step steps[] = {
        {authority, {}, 0},
        {{}, {}, HttpErrorServerCertificateUntrusted},
        {authority, {}, 0},
        {{}, QStringLiteral("127.0.0.1"), 0},
        {{}, {}, HttpErrorServerCertificateUntrusted},
        {authority, {}, 0},
    };
    int answered = 0;
    for (const Step &step : steps) {
        SCOPED_TRACE(testing::Message() << "CA " << qPrintable(step.caFile) << " exempt "
                                        << qPrintable(step.exemptHost));
        setHttpCAFile(step.caFile);
        const QString exempt = step.exemptHost;
        setHttpCertificateExemptionRule([exempt](const QString &host) { return !exempt.isEmpty() && host == exempt; });
        HttpError error;
        const auto response = sendHttpRequest(requestFor(url), &error);
        EXPECT_EQ(bool(response), step.code == 0) << qPrintable(error.description);
        EXPECT_EQ(error.code, step.code) << qPrintable(error.description);
        if (response) {
            ++answered;
            EXPECT_EQ(response->body, QByteArray("secret reply"));
        }
    }
    EXPECT_EQ(m_server.requestCount(), answered);
}

TEST(HttpsCertificateDatesTest, ACertificateOutsideItsDatesIsADateErrorOnlyWhenItsIssuerIsTrusted)
{
    using Dates = LocalHttpServer::CertificateDates;
    struct Case {
        Dates dates;
        bool trustedIssuer;
        int code;
    };
    const Case cases[] = {
        {Dates::Expired, true, HttpErrorServerCertificateHasBadDate},
        {Dates::NotYetValid, true, HttpErrorServerCertificateHasBadDate},
        // An unknown issuer is found before the dates are looked at.
        {Dates::Expired, false, HttpErrorServerCertificateUntrusted},
        {Dates::Current, true, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.dates) << " trusted " << c.trustedIssuer);
        LocalHttpServer server(LocalHttpServer::Scheme::Https, c.dates);
        ASSERT_TRUE(server.isListening()) << qPrintable(server.errorString());
        server.setReply("/secure", ScriptedReply::text(200, "secret reply"));
        setHttpCAFile(c.trustedIssuer ? LocalHttpServer::testCertificateAuthorityFile() : QString());
        HttpError error;
        const auto response = sendHttpRequest(requestFor(server.url(QStringLiteral("/secure"))), &error);
        setHttpCAFile(QString());
        EXPECT_EQ(bool(response), c.code == 0) << qPrintable(error.description);
        EXPECT_EQ(error.code, c.code) << qPrintable(error.description);
        EXPECT_EQ(server.requestCount(), c.code == 0 ? 1 : 0);
        if (c.code == HttpErrorServerCertificateHasBadDate) {
            EXPECT_TRUE(error.description.contains(QStringLiteral("127.0.0.1"))) << qPrintable(error.description);
        }
    }
}

// The authority of the environment (TOLVANE_TEST_CA_FILE, the stand-ins')
// is trusted only for the hosts that the test-authority rule names; without
// a rule, for none.
TEST_F(HttpsClientTest, TheEnvironmentsAuthorityIsTrustedOnlyForTheHostsOfTheRule)
{
    const QString port = QString::number(QUrl(m_server.baseUrl()).port());
    setHttpConnectToForTesting({QStringLiteral("localhost:%1:127.0.0.1:%1").arg(port)});
    const QByteArray before = qgetenv("TOLVANE_TEST_CA_FILE");
    forgetHttpCAFileForTesting();
    struct Case {
        const char *ruleHost; // nullptr: no rule
        const char *host;
        bool authorityInEnvironment;
        bool trusted;
    };
    const Case cases[] = {
        {nullptr, "127.0.0.1", true, false},      {"127.0.0.1", "127.0.0.1", true, true},
        {"127.0.0.1", "localhost", true, false},  {"localhost", "localhost", true, true},
        {"127.0.0.1", "127.0.0.1", false, false},
    };
    int answered = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "rule " << (c.ruleHost ? c.ruleHost : "(none)") << ", host " << c.host
                                        << (c.authorityInEnvironment ? "" : ", no authority"));
        if (c.authorityInEnvironment)
            qputenv("TOLVANE_TEST_CA_FILE", QFile::encodeName(LocalHttpServer::testCertificateAuthorityFile()));
        else
            qunsetenv("TOLVANE_TEST_CA_FILE");
        if (c.ruleHost) {
            const QString ruleHost = QString::fromLatin1(c.ruleHost);
            setHttpTestAuthorityRule([ruleHost](const QString &host) { return host == ruleHost; });
        } else {
            setHttpTestAuthorityRule({});
        }
        HttpError error;
        const auto response = sendHttpRequest(
            requestFor(QStringLiteral("https://%1:%2/secure").arg(QString::fromLatin1(c.host), port)), &error);
        EXPECT_EQ(bool(response), c.trusted) << qPrintable(error.description);
        if (response) {
            ++answered;
            EXPECT_EQ(response->body, QByteArray("secret reply"));
        } else {
            EXPECT_EQ(error.code, HttpErrorServerCertificateUntrusted) << qPrintable(error.description);
        }
    }
    EXPECT_EQ(m_server.requestCount(), answered);
    if (before.isNull())
        qunsetenv("TOLVANE_TEST_CA_FILE");
    else
        qputenv("TOLVANE_TEST_CA_FILE", before);
    setHttpTestAuthorityRule({});
    setHttpConnectToForTesting({});
}

TEST_F(HttpsClientTest, OnlyHostsOfTheExemptionRuleGoUnchecked)
{
    const QString url = m_server.url(QStringLiteral("/secure"));
    setHttpCertificateExemptionRule([](const QString &host) { return host == QStringLiteral("dev.invalid"); });
    HttpError error;
    EXPECT_FALSE(sendHttpRequest(requestFor(url), &error));
    EXPECT_EQ(error.code, HttpErrorServerCertificateUntrusted);

    setHttpCertificateExemptionRule([](const QString &host) { return host == QStringLiteral("127.0.0.1"); });
    const auto response = sendHttpRequest(requestFor(url), &error);
    ASSERT_TRUE(response) << qPrintable(error.description);
    EXPECT_EQ(response->body, QByteArray("secret reply"));
}

} // namespace
