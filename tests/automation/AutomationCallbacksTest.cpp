// Automation callbacks: the URL text a callback is made of, the "GET"
// callbacks that reach a local server, the browser callbacks that go to the
// URL opener, and the schemes that are never sent.
#include "automation/AutomationCallbacks.h"

#include "ConsoleCapture.h"
#include "LocalHttpServer.h"
#include "RecordingUrlOpener.h"

#include <QUrl>

#include <gtest/gtest.h>

using namespace tolvane::test;

// callbackURLString adds every pair of a QVariantMap. The map iterates its keys in sorted order,
// so "PIC" comes before "Status" whatever order the initializer lists them in.
TEST(AutomationCallbacksTest, TheURLTextAppendsTheEscapedPairsAfterQuestionMarkAndAmpersand)
{
    // Each case pairs a dictionary and a base URL with the exact text expected; the name appears
    // in the failure message.
    const struct {
        const char *name;
        QVariantMap pairs;
        QString base;
        QString expected;
    } cases[] = {
        {"two pairs after a base without a query",
         {{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("PIC"), QStringLiteral("9400")}},
         QStringLiteral("http://h/cb"),
         QStringLiteral("http://h/cb?&PIC=9400&Status=Success")},
        {"a base with a query takes a single ampersand",
         {{QStringLiteral("Status"), QStringLiteral("Failure")}},
         QStringLiteral("http://h/cb?job=7"),
         QStringLiteral("http://h/cb?job=7&Status=Failure")},
        {"an empty dictionary", {}, QStringLiteral("http://h/cb"), QStringLiteral("http://h/cb?&")},
        {"ampersand, equals sign and space are escaped",
         {{QStringLiteral("Description"), QStringLiteral("a&b=c d")}},
         QStringLiteral("http://h/cb"),
         QStringLiteral("http://h/cb?&Description=a%26b%3Dc%20d")},
        {"the reserved characters are escaped too",
         {{QStringLiteral("X"), QStringLiteral(";/?:@+,$")}},
         QStringLiteral("http://h/cb"),
         QStringLiteral("http://h/cb?&X=%3B%2F%3F%3A%40%2B%2C%24")},
        {"empty and non-text values are left out",
         {{QStringLiteral("A"), QString()}, {QStringLiteral("B"), QVariantMap()}, {QStringLiteral("C"), 5}},
         QStringLiteral("http://h/cb"),
         QStringLiteral("http://h/cb?&")},
        {"a fragment of the base stays after the pairs",
         {{QStringLiteral("Status"), QStringLiteral("Success")}},
         QStringLiteral("http://h/cb#frag"),
         QStringLiteral("http://h/cb?&Status=Success#frag")},
        {"a query and a fragment: the pairs join the query",
         {{QStringLiteral("Status"), QStringLiteral("Failure")}},
         QStringLiteral("http://h/cb?job=7#done"),
         QStringLiteral("http://h/cb?job=7&Status=Failure#done")},
        {"a question mark inside the fragment starts no query",
         {{QStringLiteral("PIC"), QStringLiteral("9400")}},
         QStringLiteral("http://h/cb#a?b"),
         QStringLiteral("http://h/cb?&PIC=9400#a?b")},
        {"UTF-8 bytes",
         {{QStringLiteral("ToName"), QStringLiteral("Zoë")}},
         QStringLiteral("http://h/cb"),
         QStringLiteral("http://h/cb?&ToName=Zo%C3%AB")},
    };
    // All cases run even after one fails, since EXPECT_EQ does not stop the loop.
    for (const auto &c : cases)
        EXPECT_EQ(callbackURLString(c.pairs, c.base), c.expected) << c.name;
}

TEST(AutomationCallbacksTest, AGetCallbackReachesTheServerWithTheEscapedPairs)
{
    // A real listening server on the loopback, so the GET actually goes out over HTTP.
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening()) << server.errorString().toStdString();
    QVAutomationCallbacks callbacks;
    // callbackPairs returns true once the callback is accepted, but the request itself runs in the
    // background; waitForRequests is what makes the test wait for it.
    EXPECT_TRUE(callbacks.callbackPairs(
        {{QStringLiteral("Status"), QStringLiteral("Success")}, {QStringLiteral("Description"), QStringLiteral("a&b")}},
        server.baseUrl() + QStringLiteral("/done"), QStringLiteral("GET")));
    ASSERT_TRUE(server.waitForRequests(1));
    const RecordedRequest request = server.requests().first();
    EXPECT_EQ(request.path(), QByteArray("/done"));
    // The query begins with "&" because the base "/done" had no query, and Description precedes
    // Status because of the map's key order.
    EXPECT_EQ(request.query(), QByteArray("&Description=a%26b&Status=Success"));
    // Lets the callback pool drain before the callbacks object goes out of scope.
    EXPECT_TRUE(callbacks.waitForCallbacks(5000));
}

TEST(AutomationCallbacksTest, OtherMethodsOpenTheBrowserAndOtherSchemesSendNothing)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    // Captures browser opens for the rest of this test instead of launching a real browser.
    UrlOpenerScope opener;
    QVAutomationCallbacks callbacks;
    const QVariantMap pairs{{QStringLiteral("PIC"), QStringLiteral("1")}};
    // Method matching is case-sensitive: lowercase "get" is not GET, so this pair goes to the URL
    // opener like BROWSER.
    EXPECT_TRUE(callbacks.callbackPairs(pairs, server.baseUrl(), QStringLiteral("get")));
    EXPECT_TRUE(callbacks.callbackPairs(pairs, server.baseUrl(), QStringLiteral("BROWSER")));
    // Both callbacks went to the opener and neither reached the server.
    ASSERT_EQ(opener->opened.size(), 2);
    EXPECT_EQ(opener->opened.first().toString(QUrl::FullyEncoded), server.baseUrl() + QStringLiteral("?&PIC=1"));

    // File, custom-scheme, javascript and ftp bases are refused for both methods: callbackPairs
    // returns false and queues nothing.
    for (const QString &base : {QStringLiteral("file:///tmp/cb"), QStringLiteral("tolvane:print"),
                                QStringLiteral("javascript:alert(1)"), QStringLiteral("ftp://127.0.0.1/cb")}) {
        for (const QString &method : {QStringLiteral("GET"), QStringLiteral("BROWSER")})
            EXPECT_FALSE(callbacks.callbackPairs(pairs, base, method)) << base.toStdString();
    }
    EXPECT_TRUE(callbacks.waitForCallbacks(5000));
    // The refused callbacks opened nothing more; still only the two http opens.
    EXPECT_EQ(opener->opened.size(), 2);
    // Neither the opener callbacks nor the refused ones produced a request at the server.
    EXPECT_TRUE(server.requests().isEmpty());
}

// At the program's end the callbacks that had not started are dropped, and
// the console names each (its URL without the pairs, and the package's ID);
// they never reach their server, and those under way end cancelled.
TEST(AutomationCallbacksTest, TheCallbacksDroppedAtTheEndAreNamedOnTheConsole)
{
    LocalHttpServer server;
    ASSERT_TRUE(server.isListening());
    // A Withhold reply never answers, so each request to "/busy" keeps one pool thread busy.
    ScriptedReply never;
    never.action = ScriptedReply::Action::Withhold;
    server.setReply("/busy", never);
    QVAutomationCallbacks callbacks;
    // Every thread of the pool waits for a server that never answers.
    for (int index = 0; index < QVAutomationCallbacks::kThreads; ++index)
        ASSERT_TRUE(callbacks.callbackPairs({{QStringLiteral("ID"), QStringLiteral("busy-%1").arg(index)}},
                                            server.url(QStringLiteral("/busy")), QStringLiteral("GET")));
    // Makes sure every worker is really blocked before the late callbacks are queued; otherwise
    // one might start and escape being dropped.
    ASSERT_TRUE(server.waitForRequests(QVAutomationCallbacks::kThreads, 10000));
    // The console line expected for each queued callback. The one carrying an "ID" pair is named
    // by that ID. The URL is printed without the pairs and without the base's own "?job=7" query.
    const struct {
        QVariantMap pairs;
        QString line;
    } waiting[] = {
        {{{QStringLiteral("ID"), QStringLiteral("late-1")}, {QStringLiteral("PIC"), QStringLiteral("9400")}},
         QStringLiteral("The callback of package \"late-1\" to %1 was not sent: the program ended before its turn "
                        "came.")
             .arg(server.url(QStringLiteral("/late")))},
        {{{QStringLiteral("Status"), QStringLiteral("Success")}},
         QStringLiteral("The callback to %1 was not sent: the program ended before its turn came.")
             .arg(server.url(QStringLiteral("/late")))},
    };
    for (const auto &c : waiting)
        ASSERT_TRUE(callbacks.callbackPairs(c.pairs, server.url(QStringLiteral("/late?job=7")), QStringLiteral("GET")));

    // Collects console output only from this point on, so the lines from finish are the only ones
    // compared.
    tolvane::test::ConsoleCapture console;
    // finish drops the callbacks that have not started and cancels those under way; within the 10
    // s limit it still reports true.
    EXPECT_TRUE(callbacks.finish(10000));
    const QStringList dropped = console.lines().filter(QStringLiteral("was not sent"));
    ASSERT_EQ(dropped.size(), 2) << qPrintable(console.lines().join(QLatin1Char('\n')));
    // The dropped lines appear in the order the callbacks were queued.
    for (qsizetype index = 0; index < dropped.size(); ++index)
        EXPECT_EQ(dropped.at(index), waiting[index].line);
    // Only the kThreads busy requests ever reached the server; neither late callback was sent.
    EXPECT_EQ(server.requestCount(), QVAutomationCallbacks::kThreads);
    for (const RecordedRequest &request : server.requests())
        EXPECT_EQ(request.path(), QByteArray("/busy"));
}
