// What carries over from one piece to the next: each field a package can
// set, given by a first package and left out by the second, on the three
// roads (two packages of one document, two documents, and a package that
// comes alone: a "newShipment2" link or a web-store order). The
// description and the class carry over, the cost centre and rubber stamps
// only within one document, and what names one piece (recipient phone and
// e-mail, contents, customs, weight, reference, services, value, reply
// postage, retail rates) never does.
#include "AutomationFakes.h"

#include "automation/QVPackageProcessor.h"
#include "platform/Decimal.h"
#include "rateengine/RateEngine.h"
#include "rates/QVUSPSRateClass.h"
#include "rates/QVUSPSRateClassNames.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tolvane::test;

namespace {

// Wraps a UTF-8 literal as a QString, for keys and expected values alike.
QString s(const char *text) { return QString::fromUtf8(text); }

// Always means the second piece shows the first piece's value on every road. WithinDocument means
// it does so only when both packages share one document. Never means the second piece shows the
// field's fresh value.
enum class Carries { Always, WithinDocument, Never };

using Reader = std::function<QString(FakeMainWindow &)>;

// Builds a reader that turns one shipment entry into comparable text. A Decimal goes through its
// own toString, a list or string list is joined with commas, and anything else uses
// QVariant::toString. An absent key therefore reads as an empty string.
Reader stored(const QString &key)
{
    return [key](FakeMainWindow &window) {
        const QVariant value = window.shipment->objectForKey(key);
        // Both checks are needed: only a value whose exact user type is Decimal takes this path,
        // not one that merely converts to it.
        if (value.canConvert<Decimal>() && value.userType() == qMetaTypeId<Decimal>())
            return value.value<Decimal>().toString();
        if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList)
            return value.toStringList().join(QLatin1Char(','));
        return value.toString();
    };
}

// Joins each customs item's description with commas, so kCustoms reads "Books". No items gives an
// empty string.
Reader itemDescriptions()
{
    return [](FakeMainWindow &window) {
        QStringList descriptions;
        for (const QVariant &item : window.shipment->objectForKey(QVShipmentItemsKey).toList())
            descriptions << item.toMap().value(QVShipmentItemDescriptionKey).toString();
        return descriptions.join(QLatin1Char(','));
    };
}

// One row of the table. given is merged into the first package. read is then compared with set at
// the first print and with expected() at the second.
struct Field {
    const char *name;
    QVariantMap given;
    Reader read;
    QString set;   // what the first piece holds
    QString fresh; // what a piece that does not give it holds
    Carries carries;
};

// The smallest customs block the rows build on: a form type and one item with a weight and a
// description.
const QVariantMap kCustoms{
    {s("CustomsFormType"), s("CP72")}, {s("CustomsWeight1"), s("4")}, {s("CustomsDescription1"), s("Books")}};

// base is taken by value and more's entries are inserted into it, so more wins on a clashing key
// and the caller's maps stay unchanged.
QVariantMap with(QVariantMap base, const QVariantMap &more)
{
    for (auto it = more.cbegin(); it != more.cend(); ++it)
        base.insert(it.key(), it.value());
    return base;
}

// The fresh values are what a piece that omits the field holds. Stored keys read as empty, value
// as "0", reply postage as "false" and machinable as "true". Rows that pick First or Priority also
// give a weight so the first piece can be priced. Retail rates are read through
// isForcedRetailRates, not a shipment key.
std::vector<Field> fields()
{
    return {
        {"description",
         {{s("Description"), s("Books")}},
         stored(QVShipmentDescriptionKey),
         s("Books"),
         {},
         Carries::Always},
        {"mail class",
         {{s("MailClass"), s("PRIORITY")}, {s("WeightOz"), s("8")}},
         stored(QVUSPSShipmentRateClassKey),
         QVUSPSPriorityMail,
         {},
         Carries::Always},
        {"cost centre",
         {{s("CostCenter"), s("Dept 7")}},
         stored(QVShipmentCostCenterKey),
         s("Dept 7"),
         {},
         Carries::WithinDocument},
        {"rubber stamp 1",
         {{s("RubberStamp1"), s("Fragile")}},
         stored(QVShipmentRubberStamp1Key),
         s("Fragile"),
         {},
         Carries::WithinDocument},
        {"rubber stamp 2",
         {{s("RubberStamp2"), s("Gift")}},
         stored(QVShipmentRubberStamp2Key),
         s("Gift"),
         {},
         Carries::WithinDocument},
        {"phone",
         {{s("ToPhone"), s("555-0100")}},
         [](FakeMainWindow &w) { return w.phone; },
         s("555-0100"),
         s(""),
         Carries::Never},
        {"SMS phone",
         {{s("ToSMS"), s("555-0111")}},
         [](FakeMainWindow &w) { return w.phone; },
         s("555-0111"),
         s(""),
         Carries::Never},
        {"e-mail",
         {{s("ToEMail"), s("ada@example.com")}},
         [](FakeMainWindow &w) { return w.email; },
         s("ada@example.com"),
         s(""),
         Carries::Never},
        {"reference", {{s("ReferenceID"), s("R-1")}}, stored(QVShipmentInvoiceNumberKey), s("R-1"), {}, Carries::Never},
        {"weight", {{s("WeightOz"), s("8")}}, stored(QVShipmentWeightNumberKey), s("8"), {}, Carries::Never},
        {"value", {{s("Value"), s("25")}}, stored(QVShipmentValueKey), s("25"), s("0"), Carries::Never},
        {"customs items", kCustoms, itemDescriptions(), s("Books"), {}, Carries::Never},
        {"customs form", kCustoms, stored(QVUSPSShipmentCustomsFormTypeKey), QVUSPSShipment2976ACustomsFormType,
         QVUSPSShipmentNoCustomsFormType, Carries::Never},
        {"customs contents",
         with(kCustoms, {{s("ContentsType"), s("GIFT")}}),
         stored(QVUSPSShipmentCustomsFormContentTypeKey),
         QVUSPSShipmentCustomsFormGiftContentType,
         {},
         Carries::Never},
        {"customs comments",
         with(kCustoms, {{s("CustomsComments"), s("Used")}}),
         stored(QVUSPSShipmentCustomsFormCommentsKey),
         s("Used"),
         {},
         Carries::Never},
        {"customs signer",
         with(kCustoms, {{s("CustomsSigner"), s("Ada")}}),
         stored(QVUSPSShipmentCustomsFormSendersNameKey),
         s("Ada"),
         {},
         Carries::Never},
        {"licence number",
         with(kCustoms, {{s("LicenseNo"), s("L-9")}}),
         stored(QVUSPSShipmentCustomsLicenseNumberKey),
         s("L-9"),
         {},
         Carries::Never},
        {"certificate number",
         with(kCustoms, {{s("CertificateNo"), s("C-9")}}),
         stored(QVUSPSShipmentCustomsCertificateNumberKey),
         s("C-9"),
         {},
         Carries::Never},
        {"customs invoice number",
         with(kCustoms, {{s("InvoiceNo"), s("I-9")}}),
         stored(QVUSPSShipmentCustomsInvoiceNumberKey),
         s("I-9"),
         {},
         Carries::Never},
        {"AES/ITN",
         with(kCustoms, {{s("AesItnExemption"), s("NOEEI 30.37(a)")}}),
         stored(QVUSPSShipmentCustomsAESITNKey),
         s("NOEEI 30.37(a)"),
         {},
         Carries::Never},
        {"country of origin",
         {{s("OriginCountry"), s("Canada")}},
         stored(QVShipmentCountryOfOriginKey),
         s("Canada"),
         {},
         Carries::Never},
        {"services",
         {{s("HoldForPickup"), s("TRUE")}},
         stored(QVUSPSShipmentOptionalServicesKey),
         QVUSPSHoldForPickupService,
         {},
         Carries::Never},
        {"reply postage",
         {{s("ReplyPostage"), s("TRUE")}},
         stored(QVUSPSShipmentReplyPostageKey),
         s("true"),
         s("false"),
         Carries::Never},
        {"retail rates",
         {{s("MailClass"), s("FIRST")}, {s("RetailIndicator"), s("TRUE")}, {s("WeightOz"), s("2")}},
         [](FakeMainWindow &w) { return w.shipment->isForcedRetailRates() ? s("true") : s("false"); },
         s("true"),
         s("false"),
         Carries::Never},
        {"machinable",
         {{s("MailClass"), s("FIRST")}, {s("NonMachinable"), s("TRUE")}, {s("WeightOz"), s("2")}},
         stored(QVUSPSShipmentMachinableKey),
         s("false"),
         s("true"),
         Carries::Never},
    };
}

// Every package names its recipient; the second gives nothing else but a
// flat-rate envelope, whose postage does not go by weight, so that it is
// applied without a weight whatever class it carries over.
const QVariantMap kSecond{
    {s("ToName"), s("Grace Hopper")}, {s("ToCity"), s("Arlington")}, {s("PackageType"), s("FLATRATEENVELOPE")}};

// Every first package names a recipient, with the field's own keys added on top.
QVariantMap first(const Field &field) { return with({{s("ToName"), s("Ada Lovelace")}}, field.given); }

QVariantMap document(const QVariantList &packages)
{
    // Test YES and Prompt NO wrap the packages as one command dictionary, with the list under
    // Package.
    return {{s("Glimra"), QVariantMap{{s("Test"), s("YES")}, {s("Prompt"), s("NO")}, {s("Package"), packages}}}};
}

// Works out what the second piece must show, given whether it came in the same document as the
// first.
QString expected(const Field &field, bool sameDocument)
{
    switch (field.carries) {
    case Carries::Always:
        return field.set;
    case Carries::WithinDocument:
        return sameDocument ? field.set : field.fresh;
    case Carries::Never:
        // Never breaks out of the switch, so it, and any value the switch does not handle, gets
        // the fresh value below.
        break;
    }
    return field.fresh;
}

} // namespace

// Every field is run on all three roads, each with a new world. The print hook records the
// reader's output at each print, so both pieces are seen even though one call processes them. The
// lone-package road reads the window directly after each processPackage instead.
TEST(PieceCarryOverTest, EachFieldCarriesOverAsTheListSaysOnEveryRoad)
{
    for (const Field &field : fields()) {
        SCOPED_TRACE(field.name);
        {
            SCOPED_TRACE("two packages of one document");
            AutomationWorld world;
            QStringList atPrint;
            // Returning true lets printing go on to the next package. The bool argument is
            // ignored.
            world.window->onPrint = [&](bool) {
                atPrint << field.read(*world.window);
                return true;
            };
            world.automation->processXMLCommandDictionary(document({first(field), kSecond}));
            // Fewer than two entries means a piece never reached the print, and the failure reason
            // then says why.
            ASSERT_EQ(atPrint.size(), 2) << world.automation->failureReason().toStdString();
            EXPECT_EQ(atPrint.at(0), field.set);
            EXPECT_EQ(atPrint.at(1), expected(field, true));
        }
        {
            SCOPED_TRACE("two documents");
            AutomationWorld world;
            QStringList atPrint;
            world.window->onPrint = [&](bool) {
                atPrint << field.read(*world.window);
                return true;
            };
            // Two separate calls on the same world mark the document boundary, so WithinDocument
            // fields must reset at the second.
            world.automation->processXMLCommandDictionary(document({first(field)}));
            world.automation->processXMLCommandDictionary(document({kSecond}));
            ASSERT_EQ(atPrint.size(), 2) << world.automation->failureReason().toStdString();
            EXPECT_EQ(atPrint.at(0), field.set);
            EXPECT_EQ(atPrint.at(1), expected(field, false));
        }
        {
            SCOPED_TRACE("a package alone (a newShipment2 link, a web-store order)");
            AutomationWorld world;
            // The lone package road expects expected(field, false) below, the same result as two
            // documents.
            ASSERT_TRUE(world.automation->processPackage(first(field)));
            EXPECT_EQ(field.read(*world.window), field.set);
            ASSERT_TRUE(world.automation->processPackage(kSecond));
            EXPECT_EQ(field.read(*world.window), expected(field, false));
        }
    }
}

// The first piece is Priority Mail at 16 oz. A second Priority piece with no weight must be
// refused with QVPackageUnweighedReason rather than priced at 16. Balloon rate and a flat-rate box
// apply without a weight, as does a piece with its own weight, including the oversize one.
TEST(PieceCarryOverTest, APieceWhosePostageGoesByWeightAndGivesNoneIsRefusedNeverPricedAtTheLastWeight)
{
    // The price tables, as the program loads them at start-up.
    InitializeRE("", "01/27/2014");
    const struct {
        const char *name;
        QVariantMap second;
        bool applied;
    } cases[] = {
        {"Priority Mail without a weight", {{s("MailClass"), s("PRIORITY")}}, false},
        {"Priority Mail with its own weight", {{s("MailClass"), s("PRIORITY")}, {s("WeightOz"), s("3")}}, true},
        {"a balloon-rate piece", {{s("MailClass"), s("PRIORITY")}, {s("BalloonRate"), s("TRUE")}}, true},
        {"a flat-rate box", {{s("MailClass"), s("PRIORITY")}, {s("PackageType"), s("FLATRATEBOX")}}, true},
        {"an oversize piece", {{s("MailClass"), s("PRIORITY")}, {s("WeightOz"), s("1136")}}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        AutomationWorld world;
        world.window->onPrint = [](bool) { return true; };
        ASSERT_TRUE(world.automation->processPackage({{s("MailClass"), s("PRIORITY")}, {s("WeightOz"), s("16")}}))
            << world.automation->failureReason().toStdString();
        // The first piece must have left a weight; otherwise the later invalid-key check would
        // prove nothing.
        const QString weightBefore = world.window->shipment->objectForKey(QVShipmentWeightNumberKey).toString();
        ASSERT_FALSE(weightBefore.isEmpty());
        EXPECT_EQ(world.automation->processPackage(c.second), c.applied)
            << world.automation->failureReason().toStdString();
        EXPECT_EQ(world.automation->failureReason(), c.applied ? QString() : QVPackageUnweighedReason);
        // Though refused, the piece cleared the earlier weight. Its address was standardised too,
        // so the count covers both pieces, one call each.
        if (!c.applied) {
            // The rest of the piece was applied, without the last weight.
            EXPECT_FALSE(world.window->shipment->objectForKey(QVShipmentWeightNumberKey).isValid());
            EXPECT_EQ(world.window->calls.count(s("standardize:0")), 2);
        }
    }
}

// Without the Test key this document is live. The first, weighed piece prints, and the second is
// refused before printing.
TEST(PieceCarryOverTest, ALiveDocumentBuysNothingForAPieceThatGivesNoWeight)
{
    InitializeRE("", "01/27/2014");
    AutomationWorld world;
    const QVariantMap heavy{{s("MailClass"), s("PRIORITY")}, {s("WeightOz"), s("16")}, {s("ToName"), s("Ada")}};
    const QVariantMap unweighed{{s("MailClass"), s("PRIORITY")}, {s("ToName"), s("Grace")}};
    const std::optional<QString> reply = world.automation->processXMLCommandDictionary(
        {{s("Glimra"), QVariantMap{{s("Prompt"), s("NO")}, {s("Package"), QVariantList{heavy, unweighed}}}}});
    ASSERT_TRUE(reply);
    // The first piece printed (and so was paid), the second never reached
    // the print.
    EXPECT_EQ(world.window->prints, QList<bool>{false});
    // The XML reply must report a failure and name the missing WeightOz.
    EXPECT_TRUE(reply->contains(s("<Status>Failure</Status>"))) << reply->toStdString();
    EXPECT_TRUE(reply->contains(s("gives no weight (WeightOz)"))) << reply->toStdString();
}
