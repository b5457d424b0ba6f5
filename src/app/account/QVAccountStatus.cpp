/*
 * Implements the account status refresh on the QVPostageAccount interface, together with its real
 * implementation. RHOPostageAccount adapts the shared postage command center, copying each
 * response into a QVPostageReply. refreshTolvaneStatus obtains one reply: the cached last valid
 * one on the first call, a fresh status on later calls. It then passes that reply through the
 * error alert, the compatibility check, the e-mail warning and the automatic purchase, in that
 * order. The purchase goes through postageBuyRecorded, and its outcome decides which alert or
 * console line follows. showTolvaneWizard keeps the wizard alive until its close callback.
 */
#include "app/account/QVAccountStatus.h"

#include "model/NumericFormatters.h"
#include "platform/Dialogs.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOLabelServerCommandCenter.h"

#include <QDebug>

namespace {

// "Remind Me Later" silences the e-mail warning this long.
constexpr qint64 kRemindLaterSeconds = 86400;

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// Copies every field one by one. The balance stays a decimal number, and the registers feed
// postageBuyRecorded later.
QVPostageReply replyOf(const QVRHOResponse &response)
{
    QVPostageReply reply;
    reply.returnCode = response.returnCode();
    reply.flags = response.flags();
    reply.macAccount = response.isMacAccount();
    reply.makerEditionAccount = response.isKIVOAccount();
    reply.balance = response.balanceDecimalNumber();
    reply.serialNumber = response.serialNumber();
    reply.meterID = response.meterID();
    reply.balanceString = response.balanceString();
    reply.errorDescription = response.errorDescription();
    reply.ascendingRegister = response.ascendingRegister();
    reply.controlRegister = response.controlRegister();
    reply.descendingRegister = response.descendingRegister();
    reply.pieceCount = response.piececount();
    return reply;
}

// A null response becomes nullopt, which the refresh treats as "stop" with no alert.
std::optional<QVPostageReply> replyOf(const std::shared_ptr<QVRHOResponse> &response)
{
    if (!response)
        return std::nullopt;
    return replyOf(*response);
}

class RHOPostageAccount final : public QVPostageAccount
{
public:
    std::optional<QVPostageReply> lastValidStatusResponse() override
    {
        return replyOf(client()->lastValidStatusResponse());
    }
    void postLastValidStatusResponse() override
    {
        // The desktop has no notification centre shared between programs:
        // the process's own observers hear of it.
        const auto response = client()->lastValidStatusResponse();
        NotificationCenter::defaultCenter().post(QVRHOLastValidStatusResponseDidChange, NotificationObject(response));
    }
    std::optional<QVPostageReply> status() override { return replyOf(client()->status()); }
    // The registers come from the status that found the balance low, not from a fresh request. A
    // purchase with no reply maps to an empty reply.
    QVRecordedPostagePurchase postageBuyRecorded(qint64 mils, const QVPostageReply &status,
                                                 const QDateTime &now) override
    {
        PurchaseStatusRegisters registers;
        registers.serialNumber = status.serialNumber;
        registers.ascendingRegister = status.ascendingRegister;
        registers.controlRegister = status.controlRegister;
        registers.descendingRegister = status.descendingRegister;
        registers.pieceCount = status.pieceCount;
        const RecordedPurchase purchase = buyPostageRecorded(*client(), mils, registers, now);
        QVRecordedPostagePurchase result;
        result.outcome = purchase.outcome;
        result.reply = replyOf(purchase.reply);
        result.logged = purchase.logged;
        result.settled = purchase.settled;
        result.message = purchase.message;
        return result;
    }
    std::optional<QVPostageReply> electronicRefund(qint64 pieceNumber) override
    {
        return replyOf(client()->electronicRefund(pieceNumber));
    }
    QString lastErrorDescription() override { return client()->lastErrorDescription(); }
    bool testServer() override { return client()->testServer(); }
    void giveLabelServerCredentials() override
    {
        // One client reference serves both the account and the pass phrase.
        const auto postage = client();
        QVRHOLabelServerCommandCenter::commandCenter()->setUseridAndPassword(postage->userid(), postage->password());
    }

private:
    // The shared client is fetched at each call rather than held by this object.
    static std::shared_ptr<QVRHOCommandCenter> client() { return QVRHOCommandCenter::commandCenter(); }
};

void showAlert(const QString &message, const QString &informative) { runAlert(alertWithText(message, informative)); }

} // namespace

std::shared_ptr<QVPostageAccount> rhoPostageAccount() { return std::make_shared<RHOPostageAccount>(); }

QVAccountStatus::QVAccountStatus(std::shared_ptr<QVPostageAccount> account, QVAccountStatusHost &host)
    : m_account(std::move(account)), m_host(host)
{}

QString QVAccountStatus::incompatibleAccountText()
{
    // Trimmed, so a value of only spaces also falls back to the built-in address.
    QString address = defaults().stringForKey(QVSupportEmailAddressKey).trimmed();
    if (address.isEmpty())
        address = QVSupportEmailAddressBuiltIn;
    return QStringLiteral("Tolvane for Mac can only access Postwell postage accounts that have been configured for "
                          "the Mac platform. Please contact %1 to have your account configured for the Mac.")
        .arg(address);
}

void QVAccountStatus::refreshTolvaneStatus(QVRefreshSender sender)
{
    std::optional<QVPostageReply> reply;
    // The first call shows no progress and sends no request: it uses the cached reply and posts it
    // to the process's observers.
    if (!m_firstCallDone) {
        m_firstCallDone = true;
        reply = m_account->lastValidStatusResponse();
        m_account->postLastValidStatusResponse();
    } else {
        m_host.showProgress(QStringLiteral("Refreshing Postwell Status") + QChar(0x2026));
        reply = m_account->status();
        if (sender == QVRefreshSender::Control)
            m_host.refreshAccountInformation();
    }
    // Runs on both paths, before the progress panel is hidden. Against a test server the label
    // server gets no credentials.
    if (!m_account->testServer())
        m_account->giveLabelServerCredentials();
    // Called on the first-call path too, where nothing was shown.
    m_host.hideProgress();

    if (!reply)
        return;
    // Only return code 1 goes on. For example, code 5 gives an alert ending in "error:\n\n5".
    if (reply->returnCode != 1) {
        showAlert(QStringLiteral("Error connecting to Postwell server"),
                  QStringLiteral("Tolvane was unable to authenticate your postage account due to error:\n\n%1")
                      .arg(reply->returnCode));
        return;
    }
    // flags.at(3) below needs at least four characters. A flags value of "YYY" stops here with no
    // alert.
    if (reply->flags.size() <= 3)
        return;
    // The wizard opens after the alert is dismissed, and neither the e-mail check nor the purchase
    // runs.
    if (!reply->macAccount && !reply->makerEditionAccount) {
        showAlert(QStringLiteral("Your Postwell account is not compatible."), incompatibleAccountText());
        showTolvaneWizard();
        return;
    }
    const QChar emailFlag = reply->flags.at(3);
    if (emailFlag == QLatin1Char('N') || emailFlag == QLatin1Char('U'))
        warnOfEmailNotWorking();
    buyPostageIfLow(*reply);
}

void QVAccountStatus::warnOfEmailNotWorking()
{
    const QVariant later = defaults().objectForKey(QVEmailNotWorkingRemindLaterDateKey);
    const QDateTime now = m_host.now();
    // A stored date still in the future keeps the warning silent. A missing value, or one that is
    // not a date, counts as expired.
    if (later.typeId() == QMetaType::QDateTime && later.toDateTime() > now)
        return;
    // The old date is cleared before the alert. Only "Remind Me Later" writes a new one.
    defaults().removeObjectForKey(QVEmailNotWorkingRemindLaterDateKey);
    Alert alert = alertWithText(QStringLiteral("Your email address is not working."),
                                QStringLiteral("The email address provided when you signed up for your Postwell "
                                               "postage account is not working. Please verify your current email "
                                               "address by accessing your account."));
    alert.buttons = {{QStringLiteral("Access Your Account on Postwell"), 1}, {QStringLiteral("Remind Me Later"), 0}};
    alert.cancelAnswer = 0;
    // Button 1 opens the account page. Button 0, which is also the cancel answer, stores now plus
    // 86,400 seconds: a warning dismissed at 9:00 returns after 9:00 the next day.
    if (runAlert(alert) == 1)
        m_host.launchAccountOnTolvaneDotCom();
    else
        defaults().setObject(now.addSecs(kRemindLaterSeconds), QVEmailNotWorkingRemindLaterDateKey);
}

void QVAccountStatus::buyPostageIfLow(const QVPostageReply &status)
{
    if (!defaults().boolForKey(QVAutoPurchaseKey))
        return;
    const QString thresholdText = defaults().stringForKey(QVAutoPurchaseThresholdKey);
    const QString amountText = defaults().stringForKey(QVAutoPurchaseAmountKey);
    if (thresholdText.isEmpty() || amountText.isEmpty())
        return;
    const std::optional<Decimal> threshold = Decimal::parseAmount(thresholdText);
    // Buys only when balance ≤ threshold. With a threshold of 10.00, a balance of 9.99 or 10.00
    // goes on and 10.01 stops. A NaN balance or an unparsable threshold never buys.
    if (!threshold || status.balance.isNaN() || *threshold < status.balance)
        return;
    // The amount in whole mils, exactly ("16.05" is 16,050 mils).
    const std::optional<Decimal> amount = Decimal::parseAmount(amountText);
    // The amount is rounded down to three places before conversion: "16.0509" becomes 16.050,
    // which is 16,050 mils. An unparsable amount leaves mils empty and is reported below.
    const std::optional<qint64> mils =
        amount ? amount->rounded(3, Decimal::RoundingMode::Down).toMils() : std::optional<qint64>();
    if (!mils || *mils <= 0) {
        qWarning().noquote() << QStringLiteral("Automatic purchase: the amount \"%1\" is not a positive number; "
                                               "nothing is bought.")
                                    .arg(amountText);
        return;
    }
    // A mil count that is not a multiple of 10 is refused. "16.055" gives 16,055 mils, remainder
    // 5, so nothing is bought; "16.05" gives 16,050 and goes on.
    if (*mils % 10 != 0) {
        qWarning().noquote() << QStringLiteral("Automatic purchase: the amount \"%1\" has fractions of a cent, "
                                               "which the mailing log cannot keep; nothing is bought.")
                                    .arg(amountText);
        return;
    }
    // The dollar text is built from the checked mils, not from the user's own text.
    const QString dollars = twoDigitDollarFormatter().stringFromNumber(Decimal::fromMils(*mils));
    // In automation mode no alert is shown; some outcomes are written to the console instead.
    const bool tellUser = !m_host.isAutomation();
    // Recorded before it is sent, from the registers of the status that
    // found the balance low (PurchaseSettlement.h).
    const QVRecordedPostagePurchase purchase = m_account->postageBuyRecorded(*mils, status, m_host.now());
    switch (purchase.outcome) {
    case ChargeOutcome::Charged:
        // The charge went through; only the failed log entry is reported, with the settlement's
        // message.
        if (!purchase.logged && tellUser)
            showAlert(QStringLiteral("The purchase could not be logged."),
                      QStringLiteral("Your postage purchase for $%1 was successful, but the mailing log could not be "
                                     "saved. %2")
                          .arg(dollars, purchase.message));
        break;
    case ChargeOutcome::Refused:
        // A refusal without a reply shows nothing.
        if (tellUser && purchase.reply)
            showAlert(QVPostagePurchaseUnsuccessfulTitle,
                      QStringLiteral("Your postage purchase for $%1 was not successful due to error "
                                     "%2.\n\n%3")
                          .arg(dollars)
                          .arg(purchase.reply->returnCode)
                          .arg(vendorRefusalText(purchase.reply->errorDescription)));
        break;
    case ChargeOutcome::Unknown:
        // The status asked at once settled it (the settlement told the
        // user), or the next valid one will; that status was the one asked
        // after the attempt.
        if (!purchase.settled && tellUser)
            showAlert(QVPostagePurchaseUnsuccessfulTitle, purchase.message);
        else if (!purchase.settled)
            qWarning().noquote() << "Automatic purchase:" << purchase.message;
        // Unknown and NotSent return here, so only Charged and Refused reach the status request at
        // the end.
        return;
    case ChargeOutcome::NotSent:
        // Nothing was sent: nothing to ask the server about.
        if (tellUser)
            showAlert(QVPostagePurchaseUnsuccessfulTitle,
                      QStringLiteral("Your postage purchase for $%1 was not made. %2").arg(dollars, purchase.message));
        else
            qWarning().noquote() << "Automatic purchase not made:" << purchase.message;
        return;
    }
    // Its result is not read here.
    m_account->status();
}

void QVAccountStatus::showTolvaneWizard()
{
    // With no factory set, the console says so and no wizard opens.
    if (!m_wizardFactory) {
        qWarning().noquote() << "Not wired: the account set-up wizard.";
        return;
    }
    // Replaces any wizard still held. An empty result from the factory leaves m_wizard empty.
    m_wizard = m_wizardFactory();
    if (!m_wizard)
        return;
    // The weak pointer keeps the closure from holding the wizard alive. The comparison stops an
    // older wizard's close from releasing a newer one. The closure captures `this`, so this object
    // must outlive the window.
    const std::weak_ptr<QVTolvaneWizard> running = m_wizard;
    m_wizard->runModal([this, running] {
        // Only the wizard that is kept is let go.
        if (running.lock() == m_wizard)
            m_wizard.reset();
    });
}
