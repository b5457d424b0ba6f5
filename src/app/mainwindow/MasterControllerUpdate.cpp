// MasterController: the window update rules that bring the controls in line
// with the current shipment, price shopping, the customs summary and the
// stored confirmation default.
#include "app/mainwindow/MasterController.h"
#include "app/mainwindow/MasterWeightClass.h"
#include "automation/QVAutomationDefaultsKeys.h"
#include "rates/QVRatesDefaultsKeys.h"

#include "model/NumericFormatters.h"
#include "model/QVCountry.h"
#include "model/QVShipment.h"
#include "model/QVShipmentAwaitsWeight.h"
#include "platform/UserDefaults.h"
#include "printing/setup/QVPrinterTypes.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClass.h"
#include "services/QVShipmentRHOExtras.h"

namespace {

// Prefixes the dollar sign to the shared two-digit dollar formatter's output.
QString currencyText(const Decimal &amount)
{
    return QStringLiteral("$") + twoDigitDollarFormatter().stringFromNumber(amount);
}

// Reads a stored number. The result is whatever decimalFromVariant makes of the value, including
// no value.
std::optional<Decimal> storedDecimal(const QVShipment &shipment, const QString &key)
{
    return decimalFromVariant(shipment.objectForKey(key));
}

// Letters, postcards and large envelopes not sent as Priority Mail share one rule. Their
// confirmation pop-up is disabled and they get no stored confirmation default.
bool isLetterOrPostcardRule(const QVShipment &s, const QString &size)
{
    return size == QVUSPSLetterSize || size == QVUSPSPostcardSize ||
        (size == QVUSPSLargeEnvelopeSize && !isPriorityMail(s));
}

// The class name behind a mail-class item.
QString rateClassNameForTag(bool international, qsizetype tag)
{
    return international ? QVUSPSIntlRateClass::rateClassForTag(tag) : QVUSPSRateClass::rateClassNameForTag(tag);
}

QString casualNameForTag(bool international, qsizetype tag)
{
    const QString name = rateClassNameForTag(international, tag);
    return international ? QVUSPSIntlRateClass::casualNameForRateClassName(name)
                         : QVUSPSRateClass::casualNameForRateClassName(name);
}

} // namespace

// Builds a one-item menu whose item has tag 0. Callers append further items or select index 0.
FormMenu MasterController::confMenuWithTitle(const QString &title)
{
    FormMenu menu;
    menu.title = QStringLiteral("conf");
    menu.items = {{0, title}};
    return menu;
}

// Runs only when an update was requested. The flag is cleared before the steps, so a step that
// requests another update leaves the flag set for the next pass.
void MasterController::windowDidUpdate()
{
    if (!m_needsUpdate)
        return;
    m_needsUpdate = false;
    const QVShipment &s = *m_currentShipment;

    // 1. Zone.
    const QString zone = shipmentText(s, QVUSPSShipmentZoneKey);
    // An empty zone or "-1" shows "-".
    m_form.setText(FormControl::RateZone, zone.isEmpty() || zone == QStringLiteral("-1") ? QStringLiteral("-") : zone);

    // Order matters here. The confirmation menu is rebuilt before its items are enabled. Piece
    // sizes and mail classes are settled before updateWeight selects the class. Classes are
    // enabled before priceShop, which prices only enabled ones.
    updateConfirmationMenu();    // 2.
    updatePieceSizes();          // 3.
    updateMailClasses();         // 4.
    updateConfirmationEntries(); // 5.
    updateCheckBoxes();          // 6.-8.
    updateDimensions();          // 9.
    updateMachinable();          // 10.
    updateWeight();              // 11.

    // 12. Stealth, origin ZIP, description, value, reference.
    setUseStealthPostageForCurrentShipment(defaults().boolForKey(QVUseStealthKey));
    m_form.setText(FormControl::MailingFromZIP, shipmentText(s, QVUSPSShipmentMailedFromZIP5Key));
    // Description and reference are overwritten only when the shipment holds them, so text already
    // in the fields stays otherwise. The value is written only when it reads as a number.
    if (s.dictionary().contains(QVShipmentDescriptionKey))
        m_form.setText(FormControl::Description, shipmentText(s, QVShipmentDescriptionKey));
    if (const std::optional<Decimal> value = storedDecimal(s, QVShipmentValueKey))
        m_form.setText(FormControl::Value, value->toString());
    if (s.dictionary().contains(QVShipmentInvoiceNumberKey))
        m_form.setText(FormControl::ReferenceID, shipmentText(s, QVShipmentInvoiceNumberKey));

    // 13. Postage account box and ship dates.
    run(m_env.hooks.updatePostageAccountBox);
    updateShipDatePopup();

    priceShop(); // 14.

    // 15. Insurance and reply postage.
    run(m_env.hooks.validateInsuranceCheckbox);
    run(m_env.hooks.validateReplyPostageCheckbox);

    // 16.-19. Phone label, Express view, customs.
    m_form.setText(FormControl::ToPhoneLabel,
                   isHoldForPickup(s) ? QStringLiteral("To SMS:") : QStringLiteral("To Phone:"));
    setExpressMailToVisible(::isExpressMail(s));
    // Customs forms are offered only for shippable pieces that are military, international or
    // territory mail.
    m_form.field(FormControl::CustomsFormButton).enabled =
        s.shippable() && (isMilitaryMail(s) || !s.isDomestic() || isTerritoryMail(s));
    m_form.setText(FormControl::CustomsSummary, customsSummaryString());

    // 20. Print button, printer summary, status line; web-store order.
    run(m_env.hooks.updatePrintButton);
    run(m_env.hooks.updatePrinterSummaryText);
    run(m_env.hooks.updateStatusTextLine);
    setWebStoreOrder(isTolvaneWebStoreOrder(s));
    // The destination's status follows the piece as well as the address.
    refreshDestinationStatus();
}

// Rebuilds the confirmation pop-up for the current class. Express, international Express, Priority
// Mail International outside the 2976 sizes, and international pieces eligible for eDelivery get
// fixed free menus. All other pieces get the full shipping-confirmation menu, with the selection
// and price taken from the shipment.
void MasterController::updateConfirmationMenu()
{
    const QVShipment &s = *m_currentShipment;
    FormPopUp &popUp = m_form.popUp(FormControl::Confirmation);
    FormField &price = m_form.field(FormControl::RateConfirmation);
    FormCheckBox &waiver = m_form.checkBox(FormControl::ExpressWaiverOfSignature);
    const QString name = shipmentText(s, QVUSPSShipmentRateClassKey);
    const QString size = shipmentText(s, QVUSPSShipmentSizeKey);
    const QStringList services = shipmentOptionalServices(s);
    const std::optional<Decimal> servicesPrice = storedDecimal(s, QVUSPSShipmentOptionalServicesPriceKey);

    if (::isExpressMail(s)) {
        FormMenu menu = confMenuWithTitle(QStringLiteral("Priority Mail Express Tracking"));
        menu.items.append(FormMenuItem::separatorItem());
        menu.items.append({ConfirmationTag::AdultSignature, QStringLiteral("Adult Signature Required")});
        menu.items.append(
            {ConfirmationTag::AdultSignatureRestricted, QStringLiteral("Adult Signature Restricted Delivery")});
        popUp.setMenu(menu);
        popUp.selectItemAtIndex(0);
        price.text = QStringLiteral("Free");
        // With both adult services stored, Adult Signature wins. Either adult service, or Hold for
        // Pickup, checks the waiver of signature and locks it.
        if (!services.isEmpty()) {
            if (services.contains(QVUSPSAdultSignatureService) ||
                services.contains(QVUSPSAdultSignatureRestrictedService)) {
                popUp.selectItemWithTag(services.contains(QVUSPSAdultSignatureService)
                                            ? ConfirmationTag::AdultSignature
                                            : ConfirmationTag::AdultSignatureRestricted);
                waiver.on = true;
                waiver.enabled = false;
            } else if (services.contains(QVUSPSHoldForPickupService)) {
                waiver.on = true;
                waiver.enabled = false;
            } else {
                waiver.enabled = true;
            }
            // The stored services price replaces "Free" only when it is above zero.
            if (servicesPrice && *servicesPrice > Decimal::zero())
                price.text = currencyText(*servicesPrice);
        } else {
            waiver.enabled = true;
        }
        return;
    }
    if (name == QVUSPSIntlExpressMailIntl) {
        popUp.setMenu(confMenuWithTitle(QStringLiteral("Priority Mail Express International Tracking")));
        popUp.selectItemAtIndex(0);
        price.text = QStringLiteral("Free");
        return;
    }
    if (name == QVUSPSIntlPriorityMailIntl && !QVUSPSIntlRateClass::PMIsizesFor2976().contains(size)) {
        popUp.setMenu(confMenuWithTitle(QStringLiteral("Priority Mail International Tracking")));
        popUp.selectItemAtIndex(0);
        price.text = QStringLiteral("Free");
        return;
    }
    if (s.isDomestic() || !isEligibleForSpecialService(s, QVUSPSeDeliveryConfirmation)) {
        popUp.setMenu(shippingConfirmationMenu());
        // Retitles the first item "None". This relies on shippingConfirmationMenu returning at
        // least one item.
        popUp.menu.items[0].title = QStringLiteral("None");
        const QString confirmation = shipmentText(s, QVUSPSShipmentConfirmationServiceKey);
        const std::optional<Decimal> confirmationPrice = storedDecimal(s, QVUSPSShipmentConfirmationServicePriceKey);
        // A stored confirmation of any other kind sets the price but leaves the menu's own
        // selection.
        if (!confirmation.isEmpty() && confirmationPrice) {
            price.text = confirmationPrice->isZero() ? QStringLiteral("Free") : currencyText(*confirmationPrice);
            if (confirmation == QVUSPSeDeliveryConfirmation)
                popUp.selectItemWithTag(ConfirmationTag::eDelivery);
            else if (confirmation == QVUSPSeSignatureConfirmation)
                popUp.selectItemWithTag(ConfirmationTag::eSignature);
            popUp.enabled = true;
        } else if (!services.isEmpty() && servicesPrice && !servicesPrice->isZero()) {
            // Services are compared as a set, so order and duplicates do not matter. For example,
            // {Certified, Return Receipt} selects the certified-return-receipt item. {Certified,
            // Return Receipt, Adult Signature} matches no exact set and falls through to Adult
            // Signature.
            const QSet<QString> set(services.begin(), services.end());
            const QSet<QString> certified = {QVUSPSCertifiedMailService};
            const QSet<QString> restricted = {QVUSPSCertifiedMailService, QVUSPSRestrictedDeliveryService};
            const QSet<QString> receipt = {QVUSPSCertifiedMailService, QVUSPSReturnReceiptService};
            const QSet<QString> both = {QVUSPSCertifiedMailService, QVUSPSReturnReceiptService,
                                        QVUSPSRestrictedDeliveryService};
            if (set == restricted)
                popUp.selectItemWithTag(ConfirmationTag::CertifiedRestricted);
            else if (set == both)
                popUp.selectItemWithTag(ConfirmationTag::CertifiedReturnReceiptRestricted);
            else if (set == receipt)
                popUp.selectItemWithTag(ConfirmationTag::CertifiedReturnReceipt);
            else if (set == certified)
                popUp.selectItemWithTag(ConfirmationTag::Certified);
            else if (set.contains(QVUSPSAdultSignatureService))
                popUp.selectItemWithTag(ConfirmationTag::AdultSignature);
            else if (set.contains(QVUSPSAdultSignatureRestrictedService))
                popUp.selectItemWithTag(ConfirmationTag::AdultSignatureRestricted);
            price.text = currencyText(*servicesPrice);
        } else {
            popUp.selectItemWithTag(ConfirmationTag::None);
            price.text = QStringLiteral("None");
        }
        return;
    }
    // Reached only for international pieces eligible for eDelivery.
    popUp.setMenu(confMenuWithTitle(QStringLiteral("Delivery Confirmation")));
    popUp.selectItemAtIndex(0);
    price.text = QStringLiteral("Free");
}

// Enables the piece sizes the dimensions allow and selects the shipment's size, or Regular when
// that size is disabled. The shipment's stored size is not changed here.
void MasterController::updatePieceSizes()
{
    const QVShipment &s = *m_currentShipment;
    FormPopUp &popUp = m_form.popUp(FormControl::PieceSize);
    const QString size = shipmentText(s, QVUSPSShipmentSizeKey);
    const qsizetype sizeTag = QVUSPSRateClass::tagForPieceSize(size);
    // A change of size resets the weight menu before the items are re-enabled.
    if (popUp.selectedTag() != std::optional<qsizetype>(sizeTag))
        resetWeightMenuForNewRateClass();

    QStringList allowed = QVUSPSRateClass::sizesForDimensions(s.dimensionDictionary());
    if (!s.isDomestic()) {
        // International pieces cannot use regional rate boxes A–C or oversize. Domestic pieces
        // cannot use the large flat-rate video box.
        for (const QString &excluded :
             {QVUSPSRegionalRateBoxASize, QVUSPSRegionalRateBoxBSize, QVUSPSRegionalRateBoxCSize, QVUSPSOversizeSize})
            allowed.removeAll(excluded);
    } else {
        allowed.removeAll(QVUSPSLargeFlatRateVideoBoxSize);
    }
    for (FormMenuItem &item : popUp.menu.items) {
        if (!item.separator)
            item.enabled = allowed.contains(QVUSPSRateClass::pieceSizeForTag(item.tag));
    }
    const FormMenuItem *item = popUp.menu.itemWithTag(sizeTag);
    if (item && item->enabled)
        popUp.selectItemWithTag(sizeTag);
    else
        popUp.selectItemWithTag(QVUSPSRateClass::tagForPieceSize(QVUSPSRegularSize));
}

// Only enables or disables the class items and leaves the selection alone. An international
// country that cannot be found leaves every class disabled.
void MasterController::updateMailClasses()
{
    const QVShipment &s = *m_currentShipment;
    FormPopUp &popUp = m_form.popUp(FormControl::MailClass);
    const QString size = shipmentText(s, QVUSPSShipmentSizeKey);
    QStringList available;
    const bool international = !s.isDomestic();
    if (international) {
        if (const std::optional<QVCountry> country = QVCountry::countryWithAnyName(s.toAddress().country()))
            available = country->availableRateClassesForSize(size);
    } else {
        for (const QVUSPSRateClass *rateClass :
             QVUSPSRateClass::ratesForDate(s.shipCalendarDate()).rateClassesForSize(size))
            available.append(rateClass->name());
    }
    for (FormMenuItem &item : popUp.menu.items) {
        if (!item.separator)
            item.enabled = available.contains(rateClassNameForTag(international, item.tag));
    }
}

void MasterController::updateConfirmationEntries()
{
    const QVShipment &s = *m_currentShipment;
    FormPopUp &popUp = m_form.popUp(FormControl::Confirmation);
    // The one-item fixed menus from updateConfirmationMenu are only enabled, and none of the rules
    // below apply to them.
    if (popUp.count() < 2) {
        popUp.enabled = true;
        return;
    }
    const QString name = shipmentText(s, QVUSPSShipmentRateClassKey);
    const QString size = shipmentText(s, QVUSPSShipmentSizeKey);
    const bool firstRule = isLetterOrPostcardRule(s, size);
    const auto enable = [&popUp](std::initializer_list<qsizetype> tags, bool on) {
        for (const qsizetype tag : tags)
            popUp.setItemEnabled(tag, on);
    };
    // Each branch sets popUp.enabled, but the certified and adult sections below may set it again.
    // The final state comes from the last section that touches it. For example, an
    // adult-signature-eligible letter ends up enabled.
    if (firstRule) {
        popUp.enabled = false;
        enable({ConfirmationTag::eDelivery, ConfirmationTag::eSignature}, false);
        enable({ConfirmationTag::None}, true);
    } else if (isEligibleForConfirmationServices(s)) {
        popUp.enabled = true;
        // A forced confirmation disables "None". Priority Mail forces it when its own rule says
        // so. Parcel Select, First-Class and Standard Post force it unless the piece is military
        // mail.
        const bool forced = (isPriorityMail(s) && isForcedConfirmationOnPriorityMail(s)) ||
            ((name == QVUSPSParcelSelect || name == QVUSPSFirstClassMail || name == QVUSPSStandardPost) &&
             !isMilitaryMail(s));
        enable({ConfirmationTag::None}, !forced);
        enable({ConfirmationTag::eDelivery, ConfirmationTag::eSignature}, true);
    } else if (isEligibleForSpecialService(s, QVUSPSeDeliveryConfirmation)) {
        popUp.enabled = true;
        enable({ConfirmationTag::None, ConfirmationTag::eDelivery}, true);
        enable({ConfirmationTag::eSignature}, false);
    } else {
        popUp.enabled = false;
        enable({ConfirmationTag::None}, true);
        enable({ConfirmationTag::eDelivery, ConfirmationTag::eSignature}, false);
    }
    const std::initializer_list<qsizetype> certifiedTags = {
        ConfirmationTag::Certified, ConfirmationTag::CertifiedReturnReceipt,
        ConfirmationTag::CertifiedReturnReceiptRestricted, ConfirmationTag::CertifiedRestricted};
    if (isEligibleForSpecialService(s, QVUSPSCertifiedMailService)) {
        popUp.enabled = true;
        enable(certifiedTags, true);
    } else {
        enable(certifiedTags, false);
        // A certified-ineligible letter or postcard goes back to disabled, undoing any enable from
        // the branches above.
        if (firstRule)
            popUp.enabled = false;
    }
    const std::initializer_list<qsizetype> adultTags = {ConfirmationTag::AdultSignature,
                                                        ConfirmationTag::AdultSignatureRestricted};
    if (isEligibleForSpecialService(s, QVUSPSAdultSignatureService)) {
        popUp.enabled = true;
        enable(adultTags, true);
    } else {
        enable(adultTags, false);
    }
}

void MasterController::updateCheckBoxes()
{
    const QVShipment &s = *m_currentShipment;
    const QString size = shipmentText(s, QVUSPSShipmentSizeKey);

    FormCheckBox &nonrectangular = m_form.checkBox(FormControl::Nonrectangular);
    // Flat-rate Priority pieces and non-Priority pieces cannot be marked non-rectangular. The box
    // is checked only when it is enabled and the shipment is stored as not rectangular, with
    // rectangular as the default.
    nonrectangular.enabled = isPriorityMail(s) && !QVUSPSRateClass::priorityFlatRateSizes().contains(size);
    nonrectangular.on = nonrectangular.enabled && !shipmentBool(s, QVShipmentRectangularKey, true);

    FormCheckBox &holdForPickup = m_form.checkBox(FormControl::HoldForPickup);
    holdForPickup.enabled = isEligibleForSpecialService(s, QVUSPSHoldForPickupService);
    holdForPickup.on = holdForPickup.enabled && shipmentOptionalServices(s).contains(QVUSPSHoldForPickupService);

    // Since a disabled box is never checked, this applies to every domestic piece whose box is
    // disabled. It clears a non-rectangular flag that no longer applies.
    if (!nonrectangular.on && !nonrectangular.enabled && s.isDomestic())
        setCurrentShipmentProperty(true, QVShipmentRectangularKey);
}

// Fills the three measurement fields from the shipment, or clears and locks them for flat-rate
// sizes, which are priced without dimensions.
void MasterController::updateDimensions()
{
    const QVShipment &s = *m_currentShipment;
    const bool flatRate = QVUSPSRateClass::priorityFlatRateSizes().contains(shipmentText(s, QVUSPSShipmentSizeKey));
    const std::pair<FormControl, QString> fields[] = {{FormControl::Height, QVShipmentHeightMeasurementKey},
                                                      {FormControl::Length, QVShipmentLengthMeasurementKey},
                                                      {FormControl::Thickness, QVShipmentWidthMeasurementKey}};
    for (const auto &[control, key] : fields) {
        FormField &field = m_form.field(control);
        if (flatRate) {
            field.text.clear();
            field.enabled = false;
            field.placeholder.clear();
            continue;
        }
        field.enabled = true;
        field.placeholder = QStringLiteral("in");
        // A missing or non-numeric value reads as 0, and 0 leaves the field empty so the "in"
        // placeholder shows.
        const qint64 value = s.objectForKey(key).toLongLong();
        field.text = value == 0 ? QString() : Decimal(value, -2).toString();
    }
}

void MasterController::updateMachinable()
{
    const QVShipment &s = *m_currentShipment;
    const QString name = shipmentText(s, QVUSPSShipmentRateClassKey);
    const QString size = shipmentText(s, QVUSPSShipmentSizeKey);
    FormCheckBox &nonmachinable = m_form.checkBox(FormControl::Nonmachinable);
    FormCheckBox &retail = m_form.checkBox(FormControl::UseRetailRate);

    // A forced non-machinable piece is checked and locked, and the visibility of both boxes is
    // left as it was.
    if (isForcedNonMachinable(s)) {
        nonmachinable.on = true;
        nonmachinable.enabled = false;
    } else {
        // First-Class regular-size pieces show the retail-rate box in place of the non-machinable
        // box.
        const bool retailBox = name == QVUSPSFirstClassMail && size == QVUSPSRegularSize;
        nonmachinable.visible = !retailBox;
        retail.visible = retailBox;
        retail.on = s.isForcedRetailRates();
        if (name == QVUSPSFirstClassMail || name == QVUSPSIntlAirLetterPost || name == QVUSPSIntlFirstClassMailIntl) {
            const bool enabled = size == QVUSPSLetterSize;
            // When the box becomes enabled after being disabled, machinable is stored as true
            // first, so the box starts unchecked.
            if (enabled && !nonmachinable.enabled)
                setCurrentShipmentProperty(true, QVUSPSShipmentMachinableKey);
            nonmachinable.enabled = enabled;
            nonmachinable.on = enabled && !shipmentBool(s, QVUSPSShipmentMachinableKey, true);
        } else {
            nonmachinable.on = false;
            nonmachinable.enabled = false;
        }
    }
    // Any disabled, unchecked box stores the piece as machinable.
    if (!nonmachinable.on && !nonmachinable.enabled)
        setCurrentShipmentProperty(true, QVUSPSShipmentMachinableKey);
}

// Matches the mail class pop-up and the weight box to the class that MasterWeightClass picks for
// the shipment. It also stores the weight step and unit, or shows the class's limit when the piece
// is too heavy.
void MasterController::updateWeight()
{
    const QVShipment &s = *m_currentShipment;
    const bool international = !s.isDomestic();
    const MasterWeightClass rateClass = MasterWeightClass::forShipment(s, international, true);
    FormField &limitLine = m_form.field(FormControl::WeightLimit);
    // The limit line is hidden at the start of every pass and shown again only for an overweight
    // piece.
    limitLine.text.clear();
    limitLine.visible = false;
    if (!rateClass.isValid())
        return;
    const QString size = shipmentText(s, QVUSPSShipmentSizeKey);

    FormPopUp &classes = m_form.popUp(FormControl::MailClass);
    const qsizetype tag = international ? QVUSPSIntlRateClass::tagForRateClass(rateClass.name())
                                        : QVUSPSRateClass::tagForRateClassName(rateClass.name());
    // Selecting a different class resets the weight menu, as a change of size does in
    // updatePieceSizes.
    if (classes.selectedTag() != std::optional<qsizetype>(tag)) {
        classes.selectItemWithTag(tag);
        resetWeightMenuForNewRateClass();
    }

    FormComboBox &box = m_form.weight();
    if (awaitsWeight(s)) {
        // A piece that came without the weight its postage goes by shows
        // none and stores none (never the lightest step) until the user
        // weighs it or types one; a class or mailpiece not priced by weight
        // has nothing to weigh.
        if (rateClass.orderedWeightInNativeWeightForSize(size).size() > 1) {
            box.selectedIndex = -1;
            box.text.clear();
            removeCurrentShipmentPropertyForKey(QVShipmentWeightNumberKey);
            return;
        }
        removeCurrentShipmentPropertyForKey(QVShipmentAwaitsWeightKey);
    }
    const int ounces = weightInOunces(s).toInt();
    qsizetype index = rateClass.weightIndexClosestToOunces(ounces, size);
    // A piece heavier than the class's heaviest step keeps its weight, shows
    // the class's limit and has no price; it is never priced as a lighter
    // step.
    const std::optional<QVWeightLimit> limit = rateClass.weightLimitForSize(size);
    // Over the limit means no step was found, the weight is above zero and the limit says it is
    // exceeded. Text the user already typed is kept. Otherwise the weight is written out.
    const bool overLimit = index == QVNotFound && ounces > 0 && limit && limit->isExceededBy(ounces);
    if (overLimit) {
        limitLine.text = limit->text;
        limitLine.visible = true;
        box.selectedIndex = -1;
        if (box.text.trimmed().isEmpty())
            box.text = weightLimitWeightText(ounces);
        return;
    }
    // Any other miss, such as 0 ounces, falls back to the lightest step, index 0.
    if (index == QVNotFound)
        index = 0;
    // An index beyond the box's values leaves the box unselected and empty. The weight is still
    // stored when the class's own list has that step.
    box.selectedIndex = index < box.values.size() ? index : -1;
    box.text = box.selectedIndex >= 0 ? box.values[box.selectedIndex] : QString();
    const QStringList weights = rateClass.orderedWeightInNativeWeightForSize(size);
    if (index < weights.size())
        setCurrentShipmentProperty(weights[index], QVShipmentWeightNumberKey);
    const QString unit = rateClass.weightUnit();
    if (!unit.isNull())
        setCurrentShipmentProperty(unit, QVShipmentWeightUnitKey);
}

// Prices every enabled mail class on a copy of the shipment, so the current shipment's class stays
// as it is. Only totals above zero are kept by tag. The map is cleared first, so classes disabled
// since the last pass lose their price.
void MasterController::priceShop()
{
    const QVShipment &s = *m_currentShipment;
    const bool international = !s.isDomestic();
    m_priceShop.clear();
    for (const FormMenuItem &item : m_form.popUp(FormControl::MailClass).menu.items) {
        if (item.separator || !item.enabled)
            continue;
        const QString name = rateClassNameForTag(international, item.tag);
        if (name.isNull())
            continue;
        const std::shared_ptr<QVShipment> copy = s.copy();
        copy->setObject(name, QVUSPSShipmentRateClassKey, true);
        const Decimal total = copy->totalPrice();
        if (total > Decimal::zero())
            m_priceShop.insert(item.tag, total);
    }
}

// While the menu is open, each priced class shows as "casual name ($price)". Unpriced classes keep
// their plain titles.
void MasterController::mailClassWillPopup()
{
    const bool international = !m_currentShipment->isDomestic();
    FormPopUp &popUp = m_form.popUp(FormControl::MailClass);
    for (auto it = m_priceShop.cbegin(); it != m_priceShop.cend(); ++it) {
        if (FormMenuItem *item = popUp.menu.itemWithTag(it.key()))
            item->title = QStringLiteral("%1 ($%2)")
                              .arg(casualNameForTag(international, it.key()),
                                   twoDigitDollarFormatter().stringFromNumber(it.value()));
    }
}

// Puts plain casual names back on every class item, priced or not, so prices show only while the
// menu is open.
void MasterController::mailClassMenuWillEnd()
{
    const bool international = !m_currentShipment->isDomestic();
    for (FormMenuItem &item : m_form.popUp(FormControl::MailClass).menu.items) {
        if (!item.separator)
            item.title = casualNameForTag(international, item.tag);
    }
}

QString MasterController::customsSummaryString() const
{
    const QVShipment &s = *m_currentShipment;
    QString summary = ::customsSummaryString(s);
    const QString formType = shipmentText(s, QVUSPSShipmentCustomsFormTypeKey);
    // The plain-paper printer is named only when the piece carries a customs form that is not
    // covered by the international discount or domestic integrated forms.
    if (!isEligibleForIntlDiscount(s) && !isEligibleForDomesticIntegratedCustomsForms(s) && !formType.isEmpty() &&
        formType != QVUSPSShipmentNoCustomsFormType)
        summary += QStringLiteral(". Printing to %1")
                       .arg(m_env.printing->printerNameForPlainPaperInfo(QVMailingRecordPaperInfoKey));
    return summary;
}

// Saves the confirmation picked in the pop-up as the default. This is skipped for letter-rule
// pieces and for pieces eligible for neither confirmation services nor eDelivery.
void MasterController::setConfirmationDefault()
{
    const QVShipment &s = *m_currentShipment;
    const QString size = shipmentText(s, QVUSPSShipmentSizeKey);
    if (isLetterOrPostcardRule(s, size))
        return;
    const bool delivery = isEligibleForSpecialService(s, QVUSPSeDeliveryConfirmation);
    if (!isEligibleForConfirmationServices(s) && !delivery)
        return;
    const std::optional<qsizetype> tag = m_form.popUp(FormControl::Confirmation).selectedTag();
    if (!tag)
        return;
    // "None" stores an empty string. eDelivery and eSignature are stored only when the piece is
    // eligible for them. Certified and adult items leave the default unchanged.
    if (*tag == ConfirmationTag::None)
        defaults().setString(QString(QLatin1String("")), QVConfirmationServiceDefaultsKey);
    else if (*tag == ConfirmationTag::eDelivery && delivery)
        defaults().setString(QVUSPSeDeliveryConfirmation, QVConfirmationServiceDefaultsKey);
    else if (*tag == ConfirmationTag::eSignature && isEligibleForSpecialService(s, QVUSPSeSignatureConfirmation))
        defaults().setString(QVUSPSeSignatureConfirmation, QVConfirmationServiceDefaultsKey);
}
