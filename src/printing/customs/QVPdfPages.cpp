#include "printing/customs/QVPdfPages.h"

#include "platform/Bundle.h"
#include "platform/Plugins.h"
#include "printing/customs/PdfDocumentReader.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>

namespace tolvane {

namespace {

constexpr double kMaximumPixels = 64.0 * 1024 * 1024;

// Whether the page tree, as far as its objects stand in the file as text,
// leads back into itself through "/Kids" (QtPdf never finishes loading such
// a document). Objects packed into object streams are not seen here.
//
// An object's text runs to the next object, and on through the objects
// after it until an "endobj": a reader that starts at an object whose
// "endobj" is missing reads on through them and takes their keys as its
// own. So each object's text leads to a node of its own (negative ids),
// which holds the "/Kids" that follow it up to the next object and leads
// on to the next object's node when no "endobj" lies between them: the
// graph stays as large as the file however many "endobj"s are missing.
// An object begins where its header "N G obj" stands, and where a
// cross-reference table of the file says it stands, whatever stands there
// (the reader takes it from there).
bool pageTreeHasCycle(const QByteArray &data)
{
    static const QRegularExpression objectPattern(QStringLiteral("(\\d+)\\s+\\d+\\s+obj\\b"));
    static const QRegularExpression kidsPattern(QStringLiteral("/Kids\\s*\\[([^\\]]*)\\]"));
    static const QRegularExpression referencePattern(QStringLiteral("(\\d+)\\s+\\d+\\s+R"));
    const QString text = QString::fromLatin1(data);
    struct Start {
        qint64 object;
        qsizetype header; // where "N G obj" begins
        qsizetype body;   // where it ends
    };
    QList<Start> starts;
    QRegularExpressionMatchIterator objects = objectPattern.globalMatch(text);
    while (objects.hasNext()) {
        const QRegularExpressionMatch match = objects.next();
        starts.append({match.captured(1).toLongLong(), match.capturedStart(), match.capturedEnd()});
    }
    // The cross-reference tables: "xref", then sections of a first object
    // number and a count, each followed by its entries "offset generation
    // n|f" (every table of an updated file is read).
    static const QRegularExpression tablePattern(QStringLiteral("(?<![A-Za-z])xref\\b"));
    static const QRegularExpression sectionPattern(QStringLiteral("\\s*(\\d{1,10})\\s+(\\d{1,10})(?!\\s*[nf])"));
    static const QRegularExpression entryPattern(QStringLiteral("\\s*(\\d{1,10})\\s+\\d{1,5}\\s+([nf])"));
    // A match that begins right at the offset, or none.
    const auto matchAt = [&text](const QRegularExpression &pattern, qsizetype at) {
        return pattern.match(text, at, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
    };
    QRegularExpressionMatchIterator tables = tablePattern.globalMatch(text);
    while (tables.hasNext()) {
        qsizetype at = tables.next().capturedEnd();
        for (;;) {
            const QRegularExpressionMatch section = matchAt(sectionPattern, at);
            if (!section.hasMatch())
                break;
            at = section.capturedEnd();
            const qint64 first = section.captured(1).toLongLong();
            const qint64 count = section.captured(2).toLongLong();
            for (qint64 k = 0; k < count; ++k) {
                const QRegularExpressionMatch entry = matchAt(entryPattern, at);
                if (!entry.hasMatch())
                    break;
                at = entry.capturedEnd();
                const qint64 offset = entry.captured(1).toLongLong();
                if (entry.captured(2) == QLatin1String("n") && offset < text.size())
                    starts.append({first + k, qsizetype(offset), qsizetype(offset)});
            }
        }
    }
    std::stable_sort(starts.begin(), starts.end(), [](const Start &a, const Start &b) { return a.header < b.header; });
    const auto textNode = [](qsizetype index) { return -1 - qint64(index); };
    QHash<qint64, QList<qint64>> kids;
    // The first "endobj" after the object's header, looked for again only
    // once an object begins past it (each part of the text is read once).
    qsizetype end = -1;
    for (qsizetype i = 0; i < starts.size(); ++i) {
        kids[starts[i].object].append(textNode(i));
        if (end < starts[i].body) {
            end = text.indexOf(QLatin1String("endobj"), starts[i].body);
            if (end < 0)
                end = text.size();
        }
        if (i + 1 < starts.size() && end >= starts[i + 1].header)
            kids[textNode(i)].append(textNode(i + 1));
    }
    // Each "/Kids" array belongs to the text of the object before it.
    QRegularExpressionMatchIterator arrays = kidsPattern.globalMatch(text);
    qsizetype owner = -1;
    while (arrays.hasNext()) {
        const QRegularExpressionMatch array = arrays.next();
        while (owner + 1 < starts.size() && starts[owner + 1].body <= array.capturedStart())
            ++owner;
        if (owner < 0)
            continue;
        QRegularExpressionMatchIterator references = referencePattern.globalMatch(array.captured(1));
        while (references.hasNext())
            kids[textNode(owner)].append(references.next().captured(1).toLongLong());
    }
    // Depth-first search without recursion: 1 on the current path, 2 done.
    QHash<qint64, int> state;
    for (auto root = kids.cbegin(); root != kids.cend(); ++root) {
        if (state.value(root.key()) != 0)
            continue;
        QList<QPair<qint64, qsizetype>> path{{root.key(), 0}};
        state[root.key()] = 1;
        while (!path.isEmpty()) {
            auto &[node, next] = path.last();
            const QList<qint64> children = kids.value(node);
            if (next >= children.size()) {
                state[node] = 2;
                path.removeLast();
                continue;
            }
            const qint64 child = children[next++];
            const int seen = state.value(child);
            if (seen == 1)
                return true;
            if (seen == 0) {
                state[child] = 1;
                path.append({child, 0});
            }
        }
    }
    return false;
}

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
    static const Entry entry = reinterpret_cast<Entry>(
        resolvePluginEntry(pdfReaderPluginFileName(), buildPluginFolder(), kPdfReaderPluginEntry, &failure));
    if (!entry) {
        if (error)
            *error = failure;
        return nullptr;
    }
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
    if (!data.startsWith("%PDF") && !data.left(1024).contains("%PDF-"))
        return fail(QStringLiteral("The data is not a PDF document."));
    if (pageTreeHasCycle(data))
        return fail(QStringLiteral("The PDF document could not be read: its page tree leads back into itself."));
    std::shared_ptr<QVPdfPages> pages(new QVPdfPages);
    pages->m_data = data;
    // QtPdf reads a file at once (a device would be read as it arrives).
    pages->m_file =
        std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("tolvane-XXXXXX.pdf")));
    if (!pages->m_file->open() || pages->m_file->write(data) != data.size() || !pages->m_file->flush())
        return fail(QStringLiteral("The PDF document could not be read: %1").arg(pages->m_file->errorString()));
    QString reason;
    pages->m_document = makePdfDocumentReader(&reason);
    if (!pages->m_document)
        return fail(QStringLiteral("The PDF document could not be read: %1").arg(reason));
    if (!pages->m_document->load(pages->m_file->fileName()))
        return fail(QStringLiteral("The PDF document could not be read."));
    return pages;
}

std::shared_ptr<const QVPdfPages> QVPdfPages::named(const QString &name)
{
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
    return size.width() > 0 && size.height() > 0 ? size : QSizeF();
}

QImage QVPdfPages::renderPage(int index, double dpi) const
{
    const QSizeF points = pageSize(index);
    if (points.isEmpty() || !(dpi > 0))
        return QImage();
    double scale = dpi / 72.0;
    const double pixels = points.width() * scale * points.height() * scale;
    if (pixels > kMaximumPixels)
        scale *= std::sqrt(kMaximumPixels / pixels);
    const QSize size(std::max(1, int(std::lround(points.width() * scale))),
                     std::max(1, int(std::lround(points.height() * scale))));
    // What the page leaves empty stays transparent, so that a page drawn
    // over another lets it show through.
    QImage page = m_document->render(index, size);
    if (page.isNull())
        return QImage();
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
    if (!image.isNull())
        painter.drawImage(target, image);
}

QVLayoutImage customsImageWithData(const QByteArray &data)
{
    if (data.isEmpty())
        return QVLayoutImage();
    if (const std::shared_ptr<const QVPdfPages> pdf = QVPdfPages::fromData(data))
        return pdf->pageImage(0);
    QImage image;
    if (!image.loadFromData(data))
        return QVLayoutImage();
    return QVLayoutImage::fromImage(image);
}

} // namespace tolvane
