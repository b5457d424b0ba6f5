// The vendor's label server, its supplemental service and the partner label
// service, as StandInVendor.h describes them.
#include "StandInVendor.h"

#include "StandInCountryFile.h"

#include "FakeLabelServers.h"
#include "FakePostageServer.h"
#include "StandInVendorState.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <algorithm>
#include <functional>

#include <zint.h>

using namespace tolvane::test;

namespace {

// Refusals whose vendor code is not known.
const QString kRefused = QStringLiteral("-1");
// Status texts for refusals that match the postage server's return codes: 101 when AccountID names
// no account of the kind the path uses, 507 when the pass phrase does not match.
const QString kUnknownAccount = QStringLiteral("101");
const QString kWrongPassPhrase = QStringLiteral("507");

using Operation = StandInVendor::LabelOperation;

// The retail Priority Mail flat-rate prices in force from 7 September 2014
// (cents), by the label server's container type.
std::optional<qint64> flatRateCents(const QString &container)
{
    // Keyed by the request's MailpieceShape text, which must match exactly. Any other shape, such
    // as a plain parcel, gets no price, so Rate and a charged Label are refused. Example:
    // "MediumFlatRateBox" gives 1265 cents, which the caller multiplies by 10 to get 12650 mils.
    static const QMap<QString, qint64> prices{
        {QStringLiteral("FlatRateEnvelope"), 575},       {QStringLiteral("FlatRateLegalEnvelope"), 590},
        {QStringLiteral("FlatRatePaddedEnvelope"), 610}, {QStringLiteral("SmallFlatRateBox"), 595},
        {QStringLiteral("MediumFlatRateBox"), 1265},     {QStringLiteral("LargeFlatRateBox"), 1790},
    };
    // A lookup that misses ends at cend() and becomes an empty optional, not zero.
    const auto it = prices.constFind(container);
    return it == prices.cend() ? std::nullopt : std::optional<qint64>(*it);
}

// International prices (cents) of January 2014, the few that the
// program's own tables hold; the country's price group comes from the
// stand-in's country file (StandInCountryFile.h). Nothing for a piece whose
// price is not among them.
std::optional<qint64> internationalCents(const QString &mailClass, const QString &container, int group, int tenthsOunce)
{
    // Indexed by price group minus one: group 3 gives 3725 cents for a Priority Mail International
    // piece of up to one pound.
    static const QList<qint64> pmiOnePound{2925, 3450, 3725, 4250};         // groups 1-4
    // Five groups, one more than the Priority row, so group 5 has an Express price but no Priority
    // price.
    static const QList<qint64> pmeiHalfPound{3525, 4475, 4695, 5400, 5000}; // groups 1-5
    // A group outside 1 to the row's size gives nothing rather than reading past the row. For
    // example, group 5 on pmiOnePound gives nothing, and so does group 0.
    const auto column = [group](const QList<qint64> &row) -> std::optional<qint64> {
        return group >= 1 && group <= row.size() ? std::optional<qint64>(row[group - 1]) : std::nullopt;
    };
    // The three flat-rate envelope shapes share one Express price, whatever their weight.
    const bool flatRateEnvelope = container == QLatin1String("FlatRateEnvelope") ||
        container == QLatin1String("FlatRateLegalEnvelope") || container == QLatin1String("FlatRatePaddedEnvelope");
    // For Express, a flat-rate envelope costs 3595 cents in group 1 and 4650 in every other group.
    // Other flat-rate shapes get no price, and so does a piece over 80 tenths (eight ounces).
    // Everything else gets its group's half-pound price.
    if (mailClass == QLatin1String("ExpressMailInternational")) {
        if (flatRateEnvelope)
            return group == 1 ? 3595 : 4650;
        // 80 tenths of an ounce is half a pound. Only pieces up to that weight have a price in the
        // half-pound row.
        if (container.contains(QLatin1String("FlatRate")) || tenthsOunce > 80)
            return std::nullopt;
        return column(pmeiHalfPound);
    }
    // Priority Mail International has no flat-rate price here. A piece above 160 tenths (one
    // pound) has no price either.
    if (mailClass == QLatin1String("PriorityMailInternational")) {
        if (container.contains(QLatin1String("FlatRate")) || tenthsOunce > 160)
            return std::nullopt;
        return column(pmiOnePound);
    }
    // Every other class, First-Class Mail International among them, has no price. Its labels can
    // only be uncharged.
    return std::nullopt;
}

// A weight in ounces as the label server is sent it ("16", "3.5"), in
// tenths of an ounce; nothing when it is not such a number.
std::optional<int> tenthsOfOunces(const QString &text)
{
    // One to six whole digits, then optionally a dot and any number of digits. A sign, a leading
    // dot or a unit is not matched.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,6})(?:\\.(\\d+))?$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // Whole ounces times ten, plus the first fraction digit. A "0" is appended so that a missing
    // fraction counts as 0: "16" gives 160 and "3.5" gives 35.
    const int tenths = match.captured(1).toInt() * 10 + (match.captured(2) + QStringLiteral("0")).left(1).toInt();
    // A part of a tenth counts as a tenth.
    const bool more = match.captured(2).size() > 1 && match.captured(2).mid(1).toInt() > 0;
    return tenths + (more ? 1 : 0);
}

// The check digit of a UPU S10 item number's eight serial digits: weights
// 8, 6, 4, 2, 3, 5, 9, 7; 11 less the sum modulo 11, where 10 gives 0 and
// 11 gives 5.
int s10CheckDigit(const QByteArray &serial)
{
    // Weights apply to the eight serial digits from left to right.
    static const int weights[8] = {8, 6, 4, 2, 3, 5, 9, 7};
    int sum = 0;
    // Reads exactly eight characters, each taken as a digit. s10Number always passes eight
    // zero-padded digits.
    for (int i = 0; i < 8; ++i)
        sum += (serial.at(i) - '0') * weights[i];
    // Example for serial "00000017": the sum is 1×9 + 7×7 = 58, and 58 mod 11 is 3, so the check
    // digit is 8. A sum leaving remainder 1 gives 10, which becomes 0. A remainder of 0 gives 11,
    // which becomes 5.
    const int check = 11 - sum % 11;
    return check == 10 ? 0 : check == 11 ? 5 : check;
}

// A customs number in the UPU S10 form: two service letters, eight serial
// digits, the check digit and the country of origin "US".
QByteArray s10Number(const QByteArray &serviceLetters, quint64 serial)
{
    // The serial is reduced modulo 100000000 and zero-padded to eight digits. Serial 17 with "CP"
    // gives "CP000000178US", always 13 bytes.
    const QByteArray digits = QByteArray::number(serial % 100000000).rightJustified(8, '0');
    return serviceLetters + digits + QByteArray::number(s10CheckDigit(digits)) + "US";
}

// The service letters of a customs number, by the label server's mail class
// (the stand-in's choice: "E" for Express, "C" for parcels, "L" for letter
// post, as the vendor's refunds tell customs numbers by these letters).
QByteArray s10ServiceLetters(const QString &mailClass)
{
    // FirstClassMailInternational takes "LC". Every other class, Priority Mail International
    // included, takes "CP".
    if (mailClass == QLatin1String("ExpressMailInternational"))
        return "EA";
    if (mailClass == QLatin1String("FirstClassMailInternational"))
        return "LC";
    return "CP";
}

// A customs number as shown under its barcode: "CP 000 000 017 US".
QString s10Display(const QByteArray &number)
{
    // Only a 13-byte number is grouped. A chosen customs number of any other length is shown as it
    // is.
    if (number.size() != 13)
        return QString::fromLatin1(number);
    // Groups of 2, 3, 3, 3 and 2 characters, so "CP000000178US" shows as "CP 000 000 178 US".
    return QStringLiteral("%1 %2 %3 %4 %5")
        .arg(QString::fromLatin1(number.left(2)), QString::fromLatin1(number.mid(2, 3)),
             QString::fromLatin1(number.mid(5, 3)), QString::fromLatin1(number.mid(8, 3)),
             QString::fromLatin1(number.mid(11)));
}

// Mils as dollars: two decimals, three when the mils need them.
QString dollars(qint64 mils)
{
    // The sign is written apart, so the digits below work on the absolute value: -5750 mils gives
    // "-5.75".
    const QString sign = mils < 0 ? QStringLiteral("-") : QString();
    const qint64 value = qAbs(mils);
    // Whole cents get two decimals: 12650 gives "12.65" and 490 gives "0.49".
    if (value % 10 == 0)
        return QStringLiteral("%1%2.%3").arg(sign).arg(value / 1000).arg((value % 1000) / 10, 2, 10, QLatin1Char('0'));
    // Otherwise all three mil digits are shown: 12345 gives "12.345" and 5 gives "0.005".
    return QStringLiteral("%1%2.%3").arg(sign).arg(value / 1000).arg(value % 1000, 3, 10, QLatin1Char('0'));
}

// A positive amount of dollars ("25", "25.5", "25.00", "0.490") in mils.
std::optional<qint64> milsOfDollars(const QString &text)
{
    // Up to seven whole digits and up to three decimals. A fourth decimal, a sign or a dollar sign
    // fails the match.
    static const QRegularExpression pattern(QStringLiteral("^(\\d{1,7})(?:\\.(\\d{1,3}))?$"));
    const QRegularExpressionMatch match = pattern.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // The decimals are padded with zeros to three and read as mils: "25.5" gives 25000 + 500 =
    // 25500, and "0.490" gives 490.
    const qint64 mils =
        match.captured(1).toLongLong() * 1000 + (match.captured(2) + QStringLiteral("00")).left(3).toLongLong();
    // Zero in any spelling ("0", "0.00") gives nothing, so a purchase must add something.
    return mils > 0 ? std::optional<qint64>(mils) : std::nullopt;
}

// One symbol drawn by zint, black on white; a null image when zint refuses
// the data.
QImage symbolImage(int symbology, const QByteArray &data, int scale)
{
    // A null zint symbol, for example when memory runs out, gives a null image. The label then has
    // no barcode drawn.
    zint_symbol *symbol = ZBarcode_Create();
    if (!symbol)
        return QImage();
    symbol->symbology = symbology;
    // DATA_MODE makes zint take the bytes as they are, with no character-set conversion. This
    // keeps the binary fields of the test indicium intact.
    symbol->input_mode = DATA_MODE;
    symbol->scale = float(scale);
    // Quiet zones are added by zint, so the label's own margin is not the only white space around
    // a symbol.
    symbol->output_options |= BARCODE_QUIET_ZONES;
    QImage image;
    // The last argument is the rotation angle: 0 leaves the symbol upright.
    const int error = ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char *>(data.constData()),
                                                 int(data.size()), 0);
    // Warnings, which are codes below ZINT_ERROR, still give an image. The bitmap holds three
    // bytes (red, green, blue) per pixel, row by row, which the loop copies one pixel at a time.
    if (error < ZINT_ERROR && symbol->bitmap) {
        image = QImage(symbol->bitmap_width, symbol->bitmap_height, QImage::Format_RGB32);
        const unsigned char *pixel = symbol->bitmap;
        for (int y = 0; y < symbol->bitmap_height; ++y) {
            for (int x = 0; x < symbol->bitmap_width; ++x, pixel += 3)
                image.setPixel(x, y, qRgb(pixel[0], pixel[1], pixel[2]));
        }
    }
    // The symbol and its bitmap are freed only after the pixels have been copied into the QImage.
    ZBarcode_Delete(symbol);
    return image;
}

// The label of a piece: the tracking barcode (Code 128, its number printed
// below it) and, when postage is paid, the demo's test indicium in a Data
// Matrix beneath.
QImage labelImage(const QByteArray &barcodeNumber, const QByteArray &indicium)
{
    // Scale 2 for the tracking barcode and 6 for the Data Matrix make each module several pixels
    // wide, so the later one-bit conversion keeps them.
    const QImage barcode = symbolImage(BARCODE_CODE128, barcodeNumber, 2);
    // An uncharged label has no indicium. Its matrix image is null, with zero width and height, so
    // the size sums below leave it out.
    const QImage matrix = indicium.isEmpty() ? QImage() : symbolImage(BARCODE_DATAMATRIX, indicium, 6);
    constexpr int margin = 40;
    // The width is the wider symbol plus 40 pixels on each side. The height is the barcode, the
    // matrix and three 40-pixel gaps: above, between and below.
    const int width = qMax(barcode.width(), matrix.width()) + 2 * margin;
    const int height = barcode.height() + matrix.height() + 3 * margin;
    QImage label(width, height, QImage::Format_RGB32);
    label.fill(Qt::white);
    {
        QPainter painter(&label);
        // The barcode is drawn at (40, 40). The matrix goes one margin below the barcode's bottom
        // edge.
        painter.drawImage(margin, margin, barcode);
        if (!matrix.isNull())
            painter.drawImage(margin, 2 * margin + barcode.height(), matrix);
    }
    // The painter's scope closed above, so all drawing is finished on the image returned.
    return label;
}

// An image as the label server's monochrome PNG.
QByteArray monochromePng(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // ThresholdDither turns each pixel into plain black or white with no dither pattern, so bar
    // edges stay sharp. The bytes are a PNG written into the buffer.
    image.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither).save(&buffer, "PNG");
    return bytes;
}

// The first element of the name at any depth; its text, or a null text.
QString textOf(const XmlElement &document, const QString &name)
{
    // Takes the first element of that name found at any depth, trimmed. A missing element gives a
    // null text, which callers treat as empty.
    const XmlElement *element = document.find(name);
    return element ? element->text.trimmed() : QString();
}

// The non-empty texts of the named elements, one a line; the city line is
// made of the city, state and ZIP elements given.
QStringList addressLines(const XmlElement &document, const QStringList &lines, const QStringList &cityLine)
{
    // Empty or missing elements make no line. The result can therefore be shorter than the names
    // given, or empty.
    QStringList result;
    for (const QString &name : lines) {
        const QString text = textOf(document, name);
        if (!text.isEmpty())
            result << text;
    }
    // The city, state and ZIP texts that are present are joined by single spaces into one line.
    // When none is present, no city line is added.
    QStringList city;
    for (const QString &name : cityLine) {
        const QString text = textOf(document, name);
        if (!text.isEmpty())
            city << text;
    }
    // The city line always comes after the street lines, whatever order the elements had in the
    // document.
    if (!city.isEmpty())
        result << city.join(QLatin1Char(' '));
    return result;
}

// The integrated customs form a label request asks for ("Form2976" or
// "Form2976A"), or a null text.
QString integratedFormType(const XmlElement &document)
{
    // A plain label unless the root element's LabelSubtype attribute is exactly "Integrated".
    if (document.attributes.value(QStringLiteral("LabelSubtype")) != QLatin1String("Integrated"))
        return QString();
    // IntegratedFormType is read as a direct child of the root. Any value other than the two form
    // names gives a null text, and the label is then made without customs parts.
    const QString type = document.childText(QStringLiteral("IntegratedFormType")).trimmed();
    return type == QLatin1String("Form2976") || type == QLatin1String("Form2976A") ? type : QString();
}

// One page of the customs declaration the label server fills in from the
// request (PS Form 2976, CN 22, or PS Form 2976-A, CP 72): its title, the
// piece's barcode, the sender, the addressee, the contents with their
// totals, the kind of contents, the non-delivery instruction, the signer and
// the date. 8.5 x 5.5 in at 150 dots an inch.
QImage customsFormImage(const XmlElement &document, const QString &formType, const QString &part,
                        const QByteArray &barcodeNumber)
{
    // 1275 × 825 pixels is 8.5 × 5.5 inches at 150 dots an inch.
    constexpr int kWidth = 1275;
    constexpr int kHeight = 825;
    constexpr int kMargin = 30;
    QImage page(kWidth, kHeight, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setPen(Qt::black);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleStrategy(QFont::NoAntialias);
    // Every setFont call changes the one shared QFont and sets it on the painter again.
    const auto setFont = [&painter, &font](int pixels, bool bold) {
        font.setPixelSize(pixels);
        font.setBold(bold);
        painter.setFont(font);
    };
    // Draws one text per line downwards and returns the y just below the last line. This lets the
    // sender and addressee columns be compared.
    const auto lines = [&painter](int x, int y, int lineHeight, const QStringList &texts) {
        for (const QString &text : texts) {
            painter.drawText(x, y, text);
            y += lineHeight;
        }
        return y;
    };
    // A frame inset by half a margin on each side.
    painter.drawRect(kMargin / 2, kMargin / 2, kWidth - kMargin, kHeight - kMargin);

    // Any form type but "Form2976A" is drawn as a CN 22. integratedLabelParts only passes the two
    // known types.
    const bool cp72 = formType == QLatin1String("Form2976A");
    setFont(30, true);
    painter.drawText(kMargin, kMargin + 34,
                     cp72 ? QStringLiteral("CUSTOMS DECLARATION AND DISPATCH NOTE - CP 72")
                          : QStringLiteral("CUSTOMS DECLARATION - CN 22"));
    setFont(20, false);
    painter.drawText(kMargin, kMargin + 64,
                     (cp72 ? QStringLiteral("PS Form 2976-A") : QStringLiteral("PS Form 2976")) +
                         QStringLiteral("   ") + part);
    // The piece's barcode goes at the top right, under the title lines, so scanning the form finds
    // the same number as the label.
    const QImage barcode = symbolImage(BARCODE_CODE128, barcodeNumber, 2);
    painter.drawImage(kWidth - kMargin - barcode.width(), kMargin + 76, barcode);

    // The address block starts below the barcode. The barcode's height depends on its number, so
    // this position is computed rather than fixed.
    int top = kMargin + 86 + barcode.height();
    const int half = kWidth / 2;
    setFont(20, true);
    painter.drawText(kMargin, top + 20, QStringLiteral("From (sender)"));
    painter.drawText(half, top + 20, QStringLiteral("To (addressee)"));
    setFont(20, false);
    QStringList sender =
        addressLines(document,
                     {QStringLiteral("FromName"), QStringLiteral("FromCompany"), QStringLiteral("ReturnAddress1"),
                      QStringLiteral("ReturnAddress2")},
                     {QStringLiteral("FromCity"), QStringLiteral("FromState"), QStringLiteral("FromPostalCode")});
    if (!textOf(document, QStringLiteral("FromPhone")).isEmpty())
        sender << QStringLiteral("Phone: ") + textOf(document, QStringLiteral("FromPhone"));
    QStringList addressee =
        addressLines(document,
                     {QStringLiteral("ToName"), QStringLiteral("ToCompany"), QStringLiteral("ToAddress1"),
                      QStringLiteral("ToAddress2"), QStringLiteral("ToAddress3")},
                     {QStringLiteral("ToCity"), QStringLiteral("ToState"), QStringLiteral("ToPostalCode")});
    if (!textOf(document, QStringLiteral("ToCountryCode")).isEmpty())
        addressee << textOf(document, QStringLiteral("ToCountryCode"));
    // The contents table starts 10 pixels below whichever address column ran longer.
    top = qMax(lines(kMargin, top + 46, 24, sender), lines(half, top + 46, 24, addressee)) + 10;

    // The contents.
    const QList<int> columns{kMargin, kMargin + 480, kMargin + 580, kMargin + 720, kMargin + 880, kMargin + 1060};
    // One heading for each column position in columns, in the same order as the item cells below.
    const QStringList headings{QStringLiteral("Detailed description of contents"),
                               QStringLiteral("Qty"),
                               QStringLiteral("Weight (oz)"),
                               QStringLiteral("Value (US $)"),
                               QStringLiteral("HS tariff no."),
                               QStringLiteral("Origin")};
    painter.drawLine(kMargin, top, kWidth - kMargin, top);
    setFont(18, true);
    for (int i = 0; i < headings.size(); ++i)
        painter.drawText(columns[i], top + 22, headings[i]);
    setFont(20, false);
    int y = top + 50;
    double totalValue = 0;
    const XmlElement *items = document.find(QStringLiteral("CustomsItems"));
    // Each child of CustomsItems is one row, whatever its name. A missing CustomsItems gives no
    // rows and a total of 0.
    for (const XmlElement &item : items ? items->children : QList<XmlElement>()) {
        const QStringList cells{
            item.childText(QStringLiteral("Description")),    item.childText(QStringLiteral("Quantity")),
            item.childText(QStringLiteral("Weight")),         item.childText(QStringLiteral("Value")),
            item.childText(QStringLiteral("HSTariffNumber")), item.childText(QStringLiteral("CountryOfOrigin"))};
        for (int i = 0; i < cells.size(); ++i)
            painter.drawText(columns[i], y, cells[i].trimmed());
        // Value texts that are not numbers count as 0 in the total.
        totalValue += item.childText(QStringLiteral("Value")).toDouble();
        y += 24;
        // Rows stop once y passes 625 (the page height less 200), leaving room for the totals and
        // the facts. The row that crossed is already summed; later items are neither drawn nor
        // summed.
        if (y > kHeight - 200)
            break;
    }
    painter.drawLine(kMargin, y - 14, kWidth - kMargin, y - 14);
    setFont(20, true);
    painter.drawText(kMargin, y + 12, QStringLiteral("Total (gross weight of the piece)"));
    // The gross weight is printed as the request's WeightOz text, not the sum of the item weights.
    painter.drawText(columns[2], y + 12, textOf(document, QStringLiteral("WeightOz")));
    // The total of the item values, always with two decimals, for example "12.50".
    painter.drawText(columns[3], y + 12, QString::number(totalValue, 'f', 2));
    setFont(20, false);

    // The kind of contents, what to do when it cannot be delivered, the
    // numbers the sender gave and the signer.
    QString contents = textOf(document, QStringLiteral("ContentsType"));
    // The explanation is added only to the "Other" category, and only when it is given.
    if (contents == QLatin1String("Other") && !textOf(document, QStringLiteral("ContentsExplanation")).isEmpty())
        contents += QStringLiteral(" (") + textOf(document, QStringLiteral("ContentsExplanation")) + QLatin1Char(')');
    QStringList facts{QStringLiteral("Category of item: ") + contents,
                      QStringLiteral("Mail class: ") + textOf(document, QStringLiteral("MailClass"))};
    // Only "Return" prints an instruction. Any other NonDeliveryOption prints nothing.
    if (textOf(document, QStringLiteral("NonDeliveryOption")) == QLatin1String("Return"))
        facts << QStringLiteral("If not deliverable: return to sender");
    // Each of these numbers is printed only when the request gives it.
    for (const auto &[name, title] :
         {std::pair{QStringLiteral("InvoiceNumber"), QStringLiteral("Invoice no.: ")},
          std::pair{QStringLiteral("LicenseNumber"), QStringLiteral("License no.: ")},
          std::pair{QStringLiteral("CertificateNumber"), QStringLiteral("Certificate no.: ")},
          std::pair{QStringLiteral("EelPfc"), QStringLiteral("AES/ITN: ")}}) {
        if (!textOf(document, name).isEmpty())
            facts << title + textOf(document, name);
    }
    // The facts go in the left column under the totals. The signer, the date and the certification
    // go in the right half at the same height.
    lines(kMargin, y + 52, 24, facts);
    setFont(20, false);
    painter.drawText(half, y + 52,
                     QStringLiteral("Sender's signature: ") + textOf(document, QStringLiteral("CustomsSigner")));
    painter.drawText(half, y + 76, QStringLiteral("Date: ") + textOf(document, QStringLiteral("ShipDate")));
    // The certification line appears only when CustomsCertify is exactly "TRUE".
    if (textOf(document, QStringLiteral("CustomsCertify")) == QLatin1String("TRUE"))
        painter.drawText(half, y + 100, QStringLiteral("The sender certified the particulars given."));
    // The painter is ended before the page is returned, so all drawing is on it.
    painter.end();
    return page;
}

// The parts of an integrated label, in order: for a PS Form 2976 the label
// with the CN 22 beside it; for a PS Form 2976-A the label, the two pages of
// the CP 72 and, when the request asks for it, the sender's copy.
QList<QImage> integratedLabelParts(const XmlElement &document, const QString &formType, const QImage &label,
                                   const QByteArray &barcodeNumber)
{
    // A CN 22 is one part: the label and the form side by side, as tall as the taller of the two,
    // with no page title.
    if (formType == QLatin1String("Form2976")) {
        const QImage form = customsFormImage(document, formType, QString(), barcodeNumber);
        QImage joined(label.width() + form.width(), qMax(label.height(), form.height()), QImage::Format_RGB32);
        joined.fill(Qt::white);
        QPainter painter(&joined);
        painter.drawImage(0, 0, label);
        painter.drawImage(label.width(), 0, form);
        painter.end();
        return {joined};
    }
    // A CP 72 comes as separate parts: the label, then pages 1 and 2, each page carrying the same
    // barcode.
    QList<QImage> parts{label, customsFormImage(document, formType, QStringLiteral("Page 1 of 2"), barcodeNumber),
                        customsFormImage(document, formType, QStringLiteral("Page 2 of 2"), barcodeNumber)};
    // The sender's copy is a fourth part, made only when CustomsSendersCopy is exactly "TRUE".
    if (document.childText(QStringLiteral("CustomsSendersCopy")).trimmed() == QLatin1String("TRUE"))
        parts << customsFormImage(document, formType, QStringLiteral("Sender's copy"), barcodeNumber);
    return parts;
}

// The label as printer commands: the tracking barcode with its number and
// the indicium's mark.
QByteArray labelCommands(const QString &format, const QByteArray &barcodeNumber, bool paid)
{
    // A charged label carries the indicium's text. An uncharged one says it has no postage.
    const QByteArray mark = paid ? QByteArray("TOLVANE DEMO TEST INDICIUM - NOT POSTAGE") : QByteArray("NO POSTAGE");
    // ZPL II: a Code 128 barcode of the barcode number with its digits printed, and the mark below
    // it. Lines end in CR LF.
    if (format == QLatin1String("ZPLII"))
        return "^XA\r\n^FO50,50^BCN,200,Y,N,N^FD" + barcodeNumber + "^FS\r\n^FO50,350^A0N,30,30^FD" + mark +
            "^FS\r\n^XZ\r\n";
    // Every format other than ZPLII gets EPL2 commands. These clear the image buffer, set the
    // label width, draw the same barcode and mark, and print one label.
    return "N\r\nq812\r\nB50,50,0,1,3,7,200,B,\"" + barcodeNumber + "\"\r\nA50,350,0,3,1,1,N,\"" + mark +
        "\"\r\nP1\r\n";
}

} // namespace

// The answer to one document: the reply's children, written in order.
struct StandInVendor::LabelAnswer {
    // Status "0" with an empty message is the answer of a request that went through.
    QString status = QStringLiteral("0");
    QString message;
    QList<std::function<void(QXmlStreamWriter &)>> parts;

    // A refusal drops every part queued before it, so a refused reply holds only Status and
    // ErrorMessage.
    void refuse(const QString &code, const QString &text)
    {
        status = code;
        message = text;
        parts.clear();
    }
    // The element is queued, not written. Its value is copied into the closure, so later changes
    // to the caller's variables do not reach the reply.
    void text(const QString &name, const QString &value)
    {
        parts.append([name, value](QXmlStreamWriter &writer) { writer.writeTextElement(name, value); });
    }
    // Status and ErrorMessage are always the first two children. The queued parts follow in the
    // order they were added.
    void writeChildren(QXmlStreamWriter &writer) const
    {
        writer.writeTextElement(QStringLiteral("Status"), status);
        writer.writeTextElement(QStringLiteral("ErrorMessage"), message);
        for (const auto &part : parts)
            part(writer);
    }
    // The whole reply as a standalone XML document. Its root is named by labelReplyRootName for
    // the operation.
    QByteArray document(Operation operation) const
    {
        QByteArray bytes;
        QXmlStreamWriter writer(&bytes);
        writer.writeStartDocument();
        writer.writeStartElement(labelReplyRootName(operation));
        writeChildren(writer);
        writer.writeEndElement();
        writer.writeEndDocument();
        return bytes;
    }
};

const QList<QByteArray> &StandInVendor::labelServerPaths()
{
    // Built once, on first use, from labelFormPaths in its own order. Later calls return the same
    // list.
    static const QList<QByteArray> paths = [] {
        QList<QByteArray> list;
        for (const LabelFormPath &entry : labelFormPaths())
            list << entry.path;
        return list;
    }();
    return paths;
}

void StandInVendor::addPartnerAccount(const QByteArray &id, const QByteArray &password, qint64 balanceMils)
{
    // Changing holds the vendor's lock and writes the kept state, when a file keeps it, before the
    // lock is let go. An existing id has its password and balance replaced, but keeps its pieces
    // and piece count.
    const Changing lock(*this);
    PartnerAccount &account = m_partnerAccounts[id];
    account.id = id;
    account.password = password;
    account.balanceMils = balanceMils;
}

std::optional<StandInVendor::PartnerAccount> StandInVendor::partnerAccount(const QByteArray &id) const
{
    // The lookup and the copy both happen under the lock, so the copy reflects one moment of the
    // account.
    std::lock_guard lock(m_mutex);
    const auto it = m_partnerAccounts.constFind(id);
    if (it == m_partnerAccounts.cend())
        return std::nullopt;
    // A copy of its own, made under the lock (as account() does).
    PartnerAccount copy = *it;
    // Detaching makes the copy's piece map separate from the one still held under the lock, so
    // later changes made under the lock do not touch what the caller reads.
    copy.pieces.detach();
    return copy;
}

// The caller holds the lock. Failures are keyed "service/kind", and the key "service/" stands for
// any request of the service.
std::optional<StandInVendor::Failure> StandInVendor::takeFailureLocked(const QString &service,
                                                                       const QString &requestKind)
{
    // One aimed at this kind of request first, else one for any request.
    QStringList aims;
    // With a kind given, "labelserver/label" is tried before "labelserver/". With no kind, only
    // "labelserver/" can match.
    if (!requestKind.isEmpty())
        aims << requestKind;
    aims << QString();
    for (const QString &aim : aims) {
        const auto it = m_failures.find(service + u'/' + aim);
        if (it == m_failures.end())
            continue;
        // The failure is copied out and erased, so it applies to one reply only.
        const Failure failure = *it;
        m_failures.erase(it);
        return failure;
    }
    return std::nullopt;
}

StandInVendor::LabelAnswer StandInVendor::labelAnswer(LabelOperation operation, const XmlElement &document,
                                                      bool partner, const std::optional<Failure> &failure)
{
    LabelAnswer answer;
    // A failure with a code refuses with that Status before the account is even looked up, so
    // nothing is charged. A failure that only garbles goes on to the normal answer.
    if (failure && failure->code) {
        answer.refuse(QString::number(*failure->code), QStringLiteral("The stand-in was told to refuse this request."));
        return answer;
    }

    // The account: the vendor's postage account, or the partner's own.
    const QByteArray id = textOf(document, QStringLiteral("AccountID")).toLatin1();
    // The pass phrase is taken as UTF-8. The vendor's digest and the partner's stored password are
    // compared with these bytes.
    const QByteArray passPhrase = textOf(document, QStringLiteral("PassPhrase")).toUtf8();
    Account *account = nullptr;
    PartnerAccount *partnerAccount = nullptr;
    // The partner path looks only at partner accounts and the label server only at postage
    // accounts. An id known on one side is unknown on the other.
    if (partner) {
        const auto it = m_partnerAccounts.find(id);
        partnerAccount = it == m_partnerAccounts.end() ? nullptr : &*it;
    } else {
        const auto it = m_accounts.find(id);
        account = it == m_accounts.end() ? nullptr : &*it;
    }
    if (!account && !partnerAccount) {
        answer.refuse(kUnknownAccount, QStringLiteral("The account %1 is not known.").arg(QString::fromLatin1(id)));
        return answer;
    }
    // A partner password is compared as stored text. A postage account compares the digest that
    // FakePostageServer::digestOfPassPhrase makes of the given phrase.
    if (partner ? partnerAccount->password != passPhrase
                : account->passPhraseDigest != FakePostageServer::digestOfPassPhrase(passPhrase)) {
        answer.refuse(kWrongPassPhrase, QStringLiteral("The Pass Phrase you entered was not correct."));
        return answer;
    }
    // One reference to whichever balance applies. Every charge, purchase and refund below changes
    // the account through it.
    qint64 &balance = partner ? partnerAccount->balanceMils : account->descendingRegister;
    QMap<quint32, Piece> &pieces = partner ? partnerAccount->pieces : account->pieces;
    // Formats the balance when called, not when declared. BuyPostage calls it after adding, so the
    // reply shows the new balance.
    const auto balanceElement = [&answer, &balance, &id] {
        const QString accountID = QString::fromLatin1(id);
        const QString text = dollars(balance);
        answer.parts.append([accountID, text](QXmlStreamWriter &writer) {
            writer.writeStartElement(QStringLiteral("CertifiedIntermediary"));
            writer.writeTextElement(QStringLiteral("AccountID"), accountID);
            writer.writeTextElement(QStringLiteral("PostageBalance"), text);
            writer.writeEndElement();
        });
    };
    // The destination's country code; empty for a domestic piece.
    const QString country = [&document] {
        const QString code = textOf(document, QStringLiteral("ToCountryCode")).toUpper();
        return code == QLatin1String("US") ? QString() : code;
    }();
    const QString mailClass = textOf(document, QStringLiteral("MailClass"));
    const QString container = textOf(document, QStringLiteral("MailpieceShape"));
    // Why the country does not take the piece (the class is not offered
    // there, or the piece is too heavy for it); an empty text when it does
    // or the piece is domestic.
    const QString refusedAbroad = [&]() -> QString {
        if (country.isEmpty())
            return QString();
        const std::optional<standins::ClassRules> rules = standins::classRules(country, mailClass, container);
        if (!rules || rules->group == 0)
            return QStringLiteral("The mail class \"%1\" is not offered to %2.").arg(mailClass, country);
        const std::optional<int> tenths = tenthsOfOunces(textOf(document, QStringLiteral("WeightOz")));
        if (tenths && rules->maxTenthsOunce > 0 && *tenths > rules->maxTenthsOunce)
            return QStringLiteral("The piece weighs more than %1 takes by \"%2\" (%3 oz).")
                .arg(country, mailClass)
                .arg(rules->maxTenthsOunce / 10.0);
        return QString();
    }();
    // The price of the piece the document describes, in mils.
    const auto price = [&]() -> std::optional<qint64> {
        if (!country.isEmpty()) {
            const std::optional<standins::ClassRules> rules = standins::classRules(country, mailClass, container);
            const std::optional<int> tenths = tenthsOfOunces(textOf(document, QStringLiteral("WeightOz")));
            // Abroad, the price needs the country's rules, a readable weight and no refusal.
            if (!rules || !tenths || !refusedAbroad.isEmpty())
                return std::nullopt;
            const std::optional<qint64> cents = internationalCents(mailClass, container, rules->group, *tenths);
            return cents ? std::optional<qint64>(*cents * 10) : std::nullopt;
        }
        // A domestic piece is priced only as "Priority" in one of the flat-rate shapes.
        if (mailClass != QLatin1String("Priority"))
            return std::nullopt;
        const std::optional<qint64> cents = flatRateCents(container);
        return cents ? std::optional<qint64>(*cents * 10) : std::nullopt;
    };
    // A refusal by the country explains a missing price better than the generic text, so it is
    // used first.
    const QString noPrice = !refusedAbroad.isEmpty()
        ? refusedAbroad
        : QStringLiteral("No price is known for this piece (mail class \"%1\", shape \"%2\"%3).")
              .arg(mailClass, container, country.isEmpty() ? QString() : QStringLiteral(", to ") + country);
    // A piece by its number or its tracking (or customs) number.
    const auto findPiece = [&pieces](const QString &number, const QString &tracking) -> Piece * {
        for (Piece &piece : pieces) {
            if ((!number.isEmpty() && QString::number(piece.number) == number) ||
                (!tracking.isEmpty() && QString::fromLatin1(piece.trackingNumber) == tracking))
                return &piece;
        }
        return nullptr;
    };
    // Refunds the piece: its postage back on the balance (and off the
    // ascending register); the refusal's text when there is no such piece or
    // it was refunded before, else nothing.
    const auto refund = [&balance, account](Piece *piece) -> QString {
        if (!piece)
            return QStringLiteral("The account has no such piece.");
        // The refunded flag stays set, so a second refund of the same piece is refused and the
        // balance is credited once only.
        if (piece->refunded)
            return QStringLiteral("The piece was refunded before.");
        piece->refunded = true;
        balance += piece->amountMils;
        if (account)
            account->ascendingRegister -= piece->amountMils;
        return QString();
    };

    switch (operation) {
    // The status answer holds only the account and its current balance.
    case Operation::AccountStatus:
        balanceElement();
        return answer;
    case Operation::BuyPostage: {
        // RecreditAmount must be a positive dollar amount with at most three decimals. Otherwise
        // nothing is added.
        const std::optional<qint64> amount = milsOfDollars(textOf(document, QStringLiteral("RecreditAmount")));
        if (!amount) {
            answer.refuse(kRefused, QStringLiteral("The amount to buy is not a positive amount of dollars."));
            return answer;
        }
        // The purchase has no upper limit beyond what milsOfDollars reads: seven whole digits.
        balance += *amount;
        balanceElement();
        return answer;
    }
    case Operation::Rate: {
        // Rating charges nothing and adds no piece.
        const std::optional<qint64> mils = price();
        if (!mils) {
            answer.refuse(kRefused, noPrice);
            return answer;
        }
        const QString total = dollars(*mils);
        answer.parts.append([total, mailClass](QXmlStreamWriter &writer) {
            writer.writeStartElement(QStringLiteral("PostagePrice"));
            writer.writeAttribute(QStringLiteral("TotalAmount"), total);
            writer.writeStartElement(QStringLiteral("Postage"));
            writer.writeAttribute(QStringLiteral("TotalAmount"), total);
            writer.writeTextElement(QStringLiteral("MailService"), mailClass);
            writer.writeEndElement();
            writer.writeEndElement();
        });
        return answer;
    }
    case Operation::Label: {
        const XmlElement &root = document;
        const QString imageFormat = root.attributes.value(QStringLiteral("ImageFormat"));
        // Number-only means the ImageFormat attribute is absent. An empty attribute that is
        // present is a format, and it is refused as not offered.
        const bool numberOnly = !root.attributes.contains(QStringLiteral("ImageFormat"));
        const bool test = root.attributes.value(QStringLiteral("Test")) == QLatin1String("YES");
        const bool postage = textOf(document, QStringLiteral("IncludePostage")) == QLatin1String("TRUE");
        // A piece is charged only when IncludePostage is "TRUE", the label is not a test and an
        // image is asked for. Otherwise no piece, indicium or charge is made.
        const bool charged = postage && !test && !numberOnly;
        // The image format is checked before the price, so a label in an unknown format is refused
        // even when it could be priced.
        if (!numberOnly && imageFormat != QLatin1String("PNGMONOCHROME") && imageFormat != QLatin1String("EPL2") &&
            imageFormat != QLatin1String("ZPLII")) {
            answer.refuse(kRefused, QStringLiteral("The image format \"%1\" is not offered.").arg(imageFormat));
            return answer;
        }
        // A piece the country does not take is refused even when it would not be charged.
        if (!refusedAbroad.isEmpty()) {
            answer.refuse(kRefused, refusedAbroad);
            return answer;
        }
        const std::optional<qint64> mils = price();
        // A price is needed only for a charged label. An uncharged one still gets a number when no
        // price is known.
        if (charged && !mils) {
            answer.refuse(kRefused, noPrice);
            return answer;
        }
        // A balance equal to the price is enough: a balance of 5750 mils pays a 5750-mil piece and
        // leaves 0.
        if (charged && *mils > balance) {
            answer.refuse(kRefused,
                          QStringLiteral("The postage balance of $%1 does not cover the postage of $%2.")
                              .arg(dollars(balance), dollars(*mils)));
            return answer;
        }
        const QString toZip = textOf(document, QStringLiteral("ToPostalCode"));
        const QByteArray zip5 = toZip.left(5).toLatin1();
        // Routed only when the first five characters read as a non-zero number. "20260-1234" gives
        // "20260", while "2026A" and "00000" read as 0 and are not routed.
        const bool routed = zip5.size() == 5 && zip5.toUInt() > 0;
        // An international piece is known by its customs number, which is
        // its tracking number too; a domestic one by a tracking number,
        // after its destination ZIP when it has one.
        const QString service = partner ? QStringLiteral("partner") : QStringLiteral("labelserver");
        QByteArray customsNumber;
        // An international piece takes the chosen customs number, else an S10 number from the next
        // serial. The number is added to the issued numbers, so tracking knows it.
        if (!country.isEmpty()) {
            const std::optional<QByteArray> chosen = takeChosenCustomsNumber(service);
            customsNumber = chosen ? *chosen : s10Number(s10ServiceLetters(mailClass), ++m_trackingSerial);
            m_trackingNumbers.insert(customsNumber);
        }
        // A domestic piece takes the service's next tracking number. An international one uses its
        // customs number as its tracking number.
        const QByteArray tracking = customsNumber.isEmpty() ? nextTrackingNumber(service) : customsNumber;
        // Only a routed domestic piece gets "420" and its ZIP5 before the tracking number. For
        // example, ZIP5 20260 gives "42020260" followed by the tracking number. International
        // pieces carry the customs number alone.
        const QByteArray barcodeNumber = (routed && customsNumber.isEmpty() ? "420" + zip5 : QByteArray()) + tracking;

        // An uncharged label leaves this piece empty: number 0 and no indicium. It is never
        // stored.
        Piece piece;
        if (charged) {
            // Pieces are numbered per account from 1. The counter rises only for charged labels.
            quint32 &counter = partner ? partnerAccount->pieceCount : account->pieceCount;
            piece.number = ++counter;
            piece.amountMils = *mils;
            piece.toZip5 = routed ? zip5 : QByteArray();
            piece.trackingNumber = tracking;
            // A Hold For Pickup piece gives it as the number for its
            // text messages.
            piece.toPhone = textOf(document, QStringLiteral("ToPhone")).toUtf8();
            if (piece.toPhone.isEmpty())
                piece.toPhone = textOf(document, QStringLiteral("HfpSMS")).toUtf8();
            // Local time at the moment of the charge.
            piece.created = QDateTime::currentDateTime();
            // The indicium uses the default rate category "0000".
            piece.indicium = testIndicium(partner ? partnerAccount->id : account->number, piece.number, *mils);
            // The balance falls and the ascending register rises by the same mils, so the control
            // register stays the same. For example, a balance of 20000 and a price of 5750 leave
            // 14250, and the ascending register rises by 5750.
            balance -= *mils;
            if (account)
                account->ascendingRegister += *mils;
            pieces.insert(piece.number, piece);
        }
        const QString formType = integratedFormType(document);
        // Only PNGMONOCHROME is drawn as a picture. EPL2 and ZPLII get printer commands below.
        if (!numberOnly && imageFormat == QLatin1String("PNGMONOCHROME")) {
            // The Data Matrix is drawn only for a charged label. Otherwise the label shows the
            // barcode alone.
            const QImage label = labelImage(barcodeNumber, charged ? piece.indicium : QByteArray());
            // A garbled label (the fault road's): its first part is no picture.
            const bool garble = failure && failure->garble;
            // Bytes that begin with the PNG signature but hold no picture, base64-encoded like a
            // real part. The reply stays well formed while the image cannot be decoded.
            const QByteArray noPicture = QByteArrayLiteral("\x89PNG\r\n\x1a\n garbled on purpose").toBase64();
            if (formType.isEmpty()) {
                answer.text(QStringLiteral("Base64LabelImage"),
                            QString::fromLatin1(garble ? noPicture : monochromePng(label).toBase64()));
            } else {
                // An integrated form comes as a list of parts.
                QList<QByteArray> parts;
                // Only the first part is garbled; parts after it are real PNGs. The Image elements
                // are numbered from 1 in the order integratedLabelParts gives them.
                for (const QImage &image : integratedLabelParts(document, formType, label, barcodeNumber))
                    parts << (garble && parts.isEmpty() ? noPicture : monochromePng(image).toBase64());
                answer.parts.append([parts](QXmlStreamWriter &writer) {
                    writer.writeStartElement(QStringLiteral("Label"));
                    for (int i = 0; i < parts.size(); ++i) {
                        writer.writeStartElement(QStringLiteral("Image"));
                        writer.writeAttribute(QStringLiteral("PartNumber"), QString::number(i + 1));
                        writer.writeCharacters(QString::fromLatin1(parts[i]));
                        writer.writeEndElement();
                    }
                    writer.writeEndElement();
                });
            }
        } else if (!numberOnly) {
            // The printer commands are base64-encoded into the same element a PNG label would use.
            answer.text(QStringLiteral("Base64LabelImage"),
                        QString::fromLatin1(labelCommands(imageFormat, barcodeNumber, charged).toBase64()));
        }
        // Sent for every label, number-only ones included.
        answer.text(QStringLiteral("BarcodeNumber"), QString::fromLatin1(barcodeNumber));
        // A domestic number is shown in groups of four. A customs number is shown in the S10
        // grouping.
        answer.text(QStringLiteral("BarcodeDisplay"),
                    customsNumber.isEmpty() ? QString::fromLatin1(groupsOfFour(tracking)) : s10Display(customsNumber));
        answer.text(QStringLiteral("Banner"), QStringLiteral("USPS TRACKING #"));
        answer.text(QStringLiteral("TrackingNumber"), QString::fromLatin1(tracking));
        if (!customsNumber.isEmpty())
            answer.text(QStringLiteral("CustomsNumber"), QString::fromLatin1(customsNumber));
        // TransactionID is the piece number, the same value refunds look for under PieceNumber or
        // PieceID.
        if (charged) {
            answer.text(QStringLiteral("TransactionID"), QString::number(piece.number));
            answer.text(QStringLiteral("Indicium"), QString::fromLatin1(piece.indicium.toHex().toUpper()));
        }
        // The postage is reported whenever it was asked for and a price is known, even for a test
        // or number-only label that was not charged.
        if (postage && mils) {
            const QString total = dollars(*mils);
            answer.text(QStringLiteral("FinalPostage"), total);
            answer.parts.append([total, mailClass](QXmlStreamWriter &writer) {
                writer.writeStartElement(QStringLiteral("Postage"));
                writer.writeAttribute(QStringLiteral("TotalAmount"), total);
                writer.writeTextElement(QStringLiteral("MailService"), mailClass);
                writer.writeEndElement();
            });
        }
        // Always the last child. It shows the balance after any charge.
        answer.text(QStringLiteral("PostageBalance"), dollars(balance));
        return answer;
    }
    case Operation::RefundByPiece: {
        // The piece is found by PieceNumber or by PicNumber (its tracking number). A refusal here
        // leaves Status at 0 and says DENIED in RefundStatus.
        Piece *piece =
            findPiece(textOf(document, QStringLiteral("PieceNumber")), textOf(document, QStringLiteral("PicNumber")));
        const QString error = refund(piece);
        const bool approved = error.isEmpty();
        answer.text(QStringLiteral("RefundStatus"), approved ? QStringLiteral("APPROVED") : QStringLiteral("DENIED"));
        answer.text(QStringLiteral("RefundStatusMessage"), error);
        return answer;
    }
    case Operation::RefundByNumber: {
        const XmlElement *list = document.child(QStringLiteral("RefundList"));
        // Only the first child of RefundList is refunded. A missing or empty list names no piece
        // and is denied.
        const XmlElement *item = list && !list->children.isEmpty() ? &list->children.first() : nullptr;
        const QString name = item ? item->name : QString();
        const QString value = item ? item->text.trimmed() : QString();
        // A PieceID is matched as a piece number. Any other element name is matched as a tracking
        // or customs number.
        Piece *piece = name == QLatin1String("PieceID") ? findPiece(value, QString()) : findPiece(QString(), value);
        const QString error = refund(piece);
        const bool approved = error.isEmpty();
        answer.parts.append([name, value, approved, error](QXmlStreamWriter &writer) {
            writer.writeStartElement(QStringLiteral("RefundList"));
            // The element that named the piece is echoed back with its value, unless the list was
            // empty.
            if (!name.isEmpty())
                writer.writeTextElement(name, value);
            writer.writeTextElement(QStringLiteral("IsApproved"),
                                    approved ? QStringLiteral("YES") : QStringLiteral("NO"));
            writer.writeTextElement(QStringLiteral("ErrorMsg"), error);
            writer.writeEndElement();
        });
        return answer;
    }
    case Operation::SCAN:
        // Refused with Status -1 and nothing changed.
        answer.refuse(kRefused, QStringLiteral("The demo makes no SCAN forms."));
        return answer;
    case Operation::Stamps:
        answer.refuse(kRefused, QStringLiteral("The demo sells no printed stamps."));
        return answer;
    }
    // An operation not handled above answers Status 0 with no parts.
    return answer;
}

StandInVendor::Reply StandInVendor::labelServer(const Request &request)
{
    // The path is looked up before the lock is taken. An unknown path gets 404 and uses up no
    // armed failure.
    const auto entry = std::find_if(labelFormPaths().cbegin(), labelFormPaths().cend(),
                                    [&request](const LabelFormPath &path) { return path.path == request.path(); });
    if (entry == labelFormPaths().cend())
        return Reply::text(404, "unknown path");
    const Changing lock(*this);
    // A label request can use a failure armed for "label" or for any request. Other operations use
    // only one armed for any request.
    const std::optional<Failure> failure = takeFailureLocked(
        QStringLiteral("labelserver"), entry->operation == LabelOperation::Label ? QStringLiteral("label") : QString());
    // An HTTP-status failure answers with that status and an empty body before the request is
    // read. It is used up even when the request would not have been readable.
    if (failure && !failure->code && !failure->garble)
        return Reply::text(failure->httpStatus, QByteArray());
    const LabelRequestRead read = readLabelFormRequest(request);
    // A request that cannot be read gets the status and error text from readLabelFormRequest, and
    // nothing changes.
    if (!read.request)
        return Reply::text(read.status, read.error.toUtf8());
    const LabelOperation operation = *read.request->operation;
    const XmlElement &document = read.request->document;
    LabelAnswer answer;
    // A path that names a root document refuses any other root with Status -1, leaving the
    // accounts alone. A path with no root takes any document.
    if (!entry->root.isEmpty() && document.name != entry->root)
        answer.refuse(kRefused,
                      QStringLiteral("This service takes a %1 document, not %2.").arg(entry->root, document.name));
    else
        answer = labelAnswer(operation, document, false, failure);
    // Every answered document comes with HTTP 200, refusals included; the outcome is in Status.
    return xmlReply(200, answer.document(operation));
}

StandInVendor::Reply StandInVendor::labelSupplemental(const Request &request)
{
    const Changing lock(*this);
    // Only a failure armed for any label-server request applies here. One armed for "label" is
    // left for the label path.
    const std::optional<Failure> failure = takeFailureLocked(QStringLiteral("labelserver"), QString());
    // A failure without a code, garbled or not, answers with its HTTP status and an empty body.
    if (failure && !failure->code)
        return Reply::text(failure->httpStatus, QByteArray());
    const LabelRequestRead read = readSupplementalRequest(request);
    if (!read.request)
        return Reply::text(read.status, read.error.toUtf8());
    // A request read without a known method gets 404, after the armed failure has already been
    // used up.
    if (!read.request->operation)
        return Reply::text(404, "unknown method");
    const LabelOperation operation = *read.request->operation;
    // On the supplemental path the documents are always checked against postage accounts, not
    // partner accounts.
    return xmlReply(200, labelAnswer(operation, read.request->document, false, failure).document(operation));
}

StandInVendor::Reply StandInVendor::partner(const Request &request)
{
    const QString serviceNamespace = QString::fromLatin1(PartnerNamespace);
    const Changing lock(*this);
    // Failures armed for "partner" apply here, apart from those of the label server.
    const std::optional<Failure> failure = takeFailureLocked(QStringLiteral("partner"), QString());
    if (failure && !failure->code)
        return Reply::text(failure->httpStatus, QByteArray());
    const LabelRequestRead read = readPartnerRequest(request, serviceNamespace);
    // A request that cannot be read is answered by partnerFault with the reader's error. No
    // account is touched.
    if (!read.request)
        return partnerFault(read.error);
    const LabelRequest &call = *read.request;
    // The partner flag makes labelAnswer use partner accounts and passwords, which are compared
    // without a digest.
    const LabelAnswer answer = labelAnswer(*call.operation, call.document, true, failure);
    return partnerReply(serviceNamespace, QString::fromUtf8(call.method), [&](QXmlStreamWriter &writer) {
        // asText puts the whole reply document into the method's reply as escaped character data.
        // Otherwise Status, ErrorMessage and the parts are written as child elements.
        if (call.asText)
            writer.writeCharacters(QString::fromUtf8(answer.document(*call.operation)));
        else
            answer.writeChildren(writer);
    });
}
