/*
 * Builds the tracking-page addresses, picks the texts of the two label custom fields, and composes
 * the recipient notice as a mailto: address. For the notice,
 * replacementDictionaryForEmailNotification gathers placeholder values from the shipment.
 * emailNotificationURLString then fills the user's subject and body templates with those values
 * and escapes them, and sendEmailNotification parses the result and passes it to the URL opener. A
 * custom field is a fixed service text only for a letter printed on a plain-paper envelope label;
 * otherwise the user's choice is looked up in the shipment. Everything reads the shared user
 * defaults, and the custom fields also read the printer set-up.
 */
#include "rates/QVShipmentLabelFields.h"

#include "model/ClientServices.h"
#include "model/NumericFormatters.h"
#include "model/StringAdditions.h"
#include "model/TemplateSubstitution.h"
#include "platform/Decimal.h"
#include "platform/UrlOpener.h"
#include "platform/UserDefaults.h"
#include "rates/QVRatesDefaultsKeys.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClass.h"

namespace {

// Web sites of the tracking pages.
const QString kVendorWebSite = QStringLiteral("https://www.tolvane.com");
const QString kUSPSTrackingSite = QStringLiteral("https://tools.usps.com");
const QString kUSPSHomePage = QStringLiteral("https://www.usps.com/");

const QString kInBackgroundKey = QStringLiteral("prepareEmailNotificationInBackground");

// The path replaces any path in the site, and only the value is percent-encoded, so an "&" or "="
// in a number cannot add query parts. StrictMode then takes the query as already encoded; for
// example, "AB 12" becomes "PIC=AB%2012".
QUrl pageWithQuery(const QString &site, const QString &path, const QString &key, const QString &value)
{
    QUrl url(site);
    url.setPath(path);
    url.setQuery(key + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value)), QUrl::StrictMode);
    return url;
}

// The text of a custom field for a letter printed on a plain-paper
// envelope label with the service, else the user's choice.
QString customField(const QVShipment &shipment, const QString &service, const QString &text, const QString &defaultsKey)
{
    const bool envelope = shipmentText(shipment, QVUSPSShipmentSizeKey) == QVUSPSLetterSize;
    const QString labelType = printerSetupController()->labelTypeForEnvelope(envelope);
    // All three conditions must hold, so a letter on plain paper without the given service still
    // gets the user's choice.
    if (envelope && labelType == QVPlainPaperLabel && shipmentOptionalServices(shipment).contains(service))
        return text;
    return stringForCustomFieldDefaultsKey(shipment, defaultsKey);
}

// "%.2f" of an amount, rounded exactly (half away from zero); nothing for a
// value that is not a number.
std::optional<QString> twoDecimals(const QVariant &value)
{
    // Rounding before formatting means the formatter never applies its own rounding; for example,
    // 2.005 gives "2.01". A variant that is not a number gives no text.
    const std::optional<Decimal> amount = decimalFromVariant(value);
    if (!amount || amount->isNaN())
        return std::nullopt;
    return twoDigitDollarFormatter().stringFromNumber(amount->rounded(2));
}

// Percent-escapes the UTF-8 bytes of the text: letters, digits and the
// characters a URL allows unescaped stay; "?", "=", "&", "#", "%" and every
// other byte become "%XX". A line feed stays when asked.
QString percentEscaped(const QString &text, bool keepLineFeeds)
{
    // toPercentEncoding also leaves ASCII letters, digits and "-._~" unescaped. The line feed is
    // kept only so that emailNotificationURLString can turn it into "%0D" afterwards.
    static const QByteArray allowed = QByteArrayLiteral("!*'();/:@+$,");
    static const QByteArray allowedAndLineFeed = allowed + '\n';
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keepLineFeeds ? allowedAndLineFeed : allowed));
}

} // namespace

// ===== Tracking pages ===================================================================

QUrl vendorPackageStatusURL(const QString &number)
{
    return pageWithQuery(kVendorWebSite, QStringLiteral("/Status/"), QStringLiteral("PIC"), number);
}

QUrl uspsTrackingURL(const QString &number)
{
    return pageWithQuery(kUSPSTrackingSite, QStringLiteral("/go/TrackConfirmAction"), QStringLiteral("qtc_tLabels1"),
                         number);
}

QUrl uspsHomePageURL() { return QUrl(kUSPSHomePage); }

// ===== Custom fields =====================================================================

QString stringForTopCustomField(const QVShipment &shipment)
{
    // The top field pairs with return receipt and the bottom field with restricted delivery. Both
    // fall back to stringForCustomFieldDefaultsKey.
    return customField(shipment, QVUSPSReturnReceiptService, QStringLiteral("Return Receipt Requested"),
                       QVTopCustomFieldDefaultsKey);
}

QString stringForBottomCustomField(const QVShipment &shipment)
{
    return customField(shipment, QVUSPSRestrictedDeliveryService, QStringLiteral("Restricted Delivery"),
                       QVBottomCustomFieldDefaultsKey);
}

QString stringForCustomFieldDefaultsKey(const QVShipment &shipment, const QString &defaultsKey)
{
    // A missing or "None" choice reaches the final else and returns an empty, non-null string.
    const QString choice = UserDefaults::standardUserDefaults().stringForKey(defaultsKey);
    QString key;
    if (choice == QLatin1String("Description"))
        key = QVShipmentDescriptionKey;
    else if (choice == QLatin1String("Reference ID"))
        key = QVShipmentInvoiceNumberKey;
    else if (choice == QLatin1String("RubberStamp1"))
        key = QVShipmentRubberStamp1Key;
    else if (choice == QLatin1String("RubberStamp2"))
        key = QVShipmentRubberStamp2Key;
    else
        return QLatin1String("");
    const QString text = shipmentText(shipment, key);
    // A stored null text is also returned as an empty, non-null string, so callers never see a
    // null result.
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// ===== Recipient notice ===================================================================

QVariantMap replacementDictionaryForEmailNotification(const QVShipment &shipment)
{
    const QString empty = QLatin1String("");
    const QVAddress to = shipment.toAddress();
    const QVAddress from = shipment.fromAddress();
    // Maps a missing text to the non-null empty string, so values inserted through it are never
    // null.
    const auto storedText = [&shipment, &empty](const QString &key) {
        const QString text = shipmentText(shipment, key);
        return text.isNull() ? empty : text;
    };

    QVariantMap values;

    // The declared value has no currency sign, but the postage below gets "$". For example, a
    // value of 25 gives "25.00" and a price of 1.2 gives "$1.20"; a non-number gives an empty
    // text.
    const std::optional<QString> declared = twoDecimals(shipment.objectForKey(QVShipmentValueKey));
    values.insert(QStringLiteral("DeclaredValue"), declared.value_or(empty));
    values.insert(QStringLiteral("DestinationName"), to.name());
    values.insert(QStringLiteral("DestinationAddress"), to.formattedAddress());
    values.insert(QStringLiteral("DestinationEmail"), to.email());

    // Services by their display names: the confirmation first.
    QStringList services;
    // A service with no display name adds nothing to the list.
    const auto addService = [&services](const QString &service) {
        const QString name = QVUSPSRateClass::casualNameForServiceName(service);
        if (!name.isEmpty())
            services.append(name);
    };
    const QString confirmation = shipmentText(shipment, QVUSPSShipmentConfirmationServiceKey);
    if (!confirmation.isEmpty())
        addService(confirmation);
    for (const QString &service : shipmentOptionalServices(shipment))
        addService(service);
    // Insurance of that type is appended under a fixed name and is not looked up like the
    // services.
    if (shipmentText(shipment, QVUSPSShipmentInsuranceTypeKey) == QVUSPSShipmentTolvaneInsuranceType)
        services.append(QStringLiteral("Tolvane Insurance"));
    // If no service and no insurance was added, the value is "None".
    values.insert(QStringLiteral("OptionalServices"),
                  services.isEmpty() ? QStringLiteral("None") : componentsJoinedByComma(services));

    values.insert(QStringLiteral("PackageDescription"), storedText(QVShipmentDescriptionKey));
    values.insert(QStringLiteral("ServiceStandards"), storedText(QVUSPSShipmentServiceStandardsKey));
    const QString weight = shipmentText(shipment, QVShipmentWeightNumberKey);
    // Without a stored weight, the map has no "PackageWeight" entry at all, rather than an empty
    // one.
    if (!weight.isNull())
        values.insert(QStringLiteral("PackageWeight"),
                      QStringLiteral("%1 %2").arg(weight, storedText(QVShipmentWeightUnitKey)));
    const std::optional<QString> postage = twoDecimals(shipment.objectForKey(QVShipmentPriceKey));
    values.insert(QStringLiteral("PostageValue"), postage ? QStringLiteral("$") + *postage : empty);
    const QVariant shipDate = shipment.objectForKey(QVShipmentShipDateKey);
    // The postmark is set only when a ship date is stored, written as two-digit month and day and
    // a four-digit year.
    values.insert(QStringLiteral("PostmarkDate"),
                  shipDate.isValid() ? shipment.shipCalendarDate().toString(QStringLiteral("MM/dd/yyyy")) : empty);
    values.insert(QStringLiteral("ReferenceID"), storedText(QVShipmentInvoiceNumberKey));
    values.insert(QStringLiteral("SenderName"), from.name());
    values.insert(QStringLiteral("SenderCompany"), from.company());
    values.insert(QStringLiteral("SenderPhone"), from.phone());

    const QString rateClass = shipmentText(shipment, QVUSPSShipmentRateClassKey);
    QString className = empty;
    // Domestic and international classes have separate name tables. An unknown class gives a null
    // name, which is replaced by the empty string.
    if (!rateClass.isNull()) {
        className = shipment.isDomestic() ? QVUSPSRateClass::casualNameForRateClassName(rateClass)
                                          : QVUSPSIntlRateClass::casualNameForRateClassName(rateClass);
        if (className.isNull())
            className = empty;
    }
    values.insert(QStringLiteral("ServiceClass"), className);

    // Tracking paragraph.
    const QString number = uspsLogPIC(storedText(QVUSPSShipmentPICKey));
    const QString customsNumber = storedText(QVUSPSShipmentCustomsBarcodeNumberKey);
    QString pic = empty;
    QString tracking = empty;
    // The PIC takes precedence over the customs barcode number. Its paragraph links the vendor
    // status page and the USPS home page, while the customs number links straight to the USPS
    // tracking page. With neither number, both values stay empty.
    if (!number.isEmpty()) {
        pic = number;
        tracking = QStringLiteral("The package's ID is %1\n\n"
                                  "To check the status of your package at any time please visit: %2"
                                  " or the U.S. Postal Service's website: %3")
                       .arg(number, vendorPackageStatusURL(number).toString(QUrl::FullyEncoded),
                            uspsHomePageURL().toString(QUrl::FullyEncoded));
    } else if (!customsNumber.isEmpty()) {
        pic = customsNumber;
        tracking = QStringLiteral("The package's ID is %1\n\n"
                                  "To check the status of your package at any time please visit: %2")
                       .arg(customsNumber, uspsTrackingURL(customsNumber).toString(QUrl::FullyEncoded));
    }
    values.insert(QStringLiteral("PackagePIC"), pic);
    values.insert(QStringLiteral("TrackingInformation"), tracking);
    return values;
}

QString emailNotificationURLString(const QVShipment &shipment)
{
    const QVariantMap values = replacementDictionaryForEmailNotification(shipment);
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QString open = QStringLiteral("<");
    const QString close = QStringLiteral(">");

    // Placeholders are written between "<" and ">". The subject and body are filled from the same
    // map.
    QString subject = stringByReplacingKeysInDictionary(defaults.stringForKey(QVEmailNotificationSubjectDefaultsKey),
                                                        values, open, close, false);
    // An empty subject becomes a single space, which escapes to "%20".
    if (subject.isEmpty())
        subject = QStringLiteral(" ");
    const QString body = stringByReplacingKeysInDictionary(defaults.stringForKey(QVEmailNotificationBodyDefaultsKey),
                                                           values, open, close, false);
    // Line separators are first joined with "\n" so that each break survives escaping and becomes
    // "%0D"; for example, "Hi\nThere" becomes "Hi%0DThere".
    const QString bodyLines = componentsSeparatedByLineSeparators(body).join(QLatin1Char('\n'));

    const QString subjectPart = QStringLiteral("SUBJECT=") + percentEscaped(subject, false);
    const QString bodyPart =
        QStringLiteral("BODY=") + percentEscaped(bodyLines, true).replace(QLatin1Char('\n'), QStringLiteral("%0D"));
    // The address is escaped like the rest, so that nothing in it can add
    // parts to the message.
    const QString address = percentEscaped(shipment.toAddress().email().trimmed(), false);
    return QStringLiteral("mailto:%1?%2&%3").arg(address, subjectPart, bodyPart);
}

bool sendEmailNotification(const QVShipment &shipment)
{
    // The string is already fully percent-escaped, so it is parsed in strict mode. The preference
    // under kInBackgroundKey decides whether the mail program is opened in the background, and the
    // opener's answer is returned.
    const QUrl url = QUrl::fromEncoded(emailNotificationURLString(shipment).toUtf8(), QUrl::StrictMode);
    return openUrl(url, UserDefaults::standardUserDefaults().boolForKey(kInBackgroundKey));
}
