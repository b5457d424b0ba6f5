#include "printing/layouts/QVLayoutViews.h"

#include "barcodes/imaging/ViewGeometry.h"
#include "platform/Bundle.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QFontMetricsF>
#include <QImageReader>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPicture>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

#include <cmath>
#include <mutex>

namespace tolvane {

QPaintDevice *pointMeasuringDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        const int dotsPerMeter = qRound(72.0 / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

// ---- QVLayoutImage -------------------------------------------------------

QVLayoutImage QVLayoutImage::fromImage(const QImage &image)
{
    QVLayoutImage result;
    if (image.isNull())
        return result;
    result.m_image = image;
    const double dpiX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() * 0.0254 : 72.0;
    const double dpiY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() * 0.0254 : 72.0;
    result.m_size = QSizeF(image.width() * 72.0 / dpiX, image.height() * 72.0 / dpiY);
    return result;
}

namespace {

// Decoded pictures by path, with the size and time of the file they came
// from.
struct DecodedPicture {
    qint64 size = -1;
    QDateTime modified;
    QVLayoutImage image;
};

std::mutex g_decodedMutex;

QHash<QString, DecodedPicture> &decodedPictures()
{
    static QHash<QString, DecodedPicture> pictures;
    return pictures;
}

// Pictures kept at most; a print job uses a handful.
constexpr qsizetype kMaxDecodedPictures = 64;

} // namespace

QVLayoutImage QVLayoutImage::fromFile(const QString &path)
{
    if (path.isEmpty())
        return QVLayoutImage();
    const QFileInfo file(path);
    const qint64 size = file.exists() ? file.size() : -1;
    const QDateTime modified = file.lastModified();
    {
        std::lock_guard lock(g_decodedMutex);
        const auto found = decodedPictures().constFind(path);
        if (found != decodedPictures().cend() && found->size == size && found->modified == modified)
            return found->image;
    }
    QImageReader reader(path);
    // Pictures of a sane size only: a huge file never becomes a huge image.
    reader.setAllocationLimit(256);
    const QVLayoutImage image = fromImage(reader.read());
    std::lock_guard lock(g_decodedMutex);
    if (decodedPictures().size() >= kMaxDecodedPictures)
        decodedPictures().clear();
    decodedPictures().insert(path, DecodedPicture{size, modified, image});
    return image;
}

QVLayoutImage QVLayoutImage::named(const QString &name)
{
    QVLayoutImage image = fromFile(Bundle::pathForResource(name, QStringLiteral("png")));
    if (!image.isNull())
        image.m_name = name;
    return image;
}

QVLayoutImage QVLayoutImage::fromView(QWidget *view)
{
    QVLayoutImage result;
    if (!view || view->width() <= 0 || view->height() <= 0)
        return result;
    auto picture = std::make_shared<QPicture>();
    {
        QPainter painter(picture.get());
        view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    result.m_picture = std::move(picture);
    result.m_size = QSizeF(view->width(), view->height());
    return result;
}

namespace {

// The engine of ForwardingDevice: every painting call and state change the
// views make goes on to the target painter at once, in the form a recording
// keeps it and its replay sends it on (the same calls, states and text), so
// that the page is what a replayed recording makes, drawn once. Pictures go
// on as they are: a recording would store them encoded and decode them
// again on replay.
class ForwardingPaintEngine final : public QPaintEngine
{
public:
    explicit ForwardingPaintEngine(QPainter &target) : QPaintEngine(AllFeatures), m_target(target)
    {
        m_base = target.transform();
    }

    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }

    void updateState(const QPaintEngineState &state) override
    {
        const DirtyFlags flags = state.state();
        if (flags & DirtyPen)
            m_target.setPen(state.pen());
        if (flags & DirtyBrush)
            m_target.setBrush(state.brush());
        if (flags & DirtyBrushOrigin)
            m_target.setBrushOrigin(state.brushOrigin());
        if (flags & DirtyFont)
            m_target.setFont(state.font());
        if (flags & DirtyBackground)
            m_target.setBackground(state.backgroundBrush());
        if (flags & DirtyBackgroundMode)
            m_target.setBackgroundMode(state.backgroundMode());
        // The transform first: a clip is given in the coordinates in force
        // when it was set.
        if (flags & DirtyTransform)
            m_target.setTransform(state.transform() * m_base);
        if (flags & DirtyClipEnabled)
            m_target.setClipping(state.isClipEnabled());
        if (flags & DirtyClipRegion)
            m_target.setClipRegion(state.clipRegion(), state.clipOperation());
        if (flags & DirtyClipPath)
            m_target.setClipPath(state.clipPath(), state.clipOperation());
        if (flags & DirtyHints) {
            // The hints a replayed recording carries over.
            m_target.setRenderHint(QPainter::Antialiasing, state.renderHints() & QPainter::Antialiasing);
            m_target.setRenderHint(QPainter::SmoothPixmapTransform,
                                   state.renderHints() & QPainter::SmoothPixmapTransform);
        }
        if (flags & DirtyCompositionMode)
            m_target.setCompositionMode(state.compositionMode());
        if (flags & DirtyOpacity)
            m_target.setOpacity(state.opacity());
    }

    // Rectangles, lines and points reach these as paths and polygons, as
    // they reach a recording.
    void drawEllipse(const QRectF &rect) override { m_target.drawEllipse(rect); }
    void drawPath(const QPainterPath &path) override { m_target.drawPath(path); }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        switch (mode) {
        case PolylineMode:
            m_target.drawPolyline(points, count);
            break;
        case ConvexMode:
            m_target.drawConvexPolygon(points, count);
            break;
        case OddEvenMode:
            m_target.drawPolygon(points, count, Qt::OddEvenFill);
            break;
        case WindingMode:
            m_target.drawPolygon(points, count, Qt::WindingFill);
            break;
        }
    }
    using QPaintEngine::drawPolygon;
    void drawPixmap(const QRectF &rect, const QPixmap &pixmap, const QRectF &source) override
    {
        m_target.drawPixmap(rect, pixmap, source);
    }
    void drawTiledPixmap(const QRectF &rect, const QPixmap &pixmap, const QPointF &offset) override
    {
        m_target.drawTiledPixmap(rect, pixmap, offset);
    }
    void drawImage(const QRectF &rect, const QImage &image, const QRectF &source,
                   Qt::ImageConversionFlags flags) override
    {
        m_target.drawImage(rect, image, source, flags);
    }
    void drawTextItem(const QPointF &point, const QTextItem &item) override
    {
        const QString text = item.text();
        if (text.isEmpty()) {
            // Glyphs without their characters: drawn as their outlines.
            QPaintEngine::drawTextItem(point, item);
            return;
        }
        // A run of text is laid out again on one line in its own font (the
        // font keeps the resolution it was measured at), its top at the
        // run's ascent above the baseline. Lines are drawn by the painter's
        // own calls, so decorations are not drawn twice.
        QFont font = item.font();
        font.setUnderline(false);
        font.setStrikeOut(false);
        font.setOverline(false);
        QTextLayout layout(text, font);
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft);
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
        QTextLine line = layout.createLine();
        if (line.isValid()) {
            line.setLineWidth(0x01000000);
            line.setPosition(QPointF(0, 0));
        }
        layout.endLayout();
        if (line.isValid())
            line.draw(&m_target, QPointF(point.x(), point.y() - QFontMetrics(font).ascent()));
    }

private:
    QPainter &m_target;
    QTransform m_base;
};

// A device of a view's size at a recording's resolution whose painting goes
// straight on to the target painter.
class ForwardingDevice final : public QPaintDevice
{
public:
    ForwardingDevice(QPainter &target, QSize size) : m_engine(target), m_size(size) {}

    QPaintEngine *paintEngine() const override { return &m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        static const QPicture recording;
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmWidthMM:
            return qRound(m_size.width() * 25.4 / recording.logicalDpiX());
        case PdmHeightMM:
            return qRound(m_size.height() * 25.4 / recording.logicalDpiY());
        case PdmNumColors:
            return 16777216;
        case PdmDepth:
            return 24;
        case PdmDpiX:
        case PdmPhysicalDpiX:
            return recording.logicalDpiX();
        case PdmDpiY:
        case PdmPhysicalDpiY:
            return recording.logicalDpiY();
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        }
        return 0;
    }

private:
    mutable ForwardingPaintEngine m_engine;
    QSize m_size;
};

} // namespace

void QVLayoutImage::drawView(QWidget *view, QPainter &painter, const QRectF &target)
{
    if (!view || view->width() <= 0 || view->height() <= 0 || target.isEmpty())
        return;
    painter.save();
    painter.translate(target.topLeft());
    painter.scale(target.width() / view->width(), target.height() / view->height());
    {
        ForwardingDevice device(painter, view->size());
        QPainter forwarding(&device);
        view->render(&forwarding, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    painter.restore();
}

void QVLayoutImage::draw(QPainter &painter, const QRectF &target) const
{
    if (isNull() || target.isEmpty())
        return;
    if (m_picture) {
        painter.save();
        painter.translate(target.topLeft());
        painter.scale(target.width() / m_size.width(), target.height() / m_size.height());
        // A recording is replayed scaled from its own resolution to the
        // device's; undo that so that a recorded point stays a point.
        const QPaintDevice *device = painter.device();
        if (device && device->logicalDpiX() > 0 && device->logicalDpiY() > 0)
            painter.scale(qreal(m_picture->logicalDpiX()) / device->logicalDpiX(),
                          qreal(m_picture->logicalDpiY()) / device->logicalDpiY());
        painter.drawPicture(QPointF(0, 0), *m_picture);
        painter.restore();
    } else {
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(target, m_image);
        painter.restore();
    }
}

// ---- QVImageView -----------------------------------------------------------

QVImageView::QVImageView(QWidget *parent) : QWidget(parent) {}

void QVImageView::setImage(const QVLayoutImage &image)
{
    m_image = image;
    update();
}

void QVImageView::setScaling(Scaling scaling)
{
    m_scaling = scaling;
    update();
}

void QVImageView::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void QVImageView::setFramed(bool framed)
{
    m_framed = framed;
    update();
}

QRectF QVImageView::imageRect() const
{
    if (m_image.isNull())
        return QRectF();
    const QRectF bounds(0, 0, width(), height());
    QSizeF size = m_image.size();
    if (m_scaling == Scaling::AxesIndependently)
        return bounds;
    if (m_scaling == Scaling::ProportionallyDown && (size.width() > bounds.width() || size.height() > bounds.height()))
        size = size.scaled(bounds.size(), Qt::KeepAspectRatio);
    qreal x = (bounds.width() - size.width()) / 2;
    qreal y = (bounds.height() - size.height()) / 2;
    if (m_alignment & Qt::AlignLeft)
        x = 0;
    else if (m_alignment & Qt::AlignRight)
        x = bounds.width() - size.width();
    if (m_alignment & Qt::AlignTop)
        y = 0;
    else if (m_alignment & Qt::AlignBottom)
        y = bounds.height() - size.height();
    return QRectF(QPointF(x, y), size);
}

void QVImageView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setClipRect(rect(), Qt::IntersectClip);
    m_image.draw(painter, imageRect());
    if (m_framed) {
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    }
}

// ---- QVAddressField --------------------------------------------------------

QVAddressField::QVAddressField(QWidget *parent) : QWidget(parent)
{
    m_document.setDocumentMargin(0);
    m_document.setUndoRedoEnabled(false);
    m_document.documentLayout()->setPaintDevice(pointMeasuringDevice());
}

QString QVAddressField::text() const { return m_document.toPlainText(); }

void QVAddressField::clear()
{
    m_document.clear();
    m_document.setDefaultFont(font());
    update();
}

void QVAddressField::setPlainText(const QString &text)
{
    clear();
    if (!text.isEmpty())
        appendRun(text, font(), m_color);
}

void QVAddressField::insertHtml(const QString &html)
{
    QTextCursor cursor(&m_document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertHtml(html);
    update();
}

namespace {
// Fixed line heights reach the layout scaled from the toolkit's default
// resolution to the layout device's; this factor undoes it so that a line
// height given in points is one in the layout.
qreal fixedLineHeightScale()
{
    static const qreal scale = [] {
        QTextDocument probe;
        probe.setDocumentMargin(0);
        probe.documentLayout()->setPaintDevice(pointMeasuringDevice());
        QTextCursor cursor(&probe);
        QTextBlockFormat block;
        block.setLineHeight(100, QTextBlockFormat::FixedHeight);
        cursor.setBlockFormat(block);
        cursor.insertText(QStringLiteral("A"));
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("A"));
        const qreal height = probe.documentLayout()->documentSize().height();
        return height > 0 ? height / 200 : 1.0;
    }();
    return scale;
}
} // namespace

void QVAddressField::appendRun(const QString &text, const QFont &font, const QColor &color, qreal lineHeight)
{
    QTextCursor cursor(&m_document);
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    // Each line becomes its own block; the first line continues the block
    // where the cursor stands.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock();
        if (lineHeight > 0) {
            QTextBlockFormat block = cursor.blockFormat();
            block.setLineHeight(lineHeight / fixedLineHeightScale(), QTextBlockFormat::FixedHeight);
            cursor.setBlockFormat(block);
        }
        cursor.insertText(lines.at(i), format);
    }
    update();
}

void QVAddressField::setBordered(bool bordered)
{
    m_bordered = bordered;
    update();
}

QSizeF QVAddressField::fittingSize() const
{
    if (m_document.isEmpty())
        return QSizeF(2 * kHorizontalInset, 0);
    QTextDocument &document = const_cast<QTextDocument &>(m_document);
    document.setTextWidth(-1);
    const QSizeF size = document.documentLayout()->documentSize();
    return QSizeF(std::ceil(document.idealWidth()) + 2 * kHorizontalInset, std::ceil(size.height()));
}

void QVAddressField::sizeToFit()
{
    const QSizeF size = fittingSize();
    const QRectF frame = frameOf(this);
    setFrame(this, QRectF(frame.topLeft(), size));
}

qreal QVAddressField::defaultLineHeight() const { return QFontMetricsF(font(), pointMeasuringDevice()).lineSpacing(); }

void QVAddressField::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing, drawingToScreen(painter));
    painter.setRenderHint(QPainter::Antialiasing, drawingToScreen(painter));
    painter.setClipRect(rect(), Qt::IntersectClip);
    if (!m_document.isEmpty()) {
        painter.save();
        painter.translate(kHorizontalInset, 0);
        // The layout was made on a 72-dpi device, so its units are points,
        // the units of the field.
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, m_color);
        m_document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
    if (m_bordered) {
        painter.setPen(QPen(Qt::black, 1));
        painter.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
    }
}

} // namespace tolvane
