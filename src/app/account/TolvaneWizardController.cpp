/*
 * Runs the account set-up wizard over a plain TolvaneWizardState and pushes every change to the
 * view through changed(). windowDidLoad fills the texts from the edition flags in the user
 * defaults and pre-fills the fields from the shared command center. Next and Back both go through
 * tabViewShouldSelect, which calls validate only for the move from step 1 to step 2. validate
 * checks the fields, the server and the keychain, then asks the server; it either signs the client
 * in and moves to step 2, or shows an alert that may lead to the reset-pass-phrase sheet.
 * windowWillClose runs once and either schedules a status refresh and ends the modal session, or
 * terminates the host.
 */
#include "app/account/TolvaneWizardController.h"

#include "app/account/TolvaneGUIController.h"
#include "platform/Credentials.h"
#include "platform/Dialogs.h"
#include "platform/UserDefaults.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "services/QVServicesDefaultsKeys.h"

namespace {

// Every edition flag and the save-pass-phrase choice are read from and written to the standard
// user defaults through this accessor.
UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// The alert of a refusal with its two tagged buttons: "OK" (1) stays, the
// other (0) starts the reset of the pass phrase.
Alert refusalWithReset(const QString &message, const QString &informative, const QString &resetTitle)
{
    Alert alert = alertWithText(message, informative);
    // The button list is replaced outright, so "OK" with tag 1 always comes first.
    alert.buttons = {{QStringLiteral("OK"), 1}};
    // With an empty reset title only "OK" is shown, so the alert can only answer 1 and no reset
    // can start.
    if (!resetTitle.isEmpty())
        alert.buttons << AlertButton{resetTitle, 0};
    // Cancel answers 1, the same as OK, so dismissing the alert never starts a reset.
    alert.cancelAnswer = 1;
    return alert;
}

} // namespace

// windowDidLoad fills both %1 and %2 with the chosen product name.
const QString TolvaneWizardController::IntroFormat =
    QStringLiteral("This assistant connects %1 to your Postwell postage account. Enter the account number and the "
                   "pass phrase of your account, and %2 checks them with the postage server.");

// Credentials, the server and the last status all live in the shared command center; this
// controller reads and writes them there.
TolvaneWizardController::TolvaneWizardController(TolvaneGUIController &panels)
    : m_panels(panels), m_ec(QVRHOCommandCenter::commandCenter())
{}

TolvaneWizardController::~TolvaneWizardController() = default;

void TolvaneWizardController::changed()
{
    // Without a view, changes are kept in the state and nothing is shown.
    if (m_view)
        m_view->stateChanged();
}

void TolvaneWizardController::windowDidLoad()
{
    // Cleared so a pending flag from earlier cannot make a later sheet jump to step 2.
    m_refreshAfterSheet = false;
    // The Kivo flag picks the edition texts, and the ZPM flag inside it picks the second edition.
    // With no Kivo flag, the TolvaneWizardState defaults stay.
    if (defaults().boolForKey(QVKivoStampsVersionDefaultsKey)) {
        if (defaults().boolForKey(QVZPMVersionDefaultsKey)) {
            m_state.windowTitle = QStringLiteral("Zevavored Azozudu by Tolvane");
            m_state.welcomeText = QStringLiteral("Welcome to the Zevavored Azozudu Account Setup Assistant");
            m_state.backgroundImage = QStringLiteral("ks_wizard3");
            m_state.productName = QStringLiteral("Zevavored Azozudu");
        } else {
            m_state.windowTitle = QStringLiteral("Kivo Stamps Powered by Tolvane");
            m_state.welcomeText = QStringLiteral("Welcome to the Kivo Stamps Account Setup Assistant");
            m_state.backgroundImage = QStringLiteral("ks_wizard2");
            m_state.productName = QStringLiteral("Kivo Stamps");
        }
    }
    // Built after the product name is chosen, so the introduction names the edition.
    m_state.introText = IntroFormat.arg(m_state.productName, m_state.productName);
    m_state.step = 1;
    m_state.backEnabled = false;
    // An empty client server leaves the field as it was.
    if (!m_ec->server().isEmpty())
        m_state.postageServer = m_ec->server();
    m_state.savePassPhrase = defaults().boolForKey(QVRHOSavePasswordDefaultsKey);
    // Fields are pre-filled only when both the account number and the pass phrase are stored; a
    // lone account number is not shown.
    if (!m_ec->userid().isEmpty() && !m_ec->password().isEmpty()) {
        m_state.accountNumber = m_ec->userid();
        m_state.passPhrase = m_ec->password();
    }
    m_state.open = true;
    changed();
}

void TolvaneWizardController::enterStep(int step)
{
    m_state.step = step;
    // Step 2 disables Back and Cancel and renames Next to Finish. Entering step 1 only turns Back
    // off; Cancel and the Next title stay as they were.
    if (step == 2) {
        m_state.backEnabled = false;
        m_state.cancelEnabled = false;
        m_state.nextTitle = QStringLiteral("Finish");
    } else if (step == 1) {
        m_state.backEnabled = false;
    }
    changed();
}

bool TolvaneWizardController::tabViewShouldSelect(int fromStep, int toStep)
{
    // Only the move from step 1 to step 2 is checked. Every other move, including going back, is
    // entered at once.
    if (fromStep == 1 && toStep == 2 && !validate())
        return false;
    enterStep(toStep);
    return true;
}

void TolvaneWizardController::next()
{
    // On step 2 the button reads Finish, so it closes the window rather than asking for a step 3.
    if (m_state.step == 2) {
        // "Finish" closes the window.
        windowWillClose();
        return;
    }
    tabViewShouldSelect(m_state.step, m_state.step + 1);
}

void TolvaneWizardController::back()
{
    // Both the flag and a step above 1 are needed; step 1 has nothing before it.
    if (m_state.backEnabled && m_state.step > 1)
        tabViewShouldSelect(m_state.step, m_state.step - 1);
}

bool TolvaneWizardController::validate()
{
    // Each failed check returns false, which keeps the tab view on step 1.
    if (m_state.accountNumber.isEmpty() || m_state.passPhrase.isEmpty()) {
        runAlert(alertWithText(QStringLiteral("Missing account information."),
                               QStringLiteral("You must enter both an account number and password to setup your "
                                              "Tolvane account.")));
        return false;
    }
    const TolvaneChangePassPhraseSheet &sheet = m_panels.changePassPhraseSheet();
    // While the forced change sheet is open on the wizard, Next is refused without an alert, so
    // validation cannot run a second time.
    if (sheet.open && sheet.window == TolvanePanelWindow::Wizard)
        return false;
    // A filled server field replaces the client's server before the reachability test.
    if (!m_state.postageServer.isEmpty())
        m_ec->setServer(m_state.postageServer);
    if (!m_ec->serverReachable()) {
        runAlert(alertWithText(QStringLiteral("Postage server unreachable."),
                               QStringLiteral("Your current Internet settings do not allow access to the postage "
                                              "server. Please connect to the Internet if you are not already.")));
        return false;
    }
    // The save choice is stored before the keychain unlock, so it stays stored even when unlocking
    // fails.
    defaults().setBool(m_state.savePassPhrase, QVRHOSavePasswordDefaultsKey);
    if (m_state.savePassPhrase && !TolvaneGUIController::unlockCredentialStore())
        return false;
    // The spinner flag is set only around the blocking server call. Both later paths call changed,
    // which shows it cleared.
    m_state.progressRunning = true;
    changed();
    // Read before the call so the account's type can be compared with the running edition.
    const bool edition = defaults().boolForKey(QVKivoStampsVersionDefaultsKey);
    const bool accepted = m_ec->tryNewUseridPassword(m_state.accountNumber, m_state.passPhrase);
    m_state.progressRunning = false;
    const std::shared_ptr<QVRHOResponse> reply = m_ec->lastValidStatusResponse();
    // Success needs an accepted call, a status reply, and a Mac account. An accepted call with a
    // non-Mac account falls through to the incompatible alert below.
    if (accepted && reply && reply->isMacAccount()) {
        // Credentials are stored in the client before the edition check, so they are kept even
        // when the account type differs.
        m_ec->setUseridAndPassword(m_state.accountNumber, m_state.passPhrase);
        // Example: the Kivo edition is running (edition true) and the reply says the account is
        // not Kivo. m_quitting is set, the notice is shown, and windowWillClose later terminates
        // instead of refreshing.
        if (reply->isKIVOAccount() != edition) {
            m_quitting = true;
            TolvaneGUIController::showAccountTypeChanged(reply->isKIVOAccount());
            return false;
        }
        if (reply->accountStatus() == QLatin1String("V")) {
            m_refreshAfterSheet = true;
            // The forced change sheet runs later through the host, after validate has returned
            // true and step 2 has been entered.
            tolvaneAccountHost()->performLater([this] {
                m_panels.showChangePasswordSheetForWindow(TolvanePanelWindow::Wizard, true,
                                                          [this] { passwordSheetDidEnd(); });
            });
        }
        updateStatusTextWithRHOResponse(reply);
        return true;
    }
    // A non-numeric error code converts to 0 and reaches the last branch.
    const int code = m_ec->lastErrorCode().toInt();
    Alert alert;
    bool offersReset = false;
    // Code 507 is tested before accepted, so a 507 always gets the wrong-pass-phrase alert.
    if (code == 507) {
        alert = refusalWithReset(QStringLiteral("The Pass Phrase you entered was not correct."),
                                 QStringLiteral("Make sure that you are entering the Pass Phrase exactly as you typed "
                                                "it originally (including capitalization)."),
                                 QStringLiteral("Forgot Pass Phrase?"));
        offersReset = true;
    } else if (accepted) {
        alert = alertWithText(QStringLiteral("Your Postwell account is not compatible."),
                              TolvaneGUIController::incompatibleAccountText(
                                  QStringLiteral("Tolvane for Mac can only access Postwell postage accounts that have "
                                                 "been configured for the Mac platform.")));
    } else if (code == -1201) {
        alert = alertWithText(QStringLiteral("Could not validate account"),
                              QStringLiteral("Your system clock seems to be set to an incorrect date. Please verify "
                                             "the date in System Preferences and try again.\n\nError %1")
                                  .arg(m_ec->lastErrorCode()));
    } else {
        // Every remaining code except 101 offers a reset. For 101 the reset title is empty, so the
        // alert shows OK only.
        offersReset = code != 101;
        alert = refusalWithReset(QStringLiteral("Could not validate account"),
                                 QStringLiteral("Your account information is incorrect. Please Try Again.\n\nError "
                                                "%1: %2")
                                     .arg(m_ec->lastErrorCode(), m_ec->lastErrorDescription()),
                                 offersReset ? QStringLiteral("Reset Pass Phrase") : QString());
    }
    changed();
    // Answer 0 is the reset button. offersReset keeps the alerts built with alertWithText from
    // starting a reset, whatever they answer.
    if (runAlert(alert) == 0 && offersReset) {
        // The client is given the account number before the reset sheet opens, and the wizard
        // returns to step 1.
        m_ec->setUserid(m_state.accountNumber);
        enterStep(1);
        m_panels.showResetPasswordSheetOnWindow(TolvanePanelWindow::Wizard, [this] {
            // After the reset sheet ends, the old pass phrase is cleared so the new one has to be
            // typed.
            m_state.passPhrase.clear();
            changed();
        });
    }
    return false;
}

void TolvaneWizardController::passwordSheetDidEnd()
{
    // Only the forced change scheduled by validate continues here; other sheets ending leave the
    // wizard as it is.
    if (!m_refreshAfterSheet)
        return;
    // The field takes the client's new pass phrase, the status is refreshed and shown, and step 2
    // is entered again. The flag is cleared last.
    m_state.passPhrase = m_ec->password();
    tolvaneAccountHost()->refreshTolvaneStatus();
    updateStatusTextWithRHOResponse(m_ec->lastValidStatusResponse());
    enterStep(2);
    m_refreshAfterSheet = false;
}

void TolvaneWizardController::updateStatusTextWithRHOResponse(const std::shared_ptr<QVRHOResponse> &response)
{
    // A null response counts as code 0 and shows "Error loading status." with "Error 0".
    const quint32 code = response ? response->returnCode() : 0;
    if (code == 1) {
        // Six lines: serial number, status word, balance, piece count, city-state-ZIP, and the
        // reply time as MM/dd/yy HH:mm. The joined text ends with a newline.
        const QStringList lines = {
            QString::number(response->serialNumber()),
            response->accountStatusWord(),
            response->balanceString(),
            QString::number(response->piececount()),
            QStringLiteral("%1 %2 %3").arg(response->licenseCity(), response->licenseState(), response->licenseZIP5()),
            response->returnDateTime().toString(QStringLiteral("MM/dd/yy HH:mm")),
        };
        m_state.accountText = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    } else {
        m_state.accountText = QStringLiteral("Error loading status.\n\nError %1").arg(code);
    }
    // The zero-balance notice is only ever turned off here; it stays as it was only for a good
    // reply whose balance is zero.
    if (!(code == 1 && response->balanceDecimalNumber().isZero()))
        m_state.zeroBalanceShown = false;
    changed();
}

void TolvaneWizardController::buyPostage()
{
    m_panels.showBuyPostagePanel();
    // The text is updated after the panel call returns, and only when the client has a status.
    if (const std::shared_ptr<QVRHOResponse> status = m_ec->lastValidStatusResponse())
        updateStatusTextWithRHOResponse(status);
}

void TolvaneWizardController::windowWillClose()
{
    // Finish followed by the window's own close notice would call this twice; the flag makes the
    // ending run once.
    if (m_closed)
        return;
    m_closed = true;
    m_state.open = false;
    changed();
    const std::shared_ptr<TolvaneAccountHost> host = tolvaneAccountHost();
    // The application is kept only when a validated status exists and no account-type change was
    // seen.
    if (m_ec->lastValidStatusResponse() && !m_quitting) {
        // The host keeps the work it was given: the work holds it weakly.
        host->performLater([weakHost = std::weak_ptr<TolvaneAccountHost>(host)] {
            if (const auto later = weakHost.lock())
                later->refreshTolvaneStatus();
        });
        // The modal session ends only on this path; the other path terminates the host.
        if (m_view)
            m_view->stopModal();
        return;
    }
    // Reached with no validated status, or after an account-type change.
    host->terminate();
}

void TolvaneWizardController::defaultServer()
{
    // Takes the registered default, not the user's stored value.
    m_state.postageServer = defaults().registeredDefaults().value(QVRHOServerDefaultsKey).toString();
    changed();
}

void TolvaneWizardController::launchTolvane()
{
    // Does nothing when no set-up URL is available.
    if (const std::optional<QUrl> url = QVRHOCommandCenter::accountSetupURL())
        tolvaneAccountHost()->launchURL(*url);
}
