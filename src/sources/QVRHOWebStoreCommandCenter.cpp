/*
 * Builds the XML POST requests for the web-store service and reads its replies. The constructor
 * settles the server once. Each request method starts from docWithRootName, which makes the root
 * with its namespaces and the account's credentials, adds the operation's elements, and hands the
 * document to URLRequestForPostDataToAPI. That method checks the settings, builds the URL, logs
 * the body when debugging, merges headers and applies the timeout. QVWebStoreReply reads the
 * converted property-list replies by dotted key paths. WebStoreOrderCompletion reports shipped
 * orders one request at a time and remembers the last batch, so that later removals can name their
 * store.
 */
#include "sources/QVRHOWebStoreCommandCenter.h"

#include "model/XMLConversion.h"
#include "platform/GTMHTTPFetcher.h"
#include "platform/UserDefaults.h"
#include "printing/PrintingServices.h"
#include "services/LogRedaction.h"
#include "services/QVPostageServerAccount.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOLabelServerCommandCenter.h"
#include "sources/QVWebStoreWindowController.h"

#include <QDebug>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <libxml/tree.h>

namespace {

// The fixed client secret of this service.
const QString WebStoreClientSecret = QStringLiteral("Wq4ntRz7Lp2");

// Re-indents XML for the debug log. Whitespace tokens are dropped so auto-formatting alone sets
// the layout; on any parse error the raw text is returned instead.
QString prettyPrinted(const QByteArray &xml)
{
    QString out;
    QXmlStreamReader reader(xml);
    QXmlStreamWriter writer(&out);
    writer.setAutoFormatting(true);
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError())
            return QString::fromUtf8(xml);
        if (!reader.isWhitespace())
            writer.writeCurrentToken(reader);
    }
    return out;
}

} // namespace

QVRHOWebStoreCommandCenter::QVRHOWebStoreCommandCenter()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Only a string value counts as configured; a value of another type falls through to the test
    // or label server. An empty string still counts, and checkSettings then rejects it.
    const QVariant configured = defaults.objectForKey(QVWebStoreServiceServerDefaultsKey);
    QString host;
    if (configured.metaType() == QMetaType::fromType<QString>())
        host = configured.toString();
    else if (postageServerAccount()->testServer())
        host = defaults.stringForKey(QVWebStoreServiceTestServerDefaultsKey);
    else
        host = QVRHOLabelServerCommandCenter::commandCenter()->server();
    // Server and path are read here only, so changed settings reach requests only through a new
    // command center.
    setServer(host);
    setPath(QVWebStoreServicePath);
    takeLogFlagsFromDefaults();
}

QString QVRHOWebStoreCommandCenter::userid() const { return postageServerAccount()->userid(); }

QString QVRHOWebStoreCommandCenter::password() const
{
    const auto status = QVRHOCommandCenter::commandCenter()->lastValidStatusResponse();
    // Without a valid status response the password is empty.
    return status ? status->tolvaneDotComPassword() : QString();
}

bool QVRHOWebStoreCommandCenter::checkSettings()
{
    // Trimmed, so a server of only spaces is refused as well; the error text names the setting to
    // fill.
    if (server().trimmed().isEmpty()) {
        setLastError(QStringLiteral("-1"),
                     QStringLiteral("No web-store server is set (user default \"%1\").")
                         .arg(QVWebStoreServiceServerDefaultsKey));
        return false;
    }
    if (UserDefaults::standardUserDefaults().stringForKey(QVWebStoreServiceAPIHostDefaultsKey).trimmed().isEmpty()) {
        setLastError(QStringLiteral("-1"),
                     QStringLiteral("No web-store API host is set (user default \"%1\").")
                         .arg(QVWebStoreServiceAPIHostDefaultsKey));
        return false;
    }
    // Clears the last error on success, so an earlier failure is not reported again.
    setLastError(QString(), QString());
    return true;
}

QString QVRHOWebStoreCommandCenter::serviceNamespace()
{
    return QStringLiteral("https://") +
        UserDefaults::standardUserDefaults().stringForKey(QVWebStoreServiceAPIHostDefaultsKey) +
        QVWebStoreNamespacePath;
}

void QVRHOWebStoreCommandCenter::addAuthenticationElementsToElement(QVXMLNode &element) const
{
    element.addChildElement(QStringLiteral("AccountNumber"), userid());
    element.addChildElement(QStringLiteral("Password"), password());
}

QVXMLDocument QVRHOWebStoreCommandCenter::docWithRootName(const QString &rootName) const
{
    QVXMLDocument document;
    document.setRootElement(rootName);
    document.setCharacterEncoding(QStringLiteral("UTF-8"));
    QVXMLNode root = document.rootElement();
    const QByteArray ns = serviceNamespace().toUtf8();
    const QByteArray xsi = QVXMLSchemaInstanceNamespace.toUtf8();
    // The namespaces are added as plain attributes on the root through libxml, which needs the
    // root element made just above.
    xmlNewProp(root.rawNode(), BAD_CAST "xmlns", BAD_CAST ns.constData());
    xmlNewProp(root.rawNode(), BAD_CAST "xmlns:i", BAD_CAST xsi.constData());
    // Every request therefore carries AccountNumber and Password before the elements its caller
    // adds.
    addAuthenticationElementsToElement(root);
    return document;
}

std::optional<HttpRequest> QVRHOWebStoreCommandCenter::URLRequestForPostDataToAPI(const QVXMLDocument &document,
                                                                                  const QString &operation)
{
    if (!checkSettings())
        return std::nullopt;
    const QString url = QStringLiteral("https://%1%2%3").arg(server(), path(), operation);
    const QByteArray body = document.xmlData();
    // The password goes by its place (the "Password" element); the client
    // secret travels only in a header field, which is not logged.
    if (UserDefaults::standardUserDefaults().boolForKey(QVLogDebugInfoDefaultsKey))
        debugLog(url + QLatin1Char('\n') + prettyPrinted(body));
    QVHeaderDictionary headers =
        QVRHOLabelServerCommandCenter::commandCenter()->additionalHeaderDictionaryForShipment(nullptr);
    const QVHeaderDictionary own{{QStringLiteral("Content-Type"), QStringLiteral("application/xml")},
                                 {QStringLiteral("USER-NAME"), QStringLiteral("TolvaneForMac")},
                                 {QStringLiteral("USER-SECRET"), WebStoreClientSecret},
                                 {QStringLiteral("BRANDLE-VERSION"), QStringLiteral("1")}};
    // The label server's headers come first; these four fill only keys it lacks, so on a clash its
    // value wins.
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        if (!headers.contains(it.key()))
            headers.insert(it.key(), it.value());
    }
    HttpRequest request = URLRequestForPostData(body, QUrl(url), headers);
    const qint64 timeout = UserDefaults::standardUserDefaults().integerForKey(QVWebStoreServiceTimeoutDefaultsKey);
    // The setting is in seconds and capped at one day: 30 gives 30000 ms, and the cap of 86400000
    // ms still fits an int. Zero or less keeps the request's own timeout.
    if (timeout > 0)
        request.timeoutMilliseconds = static_cast<int>(std::min<qint64>(timeout, 24 * 3600) * 1000);
    return request;
}

std::optional<HttpRequest> QVRHOWebStoreCommandCenter::webStoreListRequest()
{
    // The list request carries only the credentials.
    return URLRequestForPostDataToAPI(docWithRootName(QStringLiteral("GetWebStoreListRequest")),
                                      QStringLiteral("GetWebStoreList"));
}

std::optional<HttpRequest> QVRHOWebStoreCommandCenter::ordersRequestForStore(const QString &storeId)
{
    QVXMLDocument document = docWithRootName(QStringLiteral("GetSellerTransactionsRequest"));
    QVXMLNode root = document.rootElement();
    root.addChildElement(QStringLiteral("WebStoreId"), storeId);
    // The day count is sent as the setting's text.
    root.addChildElement(QStringLiteral("NumberOfDays"),
                         UserDefaults::standardUserDefaults().stringForKey(QVWebStoreNumberOfDaysDefaultsKey));
    return URLRequestForPostDataToAPI(document, QStringLiteral("GetSellerTransactions"));
}

std::optional<HttpRequest> QVRHOWebStoreCommandCenter::completeSalesRequestForStore(const QString &storeId,
                                                                                    const QString &marketplaceOrderId,
                                                                                    const QString &trackingNumber)
{
    QVXMLDocument document = docWithRootName(QStringLiteral("CompleteSalesRequest"));
    QVXMLNode root = document.rootElement();
    root.addChildElement(QStringLiteral("WebStoreId"), storeId);
    QVXMLNode item =
        root.addChildElement(QStringLiteral("CompleteSalesItems")).addChildElement(QStringLiteral("CompleteSalesItem"));
    item.addChildElement(QStringLiteral("MarketplaceOrderId"), marketplaceOrderId);
    // A null tracking number is sent as an empty one.
    item.addChildElement(QStringLiteral("TrackingNumber"), trackingNumber.isNull() ? QString("") : trackingNumber);
    return URLRequestForPostDataToAPI(document, QStringLiteral("CompleteSales"));
}

std::optional<HttpRequest> QVRHOWebStoreCommandCenter::revertSalesRequestForStore(const QString &storeId,
                                                                                  const QString &trackingNumber)
{
    QVXMLDocument document = docWithRootName(QStringLiteral("RevertSalesRequest"));
    QVXMLNode root = document.rootElement();
    root.addChildElement(QStringLiteral("WebStoreId"), storeId);
    root.addChildElement(QStringLiteral("RevertSalesItems"))
        .addChildElement(QStringLiteral("RevertSalesItem"))
        .addChildElement(QStringLiteral("TrackingNumber"), trackingNumber);
    return URLRequestForPostDataToAPI(document, QStringLiteral("RevertSales"));
}

// ---- Replies ----------------------------------------------------------------------

namespace QVWebStoreReply {

std::optional<QVariantMap> dictionaryFromData(const QByteArray &data)
{
    // Passes the converter's answer through; callers treat no value as an unreadable reply.
    return rho_propertyListFromXMLFormatNoExceptions(data);
}

QVariant valueForKeyPath(const QVariantMap &dictionary, const QString &keyPath)
{
    QVariant value = dictionary;
    // Each segment needs the current value to be a map; a missing key or a non-map value ends the
    // walk with an invalid QVariant. For "Fault.Detail.Error.Message", a reply without Fault
    // yields invalid.
    for (const QString &key : keyPath.split(QLatin1Char('.'))) {
        if (value.metaType() != QMetaType::fromType<QVariantMap>())
            return QVariant();
        const QVariantMap map = value.toMap();
        const auto found = map.constFind(key);
        if (found == map.constEnd())
            return QVariant();
        value = *found;
    }
    return value;
}

QString stringForKeyPath(const QVariantMap &dictionary, const QString &keyPath)
{
    const QVariant value = valueForKeyPath(dictionary, keyPath);
    // A leaf that exists but is not a string, such as a map, gives an empty string.
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}

QVariantList listForKeyPath(const QVariantMap &dictionary, const QString &keyPath)
{
    const QVariant value = valueForKeyPath(dictionary, keyPath);
    if (!value.isValid())
        return {};
    if (value.metaType() == QMetaType::fromType<QVariantList>())
        return value.toList();
    // A single value is wrapped, so a reply holding one item reads like one holding a list: one
    // order map becomes a one-element list.
    return {value};
}

QString faultMessage(const QVariantMap &reply)
{
    return stringForKeyPath(reply, QStringLiteral("Fault.Detail.Error.Message"));
}

QVariantList webStoreListItems(const QVariantMap &reply)
{
    return listForKeyPath(reply, QStringLiteral("GetWebStoreList.WebStoreListItems.WebStoreListItem"));
}

QVariantList webStoresOfItem(const QVariantMap &item)
{
    return listForKeyPath(item, QStringLiteral("WebStores.WebStore"));
}

QVariantList webStoreOrders(const QVariantMap &reply)
{
    return listForKeyPath(reply, QStringLiteral("GetSellerTransactions.WebStoreOrders.WebStoreOrder"));
}

QVariantList orderItems(const QVariantMap &order)
{
    return listForKeyPath(order, QStringLiteral("WebStoreOrderItems.WebStoreOrderItem"));
}

} // namespace QVWebStoreReply

// ---- Order completion ------------------------------------------------------------------

namespace {

class WebStoreOrderCompletion final : public QVPrintingWebStoreServices
{
public:
    void completeSales(const QString &storeId, const QStringList &marketplaceOrderIds,
                       const QString &trackingNumber) override
    {
        const auto client = QVRHOWebStoreCommandCenter::commandCenter();
        // The print flow removes the completed orders from the window next:
        // by their order ids only, which are unique per store alone.
        m_completedStoreId = storeId;
        m_completedOrderIds = marketplaceOrderIds;
        for (const QString &orderId : marketplaceOrderIds) {
            const std::optional<HttpRequest> request =
                client->completeSalesRequestForStore(storeId, orderId, trackingNumber);
            // No request means checkSettings failed, and lastErrorDescription then holds its
            // message.
            if (!request) {
                // No failure is shown here; the console says why the store
                // was not told.
                qWarning().noquote() << QStringLiteral("Order %1 of web store %2 was not reported as shipped: %3")
                                            .arg(orderId, storeId, client->lastErrorDescription());
                continue;
            }
            auto fetcher = GTMHTTPFetcher::fetcherWithRequest(*request);
            // Retries are enabled because the reply is never read and a failed report would
            // otherwise go unnoticed.
            fetcher->setRetryEnabled(true);
            // The reply is not examined; the fetcher keeps itself alive.
            fetcher->beginFetch([](GTMHTTPFetcher &, const QByteArray &, const std::optional<GTMFetcherError> &) {});
        }
    }
    void removeOrderWithId(const QString &marketplaceOrderId) override
    {
        // An order id outside the last batch is passed with an empty store id.
        const QString storeId = m_completedOrderIds.contains(marketplaceOrderId) ? m_completedStoreId : QString();
        // With no web-store window open, nothing is removed.
        if (const auto window = QVWebStoreWindowController::openController())
            window->removeOrderWithId(marketplaceOrderId, storeId);
    }

private:
    QString m_completedStoreId;
    QStringList m_completedOrderIds;
};

} // namespace

// One shared instance is registered, so the remembered batch persists from completeSales to the
// removals that follow.
void registerWebStoreOrderCompletion() { setPrintingWebStoreServices(std::make_shared<WebStoreOrderCompletion>()); }
