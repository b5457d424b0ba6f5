// QVRHOLabelNumberCommandCenter, the label-number client, against the fake
// label-number service: the domestic number request and its reply (the
// number, the label texts copied into the shipment, a refusal), the confirm
// request of First-Class letters, flats and postcards, and the pricing
// levels.
#include "services/QVPostageServerAccount.h"
#include "services/QVRHOLabelNumberCommandCenter.h"

#include "FakeLabelNumberServer.h"
#include "LabelServerTestSupport.h"
#include "model/QVCountry.h"
#include "platform/NotificationCenter.h"
#include "rateengine/RateCountries.h"
#include "rateengine/RateEngine.h"

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// Fixture that runs the label-number client against a fake server, which lives as long as the
// test. Each test builds a shipment from the base fixture's domestic dictionary, sends one
// request, then inspects the XML the fake server parsed from that request.
class LabelNumberClientTest : public PostageAccountFixture
{
protected:
    // The order of steps matters. The base fixture sets up the account first. The fake server's
    // host is then stored under the label-service defaults key before the client is obtained,
    // because the tests expect requests to reach this server through that setting.
    void SetUp() override
    {
        PostageAccountFixture::SetUp();
        // A server that is not listening would make every request below fail for an unrelated
        // reason, so the setup stops here instead.
        ASSERT_TRUE(server.isListening());
        UserDefaults::standardUserDefaults().setString(server.host(), QVLabelServiceServerDefaultsKey);
        client = QVRHOLabelNumberCommandCenter::commandCenter();
        // Ten seconds bounds each round trip, so a stalled fake server shows up as a failed
        // request instead of a hung test.
        client->setRequestTimeoutMilliseconds(10000);
    }

    // Records the last request of each kind and answers with whatever reply was last scripted
    // through its setters.
    FakeLabelNumberServer server;
    // Obtained from commandCenter() after the host setting is written; every test reads
    // lastErrorCode and lastErrorDescription from it after a failed call.
    std::shared_ptr<QVRHOLabelNumberCommandCenter> client;
};

// Checks what the domestic number request carries, then checks what takeValuesFromLNSResponseDict
// copies from the reply into the shipment.
TEST_F(LabelNumberClientTest, ADomesticPieceGetsItsNumberAndLabelTexts)
{
    QVShipment shipment(domesticShipmentDictionary());
    // Signature confirmation is chosen, so the request must carry the signature elements and no
    // DeliveryConfirmation element.
    shipment.setObject(QStringLiteral("QVUSPSeSignatureConfirmation"),
                       QStringLiteral("QVUSPSShipmentConfirmationServiceKey"));
    // Classification 2 with the cubic flag is expected to become Pricing CommercialPlusCubic, the
    // same pair the pricing table test checks.
    shipment.setObject(2, QStringLiteral("QVUSPSShipmentRateClassificationKey"));
    shipment.setObject(true, QStringLiteral("QVUSPSShipmentCubicPricingKey"));
    shipment.setObject(QStringLiteral("QVUSPSLargeFlatRateVideoBoxSize"), QStringLiteral("QVUSPSShipmentSizeKey"));
    // Delivery days and banner are seeded so the test can see the reply's zero days and empty
    // Banner remove them from the shipment, instead of leaving the old values.
    shipment.setObject(QStringLiteral("0"), QVUSPSShipmentDeliveryDaysKey);
    shipment.setObject(QStringLiteral("OLD BANNER"), QVUSPSShipmentDisplayLabelBannerKey);
    // Scripted success: status 0 with the number, a spaced display form, an empty banner, an RDC
    // value and zero delivery days.
    server.setPicNumberReply("<Status>0</Status><LabelNumber>9405511899223197428490</LabelNumber>"
                             "<BarcodeNumber>420972019405511899223197428490</BarcodeNumber>"
                             "<DisplayLabelNumber>9405 5118 9922 3197 4284 90</DisplayLabelNumber><Banner></Banner>"
                             "<MailerID>899223197</MailerID><RDC>R0042</RDC><DeliveryTimeDays>0</DeliveryTimeDays>");
    QVariantMap reply;
    // Fills reply with the parsed response and returns the number as an optional that is empty on
    // failure.
    const auto number = client->domesticLabelNumberAndResponse(&reply, shipment);
    // When no number comes back, the client's error description is streamed so the failure shows
    // the reason.
    ASSERT_TRUE(number) << client->lastErrorDescription().toStdString();
    EXPECT_EQ(*number, QStringLiteral("9405511899223197428490"));

    // The fake server's parse of the request body is what the client actually serialized from the
    // shipment.
    const auto document = server.lastPicNumberRequest();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->name, QStringLiteral("PicNumberRequest"));
    // Money is written with two decimals, as in 25.00 and 0.00. The recipient's name appears as
    // ToCompany with ToName empty, the same placement the international test shows for an address
    // without a company.
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("LabelNumberSource"), QStringLiteral("Tolvane")},
        {QStringLiteral("AccountID"), QStringLiteral("1234567")},
        {QStringLiteral("MailClass"), QStringLiteral("Priority")},
        {QStringLiteral("Pricing"), QStringLiteral("CommercialPlusCubic")},
        {QStringLiteral("Container"), QStringLiteral("Parcel")},
        {QStringLiteral("Machinable"), QStringLiteral("false")},
        {QStringLiteral("DeclaredValue"), QStringLiteral("25.00")},
        {QStringLiteral("Postage"), QStringLiteral("0.00")},
        {QStringLiteral("FromCity"), QStringLiteral("OFallon")},
        {QStringLiteral("FromState"), QStringLiteral("MO")},
        {QStringLiteral("FromAddress1"), QStringLiteral("1 Main St")},
        {QStringLiteral("ToName"), QString()},
        {QStringLiteral("ToCompany"), QStringLiteral("Bob Receiver")},
        {QStringLiteral("ToCity"), QStringLiteral("Portland")},
        {QStringLiteral("POZipCode"), QStringLiteral("63366")},
        {QStringLiteral("SignatureConfirmation"), QStringLiteral("true")},
        {QStringLiteral("SignatureConfirmationFee"), QStringLiteral("0.00")},
        {QStringLiteral("ComputeRDC"), QStringLiteral("true")},
    };
    // Each mismatch is tagged with its element name, so a failure names the field.
    for (const auto &[name, text] : expected)
        EXPECT_EQ(document->childText(name), text) << name.toStdString();
    // No shipment items means no CustomsInfo block.
    EXPECT_EQ(document->childCount(QStringLiteral("DeliveryConfirmation")), 0);
    EXPECT_EQ(document->childCount(QStringLiteral("CustomsInfo")), 0);
    // The body is posted form-urlencoded as UTF-8; this is checked on the raw HTTP request the
    // fake recorded.
    EXPECT_EQ(server.http().lastRequest().header("Content-Type"),
              QByteArray("application/x-www-form-urlencoded; charset=utf-8"));

    // Copies PIC, display number and RDC from the reply map. An empty Banner and zero
    // DeliveryTimeDays leave those keys unset instead of keeping the seeded values.
    takeValuesFromLNSResponseDict(shipment, reply);
    EXPECT_EQ(shipment.objectForKey(QVUSPSShipmentPICKey).toString(), QStringLiteral("9405511899223197428490"));
    EXPECT_EQ(shipment.objectForKey(QVUSPSShipmentDisplayLabelNumberKey).toString(),
              QStringLiteral("9405 5118 9922 3197 4284 90"));
    EXPECT_EQ(shipment.objectForKey(QVUSPSShipmentRDCKey).toString(), QStringLiteral("R0042"));
    EXPECT_FALSE(shipment.objectForKey(QVUSPSShipmentDisplayLabelBannerKey).isValid());
    EXPECT_FALSE(shipment.objectForKey(QVUSPSShipmentDeliveryDaysKey).isValid());
}

// A CustomsInfo block appears once the shipment has items. Its texts fall back to defaults until
// the content type and its description are set.
TEST_F(LabelNumberClientTest, CustomsItemsAddTheCustomsBlock)
{
    QVShipment shipment(domesticShipmentDictionary());
    shipment.setObject(QVariantList{QVariantMap{{QStringLiteral("description"), QStringLiteral("Book")}}},
                       QVShipmentItemsKey);
    // Minimal success reply; only the presence of the number matters here.
    server.setPicNumberReply("<Status>0</Status><LabelNumber>9405</LabelNumber>");
    // A null reply map is accepted when the caller needs only the number.
    ASSERT_TRUE(client->domesticLabelNumberAndResponse(nullptr, shipment));
    auto document = server.lastPicNumberRequest();
    ASSERT_TRUE(document);
    const XmlElement *customs = document->child(QStringLiteral("CustomsInfo"));
    ASSERT_TRUE(customs);
    // With no content type set, both type and explanation are Other and undeliverable pieces
    // return to sender.
    EXPECT_EQ(customs->childText(QStringLiteral("ContentsType")), QStringLiteral("Other"));
    EXPECT_EQ(customs->childText(QStringLiteral("ContentsExplanation")), QStringLiteral("Other"));
    EXPECT_EQ(customs->childText(QStringLiteral("NonDeliveryOption")), QStringLiteral("ReturnToSender"));
    // The explanation is taken from the other-description key, and the type from the content-type
    // key.
    shipment.setObject(QStringLiteral("Gift"), QVUSPSShipmentCustomsFormContentTypeKey);
    shipment.setObject(QStringLiteral("Birthday present"), QVUSPSShipmentCustomsFormContentTypeOtherDescriptionKey);
    ASSERT_TRUE(client->domesticLabelNumberAndResponse(nullptr, shipment));
    document = server.lastPicNumberRequest();
    ASSERT_TRUE(document);
    customs = document->child(QStringLiteral("CustomsInfo"));
    ASSERT_TRUE(customs);
    EXPECT_EQ(customs->childText(QStringLiteral("ContentsType")), QStringLiteral("Gift"));
    EXPECT_EQ(customs->childText(QStringLiteral("ContentsExplanation")), QStringLiteral("Birthday present"));
}

// Three failures that each give no number: an error status, a truncated body, and status 0 without
// a number. Each leaves the client's error fields in a different state.
TEST_F(LabelNumberClientTest, ARefusalOrAnUnreadableReplyGivesNoNumber)
{
    QVShipment shipment(domesticShipmentDictionary());
    server.setPicNumberReply("<Status>12</Status><ErrorMessage>Invalid ZIP code</ErrorMessage>");
    QVariantMap reply{{QStringLiteral("untouched"), true}};
    EXPECT_FALSE(client->domesticLabelNumberAndResponse(&reply, shipment));
    // The code comes from Status and the description from ErrorMessage.
    EXPECT_EQ(client->lastErrorCode(), QStringLiteral("12"));
    EXPECT_EQ(client->lastErrorDescription(), QStringLiteral("Invalid ZIP code"));
    EXPECT_TRUE(reply.contains(QStringLiteral("untouched")));
    // The raw reply bypasses setPicNumberReply to send an unclosed document with HTTP 200. A parse
    // failure gives no code but still sets a description.
    server.http().setReply(kPicNumberPath, ScriptedReply::text(200, "<LabelNumberResponse><Status>0"));
    EXPECT_FALSE(client->domesticLabelNumberAndResponse(nullptr, shipment));
    EXPECT_TRUE(client->lastErrorCode().isEmpty());
    EXPECT_FALSE(client->lastErrorDescription().isEmpty());
    // Status 0 without a number: nothing, both fields empty.
    server.setPicNumberReply("<Status>0</Status>");
    EXPECT_FALSE(client->domesticLabelNumberAndResponse(nullptr, shipment));
    EXPECT_TRUE(client->lastErrorCode().isEmpty());
    EXPECT_TRUE(client->lastErrorDescription().isEmpty());
}

// The confirm request for First-Class pieces: MailType by size, the eleven-digit destination ZIP,
// the D-U-N-S element and the error reply form.
TEST_F(LabelNumberClientTest, ConfirmNumbersForFirstClassLettersFlatsAndPostcards)
{
    QVShipment shipment(domesticShipmentDictionary());
    shipment.setObject(QStringLiteral("QVUSPSFirstClassMail"), QStringLiteral("QVUSPSShipmentRateClassKey"));
    // One reply serves every size below, because only the request is under test.
    server.setConfirmReply("<ConfirmNumber>00000000000000001234567</ConfirmNumber>");
    // Size key to expected MailType. Postcards give PC, letters LT, large envelopes FL, and the
    // regular size gives an empty MailType.
    struct Case {
        const char *size;
        const char *mailType;
    } cases[] = {{"QVUSPSPostcardSize", "PC"},
                 {"QVUSPSLetterSize", "LT"},
                 {"QVUSPSLargeEnvelopeSize", "FL"},
                 {"QVUSPSRegularSize", ""}};
    // The same shipment is reused, and only its size changes on each pass.
    for (const Case &c : cases) {
        shipment.setObject(QString::fromLatin1(c.size), QStringLiteral("QVUSPSShipmentSizeKey"));
        const auto number = client->confirmNumberAndResponse(nullptr, shipment);
        ASSERT_TRUE(number) << c.size;
        EXPECT_EQ(*number, QStringLiteral("00000000000000001234567"));
        const auto document = server.lastConfirmRequest();
        ASSERT_TRUE(document);
        EXPECT_EQ(document->name, QStringLiteral("ConfirmRequest"));
        // AccountID goes in an attribute of the root element here, not in a child element as in
        // the PIC requests.
        EXPECT_EQ(document->attributes.value(QStringLiteral("AccountID")), QStringLiteral("1234567"));
        const XmlElement *item = document->child(QStringLiteral("ConfirmItem"));
        ASSERT_TRUE(item);
        // The item's ID attribute is expected to be exactly the literal shown.
        EXPECT_EQ(item->attributes.value(QStringLiteral("ID")), QStringLiteral("TfM"));
        // First-Class mail maps to FC; the Priority case after the loop shows another class leaves
        // the text empty.
        EXPECT_EQ(item->childText(QStringLiteral("MailClass")), QStringLiteral("FC"));
        EXPECT_EQ(item->childText(QStringLiteral("MailType")), QString::fromLatin1(c.mailType));
        EXPECT_EQ(item->childText(QStringLiteral("MailFromZipcode")), QStringLiteral("63366"));
        // ZIP5, ZIP4 and delivery point run together.
        EXPECT_EQ(item->childText(QStringLiteral("MailToZipcode")), shipment.toAddress().lossyZIP11());
        // Guards against an empty ZIP11 making the equality above pass trivially: the value must
        // begin with ZIP5 plus ZIP4.
        EXPECT_TRUE(item->childText(QStringLiteral("MailToZipcode")).startsWith(QStringLiteral("972011234")));
    }
    // A rate class other than First-Class still sends a MailClass element, but with empty text.
    shipment.setObject(QStringLiteral("QVUSPSPriorityMail"), QStringLiteral("QVUSPSShipmentRateClassKey"));
    ASSERT_TRUE(client->confirmNumberAndResponse(nullptr, shipment));
    EXPECT_EQ(server.lastConfirmRequest()->child(QStringLiteral("ConfirmItem"))->childText(QStringLiteral("MailClass")),
              QString());

    // The sender's D-U-N-S number: empty while the setting is not made, else
    // the setting.
    for (const char *setting : {"", "123456789"}) {
        // The empty string is skipped, so the first pass runs with the D-U-N-S setting never made.
        if (*setting)
            UserDefaults::standardUserDefaults().setString(QString::fromLatin1(setting), QVCustomerDUNSDefaultsKey);
        ASSERT_TRUE(client->confirmNumberAndResponse(nullptr, shipment));
        // The request is kept while its item is read.
        const std::optional<XmlElement> request = server.lastConfirmRequest();
        ASSERT_TRUE(request);
        const XmlElement *item = request->child(QStringLiteral("ConfirmItem"));
        ASSERT_TRUE(item);
        // The element is sent exactly once even when the setting is empty.
        EXPECT_EQ(item->childCount(QStringLiteral("CustomerDUNS")), 1);
        EXPECT_EQ(item->childText(QStringLiteral("CustomerDUNS")), QString::fromLatin1(setting));
    }

    // Confirm errors come back as ErrorCode and ErrorMessage, not as Status; the code is read as
    // text exactly as sent.
    server.setConfirmReply("<ErrorCode>-2147219401</ErrorCode><ErrorMessage>Invalid weight</ErrorMessage>");
    QVariantMap reply;
    EXPECT_FALSE(client->confirmNumberAndResponse(&reply, shipment));
    EXPECT_EQ(client->lastErrorCode(), QStringLiteral("-2147219401"));
    EXPECT_EQ(client->lastErrorDescription(), QStringLiteral("Invalid weight"));
    // On failure the caller's map stays empty.
    EXPECT_TRUE(reply.isEmpty());
}

// Express requests send each delivery option as a true or false element. They leave out several
// domestic elements and map the video box to the same container name as the international request.
TEST_F(LabelNumberClientTest, ExpressMailSendsItsDeliveryOptionsAsBooleans)
{
    QVShipment shipment(domesticShipmentDictionary());
    shipment.setObject(QStringLiteral("QVUSPSExpressMail"), QStringLiteral("QVUSPSShipmentRateClassKey"));
    shipment.setObject(QStringLiteral("QVUSPSLargeFlatRateVideoBoxSize"), QStringLiteral("QVUSPSShipmentSizeKey"));
    shipment.setObject(2, QStringLiteral("QVUSPSShipmentRateClassificationKey"));
    shipment.setObject(true, QStringLiteral("QVUSPSShipmentCubicPricingKey"));
    // Certified Mail is chosen so the test can show that express requests leave it and its fee
    // out.
    shipment.setObject(QVariantList{QStringLiteral("QVUSPSCertifiedMailService")},
                       QStringLiteral("QVUSPSShipmentOptionalServicesKey"));
    server.setPicNumberReply("<Status>0</Status><LabelNumber>EA123456789US</LabelNumber>");
    // In every case WaiverOfSignature is the inverse of SignatureService, and NoDeliverySaturday
    // is the inverse of the Saturday option. With no options, the result is no signature, a waiver
    // and no Saturday delivery.
    struct Case {
        QVariantMap options;
        const char *signature, *waiver, *noSaturday, *sunday, *holiday;
    } cases[] = {
        {{}, "false", "true", "true", "false", "false"},
        {{{QStringLiteral("QVUSPSShipmentExpressMailSignatureRequiredKey"), true}},
         "true",
         "false",
         "true",
         "false",
         "false"},
        {{{QStringLiteral("QVUSPSShipmentExpressMailSaturdayDeliveryKey"), true},
          {QStringLiteral("QVUSPSShipmentExpressMailSundayDeliveryKey"), true},
          {QStringLiteral("QVUSPSShipmentExpressMailHolidayDeliveryKey"), true}},
         "false",
         "true",
         "false",
         "true",
         "true"},
    };
    for (const Case &c : cases) {
        // An empty case removes the options key, so that pass sees no options at all and none
        // carry over from a previous pass.
        if (c.options.isEmpty())
            shipment.removeObjectForKey(QStringLiteral("QVUSPSShipmentExpressMailOptionsKey"));
        else
            shipment.setObject(c.options, QStringLiteral("QVUSPSShipmentExpressMailOptionsKey"));
        // The returned optional is compared directly with the expected number; an empty result
        // makes the comparison fail.
        ASSERT_EQ(client->expressLabelNumberAndResponse(nullptr, shipment), QStringLiteral("EA123456789US"));
        const auto document = server.lastExpressRequest();
        ASSERT_TRUE(document);
        EXPECT_EQ(document->name, QStringLiteral("ExpressMailNumberRequest"));
        EXPECT_EQ(document->childText(QStringLiteral("SignatureService")), QString::fromLatin1(c.signature));
        EXPECT_EQ(document->childText(QStringLiteral("WaiverOfSignature")), QString::fromLatin1(c.waiver));
        EXPECT_EQ(document->childText(QStringLiteral("NoDeliverySaturday")), QString::fromLatin1(c.noSaturday));
        EXPECT_EQ(document->childText(QStringLiteral("SundayDelivery")), QString::fromLatin1(c.sunday));
        EXPECT_EQ(document->childText(QStringLiteral("HolidayDelivery")), QString::fromLatin1(c.holiday));
        // No mail class, machinable flag or Certified Mail; the video box as it is.
        for (const char *absent : {"MailClass", "Machinable", "CertifiedMail", "CertifiedMailFee"})
            EXPECT_EQ(document->childCount(QString::fromLatin1(absent)), 0) << absent;
        EXPECT_EQ(document->childText(QStringLiteral("Container")), QStringLiteral("LargeVideoFlatRateBox"));
        // The shipment has classification 2 with the cubic flag, yet express pricing is expected
        // as CommercialPlus without Cubic.
        EXPECT_EQ(document->childText(QStringLiteral("Pricing")), QStringLiteral("CommercialPlus"));
        EXPECT_EQ(document->childText(QStringLiteral("FromCity")), QStringLiteral("OFallon"));
    }
}

// International request: the country code, address lines split into city and street lines, phone
// digits, the customs block, and the fallbacks for a short address.
TEST_F(LabelNumberClientTest, AnInternationalPieceSendsItsAddressLinesAndTheCustomsBlock)
{
    // The country names of the shipped table.
    InitializeRE("", "01/27/2014");
    // The loader is expected to return 1 for the shipped file.
    ASSERT_EQ(LoadCountry2013FileAtPath(TOLVANE_SOURCE_DIR "/resources/country2013.dat"), 1);
    // Announces the new country list; the client's country lookup is expected to see the loaded
    // table after this.
    NotificationCenter::defaultCenter().post(QVCountryListDidChangeNotification);
    QVariantMap dictionary = domesticShipmentDictionary();
    // The last line before the country gives the city with its digits dropped, leaving "Castries "
    // with its space. The line above it becomes ToAddress1 and the first line ToAddress2. Phone +1
    // (758) 452-1234 is sent as 7584521234.
    dictionary.insert(QVShipmentToAddressKey,
                      addressMap({{QVAddressNameKey, QStringLiteral("Marie Joseph")},
                                  {QVAddressInternationalAddressLinesKey,
                                   QStringList{QStringLiteral("Harbour House"), QStringLiteral("12 Bay St"),
                                               QStringLiteral("Castries 4021")}},
                                  {QVAddressCountryKey, QStringLiteral("Saint Lucia")},
                                  {QVAddressPhoneKey, QStringLiteral("+1 (758) 452-1234")},
                                  {QVAddressEmailKey, QStringLiteral("marie@example.com")}}));
    QVShipment shipment(dictionary);
    shipment.setObject(QStringLiteral("QVUSPSIntlPriorityMailIntl"), QStringLiteral("QVUSPSShipmentRateClassKey"));
    shipment.setObject(QStringLiteral("QVUSPSLargeFlatRateVideoBoxSize"), QStringLiteral("QVUSPSShipmentSizeKey"));
    // The customs form's sender name is sent as FromName, and FromCompany is left empty.
    shipment.setObject(QStringLiteral("Ann S. Customs"), QVUSPSShipmentCustomsFormSendersNameKey);
    shipment.setObject(QStringLiteral("Merchandise"), QVUSPSShipmentCustomsFormContentTypeKey);
    server.setPicNumberReply("<Status>0</Status><LabelNumber>CP123456789US</LabelNumber>");
    QVariantMap reply;
    // A success must also fill the reply map with the LabelNumber text.
    ASSERT_EQ(client->internationalLabelNumberAndResponse(&reply, shipment), QStringLiteral("CP123456789US"))
        << client->lastErrorDescription().toStdString();
    EXPECT_EQ(reply.value(QStringLiteral("LabelNumber")).toString(), QStringLiteral("CP123456789US"));

    const auto document = server.lastInternationalRequest();
    ASSERT_TRUE(document);
    EXPECT_EQ(document->name, QStringLiteral("InternationalPicNumberRequest"));
    // The root element carries ValidationLevel Basic as an attribute.
    EXPECT_EQ(document->attributes.value(QStringLiteral("ValidationLevel")), QStringLiteral("Basic"));
    // Postage is empty because this shipment has no price, and pricing falls to Retail.
    // ToPostalCode stays empty although the city line held digits.
    const QList<QPair<QString, QString>> expected = {
        {QStringLiteral("LabelNumberSource"), QStringLiteral("Tolvane")},
        {QStringLiteral("AccountID"), QStringLiteral("1234567")},
        {QStringLiteral("MailClass"), QStringLiteral("PriorityMailInternational")},
        {QStringLiteral("Postage"), QString()},
        {QStringLiteral("Container"), QStringLiteral("LargeVideoFlatRateBox")},
        {QStringLiteral("Pricing"), QStringLiteral("Retail")},
        {QStringLiteral("DeclaredValue"), QStringLiteral("25.00")},
        {QStringLiteral("FromName"), QStringLiteral("Ann S. Customs")},
        {QStringLiteral("FromCompany"), QString()},
        {QStringLiteral("FromCity"), QStringLiteral("OFallon")},
        {QStringLiteral("POZipCode"), QStringLiteral("63366")},
        {QStringLiteral("ToName"), QString()},
        {QStringLiteral("ToCompany"), QStringLiteral("Marie Joseph")},
        {QStringLiteral("ToCountryCode"), QStringLiteral("LC")},
        {QStringLiteral("ToCity"), QStringLiteral("Castries ")},
        {QStringLiteral("ToAddress1"), QStringLiteral("12 Bay St")},
        {QStringLiteral("ToAddress2"), QStringLiteral("Harbour House")},
        {QStringLiteral("ToPostalCode"), QString()},
        {QStringLiteral("ToPhone"), QStringLiteral("7584521234")},
        {QStringLiteral("ToEmail"), QStringLiteral("marie@example.com")},
    };
    for (const auto &[name, text] : expected)
        EXPECT_EQ(document->childText(name), text) << name.toStdString();
    // Machinable, Zone and ComputeRDC appear in domestic requests but never here.
    for (const char *absent : {"Machinable", "Zone", "ComputeRDC"})
        EXPECT_EQ(document->childCount(QString::fromLatin1(absent)), 0) << absent;
    // The marker element among the others, and the customs block last, also
    // without customs items.
    EXPECT_EQ(document->childCount(QStringLiteral("CustomsInfo")), 2);
    EXPECT_TRUE(document->childText(QStringLiteral("CustomsInfo")).contains(QStringLiteral("!!tolvane_CustomsInfo!!")));
    ASSERT_FALSE(document->children.isEmpty());
    const XmlElement &customs = document->children.last();
    EXPECT_EQ(customs.name, QStringLiteral("CustomsInfo"));
    EXPECT_EQ(customs.childText(QStringLiteral("ContentsType")), QStringLiteral("Merchandise"));
    EXPECT_EQ(customs.childText(QStringLiteral("ContentsExplanation")), QStringLiteral("Other"));
    EXPECT_EQ(customs.childText(QStringLiteral("NonDeliveryOption")), QStringLiteral("ReturnToSender"));

    // A short address: the line above the country holds only digits, the
    // name is the street line, no second street line; the shipment's total
    // is the postage.
    dictionary.insert(QVShipmentToAddressKey,
                      addressMap({{QVAddressNameKey, QStringLiteral("Marie Joseph")},
                                  {QVAddressCompanyKey, QStringLiteral("Bay Traders")},
                                  {QVAddressInternationalAddressLinesKey, QStringList{QStringLiteral("4021")}},
                                  {QVAddressCountryKey, QStringLiteral("Saint Lucia")}}));
    // A second shipment from the same base data, with a one-line address that has a company, a
    // price and an unknown rate class.
    QVShipment shortAddress(dictionary);
    // A price of 12.5 must be sent as 12.50.
    shortAddress.setObject(QStringLiteral("12.5"), QVShipmentPriceKey);
    shortAddress.setObject(QStringLiteral("NoSuchRateClass"), QStringLiteral("QVUSPSShipmentRateClassKey"));
    ASSERT_TRUE(client->internationalLabelNumberAndResponse(nullptr, shortAddress));
    const auto second = server.lastInternationalRequest();
    ASSERT_TRUE(second);
    // A line of digits only yields no city, so Unknown is sent. With a company present, the name
    // moves to ToName and the company to ToCompany.
    EXPECT_EQ(second->childText(QStringLiteral("ToCity")), QStringLiteral("Unknown"));
    EXPECT_EQ(second->childText(QStringLiteral("ToName")), QStringLiteral("Marie Joseph"));
    EXPECT_EQ(second->childText(QStringLiteral("ToCompany")), QStringLiteral("Bay Traders"));
    EXPECT_EQ(second->childText(QStringLiteral("ToCountryCode")), QStringLiteral("LC"));
    EXPECT_EQ(second->childText(QStringLiteral("Postage")), QStringLiteral("12.50"));
    // Only one address line exists, and it was used for the city check, so no second street line
    // is sent.
    EXPECT_EQ(second->childCount(QStringLiteral("ToAddress2")), 0);
    // A mail class the table does not know is left out.
    EXPECT_EQ(second->childCount(QStringLiteral("MailClass")), 0);

    // A refusal answers nothing with the status and message.
    server.setPicNumberReply("<Status>7</Status><ErrorMessage>Country not served</ErrorMessage>");
    // The first shipment is reused, so only the scripted refusal differs from the successful
    // request above.
    EXPECT_FALSE(client->internationalLabelNumberAndResponse(nullptr, shipment));
    EXPECT_EQ(client->lastErrorCode(), QStringLiteral("7"));
    EXPECT_EQ(client->lastErrorDescription(), QStringLiteral("Country not served"));
}

// The static mapping from price classification and cubic flag to the Pricing text, checked without
// a server.
TEST(LabelNumberPricing, LevelsOfThePriceClassifications)
{
    struct Case {
        int classification;
        bool cubic;
        const char *pricing;
    } cases[] = {{0, false, "Retail"},         {1, true, "CommercialBase"},
                 {2, false, "CommercialPlus"}, {2, true, "CommercialPlusCubic"},
                 {3, true, "Retail"},          {9, false, "Retail"},
                 {10, false, "NSA"},           {-4, false, "Retail"}};
    // The classification is streamed on failure, so the failing row is named.
    for (const Case &c : cases)
        EXPECT_EQ(QVRHOLabelNumberCommandCenter::pricingValueForPriceClassification(c.classification, c.cubic),
                  QString::fromLatin1(c.pricing))
            << c.classification;
}

} // namespace
