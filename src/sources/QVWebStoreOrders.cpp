/*
 * Turns web-store order records, the nested dictionaries of a GetSellerTransactions reply, into
 * display text and into a package for the automation. webStoreShipmentForOrders checks that the
 * selected orders share one address and one store, copies the last order's fields under the
 * package's element names, drops an unusable weight, and settles whether the order is domestic or
 * must be refused. It also maps the service's codes onto mail class and mailpiece codes.
 * processWebStoreShipment then applies that package and records the orders on the main window's
 * shipment. If the automation refuses any part, it shows a single alert.
 */
#include "sources/QVWebStoreOrders.h"

#include "model/QVCountry.h"
#include "model/QVShipment.h"
#include "model/QVShipmentAwaitsWeight.h"
#include "model/QVWeight.h"
#include "model/StringAdditions.h"
#include "platform/AutomationServices.h"
#include "printing/flow/QVUnweighedPiece.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "platform/Bundle.h"
#include "platform/Decimal.h"
#include "platform/Dialogs.h"
#include "sources/QVRHOWebStoreCommandCenter.h"

#include <QRegularExpression>

#include <limits>

using namespace QVWebStoreReply;

namespace {

// Only a QString counts as a value: a missing key (invalid variant) or a nested element read as a
// map is treated as absent by every caller.
bool isString(const QVariant &value) { return value.typeId() == QMetaType::QString; }

// The whole number that a text starts with (after white space and a sign);
// 0 when it starts with none. A number beyond the range of a long long is
// its largest (or smallest) value: 20 digits of ounces stay a heavy piece.
long long leadingInteger(const QString &text)
{
    const QString trimmed = text.trimmed();
    qsizetype at = 0;
    bool negative = false;
    // Both signs are consumed but only "-" negates: "+12" gives 12, "-12oz" gives -12.
    if (at < trimmed.size() && (trimmed[at] == u'-' || trimmed[at] == u'+'))
        negative = trimmed[at++] == u'-';
    constexpr long long largest = std::numeric_limits<long long>::max();
    long long value = 0;
    // Reading stops at the first non-digit, so "12.5" gives 12 and "oz" gives 0.
    for (; at < trimmed.size() && trimmed[at] >= u'0' && trimmed[at] <= u'9'; ++at) {
        const int digit = trimmed[at].unicode() - u'0';
        // Tests, before multiplying, whether value * 10 + digit would pass the largest long long.
        // With value 922337203685477580, digit 7 still fits exactly, while digit 8 clamps to the
        // largest value.
        if (value > (largest - digit) / 10) {
            value = largest;
            break;
        }
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// A non-string value writes no line at all, but an empty string still writes the label and tabs.
// For example, label "Quantity:" with 3 tabs and "2" gives "Quantity:\t\t\t2".
void appendLine(QString &text, const QString &label, int tabs, const QVariant &value)
{
    if (!isString(value))
        return;
    text += label + QString(tabs, u'\t') + value.toString() + u'\n';
}

// Builds up to five lines: Name, Address1 and Address2 each alone, then City, State and PostalCode
// joined by spaces ("Austin", "TX", "78701" gives "Austin TX 78701"), skipping empty parts.
QStringList addressLines(const QVariantMap &address)
{
    QStringList lines;
    for (const char *key : {"Name", "Address1", "Address2"}) {
        const QVariant value = address.value(QLatin1String(key));
        if (isString(value) && !value.toString().isEmpty())
            lines << value.toString();
    }
    QStringList cityLine;
    for (const char *key : {"City", "State", "PostalCode"}) {
        const QVariant value = address.value(QLatin1String(key));
        if (isString(value) && !value.toString().isEmpty())
            cityLine << value.toString();
    }
    if (!cityLine.isEmpty())
        lines << cityLine.join(u' ');
    const QVariant country = address.value(QStringLiteral("Country"));
    // The country line is left out for a United States address and when the country is missing; a
    // recognised country is shown under its own name, an unknown one as received.
    if (isString(country) && !QVCountry::isCountryStringUSA(country.toString())) {
        const std::optional<QVCountry> known = QVCountry::countryWithAnyName(country.toString());
        lines << (known ? known->name() : country.toString());
    }
    return lines;
}

// Builds the static lookup tables; keys are already letters-only and upper-case so that they match
// the key valueInMap derives.
QVariantMap mapOf(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    QVariantMap map;
    for (const auto &[key, value] : pairs)
        map.insert(QLatin1String(key), QLatin1String(value));
    return map;
}

} // namespace

// ---- Display ----------------------------------------------------------------------------------

QString webStoreOrderTitle(const QVariantMap &order)
{
    QStringList titles;
    for (const QVariant &entry : orderItems(order)) {
        const QVariantMap item = entry.toMap();
        const QString title = item.value(QStringLiteral("ItemTitle")).toString();
        const QVariant quantity = item.value(QStringLiteral("QuantityPurchased"));
        // The quantity is compared as text: "2" and "Mug" give "2x Mug", while a missing quantity
        // gives just "Mug".
        if (isString(quantity) && quantity.toString() != QLatin1String("1"))
            titles << QStringLiteral("%1x %2").arg(quantity.toString(), title);
        else
            titles << title;
    }
    return titles.join(QStringLiteral(", "));
}

QString webStoreOrderWeightText(const QString &weightOunces)
{
    // Whole pounds only for a positive multiple of 16: "48" gives "3 lb", while "20" and "12.5"
    // keep their text plus the ounce unit.
    const long long ounces = leadingInteger(weightOunces);
    if (ounces > 0 && ounces % 16 == 0)
        return QStringLiteral("%1 %2").arg(ounces / 16).arg(QVPoundUnitString);
    return weightOunces + u' ' + QVOunceUnitString;
}

QString rho_webStoreOrderDescription(const QVariantMap &order)
{
    QString text;
    // Each item gives up to three lines followed by a blank line, so items stay separated in the
    // detail text.
    for (const QVariant &entry : orderItems(order)) {
        const QVariantMap item = entry.toMap();
        appendLine(text, QStringLiteral("Quantity:"), 3, item.value(QStringLiteral("QuantityPurchased")));
        appendLine(text, QStringLiteral("Item Title:"), 3, item.value(QStringLiteral("ItemTitle")));
        appendLine(text, QStringLiteral("Item Number:"), 2, item.value(QStringLiteral("MarketplaceItemId")));
        text += u'\n';
    }
    const QStringList address = addressLines(order.value(QStringLiteral("ToAddress")).toMap());
    // Continuation lines get four tabs to sit under the value column. An address with no lines
    // still joins to an empty string, so the "Address:" line always appears.
    appendLine(text, QStringLiteral("Address:"), 3, address.join(QStringLiteral("\n\t\t\t\t")));
    text += u'\n';
    appendLine(text, QStringLiteral("Email Address:"), 2, order.value(QStringLiteral("BuyerEmail")));
    appendLine(text, QStringLiteral("Phone Number:"), 1, order.value(QStringLiteral("BuyerPhoneNumber")));
    appendLine(text, QStringLiteral("Order Number:"), 2, order.value(QStringLiteral("MarketplaceOrderId")));
    appendLine(text, QStringLiteral("Order Date:"), 2, order.value(QStringLiteral("OrderCreationDatetime")));
    const QVariant weight = order.value(QStringLiteral("Weight"));
    // The weight line appears only for a string weight, shown through webStoreOrderWeightText.
    if (isString(weight))
        appendLine(text, QStringLiteral("Weight:"), 3, webStoreOrderWeightText(weight.toString()));
    appendLine(text, QStringLiteral("Reference Number:"), 1, order.value(QStringLiteral("Reference")));
    return text;
}

// ---- Service codes ------------------------------------------------------------------------

QString valueInMap(const QVariantMap &map, const QVariant &code)
{
    if (!isString(code))
        return QString();
    QString key;
    // Keeps only letters, upper-cased: "First-Class Mail" becomes "FIRSTCLASSMAIL", which maps to
    // "FIRST".
    for (const QChar c : code.toString())
        if (c.isLetter())
            key += c.toUpper();
    // A code not in the map reads as an invalid variant, whose toString() is empty.
    return map.value(key).toString();
}

QString automationMailClassFromUspsMailClass(const QVariant &code)
{
    // Example: "Priority Mail Express" reduces to "PRIORITYMAILEXPRESS" and answers
    // "PRIORITYEXPRESS"; a code not listed answers empty.
    static const QVariantMap map = mapOf({
        {"FIRST", "FIRST"},
        {"FIRSTCLASSMAIL", "FIRST"},
        {"FIRSTCLASSPACKAGEINTERNATIONALSERVICE", "INTLFIRST"},
        {"MEDIAMAIL", "MEDIAMAIL"},
        {"PRIORITY", "PRIORITY"},
        {"PRIORITYMAIL", "PRIORITY"},
        {"PRIORITYMAILEXPRESS", "PRIORITYEXPRESS"},
        {"PRIORITYMAILINTERNATIONAL", "INTLPRIORITY"},
        {"PRIORITYMAILEXPRESSINTERNATIONAL", "INTLPRIORITYEXPRESS"},
    });
    return valueInMap(map, code);
}

QString automationMailpieceFromPackageType(const QVariant &code)
{
    // Example: "Regional Box A" reduces to "REGIONALBOXA" and answers "REGIONALRATEBOXA"; an empty
    // result leaves the package without "PackageType".
    static const QVariantMap map = mapOf({
        {"LETTER", "ENVELOPE"},
        {"PARCEL", "RECTPARCEL"},
        {"FLATRATEENVELOPE", "FLATRATEENVELOPE"},
        {"LEGALFLATRATEENVELOPE", "FLATRATELEGALENVELOPE"},
        {"PADDEDFLATRATEENVELOPE", "FLATRATEPADDEDENVELOPE"},
        {"FLATRATEBOX", "FLATRATEBOX"},
        {"SMALLFLATRATEBOX", "FLATRATESMALLBOX"},
        {"LARGEFLATRATEBOX", "FLATRATELARGEBOX"},
        {"REGIONALBOXA", "REGIONALRATEBOXA"},
        {"REGIONALBOXB", "REGIONALRATEBOXB"},
        {"REGIONALBOXC", "REGIONALRATEBOXC"},
    });
    return valueInMap(map, code);
}

// ---- Orders to a shipment ---------------------------------------------------------------------

namespace {

// Whether a state text names a state, territory or military post office
// of the United States (its abbreviation or its name).
bool isUnitedStatesState(const QString &text)
{
    // The resource is read once; without it the table is empty and no state matches, so an order
    // without a country is then always refused.
    static const QVariantMap names = [] {
        const std::optional<QVariant> plist = Bundle::propertyListForResource(QStringLiteral("USPSStateAbbrevs"));
        return plist ? plist->toMap() : QVariantMap();
    }();
    // Trimmed and upper-cased before comparing, so " tx " is checked as "TX"; it matches either a
    // key or a value of the table.
    const QString state = text.trimmed().toUpper();
    if (state.isEmpty())
        return false;
    if (names.contains(state))
        return true;
    for (const QVariant &abbreviation : names)
        if (abbreviation.toString() == state)
            return true;
    return false;
}

bool isUnitedStatesZIP(const QString &text)
{
    // Five digits, optionally followed by four more with or without a hyphen: "78701",
    // "78701-1234" and "787011234" match, "7870" does not.
    static const QRegularExpression zip(QStringLiteral("^[0-9]{5}(-?[0-9]{4})?$"));
    return zip.match(text.trimmed()).hasMatch();
}

QString mailClassFromShippingService(const QVariant &service, bool domestic)
{
    const QString text = service.toString();
    auto has = [&text](const char *word) { return text.contains(QLatin1String(word), Qt::CaseInsensitive); };
    if (domestic && has("media"))
        return QStringLiteral("MEDIAMAIL");
    // The order of tests matters: "Priority Mail Express" contains both words and is taken as
    // express because express is tested first.
    if (has("express"))
        return domestic ? QStringLiteral("EXPRESS") : QStringLiteral("INTLEXPRESS");
    if (has("priority"))
        return domestic ? QStringLiteral("PRIORITY") : QStringLiteral("INTLPRIORITY");
    // Media and parcel only apply to domestic orders; an international "Media Mail" matches no
    // word and gives an empty class.
    if (domestic && has("parcel"))
        return QStringLiteral("PARCELSELECT");
    if (has("first"))
        return domestic ? QStringLiteral("FIRST") : QStringLiteral("INTLFIRST");
    return QString();
}

} // namespace

std::variant<QVWebStoreShipment, QVWebStoreShipmentRefusal> webStoreShipmentForOrders(const QList<QVariantMap> &orders,
                                                                                      const QVariantList &webStores)
{
    QVWebStoreShipment shipment;
    // An empty selection gives an empty shipment, not a refusal.
    if (orders.isEmpty())
        return shipment;
    const QString addressKey = QStringLiteral("ToAddress");
    for (qsizetype i = 1; i < orders.size(); ++i) {
        // Whole ToAddress maps are compared, so any differing or missing field refuses. Chaining
        // neighbours makes every address equal, while each store is compared with the first
        // order's.
        if (orders[i].value(addressKey) != orders[i - 1].value(addressKey))
            return QVWebStoreShipmentRefusal{QVWebStoreCannotShipTogetherMessage, QVWebStoreAddressMismatchText};
        if (orders[i].value(QVWebStoreIdKey) != orders.first().value(QVWebStoreIdKey))
            return QVWebStoreShipmentRefusal{QVWebStoreCannotShipTogetherMessage, QVWebStoreStoreMismatchText};
    }

    // Collects every order's id, in selection order, so that all of them are reported as shipped.
    for (const QVariantMap &order : orders)
        shipment.marketplaceOrderIds << order.value(QStringLiteral("MarketplaceOrderId")).toString();
    // All other fields come from the last order only: address and store are already equal across
    // the selection.
    const QVariantMap &order = orders.last();
    shipment.webStoreId = order.value(QVWebStoreIdKey).toString();
    for (const QVariant &store : webStores) {
        // A store missing from the list leaves the name empty; with duplicate ids the last listed
        // store wins.
        if (store.toMap().value(QVWebStoreIdKey).toString() == shipment.webStoreId)
            shipment.webStoreName = store.toMap().value(QStringLiteral("Name")).toString();
    }

    const QVariant title = order.value(QStringLiteral("QVOrderTitle"));
    QVariantList itemNumbers; // items without a number add nothing
    // Item numbers are trimmed; they serve only as the fallback reference below.
    for (const QVariant &item : orderItems(order)) {
        const QVariant number = item.toMap().value(QStringLiteral("MarketplaceItemId"));
        if (isString(number) && !number.toString().trimmed().isEmpty())
            itemNumbers << number.toString().trimmed();
    }

    QVariantMap &package = shipment.package;
    static const std::pair<const char *, const char *> keyMap[] = {
        {"BuyerEmail", "ToEMail"},
        {"BuyerPhoneNumber", "ToPhone"},
        {"ToAddress.Name", "ToName"},
        {"ToAddress.Address1", "ToAddress1"},
        {"ToAddress.Address2", "ToAddress2"},
        {"ToAddress.City", "ToCity"},
        {"ToAddress.State", "ToState"},
        {"ToAddress.PostalCode", "ToPostalCode"},
        {"ToAddress.Country", "ToCountry"},
        {"Weight", "WeightOz"},
        {"Reference", "ReferenceID"},
    };
    // Dotted paths are read through valueForKeyPath into ToAddress; only string values are copied,
    // so a missing Address2 leaves "ToAddress2" out.
    for (const auto &[path, element] : keyMap) {
        const QVariant value = valueForKeyPath(order, QLatin1String(path));
        if (isString(value))
            package.insert(QLatin1String(element), value);
    }

    // A weight the order does not give as a number of ounces above zero
    // (none, zero, unreadable) is no weight: the piece waits for the seller
    // to weigh it, never taking a weight nobody gave.
    const std::optional<Decimal> ounces =
        Decimal::parse(package.value(QStringLiteral("WeightOz")).toString().trimmed());
    // Example: "8.5" is kept as given, while "0", "-3" and "abc" remove "WeightOz".
    if (!ounces || ounces->isNaN() || !(Decimal::zero() < *ounces))
        package.remove(QStringLiteral("WeightOz"));

    // An order without a country is domestic when its state and ZIP Code
    // are those of a United States address; any other order without one
    // cannot be shipped: its destination is not known.
    const QVariant country = valueForKeyPath(order, QStringLiteral("ToAddress.Country"));
    bool domestic = false;
    // A whitespace-only country counts as missing; a given country decides domestic by name alone
    // and stays in the package.
    if (isString(country) && !country.toString().trimmed().isEmpty()) {
        domestic = QVCountry::isCountryStringUSA(country.toString());
    } else {
        // Both the state and the ZIP Code must pass; the refusal names the last order's id.
        domestic = isUnitedStatesState(valueForKeyPath(order, QStringLiteral("ToAddress.State")).toString()) &&
            isUnitedStatesZIP(valueForKeyPath(order, QStringLiteral("ToAddress.PostalCode")).toString());
        if (!domestic)
            return QVWebStoreShipmentRefusal{
                QVWebStoreCannotShipMessage.arg(order.value(QStringLiteral("MarketplaceOrderId")).toString()),
                QVWebStoreNoCountryText};
        package.remove(QStringLiteral("ToCountry"));
    }

    const QString mailpiece =
        automationMailpieceFromPackageType(valueForKeyPath(order, QStringLiteral("UspsShippingMethod.PackageType")));
    if (!mailpiece.isEmpty())
        package.insert(QStringLiteral("PackageType"), mailpiece);

    // The order's explicit mail class wins; only when it maps to nothing is the free-text shipping
    // service searched for keywords.
    QString mailClass = automationMailClassFromUspsMailClass(
        valueForKeyPath(order, QStringLiteral("UspsShippingMethod.UspsMailClass")));
    if (mailClass.isEmpty())
        mailClass = mailClassFromShippingService(order.value(QStringLiteral("ShippingService")), domestic);
    // Example: "FIRST" with "WeightOz" "14" becomes "PARCELSELECT", since 14 > 13. A removed
    // weight reads as 0 and keeps "FIRST", as does "INTLFIRST".
    if (mailClass == QLatin1String("FIRST") &&
        leadingInteger(package.value(QStringLiteral("WeightOz")).toString()) > 13)
        package.insert(QStringLiteral("MailClass"), QStringLiteral("PARCELSELECT"));
    else if (!mailClass.isEmpty())
        package.insert(QStringLiteral("MailClass"), mailClass);

    // The description and the reference are always given, empty when the
    // order has none, so that the piece never keeps an earlier order's.
    package.insert(QStringLiteral("Description"), isString(title) ? title.toString() : QStringLiteral(""));
    // A missing or blank reference falls back to the item numbers joined by
    // componentsJoinedByComma, or empty when there are none.
    if (package.value(QStringLiteral("ReferenceID")).toString().trimmed().isEmpty())
        package.insert(QStringLiteral("ReferenceID"),
                       itemNumbers.isEmpty() ? QStringLiteral("") : componentsJoinedByComma(itemNumbers));
    return shipment;
}

namespace {

// The automation's reason in the seller's words: a text too long for a
// label names the order's field, not the package element it became.
QString inSellersWords(QString reason)
{
    static const std::pair<const char *, const char *> fields[] = {
        {"ToName", "The buyer's name"},
        {"ToAddress1", "The first line of the buyer's address"},
        {"ToAddress2", "The second line of the buyer's address"},
        {"ToCity", "The buyer's city"},
        {"ToState", "The buyer's state"},
        {"ToPostalCode", "The buyer's ZIP Code"},
        {"ToCountry", "The buyer's country"},
        {"ToEMail", "The buyer's e-mail address"},
        {"ToPhone", "The buyer's phone number"},
        {"ReferenceID", "The order's reference"},
        {"Description", "The order's item titles"},
    };
    for (const auto &[element, words] : fields) {
        const QString named = QStringLiteral("The element \"%1\"").arg(QLatin1String(element));
        // The closing quote in the pattern keeps the match to the whole element name. A reason
        // starting `The element "ToCity"` keeps its remaining text after "The buyer's city".
        if (reason.startsWith(named))
            return QLatin1String(words) + reason.mid(named.size());
    }
    return reason;
}

} // namespace

bool processWebStoreShipment(const QVWebStoreShipment &shipment)
{
    const std::shared_ptr<QVAutomationServices> automation = automationServices();
    // An address the main window refuses is told once, in the alert below
    // that names the order, not also in a sheet of the main window.
    QString untoldRefusal;
    bool accepted = false;
    // The flag is set only for the duration of processPackage, so the window stores its address
    // refusal instead of showing it. The refusal is read before the flag is cleared.
    if (const std::shared_ptr<QVMainWindowHost> window = mainWindowHost()) {
        window->setCallerTellsAddressRefusals(true);
        accepted = automation->processPackage(shipment.package);
        untoldRefusal = window->untoldAddressRefusal().trimmed();
        window->setCallerTellsAddressRefusals(false);
    } else {
        accepted = automation->processPackage(shipment.package);
    }
    // Fetched again after processing; without a main window the answer is false even when the
    // automation accepted the package.
    const std::shared_ptr<QVMainWindowHost> host = mainWindowHost();
    if (!host)
        return false;
    host->updateWindow();
    QVariantList orderIds;
    for (const QString &orderId : shipment.marketplaceOrderIds)
        orderIds << orderId;
    // The ids are stored as a QVariantList property, in the same order as the selection.
    host->setCurrentShipmentProperty(orderIds, QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey);
    host->setCurrentShipmentProperty(shipment.webStoreId, QVUSPSShipmentRHOWebStoreIdKey);
    host->setCurrentShipmentProperty(shipment.webStoreName, QVUSPSShipmentRHOWebStoreNameKey);
    if (!accepted) {
        // The automation stops at the step it refuses: what comes after it
        // (description, reference) is set here, so the piece carries no
        // earlier order's.
        host->setCurrentShipmentProperty(shipment.package.value(QStringLiteral("Description")).toString().trimmed(),
                                         QVShipmentDescriptionKey);
        host->setCurrentShipmentProperty(shipment.package.value(QStringLiteral("ReferenceID")).toString().trimmed(),
                                         QVShipmentInvoiceNumberKey);
        // Refreshed again so that the description and reference set just above are shown before
        // the alert.
        host->updateWindow();
    }
    // The window comes to the front before any alert, so the alert is seen over the piece it
    // describes.
    host->showMasterWindow();
    if (!accepted) {
        // An empty reason falls back to a general text, so the alert never explains nothing.
        QString reason = inSellersWords(automation->failureReason().trimmed());
        if (reason.isEmpty())
            reason = QStringLiteral("The package could not be applied.");
        // The reason names the step that stopped (often the address's own
        // verdict); a piece left without a price is said first, as that is
        // what keeps it from printing. The window's refusal already says
        // why (the automation's reason is often that same text): it is said
        // once, and the general no-price text only when the window refused
        // nothing.
        const std::shared_ptr<QVShipment> current = host->currentShipment();
        // A missing weight gets its own alert and ends here, so the not-fully-applied alert below
        // is not also shown.
        if (current && reason == QVPackageUnweighedReason) {
            // The order gave no weight: the seller weighs the piece, told in
            // the seller's words.
            ::runAlert(alertWithText(unweighedPieceMessage(*current), QVUnweighedPieceInformativeText));
            return accepted;
        }
        const bool unweighed = current && awaitsWeight(*current);
        // The window's refusal leads the reason unless it is the same text: "Address not found"
        // twice is said once.
        if (!untoldRefusal.isEmpty()) {
            if (untoldRefusal != reason)
                reason = untoldRefusal + QStringLiteral("\n\n") + reason;
        } else if (current && !current->shippable() && !unweighed) {
            reason = QVWebStoreNoPriceText + QStringLiteral("\n\n") + reason;
        }
        ::runAlert(
            alertWithText(QVWebStoreNotFullyAppliedMessage.arg(shipment.marketplaceOrderIds.join(QStringLiteral(", "))),
                          reason + QStringLiteral("\n\n") + QVWebStoreCheckBeforePrintingText));
    }
    return accepted;
}
