/*
 * Builds one shipping label from a form and prints it, in the plain layout or the Express layout
 * chosen at construction. The constructor loads the form, takes its widgets as outlets, records
 * each field's home frame and form font, and subscribes to user-default changes so the address
 * fields are rebuilt whenever preferences change. The factories start from a blank label and fill
 * every field from a shipment. Several setters place a view relative to another view's current
 * frame, so the calling order matters: the to-address first, then the Intelligent Mail barcode and
 * the POSTNET picture; the RDC field before the carrier-route field.
 */
#include "printing/layouts/QVPlainPaperLabelController.h"

#include "barcodes/imaging/QVCode128View.h"
#include "barcodes/imaging/QVCode39View.h"
#include "barcodes/imaging/QVTextField.h"
#include "barcodes/imaging/QVUSPS4CBView.h"
#include "barcodes/imaging/ViewGeometry.h"
#include "barcodes/indicia/QVVoidMailView.h"
#include "barcodes/linear/UCCEAN128Formatting.h"
#include "platform/ArchivedValues.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintOperation.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/layouts/QV2UpPortraitLabelPrintView.h"
#include "printing/layouts/QVLabelFitting.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "printing/thermal/KIVONewTagwright.h"
#include "printing/thermal/QVZebraPrinter.h"
#include "rates/QVRatesDefaultsKeys.h"
#include "rates/QVShipmentLabelFields.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClassNames.h"

#include "ui_DomesticExpressMail.h"
#include "ui_PlainPaperLabel.h"

#include <QFontMetricsF>
#include <QRawFont>

namespace tolvane {

namespace {

// Smallest point size an address font shrinks to, both in expressPartFont and in fitAddressField;
// text still too wide at this size is left to overflow and be clipped.
constexpr qreal kAddressFloor = 8;
// Custom fields start at kCustomFieldSize points and shrink one point at a time to this floor, so
// at most four steps.
constexpr qreal kCustomFieldFloor = 6;
constexpr qreal kCustomFieldSize = 10;
// The delivery address rises by this much for the Intelligent Mail barcode,
// which takes its former place at this size.
constexpr qreal kOnecodeRise = 13.032;

UserDefaults &defaults() { return UserDefaults::standardUserDefaults(); }

// Both generated forms name their shared widgets the same, so one template copies them; the
// Express-only phone and endorsement widgets are taken in the constructor instead.
template <class Form> void takeOutlets(Form &form, QVPlainPaperLabelController::Outlets &outlets)
{
    outlets.labelImageView = form.labelImageView;
    outlets.fromAddress = form.fromAddress;
    outlets.toAddress = form.toAddress;
    outlets.returnAddressImage = form.returnAddressImage;
    outlets.postnetImage = form.postnetImage;
    outlets.indiciumImage = form.indiciumImage;
    outlets.eServiceText = form.eServiceText;
    outlets.eServiceBarcode = form.eServiceBarcode;
    outlets.eServicePIC = form.eServicePIC;
    outlets.electronicRateText = form.electronicRateText;
    outlets.rdcField = form.rdcField;
    outlets.crtField = form.crtField;
    outlets.topCustomField = form.topCustomField;
    outlets.bottomCustomField = form.bottomCustomField;
    outlets.serviceBannerField = form.serviceBannerField;
    outlets.voidView = form.voidView;
}

// Bold is applied only when asked; otherwise the font keeps QFont's default weight.
QFont helvetica(qreal size, bool bold = false)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(size);
    if (bold)
        font.setWeight(QFont::Bold);
    return font;
}

// The height of the font's bounding box in points: the union of the boxes
// of its Latin-1 glyphs (accents and descenders included); the ascent and
// descent when the font gives no glyph boxes.
qreal boundingHeightOf(const QFont &font)
{
    // Raw glyph boxes are in pixels of the raw font's pixel size; the result is converted back to
    // points by pointSizeF / pixelSize, e.g. a 20-pixel box of a 10-point font at pixel size 20
    // gives 10 points.
    const QRawFont raw = QRawFont::fromFont(font);
    if (raw.isValid() && raw.pixelSize() > 0) {
        QString latin1;
        // Characters 0x21–0x7E and 0xA1–0xFF: the loop skips DEL, the C1 controls and the no-break
        // space, which have no visible box.
        for (char16_t c = 0x21; c <= 0xFF; ++c) {
            if (c < 0x7F || c > 0xA0)
                latin1.append(QChar(c));
        }
        QRectF box;
        for (const quint32 glyph : raw.glyphIndexesForString(latin1))
            box = box.united(raw.boundingRect(glyph));
        if (box.height() > 0)
            return box.height() * font.pointSizeF() / raw.pixelSize();
    }
    // Fallback when the raw font is unusable or every box is empty: the line height measured at 72
    // dpi, so still in points.
    return QFontMetricsF(font, pointMeasuringDevice()).height();
}

// The Express layout's tight lines: a share of the font's bounding-box
// height, but never below one em, so that lines of a font with a small box
// do not run into each other.
qreal expressLineHeight(const QFont &font, qreal share)
{
    // Example: a 14-point font with a 16-point box and a share of 0.65 gives 10.4, below one em,
    // so 14 is returned.
    return std::max(share * boundingHeightOf(font), font.pointSizeF());
}

// Width in points of the longest LF-separated line, measured at 72 dpi; an empty text gives 0.
qreal widestLine(const QString &text, const QFont &font)
{
    const QFontMetricsF metrics(font, pointMeasuringDevice());
    qreal widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

// A part of an Express address: shrunk while wider than the field.
QFont expressPartFont(const QString &text, qreal size, qreal fieldWidth)
{
    // Bold Helvetica at the start size, shrunk one point per pass; a 14-point start reaches the
    // 8-point floor after at most six steps, and the loop stops there even if the text is still
    // wider than the field.
    QFont font = helvetica(size, true);
    while (widestLine(text, font) > fieldWidth && font.pointSizeF() > kAddressFloor)
        font.setPointSizeF(font.pointSizeF() - 1);
    return font;
}

// Maps a rate class to the bundle picture drawn behind the label; any class not in the table,
// including an empty one, gets the empty template.
QString templateImageForRateClass(const QString &rateClass)
{
    static const QList<QPair<QStringList, QString>> table = {
        {{QVUSPSFirstClassMail}, QStringLiteral("qv_rounded_firstclassmail_labeltemplate")},
        {{QVUSPSPriorityMail, QVUSPSPriorityMailFlatRate, QVUSPSPriorityMailFlatBoxRate},
         QStringLiteral("qv_rounded_prioritymail_labeltemplate_nobanner")},
        {{QVUSPSMediaMail}, QStringLiteral("qv_rounded_mediamail_labeltemplate")},
        {{QVUSPSLibraryMail}, QStringLiteral("qv_rounded_librarymail_labeltemplate")},
        {{QVUSPSBoundPrintedMatter}, QStringLiteral("qv_rounded_boundprintedmatter_labeltemplate")},
        {{QVUSPSParcelSelect}, QStringLiteral("qv_rounded_parcelselect_labeltemplate")},
        {{QVUSPSStandardPost}, QStringLiteral("qv_rounded_standardpost_labeltemplate")},
        {{QVUSPSExpressMail, QVUSPSExpressMailFlatRate},
         QStringLiteral("qv_rounded_expressmail_labeltemplate_nobanner")},
    };
    // The first entry whose class list contains the rate class wins; the lists do not overlap.
    for (const auto &[classes, image] : table) {
        if (classes.contains(rateClass))
            return image;
    }
    return QStringLiteral("qv_rounded_empty_labeltemplate");
}

} // namespace

// The form object is local, but setupUi parents its widgets to m_window, so the outlet pointers
// stay valid as long as the window does.
QVPlainPaperLabelController::QVPlainPaperLabelController(bool expressMail)
    : m_window(std::make_unique<QWidget>()), m_express(expressMail)
{
    if (expressMail) {
        Ui::DomesticExpressMail form;
        form.setupUi(m_window.get());
        takeOutlets(form, m_outlets);
        m_outlets.phoneNumber = form.phoneNumber;
        m_outlets.endorsementField = form.endorsementField;
    } else {
        Ui::PlainPaperLabel form;
        form.setupUi(m_window.get());
        takeOutlets(form, m_outlets);
    }
    // superContent is the window itself, the view the label is printed from.
    m_outlets.superContent = m_window.get();
    // Must run after the outlets are taken, because it reads their frames and fonts.
    windowDidLoad();
}

QVPlainPaperLabelController::~QVPlainPaperLabelController()
{
    // The observer goes first because its callback captures this and calls readFromDefaults; the
    // print view is released before the remaining members are destroyed.
    m_defaultsObserver.reset();
    m_printView.reset();
}

void QVPlainPaperLabelController::windowDidLoad()
{
    // The template picture is drawn at its own size, centred and clipped to the view, never
    // scaled.
    m_outlets.labelImageView->setScaling(QVImageView::Scaling::None);
    m_outlets.labelImageView->setAlignment(Qt::AlignCenter);
    // Home frames as the form sets them, before any fitting moves the fields; the setters put a
    // field back here before fitting it again, so repeated calls never drift.
    m_toAddressFrame = frameOf(m_outlets.toAddress);
    m_fromAddressFrame = frameOf(m_outlets.fromAddress);
    m_topFieldFrame = frameOf(m_outlets.topCustomField);
    m_bottomFieldFrame = frameOf(m_outlets.bottomCustomField);
    const QRectF rdc = frameOf(m_outlets.rdcField);
    // Frames are y-up, so (right, y) is the RDC field's lower-right corner, the point setRDCString
    // pins the field to.
    m_lowerRightOfRDCField = QPointF(rdc.right(), rdc.y());
    m_toAddressNibFont = m_outlets.toAddress->font();
    m_fromAddressNibFont = m_outlets.fromAddress->font();
    // Any change to the user defaults rebuilds the shipment's address and custom fields with the
    // current font and colour preferences.
    m_defaultsObserver = NotificationCenter::defaultCenter().addObserver(
        NSUserDefaultsDidChangeNotification, [this](const Notification &) { readFromDefaults(); });
}

// A label with every field empty, in the plain or the Express layout (the
// Express layout has no e-service text but a telephone and an endorsement).
static std::unique_ptr<QVPlainPaperLabelController> blankController(bool express)
{
    // Every setter is called once with an empty value so that each view is cleared and each field
    // is back at its home frame; the label type comes from the printer preference last.
    auto controller = std::make_unique<QVPlainPaperLabelController>(express);
    controller->setToAddressString(QString());
    controller->setFromAddressString(QString());
    if (!express)
        controller->setEServiceTextString(QString());
    controller->setEServicePICString(QString());
    controller->setEServiceBarcodeString(QString());
    controller->setElectronicRateApprovedString(QString());
    controller->setRDCString(QString());
    controller->setCarrierRouteString(QString());
    controller->setServiceBannerString(QString());
    if (express) {
        controller->setToPhoneNumber(QString());
        controller->setEndorsementString(QString());
    }
    controller->setCustomFieldString(QString(), QStringLiteral("Top"));
    controller->setCustomFieldString(QString(), QStringLiteral("Bottom"));
    controller->setLabelImage(QVLayoutImage());
    controller->setIndicium(QVLayoutImage());
    controller->setPostNetImage(QVLayoutImage());
    controller->drawVoid(false);
    controller->setLabelType(defaults().stringForKey(QVPrinterLabelKey));
    return controller;
}

std::unique_ptr<QVPlainPaperLabelController> QVPlainPaperLabelController::blankPlainPaperController()
{
    return blankController(false);
}

std::unique_ptr<QVPlainPaperLabelController> QVPlainPaperLabelController::blankExpressPlainPaperController()
{
    return blankController(true);
}

std::unique_ptr<QVPlainPaperLabelController>
QVPlainPaperLabelController::plainPaperControllerWithShipment(std::shared_ptr<QVShipment> shipment)
{
    // A null shipment gives a blank plain label, never an Express one.
    if (!shipment)
        return blankPlainPaperController();
    const QVShipment &s = *shipment;
    const bool express = ::isExpressMail(s);
    auto controller = express ? blankExpressPlainPaperController() : blankPlainPaperController();
    controller->setShipment(shipment);

    const QString rateClass = shipmentText(s, QVUSPSShipmentRateClassKey);
    // In Mail Innovations mode a Standard Post shipment without postage shows the "upsmi" picture
    // instead of a rate-class template.
    if (defaults().boolForKey(QVUPSMailInnovationsModeDefaultsKey) &&
        !shipmentBool(s, QVUSPSShipmentPostageEnabledKey) && rateClass == QVUSPSStandardPost)
        controller->setLabelImage(QVLayoutImage::named(QStringLiteral("upsmi")));
    else
        controller->setMailClass(rateClass);

    QString returnAddress = s.fromAddress().formattedAddress();
    if (!s.isDomestic()) {
        // Set before the addresses, because setToAddressString grows the box for long
        // international addresses and readFromDefaults adds the same "US" line when this flag is
        // on.
        controller->setInternational(true);
        returnAddress += QStringLiteral("\nUS");
    }
    controller->setToAddressString(s.toAddress().formattedAddress());
    controller->setFromAddressString(returnAddress);

    // The e-service text, barcode, human-readable PIC and rate line are filled only when the
    // shipment carries a PIC; otherwise they keep the blank label's empty values.
    if (shouldContainPIC(s)) {
        controller->setEServiceTextString(eServiceTextString(s));
        controller->setEServiceBarcodeString(impbBarcode(s).value_or(QString()));
        controller->setEServicePICString(humanReadableBarcodeText(s).value_or(QString()));
        controller->setElectronicRateApprovedString(electronicRateApprovedString(s));
    }
    if (express) {
        controller->setToPhoneNumber(s.fromAddress().fancyPhoneNumber());
        // The Express endorsement shows one option string per line.
        controller->setEndorsementString(expressMailOptionStrings(s).join(QLatin1Char('\n')));
    }
    controller->setRDCString(shipmentText(s, QVUSPSShipmentRDCKey));
    controller->setCarrierRouteString(s.toAddress().USPSCarrierRoute());
    controller->setServiceBannerString(serviceBanner(s).value_or(QString()));

    const QString confirm = shipmentText(s, QVUSPSShipmentConfirmKey);
    // Comes after setToAddressString because it lifts the address from its just-fitted frame and
    // puts the barcode where the address was.
    if (!confirm.isEmpty())
        controller->setConfirmNumber(QVUSPS4CBView::intelligentMailBarcodeText(confirm, s.toAddress()));
    // Custom fields last, once the shipment is set, since they read it.
    controller->syncCustomFields();
    return controller;
}

void QVPlainPaperLabelController::readFromDefaults()
{
    // Only the fields whose fonts and colours come from defaults are rebuilt; without a shipment
    // nothing is rebuilt, but the layout-changed notification is still posted.
    if (m_shipment) {
        const QVShipment &s = *m_shipment;
        setToAddressString(s.toAddress().formattedAddress());
        QString returnAddress = s.fromAddress().formattedAddress();
        if (m_international)
            returnAddress += QStringLiteral("\nUS");
        setFromAddressString(returnAddress);
        // The address was just put back to its home frame, so the barcode lifts it only once per
        // rebuild.
        const QString confirm = shipmentText(s, QVUSPSShipmentConfirmKey);
        if (!confirm.isEmpty())
            setConfirmNumber(QVUSPS4CBView::intelligentMailBarcodeText(confirm, s.toAddress()));
        syncCustomFields();
    }
    NotificationCenter::defaultCenter().post(QVLabelLayoutDidChangeNotification, NotificationObject(this));
}

void QVPlainPaperLabelController::syncCustomFields()
{
    if (!m_shipment)
        return;
    setCustomFieldString(stringForTopCustomField(*m_shipment), QStringLiteral("Top"));
    setCustomFieldString(stringForBottomCustomField(*m_shipment), QStringLiteral("Bottom"));
}

void QVPlainPaperLabelController::setMailClass(const QString &rateClass)
{
    setLabelImage(QVLayoutImage::named(templateImageForRateClass(rateClass)));
}

void QVPlainPaperLabelController::setLabelImage(const QVLayoutImage &image)
{
    m_outlets.labelImageView->setImage(image);
}

void QVPlainPaperLabelController::setToAddressString(const QString &text)
{
    QVAddressField *field = m_outlets.toAddress;
    // Back to the home frame first, so the fitting and any later barcode lift start from the same
    // place every time.
    setFrame(field, m_toAddressFrame);
    if (text.isEmpty()) {
        field->clear();
        m_toAddressSize = 0;
        return;
    }
    // The last line is kept apart: it is drawn bold in the plain layout and at 14 points in the
    // Express one. Example: "A\nB\nC" gives leading "A\nB\n" and last "C"; a single line gives an
    // empty leading part.
    QStringList lines = addressTextLines(text);
    const int lineCount = int(lines.size());
    const QString last = lines.takeLast();
    const QString leading = lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n');

    if (m_express) {
        // The trailing LF is dropped before measuring; the leading lines and the last line are
        // each shrunk to the field width on their own, starting from 10 and 14 points.
        const QFont leadFont = expressPartFont(leading.chopped(leading.isEmpty() ? 0 : 1), 10, field->width());
        const QFont lastFont = expressPartFont(last, 14, field->width());
        field->clear();
        if (!leading.isEmpty())
            field->appendRun(leading, leadFont, Qt::black, expressLineHeight(leadFont, 0.65));
        field->appendRun(last, lastFont, Qt::black, expressLineHeight(lastFont, 0.65));
        // For Express the size reported is that of the last line; the field is only widened or
        // heightened by sizeToFit, never fitted to the home frame's height.
        m_toAddressSize = lastFont.pointSizeF();
        field->sizeToFit();
        field->update();
        return;
    }

    QFont font = m_toAddressNibFont;
    QColor color = m_toAddressNibColor;
    // EPL2 thermal labels ignore the font and colour preferences: 12-point Helvetica in black.
    if (m_labelType == QVEPL2Label) {
        font = helvetica(12);
        color = Qt::black;
    } else {
        if (const auto stored = fontForDefaultsKey(defaults(), QVToAddressFontKey))
            font = *stored;
        if (const auto stored = colorForDefaultsKey(defaults(), QVToAddressColorKey))
            color = *stored;
    }
    field->setFont(font);
    field->setTextColor(color);

    QRectF box = m_toAddressFrame;
    // An international address of six or more lines gets one default line height per line beyond
    // five, added below the box's top: with 7 lines of 14 points, y drops and the height grows by
    // 28.
    if (m_international && lineCount >= 6) {
        const qreal growth = (lineCount - 5) * field->defaultLineHeight();
        box = QRectF(box.x(), box.y() - growth, box.width(), box.height() + growth);
        setFrame(field, box);
    }
    // Reply-postage HTML goes first; the leading text then starts with an extra LF so the first
    // address line begins a block of its own instead of continuing the HTML's last block, even
    // when there are no leading lines.
    const QString reply = m_shipment && m_shipment->isReplyPostage() ? replyPostageHtml() : QString();
    const auto build = [&](qreal size) {
        field->clear();
        QString lead = leading;
        if (!reply.isEmpty()) {
            field->insertHtml(reply);
            lead.prepend(QLatin1Char('\n'));
        }
        if (!lead.isEmpty())
            field->appendRun(lead, fontAtSize(font, size, false), color);
        field->appendRun(last, fontAtSize(font, size, true), color);
    };
    // fitAddressField rebuilds the text at each size from the preference size down to the floor
    // until it fits the box, and answers the size reached.
    m_toAddressSize = fitAddressField(field, box, font.pointSizeF(), kAddressFloor, build);
}

void QVPlainPaperLabelController::setFromAddressString(const QString &text)
{
    QVAddressField *field = m_outlets.fromAddress;
    setFrame(field, m_fromAddressFrame);
    if (m_express) {
        // Express return addresses are always 8-point Helvetica in black with tight lines, and are
        // never fitted.
        const QFont font = helvetica(8);
        field->setFont(font);
        field->clear();
        if (!text.isEmpty())
            field->appendRun(text, font, Qt::black, expressLineHeight(font, 0.75));
        m_fromAddressSize = 8;
    } else {
        QFont font = m_fromAddressNibFont;
        QColor color = m_fromAddressNibColor;
        if (m_labelType == QVEPL2Label) {
            font = helvetica(9);
            color = Qt::black;
        } else {
            if (const auto stored = fontForDefaultsKey(defaults(), QVFromAddressFontKey))
                font = *stored;
            if (const auto stored = colorForDefaultsKey(defaults(), QVFromAddressColorKey))
                color = *stored;
        }
        field->setFont(font);
        field->setTextColor(color);
        if (text.isEmpty()) {
            field->clear();
            m_fromAddressSize = 0;
        } else {
            m_fromAddressSize =
                fitAddressField(field, m_fromAddressFrame, font.pointSizeF(), kAddressFloor, [&](qreal size) {
                    field->clear();
                    field->appendRun(text, fontAtSize(font, size, false), color);
                });
            // The fitting leaves the field at its fitted frame; it is put back to the home frame,
            // so only the font size is kept from the fitting.
            setFrame(field, m_fromAddressFrame);
        }
    }
    // Runs for both layouts and may shift the field left to the picture view's x.
    applyReturnAddressPicture(m_outlets.returnAddressImage, field, text);
}

void QVPlainPaperLabelController::setConfirmNumber(const QString &text)
{
    QVAddressField *address = m_outlets.toAddress;
    const QRectF frame = frameOf(address);
    // The address moves up from its current frame, so calling this twice without
    // setToAddressString in between lifts it twice.
    setFrame(address, frame.translated(0, kOnecodeRise));
    // With y-up frames topLeft() is the former lower-left corner, so the barcode's lower-left
    // corner lands where the address's was.
    const QRectF barcodeFrame(frame.topLeft(), QVUSPS4CBView::symbolSize());
    // The barcode view is created once, next to the address in the same parent, and reused on
    // later calls.
    if (!m_onecodeView) {
        m_onecodeView = new QVUSPS4CBView(address->parentWidget());
        m_onecodeView->setObjectName(QStringLiteral("onecodeView"));
    }
    setFrame(m_onecodeView, barcodeFrame);
    m_onecodeView->setBarcodeText(text);
}

void QVPlainPaperLabelController::setEServiceTextString(const QString &text) { m_outlets.eServiceText->setText(text); }

void QVPlainPaperLabelController::setEServiceBarcodeString(const QString &number)
{
    // An empty number clears whichever barcode view is current, keeping its frame.
    if (number.isEmpty()) {
        m_outlets.eServiceBarcode->setBarcodeText(QString());
        return;
    }
    // A number starting with 'E' swaps the Code 128 view for a Code 39 view at the same frame and
    // stacking, and the outlet then points at the new view, so later calls draw on it.
    if (number.startsWith(QLatin1Char('E'))) {
        QVCode128View *old = m_outlets.eServiceBarcode;
        auto *code39 = new QVCode39View(old->parentWidget());
        code39->setObjectName(QStringLiteral("eServiceBarcode"));
        setFrame(code39, frameOf(old));
        code39->raise();
        delete old;
        m_outlets.eServiceBarcode = code39;
        code39->setBarcodeText(stringByEncodingUSPSExpressMailTrackingNumber(number));
        return;
    }
    // Every other number is encoded as a confirmation number for the Code 128 view.
    m_outlets.eServiceBarcode->setBarcodeText(stringByEncodingUSPSConfirmationNumber(number));
}

void QVPlainPaperLabelController::setEServicePICString(const QString &text) { m_outlets.eServicePIC->setText(text); }

void QVPlainPaperLabelController::setElectronicRateApprovedString(const QString &text)
{
    m_outlets.electronicRateText->setText(text);
}

void QVPlainPaperLabelController::setRDCString(const QString &text)
{
    QVTextField *field = m_outlets.rdcField;
    field->setText(text);
    // An empty text leaves the frame where the last text put it.
    if (text.isEmpty())
        return;
    field->sizeToFit();
    const QRectF frame = frameOf(field);
    // The field is sized to its text and then moved so that its lower-right corner stays at the
    // form's, making it grow leftward.
    setFrame(field,
             QRectF(QPointF(m_lowerRightOfRDCField.x() - frame.width(), m_lowerRightOfRDCField.y()), frame.size()));
}

void QVPlainPaperLabelController::setCarrierRouteString(const QString &text)
{
    QVAddressField *field = m_outlets.crtField;
    field->setPlainText(text);
    if (text.isEmpty()) {
        field->setBordered(false);
        return;
    }
    field->setBordered(true);
    field->sizeToFit();
    const QRectF frame = frameOf(field);
    // Placed 18 points left of the RDC field's current x, so it must follow setRDCString; its y is
    // the one sizeToFit kept.
    const qreal x = frameOf(m_outlets.rdcField).x() - frame.width() - 18;
    setFrame(field, QRectF(QPointF(x, frame.y()), frame.size()));
}

void QVPlainPaperLabelController::setServiceBannerString(const QString &text)
{
    m_outlets.serviceBannerField->setText(text);
}

void QVPlainPaperLabelController::setToPhoneNumber(const QString &text)
{
    // Only the Express form has a phone field; the plain label ignores this call.
    if (m_outlets.phoneNumber)
        m_outlets.phoneNumber->setText(text);
}

void QVPlainPaperLabelController::setEndorsementString(const QString &text)
{
    // Likewise only in the Express form; endorsement lines are LF-separated plain text in the
    // field's own font.
    if (m_outlets.endorsementField)
        m_outlets.endorsementField->setPlainText(text);
}

void QVPlainPaperLabelController::setCustomFieldString(const QString &text, const QString &location)
{
    QVTextField *field = nullptr;
    QRectF frame;
    // EPL2 labels never touch the top field, not even to clear it, so it keeps what it last held.
    if (location == QLatin1String("Top")) {
        if (m_labelType == QVEPL2Label)
            return;
        field = m_outlets.topCustomField;
        frame = m_topFieldFrame;
    } else if (location == QLatin1String("Bottom")) {
        field = m_outlets.bottomCustomField;
        frame = m_bottomFieldFrame;
    } else {
        // Any location other than "Top" or "Bottom" is ignored.
        return;
    }
    setFrame(field, frame);
    field->setFont(helvetica(kCustomFieldSize));
    field->setText(text);
    if (!text.isEmpty())
        fitTextField(field, frame, kCustomFieldFloor);
    setFrame(field, frame);
}

void QVPlainPaperLabelController::setPostNetImage(const QVLayoutImage &image)
{
    const QRectF address = frameOf(m_outlets.toAddress);
    const QRectF frame = frameOf(m_outlets.postnetImage);
    // Kept at its own size with its lower-left corner 3 points right of and 12 points below the
    // address's current lower-left corner, so it follows any lift by setConfirmNumber made before
    // it.
    setFrame(m_outlets.postnetImage, QRectF(address.topLeft() + QPointF(3, -12), frame.size()));
    m_outlets.postnetImage->setImage(image);
}

void QVPlainPaperLabelController::setIndicium(const QVLayoutImage &image) { m_outlets.indiciumImage->setImage(image); }

QVLayoutImage QVPlainPaperLabelController::indicium() const { return m_outlets.indiciumImage->image(); }

void QVPlainPaperLabelController::drawVoid(bool drawVoid) { m_outlets.voidView->setDrawVoid(drawVoid); }

PrintInfo QVPlainPaperLabelController::printInfoWithExtras(const QVariantMap &extras) const
{
    PrintInfo info;
    // Kivo 4 × 6 inch stock: fixed paper, a small left margin, 85 % scale and clipped pages; the
    // Tagwright code then adjusts the info with the density stored for this label type.
    if (m_labelType == QVKIVO8836105Label) {
        info.printerName = QVPrinterSetupController::sharedController()
                               ->printerNameForPrinterType(QVKIVOTagwrightPrinter, m_labelType, QString())
                               .value_or(QString());
        info.paperName = QStringLiteral("8836105_4_in_x_6_in");
        info.paperSize = QSizeF(296, 452);
        info.leftMargin = 5.76;
        info.rightMargin = info.topMargin = info.bottomMargin = 0;
        info.orientation = PrintInfo::Orientation::Portrait;
        info.horizontalPagination = info.verticalPagination = PrintInfo::Pagination::Clip;
        info.horizontallyCentered = false;
        info.scalingFactor = 0.85;
        KIVONewTagwright::printInfoForPrintInfo(info, QString(), kivoDensityForLabelType(m_labelType));
    } else if (m_labelType == QVEPL2Label) {
        // The Zebra printer's own queue; without one the print info names no
        // queue and the print operation refuses it.
        const auto zebra = QVZebraPrinter::defaultZebraPrinter();
        info.printerName = zebra ? zebra->name() : QString();
        info.paperName.clear();
        // 4 × 6 inches in points, centred on both axes and scaled to 85 %.
        info.paperSize = QSizeF(288, 432);
        info.leftMargin = info.rightMargin = info.topMargin = info.bottomMargin = 0;
        info.orientation = PrintInfo::Orientation::Portrait;
        info.horizontalPagination = info.verticalPagination = PrintInfo::Pagination::Clip;
        info.horizontallyCentered = info.verticallyCentered = true;
        info.scalingFactor = 0.85;
    } else {
        // Any other label type prints on the plain-paper setup shared by the program.
        info = QVPrinterSetupController::sharedController()->plainPaperPrintInfo();
    }
    // Whatever the stock, one page and one copy; the extras are applied last and may override
    // these.
    info.allPages = false;
    info.firstPage = 1;
    info.lastPage = 1;
    info.copies = 1;
    return ::printInfoWithExtras(info, extras);
}

QWidget *QVPlainPaperLabelController::viewToPrint()
{
    // Thermal stock prints the label view alone; plain paper puts it in a two-up portrait page
    // view that is created once and reused by later prints.
    if (m_labelType == QVKIVO8836105Label || m_labelType == QVEPL2Label)
        return labelView();
    if (!m_printView)
        m_printView = std::make_unique<QV2UpPortraitLabelPrintView>();
    m_printView->addLabelView(labelView());
    return m_printView.get();
}

bool QVPlainPaperLabelController::printLabelWithPrintInfoExtras(const QVariantMap &extras)
{
    QVPrintOperation operation(viewToPrint(), printInfoWithExtras(extras));
    operation.setJobTitle(QVLabelPrintJobTitle);
    const bool printed = operation.runOperation();
    // The error string is emptied on success, so it always describes the last print only.
    m_printError = printed ? QString() : operation.errorString();
    return printed;
}

} // namespace tolvane
