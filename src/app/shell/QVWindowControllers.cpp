/*
 * Keeps window controllers by name, made on first request from registered factories, and wires the
 * menu actions that show those windows or forward actions to them. controller() returns a kept
 * controller or makes and keeps one; setController replaces or drops it. registerWindowActions
 * installs handlers that hold a raw pointer to the controllers, so that object must outlive the
 * handlers. A missing controller or an unanswered action is only written to the log with qInfo;
 * the user is told nothing.
 */
#include "app/shell/QVWindowControllers.h"

#include "app/shell/QVMenus.h"
#include "platform/UserDefaults.h"
#include "services/QVServicesDefaultsKeys.h"

#include <QDebug>

namespace {

// A frame counts as saved when the default "NSWindow Frame <name>" holds any value; an empty
// autosave name never has one, so such a window is centered on its first showing.
bool hasSavedFrame(const QString &autosaveName)
{
    return !autosaveName.isEmpty() &&
        !UserDefaults::standardUserDefaults().objectForKey(savedFrameDefaultsKey(autosaveName)).isNull();
}

std::shared_ptr<QVWindowController> controllerOrSay(QVWindowControllers &controllers, const QString &name)
{
    std::shared_ptr<QVWindowController> controller = controllers.controller(name);
    if (!controller)
        qInfo().noquote() << QStringLiteral("Not wired: the window of %1.").arg(name);
    return controller;
}

void forward(QVWindowControllers &controllers, const QString &name, const QString &action)
{
    // A missing controller logs "Not wired"; a present one that returns false from performAction
    // logs that it does not answer.
    if (const auto controller = controllerOrSay(controllers, name); controller && !controller->performAction(action))
        qInfo().noquote() << QStringLiteral("%1 does not answer %2.").arg(name, action);
}

} // namespace

void QVWindowControllers::registerFactory(const QString &name, Factory factory)
{
    // Inserting replaces an earlier factory of the same name, but a controller already made by the
    // old factory stays kept.
    m_factories.insert(name, std::move(factory));
}

std::shared_ptr<QVWindowController> QVWindowControllers::controller(const QString &name)
{
    if (const auto kept = m_controllers.constFind(name); kept != m_controllers.cend())
        return *kept;
    const auto factory = m_factories.constFind(name);
    if (factory == m_factories.cend())
        return nullptr;
    // A null result is not kept, so the next request calls the factory again.
    std::shared_ptr<QVWindowController> made = (*factory)();
    if (made)
        m_controllers.insert(name, made);
    return made;
}

void QVWindowControllers::setController(const QString &name, std::shared_ptr<QVWindowController> controller)
{
    // Passing null drops the kept controller, so the next controller() call makes a fresh one from
    // the factory.
    if (controller)
        m_controllers.insert(name, std::move(controller));
    else
        m_controllers.remove(name);
}

// Example: autosave name "Log" gives the key "NSWindow Frame Log".
QString savedFrameDefaultsKey(const QString &autosaveName) { return QStringLiteral("NSWindow Frame ") + autosaveName; }

void registerWindowActions(QVMenuActions &actions, QVWindowControllers &controllers, std::function<bool()> inStampMode)
{
    // The first-time steps happen once per process, as the window does.
    auto shownOnce = std::make_shared<QHash<QString, bool>>();
    QVWindowControllers *windows = &controllers;

    actions.setHandler(QStringLiteral("showPostageLog:"), [windows, shownOnce](const QVMenuItem &) {
        const auto log = controllerOrSay(*windows, QVMailingLogControllerName);
        if (!log)
            return;
        if (!shownOnce->value(QVMailingLogControllerName)) {
            shownOnce->insert(QVMailingLogControllerName, true);
            if (!hasSavedFrame(log->frameAutosaveName()))
                log->centerWindow();
        }
        log->showWindow();
    });
    actions.setHandler(QStringLiteral("showPreferences:"), [windows](const QVMenuItem &) {
        // The edition is read on each use, so changing the default switches which preferences
        // window opens.
        const bool stamps = UserDefaults::standardUserDefaults().boolForKey(QVKivoStampsVersionDefaultsKey);
        if (const auto prefs =
                controllerOrSay(*windows, stamps ? QVKIVOPreferencesControllerName : QVPreferencesControllerName))
            prefs->showWindow();
    });
    actions.setHandler(QStringLiteral("changeFont:"), [windows](const QVMenuItem &) {
        forward(*windows, QVPreferencesControllerName, QStringLiteral("changeFont:"));
    });
    actions.setHandler(QStringLiteral("showPrinterSetup:"), [windows, shownOnce, inStampMode](const QVMenuItem &) {
        // In stamp mode the printer setup is not shown; without an inStampMode function it always
        // is.
        if (inStampMode && inStampMode())
            return;
        const auto setup = controllerOrSay(*windows, QVPrinterSetupControllerName);
        if (!setup)
            return;
        if (!shownOnce->value(QVPrinterSetupControllerName)) {
            shownOnce->insert(QVPrinterSetupControllerName, true);
            // The autosave name is set on the first showing, before the saved-frame check that
            // uses the same name.
            setup->setFrameAutosaveName(QVPrinterSetupFrameAutosaveName);
            if (!hasSavedFrame(QVPrinterSetupFrameAutosaveName))
                setup->centerWindow();
        }
        setup->showWindow();
    });
    actions.setHandler(QStringLiteral("showScaleSetup:"), [windows](const QVMenuItem &) {
        if (const auto scale = controllerOrSay(*windows, QVScaleSetupControllerName))
            scale->showWindow();
    });
    actions.setHandler(QStringLiteral("tareScale:"), [windows](const QVMenuItem &) {
        forward(*windows, QVScaleSetupControllerName, QStringLiteral("tareScale:"));
    });
    actions.setHandler(QStringLiteral("showWebStores:"), [windows](const QVMenuItem &) {
        if (const auto stores = controllerOrSay(*windows, QVWebStoreControllerName))
            stores->showWindow();
    });
    // The menu's "importFlatFile:" is forwarded to the master controller under another action
    // name, "addressBookImport:".
    actions.setHandler(QStringLiteral("importFlatFile:"), [windows](const QVMenuItem &) {
        forward(*windows, QVMasterControllerName, QStringLiteral("addressBookImport:"));
    });
    actions.setHandler(QStringLiteral("newPackage:"), [windows](const QVMenuItem &) {
        forward(*windows, QVMasterControllerName, QStringLiteral("newPackage:"));
    });
    actions.setHandler(QStringLiteral("toggleDebugLogging:"), [](const QVMenuItem &) {});
}
