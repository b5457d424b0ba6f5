// QVWebStoreWindowController against a local HTTPS web-store service: the
// refresh (store list, orders per store, splash without a store, errors,
// refused redirects and faults that keep the lists, stores whose orders did
// not come named in one alert), expiry warnings once a day on a fake clock,
// the arranged orders, a refresh started during another, marking an order
// shipped (and the service refusing it), removal after a printed piece,
// shipping selected orders, the store manager, the thin window offscreen, and
// a missing API host of the service's namespace (nothing sent, said why).
#include "sources/QVWebStoreWindowController.h"

#include "LocalHttpServer.h"
#include "RecordingAutomation.h"
#include "RecordingDialogs.h"
#include "ViewTestSupport.h"
#include "WebStoreTestSupport.h"
#include "EventLoopWait.h"
#include "model/QVShipment.h"
#include "platform/GTMHTTPFetcher.h"
#include "platform/UserDefaults.h"
#include "printing/PrintingServices.h"
#include "services/QVPostageServerAccount.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "sources/QVRHOWebStoreCommandCenter.h"
#include "sources/QVWebStoreOrders.h"
#include "sources/QVWebStoreWindow.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <QMap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

using namespace tolvane::test;

namespace {

// Drives QVWebStoreWindowController, and the QVWebStoreWindow built on it, against a
// LocalHttpServer that answers the web-store REST paths under kRest. The fixture points the
// controller at that server through user defaults. It scripts GetWebStoreList with three stores in
// two marketplaces, and it answers GetSellerTransactions per store from the days and orders
// hashes, keyed by the WebStoreId read out of each request body. Tests edit those hashes, or
// replace the reply or handler, before calling refresh(), which starts a refresh and waits until
// no fetcher is active. Alerts are recorded by the dialogs scope, and a settable clock returns
// clockNow, so dating and once-a-day warnings are checked by moving clockNow.
const QByteArray kRest = "/WebStoreService/WebStoreService.svc/rest/";

// Postage-server account installed in SetUp and cleared in TearDown. Its website server name is
// the host that giveStatus stores and that the StoreManager test expects in the wizard URL.
class Account : public QVPostageServerAccount
{
public:
    QString userid() override { return QStringLiteral("7654321"); }
    QString password() override { return QStringLiteral("pass"); }
    bool testServer() override { return false; }
    QString websiteServerName() override { return QStringLiteral("www.example.test"); }
};

// One store for storeList. It is written only under the marketplace whose id its marketplace field
// holds.
struct Store {
    QByteArray id;
    QByteArray name;
    QByteArray marketplace; // its id
};

// Builds a GetWebStoreList body with one WebStoreListItem per (id, name) pair, nesting each store
// whose marketplace equals that id. A store naming no listed marketplace is left out. The SetUp
// call gives M1 holding S1 and S2, and M2 holding S3.
QByteArray storeList(const QList<std::pair<QByteArray, QByteArray>> &marketplaces, const QList<Store> &stores)
{
    QByteArray xml = "<GetWebStoreList><WebStoreListItems>";
    for (const auto &[id, name] : marketplaces) {
        xml += "<WebStoreListItem><Marketplace><MarketplaceId>" + id + "</MarketplaceId><Name>" + name +
            "</Name></Marketplace><WebStores>";
        for (const Store &store : stores)
            if (store.marketplace == id)
                xml += "<WebStore><WebStoreId>" + store.id + "</WebStoreId><Name>" + store.name +
                    "</Name><MarketplaceId>" + id + "</MarketplaceId></WebStore>";
        xml += "</WebStores></WebStoreListItem>";
    }
    return xml + "</WebStoreListItems></GetWebStoreList>";
}

// Builds one WebStoreOrder with a fixed US address, weight 12 and one item of quantity 2 titled
// Book. Its MarketplaceItemId is "B-" plus the order id, so order("111", ...) carries item B-111.
// created is inserted as given, which lets a test hand the controller text that is not a date.
QByteArray order(const QByteArray &id, const QByteArray &created, const QByteArray &name = "Ann Lee")
{
    return "<WebStoreOrder><MarketplaceOrderId>" + id + "</MarketplaceOrderId><OrderCreationDatetime>" + created +
        "</OrderCreationDatetime><Weight>12</Weight><ToAddress><Name>" + name +
        "</Name><Address1>1 Main St</Address1><City>Springfield</City><State>IL</State><PostalCode>62701"
        "</PostalCode><Country>US</Country></ToAddress><WebStoreOrderItems><WebStoreOrderItem><ItemTitle>Book"
        "</ItemTitle><QuantityPurchased>2</QuantityPurchased><MarketplaceItemId>B-" +
        id + "</MarketplaceItemId></WebStoreOrderItem></WebStoreOrderItems></WebStoreOrder>";
}

// Builds a GetSellerTransactions body for one store, named "Shop " plus its id under the
// marketplace "Market". Orders are pasted in verbatim, so a test can pass raw or oversized text.
// TokenExpiresInDays is written only when days is non-empty, which is how stores missing from the
// fixture's days hash report no expiry.
QByteArray transactions(const QByteArray &storeId, const QByteArray &days, const QList<QByteArray> &orders)
{
    QByteArray xml = "<GetSellerTransactions><WebStoreId>" + storeId + "</WebStoreId><WebStoreName>Shop " + storeId +
        "</WebStoreName><MarketplaceName>Market</MarketplaceName>";
    if (!days.isEmpty())
        xml += "<TokenExpiresInDays>" + days + "</TokenExpiresInDays>";
    xml += "<WebStoreOrders>";
    for (const QByteArray &o : orders)
        xml += o;
    return xml + "</WebStoreOrders></GetSellerTransactions>";
}

// Returns the text between the first "<WebStoreId>" and "</WebStoreId>" of the body. 12 is the
// length of the opening tag, so start lands on the id's first byte. For a body holding
// "<WebStoreId>S3</WebStoreId>", the result is "S3".
QByteArray storeIdOf(const RecordedRequest &request)
{
    const qsizetype start = request.body.indexOf("<WebStoreId>") + 12;
    return request.body.mid(start, request.body.indexOf("</WebStoreId>") - start);
}

// Each test gets a fresh server, dialogs scope, clock and controller. SetUp resets the shared
// command centers and defaults before writing the account and the server keys, and it makes the
// controller last, after the defaults it reads are in place.
class WebStoreWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without a listening server every fetch would fail, so the test stops here instead of
        // reporting misleading refresh failures.
        ASSERT_TRUE(server.isListening());
        // The local server presents a certificate from a test authority. Pointing the HTTP layer
        // at that authority's file lets the HTTPS fetches accept it.
        setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
        // Command centers are shared instances. Resetting them drops state left by an earlier
        // test, such as the status response that giveStatus sets.
        QVCommandCenter::resetSharedInstancesForTesting();
        UserDefaults::resetStandardUserDefaults();
        setPostageServerAccount(std::make_shared<Account>());
        // The service server key takes the local server's host and port. The API host key holds
        // only a name, and the tests that remove it check that nothing is then sent.
        UserDefaults::standardUserDefaults().setString(server.hostAndPort(), QVWebStoreServiceServerDefaultsKey);
        UserDefaults::standardUserDefaults().setString(QStringLiteral("api.example.test"),
                                                       QVWebStoreServiceAPIHostDefaultsKey);
        server.setReply(
            kRest + "GetWebStoreList",
            ScriptedReply::text(200,
                                storeList({{"M1", "Market One"}, {"M2", "Market Two"}},
                                          {{"S1", "Shop S1", "M1"}, {"S2", "Shop S2", "M1"}, {"S3", "Shop S3", "M2"}}),
                                "application/xml"));
        // The handler reads days and orders when each request arrives, not when it is installed.
        // Tests may therefore change those hashes after SetUp and before a refresh. A store
        // without an entry gets an empty order list and no expiry element.
        server.setHandler(kRest + "GetSellerTransactions", [this](const RecordedRequest &request) {
            const QByteArray id = storeIdOf(request);
            return ScriptedReply::text(200, transactions(id, days.value(id), orders.value(id)), "application/xml");
        });
        // S3's order 311 carries a creation date that does not parse. The first test expects it
        // kept and sorted after every dated order.
        orders = {{"S1", {order("111", "2014-01-02T10:00:00Z"), order("112", "2014-01-03T10:00:00Z")}},
                  {"S3", {order("311", "not a date"), order("312", "2014-01-01T10:00:00Z")}}};
        controller = QVWebStoreWindowController::make();
        // The lambda captures this, so moving clockNow in a test moves the controller's time for
        // every later call.
        controller->setClock([this] { return clockNow; });
    }
    // Drops the controller first, then clears the account, printing services and wizard factory
    // that SetUp or a test installs. Shared instances and defaults are reset last, so the next
    // test starts without these hooks.
    void TearDown() override
    {
        controller.reset();
        setPostageServerAccount(nullptr);
        setPrintingWebStoreServices(nullptr);
        setWebStoreWizardFactory({});
        QVCommandCenter::resetSharedInstancesForTesting();
        UserDefaults::resetStandardUserDefaults();
    }
    // refreshWebStores returns before its fetches end. Waiting for activeFetcherCount to reach
    // zero covers the list request and each per-store request it starts. An ASSERT in this helper
    // only returns from the helper, so a timeout is reported but the calling test goes on.
    void refresh()
    {
        controller->refreshWebStores();
        ASSERT_TRUE(waitUntil([this] { return controller->activeFetcherCount() == 0; }));
    }
    // Reduces order maps to their MarketplaceOrderId strings in list order, so expectations can
    // compare both contents and sorting.
    static QStringList ids(const QList<QVariantMap> &list)
    {
        QStringList result;
        for (const QVariantMap &o : list)
            result << o.value(QStringLiteral("MarketplaceOrderId")).toString();
        return result;
    }
    // Stores a status response built from a zero-filled record of QVRHOResponse::RecordLength
    // bytes, with six bytes written at offset 940, and stores the website host. The StoreManager
    // test calls it to pass the no-status alert and reach the wizard step.
    static void giveStatus()
    {
        QByteArray record(QVRHOResponse::RecordLength, '\0');
        record.replace(940, 6, "web-pw");
        QVRHOCommandCenter::commandCenter()->setLastValidStatusResponse(QVRHOResponse::responseWithData(record));
        UserDefaults::standardUserDefaults().setString(QStringLiteral("www.example.test"), QVRHOWebSiteDefaultsKey);
    }

    // HTTPS, matching the certificate authority file set in SetUp.
    LocalHttpServer server{LocalHttpServer::Scheme::Https};
    // Records each alert and supplies queued answers. Tests clear alerts between cases and set
    // answers before a refresh that may alert.
    DialogsScope dialogs;
    // Per store id, the TokenExpiresInDays text. Stores without an entry send no such element.
    QHash<QByteArray, QByteArray> days;
    // Per store id, the order elements that the transactions handler returns.
    QHash<QByteArray, QList<QByteArray>> orders;
    // 09:00 on 5 January 2014. Adding an hour stays on the same day, and adding a further 86400
    // seconds reaches 10:00 on 6 January.
    QDateTime clockNow = QDateTime(QDate(2014, 1, 5), QTime(9, 0));
    // Shared, because the source lists and windows in the tests take controller.get() or the
    // pointer itself.
    std::shared_ptr<QVWebStoreWindowController> controller;
};

TEST_F(WebStoreWindowTest, RefreshListsStoresAndOrdersNewestFirst)
{
    refresh();
    // Two marketplaces and three stores, as scripted in SetUp.
    EXPECT_EQ(controller->marketplaces().size(), 2u);
    EXPECT_EQ(controller->webStores().size(), 3u);
    EXPECT_FALSE(controller->isSplashShowing());
    EXPECT_FALSE(controller->isProgressSheetShowing());
    // The date comes from the fake clock, not from wall time.
    EXPECT_EQ(controller->lastRefreshDate(), clockNow);
    EXPECT_EQ(server.requestCount(), 4); // the list, then one request per store

    // Newest first; the order whose date the reader refuses stays, last.
    EXPECT_EQ(ids(controller->arrangedOrders()), QStringList({"112", "111", "312", "311"}));
    // 112, created 2014-01-03, is the newest, so it heads the list. Its map shows what the
    // controller adds: the store id, a title from quantity and item title ("2x Book"), a
    // description, and the date string parsed to UTC.
    const QVariantMap first = controller->arrangedOrders().first();
    EXPECT_EQ(first.value(QStringLiteral("WebStoreId")), QStringLiteral("S1"));
    EXPECT_EQ(first.value(QStringLiteral("QVOrderTitle")), QStringLiteral("2x Book"));
    EXPECT_TRUE(first.value(QStringLiteral("QVOrderDescription"))
                    .toString()
                    .contains(QStringLiteral("Order Date:\t\t2014-01-03T10:00:00Z\n")));
    EXPECT_EQ(first.value(QStringLiteral("OrderCreationDatetime")).toDateTime(),
              QDateTime(QDate(2014, 1, 3), QTime(10, 0), QTimeZone::utc()));

    // The stores filter the table: none selected shows all, two show both.
    controller->setSelectedStoreIds({QStringLiteral("S3")});
    // Only S3's orders remain, still sorted: dated 312 before undated 311.
    EXPECT_EQ(ids(controller->arrangedOrders()), QStringList({"312", "311"}));
    controller->setSelectedStoreIds({QStringLiteral("S1"), QStringLiteral("S3")});
    // Two selected stores give the union of their orders: all four here.
    EXPECT_EQ(controller->arrangedOrders().size(), 4);

    // The source list: marketplaces hold their stores, badges count orders.
    PXSourceList list;
    list.setDelegate(controller.get());
    list.setDataSource(controller.get());
    // Rows run M1, S1, S2, M2, S3. Each marketplace is a group row followed by its stores, which
    // gives five rows and two groups.
    ASSERT_EQ(list.numberOfRows(), 5);
    EXPECT_EQ(list.numberOfGroups(), 2);
    EXPECT_EQ(list.badgeValueForItem(list.itemAtRow(1)), 2); // S1
    // S2 has no orders, so it shows no badge rather than a zero.
    EXPECT_FALSE(list.itemHasBadge(list.itemAtRow(2)));      // S2, no orders
    EXPECT_EQ(list.badgeValueForItem(list.itemAtRow(4)), 2); // S3
    list.selectRowIndexes({2, 4}, false);                    // via the selection notification
    // Rows 2 and 4 map back to the store ids S2 and S3.
    EXPECT_EQ(controller->selectedStoreIds(), QStringList({"S2", "S3"}));
    list.setDelegate(nullptr);
}

// A dated first refresh, then a list with no stores. The second refresh must empty stores and
// orders and clear the date.
TEST_F(WebStoreWindowTest, NoStoreShowsTheSplashAndFetchesNoOrders)
{
    refresh();
    ASSERT_TRUE(controller->lastRefreshDate().isValid());
    // No content type is given here, unlike SetUp's reply. The body is still expected to read as
    // an empty list.
    server.setReply(kRest + "GetWebStoreList",
                    ScriptedReply::text(200, "<GetWebStoreList><WebStoreListItems/></GetWebStoreList>"));
    // Counting only the second refresh's requests: the list, and no order requests because there
    // are no stores.
    server.clearRequests();
    refresh();
    EXPECT_TRUE(controller->isSplashShowing());
    EXPECT_TRUE(controller->webStores().empty());
    EXPECT_TRUE(controller->orders().isEmpty());
    EXPECT_FALSE(controller->lastRefreshDate().isValid());
    EXPECT_FALSE(controller->isProgressSheetShowing());
    EXPECT_EQ(server.requestCount(), 1);
}

// Starts from a good refresh, so each failure case can check that the three stores and four orders
// survive.
TEST_F(WebStoreWindowTest, StoreListFailuresAreShownAndKeepTheLists)
{
    refresh();
    struct Case {
        const char *name;
        ScriptedReply reply;
        QString expected;
    };
    // Each case pairs a reply with text that the single alert must contain.
    const Case cases[] = {
        {"500, not XML", ScriptedReply::text(500, "oops"), QStringLiteral("internal server error")},
        // A well-formed body of an HTTP error is no store list: read as one,
        // it would wipe every store.
        {"503, XML",
         ScriptedReply::text(503, "<GetWebStoreList><WebStoreListItems/></GetWebStoreList>", "application/xml"),
         QStringLiteral("HTTP error 503: service unavailable")},
        {"fault",
         ScriptedReply::text(200, "<Fault><Detail><Error><Message>Bad account</Message></Error></Detail></Fault>"),
         QStringLiteral("Bad account")},
        // A redirect the fetcher does not follow (another server; none to
        // go to) and a list over the fetcher's cap: failures, not an
        // account without stores.
        {"redirected to another server",
         ScriptedReply::text(302, "<GetWebStoreList><WebStoreListItems/></GetWebStoreList>", "application/xml")
             .addHeader("Location", "https://elsewhere.example.test/rest/GetWebStoreList"),
         QStringLiteral("another server (https://elsewhere.example.test)")},
        {"redirected nowhere", ScriptedReply::text(301, ""), QStringLiteral("without saying where to")},
        {"over the cap",
         ScriptedReply::text(200,
                             "<GetWebStoreList><WebStoreListItems/>" +
                                 QByteArray(int(GTMHTTPFetcherDefaultMaxReplySize), ' ') + "</GetWebStoreList>"),
         QStringLiteral("larger than the allowed")},
    };
    // The cases share one controller. Each starts from the state the previous case left, which the
    // expectations say is still the first refresh's lists.
    for (const Case &c : cases) {
        dialogs->alerts.clear();
        server.setReply(kRest + "GetWebStoreList", c.reply);
        refresh();
        ASSERT_EQ(dialogs->alerts.size(), 1) << c.name;
        EXPECT_TRUE(dialogs->alerts.first().messageText.contains(c.expected)) << c.name;
        // A failed list leaves the stores, the orders and the earlier date as they were.
        EXPECT_EQ(controller->webStores().size(), 3u) << c.name;
        EXPECT_EQ(controller->orders().size(), 4) << c.name;
        EXPECT_FALSE(controller->isProgressSheetShowing()) << c.name;
        EXPECT_FALSE(controller->isSplashShowing()) << c.name;
        EXPECT_TRUE(controller->lastRefreshDate().isValid()) << c.name;
    }
}

TEST_F(WebStoreWindowTest, AFirstRefreshThatFailsShowsNeitherStoresNorTheSplash)
{
    // The redirect's body reads as an empty store list.
    server.setReply(kRest + "GetWebStoreList",
                    ScriptedReply::text(307, "<GetWebStoreList><WebStoreListItems/></GetWebStoreList>")
                        .addHeader("Location", "http://elsewhere.example.test/list"));
    // A first refresh, so there are no earlier lists to keep.
    refresh();
    ASSERT_EQ(dialogs->alerts.size(), 1);
    // With an http Location, the alert is expected to carry the status code.
    EXPECT_TRUE(dialogs->alerts.first().messageText.contains(QStringLiteral("HTTP status 307")))
        << qPrintable(dialogs->alerts.first().messageText);
    // The body read as an empty list, yet no splash shows: a failure is not reported as an account
    // without stores.
    EXPECT_FALSE(controller->isSplashShowing());
    EXPECT_TRUE(controller->webStores().empty());
    EXPECT_FALSE(controller->lastRefreshDate().isValid());
    EXPECT_FALSE(controller->isProgressSheetShowing());
    EXPECT_EQ(server.requestCount(), 1); // no orders asked for
}

TEST_F(WebStoreWindowTest, StoresWhoseOrdersDidNotComeAreNamedAndTheRefreshIsNotDated)
{
    refresh();
    ASSERT_EQ(controller->lastRefreshDate(), clockNow);
    dialogs->alerts.clear();
    // S2 gets an order, so exactly one store's orders arrive in the refresh that follows.
    orders.insert("S2", {order("211", "2014-01-04T10:00:00Z")});
    // S1 redirected to another server, S3 over the fetcher's cap; S2 comes.
    server.setHandler(kRest + "GetSellerTransactions", [this](const RecordedRequest &request) {
        const QByteArray id = storeIdOf(request);
        if (id == "S1")
            return ScriptedReply::text(302, "").addHeader("Location", "https://elsewhere.example.test/orders");
        if (id == "S3")
            return ScriptedReply::text(200,
                                       transactions(id, {}, {QByteArray(int(GTMHTTPFetcherDefaultMaxReplySize), ' ')}));
        return ScriptedReply::text(200, transactions(id, days.value(id), orders.value(id)), "application/xml");
    });
    // An hour later, so a dated refresh would be told apart from the first. This one is expected
    // to stay undated.
    clockNow = clockNow.addSecs(3600);
    refresh();
    // Only S2's order is listed. The orders that S1 and S3 had before are not carried over.
    EXPECT_EQ(ids(controller->orders()), QStringList({"211"}));
    EXPECT_FALSE(controller->lastRefreshDate().isValid());
    EXPECT_FALSE(controller->isProgressSheetShowing());
    EXPECT_FALSE(controller->isSplashShowing());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    const Alert &alert = dialogs->alerts.first();
    // One alert counts the failed stores. Its informative text names each failed store by its
    // store name with that store's reason.
    EXPECT_EQ(alert.messageText, QStringLiteral("The orders of 2 stores could not be loaded."));
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("Shop S1: HTTP status 302")))
        << qPrintable(alert.informativeText);
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("another server (https://elsewhere.example.test)")))
        << qPrintable(alert.informativeText);
    EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("Shop S3: The reply is larger than the allowed")))
        << qPrintable(alert.informativeText);

    // The next refresh that brings every store's orders dates the list again.
    server.setHandler(kRest + "GetSellerTransactions", [this](const RecordedRequest &request) {
        const QByteArray id = storeIdOf(request);
        return ScriptedReply::text(200, transactions(id, days.value(id), orders.value(id)), "application/xml");
    });
    dialogs->alerts.clear();
    refresh();
    // Five orders: two from S1, one from S2, two from S3.
    EXPECT_EQ(controller->orders().size(), 5);
    // Dated with the moved clock, now that every store answered.
    EXPECT_EQ(controller->lastRefreshDate(), clockNow);
    EXPECT_TRUE(dialogs->alerts.isEmpty());
}

// A store whose orders the service answers with a fault (HTTP 200) is no
// store without orders: it is named with the service's text, the other
// stores' orders are listed, and the list is not dated.
TEST_F(WebStoreWindowTest, AStoreWhoseOrdersComeAsAServiceFaultIsNamedAndTheRefreshIsNotDated)
{
    refresh();
    ASSERT_EQ(controller->lastRefreshDate(), clockNow);
    dialogs->alerts.clear();
    server.setHandler(kRest + "GetSellerTransactions", [this](const RecordedRequest &request) {
        const QByteArray id = storeIdOf(request);
        if (id == "S1")
            return ScriptedReply::text(
                200, "<Fault><Detail><Error><Message>The store's token was revoked.</Message></Error></Detail></Fault>",
                "application/xml");
        return ScriptedReply::text(200, transactions(id, days.value(id), orders.value(id)), "application/xml");
    });
    clockNow = clockNow.addSecs(3600);
    refresh();
    // S3's two orders only. S1 failed, and S2 has none in this test.
    EXPECT_EQ(ids(controller->orders()).size(), 2);
    EXPECT_FALSE(ids(controller->orders()).contains(QStringLiteral("111")));
    EXPECT_FALSE(controller->lastRefreshDate().isValid());
    EXPECT_FALSE(controller->isProgressSheetShowing());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    const Alert &alert = dialogs->alerts.first();
    EXPECT_EQ(alert.messageText, QStringLiteral("The orders of one store could not be loaded."));
    // With one failed store, the informative text is exactly the store's name and the service's
    // message.
    EXPECT_EQ(alert.informativeText, QStringLiteral("Shop S1: The store's token was revoked."));
}

TEST_F(WebStoreWindowTest, ExpiryDaysAreTheWholeNumberTheTextStartsWith)
{
    // Read as leading whole numbers these are 7, 8 and nothing. The one alert expected names only
    // S1, so 8 days is expected to raise no warning, and neither is "soon".
    days = {{"S1", "7 days"}, {"S2", "8 days"}, {"S3", "soon"}};
    // Queues an answer for the expiry alert, so the refresh does not wait on a user.
    dialogs->answers = {0};
    refresh();
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].informativeText,
              QStringLiteral("The authorization with Market for Shop S1 will expire in 7 days.\n\n"
                             "You can re-authorize at any time."));
}

TEST_F(WebStoreWindowTest, ARefreshDropsTheStoreFilterWithTheSelection)
{
    refresh();
    PXSourceList list;
    list.setDelegate(controller.get());
    list.setDataSource(controller.get());
    list.selectRowIndexes({4}, false); // S3
    ASSERT_EQ(controller->selectedStoreIds(), QStringList({"S3"}));
    // S3's two orders, filtered by the source-list selection.
    ASSERT_EQ(controller->arrangedOrders().size(), 2);

    refresh();
    list.reloadData(); // as the window does when the store list was replaced
    // After the reload the list has no selection and the controller no store filter, so all four
    // orders show again.
    EXPECT_TRUE(list.selectedRowIndexes().isEmpty());
    EXPECT_TRUE(controller->selectedStoreIds().isEmpty());
    EXPECT_EQ(controller->arrangedOrders().size(), 4);
    list.setDelegate(nullptr);
}

TEST_F(WebStoreWindowTest, ItemsOfOneMarketplaceMakeOneGroupWithoutBlankRows)
{
    // Two items name marketplace M1, each with a store of its own.
    server.setReply(kRest + "GetWebStoreList",
                    ScriptedReply::text(200,
                                        "<GetWebStoreList><WebStoreListItems>"
                                        "<WebStoreListItem><Marketplace><MarketplaceId>M1</MarketplaceId><Name>Market "
                                        "One</Name></Marketplace><WebStores><WebStore><WebStoreId>S1</WebStoreId>"
                                        "<Name>Shop S1</Name><MarketplaceId>M1</MarketplaceId></WebStore></WebStores>"
                                        "</WebStoreListItem>"
                                        "<WebStoreListItem><Marketplace><MarketplaceId>M1</MarketplaceId><Name>Market "
                                        "One</Name></Marketplace><WebStores><WebStore><WebStoreId>S2</WebStoreId>"
                                        "<Name>Shop S2</Name><MarketplaceId>M1</MarketplaceId></WebStore></WebStores>"
                                        "</WebStoreListItem></WebStoreListItems></GetWebStoreList>",
                                        "application/xml"));
    refresh();
    // Items that name the same marketplace id merge into one marketplace holding both stores.
    EXPECT_EQ(controller->marketplaces().size(), 1u);
    EXPECT_EQ(controller->webStores().size(), 2u);
    PXSourceList list;
    list.setDelegate(controller.get());
    list.setDataSource(controller.get());
    QStringList names;
    // Reads each row's display value through the data source, so a blank row or a second M1 group
    // would show up among the names.
    for (int row = 0; row < list.numberOfRows(); ++row)
        names << controller->sourceListObjectValueForItem(list, list.itemAtRow(row)).toString();
    EXPECT_EQ(names, QStringList({"Market One", "Shop S1", "Shop S2"}));
    list.setDelegate(nullptr);
}

TEST_F(WebStoreWindowTest, OrderIdsArePerStore)
{
    // Both stores report order DUP-1, so only the store id tells the two apart.
    orders = {{"S1", {order("DUP-1", "2014-01-02T10:00:00Z")}}, {"S3", {order("DUP-1", "2014-01-03T10:00:00Z")}}};
    refresh();
    ASSERT_EQ(controller->orders().size(), 2);
    auto storesOf = [this] {
        QStringList stores;
        for (const QVariantMap &o : controller->orders())
            stores << o.value(QStringLiteral("WebStoreId")).toString();
        return stores;
    };

    // Marked shipped: S1's order goes, S3's order of the same number stays.
    server.setReply(kRest + "CompleteSales", ScriptedReply::text(200, "<CompleteSales/>"));
    // The S1 filter makes row 0 S1's DUP-1.
    controller->setSelectedStoreIds({QStringLiteral("S1")});
    controller->setSelectedOrderRows({0});
    // The prompt returns an empty QString rather than std::nullopt. The order is therefore marked
    // with an empty tracking number instead of being cancelled.
    controller->setTrackingNumberPrompt([](const Alert &) { return QString(); });
    controller->markAsShipped();
    ASSERT_TRUE(waitUntil([this] { return controller->orders().size() < 2; }));
    // A condition that never holds makes waitUntil a plain 100 ms wait. A wrong removal of S3's
    // order would have time to happen before the check.
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(storesOf(), QStringList({"S3"}));

    // Printed: the completion names the store, and only its order goes.
    refresh();
    // The refresh brings S1's order back, so both are listed again.
    ASSERT_EQ(controller->orders().size(), 2);
    registerWebStoreOrderCompletion();
    // completeSales names S3 with the id. The removal that follows passes the id alone, and S3's
    // order is expected to go, the store the completion named.
    printingWebStoreServices()->completeSales(QStringLiteral("S3"), {QStringLiteral("DUP-1")}, QString());
    printingWebStoreServices()->removeOrderWithId(QStringLiteral("DUP-1"));
    EXPECT_EQ(storesOf(), QStringList({"S1"}));
    // The completion's request ends before the test does.
    waitUntil([] { return false; }, 500);
}

TEST_F(WebStoreWindowTest, AnOrderWithoutCountryOutsideTheUnitedStatesIsRefusedWithItsReason)
{
    // A Toronto address with no Country element. The order is expected to be refused with
    // QVWebStoreNoCountryText.
    orders = {{"S1",
               {"<WebStoreOrder><MarketplaceOrderId>NC-1</MarketplaceOrderId><OrderCreationDatetime>"
                "2014-01-02T10:00:00Z</OrderCreationDatetime><Weight>16</Weight><ShippingService>Priority"
                "</ShippingService><ToAddress><Name>Kim Roe</Name><Address1>5 Rue Lac</Address1><City>Toronto"
                "</City><State>ON</State><PostalCode>M5V 2T6</PostalCode></ToAddress></WebStoreOrder>"}}};
    refresh();
    // Automation records the packages the controller hands on. The recording main window starts
    // with a Priority Mail shipment.
    auto automation = std::make_shared<RecordingAutomation>();
    setAutomationServices(automation);
    auto window = std::make_shared<RecordingMainWindow>();
    window->currentShipment.insert(QVUSPSShipmentRateClassKey, QStringLiteral("QVUSPSPriorityMail"));
    setMainWindowHostProvider([window] { return window; });

    controller->setSelectedOrderRows({0});
    ASSERT_EQ(ids(controller->selectedOrders()), QStringList({"NC-1"}));
    controller->shipFromWebStore();
    // No package was made for the refused order.
    EXPECT_TRUE(automation->packages.isEmpty());
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Order NC-1 cannot be shipped."));
    EXPECT_EQ(dialogs->alerts[0].informativeText, QVWebStoreNoCountryText);
    // The refused order's id is not written onto the main window's shipment.
    EXPECT_FALSE(window->currentShipment.contains(QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey));

    // TearDown does not clear these two hooks, so the test clears them.
    setMainWindowHostProvider({});
    setAutomationServices(nullptr);
}

TEST_F(WebStoreWindowTest, ExpiryWarningsAlertOnceADay)
{
    // S1 at 7 days warns, and S2 at 8 is expected not to.
    days = {{"S1", "7"}, {"S2", "8"}};
    dialogs->answers = {0};
    refresh();
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QVWebStoreExpiringMessage);
    EXPECT_EQ(dialogs->alerts[0].informativeText,
              QStringLiteral("The authorization with Market for Shop S1 will expire in 7 days.\n\n"
                             "You can re-authorize at any time."));
    EXPECT_EQ(dialogs->alerts[0].buttons.first().title, QVWebStoreManageStoresTitle);
    // Once alerted, the pending warnings are cleared.
    EXPECT_TRUE(controller->expiringTokens().isEmpty());

    clockNow = clockNow.addSecs(3600); // the same day: no alert, the warning waits
    refresh();
    EXPECT_EQ(dialogs->alerts.size(), 1);
    // The same-day warning is kept for later, not dropped.
    EXPECT_EQ(controller->expiringTokens().size(), 1);

    // Now 10:00 on 6 January, a new day, so the kept warning is alerted.
    clockNow = clockNow.addSecs(86400);
    refresh();
    ASSERT_EQ(dialogs->alerts.size(), 2);
    // Shop S1 is expected twice, which matches the warning kept from the second refresh plus the
    // one from this refresh.
    EXPECT_EQ(dialogs->alerts[1].informativeText.count(QStringLiteral("Shop S1")), 2);
    // The alert date comes from the fake clock.
    EXPECT_EQ(controller->lastExpireAlertDate(), clockNow);
}

TEST_F(WebStoreWindowTest, ARefreshDuringAnotherListsEveryOrderOnce)
{
    // Each order reply waits 300 ms, so the first refresh is still fetching when the second one
    // starts.
    server.setHandler(kRest + "GetSellerTransactions", [this](const RecordedRequest &request) {
        const QByteArray id = storeIdOf(request);
        ScriptedReply reply = ScriptedReply::text(200, transactions(id, {}, orders.value(id)), "application/xml");
        reply.delayMilliseconds = 300;
        return reply;
    });
    controller->refreshWebStores();
    // Two requests mean the store list has come back and at least one store's orders are in
    // flight.
    ASSERT_TRUE(waitUntil([this] { return server.requestCount() >= 2; }));
    refresh();
    EXPECT_EQ(ids(controller->orders()).size(), 4);
    QStringList sorted = ids(controller->orders());
    sorted.removeDuplicates();
    // Four distinct ids: the overlapping refreshes do not add a store's orders once per refresh.
    EXPECT_EQ(sorted.size(), 4);
}

TEST_F(WebStoreWindowTest, MarkAsShipped)
{
    refresh();
    struct Case {
        const char *name;
        ScriptedReply reply;
        bool removed;
        QString problem;
    };
    // The cases run in this order on one controller. The two refusals leave 112 in place, so the
    // accepted case can still mark it.
    const Case cases[] = {
        {"fault",
         ScriptedReply::text(200, "<Fault><Detail><Error><Message>Order closed</Message></Error></Detail></Fault>"),
         false, QStringLiteral("Order closed")},
        {"HTTP error", ScriptedReply::text(404, "missing"), false, QStringLiteral("404")},
        {"accepted", ScriptedReply::text(200, "<CompleteSales/>"), true, QString()},
    };
    for (const Case &c : cases) {
        server.setReply(kRest + "CompleteSales", c.reply);
        server.clearRequests();
        dialogs->alerts.clear();
        // With no store filter, row 0 is 112, the newest of all four orders.
        controller->setSelectedStoreIds({});
        controller->setSelectedOrderRows({0}); // 112, the newest
        ASSERT_TRUE(controller->validateAction(QStringLiteral("markAsShipped:")));
        QString asked;
        // Records the question text and answers with a tracking number.
        controller->setTrackingNumberPrompt([&asked](const Alert &alert) -> std::optional<QString> {
            asked = alert.informativeText;
            return QStringLiteral("9400111");
        });
        controller->markAsShipped();
        EXPECT_TRUE(asked.startsWith(QStringLiteral("You have chosen to mark order 112 to Ann Lee as shipped.")));
        ASSERT_TRUE(waitUntil([this] { return server.requestCount() >= 1; }));
        // The request body carries the order id followed by the tracking number.
        EXPECT_TRUE(server.lastRequest().body.contains("<MarketplaceOrderId>112</MarketplaceOrderId>"
                                                       "<TrackingNumber>9400111</TrackingNumber>"));
        // Done when an alert appears or when 112 leaves the list, whichever the case leads to.
        ASSERT_TRUE(waitUntil([&] { return !dialogs->alerts.isEmpty() || !ids(controller->orders()).contains("112"); }))
            << c.name;
        EXPECT_EQ(!ids(controller->orders()).contains(QStringLiteral("112")), c.removed) << c.name;
        if (!c.removed) {
            ASSERT_EQ(dialogs->alerts.size(), 1) << c.name;
            EXPECT_TRUE(dialogs->alerts[0].messageText.contains(QStringLiteral("112"))) << c.name;
            EXPECT_TRUE(dialogs->alerts[0].informativeText.contains(c.problem)) << c.name;
        }
    }

    // Cancelled: nothing is sent.
    server.clearRequests();
    controller->setSelectedOrderRows({0});
    // std::nullopt is the cancel answer.
    controller->setTrackingNumberPrompt([](const Alert &) { return std::nullopt; });
    controller->markAsShipped();
    // Runs the event loop for 100 ms, so a started request would reach the server before the count
    // is read.
    QEventLoop loop;
    QTimer::singleShot(100, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(server.requestCount(), 0);
    // Only one selected order can be marked.
    controller->setSelectedOrderRows({0, 1});
    EXPECT_FALSE(controller->validateAction(QStringLiteral("markAsShipped:")));
    // Shipping accepts several selected orders, unlike marking as shipped.
    EXPECT_TRUE(controller->validateAction(QStringLiteral("shipFromWebStore:")));
}

TEST_F(WebStoreWindowTest, WithoutTheAPIHostNothingIsSentAndTheAlertNamesTheSetting)
{
    refresh();
    ASSERT_EQ(controller->orders().size(), 4);
    // The API host is removed after a good refresh, so there are lists to keep.
    UserDefaults::standardUserDefaults().removeObjectForKey(QVWebStoreServiceAPIHostDefaultsKey);
    server.clearRequests();
    // The alerts are expected to name the setting by its defaults key.
    const QString setting = QStringLiteral("user default \"webStoreServiceAPIHost\"");

    // A refresh: one alert, the lists stay, no progress sheet.
    controller->refreshWebStores();
    // Checked right after the call, without waiting: the alert comes before any fetch could start.
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_TRUE(dialogs->alerts[0].messageText.contains(setting)) << dialogs->alerts[0].messageText.toStdString();
    EXPECT_FALSE(controller->isProgressSheetShowing());
    // No fetcher was started.
    EXPECT_EQ(controller->activeFetcherCount(), 0);
    EXPECT_EQ(controller->webStores().size(), 3u);
    EXPECT_EQ(controller->orders().size(), 4);

    // Mark as shipped: the order stays and the alert says why.
    dialogs->alerts.clear();
    controller->setSelectedStoreIds({});
    controller->setSelectedOrderRows({0}); // 112
    controller->setTrackingNumberPrompt([](const Alert &) { return std::optional<QString>(QStringLiteral("94")); });
    controller->markAsShipped();
    // This alert also comes synchronously, and the order stays.
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Order 112 could not be marked as shipped."));
    EXPECT_TRUE(dialogs->alerts[0].informativeText.contains(setting))
        << dialogs->alerts[0].informativeText.toStdString();
    EXPECT_TRUE(ids(controller->orders()).contains(QStringLiteral("112")));

    // Waits up to 300 ms for a request that should never come.
    waitUntil([this] { return server.requestCount() > 0; }, 300);
    EXPECT_EQ(server.requestCount(), 0);
}

TEST_F(WebStoreWindowTest, AnAPIHostGoneAfterTheStoreListAsksNoStore)
{
    // The list is asked for; the setting is gone before its reply arrives.
    ScriptedReply list =
        ScriptedReply::text(200, storeList({{"M1", "Market One"}}, {{"S1", "Shop S1", "M1"}}), "application/xml");
    // The list reply waits 300 ms, so the setting can be removed while the request is in flight.
    list.delayMilliseconds = 300;
    server.setReply(kRest + "GetWebStoreList", list);
    controller->refreshWebStores();
    ASSERT_TRUE(waitUntil([this] { return server.requestCount() == 1; }));
    UserDefaults::standardUserDefaults().removeObjectForKey(QVWebStoreServiceAPIHostDefaultsKey);
    ASSERT_TRUE(waitUntil([this] { return controller->activeFetcherCount() == 0; }));
    // The list that arrived is still applied: one store.
    EXPECT_EQ(controller->webStores().size(), 1u);
    // Gives a stray order request 300 ms to appear; none is expected.
    waitUntil([this] { return server.requestCount() > 1; }, 300);
    EXPECT_EQ(server.requestCount(), 1);
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_TRUE(dialogs->alerts[0].messageText.contains(QStringLiteral("webStoreServiceAPIHost")));
    EXPECT_FALSE(controller->isProgressSheetShowing());
}

TEST_F(WebStoreWindowTest, APrintedOrderLeavesTheOpenWindow)
{
    refresh();
    registerWebStoreOrderCompletion();
    // The removal passes an id alone, and 311 exists only in S3.
    printingWebStoreServices()->removeOrderWithId(QStringLiteral("311"));
    // The stores' orders come in the order their replies arrive.
    QStringList left = ids(controller->orders());
    // Sorted, because the stores' replies may arrive in any order.
    left.sort();
    EXPECT_EQ(left, QStringList({"111", "112", "312"}));
}

TEST_F(WebStoreWindowTest, ShipSelectedOrdersOrRefuse)
{
    refresh();
    auto automation = std::make_shared<RecordingAutomation>();
    setAutomationServices(automation);
    auto window = std::make_shared<RecordingMainWindow>();
    setMainWindowHostProvider([window] { return window; });

    // Both orders are S1's and share one address, so they make one package.
    controller->setSelectedOrderRows({0, 1}); // 112 and 111, one store, one address
    controller->shipFromWebStore();
    ASSERT_EQ(automation->packages.size(), 1);
    // The ReferenceID is order 111's item id, B-111, as order() builds it.
    EXPECT_EQ(automation->packages[0].value(QStringLiteral("ReferenceID")), QStringLiteral("B-111"));
    // Both order ids go on the shipment, 112 then 111, together with the store's name.
    EXPECT_EQ(window->currentShipment.value(QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey).toList(),
              QVariantList({QStringLiteral("112"), QStringLiteral("111")}));
    EXPECT_EQ(window->currentShipment.value(QVUSPSShipmentRHOWebStoreNameKey), QStringLiteral("Shop S1"));

    controller->setSelectedOrderRows({0, 2}); // 112 of S1, 312 of S3
    controller->shipFromWebStore();
    // Still one package: orders from two stores are refused with an alert.
    EXPECT_EQ(automation->packages.size(), 1);
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].informativeText, QVWebStoreStoreMismatchText);

    // TearDown does not clear these two hooks, so the test clears them.
    setMainWindowHostProvider({});
    setAutomationServices(nullptr);
}

// Counts showWindow calls, so the test can tell a wizard brought forward from one made again.
class RecordingWizard : public QVWebStoreWizard
{
public:
    int shown = 0;
    void showWindow() override { ++shown; }
};

TEST_F(WebStoreWindowTest, StoreManager)
{
    // Without an account status there is no signed-in URL: an alert.
    controller->showWebStoreManager();
    // One alert for the missing account status, and no wizard.
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_FALSE(controller->hasWizard());

    // Without a web-page window nothing opens.
    giveStatus();
    controller->showWebStoreManager();
    EXPECT_FALSE(controller->hasWizard());
    // Still one alert: without a factory, no second alert is expected either.
    EXPECT_EQ(dialogs->alerts.size(), 1);

    QList<QUrl> urls;
    std::function<void()> close;
    auto wizard = std::make_shared<RecordingWizard>();
    // Records each URL and keeps the close callback, standing in for the web-page window.
    setWebStoreWizardFactory([&](const QUrl &url, std::function<void()> didClose) {
        urls << url;
        close = std::move(didClose);
        return wizard;
    });
    controller->showWebStoreManager();
    controller->showWebStoreManager(); // brought forward, not made again
    ASSERT_EQ(urls.size(), 1);
    EXPECT_EQ(urls[0].host(), QStringLiteral("www.example.test"));
    EXPECT_TRUE(urls[0].query().contains(QStringLiteral("ManageStores=V2")));
    // Made once and shown twice, once for each showWebStoreManager call.
    EXPECT_EQ(wizard->shown, 2);

    server.clearRequests();
    close(); // closing refreshes and lets the wizard go
    // Waits both for the wizard to be let go and for the refresh that closing starts.
    ASSERT_TRUE(waitUntil([this] { return !controller->hasWizard() && controller->activeFetcherCount() == 0; }));
    EXPECT_GE(server.requestCount(), 1);
    // The first request after closing is the store list.
    EXPECT_EQ(server.requests().first().path(), kRest + "GetWebStoreList");
}

TEST_F(WebStoreWindowTest, TheWindowFollowsTheController)
{
    // The window starts a refresh when it is shown. Waiting on the date is waiting for that
    // refresh.
    QVWebStoreWindow window(controller);
    window.show();
    ASSERT_TRUE(waitUntil([this] { return controller->lastRefreshDate().isValid(); })); // refreshed on load
    EXPECT_EQ(window.ordersTable()->model()->rowCount(), 4);
    // Column 1 holds the order number, and row 0 is 112, the newest.
    EXPECT_EQ(window.ordersTable()->model()->index(0, 1).data(), QStringLiteral("112"));
    // With nothing selected, the empty-selection picture shows and shipping is disabled.
    EXPECT_TRUE(window.emptySelectionPicture()->isVisible());
    EXPECT_FALSE(window.emptySelectionPicture()->pixmap().isNull());
    EXPECT_FALSE(window.action(QStringLiteral("shipFromWebStore:"))->isEnabled());

    window.ordersTable()->selectRow(1);
    // A selection made in the table reaches the controller.
    EXPECT_EQ(controller->selectedOrderRows(), QList<int>({1}));
    EXPECT_TRUE(window.detailsText()->isVisible());
    EXPECT_TRUE(window.detailsText()->toPlainText().contains(QStringLiteral("Order Number:\t\t111")));
    // One selected order enables marking as shipped.
    EXPECT_TRUE(window.action(QStringLiteral("markAsShipped:"))->isEnabled());
    EXPECT_FALSE(window.refreshDateField()->text().isEmpty());

    server.setReply(kRest + "GetWebStoreList",
                    ScriptedReply::text(200, "<GetWebStoreList><WebStoreListItems/></GetWebStoreList>"));
    refresh();
    // A refresh with no stores swaps the split view for the splash.
    EXPECT_TRUE(window.splashView()->isVisible());
    EXPECT_FALSE(window.splitView()->isVisible());
}

// Every cell of the orders table shows its whole text on one line, in a row
// tall enough for it: the date, the order number and the buyer as wide as
// their texts, the items in the rest of the width.
TEST_F(WebStoreWindowTest, EveryOrderCellShowsItsWholeTextOnOneLine)
{
    // A long order number and a long buyer name make the widest cells.
    orders[QByteArrayLiteral("S1")] << order("113-4567890-1234567", "2014-01-04T18:45:00Z",
                                             "Maximilian Featherstonehaugh");
    QVWebStoreWindow window(controller);
    window.show();
    ASSERT_TRUE(waitUntil([this] { return controller->lastRefreshDate().isValid(); }));
    waitUntil([] { return false; }, 50); // laid out
    QTableView *table = window.ordersTable();
    ASSERT_EQ(table->model()->rowCount(), 5);
    EXPECT_FALSE(table->wordWrap());
    const QFontMetrics metrics(table->font());
    for (int row = 0; row < table->model()->rowCount(); ++row) {
        EXPECT_GE(table->rowHeight(row), metrics.height() + 4) << row;
        for (int column = 0; column < table->model()->columnCount(); ++column) {
            const QString text = table->model()->index(row, column).data().toString();
            SCOPED_TRACE(text.toStdString());
            // Each column allows 6 pixels beyond the text's advance, so no cell is elided.
            EXPECT_LE(metrics.horizontalAdvance(text) + 6, table->columnWidth(column)) << row << " " << column;
        }
    }
    // The columns together fill the table's width.
    int width = 0;
    for (int column = 0; column < table->model()->columnCount(); ++column)
        width += table->columnWidth(column);
    // Column widths sum exactly to the viewport width, with neither a gap nor a horizontal scroll.
    EXPECT_EQ(width, table->viewport()->width());
    // Saves a picture of the window to the test output directory.
    ASSERT_TRUE(window.grab().save(tolvane::test::outputPath(QStringLiteral("webstore-orders-table.png"))));
}

TEST_F(WebStoreWindowTest, TheDetailsValuesStartInOneColumn)
{
    QVWebStoreWindow window(controller);
    // A fixed size gives the details view a known width.
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(waitUntil([this] { return controller->lastRefreshDate().isValid(); }));
    // Row 1 is order 111.
    window.ordersTable()->selectRow(1);
    QTextEdit *details = window.detailsText();
    waitUntil([] { return false; }, 50); // laid out

    // Where each line's value (the text after its tabs) starts.
    QMap<int, QStringList> columns;
    for (QTextBlock block = details->document()->begin(); block.isValid(); block = block.next()) {
        const QString line = block.text();
        const qsizetype tabs = line.lastIndexOf(u'\t');
        // Lines with no tab, or that end in one, have no value to measure.
        if (tabs < 0 || tabs + 1 >= line.size())
            continue;
        QTextCursor cursor(block);
        // Places the cursor on the first character after the last tab. Its x is where the value
        // starts.
        cursor.setPosition(block.position() + int(tabs) + 1);
        columns[details->cursorRect(cursor).x()] << line;
    }
    EXPECT_GE(columns.size(), 1);
    // Every value must share one x. On failure, the whole text is printed.
    EXPECT_EQ(columns.size(), 1) << details->toPlainText().toStdString();
    QStringList lines;
    for (const QStringList &group : columns)
        lines += group;
    // The selected order's labels, the address's further lines included.
    for (const char *label : {"Quantity:", "Item Title:", "Address:", "Order Number:", "Weight:"})
        EXPECT_TRUE(lines.join(u'|').contains(QLatin1String(label))) << label;
    // Some line starts with a tab: a further address line without a label, still aligned with the
    // others.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith(u'\t'); }));
}

// Sends a press and then a release at the centre of the row's column 1 cell, through the viewport,
// the way a click with the given modifiers arrives.
void clickRow(QTableView *table, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPoint point = table->visualRect(table->model()->index(row, 1)).center();
    QMouseEvent press(QEvent::MouseButtonPress, point, table->viewport()->mapToGlobal(point), Qt::LeftButton,
                      Qt::LeftButton, modifiers);
    QApplication::sendEvent(table->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, point, table->viewport()->mapToGlobal(point), Qt::LeftButton,
                        Qt::NoButton, modifiers);
    QApplication::sendEvent(table->viewport(), &release);
}

// Sends one key press straight to the widget. No release follows.
void pressKey(QWidget *widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

TEST_F(WebStoreWindowTest, ClicksKeysAndShiftClicksSelectTheRowsTheUserMeant)
{
    QVWebStoreWindow window(controller);
    window.resize(900, 700);
    window.show();
    ASSERT_TRUE(waitUntil([this] { return controller->lastRefreshDate().isValid(); }));
    QTableView *table = window.ordersTable();
    ASSERT_EQ(table->model()->rowCount(), 4);
    // The orders table has the keyboard once the orders are in.
    EXPECT_EQ(window.focusWidget(), table);

    // Nothing selected: Down selects the first order, Up the last.
    pressKey(table, Qt::Key_Down);
    EXPECT_EQ(controller->selectedOrderRows(), QList<int>({0}));
    // The selection is cleared through the controller, so Up then picks the last of the four rows,
    // 3.
    controller->setSelectedOrderRows({});
    window.update();
    pressKey(table, Qt::Key_Up);
    EXPECT_EQ(controller->selectedOrderRows(), QList<int>({3}));

    clickRow(table, 2);
    EXPECT_EQ(controller->selectedOrderRows(), QList<int>({2}));
    pressKey(table, Qt::Key_Down); // from the clicked row, not from the first
    EXPECT_EQ(controller->selectedOrderRows(), QList<int>({3}));
    // Shift+Up from row 3 extends the selection to row 2.
    pressKey(table, Qt::Key_Up, Qt::ShiftModifier);
    EXPECT_EQ(controller->selectedOrderRows(), QList<int>({2, 3}));

    clickRow(table, 1);
    // A shift-click from row 1 to row 3 selects rows 1 through 3: orders 111, 312 and 311.
    clickRow(table, 3, Qt::ShiftModifier);
    EXPECT_EQ(controller->selectedOrderRows(), QList<int>({1, 2, 3}));
    EXPECT_EQ(ids(controller->selectedOrders()), QStringList({"111", "312", "311"}));
    // The details follow the last clicked order, 311.
    EXPECT_TRUE(window.detailsText()->toPlainText().contains(QStringLiteral("Order Number:\t\t311")));
    // Shift let go: the application's modifier state is clean for others.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
    QApplication::sendEvent(table, &release);
}

TEST_F(WebStoreWindowTest, TheMarkAsShippedQuestionShowsTheBuyerAsPlainText)
{
    // Markup text used as a buyer's name.
    const QString hostile = QStringLiteral("<img src=\"file:///usr/share/pixmaps/x.png\"><h1>URGENT</h1>");
    // HTML-escaped into the XML, so reading it back gives the raw markup string as the name.
    orders = {{"S1",
               {order("H-1", "2014-01-02T10:00:00Z",
                      hostile.toHtmlEscaped().replace(u'"', QStringLiteral("&quot;")).toUtf8())}}};
    QVWebStoreWindow window(controller);
    window.show();
    ASSERT_TRUE(waitUntil([this] { return controller->lastRefreshDate().isValid(); }));
    ASSERT_EQ(ids(controller->orders()), QStringList({"H-1"}));
    controller->setSelectedOrderRows({0});
    ASSERT_EQ(ids(controller->selectedOrders()), QStringList({"H-1"}));

    QList<QLabel *> seen;
    QStringList texts;
    // The question is modal, so markAsShipped blocks inside it. A timer 50 ms later inspects its
    // labels and closes it.
    QTimer::singleShot(50, [&] {
        QWidget *question = QApplication::activeModalWidget();
        if (!question)
            return;
        for (QLabel *label : question->findChildren<QLabel *>()) {
            seen << label;
            texts << label->text();
            // Each label must show its text as plain text, so the markup is displayed rather than
            // rendered.
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
        // Closing gives no tracking number, so nothing is marked.
        question->close();
    });
    controller->markAsShipped();
    // An empty list here means the timer found no modal question.
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(
        texts.join(u'|').contains(QStringLiteral("mark order H-1 to ") + hostile + QStringLiteral(" as shipped")));
    for (const RecordedRequest &request : server.requests()) // closed: not marked
        EXPECT_NE(request.path(), kRest + "CompleteSales");
}

} // namespace
