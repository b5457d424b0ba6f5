/*
 * Stands in for the automation's surroundings so its tests can drive a Glimra document without a
 * window, printer, dialogs, browser or postage server. FakeMainWindow keeps a real shipment,
 * answers from fields a test sets beforehand, and records the calls, texts and prints it receives.
 * AutomationWorld registers the mailing log and builds a QVGlimraAutomation whose environment
 * lambdas return that window and delegate. Its postage account never contacts a server: it records
 * each amount of mils and returns one fixed purchase reply. The world must outlive every call into
 * its automation, because the lambdas hold a pointer to it.
 */
#pragma once
// The surroundings of the XML automation in its tests: a main window that
// keeps a real shipment and records every call, the delegate
// (RecordingAppHost), the dialogs, the URL opener and the mailing log, and a
// postage account that records the mils it is asked to buy.
#include "FakeMailingLog.h"
#include "QuietMainWindow.h"
#include "RecordingAppHost.h"
#include "RecordingDialogs.h"
#include "RecordingUrlOpener.h"

#include "automation/QVGlimraAutomation.h"
#include "model/MailingLogServices.h"
#include "model/QVShipment.h"
#include "platform/UserDefaults.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClassNames.h"

#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>

namespace tolvane::test {

class FakeMainWindow : public QuietMainWindow
{
public:
    // Each call that has no other visible effect is appended here by name, e.g. "standardize:1" or
    // "remove <key>", so a test can check both which calls happened and their order.
    QStringList calls;
    QStringList destinationTexts;
    QString phone;
    QString email;
    // Keyed by the int value of ExpressMailBox, because QMap needs an ordered key; a box that was
    // never set reads as false through QMap::value's default.
    QMap<int, bool> boxes;
    QMap<QString, QVAddress> returnAddresses;
    QString selectedReturnAddress;
    // Controls what standardizeTextBoxAddress reports; set it to false to make address
    // verification fail, as the weight test does.
    bool standardizes = true;
    QString addressError;
    // The window's refusal of a good address (no price for the piece).
    QString refusal;
    bool errored = false;
    bool insurance = false;
    // Plays the print flow: answers whether the piece printed (it may set
    // `errored` or write to the log first).
    std::function<bool(bool test)> onPrint = [](bool) { return true; };
    // One entry per printLabelAsATest call, holding its test flag, so true means the piece printed
    // in test mode.
    QList<bool> prints;
    // usePostage as each print saw it.
    QList<bool> usePostageAtPrint;

    void removeCurrentShipmentPropertyForKey(const QString &key) override
    {
        calls << QStringLiteral("remove ") + key;
        shipment->removeObjectForKey(key);
    }
    void setToAddress(const QVAddress &address) override
    {
        shipment->setObject(address.plist(), QVShipmentToAddressKey);
    }
    void setToPhoneNumberString(const QString &text) override { phone = text; }
    void setToEmailAddressString(const QString &text) override { email = text; }
    void updateFromAddress() override { calls << QStringLiteral("updateFromAddress"); }
    bool setFromAddressToNickname(const QString &nickname) override
    {
        // An unknown nickname returns false and leaves the selected return address unchanged.
        if (!returnAddresses.contains(nickname))
            return false;
        selectedReturnAddress = nickname;
        return true;
    }
    void addOrReplaceFromAddress(const QVAddress &address, const QString &nickname) override
    {
        returnAddresses.insert(nickname, address);
        selectedReturnAddress = nickname;
    }
    bool standardizeTextBoxAddress(bool forPrinting) override
    {
        calls << QStringLiteral("standardize:%1").arg(forPrinting ? 1 : 0);
        return standardizes;
    }
    bool insuranceChecked() override { return insurance; }
    QString toEmailAddressString() override { return email; }
    void endEditing() override { calls << QStringLiteral("endEditing"); }
    void setDestinationText(const QString &text) override { destinationTexts << text; }
    void setExpressMailBox(ExpressMailBox box, bool on) override { boxes.insert(int(box), on); }
    bool expressMailBox(ExpressMailBox box) override { return boxes.value(int(box)); }
    void updatePricing() override { calls << QStringLiteral("updatePricing"); }
    bool printLabelAsATest(bool test) override
    {
        // Both lists are appended before onPrint runs, so inside onPrint prints.size() already
        // counts the print in progress.
        prints << test;
        // Reads the user default at the moment of printing, which lets a test show that a document
        // switched postage off for its prints only.
        usePostageAtPrint << UserDefaults::standardUserDefaults().boolForKey(QVUsePostageDefaultsKey);
        return onPrint(test);
    }
    bool lastShipmentErrored() override { return errored; }
    void setLastShipmentErrored(bool value) override { errored = value; }
    QString addressCorrectionErrorDescription() override { return addressError; }
    QString untoldAddressRefusal() override { return refusal; }
};

// Registers the fakes for one test and builds the automation over them.
class AutomationWorld
{
public:
    // Each member is created fresh for every world, so no two tests share recorded state.
    std::shared_ptr<FakeMainWindow> window = std::make_shared<FakeMainWindow>();
    std::shared_ptr<RecordingAppHost> delegate = std::make_shared<RecordingAppHost>();
    std::shared_ptr<FakeMailingLog> log = std::make_shared<FakeMailingLog>();
    DialogsScope dialogs;
    UrlOpenerScope opener;
    std::optional<int> scale;
    // Every amount passed to postageBuy, in call order; an empty list means nothing was bought.
    QList<qint64> boughtMils;
    // The fixed answer of every purchase. Its "$1,234.56" balance is the text that purchase
    // replies report as 1234.56.
    QVAutomationPurchase purchaseReply{QVAutomationPurchase::Outcome::Answered,
                                       1,
                                       4711,
                                       QStringLiteral("M0012345"),
                                       QStringLiteral("$1,234.56"),
                                       QString()};
    // The text returned by lastValidBalanceText.
    QString statusBalance = QStringLiteral("$88.10");
    // Whether automation mode was on at each print.
    QList<bool> automationAtPrint;
    std::unique_ptr<QVGlimraAutomation> automation;

    AutomationWorld()
    {
        setMailingLog(log);
        QVPackageEnvironment environment;
        // These lambdas capture this, which is why the world is neither copyable nor movable: a
        // moved world would leave the automation pointing at the old object.
        environment.window = [this] { return std::static_pointer_cast<QVMainWindowHost>(window); };
        environment.delegate = [this] { return std::static_pointer_cast<QVPrintFlowHost>(delegate); };
        environment.scaleOunces = [this] { return scale; };
        // Every size is allowed except the padded flat-rate envelope, so tests can reach the
        // branch where a size is refused.
        environment.allowedSize = [](const QString &size) { return size != QVUSPSFlatRatePaddedEnvelopeSize; };
        QVAutomationAccount account;
        account.postageBuy = [this](qint64 mils) {
            boughtMils << mils;
            return purchaseReply;
        };
        account.lastValidBalanceText = [this] { return statusBalance; };
        automation = std::make_unique<QVGlimraAutomation>(environment, account);
        // Live postage starts switched on, so a test that turns it off does so deliberately.
        UserDefaults::standardUserDefaults().setBool(true, QVUsePostageDefaultsKey);
    }
    ~AutomationWorld()
    {
        // The automation is destroyed first, while the mailing log is still registered, and only
        // then is the log unregistered.
        automation.reset();
        setMailingLog(nullptr);
        // Clears every default that a test may have set, so the next world starts from the
        // program's defaults.
        for (const QString &key :
             {QVUsePostageDefaultsKey, QVRenameProcessedXMLFilesKey, QVDontPrintForOnePackageAndPromptIsYesKey,
              QStringLiteral("errorOnZIPMismatch"), QStringLiteral("confirmationService"),
              QStringLiteral("useInsurance"), QStringLiteral("useStealth"), QStringLiteral("printCustomsSendersCopy")})
            UserDefaults::standardUserDefaults().removeObjectForKey(key);
    }
    AutomationWorld(const AutomationWorld &) = delete;
    AutomationWorld &operator=(const AutomationWorld &) = delete;

    // Replaces "no reply" with the marker "<nil/>", so a test can tell a missing reply apart from
    // an empty one.
    QString process(const QString &xml) { return automation->processXML(xml).value_or(QStringLiteral("<nil/>")); }
};

} // namespace tolvane::test
