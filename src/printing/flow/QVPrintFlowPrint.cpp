// The print: preparation of the print copy, the balance, the choice of road
// and the actions after a printed piece.
#include "printing/flow/QVPrintFlow.h"

#include "model/StringAdditions.h"
#include "model/XMLConversion.h"
#include "platform/AutomationServices.h"
#include "platform/Dialogs.h"
#include "platform/ProgramExit.h"
#include "platform/UserDefaults.h"
#include "printing/PrintingServices.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "printing/flow/UnprintedPieces.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "printing/setup/QVPrinterTypes.h"
#include "printing/thermal/QVEPL2LabelController.h"
#include "rates/QVRatesDefaultsKeys.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/QVBRKLabelServerCommandCenter.h"
#include "services/QVShipmentRHOExtras.h"
#include "services/QVShipmentVLS.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>
#include <QXmlStreamWriter>

namespace tolvane {

namespace {

// Every default read in this file goes through this one accessor for the shared UserDefaults
// store.
UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// This text serves as the alert title and as the error description on each insufficient-funds path
// in balanceCovers.
const QString kInsufficientFunds = QStringLiteral("Insufficient funds");

// The result is true only when the shipment is not domestic and its customs form type is one of
// the four 2976 form types listed below. A domestic piece is never counted here, whatever its form
// type.
bool isInternationalForm(const QVShipment &shipment)
{
    const QString formType = shipmentText(shipment, QVUSPSShipmentCustomsFormTypeKey);
    return !shipment.isDomestic() &&
        (formType == QVUSPSShipment2976AEMICustomsFormType || formType == QVUSPSShipment2976APMICustomsFormType ||
         formType == QVUSPSShipment2976PMICustomsFormType || formType == QVUSPSShipment2976FCMICustomsFormType);
}

// The PIC is preferred and the customs barcode number is the fallback. If both are empty, the
// result is empty, and callers such as callbackPackageXML check for that.
QString pieceNumber(const QVShipment &shipment)
{
    const QString pic = shipmentText(shipment, QVUSPSShipmentPICKey);
    return pic.isEmpty() ? shipmentText(shipment, QVUSPSShipmentCustomsBarcodeNumberKey) : pic;
}

// An absent or empty value gives the fallback. For example, a print copy without a price key
// yields "0.00" for FinalPostage in callbackPackageXML.
QString textOr(const QVShipment &shipment, const QString &key, const QString &fallback)
{
    const QString text = shipmentText(shipment, key);
    return text.isEmpty() ? fallback : text;
}

} // namespace

// A thermal label type falls back to plain paper only while a PDF is pending. For example, EPL2
// with a non-empty m_pendingPDF gives QVPlainPaperLabel, and EPL2 with an empty map stays EPL2.
// Any other label type is returned unchanged.
QString QVPrintFlow::labelTypeForOutput(const QString &labelType, const QVariantMap &pendingPDF)
{
    if (!pendingPDF.isEmpty() && (labelType == QVEPL2Label || labelType == QVZPLIILabel))
        return QVPlainPaperLabel;
    return labelType;
}

// The piece goes to printLocalIndicium only when every test passes. It must have no integrated or
// international customs form, and it must not be Express, a possible BriskoOne, or Hold For
// Pickup. A certified piece must be letter-sized. Mail Innovations mode excludes it unless postage
// is used, and the use-VLS-for-everything-domestic default must be off. Any failure sends it to
// the label server.
bool QVPrintFlow::takesLocalRoad(const QVShipment &printCopy, bool usePostage, bool possibleBriskoOne)
{
    return !isEligibleForDomesticIntegratedCustomsForms(printCopy) && !isInternationalForm(printCopy) &&
        !isExpressMail(printCopy) && !possibleBriskoOne && !isHoldForPickup(printCopy) &&
        (!isCertifiedMail(printCopy) || shipmentText(printCopy, QVUSPSShipmentSizeKey) == QVUSPSLetterSize) &&
        (usePostage || !defaults().boolForKey(QVUPSMailInnovationsModeDefaultsKey)) &&
        !defaults().boolForKey(QVUseVLSForEverythingDomesticKey);
}

bool QVPrintFlow::priceIsKnown(const QVShipment &printCopy)
{
    // "Positive" means present, not NaN and above zero, so an absent or zero price fails.
    const auto positive = [](const std::optional<Decimal> &value) {
        return value && !value->isNaN() && *value > Decimal::zero();
    };
    const QVariant postage = printCopy.objectForKey(QVUSPSShipmentPostageKey);
    // The total price must be positive. The postage key may be absent, but when it is present it
    // must also be positive. For example, a total of 0.50 with no postage key passes, and a total
    // of 0.50 with a postage of 0 fails.
    if (positive(printCopy.totalPrice()) && (!postage.isValid() || positive(decimalFromVariant(postage))))
        return true;
    const QString text = QStringLiteral("The postage of this piece is not known: Tolvane has no price for this mail "
                                        "class and piece. No postage was bought and nothing was printed. Choose a "
                                        "piece whose price is shown, or print it without postage.");
    // On failure the panel is closed and the piece is marked errored before reporting. Automation
    // records a failure reason instead of showing an alert.
    printFlowHost()->hideProgressPanel();
    m_lastShipmentErrored = true;
    if (printFlowHost()->isAutomation())
        automationServices()->setFailureReason(QStringLiteral("Error - ") + text);
    else
        runAlert(alertWithText(QStringLiteral("Postage price not known."), text));
    return false;
}

bool QVPrintFlow::balanceCovers(const QVShipment &printCopy)
{
    // The loop below ends only through a return: true when the price fits the balance, false on a
    // read failure, a refusal or automation.
    const auto clients = printFlowClients();
    bool askedAfterShortfall = false;
    for (;;) {
        std::optional<Decimal> balance = clients->lastValidBalance();
        // A status refresh is tried only when no balance is kept yet, and it happens at the top of
        // each pass.
        if (!balance && clients->refreshStatus())
            balance = clients->lastValidBalance();
        if (!balance) {
            // Without a status reply there is no balance to compare with:
            // nothing may be bought.
            const QVClientError error = clients->postageError();
            QString text = QStringLiteral("Your postage balance could not be read from the postage server.");
            if (!error.description.isEmpty())
                text += QLatin1Char(' ') + error.description;
            // A null error code is passed on as an empty string, so this failure always carries a
            // code.
            printingErrorHasOccurred(error.code.isNull() ? QString(QLatin1String("")) : error.code, text);
            return false;
        }
        // This is a std::optional comparison, so an absent total price would compare as covered.
        // printLabelAsATest calls priceIsKnown first, so the price is positive by the time this
        // runs.
        if (printCopy.totalPrice() <= *balance)
            return true;
        // The balance kept may be older than the account (a refund credited
        // or postage bought since): the server is asked once before the
        // piece is refused.
        if (!askedAfterShortfall) {
            // The flag limits this extra refresh to one per call, even when the loop runs again
            // after the Buy Postage panel.
            askedAfterShortfall = true;
            if (clients->refreshStatus()) {
                const std::optional<Decimal> fresh = clients->lastValidBalance();
                if (fresh && printCopy.totalPrice() <= *fresh)
                    return true;
            }
        }
        // Automation cannot answer the alert, so a shortfall there fails at once.
        if (printFlowHost()->isAutomation()) {
            printingErrorHasOccurred(QString(QLatin1String("")), kInsufficientFunds);
            return false;
        }
        Alert alert = alertWithText(kInsufficientFunds,
                                    QStringLiteral("Your postage request exceeds your postage "
                                                   "balance. Please add funds to your postage "
                                                   "account."));
        // Buy Postage answers 1 and Cancel answers 0. Any answer other than 1 is taken as a
        // refusal.
        alert.buttons = {{QStringLiteral("Buy Postage"), 1}, {QStringLiteral("Cancel"), 0}};
        // The cancel action maps to the same answer as the Cancel button, so dismissing the alert
        // also refuses the piece.
        alert.cancelAnswer = 0;
        if (runAlert(alert) != 1) {
            // The user said no: marked as errored, nothing more shown.
            printingErrorHasOccurred(std::nullopt, kInsufficientFunds);
            return false;
        }
        // After the panel, the loop checks the balance again. The price is compared anew rather
        // than assumed to be covered now.
        printFlowHost()->showBuyPostagePanel();
    }
}

void QVPrintFlow::paidPieceNotPrinted(const QVShipment &shipment, const std::optional<QString> &code,
                                      const QString &description)
{
    // The error is always reported first. The notice below is kept only when a code is given and
    // the program is quitting outside any automation.
    printingErrorHasOccurred(code, description);
    // Once the program is stopping no alert shows (it goes to the console):
    // the person who quit learns of the piece at the next start.
    if (code && programExitRequested() && !printFlowHost()->isAutomation() && !isAutomationMode())
        keepUnprintedPieceNotice(unprintedPieceNotice(shipment, description));
}

// The current shipment is preflighted, prepared on a copy, printed by one of two roads, then
// finished by afterPrint. The result is true only when a piece was printed. A test skips logging,
// price and balance checks and the postage transaction fields.
bool QVPrintFlow::printLabelAsATest(bool test)
{
    // Preflight is skipped while m_currentShipmentIsGo is set; afterPrint clears that flag after a
    // successful print.
    if (!m_currentShipmentIsGo && !preflightCurrentShipment()) {
        m_lastShipmentErrored = true;
        return false;
    }
    const auto window = mainWindowHost();
    const std::shared_ptr<QVShipment> current = window ? window->currentShipment() : nullptr;
    if (!current) {
        m_lastShipmentErrored = true;
        return false;
    }
    // B. Preparation, on the print copy.
    const std::shared_ptr<QVShipment> printCopy = current->copy();
    m_lastPrintCopy = printCopy;
    QVShipment &shipment = *printCopy;
    const bool usePostage = window->usePostageForCurrentShipment();
    const bool stealth = shipmentBool(shipment, QVUSPSShipmentStealthPostageKey);
    const QString rateClass = shipmentText(shipment, QVUSPSShipmentRateClassKey);
    const QString size = shipmentText(shipment, QVUSPSShipmentSizeKey);
    // Only postcards and letters count as envelope pieces. This choice selects the envelope label
    // and printer settings.
    const bool envelopePiece = size == QVUSPSPostcardSize || size == QVUSPSLetterSize;
    const auto setup = QVPrinterSetupController::sharedController();
    const QString labelType = labelTypeForOutput(setup->labelTypeForEnvelope(envelopePiece), m_pendingPDF);
    const QString printerType = setup->printerTypeForEnvelope(envelopePiece);
    // The envelope road needs both an envelope-sized piece and a plain paper label type, which
    // includes thermal types turned into plain paper by a pending PDF.
    const bool envelopeRoad = envelopePiece && labelType == QVPlainPaperLabel;

    // Customs data is removed from domestic pieces that do not qualify for integrated forms.
    // Eligibility is read again afterwards, on the changed copy.
    if (shipment.isDomestic() && !isEligibleForDomesticIntegratedCustomsForms(shipment))
        removeAllCustomsInformation(shipment);
    const bool integrated = isEligibleForDomesticIntegratedCustomsForms(shipment);
    const auto clients = printFlowClients();
    // Numbers come from the label server when Redavo is on, when the clients force VLS, or when
    // the discount level is above 9. For example, a level of 10 qualifies and a level of 9 does
    // not.
    const bool numbersFromLabelServer =
        defaults().boolForKey(QVUseRedavoKey) || clients->forceVLS() || clients->discountLevel(rateClass, size) > 9;

    // Thermal labels that carry no customs form need an address the EPL2 converter accepts.
    // Otherwise the print fails before anything is bought.
    if ((labelType == QVEPL2Label || labelType == QVZPLIILabel) && !integrated && !isInternationalForm(shipment) &&
        !isHoldForPickup(shipment) && !QVEPL2LabelController::canShipmentBeConvertedToEPL2(shipment)) {
        printingErrorHasOccurred(QString(QLatin1String("")),
                                 QStringLiteral("Your destination address contains characters that cannot be printed "
                                                "on a Zebra EPL Printer. You can edit the address or change your "
                                                "printer type."));
        return false;
    }
    // Every piece that is not a test is logged: none is bought while the
    // log cannot take its entry.
    if (!test && !mailingLogTakesEntries())
        return false;
    // Short-circuit order matters here: the balance is read only once the price is known to be
    // positive.
    if (usePostage && !test && (!priceIsKnown(shipment) || !balanceCovers(shipment)))
        return false;
    // Only paid, non-test pieces get the stamp transaction type and an insurance choice. Without
    // the insurance check box, any insurance price is removed.
    if (usePostage && !test) {
        shipment.setObject(QVUSPSShipmentRHOStampTransaction, QVUSPSShipmentRHOTransactionTypeKey);
        if (window->insuranceChecked()) {
            shipment.setObject(QVUSPSShipmentTolvaneInsuranceType, QVUSPSShipmentInsuranceTypeKey);
            shipment.setObject(tolvaneInsuranceCost(shipment).toString(), QVUSPSShipmentInsurancePriceKey);
        } else {
            shipment.setObject(QVUSPSShipmentNoInsuranceType, QVUSPSShipmentInsuranceTypeKey);
            shipment.removeObjectForKey(QVUSPSShipmentInsurancePriceKey);
        }
    } else if (!usePostage && !test) {
        // An unpaid, non-test piece is priced at zero. A test keeps its price.
        shipment.setTotalPrice(Decimal::zero());
    }
    // These fields are set on every copy, tests included, and the print date is later read by
    // callbackPackageXML.
    shipment.setObject(usePostage, QVUSPSShipmentPostageEnabledKey);
    shipment.setObject(QDateTime::currentDateTime(), QVShipmentPrintDateKey);
    if (defaults().boolForKey(QVUseServiceStandardsKey))
        shipment.setObject(window->estimatedDeliveryText(), QVUSPSShipmentServiceStandardsKey);
    if (isExpressMail(shipment))
        shipment.setObject(window->expressOptionsDictionary(), QVUSPSShipmentExpressMailOptionsKey, false);
    // The BriskoOne test runs after all changes above, and both the road choice and the label
    // server route use its result.
    const bool possibleBriskoOne = isPossibleBriskoOne(shipment);

    // C. The road.
    if (takesLocalRoad(shipment, usePostage, possibleBriskoOne)) {
        if (!printLocalIndicium(printCopy,
                                {labelType, test, envelopeRoad, stealth, usePostage, numbersFromLabelServer}))
            return false;
    } else {
        const QVLabelServerRoute route =
            labelServerRouteForShipment(shipment, printerType, labelType, possibleBriskoOne);
        if (!printLabelServerShipment(shipment, test, route))
            return false;
    }
    // afterPrint runs only when the chosen road succeeded.
    afterPrint(shipment, test, usePostage);
    return true;
}

// ---- After printing ------------------------------------------------------------

QString QVPrintFlow::callbackPackageXML(const QVShipment &printCopy, const QString &toEmail)
{
    // The result is a single Package element with an empty ID attribute. "element" always writes,
    // even empty text, while "elementIfAny" leaves out empty values.
    QString xml;
    QXmlStreamWriter writer(&xml);
    writer.writeStartElement(QStringLiteral("Package"));
    writer.writeAttribute(QStringLiteral("ID"), QString());
    const auto element = [&writer](const QString &name, const QString &text) { writer.writeTextElement(name, text); };
    const auto elementIfAny = [&element](const QString &name, const QString &text) {
        if (!text.isEmpty())
            element(name, text);
    };
    const QString number = pieceNumber(printCopy);
    element(QStringLiteral("Status"), QStringLiteral("Success"));
    // The PIC element is always present; it is empty when the shipment has neither a PIC nor a
    // customs barcode number.
    element(QStringLiteral("PIC"), number.isEmpty() ? QString() : uspsLogPIC(number));
    elementIfAny(QStringLiteral("RetailPostage"), shipmentText(printCopy, QVUSPSShipmentOriginalPostageKey));
    element(QStringLiteral("FinalPostage"), textOr(printCopy, QVShipmentPriceKey, QStringLiteral("0.00")));
    element(QStringLiteral("TransactionID"), textOr(printCopy, QVUSPSShipmentRHOPieceCountKey, QStringLiteral("0")));
    // Dates use compact digit formats: the print date gives yyyyMMddHHmmss, such as
    // 20240131174502, and the ship date gives yyyyMMdd.
    element(QStringLiteral("TransactionDateTime"),
            printCopy.objectForKey(QVShipmentPrintDateKey).toDateTime().toString(QStringLiteral("yyyyMMddHHmmss")));
    element(QStringLiteral("PostmarkDate"), printCopy.shipCalendarDate().toString(QStringLiteral("yyyyMMdd")));
    element(QStringLiteral("ReferenceID"), shipmentText(printCopy, QVShipmentInvoiceNumberKey));
    element(QStringLiteral("Description"), shipmentText(printCopy, QVShipmentDescriptionKey));
    element(QStringLiteral("WeightOz"), prettyWeightInOunces(printCopy));
    element(QStringLiteral("Zone"), zoneNumberString(printCopy));
    // Insurance appears whenever the type differs from the no-insurance type, with "0.00" when no
    // price is stored.
    if (shipmentText(printCopy, QVUSPSShipmentInsuranceTypeKey) != QVUSPSShipmentNoInsuranceType)
        element(QStringLiteral("InsuranceFee"),
                textOr(printCopy, QVUSPSShipmentInsurancePriceKey, QStringLiteral("0.00")));
    // A rubber stamp element is written whenever its key holds a valid value, even if the text is
    // empty.
    for (const QString &key : {QStringLiteral("RubberStamp1"), QStringLiteral("RubberStamp2")}) {
        if (printCopy.objectForKey(key).isValid())
            element(key, shipmentText(printCopy, key));
    }
    elementIfAny(QStringLiteral("CustomsNumber"), shipmentText(printCopy, QVUSPSShipmentCustomsBarcodeNumberKey));
    elementIfAny(QStringLiteral("ToEMail"), toEmail);
    const QVAddress to = printCopy.toAddress();
    elementIfAny(QStringLiteral("ToAddress"), to.formattedAddress());
    elementIfAny(QStringLiteral("ToName"), to.name());
    writer.writeEndElement();
    return xml;
}

void QVPrintFlow::sendCallback(const QVShipment &printCopy)
{
    const auto window = mainWindowHost();
    // A pending callback URL wins over the default URL handler. With neither, nothing is sent.
    QUrl url = m_pendingCallbackURL.value_or(QUrl());
    if (url.isEmpty())
        url = QUrl(defaults().stringForKey(QVDefaultURLHandlerURLKey));
    if (!url.isEmpty()) {
        const QString xml = callbackPackageXML(printCopy, window->toEmailAddressString());
        // The XML is turned into a property list and only the Package map is sent, as GET pairs. A
        // failed conversion sends an empty map.
        const std::optional<QVariantMap> plist = rho_propertyListFromXMLFormatNoExceptions(xml);
        const QVariantMap pairs = plist ? plist->value(QStringLiteral("Package")).toMap() : QVariantMap();
        automationServices()->callbackPairs(pairs, url.toString(), QStringLiteral("GET"));
    }
    // The pending URL is cleared on every call, so it applies to one printed piece only.
    m_pendingCallbackURL.reset();
}

void QVPrintFlow::runPostPrintScript()
{
    // The script runs only when it is enabled, its path is set, and the path is an executable
    // file; otherwise an alert is shown.
    if (!defaults().boolForKey(QVUseScriptPostProcessKey))
        return;
    const QString path = defaults().stringForKey(QVScriptPostProcessKey);
    if (path.isEmpty())
        return;
    const QFileInfo program(path);
    if (!program.isFile() || !program.isExecutable()) {
        runAlert(alertWithText(QStringLiteral("The post-print script could not be loaded."),
                               QStringLiteral("\"%1\" is not a program that can be run.").arg(path)));
        return;
    }
    if (printFlowHost()->isAutomation()) {
        // Nothing waits in automation: the program starts after the current
        // event, its outcome unseen.
        QTimer::singleShot(0, [path] { QProcess::startDetached(path, {}); });
        return;
    }
    // This setting limits the script to automation, so interactive printing skips it.
    if (defaults().boolForKey(QVPostProcessScriptAutomationOnlyKey))
        return;
    QProcess process;
    // Merged channels let readAll below collect both standard output and error output for the
    // failure alert.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(path, {});
    const bool started = process.waitForStarted();
    // A timeout of -1 waits with no limit, which blocks the print flow until the script exits.
    const bool finished = started && process.waitForFinished(-1);
    if (!started || !finished) {
        runAlert(alertWithText(QStringLiteral("The post-print script could not be run."),
                               QStringLiteral("\"%1\": %2").arg(path, process.errorString())));
    } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QString informative = QStringLiteral("\"%1\" ended with exit status %2.").arg(path).arg(process.exitCode());
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        if (!output.isEmpty())
            informative += QStringLiteral("\n\n") + output;
        runAlert(alertWithText(QStringLiteral("The post-print script failed."), informative));
    }
}

void QVPrintFlow::completeWebStoreOrders(const QVShipment &printCopy)
{
    // The orders are completed under the store ID and the piece number, then removed from the
    // store's order list.
    const QStringList orders = printCopy.objectForKey(QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey).toStringList();
    const auto webStore = printingWebStoreServices();
    webStore->completeSales(shipmentText(printCopy, QVUSPSShipmentRHOWebStoreIdKey), orders, pieceNumber(printCopy));
    for (const QString &order : orders)
        webStore->removeOrderWithId(order);
    const auto window = mainWindowHost();
    // The web store keys are removed from the window's current shipment, not the print copy, so
    // the next piece does not carry them.
    for (const QString &key : {QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey, QVUSPSShipmentRHOWebStoreIdKey,
                               QVUSPSShipmentRHOWebStoreNameKey})
        window->removeCurrentShipmentPropertyForKey(key);
}

void QVPrintFlow::clearAfterPrint(bool webStoreOrder)
{
    const auto window = mainWindowHost();
    // A web store order always clears the address and all fields, whatever the defaults say.
    if (defaults().boolForKey(QVClearDestinationAddressAfterPrintKey) || webStoreOrder)
        window->newPackageWithAddressString(QString(), QString(), QString(), true);
    if (defaults().boolForKey(QVClearCustomsAfterPrintKey)) {
        if (const std::shared_ptr<QVShipment> current = window->currentShipment())
            removeAllCustomsInformation(*current);
    }
    if (defaults().boolForKey(QVClearInsuranceAfterPrintKey) || webStoreOrder)
        window->clearAllFields();
    // Clearing dimensions sets the machinable flag on every piece, and the rectangular flag only
    // on domestic pieces.
    if (defaults().boolForKey(QVClearDimensionsAfterPrintKey)) {
        const std::shared_ptr<QVShipment> current = window->currentShipment();
        if (current && current->isDomestic())
            window->setCurrentShipmentProperty(true, QVShipmentRectangularKey);
        window->setCurrentShipmentProperty(true, QVUSPSShipmentMachinableKey);
    }
}

void QVPrintFlow::afterPrint(QVShipment &printCopy, bool test, bool usePostage)
{
    const auto host = printFlowHost();
    // A test only clears the error flag and closes the panel. It gets no receipt, callback,
    // script, status refresh or clearing.
    if (test) {
        m_lastShipmentErrored = false;
        host->hideProgressPanel();
        return;
    }
    const auto window = mainWindowHost();
    // A receipt is sent for unpaid pieces that have no origin server value.
    if (!usePostage && !printCopy.objectForKey(QVUSPSShipmentOriginServerKey).isValid()) {
        host->hideProgressPanel();
        printFlowClients()->sendReceiptForShipment(printCopy);
    }
    if (window->previewSheetIsAttached())
        window->endPreviewSheet();
    if (defaults().boolForKey(QVPrepareEmailAfterPrintKey) &&
        (defaults().boolForKey(QVPrepareEmailAfterPrintEvenIfBlankKey) || !printCopy.toAddress().email().isEmpty()))
        window->prepareEmailNotification();
    // The PIC, or the customs number as a fallback, becomes the window's current code before the
    // confirmation number is copied.
    window->setCurrentPICCode(pieceNumber(printCopy));
    if (defaults().boolForKey(QVCopyConfirmationNumberAfterPrintKey))
        window->copyConfirmationNumber();
    // The script runs before the callback, and the callback runs before the web store orders are
    // completed.
    runPostPrintScript();
    sendCallback(printCopy);
    const bool webStoreOrder = isTolvaneWebStoreOrder(printCopy);
    if (webStoreOrder)
        completeWebStoreOrders(printCopy);
    // The status is refreshed only for paid pieces not shipped through BriskoOne.
    if (usePostage && !wasShippedBriskoOne(printCopy))
        host->refreshTolvaneStatus();
    window->setShipmentDefaults();
    m_lastShipmentErrored = false;
    // The next print starts with a fresh preflight.
    m_currentShipmentIsGo = false;
    window->showMasterWindow();
    // Clearing comes after the shipment defaults are applied and the master window is shown, and
    // it is followed by a window update.
    clearAfterPrint(webStoreOrder);
    window->updateWindow();
    host->hideProgressPanel();
}

} // namespace tolvane
