// QVRHOWebStoreCommandCenter: the four request documents byte for byte, the
// URL, the headers and the time-out of the requests, the server choice, the
// debug log, the list-normalising reply reader, and the order completion
// registered with the printing layer (against a local HTTPS server); the
// service namespace on the wire, and no request at all without the API host
// of that namespace or without a server.
#include "sources/QVRHOWebStoreCommandCenter.h"

#include "ConsoleCapture.h"
#include "EventLoopWait.h"
#include "LocalHttpServer.h"
#include "platform/GTMHTTPFetcher.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "printing/PrintingServices.h"
#include "services/QVPostageServerAccount.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOLabelServerCommandCenter.h"
#include "services/QVRHOResponse.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// Stands in for the postage account that the command centers read through setPostageServerAccount.
// Its userid 7654321 is the AccountNumber that document() expects in every request.
class Account : public QVPostageServerAccount
{
public:
    QString userid() override { return QStringLiteral("7654321"); }
    QString password() override { return QStringLiteral("pass phrase"); }
    // Returns the mutable test field, so ServerChoice can switch this same account to the test
    // server by setting it to true and then making a new client.
    bool testServer() override { return test; }
    QString websiteServerName() override { return {}; }
    bool test = false;
};

const QString WebPassword = QStringLiteral("web&<pw>");

class WebStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared command centers and defaults are dropped first. That way commandCenter()
        // makes a new client that reads the account and the two host settings set below; a client
        // left over from an earlier test would keep that test's server.
        QVCommandCenter::resetSharedInstancesForTesting();
        UserDefaults::resetStandardUserDefaults();
        account = std::make_shared<Account>();
        setPostageServerAccount(account);
        UserDefaults::standardUserDefaults().setString(QStringLiteral("api.example.test"),
                                                       QVWebStoreServiceAPIHostDefaultsKey);
        UserDefaults::standardUserDefaults().setString(QStringLiteral("webstore.example.test:8443"),
                                                       QVWebStoreServiceServerDefaultsKey);
    }
    void TearDown() override
    {
        // Clears the account and the registered printing services before the shared instances, so
        // no later test finds this test's account or order completion.
        setPostageServerAccount(nullptr);
        setPrintingWebStoreServices(nullptr);
        QVCommandCenter::resetSharedInstancesForTesting();
        UserDefaults::resetStandardUserDefaults();
    }
    // Builds a zero-filled status record of RecordLength bytes with WebPassword written at byte
    // 940, and stores it as the last valid status reply. The requests built afterwards carry that
    // text, XML-escaped, as their Password element.
    static void giveWebPassword()
    {
        QByteArray record(QVRHOResponse::RecordLength, '\0');
        record.replace(940, WebPassword.size(), WebPassword.toUtf8());
        QVRHOCommandCenter::commandCenter()->setLastValidStatusResponse(QVRHOResponse::responseWithData(record));
    }
    std::shared_ptr<Account> account;
};

// Builds an expected request body: the XML declaration, then a root that declares the API host's
// namespace and the i prefix, then the AccountNumber from Account::userid, then inner and the
// closing tag, with a final newline. With root GetWebStoreListRequest and inner pw this is the
// whole list request, byte for byte.
QByteArray document(const QByteArray &root, const QByteArray &inner)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root +
        " xmlns=\"https://api.example.test/webstoreapi/2013/04\" "
        "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><AccountNumber>7654321</AccountNumber>" +
        inner + "</" + root + ">\n";
}

TEST_F(WebStoreTest, TheFourRequestDocuments)
{
    giveWebPassword();
    // The number of days is kept as text and goes into NumberOfDays unchanged. Without it the
    // element is empty, as MissingValuesGiveEmptyElements shows.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("14"), QVWebStoreNumberOfDaysDefaultsKey);
    const auto client = QVRHOWebStoreCommandCenter::commandCenter();
    // WebPassword "web&<pw>" as XML text: & becomes &amp;, < becomes &lt; and > becomes &gt;.
    const QByteArray pw = "<Password>web&amp;&lt;pw&gt;</Password>";
    // operation serves both as the label printed on a failure and as the last segment of the URL
    // the request must go to.
    struct Case {
        std::optional<HttpRequest> request;
        QByteArray operation;
        QByteArray expected;
    } cases[] = {
        {client->webStoreListRequest(), "GetWebStoreList", document("GetWebStoreListRequest", pw)},
        {client->ordersRequestForStore(QStringLiteral("S-1")), "GetSellerTransactions",
         document("GetSellerTransactionsRequest", pw + "<WebStoreId>S-1</WebStoreId><NumberOfDays>14</NumberOfDays>")},
        {client->completeSalesRequestForStore(QStringLiteral("S-1"), QStringLiteral("111-22"),
                                              QStringLiteral("9400100")),
         "CompleteSales",
         document("CompleteSalesRequest",
                  pw +
                      "<WebStoreId>S-1</WebStoreId><CompleteSalesItems><CompleteSalesItem>"
                      "<MarketplaceOrderId>111-22</MarketplaceOrderId><TrackingNumber>"
                      "9400100</TrackingNumber></CompleteSalesItem></CompleteSalesItems>")},
        {client->revertSalesRequestForStore(QStringLiteral("S-1"), QStringLiteral("9400100")), "RevertSales",
         document("RevertSalesRequest",
                  pw +
                      "<WebStoreId>S-1</WebStoreId><RevertSalesItems><RevertSalesItem>"
                      "<TrackingNumber>9400100</TrackingNumber></RevertSalesItem>"
                      "</RevertSalesItems>")},
    };
    // Each request is checked whole: body, method, URL, Host and Content-Length.
    for (const Case &c : cases) {
        ASSERT_TRUE(c.request.has_value()) << c.operation.constData();
        EXPECT_EQ(c.request->body, c.expected) << c.operation.constData();
        EXPECT_EQ(c.request->method, QByteArray("POST"));
        EXPECT_EQ(c.request->url.toString(),
                  QStringLiteral("https://webstore.example.test:8443"
                                 "/WebStoreService/WebStoreService.svc/rest/") +
                      QString::fromLatin1(c.operation));
        // The Host header holds the host without the :8443 port, while the URL keeps the port.
        EXPECT_EQ(c.request->header("Host"), QByteArray("webstore.example.test"));
        // Content-Length must be the byte length of the expected body, so a body that differs by
        // even its trailing newline fails here as well.
        EXPECT_EQ(c.request->header("Content-Length"), QByteArray::number(c.expected.size()));
    }
}

TEST_F(WebStoreTest, MissingValuesGiveEmptyElements)
{
    // No status reply (no web-site password), no number of days, no
    // tracking number.
    const auto client = QVRHOWebStoreCommandCenter::commandCenter();
    // value() throws if no request was built, and gtest reports that as a failure of this test.
    EXPECT_EQ(client->ordersRequestForStore(QStringLiteral("S")).value().body,
              document("GetSellerTransactionsRequest", "<Password/><WebStoreId>S</WebStoreId><NumberOfDays/>"));
    const QByteArray complete =
        client->completeSalesRequestForStore(QStringLiteral("S"), QStringLiteral("O")).value().body;
    // Only the item part is checked here. The order id is kept, and the missing tracking number
    // becomes an empty element rather than being left out.
    EXPECT_TRUE(complete.contains("<MarketplaceOrderId>O</MarketplaceOrderId><TrackingNumber/>"))
        << complete.constData();
}

TEST_F(WebStoreTest, HeadersAndTimeOut)
{
    const auto client = QVRHOWebStoreCommandCenter::commandCenter();
    const std::optional<HttpRequest> built = client->webStoreListRequest();
    ASSERT_TRUE(built.has_value());
    const HttpRequest &request = *built;
    // The label server's extra headers for no shipment are the set the web-store request must
    // carry too. The assertion that follows stops the test if that set is empty, since the loop
    // would then prove nothing.
    const QVHeaderDictionary vendor =
        QVRHOLabelServerCommandCenter::commandCenter()->additionalHeaderDictionaryForShipment(nullptr);
    ASSERT_FALSE(vendor.isEmpty());
    for (auto it = vendor.cbegin(); it != vendor.cend(); ++it) {
        EXPECT_FALSE(request.header(it.key().toUtf8()).isNull()) << it.key().toStdString();
        if (it.key() != QStringLiteral("Tolvane-Client-LogId")) { // a fresh one per call
            EXPECT_EQ(request.header(it.key().toUtf8()), it.value().toUtf8()) << it.key().toStdString();
        }
    }
    // These are four fixed headers beyond the label server's ones. The header count below allows
    // for exactly these four plus Host and Content-Length.
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/xml"));
    EXPECT_EQ(request.header("USER-NAME"), QByteArray("TolvaneForMac"));
    EXPECT_EQ(request.header("USER-SECRET"), QByteArray("Wq4ntRz7Lp2"));
    EXPECT_EQ(request.header("BRANDLE-VERSION"), QByteArray("1"));
    EXPECT_EQ(request.headers().size(), vendor.size() + 6); // the four, Host and Content-Length

    struct Case {
        QVariant setting;
        int milliseconds;
    } cases[] = {{QVariant(), 60000}, {QVariant(30), 30000}, {QVariant(0), 60000}, {QVariant(-5), 60000}};
    for (const Case &c : cases) {
        // The first case sets nothing and relies on SetUp leaving the time-out unset. Later cases
        // overwrite the setting one after another.
        if (c.setting.isValid())
            UserDefaults::standardUserDefaults().setObject(c.setting, QVWebStoreServiceTimeoutDefaultsKey);
        EXPECT_EQ(client->webStoreListRequest().value().timeoutMilliseconds, c.milliseconds) << c.setting.toInt();
    }
}

TEST_F(WebStoreTest, ServerChoice)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // With the server setting from SetUp, the client uses that value as given, port included.
    EXPECT_EQ(QVRHOWebStoreCommandCenter::commandCenter()->server(), QStringLiteral("webstore.example.test:8443"));

    // Without the setting: the label-server host, or on a test account the
    // test host.
    defaults.removeObjectForKey(QVWebStoreServiceServerDefaultsKey);
    defaults.setString(QStringLiteral("labels.example.test"), QVLabelServiceServerDefaultsKey);
    defaults.setString(QStringLiteral("labels-test.example.test"), QVWebStoreServiceTestServerDefaultsKey);
    // The changed settings only reach a client made after this reset.
    QVCommandCenter::resetSharedInstancesForTesting();
    EXPECT_EQ(QVRHOWebStoreCommandCenter::commandCenter()->server(), QStringLiteral("labels.example.test"));
    // The account's test flag is read when the client is made, so another reset is needed before
    // it changes the chosen host.
    account->test = true;
    QVCommandCenter::resetSharedInstancesForTesting();
    const auto client = QVRHOWebStoreCommandCenter::commandCenter();
    EXPECT_EQ(client->server(), QStringLiteral("labels-test.example.test"));
    // The chosen test host also becomes the host of the built URL.
    EXPECT_EQ(client->webStoreListRequest().value().url.host(), QStringLiteral("labels-test.example.test"));
    // The server is read once, when the client is made.
    defaults.setString(QStringLiteral("other.example.test"), QVWebStoreServiceServerDefaultsKey);
    EXPECT_EQ(client->server(), QStringLiteral("labels-test.example.test"));
}

TEST_F(WebStoreTest, DebugLogMasksThePasswordAndTheSecret)
{
    giveWebPassword();
    // Debug logging is switched on so that building a request writes it to the console.
    UserDefaults::standardUserDefaults().setBool(true, QVLogDebugInfoDefaultsKey);
    const auto client = QVRHOWebStoreCommandCenter::commandCenter();
    // The capture covers only the building of one request. No server runs in this test, so
    // anything logged comes from that step.
    ConsoleCapture console;
    client->completeSalesRequestForStore(QStringLiteral("S-1"), QStringLiteral("111-22"), QStringLiteral("94"));
    const QString log = console.lines().join(QLatin1Char('\n'));
    // The log must name the operation's URL and the order id, but neither the web password (raw or
    // escaped) nor the USER-SECRET header value checked in HeadersAndTimeOut.
    EXPECT_TRUE(log.contains(QStringLiteral("/WebStoreService/WebStoreService.svc/rest/CompleteSales")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("111-22"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("web&amp;&lt;pw&gt;"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("web&<pw>"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Wq4ntRz7Lp2"))) << log.toStdString();
}

TEST_F(WebStoreTest, RepliesReadListsOfOne)
{
    const QByteArray oneOfEach =
        "<GetWebStoreList><WebStoreListItems><WebStoreListItem><Marketplace><MarketplaceId>3</MarketplaceId>"
        "<Name>Shop</Name></Marketplace><WebStores><WebStore><WebStoreId>S-1</WebStoreId><Name>Main</Name>"
        "<MarketplaceId>3</MarketplaceId></WebStore></WebStores></WebStoreListItem></WebStoreListItems>"
        "</GetWebStoreList>";
    // dictionaryFromData gives a map keyed by the root element. A lone WebStoreListItem and a lone
    // WebStore must still come back as lists of one.
    auto reply = QVWebStoreReply::dictionaryFromData(oneOfEach);
    ASSERT_TRUE(reply.has_value());
    const QVariantList items = QVWebStoreReply::webStoreListItems(*reply);
    ASSERT_EQ(items.size(), 1);
    // Key paths are dotted and start from the map given, here one list item rather than the whole
    // reply.
    EXPECT_EQ(QVWebStoreReply::stringForKeyPath(items[0].toMap(), QStringLiteral("Marketplace.Name")),
              QStringLiteral("Shop"));
    const QVariantList stores = QVWebStoreReply::webStoresOfItem(items[0].toMap());
    ASSERT_EQ(stores.size(), 1);
    EXPECT_EQ(stores[0].toMap().value(QStringLiteral("WebStoreId")).toString(), QStringLiteral("S-1"));

    const QByteArray orders =
        "<GetSellerTransactions><WebStoreId>S-1</WebStoreId><TokenExpiresInDays>12</TokenExpiresInDays>"
        "<WebStoreOrders><WebStoreOrder><MarketplaceOrderId>A</MarketplaceOrderId><WebStoreOrderItems>"
        "<WebStoreOrderItem><ItemTitle>Mug</ItemTitle></WebStoreOrderItem></WebStoreOrderItems></WebStoreOrder>"
        "<WebStoreOrder><MarketplaceOrderId>B</MarketplaceOrderId><WebStoreOrderItems><WebStoreOrderItem>"
        "<ItemTitle>Cup</ItemTitle></WebStoreOrderItem><WebStoreOrderItem><ItemTitle>Lid</ItemTitle>"
        "</WebStoreOrderItem></WebStoreOrderItems></WebStoreOrder></WebStoreOrders></GetSellerTransactions>";
    reply = QVWebStoreReply::dictionaryFromData(orders);
    ASSERT_TRUE(reply.has_value());
    // A path taken from the whole reply starts at the root element's name.
    EXPECT_EQ(QVWebStoreReply::stringForKeyPath(*reply, QStringLiteral("GetSellerTransactions.TokenExpiresInDays")),
              QStringLiteral("12"));
    const QVariantList list = QVWebStoreReply::webStoreOrders(*reply);
    ASSERT_EQ(list.size(), 2);
    // The first order's single item comes back as a list of one, and the second order's two items
    // as a list of two.
    EXPECT_EQ(QVWebStoreReply::orderItems(list[0].toMap()).size(), 1);
    EXPECT_EQ(QVWebStoreReply::orderItems(list[1].toMap()).size(), 2);

    // No orders at all: no list.
    reply = QVWebStoreReply::dictionaryFromData(
        "<GetSellerTransactions><WebStoreId>S</WebStoreId></GetSellerTransactions>");
    ASSERT_TRUE(reply.has_value());
    // Without a WebStoreOrders element the order list is empty, rather than missing or an error.
    EXPECT_TRUE(QVWebStoreReply::webStoreOrders(*reply).isEmpty());

    const QByteArray fault = "<Fault><Detail><Error><Message>Bad account</Message></Error></Detail></Fault>";
    reply = QVWebStoreReply::dictionaryFromData(fault);
    ASSERT_TRUE(reply.has_value());
    // The fault text comes from Fault, Detail, Error, Message in turn. A reply without a fault
    // gives an empty text.
    EXPECT_EQ(QVWebStoreReply::faultMessage(*reply), QStringLiteral("Bad account"));
    EXPECT_TRUE(QVWebStoreReply::faultMessage(*QVWebStoreReply::dictionaryFromData(orders)).isEmpty());

    // Text that is not XML, and empty data, give no map at all.
    EXPECT_FALSE(QVWebStoreReply::dictionaryFromData("Service Unavailable").has_value());
    EXPECT_FALSE(QVWebStoreReply::dictionaryFromData("").has_value());
}

// The root element of a request as a server reads it: its name, its
// namespace, and the namespace declarations it carries.
struct RootRead {
    QString name;
    QString namespaceUri;
    QXmlStreamNamespaceDeclarations declarations;
};

// Reads only as far as the first start element. A body with none gives an empty RootRead, whose
// empty name then fails the name check.
RootRead readRoot(const QByteArray &body)
{
    QXmlStreamReader reader(body);
    if (!reader.readNextStartElement())
        return {};
    return {reader.name().toString(), reader.namespaceUri().toString(), reader.namespaceDeclarations()};
}

// The path prefix every operation is posted under; the operation name is appended to it.
const QByteArray kRestPath = "/WebStoreService/WebStoreService.svc/rest/";

TEST_F(WebStoreTest, EveryRequestOnTheWireIsInTheNamespaceOfTheAPIHost)
{
    LocalHttpServer server(LocalHttpServer::Scheme::Https);
    ASSERT_TRUE(server.isListening());
    // From here until it is cleared at the end, the fetcher trusts the local server's test
    // certificate authority.
    setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
    const QList<QByteArray> operations = {"GetWebStoreList", "GetSellerTransactions", "CompleteSales", "RevertSales"};
    for (const QByteArray &operation : operations)
        server.setReply(kRestPath + operation, ScriptedReply::text(200, "<" + operation + "/>", "application/xml"));
    UserDefaults::standardUserDefaults().setString(server.hostAndPort(), QVWebStoreServiceServerDefaultsKey);
    // The API host is a host of its own, apart from the server (and may
    // carry a port).
    UserDefaults::standardUserDefaults().setString(QStringLiteral("api.example.test:444"),
                                                   QVWebStoreServiceAPIHostDefaultsKey);
    // The reset comes after both settings, so the new client reads the local server and the API
    // host with port 444.
    QVCommandCenter::resetSharedInstancesForTesting();
    const auto client = QVRHOWebStoreCommandCenter::commandCenter();

    // Each fetcher posts a stopped notification when it finishes. Counting these is how the test
    // knows all four fetches are done, since their completion handlers do nothing.
    int stopped = 0;
    const NotificationObserver observer = NotificationCenter::defaultCenter().addObserver(
        kGTMHTTPFetcherStoppedNotification, [&stopped](const Notification &) { ++stopped; });
    const std::optional<HttpRequest> requests[] = {
        client->webStoreListRequest(),
        client->ordersRequestForStore(QStringLiteral("S-1")),
        client->completeSalesRequestForStore(QStringLiteral("S-1"), QStringLiteral("111-22"), QStringLiteral("94")),
        client->revertSalesRequestForStore(QStringLiteral("S-1"), QStringLiteral("94")),
    };
    for (const std::optional<HttpRequest> &request : requests) {
        ASSERT_TRUE(request.has_value());
        GTMHTTPFetcher::fetcherWithRequest(*request)->beginFetch(
            [](GTMHTTPFetcher &, const QByteArray &, const std::optional<GTMFetcherError> &) {});
    }
    // Waits up to 30 seconds for all four stops before reading what the server recorded.
    ASSERT_TRUE(waitUntil([&] { return stopped == 4; }, 30000));
    ASSERT_EQ(server.requestCount(), 4);
    for (const RecordedRequest &request : server.requests()) {
        const RootRead root = readRoot(request.body);
        // The root element is the operation name plus "Request". For example, a post to
        // .../rest/CompleteSales must carry a CompleteSalesRequest document.
        EXPECT_EQ(root.name.toStdString(), (request.path().mid(kRestPath.size()) + "Request").toStdString());
        // The API host's port 444 is kept inside the namespace URI.
        EXPECT_EQ(root.namespaceUri.toStdString(), "https://api.example.test:444/webstoreapi/2013/04")
            << request.body.constData();
        // The default namespace must be declared on the root itself, with an empty prefix, not
        // merely resolved from somewhere else.
        bool declared = false;
        for (const QXmlStreamNamespaceDeclaration &declaration : root.declarations)
            declared |= declaration.prefix().isEmpty() &&
                declaration.namespaceUri() == QStringLiteral("https://api.example.test:444/webstoreapi/2013/04");
        EXPECT_TRUE(declared) << request.body.constData();
    }
    setHttpCAFile(QString());
}

TEST_F(WebStoreTest, WithoutTheAPIHostOrTheServerNothingIsSent)
{
    LocalHttpServer server(LocalHttpServer::Scheme::Https);
    ASSERT_TRUE(server.isListening());
    setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
    server.setReply(kRestPath + "CompleteSales", ScriptedReply::text(200, "<CompleteSales/>", "application/xml"));
    // Registers the order completion so that printingWebStoreServices() has a web-store service to
    // call below.
    registerWebStoreOrderCompletion();
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    struct Case {
        const char *name;
        QVariant apiHost; // invalid: not set
        QVariant server;  // invalid: the local server
        QString missing;
    } cases[] = {
        {"no API host", QVariant(), QVariant(), QStringLiteral("webStoreServiceAPIHost")},
        {"empty API host", QString(""), QVariant(), QStringLiteral("webStoreServiceAPIHost")},
        {"blank API host", QStringLiteral("  "), QVariant(), QStringLiteral("webStoreServiceAPIHost")},
        {"empty server", QStringLiteral("api.example.test"), QString(""), QStringLiteral("webStoreServiceServer")},
    };
    // Each case changes one setting. The API host is removed for an invalid value and otherwise
    // set exactly as given, blank text included.
    for (const Case &c : cases) {
        if (c.apiHost.isValid())
            defaults.setObject(c.apiHost, QVWebStoreServiceAPIHostDefaultsKey);
        else
            defaults.removeObjectForKey(QVWebStoreServiceAPIHostDefaultsKey);
        // An invalid server value means the local server, so only the empty-server case lacks a
        // usable one.
        defaults.setObject(c.server.isValid() ? c.server : QVariant(server.hostAndPort()),
                           QVWebStoreServiceServerDefaultsKey);
        // The reset gives a client that reads this case's settings.
        QVCommandCenter::resetSharedInstancesForTesting();
        const auto client = QVRHOWebStoreCommandCenter::commandCenter();
        // The fragment the error must contain, for example user default "webStoreServiceAPIHost"
        // in the first three cases.
        const QString expected = QStringLiteral("user default \"%1\"").arg(c.missing);

        // Every operation answers nothing and names the setting.
        const std::optional<HttpRequest> requests[] = {
            client->webStoreListRequest(),
            client->ordersRequestForStore(QStringLiteral("S-1")),
            client->completeSalesRequestForStore(QStringLiteral("S-1"), QStringLiteral("111-22")),
            client->revertSalesRequestForStore(QStringLiteral("S-1"), QStringLiteral("94")),
        };
        for (const std::optional<HttpRequest> &request : requests)
            EXPECT_FALSE(request.has_value()) << c.name << " " << request->url.toString().toStdString();
        // Besides returning no request, the client keeps error code -1 and a description that
        // names the missing setting.
        EXPECT_EQ(client->lastErrorCode(), QStringLiteral("-1")) << c.name;
        EXPECT_TRUE(client->lastErrorDescription().contains(expected))
            << c.name << ": " << client->lastErrorDescription().toStdString();

        // The print flow's report of shipped orders sends nothing and says
        // why on the console.
        ConsoleCapture console;
        // Reports order A of store S-1 as shipped, with no tracking number.
        printingWebStoreServices()->completeSales(QStringLiteral("S-1"), {QStringLiteral("A")}, QString());
        // Gives any stray request up to 300 ms to reach the server. The wait's result is ignored
        // because none should arrive.
        waitUntil([&] { return server.requestCount() > 0; }, 300);
        EXPECT_EQ(server.requestCount(), 0) << c.name;
        const QString log = console.lines().join(QLatin1Char('\n'));
        // The console must name the order that went unreported and the missing setting.
        EXPECT_TRUE(log.contains(QStringLiteral("Order A of web store S-1 was not reported as shipped")) &&
                    log.contains(expected))
            << c.name << ": " << log.toStdString();
    }

    // Set again, the same report reaches the server.
    defaults.setString(QStringLiteral("api.example.test"), QVWebStoreServiceAPIHostDefaultsKey);
    // Points at the local server again, after the empty-server case cleared it.
    defaults.setString(server.hostAndPort(), QVWebStoreServiceServerDefaultsKey);
    QVCommandCenter::resetSharedInstancesForTesting();
    const auto client = QVRHOWebStoreCommandCenter::commandCenter();
    // Once both settings are back, the fresh client builds a request and reports no error.
    ASSERT_TRUE(client->webStoreListRequest().has_value());
    EXPECT_TRUE(client->lastErrorDescription().isEmpty());
    int stopped = 0;
    const NotificationObserver observer = NotificationCenter::defaultCenter().addObserver(
        kGTMHTTPFetcherStoppedNotification, [&stopped](const Notification &) { ++stopped; });
    printingWebStoreServices()->completeSales(QStringLiteral("S-1"), {QStringLiteral("A")}, QString());
    // One stopped fetcher and one recorded request show that the report now goes out.
    EXPECT_TRUE(waitUntil([&] { return stopped == 1; }, 30000));
    EXPECT_EQ(server.requestCount(), 1);
    setHttpCAFile(QString());
}

TEST_F(WebStoreTest, OrderCompletionSendsOneRequestPerOrder)
{
    LocalHttpServer server(LocalHttpServer::Scheme::Https);
    ASSERT_TRUE(server.isListening());
    setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
    const QByteArray path = "/WebStoreService/WebStoreService.svc/rest/CompleteSales";
    server.setReply(path, ScriptedReply::text(200, "<CompleteSales/>", "application/xml"));
    // The orders are sent to the local server, while the API host stays as SetUp set it.
    UserDefaults::standardUserDefaults().setString(server.hostAndPort(), QVWebStoreServiceServerDefaultsKey);
    QVCommandCenter::resetSharedInstancesForTesting();

    // The fetchers keep themselves alive until they stop: wait for both, so
    // none is left running when the test ends.
    int stopped = 0;
    const NotificationObserver observer = NotificationCenter::defaultCenter().addObserver(
        kGTMHTTPFetcherStoppedNotification, [&stopped](const Notification &) { ++stopped; });
    // The observer is added before the completion is registered and called, so no stop
    // notification can be missed.
    registerWebStoreOrderCompletion();
    // Two orders sharing tracking number 9400 must give two CompleteSales requests, one per order
    // id.
    printingWebStoreServices()->completeSales(QStringLiteral("S-1"), {QStringLiteral("A"), QStringLiteral("B")},
                                              QStringLiteral("9400"));
    QElapsedTimer clock;
    clock.start();
    // Runs the event loop in 5 ms slices until both requests are recorded and both fetchers have
    // stopped, giving up after 8 seconds.
    while ((server.requestCount() < 2 || stopped < 2) && clock.elapsed() < 8000) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    EXPECT_EQ(stopped, 2);
    const QList<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), 2);
    QStringList orders;
    for (const RecordedRequest &r : requests) {
        EXPECT_EQ(r.path(), path);
        EXPECT_EQ(r.method, QByteArray("POST"));
        EXPECT_TRUE(r.body.contains("<TrackingNumber>9400</TrackingNumber>"));
        // 20 is the length of "<MarketplaceOrderId>", so start points at the first character of
        // the id.
        const qsizetype start = r.body.indexOf("<MarketplaceOrderId>") + 20;
        orders.append(QString::fromUtf8(r.body.mid(start, r.body.indexOf("</MarketplaceOrderId>") - start)));
    }
    // The requests may arrive in either order, so the ids are sorted before comparing.
    orders.sort();
    EXPECT_EQ(orders, (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

} // namespace
