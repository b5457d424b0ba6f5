// MasterController: set-up, the current shipment's accessors, defaults and
// the domestic/international switch.
#include "app/mainwindow/MasterController.h"

#include "app/preferences/QVPreferencesController.h"
#include "automation/QVAutomationDefaultsKeys.h"
#include "model/QVAddressParsing.h"
#include "model/QVShipment.h"
#include "platform/VCardFolder.h"
#include "model/StringAdditions.h"
#include "platform/ApplicationNotifications.h"
#include "platform/PrintSystem.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "rates/QVRatesDefaultsKeys.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClass.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVServicesDefaultsKeys.h"
#include "stamps/TessaroDefaultsKeys.h"

#include <QDebug>

namespace {

// Keys under which the last domestic class, international class, piece size and optional-view
// visibility are kept between runs.
const QString kRateClassDefault = QStringLiteral("rateClass");
const QString kIntlRateClassDefault = QStringLiteral("intlRateClass");
const QString kPieceSizeDefault = QStringLiteral("pieceSize");
const QString kShowOptionalViewDefault = QStringLiteral("showOptionalView");

// Stand-ins for services that nobody gave.
class NoShell final : public MasterShell
{
public:
    // Info alerts answer 1 without being shown. Standard printing mode is true, so
    // readFromDefaults and the view toggles act.
    int infoAlertForKey(const QString &, bool) override { return 1; }
    bool isAutomation() override { return false; }
    bool isStandardPrintingMode() override { return true; }
    void refreshTolvaneStatus() override {}
};

class NoAccountInformation final : public MasterAccountInformation
{
public:
    // With standardPost false, awakeFromNib removes Standard Post from the domestic menu.
    int dateAdvance() override { return 0; }
    bool standardPost() override { return false; }
};

class NoPostageStatus final : public MasterPostageStatus
{
public:
    // No status means awakeFromNib asks for no refresh.
    bool hasLastValidStatusResponse() override { return false; }
};

class NoServiceStandards final : public MasterServiceStandards
{
public:
    QString serviceStandardFromOriginZIP(const QString &, const QString &, const QString &) override
    {
        // Every origin and destination gets the same "N/A" text.
        return QStringLiteral("N/A");
    }
};

class NoPrinting final : public MasterPrinting
{
public:
    void runCustomsSheet(std::shared_ptr<QVShipment>, std::function<void()>) override {}
    QString printerNameForPlainPaperInfo(const QString &) override { return QString(); }
    void printingDefaultsChanged() override {}
};

// Runs zero-delay calls at once when no scheduler was given.
class ImmediateScheduler final : public Scheduler
{
public:
    // Calls with zero or negative delays run inside callAfter; positive delays are dropped, and
    // callEvery does nothing.
    void callAfter(double seconds, std::function<void()> call) override
    {
        if (seconds <= 0)
            call();
    }
    void callEvery(double, std::function<void()>) override {}
};

} // namespace

// The shipment is created before any set-up, so every accessor has a shipment to work on.
MasterController::MasterController(MasterControllerEnvironment environment)
    : m_env(std::move(environment)), m_currentShipment(std::make_shared<QVShipment>())
{
    if (!m_env.shell)
        m_env.shell = std::make_shared<NoShell>();
    if (!m_env.accountInformation)
        m_env.accountInformation = std::make_shared<NoAccountInformation>();
    if (!m_env.postageStatus)
        m_env.postageStatus = std::make_shared<NoPostageStatus>();
    if (!m_env.serviceStandards)
        m_env.serviceStandards = std::make_shared<NoServiceStandards>();
    if (!m_env.printing)
        m_env.printing = std::make_shared<NoPrinting>();
    if (!m_env.scheduler)
        m_env.scheduler = std::make_shared<ImmediateScheduler>();

    // The window's own parts answer the hooks nobody else took.
    MasterSiblingHooks &h = m_env.hooks;
    // A hook is filled only when empty, so hooks supplied in the environment win over the window's
    // own methods.
    const auto own = [](std::function<void()> &hook, std::function<void()> call) {
        if (!hook)
            hook = std::move(call);
    };
    own(h.standardizeTextBoxAddress, [this] { standardizeTextBoxAddress(true); });
    own(h.updateFromAddress, [this] { updateFromAddress(); });
    own(h.setUpFromPopup, [this] { setUpFromPopup(); });
    own(h.updateStatusTextLine, [this] { updateStatusTextLine(); });
    own(h.updatePrintButton, [this] { updatePrintButton(); });
    own(h.updatePrinterSummaryText, [this] { updatePrinterSummaryText(); });
    own(h.updatePostageAccountBox, [this] { updatePostageAccountBox(); });
    // The status is fetched when the hook runs, not when it is installed.
    own(h.tolvaneStatusDidChange, [this] { tolvaneStatusDidChange(m_env.postageStatus->lastValidStatusResponse()); });
    // Runs after every hook is in place.
    setUpPeers();
    setUpPrinting();
}

MasterController::~MasterController() = default;

UserDefaults &MasterController::defaults() const
{
    // Injected defaults take precedence over the standard ones.
    return m_env.defaults ? *m_env.defaults : UserDefaults::standardUserDefaults();
}

// A supplied clock replaces the system time; setUpInitialShipment takes the ship date from it.
QDateTime MasterController::now() const { return m_env.now ? m_env.now() : QDateTime::currentDateTime(); }

void MasterController::run(const std::function<void()> &hook) const
{
    // Empty hooks are skipped, so hooks nobody filled, such as setUpToolbar, are harmless.
    if (hook)
        hook();
}

// ---- Set-up -------------------------------------------------------------------

FormMenu MasterController::shippingConfirmationMenu()
{
    FormMenu menu;
    menu.title = QStringLiteral("Confirmation");
    // Falls back to the service name when there is no casual name.
    const auto service = [](const QString &name) {
        const QString casual = QVUSPSRateClass::casualNameForServiceName(name);
        return casual.isEmpty() ? name : casual;
    };
    const QString certified = service(QVUSPSCertifiedMailService);
    const QString receipt = service(QVUSPSReturnReceiptService);
    const QString restricted = service(QVUSPSRestrictedDeliveryService);
    // Combined items join the casual names with ", ". For example, the certified item plus the
    // receipt item gives "certified, receipt".
    menu.items = {
        {ConfirmationTag::None, QStringLiteral("None")},
        {ConfirmationTag::eDelivery, service(QVUSPSeDeliveryConfirmation)},
        {ConfirmationTag::eSignature, service(QVUSPSeSignatureConfirmation)},
        FormMenuItem::separatorItem(),
        {ConfirmationTag::Certified, certified},
        {ConfirmationTag::CertifiedReturnReceipt, certified + QStringLiteral(", ") + receipt},
        {ConfirmationTag::CertifiedReturnReceiptRestricted,
         certified + QStringLiteral(", ") + receipt + QStringLiteral(", ") + restricted},
        {ConfirmationTag::CertifiedRestricted, certified + QStringLiteral(", ") + restricted},
        FormMenuItem::separatorItem(),
        {ConfirmationTag::AdultSignature, QStringLiteral("Adult Signature Required")},
        {ConfirmationTag::AdultSignatureRestricted, QStringLiteral("Adult Signature Restricted Delivery")},
    };
    return menu;
}

FormMenu MasterController::internationalMenu()
{
    FormMenu menu;
    menu.title = QStringLiteral("International");
    const QStringList &names = QVUSPSIntlRateClass::rateClassTags();
    for (qsizetype tag = 0; tag < names.size(); ++tag) {
        // Names whose tag lookup differs from their index are left out, so each item's tag maps
        // back to its name through tagForRateClass.
        if (QVUSPSIntlRateClass::tagForRateClass(names[tag]) != tag)
            continue;
        menu.items.append({tag, QVUSPSIntlRateClass::casualNameForRateClassName(names[tag])});
    }
    return menu;
}

FormMenu MasterController::pieceSizeMenu()
{
    FormMenu menu;
    menu.title = QStringLiteral("Size");
    const QStringList &sizes = QVUSPSRateClass::sizes();
    for (qsizetype tag = 0; tag < sizes.size(); ++tag)
        menu.items.append({tag, QVUSPSRateClass::casualNameForMailpieceSize(sizes[tag])});
    return menu;
}

void MasterController::awakeFromNib()
{
    // 1. The menus of the window.
    m_form.popUp(FormControl::Confirmation).setMenu(shippingConfirmationMenu());
    m_form.popUp(FormControl::PieceSize).setMenu(pieceSizeMenu());
    // Kept as a member because step 5 edits it and shutDownInternational puts it back on the
    // popup.
    m_domesticMenu = FormMenu();
    m_domesticMenu.title = QStringLiteral("Domestic");
    const QStringList &classes = QVUSPSRateClass::rateClassTags();
    for (qsizetype tag = 0; tag < classes.size(); ++tag)
        m_domesticMenu.items.append({tag, QVUSPSRateClass::casualNameForRateClassName(classes[tag])});

    // 2. What changes the window.
    NotificationCenter &center = NotificationCenter::defaultCenter();
    m_observers.push_back(center.addObserver(QVRHOLastValidStatusResponseDidChange, [this](const Notification &) {
        // Goes through the hook, so a supplied status handler replaces the window's own.
        run(m_env.hooks.tolvaneStatusDidChange);
    }));
    // Address-book changes are observed only when the Kivo flag is off.
    if (!defaults().boolForKey(QVKivoStampsVersionDefaultsKey)) {
        m_observers.push_back(center.addObserver(kABDatabaseChangedExternallyNotification,
                                                 [this](const Notification &) { updateFromAddressWithMeCard(); }));
    }
    // Only changes to this controller's defaults object trigger readFromDefaults.
    m_observers.push_back(center.addObserver(NSUserDefaultsDidChangeNotification, NotificationObject(&defaults()),
                                             [this](const Notification &) { readFromDefaults(); }));
    m_observers.push_back(center.addObserver(QVWeightUnitDefaultChangedNotificationName,
                                             [this](const Notification &) { resetWeightMenuForNewRateClass(); }));
    m_observers.push_back(
        center.addObserver(NSApplicationWillTerminateNotification, [this](const Notification &) { appIsQuitting(); }));
    // The start's print system has answered: the printer's name is shown.
    m_observers.push_back(center.addObserver(PrintSystemDefaultPrinterKnownNotification, [this](const Notification &) {
        updatePrinterSummaryText();
        updateStatusTextLine();
    }));

    // 3. The postage account's last status.
    const bool hadStatus = m_env.postageStatus->hasLastValidStatusResponse();

    // Whether the return address had a picture, as the last run left it:
    // building the return addresses below rewrites the setting from the
    // pictures there are, and an older version's picture is not one of
    // them until it is moved (step 8).
    const bool usedFromAddressImage = defaults().boolForKey(QVUseFromAddressImageKey);

    // 4. Ship dates, the estimate, the return addresses.
    updateShipDatePopup();
    // The first ship date is selected.
    m_form.popUp(FormControl::ShipDate).selectItemAtIndex(0);
    // "--" stands until a rate is estimated.
    m_form.setText(FormControl::RateEstimated, QStringLiteral("--"));
    run(m_env.hooks.setUpFromPopup);

    // 5. Standard Post only for accounts that may use it.
    if (!m_env.accountInformation->standardPost()) {
        // Standard Post is found by its casual title. If it is missing, the menu stays as it is.
        const qsizetype index =
            m_domesticMenu.indexOfTitle(QVUSPSRateClass::casualNameForRateClassName(QVUSPSStandardPost));
        if (index >= 0)
            m_domesticMenu.items.removeAt(index);
    }
    // Set after the removal, so the popup never shows a class the account cannot use.
    m_form.popUp(FormControl::MailClass).setMenu(m_domesticMenu);

    // 6. The destination box and the initial shipment.
    m_to = QVAddress();
    setUpInitialShipment();
    resetWeightMenuForNewRateClass();
    m_form.setText(FormControl::LastConfNumber, QStringLiteral("--"));

    // 7. Toolbar, status bar, optional and international views.
    run(m_env.hooks.setUpToolbar);
    m_form.disclosable(FormControl::StatusTextView).shown =
        defaults().boolForKey(ShowStatusBarOnMasterControlDefaultsKey);
    // Both disclosures come from the stored settings; the international view starts hidden.
    m_form.disclosable(FormControl::OptionalView).shown = defaults().boolForKey(kShowOptionalViewDefault);
    m_form.disclosable(FormControl::IntlView).shown = false;

    // 8. The return-address picture of older versions.
    upgradeReturnAddressImage(usedFromAddressImage);

    // 9. The account status, when there was one.
    if (hadStatus)
        m_env.shell->refreshTolvaneStatus();

    // 10. The vCard drag view starts without a card.
    setDragEnabled(false);

    // 11. The scale status.
    m_form.setText(FormControl::ScaleStatus, QString());

    // 13. Saturday delivery on; the window brought up to date.
    m_form.checkBox(FormControl::ExpressSaturday).on = true;
    // Runs last, once the menus, shipment and views are in place.
    windowUpdate();
}

void MasterController::setUpInitialShipment()
{
    UserDefaults &d = defaults();
    QString rateClass = d.stringForKey(kRateClassDefault);
    // A stored Bound Printed Matter class is replaced by Priority Mail.
    if (rateClass == QVUSPSBoundPrintedMatter)
        rateClass = QVUSPSPriorityMail;
    // Only an absent (null) value is skipped; a stored empty string is still written.
    if (!rateClass.isNull())
        setCurrentShipmentProperty(rateClass, QVUSPSShipmentRateClassKey);
    setCurrentShipmentProperty(now(), QVShipmentShipDateKey);
    resetWeightMenuForNewRateClass();
    setInternational(false);

    const QString confirmation = d.stringForKey(QVConfirmationServiceDefaultsKey);
    // An empty stored confirmation removes the property rather than storing an empty string.
    if (confirmation.isEmpty())
        removeCurrentShipmentPropertyForKey(QVUSPSShipmentConfirmationServiceKey);
    else
        setCurrentShipmentProperty(confirmation, QVUSPSShipmentConfirmationServiceKey);

    const QString fromZIP = d.stringForKey(QVMailedFromZIP5DefaultsKey);
    if (!fromZIP.isNull())
        setCurrentShipmentProperty(fromZIP, QVUSPSShipmentMailedFromZIP5Key);
    // Always written; a missing default reads as false.
    setCurrentShipmentProperty(d.boolForKey(QVUsePostageDefaultsKey), QVUSPSShipmentPostageEnabledKey);
    const QString size = d.stringForKey(kPieceSizeDefault);
    if (!size.isNull())
        setCurrentShipmentProperty(size, QVUSPSShipmentSizeKey);
    setCurrentShipmentProperty(QVUSPSCarrier, QVShipmentCarrierKey);

    setCurrentShipmentProperty(QVSampleShipmentPIC, QVUSPSShipmentPICKey);
    setCurrentShipmentProperty(QVSampleShipmentRDC, QVUSPSShipmentRDCKey);
    setCurrentShipmentProperty(true, QVUSPSShipmentMachinableKey);
    setCurrentShipmentProperty(false, QVUSPSShipmentReplyPostageKey);
    setCurrentShipmentProperty(QVUSPSShipmentNoCustomsFormType, QVUSPSShipmentCustomsFormTypeKey);

    // Dimensions start at zero, the piece is rectangular, and the insurance box is disabled.
    setCurrentShipmentProperty(0, QVShipmentLengthMeasurementKey);
    setCurrentShipmentProperty(0, QVShipmentWidthMeasurementKey);
    setCurrentShipmentProperty(0, QVShipmentHeightMeasurementKey);
    setCurrentShipmentProperty(true, QVShipmentRectangularKey);
    m_form.checkBox(FormControl::UseInsurance).enabled = false;
    setCurrentShipmentProperty(QVariant::fromValue(Decimal::zero()), QVShipmentValueKey);
    setCurrentShipmentProperty(QString(QLatin1String("")), QVShipmentDescriptionKey);
    setCurrentShipmentProperty(QString(QLatin1String("")), QVShipmentInvoiceNumberKey);
    m_currentPICCode.clear();

    // The new shipment is marked as needing an update and as not ready.
    m_needsUpdate = true;
    m_currentShipmentIsGo = false;
    observeCurrentShipment();
}

void MasterController::observeCurrentShipment()
{
    // Only notifications from the current shipment object reach currentShipmentChanged.
    m_shipmentObserver = NotificationCenter::defaultCenter().addObserver(
        QVShipmentDidChangeNotification, NotificationObject(m_currentShipment.get()),
        [this](const Notification &) { currentShipmentChanged(); });
}

void MasterController::clearAllFields()
{
    setCurrentShipmentProperty(QString(QLatin1String("")), QVShipmentDescriptionKey);
    setCurrentShipmentProperty(QString(QLatin1String("")), QVShipmentInvoiceNumberKey);
    setCurrentShipmentProperty(QVariant::fromValue(Decimal::zero()), QVShipmentValueKey);
    // Read before it is cleared, so the return address is redone only when reply postage had been
    // on.
    const bool wasReply = shipmentBool(*m_currentShipment, QVUSPSShipmentReplyPostageKey);
    setCurrentShipmentProperty(false, QVUSPSShipmentReplyPostageKey);
    if (wasReply)
        run(m_env.hooks.updateFromAddress);
    toggleOptionalService(QVUSPSHoldForPickupService, false);
    // Insurance is turned off in the defaults, not on the shipment.
    defaults().setBool(false, QVUseInsuranceKey);
    setCurrentShipmentProperty(0, QVShipmentLengthMeasurementKey);
    setCurrentShipmentProperty(0, QVShipmentWidthMeasurementKey);
    setCurrentShipmentProperty(0, QVShipmentHeightMeasurementKey);
    // These keys are removed from the shipment entirely instead of being set to empty values.
    for (const QString &key :
         {QVShipmentCostCenterKey, QVShipmentRubberStamp1Key, QVShipmentRubberStamp2Key,
          QVUSPSShipmentCustomsInvoiceNumberKey, QVUSPSShipmentCustomsLicenseNumberKey,
          QVUSPSShipmentCustomsCertificateNumberKey, QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey,
          QVUSPSShipmentRHOWebStoreIdKey, QVUSPSShipmentRHOWebStoreNameKey})
        removeCurrentShipmentPropertyForKey(key);
}

// ---- The current shipment -------------------------------------------------------

void MasterController::setCurrentShipmentProperty(const QVariant &value, const QString &key)
{
    // Every write through here passes true; saveDownEmailAndPhone passes false for e-mail and
    // phone.
    m_currentShipment->setObject(value, key, true);
}

void MasterController::removeCurrentShipmentPropertyForKey(const QString &key)
{
    m_currentShipment->removeObjectForKey(key, true);
}

QVariant MasterController::currentShipmentPropertyForKey(const QString &key) const
{
    return m_currentShipment->objectForKey(key);
}

void MasterController::currentShipmentChanged()
{
    // Any change to the shipment marks it as needing an update and as not ready before the window
    // updates.
    m_needsUpdate = true;
    m_currentShipmentIsGo = false;
    windowUpdate();
}

void MasterController::windowUpdate()
{
    if (m_view) {
        // With a view, merging update requests is left to the view.
        m_view->setNeedsWindowUpdate();
        return;
    }
    // Without a view, only one deferred windowDidUpdate waits at a time; further requests join it.
    if (m_updatePending)
        return;
    m_updatePending = true;
    // The weak token expires with the controller, so a call that arrives after destruction does
    // nothing.
    std::weak_ptr<int> alive = m_alive;
    // With ImmediateScheduler this runs inside callAfter, and the pending flag is cleared before
    // windowDidUpdate.
    m_env.scheduler->callAfter(0, [this, alive] {
        if (alive.expired())
            return;
        m_updatePending = false;
        windowDidUpdate();
    });
}

void MasterController::setCurrentPICCode(const QString &code)
{
    m_currentPICCode = code;
    // An empty code shows "--".
    m_form.setText(FormControl::LastConfNumber, code.isEmpty() ? QStringLiteral("--") : uspsLogPIC(code));
}

bool MasterController::isExpressMail() const { return ::isExpressMail(*m_currentShipment); }

bool MasterController::usePostageForCurrentShipment() const
{
    return shipmentBool(*m_currentShipment, QVUSPSShipmentPostageEnabledKey);
}

void MasterController::setUseStealthPostageForCurrentShipment(bool stealth)
{
    // Stealth is stored as true only when requested and the shipment is eligible; otherwise false
    // is stored.
    setCurrentShipmentProperty(stealth && isEligibleForStealth(*m_currentShipment), QVUSPSShipmentStealthPostageKey);
}

bool MasterController::useStealthPostageForCurrentShipment() const
{
    return shipmentBool(*m_currentShipment, QVUSPSShipmentStealthPostageKey);
}

QVariantMap MasterController::expressOptionsDictionary() const
{
    // Read from the form's checkboxes on each call; nothing is cached.
    return {
        {QVUSPSShipmentExpressMailSignatureRequiredKey, m_form.isOn(FormControl::ExpressWaiverOfSignature)},
        {QVUSPSShipmentExpressMailSaturdayDeliveryKey, m_form.isOn(FormControl::ExpressSaturday)},
        {QVUSPSShipmentExpressMailSundayDeliveryKey, m_form.isOn(FormControl::ExpressSunday)},
        {QVUSPSShipmentExpressMailHolidayDeliveryKey, m_form.isOn(FormControl::ExpressHoliday)},
    };
}

void MasterController::addEmailAndPhoneToAddress(QVAddress &address) const
{
    address.setEmail(m_form.text(FormControl::ToEmail));
    address.setPhone(m_form.text(FormControl::ToPhone));
}

void MasterController::saveDownEmailAndPhone()
{
    // The e-mail and phone go into m_to first, so both the stored address and the dragged card
    // carry them.
    addEmailAndPhoneToAddress(m_to);
    // Without re-pricing: e-mail and phone change no price.
    m_currentShipment->setObject(m_to.plist(), QVShipmentToAddressKey, false);
    // The card dragged out of the window carries them too.
    m_dragVCard = vCardRepresentation(m_to);
}

void MasterController::showCustomsFormSheet()
{
    // Edits in progress are committed before the shipment is handed to the sheet.
    if (m_view)
        m_view->commitEditing();
    // The sheet may end after the controller is gone; the weak token skips the completion then.
    std::weak_ptr<int> alive = m_alive;
    m_env.printing->runCustomsSheet(m_currentShipment, [this, alive] {
        if (!alive.expired())
            customsSheetDidEnd();
    });
}

void MasterController::customsSheetDidEnd() { m_form.setText(FormControl::CustomsSummary, customsSummaryString()); }

// ---- Domestic and international ---------------------------------------------

void MasterController::setInternational(bool international)
{
    // The defaults are saved before the flag changes, so the popup selection goes under the old
    // mode's key. Example: switching from domestic writes the domestic class to rateClass, then
    // setUpInternational loads intlRateClass.
    if (international != m_isInternational)
        setShipmentDefaults();
    const bool was = m_isInternational;
    m_isInternational = international;
    // Set-up or shut-down happens only on a real change; passing the current value does neither.
    if (was && !international)
        shutDownInternational();
    else if (!was && international)
        setUpInternational();
    // Posted whenever the shipment is international and the country is known, even if nothing
    // changed.
    if (international && !m_to.country().isEmpty()) {
        NotificationCenter::defaultCenter().post(QVDidValidateInternationalAddressNotification,
                                                 NotificationObject(this),
                                                 {{QStringLiteral("country"), m_to.country()}});
    }
}

void MasterController::setUpInternational()
{
    const QString rateClass = defaults().stringForKey(kIntlRateClassDefault);
    // With no stored international class, the current class is kept.
    if (!rateClass.isNull())
        setCurrentShipmentProperty(rateClass, QVUSPSShipmentRateClassKey);
    resetWeightMenuForNewRateClass();
    m_form.popUp(FormControl::MailClass).setMenu(internationalMenu());
    packagePropertiesChanged(FormControl::Weight);
    // International shipments drop the domestic confirmation and optional services.
    removeCurrentShipmentPropertyForKey(QVUSPSShipmentConfirmationServiceKey);
    removeCurrentShipmentPropertyForKey(QVUSPSShipmentOptionalServicesKey);
    m_form.setText(FormControl::CustomsSummary, customsSummaryString());
    const qsizetype tag =
        QVUSPSIntlRateClass::tagForRateClass(shipmentText(*m_currentShipment, QVUSPSShipmentRateClassKey));
    // When the class has no international tag, the popup selection stays as it was.
    if (tag != QVNotFound)
        m_form.popUp(FormControl::MailClass).selectItemWithTag(tag);
    setExpressMailToVisible(false);
    setInternationalMailToVisible(true);
}

void MasterController::shutDownInternational()
{
    // Restores the stored domestic class and the saved domestic menu, which already lacks Standard
    // Post if step 5 removed it.
    const QString rateClass = defaults().stringForKey(kRateClassDefault);
    if (!rateClass.isNull())
        setCurrentShipmentProperty(rateClass, QVUSPSShipmentRateClassKey);
    resetWeightMenuForNewRateClass();
    m_form.popUp(FormControl::MailClass).setMenu(m_domesticMenu);
    setInternationalMailToVisible(false);
}

void MasterController::setInternationalMailToVisible(bool visible)
{
    if (visible) {
        const QVShipment &s = *m_currentShipment;
        QString title;
        // A domestic shipment that is neither territory nor military mail gets an empty title.
        if (!s.isDomestic())
            title = QStringLiteral("International Mail");
        else if (isTerritoryMail(s))
            title = QStringLiteral("Territory Mail");
        else if (isMilitaryMail(s))
            title = QStringLiteral("Military Mail");
        m_form.setText(FormControl::IntlViewTitle, title);
        m_form.setText(FormControl::CustomsSummary, customsSummaryString());
    }
    m_form.disclosable(FormControl::IntlView).shown = visible;
}

void MasterController::setExpressMailToVisible(bool visible)
{
    m_form.disclosable(FormControl::ExpressView).shown = visible;
}

// ---- Defaults and quitting -----------------------------------------------------

void MasterController::readFromDefaults()
{
    // Outside standard printing mode, defaults changes are ignored here.
    if (!m_env.shell->isStandardPrintingMode())
        return;
    run(m_env.hooks.updateCharacterCountWarning);
    run(m_env.hooks.updateStatusTextLine);
    run(m_env.hooks.updatePrintButton);
    run(m_env.hooks.updatePrinterSummaryText);
    // Stealth is applied again through the eligibility check in
    // setUseStealthPostageForCurrentShipment.
    setUseStealthPostageForCurrentShipment(defaults().boolForKey(QVUseStealthKey));
    setCurrentShipmentProperty(defaults().boolForKey(QVUsePostageDefaultsKey), QVUSPSShipmentPostageEnabledKey);
    m_env.printing->printingDefaultsChanged();
    // Ends by marking the shipment as changed, so the window updates.
    currentShipmentChanged();
}

void MasterController::setShipmentDefaults()
{
    const std::optional<qsizetype> tag = m_form.popUp(FormControl::MailClass).selectedTag();
    // With no popup selection, no class is saved.
    if (tag) {
        if (m_isInternational) {
            const QString name = QVUSPSIntlRateClass::rateClassForTag(*tag);
            // A tag with no class name writes nothing.
            if (!name.isNull())
                defaults().setString(name, kIntlRateClassDefault);
        } else {
            const QString name = QVUSPSRateClass::rateClassNameForTag(*tag);
            if (!name.isNull())
                defaults().setString(name, kRateClassDefault);
        }
    }
    // A confirmation default is saved only for domestic, non-Express shipments.
    if (!m_isInternational && !isExpressMail())
        setConfirmationDefault();
    const QString size = shipmentText(*m_currentShipment, QVUSPSShipmentSizeKey);
    if (!size.isNull())
        defaults().setString(size, kPieceSizeDefault);
}

void MasterController::appIsQuitting()
{
    // The selections are saved at quit so the next run's setUpInitialShipment restores them.
    setShipmentDefaults();
    // An option key held at quit flips the preview-on-print setting once, and the flag is cleared.
    if (m_optionKeyDown) {
        m_optionKeyDown = false;
        defaults().setBool(!defaults().boolForKey(QVPreviewOnPrintKey), QVPreviewOnPrintKey);
    }
}

void MasterController::toggleOptionalView()
{
    if (!m_env.shell->isStandardPrintingMode())
        return;
    FormDisclosable &view = m_form.disclosable(FormControl::OptionalView);
    view.shown = !view.shown;
    // The new visibility is stored, so the next awakeFromNib restores it.
    defaults().setBool(view.shown, kShowOptionalViewDefault);
}

void MasterController::statusLineFollowsDefaults()
{
    // Follows the stored setting without flipping it, unlike toggleStatusBar.
    m_form.disclosable(FormControl::StatusTextView).shown =
        defaults().boolForKey(ShowStatusBarOnMasterControlDefaultsKey);
    if (m_view)
        m_view->setNeedsWindowUpdate();
}

void MasterController::toggleStatusBar()
{
    // The stamp view has a status bar of its own.
    if (!m_env.shell->isStandardPrintingMode()) {
        m_env.stampWindow->toggleStatusBar();
        return;
    }
    FormDisclosable &view = m_form.disclosable(FormControl::StatusTextView);
    view.shown = !view.shown;
    // The flipped visibility is stored, so statusLineFollowsDefaults and the next start agree with
    // it.
    defaults().setBool(view.shown, ShowStatusBarOnMasterControlDefaultsKey);
}
