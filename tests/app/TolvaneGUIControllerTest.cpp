// TolvaneGUIController: the account panels against the fake postage server
// and the fake partner label service.
#include "AccountPanelsFixture.h"
#include "FakeLabelServers.h"
#include "ProgramExitReset.h"
#include "services/QVServicesDefaultsKeys.h"

#include "app/account/TolvaneGUIController.h"
#include "platform/HttpClient.h"
#include "platform/ProgramExit.h"
#include "services/ChargeGate.h"
#include "services/PurchaseSettlement.h"
#include "services/QVBRKLabelServerCommandCenter.h"

#include <QCoreApplication>
#include <QFile>

#include <future>
#include <mutex>

using namespace tolvane::test;

namespace {

// Asks the program to stop (as a signal or Quit asks) from a fake server's
// thread while a request of the main thread is out, and waits until the
// main thread has taken the ask.
void askStopFromTheServer()
{
    std::promise<void> asked;
    std::future<void> stopped = asked.get_future();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&asked] {
            requestProgramExit(0);
            asked.set_value();
        },
        Qt::QueuedConnection);
    stopped.wait();
}

class TolvaneGUIControllerTest : public AccountPanelsTest
{
protected:
    // A stored account for the start-up.
    void storeAccount(bool keepPassPhrase)
    {
        defaults().setString(server.baseUrl(), QVRHOServerDefaultsKey);
        defaults().setString(kAccount, QVRHOUserDefaultsKey);
        defaults().setBool(keepPassPhrase, QVRHOSavePasswordDefaultsKey);
    }
    void TearDown() override
    {
        setHttpRequestsWaitInEventLoop(false);
        resetProgramExitForTesting();
        QCoreApplication::processEvents();
        AccountPanelsTest::TearDown();
    }
    // The partner label service is on, its client sent to the fake partner.
    void usePartner(const FakePartnerServer &partner)
    {
        defaults().setString(partner.host(), QVBRKServerDefaultsKey);
        defaults().setString(kPartnerNamespace, QVBRKServiceNamespaceDefaultsKey);
        defaults().setString(QStringLiteral("BRK-1"), QVBRKAccountIDDefaultsKey);
        defaults().setString(QStringLiteral("brk-partner"), QVBRKRequesterIDDefaultsKey);
        defaults().setString(QStringLiteral("partner phrase"), QVBRKPasswordDefaultsKey);
        defaults().setBool(true, QVBRKEnabledDefaultsKey);
        QVBRKLabelServerCommandCenter::commandCenter()->setRequestTimeoutMilliseconds(10000);
        setHttpCAFile(LocalHttpServer::testCertificateAuthorityFile());
    }
    static inline const QString kPartnerNamespace = QStringLiteral("urn:tolvane-test:partner/2010/06");

    // From now on the program's requests wait in the event loop, as the
    // program's do, and the postage server answers each only once a stop of
    // the program was asked for (as a signal or Quit asks) while it was out.
    void stopWhileRequestsAreOut()
    {
        setHttpRequestsWaitInEventLoop(true);
        server.http().setHandler(FakePostageServer::Path, [this](const RecordedRequest &request) {
            askStopFromTheServer();
            return server.answer(request);
        });
    }
};

TEST_F(TolvaneGUIControllerTest, PassPhraseRulesApplyInOrderAndARefusedChangeKeepsTheSheet)
{
    signIn();
    struct Case {
        QString current, newPassPhrase, confirmation, message;
    };
    const QList<Case> cases = {
        // A wrong current pass phrase wins over every later rule.
        {QStringLiteral("open Sesame"), QStringLiteral("abcd"), QStringLiteral("x"),
         QStringLiteral("Current pass phrase incorrect.")},
        {kPassPhrase, QStringLiteral("abcd"), QStringLiteral("abcd"),
         QStringLiteral("Pass phrase must be 5 characters.")},
        {kPassPhrase, QStringLiteral("abcde"), QStringLiteral("abcdf"), QStringLiteral("New password did not match.")},
        {kPassPhrase, QStringLiteral("abcde"), QStringLiteral("abcde"), QString()},
    };
    TolvaneGUIController panels;
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.newPassPhrase + c.message));
        dialogs->alerts.clear();
        panels.showChangePasswordPanel(TolvanePanelWindow::AccountStatus);
        panels.changePassPhraseSheet().currentPassPhrase = c.current;
        panels.changePassPhraseSheet().newPassPhrase = c.newPassPhrase;
        panels.changePassPhraseSheet().confirmation = c.confirmation;
        EXPECT_EQ(panels.passwordPrescreen(), c.message.isEmpty());
        EXPECT_EQ(alertTexts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
    // The server refuses the change: its text, the sheet stays, the old
    // pass phrase stays in use.
    server.queueReplies(kChangeWire, {refusal(101)});
    dialogs->alerts.clear();
    panels.changePassword();
    EXPECT_EQ(requestsOf(kChangeWire), 1);
    ASSERT_EQ(alertTexts(), QStringList{QStringLiteral("Pass phrase change unsuccessful")});
    EXPECT_TRUE(dialogs->alerts.first().informativeText.startsWith(QStringLiteral("Your pass phrase could not be "
                                                                                  "changed.\n\nError 101: ")));
    EXPECT_TRUE(panels.changePassPhraseSheet().open);
    EXPECT_EQ(client->password(), kPassPhrase);
    // Accepted: the sheet ends and the client uses the new pass phrase.
    server.queueReplies(kChangeWire, {FakePostageReply()});
    panels.changePassword();
    EXPECT_FALSE(panels.changePassPhraseSheet().open);
    EXPECT_EQ(client->password(), QStringLiteral("abcde"));
    ASSERT_FALSE(dialogs->alerts.isEmpty());
    EXPECT_EQ(dialogs->alerts.last().messageText, QStringLiteral("Your pass phrase change was successful."));
    EXPECT_EQ(dialogs->alerts.last().style, Alert::Style::Informational);
    EXPECT_EQ(host->calls.count(QStringLiteral("refreshTolvaneStatus")), 2);
}

TEST_F(TolvaneGUIControllerTest, AmountsOfferedStayWithinTheLimits)
{
    // Without account information both limits are 500.00.
    const QList<QPair<qint64, QStringList>> cases = {
        {455000, {QStringLiteral("$10.00"), QStringLiteral("$25.00")}},
        {600000, {QStringLiteral("$10.00")}},
        {0,
         {QStringLiteral("$10.00"), QStringLiteral("$25.00"), QStringLiteral("$50.00"), QStringLiteral("$75.00"),
          QStringLiteral("$100.00"), QStringLiteral("$200.00"), QStringLiteral("$300.00"), QStringLiteral("$400.00"),
          QStringLiteral("$500.00")}},
    };
    for (const auto &[balance, offered] : cases) {
        SCOPED_TRACE(balance);
        signIn(balance);
        TolvaneGUIController panels;
        panels.updatePurchaseAmounts(client->lastValidStatusResponse());
        EXPECT_EQ(panels.buyPanel().amountTitles, offered);
    }
}

TEST_F(TolvaneGUIControllerTest, StartUpSignInOpensWhatTheStoredAccountNeeds)
{
    struct Case {
        QString name;
        bool storeAccount;
        bool keep;
        bool keptPassPhrase;
        bool signInOpen;
        bool wizard;
    };
    const QList<Case> cases = {
        {QStringLiteral("keeping off"), true, false, false, true, false},
        {QStringLiteral("keeping on, nothing kept"), true, true, false, false, true},
        {QStringLiteral("kept and accepted"), true, true, true, false, false},
        {QStringLiteral("no stored account"), false, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        TearDown();
        UserDefaults::resetStandardUserDefaults();
        QVCommandCenter::resetSharedInstancesForTesting();
        SetUp();
        host->calls.clear();
        const int statusBefore = requestsOf(kStatusWire);
        server.queueReplies(kStatusWire, {statusReply()});
        if (c.storeAccount)
            storeAccount(c.keep);
        if (c.keptPassPhrase)
            store->setDefaultCredential({kAccount, kPassPhrase}, client->protectionSpace());
        const int writesBefore = store->writes();
        TolvaneGUIController panels;
        panels.awakeFromNib();
        // Signing in with what the store holds does not write it back.
        EXPECT_EQ(store->writes(), writesBefore);
        EXPECT_EQ(panels.signInPanel().open, c.signInOpen);
        EXPECT_EQ(host->called(QStringLiteral("showTolvaneWizard")), c.wizard);
        EXPECT_FALSE(host->called(QStringLiteral("terminate")));
        EXPECT_TRUE(dialogs->alerts.isEmpty());
        EXPECT_EQ(requestsOf(kStatusWire) - statusBefore, c.keptPassPhrase ? 1 : 0);
        if (c.keptPassPhrase) {
            EXPECT_EQ(client->password(), kPassPhrase);
            EXPECT_TRUE(client->lastValidStatusResponse());
        }
    }
}

TEST_F(TolvaneGUIControllerTest, EditionMismatchAtStartUpQuitsWithTheFlagStored)
{
    storeAccount(true);
    store->setDefaultCredential({kAccount, kPassPhrase}, client->protectionSpace());
    server.queueReplies(kStatusWire, {statusReply(100000, "Y")});
    TolvaneGUIController panels;
    panels.awakeFromNib();
    ASSERT_EQ(alertTexts(), QStringList{QStringLiteral("Account type has changed.")});
    EXPECT_EQ(dialogs->alerts.first().buttons.size(), 1);
    EXPECT_TRUE(host->called(QStringLiteral("terminate")));
    EXPECT_TRUE(defaults().boolForKey(QVKivoStampsVersionDefaultsKey));
    EXPECT_FALSE(panels.signInPanel().open);
}

// A stop asked for while the sign-in's request is out: the request runs to
// its end, and then nothing more is asked of the server or of a person,
// whatever the reply said: the sign-in panel is not shown, or closes; no
// forced change of the pass phrase, no assistant, no alert.
TEST_F(TolvaneGUIControllerTest, AStopDuringTheSignInsRequestEndsTheSignInOnceItsReplyIsIn)
{
    struct Case {
        const char *name;
        bool keptPassPhrase; // the start signs in by itself, else the panel's OK
        QString passPhrase;
        QByteArray accountStatus;
    };
    const QList<Case> cases = {
        {"a kept pass phrase refused at the start", true, QStringLiteral("wrong"), "A"},
        {"the panel, a wrong pass phrase", false, QStringLiteral("wrong"), "A"},
        {"the panel, a new account", false, kPassPhrase, "V"},
        {"the panel, accepted", false, kPassPhrase, "A"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->alerts.clear();
        host->calls.clear();
        storeAccount(c.keptPassPhrase);
        if (c.keptPassPhrase)
            store->setDefaultCredential({kAccount, c.passPhrase}, client->protectionSpace());
        server.queueReplies(kStatusWire, {statusReply(100000, "S", c.accountStatus)});
        const int before = requestsOf(kStatusWire);
        TolvaneGUIController panels;
        if (c.keptPassPhrase) {
            stopWhileRequestsAreOut();
            panels.awakeFromNib();
        } else {
            panels.awakeFromNib();
            ASSERT_TRUE(panels.signInPanel().open);
            stopWhileRequestsAreOut();
            panels.signInPanel().passPhrase = c.passPhrase;
            panels.initialSettingsOK();
        }
        EXPECT_TRUE(programExitRequested());
        EXPECT_EQ(requestsOf(kStatusWire) - before, 1);
        EXPECT_FALSE(panels.signInPanel().open);
        EXPECT_FALSE(panels.changePassPhraseSheet().open);
        EXPECT_FALSE(host->called(QStringLiteral("showTolvaneWizard")));
        EXPECT_TRUE(alertTexts().isEmpty()) << qPrintable(alertTexts().join(" | "));
        setHttpRequestsWaitInEventLoop(false);
        // Forgotten before the held stop's turn comes: the test goes on.
        resetProgramExitForTesting();
        QCoreApplication::processEvents();
        server.http().setHandler(FakePostageServer::Path,
                                 [this](const RecordedRequest &request) { return server.answer(request); });
    }
}

TEST_F(TolvaneGUIControllerTest, ClosingTheSignInPanelWithoutAStatusQuits)
{
    storeAccount(false);
    TolvaneGUIController panels;
    panels.awakeFromNib();
    ASSERT_TRUE(panels.signInPanel().open);
    // A wrong pass phrase: the panel stays, the reset becomes possible.
    panels.signInPanel().passPhrase = QStringLiteral("wrong");
    panels.initialSettingsOK();
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("The Pass Phrase you entered was not correct.")});
    EXPECT_TRUE(panels.signInPanel().open);
    EXPECT_TRUE(panels.canResetPassword());
    panels.windowWillClose(TolvanePanelWindow::SignIn);
    EXPECT_TRUE(host->called(QStringLiteral("terminate")));
}

TEST_F(TolvaneGUIControllerTest, SignInPassesAndANewAccountGetsTheForcedSheet)
{
    storeAccount(false);
    TolvaneGUIController panels;
    panels.awakeFromNib();
    panels.signInPanel().passPhrase = kPassPhrase;
    panels.signInPanel().savePassPhrase = true;
    // The keychain refuses to unlock: its code, nothing sent.
    store->setUnlockRefusal(-25293);
    panels.initialSettingsOK();
    ASSERT_EQ(alertTexts(), QStringList{QStringLiteral("Keychain is locked.")});
    EXPECT_TRUE(dialogs->alerts.first().informativeText.endsWith(QStringLiteral("Error -25293")));
    EXPECT_EQ(requestsOf(kStatusWire), 0);
    store->setUnlockRefusal(0);
    server.queueReplies(kStatusWire, {statusReply(100000, "S", "V")});
    panels.initialSettingsOK();
    EXPECT_TRUE(panels.changePassPhraseSheet().open);
    EXPECT_TRUE(panels.changePassPhraseSheet().forceTextShown);
    EXPECT_TRUE(panels.signInPanel().open);
    // The forced change ends the sheet and the sign-in panel.
    panels.changePassPhraseSheet().currentPassPhrase = kPassPhrase;
    panels.changePassPhraseSheet().newPassPhrase = QStringLiteral("new phrase");
    panels.changePassPhraseSheet().confirmation = QStringLiteral("new phrase");
    panels.changePassword();
    EXPECT_FALSE(panels.changePassPhraseSheet().open);
    EXPECT_FALSE(panels.signInPanel().open);
    EXPECT_EQ(store->credentials().value(client->protectionSpace().key()).password, QStringLiteral("new phrase"));
}

TEST_F(TolvaneGUIControllerTest, ResetNeedsATryFirstAndThenResetsOnTheServer)
{
    storeAccount(false);
    TolvaneGUIController panels;
    panels.awakeFromNib();
    panels.showResetPasswordSheetOnSendersWindow(TolvanePanelWindow::SignIn);
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts.first().messageText, QStringLiteral("Reset pass phrase for account 1234567."));
    EXPECT_EQ(dialogs->alerts.first().informativeText,
              QStringLiteral("You need to try to login at least once before you can reset your pass phrase."));
    EXPECT_EQ(requestsOf(kResetWire), 0);

    panels.signInPanel().passPhrase = QStringLiteral("forgotten");
    panels.initialSettingsOK();
    dialogs->alerts.clear();
    dialogs->answers = {1}; // "Reset"
    panels.showResetPasswordSheetOnSendersWindow(TolvanePanelWindow::SignIn);
    // The fake server refuses the reset of a pass phrase it does not know:
    // the reply's code and text.
    EXPECT_EQ(alertTexts(),
              QStringList({QStringLiteral("Reset pass phrase for account 1234567."),
                           QStringLiteral("Pass phrase change unsuccessful")}));
    EXPECT_TRUE(dialogs->alerts.last().informativeText.startsWith(
        QStringLiteral("Your pass phrase could not be changed.\n\nError:507\n\n")));
    EXPECT_EQ(requestsOf(kResetWire), 1);
    EXPECT_TRUE(panels.signInPanel().passPhrase.isEmpty());
}

TEST_F(TolvaneGUIControllerTest, BuyingPostage)
{
    // A new account cannot buy: it is sent to the wizard.
    signIn(100000, "V");
    TolvaneGUIController panels;
    panels.showBuyPostagePanel();
    panels.buyPostage();
    EXPECT_EQ(alertTexts(), QStringList{QStringLiteral("Your Postwell account has not been set up.")});
    EXPECT_TRUE(host->called(QStringLiteral("showTolvaneWizard")));
    EXPECT_EQ(requestsOf(kBuyWire), 0);

    signIn(100000);
    struct Case {
        QString name;
        std::optional<FakePostageReply> reply; // nothing: no server
        QString informative;
    };
    FakePostageReply bought = statusReply(125000);
    const QList<Case> cases = {
        {QStringLiteral("refused"), refusal(101),
         QStringLiteral(
             "Your postage purchase for $25.00 was not successful due to error 101.\n\nThe postage server gave "
             "no reason.")},
        {QStringLiteral("no reply"), std::nullopt,
         QStringLiteral("Your postage purchase for $25.00 was not successful due to an Internet connection error. "
                        "Please verify that your Internet connection is working and try again.\n\nError:")},
        {QStringLiteral("bought"), bought,
         QStringLiteral("Your postage purchase for $25.00 was successful and your balance is now $125.00.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(qPrintable(c.name));
        dialogs->alerts.clear();
        client->setServer(c.reply ? server.baseUrl() : QStringLiteral("http://127.0.0.1:1"));
        if (c.reply)
            server.queueReplies(kBuyWire, {*c.reply});
        panels.showBuyPostagePanel();
        panels.buyPanel().selectedAmount = 1;
        panels.buyPostage();
        ASSERT_EQ(dialogs->alerts.size(), 1);
        EXPECT_TRUE(dialogs->alerts.first().informativeText.startsWith(c.informative))
            << qPrintable(dialogs->alerts.first().informativeText);
        EXPECT_EQ(panels.buyPanel().open, c.name != QLatin1String("bought"));
        // Only the success is told with an informational alert.
        EXPECT_EQ(dialogs->alerts.first().style,
                  c.name == QLatin1String("bought") ? Alert::Style::Informational : Alert::Style::Warning);
    }
    ASSERT_EQ(log->records.size(), 1);
    const QVariantMap &record = log->records.first();
    EXPECT_EQ(record.value(QVUSPSShipmentRHOTransactionTypeKey).toString(), QStringLiteral("Purchase"));
    EXPECT_EQ(record.value(QVShipmentPriceKey).toString(), QStringLiteral("25.00"));
    EXPECT_EQ(record.value(QVUSPSShipmentRHOBalanceKey).toString(), QStringLiteral("$125.00"));
    EXPECT_EQ(record.value(QVUSPSShipmentRHOAccountKey).toLongLong(), 1234567);
    EXPECT_TRUE(record.value(QVUSPSShipmentPostageEnabledKey).toBool());
    // The device is the reply's meter: vendor, model and the account's
    // serial number in eight digits.
    EXPECT_TRUE(record.value(QVUSPSShipmentRHODeviceIDKey).toString().endsWith(QStringLiteral("01234567")))
        << qPrintable(record.value(QVUSPSShipmentRHODeviceIDKey).toString());
    for (const QString &dated : {QVShipmentPrintDateKey, QVShipmentShipDateKey}) {
        const QDateTime when = record.value(dated).toDateTime();
        EXPECT_TRUE(when.isValid()) << qPrintable(dated);
        EXPECT_LT(qAbs(when.secsTo(QDateTime::currentDateTime())), 60) << qPrintable(dated);
    }
    EXPECT_TRUE(host->called(QStringLiteral("refreshTolvaneStatus")));
}

// A purchase asks the account's status again before its alert names the new
// balance: while the alert is up, the last status (whose balance the main
// window shows) is already the new one. The status is asked once.
TEST_F(TolvaneGUIControllerTest, APurchaseRefreshesTheStatusBeforeItsAlertShows)
{
    signIn(116000);
    TolvaneGUIController panels;
    host->onRefresh = [this] { client->status(); };
    server.queueReplies(kBuyWire, {statusReply(126000)});
    // The status the purchase is measured from, then the one after it.
    server.queueReplies(kStatusWire, {statusReply(116000), statusReply(126000)});
    std::optional<Decimal> balanceWhileShown;
    dialogs->onAlert = [&](int) -> std::optional<int> {
        if (const std::shared_ptr<QVRHOResponse> status = client->lastValidStatusResponse())
            balanceWhileShown = status->balanceDecimalNumber();
        return std::nullopt;
    };
    panels.showBuyPostagePanel();
    panels.buyPanel().selectedAmount = 0;
    panels.buyPostage();
    ASSERT_EQ(alertTexts(), QStringList{QStringLiteral("Postage Purchase Complete")});
    EXPECT_TRUE(dialogs->alerts.first().informativeText.endsWith(QStringLiteral("your balance is now $126.00.")))
        << qPrintable(dialogs->alerts.first().informativeText);
    ASSERT_TRUE(balanceWhileShown);
    EXPECT_EQ(*balanceWhileShown, Decimal(126));
    EXPECT_EQ(host->calls.count(QStringLiteral("refreshTolvaneStatus")), 1);
    EXPECT_EQ(requestsOf(kStatusWire), 3);
    EXPECT_FALSE(panels.buyPanel().open);
}

TEST_F(TolvaneGUIControllerTest, ThePartnerBoxShowsThePartnerBalance)
{
    FakePartnerServer partner{kPartnerNamespace};
    ASSERT_TRUE(partner.isListening());
    partner.setBalance(QStringLiteral("12.34"));
    usePartner(partner);
    signIn(455000);
    TolvaneGUIController panels;
    panels.tolvaneStatusDidChange(client->lastValidStatusResponse());
    panels.showBuyPostagePanel();
    EXPECT_TRUE(panels.buyPanel().partnerBoxVisible);
    host->calls.clear();
    panels.buyPanel().partnerBoxOn = true;
    panels.toggleBriskoOne();
    EXPECT_EQ(panels.buyPanel().balance, QStringLiteral("$12.34"));
    // The wait for the partner's answer showed the progress panel, which is
    // gone once it came.
    const qsizetype shown = host->calls.indexOf(QStringLiteral("progress:Asking the partner label service for its "
                                                               "balance…"));
    EXPECT_GE(shown, 0) << qPrintable(host->calls.join(QLatin1Char('|')));
    EXPECT_GT(host->calls.indexOf(QStringLiteral("hideProgress"), shown), shown)
        << qPrintable(host->calls.join(QLatin1Char('|')));
    // Off again: the postage account's figures come back.
    panels.buyPanel().partnerBoxOn = false;
    panels.toggleBriskoOne();
    EXPECT_EQ(panels.buyPanel().balance, QStringLiteral("$455.00"));
    setHttpCAFile(QString());
}

// The partner's postage purchase passes the charge gate as every purchase
// does: its record is written before the request leaves and ends with it
// (it owes no log entry), nothing is sent once the program is stopping,
// and a reply lost is told as a purchase that may have been charged, never
// as one that was not.
TEST_F(TolvaneGUIControllerTest, ThePartnersPurchasePassesTheChargeGate)
{
    FakePartnerServer partner{kPartnerNamespace};
    ASSERT_TRUE(partner.isListening());
    partner.setBalance(QStringLiteral("62.95"));
    usePartner(partner);
    QFile::remove(PurchaseJournal::path());
    PurchaseJournal::resetForTesting();
    // What the journal held when each purchase reached the partner. A lost
    // reply: the partner charges, and the connection closes before any byte
    // of its answer.
    std::mutex mutex;
    QList<QStringList> recordedWhenSent;
    bool loseReply = false;
    partner.http().setHandler(FakePartnerServer::ServicePath, [&](const RecordedRequest &request) {
        if (request.header("SOAPAction").contains("/BuyPostage")) {
            QStringList kinds;
            for (const PurchaseIntent &intent : PurchaseJournal::intents().value_or(QList<PurchaseIntent>()))
                kinds << intent.kind;
            std::lock_guard lock(mutex);
            recordedWhenSent << kinds;
            if (loseReply) {
                ScriptedReply closed = partner.answer(request);
                closed.action = ScriptedReply::Action::CloseBeforeReply;
                return closed;
            }
        }
        return partner.answer(request);
    });
    signIn(455000);
    TolvaneGUIController panels;

    const struct {
        const char *name;
        QString status; // the partner's answer ("0": bought)
        bool lost;
        bool stopping;
        QString informative; // what the alert begins with (empty: no alert)
        QString balance;     // the partner's balance the panel shows after
        bool open;           // the panel after it
    } cases[] = {
        {"bought", QStringLiteral("0"), false, false, QString(), QStringLiteral("$87.95"), true},
        {"refused", QStringLiteral("7"), false, false,
         QStringLiteral("Your postage purchase for $25.00 was not successful due to error 7.\n\nNo funds."),
         QStringLiteral("$87.95"), true},
        // Its outcome unknown, the panel closes: no Return buys it again.
        {"reply lost", QStringLiteral("0"), true, false,
         QStringLiteral("Your postage purchase for $25.00 was sent, but no reply came back"), QStringLiteral("$87.95"),
         false},
        // No alert opens while the program quits (the console has it), and
        // the panel closes so that the program ends.
        {"stopping", QStringLiteral("0"), false, true, QString(), QStringLiteral("$112.95"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->alerts.clear();
        partner.setStatus(c.status, c.status == QLatin1String("0") ? QString() : QStringLiteral("No funds."));
        {
            std::lock_guard lock(mutex);
            recordedWhenSent.clear();
            loseReply = c.lost;
        }
        panels.showBuyPostagePanel();
        panels.buyPanel().partnerBoxOn = true;
        panels.toggleBriskoOne();
        panels.buyPanel().selectedAmount = 1;
        ProgramExitReset exitReset;
        if (c.stopping)
            requestProgramExit(0);
        panels.buyPostage();
        {
            std::lock_guard lock(mutex);
            if (c.stopping)
                EXPECT_TRUE(recordedWhenSent.isEmpty()) << "nothing is sent once the program is stopping";
            else
                EXPECT_EQ(recordedWhenSent, QList<QStringList>{{PurchaseIntentPartnerPurchase}})
                    << "recorded before it was sent";
        }
        if (c.informative.isEmpty()) {
            EXPECT_TRUE(dialogs->alerts.isEmpty()) << qPrintable(alertTexts().join(QLatin1Char('|')));
        } else {
            ASSERT_EQ(dialogs->alerts.size(), 1);
            const QString told = dialogs->alerts.first().informativeText;
            EXPECT_TRUE(told.startsWith(c.informative)) << qPrintable(told);
            if (c.lost) {
                EXPECT_FALSE(dialogs->alerts.first().messageText.contains(QStringLiteral("Unsuccessful")));
                EXPECT_FALSE(told.contains(QStringLiteral("not successful"))) << qPrintable(told);
                EXPECT_TRUE(told.contains(QStringLiteral("balance"))) << qPrintable(told);
            }
        }
        EXPECT_EQ(panels.buyPanel().balance, c.balance);
        EXPECT_EQ(panels.buyPanel().open, c.open);
        ASSERT_TRUE(PurchaseJournal::intents());
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty()) << "no record is left";
        EXPECT_TRUE(log->records.isEmpty()) << "the partner's purchase owes the mailing log nothing";
    }
    setHttpCAFile(QString());
}

// After a partner purchase whose outcome is not known, or one a stop was
// asked for during, the Buy Postage panel closes and nothing more is asked
// of the partner (no Return buys it again, and the program ends once the
// purchase's wait is over); so it does after a stop asked for while the
// partner's balance is asked again after the purchase. A lost reply is told
// at once, unless the program is ending: then its record is left, and the
// next start's settlement tells it as any record a stop left. The purchase's
// wait shows the progress panel, which is gone once it is over.
TEST_F(TolvaneGUIControllerTest, APartnersPurchaseOfUnknownOutcomeOrStoppedClosesThePanelAndAsksNothingMore)
{
    FakePartnerServer partner{kPartnerNamespace};
    ASSERT_TRUE(partner.isListening());
    partner.setBalance(QStringLiteral("62.95"));
    usePartner(partner);
    QFile::remove(PurchaseJournal::path());
    PurchaseJournal::resetForTesting();
    setHttpRequestsWaitInEventLoop(true);
    // While the purchase is out: a stop is asked for (as Quit asks), and the
    // reply is lost after the partner charged.
    std::mutex mutex;
    bool stopWhileOut = false;
    bool loseReply = false;
    // A stop asked for while the partner's balance is asked after the
    // purchase (armed by the purchase).
    bool stopWhileBalanceIsOut = false;
    bool balanceArmed = false;
    partner.http().setHandler(FakePartnerServer::ServicePath, [&](const RecordedRequest &request) {
        ScriptedReply reply = partner.answer(request);
        std::lock_guard lock(mutex);
        if (!request.header("SOAPAction").contains("/BuyPostage")) {
            if (balanceArmed) {
                balanceArmed = false;
                askStopFromTheServer();
            }
            return reply;
        }
        balanceArmed = stopWhileBalanceIsOut;
        if (stopWhileOut)
            askStopFromTheServer();
        if (loseReply)
            reply.action = ScriptedReply::Action::CloseBeforeReply;
        return reply;
    });
    signIn(455000);
    TolvaneGUIController panels;

    const struct {
        const char *name;
        bool stop;
        bool lost;
        QStringList alerts;
        bool recordLeft;
        bool stopWhileBalanceIsOut = false;
    } cases[] = {
        {"reply lost", false, true, {QStringLiteral("Postage Purchase Not Confirmed")}, false},
        {"stopped, charged", true, false, {}, false},
        {"stopped, reply lost", true, true, {}, true},
        // Charged and confirmed; the stop comes while the partner's balance
        // is asked again.
        {"stopped while the balance is asked", false, false, {}, false, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        dialogs->alerts.clear();
        {
            std::lock_guard lock(mutex);
            stopWhileOut = c.stop;
            loseReply = c.lost;
            stopWhileBalanceIsOut = c.stopWhileBalanceIsOut;
            balanceArmed = false;
        }
        panels.showBuyPostagePanel();
        panels.buyPanel().partnerBoxOn = true;
        panels.toggleBriskoOne();
        panels.buyPanel().selectedAmount = 1;
        ProgramExitReset exitReset;
        const qsizetype before = partner.http().requests().size();
        host->calls.clear();
        panels.buyPostage();
        EXPECT_EQ(programExitRequested(), c.stop || c.stopWhileBalanceIsOut);
        EXPECT_EQ(alertTexts(), c.alerts);
        EXPECT_FALSE(panels.buyPanel().open) << "the panel is left to buy it again";
        EXPECT_EQ(partner.http().requests().size(), before + (c.stopWhileBalanceIsOut ? 2 : 1))
            << "more was asked of the partner";
        // The purchase's wait showed the progress panel, and it is gone.
        const qsizetype shown = host->calls.indexOf(QStringLiteral("progress:Buying postage…"));
        EXPECT_GE(shown, 0) << qPrintable(host->calls.join(QLatin1Char('|')));
        EXPECT_GT(host->calls.indexOf(QStringLiteral("hideProgress"), shown), shown)
            << qPrintable(host->calls.join(QLatin1Char('|')));
        ASSERT_TRUE(PurchaseJournal::intents());
        const QList<PurchaseIntent> left = *PurchaseJournal::intents();
        if (!c.recordLeft) {
            EXPECT_TRUE(left.isEmpty()) << "a record is left";
            continue;
        }
        ASSERT_EQ(left.size(), 1) << "the record of a purchase whose reply was lost at a stop is not left";
        EXPECT_EQ(left.first().kind, PurchaseIntentPartnerPurchase);
        // The next start's settlement tells it, and ends it.
        resetProgramExitForTesting();
        const QStringList notes = settlePurchaseJournal(*client, *client->lastValidStatusResponse(), true);
        ASSERT_EQ(notes.size(), 1) << qPrintable(notes.join(QLatin1Char('|')));
        EXPECT_TRUE(notes.first().contains(QStringLiteral("partner label service's postage purchase of $25.00")))
            << qPrintable(notes.first());
        ASSERT_TRUE(PurchaseJournal::intents());
        EXPECT_TRUE(PurchaseJournal::intents()->isEmpty());
    }
    EXPECT_TRUE(log->records.isEmpty());
    setHttpCAFile(QString());
}

} // namespace

namespace {

// A refused status says nothing of the balance: the Buy Postage panel keeps
// the one last known for the account signed in, and shows none known for
// another account.
TEST_F(TolvaneGUIControllerTest, ARefusedStatusKeepsTheBuyPanelsLastKnownBalanceOfTheSameAccount)
{
    signIn(455000);
    TolvaneGUIController panels;
    panels.tolvaneStatusDidChange(client->lastValidStatusResponse());
    EXPECT_EQ(panels.buyPanel().balance, QStringLiteral("$455.00"));
    server.queueReplies(kStatusWire, {refusal(101)});
    client->status();
    ASSERT_EQ(client->lastValidStatusResponse(), nullptr);
    panels.tolvaneStatusDidChange(nullptr);
    EXPECT_EQ(panels.buyPanel().balance, QStringLiteral("$455.00"));
    client->setUseridAndPassword(QStringLiteral("7654321"), kPassPhrase);
    panels.tolvaneStatusDidChange(nullptr);
    EXPECT_EQ(panels.buyPanel().balance, QStringLiteral("$0.00"));
}

} // namespace
