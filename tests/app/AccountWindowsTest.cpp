// The Qt views of the account panels, the stamps edition's preferences and
// about box, and their registration with the program's window controllers:
// each view shows its controller's state, its controls reach the
// controller, and the sheets sit window-modal on their window. Every window
// is saved as a PNG in the build folder for a look.
#include "AccountPanelsFixture.h"

#include "app/account/AccountWindowsRegistration.h"
#include "app/windows/KIVOWindows.h"
#include "app/shell/LaunchServices.h"
#include "app/shell/QVXControllerActions.h"
#include "app/account/TolvaneAccountPanels.h"
#include "app/account/TolvaneGUIController.h"
#include "app/account/TolvaneWizardController.h"
#include "platform/Bundle.h"
#include "printing/setup/QVPrinterTypes.h"
#include "services/QVRHOResponse.h"
#include "services/QVServicesDefaultsKeys.h"
#include "stamps/TessaroDefaultsKeys.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

using namespace tolvane::test;

namespace {

// Joins the compile-time TOLVANE_BINARY_DIR string with tests/app and the given name. The folder
// is not created here, so if it is missing, the save in saveShot fails.
QString shotPath(const QString &name) { return QStringLiteral(TOLVANE_BINARY_DIR "/tests/app/") + name; }

// Pending events are handled first, so layout and painting are up to date before the grab. A
// failed save is a non-fatal expectation that names the shot, so the test goes on.
void saveShot(QWidget *window, const QString &name)
{
    QApplication::processEvents();
    EXPECT_TRUE(window->grab().toImage().save(shotPath(name))) << qPrintable(name);
}

// Types the text as key presses, as a user would (textEdited follows).
void typeInto(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    // With all the text selected, one Backspace erases it, so the typed text replaces the field's
    // contents instead of being added to them. An empty text leaves the field empty.
    QKeyEvent erase(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QApplication::sendEvent(edit, &erase);
    for (const QChar c : text) {
        // Key code 0 with the character as the event's text makes the line edit insert that
        // character. The events are sent, not posted, so the field's text and the controller that
        // follows textEdited are final when this returns.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
}

// Presses Return on the widget, as a user would: what the widget leaves
// goes on to its window (a dialog's default button).
void pressReturn(QWidget *widget)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Sent synchronously, so whatever the default button does has already happened when this
    // returns, and the caller can check the window's visibility right away.
    QApplication::sendEvent(widget, &press);
}

QPushButton *buttonTitled(QWidget *window, const QString &title)
{
    // Ampersands are removed before comparing, so a button titled "&OK" matches "OK". The first
    // match in findChildren order wins.
    for (QPushButton *button : window->findChildren<QPushButton *>())
        if (button->text().remove(QLatin1Char('&')) == title)
            return button;
    // A missing button is a non-fatal failure that answers null, so the calling test goes on and
    // reports its other checks.
    ADD_FAILURE() << "no button " << qPrintable(title);
    return nullptr;
}

void click(QWidget *window, const QString &title)
{
    // Without a button, nothing is clicked; buttonTitled has already recorded the failure.
    if (QPushButton *button = buttonTitled(window, title))
        button->click();
}

// Runs the check inside the modal session that the call opens, then ends
// the session if the check left it running.
void insideModal(const std::function<void()> &open, const std::function<void(QWidget *modal)> &check)
{
    // Set only when the check runs, so a call that opens no modal window fails the expectation at
    // the end.
    bool checked = false;
    // The zero timer fires from the event loop that open() runs for its modal session. It is
    // queued before open() blocks, so the check runs while the modal is up.
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            ADD_FAILURE() << "no modal window";
            return;
        }
        checked = true;
        // An ASSERT that fails inside the check only returns from the check, so the reject below
        // still runs and open() still returns.
        check(modal);
        // The modal widget is looked up again because the check may already have closed it.
        // Rejecting whatever dialog is still modal ends its exec, so open() can return.
        if (QDialog *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    open();
    EXPECT_TRUE(checked);
}

class AccountViewsTest : public AccountPanelsTest
{
protected:
    void SetUp() override
    {
        // The base fixture's set-up runs first, then the view is attached to the controller. The
        // main window is shown, and then mapped as TolvanePanelWindow::Other, so sheets shown "on
        // Other" get a visible parent (the correction tests check parentWidget against it).
        AccountPanelsTest::SetUp();
        panels.setView(&view);
        mainWindow.setWindowTitle(QStringLiteral("Mailing Log"));
        mainWindow.resize(400, 300);
        mainWindow.show();
        view.setWindow(TolvanePanelWindow::Other, &mainWindow);
    }
    void TearDown() override
    {
        // The view is unhooked while controller and view both still exist. Members are destroyed
        // only after TearDown, in reverse order: mainWindow, then view, then panels.
        panels.setView(nullptr);
        AccountPanelsTest::TearDown();
    }
    TolvaneGUIController panels;
    // Declared after panels because its initialiser takes panels by reference, and declaration
    // order decides construction order.
    TolvaneAccountPanelsView view{panels};
    QWidget mainWindow;
};

TEST_F(AccountViewsTest, StatusAndBuyPanelsShowTheAccountAndBuyTheChosenAmount)
{
    // The balance is in mils: 455000 is $455.00 at 1000 mils a dollar, just as signIn(5000) below
    // is $5.00.
    signIn(455000);
    // The client's last status is handed to the controller so that the status text exists before
    // the panel is shown.
    panels.tolvaneStatusDidChange(client->lastValidStatusResponse());
    panels.showAccountStatusPanel();
    QDialog *status = view.statusPanel();
    ASSERT_TRUE(status->isVisible());
    const QString text = status->findChild<QLabel *>(QStringLiteral("statusText"))->text();
    // The label lacks the trailing newline that the controller's statusText ends with, so one is
    // added back before comparing.
    EXPECT_EQ(text + QLatin1Char('\n'), panels.statusText());
    EXPECT_TRUE(text.contains(QStringLiteral("SAN FRANCISCO CA 94107"))) << qPrintable(text);
    saveShot(status, QStringLiteral("account-status-panel.png"));

    // The panel's button opens the buy panel, modal; the amounts within the
    // limits are offered and the chosen one is bought.
    server.queueReplies(kBuyWire, {statusReply(480000)});
    // The buy panel opens application-modal and blocks the click until it closes, so the check has
    // to run inside that session. The queued buy reply answers the purchase.
    insideModal([&] { click(status, QStringLiteral("Buy Postage…")); },
                [&](QWidget *modal) {
                    ASSERT_EQ(modal, view.buyPanel());
                    EXPECT_TRUE(panels.buyPanel().open);
                    auto *amounts = modal->findChild<QComboBox *>();
                    QStringList offered;
                    for (int i = 0; i < amounts->count(); ++i)
                        offered << amounts->itemText(i);
                    // The exact list and its order matter: index 1 is $25.00, which is why the
                    // logged price below is "25.00".
                    EXPECT_EQ(offered, (QStringList{QStringLiteral("$10.00"), QStringLiteral("$25.00")}));
                    bool balanceShown = false;
                    for (QLabel *label : modal->findChildren<QLabel *>())
                        balanceShown |= label->text() == panels.buyPanel().balance;
                    EXPECT_TRUE(balanceShown) << qPrintable(panels.buyPanel().balance);
                    // The controller's selectedAmount follows the combo box as soon as the index
                    // changes, with no button pressed.
                    amounts->setCurrentIndex(1);
                    EXPECT_EQ(panels.buyPanel().selectedAmount, 1);
                    saveShot(modal, QStringLiteral("buy-postage-panel.png"));
                    click(modal, panels.buyPanel().buyButtonTitle);
                    // A successful purchase ends the modal session itself.
                    EXPECT_FALSE(modal->isVisible());
                });
    // After the session: exactly one buy request, one completion alert, and one log record priced
    // at the chosen amount.
    EXPECT_EQ(requestsOf(kBuyWire), 1);
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Postage Purchase Complete")});
    ASSERT_EQ(log->records.size(), 1);
    EXPECT_EQ(log->records.first().value(QVShipmentPriceKey).toString(), QStringLiteral("25.00"));
    EXPECT_FALSE(panels.buyPanel().open);

    // Closing the buy panel tells the controller.
    insideModal([&] { panels.showBuyPostagePanel(); }, [](QWidget *) {});
    EXPECT_FALSE(panels.buyPanel().open);
    EXPECT_EQ(requestsOf(kBuyWire), 1);
}

TEST_F(AccountViewsTest, TheSignInPanelShowsTheStoredAccountAndSignsInOrQuitsWhenClosed)
{
    // With the server and the account kept in the defaults, the panel fills those fields in, and
    // only the pass phrase is typed.
    defaults().setString(server.baseUrl(), QVRHOServerDefaultsKey);
    defaults().setString(kAccount, QVRHOUserDefaultsKey);
    struct Case {
        QString passPhrase;
        bool signedIn;
    };
    // The wrong pass phrase comes first, then the right one, on the same controller, so the
    // refusal must leave it able to sign in on a later start.
    for (const Case &c : {Case{QStringLiteral("not it"), false}, Case{kPassPhrase, true}}) {
        SCOPED_TRACE(qPrintable(c.passPhrase));
        dialogs->alerts.clear();
        host->calls.clear();
        server.queueReplies(kStatusWire, {statusReply()});
        // awakeFromNib runs the start-up sign-in, which opens the panel application-modal.
        insideModal([&] { panels.awakeFromNib(); },
                    [&](QWidget *modal) {
                        ASSERT_EQ(modal, view.signInPanel());
                        EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
                        const QList<QLineEdit *> fields = modal->findChildren<QLineEdit *>();
                        ASSERT_EQ(fields.size(), 3); // server, account, pass phrase
                        EXPECT_EQ(fields.at(0)->text(), server.baseUrl());
                        EXPECT_EQ(fields.at(1)->text(), kAccount);
                        EXPECT_EQ(fields.at(2)->echoMode(), QLineEdit::Password);
                        typeInto(fields.at(2), c.passPhrase);
                        if (c.signedIn)
                            saveShot(modal, QStringLiteral("sign-in-panel.png"));
                        // After a refusal the panel is still visible here. insideModal then
                        // rejects it, and that close is what the terminate check below looks for.
                        click(modal, QStringLiteral("OK"));
                        // A refusal keeps the panel; closing it then quits.
                        EXPECT_EQ(modal->isVisible(), !c.signedIn);
                    });
        // A refusal shows at least one alert; a successful sign-in shows none.
        EXPECT_EQ(alertTexts().isEmpty(), c.signedIn) << qPrintable(alertTexts().join(" | "));
        EXPECT_EQ(host->called(QStringLiteral("terminate")), !c.signedIn);
        EXPECT_EQ(client->lastValidStatusResponse() != nullptr, c.signedIn);
        EXPECT_FALSE(panels.signInPanel().open);
    }
    // After both cases, the client holds the pass phrase that was accepted.
    EXPECT_EQ(client->password(), kPassPhrase);
}

// The cursor starts in the first field the user has to type in: on a start
// with the server and the account number kept, the pass phrase, so that a
// pass phrase typed at once signs in; with nothing kept, the server.
TEST_F(AccountViewsTest, TheSignInPanelStartsInTheFirstFieldToTypeIn)
{
    struct Case {
        const char *name;
        QString server;
        int field; // server, account, pass phrase
    };
    const QList<Case> cases = {
        {"no server kept", QString(), 0},
        {"server and account kept", server.baseUrl(), 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        defaults().setString(c.server, QVRHOServerDefaultsKey);
        defaults().setString(kAccount, QVRHOUserDefaultsKey);
        server.queueReplies(kStatusWire, {statusReply()});
        insideModal([&] { panels.awakeFromNib(); },
                    [&](QWidget *modal) {
                        const QList<QLineEdit *> fields = modal->findChildren<QLineEdit *>();
                        ASSERT_EQ(fields.size(), 3);
                        // Field indexes follow the panel's order: 0 is the server, 2 is the pass
                        // phrase.
                        EXPECT_EQ(modal->focusWidget(), fields.at(c.field));
                        if (c.field != 2)
                            return;
                        // Typed at once and confirmed with Return, it signs in.
                        for (const QChar ch : kPassPhrase) {
                            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
                            QApplication::sendEvent(modal->focusWidget(), &press);
                        }
                        // Return from the focused field reaches the panel's default button, which
                        // signs in and closes the panel. In the other case, the early return
                        // leaves the panel for insideModal to reject.
                        pressReturn(modal->focusWidget());
                        EXPECT_FALSE(modal->isVisible());
                    });
    }
    // The status comes from the second case, the only one that confirms a pass phrase.
    EXPECT_NE(client->lastValidStatusResponse(), nullptr);
}

// The panel comes before the main window and its menus: Ctrl+Q on it is the
// program's Quit (in the quit role, so that a wait for the sign-in's request
// holds it as a stop), and ends the program.
// The sign-in panel comes before the menus, and the Buy Postage panel holds
// the input of every other window: each has Quit of its own.
TEST_F(AccountViewsTest, QuitOnTheSignInAndBuyPostagePanelsEndsTheProgram)
{
    defaults().setString(server.baseUrl(), QVRHOServerDefaultsKey);
    defaults().setString(kAccount, QVRHOUserDefaultsKey);
    // Each case opens a different panel modal; the same Quit checks run on both.
    const struct {
        const char *panel;
        std::function<void()> open;
    } cases[] = {
        {"sign-in", [&] { panels.awakeFromNib(); }},
        {"Buy Postage", [&] { panels.showBuyPostagePanel(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.panel);
        // The host's calls are cleared per case, so the terminate check sees only what this
        // panel's Quit did.
        host->calls.clear();
        insideModal(c.open, [&](QWidget *modal) {
            QAction *quit = nullptr;
            // The action is found by its menu role, not its text, among the actions of the modal
            // window itself; if there are several, the last match wins.
            for (QAction *action : modal->actions())
                if (action->menuRole() == QAction::QuitRole)
                    quit = action;
            ASSERT_NE(quit, nullptr);
            EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
            // With a window context, the shortcut works only while this panel is the active
            // window, so it cannot fire from a window the modal session has blocked.
            EXPECT_EQ(quit->shortcutContext(), Qt::WindowShortcut);
            EXPECT_FALSE(host->called(QStringLiteral("terminate")));
            // Triggered directly, not by a keystroke. The host double records the terminate call;
            // insideModal then rejects the panel if it is still modal.
            quit->trigger();
            EXPECT_TRUE(host->called(QStringLiteral("terminate")));
        });
    }
}

TEST_F(AccountViewsTest, TheChangeSheetShowsTheKeepPassPhraseBoxAndStoresItWithTheChange)
{
    signIn();
    // Carried across the passes because the first pass changes the pass phrase, so the second must
    // type the new one as the current one.
    QString passPhrase = kPassPhrase;
    // Each pass turns the stored setting over, so after OK the default holds the opposite of what
    // the pass started with.
    for (const bool stored : {false, true}) {
        SCOPED_TRACE(stored ? "kept" : "not kept");
        defaults().setBool(stored, QVRHOSavePasswordDefaultsKey);
        // The sheet is shown without blocking, which is why its visibility can be asserted right
        // after the call.
        panels.showChangePasswordPanel(TolvanePanelWindow::Other);
        QDialog *sheet = view.changeSheet();
        ASSERT_TRUE(sheet->isVisible());
        const QList<QCheckBox *> boxes = sheet->findChildren<QCheckBox *>();
        ASSERT_EQ(boxes.size(), 1);
        QCheckBox *keep = boxes.first();
        EXPECT_EQ(keep->isChecked(), stored);
        if (!stored)
            saveShot(sheet, QStringLiteral("change-pass-phrase-sheet.png"));
        // The user turns the box over and changes the pass phrase.
        keep->click();
        EXPECT_EQ(panels.changePassPhraseSheet().savePassPhrase, !stored);
        const QList<QLineEdit *> fields = sheet->findChildren<QLineEdit *>();
        ASSERT_EQ(fields.size(), 3); // current, new, confirmation
        // One "!" is added per pass: kPassPhrase becomes kPassPhrase + "!", then kPassPhrase +
        // "!!".
        const QString next = passPhrase + QStringLiteral("!");
        typeInto(fields.at(0), passPhrase);
        typeInto(fields.at(1), next);
        typeInto(fields.at(2), next);
        // A default-constructed reply is enough for the change to go through, as the password
        // check below shows.
        server.queueReplies(kChangeWire, {FakePostageReply()});
        click(sheet, QStringLiteral("OK"));
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_EQ(defaults().boolForKey(QVRHOSavePasswordDefaultsKey), !stored);
        EXPECT_EQ(client->password(), next);
        passPhrase = next;
    }
    // One change request per pass.
    EXPECT_EQ(requestsOf(kChangeWire), 2);
}

TEST_F(AccountViewsTest, PostageCorrectionSheetSitsOnItsWindowAndSendsItsButtons)
{
    // A $5.00 balance makes "5.01" exceed the funds by one cent and "5.00" spend them exactly.
    signIn(5000); // $5.00
    // Plain-paper label and printer settings, so that the prints can go to the printing double.
    defaults().setString(QVPlainPaperLabel, QStringLiteral("printerLabel"));
    defaults().setString(QVPlainPaperPrinter, QStringLiteral("printerType"));
    QVShipment piece;
    piece.setObject(QStringLiteral("9405511899223197428090"), QVUSPSShipmentPICKey);
    struct Case {
        QString amount;
        QString button;
        QString alert; // empty: none
        bool stays;
        int prints;
    };
    // "0" is refused as invalid; "5.01" is refused for funds. Test Print prints but keeps the
    // sheet, and Print prints and closes it.
    const QList<Case> cases = {
        {QStringLiteral("0"), QStringLiteral("Test Print"), QStringLiteral("Invalid correction amount."), true, 0},
        {QStringLiteral("5.01"), QStringLiteral("Print"), QStringLiteral("Insufficient funds"), true, 0},
        {QStringLiteral("5.00"), QStringLiteral("Test Print"), QString(), true, 1},
        {QStringLiteral("5.00"), QStringLiteral("Print"), QString(), false, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.amount + " " + c.button));
        dialogs->alerts.clear();
        printing->prints.clear();
        panels.showPostageCorrectionSheetForShipment(piece, TolvanePanelWindow::Other);
        QDialog *sheet = view.postageCorrectionSheet();
        ASSERT_TRUE(sheet->isVisible());
        EXPECT_EQ(sheet->parentWidget(), &mainWindow);
        // Window-modal on the window that SetUp mapped to TolvanePanelWindow::Other.
        EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
        auto *amount = sheet->findChild<QLineEdit *>();
        EXPECT_EQ(amount->text(), panels.postageCorrectionSheet().amount);
        typeInto(amount, c.amount);
        // Typing updates the controller's amount key by key, through textEdited.
        EXPECT_EQ(panels.postageCorrectionSheet().amount, c.amount);
        if (c.amount == QLatin1String("5.00") && c.button == QLatin1String("Test Print"))
            saveShot(sheet, QStringLiteral("postage-correction-sheet.png"));
        click(sheet, c.button);
        EXPECT_EQ(alertTexts(), c.alert.isEmpty() ? QStringList() : QStringList{c.alert});
        EXPECT_EQ(sheet->isVisible(), c.stays);
        EXPECT_EQ(panels.postageCorrectionSheet().open, c.stays);
        EXPECT_EQ(printing->prints.size(), c.prints);
        // Sheets left open are cancelled, so every case ends with the sheet closed and the next
        // case can show it again.
        if (c.stays)
            click(sheet, QStringLiteral("Cancel"));
        EXPECT_FALSE(sheet->isVisible());
        EXPECT_FALSE(panels.postageCorrectionSheet().open);
    }
    // Only the real print bought and logged.
    EXPECT_EQ(requestsOf(kIndiciumWire), 1);
    // Only the Print case writes a log record; Test Print writes none.
    EXPECT_EQ(log->records.size(), 1);
}

TEST_F(AccountViewsTest, DateCorrectionSheetPrintsTheChosenDay)
{
    signIn();
    defaults().setString(QVPlainPaperLabel, QStringLiteral("printerLabel"));
    // On the AccountStatus window, the sheet's parent is the status panel's dialog.
    panels.showDateCorrectionSheetOnWindow(TolvanePanelWindow::AccountStatus);
    QDialog *sheet = view.dateCorrectionSheet();
    ASSERT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->parentWidget(), view.statusPanel());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    auto *days = sheet->findChild<QComboBox *>();
    QStringList titles;
    for (int i = 0; i < days->count(); ++i)
        titles << days->itemText(i);
    EXPECT_EQ(titles, panels.dateCorrectionSheet().dayTitles);
    // Index 2 in the day list is today plus two days, as the print's date below shows.
    days->setCurrentIndex(2);
    EXPECT_EQ(panels.dateCorrectionSheet().selectedDay, 2);
    saveShot(sheet, QStringLiteral("date-correction-sheet.png"));
    click(sheet, QStringLiteral("Print"));
    ASSERT_EQ(printing->prints.size(), 1);
    EXPECT_EQ(printing->prints.first().date, QDate::currentDate().addDays(2));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(panels.dateCorrectionSheet().open);
    // Cancel closes without printing.
    panels.showDateCorrectionSheetOnWindow(TolvanePanelWindow::Other);
    EXPECT_EQ(sheet->parentWidget(), &mainWindow);
    click(sheet, QStringLiteral("Cancel"));
    EXPECT_FALSE(panels.dateCorrectionSheet().open);
    EXPECT_EQ(printing->prints.size(), 1);
}

TEST_F(AccountViewsTest, StampsPreferencesVerifyOnlyChangedCredentialsAndPutTheForcedSheetOnTheirWindow)
{
    signIn();
    KIVOPreferencesController preferences(panels);
    KIVOPreferencesWindow window(preferences);
    preferences.setView(&window);
    // A baseline, because signIn has already sent status requests.
    const int statusRequests = requestsOf(kStatusWire);
    insideModal([&] { preferences.showWindow(); },
                [&](QWidget *modal) {
                    ASSERT_EQ(modal, &window);
                    const QList<QLineEdit *> fields = window.findChildren<QLineEdit *>();
                    ASSERT_EQ(fields.size(), 2);
                    EXPECT_EQ(fields.at(0)->text(), kAccount);
                    EXPECT_EQ(fields.at(1)->text(), kPassPhrase);
                    EXPECT_EQ(fields.at(1)->echoMode(), QLineEdit::Password);
                    // Every box whose title starts with "Remind" is checked.
                    for (QCheckBox *box : window.findChildren<QCheckBox *>())
                        if (box->text().startsWith(QStringLiteral("Remind")))
                            box->setChecked(true);
                    window.findChild<QComboBox *>()->setCurrentIndex(2);
                    saveShot(&window, QStringLiteral("stamps-preferences.png"));
                    click(&window, QStringLiteral("OK"));
                    EXPECT_FALSE(window.isVisible());
                });
    // OK with the account and pass phrase unchanged sends no status request.
    EXPECT_EQ(requestsOf(kStatusWire), statusRequests);
    EXPECT_FALSE(defaults().boolForKey(KivoStampsThresholdReminderDefaultsKey));
    // The threshold is stored as the decimal text of the chosen item's tag, here item 2.
    EXPECT_EQ(defaults().stringForKey(KivoStampsThresholdDefaultsKey),
              QString::number(KIVOPreferencesController::thresholdItems().at(2).tag));

    // A changed pass phrase is verified; the refusal keeps the window with
    // the fields as typed, and closing it tells the controller.
    insideModal([&] { preferences.showWindow(); },
                [&](QWidget *) {
                    QLineEdit *passPhrase = window.findChildren<QLineEdit *>().at(1);
                    // A changed pass phrase is sent as a status request. The fake server refuses
                    // it because it is not the account's pass phrase.
                    typeInto(passPhrase, QStringLiteral("wrong one"));
                    click(&window, QStringLiteral("OK"));
                    EXPECT_TRUE(window.isVisible());
                    EXPECT_EQ(passPhrase->text(), QStringLiteral("wrong one"));
                });
    EXPECT_EQ(requestsOf(kStatusWire), statusRequests + 1);
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("The Pass Phrase you entered was not correct.")});
    EXPECT_FALSE(preferences.state().open);
    // The refused pass phrase never reaches the client.
    EXPECT_EQ(client->password(), kPassPhrase);

    // Keeping the pass phrase switched on verifies again; a new account
    // gets the forced change sheet on this window, which stays.
    view.setWindow(TolvanePanelWindow::StampsPreferences, &window);
    // This reply is the one the test treats as a new account, as the forced sheet below shows.
    server.queueReplies(kStatusWire, {statusReply(100000, "S", "V")});
    insideModal([&] { preferences.showWindow(); },
                [&](QWidget *) {
                    for (QCheckBox *box : window.findChildren<QCheckBox *>())
                        if (box->text() == QLatin1String("Remember pass phrase"))
                            box->setChecked(true);
                    click(&window, QStringLiteral("OK"));
                    QDialog *sheet = view.changeSheet();
                    EXPECT_TRUE(sheet->isVisible());
                    EXPECT_EQ(sheet->parentWidget(), &window);
                    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
                    EXPECT_TRUE(window.isVisible());
                    click(sheet, QStringLiteral("Cancel"));
                    EXPECT_FALSE(sheet->isVisible());
                });
    // One status request for the refused pass phrase and one for the new account.
    EXPECT_EQ(requestsOf(kStatusWire), statusRequests + 2);
    // Unhooked before the locals go; window is destroyed before preferences.
    preferences.setView(nullptr);
}

TEST_F(AccountViewsTest, TheAboutBoxIsOneWindowAndANewOneAfterClosing)
{
    // The view factory is static controller state; it is reset at the end, and also in the
    // registration fixture's TearDown.
    KIVOAboutBoxController::setViewFactory(makeKIVOAboutBoxView);
    for (const bool zpm : {false, true}) {
        SCOPED_TRACE(zpm ? "zpm" : "stamps");
        // The zpmVersion default picks the edition shown; both editions are run.
        defaults().setBool(zpm, QStringLiteral("zpmVersion"));
        KIVOAboutBoxController::showWindow();
        // A QPointer, so the window's deletion can be observed later.
        QPointer<KIVOAboutBoxWindow> first = currentKIVOAboutBoxWindow();
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isVisible());
        const KIVOAboutBoxState &state = KIVOAboutBoxController::current()->state();
        EXPECT_EQ(first->productName()->text(), state.productName);
        EXPECT_TRUE(first->version()->text().contains(KIVOAboutBoxController::versionString()));
        // The edition's picture is the bundle's drawing.
        const QImage drawn(Bundle::pathForResource(state.imageName, QStringLiteral("png")));
        ASSERT_FALSE(drawn.isNull()) << qPrintable(state.imageName);
        // The pixmap has the bundled PNG's size, so the picture is shown unscaled.
        EXPECT_EQ(first->picture()->pixmap().size(), drawn.size());
        saveShot(first, zpm ? QStringLiteral("about-box-zpm.png") : QStringLiteral("about-box.png"));

        // A second showWindow while the box is open brings back the same window instead of making
        // another.
        KIVOAboutBoxController::showWindow();
        EXPECT_EQ(currentKIVOAboutBoxWindow(), first.data());
        // Qualified so that QWidget's close runs even if the window class declares a close of its
        // own.
        first->QWidget::close();
        EXPECT_FALSE(KIVOAboutBoxController::current());
        // The controller is gone at once, but the window is freed only when deferred deletes are
        // delivered. Only then does the QPointer become null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(first);
        KIVOAboutBoxController::showWindow();
        ASSERT_TRUE(currentKIVOAboutBoxWindow());
        EXPECT_TRUE(currentKIVOAboutBoxWindow()->isVisible());
        currentKIVOAboutBoxWindow()->QWidget::close();
        // Deferred deletes are flushed so that the next pass starts with no about box.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EXPECT_FALSE(KIVOAboutBoxController::current());
    KIVOAboutBoxController::setViewFactory({});
}

QWidget *visibleWindowTitled(const QString &title)
{
    // The first visible top-level window with exactly this title, or null. Hidden windows with the
    // same title are skipped.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowTitle() == title)
            return window;
    return nullptr;
}

// A host whose calls do nothing and which never reports automation, for an account status that
// registration only needs to exist.
class StatusHost : public QVAccountStatusHost
{
public:
    void showProgress(const QString &) override {}
    void hideProgress() override {}
    bool isAutomation() override { return false; }
    void refreshAccountInformation() override {}
    void launchAccountOnTolvaneDotCom() override {}
};

class AccountWindowsRegistrationTest : public AccountPanelsTest
{
protected:
    void TearDown() override
    {
        // The about box's view factory is static; clearing it keeps it from reaching later tests.
        KIVOAboutBoxController::setViewFactory({});
        AccountPanelsTest::TearDown();
    }
    StatusHost statusHost;
    // Declared after statusHost, which it takes by reference, so the host is built first.
    QVAccountStatus accountStatus{rhoPostageAccount(), statusHost};
    QVWindowControllers windows;
};

TEST_F(AccountWindowsRegistrationTest, TheFactoriesMakeTheAccountWindows)
{
    registerAccountWindows(windows, accountStatus);
    ASSERT_TRUE(windows.hasFactory(QVAccountPanelsControllerName));
    ASSERT_TRUE(windows.hasFactory(QVKIVOPreferencesControllerName));

    // The launch makes the panels, which runs the start-up sign-in: no
    // stored account, so the wizard is asked for. The delegate's actions
    // reach the panels.
    QVDelegateActionHooks actions;
    QVXControllerHooks launch;
    joinAccountActions(actions, launch, windows);
    // Registration only adds factories; the panels controller is made by the launch hook.
    EXPECT_FALSE(windows.exists(QVAccountPanelsControllerName));
    launch.createAccountPanels();
    EXPECT_TRUE(windows.exists(QVAccountPanelsControllerName));
    // With no stored account, the start-up sign-in asks the host for the wizard and does nothing
    // else.
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("showTolvaneWizard")});
    actions.showAccountStatusPanel();
    QWidget *status = visibleWindowTitled(QStringLiteral("Account Status"));
    ASSERT_TRUE(status);
    // No status has been fetched yet, so the label shows the not-loaded text.
    EXPECT_EQ(status->findChild<QLabel *>(QStringLiteral("statusText"))->text(), QStringLiteral("Status not loaded"));
    actions.showChangePasswordPanel();
    EXPECT_TRUE(visibleWindowTitled(QStringLiteral("Change Pass Phrase")));
    actions.showDateCorrectionPanel();
    EXPECT_TRUE(visibleWindowTitled(QStringLiteral("Date Correction")));
    // The panels controller reports that it does not handle this action.
    EXPECT_FALSE(windows.controller(QVAccountPanelsControllerName)->performAction(QStringLiteral("showPostageLog:")));
    // None of the panel actions added host calls beyond the wizard request.
    EXPECT_EQ(host->calls.size(), 1);

    // The wizard of the status refresh, application-modal; closing it
    // without an account ends the program.
    defaults().setBool(true, QVKivoStampsVersionDefaultsKey);
    insideModal([&] { accountStatus.showTolvaneWizard(); },
                [&](QWidget *modal) {
                    EXPECT_EQ(modal->windowTitle(), QStringLiteral("Kivo Stamps Powered by Tolvane"));
                    EXPECT_EQ(modal->windowModality(), Qt::ApplicationModal);
                    // The server's whole address shows in its field.
                    const QList<QLineEdit *> fields = modal->findChildren<QLineEdit *>();
                    ASSERT_FALSE(fields.isEmpty());
                    QLineEdit *server = fields.first();
                    // The layout is activated first, so the field has its laid-out width before
                    // the text is measured.
                    modal->layout()->activate();
                    EXPECT_TRUE(server->text().startsWith(QLatin1String("http")));
                    // The whole server address must fit in the field with 8 pixels to spare.
                    EXPECT_LE(server->fontMetrics().horizontalAdvance(server->text()) + 8, server->width())
                        << server->text().toStdString();
                    saveShot(modal, QStringLiteral("account-wizard-stamps.png"));
                });
    // Rejected by insideModal without an account, the wizard ends the program and is released.
    EXPECT_TRUE(host->called(QStringLiteral("terminate")));
    EXPECT_FALSE(accountStatus.wizard());
    // Deferred deletes are flushed so the released wizard's window goes before the next windows
    // are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // The stamps edition's preferences, modal.
    const std::shared_ptr<QVWindowController> preferences = windows.controller(QVKIVOPreferencesControllerName);
    ASSERT_TRUE(preferences);
    insideModal([&] { preferences->showWindow(); },
                [](QWidget *modal) { EXPECT_EQ(modal->windowTitle(), QStringLiteral("Preferences")); });

    // The about box.
    KIVOAboutBoxController::showWindow();
    ASSERT_TRUE(currentKIVOAboutBoxWindow());
    currentKIVOAboutBoxWindow()->QWidget::close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(AccountWindowsRegistrationTest, ANewAccountGetsTheForcedSheetOnTheWizard)
{
    registerAccountWindows(windows, accountStatus);
    // A new account with nothing on it yet: step 2 offers to buy postage.
    server.queueReplies(kStatusWire, {statusReply(0, "S", "V")});
    // A QPointer, to tell when the wizard's window is actually deleted after release.
    QPointer<QWidget> wizard;
    insideModal([&] { accountStatus.showTolvaneWizard(); },
                [&](QWidget *modal) {
                    wizard = modal;
                    const QList<QLineEdit *> fields = modal->findChildren<QLineEdit *>();
                    ASSERT_EQ(fields.size(), 3); // server, account, pass phrase
                    typeInto(fields.at(1), kAccount);
                    typeInto(fields.at(2), kPassPhrase);
                    click(modal, QStringLiteral("Next"));
                    // Runs the work that the fixture's host put off; the change sheet is expected
                    // after it.
                    host->runLater();
                    QDialog *sheet = nullptr;
                    // The sheet is found among the wizard's descendants by its title.
                    for (QDialog *dialog : modal->findChildren<QDialog *>())
                        if (dialog->windowTitle() == QLatin1String("Change Pass Phrase"))
                            sheet = dialog;
                    ASSERT_TRUE(sheet);
                    EXPECT_TRUE(sheet->isVisible());
                    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
                    saveShot(modal, QStringLiteral("account-wizard-step2.png"));
                    QPushButton *buy = nullptr;
                    for (QPushButton *button : modal->findChildren<QPushButton *>())
                        if (button->text() == QStringLiteral("Buy Postage…"))
                            buy = button;
                    ASSERT_TRUE(buy);
                    EXPECT_TRUE(buy->isVisible());
                    click(sheet, QStringLiteral("Cancel"));
                    EXPECT_FALSE(sheet->isVisible());
                    // After Cancel, the sheet is no longer parented to the wizard.
                    EXPECT_NE(sheet->parentWidget(), modal);
                    // Finish ends the wizard's modal session without terminating the program.
                    click(modal, QStringLiteral("Finish"));
                });
    EXPECT_EQ(requestsOf(kStatusWire), 1);
    EXPECT_FALSE(host->called(QStringLiteral("terminate")));
    EXPECT_FALSE(accountStatus.wizard());
    // The released wizard's window goes once its close is over.
    EXPECT_TRUE(wizard);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(wizard);
}

TEST_F(AccountWindowsRegistrationTest, ReturnInTheWizardGoesOnAndKeepsTheServer)
{
    // A user types the account and the pass phrase and presses Return, then
    // Return again: the wizard signs in and finishes, and the postage
    // server's field keeps what it showed.
    registerAccountWindows(windows, accountStatus);
    server.queueReplies(kStatusWire, {statusReply()});
    QString shownServer;
    QString serverAfter;
    QString nextAfter;
    insideModal([&] { accountStatus.showTolvaneWizard(); },
                [&](QWidget *modal) {
                    const QList<QLineEdit *> fields = modal->findChildren<QLineEdit *>();
                    ASSERT_EQ(fields.size(), 3); // server, account, pass phrase
                    // The server field's text is recorded before any typing, to compare after
                    // Return.
                    shownServer = fields.at(0)->text();
                    typeInto(fields.at(1), kAccount);
                    typeInto(fields.at(2), kPassPhrase);
                    // Return in the pass-phrase field goes on to the next step; that sends the one
                    // status request.
                    pressReturn(fields.at(2));
                    serverAfter = fields.at(0)->text();
                    // If no Finish button exists, buttonTitled records the failure and nextAfter
                    // stays empty, which also fails the check below.
                    if (QPushButton *finish = buttonTitled(modal, QStringLiteral("Finish")))
                        nextAfter = finish->text();
                    // A second Return, to the focused widget or the wizard itself, finishes the
                    // wizard.
                    pressReturn(modal->focusWidget() ? modal->focusWidget() : modal);
                });
    EXPECT_FALSE(shownServer.isEmpty());
    EXPECT_EQ(serverAfter, shownServer);
    EXPECT_EQ(requestsOf(kStatusWire), 1);
    EXPECT_EQ(nextAfter, QStringLiteral("Finish"));
    EXPECT_FALSE(host->called(QStringLiteral("terminate")));
    EXPECT_FALSE(accountStatus.wizard());
}

} // namespace
