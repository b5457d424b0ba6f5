// The account set-up wizard, the stamps edition's preferences and about
// box, and the postage- and date-correction sheets, against the fake
// postage server.
#include "AccountPanelsFixture.h"

#include "app/preferences/KIVOPreferencesController.h"
#include "app/account/TolvaneGUIController.h"
#include "app/account/TolvaneWizardController.h"
#include "printing/setup/QVPrinterTypes.h"
#include "services/QVServicesDefaultsKeys.h"
#include "stamps/TessaroDefaultsKeys.h"

#include <QLocale>

using namespace tolvane::test;

namespace {

// Fixture that loads the wizard's window and then fills step one with the fixture's account number
// and pass phrase, so each test sets only the fields it changes.
class TolvaneWizardTest : public AccountPanelsTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so the shared server, dialogs and host objects the tests
        // read back exist before the wizard loads its window.
        AccountPanelsTest::SetUp();
        wizard.windowDidLoad();
        // These fields are set after windowDidLoad, so any values that call puts into the state
        // are replaced by the account and pass phrase.
        wizard.state().accountNumber = kAccount;
        wizard.state().passPhrase = kPassPhrase;
    }
    TolvaneGUIController panels;
    // The wizard is built from panels, and members are constructed in declaration order, so panels
    // must stay declared above wizard.
    TolvaneWizardController wizard{panels};
};

// Each refusal case must leave the wizard on step one and raise exactly one alert with the
// expected texts and buttons.
TEST_F(TolvaneWizardTest, RefusalsKeepTheWizardOnStepOne)
{
    // One refusal: a trace name, the pass phrase typed, whether the server is reachable, an
    // optional queued refusal code, the alert's message, the start of its informative text, and
    // its button titles in order.
    struct Case {
        QString name;
        QString passPhrase;
        bool reachable;
        // With std::nullopt no reply is queued, so the refusal must come from the wizard's own
        // checks rather than from a queued server refusal.
        std::optional<quint32> code; // the server's refusal
        QString message;
        QString informativeStart;
        QStringList buttons;
    };
    // Only a prefix of the informative text is compared, so the text after "Error 101: " is not
    // checked. The clock case passes -1201 through quint32, which wraps it to a large unsigned
    // value, yet the expected text still shows the minus sign.
    const QList<Case> cases = {
        {QStringLiteral("empty"),
         QString(),
         true,
         std::nullopt,
         QStringLiteral("Missing account information."),
         QStringLiteral("You must enter both"),
         {}},
        {QStringLiteral("unreachable"),
         kPassPhrase,
         false,
         std::nullopt,
         QStringLiteral("Postage server unreachable."),
         QStringLiteral("Your current Internet settings"),
         {}},
        {QStringLiteral("101"),
         kPassPhrase,
         true,
         101u,
         QStringLiteral("Could not validate account"),
         QStringLiteral("Your account information is incorrect. Please Try Again.\n\nError 101: "),
         {QStringLiteral("OK")}},
        {QStringLiteral("102"),
         kPassPhrase,
         true,
         102u,
         QStringLiteral("Could not validate account"),
         QStringLiteral("Your account information is incorrect."),
         {QStringLiteral("OK"), QStringLiteral("Reset Pass Phrase")}},
        {QStringLiteral("clock"),
         kPassPhrase,
         true,
         quint32(-1201),
         QStringLiteral("Could not validate account"),
         QStringLiteral("Your system clock seems to be set to an incorrect date. Please verify the date in System "
                        "Preferences and try again.\n\nError -1201"),
         {}},
        {QStringLiteral("wrong pass phrase"),
         QStringLiteral("nope"),
         true,
         std::nullopt,
         QStringLiteral("The Pass Phrase you entered was not correct."),
         QStringLiteral("Make sure"),
         {QStringLiteral("OK"), QStringLiteral("Forgot Pass Phrase?")}},
    };
    for (const Case &c : cases) {
        // SCOPED_TRACE tags any failure with the case name.
        SCOPED_TRACE(qPrintable(c.name));
        // The alert list accumulates across iterations, so it is cleared here; the size check of
        // one then counts only this case's alert.
        dialogs->alerts.clear();
        // Reachability is reset on every pass, so only the unreachable case sees false.
        reachability->reachable = c.reachable;
        if (c.code)
            server.queueReplies(kStatusWire, {refusal(*c.code)});
        // The empty case leaves a null QString, which is the missing-information path.
        wizard.state().passPhrase = c.passPhrase;
        wizard.next();
        EXPECT_EQ(wizard.state().step, 1);
        ASSERT_EQ(dialogs->alerts.size(), 1);
        const Alert &alert = dialogs->alerts.first();
        EXPECT_EQ(alert.messageText, c.message);
        // On a mismatch the full informative text is printed, because the check compares only its
        // start.
        EXPECT_TRUE(alert.informativeText.startsWith(c.informativeStart)) << qPrintable(alert.informativeText);
        QStringList buttons;
        // Titles are collected in order, so the comparison also checks the button order.
        for (const AlertButton &button : alert.buttons)
            buttons << button.title;
        EXPECT_EQ(buttons, c.buttons);
    }
    // Closing before any validation ends the application.
    wizard.windowWillClose();
    EXPECT_TRUE(host->called(QStringLiteral("terminate")));
}

// A postage-server setting with a scheme and a port (as the stand-ins give
// it) is reached through the system's own reachability check.
TEST_F(TolvaneWizardTest, ReachesAPostageServerGivenAsAURL)
{
    // Removing the injected reachability object makes the wizard fall back to its default check
    // for the URL form.
    setReachability(nullptr);
    const QString url = server.baseUrl();
    // This guards the shape the test relies on: a scheme plus host and port, not a bare host name.
    ASSERT_TRUE(url.startsWith(QLatin1String("http://127.0.0.1:"))) << qPrintable(url);
    wizard.state().postageServer = url;
    server.queueReplies(kStatusWire, {statusReply()});
    wizard.next();
    EXPECT_TRUE(alertTexts().isEmpty()) << qPrintable(alertTexts().join(QLatin1Char('|')));
    EXPECT_EQ(wizard.state().step, 2);
    // The client must receive the whole URL unchanged, with its scheme and port kept.
    EXPECT_EQ(client->server(), url);
    // Exactly one status request must be made, with no retry.
    EXPECT_EQ(requestsOf(kStatusWire), 1);
}

// The zero-balance button opens the Buy Postage panel; a purchase made there
// shows the new balance and removes the notice, a panel left without one
// keeps it.
TEST_F(TolvaneWizardTest, TheZeroBalanceButtonBuysPostage)
{
    // The view counts only Buy Postage modals and ignores every other panel. Its buy callback runs
    // while the modal is open, like a user acting inside the panel.
    struct BuyingView : TolvaneGUIView {
        int opened = 0;
        std::function<void()> buy;
        void runModal(TolvanePanelWindow panel) override
        {
            if (panel != TolvanePanelWindow::BuyPostage)
                return;
            ++opened;
            if (buy)
                buy();
        }
    } view;
    // The view is a local, so it is detached again at the end of the test, before it is destroyed.
    panels.setView(&view);
    // A zero balance is what makes the wizard show the zero-balance notice on step two.
    server.queueReplies(kStatusWire, {statusReply(0)});
    wizard.next();
    ASSERT_EQ(wizard.state().step, 2);
    EXPECT_TRUE(wizard.state().zeroBalanceShown);

    // The first press has no buy callback set, so the panel opens and closes without a purchase:
    // the notice stays and no buy request is sent.
    wizard.buyPostage();
    EXPECT_EQ(view.opened, 1);
    EXPECT_TRUE(wizard.state().zeroBalanceShown);
    EXPECT_EQ(requestsOf(kBuyWire), 0);

    // The purchase refreshes the account's status, as the program does.
    host->onRefresh = [&] {
        server.queueReplies(kStatusWire, {statusReply(2500)});
        client->status();
    };
    view.buy = [&] {
        server.queueReplies(kBuyWire, {statusReply(2500)});
        // The amount is chosen on the buy panel before buyPostage sends the request.
        panels.buyPanel().selectedAmount = 1;
        panels.buyPostage();
    };
    wizard.buyPostage();
    EXPECT_EQ(view.opened, 2);
    EXPECT_EQ(requestsOf(kBuyWire), 1);
    EXPECT_FALSE(wizard.state().zeroBalanceShown);
    // The balance must sit on its own line of the account text.
    EXPECT_TRUE(wizard.state().accountText.contains(QStringLiteral("\n$2.50\n")))
        << qPrintable(wizard.state().accountText);
    panels.setView(nullptr);
}

TEST_F(TolvaneWizardTest, ANewAccountReachesStepTwoThroughTheForcedSheet)
{
    // A zero-balance status reply that takes the wizard to step two and later to the forced
    // pass-phrase sheet.
    server.queueReplies(kStatusWire, {statusReply(0, "S", "V")});
    wizard.next();
    EXPECT_TRUE(dialogs->alerts.isEmpty());
    EXPECT_EQ(wizard.state().step, 2);
    // On step two, Next becomes Finish and Cancel is disabled.
    EXPECT_EQ(wizard.state().nextTitle, QStringLiteral("Finish"));
    EXPECT_FALSE(wizard.state().cancelEnabled);
    EXPECT_TRUE(wizard.state().zeroBalanceShown); // a zero balance keeps its text
    EXPECT_EQ(client->userid(), kAccount);
    // The pass-phrase sheet opens only from deferred work, so it is checked after runLater and not
    // before.
    host->runLater();
    ASSERT_TRUE(panels.changePassPhraseSheet().open);
    // The sheet is attached to the wizard's window and shows the forcing text.
    EXPECT_EQ(panels.changePassPhraseSheet().window, TolvanePanelWindow::Wizard);
    EXPECT_TRUE(panels.changePassPhraseSheet().forceTextShown);
    panels.changePassPhraseSheet().currentPassPhrase = kPassPhrase;
    panels.changePassPhraseSheet().newPassPhrase = QStringLiteral("brand new");
    panels.changePassPhraseSheet().confirmation = QStringLiteral("brand new");
    // This reply answers the status refresh that follows the pass-phrase change.
    server.queueReplies(kStatusWire, {statusReply(2500)});
    panels.changePassword();
    // The wizard's state takes on the new pass phrase, so any later validation uses it.
    EXPECT_EQ(wizard.state().passPhrase, QStringLiteral("brand new"));
    EXPECT_TRUE(host->called(QStringLiteral("refreshTolvaneStatus")));
    EXPECT_EQ(wizard.state().step, 2);
    // A balance other than zero removes the zero-balance text.
    wizard.updateStatusTextWithRHOResponse(client->status());
    EXPECT_FALSE(wizard.state().zeroBalanceShown);
    // Account text lists the account number, the status and the balance, one per line.
    EXPECT_TRUE(wizard.state().accountText.startsWith(QStringLiteral("1234567\nActive\n$2.50\n")))
        << qPrintable(wizard.state().accountText);
    // Finish: the status is refreshed and the application goes on.
    host->calls.clear();
    wizard.next();
    host->runLater();
    // Finish must defer exactly one status refresh and make no other host call.
    EXPECT_EQ(host->calls, QStringList{QStringLiteral("refreshTolvaneStatus")});
}

TEST_F(TolvaneWizardTest, EditionsAndTheDefaultServer)
{
    defaults().registerDefaults({{QVRHOServerDefaultsKey, QStringLiteral("https://postage.example")}});
    defaults().setString(QStringLiteral("https://typed.example"), QVRHOServerDefaultsKey);
    wizard.defaultServer();
    EXPECT_EQ(wizard.state().postageServer, QStringLiteral("https://postage.example"));

    // The edition flags are read when a new controller loads, so each one is set before its
    // controller is built.
    defaults().setBool(true, QVKivoStampsVersionDefaultsKey);
    TolvaneWizardController stamps{panels};
    stamps.windowDidLoad();
    EXPECT_EQ(stamps.state().backgroundImage, QStringLiteral("ks_wizard2"));
    EXPECT_TRUE(stamps.state().introText.contains(QStringLiteral("Kivo Stamps")));
    // The stamps flag is still true here, so with both flags set the second controller must use
    // the zpm image and title.
    defaults().setBool(true, QStringLiteral("zpmVersion"));
    TolvaneWizardController zpm{panels};
    zpm.windowDidLoad();
    EXPECT_EQ(zpm.state().backgroundImage, QStringLiteral("ks_wizard3"));
    EXPECT_EQ(zpm.state().windowTitle, QStringLiteral("Zevavored Azozudu by Tolvane"));
}

// Fixture with only a panel controller; each test signs in for itself.
class KIVOPreferencesTest : public AccountPanelsTest
{
protected:
    TolvaneGUIController panels;
};

TEST_F(KIVOPreferencesTest, OKVerifiesOnlyWhatChanged)
{
    // Sign in first so the preferences window shows the account; statusBefore is the baseline for
    // counting later status requests.
    signIn();
    const int statusBefore = requestsOf(kStatusWire);
    KIVOPreferencesController preferences(panels);
    preferences.showWindow();
    EXPECT_EQ(preferences.state().accountNumber, kAccount);
    preferences.state().thresholdReminderBox = true;
    preferences.state().selectedThreshold = 2;
    // The account fields were not changed, so OK must send no status request and must close the
    // window.
    preferences.ok();
    EXPECT_EQ(requestsOf(kStatusWire), statusBefore);
    EXPECT_FALSE(preferences.state().open);
    EXPECT_FALSE(defaults().boolForKey(KivoStampsThresholdReminderDefaultsKey));
    // The stored threshold is the tag of the item at index 2, not the index itself.
    EXPECT_EQ(defaults().stringForKey(KivoStampsThresholdDefaultsKey),
              QString::number(KIVOPreferencesController::thresholdItems().at(2).tag));

    // Keeping the pass phrase switched on verifies again, and keeps it.
    preferences.showWindow();
    // Keeping the pass phrase switched on causes one more status request, and the phrase is stored
    // under the client's protection-space key.
    preferences.state().savePassPhrase = true;
    server.queueReplies(kStatusWire, {statusReply()});
    preferences.ok();
    EXPECT_EQ(requestsOf(kStatusWire), statusBefore + 1);
    EXPECT_EQ(store->credentials().value(client->protectionSpace().key()).password, kPassPhrase);

    // A wrong pass phrase: the alert, the window stays, nothing stored.
    preferences.showWindow();
    preferences.state().passPhrase = QStringLiteral("wrong");
    // The threshold is also changed here, so the check below shows that a failed verification
    // stores none of the window's changes.
    preferences.state().selectedThreshold = 0;
    preferences.ok();
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("The Pass Phrase you entered was not correct.")});
    EXPECT_TRUE(preferences.state().open);
    // The client keeps the pass phrase it had before.
    EXPECT_EQ(client->password(), kPassPhrase);
    EXPECT_EQ(defaults().stringForKey(KivoStampsThresholdDefaultsKey),
              QString::number(KIVOPreferencesController::thresholdItems().at(2).tag));
}

TEST_F(KIVOPreferencesTest, TheAboutBoxIsOneWindowAtATime)
{
    int made = 0;
    // The factory counts how many views are built, which shows whether showWindow reused the
    // existing box.
    KIVOAboutBoxController::setViewFactory([&made](KIVOAboutBoxController &) {
        ++made;
        return std::make_unique<KIVOAboutBoxView>();
    });
    KIVOAboutBoxController::showWindow();
    KIVOAboutBoxController *first = KIVOAboutBoxController::current();
    ASSERT_TRUE(first);
    // The version field must contain a parenthesised part after the version.
    EXPECT_TRUE(first->state().versionField.contains(QStringLiteral(" (")));
    // A second showWindow returns the same controller and does not call the factory again.
    KIVOAboutBoxController::showWindow();
    EXPECT_EQ(KIVOAboutBoxController::current(), first);
    EXPECT_EQ(made, 1);
    // Closing clears current, so the next showWindow builds a new box and the count rises to 2.
    first->windowWillClose();
    EXPECT_FALSE(KIVOAboutBoxController::current());
    KIVOAboutBoxController::showWindow();
    EXPECT_TRUE(KIVOAboutBoxController::current());
    EXPECT_EQ(made, 2);
    KIVOAboutBoxController::current()->windowWillClose();
    // The factory is reset so that later tests cannot call a lambda that captures this test's
    // local counter.
    KIVOAboutBoxController::setViewFactory({});
}

// Fixture whose printer defaults select the plain-paper road, with a piece that already has a
// value under every key a correction must drop.
class CorrectionsTest : public AccountPanelsTest
{
protected:
    void SetUp() override
    {
        AccountPanelsTest::SetUp();
        // setString takes the value first and the key second; this label and printer pair maps to
        // PlainPaperIndicium in the table below.
        defaults().setString(QVPlainPaperLabel, QStringLiteral("printerLabel"));
        defaults().setString(QVPlainPaperPrinter, QStringLiteral("printerType"));
        // The logged piece holds every key a correction record leaves out.
        for (const QString &key : removedKeys())
            piece.setObject(QStringLiteral("logged"), key);
        piece.setObject(QStringLiteral("9405511899223197428090"), QVUSPSShipmentPICKey);
        piece.setObject(QStringLiteral("5.05"), QVUSPSShipmentPostageKey);
        piece.setObject(QStringLiteral("1.50"), QVUSPSShipmentInsurancePriceKey);
        piece.setObject(QStringLiteral("oz"), QVShipmentWeightUnitKey);
        // The reference ID is not among the removed keys, so it must reach the correction record
        // unchanged.
        piece.setObject(QStringLiteral("INV-7"), QStringLiteral("QVShipmentReferenceIDKey"));
        // The piece has postage switched off, and the correction record must still have it
        // switched on.
        piece.setObject(false, QVUSPSShipmentPostageEnabledKey);
        // Both dates are fixed in the past, so fresh timestamps on the record can be told apart
        // from copied ones.
        piece.setObject(QDateTime(QDate(2014, 3, 1), QTime(9, 0)), QVShipmentShipDateKey);
        piece.setObject(QDateTime(QDate(2014, 3, 1), QTime(9, 0)), QVShipmentPrintDateKey);
    }
    // Keys that must not appear in a correction record.
    static QStringList removedKeys()
    {
        return {QVUSPSShipmentPostageKey,
                QVUSPSShipmentOriginalPostageKey,
                QVUSPSShipmentConfirmationServiceKey,
                QVUSPSShipmentConfirmationServicePriceKey,
                QVUSPSShipmentPICKey,
                QVUSPSShipmentRDCKey,
                QVUSPSShipmentCustomsBarcodeNumberKey,
                QVUSPSShipmentConfirmKey,
                QVShipmentWeightUnitKey,
                QVShipmentWeightNumberKey,
                QVUSPSShipmentInsurancePriceKey,
                QVUSPSShipmentInsuranceTypeKey};
    }
    // Opens the correction sheet for the piece, types the amount text, and prints either a real
    // correction or a test print.
    void correct(const QString &amount, bool test)
    {
        panels.showPostageCorrectionSheetForShipment(piece, TolvanePanelWindow::Other);
        panels.postageCorrectionSheet().amount = amount;
        panels.printPostageCorrection(test);
    }
    TolvaneGUIController panels;
    QVShipment piece;
};

TEST_F(CorrectionsTest, AmountsAreCheckedAgainstTheBalanceForRealAndTestPrints)
{
    // The balance is 5000 cents, that is $5.00.
    signIn(5000); // $5.00
    struct Case {
        QString amount;
        bool test;
        QString message; // empty: accepted
    };
    // Zero is refused in both modes and text that is not a number is refused. $5.01 exceeds the
    // balance even for a test print, while "$5.00", written with a dollar sign and exactly equal
    // to the balance, is accepted.
    const QList<Case> cases = {
        {QStringLiteral("0"), true, QStringLiteral("Invalid correction amount.")},
        {QStringLiteral("0"), false, QStringLiteral("Invalid correction amount.")},
        {QStringLiteral("abc"), false, QStringLiteral("Invalid correction amount.")},
        {QStringLiteral("5.01"), false, QStringLiteral("Insufficient funds")},
        {QStringLiteral("5.01"), true, QStringLiteral("Insufficient funds")},
        {QStringLiteral("$5.00"), true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.amount + (c.test ? " test" : "")));
        dialogs->alerts.clear();
        printing->prints.clear();
        correct(c.amount, c.test);
        EXPECT_EQ(alertTexts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        // An accepted amount gives exactly one print, and a refused amount gives none.
        EXPECT_EQ(printing->prints.size(), c.message.isEmpty() ? 1 : 0);
    }
    // The test print reached neither the server nor the log, and the sheet
    // stays.
    EXPECT_EQ(requestsOf(kIndiciumWire), 0);
    EXPECT_TRUE(log->records.isEmpty());
    EXPECT_TRUE(panels.postageCorrectionSheet().open);
    ASSERT_EQ(printing->prints.size(), 1);
    // The accepted case was a test print, so it is marked as a sample, carries an indicium that is
    // not real, and holds the sample data.
    EXPECT_TRUE(printing->prints.first().sample);
    EXPECT_FALSE(printing->prints.first().indicium.real);
    EXPECT_EQ(printing->prints.first().indicium.indiciumData, QByteArray("SAMPLE-INDICIUM"));
}

TEST_F(CorrectionsTest, ARealCorrectionIsLoggedBeforeItPrints)
{
    signIn(5000);
    // The record is logged before the printer is asked.
    bool loggedBeforePrint = false;
    // Records whether the log already held exactly one record at the moment the printer was
    // called.
    struct CheckingPrinting : RecordingCorrectionPrinting {
        FakeMailingLog *log = nullptr;
        bool *loggedBeforePrint = nullptr;
        bool printPostageCorrection(CorrectionRoad road, const CorrectionIndicium &indicium, const QVShipment &record,
                                    bool sample) override
        {
            *loggedBeforePrint = log->records.size() == 1;
            return RecordingCorrectionPrinting::printPostageCorrection(road, indicium, record, sample);
        }
    };
    // The log is handed over as a raw pointer; the fixture keeps ownership of it.
    auto checking = std::make_shared<CheckingPrinting>();
    checking->log = log.get();
    checking->loggedBeforePrint = &loggedBeforePrint;
    setCorrectionPrinting(checking);
    // $5.00 uses the whole balance, which the earlier cases showed is still allowed.
    correct(QStringLiteral("5.00"), false);
    EXPECT_TRUE(dialogs->alerts.isEmpty()) << qPrintable(alertTexts().join(" | "));
    EXPECT_EQ(requestsOf(kIndiciumWire), 1);
    EXPECT_TRUE(loggedBeforePrint);
    ASSERT_EQ(log->records.size(), 1);
    const QVariantMap &record = log->records.first();
    EXPECT_EQ(record.value(QVUSPSShipmentRHOTransactionTypeKey).toString(), QStringLiteral("Correction"));
    // The record's total price equals the correction amount and nothing else.
    EXPECT_EQ(QVShipment(record).totalPrice(), Decimal(5));
    for (const QString &removed : removedKeys())
        EXPECT_FALSE(record.contains(removed)) << qPrintable(removed);
    EXPECT_EQ(record.value(QStringLiteral("QVShipmentReferenceIDKey")).toString(), QStringLiteral("INV-7"));
    EXPECT_EQ(record.value(QVUSPSShipmentPostageEnabledKey), QVariant(true));
    // Both dates are stamped again at print time and must be within a minute of now, not the
    // fixture's past date.
    for (const QString &dated : {QVShipmentShipDateKey, QVShipmentPrintDateKey}) {
        const QDateTime when = record.value(dated).toDateTime();
        EXPECT_TRUE(when.isValid()) << qPrintable(dated);
        EXPECT_LT(when.secsTo(QDateTime::currentDateTime()), 60) << qPrintable(dated);
    }
    ASSERT_EQ(checking->prints.size(), 1);
    EXPECT_TRUE(checking->prints.first().indicium.real);
    EXPECT_EQ(checking->prints.first().indicium.webLine, QStringLiteral("CORRECTION"));
    // The road comes from the fixture's plain-paper defaults.
    EXPECT_EQ(checking->prints.first().road, CorrectionRoad::PlainPaperIndicium);
    EXPECT_FALSE(panels.postageCorrectionSheet().open);
    // After the correction is printed, the sheet closes, the panels let go of the shipment, and
    // the status is refreshed.
    EXPECT_FALSE(panels.shipmentToCorrect());
    EXPECT_TRUE(host->called(QStringLiteral("refreshTolvaneStatus")));
}

TEST_F(CorrectionsTest, AnUnprintableCombinationBuysNothing)
{
    signIn(5000);
    // Each row pairs a label and a printer with the road expected for it. The last pairing has no
    // road.
    const QList<std::tuple<QString, QString, CorrectionRoad>> roads = {
        {QVPlainPaperLabel, QVPlainPaperPrinter, CorrectionRoad::PlainPaperIndicium},
        {QVKIVO8836105Label, QVKIVOTagwrightPrinter, CorrectionRoad::PlainPaperIndicium},
        {QVKIVO51207Label, QVKIVOTagwrightPrinter, CorrectionRoad::LabelPrinterIndicium},
        {QVEPL2Label, QVZebra2844Printer, CorrectionRoad::Zebra},
        {QVZPLIILabel, QVZebra2844Printer, CorrectionRoad::Zebra},
        {QVKIVO51207Label, QVPlainPaperPrinter, CorrectionRoad::None},
    };
    for (const auto &[label, printer, road] : roads)
        EXPECT_EQ(correctionRoadForPrinter(label, printer), road) << qPrintable(label + " " + printer);
    // Switching to the pairing that has no road must refuse the correction before any request to
    // the server or any log record, and must leave the sheet open.
    defaults().setString(QVKIVO51207Label, QStringLiteral("printerLabel"));
    correct(QStringLiteral("1.00"), false);
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Postage corrections cannot be printed.")});
    EXPECT_EQ(requestsOf(kIndiciumWire), 0);
    EXPECT_TRUE(log->records.isEmpty());
    EXPECT_TRUE(panels.postageCorrectionSheet().open);
}

TEST_F(CorrectionsTest, DateCorrectionsPrintTheChosenDayFromTheLicenceZIP)
{
    signIn();
    panels.showDateCorrectionSheetOnWindow(TolvanePanelWindow::Other);
    // Day titles are US English weekday names; index 2 is the day two days from today.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    EXPECT_EQ(panels.dateCorrectionSheet().dayTitles.at(2),
              english.toString(QDate::currentDate().addDays(2), QStringLiteral("dddd")));
    // The first print uses the default selection, which prints today's date.
    panels.printDateCorrection();
    panels.showDateCorrectionSheetOnWindow(TolvanePanelWindow::Other);
    panels.dateCorrectionSheet().selectedDay = 2;
    panels.printDateCorrection();
    ASSERT_EQ(printing->prints.size(), 2);
    EXPECT_EQ(printing->prints.at(0).date, QDate::currentDate());
    EXPECT_EQ(printing->prints.at(1).date, QDate::currentDate().addDays(2));
    // The "mailed from" line takes its ZIP from the account's licence.
    EXPECT_EQ(printing->prints.at(0).mailedFrom, QStringLiteral("Mailed from ZIP 94107"));
    EXPECT_FALSE(panels.dateCorrectionSheet().open);
    // Date corrections write no log record and make no indicium request.
    EXPECT_TRUE(log->records.isEmpty());
    EXPECT_EQ(requestsOf(kIndiciumWire), 0);
}

} // namespace
