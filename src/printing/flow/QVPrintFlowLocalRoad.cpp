// The local-indicium road: customs form, number, postage, log entry, layout,
// print, customs form print.
#include "printing/flow/QVPrintFlow.h"

#include "barcodes/imaging/ViewOutput.h"
#include "barcodes/indicia/QVBarcodeView.h"
#include "barcodes/indicia/QVDollarIndiciumView.h"
#include "barcodes/indicia/QVStealthIndiciumView.h"
#include "barcodes/indicia/QVVectorBarcode.h"
#include "model/QVModelDefaultsKeys.h"
#include "platform/ConsoleLines.h"
#include "platform/PDF417.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintOperation.h"
#include "printing/customs/QVCN22PrintController.h"
#include "printing/customs/QVCP72View.h"
#include "printing/customs/PdfDocumentReader.h"
#include "printing/customs/QVPdfPages.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "printing/flow/UnprintedPieces.h"
#include "printing/layouts/QVEnvelopeController.h"
#include "printing/layouts/QVKIVOLabelController.h"
#include "printing/layouts/QVPlainPaperLabelController.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "printing/setup/QVPrinterTypes.h"
#include "printing/thermal/QVEPL2LabelController.h"
#include "rates/QVShipmentUSPS.h"
#include "services/LabelServerXML.h"
#include "services/QVRHOLabelNumberCommandCenter.h"
#include "services/QVShipmentRHOExtras.h"
#include "services/QVShipmentVLS.h"

#include <QtDebug>

#ifdef TOLVANE_TEST_HOOKS
#include <QRegularExpression>
#endif

namespace tolvane {

namespace {

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// The length of a confirmation number.
constexpr int kConfirmLength = 20;

// What a print that fails once the piece is logged says: that the piece is
// paid (or, without postage, logged), so that it is not bought again, and
// where it prints again; then the printing system's reason, when known.
QString loggedPieceNotPrinted(const QVLocalRoad &road, const QString &part, const QString &reason)
{
    // Chooses the first sentence by road: a test print only says the part failed; a paid piece
    // says postage was bought and the piece logged; a piece without postage says only that it was
    // logged. The last two add the print-again-from-log sentence.
    QString said;
    if (road.test)
        said = QStringLiteral("The %1 could not be printed.").arg(part);
    else if (road.usePostage)
        said = QStringLiteral("The postage was bought and the piece logged, but its %1 could not be printed. %2")
                   .arg(part, QVPrintAgainFromLogSentence);
    else
        said = QStringLiteral("The piece was logged, but its %1 could not be printed. %2")
                   .arg(part, QVPrintAgainFromLogSentence);
    // The printing system's reason follows after a blank line, and only when non-empty; on a test
    // road, part "label" with an empty reason gives just "The label could not be printed."
    return reason.isEmpty() ? said : said + QStringLiteral("\n\n") + reason;
}

// A print of the road that failed; cancelled: the user gave it up at the
// printer's alert (nothing more is said).
void notPrinted(QVPrintFlow &flow, const QVShipment &shipment, const QVLocalRoad &road, const QString &said,
                bool cancelled = false)
{
    // A cancelled print passes no code at all, while any other failure passes an empty code, so
    // the reporting calls can tell the two apart.
    const std::optional<QString> code = cancelled ? std::nullopt : std::optional<QString>(QLatin1String(""));
    // Only a real paid piece goes through paidPieceNotPrinted, which also receives the shipment;
    // test prints and pieces without postage are plain printing errors.
    if (!road.test && road.usePostage)
        flow.paidPieceNotPrinted(shipment, code, said);
    else
        flow.printingErrorHasOccurred(code, said);
}

// The four KIVO sheet stocks that get their own layout controller; KIVO 8836105 is not among them,
// so printLayout draws it with the plain-paper controller.
bool isKIVOStock(const QString &labelType)
{
    return labelType == QVKIVO51207Label || labelType == QVKIVO51204Label || labelType == QVKIVO51203Label ||
        labelType == QVKIVO72019Label;
}

// Both thermal printer languages take the label-controller path in printLayout when the piece is
// not an envelope.
bool isZebra(const QString &labelType) { return labelType == QVEPL2Label || labelType == QVZPLIILabel; }

#ifdef TOLVANE_TEST_HOOKS
// For the end-to-end tests of large documents (built into test builds only):
// when the environment gives a number N, the indicium's PDF gets N more
// objects (empty streams) and their cross-reference table as an update of
// the file, as a document of many objects from elsewhere has them, before it
// is checked and drawn.
QByteArray withExtraObjectsForTesting(const QByteArray &pdf)
{
    // Read once per process through the static; an unset variable, zero or a negative value
    // returns the document untouched.
    static const int extra = qEnvironmentVariableIntValue("TOLVANE_TEST_PDF_EXTRA_OBJECTS");
    static const QRegularExpression startPattern(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
    static const QRegularExpression sizePattern(QStringLiteral("/Size\\s+(\\d+)"));
    static const QRegularExpression rootPattern(QStringLiteral("/Root\\s+(\\d+\\s+\\d+\\s+R)"));
    if (extra <= 0)
        return pdf;
    const QString text = QString::fromLatin1(pdf);
    const QRegularExpressionMatch start = startPattern.match(text);
    QRegularExpressionMatch size;
    QRegularExpressionMatch root;
    // The last /Size and /Root in the file are kept, so a document that already has updates is
    // extended from its newest trailer.
    for (QRegularExpressionMatchIterator it = sizePattern.globalMatch(text); it.hasNext();)
        size = it.next();
    for (QRegularExpressionMatchIterator it = rootPattern.globalMatch(text); it.hasNext();)
        root = it.next();
    // Without a final startxref, a size or a root, the document is returned as it came.
    if (!start.hasMatch() || !size.hasMatch() || !root.hasMatch())
        return pdf;
    // New objects are numbered from the old /Size on, since every number below it is already
    // taken.
    const qint64 first = size.captured(1).toLongLong();
    QByteArray out = pdf;
    if (!out.endsWith('\n'))
        out += '\n';
    QList<qsizetype> offsets;
    for (qint64 i = 0; i < extra; ++i) {
        // Each object's byte offset is recorded before it is appended, for its cross-reference
        // entry.
        offsets.append(out.size());
        out += QByteArray::number(first + i) + " 0 obj\n<< /Length 0 >>\nstream\n\nendstream\nendobj\n";
    }
    const qsizetype table = out.size();
    // One subsection starts at the first new number and covers all extra objects; the earlier
    // table stays reachable through /Prev.
    out += "xref\n" + QByteArray::number(first) + ' ' + QByteArray::number(extra) + '\n';
    for (const qsizetype offset : std::as_const(offsets))
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    // Example: extra 3 with /Size 10 adds objects 10, 11 and 12, a subsection "10 3", /Size 13,
    // /Prev set to the old startxref value and startxref set to the new table's offset.
    out += "trailer\n<< /Size " + QByteArray::number(first + extra) + " /Root " + root.captured(1).toLatin1() +
        " /Prev " + start.captured(1).toLatin1() + " >>\nstartxref\n" + QByteArray::number(table) + "\n%%EOF\n";
    return out;
}
#endif

// No data, or data the PDF reader rejects, gives a null image; otherwise only the first page is
// drawn. Callers treat a null image as a drawing failure.
QVLayoutImage pictureOfPDF(const std::optional<QByteArray> &pdf)
{
    if (!pdf)
        return {};
#ifdef TOLVANE_TEST_HOOKS
    const std::shared_ptr<const QVPdfPages> pages = QVPdfPages::fromData(withExtraObjectsForTesting(*pdf));
#else
    const std::shared_ptr<const QVPdfPages> pages = QVPdfPages::fromData(*pdf);
#endif
    return pages ? pages->pageImage(0) : QVLayoutImage();
}

// Moves a long enough number into the confirmation key.
void storeConfirmNumber(QVShipment &shipment, const QString &number)
{
    // Numbers shorter than kConfirmLength leave the key as it was; longer ones are cut, so a
    // 22-character PIC keeps its first 20 characters.
    if (number.size() >= kConfirmLength)
        shipment.setObject(number.left(kConfirmLength), QVUSPSShipmentConfirmKey);
}

// Turns a null string into an empty non-null one, so present() later yields a value rather than
// nullopt.
QString nonNull(const QString &text) { return text.isNull() ? QString(QLatin1String("")) : text; }

} // namespace

// Holds the customs form that obtainCustomsForm prepared for printing after the label. At most one
// of the two is set, and both stay empty when no form is needed or the user went on without it.
struct QVPrintFlow::CustomsPrint {
    std::unique_ptr<QVCN22PrintController> cn22;
    std::unique_ptr<QVCP72View> cp72;

    // The widget to print, with CN22 first; null when neither form was made.
    QWidget *view() const { return cn22 ? cn22->printView() : cp72.get(); }
};

// Envelopes always have a layout; otherwise only plain paper, the KIVO stocks (8836105 included)
// and the two Zebra types do, matching the controllers printLayout chooses from.
bool QVPrintFlow::hasLocalLayout(const QString &labelType, bool envelope)
{
    return envelope || labelType == QVPlainPaperLabel || labelType == QVKIVO8836105Label || isKIVOStock(labelType) ||
        isZebra(labelType);
}

void QVPrintFlow::reportClientError(const QVClientError &error)
{
    // A refusal whose code has no known text (the server's code tables name
    // only some) is still said, with its code.
    if (!error.code.isEmpty() && error.description.isEmpty()) {
        printingErrorHasOccurred(error.code, QStringLiteral("The server refused the request."));
        return;
    }
    // A failure the client left no word for (an empty reply leaves its
    // last-error fields as they were) is said all the same: Print never ends
    // without telling the user that nothing was printed.
    if (error.code.isEmpty() && error.description.isEmpty()) {
        printingErrorHasOccurred(QString(QLatin1String("")), QStringLiteral("The server sent no usable reply."));
        return;
    }
    // Both fields are set here; present() passes each through, turning a null one into nullopt.
    printingErrorHasOccurred(present(error.code), present(error.description));
}

// Null and empty differ here: a null string gives nullopt, an empty one a present empty value.
std::optional<QString> QVPrintFlow::present(const QString &text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

// ---- Indicium ----------------------------------------------------------------------

std::optional<QByteArray> QVPrintFlow::indiciumPDFDataWithShipment(QVShipment &shipment, bool stealth, bool sample,
                                                                   bool envelope)
{
    // Stealth pieces get the stealth view with the mailing class. Other pieces get a dollar view
    // showing the postage amount: the envelope variant is labelled with the dollar class string,
    // the label variant with the stealth string.
    std::unique_ptr<QVIndiciumView> view;
    if (stealth) {
        auto stealthView = std::make_unique<QVStealthIndiciumView>();
        stealthView->setMailingClass(tolvaneStealthString(shipment));
        view = std::move(stealthView);
    } else {
        std::unique_ptr<QVDollarIndiciumViewBase> dollarView;
        if (envelope) {
            dollarView = QVEnvelopeDollarIndiciumView::create();
            dollarView->setPostageClass(tolvaneDollarClassString(shipment));
        } else {
            dollarView = std::make_unique<QVDollarIndiciumView>();
            dollarView->setPostageClass(tolvaneStealthString(shipment));
        }
        dollarView->setDollarAmount(tolvanePostageString(shipment));
        view = std::move(dollarView);
    }
    // A classification above zero marks commercial pricing: the base-pricing mark is drawn where
    // the view supports it, and the discount text is set.
    const int classification = tolvaneRateClassification(shipment);
    if (view->respondsToCommercialPricing())
        view->setDrawsCommercialBasePricing(classification > 0);
    if (classification > 0)
        view->setDiscountPricingString(tolvaneDiscountString(shipment));
    view->setMailedFrom(shipment.isReplyPostage() ? QStringLiteral("REPLY POSTAGE")
                                                  : tolvaneMailedFromString(shipment));
    const auto clients = printFlowClients();
    // A sample skips the barcode and date and never calls the server; only the meter ID and the
    // text fields are drawn.
    if (!sample) {
        // Stored indicium data is used first, so a piece whose postage buyPostageAndLog already
        // bought is drawn from that purchase rather than bought again.
        std::optional<QByteArray> bytes = indiciumData(shipment);
        if (!bytes) {
            showProgress(QStringLiteral("Generating PC Postage"));
            bytes = clients->indiciumDataWithShipment(shipment);
            if (!bytes)
                return std::nullopt;
            // Stored on the shipment right after purchase and before the barcode is parsed, so a
            // later draw failure does not lose the bought data.
            setIndiciumData(shipment, bytes);
        }
        const std::shared_ptr<const QVVectorBarcode> barcode = QVVectorBarcode::initWithData(*bytes);
        // Data that does not parse as a barcode ends the draw with nullopt, which callers turn
        // into a null picture.
        if (!barcode)
            return std::nullopt;
        view->setBarcode(barcode);
        view->setDrawVoidBarcode(false);
        view->setDate(shipment.isReplyPostage() ? QStringLiteral("No Date Required") : tolvaneDateString(shipment));
    }
    // Comes from the cached status, so it is empty when no valid status was ever received.
    view->setMeterID(clients->lastValidMeterID());
    return dataWithPDF(view.get());
}

QVLayoutImage QVPrintFlow::fakeIndiciumForShipment(QVShipment &shipment, bool stealth, bool envelope)
{
    // Always a sample: no indicium data is read, fetched or stored. That makes it usable both for
    // test prints and for checking that drawing works before anything is bought.
    return pictureOfPDF(indiciumPDFDataWithShipment(shipment, stealth, true, envelope));
}

// ---- Customs form ------------------------------------------------------------------------

bool QVPrintFlow::obtainCustomsForm(QVShipment &shipment, bool test, CustomsPrint &customs)
{
    // No form type, the none type and the GEM type need no form here; they return at once without
    // any progress message.
    const QString formType = shipmentText(shipment, QVUSPSShipmentCustomsFormTypeKey);
    if (formType.isEmpty() || formType == QVUSPSShipmentNoCustomsFormType ||
        formType == QVUSPSShipmentGEMCustomsFormType)
        return true;
    showProgress(QStringLiteral("Generating customs form"));
    const auto clients = printFlowClients();
    const bool instructions = defaults().boolForKey(QVPrintCustomsInstructionsKey);
    const std::optional<QDate> shipDate = shipment.shipCalendarDate().date();
    std::optional<QString> number;
    // The road's test flag is passed as the sample argument of the form request.
    if (formType == QVUSPSShipment2976CustomsFormType) {
        std::optional<QVUSPSImage> label;
        std::optional<QVUSPSImage> instructionsImage;
        number = clients->cn22CustomsForm(&label, &instructionsImage, shipment, test);
        if (number) {
            // The controller exists only when a number came back. The label and instructions
            // images are each optional, and the instructions are kept only when the user's
            // defaults ask for them.
            customs.cn22 = std::make_unique<QVCN22PrintController>();
            if (label)
                customs.cn22->setImage(customsImageWithData(label->data));
            customs.cn22->setDate(shipDate);
            if (instructions && instructionsImage)
                customs.cn22->setInstuctionsImage(customsImageWithData(instructionsImage->data));
        }
    } else if (formType == QVUSPSShipment2976ACustomsFormType) {
        QList<QVUSPSImage> labels;
        std::optional<QVUSPSImage> instructionsImage;
        number = clients->cp72CustomsForm(&labels, &instructionsImage, shipment, test);
        if (number) {
            // Every returned label becomes a page, with the instructions page appended last when
            // wanted.
            QList<QVLayoutImage> pages;
            for (const QVUSPSImage &page : labels)
                pages << customsImageWithData(page.data);
            if (instructions && instructionsImage)
                pages << customsImageWithData(instructionsImage->data);
            customs.cp72 = std::make_unique<QVCP72View>();
            customs.cp72->resize(612, 792);
            customs.cp72->setDate(shipDate);
            customs.cp72->setImageArray(pages);
        }
    } else {
        // Other form types get no form on this road: the piece goes on with nothing set in
        // customs.
        showProgress(QStringLiteral("Preparing mailpiece"));
        return true;
    }
    // The number becomes the shipment's customs barcode number. On failure the user is asked: an
    // answer of 1 goes on with no form, customs stays empty and no form is printed; any other
    // answer stops Print.
    if (number) {
        shipment.setObject(*number, QVUSPSShipmentCustomsBarcodeNumberKey);
    } else {
        const QVClientError error = clients->uspsError();
        if (customsErrorHasOccurred(error.code, error.description) != 1) {
            stopAfterQuestion(error);
            return false;
        }
    }
    showProgress(QStringLiteral("Preparing mailpiece"));
    return true;
}

void QVPrintFlow::stopAfterQuestion(const QVClientError &error)
{
    // Outside automation the user chose Cancel: nothing more is said.
    if (printFlowHost()->isAutomation())
        printingErrorHasOccurred(nonNull(error.code), nonNull(error.description));
    else
        printingErrorHasOccurred(std::nullopt, error.description);
}

bool QVPrintFlow::printCustomsForm(const QVShipment &shipment, CustomsPrint &customs, const QVLocalRoad &road)
{
    QWidget *view = customs.view();
    // A form that was never made is not an error, so true lets the print count as complete.
    if (!view)
        return true;
    showProgress(QStringLiteral("Printing Customs Form"));
    // Printed with the plain-paper print info stored for the mailing record paper, whatever
    // printer the label used.
    QVPrintOperation operation(
        view, QVPrinterSetupController::sharedController()->plainPaperPrintInfoForKey(QVMailingRecordPaperInfoKey));
    operation.setJobTitle(QVCP72View::printJobTitle());
    if (operation.runOperation())
        return true;
    // A piece without its customs form cannot be mailed: the user must know.
    notPrinted(*this, shipment, road,
               loggedPieceNotPrinted(road, QStringLiteral("customs form"), operation.errorString()));
    return false;
}

// ---- Number ----------------------------------------------------------------------------------

bool QVPrintFlow::takeLabelServerNumber(QVShipment &shipment)
{
    // A missing reply reports the label server's last error. A reply is written to the console
    // only when debug logging is on, and it must pass checkReplyStatus before its values are
    // copied onto the shipment.
    const auto clients = printFlowClients();
    const std::optional<QVXMLDocument> reply = clients->labelNumberForShipment(shipment);
    if (!reply) {
        reportClientError(clients->labelServerError());
        return false;
    }
    if (defaults().boolForKey(QVLogDebugInfoDefaultsKey))
        writeConsoleDocument(qv_prettyXMLString(*reply));
    if (!checkReplyStatus(*reply))
        return false;
    takeValuesFromVLSLabelResponse(shipment, *reply);
    return true;
}

// Pieces that need no PIC may still need a confirmation number; pieces that need a PIC get their
// number from the label server or the label-number service.
bool QVPrintFlow::obtainNumber(QVShipment &shipment, const QVLocalRoad &road)
{
    const auto clients = printFlowClients();
    if (!shouldContainPIC(shipment)) {
        // When no confirmation is wanted, the stock is KIVO 72019 or there is no postage, all
        // three number keys are cleared so that no number left from an earlier piece is printed.
        if (!shouldContainConfirm(shipment) || road.labelType == QVKIVO72019Label || !road.usePostage) {
            for (const QString &key : {QVUSPSShipmentConfirmKey, QVUSPSShipmentPICKey, QVUSPSShipmentRDCKey})
                shipment.removeObjectForKey(key);
            return true;
        }
        shipment.removeObjectForKey(QVUSPSShipmentPICKey);
        shipment.removeObjectForKey(QVUSPSShipmentRDCKey);
        // A test print uses the fixed sample number and asks no server.
        if (road.test) {
            shipment.setObject(QVSampleConfirmNumber, QVUSPSShipmentConfirmKey);
            return true;
        }
        showProgress(QStringLiteral("Generating barcode number"));
        // The label server's PIC is moved into the confirmation key (its first 20 characters, when
        // it is that long) and the PIC key removed, so the piece carries only a confirmation
        // number.
        if (road.numbersFromLabelServer) {
            if (!takeLabelServerNumber(shipment))
                return false;
            storeConfirmNumber(shipment, shipmentText(shipment, QVUSPSShipmentPICKey));
            shipment.removeObjectForKey(QVUSPSShipmentPICKey);
            return true;
        }
        const std::optional<QString> number = clients->confirmNumber(shipment);
        // A number shorter than 20 characters counts as a failure, just as no number does.
        if (number && number->size() >= kConfirmLength) {
            storeConfirmNumber(shipment, *number);
            return true;
        }
        const QVClientError error = clients->labelNumberError();
        // The user is asked about the failure: an answer of 1 prints the piece without a
        // confirmation number, and any other answer stops.
        if (confirmErrorHasOccurred(error.code, error.description) != 1) {
            stopAfterQuestion(error);
            return false;
        }
        showProgress(QStringLiteral("Preparing mailpiece"));
        return true;
    }
    // A test print of a PIC piece asks for no number and keeps whatever number keys the shipment
    // already holds.
    if (road.test)
        return true;
    if (road.numbersFromLabelServer) {
        showProgress(QStringLiteral("Generating shipping label"));
        return takeLabelServerNumber(shipment);
    }
    showProgress(QStringLiteral("Generating barcode number"));
    QVariantMap response;
    // Priority Mail Express and other domestic pieces use separate requests; the reply map they
    // fill is copied onto the shipment only after a number came back.
    const std::optional<QString> number = isExpressMail(shipment) ? clients->expressLabelNumber(&response, shipment)
                                                                  : clients->domesticLabelNumber(&response, shipment);
    if (!number) {
        reportClientError(clients->labelNumberError());
        return false;
    }
    takeValuesFromLNSResponseDict(shipment, response);
    return true;
}

// ---- Postage, log and layout ---------------------------------------------------------------

bool QVPrintFlow::buyPostageAndLog(QVShipment &shipment, const QVLocalRoad &road)
{
    // Buys only when postage is used and no indicium is stored yet, so a shipment that already
    // holds indicium data is not bought for again. The piece is logged even when no postage is
    // used.
    const auto clients = printFlowClients();
    if (road.usePostage && !indiciumData(shipment)) {
        showProgress(QStringLiteral("Generating PC Postage"));
        const std::optional<QByteArray> bytes = clients->indiciumDataWithShipment(shipment);
        if (!bytes) {
            reportClientError(clients->postageError());
            return false;
        }
        setIndiciumData(shipment, bytes);
    }
    // The postage is paid: the piece is logged before anything can fail,
    // and prints only with its entry logged or kept for the log. The entry's
    // log write ends its purchase record; a piece the log refused keeps it,
    // and is logged when the journal is settled.
    return logPaidPiece(shipment);
}

// Runs before anything is bought, so each failure says that nothing was bought. Pieces without
// postage have no indicium and always pass.
bool QVPrintFlow::canDrawIndicium(QVShipment &shipment, const QVLocalRoad &road)
{
    if (!road.usePostage)
        return true;
    const QString nothingBought = QStringLiteral("Nothing was bought.");
    QString error;
    // Parsing the sample barcode data proves that the barcode library works; when
    // pdf417LibraryFailure names a cause, the message says how to install the library.
    if (!QVVectorBarcode::initWithData(QVBarcodeView::sampleBarcodeData(), &error)) {
        const QString library = pdf417LibraryFailure();
        printingErrorHasOccurred(
            QString(QLatin1String("")),
            library.isEmpty()
                ? QStringLiteral("The indicium's barcode cannot be drawn (%1). %2").arg(error, nothingBought)
                : QStringLiteral("The barcode library libzint, which draws the indicium's barcode, cannot be loaded: "
                                 "%1. Install libzint (the Debian package of the zint library) and print again. %2")
                      .arg(library, nothingBought));
        return false;
    }
    // Thermal labels draw the indicium without the PDF step, so the PDF reader is not needed for
    // them.
    if (isZebra(road.labelType) && !road.envelope)
        return true;
    // The indicium goes through a PDF to its picture: the PDF reader must be
    // there, and the sample indicium drawn.
    if (!makePdfDocumentReader(&error)) {
        printingErrorHasOccurred(QString(QLatin1String("")),
                                 QStringLiteral("The PDF reader that turns the indicium into its picture cannot be "
                                                "loaded: %1. %2")
                                     .arg(error, nothingBought));
        return false;
    }
    // A full sample draw through fakeIndiciumForShipment, which calls no server, checks that the
    // PDF is written and read back.
    if (fakeIndiciumForShipment(shipment, road.stealth, road.envelope).isNull()) {
        printingErrorHasOccurred(QString(QLatin1String("")),
                                 QStringLiteral("The indicium cannot be drawn: its PDF could not be written or read. "
                                                "%1")
                                     .arg(nothingBought));
        return false;
    }
    return true;
}

bool QVPrintFlow::printLayout(const std::shared_ptr<QVShipment> &shipment, const QVLocalRoad &road)
{
    // Outside a test, postage is bought and the piece logged before any layout is drawn, so every
    // later failure here is reported as a paid or logged piece that was not printed.
    const bool test = road.test;
    if (!test && !buyPostageAndLog(*shipment, road))
        return false;
    const QString drawFailure =
        QStringLiteral("The postage was bought and the piece logged, but its indicium could not be drawn. %1")
            .arg(QVPrintAgainFromLogSentence);

    if (isZebra(road.labelType) && !road.envelope) {
        const std::unique_ptr<QVEPL2LabelController> label =
            QVEPL2LabelController::epl2ControllerWithShipment(*shipment);
        if (road.usePostage) {
            // A test uses the sample barcode data; a real print uses the indicium stored by
            // buyPostageAndLog just above.
            const std::optional<QByteArray> bytes =
                test ? std::optional<QByteArray>(QVBarcodeView::sampleBarcodeData()) : indiciumData(*shipment);
            if (!label->setIndiciumWithShipment(*shipment, bytes, road.stealth, test)) {
                notPrinted(*this, *shipment, road, drawFailure);
                return false;
            }
        }
        // Test labels are marked not to be mailed.
        if (test)
            label->voidDoNotMail();
        const ZebraWriteOutcome outcome = label->printLabel();
        // Only Sent counts as printed. Cancelled passes cancelled to notPrinted, so the user, who
        // gave up at the printer, is told nothing more.
        if (outcome == ZebraWriteOutcome::Sent)
            return true;
        notPrinted(*this, *shipment, road,
                   road.test ? QStringLiteral("The label could not be sent to the Zebra printer.")
                             : loggedPieceNotPrinted(road, QStringLiteral("label"),
                                                     QStringLiteral("The label could not be sent to the Zebra "
                                                                    "printer.")),
                   outcome == ZebraWriteOutcome::Cancelled);
        return false;
    }

    QVLayoutImage indicium;
    if (road.usePostage) {
        // In a test both choices draw with the sample flag set and ask no server; outside a test
        // sample is false and the stored indicium bought by buyPostageAndLog is drawn.
        const bool fake = test && (road.envelope || isKIVOStock(road.labelType));
        const bool sample = test && !fake;
        indicium = fake ? fakeIndiciumForShipment(*shipment, road.stealth, road.envelope)
                        : pictureOfPDF(indiciumPDFDataWithShipment(*shipment, road.stealth, sample, road.envelope));
        if (indicium.isNull()) {
            notPrinted(*this, *shipment, road,
                       test ? QStringLiteral("The sample indicium could not be drawn.") : drawFailure);
            return false;
        }
    }
    // Envelopes, the KIVO sheet stocks and everything else (plain paper and KIVO 8836105) each
    // have their own controller. Each controller draws a void mark in tests, takes the indicium,
    // prints with m_pendingPDF and gives its printing error as the reason.
    bool printed = false;
    QString reason;
    if (road.envelope) {
        const auto envelope = QVEnvelopeController::envelopeControllerWithShipment(shipment);
        envelope->drawVoid(test);
        envelope->setIndicium(indicium);
        printed = envelope->printLabelWithPrintInfoExtras(m_pendingPDF);
        reason = envelope->printError();
    } else if (isKIVOStock(road.labelType)) {
        const auto label = QVKIVOLabelController::KIVOControllerWithShipment(shipment);
        label->drawVoid(test);
        label->setIndicium(indicium);
        printed = label->printLabelWithPrintInfoExtras(m_pendingPDF);
        reason = label->printError();
    } else {
        const auto label = QVPlainPaperLabelController::plainPaperControllerWithShipment(shipment);
        label->setLabelType(road.labelType);
        label->drawVoid(test);
        label->setIndicium(indicium);
        label->setTestPrint(test);
        printed = label->printLabelWithPrintInfoExtras(m_pendingPDF);
        reason = label->printError();
    }
    if (!printed)
        notPrinted(*this, *shipment, road, loggedPieceNotPrinted(road, QStringLiteral("label"), reason));
    return printed;
}

bool QVPrintFlow::printLocalIndicium(const std::shared_ptr<QVShipment> &shipment, const QVLocalRoad &road)
{
    if (!hasLocalLayout(road.labelType, road.envelope)) {
        // Nothing would be printed: nothing is asked of any server either.
        printingErrorHasOccurred(QString(QLatin1String("")),
                                 QStringLiteral("There is no label layout for the chosen label type. Please change "
                                                "your printer and/or label type."));
        return false;
    }
    // Nothing is asked of any server (and nothing bought) for a piece whose
    // indicium could not be drawn.
    if (!road.test && !canDrawIndicium(*shipment, road))
        return false;
    // The customs form is obtained first, so a refused form stops Print before any number is taken
    // or postage bought. The form itself prints last, after the label, and only when every earlier
    // step succeeded.
    CustomsPrint customs;
    if (!obtainCustomsForm(*shipment, road.test, customs) || !obtainNumber(*shipment, road) ||
        !printLayout(shipment, road))
        return false;
    return printCustomsForm(*shipment, customs, road);
}

} // namespace tolvane
