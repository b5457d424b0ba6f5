/*
 * Builds three views of one logged shipment. The plain mailing record turns a shipment into a map
 * of placeholder values and writes it into every text and address field of its layout; each field
 * keeps its first text as a template, so a later shipment refills from the placeholders, not from
 * the last values. The Express Mail record reuses that fill path, and first picks and draws a
 * background picture, shifts its two check marks once and swaps the barcode view to Code 39 for
 * numbers starting with "E". The log entry controller shows a shipment's log text and recomputes
 * its tab stops whenever that text or the widget's font changes.
 */
#include "mailinglog/window/QVMailingRecordController.h"

#include "barcodes/imaging/QVCode128View.h"
#include "barcodes/imaging/QVCode39View.h"
#include "barcodes/imaging/QVTextField.h"
#include "barcodes/linear/UCCEAN128Formatting.h"
#include "mailinglog/LogEntryTexts.h"
#include "model/QVWeight.h"
#include "model/TemplateSubstitution.h"
#include "printing/QVPrintOperation.h"
#include "printing/layouts/QVTemplateFields.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClass.h"
#include "rates/QVUSPSRateClassNames.h"

#include "ui_EMMailingRecord.h"
#include "ui_LogEntry.h"
#include "ui_MailingRecord.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>

using namespace tolvane;

namespace {

// Dynamic property under which each address field keeps its original placeholder text.
const char *const kTemplateProperty = "recordTemplate";
const QString kX = QStringLiteral("X");
const QString kTrue = QStringLiteral("True");

// Points moved left by the check marks of the two delivery boxes.
constexpr int kNoHolidayShift = 9;
constexpr int kNoWeekendShift = 2;
// Module sizes of the record's tracking barcode, inches.
constexpr double kBarcodeModuleHeight = 0.5;
constexpr double kBarcodeModuleWidth = 0.011;

// A missing key yields an invalid QVariant, whose text is empty.
QString text(const QVShipment &shipment, const QString &key) { return shipment.objectForKey(key).toString(); }

// Fills the address fields (several lines) the way fillTemplateFields fills
// the text lines: the first fill keeps the template.
void fillAddressFields(const QVariantMap &values, QWidget *view)
{
    for (QVAddressField *field : view->findChildren<QVAddressField *>()) {
        QVariant stored = field->property(kTemplateProperty);
        // Without the stored template, a second shipment would be substituted into text whose
        // placeholders the first fill had already replaced.
        if (!stored.isValid()) {
            stored = field->text();
            field->setProperty(kTemplateProperty, stored);
        }
        field->setPlainText(stringByReplacingKeysInDictionary(stored.toString(), values, QStringLiteral("<%"),
                                                              QStringLiteral("%>"), true));
    }
}

QVariantMap expressOptions(const QVShipment &shipment)
{
    return shipment.objectForKey(QVUSPSShipmentExpressMailOptionsKey).toMap();
}

// A picture of the Express Mail customer record's outlines (612 x 396
// points at 144 dpi): the frame, the boxes the receipt's fields fill and
// their captions; the premium form adds its service banner.
QImage drawExpressBackground(bool premium)
{
    // Drawn at twice the page size (1224 x 792 pixels); scale(2, 2) lets every call below use
    // point coordinates. 144 / 0.0254 + 0.5 truncates to 5669 dots per meter, so 1224 pixels span
    // 8.5 inches.
    constexpr int scale = 2;
    QImage image(612 * scale, 396 * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(int(144 / 0.0254 + 0.5));
    image.setDotsPerMeterY(int(144 / 0.0254 + 0.5));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(QRectF(20, 20, 572, 356));
    QFont caption(QStringLiteral("Helvetica"));
    caption.setPixelSize(7);
    QFont heading(QStringLiteral("Helvetica"));
    heading.setPixelSize(14);
    heading.setBold(true);
    painter.setFont(heading);
    painter.drawText(QRectF(30, 26, 552, 20), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("PRIORITY MAIL EXPRESS \u2014 CUSTOMER COPY"));
    // The premium banner is white on black at the heading's right; the pen goes back to black for
    // the boxes.
    if (premium) {
        painter.fillRect(QRectF(400, 26, 182, 20), Qt::black);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(400, 26, 182, 20), Qt::AlignCenter, QStringLiteral("PREMIUM SERVICE"));
        painter.setPen(Qt::black);
    }
    painter.setFont(caption);
    // Draws a box and its caption in the 7-pixel font, inset 2 points from the left and 1 from the
    // top.
    const auto box = [&painter](const QRectF &rect, const QString &title) {
        painter.drawRect(rect);
        painter.drawText(QRectF(rect.left() + 2, rect.top() + 1, rect.width() - 4, 9), Qt::AlignLeft | Qt::AlignTop,
                         title);
    };
    box(QRectF(34, 78, 122, 36), QStringLiteral("ZIP CODE (POST OFFICE)"));
    box(QRectF(160, 78, 40, 36), QStringLiteral("FLAT RATE"));
    box(QRectF(204, 78, 116, 36), QStringLiteral("WEIGHT   LBS.          OZS."));
    box(QRectF(430, 78, 146, 36), QStringLiteral("POSTAGE"));
    box(QRectF(430, 118, 146, 36), QStringLiteral("TOTAL POSTAGE & FEES"));
    box(QRectF(34, 140, 286, 30), QStringLiteral("WAIVER OF SIGNATURE"));
    box(QRectF(34, 170, 286, 30), QStringLiteral("NO DELIVERY:      WEEKEND          HOLIDAY"));
    // The three squares of the waiver, weekend and holiday marks.
    for (const QRectF &check : {QRectF(44, 152, 12, 12), QRectF(44, 182, 12, 12), QRectF(164, 182, 12, 12)})
        painter.drawRect(check);
    box(QRectF(34, 210, 270, 112), QStringLiteral("FROM:"));
    box(QRectF(312, 210, 264, 112), QStringLiteral("TO:"));
    box(QRectF(312, 322, 264, 50), QString());
    painter.end();
    return image;
}

} // namespace

// ---- Mailing record ------------------------------------------------------------

QVMailingRecordController::QVMailingRecordController() : m_window(std::make_unique<QWidget>())
{
    // setupUi parents the layout's widgets to m_window, which owns them, so the form object can go
    // out of scope.
    Ui::MailingRecord form;
    form.setupUi(m_window.get());
    m_receiptView = m_window.get();
}

QVMailingRecordController::~QVMailingRecordController() = default;

PrintInfo QVMailingRecordController::printInfo()
{
    // Always the plain-paper settings; setPrintInfo stores nothing, so these never change through
    // a print.
    return QVPrinterSetupController::sharedController()->plainPaperPrintInfoForKey(QVMailingRecordPaperInfoKey);
}

std::optional<QString> QVMailingRecordController::recordNumberString(const QVariant &value)
{
    std::optional<Decimal> number;
    // Decimal values are used as they are, strings after trimming, and other non-null values
    // convertible to double through their text; anything else gives no number.
    if (value.metaType() == QMetaType::fromType<Decimal>())
        number = value.value<Decimal>();
    else if (value.typeId() == QMetaType::QString)
        number = Decimal::parse(value.toString().trimmed());
    else if (value.canConvert<double>() && value.isValid() && !value.isNull())
        number = Decimal::parse(value.toString());
    // No number, or NaN, returns nothing; valuesForShipment then writes "0.00",
    // expressValuesForShipment leaves the key out.
    if (!number || number->isNaN())
        return std::nullopt;
    QString textValue = number->rounded(3).toString();
    const qsizetype point = textValue.indexOf(QLatin1Char('.'));
    // After rounding to three places: "12" has no point and becomes "12.00".
    if (point < 0)
        return textValue + QStringLiteral(".00");
    const qsizetype decimals = textValue.size() - point - 1;
    // "1.5" has one decimal and is padded to "1.50"; if rounding leaves "2.120", the trailing zero
    // is chopped to "2.12", while "2.125" stays.
    if (decimals < 2)
        textValue += QString(2 - decimals, QLatin1Char('0'));
    else if (decimals == 3 && textValue.endsWith(QLatin1Char('0')))
        textValue.chop(1);
    return textValue;
}

QString QVMailingRecordController::recordDateString(const QDateTime &date)
{
    // An invalid date gives an empty string, so its placeholder prints blank; otherwise month, day
    // and two-digit year.
    return date.isValid() ? date.toString(QStringLiteral("MM/dd/yy")) : QString();
}

QVariantMap QVMailingRecordController::valuesForShipment(const QVShipment &shipment)
{
    QVariantMap values;
    const QVariant service = shipment.objectForKey(QVUSPSShipmentConfirmationServiceKey);
    // The service name is added only when stored as a string and it has a casual name; otherwise
    // the key is absent and its field stays blank.
    if (service.typeId() == QMetaType::QString) {
        const QString name = QVUSPSRateClass::casualNameForServiceName(service.toString());
        if (!name.isEmpty())
            values.insert(QStringLiteral("eServiceName"), name);
    }
    if (const std::optional<QString> pic = humanReadableBarcodeText(shipment); pic && !pic->isEmpty())
        values.insert(QStringLiteral("humanReadablePic"), *pic);
    // Only a class of the domestic rates has a name here.
    if (shipment.isDomestic()) {
        const QString rateClass =
            QVUSPSRateClass::casualNameForRateClassName(text(shipment, QVUSPSShipmentRateClassKey));
        if (!rateClass.isEmpty())
            values.insert(QStringLiteral("rateClass"), rateClass);
    }
    // Unlike the Express Mail values, unusable amounts here print as "0.00" instead of staying
    // blank.
    values.insert(QStringLiteral("eServicePrice"),
                  recordNumberString(shipment.objectForKey(QVUSPSShipmentConfirmationServicePriceKey))
                      .value_or(QStringLiteral("0.00")));
    values.insert(QStringLiteral("totalPostage"),
                  recordNumberString(QVariant::fromValue(shipment.totalPrice())).value_or(QStringLiteral("0.00")));
    // Number and unit text joined by one space; when both are missing the field holds just that
    // space.
    values.insert(QStringLiteral("weight"),
                  QStringLiteral("%1 %2").arg(text(shipment, QVShipmentWeightNumberKey),
                                              text(shipment, QVShipmentWeightUnitKey)));
    values.insert(QStringLiteral("printDate"),
                  recordDateString(shipment.objectForKey(QVShipmentPrintDateKey).toDateTime()));
    values.insert(QStringLiteral("shipDate"), recordDateString(shipment.shipCalendarDate()));
    values.insert(QStringLiteral("mailedFromZIP5"), shipment.mailedFromZIP5().value_or(QString()));
    values.insert(QStringLiteral("fromAddress"), shipment.fromAddress().formattedAddress());
    values.insert(QStringLiteral("toAddress"), shipment.toAddress().formattedAddress());
    return values;
}

void QVMailingRecordController::setValuesWithShipment(const QVShipment &shipment)
{
    setStringsWithDictionary(valuesForShipment(shipment));
}

void QVMailingRecordController::setStringsWithDictionary(const QVariantMap &values)
{
    fillTemplateFields(values, m_receiptView, false);
    fillAddressFields(values, m_receiptView);
}

std::unique_ptr<QVPrintOperation> QVMailingRecordController::printOperation() const
{
    // printView() is virtual, so an Express Mail record prints its whole content view, not just
    // the receipt.
    auto operation = std::make_unique<QVPrintOperation>(printView(), printInfo());
    operation->setJobTitle(printJobTitle());
    return operation;
}

QString QVMailingRecordController::fieldText(const QString &name) const
{
    QWidget *root = printView();
    // Recursive search by object name: a text field is preferred, then an address field; no match
    // gives an empty string.
    if (auto *field = root->findChild<QVTextField *>(name))
        return field->text();
    if (auto *field = root->findChild<QVAddressField *>(name))
        return field->text();
    return {};
}

// ---- Express Mail customer record ------------------------------------------------

QVExpressMailMailingRecordController::QVExpressMailMailingRecordController() : QVMailingRecordController(NoLayout{})
{
    // The NoLayout base constructor loads nothing, so this one creates the window and sets every
    // pointer the base would.
    m_window = std::make_unique<QWidget>();
    Ui::EMMailingRecord form;
    form.setupUi(m_window.get());
    m_content = m_window.get();
    m_imageView = form.imageView;
    // Lets the background picture stretch to fill the view in each direction.
    m_imageView->setScaling(QVImageView::Scaling::AxesIndependently);
    m_receiptView = form.receiptView;
    m_barcode = form.barcode;
    m_noWeekend = form.noWeekend;
    m_noHoliday = form.noHoliday;
    // The receipt lies on the background picture.
    m_receiptView->setParent(m_imageView);
    m_receiptView->move(0, 0);
    m_receiptView->show();
    m_barcode->setModuleHeight(kBarcodeModuleHeight);
    m_barcode->setModuleWidth(kBarcodeModuleWidth);
}

QVLayoutImage QVExpressMailMailingRecordController::backgroundImage(const QString &name)
{
    // Kept for the life of the process and filled without locking; names other than the two known
    // ones are cached as a default, empty image.
    static QHash<QString, QVLayoutImage> cache;
    if (const auto found = cache.constFind(name); found != cache.cend())
        return *found;
    QVLayoutImage image;
    if (name == premiumBackgroundName() || name == standardBackgroundName())
        image = QVLayoutImage::fromImage(drawExpressBackground(name == premiumBackgroundName()));
    cache.insert(name, image);
    return image;
}

QVariantMap QVExpressMailMailingRecordController::expressValuesForShipment(const QVShipment &shipment)
{
    QVariantMap values;
    const auto put = [&values](const QString &key, const QString &value) { values.insert(key, value); };
    put(QStringLiteral("mailedFromZIP5"), shipment.mailedFromZIP5().value_or(QString()));
    // "X" only for the flat-rate envelope size; other sizes leave the box blank.
    if (text(shipment, QVUSPSShipmentSizeKey) == QVUSPSFlatRateEnvelopeSize)
        put(QStringLiteral("flatRate"), kX);
    // Amounts that are not numbers leave their keys out, so those fields print empty.
    if (const std::optional<QString> total = recordNumberString(QVariant::fromValue(shipment.totalPrice())))
        put(QStringLiteral("totalPostage"), *total);
    if (const std::optional<QString> base = recordNumberString(shipment.objectForKey(QVUSPSShipmentPostageKey)))
        put(QStringLiteral("basePostage"), *base);
    if (const std::optional<QString> pic = humanReadableBarcodeText(shipment); pic && !pic->isEmpty())
        put(QStringLiteral("humanReadablePic"), *pic);

    const QVariantMap options = expressOptions(shipment);
    const bool signature = options.value(QVUSPSShipmentExpressMailSignatureRequiredKey).toBool();
    // The waiver is marked when no signature is required, or when the waiver option is the string
    // "True".
    if (!signature || options.value(QVUSPSShipmentExpressMailWaiverOfSignatureOptionKey).toString() == kTrue)
        put(QStringLiteral("waive"), kX);
    // "No holiday" is marked only when neither Sunday nor holiday delivery was asked for.
    if (!options.value(QVUSPSShipmentExpressMailSundayDeliveryKey).toBool() &&
        !options.value(QVUSPSShipmentExpressMailHolidayDeliveryKey).toBool())
        put(QStringLiteral("noh"), kX);
    // "No weekend" is never marked on a premium piece; otherwise it needs the no-weekend option
    // "True" or Saturday delivery off.
    if (!shipmentOptionalServices(shipment).contains(QVUSPSExpressMailPremiumService) &&
        (options.value(QVUSPSShipmentExpressMailNoWeekendOptionKey).toString() == kTrue ||
         !options.value(QVUSPSShipmentExpressMailSaturdayDeliveryKey).toBool()))
        put(QStringLiteral("now"), kX);

    const std::optional<QVWeight> weight = QVWeight::weightWithValue(
        shipment.objectForKey(QVShipmentWeightNumberKey).toFloat(), text(shipment, QVShipmentWeightUnitKey));
    // When no weight can be made from the number and unit, the pound and ounce boxes stay empty.
    if (weight) {
        put(QStringLiteral("lb"), QString::number(weight->poundsComponent()));
        put(QStringLiteral("oz"), QString::number(weight->ouncesComponent()));
    }
    const QVAddress from = shipment.fromAddress();
    const QVAddress to = shipment.toAddress();
    put(QStringLiteral("fromAddress"), from.formattedAddress());
    put(QStringLiteral("fromPhone"), from.fancyPhoneNumber());
    put(QStringLiteral("toAddress"), to.formattedAddress());
    put(QStringLiteral("toPhone"), to.fancyPhoneNumber());
    return values;
}

void QVExpressMailMailingRecordController::setValuesWithShipment(const QVShipment &shipment)
{
    // The background follows the premium service; backgroundImage draws each picture once and then
    // reuses it.
    m_backgroundName = shipmentOptionalServices(shipment).contains(QVUSPSExpressMailPremiumService)
        ? premiumBackgroundName()
        : standardBackgroundName();
    m_imageView->setImage(backgroundImage(m_backgroundName));

    // The marks sit a little left in their boxes (moved once per record).
    if (!m_checkBoxesMoved) {
        m_noHoliday->move(m_noHoliday->x() - kNoHolidayShift, m_noHoliday->y());
        m_noWeekend->move(m_noWeekend->x() - kNoWeekendShift, m_noWeekend->y());
        m_checkBoxesMoved = true;
    }
    m_noHoliday->update();
    m_noWeekend->update();

    const QString number = impbBarcode(shipment).value_or(QString());
    // Numbers starting with "E" need Code 39; the replacement copies the old view's name, geometry
    // and module sizes, then the old view is deleted. The swap happens once and the Code 39 view
    // stays for later shipments on this controller.
    if (number.startsWith(QLatin1Char('E'))) {
        if (!qobject_cast<QVCode39View *>(m_barcode)) {
            auto *code39 = new QVCode39View(m_barcode->parentWidget());
            code39->setObjectName(QStringLiteral("barcode"));
            code39->setGeometry(m_barcode->geometry());
            code39->setModuleHeight(kBarcodeModuleHeight);
            code39->setModuleWidth(kBarcodeModuleWidth);
            code39->show();
            delete m_barcode;
            m_barcode = code39;
        }
        m_barcode->setBarcodeText(stringByEncodingUSPSExpressMailTrackingNumber(number));
    } else {
        // An empty number clears the barcode; other numbers are encoded as confirmation numbers.
        m_barcode->setBarcodeText(number.isEmpty() ? QString() : stringByEncodingUSPSConfirmationNumber(number));
    }
    // Text fields are filled last, after background and barcode.
    setStringsWithDictionary(expressValuesForShipment(shipment));
}

// ---- Log entry window ------------------------------------------------------------------

namespace {

// The space between the widest label and the column of the values, in
// widths of the font's "0".
constexpr qreal kColumnGapDigits = 2.0;

// One line with tabs: its block, the width of the text before its first tab, and how many tabs
// follow in a row.
struct TabbedLine {
    QTextBlock block;
    qreal labelWidth = 0;
    int tabs = 0;
};

// Aligns the columns again when the window's font changes (the log window
// gives its entry windows a font of its own after they are made).
class ColumnAligner : public QObject
{
public:
    // The aligner has no Qt parent; the entry controller owns it through a unique pointer.
    explicit ColumnAligner(QTextEdit *field) : m_field(field) { field->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_field && event->type() == QEvent::FontChange)
            alignLogEntryColumns(*m_field);
        // Returning false lets the font change still reach the field itself.
        return false;
    }

private:
    QTextEdit *m_field;
};

} // namespace

void alignLogEntryColumns(QTextEdit &field)
{
    // The widget's font: the document takes it over only after a change of
    // the font has been seen here.
    QTextDocument *document = field.document();
    // Measured in the widget's font because the document may still hold the old one when a font
    // change arrives.
    const QFontMetricsF metrics(field.font());
    std::vector<TabbedLine> lines;
    qreal widest = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        const qsizetype firstTab = text.indexOf(QLatin1Char('\t'));
        if (firstTab < 0)
            continue;
        qsizetype end = firstTab;
        // Counts only the run that starts at the first tab; tabs later in the line are ignored.
        while (end < text.size() && text.at(end) == QLatin1Char('\t'))
            ++end;
        const qreal width = metrics.horizontalAdvance(text.left(firstTab));
        lines.push_back({block, width, int(end - firstTab)});
        widest = std::max(widest, width);
    }
    // Example: widest label 80 pixels and a "0" 7 pixels wide gives a column at 80 + 2 x 7 = 94.
    const qreal column = widest + kColumnGapDigits * metrics.horizontalAdvance(QLatin1Char('0'));

    QTextCursor cursor(document);
    // One edit block, so all the format changes form a single undo step.
    cursor.beginEditBlock();
    for (const TabbedLine &line : lines) {
        // The line's tabs share the way from its label to the column; the
        // last one stops at the column.
        QList<QTextOption::Tab> stops;
        // Example: a label 40 wide, column 94 and two tabs give stops at 67 and 94.
        for (int i = 1; i <= line.tabs; ++i)
            stops.append(
                QTextOption::Tab(line.labelWidth + (column - line.labelWidth) * i / line.tabs, QTextOption::LeftTab));
        QTextBlockFormat format = line.block.blockFormat();
        format.setTabPositions(stops);
        cursor.setPosition(line.block.position());
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
}

QVMailingLogEntryController::QVMailingLogEntryController(std::shared_ptr<QVShipment> shipment)
    : m_window(std::make_unique<QWidget>())
{
    Ui::LogEntry form;
    form.setupUi(m_window.get());
    m_textField = form.textField;
    // Created before the first text is shown, so any later font change on the field realigns it.
    m_aligner = std::make_unique<ColumnAligner>(m_textField);
    setShipment(std::move(shipment));
}

QVMailingLogEntryController::~QVMailingLogEntryController() = default;

void QVMailingLogEntryController::setShipment(std::shared_ptr<QVShipment> shipment)
{
    m_shipment = std::move(shipment);
    // A null shipment shows empty text.
    m_textField->setPlainText(m_shipment ? logEntryText(*m_shipment) : QString());
    // Realigned after every new text, because setPlainText replaces the blocks along with their
    // tab stops.
    alignLogEntryColumns(*m_textField);
}
