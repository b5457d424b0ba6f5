// Indicium requests: the destination number, exact mils, the last nine
// tracking digits, days in advance and the indicium kind codes; the request
// a shipment makes (postage, Express options, customs items, international
// address lines, reprints) and its receipt document's element order; stamp
// requests (weight rule, equality, archiving, receipt). A shipment's request
// is also sealed and read back by the fake postage server.
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOIndiciumRequest.h"
#include "services/QVRHOStampIndiciumRequest.h"

#include "model/QVAddress.h"
#include "model/QVShipment.h"
#include "platform/UserDefaults.h"
#include "rateengine/RateEngine.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClass.h"

#include "ConsoleCapture.h"
#include "FakePostageServer.h"
#include "ThroughChargeGate.h"

#include <QXmlStreamReader>

#include <gtest/gtest.h>

using tolvane::test::ConsoleCapture;
using tolvane::test::FakePostageServer;
using tolvane::test::throughChargeGate;

namespace {

// Wraps a plain key/value map in a request, so each case passes just the keys whose effect it
// checks and nothing else.
QVRHOIndiciumRequest request(const QVariantMap &values) { return QVRHOIndiciumRequest(values); }

// The element names of a document's root children, in order, with texts.
QList<QPair<QString, QString>> children(const QString &xml, QString *root = nullptr)
{
    // Walks the whole stream once. Only direct children of the root are collected; the root's own
    // name goes to the optional out-parameter.
    QList<QPair<QString, QString>> out;
    QXmlStreamReader reader(xml);
    // Counts the currently open elements: 1 is the root and 2 is one of its children.
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            // Callers that pass no pointer skip capturing the root name.
            if (depth == 1 && root)
                *root = reader.name().toString();
            // readElementText reads through the child's end element, so the end-element branch
            // below never sees it. The depth is lowered here instead to keep the count balanced.
            if (depth == 2) {
                const QString name = reader.name().toString();
                // With Qt's default behaviour, readElementText flags an error if the child has
                // nested elements, so any nesting is caught by the check after the loop.
                out.append({name, reader.readElementText()});
                --depth;
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // A malformed document fails the calling test but still returns the pairs read before the
    // error.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return out;
}

// The values here feed the exact expectations later on, for example ZIP 94107-1234, a 3 ounce
// weight, a 1.65 price, a 24.5 value, cost center 12 and mailed-from ZIP 10001.
QVShipment domesticShipment()
{
    QVShipment shipment;
    QVAddress from;
    from.setName(QStringLiteral("Lena Berg"));
    from.setCompany(QStringLiteral("Tolvane Books"));
    from.setStreet(QStringLiteral("5 Elm St"));
    from.setCity(QStringLiteral("Boston"));
    from.setState(QStringLiteral("MA"));
    from.setZIP5(QStringLiteral("02134"));
    QVAddress to;
    to.setName(QStringLiteral("Ada Lovelace"));
    // With a suite line present, the request's ToAddress1 takes the suite and ToAddress2 takes the
    // street.
    to.setSuiteApt(QStringLiteral("Apt 4"));
    to.setStreet(QStringLiteral("1 Main St"));
    to.setCity(QStringLiteral("San Francisco"));
    to.setState(QStringLiteral("CA"));
    to.setZIP5(QStringLiteral("94107"));
    // The shipment has no two-digit add-on, so the destination number ends in 00: 94107 * 1000000
    // + 1234 * 100 = 94107123400.
    to.setZIP4(QStringLiteral("1234"));
    shipment.setObject(from.plist(), QVShipmentFromAddressKey);
    shipment.setObject(to.plist(), QVShipmentToAddressKey);
    shipment.setObject(QVUSPSPriorityMail, QVUSPSShipmentRateClassKey);
    shipment.setObject(QVUSPSRegularSize, QVUSPSShipmentSizeKey);
    shipment.setObject(QVUSPSeDeliveryConfirmation, QVUSPSShipmentConfirmationServiceKey);
    shipment.setObject(QVariantList{QVUSPSCertifiedMailService}, QVUSPSShipmentOptionalServicesKey);
    // Three ounces becomes a WeightInTenthOunces of "30".
    shipment.setObject(QStringLiteral("3"), QVShipmentWeightNumberKey);
    shipment.setObject(QStringLiteral("oz"), QVShipmentWeightUnitKey);
    // The request writes this price with three decimals as "1.650", which is 1650 mils.
    shipment.setObject(QVariant::fromValue(Decimal::fromString(QStringLiteral("1.65"))), QVShipmentPriceKey);
    shipment.setObject(QStringLiteral("24.5"), QVShipmentValueKey);
    // The ship date is always tomorrow relative to the run, so daysAdvance is 1 on any day the
    // tests run.
    shipment.setObject(QDateTime(QDate::currentDate().addDays(1), QTime(9, 30)), QVShipmentShipDateKey);
    shipment.setObject(QStringLiteral("Two books"), QVShipmentDescriptionKey);
    shipment.setObject(QStringLiteral("INV-77"), QVShipmentInvoiceNumberKey);
    shipment.setObject(QStringLiteral("12"), QVShipmentCostCenterKey);
    // The request keeps only the trailing 22 characters of this 30-character code, dropping the
    // first 8, and gives "9400111899223344556677".
    shipment.setObject(QStringLiteral("420941079400111899223344556677"), QVUSPSShipmentPICKey);
    shipment.setObject(QStringLiteral("10001"), QVUSPSShipmentMailedFromZIP5Key);
    return shipment;
}

} // namespace

// zip() places ZIP5 above six more digits: ZIP4 fills the next four digits and ZIP2 the last two.
// For example, 94107, 1234 and 56 give 94107 * 10^6 + 1234 * 100 + 56 = 94107123456. A three-digit
// ZIP2 gives the same value as its first two digits. A three-digit ZIP4 drops both add-ons. A ZIP2
// without a ZIP4 lands as 560000. A six-digit or non-numeric ZIP5 gives no value.
TEST(QVRHOIndiciumRequestTest, DestinationNumber)
{
    struct Case {
        const char *zip5, *zip4, *zip2;
        std::optional<qint64> value;
    } cases[] = {
        {"94107", "1234", "567", 94107123456LL}, {"94107", "1234", "56", 94107123456LL},
        {"94107", "", "", 94107000000LL},        {"94107", "123", "5", 94107000000LL},
        {"94107", "", "56", 94107560000LL},      {"941071", "1234", "56", std::nullopt},
        {"9410A", "1234", "", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto zip = request({{QStringLiteral("Domestic"), true},
                                  {QStringLiteral("ToZip5"), QString::fromLatin1(c.zip5)},
                                  {QStringLiteral("ToZip4"), QString::fromLatin1(c.zip4)},
                                  {QStringLiteral("ToZip2"), QString::fromLatin1(c.zip2)}})
                             .zip();
        // Streams the case's parts into the failure message, so a failure names the failing case.
        EXPECT_EQ(zip, c.value) << c.zip5 << "-" << c.zip4 << "-" << c.zip2;
    }
    // International without a known country: the address length alone.
    EXPECT_EQ(request({{QStringLiteral("Domestic"), false},
                       {QStringLiteral("ToCountry"), QStringLiteral("Nowhere Land")},
                       {QStringLiteral("AddressLength"), 57}})
                  .zip(),
              57);
}

// Postage is read as an exact decimal with at most three fractional digits, and trailing zeros
// beyond that are accepted. A nonzero fourth digit, a negative value, text or an empty string
// yields no amount. The largest accepted value, 4294967.295, equals the quint32 maximum in mils;
// one mil more overflows and gives nothing.
TEST(QVRHOIndiciumRequestTest, MilsComeFromExactDecimals)
{
    struct Case {
        const char *postage;
        std::optional<quint32> mils;
    } cases[] = {
        {"1.650", 1650u},
        {"1.65", 1650u},
        {"1.6500", 1650u},
        {"0.00", 0u},
        {"0.000", 0u},
        {"12", 12000u},
        {"0.001", 1u},
        {"1.6505", std::nullopt},
        {"-1.00", std::nullopt},
        {"abc", std::nullopt},
        {"", std::nullopt},
        {"4294967.295", 4294967295u},
        {"4294967.296", std::nullopt},
    };
    for (const Case &c : cases) {
        // Only the Postage key is set, so the result depends on that string alone.
        EXPECT_EQ(request({{QStringLiteral("Postage"), QString::fromLatin1(c.postage)}}).amountMils(), c.mils)
            << c.postage;
    }
}

TEST(QVRHOIndiciumRequestTest, TrackingDigitsDaysAndKindCodes)
{
    // Each expected value is the last nine digits found in the string. Letters around the digits
    // are ignored, fewer than nine digits give their whole value, and no digits give 0.
    const std::pair<const char *, qint32> pics[] = {{"9400111899223344556677", 344556677},
                                                    {"EA123456789US", 123456789},
                                                    {"12345678", 12345678},
                                                    {"", 0},
                                                    {"no digits", 0}};
    for (const auto &[pic, value] : pics)
        EXPECT_EQ(request({{QStringLiteral("PICNumber"), QString::fromLatin1(pic)}}).last9PIC(), value) << pic;

    // A fixed "today" makes the advance independent of the run date. Ship dates are read as
    // yyyyMMdd.
    const QDate today(2014, 12, 10);
    // Three days ahead gives 3, while the same day, an earlier day and an unparsable string all
    // give 0.
    const std::pair<const char *, qint32> days[] = {{"20141213", 3}, {"20141210", 0}, {"20141201", 0}, {"bad", 0}};
    for (const auto &[date, value] : days)
        EXPECT_EQ(request({{QStringLiteral("ShipDate"), QString::fromLatin1(date)}}).daysAdvanceFrom(today), value)
            << date;

    // The four shipment codes differ only in their top byte, chosen by the Domestic flag and by
    // whether TransactionType is "Correction".
    const QVariant domestic(true), foreign(false), correction(QStringLiteral("Correction"));
    EXPECT_EQ(request({{QStringLiteral("Domestic"), domestic}}).indiciumKindCode(), 0x03016763u);
    EXPECT_EQ(request({{QStringLiteral("Domestic"), domestic}, {QStringLiteral("TransactionType"), correction}})
                  .indiciumKindCode(),
              0x04016763u);
    EXPECT_EQ(request({{QStringLiteral("Domestic"), foreign}}).indiciumKindCode(), 0x43016763u);
    EXPECT_EQ(request({{QStringLiteral("Domestic"), foreign}, {QStringLiteral("TransactionType"), correction}})
                  .indiciumKindCode(),
              0x44016763u);
    // A stamp request reports its own code, distinct from all four shipment codes.
    EXPECT_EQ(QVRHOStampIndiciumRequest(Decimal::fromString(QStringLiteral("0.49")), QVUSPSFirstClassMail, 1,
                                        QVUSPSLetterSize, false)
                  .indiciumKindCode(),
              0x31016763u);
}

// Every field here traces back to domesticShipment.
TEST(QVRHOIndiciumRequestTest, ShipmentRequestValues)
{
    QVShipment shipment = domesticShipment();
    auto made = QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment);
    EXPECT_TRUE(made->objectForKey(QStringLiteral("Domestic")).toBool());
    EXPECT_EQ(made->objectForKey(QStringLiteral("Postage")).toString(), QStringLiteral("1.650"));
    EXPECT_EQ(made->amountMils(), 1650u);
    EXPECT_EQ(made->objectForKey(QStringLiteral("PICNumber")).toString(), QStringLiteral("9400111899223344556677"));
    EXPECT_EQ(made->last9PIC(), 344556677);
    EXPECT_EQ(made->objectForKey(QStringLiteral("ToAddress1")).toString(), QStringLiteral("Apt 4"));
    EXPECT_EQ(made->objectForKey(QStringLiteral("ToAddress2")).toString(), QStringLiteral("1 Main St"));
    EXPECT_EQ(made->zip(), 94107123400LL);
    // The services string "516" is the decimal form of 0x204, the value the fake server reads back
    // later.
    EXPECT_EQ(made->objectForKey(QStringLiteral("OptionalServices")).toString(), QStringLiteral("516"));
    EXPECT_EQ(made->objectForKey(QStringLiteral("WeightInTenthOunces")).toString(), QStringLiteral("30"));
    EXPECT_EQ(made->objectForKey(QStringLiteral("PackageValue")).toString(), QStringLiteral("24.50"));
    EXPECT_EQ(made->objectForKey(QStringLiteral("InsuranceType")).toString(), QStringLiteral("0"));
    EXPECT_EQ(made->costCenter(), 12);
    EXPECT_EQ(made->mailedFromZIP5(), 10001);
    EXPECT_EQ(made->daysAdvance(), 1);
    // A domestic shipment without items carries no customs data, and without Express options it
    // has no NoWeekend key at all.
    EXPECT_FALSE(made->objectForKey(QStringLiteral("CustomsData")).isValid());
    EXPECT_FALSE(made->objectForKey(QStringLiteral("NoWeekend")).isValid());
    EXPECT_FALSE(made->isReprint());

    // Postage switched off; Express options; a reprint.
    shipment.setObject(false, QVUSPSShipmentPostageEnabledKey);
    // Saturday delivery and required signature turn NoSaturday and WaiverOfSignature to FALSE.
    // NoSunday and NoHoliday stay TRUE, and NoWeekend is set to FALSE.
    shipment.setObject(QVariantMap{{QVUSPSShipmentExpressMailSaturdayDeliveryKey, true},
                                   {QVUSPSShipmentExpressMailSignatureRequiredKey, true}},
                       QVUSPSShipmentExpressMailOptionsKey);
    shipment.setObject(4242, QVUSPSShipmentRHOPieceCountKey);
    // The second argument marks the request as a reprint, and the shipment's piece count is
    // carried onto the request.
    made = QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment, true);
    // With postage disabled, the postage reads "0.00" with two decimals, unlike the three-decimal
    // form used when a price is present.
    EXPECT_EQ(made->objectForKey(QStringLiteral("Postage")).toString(), QStringLiteral("0.00"));
    EXPECT_EQ(made->amountMils(), 0u);
    const std::pair<const char *, const char *> options[] = {{"NoWeekend", "FALSE"},
                                                             {"NoSaturday", "FALSE"},
                                                             {"NoSunday", "TRUE"},
                                                             {"NoHoliday", "TRUE"},
                                                             {"WaiverOfSignature", "FALSE"}};
    for (const auto &[key, value] : options)
        EXPECT_EQ(made->objectForKey(QLatin1String(key)).toString(), QLatin1String(value)) << key;
    EXPECT_TRUE(made->isReprint());
    EXPECT_EQ(made->pieceCount().toInt(), 4242);

    // Without a price.
    shipment.removeObjectForKey(QVShipmentPriceKey);
    shipment.setObject(true, QVUSPSShipmentPostageEnabledKey);
    EXPECT_EQ(QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment)->objectForKey(QStringLiteral("Postage")),
              QStringLiteral("0.000"));
}

TEST(QVRHOIndiciumRequestTest, CustomsItemsAndInternationalLines)
{
    QVShipment shipment = domesticShipment();
    QVariantList items;
    // Six items are built, but the customs list holds only five, so the sixth is dropped. Each
    // item adds five elements, giving 5 * 5 = 25.
    for (int i = 1; i <= 6; ++i) {
        items.append(QVariantMap{{QVShipmentItemDescriptionKey, QStringLiteral("Item %1").arg(i)},
                                 {QVShipmentItemWeightNumberKey, QStringLiteral("2")},
                                 {QVShipmentItemWeightUnitKey, QStringLiteral("lb")}});
    }
    // An empty item still produces its five elements: an empty description, quantity 1, value
    // "0.00", weight "1" and an empty origin country.
    items[1] = QVariantMap{}; // every value missing
    shipment.setObject(items, QVShipmentItemsKey);
    QVAddress to;
    to.setName(QStringLiteral("Grace Hopper"));
    to.setCountry(QStringLiteral("Canada"));
    // The four international lines are spread from last to first: the last becomes ToCity, the
    // third ToAddress2, the second ToAddress1 and the first ToFirm.
    to.setInternationalAddressLines(QStringList{QStringLiteral("Grace Hopper"), QStringLiteral("Firm"),
                                                QStringLiteral("1 Rue"), QStringLiteral("Ottawa ON")});
    shipment.setObject(to.plist(), QVShipmentToAddressKey);
    shipment.setObject(QVUSPSIntlPriorityMailIntl, QVUSPSShipmentRateClassKey);

    const auto made = QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment);
    EXPECT_TRUE(made->isInternational());
    EXPECT_EQ(made->objectForKey(QStringLiteral("ToCountry")).toString(), QStringLiteral("Canada"));
    EXPECT_EQ(made->objectForKey(QStringLiteral("ToCity")).toString(), QStringLiteral("Ottawa ON"));
    EXPECT_EQ(made->objectForKey(QStringLiteral("ToAddress2")).toString(), QStringLiteral("1 Rue"));
    EXPECT_EQ(made->objectForKey(QStringLiteral("ToAddress1")).toString(), QStringLiteral("Firm"));
    EXPECT_EQ(made->objectForKey(QStringLiteral("ToFirm")).toString(), QStringLiteral("Grace Hopper"));

    const QVariantList elements = made->objectForKey(QStringLiteral("CustomsData")).toList();
    ASSERT_EQ(elements.size(), 25);
    EXPECT_EQ(elements.at(0).toStringList(),
              (QStringList{QStringLiteral("PackageDescription1"), QStringLiteral("Item 1")}));
    // Two pounds is reported as 32 ounces (2 * 16).
    EXPECT_EQ(elements.at(3).toStringList(), (QStringList{QStringLiteral("ItemWeight1"), QStringLiteral("32")}));
    EXPECT_EQ(elements.at(5).toStringList(), (QStringList{QStringLiteral("PackageDescription2"), QString()}));
    EXPECT_EQ(elements.at(6).toStringList(), (QStringList{QStringLiteral("PackageQuantity2"), QStringLiteral("1")}));
    EXPECT_EQ(elements.at(7).toStringList(), (QStringList{QStringLiteral("ItemValue2"), QStringLiteral("0.00")}));
    EXPECT_EQ(elements.at(8).toStringList(), (QStringList{QStringLiteral("ItemWeight2"), QStringLiteral("1")}));
    EXPECT_EQ(elements.at(24).toStringList(), (QStringList{QStringLiteral("OriginCountry5"), QString()}));

    // A customs number without items gives an empty list.
    shipment.removeObjectForKey(QVShipmentItemsKey);
    shipment.setObject(QStringLiteral("CP123456789US"), QVUSPSShipmentCustomsBarcodeNumberKey);
    shipment.removeObjectForKey(QVUSPSShipmentPICKey);
    const auto customsOnly = QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment);
    EXPECT_TRUE(customsOnly->objectForKey(QStringLiteral("CustomsData")).isValid());
    EXPECT_TRUE(customsOnly->objectForKey(QStringLiteral("CustomsData")).toList().isEmpty());
    EXPECT_EQ(customsOnly->objectForKey(QStringLiteral("PICNumber")).toString(), QStringLiteral("CP123456789US"));
}

// The receipt's children must come in exactly this order. The shipment's one item adds its five
// customs elements after CustomsID.
TEST(QVRHOIndiciumRequestTest, ReceiptDocumentFollowsTheFixedOrder)
{
    QVShipment shipment = domesticShipment();
    shipment.setObject(QVariantList{QVariantMap{{QVShipmentItemDescriptionKey, QStringLiteral("Book")}}},
                       QVShipmentItemsKey);
    const auto made = QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment);
    QString root;
    const auto elements =
        children(made->xmlConfirmReceiptWithAccountNumber(QStringLiteral("1234567"), QStringLiteral("4242")), &root);
    // The root element is captured through the helper's out-parameter.
    EXPECT_EQ(root, QStringLiteral("ConfirmReceipt"));
    QStringList names;
    for (const auto &[name, text] : elements)
        names << name;
    const QStringList expected{"PICNumber",
                               "AccntID",
                               "PieceID",
                               "FromName",
                               "FromFirm",
                               "FromAddress1",
                               "FromAddress2",
                               "FromCity",
                               "FromState",
                               "FromZip5",
                               "FromZip4",
                               "ToName",
                               "ToFirm",
                               "ToAddress1",
                               "ToAddress2",
                               "ToCity",
                               "ToState",
                               "ToZip5",
                               "ToZip4",
                               "FromPhone",
                               "ToPhone",
                               "WeightInOunces",
                               "ServiceType",
                               "OptionalServices",
                               "ShipDate",
                               "Postage",
                               "PackageValue",
                               "PackageDescription",
                               "InsuranceType",
                               "CONFIRM",
                               "SenderEMail",
                               "RecipientEMail",
                               "PackageReference1",
                               "PackageReference2",
                               "CustomsID",
                               "PackageDescription1",
                               "PackageQuantity1",
                               "ItemValue1",
                               "ItemWeight1",
                               "OriginCountry1"};
    EXPECT_EQ(names, expected);
    // The account number sits at index 1 and the piece ID at index 2, right after PICNumber.
    EXPECT_EQ(elements.at(1).second, QStringLiteral("1234567"));
    EXPECT_EQ(elements.at(2).second, QStringLiteral("4242"));
    // Index 25 is Postage, keeping the same three-decimal text as the request.
    EXPECT_EQ(elements.at(25).second, QStringLiteral("1.650"));
}

TEST(QVRHOIndiciumRequestTest, StampRequests)
{
    // Stamp postage is printed with three decimals, or two for twoDigitPostageString, and 0.92 is
    // 920 mils.
    const Decimal fourOunce = Decimal::fromString(QStringLiteral("0.92"));
    QVRHOStampIndiciumRequest letter(fourOunce, QVUSPSFirstClassMail, 4, QVUSPSLetterSize, false);
    EXPECT_EQ(letter.postageString(), QStringLiteral("0.920"));
    EXPECT_EQ(letter.twoDigitPostageString(), QStringLiteral("0.92"));
    // Counts of 1 and 3 map to 10 and 30 tenth ounces, while a count of 4 maps to 35 rather than
    // 40.
    EXPECT_EQ(letter.weightTenthOunce(), 35);
    EXPECT_EQ(letter.amountMils(), 920u);
    // A stamp has no destination, advance, PIC, services or cost center, so each of these reads as
    // zero.
    EXPECT_EQ(letter.zip(), 0);
    EXPECT_EQ(letter.daysAdvance(), 0);
    EXPECT_EQ(letter.last9PIC(), 0);
    EXPECT_EQ(letter.optionalServices(), 0);
    EXPECT_EQ(letter.costCenter(), 0);
    EXPECT_FALSE(letter.postageCorrection());
    EXPECT_EQ(letter.mailClassDisplayString(), QStringLiteral("FIRST-CLASS"));
    EXPECT_EQ(QVRHOStampIndiciumRequest(fourOunce, QVUSPSFirstClassMail, 3, QVUSPSLetterSize, false).weightTenthOunce(),
              30);
    EXPECT_EQ(QVRHOStampIndiciumRequest(fourOunce, QVUSPSFirstClassMail, 1, QVUSPSPostcardSize, false)
                  .mailClassDisplayString(),
              QStringLiteral("POSTCARD"));
    EXPECT_EQ(QVRHOStampIndiciumRequest(fourOunce, QVUSPSIntlFirstClassMailIntl, 1, QVUSPSLetterSize, true)
                  .mailClassDisplayString(),
              QStringLiteral("INTL MAIL"));

    // The mailed-from ZIP comes from user defaults, and the leading zero of "02134" disappears in
    // the integer 2134. The key is removed afterwards so later tests do not see it.
    UserDefaults::standardUserDefaults().setString(QStringLiteral("02134"), QStringLiteral("mailedFromZIP5"));
    EXPECT_EQ(letter.mailedFromZIP5(), 2134);
    UserDefaults::standardUserDefaults().removeObjectForKey(QStringLiteral("mailedFromZIP5"));

    // A class weighed in pounds keeps ounces; archived and restored it
    // compares equal.
    QVRHOStampIndiciumRequest priority(Decimal::fromString(QStringLiteral("5.6")), QVUSPSMediaMail, 2,
                                       QVUSPSRegularSize, false, 4, true);
    EXPECT_EQ(priority.weightInOunces(), 32u);
    priority.setReferenceID(QStringLiteral("job-7"));
    // Archiving and restoring keeps weight, zone and the custom-amount flag, and the restored
    // request equals the original with the same hash.
    const auto restored = QVRHOStampIndiciumRequest::initWithCoder(priority.encodeWithCoder());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->weightInOunces(), 32u);
    EXPECT_EQ(restored->zone(), 4);
    EXPECT_TRUE(restored->customAmount());
    EXPECT_TRUE(*restored == priority);
    EXPECT_EQ(restored->hash(), priority.hash());
    // The reference ID takes part in equality, so clearing it makes the two requests differ.
    restored->setReferenceID(std::nullopt);
    EXPECT_FALSE(*restored == priority);
    // Zone and custom amount do not affect equality, and postage is compared by value, so 5.600
    // equals 5.6.
    QVRHOStampIndiciumRequest otherZone(Decimal::fromString(QStringLiteral("5.600")), QVUSPSMediaMail, 2,
                                        QVUSPSRegularSize, false, 8, false);
    EXPECT_TRUE(otherZone == *restored);

    // The receipt names the stamp job.
    const auto elements =
        children(priority.xmlConfirmReceiptWithAccountNumber(QStringLiteral("1234567"), QStringLiteral("9")));
    QMap<QString, QString> texts;
    for (const auto &[name, text] : elements)
        texts.insert(name, text);
    // The stamp's reference ID is reported as PackageReference1.
    EXPECT_EQ(texts.value(QStringLiteral("PackageReference1")), QStringLiteral("job-7"));
    EXPECT_EQ(texts.value(QStringLiteral("Postage")), QStringLiteral("5.600"));
    EXPECT_EQ(texts.value(QStringLiteral("WeightInOunces")), QStringLiteral("32"));
    EXPECT_EQ(texts.value(QStringLiteral("AccntID")), QStringLiteral("1234567"));
    EXPECT_EQ(texts.value(QStringLiteral("PieceID")), QStringLiteral("9"));
    // The stamp receipt has exactly six distinct element names, five of which are checked above.
    EXPECT_EQ(texts.size(), 6);
}

TEST(QVRHOIndiciumRequestTest, ShipmentIndiciumSealedAndReadByTheServer)
{
    // The fake server must be ready and must hold the same account and password the client signs
    // in with.
    FakePostageServer server;
    ASSERT_TRUE(server.isReady());
    server.setAccount("1234567", "open sesame");
    class Client : public QVRHOCommandCenter
    {};
    Client client;
    client.setServer(server.baseUrl());
    client.setUseridAndPassword(QStringLiteral("1234567"), QStringLiteral("open sesame"));
    // The client seals the request with the server's modulus, and the server then opens it and
    // records each field it read.
    client.setServerModulus(FakePostageServer::modulusHex());
    const QVShipment shipment = domesticShipment();
    const auto made = QVRHOIndiciumRequest::indiciumRequestWithShipment(shipment);
    // The charge gate must report 1 for the indicium transaction.
    EXPECT_EQ(throughChargeGate([&](const ChargeKey &key) {
                  return client.doTransaction(key, QVRHOTransactionKind::Indicium,
                                              QVRHOTransactionParameter::withRequest(made));
              }),
              1);
    // The newest recorded request is the one just sent, and refusal explains any rejection.
    const auto seen = server.requests().last();
    EXPECT_TRUE(seen.accepted) << seen.refusal.toStdString();
    // Each field the server decoded matches the request's own accessors, for example 0x204, which
    // is the "516" services string.
    EXPECT_EQ(seen.zip, 94107123400LL);
    EXPECT_EQ(seen.indiciumAmountMils, 1650u);
    EXPECT_EQ(seen.optionalServices, 0x204);
    EXPECT_EQ(seen.serviceClass, made->serviceClass());
    EXPECT_EQ(seen.weightTenthOunce, 30);
    EXPECT_EQ(seen.daysAdvance, 1);
    // The domestic code without a correction matches indiciumKindCode from the earlier test.
    EXPECT_EQ(seen.indiciumKind, 0x03016763u);
    EXPECT_EQ(seen.costCenter, 12);
    EXPECT_EQ(seen.last9PIC, 344556677);
    EXPECT_EQ(seen.mailedFromZIP5, 10001);

    // A stamp.
    auto stamp = std::make_shared<QVRHOStampIndiciumRequest>(Decimal::fromString(QStringLiteral("0.49")),
                                                             QVUSPSFirstClassMail, 1, QVUSPSLetterSize, false);
    EXPECT_EQ(throughChargeGate([&](const ChargeKey &key) {
                  return client.doTransaction(key, QVRHOTransactionKind::Indicium,
                                              QVRHOTransactionParameter::withRequest(stamp));
              }),
              1);
    EXPECT_EQ(server.requests().last().indiciumKind, 0x31016763u);
    EXPECT_EQ(server.requests().last().indiciumAmountMils, 490u);
    EXPECT_EQ(server.requests().last().weightTenthOunce, 10);
}

TEST(QVRHOIndiciumRequestTest, StampRequestsPricedByTheRateClasses)
{
    // The rate engine is initialized before any priced stamp request is asked for.
    InitializeRE("", "01/27/2014");
    // A priced letter stamp is domestic, in zone 1, with positive postage whose mils convert back
    // to the same Decimal.
    const auto letter =
        QVRHOStampIndiciumRequest::stampRequestWithRate(QVUSPSFirstClassMail, 1, QVUSPSLetterSize, true);
    ASSERT_TRUE(letter);
    EXPECT_FALSE(letter->isInternational());
    EXPECT_EQ(letter->zone(), 1);
    EXPECT_LT(Decimal::zero(), letter->postage());
    EXPECT_EQ(Decimal::fromMils(letter->amountMils().value_or(0)), letter->postage());
    EXPECT_NE(letter->serviceClass(), 0);

    // An international stamp the rate engine cannot be asked about (no
    // destination, a class the engine does not know) is no request; the
    // engine's reason goes to the console.
    for (const QVUSPSIntlRateClass &asked :
         {QVUSPSIntlRateClass(QVUSPSIntlFirstClassMailIntl, std::nullopt),
          QVUSPSIntlRateClass(QVUSPSIntlGlobalExpressGuaranteed,
                              QVCountry::countryWithName(QStringLiteral("CANADA")))}) {
        // Labels any failure with the rate class name, since both cases share one loop body.
        SCOPED_TRACE(asked.name().toStdString());
        // Captures console output so the engine's reason can be checked.
        ConsoleCapture console;
        // Each unpriceable international stamp yields no request, and the last console line
        // carries a non-empty reason.
        EXPECT_FALSE(QVRHOStampIndiciumRequest::stampRequestWithIntlRateClass(asked, 1, QVUSPSLetterSize));
        ASSERT_FALSE(console.lines().isEmpty());
        EXPECT_FALSE(console.lines().last().isEmpty());
    }
}
