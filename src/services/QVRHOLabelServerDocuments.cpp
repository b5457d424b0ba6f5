// The label server's two documents that carry a shipment: LabelRequest (a
// finished label, a preview or a label number only) and PostageRateRequest
// (a price quote), and the shipment elements common to both.
#include "services/QVRHOLabelServerCommandCenter.h"

#include "model/ClientServices.h"
#include "model/NumericFormatters.h"
#include "model/QVAddress.h"
#include "model/QVCountry.h"
#include "model/QVShipment.h"
#include "model/QVWeight.h"
#include "model/StringAdditions.h"
#include "platform/UserDefaults.h"
#include "rates/QVRatesDefaultsKeys.h"
#include "rates/QVShipmentLabelFields.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/LabelServerXML.h"
#include "services/QVLabelNumberTables.h"
#include "services/QVLabelTypeNames.h"
#include "services/QVServicesDefaultsKeys.h"

#include <QDate>

namespace {

// The label server's flag texts: "TRUE"/"FALSE" for flag elements and attributes, "ON"/"OFF" for
// the attributes of the Services element.
const QString kTrue = QStringLiteral("TRUE");
const QString kFalse = QStringLiteral("FALSE");
const QString kOn = QStringLiteral("ON");
const QString kOff = QStringLiteral("OFF");

// Turns a flag into the "TRUE"/"FALSE" text that the flag elements of addShipment and
// XMLForShipment carry.
QString trueFalse(bool value) { return value ? kTrue : kFalse; }

// Reads one flag from the standard user defaults; addShipment uses it for the mode default that
// switches international unpaid pieces to MailClass "IPA" and asks for a consolidator label.
bool defaultsBool(const QString &key) { return UserDefaults::standardUserDefaults().boolForKey(key); }

// At most `length` characters of the text.
QString limited(const QString &text, qsizetype length) { return text.left(length); }

// The two-letter state, upper-cased, so a stored "ny" is sent as "NY".
QString stateText(const QVAddress &address) { return address.twoLetterState().toUpper(); }

// Keeps only the ASCII digits 0 to 9 and drops everything else, so "(555) 123-4567" gives
// "5551234567". Other Unicode digits are dropped as well. It is used to test a phone for any digit
// and to clean tariff numbers.
QString digitsOnly(const QString &text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits;
}

// Every spelling that QVCountry takes for the USA gives "US" before any lookup. Text that names no
// known country gives an empty string, so the element is still written, only empty.
QString twoLetterCodeForCountryText(const QString &text)
{
    if (QVCountry::isCountryStringUSA(text))
        return QStringLiteral("US");
    const std::optional<QVCountry> country = QVCountry::countryWithAnyName(text);
    return country ? country->twoLetterCountryCode() : QStringLiteral("");
}

// The ship date as the label server writes dates.
QString shipDateText(const QVShipment &shipment)
{
    // Month, day and four-digit year, each part zero-padded, separated by slashes.
    return shipment.shipCalendarDate().date().toString(QStringLiteral("MM/dd/yyyy"));
}

// The weight in ounces from weightInOunces, passed through except in two First-Class cases.
QString weightText(const QVShipment &shipment)
{
    const QString ounces = weightInOunces(shipment);
    const QString rateClass = shipmentText(shipment, QVUSPSShipmentRateClassKey);
    const QString size = shipmentText(shipment, QVUSPSShipmentSizeKey);
    const bool firstClass = rateClass == QVUSPSFirstClassMail || rateClass == QVUSPSIntlFirstClassMailIntl;
    // The test is on the text, so only exactly "4" with a letter or postcard size is sent as
    // "3.5", and only exactly "16" with the regular size is sent as "15.9". A text such as "4.0"
    // is passed through unchanged.
    if (firstClass && ounces == QLatin1String("4") && (size == QVUSPSLetterSize || size == QVUSPSPostcardSize))
        return QStringLiteral("3.5");
    if (firstClass && ounces == QLatin1String("16") && size == QVUSPSRegularSize)
        return QStringLiteral("15.9");
    return ounces;
}

// Hundredths of an inch as inches: 1250 gives "12.5".
QString inchesText(qint64 hundredths) { return Decimal(hundredths, -2).toString(); }

// The four international integrated customs form types. For a shipment that is not domestic, any
// of them makes XMLForShipment ask for the Integrated label subtype.
bool isInternationalIntegratedForm(const QString &formType)
{
    return formType == QVUSPSShipment2976AEMICustomsFormType || formType == QVUSPSShipment2976APMICustomsFormType ||
        formType == QVUSPSShipment2976PMICustomsFormType || formType == QVUSPSShipment2976FCMICustomsFormType;
}

// Collects the service attributes in the order they are appended. The Services element is written
// only when at least one attribute was collected, so a piece with no services carries no Services
// element at all.
void addServices(const QVShipment &shipment, QVXMLNode &element)
{
    QList<QPair<QString, QString>> attributes;
    const bool postageEnabled = shipmentBool(shipment, QVUSPSShipmentPostageEnabledKey);
    const QString confirmation = shipmentText(shipment, QVUSPSShipmentConfirmationServiceKey);
    // A domestic piece always states both confirmations, each ON or OFF. Since the confirmation is
    // a single value, at most one of them is ON. An international piece gets only
    // DeliveryConfirmation ON, and only when postage is enabled and the piece is eligible; it
    // never gets an OFF.
    if (shipment.isDomestic()) {
        attributes.append(
            {QStringLiteral("DeliveryConfirmation"), confirmation == QVUSPSeDeliveryConfirmation ? kOn : kOff});
        attributes.append(
            {QStringLiteral("SignatureConfirmation"), confirmation == QVUSPSeSignatureConfirmation ? kOn : kOff});
    } else if (postageEnabled && isEligibleForSpecialService(shipment, QVUSPSeDeliveryConfirmation)) {
        attributes.append({QStringLiteral("DeliveryConfirmation"), kOn});
    }
    const QStringList services = shipmentOptionalServices(shipment);
    // Adds the attribute as ON when the shipment's optional services list contains that service;
    // otherwise it adds nothing.
    const auto addIfAsked = [&](const QString &service, const QString &attribute) {
        if (services.contains(service))
            attributes.append({attribute, kOn});
    };
    addIfAsked(QVUSPSCertifiedMailService, QStringLiteral("CertifiedMail"));
    addIfAsked(QVUSPSRestrictedDeliveryService, QStringLiteral("RestrictedDelivery"));
    addIfAsked(QVUSPSReturnReceiptService, QStringLiteral("ReturnReceipt"));
    addIfAsked(QVUSPSCashOnDeliveryService, QStringLiteral("COD"));
    // This attribute's value is a provider name rather than ON, and it is written only for that
    // one insurance type.
    if (shipmentText(shipment, QVUSPSShipmentInsuranceTypeKey) == QVUSPSShipmentTolvaneInsuranceType)
        attributes.append({QStringLiteral("InsuredMail"), QStringLiteral("Tolvane")});
    addIfAsked(QVUSPSAdultSignatureService, QStringLiteral("AdultSignature"));
    addIfAsked(QVUSPSAdultSignatureRestrictedService, QStringLiteral("AdultSignatureRestrictedDelivery"));
    addIfAsked(QVUSPSRegisteredMailService, QStringLiteral("RegisteredMail"));
    addIfAsked(QVUSPSExpressMail1030AMService, QStringLiteral("AMDelivery"));
    addIfAsked(QVUSPSHoldForPickupService, QStringLiteral("HoldForPickup"));
    if (attributes.isEmpty())
        return;
    QVXMLNode servicesElement = element.addChildElement(QStringLiteral("Services"));
    for (const auto &[name, value] : attributes)
        qv_setAttribute(servicesElement, name, value);
}

// Writes one CustomsItem. The text lambda falls back when the key is missing or holds a null
// value; otherwise the stored value is turned into text by qv_descriptionOfValue.
void addCustomsItem(const QVariantMap &item, QVXMLNode &items)
{
    QVXMLNode element = items.addChildElement(QStringLiteral("CustomsItem"));
    const auto text = [&item](const QString &key, const QString &fallback) {
        const QVariant value = item.value(key);
        return value.isValid() && !value.isNull() ? qv_descriptionOfValue(value) : fallback;
    };
    element.addChildElement(QStringLiteral("Description"),
                            limited(text(QVShipmentItemDescriptionKey, QStringLiteral("")), 50));
    // The quantity defaults to "1" and is rounded down to a whole number, so "2.7" gives 2. A
    // value that is NaN, or one that toInt64 cannot convert, gives 0.
    const Decimal quantity = decimalNumberValue(text(QVShipmentItemQuantityKey, QStringLiteral("1")));
    element.addChildElement(
        QStringLiteral("Quantity"),
        QString::number(quantity.isNaN() ? 0 : quantity.rounded(0, Decimal::RoundingMode::Down).toInt64().value_or(0)));
    // The weight number is cut to an integer before the unit is applied (ounces when no unit is
    // stored). A unit that QVWeight does not accept gives "0".
    const int weightNumber = int(longLongValue(text(QVShipmentItemWeightNumberKey, QStringLiteral("1"))));
    const QString unit = text(QVShipmentItemWeightUnitKey, QVOunceUnitString);
    const std::optional<QVWeight> weight = QVWeight::weightWithValue(float(weightNumber), unit);
    element.addChildElement(QStringLiteral("Weight"),
                            weight ? weight->totalWeightInOunces().toString() : QStringLiteral("0"));
    element.addChildElement(QStringLiteral("Value"), text(QVShipmentItemValueKey, QStringLiteral("0.00")));
    // The tariff number is reduced to its digits and then to the first six of them, so
    // "6109.10.0012" gives "610910". With no tariff number the element is written empty.
    element.addChildElement(QStringLiteral("HSTariffNumber"),
                            limited(digitsOnly(text(QVShipmentItemHSTariffNumberKey, QString())), 6));
    element.addChildElement(QStringLiteral("CountryOfOrigin"),
                            twoLetterCodeForCountryText(text(QVShipmentItemCountryOfOriginKey, QString())));
}

// Customs items, CustomsInfo, CustomsCertify, CustomsSigner and, for the
// 2976-A form, CustomsSendersCopy.
void addCustoms(const QVShipment &shipment, const QString &integratedFormType, QVXMLNode &root)
{
    // The item list comes from the shipment. A value there that is not a list reads as empty.
    const QVariantList items = shipment.objectForKey(QVShipmentItemsKey).toList();
    // At most the first 30 items are sent.
    const qsizetype count = std::min<qsizetype>(items.size(), 30);
    // With no items nothing at all is written. This includes CustomsInfo, CustomsCertify and
    // CustomsSigner, even when a form type is set.
    if (count == 0)
        return;

    QString contentType = shipmentText(shipment, QVUSPSShipmentCustomsFormContentTypeKey);
    QString explanation = shipmentText(shipment, QVUSPSShipmentCustomsFormContentTypeOtherDescriptionKey);
    // An empty explanation defaults to "Other". It may then be replaced by the returned-goods rule
    // below, and it is cut to 25 characters when written.
    if (explanation.isEmpty())
        explanation = QStringLiteral("Other");
    const QString formType = shipmentText(shipment, QVUSPSShipmentCustomsFormTypeKey);
    // Returned goods on the 2976, First-Class 2976 or Priority 2976 form types is sent as the
    // Other content type, explained as "Returned Goods". The 2976-A types are not in this list, so
    // there the returned-goods content type is sent unchanged.
    if (contentType == QVUSPSShipmentCustomsFormReturnedGoodsContentType &&
        (formType == QVUSPSShipment2976CustomsFormType || formType == QVUSPSShipment2976FCMICustomsFormType ||
         formType == QVUSPSShipment2976PMICustomsFormType)) {
        contentType = QVUSPSShipmentCustomsFormOtherContentType;
        explanation = QStringLiteral("Returned Goods");
    }
    QVXMLNode info = root.addChildElement(QStringLiteral("CustomsInfo"));
    info.addChildElement(QStringLiteral("ContentsType"), contentTypeValueForContentType(contentType));
    info.addChildElement(QStringLiteral("ContentsExplanation"), limited(explanation, 25));
    // Cuts the shipment text to the given length and leaves the element out when the result is
    // empty.
    const auto addIfNotEmpty = [&](const QString &name, const QString &key, qsizetype length) {
        const QString value = limited(shipmentText(shipment, key), length);
        if (!value.isEmpty())
            info.addChildElement(name, value);
    };
    addIfNotEmpty(QStringLiteral("LicenseNumber"), QVUSPSShipmentCustomsLicenseNumberKey, 16);
    addIfNotEmpty(QStringLiteral("CertificateNumber"), QVUSPSShipmentCustomsCertificateNumberKey, 12);
    addIfNotEmpty(QStringLiteral("InvoiceNumber"), QVUSPSShipmentCustomsInvoiceNumberKey, 15);
    // The non-delivery option is always sent as Return. Nothing in the shipment is read for it.
    info.addChildElement(QStringLiteral("NonDeliveryOption"), QStringLiteral("Return"));
    addIfNotEmpty(QStringLiteral("EelPfc"), QVUSPSShipmentCustomsAESITNKey, 35);
    QVXMLNode itemsElement = info.addChildElement(QStringLiteral("CustomsItems"));
    for (qsizetype i = 0; i < count; ++i)
        addCustomsItem(items.at(i).toMap(), itemsElement);

    root.addChildElement(QStringLiteral("CustomsCertify"), kTrue);
    root.addChildElement(QStringLiteral("CustomsSigner"),
                         limited(shipmentText(shipment, QVUSPSShipmentCustomsFormSendersNameKey), 47));
    // Only XMLForShipment's "Form2976A" adds the sender's copy; "Form2976", or no form type, never
    // does.
    if (integratedFormType == QLatin1String("Form2976A"))
        root.addChildElement(QStringLiteral("CustomsSendersCopy"), kTrue);
}

// Writes the From elements in a fixed order. Name and company are each cut to 47 characters.
void addSender(const QVAddress &sender, QVXMLNode &root)
{
    root.addChildElement(QStringLiteral("FromName"), limited(sender.name(), 47));
    root.addChildElement(QStringLiteral("FromCompany"), limited(sender.company(), 47));
    // With no street, the suite line moves up into ReturnAddress1 and is also repeated in
    // ReturnAddress2.
    root.addChildElement(QStringLiteral("ReturnAddress1"),
                         sender.street().isEmpty() ? sender.suiteApt() : sender.street());
    root.addChildElement(QStringLiteral("ReturnAddress2"), sender.suiteApt());
    root.addChildElement(QStringLiteral("FromCity"), stringByRemovingFromCityDisAllowedCharacters(sender.city()));
    root.addChildElement(QStringLiteral("FromState"), stateText(sender));
    root.addChildElement(QStringLiteral("FromPostalCode"), sender.ZIP5());
    root.addChildElement(QStringLiteral("FromZIP4"), sender.ZIP4());
    // FromPhone is written only when the stored phone holds at least one digit. The text sent is
    // tenDigitPhoneNumber, not the digits that were counted.
    if (!digitsOnly(sender.phone()).isEmpty())
        root.addChildElement(QStringLiteral("FromPhone"), sender.tenDigitPhoneNumber());
    root.addChildElement(QStringLiteral("FromEMail"), sender.email());
}

void addDomesticRecipient(const QVAddress &recipient, QVXMLNode &root)
{
    // The company goes in ToName and the person in ToCompany; without a
    // company ToName is empty and ToCompany carries the person's name (or,
    // without a name, the suite line).
    const QString company = recipient.company();
    const QString name = recipient.name();
    QString toName;
    QString toCompany;
    if (!company.isEmpty()) {
        toName = company;
        toCompany = name;
    } else {
        toName = QStringLiteral("");
        toCompany = name.isEmpty() ? recipient.suiteApt() : name;
    }
    root.addChildElement(QStringLiteral("ToName"), toName);
    root.addChildElement(QStringLiteral("ToCompany"), toCompany);
    const QString suite = recipient.suiteApt();
    // This keeps the suite from showing twice. With no name and no company, ToCompany takes the
    // suite, so ToAddress1 is left empty and ToAddress2 still carries the street.
    const bool suiteUsedAsName = !suite.isEmpty() && (suite == toName || suite == toCompany);
    root.addChildElement(QStringLiteral("ToAddress1"), suiteUsedAsName ? QStringLiteral("") : suite);
    root.addChildElement(QStringLiteral("ToAddress2"), recipient.street());
    root.addChildElement(QStringLiteral("ToCity"), stringByRemovingFromCityDisAllowedCharacters(recipient.city()));
    root.addChildElement(QStringLiteral("ToState"), stateText(recipient));
    root.addChildElement(QStringLiteral("ToPostalCode"), recipient.ZIP5());
    root.addChildElement(QStringLiteral("ToZIP4"), recipient.ZIP4());
    const QString zip2 = recipient.ZIP2();
    // Only a ZIP2 of two or three characters gives a delivery point, and only its first two
    // characters are used: "123" gives "12". Any other length leaves the element out.
    if (zip2.size() == 2 || zip2.size() == 3)
        root.addChildElement(QStringLiteral("ToDeliveryPoint"), zip2.left(2));
}

// Builds the lines as name, company, then the international address lines, and drops every empty
// line. The last line left becomes ToCity. The first four remaining lines go to ToName and
// ToAddress1 to ToAddress3 in that order, and any lines after them are not sent. With no name, the
// company moves up into ToName.
void addInternationalRecipient(const QVAddress &recipient, QVXMLNode &root)
{
    QStringList lines{recipient.name(), recipient.company()};
    lines += recipient.internationalAddressLines().value_or(QStringList());
    lines.removeAll(QString());
    lines.removeAll(QStringLiteral(""));
    const QString cityLine = lines.isEmpty() ? QStringLiteral("") : lines.takeLast();
    const QStringList names{QStringLiteral("ToName"), QStringLiteral("ToAddress1"), QStringLiteral("ToAddress2"),
                            QStringLiteral("ToAddress3")};
    for (qsizetype i = 0; i < names.size(); ++i)
        root.addChildElement(names.at(i), i < lines.size() ? lines.at(i) : QStringLiteral(""));
    root.addChildElement(QStringLiteral("ToCity"), cityLine);
    // The state and postal code are written as empty elements, because for an international
    // recipient they are part of the city line.
    root.addChildElement(QStringLiteral("ToState"));
    root.addChildElement(QStringLiteral("ToPostalCode"));
    root.addChildElement(QStringLiteral("ToCountryCode"), twoLetterCodeForCountryText(recipient.country()));
}

void addRecipientContact(const QVShipment &shipment, const QVAddress &recipient, QVXMLNode &root)
{
    // A domestic recipient's phone is sent as ten digits; any other recipient's phone is sent with
    // its punctuation removed.
    const QString phone = shipment.isDomestic() ? recipient.tenDigitPhoneNumber() : recipient.phoneWithNoPunctuation();
    // For hold-for-pickup, the phone becomes HfpSMS unless it is empty or all zeros, and the
    // e-mail becomes HfpEmailAddress unless it is empty. ToPhone is then not written. ToEMail
    // below is always written, even when it is empty.
    if (isHoldForPickup(shipment)) {
        if (!phone.isEmpty() && phone != QLatin1String("0000000000"))
            root.addChildElement(QStringLiteral("HfpSMS"), phone);
        if (!recipient.email().isEmpty())
            root.addChildElement(QStringLiteral("HfpEmailAddress"), recipient.email());
    } else {
        root.addChildElement(QStringLiteral("ToPhone"), phone);
    }
    root.addChildElement(QStringLiteral("ToEMail"), recipient.email());
    const QString route = recipient.USPSCarrierRoute();
    if (!route.isEmpty())
        root.addChildElement(QStringLiteral("ToCarrierRoute"), route);
}

} // namespace

// Writes the shipment elements that LabelRequest and PostageRateRequest share.
// XMLForRateRequestForShipment strips several of them again afterwards, so an element added here
// also lands in the rate request unless it is removed there.
void QVRHOLabelServerCommandCenter::addShipment(const QVShipment &shipment, QVXMLNode &element) const
{
    const bool postageEnabled = shipmentBool(shipment, QVUSPSShipmentPostageEnabledKey);
    const bool miMode = defaultsBool(QVUPSMailInnovationsModeDefaultsKey);
    const bool domestic = shipment.isDomestic();
    const QString rateClass = shipmentText(shipment, QVUSPSShipmentRateClassKey);

    // "IPA" is sent only when postage is off, the piece is international and the mode default is
    // on. Otherwise the mail class is mapped from the rate class.
    element.addChildElement(QStringLiteral("MailClass"),
                            !postageEnabled && !domestic && miMode ? QStringLiteral("IPA")
                                                                   : mailClassForRateClass(rateClass));
    // DateAdvance is the number of days from today to the ship date. A past ship date is sent as
    // 0; a ship date three days ahead gives 3.
    const qint64 days = QDate::currentDate().daysTo(shipment.shipCalendarDate().date());
    element.addChildElement(QStringLiteral("DateAdvance"), QString::number(std::max<qint64>(days, 0)));
    element.addChildElement(QStringLiteral("WeightOz"), weightText(shipment));
    QString shape = containerTypeForSize(shipmentText(shipment, QVUSPSShipmentSizeKey));
    const QVariant rectangular = shipment.objectForKey(QVShipmentRectangularKey);
    // The shape becomes IrregularParcel only when the rectangular key is stored, reads false, and
    // the piece is Priority Mail. A missing key reads as rectangular through the default true.
    if (rectangular.isValid() && !shipmentBool(shipment, QVShipmentRectangularKey, true) && isPriorityMail(shipment))
        shape = QStringLiteral("IrregularParcel");
    element.addChildElement(QStringLiteral("MailpieceShape"), shape);

    // The dimensions are stored in hundredths of an inch, so 1250 is sent as "12.5". All three
    // must be above zero; otherwise MailpieceDimensions is left out entirely.
    const qint64 length = longLongValue(shipmentText(shipment, QVShipmentLengthMeasurementKey));
    const qint64 width = longLongValue(shipmentText(shipment, QVShipmentWidthMeasurementKey));
    const qint64 height = longLongValue(shipmentText(shipment, QVShipmentHeightMeasurementKey));
    if (length > 0 && width > 0 && height > 0) {
        QVXMLNode dimensions = element.addChildElement(QStringLiteral("MailpieceDimensions"));
        dimensions.addChildElement(QStringLiteral("Length"), inchesText(length));
        dimensions.addChildElement(QStringLiteral("Width"), inchesText(width));
        dimensions.addChildElement(QStringLiteral("Height"), inchesText(height));
    }
    element.addChildElement(QStringLiteral("Machinable"),
                            trueFalse(shipmentBool(shipment, QVUSPSShipmentMachinableKey)));

    const QVariant optionsValue = shipment.objectForKey(QVUSPSShipmentExpressMailOptionsKey);
    // The express options count only when they are stored as a map. The option lambda reads each
    // value either as text through boolValue or as a variant bool.
    const bool hasExpressOptions = optionsValue.typeId() == QMetaType::QVariantMap;
    const QVariantMap options = optionsValue.toMap();
    const auto option = [&options](const QString &key) {
        const QVariant value = options.value(key);
        return value.typeId() == QMetaType::QString ? boolValue(value.toString()) : value.toBool();
    };
    if (hasExpressOptions) {
        const bool sunday = option(QVUSPSShipmentExpressMailSundayDeliveryKey);
        const bool holiday = option(QVUSPSShipmentExpressMailHolidayDeliveryKey);
        // Both Sunday and holiday give TRUE, only one of them gives SUNDAY or HOLIDAY, and neither
        // gives FALSE.
        element.addChildElement(QStringLiteral("SundayHolidayDelivery"),
                                sunday && holiday ? kTrue
                                    : sunday      ? QStringLiteral("SUNDAY")
                                    : holiday     ? QStringLiteral("HOLIDAY")
                                                  : kFalse);
    }
    element.addChildElement(QStringLiteral("IncludePostage"), trueFalse(postageEnabled));
    element.addChildElement(QStringLiteral("ReplyPostage"), trueFalse(shipment.isReplyPostage()));
    element.addChildElement(QStringLiteral("Stealth"),
                            trueFalse(shipmentBool(shipment, QVUSPSShipmentStealthPostageKey)));
    element.addChildElement(QStringLiteral("ValidateAddress"), kFalse);
    if (hasExpressOptions) {
        // Both flags are inverted: the waiver is TRUE when no signature is required, and
        // NoWeekendDelivery is TRUE when Saturday delivery is not asked for.
        element.addChildElement(QStringLiteral("SignatureWaiver"),
                                trueFalse(!option(QVUSPSShipmentExpressMailSignatureRequiredKey)));
        element.addChildElement(QStringLiteral("NoWeekendDelivery"),
                                trueFalse(!option(QVUSPSShipmentExpressMailSaturdayDeliveryKey)));
    }
    // The consolidator label is asked for under the same condition as "IPA", except that the piece
    // does not have to be international.
    if (!postageEnabled && miMode)
        element.addChildElement(QStringLiteral("PrintConsolidatorLabel"), kTrue);
    if (rateClass == QVUSPSParcelSelect) {
        element.addChildElement(QStringLiteral("SortType"), QStringLiteral("Nonpresorted"));
        element.addChildElement(QStringLiteral("EntryFacility"), QStringLiteral("Other"));
    }
    addServices(shipment, element);
    const QString costCenter = shipmentText(shipment, QVShipmentCostCenterKey);
    // A missing cost center is sent as 0. Text that is present is converted by longLongValue.
    element.addChildElement(QStringLiteral("CostCenter"),
                            QString::number(costCenter.isNull() ? 0 : longLongValue(costCenter)));
    const QVariant cod = shipment.objectForKey(QVUSPSShipmentCashOnDeliveryAmountKey);
    // CODAmount is written only when an amount is stored; the stored value is written as it
    // stands.
    if (cod.isValid() && !cod.isNull())
        element.addChildElement(QStringLiteral("CODAmount"), qv_descriptionOfValue(cod));
    const QVariant value = shipment.objectForKey(QVShipmentValueKey);
    // A missing value is formatted as zero, so InsuredValue is always written, even for an
    // uninsured piece.
    element.addChildElement(
        QStringLiteral("InsuredValue"),
        twoDigitDollarFormatter().stringForObjectValue(value.isValid() ? value : QVariant::fromValue(Decimal::zero())));
}

// Builds the LabelRequest. The root attributes are set first. The child elements follow in the
// numbered steps below, and the order of those steps is the order in which the elements appear in
// the document.
QVXMLDocument QVRHOLabelServerCommandCenter::XMLForShipment(const QVShipment &shipment, bool test,
                                                            const QVariantMap &labelAttributes) const
{
    QVXMLDocument document = qv_documentWithRootName(QStringLiteral("LabelRequest"));
    QVXMLNode root = document.rootElement();
    const bool domestic = shipment.isDomestic();
    // The label attributes read here: the label type, the preview flag and the number-only flag. A
    // missing flag reads as false.
    const QString labelType = labelAttributes.value(QVLabelTypeAttributeKey).toString();
    const bool preview = labelAttributes.value(QVPreviewLabelAttributeKey).toBool();
    const bool numberOnly = labelAttributes.value(QVNumberOnlyAttributeKey).toBool();
    const QString formType = shipmentText(shipment, QVUSPSShipmentCustomsFormTypeKey);

    // 1. Test flag.
    qv_setAttribute(root, QStringLiteral("Test"), test ? QStringLiteral("YES") : QStringLiteral("NO"));
    // 2.-3. Label type and size.
    const bool integrated = (!domestic && isInternationalIntegratedForm(formType)) ||
        (isEligibleForDomesticIntegratedCustomsForms(shipment) &&
         (formType == QVUSPSShipment2976ACustomsFormType || formType == QVUSPSShipment2976CustomsFormType));
    // An integrated label is international for a shipment that is not domestic and domestic
    // otherwise. Every label type except plain paper adds the 4x6C size.
    if (integrated) {
        qv_setAttribute(root, QStringLiteral("LabelType"),
                        domestic ? QStringLiteral("Domestic") : QStringLiteral("International"));
        qv_setAttribute(root, QStringLiteral("LabelSubtype"), QStringLiteral("Integrated"));
        if (labelType != QVPlainPaperLabel)
            qv_setAttribute(root, QStringLiteral("LabelSize"), QStringLiteral("4x6C"));
    } else {
        // Certified mail takes the CertifiedMail type only for a letter and Default for anything
        // else. No LabelSize is set here, but a postcard still gets the postcard size below.
        if (isCertifiedMail(shipment)) {
            qv_setAttribute(root, QStringLiteral("LabelType"),
                            shipmentText(shipment, QVUSPSShipmentSizeKey) == QVUSPSLetterSize
                                ? QStringLiteral("CertifiedMail")
                                : QStringLiteral("Default"));
        } else if (shouldContainConfirm(shipment)) {
            qv_setAttribute(root, QStringLiteral("LabelType"), QStringLiteral("DestinationConfirm"));
            qv_setAttribute(root, QStringLiteral("LabelSize"), QStringLiteral("6x4"));
        }
        // A postcard takes the postcard size, also over the destination-
        // confirm size.
        if (shipmentText(shipment, QVUSPSShipmentSizeKey) == QVUSPSPostcardSize)
            qv_setAttribute(root, QStringLiteral("LabelSize"), QStringLiteral("PostCard"));
    }
    // 4. Image format.
    if (!numberOnly) {
        // A preview is always PNGMONOCHROME. EPL2 or ZPLII is sent only when the label is not a
        // preview, and only such a thermal label carries ImageRotation. A number-only request
        // carries no image attributes at all.
        const bool thermal = !preview && (labelType == QVEPL2Label || labelType == QVZPLIILabel);
        qv_setAttribute(root, QStringLiteral("ImageFormat"),
                        preview                         ? QStringLiteral("PNGMONOCHROME")
                            : labelType == QVEPL2Label  ? QStringLiteral("EPL2")
                            : labelType == QVZPLIILabel ? QStringLiteral("ZPLII")
                                                        : QStringLiteral("PNGMONOCHROME"));
        // The orientation default "T" asks for Rotate180; any other value, or none at all, asks
        // for None.
        if (thermal)
            qv_setAttribute(root, QStringLiteral("ImageRotation"),
                            UserDefaults::standardUserDefaults().stringForKey(QVZebraOrientationDefaultsKey) ==
                                    QLatin1String("T")
                                ? QStringLiteral("Rotate180")
                                : QStringLiteral("None"));
    }
    // 5. Credentials.
    root.addChildElement(QStringLiteral("RequesterID"), requesterID());
    // The credentials are written inline here, not by addAuthenticationElementsToElement. The
    // PassPhrase therefore sits in the sent document and is left out only when the document is
    // logged.
    root.addChildElement(QStringLiteral("AccountID"), userid());
    root.addChildElement(QStringLiteral("PassPhrase"), password());
    // 6. Shipment elements.
    addShipment(shipment, root);
    // 7. Description.
    root.addChildElement(QStringLiteral("Description"), limited(shipmentText(shipment, QVShipmentDescriptionKey), 50));
    // 8. Integrated form type.
    QString integratedFormType;
    // The 2976-A form type gives "Form2976A" for a piece that is not domestic but "Form2976" for a
    // domestic one. The Priority and Express 2976-A types always give "Form2976A".
    if ((!domestic && formType == QVUSPSShipment2976ACustomsFormType) ||
        formType == QVUSPSShipment2976APMICustomsFormType || formType == QVUSPSShipment2976AEMICustomsFormType)
        integratedFormType = QStringLiteral("Form2976A");
    else if ((domestic && formType == QVUSPSShipment2976ACustomsFormType) ||
             formType == QVUSPSShipment2976CustomsFormType || formType == QVUSPSShipment2976FCMICustomsFormType ||
             formType == QVUSPSShipment2976PMICustomsFormType)
        integratedFormType = QStringLiteral("Form2976");
    // When no form type matched, the element is left out, and addCustoms receives an empty type,
    // so it adds no sender's copy.
    if (!integratedFormType.isEmpty())
        root.addChildElement(QStringLiteral("IntegratedFormType"), integratedFormType);
    // 9. References and rubber stamps.
    root.addChildElement(QStringLiteral("ReferenceID"), shipmentText(shipment, QVShipmentInvoiceNumberKey));
    // The customer id is the account id cut to 20 characters. The transaction id comes from
    // newRequestID, so two documents built for the same shipment still differ.
    root.addChildElement(QStringLiteral("PartnerCustomerID"), limited(userid(), 20));
    root.addChildElement(QStringLiteral("PartnerTransactionID"), newRequestID());
    root.addChildElement(QStringLiteral("RubberStamp1"), limited(stringForTopCustomField(shipment), 50));
    root.addChildElement(QStringLiteral("RubberStamp2"), limited(stringForBottomCustomField(shipment), 50));
    // 10.-11. Post office and ship date.
    if (!shipment.isReplyPostage())
        root.addChildElement(QStringLiteral("POZipCode"), shipmentText(shipment, QVUSPSShipmentMailedFromZIP5Key));
    // The ship date is written after the optional POZipCode, which is left out for reply postage.
    root.addChildElement(QStringLiteral("ShipDate"), shipDateText(shipment));
    // 12.-13. Customs.
    addCustoms(shipment, integratedFormType, root);
    // 14. Response options.
    QVXMLNode responseOptions = root.addChildElement(QStringLiteral("ResponseOptions"));
    qv_setAttribute(responseOptions, QStringLiteral("PostagePrice"), kTrue);
    // 15.-18. Addresses.
    addSender(shipment.fromAddress(), root);
    // The recipient is fetched once and shared by the address step and the contact step, which
    // must follow it.
    const QVAddress recipient = shipment.toAddress();
    if (domestic)
        addDomesticRecipient(recipient, root);
    else
        addInternationalRecipient(recipient, root);
    addRecipientContact(shipment, recipient, root);
    return document;
}

// Builds the PostageRateRequest. It reuses the authentication elements and addShipment, then
// removes the listed names that a rate quote does not carry, and adds the postal codes, the
// country and the ship date.
QVXMLDocument QVRHOLabelServerCommandCenter::XMLForRateRequestForShipment(const QVShipment &shipment) const
{
    QVXMLDocument document = qv_documentWithRootName(QStringLiteral("PostageRateRequest"));
    QVXMLNode root = document.rootElement();
    addAuthenticationElementsToElement(root);
    addShipment(shipment, root);
    for (const QString &name :
         {QStringLiteral("RequestID"), QStringLiteral("DateAdvance"), QStringLiteral("Stealth"),
          QStringLiteral("ValidateAddress"), QStringLiteral("IncludePostage"), QStringLiteral("ReplyPostage")})
        removeChildElementNamed(name, root);
    // A shipment with no mailed-from ZIP is sent with an empty FromPostalCode.
    root.addChildElement(QStringLiteral("FromPostalCode"), shipment.mailedFromZIP5().value_or(QStringLiteral("")));
    const QVAddress recipient = shipment.toAddress();
    if (shipment.isDomestic()) {
        root.addChildElement(QStringLiteral("ToPostalCode"), recipient.ZIP5());
    } else {
        // ToCountry is the country's canonical name when the text matches a known country and the
        // raw text otherwise. ToCountryCode is empty in that second case.
        const std::optional<QVCountry> country = QVCountry::countryWithAnyName(recipient.country());
        root.addChildElement(QStringLiteral("ToCountry"), country ? country->name() : recipient.country());
        root.addChildElement(QStringLiteral("ToCountryCode"), twoLetterCodeForCountryText(recipient.country()));
    }
    root.addChildElement(QStringLiteral("ShipDate"), shipDateText(shipment));
    // The quote asks for the postage price, just as the label request does.
    QVXMLNode responseOptions = root.addChildElement(QStringLiteral("ResponseOptions"));
    qv_setAttribute(responseOptions, QStringLiteral("PostagePrice"), kTrue);
    return document;
}
