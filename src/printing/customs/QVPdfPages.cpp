/*
 * Reads PDF data through a reader loaded from a plug-in and renders its pages to images for the
 * customs layouts. fromData screens the bytes, writes them to a temporary file that the object
 * keeps for its life, and loads that file. Page sizes, rendering and drawing then go through the
 * loaded reader. customsImageWithData tries the bytes as a PDF first and falls back to ordinary
 * image formats.
 */
#include "printing/customs/QVPdfPages.h"

#include "platform/Bundle.h"
#include "platform/Plugins.h"
#include "printing/customs/PdfDocumentReader.h"
#include "printing/customs/PdfPageTree.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

// A cap on the pixel count of one rendered page: 64 × 1024 × 1024 = 67,108,864.
constexpr double kMaximumPixels = 64.0 * 1024 * 1024;

// Empty unless the build defines a plug-in folder.
QString buildPluginFolder()
{
#ifdef TOLVANE_PDF_PLUGIN_DIR
    return QStringLiteral(TOLVANE_PDF_PLUGIN_DIR);
#else
    return QString();
#endif
}

} // namespace

QString pdfReaderPluginFileName() { return QStringLiteral("tolvane-pdf.so"); }

std::unique_ptr<PdfDocumentReader> makePdfDocumentReader(QString *error)
{
    using Entry = PdfDocumentReader *(*)();
    // Loaded once; a plug-in that cannot be loaded is said once.
    static QString failure;
    // Function-local statics: resolution is never retried, so the failure text kept on the first
    // call is copied to each later caller's error.
    static const Entry entry = reinterpret_cast<Entry>(
        resolvePluginEntry(pdfReaderPluginFileName(), buildPluginFolder(), kPdfReaderPluginEntry, &failure));
    if (!entry) {
        if (error)
            *error = failure;
        return nullptr;
    }
    // Each call makes a new reader from the entry, owned by the caller.
    return std::unique_ptr<PdfDocumentReader>(entry());
}

QVPdfPages::~QVPdfPages() = default;

std::shared_ptr<const QVPdfPages> QVPdfPages::fromData(const QByteArray &data, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return std::shared_ptr<const QVPdfPages>();
    };
    // Data with other bytes before the header passes, as long as "%PDF-" appears within the first
    // 1024 bytes.
    if (!data.startsWith("%PDF") && !data.left(1024).contains("%PDF-"))
        return fail(QStringLiteral("The data is not a PDF document."));
    // Checked on the raw bytes before anything is loaded, so a cyclic page tree fails with its own
    // message and never reaches the reader.
    if (pdfPageTreeLeadsBackIntoItself(data))
        return fail(QStringLiteral("The PDF document could not be read: its page tree leads back into itself."));
    std::shared_ptr<QVPdfPages> pages(new QVPdfPages);
    pages->m_data = data;
    // QtPdf reads a file at once (a device would be read as it arrives).
    pages->m_file =
        std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("tolvane-XXXXXX.pdf")));
    // A short write or a failed flush also fails, so the reader never loads a partial file.
    if (!pages->m_file->open() || pages->m_file->write(data) != data.size() || !pages->m_file->flush())
        return fail(QStringLiteral("The PDF document could not be read: %1").arg(pages->m_file->errorString()));
    QString reason;
    pages->m_document = makePdfDocumentReader(&reason);
    if (!pages->m_document)
        return fail(QStringLiteral("The PDF document could not be read: %1").arg(reason));
    // The reader loads by file name, and the temporary file stays owned by the object, so the path
    // stays valid.
    if (!pages->m_document->load(pages->m_file->fileName()))
        return fail(QStringLiteral("The PDF document could not be read."));
    return pages;
}

std::shared_ptr<const QVPdfPages> QVPdfPages::named(const QString &name)
{
    // A missing resource or unreadable file gives null, and fromData's reason is not passed on.
    const QString path = Bundle::pathForResource(name, QStringLiteral("pdf"));
    if (path.isEmpty())
        return nullptr;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return fromData(file.readAll());
}

int QVPdfPages::pageCount() const { return m_document ? m_document->pageCount() : 0; }

QSizeF QVPdfPages::pageSize(int index) const
{
    if (index < 0 || index >= pageCount())
        return QSizeF();
    const QSizeF size = m_document->pagePointSize(index);
    // A page with a non-positive side counts as empty, and renderPage turns that into a null
    // image.
    return size.width() > 0 && size.height() > 0 ? size : QSizeF();
}

QImage QVPdfPages::renderPage(int index, double dpi) const
{
    const QSizeF points = pageSize(index);
    if (points.isEmpty() || !(dpi > 0))
        return QImage();
    // Example: a 612 x 792 point page at 300 dpi scales by about 4.17 to 2550 x 3300, or 8.4
    // million pixels, under the cap. At 1200 dpi it would be about 134.6 million, so the scale
    // shrinks by sqrt(cap / pixels) ≈ 0.706, keeping the aspect ratio.
    double scale = dpi / 72.0;
    const double pixels = points.width() * scale * points.height() * scale;
    if (pixels > kMaximumPixels)
        scale *= std::sqrt(kMaximumPixels / pixels);
    // Each side is at least one pixel, so a tiny page or very low dpi still renders.
    const QSize size(std::max(1, int(std::lround(points.width() * scale))),
                     std::max(1, int(std::lround(points.height() * scale))));
    // What the page leaves empty stays transparent, so that a page drawn
    // over another lets it show through.
    QImage page = m_document->render(index, size);
    if (page.isNull())
        return QImage();
    // The image records the scale actually used, in dots per metre; a capped render reports its
    // lower resolution. Example: scale 300/72 gives about 11811.
    const int dotsPerMeter = int(std::lround(scale * 72.0 / 0.0254));
    page.setDotsPerMeterX(dotsPerMeter);
    page.setDotsPerMeterY(dotsPerMeter);
    return page;
}

QVLayoutImage QVPdfPages::pageImage(int index, double dpi) const
{
    const QImage image = renderPage(index, dpi);
    return image.isNull() ? QVLayoutImage() : QVLayoutImage::fromImage(image);
}

void QVPdfPages::drawPage(QPainter &painter, int index, const QRectF &target, double dpi) const
{
    const QImage image = renderPage(index, dpi);
    // When rendering fails nothing is drawn, and the target is left as it was.
    if (!image.isNull())
        painter.drawImage(target, image);
}

QVLayoutImage customsImageWithData(const QByteArray &data)
{
    if (data.isEmpty())
        return QVLayoutImage();
    // Data that is not a readable PDF falls through silently to the image loaders; from a PDF only
    // the first page is used, at pageImage's default resolution.
    if (const std::shared_ptr<const QVPdfPages> pdf = QVPdfPages::fromData(data))
        return pdf->pageImage(0);
    QImage image;
    if (!image.loadFromData(data))
        return QVLayoutImage();
    return QVLayoutImage::fromImage(image);
}

} // namespace tolvane
