/*
 * Composes the Global Express Mail label set. The setters store the label PDF, the indicium PDF,
 * the date and the signature, and each schedules a repaint. drawPage builds one sheet from them,
 * both for paintEvent (page 1 at screen resolution) and for printing (pages 1 to 3 at
 * QVPrintResolution). printLabel stops before any print operation when there is no readable label.
 * The printing overrides report three full-view pages and draw the current one. The two custom
 * lines are child text fields, painted separately over the sheet when printing.
 */
#include "printing/customs/QVGEMLabelView.h"

#include "barcodes/imaging/QVTextField.h"
#include "barcodes/imaging/ViewGeometry.h"
#include "model/ClientServices.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/customs/QVCN22PrintController.h"
#include "printing/layouts/QVLabelFitting.h"

#include <QPaintEvent>
#include <QPainter>

namespace tolvane {

namespace {

constexpr qreal kPageWidth = 612;
constexpr qreal kPageHeight = 792;

// A y-up rectangle of the page in the view's top-left coordinates.
QRectF onPage(qreal x, qreal y, qreal width, qreal height)
{
    // Turns a y-up rectangle into view coordinates. For example, onPage(0, 0, 612, 35) is the
    // strip along the bottom edge of the 792-point view.
    return flippedFrame(QRectF(x, y, width, height), kPageHeight);
}

QFont helvetica(qreal points)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(points);
    return font;
}

QVTextField *makeCustomField(QWidget *parent, const QRectF &frame)
{
    auto *field = new QVTextField(parent);
    field->setFont(helvetica(7));
    setFrame(field, frame);
    return field;
}

} // namespace

QVGEMLabelView::QVGEMLabelView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GEMLabelView"));
    // Fixed at US Letter, 612 x 792 points. Every placement in drawPage assumes this size.
    resize(int(kPageWidth), int(kPageHeight));
    m_topCustomField = makeCustomField(this, QRectF(19, 773, 572, 11));
    m_bottomCustomField = makeCustomField(this, QRectF(200, 466, 177, 9));
    // Read once at construction; setSignatureImage replaces it later.
    m_signatureImage = customsSignatureImage();
}

QVGEMLabelView::~QVGEMLabelView() = default;

QString QVGEMLabelView::labelType() { return QVPlainPaperLabel; }

bool QVGEMLabelView::setLabelPDF(const QByteArray &pdf, QString *error)
{
    // On a failed read the previous label is dropped, not kept, so printLabel then refuses to
    // print.
    m_labelRep = QVPdfPages::fromData(pdf, error);
    update();
    return m_labelRep != nullptr;
}

bool QVGEMLabelView::setIndiciumPDF(const QByteArray &pdf, QString *error)
{
    // The indicium is reset first so that empty bytes clear an earlier one. Empty bytes count as
    // success, meaning no indicium.
    m_indiciumRep.reset();
    if (!pdf.isEmpty())
        m_indiciumRep = QVPdfPages::fromData(pdf, error);
    update();
    return pdf.isEmpty() || m_indiciumRep != nullptr;
}

void QVGEMLabelView::setDate(const std::optional<QDate> &date)
{
    m_date = date;
    update();
}

void QVGEMLabelView::setSignatureImage(const QImage &image)
{
    m_signatureImage = image;
    update();
}

void QVGEMLabelView::setCustomFieldString(const QString &text, const QString &location)
{
    QVTextField *field = nullptr;
    if (location == QStringLiteral("Top"))
        field = m_topCustomField;
    else if (location == QStringLiteral("Bottom"))
        field = m_bottomCustomField;
    // Any location other than "Top" or "Bottom" changes neither field.
    if (!field)
        return;
    // The font is reset to 7 points on every call, so a shrink from earlier text does not carry
    // over. Empty text returns here, before any fitting.
    field->setFont(helvetica(7));
    field->setText(text);
    if (text.isEmpty())
        return;
    // The frame is read before fitting and set again after it, so the line keeps its layout place.
    const QRectF frame = frameOf(field);
    fitTextField(field, frame, 6);
    setFrame(field, frame);
    field->update();
}

bool QVGEMLabelView::printLabel(const PrintInfo &printInfo, QString *error)
{
    // Checked first so that a missing label gives a reason instead of a job of blank pages.
    if (!m_labelRep) {
        if (error)
            *error = QStringLiteral("The Global Express Mail label has no readable PDF.");
        return false;
    }
    QVPrintOperation operation(this, printInfo);
    operation.setJobTitle(printJobTitle());
    const bool printed = operation.runOperation();
    if (!printed && error)
        *error = operation.errorString();
    return printed;
}

// Always three, however many pages the label PDF holds. Places of absent pages stay blank.
int QVGEMLabelView::pageCountForPrinting(const PrintInfo &) { return 3; }

QRectF QVGEMLabelView::rectForPage(int page, const PrintInfo &)
{
    // A page outside 1 to 3 gets an empty rectangle.
    return page >= 1 && page <= 3 ? QRectF(0, 0, width(), height()) : QRectF();
}

void QVGEMLabelView::drawForPrinting(QPainter &painter, const PrintInfo &)
{
    const int page = QVPrintOperation::currentPage();
    // Page numbers are 1-based. Any value other than 2 or 3 is drawn as page 1.
    drawPage(painter, page == 2 || page == 3 ? page : 1, QVPrintResolution);
    // drawPage paints only the composed sheet, so the custom fields are drawn here onto each
    // printed page at their widget geometry.
    for (QVTextField *field : {m_topCustomField, m_bottomCustomField})
        QVLayoutImage::drawView(field, painter, QRectF(field->geometry()));
}

void QVGEMLabelView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // On screen the view shows page 1, at the screen's resolution.
    drawPage(painter, 1, 72.0 * devicePixelRatioF() * logicalDpiX() / 72.0);
}

void QVGEMLabelView::drawPage(QPainter &painter, int page, double dpi) const
{
    // Both helpers do nothing when there is no label. labelPageAtOrigin also skips a page whose
    // size is empty, which is how missing pages stay blank.
    const auto drawLabelPage = [&](int index, const QRectF &target) {
        if (m_labelRep)
            m_labelRep->drawPage(painter, index, target, dpi);
    };
    const auto labelPageAtOrigin = [&](int index) {
        if (!m_labelRep)
            return;
        const QSizeF size = m_labelRep->pageSize(index);
        if (!size.isEmpty())
            drawLabelPage(index, onPage(0, 0, size.width(), size.height()));
    };
    // The upper part of a label page in the lower 388 points of the sheet.
    const auto lowerHalf = [&](int index) {
        painter.save();
        // The target starts 355 points below the sheet's bottom and is 752.4 tall, so its top
        // reaches 397.4. The clip keeps only the part from 0 to 388, the upper part of that label
        // page. Horizontally it spans 15.3 to 596.7.
        painter.setClipRect(onPage(0, 0, 612, 388), Qt::IntersectClip);
        drawLabelPage(index, onPage(15.3, -355, 581.4, 752.4));
        painter.restore();
    };

    // Saved so that the clips and fills of the sheet do not leak into the signature and date
    // drawing below.
    painter.save();
    painter.fillRect(QRectF(0, 0, kPageWidth, kPageHeight), Qt::white);
    if (page == 1) {
        labelPageAtOrigin(0);
        // Blanks the printed postage of label page 0 before the indicium is drawn over the same
        // area.
        painter.fillRect(onPage(424, 690, 169, 25), Qt::white);
        if (m_indiciumRep)
            m_indiciumRep->drawPage(painter, 0, onPage(439, 681, 141, 89), dpi);
        lowerHalf(1);
    } else if (page == 2) {
        labelPageAtOrigin(2);
        lowerHalf(3);
    } else {
        labelPageAtOrigin(4);
        // Read on every draw, so a change to the default affects the next print without rebuilding
        // the view.
        if (UserDefaults::standardUserDefaults().boolForKey(QVPrintCustomsInstructionsKey)) {
            if (const std::shared_ptr<const QVPdfPages> instructions =
                    QVPdfPages::named(QStringLiteral("gem_instructions"))) {
                const QSizeF size = instructions->pageSize(0);
                instructions->drawPage(painter, 0, onPage(0, 20, size.width(), size.height()), dpi);
            }
        }
    }
    // Filled after every label page so that nothing from them shows in the bottom strip. It is
    // filled before the signature and date, so their second copies (from y = 27) stay visible over
    // it.
    painter.fillRect(onPage(0, 0, 612, 35), Qt::white);
    painter.restore();

    // Pages 1 and 2 carry a second signature and date in the lower copy. Page 3 has only the upper
    // ones.
    const bool copies = page == 1 || page == 2;
    if (!m_signatureImage.isNull()) {
        painter.drawImage(onPage(97, 403, 97, 33), m_signatureImage);
        if (copies)
            painter.drawImage(onPage(97, 27, 97, 33), m_signatureImage);
    }
    // A missing or invalid date draws nothing.
    if (m_date && m_date->isValid()) {
        const QString text = customsDateString(*m_date);
        painter.save();
        painter.setPen(Qt::black);
        // The 10-point size is scaled by fontScaleForPainter, so the text keeps its size on both
        // screen and printer painters.
        painter.setFont(helvetica(10 * fontScaleForPainter(painter)));
        painter.drawText(onPage(295, 416, 82, 14), Qt::AlignLeft | Qt::AlignTop, text);
        if (copies)
            painter.drawText(onPage(290, 39, 82, 14), Qt::AlignLeft | Qt::AlignTop, text);
        painter.restore();
    }
}

} // namespace tolvane
