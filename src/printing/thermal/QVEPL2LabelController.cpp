/*
 * Builds the command text for an EPL2 thermal label printer. Each controller starts its buffer
 * with a preamble that sets the label size and the speed, darkness and orientation stored in the
 * defaults. Calls then append fragments in the order they are made: bundled ".epl2" templates
 * filled with escaped values, drawn bars, and raw bitmap bytes, all as Windows-1252 bytes in
 * m_epl2Data. labelData adds the print command at the end and printLabel sends the result to the
 * Zebra printer. The factories put these calls together for a shipping label, a date-correction
 * indicium and a postage-correction indicium.
 */
#include "printing/thermal/QVEPL2LabelController.h"

#include "barcodes/imaging/QVUSPS4CBView.h"
#include "barcodes/indicia/QVIndiciumView.h"
#include "barcodes/indicia/QVVectorBarcode.h"
#include "barcodes/linear/USPS4CBFormatting.h"
#include "model/QVShipment.h"
#include "model/TemplateSubstitution.h"
#include "platform/Bundle.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "printing/PrintingServices.h"
#include "model/Windows1252.h"
#include "printing/QVPrintingDefaultsKeys.h"
#include "rates/QVRatesDefaultsKeys.h"
#include "rates/QVShipmentLabelFields.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSRateClassNames.h"
#include "services/QVServicesDefaultsKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>

#include <algorithm>

namespace tolvane {
namespace {

// Templates are looked up as epl2/<name>.epl2 under each bundle resource path, so the folder and
// the extension both come from these two texts.
const QString templateType = QStringLiteral("epl2");
const QString templateFolder = QStringLiteral("epl2");

// Address text as lines for quoted fields (the escaping itself happens
// where a line is written).
QStringList addressLines(const QString &formattedAddress) { return formattedAddress.split(QLatin1Char('\n')); }

// The delivery address starts at x 165 on the 816-dot label. Its font is the
// largest of 4, 3, 2 and 1 in which its longest line fits the room left
// (16, 14, 12 and 10 dots a character at 203 dpi): 40 characters in font 4,
// 47 (the longest line preflight lets through) in font 2.
constexpr int kDeliveryAddressX = 165;
constexpr int kLabelWidth = 816;

// Worked case: a longest line of 40 gives 165 + 40 * 16 = 805, which fits, so font 4. A line of 41
// gives 821 in font 4 but 165 + 41 * 14 = 739 in font 3. An empty list gives a longest line of 0
// and font 4.
int deliveryAddressFont(const QStringList &lines)
{
    qsizetype longest = 0;
    for (const QString &line : lines)
        longest = std::max(longest, line.size());
    static constexpr struct {
        int font;
        int dots;
    } fonts[] = {{4, 16}, {3, 14}, {2, 12}};
    for (const auto &f : fonts) {
        if (kDeliveryAddressX + longest * f.dots <= kLabelWidth)
            return f.font;
    }
    // Font 1 is the fallback for any longer line; its 10-dot width is never checked against the
    // label.
    return 1;
}

// Such a piece is one sent in Mail Innovations mode with no postage of its own, as Standard Post.
// It later skips the mail-class block, the RDC and carrier-route fields, and may use the
// "Addresses-h" template.
bool isMailInnovationsPiece(const QVShipment &shipment)
{
    return UserDefaults::standardUserDefaults().boolForKey(QVUPSMailInnovationsModeDefaultsKey) &&
        !shipment.objectForKey(QVUSPSShipmentPostageEnabledKey).toBool() &&
        shipment.objectForKey(QVUSPSShipmentRateClassKey).toString() == QVUSPSStandardPost;
}

} // namespace

// The preamble goes in at construction, so every later append lands after it and the defaults are
// read once, when the controller is made.
QVEPL2LabelController::QVEPL2LabelController() { appendString(preContentString()); }

QString QVEPL2LabelController::preContentString()
{
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // A single multi-argument arg() fills all placeholders in one pass, so a '%' inside a stored
    // default is never taken as a placeholder. The q and Q lines set the label width and length;
    // S, D and Z take the speed, darkness and orientation defaults; N clears the image buffer
    // before content.
    return QStringLiteral("\n%1EPL2\n%2S%3\nD%4\nZ%5\nWN\nUN\nI8,A,001\nN\n")
        .arg(QChar(27), QStringLiteral("q816\nQ1218,24+0\n"), defaults.stringForKey(QVZebraSpeedKey),
             defaults.stringForKey(QVZebraDarknessKey), defaults.stringForKey(QVZebraOrientationDefaultsKey));
}

// Gives the same preamble as bytes without a controller, reading the defaults at call time.
QByteArray QVEPL2LabelController::preContentData() { return windows1252Data(preContentString()); }

// Prints one copy; it is added only when labelData is read and never stored in the buffer.
QString QVEPL2LabelController::postContentString() { return QStringLiteral("P1\n"); }

QString QVEPL2LabelController::escapedFieldValue(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            escaped += QLatin1Char('\\');
        escaped += (c == QLatin1Char('\r') || c == QLatin1Char('\n')) ? QChar(QLatin1Char(' ')) : c;
    }
    return escaped;
}

QString QVEPL2LabelController::centeredStartPoint(const QString &text, int dotsPerCharacter)
{
    // Centres on 810 dots: "Priority" (8 characters) at 34 dots gives (810 - 272) / 2 = 269. Text
    // wider than 810 dots clamps to 0, and the 64-bit product cannot overflow.
    const qint64 start = (810 - qint64(text.size()) * dotsPerCharacter) / 2;
    return QString::number(std::max<qint64>(start, 0));
}

void QVEPL2LabelController::appendString(const QString &text) { m_epl2Data.append(windows1252Data(text)); }

// Only the delivery address is checked for Windows-1252; the return address and other fields are
// not.
bool QVEPL2LabelController::canShipmentBeConvertedToEPL2(const QVShipment &shipment)
{
    return canConvertToWindows1252(shipment.toAddress().formattedAddress());
}

std::optional<QString> QVEPL2LabelController::stringForTemplateName(const QString &name)
{
    const QString fileName = name + QLatin1Char('.') + templateType;
    // An empty name, a path separator or a NUL is refused, so the name cannot point outside the
    // epl2 folder.
    if (name.isEmpty() || fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\')) ||
        fileName.contains(QChar(0)))
        return std::nullopt;
    for (const QString &folder : Bundle::resourceSearchPaths()) {
        QFile file(QDir(folder).filePath(templateFolder + QLatin1Char('/') + fileName));
        if (!file.exists())
            continue;
        // The first folder that has the file decides: if it exists but cannot be opened, later
        // folders are not tried.
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return QString::fromUtf8(file.readAll());
    }
    return std::nullopt;
}

// A missing template appends nothing and raises no error, and the values are then not used.
void QVEPL2LabelController::setValues(const QVariantMap &values, const QString &templateName)
{
    const std::optional<QString> text = stringForTemplateName(templateName);
    if (!text)
        return;
    QVariantMap escaped;
    // Each value is turned into text and escaped before substitution into the <% %> placeholders.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        escaped.insert(it.key(), escapedFieldValue(it.value().toString()));
    appendString(stringByReplacingKeysInDictionary(*text, escaped, QStringLiteral("<%"), QStringLiteral("%>"), true));
}

// Only the eight listed rate classes append a block, named by the readable class name (for example
// "Priority Mail.epl2"); any other class appends nothing. The banner is centred at 34 dots a
// character.
void QVEPL2LabelController::setMailClass(const QString &rateClassName, const std::optional<QString> &serviceBanner)
{
    static const QList<QPair<QString, QString>> blocks = {
        {QVUSPSFirstClassMail, QStringLiteral("First Class")},
        {QVUSPSPriorityMail, QStringLiteral("Priority Mail")},
        {QVUSPSMediaMail, QStringLiteral("Media Mail")},
        {QVUSPSParcelSelect, QStringLiteral("Parcel Select")},
        {QVUSPSStandardPost, QStringLiteral("Standard Post")},
        {QVUSPSExpressMail, QStringLiteral("Express Mail")},
        {QVUSPSLibraryMail, QStringLiteral("Library Mail")},
        {QVUSPSBoundPrintedMatter, QStringLiteral("Bound Printed Matter")},
    };
    QVariantMap values;
    if (serviceBanner) {
        values.insert(QStringLiteral("serviceBanner"), *serviceBanner);
        values.insert(QStringLiteral("serviceBannerStartPoint"), centeredStartPoint(*serviceBanner, 34));
    }
    for (const auto &[name, templateName] : blocks) {
        if (name == rateClassName) {
            setValues(values, templateName);
            return;
        }
    }
}

void QVEPL2LabelController::setConfirmNumber(const QString &barcodeText)
{
    // In dots of 203 a inch, in the ranges of USPS-B-3200: a bar 4 wide
    // (0.020 in) every 9 (22.6 bars an inch); full bars 30 high (0.148 in),
    // ascenders and descenders 20 (0.099 in), trackers 10 (0.049 in), all
    // standing on the line y = 741.
    constexpr int left = 168, pitch = 9, width = 4, top = 711, third = 10;
    // Each letter i goes at x = 168 + 9i, even when it is skipped, so an unknown letter leaves a
    // gap. For example a 'D' at index 2 becomes LO186,721,4,20.
    const QByteArray letters = dataByEncodingConfirmNumber(barcodeText);
    QString bars;
    for (qsizetype i = 0; i < letters.size(); ++i) {
        int y = 0;
        int h = 0;
        switch (letters.at(i)) {
        case 'F':
            y = top, h = 3 * third;
            break;
        case 'A':
            y = top, h = 2 * third;
            break;
        case 'D':
            y = top + third, h = 2 * third;
            break;
        case 'T':
            y = top + third, h = third;
            break;
        default:
            continue;
        }
        bars += QStringLiteral("LO%1,%2,%3,%4\n").arg(left + pitch * i).arg(y).arg(width).arg(h);
    }
    appendString(bars);
}

void QVEPL2LabelController::setFooterField(const QString &text)
{
    // An empty footer appends nothing.
    if (!text.isEmpty())
        setValues({{QStringLiteral("bottomCustomField"), text}}, QStringLiteral("footer"));
}

QImage QVEPL2LabelController::bitmapForData(const QByteArray &indiciumData)
{
    const auto symbol = QVVectorBarcode::initWithData(indiciumData);
    if (!symbol)
        return QImage();
    // A 520 by 125 white grey image. Antialiasing is off so modules come out pure black, which
    // matters because addBitmap prints only samples of exactly 0.
    QImage bitmap(520, 125, QImage::Format_Grayscale8);
    bitmap.fill(255);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    symbol->drawInRect(painter, QRectF(0, 0, 520, 125));
    return bitmap;
}

void QVEPL2LabelController::addBitmap(const QImage &bitmap, int x, int y)
{
    // GW takes x, y, bytes a row and row count, then the raw bits. Every byte starts at 0xFF, and
    // a black pixel clears its bit. For width 520 there are 65 bytes a row, and column 10 clears
    // bit 0x80 >> 2 = 0x20 in byte 1. Padding bits past the width stay set.
    const QImage grey =
        bitmap.format() == QImage::Format_Grayscale8 ? bitmap : bitmap.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    const int rowBytes = (width + 7) / 8;
    appendString(QStringLiteral("GW%1,%2,%3,%4,").arg(x).arg(y).arg(rowBytes).arg(grey.height()));
    QByteArray packed(qsizetype(rowBytes) * grey.height(), char(0xFF));
    for (int row = 0; row < grey.height(); ++row) {
        const uchar *samples = grey.constScanLine(row);
        char *out = packed.data() + qsizetype(row) * rowBytes;
        for (int column = 0; column < width; ++column) {
            if (samples[column] == 0)
                out[column / 8] = char(uchar(out[column / 8]) & ~(0x80u >> (column % 8)));
        }
    }
    // Appended as raw bytes, without the Windows-1252 conversion used for text.
    appendData(packed);
}

// When the symbol cannot be made, nothing is appended and false is returned. A discount indicium
// sits at y 115 instead of 93.
bool QVEPL2LabelController::setIndiciumData(const QByteArray &indiciumData, bool discount)
{
    const QImage bitmap = bitmapForData(indiciumData);
    if (bitmap.isNull())
        return false;
    addBitmap(bitmap, 252, discount ? 115 : 93);
    return true;
}

void QVEPL2LabelController::addIndiciumTexts(const QVShipment &shipment, bool sample, QVariantMap &values)
{
    const auto services = printingPostageServices();
    values.insert(QStringLiteral("MeterID"), services->meterID());
    // Samples show the fixed sample web and date texts instead of the vendor address and mailing
    // date; reply postage needs no date.
    if (sample) {
        values.insert(QStringLiteral("TolvaneDotCom"), QVIndiciumSampleWebText);
        values.insert(QStringLiteral("MailingDate"), QVIndiciumSampleDateText);
    } else {
        values.insert(QStringLiteral("TolvaneDotCom"), QVIndiciumView::vendorWebAddress());
        values.insert(QStringLiteral("MailingDate"),
                      shipment.isReplyPostage() ? QStringLiteral("No Date Required")
                                                : services->tolvaneDateString(shipment));
    }
}

bool QVEPL2LabelController::setIndiciumWithShipment(const QVShipment &shipment,
                                                    const std::optional<QByteArray> &indiciumData, bool stealth,
                                                    bool sample)
{
    const auto services = printingPostageServices();
    const int classification = services->tolvaneRateClassification(shipment);
    bool symbolMade = true;
    // With no indicium data the symbol step is skipped and counts as made, so the text still
    // prints and the result is true.
    if (indiciumData)
        symbolMade = setIndiciumData(*indiciumData, classification > 0);
    QVariantMap values;
    values.insert(QStringLiteral("MailedFromZIP"),
                  shipment.isReplyPostage() ? QStringLiteral("REPLY POSTAGE")
                                            : services->tolvaneMailedFromString(shipment));
    addIndiciumTexts(shipment, sample, values);
    if (classification > 0)
        values.insert(QStringLiteral("DiscountString"), services->tolvaneDiscountString(shipment));
    values.insert(QStringLiteral("MailingClass"), services->tolvaneStealthString(shipment));
    // The template is StealthIndicium or DollarIndicium, with "Discount" added when the
    // classification is above 0. The stealth form leaves out the dollar amount.
    const QString suffix = classification > 0 ? QStringLiteral("Discount") : QString();
    if (stealth) {
        setValues(values, QStringLiteral("StealthIndicium") + suffix);
    } else {
        values.insert(QStringLiteral("DollarAmount"), services->tolvanePostageString(shipment));
        setValues(values, QStringLiteral("DollarIndicium") + suffix);
    }
    // False means the symbol failed, but the indicium text has still been appended.
    return symbolMade;
}

void QVEPL2LabelController::voidDoNotMail()
{
    // The "Void" template is appended over what is already there; without it nothing changes.
    if (const std::optional<QString> text = stringForTemplateName(QStringLiteral("Void")))
        appendString(*text);
}

// The buffer is left as it is, so this can be read more than once, and each copy ends with P1.
QByteArray QVEPL2LabelController::labelData() const { return m_epl2Data + windows1252Data(postContentString()); }

ZebraWriteOutcome QVEPL2LabelController::printLabel() const { return Zebra2844::writeData(labelData()); }

// ---- Factories -------------------------------------------------------------------

std::unique_ptr<QVEPL2LabelController> QVEPL2LabelController::epl2ControllerWithShipment(const QVShipment &shipment)
{
    // Appends in this order: mail class, then either confirm bars or the foreign address, then
    // optional return-address image bytes, the address template, reply-postage lines, the express
    // or PIC body, carrier route and footer.
    auto controller = std::make_unique<QVEPL2LabelController>();
    const bool mailInnovations = isMailInnovationsPiece(shipment);
    const bool express = isExpressMail(shipment);
    const QVAddress to = shipment.toAddress();
    if (!mailInnovations)
        controller->setMailClass(shipment.objectForKey(QVUSPSShipmentRateClassKey).toString(),
                                 shortServiceBanner(shipment));

    QVariantMap values;
    QStringList from = addressLines(shipment.fromAddress().formattedAddress());
    // International pieces get a "US" line after the return address.
    if (!shipment.isDomestic())
        from << QStringLiteral("US");
    // Return-address lines fill from1, from2 and so on in order.
    for (qsizetype k = 0; k < from.size(); ++k)
        values.insert(QStringLiteral("from%1").arg(k + 1), from.at(k));

    const QStringList toLines = addressLines(to.formattedAddress());
    const int toFont = deliveryAddressFont(toLines);
    values.insert(QStringLiteral("toFont"), QString::number(toFont));
    if (shipment.isDomestic()) {
        // Domestic delivery lines fill from the bottom up: three lines fill to5, to4 and to3,
        // leaving to1 and to2 unset, so the last line always lands in to5.
        for (qsizetype i = 0; i < toLines.size(); ++i)
            values.insert(QStringLiteral("to%1").arg(5 - i), toLines.at(toLines.size() - 1 - i));
        const QString confirm = shipment.objectForKey(QVUSPSShipmentConfirmKey).toString();
        if (!confirm.isEmpty())
            controller->setConfirmNumber(QVUSPS4CBView::intelligentMailBarcodeText(confirm, to));
    } else {
        QString block;
        for (qsizetype k = 0; k < toLines.size(); ++k) {
            const bool last = k == toLines.size() - 1;
            block += QStringLiteral("A%1,%2,0,%3,1,%4,N,\"%5\"\n")
                         .arg(kDeliveryAddressX)
                         .arg(518 + 31 * k)
                         .arg(toFont)
                         .arg(last ? 2 : 1)
                         .arg(escapedFieldValue(toLines.at(k)));
        }
        controller->appendString(block);
    }

    QString addressTemplate = QStringLiteral("Addresses");
    const UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The image's settings come from a plist next to it with the same base name. Its "data" is
    // appended as bytes, or as converted text when it is not bytes. Without "data" the plain
    // "Addresses" template stays.
    if (defaults.boolForKey(QVUseFromAddressImageKey)) {
        const QFileInfo image(defaults.stringForKey(QVFromAddressImageKey));
        const QString plistPath = image.path() + QLatin1Char('/') + image.completeBaseName() + QStringLiteral(".plist");
        const std::optional<QVariant> plist =
            image.fileName().isEmpty() ? std::nullopt : readPropertyListFile(plistPath);
        const QVariantMap stored = plist ? plist->toMap() : QVariantMap();
        const QVariant data = stored.value(QStringLiteral("data"));
        if (data.isValid()) {
            controller->appendData(data.typeId() == QMetaType::QByteArray ? data.toByteArray()
                                                                          : windows1252Data(data.toString()));
            const QVariant width = stored.value(QStringLiteral("width"));
            // An image with no stored width uses 170.
            values.insert(QStringLiteral("imageWidth"), width.isValid() ? width.toString() : QStringLiteral("170"));
            addressTemplate = QStringLiteral("AddressesWImage");
        }
    } else if (mailInnovations && shipment.objectForKey(QVUSPSShipmentConfirmationServiceKey).toString().isEmpty()) {
        // ZIP11 is set only when the address has one; ZIP5 is always set.
        if (const std::optional<QString> zip11 = to.ZIP11())
            values.insert(QStringLiteral("ZIP11"), *zip11);
        values.insert(QStringLiteral("ZIP5"), to.ZIP5());
        addressTemplate = QStringLiteral("Addresses-h");
    }
    controller->setValues(values, addressTemplate);

    if (shipment.isReplyPostage())
        controller->appendString(QStringLiteral("A170,475,0,1,2,2,N,\"NO POSTAGE STAMP NECESSARY\"\n"
                                                "A170,505,0,1,2,2,N,\"POSTAGE HAS BEEN PREPAID BY\"\n"));

    // The same map is reused for the body fields, so the address values must not carry over.
    values.clear();
    const QString rdc = shipment.objectForKey(QVUSPSShipmentRDCKey).toString();
    // The RDC is added last, just before each body template is filled, and never for Mail
    // Innovations pieces.
    const auto addRDC = [&] {
        if (!rdc.isEmpty() && !mailInnovations)
            values.insert(QStringLiteral("rdc"), rdc);
    };
    // Stores the text and its centred start under key + "StartPoint". A later take() renames only
    // the text key; for example humanReadableStartPoint stays while the text moves to
    // humanReadablePic.
    const auto addCentered = [&values](const QString &key, const QString &text, int dots) {
        values.insert(key, text);
        values.insert(key + QStringLiteral("StartPoint"), centeredStartPoint(text, dots));
    };
    const std::optional<QString> barcode = impbBarcode(shipment);
    const QString humanReadable = humanReadableBarcodeText(shipment).value_or(QString());
    if (express) {
        values.insert(QStringLiteral("fromPhone"), shipment.fromAddress().fancyPhoneNumber());
        const QStringList options = expressMailOptionStrings(shipment);
        values.insert(QStringLiteral("options1"), options.value(0));
        values.insert(QStringLiteral("options2"), options.value(1));
        addCentered(QStringLiteral("eService"), eServiceTextString(shipment), 28);
        if (barcode) {
            // A barcode starting with 'E' fills "pic" as it is; any other barcode fills "newpic"
            // with its asterisks removed.
            if (barcode->startsWith(QLatin1Char('E')))
                values.insert(QStringLiteral("pic"), *barcode);
            else
                values.insert(QStringLiteral("newpic"), QString(*barcode).remove(QLatin1Char('*')));
        }
        addCentered(QStringLiteral("humanReadable"), humanReadable, 16);
        values.insert(QStringLiteral("humanReadablePic"), values.take(QStringLiteral("humanReadable")));
        addRDC();
        controller->setValues(values, QStringLiteral("EMBody"));
    } else if (shouldContainPIC(shipment)) {
        addCentered(QStringLiteral("eService"), eServiceTextString(shipment), 16);
        if (barcode)
            values.insert(QStringLiteral("pic"), QString(*barcode).remove(QLatin1Char('*')));
        addCentered(QStringLiteral("humanReadable"), humanReadable, 16);
        values.insert(QStringLiteral("humanReadablePic"), values.take(QStringLiteral("humanReadable")));
        addCentered(QStringLiteral("electronicRate"), electronicRateApprovedString(shipment), 14);
        values.insert(QStringLiteral("electronicRateText"), values.take(QStringLiteral("electronicRate")));
        addRDC();
        controller->setValues(values, QStringLiteral("eService"));
    }

    const QString route = to.USPSCarrierRoute();
    // Express labels use their own carrier-route template.
    if (!mailInnovations && !route.isEmpty())
        controller->setValues({{QStringLiteral("crt"), route}},
                              express ? QStringLiteral("CarrierRouteEM") : QStringLiteral("CarrierRoute"));
    controller->setFooterField(stringForBottomCustomField(shipment));
    return controller;
}

std::unique_ptr<QVEPL2LabelController>
QVEPL2LabelController::epl2ControllerForDateCorrectionDate(const QDateTime &date, const QString &mailedFrom)
{
    auto controller = std::make_unique<QVEPL2LabelController>();
    // A zero-amount redate indicium with no barcode bitmap. The C locale keeps English month
    // abbreviations whatever the user's locale.
    controller->setValues({{QStringLiteral("DollarAmount"), QStringLiteral("$0.00")},
                           {QStringLiteral("MailingDate"), QLocale::c().toString(date, QStringLiteral("MMM dd yyyy"))},
                           {QStringLiteral("MailingClass"), QStringLiteral("REDATE")},
                           {QStringLiteral("MailedFromZIP"), mailedFrom}},
                          QStringLiteral("DollarIndicium"));
    return controller;
}

std::unique_ptr<QVEPL2LabelController>
QVEPL2LabelController::epl2ControllerForPostageCorrectionShipment(const QVShipment &shipment,
                                                                  const QByteArray &indiciumData, bool sample)
{
    auto controller = std::make_unique<QVEPL2LabelController>();
    // A failed symbol gives nullptr for a real correction; a sample still goes on without it and
    // gets the Void overlay. No discount offset is used here.
    if (!controller->setIndiciumData(indiciumData, false) && !sample)
        return nullptr;
    const auto services = printingPostageServices();
    QVariantMap values;
    if (sample) {
        values.insert(QStringLiteral("TolvaneDotCom"), QVIndiciumSampleWebText);
        values.insert(QStringLiteral("MailingDate"), QVIndiciumSampleDateText);
    } else {
        values.insert(QStringLiteral("TolvaneDotCom"), QStringLiteral("CORRECTION"));
        values.insert(QStringLiteral("MailingDate"), services->tolvaneDateString(shipment));
    }
    values.insert(QStringLiteral("MailingClass"), services->tolvaneDollarClassString(shipment));
    values.insert(QStringLiteral("DollarAmount"), services->tolvanePostageString(shipment));
    values.insert(QStringLiteral("MeterID"), services->meterID());
    controller->setValues(values, QStringLiteral("DollarIndicium"));
    if (sample)
        controller->voidDoNotMail();
    return controller;
}

} // namespace tolvane
