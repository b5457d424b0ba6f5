// HTTPCookieStorage, the fetches' cookie store: which "Set-Cookie" fields are
// kept, which cookies go back to which host, path and scheme, expiry by date
// and by age, removal, the bounds, and the cookie dates of RFC 6265.
#include "sources/HTTPCookieStorage.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

const QDateTime Now(QDate(2026, 12, 13), QTime(12, 0), Qt::UTC);

QUrl cookieUrl(const char *text) { return QUrl(QString::fromLatin1(text)); }

TEST(HTTPCookieStorage, CookiesGoBackOnlyToTheirHostPathAndScheme)
{
    HTTPCookieStorage store;
    const QUrl shop = cookieUrl("https://shop.example.com/api/v1/orders");
    ASSERT_TRUE(store.setCookieFromField(shop, "session=abc; Path=/api; HttpOnly", Now));
    ASSERT_TRUE(store.setCookieFromField(shop, "folder=1", Now)); // the request's folder: /api/v1
    ASSERT_TRUE(store.setCookieFromField(shop, "wide=2; Domain=.example.com; Path=/", Now));
    ASSERT_TRUE(store.setCookieFromField(shop, "token=\"t 1\"; Secure; Path=/", Now));
    ASSERT_TRUE(store.setCookieFromField(cookieUrl("http://shop.example.com/"), "root=3", Now));

    struct Case {
        const char *url;
        QByteArray expected;
    };
    const Case cases[] = {
        // Longer paths first, then oldest first.
        {"https://shop.example.com/api/v1/orders/7", "folder=1; session=abc; wide=2; token=\"t 1\"; root=3"},
        {"https://shop.example.com/api/v1", "folder=1; session=abc; wide=2; token=\"t 1\"; root=3"},
        {"https://shop.example.com/api", "session=abc; wide=2; token=\"t 1\"; root=3"},
        // "/api" does not cover "/apix"; Secure cookies stay off plain http.
        {"http://shop.example.com/apix", "wide=2; root=3"},
        {"http://shop.example.com", "wide=2; root=3"},
        // The port does not count (as in every browser).
        {"https://shop.example.com:8443/api", "session=abc; wide=2; token=\"t 1\"; root=3"},
        // Another host of the domain gets the domain's cookie only.
        {"https://www.example.com/api/v1/x", "wide=2"},
        {"https://SHOP.EXAMPLE.COM/api", "session=abc; wide=2; token=\"t 1\"; root=3"},
        {"https://example.org/api", ""},
        {"https://badexample.com/", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(store.cookieHeaderForURL(cookieUrl(c.url), Now), c.expected) << c.url;
}

TEST(HTTPCookieStorage, FieldsThatCannotBeKeptAreIgnored)
{
    const QUrl host = cookieUrl("https://shop.example.com/");
    struct Case {
        const char *why;
        QUrl url;
        QByteArray field;
    };
    const Case cases[] = {
        {"no name=value", host, "justaname; Path=/"},
        {"an empty name", host, "=value"},
        {"a control character", host,
         QByteArray("a=b\x01"
                    "c")},
        {"a domain the host is not in", host, "a=1; Domain=example.org"},
        {"a domain of one label", host, "a=1; Domain=com"},
        {"a sub-domain of the host", host, "a=1; Domain=deep.shop.example.com"},
        {"a domain for a numeric address", cookieUrl("http://127.0.0.1/"), "a=1; Domain=0.0.1"},
        {"a Secure cookie from plain http", cookieUrl("http://shop.example.com/"), "a=1; Secure"},
        {"a URL without a host", QUrl(), "a=1"},
        {"a field over the bound", host, "a=" + QByteArray(HTTPCookieStorage::MaxFieldSize, 'x')},
    };
    HTTPCookieStorage store;
    for (const Case &c : cases)
        EXPECT_FALSE(store.setCookieFromField(c.url, c.field, Now)) << c.why;
    EXPECT_TRUE(store.cookies().isEmpty());

    // The domain given as the host, and a numeric host by itself, are fine.
    EXPECT_TRUE(store.setCookieFromField(cookieUrl("http://127.0.0.1:8080/x"), "n=1; Domain=127.0.0.1", Now));
    EXPECT_EQ(store.cookieHeaderForURL(cookieUrl("http://127.0.0.1/"), Now), QByteArray("n=1"));
    EXPECT_EQ(store.cookieHeaderForURL(cookieUrl("http://10.127.0.0.1/"), Now), QByteArray());
}

TEST(HTTPCookieStorage, ExpiryByDateAndByAgeAndRemoval)
{
    HTTPCookieStorage store;
    const QUrl site = cookieUrl("https://shop.example.com/");
    // Max-Age counts over Expires, whichever comes first in the field.
    ASSERT_TRUE(store.setCookieFromField(site, "short=1; Expires=Wed, 01 Jan 2031 00:00:00 GMT; Max-Age=60", Now));
    ASSERT_TRUE(store.setCookieFromField(site, "dated=2; Expires=Sun, 13 Dec 2026 13:00:00 GMT", Now));
    ASSERT_TRUE(store.setCookieFromField(site, "session=3", Now));
    ASSERT_TRUE(store.setCookieFromField(site, "past=4; Expires=Thu, 01 Jan 1970 00:00:00 GMT", Now));
    ASSERT_TRUE(store.setCookieFromField(site, "odd=5; Max-Age=soon", Now)); // ignored: a session cookie

    EXPECT_EQ(store.cookieHeaderForURL(site, Now), QByteArray("short=1; dated=2; session=3; odd=5"));
    EXPECT_EQ(store.cookieHeaderForURL(site, Now.addSecs(59)), QByteArray("short=1; dated=2; session=3; odd=5"));
    EXPECT_EQ(store.cookieHeaderForURL(site, Now.addSecs(60)), QByteArray("dated=2; session=3; odd=5"));
    EXPECT_EQ(store.cookieHeaderForURL(site, Now.addSecs(3600)), QByteArray("session=3; odd=5"));
    EXPECT_EQ(store.cookies().size(), 2); // the expired ones are gone

    // A reply removes a cookie by sending it again already expired, and
    // replaces one by sending it anew (it keeps its place).
    ASSERT_TRUE(store.setCookieFromField(site, "odd=; Max-Age=0", Now));
    ASSERT_TRUE(store.setCookieFromField(site, "late=6", Now));
    ASSERT_TRUE(store.setCookieFromField(site, "session=7", Now));
    EXPECT_EQ(store.cookieHeaderForURL(site, Now), QByteArray("session=7; late=6"));
    // The same name at another path is another cookie.
    ASSERT_TRUE(store.setCookieFromField(site, "session=8; Path=/api", Now));
    EXPECT_EQ(store.cookieHeaderForURL(cookieUrl("https://shop.example.com/api/x"), Now),
              QByteArray("session=8; session=7; late=6"));
    store.deleteAllCookies();
    EXPECT_EQ(store.cookieHeaderForURL(site, Now), QByteArray());
}

TEST(HTTPCookieStorage, RepliesFieldsAndTheBoundOnTheCount)
{
    HTTPCookieStorage store;
    const QUrl site = cookieUrl("http://shop.example.com/a/b");
    store.setCookiesFromResponse(site,
                                 {{"Content-Type", "text/xml"},
                                  {"set-cookie", "one=1"},
                                  {"Set-Cookie", "two=2; Path=/"},
                                  {"X-Set-Cookie", "three=3"}},
                                 Now);
    EXPECT_EQ(store.cookieHeaderForURL(site, Now), QByteArray("one=1; two=2"));

    // Past the bound the oldest cookies go first.
    for (int i = 0; i < HTTPCookieStorage::MaxCookies + 5; ++i)
        store.setCookieFromField(site, "n" + QByteArray::number(i) + "=x; Path=/", Now);
    const QList<HTTPCookieStorage::Cookie> kept = store.cookies();
    ASSERT_EQ(kept.size(), HTTPCookieStorage::MaxCookies);
    EXPECT_EQ(kept.first().name, QByteArray("n5")); // "one", "two", n0 ... n4 went
    EXPECT_EQ(kept.last().name, "n" + QByteArray::number(HTTPCookieStorage::MaxCookies + 4));
}

TEST(HTTPCookieStorage, CookieDatesOfEveryFormServersSend)
{
    const QDateTime expected(QDate(2015, 10, 21), QTime(7, 28, 0), Qt::UTC);
    struct Case {
        const char *text;
        std::optional<QDateTime> date;
    };
    const Case cases[] = {
        {"Wed, 21 Oct 2015 07:28:00 GMT", expected},     // RFC 1123
        {"Wednesday, 21-Oct-15 07:28:00 GMT", expected}, // RFC 850
        {"Wed Oct 21 07:28:00 2015", expected},          // asctime
        {"21 october 2015 7:28:0", expected},            // lenient, as RFC 6265 reads
        {"Thu, 01 Jan 70 00:00:00 GMT", QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)},
        {"Wed, 21 Oct 2015", std::nullopt},              // no time
        {"Wed, 32 Oct 2015 07:28:00 GMT", std::nullopt}, // no such day
        {"Wed, 31 Feb 2015 07:28:00 GMT", std::nullopt}, // not in that month
        {"Wed, 21 Oct 2015 24:28:00 GMT", std::nullopt}, // no such hour
        {"Wed, 21 Xyz 2015 07:28:00 GMT", std::nullopt}, // no month
        {"Wed, 21 Oct 1600 07:28:00 GMT", std::nullopt}, // before 1601
        {"", std::nullopt},
        {"tomorrow", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HTTPCookieStorage::parseCookieDate(c.text), c.date) << c.text;
}

} // namespace
