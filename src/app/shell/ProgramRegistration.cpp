#include "app/shell/ProgramRegistration.h"

#include "app/account/AccountWindowsRegistration.h"
#include "app/preferences/KIVOPreferencesController.h"
#include "app/preferences/QVPreferencesRegistration.h"
#include "app/shell/CustomsRegistration.h"
#include "app/shell/QVApplicationMenus.h"
#include "app/shell/QVXController.h"
#include "app/shell/QVXControllerActions.h"
#include "app/shell/QVXControllerViews.h"
#include "app/shell/QuitOnSignals.h"
#include "app/shell/SerialPortRegistration.h"
#include "app/shell/USPSTrackingRegistration.h"
#include "app/shell/QVWindowControllers.h"
#include "app/windows/MailingLogWindowRegistration.h"
#include "app/windows/QVTermsWindows.h"
#include "app/windows/WebStoreWindowRegistration.h"
#include "automation/AutomationRegistration.h"
#include "mailinglog/MailingLogRegistration.h"
#include "model/ClientServices.h"
#include "platform/ApplicationNotifications.h"
#include "platform/DurableFile.h"
#include "printing/PrintingServices.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "rates/QVShipmentPricing.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "services/PurchaseSettlement.h"
#include "services/QVBRKLabelServerCommandCenter.h"
#include "services/QVGLZUSPSZoneChartCommandCenter.h"
#include "services/QVRHOAccountInformationCommandCenter.h"
#include "services/QVRHOCommandCenter.h"
#include "services/QVRHOResponse.h"
#include "services/QVShipmentRHOExtras.h"
#include "services/QVShipmentVLS.h"
#include "services/usps/QVUSPSCommandCenter.h"
#include "stamps/TessaroScratch.h"
#include "widgets/WidgetDialogs.h"

namespace {

// The postage client's texts for a printed indicium (thermal labels, reprints
// from the log) and the meter ID of its last valid status.
class PostageClientTexts final : public QVPrintingPostageServices
{
public:
    QString meterID() override
    {
        const std::shared_ptr<QVRHOResponse> status = QVRHOCommandCenter::commandCenter()->lastValidStatusResponse();
        return status ? status->meterID() : QString();
    }
    QString tolvaneMailedFromString(const QVShipment &shipment) override { return ::tolvaneMailedFromString(shipment); }
    QString tolvaneDateString(const QVShipment &shipment) override { return ::tolvaneDateString(shipment); }
    QString tolvaneStealthString(const QVShipment &shipment) override { return ::tolvaneStealthString(shipment); }
    QString tolvanePostageString(const QVShipment &shipment) override { return ::tolvanePostageString(shipment); }
    QString tolvaneDollarClassString(const QVShipment &shipment) override
    {
        return ::tolvaneDollarClassString(shipment);
    }
    int tolvaneRateClassification(const QVShipment &shipment) override { return ::tolvaneRateClassification(shipment); }
    QString tolvaneDiscountString(const QVShipment &shipment) override { return ::tolvaneDiscountString(shipment); }
};

// The account's own answer (from its last account information) to whether
// the plain 310 and 360 label printers may print stamps.
class AccountInformationAnswers final : public QVPrintingAccountServices
{
public:
    bool tw310ValidForKIVOStamps() override
    {
        return QVRHOAccountInformationCommandCenter::commandCenter()->tw310ValidForKIVOStamps();
    }
};

} // namespace

void registerProgramServices(const std::function<void()> &installWebPages)
{
    // Alerts, save panels and page set-ups as Qt Widgets dialogs.
    tolvane::registerWidgetDialogs();
    // Announcements and the stamp guide in the locked-down web view.
    if (installWebPages)
        installWebPages();
    // The registered defaults of the bundle.
    QVXController::initializeClass();
    // Shipments price themselves through the rate classes, and countries
    // list the international rate classes.
    installShipmentPricing();
    installInternationalRateProvider();
    // Every question about printers and label stock goes to the set-up.
    setPrinterSetupController(QVPrinterSetupController::sharedController());
    // Printing lists the serial ports of the devices layer, prints the
    // postage client's indicium texts and meter ID, and asks the account
    // whether its plain label printers may print stamps.
    registerSerialPortList();
    setPrintingPostageServices(std::make_shared<PostageClientTexts>());
    setPrintingAccountServices(std::make_shared<AccountInformationAnswers>());
    // Tracking from a link or a script asks USPS Web Tools, as the log
    // window does.
    registerUSPSTrackingClient();
    // The serial scale pauses while the application is inactive and ends at
    // termination.
    postApplicationNotifications();
    // Addresses are standardised through USPS Web Tools; pricing asks the
    // zone-chart client for the zone of every shipment (in this order: the
    // zone-chart client keeps the standardisation registered before it).
    registerUSPSAddressServices();
    registerZoneChartZoneService();
    // The rate classes read the account's settings from its client.
    registerAccountInformationServices();
    // Printing, the server clients and the automation log through the one
    // mailing log.
    registerMailingLog();
    // The label server and the partner label service print labels; postage
    // requests carry the shipment's optional services.
    installLabelServerServices();
    installPartnerLabelServices();
    registerShipmentServiceMask();
    // A stamp whose reply was lost is kept printable once it is settled.
    tessaro::registerStampKeeper();
    // A piece settled after its reply was lost becomes the main window's
    // last number, as a printed one does.
    setSettledPieceObserver([](const QString &number) {
        if (const std::shared_ptr<QVMainWindowHost> host = mainWindowHost())
            host->setCurrentPICCode(number);
    });
    // Glimra XML documents (the socket, opened files, links) fill and print
    // the main window's shipment.
    registerAutomationServices();
    // Asked to stop from outside, the program quits as when the user quits.
    installQuitOnSignals();
}

void registerProgramWindows(QVXController &controller, QVApplicationMenus &menus, QVDelegateWiring &delegateActions,
                            std::function<MasterController *()> mainController)
{
    // The print flow asks the delegate for alerts, the balance and the modes,
    // and opens the program's windows through it.
    QVMenuActions *actions = &menus.actions();
    QVWindowControllers *windows = &menus.windows();
    const auto perform = [actions](const char *action) {
        return [actions, action] { actions->perform(QString::fromLatin1(action)); };
    };
    QVDelegateHostWindows hostWindows;
    hostWindows.showDateCorrectionSheet = perform("showDateCorrectionPanel:");
    hostWindows.showPostageCorrectionSheetForShipment = [windows](const QVShipment &shipment) {
        showPostageCorrectionForShipment(*windows, shipment);
    };
    hostWindows.showPrinterSetup = perform("showPrinterSetup:");
    hostWindows.showWebStores = perform("showWebStores:");
    hostWindows.showScaleSetup = perform("showScaleSetup:");
    hostWindows.showAboutBox = perform("orderFrontStandardAboutPanel:");
    hostWindows.agreeToInsuranceTerms = [] { return QVTolvaneInsuranceAgreementController().agreeToTerms(); };
    QVApplicationMenus *programMenus = &menus;
    hostWindows.setShipmentStatusMenuState = [programMenus](std::optional<int> tag) {
        programMenus->setShipmentStatusMenuState(tag);
    };
    registerDelegatePrintFlowHost(controller, delegateActions.actions.get(), std::move(hostWindows));
    // A wait for another program's turn at the mailing log or the journal
    // (DurableFile.h) shows in the progress panel, as a full print queue's
    // wait does; afterwards the panel shows what it showed before, or is
    // hidden again.
    setFileWriteTurnWaitShower([](const QString &text) -> std::function<void()> {
        const std::shared_ptr<QVPrintFlowHost> host = printFlowHost();
        const std::optional<QString> shown = host->progressText();
        host->setProgressTextString(text);
        return [host, shown] {
            if (shown)
                host->setProgressTextString(*shown);
            else
                host->hideProgressPanel();
        };
    });
    // The account panels and the stamps edition's preferences, the
    // preferences window, and the customs sheet's services.
    registerAccountWindows(menus.windows(), delegateActions.actions->accountStatus());
    registerPreferencesWindow(menus, controller, mainController);
    registerCustomsServices(std::move(mainController));
    // The mailing-log window and its Delivery Status items.
    registerMailingLogWindow(menus.windows(), menus.actions());
    // The web-store orders window; printing reports shipped orders through
    // the web-store client, which takes them off the open window.
    registerWebStoreWindowController(menus.windows());
    // The stamps edition's about box, the account actions of the menus and
    // the overlay over the main window's toolbar.
    menus.actions().setHandler(QStringLiteral("orderKIVOAboutPanel:"),
                               [](const QVMenuItem &) { KIVOAboutBoxController::showWindow(); });
    joinAccountActions(delegateActions.actions->hooks(), controller.hooks(), menus.windows());
    menus.actions().setHandler(QStringLiteral("showOverlay:"),
                               [delegate = &controller](const QVMenuItem &) { delegate->showOverlay(); });
}

void unregisterProgramWindows()
{
    setFileWriteTurnWaitShower(nullptr);
    setPrintFlowHost(nullptr);
    unregisterCustomsServices();
}
