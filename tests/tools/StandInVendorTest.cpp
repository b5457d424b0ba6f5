// The stand-in vendor of make run (tools/standins), driven by the program's
// own clients from src/services with the settings the stand-ins write: the
// postage account's registers through status, purchase, indicium, reprint
// and refund; the codes for a wrong pass phrase and an unknown account and
// refusals without account data; receipts; the demo's test indicium decoded
// by zint's PDF417 and ZXingReader; the address correction on both routes;
// tracking numbers; zone charts; account information and country rules; the
// control road (off unless asked for).
#include "mailcategory/MailCategory.h"
#include "model/QVAddress.h"
#include "model/QVShipment.h"
#include "platform/Bundle.h"
#include "platform/Decimal.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "services/QVBRKLabelServerCommandCenter.h"
#include "services/QVGLZUSPSZoneChartCommandCenter.h"
#include "services/QVRHOAccountInformationCommandCenter.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOIndiciumRequest.h"
#include "services/LabelServerXML.h"
#include "services/QVRHOLabelNumberCommandCenter.h"
#include "services/QVRHOLabelServerCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "services/QVRHOStampIndiciumRequest.h"
#include "services/usps/QVGLZCommandCenter.h"
#include "services/usps/QVUSPSCommandCenter.h"
#include "model/ClientServices.h"
#include "model/ServiceHooks.h"
#include "rateengine/RateEngine.h"
#include "rates/QVShipmentPricing.h"
#include "rates/QVUSPSRateClassNames.h"

#include "../services/LabelServerTestSupport.h"
#include "BarcodeTools.h"
#include "LabelServerRequests.h"
#include "LocalHttpServer.h"
#include "StandInCountryFile.h"
#include "StandInFixture.h"
#include "ThroughChargeGate.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using namespace tolvane::test;

namespace {

const QString kFirstClass = QStringLiteral("QVUSPSFirstClassMail");
const QString kLetter = QStringLiteral("QVUSPSLetterSize");

class StandInVendorTest : public StandInFixture
{
protected:
    // The flag is passed on to StandInFixture; TheControlRoadIsClosedUnlessAskedFor shows that
    // false makes every control path answer 404.
    explicit StandInVendorTest(bool controlRoad = true) : StandInFixture(controlRoad) {}

    void TearDown() override
    {
        // Receipts can still be outstanding when a test body ends, so the wait runs before the
        // fixture's own teardown, with 10000 as the limit. The postage check skips it when there
        // is no client.
        if (postage) {
            EXPECT_TRUE(postage->waitForReceipts(10000));
        }
        StandInFixture::TearDown();
    }

    // Builds a single First-Class letter stamp request for the given dollar text and sends it
    // through the charge gate, which hands the create call its ChargeKey. For example, "0.490"
    // becomes 490 mils taken from the descending register.
    std::shared_ptr<QVRHOResponse> buyStamp(const QString &postageText)
    {
        auto request = QVRHOStampIndiciumRequest::stampRequestWithPostageAmount(Decimal::fromString(postageText),
                                                                                kFirstClass, 1, kLetter);
        return throughChargeGate([&](const ChargeKey &key) { return postage->createStampIndicium(key, request); });
    }
};

class StandInVendorWithoutControlTest : public StandInVendorTest
{
protected:
    // Passing false is what makes the control road answer 404 in this subclass's tests.
    StandInVendorWithoutControlTest() : StandInVendorTest(false) {}
};

TEST_F(StandInVendorTest, RegistersMoveWithPurchasesIndiciaReprintsAndRefunds)
{
    // A fresh demo account: return code 1 is success, and 100000 mils is the $100.00 that
    // balanceString formats.
    const auto status = postage->status();
    ASSERT_TRUE(status);
    ASSERT_EQ(status->returnCode(), 1u);
    EXPECT_EQ(status->serialNumber(), StandInServers::demoAccountNumber().toUInt());
    EXPECT_EQ(status->descendingRegister(), 100000);
    EXPECT_EQ(status->balanceString(), QStringLiteral("$100.00"));
    EXPECT_TRUE(status->isMacAccount());
    EXPECT_FALSE(status->tolvaneDotComPassword().isEmpty());

    // 25000 mils is $25.00, so the descending register goes from 100000 to 125000. The second
    // status call shows that the vendor, and not just the purchase reply, holds the new value.
    const auto bought = throughChargeGate([&](const ChargeKey &key) { return postage->postageBuy(key, 25000); });
    ASSERT_TRUE(bought);
    ASSERT_EQ(bought->returnCode(), 1u);
    EXPECT_EQ(bought->descendingRegister(), 125000);
    EXPECT_EQ(bought->transactionAmountMils(), 25000u);
    EXPECT_EQ(postage->status()->descendingRegister(), 125000);

    // The stamp moves 490 mils from the descending register to the ascending one. The control
    // register stays at their sum, 124510 + 490 = 125000.
    const auto stamp = buyStamp(QStringLiteral("0.490"));
    ASSERT_TRUE(stamp);
    ASSERT_EQ(stamp->returnCode(), 1u);
    EXPECT_EQ(stamp->piececount(), 1u);
    EXPECT_EQ(stamp->descendingRegister(), 125000 - 490);
    EXPECT_EQ(stamp->ascendingRegister(), 490);
    EXPECT_EQ(stamp->controlRegister(), 125000);
    EXPECT_EQ(stamp->shortIndicium().size(), 20);

    // Piece 1 is the stamp just bought. The reprint returns the same indicium bytes and amount,
    // bumps the piece's reprint count and leaves the balance where it was.
    const auto reprint = postage->reprintIndicium(1);
    ASSERT_TRUE(reprint);
    ASSERT_EQ(reprint->returnCode(), 1u);
    EXPECT_EQ(reprint->indicium(), stamp->indicium());
    EXPECT_EQ(reprint->transactionAmountMils(), 490u);
    EXPECT_EQ(reprint->piececount(), 1u);
    EXPECT_TRUE(reprint->returnDateTimeReprint().isValid());
    EXPECT_EQ(reprint->descendingRegister(), 125000 - 490) << "a reprint charges nothing";

    // The refund puts the 490 mils back, returning the register to 125000, and marks piece 1 as
    // refunded in the vendor's piece map.
    const auto refund = postage->electronicRefund(1);
    ASSERT_TRUE(refund);
    ASSERT_EQ(refund->returnCode(), 1u);
    EXPECT_EQ(refund->descendingRegister(), 125000);
    EXPECT_EQ(demo().pieces.value(1).refunded, true);
    EXPECT_EQ(demo().pieces.value(1).reprints, 1);

    // A second refund, a reprint of a refunded piece and an unknown piece are
    // refused, and the refusal carries no account data.
    for (const auto &refused :
         {postage->electronicRefund(1), postage->reprintIndicium(1), postage->reprintIndicium(7)}) {
        // The braced list calls the three requests left to right, so the second refund comes after
        // the first, and the reprint of piece 1 comes after it was refunded. Piece 7 was never
        // issued.
        ASSERT_TRUE(refused);
        EXPECT_NE(refused->returnCode(), 1u);
        EXPECT_EQ(refused->serialNumber(), 0u);
        EXPECT_EQ(refused->descendingRegister(), 0);
        EXPECT_TRUE(refused->name().isEmpty());
    }
    // None of the three refusals moved the vendor's register.
    EXPECT_EQ(demo().descendingRegister, 125000);
}

// The mailing log refunds a piece through the label server: the vendor
// credits the same account, once, and says why it refuses.
TEST_F(StandInVendorTest, TheLabelServersRefundCreditsThePieceOnce)
{
    // After this stamp the vendor's register is 100000 - 490 = 99510, which the refund below must
    // bring back to 100000.
    const auto stamp = buyStamp(QStringLiteral("0.490"));
    ASSERT_TRUE(stamp);
    ASSERT_EQ(stamp->returnCode(), 1u);
    ASSERT_EQ(demo().descendingRegister, 100000 - 490);
    const auto labelServer = QVRHOLabelServerCommandCenter::commandCenter();
    // Returns the RefundStatus and RefundStatusMessage text from the label server's XML reply,
    // whatever namespace prefix it uses. When there is no reply it records a failure together with
    // the client's error and returns two empty strings, so the comparisons that follow also fail.
    const auto refund = [&](unsigned piece) {
        const std::optional<QVXMLDocument> reply = labelServer->electronicRefundPieceCount(piece);
        EXPECT_TRUE(reply) << labelServer->lastErrorDescription().toStdString();
        return reply ? std::make_pair(qv_stringForAnyPrefixXPath(*reply, QStringLiteral("//*:RefundStatus")),
                                      qv_stringForAnyPrefixXPath(*reply, QStringLiteral("//*:RefundStatusMessage")))
                     : std::make_pair(QString(), QString());
    };
    EXPECT_EQ(refund(1).first, QStringLiteral("APPROVED"));
    EXPECT_EQ(demo().descendingRegister, 100000);
    EXPECT_TRUE(demo().pieces.value(1).refunded);

    // Refused, with the reason, and nothing credited.
    const auto again = refund(1);
    EXPECT_EQ(again.first, QStringLiteral("DENIED"));
    EXPECT_TRUE(again.second.contains(QStringLiteral("refunded before"))) << again.second.toStdString();
    const auto unknown = refund(7);
    EXPECT_EQ(unknown.first, QStringLiteral("DENIED"));
    EXPECT_TRUE(unknown.second.contains(QStringLiteral("no such piece"))) << unknown.second.toStdString();
    // A wrong pass phrase is refused as the account's requests are.
    postage->setPassword(QStringLiteral("not the phrase"));
    EXPECT_NE(refund(1).first, QStringLiteral("APPROVED"));
    postage->setPassword(StandInServers::demoPassPhrase());
    EXPECT_EQ(demo().descendingRegister, 100000);
}

TEST_F(StandInVendorTest, AnIndiciumLargerThanTheBalanceIsRefusedAndChargesNothing)
{
    // 100.010 dollars is 100010 mils, one mil over the 100000 balance. The vendor must refuse it,
    // record no piece, and take nothing.
    const auto refused = buyStamp(QStringLiteral("100.010"));
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->returnCode(), 1u);
    EXPECT_EQ(refused->descendingRegister(), 0);
    EXPECT_EQ(demo().descendingRegister, 100000);
    EXPECT_EQ(demo().pieceCount, 0u);
}

TEST_F(StandInVendorTest, AWrongPassPhraseAndAnUnknownAccountGetTheirCodesAndNoAccountData)
{
    // The expected codes are 507 for the demo account with a wrong phrase and 101 for an account
    // number the vendor does not hold.
    const struct {
        QString account;
        QString passPhrase;
        quint32 code;
    } cases[] = {
        {StandInServers::demoAccountNumber(), QStringLiteral("not the pass phrase"), 507},
        {QStringLiteral("7999999"), StandInServers::demoPassPhrase(), 101},
    };
    for (const auto &c : cases) {
        // Changes the client's credentials for every later call in this test. Both cases set them,
        // so the order of the cases does not matter.
        postage->setUseridAndPassword(c.account, c.passPhrase);
        const auto reply = postage->status();
        ASSERT_TRUE(reply) << c.code;
        EXPECT_EQ(reply->returnCode(), c.code);
        EXPECT_EQ(postage->lastErrorCode(), QString::number(c.code));
        EXPECT_EQ(reply->serialNumber(), 0u);
        EXPECT_EQ(reply->descendingRegister(), 0);
        EXPECT_TRUE(reply->tolvaneDotComPassword().isEmpty());
        // A refused status must not become the client's last valid status.
        EXPECT_FALSE(postage->lastValidStatusResponse());
    }
}

TEST_F(StandInVendorTest, APassPhraseChangeTakesEffect)
{
    // The change is made on the vendor only. The client keeps the old phrase until setPassword,
    // which is why the next status gets 507.
    const auto changed = postage->changePasswordTo(QStringLiteral("a new phrase"));
    ASSERT_TRUE(changed);
    ASSERT_EQ(changed->returnCode(), 1u);
    EXPECT_EQ(postage->status()->returnCode(), 507u) << "the old pass phrase no longer opens the account";
    postage->setPassword(QStringLiteral("a new phrase"));
    EXPECT_EQ(postage->status()->returnCode(), 1u);
}

TEST_F(StandInVendorTest, ReceiptsOfStampsAndShipmentsAreKeptWithTheirPiece)
{
    // The reference ID ties the stamp's receipt to the piece. Piece 1 is this stamp and piece 2 is
    // the shipment below.
    auto stampRequest =
        QVRHOStampIndiciumRequest::stampRequestWithPostageAmount(Decimal::fromString("0.490"), kFirstClass, 1, kLetter);
    stampRequest->setReferenceID(QStringLiteral("sheet-1"));
    ASSERT_EQ(throughChargeGate([&](const ChargeKey &key) {
                  return postage->createStampIndicium(key, stampRequest);
              })->returnCode(),
              1u);

    QVShipment shipment(domesticShipmentDictionary());
    // Gives the shipment a tracking number, and the 12.65 total becomes 12650 mils, so the
    // register should read 100000 - 490 - 12650 = 86860.
    shipment.setObject(QStringLiteral("9400100000000000000017"), QStringLiteral("QVUSPSShipmentPICKey"));
    shipment.setTotalPrice(Decimal::fromString("12.65"));
    const auto piece = throughChargeGate([&](const ChargeKey &key) {
        return postage->createIndicium(key, QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment));
    });
    ASSERT_TRUE(piece);
    ASSERT_EQ(piece->returnCode(), 1u);
    EXPECT_EQ(piece->descendingRegister(), 100000 - 490 - 12650);
    // Receipts reach the vendor separately from the indicium replies, so the counts are only read
    // once all of them have arrived.
    ASSERT_TRUE(postage->waitForReceipts(10000));

    EXPECT_EQ(demo().pieces.value(1).receipts, 1);
    EXPECT_EQ(demo().pieces.value(2).receipts, 1);
    // The destination ZIP5 stored for piece 2 comes from the shipment's dictionary.
    EXPECT_EQ(demo().pieces.value(2).toZip5, QByteArray("97201"));
    EXPECT_TRUE(demo().pieces.value(1).stamp);

    // The reprint answers the piece's destination ZIP5 for the client's check.
    const auto reprint = postage->reprintIndicium(2);
    ASSERT_TRUE(reprint);
    EXPECT_TRUE(reprint->referenceID().startsWith(QStringLiteral("97201")));
}

TEST_F(StandInVendorTest, TheTestIndiciumDecodesAndSaysItIsNotPostage)
{
    // Skips rather than fails on machines without the two barcode tools.
    if (!haveProgram(QStringLiteral("zint")) || !haveProgram(QStringLiteral("ZXingReader")))
        GTEST_SKIP() << "zint or ZXingReader is missing";
    const auto reply = buyStamp(QStringLiteral("0.490"));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->returnCode(), 1u);
    const QByteArray indicium = reply->indicium();
    // The full indicium is the payload that zint encodes with --binary, byte for byte.
    ASSERT_EQ(indicium.size(), 98);

    QTemporaryDir folder;
    const QString data = folder.filePath(QStringLiteral("indicium.bin"));
    const QString picture = folder.filePath(QStringLiteral("indicium.png"));
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(indicium);
    file.close();
    QByteArray out;
    QString error;
    // zint writes a PNG from the raw bytes in the file. Symbology 55 is zint's PDF417, and the
    // same folder and out/error buffers are reused by every later tool call.
    ASSERT_TRUE(runTool(QStringLiteral("zint"),
                        {QStringLiteral("-b"), QStringLiteral("55"), QStringLiteral("--binary"), QStringLiteral("-i"),
                         data, QStringLiteral("-o"), picture},
                        &out, &error))
        << error.toStdString();
    // ZXingReader prints what it decoded to out, and the two phrases checked next must be in that
    // text.
    ASSERT_TRUE(runTool(QStringLiteral("ZXingReader"), {picture}, &out, &error)) << error.toStdString();
    EXPECT_TRUE(out.contains("TOLVANE DEMO TEST INDICIUM - NOT POSTAGE")) << out.toStdString();
    EXPECT_TRUE(out.contains("ACCT 7000001 PIECE 1 MILS 490")) << out.toStdString();

    // A stamp carries the short indicium in a 12 x 36 Data Matrix.
    if (!haveProgram(QStringLiteral("dmtxread")))
        return;
    const QByteArray shortIndicium = reply->shortIndicium();
    ASSERT_EQ(shortIndicium.size(), 20);
    QFile stampData(data);
    // Truncate makes the 20-byte short indicium replace the 98 bytes written earlier, so nothing
    // of the old payload is left at the end of the file.
    ASSERT_TRUE(stampData.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stampData.write(shortIndicium);
    stampData.close();
    // Symbology 71 is zint's Data Matrix, with --vers selecting the size the comment above gives.
    // The scale and quiet zones give the reader a clean margin.
    ASSERT_TRUE(runTool(QStringLiteral("zint"),
                        {QStringLiteral("-b"), QStringLiteral("71"), QStringLiteral("--vers=28"),
                         QStringLiteral("--binary"), QStringLiteral("--scale=4"), QStringLiteral("--quietzones"),
                         QStringLiteral("-i"), data, QStringLiteral("-o"), picture},
                        &out, &error))
        << error.toStdString();
    // -N1 tells dmtxread to stop after the first symbol, so out holds only that symbol's bytes.
    ASSERT_TRUE(runTool(QStringLiteral("dmtxread"), {QStringLiteral("-N1"), picture}, &out, &error))
        << error.toStdString();
    // The decoded bytes must equal the short indicium exactly, not just contain it.
    EXPECT_EQ(out, shortIndicium);
}

TEST_F(StandInVendorTest, AddressCorrectionAnswersConfirmedInexactAndRefusedOnBothRoutes)
{
    // Code 31 is expected for complete addresses, including a military APO one; 22 for a missing
    // house number or an unknown state; and 0 for a missing ZIP, no street, or a foreign address.
    const struct {
        const char *text;
        int code;
    } cases[] = {
        {"1600 Pennsylvania Ave NW\nWashington DC 20500", 31},
        {"Bob Receiver\n22 Elm Ave\nApt 3\nPortland OR 97201-1234", 31},
        {"PSC 1234 Box 5678\nAPO AE 09012", 31},
        {"Elm Avenue\nPortland OR 97201", 22},
        {"22 Elm Ave\nPortland XX 97201", 22},
        {"22 Elm Ave\nPortland OR", 0},
        {"Portland OR 97201", 0},
        {"10 Downing Street\nLondon SW1A 2AA", 0},
    };
    auto glz = QVGLZCommandCenter::commandCenter();
    glz->setRequestTimeoutMilliseconds(10000);
    // Each case runs on both routes, picked by the V1 defaults key. The loop ends with the older
    // route still selected, and the confirmed check after it runs on that route.
    for (const bool older : {false, true}) {
        UserDefaults::standardUserDefaults().setBool(older, QVGLZUseV1DefaultsKey);
        for (const auto &c : cases) {
            const auto address = glz->standardizedAddressWithString(QString::fromUtf8(c.text), true);
            // Even a refused address returns an object; only the error code tells the three
            // outcomes apart.
            ASSERT_TRUE(address) << c.text << ": " << glz->lastErrorDescription().toStdString();
            EXPECT_EQ(glz->lastErrorCode().toInt(), c.code) << c.text << (older ? " (older route)" : "");
            if (c.code == 31) {
                EXPECT_FALSE(address->ZIP5().isEmpty()) << c.text;
            }
        }
    }
    // The same input with its ZIP4 must come back upper-cased and split into street, city, state,
    // ZIP5 and ZIP4.
    const auto confirmed =
        glz->standardizedAddressWithString(QStringLiteral("22 Elm Ave\nPortland OR 97201-1234"), true);
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(confirmed->street(), QStringLiteral("22 ELM AVE"));
    EXPECT_EQ(confirmed->city(), QStringLiteral("PORTLAND"));
    EXPECT_EQ(confirmed->state(), QStringLiteral("OR"));
    EXPECT_EQ(confirmed->ZIP5(), QStringLiteral("97201"));
    EXPECT_EQ(confirmed->ZIP4(), QStringLiteral("1234"));
}

TEST_F(StandInVendorTest, LabelNumbersAreDistinctTrackingNumbersWithTheirCheckDigit)
{
    auto numbers = QVRHOLabelNumberCommandCenter::commandCenter();
    numbers->setRequestTimeoutMilliseconds(10000);
    const QVShipment shipment(domesticShipmentDictionary());
    QVariantMap reply;
    // The first call asks for the reply map and the second passes nullptr, so this covers both
    // ways of calling.
    const auto first = numbers->domesticLabelNumberAndResponse(&reply, shipment);
    const auto second = numbers->domesticLabelNumberAndResponse(nullptr, shipment);
    ASSERT_TRUE(first && second) << numbers->lastErrorDescription().toStdString();
    EXPECT_NE(*first, *second);
    for (const QString &number : {*first, *second}) {
        ASSERT_EQ(number.size(), 22);
        // Mod-10 check: the first 21 digits are weighted from the right with 3, 1, 3, and so on.
        // With a weighted sum of 57 the check digit is (10 - 7) % 10 = 3, and with 60 it is (10 -
        // 0) % 10 = 0.
        int sum = 0;
        for (int i = 20; i >= 0; --i)
            sum += number[i].digitValue() * ((20 - i) % 2 == 0 ? 3 : 1);
        EXPECT_EQ(number[21].digitValue(), (10 - sum % 10) % 10) << number.toStdString();
    }
    // The reply's barcode number is "42097201", which carries the shipment's destination ZIP
    // 97201, followed by the first tracking number.
    EXPECT_EQ(reply.value(QStringLiteral("BarcodeNumber")).toString(), QStringLiteral("42097201") + *first);

    // A confirmation number from the same service only needs to be at least 20 characters long.
    const auto confirm = numbers->confirmNumberAndResponse(nullptr, shipment);
    ASSERT_TRUE(confirm) << numbers->lastErrorDescription().toStdString();
    EXPECT_GE(confirm->size(), 20);
}

// The mailing log tracks a piece through USPS Web Tools: a number the
// stand-ins issued is known (awaited, not delivered), any other is not.
TEST_F(StandInVendorTest, TrackingKnowsTheNumbersItIssued)
{
    auto numbers = QVRHOLabelNumberCommandCenter::commandCenter();
    numbers->setRequestTimeoutMilliseconds(10000);
    const auto issued = numbers->domesticLabelNumberAndResponse(nullptr, QVShipment(domesticShipmentDictionary()));
    ASSERT_TRUE(issued) << numbers->lastErrorDescription().toStdString();
    const auto usps = QVUSPSCommandCenter::commandCenter();
    usps->setRequestTimeoutMilliseconds(10000);
    // Takes TrackResponse, then TrackInfo, from the parsed reply. A missing reply gives an empty
    // map, so the checks that follow fail instead of crashing.
    const auto info = [](const std::optional<QVariantMap> &reply) {
        return reply ? reply->value(QStringLiteral("TrackResponse")).toMap().value(QStringLiteral("TrackInfo")).toMap()
                     : QVariantMap();
    };

    const QVariantMap summary = info(usps->trackResponseForID(*issued));
    ASSERT_FALSE(summary.isEmpty()) << usps->lastErrorDescription().toStdString();
    EXPECT_FALSE(summary.contains(QStringLiteral("Error")));
    EXPECT_TRUE(summary.value(QStringLiteral("TrackSummary")).toString().contains(*issued));
    // The field-level reply nests TrackSummary as a map with an Event text, and the client must
    // classify that event as not yet delivered.
    const QVariantMap detailed = info(usps->trackFieldResponseForID(*issued));
    const QString event =
        detailed.value(QStringLiteral("TrackSummary")).toMap().value(QStringLiteral("Event")).toString();
    EXPECT_FALSE(event.isEmpty());
    EXPECT_EQ(usps->deliveryStatusForTrackEvent(event), QVShipmentUndeliveredStatus);

    const QString unknown = QStringLiteral("9400100000000000000000");
    // Makes sure the made-up number cannot be the one just issued, so the error answers below
    // really are for an unknown number.
    ASSERT_NE(*issued, unknown);
    for (const QVariantMap &answer :
         {info(usps->trackResponseForID(unknown)), info(usps->trackFieldResponseForID(unknown))})
        EXPECT_FALSE(
            answer.value(QStringLiteral("Error")).toMap().value(QStringLiteral("Description")).toString().isEmpty());
}

TEST_F(StandInVendorTest, EveryOriginHasAZoneChart)
{
    auto zones = QVGLZUSPSZoneChartCommandCenter::commandCenter();
    zones->setRequestTimeoutMilliseconds(10000);
    EXPECT_EQ(zones->zoneFromOriginZIP(QStringLiteral("20260"), QStringLiteral("20299")), QStringLiteral("1"));
    EXPECT_EQ(zones->zoneFromOriginZIP(QStringLiteral("20260"), QStringLiteral("21201")), QStringLiteral("2"));
    EXPECT_EQ(zones->zoneFromOriginZIP(QStringLiteral("20260"), QStringLiteral("97201")), QStringLiteral("8"));
    EXPECT_EQ(zones->zoneFromOriginZIP(QStringLiteral("63366"), QStringLiteral("97201")), QStringLiteral("5"));
}

TEST_F(StandInVendorTest, AccountInformationIsRetailAndTheCountryRulesComeOnce)
{
    auto info = QVRHOAccountInformationCommandCenter::commandCenter();
    info->setRequestTimeoutMilliseconds(10000);
    const auto status = postage->status();
    ASSERT_TRUE(status);
    // The account information service is signed into with the web password that the status reply
    // carries.
    const auto answer = info->infoForAccount(StandInServers::demoAccountNumber(), status->tolvaneDotComPassword());
    ASSERT_TRUE(answer) << info->lastErrorDescription().toStdString();
    EXPECT_EQ(answer->value(QStringLiteral("Status")).toString(), QStringLiteral("0"));
    EXPECT_EQ(answer->value(QStringLiteral("PMDiscount")).toString(), QStringLiteral("0"));

    // The country file is written into the directory named by TOLVANE_SUPPORT_DIR. Removing it
    // first means the checks see only what this request writes.
    const QString file = QDir(qEnvironmentVariable("TOLVANE_SUPPORT_DIR")).filePath(QStringLiteral("country2013.dat"));
    QFile::remove(file);
    // Version 0 is older than any file, so the vendor sends its country file, and the client saves
    // it and records the current version in the defaults.
    info->countryFileForVersion(0);
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), StandInVendor::countryFile());
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("countryFileVersion")),
              QString::number(standins::kCountryFileVersion));
    written.close();
    QFile::remove(file);
    // Asking for the current version must get no file back, which the removal just before makes
    // visible.
    info->countryFileForVersion(standins::kCountryFileVersion);
    EXPECT_FALSE(QFile::exists(file)) << "an up-to-date client gets no file";
}

TEST_F(StandInVendorTest, TheDemoPricesTheKnownPiecesAtRetailWithAZone)
{
    // The rate engine starts with today's date in MM/dd/yyyy form, and 0 means it started. Pricing
    // below depends on it.
    ASSERT_EQ(InitializeRE("", QDate::currentDate().toString(QStringLiteral("MM/dd/yyyy")).toLatin1().constData()), 0);
    registerAccountInformationServices();
    registerZoneChartZoneService();
    installShipmentPricing();
    ASSERT_TRUE(postage->status());
    // The pricing below reads the account information, so it must be fetched from the vendor
    // before any shipment is priced.
    ASSERT_TRUE(QVRHOAccountInformationCommandCenter::commandCenter()->refresh());

    const struct {
        QString rateClass;
        QString size;
        int ounces;
        const char *total; // null: any price above zero
        const char *zone;
    } cases[] = {
        // 7 September 2014 retail flat-rate prices.
        {QVUSPSPriorityMail, QVUSPSFlatRateBoxSize, 40, "12.65", "8"},
        {QVUSPSPriorityMail, QVUSPSFlatRateEnvelopeSize, 8, "5.75", "8"},
        {QVUSPSPriorityMail, QVUSPSFlatRatePaddedEnvelopeSize, 8, "6.10", "8"},
        {QVUSPSFirstClassMail, QVUSPSLetterSize, 1, nullptr, "8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size.toStdString());
        QVShipment shipment(domesticShipmentDictionary());
        // Every case mails from origin ZIP 20260 today, by weight in ounces. The expected zone 8
        // follows from that origin and the shipment dictionary's destination.
        shipment.setObject(QVUSPSCarrier, QVShipmentCarrierKey);
        shipment.setObject(QStringLiteral("20260"), QStringLiteral("QVUSPSShipmentMailedFromZIP5Key"));
        shipment.setObject(QDateTime::currentDateTime(), QVShipmentShipDateKey);
        shipment.setObject(c.rateClass, QStringLiteral("QVUSPSShipmentRateClassKey"));
        shipment.setObject(c.size, QStringLiteral("QVUSPSShipmentSizeKey"));
        shipment.setObject(QString::number(c.ounces), QVShipmentWeightNumberKey);
        shipment.setObject(QStringLiteral("oz"), QVShipmentWeightUnitKey);
        // Recomputes the total price and zone from the keys set above. A case with no expected
        // total only needs a price above zero.
        shipment._updatePricing();
        if (c.total)
            EXPECT_EQ(shipment.totalPrice(), Decimal::fromString(QString::fromLatin1(c.total)));
        else
            EXPECT_GT(shipment.totalPrice(), Decimal::zero());
        EXPECT_EQ(shipment.objectForKey(QVUSPSShipmentZoneKey).toString(), QString::fromLatin1(c.zone));
        // A classification of 0 is what this test counts as retail pricing.
        EXPECT_EQ(shipment.objectForKey(QStringLiteral("QVUSPSShipmentRateClassificationKey")).toInt(), 0);
    }
    // Unregisters in the opposite order of setup. If an assertion above failed, these lines are
    // not reached.
    QVShipment::setPricer(nullptr);
    setUSPSAddressServices(nullptr);
    setAccountInformationServices(nullptr);
}

TEST_F(StandInVendorTest, TheControlRoadChangesAnAccountAndFailsTheNextReply)
{
    // Sets the demo account's balance to 5000 mils through the control road, and the program's own
    // status then reads that value back.
    auto [status, body] = control("POST", QStringLiteral("/standins/control/account?number=7000001&balance=5000"));
    ASSERT_EQ(status, 200) << body.toStdString();
    EXPECT_EQ(postage->status()->descendingRegister(), 5000);

    // The fault road's refusals, each used up by the next reply.
    std::tie(status, body) =
        control("POST", QStringLiteral("/standins/control/fault?service=postage&fault=refuse&code=507"));
    ASSERT_EQ(status, 200) << body.toStdString();
    // The armed refusal is spent by the first status, and the second status is answered normally.
    EXPECT_EQ(postage->status()->returnCode(), 507u);
    EXPECT_EQ(postage->status()->returnCode(), 1u) << "only the next reply fails";

    std::tie(status, body) = control("POST", QStringLiteral("/standins/control/fault?service=postage&fault=refuse"));
    ASSERT_EQ(status, 200);
    // A refusal without a code sends an empty body, which the client treats as no reply at all.
    EXPECT_FALSE(postage->status()) << "an empty body is no reply";

    std::tie(status, body) =
        control("POST", QStringLiteral("/standins/control/fault?service=address&fault=refuse&http=503"));
    ASSERT_EQ(status, 200);
    auto glz = QVGLZCommandCenter::commandCenter();
    glz->setRequestTimeoutMilliseconds(10000);
    EXPECT_FALSE(glz->standardizedAddressWithString(QStringLiteral("22 Elm Ave\nPortland OR 97201"), true));
    EXPECT_EQ(glz->standardizedAddressWithString(QStringLiteral("22 Elm Ave\nPortland OR 97201"), true).has_value(),
              true);

    std::tie(status, body) = control("GET", QStringLiteral("/standins/control/account?number=7000001"));
    ASSERT_EQ(status, 200);
    // A GET on the account path returns its state as JSON, with the balance still at the 5000 set
    // above.
    const QJsonObject account = QJsonDocument::fromJson(body).object();
    EXPECT_EQ(account.value(QStringLiteral("balanceMils")).toInteger(), 5000);
    EXPECT_EQ(control("GET", QStringLiteral("/standins/control/account?number=7999999")).first, 404);
    // The older roads the fault road stood for are gone.
    for (const char *gone :
         {"/standins/control/fail-next?service=postage", "/standins/control/delay-next?service=zones&ms=10",
          "/standins/control/after-charge?service=postage&fault=drop"})
        EXPECT_EQ(control("POST", QString::fromLatin1(gone)).first, 404) << gone;
    // Each fault the road cannot give is refused with its reason.
    for (const char *refused :
         {"/standins/control/fault?service=nothing&fault=refuse",
          "/standins/control/fault?service=postage&fault=slow&ms=10",
          "/standins/control/fault?service=receipt&fault=slow",
          "/standins/control/fault?service=address&fault=lost-drop",
          "/standins/control/fault?service=postage&fault=explode",
          "/standins/control/fault?service=webstore&fault=refuse",
          "/standins/control/fault?service=webstore&fault=refuse&operation=GetWebStoreList",
          "/standins/control/fault?service=postage&fault=hold&request=signin",
          "/standins/control/fault?service=postage&fault=hold&request=label",
          "/standins/control/fault?service=zones&fault=hold&request=status",
          "/standins/control/fault?service=webstore&fault=hold",
          "/standins/control/fault?service=labelserver&fault=hold-request",
          "/standins/control/fault?service=postage&fault=hold-request&request=label",
          "/standins/control/fault?service=postage&fault=hold&count=0", "/standins/control/release?count=1",
          "/standins/control/release?service=postage&count=0"}) {
        const auto [code, reason] = control("POST", QString::fromLatin1(refused));
        EXPECT_EQ(code, 400) << refused;
        EXPECT_FALSE(reason.isEmpty()) << refused;
    }
    // The fault path accepts only POST and the held path only GET, so using the other method is a
    // 400, not a 404.
    EXPECT_EQ(control("GET", QStringLiteral("/standins/control/fault?service=postage&fault=refuse")).first, 400);
    EXPECT_EQ(control("POST", QStringLiteral("/standins/control/held")).first, 400);
}

// A reprint answers the whole destination number the piece's request
// carried (its first five digits the ZIP5) and its indicium the rate
// category of the request's service class; the sale road sells a piece as
// another client of the account would, and refuses what is no sale.
TEST_F(StandInVendorTest, AReprintCarriesTheWholeDestinationAndTheRateCategoryOfTheSale)
{
    const QString account = StandInServers::demoAccountNumber();
    // First-Class letter, level 1: mail category 1101.
    const qint64 letterClass = 0x11280000;
    // The two arg calls fill %1 and then %2 in turn, giving a sale of 480 mils to the 11-digit
    // destination 20500999901.
    auto [status, body] = control("POST",
                                  QStringLiteral("/standins/control/sale?number=%1&amountMils=480&zip="
                                                 "20500999901&serviceClass=%2")
                                      .arg(account)
                                      .arg(letterClass));
    ASSERT_EQ(status, 200) << body.toStdString();
    const QJsonObject sold = QJsonDocument::fromJson(body).object();
    // This is the account's first piece, so the sale gets piece number 1, and the reprint below
    // fetches it by that number.
    EXPECT_EQ(sold.value(QStringLiteral("number")).toInteger(), 1);
    EXPECT_EQ(sold.value(QStringLiteral("toZip")).toString(), QStringLiteral("20500999901"));
    EXPECT_EQ(sold.value(QStringLiteral("rateCategory")).toString(), QStringLiteral("1101"));
    EXPECT_EQ(demo().descendingRegister, 100000 - 480) << "the sale is charged";
    const auto reprint = postage->reprintIndicium(1);
    ASSERT_TRUE(reprint && reprint->returnCode() == 1);
    EXPECT_EQ(reprint->referenceID(), QStringLiteral("20500999901"));
    // Bytes 45 to 48 of the indicium hold the four-digit rate category.
    EXPECT_EQ(reprint->indicium().mid(45, 4), QByteArray("1101"));
    EXPECT_EQ(reprint->transactionAmountMils(), 480u);

    // A piece of the program's own request: the number its request carried.
    QVShipment shipment(domesticShipmentDictionary());
    shipment.setTotalPrice(Decimal::fromString("1.20"));
    const auto request = QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment);
    ASSERT_TRUE(throughChargeGate([&](const ChargeKey &key) { return postage->createIndicium(key, request); }));
    const auto own = postage->reprintIndicium(2);
    ASSERT_TRUE(own && own->returnCode() == 1);
    // The program's own request is piece 2. Its numeric destination is left-padded with zeros to
    // 11 digits; for example 972011234 would become "00972011234".
    EXPECT_EQ(own->referenceID(), QString::number(*request->zip()).rightJustified(11, QLatin1Char('0')));
    const int category = GetMailCategory(request->serviceClass(), request->optionalServices());
    // A positive category is zero-padded to four digits, so 101 would read "0101". A category of
    // zero or less is written as "0000".
    EXPECT_EQ(own->indicium().mid(45, 4),
              category > 0 ? QByteArray::number(category).rightJustified(4, '0') : QByteArray("0000"));

    // Each of these must be refused with 400: a zero amount, a ZIP with a letter, a 12-digit ZIP,
    // an amount of 999999999 mils, and a service class that is too large.
    for (const QString &refused :
         {QStringLiteral("amountMils=0"), QStringLiteral("amountMils=480&zip=205x0"),
          QStringLiteral("amountMils=480&zip=123456789012"), QStringLiteral("amountMils=999999999"),
          QStringLiteral("amountMils=480&serviceClass=99999999999")}) {
        EXPECT_EQ(control("POST", QStringLiteral("/standins/control/sale?number=%1&").arg(account) + refused).first,
                  400)
            << qPrintable(refused);
    }
    EXPECT_EQ(control("GET", QStringLiteral("/standins/control/sale?number=%1&amountMils=480").arg(account)).first,
              400);
    EXPECT_EQ(control("POST", QStringLiteral("/standins/control/sale?number=7999999&amountMils=480")).first, 404);
    // Only the sale and the program's own piece exist, so no refused request created a piece.
    EXPECT_EQ(demo().pieceCount, 2u) << "nothing refused was sold";
}

// The vendor keeps its accounts in a file from run to run: a second vendor
// on the same file has the first one's balance, pieces and numbers, and
// gives no number again.
TEST_F(StandInVendorTest, TheAccountsAreKeptInTheirFileFromRunToRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("vendor-accounts.json"));
    // keepStateIn returns an empty string when it succeeds. Otherwise it returns a note for the
    // user, as the damaged-file tests check.
    ASSERT_EQ(servers.vendor().keepStateIn(file), QString());
    EXPECT_TRUE(QFile::exists(file)) << "a fresh vendor writes its file at once";

    ASSERT_TRUE(throughChargeGate([&](const ChargeKey &key) { return postage->postageBuy(key, 25000); }));
    const auto stamp = buyStamp(QStringLiteral("0.490"));
    ASSERT_TRUE(stamp);
    ASSERT_EQ(stamp->returnCode(), 1u);
    auto numbers = QVRHOLabelNumberCommandCenter::commandCenter();
    numbers->setRequestTimeoutMilliseconds(10000);
    const QVShipment shipment(domesticShipmentDictionary());
    const auto given = numbers->domesticLabelNumberAndResponse(nullptr, shipment);
    ASSERT_TRUE(given);
    // A copy of the account as it stands now, so it can be compared with what the second vendor
    // loads.
    const StandInVendor::Account before = demo();

    StandInVendor next;
    // The second vendor is first given the starting account with 100000 mils. The file's state
    // must replace that, as the expected 125000 - 490 = 124510 shows.
    next.addAccount(StandInServers::demoAccountNumber().toLatin1(), "demo pass phrase", 100000);
    ASSERT_EQ(next.keepStateIn(file), QString());
    const auto kept = next.account(StandInServers::demoAccountNumber().toLatin1());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->descendingRegister, 125000 - 490);
    EXPECT_EQ(kept->ascendingRegister, 490);
    EXPECT_EQ(kept->pieceCount, 1u);
    EXPECT_EQ(kept->passPhraseDigest, before.passPhraseDigest);
    ASSERT_EQ(kept->pieces.size(), 1);
    EXPECT_EQ(kept->pieces.value(1).indicium, before.pieces.value(1).indicium);
    EXPECT_EQ(kept->pieces.value(1).amountMils, 490);
    EXPECT_TRUE(kept->pieces.value(1).stamp);
    EXPECT_EQ(kept->pieces.value(1).created, before.pieces.value(1).created);
    EXPECT_NE(next.partnerAccount(StandInServers::demoPartnerAccount().toLatin1()), std::nullopt);

    // The next number follows those given, and tracking knows the old one.
    RecordedRequest request;
    request.target = "/picnumber";
    request.body = "picNumberRequestXML=%3CLabelNumberRequest%3E%3CToPostalCode%3E97201%3C%2FToPostalCode%3E%3C%2F"
                   "LabelNumberRequest%3E";
    const QByteArray reply = next.labelNumber(request).body;
    // "<LabelNumber>" is 13 characters long, so if the tag is missing indexOf gives -1 and start
    // is 12, which the assertion then rejects.
    const qsizetype start = reply.indexOf("<LabelNumber>") + 13;
    ASSERT_GT(start, 12) << reply.toStdString();
    const QByteArray number = reply.mid(start, reply.indexOf("</LabelNumber>") - start);
    EXPECT_EQ(number.size(), 22);
    EXPECT_NE(number, given->toLatin1()) << "a number is never given twice";
    // The second vendor must also know the tracking number the first vendor issued, so its track
    // reply contains a summary.
    EXPECT_TRUE(next.track(*readXmlElement("<TrackRequest><TrackID ID=\"" + given->toLatin1() + "\"/></TrackRequest>"))
                    .contains("<TrackSummary>"));
}

// A file that is not the vendor's state is kept aside, the user is told, and
// the vendor starts from the accounts it was given; nothing crashes.
TEST_F(StandInVendorTest, ADamagedAccountsFileIsKeptAsideAndTheVendorStartsAfresh)
{
    // Each case is bytes that cannot be loaded as this vendor's state: broken JSON, an empty file,
    // a list, another version, a balance given as text, and a piece date that cannot be read.
    const struct {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"no JSON", "{\"version\": 1, \"accounts\": ["},
        {"empty", ""},
        {"a list", "[1, 2]"},
        {"another version", R"({"version": 2, "transactionID": 1, "trackingSerial": 0, "trackingNumbers": [],
                                 "accounts": [], "partnerAccounts": []})"},
        {"a balance as text", R"({"version": 1, "transactionID": 1, "trackingSerial": 0, "trackingNumbers": [],
                                   "accounts": [{"number": "7000001", "passPhraseDigest": "", "balanceMils": "9",
                                   "ascendingMils": 0, "pieceCount": 0, "status": "A", "webPassword": "",
                                   "name": "", "transactions": 0, "pieces": []}], "partnerAccounts": []})"},
        {"a piece without its date", R"({"version": 1, "transactionID": 1, "trackingSerial": 0,
                                   "trackingNumbers": [], "accounts": [{"number": "7000001",
                                   "passPhraseDigest": "", "balanceMils": 9, "ascendingMils": 0, "pieceCount": 1,
                                   "status": "A", "webPassword": "", "name": "", "transactions": 0,
                                   "pieces": [{"number": 1, "amountMils": 490, "toZip5": "", "indicium": "",
                                   "trackingNumber": "", "stamp": true, "refunded": false, "reprints": 0,
                                   "receipts": 0, "created": "yesterday"}]}], "partnerAccounts": []})"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString file = dir.filePath(QStringLiteral("vendor-accounts.json"));
        QFile damaged(file);
        ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(c.bytes);
        damaged.close();

        StandInVendor vendor;
        vendor.addAccount("7000001", "demo pass phrase", 100000);
        // The note must say the file is damaged and give the path it was moved to, file plus
        // ".damaged". Each case has its own temporary directory, so there is never an earlier
        // copy.
        const QString note = vendor.keepStateIn(file);
        EXPECT_TRUE(note.contains(QStringLiteral("damaged"))) << note.toStdString();
        EXPECT_TRUE(note.contains(file + QStringLiteral(".damaged"))) << note.toStdString();
        QFile aside(file + QStringLiteral(".damaged"));
        ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
        EXPECT_EQ(aside.readAll(), c.bytes) << "the damaged file is kept as it was";
        // The vendor falls back to the account it was given, with the full 100000 mils and no
        // pieces.
        ASSERT_TRUE(vendor.account("7000001"));
        EXPECT_EQ(vendor.account("7000001")->descendingRegister, 100000);
        EXPECT_TRUE(vendor.account("7000001")->pieces.isEmpty());

        // The fresh state is written, and read by the next run.
        StandInVendor next;
        EXPECT_EQ(next.keepStateIn(file), QString());
        ASSERT_TRUE(next.account("7000001"));
        EXPECT_EQ(next.account("7000001")->descendingRegister, 100000);
    }
}

// The demo's settings turn the partner label service on only when the
// stand-ins are asked to (make run PARTNER=1 gives --partner); the
// program's partner client then takes it as allowed.
TEST(StandInPartnerSetting, ThePartnerLabelServiceIsOnOnlyWhenAskedFor)
{
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "asked for" : "not asked for");
        StandInServers::Options options;
        // Builds its own servers instead of using the fixture, once with the partner label service
        // off and once with it on.
        options.partnerLabelService = asked;
        StandInServers servers(options);
        ASSERT_TRUE(servers.isReady()) << servers.errorString().toStdString();
        // The defaults are cleared before the servers' settings are copied in, so the check sees
        // only what these settings turn on.
        UserDefaults::resetStandardUserDefaults();
        const QVariantMap settings = servers.settings();
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            UserDefaults::standardUserDefaults().setObject(it.value(), it.key());
        EXPECT_EQ(QVBRKLabelServerCommandCenter::isAllowed(), asked);
        EXPECT_EQ(servers.description().join(QLatin1Char('\n')).contains(QStringLiteral("on in the demo's settings")),
                  asked);
    }
    // Clears the defaults again so that later tests do not inherit the partner setting.
    UserDefaults::resetStandardUserDefaults();
}

// Each damage keeps its own copy: the first as "<file>.damaged", the next
// numbered one above the highest kept (a copy the user removed from the
// middle leaves its number free, never reused below a later one); no copy is
// written over.
TEST_F(StandInVendorTest, EachDamagedAccountsFileIsKeptUnderItsOwnNumber)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("vendor-accounts.json"));
    // Writes the given bytes over the accounts file and has a new vendor, given the demo account,
    // load it. Returns the vendor's note, which names where the damaged copy went.
    const auto damage = [&](const QByteArray &bytes) {
        QFile damaged(file);
        EXPECT_TRUE(damaged.open(QIODevice::WriteOnly));
        damaged.write(bytes);
        damaged.close();
        StandInVendor vendor;
        vendor.addAccount("7000001", "demo pass phrase", 100000);
        return vendor.keepStateIn(file);
    };
    // Returns "(missing)" for a file that cannot be opened, so a missing copy shows up in the
    // failure output instead of as empty bytes.
    const auto bytesOf = [](const QString &path) {
        QFile kept(path);
        return kept.open(QIODevice::ReadOnly) ? kept.readAll() : QByteArray("(missing)");
    };
    // The fourth damage happens after the ".damaged.2" copy was removed. Its copy must still go to
    // ".damaged.4", above the highest copy kept (".damaged.3"), and not into the free number 2.
    const struct {
        QByteArray bytes;
        const char *keptAs;
        const char *removeBefore;
    } damages[] = {
        {"first", ".damaged", nullptr},
        {"second", ".damaged.2", nullptr},
        {"third", ".damaged.3", nullptr},
        {"fourth", ".damaged.4", ".damaged.2"},
    };
    for (const auto &d : damages) {
        SCOPED_TRACE(d.bytes.toStdString());
        if (d.removeBefore) {
            ASSERT_TRUE(QFile::remove(file + QLatin1String(d.removeBefore)));
        }
        const QString kept = file + QLatin1String(d.keptAs);
        const QString note = damage(d.bytes);
        // The note must name the exact path of the copy, and that copy must hold exactly the
        // damaged bytes.
        EXPECT_TRUE(note.contains(QStringLiteral("the file is kept as ") + kept)) << note.toStdString();
        EXPECT_EQ(bytesOf(kept), d.bytes);
    }
    // Checks that no copy was written over: ".damaged" still has the first bytes, ".damaged.3" the
    // third, and the removed ".damaged.2" was not recreated.
    EXPECT_EQ(bytesOf(file + QStringLiteral(".damaged")), QByteArray("first"));
    EXPECT_EQ(bytesOf(file + QStringLiteral(".damaged.3")), QByteArray("third"));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".damaged.2")));
    // The accounts file itself is the vendor's again.
    StandInVendor next;
    // After the last damage the vendor wrote its fresh state to the accounts file, so a new vendor
    // loads it with no note.
    EXPECT_EQ(next.keepStateIn(file), QString());
}

// Held replies: the vendor does its work, the reply waits for the walk's
// release; a hold aimed at one kind of request lets the others pass.
class StandInHoldTest : public StandInVendorTest
{
protected:
    // A GET of the web site's page on a thread of its own: its status.
    std::future<int> fetch(const QString &pathAndQuery, int timeoutMilliseconds = 30000)
    {
        // The lambda captures the URL and timeout by value, because the request runs on its own
        // thread and can outlive this call. The future gives -1 when there is no reply at all.
        const QUrl url(servers.frontBaseUrl() + pathAndQuery);
        return std::async(std::launch::async, [url, timeoutMilliseconds] {
            HttpRequest request;
            request.url = url;
            request.timeoutMilliseconds = timeoutMilliseconds;
            const std::optional<HttpResponse> reply = sendHttpRequest(request);
            return reply ? reply->statusCode : -1;
        });
    }
};

TEST_F(StandInHoldTest, AHeldPurchaseIsChargedFirstAndAnsweredOnRelease)
{
    // Arms a reply hold for purchases only. The one-argument control returns just the HTTP status.
    ASSERT_EQ(control("/standins/control/fault?service=postage&fault=hold&request=purchase"), 200);
    // A status is another kind of request: it passes.
    ASSERT_TRUE(postage->status());
    EXPECT_EQ(heldReplies(), 0);

    // The purchase runs on another thread, because its reply is held and the test thread has to
    // send the release.
    auto bought = std::async(std::launch::async, [this] {
        return throughChargeGate([&](const ChargeKey &key) { return postage->postageBuy(key, 25000); });
    });
    ASSERT_TRUE(waitForHeldReplies(1));
    // The vendor has already charged the 25000 mils while the reply waits, so its register reads
    // 125000 before any release.
    EXPECT_EQ(demo().descendingRegister, 125000) << "the purchase is charged before its reply is held";
    EXPECT_TRUE(awaited(bought));

    const auto [status, body] = control("POST", QStringLiteral("/standins/control/release?service=postage"));
    ASSERT_EQ(status, 200) << body.toStdString();
    // The release reports in JSON how many held replies it sent, one here.
    EXPECT_EQ(QJsonDocument::fromJson(body).object().value(QStringLiteral("released")).toInt(), 1);
    const auto reply = bought.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->descendingRegister(), 125000);
    EXPECT_EQ(heldReplies(), 0);
    // The hold was used up.
    ASSERT_TRUE(throughChargeGate([&](const ChargeKey &key) { return postage->postageBuy(key, 1000); }));
    EXPECT_EQ(heldReplies(), 0);
}

// A request held on its way (fault=hold-request) is not acted on until its
// release: nothing is charged while it is held; released, it is charged
// and answered once, and a reply hold armed as well then holds its reply.
TEST_F(StandInHoldTest, APurchaseHeldOnItsWayIsChargedOnlyAtItsRelease)
{
    // Holds a purchase request before the vendor acts on it. A status is not a purchase, so it is
    // not held.
    ASSERT_EQ(control("/standins/control/fault?service=postage&fault=hold-request&request=purchase"), 200);
    ASSERT_TRUE(postage->status()) << "a status is another kind of request: it passes";
    EXPECT_EQ(heldReplies(), 0);
    // Notes the vendor's transaction count now, so the test can show the held purchase was not
    // counted while held.
    const quint32 actedOn = demo().transactions;

    auto bought = std::async(std::launch::async, [this] {
        return throughChargeGate([&](const ChargeKey &key) { return postage->postageBuy(key, 25000); });
    });
    ASSERT_TRUE(waitForHeldReplies(1));
    EXPECT_TRUE(awaited(bought));
    EXPECT_EQ(demo().descendingRegister, 100000) << "nothing is charged while the request is held";
    EXPECT_EQ(demo().transactions, actedOn) << "the vendor has not seen the purchase";

    // Released, it is acted on; the reply hold armed meanwhile then holds
    // its reply after the charge.
    ASSERT_EQ(control("/standins/control/fault?service=postage&fault=hold&request=purchase"), 200);
    const auto [status, body] = control("POST", QStringLiteral("/standins/control/release?service=postage"));
    ASSERT_EQ(status, 200) << body.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(body).object().value(QStringLiteral("released")).toInt(), 1);
    ASSERT_TRUE(waitForHeldReplies(1));
    EXPECT_EQ(demo().descendingRegister, 125000);
    EXPECT_TRUE(awaited(bought));
    // The second release sends the reply. The register stays at 125000, so the purchase was
    // charged once and not again on the second release.
    ASSERT_EQ(control("/standins/control/release?service=postage"), 200);
    const auto reply = bought.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->descendingRegister(), 125000);
    EXPECT_EQ(demo().descendingRegister, 125000) << "charged once";
    EXPECT_EQ(heldReplies(), 0);
    // The hold was used up.
    ASSERT_TRUE(throughChargeGate([&](const ChargeKey &key) { return postage->postageBuy(key, 1000); }));
    EXPECT_EQ(heldReplies(), 0);
    // 125000 plus the 1000 mils of the purchase after the hold was used up.
    EXPECT_EQ(demo().descendingRegister, 126000);
}

TEST_F(StandInHoldTest, ReleaseAnswersTheFirstKInTheOrderTheyCame)
{
    // Holds the next two site replies. Each fetch waits until the vendor holds its reply before
    // the next one starts, so the order they came in is fixed.
    ASSERT_EQ(control("/standins/control/fault?service=site&fault=hold&count=2"), 200);
    auto guide = fetch(QStringLiteral("/mac/guideme/"));
    ASSERT_TRUE(waitForHeldReplies(1));
    auto refused = fetch(QStringLiteral("/Account/Login/?SerialNumber=7000001&AccountPW=wrong"));
    ASSERT_TRUE(waitForHeldReplies(2));
    // Another service's release leaves them held.
    ASSERT_EQ(control("/standins/control/release?service=zones"), 200);
    EXPECT_EQ(heldReplies(), 2);

    // count=1 sends only the earliest held reply, which is the guide page. The login with a wrong
    // password stays held until the release after it, which answers 403.
    ASSERT_EQ(control("/standins/control/release?service=site&count=1"), 200);
    EXPECT_EQ(guide.get(), 200) << "the first that came is answered first";
    EXPECT_EQ(heldReplies(), 1);
    EXPECT_TRUE(awaited(refused));
    ASSERT_EQ(control("/standins/control/release?service=site"), 200);
    EXPECT_EQ(refused.get(), 403);
    EXPECT_EQ(heldReplies(), 0);
}

TEST_F(StandInHoldTest, AReplyWhoseClientHungUpIsDroppedAndStoppingDropsTheRest)
{
    ASSERT_EQ(control("/standins/control/fault?service=site&fault=hold"), 200);
    // A one-second timeout makes the client give up while its reply is still held.
    auto gone = fetch(QStringLiteral("/mac/guideme/"), 1000);
    ASSERT_TRUE(waitForHeldReplies(1));
    EXPECT_EQ(gone.get(), -1) << "the client gave up";
    // The vendor cannot tell that the client left, so the reply stays counted until it is
    // released. After that the site answers new fetches normally.
    EXPECT_EQ(heldReplies(), 1) << "held until released";
    ASSERT_EQ(control("/standins/control/release?service=site"), 200);
    EXPECT_EQ(heldReplies(), 0);
    // The site still answers.
    EXPECT_EQ(fetch(QStringLiteral("/mac/guideme/")).get(), 200);

    // Stand-ins that stop while a reply is held stop at once; the client
    // gets no reply.
    std::future<int> orphan;
    {
        // A second set of servers whose options let the control path below answer 200. They live
        // only inside this block, so they are destroyed while a reply is held.
        StandInServers other(StandInServers::Options{true, {}});
        ASSERT_TRUE(other.isReady());
        HttpRequest arm;
        arm.url = QUrl(other.frontBaseUrl() + QStringLiteral("/standins/control/fault?service=site&fault=hold"));
        arm.method = "POST";
        arm.timeoutMilliseconds = 10000;
        ASSERT_EQ(sendHttpRequest(arm)->statusCode, 200);
        HttpRequest count;
        count.url = QUrl(other.frontBaseUrl() + QStringLiteral("/standins/control/held"));
        count.timeoutMilliseconds = 10000;
        const QUrl guide(other.frontBaseUrl() + QStringLiteral("/mac/guideme/"));
        orphan = std::async(std::launch::async, [guide] {
            HttpRequest request;
            request.url = guide;
            request.timeoutMilliseconds = 60000;
            const std::optional<HttpResponse> reply = sendHttpRequest(request);
            return reply ? reply->statusCode : -1;
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls the held count until it reads exactly {"held":1}, or until 20 seconds have passed.
        // The assertion after the loop catches the timeout.
        while (sendHttpRequest(count)->body != "{\"held\":1}" && std::chrono::steady_clock::now() < end)
            std::this_thread::yield();
        ASSERT_EQ(sendHttpRequest(count)->body, "{\"held\":1}");
    }
    // Destroying the servers at the end of the block must end the held request promptly, and the
    // client gets no reply, so -1.
    EXPECT_EQ(orphan.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(orphan.get(), -1);
}

// Every kind of fault can be aimed at one kind of request: the others pass
// and leave it armed.
TEST_F(StandInVendorTest, AFaultAimedAtOneKindOfRequestLetsTheOthersPass)
{
    // The flag tells whether the vendor charges a purchase that meets the fault. A refusal charges
    // nothing, while the two lost faults charge the 1000 mils and then lose the reply.
    const struct {
        const char *fault;
        bool charged;
    } cases[] = {
        {"fault=refuse&code=507", false},
        {"fault=lost-drop", true},
        {"fault=lost-500", true},
    };
    // Keeps a running balance of the expected register: each case takes 490 for the stamp, may add
    // 1000 for the faulted purchase, and always adds 1000 for the purchase after it.
    qint64 balance = demo().descendingRegister;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fault);
        ASSERT_EQ(control(QStringLiteral("/standins/control/fault?service=postage&request=purchase&") +
                          QLatin1String(c.fault)),
                  200);
        const auto status = postage->status();
        ASSERT_TRUE(status);
        // The fault is aimed at purchases, so a status and a stamp both pass while it stays armed.
        EXPECT_EQ(status->returnCode(), 1u) << "a status is another kind of request";
        const auto stamp = buyStamp(QStringLiteral("0.490"));
        ASSERT_TRUE(stamp);
        EXPECT_EQ(stamp->returnCode(), 1u) << "so is a stamp";
        balance -= 490;

        const auto bought = throughChargeGate([&](const ChargeKey &key) { return postage->postageBuy(key, 1000); });
        // The faulted purchase either gets no reply or gets a code other than success.
        EXPECT_TRUE(!bought || bought->returnCode() != 1u) << "the purchase meets the fault";
        if (c.charged)
            balance += 1000;
        EXPECT_EQ(demo().descendingRegister, balance);
        // A second purchase right after succeeds, which shows that the fault was used up by the
        // first.
        const auto again = throughChargeGate([&](const ChargeKey &key) { return postage->postageBuy(key, 1000); });
        ASSERT_TRUE(again);
        EXPECT_EQ(again->returnCode(), 1u) << "the fault was used up";
        balance += 1000;
    }
}

// A refusal aimed at the reprint: the next piece fetched again is refused
// once (a status passes meanwhile), and fetched again after it is answered.
TEST_F(StandInVendorTest, ARefusalAimedAtTheReprintRefusesTheNextFetchOnce)
{
    const auto stamp = buyStamp(QStringLiteral("0.490"));
    ASSERT_TRUE(stamp && stamp->returnCode() == 1);
    const qint64 piece = qint64(stamp->piececount());
    // The refusal is aimed at reprints and carries code 0, which the refused reprint must return.
    ASSERT_EQ(control(QStringLiteral("/standins/control/fault?service=postage&fault=refuse&request=reprint&code=0")),
              200);
    const auto status = postage->status();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->returnCode(), 1u) << "a status is another kind of request";
    const auto refused = postage->reprintIndicium(piece);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->returnCode(), 0u);
    // A refused reprint does not count toward the piece's reprints. The answered reprint after it
    // does, giving 1.
    EXPECT_EQ(demo().pieces.value(quint32(piece)).reprints, 0);
    const auto answered = postage->reprintIndicium(piece);
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->returnCode(), 1u) << "the refusal was used up";
    EXPECT_EQ(qint64(answered->piececount()), piece);
    EXPECT_EQ(answered->transactionAmountMils(), 490u);
    EXPECT_EQ(demo().pieces.value(quint32(piece)).reprints, 1);
}

TEST_F(StandInVendorWithoutControlTest, TheControlRoadIsClosedUnlessAskedFor)
{
    // With the control road closed, each control path answers 404 like an unknown path, and the
    // POST that would set the balance to 1 mil changes nothing.
    EXPECT_EQ(control("POST", QStringLiteral("/standins/control/account?number=7000001&balance=1")).first, 404);
    EXPECT_EQ(control("GET", QStringLiteral("/standins/control/held")).first, 404);
    EXPECT_EQ(control("POST", QStringLiteral("/standins/control/fault?service=postage&fault=refuse")).first, 404);
    EXPECT_EQ(postage->status()->descendingRegister(), 100000);
}

} // namespace

// The store manager's address the program builds from the demo account's
// status opens the vendor's web store manager on the stand-ins' site; the
// scan-form address the account's page; a wrong web password is refused.
TEST_F(StandInVendorTest, TheProgramsWebLinksOpenTheSitesPages)
{
    // The status comes first because both web addresses are built from what the status returns.
    ASSERT_TRUE(postage->status());
    const std::optional<QUrl> manager = postage->webStoreWizardURL();
    const std::optional<QUrl> account = postage->scanFormCreationURL();
    ASSERT_TRUE(manager);
    ASSERT_TRUE(account);
    QUrl refused = *manager;
    // Replaces the web password's "web-" prefix in the store manager's query with "not-", which
    // gives an address the site must refuse with 403.
    refused.setQuery(manager->query().replace(QStringLiteral("AccountPW=web-"), QStringLiteral("AccountPW=not-")));
    // Makes sure the replacement found something to change, so the refused case really sends a
    // different password.
    ASSERT_NE(refused, *manager);
    // The stamp window's guide, at the address the program makes of the web
    // site's host: a page of the demo's own, whose answers call the guide's
    // bridge.
    const QUrl guide(QStringLiteral("https://%1/mac/guideme/").arg(QVRHOCommandCenter::websiteServerName()));
    const struct {
        const char *name;
        QUrl url;
        int status;
        QByteArray text;
    } cases[] = {
        {"store manager", *manager, 200, "Demo Shop"},
        {"account page", *account, 200, "Your Account"},
        {"wrong web password", refused, 403, "not valid"},
        {"guide", guide, 200, "<title>Stamp Guide</title>"},
        {"guide's answer", guide, 200, "external.setMailPieceTypePopUp(mailClass, mailpiece)"},
        {"guide's postcard", guide, 200, "choose('FirstClass', 'Postcard')"},
    };
    // Each page is fetched with a plain GET. Its status must match, and its body must contain the
    // given text.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        HttpRequest request;
        request.url = c.url;
        request.timeoutMilliseconds = 10000;
        const std::optional<HttpResponse> reply = sendHttpRequest(request);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->statusCode, c.status);
        EXPECT_TRUE(reply->body.contains(c.text)) << reply->body.toStdString();
    }
}
