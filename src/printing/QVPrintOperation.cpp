/*
 * Draws a view's pages into a PDF built from a print info, then spools, saves or previews that
 * PDF. paginate works out the logical page, the imageable area, the scale and the number of pages,
 * either by tiling the view or by asking a QVPagedView. pdfForView draws each page of the chosen
 * range with drawPage or drawPagedPage onto a PDF page of the paper's own size. While pages are
 * drawn, two function-local statics hold the running print info and page number, which
 * currentPrintInfo() and currentPage() answer; runOperation makes the PDF through pdfForView and
 * then disposes of it.
 */
#include "printing/QVPrintOperation.h"

#include "platform/HeapRetention.h"
#include "platform/VariantKinds.h"
#include "platform/PrintSystem.h"
#include "platform/UrlOpener.h"
#include "printing/QVPrintQueueRoom.h"
#include "printing/flow/QVEmailManager.h"
#include "printing/layouts/QVLayoutViews.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// More pages than this is no label or form of ours: refuse rather than
// draw without end.
constexpr int kMaximumPages = 1000;

// Returned by reference so that pdfForView can set it and put it back; it is null outside a run.
const PrintInfo *&runningPrintInfo()
{
    static const PrintInfo *info = nullptr;
    return info;
}

int &runningPage()
{
    static int page = 0;
    return page;
}

// What paginate works out and the draw functions read: sizes and places are in points of the
// logical page, and `scale` already holds any fit shrinking.
struct Pages {
    QSizeF paper;
    bool landscape = false;
    QRectF imageable; // in the logical page
    QSizeF view;
    double scale = 1.0;
    int across = 1;
    int down = 1;
    QPointF offset;               // centring inside the imageable area
    QVPagedView *paged = nullptr; // the view's own pages (then `across` is their number)

    // For a paged view `down` stays 1, so count() is the view's own page count.
    int count() const { return across * down; }
};

// Fills `pages` or answers false with the reason in `error` when one is given; on failure the
// fields set so far are left as they are.
bool paginate(const QWidget *view, const PrintInfo &info, Pages &pages, QString *error)
{
    auto fail = [error](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (!view || view->width() <= 0 || view->height() <= 0)
        return fail(QStringLiteral("There is nothing to print."));
    pages.paper = info.paperSize;
    if (!(pages.paper.width() > 0 && pages.paper.height() > 0))
        return fail(QStringLiteral("The paper has no size."));
    pages.landscape = info.orientation == PrintInfo::Orientation::Landscape;
    // Example: a 612 × 792 paper in landscape gives a logical page of 792 × 612, and margins of 36
    // on each side leave an imageable area at (36, 36) of 720 × 540.
    const QSizeF logical = pages.landscape ? QSizeF(std::max(pages.paper.width(), pages.paper.height()),
                                                    std::min(pages.paper.width(), pages.paper.height()))
                                           : pages.paper;
    pages.imageable = QRectF(info.leftMargin, info.topMargin, logical.width() - info.leftMargin - info.rightMargin,
                             logical.height() - info.topMargin - info.bottomMargin);
    if (!(pages.imageable.width() > 0 && pages.imageable.height() > 0))
        return fail(QStringLiteral("The margins leave no room on the paper."));
    pages.view = QSizeF(view->width(), view->height());
    pages.scale = info.scalingFactor > 0 ? info.scalingFactor : 1.0;
    // A paged view decides its pages itself: the tiling and the fit scaling below are skipped, and
    // fit is worked out per page in drawPagedPage.
    if (auto *paged = dynamic_cast<QVPagedView *>(const_cast<QWidget *>(view))) {
        const int count = paged->pageCountForPrinting(info);
        if (count <= 0)
            return fail(QStringLiteral("There is nothing to print."));
        if (count > kMaximumPages)
            return fail(QStringLiteral("The view would take more than %1 pages.").arg(kMaximumPages));
        pages.paged = paged;
        pages.across = count;
        return true;
    }
    // Both fits share one factor, and the second only lowers it further: a 1440 × 540 view fitted
    // both ways into 720 × 540 gets 0.5 from the width and keeps it, since 540 × 0.5 fits.
    if (info.horizontalPagination == PrintInfo::Pagination::Fit &&
        pages.view.width() * pages.scale > pages.imageable.width())
        pages.scale = pages.imageable.width() / pages.view.width();
    if (info.verticalPagination == PrintInfo::Pagination::Fit &&
        pages.view.height() * pages.scale > pages.imageable.height())
        pages.scale = pages.imageable.height() / pages.view.height();
    const double width = pages.view.width() * pages.scale;
    const double height = pages.view.height() * pages.scale;
    // A hair of slack so that a view of exactly the area's size is one page.
    auto tiles = [](double content, double room) { return std::max(1.0, std::ceil(content / room - 1e-9)); };
    // Example: 1000 points of content over 720 of room gives ceil(1.39) = 2 pages; fit and clip
    // keep one page in that direction.
    const double across =
        info.horizontalPagination == PrintInfo::Pagination::Auto ? tiles(width, pages.imageable.width()) : 1;
    const double down =
        info.verticalPagination == PrintInfo::Pagination::Auto ? tiles(height, pages.imageable.height()) : 1;
    // Checked in doubles before the casts to int, so a very large tiling cannot overflow the page
    // count.
    if (across * down > kMaximumPages)
        return fail(QStringLiteral("The view would take more than %1 pages.").arg(kMaximumPages));
    pages.across = int(across);
    pages.down = int(down);
    // Centring is only done with one page in that direction; a view larger than the area stays at
    // the area's top left.
    if (pages.across == 1 && info.horizontallyCentered && width < pages.imageable.width())
        pages.offset.setX((pages.imageable.width() - width) / 2);
    if (pages.down == 1 && info.verticallyCentered && height < pages.imageable.height())
        pages.offset.setY((pages.imageable.height() - height) / 2);
    return true;
}

// Takes a 0-based index and counts tiles row by row: with across = 3, index 4 is column 1 of row
// 1. The last translation is divided by the scale so that each tile moves by exactly one imageable
// area on the paper.
void drawPage(QWidget *view, const PrintInfo &info, const Pages &pages, int index, QPainter &painter)
{
    painter.save();
    if (pages.landscape) {
        // The logical page's top runs along the paper's left edge.
        painter.translate(0, pages.paper.height());
        painter.rotate(-90);
    }
    // The clip is set in logical-page points before the content is moved, so nothing of a
    // neighbouring tile spills into the margins.
    painter.setClipRect(pages.imageable);
    painter.translate(pages.imageable.topLeft() + pages.offset);
    painter.scale(pages.scale, pages.scale);
    const int column = index % pages.across;
    const int row = index / pages.across;
    painter.translate(-column * pages.imageable.width() / pages.scale, -row * pages.imageable.height() / pages.scale);
    // Any view that is not a QVPrintingView is rendered whole through QVLayoutImage::drawView, and
    // the clip cuts it down to this tile.
    if (auto *printing = dynamic_cast<QVPrintingView *>(view))
        printing->drawForPrinting(painter, info);
    else
        tolvane::QVLayoutImage::drawView(view, painter, QRectF(0, 0, view->width(), view->height()));
    painter.restore();
}

// One page of a view that knows its pages: the page's rectangle placed like a
// whole view.
void drawPagedPage(QWidget *view, const PrintInfo &info, const Pages &pages, int page, QPainter &painter)
{
    // beginPage is called before rectForPage, so the view is already on this page when it is asked
    // for the page's rectangle.
    pages.paged->beginPage(page);
    const QRectF rect = pages.paged->rectForPage(page, info);
    // An empty rectangle draws nothing, but pdfForView has still made the page, so it comes out
    // blank.
    if (rect.isEmpty())
        return;
    // Fit is worked out for each page from that page's rectangle, starting from the factor
    // paginate chose.
    double scale = pages.scale;
    if (info.horizontalPagination == PrintInfo::Pagination::Fit && rect.width() * scale > pages.imageable.width())
        scale = pages.imageable.width() / rect.width();
    if (info.verticalPagination == PrintInfo::Pagination::Fit && rect.height() * scale > pages.imageable.height())
        scale = pages.imageable.height() / rect.height();
    QPointF place = pages.imageable.topLeft();
    // A place given by the view replaces both the top-left place and the centring.
    if (const std::optional<QPointF> location = pages.paged->locationOfPrintRect(page, rect, info)) {
        place = *location;
    } else {
        if (info.horizontallyCentered && rect.width() * scale < pages.imageable.width())
            place.rx() += (pages.imageable.width() - rect.width() * scale) / 2;
        if (info.verticallyCentered && rect.height() * scale < pages.imageable.height())
            place.ry() += (pages.imageable.height() - rect.height() * scale) / 2;
    }
    painter.save();
    if (pages.landscape) {
        painter.translate(0, pages.paper.height());
        painter.rotate(-90);
    }
    painter.setClipRect(pages.imageable);
    painter.translate(place);
    painter.scale(scale, scale);
    // The rectangle's corner is moved onto the place, and the second clip, intersected with the
    // imageable area, keeps the rest of the view off the page.
    painter.translate(-rect.topLeft());
    painter.setClipRect(rect, Qt::IntersectClip);
    if (auto *printing = dynamic_cast<QVPrintingView *>(view))
        printing->drawForPrinting(painter, info);
    else
        tolvane::QVLayoutImage::drawView(view, painter, QRectF(0, 0, view->width(), view->height()));
    painter.restore();
}

} // namespace

// Merges on the property-list form, so extras use the stored keys and value kinds. An entry is
// taken when its key is new, when its kind matches the stored value or when both are numbers: an
// int for a stored double is taken, a string for a stored number is dropped.
PrintInfo printInfoWithExtras(const PrintInfo &printInfo, const QVariantMap &extras)
{
    if (extras.isEmpty())
        return printInfo;
    QVariantMap plist = printInfo.propertyList();
    for (auto it = extras.cbegin(); it != extras.cend(); ++it) {
        const QVariant stored = plist.value(it.key());
        const bool sameKind = !stored.isValid() || stored.typeId() == it.value().typeId() ||
            (isNumberVariant(stored) && isNumberVariant(it.value()));
        if (sameKind)
            plist.insert(it.key(), it.value());
    }
    PrintInfo result = PrintInfo::fromPropertyList(plist);
    // A print info without driver settings keeps having none unless the
    // extras bring them.
    if (!printInfo.printSettings && !extras.contains(QStringLiteral("printSettings")))
        result.printSettings.reset();
    return result;
}

// The view is not owned and must outlive every later call to runOperation and pageCount.
QVPrintOperation::QVPrintOperation(QWidget *view, const PrintInfo &printInfo) : m_view(view), m_printInfo(printInfo) {}

const PrintInfo *QVPrintOperation::currentPrintInfo() { return runningPrintInfo(); }

int QVPrintOperation::currentPage() { return runningPage(); }

// Paginates again on each call, so the answer follows the view's current size; it is 0 when the
// view cannot be paginated.
int QVPrintOperation::pageCount() const
{
    Pages pages;
    return paginate(m_view, m_printInfo, pages, nullptr) ? pages.count() : 0;
}

QByteArray QVPrintOperation::pdfForView(QWidget *view, const PrintInfo &info, QString *error)
{
    // The PDF engine's buffers for this page serve the next one too, and go
    // back to the system a while after the last.
    retainLargeBlocksInHeap();
    releaseFreeHeapWhenIdle();
    Pages pages;
    if (!paginate(view, info, pages, error))
        return QByteArray();
    // Pages count from 1, and the range is clamped to the pages there are: firstPage 0 and
    // lastPage 99 on a 3-page view give pages 1 to 3.
    int first = 1;
    int last = pages.count();
    if (!info.allPages) {
        first = std::max(1, info.firstPage);
        last = std::min(pages.count(), info.lastPage);
    }
    // A reversed range, or one lying wholly past the view's pages, is an error rather than an
    // empty PDF.
    if (first > last) {
        if (error)
            *error = QStringLiteral("The page range holds no page of the view.");
        return QByteArray();
    }
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer and painter live in this inner scope so that they end before the buffer
        // closes, which finishes the PDF into `data`; at a resolution of 72 one device unit is one
        // point.
        QPdfWriter writer(&buffer);
        writer.setResolution(72);
        writer.setCreator(QStringLiteral("Tolvane"));
        // Every page is the paper as given, portrait and without margins; landscape comes from the
        // rotation in the draw functions.
        writer.setPageLayout(QPageLayout(QPageSize(pages.paper, QPageSize::Point), QPageLayout::Portrait,
                                         QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        QPainter painter(&writer);
        // The running values are saved and then put back rather than cleared, so a run started
        // while another is drawing leaves the outer run's values in place afterwards.
        const PrintInfo *previous = runningPrintInfo();
        const int previousPage = runningPage();
        runningPrintInfo() = &info;
        for (int page = first; page <= last; ++page) {
            if (page > first)
                writer.newPage();
            // currentPage() answers the 1-based number even for tiled views, while drawPage takes
            // the 0-based index.
            runningPage() = page;
            if (pages.paged)
                drawPagedPage(view, info, pages, page, painter);
            else
                drawPage(view, info, pages, page - 1, painter);
        }
        runningPrintInfo() = previous;
        runningPage() = previousPage;
    }
    buffer.close();
    return data;
}

bool QVPrintOperation::runOperation()
{
    // The results of any earlier run are cleared first, so the error, PDF and job id describe only
    // this run.
    m_error.clear();
    m_pdf.clear();
    m_jobId = 0;
    // Every failure passes through here: the reason is kept for errorString() and logged with the
    // job title.
    auto fail = [this](const QString &text) {
        m_error = text;
        qWarning("Printing \"%s\" failed: %s", qPrintable(m_jobTitle), qPrintable(text));
        return false;
    };
    const PrintInfo &info = m_printInfo;
    if (info.jobDisposition == PrintInfo::JobDisposition::Cancel)
        return fail(QStringLiteral("The job was cancelled."));
    if (info.jobDisposition == PrintInfo::JobDisposition::Spool) {
        // Checked before anything is drawn: no queue, no job.
        if (info.printerName.isEmpty())
            return fail(QStringLiteral("No print queue is chosen."));
        if (!printSystem()->queue(info.printerName))
            return fail(QStringLiteral("The print queue %1 is not available.").arg(info.printerName));
    }
    QString error;
    m_pdf = pdfForView(m_view, info, &error);
    // An empty PDF counts as failure, and the reason pdfForView gave becomes the operation's
    // error.
    if (m_pdf.isEmpty())
        return fail(error);

    switch (info.jobDisposition) {
    case PrintInfo::JobDisposition::Spool: {
        QVariantMap options = info.jobOptions();
        // The PDF's pages are numbered from 1 again, so a range of 3 to 4 would no longer name the
        // pages that were drawn.
        options.remove(QStringLiteral("page-ranges"));
        if (!info.paperName.isEmpty())
            options.insert(QStringLiteral("media"), info.paperName);
        m_jobId = submitPrintJob(info.printerName, m_pdf, PrintDocumentFormatPDF, m_jobTitle, options, &error);
        // A job id above 0 is success; anything else fails with submitPrintJob's error.
        return m_jobId > 0 ? true : fail(error);
    }
    case PrintInfo::JobDisposition::Save: {
        if (info.savePath.isEmpty())
            return fail(QStringLiteral("No file is named to save the PDF in."));
        // QSaveFile writes to a temporary file and renames it only on commit, so a failed write
        // leaves any earlier file at the path untouched.
        QSaveFile file(info.savePath);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_pdf) != m_pdf.size() || !file.commit())
            return fail(QStringLiteral("The PDF could not be saved to %1: %2").arg(info.savePath, file.errorString()));
        return true;
    }
    case PrintInfo::JobDisposition::Preview: {
        QString name = m_jobTitle.isEmpty() ? QStringLiteral("Tolvane") : m_jobTitle;
        // A slash in the title would name a folder in the file template, so it becomes "-".
        name.replace(QLatin1Char('/'), QLatin1Char('-'));
        // Kept where later starts remove it: the viewer reads it after this
        // returns.
        QString folder = tolvane::outgoingPDFFolder();
        if (folder.isEmpty())
            folder = QDir::tempPath();
        // QTemporaryFile replaces the XXXXXX with a unique part, so two previews with the same
        // title get different files.
        QTemporaryFile file(QDir(folder).filePath(name + QStringLiteral("-XXXXXX.pdf")));
        file.setAutoRemove(false);
        if (!file.open() || file.write(m_pdf) != m_pdf.size() || !file.flush())
            return fail(QStringLiteral("The preview could not be written: %1").arg(file.errorString()));
        // Closed before the viewer is asked to open the file, so the whole PDF is on disk when the
        // viewer reads it.
        file.close();
        if (!openUrl(QUrl::fromLocalFile(file.fileName())))
            return fail(QStringLiteral("The preview of %1 could not be opened.").arg(file.fileName()));
        return true;
    }
    // Cancel was refused at the top and never gets here; the final false covers it and any value
    // outside the enum.
    case PrintInfo::JobDisposition::Cancel:
        break;
    }
    return false;
}
