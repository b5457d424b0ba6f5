// QVUSPSAPI and QVUSPSCommandCenter, the USPS Web Tools client, against the
// fake Web Tools servers: building requests from the bundle's templates (the
// values made safe for the XML and the form, limits, unknown APIs), sending
// them to the plain or the secure host, reading replies (renamed confirmation
// elements, cut image fields, USPS errors, replies that are not XML), and
// the plain queries: city and state, service standards, address
// verification, international rates, APO/FPO restrictions, state
// abbreviations, holidays and the piece-size map.
#include "model/QVAddress.h"
#include "model/ServiceHooks.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClassNames.h"

#include "ConsoleCapture.h"
#include "USPSWebToolsTestSupport.h"

#include <QDate>

using namespace tolvane::test;

namespace {

using USPSAPITest = USPSWebToolsFixture;
using USPSWebToolsClientTest = USPSWebToolsFixture;

// Builds a one-ZIP CityStateLookup reply by plain byte concatenation, so zip, city and state go in
// unescaped and must already be valid XML text; the single ZipCode element carries ID 0.
QByteArray cityStateReply(const QByteArray &zip, const QByteArray &city, const QByteArray &state)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CityStateLookupResponse><ZipCode ID=\"0\"><Zip5>" + zip +
        "</Zip5><City>" + city + "</City><State>" + state + "</State></ZipCode></CityStateLookupResponse>";
}

TEST_F(USPSAPITest, ValuesAreMadeSafeForTheXMLAndTheForm)
{
    // Each case follows one Zip5 value through two stages. The first is its form inside
    // requestXML(), where XML entities are written with their "&" already percent-escaped and each
    // "%" becomes "%25". The second is the text the fake server reads back after undoing the form
    // and the XML. For "A&B": "&" becomes "&amp;", whose "&" becomes "%26", giving "A%26amp;B",
    // and the server recovers "A&B".
    struct Case {
        QString value;
        QString inRequestXML; // as filled into the template
        QString inDocument;   // as the server reads it
    } cases[] = {
        {QStringLiteral("A&B"), QStringLiteral("A%26amp;B"), QStringLiteral("A&B")},
        {QStringLiteral("%26"), QStringLiteral("%2526"), QStringLiteral("%26")},
        {QStringLiteral("AT&T <Sales> \"x\" 'y'"),
         QStringLiteral("AT%26amp;T %26lt;Sales%26gt; %26quot;x%26quot; %26apos;y%26apos;"),
         QStringLiteral("AT&T <Sales> \"x\" 'y'")},
        {QStringLiteral("100% + 1 = 2 #4/5"), QStringLiteral("100%25 + 1 = 2 #4/5"),
         QStringLiteral("100% + 1 = 2 #4/5")},
        {QStringLiteral("Zo\u00eb <%Zip5%>"), QStringLiteral("Zo\u00eb %26lt;%25Zip5%25%26gt;"),
         QStringLiteral("Zoe <%Zip5%>")},
    };
    // One scripted reply serves every case, because only what was sent is checked here, not what
    // came back.
    server.setReply("CityStateLookup", cityStateReply("63301", "SAINT CHARLES", "MO"));
    // The last case shows two things: "<%Zip5%>" inside a value reaches the server as literal text
    // rather than being filled in, and the accented letter, still present in requestXML(), arrives
    // without its accent.
    for (const Case &c : cases) {
        auto api =
            QVUSPSAPI::apiWithAPI(QStringLiteral("CityStateLookup"), QVariantMap{{QStringLiteral("Zip5"), c.value}});
        ASSERT_TRUE(api);
        // Matching the whole Zip5 element checks that the escaped value landed inside the
        // template's element, not just somewhere in the XML.
        EXPECT_TRUE(api->requestXML().contains(QStringLiteral("<Zip5>") + c.inRequestXML + QStringLiteral("</Zip5>")))
            << api->requestXML().toStdString();
        // ASSERT stops the loop here so that sent() is never read after a failed post.
        ASSERT_TRUE(client->postAPI(*api));
        EXPECT_EQ(sent(QStringLiteral("Zip5")), c.inDocument) << c.value.toStdString();
    }
}

// TrackV2Field is built from its own template but posts under the API name TrackV2, as the body
// prefix shows; the credentials go through the same escaping as field values.
TEST_F(USPSAPITest, TheFormBodyNamesTheAPIAndCarriesTheCredentials)
{
    auto field = QVUSPSAPI::apiWithAPI(QStringLiteral("TrackV2Field"),
                                       QVariantMap{{QStringLiteral("ID"), QStringLiteral("EJ123")}});
    ASSERT_TRUE(field);
    // requestDataForUserID returns the form body and also writes the user and password into the
    // stored requestXML(), which is why the XML is compared only after this call; "USER&1" ends up
    // as "USER%26amp;1".
    const QByteArray body = field->requestDataForUserID(QStringLiteral("USER&1"), QStringLiteral("PW"));
    EXPECT_TRUE(body.startsWith("API=TrackV2&XML=")) << body.constData();
    EXPECT_EQ(field->requestXML(),
              QStringLiteral("<TrackFieldRequest USERID=\"USER%26amp;1\" PASSWORD=\"PW\"><TrackID "
                             "ID=\"EJ123\"></TrackID></TrackFieldRequest>"));
    // Only letters, digits, "-._~" and "%" travel unescaped.
    for (char c : body.mid(body.indexOf("&XML=") + 5))
        EXPECT_TRUE(QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%-._~").contains(c)) << c;

    // The summary form shares the API name, answers under TrackResponse, takes at most 10 IDs per
    // request and goes to the plain host.
    auto summary =
        QVUSPSAPI::apiWithAPI(QStringLiteral("TrackV2"), QVariantMap{{QStringLiteral("ID"), QStringLiteral("EJ1")}});
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->requestDataForUserID(QStringLiteral("U"), QStringLiteral("P")).startsWith("API=TrackV2&XML="));
    EXPECT_EQ(summary->responseStartString(), QStringLiteral("TrackResponse"));
    EXPECT_EQ(summary->limit(), 10);
    EXPECT_FALSE(summary->isSecure());
}

// Every refusal here gives an empty result, and two of them also print a line that ConsoleCapture
// collects while it is in scope.
TEST_F(USPSAPITest, RequestsThatCannotBeBuiltAreRefusedWithAConsoleLine)
{
    {
        ConsoleCapture console;
        // An unknown API name builds nothing; the console line is matched exactly, leading space
        // included.
        EXPECT_FALSE(QVUSPSAPI::apiWithAPI(QStringLiteral("NoSuchAPI"), QVariantMap()));
        EXPECT_TRUE(console.lines().contains(QStringLiteral(" no api by that name")));
    }
    {
        ConsoleCapture console;
        // Eleven IDs are one over TrackV2Field's limit of 10; after dropping one, the ten left are
        // accepted, so the limit itself is allowed.
        QList<QVariantMap> ids;
        for (int i = 0; i < 11; ++i)
            ids.append({{QStringLiteral("ID"), QString::number(i)}});
        EXPECT_FALSE(QVUSPSAPI::apiWithAPI(QStringLiteral("TrackV2Field"), ids));
        EXPECT_TRUE(console.lines().contains(QStringLiteral("too many API body requests for TrackV2Field")));
        ids.removeLast();
        EXPECT_TRUE(QVUSPSAPI::apiWithAPI(QStringLiteral("TrackV2Field"), ids));
    }
    // An entry without a limit builds nothing; a missing list builds nothing.
    QVUSPSAPI::setAPIDictionaryForTesting(
        QVariantMap{{QStringLiteral("NoLimit"),
                     QVariantMap{{QStringLiteral("request"),
                                  QVariantMap{{QStringLiteral("body"), QStringLiteral("<a/>")},
                                              {QStringLiteral("wrapper"), QStringLiteral("<%body%>")}}}}}});
    // The test dictionary's only entry has a body and a wrapper but no "limit", and apiWithAPI
    // refuses to build it.
    EXPECT_FALSE(QVUSPSAPI::apiWithAPI(QStringLiteral("NoLimit"), QVariantMap()));
    // With the second argument true no dictionary is left at all, so every build fails;
    // serviceStandardFromOriginZIP then answers "N/A" and, as the received count shows, nothing
    // reaches the server.
    QVUSPSAPI::setAPIDictionaryForTesting(std::nullopt, true);
    EXPECT_FALSE(QVUSPSAPI::APIDictionary());
    EXPECT_FALSE(QVUSPSAPI::apiWithAPI(QStringLiteral("TrackV2"), QVariantMap()));
    EXPECT_EQ(
        client->serviceStandardFromOriginZIP(QStringLiteral("63301"), QStringLiteral("10001"), QVUSPSPriorityMail),
        QStringLiteral("N/A"));
    EXPECT_EQ(server.receivedCount(), 0);
}

TEST_F(USPSAPITest, PlaceholdersWithoutAValueAreRemovedFromBodiesOnly)
{
    // The body template holds two placeholders and the wrapper three, one of them the body slot;
    // limit 2 admits exactly the two bodies below.
    QVUSPSAPI::setAPIDictionaryForTesting(
        QVariantMap{{QStringLiteral("Two"),
                     QVariantMap{{QStringLiteral("request"),
                                  QVariantMap{{QStringLiteral("body"), QStringLiteral("<B><%a%>|<%b%></B>")},
                                              {QStringLiteral("wrapper"),
                                               QStringLiteral("<W u=\"<%userid%>\" x=\"<%other%>\"><%body%></W>")},
                                              {QStringLiteral("limit"), 2}}}}}});
    // Each map fills one copy of the body, in list order, and a placeholder missing from that map
    // is dropped: {a:1} gives "<B>1|</B>" and {b:"y"} gives "<B>|y</B>"; the integer 1 is written
    // as "1".
    auto api = QVUSPSAPI::apiWithAPI(
        QStringLiteral("Two"),
        QList<QVariantMap>{{{QStringLiteral("a"), 1}}, {{QStringLiteral("b"), QStringLiteral("y")}}});
    ASSERT_TRUE(api);
    // Before credentials are set, the wrapper keeps its own placeholders untouched; only the body
    // ones are gone.
    EXPECT_EQ(api->requestXML(), QStringLiteral("<W u=\"<%userid%>\" x=\"<%other%>\"><B>1|</B><B>|y</B></W>"));
    // Filling the credentials also empties the remaining wrapper placeholder, so u takes "me" and
    // x becomes ""; the returned body itself is not needed here.
    api->requestDataForUserID(QStringLiteral("me"), QString());
    EXPECT_EQ(api->requestXML(), QStringLiteral("<W u=\"me\" x=\"\"><B>1|</B><B>|y</B></W>"));
}

// Scripted replies are keyed by API name, and the fake server records for each request whether it
// came in over the secure listener.
TEST_F(USPSWebToolsClientTest, SecureAPIsGoOverHTTPSAndOthersOverHTTP)
{
    server.setReply(
        "TrackV2",
        "<TrackResponse><TrackInfo ID=\"1\"><TrackSummary>On its way</TrackSummary></TrackInfo></TrackResponse>");
    server.setReply("CustomsCN22V2Certify",
                    "<CustomsCN22V2CertifyResponse><CustomsBarcodeNumber>LC1</CustomsBarcodeNumber></"
                    "CustomsCN22V2CertifyResponse>");
    // trackResponseForID builds, posts and parses a TrackV2 request; the parsed reply is then read
    // with a dotted key path starting at the root element.
    const auto tracked = client->trackResponseForID(QStringLiteral("1"));
    ASSERT_TRUE(tracked);
    EXPECT_EQ(uspsValueForKeyPath(*tracked, QStringLiteral("TrackResponse.TrackInfo.TrackSummary")).toString(),
              QStringLiteral("On its way"));
    ASSERT_TRUE(server.lastReceived());
    EXPECT_FALSE(server.lastReceived()->secure);
    const RecordedRequest plain = server.lastReceived()->request;
    EXPECT_EQ(plain.method, QByteArray("POST"));
    EXPECT_EQ(plain.path(), QByteArray("/ShippingAPI.dll"));
    EXPECT_EQ(plain.header("content-type"), QByteArray("application/x-www-form-urlencoded; charset=utf-8"));
    // The USERID attribute of the received document is the client's main account, the same value
    // userid() reports in the city-and-state test.
    EXPECT_EQ(server.lastReceived()->document.attributes.value(QStringLiteral("USERID")),
              QStringLiteral("417KQWZT5816"));

    // CustomsCN22V2Certify is built from an empty map and is flagged secure, so postAPI sends it
    // to the secure host instead.
    auto api = QVUSPSAPI::apiWithAPI(QStringLiteral("CustomsCN22V2Certify"), QVariantMap());
    ASSERT_TRUE(api);
    EXPECT_TRUE(client->postAPI(*api));
    EXPECT_TRUE(server.lastReceived()->secure);
}

TEST_F(USPSWebToolsClientTest, HostsComeFromTheSettings)
{
    // Both the shared command centers and the settings are reset so that commandCenter() below is
    // made against freshly registered defaults only.
    QVCommandCenter::resetSharedInstancesForTesting();
    UserDefaults::resetStandardUserDefaults();
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Registered values: USPS's public hosts.
    ASSERT_TRUE(defaults.registerBundleDefaults());
    EXPECT_EQ(QVUSPSCommandCenter::commandCenter()->server(), QStringLiteral("production.shippingapis.com"));
    EXPECT_EQ(QVUSPSCommandCenter::commandCenter()->secureServer(), QStringLiteral("secure.shippingapis.com"));
    // The shared instance is dropped again before the settings change, so the next commandCenter()
    // is made after them.
    QVCommandCenter::resetSharedInstancesForTesting();
    // With the secure-staging flag on, secureServer() comes from the staging key, port included,
    // and server() from its own key; path() stays the same in both setups.
    defaults.setBool(true, QVUseUSPSSecureStagingDefaultsKey);
    defaults.setString(QStringLiteral("staging.example:8443"), QVUSPSWebToolsStagingServerDefaultsKey);
    defaults.setString(QStringLiteral("plain.example"), QVUSPSWebToolsServerDefaultsKey);
    EXPECT_EQ(QVUSPSCommandCenter::commandCenter()->secureServer(), QStringLiteral("staging.example:8443"));
    EXPECT_EQ(QVUSPSCommandCenter::commandCenter()->server(), QStringLiteral("plain.example"));
    EXPECT_EQ(QVUSPSCommandCenter::commandCenter()->path(), QStringLiteral("/ShippingAPI.dll"));
}

TEST_F(USPSWebToolsClientTest, RepliesThatAreNotRepliesFail)
{
    // The reply stops after two opening tags, so parsing fails and the parser's message becomes
    // lastErrorDescription.
    server.setReply("TrackV2", "<TrackResponse><TrackInfo>");
    EXPECT_FALSE(client->trackResponseForID(QStringLiteral("1")));
    EXPECT_TRUE(client->lastErrorDescription().startsWith(QStringLiteral("Unable to parse string as XML content")))
        << client->lastErrorDescription().toStdString();

    // Closing the connection before any reply still fails the call, leaves an error code that
    // starts with a minus sign and sets a non-empty description.
    server.http().setReply(kUSPSWebToolsPath,
                           ScriptedReply{200, {}, {}, 0, ScriptedReply::Action::CloseBeforeReply, {}});
    EXPECT_FALSE(client->trackResponseForID(QStringLiteral("1")));
    EXPECT_TRUE(client->lastErrorCode().startsWith(QLatin1Char('-'))) << client->lastErrorCode().toStdString();
    EXPECT_FALSE(client->lastErrorDescription().isEmpty());
}

TEST_F(USPSWebToolsClientTest, ConfirmationRepliesLoseTheDotsOfTheirElementNames)
{
    // Called without the second argument, unlike the earlier call that leaves no dictionary;
    // DeliveryConfirmationPICV3 then builds from the templates in use.
    QVUSPSAPI::setAPIDictionaryForTesting(std::nullopt);
    auto confirm = QVUSPSAPI::apiWithAPI(QStringLiteral("DeliveryConfirmationPICV3"), QVariantMap());
    ASSERT_TRUE(confirm);
    // The root element name contains a dot while key paths use dots to separate steps; for this
    // API the dots are dropped from element names, so the value is reached under
    // responseStartString().
    const QByteArray reply =
        "<DeliveryConfirmationPICV3.0Response><DeliveryConfirmationNumber>42</DeliveryConfirmationNumber>"
        "</DeliveryConfirmationPICV3.0Response>";
    QString error;
    const auto plist = QVUSPSCommandCenter::propertyListForReply(reply, *confirm, &error);
    ASSERT_TRUE(plist) << error.toStdString();
    EXPECT_EQ(
        uspsValueForKeyPath(*plist, confirm->responseStartString() + QStringLiteral(".DeliveryConfirmationNumber")),
        QVariant(QStringLiteral("42")));
    // Other APIs keep the names as they come.
    auto track =
        QVUSPSAPI::apiWithAPI(QStringLiteral("TrackV2"), QVariantMap{{QStringLiteral("ID"), QStringLiteral("1")}});
    ASSERT_TRUE(track);
    // The same bytes parsed for TrackV2 keep the dotted root name as a top-level key.
    const auto kept = QVUSPSCommandCenter::propertyListForReply(reply, *track, &error);
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->contains(QStringLiteral("DeliveryConfirmationPICV3.0Response")));
}

TEST_F(USPSWebToolsClientTest, ImageFieldsAreCutOutAndPutBack)
{
    auto api = QVUSPSAPI::apiWithAPI(QStringLiteral("CustomsCP72V3"), QVariantMap());
    ASSERT_TRUE(api);
    // The text holds one complete image element, one plain element and two opening tags that never
    // close.
    QString text = QStringLiteral(
        "<R><CP72V3Page1Image>AAAA</CP72V3Page1Image><N>1</N><CP72V3Page2Image>BB<CP72V3InstructionsImage>CC");
    // manuallyParseFields takes each cut field found complete out of text, which it edits in
    // place, and returns it keyed by the API's response name plus the field name, not by the
    // text's own root "<R>".
    const QVariantMap cut = client->manuallyParseFields(QVUSPSCommandCenter::cutFieldsForAPI(api->api()), text, *api);
    EXPECT_EQ(cut, (QVariantMap{{QStringLiteral("CustomsCP72V3Response.CP72V3Page1Image"), QStringLiteral("AAAA")}}));
    // Opening tags without a closing tag stay in the text.
    EXPECT_EQ(text, QStringLiteral("<R><N>1</N><CP72V3Page2Image>BB<CP72V3InstructionsImage>CC"));

    const QByteArray reply =
        "<CustomsCP72V3Response><CustomsBarcodeNumber>CP1</CustomsBarcodeNumber>"
        "<CP72V3Page1Image>QUJD</CP72V3Page1Image><CP72V3InstructionsImage>REVG</CP72V3InstructionsImage>"
        "</CustomsCP72V3Response>";
    QString error;
    // propertyListForReply cuts the image fields before parsing and puts them back at the same key
    // paths, next to the elements parsed normally.
    const auto plist = QVUSPSCommandCenter::propertyListForReply(reply, *api, &error);
    ASSERT_TRUE(plist) << error.toStdString();
    EXPECT_EQ(uspsValueForKeyPath(*plist, QStringLiteral("CustomsCP72V3Response.CP72V3Page1Image")),
              QVariant(QStringLiteral("QUJD")));
    EXPECT_EQ(uspsValueForKeyPath(*plist, QStringLiteral("CustomsCP72V3Response.CP72V3InstructionsImage")),
              QVariant(QStringLiteral("REVG")));
    EXPECT_EQ(uspsValueForKeyPath(*plist, QStringLiteral("CustomsCP72V3Response.CustomsBarcodeNumber")),
              QVariant(QStringLiteral("CP1")));
    // The cut-field lists are fixed per API name; an API with none, like TrackV2, is parsed whole.
    EXPECT_EQ(QVUSPSCommandCenter::cutFieldsForAPI(QStringLiteral("CustomsCN22V2Certify")),
              (QStringList{QStringLiteral("CN22V2FormImage"), QStringLiteral("CN22V2InstructionsImage")}));
    EXPECT_EQ(QVUSPSCommandCenter::cutFieldsForAPI(QStringLiteral("GlobalExpressMailLabel")),
              QStringList{QStringLiteral("GEMLabel")});
    EXPECT_EQ(QVUSPSCommandCenter::cutFieldsForAPI(QStringLiteral("ExpressMailLabel")),
              (QStringList{QStringLiteral("EMLabel"), QStringLiteral("EMReceipt")}));
    EXPECT_TRUE(QVUSPSCommandCenter::cutFieldsForAPI(QStringLiteral("TrackV2")).isEmpty());
}

TEST_F(USPSWebToolsClientTest, CityAndStateUseTheSecondAccountForOneRequest)
{
    server.setReply("CityStateLookup", cityStateReply("63301", "SAINT CHARLES", "MO"));
    // cityAndStateForZIP answers a map with the City and State of the reply's ZipCode element.
    const auto found = client->cityAndStateForZIP(QStringLiteral("63301"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->value(QStringLiteral("City")), QVariant(QStringLiteral("SAINT CHARLES")));
    EXPECT_EQ(found->value(QStringLiteral("State")), QVariant(QStringLiteral("MO")));
    EXPECT_EQ(sent(QStringLiteral("Zip5")), QStringLiteral("63301"));
    // The request carried a second account's USERID and PASSWORD, while userid() and password()
    // report the main account afterwards, so the switch lasts for this one request only.
    EXPECT_EQ(server.lastReceived()->document.attributes.value(QStringLiteral("USERID")),
              QStringLiteral("528HVRNE2047"));
    EXPECT_EQ(server.lastReceived()->document.attributes.value(QStringLiteral("PASSWORD")),
              QStringLiteral("615RB58ZC384"));
    EXPECT_EQ(client->userid(), QStringLiteral("417KQWZT5816"));
    EXPECT_EQ(client->password(), QStringLiteral("482KD31MP907"));

    // Errors, of the whole reply or of the ZIP code; the main account is back.
    server.setErrorReply("CityStateLookup", "80040B1A", "Authorization failure");
    EXPECT_FALSE(client->cityAndStateForZIP(QStringLiteral("63301")));
    EXPECT_EQ(client->lastErrorCode(), QStringLiteral("80040B1A"));
    EXPECT_EQ(client->lastErrorDescription(), QStringLiteral("Authorization failure"));
    EXPECT_EQ(client->userid(), QStringLiteral("417KQWZT5816"));
    // An Error inside the ZipCode element also fails the lookup, and its Description becomes the
    // last error.
    server.setReply("CityStateLookup",
                    "<CityStateLookupResponse><ZipCode ID=\"0\"><Error><Number>-2147219399</Number>"
                    "<Description>Invalid Zip Code.</Description></Error></ZipCode></CityStateLookupResponse>");
    EXPECT_FALSE(client->cityAndStateForZIP(QStringLiteral("00000")));
    EXPECT_EQ(client->lastErrorDescription(), QStringLiteral("Invalid Zip Code."));
    EXPECT_EQ(client->password(), QStringLiteral("482KD31MP907"));
    // A missing ZIP is never sent.
    const int before = server.receivedCount();
    // An empty ZIP fails before any request is built, so the received count does not move.
    EXPECT_FALSE(client->cityAndStateForZIP(QString()));
    EXPECT_EQ(server.receivedCount(), before);
}

TEST_F(USPSWebToolsClientTest, ServiceStandardsAreDaysOrNA)
{
    // Each case names a mail class, the Web Tools API it must use, and the Days value to script.
    struct Case {
        QString mailClass;
        QByteArray api;
        QByteArray days; // empty: no reply scripted
        QString expected;
    } cases[] = {
        {QVUSPSPriorityMail, "PriorityMail", "1", QStringLiteral("1 day")},
        {QVUSPSPriorityMail, "PriorityMail", "2", QStringLiteral("2 days")},
        {QVUSPSFirstClassMail, "FirstClassMail", "3", QStringLiteral("3 days")},
        {QVUSPSMediaMail, "StandardB", "8", QStringLiteral("8 days")},
        {QVUSPSParcelSelect, "StandardB", "", QStringLiteral("N/A")},
    };
    for (const Case &c : cases) {
        // Media Mail and Parcel Select both go to StandardB; an empty days value scripts an error
        // reply, so that class answers "N/A".
        if (c.days.isEmpty())
            server.setErrorReply(c.api, "-2147219400", "Invalid ZIP");
        else
            server.setReply(c.api,
                            "<" + c.api +
                                "Response><OriginZip>633</OriginZip><DestinationZip>100</DestinationZip>"
                                "<Days>" +
                                c.days + "</Days></" + c.api + "Response>");
        // The answer is the Days value followed by "day" for 1 and "days" otherwise: "1" gives "1
        // day", "8" gives "8 days".
        EXPECT_EQ(client->serviceStandardFromOriginZIP(QStringLiteral("63301"), QStringLiteral("10001"), c.mailClass),
                  c.expected)
            << c.mailClass.toStdString();
        EXPECT_EQ(server.lastReceived()->api, c.api);
        // The full five-digit ZIPs are sent, whatever the reply echoes back.
        EXPECT_EQ(sent(QStringLiteral("OriginZip")), QStringLiteral("63301"));
        EXPECT_EQ(sent(QStringLiteral("DestinationZip")), QStringLiteral("10001"));
    }
    // The last case's error reply is what stays as the last error after the loop.
    EXPECT_EQ(client->lastErrorDescription(), QStringLiteral("Invalid ZIP"));
    const int before = server.receivedCount();
    // Express Mail has no service-standard API here: "N/A" comes back and no request is sent.
    EXPECT_EQ(client->serviceStandardFromOriginZIP(QStringLiteral("63301"), QStringLiteral("10001"), QVUSPSExpressMail),
              QStringLiteral("N/A"));
    EXPECT_EQ(server.receivedCount(), before);
}

TEST_F(USPSWebToolsClientTest, AddressVerificationAnswersAVerifiedCopy)
{
    server.setReply(
        "Verify",
        "<AddressValidateResponse><Address ID=\"0\"><FirmName>AT&amp;T</FirmName><Address2>6406 IVY LN</Address2>"
        "<City>GREENBELT</City><State>MD</State><Zip5>20770</Zip5><Zip4>1441</Zip4>"
        "<ReturnText>Default address: more information is needed.</ReturnText></Address></AddressValidateResponse>");
    // The input has a lower-case state, a street with a period and a "#5/B" unit, and a company
    // with "&" that must survive both escapings.
    QVAddress address;
    address.setName(QStringLiteral("Ann Smith"));
    address.setCompany(QStringLiteral("AT&T"));
    address.setStreet(QStringLiteral("6406 Ivy Ln. #5/B"));
    address.setCity(QStringLiteral("Greenbelt"));
    address.setState(QStringLiteral("md"));
    // addresssByStandardizingAddress posts a Verify request and answers a copy built from the
    // reply, or nothing on an error.
    const auto verified = client->addresssByStandardizingAddress(address);
    ASSERT_TRUE(verified) << client->lastErrorDescription().toStdString();
    EXPECT_EQ(server.lastReceived()->api, QByteArray("Verify"));
    EXPECT_EQ(sent(QStringLiteral("FirmName")), QStringLiteral("AT&T"));
    // The period after "Ln" is sent as a space, leaving two spaces, while "#" and "/" pass
    // through; the state goes out as typed, in lower case.
    EXPECT_EQ(sent(QStringLiteral("Address2")), QStringLiteral("6406 Ivy Ln  #5/B"));
    EXPECT_EQ(sent(QStringLiteral("State")), QStringLiteral("md"));
    // The reply's FirmName entity decodes back to "AT&T"; street, city and ZIP come from the
    // reply, the reply gives no suite so suiteApt() is empty, and the name, absent from the reply,
    // is kept from the input.
    EXPECT_EQ(verified->company(), QStringLiteral("AT&T"));
    EXPECT_EQ(verified->street(), QStringLiteral("6406 IVY LN"));
    EXPECT_EQ(verified->suiteApt(), QString());
    EXPECT_EQ(verified->city(), QStringLiteral("GREENBELT"));
    EXPECT_EQ(verified->ZIP5(), QStringLiteral("20770"));
    EXPECT_EQ(verified->ZIP4(), QStringLiteral("1441"));
    EXPECT_EQ(verified->name(), QStringLiteral("Ann Smith"));
    // A ReturnText in a successful reply is still put in lastErrorDescription.
    EXPECT_EQ(client->lastErrorDescription(), QStringLiteral("Default address: more information is needed."));

    // Through the model: the registered services merge the verified form.
    registerUSPSAddressServices();
    QVAddress merged = address;
    EXPECT_TRUE(merged.USPSstandardize());
    EXPECT_EQ(merged.street(), QStringLiteral("6406 IVY LN"));

    server.setReply("Verify",
                    "<AddressValidateResponse><Address ID=\"0\"><Error><Number>-2147219401</Number>"
                    "<Description>Address Not Found.</Description></Error></Address></AddressValidateResponse>");
    // On an address error USPSstandardize returns false and leaves the earlier merged street in
    // place, while the error number reaches the client.
    EXPECT_FALSE(merged.USPSstandardize());
    EXPECT_EQ(merged.street(), QStringLiteral("6406 IVY LN"));
    EXPECT_EQ(client->lastErrorCode(), QStringLiteral("-2147219401"));
    // A standardize method name other than the default fails with its own description.
    EXPECT_FALSE(client->addresssByStandardizingAddress(address, QStringLiteral("Other")));
    EXPECT_EQ(client->lastErrorDescription(), QStringLiteral("Unrecognized standardize method"));
    // Clearing the hooks keeps the registered services from reaching later tests.
    setUSPSAddressServices(nullptr);
}

TEST_F(USPSWebToolsClientTest, InternationalRatesAndMilitaryRestrictions)
{
    server.setReply(
        "IntlRate",
        "<IntlRateResponse><Package ID=\"0\"><Prohibitions>Coins</Prohibitions></Package></IntlRateResponse>");
    // Each international size is sent as its own MailType text.
    struct Case {
        QString size;
        QString mailType;
    } cases[] = {{QVUSPSIntlEnvelopeSize, QStringLiteral("envelope")},
                 {QVUSPSIntlPostcardsOrAerogrammesSize, QStringLiteral("postcards or aerogrammes")},
                 {QVUSPSIntlMatterForTheBlindSize, QStringLiteral("matter for the blind")},
                 {QVUSPSIntlPackageSize, QStringLiteral("package")}};
    for (const Case &c : cases) {
        // The third argument picks the MailType; the weight 7 goes out as 7 ounces and 0 pounds.
        const auto reply = client->internationalRateResponseForCountry(QStringLiteral("Canada"), 7, c.size);
        ASSERT_TRUE(reply);
        // Package has an ID attribute, but the key path names it by element name alone.
        EXPECT_EQ(uspsValueForKeyPath(*reply, QStringLiteral("IntlRateResponse.Package.Prohibitions")),
                  QVariant(QStringLiteral("Coins")));
        EXPECT_EQ(sent(QStringLiteral("MailType")), c.mailType);
        EXPECT_EQ(sent(QStringLiteral("Ounces")), QStringLiteral("7"));
        EXPECT_EQ(sent(QStringLiteral("Pounds")), QStringLiteral("0"));
    }

    // apoRestrictionsForZIP takes the origin ZIP from the mailed-from setting, not from its
    // arguments.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("63301"), QVMailedFromZIP5DefaultsKey);
    server.setReply("RateV4",
                    "<RateV4Response><Package ID=\"0\"><ZipOrigination>63301</ZipOrigination>"
                    "<Restrictions>A1. Mail addressed to Army Post Offices is restricted.</Restrictions>"
                    "</Package></RateV4Response>");
    // A Priority RateV4 request is sent, and the Restrictions text of its Package is the answer.
    EXPECT_EQ(client->apoRestrictionsForZIP(QStringLiteral("09012")),
              std::optional<QString>(QStringLiteral("A1. Mail addressed to Army Post Offices is restricted.")));
    EXPECT_EQ(sent(QStringLiteral("ZipOrigination")), QStringLiteral("63301"));
    EXPECT_EQ(sent(QStringLiteral("ZipDestination")), QStringLiteral("09012"));
    EXPECT_EQ(sent(QStringLiteral("Service")), QStringLiteral("PRIORITY"));
    // A reply whose Package has no Restrictions answers nothing.
    server.setReply("RateV4", "<RateV4Response><Package ID=\"0\"><Postage/></Package></RateV4Response>");
    EXPECT_FALSE(client->apoRestrictionsForZIP(QStringLiteral("09012")));
}

TEST_F(USPSWebToolsClientTest, StateAbbreviationsComeFromTheBundle)
{
    struct Case {
        const char *name;
        const char *abbreviation; // nullptr: not listed
    } cases[] = {{"New York", "NY"},
                 {"district of columbia", "DC"},
                 {"PUERTO RICO", "PR"},
                 {"Armed Forces Pacific", "AP"},
                 {"Armed Forces Europe", "AE"},
                 {"Guam", "GU"},
                 {"Narnia", nullptr},
                 {"", nullptr}};
    // Matching ignores letter case and covers territories and the armed forces codes; a found name
    // leaves the error description empty, and an unknown or empty name fails with a fixed one.
    for (const Case &c : cases) {
        const auto found = client->stateAbbreviationForName(QString::fromUtf8(c.name));
        if (c.abbreviation) {
            EXPECT_EQ(found, std::optional<QString>(QString::fromLatin1(c.abbreviation))) << c.name;
            EXPECT_EQ(client->lastErrorDescription(), QString());
        } else {
            EXPECT_FALSE(found) << c.name;
            EXPECT_EQ(client->lastErrorDescription(), QStringLiteral("Invalid state/possesion"));
        }
    }
}

TEST_F(USPSWebToolsClientTest, HolidaysComeFromTheBundleUntilReplaced)
{
    // allHolidays maps each holiday's name, year included, to a date text, and every bundled value
    // must parse in the yyyy-MM-dd format.
    const QVariantMap holidays = client->allHolidays();
    ASSERT_FALSE(holidays.isEmpty());
    EXPECT_EQ(holidays.value(QStringLiteral("Christmas Day 2026")), QVariant(QStringLiteral("2026-12-25")));
    EXPECT_EQ(holidays.value(QStringLiteral("Thanksgiving Day 2026")), QVariant(QStringLiteral("2026-11-26")));
    for (auto holiday = holidays.cbegin(); holiday != holidays.cend(); ++holiday)
        EXPECT_TRUE(QDate::fromString(holiday.value().toString(), QStringLiteral("yyyy-MM-dd")).isValid())
            << holiday.key().toStdString();
    // setAllHolidays replaces the whole map; none of the bundled names remain.
    client->setAllHolidays({{QStringLiteral("Feed Day"), QStringLiteral("2027-01-02")}});
    EXPECT_EQ(client->allHolidays(), (QVariantMap{{QStringLiteral("Feed Day"), QStringLiteral("2027-01-02")}}));
}

TEST_F(USPSWebToolsClientTest, PieceSizesMapToContainers)
{
    // sizeMap maps piece sizes to container codes; letters and large envelopes share "VARIABLE".
    const auto &map = QVUSPSCommandCenter::sizeMap();
    EXPECT_EQ(map.value(QVUSPSLetterSize), QStringLiteral("VARIABLE"));
    EXPECT_EQ(map.value(QVUSPSLargeEnvelopeSize), QStringLiteral("VARIABLE"));
    EXPECT_EQ(map.value(QVUSPSFlatRateBoxSize), QStringLiteral("FLATRATEBOX"));
    EXPECT_EQ(map.value(QVUSPSFlatRateEnvelopeSize), QStringLiteral("FLATRATEENV"));
    EXPECT_EQ(map.value(QVUSPSLargeFlatRateBoxSize), QStringLiteral("LGFLATRATEBOX"));
    EXPECT_EQ(map.value(QVUSPSSmallFlatRateBoxSize), QStringLiteral("SMFLATRATEBOX"));
    // Regional Rate Box A has no entry, so value() for it gives an empty string.
    EXPECT_FALSE(map.contains(QVUSPSRegionalRateBoxASize));
}

TEST_F(USPSWebToolsClientTest, ZonesAreForwardedToTheZoneChartClient)
{
    // No zone-chart server is set: the zone-chart client answers "-1".
    registerUSPSAddressServices();
    // The model's zone hook and the client's own method both give "-1", and the Web Tools server
    // receives nothing, so zones are never asked of it.
    EXPECT_EQ(uspsZoneFromOriginZIP(QStringLiteral("63301"), QStringLiteral("10001")), QStringLiteral("-1"));
    EXPECT_EQ(client->zoneFromOriginZIP(QStringLiteral("63301"), QStringLiteral("10001")), QStringLiteral("-1"));
    EXPECT_EQ(server.receivedCount(), 0);
    // Clearing the hooks keeps them from reaching later tests.
    setUSPSAddressServices(nullptr);
}

} // namespace
