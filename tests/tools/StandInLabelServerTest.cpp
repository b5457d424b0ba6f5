// The stand-in label server and partner label service of make run
// (tools/standins), driven by the program's own label-server clients with
// the stand-ins' settings: labels priced and charged to the account as a
// piece with a tracking number, their images decoded by ZXingReader and
// dmtxread, number-only and test labels charged nothing, refunds by piece
// and by number credited once, the account codes and the refusals, the
// partner's own account, and the control road's failures.
#include "model/QVShipment.h"
#include "platform/BootClock.h"
#include "platform/Decimal.h"
#include "platform/HttpClient.h"
#include "platform/UserDefaults.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/LabelServerXML.h"
#include "services/QVBRKLabelServerCommandCenter.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOLabelServerCommandCenter.h"
#include "services/QVRHOStampIndiciumRequest.h"
#include "services/PurchaseJournal.h"
#include "rates/QVShipmentUSPS.h"
#include "services/QVShipmentVLS.h"

#include "../services/LabelServerTestSupport.h"
#include "BarcodeTools.h"
#include "LocalHttpServer.h"
#include "StandInFixture.h"
#include "ThroughChargeGate.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace tolvane::test;

namespace {

// Fixture that fetches two label-server clients before each test: labels, which sends the vendor's
// label requests, and partner, which talks to the partner label service. postage, control(),
// demo(), servers and the helpers the tests call are not declared in this class and are used as
// they stand.
class StandInLabelServerTest : public StandInFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(StandInFixture::SetUp());
        labels = QVRHOLabelServerCommandCenter::commandCenter();
        // Each label-server request gives up after 10000 ms. A reply left held by a fault
        // therefore ends as a failed call within ten seconds instead of blocking the test.
        labels->setRequestTimeoutMilliseconds(10000);
        partner = QVBRKLabelServerCommandCenter::commandCenter();
        partner->setRequestTimeoutMilliseconds(10000);
    }

    static QByteArray demoNumber() { return StandInServers::demoAccountNumber().toLatin1(); }

    // A domestic Priority Mail piece of the size (postage on).
    static QVShipment piece(const QString &rateClass, const QString &size)
    {
        // Only the rate class and the size are overridden. The rest, including the destination
        // that later checks expect as ZIP 97201 and phone 5559876543, comes from
        // domesticShipmentDictionary.
        QVariantMap values = domesticShipmentDictionary();
        values.insert(QStringLiteral("QVUSPSShipmentRateClassKey"), rateClass);
        values.insert(QStringLiteral("QVUSPSShipmentSizeKey"), size);
        return QVShipment(values);
    }
    // The Priority Mail flat-rate box that the tests price at 12.65, which is 12650 mils in the
    // vendor's registers.
    static QVShipment mediumBox() { return piece(QVUSPSPriorityMailFlatBoxRate, QVUSPSFlatRateBoxSize); }

    static QString text(const QVXMLDocument &reply, const QString &xpath)
    {
        return qv_stringForAnyPrefixXPath(reply, xpath);
    }

    // Client for the vendor's label server; it is replaced in every SetUp.
    std::shared_ptr<QVRHOLabelServerCommandCenter> labels;
    // Client for the partner service, whose balance is kept apart from the demo account.
    std::shared_ptr<QVBRKLabelServerCommandCenter> partner;
};

// A hold aimed at labels holds a label's reply after its charge and lets
// the label server's other requests pass.
TEST_F(StandInLabelServerTest, AHeldLabelIsChargedFirstAndOtherRequestsPass)
{
    // The hold applies to label requests only, so the account status request just after it is
    // answered and leaves no reply held.
    ASSERT_EQ(control("/standins/control/fault?service=labelserver&fault=hold&request=label"), 200);
    EXPECT_TRUE(labels->accountStatus());
    EXPECT_EQ(heldReplies(), 0);

    const quint32 pieces = demo().pieceCount;
    // labelForShipment blocks until its reply comes. It runs on another thread so the main thread
    // can see the charge while the reply is still held.
    auto label = std::async(std::launch::async, [this] {
        QVShipment shipment = mediumBox();
        return throughChargeGate([&](const ChargeKey &key) {
            return labels->labelForShipment(key, shipment,
                                            {{QVLabelTypeAttributeKey, QStringLiteral("QVPlainPaperLabel")}});
        });
    });
    // If this assertion fails, the future's destructor still waits for the async call. The test
    // then ends only when the held request times out after 10000 ms.
    ASSERT_TRUE(waitForHeldReplies(1));
    EXPECT_EQ(demo().pieceCount, pieces + 1) << "the label is charged before its reply is held";
    EXPECT_TRUE(awaited(label));
    // The release lets the held reply go out. Only then can label.get() return a finished reply.
    ASSERT_EQ(control("/standins/control/release?service=labelserver"), 200);
    const auto reply = label.get();
    ASSERT_TRUE(reply);
    EXPECT_EQ(text(*reply, QStringLiteral("//*:Status")), QStringLiteral("0"));
    EXPECT_EQ(heldReplies(), 0);
}

TEST_F(StandInLabelServerTest, ALabelIsChargedAsAPieceWithATrackingNumberAndCopiesIntoTheShipment)
{
    // The demo account starts with no pieces and an ascending register of 0. The single piece and
    // the 12650 expected further down depend on that.
    const qint64 before = demo().descendingRegister;
    QVShipment shipment = mediumBox();
    const auto reply = throughChargeGate([&](const ChargeKey &key) {
        return labels->labelForShipment(key, shipment,
                                        {{QVLabelTypeAttributeKey, QStringLiteral("QVPlainPaperLabel")}});
    });
    ASSERT_TRUE(reply) << labels->lastErrorDescription().toStdString();
    ASSERT_EQ(text(*reply, QStringLiteral("//*:Status")), QStringLiteral("0"))
        << text(*reply, QStringLiteral("//*:ErrorMessage")).toStdString();

    // The Medium Flat Rate Box at its retail price of 7 September 2014.
    EXPECT_EQ(VLSPriceFromReply(*reply), *Decimal::parse(QStringLiteral("12.65")));
    const StandInVendor::Account account = demo();
    // A charge of 12.65 moves 12650 mils from the descending register to the ascending one. The
    // control register is expected to stay at before, which matches (before − 12650) + 12650.
    EXPECT_EQ(account.descendingRegister, before - 12650);
    EXPECT_EQ(account.ascendingRegister, 12650);
    EXPECT_EQ(account.controlRegister(), before);
    ASSERT_EQ(account.pieces.size(), 1);
    const StandInVendor::Piece stored = account.pieces.first();
    EXPECT_EQ(stored.amountMils, 12650);
    EXPECT_EQ(stored.toZip5, QByteArray("97201"));
    EXPECT_EQ(stored.toPhone, QByteArray("5559876543"));

    // The reply's values are copied into the shipment. The PIC must equal the stored piece's
    // 22-character tracking number.
    takeValuesFromVLSLabelResponse(shipment, *reply);
    const QString pic = shipment.objectForKey(QStringLiteral("QVUSPSShipmentPICKey")).toString();
    EXPECT_EQ(pic.toLatin1(), stored.trackingNumber);
    EXPECT_EQ(pic.size(), 22);
    // The barcode number is the GS1 ship-to prefix 420, then the destination ZIP 97201, then the
    // PIC. For this piece that reads "42097201" followed by the 22 digits.
    EXPECT_EQ(shipment.objectForKey(QStringLiteral("QVUSPSShipmentBarcodeNumberKey")).toString(),
              QStringLiteral("42097201") + pic);
    EXPECT_EQ(shipment.objectForKey(QStringLiteral("QVUSPSShipmentRHOPieceCountKey")).toString(),
              QString::number(stored.number));
    EXPECT_EQ(shipment.totalPrice(), *Decimal::parse(QStringLiteral("12.65")));
    // The reply's PostageBalance is the descending register turned from mils into a decimal. The
    // shipment keeps the same text with a leading "$".
    EXPECT_EQ(*Decimal::parse(text(*reply, QStringLiteral("//*:PostageBalance"))),
              Decimal::fromMils(account.descendingRegister));
    EXPECT_EQ(shipment.objectForKey(QStringLiteral("QVUSPSShipmentRHOBalanceKey")).toString(),
              QLatin1Char('$') + text(*reply, QStringLiteral("//*:PostageBalance")));

    // The label: the tracking barcode and the test indicium decode.
    if (!haveProgram(QStringLiteral("ZXingReader")) || !haveProgram(QStringLiteral("dmtxread")))
        GTEST_SKIP() << "ZXingReader or dmtxread is missing";
    QTemporaryDir folder;
    const QString png = folder.filePath(QStringLiteral("label.png"));
    QFile file(png);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The label image arrives Base64-encoded. It is decoded into a PNG file inside the temporary
    // folder, which is deleted when the test ends.
    file.write(QByteArray::fromBase64(text(*reply, QStringLiteral("//*:Base64LabelImage")).toLatin1()));
    file.close();
    QByteArray out;
    QString error;
    ASSERT_TRUE(runTool(QStringLiteral("ZXingReader"), {png}, &out, &error)) << error.toStdString();
    EXPECT_TRUE(out.contains("42097201" + stored.trackingNumber)) << out.toStdString();
    // The -N1 option makes dmtxread stop after the first Data Matrix symbol, so the output is that
    // one indicium.
    ASSERT_TRUE(runTool(QStringLiteral("dmtxread"), {QStringLiteral("-N1"), png}, &out, &error)) << error.toStdString();
    EXPECT_EQ(out, stored.indicium);
    EXPECT_TRUE(out.startsWith("TOLVANE DEMO TEST INDICIUM - NOT POSTAGE"));
}

TEST_F(StandInLabelServerTest, NumberOnlyTestAndPostageFreeLabelsChargeNothing)
{
    // Each case gives the test flag passed to the client, the label attributes, whether postage is
    // enabled, and whether an image is expected back.
    const struct {
        const char *what;
        bool test;
        QVariantMap attributes;
        bool postage;
        bool image;
    } cases[] = {
        {"number only", false, {{QVNumberOnlyAttributeKey, true}}, true, false},
        {"test label", true, {{QVLabelTypeAttributeKey, QStringLiteral("QVPlainPaperLabel")}}, true, true},
        {"preview", true, {{QVPreviewLabelAttributeKey, true}}, true, true},
        {"label without postage", false, {{QVLabelTypeAttributeKey, QStringLiteral("QVEPL2Label")}}, false, true},
    };
    const qint64 before = demo().descendingRegister;
    QStringList numbers;
    for (const auto &c : cases) {
        QVShipment shipment = mediumBox();
        shipment.setObject(c.postage, QStringLiteral("QVUSPSShipmentPostageEnabledKey"));
        // A label that is not a test nor a number only goes through the gate
        // as the print sends it, postage or not.
        const auto reply = c.test || c.attributes.contains(QVNumberOnlyAttributeKey)
            ? labels->labelForShipment(shipment, c.test, c.attributes)
            : throughChargeGate(
                  [&](const ChargeKey &key) { return labels->labelForShipment(key, shipment, c.attributes); });
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(text(*reply, QStringLiteral("//*:Status")), QStringLiteral("0")) << c.what;
        // Every case except number-only returns an image. None of the cases carries an indicium.
        EXPECT_EQ(text(*reply, QStringLiteral("//*:Base64LabelImage")).isEmpty(), !c.image) << c.what;
        EXPECT_TRUE(text(*reply, QStringLiteral("//*:Indicium")).isEmpty()) << c.what;
        numbers << text(*reply, QStringLiteral("//*:TrackingNumber"));
    }
    // After all four labels, the balance is unchanged and no piece has been recorded.
    EXPECT_EQ(demo().descendingRegister, before);
    EXPECT_TRUE(demo().pieces.isEmpty());
    // Any two equal tracking numbers, two empty ones included, would merge here and bring the
    // count below 4.
    numbers.removeDuplicates();
    EXPECT_EQ(numbers.size(), 4) << "every label has a tracking number of its own";
}

TEST_F(StandInLabelServerTest, RefusalsCarryTheirStatusAndChargeNothing)
{
    const qint64 before = demo().descendingRegister;
    // arrange runs before each case's request, and what it changes is not undone. The 5000-mil
    // balance of the second case is still in place for the third and fourth, whose statuses 507
    // and 101 are expected anyway.
    struct Case {
        const char *what;
        std::function<void()> arrange;
        QVShipment shipment;
        QString status;
    };
    // 5000 mils is 5.00, below the 12.65 the box costs, so that case's label is refused. The
    // credential changes go to the postage client, and the label requests are expected to be
    // refused on them.
    const QList<Case> cases{
        {"a piece without a known price", [] {}, piece(QVUSPSPriorityMail, QVUSPSRegularSize), QStringLiteral("-1")},
        {"too small a balance",
         [this] { ASSERT_EQ(control(QStringLiteral("/standins/control/account?number=7000001&balance=5000")), 200); },
         mediumBox(), QStringLiteral("-1")},
        {"a wrong pass phrase",
         [this] { postage->setUseridAndPassword(StandInServers::demoAccountNumber(), QStringLiteral("not it")); },
         mediumBox(), QStringLiteral("507")},
        {"an unknown account",
         [this] { postage->setUseridAndPassword(QStringLiteral("7999999"), StandInServers::demoPassPhrase()); },
         mediumBox(), QStringLiteral("101")},
    };
    for (const Case &c : cases) {
        // An ASSERT inside a void lambda returns only from the lambda. A failed account change is
        // reported, but the loop still goes on to send the request.
        c.arrange();
        const auto reply =
            throughChargeGate([&](const ChargeKey &key) { return labels->labelForShipment(key, c.shipment, {}); });
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(text(*reply, QStringLiteral("//*:Status")), c.status) << c.what;
        EXPECT_FALSE(text(*reply, QStringLiteral("//*:ErrorMessage")).isEmpty()) << c.what;
        EXPECT_TRUE(text(*reply, QStringLiteral("//*:TrackingNumber")).isEmpty()) << c.what;
        EXPECT_TRUE(text(*reply, QStringLiteral("//*:Base64LabelImage")).isEmpty()) << c.what;
    }
    // No refused label records a piece or adds to the ascending register.
    EXPECT_TRUE(demo().pieces.isEmpty());
    EXPECT_EQ(demo().ascendingRegister, 0);
    // Shows the starting balance was not 5000 already, so the second case really lowers it.
    EXPECT_NE(before, 5000);
}

TEST_F(StandInLabelServerTest, RefundsCreditAPieceOnceByNumberOrByTrackingNumber)
{
    const qint64 before = demo().descendingRegister;
    QStringList tracking;
    for (int i = 0; i < 2; ++i) {
        const auto reply =
            throughChargeGate([&](const ChargeKey &key) { return labels->labelForShipment(key, mediumBox(), {}); });
        ASSERT_TRUE(reply);
        ASSERT_EQ(text(*reply, QStringLiteral("//*:Status")), QStringLiteral("0"));
        tracking << text(*reply, QStringLiteral("//*:TrackingNumber"));
    }
    // Two charged boxes take 2 × 12650 = 25300 mils from the balance.
    ASSERT_EQ(demo().descendingRegister, before - 2 * 12650);

    // The test relies on the first label of a fresh account being piece 1. The second label is
    // later refunded through its tracking number, so each piece is credited once.
    const auto first = labels->electronicRefundPieceCount(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(text(*first, QStringLiteral("//*:RefundStatus")), QStringLiteral("APPROVED"));
    // Asking again for the same piece, or for a piece number that was never issued (99), is denied
    // and not credited again.
    const auto again = labels->electronicRefundPieceCount(1);
    ASSERT_TRUE(again);
    EXPECT_EQ(text(*again, QStringLiteral("//*:RefundStatus")), QStringLiteral("DENIED"));
    EXPECT_FALSE(text(*again, QStringLiteral("//*:RefundStatusMessage")).isEmpty());
    const auto unknown = labels->electronicRefundPieceCount(99);
    ASSERT_TRUE(unknown);
    EXPECT_EQ(text(*unknown, QStringLiteral("//*:RefundStatus")), QStringLiteral("DENIED"));

    const auto byNumber = labels->electronicRefundTrackingNumber(tracking[1]);
    ASSERT_TRUE(byNumber) << labels->lastErrorDescription().toStdString();
    EXPECT_EQ(text(*byNumber, QStringLiteral("//*:IsApproved")), QStringLiteral("YES"));
    // A tracking number that was already refunded is answered with IsApproved NO.
    const auto byNumberAgain = labels->electronicRefundTrackingNumber(tracking[1]);
    ASSERT_TRUE(byNumberAgain);
    EXPECT_EQ(text(*byNumberAgain, QStringLiteral("//*:IsApproved")), QStringLiteral("NO"));

    // The two refunds restore 25300 mils, and the ascending register returns to 0. A refund
    // therefore reverses both registers.
    EXPECT_EQ(demo().descendingRegister, before);
    EXPECT_EQ(demo().ascendingRegister, 0);
}

TEST_F(StandInLabelServerTest, ThePartnerKeepsItsOwnAccount)
{
    const qint64 vendorBefore = demo().descendingRegister;
    const QByteArray account = StandInServers::demoPartnerAccount().toLatin1();
    const qint64 before = servers.vendor().partnerAccount(account)->balanceMils;

    const auto status = partner->accountStatus();
    ASSERT_TRUE(status) << partner->lastErrorDescription().toStdString();
    EXPECT_EQ(text(*status, QStringLiteral("//*:Status")), QStringLiteral("0"));
    EXPECT_EQ(*Decimal::parse(text(*status, QStringLiteral("//*:PostageBalance"))), Decimal::fromMils(before));

    // Buying 20 adds 20000 mils to the partner account. The box label then takes 12650, leaving
    // before + 7350, and its refund restores before + 20000.
    const auto bought = throughChargeGate(
        [&](const ChargeKey &key) { return partner->postageBuyForAmount(key, *Decimal::parse(QStringLiteral("20"))); });
    ASSERT_TRUE(bought);
    EXPECT_EQ(text(*bought, QStringLiteral("//*:Status")), QStringLiteral("0"));
    EXPECT_EQ(servers.vendor().partnerAccount(account)->balanceMils, before + 20000);

    const auto quote = partner->rateRequestForShipment(mediumBox());
    ASSERT_TRUE(quote);
    EXPECT_EQ(VLSPriceFromReply(*quote), *Decimal::parse(QStringLiteral("12.65")));
    const auto label =
        throughChargeGate([&](const ChargeKey &key) { return partner->labelForShipment(key, mediumBox(), {}); });
    ASSERT_TRUE(label);
    ASSERT_EQ(text(*label, QStringLiteral("//*:Status")), QStringLiteral("0"))
        << text(*label, QStringLiteral("//*:ErrorMessage")).toStdString();
    EXPECT_EQ(servers.vendor().partnerAccount(account)->balanceMils, before + 20000 - 12650);
    const auto refund = partner->electronicRefundTrackingNumber(text(*label, QStringLiteral("//*:TrackingNumber")));
    ASSERT_TRUE(refund) << partner->lastErrorDescription().toStdString();
    EXPECT_EQ(text(*refund, QStringLiteral("//*:IsApproved")), QStringLiteral("YES"));
    EXPECT_EQ(servers.vendor().partnerAccount(account)->balanceMils, before + 20000);
    // The vendor's own account is not touched.
    EXPECT_EQ(demo().descendingRegister, vendorBefore);
    EXPECT_TRUE(demo().pieces.isEmpty());

    UserDefaults::standardUserDefaults().setString(QStringLiteral("wrong"), QStringLiteral("BRKPassword"));
    const auto refused = partner->accountStatus();
    ASSERT_TRUE(refused);
    EXPECT_EQ(text(*refused, QStringLiteral("//*:Status")), QStringLiteral("507"));
    EXPECT_TRUE(text(*refused, QStringLiteral("//*:PostageBalance")).isEmpty());
}

TEST_F(StandInLabelServerTest, TheControlRoadFailsTheNextLabelServerAndPartnerReply)
{
    // A refusal aimed at labels lets a rate request pass.
    ASSERT_EQ(control(QStringLiteral("/standins/control/fault?service=labelserver&fault=refuse&code=12&request=label")),
              200);
    const auto passed = labels->rateRequestForShipment(mediumBox());
    ASSERT_TRUE(passed);
    EXPECT_EQ(text(*passed, QStringLiteral("//*:Status")), QStringLiteral("0"));
    const auto refused =
        throughChargeGate([&](const ChargeKey &key) { return labels->labelForShipment(key, mediumBox(), {}); });
    ASSERT_TRUE(refused);
    EXPECT_EQ(text(*refused, QStringLiteral("//*:Status")), QStringLiteral("12"));
    EXPECT_TRUE(demo().pieces.isEmpty());

    // Without a request filter, the 503 hits whatever request comes next. That call returns no
    // reply, and the fault is then used up.
    ASSERT_EQ(control(QStringLiteral("/standins/control/fault?service=labelserver&fault=refuse&http=503")), 200);
    EXPECT_FALSE(labels->rateRequestForShipment(mediumBox()));
    // Used up: the next request is answered.
    const auto quote = labels->rateRequestForShipment(mediumBox());
    ASSERT_TRUE(quote);
    EXPECT_EQ(text(*quote, QStringLiteral("//*:Status")), QStringLiteral("0"));

    // The partner refusal is also spent on one request. The second account status is answered
    // normally.
    ASSERT_EQ(control(QStringLiteral("/standins/control/fault?service=partner&fault=refuse")), 200);
    EXPECT_FALSE(partner->accountStatus());
    const auto status = partner->accountStatus();
    ASSERT_TRUE(status);
    EXPECT_EQ(text(*status, QStringLiteral("//*:Status")), QStringLiteral("0"));

    // The partner's reply lost after it charged: a balance request charges
    // nothing and is answered; the purchase is charged and its reply lost.
    const QByteArray account = StandInServers::demoPartnerAccount().toLatin1();
    const qint64 before = servers.vendor().partnerAccount(account)->balanceMils;
    // lost-drop lets the account status through. It is spent on the purchase, whose 10000 mils are
    // charged although the client sees no reply.
    ASSERT_EQ(control(QStringLiteral("/standins/control/fault?service=partner&fault=lost-drop")), 200);
    EXPECT_TRUE(partner->accountStatus());
    EXPECT_FALSE(throughChargeGate([&](const ChargeKey &key) {
        return partner->postageBuyForAmount(key, *Decimal::parse(QStringLiteral("10")));
    }));
    EXPECT_EQ(servers.vendor().partnerAccount(account)->balanceMils, before + 10000);
}

// A piece with an integrated customs form, as the print flow asks for it:
// the label server answers the parts of a finished label, each a drawable
// PNG that carries the piece's barcode. An APO piece (its form goes as a
// PS Form 2976, the one a domestic piece takes) is charged once and comes
// as the label, with the test indicium, beside the filled CN 22; an
// international piece with a PS Form 2976-A (without postage: no price is
// known for it) as the label, the two pages of the CP 72 and the sender's
// copy.
TEST_F(StandInLabelServerTest, AnIntegratedCustomsFormComesAsTheLabelAndTheFilledFormInParts)
{
    if (!haveProgram(QStringLiteral("ZXingReader")) || !haveProgram(QStringLiteral("dmtxread")))
        GTEST_SKIP() << "ZXingReader or dmtxread is missing";
    struct Case {
        QString formType;
        bool military;
        int parts;
    };
    // The two 2976-style forms go on an APO piece as one image part. The international 2976-A
    // piece with PMI comes as four parts.
    for (const Case &c :
         {Case{QVUSPSShipment2976CustomsFormType, true, 1}, Case{QVUSPSShipment2976ACustomsFormType, true, 1},
          Case{QVUSPSShipment2976APMICustomsFormType, false, 4}}) {
        SCOPED_TRACE(c.formType.toStdString());
        QVariantMap values = domesticShipmentDictionary();
        // The military address makes the shipment domestic, as the isDomestic assertion below
        // checks. The international case turns postage off because no price is known for it.
        if (c.military) {
            values.insert(QVShipmentToAddressKey,
                          addressMap({{QVAddressNameKey, QStringLiteral("SGT John Doe")},
                                      {QVAddressStreetKey, QStringLiteral("PSC 1234 Box 5678")},
                                      {QVAddressCityKey, QStringLiteral("APO")},
                                      {QVAddressStateKey, QStringLiteral("AE")},
                                      {QVAddressZIP5Key, QStringLiteral("09012")}}));
            values.insert(QStringLiteral("QVUSPSShipmentRateClassKey"), QVUSPSPriorityMailFlatBoxRate);
            values.insert(QStringLiteral("QVUSPSShipmentSizeKey"), QVUSPSFlatRateBoxSize);
        } else {
            values.insert(QVShipmentToAddressKey,
                          addressMap({{QVAddressNameKey, QStringLiteral("Jane Empfänger")},
                                      {QVAddressStreetKey, QStringLiteral("Hauptstrasse 1")},
                                      {QVAddressCityKey, QStringLiteral("Berlin")},
                                      {QVAddressZIP5Key, QStringLiteral("10115")},
                                      {QVAddressCountryKey, QStringLiteral("Germany")}}));
            values.insert(QStringLiteral("QVUSPSShipmentRateClassKey"), QStringLiteral("QVUSPSIntlPriorityMailIntl"));
            values.insert(QStringLiteral("QVUSPSShipmentPostageEnabledKey"), false);
        }
        insertCustomsDeclaration(values, c.formType);
        const QVShipment shipment(values);
        ASSERT_EQ(shipment.isDomestic(), c.military);
        if (c.military) {
            ASSERT_TRUE(isEligibleForDomesticIntegratedCustomsForms(shipment));
        }
        const int piecesBefore = int(demo().pieces.size());
        const auto reply = throughChargeGate([&](const ChargeKey &key) {
            return labels->labelForShipment(key, shipment,
                                            {{QVLabelTypeAttributeKey, QStringLiteral("QVPlainPaperLabel")}});
        });
        ASSERT_TRUE(reply) << labels->lastErrorDescription().toStdString();
        ASSERT_EQ(text(*reply, QStringLiteral("//*:Status")), QStringLiteral("0"))
            << text(*reply, QStringLiteral("//*:ErrorMessage")).toStdString();
        const StandInVendor::Account account = demo();
        // Only the charged APO piece adds a piece. For the international case, stored stays a
        // default Piece and is never compared.
        ASSERT_EQ(int(account.pieces.size()), piecesBefore + (c.military ? 1 : 0));
        const StandInVendor::Piece stored = c.military ? account.pieces.last() : StandInVendor::Piece{};
        if (c.military) {
            EXPECT_EQ(stored.amountMils, 12650);
        }
        const QByteArray barcode = text(*reply, QStringLiteral("//*:BarcodeNumber")).toLatin1();
        EXPECT_TRUE(barcode.endsWith(text(*reply, QStringLiteral("//*:TrackingNumber")).toLatin1()));
        if (c.military) {
            // On the APO piece, the barcode is 420, then ZIP 09012, then the stored tracking
            // number.
            EXPECT_EQ(barcode, "42009012" + stored.trackingNumber);
        }

        // The reply is parsed as a whole. A finished label comes as Image children of Label, not
        // as one Base64LabelImage element.
        const std::optional<XmlElement> document = readXmlElement(reply->xmlData());
        ASSERT_TRUE(document);
        EXPECT_FALSE(document->find(QStringLiteral("Base64LabelImage")));
        const XmlElement *label = document->find(QStringLiteral("Label"));
        ASSERT_TRUE(label);
        ASSERT_EQ(label->childCount(QStringLiteral("Image")), c.parts);
        QTemporaryDir folder;
        for (int i = 0; i < c.parts; ++i) {
            SCOPED_TRACE(i + 1);
            // The test takes the first parts children of Label in order. It relies on the Image
            // elements being those children, numbered 1 upward through PartNumber.
            const XmlElement &part = label->children.at(i);
            EXPECT_EQ(part.attributes.value(QStringLiteral("PartNumber")), QString::number(i + 1));
            const QImage image = QImage::fromData(QByteArray::fromBase64(part.text.toLatin1()), "PNG");
            ASSERT_FALSE(image.isNull());
            // The label beside the CN 22 holds the barcode twice: each half
            // is read alone (ZXingReader stops on two equal symbols).
            QList<QImage> pieces{image};
            // A single part holds the label and the CN 22 side by side, each with the barcode. An
            // image 1201 pixels wide is cut into 600 and 601 columns, so no column is lost.
            if (c.parts == 1)
                pieces = {image.copy(0, 0, image.width() / 2, image.height()),
                          image.copy(image.width() / 2, 0, image.width() - image.width() / 2, image.height())};
            for (int p = 0; p < pieces.size(); ++p) {
                const QString png = folder.filePath(QStringLiteral("part-%1-%2.png").arg(i + 1).arg(p));
                ASSERT_TRUE(pieces[p].save(png));
                QByteArray out;
                QString error;
                ASSERT_TRUE(runTool(QStringLiteral("ZXingReader"), {png}, &out, &error)) << error.toStdString();
                EXPECT_TRUE(out.contains(barcode)) << out.toStdString();
                // Only the left half of an APO piece's first part is read for the test indicium,
                // which must match the one stored with the piece.
                if (c.military && i == 0 && p == 0) {
                    ASSERT_TRUE(runTool(QStringLiteral("dmtxread"), {QStringLiteral("-N1"), png}, &out, &error))
                        << error.toStdString();
                    EXPECT_EQ(out, stored.indicium);
                }
            }
        }
    }
}

// Every sending call asks the gate's key last, right before its request
// leaves: a request whose record was written longer ago than the margin
// that leaves room for its own time-out (the computer slept, here the boot
// clock moved on) is not sent; the record ends as not charged, the vendor
// charged nothing, and the caller is told why. Within the margin it leaves.
TEST_F(StandInLabelServerTest, EverySendingCallWithholdsARequestWhoseRecordWaitedPastTheMargin)
{
    // A 0.49 First-Class letter stamp request is built once and shared by the stamp call.
    const auto stamp = QVRHOStampIndiciumRequest::stampRequestWithPostageAmount(
        Decimal::fromString(QStringLiteral("0.49")), QStringLiteral("QVUSPSFirstClassMail"), 1,
        QStringLiteral("QVUSPSLetterSize"));
    // The margin is read from the gate, so the clock moves below follow it. Late moves it one
    // second past the margin, and on time moves it five seconds inside.
    const qint64 margin = ChargeGate::sendMarginMs();
    const struct {
        const char *name;
        QVCommandCenter *client;
        // Each entry sends one charging request with the gate's key. It reports whether a reply
        // came, and client is where the lateness refusal is expected to appear.
        std::function<bool(const ChargeKey &)> send; // whether a reply came
    } calls[] = {
        {"postage purchase", postage.get(),
         [&](const ChargeKey &key) { return postage->postageBuy(key, 4000) != nullptr; }},
        {"stamp", postage.get(),
         [&](const ChargeKey &key) { return postage->createStampIndicium(key, stamp) != nullptr; }},
        {"a purchase as a transaction", postage.get(),
         [&](const ChargeKey &key) {
             std::shared_ptr<QVRHOResponse> reply;
             postage->doTransaction(key, QVRHOTransactionKind::BuyPostage, QVRHOTransactionParameter::withNumber(4000),
                                    &reply);
             return reply != nullptr;
         }},
        {"paid label", labels.get(),
         [&](const ChargeKey &key) {
             return labels
                 ->labelForShipment(key, mediumBox(), {{QVLabelTypeAttributeKey, QStringLiteral("QVPlainPaperLabel")}})
                 .has_value();
         }},
        {"label server purchase", labels.get(),
         [&](const ChargeKey &key) {
             return labels->postageBuyForAmount(key, Decimal::fromString(QStringLiteral("4.00"))).has_value();
         }},
        {"partner purchase", partner.get(),
         [&](const ChargeKey &key) {
             return partner->postageBuyForAmount(key, Decimal::fromString(QStringLiteral("4.00"))).has_value();
         }},
    };
    for (const auto &call : calls) {
        for (const bool late : {true, false}) {
            SCOPED_TRACE(std::string(call.name) + (late ? ", past the margin" : ", within the margin"));
            const StandInVendor::Account before = demo();
            PurchaseIntent intent;
            intent.kind = PurchaseIntentPurchase;
            bool replied = false;
            // The gate runs the callback with a key and takes its ChargeReply. A sent request with
            // a reply counts as Charged; a withheld one gives NoReply and should end as NotSent.
            const ChargeTicket ticket = ChargeGate::pass(
                intent, nullptr,
                [&](PurchaseIntent &, const ChargeKey &key) {
                    // The boot clock is moved inside the callback, after the gate has written its
                    // record and before the request asks for its key. The wait then looks that
                    // long to the send check.
                    setBootClockAheadForTesting(late ? margin + 1000 : margin - 5000);
                    replied = call.send(key);
                    return replied ? ChargeReply::Charged : ChargeReply::NoReply;
                },
                ChargeEnd::AtCharge);
            // The clock is reset after every pass, so the next call and the next test start with
            // no offset.
            setBootClockAheadForTesting(0);
            EXPECT_EQ(ticket.outcome(), late ? ChargeOutcome::NotSent : ChargeOutcome::Charged);
            EXPECT_EQ(replied, !late);
            // The default list holds one intent. A journal that cannot be read fails this check,
            // just as an intent left behind does.
            EXPECT_TRUE(PurchaseJournal::intents().value_or(QList<PurchaseIntent>{PurchaseIntent()}).isEmpty());
            if (late) {
                // A withheld request carries the gate's lateness text both on the ticket and as
                // the client's last error.
                EXPECT_EQ(ticket.refusal(), ChargeGate::lateRefusal());
                EXPECT_EQ(call.client->lastErrorDescription(), ChargeGate::lateRefusal());
                // Only late requests are checked against the vendor. On-time calls are charged,
                // and their charges build up across the loop.
                const StandInVendor::Account after = demo();
                EXPECT_EQ(after.descendingRegister, before.descendingRegister) << "nothing charged";
                EXPECT_EQ(after.pieceCount, before.pieceCount);
            }
        }
    }
}

} // namespace
