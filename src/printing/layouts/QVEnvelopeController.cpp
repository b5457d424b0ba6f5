/*
 * Lays out and prints an envelope. The controller loads the envelope form into its own view,
 * records each field's home frame, and fills the addresses, custom fields and barcode from the
 * shipment and the user defaults. envelopeControllerWithShipment builds a blank controller and
 * then fills it. Any defaults change reruns the fill through readFromDefaults and posts a
 * layout-change notice. Address fields shrink their font one point at a time until they fit their
 * home box, and the return address must also stay clear of the postage zone. Printing wraps the
 * envelope view in a print view placed by the feed, facing and tray settings.
 */
#include "printing/layouts/QVEnvelopeController.h"

#include "barcodes/imaging/QVTextField.h"
#include "barcodes/imaging/QVUSPS4CBView.h"
#include "barcodes/imaging/ViewGeometry.h"
#include "barcodes/indicia/QVDollarIndiciumView.h"
#include "barcodes/indicia/QVVoidMailView.h"
#include "platform/ArchivedValues.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintOperation.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/layouts/QVEnvelopeView.h"
#include "printing/layouts/QVLabelFitting.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "printing/setup/QVPrinterTypes.h"
#include "rates/QVShipmentLabelFields.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClassNames.h"

#include "ui_Envelope10.h"

namespace tolvane {

namespace {

// The width of the left-aligned envelope indicium.
constexpr qreal kLeftAlignedIndiciumWidth = 400;
// Point size of both custom fields before fitting; fitTextField may shrink them down to
// kCustomFieldFloor.
constexpr qreal kCustomFieldSize = 10;
// The POSTNET picture stands this far above the delivery address, the
// Intelligent Mail barcode this far, at this size (2.73 x 0.126 in).
constexpr qreal kPostnetRise = 2.88;
constexpr qreal kOnecodeRise = 3;

// When this default is on, the destination address is moved at load so that its right edge lines
// up with the indicium's right edge.
const QString kRightAlignAddresses = QStringLiteral("rightAlignEnvelopeAddresses");

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

QFont helvetica(qreal size)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(size);
    return font;
}

int lineCount(const QString &text) { return int(addressTextLines(text).size()); }

// The small tolerance keeps a field that exactly fills its box from counting as too wide or too
// tall through rounding.
bool wider(const QWidget *field, const QRectF &box) { return field->width() > box.width() + 1e-6; }
bool taller(const QWidget *field, const QRectF &box) { return field->height() > box.height() + 1e-6; }

} // namespace

QVEnvelopeController::QVEnvelopeController() : m_envelopeView(std::make_unique<QVEnvelopeView>())
{
    Ui::Envelope10 form;
    form.setupUi(m_envelopeView.get());
    m_outlets.returnAddressImage = form.returnAddressImage;
    m_outlets.fromAddress = form.fromAddress;
    m_outlets.topCustomField = form.topCustomField;
    m_outlets.indiciumImage = form.indiciumImage;
    m_outlets.postnetImage = form.postnetImage;
    m_outlets.toAddress = form.toAddress;
    m_outlets.bottomCustomField = form.bottomCustomField;
    m_outlets.voidView = form.voidView;
    // The indicium and POSTNET pictures draw at their own size; the return-address picture is
    // stretched to its frame on each axis.
    m_outlets.indiciumImage->setScaling(QVImageView::Scaling::None);
    m_outlets.postnetImage->setScaling(QVImageView::Scaling::None);
    m_outlets.postnetImage->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    m_outlets.returnAddressImage->setScaling(QVImageView::Scaling::AxesIndependently);
    // The form's colours are the fallback when no colour default is set.
    m_toAddressNibColor = m_outlets.toAddress->textColor();
    m_fromAddressNibColor = m_outlets.fromAddress->textColor();
    // awakeFromNib records the home frames first; setLeftAlignedPostage then resizes the indicium
    // and the return address's width from those frames.
    awakeFromNib();
    setLeftAlignedPostage(defaults().boolForKey(QVEnvelopeAlignPostageLeftKey));
}

QVEnvelopeController::~QVEnvelopeController()
{
    // The observer's callback captures this, so it is dropped first and no defaults change reaches
    // a controller being torn down.
    m_defaultsObserver.reset();
    m_printView.reset();
}

void QVEnvelopeController::awakeFromNib()
{
    if (defaults().boolForKey(kRightAlignAddresses)) {
        const QRectF indicium = frameOf(m_outlets.indiciumImage);
        const QRectF address = frameOf(m_outlets.toAddress);
        offsetFrame(m_outlets.toAddress, indicium.right() - address.right(), 0);
    }
    envelopeChangedSize();
    // Each later resize of the envelope view records the home frames again, and the minimum size
    // pins the view at its present size.
    m_envelopeView->setSizeObserver([this] { envelopeChangedSize(); });
    m_envelopeView->setMinimumSize(m_envelopeView->size());
    // Any defaults change reruns the whole fill through readFromDefaults for as long as the
    // observer token is held.
    m_defaultsObserver = NotificationCenter::defaultCenter().addObserver(
        NSUserDefaultsDidChangeNotification, [this](const Notification &) { readFromDefaults(); });
}

std::unique_ptr<QVEnvelopeController> QVEnvelopeController::blankEnvelopeController()
{
    auto controller = std::make_unique<QVEnvelopeController>();
    // A blank envelope has the current envelope size, cleared address fields, no indicium, no
    // POSTNET picture and no void mark.
    controller->setEnvelopeSize(QVEnvelopeSizes::currentEnvelope().sizeInPoints());
    controller->setToAddressString(QString());
    controller->setFromAddressString(QString());
    controller->setIndicium(QVLayoutImage());
    controller->setPostNetImage(QVLayoutImage());
    controller->drawVoid(false);
    controller->setLabelType(QVPrinterSetupController::sharedController()->labelTypeForEnvelope(true));
    return controller;
}

std::unique_ptr<QVEnvelopeController>
QVEnvelopeController::envelopeControllerWithShipment(std::shared_ptr<QVShipment> shipment)
{
    auto controller = blankEnvelopeController();
    // A null shipment gives the blank envelope unchanged.
    if (!shipment)
        return controller;
    const QVShipment &s = *shipment;
    if (shipmentText(s, QVUSPSShipmentSizeKey) == QVUSPSPostcardSize)
        controller->setEnvelopeSize(QVEnvelopeSizes::currentPostcard().sizeInPoints());
    controller->setShipment(shipment);
    if (defaults().boolForKey(QVEnvelopePrintReturnAddressKey) && !s.isDomestic())
        controller->setInternational(true);
    // returnAddressText reads m_shipment and m_international, so setShipment and setInternational
    // must come before this line.
    controller->setFromAddressString(controller->returnAddressText());
    controller->setToAddressString(s.toAddress().formattedAddress());
    const QString confirm = shipmentText(s, QVUSPSShipmentConfirmKey);
    // With a confirmation number the Intelligent Mail barcode replaces the POSTNET picture. It is
    // placed under the fitted destination address, so it must follow setToAddressString.
    if (!confirm.isEmpty())
        controller->setConfirmNumber(QVUSPS4CBView::intelligentMailBarcodeText(confirm, s.toAddress()));
    controller->syncCustomFields();
    return controller;
}

QString QVEnvelopeController::returnAddressText() const
{
    // Empty when there is no shipment or the return-address default is off; the empty text then
    // clears the return-address field and its picture.
    if (!m_shipment || !defaults().boolForKey(QVEnvelopePrintReturnAddressKey))
        return QString();
    QString text = m_shipment->fromAddress().formattedAddress();
    if (m_international)
        text += QStringLiteral("\nUS");
    return text;
}

void QVEnvelopeController::setEnvelopeSize(const QSizeF &points)
{
    // The minimum is dropped first so that the view can shrink to a smaller envelope, then pinned
    // again at the new size.
    m_envelopeView->setMinimumSize(0, 0);
    m_envelopeView->setFrameSize(points);
    m_envelopeView->setMinimumSize(m_envelopeView->size());
}

QWidget *QVEnvelopeController::labelView() const { return m_envelopeView.get(); }

void QVEnvelopeController::setLeftAlignedPostage(bool leftAlign)
{
    m_leftAlign = leftAlign;
    QVImageView *view = m_outlets.indiciumImage;
    const QRectF frame = frameOf(view);
    // The frame keeps its right edge: with the right edge at 684 and left alignment, the width is
    // 400 (capped at the envelope's width) and x becomes 284.
    const qreal width =
        leftAlign ? std::min<qreal>(kLeftAlignedIndiciumWidth, m_envelopeView->width()) : kPostageZoneWidth;
    setFrame(view, QRectF(frame.right() - width, frame.y(), width, frame.height()));
    view->setAlignment(Qt::AlignTop | (leftAlign ? Qt::AlignLeft : Qt::AlignRight));
    // The return address's room follows the indicium's width.
    m_fromAddressFrame.setWidth(m_envelopeView->width() - (leftAlign ? view->width() : 3));
}

void QVEnvelopeController::envelopeChangedSize()
{
    // The current frames become the home frames; each fit puts its field back to its home frame
    // before shrinking, so one fit never carries over to the next.
    m_toAddressFrame = frameOf(m_outlets.toAddress);
    m_fromAddressFrame = frameOf(m_outlets.fromAddress);
    m_returnImageFrame = frameOf(m_outlets.returnAddressImage);
    m_topFieldFrame = frameOf(m_outlets.topCustomField);
    m_bottomFieldFrame = frameOf(m_outlets.bottomCustomField);
    m_fromAddressFrame.setWidth(m_envelopeView->width() - (m_leftAlign ? m_outlets.indiciumImage->width() : 3));
}

QVLayoutImage QVEnvelopeController::indicium() const { return m_outlets.indiciumImage->image(); }

void QVEnvelopeController::setIndicium(const QVLayoutImage &image) { m_outlets.indiciumImage->setImage(image); }

void QVEnvelopeController::setPostNetImage(const QVLayoutImage &image)
{
    if (m_outlets.postnetImage)
        m_outlets.postnetImage->setImage(image);
}

void QVEnvelopeController::drawVoid(bool drawVoid) { m_outlets.voidView->setDrawVoid(drawVoid); }

void QVEnvelopeController::setToAddressString(const QString &text)
{
    QVAddressField *field = m_outlets.toAddress;
    // Reset to the home frame first, so a previous shrink or upward growth does not carry over.
    setFrame(field, m_toAddressFrame);
    const QFont font = fontForDefaultsKey(defaults(), QVToAddressFontKey).value_or(helvetica(12));
    const QColor color = colorForDefaultsKey(defaults(), QVToAddressColorKey).value_or(m_toAddressNibColor);
    field->setFont(font);
    field->setTextColor(color);
    // Reply postage puts its HTML heading first, and the address then starts on a new line.
    const QString reply = m_shipment && m_shipment->isReplyPostage() ? replyPostageHtml() : QString();
    // An empty address clears the field and records size 0; the POSTNET picture is not moved.
    if (text.isEmpty()) {
        field->clear();
        m_toAddressSize = 0;
        return;
    }

    QRectF box = m_toAddressFrame;
    qreal size = font.pointSizeF();
    const int lines = lineCount(text);
    // Each line past five grows the box upward by one line height: seven lines at a 12-point line
    // height make the box 24 points taller with its top 24 higher and its bottom unchanged.
    if (m_international && lines > 5) {
        const qreal growth = (lines - 5) * field->defaultLineHeight();
        box = QRectF(box.x(), box.y() - growth, box.width(), box.height() + growth);
        setFrame(field, box);
    }
    const auto build = [&](qreal points) {
        field->clear();
        QString body = text;
        if (!reply.isEmpty()) {
            field->insertHtml(reply);
            body.prepend(QLatin1Char('\n'));
        }
        field->appendRun(body, fontAtSize(font, points, false), color);
        field->sizeToFit();
    };
    build(size);
    // A width overflow goes on below the address floor (an address must fit
    // across), but ends at a small positive size: a line too long for any
    // size is left to overflow.
    while ((wider(field, box) && size - 1 >= kDeliveryWidthFloor) || (taller(field, box) && size > kAddressFloor)) {
        // Each round puts the home frame back, drops one point and rebuilds, so the loop always
        // tests the full text at the new size.
        setFrame(field, box);
        size -= 1;
        build(size);
    }
    // The final point size is kept for later use, or 0 when the address is empty.
    m_toAddressSize = size;
    field->update();
    // The POSTNET picture keeps the fitted field's left edge and stays kPostnetRise past its
    // bottom edge, so it follows the address as it shrinks; after setConfirmNumber the picture is
    // gone and this is skipped.
    if (m_outlets.postnetImage) {
        const QRectF fitted = frameOf(field);
        const QRectF postnet = frameOf(m_outlets.postnetImage);
        setFrame(m_outlets.postnetImage, QRectF(QPointF(fitted.x(), fitted.bottom() + kPostnetRise), postnet.size()));
    }
}

QRectF QVEnvelopeController::postageZone() const
{
    // The zone is at the envelope's right edge with the indicium's height; its width is the
    // indicium's width when left-aligned, else the fixed postage-zone width.
    const qreal width = m_leftAlign ? m_outlets.indiciumImage->width() : kPostageZoneWidth;
    const qreal height = m_outlets.indiciumImage->height();
    return QRectF(m_envelopeView->width() - width, m_envelopeView->height() - height, width, height);
}

void QVEnvelopeController::setFromAddressString(const QString &text)
{
    QVAddressField *field = m_outlets.fromAddress;
    QVImageView *picture = m_outlets.returnAddressImage;
    const QRectF home = m_fromAddressFrame;
    setFrame(field, home);
    const QFont font = fontForDefaultsKey(defaults(), QVFromAddressFontKey).value_or(helvetica(9));
    const QColor color = colorForDefaultsKey(defaults(), QVFromAddressColorKey).value_or(m_fromAddressNibColor);
    field->setFont(font);
    field->setTextColor(color);
    const bool usePicture = defaults().boolForKey(QVUseFromAddressImageKey);

    if (text.isEmpty()) {
        field->clear();
        picture->setImage(QVLayoutImage());
        m_fromAddressSize = 0;
    } else {
        qreal size = font.pointSizeF();
        const auto build = [&](qreal points) {
            field->clear();
            field->appendRun(text, fontAtSize(font, points, false), color);
            field->sizeToFit();
        };
        const QRectF zone = postageZone();
        const auto textRect = [&] {
            QRectF rect = frameOf(field);
            // With a return-address picture, the tested rectangle starts at the picture's x and is
            // widened by the text height plus 2, so the square picture beside the text also has to
            // clear the postage zone.
            if (usePicture)
                rect = QRectF(m_returnImageFrame.x(), rect.y(), rect.width() + rect.height() + 2, rect.height());
            return rect;
        };
        build(size);
        // Shrinking stops at kAddressFloor even when the text still collides or overflows.
        while (size > kAddressFloor && (wider(field, home) || taller(field, home) || textRect().intersects(zone))) {
            setFrame(field, home);
            size -= 1;
            build(size);
        }
        m_fromAddressSize = size;
        // The fitted height is read before the home frame is put back; it sets the picture's side.
        const qreal fittedHeight = field->height();
        setFrame(field, home);
        field->update();

        QVLayoutImage image;
        if (usePicture)
            image = QVLayoutImage::fromFile(defaults().stringForKey(QVFromAddressImageKey));
        picture->setImage(image);
        // A loaded picture becomes a square whose side is the fitted text height, and the text is
        // moved right by that side plus 2 to sit beside it.
        if (!image.isNull()) {
            const QRectF pictureHome = m_returnImageFrame;
            setFrame(field, QRectF(pictureHome.x() + fittedHeight + 2, home.y(), home.width(), home.height()));
            setFrame(picture,
                     QRectF(pictureHome.x(), pictureHome.y() + pictureHome.width() - fittedHeight, fittedHeight,
                            fittedHeight));
        }
    }
    // Without a picture the text takes its place.
    if (picture->image().isNull() && frameOf(field).x() != frameOf(picture).x()) {
        const QRectF frame = frameOf(field);
        setFrame(field, QRectF(frameOf(picture).x(), frame.y(), frame.width(), frame.height()));
    }
}

void QVEnvelopeController::setCustomFieldString(const QString &text, const QString &location)
{
    QVTextField *field = nullptr;
    QRectF home;
    // Only "Top" and "Bottom" name a field; any other location changes nothing.
    if (location == QLatin1String("Top")) {
        field = m_outlets.topCustomField;
        home = m_topFieldFrame;
    } else if (location == QLatin1String("Bottom")) {
        field = m_outlets.bottomCustomField;
        home = m_bottomFieldFrame;
    } else {
        return;
    }
    setFrame(field, home);
    field->setFont(helvetica(kCustomFieldSize));
    field->setText(text);
    // Empty text leaves the field at its home frame and the 10-point font.
    if (text.isEmpty())
        return;
    // The fit shrinks the font inside the home box; the frame is then put back to the home box.
    fitTextField(field, home, kCustomFieldFloor);
    setFrame(field, home);
    field->update();
}

void QVEnvelopeController::syncCustomFields()
{
    if (!m_shipment)
        return;
    setCustomFieldString(stringForTopCustomField(*m_shipment), QStringLiteral("Top"));
    setCustomFieldString(stringForBottomCustomField(*m_shipment), QStringLiteral("Bottom"));
}

void QVEnvelopeController::setConfirmNumber(const QString &text)
{
    // Once a barcode is used, the POSTNET picture is deleted and its pointer nulled, so the null
    // checks elsewhere skip it. The barcode view is made once, in the address's parent, and reused
    // on later calls.
    if (m_outlets.postnetImage) {
        delete m_outlets.postnetImage;
        m_outlets.postnetImage = nullptr;
    }
    QVAddressField *address = m_outlets.toAddress;
    const QRectF fitted = frameOf(address);
    const QRectF frame(QPointF(fitted.x(), fitted.bottom() + kOnecodeRise), QVUSPS4CBView::symbolSize());
    if (!m_onecodeView) {
        m_onecodeView = new QVUSPS4CBView(address->parentWidget());
        m_onecodeView->setObjectName(QStringLiteral("onecodeView"));
        m_onecodeView->show();
    }
    setFrame(m_onecodeView, frame);
    m_onecodeView->setBarcodeText(text);
}

void QVEnvelopeController::readFromDefaults()
{
    // Alignment comes first because postageZone depends on it; the destination address comes
    // before the barcode that is placed under it; the return address comes last so that it is
    // fitted against the new postage zone.
    setLeftAlignedPostage(defaults().boolForKey(QVEnvelopeAlignPostageLeftKey));
    if (m_shipment) {
        const QVShipment &s = *m_shipment;
        syncCustomFields();
        setToAddressString(s.toAddress().formattedAddress());
        const QString confirm = shipmentText(s, QVUSPSShipmentConfirmKey);
        if (!confirm.isEmpty())
            setConfirmNumber(QVUSPS4CBView::intelligentMailBarcodeText(confirm, s.toAddress()));
        setFromAddressString(returnAddressText());
    }
    // Posted whether or not there is a shipment.
    NotificationCenter::defaultCenter().post(QVLabelLayoutDidChangeNotification, NotificationObject(this));
}

PrintInfo QVEnvelopeController::printInfoWithExtras(const QVariantMap &extras) const
{
    // Uses the plain-paper print settings kept under the envelope key, forced to one page and one
    // copy, with the extras merged in.
    PrintInfo info = QVPrinterSetupController::sharedController()->plainPaperPrintInfoForKey(QVEnvelopePrintInfoKey);
    info.firstPage = 1;
    info.copies = 1;
    return ::printInfoWithExtras(info, extras);
}

bool QVEnvelopeController::printLabelWithPrintInfoExtras(const QVariantMap &extras)
{
    // The print view is kept in m_printView until the next print or the destructor.
    m_printView = std::make_unique<QVEnvelopePrintView>();
    m_printView->setEnvelope(m_envelopeView.get());
    const bool flip = defaults().integerForKey(QVEnvelopeDirectionKey) == 1;
    const qint64 feed = defaults().integerForKey(QVEnvelopeFeedKey);
    // A feed setting of 0 means top, 1 means center and any other value means bottom. When facing
    // differs from the tray location, top and bottom swap and center stays: feed 0 with facing 1
    // and tray 0 gives "bottom".
    QString position = feed == 0 ? QStringLiteral("top")
        : feed == 1              ? QStringLiteral("center")
                                 : QStringLiteral("bottom");
    if (defaults().integerForKey(QVEnvelopeFacingKey) != defaults().integerForKey(QVEnvelopeTrayLocationKey) &&
        position != QLatin1String("center"))
        position = position == QLatin1String("top") ? QStringLiteral("bottom") : QStringLiteral("top");
    m_printView->setPosition(position);
    m_printView->setAlign(QStringLiteral("left"));
    m_printView->setFlip(flip);
    m_printView->setGiantRotate(defaults().boolForKey(QVEnvelopeGiantRotateKey));
    QVPrintOperation operation(m_printView.get(), printInfoWithExtras(extras));
    operation.setJobTitle(QVEnvelopeJobTitle);
    const bool printed = operation.runOperation();
    // The error text is kept for the caller after a failure and cleared after a success.
    m_printError = printed ? QString() : operation.errorString();
    return printed;
}

} // namespace tolvane
