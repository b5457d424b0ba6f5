#pragma once
// Everything the running program registers, in one place: the process-wide
// services before the application delegate exists (dialogs, defaults,
// pricing, the server clients, the mailing log, printing), and the windows
// and services that need the delegate's own objects (account windows,
// preferences, customs, the print flow's host). main() and the tests of the
// assembled program call these same functions, so the two cannot drift apart.
#include <functional>

class MasterController;
class QVApplicationMenus;
class QVXController;
struct QVDelegateWiring;

// The services of the whole process, in the order they depend on each other.
// installWebPages installs the web-page windows (Qt WebEngine, a plug-in of
// the program loaded with the first window); tests leave it empty.
void registerProgramServices(const std::function<void()> &installWebPages = {});

// The windows and services joined to the delegate, its menus and the main
// window; called by the DesktopApplication once the delegate and its menus
// exist. mainController answers the main window's controller whenever it is
// asked (none before the main window is loaded or after it went); the
// windows and services keep that function, never the window itself.
void registerProgramWindows(QVXController &controller, QVApplicationMenus &menus, QVDelegateWiring &delegateActions,
                            std::function<MasterController *()> mainController);

// Undoes what registerProgramWindows registered that outlives the windows
// (the print flow's host, the customs services).
void unregisterProgramWindows();
