// The checks of the window's shipment before anything is bought.
#include "printing/flow/QVPrintFlow.h"

#include "model/QVShipmentAwaitsWeight.h"
#include "platform/AutomationServices.h"
#include "platform/Dialogs.h"
#include "platform/PrintSystem.h"
#include "platform/UserDefaults.h"
#include "printing/customs/QVCustomsItems.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "printing/flow/QVUnweighedPiece.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "printing/setup/QVPrinterTypes.h"
#include "printing/thermal/KIVONewTagwright.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClassNames.h"

#include <QRegularExpression>

// Says "order" when the shipment carries marketplace order IDs and "package" otherwise. The name
// is simplified, so a name of only spaces counts as none; a recipient name N with an order gives
// "N's order has no weight."
QString unweighedPieceMessage(const QVShipment &shipment)
{
    const QString name = shipment.toAddress().name().simplified();
    const bool order = !shipment.objectForKey(QVUSPSShipmentRHOWebStoreMarketplaceOrderIdsKey).toList().isEmpty();
    if (order)
        return name.isEmpty() ? QStringLiteral("The order has no weight.")
                              : QStringLiteral("%1's order has no weight.").arg(name);
    return name.isEmpty() ? QStringLiteral("The package has no weight.")
                          : QStringLiteral("The package to %1 has no weight.").arg(name);
}

namespace tolvane {

namespace {

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// Titles shared by several refusals; the label printer title is also used by both Tagwright
// alerts.
const QString kIncompatibleLabels = QStringLiteral("Incompatible labels.");
const QString kInvalidDestination = QStringLiteral("Invalid destination.");
const QString kLabelPrinterUnavailable = QStringLiteral("KIVO printer unavailable.");
// The longest recipient line a label prints whole.
constexpr int kLongestAddressLine = 47;
// Length plus girth of the largest package, hundredths of an inch.
constexpr int kLargestLengthPlusGirth = 13000;

// Letters and postcards count as envelopes, and this choice selects the envelope printer and label
// type from Printer Setup.
bool isEnvelopeSize(const QVShipment &shipment)
{
    const QString size = shipmentText(shipment, QVUSPSShipmentSizeKey);
    return size == QVUSPSLetterSize || size == QVUSPSPostcardSize;
}

// Stocks that can print a 4x6 label: plain paper, both Zebra languages and KIVO 8836105. Express,
// non-letter Certified Mail and Hold For Pickup require one of them.
bool isFourBySixCapable(const QString &labelType)
{
    return labelType == QVPlainPaperLabel || labelType == QVEPL2Label || labelType == QVZPLIILabel ||
        labelType == QVKIVO8836105Label;
}

// The text of a refusal's alert as the failure reason of an automation
// caller, which is shown no alert: "Error - " and the alert's texts on one
// line.
QString refusalAsFailureReason(const QString &messageText, const QString &informativeText)
{
    // Title "Package too large." with text "A", a blank line and "B" gives "Error - Package too
    // large. A B"; single line breaks are left as they are.
    return QStringLiteral("Error - %1 %2")
        .arg(messageText, QString(informativeText).replace(QStringLiteral("\n\n"), QStringLiteral(" ")));
}

// Tells the user why the piece is refused; in automation the caller is told
// (its failure reason), and true is answered: nothing more is asked.
bool toldTheCaller(const QString &messageText, const QString &informativeText)
{
    // Outside automation nothing is done, and false tells the caller to show its own alert.
    if (!printFlowHost()->isAutomation())
        return false;
    automationServices()->setFailureReason(refusalAsFailureReason(messageText, informativeText));
    return true;
}

void showAlert(const QString &messageText, const QString &informativeText)
{
    if (!toldTheCaller(messageText, informativeText))
        runAlert(alertWithText(messageText, informativeText));
}

// The recipient's address is complete enough to ship to (the address part
// of a shippable piece).
bool hasCompleteAddress(const QVShipment &shipment)
{
    // Only domestic pieces are checked; an international recipient always counts as complete here.
    if (!shipment.isDomestic())
        return true;
    const QVAddress recipient = shipment.toAddress();
    return !recipient.city().isEmpty() && !recipient.twoLetterState().isEmpty() && !recipient.ZIP5().isEmpty();
}

QStringList recipientLines(const QVShipment &shipment)
{
    // Splits on CRLF before single CR, LF or U+2028, so a CRLF is one break: "A", CRLF, "B", LF,
    // "C" gives three lines.
    return shipment.toAddress().formattedAddress().split(
        QRegularExpression(QStringLiteral("\\r\\n|[\\n\\r\\x{2028}]")));
}

} // namespace

// Always returns false, so refusing checks can return its result directly. The Printer Setup
// answer 0 opens Printer Setup, and a cancel gives the OK answer.
bool QVPrintFlow::incompatibleLabels(const QString &messageText, const QString &informativeText)
{
    if (toldTheCaller(messageText, informativeText))
        return false;
    Alert alert = alertWithText(messageText, informativeText);
    alert.buttons = {{QStringLiteral("OK"), 1}, {QStringLiteral("Printer Setup"), 0}};
    alert.cancelAnswer = 1;
    if (runAlert(alert) == 0)
        printFlowHost()->showPrinterSetup();
    return false;
}

// Always returns false. Edit Address closes any sheet and opens the from-address editor with
// m_printToResume, and does nothing when there is no main window.
bool QVPrintFlow::phoneMissing(const QString &messageText, const QString &informativeText)
{
    if (toldTheCaller(messageText, informativeText))
        return false;
    Alert alert = alertWithText(messageText, informativeText);
    alert.buttons = {{QStringLiteral("Edit Address"), 1}, {QStringLiteral("Cancel"), 0}};
    alert.cancelAnswer = 0;
    if (runAlert(alert) == 1) {
        if (const auto window = mainWindowHost()) {
            window->closeSheet();
            window->runEditFromAddressSheet(m_printToResume);
        }
    }
    return false;
}

bool QVPrintFlow::preflightSize(const QVShipment &shipment)
{
    // 13000 hundredths is the 130 inches the alert states; a piece exactly at the limit still
    // passes.
    if (lengthPlusGirth(shipment) <= kLargestLengthPlusGirth)
        return true;
    showAlert(QStringLiteral("Package too large."),
              QStringLiteral("The maximum length plus girth of a package mailed with the USPS is 130 inches."));
    return false;
}

bool QVPrintFlow::preflightPackageData(const QVShipment &shipment)
{
    // Never priced or printed at a weight nobody gave.
    if (awaitsWeight(shipment)) {
        showAlert(::unweighedPieceMessage(shipment), QVUnweighedPieceInformativeText);
        return false;
    }
    const auto window = mainWindowHost();
    // Batch mode checks the whole batch; otherwise the typed address is standardized. Either
    // result counts as entered.
    const bool entered = window->inBatchMode() ? window->preflightBatch() : window->standardizeTextBoxAddress(true);
    // A piece whose address is complete and that still has no price is a
    // piece the price tables do not price: say so.
    if (entered && hasCompleteAddress(shipment) && !priceIsKnown(shipment))
        return false;
    // Passes only when the address was entered and the shipment reports itself shippable; every
    // other case falls to the refusal below.
    if (entered && shipment.shippable())
        return true;
    const QString missing = QStringLiteral("Package information missing.");
    const QString provide =
        QStringLiteral("You must provide valid package information before this shipment can be processed.");
    // Automation gets a failure reason instead of an alert; no alert is shown while a sheet is
    // attached.
    if (printFlowHost()->isAutomation()) {
        // The window's refusal of the address says why, when it refused it.
        const QString refusal = window->untoldAddressRefusal();
        automationServices()->setFailureReason(refusal.isEmpty() ? refusalAsFailureReason(missing, provide)
                                                                 : QStringLiteral("Error - ") + refusal);
    } else if (!window->hasAttachedSheet()) {
        showAlert(missing, provide);
    }
    return false;
}

bool QVPrintFlow::preflightServices(const QVShipment &shipment)
{
    // Checked in order: the confirmation service's destination, the adult signature destination,
    // then stealth postage eligibility. Only the first failure is shown.
    const QString confirmation = shipmentText(shipment, QVUSPSShipmentConfirmationServiceKey);
    if (!confirmation.isEmpty() && !isEligibleForSpecialService(shipment, confirmation)) {
        showAlert(kInvalidDestination,
                  QStringLiteral("Confirmation services are not available for mail addressed to any U.S. territory, "
                                 "possession, or Freely Associated State listed in DMM G011, with the exception of "
                                 "Puerto Rico and the U.S. Virgin Islands."));
        return false;
    }
    const QStringList services = shipmentOptionalServices(shipment);
    if ((services.contains(QVUSPSAdultSignatureService) || services.contains(QVUSPSAdultSignatureRestrictedService)) &&
        !isEligibleForSpecialServices(shipment, services)) {
        showAlert(kInvalidDestination,
                  QStringLiteral("Adult signature services are not available for mail addressed to any U.S. "
                                 "territory, possession, or Freely Associated State listed in DMM G011, with the "
                                 "exception of Puerto Rico and the U.S. Virgin Islands."));
        return false;
    }
    if (mainWindowHost()->useStealthPostageForCurrentShipment() && !isEligibleForStealth(shipment)) {
        showAlert(QStringLiteral("Invalid use of stealth postage."),
                  QStringLiteral("You can only use stealth postage on items with tracking or confirmation services."));
        return false;
    }
    return true;
}

bool QVPrintFlow::preflightLabelStock(const QVShipment &shipment, const QString &labelType)
{
    const auto window = mainWindowHost();
    // PIC pieces refuse KIVO 51204, 51203 and 72019 stock, with Printer Setup offered.
    if (shouldContainPIC(shipment)) {
        if (labelType == QVKIVO51204Label || labelType == QVKIVO51203Label)
            return incompatibleLabels(kIncompatibleLabels,
                                      QStringLiteral("You can only use Kivo 51207 or 8836105 labels for printing "
                                                     "postage for packages on the Kivo Tagwright. Please change your "
                                                     "printer and/or label type."));
        if (labelType == QVKIVO72019Label)
            return incompatibleLabels(kIncompatibleLabels,
                                      QStringLiteral("You cannot use Kivo 72019 labels for printing postage for "
                                                     "packages on the Kivo Tagwright. Please change your printer "
                                                     "and/or label type."));
    }
    if (shipmentText(shipment, QVUSPSShipmentRateClassKey) == QVUSPSBoundPrintedMatter &&
        window->usePostageForCurrentShipment()) {
        showAlert(QStringLiteral("Bound Printed Matter not available."),
                  QStringLiteral("Bound Printed Matter is no longer available with postage."));
        return false;
    }
    // Insurance is refused only when the account has no insurance agreement and the user then
    // declines the terms.
    if (window->insuranceChecked() && !printFlowClients()->insuranceAgreement() &&
        !printFlowHost()->agreeToInsuranceTerms())
        return false;

    const bool capable = isFourBySixCapable(labelType);
    // Express needs a 4x6-capable stock and the sender's phone, checked in that order.
    if (window->isExpressMail()) {
        if (!capable)
            return incompatibleLabels(kIncompatibleLabels,
                                      QStringLiteral("You can only use plain paper, Zebra or Kivo 4\"x6\" thermal "
                                                     "labels for printing Priority Mail Express. Please change your "
                                                     "printer or mail class."));
        if (shipment.fromAddress().phoneWithNoPunctuation().isEmpty())
            return phoneMissing(QStringLiteral("Priority Mail Express requires your phone number."),
                                QStringLiteral("USPS regulations require your phone number to send Priority Mail "
                                               "Express shipments. Please edit the current from address and add your "
                                               "phone number to prepare this shipment."));
    }
    // Certified Mail on letters may use any stock; other sizes need a 4x6-capable one.
    if (isCertifiedMail(shipment) && shipmentText(shipment, QVUSPSShipmentSizeKey) != QVUSPSLetterSize && !capable)
        return incompatibleLabels(kIncompatibleLabels,
                                  QStringLiteral("You can only use plain paper, Zebra or Kivo 4\"x6\" thermal labels "
                                                 "for printing this type of Certified Mail. Please change your "
                                                 "printer type to print this label."));
    if (isHoldForPickup(shipment)) {
        if (!capable)
            return incompatibleLabels(kIncompatibleLabels,
                                      QStringLiteral("You can only use plain paper, Zebra or Kivo 4\"x6\" thermal "
                                                     "labels for printing Hold For Pickup. Please change your printer "
                                                     "type to print this label."));
        const QVAddress to = shipment.toAddress();
        // Any one of the recipient's phone, the address's email or the window's email field
        // satisfies Hold For Pickup; when all are empty the email field gets focus.
        if (to.phoneWithNoPunctuation().isEmpty() && to.email().isEmpty() && window->toEmailAddressString().isEmpty()) {
            showAlert(QStringLiteral("Hold For Pickup requires an email address or SMS-capable phone number."),
                      QStringLiteral("The Hold For Pickup service requires a valid e-mail address or SMS notification "
                                     "number for the addressee."));
            window->focusToEmailField();
            return false;
        }
    }
    return true;
}

bool QVPrintFlow::preflightCustoms(const QVShipment &shipment)
{
    // The class and destination say whether the piece needs a form; the
    // form field, which the window and automation set at other moments, can
    // still hold an earlier piece's answer (or none), so it never lets such
    // a piece go without its form.
    const QString formType = shipmentText(shipment, QVUSPSShipmentCustomsFormTypeKey);
    const bool noForm = formType.isEmpty() || formType == QVUSPSShipmentNoCustomsFormType;
    const bool required = requiresCustomsForm(shipment);
    // A domestic piece that is not required to have a form and is not eligible for integrated
    // forms passes even with a form type left from an earlier piece; a required piece never passes
    // on the form field alone.
    if (!required && (noForm || (shipment.isDomestic() && !isEligibleForDomesticIntegratedCustomsForms(shipment))))
        return true;
    // A piece that reaches here with no form type or no items goes to the customs form sheet,
    // unless a sheet is already attached.
    if (noForm || shipment.objectForKey(QVShipmentItemsKey).toList().isEmpty()) {
        const QString title = QStringLiteral("Your shipment requires a customs form.");
        const QString text = QStringLiteral("USPS regulations require shipment contents to be entered for shipments "
                                            "going out of the country. Please describe the items you are shipping.");
        // In automation no one would fill in the form.
        if (toldTheCaller(title, text))
            return false;
        showAlert(title, text);
        const auto window = mainWindowHost();
        if (!window->hasAttachedSheet())
            window->showCustomsFormSheet();
        return false;
    }
    // Electronic forms need the sender's phone; the alert offers Edit Address.
    if (shipment.fromAddress().phoneWithNoPunctuation().isEmpty())
        return phoneMissing(QStringLiteral("Customs forms require your phone number."),
                            QStringLiteral("USPS regulations require your phone number to send international "
                                           "shipments with electronic customs forms. Please edit the current from "
                                           "address and add your phone number to prepare this shipment."));
    return true;
}

bool QVPrintFlow::preflightAccountAndPrinter(const QString &printerType)
{
    // An account status of V with postage turned on sends the user to the setup wizard instead of
    // printing.
    if (mainWindowHost()->usePostageForCurrentShipment() &&
        printFlowClients()->lastValidAccountStatus() == QLatin1String("V")) {
        showAlert(QStringLiteral("Your postage account has not been set up."),
                  QStringLiteral("Your passphrase has not been changed from its initial setting, the account setup "
                                 "wizard will now launch."));
        printFlowHost()->showTolvaneWizard();
        return false;
    }
    // For a missing Tagwright, envelopes and labels get different texts. Automation gets only a
    // failure reason, and only the label case offers Printer Setup.
    if (printerType == QVKIVOTagwrightPrinter && !KIVONewTagwright::printerAvailable()) {
        const std::shared_ptr<QVShipment> current = mainWindowHost()->currentShipment();
        const bool envelope = current && isEnvelopeSize(*current);
        const QString text = envelope
            ? QStringLiteral("Envelopes and postcards are set to print on the KIVO Tagwright label printer, but no "
                             "label printer is attached to this computer. Please attach your label printer and make "
                             "sure it can be used from other applications, then try again, or turn off \"Print "
                             "envelopes on the label printer\" in Printer Setup to print them on paper.")
            : QStringLiteral("Labels are set to print on the KIVO Tagwright label printer, but no label printer is "
                             "attached to this computer. Please attach your label printer, or choose another printer "
                             "in Printer Setup.");
        if (printFlowHost()->isAutomation()) {
            automationServices()->setFailureReason(QStringLiteral("Error - ") + text);
            return false;
        }
        if (!envelope)
            return incompatibleLabels(kLabelPrinterUnavailable, text);
        showAlert(kLabelPrinterUnavailable, text);
        return false;
    }
    if (printerType == QVPlainPaperPrinter) {
        QString error;
        // nullopt means the printing system could not be asked, while an empty list means it has
        // no queues. The error gets a final period so that it reads as a sentence before the text
        // added after it.
        const std::optional<QList<PrintQueue>> queues = printSystem()->queues(&error);
        if (!error.isEmpty() && !error.endsWith(QLatin1Char('.')))
            error += QLatin1Char('.');
        if (!queues || queues->isEmpty()) {
            // A printing system that cannot be asked is not one without
            // printers: the user is told which it is.
            const QString title =
                queues ? QStringLiteral("No printers installed.") : QStringLiteral("The printers cannot be listed.");
            const QString text = queues
                ? QStringLiteral("You must have at least one printer installed on your computer to continue.")
                : QStringLiteral("%1\n\nNothing was printed or bought. Make sure that the printing system (CUPS) "
                                 "is running, then try again.")
                      .arg(error.isEmpty() ? QStringLiteral("The printing system did not answer.") : error);
            showAlert(title, text);
            return false;
        }
    }
    return true;
}

bool QVPrintFlow::preflightCurrentShipment()
{
    // Runs every check in order and stops at the first refusal. m_currentShipmentIsGo is set only
    // when all checks pass, and nothing here clears it.
    const auto window = mainWindowHost();
    const std::shared_ptr<QVShipment> current = window ? window->currentShipment() : nullptr;
    if (!current)
        return false;
    const QVShipment &shipment = *current;
    if (!printFlowHost()->validateVersionForPrinting() || !preflightSize(shipment) || !preflightPackageData(shipment))
        return false;
    // A sheet other than the preview stops printing without a message.
    if (window->hasAttachedSheet() && !window->previewSheetIsAttached())
        return false;
    const auto setup = QVPrinterSetupController::sharedController();
    // The envelope choice selects both the printer type and the label type from Printer Setup for
    // all the checks that follow.
    const bool envelope = isEnvelopeSize(shipment);
    const QString printerType = setup->printerTypeForEnvelope(envelope);
    const QString labelType = setup->labelTypeForEnvelope(envelope);
    if (!preflightServices(shipment) || !preflightLabelStock(shipment, labelType) || !preflightCustoms(shipment) ||
        !preflightCurrentAddress())
        return false;
    // Letters and postcards may print only on KIVO 51203 or 51204 stock or on plain paper.
    if (envelope && labelType != QVKIVO51203Label && labelType != QVKIVO51204Label && labelType != QVPlainPaperLabel)
        return incompatibleLabels(
            QStringLiteral("Letter mail requires direct envelope/postcard printing or Kivo PC Postage labels."),
            QStringLiteral("You can use Kivo 51204 or 51203 labels for printing Postcard or Letter postage or print "
                           "directly to your mailpiece using a plain-paper printer. Please change your printer "
                           "and/or label type or consider using Zevavored Azozudu."));
    if (!preflightAccountAndPrinter(printerType))
        return false;
    m_currentShipmentIsGo = true;
    return true;
}

void QVPrintFlow::reportAddressError(const QString &text)
{
    // Address refusals are reported through printingErrorHasOccurred with an empty code.
    printingErrorHasOccurred(QString(QLatin1String("")), text);
}

bool QVPrintFlow::preflightCurrentAddress()
{
    const auto window = mainWindowHost();
    const std::shared_ptr<QVShipment> current = window ? window->currentShipment() : nullptr;
    if (!current)
        return false;
    const QVShipment &shipment = *current;
    const QString formType = shipmentText(shipment, QVUSPSShipmentCustomsFormTypeKey);
    // A piece with no form type skips both address checks.
    if (formType.isEmpty())
        return true;
    const bool integrated = isEligibleForDomesticIntegratedCustomsForms(shipment);
    const bool plainDomestic = shipment.isDomestic() && !integrated;
    const QStringList lines = recipientLines(shipment);
    const QString tooManyLines = QStringLiteral(
        "The maximum number of address lines for this shipment including the country name is %1. There are "
        "currently %2.");
    if (formType != QVUSPSShipmentNoCustomsFormType) {
        // Seven lines is the default and the limit for plain domestic pieces. Five applies to FCMI
        // and PMI forms, and to non-plain-paper labels unless the 2976A print-info override is on.
        // An international piece on a Zebra label with 6 lines gets "...is 5. There are currently
        // 6."
        int limit = 7;
        if (!plainDomestic) {
            const QString labelType =
                QVPrinterSetupController::sharedController()->labelTypeForEnvelope(isEnvelopeSize(shipment));
            if (formType == QVUSPSShipment2976FCMICustomsFormType || formType == QVUSPSShipment2976PMICustomsFormType ||
                (labelType != QVPlainPaperLabel && !defaults().boolForKey(QVOverride2976APrintInfoKey)))
                limit = 5;
        }
        if (lines.size() > limit) {
            reportAddressError(tooManyLines.arg(limit).arg(lines.size()));
            return false;
        }
    }
    // Only international and integrated-form domestic pieces with a real form get the line-length
    // check.
    if (plainDomestic || formType == QVUSPSShipmentNoCustomsFormType)
        return true;

    // The country line is the post office's, never measured.
    const QStringList measured = shipment.isDomestic() ? lines : lines.mid(0, lines.size() - 1);
    for (const QString &line : measured) {
        // A line of exactly 47 characters passes; the first longer line refuses the piece.
        if (line.size() <= kLongestAddressLine)
            continue;
        const QString text = QStringLiteral("Your recipient address contains lines longer than 47 characters. These "
                                            "extra characters will prevent your label from printing.");
        // Automation gets a printing error. Otherwise an alert whose only button is Edit Address
        // is shown, and then the destination address gets focus.
        if (printFlowHost()->isAutomation()) {
            reportAddressError(text);
        } else {
            Alert alert = alertWithText(QStringLiteral("Shipment address too long."), text);
            alert.buttons = {{QStringLiteral("Edit Address"), 1}};
            alert.cancelAnswer = 1;
            runAlert(alert);
            window->focusDestinationAddress();
        }
        return false;
    }
    return true;
}

} // namespace tolvane
