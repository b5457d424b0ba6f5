// The fetches' one process-wide cookie store (libcurl's cookie engine behind
// the HTTP client) as a web store's servers meet it: a cookie goes back only
// to the host, path and scheme it was set for, one the server expires goes
// no more, a cookie for a public suffix is refused, and a fetch set to use no
// cookies sends and keeps none; cookies go by the host of the URL whatever
// "Host" field a request forces and whatever request its thread sent before.
// The servers are named hosts that the client is pointed at the local test
// servers for, without a name lookup.
#include "platform/GTMHTTPFetcher.h"

#include "EventLoopWait.h"
#include "LocalHttpServer.h"

#include <QStringList>
#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

class FetcherCookiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(plain.isListening());
        ASSERT_TRUE(secure.isListening());
        clearHttpCookieStore();
        setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
        // The test certificate names 127.0.0.1 and localhost only.
        setHttpCertificateExemptionRule([](const QString &host) { return host.endsWith(QLatin1String(".test")); });
        QStringList entries;
        for (const char *host : {"shop.example.test", "api.example.test", "other.test", "shop.example.co.uk",
                                 "www.example.co.uk", "other.co.uk", "updates.feed.test"}) {
            entries << QStringLiteral("%1:80:127.0.0.1:%2").arg(QLatin1String(host)).arg(plain.port())
                    << QStringLiteral("%1:443:127.0.0.1:%2").arg(QLatin1String(host)).arg(secure.port());
        }
        setHttpConnectToForTesting(entries);
        for (LocalHttpServer *server : {&plain, &secure}) {
            server->setReply("/app/orders", ScriptedReply::text(200, "orders"));
            server->setReply("/other", ScriptedReply::text(200, "other"));
        }
    }
    void TearDown() override
    {
        setHttpConnectToForTesting({});
        setHttpCertificateExemptionRule({});
        setHttpCAFile(QString());
        clearHttpCookieStore();
    }

    // Fetches the URL and answers the "Cookie" field that reached the server
    // (a null array when none did).
    QByteArray fetch(const QString &url, int cookieMethod = kGTMHTTPFetcherCookieStorageMethodSystemDefault)
    {
        HttpRequest request;
        request.url = QUrl(url);
        auto fetcher = GTMHTTPFetcher::fetcherWithRequest(request);
        fetcher->setCookieStorageMethod(cookieMethod);
        bool done = false;
        std::optional<GTMFetcherError> failure;
        fetcher->beginFetch([&](GTMHTTPFetcher &, const QByteArray &, const std::optional<GTMFetcherError> &error) {
            done = true;
            failure = error;
        });
        EXPECT_TRUE(waitUntil([&] { return done; })) << qPrintable(url);
        EXPECT_FALSE(failure.has_value())
            << qPrintable(url) << " " << (failure ? qPrintable(failure->localizedDescription()) : "");
        LocalHttpServer &server = url.startsWith(QLatin1String("https:")) ? secure : plain;
        return server.lastRequest().header("Cookie");
    }

    LocalHttpServer plain;
    LocalHttpServer secure{LocalHttpServer::Scheme::Https};
};

TEST_F(FetcherCookiesTest, CookiesGoBackOnlyToTheirHostPathAndScheme)
{
    plain.setReply("/app/login",
                   ScriptedReply::text(200, "in")
                       .addHeader("Set-Cookie", "session=abc; HttpOnly")
                       .addHeader("Set-Cookie", "site=1; Path=/")
                       .addHeader("Set-Cookie", "wide=w; Domain=example.test; Path=/")
                       .addHeader("Set-Cookie", "insecure=i; Secure; Path=/"));
    secure.setReply("/token", ScriptedReply::text(200, "ok").addHeader("Set-Cookie", "token=t; Secure; Path=/"));
    fetch(QStringLiteral("http://shop.example.test/app/login"));
    fetch(QStringLiteral("https://shop.example.test/token"));

    struct Case {
        const char *url;
        QByteArray cookie; // as it reached the server; null for no field
    };
    // Longer paths first, then longer domains and names; a Secure cookie only
    // over https, and one that an http reply set is not kept; a domain
    // cookie reaches the domain's hosts, a host cookie its host only.
    const Case cases[] = {
        {"http://shop.example.test/app/orders", "session=abc; site=1; wide=w"},
        {"http://shop.example.test/other", "site=1; wide=w"},
        {"https://shop.example.test/app/orders", "session=abc; token=t; site=1; wide=w"},
        {"https://shop.example.test/other", "token=t; site=1; wide=w"},
        {"http://api.example.test/other", "wide=w"},
        {"http://other.test/other", QByteArray()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fetch(QString::fromLatin1(c.url)), c.cookie) << c.url;
}

TEST_F(FetcherCookiesTest, ACookieTheServerExpiresGoesNoMore)
{
    plain.setReply("/app/login",
                   ScriptedReply::text(200, "in")
                       .addHeader("Set-Cookie", "session=abc; Path=/")
                       .addHeader("Set-Cookie", "dated=d; Path=/; Expires=Wed, 21 Oct 2015 07:28:00 GMT")
                       .addHeader("Set-Cookie", "later=l; Path=/; Max-Age=3600")
                       .addHeader("Set-Cookie", "kept=k; Path=/; Expires=Fri, 01 Jan 2100 00:00:00 GMT"));
    plain.setReply("/app/logout",
                   ScriptedReply::text(200, "out")
                       .addHeader("Set-Cookie", "session=; Path=/; Max-Age=0")
                       .addHeader("Set-Cookie", "later=; Path=/; Expires=Thu, 01 Jan 1970 00:00:00 GMT"));
    fetch(QStringLiteral("http://shop.example.test/app/login"));
    // A date already past is no cookie at all; by age and by date they stay.
    const QByteArray before = fetch(QStringLiteral("http://shop.example.test/other"));
    EXPECT_TRUE(before.contains("session=abc")) << before.constData();
    EXPECT_TRUE(before.contains("later=l")) << before.constData();
    EXPECT_TRUE(before.contains("kept=k")) << before.constData();
    EXPECT_FALSE(before.contains("dated")) << before.constData();
    fetch(QStringLiteral("http://shop.example.test/app/logout"));
    EXPECT_EQ(fetch(QStringLiteral("http://shop.example.test/other")), QByteArray("kept=k"));
}

TEST_F(FetcherCookiesTest, ACookieForAPublicSuffixIsRefused)
{
    // "co.uk" is a public suffix: a shop there cannot set a cookie that every
    // other "*.co.uk" host would receive; its own registered domain it can.
    plain.setReply("/app/login",
                   ScriptedReply::text(200, "in")
                       .addHeader("Set-Cookie", "suffix=s; Domain=co.uk; Path=/")
                       .addHeader("Set-Cookie", "dotted=d; Domain=.co.uk; Path=/")
                       .addHeader("Set-Cookie", "own=o; Domain=example.co.uk; Path=/"));
    fetch(QStringLiteral("http://shop.example.co.uk/app/login"));
    EXPECT_EQ(fetch(QStringLiteral("http://other.co.uk/other")), QByteArray());
    EXPECT_EQ(fetch(QStringLiteral("http://www.example.co.uk/other")), QByteArray("own=o"));
    EXPECT_EQ(fetch(QStringLiteral("http://shop.example.co.uk/other")), QByteArray("own=o"));
}

TEST_F(FetcherCookiesTest, CookiesGoByTheURLsHostWhateverHostFieldTheRequestsBeforeForced)
{
    // The web store's requests force a "Host" field; the update feed's do
    // not. Sent one after the other from one thread (on the handle it keeps),
    // each request carries the cookies of its URL's host alone, and a host
    // cannot set a cookie for another.
    plain.setReply("/login", ScriptedReply::text(200, "in").addHeader("Set-Cookie", "session=abc; Path=/"));
    plain.setReply("/feed.xml",
                   ScriptedReply::text(200, "<rss/>")
                       .addHeader("Set-Cookie", "feed=f; Path=/")
                       .addHeader("Set-Cookie", "planted=p; Domain=shop.example.test; Path=/")
                       .addHeader("Set-Cookie", "wide=w; Domain=example.test; Path=/"));
    struct Step {
        const char *method;
        const char *url;
        const char *hostField; // nullptr: none
        QByteArray cookie;     // as it reached the server; null for no field
    };
    const Step steps[] = {
        {"POST", "http://shop.example.test/login", "shop.example.test", QByteArray()},
        {"GET", "http://updates.feed.test/feed.xml", nullptr, QByteArray()},
        {"POST", "http://shop.example.test/other", "shop.example.test", "session=abc"},
        {"GET", "http://updates.feed.test/other", nullptr, "feed=f"},
        // A field naming another host changes nothing of the cookies.
        {"GET", "http://shop.example.test/other", "updates.feed.test", "session=abc"},
        {"POST", "http://updates.feed.test/other", "shop.example.test", "feed=f"},
        {"GET", "http://api.example.test/other", "shop.example.test", QByteArray()},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.url);
        HttpRequest request;
        request.url = QUrl(QString::fromLatin1(step.url));
        request.method = step.method;
        request.handlesCookies = true;
        if (step.hostField)
            request.setHeader("Host", step.hostField);
        HttpError error;
        ASSERT_TRUE(sendHttpRequest(request, &error)) << qPrintable(error.description);
        const RecordedRequest seen = plain.lastRequest();
        EXPECT_EQ(seen.header("Cookie"), step.cookie) << seen.header("Cookie").constData();
        EXPECT_EQ(seen.headerCount("Host"), 1);
        EXPECT_EQ(seen.header("Host"), step.hostField ? QByteArray(step.hostField) : request.url.host().toLatin1());
    }
}

TEST_F(FetcherCookiesTest, AFetchWithoutCookiesSendsAndKeepsNone)
{
    plain.setReply("/app/login", ScriptedReply::text(200, "in").addHeader("Set-Cookie", "session=abc; Path=/"));
    plain.setReply("/app/again", ScriptedReply::text(200, "in").addHeader("Set-Cookie", "second=2; Path=/"));
    fetch(QStringLiteral("http://shop.example.test/app/login"));
    EXPECT_EQ(fetch(QStringLiteral("http://shop.example.test/other"), kGTMHTTPFetcherCookieStorageMethodNone),
              QByteArray());
    fetch(QStringLiteral("http://shop.example.test/app/again"), kGTMHTTPFetcherCookieStorageMethodNone);
    EXPECT_EQ(fetch(QStringLiteral("http://shop.example.test/other")), QByteArray("session=abc"));

    auto fetcher = GTMHTTPFetcher::fetcherWithRequest({});
    EXPECT_EQ(fetcher->cookieStorageMethod(), kGTMHTTPFetcherCookieStorageMethodSystemDefault);
    fetcher->setCookieStorageMethod(0); // no store of the fetcher's own here
    EXPECT_EQ(fetcher->cookieStorageMethod(), kGTMHTTPFetcherCookieStorageMethodSystemDefault);
}

} // namespace
