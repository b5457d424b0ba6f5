/*
 * Turns a pop-up's mailpiece sizes into a picture menu and draws it. A fixed table links each size
 * tag to a picture name and an HTML description resource. mailpieceMenuInfo matches that table
 * against a pop-up's FormMenu and returns, per tag, the title, a large and a small picture, and
 * the description HTML. The caller puts these into the list's item roles, and
 * MailpieceMenuDelegate draws each open-list row from those roles: the picture centred in a left
 * column, then the description laid out at a fixed width. Rows with no description are drawn as
 * plain rows, with their title moved in to line up with the described rows.
 */
#include "app/mainwindow/MasterMailpieceMenu.h"

#include "platform/Bundle.h"
#include "widgets/NamedPicture.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTextDocument>

#include <memory>

namespace {

// Width of the picture column. A plain row's title starts this plus two paddings from the left
// edge, so 72 + 2 × 6 = 84 px.
constexpr int kLargePictureWidth = 72;
// The descriptions are laid out at this width in both paint and sizeHint, so a row's drawn height
// matches the height it asked for.
constexpr int kDescriptionWidth = 300;
constexpr int kPadding = 6;

// Reads the bundled HTML resource of that name. It returns the title, HTML-escaped, when there is
// no path, the file will not open, or the file is 64 KiB or larger. For example, a title "Flat &
// Tube" becomes "Flat &amp; Tube", so it shows as typed.
QString descriptionHTML(const QString &name, const QString &title)
{
    const QString path = Bundle::pathForResource(name, QStringLiteral("html"));
    QFile file(path);
    if (!path.isEmpty() && file.open(QIODevice::ReadOnly) && file.size() < 64 * 1024)
        return QString::fromUtf8(file.readAll());
    return title.toHtmlEscaped();
}

// Returns a new document that the caller owns; both callers hold it in a unique_ptr. Setting the
// text width makes the document's height reflect the wrapped description.
QTextDocument *descriptionDocument(const QString &html, const QFont &font)
{
    auto *document = new QTextDocument;
    document->setDefaultFont(font);
    document->setHtml(html);
    document->setTextWidth(kDescriptionWidth);
    return document;
}

} // namespace

// Built once, on first call. Each entry holds a size tag, the picture's name and the description
// resource's name. Several tags share one picture (5, 10 and 11 all use "USPS_flatrate"). The
// result is keyed by tag, so the table's order does not decide the list's order.
const QList<MailpieceMenuEntry> &mailpieceMenuEntries()
{
    static const QList<MailpieceMenuEntry> entries = {
        {1, QStringLiteral("popup_postcard"), QStringLiteral("popup_postcard")},
        {0, QStringLiteral("popup_envelope"), QStringLiteral("popup_envelope")},
        {7, QStringLiteral("popup_flat"), QStringLiteral("popup_flat")},
        {2, QStringLiteral("popup_package"), QStringLiteral("popup_package")},
        {5, QStringLiteral("USPS_flatrate"), QStringLiteral("popup_flatrateenvelope")},
        {6, QStringLiteral("USPS_flatrate_box"), QStringLiteral("popup_flatratebox")},
        {8, QStringLiteral("USPS_flatrate_box_lrg"), QStringLiteral("popup_largeflatratebox")},
        {9, QStringLiteral("Small_Flat_Rate-middle"), QStringLiteral("popup_smallflatratebox")},
        {10, QStringLiteral("USPS_flatrate"), QStringLiteral("popup_flatratepadded")},
        {11, QStringLiteral("USPS_flatrate"), QStringLiteral("popup_flatrateenvelopelegal")},
        {12, QStringLiteral("USPS_flatrate_box_PM"), QStringLiteral("popup_rrb-a")},
        {13, QStringLiteral("USPS_flatrate_box_PM"), QStringLiteral("popup_rrb-b")},
        {14, QStringLiteral("USPS_flatrate_box_PM"), QStringLiteral("popup_rrb-c")},
        {15, QStringLiteral("Small_Flat_Rate-middle"), QStringLiteral("popup_largevideoflatratebox")},
        {4, QStringLiteral("popup_oversized_package"), QStringLiteral("popup_oversized_package")},
    };
    return entries;
}

// Only tags found both in this table and in the menu get a record. Menu items whose tag is not in
// the table get none, and the caller treats them as not selectable.
QMap<qsizetype, MailpieceMenuInfo> mailpieceMenuInfo(const FormMenu &menu)
{
    QMap<qsizetype, MailpieceMenuInfo> info;
    for (const MailpieceMenuEntry &entry : mailpieceMenuEntries()) {
        const FormMenuItem *item = menu.itemWithTag(entry.tag);
        if (!item)
            continue;
        MailpieceMenuInfo record;
        record.title = item->title;
        record.largeImage = namedPicture(entry.imageName, QSize(64, 48));
        // The small picture is the 64 × 48 picture fitted into 16 × 16 with its aspect ratio kept,
        // so it comes out 16 × 12.
        record.smallImage = record.largeImage.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The item's title is the fallback when the description resource cannot be read.
        record.attributedTitle = descriptionHTML(entry.descriptionName, item->title);
        info.insert(entry.tag, record);
    }
    return info;
}

void MailpieceMenuDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QImage picture = index.data(LargeImageRole).value<QImage>();
    const QString html = index.data(DescriptionRole).toString();
    // Rows whose DescriptionRole is empty: separators, and items with no table entry.
    if (html.isEmpty()) {
        // A row without a picture or description (the plain sizes): its
        // title lines up with the described rows' titles instead of
        // standing alone at the list's left edge. The row's background
        // (selection) still spans the whole width.
        QStyleOptionViewItem row = option;
        // First pass: the row's background and selection across the whole width, with the text
        // cleared so it is not drawn at the left edge.
        initStyleOption(&row, index);
        const QString title = row.text;
        row.text.clear();
        const QStyle *style = row.widget ? row.widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &row, painter, row.widget);
        // Second pass: only the title, in a rect moved right by the picture column. The icon,
        // background and focus frame are cleared so the first pass is not drawn over a second
        // time.
        QStyleOptionViewItem text = option;
        initStyleOption(&text, index);
        text.rect = option.rect.adjusted(kLargePictureWidth + 2 * kPadding, 0, 0, 0);
        text.icon = QIcon();
        text.backgroundBrush = Qt::NoBrush;
        text.state &= ~QStyle::State_HasFocus;
        text.text = title;
        style->drawControl(QStyle::CE_ItemViewItem, &text, painter, text.widget);
        return;
    }
    // Only the background and selection are drawn through the style here. The picture and the
    // description are painted by hand below.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.text.clear();
    opt.icon = QIcon();
    const QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    painter->save();
    // Disabled rows are drawn at 45% opacity; restore() undoes this.
    if (!(opt.state & QStyle::State_Enabled))
        painter->setOpacity(0.45);
    // The content rect is the row inset by 6 px on each side.
    const QRect rect = option.rect.adjusted(kPadding, kPadding, -kPadding, -kPadding);
    if (!picture.isNull()) {
        const QImage scaled =
            picture.scaled(kLargePictureWidth, rect.height(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The picture is fitted into the 72-wide column at the rect's height and centred both
        // ways. A 64 × 48 picture in a 60-px row (rect 48 high) stays 64 × 48 and is drawn 4 px in
        // from the column's left.
        painter->drawImage(QPoint(rect.left() + (kLargePictureWidth - scaled.width()) / 2,
                                  rect.top() + (rect.height() - scaled.height()) / 2),
                           scaled);
    }
    // The document is made again on each paint with the same font and width as in sizeHint.
    std::unique_ptr<QTextDocument> document(descriptionDocument(html, opt.font));
    // Moves the origin to the text column: rect left + 72 + 6.
    painter->translate(rect.left() + kLargePictureWidth + kPadding, rect.top());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = opt.palette;
    // On a selected row the description uses the highlighted-text colour.
    if (opt.state & QStyle::State_Selected)
        context.palette.setColor(QPalette::Text, opt.palette.color(QPalette::HighlightedText));
    document->documentLayout()->draw(painter, context);
    painter->restore();
}

// A described row is 72 + 300 + 3 × 6 = 390 px wide. Its height is the description's height, but
// at least 48 px for the picture, plus 12 px of padding.
QSize MailpieceMenuDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString html = index.data(DescriptionRole).toString();
    if (html.isEmpty())
        return QStyledItemDelegate::sizeHint(option, index);
    std::unique_ptr<QTextDocument> document(descriptionDocument(html, option.font));
    const int height = qMax(48, int(document->size().height()));
    return QSize(kLargePictureWidth + kDescriptionWidth + 3 * kPadding, height + 2 * kPadding);
}
