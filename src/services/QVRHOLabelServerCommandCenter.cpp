#include "services/QVRHOLabelServerCommandCenter.h"

#include "model/QVShipment.h"
#include "model/StringAdditions.h"
#include "platform/Bundle.h"
#include "platform/UserDefaults.h"
#include "rates/QVShipmentUSPS.h"
#include "services/ChargeGate.h"
#include "services/LabelServerXML.h"
#include "services/QVLabelNumberTables.h"
#include "services/QVPostageServerAccount.h"
#include "services/QVServicesDefaultsKeys.h"

#include <QDateTime>
#include <QScopedValueRollback>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <mutex>

namespace {

// Both the main transport and the supplemental transport send this content type.
const QString kFormContentType = QStringLiteral("application/x-www-form-urlencoded; charset=utf-8");
// Each operation appends its method name to this base path before calling setPath.
const QString kLabelServicePath = QStringLiteral("/LabelService/EwsLabelService.asmx/");

bool defaultsBool(const QString &key) { return UserDefaults::standardUserDefaults().boolForKey(key); }

QString trimmed(const QString &text) { return text.trimmed(); }

// "CustomsID" for a customs number (it begins with "E", "C" or "L"), else
// "PICNumber".
QString numberElementName(const QString &number)
{
    // Only the first character counts, and case matters: "EC123456789US" gives "CustomsID", while
    // "9400111..." or "ec123..." give "PICNumber".
    return number.startsWith(QLatin1Char('E')) || number.startsWith(QLatin1Char('C')) ||
            number.startsWith(QLatin1Char('L'))
        ? QStringLiteral("CustomsID")
        : QStringLiteral("PICNumber");
}

} // namespace

// Hands back the path unchanged whatever the test-server flag is, so every setPath call below uses
// the literal path.
QString QVRHOLabelServerCommandCenter_adjustedPathForTestServer(const QString &path, bool) { return path; }

// The supplemental server starts null, so supplementalServer falls back to the account's web-site
// host until one is set.
QVRHOLabelServerCommandCenter::QVRHOLabelServerCommandCenter()
    : m_requesterID(QStringLiteral("qzvt")), m_supplementalPath(QStringLiteral("/VLS/VLSServices.cfc"))
{}

// ---- Fields ---------------------------------------------------------------

QString QVRHOLabelServerCommandCenter::requesterID() const { return m_requesterID; }
void QVRHOLabelServerCommandCenter::setRequesterID(const QString &requesterID) { m_requesterID = requesterID; }

QString QVRHOLabelServerCommandCenter::supplementalServer() const
{
    // Only a null string falls back. An empty string that is not null is kept, and
    // submitSupplementalTransaction then refuses it.
    return m_supplementalServer.isNull() ? postageServerAccount()->websiteServerName() : m_supplementalServer;
}
void QVRHOLabelServerCommandCenter::setSupplementalServer(const QString &server) { m_supplementalServer = server; }
QString QVRHOLabelServerCommandCenter::supplementalPath() const { return m_supplementalPath; }
void QVRHOLabelServerCommandCenter::setSupplementalPath(const QString &path) { m_supplementalPath = path; }

// Both credentials are read from the postage server account on every call, so a change there shows
// in the next document built.
QString QVRHOLabelServerCommandCenter::userid() const { return postageServerAccount()->userid(); }
QString QVRHOLabelServerCommandCenter::password() const { return postageServerAccount()->password(); }

QString QVRHOLabelServerCommandCenter::server() const
{
    const QString configured = UserDefaults::standardUserDefaults().stringForKey(QVLabelServiceServerDefaultsKey);
    // A non-empty user default wins; otherwise the base class's server is used, and checkServer
    // rejects it if that is empty too.
    return configured.isEmpty() ? QVCommandCenter::server() : configured;
}

// ---- Request ids -------------------------------------------------------------

QString QVRHOLabelServerCommandCenter::newRequestID()
{
    // The mutex and last value are shared by all callers in the process, so ids stay strictly
    // increasing across threads.
    static std::mutex mutex;
    static qint64 last = std::numeric_limits<qint64>::min();
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    // Microseconds since 2001-01-01 UTC, built from milliseconds, so the last three digits are 000
    // unless the bump below adds to them.
    qint64 micro = reference.msecsTo(QDateTime::currentDateTimeUtc()) * 1000;
    {
        std::lock_guard lock(mutex);
        // Two calls in the same millisecond give 5000000 and then 5000001, which become "5.000000"
        // and "5.000001".
        if (micro <= last)
            micro = last + 1;
        last = micro;
    }
    // "%f": six decimals.
    const bool negative = micro < 0;
    // The sign is split off so the six-digit fraction pads correctly: -1500000 becomes
    // "-1.500000".
    const quint64 magnitude = negative ? quint64(-micro) : quint64(micro);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 1000000)
        .arg(magnitude % 1000000, 6, 10, QLatin1Char('0'));
}

// ---- Vendor headers ------------------------------------------------------------

QVHeaderDictionary
QVRHOLabelServerCommandCenter::additionalHeaderDictionaryForShipment(const QVShipment *shipment) const
{
    // The log id is a fresh uppercase UUID each time, so no two requests share one.
    QVHeaderDictionary headers;
    headers.insert(QStringLiteral("Tolvane-Account"), userid());
    headers.insert(QStringLiteral("Tolvane-Partner"), requesterID());
    QString software = QStringLiteral("TolvaneForMac");
    // "ZPMMac" needs both defaults set; the ZPM default alone still gives "TolvaneForMac".
    if (defaultsBool(QVKivoStampsVersionDefaultsKey))
        software = defaultsBool(QVZPMVersionDefaultsKey) ? QStringLiteral("ZPMMac") : QStringLiteral("KIVOStampsMac");
    headers.insert(QStringLiteral("Tolvane-Client-Software"), software);
    headers.insert(QStringLiteral("Tolvane-Client-Version"), Bundle::bundleVersion()); // the build number
    headers.insert(QStringLiteral("Tolvane-Client-LogId"),
                   QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // A null shipment, as submitTransaction passes by default, leaves out the mail-class header.
    if (shipment)
        headers.insert(QStringLiteral("Tolvane-MailClass"),
                       mailClassForRateClass(shipmentText(*shipment, QVUSPSShipmentRateClassKey)));
    return headers;
}

// ---- Documents -------------------------------------------------------------------

void QVRHOLabelServerCommandCenter::addAuthenticationElementsToElement(QVXMLNode &element) const
{
    // The order is RequesterID, RequestID, then CertifiedIntermediary with AccountID and
    // PassPhrase. Each call draws a new request id.
    element.addChildElement(QStringLiteral("RequesterID"), requesterID());
    element.addChildElement(QStringLiteral("RequestID"), newRequestID());
    QVXMLNode intermediary = element.addChildElement(QStringLiteral("CertifiedIntermediary"));
    intermediary.addChildElement(QStringLiteral("AccountID"), userid());
    intermediary.addChildElement(QStringLiteral("PassPhrase"), password());
}

void QVRHOLabelServerCommandCenter::removeChildElementNamed(const QString &name, QVXMLNode &element)
{
    // Passes the arguments to qv_removeChildElementsNamed in that helper's order, element first.
    qv_removeChildElementsNamed(element, name);
}

QVXMLDocument QVRHOLabelServerCommandCenter::XMLForAccountStatus() const
{
    QVXMLDocument document = qv_documentWithRootName(QStringLiteral("AccountStatusRequest"));
    QVXMLNode root = document.rootElement();
    addAuthenticationElementsToElement(root);
    return document;
}

QVXMLDocument QVRHOLabelServerCommandCenter::XMLForPostageBuyAmount(const Decimal &amount) const
{
    QVXMLDocument document = qv_documentWithRootName(QStringLiteral("RecreditRequest"));
    QVXMLNode root = document.rootElement();
    addAuthenticationElementsToElement(root);
    // The amount goes in as the Decimal's own text.
    root.addChildElement(QStringLiteral("RecreditAmount"), amount.toString());
    return document;
}

QVXMLDocument QVRHOLabelServerCommandCenter::XMLForRefundingTrackingNumber(const QString &number) const
{
    // A piece count of 0 selects refunding by number in the overload below.
    return XMLForRefundingTrackingNumber(number, 0);
}

QVXMLDocument QVRHOLabelServerCommandCenter::XMLForRefundingTrackingNumber(const QString &number,
                                                                           unsigned pieceCount) const
{
    QVXMLDocument document = qv_documentWithRootName(QStringLiteral("RefundRequest"));
    QVXMLNode root = document.rootElement();
    // This refund document puts AccountID and PassPhrase directly under the root, not in the
    // CertifiedIntermediary block, and has no RequesterID or RequestID.
    root.addChildElement(QStringLiteral("AccountID"), userid());
    root.addChildElement(QStringLiteral("PassPhrase"), password());
    root.addChildElement(QStringLiteral("Test"), QStringLiteral("N"));
    QVXMLNode list = root.addChildElement(QStringLiteral("RefundList"));
    // A non-zero piece count wins and the number is ignored; otherwise the trimmed number goes
    // under the element that numberElementName picks.
    if (pieceCount != 0) {
        list.addChildElement(QStringLiteral("PieceID"), QString::number(pieceCount));
    } else {
        const QString trimmedNumber = trimmed(number);
        list.addChildElement(numberElementName(trimmedNumber), trimmedNumber);
    }
    return document;
}

QVXMLDocument QVRHOLabelServerCommandCenter::V2_XMLForRefundingTrackingNumber(const QString &number,
                                                                              unsigned pieceCount) const
{
    QVXMLDocument document = qv_documentWithRootName(QStringLiteral("RefundRequest"));
    QVXMLNode root = document.rootElement();
    addAuthenticationElementsToElement(root);
    // With a count of 0 and a null number, as electronicRefundPieceCount would send for piece 0,
    // the document carries no number list at all.
    if (pieceCount != 0) {
        QVXMLNode numbers = root.addChildElement(QStringLiteral("PieceNumbers"));
        numbers.addChildElement(QStringLiteral("PieceNumber"), QString::number(pieceCount));
    } else if (!number.isNull()) {
        QVXMLNode numbers = root.addChildElement(QStringLiteral("PicNumbers"));
        numbers.addChildElement(QStringLiteral("PicNumber"), trimmed(number));
    }
    return document;
}

QVXMLDocument
QVRHOLabelServerCommandCenter::XMLForSCANFormWithShipments(const QList<std::shared_ptr<QVShipment>> &shipments) const
{
    QVXMLDocument document = qv_documentWithRootName(QStringLiteral("SCANRequest"));
    QVXMLNode root = document.rootElement();
    root.addChildElement(QStringLiteral("AccountID"), userid());
    root.addChildElement(QStringLiteral("PassPhrase"), password());
    root.addChildElement(QStringLiteral("Test"), QStringLiteral("Y"));
    root.addChildElement(QStringLiteral("ImageFormat"), QStringLiteral("PDF"));
    // With no shipments the document ends after ImageFormat, with no SCANList element.
    if (shipments.isEmpty())
        return document;
    QVXMLNode list = root.addChildElement(QStringLiteral("SCANList"));
    for (const std::shared_ptr<QVShipment> &shipment : shipments) {
        // Null entries are skipped and no element is added for them.
        if (!shipment)
            continue;
        const QString pieceCount = shipmentText(*shipment, QVUSPSShipmentRHOPieceCountKey);
        // A piece count whose value is 0 falls through to the number, so "0" is treated like a
        // missing count.
        if (!pieceCount.isEmpty() && unsignedLongLongValue(pieceCount) != 0) {
            list.addChildElement(QStringLiteral("PieceID"), QString::number(unsignedLongLongValue(pieceCount)));
            continue;
        }
        // The PIC is used first and the customs barcode only when the PIC is empty; a piece with
        // neither adds nothing.
        QString number = shipmentText(*shipment, QVUSPSShipmentPICKey);
        if (number.isEmpty())
            number = shipmentText(*shipment, QVUSPSShipmentCustomsBarcodeNumberKey);
        number = trimmed(number);
        if (!number.isEmpty())
            list.addChildElement(numberElementName(number), number);
    }
    return document;
}

// ---- Stamps -------------------------------------------------------------------------

namespace {

// The children of the StampRequest template, in order.
const QList<QPair<QString, QString>> &stampRequestTemplate()
{
    // Built once and kept for the process, so every StampRequest gets these eight children in this
    // order.
    static const QList<QPair<QString, QString>> children{
        {QStringLiteral("MailpieceShape"), QStringLiteral("EMPTY")},
        {QStringLiteral("MailClass"), QStringLiteral("EMPTY")},
        {QStringLiteral("ToCountryCode"), QStringLiteral("US")},
        {QStringLiteral("WeightOz"), QStringLiteral("0")},
        {QStringLiteral("UseUserRate"), QStringLiteral("FALSE")},
        {QStringLiteral("UserRate"), QStringLiteral("0")},
        {QStringLiteral("Count"), QStringLiteral("1")},
        {QStringLiteral("Machinable"), QStringLiteral("FALSE")},
    };
    return children;
}

void addStampRequestChildren(QVXMLNode &element)
{
    for (const auto &[name, value] : stampRequestTemplate())
        element.addChildElement(name, value);
}

} // namespace

QVXMLDocument QVRHOLabelServerCommandCenter::nullStampRequestElement()
{
    QVXMLDocument document = qv_documentWithRootName(QStringLiteral("StampRequest"));
    QVXMLNode root = document.rootElement();
    addStampRequestChildren(root);
    return document;
}

QVXMLDocument QVRHOLabelServerCommandCenter::stampRequestElementForStampRequest(const QVariant &)
{
    // The argument is ignored and the root comes back with no children.
    return qv_documentWithRootName(QStringLiteral("StampRequest"));
}

QVXMLDocument QVRHOLabelServerCommandCenter::XMLForStampRequests(const QVariantList &stampRequests, const QString &,
                                                                 int, bool) const
{
    // The stamps service's own document is not settled: the template is sent
    // once per stamp request inside a root element.
    QVXMLDocument document = qv_documentWithRootName(QStringLiteral("StampsRequest"));
    QVXMLNode root = document.rootElement();
    // Only the number of stamp requests shapes the document: three requests give three identical
    // template children.
    for (qsizetype i = 0; i < stampRequests.size(); ++i) {
        QVXMLNode request = root.addChildElement(QStringLiteral("StampRequest"));
        addStampRequestChildren(request);
    }
    return document;
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::stampsForStampRequests(const ChargeKey &key,
                                                                                   const QVariantList &stampRequests,
                                                                                   const QString &mediaType, int copies,
                                                                                   bool sample)
{
    // The rollback puts m_chargingWith back to its earlier value when the call returns, so the key
    // is seen only by this request's chargeKeyLetsItLeave.
    const QScopedValueRollback<const ChargeKey *> charging(m_chargingWith, &key);
    setPath(QVRHOLabelServerCommandCenter_adjustedPathForTestServer(
        QStringLiteral("/LabelService/KIVOStampsService.asmx/GetStampsXML"), postageServerAccount()->testServer()));
    return submitTransaction(XMLForStampRequests(stampRequests, mediaType, copies, sample),
                             QStringLiteral("stampsRequestXML"));
}

// ---- Operations ---------------------------------------------------------------------

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::labelForShipment(const QVShipment &shipment, bool test,
                                                                             const QVariantMap &labelAttributes)
{
    // Without a charge key only a test label or a number-only request is sent; anything else fails
    // with code "-1" and sends nothing.
    if (!test && !labelAttributes.value(QVNumberOnlyAttributeKey).toBool()) {
        setLastError(QStringLiteral("-1"),
                     QStringLiteral("A label that is paid for is requested only through the charge gate."));
        return std::nullopt;
    }
    return sendLabelRequest(shipment, test, labelAttributes);
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::labelForShipment(const ChargeKey &key,
                                                                             const QVShipment &shipment,
                                                                             const QVariantMap &labelAttributes)
{
    // The key's presence stands in for payment here, so the request always goes out with test
    // false.
    const QScopedValueRollback<const ChargeKey *> charging(m_chargingWith, &key);
    return sendLabelRequest(shipment, false, labelAttributes);
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::sendLabelRequest(const QVShipment &shipment, bool test,
                                                                             const QVariantMap &labelAttributes)
{
    // The path must be set before submitTransaction, because URLRequestForTransaction reads it.
    setPath(QVRHOLabelServerCommandCenter_adjustedPathForTestServer(
        kLabelServicePath + QStringLiteral("GetPostageLabelXML"), postageServerAccount()->testServer()));
    const QVXMLDocument document = XMLForShipment(shipment, test, labelAttributes);
    QVHeaderDictionary headers = additionalHeaderDictionaryForShipment(&shipment);
    // Number-only requests get three more fixed headers on top of the vendor headers.
    if (labelAttributes.value(QVNumberOnlyAttributeKey).toBool()) {
        headers.insert(QStringLiteral("SOFTWARE-ID"), QStringLiteral("TolvaneForMac"));
        headers.insert(QStringLiteral("USER-NAME"), QStringLiteral("TolvaneForMac"));
        headers.insert(QStringLiteral("USER-SECRET"), QStringLiteral("Wq4ntRz7Lp2"));
    }
    // These headers carry the shipment's mail class, because the shipment was passed when they
    // were built.
    return submitTransaction(document, QStringLiteral("labelRequestXML"), headers);
}

HttpRequest QVRHOLabelServerCommandCenter::URLRequestForRateRequestForShipment(const QVShipment &shipment)
{
    setPath(QVRHOLabelServerCommandCenter_adjustedPathForTestServer(
        kLabelServicePath + QStringLiteral("CalculatePostageRateXML"), postageServerAccount()->testServer()));
    // Builds the request without sending it; its headers come from the null-shipment overload, so
    // it carries no mail-class header.
    return URLRequestForTransaction(XMLForRateRequestForShipment(shipment), QStringLiteral("postageRateRequestXML"));
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::rateRequestForShipment(const QVShipment &shipment)
{
    // The server is checked here because responseDocumentForURLRequest does not check it; no
    // charge key is consulted on this road.
    if (!checkServer(server()))
        return std::nullopt;
    return responseDocumentForURLRequest(URLRequestForRateRequestForShipment(shipment));
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::accountStatus()
{
    setPath(QVRHOLabelServerCommandCenter_adjustedPathForTestServer(
        kLabelServicePath + QStringLiteral("GetAccountStatusXML"), postageServerAccount()->testServer()));
    return submitTransaction(XMLForAccountStatus(), QStringLiteral("accountStatusRequestXML"));
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::postageBuyForAmount(const ChargeKey &key,
                                                                                const Decimal &amount)
{
    const QScopedValueRollback<const ChargeKey *> charging(m_chargingWith, &key);
    setPath(QVRHOLabelServerCommandCenter_adjustedPathForTestServer(kLabelServicePath + QStringLiteral("BuyPostageXML"),
                                                                    postageServerAccount()->testServer()));
    return submitTransaction(XMLForPostageBuyAmount(amount), QStringLiteral("recreditRequestXML"));
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::electronicRefundPieceCount(unsigned pieceNumber)
{
    setPath(QVRHOLabelServerCommandCenter_adjustedPathForTestServer(kLabelServicePath + QStringLiteral("GetRefundXML"),
                                                                    postageServerAccount()->testServer()));
    // Piece refunds go through the main transport with a null number, and a parsed reply is
    // written pretty-printed to the debug log.
    std::optional<QVXMLDocument> reply =
        submitTransaction(V2_XMLForRefundingTrackingNumber(QString(), pieceNumber), QStringLiteral("refundRequestXML"));
    if (reply)
        debugLog(qv_prettyXMLString(*reply));
    return reply;
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::electronicRefundTrackingNumber(const QString &number)
{
    // The older RefundRequest document goes to the supplemental host, with "RefundRequest" as the
    // method.
    return submitSupplementalTransaction(XMLForRefundingTrackingNumber(number), QStringLiteral("RefundRequest"));
}

std::optional<QVXMLDocument>
QVRHOLabelServerCommandCenter::SCANFormForShipments(const QList<std::shared_ptr<QVShipment>> &shipments)
{
    return submitSupplementalTransaction(XMLForSCANFormWithShipments(shipments), QStringLiteral("SCANRequest"));
}

// ---- Transport ------------------------------------------------------------------------

void QVRHOLabelServerCommandCenter::noteReplyStatus(const QVXMLDocument &reply)
{
    // Any namespace prefix matches. An empty or "0" status is success, so a reply with Status "12"
    // and ErrorMessage "Bad account" sets those two as the last error.
    const QString status = qv_stringForAnyPrefixXPath(reply, QStringLiteral("//*:Status")).trimmed();
    if (status.isEmpty() || status == QLatin1String("0"))
        return;
    // When there is no ErrorMessage element, the message comes from ErrorMsg.
    QString message = qv_stringForAnyPrefixXPath(reply, QStringLiteral("//*:ErrorMessage"));
    if (message.isEmpty())
        message = qv_stringForAnyPrefixXPath(reply, QStringLiteral("//*:ErrorMsg"));
    setLastError(status, message);
}

// The result follows "field=" in the body, so "<" reaches the server as "%3C".
QByteArray QVRHOLabelServerCommandCenter::escapedFormValue(const QString &text)
{
    // Letters, digits and "-._~" stay; everything else, ";/?:@&=+,$"
    // included, is escaped.
    return QUrl::toPercentEncoding(text);
}

QString QVRHOLabelServerCommandCenter::documentTextForLog(const QVXMLDocument &document)
{
    // The pass phrase is stripped from a copy, so the caller's document keeps it and only the log
    // text loses it.
    QVXMLDocument copy = qv_copyDocument(document);
    qv_removeDescendantElementsNamed(copy.rootElement(), QStringLiteral("PassPhrase"));
    return qv_prettyXMLString(copy);
}

void QVRHOLabelServerCommandCenter::logRequest(const QString &url, const QVXMLDocument &document,
                                               const QVHeaderDictionary &headers, const QByteArray &body) const
{
    // Nothing is built or logged unless the debug-info default is on.
    if (!defaultsBool(QVLogDebugInfoDefaultsKey))
        return;
    QString text;
    // The log text is the headers one per line, then the URL, the document and, for supplemental
    // requests, the raw body.
    for (auto field = headers.constBegin(); field != headers.constEnd(); ++field)
        text += field.key() + QStringLiteral(": ") + field.value() + QLatin1Char('\n');
    text += url + QLatin1Char('\n') + documentTextForLog(document);
    if (!body.isEmpty())
        text += QLatin1Char('\n') + QString::fromUtf8(body);
    // The base class takes the pass phrase out of whatever else holds it.
    debugLog(text);
}

bool QVRHOLabelServerCommandCenter::checkServer(const QString &server)
{
    // An empty host fails with code "-1" and a message that names the user default to set.
    if (!server.isEmpty())
        return true;
    setLastError(
        QStringLiteral("-1"),
        QStringLiteral("No label-server host is set (user default \"%1\").").arg(QVLabelServiceServerDefaultsKey));
    return false;
}

HttpRequest QVRHOLabelServerCommandCenter::URLRequestForTransaction(const QVXMLDocument &document,
                                                                    const QString &formField)
{
    return URLRequestForTransaction(document, formField, additionalHeaderDictionaryForShipment(nullptr));
}

HttpRequest QVRHOLabelServerCommandCenter::URLRequestForTransaction(const QVXMLDocument &document,
                                                                    const QString &formField,
                                                                    const QVHeaderDictionary &extraHeaders)
{
    // The body is the single pair field=escaped XML, for example "accountStatusRequestXML=%3C...".
    const QByteArray body = formField.toUtf8() + '=' + escapedFormValue(qv_XMLString(document));
    // path() is whatever the calling operation last set with setPath.
    const QString url = QStringLiteral("https://") + server() + path();
    QVHeaderDictionary headers;
    headers.insert(QStringLiteral("Content-Type"), kFormContentType);
    for (auto field = extraHeaders.constBegin(); field != extraHeaders.constEnd(); ++field)
        headers.insert(field.key(), field.value());
    // The request is logged before the charge check, so a withheld request still shows in the
    // debug log.
    logRequest(url, document, headers);
    return URLRequestForPostData(body, QUrl(url), headers);
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::submitTransaction(const QVXMLDocument &document,
                                                                              const QString &formField)
{
    return submitTransaction(document, formField, additionalHeaderDictionaryForShipment(nullptr));
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::submitTransaction(const QVXMLDocument &document,
                                                                              const QString &formField,
                                                                              const QVHeaderDictionary &extraHeaders)
{
    // The order is host check, build and log, charge check, send; a failure at any step returns
    // nothing with the last error set.
    if (!checkServer(server()))
        return std::nullopt;
    const HttpRequest request = URLRequestForTransaction(document, formField, extraHeaders);
    if (!chargeKeyLetsItLeave())
        return std::nullopt;
    return responseDocumentForURLRequest(request);
}

bool QVRHOLabelServerCommandCenter::chargeKeyLetsItLeave()
{
    QString withheld;
    // No key in force means nothing is withheld. Otherwise the key's mayLeave decides and fills
    // the reason.
    if (!m_chargingWith || m_chargingWith->mayLeave(&withheld))
        return true;
    // The withheld reason becomes the error message and is also logged.
    setLastError(QString(QLatin1String("")), withheld);
    debugLog(QStringLiteral("Request not sent: %1").arg(withheld));
    return false;
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::documentFromReply(const QByteArray &reply,
                                                                              bool logReplyText)
{
    QString error;
    // A reply that parses is returned even with a nonzero Status, which only goes into the
    // last-error fields.
    std::optional<QVXMLDocument> document = QVXMLDocument::fromData(reply, &error);
    if (document) {
        noteReplyStatus(*document);
        return document;
    }
    // Unparsable raw text is logged only when the caller asks, and the main transport always asks.
    if (logReplyText)
        debugLog(QString::fromUtf8(reply));
    setLastError(QStringLiteral("-1"), error);
    return std::nullopt;
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::responseDocumentForURLRequest(const HttpRequest &request)
{
    // When sending gives no bytes, nothing is returned and the reply is not parsed.
    const std::optional<QByteArray> reply = submitURLRequest(request);
    if (!reply)
        return std::nullopt;
    return documentFromReply(*reply, true);
}

std::optional<QVXMLDocument> QVRHOLabelServerCommandCenter::submitSupplementalTransaction(const QVXMLDocument &document,
                                                                                          const QString &method)
{
    const QString host = supplementalServer();
    // An empty host fails with "-1" before anything is built or sent.
    if (host.isEmpty()) {
        setLastError(QStringLiteral("-1"), QStringLiteral("No vendor web-site host is set."));
        return std::nullopt;
    }
    QString text = qv_XMLString(document);
    text.replace(QLatin1Char('+'), QStringLiteral("%2B"));
    const QByteArray body = QByteArrayLiteral("XMLInput=") + escapedFormValue(text);
    const QString url = QStringLiteral("https://") + host + supplementalPath() + QStringLiteral("?&method=") + method;
    QVHeaderDictionary headers = additionalHeaderDictionaryForShipment(nullptr);
    headers.insert(QStringLiteral("Content-Type"), kFormContentType);
    // The log gets no headers here but does get the escaped body.
    logRequest(url, document, {}, body);
    // postData sends straight to the host, so no charge key is consulted on this road.
    const std::optional<QByteArray> reply = postData(body, QUrl(url), headers);
    if (!reply)
        return std::nullopt;
    // A reply that cannot be parsed gets the parser's reason in the last error, but its raw text
    // is not logged.
    return documentFromReply(*reply, false);
}
