/*
 * Builds the menu actions and window controllers of the running program, puts a menu bar on the
 * main window, and keeps its check marks in step with the printing mode and the delivery status.
 * The constructor fills one action table with handlers and registers the factories of the printer
 * and scale set-up windows. installOn then builds the QVMenuBar from that table, and the two
 * check-mark setters do nothing until it has. QVWidgetWindowController makes its widget on first
 * use. wireUpdaterAndMenus wraps the hooks as they stand when it is called, so a hook set later
 * replaces its wrapper.
 */
#include "app/shell/QVApplicationMenus.h"

#include "app/shell/LaunchServices.h"
#include "app/shell/QVPrintingModes.h"
#include "app/shell/QVUpdater.h"
#include "app/windows/QVWebPages.h"
#include "automation/QVGlimraAutomation.h"
#include "devices/setup/QVScaleSetupController.h"
#include "devices/setup/QVScaleSetupWindow.h"
#include "platform/Bundle.h"
#include "printing/setup/QVPrinterSetupWindow.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QWidget>

QVApplicationMenus::QVApplicationMenus(QVUpdater &updater, std::function<bool()> inStampMode)
{
    registerStandardActions(m_actions);
    registerWebPageActions(m_actions);
    registerWindowActions(m_actions, m_windows, std::move(inStampMode));
    m_actions.setHandler(QStringLiteral("checkForUpdates:"),
                         [&updater](const QVMenuItem &) { updater.checkForUpdates(); });
    m_actions.setHandler(QStringLiteral("openFileForXMLProcessing:"),
                         [](const QVMenuItem &) { openFileForXMLProcessing([] { return automationServices(); }); });

    // The windows of this build.
    m_windows.registerFactory(QVPrinterSetupControllerName, [] {
        // The printer set-up window is a shared one, so its controller is made with ownsWindow
        // false and never deletes it; the scale window is made new for its controller and deleted
        // with it.
        return std::make_shared<QVWidgetWindowController>([] { return &QVPrinterSetupWindow::sharedWindow(); }, false);
    });
    m_windows.registerFactory(QVScaleSetupControllerName, [] {
        auto scale = std::make_shared<QVWidgetWindowController>(
            [] { return new QVScaleSetupWindow(QVScaleSetupController::sharedController()); });
        // "tareScale:" is answered by this controller's own performAction, not by the menu action
        // table.
        scale->setActionHandler(QStringLiteral("tareScale:"),
                                [] { QVScaleSetupController::sharedController().tareScale(); });
        return scale;
    });
}

QVApplicationMenus::~QVApplicationMenus() = default;

void QVApplicationMenus::installOn(QMainWindow *window)
{
    // A second call keeps the first bar. The edition's menu is chosen here, so
    // useStampsEditionMenu must come before this call. m_menuBar is a QPointer parented to the
    // window, so it empties when that window goes and a new window can take a bar.
    if (!window || m_menuBar)
        return;
    QVMenuBarModel model = m_stampsEdition ? kivoMenu(Bundle::bundleName()) : mainMenu();
    m_menuBar = new QVMenuBar(window->menuBar(), std::move(model), m_actions, window);
}

void QVApplicationMenus::setPrintingMode(const QString &mode)
{
    if (!m_menuBar)
        return;
    if (QVMenuItem *modeMenu = findMenuItem(m_menuBar->model(), QVModeMenuIdentifier)) {
        // Tag 1 is the stamps item and tag 0 the labels item; any mode string other than
        // QVTessaroPrintingMode checks labels.
        checkOnlyItemWithTag(*modeMenu, mode == QVTessaroPrintingMode ? 1 : 0);
        m_menuBar->updateCheckMarks();
    }
}

void QVApplicationMenus::setShipmentStatusMenuState(std::optional<int> tag)
{
    if (!m_menuBar)
        return;
    if (QVMenuItem *statusMenu = findMenuItem(m_menuBar->model(), QVShipmentStatusMenuIdentifier)) {
        // The model item is changed first, and updateCheckMarks then copies it to the QActions;
        // without that call the shown checks would stay as they were.
        checkOnlyItemWithTag(*statusMenu, tag);
        m_menuBar->updateCheckMarks();
    }
}

QVWidgetWindowController::QVWidgetWindowController(std::function<QWidget *()> makeWindow, bool ownsWindow)
    : m_makeWindow(std::move(makeWindow)), m_ownsWindow(ownsWindow)
{}

QVWidgetWindowController::~QVWidgetWindowController()
{
    // m_window is a QPointer, so a widget already deleted elsewhere leaves nullptr here and
    // nothing is deleted twice.
    if (m_ownsWindow)
        delete m_window;
}

QWidget *QVWidgetWindowController::window()
{
    // A factory that returns nullptr leaves m_window empty, and the next call tries it again.
    if (!m_window && m_makeWindow)
        m_window = m_makeWindow();
    return m_window;
}

void QVWidgetWindowController::showWindow()
{
    if (QWidget *shown = window()) {
        shown->show();
        shown->raise();
        shown->activateWindow();
    }
}

void QVWidgetWindowController::centerWindow()
{
    QWidget *centred = window();
    // No window, or one not yet on a screen, is left where it is. Example: a 400×300 frame on an
    // available area of 1920×1040 at the origin is centred on (960, 520), so it moves to about
    // (760, 370).
    const QScreen *screen = centred ? centred->screen() : nullptr;
    if (!screen)
        return;
    QRect frame = centred->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    centred->move(frame.topLeft());
}

bool QVWidgetWindowController::performAction(const QString &action)
{
    const auto handler = m_handlers.constFind(action);
    // An action with no handler runs nothing and answers false.
    if (handler == m_handlers.cend())
        return false;
    (*handler)();
    return true;
}

void QVWidgetWindowController::setActionHandler(const QString &action, std::function<void()> handler)
{
    // QHash::insert replaces a handler already set for the same action.
    m_handlers.insert(action, std::move(handler));
}

void wireUpdaterAndMenus(QVXControllerHooks &hooks, QVUpdater &updater, QVApplicationMenus &menus,
                         QMainWindow *&mainWindow)
{
    hooks.useStampsEditionMenu = [&menus] { menus.useStampsEditionMenu(); };
    hooks.setUpUpdater = [&updater] { updater.startAutomaticChecks(); };
    // The earlier hook is captured by value now, so the original loader runs first and sets
    // mainWindow. The reference is read only when the hook runs, so the bar goes on the window
    // just loaded.
    hooks.loadMainWindow = [load = hooks.loadMainWindow, &menus, &mainWindow] {
        if (load)
            load();
        menus.installOn(mainWindow);
    };
    hooks.setPrintingMode = [setMode = hooks.setPrintingMode, &menus](const QString &mode) {
        if (setMode)
            setMode(mode);
        menus.setPrintingMode(mode);
    };
    // Does nothing while no main window is loaded.
    hooks.addJunkToWindowTitle = [&updater, &mainWindow] {
        if (mainWindow)
            mainWindow->setWindowTitle(updater.addJunkToWindowTitle(mainWindow->windowTitle()));
    };
}
