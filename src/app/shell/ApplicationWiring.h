#pragma once
// The running program: the application delegate with the real answers to its
// hooks (rate engine and country files, the reachability of the
// address-correction host, the shared clients, the updater, the main window
// with its menu bar, the mailing log, the scales, the process itself), the
// progress panel, the overlays, the menu actions and the secondary windows.
#include "app/shell/LaunchServices.h"
#include "app/shell/QVXControllerViews.h"
#include "platform/RemoteRequests.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMainWindow;

class QVApplicationMenus;
class QVScriptingBus;
class QVUpdater;
class QVURLHandler;
class QVURLHandlerHookHost;
class QVXController;
class QtScheduler;
class LazyProgressPanel;
class OverlayWindows;
class StampWindow;

// The host whose reachability decides whether the program may start: the
// address-correction service's, that is the host its client sends to (the
// user default QVGLZServerAddressDefaultsKey on the older direct route, QVGLZUseV1DefaultsKey;
// otherwise the label server's host). No vendor host is known to this build:
// without the setting the host is empty, which is never reachable. A scheme
// or port in the setting is left out.
QString addressCorrectionServiceHost();

// The page the announcement shows to those coming from an old build, at the
// update feed's host.
QUrl announcementPageURL();

class DesktopApplication
{
public:
    // Needs the QApplication.
    DesktopApplication();
    ~DesktopApplication();
    DesktopApplication(const DesktopApplication &) = delete;
    DesktopApplication &operator=(const DesktopApplication &) = delete;

    // The delegate's callbacks: the first part now, the launch on the first
    // pass of the event loop; the quit when the event loop ends.
    void start();
    // A request the program was started with (a URL, a file, a Services
    // entry), carried out once the launch has ended.
    void setLaunchRequest(const RemoteFrame &request) { m_launchRequest = request; }
    // Called once before the launch makes its first window.
    void setBeforeFirstWindow(std::function<void()> call);
    // Called once the launch's main window is on the screen (first drawn),
    // before the launch's own work that waits for it; dropped when the launch
    // ends without it.
    void setAfterMainWindowShown(std::function<void()> call) { afterMainWindowShows(std::move(call)); }

    QVXController &controller() { return *m_controller; }
    QMainWindow *mainWindow() const { return m_mainWindow; }
    QVApplicationMenus &menus() { return *m_menus; }
    // The stamp window (made on first use of the stamp mode).
    StampWindow &stampWindow() { return *m_stampWindow; }
    QVUpdater &updater() { return *m_updater; }

private:
    QVXControllerHooks hooks();
    void loadMainWindow();
    // Work of the launch that waits on an optional server (the zone-chart
    // date check and the charts asked for ahead of need, the update check):
    // asked for at its step of the launch,
    // carried out in that order once the launch has shown the main window,
    // with background requests (the window answers meanwhile).
    void afterMainWindowShows(std::function<void()> call) { m_afterLaunch.push_back(std::move(call)); }
    void runAfterLaunch();

    std::shared_ptr<QtScheduler> m_scheduler;
    std::unique_ptr<QVXController> m_controller;
    std::unique_ptr<LazyProgressPanel> m_progressPanel;
    std::unique_ptr<OverlayWindows> m_overlays;
    std::unique_ptr<QVUpdater> m_updater;
    std::unique_ptr<QVApplicationMenus> m_menus;
    // The stamp window: its view is the main window's content in the stamp
    // mode; released after the main window, before the menus.
    std::unique_ptr<StampWindow> m_stampWindow;
    // The delegate's actions joined to the main window and the menus.
    QVDelegateWiring m_delegateActions;
    std::unique_ptr<QVURLHandlerHookHost> m_urlHost;
    std::unique_ptr<QVURLHandler> m_urlHandler;
    std::optional<RemoteFrame> m_launchRequest;
    std::vector<std::function<void()>> m_afterLaunch;
    // Whether the launch has ended with its first window; until then the
    // closing of the last window (a panel of the launch's) ends nothing.
    bool m_launched = false;
    // The scripting commands on the session bus, once the root object is
    // vended (nothing without a session bus).
    std::unique_ptr<QVScriptingBus> m_scriptingBus;
    // The main window (owned; a plain pointer, as the menus' hooks keep a
    // reference to it).
    QMainWindow *m_mainWindow = nullptr;
};
