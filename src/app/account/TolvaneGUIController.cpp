/*
 * Drives the postage-account panels as plain state that a view reads: each action sets fields of
 * the sign-in, buy, status or change-pass-phrase state and calls changed(), which asks the view,
 * if one is set, to redraw from that state. Modal panels are opened and ended through the view's
 * runModal and stopModal, after the state already says open or closed. Start-up in awakeFromNib
 * subscribes to status changes, then signs a stored account in with its kept credential, or opens
 * the sign-in panel or the wizard through the account host. Every server call goes through the one
 * command center taken at construction, and its last valid status feeds the status text, the
 * balance, the payment type and the amounts offered. After each long wait, most actions check
 * programExitRequested, and a stop then closes the panel instead of asking anything more.
 */
#include "app/account/TolvaneGUIController.h"

#include "app/account/QVAccountStatus.h"
#include "model/MailingLogServices.h"
#include "model/QVShipment.h"
#include "model/NumericFormatters.h"
#include "model/TemplateSubstitution.h"
#include "model/XMLDocument.h"
#include "platform/Credentials.h"
#include "platform/Dialogs.h"
#include "platform/ProgramExit.h"
#include "platform/UserDefaults.h"
#include "services/ChargeGate.h"
#include "services/LabelServerXML.h"
#include "services/PurchaseSettlement.h"
#include "services/QVBRKLabelServerCommandCenter.h"
#include "services/QVRHOAccountInformationCommandCenter.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "services/QVServicesDefaultsKeys.h"
#include "services/QVShipmentRHOExtras.h"

#include <QCoreApplication>
#include <QThread>

namespace {

// Shown by showAccountTypeChanged just before the program terminates, so the text can only ask for
// a quit and a relaunch.
const QString kAccountTypeChanged = QStringLiteral("Account type has changed.");
const QString kAccountTypeChangedText =
    QStringLiteral("You have switched the type of your Tolvane for Mac account. You will need to quit and re-launch "
                   "this application again to use your account.");
const QString kChangeUnsuccessful = QStringLiteral("Pass phrase change unsuccessful");

// Each call fetches the standard defaults, so a value written here (the save choice, the edition
// flag) is what later calls read.
UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// The flag showAccountTypeChanged writes, so after a switch the next launch reads the account's
// own edition here.
bool isStampsEdition() { return defaults().boolForKey(QVKivoStampsVersionDefaultsKey); }

// The alerts in this file only report; this helper runs the alert and ignores its answer.
void alert(const QString &message, const QString &informative) { runAlert(alertWithText(message, informative)); }

// An alert that reports a success.
void informationalAlert(const QString &message, const QString &informative)
{
    Alert alert = alertWithText(message, informative);
    alert.style = Alert::Style::Informational;
    runAlert(alert);
}

// "%m/%d/%y %H:%M".
QString shortDateTime(const QDateTime &dateTime)
{
    // An invalid time gives an empty string, so the status text keeps its line count with a blank
    // line for the time.
    return dateTime.isValid() ? dateTime.toString(QStringLiteral("MM/dd/yy HH:mm")) : QString();
}

QString xpathText(const QVXMLDocument &document, const QString &xpath)
{
    // Finds the text whatever namespace prefix the reply uses; the partner's Status and
    // ErrorMessage are read through it.
    return qv_stringForAnyPrefixXPath(document, xpath);
}

} // namespace

// Its <%ccType%> key is filled by updatePaymentTypeInBuyPanel with the card type word of the last
// status.
const QString TolvaneGUIController::PaymentTypeTemplate =
    QStringLiteral("Purchases are charged to your <%ccType%> on file.");

// The command center is fetched once here, and every server call and status read in the controller
// goes through it.
TolvaneGUIController::TolvaneGUIController() : m_ec(QVRHOCommandCenter::commandCenter()) {}

TolvaneGUIController::~TolvaneGUIController() = default;

// The amounts in the buy panel, rising, as read by Decimal::fromMils. updatePurchaseAmounts keeps
// the first entry and every entry under both limits; since the list rises, the titles it keeps are
// always a leading run of this list, so buyPostage can use the selected row as an index into the
// full list.
const QList<qint64> &TolvaneGUIController::purchaseAmountArray()
{
    static const QList<qint64> amounts = {10000,  25000,  50000,  75000,   100000,  200000,
                                          300000, 400000, 500000, 1000000, 2500000, 5000000};
    return amounts;
}

// An empty support address in the defaults falls back to the built-in one, so the sentence always
// names someone to contact.
QString TolvaneGUIController::incompatibleAccountText(const QString &opening)
{
    const QString address = defaults().stringForKey(QVSupportEmailAddressKey);
    return opening +
        QStringLiteral(" Please contact %1 to have your account configured for this platform.")
            .arg(address.isEmpty() ? QVSupportEmailAddressBuiltIn : address);
}

// Every change of state ends here; without a view the state is still kept and is what a view set
// later draws from.
void TolvaneGUIController::changed()
{
    if (m_view)
        m_view->stateChanged();
}

// ---- Start-up --------------------------------------------------------------------

void TolvaneGUIController::awakeFromNib()
{
    // Status changes may be posted from any thread; one off the main thread is queued to the
    // application object, so tolvaneStatusDidChange and the view redraw it causes always run on
    // the main thread. The response is captured by value so it outlives the notification.
    m_statusObserver = NotificationCenter::defaultCenter().addObserver(
        QVRHOLastValidStatusResponseDidChange, [this](const Notification &notification) {
            const std::shared_ptr<QVRHOResponse> response = notification.object.shared<QVRHOResponse>();
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                tolvaneStatusDidChange(response);
            else
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [this, response] { tolvaneStatusDidChange(response); },
                    Qt::QueuedConnection);
        });
    // A status already held fills the status text and balance at once, so panels opened before the
    // next notification do not show empty values.
    if (const std::shared_ptr<QVRHOResponse> last = m_ec->lastValidStatusResponse()) {
        updateStatusTextWithRHOResponse(last);
        updateBalanceInBuyPanel(last);
    } else {
        m_statusText = QStringLiteral("Status not loaded");
    }
    if (isStampsEdition())
        m_buy.buyButtonTitle = QStringLiteral("Buy Now");

    const QString server = defaults().stringForKey(QVRHOServerDefaultsKey);
    const QString user = defaults().stringForKey(QVRHOUserDefaultsKey);
    // An account counts as stored only when both server and user are set; only then do they
    // prefill the sign-in fields.
    const bool accountStored = !server.isEmpty() && !user.isEmpty();
    if (accountStored) {
        m_signIn.server = server;
        m_signIn.account = user;
    }
    m_canResetPassword = false;

    // Automatic sign-in needs saving turned on and a stored account; the kept credential counts
    // only when its user equals the stored one and its password is not empty.
    if (defaults().boolForKey(QVRHOSavePasswordDefaultsKey) && accountStored) {
        m_signIn.savePassPhrase = true;
        const std::shared_ptr<TolvaneAccountHost> host = tolvaneAccountHost();
        host->setProgressTextString(QStringLiteral("Logging into Postwell…"));
        m_ec->setServer(m_signIn.server);
        bool found = false;
        if (const std::optional<URLCredential> kept = m_ec->keptCredential()) {
            if (kept->user == m_signIn.account && !kept->password.isEmpty()) {
                m_signIn.passPhrase = kept->password;
                found = true;
            }
        }
        // A stop that came while the secret store asked for its password
        // ends the start here: no assistant, no sign-in.
        if (programExitRequested()) {
            host->hideProgressPanel();
            return;
        }
        // The command center gets the account and whatever pass phrase was found, empty when none
        // matched, before either branch below.
        m_ec->setUseridAndPassword(m_signIn.account, m_signIn.passPhrase);
        // No usable kept pass phrase: the wizard is shown rather than the sign-in panel.
        if (!found) {
            host->hideProgressPanel();
            changed();
            host->showTolvaneWizard();
            return;
        }
        const bool accepted = m_ec->tryNewUseridPassword(m_signIn.account, m_signIn.passPhrase);
        host->hideProgressPanel();
        if (programExitRequested())
            return;
        const std::shared_ptr<QVRHOResponse> reply = m_ec->lastValidStatusResponse();
        // Accepted with a status from a Mac account: a matching edition ends start-up quietly, a
        // mismatch records the account's edition and quits. Any other result falls back to the
        // sign-in panel.
        if (accepted && reply && reply->isMacAccount()) {
            if (isStampsEdition() == reply->isKIVOAccount()) {
                changed();
                return;
            }
            showAccountTypeChanged(reply->isKIVOAccount());
            return;
        }
        runSignInPanel();
        return;
    }
    // Without saving the panel's checkbox starts off; a known user (even with no server stored)
    // then gets the sign-in panel, and no user gets the wizard.
    if (!defaults().boolForKey(QVRHOSavePasswordDefaultsKey))
        m_signIn.savePassPhrase = false;
    if (!user.isEmpty())
        runSignInPanel();
    else
        tolvaneAccountHost()->showTolvaneWizard();
}

// The state says open and the view is notified before runModal, so the panel is built and filled
// from the state before it runs.
void TolvaneGUIController::runSignInPanel()
{
    // The program is ending: no one is asked to sign in.
    if (programExitRequested())
        return;
    // Also reached from awakeFromNib and after a failed automatic sign-in, so the fields carry the
    // stored account.
    m_signIn.open = true;
    changed();
    if (m_view)
        m_view->runModal(TolvanePanelWindow::SignIn);
}

void TolvaneGUIController::stopSignInPanel()
{
    m_signIn.open = false;
    changed();
    if (m_view)
        m_view->stopModal(TolvanePanelWindow::SignIn);
}

// Writes the account's edition first, then shows a one-button Quit alert whose only answer is also
// its cancel answer, and terminates; the next launch reads the new flag through isStampsEdition.
void TolvaneGUIController::showAccountTypeChanged(bool isKIVO)
{
    defaults().setBool(isKIVO, QVKivoStampsVersionDefaultsKey);
    Alert quit = alertWithText(kAccountTypeChanged, kAccountTypeChangedText);
    quit.buttons = {{QStringLiteral("Quit"), 1}};
    quit.cancelAnswer = 1;
    runAlert(quit);
    tolvaneAccountHost()->terminate();
}

// True when the store unlocks; otherwise the alert shows the store's code and false keeps the
// caller from signing in.
bool TolvaneGUIController::unlockCredentialStore()
{
    int code = 0;
    if (credentialStore()->unlockStore(&code))
        return true;
    alert(QStringLiteral("Keychain is locked."),
          QStringLiteral("You have chosen to store your password in the Keychain but it is locked. Please unlock "
                         "your Keychain using Keychain Access.\n\nError %1")
              .arg(code));
    return false;
}

// ---- Sign-in panel ---------------------------------------------------------------

void TolvaneGUIController::initialSettingsOK()
{
    // The save choice is written before the store is unlocked, so it stands even when unlocking
    // fails and the panel stays open.
    defaults().setBool(m_signIn.savePassPhrase, QVRHOSavePasswordDefaultsKey);
    if (m_signIn.savePassPhrase && !unlockCredentialStore()) {
        // A stop ended the secret store's prompt: the panel goes with it.
        if (programExitRequested())
            stopSignInPanel();
        return;
    }
    m_ec->setServer(m_signIn.server);
    // The edition is read before the sign-in so the reply's account type is compared with the
    // edition this run started as.
    const bool edition = isStampsEdition();
    const bool accepted = m_ec->tryNewUseridPassword(m_signIn.account, m_signIn.passPhrase);
    // A stop asked for while the sign-in was out: the panel closes once its
    // reply is in, and nothing more is asked of the server or of a person.
    if (programExitRequested()) {
        stopSignInPanel();
        return;
    }
    const std::shared_ptr<QVRHOResponse> reply = m_ec->lastValidStatusResponse();
    if (accepted && reply && reply->isMacAccount()) {
        if (edition != reply->isKIVOAccount()) {
            // Only the user id is set before the account-type alert, since the program terminates
            // after it.
            m_ec->setUserid(m_signIn.account);
            showAccountTypeChanged(reply->isKIVOAccount());
            return;
        }
        m_ec->setUseridAndPassword(m_signIn.account, m_signIn.passPhrase);
        // An account status of "V" opens the forced change sheet on the sign-in panel, which stays
        // open; changePassword stops it after a successful change made there.
        if (reply->accountStatus() == QLatin1String("V"))
            showChangePasswordSheetForWindow(TolvanePanelWindow::SignIn, true);
        else
            stopSignInPanel();
        return;
    }
    // Error code "507" gets the pass-phrase alert and any other refusal the general one with code
    // and description; both let the reset be offered. An accepted sign-in without a Mac-account
    // status gets the incompatible alert. In all three the panel stays open for another try.
    if (m_ec->lastErrorCode() == QLatin1String("507")) {
        alert(QStringLiteral("The Pass Phrase you entered was not correct."),
              QStringLiteral("Make sure that you are entering the Pass Phrase exactly as you typed it originally "
                             "(including capitalization)."));
        m_canResetPassword = true;
    } else if (!accepted) {
        alert(QStringLiteral("Could not validate account"),
              QStringLiteral("Your account information is incorrect. Please Try Again.\n\nError %1: %2")
                  .arg(m_ec->lastErrorCode(), m_ec->lastErrorDescription()));
        m_canResetPassword = true;
    } else {
        alert(QStringLiteral("Your Postwell account is not compatible."),
              incompatibleAccountText(QStringLiteral("Tolvane for Mac can only access Postwell postage accounts that "
                                                     "have been configured for the Mac platform.")));
    }
    changed();
}

void TolvaneGUIController::quitFromSignInPanel() { tolvaneAccountHost()->terminate(); }

void TolvaneGUIController::quitFromBuyPanel() { tolvaneAccountHost()->terminate(); }

// Closing the buy window ends its modal run. Closing the sign-in panel while no valid status was
// ever received terminates the program.
void TolvaneGUIController::windowWillClose(TolvanePanelWindow window)
{
    if (window == TolvanePanelWindow::BuyPostage) {
        m_buy.open = false;
        if (m_view)
            m_view->stopModal(TolvanePanelWindow::BuyPostage);
    } else if (window == TolvanePanelWindow::SignIn) {
        m_signIn.open = false;
        if (!m_ec->lastValidStatusResponse())
            tolvaneAccountHost()->terminate();
    }
    changed();
}

// ---- Status panel ------------------------------------------------------------------

void TolvaneGUIController::showAccountStatusPanel()
{
    // first is true only on the very first call; every later call passes false.
    const bool first = !m_statusPanelShown;
    m_statusPanelShown = true;
    if (m_view)
        m_view->showStatusPanel(first);
}

// Each update calls changed(), so the view redraws once per step, in this order.
void TolvaneGUIController::tolvaneStatusDidChange(const std::shared_ptr<QVRHOResponse> &response)
{
    updateStatusTextWithRHOResponse(response);
    updateBalanceInBuyPanel(response);
    updatePaymentTypeInBuyPanel(response);
    updatePurchaseAmounts(response);
}

void TolvaneGUIController::updateStatusTextWithRHOResponse(const std::shared_ptr<QVRHOResponse> &response)
{
    // A missing response or any return code other than 1 gives "Status not loaded".
    if (!response || response->returnCode() != 1) {
        m_statusText = QStringLiteral("Status not loaded");
    } else {
        // Seven lines in a fixed order (serial number, balance, piece count, city state ZIP,
        // status word, return time, software model); the view relies on this order, and the text
        // ends with a newline.
        const QStringList lines = {
            QString::number(response->serialNumber()),
            response->balanceString(),
            QString::number(response->piececount()),
            QStringLiteral("%1 %2 %3").arg(response->licenseCity(), response->licenseState(), response->licenseZIP5()),
            response->accountStatusWord(),
            shortDateTime(response->returnDateTime()),
            response->softwareModel(),
        };
        m_statusText = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    changed();
}

void TolvaneGUIController::updateBalanceInBuyPanel(const std::shared_ptr<QVRHOResponse> &response)
{
    // A good status stores its serial number, as text, with the balance. A later failed status
    // keeps that balance only when the stored text equals the command center's userid; otherwise
    // the balance reads "$0.00".
    if (response && response->returnCode() == 1) {
        m_buy.balance = response->balanceString();
        m_lastKnownBalance = {QString::number(response->serialNumber()), m_buy.balance};
    } else if (m_lastKnownBalance && m_ec && m_lastKnownBalance->first == m_ec->userid()) {
        // A refused or failed status says nothing of the balance: the one
        // last known for the account signed in stands.
        m_buy.balance = m_lastKnownBalance->second;
    } else {
        m_buy.balance = QStringLiteral("$0.00");
    }
    changed();
}

void TolvaneGUIController::updatePaymentTypeInBuyPanel(const std::shared_ptr<QVRHOResponse> &response)
{
    // Without a response the card type is empty, so the sentence is filled with nothing where the
    // type would be.
    const QVariantMap values{{QStringLiteral("ccType"), response ? response->ccTypeWord() : QString()}};
    m_buy.paymentType =
        stringByReplacingKeysInDictionary(PaymentTypeTemplate, values, QStringLiteral("<%"), QStringLiteral("%>"));
    changed();
}

void TolvaneGUIController::updatePurchaseAmounts(const std::shared_ptr<QVRHOResponse> &response)
{
    // Worked case: if the fourth amount plus the balance exceeds the vault limit, it and every
    // larger amount are dropped, leaving three titles. The first amount is offered even when it
    // breaks a limit, so the list is never empty.
    const auto information = QVRHOAccountInformationCommandCenter::commandCenter();
    const Decimal vaultLimit = information->vaultLimit();
    const Decimal purchaseLimit = information->purchaseLimit();
    const Decimal balance = response ? response->balanceDecimalNumber() : Decimal();
    m_buy.amountTitles.clear();
    for (qsizetype i = 0; i < purchaseAmountArray().size(); ++i) {
        const Decimal amount = Decimal::fromMils(purchaseAmountArray().at(i));
        if (i == 0 || (amount <= purchaseLimit && amount + balance <= vaultLimit))
            m_buy.amountTitles << dollarText(amount);
    }
    // A selection past the shortened list goes back to the first row.
    if (m_buy.selectedAmount >= m_buy.amountTitles.size())
        m_buy.selectedAmount = 0;
    changed();
}

// ---- Buy postage ---------------------------------------------------------------------

void TolvaneGUIController::showBuyPostagePanel()
{
    // The partner box shows only when the label service is allowed and authenticated, and it
    // always starts unticked, so each showing buys from the postage account until ticked.
    m_buy.partnerBoxVisible =
        QVBRKLabelServerCommandCenter::isAllowed() && QVBRKLabelServerCommandCenter::isAuthenticated();
    m_buy.partnerBoxOn = false;
    m_buy.open = true;
    changed();
    if (m_view)
        m_view->runModal(TolvanePanelWindow::BuyPostage);
}

// True, after an alert and the wizard, only for account status "V"; with no status the account is
// taken as set up.
bool TolvaneGUIController::refuseUnsetAccount()
{
    const std::shared_ptr<QVRHOResponse> status = m_ec->lastValidStatusResponse();
    if (!status || status->accountStatus() != QLatin1String("V"))
        return false;
    alert(QStringLiteral("Your Postwell account has not been set up."),
          QStringLiteral("Your passphrase has not been changed from its initial setting, the account setup wizard "
                         "will now launch."));
    tolvaneAccountHost()->showTolvaneWizard();
    return true;
}

void TolvaneGUIController::buyPostage()
{
    // qBound keeps the index inside the full list whatever the selection holds.
    const int index = qBound(0, m_buy.selectedAmount, int(purchaseAmountArray().size()) - 1);
    const qint64 mils = purchaseAmountArray().at(index);
    const Decimal dollars = Decimal::fromMils(mils);
    const QString amountText = twoDigitDollarFormatter().stringFromNumber(dollars);
    // With the partner box ticked the purchase goes to the partner service, and refuseUnsetAccount
    // is not asked.
    if (m_buy.partnerBoxOn) {
        buyPartnerPostage(mils, amountText);
        return;
    }
    if (refuseUnsetAccount())
        return;
    const std::shared_ptr<TolvaneAccountHost> host = tolvaneAccountHost();
    host->setProgressTextString(QStringLiteral("Buying postage…"));
    // Recorded before it is sent, logged when charged (PurchaseSettlement.h).
    const RecordedPurchase purchase = buyPostageRecorded(*m_ec, mils);
    host->hideProgressPanel();
    const std::shared_ptr<QVRHOResponse> &reply = purchase.reply;
    // A stop asked for while it was under way (a quit in the progress panel
    // while another program held the purchase journal's turn, a signal) ends
    // the purchase here, as the partner's does: nothing more is asked of the
    // server, what it came to is told (an alert, not shown while the program
    // ends, goes to the console), and the panel closes, so that the program
    // ends once the wait is over.
    if (programExitRequested()) {
        if (purchase.outcome == ChargeOutcome::Charged)
            informationalAlert(QStringLiteral("Postage Purchase Complete"),
                               QStringLiteral("Your postage purchase for $%1 was successful. %2")
                                   .arg(amountText, purchase.logged ? QString() : purchase.message)
                                   .trimmed());
        else if (!purchase.message.isEmpty() && !purchase.settled)
            alert(QVPostagePurchaseUnsuccessfulTitle, purchase.message);
        closeBuyPanel();
        return;
    }
    // Charged: a failed log is reported first, then the status is refreshed, then the success
    // alert names the reply's balance and the panel closes.
    if (purchase.outcome == ChargeOutcome::Charged) {
        if (!purchase.logged)
            alert(QStringLiteral("The purchase could not be logged."),
                  QStringLiteral("Your postage purchase for $%1 was successful, but the mailing log could not be "
                                 "saved. %2")
                      .arg(amountText, purchase.message));
        // The account is asked again before the alert names the new
        // balance, so that the windows behind it (the main window's balance)
        // already show it while the alert is up.
        host->refreshTolvaneStatus();
        informationalAlert(QStringLiteral("Postage Purchase Complete"),
                           QStringLiteral("Your postage purchase for $%1 was successful and your balance is now %2.")
                               .arg(amountText, reply->balanceString()));
        closeBuyPanel();
        return;
    }
    // Outcome unknown: the settlement's message is shown only if it did not settle the purchase
    // itself; the panel closes only when the purchase was found charged or perhaps charged, and
    // stays open otherwise.
    if (purchase.outcome == ChargeOutcome::Unknown) {
        // Settled at once from a status (the settlement told the user), or
        // left for the next status: the window shows the balance as it is.
        if (!purchase.settled)
            alert(QVPostagePurchaseUnsuccessfulTitle, purchase.message);
        host->refreshTolvaneStatus();
        // Found charged, or perhaps charged: it ends as a purchase whose
        // reply came does, so that the panel is not left ready to buy it
        // again.
        if (purchase.settledCharged || purchase.settledMayHaveBeenCharged)
            closeBuyPanel();
        return;
    }
    // Any other outcome: a reply gives its return code and the vendor's refusal text; without one,
    // a message not from a failed status is shown as it is, else the connection-error text with
    // the command center's last error.
    if (reply)
        alert(QVPostagePurchaseUnsuccessfulTitle,
              QStringLiteral("Your postage purchase for $%1 was not successful due to error %2.\n\n%3")
                  .arg(amountText)
                  .arg(reply->returnCode())
                  .arg(vendorRefusalText(reply->errorDescription())));
    else if (!purchase.statusFailed && !purchase.message.isEmpty())
        alert(QVPostagePurchaseUnsuccessfulTitle, purchase.message);
    else
        alert(QVPostagePurchaseUnsuccessfulTitle,
              QStringLiteral("Your postage purchase for $%1 was not successful due to an Internet connection error. "
                             "Please verify that your Internet connection is working and try again.\n\nError:%2")
                  .arg(amountText, m_ec->lastErrorDescription()));
}

// The gate is given the partner's send step: no reply maps to NoReply, Status "0" to Charged and
// anything else to Refused. The reply document is kept outside the step so the refusal alert can
// read its Status and ErrorMessage.
void TolvaneGUIController::buyPartnerPostage(qint64 mils, const QString &amountText)
{
    const auto partner = QVBRKLabelServerCommandCenter::commandCenter();
    PurchaseIntent intent;
    intent.kind = PurchaseIntentPartnerPurchase;
    intent.amountMils = mils;
    std::optional<QVXMLDocument> reply;
    // The wait shows, as the postage account's purchase shows it: a stop
    // asked for meanwhile ends the program only once the partner answered.
    const std::shared_ptr<TolvaneAccountHost> host = tolvaneAccountHost();
    host->setProgressTextString(QStringLiteral("Buying postage…"));
    const ChargeTicket charge = ChargeGate::pass(
        intent, nullptr,
        [&](PurchaseIntent &, const ChargeKey &key) {
            // The amount sent is parsed back from the formatted text, so the partner gets the same
            // two-digit figure the alerts name.
            reply = partner->postageBuyForAmount(key, Decimal::fromString(amountText));
            if (!reply)
                return ChargeReply::NoReply;
            return xpathText(*reply, QStringLiteral("//*:Status")) == QLatin1String("0") ? ChargeReply::Charged
                                                                                         : ChargeReply::Refused;
        },
        ChargeEnd::AtCharge);
    host->hideProgressPanel();
    // A stop asked for while it was under way (a quit, a signal) ends the
    // purchase here: nothing more is asked of the partner, and the panel
    // closes, so that the program ends once the wait is over.
    if (programExitRequested()) {
        endPartnerPurchaseAtStop(charge.outcome(), amountText);
        return;
    }
    switch (charge.outcome()) {
    // Charged: no alert; with the box still ticked, toggleBriskoOne asks the partner for its
    // balance and shows it.
    case ChargeOutcome::Charged:
        toggleBriskoOne();
        return;
    // Refused is only returned when a reply came, so the reply can be read here.
    case ChargeOutcome::Refused:
        alert(QVPostagePurchaseUnsuccessfulTitle,
              QStringLiteral("Your postage purchase for $%1 was not successful due to error %2.\n\n%3")
                  .arg(amountText, xpathText(*reply, QStringLiteral("//*:Status")),
                       xpathText(*reply, QStringLiteral("//*:ErrorMessage"))));
        return;
    // The gate refused to send, so nothing was bought.
    case ChargeOutcome::NotSent:
        // The gate's refusal says why, and that nothing was bought.
        alert(QVPostagePurchaseUnsuccessfulTitle,
              QStringLiteral("Your postage purchase for $%1 was not made. %2").arg(amountText, charge.refusal()));
        return;
    case ChargeOutcome::Unknown:
        break;
    }
    // Sent, and no reply: the partner may have charged it. Its record is
    // settled at once (nothing can tell its outcome but the partner's
    // balance, which the panel shows again).
    QString lost = partner->lastErrorDescription().isEmpty()
        ? QStringLiteral("the partner label service did not answer")
        : partner->lastErrorDescription();
    // A final period is chopped because the text sits inside parentheses in the middle of the
    // alert's sentence.
    if (lost.endsWith(QLatin1Char('.')))
        lost.chop(1);
    // settleLabelIntents(false) gives lines for the alert; when it gives none, a fixed warning to
    // check the partner's balance is used.
    QStringList told = settleLabelIntents(false);
    if (told.isEmpty())
        told << QStringLiteral("It may have been charged: the partner account's balance shows whether it was. Do not "
                               "buy it again before you have looked.");
    alert(QStringLiteral("Postage Purchase Not Confirmed"),
          QStringLiteral("Your postage purchase for $%1 was sent, but no reply came back (%2). %3")
              .arg(amountText, lost, told.join(QLatin1Char(' '))));
    // Its outcome is not known: the panel closes, as the postage account's
    // does after its settlement, so that no Return buys it again before the
    // partner's balance has been looked at.
    closeBuyPanel();
}

// At a stop only a lost reply is told; charged, refused or unsent purchases close the panel
// without an alert.
void TolvaneGUIController::endPartnerPurchaseAtStop(ChargeOutcome outcome, const QString &amountText)
{
    // A purchase whose reply was lost keeps its record: the next start
    // tells it, as any record a stop left (the alert, not shown while the
    // program ends, goes to the console).
    if (outcome == ChargeOutcome::Unknown)
        alert(QStringLiteral("Postage Purchase Not Confirmed"),
              QStringLiteral("Your postage purchase for $%1 for the partner label service was sent, but no reply "
                             "came back before Tolvane ended. It may have been charged: the next start tells it, "
                             "and the partner account's balance shows whether it was.")
                  .arg(amountText));
    closeBuyPanel();
}

// The state is closed and the view notified before stopModal, so the panel is already drawn as
// closed when its modal run ends.
void TolvaneGUIController::closeBuyPanel()
{
    m_buy.open = false;
    changed();
    if (m_view)
        m_view->stopModal(TolvanePanelWindow::BuyPostage);
}

// With the box ticked the balance shown is the partner's; otherwise the last valid status is
// applied again to every buy field, so unticking brings back the postage account's balance and
// amounts.
void TolvaneGUIController::toggleBriskoOne()
{
    if (m_buy.partnerBoxOn) {
        // The wait shows, as the purchase's does (the partner may take up to
        // its request's bound to answer).
        const std::shared_ptr<TolvaneAccountHost> host = tolvaneAccountHost();
        host->setProgressTextString(QStringLiteral("Asking the partner label service for its balance…"));
        const std::optional<QVXMLDocument> status = QVBRKLabelServerCommandCenter::commandCenter()->accountStatus();
        host->hideProgressPanel();
        // A stop asked for while the partner's balance was asked (after a
        // purchase, or with the box ticked) ends the panel once the reply is
        // in, as after the purchase's own wait: the program then ends.
        if (programExitRequested()) {
            closeBuyPanel();
            return;
        }
        if (status) {
            const QVXMLNode balance =
                qv_nodeForAnyPrefixXPath(status->rootElement(), QStringLiteral("//*:PostageBalance"));
            // A reply without a PostageBalance node leaves the balance as it was.
            if (!balance.isNull())
                m_buy.balance = QStringLiteral("$") + balance.stringValue();
        }
        changed();
        return;
    }
    tolvaneStatusDidChange(m_ec->lastValidStatusResponse());
}

// ---- Pass phrase -------------------------------------------------------------------------

void TolvaneGUIController::showChangePasswordPanel(TolvanePanelWindow window)
{
    showChangePasswordSheetForWindow(window, false);
}

void TolvaneGUIController::showForceChangePasswordPanel(TolvanePanelWindow window)
{
    showChangePasswordSheetForWindow(window, true);
}

// Each opening reads the save choice from the defaults, clears all three fields and keeps didEnd
// for endChangeSheet, replacing any earlier callback without running it.
void TolvaneGUIController::showChangePasswordSheetForWindow(TolvanePanelWindow window, bool forceText,
                                                            std::function<void()> didEnd)
{
    m_change.savePassPhrase = defaults().boolForKey(QVRHOSavePasswordDefaultsKey);
    m_change.forceTextShown = forceText;
    m_change.currentPassPhrase.clear();
    m_change.newPassPhrase.clear();
    m_change.confirmation.clear();
    m_change.window = window;
    m_change.open = true;
    m_changeDidEnd = std::move(didEnd);
    changed();
}

bool TolvaneGUIController::passwordPrescreen()
{
    // Checked in order, the first failure alerting and stopping: the current pass phrase must
    // equal the command center's, the new one must be longer than four characters ("abcd" is
    // refused, "abcde" passes), and the confirmation must match.
    if (m_change.currentPassPhrase != m_ec->password()) {
        alert(QStringLiteral("Current pass phrase incorrect."),
              QStringLiteral("Your current pass phrase did not match."));
        return false;
    }
    if (m_change.newPassPhrase.size() <= 4) {
        alert(QStringLiteral("Pass phrase must be 5 characters."),
              QStringLiteral("Your new pass phrase must be at least 5 characters long."));
        return false;
    }
    if (m_change.newPassPhrase != m_change.confirmation) {
        alert(QStringLiteral("New password did not match."),
              QStringLiteral("Your new password was entered incorrectly."));
        return false;
    }
    return true;
}

void TolvaneGUIController::endChangeSheet()
{
    m_change.open = false;
    // The callback is moved out and the member cleared before the view is notified and the
    // callback runs, so a callback that opens another sheet keeps its own new callback.
    std::function<void()> didEnd = std::move(m_changeDidEnd);
    m_changeDidEnd = {};
    changed();
    if (didEnd)
        didEnd();
}

void TolvaneGUIController::changePassword()
{
    if (!passwordPrescreen())
        return;
    defaults().setBool(m_change.savePassPhrase, QVRHOSavePasswordDefaultsKey);
    const std::shared_ptr<QVRHOResponse> reply = m_ec->changePasswordTo(m_change.newPassPhrase);
    // No reply gives code 0, which takes the failure branch.
    const quint32 code = reply ? reply->returnCode() : 0;
    if (code == 1) {
        informationalAlert(QStringLiteral("Your pass phrase change was successful."),
                           QStringLiteral("Your new pass phrase is now linked to your Tolvane account."));
        // The command center takes the new pass phrase; on the sign-in panel its field does too,
        // then the sheet ends before the sign-in panel stops. The status is refreshed whether the
        // change worked or not.
        m_ec->setPassword(m_change.newPassPhrase);
        const bool onSignIn = m_change.window == TolvanePanelWindow::SignIn;
        if (onSignIn)
            m_signIn.passPhrase = m_change.newPassPhrase;
        endChangeSheet();
        if (onSignIn)
            stopSignInPanel();
    } else {
        alert(kChangeUnsuccessful,
              QStringLiteral("Your pass phrase could not be changed.\n\nError %1: %2")
                  .arg(code)
                  .arg(QVRHOCommandCenter::errorDescriptionForReturnCode(int(code))));
    }
    tolvaneAccountHost()->refreshTolvaneStatus();
}

// Cancelling still runs the sheet's callback through endChangeSheet.
void TolvaneGUIController::cancelChangePassword() { endChangeSheet(); }

void TolvaneGUIController::showResetPasswordSheetOnSendersWindow(TolvanePanelWindow window)
{
    // The sign-in fields go to the command center first so the reset alerts name that account.
    m_ec->setUseridAndPassword(m_signIn.account, m_signIn.passPhrase);
    // The reset is offered only after a sign-in was refused; its callback then clears the
    // pass-phrase field.
    if (m_canResetPassword) {
        showResetPasswordSheetOnWindow(window, [this] {
            m_signIn.passPhrase.clear();
            changed();
        });
        return;
    }
    Alert refusal = alertWithText(QStringLiteral("Reset pass phrase for account %1.").arg(m_ec->userid()),
                                  QStringLiteral("You need to try to login at least once before you can reset your "
                                                 "pass phrase."));
    refusal.buttons = {{QStringLiteral("OK"), 1}};
    runAlert(refusal);
}

void TolvaneGUIController::showResetPasswordSheetOnWindow(TolvanePanelWindow window,
                                                          std::function<void()> clearPassPhraseField)
{
    (void)window;
    Alert sheet = alertWithText(QStringLiteral("Reset pass phrase for account %1.").arg(m_ec->userid()),
                                QStringLiteral("If you have forgotten your pass phrase you can reset it to be the "
                                               "credit card number currently on file for the account."));
    sheet.buttons = {{QStringLiteral("Reset"), 1}, {QStringLiteral("Cancel"), 0}};
    sheet.cancelAnswer = 0;
    // Only answer 1 (Reset) goes on; Cancel returns without asking the server or clearing the
    // field.
    if (runAlert(sheet) != 1)
        return;
    const std::shared_ptr<QVRHOResponse> reply = m_ec->resetPassword();
    if (reply && reply->returnCode() == 1)
        informationalAlert(
            QStringLiteral("Your pass phrase reset was successful."),
            QStringLiteral("Your pass phrase has been reset to the credit card number on file for the account."));
    else if (reply)
        alert(kChangeUnsuccessful,
              QStringLiteral("Your pass phrase could not be changed.\n\nError:%1\n\n%2")
                  .arg(reply->returnCode())
                  .arg(reply->errorDescription()));
    else
        alert(kChangeUnsuccessful,
              QStringLiteral("Your pass phrase could not be changed.\n\nError:%1\n\n%2")
                  .arg(m_ec->lastErrorCode(), m_ec->lastErrorDescription()));
    // Runs after any result, so the field is cleared whether the reset worked or not.
    if (clearPassPhraseField)
        clearPassPhraseField();
}
