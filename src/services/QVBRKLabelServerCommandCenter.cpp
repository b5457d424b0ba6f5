/*
 * Builds, wraps and sends the partner label service's SOAP requests, and decides from a shipment
 * whether the partner may carry it or already did. Each operation reuses a label-server document
 * builder from the base class and trims elements the partner does not take. It then wraps the
 * document in a SOAP envelope under the configured namespace and hands it to
 * submitSOAPTransaction. That method checks the server and namespace settings, logs a copy without
 * the pass phrase, applies the charge gate and posts. Refund and SCAN documents travel as text,
 * and their answers are parsed back out of a result element by innerReplyOfReply. Every setting is
 * read from user defaults on each call, so a changed setting applies to the next request.
 */
#include "services/QVBRKLabelServerCommandCenter.h"

#include "model/ClientServices.h"
#include "model/QVShipment.h"
#include "platform/UserDefaults.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "services/LabelServerXML.h"
#include "services/QVShipmentVLS.h"

#include <QScopedValueRollback>
#include <QUrl>

namespace {

// Installed by the constructor so that path() in submitSOAPTransaction yields it after the scheme
// and host.
const QString kPartnerPath = QStringLiteral("/Services/EwsLabelService.svc");

// Every account accessor below goes through this, so none of them caches a value between requests.
QString defaultsString(const QString &key) { return UserDefaults::standardUserDefaults().stringForKey(key); }

// Adapter registered by installPartnerLabelServices; it holds no state and forwards both checks to
// the static members.
class PartnerLabelServices final : public QVPartnerLabelServices
{
public:
    bool isAllowed() override { return QVBRKLabelServerCommandCenter::isAllowed(); }
    bool isAuthenticated() override { return QVBRKLabelServerCommandCenter::isAuthenticated(); }
};

} // namespace

QVBRKLabelServerCommandCenter::QVBRKLabelServerCommandCenter() { setPath(kPartnerPath); }

bool QVBRKLabelServerCommandCenter::isAllowed()
{
    // isAuthenticated always answers true, so this setting alone decides both checks.
    return UserDefaults::standardUserDefaults().boolForKey(QVBRKEnabledDefaultsKey);
}

bool QVBRKLabelServerCommandCenter::isAuthenticated() { return true; }

QString QVBRKLabelServerCommandCenter::server() const { return defaultsString(QVBRKServerDefaultsKey); }
QString QVBRKLabelServerCommandCenter::requesterID() const { return defaultsString(QVBRKRequesterIDDefaultsKey); }
QString QVBRKLabelServerCommandCenter::userid() const { return defaultsString(QVBRKAccountIDDefaultsKey); }
QString QVBRKLabelServerCommandCenter::password() const { return defaultsString(QVBRKPasswordDefaultsKey); }

QString QVBRKLabelServerCommandCenter::scheme() const
{
    const QString marker = defaultsString(QVBRKDevelopmentHostMarkerDefaultsKey);
    return !marker.isEmpty() && server().contains(marker) ? QStringLiteral("http://") : QStringLiteral("https://");
}

QString QVBRKLabelServerCommandCenter::serviceNamespace()
{
    QString value = defaultsString(QVBRKServiceNamespaceDefaultsKey);
    // Strips every trailing slash, so "ns/2010/06//" becomes "ns/2010/06" and the SOAPAction gets
    // exactly one separator: "ns/2010/06/IEwsLabelService/BuyPostage".
    while (value.endsWith(QLatin1Char('/')))
        value.chop(1);
    return value;
}

QString QVBRKLabelServerCommandCenter::SOAPActionForOperation(const QString &operation)
{
    return serviceNamespace() + QStringLiteral("/IEwsLabelService/") + operation;
}

// ---- Envelope --------------------------------------------------------------------

void QVBRKLabelServerCommandCenter::modifyXMLDoc(QVXMLDocument &document, const QString &operation)
{
    modifyXMLDoc(document, operation, QStringLiteral("request"));
}

void QVBRKLabelServerCommandCenter::modifyXMLDoc(QVXMLDocument &document, const QString &operation,
                                                 const QString &rootName)
{
    qv_wrapInSOAPEnvelope(document, operation, rootName, serviceNamespace());
}

QVXMLDocument QVBRKLabelServerCommandCenter::documentWrappedAsText(const QVXMLDocument &document)
{
    // The serialized document goes in as a text node, so its markup is escaped and the server
    // receives one string rather than child elements.
    QVXMLDocument wrapped = qv_documentWithRootName(QStringLiteral("requestXml"));
    qv_addText(wrapped.rootElement(), qv_XMLString(document));
    return wrapped;
}

QString QVBRKLabelServerCommandCenter::envelopeTextForLog(const QVXMLDocument &envelope)
{
    // Works on a copy so that the envelope actually posted still carries its PassPhrase.
    QVXMLDocument copy = qv_copyDocument(envelope);
    qv_removeDescendantElementsNamed(copy.rootElement(), QStringLiteral("PassPhrase"));
    // A document carried as text: the text replaced by its own copy without
    // the pass phrase (or dropped when it is not a document).
    const QVXMLNode carried = qv_nodeForAnyPrefixXPath(copy.rootElement(), QStringLiteral("//*:requestXml"));
    if (!carried.isNull()) {
        // A successful parse lets documentTextForLog strip the inner PassPhrase elements as well.
        const std::optional<QVXMLDocument> inner = QVXMLDocument::fromData(carried.stringValue().toUtf8());
        QString replacement;
        if (inner)
            replacement = QStringLiteral("\n") + documentTextForLog(*inner) + QStringLiteral("\n");
        qv_setTextContent(carried, replacement);
    }
    return qv_prettyXMLString(copy);
}

// ---- Transport ----------------------------------------------------------------------

std::optional<QVXMLDocument> QVBRKLabelServerCommandCenter::submitSOAPTransaction(const QVXMLDocument &envelope,
                                                                                  const QString &operation)
{
    const QString host = server();
    // Both settings are checked before anything is logged or posted; a missing one leaves error
    // "-1" naming its defaults key.
    if (host.isEmpty()) {
        setLastError(QStringLiteral("-1"),
                     QStringLiteral("No partner server is set (user default \"%1\").").arg(QVBRKServerDefaultsKey));
        return std::nullopt;
    }
    if (serviceNamespace().isEmpty()) {
        setLastError(QStringLiteral("-1"),
                     QStringLiteral("No partner service namespace is set (user default \"%1\").")
                         .arg(QVBRKServiceNamespaceDefaultsKey));
        return std::nullopt;
    }
    const QString url = scheme() + host + path();
    // Logging comes before the charge gate, so a request that the gate stops still appears in the
    // debug log.
    debugLog(url + QLatin1Char('\n') + envelopeTextForLog(envelope));
    QVHeaderDictionary headers;
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("text/xml; charset=utf-8"));
    headers.insert(QStringLiteral("SOAPAction"), SOAPActionForOperation(operation));
    // When the base class's charge gate refuses, nothing is posted and the caller gets no reply.
    if (!chargeKeyLetsItLeave())
        return std::nullopt;
    const std::optional<QByteArray> reply = postData(envelope.xmlData(), QUrl(url), headers);
    if (!reply)
        return std::nullopt;
    // A failed post and a reply that cannot be read both come back as nothing.
    return documentFromReply(*reply, true);
}

std::optional<QVXMLDocument> QVBRKLabelServerCommandCenter::accountStatus()
{
    QVXMLDocument document = XMLForAccountStatus();
    modifyXMLDoc(document, QStringLiteral("GetAccountStatus"));
    return submitSOAPTransaction(document, QStringLiteral("GetAccountStatus"));
}

std::optional<QVXMLDocument> QVBRKLabelServerCommandCenter::postageBuyForAmount(const ChargeKey &key,
                                                                                const Decimal &amount)
{
    // Points m_chargingWith at the key only for this call and restores the previous pointer on
    // every return, so the key's address is never kept past the call.
    const QScopedValueRollback<const ChargeKey *> charging(m_chargingWith, &key);
    QVXMLDocument document = XMLForPostageBuyAmount(amount);
    modifyXMLDoc(document, QStringLiteral("BuyPostage"));
    return submitSOAPTransaction(document, QStringLiteral("BuyPostage"));
}

std::optional<QVXMLDocument> QVBRKLabelServerCommandCenter::sendLabelRequest(const QVShipment &shipment, bool test,
                                                                             const QVariantMap &labelAttributes)
{
    QVXMLDocument document = XMLForShipment(shipment, test, labelAttributes);
    QVXMLNode root = document.rootElement();
    // The trim is done before wrapping, while root is still the request's own root element.
    removeChildElementNamed(QStringLiteral("CustomsSendersCopy"), root);
    modifyXMLDoc(document, QStringLiteral("GetPostageLabel"));
    return submitSOAPTransaction(document, QStringLiteral("GetPostageLabel"));
}

std::optional<QVXMLDocument> QVBRKLabelServerCommandCenter::rateRequestForShipment(const QVShipment &shipment)
{
    QVXMLDocument document = XMLForRateRequestForShipment(shipment);
    QVXMLNode root = document.rootElement();
    // Likewise done before wrapping; the partner's rate request is sent without the CostCenter
    // child.
    removeChildElementNamed(QStringLiteral("CostCenter"), root);
    modifyXMLDoc(document, QStringLiteral("CalculatePostageRate"));
    std::optional<QVXMLDocument> reply = submitSOAPTransaction(document, QStringLiteral("CalculatePostageRate"));
    // The reply is logged here in addition to the request that submitSOAPTransaction logged.
    if (reply)
        debugLog(qv_prettyXMLString(*reply));
    return reply;
}

std::optional<QVXMLDocument> QVBRKLabelServerCommandCenter::submitWrappedText(const QVXMLDocument &document,
                                                                              const QString &operation,
                                                                              const QString &resultName)
{
    QVXMLDocument wrapped = documentWrappedAsText(document);
    // The body root is named "requestXml" to match the element that documentWrappedAsText created.
    modifyXMLDoc(wrapped, operation, QStringLiteral("requestXml"));
    std::optional<QVXMLDocument> reply = submitSOAPTransaction(wrapped, operation);
    if (!reply)
        return std::nullopt;
    QString error;
    std::optional<QVXMLDocument> inner = innerReplyOfReply(*reply, resultName, &error);
    // A result text that does not parse becomes error "-1" with the parser's reason; a parsed
    // answer goes to noteReplyStatus.
    if (!inner)
        setLastError(QStringLiteral("-1"), error);
    else
        noteReplyStatus(*inner);
    return inner;
}

std::optional<QVXMLDocument> QVBRKLabelServerCommandCenter::innerReplyOfReply(const QVXMLDocument &reply,
                                                                              const QString &resultName, QString *error)
{
    const QVXMLNode result = qv_nodeForAnyPrefixXPath(reply.rootElement(), QStringLiteral("//*:") + resultName);
    // A reply without the result element is returned unchanged, so the caller still sees whatever
    // the server sent.
    if (result.isNull())
        return reply;
    // The element's string value is the unescaped inner XML, which is parsed as a separate
    // document.
    return QVXMLDocument::fromData(result.stringValue().toUtf8(), error);
}

std::optional<QVXMLDocument> QVBRKLabelServerCommandCenter::electronicRefundTrackingNumber(const QString &number)
{
    return submitWrappedText(XMLForRefundingTrackingNumber(number), QStringLiteral("RefundRequest"),
                             QStringLiteral("RefundRequestResult"));
}

std::optional<QVXMLDocument>
QVBRKLabelServerCommandCenter::SCANFormForShipments(const QList<std::shared_ptr<QVShipment>> &shipments)
{
    return submitWrappedText(XMLForSCANFormWithShipments(shipments), QStringLiteral("SCANRequest"),
                             QStringLiteral("SCANRequestResult"));
}

// ---- The partner's view of a shipment --------------------------------------------------

Decimal briskoOnePrice(const QVShipment &shipment)
{
    // Both checks run before any request is sent; zero is the answer for "no price", which
    // isPossibleBriskoOne rejects.
    if (!QVBRKLabelServerCommandCenter::isAllowed() || !QVBRKLabelServerCommandCenter::isAuthenticated())
        return Decimal::zero();
    const std::optional<QVXMLDocument> reply =
        QVBRKLabelServerCommandCenter::commandCenter()->rateRequestForShipment(shipment);
    // VLSPriceFromReply reads the price from the partner reply; a missing reply also gives zero.
    return reply ? VLSPriceFromReply(*reply) : Decimal::zero();
}

namespace {

// The partner's conditions that ask no server, but the insurance.
bool partnerCarries(const QVShipment &shipment)
{
    if (!QVBRKLabelServerCommandCenter::isAllowed() || !QVBRKLabelServerCommandCenter::isAuthenticated())
        return false;
    if (!shipmentBool(shipment, QVUSPSShipmentPostageEnabledKey))
        return false;
    const QString rateClass = shipmentText(shipment, QVUSPSShipmentRateClassKey);
    // Domestic Priority Mail or Priority Mail Express, or their international rate classes.
    const bool carried = isPriorityMail(shipment) || isExpressMail(shipment) ||
        rateClass == QVUSPSIntlPriorityMailIntl || rateClass == QVUSPSIntlExpressMailIntl;
    // Hold For Pickup excludes a piece even when its class qualifies.
    return carried && !isHoldForPickup(shipment);
}

bool insuredByTheVendor(const QVShipment &shipment)
{
    return shipmentText(shipment, QVUSPSShipmentInsuranceTypeKey) == QVUSPSShipmentTolvaneInsuranceType;
}

} // namespace

bool isPossibleBriskoOne(const QVShipment &shipment)
{
    if (!partnerCarries(shipment))
        return false;
    // The only check here that costs a network request; it runs after partnerCarries, so pieces
    // that fail the local checks send nothing.
    const Decimal price = briskoOnePrice(shipment);
    // Example: with a partner price of 8.50 and a total of 7.90 the answer is false; with a price
    // of 7.00 it goes on to the insurance check. A zero or NaN price counts as no price.
    if (price.isZero() || price.isNaN() || shipment.totalPrice() < price)
        return false;
    return !insuredByTheVendor(shipment);
}

bool mayBeShippedBriskoOne(const QVShipment &shipment)
{
    // The same local checks as isPossibleBriskoOne without the price, so no request is sent.
    return partnerCarries(shipment) && !insuredByTheVendor(shipment);
}

bool wasShippedBriskoOne(const QVShipment &shipment)
{
    // Either marker suffices: the stamp transaction type, or the origin server recorded for the
    // partner.
    if (shipmentText(shipment, QVUSPSShipmentBRKTransactionTypeKey) == QVUSPSShipmentBRKStampTransaction)
        return true;
    return shipmentText(shipment, QVUSPSShipmentOriginServerKey) == QVUSPSShipmentOriginBriskoOne;
}

// Each call registers a fresh stateless adapter with setPartnerLabelServices.
void installPartnerLabelServices() { setPartnerLabelServices(std::make_shared<PartnerLabelServices>()); }
