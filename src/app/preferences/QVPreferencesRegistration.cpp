/*
 * Registers the preferences window with the menus so that it is built only when first asked for,
 * and links the favorites menu to its Favorites pane. The first overload installs a factory under
 * QVPreferencesControllerName. Each call of that factory makes a window controller whose widget
 * factory creates a QVPreferencesController on the standard user defaults and puts a
 * QVPreferencesWindow over it. The same window controller answers "switchToFavoritesView:" by
 * switching that window's pane. "editFavorites:" looks the controller up, shows its window and
 * then performs that action. The second overload fills the services from the delegate and the
 * main-window getter, then calls the first.
 */
#include "app/preferences/QVPreferencesRegistration.h"

#include "app/mainwindow/MasterController.h"
#include "app/shell/QVApplicationMenus.h"
#include "app/preferences/QVFavorites.h"
#include "app/preferences/QVPreferencesWindow.h"
#include "app/shell/QVXController.h"
#include "platform/UserDefaults.h"

namespace {

const QString kSwitchToFavorites = QStringLiteral("switchToFavoritesView:");

} // namespace

void registerPreferencesWindow(QVWindowControllers &windows, QVMenuActions &actions,
                               QVPreferencesWindowServices services)
{
    windows.registerFactory(QVPreferencesControllerName, [services] {
        auto controller = std::make_shared<QVWidgetWindowController>([services]() -> QWidget * {
            auto prefs =
                std::make_shared<QVPreferencesController>(UserDefaults::standardUserDefaults(), services.infoAlert);
            std::function<QString(const QVariantMap &)> describe = services.describe;
            // With no describe service, favorites are described as for a domestic delivery, which
            // is what the false passed to descriptionFromSettings selects.
            if (!describe)
                describe = [](const QVariantMap &settings) {
                    return QVFavorites::descriptionFromSettings(settings, false);
                };
            auto *window = new QVPreferencesWindow(std::move(prefs), std::move(describe));
            window->setObjectName(QStringLiteral("Preferences"));
            return window;
        });
        // The handler holds only a weak pointer: a shared one captured in the controller's own
        // handler would keep the controller alive through itself. Once the controller is gone, or
        // its window is not a QVPreferencesWindow, the action does nothing.
        std::weak_ptr<QVWidgetWindowController> weak = controller;
        controller->setActionHandler(kSwitchToFavorites, [weak] {
            if (const auto shown = weak.lock())
                if (auto *window = dynamic_cast<QVPreferencesWindow *>(shown->window()))
                    window->switchToPane(QVPreferencesController::Pane::Favorites);
        });
        return controller;
    });
    QVWindowControllers *registered = &windows;
    actions.setHandler(QStringLiteral("editFavorites:"), [registered](const QVMenuItem &) {
        // Nothing happens when no controller is registered under the name. The window is shown
        // before the pane switch is performed, and the switch's handler reaches the window through
        // window().
        if (const auto prefs = registered->controller(QVPreferencesControllerName)) {
            prefs->showWindow();
            prefs->performAction(kSwitchToFavorites);
        }
    });
}

void registerPreferencesWindow(QVApplicationMenus &menus, QVXController &delegate,
                               std::function<MasterController *()> mainController)
{
    QVPreferencesWindowServices services;
    services.infoAlert = [application = &delegate](const QString &key, bool remindBox) {
        return application->infoAlertForKey(key, remindBox);
    };
    services.describe = [mainController = std::move(mainController)](const QVariantMap &settings) {
        // The main controller is asked again on every description. While it is absent (no getter,
        // or the getter returns null), the domestic-delivery description is used.
        if (MasterController *master = mainController ? mainController() : nullptr)
            return master->favoriteDescription(settings);
        return QVFavorites::descriptionFromSettings(settings, false);
    };
    registerPreferencesWindow(menus.windows(), menus.actions(), std::move(services));
}
