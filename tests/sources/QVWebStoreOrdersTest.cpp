// Web-store orders: the title, detail text and weight text of an order, and
// the package that selected orders become (mail class and piece maps, the
// fallbacks by destination, the reference, multiple selections, refusals),
// carried out through a recording automation on a recording main window.
#include "sources/QVWebStoreOrders.h"

#include "RecordingAutomation.h"
#include "RecordingDialogs.h"
#include "WebStoreTestSupport.h"
#include "model/QVCountry.h"
#include "model/QVShipment.h"

#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// Returns a copy of the default order's ToAddress. A null country (QString()) removes the Country
// key; any other text, a blank " " included, is set as the country.
QVariantMap address(const QString &country)
{
    QVariantMap to = webStoreOrder().value(QStringLiteral("ToAddress")).toMap();
    if (country.isNull())
        to.remove(QStringLiteral("Country"));
    else
        to.insert(QStringLiteral("Country"), country);
    return to;
}

// Wraps a list under WebStoreOrderItem, which is the shape a list of order items takes in a reply.
QVariantMap items(const QVariantList &list) { return {{QStringLiteral("WebStoreOrderItem"), list}}; }

// One order item with its title, quantity and item number, all as text.
QVariantMap item(const QString &title, const QString &quantity, const QString &number)
{
    return {{QStringLiteral("ItemTitle"), title},
            {QStringLiteral("QuantityPurchased"), quantity},
            {QStringLiteral("MarketplaceItemId"), number}};
}

// Maps the orders with no store list and records a failure if they were refused. In that case a
// default QVWebStoreShipment is returned, so callers carry on instead of throwing from std::get.
QVWebStoreShipment shipmentOf(const QList<QVariantMap> &orders)
{
    const auto result = webStoreShipmentForOrders(orders, {});
    EXPECT_TRUE(std::holds_alternative<QVWebStoreShipment>(result));
    return std::holds_alternative<QVWebStoreShipment>(result) ? std::get<QVWebStoreShipment>(result)
                                                              : QVWebStoreShipment();
}

} // namespace

TEST(WebStoreOrderTexts, TitleWeightAndCountry)
{
    const QVariantMap twoItems =
        webStoreOrder({{QStringLiteral("WebStoreOrderItems"),
                        items({item(QStringLiteral("Book"), QStringLiteral("1"), QStringLiteral("B-1")),
                               item(QStringLiteral("Pen"), QStringLiteral("2"), QStringLiteral("P-2"))})}});
    // Item titles are joined with ", ". A quantity above one is put before its title as "2x",
    // while a quantity of one adds nothing.
    EXPECT_EQ(webStoreOrderTitle(twoItems), QStringLiteral("Book, 2x Pen"));
    EXPECT_EQ(webStoreOrderTitle(webStoreOrder()), QStringLiteral("Book")); // a single item is a list of one

    // Ounces are shown as pounds only when they make a whole number of pounds. So 32 gives 2 lb
    // and 16 gives 1 lb, while 17 stays 17 oz and 0 is 0 oz.
    const std::pair<const char *, const char *> weights[] = {
        {"32", "2 lb"}, {"12", "12 oz"}, {"0", "0 oz"}, {"16", "1 lb"}, {"17", "17 oz"}};
    for (const auto &[ounces, text] : weights)
        EXPECT_EQ(webStoreOrderWeightText(QLatin1String(ounces)), QLatin1String(text)) << ounces;

    // The default order has no country. It gives tab-aligned lines: the item, then the address
    // with city, state and ZIP on one line, then email, order number and weight.
    const QString domestic = rho_webStoreOrderDescription(webStoreOrder());
    EXPECT_EQ(domestic,
              QStringLiteral("Quantity:\t\t\t1\nItem Title:\t\t\tBook\nItem Number:\t\tB-1\n\n"
                             "Address:\t\t\tAnn Lee\n\t\t\t\t1 Main St\n\t\t\t\tSpringfield IL 62701\n\n"
                             "Email Address:\t\tann@example.com\nOrder Number:\t\t111-1\nWeight:\t\t\t12 oz\n"));

    // The country table must be loaded before any country name can be found, here and in the
    // mapping tests.
    ASSERT_TRUE(loadShippedCountryTable());
    const std::optional<QVCountry> canada = QVCountry::countryWithAnyName(QStringLiteral("Canada"));
    ASSERT_TRUE(canada);
    const QString foreign =
        rho_webStoreOrderDescription(webStoreOrder({{QStringLiteral("ToAddress"), address(QStringLiteral("Canada"))}}));
    // A country found in the table is written on its own line after the city line, using the
    // table's name for it.
    EXPECT_TRUE(foreign.contains(QStringLiteral("62701\n\t\t\t\t") + canada->name() + u'\n')) << foreign.toStdString();
    const QString unknown = rho_webStoreOrderDescription(
        webStoreOrder({{QStringLiteral("ToAddress"), address(QStringLiteral("Atlantis"))}}));
    // A country missing from the table is still written, exactly as the order gives it.
    EXPECT_TRUE(unknown.contains(QStringLiteral("\t\t\t\tAtlantis\n")));
}

TEST(WebStoreOrderMapping, MailClassAndPiece)
{
    ASSERT_TRUE(loadShippedCountryTable());
    struct Case {
        const char *name;
        QVariantMap changes;
        QString mailClass; // empty: no "MailClass"
        QString packageType;
    };
    // Builds a UspsShippingMethod from a mail-class code and, when one is given, a package type.
    auto method = [](const QString &mailClass, const QString &packageType) {
        QVariantMap m{{QStringLiteral("UspsMailClass"), mailClass}};
        if (!packageType.isEmpty())
            m.insert(QStringLiteral("PackageType"), packageType);
        return QVariantMap{{QStringLiteral("UspsShippingMethod"), m}};
    };
    // Merges b into a, with b's keys winning, so one case can combine a method or service with a
    // weight or an address.
    auto with = [](QVariantMap a, const QVariantMap &b) {
        a.insert(b);
        return a;
    };
    // A free-text ShippingService, which is read for words rather than codes.
    auto service = [](const char *text) {
        return QVariantMap{{QStringLiteral("ShippingService"), QLatin1String(text)}};
    };
    auto country = [](const QString &name) { return QVariantMap{{QStringLiteral("ToAddress"), address(name)}}; };
    auto weight = [](const char *oz) { return QVariantMap{{QStringLiteral("Weight"), QLatin1String(oz)}}; };
    // First-Class at 13 oz stays FIRST, but at 14 oz it becomes PARCELSELECT. Service words match
    // whatever their case. Unknown codes, a parcel to Canada and a service with no known word all
    // give no mail class at all.
    const Case cases[] = {
        {"First-Class Mail", method(QStringLiteral("First-Class Mail"), {}), QStringLiteral("FIRST"), {}},
        {"14 oz",
         with(method(QStringLiteral("First-Class Mail"), {}), weight("14")),
         QStringLiteral("PARCELSELECT"),
         {}},
        {"13 oz", with(method(QStringLiteral("First-Class Mail"), {}), weight("13")), QStringLiteral("FIRST"), {}},
        {"express code", method(QStringLiteral("PRIORITY_MAIL_EXPRESS"), QStringLiteral("Small Flat Rate Box")),
         QStringLiteral("PRIORITYEXPRESS"), QStringLiteral("FLATRATESMALLBOX")},
        {"unknown codes", method(QStringLiteral("Carrier Pigeon"), QStringLiteral("Crate")), {}, {}},
        {"parcel, domestic", service("Standard Parcel"), QStringLiteral("PARCELSELECT"), {}},
        {"parcel, Canada", with(service("Standard Parcel"), country(QStringLiteral("Canada"))), {}, {}},
        {"media, domestic", service("Media rate"), QStringLiteral("MEDIAMAIL"), {}},
        {"express, foreign",
         with(service("Express Intl"), country(QStringLiteral("Canada"))),
         QStringLiteral("INTLEXPRESS"),
         {}},
        {"express, domestic", service("EXPRESS"), QStringLiteral("EXPRESS"), {}},
        // No country, a United States state and ZIP Code: domestic.
        {"priority, no country", with(service("priority"), country(QString())), QStringLiteral("PRIORITY"), {}},
        {"first, no country", with(service("First class"), country(QString())), QStringLiteral("FIRST"), {}},
        {"parcel, empty country",
         with(service("Standard Parcel"), country(QStringLiteral(" "))),
         QStringLiteral("PARCELSELECT"),
         {}},
        // Ounces beyond the range of a whole number are still above 13.
        {"first, 20 digits",
         with(method(QStringLiteral("First-Class Mail"), {}), weight("12345678901234567890")),
         QStringLiteral("PARCELSELECT"),
         {}},
        {"first heavy, domestic", with(service("First class"), weight("20")), QStringLiteral("PARCELSELECT"), {}},
        {"no word", service("Standard"), {}, {}},
    };
    // Each case maps one order made from the default order plus the case's changes.
    for (const Case &c : cases) {
        const QVWebStoreShipment shipment = shipmentOf({webStoreOrder(c.changes)});
        EXPECT_EQ(shipment.package.value(QStringLiteral("MailClass")).toString(), c.mailClass) << c.name;
        // An empty expected mail class means the key must be absent, not present with an empty
        // value.
        EXPECT_EQ(shipment.package.contains(QStringLiteral("MailClass")), !c.mailClass.isEmpty()) << c.name;
        EXPECT_EQ(shipment.package.value(QStringLiteral("PackageType")).toString(), c.packageType) << c.name;
    }
}

TEST(WebStoreOrderMapping, PackageFieldsAndReference)
{
    // The order's Reference and QVOrderTitle become the package's ReferenceID and Description.
    QVariantMap orderWithReference = webStoreOrder({{QStringLiteral("Reference"), QStringLiteral("R-9")},
                                                    {QStringLiteral("QVOrderTitle"), QStringLiteral("Book")}});
    const QVWebStoreShipment withReference = shipmentOf({orderWithReference});
    // The package must equal this map exactly, so the default order yields no other keys, mail
    // class and package type included. Its address becomes the To fields with ToCountry US, and
    // its weight becomes WeightOz.
    const QVariantMap expected{{QStringLiteral("ToEMail"), QStringLiteral("ann@example.com")},
                               {QStringLiteral("ToName"), QStringLiteral("Ann Lee")},
                               {QStringLiteral("ToAddress1"), QStringLiteral("1 Main St")},
                               {QStringLiteral("ToCity"), QStringLiteral("Springfield")},
                               {QStringLiteral("ToState"), QStringLiteral("IL")},
                               {QStringLiteral("ToPostalCode"), QStringLiteral("62701")},
                               {QStringLiteral("ToCountry"), QStringLiteral("US")},
                               {QStringLiteral("WeightOz"), QStringLiteral("12")},
                               {QStringLiteral("ReferenceID"), QStringLiteral("R-9")},
                               {QStringLiteral("Description"), QStringLiteral("Book")}};
    EXPECT_EQ(withReference.package, expected);

    const QVariantMap twoItems =
        webStoreOrder({{QStringLiteral("WebStoreOrderItems"),
                        items({item(QStringLiteral("Book"), QStringLiteral("1"), QStringLiteral("B-1")),
                               item(QStringLiteral("Pen"), QStringLiteral("2"), QStringLiteral("P-2"))})}});
    // Without a Reference, the item numbers become the reference, joined with ", ".
    EXPECT_EQ(shipmentOf({twoItems}).package.value(QStringLiteral("ReferenceID")), QStringLiteral("B-1, P-2"));

    // Items without a number add nothing to the reference; an order without
    // items or reference gives an empty description and reference, so that
    // the piece keeps neither of an earlier order.
    const QVariantMap numberless =
        webStoreOrder({{QStringLiteral("WebStoreOrderItems"),
                        items({item(QStringLiteral("Book"), QStringLiteral("1"), QStringLiteral("M-1")),
                               QVariantMap{{QStringLiteral("ItemTitle"), QStringLiteral("Pen")}},
                               item(QStringLiteral("Cup"), QStringLiteral("1"), QStringLiteral(" "))})}});
    // The item with no number and the item with a blank number are both skipped, leaving M-1.
    EXPECT_EQ(shipmentOf({numberless}).package.value(QStringLiteral("ReferenceID")), QStringLiteral("M-1"));
    // An order whose WebStoreOrderItems value is null.
    const QVWebStoreShipment empty = shipmentOf({webStoreOrder({{QStringLiteral("WebStoreOrderItems"), QVariant()}})});
    // Both keys must be present with empty text, not left out of the package.
    ASSERT_TRUE(empty.package.contains(QStringLiteral("ReferenceID")));
    EXPECT_EQ(empty.package.value(QStringLiteral("ReferenceID")), QStringLiteral(""));
    ASSERT_TRUE(empty.package.contains(QStringLiteral("Description")));
    EXPECT_EQ(empty.package.value(QStringLiteral("Description")), QStringLiteral(""));
    // A blank reference counts as none: the item numbers are the reference.
    EXPECT_EQ(shipmentOf({webStoreOrder({{QStringLiteral("Reference"), QStringLiteral("")}})})
                  .package.value(QStringLiteral("ReferenceID")),
              QStringLiteral("B-1"));
}

TEST(WebStoreOrderMapping, AnOrderWithoutCountryIsDomesticOnlyWithAUnitedStatesStateAndZIP)
{
    ASSERT_TRUE(loadShippedCountryTable());
    struct Case {
        const char *state;
        const char *zip;
        bool domestic;
    };
    // Domestic: a state code, a state name or a lowercase code, with a five-digit ZIP or ZIP+4.
    // Refused: a Canadian postal code, a four-digit ZIP, no state, a state outside the United
    // States, or no ZIP.
    const Case cases[] = {
        {"OH", "45402", true}, {"Ohio", "45402-1234", true}, {"pr", "00901", true},       {"ON", "M5V 2T6", false},
        {"OH", "4540", false}, {"", "45402", false},         {"Bavaria", "80331", false}, {"OH", "", false},
    };
    for (const Case &c : cases) {
        // This address has no Country key at all.
        QVariantMap to{{QStringLiteral("Name"), QStringLiteral("Dee Ray")},
                       {QStringLiteral("Address1"), QStringLiteral("1 Ludlow St")},
                       {QStringLiteral("City"), QStringLiteral("Dayton")},
                       {QStringLiteral("State"), QLatin1String(c.state)},
                       {QStringLiteral("PostalCode"), QLatin1String(c.zip)}};
        const QVariantMap order = webStoreOrder(
            {{QStringLiteral("ToAddress"), to}, {QStringLiteral("ShippingService"), QStringLiteral("Priority")}});
        const auto result = webStoreShipmentForOrders({order}, {});
        if (c.domestic) {
            ASSERT_TRUE(std::holds_alternative<QVWebStoreShipment>(result)) << c.state << " " << c.zip;
            const QVariantMap &package = std::get<QVWebStoreShipment>(result).package;
            EXPECT_EQ(package.value(QStringLiteral("MailClass")), QStringLiteral("PRIORITY")) << c.state;
            // A domestic order without a country gives a package with no ToCountry.
            EXPECT_FALSE(package.contains(QStringLiteral("ToCountry"))) << c.state;
        } else {
            ASSERT_TRUE(std::holds_alternative<QVWebStoreShipmentRefusal>(result)) << c.state << " " << c.zip;
            const auto &refusal = std::get<QVWebStoreShipmentRefusal>(result);
            // A refused order is named by its MarketplaceOrderId, 111-1 in the default order, and
            // the reason given is the no-country text.
            EXPECT_EQ(refusal.messageText, QStringLiteral("Order 111-1 cannot be shipped."));
            EXPECT_EQ(refusal.informativeText, QVWebStoreNoCountryText);
        }
    }
}

TEST(WebStoreOrderMapping, MultipleSelections)
{
    // Both entries share the id S1. The shipment takes Corner Shop, the name of the later entry.
    const QVariantList stores{QVariantMap{{QStringLiteral("WebStoreId"), QStringLiteral("S1")},
                                          {QStringLiteral("Name"), QStringLiteral("Old name")}},
                              QVariantMap{{QStringLiteral("WebStoreId"), QStringLiteral("S1")},
                                          {QStringLiteral("Name"), QStringLiteral("Corner Shop")}}};
    const QVariantMap first = webStoreOrder({{QStringLiteral("QVOrderTitle"), QStringLiteral("Book")}});
    const QVariantMap second = webStoreOrder({{QStringLiteral("MarketplaceOrderId"), QStringLiteral("222-2")},
                                              {QStringLiteral("QVOrderTitle"), QStringLiteral("Pen")},
                                              {QStringLiteral("Reference"), QStringLiteral("R-2")}});
    // Orders from one store to one address ship together as one package.
    const auto together = webStoreShipmentForOrders({first, second}, stores);
    ASSERT_TRUE(std::holds_alternative<QVWebStoreShipment>(together));
    const QVWebStoreShipment &shipment = std::get<QVWebStoreShipment>(together);
    // The order ids are kept in the order they were selected.
    EXPECT_EQ(shipment.marketplaceOrderIds, QStringList({QStringLiteral("111-1"), QStringLiteral("222-2")}));
    EXPECT_EQ(shipment.webStoreId, QStringLiteral("S1"));
    EXPECT_EQ(shipment.webStoreName, QStringLiteral("Corner Shop"));
    // Description and ReferenceID come from the last order (Pen and R-2), not from the first.
    EXPECT_EQ(shipment.package.value(QStringLiteral("Description")), QStringLiteral("Pen"));
    EXPECT_EQ(shipment.package.value(QStringLiteral("ReferenceID")), QStringLiteral("R-2"));

    const QVariantMap otherStore = webStoreOrder({{QStringLiteral("WebStoreId"), QStringLiteral("S2")}});
    const QVariantMap otherBoth = webStoreOrder({{QStringLiteral("WebStoreId"), QStringLiteral("S2")},
                                                 {QStringLiteral("ToAddress"), address(QStringLiteral("Canada"))}});
    // otherStore differs only in its store and gets the store-mismatch text. otherBoth differs in
    // address as well, and then the address-mismatch text is the one given, even when it is the
    // third order.
    const std::pair<QList<QVariantMap>, QString> refusals[] = {
        {{first, otherStore}, QVWebStoreStoreMismatchText},
        {{first, otherBoth}, QVWebStoreAddressMismatchText},
        {{first, second, otherBoth}, QVWebStoreAddressMismatchText},
    };
    for (const auto &[orders, text] : refusals) {
        const auto result = webStoreShipmentForOrders(orders, stores);
        // Every refusal carries the same message and differs only in its informative text.
        ASSERT_TRUE(std::holds_alternative<QVWebStoreShipmentRefusal>(result)) << text.toStdString();
        EXPECT_EQ(std::get<QVWebStoreShipmentRefusal>(result).messageText, QVWebStoreCannotShipTogetherMessage);
        EXPECT_EQ(std::get<QVWebStoreShipmentRefusal>(result).informativeText, text);
    }
}

// A refused order whose piece has no price: the alert says so first, then
// the step that stopped (here the address's own verdict, which alone read as
// if all were well).
TEST(WebStoreOrderMapping, ARefusedOrderWithoutAPriceSaysThePriceIsMissing)
{
    // Makes a new QVShipment from the recorded shipment map on every call. The test relies on that
    // piece having no price.
    class UnpricedWindow : public RecordingMainWindow
    {
    public:
        std::shared_ptr<QVShipment> currentShipment() override
        {
            return std::make_shared<QVShipment>(RecordingMainWindow::currentShipment);
        }
    };
    // Installs a recording automation and this window as the main window that
    // processWebStoreShipment works through. Both are cleared at the end.
    auto automation = std::make_shared<RecordingAutomation>();
    setAutomationServices(automation);
    auto window = std::make_shared<UnpricedWindow>();
    setMainWindowHostProvider([window] { return window; });
    DialogsScope dialogs;
    // The automation refuses the package with this reason, which on its own would read as if
    // nothing were wrong.
    automation->answer = false;
    automation->reason = QStringLiteral("The address was confirmed.");
    EXPECT_FALSE(processWebStoreShipment(shipmentOf({webStoreOrder()})));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    const QString text = dialogs->alerts[0].informativeText;
    // The alert's text is built in this order: the no-price text, then the automation's reason,
    // then the closing check-before-printing text.
    EXPECT_TRUE(text.startsWith(QVWebStoreNoPriceText)) << text.toStdString();
    EXPECT_TRUE(text.contains(automation->reason)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QVWebStoreCheckBeforePrintingText)) << text.toStdString();
    setMainWindowHostProvider({});
    setAutomationServices(nullptr);
}

// The main window tells no refusal of its own while the order's package is
// applied: the text it kept (why the piece has no price) leads the one
// alert that names the order.
TEST(WebStoreOrderMapping, ARefusalOfTheMainWindowIsToldInTheOneAlert)
{
    class RefusingWindow : public RecordingMainWindow
    {
    public:
        // Records every switch so the test can check the order of the calls.
        void setCallerTellsAddressRefusals(bool on) override
        {
            switched << on;
            callerTells = on;
        }
        // Hands back the kept refusal only while the caller has said it will tell refusals itself.
        QString untoldAddressRefusal() override
        {
            return callerTells ? QStringLiteral("The address is valid, but Tolvane knows no price for this piece.")
                               : QString();
        }
        std::shared_ptr<QVShipment> currentShipment() override
        {
            return std::make_shared<QVShipment>(RecordingMainWindow::currentShipment);
        }
        QList<bool> switched;
        bool callerTells = false;
    };
    auto automation = std::make_shared<RecordingAutomation>();
    setAutomationServices(automation);
    auto window = std::make_shared<RefusingWindow>();
    setMainWindowHostProvider([window] { return window; });
    DialogsScope dialogs;
    automation->answer = false;
    automation->reason = QStringLiteral("The address was confirmed.");
    EXPECT_FALSE(processWebStoreShipment(shipmentOf({webStoreOrder()})));
    // The window is told to leave refusals to the caller before the package is applied, and told
    // again afterwards: once on, then once off.
    EXPECT_EQ(window->switched, (QList<bool>{true, false}));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    // The single alert names the order that failed.
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Order 111-1 was not fully applied to the shipment."));
    const QString text = dialogs->alerts[0].informativeText;
    // The window's kept refusal leads. The general no-price text is left out, since the refusal
    // already says it.
    EXPECT_TRUE(text.startsWith(QStringLiteral("The address is valid, but Tolvane knows no price for this piece.")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QVWebStoreNoPriceText)) << text.toStdString();
    EXPECT_TRUE(text.contains(automation->reason)) << text.toStdString();
    setMainWindowHostProvider({});
    setAutomationServices(nullptr);
}

// The alert of an order whose piece has no price says why once: the main
// window's refusal, which the automation gives as its reason too, is not
// followed by the general no-price text, nor is an address the window
// refused told as a piece without a price.
TEST(WebStoreOrderMapping, AnOrderWithoutAPriceGivesItsReasonOnce)
{
    class RefusingWindow : public RecordingMainWindow
    {
    public:
        QString refusal;
        bool callerTells = false;
        void setCallerTellsAddressRefusals(bool on) override { callerTells = on; }
        QString untoldAddressRefusal() override { return callerTells ? refusal : QString(); }
        // The piece as the refusal leaves it: no price (or no address).
        std::shared_ptr<QVShipment> currentShipment() override
        {
            return std::make_shared<QVShipment>(RecordingMainWindow::currentShipment);
        }
    };
    // Three refusals as the window or the automation may give them: no price, an address not
    // found, and a weight too heavy for the rate class.
    const QString noPrice = QStringLiteral("The address is valid, but Tolvane knows no price for this piece, so it "
                                           "cannot be mailed with postage from Tolvane. Priority Mail packages weigh "
                                           "at most 70 lb. Choose another mail class, mailpiece or weight.");
    const QString refused = QStringLiteral("Postal Service regulations require that all addresses be verified. You "
                                           "must correct this address before you will be able to ship this "
                                           "package.\n\nError 11 - Address Not Found.");
    const QString tooHeavy = QStringLiteral("Your package is too heavy for the selected rate class and mailpiece "
                                            "type. Please choose an alternate rate class or mailpiece.");
    const struct {
        const char *name;
        QString refusal; // the window's, kept for the alert
        QString reason;  // the automation's
        QString told;    // the alert's text before the closing one
    } cases[] = {
        {"the window's no-price refusal is the reason", noPrice, noPrice, noPrice},
        {"the window refused the address", refused, refused, refused},
        {"the window's refusal and a later step", noPrice, tooHeavy, noPrice + QStringLiteral("\n\n") + tooHeavy},
        {"no refusal of the window", QString(), QStringLiteral("The address was confirmed."),
         QVWebStoreNoPriceText + QStringLiteral("\n\nThe address was confirmed.")},
    };
    for (const auto &c : cases) {
        // Labels every failure in the loop with the case name.
        SCOPED_TRACE(c.name);
        // A new automation and window for each case, so no refusal or switch carries over into the
        // next case.
        auto automation = std::make_shared<RecordingAutomation>();
        setAutomationServices(automation);
        auto window = std::make_shared<RefusingWindow>();
        window->refusal = c.refusal;
        setMainWindowHostProvider([window] { return window; });
        DialogsScope dialogs;
        automation->answer = false;
        automation->reason = c.reason;
        EXPECT_FALSE(processWebStoreShipment(shipmentOf({webStoreOrder()})));
        ASSERT_EQ(dialogs->alerts.size(), 1);
        const QString text = dialogs->alerts[0].informativeText;
        // Texts are joined with one blank line and end with QVWebStoreCheckBeforePrintingText. A
        // reason equal to the window's refusal appears once; a different reason follows the
        // refusal; with no refusal the general no-price text leads.
        EXPECT_EQ(text, c.told + QStringLiteral("\n\n") + QVWebStoreCheckBeforePrintingText);
        // No case may say "knows no price" more than once.
        EXPECT_LE(text.count(QStringLiteral("knows no price")), 1) << text.toStdString();
        setMainWindowHostProvider({});
        setAutomationServices(nullptr);
    }
}

TEST(WebStoreOrderMapping, ProcessedPackageMarksTheShipmentEvenWhenRefused)
{
    auto automation = std::make_shared<RecordingAutomation>();
    setAutomationServices(automation);
    auto window = std::make_shared<RecordingMainWindow>();
    setMainWindowHostProvider([window] { return window; });

    // The default order is mapped with no store list, and the store name is then set by hand.
    QVWebStoreShipment shipment = shipmentOf({webStoreOrder()});
    shipment.webStoreName = QStringLiteral("Corner Shop");
    // With the automation's answer left as created, processing succeeds, and the package reaches
    // the automation once, unchanged.
    EXPECT_TRUE(processWebStoreShipment(shipment));
    ASSERT_EQ(automation->packages.size(), 1);
    EXPECT_EQ(automation->packages.first(), shipment.package);
    // The window's shipment is marked with the order ids, store id S1 from the order, and the
    // store name.
    EXPECT_EQ(window->currentShipment.value(QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey).toList(),
              QVariantList({QStringLiteral("111-1")}));
    EXPECT_EQ(window->currentShipment.value(QVUSPSShipmentRHOWebStoreIdKey), QStringLiteral("S1"));
    EXPECT_EQ(window->currentShipment.value(QVUSPSShipmentRHOWebStoreNameKey), QStringLiteral("Corner Shop"));
    // Showing the main window is the last call.
    EXPECT_EQ(window->calls.last(), QStringLiteral("showMasterWindow"));

    // Refused part way (the window already shows the new order's address):
    // the shipment names the new order, not the earlier one, carries its
    // description and reference, and the user is told why.
    DialogsScope dialogs;
    // An earlier reference and description are put on the shipment, to prove that the refused
    // order replaces them.
    window->currentShipment.insert(QVShipmentInvoiceNumberKey, QStringLiteral("K-REF"));
    window->currentShipment.insert(QVShipmentDescriptionKey, QStringLiteral("K item"));
    // Order F-0 with a null item list, which gives an empty description and reference.
    QVWebStoreShipment second =
        shipmentOf({webStoreOrder({{QStringLiteral("MarketplaceOrderId"), QStringLiteral("F-0")},
                                   {QStringLiteral("WebStoreOrderItems"), QVariant()}})});
    second.webStoreName = QStringLiteral("Corner Shop");
    automation->answer = false;
    automation->reason = QStringLiteral("The weight \"0\" is not a number of ounces above zero.");
    // The refused package still reaches the automation, making two packages in all.
    EXPECT_FALSE(processWebStoreShipment(second));
    EXPECT_EQ(automation->packages.size(), 2);
    EXPECT_EQ(window->currentShipment.value(QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey).toList(),
              QVariantList({QStringLiteral("F-0")}));
    EXPECT_EQ(window->currentShipment.value(QVUSPSShipmentRHOWebStoreIdKey), QStringLiteral("S1"));
    EXPECT_EQ(window->currentShipment.value(QVUSPSShipmentRHOWebStoreNameKey), QStringLiteral("Corner Shop"));
    // The earlier reference and description are replaced by the new order's empty ones.
    EXPECT_EQ(window->currentShipment.value(QVShipmentInvoiceNumberKey), QStringLiteral(""));
    EXPECT_EQ(window->currentShipment.value(QVShipmentDescriptionKey), QStringLiteral(""));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Order F-0 was not fully applied to the shipment."));
    // The automation's reason opens the alert's text.
    EXPECT_TRUE(dialogs->alerts[0].informativeText.startsWith(automation->reason));

    // A text too long for a label is told by the order's field, never by
    // the package element it became.
    const std::pair<const char *, const char *> tooLong[] = {
        {"The element \"ToName\" holds 60 characters; a label holds at most 47.",
         "The buyer's name holds 60 characters; a label holds at most 47."},
        {"The element \"ToAddress2\" holds 3 lines; a label's address holds at most 2.",
         "The second line of the buyer's address holds 3 lines; a label's address holds at most 2."},
        {"The element \"ReferenceID\" holds 300 characters; a label holds at most 255.",
         "The order's reference holds 300 characters; a label holds at most 255."},
    };
    // Each reason that names a package element is rewritten to name the order's field, with its
    // counts kept. ToName becomes the buyer's name, ToAddress2 the second line of the buyer's
    // address, and ReferenceID the order's reference.
    for (const auto &[reason, told] : tooLong) {
        // The alerts are cleared so each case sees only its own.
        dialogs->alerts.clear();
        automation->reason = QLatin1String(reason);
        EXPECT_FALSE(processWebStoreShipment(second));
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_TRUE(dialogs->alerts[0].informativeText.startsWith(QLatin1String(told)))
            << dialogs->alerts[0].informativeText.toStdString();
        EXPECT_FALSE(dialogs->alerts[0].informativeText.contains(QStringLiteral("element")));
    }

    setMainWindowHostProvider({});
    setAutomationServices(nullptr);
}

// The order's weight reaches the package only as a number of ounces above
// zero: an order without one, with zero or with a text that is no number
// gives none, so that the piece waits to be weighed (never a weight nobody
// gave).
TEST(WebStoreOrderMapping, OnlyAWeightAboveZeroReachesThePackage)
{
    const struct {
        const char *name;
        QVariant weight; // null: the order has no Weight element
        const char *weightOz;
    } cases[] = {
        {"16 ounces", QStringLiteral("16"), "16"},
        {"a fraction", QStringLiteral("8.5"), "8.5"},
        {"spaces around", QStringLiteral(" 12 "), " 12 "},
        {"none", QVariant(), nullptr},
        {"empty", QStringLiteral(""), nullptr},
        {"zero", QStringLiteral("0"), nullptr},
        {"zero with a fraction", QStringLiteral("0.0"), nullptr},
        {"negative", QStringLiteral("-3"), nullptr},
        {"a word", QStringLiteral("heavy"), nullptr},
        {"a number and a word", QStringLiteral("16 oz"), nullptr},
    };
    // A positive number passes through as the same text, with a fraction or surrounding spaces
    // kept. A missing, empty, zero, negative or non-numeric weight gives no WeightOz.
    for (const auto &c : cases) {
        // Each order's Weight is replaced by the case's value, where a null QVariant stands for an
        // order with no Weight element.
        const QVariantMap package = shipmentOf({webStoreOrder({{QStringLiteral("Weight"), c.weight}})}).package;
        // A null weightOz means the key must be absent from the package.
        if (c.weightOz)
            EXPECT_EQ(package.value(QStringLiteral("WeightOz")), QLatin1String(c.weightOz)) << c.name;
        else
            EXPECT_FALSE(package.contains(QStringLiteral("WeightOz"))) << c.name;
    }
}
