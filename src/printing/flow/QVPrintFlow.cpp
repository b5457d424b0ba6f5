/*
 * Runs the label-server side of printing: it routes a shipment to a command center, requests or
 * buys its label, logs paid pieces, and hands the reply to a print manager. A paid request goes
 * through ChargeGate, whose outcome decides between reporting the gate's refusal, settling an
 * unknown charge, stopping silently, or going on. Only a charged reply is archived and logged, and
 * a failed log write with no fallback stops the print. Errors go through printingErrorHasOccurred,
 * which sets m_lastShipmentErrored and then shows an alert or, in automation, records a failure
 * reason. m_pendingPDF goes to the print manager with each print.
 */
#include "printing/flow/QVPrintFlow.h"

#include "model/MailingLogServices.h"
#include "model/QVLabelArchive.h"
#include "model/QVModelDefaultsKeys.h"
#include "model/StringAdditions.h"
#include "platform/AutomationServices.h"
#include "platform/ConsoleLines.h"
#include "platform/DataFolder.h"
#include "platform/Dialogs.h"
#include "platform/UserDefaults.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "printing/setup/QVPrinterTypes.h"
#include "rates/QVShipmentUSPS.h"
#include "services/LabelServerXML.h"
#include "services/ChargeGate.h"
#include "services/PurchaseSettlement.h"
#include "services/QVBRKLabelServerCommandCenter.h"
#include "services/QVRHOLabelServerCommandCenter.h"
#include "services/QVShipmentVLS.h"

#include <QDir>
#include <QRegularExpression>
#include <QtDebug>

namespace tolvane {

namespace {

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

const QString kErrorMessageText = QStringLiteral("An error has occurred.");

} // namespace

QVPrintFlow::QVPrintFlow() = default;
QVPrintFlow::~QVPrintFlow() = default;

// Every progress text passes through withEllipsis before the host shows it.
void QVPrintFlow::showProgress(const QString &text) { printFlowHost()->setProgressTextString(withEllipsis(text)); }

// ---- Error reports and the mailing log ---------------------------------------

bool QVPrintFlow::writeShipmentToLog(const QVShipment &shipment)
{
    // Progress shows the log text during the write, then returns to "Printing" whatever the
    // outcome.
    showProgress(QStringLiteral("Writing to mailing log"));
    const bool written = sharedMailingLog()->writeShipmentToLog(shipment);
    showProgress(QStringLiteral("Printing"));
    return written;
}

bool QVPrintFlow::mailingLogTakesEntries()
{
    // A log that refuses writes is reported with an empty code, so the alert has no "Error" line.
    if (sharedMailingLog()->canWriteToLog())
        return true;
    printingErrorHasOccurred(QString(QLatin1String("")),
                             QStringLiteral("The mailing log cannot be read, and a piece is printed only once its "
                                            "entry can be logged. Nothing was charged. Restore \"%1\" from a "
                                            "backup, or move it away to start a new log, then print again.")
                                 .arg(QStringLiteral("mailinglog.plist")));
    return false;
}

QString QVPrintFlow::keptBesideLogError(const QString &piece, const QString &why)
{
    // With no reason given, a fixed sentence names the pending file.
    if (why.isEmpty())
        return QStringLiteral("The mailing log could not save the entry of %1: it is kept in \"%2\" beside the log "
                              "and goes into the log at its next write.")
            .arg(piece, QStringLiteral("mailinglog-pending.plist"));
    // A quoted path (the log's lock file, in the support folder) by its
    // file's name: the folder's path can be long, and the alert names it.
    static const QRegularExpression quotedPath(QStringLiteral("\"/(?:[^\"]*/)?([^\"/]+)\""));
    QString reason = why;
    reason.replace(quotedPath, QStringLiteral("\"\\1\""));
    return QStringLiteral("Entry of %1 kept in \"%2\" beside the log until its next write: %3")
        .arg(piece, QStringLiteral("mailinglog-pending.plist"), reason);
}

bool QVPrintFlow::logPaidPiece(const QVShipment &shipment)
{
    // The piece is named by its PIC, or by its confirm number when the PIC is empty; with neither,
    // it is "this piece".
    const QString number = shipmentText(shipment, QVUSPSShipmentPICKey).isEmpty()
        ? shipmentText(shipment, QVUSPSShipmentConfirmKey)
        : shipmentText(shipment, QVUSPSShipmentPICKey);
    const QString piece = number.isEmpty() ? QStringLiteral("this piece") : QStringLiteral("piece %1").arg(number);
    // Where a piece paid after the data folder was lost is logged: the log
    // is written in the folder this copy holds, wherever it went.
    const auto whereLogged = [&piece] {
        return QStringLiteral("The postage for %1 was charged and the piece is logged in the mailing log of the "
                              "folder Tolvane held, now at %2.")
            .arg(piece, QDir::toNativeSeparators(heldDataFolderLocation()));
    };
    if (writeShipmentToLog(shipment)) {
        // A write made after the data folder was lost still counts as success, but both a note and
        // the automation log error say where the entry went.
        if (dataFolderLost()) {
            noteWrittenAfterDataFolderLoss(whereLogged());
            automationServices()->setLogError(whereLogged());
        }
        return true;
    }
    // Why the log refused it (another program held its turn too long, say).
    const QString why = sharedMailingLog()->lastLogWriteError();
    const QString because = why.isEmpty() ? QString() : QLatin1Char(' ') + why;
    // The fallback keeps the entry in the side file. The progress panel is hidden before the
    // alert, the piece still prints, and true is returned.
    if (sharedMailingLog()->keepShipmentForLog(shipment)) {
        // A document's reply says so too (no alert shows in automation).
        // The reason last: a reply's log error is short, and the reason
        // is cut first.
        automationServices()->setLogError(keptBesideLogError(piece, why));
        printFlowHost()->hideProgressPanel();
        runAlert(alertWithText(
            QStringLiteral("The mailing log could not be saved."),
            QStringLiteral("The postage for %1 is paid, but the mailing log could not save its entry.%3 The entry "
                           "is kept in \"%2\" beside the log and goes into the log at its next write. The piece "
                           "prints now.")
                .arg(piece, QStringLiteral("mailinglog-pending.plist"), because)));
        showProgress(QStringLiteral("Printing"));
        return true;
    }
    // Neither write worked, so false stops the print even though postage was paid. The message
    // depends on whether the data folder was lost.
    printingErrorHasOccurred(QString(QLatin1String("")),
                             dataFolderLost()
                                 ? QStringLiteral("The postage for %1 is paid, but the data folder Tolvane held (now "
                                                  "at %2) was moved or removed while it ran and takes no entry, so "
                                                  "the piece was not printed. Its purchase record stays in that "
                                                  "folder's journal if the folder is still there; keep the piece's "
                                                  "number to ask for a refund.")
                                       .arg(piece, QDir::toNativeSeparators(heldDataFolderLocation()))
                                 : QStringLiteral("The postage for %1 is paid, but neither the mailing log nor the "
                                                  "file beside it could save its entry, so it was not printed. Make "
                                                  "room on the disk; keep its number to print it again from the "
                                                  "mailing log or to ask for a refund.")
                                       .arg(piece));
    return false;
}

void QVPrintFlow::printingErrorHasOccurred(const std::optional<QString> &code,
                                           const std::optional<QString> &description)
{
    // Progress is hidden and the error flag set even when no text is given. A null code or
    // description then reports nothing more, which is how a user's cancel stays silent.
    printFlowHost()->hideProgressPanel();
    m_lastShipmentErrored = true;
    if (!code || !description)
        return;
    if (printFlowHost()->isAutomation()) {
        // Automation gets "Error <code> - <description>". An empty code drops its space, so a
        // description "Disk full" gives "Error - Disk full".
        automationServices()->setFailureReason(
            QStringLiteral("Error%1 - %2")
                .arg(code->isEmpty() ? QString() : QStringLiteral(" ") + *code, *description));
        return;
    }
    // An empty code leaves the "Error" line out of the alert.
    const QString errorLine = code->isEmpty() ? QString() : QStringLiteral("\n\nError ") + *code;
    runAlert(alertWithText(kErrorMessageText,
                           QStringLiteral("Tolvane has encountered an error while processing your shipment.%1\n\n%2")
                               .arg(errorLine, *description)));
}

// Returns 1 only for the continue button. In automation it answers 0 without asking, so automated
// prints never continue past these errors. The template takes the code as %1 and the description
// as %2.
int QVPrintFlow::askToContinue(const QString &informativeTemplate, const QString &continueTitle, const QString &code,
                               const QString &description)
{
    printFlowHost()->hideProgressPanel();
    if (printFlowHost()->isAutomation())
        return 0;
    Alert alert = alertWithText(kErrorMessageText, informativeTemplate.arg(code, description));
    alert.buttons = {{continueTitle, 1}, {QStringLiteral("Cancel"), 0}};
    alert.cancelAnswer = 0;
    return runAlert(alert) == 1 ? 1 : 0;
}

int QVPrintFlow::customsErrorHasOccurred(const QString &code, const QString &description)
{
    return askToContinue(QStringLiteral("Tolvane has encountered an error while generating a customs form for your "
                                        "shipment. Do you wish to continue without a customs form?\n\nError "
                                        "%1\n\n%2"),
                         QStringLiteral("Print Without Customs Form"), code, description);
}

int QVPrintFlow::confirmErrorHasOccurred(const QString &code, const QString &description)
{
    return askToContinue(QStringLiteral("Tolvane has encountered an error while generating a barcode number for your "
                                        "mailpiece. Do you wish to continue without a barcode number?\n\nError "
                                        "%1\n\n%2"),
                         QStringLiteral("Print Without Confirm"), code, description);
}

// ---- The label-server road ------------------------------------------------------

QVLabelServerRoute QVPrintFlow::labelServerRouteForShipment(const QVShipment &shipment, const QString &printerType,
                                                            const QString &labelType, bool possibleBriskoOne)
{
    const QString formType = shipment.objectForKey(QVUSPSShipmentCustomsFormTypeKey).toString();
    // The route starts as the caller's printer type, label type and possibleBriskoOne flag.
    QVLabelServerRoute route{printerType, labelType, possibleBriskoOne};
    const bool fcmiForm = isEligibleForDomesticIntegratedCustomsForms(shipment) ||
        formType == QVUSPSShipment2976FCMICustomsFormType || formType == QVUSPSShipment2976PMICustomsFormType;
    const bool form2976A =
        formType == QVUSPSShipment2976AEMICustomsFormType || formType == QVUSPSShipment2976APMICustomsFormType;
    // When its override default is on, an FCMI-type shipment (or one eligible for integrated
    // customs forms), or a 2976-A one, moves to plain paper.
    if ((defaults().boolForKey(QVOverrideFCMIPrintInfoKey) && fcmiForm) ||
        (defaults().boolForKey(QVOverride2976APrintInfoKey) && form2976A)) {
        route.printerType = QVPlainPaperPrinter;
        route.labelType = QVPlainPaperLabel;
    }
    // On the Tagwright printer, any label type other than 8836105 becomes the plain paper label,
    // while the printer type stays as it is.
    if (route.printerType == QVKIVOTagwrightPrinter && route.labelType != QVKIVO8836105Label)
        route.labelType = QVPlainPaperLabel;
    return route;
}

bool QVPrintFlow::printLabelServerShipment(QVShipment &shipment, bool test, const QVLabelServerRoute &route)
{
    // briskoOne picks the partner command center; otherwise the regular one is used.
    return route.briskoOne ? printBriskoOneShipment(shipment, test, route.labelType)
                           : printShipment(shipment, test, route.labelType);
}

bool QVPrintFlow::printShipment(QVShipment &shipment, bool test, const QString &labelType)
{
    showProgress(QStringLiteral("Generating shipping label"));
    return printShipment(shipment, test, labelType, *QVRHOLabelServerCommandCenter::commandCenter());
}

bool QVPrintFlow::printBriskoOneShipment(QVShipment &shipment, bool test, const QString &labelType)
{
    // The stealth-postage flag is set on the shipment before the request is built from it.
    shipment.setObject(true, QVUSPSShipmentStealthPostageKey);
    showProgress(QStringLiteral("Generating Brisko shipping label"));
    return printShipment(shipment, test, labelType, *QVBRKLabelServerCommandCenter::commandCenter());
}

void QVPrintFlow::reportClientError(const QVRHOLabelServerCommandCenter &commandCenter)
{
    reportClientError(QVClientError{commandCenter.lastErrorCode(), commandCenter.lastErrorDescription()});
}

bool QVPrintFlow::checkReplyStatus(const QVXMLDocument &reply)
{
    // Only the status text "0" counts as success; a missing status or any other value is a
    // refusal.
    const QString status = qv_stringForAnyPrefixXPath(reply, QStringLiteral("//*:Status"));
    if (status == QLatin1String("0"))
        return true;
    if (defaults().boolForKey(QVLogDebugInfoDefaultsKey))
        writeConsoleDocument(qv_prettyXMLString(reply));
    // A reply without a status or a message is still a refusal, and is
    // reported as one (never taken for the user's cancel).
    QString message = qv_stringForAnyPrefixXPath(reply, QStringLiteral("//*:ErrorMessage"));
    if (message.isEmpty())
        message = QStringLiteral("The label server did not say why the label was refused.");
    // A missing (null) status becomes an empty code, so the refusal is still reported; a null code
    // would report nothing.
    printingErrorHasOccurred(status.isNull() ? QString(QLatin1String("")) : status, message);
    return false;
}

bool QVPrintFlow::printShipment(QVShipment &shipment, bool test, const QString &labelType,
                                QVRHOLabelServerCommandCenter &commandCenter)
{
    // A label that is paid for goes through the charge gate: the label
    // server gives no way to learn later whether a request without a reply
    // was charged, so such a piece is logged with its outcome unknown.
    std::optional<QVXMLDocument> reply;
    // Test labels skip the charge gate, so there is no purchase intent, archive or log entry.
    if (test) {
        reply = commandCenter.labelForShipment(shipment, test, {{QVLabelTypeAttributeKey, labelType}});
        if (!reply) {
            reportClientError(commandCenter);
            return false;
        }
        if (!checkReplyStatus(*reply))
            return false;
        showProgress(QStringLiteral("Printing"));
    } else {
        PurchaseIntent intent;
        intent.kind = PurchaseIntentLabel;
        // The price is parsed as a decimal. A price that fails to parse, or that has no mils form,
        // puts 0 in the intent.
        const std::optional<Decimal> price = Decimal::parse(shipment.objectForKey(QVShipmentPriceKey).toString());
        intent.amountMils = price ? price->toMils().value_or(0) : 0;
        intent.toZip5 = shipment.toAddress().ZIP5();
        // The callback makes the real request with the gate's key and tells the gate NoReply,
        // Refused or Charged. reply is captured by reference and is used after the gate returns.
        const ChargeTicket charge = ChargeGate::pass(intent, &shipment, [&](PurchaseIntent &, const ChargeKey &key) {
            reply = commandCenter.labelForShipment(key, shipment, {{QVLabelTypeAttributeKey, labelType}});
            if (!reply)
                return ChargeReply::NoReply;
            if (!checkReplyStatus(*reply))
                return ChargeReply::Refused;
            // The origin follows the command center's runtime type: the partner subclass marks the
            // shipment with QVUSPSShipmentOriginBriskoOne.
            const bool partner = dynamic_cast<QVBRKLabelServerCommandCenter *>(&commandCenter) != nullptr;
            shipment.setObject(partner ? QVUSPSShipmentOriginBriskoOne : QVUSPSShipmentOriginTolvane,
                               QVUSPSShipmentOriginServerKey);
            takeValuesFromVLSLabelResponse(shipment, *reply);
            const QString pic = shipment.objectForKey(QVUSPSShipmentPICKey).toString();
            // When the shipment should carry a confirm number and the PIC has at least 20
            // characters, its first 20 become the confirm number and the PIC is removed; a
            // 22-character PIC loses its last two.
            if (shouldContainConfirm(shipment) && pic.size() >= 20) {
                shipment.setObject(pic.left(20), QVUSPSShipmentConfirmKey, false);
                shipment.removeObjectForKey(QVUSPSShipmentPICKey);
            }
            return ChargeReply::Charged;
        });
        switch (charge.outcome()) {
        case ChargeOutcome::NotSent:
            // The gate's refusal says why, and that nothing was bought.
            printingErrorHasOccurred(QString(QLatin1String("")), charge.refusal());
            return false;
        case ChargeOutcome::Unknown: {
            // The charge is unknown: pending label intents are settled, and their notes are
            // appended to the error text.
            const QStringList notes = settleLabelIntents(false);
            const QString lost = commandCenter.lastErrorDescription().isEmpty()
                ? QStringLiteral("The label server sent no usable reply.")
                : commandCenter.lastErrorDescription();
            printingErrorHasOccurred(
                commandCenter.lastErrorCode().isNull() ? QString(QLatin1String("")) : commandCenter.lastErrorCode(),
                notes.isEmpty() ? lost : lost + QStringLiteral("\n\n") + notes.join(QLatin1Char(' ')));
            return false;
        }
        // The callback returns Refused only after checkReplyStatus has already reported the
        // refusal.
        case ChargeOutcome::Refused:
            return false;
        case ChargeOutcome::Charged:
            break;
        }
        // The label is paid: a label that cannot be archived is still logged
        // and printed (the archive only serves reprints).
        QString archiveError;
        if (!writeLabelArchive(shipment, labelType, *reply, &archiveError))
            qWarning().noquote() << "Label archive not written:" << archiveError;
        // Its entry's log write ends its record; a piece the log refused
        // keeps the record, with the whole entry, for the settlement.
        if (!logPaidPiece(shipment))
            return false;
    }
    QVLabelRange range;
    range.location = 0;
    // The range starts at the first label part and covers three parts, or all of them when the
    // customs sender's copy is to be printed.
    range.length = defaults().boolForKey(QVPrintCustomsSendersCopyKey) ? QVLabelRange::all : 3;
    // A fresh print manager is made for each print and stays in m_printManager after this returns.
    m_printManager = std::make_unique<QVPrintManager>();
    if (!m_printManager->printLabelServerXML(*reply, shipment, labelType, range, m_pendingPDF)) {
        // Cancelled by the user at the printer's retry alert: nothing more to
        // say; otherwise the label did not print, and says why.
        const bool cancelled = m_printManager->rawOutcome() == ZebraWriteOutcome::Cancelled;
        // A cancel gets a null code, so the report stays silent. Any other failure gets an empty
        // code, and its error string is shown.
        const std::optional<QString> code =
            cancelled ? std::nullopt : std::optional<QString>(QString(QLatin1String("")));
        // A paid piece that did not print goes to paidPieceNotPrinted instead, with the same code
        // and text.
        if (test)
            printingErrorHasOccurred(code, m_printManager->errorString());
        else
            paidPieceNotPrinted(shipment, code, m_printManager->errorString());
        return false;
    }
    return true;
}

std::optional<QImage> QVPrintFlow::previewImageForShipment(const QVShipment &shipment, const QString &labelType,
                                                           QVRHOLabelServerCommandCenter &commandCenter)
{
    showProgress(QStringLiteral("Generating label preview"));
    // The request is a test with the preview attribute, so nothing is charged. Progress is hidden
    // before the reply is checked.
    const std::optional<QVXMLDocument> reply = commandCenter.labelForShipment(
        shipment, true, {{QVLabelTypeAttributeKey, labelType}, {QVPreviewLabelAttributeKey, true}});
    printFlowHost()->hideProgressPanel();
    if (!reply) {
        reportClientError(commandCenter);
        return std::nullopt;
    }
    if (!checkReplyStatus(*reply))
        return std::nullopt;
    // Only the first label part is decoded. No parts, or data that does not decode to an image,
    // give nullopt.
    const std::optional<QList<QVXMLNode>> parts = QVPrintManager::labelArrayForLabelServerXML(*reply);
    if (!parts || parts->isEmpty())
        return std::nullopt;
    const QImage image = QImage::fromData(QVPrintManager::dataOfPart(parts->first()));
    if (image.isNull())
        return std::nullopt;
    return image;
}

} // namespace tolvane
