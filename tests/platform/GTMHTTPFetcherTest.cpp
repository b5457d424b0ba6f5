// GTMHTTPFetcher against the local HTTP and HTTPS servers: one completion
// per fetch with the body and the error of the right domain, the redirect
// rules, the retry schedule (on a fake timer, so no test waits it out),
// stopping (also while an attempt is out, and at the program's end),
// failures to begin, the reply size cap, the notifications and the shared
// cookie store (FetcherCookiesTest.cpp has its rules); no completion inside
// a wait of the main thread.
#include "platform/GTMHTTPFetcher.h"
#include "platform/MainThreadWaits.h"

#include "EventLoopWait.h"
#include "LocalHttpServer.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

using namespace tolvane::test;

namespace {

// Turns the event loop for the given time with a condition that never holds, so that a completion
// or notice that comes late, or twice, has its chance to run before the checks after it; what
// waitUntil answers is not looked at.
void spin(int milliseconds)
{
    waitUntil([] { return false; }, milliseconds);
}

// The waits asked of the retry timer; each fires on the next pass of the
// event loop unless the test fires it by hand.
struct RetryTimerLog {
    // Seconds asked of each start, in the order asked; the retry tests compare the first with the
    // fetcher's minimum and each later one with twice the one before.
    QList<double> intervals;
    // When false, start holds the callback in pending instead of queuing it, so that a test can
    // stop the fetcher while its retry delay is running.
    bool autoFire = true;
    // How many times cancel was called, across every timer the factory made for this test.
    int cancelled = 0;
    // The held callback while autoFire is false; cancel empties it, so a stopped delay can never
    // fire later.
    std::function<void()> pending;
};

// A GTMRetryTimer that never waits out the seconds it is given: it logs them in the fixture's
// RetryTimerLog and fires at once on a later pass of the loop, or holds the callback for the test.
class FakeRetryTimer : public GTMRetryTimer
{
public:
    explicit FakeRetryTimer(RetryTimerLog *log) : m_log(log) {}
    // Called by the fetcher for each retry delay; nothing is waited, so a schedule that climbs to
    // 600 seconds runs through in a few passes of the event loop.
    void start(double seconds, std::function<void()> fire) override
    {
        // Logged before firing, so the log is complete even when the callback starts the next
        // attempt at once.
        m_log->intervals.append(seconds);
        // Queued with m_context as the context object, so a fire still queued when this timer is
        // destroyed is dropped with it instead of running.
        if (m_log->autoFire)
            QTimer::singleShot(0, &m_context, std::move(fire));
        else
            m_log->pending = std::move(fire);
    }
    void cancel() override
    {
        // Counted even when nothing is pending; StopDuringTheWaitEndsSilently expects exactly one
        // cancel from its first stop.
        ++m_log->cancelled;
        m_log->pending = nullptr;
    }

private:
    // Not owned: it is the fixture's timers, handed over by the factory set in SetUp.
    RetryTimerLog *m_log;
    // Kept only as the context of the queued fires, tying them to this timer's lifetime.
    QObject m_context;
};

// What the completion of one fetch left behind; calls lets a test tell no completion from one and
// from more than one.
struct Outcome {
    int calls = 0;
    QByteArray data;
    std::optional<GTMFetcherError> error;
    // The fetcher's statusCode read inside the completion; -1 means the completion never ran.
    // After a 503 and a timed-out retry it still reads 503.
    int statusInCompletion = -1;
};

// Each test starts with an empty cookie store, the test authority's certificates, retry timers
// that log instead of waiting, and every fetcher notice of the four kinds recorded by name, in the
// order posted.
class FetcherTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cookie store is one for the whole process, so a cookie from an earlier test would
        // otherwise reach the servers here.
        clearHttpCookieStore();
        setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
        // The factory captures this, so every retry timer a fetcher makes in this test logs into
        // this test's timers; TearDown takes it away again.
        GTMHTTPFetcher::setRetryTimerFactoryForTesting([this] { return std::make_unique<FakeRetryTimer>(&timers); });
        // Each notice of the four kinds appends its name to posted; the handles are kept in
        // observers for the life of the fixture.
        for (const QString &name :
             {kGTMHTTPFetcherStartedNotification, kGTMHTTPFetcherStoppedNotification,
              kGTMHTTPFetcherRetryDelayStartedNotification, kGTMHTTPFetcherRetryDelayStoppedNotification})
            observers.push_back(NotificationCenter::defaultCenter().addObserver(
                name, [this](const Notification &n) { posted.append(n.name); }));
    }
    // Undoes the settings that single tests change: the connect-to list, the certificate
    // exemption, the timer factory and synchronous requests that turn the event loop.
    void TearDown() override
    {
        setHttpConnectToForTesting({});
        setHttpCertificateExemptionRule({});
        GTMHTTPFetcher::setRetryTimerFactoryForTesting(nullptr);
        setHttpRequestsWaitInEventLoop(false);
    }

    // A request with the given method and body; an empty body is the default.
    static HttpRequest request(const QString &url, const QByteArray &method = "GET", const QByteArray &body = {})
    {
        HttpRequest r;
        r.url = QUrl(url);
        r.method = method;
        r.body = body;
        return r;
    }
    // Starts a fetch whose completion fills the outcome; the test keeps no
    // reference to the fetcher.
    bool start(const HttpRequest &r, Outcome &outcome, bool retry = false,
               const std::function<void(GTMHTTPFetcher &)> &configure = {})
    {
        // The test's only reference to the fetcher ends when start returns, so each of these
        // fetches relies on the fetch keeping its fetcher alive until it completes.
        auto fetcher = GTMHTTPFetcher::fetcherWithRequest(r);
        // Off unless asked, so a status error ends the fetch on its first reply.
        fetcher->setRetryEnabled(retry);
        // Runs before beginFetch, so a reply cap or a retry interval set here holds from the first
        // attempt, and a value read here is the one the fetch starts with.
        if (configure)
            configure(*fetcher);
        // What beginFetch answers: false for a fetch that cannot begin, whose completion still
        // arrives on a later pass.
        return fetcher->beginFetch(
            [&outcome](GTMHTTPFetcher &f, const QByteArray &data, const std::optional<GTMFetcherError> &error) {
                ++outcome.calls;
                outcome.data = data;
                outcome.error = error;
                // Read while the completion runs, so it shows the status as the fetcher holds it
                // at that moment.
                outcome.statusInCompletion = f.statusCode();
            });
    }
    // posted.count gives a qsizetype; the notice counts compared with it are small.
    int count(const QString &name) const { return static_cast<int>(posted.count(name)); }

    RetryTimerLog timers;
    QStringList posted;
    std::vector<NotificationObserver> observers;
};

// Three fetches run side by side: a 200 with an empty body, a 404 with a body and a 404 without
// one.
TEST_F(FetcherTest, BodiesAndStatusErrors)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/empty", ScriptedReply::text(200, ""));
    server.setReply("/missing", ScriptedReply::text(404, "<Fault>gone</Fault>", "application/xml"));
    server.setReply("/bare404", ScriptedReply::text(404, ""));

    Outcome ok, missing, bare;
    ASSERT_TRUE(start(request(server.url("/empty")), ok));
    ASSERT_TRUE(start(request(server.url("/missing")), missing));
    ASSERT_TRUE(start(request(server.url("/bare404")), bare));
    // Waits for all three completions, then spin gives a second completion of any of them the time
    // to show.
    ASSERT_TRUE(waitUntil([&] { return ok.calls && missing.calls && bare.calls; }));
    spin(50);

    EXPECT_EQ(ok.calls, 1);
    EXPECT_FALSE(ok.error.has_value());
    // Empty but not null: a 200 with no body gives a non-null array, where a timed-out fetch gives
    // a null one.
    EXPECT_TRUE(ok.data.isEmpty());
    EXPECT_FALSE(ok.data.isNull());

    EXPECT_EQ(missing.calls, 1);
    EXPECT_EQ(missing.data, QByteArray("<Fault>gone</Fault>"));
    ASSERT_TRUE(missing.error.has_value());
    EXPECT_EQ(missing.error->domain, kGTMHTTPFetcherHTTPStatusDomain);
    EXPECT_EQ(missing.error->code, 404);
    // A status error carries the reply's body under "data" when there is one; the bare 404 has no
    // body and an empty userInfo.
    EXPECT_EQ(missing.error->userInfo.value(QStringLiteral("data")).toByteArray(), missing.data);

    ASSERT_TRUE(bare.error.has_value());
    EXPECT_EQ(bare.error->code, 404);
    EXPECT_TRUE(bare.error->userInfo.isEmpty());

    // One started and one stopped notice per attempt.
    EXPECT_EQ(count(kGTMHTTPFetcherStartedNotification), 3);
    EXPECT_EQ(count(kGTMHTTPFetcherStoppedNotification), 3);
}

// A reply that arrives while the main thread waits (for a server, for a
// person's answer) reaches its completion only after that wait; a fetch
// stopped before then never reaches it.
TEST_F(FetcherTest, AReplyThatArrivesDuringAWaitIsHandledAfterIt)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/list", ScriptedReply::text(200, "stores"));

    Outcome held;
    bool completedInsideWait = false;
    // Both fetchers are held by the test through the wait, so the stopped one can still be stopped
    // inside it.
    auto fetcher = GTMHTTPFetcher::fetcherWithRequest(request(server.url("/list")));
    ASSERT_TRUE(
        fetcher->beginFetch([&](GTMHTTPFetcher &, const QByteArray &data, const std::optional<GTMFetcherError> &error) {
            ++held.calls;
            held.data = data;
            held.error = error;
            // Records whether the main thread counted as waiting when the completion ran; the test
            // expects false.
            completedInsideWait = mainThreadIsWaiting();
        }));
    Outcome stopped;
    auto stoppedFetcher = GTMHTTPFetcher::fetcherWithRequest(request(server.url("/list")));
    ASSERT_TRUE(stoppedFetcher->beginFetch(
        [&](GTMHTTPFetcher &, const QByteArray &, const std::optional<GTMFetcherError> &) { ++stopped.calls; }));
    {
        // From here to the end of the block the main thread counts as waiting; waitUntil inside it
        // turns the loop without running the deferred completions.
        const MainThreadWait wait;
        // Both replies come in during the wait; neither is handled.
        ASSERT_TRUE(waitUntil([&] { return workAfterCurrentWait() == 2; }));
        // The reply has come, yet its completion has not run.
        EXPECT_EQ(held.calls, 0);
        // Stopped while its completion is still deferred: when the wait ends, that work must come
        // to nothing, which stopped.calls at zero checks.
        stoppedFetcher->stopFetching();
    }
    // Leaving the block ends the wait; only then does the held completion run, on a later pass.
    ASSERT_TRUE(waitUntil([&] { return held.calls == 1; }));
    spin(50);
    EXPECT_EQ(held.data, QByteArray("stores"));
    EXPECT_FALSE(held.error.has_value());
    EXPECT_FALSE(completedInsideWait);
    EXPECT_EQ(stopped.calls, 0);
}

// A reply that comes while the main thread waits for a synchronous request
// of its own (the event loop turning inside sendHttpRequest) reaches its
// completion only once that request has returned.
TEST_F(FetcherTest, NoCompletionRunsInsideASynchronousRequestOfTheMainThread)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/quick", ScriptedReply::text(200, "quick"));
    ScriptedReply slow = ScriptedReply::text(200, "slow");
    // The slow reply keeps the synchronous request out for 600 ms, long enough for the quick fetch
    // to be answered in the meantime.
    slow.delayMilliseconds = 600;
    server.setReply("/slow", slow);

    // Makes sendHttpRequest turn the event loop while it waits, which is what would give the quick
    // fetch's completion a chance to run inside it.
    setHttpRequestsWaitInEventLoop(true);
    bool insideRequest = false;
    Outcome outcome;
    // Starts true, so it turns false only if the completion ran and saw neither the flag nor a
    // main-thread wait.
    bool completedInside = true;
    auto fetcher = GTMHTTPFetcher::fetcherWithRequest(request(server.url("/quick")));
    ASSERT_TRUE(
        fetcher->beginFetch([&](GTMHTTPFetcher &, const QByteArray &data, const std::optional<GTMFetcherError> &error) {
            ++outcome.calls;
            outcome.data = data;
            outcome.error = error;
            completedInside = insideRequest || mainThreadIsWaiting();
        }));
    // The quick fetch goes on without the test's reference.
    fetcher.reset();
    // True for exactly as long as sendHttpRequest runs.
    insideRequest = true;
    HttpError error;
    const auto reply = sendHttpRequest(request(server.url("/slow")), &error);
    insideRequest = false;
    ASSERT_TRUE(reply) << qPrintable(error.description);
    EXPECT_EQ(reply->body, QByteArray("slow"));
    // The fetch was answered long before; its completion was held.
    EXPECT_EQ(outcome.calls, 0);
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
    spin(50);
    EXPECT_EQ(outcome.calls, 1);
    EXPECT_EQ(outcome.data, QByteArray("quick"));
    EXPECT_FALSE(outcome.error.has_value());
    EXPECT_FALSE(completedInside);
}

// Stopping a fetch whose request is out cancels it: no completion, its
// thread ends at once (not at the request's time-out), and a fetcher let go
// of meanwhile is gone. At the program's end the fetches still out are
// cancelled and their threads joined.
TEST_F(FetcherTest, StopWhileTheRequestIsOutAndTheProgramsEnd)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    ScriptedReply silent;
    // The server takes the request and never answers, so only a stop or the request's time-out
    // could end it.
    silent.action = ScriptedReply::Action::Withhold;
    server.setReply("/silent", silent);
    HttpRequest r = request(server.url("/silent"), "POST", "<CompleteSale/>");
    // A 60 second time-out: the thread's end within the 5 second wait below can only come from the
    // stop.
    r.timeoutMilliseconds = 60000;

    Outcome stopped;
    auto fetcher = GTMHTTPFetcher::fetcherWithRequest(r);
    ASSERT_TRUE(fetcher->beginFetch(
        [&](GTMHTTPFetcher &, const QByteArray &, const std::optional<GTMFetcherError> &) { ++stopped.calls; }));
    // Waits until the request has reached the server, so the stop meets an attempt that is out.
    ASSERT_TRUE(server.waitForRequests(1));
    EXPECT_EQ(GTMHTTPFetcher::runningFetchThreads(), 1);
    // Becomes null when the fetcher is deleted; it shows that the stopped fetch no longer keeps
    // the fetcher alive once the test lets go of it.
    const QPointer<GTMHTTPFetcher> watch = fetcher.get();
    fetcher->stopFetching();
    fetcher.reset();
    EXPECT_TRUE(watch.isNull());
    ASSERT_TRUE(waitUntil([] { return GTMHTTPFetcher::runningFetchThreads() == 0; }, 5000));
    // Gives a late completion of the stopped fetch the time to run; none may.
    spin(100);
    EXPECT_EQ(stopped.calls, 0);
    EXPECT_EQ(count(kGTMHTTPFetcherStartedNotification), 1);
    EXPECT_EQ(count(kGTMHTTPFetcherStoppedNotification), 1);

    // The program ends with two fetches out, one of them dropped by its user.
    Outcome kept, dropped;
    // This fetcher stays held by the test; the one started through start is dropped at once, and
    // droppedFetcher only watches it.
    auto keptFetcher = GTMHTTPFetcher::fetcherWithRequest(r);
    QPointer<GTMHTTPFetcher> droppedFetcher;
    ASSERT_TRUE(start(r, dropped, false, [&](GTMHTTPFetcher &f) { droppedFetcher = &f; }));
    ASSERT_TRUE(keptFetcher->beginFetch(
        [&](GTMHTTPFetcher &, const QByteArray &, const std::optional<GTMFetcherError> &) { ++kept.calls; }));
    // Three in the server's log: the stopped request above and the two new ones.
    ASSERT_TRUE(server.waitForRequests(3));
    EXPECT_EQ(GTMHTTPFetcher::runningFetchThreads(), 2);
    ASSERT_FALSE(droppedFetcher.isNull());
    // Cancels the fetches still out and joins their threads before returning, so the count is zero
    // at once, with no pass of the loop.
    GTMHTTPFetcher::finishRunningFetches();
    EXPECT_EQ(GTMHTTPFetcher::runningFetchThreads(), 0);
    // The one its user let go of is freed, not kept alive by its fetch.
    EXPECT_TRUE(droppedFetcher.isNull());
    // Neither cancelled fetch may complete afterwards.
    spin(100);
    EXPECT_EQ(kept.calls, 0);
    EXPECT_EQ(dropped.calls, 0);
}

// A chain of redirects at one origin is followed to its end, each step
// sending the whole request again with the cookies of the steps before; a
// chain that goes on past the limit ends with the redirect's status.
TEST_F(FetcherTest, ARedirectChainIsFollowedWithItsCookies)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    // A reply of only a status and a Location field.
    auto redirect = [](int status, const QByteArray &location) {
        ScriptedReply reply;
        reply.status = status;
        reply.addHeader("Location", location);
        return reply;
    };
    // The first hop sets a cookie for the whole site; the second sets one only under /store, so it
    // first goes out with the last request.
    server.setReply("/start", redirect(302, "/step").addHeader("Set-Cookie", "hop=1; Path=/"));
    server.setReply("/step", redirect(307, "/store/end?page=2").addHeader("Set-Cookie", "store=2; Path=/store"));
    server.setReply("/store/end", ScriptedReply::text(200, "arrived"));
    // Points at itself, so the chain never ends by itself and the redirect limit has to end it.
    server.setReply("/loop", redirect(301, "/loop"));

    Outcome chain, loop;
    // A POST with a body, to see that every step sends both again.
    ASSERT_TRUE(start(request(server.url("/start"), "POST", "<Request/>"), chain));
    ASSERT_TRUE(waitUntil([&] { return chain.calls > 0; }));
    EXPECT_FALSE(chain.error.has_value());
    EXPECT_EQ(chain.data, QByteArray("arrived"));
    EXPECT_EQ(chain.statusInCompletion, 200);
    const QList<RecordedRequest> seen = server.requests();
    ASSERT_EQ(seen.size(), 3);
    const QByteArray targets[] = {"/start", "/step", "/store/end?page=2"};
    // Nothing before the first step; the last sends the cookie with the longer path first, then
    // hop.
    const QByteArray cookies[] = {QByteArray(), "hop=1", "store=2; hop=1"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].target, targets[i]);
        EXPECT_EQ(seen[i].method, QByteArray("POST"));
        EXPECT_EQ(seen[i].body, QByteArray("<Request/>"));
        EXPECT_EQ(seen[i].header("Cookie"), cookies[i]) << seen[i].target.constData();
    }
    // One attempt: one started and one stopped notice for the whole chain.
    EXPECT_EQ(count(kGTMHTTPFetcherStartedNotification), 1);
    EXPECT_EQ(count(kGTMHTTPFetcherStoppedNotification), 1);

    // Clears the log, so requestCount below counts only the loop's requests.
    server.clearRequests();
    ASSERT_TRUE(start(request(server.url("/loop")), loop));
    ASSERT_TRUE(waitUntil([&] { return loop.calls > 0; }));
    ASSERT_TRUE(loop.error.has_value());
    EXPECT_EQ(loop.error->domain, kGTMHTTPFetcherHTTPStatusDomain);
    EXPECT_EQ(loop.error->code, 301);
    // The first request plus one for each followed redirect: with a limit of N, N + 1 requests,
    // and the last reply's 301 ends the fetch.
    EXPECT_EQ(server.requestCount(), GTMHTTPFetcherMaxRedirects + 1);
}

TEST_F(FetcherTest, RedirectsKeepTheRequestAndStayAtTheirOrigin)
{
    LocalHttpServer plain;
    LocalHttpServer secure(LocalHttpServer::Scheme::Https);
    LocalHttpServer otherSecure(LocalHttpServer::Scheme::Https); // the same host, another port
    ASSERT_TRUE(plain.isListening());
    ASSERT_TRUE(secure.isListening());
    ASSERT_TRUE(otherSecure.isListening());
    auto redirect = [](int status, const QString &location) {
        ScriptedReply reply;
        reply.status = status;
        reply.addHeader("Location", location.toUtf8());
        return reply;
    };
    // Followed: the same scheme, host and port; an https request sent to
    // http at its own host and port stays on https.
    secure.setReply("/same", redirect(307, QStringLiteral("/same-target")));
    secure.setReply("/same-target", ScriptedReply::text(200, "same origin"));
    // Sends an https request to http at the secure server's own host and port; it is followed, but
    // over https.
    secure.setReply("/down", redirect(301, QStringLiteral("http://%1/down-target").arg(secure.hostAndPort())));
    secure.setReply("/down-target", ScriptedReply::text(200, "still secure"));
    // Not followed: another port (up to https or sideways), another host.
    plain.setReply("/up", redirect(302, secure.url("/up-target")));
    secure.setReply("/up-target", ScriptedReply::text(200, "must not be reached"));
    secure.setReply("/sideways", redirect(302, otherSecure.url("/sideways-target")));
    otherSecure.setReply("/sideways-target", ScriptedReply::text(200, "must not be reached"));
    // The same server by another name: a host other than the one its URL names, so the redirect is
    // refused though it would reach a listening server.
    plain.setReply("/away", redirect(302, QStringLiteral("http://localhost:%1/elsewhere").arg(plain.port())));
    plain.setReply("/elsewhere", ScriptedReply::text(200, "must not be reached"));

    // Every case sends this POST with its body and two fields, so that the followed requests can
    // be checked to be whole.
    HttpRequest post = request(plain.url("/up"), "POST", "<Request/>");
    post.setHeader("USER-SECRET", "s3cret");
    post.setHeader("Content-Type", "application/xml");
    struct Case {
        QString url;
        QByteArray followedTo; // empty: not followed, the redirect's status ends the fetch
        int status;
    };
    const Case cases[] = {
        {secure.url("/same"), "same origin", 307},
        {secure.url("/down"), "still secure", 301},
        {plain.url("/up"), {}, 302},
        {secure.url("/sideways"), {}, 302},
        {plain.url("/away"), {}, 302},
    };
    // Sized before any fetch starts: the completions keep references to these elements, which
    // growing the vector later would move.
    std::vector<Outcome> outcomes(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        HttpRequest each = post;
        each.url = QUrl(cases[i].url);
        ASSERT_TRUE(start(each, outcomes[i]));
    }
    // Every case has started before this wait, so the five fetches run side by side.
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(outcomes.begin(), outcomes.end(), [](const Outcome &o) { return o.calls > 0; }); }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const Outcome &outcome = outcomes[i];
        if (!c.followedTo.isEmpty()) {
            EXPECT_FALSE(outcome.error.has_value()) << c.url.toStdString();
            EXPECT_EQ(outcome.data, c.followedTo) << c.url.toStdString();
        } else {
            ASSERT_TRUE(outcome.error.has_value()) << c.url.toStdString();
            EXPECT_EQ(outcome.error->domain, kGTMHTTPFetcherHTTPStatusDomain) << c.url.toStdString();
            EXPECT_EQ(outcome.error->code, c.status) << c.url.toStdString();
        }
    }
    // The followed requests are whole; nothing reached another origin.
    int followed = 0;
    // Counts only the two followed targets; the other requests in secure's log are the first
    // requests of the cases.
    for (const RecordedRequest &r : secure.requests()) {
        EXPECT_NE(r.path(), QByteArray("/up-target"));
        if (r.path() != "/same-target" && r.path() != "/down-target")
            continue;
        ++followed;
        EXPECT_EQ(r.method, QByteArray("POST"));
        EXPECT_EQ(r.body, QByteArray("<Request/>"));
        EXPECT_EQ(r.header("USER-SECRET"), QByteArray("s3cret"));
        EXPECT_EQ(r.header("Content-Type"), QByteArray("application/xml"));
    }
    EXPECT_EQ(followed, 2);
    // The sideways redirect to another port was never sent.
    EXPECT_EQ(otherSecure.requestCount(), 0);
    for (const RecordedRequest &r : plain.requests())
        EXPECT_NE(r.path(), QByteArray("/elsewhere"));
}

// The rule alone: where a "Location" field sends a request, or why it does not.
TEST(FetcherRedirectRule, TheSameHostOnlyAndHttpUpToHttps)
{
    struct Case {
        const char *from;
        const char *location;
        // The URL the request goes on to, as the rule writes it; nullptr when it is refused.
        const char *target; // nullptr: refused
    };
    // Ports count as written or as the scheme's default: http 80 to https 443 at the same host is
    // allowed, http 8080 to https 8080 too, but http 80 to https 8443 changes the port and is
    // refused; an https request sent to http stays https.
    const Case cases[] = {
        {"http://shop.example.com/a", "/b?c=1", "http://shop.example.com/b?c=1"},
        {"http://shop.example.com/a", "https://shop.example.com/b", "https://shop.example.com/b"},
        {"http://shop.example.com:80/a", "https://SHOP.example.com:443/b", "https://shop.example.com:443/b"},
        {"http://shop.example.com:8080/a", "https://shop.example.com:8080/b", "https://shop.example.com:8080/b"},
        {"https://shop.example.com/a", "http://shop.example.com/b", "https://shop.example.com/b"},
        {"https://shop.example.com:8443/a", "/b", "https://shop.example.com:8443/b"},
        // Another port, up to https or sideways; another host; another scheme.
        {"http://shop.example.com/a", "https://shop.example.com:8443/b", nullptr},
        {"http://shop.example.com:8080/a", "https://shop.example.com/b", nullptr},
        {"http://shop.example.com/a", "http://shop.example.com:8080/b", nullptr},
        {"https://shop.example.com/a", "https://shop.example.com:8443/b", nullptr},
        {"https://shop.example.com/a", "http://shop.example.com:80/b", nullptr},
        {"http://shop.example.com/a", "https://evil.example.com/b", nullptr},
        {"http://shop.example.com/a", "//evil.example.com/b", nullptr},
        {"http://shop.example.com/a", "ftp://shop.example.com/b", nullptr},
        {"http://shop.example.com/a", "", nullptr},
    };
    for (const Case &c : cases) {
        // Asked without any fetch: the rule takes the URL redirected from and the raw Location
        // field, and answers a target or a refusal.
        const GTMHTTPFetcher::RedirectDecision decision =
            GTMHTTPFetcher::redirectTarget(QUrl(QString::fromLatin1(c.from)), QByteArray(c.location));
        if (c.target) {
            ASSERT_TRUE(decision.target.has_value()) << c.from << " -> " << c.location;
            // Compared as text: the host comes out in lower case and the written port 443 is kept.
            EXPECT_EQ(decision.target->toString(), QString::fromLatin1(c.target)) << c.from << " -> " << c.location;
        } else {
            EXPECT_FALSE(decision.target.has_value()) << c.from << " -> " << c.location;
            // A refusal always comes with its reason as text.
            EXPECT_FALSE(decision.refusal.isEmpty()) << c.from << " -> " << c.location;
        }
    }
}

// The same over the wire, with named hosts pointed at the local servers: an
// http request redirected to https at its host goes on over https, whole;
// one sent to another port or host, or round in a loop, ends with the
// redirect's status and says why.
TEST_F(FetcherTest, AnHttpRequestRedirectedToHttpsAtItsHostIsFollowedOverHttps)
{
    LocalHttpServer plain;
    LocalHttpServer secure(LocalHttpServer::Scheme::Https);
    ASSERT_TRUE(plain.isListening());
    ASSERT_TRUE(secure.isListening());
    // Names ending in .test are let off the certificate's name check, so the HTTPS server's
    // certificate is taken for them.
    setHttpCertificateExemptionRule([](const QString &host) { return host.endsWith(QLatin1String(".test")); });
    // Each entry sends a host and port to the local servers without a name lookup; 8443 also
    // reaches the HTTPS server, so a refused redirect there would arrive if it were followed,
    // which the last loop rules out.
    setHttpConnectToForTesting({QStringLiteral("shop.example.test:80:127.0.0.1:%1").arg(plain.port()),
                                QStringLiteral("shop.example.test:443:127.0.0.1:%1").arg(secure.port()),
                                QStringLiteral("shop.example.test:8443:127.0.0.1:%1").arg(secure.port()),
                                QStringLiteral("api.example.test:443:127.0.0.1:%1").arg(secure.port())});
    auto redirect = [](const QByteArray &location) {
        ScriptedReply reply;
        reply.status = 302;
        reply.addHeader("Location", location);
        return reply;
    };
    plain.setReply("/up", redirect("https://shop.example.test/up-target"));
    secure.setReply("/up-target", ScriptedReply::text(200, "secure target"));
    plain.setReply("/up-port", redirect("https://shop.example.test:8443/not-here"));
    plain.setReply("/up-host", redirect("https://api.example.test/not-here"));
    secure.setReply("/not-here", ScriptedReply::text(200, "must not be reached"));
    // A loop between http and https at one host: each step passes the rule, and only the redirect
    // limit ends it.
    plain.setReply("/loop", redirect("https://shop.example.test/loop"));
    secure.setReply("/loop", redirect("http://shop.example.test/loop"));

    struct Case {
        const char *url;
        QByteArray followedTo; // empty: not followed
        const char *why;       // in the error's description
    };
    const Case cases[] = {
        {"http://shop.example.test/up", "secure target", nullptr},
        {"http://shop.example.test/up-port", {}, "shop.example.test:8443"},
        {"http://shop.example.test/up-host", {}, "api.example.test"},
        {"http://shop.example.test/loop", {}, "more than 20 times"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        HttpRequest post = request(QString::fromLatin1(c.url), "POST", "<Request/>");
        post.setHeader("USER-SECRET", "s3cret");
        Outcome outcome;
        ASSERT_TRUE(start(post, outcome));
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
        // A followed case is checked at the HTTPS server: the last request there has the target's
        // path, the method, the body and the secret field.
        if (!c.followedTo.isEmpty()) {
            EXPECT_FALSE(outcome.error.has_value())
                << (outcome.error ? qPrintable(outcome.error->localizedDescription()) : "");
            EXPECT_EQ(outcome.data, c.followedTo);
            const RecordedRequest arrived = secure.lastRequest();
            EXPECT_EQ(arrived.path(), QByteArray("/up-target"));
            EXPECT_EQ(arrived.method, QByteArray("POST"));
            EXPECT_EQ(arrived.body, QByteArray("<Request/>"));
            EXPECT_EQ(arrived.header("USER-SECRET"), QByteArray("s3cret"));
        } else {
            ASSERT_TRUE(outcome.error.has_value());
            EXPECT_EQ(outcome.error->domain, kGTMHTTPFetcherHTTPStatusDomain);
            // A refused redirect ends the fetch with the redirect's own 302 status, and the
            // description names the host, port or limit that stopped it.
            EXPECT_EQ(outcome.error->code, 302);
            EXPECT_TRUE(outcome.error->localizedDescription().contains(QLatin1String(c.why)))
                << qPrintable(outcome.error->localizedDescription());
        }
    }
    for (const RecordedRequest &r : secure.requests())
        EXPECT_NE(r.path(), QByteArray("/not-here"));
    // Reset here as well as in TearDown, so nothing after these cases goes to the named hosts.
    setHttpConnectToForTesting({});
}

TEST_F(FetcherTest, RetriesAPostAnswered503UntilTheWaitReaches600Seconds)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/busy", ScriptedReply::text(503, "busy"));

    struct Case {
        QByteArray method;
        double maximum;
    } cases[] = {{"POST", 600.0}, {"GET", 60.0}};
    for (const Case &c : cases) {
        // Each case starts with an empty timer log, no notices and no requests in the server's
        // log.
        timers = RetryTimerLog();
        posted.clear();
        server.clearRequests();
        Outcome outcome;
        double minimum = 0;
        // The minimum is read before beginFetch, as the fetch starts with it.
        ASSERT_TRUE(start(request(server.url("/busy"), c.method, "x"), outcome, true,
                          [&](GTMHTTPFetcher &f) { minimum = f.minRetryInterval(); }));
        // The fake timer fires at once, so the whole schedule runs quickly; the bound leaves room
        // for the requests.
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }, 20000)) << c.method.constData();
        spin(50);
        EXPECT_EQ(outcome.calls, 1);
        ASSERT_TRUE(outcome.error.has_value());
        EXPECT_EQ(outcome.error->code, 503);
        EXPECT_EQ(outcome.data, QByteArray("busy"));

        // With a minimum of 1.5 a POST waits 1.5, 3, 6, 12, 24, 48, 96, 192 and 384 seconds: the
        // next, 768, would reach 600, so 9 waits and 10 attempts; a GET stops after 48, at 6 waits
        // and 7 attempts.
        EXPECT_GE(minimum, 1.0);
        EXPECT_LE(minimum, 2.0);
        ASSERT_FALSE(timers.intervals.isEmpty());
        EXPECT_DOUBLE_EQ(timers.intervals.first(), minimum);
        for (qsizetype i = 1; i < timers.intervals.size(); ++i)
            EXPECT_DOUBLE_EQ(timers.intervals[i], 2 * timers.intervals[i - 1]);
        EXPECT_LT(timers.intervals.last(), c.maximum);
        EXPECT_GE(timers.intervals.last() * 2, c.maximum);
        // One attempt more than waits: the first goes out without one.
        const int attempts = static_cast<int>(timers.intervals.size()) + 1;
        EXPECT_EQ(server.requestCount(), attempts);
        EXPECT_EQ(count(kGTMHTTPFetcherStartedNotification), attempts);
        EXPECT_EQ(count(kGTMHTTPFetcherStoppedNotification), attempts);
        EXPECT_EQ(count(kGTMHTTPFetcherRetryDelayStartedNotification), attempts - 1);
        EXPECT_EQ(count(kGTMHTTPFetcherRetryDelayStoppedNotification), attempts - 1);
    }
}

TEST_F(FetcherTest, OnlyTransientFailuresAreRetried)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/500", ScriptedReply::text(500, "broken"));
    server.setReply("/401", ScriptedReply::text(401, "who?"));
    for (const char *path : {"/500", "/401"}) {
        Outcome outcome;
        ASSERT_TRUE(start(request(server.url(QString::fromLatin1(path)), "POST"), outcome, true));
        ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; })) << path;
        ASSERT_TRUE(outcome.error.has_value());
        // path + 1 skips the slash, so "/500" expects code 500; neither status is retried.
        EXPECT_EQ(outcome.error->code, QByteArray(path + 1).toInt());
    }
    EXPECT_TRUE(timers.intervals.isEmpty());
    EXPECT_EQ(server.requestCount(), 2);

    // The decision itself, for the errors no local server can produce.
    auto fetcher = GTMHTTPFetcher::fetcherWithRequest(request(server.url("/x")));
    fetcher->setRetryEnabled(true);
    fetcher->setMaxRetryInterval(600);
    struct Case {
        QString domain;
        int code;
        bool retried;
    } cases[] = {
        {NSURLErrorDomain, HttpErrorCannotFindHost, false},
        {NSURLErrorDomain, HttpErrorTimedOut, true},
        {NSURLErrorDomain, HttpErrorNetworkConnectionLost, true},
        {NSURLErrorDomain, HttpErrorCannotConnectToHost, false},
        {kGTMHTTPFetcherHTTPStatusDomain, 408, true},
        {kGTMHTTPFetcherHTTPStatusDomain, 504, true},
        {kGTMHTTPFetcherHTTPStatusDomain, 304, false},
        {kGTMHTTPFetcherFailureDomain, -2, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fetcher->shouldRetryNowForStatus(0, GTMFetcherError{c.domain, c.code, {}, {}}), c.retried) << c.code;
    // A 503 with no error is retried only while retrying is on.
    EXPECT_TRUE(fetcher->shouldRetryNowForStatus(503, std::nullopt));
    fetcher->setRetryEnabled(false);
    EXPECT_FALSE(fetcher->shouldRetryNowForStatus(503, std::nullopt));
}

TEST_F(FetcherTest, TimeOutsAndDroppedConnections)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    ScriptedReply silent;
    silent.action = ScriptedReply::Action::Withhold;
    server.setReply("/silent", silent);

    HttpRequest r = request(server.url("/silent"));
    // A time-out of 300 ms against a server that never answers.
    r.timeoutMilliseconds = 300;
    Outcome outcome;
    ASSERT_TRUE(start(r, outcome));
    ASSERT_TRUE(waitUntil([&] { return outcome.calls > 0; }));
    ASSERT_TRUE(outcome.error.has_value());
    EXPECT_EQ(outcome.error->domain, NSURLErrorDomain);
    EXPECT_EQ(outcome.error->code, HttpErrorTimedOut);
    // Null, not empty: a time-out leaves no body at all.
    EXPECT_TRUE(outcome.data.isNull());
    // Retrying is off for this fetch, so a time-out starts no wait.
    EXPECT_TRUE(timers.intervals.isEmpty());

    // A 503, then a retry that times out: the status stays 503.
    ScriptedReply busy = ScriptedReply::text(503, "busy");
    // The first request gets the 503; the retry gets no answer.
    server.queueReplies("/flaky", {busy, silent});
    HttpRequest flaky = request(server.url("/flaky"), "POST");
    flaky.timeoutMilliseconds = 300;
    Outcome second;
    ASSERT_TRUE(start(flaky, second, true, [](GTMHTTPFetcher &f) {
        f.setMinRetryInterval(1.0);
        f.setMaxRetryInterval(1.5); // room for one retry only
    }));
    ASSERT_TRUE(waitUntil([&] { return second.calls > 0; }));
    ASSERT_TRUE(second.error.has_value());
    EXPECT_EQ(second.error->code, HttpErrorTimedOut);
    // The error is the time-out, but the status stays that of the last reply received, the 503.
    EXPECT_EQ(second.statusInCompletion, 503);
    EXPECT_EQ(timers.intervals, QList<double>{1.0});

    // A connection closed in the middle of the body.
    ScriptedReply cut = ScriptedReply::text(200, QByteArray(2000, 'x'));
    // The server closes the connection partway through the 2000 byte body; that is reported as an
    // error of the network domain.
    cut.action = ScriptedReply::Action::CloseMidBody;
    server.setReply("/cut", cut);
    Outcome third;
    ASSERT_TRUE(start(request(server.url("/cut")), third));
    ASSERT_TRUE(waitUntil([&] { return third.calls > 0; }));
    ASSERT_TRUE(third.error.has_value());
    EXPECT_EQ(third.error->domain, NSURLErrorDomain);
}

TEST_F(FetcherTest, StopDuringTheWaitEndsSilently)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/busy", ScriptedReply::text(503, "busy"));
    // The retry delay is held instead of fired, so the fetch stays in its wait until it is
    // stopped.
    timers.autoFire = false;
    Outcome outcome;
    auto fetcher = GTMHTTPFetcher::fetcherWithRequest(request(server.url("/busy"), "POST"));
    fetcher->setRetryEnabled(true);
    ASSERT_TRUE(fetcher->beginFetch(
        [&](GTMHTTPFetcher &, const QByteArray &, const std::optional<GTMFetcherError> &) { ++outcome.calls; }));
    // The first 503 has started the retry delay, and it has not ended.
    ASSERT_TRUE(waitUntil([&] { return count(kGTMHTTPFetcherRetryDelayStartedNotification) == 1; }));
    EXPECT_EQ(count(kGTMHTTPFetcherRetryDelayStoppedNotification), 0);
    // Stopping in the delay cancels the timer and posts the delay-stopped notice at once, before
    // stopFetching returns.
    fetcher->stopFetching();
    EXPECT_EQ(count(kGTMHTTPFetcherRetryDelayStoppedNotification), 1);
    EXPECT_EQ(timers.cancelled, 1);
    EXPECT_FALSE(timers.pending);
    // A second stop must post nothing more and cancel nothing more.
    const QStringList before = posted;
    fetcher->stopFetching();
    spin(100);
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(posted, before);
    // Only the first attempt reached the server: the retry never went out.
    EXPECT_EQ(server.requestCount(), 1);
    // Every started notice has its stopped one.
    EXPECT_EQ(count(kGTMHTTPFetcherStartedNotification), count(kGTMHTTPFetcherStoppedNotification));
}

TEST_F(FetcherTest, FailuresToBeginArriveOnALaterPass)
{
    Outcome noUrl;
    // A request with no URL cannot begin: false at once, the completion only on a later pass.
    EXPECT_FALSE(start(HttpRequest(), noUrl));
    EXPECT_EQ(noUrl.calls, 0); // not from inside begin
    ASSERT_TRUE(waitUntil([&] { return noUrl.calls > 0; }));
    ASSERT_TRUE(noUrl.error.has_value());
    EXPECT_EQ(noUrl.error->domain, kGTMHTTPFetcherFailureDomain);
    // A failure to begin gives -1 in the failure domain, with a null body.
    EXPECT_EQ(noUrl.error->code, -1);
    EXPECT_TRUE(noUrl.data.isNull());

    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    ScriptedReply slow = ScriptedReply::text(200, "late");
    slow.delayMilliseconds = 300;
    server.setReply("/slow", slow);
    auto fetcher = GTMHTTPFetcher::fetcherWithRequest(request(server.url("/slow")));
    Outcome first, second;
    auto completion = [](Outcome &o) {
        return [&o](GTMHTTPFetcher &, const QByteArray &data, const std::optional<GTMFetcherError> &error) {
            ++o.calls;
            o.data = data;
            o.error = error;
        };
    };
    ASSERT_TRUE(fetcher->beginFetch(completion(first)));
    // The fetcher already has a fetch out, so a second begin is refused with the same -1,
    // delivered later, and the first fetch goes on.
    EXPECT_FALSE(fetcher->beginFetch(completion(second)));
    // The running connection keeps the fetcher alive until it ends.
    const QPointer<GTMHTTPFetcher> watch = fetcher.get();
    fetcher.reset();
    EXPECT_EQ(second.calls, 0);
    ASSERT_TRUE(waitUntil([&] { return second.calls > 0; }));
    ASSERT_TRUE(second.error.has_value());
    EXPECT_EQ(second.error->code, -1);
    // The refusal has come while the 300 ms reply is still out, and the fetcher is still alive.
    EXPECT_FALSE(watch.isNull());
    // Past the reply's delay: the fetch has ended and the fetcher is gone.
    spin(600);
    EXPECT_TRUE(watch.isNull());
    // Once the test has let go of the fetcher, its first completion is never run, though the
    // server got its one request.
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 1);
    EXPECT_EQ(server.requestCount(), 1);
    EXPECT_EQ(count(kGTMHTTPFetcherStartedNotification), 1);
    EXPECT_EQ(count(kGTMHTTPFetcherStoppedNotification), 1);
}

TEST_F(FetcherTest, RepliesBeyondTheCapFail)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    server.setReply("/big", ScriptedReply::text(200, QByteArray(5000, 'b')));
    server.setReply("/fits", ScriptedReply::text(200, QByteArray(1000, 'f')));
    Outcome big, fits;
    // A cap of 1000 bytes on both: 5000 bytes fail, exactly 1000 fit, so the cap itself is
    // allowed.
    ASSERT_TRUE(start(request(server.url("/big")), big, false, [](GTMHTTPFetcher &f) { f.setMaximumReplySize(1000); }));
    ASSERT_TRUE(
        start(request(server.url("/fits")), fits, false, [](GTMHTTPFetcher &f) { f.setMaximumReplySize(1000); }));
    ASSERT_TRUE(waitUntil([&] { return big.calls && fits.calls; }));
    ASSERT_TRUE(big.error.has_value());
    EXPECT_EQ(big.error->code, HttpErrorDataLengthExceedsMaximum);
    // A reply over the cap gives no part of its body.
    EXPECT_TRUE(big.data.isEmpty());
    EXPECT_FALSE(fits.error.has_value());
    EXPECT_EQ(fits.data.size(), 1000);
    // A new fetcher starts with the default cap.
    EXPECT_EQ(GTMHTTPFetcherDefaultMaxReplySize, GTMHTTPFetcher::fetcherWithRequest({})->maximumReplySize());
}

TEST_F(FetcherTest, ChallengesAndCookies)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    // A 401 that asks for credentials fails in the failure domain with -2; a 401 without that
    // field comes back as its status, as the test of retries shows.
    server.setReply("/private", ScriptedReply::text(401, "no").addHeader("WWW-Authenticate", "Basic realm=\"x\""));
    server.setReply("/set", ScriptedReply::text(200, "ok").addHeader("Set-Cookie", "session=abc; Path=/"));
    server.setReply("/use", ScriptedReply::text(200, "ok"));

    Outcome challenged;
    ASSERT_TRUE(start(request(server.url("/private")), challenged));
    ASSERT_TRUE(waitUntil([&] { return challenged.calls > 0; }));
    ASSERT_TRUE(challenged.error.has_value());
    EXPECT_EQ(challenged.error->domain, kGTMHTTPFetcherFailureDomain);
    EXPECT_EQ(challenged.error->code, -2);

    Outcome set, use;
    ASSERT_TRUE(start(request(server.url("/set")), set));
    ASSERT_TRUE(waitUntil([&] { return set.calls > 0; }));
    ASSERT_TRUE(start(request(server.url("/use")), use));
    ASSERT_TRUE(waitUntil([&] { return use.calls > 0; }));
    // The cookie set by the first fetch goes with the second: every fetcher shares the one store.
    EXPECT_EQ(server.lastRequest().header("Cookie"), QByteArray("session=abc"));
    // The default storage method, as a number; the cookie tests compare the same default with
    // kGTMHTTPFetcherCookieStorageMethodSystemDefault.
    EXPECT_EQ(GTMHTTPFetcher::fetcherWithRequest({})->cookieStorageMethod(), 2);
}

} // namespace
