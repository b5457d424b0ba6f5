/*
 * Places the envelope's fields when its size changes, and places the envelope on a landscape page
 * for printing. QVEnvelopeView keeps each direct child in place by its autoresizing mask, reading
 * frames y-up against the old size, and then calls its size observer. QVEnvelopePrintView holds a
 * y-up origin that setAlign and setPosition derive from the envelope's current size, so
 * setEnvelope must come first. drawPage and envelopeRectOnPage apply the same flip and page
 * rotation.
 */
#include "printing/layouts/QVEnvelopeView.h"

#include "barcodes/imaging/ViewGeometry.h"

#include <QPainter>

#include <cmath>

namespace tolvane {

namespace {

// 11 x 8.5 inches at 72 points to the inch.
constexpr QSizeF kPageSize(792, 612);

// One axis: the margins before and after and the length, each stretching or
// not, share the change of the container's length.
void resizeAxis(qreal &before, qreal &length, qreal &after, bool flexBefore, bool flexLength, bool flexAfter,
                qreal change)
{
    // With nothing flexible the whole change is dropped, so the frame keeps both margins and its
    // length.
    const int flexible = int(flexBefore) + int(flexLength) + int(flexAfter);
    if (flexible == 0 || change == 0)
        return;
    const qreal total = (flexBefore ? before : 0) + (flexLength ? length : 0) + (flexAfter ? after : 0);
    const auto share = [&](bool flex, qreal part) {
        if (!flex)
            return qreal(0);
        // Flexible parts share the change in proportion to their lengths. Before 10, length 80,
        // after 10, all flexible, change +50: they gain 5, 40 and 5. When the flexible parts total
        // 0, each gets an equal share.
        return total > 0 ? change * part / total : change / flexible;
    };
    const qreal toBefore = share(flexBefore, before);
    const qreal toLength = share(flexLength, length);
    const qreal toAfter = share(flexAfter, after);
    before += toBefore;
    length += toLength;
    after += toAfter;
}

} // namespace

QRectF QVAutoresizing::resizedFrame(const QRectF &frame, int mask, const QSizeF &oldSize, const QSizeF &newSize)
{
    qreal left = frame.x();
    qreal width = frame.width();
    qreal right = oldSize.width() - frame.right();
    qreal bottom = frame.y();
    qreal height = frame.height();
    // Frames are y-up, so y is the bottom margin and the top margin is what stays above the frame.
    qreal top = oldSize.height() - frame.bottom();
    resizeAxis(left, width, right, mask & MinXMargin, mask & WidthSizable, mask & MaxXMargin,
               newSize.width() - oldSize.width());
    resizeAxis(bottom, height, top, mask & MinYMargin, mask & HeightSizable, mask & MaxYMargin,
               newSize.height() - oldSize.height());
    // An axis with nothing stretching keeps its left and bottom margins.
    return QRectF(left, bottom, std::max<qreal>(width, 0), std::max<qreal>(height, 0));
}

QVEnvelopeView::QVEnvelopeView(QWidget *parent) : QWidget(parent) {}

void QVEnvelopeView::setFrameSize(const QSizeF &size)
{
    const QSizeF oldSize(width(), height());
    // The new size is rounded to whole pixels, and a negative size is taken as 0. The children are
    // placed against the rounded size.
    const QSize newSize(int(std::lround(std::max<qreal>(size.width(), 0))),
                        int(std::lround(std::max<qreal>(size.height(), 0))));
    // Frames are read y-up against the old height before anything moves.
    QList<QPair<QWidget *, QRectF>> children;
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        children.append({child, frameOf(child)});
    resize(newSize);
    for (const auto &[child, frame] : children) {
        const int mask = child->property(QVAutoresizing::PropertyName).toInt();
        setFrame(child, QVAutoresizing::resizedFrame(frame, mask, oldSize, QSizeF(newSize)));
    }
    // Runs after every child has moved, so the observer sees the final frames.
    if (m_sizeObserver)
        m_sizeObserver();
}

void QVEnvelopeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Only the screen gets a white background, so a print carries no fill under the envelope.
    if (drawingToScreen(painter))
        painter.fillRect(rect(), Qt::white);
}

QVEnvelopePrintView::QVEnvelopePrintView(QWidget *parent) : QWidget(parent)
{
    resize(kPageSize.toSize());
    setAttribute(Qt::WA_TranslucentBackground);
}

void QVEnvelopePrintView::setEnvelope(QWidget *envelopeView)
{
    m_envelope = envelopeView;
    update();
}

QSizeF QVEnvelopePrintView::envelopeSize() const
{
    return m_envelope ? QSizeF(m_envelope->width(), m_envelope->height()) : QSizeF(0, 0);
}

void QVEnvelopePrintView::setAlign(const QString &align)
{
    // Any value other than "left" aligns the envelope right: 792 − 684 = 108 for a No. 10
    // envelope.
    m_origin.setX(align == QLatin1String("left") ? 0 : width() - envelopeSize().width());
    update();
}

void QVEnvelopePrintView::setPosition(const QString &position)
{
    const qreal page = height();
    const qreal envelope = envelopeSize().height();
    // The origin is y-up: "top" on a 297-point envelope is 612 − 297 = 315 and "center" is 157.5.
    // Any other text leaves y as it was.
    if (position == QLatin1String("bottom"))
        m_origin.setY(0);
    else if (position == QLatin1String("center"))
        m_origin.setY(page / 2 - envelope / 2);
    else if (position == QLatin1String("top"))
        m_origin.setY(page - envelope);
    update();
}

void QVEnvelopePrintView::setFlip(bool flip)
{
    m_rotated = flip;
    update();
}

void QVEnvelopePrintView::setGiantRotate(bool giantRotate)
{
    m_giantRotate = giantRotate;
    update();
}

QRectF QVEnvelopePrintView::envelopeRectOnPage() const
{
    const QSizeF envelope = envelopeSize();
    const QRectF placed = flippedFrame(QRectF(m_origin, envelope), height());
    if (!m_giantRotate)
        return placed;
    // Mirrors the rectangle through the page centre to match the page rotation in drawPage.
    return QRectF(width() - placed.right(), height() - placed.bottom(), placed.width(), placed.height());
}

void QVEnvelopePrintView::drawPage(QPainter &painter) const
{
    const QSizeF envelope = envelopeSize();
    if (!m_envelope || envelope.isEmpty())
        return;
    painter.save();
    if (m_giantRotate) {
        // The whole page turns about its centre.
        painter.translate(width(), height());
        // The page turns before the envelope's own flip, so the flip happens within the turned
        // page.
        painter.rotate(180);
    }
    const QRectF target = flippedFrame(QRectF(m_origin, envelope), height());
    if (m_rotated) {
        // The envelope turns about itself and keeps its place on the page.
        painter.translate(target.right(), target.bottom());
        painter.rotate(180);
        // Rotating about the bottom-right corner and shifting back maps the target onto itself,
        // swapping its corners: top-left lands on bottom-right.
        painter.translate(-target.topLeft());
    }
    QVLayoutImage::drawView(m_envelope, painter, target);
    painter.restore();
}

// The print settings are not read, so printing draws exactly what the screen shows.
void QVEnvelopePrintView::drawForPrinting(QPainter &painter, const PrintInfo &) { drawPage(painter); }

void QVEnvelopePrintView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawPage(painter);
}

} // namespace tolvane
