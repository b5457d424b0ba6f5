/*
 * Keeps a list of label pictures and shows them one or two to a page in the image views tagged 1
 * and 2, with template text fields filled from a dictionary. A print operation first calls
 * pageCountForPrinting, which sizes the view to the logical page. It then calls rectForPage, which
 * always hands back the whole view, and locationOfPrintRect, which centres it on the paper.
 * showPage swaps in that page's pictures. A free helper turns a picture a quarter turn either way.
 */
#include "printing/layouts/QVPortraitLabelView.h"

#include "printing/QVPrintOperation.h"
#include "printing/customs/QVViewTags.h"
#include "printing/layouts/QVTemplateFields.h"

#include <QPainter>

#include <algorithm>

namespace tolvane {

namespace {

QVImageView *imageViewWithTag(QWidget *view, int tag) { return qobject_cast<QVImageView *>(viewWithTag(view, tag)); }

} // namespace

QVLabelImageView::QVLabelImageView(QWidget *parent) : QVImageView(parent) {}

QVPortraitLabelView::QVPortraitLabelView(QWidget *parent) : QWidget(parent) {}

QString QVPortraitLabelView::printJobTitle() { return QVLabelPrintJobTitle; }

void QVPortraitLabelView::addImage(const QImage &image) { m_images.append(image); }

void QVPortraitLabelView::setImages(const QList<QImage> &images) { m_images = images; }

int QVPortraitLabelView::perPage() const
{
    // findChildren searches all descendants, so a tag-2 view anywhere in the form makes it two
    // labels to a page.
    for (QWidget *child : findChildren<QWidget *>()) {
        if (viewTag(child) == 2)
            return 2;
    }
    return 1;
}

int QVPortraitLabelView::pageCount() const
{
    const int per = perPage();
    // Rounds up: five pictures at two per page give (5 + 1) / 2 = 3 pages, and no pictures give 0
    // pages.
    return int((m_images.size() + per - 1) / per);
}

void QVPortraitLabelView::setStringsWithDictionary(const QVariantMap &values)
{
    setStringsWithDictionary(values, this);
}

void QVPortraitLabelView::setStringsWithDictionary(const QVariantMap &values, QWidget *view)
{
    fillTemplateFields(values, view, true);
}

void QVPortraitLabelView::showPage(int page)
{
    const int per = perPage();
    // Pages count from 1, so page 2 at two per page starts with the third picture (index 2).
    const qsizetype first = qsizetype(per) * (page - 1);
    auto imageAt = [this](qsizetype index) {
        // An index past the end yields an empty image, so the second slot of the last page of an
        // odd count is cleared and does not keep the previous page's picture.
        return index >= 0 && index < m_images.size() ? QVLayoutImage::fromImage(m_images.at(index)) : QVLayoutImage();
    };
    if (QVImageView *one = imageViewWithTag(this, 1))
        one->setImage(imageAt(first));
    if (per == 2) {
        if (QVImageView *two = imageViewWithTag(this, 2))
            two->setImage(imageAt(first + 1));
    }
}

QSizeF QVPortraitLabelView::logicalPageSize(const PrintInfo &printInfo)
{
    const QSizeF paper = printInfo.paperSize;
    // Landscape puts the longer side across: a 612 x 792 paper becomes 792 x 612.
    if (printInfo.orientation == PrintInfo::Orientation::Landscape)
        return QSizeF(std::max(paper.width(), paper.height()), std::min(paper.width(), paper.height()));
    return paper;
}

int QVPortraitLabelView::pageCountForPrinting(const PrintInfo &printInfo)
{
    const QSizeF page = logicalPageSize(printInfo);
    // A page under 1 point on either side leaves the view at its current size.
    if (page.width() >= 1 && page.height() >= 1)
        resize(page.toSize());
    return pageCount();
}

QRectF QVPortraitLabelView::rectForPage(int page, const PrintInfo &printInfo)
{
    (void)printInfo;
    // Pages outside 1..pageCount get an empty rect; every valid page is the whole view, because
    // showPage changes its content.
    if (page < 1 || page > pageCount())
        return QRectF();
    return QRectF(0, 0, width(), height());
}

std::optional<QPointF> QVPortraitLabelView::locationOfPrintRect(int page, const QRectF &rect,
                                                                const PrintInfo &printInfo)
{
    (void)page;
    const QSizeF paper = logicalPageSize(printInfo);
    // A scaling factor of zero or less is taken as 1.
    const double scale = printInfo.scalingFactor > 0 ? printInfo.scalingFactor : 1.0;
    // Centres the scaled rect, then shifts it by the margin difference: paper width 792, rect
    // right 612 and scale 1 give x = 90 before the shift.
    const double x = (paper.width() - rect.right() * scale) / 2 + (printInfo.leftMargin - printInfo.rightMargin);
    const double y = (paper.height() - rect.bottom() * scale) / 2 + (printInfo.topMargin - printInfo.bottomMargin);
    return QPointF(x, y);
}

QImage bwRotateImage90DegreesClockwise(const QImage &image, bool clockwise)
{
    if (image.isNull())
        return QImage();
    const int w = image.width();
    const int h = image.height();
    // The result swaps the sides: a w x h picture becomes h x w.
    QImage turned(h, w, QImage::Format_ARGB32_Premultiplied);
    turned.fill(Qt::transparent);
    QPainter painter(&turned);
    // In the y-down space of the painter the angles run the other way: +90
    // degrees counterclockwise (y-up) is -90 here.
    painter.translate(h / 2.0, w / 2.0);
    painter.rotate(clockwise ? 90 : -90);
    // Rotating about the centre of the new canvas, then moving back by half the old size, lands
    // the w x h drawing exactly on the h x w canvas.
    painter.translate(-w / 2.0, -h / 2.0);
    painter.drawImage(QRectF(0, 0, w, h), image);
    painter.end();
    return turned;
}

} // namespace tolvane
