/*
 * Lays out the CP72 customs form as a paged view of 612 x 792. A page image is shown unscaled in a
 * frame over the lower part of the view, an optional overlay image sits inside that image view,
 * and a date text field is placed on top. setImageArray stores the pages and shows the first one.
 * beginPage then swaps in each page's image and writes the date again.
 */
#include "printing/customs/QVCP72View.h"

#include "barcodes/imaging/QVTextField.h"
#include "barcodes/imaging/ViewGeometry.h"
#include "platform/UserDefaults.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "printing/customs/QVCN22PrintController.h"

namespace tolvane {

QVCP72View::QVCP72View(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CP72View"));
    resize(612, 792);
    m_iv = new QVImageView(this);
    setFrame(m_iv, QRectF(0, 303.12, 612, 488.88));
    m_iv->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_iv->setScaling(QVImageView::Scaling::None);

    // The overlay view is created only when the default names a file that loads. Otherwise
    // m_overlay stays null.
    const QString overlay = UserDefaults::standardUserDefaults().stringForKey(QVCP72OverlayImagePathKey);
    if (!overlay.isEmpty()) {
        const QVLayoutImage picture = QVLayoutImage::fromFile(overlay);
        if (!picture.isNull()) {
            // It is parented to the page image view rather than to this view.
            m_overlay = new QVImageView(m_iv);
            setFrame(m_overlay, QRectF(0, 0, 612, 488.88));
            m_overlay->setAlignment(Qt::AlignLeft | Qt::AlignTop);
            m_overlay->setScaling(QVImageView::Scaling::None);
            m_overlay->setImage(picture);
        }
    }

    m_dateField = new QVTextField(this);
    QFont font(QStringLiteral("Helvetica"));
    font.setPointSizeF(11);
    m_dateField->setFont(font);
    setFrame(m_dateField, QRectF(162, 385.2, 72, 36));
}

void QVCP72View::setImageArray(const QList<QVLayoutImage> &images)
{
    m_imageArray = images;
    beginPage(1);
}

void QVCP72View::setDate(const std::optional<QDate> &date)
{
    m_date = date;
    // An unset or invalid date empties the field. beginPage writes the date only when it is valid,
    // so an empty field stays empty from page to page.
    m_dateField->setText(date && date->isValid() ? customsDateString(*date) : QString());
}

int QVCP72View::pageCountForPrinting(const PrintInfo &) { return int(m_imageArray.size()); }

QRectF QVCP72View::rectForPage(int page, const PrintInfo &)
{
    // A page outside 1 to the image count gets an empty rect, and beginPage shows an empty image
    // for it.
    return page >= 1 && page <= m_imageArray.size() ? QRectF(0, 0, width(), height()) : QRectF();
}

void QVCP72View::beginPage(int page)
{
    m_iv->setImage(page >= 1 && page <= m_imageArray.size() ? m_imageArray.at(page - 1) : QVLayoutImage());
    if (m_date && m_date->isValid())
        m_dateField->setText(customsDateString(*m_date));
}

} // namespace tolvane
