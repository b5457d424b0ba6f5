// The mailing-log window's record printing (the sender's record of a piece)
// and its same-day reprints. Both call the printing layer directly: the
// record and label controllers, the customs views, the print manager's print
// of a saved label-server reply (through QVMailingLogWindowServices, which
// tests replace) and the indicium views.
#include "mailinglog/window/QVMailingLogController.h"
#include "mailinglog/window/QVMailingLogToolbar.h"
#include "mailinglog/window/QVMailingLogWindowServices.h"
#include "mailinglog/window/QVMailingRecordController.h"
#include "barcodes/imaging/ViewOutput.h"
#include "barcodes/indicia/QVBarcodeView.h"
#include "barcodes/indicia/QVDollarIndiciumView.h"
#include "barcodes/indicia/QVStealthIndiciumView.h"
#include "barcodes/indicia/QVVectorBarcode.h"
#include "model/QVLabelArchive.h"
#include "model/QVShipment.h"
#include "model/StringAdditions.h"
#include "platform/Dialogs.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "printing/PrintingServices.h"
#include "printing/QVPrintOperation.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/customs/QVCN22PrintController.h"
#include "printing/customs/QVCP72View.h"
#include "printing/customs/QVDomestic2976ALabelController.h"
#include "printing/customs/QVGEMLabelView.h"
#include "printing/customs/QVIntl2976AView.h"
#include "printing/customs/QVIntl2976LabelController.h"
#include "printing/customs/QVIntl2976View.h"
#include "printing/customs/QVPdfPages.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "printing/layouts/QVEnvelopeController.h"
#include "printing/layouts/QVKIVOLabelController.h"
#include "printing/layouts/QVPlainPaperLabelController.h"
#include "printing/layouts/QVPortraitLabelView.h"
#include "printing/layouts/QVPrintManager.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "printing/thermal/QVEPL2LabelController.h"
#include "printing/thermal/QVIntl2976EPL2Controller.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/usps/QVUSPSCommandCenter.h"

#include "ui_LabelServerLabel.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtDebug>

using namespace tolvane;

namespace {

// Saved label-server replies and customs copies are small; anything larger
// is not one.
constexpr qint64 kMaximumCopyBytes = 64 * 1024 * 1024;

// The key's value as a string; a missing key or a value that does not convert gives whatever
// QVariant::toString gives for it.
QString text(const QVShipment &shipment, const QString &key) { return shipment.objectForKey(key).toString(); }

// True only for a non-domestic piece whose customs form type is one of the four integrated types.
// A domestic piece with one of these types gives false, and the callers then try the domestic or
// separate-form paths.
bool isIntegratedInternationalForm(const QVShipment &shipment)
{
    const QString type = text(shipment, QVUSPSShipmentCustomsFormTypeKey);
    return !shipment.isDomestic() &&
        (type == QVUSPSShipment2976AEMICustomsFormType || type == QVUSPSShipment2976APMICustomsFormType ||
         type == QVUSPSShipment2976PMICustomsFormType || type == QVUSPSShipment2976FCMICustomsFormType);
}

// The two 2976-A types are a subset of the four integrated types. Inside the integrated branches
// this separates 2976-A pieces from 2976 pieces.
bool is2976AType(const QString &type)
{
    return type == QVUSPSShipment2976AEMICustomsFormType || type == QVUSPSShipment2976APMICustomsFormType;
}

// Returns nothing when the file cannot be opened or is larger than the limit. A file of exactly 64
// MiB (67,108,864 bytes) is still read, and one byte more is refused.
std::optional<QByteArray> readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumCopyBytes)
        return std::nullopt;
    return file.readAll();
}

// Runs one print of the view with the given settings and job title. `error` must not be null: it
// becomes a null string on success, or the operation's own error text on failure, so callers can
// pass it straight to an alert.
bool runPrint(QWidget *view, const PrintInfo &printInfo, const QString &title, QString *error)
{
    QVPrintOperation operation(view, printInfo);
    operation.setJobTitle(title);
    const bool printed = operation.runOperation();
    *error = printed ? QString() : operation.errorString();
    return printed;
}

// A single OK button whose answer is also the cancel answer, so dismissing the alert either way
// ends the same. The result is not used.
void showPrintAlert(const QString &message, const QString &informative)
{
    Alert alert = alertWithText(message, informative);
    alert.buttons = {{QStringLiteral("OK"), 1}};
    alert.cancelAnswer = 1;
    runAlert(alert);
}

// A record that did not print says so, with the printing system's reason.
void tellRecordNotPrinted(const QString &reason)
{
    showPrintAlert(QStringLiteral("The mailing record could not be printed."), reason);
}

// The record's print panel (through the dialogs interface) over the
// mailing-record settings, where the user chooses the printer and prints or
// cancels (the paper is the record's own: no page set-up is offered): what
// the user chose for this print, or nothing when the panel was cancelled
// (and in automation mode, where nobody can answer it). The stored settings
// never change.
std::optional<PrintInfo> runRecordPrintPanel()
{
    return runPrintPanel(QVMailingRecordController::printInfo(), nullptr);
}

// A record through its print panel: nothing prints when it is cancelled;
// a print that fails is told.
bool printRecord(QWidget *view, const QString &title)
{
    // A cancelled panel returns false without any alert. A false result therefore means either
    // cancelled or failed, and only the failure has already been told to the user.
    const std::optional<PrintInfo> chosen = runRecordPrintPanel();
    if (!chosen)
        return false;
    QString error;
    if (runPrint(view, *chosen, title, &error))
        return true;
    tellRecordNotPrinted(error);
    return false;
}

// What of a reprint did not print ("label", "customs form") and why.
struct NotPrinted {
    // Either "label" or "customs form"; the reprint alert chooses its wording from these values.
    QString part;
    // The printing system's message. It may be empty, and an empty reason is left out of the
    // alert.
    QString reason;
};

// One alert for what of a reprint did not print (of a saved label-server
// label, of a test reprint, else of a reprint from the postage server). The
// last has been drawn from the account, and a piece gets only one: the user
// must know that before asking for another.
void tellReprintNotPrinted(const QList<NotPrinted> &failures, bool savedLabel, bool test)
{
    // Nothing failed, so no alert is shown.
    if (failures.isEmpty())
        return;
    QStringList parts;
    QStringList reasons;
    for (const NotPrinted &failure : failures) {
        parts << failure.part;
        // Reasons are deduplicated and empty ones dropped. For example, two failures that both
        // carry the Zebra message produce one paragraph, not two.
        if (!failure.reason.isEmpty() && !reasons.contains(failure.reason))
            reasons << failure.reason;
    }
    const bool labelFailed = parts.contains(QStringLiteral("label"));
    QString message;
    QString said;
    if (savedLabel) {
        message = QStringLiteral("The saved label could not be printed.");
    } else if (test) {
        message = QStringLiteral("The test reprint could not be printed.");
    } else {
        // For a live reprint, label plus customs form gives the combined sentence; otherwise the
        // single failed part is named, e.g. "The reprinted customs form could not be printed."
        // `parts` is never empty here, because of the check at the top.
        message = labelFailed && parts.size() > 1
            ? QStringLiteral("The reprinted label and its customs form could not be printed.")
            : QStringLiteral("The reprinted %1 could not be printed.").arg(parts.first());
        // Only a live reprint gets this explanation. A saved label and a test reprint leave `said`
        // empty, so their alert shows just the reasons.
        if (labelFailed)
            said = QStringLiteral("The reprint was drawn from your postage account, and a piece can be reprinted "
                                  "only once.");
        else
            said = QStringLiteral("The label printed. You can print the customs form again with Print Record.");
    }
    // The explanation comes first, then each reason, separated by blank lines. For example, a
    // failed label with reason "X" gives "The reprint was drawn … only once." followed by a blank
    // line and then "X".
    if (!said.isEmpty())
        reasons.prepend(said);
    showPrintAlert(message, reasons.join(QStringLiteral("\n\n")));
}

// The saved label of a label-server piece: nothing when it has no archive
// file; when the file is there but is not a saved reply, nothing and
// `parseError` holds why (it stays a null string otherwise).
std::optional<QVArchivedLabel> archivedLabel(const QVShipment &shipment, QString *parseError)
{
    *parseError = QString();
    // No path, or a path that is not a file, means no saved label, and `parseError` stays null.
    // Callers rely on the null/non-null difference: a non-null error means the archive exists but
    // is unusable, and `reprint` treats that piece as a label-server piece all the same.
    const std::optional<QString> path = QVMailingLogController::fileURLforPersistentShipment(shipment);
    if (!path || !QFileInfo(*path).isFile())
        return std::nullopt;
    const std::optional<QByteArray> data = readSmallFile(*path);
    if (!data) {
        *parseError = QStringLiteral("The label archive file %1 cannot be read.").arg(*path);
        return std::nullopt;
    }
    QString error;
    std::optional<QVArchivedLabel> label = labelArchiveFromData(*data, &error);
    if (!label)
        *parseError = error.isEmpty() ? QStringLiteral("The label archive cannot be read.") : error;
    return label;
}

// The saved CN22 form (2976) or CP72 pages (2976-A) of a piece.
std::unique_ptr<QVCN22PrintController> cn22ForShipment(const QVShipment &shipment)
{
    // The file is named by the customs barcode number with ".pdf". The result is null when there
    // is no such file, the read fails or the data gives no image; the caller then falls through to
    // its next option.
    const std::optional<QString> path =
        QVMailingLogController::customsCopyPath(text(shipment, QVUSPSShipmentCustomsBarcodeNumberKey), ".pdf");
    const std::optional<QByteArray> data = path ? readSmallFile(*path) : std::nullopt;
    const QVLayoutImage image = data ? customsImageWithData(*data) : QVLayoutImage();
    if (image.isNull())
        return nullptr;
    auto controller = std::make_unique<QVCN22PrintController>();
    controller->setImage(image);
    controller->setDate(shipment.shipCalendarDate().date());
    return controller;
}

// The ".cp72" file must hold a property list whose top level is a list. Each entry that is byte
// data and draws as an image becomes a page; other entries are skipped. For example, three entries
// of which one is a string give two pages. No surviving page gives null.
std::unique_ptr<QVCP72View> cp72ForShipment(const QVShipment &shipment)
{
    const std::optional<QString> path =
        QVMailingLogController::customsCopyPath(text(shipment, QVUSPSShipmentCustomsBarcodeNumberKey), ".cp72");
    const std::optional<QByteArray> data = path ? readSmallFile(*path) : std::nullopt;
    const std::optional<QVariant> pages = data ? readPropertyList(*data) : std::nullopt;
    if (!pages || pages->typeId() != QMetaType::QVariantList)
        return nullptr;
    QList<QVLayoutImage> images;
    for (const QVariant &page : pages->toList()) {
        const QVLayoutImage image =
            page.typeId() == QMetaType::QByteArray ? customsImageWithData(page.toByteArray()) : QVLayoutImage();
        if (!image.isNull())
            images << image;
    }
    if (images.isEmpty())
        return nullptr;
    auto view = std::make_unique<QVCP72View>();
    view->setImageArray(images);
    view->setDate(shipment.shipCalendarDate().date());
    return view;
}

// The 2976-A view is marked first. When the controller is really a QVIntl2976LabelController,
// which is what the 2976 factory returns into this base-class pointer, its 2976 view is marked
// too. Either view may be absent and is then skipped.
void setSendersCopyOnly(QVIntl2976ALabelController &controller)
{
    if (QVIntl2976AView *form = controller.formView())
        form->setSendersCopyOnly(true);
    if (auto *intl = dynamic_cast<QVIntl2976LabelController *>(&controller))
        if (QVIntl2976View *form = intl->intl2976View())
            form->setSendersCopyOnly(true);
}

// Gives a null image when no indicium PDF was made, for example a live reprint whose barcode data
// was empty.
QVLayoutImage indiciumImage(const std::optional<QByteArray> &pdf)
{
    return pdf ? customsImageWithData(*pdf) : QVLayoutImage();
}

} // namespace

// ---- Mailing records ---------------------------------------------------------------

std::optional<QString> QVMailingLogController::customsCopyPath(const QString &number, const QString &extension)
{
    // Numbers that `isPlainFormNumber` rejects give nothing before any path is built. An empty
    // support folder also gives nothing.
    if (!isPlainFormNumber(number))
        return std::nullopt;
    const QString support = printFlowHost()->appSupportFolderPath();
    if (support.isEmpty())
        return std::nullopt;
    // The path is <support folder>/<customs forms folder>/<number><extension>, and it is returned
    // only when a regular file already exists there.
    const QString path = QDir(QDir(support).filePath(QVUSPSCustomsFormsFolderName)).filePath(number + extension);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

QVMailingLogController::RecordKind QVMailingLogController::printMailingRecord()
{
    // With no selected row nothing prints and the kind is None.
    const std::shared_ptr<QVShipment> entry = shipmentAtCurrentlySelectedRow();
    return entry ? printMailingRecordForShipment(*entry) : RecordKind::None;
}

QVMailingLogController::RecordKind QVMailingLogController::printMailingRecordForShipment(const QVShipment &shipment)
{
    // This is set before any branch runs, so it is true even when nothing ends up printing.
    m_wantsFront = true;

    // 1. Global Express Mail: page 3 of the saved label set.
    if (isGlobalExpressMail(shipment)) {
        // This path is keyed by the PIC, not by the customs barcode number that the CN22 and CP72
        // copies use.
        const QString pic = text(shipment, QVUSPSShipmentPICKey);
        const std::optional<QString> path = customsCopyPath(pic, QStringLiteral(".pdf"));
        const std::optional<QByteArray> data = path ? readSmallFile(*path) : std::nullopt;
        QVGEMLabelView view;
        QString error;
        // A missing or unusable label PDF is only logged, with the path where it was expected; the
        // user gets no alert. The logged path is rebuilt from the support folder even when
        // customsCopyPath failed for another reason.
        if (!data || !view.setLabelPDF(*data, &error)) {
            qWarning().noquote() << QStringLiteral("no file at:%1")
                                        .arg(QDir(printFlowHost()->appSupportFolderPath())
                                                 .filePath(QVUSPSCustomsFormsFolderName + QLatin1Char('/') + pic +
                                                           QStringLiteral(".pdf")));
            return RecordKind::None;
        }
        view.setIndiciumPDF(QByteArray());
        view.setDate(shipment.shipCalendarDate().date());
        // The panel runs only after the view has loaded. A cancel returns None without an alert.
        const std::optional<PrintInfo> chosen = runRecordPrintPanel();
        if (!chosen)
            return RecordKind::None;
        // The user's chosen printer and settings are kept; only the page range is narrowed to page
        // 3.
        PrintInfo pageThree = *chosen;
        pageThree.allPages = false;
        pageThree.firstPage = 3;
        pageThree.lastPage = 3;
        const std::shared_ptr<QVPrintFlowHost> host = printFlowHost();
        // The progress text is shown during the print and hidden before any failure alert appears.
        host->setProgressTextString(QStringLiteral("Printing") + horizontalEllipsisString());
        const bool printed = runPrint(&view, pageThree, QVGEMLabelView::printJobTitle(), &error);
        host->hideProgressPanel();
        if (!printed)
            tellRecordNotPrinted(error);
        return printed ? RecordKind::GlobalExpressMail : RecordKind::None;
    }

    // The form type is read once and serves both steps 2 and 3.
    const QString formType = text(shipment, QVUSPSShipmentCustomsFormTypeKey);
    // 2. Integrated customs forms: the saved label's part 3, else the form
    // redrawn as the sender's copy.
    if (isIntegratedInternationalForm(shipment)) {
        // Only 2976-A pieces try the saved label. The 2976 types go straight to the redrawn form
        // below.
        if (is2976AType(formType)) {
            QString parseError;
            const std::optional<QVArchivedLabel> label = archivedLabel(shipment, &parseError);
            // A broken archive is logged, and the code then falls through to the redrawn sender's
            // copy.
            if (!parseError.isNull())
                qWarning().noquote() << QStringLiteral("error parsing XML for shipment: %1").arg(parseError);
            if (label) {
                // Thermal and other non-plain-paper saved labels print the part at index 3 through
                // the window services, without the record panel. A failure is alerted and returns
                // None, with no fallback to the redrawn form.
                if (label->labelType != QVPlainPaperLabel) {
                    QVLabelRange range;
                    range.location = 3;
                    range.length = 1;
                    QString error;
                    if (mailingLogWindowServices()->printLabelServerXML(label->xml, shipment, label->labelType, range,
                                                                        &error))
                        return RecordKind::LabelServerPart;
                    tellRecordNotPrinted(error);
                    return RecordKind::None;
                }
                // Plain-paper saved labels need more than three parts so that index 3 exists. An
                // undecodable or absent part leaves a null image, and the code then falls through
                // to the redrawn form.
                const std::optional<QList<QVXMLNode>> parts = QVPrintManager::labelArrayForLabelServerXML(label->xml);
                const QImage image =
                    parts && parts->size() > 3 ? QImage::fromData(QVPrintManager::dataOfPart(parts->at(3))) : QImage();
                if (!image.isNull()) {
                    QVPortraitLabelView view;
                    Ui::LabelServerLabel form;
                    // The designer form's widgets are built onto the view. The label prints with
                    // an empty string map.
                    form.setupUi(&view);
                    view.setImages({image});
                    view.setStringsWithDictionary(QVariantMap());
                    return printRecord(&view, QVPortraitLabelView::printJobTitle()) ? RecordKind::LabelServerImage
                                                                                    : RecordKind::None;
                }
            }
        }
        // The form is built from `shipment.copy()` rather than from the logged entry itself.
        const std::shared_ptr<QVShipment> copy = shipment.copy();
        std::unique_ptr<QVIntl2976ALabelController> form;
        if (is2976AType(formType))
            form = QVIntl2976ALabelController::intl2976AControllerWithShipment(copy);
        else
            form = QVIntl2976LabelController::intl2976ControllerWithShipment(copy);
        // The sender's copy carries no void mark and a null indicium.
        form->drawVoid(false);
        form->setIndicium(QVLayoutImage());
        setSendersCopyOnly(*form);
        return printRecord(form->printView(), QStringLiteral("Customs Form")) ? RecordKind::SendersCopy
                                                                              : RecordKind::None;
    }

    // 3. A separate customs form: its saved copy.
    if (formType == QVUSPSShipment2976CustomsFormType) {
        // Only a saved copy prints here. With no saved CN22 or CP72 file the code reaches step 4
        // and prints the plain mailing record instead.
        if (const std::unique_ptr<QVCN22PrintController> cn22 = cn22ForShipment(shipment))
            return printRecord(cn22->printView(), QStringLiteral("Customs Form")) ? RecordKind::CN22 : RecordKind::None;
    } else if (formType == QVUSPSShipment2976ACustomsFormType) {
        if (const std::unique_ptr<QVCP72View> cp72 = cp72ForShipment(shipment))
            return printRecord(cp72.get(), QVCP72View::printJobTitle()) ? RecordKind::CP72 : RecordKind::None;
    }

    // 4. The mailing record form.
    const bool express = isExpressMail(shipment);
    // Express Mail pieces use the Express Mail record controller, and the returned kind tells the
    // two apart.
    std::unique_ptr<QVMailingRecordController> record = express
        ? std::make_unique<QVExpressMailMailingRecordController>()
        : std::make_unique<QVMailingRecordController>();
    record->setValuesWithShipment(shipment);
    if (!printRecord(record->printView(), QVMailingRecordController::printJobTitle()))
        return RecordKind::None;
    return express ? RecordKind::ExpressMailRecord : RecordKind::MailingRecord;
}

// ---- Reprint -------------------------------------------------------------------------

bool QVMailingLogController::isEligbileForReprint(const QVShipment &shipment, const QDateTime &now)
{
    // Checks run in order. A print date on an earlier local day refuses the reprint, while a
    // missing or invalid date passes. For example, a piece printed at 23:50 and checked at 00:10
    // the next day is refused.
    const QDateTime printed = shipment.objectForKey(QVShipmentPrintDateKey).toDateTime();
    if (printed.isValid() && printed.toLocalTime().date() < now.toLocalTime().date())
        return false;
    // Refunded postage is never printed again, not even from a saved label.
    if (shipment.objectForKey(QVShipmentVoidKey).toBool())
        return false;
    // A saved label-server file makes the piece eligible without the stamp checks below.
    if (const std::optional<QString> path = fileURLforPersistentShipment(shipment); path && QFileInfo(*path).isFile())
        return true;
    bool ok = false;
    const qint64 pieces = shipment.objectForKey(QVUSPSShipmentRHOPieceCountKey).toLongLong(&ok);
    // A piece count that is missing, not a number or zero makes the piece ineligible.
    if (!ok || pieces == 0)
        return false;
    // Otherwise the piece must be a stamp transaction with a total price above zero.
    return text(shipment, QVUSPSShipmentRHOTransactionTypeKey) == QVUSPSShipmentRHOStampTransaction &&
        shipment.totalPrice().compare(Decimal::zero()) > 0;
}

QString QVMailingLogController::reprintWarningText()
{
    // The body of the Reprint Request alert shown by `reprint`.
    return QStringLiteral(
        "You are about to reprint postage. This should ONLY be used when the original item failed to print "
        "correctly. The postage re-printed will be identical in amount, services, and date to the original item. "
        "You MUST BE ABSOLUTELY CERTAIN that you do not mail the original item. You only get ONE chance to reprint "
        "this item, so be ABSOLUTELY sure you have corrected any printer problems prior to attempting your reprint. "
        "The use of false, fictitious or fraudulent U.S. postage indicia is punishable under the criminal laws of "
        "the United States. 18 U.S.C. \u00A71001.");
}

QVMailingLogController::ReprintLabel
QVMailingLogController::reprintLabelForShipment(const QVShipment &shipment, const QString &labelType, bool envelope)
{
    const QString formType = text(shipment, QVUSPSShipmentCustomsFormTypeKey);
    // Order decides the layout. Integrated international forms come first, then domestic
    // integrated forms, then a plain-paper envelope, plain paper or KIVO 8836105, the four KIVO
    // sheets, and thermal; anything else gives None. For example, a letter with plain paper gives
    // Envelope, while the same label type for a parcel gives PlainPaper.
    if (isIntegratedInternationalForm(shipment)) {
        if (is2976AType(formType))
            return ReprintLabel::Intl2976A;
        // A 2976 piece on a thermal printer uses the Zebra form unless the override default is
        // set; with the override it uses the page form.
        const bool thermal = labelType == QVEPL2Label || labelType == QVZPLIILabel;
        return thermal && !UserDefaults::standardUserDefaults().boolForKey(QVOverrideFCMIPrintInfoKey)
            ? ReprintLabel::Intl2976EPL2
            : ReprintLabel::Intl2976;
    }
    if (isEligibleForDomesticIntegratedCustomsForms(shipment))
        return ReprintLabel::Domestic2976A;
    if (envelope && labelType == QVPlainPaperLabel)
        return ReprintLabel::Envelope;
    if (labelType == QVPlainPaperLabel || labelType == QVKIVO8836105Label)
        return ReprintLabel::PlainPaper;
    if (labelType == QVKIVO51207Label || labelType == QVKIVO51204Label || labelType == QVKIVO51203Label ||
        labelType == QVKIVO72019Label)
        return ReprintLabel::KIVO;
    if (labelType == QVEPL2Label || labelType == QVZPLIILabel)
        return ReprintLabel::EPL2;
    return ReprintLabel::None;
}

std::optional<QByteArray>
QVMailingLogController::reprintPDFDataWithShipment(const QVShipment &shipment, bool stealth, bool sample,
                                                   const std::optional<QByteArray> &indiciumData, bool envelope)
{
    const std::shared_ptr<QVPrintingPostageServices> postage = printingPostageServices();
    std::unique_ptr<QVIndiciumView> view;
    // Stealth pieces use the stealth view with the stealth string as their class. Other pieces use
    // the dollar view, or the envelope dollar view with the dollar class string when `envelope` is
    // set.
    if (stealth) {
        auto stealthView = std::make_unique<QVStealthIndiciumView>();
        stealthView->setMailingClass(postage->tolvaneStealthString(shipment));
        view = std::move(stealthView);
    } else {
        std::unique_ptr<QVDollarIndiciumViewBase> dollar;
        if (envelope)
            dollar = QVEnvelopeDollarIndiciumView::create();
        else
            dollar = std::make_unique<QVDollarIndiciumView>();
        dollar->setPostageClass(envelope ? postage->tolvaneDollarClassString(shipment)
                                         : postage->tolvaneStealthString(shipment));
        dollar->setDollarAmount(postage->tolvanePostageString(shipment));
        view = std::move(dollar);
    }
    // A rate classification above 0 adds the discount string. The commercial-base flag is set only
    // on views that respond to it.
    if (postage->tolvaneRateClassification(shipment) > 0) {
        if (view->respondsToCommercialPricing())
            view->setDrawsCommercialBasePricing(true);
        view->setDiscountPricingString(postage->tolvaneDiscountString(shipment));
    }
    view->setMailedFrom(postage->tolvaneMailedFromString(shipment));
    // A sample carries no barcode, no date and no void change. A live indicium needs non-empty
    // data, otherwise nothing is returned and the label later gets a null indicium image.
    if (!sample) {
        if (!indiciumData || indiciumData->isEmpty())
            return std::nullopt;
        view->setBarcode(QVVectorBarcode::initWithData(*indiciumData));
        view->setDrawVoidBarcode(false);
        view->setDate(postage->tolvaneDateString(shipment));
    }
    // Every indicium, sample or live, carries the meter ID before it is drawn to PDF.
    view->setMeterID(mailingLogWindowServices()->meterID());
    return dataWithPDF(view.get());
}

QVMailingLogController::ReprintOutcome QVMailingLogController::reprint(const QDateTime &now)
{
    const std::shared_ptr<QVShipment> entry = shipmentAtCurrentlySelectedRow();
    if (!entry || !isEligbileForReprint(*entry, now))
        return ReprintOutcome::None;
    QString parseError;
    const std::optional<QVArchivedLabel> label = archivedLabel(*entry, &parseError);
    // A broken archive still counts as label-server, so such a piece gets no Test Reprint and
    // never reaches the postage server.
    const bool labelServer = label || !parseError.isNull();

    // A saved label-server label is live postage as it stands: it has no
    // test form, so no Test Reprint is offered for it.
    enum { Cancel = 0, Reprint = 1, Test = 2 };
    Alert alert = alertWithText(QStringLiteral("Reprint Request"), reprintWarningText());
    alert.buttons = {{QStringLiteral("Reprint"), Reprint}, {QStringLiteral("Cancel"), Cancel}};
    if (!labelServer)
        alert.buttons.append({QStringLiteral("Test Reprint"), Test});
    alert.cancelAnswer = Cancel;
    const int answer = runAlert(alert);
    // An answer of Test is refused for label-server pieces, even though the button is not offered
    // for them.
    if (answer == Cancel || (answer == Test && labelServer))
        return ReprintOutcome::None;
    const bool test = answer == Test;

    const std::shared_ptr<QVPrintFlowHost> host = printFlowHost();
    const std::shared_ptr<QVMailingLogWindowServices> services = mailingLogWindowServices();
    if (labelServer) {
        // The broken archive is only logged and returns None, after the user has already confirmed
        // the reprint.
        if (!label) {
            qWarning().noquote() << QStringLiteral("error parsing XML for reprint shipment: %1").arg(parseError);
            return ReprintOutcome::None;
        }
        host->setProgressTextString(QStringLiteral("Printing") + horizontalEllipsisString());
        QVLabelRange range;
        range.location = 0;
        // The range starts at part 0. With the sender's-copy default set, all parts print;
        // otherwise only parts 0–2 print, leaving index 3, which Print Record prints on its own.
        range.length =
            UserDefaults::standardUserDefaults().boolForKey(QVPrintCustomsSendersCopyKey) ? QVLabelRange::all : 3;
        QString error;
        const bool printed = services->printLabelServerXML(label->xml, *entry, label->labelType, range, &error);
        host->hideProgressPanel();
        // A failure is alerted, but the outcome is still LabelServer.
        if (!printed)
            tellReprintNotPrinted({{QStringLiteral("label"), error}}, true, false);
        return ReprintOutcome::LabelServer;
    }

    const std::shared_ptr<QVShipment> copy = entry->copy();
    const bool stealth = copy->objectForKey(QVUSPSShipmentStealthPostageKey).toBool();
    const QString size = text(*copy, QVUSPSShipmentSizeKey);
    // Letter and postcard sizes count as envelopes. The printer setup gives a different label type
    // for envelopes, and only an envelope on plain paper uses the envelope indicium view.
    const bool envelope = size == QVUSPSLetterSize || size == QVUSPSPostcardSize;
    const QString labelType = printerSetupController()->labelTypeForEnvelope(envelope);
    const bool plainEnvelope = envelope && labelType == QVPlainPaperLabel;

    std::optional<QByteArray> indiciumData;
    if (test) {
        // A test uses the sample barcode and never contacts the postage server.
        indiciumData = QVBarcodeView::sampleBarcodeData();
    } else {
        const QString site = QVIndiciumView::vendorWebAddress();
        host->setProgressTextString(QStringLiteral("Contacting ") + site + horizontalEllipsisString());
        indiciumData = services->reprintDataWithShipment(*copy);
        // With no reprint data the panel is hidden and None is returned without an alert; only the
        // log says why.
        if (!indiciumData || indiciumData->isEmpty()) {
            qWarning().noquote() << "couldn't reprint postage";
            host->hideProgressPanel();
            return ReprintOutcome::None;
        }
    }

    // A separate customs form goes out after the label.
    std::unique_ptr<QVCN22PrintController> cn22;
    std::unique_ptr<QVCP72View> cp72;
    const QString formType = text(*entry, QVUSPSShipmentCustomsFormTypeKey);
    // Separate CN22 and CP72 copies are loaded only for pieces whose form is not printed as part
    // of the label. A missing saved copy simply prints nothing extra.
    if (!isIntegratedInternationalForm(*entry) && !isEligibleForDomesticIntegratedCustomsForms(*copy)) {
        // Dated with the copy's ship date (the reprint's).
        const std::shared_ptr<QVShipment> dated = entry->copy();
        dated->setObject(copy->objectForKey(QVShipmentShipDateKey), QVShipmentShipDateKey, false);
        if (formType == QVUSPSShipment2976CustomsFormType)
            cn22 = cn22ForShipment(*dated);
        else if (formType == QVUSPSShipment2976ACustomsFormType)
            cp72 = cp72ForShipment(*dated);
    }

    host->setProgressTextString(QStringLiteral("Printing") + horizontalEllipsisString());
    QList<NotPrinted> failures;
    const auto labelNotPrinted = [&](const QString &reason) { failures.append({QStringLiteral("label"), reason}); };
    const QString zebraNotSent = QStringLiteral("The label could not be sent to the Zebra printer.");
    // Marks the form void for a test, sets the indicium and prints it. A failure is recorded with
    // the form's own error text.
    const auto printForm = [&](QVIntl2976ALabelController &form, const QVLayoutImage &image) {
        form.drawVoid(test);
        form.setIndicium(image);
        if (!form.printLabel())
            labelNotPrinted(form.printError());
    };
    // A generic lambda shared by the envelope, plain-paper and KIVO controllers. Their indicium is
    // drawn from the copy, with `plainEnvelope` choosing the envelope view.
    const auto printLayout = [&](auto &controller) {
        controller.drawVoid(test);
        controller.setIndicium(
            indiciumImage(reprintPDFDataWithShipment(*copy, stealth, test, indiciumData, plainEnvelope)));
        if (!controller.printLabelWithPrintInfoExtras())
            labelNotPrinted(controller.printError());
    };
    // Stays true unless no controller could be made, or the label type has no layout. In either
    // case one failure names the label type.
    bool labelMade = true;
    switch (reprintLabelForShipment(*copy, labelType, envelope)) {
    // The international forms are built from fresh copies of the entry, and their indicium is
    // drawn from the entry. The domestic and layout paths use `copy`.
    case ReprintLabel::Intl2976A:
        if (auto form = QVIntl2976ALabelController::intl2976AControllerWithShipment(entry->copy()))
            printForm(*form, indiciumImage(reprintPDFDataWithShipment(*entry, stealth, test, indiciumData)));
        else
            labelMade = false;
        break;
    case ReprintLabel::Intl2976:
        if (auto form = QVIntl2976LabelController::intl2976ControllerWithShipment(entry->copy()))
            printForm(*form, indiciumImage(reprintPDFDataWithShipment(*entry, stealth, test, indiciumData)));
        else
            labelMade = false;
        break;
    case ReprintLabel::Intl2976EPL2:
        // Thermal forms take the raw indicium data and the test flag themselves. Any Zebra outcome
        // other than Sent counts as a failure, reported with the fixed Zebra message.
        if (auto form = QVIntl2976EPL2Controller::epl2ControllerWithShipment(*entry, indiciumData, test)) {
            if (form->printLabel() != ZebraWriteOutcome::Sent)
                labelNotPrinted(zebraNotSent);
        } else {
            labelMade = false;
        }
        break;
    case ReprintLabel::Domestic2976A:
        if (auto form = QVDomestic2976ALabelController::domestic2976AControllerWithShipment(copy))
            printForm(*form, indiciumImage(reprintPDFDataWithShipment(*copy, stealth, test, indiciumData)));
        else
            labelMade = false;
        break;
    case ReprintLabel::Envelope:
        if (auto controller = QVEnvelopeController::envelopeControllerWithShipment(copy))
            printLayout(*controller);
        else
            labelMade = false;
        break;
    case ReprintLabel::PlainPaper:
        if (auto controller = QVPlainPaperLabelController::plainPaperControllerWithShipment(copy))
            printLayout(*controller);
        else
            labelMade = false;
        break;
    case ReprintLabel::KIVO:
        if (auto controller = QVKIVOLabelController::KIVOControllerWithShipment(copy))
            printLayout(*controller);
        else
            labelMade = false;
        break;
    case ReprintLabel::EPL2:
        if (auto controller = QVEPL2LabelController::epl2ControllerWithShipment(*copy)) {
            // The Zebra label draws its indicium from the data directly and marks a test Void/Do
            // Not Mail.
            controller->setIndiciumWithShipment(*copy, indiciumData, stealth, test);
            if (test)
                controller->voidDoNotMail();
            if (controller->printLabel() != ZebraWriteOutcome::Sent)
                labelNotPrinted(zebraNotSent);
        } else {
            labelMade = false;
        }
        break;
    case ReprintLabel::None:
        labelMade = false;
        break;
    }
    if (!labelMade)
        labelNotPrinted(QStringLiteral("There is no label layout for the label type %1.").arg(labelType));

    // The customs form prints after the label, whether or not the label printed. It uses the
    // stored mailing-record settings, with no panel.
    if (cn22 || cp72) {
        host->setProgressTextString(QStringLiteral("Printing Customs Form") + horizontalEllipsisString());
        const PrintInfo info = QVMailingRecordController::printInfo();
        QString error;
        const bool printed = cn22 ? runPrint(cn22->printView(), info, QStringLiteral("Customs Form"), &error)
                                  : runPrint(cp72.get(), info, QVCP72View::printJobTitle(), &error);
        if (!printed)
            failures.append({QStringLiteral("customs form"), error});
    }
    host->hideProgressPanel();
    // One alert covers everything that failed. The outcome is still Test or Label when parts did
    // not print.
    tellReprintNotPrinted(failures, false, test);
    return test ? ReprintOutcome::Test : ReprintOutcome::Label;
}

// ---- Toolbar -----------------------------------------------------------------------------

void QVMailingLogController::toolbarWillAddItem(const QString &identifier)
{
    // Only the search item is tracked; adding any other item changes nothing.
    if (identifier == QVSearchLogItemIdentifier)
        m_activeSearchItem = true;
}

void QVMailingLogController::toolbarDidRemoveItem(const QString &identifier)
{
    if (identifier != QVSearchLogItemIdentifier)
        return;
    // The filter is cleared first so that removing the search field shows the whole log again.
    filter(QString());
    m_activeSearchItem = false;
}

bool QVMailingLogController::validateToolbarItem(const QString &identifier) const
{
    const std::optional<QVMailingLogToolbarItem> item = QVMailingLogToolbar::itemForItemIdentifier(identifier);
    // An identifier with no item, such as a separator, is always enabled. Known items ask the
    // controller whether their action is currently valid.
    return !item || validateAction(item->action);
}
