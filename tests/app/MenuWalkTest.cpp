// The assembled program's menus, walked as a user walks them: the program's
// one registration function, the application delegate and its main window;
// every item of the menu bar in both printing modes is chosen, and none ends
// at a window or an action this build does not have; what the registration
// keeps reaches the main window loaded after it.
#include "printing/setup/QVPrinterSetupWindow.h"
#include "app/mainwindow/MasterController.h"
#include "app/mainwindow/MasterWindow.h"
#include "app/preferences/QVFavorites.h"
#include "app/preferences/QVFavoritesTableModel.h"
#include "app/preferences/QVPreferencesWindow.h"
#include "app/preferences/QVShipmentFavorites.h"
#include "app/shell/ApplicationWiring.h"
#include "app/shell/ProgramRegistration.h"
#include "app/shell/QVApplicationMenus.h"
#include "app/shell/QVMenuBar.h"
#include "app/shell/QVWindowControllers.h"
#include "app/shell/QVXController.h"
#include "app/windows/QVAPORestrictionsController.h"
#include "mailinglog/QVMailingLog.h"
#include "model/QVAddress.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "platform/VCardFolder.h"
#include "printing/customs/QVCustomsServices.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "rateengine/RateEngine.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/usps/QVUSPSCommandCenter.h"
#include "services/QVCommandCenter.h"
#include "sources/QVAddressBookPanel.h"

#include "AssembledProgramFixture.h"
#include "ConsoleCapture.h"
#include "FakeUSPSWebToolsServer.h"
#include "QtPrinters.h"
#include "RecordingDialogs.h"
#include "RecordingUrlOpener.h"
#include "TestFiles.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QDockWidget>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QMenuBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTableView>
#include <QTimer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

void collectActions(const QList<QVMenuItem> &items, QStringList &actions)
{
    for (const QVMenuItem &item : items) {
        if (item.hasSubmenu())
            collectActions(item.submenu, actions);
        else if (!item.separator && !item.action.isEmpty() && !actions.contains(item.action))
            actions << item.action;
    }
}

class AssembledProgram : public tolvane::test::AssembledProgramFixture
{
protected:
    void SetUp() override
    {
        UserDefaults::resetStandardUserDefaults();
        // The program registers its bundled defaults once per process; each
        // test starts as a fresh launch would.
        ASSERT_TRUE(UserDefaults::standardUserDefaults().registerBundleDefaults());
        ASSERT_NO_FATAL_FAILURE(registerProgram());
        ASSERT_NO_FATAL_FAILURE(launch());
    }
    void TearDown() override { quit(); }

    // Chooses every item of the menu bar; answers the console lines that
    // say an item reached nothing.
    QStringList walkMenus()
    {
        QStringList actions;
        collectActions(app->menus().menuBar()->model(), actions);
        QStringList unreached;
        for (const QString &action : actions) {
            // Quitting, and the two mode switches, which the walk does per
            // mode.
            if (action == QLatin1String("terminate:") || action == QLatin1String("showLabels:") ||
                action == QLatin1String("showTessaro:") || action == QLatin1String("swapMainViews:"))
                continue;
            tolvane::test::ConsoleCapture console;
            QAction *item = app->menus().menuBar()->actionFor(action);
            if (!item || !item->isEnabled())
                continue;
            item->trigger();
            QApplication::processEvents();
            for (const QString &line : console.lines()) {
                if (line.contains(QLatin1String("Not wired:")) || line.contains(QLatin1String("does not answer")))
                    unreached << action + QStringLiteral(": ") + line;
            }
        }
        return unreached;
    }
};

} // namespace

TEST_F(AssembledProgram, EveryMenuItemOfBothModesReachesSomething)
{
    app->menus().menuBar()->updateEnabledStates();
    EXPECT_EQ(walkMenus().join(QLatin1Char('\n')).toStdString(), "") << "labels mode";
    ASSERT_TRUE(app->menus().actions().perform(QStringLiteral("showTessaro:")));
    app->menus().menuBar()->updateEnabledStates();
    EXPECT_EQ(walkMenus().join(QLatin1Char('\n')).toStdString(), "") << "stamp mode";
}

TEST_F(AssembledProgram, TheMailingLogOpensFromTheMenuTheKeyAndTheToolbar)
{
    QVWindowControllers &windows = app->menus().windows();
    ASSERT_TRUE(windows.hasFactory(QVMailingLogControllerName));
    const auto logWindow = [] {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->windowTitle() == QLatin1String("Mailing Log"))
                return window;
        }
        return static_cast<QWidget *>(nullptr);
    };
    // The menu item.
    QAction *menuItem = app->menus().menuBar()->actionFor(QStringLiteral("showPostageLog:"));
    ASSERT_TRUE(menuItem);
    EXPECT_EQ(menuItem->shortcut(), QKeySequence(QStringLiteral("Ctrl+L")));
    menuItem->trigger();
    QWidget *log = logWindow();
    ASSERT_TRUE(log);
    EXPECT_TRUE(log->isVisible());
    // Closed, the toolbar's item shows the same window again.
    log->close();
    auto *master = dynamic_cast<MasterWindow *>(app->mainWindow());
    ASSERT_TRUE(master);
    QAction *toolbarItem = nullptr;
    for (QAction *action : master->toolbar()->actions()) {
        if (action->text() == QLatin1String("Mailing Log"))
            toolbarItem = action;
    }
    ASSERT_TRUE(toolbarItem);
    toolbarItem->trigger();
    EXPECT_EQ(logWindow(), log);
    EXPECT_TRUE(log->isVisible());
}

// The mailing log (1000 by 620) opens over the main window below its menu
// bar, on the screen (shortened where the screen is too short), not centred
// on the screen over the main window's menus.
TEST_F(AssembledProgram, TheMailingLogOpensBelowTheMainWindowsMenus)
{
    QMainWindow *main = app->mainWindow();
    main->move(main->screen()->availableGeometry().topLeft() + QPoint(0, 150));
    QApplication::processEvents();
    app->menus().actions().perform(QStringLiteral("showPostageLog:"));
    QWidget *log = nullptr;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->windowTitle() == QLatin1String("Mailing Log") && window->isVisible())
            log = window;
    ASSERT_TRUE(log);
    QApplication::processEvents();
    const QRect menus(main->menuBar()->mapToGlobal(QPoint(0, 0)), main->menuBar()->size());
    const QRect frame = log->frameGeometry();
    EXPECT_FALSE(frame.intersects(menus)) << frame.top() << " " << menus.bottom();
    EXPECT_GT(frame.top(), menus.bottom());
    EXPECT_LE(frame.bottom(), main->screen()->availableGeometry().bottom());
    log->close();
}

TEST_F(AssembledProgram, DeliveryStatusItemsNeedTheLogWindowsSelectedPiece)
{
    QAction *delivered = app->menus().menuBar()->actionFor(QStringLiteral("changeShipmentStatus:"), 0);
    ASSERT_TRUE(delivered);
    app->menus().menuBar()->updateEnabledStates();
    // No log window: nothing to set a status on.
    EXPECT_FALSE(delivered->isEnabled());
    // The log window of an empty log has no piece selected either.
    app->menus().actions().perform(QStringLiteral("showPostageLog:"));
    app->menus().menuBar()->updateEnabledStates();
    EXPECT_FALSE(delivered->isEnabled());
}

// The Delivery Status items check the status of the log window's selected
// entry (Void over any status), and the check follows a status set from
// them.
TEST_F(AssembledProgram, DeliveryStatusItemsCheckTheSelectedEntrysStatus)
{
    ASSERT_TRUE(QVMailingLog::sharedMailingLog());
    ASSERT_TRUE(QVMailingLog::sharedMailingLog()->writeShipmentToLog(
        QVShipment({{QVUSPSShipmentPICKey, QStringLiteral("9400111899223197000001")},
                    {QVShipmentDeliveryStatusKey, QVShipmentUndeliveredStatus}})));
    QVMenuBar *bar = app->menus().menuBar();
    const auto checked = [bar] {
        QList<int> tags;
        for (int tag = 0; tag < 4; ++tag) {
            QAction *item = bar->actionFor(QVChangeShipmentStatusAction, tag);
            if (item && item->isChecked())
                tags << tag;
        }
        return tags;
    };
    EXPECT_EQ(checked(), QList<int>{});
    app->menus().actions().perform(QStringLiteral("showPostageLog:"));
    EXPECT_EQ(checked(), QList<int>{1});
    bar->updateEnabledStates();
    for (const int tag : {3, 0, 2}) {
        SCOPED_TRACE(tag);
        QAction *item = bar->actionFor(QVChangeShipmentStatusAction, tag);
        ASSERT_TRUE(item && item->isEnabled());
        item->trigger();
        EXPECT_EQ(checked(), QList<int>{tag});
    }
    EXPECT_FALSE(QVMailingLog::sharedMailingLog()->lastShipment()->objectForKey(QVShipmentVoidKey).toBool());
    EXPECT_EQ(QVMailingLog::sharedMailingLog()->lastShipment()->objectForKey(QVShipmentDeliveryStatusKey),
              QVShipmentDeliveryExceptionStatus);
}

TEST_F(AssembledProgram, UsePostageIsOnAtFirstAndItsCheckMarkFollowsTheSetting)
{
    QAction *usePostage = app->menus().menuBar()->actionFor(QStringLiteral("usePostageItemChosen:"));
    ASSERT_TRUE(usePostage);
    // The launch reads the settings into the menus.
    ASSERT_TRUE(app->controller().hooks().readFromDefaults);
    app->controller().hooks().readFromDefaults();
    EXPECT_TRUE(UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("usePostage")));
    EXPECT_TRUE(usePostage->isChecked());
    usePostage->trigger();
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("usePostage")));
    EXPECT_FALSE(usePostage->isChecked());
    // Turned off, the reminder says what that means.
    ASSERT_FALSE((*dialogs)->alerts.isEmpty());
    EXPECT_EQ((*dialogs)->alerts.last().messageText, QStringLiteral("Postage will not be printed"));
    // A change of the setting elsewhere (the preferences) moves the mark.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("usePostage"));
    EXPECT_TRUE(usePostage->isChecked());
}

// What the print flow and the log window ask of the delegate opens the
// program's own windows.
TEST_F(AssembledProgram, ThePrintFlowsHostOpensTheProgramsWindows)
{
    const std::shared_ptr<QVPrintFlowHost> host = printFlowHost();
    ASSERT_TRUE(host);
    QVWindowControllers &windows = app->menus().windows();
    EXPECT_FALSE(windows.exists(QVPrinterSetupControllerName));
    host->showPrinterSetup();
    EXPECT_TRUE(windows.exists(QVPrinterSetupControllerName));
    EXPECT_FALSE(windows.exists(QVScaleSetupControllerName));
    host->showScaleSetup();
    EXPECT_TRUE(windows.exists(QVScaleSetupControllerName));
    EXPECT_FALSE(windows.exists(QVAccountPanelsControllerName));
    host->showDateCorrectionSheet();
    EXPECT_TRUE(windows.exists(QVAccountPanelsControllerName));
}

// A "newShipment" link or a Services text handed to the running program
// fills the main window; neither names a phone, so the new shipment has
// none (not the last piece's); the link's e-mail is its own.
TEST_F(AssembledProgram, ANewShipmentLinkFillsTheMainWindow)
{
    auto *master = dynamic_cast<MasterWindow *>(app->mainWindow());
    ASSERT_TRUE(master);
    MasterForm &form = master->controller().form();
    // The launch vends the root object once the main window exists.
    app->controller().hooks().vendRootObject();
    const struct {
        const char *name;
        RemoteFrame request;
        QString address;
        QString email;
    } cases[] = {
        {"link",
         {QStringLiteral("openURL:"),
          QStringLiteral("tolvane://newShipment?address=Ada%20Lovelace%0A1%20Main%20St%0ASpringfield%20IL%2062701"
                         ";email=ada@example.com;referenceID=R-17")},
         QStringLiteral("Ada Lovelace\n1 Main St\nSpringfield IL 62701"),
         QStringLiteral("ada@example.com")},
        {"Services text",
         {QStringLiteral("newShipmentWithAddress:"), QStringLiteral("Grace Hopper\n2 Elm St\nArlington VA 22201")},
         QStringLiteral("Grace Hopper\n2 Elm St\nArlington VA 22201"),
         QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The last piece's recipient.
        form.setText(FormControl::ToPhone, QStringLiteral("202-555-0100"));
        form.setText(FormControl::ToEmail, QStringLiteral("last@example.com"));
        tolvane::test::ConsoleCapture console;
        const RemoteFrame answer = app->controller().remoteRequests().answer(c.request);
        EXPECT_EQ(answer.method, RemoteAnswerOK) << answer.argument.toStdString();
        for (int pass = 0; pass < 5; ++pass)
            QApplication::processEvents();
        EXPECT_EQ(form.text(FormControl::ToAddress), c.address);
        EXPECT_TRUE(form.text(FormControl::ToPhone).isEmpty()) << form.text(FormControl::ToPhone).toStdString();
        EXPECT_EQ(form.text(FormControl::ToEmail), c.email);
        for (const QString &line : console.lines())
            EXPECT_FALSE(line.contains(QLatin1String("Not wired:"))) << line.toStdString();
    }
}

// A ".vcf" path handed to the running program that is a FIFO or a device is
// refused without being read (reading would block the window); a file that
// gives no contact is refused too. Each refusal tells the user why; a good
// card starts a new shipment to its person without an alert.
TEST_F(AssembledProgram, AnOpenedVCardThatGivesNoContactIsRefusedWithItsReason)
{
    auto *master = dynamic_cast<MasterWindow *>(app->mainWindow());
    ASSERT_TRUE(master);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString fifo = folder.filePath(QStringLiteral("piped.vcf"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString damaged = folder.filePath(QStringLiteral("damaged.vcf"));
    ASSERT_TRUE(tolvane::test::writeFile(damaged, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\n"));
    const QString good = folder.filePath(QStringLiteral("ada.vcf"));
    ASSERT_TRUE(tolvane::test::writeFile(good,
                                         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\n"
                                         "ADR;TYPE=HOME:;;1 Main St;Springfield;IL;62701;USA\r\nEND:VCARD\r\n"));
    const struct {
        QString path;
        const char *reason; // in the alert; null: taken without an alert
    } cases[] = {
        {fifo, "piped.vcf: The file is not a regular file."},
        {QStringLiteral("/dev/zero"), "zero: The file is not a regular file."},
        {damaged, "damaged.vcf: vCard line 1: card is not closed by END:VCARD"},
        {folder.filePath(QStringLiteral("missing.vcf")), "missing.vcf: "},
        {good, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        (*dialogs)->alerts.clear();
        EXPECT_EQ(master->controller().processVCardFileAtURL(c.path), c.reason == nullptr);
        if (!c.reason) {
            EXPECT_TRUE((*dialogs)->alerts.isEmpty());
            EXPECT_TRUE(
                master->controller().form().text(FormControl::ToAddress).startsWith(QLatin1String("Ada Lovelace")))
                << master->controller().form().text(FormControl::ToAddress).toStdString();
            continue;
        }
        ASSERT_EQ((*dialogs)->alerts.size(), 1);
        EXPECT_EQ((*dialogs)->alerts[0].messageText, QStringLiteral("The contact could not be opened."));
        EXPECT_TRUE((*dialogs)->alerts[0].informativeText.startsWith(QLatin1String(c.reason)))
            << (*dialogs)->alerts[0].informativeText.toStdString();
    }
}

// The Tools menu's "Address Book" opens the very folder whose cards the
// address drawer lists, without any setting.
TEST_F(AssembledProgram, TheAddressBookItemOpensTheFolderTheDrawerLists)
{
    auto *master = dynamic_cast<MasterWindow *>(app->mainWindow());
    ASSERT_TRUE(master);
    UserDefaults::standardUserDefaults().removeObjectForKey(VCardFolderDefaultsKey);
    QAction *item = app->menus().menuBar()->actionFor(QStringLiteral("launchAddressBook:"));
    ASSERT_TRUE(item);
    item->trigger();
    ASSERT_FALSE((*urls)->opened.isEmpty());
    const QString folder = (*urls)->opened.last().toLocalFile();
    EXPECT_EQ(QFileInfo(folder).fileName(), QStringLiteral("Address Book"));

    // A card another program puts there shows in the drawer. A closed
    // drawer reads no book and has no panel yet: the panel is made and the
    // book read when the drawer first opens, and then follows the changes.
    ASSERT_TRUE(master->addressDrawer()->isHidden());
    const auto putCard = [&folder](const QString &name, const QByteArray &family) {
        return tolvane::test::writeFile(QDir(folder).filePath(name + QStringLiteral(".vcf")),
                                        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + family + ";Ada;;;\r\nFN:Ada " + family +
                                            "\r\nADR;TYPE=HOME:;;1 Main St;Springfield;IL;62701;\r\nEND:VCARD\r\n");
    };
    ASSERT_TRUE(putCard(QStringLiteral("walk-ada"), "Lovelace"));
    NotificationCenter::defaultCenter().post(kABDatabaseChangedExternallyNotification);
    QApplication::processEvents();
    EXPECT_FALSE(dynamic_cast<QVAddressBookPanel *>(master->addressDrawer()->widget()));

    // Opened, the drawer lists the card, and is wide enough for its search
    // field and the name.
    master->show();
    if (master->addressDrawer()->isHidden())
        master->toggleAddressDrawer();
    QApplication::processEvents();
    auto *panel = dynamic_cast<QVAddressBookPanel *>(master->addressDrawer()->widget());
    ASSERT_TRUE(panel);
    const QAbstractItemModel *rows = panel->tableView()->model();
    const auto shown = [rows] {
        QStringList texts;
        for (int row = 0; row < rows->rowCount(); ++row)
            for (int column = 0; column < rows->columnCount(); ++column)
                texts << rows->index(row, column).data().toString();
        return texts.join(QLatin1Char('|'));
    };
    EXPECT_TRUE(shown().contains(QLatin1String("Lovelace"))) << shown().toStdString();
    ASSERT_TRUE(putCard(QStringLiteral("walk-ada-b"), "Byron"));
    NotificationCenter::defaultCenter().post(kABDatabaseChangedExternallyNotification);
    panel->reload();
    EXPECT_TRUE(shown().contains(QLatin1String("Byron"))) << shown().toStdString();
    QLineEdit *search = panel->searchField();
    EXPECT_GE(search->width(), search->fontMetrics().horizontalAdvance(search->placeholderText()) * 3);
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QString name = rows->index(row, 0).data().toString();
        EXPECT_GE(panel->tableView()->columnWidth(0), panel->fontMetrics().horizontalAdvance(name))
            << name.toStdString();
    }
    master->grab().save(QStringLiteral(TOLVANE_BINARY_DIR "/MainWindow-address-drawer.png"));
    QFile::remove(QDir(folder).filePath(QStringLiteral("walk-ada.vcf")));
    QFile::remove(QDir(folder).filePath(QStringLiteral("walk-ada-b.vcf")));
}

// File ▸ Import Addresses with the drawer closed: the book is read then,
// the list imported, and the drawer opens on it; a cancelled import leaves
// the drawer closed.
TEST_F(AssembledProgram, AnImportOpensTheDrawerOnTheImportedList)
{
    auto *master = dynamic_cast<MasterWindow *>(app->mainWindow());
    ASSERT_TRUE(master);
    master->show();
    QApplication::processEvents();
    ASSERT_TRUE(master->addressDrawer()->isHidden());
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString list = folder.filePath(QStringLiteral("list.txt"));
    ASSERT_TRUE(tolvane::test::writeFile(list,
                                         "Ada Lovelace\t\t1 Main St\t\tSpringfield\tIL\t62701\tUS\n"
                                         "Charles Babbage\t\t2 Main St\t\tSpringfield\tIL\t62701\tUS\n"));
    QAction *item = app->menus().menuBar()->actionFor(QStringLiteral("importFlatFile:"));
    ASSERT_TRUE(item);

    item->trigger(); // cancelled: no path
    QApplication::processEvents();
    EXPECT_TRUE(master->addressDrawer()->isHidden());

    (*dialogs)->openPaths = {list};
    item->trigger();
    QApplication::processEvents();
    EXPECT_FALSE(master->addressDrawer()->isHidden());
    auto *panel = dynamic_cast<QVAddressBookPanel *>(master->addressDrawer()->widget());
    ASSERT_TRUE(panel);
    const QAbstractItemModel *rows = panel->tableView()->model();
    QStringList names;
    for (int row = 0; row < rows->rowCount(); ++row)
        names << rows->index(row, 0).data().toString();
    EXPECT_TRUE(names.join(QLatin1Char('|')).contains(QLatin1String("Babbage"))) << names.join('|').toStdString();
    EXPECT_EQ(rows->rowCount(), 2) << names.join('|').toStdString();
}

// The main window's postage box says whether pieces print with postage, and
// follows the setting as the menu item or the preferences change it.
TEST_F(AssembledProgram, ThePostageBoxShowsWhetherPostageIsOn)
{
    auto *master = dynamic_cast<MasterWindow *>(app->mainWindow());
    ASSERT_TRUE(master);
    ASSERT_TRUE(app->controller().hooks().readFromDefaults);
    app->controller().hooks().readFromDefaults();
    master->show();
    QApplication::processEvents();
    auto *state = master->findChild<QLabel *>(QStringLiteral("postageStateField"));
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isVisible());
    auto *box = qobject_cast<QGroupBox *>(state->parentWidget());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->title(), QStringLiteral("Postage"));
    EXPECT_EQ(state->text(), MasterController::postageOnText());

    QAction *usePostage = app->menus().menuBar()->actionFor(QStringLiteral("usePostageItemChosen:"));
    ASSERT_TRUE(usePostage);
    usePostage->trigger();
    QApplication::processEvents();
    EXPECT_EQ(state->text(), MasterController::postageOffText());
    master->grab().save(QStringLiteral(TOLVANE_BINARY_DIR "/MainWindow-postage-off.png"));

    // The preferences turn it on again.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("usePostage"));
    QApplication::processEvents();
    EXPECT_EQ(state->text(), MasterController::postageOnText());
}

// The toolbar's mode item names the other mode ("Standard" in the stamp
// mode) from the first switch on, and the items of the standard mode follow.
TEST_F(AssembledProgram, TheModeItemNamesTheOtherModeFromTheFirstSwitch)
{
    auto *master = dynamic_cast<MasterWindow *>(app->mainWindow());
    ASSERT_TRUE(master);
    const auto item = [master](const QString &identifier) -> QAction * {
        for (QAction *action : master->toolbar()->actions())
            if (action->objectName() == identifier)
                return action;
        return nullptr;
    };
    QAction *mode = item(ToolbarItem::TessaroMode);
    QAction *printer = item(ToolbarItem::ChoosePrinter);
    ASSERT_TRUE(mode);
    ASSERT_TRUE(printer);
    EXPECT_EQ(mode->text(), QStringLiteral("Zevavored Azozudu"));
    struct Step {
        const char *action;
        const char *label;
        bool printerSetup;
    };
    for (const Step &step : {Step{"showTessaro:", "Standard", false}, Step{"showLabels:", "Zevavored Azozudu", true},
                             Step{"swapMainViews:", "Standard", false}}) {
        SCOPED_TRACE(step.action);
        ASSERT_TRUE(app->menus().actions().perform(QString::fromLatin1(step.action)));
        EXPECT_EQ(mode->text(), QString::fromLatin1(step.label));
        EXPECT_EQ(printer->isEnabled(), step.printerSetup);
    }
}

// What the program's registration leaves behind reaches the main window
// whenever it runs, long after the registration returned (and though the
// main window was loaded after it): the Favorites pane describes a selected
// favorite as the main window's delivery asks (to an APO address, with its
// customs summary), and the customs sheet's Restrictions… shows the main
// window's service summary (the APO restrictions of its ZIP code, asked of
// USPS Web Tools).
TEST_F(AssembledProgram, TheFavoritesPaneAndTheCustomsSheetReachTheMainWindow)
{
    auto *master = dynamic_cast<MasterWindow *>(app->mainWindow());
    ASSERT_TRUE(master);
    tolvane::test::FakeUSPSWebToolsServer webTools;
    ASSERT_TRUE(webTools.isListening());
    UserDefaults::standardUserDefaults().setString(webTools.host(), QVUSPSWebToolsServerDefaultsKey);
    QVAddress military;
    military.setName(QStringLiteral("SGT John Doe"));
    military.setStreet(QStringLiteral("PSC 1234 Box 5678"));
    military.setCity(QStringLiteral("APO"));
    military.setState(QStringLiteral("AE"));
    military.setZIP5(QStringLiteral("09012"));
    master->controller().setToAddress(military);
    const QVariantMap box{
        {QVUSPSShipmentRateClassKey, QVUSPSPriorityMail},
        {QVUSPSShipmentSizeKey, QVUSPSRegularSize},
        {QVShipmentWeightNumberKey, QStringLiteral("1")},
        {QVShipmentWeightUnitKey, QStringLiteral("lb")},
        {QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipment2976CustomsFormType},
        {QVUSPSShipmentCustomsFormContentTypeKey, QVUSPSShipmentCustomsFormGiftContentType},
    };
    const QString withCustoms = QVFavorites::descriptionFromSettings(box, true);
    ASSERT_NE(withCustoms, QVFavorites::descriptionFromSettings(box, false));
    ASSERT_TRUE(QVShipmentFavorites::setFavorites(
        {QVariantMap{{QVFavoriteNicknameKey, QStringLiteral("Box to the base")}, {QVFavoriteShipmentKey, box}}}));

    ASSERT_TRUE(app->menus().actions().perform(QStringLiteral("editFavorites:")));
    auto *shown =
        dynamic_cast<QVWidgetWindowController *>(app->menus().windows().controller(QVPreferencesControllerName).get());
    ASSERT_TRUE(shown);
    auto *prefs = dynamic_cast<QVPreferencesWindow *>(shown->window());
    ASSERT_TRUE(prefs);
    prefs->favoritesTable()->selectRow(0);
    auto *description = prefs->findChild<QLabel *>(QStringLiteral("favoritesDescription"));
    ASSERT_TRUE(description);
    EXPECT_EQ(description->text().toStdString(), withCustoms.toStdString());

    const std::shared_ptr<QVCustomsDialogHost> customs = customsDialogHost();
    ASSERT_TRUE(customs);
    customs->serviceSummary(*master->controller().currentShipment());
    EXPECT_TRUE(QVAPORestrictionsController::openControllers().contains(QStringLiteral("09012")));

    prefs->close();
    QVAPORestrictionsController::closeAllForTesting();
    QVShipmentFavorites::setFavorites({});
}
