/*
 * Registers the factories that build the account panels' window controller and the preferences
 * window controller, and gives the account status a wizard factory. All three factories close over
 * one shared AccountPanels, so every controller they make drives the same TolvaneGUIController and
 * view. That controller and view are built lazily on the first panels() call, and awakeFromNib
 * runs only when the first AccountPanelsWindowController is made. joinAccountActions maps delegate
 * actions onto performAction of whatever panels controller the registry returns when the action
 * fires. TolvaneWizardSession owns a wizard controller and its window, and runs the window modally
 * under a main-thread wait.
 */
#include "app/account/AccountWindowsRegistration.h"

#include "app/windows/KIVOWindows.h"
#include "app/shell/LaunchServices.h"
#include "app/shell/QVXControllerActions.h"
#include "app/account/TolvaneAccountPanels.h"
#include "app/account/TolvaneGUIController.h"
#include "app/account/TolvaneWizardController.h"
#include "platform/MainThreadWaits.h"

namespace {

// The one account panels controller and its view, made on first use; the
// start-up sign-in runs once, when the panels are first asked for as a
// window controller.
struct AccountPanels {
    std::unique_ptr<TolvaneGUIController> controller;
    std::unique_ptr<TolvaneAccountPanelsView> view;
    bool awoken = false;

    TolvaneGUIController &panels()
    {
        // The controller is made before the view because the view takes it by reference. The
        // pointer then handed to the controller stays valid for as long as this struct owns both.
        if (!controller) {
            controller = std::make_unique<TolvaneGUIController>();
            view = std::make_unique<TolvaneAccountPanelsView>(*controller);
            controller->setView(view.get());
        }
        return *controller;
    }
    TolvaneAccountPanelsView &panelsView()
    {
        // Called only for its side effect: it builds the controller and view if they do not exist
        // yet, so the dereference below never meets an empty pointer.
        panels();
        return *view;
    }
    ~AccountPanels()
    {
        // The view member is destroyed before the controller (reverse order of declaration), so
        // the controller is detached from it first.
        if (controller)
            controller->setView(nullptr);
    }
};

class AccountPanelsWindowController final : public QVWindowController
{
public:
    explicit AccountPanelsWindowController(std::shared_ptr<AccountPanels> shared) : m_shared(std::move(shared))
    {
        TolvaneGUIController &panels = m_shared->panels();
        // std::exchange returns the old flag and sets it to true. Only the first controller made
        // from this shared state wakes the panels; later factory calls reuse them as they are.
        if (!std::exchange(m_shared->awoken, true))
            panels.awakeFromNib();
    }
    void showWindow() override { m_shared->panels().showAccountStatusPanel(); }
    void centerWindow() override { centreWindowOnScreen(m_shared->panelsView().statusPanel()); }
    void showPostageCorrection(const QVShipment &shipment)
    {
        m_shared->panels().showPostageCorrectionSheetForShipment(shipment, TolvanePanelWindow::Other);
    }
    // Action names keep their selector form, trailing colon included. An unknown name returns
    // false and does nothing.
    bool performAction(const QString &action) override
    {
        TolvaneGUIController &panels = m_shared->panels();
        if (action == QLatin1String("showAccountStatusPanel:"))
            panels.showAccountStatusPanel();
        else if (action == QLatin1String("showBuyPostagePanel:"))
            panels.showBuyPostagePanel();
        else if (action == QLatin1String("showChangePasswordPanel:"))
            panels.showChangePasswordPanel(TolvanePanelWindow::Other);
        else if (action == QLatin1String("showDateCorrectionPanel:"))
            panels.showDateCorrectionSheetOnWindow(TolvanePanelWindow::Other);
        else
            return false;
        return true;
    }

private:
    std::shared_ptr<AccountPanels> m_shared;
};

class KIVOPreferencesWindowController final : public QVWindowController
{
public:
    // Members are initialised in declaration order: m_shared first, so m_controller can be made
    // from the shared panels, then m_window, which takes m_controller.
    explicit KIVOPreferencesWindowController(std::shared_ptr<AccountPanels> shared)
        : m_shared(std::move(shared)), m_controller(m_shared->panels()),
          m_window(std::make_unique<KIVOPreferencesWindow>(m_controller))
    {
        m_controller.setView(m_window.get());
        m_shared->panelsView().setWindow(TolvanePanelWindow::StampsPreferences, m_window.get());
    }
    // The destructor body runs before any member is destroyed, so the controller is detached while
    // the window still exists.
    ~KIVOPreferencesWindowController() override { m_controller.setView(nullptr); }
    void showWindow() override { m_controller.showWindow(); }
    void centerWindow() override { centreWindowOnScreen(m_window.get()); }

private:
    std::shared_ptr<AccountPanels> m_shared;
    KIVOPreferencesController m_controller;
    std::unique_ptr<KIVOPreferencesWindow> m_window;
};

} // namespace

TolvaneWizardSession::TolvaneWizardSession(TolvaneGUIController &panels, TolvaneAccountPanelsView &panelsView)
    : m_controller(std::make_unique<TolvaneWizardController>(panels)), m_panelsView(panelsView)
{
    // The window is held by a raw pointer and released by deleteLater in the destructor, not
    // deleted at once.
    m_window = new TolvaneWizardWindow(*m_controller);
    m_controller->setView(m_window);
    m_panelsView.setWindow(TolvanePanelWindow::Wizard, m_window);
}

TolvaneWizardSession::~TolvaneWizardSession()
{
    m_controller->setView(nullptr);
    // Released from the status refresh's callback while the window may
    // still be on the stack of its own close; until it is deleted it no
    // longer reaches the controller.
    m_window->releaseController();
    m_window->deleteLater();
}

void TolvaneWizardSession::runModal(std::function<void()> didClose)
{
    // windowDidLoad runs before centring and exec, so the window is set up before it is placed and
    // shown.
    m_controller->windowDidLoad();
    centreWindowOnScreen(m_window);
    // A wait of the main thread: work that arrives meanwhile waits for it.
    const MainThreadWait wait;
    // exec blocks until the window closes. didClose runs only afterwards, and only if one was
    // given.
    m_window->exec();
    if (didClose)
        didClose();
}

void registerAccountWindows(QVWindowControllers &windows, QVAccountStatus &accountStatus)
{
    // One AccountPanels is shared by the three factories below. It lives as long as any factory or
    // controller holding it.
    const auto shared = std::make_shared<AccountPanels>();
    windows.registerFactory(QVAccountPanelsControllerName,
                            [shared] { return std::make_shared<AccountPanelsWindowController>(shared); });
    windows.registerFactory(QVKIVOPreferencesControllerName,
                            [shared] { return std::make_shared<KIVOPreferencesWindowController>(shared); });
    accountStatus.setWizardFactory(
        [shared] { return std::make_shared<TolvaneWizardSession>(shared->panels(), shared->panelsView()); });
    KIVOAboutBoxController::setViewFactory(makeKIVOAboutBoxView);
}

void joinAccountActions(QVDelegateActionHooks &actions, QVXControllerHooks &launch, QVWindowControllers &windows)
{
    // Each action gets its own closure, and the controller is looked up every time the closure
    // runs; when none is returned nothing happens. The closures hold `windows` by reference, so
    // the registry must outlive them.
    const auto perform = [&windows](const QString &action) {
        return [&windows, action] {
            if (const auto panels = windows.controller(QVAccountPanelsControllerName))
                panels->performAction(action);
        };
    };
    actions.showBuyPostagePanel = perform(QStringLiteral("showBuyPostagePanel:"));
    actions.showChangePasswordPanel = perform(QStringLiteral("showChangePasswordPanel:"));
    actions.showAccountStatusPanel = perform(QStringLiteral("showAccountStatusPanel:"));
    actions.showDateCorrectionPanel = perform(QStringLiteral("showDateCorrectionPanel:"));
    // Only looks the panels controller up by name and discards the result.
    launch.createAccountPanels = [&windows] { windows.controller(QVAccountPanelsControllerName); };
}

void showPostageCorrectionForShipment(QVWindowControllers &windows, const QVShipment &shipment)
{
    // dynamic_cast yields null when no controller is returned or it is of another type; nothing is
    // shown then.
    if (auto *panels =
            dynamic_cast<AccountPanelsWindowController *>(windows.controller(QVAccountPanelsControllerName).get()))
        panels->showPostageCorrection(shipment);
}
