/*
 * Stands in for everything the print flow reaches outside itself, so a test can script each answer
 * and read back each action. PrintFlowFakesTest builds one Host, Window, Clients,
 * RecordingAutomation and WatchedLog with the fixture, installs them through the flow's setters in
 * SetUp, and clears every setter in TearDown. The window is installed as a provider lambda that
 * reads the `window` pointer on each call, so a test or derived fixture may swap that pointer
 * after SetUp. Tests compare the recorded string lists with expected sequences, and the hook
 * functions let a test change state in the middle of a step.
 */
#pragma once
// Fakes of the print flow's surroundings: the application delegate (progress
// texts and the calls it gets), the main window (its shipment and check
// boxes, every call in order), the server clients (scripted answers, every
// request recorded) and the stamp window.
#include "LabelTestSupport.h"
#include "PrintingTestSupport.h"
#include "QuietMainWindow.h"
#include "RecordingAutomation.h"
#include "WatchedMailingLog.h"

#include "model/MailingLogServices.h"
#include "platform/AutomationServices.h"
#include "printing/setup/QVPrinterTypes.h"

#include "printing/flow/QVPrintFlow.h"
#include "printing/flow/QVPrintFlowClients.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "printing/flow/QVStampWindowPrinting.h"
#include "rates/QVShipmentUSPS.h"
#include "services/QVShipmentRHOExtras.h"

#include <QStringList>

#include <functional>
#include <optional>

namespace tolvane::test {

// Answers the flow's questions from two flags and records what it is told: each progress text in
// `texts`, and the refresh, buy-postage, wizard and printer-setup calls by name in `calls`.
// hideProgressPanel records nothing, so `calls` holds only actions a test may expect or forbid.
class Host : public QVPrintFlowHost
{
public:
    QStringList texts;
    QStringList calls;
    // What isAutomation and agreeToInsuranceTerms answer; both start false, so unless a test sets
    // them the flow takes its screen path and the insurance terms count as not agreed.
    bool automation = false;
    bool agrees = false;
    // Runs just after showBuyPostagePanel is recorded, if set; a test uses it to raise the fake
    // balance, so the flow's next balance check sees the new amount.
    std::function<void()> onBuyPostage;

    void setProgressTextString(const QString &text) override { texts << text; }
    void hideProgressPanel() override {}
    bool isAutomation() override { return automation; }
    void refreshTolvaneStatus() override { calls << QStringLiteral("refreshTolvaneStatus"); }
    void showBuyPostagePanel() override
    {
        calls << QStringLiteral("showBuyPostagePanel");
        if (onBuyPostage)
            onBuyPostage();
    }
    void showTolvaneWizard() override { calls << QStringLiteral("showTolvaneWizard"); }
    void showPrinterSetup() override { calls << QStringLiteral("showPrinterSetup"); }
    bool agreeToInsuranceTerms() override { return agrees; }
};

// The main window: its shipment and check boxes, and every call in order.
class Window : public QuietMainWindow
{
public:
    // Starts on the piece samplePriorityShipment builds; tests replace `shipment` outright between
    // cases, and the edits below go to whichever piece is current.
    Window() : QuietMainWindow(samplePriorityShipment()) {}

    QStringList calls;
    // Answers to usePostageForCurrentShipment, insuranceChecked, hasAttachedSheet and
    // toEmailAddressString: by default postage is used, insurance and the sheet are off and the
    // email is empty.
    bool usePostage = true;
    bool insurance = false;
    bool sheet = false;
    QString email;

    void setCurrentShipmentProperty(const QVariant &value, const QString &key) override
    {
        // Records "set <key>" before writing into the current shipment, so a test sees both the
        // order of the flow's edits and their effect on the piece.
        calls << QStringLiteral("set ") + key;
        shipment->setObject(value, key, true);
    }
    void removeCurrentShipmentPropertyForKey(const QString &key) override
    {
        calls << QStringLiteral("remove ") + key;
        shipment->removeObjectForKey(key, true);
    }
    void newPackageWithAddressString(const QString &, const QString &, const QString &, bool focus) override
    {
        // Only the focus flag is kept, shown as 1 or 0 as in "newPackage focus=1"; the three
        // address strings are dropped.
        calls << QStringLiteral("newPackage focus=%1").arg(focus);
    }
    void showMasterWindow() override { calls << QStringLiteral("showMasterWindow"); }

    bool usePostageForCurrentShipment() override { return usePostage; }
    bool insuranceChecked() override { return insurance; }
    QString toEmailAddressString() override { return email; }
    bool hasAttachedSheet() override { return sheet; }
    void closeSheet() override { calls << QStringLiteral("closeSheet"); }
    // The print the return-address editor was asked to resume (none: the
    // editor was opened for nothing to go on).
    std::function<void()> afterAddressSaved;
    void runEditFromAddressSheet(std::function<void()> afterSaved) override
    {
        calls << QStringLiteral("runEditFromAddressSheet");
        // The continuation is stored, not run, so the resumed print happens only when a test calls
        // `afterAddressSaved`.
        afterAddressSaved = std::move(afterSaved);
    }
    void focusDestinationAddress() override { calls << QStringLiteral("focusDestinationAddress"); }
    void showCustomsFormSheet() override { calls << QStringLiteral("showCustomsFormSheet"); }
    void setCurrentPICCode(const QString &pic) override { calls << QStringLiteral("setCurrentPICCode ") + pic; }
    void clearAllFields() override { calls << QStringLiteral("clearAllFields"); }
    void setShipmentDefaults() override { calls << QStringLiteral("setShipmentDefaults"); }
};

// The server clients: scripted answers, every request recorded.
class Clients : public QVPrintFlowClients
{
public:
    // Each server request by name, in order; every recording method adds its name before deciding
    // its answer, so refused or empty requests are listed too.
    QStringList requests;
    std::optional<Decimal> balance = Decimal(100);
    // What refreshStatus writes into `balance`; left empty, a refresh fails and also wipes the
    // balance there was.
    std::optional<Decimal> balanceAfterRefresh;
    QString accountStatus = QStringLiteral("A");
    // The bytes a bought piece gets; a test swaps in a far larger payload to get a piece that is
    // bought but cannot be drawn.
    QByteArray indicium = QByteArray("indicium bytes of the test server").repeated(3);
    bool refuseIndicium = false;
    std::optional<QByteArray> labelServerReply;
    std::optional<QString> confirm;
    std::optional<QString> customsNumber = QStringLiteral("CP123456789US");
    QByteArray formPage;
    // The single error every *Error() method gives, whatever failed; its code and text appear in
    // the expected messages, as in "Error -12 - ... The server is not answering." A test may empty
    // it to model a reply carrying no error.
    QVClientError error{QStringLiteral("-12"), QStringLiteral("The server is not answering.")};
    // Runs on every indicium request before the refusal check, so a hook sees refused attempts
    // too; tests use it to note when the purchase happened.
    std::function<void()> onIndicium;

    std::optional<Decimal> lastValidBalance() override { return balance; }
    QString lastValidMeterID() override { return QStringLiteral("0401234567"); }
    QString lastValidAccountStatus() override { return accountStatus; }
    bool refreshStatus() override
    {
        requests << QStringLiteral("status");
        balance = balanceAfterRefresh;
        return balance.has_value();
    }
    std::optional<QByteArray> indiciumDataWithShipment(QVShipment &shipment) override
    {
        requests << QStringLiteral("indicium");
        if (onIndicium)
            onIndicium();
        if (refuseIndicium)
            return std::nullopt;
        // Only a successful purchase writes piece count "77" on the shipment it was handed; that
        // value later shows in the log record and as the callback's TransactionID.
        shipment.setObject(QStringLiteral("77"), QVUSPSShipmentRHOPieceCountKey);
        return indicium;
    }
    void sendReceiptForShipment(const QVShipment &) override { requests << QStringLiteral("receipt"); }
    QVClientError postageError() override { return error; }
    std::optional<QVXMLDocument> labelNumberForShipment(const QVShipment &) override
    {
        requests << QStringLiteral("labelServerNumber");
        return labelServerReply ? QVXMLDocument::fromData(*labelServerReply) : std::nullopt;
    }
    QVClientError labelServerError() override { return error; }
    // Always succeeds: fills the response map with a 30-digit BarcodeNumber and returns the 22
    // digits at its end as the label number.
    std::optional<QString> domesticLabelNumber(QVariantMap *response, const QVShipment &) override
    {
        requests << QStringLiteral("domesticNumber");
        *response = {{QStringLiteral("BarcodeNumber"), QStringLiteral("420021349205590100130471010801")}};
        return QStringLiteral("9205590100130471010801");
    }
    std::optional<QString> expressLabelNumber(QVariantMap *, const QVShipment &) override
    {
        requests << QStringLiteral("expressNumber");
        return std::nullopt;
    }
    std::optional<QString> confirmNumber(const QVShipment &) override
    {
        requests << QStringLiteral("confirmNumber");
        return confirm;
    }
    QVClientError labelNumberError() override { return error; }
    std::optional<QString> cn22CustomsForm(std::optional<QVUSPSImage> *label, std::optional<QVUSPSImage> *instructions,
                                           const QVShipment &, bool) override
    {
        requests << QStringLiteral("cn22");
        *label = QVUSPSImage{formPage};
        *instructions = QVUSPSImage{formPage};
        return customsNumber;
    }
    // Two label images and one instruction image, all formPage: the customs test expects two
    // pages, or three when instructions are printed.
    std::optional<QString> cp72CustomsForm(QList<QVUSPSImage> *labels, std::optional<QVUSPSImage> *instructions,
                                           const QVShipment &, bool) override
    {
        requests << QStringLiteral("cp72");
        *labels = {QVUSPSImage{formPage}, QVUSPSImage{formPage}};
        *instructions = QVUSPSImage{formPage};
        return customsNumber;
    }
    QVClientError uspsError() override { return error; }
    int discountLevel(const QString &, const QString &) override { return 0; }
    bool forceVLS() override { return false; }
    bool insuranceAgreement() override { return true; }
};

// The stamp window: the print commands it was given, in order.
class RecordingStampWindow final : public QVStampWindowPrinting
{
public:
    QStringList calls;
    void printSheet() override { calls << QStringLiteral("printSheet"); }
    void testPrint() override { calls << QStringLiteral("testPrint"); }
    void printSelected() override { calls << QStringLiteral("printSelected"); }
};

// An international piece; `lines` between the name and the country.
inline std::shared_ptr<QVShipment> abroadShipment(const QString &formType, const QStringList &lines = {})
{
    // Turns the sample priority piece international: international priority class, no PIC, a Paris
    // address, the given customs form type, one item described as books and a 45.00 total.
    auto shipment = samplePriorityShipment();
    shipment->setObject(QStringLiteral("QVUSPSIntlPriorityMailIntl"), QVUSPSShipmentRateClassKey);
    shipment->removeObjectForKey(QVUSPSShipmentPICKey);
    QVAddress to(sampleAddress(QStringLiteral("Lee Abroad"), QStringLiteral("1 Rue Haute"), QStringLiteral("Paris"),
                               QString(), QStringLiteral("75001")));
    // Given lines replace the two default ones whole; preflight counts and measures them against
    // its customs-form limits.
    to.setInternationalAddressLines(
        lines.isEmpty() ? QStringList{QStringLiteral("1 Rue Haute"), QStringLiteral("75001 PARIS")} : lines);
    to.setCountry(QStringLiteral("France"));
    shipment->setObject(to.plist(), QVShipmentToAddressKey);
    shipment->setObject(formType, QVUSPSShipmentCustomsFormTypeKey);
    shipment->setObject(QVariantList{QVariantMap{{QStringLiteral("description"), QStringLiteral("Books")}}},
                        QVShipmentItemsKey);
    shipment->setTotalPrice(Decimal(4500, -2));
    return shipment;
}

// The print flow among these fakes: one print queue, plain paper, a $7.95
// piece; `window` may be replaced by a derived window before a test runs.
class PrintFlowFakesTest : public PrintingTest
{
protected:
    void SetUp() override
    {
        PrintingTest::SetUp();
        // The window goes in as a lambda reading `window` on each call, so a window set later by a
        // derived fixture or a test is the one the flow finds.
        setPrintFlowHost(host);
        setMainWindowHostProvider([this] { return window; });
        setPrintFlowClients(clients);
        setAutomationServices(automation);
        setMailingLog(log);
        // One queue, office, also the default, so the no-printer check passes; tests clear
        // queueList to reach those alerts.
        printers->queueList = {PrintQueue{QStringLiteral("office"), QStringLiteral("Office")}};
        printers->defaultQueue = QStringLiteral("office");
        defaults().setString(QVPlainPaperPrinter, QStringLiteral("printerType"));
        defaults().setString(QVPlainPaperLabel, QStringLiteral("printerLabel"));
        // 7.95, the total the balance cases are built around: 100 covers it, 7.94 is a cent short.
        window->shipment->setTotalPrice(Decimal(795, -2));
    }
    void TearDown() override
    {
        // Every setter is cleared before PrintingTest::TearDown, so no fake stays installed into
        // the next test.
        setPrintFlowHost(nullptr);
        setMainWindowHostProvider(nullptr);
        setPrintFlowClients(nullptr);
        setAutomationServices(nullptr);
        setMailingLog(nullptr);
        PrintingTest::TearDown();
    }

    std::shared_ptr<Host> host = std::make_shared<Host>();
    std::shared_ptr<Window> window = std::make_shared<Window>();
    std::shared_ptr<Clients> clients = std::make_shared<Clients>();
    std::shared_ptr<RecordingAutomation> automation = std::make_shared<RecordingAutomation>();
    std::shared_ptr<WatchedLog> log = std::make_shared<WatchedLog>();
};

} // namespace tolvane::test
