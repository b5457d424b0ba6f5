// Customs forms and labels through USPS Web Tools: the CP72 customs
// declaration (up to five pages) and the CN22 customs label, the
// international First-Class, Priority and Express Mail labels, the domestic
// Express Mail label and the delivery or signature confirmation number.
// Each builds one set of variables from the shipment and reads the number
// (and images) from the reply. A sample asks the API's "Certify" form and
// writes no file; otherwise copies go into the application-support folder:
// "confs/<number>.cp72" (the pages, a binary property list: an array of
// each page's data), "confs/<number>.pdf" (a CN22 or an Express Mail label)
// and "emReceipts/<number>.pdf" (an Express Mail receipt). A number that is
// not a plain file name (letters, digits, "-" and "_" only) never names a
// file: the copy is then not written, and the console says so.
#include "model/NumericFormatters.h"
#include "model/QVCountry.h"
#include "model/QVShipment.h"
#include "model/QVWeight.h"
#include "model/StringAdditions.h"
#include "platform/Paths.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClass.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/QVXMLUtilities.h"
#include "services/usps/QVUSPSCommandCenter.h"

#include <QDir>
#include <QRegularExpression>
#include <QSaveFile>
#include <QtDebug>

namespace {

// Turns a null text for the key into a non-null empty text, so the variable is always stored as a
// string; any other value passes through unchanged.
QString textOrEmpty(const QVShipment &shipment, const QString &key)
{
    const QString value = shipmentText(shipment, key);
    return value.isNull() ? QStringLiteral("") : value;
}

// Reads one field of an item dictionary. A missing or null value gives `missing`, a string is used
// as it is, and any other type is turned into text by uspsReplyText.
QString itemText(const QVariantMap &item, const QString &key, const QString &missing)
{
    const QVariant value = item.value(key);
    if (!value.isValid() || value.isNull())
        return missing;
    return value.typeId() == QMetaType::QString ? value.toString() : uspsReplyText(value);
}

// The names of a party by the convention of these requests: without a
// company the person's name goes into the firm variable.
void addNames(QVariantMap &variables, const QVAddress &party, const QString &firstKey, const QString &firmKey)
{
    // Without a company, the person's name fills the firm variable and the first-name variable is
    // empty. For example, name "Jo Lee" with company "Acme" gives first "Jo Lee" and firm "Acme";
    // with no company it gives first "" and firm "Jo Lee".
    if (party.company().isEmpty()) {
        variables.insert(firstKey, QString());
        variables.insert(firmKey, party.name());
    } else {
        variables.insert(firstKey, party.name());
        variables.insert(firmKey, party.company());
    }
}

// The suite or apartment line goes into Address1 and the street into Address2. Urbanization and
// the customs reference are filled with empty text.
void addSender(QVariantMap &variables, const QVAddress &from)
{
    variables.insert(QStringLiteral("FromAddress1"), from.suiteApt());
    variables.insert(QStringLiteral("FromAddress2"), from.street());
    variables.insert(QStringLiteral("FromCity"), from.city());
    variables.insert(QStringLiteral("FromState"), from.state());
    variables.insert(QStringLiteral("FromZip5"), from.ZIP5());
    variables.insert(QStringLiteral("FromZip4"), from.ZIP4());
    variables.insert(QStringLiteral("FromPhone"), from.tenDigitPhoneNumber());
    variables.insert(QStringLiteral("FromUrbanization"), QString());
    variables.insert(QStringLiteral("FromCustomsReference"), QString());
}

// The sender and recipient of a customs form, but for the destination.
void addFormParties(QVariantMap &variables, const QVShipment &shipment)
{
    // The recipient's address lines are set by destinationLines and addAddressLines, not here;
    // only the recipient's names, fax and phone are set.
    const QVAddress from = shipment.fromAddress();
    const QVAddress to = shipment.toAddress();
    variables.insert(QStringLiteral("Option"), QString());
    addNames(variables, from, QStringLiteral("FromFirstName"), QStringLiteral("FromFirm"));
    variables.insert(QStringLiteral("FromLastName"), QString());
    addSender(variables, from);
    addNames(variables, to, QStringLiteral("ToFirstName"), QStringLiteral("ToFirm"));
    variables.insert(QStringLiteral("ToLastName"), QString());
    variables.insert(QStringLiteral("ToFax"), QString());
    variables.insert(QStringLiteral("ToPhone"), to.phone());
}

// A name QVCountry recognises under any of its names becomes its rate name; an unrecognised text
// is returned unchanged.
QString countryRateName(const QString &text)
{
    const auto country = QVCountry::countryWithAnyName(text);
    return country ? country->rateName() : text;
}

// How an item's country of origin is sent. None sends neither HSTariffNumber nor CountryOfOrigin.
// AsStored sends the item's text. RateName sends "United States" for any US spelling and the
// country's rate name otherwise.
enum class ItemCountry { None, AsStored, RateName };

// The "ShippingContents" records of at most `limit` items.
QVUSPSMarkup shippingContents(const QVShipment &shipment, qsizetype limit, ItemCountry country)
{
    QString records;
    const QVariantList items = shipment.objectForKey(QVShipmentItemsKey).toList();
    // Items past `limit` are dropped without notice. For example, with a limit of 3, a shipment of
    // five items sends only the first three.
    for (qsizetype i = 0; i < items.size() && i < limit; ++i) {
        const QVariantMap item = items[i].toMap();
        const auto line = [](const QString &tag, const QString &value) {
            // Each item text is made safe here with uspsTextValue. The ShippingContents markup is
            // later filled in with only its "&" turned into "%26", so unescaped text would reach
            // the XML raw.
            return QVXMLUtilities::createXMLLineWithTag(tag, uspsTextValue(value), false);
        };
        // The weight number is read as an integer (default 1) in the item's unit (default ounces).
        // A number and unit that QVWeight cannot build give a default QVWeight.
        const int weightNumber = int(longLongValue(itemText(item, QVShipmentItemWeightNumberKey, QStringLiteral("1"))));
        const QString unit = itemText(item, QVShipmentItemWeightUnitKey, QVOunceUnitString);
        const QVWeight weight = QVWeight::weightWithValue(float(weightNumber), unit).value_or(QVWeight());
        QString lines = line(QStringLiteral("Description"), itemText(item, QVShipmentItemDescriptionKey, QString())) +
            line(QStringLiteral("Quantity"), itemText(item, QVShipmentItemQuantityKey, QStringLiteral("1"))) +
            line(QStringLiteral("Value"), itemText(item, QVShipmentItemValueKey, QStringLiteral("0.00"))) +
            line(QStringLiteral("NetPounds"), QString::number(weight.poundsComponent())) +
            line(QStringLiteral("NetOunces"), QString::number(weight.ouncesComponent()));
        // The tariff number and country lines are added only for the requests that carry them:
        // CP72 and the international labels, not the CN22.
        if (country != ItemCountry::None) {
            const QString origin = itemText(item, QVShipmentItemCountryOfOriginKey, QString());
            QString sent = origin;
            if (country == ItemCountry::RateName)
                sent =
                    QVCountry::isCountryStringUSA(origin) ? QStringLiteral("United States") : countryRateName(origin);
            lines +=
                line(QStringLiteral("HSTariffNumber"), itemText(item, QVShipmentItemHSTariffNumberKey, QString())) +
                line(QStringLiteral("CountryOfOrigin"), sent);
        }
        // Removes the final character of the joined item lines before they are wrapped in the
        // ItemDetail record.
        lines.chop(1);
        records += QVXMLUtilities::createXMLRecordWithTag(QStringLiteral("ItemDetail"), lines, false);
    }
    // Wrapped as QVUSPSMarkup so QVUSPSAPI fills it in as an XML fragment rather than escaping it
    // again as text.
    return QVUSPSMarkup{records};
}

void addGrossWeight(QVariantMap &variables, const QVShipment &shipment)
{
    // The shipment's total weight in ounces, split by QVWeight into whole pounds and remaining
    // ounces for the two gross-weight variables.
    const QVWeight gross(weightInOunces(shipment).toInt());
    variables.insert(QStringLiteral("GrossPounds"), QString::number(gross.poundsComponent()));
    variables.insert(QStringLiteral("GrossOunces"), QString::number(gross.ouncesComponent()));
}

QString postage(const QVShipment &shipment)
{
    // No stored price gives empty postage; otherwise the shipment's total price is formatted with
    // two decimal places.
    if (!shipment.objectForKey(QVShipmentPriceKey).isValid())
        return QString();
    return twoDigitDollarFormatter().stringFromNumber(shipment.totalPrice());
}

// The recipient's address lines and where the piece goes: the destination
// variables are set, the country line removed.
QStringList destinationLines(QVariantMap &variables, const QVShipment &shipment)
{
    const QVAddress to = shipment.toAddress();
    QStringList lines = to.formattedAddress().split(QLatin1Char('\n'));
    // Territory mail is checked before military mail. In both cases the formatted lines keep their
    // last line; only other destinations lose it as the country.
    if (isTerritoryMail(shipment)) {
        variables.insert(QStringLiteral("ToCountry"), QStringLiteral("United States"));
        variables.insert(QStringLiteral("ToAPOFPOZip5"), QString());
    } else if (isMilitaryMail(shipment)) {
        variables.insert(QStringLiteral("ToAPOFPOZip5"), to.ZIP5());
        variables.insert(QStringLiteral("ToCountry"), QString());
    } else {
        // For a foreign address, the last formatted line is taken as the country and replaced by
        // its rate name. The removal also keeps the country out of the ToAddress lines that
        // follow.
        variables.insert(QStringLiteral("ToCountry"), lines.isEmpty() ? QString() : countryRateName(lines.takeLast()));
        variables.insert(QStringLiteral("ToAPOFPOZip5"), QString());
    }
    return lines;
}

// The last `count` lines, last first, as ToAddress<first + count - 1> down.
void addAddressLines(QVariantMap &variables, const QStringList &lines, int count, int first)
{
    // Fills from the end of the lines. With count 3 and first 3, lines ["Jo Lee", "12 Rue X",
    // "75001 Paris"] give ToAddress5 "75001 Paris", ToAddress4 "12 Rue X" and ToAddress3 "Jo Lee".
    // Earlier lines beyond `count` are dropped.
    for (int i = 0; i < count && i < lines.size(); ++i)
        variables.insert(QStringLiteral("ToAddress%1").arg(first + count - 1 - i), lines[lines.size() - 1 - i]);
}

std::optional<QVUSPSImage> imageAt(const QVariantMap &reply, const QString &keyPath)
{
    // An image field must be a non-blank string in the reply. A base64 decoding error or empty
    // decoded data also yields no image, so callers receive either usable data or nothing.
    const QVariant text = uspsValueForKeyPath(reply, keyPath);
    if (text.typeId() != QMetaType::QString || text.toString().trimmed().isEmpty())
        return std::nullopt;
    QString error;
    const QByteArray data = decodeBase64(text.toString(), &error);
    if (!error.isEmpty() || data.isEmpty())
        return std::nullopt;
    return QVUSPSImage{data};
}

// Writes a copy into the folder of the application-support folder.
void writeCopy(const QString &folderName, const QString &number, const QString &extension, const QByteArray &data)
{
    // The number becomes the file name, so only a plain name may reach the file system. An empty
    // number, or one containing "/" or ".", is refused here.
    if (!isPlainFormNumber(number)) {
        qWarning().noquote()
            << QStringLiteral("No copy is kept of form number \"%1\": it is not a plain file name.").arg(number);
        return;
    }
    const QString support = applicationSupportDirectory();
    // Without an application-support folder nothing is written, and nothing is logged.
    if (support.isEmpty())
        return;
    QDir folder(support);
    if (!folder.mkpath(folderName)) {
        qWarning().noquote() << QStringLiteral("The folder %1 could not be made.").arg(folder.filePath(folderName));
        return;
    }
    // QSaveFile writes to a temporary file and replaces the target only on commit. A failed write
    // leaves any earlier copy of the same number untouched; a successful one overwrites it.
    QSaveFile file(QDir(folder.filePath(folderName)).filePath(number + extension));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        qWarning().noquote()
            << QStringLiteral("The copy %1 could not be written: %2").arg(file.fileName(), file.errorString());
}

QString contentType(const QVShipment &shipment)
{
    // A shipment without a content type is sent as the "other" content type.
    const QString type = shipmentText(shipment, QVUSPSShipmentCustomsFormContentTypeKey);
    return type.isEmpty() ? QVUSPSShipmentCustomsFormOtherContentType : type;
}

} // namespace

bool isPlainFormNumber(const QString &number)
{
    // Anchored at both ends so the whole number is checked, not a part. For example,
    // "LC123456789US" and "AB-12_3" match, while "" and "../x" do not.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return plain.match(number).hasMatch();
}

std::optional<QVariantMap> QVUSPSCommandCenter::postLabelAPI(const QString &api, const QVariantMap &variables,
                                                             QString *responseStart)
{
    // When the template cannot be built, this returns before posting and leaves the error fields
    // untouched.
    auto request = QVUSPSAPI::apiWithAPI(api, variables);
    if (!request)
        return std::nullopt;
    *responseStart = request->responseStartString();
    // The response element name is read before posting, so the error check below looks for "Error"
    // inside that element of the reply.
    const auto reply = postAPI(*request);
    // noteUSPSError sets the last-error code and description from a USPS "Error" and answers true,
    // which turns the reply into a failure. On success it clears both fields.
    if (!reply || noteUSPSError(*reply, reply->value(*responseStart)))
        return std::nullopt;
    return reply;
}

std::optional<QString> QVUSPSCommandCenter::cp72CustomsFormNumberAndLabels(QList<QVUSPSImage> *labels,
                                                                           std::optional<QVUSPSImage> *instructions,
                                                                           const QVShipment &shipment, bool sample)
{
    QVariantMap variables;
    // Must run before addAddressLines: for a foreign address it removes the country line, so the
    // address slots receive only street and city lines.
    const QStringList lines = destinationLines(variables, shipment);
    addAddressLines(variables, lines, 3, 3);
    const QVAddress to = shipment.toAddress();
    variables.insert(QStringLiteral("ToPostalCode"), QString());
    variables.insert(QStringLiteral("ToCity"), QString());
    // An empty e-mail is not inserted, so the template's ToEmail placeholder has no value and is
    // removed from the body.
    if (!to.email().isEmpty())
        variables.insert(QStringLiteral("ToEmail"), to.email());
    variables.insert(QStringLiteral("ShippingContents"),
                     QVariant::fromValue(shippingContents(shipment, 5, ItemCountry::AsStored)));
    const QString type = contentType(shipment);
    // Merchandise and returned goods are not sent as content types of their own: each goes as
    // "other" with a fixed description in ContentTypeOther.
    if (type == QVUSPSShipmentCustomsFormMerchandiseContentType) {
        variables.insert(QStringLiteral("ContentType"), QVUSPSShipmentCustomsFormOtherContentType);
        variables.insert(QStringLiteral("ContentTypeOther"), QStringLiteral("merchandise"));
    } else if (type == QVUSPSShipmentCustomsFormReturnedGoodsContentType) {
        variables.insert(QStringLiteral("ContentType"), QVUSPSShipmentCustomsFormOtherContentType);
        variables.insert(QStringLiteral("ContentTypeOther"), QStringLiteral("returned goods"));
    } else {
        const QString other = shipmentText(shipment, QVUSPSShipmentCustomsFormContentTypeOtherDescriptionKey);
        variables.insert(QStringLiteral("ContentType"), type);
        variables.insert(QStringLiteral("ContentTypeOther"), other.isEmpty() ? QStringLiteral("other") : other);
    }
    addFormParties(variables, shipment);
    variables.insert(QStringLiteral("ToReference"), QString());
    variables.insert(QStringLiteral("NonDeliveryOption"), QStringLiteral("RETURN"));
    // With the user default to hide the total postage on, the Postage field is sent empty.
    variables.insert(QStringLiteral("Postage"),
                     UserDefaults::standardUserDefaults().boolForKey(QVHideTotalPostageOn2976ADefaultsKey)
                         ? QString()
                         : postage(shipment));
    variables.insert(QStringLiteral("DeliveryType"), QStringLiteral("AIRMAIL"));
    variables.insert(QStringLiteral("Comments"), textOrEmpty(shipment, QVUSPSShipmentCustomsFormCommentsKey));
    variables.insert(QStringLiteral("LicenseNumber"), QString());
    variables.insert(QStringLiteral("CertificateNumber"), QString());
    variables.insert(QStringLiteral("InvoiceNumber"), textOrEmpty(shipment, QVShipmentInvoiceNumberKey));
    // Without a labels list the request asks for no images, so no page is returned or copied. The
    // instructions image may then also be absent.
    variables.insert(QStringLiteral("ImageType"), labels ? QStringLiteral("PDF") : QStringLiteral("None"));
    variables.insert(QStringLiteral("CustomerRefNo"), dunsNumber());
    addGrossWeight(variables, shipment);

    QString start;
    const auto reply = postLabelAPI(sample ? QStringLiteral("CustomsCP72V3Certify") : QStringLiteral("CustomsCP72V3"),
                                    variables, &start);
    if (!reply)
        return std::nullopt;
    // The barcode number is read from inside the response element. It names the copy file, and an
    // unusable number only skips the copy.
    const QString number = uspsReplyText(uspsValueForKeyPath(*reply, start + QStringLiteral(".CustomsBarcodeNumber")));
    if (labels) {
        // The list is cleared first, so it holds only the pages found in this reply. Missing pages
        // among 1 to 5 are skipped, leaving no gap.
        labels->clear();
        QVariantList pages;
        for (int page = 1; page <= 5; ++page) {
            if (const auto image = imageAt(*reply, start + QStringLiteral(".CP72V3Page%1Image").arg(page))) {
                labels->append(*image);
                pages.append(image->data);
            }
        }
        // The archive is a binary property list of the page data in page order. If it cannot be
        // made, no copy is written and nothing is logged.
        if (!sample) {
            if (const auto archive = writeBinaryPropertyList(pages))
                writeCopy(QVUSPSCustomsFormsFolderName, number, QStringLiteral(".cp72"), *archive);
        }
    }
    if (instructions)
        *instructions = imageAt(*reply, start + QStringLiteral(".CP72V3InstructionsImage"));
    return number;
}

std::optional<QString> QVUSPSCommandCenter::cn22CustomsFormNumberAndLabel(std::optional<QVUSPSImage> *label,
                                                                          std::optional<QVUSPSImage> *instructions,
                                                                          const QVShipment &shipment, bool sample)
{
    QVariantMap variables;
    const QStringList lines = destinationLines(variables, shipment);
    // The CN22 uses four address slots: with first 3, the last four lines go to ToAddress6 down to
    // ToAddress3.
    addAddressLines(variables, lines, 4, 3);
    const QVAddress to = shipment.toAddress();
    // Unlike the CP72, the e-mail is always inserted, even when it is empty.
    variables.insert(QStringLiteral("ToEmail"), to.email());
    variables.insert(QStringLiteral("ShippingContents"),
                     QVariant::fromValue(shippingContents(shipment, 3, ItemCountry::None)));
    const QString type = contentType(shipment);
    // Merchandise and returned goods are sent as "other". No ContentTypeOther is set here, so that
    // placeholder is removed.
    variables.insert(QStringLiteral("ContentType"),
                     type == QVUSPSShipmentCustomsFormMerchandiseContentType ||
                             type == QVUSPSShipmentCustomsFormReturnedGoodsContentType
                         ? QVUSPSShipmentCustomsFormOtherContentType
                         : type);
    addFormParties(variables, shipment);
    variables.insert(QStringLiteral("HSTariffNumber"), QString());
    variables.insert(QStringLiteral("CountryOfOrigin"), QString());
    // MailClass is "MBAG" only for the international M-bag rate class; otherwise it is empty.
    variables.insert(QStringLiteral("MailClass"),
                     shipmentText(shipment, QVUSPSShipmentRateClassKey) == QVUSPSIntlMBag ? QStringLiteral("MBAG")
                                                                                          : QString());
    variables.insert(QStringLiteral("ImageType"), label ? QStringLiteral("PDF") : QStringLiteral("None"));
    addGrossWeight(variables, shipment);

    QString start;
    const auto reply = postLabelAPI(sample ? QStringLiteral("CustomsCN22V2Certify") : QStringLiteral("CustomsCN22V2"),
                                    variables, &start);
    if (!reply)
        return std::nullopt;
    const QString number = uspsReplyText(uspsValueForKeyPath(*reply, start + QStringLiteral(".CustomsBarcodeNumber")));
    if (label) {
        *label = imageAt(*reply, start + QStringLiteral(".CN22V2FormImage"));
        // Only a label that was actually decoded is copied, and never for a sample.
        if (*label && !sample)
            writeCopy(QVUSPSCustomsFormsFolderName, number, QStringLiteral(".pdf"), (*label)->data);
    }
    if (instructions)
        *instructions = imageAt(*reply, start + QStringLiteral(".CN22V2InstructionsImage"));
    return number;
}

std::optional<QString> QVUSPSCommandCenter::internationalLabel(const QString &api, QVariantMap *response,
                                                               const QVShipment &shipment)
{
    QVariantMap variables;
    const QStringList senderWords =
        shipmentText(shipment, QVUSPSShipmentCustomsFormSendersNameKey).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The customs sender's name is split at spaces. "Mary Ann Smith" gives first "Mary" and last
    // "Ann Smith"; a one-word name leaves both empty.
    variables.insert(QStringLiteral("FromFirstName"), senderWords.size() >= 2 ? senderWords.first() : QString());
    variables.insert(QStringLiteral("FromLastName"),
                     senderWords.size() >= 2 ? senderWords.mid(1).join(QLatin1Char(' ')) : QString());
    // Unlike addNames, the firm is always the sender's company, even when that is empty.
    variables.insert(QStringLiteral("FromFirm"), shipment.fromAddress().company());
    addSender(variables, shipment.fromAddress());

    const QVAddress to = shipment.toAddress();
    addNames(variables, to, QStringLiteral("ToName"), QStringLiteral("ToFirm"));
    QStringList lines = to.formattedAddress().split(QLatin1Char('\n'));
    // Taken from the end of the formatted address: the last line is the country, the line before
    // it the city, and up to three lines before that fill ToAddress3, ToAddress2 and ToAddress1 in
    // that order. For example, ["Jo Lee", "12 Rue X", "Paris", "France"] gives ToCity "Paris",
    // ToAddress3 "12 Rue X" and ToAddress2 "Jo Lee".
    variables.insert(QStringLiteral("ToCountry"), lines.isEmpty() ? QString() : countryRateName(lines.takeLast()));
    variables.insert(QStringLiteral("ToCity"), lines.isEmpty() ? QString() : lines.takeLast());
    for (int i = 0; i < lines.size() && i < 3; ++i)
        variables.insert(QStringLiteral("ToAddress%1").arg(3 - i), lines[lines.size() - 1 - i]);
    // These variables are filled with empty text rather than left without a value.
    for (const char *empty :
         {"ToProvince", "ToPostalCode", "ToFax", "ToCustomsReference", "Option", "ImageParameters", "ImageLayout"})
        variables.insert(QString::fromLatin1(empty), QString());
    variables.insert(QStringLiteral("ToPOBoxFlag"), QStringLiteral("N"));
    variables.insert(QStringLiteral("ToPhone"), to.phone());
    variables.insert(QStringLiteral("ToEmail"), to.email());
    variables.insert(QStringLiteral("ShippingContents"),
                     QVariant::fromValue(shippingContents(shipment, 5, ItemCountry::RateName)));
    // A size that sizeMap does not list gives an empty Container.
    variables.insert(QStringLiteral("Container"), sizeMap().value(shipmentText(shipment, QVUSPSShipmentSizeKey)));
    variables.insert(QStringLiteral("Postage"), postage(shipment));
    variables.insert(QStringLiteral("ContentType"), contentType(shipment));
    const QString other = shipmentText(shipment, QVUSPSShipmentCustomsFormContentTypeOtherDescriptionKey);
    variables.insert(QStringLiteral("ContentTypeOther"), other.isEmpty() ? QStringLiteral("Other") : other);
    variables.insert(QStringLiteral("Agreement"), QStringLiteral("Y"));
    variables.insert(QStringLiteral("InvoiceNumber"), textOrEmpty(shipment, QVShipmentInvoiceNumberKey));
    variables.insert(QStringLiteral("NonDeliveryOption"), QStringLiteral("RETURN"));
    // These labels ask for no image: the caller gets the barcode number and, if it asks, the
    // reply's response element.
    variables.insert(QStringLiteral("ImageType"), QStringLiteral("None"));
    variables.insert(QStringLiteral("CustomerRefNo"), dunsNumber());
    variables.insert(QStringLiteral("POZipCode"), textOrEmpty(shipment, QVUSPSShipmentMailedFromZIP5Key));
    variables.insert(QStringLiteral("LabelDate"), shipment.shipCalendarDate().toString(QStringLiteral("MM/dd/yyyy")));
    variables.insert(QStringLiteral("HoldForManifest"), QStringLiteral("N"));
    addGrossWeight(variables, shipment);

    QString start;
    const auto reply = postLabelAPI(api, variables, &start);
    if (!reply)
        return std::nullopt;
    // The response is the reply's element named by responseStart. When that element is not a
    // dictionary, the map comes back empty.
    if (response)
        *response = reply->value(start).toMap();
    return uspsReplyText(uspsValueForKeyPath(*reply, start + QStringLiteral(".BarcodeNumber")));
}

std::optional<QString> QVUSPSCommandCenter::fcmiNumberAndResponse(QVariantMap *response, const QVShipment &shipment,
                                                                  bool sample)
{
    return internationalLabel(sample ? QStringLiteral("FirstClassMailIntlCertify")
                                     : QStringLiteral("FirstClassMailIntl"),
                              response, shipment);
}

std::optional<QString> QVUSPSCommandCenter::pmiNumberAndResponse(QVariantMap *response, const QVShipment &shipment,
                                                                 bool sample)
{
    return internationalLabel(sample ? QStringLiteral("PriorityMailIntlCertify") : QStringLiteral("PriorityMailIntl"),
                              response, shipment);
}

std::optional<QString> QVUSPSCommandCenter::emiNumberAndResponse(QVariantMap *response, const QVShipment &shipment,
                                                                 bool sample)
{
    return internationalLabel(sample ? QStringLiteral("ExpressMailIntlCertify") : QStringLiteral("ExpressMailIntl"),
                              response, shipment);
}

std::optional<QString> QVUSPSCommandCenter::expressNumberAndLabel(std::optional<QVUSPSImage> *label,
                                                                  std::optional<QVUSPSImage> *receipt,
                                                                  const QVShipment &shipment, bool sample)
{
    QVariantMap variables;
    const QVAddress from = shipment.fromAddress();
    const QVAddress to = shipment.toAddress();
    addNames(variables, from, QStringLiteral("FromFirstName"), QStringLiteral("FromFirm"));
    variables.insert(QStringLiteral("FromLastName"), QString());
    addSender(variables, from);
    addNames(variables, to, QStringLiteral("ToFirstName"), QStringLiteral("ToFirm"));
    variables.insert(QStringLiteral("ToLastName"), QString());
    variables.insert(QStringLiteral("ToAddress1"), to.suiteApt());
    variables.insert(QStringLiteral("ToAddress2"), to.street());
    variables.insert(QStringLiteral("ToCity"), to.city());
    variables.insert(QStringLiteral("ToState"), to.state());
    variables.insert(QStringLiteral("ToZip5"), to.ZIP5());
    variables.insert(QStringLiteral("ToZip4"), to.ZIP4());
    variables.insert(QStringLiteral("WeightInOunces"), weightInOunces(shipment));
    variables.insert(QStringLiteral("POZipCode"), textOrEmpty(shipment, QVUSPSShipmentMailedFromZIP5Key));
    variables.insert(QStringLiteral("LabelDate"), shipment.shipCalendarDate().toString(QStringLiteral("MM/dd/yyyy")));
    variables.insert(QStringLiteral("SeparateReceiptPage"), QStringLiteral("True"));
    // FlatRate is "True" only for the flat-rate envelope size.
    variables.insert(QStringLiteral("FlatRate"),
                     shipmentText(shipment, QVUSPSShipmentSizeKey) == QVUSPSFlatRateEnvelopeSize
                         ? QStringLiteral("True")
                         : QStringLiteral("False"));
    variables.insert(QStringLiteral("StandardizeAddress"), QStringLiteral("False"));
    // SundayHolidayDelivery is "True" when the premium service is among the shipment's optional
    // services.
    variables.insert(QStringLiteral("SundayHolidayDelivery"),
                     shipmentOptionalServices(shipment).contains(QVUSPSExpressMailPremiumService)
                         ? QStringLiteral("True")
                         : QStringLiteral("False"));
    // Images are requested when either a label or a receipt is wanted.
    variables.insert(QStringLiteral("ImageType"), label || receipt ? QStringLiteral("PDF") : QStringLiteral("None"));
    // The stored Express Mail options are inserted last, so an option with the same name overrides
    // any variable set above.
    const QVariantMap options = shipment.objectForKey(QVUSPSShipmentExpressMailOptionsKey).toMap();
    for (auto option = options.cbegin(); option != options.cend(); ++option)
        variables.insert(option.key(), option.value());

    QString start;
    const auto reply = postLabelAPI(
        sample ? QStringLiteral("ExpressMailLabelCertify") : QStringLiteral("ExpressMailLabel"), variables, &start);
    if (!reply)
        return std::nullopt;
    // The confirmation number names both copies. The label goes into the customs-forms folder and
    // the receipt into the receipts folder, each as "<number>.pdf".
    const QString number = uspsReplyText(uspsValueForKeyPath(*reply, start + QStringLiteral(".EMConfirmationNumber")));
    if (label) {
        *label = imageAt(*reply, start + QStringLiteral(".EMLabel"));
        if (*label && !sample)
            writeCopy(QVUSPSCustomsFormsFolderName, number, QStringLiteral(".pdf"), (*label)->data);
    }
    if (receipt) {
        *receipt = imageAt(*reply, start + QStringLiteral(".EMReceipt"));
        if (*receipt && !sample)
            writeCopy(QVUSPSExpressReceiptsFolderName, number, QStringLiteral(".pdf"), (*receipt)->data);
    }
    return number;
}

std::optional<QString> QVUSPSCommandCenter::confirmationNumberForShipment(const QVShipment &shipment, bool sample)
{
    // Only the two electronic confirmation services have an API. Any other service answers
    // nothing, sending no request and leaving the error fields as they were.
    const QString service = shipmentText(shipment, QVUSPSShipmentConfirmationServiceKey);
    QString api;
    QString word;
    if (service == QVUSPSeDeliveryConfirmation) {
        api = sample ? QStringLiteral("DeliveryConfirmPICCertifyV3") : QStringLiteral("DeliveryConfirmationPICV3");
        word = QStringLiteral("DeliveryConfirmation");
    } else if (service == QVUSPSeSignatureConfirmation) {
        api = sample ? QStringLiteral("SignatureConfirmPICCertifyV3") : QStringLiteral("SignatureConfirmationPICV3");
        word = QStringLiteral("SignatureConfirmation");
    } else {
        return std::nullopt;
    }
    // A missing mailed-from ZIP gives empty text, used both as FromZip5 and as POZipCode.
    const QString from = shipment.mailedFromZIP5().value_or(QString());
    const QDateTime shipDate = shipment.shipCalendarDate();
    // The label date uses a two-digit year here ("MM/dd/yy"), unlike the four-digit year of the
    // other labels.
    const QVariantMap variables{
        {QStringLiteral("FromZip5"), from},
        {QStringLiteral("ToZip5"), shipment.mailedToZIP5()},
        // The Web Tools names are the same in every rate year.
        {QStringLiteral("ServiceType"),
         QVUSPSRateClass::webToolsNameForRateClassName(shipmentText(shipment, QVUSPSShipmentRateClassKey))},
        {QStringLiteral("POZipCode"), from},
        {QStringLiteral("LabelDate"), shipDate.toString(QStringLiteral("MM/dd/yy"))},
        {QStringLiteral("CustomerRefNo"), dunsNumber()},
    };
    QString start;
    const auto reply = postLabelAPI(api, variables, &start);
    if (!reply)
        return std::nullopt;
    // The number's element name joins the service word to "Number". For example, a response
    // element "DeliveryConfirmationV3.0Response" is read at
    // "DeliveryConfirmationV3.0Response.DeliveryConfirmationNumber".
    return uspsReplyText(uspsValueForKeyPath(*reply, QStringLiteral("%1.%2Number").arg(start, word)));
}
