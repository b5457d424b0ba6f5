/*
 * Connects the delegate's menus, launch hooks and print-flow requests to the printing-mode
 * controller and to the delegate's shared facilities. QVXControllerActions keeps the mode in
 * m_modes; after each change it copies the mode into the delegate, updates the tray menu when
 * there is one and re-validates the address-book menu handler. registerActions installs the menu
 * handlers, and joinLaunchHooks chains this object's steps after hooks already set on the
 * delegate. registerDelegatePrintFlowHost installs a host that forwards the print-flow library's
 * requests to the delegate, to this object when one is given, and to optional window hooks.
 */
#include "app/shell/QVXControllerActions.h"

#include "app/shell/LaunchServices.h"
#include "app/mainwindow/MasterToolbar.h"
#include "app/shell/QVAppDefaultsKeys.h"
#include "app/shell/QVMenus.h"
#include "app/shell/QVURLHandler.h"
#include "app/shell/QVXController.h"
#include "automation/QVAutomationDefaultsKeys.h"
#include "platform/UserDefaults.h"
#include "printing/flow/QVPrintFlowServices.h"

#include <QUrl>

namespace {

// Selector of the address-book item: it serves as the handler key, which applyMenuValidation adds
// or removes, and as the name checked by validateMenuItem.
const QString kOpenAddressBookAction = QStringLiteral("openAddressBook:");

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

} // namespace

QVXControllerActions::QVXControllerActions(QVXController &delegate, QVMainViewHost &views,
                                           std::shared_ptr<QVPostageAccount> account, QVDelegateActionHooks hooks)
    : m_delegate(delegate), m_views(views), m_hooks(std::move(hooks)), m_modes(views),
      m_status(std::move(account), *this)
{
    // The check mark follows every change of the settings.
    m_defaultsObserver = NotificationCenter::defaultCenter().addObserver(
        NSUserDefaultsDidChangeNotification, [this](const Notification &) { readFromDefaults(); });
}

QVXControllerActions::~QVXControllerActions() = default;

// ---- Printing modes -----------------------------------------------------------

void QVXControllerActions::setCurrentPrintingMode(const QString &mode)
{
    m_modes.setCurrentPrintingMode(mode);
    // The mode is set first so that modesChanged hands the new mode to the delegate, the tray and
    // the menu validation.
    modesChanged();
}

void QVXControllerActions::modesChanged()
{
    // The delegate's currentMode is only a copy; m_modes holds the real mode, so every mode change
    // must pass through here to keep the two the same.
    m_delegate.setCurrentMode(m_modes.currentPrintingMode());
    if (m_tray)
        m_tray->update();
    applyMenuValidation();
}

// Does nothing until registerActions has stored the menu actions. The address-book item only has a
// handler in standard printing mode; in any other mode its handler is removed.
void QVXControllerActions::applyMenuValidation()
{
    if (!m_menuActions)
        return;
    if (validateMenuItem(kOpenAddressBookAction))
        m_menuActions->setHandler(kOpenAddressBookAction, [this](const QVMenuItem &) { openAddressBook(); });
    else
        m_menuActions->removeHandler(kOpenAddressBookAction);
}

void QVXControllerActions::swapMainViews()
{
    m_modes.swapMainViews();
    modesChanged();
}

void QVXControllerActions::swapMode()
{
    // With no stampMode hook the mode counts as 1, so the rolls hook is chosen; any other mode
    // chooses the sheets hook.
    const int mode = m_hooks.stampMode ? m_hooks.stampMode() : 1;
    call(mode == 1 ? m_hooks.chooseRolls : m_hooks.chooseSheets);
    modesChanged();
}

void QVXControllerActions::openAddressBook()
{
    // Repeats the menu validation, so a call reaching here by another path in a non-standard mode
    // is ignored. The main window comes to the front before its drawer is toggled.
    if (m_modes.currentPrintingMode() != QVStandardPrintingMode)
        return;
    m_views.makeMainWindowKeyAndFront();
    call(m_hooks.toggleAddressDrawer);
}

void QVXControllerActions::showKIVOQuickStamps() { call(m_hooks.showQuickPrintPanel); }

QList<QVDockMenuItem> QVXControllerActions::dockMenuItems() const
{
    // At least three quick-print amounts are needed. With fewer, or with no hook, the dock menu is
    // empty, and only the first three amounts are used.
    const QList<Decimal> postage = m_hooks.quickPrintPostage ? m_hooks.quickPrintPostage() : QList<Decimal>();
    if (postage.size() < 3)
        return {};
    return ::dockMenuItems(m_delegate.isStampsEdition(), m_hooks.stampMode ? m_hooks.stampMode() : 1, postage.at(0),
                           postage.at(1), postage.at(2));
}

void QVXControllerActions::installTrayMenu()
{
    // The tray is created once, and only for the stamps edition. Its callbacks call back into this
    // object, so each update reads fresh dock items.
    if (m_tray || !m_delegate.isStampsEdition())
        return;
    m_tray = std::make_unique<QVStampsTrayMenu>([this] { return dockMenuItems(); },
                                                [this](const QString &action) {
                                                    if (m_hooks.performQuickPrint)
                                                        m_hooks.performQuickPrint(action);
                                                });
    m_tray->update();
}

// ---- Postage and the account ------------------------------------------------------

void QVXControllerActions::readFromDefaults()
{
    if (m_hooks.setUsePostageChecked)
        m_hooks.setUsePostageChecked(defaults().boolForKey(QVUsePostageDefaultsKey));
}

void QVXControllerActions::usePostageItemChosen(bool fromUsePostageItem)
{
    // Only the use-postage item toggles the setting; any other sender is ignored. Example: a
    // stored true becomes false and is saved, the remind-box reminder is shown, and the main
    // window is updated.
    if (!fromUsePostageItem)
        return;
    const bool usePostage = !defaults().boolForKey(QVUsePostageDefaultsKey);
    defaults().setBool(usePostage, QVUsePostageDefaultsKey);
    if (!usePostage)
        m_delegate.infoAlertForKey(QVUsePostageReminderKey, true);
    call(m_hooks.updateMainWindow);
}

void QVXControllerActions::showProgress(const QString &text) { m_delegate.setProgressTextString(text); }

void QVXControllerActions::hideProgress() { m_delegate.hideProgressPanel(); }

bool QVXControllerActions::isAutomation() { return m_delegate.isAutomation(); }

void QVXControllerActions::refreshAccountInformation() { m_delegate.refreshAccountInfo(); }

QDateTime QVXControllerActions::now()
{
    // Uses the delegate's clock hook, so a fixed clock set in tests applies here too; without the
    // hook it is the system time.
    const QVXControllerHooks &hooks = m_delegate.hooks();
    return hooks.now ? hooks.now() : QDateTime::currentDateTime();
}

// ---- Validation -------------------------------------------------------------------

bool QVXControllerActions::validateMenuItem(const QString &action) const
{
    if (action == kOpenAddressBookAction)
        return m_modes.currentPrintingMode() == QVStandardPrintingMode;
    return true;
}

bool QVXControllerActions::validateToolbarItem(const QString &identifier) const
{
    // The printer cannot be chosen in Tessaro printing mode.
    if (identifier == ToolbarItem::ChoosePrinter)
        return m_modes.currentPrintingMode() != QVTessaroPrintingMode;
    return true;
}

// ---- Joining ----------------------------------------------------------------------

void QVXControllerActions::registerActions(QVMenuActions &actions)
{
    const auto on = [&actions](const QString &action, std::function<void(const QVMenuItem &)> handler) {
        actions.setHandler(action, std::move(handler));
    };
    on(QStringLiteral("showLabels:"), [this](const QVMenuItem &) { showLabels(); });
    on(QStringLiteral("showTessaro:"), [this](const QVMenuItem &) { showTessaro(); });
    on(QStringLiteral("swapMainViews:"), [this](const QVMenuItem &) { swapMainViews(); });
    on(QStringLiteral("swapMode:"), [this](const QVMenuItem &) { swapMode(); });
    on(QStringLiteral("showKIVOQuickStamps:"), [this](const QVMenuItem &) { showKIVOQuickStamps(); });
    on(QStringLiteral("usePostageItemChosen:"),
       [this](const QVMenuItem &item) { usePostageItemChosen(item.identifier == QVUsePostageMenuItemIdentifier); });
    on(QStringLiteral("showBuyPostagePanel:"), [this](const QVMenuItem &) { showBuyPostagePanel(); });
    on(QStringLiteral("showChangePasswordPanel:"), [this](const QVMenuItem &) { showChangePasswordPanel(); });
    on(QStringLiteral("showAccountStatusPanel:"), [this](const QVMenuItem &) { showAccountStatusPanel(); });
    on(QStringLiteral("showDateCorrectionPanel:"), [this](const QVMenuItem &) { showDateCorrectionPanel(); });
    on(QStringLiteral("showTolvaneWizard:"), [this](const QVMenuItem &) { showTolvaneWizard(); });
    // A menu item is no control.
    on(QStringLiteral("refreshTolvaneStatus:"),
       [this](const QVMenuItem &) { refreshTolvaneStatus(QVRefreshSender::Other); });
    // The pointer is stored after the handlers are set, and applyMenuValidation keeps using it on
    // later mode changes. The menu actions object must therefore stay alive as long as modes can
    // change.
    m_menuActions = &actions;
    applyMenuValidation();
}

void QVXControllerActions::joinLaunchHooks(QVXControllerHooks &hooks)
{
    // Wraps an earlier hook so it runs first, skipping it when empty, and then runs this object's
    // step. Hooks assigned after this call replace the wrapper, and calling it twice runs each
    // step twice.
    const auto after = [](std::function<void()> before, std::function<void()> then) {
        return [before = std::move(before), then = std::move(then)] {
            if (before)
                before();
            then();
        };
    };
    hooks.setPrintingMode = [before = hooks.setPrintingMode, this](const QString &mode) {
        if (before)
            before(mode);
        // A stored mode that is neither of the two (or none) is the labels.
        setCurrentPrintingMode(mode == QVTessaroPrintingMode ? QVTessaroPrintingMode : QVStandardPrintingMode);
    };
    hooks.showTessaro = after(hooks.showTessaro, [this] { showTessaro(); });
    hooks.scaleWasAdded = after(hooks.scaleWasAdded, [this] { scaleWasAdded(); });
    hooks.scaleWasRemoved = after(hooks.scaleWasRemoved, [this] { scaleWasRemoved(); });
    hooks.readFromDefaults = after(hooks.readFromDefaults, [this] { readFromDefaults(); });
}

// ---- The delegate as the libraries' host ------------------------------------------

namespace {

// m_actions may be null; then the labels, Tolvane status, buy-postage and wizard requests do
// nothing. Window requests whose hook is empty also do nothing.
class DelegatePrintFlowHost final : public QVPrintFlowHost
{
public:
    DelegatePrintFlowHost(QVXController &delegate, QVXControllerActions *actions, QVDelegateHostWindows windows)
        : m_delegate(delegate), m_actions(actions), m_windows(std::move(windows))
    {}

    void setProgressTextString(const QString &text) override { m_delegate.setProgressTextString(text); }
    void hideProgressPanel() override { m_delegate.hideProgressPanel(); }
    std::optional<QString> progressText() override { return m_delegate.progressText(); }
    bool isAutomation() override { return m_delegate.isAutomation(); }
    void setAutomation(bool on) override { m_delegate.setAutomation(on); }
    bool validateVersionForPrinting() override
    {
        const std::function<bool()> &check = m_delegate.hooks().validateVersionForPrinting;
        // With no version check installed, printing is allowed.
        return !check || check();
    }
    void showLabels() override
    {
        if (m_actions)
            m_actions->showLabels();
    }
    void refreshTolvaneStatus() override
    {
        if (m_actions)
            m_actions->refreshTolvaneStatus(QVRefreshSender::Other);
    }
    void launchURL(const QUrl &url) override
    {
        // An installed openURL hook replaces the base class's opening of the URL.
        if (m_delegate.hooks().openURL)
            m_delegate.hooks().openURL(url);
        else
            QVPrintFlowHost::launchURL(url);
    }
    QString appSupportFolderPath() override { return QVXController::appSupportFolderPath(); }
    QString labelArchiveFolder() override { return QVXController::labelArchiveFolder(); }
    QString pathForSupportFileWithName(const QString &name) override
    {
        return QVXController::pathForSupportFileWithName(name);
    }
    int infoAlertForKey(const QString &key, const QString &defaultButton, const QString &alternateButton,
                        bool remindBox) override
    {
        // No arguments are passed, so the alert body gets no fill-in values.
        return m_delegate.infoAlertForKey(key, defaultButton, alternateButton, remindBox);
    }
    void showBuyPostagePanel() override
    {
        if (m_actions)
            m_actions->showBuyPostagePanel();
    }
    void showTolvaneWizard() override
    {
        if (m_actions)
            m_actions->showTolvaneWizard();
    }
    void showDateCorrectionSheet() override { call(m_windows.showDateCorrectionSheet); }
    void showPostageCorrectionSheetForShipment(const QVShipment &shipment) override
    {
        if (m_windows.showPostageCorrectionSheetForShipment)
            m_windows.showPostageCorrectionSheetForShipment(shipment);
    }
    void setShipmentStatusMenuState(std::optional<int> tag) override
    {
        if (m_windows.setShipmentStatusMenuState)
            m_windows.setShipmentStatusMenuState(tag);
    }
    void showPrinterSetup() override { call(m_windows.showPrinterSetup); }
    void showWebStores() override { call(m_windows.showWebStores); }
    void showScaleSetup() override { call(m_windows.showScaleSetup); }
    void showAboutBox() override { call(m_windows.showAboutBox); }
    // Without the agreement's window the terms are not agreed to.
    bool agreeToInsuranceTerms() override
    {
        return m_windows.agreeToInsuranceTerms && m_windows.agreeToInsuranceTerms();
    }

private:
    static void call(const std::function<void()> &operation)
    {
        if (operation)
            operation();
    }

    QVXController &m_delegate;
    QVXControllerActions *m_actions;
    QVDelegateHostWindows m_windows;
};

} // namespace

// The host keeps a reference to the delegate, so the delegate must outlive every use of the
// installed host.
void registerDelegatePrintFlowHost(QVXController &delegate, QVXControllerActions *actions,
                                   QVDelegateHostWindows windows)
{
    setPrintFlowHost(std::make_shared<DelegatePrintFlowHost>(delegate, actions, std::move(windows)));
}
