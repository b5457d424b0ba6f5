/*
 * Builds the preview window for a maker's label stock. It maps a label type to its window form and
 * back, loads the base layout for that type, then lays a full-size picture view under the form's
 * fields. The factory picks the type, builds the controller from the form's name and fills it from
 * the shipment. After that, every user-defaults change re-runs readFromDefaults, which lays out
 * the addresses and the four-state barcode again and posts the layout-changed notification.
 */
#include "printing/layouts/QVKIVO51207PreviewController.h"

#include "barcodes/imaging/QVUSPS4CBView.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/layouts/QVPlainPaperLabelController.h"
#include "printing/setup/QVPrinterTypes.h"
#include "rates/QVShipmentUSPS.h"

namespace tolvane {

namespace {

const QList<QPair<QString, QString>> &windowNibs()
{
    static const QList<QPair<QString, QString>> table = {
        {QVKIVO51207Label, QStringLiteral("Kivo51207Label")},
        {QVKIVO51204Label, QStringLiteral("Kivo51204Label")},
        {QVKIVO51203Label, QStringLiteral("Kivo51203Label")},
        {QVKIVO72019Label, QStringLiteral("Kivo72019Label")},
    };
    return table;
}

// Reverse lookup in the same table. An unknown name gives an empty type, for which the base
// constructor loads no form, so the controller has no layout and windowDidLoad returns at once.
QString labelTypeForNibName(const QString &nibName)
{
    for (const auto &[labelType, nib] : windowNibs()) {
        if (nib == nibName)
            return labelType;
    }
    return QString();
}

} // namespace

QVKIVO51207PreviewController::QVKIVO51207PreviewController(const QString &nibName)
    : QVKIVOLabelLayout(Role::Preview, labelTypeForNibName(nibName))
{
    windowDidLoad();
}

// Ends the defaults subscription, whose callback holds this, before the controller is taken apart.
QVKIVO51207PreviewController::~QVKIVO51207PreviewController() { m_defaultsObserver.reset(); }

QString QVKIVO51207PreviewController::nibNameForLabelType(const QString &labelType)
{
    for (const auto &[type, nib] : windowNibs()) {
        if (type == labelType)
            return nib;
    }
    return QString();
}

std::unique_ptr<QVKIVO51207PreviewController>
QVKIVO51207PreviewController::kivo51207PreviewControllerWithShipment(std::shared_ptr<QVShipment> shipment)
{
    QString labelType = labelTypeFromPrinterSetup();
    // Only types starting with QVKIVO have a form here. Anything else from the set-up falls back
    // to the stored printer-label default, which may itself have no form.
    if (!labelType.startsWith(QLatin1String("QVKIVO")))
        labelType = UserDefaults::standardUserDefaults().stringForKey(QVPrinterLabelKey);
    auto controller = std::make_unique<QVKIVO51207PreviewController>(nibNameForLabelType(labelType));
    controller->setLabelType(labelType);
    controller->fillFromShipment(std::move(shipment));
    return controller;
}

void QVKIVO51207PreviewController::windowDidLoad()
{
    if (!hasLayout())
        return;
    // The picture view spans the whole window and is lowered beneath the form's fields, so a
    // ready-made label shows behind them.
    m_labelImageView = new QVImageView(m_window.get());
    m_labelImageView->setObjectName(QStringLiteral("labelImageView"));
    m_labelImageView->setGeometry(m_window->rect());
    m_labelImageView->setScaling(QVImageView::Scaling::None);
    m_labelImageView->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_labelImageView->lower();
    m_defaultsObserver = NotificationCenter::defaultCenter().addObserver(
        NSUserDefaultsDidChangeNotification, [this](const Notification &) { readFromDefaults(); });
}

void QVKIVO51207PreviewController::setLabelImage(const QVLayoutImage &image)
{
    if (m_labelImageView)
        m_labelImageView->setImage(image);
}

void QVKIVO51207PreviewController::readFromDefaults()
{
    // Only the address and barcode fields are redone here; the e-service fields keep what
    // fillFromShipment set. The notification is posted even when there is no shipment.
    if (m_shipment) {
        const QVShipment &s = *m_shipment;
        setToAddressString(s.toAddress().formattedAddress());
        setFromAddressString(returnAddressText(s));
        const QString confirm = shipmentText(s, QVUSPSShipmentConfirmKey);
        if (m_labelType != QVKIVO72019Label && !confirm.isEmpty())
            setConfirmNumber(QVUSPS4CBView::intelligentMailBarcodeText(confirm, s.toAddress()));
    }
    NotificationCenter::defaultCenter().post(QVLabelLayoutDidChangeNotification, NotificationObject(this));
}

} // namespace tolvane
