// MasterController: the form into the shipment (packagePropertiesChanged),
// the weight text, the confirmation pop-up and the weight menu of a class.
#include "app/mainwindow/MasterController.h"
#include "app/mainwindow/MasterWeightClass.h"
#include "app/shell/QVAppDefaultsKeys.h"
#include "automation/QVAutomationDefaultsKeys.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/customs/QVCustomsItems.h"

#include "model/ExpressionEvaluator.h"
#include "model/NumericFormatters.h"
#include "model/QVShipment.h"
#include "model/QVShipmentAwaitsWeight.h"
#include "model/QVWeight.h"
#include "platform/UserDefaults.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClass.h"
#include "services/QVRHOLabelNumberCommandCenter.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The leading number of a text as a C library reads it (white space, a
// sign, digits with one point, an exponent); 0 when it starts with none.
double leadingDoubleValue(const QString &text)
{
    // The pattern is compiled once and anchored at the start of the text, and group 1 holds the
    // sign, the digits and any exponent. So "  -2.5e1lb" reads as -25, while "lb 2" has no leading
    // number and reads as 0.
    static const QRegularExpression number(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const QRegularExpressionMatch match = number.match(text);
    return match.hasMatch() ? match.captured(1).toDouble() : 0.0;
}

// The number of a weight text: the text without its units and spaces,
// evaluated as a sum; the text's leading number when that fails.
double weightNumber(const QString &text)
{
    QString stripped = text;
    // "ozs" and "lbs" are removed before "oz" and "lb" so that no stray "s" is left behind.
    // Removing spaces lets "1 lb + 4 oz" reach the evaluator as "1+4", which gives 5.
    for (const char *unit : {"ozs", "oz", "lbs", "lb", " "})
        stripped.remove(QString::fromLatin1(unit));
    try {
        // An evaluator that returns no value gives 0. Only a thrown ExpressionError falls back,
        // and that fallback reads the original text with its units still in it, so it stops at the
        // first unit letter.
        const std::optional<Decimal> value = ExpressionEvaluator::evaluateExpression(stripped);
        return value ? value->toDouble() : 0.0;
    } catch (const ExpressionError &) {
        return leadingDoubleValue(text);
    }
}

// Keeps a parsed number within what the weight look-ups take.
double boundedWeight(double value)
{
    // NaN and infinities are handled before clamping: +inf becomes 1e6, while -inf and NaN become
    // 0 because NaN > 0 is false. Finite values are clamped to ±1e6, so the later float cast and
    // the ×16 to ounces stay within int range (1e6 × 16 = 1.6e7).
    if (!std::isfinite(value))
        return value > 0 ? 1e6 : 0.0;
    return std::clamp(value, -1e6, 1e6);
}

// A measurement field's text in whole hundredths of an inch, truncated; 0
// for an empty field or one that holds no number.
int hundredths(const QString &text)
{
    // Surrounding spaces are trimmed before parsing, so " 12 " is read the same as "12".
    const std::optional<Decimal> value = Decimal::parse(text.trimmed());
    if (!value)
        return 0;
    // Multiplying by 10^2 turns inches into hundredths, so "10.5" becomes 1050. When toInt64
    // yields no value, the field counts as 0.
    const std::optional<qint64> whole = Decimal::multiplyByPowerOf10(*value, 2).toInt64();
    if (!whole)
        return 0;
    // A value beyond int range is clamped to INT_MIN or INT_MAX and cannot wrap around.
    return int(std::clamp<qint64>(*whole, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

} // namespace

void MasterController::destinationCheck()
{
    // While a sheet is attached to the window the address check is skipped. With no view at all,
    // it still runs.
    if (m_view && m_view->hasAttachedSheet())
        return;
    run(m_env.hooks.standardizeTextBoxAddress);
}

void MasterController::packagePropertiesChanged(FormControl sender)
{
    // The field being typed in is committed first, so the m_form texts read below hold the typed
    // value rather than the value from before the edit.
    if (m_view)
        m_view->commitEditing();
    // Read once here; the mail class case uses it to pick between the international and the
    // domestic tag tables.
    const bool international = m_isInternational;

    switch (sender) {
    case FormControl::PieceSize: {
        const std::optional<qsizetype> tag = m_form.popUp(FormControl::PieceSize).selectedTag();
        const QString size = tag ? QVUSPSRateClass::pieceSizeForTag(*tag) : QString();
        // A tag with no size name leaves the stored size unchanged. The weight menu is rebuilt
        // either way because its steps depend on the class and the size.
        if (!size.isNull())
            setCurrentShipmentProperty(size, QVUSPSShipmentSizeKey);
        resetWeightMenuForNewRateClass();
        break;
    }
    case FormControl::MailClass: {
        const std::optional<qsizetype> tag = m_form.popUp(FormControl::MailClass).selectedTag();
        QString name;
        if (tag)
            name =
                international ? QVUSPSIntlRateClass::rateClassForTag(*tag) : QVUSPSRateClass::rateClassNameForTag(*tag);
        if (name.isNull())
            qWarning().noquote() << "MasterController: no mail class for the chosen item";
        else
            setCurrentShipmentProperty(name, QVUSPSShipmentRateClassKey);
        resetWeightMenuForNewRateClass();
        windowUpdate();
        // Service standards are fetched only when the preference is on and the shipment is
        // shippable; otherwise the estimate shows "--".
        if (defaults().boolForKey(QVUseServiceStandardsKey) && m_currentShipment->shippable())
            updateServiceStandards();
        else
            m_form.setText(FormControl::RateEstimated, QStringLiteral("--"));
        break;
    }
    case FormControl::Height:
    case FormControl::Length:
    case FormControl::Thickness:
        // All three measurements are rewritten whenever any one changes, so the shipment always
        // matches the three fields. Note that the Thickness field is stored under the width key.
        setCurrentShipmentProperty(hundredths(m_form.text(FormControl::Length)), QVShipmentLengthMeasurementKey);
        setCurrentShipmentProperty(hundredths(m_form.text(FormControl::Thickness)), QVShipmentWidthMeasurementKey);
        setCurrentShipmentProperty(hundredths(m_form.text(FormControl::Height)), QVShipmentHeightMeasurementKey);
        break;
    case FormControl::Nonrectangular:
        // The check box asks whether the piece is non-rectangular, while the shipment stores the
        // positive property, hence the negation. The Nonmachinable case below follows the same
        // rule.
        setCurrentShipmentProperty(!m_form.isOn(FormControl::Nonrectangular), QVShipmentRectangularKey);
        break;
    case FormControl::Nonmachinable:
        setCurrentShipmentProperty(!m_form.isOn(FormControl::Nonmachinable), QVUSPSShipmentMachinableKey);
        break;
    case FormControl::UseRetailRate:
        m_currentShipment->setForcedRetailRates(m_form.isOn(FormControl::UseRetailRate));
        break;
    case FormControl::Weight:
        weightChanged();
        break;
    case FormControl::ShipDate: {
        // The pop-up's index counts days from now. No selection (-1) is clamped to 0, which means
        // today. The return skips destinationCheck.
        const qsizetype index = std::max<qsizetype>(0, m_form.popUp(FormControl::ShipDate).selectedIndex);
        setCurrentShipmentProperty(now().addDays(index), QVShipmentShipDateKey);
        return;
    }
    case FormControl::HoldForPickup:
        toggleOptionalService(QVUSPSHoldForPickupService, m_form.isOn(FormControl::HoldForPickup));
        break;
    case FormControl::Confirmation:
        // A pop-up with fewer than two items offers no choice, so nothing changes and
        // destinationCheck is skipped.
        if (m_form.popUp(FormControl::Confirmation).count() < 2)
            return;
        confirmationChanged();
        break;
    case FormControl::ExpressSunday:
    case FormControl::ExpressHoliday:
        // Sunday and holiday delivery share one premium service, which stays on while either box
        // is on.
        toggleOptionalService(QVUSPSExpressMailPremiumService,
                              m_form.isOn(FormControl::ExpressSunday) || m_form.isOn(FormControl::ExpressHoliday));
        break;
    case FormControl::ExpressAMDelivery:
        toggleOptionalService(QVUSPSExpressMail1030SXService, m_form.isOn(FormControl::ExpressAMDelivery));
        break;
    case FormControl::ReplyPostage: {
        const bool on = m_form.isOn(FormControl::ReplyPostage);
        // The reminder is shown only when the box is turned on, before the property is stored. The
        // from address is refreshed afterwards.
        if (on)
            m_env.shell->infoAlertForKey(QStringLiteral("replyPostageReminder"), true);
        setCurrentShipmentProperty(on, QVUSPSShipmentReplyPostageKey);
        run(m_env.hooks.updateFromAddress);
        break;
    }
    case FormControl::UseInsurance:
        // Insurance is stored as an application default rather than on the shipment, and the
        // return skips destinationCheck.
        defaults().setBool(m_form.isOn(FormControl::UseInsurance), QVUseInsuranceKey);
        run(m_env.hooks.validateInsuranceCheckbox);
        return;
    case FormControl::Value: {
        const QString text = m_form.text(FormControl::Value);
        // Blank text removes the value. Text the formatter cannot read leaves the stored value as
        // it was.
        if (text.trimmed().isEmpty()) {
            removeCurrentShipmentPropertyForKey(QVShipmentValueKey);
        } else {
            QVariant value;
            if (ExpressionFormatter().getObjectValue(&value, text, nullptr) && value.isValid())
                setCurrentShipmentProperty(value, QVShipmentValueKey);
        }
        // Validation is deferred to after the current event with a zero delay. The weak_ptr to
        // m_alive lets the callback do nothing if the controller is destroyed before it runs.
        std::weak_ptr<int> alive = m_alive;
        m_env.scheduler->callAfter(0, [this, alive] {
            if (!alive.expired())
                run(m_env.hooks.validateInsuranceCheckbox);
        });
        return;
    }
    case FormControl::Description:
        setCurrentShipmentProperty(m_form.text(FormControl::Description), QVShipmentDescriptionKey);
        return;
    case FormControl::ReferenceID:
        setCurrentShipmentProperty(m_form.text(FormControl::ReferenceID), QVShipmentInvoiceNumberKey);
        return;
    default:
        break;
    }
    // Reached only by the cases that break out of the switch; every case that returns skips the
    // address check.
    destinationCheck();
}

// Adds the service to the optional services or removes it; writes nothing
// when nothing changes.
void MasterController::toggleOptionalService(const QString &service, bool on)
{
    QStringList services = shipmentOptionalServices(*m_currentShipment);
    const bool has = services.contains(service);
    // When the service is already in the wanted state, nothing is written, so the shipment sees no
    // property change.
    if (on == has)
        return;
    if (on)
        services.append(service);
    else
        services.removeAll(service);
    writeOptionalServices(services);
}

void MasterController::writeOptionalServices(const QStringList &services)
{
    // An empty list removes the key rather than storing an empty array, so "no services" has only
    // one stored form.
    if (services.isEmpty()) {
        removeCurrentShipmentPropertyForKey(QVUSPSShipmentOptionalServicesKey);
        return;
    }
    QVariantList list;
    for (const QString &service : services)
        list.append(service);
    setCurrentShipmentProperty(list, QVUSPSShipmentOptionalServicesKey);
}

void MasterController::weightChanged()
{
    FormComboBox &box = m_form.weight();
    const QString size = shipmentText(*m_currentShipment, QVUSPSShipmentSizeKey);
    const MasterWeightClass rateClass = MasterWeightClass::forShipment(*m_currentShipment, m_isInternational, false);

    // Text that exactly equals a menu entry selects that entry; any other text is parsed below.
    const qsizetype listed = box.values.indexOf(box.text);
    if (awaitsWeight(*m_currentShipment)) {
        // A piece waiting for its weight takes a weight the user gives, and
        // nothing else in its place (an empty or unreadable text).
        if (listed < 0 && !(weightNumber(box.text) > 0)) {
            box.selectedIndex = -1;
            box.text.clear();
            return;
        }
        removeCurrentShipmentPropertyForKey(QVShipmentAwaitsWeightKey);
    }
    if (listed >= 0) {
        box.selectedIndex = listed;
    } else {
        const QString text = box.text;
        double number = weightNumber(text);
        // The unit starts as the menu's unit. "oz" in the text switches it to ounces, and "lb" is
        // checked afterwards, so pounds win when both appear.
        QString unit = m_weightUnit;
        if (text.contains(QStringLiteral("oz")))
            unit = QVOunceUnitString;
        if (text.contains(QStringLiteral("lb")))
            unit = QVPoundUnitString;
        // A text with both units ("2 lb 4 oz") is pounds plus ounces.
        if (text.contains(QStringLiteral("oz")) && text.contains(QStringLiteral("lb"))) {
            QVariant ounces;
            // When both units appear, the formatter's value is treated as ounces and divided by
            // 16. For example, a value of 36 becomes 2.25 pounds.
            if (QVWeightFormatter().getObjectValue(&ounces, text, nullptr) && ounces.isValid())
                number = ounces.toDouble() / 16.0;
        }
        // The weight is bounded before the float cast and the ceil(×16) below.
        number = boundedWeight(number);

        qsizetype index = -1;
        int ounces = 0;
        // Pounds are matched to the closest pound step, and the ounce count rounds up: 2.25 lb
        // gives 36 oz, and 2.01 lb gives ceil(32.16) = 33.
        if (unit == QVPoundUnitString) {
            index = rateClass.weightIndexClosestToPounds(float(number), size);
            ounces = int(std::ceil(number * 16));
        } else if (unit == QVOunceUnitString) {
            // A letter of 3.5 to 4 oz takes the 5-oz step of a menu that has
            // one; the shipped letter menu ends with its 3.5-oz step, which
            // such a letter is then given (rounded up as any weight).
            if (number >= 3.5 && number <= 4.0 && rateClass.name() == QVUSPSFirstClassMail &&
                size == QVUSPSLetterSize && rateClass.weightIndexClosestToOunces(5, size) != QVNotFound)
                number = 5.0;
            // An ounce weight is rounded up before the look-up, so 2.2 oz looks for the 3-oz step.
            index = rateClass.weightIndexClosestToOunces(int(std::ceil(number)), size);
            ounces = int(std::ceil(number));
        }
        // This branch returns before the native weight write at the end. The piece is stored in
        // ounces with the text as typed, and the menu has no selection.
        if (index == QVNotFound && ounces > 0) {
            // Heavier than every step of the class: the weight is kept as
            // typed and the piece stays unpriced (the window update shows the
            // class's limit) until a class or weight that fits is chosen. It
            // never becomes one of the lighter steps.
            const std::optional<QVWeightLimit> limit = rateClass.weightLimitForSize(size);
            if (limit && limit->isExceededBy(ounces)) {
                box.selectedIndex = -1;
                box.text = text.trimmed();
                setCurrentShipmentProperty(QString::number(ounces), QVShipmentWeightNumberKey);
                setCurrentShipmentProperty(QVOunceUnitString, QVShipmentWeightUnitKey);
                return;
            }
        }
        // A weight that is not found but not over the limit (for example "0", which gives 0
        // ounces) falls back to the first step.
        if (index == QVNotFound)
            index = 0;
        // An index outside the menu gives no selection and an empty text; the return below then
        // stores nothing.
        box.selectedIndex = index >= 0 && index < box.values.size() ? index : -1;
        box.text = box.selectedIndex >= 0 ? box.values[box.selectedIndex] : QString();
    }

    if (box.selectedIndex < 0)
        return;
    // The native weight is taken at the same index as the display menu, so both lists must share
    // their order. A selection past the end of the native list stores nothing.
    const QStringList weights = rateClass.orderedWeightInNativeWeightForSize(size);
    if (box.selectedIndex >= weights.size())
        return;
    setCurrentShipmentProperty(weights[box.selectedIndex], QVShipmentWeightNumberKey);
    const QString nativeUnit = rateClass.weightUnit();
    // A class whose unit is null leaves the stored unit as it was.
    if (!nativeUnit.isNull())
        setCurrentShipmentProperty(nativeUnit, QVShipmentWeightUnitKey);
}

void MasterController::confirmationChanged()
{
    // The confirmation default is saved before the choice is applied to the shipment.
    setConfirmationDefault();
    const qsizetype tag = m_form.popUp(FormControl::Confirmation).selectedTag().value_or(-1);
    const bool largeEnvelope = shipmentText(*m_currentShipment, QVUSPSShipmentSizeKey) == QVUSPSLargeEnvelopeSize;
    // These are the five extra services that the confirmation choices add or drop.
    const QStringList five = {QVUSPSCertifiedMailService, QVUSPSReturnReceiptService, QVUSPSRestrictedDeliveryService,
                              QVUSPSAdultSignatureService, QVUSPSAdultSignatureRestrictedService};
    QStringList removed;
    QStringList added;
    QString reminder;
    bool removeConfirmation = false;
    const QString certifiedReminder =
        largeEnvelope ? QStringLiteral("certifiedMailVLSReminder") : QStringLiteral("certifiedMailReminder");
    const QString receiptReminder = largeEnvelope ? QStringLiteral("certifiedMailVLSReturnReceiptReminder")
                                                  : QStringLiteral("certifiedMailReturnReceiptReminder");
    // Each choice names the services to drop and to add. The certified and adult-signature choices
    // also remove the confirmation service once the services are written.
    switch (tag) {
    // None, eDelivery and eSignature drop all five extra services; the latter two also set the
    // confirmation service itself.
    case ConfirmationTag::None:
        removeCurrentShipmentPropertyForKey(QVUSPSShipmentConfirmationServiceKey);
        removed = five;
        break;
    case ConfirmationTag::eDelivery:
        setCurrentShipmentProperty(QVUSPSeDeliveryConfirmation, QVUSPSShipmentConfirmationServiceKey);
        removed = five;
        break;
    case ConfirmationTag::eSignature:
        setCurrentShipmentProperty(QVUSPSeSignatureConfirmation, QVUSPSShipmentConfirmationServiceKey);
        removed = five;
        break;
    case ConfirmationTag::Certified:
        removed = {QVUSPSReturnReceiptService, QVUSPSRestrictedDeliveryService, QVUSPSAdultSignatureService,
                   QVUSPSAdultSignatureRestrictedService};
        added = {QVUSPSCertifiedMailService};
        reminder = certifiedReminder;
        removeConfirmation = true;
        break;
    case ConfirmationTag::CertifiedReturnReceipt:
        removed = {QVUSPSRestrictedDeliveryService, QVUSPSAdultSignatureService, QVUSPSAdultSignatureRestrictedService};
        added = {QVUSPSCertifiedMailService, QVUSPSReturnReceiptService};
        reminder = receiptReminder;
        removeConfirmation = true;
        break;
    case ConfirmationTag::CertifiedReturnReceiptRestricted:
        removed = {QVUSPSAdultSignatureService, QVUSPSAdultSignatureRestrictedService};
        added = {QVUSPSCertifiedMailService, QVUSPSReturnReceiptService, QVUSPSRestrictedDeliveryService};
        reminder = receiptReminder;
        removeConfirmation = true;
        break;
    case ConfirmationTag::CertifiedRestricted:
        removed = {QVUSPSAdultSignatureService, QVUSPSAdultSignatureRestrictedService, QVUSPSReturnReceiptService};
        added = {QVUSPSCertifiedMailService, QVUSPSRestrictedDeliveryService};
        reminder = certifiedReminder;
        removeConfirmation = true;
        break;
    case ConfirmationTag::AdultSignature:
        removed = {QVUSPSCertifiedMailService, QVUSPSReturnReceiptService, QVUSPSRestrictedDeliveryService,
                   QVUSPSAdultSignatureRestrictedService};
        added = {QVUSPSAdultSignatureService};
        removeConfirmation = true;
        break;
    case ConfirmationTag::AdultSignatureRestricted:
        removed = {QVUSPSCertifiedMailService, QVUSPSReturnReceiptService, QVUSPSRestrictedDeliveryService,
                   QVUSPSAdultSignatureService};
        added = {QVUSPSAdultSignatureRestrictedService};
        removeConfirmation = true;
        break;
    // An unknown tag adds and drops nothing, but the stored list is still rewritten below, with
    // duplicates removed.
    default:
        break;
    }
    // Only the certified choices set a reminder, and it comes in a large-envelope variant.
    if (!reminder.isEmpty())
        m_env.shell->infoAlertForKey(reminder, true);

    // The services as a set: each once, the stored ones first.
    QStringList services;
    // The stored services minus the dropped ones, each kept once, followed by the added ones. For
    // example, stored [A, Certified, A] with AdultSignature chosen becomes [A, AdultSignature].
    for (const QString &service : shipmentOptionalServices(*m_currentShipment)) {
        if (!removed.contains(service) && !services.contains(service))
            services.append(service);
    }
    for (const QString &service : added) {
        if (!services.contains(service))
            services.append(service);
    }
    writeOptionalServices(services);
    // Removed only after the services are written, so the two changes reach the shipment in this
    // order.
    if (removeConfirmation)
        removeCurrentShipmentPropertyForKey(QVUSPSShipmentConfirmationServiceKey);
}

void MasterController::resetWeightMenuForNewRateClass()
{
    const QVShipment &s = *m_currentShipment;
    const QString name = shipmentText(s, QVUSPSShipmentRateClassKey);
    const QString size = shipmentText(s, QVUSPSShipmentSizeKey);
    const MasterWeightClass rateClass = MasterWeightClass::forShipment(s, m_isInternational, true);

    // The unit of the menu.
    QString unit;
    // First Class and the two international letter classes use ounces unless the first-class
    // pounds preference is on. With that preference, First Class uses pounds. Other classes use
    // pounds only when their own preference is on, and ounces otherwise.
    if ((name == QVUSPSFirstClassMail || name == QVUSPSIntlAirLetterPost || name == QVUSPSIntlFirstClassMailIntl) &&
        !defaults().boolForKey(QVUsePoundsForFirstClassDefaultsKey))
        unit = QVOunceUnitString;
    else if (name == QVUSPSFirstClassMail || defaults().boolForKey(QVUsePoundsForOtherClassesDefaultsKey))
        unit = QVPoundUnitString;
    else
        unit = QVOunceUnitString;
    setWeightUnit(unit);

    FormComboBox &box = m_form.weight();
    // The menu is rebuilt for the new class and size, and the old selection is cleared because its
    // index no longer means the same step.
    box.values = rateClass.displayWeightsWithUnitString(unit, size);
    box.selectedIndex = -1;
    // A menu longer than 19 entries shows 10 rows; shorter menus show every entry. For example, 25
    // entries show 10 rows and 12 entries show 12.
    box.visibleItems = box.values.size() > 19 ? 10 : int(box.values.size());

    // The customs form of the class.
    QVariant formType;
    // The class's own form type wins. With no customs items, no form is used. The parcel classes
    // take form 2976. Under automation the stored type is kept, and an invalid one sets nothing.
    // Otherwise form 2976 is used.
    if (const std::optional<QString> ofClass = customsFormTypeOfClass(s)) {
        formType = *ofClass;
    } else if (!s.dictionary().contains(QVShipmentItemsKey)) {
        formType = QVUSPSShipmentNoCustomsFormType;
    } else if (name == QVUSPSIntlEconomyParcelPost || name == QVUSPSIntlAirParcelPost || name == QVUSPSParcelPost) {
        formType = QVUSPSShipment2976CustomsFormType;
    } else if (m_env.shell->isAutomation()) {
        formType = s.objectForKey(QVUSPSShipmentCustomsFormTypeKey);
    } else {
        formType = QVUSPSShipment2976CustomsFormType;
    }
    if (formType.isValid())
        setCurrentShipmentProperty(formType, QVUSPSShipmentCustomsFormTypeKey);
    // A real customs form gets merchandise as its content type only when none is stored, so an
    // existing choice is kept.
    if (formType.isValid() && formType.toString() != QVUSPSShipmentNoCustomsFormType &&
        !m_currentShipment->dictionary().contains(QVUSPSShipmentCustomsFormContentTypeKey))
        setCurrentShipmentProperty(QVUSPSShipmentCustomsFormMerchandiseContentType,
                                   QVUSPSShipmentCustomsFormContentTypeKey);

    run(m_env.hooks.updateStatusTextLine);
    run(m_env.hooks.updateCharacterCountWarning);
}
