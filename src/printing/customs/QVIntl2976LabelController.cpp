/*
 * Builds the CN 22 controller on the 2976-A base without loading the base's layout. The
 * constructor sets up the Intl2976 form inside a QVIntl2976View, hands its outlets to
 * windowDidLoad and keeps the two views this form adds. The factory fills the form through the
 * base's setters, then restyles the second address copies and picks the label and lower-part
 * pictures from the rate class and piece size. Printing reads the printer label default on every
 * call to choose between the plain-paper page and the 4 x 6 view.
 */
#include "printing/customs/QVIntl2976LabelController.h"

#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/customs/QVIntl2976View.h"
#include "printing/layouts/QVLabelFitting.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "printing/thermal/KIVONewTagwright.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClassNames.h"

#include "ui_Intl2976.h"

namespace tolvane {

namespace {

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// True only when the chosen printer label is exactly the 8836105 stock; any other or unset label
// means plain paper.
bool onFourBySixStock() { return defaults().stringForKey(QVPrinterLabelKey) == QVKIVO8836105Label; }

QFont helvetica(qreal size)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(size);
    return font;
}

} // namespace

// NoLayout keeps the base from loading its own form; windowDidLoad then takes ownership of the
// view, and the raw outlet pointers kept here point into it, so they live as long as the
// controller.
QVIntl2976LabelController::QVIntl2976LabelController() : QVIntl2976ALabelController(NoLayout())
{
    auto view = std::make_unique<QVIntl2976View>();
    Ui::Intl2976 form;
    form.setupUi(view.get());
    m_mailingRecordImageView = form.mailingRecordImageView;
    m_fourBySixLabelView = form.fourBySixLabelView;
    const Outlets outlets = outletsOf(form, view.get());
    windowDidLoad(std::move(view), outlets);
    // The mailing-record picture keeps its own size and sits at the top-left corner instead of
    // being scaled into the view.
    m_mailingRecordImageView->setScaling(QVImageView::Scaling::None);
    m_mailingRecordImageView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Only First-Class Mail International and Priority Mail International give names. For Priority the
// size picks the outline, and any size other than the three flat-rate ones gets the generic
// Priority outline. Example: a padded flat-rate envelope has its own outline but shares the small
// box's lower picture.
QPair<QString, QString> QVIntl2976LabelController::imageNamesForShipment(const QVShipment &shipment)
{
    const QString rateClass = shipmentText(shipment, QVUSPSShipmentRateClassKey);
    if (rateClass == QVUSPSIntlFirstClassMailIntl)
        return {QStringLiteral("cn22_firstclassinternational-outline"), QStringLiteral("cn22_fmi_bottom")};
    if (rateClass != QVUSPSIntlPriorityMailIntl)
        return {};
    const QString size = shipmentText(shipment, QVUSPSShipmentSizeKey);
    if (size == QVUSPSSmallFlatRateBoxSize)
        return {QStringLiteral("cn22_prioritymailflatrate-smallbox-outline"),
                QStringLiteral("cn22_pmi-flatrate_bottom-smallbox")};
    if (size == QVUSPSFlatRatePaddedEnvelopeSize)
        return {QStringLiteral("cn22_prioritymailflatratepadded-envelope-outline"),
                QStringLiteral("cn22_pmi-flatrate_bottom-smallbox")};
    if (size == QVUSPSFlatRateEnvelopeSize)
        return {QStringLiteral("cn22_prioritymailflatrate-envelope-outline"),
                QStringLiteral("cn22_pmi-flatrate_bottom")};
    return {QStringLiteral("cn22_prioritymail_international"), QStringLiteral("cn22_pmi-flatrate_bottom-smallbox")};
}

std::unique_ptr<QVIntl2976LabelController>
QVIntl2976LabelController::intl2976ControllerWithShipment(std::shared_ptr<QVShipment> shipment)
{
    auto controller = std::make_unique<QVIntl2976LabelController>();
    // A null shipment gives the unfilled form, with no shipment set and no pictures.
    if (!shipment)
        return controller;
    controller->setShipment(shipment);
    controller->setValuesWithShipment(*shipment);
    controller->setToAddressString(shipment->toAddress().formattedAddress());
    // The return address gets a last line "US", so it ends with a country line like the delivery
    // address.
    controller->setFromAddressString(shipment->fromAddress().formattedAddress() + QStringLiteral("\nUS"));

    const Outlets &outlets = controller->outlets();
    // This runs after the address setters and overrides the fitted fonts of the second copies.
    // Setting the text again as plain text drops formatting by line, such as the bold country
    // line, so each copy is in one font.
    outlets.fromAddress2->setFont(helvetica(7));
    outlets.fromAddress2->setPlainText(outlets.fromAddress2->text());
    outlets.toAddress2->setFont(helvetica(8));
    outlets.toAddress2->setPlainText(outlets.toAddress2->text());

    // An empty name clears the picture instead of looking up a resource with no name.
    const auto [label, lower] = imageNamesForShipment(*shipment);
    controller->setLabelImage(label.isEmpty() ? QVLayoutImage() : QVLayoutImage::named(label));
    controller->setMailingRecordImage(lower.isEmpty() ? QVLayoutImage() : QVLayoutImage::named(lower));
    return controller;
}

void QVIntl2976LabelController::setStringsWithDictionary(const QVariantMap &values)
{
    // The CN 22 has no boxes for returned goods or merchandise (the
    // dictionary's "retgood" and "merch"): "Other" with the words.
    QVariantMap copy = values;
    // Returned goods win when both keys are present. The caller's keys all stay; only "other" and
    // its words are added, replacing any values they had.
    if (values.contains(QStringLiteral("retgood"))) {
        copy.insert(QStringLiteral("other"), QStringLiteral("X"));
        copy.insert(QStringLiteral("otherDescription"), QStringLiteral("returned goods"));
    } else if (values.contains(QStringLiteral("merch"))) {
        copy.insert(QStringLiteral("other"), QStringLiteral("X"));
        copy.insert(QStringLiteral("otherDescription"), QStringLiteral("merchandise"));
    }
    QVIntl2976ALabelController::setStringsWithDictionary(copy);
}

QString QVIntl2976LabelController::printInfoKey() const
{
    return defaults().boolForKey(QVOverrideFCMIPrintInfoKey) ? QVFCMIPrintInfoKey : QVPlainPaperPrintInfoKey;
}

PrintInfo QVIntl2976LabelController::printInfo() const
{
    const auto setup = QVPrinterSetupController::sharedController();
    // With the override key on, even 8836105 stock gets the plain-paper settings.
    if (!defaults().boolForKey(QVOverrideFCMIPrintInfoKey) && onFourBySixStock()) {
        PrintInfo info;
        // The printer name is empty when the set-up has no printer for this stock. The fixed
        // settings, with the stock's density, go through the label printer's helper before they
        // are returned.
        info.printerName =
            setup->printerNameForPrinterType(QVKIVOTagwrightPrinter, QVKIVO8836105Label, QString()).value_or(QString());
        info.paperName = QStringLiteral("8836105_4_in_x_6_in");
        info.paperSize = QSizeF(296, 452);
        info.leftMargin = info.rightMargin = info.topMargin = 0;
        info.bottomMargin = -5.76;
        info.orientation = PrintInfo::Orientation::Landscape;
        info.horizontalPagination = info.verticalPagination = PrintInfo::Pagination::Clip;
        info.horizontallyCentered = info.verticallyCentered = true;
        info.scalingFactor = 0.9;
        KIVONewTagwright::printInfoForPrintInfo(info, QString(), kivoDensityForLabelType(QVKIVO8836105Label));
        return info;
    }
    // Only the left margin and the orientation are forced; every other setting comes from the
    // printer set-up for the key.
    PrintInfo info = setup->plainPaperPrintInfoForKey(printInfoKey());
    info.leftMargin = 0;
    info.orientation = PrintInfo::Orientation::Portrait;
    return info;
}

QWidget *QVIntl2976LabelController::printView() const
{
    // Chosen by the stock alone; the override key that printInfo() checks plays no part here.
    return onFourBySixStock() ? m_fourBySixLabelView : labelView();
}

void QVIntl2976LabelController::setLabelImage(const QVLayoutImage &image) { outlets().labelImageView->setImage(image); }

void QVIntl2976LabelController::setMailingRecordImage(const QVLayoutImage &image)
{
    m_mailingRecordImageView->setImage(image);
}

// Null when the content view is not a QVIntl2976View; the constructor always makes one.
QVIntl2976View *QVIntl2976LabelController::intl2976View() const { return qobject_cast<QVIntl2976View *>(labelView()); }

} // namespace tolvane
