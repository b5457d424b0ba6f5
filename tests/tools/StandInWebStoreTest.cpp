// The stand-in web-store service (tools/standins) refuses, as the service
// does a malformed request, a request whose root element is not in its
// namespace: "https://" + the API host it gives the program + the
// namespace path. Requests written here by hand, apart from the program's
// client, so that one mistake cannot hide in both.
#include "LocalHttpServer.h"
#include "StandInServers.h"
#include "StandInWebStore.h"
#include "platform/HttpClient.h"

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

const QByteArray kAccount = "7000001";

class StandInWebStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(webStore.isListening());
        setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
    }
    // An empty path resets the setting, so later tests start without the test authority.
    void TearDown() override { setHttpCAFile(QString()); }

    // The GetWebStoreList reply to a document: its status (-1 without a
    // reply) and body.
    std::pair<int, QByteArray> post(const QByteArray &document)
    {
        // The URL's host comes from "webStoreServiceServer", while the namespace the service
        // demands is built from the separate "webStoreServiceAPIHost" setting.
        HttpRequest request;
        request.url = QUrl(QStringLiteral("https://") +
                           webStore.settings().value(QStringLiteral("webStoreServiceServer")).toString() +
                           QStringLiteral("/WebStoreService/WebStoreService.svc/rest/GetWebStoreList"));
        request.method = "POST";
        request.body = document;
        request.setHeader("Content-Type", "application/xml");
        request.timeoutMilliseconds = 10000;
        const std::optional<HttpResponse> reply = sendHttpRequest(request);
        // -1 cannot be an HTTP status, so a request that got no reply at all is told apart from
        // any answer.
        return reply ? std::make_pair(reply->statusCode, reply->body) : std::make_pair(-1, QByteArray());
    }

    // A member initializer runs when the fixture is constructed, before SetUp, so SetUp can
    // already ask whether it listens.
    StandInWebStore webStore{kAccount};
};

TEST_F(StandInWebStoreTest, ARequestOutsideTheServiceNamespaceIsAFault)
{
    // An empty host is ruled out first, because it would make `own` equal to the "no host"
    // namespace, and that case would then be expected both to pass and to fail.
    const QByteArray apiHost = webStore.settings().value(QStringLiteral("webStoreServiceAPIHost")).toString().toUtf8();
    ASSERT_FALSE(apiHost.isEmpty());
    const QByteArray own = "https://" + apiHost + "/webstoreapi/2013/04";
    // Every case shares this body, so the root element's namespace is the only thing that differs
    // between them.
    const QByteArray inner = "<AccountNumber>" + kAccount + "</AccountNumber><Password/>";
    struct Case {
        const char *name;
        QByteArray document;
        bool accepted;
    } cases[] = {
        {"its namespace",
         "<GetWebStoreListRequest xmlns=\"" + own + "\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">" +
             inner + "</GetWebStoreListRequest>",
         true},
        {"its namespace by a prefix",
         "<w:GetWebStoreListRequest xmlns:w=\"" + own + "\">" + inner + "</w:GetWebStoreListRequest>", true},
        {"no host",
         "<GetWebStoreListRequest xmlns=\"https:///webstoreapi/2013/04\">" + inner + "</GetWebStoreListRequest>",
         false},
        {"another host",
         "<GetWebStoreListRequest xmlns=\"https://api.example.test/webstoreapi/2013/04\">" + inner +
             "</GetWebStoreListRequest>",
         false},
        {"another path",
         "<GetWebStoreListRequest xmlns=\"https://" + apiHost + "/webstoreapi/2014/01\">" + inner +
             "</GetWebStoreListRequest>",
         false},
        {"no namespace", "<GetWebStoreListRequest>" + inner + "</GetWebStoreListRequest>", false},
    };
    // Each case is posted on its own. The name is streamed into every expectation, so a failure
    // says which document caused it.
    for (const Case &c : cases) {
        const auto [status, body] = post(c.document);
        // Refused documents still get status 200; the refusal is carried in the body as a Fault
        // document.
        EXPECT_EQ(status, 200) << c.name;
        // The prefixed case passes too, so the match is on the namespace URI and not on a default
        // xmlns attribute.
        if (c.accepted) {
            EXPECT_TRUE(body.contains("<WebStoreId>DEMO-1</WebStoreId>")) << c.name << ": " << body.constData();
        } else {
            EXPECT_TRUE(body.startsWith("<Fault><Detail><Error><Message>")) << c.name << ": " << body.constData();
            // The fault message quotes the expected namespace, which lets a caller see which host
            // and path it should have used.
            EXPECT_TRUE(body.contains(own)) << c.name << ": " << body.constData();
            EXPECT_FALSE(body.contains("WebStoreId")) << c.name;
        }
    }
}

// The store list's reply sets the service's session cookie, and the control
// road lists each request of the service with the "Cookie" field it came
// with, as sent (a request here carries the field it is given by hand).
TEST(StandInWebStoreRequests, TheControlRoadListsTheCookiesEachRequestCarried)
{
    setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
    StandInWebStore webStore(kAccount, true);
    ASSERT_TRUE(webStore.isListening());
    const QString host = webStore.settings().value(QStringLiteral("webStoreServiceServer")).toString();
    // `cookie` is sent only when it is non-null. QByteArray() is null, but an empty literal ""
    // would not be, and would send an empty Cookie field.
    const auto send = [&](const QString &path, const QByteArray &method, const QByteArray &cookie) {
        HttpRequest request;
        request.url = QUrl(QStringLiteral("https://%1%2").arg(host, path));
        request.method = method;
        // POST requests carry a store-list body; the GET to the control road carries no body.
        request.body = method == "POST"
            ? "<GetWebStoreListRequest xmlns=\"https://" + host.toUtf8() + "/webstoreapi/2013/04\"><AccountNumber>" +
                kAccount + "</AccountNumber><Password/></GetWebStoreListRequest>"
            : QByteArray();
        if (!cookie.isNull())
            request.setHeader("Cookie", cookie);
        request.timeoutMilliseconds = 10000;
        return sendHttpRequest(request);
    };
    const QString rest = QStringLiteral("/WebStoreService/WebStoreService.svc/rest/");
    // The first request has no Cookie field, so the listing should show it as null.
    const auto list = send(rest + QStringLiteral("GetWebStoreList"), "POST", QByteArray());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->header("Set-Cookie"), QByteArray("WebStoreSession=demo-session; Path=/; Secure; HttpOnly"));
    // The cookie's name=value pair from the Set-Cookie above is copied by hand, without its
    // attributes, and must appear in the listing exactly as sent.
    ASSERT_TRUE(send(rest + QStringLiteral("GetSellerTransactions"), "POST", "WebStoreSession=demo-session"));
    // The expected JSON has exactly two entries, in sending order, so this control GET must not
    // list itself.
    const auto taken = send(QStringLiteral("/standins/control/webstore/requests"), "GET", QByteArray());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->body,
              QByteArray("[{\"cookie\":null,\"operation\":\"GetWebStoreList\"},"
                         "{\"cookie\":\"WebStoreSession=demo-session\",\"operation\":"
                         "\"GetSellerTransactions\"}]"));
    // Without a fixture, the test resets the certificate authority setting itself.
    setHttpCAFile(QString());
}

// The stand-ins' one fault road reaches the web store too: a refusal, a
// redirect or a service fault of an operation armed there answers that
// operation's next request, once; a redirect without a usable location is
// refused.
TEST(StandInFaultRoad, AWebStoreFaultArmedOnTheFaultRoadAnswersTheNextRequest)
{
    setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
    StandInWebStore webStore(kAccount, true);
    StandInServers::Options options;
    options.controlRoad = true;
    options.webStoreFault = [&webStore](const QByteArray &operation, int httpStatus, const QByteArray &location) {
        webStore.failNext(operation, httpStatus, location);
    };
    // The lambda holds `webStore` by reference. Declaring `servers` after it means `servers` is
    // destroyed first, so the callback never reaches a destroyed store.
    StandInServers servers(options);
    ASSERT_TRUE(servers.isReady() && webStore.isListening());
    const QString host = webStore.settings().value(QStringLiteral("webStoreServiceServer")).toString();
    const auto list = [&] {
        HttpRequest request;
        request.url =
            QUrl(QStringLiteral("https://%1/WebStoreService/WebStoreService.svc/rest/GetWebStoreList").arg(host));
        request.method = "POST";
        request.body = "<GetWebStoreListRequest xmlns=\"https://" + host.toUtf8() +
            "/webstoreapi/2013/04\"><AccountNumber>" + kAccount +
            "</AccountNumber><Password/></GetWebStoreListRequest>";
        request.timeoutMilliseconds = 10000;
        return sendHttpRequest(request);
    };
    // The query is appended as given, so callers percent-encode values themselves, as the redirect
    // cases do.
    const auto arm = [&](const QString &query) {
        HttpRequest request;
        request.url = QUrl(servers.frontBaseUrl() + QStringLiteral("/standins/control/fault?") + query);
        request.method = "POST";
        request.timeoutMilliseconds = 10000;
        const std::optional<HttpResponse> reply = sendHttpRequest(request);
        return reply ? reply->statusCode : -1;
    };
    // `serviceFault` defaults to false, so cases listing only five values expect no Fault body.
    // `status` and `location` matter only where `armed` is 200.
    const struct {
        const char *name;
        QString query;
        int armed;
        int status;                // of the next list, when armed
        QByteArray location;       // its "Location"
        bool serviceFault = false; // its body a "Fault" document
    } cases[] = {
        {"refusal", QStringLiteral("service=webstore&fault=refuse&operation=GetWebStoreList"), 200, 503, {}},
        {"redirect",
         QStringLiteral(
             "service=webstore&fault=redirect&operation=GetWebStoreList&location=https%3A%2F%2F127.0.0.1%3A1%"
             "2Felsewhere"),
         200, 302, "https://127.0.0.1:1/elsewhere"},
        {"service fault",
         QStringLiteral("service=webstore&fault=service-fault&operation=GetWebStoreList"),
         200,
         200,
         {},
         true},
        {"redirect without a location",
         QStringLiteral("service=webstore&fault=redirect&operation=GetWebStoreList"),
         400,
         0,
         {}},
        {"redirect of another service",
         QStringLiteral("service=postage&fault=redirect&location=https%3A%2F%2Fx%2F"),
         400,
         0,
         {}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(arm(c.query), c.armed) << c.name;
        // Cases whose arming is refused send no list request, since there is no armed answer to
        // check.
        if (c.armed != 200)
            continue;
        const std::optional<HttpResponse> first = list();
        ASSERT_TRUE(first) << c.name;
        EXPECT_EQ(first->statusCode, c.status) << c.name;
        // Where the case gives {}, the expected header is an empty QByteArray, meaning the reply
        // has no Location.
        EXPECT_EQ(first->header("Location"), c.location) << c.name;
        EXPECT_EQ(first->body.startsWith("<Fault><Detail><Error><Message>"), c.serviceFault)
            << c.name << ": " << first->body.constData();
        // A second list request with nothing re-armed must get the normal store list, which shows
        // the armed fault was used once and then dropped.
        const std::optional<HttpResponse> second = list();
        ASSERT_TRUE(second) << c.name;
        EXPECT_EQ(second->statusCode, 200) << c.name << ": once";
        EXPECT_TRUE(second->body.contains("<WebStoreId>DEMO-1</WebStoreId>")) << c.name << ": once";
    }
    // Resets the certificate authority setting that was set at the start of this test.
    setHttpCAFile(QString());
}

} // namespace
