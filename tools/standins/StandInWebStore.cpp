/*
 * Stands in for the web-store service's REST operations on an HTTPS server of its own, with its
 * open orders, completed sales and a log of the requests it took all kept under one mutex. The
 * constructor registers one handler per operation, each calling answer(), and, when the control
 * road is asked for, one per control path, each calling control(). answer() logs each request
 * first, then checks the method, the XML, the root namespace and the account, then applies any
 * one-shot failure left by failNext(), and only then serves the operation. control() reports
 * completions and requests as JSON, or adds open orders posted as WebStoreOrder elements.
 */
#include "StandInWebStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QUrlQuery>
#include <QXmlStreamReader>

using namespace tolvane::test;

namespace {

const QByteArray kRestPath = "/WebStoreService/WebStoreService.svc/rest/";
const QByteArray kMarketplaceId = "DEMO-MARKET";
// The session cookie of the store list's reply (for the service's host alone).
const QByteArray kSessionCookie = "WebStoreSession=demo-session; Path=/; Secure; HttpOnly";
const QList<QByteArray> kControls = {"orders", "completed", "requests"};

// The text of the first element of that name; null when there is none or
// the document is no XML.
QByteArray elementText(const QByteArray &document, const QByteArray &name, bool *wellFormed = nullptr)
{
    QXmlStreamReader reader(document);
    QByteArray found;
    bool seen = false;
    // It reads on to the end even after a match, so a malformed tail still makes the whole
    // document count as not well-formed.
    while (!reader.atEnd()) {
        reader.readNext();
        if (!seen && reader.isStartElement() && reader.name() == QLatin1String(name)) {
            found = reader.readElementText(QXmlStreamReader::SkipChildElements).toUtf8();
            // An empty element gives an empty but non-null result, so callers can tell an empty
            // element from a missing one.
            if (found.isNull())
                found = QByteArray("");
            seen = true;
        }
    }
    if (wellFormed)
        *wellFormed = !reader.hasError();
    // On a parse error the result is null, even if the element was already found.
    return reader.hasError() ? QByteArray() : found;
}

// The namespace of the document's root element; null when there is no root.
QByteArray rootNamespace(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    // If the document is empty or its first element cannot be read, there is no root, and the
    // result is null.
    if (!reader.readNextStartElement())
        return QByteArray();
    return reader.namespaceUri().toUtf8();
}

// Escaping keeps a message that contains < or & from breaking the fault document it is put into.
QByteArray escaped(const QByteArray &text) { return QString::fromUtf8(text).toHtmlEscaped().toUtf8(); }

ScriptedReply xml(const QByteArray &body) { return ScriptedReply::text(200, body, "application/xml"); }

ScriptedReply fault(const QByteArray &message)
{
    return xml("<Fault><Detail><Error><Message>" + escaped(message) + "</Message></Error></Detail></Fault>");
}

QByteArray demoOrder(const QByteArray &id, const QByteArray &created, const QByteArray &name, const QByteArray &address,
                     const QByteArray &city, const QByteArray &state, const QByteArray &zip, const QByteArray &country,
                     const QByteArray &weight, const QByteArray &mailClass, const QByteArray &title,
                     const QByteArray &quantity)
{
    return "<WebStoreOrder><MarketplaceOrderId>" + id + "</MarketplaceOrderId><OrderCreationDatetime>" + created +
        "</OrderCreationDatetime><BuyerEmail>buyer" + id.right(2) +
        "@example.com</BuyerEmail>"
        "<BuyerPhoneNumber>555-0100</BuyerPhoneNumber><Reference></Reference><Weight>" +
        weight + "</Weight><ShippingService>Standard Shipping</ShippingService><UspsShippingMethod><UspsMailClass>" +
        mailClass + "</UspsMailClass><PackageType>Parcel</PackageType></UspsShippingMethod><ToAddress><Name>" + name +
        "</Name><Address1>" + address + "</Address1><Address2></Address2><City>" + city + "</City><State>" + state +
        "</State><PostalCode>" + zip + "</PostalCode><Country>" + country +
        "</Country></ToAddress><WebStoreOrderItems><WebStoreOrderItem><ItemTitle>" + title +
        "</ItemTitle><QuantityPurchased>" + quantity + "</QuantityPurchased><MarketplaceItemId>ITEM-" + id +
        "</MarketplaceItemId></WebStoreOrderItem></WebStoreOrderItems></WebStoreOrder>";
}

} // namespace

StandInWebStore::StandInWebStore(const QByteArray &accountNumber, bool controlRoad) : m_account(accountNumber)
{
    // Its API host is its own address, as settings() tells the program.
    m_namespace = "https://" + m_server.hostAndPort().toUtf8() + "/webstoreapi/2013/04";
    // Without this, the control paths are not registered on this server, though controlRoad() can
    // still route them from elsewhere.
    if (controlRoad) {
        for (const QByteArray &name : kControls) {
            m_server.setHandler("/standins/control/webstore/" + name,
                                [this, name](const RecordedRequest &request) { return control(name, request); });
        }
    }
    // The third field of each order matches its MarketplaceOrderId, which is what CompleteSales
    // compares. DEMO-1 holds two orders and DEMO-2 one.
    m_orders = {
        {"DEMO-1",
         demoOrder("1001", "2014-01-06T15:20:00Z", "Ann Lee", "1 Main St", "Springfield", "IL", "62701", "US", "12",
                   "First-Class Mail", "Paperback Book", "1"),
         "1001"},
        {"DEMO-1",
         demoOrder("1002", "2014-01-07T09:05:00Z", "Bo Park", "22 Elm Ave", "Portland", "OR", "97201", "US", "40",
                   "Priority Mail", "Coffee Mug", "2"),
         "1002"},
        {"DEMO-2",
         demoOrder("2001", "2014-01-05T18:45:00Z", "Cleo Martin", "5 Rue Lac", "Toronto", "ON", "M5V 2T6", "Canada",
                   "8", "", "Postcards", "3"),
         "2001"},
    };
    for (const char *operation : {"GetWebStoreList", "GetSellerTransactions", "CompleteSales", "RevertSales"}) {
        const QByteArray name(operation);
        // The operation name is captured by value, and answer() uses it both to log the request
        // and to choose its branch.
        m_server.setHandler(kRestPath + name,
                            [this, name](const RecordedRequest &request) { return answer(name, request); });
    }
}

ScriptedReply StandInWebStore::controlRoad(const RecordedRequest &request)
{
    const QByteArray path = request.path();
    // The last path segment picks the control; for example, /standins/control/webstore/completed
    // gives "completed".
    const QByteArray what = path.mid(path.lastIndexOf('/') + 1);
    if (!path.startsWith("/standins/control/webstore/") || !kControls.contains(what))
        return ScriptedReply::text(404, "no such control");
    return control(what, request);
}

QVariantMap StandInWebStore::settings() const
{
    // Both keys name the same host and port, which is also the host in m_namespace.
    return {{QStringLiteral("webStoreServiceServer"), m_server.hostAndPort()},
            {QStringLiteral("webStoreServiceAPIHost"), m_server.hostAndPort()}};
}

QString StandInWebStore::description() const
{
    return QStringLiteral("web-store service       %1").arg(m_server.baseUrl());
}

ScriptedReply StandInWebStore::answer(const QByteArray &operation, const RecordedRequest &request)
{
    {
        QMutexLocker lock(&m_mutex);
        // The request is logged before any check, so requests later refused with 405 or a fault
        // also appear in the "requests" list.
        m_requests.append({operation, request.header("Cookie")});
    }
    if (request.method != "POST")
        return ScriptedReply::text(405, "POST only");
    bool wellFormed = false;
    // wellFormed is set even when AccountNumber is absent; then account is null and is compared
    // below.
    const QByteArray account = elementText(request.body, "AccountNumber", &wellFormed);
    if (!wellFormed)
        return fault("The request is not a well-formed XML document.");
    // The namespace is checked before the account, so a request wrong in both gets the namespace
    // fault.
    if (const QByteArray given = rootNamespace(request.body); given != m_namespace)
        return fault("The request's root element is in the namespace \"" + given + "\", not in the service's \"" +
                     m_namespace + "\".");
    if (account != m_account)
        return fault("The account number or password is not valid.");
    const QByteArray storeId = elementText(request.body, "WebStoreId");

    // From here on the lock is held until return, so taking the pending failure and changing the
    // orders happen together with respect to control() and failNext().
    QMutexLocker lock(&m_mutex);
    // take() removes the entry, so a failure affects only one request. With no entry it returns a
    // default Failure with status 0, which falls through to normal service.
    if (const Failure failure = m_failNext.take(operation); failure.httpStatus == 200) {
        return fault("The web-store service cannot serve this request at the moment.");
    } else if (failure.httpStatus != 0) {
        ScriptedReply reply = ScriptedReply::text(
            failure.httpStatus, "<GetWebStoreList><WebStoreListItems/></GetWebStoreList>", "application/xml");
        if (!failure.location.isEmpty())
            reply.addHeader("Location", failure.location);
        return reply;
    }
    // The store list needs no WebStoreId, so it is answered before the store check.
    if (operation == "GetWebStoreList") {
        return xml("<GetWebStoreList><WebStoreListItems><WebStoreListItem><Marketplace><MarketplaceId>" +
                   kMarketplaceId +
                   "</MarketplaceId><Name>Demo Marketplace</Name></Marketplace><WebStores>"
                   "<WebStore><WebStoreId>DEMO-1</WebStoreId><Name>Demo Shop</Name><MarketplaceId>" +
                   kMarketplaceId +
                   "</MarketplaceId></WebStore><WebStore><WebStoreId>DEMO-2</WebStoreId><Name>Demo Cards</Name>"
                   "<MarketplaceId>" +
                   kMarketplaceId +
                   "</MarketplaceId></WebStore></WebStores></WebStoreListItem></WebStoreListItems>"
                   "</GetWebStoreList>")
            .addHeader("Set-Cookie", kSessionCookie);
    }
    if (storeId != "DEMO-1" && storeId != "DEMO-2")
        return fault("The web store is not known.");
    // Orders are concatenated in the order they appear in m_orders. The token expiry differs by
    // store: 90 days for DEMO-1 and 6 for DEMO-2.
    if (operation == "GetSellerTransactions") {
        QByteArray orders;
        for (const Order &order : m_orders)
            if (order.storeId == storeId)
                orders += order.xml;
        return xml("<GetSellerTransactions><WebStoreId>" + storeId + "</WebStoreId><WebStoreName>" +
                   (storeId == "DEMO-1" ? QByteArray("Demo Shop") : QByteArray("Demo Cards")) +
                   "</WebStoreName><MarketplaceName>Demo Marketplace</MarketplaceName><TokenExpiresInDays>" +
                   (storeId == "DEMO-1" ? QByteArray("90") : QByteArray("6")) +
                   "</TokenExpiresInDays><WebStoreOrders>" + orders + "</WebStoreOrders></GetSellerTransactions>");
    }
    if (operation == "CompleteSales") {
        const QByteArray orderId = elementText(request.body, "MarketplaceOrderId");
        // The completion is recorded before the order is looked up, so a refused completion still
        // appears in the "completed" list.
        m_completed.append({storeId, orderId, elementText(request.body, "TrackingNumber")});
        const auto before = m_orders.size();
        // Every order matching both the store and the id is removed. Completing 1001 for DEMO-2
        // removes nothing and ends in the fault below.
        m_orders.removeIf([&](const Order &order) { return order.storeId == storeId && order.orderId == orderId; });
        if (m_orders.size() == before)
            return fault("Order " + orderId + " is not an open order of this store.");
        return xml("<CompleteSales/>");
    }
    // Any operation not handled above lands here; only RevertSales is registered besides the three
    // above.
    return xml("<RevertSales/>");
}

void StandInWebStore::failNext(const QByteArray &operation, int httpStatus, const QByteArray &location)
{
    QMutexLocker lock(&m_mutex);
    // insert() replaces a pending failure of the same operation, so only the latest one is
    // applied.
    m_failNext.insert(operation, Failure{httpStatus, location});
}

ScriptedReply StandInWebStore::control(const QByteArray &what, const RecordedRequest &request)
{
    const QUrlQuery query(QString::fromUtf8(request.query()));
    QMutexLocker lock(&m_mutex);
    if (what == "completed") {
        QJsonArray list;
        for (const Completion &c : m_completed)
            list.append(QJsonObject{{QStringLiteral("store"), QString::fromUtf8(c.storeId)},
                                    {QStringLiteral("order"), QString::fromUtf8(c.orderId)},
                                    {QStringLiteral("tracking"), QString::fromUtf8(c.tracking)}});
        return ScriptedReply::text(200, QJsonDocument(list).toJson(QJsonDocument::Compact), "application/json");
    }
    if (what == "requests") {
        QJsonArray list;
        for (const Taken &taken : m_requests)
            list.append(QJsonObject{
                {QStringLiteral("operation"), QString::fromUtf8(taken.operation)},
                {QStringLiteral("cookie"),
                 taken.cookie.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(QString::fromUtf8(taken.cookie))}});
        return ScriptedReply::text(200, QJsonDocument(list).toJson(QJsonDocument::Compact), "application/json");
    }
    // Only "orders" is left at this point; it changes state, so it requires POST.
    if (request.method != "POST")
        return ScriptedReply::text(405, "POST only");
    // "orders": each WebStoreOrder element of the body joins the store.
    const QByteArray storeId = query.queryItemValue(QStringLiteral("store")).toUtf8();
    if (storeId != "DEMO-1" && storeId != "DEMO-2")
        return ScriptedReply::text(400, "store must be DEMO-1 or DEMO-2");
    QList<Order> added;
    qsizetype at = 0;
    const QByteArray open = "<WebStoreOrder>";
    const QByteArray close = "</WebStoreOrder>";
    // Each element runs from an opening tag to the first closing tag after it, found by a plain
    // byte search. The next search resumes just past that closing tag.
    while ((at = request.body.indexOf(open, at)) >= 0) {
        const qsizetype end = request.body.indexOf(close, at);
        if (end < 0)
            return ScriptedReply::text(400, "an order element is not closed");
        const QByteArray element = request.body.mid(at, end + close.size() - at);
        bool wellFormed = false;
        const QByteArray orderId = elementText(element, "MarketplaceOrderId", &wellFormed);
        // One bad element rejects the whole request. Orders are first gathered in added, so
        // nothing has been added to the store yet.
        if (!wellFormed || orderId.isEmpty())
            return ScriptedReply::text(400, "every order needs a MarketplaceOrderId and must be well-formed XML");
        added.append({storeId, element, orderId});
        at = end + close.size();
    }
    if (added.isEmpty())
        return ScriptedReply::text(400, "no WebStoreOrder element");
    // Ids are not checked against the open orders. A posted order with an existing id is kept
    // beside it, and CompleteSales then removes both at once.
    m_orders += added;
    return ScriptedReply::text(
        200, QJsonDocument(QJsonObject{{QStringLiteral("added"), int(added.size())}}).toJson(QJsonDocument::Compact),
        "application/json");
}
