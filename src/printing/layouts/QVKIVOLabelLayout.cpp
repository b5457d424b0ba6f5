/*
 * Lays out one of four label stocks. The constructor loads the stock's form into a window and
 * copies its widgets into m_outlets. awakeFromNib then records the design frames of the
 * to-address, from-address and top custom field as their homes, and each setter restores its field
 * to that home before fitting new text, so repeated layouts do not drift. fillFromShipment drives
 * the setters from a shipment. The permit picture and the four-state barcode view are created on
 * first need and placed relative to the fitted address. Every setter does nothing when the type
 * had no form.
 */
#include "printing/layouts/QVKIVOLabelLayout.h"

#include "barcodes/imaging/QVCode128View.h"
#include "barcodes/imaging/QVTextField.h"
#include "barcodes/imaging/QVUSPS4CBView.h"
#include "barcodes/imaging/ViewGeometry.h"
#include "barcodes/indicia/QVVoidMailView.h"
#include "barcodes/linear/UCCEAN128Formatting.h"
#include "platform/ArchivedValues.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/layouts/QVLabelFitting.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClass.h"

#include "ui_KIVO51203.h"
#include "ui_KIVO51204.h"
#include "ui_KIVO51207.h"
#include "ui_KIVO72019.h"

#include <QDir>

#include <cmath>

namespace tolvane {

namespace {

// Smallest point sizes the shrinking loops step down to. The return address may go smaller when
// printed than in the preview.
constexpr qreal kToAddressFloor = 6;
constexpr qreal kPrintedFromAddressFloor = 5;
constexpr qreal kPreviewFromAddressFloor = 8;
constexpr qreal kCustomFieldFloor = 6;
// Side of the square permit picture, and the space between the to-address and the four-state
// barcode, both in points.
constexpr qreal kPermitImageSide = 72;
constexpr qreal kOnecodeGap = 3;

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

QFont helvetica(qreal size)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(size);
    return font;
}

// Paper sizes are width by height in points. The 72019 stock has no paper name.
struct Stock {
    QString labelType;
    QString paperName;
    QSizeF paperSize;
};

const QList<Stock> &stocks()
{
    static const QList<Stock> table = {
        {QVKIVO51207Label, QStringLiteral("51207_PC_Postage_EPS"), {167, 756}},
        {QVKIVO51204Label, QStringLiteral("51204_PC_Postage_2-Part"), {167, 540}},
        {QVKIVO51203Label, QStringLiteral("51203_PC_Postage_3-Part"), {162, 504}},
        {QVKIVO72019Label, QString(), {167, 539}},
    };
    return table;
}

// Builds the form into the window, which then owns its widgets, and keeps plain pointers to them.
// The Form object itself goes away on return.
template <class Form> void loadForm(QWidget *window, QVKIVOLabelLayout::Outlets &outlets)
{
    Form form;
    form.setupUi(window);
    outlets.superContent = window;
    outlets.fromAddress = form.fromAddress;
    outlets.toAddress = form.toAddress;
    outlets.topCustomField = form.topCustomField;
    outlets.returnAddressImage = form.returnAddressImage;
    outlets.postnetImage = form.postnetImage;
    outlets.indiciumImage = form.indiciumImage;
    outlets.eServiceText = form.eServiceText;
    outlets.eServicePIC = form.eServicePIC;
    outlets.rdcField = form.rdcField;
    outlets.electronicRateText = form.electronicRateText;
    outlets.eServiceBarcode = form.eServiceBarcode;
    outlets.blackBarTop = form.blackBarTop;
    outlets.blackBarBottom = form.blackBarBottom;
    outlets.voidView = form.voidView;
}

// Fits the field to its text inside the frame (shrinking down to the floor)
// and centres it there: inset by half the spare room (never negative),
// rounded to whole points.
qreal fitAndCentre(QVAddressField *field, const QRectF &frame, const QFont &font, qreal floor,
                   const std::function<void(qreal)> &build)
{
    const qreal size = fitAddressField(field, frame, font.pointSizeF(), floor, build);
    const QSizeF fitted = frameOf(field).size();
    // Example: a 200 x 100 frame and a 180 x 60 fitted field give dx 10 and dy 20, so the field
    // sits at (x+10, y+20) with its 180 x 60 size. A field still too big at the floor gets dx or
    // dy 0 and takes the frame's edge.
    const qreal dx = std::max(0.0, (frame.width() - fitted.width()) / 2);
    const qreal dy = std::max(0.0, (frame.height() - fitted.height()) / 2);
    const QRectF centred = frame.adjusted(dx, dy, -dx, -dy);
    setFrame(field,
             QRectF(std::round(centred.x()), std::round(centred.y()), std::round(centred.width()),
                    std::round(centred.height())));
    return size;
}

} // namespace

QVKIVOLabelLayout::QVKIVOLabelLayout(Role role, const QString &labelType) : m_role(role), m_labelType(labelType)
{
    auto window = std::make_unique<QWidget>();
    if (labelType == QVKIVO51207Label)
        loadForm<Ui::KIVO51207>(window.get(), m_outlets);
    else if (labelType == QVKIVO51204Label)
        loadForm<Ui::KIVO51204>(window.get(), m_outlets);
    else if (labelType == QVKIVO51203Label)
        loadForm<Ui::KIVO51203>(window.get(), m_outlets);
    else if (labelType == QVKIVO72019Label)
        loadForm<Ui::KIVO72019>(window.get(), m_outlets);
    else
        return;
    // An unknown type returns above with m_window left empty, so there is no layout and
    // awakeFromNib never runs on unset outlets.
    m_window = std::move(window);
    awakeFromNib();
}

QVKIVOLabelLayout::~QVKIVOLabelLayout() = default;

void QVKIVOLabelLayout::awakeFromNib()
{
    // These frames are read before any text is set, so they are the form's design frames that
    // later layouts restore.
    m_toAddressFrame = frameOf(m_outlets.toAddress);
    m_fromAddressFrame = frameOf(m_outlets.fromAddress);
    m_topFieldFrame = frameOf(m_outlets.topCustomField);
    m_outlets.blackBarTop->setScaling(QVImageView::Scaling::AxesIndependently);
    m_outlets.blackBarBottom->setScaling(QVImageView::Scaling::AxesIndependently);
    // The package barcode is lower than on a full-size label.
    m_outlets.eServiceBarcode->setModuleHeight(0.5);
}

QString QVKIVOLabelLayout::paperNameForLabelType(const QString &labelType)
{
    for (const Stock &stock : stocks()) {
        if (stock.labelType == labelType)
            return stock.paperName;
    }
    return QString();
}

QSizeF QVKIVOLabelLayout::paperSizeForLabelType(const QString &labelType)
{
    for (const Stock &stock : stocks()) {
        if (stock.labelType == labelType)
            return stock.paperSize;
    }
    return QSizeF(0, 0);
}

QString QVKIVOLabelLayout::labelTypeFromPrinterSetup()
{
    const auto setup = QVPrinterSetupController::sharedController();
    // labelTypeForEnvelope gets true when the set-up's envelope printer is not the label printer.
    const bool notLabelPrinter = setup->printerTypeForEnvelope(false) != QVKIVOTagwrightPrinter;
    return setup->labelTypeForEnvelope(notLabelPrinter);
}

QString QVKIVOLabelLayout::returnAddressText(const QVShipment &shipment)
{
    QString text = shipment.fromAddress().formattedAddress();
    // A non-domestic shipment's return address ends with a US line.
    if (!shipment.isDomestic())
        text += QStringLiteral("\nUS");
    return text;
}

void QVKIVOLabelLayout::fillFromShipment(std::shared_ptr<QVShipment> shipment)
{
    m_shipment = std::move(shipment);
    // A null shipment is stored but changes no field.
    if (!m_shipment)
        return;
    const QVShipment &s = *m_shipment;
    // Set before the to-address is laid out, because that layout gives an international address
    // the barcode's room.
    m_international = !s.isDomestic();
    setToAddressString(s.toAddress().formattedAddress());
    setFromAddressString(returnAddressText(s));

    const bool on72019 = m_labelType == QVKIVO72019Label;
    if (shouldContainPIC(s)) {
        // A missing tracking number or human-readable text becomes an empty string, which clears
        // the barcode and its rules.
        QString barcode = impbBarcode(s).value_or(QString());
        QString banner = eServiceTextString(s);
        if (on72019) {
            // The narrow stock prints the number without its routing
            // prefix ("420" and the ZIP Code) and the short service name.
            barcode = barcode.mid(8);
            banner =
                QVUSPSRateClass::shortNameForConfirmationService(shipmentText(s, QVUSPSShipmentConfirmationServiceKey));
        }
        setEServiceTextString(banner);
        setEServiceBarcodeString(barcode);
        setEServicePICString(humanReadableBarcodeText(s).value_or(QString()));
        setElectronicRateApprovedString(electronicRateApprovedString(s));
    } else {
        setEServiceTextString(QString());
        setEServiceBarcodeString(QString());
        setEServicePICString(QString());
        setElectronicRateApprovedString(QString());
    }
    // The RDC text and the four-state barcode are set whether or not a PIC is shown. The 72019
    // stock never gets the four-state barcode.
    setRDCString(shipmentText(s, QVUSPSShipmentRDCKey));
    const QString confirm = shipmentText(s, QVUSPSShipmentConfirmKey);
    if (!on72019 && !confirm.isEmpty())
        setConfirmNumber(QVUSPS4CBView::intelligentMailBarcodeText(confirm, s.toAddress()));
}

void QVKIVOLabelLayout::setToAddressString(const QString &text)
{
    if (!hasLayout())
        return;
    QVAddressField *field = m_outlets.toAddress;
    const QString permitPath = defaults().stringForKey(QStringLiteral("kivoPermitImagePath"));
    if (!permitPath.isEmpty()) {
        if (!m_permitImageView) {
            m_permitImageView = new QVImageView(m_outlets.topCustomField->parentWidget());
            m_permitImageView->setObjectName(QStringLiteral("permitImage"));
            m_permitImageView->setAlignment(Qt::AlignTop | Qt::AlignLeft);
            m_permitImageView->setScaling(QVImageView::Scaling::ProportionallyDown);
        }
        const QRectF top = m_topFieldFrame;
        // A 72-point square whose right and bottom edges match those of the top custom field's
        // home frame.
        setFrame(m_permitImageView,
                 QRectF(top.right() - kPermitImageSide, top.bottom() - kPermitImageSide, kPermitImageSide,
                        kPermitImageSide));
        m_permitImageView->setImage(QVLayoutImage::fromFile(QDir::cleanPath(permitPath)));
    }

    setFrame(field, m_toAddressFrame);
    QFont font = field->font();
    // Font choice: the stored default, else Helvetica 12 when printing, else the form's own font
    // in the preview.
    if (const auto stored = fontForDefaultsKey(defaults(), QVToAddressFontKey))
        font = *stored;
    else if (m_role == Role::Print)
        font = helvetica(12);
    field->setFont(font);

    const QString reply = m_shipment && m_shipment->isReplyPostage() ? replyPostageHtml() : QString();
    // Rebuilds the whole field at each trial size: the reply-postage HTML first, then the address
    // on a new line. Only the address run takes the trial size.
    const auto build = [&](qreal size) {
        field->clear();
        QString address = text;
        if (!reply.isEmpty()) {
            field->insertHtml(reply);
            address.prepend(QLatin1Char('\n'));
        }
        field->appendRun(address, fontAtSize(font, size, false), field->textColor());
    };
    // Empty text clears the field and returns before the international change and the barcode
    // move, so neither happens for a blank address.
    if (text.isEmpty()) {
        field->clear();
        m_toAddressSize = 0;
        return;
    }

    if (m_international && m_outlets.postnetImage) {
        // The Intelligent Mail barcode has no place on an international
        // label: the address takes its room. The grown frame is kept as the
        // address's home, so that a later layout finds it again.
        const QRectF barcode = frameOf(m_outlets.postnetImage);
        delete m_outlets.postnetImage;
        m_outlets.postnetImage = nullptr;
        // Example: an address home at y 40, 50 high, and a barcode whose bottom is at 110 give a
        // height of max(50, 70) = 70. The deleted outlet is nulled, so this step runs only once.
        m_toAddressFrame.setHeight(std::max(m_toAddressFrame.height(), barcode.bottom() - m_toAddressFrame.y()));
        setFrame(field, m_toAddressFrame);
    }
    m_toAddressSize = fitAndCentre(field, m_toAddressFrame, font, kToAddressFloor, build);
    // The four-state barcode follows the fitted, centred address, 3 points below it.
    if (m_onecodeView) {
        const QRectF address = frameOf(field);
        setFrame(m_onecodeView,
                 QRectF(QPointF(address.x(), address.bottom() + kOnecodeGap), QVUSPS4CBView::symbolSize()));
    }
}

void QVKIVOLabelLayout::setFromAddressString(const QString &text)
{
    if (!hasLayout())
        return;
    QVAddressField *field = m_outlets.fromAddress;
    setFrame(field, m_fromAddressFrame);
    QFont font = field->font();
    if (const auto stored = fontForDefaultsKey(defaults(), QVFromAddressFontKey))
        font = *stored;
    else if (m_role == Role::Print)
        font = helvetica(9);
    field->setFont(font);
    if (text.isEmpty()) {
        field->clear();
        m_fromAddressSize = 0;
    } else {
        // Unlike the to-address, the return address is put back on its home frame after fitting
        // rather than centred.
        const qreal floor = m_role == Role::Print ? kPrintedFromAddressFloor : kPreviewFromAddressFloor;
        m_fromAddressSize = fitAddressField(field, m_fromAddressFrame, font.pointSizeF(), floor, [&](qreal size) {
            field->clear();
            field->appendRun(text, fontAtSize(font, size, false), field->textColor());
        });
        setFrame(field, m_fromAddressFrame);
    }
    // Runs even for empty text, which clears the picture and moves the field to the picture's x.
    applyReturnAddressPicture(m_outlets.returnAddressImage, field, text);
}

void QVKIVOLabelLayout::setCustomFieldString(const QString &text, const QString &location)
{
    // Only the "Top" location exists on these stocks; any other is ignored.
    if (!hasLayout() || location != QLatin1String("Top"))
        return;
    QVTextField *field = m_outlets.topCustomField;
    setFrame(field, m_topFieldFrame);
    field->setFont(helvetica(10));
    field->setText(text);
    // Uses a fixed Helvetica 10, shrunk by whole points towards the floor when the text overflows.
    // The frame is put back afterwards, so fitting only changes the size.
    if (!text.isEmpty())
        fitTextField(field, m_topFieldFrame, kCustomFieldFloor);
    setFrame(field, m_topFieldFrame);
}

void QVKIVOLabelLayout::setEServiceTextString(const QString &text)
{
    if (hasLayout())
        m_outlets.eServiceText->setText(text);
}

void QVKIVOLabelLayout::setEServicePICString(const QString &text)
{
    if (hasLayout())
        m_outlets.eServicePIC->setText(text);
}

void QVKIVOLabelLayout::setRDCString(const QString &text)
{
    if (hasLayout())
        m_outlets.rdcField->setText(text);
}

void QVKIVOLabelLayout::setElectronicRateApprovedString(const QString &text)
{
    if (hasLayout())
        m_outlets.electronicRateText->setText(text);
}

void QVKIVOLabelLayout::setEServiceBarcodeString(const QString &number)
{
    if (!hasLayout())
        return;
    // The two black rules above and below the barcode show only when there is a number. The number
    // is encoded for the barcode, and an empty one clears it.
    const QVLayoutImage rule = number.isEmpty() ? QVLayoutImage() : QVLayoutImage::named(QStringLiteral("black"));
    m_outlets.eServiceBarcode->setBarcodeText(number.isEmpty() ? QString()
                                                               : stringByEncodingUSPSConfirmationNumber(number));
    m_outlets.blackBarTop->setImage(rule);
    m_outlets.blackBarBottom->setImage(rule);
    m_outlets.eServiceBarcode->update();
}

void QVKIVOLabelLayout::setConfirmNumber(const QString &text)
{
    if (!hasLayout())
        return;
    // The barcode picture outlet is removed for good; after this, setPostNetImage does nothing.
    delete m_outlets.postnetImage;
    m_outlets.postnetImage = nullptr;
    const QRectF address = frameOf(m_outlets.toAddress);
    // Placed under the to-address field's current frame. setToAddressString moves it again after
    // each later fit.
    const QRectF frame(QPointF(address.x(), address.bottom() + kOnecodeGap), QVUSPS4CBView::symbolSize());
    if (!m_onecodeView) {
        m_onecodeView = new QVUSPS4CBView(m_outlets.toAddress->parentWidget());
        m_onecodeView->setObjectName(QStringLiteral("onecodeView"));
    }
    setFrame(m_onecodeView, frame);
    m_onecodeView->setBarcodeText(text);
}

void QVKIVOLabelLayout::setPostNetImage(const QVLayoutImage &image)
{
    if (hasLayout() && m_outlets.postnetImage)
        m_outlets.postnetImage->setImage(image);
}

void QVKIVOLabelLayout::setIndicium(const QVLayoutImage &image)
{
    if (hasLayout())
        m_outlets.indiciumImage->setImage(image);
}

QVLayoutImage QVKIVOLabelLayout::indicium() const
{
    return hasLayout() ? m_outlets.indiciumImage->image() : QVLayoutImage();
}

void QVKIVOLabelLayout::drawVoid(bool drawVoid)
{
    if (hasLayout())
        m_outlets.voidView->setDrawVoid(drawVoid);
}

} // namespace tolvane
