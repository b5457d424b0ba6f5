// The label-server client against the fake label server: the label, rate,
// account-status, purchase, refund and SCAN-form round trips, the vendor
// headers and form encoding, the request ids, the error fields, and a debug
// log that never holds the pass phrase.
#include "LabelServerTestSupport.h"

#include "model/ClientServices.h"
#include "platform/Bundle.h"
#include "services/LabelServerXML.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVShipmentVLS.h"

#include "ConsoleCapture.h"
#include "QtPrinters.h"
#include "TestSupport.h"
#include "ThroughChargeGate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QUuid>

using namespace tolvane::test;

namespace {

class LabelServerClientTest : public LabelServerFixture
{};

QString text(const std::optional<QVXMLDocument> &reply, const char *xpath)
{
    return reply ? qv_stringForAnyPrefixXPath(*reply, QString::fromLatin1(xpath)) : QStringLiteral("<no reply>");
}

// Goes through the charge gate because this label is paid for and not a test. The reply's status
// and tracking number come from the fake server. The checks after that read what the server
// recorded from the one request.
TEST_F(LabelServerClientTest, LabelRoundTripSendsTheDocumentAsOneFormFieldWithTheVendorHeaders)
{
    QVShipment shipment(domesticShipmentDictionary());
    // throughChargeGate hands the lambda a ChargeKey and returns what the lambda returns. Without
    // that key the paid overload is refused, as the next test shows.
    const auto reply = throughChargeGate([&](const ChargeKey &key) {
        return client->labelForShipment(key, shipment, {{QVLabelTypeAttributeKey, QStringLiteral("QVEPL2Label")}});
    });
    // On failure this prints the client's last error, so a refused or unreachable call says why
    // instead of only showing an empty optional.
    ASSERT_TRUE(reply) << client->lastErrorDescription().toStdString();
    EXPECT_EQ(text(reply, "//*:Status"), QStringLiteral("0"));
    EXPECT_EQ(text(reply, "//*:TrackingNumber"), QStringLiteral("9400100000000000000017"));

    // lastReceived() is the most recent request the fake server parsed. It holds the path, the
    // form field name, the parsed XML document and the raw HTTP request.
    const auto received = server.lastReceived();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->path, FakeLabelServer::LabelPath);
    EXPECT_EQ(received->field, QByteArray("labelRequestXML"));
    const XmlElement &document = received->document;
    EXPECT_EQ(document.name, QStringLiteral("LabelRequest"));
    EXPECT_EQ(document.attributes.value(QStringLiteral("Test")), QStringLiteral("NO"));
    EXPECT_EQ(document.attributes.value(QStringLiteral("ImageFormat")), QStringLiteral("EPL2"));
    EXPECT_EQ(document.attributes.value(QStringLiteral("ImageRotation")), QStringLiteral("None"));
    // Order matters here: the credentials lead the label request and sit at the top level. A label
    // request carries no RequestID, unlike the account-status and refund requests below.
    EXPECT_EQ(document.childNames().mid(0, 3),
              (QStringList{QStringLiteral("RequesterID"), QStringLiteral("AccountID"), QStringLiteral("PassPhrase")}));
    EXPECT_EQ(document.childText(QStringLiteral("RequesterID")), QStringLiteral("qzvt"));
    EXPECT_EQ(document.childText(QStringLiteral("AccountID")), QStringLiteral("1234567"));
    // The fake pass phrase holds &, <, >, a space and double quotes. Matching it after the server
    // parses the XML proves it was entity-escaped and decoded back intact.
    EXPECT_EQ(document.childText(QStringLiteral("PassPhrase")), account->passPhrase);
    EXPECT_FALSE(document.child(QStringLiteral("RequestID")));

    const RecordedRequest &request = received->request;
    EXPECT_EQ(request.method, QByteArray("POST"));
    // The form is sent as UTF-8 URL-encoded text, which is why the escaping check at the end of
    // this test applies.
    EXPECT_EQ(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    // The account header repeats the fake account's user id, and the partner header repeats the
    // RequesterID element.
    EXPECT_EQ(request.header("Tolvane-Account"), QByteArray("1234567"));
    EXPECT_EQ(request.header("Tolvane-Partner"), QByteArray("qzvt"));
    EXPECT_EQ(request.header("Tolvane-Client-Software"), QByteArray("TolvaneForMac"));
    // The build number, not the version shown to people.
    EXPECT_EQ(request.header("Tolvane-Client-Version").toStdString(), Bundle::bundleVersion().toStdString());
    // The mail-class header follows the shipment's rate class: QVUSPSPriorityMail in the test
    // dictionary gives Priority.
    EXPECT_EQ(request.header("Tolvane-MailClass"), QByteArray("Priority"));
    // The log id has to parse as a UUID. QUuid::fromString gives a null UUID for text it cannot
    // read, so garbage or a missing header fails.
    EXPECT_FALSE(QUuid::fromString(QString::fromLatin1(request.header("Tolvane-Client-LogId"))).isNull());
    // SOFTWARE-ID is left off a paid label. Only the number-only request in a later test sends it.
    EXPECT_TRUE(request.header("SOFTWARE-ID").isNull());
    // Only the field's own "=" is unescaped: the document's ";/?:@&=+,$"
    // are all escaped.
    const QByteArray value = request.body.mid(QByteArray("labelRequestXML=").size());
    ASSERT_TRUE(request.body.startsWith("labelRequestXML="));
    // The literal builds a 15-character array, one check per character. Any of them appearing raw
    // means part of the XML, or the pass phrase with its &, <, > and quotes, went unescaped.
    for (const char c : QByteArray(";/?:@&=+,$<> \"'"))
        EXPECT_FALSE(value.contains(c)) << c;
}

// A label that is paid for goes only with the charge gate's key: asked
// without one, nothing reaches the server and the last error says why. A
// test label and a label number, which are not charged, need none.
TEST_F(LabelServerClientTest, APaidLabelIsNotSentWithoutTheChargeGatesKey)
{
    QVShipment shipment(domesticShipmentDictionary());
    // This overload takes no ChargeKey, and test=false makes the label a paid one. The client must
    // refuse it, with error code -1.
    EXPECT_FALSE(client->labelForShipment(shipment, false, {{QVLabelTypeAttributeKey, QStringLiteral("QVEPL2Label")}}));
    EXPECT_EQ(client->lastErrorCode(), QStringLiteral("-1"));
    EXPECT_TRUE(client->lastErrorDescription().contains(QStringLiteral("charge gate")))
        << qPrintable(client->lastErrorDescription());
    // An empty received() list shows the refusal happened before any HTTP request went out.
    EXPECT_TRUE(server.received().isEmpty());

    // These are the two kinds of request that are not charged: a test label, and a request for
    // only a label number.
    const struct {
        const char *name;
        bool test;
        QVariantMap attributes;
    } free[] = {
        {"test label", true, {{QVLabelTypeAttributeKey, QStringLiteral("QVEPL2Label")}}},
        {"label number", false, {{QVNumberOnlyAttributeKey, true}}},
    };
    for (const auto &c : free) {
        SCOPED_TRACE(c.name);
        // The same keyless overload the refusal above used is accepted for these free kinds.
        const auto reply = client->labelForShipment(shipment, c.test, c.attributes);
        EXPECT_EQ(text(reply, "//*:Status"), QStringLiteral("0"));
    }
    // Exactly the two free requests arrived, which also confirms that the refused one added
    // nothing.
    EXPECT_EQ(server.received().size(), 2);
}

// A number-only test request, the same kind the previous test sends as a free label number.
TEST_F(LabelServerClientTest, NumberOnlyRequestsCarryTheClientSecretHeadersAndNoImageFormat)
{
    QVShipment shipment(domesticShipmentDictionary());
    ASSERT_TRUE(client->labelForShipment(shipment, true, {{QVNumberOnlyAttributeKey, true}}));
    const auto received = server.lastReceived();
    ASSERT_TRUE(received);
    // These three headers appear only on this kind of request; the paid label above had no
    // SOFTWARE-ID.
    EXPECT_EQ(received->request.header("SOFTWARE-ID"), QByteArray("TolvaneForMac"));
    EXPECT_EQ(received->request.header("USER-NAME"), QByteArray("TolvaneForMac"));
    EXPECT_EQ(received->request.header("USER-SECRET"), QByteArray("Wq4ntRz7Lp2"));
    // Test="YES" mirrors the test flag passed to labelForShipment. With no image to print, the
    // ImageFormat attribute is omitted.
    EXPECT_EQ(received->document.attributes.value(QStringLiteral("Test")), QStringLiteral("YES"));
    EXPECT_FALSE(received->document.attributes.contains(QStringLiteral("ImageFormat")));
}

// Two boolean defaults pick the client-software name sent in the headers.
TEST_F(LabelServerClientTest, ClientSoftwareHeaderFollowsTheEdition)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const struct {
        bool kivo;
        bool zpm;
        const char *software;
    } cases[] = {{false, false, "TolvaneForMac"},
                 {false, true, "TolvaneForMac"},
                 {true, false, "KIVOStampsMac"},
                 {true, true, "ZPMMac"}};
    QSet<QString> logIds;
    for (const auto &c : cases) {
        defaults.setBool(c.kivo, QStringLiteral("kivoStampsVersion"));
        defaults.setBool(c.zpm, QStringLiteral("zpmVersion"));
        // A null shipment is allowed and yields headers with no mail class at all.
        const QVHeaderDictionary headers = client->additionalHeaderDictionaryForShipment(nullptr);
        EXPECT_EQ(headers.value(QStringLiteral("Tolvane-Client-Software")), QString::fromLatin1(c.software));
        EXPECT_FALSE(headers.contains(QStringLiteral("Tolvane-MailClass")));
        logIds.insert(headers.value(QStringLiteral("Tolvane-Client-LogId")));
    }
    // Four calls with otherwise similar settings must yield four different log ids.
    EXPECT_EQ(logIds.size(), 4) << "a new log id for every call";
    QVShipment unmapped(domesticShipmentDictionary());
    // This rate class has no mail-class name, so the header's value is expected to be empty text.
    unmapped.setObject(QStringLiteral("QVUSPSParcelPost"), QStringLiteral("QVUSPSShipmentRateClassKey"));
    EXPECT_EQ(client->additionalHeaderDictionaryForShipment(&unmapped).value(QStringLiteral("Tolvane-MailClass")),
              QStringLiteral(""));
}

TEST_F(LabelServerClientTest, RateQuoteAndVLSPriceReadPostageTotalAmount)
{
    // The fake server answers every rate request with this postage total from now on.
    server.setPostage(QStringLiteral("8.95"));
    QVShipment shipment(domesticShipmentDictionary());
    const auto reply = client->rateRequestForShipment(shipment);
    ASSERT_TRUE(reply);
    EXPECT_EQ(server.lastReceived()->field, QByteArray("postageRateRequestXML"));
    EXPECT_EQ(server.lastReceived()->path, FakeLabelServer::RatePath);
    // VLSPriceFromReply reads the total from a reply already in hand. VLSPrice(shipment) makes its
    // own round trip, and both must give 8.95.
    EXPECT_EQ(VLSPriceFromReply(*reply), Decimal::fromString(QStringLiteral("8.95")));
    EXPECT_EQ(VLSPrice(shipment), Decimal::fromString(QStringLiteral("8.95")));

    // Registered as the model's label-server service.
    installLabelServerServices();
    // Once installed, the model reaches the same price through labelServerServices() rather than
    // by calling the client directly.
    EXPECT_EQ(labelServerServices()->VLSPrice(shipment), Decimal::fromString(QStringLiteral("8.95")));
    // ... and its headers are the postage server's vendor headers.
    EXPECT_EQ(QVRHOCommandCenter::vendorHeaders().value(QStringLiteral("Tolvane-Partner")), QStringLiteral("qzvt"));
    // Both registrations are global, so they are undone here before the test goes on.
    setLabelServerServices(nullptr);
    QVRHOCommandCenter::setVendorHeaderProvider(nullptr);

    // The prepared request is not sent.
    const int before = server.http().requestCount();
    const HttpRequest prepared = client->URLRequestForRateRequestForShipment(shipment);
    EXPECT_EQ(prepared.url.path(), QString::fromLatin1(FakeLabelServer::RatePath));
    EXPECT_EQ(server.http().requestCount(), before);
}

TEST_F(LabelServerClientTest, VLSPriceIsZeroWithoutAReplyOrWithoutAPrice)
{
    QVShipment shipment(domesticShipmentDictionary());
    // Status 12 is a refusal from a server that can be reached.
    server.setStatus(QStringLiteral("12"), QStringLiteral("Rate not available"));
    EXPECT_TRUE(VLSPrice(shipment).isZero()) << "a refusal carries no price";

    // A server that cannot be reached.
    quint16 closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }
    // The defaults key takes host:port text. Pointing it at the closed port makes the connection
    // itself fail.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("127.0.0.1:%1").arg(closedPort),
                                                   QVLabelServiceServerDefaultsKey);
    EXPECT_TRUE(VLSPrice(shipment).isZero());
    // A transport failure still leaves an error code behind, even though the price comes back as
    // zero.
    EXPECT_FALSE(client->lastErrorCode().isEmpty());

    // No server at all: nothing is sent.
    UserDefaults::standardUserDefaults().removeObjectForKey(QVLabelServiceServerDefaultsKey);
    EXPECT_FALSE(client->rateRequestForShipment(shipment));
    // The error names labelServiceServer, the setting that is missing.
    EXPECT_TRUE(client->lastErrorDescription().contains(QStringLiteral("labelServiceServer")));
}

TEST_F(LabelServerClientTest, AccountStatusAndPurchaseCarryTheAuthenticationElements)
{
    // The fake server reports this balance and adds any recredit to it.
    server.setBalance(QStringLiteral("100.00"));
    const auto status = client->accountStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(text(status, "//*:PostageBalance"), QStringLiteral("100.00"));
    const XmlElement first = server.lastReceived()->document;
    EXPECT_EQ(first.name, QStringLiteral("AccountStatusRequest"));
    EXPECT_EQ(server.lastReceived()->field, QByteArray("accountStatusRequestXML"));
    // Unlike the label request, the credentials here are wrapped in a CertifiedIntermediary
    // element after RequesterID and RequestID.
    EXPECT_EQ(first.childNames(),
              (QStringList{QStringLiteral("RequesterID"), QStringLiteral("RequestID"),
                           QStringLiteral("CertifiedIntermediary")}));
    const XmlElement *intermediary = first.child(QStringLiteral("CertifiedIntermediary"));
    ASSERT_TRUE(intermediary);
    EXPECT_EQ(intermediary->childNames(), (QStringList{QStringLiteral("AccountID"), QStringLiteral("PassPhrase")}));
    EXPECT_EQ(intermediary->childText(QStringLiteral("PassPhrase")), account->passPhrase);
    // The RequestID must be digits, a dot and exactly six digits, for example 42.000001.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+\\.\\d{6}$"))
                    .match(first.childText(QStringLiteral("RequestID")))
                    .hasMatch());

    const auto purchase = throughChargeGate([&](const ChargeKey &key) {
        // The amount is sent exactly as the decimal prints, 25.5 rather than 25.50. The fake
        // server then answers 100.00 + 25.5 = 125.50.
        return client->postageBuyForAmount(key, Decimal::fromString(QStringLiteral("25.5")));
    });
    ASSERT_TRUE(purchase);
    const XmlElement second = server.lastReceived()->document;
    EXPECT_EQ(second.name, QStringLiteral("RecreditRequest"));
    EXPECT_EQ(second.childText(QStringLiteral("RecreditAmount")), QStringLiteral("25.5"));
    EXPECT_EQ(text(purchase, "//*:PostageBalance"), QStringLiteral("125.50"));
    // Two requests made one after the other must not share a RequestID.
    EXPECT_NE(first.childText(QStringLiteral("RequestID")), second.childText(QStringLiteral("RequestID")));
}

TEST_F(LabelServerClientTest, TheAccountIsThePostageServerClientsUnlessAnotherIsRegistered)
{
    // With the fake account removed, the client falls back to the postage command center's
    // credentials.
    setPostageServerAccount(nullptr);
    const auto postage = QVRHOCommandCenter::commandCenter();
    postage->setUseridAndPassword(QStringLiteral("7654321"), QStringLiteral("other phrase"));
    EXPECT_EQ(client->userid(), QStringLiteral("7654321"));
    EXPECT_EQ(client->password(), QStringLiteral("other phrase"));
    // What testServer() answers for each postage server address, with or without scheme, port or
    // path. 127.example and x.local.example show the host is matched as a whole, not by its
    // leading or embedded text.
    const struct {
        const char *server;
        bool test;
    } cases[] = {{"https://192.168.1.20/", true},
                 {"vpo.local", true},
                 {"https://postage.example", false},
                 {"10.0.0.1", false},
                 {"https://x.local.example", false},
                 {"http://127.0.0.1:8080", true},
                 {"localhost", true},
                 {"http://[::1]:80/", true},
                 {"127.example", false},
                 {"https://128.0.0.1", false}};
    for (const auto &c : cases) {
        postage->setServer(QString::fromLatin1(c.server));
        // postageServerAccount() now wraps the command center, so each setServer call changes the
        // answer straight away.
        EXPECT_EQ(postageServerAccount()->testServer(), c.test) << c.server;
    }
}

TEST_F(LabelServerClientTest, RequestIdsAreNewForEveryCall)
{
    QSet<QString> ids;
    // A thousand back-to-back calls must produce no duplicate id.
    for (int i = 0; i < 1000; ++i)
        ids.insert(QVRHOLabelServerCommandCenter::newRequestID());
    EXPECT_EQ(ids.size(), 1000);
}

TEST_F(LabelServerClientTest, RefundsByPieceAndByNumber)
{
    // The refund by piece number goes to the regular refund endpoint.
    const auto byPiece = client->electronicRefundPieceCount(4711);
    ASSERT_TRUE(byPiece);
    EXPECT_EQ(text(byPiece, "//*:RefundStatus"), QStringLiteral("APPROVED"));
    const XmlElement v2 = server.lastReceived()->document;
    EXPECT_EQ(server.lastReceived()->field, QByteArray("refundRequestXML"));
    // The piece number goes last, after the same RequestID and CertifiedIntermediary that the
    // account-status request uses.
    EXPECT_EQ(v2.childNames(),
              (QStringList{QStringLiteral("RequesterID"), QStringLiteral("RequestID"),
                           QStringLiteral("CertifiedIntermediary"), QStringLiteral("PieceNumbers")}));
    EXPECT_EQ(v2.child(QStringLiteral("PieceNumbers"))->childText(QStringLiteral("PieceNumber")),
              QStringLiteral("4711"));

    // By number, through the supplemental service: a customs number (E, C
    // or L first) is a CustomsID, anything else a PICNumber.
    const struct {
        const char *number;
        const char *element;
        const char *sent;
    } cases[] = {{" EC123456789US ", "CustomsID", "EC123456789US"},
                 {"CP000000001US", "CustomsID", "CP000000001US"},
                 {"LZ1+2", "CustomsID", "LZ1+2"},
                 {"9400100000000000000017", "PICNumber", "9400100000000000000017"}};
    // An ampersand in the refusal text checks that the message survives XML escaping in the reply.
    server.setRefundApproved(false, QStringLiteral("Too late & too bad"));
    // Each row checks one rule. Surrounding spaces are trimmed, only the first letter decides the
    // element, and a + inside the number is sent unchanged. A 22-digit tracking number becomes a
    // PICNumber.
    for (const auto &c : cases) {
        const auto reply = client->electronicRefundTrackingNumber(QString::fromLatin1(c.number));
        ASSERT_TRUE(reply) << c.number;
        const auto received = server.lastReceived();
        EXPECT_EQ(received->path, FakeLabelServer::SupplementalPath);
        EXPECT_EQ(received->method, QByteArray("RefundRequest"));
        // The method travels in the query string, exactly as ?&method=RefundRequest, including the
        // & right after the ?.
        EXPECT_EQ(received->request.target, FakeLabelServer::SupplementalPath + QByteArray("?&method=RefundRequest"));
        EXPECT_EQ(received->request.header("Tolvane-Partner"), QByteArray("qzvt"));
        const XmlElement &document = received->document;
        EXPECT_EQ(document.childNames(),
                  (QStringList{QStringLiteral("AccountID"), QStringLiteral("PassPhrase"), QStringLiteral("Test"),
                               QStringLiteral("RefundList")}));
        // N mirrors the fake account's test flag, which is false here.
        EXPECT_EQ(document.childText(QStringLiteral("Test")), QStringLiteral("N"));
        const XmlElement *list = document.child(QStringLiteral("RefundList"));
        ASSERT_TRUE(list && list->children.size() == 1);
        EXPECT_EQ(list->children.first().name, QString::fromLatin1(c.element));
        EXPECT_EQ(list->children.first().text, QString::fromLatin1(c.sent));
        // A refusal still comes back as a reply; the refusal lives in IsApproved and ErrorMsg, not
        // in an empty optional.
        EXPECT_EQ(text(reply, "//*:IsApproved"), QStringLiteral("NO"));
        EXPECT_EQ(text(reply, "//*:ErrorMsg"), QStringLiteral("Too late & too bad"));
    }
}

TEST_F(LabelServerClientTest, SCANFormListsEachShipmentByPieceOrNumber)
{
    // One shipment for each kind of SCAN entry.
    auto byPiece = std::make_shared<QVShipment>(domesticShipmentDictionary());
    byPiece->setObject(QStringLiteral("815"), QVUSPSShipmentRHOPieceCountKey);
    auto byPIC = std::make_shared<QVShipment>(domesticShipmentDictionary());
    byPIC->setObject(QStringLiteral("9400100000000000000017"), QVUSPSShipmentPICKey);
    auto byCustoms = std::make_shared<QVShipment>(domesticShipmentDictionary());
    // A piece count of 0 counts as no piece, so this shipment falls through to its customs
    // barcode.
    byCustoms->setObject(QStringLiteral("0"), QVUSPSShipmentRHOPieceCountKey);
    byCustoms->setObject(QStringLiteral("CP000000001US"), QVUSPSShipmentCustomsBarcodeNumberKey);
    const auto reply = client->SCANFormForShipments({byPiece, byPIC, byCustoms});
    ASSERT_TRUE(reply);
    EXPECT_EQ(text(reply, "//*:Status"), QStringLiteral("0"));
    const auto received = server.lastReceived();
    EXPECT_EQ(received->method, QByteArray("SCANRequest"));
    const XmlElement &document = received->document;
    EXPECT_EQ(document.name, QStringLiteral("SCANRequest"));
    EXPECT_EQ(document.childNames(),
              (QStringList{QStringLiteral("AccountID"), QStringLiteral("PassPhrase"), QStringLiteral("Test"),
                           QStringLiteral("ImageFormat"), QStringLiteral("SCANList")}));
    EXPECT_EQ(document.childText(QStringLiteral("Test")), QStringLiteral("Y"));
    EXPECT_EQ(document.childText(QStringLiteral("ImageFormat")), QStringLiteral("PDF"));
    const XmlElement *list = document.child(QStringLiteral("SCANList"));
    ASSERT_TRUE(list);
    // One entry per shipment, in the order the shipments were passed in.
    EXPECT_EQ(list->childNames(),
              (QStringList{QStringLiteral("PieceID"), QStringLiteral("PICNumber"), QStringLiteral("CustomsID")}));
    EXPECT_EQ(list->childText(QStringLiteral("PieceID")), QStringLiteral("815"));
    EXPECT_EQ(list->childText(QStringLiteral("CustomsID")), QStringLiteral("CP000000001US"));
}

TEST_F(LabelServerClientTest, AStatusOtherThanZeroSetsTheErrorFieldsAndStillAnswersTheReply)
{
    // A large negative status, as the server might send for a bad pass phrase.
    server.setStatus(QStringLiteral("-2147219040"), QStringLiteral("The pass phrase is not valid."));
    QVShipment shipment(domesticShipmentDictionary());
    // An empty attribute map, so this is a plain paid label that needs the gate's key.
    const auto reply =
        throughChargeGate([&](const ChargeKey &key) { return client->labelForShipment(key, shipment, {}); });
    // A status other than zero still returns the reply, so the caller can read it.
    ASSERT_TRUE(reply);
    EXPECT_EQ(text(reply, "//*:Status"), QStringLiteral("-2147219040"));
    // The error fields copy the status and message text exactly.
    EXPECT_EQ(client->lastErrorCode(), QStringLiteral("-2147219040"));
    EXPECT_EQ(client->lastErrorDescription(), QStringLiteral("The pass phrase is not valid."));
}

TEST_F(LabelServerClientTest, AReplyThatIsNotXMLAnswersNothingWithTheParserMessage)
{
    // The bodies are an HTML error page, an empty body, and XML whose DTD declares an entity. The
    // client must reject all three.
    for (const QByteArray &body : {QByteArray("<html><body>Service Unavailable"), QByteArray(),
                                   QByteArray("<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>")}) {
        server.setRawReply(FakeLabelServer::AccountStatusPath, body);
        // Clearing the error first means the checks below cannot pass on an error left over from
        // an earlier round.
        client->setLastError(QString(), QString());
        EXPECT_FALSE(client->accountStatus()) << body.constData();
        EXPECT_EQ(client->lastErrorCode(), QStringLiteral("-1"));
        EXPECT_FALSE(client->lastErrorDescription().isEmpty());
    }
}

TEST_F(LabelServerClientTest, StampsRequestSendsTheTemplatePerStamp)
{
    // The template for one stamp defaults its destination country to US.
    const QVXMLDocument stamp = QVRHOLabelServerCommandCenter::nullStampRequestElement();
    EXPECT_EQ(qv_stringForAnyPrefixXPath(stamp, QStringLiteral("/StampRequest/ToCountryCode")), QStringLiteral("US"));
    // A plain number is not a stamp description, so the element comes back as an empty
    // StampRequest with no children.
    const QVXMLDocument empty = QVRHOLabelServerCommandCenter::stampRequestElementForStampRequest(QVariant(1));
    EXPECT_EQ(empty.rootElement().name(), QStringLiteral("StampRequest"));
    EXPECT_TRUE(qv_nodeForXPath(empty.rootElement(), QStringLiteral("*")).isNull());
    ASSERT_TRUE(throughChargeGate([&](const ChargeKey &key) {
        // Two stamp values must produce two StampRequest elements in one request.
        return client->stampsForStampRequests(key, {QVariant(1), QVariant(2)}, QStringLiteral("roll"), 1, false);
    }));
    const auto received = server.lastReceived();
    EXPECT_EQ(received->path, FakeLabelServer::StampsPath);
    EXPECT_EQ(received->field, QByteArray("stampsRequestXML"));
    EXPECT_EQ(received->document.childCount(QStringLiteral("StampRequest")), 2);
    // Each stamp is sent with every field of the template, in the template's order.
    EXPECT_EQ(received->document.children.first().childNames(),
              (QStringList{QStringLiteral("MailpieceShape"), QStringLiteral("MailClass"),
                           QStringLiteral("ToCountryCode"), QStringLiteral("WeightOz"), QStringLiteral("UseUserRate"),
                           QStringLiteral("UserRate"), QStringLiteral("Count"), QStringLiteral("Machinable")}));
}

// The pass phrase (plain, percent-escaped or entity-escaped) in any log line
// or log file.
void expectNoPassPhrase(const QStringList &lines, const QString &passPhrase)
{
    // Four forms of the phrase are searched for: plain, percent-encoded, entity-escaped, and the
    // bare leading word. The entity-escaped form is written out by hand for the fixture's phrase.
    const QStringList forms{passPhrase, QString::fromLatin1(QUrl::toPercentEncoding(passPhrase)),
                            QStringLiteral("Sesame &amp; &lt;Open&gt;"), QStringLiteral("Sesame")};
    for (const QString &line : lines) {
        for (const QString &form : forms)
            EXPECT_FALSE(line.contains(form)) << qPrintable(line);
    }
    // Every file under the support directory, subfolders included, is read whole and searched as
    // well as the captured console.
    QDirIterator files(supportDir(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        // A failed ASSERT here returns only from this helper, not from the calling test.
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("Sesame")))
            << qPrintable(file.fileName());
    }
}

TEST_F(LabelServerClientTest, TheDebugLogNeverHoldsThePassPhraseEvenForATestServer)
{
    // Debug logging is on, so every request and reply below may be written out.
    UserDefaults::standardUserDefaults().setBool(true, QVLogDebugInfoDefaultsKey);
    // The check runs for both a production and a test account, so a test server gets no exception.
    for (const bool testServer : {false, true}) {
        account->test = testServer;
        // A fresh capture on each pass, so the lines checked belong to this pass only.
        ConsoleCapture console;
        QVShipment shipment(domesticShipmentDictionary());
        ASSERT_TRUE(
            throughChargeGate([&](const ChargeKey &key) { return client->labelForShipment(key, shipment, {}); }));
        ASSERT_TRUE(client->accountStatus());
        ASSERT_TRUE(client->electronicRefundTrackingNumber(QStringLiteral("9400100000000000000017")));
        ASSERT_TRUE(client->electronicRefundPieceCount(12));
        // A broken reply that echoes the request's pass-phrase field: the
        // field's place gives it away (the log searches for no text).
        server.setRawReply(FakeLabelServer::RatePath,
                           "not xml <PassPhrase>" + account->passPhrase.toUtf8() + "</PassPhrase>");
        // The rate request must fail because the reply is not XML, which sends it down the
        // error-logging path.
        EXPECT_FALSE(client->rateRequestForShipment(shipment));
        const QStringList lines = console.lines();
        // These two checks prove the log really captured requests. Without them, an empty log
        // would pass the search for the pass phrase.
        EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("AccountStatusRequest")));
        EXPECT_TRUE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("XMLInput=")));
        expectNoPassPhrase(lines, account->passPhrase);
    }
}

} // namespace
