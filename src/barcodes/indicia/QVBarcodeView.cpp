/*
 * Paints a vector barcode stretched over the whole widget and, while the void flag is set, a white
 * band across its middle holding the void text. draw() does the work both for paintEvent and for
 * any other painter handed to it. awakeFromNib gives a view the shared sample barcode with the
 * void band on, and each setter schedules a repaint.
 */
#include "QVBarcodeView.h"

#include "barcodes/imaging/ViewGeometry.h"
#include "barcodes/indicia/QVVoidMailView.h"
#include "model/DataAdditions.h"

#include <QPainter>

namespace tolvane {

namespace {
// A fixed sample: "SAMPLE INDICIUM * NOT POSTAGE * TOLVANE TEST DATA * VOID * "
// followed by the bytes 00 to 26, so that binary data is carried too.
const char kSampleIndiciumHex[] = "53414D504C4520494E44494349554D202A204E4F5420504F5354414745202A20544F4C56414E4520"
                                  "544553542044415441202A20564F4944202A20000102030405060708090A0B0C0D0E0F1011121314"
                                  "15161718191A1B1C1D1E1F20212223242526";
} // namespace

QVBarcodeView::QVBarcodeView(QWidget *parent) : QWidget(parent) {}

const QByteArray &QVBarcodeView::sampleBarcodeData()
{
    // Built once on first use; if the hex does not convert, the sample is an empty array.
    static const QByteArray data = dataWithHexString(QString::fromLatin1(kSampleIndiciumHex)).value_or(QByteArray());
    return data;
}

std::shared_ptr<const QVVectorBarcode> QVBarcodeView::sampleBarcode()
{
    static const std::shared_ptr<const QVVectorBarcode> barcode = QVVectorBarcode::initWithData(sampleBarcodeData());
    return barcode;
}

void QVBarcodeView::awakeFromNib()
{
    setBarcode(sampleBarcode());
    setDrawVoid(true);
}

void QVBarcodeView::setBarcode(std::shared_ptr<const QVVectorBarcode> barcode)
{
    m_barcode = std::move(barcode);
    update();
}

void QVBarcodeView::setDrawVoid(bool drawVoid)
{
    m_drawVoid = drawVoid;
    update();
}

// Insets 15% of the width and 25% of the height on each side: a 200 x 100 view gives the band (30,
// 25, 140, 50).
QRectF QVBarcodeView::voidRect() const
{
    const QRectF bounds(rect());
    return bounds.adjusted(bounds.width() * 0.15, bounds.height() * 0.25, -bounds.width() * 0.15,
                           -bounds.height() * 0.25);
}

// A further inset of 5% and 25% of the band: the band (30, 25, 140, 50) leaves text room (37,
// 37.5, 126, 25).
QRectF QVBarcodeView::voidTextRect() const
{
    const QRectF band = voidRect();
    return band.adjusted(band.width() * 0.05, band.height() * 0.25, -band.width() * 0.05, -band.height() * 0.25);
}

void QVBarcodeView::draw(QPainter &painter) const
{
    if (m_barcode)
        m_barcode->drawInRect(painter, QRectF(rect()));
    if (!m_drawVoid)
        return;
    painter.save();
    painter.fillRect(voidRect(), Qt::white);
    QFont font(QStringLiteral("Helvetica"));
    // Scaled by 72 over the device's logical dpi, so at 96 dpi the 9 pt becomes 6.75.
    font.setPointSizeF(9 * fontScaleForPainter(painter));
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Text is smoothed only when the drawing goes to the screen.
    painter.setRenderHint(QPainter::TextAntialiasing, drawingToScreen(painter));
    painter.drawText(voidTextRect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, QVVoidMailText);
    painter.restore();
}

void QVBarcodeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    draw(painter);
}

} // namespace tolvane
