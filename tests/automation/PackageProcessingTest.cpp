// Package processing: a Glimra package applied to a recording main window;
// the class and size tables, dimensions, weight, value, the service merge,
// the delivery lines and the return address.
#include "AutomationFakes.h"

#include "automation/QVPackageProcessor.h"
#include "platform/Decimal.h"
#include "rateengine/RateEngine.h"
#include "rates/QVUSPSRateClass.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClassNames.h"

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

QString s(const char *text) { return QString::fromUtf8(text); }

struct Processing {
    AutomationWorld world;
    bool apply(const QVariantMap &package) { return world.automation->processPackage(package); }
    QVariant stored(const QString &key) const { return world.window->shipment->objectForKey(key); }
};

} // namespace

// Each row builds a new Processing, so no class or size from an earlier row can leak into the
// next. Class and package type match whatever their case ("intlgpmfrlarge", "INTLAEROGRAMME"). A
// FlatRate of " box " still picks the flat-rate box size, spaces and all. An unknown class leaves
// the rate class empty while the size falls back to regular.
TEST(PackageProcessingTest, ClassAndSizeComeFromTheTablesIgnoringCase)
{
    // One row: the package map, then the rate class and size the shipment must hold after it is
    // applied.
    const struct {
        QVariantMap package;
        QString rateClass;
        QString size;
    } cases[] = {
        {{{s("MailClass"), s("intlgpmfrlarge")}}, QVUSPSIntlPriorityMailIntl, QVUSPSFlatRateBoxSize},
        {{{s("MailClass"), s("INTLAEROGRAMME")}, {s("PackageType"), s("FLAT")}},
         QVUSPSIntlFirstClassMailIntl,
         QVUSPSPostcardSize},
        {{{s("MailClass"), s("Priority")}, {s("PackageType"), s("flatratepaddedenvelope")}},
         QVUSPSPriorityMail,
         QVUSPSRegularSize},
        {{{s("MailClass"), s("priority")}, {s("FlatRate"), s(" box ")}}, QVUSPSPriorityMail, QVUSPSFlatRateBoxSize},
        {{{s("MailClass"), s("FIRSTENVELOPE")}}, QVUSPSFirstClassMail, QVUSPSLetterSize},
        {{{s("MailClass"), s("parcelpost")}}, QVUSPSParcelSelect, QVUSPSRegularSize},
        {{{s("MailClass"), s("PARCELSELECT")}, {s("OversizeRate"), s("true")}}, QVUSPSParcelSelect, QVUSPSOversizeSize},
        {{{s("MailClass"), s("NOSUCHCLASS")}, {s("PackageType"), s("NOSUCHTYPE")}}, QString(), QVUSPSRegularSize},
    };
    for (const auto &c : cases) {
        Processing p;
        // The rows carry no name, so the streamed MailClass value is what identifies a failing
        // row.
        EXPECT_TRUE(p.apply(c.package)) << c.package.value(s("MailClass")).toString().toStdString();
        EXPECT_EQ(p.stored(QVUSPSShipmentRateClassKey).toString(), c.rateClass)
            << c.package.value(s("MailClass")).toString().toStdString();
        EXPECT_EQ(p.stored(QVUSPSShipmentSizeKey).toString(), c.size)
            << c.package.value(s("MailClass")).toString().toStdString();
    }
}

// The package and shipment names do not line up. Width lands in the height key, Length in length
// and Depth in width. Each value is stored times 100, so 3.25 gives 325, 10 gives 1000 and 2 gives
// 200.
TEST(PackageProcessingTest, DimensionsAreHundredthsOfAnInchAndNumbersThatDoNotFitCountAsAbsent)
{
    Processing p;
    ASSERT_TRUE(p.apply({{s("Width"), s("3.25")}, {s("Length"), s("10")}, {s("Depth"), s("2")}}));
    EXPECT_EQ(p.stored(QVShipmentHeightMeasurementKey).toInt(), 325);
    EXPECT_EQ(p.stored(QVShipmentLengthMeasurementKey).toInt(), 1000);
    EXPECT_EQ(p.stored(QVShipmentWidthMeasurementKey).toInt(), 200);

    // This applies to the same window again. A 1e20 width does not fit, and the whole set then
    // counts as absent. The length key reads 0 even though Length is still 10.
    ASSERT_TRUE(p.apply({{s("Width"), s("1e20")}, {s("Length"), s("10")}, {s("Depth"), s("2")}}));
    EXPECT_EQ(p.stored(QVShipmentLengthMeasurementKey).toInt(), 0);
}

// Each row gives the weight text, an optional scale reading, whether apply succeeds, whether the
// size turns oversize, and a fragment the failure reason must contain. Spaces around a number are
// accepted and "0" is accepted. "-2" and "abc" fail as not-a-number, while 1e20 and a 20-digit
// integer fail as too heavy.
TEST(PackageProcessingTest, WeightIsRoundedUpAndAnUnusableWeightFailsWithAReason)
{
    const struct {
        const char *weight;
        std::optional<int> scale;
        bool applied;
        bool oversize;
        const char *reason;
    } cases[] = {
        {"3.2", std::nullopt, true, false, ""},
        {" 3.2 ", std::nullopt, true, false, ""},
        {"1136", std::nullopt, true, true, ""},
        {"scaleweight", 7, true, false, ""},
        {"scaleweight", std::nullopt, false, false, "The scale gave no weight"},
        {"abc", std::nullopt, false, false, "is not a number of ounces (zero or more)"},
        {"0", std::nullopt, true, false, ""},
        {"-2", std::nullopt, false, false, "is not a number of ounces (zero or more)"},
        {"1e20", std::nullopt, false, false, "Your package is too heavy for the selected rate class"},
        {"12345678901234567890", std::nullopt, false, false, "Your package is too heavy for the selected rate class"},
    };
    for (const auto &c : cases) {
        Processing p;
        // The scale is set before apply, so a WeightOz of "scaleweight" reads it. With 7 the piece
        // applies; with no reading it fails with the scale reason.
        p.world.scale = c.scale;
        EXPECT_EQ(p.apply({{s("WeightOz"), s(c.weight)}}), c.applied) << c.weight;
        EXPECT_EQ(p.world.automation->failureReason().contains(s(c.reason)), true)
            << c.weight << ": " << p.world.automation->failureReason().toStdString();
        // Only the "1136" row expects the oversize size; every other row, failed or not, must not
        // hold it.
        EXPECT_EQ(p.stored(QVUSPSShipmentSizeKey).toString() == QVUSPSOversizeSize, c.oversize) << c.weight;
    }
}

// 25000 is cut down to 10000, and 10000 itself is kept. "abc" stores a zero Decimal. "12.50" reads
// back through Decimal::toString as "12.5".
TEST(PackageProcessingTest, ValueIsCappedAndTextThatIsNoNumberStoresZero)
{
    const std::pair<const char *, const char *> cases[] = {
        {"25000", "10000"}, {"abc", "0"}, {"12.50", "12.5"}, {"10000", "10000"}};
    for (const auto &[given, expected] : cases) {
        Processing p;
        ASSERT_TRUE(p.apply({{s("Value"), s(given)}}));
        EXPECT_EQ(p.stored(QVShipmentValueKey).value<Decimal>().toString(), s(expected)) << given;
    }
}

// Inside Services, "on" and "ON" both switch a service on, and CostCenter is stored like any other
// key. The nested MailClass PRIORITY does not replace the outer FIRST, because the class is read
// before the merge.
TEST(PackageProcessingTest, TheServicesDictionaryIsMergedAfterTheClassWasRead)
{
    Processing p;
    ASSERT_TRUE(p.apply({{s("MailClass"), s("FIRST")},
                         {s("Services"),
                          QVariantMap{{s("CertifiedMail"), s("on")},
                                      {s("ReturnReceipt"), s("ON")},
                                      {s("CostCenter"), s("Dept 7")},
                                      {s("MailClass"), s("PRIORITY")}}}}));
    const QStringList services = p.stored(QVUSPSShipmentOptionalServicesKey).toStringList();
    EXPECT_TRUE(services.contains(QVUSPSCertifiedMailService));
    EXPECT_TRUE(services.contains(QVUSPSReturnReceiptService));
    EXPECT_EQ(p.stored(QVShipmentCostCenterKey).toString(), s("Dept 7"));
    EXPECT_EQ(p.stored(QVUSPSShipmentRateClassKey).toString(), QVUSPSFirstClassMail);

    // This applies to the same window with only a top-level CertifiedMail OFF. The services key
    // must end up invalid, not an empty list, so ReturnReceipt from the first apply did not
    // survive either.
    ASSERT_TRUE(p.apply({{s("CertifiedMail"), s("OFF")}}));
    EXPECT_FALSE(p.stored(QVUSPSShipmentOptionalServicesKey).isValid());
}

// The delivery text keeps three address lines, so "Door 4" is dropped. "&amp;" is decoded to "&",
// and city, state and postal code share the last line. ReturnAddress1 is saved and selected under
// the automation nickname. The address is standardised exactly once, recorded as "standardize:0".
TEST(PackageProcessingTest, DeliveryLinesAreCappedAndTheReturnAddressIsSavedUnderItsNickname)
{
    Processing p;
    ASSERT_TRUE(p.apply({{s("ToName"), s("Ann Lee")},
                         {s("ToCompany"), s("Lee &amp; Co")},
                         {s("ToAddress1"), s("1 Main St")},
                         {s("ToAddress2"), s("Suite 2")},
                         {s("ToAddress3"), s("Floor 3")},
                         {s("ToAddress4"), s("Door 4")},
                         {s("ToCity"), s("Springfield")},
                         {s("ToState"), s("IL")},
                         {s("ToPostalCode"), s("62701")},
                         {s("ReturnAddress1"), s("Bob Ray")},
                         {s("ToPhone"), s("555-0100")}}));
    // The assert comes first so that last() is never called on an empty list.
    ASSERT_FALSE(p.world.window->destinationTexts.isEmpty());
    EXPECT_EQ(p.world.window->destinationTexts.last(),
              s("Ann Lee\nLee & Co\n1 Main St\nSuite 2\nFloor 3\nSpringfield IL 62701"));
    EXPECT_EQ(p.world.window->phone, s("555-0100"));
    EXPECT_EQ(p.world.window->selectedReturnAddress, QVAutomationReturnAddressNickname);
    EXPECT_TRUE(p.world.window->returnAddresses.contains(QVAutomationReturnAddressNickname));
    EXPECT_EQ(p.world.window->calls.count(s("standardize:0")), 1);
}

TEST(PackageProcessingTest, AnAddressThatCannotBeStandardisedFailsWithTheCorrectionsReason)
{
    Processing p;
    // The fake is made to refuse standardisation. Its addressError text must come back as the
    // failure reason word for word.
    p.world.window->standardizes = false;
    p.world.window->addressError = s("Address not found.");
    EXPECT_FALSE(p.apply({{s("ToAddress"), s("nowhere")}}));
    EXPECT_EQ(p.world.automation->failureReason(), s("Address not found."));
}

// One Processing serves every document, unlike the other tests. " R-1 " is trimmed to "R-1". A
// document without ReferenceID leaves the key invalid, even right after one that set it. An
// explicitly given empty ReferenceID is stored as a string rather than left invalid.
TEST(PackageProcessingTest, TheReferenceIsTheDocumentsOwnAndADocumentWithoutOneLeavesNone)
{
    // One window takes document after document: each piece's reference is
    // its own document's, never an earlier one's.
    const struct {
        QVariantMap package;
        QVariant reference; // invalid: the piece has none
    } documents[] = {
        {{{s("ReferenceID"), s(" R-1 ")}}, s("R-1")}, {{}, QVariant()},
        {{{s("ReferenceID"), s("R-2")}}, s("R-2")},   {{{s("Description"), s("Books")}}, QVariant()},
        {{{s("ReferenceID"), s("")}}, s("")},
    };
    Processing p;
    for (const auto &d : documents) {
        // The trace is labelled by ReferenceID, so rows without one show a blank label.
        SCOPED_TRACE(d.package.value(s("ReferenceID")).toString().toStdString());
        ASSERT_TRUE(p.apply(d.package));
        EXPECT_EQ(p.stored(QVShipmentInvoiceNumberKey), d.reference);
    }
}

TEST(PackageProcessingTest, ThePieceWeighsTheDocumentsOuncesNeverThePieceBeforesWeight)
{
    // The price tables, as the program loads them at start-up.
    InitializeRE("", "01/27/2014");
    // Priority Mail's rate class is looked up for the current date after the tables are loaded. A
    // null here means the tables did not load, and every later expectation would be meaningless.
    const QVUSPSRateClass *priority =
        QVUSPSRateClass::ratesForDate(QDateTime::currentDateTime()).rateClassWithName(QVUSPSPriorityMail);
    ASSERT_NE(priority, nullptr);
    // steps is Priority Mail's weight menu for the regular size. eight is the index of the entry
    // closest to 8 oz.
    const QStringList steps = priority->orderedWeightInNativeWeightForSize(QVUSPSRegularSize);
    const qsizetype eight = priority->weightIndexClosestToOunces(8, QVUSPSRegularSize);
    // The table below reads steps.at(eight) when it is built, so the index must be checked first.
    ASSERT_TRUE(eight >= 0 && eight < steps.size());

    // The window still holds the piece before: 5 lb.
    const struct {
        const char *name;
        QVariantMap package;
        QString number;
        QString unit;
    } cases[] = {
        {"no class whose weight menu is known", {{s("WeightOz"), s("8")}}, s("8"), s("oz")},
        {"no class, a fraction", {{s("WeightOz"), s("2.5")}}, s("3"), s("oz")},
        {"Priority Mail: its menu's step",
         {{s("MailClass"), s("PRIORITY")}, {s("WeightOz"), s("8")}},
         steps.at(eight),
         priority->weightUnit()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Processing p;
        // Each fresh window is preset to 5 lb. The stored number and unit must then come from the
        // package alone. Without a class, 8 gives "8" oz and 2.5 is rounded up to "3" oz. With
        // Priority Mail, the result is the menu step closest to 8 oz in the class's own weight
        // unit.
        p.world.window->shipment->setObject(s("5"), QVShipmentWeightNumberKey);
        p.world.window->shipment->setObject(s("lb"), QVShipmentWeightUnitKey);
        ASSERT_TRUE(p.apply(c.package)) << p.world.automation->failureReason().toStdString();
        EXPECT_EQ(p.stored(QVShipmentWeightNumberKey).toString(), c.number);
        EXPECT_EQ(p.stored(QVShipmentWeightUnitKey).toString(), c.unit);
    }
}
