/*
 * Runs the stamps preferences window and the about box through view interfaces that the
 * controllers call. The preferences controller loads account and threshold settings into m_state
 * in showWindow. The view edits that state, and ok verifies changed credentials with the command
 * center before it stores the threshold and closes. changed() tells the view after each open or
 * close. The about box is one instance kept in a static slot: showWindow makes it with a view from
 * a settable factory, and windowWillClose releases it.
 */
#include "app/preferences/KIVOPreferencesController.h"

#include "app/account/TolvaneGUIController.h"
#include "platform/Bundle.h"
#include "platform/Credentials.h"
#include "platform/Decimal.h"
#include "platform/Dialogs.h"
#include "platform/UserDefaults.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "services/QVServicesDefaultsKeys.h"
#include "stamps/TessaroDefaultsKeys.h"

namespace {

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

void alert(const QString &message, const QString &informative) { runAlert(alertWithText(message, informative)); }

} // namespace

KIVOPreferencesController::KIVOPreferencesController(TolvaneGUIController &panels)
    : m_panels(panels), m_ec(QVRHOCommandCenter::commandCenter())
{}

// The threshold pop-up's items in display order. Each tag is the dollar amount that is stored, so
// an item's index and its stored number map one to one.
const QList<KIVOThresholdItem> &KIVOPreferencesController::thresholdItems()
{
    static const QList<KIVOThresholdItem> items = {
        {QStringLiteral("$10.00"), 10},
        {QStringLiteral("$25.00"), 25},
        {QStringLiteral("$50.00"), 50},
        {QStringLiteral("$100.00"), 100},
    };
    return items;
}

void KIVOPreferencesController::changed()
{
    if (m_view)
        m_view->stateChanged();
}

void KIVOPreferencesController::showWindow()
{
    m_state.accountNumber = m_ec->userid();
    m_state.passPhrase = m_ec->password();
    m_state.savePassPhrase = defaults().boolForKey(QVRHOSavePasswordDefaultsKey);
    // The checkbox is the inverse of the stored key: checked means the stored flag is off.
    // setThresholdSettings writes it back negated.
    m_state.thresholdReminderBox = !defaults().boolForKey(KivoStampsThresholdReminderDefaultsKey);
    // A missing or unparsable stored value gives tag 0, which matches no item, so
    // selectedThreshold keeps whatever it held. For example, "25" gives tag 25 and selects index
    // 1.
    const std::optional<Decimal> stored = Decimal::parse(defaults().stringForKey(KivoStampsThresholdDefaultsKey));
    const qint64 tag = stored ? stored->toInt64().value_or(0) : 0;
    for (qsizetype i = 0; i < thresholdItems().size(); ++i)
        if (thresholdItems().at(i).tag == tag)
            m_state.selectedThreshold = int(i);
    m_state.open = true;
    changed();
    if (m_view)
        m_view->runModal();
}

void KIVOPreferencesController::setThresholdSettings()
{
    defaults().setBool(!m_state.thresholdReminderBox, KivoStampsThresholdReminderDefaultsKey);
    // Clamped so that an out-of-range index from the view still stores a listed amount. For
    // example, 7 becomes 3 and stores "100".
    const int index = qBound(0, m_state.selectedThreshold, int(thresholdItems().size()) - 1);
    defaults().setString(QString::number(thresholdItems().at(index).tag), KivoStampsThresholdDefaultsKey);
}

void KIVOPreferencesController::close()
{
    m_state.open = false;
    changed();
    if (m_view)
        m_view->close();
}

// The view's own close path: it updates the state without asking the view to close again, as
// close() does.
void KIVOPreferencesController::windowWillClose()
{
    m_state.open = false;
    changed();
}

void KIVOPreferencesController::ok()
{
    // Read before the overwrite below, so that turning saving on counts as a change that needs
    // verification.
    const bool wasSaving = defaults().boolForKey(QVRHOSavePasswordDefaultsKey);
    defaults().setBool(m_state.savePassPhrase, QVRHOSavePasswordDefaultsKey);
    // Verification runs when the account number or pass phrase differs from the command center's,
    // or when saving was just turned on. Otherwise only the threshold settings are stored.
    const bool verify = m_state.accountNumber != m_ec->userid() || m_state.passPhrase != m_ec->password() ||
        (m_state.savePassPhrase && !wasSaving);
    if (verify) {
        // If the credential store can't be unlocked, the window stays open and nothing further is
        // stored. The save flag written above remains.
        if (m_state.savePassPhrase && !TolvaneGUIController::unlockCredentialStore())
            return;
        const bool accepted = m_ec->tryNewUseridPassword(m_state.accountNumber, m_state.passPhrase);
        const std::shared_ptr<QVRHOResponse> reply = m_ec->lastValidStatusResponse();
        // Fails when the credentials are refused, no status reply exists, or the account isn't a
        // Mac account. Error "507" gets the pass-phrase message, and an accepted but non-Mac
        // account gets the incompatibility message.
        if (!accepted || !reply || !reply->isMacAccount()) {
            if (m_ec->lastErrorCode() == QLatin1String("507"))
                alert(QStringLiteral("The Pass Phrase you entered was not correct."),
                      QStringLiteral("Make sure that you are entering the Pass Phrase exactly as you typed it "
                                     "originally (including capitalization)."));
            else if (accepted)
                alert(QStringLiteral("Your Postwell account is not compatible."),
                      TolvaneGUIController::incompatibleAccountText(
                          QStringLiteral("This application can only access Postwell postage accounts that have been "
                                         "configured for the Mac platform.")));
            else if (m_ec->lastErrorCode() == QLatin1String("-1201"))
                alert(QStringLiteral("Could not validate account"),
                      QStringLiteral("Your system clock seems to be set to an incorrect date. Please verify the date "
                                     "in System Preferences and try again.\n\nError %1")
                          .arg(m_ec->lastErrorCode()));
            else
                alert(QStringLiteral("Could not validate account"),
                      QStringLiteral("Your account information is incorrect. Please Try Again.\n\nError %1: %2")
                          .arg(m_ec->lastErrorCode(), m_ec->lastErrorDescription()));
            return;
        }
        // The account's kind differs from the stored edition flag. Only the user id is set, the
        // account-type panel is shown, and the window stays open.
        if (reply->isKIVOAccount() != defaults().boolForKey(QVKivoStampsVersionDefaultsKey)) {
            m_ec->setUserid(m_state.accountNumber);
            TolvaneGUIController::showAccountTypeChanged(reply->isKIVOAccount());
            return;
        }
        m_ec->setUseridAndPassword(m_state.accountNumber, m_state.passPhrase);
        // Status "V" opens the change-password sheet for this window instead of closing. The
        // threshold settings are not stored in that case.
        if (reply->accountStatus() == QLatin1String("V")) {
            m_panels.showChangePasswordSheetForWindow(TolvanePanelWindow::StampsPreferences, true);
            return;
        }
    }
    setThresholdSettings();
    close();
}

// ---- About box ------------------------------------------------------------------------

namespace {

// The one about box that is open; showWindow fills this slot and windowWillClose empties it.
std::unique_ptr<KIVOAboutBoxController> &currentAboutBox()
{
    static std::unique_ptr<KIVOAboutBoxController> box;
    return box;
}

KIVOAboutBoxController::ViewFactory &aboutBoxViewFactory()
{
    static KIVOAboutBoxController::ViewFactory factory;
    return factory;
}

} // namespace

KIVOAboutBoxController::~KIVOAboutBoxController() = default;

void KIVOAboutBoxController::setViewFactory(ViewFactory factory) { aboutBoxViewFactory() = std::move(factory); }

KIVOAboutBoxController *KIVOAboutBoxController::current() { return currentAboutBox().get(); }

void KIVOAboutBoxController::showWindow()
{
    // A repeated request only raises the existing view.
    if (KIVOAboutBoxController *box = current()) {
        if (box->m_view)
            box->m_view->bringToFront();
        return;
    }
    currentAboutBox() = std::make_unique<KIVOAboutBoxController>();
    KIVOAboutBoxController &box = *currentAboutBox();
    box.windowDidLoad();
    // Without a factory the controller has no view, yet it stays current until windowWillClose
    // runs.
    if (aboutBoxViewFactory())
        box.m_view = aboutBoxViewFactory()(box);
    if (box.m_view)
        box.m_view->show(box.m_state);
}

QString KIVOAboutBoxController::versionString()
{
    return QStringLiteral("%1 (%2)").arg(Bundle::shortVersionString(), Bundle::bundleVersion());
}

void KIVOAboutBoxController::windowDidLoad()
{
    // The ZPM flag swaps in its picture and product name; otherwise the state keeps its defaults.
    if (defaults().boolForKey(QVZPMVersionDefaultsKey)) {
        m_state.imageName = QStringLiteral("zpm-about-box");
        m_state.productName = QStringLiteral("Kivo Zevavored Azozudu\nPowered by Tolvane");
    }
    m_state.versionField = versionString();
    m_state.open = true;
}

void KIVOAboutBoxController::windowWillClose()
{
    m_state.open = false;
    // Resetting destroys this object, so nothing may touch members afterwards. It resets only when
    // this object is the current box.
    if (currentAboutBox().get() == this)
        currentAboutBox().reset();
}
