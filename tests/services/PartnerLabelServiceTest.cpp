// The partner label service against the fake partner server: the SOAP 1.1
// envelope and action of every operation, the partner's own credentials,
// the refund and SCAN documents carried as text, the eligibility of a
// shipment, and a debug log without the partner's pass phrase.
#include "LabelServerTestSupport.h"

#include "model/ClientServices.h"
#include "services/LabelServerXML.h"
#include "services/QVBRKLabelServerCommandCenter.h"

#include "ConsoleCapture.h"
#include "QtPrinters.h"
#include "ThroughChargeGate.h"

using namespace tolvane::test;

namespace {

// The service namespace put into the defaults and given to the fake partner. The expected
// SOAPAction is built from it as Namespace + "/IEwsLabelService/" + operation, and
// TheEnvelopeItself expects it as the xmlns of the operation element.
const QString Namespace = QStringLiteral("urn:tolvane-test:partner/2010/06");
// Holds an ampersand and angle brackets, so the exact match on the PassPhrase text in the
// operation test holds only if these survive XML escaping and unescaping. Both words are searched
// separately in the log, since an escaped form still contains "Brisk" and "Secret".
const QString PartnerPassPhrase = QStringLiteral("Brisk & <Secret>");

class PartnerLabelServiceTest : public LabelServerFixture
{
protected:
    // Points the defaults at the fake partner's host and at the partner's own account before the
    // command center is taken. Later tests change these defaults after SetUp and the calls follow,
    // so requests read the defaults when made.
    void SetUp() override
    {
        LabelServerFixture::SetUp();
        // An assert in SetUp ends the test here, before any default is written, if the fake server
        // could not listen.
        ASSERT_TRUE(partner.isListening());
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setString(partner.host(), QVBRKServerDefaultsKey);
        defaults.setString(Namespace, QVBRKServiceNamespaceDefaultsKey);
        defaults.setString(QStringLiteral("brk-partner"), QVBRKRequesterIDDefaultsKey);
        defaults.setString(QStringLiteral("BRK-0042"), QVBRKAccountIDDefaultsKey);
        defaults.setString(PartnerPassPhrase, QVBRKPasswordDefaultsKey);
        defaults.setBool(true, QVBRKEnabledDefaultsKey);
        // Every test talks through this shared command center. The ten-second request timeout
        // keeps a silent server from stalling the test indefinitely.
        brisko = QVBRKLabelServerCommandCenter::commandCenter();
        brisko->setRequestTimeoutMilliseconds(10000);
    }

    // Built with the same namespace before SetUp runs, so the SOAPAction and body namespace it
    // expects match the default written there.
    FakePartnerServer partner{Namespace};
    std::shared_ptr<QVBRKLabelServerCommandCenter> brisko;
};

// Gives "<no reply>" for an empty optional, so a failed call shows as a readable string mismatch
// instead of dereferencing nothing. The "*:" in callers' paths matches elements under any prefix.
QString text(const std::optional<QVXMLDocument> &reply, const char *xpath)
{
    return reply ? qv_stringForAnyPrefixXPath(*reply, QString::fromLatin1(xpath)) : QStringLiteral("<no reply>");
}

TEST_F(PartnerLabelServiceTest, EveryOperationTravelsInAnEnvelopeWithItsAction)
{
    // The customs form type, a single empty item and the cost center are added so the checks after
    // the loop can see what the partner's label and rate documents leave out.
    QVariantMap dictionary = domesticShipmentDictionary();
    dictionary.insert(QVUSPSShipmentCustomsFormTypeKey, QStringLiteral("QVUSPSShipment2976APMICustomsFormType"));
    dictionary.insert(QVShipmentItemsKey, QVariantList{QVariantMap{}});
    dictionary.insert(QVShipmentCostCenterKey, QStringLiteral("12"));
    QVShipment shipment(dictionary);
    // The label server's own documents carry these two; the partner's not.
    ASSERT_TRUE(readXmlElement(client->XMLForShipment(shipment, false, {}).xmlData())
                    ->child(QStringLiteral("CustomsSendersCopy")));

    // Each case pairs the SOAP method (also the tail of the SOAPAction) with the root expected
    // when the label server's own document is carried as text.
    const struct {
        const char *operation;
        const char *root;
        std::function<std::optional<QVXMLDocument>()> call;
    } cases[] = {
        {"GetAccountStatus", "AccountStatusRequest", [&] { return brisko->accountStatus(); }},
        {"BuyPostage", "RecreditRequest",
         [&] {
             // The buy and label calls spend money, so they run through the charge gate with the
             // ChargeKey it hands out.
             return throughChargeGate([&](const ChargeKey &key) {
                 return brisko->postageBuyForAmount(key, Decimal::fromString(QStringLiteral("10")));
             });
         }},
        {"GetPostageLabel", "LabelRequest",
         [&] {
             return throughChargeGate(
                 [&](const ChargeKey &key) { return brisko->labelForShipment(key, shipment, {}); });
         }},
        {"CalculatePostageRate", "PostageRateRequest", [&] { return brisko->rateRequestForShipment(shipment); }},
        {"RefundRequest", "RefundRequest",
         [&] { return brisko->electronicRefundTrackingNumber(QStringLiteral("EC123456789US")); }},
        {"SCANRequest", "SCANRequest", [&] { return brisko->SCANFormForShipments({}); }},
    };
    // The cases run in table order, and the fake server records each request in that order; the
    // checks on all.at(0) to all.at(4) below depend on it.
    for (const auto &c : cases) {
        const auto reply = c.call();
        ASSERT_TRUE(reply) << c.operation << " " << brisko->lastErrorDescription().toStdString();
        // An empty refusal list means the fake partner accepted the envelope, action and
        // credentials of this request.
        EXPECT_EQ(partner.refusals(), QStringList()) << c.operation;
        EXPECT_EQ(text(reply, "//*:Status"), QStringLiteral("0")) << c.operation;
        const auto received = partner.lastReceived();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->method, QByteArray(c.operation));
        EXPECT_EQ(received->request.header("SOAPAction"),
                  (Namespace + QStringLiteral("/IEwsLabelService/") + QString::fromLatin1(c.operation)).toUtf8());
        EXPECT_EQ(received->request.header("Content-Type"), QByteArray("text/xml; charset=utf-8"));
        // Only the SOAP headers go to the partner; the label server's own account and software
        // headers are absent.
        EXPECT_TRUE(received->request.header("Tolvane-Account").isNull()) << "no vendor headers";
        EXPECT_TRUE(received->request.header("SOFTWARE-ID").isNull());
        const XmlElement &document = received->document;
        const XmlElement *credentials = document.find(QStringLiteral("AccountID"));
        ASSERT_TRUE(credentials) << c.operation;
        EXPECT_EQ(credentials->text, QStringLiteral("BRK-0042"));
        EXPECT_EQ(document.find(QStringLiteral("PassPhrase"))->text, PartnerPassPhrase);
        // RequesterID is checked only where the document carries one, so operations without it
        // still pass.
        if (const XmlElement *requester = document.find(QStringLiteral("RequesterID"))) {
            EXPECT_EQ(requester->text, QStringLiteral("brk-partner"));
        }
        // A non-empty xml means the request body was an escaped document inside the envelope; the
        // parsed document is then that inner one, e.g. RefundRequest for the refund case.
        if (!received->xml.isEmpty()) { // carried as text: the label server's own root
            EXPECT_EQ(document.name, QString::fromLatin1(c.root));
        }
    }
    // Six documents, one per case: account status at 0, label at 2, rate at 3, refund at 4.
    const QList<ReceivedDocument> all = partner.received();
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all.at(0).document.name, QStringLiteral("request"));
    EXPECT_FALSE(all.at(2).document.child(QStringLiteral("CustomsSendersCopy")));
    EXPECT_TRUE(all.at(2).document.child(QStringLiteral("CustomsCertify")));
    EXPECT_FALSE(all.at(3).document.child(QStringLiteral("CostCenter")));
    EXPECT_EQ(all.at(4).document.child(QStringLiteral("RefundList"))->childText(QStringLiteral("CustomsID")),
              QStringLiteral("EC123456789US"));
    // 50.00 bought up by 10, less the 7.25 label.
    EXPECT_EQ(text(brisko->accountStatus(), "//*:PostageBalance"), QStringLiteral("52.75"));
}

TEST_F(PartnerLabelServiceTest, TheEnvelopeItself)
{
    // modifyXMLDoc wraps the account-status document in an s:Envelope and s:Body, with the
    // operation element in the partner namespace and the original root renamed to <request>, as
    // the three contains checks show.
    QVXMLDocument document = brisko->XMLForAccountStatus();
    QVBRKLabelServerCommandCenter::modifyXMLDoc(document, QStringLiteral("GetAccountStatus"));
    const QString xml = QString::fromUtf8(document.xmlData());
    EXPECT_TRUE(xml.contains(QStringLiteral("<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">")))
        << qPrintable(xml);
    EXPECT_TRUE(xml.contains(QStringLiteral("<s:Body xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                                            "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\">")));
    EXPECT_TRUE(xml.contains(QStringLiteral("<GetAccountStatus xmlns=\"urn:tolvane-test:partner/2010/06\"><request>")));
}

TEST_F(PartnerLabelServiceTest, RefundAndSCANResultsAreDocumentsOfTheirOwn)
{
    const auto approved = brisko->electronicRefundTrackingNumber(QStringLiteral("9400100000000000000017"));
    ASSERT_TRUE(approved);
    EXPECT_EQ(approved->rootElement().name(), QStringLiteral("RefundResponse"));
    EXPECT_EQ(text(approved, "//*:IsApproved"), QStringLiteral("YES"));

    // From here the fake server answers with text that is not XML. Both the refund and the SCAN
    // call return no document, and the refund leaves error code "-1".
    partner.setResultText(QStringLiteral("Refund refused: <b>not XML"));
    EXPECT_FALSE(brisko->electronicRefundTrackingNumber(QStringLiteral("9400100000000000000017")));
    EXPECT_EQ(brisko->lastErrorCode(), QStringLiteral("-1"));
    EXPECT_FALSE(brisko->SCANFormForShipments({}));

    // Without a result element the SOAP reply itself is answered (here a
    // fault: the service knows another namespace).
    UserDefaults::standardUserDefaults().setString(QStringLiteral("urn:other/2010/06"),
                                                   QVBRKServiceNamespaceDefaultsKey);
    // With a namespace the server does not know, the reply has no result element, so the whole
    // SOAP reply comes back, here rooted at s:Envelope and carrying a faultstring.
    const auto fault = brisko->electronicRefundTrackingNumber(QStringLiteral("9400100000000000000017"));
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->rootElement().name(), QStringLiteral("s:Envelope"));
    EXPECT_FALSE(text(fault, "//*:faultstring").isEmpty());
}

TEST_F(PartnerLabelServiceTest, NoRequestWithoutServerOrNamespace)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // With the namespace or the server missing, accountStatus fails and the error names the
    // missing key. The request count of zero below proves nothing was sent.
    defaults.removeObjectForKey(QVBRKServiceNamespaceDefaultsKey);
    EXPECT_FALSE(brisko->accountStatus());
    EXPECT_TRUE(brisko->lastErrorDescription().contains(QVBRKServiceNamespaceDefaultsKey));
    defaults.setString(Namespace, QVBRKServiceNamespaceDefaultsKey);
    defaults.removeObjectForKey(QVBRKServerDefaultsKey);
    EXPECT_FALSE(brisko->accountStatus());
    EXPECT_TRUE(brisko->lastErrorDescription().contains(QVBRKServerDefaultsKey));
    EXPECT_EQ(partner.http().requestCount(), 0);

    // The development-host marker picks plain http.
    defaults.setString(QStringLiteral("dev.partner.example"), QVBRKServerDefaultsKey);
    // With no marker set the scheme is https. Once the marker ".partner.example" is a part of the
    // host "dev.partner.example", it becomes http.
    EXPECT_EQ(brisko->scheme(), QStringLiteral("https://"));
    defaults.setString(QStringLiteral(".partner.example"), QVBRKDevelopmentHostMarkerDefaultsKey);
    EXPECT_EQ(brisko->scheme(), QStringLiteral("http://"));
}

// The 7.50 vendor price equals the partner postage the eligibility test sets, so the unchanged
// dictionary is the "same price" case.
QVariantMap eligibleDictionary()
{
    QVariantMap dictionary = domesticShipmentDictionary();
    dictionary.insert(QVShipmentPriceKey, QVariant::fromValue(Decimal::fromString(QStringLiteral("7.50"))));
    return dictionary;
}

TEST_F(PartnerLabelServiceTest, WhichShipmentsThePartnerMayShip)
{
    // Eligibility compares the vendor price with this partner quote. 7.49 is below 7.50 and is
    // refused, while 7.50 and 9.00 are allowed; the option, insurance and rate-class cases each
    // change one key of the eligible base.
    partner.setPostage(QStringLiteral("7.50"));
    const struct {
        const char *what;
        const char *key;
        QVariant value;
        bool possible;
    } cases[] = {
        {"same price", nullptr, {}, true},
        {"vendor cheaper", "QVShipmentPriceKey", QVariant::fromValue(Decimal::fromString(QStringLiteral("7.49"))),
         false},
        {"vendor dearer", "QVShipmentPriceKey", QVariant::fromValue(Decimal::fromString(QStringLiteral("9.00"))), true},
        {"hold for pickup", "QVUSPSShipmentOptionalServicesKey",
         QStringList{QStringLiteral("QVUSPSHoldForPickupService")}, false},
        {"vendor insurance", "QVUSPSShipmentInsuranceTypeKey", QStringLiteral("3"), false},
        {"USPS insurance", "QVUSPSShipmentInsuranceTypeKey", QStringLiteral("1"), true},
        {"no postage", "QVUSPSShipmentPostageEnabledKey", false, false},
        {"First-Class", "QVUSPSShipmentRateClassKey", QStringLiteral("QVUSPSFirstClassMail"), false},
        {"Express", "QVUSPSShipmentRateClassKey", QStringLiteral("QVUSPSExpressMail"), true},
        {"Express International", "QVUSPSShipmentRateClassKey", QStringLiteral("QVUSPSIntlExpressMailIntl"), true},
    };
    for (const auto &c : cases) {
        QVariantMap dictionary = eligibleDictionary();
        // A null key leaves the base dictionary as it is.
        if (c.key)
            dictionary.insert(QString::fromLatin1(c.key), c.value);
        EXPECT_EQ(isPossibleBriskoOne(QVShipment(dictionary)), c.possible) << c.what;
    }
    // A non-zero partner status gives no partner price, and the shipment is then not possible.
    partner.setStatus(QStringLiteral("3"), QStringLiteral("No rate"));
    EXPECT_FALSE(isPossibleBriskoOne(QVShipment(eligibleDictionary()))) << "no partner price";

    // Switched off: no price and no request.
    partner.setStatus(QStringLiteral("0"));
    // With the partner switched off, the price is zero and no request reaches the server, as the
    // unchanged request count shows.
    UserDefaults::standardUserDefaults().setBool(false, QVBRKEnabledDefaultsKey);
    const int before = partner.http().requestCount();
    EXPECT_TRUE(briskoOnePrice(QVShipment(eligibleDictionary())).isZero());
    EXPECT_FALSE(isPossibleBriskoOne(QVShipment(eligibleDictionary())));
    EXPECT_EQ(partner.http().requestCount(), before);

    // isAllowed follows the enabled default both ways. Setting the services back to null keeps the
    // installed instance from later tests.
    installPartnerLabelServices();
    EXPECT_FALSE(partnerLabelServices()->isAllowed());
    UserDefaults::standardUserDefaults().setBool(true, QVBRKEnabledDefaultsKey);
    EXPECT_TRUE(partnerLabelServices()->isAllowed());
    EXPECT_TRUE(partnerLabelServices()->isAuthenticated());
    setPartnerLabelServices(nullptr);
}

TEST_F(PartnerLabelServiceTest, WasShippedThroughThePartner)
{
    // A plain shipment is not the partner's. Setting either the origin server key or the BRK
    // transaction type key makes it so.
    QVShipment shipment(domesticShipmentDictionary());
    EXPECT_FALSE(wasShippedBriskoOne(shipment));
    shipment.setObject(QVUSPSShipmentOriginBriskoOne, QVUSPSShipmentOriginServerKey);
    EXPECT_TRUE(wasShippedBriskoOne(shipment));
    QVShipment stamped(domesticShipmentDictionary());
    stamped.setObject(QVUSPSShipmentBRKStampTransaction, QVUSPSShipmentBRKTransactionTypeKey);
    EXPECT_TRUE(wasShippedBriskoOne(stamped));
}

TEST_F(PartnerLabelServiceTest, TheDebugLogNeverHoldsThePartnersPassPhrase)
{
    // Turns on debug logging while ConsoleCapture collects the console lines from every request
    // below.
    UserDefaults::standardUserDefaults().setBool(true, QVLogDebugInfoDefaultsKey);
    ConsoleCapture console;
    QVShipment shipment(domesticShipmentDictionary());
    ASSERT_TRUE(throughChargeGate([&](const ChargeKey &key) { return brisko->labelForShipment(key, shipment, {}); }));
    ASSERT_TRUE(brisko->rateRequestForShipment(shipment));
    ASSERT_TRUE(brisko->electronicRefundTrackingNumber(QStringLiteral("9400100000000000000017")));
    ASSERT_TRUE(brisko->SCANFormForShipments({}));
    const QString all = console.lines().join(QLatin1Char('\n'));
    EXPECT_TRUE(all.contains(QStringLiteral("RefundRequest"))) << "the refund was logged";
    EXPECT_TRUE(all.contains(QStringLiteral("BRK-0042")));
    for (const QString &form : {QStringLiteral("Brisk"), QStringLiteral("Secret")})
        EXPECT_FALSE(all.contains(form)) << qPrintable(all);

    // The envelope's log text without the pass phrase, also inside text.
    QVXMLDocument refund = QVBRKLabelServerCommandCenter::documentWrappedAsText(
        brisko->XMLForRefundingTrackingNumber(QStringLiteral("1")));
    // Asserted first so the log check below means something: wrapped as text, the pass phrase is
    // present only in escaped form.
    ASSERT_TRUE(QString::fromUtf8(refund.xmlData()).contains(QStringLiteral("&lt;PassPhrase&gt;Brisk")));
    // The third argument names the element that holds the escaped document, so envelopeTextForLog
    // must remove the pass phrase from inside text as well as from elements.
    QVBRKLabelServerCommandCenter::modifyXMLDoc(refund, QStringLiteral("RefundRequest"), QStringLiteral("requestXml"));
    const QString logged = QVBRKLabelServerCommandCenter::envelopeTextForLog(refund);
    EXPECT_FALSE(logged.contains(QStringLiteral("Brisk"))) << qPrintable(logged);
    EXPECT_TRUE(logged.contains(QStringLiteral("BRK-0042"))) << qPrintable(logged);
}

} // namespace
