// The application delegate's actions joined to its modes, the stamp window,
// the account panels and the status refresh: the menus' actions reach them,
// the delegate's mode follows every switch, the address drawer and the
// Choose Printer item only in the standard mode, the use-postage toggle and
// its check mark, and the stamps edition's dock items.
#include "app/shell/QVXControllerActions.h"

#include "app/mainwindow/MasterToolbar.h"
#include "app/shell/QVApplicationMenus.h"
#include "app/shell/QVMenuBar.h"
#include "app/shell/QVUpdater.h"
#include "app/shell/QVMenus.h"
#include "app/shell/QVURLHandler.h"
#include "app/shell/QVXController.h"
#include "app/shell/QVXControllerViews.h"
#include "automation/QVAutomationDefaultsKeys.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "platform/UserDefaults.h"
#include "services/QVServicesDefaultsKeys.h"

#include "LaunchFakes.h"
#include "RecordingDialogs.h"

#include <QMainWindow>
#include <gtest/gtest.h>

using namespace tolvane::test;

namespace {

// Records each view-side effect as a short tag in `calls`, so a test can compare the whole
// sequence with a QStringList literal. switchToView writes "view:stamps" for View::Tessaro and
// "view:labels" for any other view.
class Views : public QVMainViewHost
{
public:
    // Kept in call order and never cleared here; the tests clear it just before the step whose
    // effects they check.
    QStringList calls;
    void switchToView(View view) override { calls << (view == View::Tessaro ? "view:stamps" : "view:labels"); }
    void checkModeMenuItem(int tag) override { calls << QStringLiteral("check:%1").arg(tag); }
    void closeAddressDrawer() override { calls << "closeDrawer"; }
    void updateStampWindowTitle() override { calls << "stampTitle"; }
    void setMainWindowTopLeft(const QPointF &) override { calls << "origin"; }
    void makeMainWindowKeyAndFront() override { calls << "front"; }
    // The flag passed in says which content was showing. In LaunchHooksGoThroughTheModes, a scale
    // added while the labels show gives "scale+:form", and one removed after showTessaro gives
    // "scale-:stamps".
    void scaleWasAdded(bool stamps) override { calls << (stamps ? "scale+:stamps" : "scale+:form"); }
    void scaleWasRemoved(bool stamps) override { calls << (stamps ? "scale-:stamps" : "scale-:form"); }
};

// The postage client: counts its status requests.
class Account : public QVPostageAccount
{
public:
    // Raised only by status(). The refresh test expects 0 after the first menu refresh and 1 after
    // the second.
    int statusRequests = 0;
    // Counts calls to postLastValidStatusResponse. The first refresh from the menu and the host's
    // refreshTolvaneStatus are each expected to raise it to 1.
    int posted = 0;
    // This member and the other reply-returning members answer empty, so this account yields no
    // reply, purchase or refund to act on.
    std::optional<QVPostageReply> lastValidStatusResponse() override { return std::nullopt; }
    void postLastValidStatusResponse() override { ++posted; }
    std::optional<QVPostageReply> status() override
    {
        ++statusRequests;
        return std::nullopt;
    }
    QVRecordedPostagePurchase postageBuyRecorded(qint64, const QVPostageReply &, const QDateTime &) override
    {
        return {}; // nothing sent
    }
    std::optional<QVPostageReply> electronicRefund(qint64) override { return std::nullopt; }
    QString lastErrorDescription() override { return QString(); }
    // Answers that the server test passed, and giveLabelServerCredentials does nothing, so neither
    // step can stop the actions under test.
    bool testServer() override { return true; }
    void giveLabelServerCredentials() override {}
};

// Members are built in declaration order: dialogs, panel, delegate, views and account all exist
// before `actions` takes references to them, and `menu` exists before SetUp registers into it.
// Destruction runs in the reverse order, so `actions` goes before the objects it refers to.
class QVXControllerActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clears every stored setting so one test's mode, use-postage value or edition flag cannot
        // leak into the next; TearDown clears them again.
        UserDefaults::resetStandardUserDefaults();
        delegate.setProgressPanel(&panel);
        // The "usePostageReminder" entry supplies the title and body that the use-postage test
        // expects on its reminder alert and that the host's infoAlertForKey looks up.
        delegate.setInfoAlerts(
            QVariantMap{{QStringLiteral("usePostageReminder"),
                         QVariantMap{{QStringLiteral("title"), QStringLiteral("Postage is off")},
                                     {QStringLiteral("body"), QStringLiteral("Labels print without postage.")}}}});
        // `actions` was built with empty hooks, so they are filled in here, before
        // registerActions, and each registered menu action ends in one of these recording lambdas.
        QVDelegateActionHooks &h = actions.hooks();
        h.toggleAddressDrawer = [this] { calls << "drawer"; };
        h.updateMainWindow = [this] { calls << "update"; };
        // Reads the fixture's stampMode, which starts at 1. chooseRolls sets it to 2 and
        // chooseSheets sets it back to 1, so successive "swapMode:" actions alternate: rolls
        // first, then sheets.
        h.stampMode = [this] { return stampMode; };
        // The comma operator records the call and then changes the mode, so the next stampMode
        // read already sees the new value.
        h.chooseRolls = [this] { calls << "rolls", stampMode = 2; };
        h.chooseSheets = [this] { calls << "sheets", stampMode = 1; };
        h.showQuickPrintPanel = [this] { calls << "quickPrint"; };
        h.showBuyPostagePanel = [this] { calls << "buy"; };
        h.showChangePasswordPanel = [this] { calls << "changePassword"; };
        h.showAccountStatusPanel = [this] { calls << "accountStatus"; };
        h.showDateCorrectionPanel = [this] { calls << "dateCorrection"; };
        // Appends each check-mark state, so a test reads the latest state from checkMarks.last().
        h.setUsePostageChecked = [this](bool on) { checkMarks << on; };
        // Three values as mantissa and power of ten: 49×10⁻² is 0.49, 70×10⁻² is 0.70 and 560×10⁻²
        // is 5.60. The dock test expects the first as "Print 49¢ stamp" and the last as "Print
        // $5.60 stamp".
        h.quickPrintPostage = [] { return QList<Decimal>{Decimal(49, -2), Decimal(70, -2), Decimal(560, -2)}; };
        actions.registerActions(menu);
    }
    void TearDown() override { UserDefaults::resetStandardUserDefaults(); }

    // Builds a menu item with a selector name and an optional identifier. The use-postage action
    // acts only when the identifier is QVUsePostageMenuItemIdentifier, so the identifier matters
    // there.
    QVMenuItem item(const QString &action, const QString &identifier = QString()) const
    {
        QVMenuItem sent;
        sent.action = action;
        sent.identifier = identifier;
        return sent;
    }

    // Collects alerts into dialogs->alerts and answers them without showing anything, so the tests
    // can read titles, buttons and suppression flags.
    DialogsScope dialogs;
    FakeProgressPanel panel;
    QVXController delegate{QVXControllerHooks{}, std::make_shared<FakeScheduler>()};
    Views views;
    std::shared_ptr<Account> account = std::make_shared<Account>();
    QVXControllerActions actions{delegate, views, account, QVDelegateActionHooks{}};
    QVMenuActions menu;
    QStringList calls;
    QList<bool> checkMarks;
    // Starts in the sheets state (the value chooseSheets sets), so the first swapMode chooses
    // rolls.
    int stampMode = 1;
};

TEST_F(QVXControllerActionsTest, MenuSwitchesMoveTheDelegatesModeAndTheAddressDrawerOnlyInTheLabels)
{
    // After this switch the delegate is in Tessaro mode, and the address-book item and the Choose
    // Printer toolbar item are expected to be invalid while Buy Postage stays valid.
    ASSERT_TRUE(menu.perform(item(QStringLiteral("showTessaro:"))));
    EXPECT_EQ(delegate.currentMode(), QVTessaroPrintingMode);
    EXPECT_FALSE(actions.validateMenuItem(QStringLiteral("openAddressBook:")));
    EXPECT_TRUE(actions.validateMenuItem(QStringLiteral("showLabels:")));
    EXPECT_FALSE(actions.validateToolbarItem(ToolbarItem::ChoosePrinter));
    EXPECT_TRUE(actions.validateToolbarItem(ToolbarItem::BuyPostage));
    // Its item is disabled (the menus offer no handler).
    EXPECT_FALSE(menu.canPerform(QStringLiteral("openAddressBook:")));
    // Calling openAddressBook directly in Tessaro mode is expected to do nothing at all: no view
    // call and no hook call.
    views.calls.clear();
    actions.openAddressBook();
    EXPECT_TRUE(views.calls.isEmpty());
    EXPECT_TRUE(calls.isEmpty());

    ASSERT_TRUE(menu.perform(item(QStringLiteral("swapMainViews:"))));
    EXPECT_EQ(delegate.currentMode(), QVStandardPrintingMode);
    EXPECT_TRUE(actions.validateMenuItem(QStringLiteral("openAddressBook:")));
    EXPECT_TRUE(actions.validateToolbarItem(ToolbarItem::ChoosePrinter));
    EXPECT_TRUE(menu.canPerform(QStringLiteral("openAddressBook:")));
    views.calls.clear();
    // In the standard mode the same action first brings the main window to the front and only then
    // toggles the drawer.
    menu.perform(item(QStringLiteral("openAddressBook:")));
    EXPECT_EQ(views.calls, QStringList({"front"}));
    EXPECT_EQ(calls, QStringList({"drawer"}));

    // The mode the delegate keeps is the one stored at quit.
    menu.perform(item(QStringLiteral("showTessaro:")));
    // The quit writes the delegate's current mode to QVPrintingModeKey, so the last switch before
    // it is what the next start reads.
    delegate.applicationWillTerminate();
    EXPECT_EQ(UserDefaults::standardUserDefaults().stringForKey(QVPrintingModeKey), QVTessaroPrintingMode);
}

TEST_F(QVXControllerActionsTest, StampWindowAndAccountPanelActionsReachTheirTargets)
{
    // Each row gives a selector and the hook tags it must produce. The two "swapMode:" rows depend
    // on their order: the first finds stampMode 1 and chooses rolls, the second finds 2 and
    // chooses sheets.
    const struct {
        const char *action;
        QStringList expected;
    } cases[] = {
        {"swapMode:", {"rolls"}},
        {"swapMode:", {"sheets"}},
        {"showKIVOQuickStamps:", {"quickPrint"}},
        {"showBuyPostagePanel:", {"buy"}},
        {"showChangePasswordPanel:", {"changePassword"}},
        {"showAccountStatusPanel:", {"accountStatus"}},
        {"showDateCorrectionPanel:", {"dateCorrection"}},
    };
    for (const auto &c : cases) {
        // Cleared for each row, so the expected list holds only that row's own effects.
        calls.clear();
        ASSERT_TRUE(menu.perform(item(QString::fromLatin1(c.action)))) << c.action;
        EXPECT_EQ(calls, c.expected) << c.action;
    }
}

TEST_F(QVXControllerActionsTest, UsePostageTogglesOnlyFromItsItemAndRemindsWhenTurnedOff)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Starts with postage on, so the first real toggle turns it off and is the one that shows the
    // reminder.
    defaults.setBool(true, QVUsePostageDefaultsKey);
    // Drops any marks recorded before this point, so checkMarks.last() belongs to this test's
    // toggles.
    checkMarks.clear();

    // Another sender changes nothing.
    menu.perform(item(QStringLiteral("usePostageItemChosen:")));
    EXPECT_TRUE(defaults.boolForKey(QVUsePostageDefaultsKey));
    EXPECT_TRUE(calls.isEmpty());

    // With the item's identifier the setting flips to off. One reminder alert appears, titled from
    // the info alerts set in SetUp and offering suppression, and the main window is asked to
    // update.
    menu.perform(item(QStringLiteral("usePostageItemChosen:"), QVUsePostageMenuItemIdentifier));
    EXPECT_FALSE(defaults.boolForKey(QVUsePostageDefaultsKey));
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("Postage is off"));
    EXPECT_TRUE(dialogs->alerts.first().showsSuppressionButton);
    EXPECT_EQ(calls, QStringList({"update"}));
    // The check mark follows the setting through the change notification.
    ASSERT_FALSE(checkMarks.isEmpty());
    EXPECT_FALSE(checkMarks.last());

    // Turning postage back on shows no second reminder: the alert count stays at 1 while the check
    // mark follows to true.
    menu.perform(item(QStringLiteral("usePostageItemChosen:"), QVUsePostageMenuItemIdentifier));
    EXPECT_TRUE(defaults.boolForKey(QVUsePostageDefaultsKey));
    EXPECT_EQ(dialogs->alerts.size(), 1);
    EXPECT_TRUE(checkMarks.last());
}

TEST_F(QVXControllerActionsTest, TheRefreshFromTheMenuUsesTheDelegatesProgressPanel)
{
    // The first refresh posts the last valid status reply without asking the account for status;
    // only the second refresh makes a status request.
    menu.perform(item(QStringLiteral("refreshTolvaneStatus:")));
    EXPECT_EQ(account->statusRequests, 0);
    EXPECT_EQ(account->posted, 1);
    menu.perform(item(QStringLiteral("refreshTolvaneStatus:")));
    EXPECT_EQ(account->statusRequests, 1);
    // The progress text ends in U+2026, the single ellipsis character, not three dots; by the end
    // of the refresh the panel is hidden again.
    EXPECT_TRUE(panel.calls.contains(QStringLiteral("text:Refreshing Postwell Status") + QChar(0x2026)));
    EXPECT_FALSE(panel.visible);
}

TEST_F(QVXControllerActionsTest, LaunchHooksGoThroughTheModes)
{
    QVXControllerHooks hooks;
    int stored = 0;
    hooks.setPrintingMode = [&stored](const QString &) { ++stored; };
    // Attaches the actions' reactions to the launch hooks while keeping the hook already set: the
    // stored counter below must still rise when setPrintingMode is called.
    actions.joinLaunchHooks(hooks);

    // A stored mode that names neither shows the labels.
    hooks.setPrintingMode(QString());
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(delegate.currentMode(), QVStandardPrintingMode);
    EXPECT_TRUE(views.calls.contains(QStringLiteral("view:labels")));
    // The order matters: the scale is added while the labels show and removed after the switch, so
    // the tags differ ("scale+:form", then "scale-:stamps" last).
    hooks.scaleWasAdded();
    hooks.showTessaro();
    hooks.scaleWasRemoved();
    EXPECT_EQ(delegate.currentMode(), QVTessaroPrintingMode);
    EXPECT_TRUE(views.calls.contains(QStringLiteral("scale+:form")));
    EXPECT_EQ(views.calls.last(), QStringLiteral("scale-:stamps"));
    checkMarks.clear();
    // Re-reading the defaults is expected to set the use-postage check mark exactly once.
    hooks.readFromDefaults();
    EXPECT_EQ(checkMarks.size(), 1);
}

TEST_F(QVXControllerActionsTest, DockItemsOnlyInTheStampsEditionPrintingRolls)
{
    // No dock items until two things hold: the stamps-edition flag is set and rolls are chosen.
    // With only the flag set the list is still empty.
    EXPECT_TRUE(actions.dockMenuItems().isEmpty());
    UserDefaults::standardUserDefaults().setBool(true, QVKivoStampsVersionDefaultsKey);
    EXPECT_TRUE(actions.dockMenuItems().isEmpty());
    // stampMode is still 1 from SetUp, so this swap chooses rolls (2) and the three quick-print
    // items appear, one per price from quickPrintPostage.
    menu.perform(item(QStringLiteral("swapMode:")));
    const QList<QVDockMenuItem> items = actions.dockMenuItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items.at(0).title, QStringLiteral("Print 49¢ stamp"));
    EXPECT_EQ(items.at(2).title, QStringLiteral("Print $5.60 stamp"));
    EXPECT_EQ(items.at(1).action, QStringLiteral("quickPrint2oz:"));
}

TEST(QVMainWindowViews, TheModesSwapTheMainWindowsContent)
{
    UserDefaults::resetStandardUserDefaults();
    QMainWindow window;
    // Built without a parent; the window's central widget is set from these providers as the modes
    // switch.
    auto *dashboard = new QWidget;
    dashboard->resize(400, 300);
    auto *stamps = new QWidget;
    stamps->resize(500, 200);
    QStringList checks;
    QList<QVMainViewHost::View> statusLines;
    // The hooks are given in declaration order: window, dashboard, stamps, the mode menu's check,
    // four left empty, then the status-line callback.
    QVMainWindowViews views(QVMainWindowViewHooks{[&window] { return &window; },
                                                  [dashboard] { return dashboard; },
                                                  [stamps] { return stamps; },
                                                  [&checks](int tag) { checks << QString::number(tag); },
                                                  {},
                                                  {},
                                                  {},
                                                  {},
                                                  [&statusLines](QVMainViewHost::View view) { statusLines << view; }});
    QVPrintingModes modes(views);
    modes.showLabels();
    EXPECT_EQ(window.centralWidget(), dashboard);
    // The top edge is taken before the switch, to show that swapping the content keeps the
    // window's top in place.
    const int top = window.geometry().top();
    modes.showTessaro();
    EXPECT_EQ(window.centralWidget(), stamps);
    EXPECT_EQ(window.geometry().top(), top);
    // The window's width follows the stamps widget's 500, not the dashboard's 400.
    EXPECT_EQ(window.geometry().width(), 500);
    // Tag 0 is checked for the labels and 1 for Tessaro, in the order of the switches.
    EXPECT_EQ(checks, QStringList({"0", "1"}));
    // Each new content's status line follows the setting.
    EXPECT_EQ(statusLines,
              (QList<QVMainViewHost::View>{QVMainViewHost::View::Dashboard, QVMainViewHost::View::Tessaro}));
    window.setCentralWidget(nullptr);
    delete dashboard;
    UserDefaults::resetStandardUserDefaults();
}

} // namespace

namespace {

// Builds a real menu bar and updater around a delegate, so the tests check the menu items' enabled
// and checked states rather than recorded tags.
class DelegateWiringTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UserDefaults::resetStandardUserDefaults();
        QVXControllerHooks &hooks = delegate.hooks();
        // Makes a window whose central widget is a 300×200 form. The tests compare the central
        // widget against `form` to see which content shows.
        hooks.loadMainWindow = [this] {
            mainWindow = new QMainWindow;
            form = new QWidget;
            form->resize(300, 200);
            mainWindow->setCentralWidget(form);
        };
        wireUpdaterAndMenus(hooks, updater, menus, mainWindow);
        // Run here directly, so each test starts with the window and form in place before any
        // wiring of actions.
        hooks.loadMainWindow();
    }
    void TearDown() override
    {
        // Deleting the window also deletes whichever widget it still has as a child, including the
        // form once it was set as central widget.
        delete mainWindow;
        UserDefaults::resetStandardUserDefaults();
    }
    // Fixed updater values, so the updater built from them is the same in every test.
    static QVUpdaterEnvironment environment()
    {
        QVUpdaterEnvironment e;
        e.bundleFeedURL = QStringLiteral("https://updates.example.invalid/feed.xml");
        e.bundleVersion = QStringLiteral("400");
        e.shortVersionString = QStringLiteral("2.1");
        e.bundleName = QStringLiteral("Tolvane");
        return e;
    }
    // Looks the item up by selector and tag in the menu bar's model; a missing item counts as
    // unchecked.
    bool checked(const QString &action, int tag)
    {
        const QVMenuItem *item = findMenuItemWithAction(menus.menuBar()->model(), action, tag);
        return item && item->checked;
    }

    DialogsScope dialogs;
    QVXController delegate{QVXControllerHooks{}, std::make_shared<FakeScheduler>()};
    QVUpdater updater{environment()};
    // The menus ask this predicate whether the Tessaro mode is active, so their state follows the
    // delegate's mode.
    QVApplicationMenus menus{updater, [this] { return delegate.currentMode() == QVTessaroPrintingMode; }};
    QMainWindow *mainWindow = nullptr;
    QWidget *form = nullptr;
};

TEST_F(DelegateWiringTest, WithoutAStampWindowTheLabelsAreTheOnlyMode)
{
    QVDelegateWiring wiring = wireDelegateActions(delegate, menus, mainWindow);
    ASSERT_TRUE(menus.menuBar());
    // Without a stamps widget provider every action that leads to Tessaro or its stamp modes must
    // be unavailable.
    for (const char *action : {"showTessaro:", "swapMainViews:", "swapMode:", "showKIVOQuickStamps:"})
        EXPECT_FALSE(menus.actions().canPerform(QString::fromLatin1(action))) << action;
    // Asking for the Tessaro mode is refused: the mode stays standard, the labels item stays
    // checked and the form stays in the window.
    delegate.hooks().setPrintingMode(QVTessaroPrintingMode);
    EXPECT_EQ(delegate.currentMode(), QVStandardPrintingMode);
    EXPECT_TRUE(checked(QStringLiteral("showLabels:"), 0));
    EXPECT_EQ(mainWindow->centralWidget(), form);

    // The use-postage item's check mark follows the setting.
    UserDefaults::standardUserDefaults().setBool(true, QVUsePostageDefaultsKey);
    EXPECT_TRUE(checked(QStringLiteral("usePostageItemChosen:"), 0));
    QVMenuItem usePostage;
    usePostage.action = QStringLiteral("usePostageItemChosen:");
    usePostage.identifier = QVUsePostageMenuItemIdentifier;
    // Performing the item with its identifier flips the setting off, and the check mark follows
    // it.
    ASSERT_TRUE(menus.actions().perform(usePostage));
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey(QVUsePostageDefaultsKey));
    EXPECT_FALSE(checked(QStringLiteral("usePostageItemChosen:"), 0));
}

TEST_F(DelegateWiringTest, TheStampWindowsViewTakesTheWindowAndGivesItBack)
{
    auto *stamps = new QWidget;
    stamps->resize(400, 100);
    // With a stamps provider the Tessaro switch becomes possible; this wiring takes the window's
    // content and gives the form back on swapMainViews.
    QVDelegateWiring wiring = wireDelegateActions(delegate, menus, mainWindow, [stamps] { return stamps; });
    // An empty mode starts in the labels, so the form is still the window's content before the
    // switch.
    delegate.hooks().setPrintingMode(QString());
    EXPECT_EQ(mainWindow->centralWidget(), form);
    ASSERT_TRUE(menus.actions().perform(QStringLiteral("showTessaro:")));
    EXPECT_EQ(mainWindow->centralWidget(), stamps);
    EXPECT_TRUE(checked(QStringLiteral("showTessaro:"), 1));
    EXPECT_FALSE(checked(QStringLiteral("showLabels:"), 0));
    ASSERT_TRUE(menus.actions().perform(QStringLiteral("swapMainViews:")));
    EXPECT_EQ(mainWindow->centralWidget(), form);
    EXPECT_EQ(delegate.currentMode(), QVStandardPrintingMode);
    delete stamps;
}

} // namespace

namespace {

TEST_F(QVXControllerActionsTest, TheLibrariesReachTheDelegateThroughItsHost)
{
    QList<QUrl> opened;
    delegate.hooks().openURL = [&opened](const QUrl &url) { opened << url; };
    // Registers this delegate and these actions as the process-wide print flow host that
    // printFlowHost() returns.
    registerDelegatePrintFlowHost(delegate, &actions);
    const std::shared_ptr<QVPrintFlowHost> host = printFlowHost();

    host->setProgressTextString(QStringLiteral("Printing…"));
    EXPECT_EQ(panel.text, QStringLiteral("Printing…"));
    EXPECT_TRUE(panel.visible);
    host->hideProgressPanel();
    EXPECT_FALSE(panel.visible);

    // In automation, info alerts answer 1 at once and no alert is recorded; automation is turned
    // off again before the remaining calls.
    host->setAutomation(true);
    EXPECT_TRUE(delegate.isAutomation());
    EXPECT_TRUE(host->isAutomation());
    // In automation the information alerts answer at once.
    EXPECT_EQ(host->infoAlertForKey(QStringLiteral("usePostageReminder"), QStringLiteral("OK"), QString(), true), 1);
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    host->setAutomation(false);

    host->showLabels();
    EXPECT_EQ(delegate.currentMode(), QVStandardPrintingMode);
    host->refreshTolvaneStatus();
    // The host's refresh reaches the same path as the menu's first refresh: one post of the last
    // valid reply.
    EXPECT_EQ(account->posted, 1);
    host->showBuyPostagePanel();
    EXPECT_EQ(calls, QStringList({"buy"}));
    host->launchURL(QUrl(QStringLiteral("https://example.invalid/page")));
    EXPECT_EQ(opened, QList<QUrl>({QUrl(QStringLiteral("https://example.invalid/page"))}));
    // Clears the process-wide host, so later tests do not reach this fixture's delegate after it
    // is destroyed.
    setPrintFlowHost(nullptr);
}

} // namespace
