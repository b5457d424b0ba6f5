/*
 * Prints a shipping label on the maker's stock. A controller starts blank, is filled from a
 * shipment with its top custom field synced, and is printed through a print operation. That
 * operation is built from the stock's settings, the driver's density and tray, and the caller's
 * extras. The outcome of the last print, or the reason none was sent, is kept in m_printError.
 */
#include "printing/layouts/QVKIVOLabelController.h"

#include "printing/QVPrintOperation.h"
#include "printing/layouts/QVLabelFitting.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "printing/thermal/KIVONewTagwright.h"
#include "rates/QVShipmentLabelFields.h"

namespace tolvane {

QVKIVOLabelController::QVKIVOLabelController() : QVKIVOLabelController(labelTypeFromPrinterSetup()) {}

QVKIVOLabelController::QVKIVOLabelController(const QString &labelType) : QVKIVOLabelLayout(Role::Print, labelType) {}

// Clears every field the layout fills, so nothing from an earlier shipment remains. Only the "Top"
// custom field is cleared because the layout honours no other location.
void QVKIVOLabelController::blank()
{
    setToAddressString(QString());
    setFromAddressString(QString());
    setCustomFieldString(QString(), QStringLiteral("Top"));
    setEServiceTextString(QString());
    setEServicePICString(QString());
    setEServiceBarcodeString(QString());
    setRDCString(QString());
    setElectronicRateApprovedString(QString());
    setIndicium(QVLayoutImage());
    setPostNetImage(QVLayoutImage());
    drawVoid(false);
}

std::unique_ptr<QVKIVOLabelController> QVKIVOLabelController::blankKIVOController()
{
    auto controller = std::make_unique<QVKIVOLabelController>();
    controller->blank();
    return controller;
}

std::unique_ptr<QVKIVOLabelController>
QVKIVOLabelController::KIVOControllerWithShipment(std::shared_ptr<QVShipment> shipment)
{
    // Blank first, then fill. fillFromShipment leaves the custom field alone, so syncCustomFields
    // must follow it.
    auto controller = blankKIVOController();
    controller->fillFromShipment(std::move(shipment));
    controller->syncCustomFields();
    return controller;
}

void QVKIVOLabelController::syncCustomFields()
{
    if (m_shipment)
        setCustomFieldString(stringForTopCustomField(*m_shipment), QStringLiteral("Top"));
}

PrintInfo QVKIVOLabelController::kivoPrintInfo() const
{
    PrintInfo info;
    // With no queue named for this stock, the printer name is empty.
    info.printerName = QVPrinterSetupController::sharedController()
                           ->printerNameForPrinterType(QVKIVOTagwrightPrinter, m_labelType, QString())
                           .value_or(QString());
    // An unknown type gets an empty paper name and a 0 x 0 size from the stock table.
    info.paperName = paperNameForLabelType(m_labelType);
    info.paperSize = paperSizeForLabelType(m_labelType);
    info.leftMargin = info.rightMargin = info.topMargin = info.bottomMargin = 0;
    info.horizontallyCentered = info.verticallyCentered = false;
    info.orientation = PrintInfo::Orientation::Landscape;
    info.horizontalPagination = info.verticalPagination = PrintInfo::Pagination::Clip;
    info.allPages = false;
    info.firstPage = 1;
    info.lastPage = 1;
    info.copies = 1;
    info.scalingFactor = 1.0;
    return info;
}

PrintInfo QVKIVOLabelController::printInfoWithExtras(const QVariantMap &extras) const
{
    PrintInfo info = kivoPrintInfo();
    QString tray;
    if (KIVONewTagwright::isDualSwift(info.printerName)) {
        const QVariant stored =
            QVPrinterSetupController::sharedController()->kivoSetting(m_labelType, QStringLiteral("tray"));
        // Only a two-roll printer gets a tray. A stored value equal to KIVOPaperTrayLeft picks
        // "Left"; anything else, an absent setting included, picks "Right".
        tray = stored.toString() == KIVOPaperTrayLeft ? QStringLiteral("Left") : QStringLiteral("Right");
    }
    KIVONewTagwright::printInfoForPrintInfo(info, tray, kivoDensityForLabelType(m_labelType));
    // Extras are applied last, on top of the stock and driver settings.
    return ::printInfoWithExtras(info, extras);
}

bool QVKIVOLabelController::printLabelWithPrintInfoExtras(const QVariantMap &extras)
{
    // A stock without a layout has nothing to print: no empty page is sent.
    if (!hasLayout()) {
        m_printError = QStringLiteral("There is no label layout for the label type %1.").arg(m_labelType);
        return false;
    }
    QVPrintOperation operation(labelView(), printInfoWithExtras(extras));
    operation.setJobTitle(QVLabelPrintJobTitle);
    const bool printed = operation.runOperation();
    // A successful run clears any error left by an earlier print.
    m_printError = printed ? QString() : operation.errorString();
    return printed;
}

} // namespace tolvane
