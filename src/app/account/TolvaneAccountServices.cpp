/*
 * Supplies the real objects behind the account windows' host and correction-printing interfaces,
 * and the functions that register and fetch them. The host forwards progress, status, wizard and
 * web-page requests to the print-flow host and ends the program through requestProgramExit.
 * Correction printing first picks a road from the stored label and printer types. It then either
 * builds an EPL2 label or draws a dollar indicium view and places it on an empty plain-paper or
 * label-stock layout.
 */
#include "app/account/TolvaneAccountServices.h"

#include "barcodes/indicia/QVBarcodeView.h"
#include "barcodes/indicia/QVDollarIndiciumView.h"
#include "barcodes/indicia/QVVectorBarcode.h"
#include "model/NumericFormatters.h"
#include "model/QVShipment.h"
#include "platform/ProgramExit.h"
#include "platform/ServiceSlot.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/flow/QVPrintFlowServices.h"
#include "printing/layouts/QVKIVOLabelController.h"
#include "printing/layouts/QVLayoutViews.h"
#include "printing/layouts/QVPlainPaperLabelController.h"
#include "printing/setup/QVPrinterTypes.h"
#include "printing/thermal/QVEPL2LabelController.h"

#include <QCoreApplication>
#include <QTimer>

using namespace tolvane;

void TolvaneAccountHost::performLater(std::function<void()> work)
{
    // A zero-delay single shot runs the work on a later pass of the event loop. With the
    // application object as context, the work is dropped if that object is gone.
    QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
}

void ApplicationAccountHost::setProgressTextString(const QString &text)
{
    printFlowHost()->setProgressTextString(text);
}

void ApplicationAccountHost::hideProgressPanel() { printFlowHost()->hideProgressPanel(); }

void ApplicationAccountHost::refreshTolvaneStatus() { printFlowHost()->refreshTolvaneStatus(); }

void ApplicationAccountHost::showTolvaneWizard() { printFlowHost()->showTolvaneWizard(); }

void ApplicationAccountHost::terminate()
{
    // The loop ends once the modal session that asked for it has closed.
    requestProgramExit(0);
}

void ApplicationAccountHost::launchURL(const QUrl &url) { printFlowHost()->launchURL(url); }

CorrectionRoad correctionRoadForPrinter(const QString &labelType, const QString &printerType)
{
    // Plain-paper labels, and every label on the Tagwright printer, take an indicium layout; a
    // plain-paper label on any printer gives PlainPaperIndicium. This test comes before the Zebra
    // one, so an EPL2 label on the Tagwright printer gives LabelPrinterIndicium, not Zebra.
    if (labelType == QVPlainPaperLabel || printerType == QVKIVOTagwrightPrinter) {
        if (labelType == QVPlainPaperLabel || labelType == QVKIVO8836105Label)
            return CorrectionRoad::PlainPaperIndicium;
        return CorrectionRoad::LabelPrinterIndicium;
    }
    // Elsewhere, EPL2 and ZPLII labels print on the Zebra road; every other combination gives
    // None.
    if (labelType == QVEPL2Label || labelType == QVZPLIILabel)
        return CorrectionRoad::Zebra;
    return CorrectionRoad::None;
}

CorrectionRoad currentCorrectionRoad()
{
    // Both keys are read on each call, so a printer change takes effect at the next correction.
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    return correctionRoadForPrinter(defaults.stringForKey(QVPrinterLabelKey), defaults.stringForKey(QVPrinterTypeKey));
}

namespace {

// Puts the drawn indicium on an empty layout of the road and prints it.
bool printIndiciumImage(CorrectionRoad road, const QVLayoutImage &image)
{
    // Every road other than PlainPaperIndicium, which here means LabelPrinterIndicium, uses the
    // blank KIVO layout.
    if (road == CorrectionRoad::PlainPaperIndicium) {
        const std::unique_ptr<QVPlainPaperLabelController> layout =
            QVPlainPaperLabelController::blankPlainPaperController();
        layout->setIndicium(image);
        return layout->printLabelWithPrintInfoExtras();
    }
    const std::unique_ptr<QVKIVOLabelController> layout = QVKIVOLabelController::blankKIVOController();
    layout->setIndicium(image);
    return layout->printLabelWithPrintInfoExtras();
}

} // namespace

QByteArray LayoutCorrectionPrinting::sampleIndiciumData() { return QVBarcodeView::sampleBarcodeData(); }

bool LayoutCorrectionPrinting::printPostageCorrection(CorrectionRoad road, const CorrectionIndicium &indicium,
                                                      const QVShipment &record, bool sample)
{
    switch (road) {
    case CorrectionRoad::None:
        return false;
    case CorrectionRoad::Zebra: {
        const std::unique_ptr<QVEPL2LabelController> label =
            QVEPL2LabelController::epl2ControllerForPostageCorrectionShipment(record, indicium.indiciumData, sample);
        // A null controller, or any outcome but Sent, counts as not printed.
        return label && label->printLabel() == ZebraWriteOutcome::Sent;
    }
    case CorrectionRoad::PlainPaperIndicium:
    case CorrectionRoad::LabelPrinterIndicium:
        break;
    }
    QVDollarIndiciumView view;
    view.setPostageClass(indicium.postageClass);
    view.setDollarAmount(indicium.dollarAmount);
    view.setMailedFrom(indicium.mailedFrom);
    view.setMeterID(indicium.meterID);
    // A test print draws only the texts. A real one adds the barcode drawn from the indicium data,
    // the date and the web line, with the void barcode turned off.
    if (indicium.real) {
        // Postage is never printed without its symbol.
        std::shared_ptr<const QVVectorBarcode> barcode = QVVectorBarcode::initWithData(indicium.indiciumData);
        // Data that gives no barcode ends here, before any layout is printed.
        if (!barcode)
            return false;
        view.setBarcode(std::move(barcode));
        view.setDrawVoidBarcode(false);
        view.setDate(indicium.date);
        view.setTolvaneDotCom(indicium.webLine);
    }
    return printIndiciumImage(road, QVLayoutImage::fromView(&view));
}

bool LayoutCorrectionPrinting::printDateCorrection(CorrectionRoad road, const QDate &date, const QString &mailedFrom)
{
    switch (road) {
    case CorrectionRoad::None:
        return false;
    case CorrectionRoad::Zebra: {
        // The Zebra label takes a date-time, here the chosen date at 12:00.
        const std::unique_ptr<QVEPL2LabelController> label =
            QVEPL2LabelController::epl2ControllerForDateCorrectionDate(QDateTime(date, QTime(12, 0)), mailedFrom);
        return label && label->printLabel() == ZebraWriteOutcome::Sent;
    }
    case CorrectionRoad::PlainPaperIndicium:
    case CorrectionRoad::LabelPrinterIndicium:
        break;
    }
    // The view comes ready-made for the date. Only the mailed-from line is added before it is
    // placed on a layout the same way as a postage correction.
    const std::unique_ptr<QVDollarIndiciumView> view = QVDollarIndiciumView::dateCorrectionViewForDate(date);
    view->setMailedFrom(mailedFrom);
    return printIndiciumImage(road, QVLayoutImage::fromView(view.get()));
}

namespace {
using HostSlot = ServiceSlot<TolvaneAccountHost, ApplicationAccountHost>;
using PrintingSlot = ServiceSlot<TolvaneCorrectionPrinting, LayoutCorrectionPrinting>;
} // namespace

void setTolvaneAccountHost(std::shared_ptr<TolvaneAccountHost> host)
{
    // Replaces the object held by the process-wide slot; tolvaneAccountHost returns whatever the
    // slot currently reports.
    HostSlot::shared().registered = std::move(host);
}

std::shared_ptr<TolvaneAccountHost> tolvaneAccountHost() { return HostSlot::shared().current(); }

void setCorrectionPrinting(std::shared_ptr<TolvaneCorrectionPrinting> printing)
{
    PrintingSlot::shared().registered = std::move(printing);
}

std::shared_ptr<TolvaneCorrectionPrinting> correctionPrinting() { return PrintingSlot::shared().current(); }

QString dollarText(const Decimal &amount)
{
    // The formatter gives only the number; the dollar sign is added here.
    return QStringLiteral("$") + twoDigitDollarFormatter().stringFromNumber(amount);
}
