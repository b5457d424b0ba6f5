// Mailing records, record printing from the log and same-day reprints:
// records and customs copies print to PDF files through the printing
// layer and are read back with pdftotext and pdfinfo; the Express Mail
// record's barcode is decoded by zbarimg; the print manager's label-server
// prints and the postage server's reprints go to a recording fake.
#include "MailingLogWindowTestSupport.h"

#include "BarcodeTools.h"
#include "ConsoleCapture.h"
#include "ViewTestSupport.h"
#include "barcodes/imaging/QVCode128View.h"
#include "barcodes/imaging/QVCode39View.h"
#include "barcodes/indicia/QVBarcodeView.h"
#include "mailinglog/LogEntryTexts.h"
#include "mailinglog/window/QVMailingLogToolbar.h"
#include "mailinglog/window/QVMailingRecordController.h"
#include "platform/PropertyList.h"
#include "printing/setup/QVPrinterSetupController.h"
#include "rates/QVShipmentUSPS.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "rates/QVUSPSRateClassNames.h"

#include <QApplication>
#include <QBuffer>
#include <QFontDatabase>
#include <QTextBlock>
#include <QTextCursor>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>

#include <filesystem>

namespace tolvane::test {
namespace {

using RecordKind = QVMailingLogController::RecordKind;
using ReprintLabel = QVMailingLogController::ReprintLabel;

// Fake window services that the fixture installs in SetUp. Each label-server print is recorded as
// the label type plus the location and length of the requested range. Each reprint request is
// counted and answered with reprintData. The meter ID is fixed. The fixture keeps the same shared
// object, so a test can read afterwards what the controller asked for.
class RecordingServices : public QVMailingLogWindowServices
{
public:
    // One printLabelServerXML call, with the range copied out of its QVLabelRange. For example,
    // location 3 and length 1 means part three alone was asked for.
    struct Print {
        QString labelType;
        qsizetype location;
        qsizetype length;
    };
    // In call order. Tests compare the count before and after a print to tell whether the
    // print-manager path was taken at all.
    QList<Print> prints;
    int reprintRequests = 0;
    // Empty by default, so every reprint the controller asks for is refused. Tests that need a
    // reprint to go through set it to sample barcode data.
    std::optional<QByteArray> reprintData;
    // Set: the print manager's prints fail with this reason.
    std::optional<QString> printFailure;

    // The request is appended before the failure check, so a failing print still shows up in
    // prints. On failure the error gets the preset reason; otherwise it gets an empty string. The
    // result is false only while printFailure is set.
    bool printLabelServerXML(const QVXMLDocument &, const QVShipment &, const QString &labelType,
                             const QVLabelRange &range, QString *error) override
    {
        prints.append({labelType, range.location, range.length});
        if (error)
            *error = printFailure.value_or(QString());
        return !printFailure;
    }
    // Every call is counted, including refused ones. The refused-reprint test relies on this,
    // expecting one request while nothing prints.
    std::optional<QByteArray> reprintDataWithShipment(QVShipment &) override
    {
        ++reprintRequests;
        return reprintData;
    }
    // The reissued-indicium check looks for exactly this value in the text of the PDF built from
    // the reprint data.
    QString meterID() override { return QStringLiteral("0123456"); }
};

// A minimal label-server reply with four Image parts numbered 1 to 4. writeArchive stores it for
// tests that only check which parts are requested, not what the parts draw.
const QByteArray kReply = "<?xml version=\"1.0\"?><LabelResponse><Label><Image PartNumber=\"1\">AAAA</Image>"
                          "<Image PartNumber=\"2\">AAAA</Image><Image PartNumber=\"3\">AAAA</Image>"
                          "<Image PartNumber=\"4\">AAAA</Image></Label></LabelResponse>";

// Gives each test a temporary support folder, a controller over the fixture's log, and record
// printing that saves to a PDF file. The file is then read back with the poppler tools.
class MailingRecordTest : public LogWindowTest
{
protected:
    // The base SetUp runs first, because the host, the log and the dialogs used below come from
    // it.
    void SetUp() override
    {
        LogWindowTest::SetUp();
        // The support folder is the temporary directory, and "confs" in it is where saved customs
        // copies and label-set PDFs are looked for.
        hosts.host->supportFolder = m_dir.path();
        QDir(m_dir.path()).mkpath(QStringLiteral("confs"));
        // The fake services are installed before the controller exists, so it talks to the
        // recording fake from the start.
        setMailingLogWindowServices(services);
        m_controller = std::make_unique<QVMailingLogController>(m_log.get());
        PrintInfo info;
        info.jobDisposition = PrintInfo::JobDisposition::Save;
        info.savePath = pdfPath();
        // The record's settings are stored under their own key, apart from the label plain-paper
        // settings. Later tests point the two at different files to tell the label's output from
        // the form's.
        QVPrinterSetupController::sharedController()->setPlainPaperPrintInfo(info, QVMailingRecordPaperInfoKey);
        // The record's print panel is answered with the settings it shows.
        m_dialogs->onPrintPanel = [](const PrintInfo &shown, PageSetupAccessory *) {
            // Handing back what was shown acts like pressing Print. Tests swap in an empty
            // optional to act as Cancel.
            return std::optional<PrintInfo>(shown);
        };
    }

    QString pdfPath() const { return path(QStringLiteral("record.pdf")); }
    // Empty when pdftotext is missing or fails. The plain-record test's non-empty assertion then
    // fails instead of skipping. "-layout" keeps text that sits on one line together.
    QString pdfText()
    {
        QByteArray out;
        if (!haveProgram(QStringLiteral("pdftotext")) ||
            !runTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdfPath(), QStringLiteral("-")}, &out))
            return {};
        return QString::fromUtf8(out);
    }
    // Reads the "Pages:" line of pdfinfo; mid(6) skips those six characters. A failing tool or a
    // missing line gives -1, which never equals an expected page count.
    int pdfPages()
    {
        QByteArray out;
        if (!runTool(QStringLiteral("pdfinfo"), {pdfPath()}, &out))
            return -1;
        for (const QByteArray &line : out.split('\n'))
            if (line.startsWith("Pages:"))
                return line.mid(6).trimmed().toInt();
        return -1;
    }
    // Saves a label-server archive as an XML property list holding the label type and the reply,
    // in the host's label folder under the given name. Tests pass the piece's PIC as the name. The
    // ASSERT inside returns only from this helper, not from the calling test.
    void writeArchive(const QString &name, const QString &labelType)
    {
        const std::optional<QByteArray> data = writeXmlPropertyList(
            QVariantMap{{QStringLiteral("labelType"), labelType}, {QStringLiteral("xml"), kReply}});
        QFile file(QDir(hosts.host->labelFolder).filePath(name));
        ASSERT_TRUE(data && file.open(QIODevice::WriteOnly));
        file.write(*data);
    }
    // Starts from piece "A1" dated now, with a sender added. The extra keys are inserted last, so
    // any key they share with the piece replaces the piece's value.
    QVShipment shipment(const QVariantMap &extra) const
    {
        QVariantMap entry = piece(QStringLiteral("A1"), QDateTime::currentDateTime());
        entry.insert(QVShipmentFromAddressKey, recipient(QStringLiteral("Sender")));
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            entry.insert(it.key(), it.value());
        return QVShipment(entry);
    }
    // A paid piece printed at the time, eligible for its one reprint, whose
    // separate CN22 form is saved as "confs/LC123456789US.pdf".
    void addPaidPieceWithCN22(const QDateTime &printed)
    {
        // The "Stamp" transaction type, a piece count and a non-zero price are what
        // ReprintEligibility shows makes a piece eligible. Using the given time as the print date
        // keeps the piece a same-day reprint.
        add(shipment({{QVUSPSShipmentRHOTransactionTypeKey, QStringLiteral("Stamp")},
                      {QVUSPSShipmentRHOPieceCountKey, 7},
                      {QVShipmentPriceKey, QStringLiteral("4.20")},
                      {QVShipmentPrintDateKey, printed},
                      {QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipment2976CustomsFormType},
                      {QVUSPSShipmentCustomsBarcodeNumberKey, QStringLiteral("LC123456789US")}})
                .dictionary());
    }
    // A recipient in Canada, so the piece counts as international and its customs form type and
    // international rate class apply.
    static QVariantMap abroad()
    {
        QVariantMap to = recipient(QStringLiteral("Abroad"));
        to.insert(QVAddressCountryKey, QStringLiteral("Canada"));
        return to;
    }

    // Shared with the window services, so the fixture sees every call the controller made.
    std::shared_ptr<RecordingServices> services = std::make_shared<RecordingServices>();
    std::unique_ptr<QVMailingLogController> m_controller;
    QVMailingLogController &controller() { return *m_controller; }
};

// A printed domestic record, read back from its PDF, plus direct checks of record fields and of
// the record number format.
TEST_F(MailingRecordTest, PlainRecordFillsItsValuesAndLeavesUnknownOnesEmpty)
{
    // Weight 12 is expected to print as "12 oz".
    const QVShipment domestic = shipment(
        {{QVUSPSShipmentPostageKey, QStringLiteral("7.35")}, {QVShipmentWeightNumberKey, QStringLiteral("12")}});
    EXPECT_EQ(controller().printMailingRecordForShipment(domestic), RecordKind::MailingRecord);
    ASSERT_TRUE(QFile::exists(pdfPath()));
    const QString printed = pdfText();
    ASSERT_FALSE(printed.trimmed().isEmpty()) << "pdftotext read no text from the printed record";
    EXPECT_TRUE(printed.contains(QStringLiteral("12 oz"))) << printed.toStdString();
    EXPECT_TRUE(printed.contains(QStringLiteral("Priority Mail"))) << printed.toStdString();
    // No unfilled template field marker is left in the printed text.
    EXPECT_FALSE(printed.contains(QStringLiteral("<%")));

    // Filled without printing. An international piece with no values leaves value0 empty while
    // value3 shows a zero amount.
    QVMailingRecordController record;
    record.setValuesWithShipment(
        shipment({{QVShipmentToAddressKey, abroad()}, {QVUSPSShipmentRateClassKey, QVUSPSIntlPriorityMailIntl}}));
    EXPECT_EQ(record.fieldText(QStringLiteral("value0")), QString());
    EXPECT_EQ(record.fieldText(QStringLiteral("value3")), QStringLiteral("$0.00"));

    // The record number format: two or three decimals, no grouping.
    const QList<QPair<QString, QString>> numbers = {{QStringLiteral("5.6"), QStringLiteral("5.60")},
                                                    {QStringLiteral("0.415"), QStringLiteral("0.415")},
                                                    {QStringLiteral("1234.5"), QStringLiteral("1234.50")},
                                                    {QStringLiteral("2.4567"), QStringLiteral("2.457")}};
    // Numbers come out with at least two and at most three decimals, rounding where needed: 2.4567
    // becomes 2.457, and 1234.5 becomes 1234.50 with no separator. Text that is not a number gives
    // no value.
    for (const auto &[in, out] : numbers)
        EXPECT_EQ(QVMailingRecordController::recordNumberString(in).value_or(QString()), out) << in.toStdString();
    EXPECT_FALSE(QVMailingRecordController::recordNumberString(QStringLiteral("abc")));
}

// Each case gives the three check marks (waive, no weekend, no holiday) and the background
// expected for a set of Express Mail options and services.
TEST_F(MailingRecordTest, ExpressRecordMarksAndBackground)
{
    struct Case {
        QVariantMap options;
        QStringList services;
        QString waive, now, noh;
        QString background;
    };
    const QString sig = QVUSPSShipmentExpressMailSignatureRequiredKey;
    // Traced cases: signature required alone marks noWeekend and noHoliday only. Adding a waiver
    // of "True" also marks waive. No signature with Saturday delivery marks waive and noHoliday
    // but not noWeekend. The premium service leaves every mark empty and picks the premium
    // background.
    const QList<Case> cases = {
        {{{sig, true}}, {}, "", "X", "X", QVExpressMailMailingRecordController::standardBackgroundName()},
        {{{sig, true}, {QStringLiteral("WaiverOfSignature"), QStringLiteral("True")}},
         {},
         "X",
         "X",
         "X",
         QVExpressMailMailingRecordController::standardBackgroundName()},
        {{{sig, false}, {QVUSPSShipmentExpressMailSaturdayDeliveryKey, true}},
         {},
         "X",
         "",
         "X",
         QVExpressMailMailingRecordController::standardBackgroundName()},
        {{{sig, true},
          {QStringLiteral("NoWeekend"), QStringLiteral("True")},
          {QVUSPSShipmentExpressMailSundayDeliveryKey, true}},
         {QVUSPSExpressMailPremiumService},
         "",
         "",
         "",
         QVExpressMailMailingRecordController::premiumBackgroundName()},
    };
    // A fresh record per case, so no mark from an earlier case can carry over.
    for (const Case &c : cases) {
        QVExpressMailMailingRecordController record;
        record.setValuesWithShipment(shipment({{QVUSPSShipmentRateClassKey, QVUSPSExpressMail},
                                               {QVUSPSShipmentExpressMailOptionsKey, c.options},
                                               {QVUSPSShipmentOptionalServicesKey, c.services},
                                               {QVShipmentWeightNumberKey, QStringLiteral("35")}}));
        EXPECT_EQ(record.fieldText(QStringLiteral("waive")), c.waive);
        EXPECT_EQ(record.fieldText(QStringLiteral("noWeekend")), c.now);
        EXPECT_EQ(record.fieldText(QStringLiteral("noHoliday")), c.noh);
        EXPECT_EQ(record.backgroundName(), c.background);
        // 35 ounces split into pounds and ounces: 35 = 2 × 16 + 3.
        EXPECT_EQ(record.fieldText(QStringLiteral("lb")), QStringLiteral("2"));
        EXPECT_EQ(record.fieldText(QStringLiteral("oz")), QStringLiteral("3"));
    }
}

// The record's barcode drawn large on white for a decoder.
QString decodeBarcode(QWidget *view, const QString &file)
{
    // Rendered at four times size on white, so narrow bars span several pixels.
    QImage image(view->size() * 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(4, 4);
    view->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
    painter.end();
    // Adds a 40-pixel white margin on each side (80 per dimension) around the symbol before
    // zbarimg reads it.
    QImage framed(image.width() + 80, image.height() + 80, QImage::Format_RGB32);
    framed.fill(Qt::white);
    QPainter(&framed).drawImage(40, 40, image);
    framed.save(file);
    QByteArray out;
    // The tool's result is not checked. A failed decode leaves the output empty, which fails the
    // caller's comparison.
    runTool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), file}, &out);
    return QString::fromLatin1(out).trimmed();
}

// An E-prefixed PIC gets a Code 39 view. A numeric PIC gets another view whose text is the routing
// prefix, the "~999" marker once, then the PIC. Both are also checked on the printed page and by
// decoding the views.
TEST_F(MailingRecordTest, ExpressRecordBarcodeIsCode39ForEAndGS1For420Numbers)
{
    QVExpressMailMailingRecordController express;
    express.setValuesWithShipment(shipment(
        {{QVUSPSShipmentRateClassKey, QVUSPSExpressMail}, {QVUSPSShipmentPICKey, QStringLiteral("EA123456785US")}}));
    ASSERT_TRUE(qobject_cast<QVCode39View *>(express.barcode()));
    EXPECT_EQ(express.barcode()->barcodeText(), QStringLiteral("EA123456785US"));

    QVExpressMailMailingRecordController gs1;
    const QString pic = QStringLiteral("9405511899560000000000");
    gs1.setValuesWithShipment(shipment({{QVUSPSShipmentRateClassKey, QVUSPSExpressMail}, {QVUSPSShipmentPICKey, pic}}));
    // Any barcode view other than Code 39 passes here; the exact text is checked next.
    ASSERT_FALSE(qobject_cast<QVCode39View *>(gs1.barcode()));
    EXPECT_EQ(gs1.barcode()->barcodeText().count(QStringLiteral("~999")), 1);
    EXPECT_EQ(gs1.barcode()->barcodeText(), QStringLiteral("42062701~999") + pic);

    // The printed Express record: its page, read by poppler and ZXingReader.
    const QVShipment printedPiece = shipment({{QVUSPSShipmentRateClassKey, QVUSPSExpressMail},
                                              {QVUSPSShipmentPICKey, QStringLiteral("EA123456785US")},
                                              {QVShipmentWeightNumberKey, QStringLiteral("35")}});
    // The record is printed before the tool check, so printing is exercised even on machines where
    // the rest is skipped.
    EXPECT_EQ(controller().printMailingRecordForShipment(printedPiece), RecordKind::ExpressMailRecord);
    for (const char *tool : {"zbarimg", "ZXingReader", "pdftoppm", "pdfinfo", "pdftotext"})
        if (!haveProgram(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    EXPECT_EQ(pdfPages(), 1);
    const QString printed = pdfText();
    EXPECT_TRUE(printed.contains(humanReadableBarcodeText(printedPiece).value_or(QStringLiteral("?"))))
        << qPrintable(printed);
    const QString page = path(QStringLiteral("express-record.png"));
    // The whole page at 300 dpi, with ZXingReader limited to Code 39, must yield the E-number.
    ASSERT_TRUE(pdfRaster(pdfPath(), 300).save(page));
    EXPECT_EQ(zxingBytes(page, QStringLiteral("Code39")).trimmed(), QByteArray("EA123456785US"));

    // Decoding the view directly checks the drawn symbol apart from the page layout.
    EXPECT_EQ(decodeBarcode(express.barcode(), path(QStringLiteral("c39.png"))), QStringLiteral("EA123456785US"));
    // FNC1 after the routing code reads as the group separator.
    EXPECT_EQ(decodeBarcode(gs1.barcode(), path(QStringLiteral("gs1.png"))),
              QStringLiteral("42062701") + QChar(0x1D) + pic);
}

TEST_F(MailingRecordTest, RecordChoiceFollowsHowThePieceWasPrinted)
{
    // Express pieces print the Express record.
    EXPECT_EQ(controller().printMailingRecordForShipment(shipment({{QVUSPSShipmentRateClassKey, QVUSPSExpressMail}})),
              RecordKind::ExpressMailRecord);

    // A 2976-A label-server piece on a thermal label: part 3 only.
    const QVariantMap intlA = {{QVShipmentToAddressKey, abroad()},
                               {QVUSPSShipmentRateClassKey, QVUSPSIntlPriorityMailIntl},
                               {QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipment2976APMICustomsFormType},
                               {QVUSPSShipmentPICKey, QStringLiteral("CP123456785US")}};
    // The archive is named after the piece's PIC and has a thermal (EPL2) label type. That makes
    // the record a request to the print manager for part 3 only, and nothing is drawn.
    writeArchive(QStringLiteral("CP123456785US"), QVEPL2Label);
    EXPECT_EQ(controller().printMailingRecordForShipment(shipment(intlA)), RecordKind::LabelServerPart);
    ASSERT_EQ(services->prints.size(), 1);
    EXPECT_EQ(services->prints.first().labelType, QVEPL2Label);
    EXPECT_EQ(services->prints.first().location, 3);
    EXPECT_EQ(services->prints.first().length, 1);

    // A 2976 First-Class Mail International piece: the redrawn sender's
    // copy even with an archive file.
    QVariantMap fcmi = intlA;
    fcmi.insert(QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipment2976FCMICustomsFormType);
    fcmi.insert(QVUSPSShipmentRateClassKey, QVUSPSIntlFirstClassMailIntl);
    // The count stays at 1: the sender's copy is drawn by the record itself and never goes to the
    // print manager.
    EXPECT_EQ(controller().printMailingRecordForShipment(shipment(fcmi)), RecordKind::SendersCopy);
    EXPECT_EQ(services->prints.size(), 1);

    // Separate customs forms whose copies are missing (or would leave the
    // folder): the mailing record.
    for (const QString &type : {QVUSPSShipment2976CustomsFormType, QVUSPSShipment2976ACustomsFormType})
        for (const QString &number : {QStringLiteral("LC123456789US"), QStringLiteral("../record")})
            EXPECT_EQ(controller().printMailingRecordForShipment(shipment(
                          {{QVUSPSShipmentCustomsFormTypeKey, type}, {QVUSPSShipmentCustomsBarcodeNumberKey, number}})),
                      RecordKind::MailingRecord);
}

TEST_F(MailingRecordTest, TheRecordPrintPanelChoosesThisPrintOnly)
{
    const QVShipment domestic = shipment({});
    // Cancelled: nothing prints. The panel is the print panel over the
    // record's settings, never the page set-up.
    m_dialogs->onPrintPanel = [](const PrintInfo &, PageSetupAccessory *) { return std::optional<PrintInfo>(); };
    EXPECT_EQ(controller().printMailingRecordForShipment(domestic), RecordKind::None);
    EXPECT_FALSE(QFile::exists(pdfPath()));
    ASSERT_EQ(m_dialogs->printPanels.size(), 1);
    EXPECT_EQ(m_dialogs->printPanels.first().savePath, pdfPath());
    EXPECT_TRUE(m_dialogs->pageSetups.isEmpty());

    // What the panel chose prints this record; the stored settings stay.
    const QString chosenPath = path(QStringLiteral("chosen.pdf"));
    // The panel picks another file. The record goes there, and the stored settings still name
    // record.pdf.
    m_dialogs->onPrintPanel = [&](const PrintInfo &shown, PageSetupAccessory *) {
        PrintInfo chosen = shown;
        chosen.savePath = chosenPath;
        return std::optional<PrintInfo>(chosen);
    };
    EXPECT_EQ(controller().printMailingRecordForShipment(domestic), RecordKind::MailingRecord);
    EXPECT_TRUE(QFile::exists(chosenPath));
    EXPECT_FALSE(QFile::exists(pdfPath()));
    EXPECT_EQ(QVMailingRecordController::printInfo().savePath, pdfPath());

    // Automation never waits on the panel: no record.
    setAutomationMode(true);
    // Removed first, so the existence check below proves that nothing was printed in automation
    // mode.
    QFile::remove(chosenPath);
    EXPECT_EQ(controller().printMailingRecordForShipment(domestic), RecordKind::None);
    setAutomationMode(false);
    EXPECT_FALSE(QFile::exists(chosenPath));
}

// A Code 128 symbol of the text drawn by zint, as PNG data.
std::optional<QByteArray> code128Png(const QString &folder, const QString &text)
{
    // Always writes the same code128.png in the folder, so each call overwrites the previous one.
    // That is why the data is read into memory here. A failed start, a non-zero exit or an
    // unreadable file gives no value.
    const QString png = QDir(folder).filePath(QStringLiteral("code128.png"));
    int exitCode = -1;
    if (!runTool(QStringLiteral("zint"),
                 {QStringLiteral("-b"), QStringLiteral("20"), QStringLiteral("--scale=2"), QStringLiteral("-o"), png,
                  QStringLiteral("-d"), text},
                 nullptr, nullptr, &exitCode) ||
        exitCode != 0)
        return std::nullopt;
    QFile file(png);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

// A label-server reply of four parts, each a Code 128 symbol of its own
// text ("LABEL PART 0" to "LABEL PART 3", in part order).
std::optional<QByteArray> fourPartReply(const QString &folder)
{
    // Parts are counted from 0 in the text but from 1 in PartNumber. So PartNumber 4 holds "LABEL
    // PART 3", the part at location 3.
    QByteArray reply = "<?xml version=\"1.0\"?><LabelResponse><Label>";
    for (int part = 0; part < 4; ++part) {
        const std::optional<QByteArray> png = code128Png(folder, QStringLiteral("LABEL PART %1").arg(part));
        if (!png)
            return std::nullopt;
        reply += "<Image PartNumber=\"" + QByteArray::number(part + 1) + "\">" + png->toBase64() + "</Image>";
    }
    return reply + "</Label></LabelResponse>";
}

// The texts zbarimg reads from the pictures pdfimages takes out of a PDF.
QStringList symbolsOfPdfImages(const QString &pdf, const QString &prefix)
{
    // pdfimages writes prefix-000.png, prefix-001.png and so on. The loop stops at the first
    // missing number. An image zbarimg cannot read adds an empty string, so the list has one entry
    // per extracted image.
    if (!runTool(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, prefix}, nullptr))
        return {};
    QStringList texts;
    for (int n = 0; QFile::exists(prefix + QStringLiteral("-%1.png").arg(n, 3, 10, QLatin1Char('0'))); ++n) {
        QByteArray out;
        runTool(QStringLiteral("zbarimg"),
                {QStringLiteral("-q"), QStringLiteral("--raw"),
                 prefix + QStringLiteral("-%1.png").arg(n, 3, 10, QLatin1Char('0'))},
                &out);
        texts << QString::fromLatin1(out).trimmed();
    }
    return texts;
}

// Needs zint, zbarimg, pdfinfo and pdfimages; skips if any is missing.
TEST_F(MailingRecordTest, PlainPaperLabelServerPieceRecordsItsPartThreeImage)
{
    for (const char *tool : {"zint", "zbarimg", "pdfinfo", "pdfimages"})
        if (!haveProgram(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    const std::optional<QByteArray> reply = fourPartReply(m_dir.path());
    ASSERT_TRUE(reply);
    const QString pic = QStringLiteral("CP223456785US");
    // This time the archive has the plain-paper label type, so the part is drawn into the record's
    // PDF instead of going to the print manager.
    const std::optional<QByteArray> archive = writeXmlPropertyList(
        QVariantMap{{QStringLiteral("labelType"), QVPlainPaperLabel}, {QStringLiteral("xml"), *reply}});
    QFile file(QDir(hosts.host->labelFolder).filePath(pic));
    ASSERT_TRUE(archive && file.open(QIODevice::WriteOnly));
    file.write(*archive);
    file.close();

    EXPECT_EQ(controller().printMailingRecordForShipment(
                  shipment({{QVShipmentToAddressKey, abroad()},
                            {QVUSPSShipmentRateClassKey, QVUSPSIntlExpressMailIntl},
                            {QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipment2976AEMICustomsFormType},
                            {QVUSPSShipmentPICKey, pic}})),
              RecordKind::LabelServerImage);
    EXPECT_TRUE(services->prints.isEmpty()); // not through the print manager
    EXPECT_EQ(pdfPages(), 1);
    // The page holds one picture, the third label part of the reply, read back
    // out of the PDF.
    EXPECT_EQ(symbolsOfPdfImages(pdfPath(), path(QStringLiteral("record-image"))),
              QStringList{QStringLiteral("LABEL PART 3")});
}

TEST_F(MailingRecordTest, GlobalExpressMailRecordPrintsPageThreeOnly)
{
    const QString pic = QStringLiteral("8301234567");
    const QVShipment gem = shipment({{QVShipmentToAddressKey, abroad()},
                                     {QVUSPSShipmentRateClassKey, QVUSPSIntlGlobalExpressMail},
                                     {QVUSPSShipmentPICKey, pic}});
    // Without a saved label-set PDF named after the PIC in confs, no record prints and no file
    // appears.
    EXPECT_EQ(controller().printMailingRecordForShipment(gem), RecordKind::None);
    EXPECT_FALSE(QFile::exists(pdfPath()));

    // Five pages, each with a symbol of its number.
    for (const char *tool : {"zint", "zbarimg", "pdfinfo", "pdftoppm"})
        if (!haveProgram(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    // Five pages saved as confs/<PIC>.pdf, each page carrying a Code 128 symbol of its own page
    // number.
    QPdfWriter writer(QDir(path(QStringLiteral("confs"))).filePath(pic + QStringLiteral(".pdf")));
    QPainter painter(&writer);
    for (int page = 1; page <= 5; ++page) {
        if (page > 1)
            writer.newPage();
        const std::optional<QByteArray> png = code128Png(m_dir.path(), QStringLiteral("GEM PAGE %1").arg(page));
        ASSERT_TRUE(png);
        // The rectangle is in the PDF writer's device units, the same as in symbolPdf.
        painter.drawImage(QRect(200, 200, 4000, 1400), QImage::fromData(*png));
    }
    painter.end();

    // A cancelled print panel prints nothing.
    m_dialogs->onPrintPanel = [](const PrintInfo &, PageSetupAccessory *) { return std::optional<PrintInfo>(); };
    // With the label set present, cancelling still prints nothing and shows no page set-up.
    EXPECT_EQ(controller().printMailingRecordForShipment(gem), RecordKind::None);
    EXPECT_FALSE(QFile::exists(pdfPath()));
    EXPECT_TRUE(m_dialogs->pageSetups.isEmpty());
    m_dialogs->onPrintPanel = [](const PrintInfo &shown, PageSetupAccessory *) {
        return std::optional<PrintInfo>(shown);
    };
    EXPECT_EQ(controller().printMailingRecordForShipment(gem), RecordKind::GlobalExpressMail);
    EXPECT_EQ(pdfPages(), 1);
    // The view's third page carries the label set's last page (the first
    // two printed pages hold pages 1 to 4), and only that one.
    const QString page = path(QStringLiteral("gem-record.png"));
    // Rendered at 150 dpi. If a second symbol were on the page, zbarimg would print another line
    // and the equality below would fail.
    ASSERT_TRUE(pdfRaster(pdfPath(), 150).save(page));
    QByteArray out;
    runTool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), page}, &out);
    EXPECT_EQ(QString::fromLatin1(out).trimmed(), QStringLiteral("GEM PAGE 5"));
}

// A one-page PDF holding a Code 128 symbol of the text, as a saved customs
// copy holds its form.
std::optional<QByteArray> symbolPdf(const QString &folder, const QString &text)
{
    const std::optional<QByteArray> png = code128Png(folder, text);
    if (!png)
        return std::nullopt;
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        painter.drawImage(QRect(200, 200, 4000, 1400), QImage::fromData(*png));
    }
    buffer.close();
    return pdf;
}

// A saved CN22 copy prints as one page. A CP72 copy prints each saved page on a page of its own. A
// copy that cannot be read falls back to the plain record.
TEST_F(MailingRecordTest, SeparateCustomsFormsPrintTheirSavedCopies)
{
    for (const char *tool : {"zint", "zbarimg", "pdfinfo", "pdftoppm"})
        if (!haveProgram(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    // Writes a customs copy under the given name in confs. The ASSERT returns only from this
    // lambda.
    const auto writeCopy = [this](const QString &name, const QByteArray &data) {
        QFile file(QDir(path(QStringLiteral("confs"))).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    // The symbols zbarimg reads on one page of the printed record.
    const auto symbolsOnPage = [this](int page) {
        // With -f and -l both set to the page and -singlefile, pdftoppm writes just base.png for
        // that one page.
        const QString base = path(QStringLiteral("customs-page-%1").arg(page));
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-gray"), QStringLiteral("-png"),
                 QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page),
                 QStringLiteral("-singlefile"), pdfPath(), base},
                nullptr);
        QByteArray out;
        runTool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), base + ".png"}, &out);
        return QString::fromLatin1(out).trimmed();
    };

    // A CN22 (2976) piece: its saved form image.
    const std::optional<QByteArray> cn22 = symbolPdf(m_dir.path(), QStringLiteral("CN22 COPY"));
    ASSERT_TRUE(cn22);
    // The copy's file name is the customs barcode number plus ".pdf".
    writeCopy(QStringLiteral("LC123456789US.pdf"), *cn22);
    EXPECT_EQ(controller().printMailingRecordForShipment(
                  shipment({{QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipment2976CustomsFormType},
                            {QVUSPSShipmentCustomsBarcodeNumberKey, QStringLiteral("LC123456789US")}})),
              RecordKind::CN22);
    EXPECT_EQ(pdfPages(), 1);
    EXPECT_EQ(symbolsOnPage(1), QStringLiteral("CN22 COPY"));

    // A CP72 (2976-A) piece: each saved page on a page of its own, in order.
    QVariantList pages;
    for (int page = 1; page <= 2; ++page) {
        const std::optional<QByteArray> pdf = symbolPdf(m_dir.path(), QStringLiteral("CP72 PAGE %1").arg(page));
        ASSERT_TRUE(pdf);
        pages << *pdf;
    }
    // A CP72 copy is an XML property list of PDF data, one entry per page, saved with a ".cp72"
    // extension.
    const std::optional<QByteArray> list = writeXmlPropertyList(pages);
    ASSERT_TRUE(list);
    writeCopy(QStringLiteral("CP123456785US.cp72"), *list);
    // Removed so the page count below comes from this print alone.
    QFile::remove(pdfPath());
    EXPECT_EQ(controller().printMailingRecordForShipment(
                  shipment({{QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipment2976ACustomsFormType},
                            {QVUSPSShipmentCustomsBarcodeNumberKey, QStringLiteral("CP123456785US")}})),
              RecordKind::CP72);
    EXPECT_EQ(pdfPages(), 2);
    EXPECT_EQ(symbolsOnPage(1), QStringLiteral("CP72 PAGE 1"));
    EXPECT_EQ(symbolsOnPage(2), QStringLiteral("CP72 PAGE 2"));

    // A copy that is not a picture (or not a page list) falls back to the
    // mailing record.
    writeCopy(QStringLiteral("LC223456789US.pdf"), "not a picture");
    EXPECT_EQ(controller().printMailingRecordForShipment(
                  shipment({{QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipment2976CustomsFormType},
                            {QVUSPSShipmentCustomsBarcodeNumberKey, QStringLiteral("LC223456789US")}})),
              RecordKind::MailingRecord);
    // A ".cp72" file holding a single PDF instead of a page list also falls back to the record.
    writeCopy(QStringLiteral("CP223456785US.cp72"), *cn22);
    EXPECT_EQ(controller().printMailingRecordForShipment(
                  shipment({{QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipment2976ACustomsFormType},
                            {QVUSPSShipmentCustomsBarcodeNumberKey, QStringLiteral("CP223456785US")}})),
              RecordKind::MailingRecord);
}

TEST_F(MailingRecordTest, ALabelServerReprintPrintsEveryPartWhenTheSendersCopyIsPrinted)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString pic = QStringLiteral("9400100000000000000004");
    writeArchive(pic, QVEPL2Label);
    // Printed now, so the piece is a same-day reprint.
    add(shipment({{QVUSPSShipmentPICKey, pic}, {QVShipmentPrintDateKey, now}}).dictionary());
    controller().windowDidLoad();
    controller().selectRow(0);
    // With the sender's-copy setting on, the print manager is asked for every part from location
    // 0, not the three parts asked for in the test without it.
    UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("printCustomsSendersCopy"));
    // Answer 1 picks the first alert button, Reprint; 2 is Test Reprint.
    m_dialogs->answers = {1};
    EXPECT_EQ(controller().reprint(now), QVMailingLogController::ReprintOutcome::LabelServer);
    ASSERT_EQ(services->prints.size(), 1);
    EXPECT_EQ(services->prints.first().labelType, QVEPL2Label);
    EXPECT_EQ(services->prints.first().location, 0);
    EXPECT_EQ(services->prints.first().length, QVLabelRange::all);
    // A label-server reprint prints the saved archive and never asks the postage server.
    EXPECT_EQ(services->reprintRequests, 0);
}

TEST_F(MailingRecordTest, ReprintEligibility)
{
    const QDateTime now = QDateTime::currentDateTime();
    writeArchive(QStringLiteral("9400100000000000000001"), QVEPL2Label);
    const QVariantMap archived = {{QVUSPSShipmentPICKey, QStringLiteral("9400100000000000000001")}};
    const QVariantMap stamp = {{QVUSPSShipmentRHOTransactionTypeKey, QStringLiteral("Stamp")},
                               {QVUSPSShipmentRHOPieceCountKey, 42},
                               {QVShipmentPriceKey, QStringLiteral("1.20")}};
    struct Case {
        const char *name;
        QVariantMap entry;
        QDateTime printed;
        bool eligible;
    };
    // Traced: a saved archive printed today is eligible even with no piece count. Yesterday's or a
    // void one is not. A stamp with a count and a non-zero price today is eligible, one priced "0"
    // is not, and an entry with neither an archive nor a count is not.
    const QList<Case> cases = {
        {"archive today, no piece count", archived, now, true},
        {"archive yesterday", archived, now.addDays(-1), false},
        {"archive today but void",
         [&] {
             QVariantMap e = archived;
             e.insert(QVShipmentVoidKey, true);
             return e;
         }(),
         now, false},
        {"stamp today", stamp, now, true},
        {"stamp of zero",
         [&] {
             QVariantMap e = stamp;
             e.insert(QVShipmentPriceKey, QStringLiteral("0"));
             return e;
         }(),
         now, false},
        {"no piece count", {}, now, false},
    };
    for (const Case &c : cases) {
        QVariantMap entry = c.entry;
        // Each case's print date is set here, overriding the date shipment() starts from.
        entry.insert(QVShipmentPrintDateKey, c.printed);
        EXPECT_EQ(QVMailingLogController::isEligbileForReprint(shipment(entry), now), c.eligible) << c.name;
    }
}

TEST_F(MailingRecordTest, ReprintOfALabelServerPieceAndARefusedReprint)
{
    const QDateTime now = QDateTime::currentDateTime();
    writeArchive(QStringLiteral("9400100000000000000002"), QVZPLIILabel);
    add(shipment({{QVUSPSShipmentPICKey, QStringLiteral("9400100000000000000002")}, {QVShipmentPrintDateKey, now}})
            .dictionary());
    controller().windowDidLoad();
    controller().selectRow(0);
    EXPECT_TRUE(controller().validateAction(QVMailingLogController::Action::Reprint));
    m_dialogs->answers = {1};
    // A live saved label gets a two-button confirmation and a request for three parts from
    // location 0.
    EXPECT_EQ(controller().reprint(now), QVMailingLogController::ReprintOutcome::LabelServer);
    ASSERT_EQ(m_dialogs->alerts.size(), 1);
    EXPECT_TRUE(m_dialogs->alerts.first().informativeText.endsWith(QStringLiteral("18 U.S.C. \u00A71001.")));
    EXPECT_EQ(m_dialogs->alerts.first().buttons.size(), 2); // no Test Reprint of a live saved label
    ASSERT_EQ(services->prints.size(), 1);
    EXPECT_EQ(services->prints.first().location, 0);
    EXPECT_EQ(services->prints.first().length, 3);

    // A postage-server piece whose reprint the server refuses prints nothing.
    add(shipment({{QVUSPSShipmentRHOTransactionTypeKey, QStringLiteral("Stamp")},
                  {QVUSPSShipmentRHOPieceCountKey, 7},
                  {QVShipmentPriceKey, QStringLiteral("0.68")},
                  {QVShipmentPrintDateKey, now}})
            .dictionary());
    controller().selectRow(0);
    PrintInfo plain;
    plain.jobDisposition = PrintInfo::JobDisposition::Save;
    plain.savePath = pdfPath();
    // Plain-paper labels are pointed at record.pdf, so a label printed by mistake would create the
    // file that is checked below.
    QVPrinterSetupController::sharedController()->setPlainPaperPrintInfo(plain);
    m_dialogs->answers = {1};
    // With reprintData empty the server refuses. The outcome is None after exactly one request,
    // and no file is written.
    EXPECT_EQ(controller().reprint(now), QVMailingLogController::ReprintOutcome::None);
    EXPECT_EQ(services->reprintRequests, 1);
    EXPECT_FALSE(QFile::exists(pdfPath()));
}

TEST_F(MailingRecordTest, AReprintPrintsTheSeparateCustomsFormAfterTheLabel)
{
    for (const char *tool : {"zint", "zbarimg", "pdftotext", "pdftoppm"})
        if (!haveProgram(QString::fromLatin1(tool)))
            GTEST_SKIP() << tool << " is not installed";
    const QDateTime now = QDateTime::currentDateTime();
    // The saved CN22 copy of the piece.
    const std::optional<QByteArray> form = symbolPdf(m_dir.path(), QStringLiteral("CN22 COPY"));
    ASSERT_TRUE(form);
    {
        QFile file(QDir(path(QStringLiteral("confs"))).filePath(QStringLiteral("LC123456789US.pdf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*form);
    }
    addPaidPieceWithCN22(now);
    controller().windowDidLoad();
    controller().selectRow(0);
    // Labels on plain paper to their own file; the customs form goes to the
    // mailing-record settings' file.
    UserDefaults::standardUserDefaults().setString(QVPlainPaperLabel, QStringLiteral("printerLabel"));
    const QString labelPath = path(QStringLiteral("label.pdf"));
    PrintInfo plain;
    plain.jobDisposition = PrintInfo::JobDisposition::Save;
    plain.savePath = labelPath;
    QVPrinterSetupController::sharedController()->setPlainPaperPrintInfo(plain);
    services->reprintData = QVBarcodeView::sampleBarcodeData();

    const auto text = [](const QString &pdf) {
        QByteArray out;
        runTool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")}, &out);
        return QString::fromUtf8(out);
    };
    const auto symbols = [this] {
        const QString base = path(QStringLiteral("reprint-form"));
        runTool(QStringLiteral("pdftoppm"),
                {QStringLiteral("-r"), QStringLiteral("200"), QStringLiteral("-gray"), QStringLiteral("-png"),
                 QStringLiteral("-singlefile"), pdfPath(), base},
                nullptr);
        QByteArray out;
        runTool(QStringLiteral("zbarimg"), {QStringLiteral("-q"), QStringLiteral("--raw"), base + ".png"}, &out);
        return QString::fromLatin1(out).trimmed();
    };

    struct Case {
        int answer;
        QVMailingLogController::ReprintOutcome outcome;
        int serverRequests;
        bool voided;
    };
    // The request count is never reset between cases. The Test Reprint case still expects 1, so it
    // made no request of its own.
    const QList<Case> cases = {{1, QVMailingLogController::ReprintOutcome::Label, 1, false},
                               {2, QVMailingLogController::ReprintOutcome::Test, 1, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.answer);
        QFile::remove(labelPath);
        QFile::remove(pdfPath());
        // Cleared so the progress calls checked below come from this reprint alone.
        hosts.host->calls.clear();
        m_dialogs->answers = {c.answer};
        EXPECT_EQ(controller().reprint(now), c.outcome);
        EXPECT_EQ(services->reprintRequests, c.serverRequests); // a Test Reprint draws no postage
        EXPECT_TRUE(m_dialogs->printPanels.isEmpty());          // no print panel
        EXPECT_TRUE(m_dialogs->pageSetups.isEmpty());
        // Exactly two progress texts, the label's and then the customs form's, in that order.
        EXPECT_EQ(hosts.host->calls.filter(QStringLiteral("setProgressTextString:Printing")),
                  (QStringList{QStringLiteral("setProgressTextString:Printing\u2026"),
                               QStringLiteral("setProgressTextString:Printing Customs Form\u2026")}));
        EXPECT_EQ(hosts.host->calls.last(), QStringLiteral("hideProgressPanel"));
        ASSERT_TRUE(QFile::exists(labelPath));
        ASSERT_TRUE(QFile::exists(pdfPath()));
        // The customs form, from its saved copy, after the label (file times
        // are as coarse as the kernel's clock tick: equal times pass).
        EXPECT_EQ(symbols(), QStringLiteral("CN22 COPY"));
        EXPECT_LE(std::filesystem::last_write_time(labelPath.toStdString()),
                  std::filesystem::last_write_time(pdfPath().toStdString()));
        // The void mark is drawn on a slant, a letter at a time.
        QString label = text(labelPath);
        // Whitespace is removed because the slanted mark's letters can come out of pdftotext
        // separated.
        label.remove(QRegularExpression(QStringLiteral("\\s")));
        EXPECT_EQ(label.contains(QStringLiteral("VOID-DONOTMAIL")), c.voided) << label.toStdString();
    }

    // The reissued indicium the label is drawn from carries the meter id.
    const std::optional<QByteArray> indicium = QVMailingLogController::reprintPDFDataWithShipment(
        QVShipment(m_log->entries().first()), false, false, services->reprintData);
    ASSERT_TRUE(indicium);
    const QString indiciumPath = path(QStringLiteral("indicium.pdf"));
    {
        QFile file(indiciumPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*indicium);
    }
    EXPECT_TRUE(text(indiciumPath).contains(QStringLiteral("0123456"))) << text(indiciumPath).toStdString();
}

TEST_F(MailingRecordTest, ReprintOfAnUnreadableSavedLabelNamesTheParseError)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QString pic = QStringLiteral("9400100000000000000003");
    {
        QFile file(QDir(hosts.host->labelFolder).filePath(pic));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The archive file is not a property list, so it cannot be parsed.
        file.write("not a property list");
    }
    add(shipment({{QVUSPSShipmentPICKey, pic}, {QVShipmentPrintDateKey, now}}).dictionary());
    controller().windowDidLoad();
    controller().selectRow(0);
    m_dialogs->answers = {1};
    // Captures the console so the single logged parse-error line can be checked.
    ConsoleCapture console;
    EXPECT_EQ(controller().reprint(now), QVMailingLogController::ReprintOutcome::None);
    EXPECT_TRUE(services->prints.isEmpty());
    const QStringList lines = console.lines().filter(QStringLiteral("error parsing XML for reprint shipment: "));
    ASSERT_EQ(lines.size(), 1) << console.lines().join(u'\n').toStdString();
    // The logged line carries text from the bad file's content and not the PIC.
    EXPECT_TRUE(lines.first().contains(QStringLiteral("not a property list"))) << lines.first().toStdString();
    EXPECT_FALSE(lines.first().contains(pic));
}

TEST_F(MailingRecordTest, AReprintOrRecordThatDoesNotPrintSaysWhatAndWhy)
{
    const QDateTime now = QDateTime::currentDateTime();
    // Prints to a PDF in a folder that is not there fail with the printing
    // system's reason.
    const QString unwritable = path(QStringLiteral("gone/out.pdf"));
    const QString why = QStringLiteral("The PDF could not be saved to %1").arg(unwritable);
    const QString refused = QStringLiteral("The queue Tolvane_PDF refused the job: Rejecting Jobs");
    // Saves plain-paper print settings under a key to a file: the default label key or the record
    // key.
    const auto printTo = [](const QString &file, const QString &key) {
        PrintInfo info;
        info.jobDisposition = PrintInfo::JobDisposition::Save;
        info.savePath = file;
        QVPrinterSetupController::sharedController()->setPlainPaperPrintInfo(info, key);
    };
    UserDefaults::standardUserDefaults().setString(QVPlainPaperLabel, QStringLiteral("printerLabel"));
    services->reprintData = QVBarcodeView::sampleBarcodeData();

    // A paid piece with a saved CN22 copy, and a label-server piece.
    {
        QByteArray copy;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::WriteOnly);
        {
            QPdfWriter writer(&buffer);
            QPainter painter(&writer);
            painter.fillRect(QRect(200, 200, 4000, 1400), Qt::black);
        }
        QFile file(QDir(path(QStringLiteral("confs"))).filePath(QStringLiteral("LC123456789US.pdf")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(copy);
    }
    const QString savedPic = QStringLiteral("9400100000000000000005");
    // The label-server piece is added first and the paid piece second. The cases expect the paid
    // piece at row 0.
    writeArchive(savedPic, QVZPLIILabel);
    add(shipment({{QVUSPSShipmentPICKey, savedPic}, {QVShipmentPrintDateKey, now}}).dictionary());
    addPaidPieceWithCN22(now);
    controller().windowDidLoad();

    struct Case {
        const char *name;
        int row;          // 0: the paid piece, 1: the label-server piece
        int answer;       // 1: Reprint, 2: Test Reprint
        bool labelFails;  // the label's PDF (or the print manager) fails
        bool formFails;   // the customs form's PDF fails
        QString message;  // the alert's, nothing when all printed
        QStringList says; // in its informative text
        QStringList saysNot;
    };
    const QString drawn = QStringLiteral("The reprint was drawn from your postage account, and a piece can be "
                                         "reprinted only once.");
    const QList<Case> cases = {
        {"all printed", 0, 1, false, false, QString(), {}, {}},
        {"paid label",
         0,
         1,
         true,
         false,
         QStringLiteral("The reprinted label could not be printed."),
         {drawn + QStringLiteral("\n\n") + why},
         {}},
        {"paid customs form",
         0,
         1,
         false,
         true,
         QStringLiteral("The reprinted customs form could not be printed."),
         {QStringLiteral("The label printed. You can print the customs form again with Print Record.\n\n") + why},
         {drawn}},
        {"paid label and customs form",
         0,
         1,
         true,
         true,
         QStringLiteral("The reprinted label and its customs form could not be printed."),
         {drawn + QStringLiteral("\n\n") + why},
         {}},
        {"test label", 0, 2, true, false, QStringLiteral("The test reprint could not be printed."), {why}, {drawn}},
        {"saved label", 1, 1, true, false, QStringLiteral("The saved label could not be printed."), {refused}, {drawn}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both keys are reset each case, so a failure from one case never carries into the next.
        printTo(c.labelFails ? unwritable : path(QStringLiteral("label.pdf")), QVPlainPaperPrintInfoKey);
        printTo(c.formFails ? unwritable : pdfPath(), QVMailingRecordPaperInfoKey);
        // Affects only the print-manager path, which the label-server piece at row 1 takes.
        services->printFailure = c.labelFails ? std::optional<QString>(refused) : std::nullopt;
        m_dialogs->alerts.clear();
        m_dialogs->answers = {c.answer};
        controller().selectRow(c.row);
        // A reprint that fails to print still reports a non-None outcome here.
        EXPECT_NE(controller().reprint(now), QVMailingLogController::ReprintOutcome::None);
        // The confirmation, then one alert for what did not print.
        ASSERT_EQ(m_dialogs->alerts.size(), c.message.isNull() ? 1 : 2);
        if (c.message.isNull())
            continue;
        const Alert &told = m_dialogs->alerts.last();
        EXPECT_EQ(told.messageText, c.message);
        for (const QString &text : c.says)
            EXPECT_TRUE(told.informativeText.contains(text)) << told.informativeText.toStdString();
        for (const QString &text : c.saysNot)
            EXPECT_FALSE(told.informativeText.contains(text)) << told.informativeText.toStdString();
        // The progress panel is hidden even after a failure.
        EXPECT_EQ(hosts.host->calls.last(), QStringLiteral("hideProgressPanel"));
    }

    // Print Record: the record form, and the saved label part of a 2976-A
    // label-server piece, each printed and not.
    const QVariantMap intlA = {{QVShipmentToAddressKey, abroad()},
                               {QVUSPSShipmentRateClassKey, QVUSPSIntlPriorityMailIntl},
                               {QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipment2976APMICustomsFormType},
                               {QVUSPSShipmentPICKey, QStringLiteral("CP123456785US")}};
    // The archive for the 2976-A piece, so its record goes to the print manager.
    writeArchive(QStringLiteral("CP123456785US"), QVEPL2Label);
    struct RecordCase {
        const char *name;
        QVShipment piece;
        RecordKind printed;
        QString reason;
    };
    const QList<RecordCase> records = {{"record form", shipment({}), RecordKind::MailingRecord, why},
                                       {"label-server part", shipment(intlA), RecordKind::LabelServerPart, refused}};
    for (const RecordCase &c : records) {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (fails ? " failing" : " printing"));
            printTo(fails ? unwritable : pdfPath(), QVMailingRecordPaperInfoKey);
            services->printFailure = fails ? std::optional<QString>(refused) : std::nullopt;
            m_dialogs->alerts.clear();
            // A failed Print Record gives None and exactly one alert with no confirmation before
            // it. The alert's text starts with the save error for the form, or the refused reason
            // for the label part.
            EXPECT_EQ(controller().printMailingRecordForShipment(c.piece), fails ? RecordKind::None : c.printed);
            ASSERT_EQ(m_dialogs->alerts.size(), fails ? 1 : 0);
            if (!fails)
                continue;
            EXPECT_EQ(m_dialogs->alerts.first().messageText,
                      QStringLiteral("The mailing record could not be printed."));
            EXPECT_TRUE(m_dialogs->alerts.first().informativeText.startsWith(c.reason))
                << m_dialogs->alerts.first().informativeText.toStdString();
        }
    }
}

TEST_F(MailingRecordTest, ReprintControllerFollowsTheLabelType)
{
    const QVShipment domestic = shipment({});
    // Traced: plain paper gives Envelope or PlainPaper by the flag. 8836105 gives PlainPaper.
    // 51207 gives KIVO, and 72019 gives KIVO even with the flag set. EPL2 and ZPLII both give
    // EPL2. Any other type gives None.
    const QList<std::tuple<QString, bool, ReprintLabel>> cases = {
        {QVPlainPaperLabel, true, ReprintLabel::Envelope},
        {QVPlainPaperLabel, false, ReprintLabel::PlainPaper},
        {QVKIVO8836105Label, false, ReprintLabel::PlainPaper},
        {QVKIVO51207Label, false, ReprintLabel::KIVO},
        {QVKIVO72019Label, true, ReprintLabel::KIVO},
        {QVEPL2Label, false, ReprintLabel::EPL2},
        {QVZPLIILabel, false, ReprintLabel::EPL2},
        {QStringLiteral("Other"), false, ReprintLabel::None},
    };
    for (const auto &[type, envelope, expected] : cases)
        EXPECT_EQ(QVMailingLogController::reprintLabelForShipment(domestic, type, envelope), expected)
            << type.toStdString();
    // An international 2976 piece maps EPL2 to Intl2976EPL2 and plain paper to Intl2976. A 2976-A
    // piece on EPL2 maps to Intl2976A.
    const QVShipment fcmi = shipment({{QVShipmentToAddressKey, abroad()},
                                      {QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipment2976FCMICustomsFormType}});
    EXPECT_EQ(QVMailingLogController::reprintLabelForShipment(fcmi, QVEPL2Label, false), ReprintLabel::Intl2976EPL2);
    EXPECT_EQ(QVMailingLogController::reprintLabelForShipment(fcmi, QVPlainPaperLabel, false), ReprintLabel::Intl2976);
    const QVShipment emi = shipment({{QVShipmentToAddressKey, abroad()},
                                     {QVUSPSShipmentCustomsFormTypeKey, QVUSPSShipment2976AEMICustomsFormType}});
    EXPECT_EQ(QVMailingLogController::reprintLabelForShipment(emi, QVEPL2Label, false), ReprintLabel::Intl2976A);
}

// The Log Entry window: every line's value, after its label's one to four
// tabs, starts at the same column, in the fixed font the log window gives
// it as in the program's own and a large one; the text stays the log text,
// tabs and all.
TEST_F(MailingRecordTest, LogEntryWindowLinesUpItsValues)
{
    // The recipient gets an email address so the entry text includes that line too.
    QVariantMap to = recipient(QStringLiteral("Ada Lovelace"));
    to.insert(QVAddressEmailKey, QStringLiteral("ada@example.com"));
    auto piece = std::make_shared<QVShipment>(shipment({
        {QVUSPSShipmentPICKey, QStringLiteral("9405511899223197428490")},
        {QVShipmentToAddressKey, to},
        {QVUSPSShipmentRHOAccountKey, QStringLiteral("1234567")},
        {QVUSPSShipmentRHODeviceIDKey, QStringLiteral("0123456")},
        {QVUSPSShipmentRHOTransactionTypeKey, QStringLiteral("Postage")},
        {QVShipmentPriceKey, QStringLiteral("7.35")},
        {QVUSPSShipmentRHOPieceCountKey, QStringLiteral("1")},
        {QVUSPSShipmentServiceStandardsKey, QStringLiteral("2 days")},
        {QVShipmentWeightNumberKey, QStringLiteral("12")},
        {QVUSPSShipmentRHOBalanceKey, QStringLiteral("92.65")},
        {QVShipmentDescriptionKey, QStringLiteral("Books")},
        {QVShipmentValueKey, QStringLiteral("20")},
        {QVShipmentInvoiceNumberKey, QStringLiteral("PO-9")},
    }));
    QVMailingLogEntryController entry(piece);
    auto *field = entry.textField();
    ASSERT_TRUE(field);
    // Sized and shown so the text is laid out and cursorRect gives real positions.
    entry.window()->resize(700, 700);
    entry.window()->show();

    QFont large = QApplication::font();
    large.setPointSize(large.pointSize() * 2);
    const struct {
        const char *name;
        QFont font;
    } fonts[] = {{"fixed", QFontDatabase::systemFont(QFontDatabase::FixedFont)},
                 {"the program's", QApplication::font()},
                 {"large", large}};
    for (const auto &c : fonts) {
        SCOPED_TRACE(c.name);
        field->setFont(c.font);
        // Lets the field lay out again in the new font before anything is measured.
        QApplication::processEvents();
        EXPECT_EQ(field->toPlainText(), logEntryText(*piece));
        QMap<int, QStringList> columns; // x of each value: the lines that start it there
        int tabbed = 0;
        for (QTextBlock block = field->document()->begin(); block.isValid(); block = block.next()) {
            const QString text = block.text();
            const qsizetype tab = text.indexOf(QLatin1Char('\t'));
            // Lines without a tab have no value column and are left out of the check.
            if (tab < 0)
                continue;
            qsizetype value = tab;
            // Moves past the whole run of tabs to the value's first character.
            while (value < text.size() && text.at(value) == QLatin1Char('\t'))
                ++value;
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + int(value));
            // Groups lines by the x position where their value starts; the test wants a single
            // group.
            columns[field->cursorRect(cursor).x()].append(text);
            ++tabbed;
        }
        // At least 15 tabbed lines, so the test cannot pass with only a few lines measured.
        EXPECT_GE(tabbed, 15);
        QStringList shown;
        for (auto it = columns.cbegin(); it != columns.cend(); ++it)
            shown << QStringLiteral("%1: %2").arg(it.key()).arg(it.value().join(QStringLiteral(" | ")));
        EXPECT_EQ(columns.size(), 1) << shown.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(MailingRecordTest, ToolbarOrdersAndTheSearchItem)
{
    // With nothing saved, the current order is the default one.
    EXPECT_EQ(QVMailingLogToolbar::itemIdentifiers(), QVMailingLogToolbar::defaultItemIdentifiers());
    EXPECT_FALSE(QVMailingLogToolbar::allowedItemIdentifiers().contains(QVItemDetailsItemIdentifier));
    EXPECT_FALSE(QVMailingLogToolbar::itemForItemIdentifier(QStringLiteral("Unknown")));
    EXPECT_EQ(QVMailingLogToolbar::itemForItemIdentifier(QVToolbarPrintItemIdentifier)->label,
              QStringLiteral("Print Record"));
    // The Details item is not allowed, so it is dropped from the saved order.
    QVMailingLogToolbar::setItemIdentifiers(
        {QVReprintItemIdentifier, QVItemDetailsItemIdentifier, QVSearchLogItemIdentifier});
    EXPECT_EQ(QVMailingLogToolbar::itemIdentifiers(),
              (QStringList{QVReprintItemIdentifier, QVSearchLogItemIdentifier}));

    add(piece(QStringLiteral("Alpha"), QDateTime::currentDateTime()));
    add(piece(QStringLiteral("Beta"), QDateTime::currentDateTime()));
    controller().windowDidLoad();
    // Filtering works once the search item is added. Removing the item clears the filter, so both
    // rows show again.
    controller().toolbarWillAddItem(QVSearchLogItemIdentifier);
    controller().filter(QStringLiteral("Alpha"));
    EXPECT_EQ(controller().numberOfRows(), 1);
    controller().toolbarDidRemoveItem(QVSearchLogItemIdentifier);
    EXPECT_FALSE(controller().hasActiveSearchItem());
    EXPECT_EQ(controller().numberOfRows(), 2);

    // The saved order changed to one without the search item, to one with
    // it and back: the controller hears of each, and the log shows whole
    // again.
    QVMailingLogToolbar::changeItemIdentifiers(controller(), {QVReprintItemIdentifier});
    EXPECT_FALSE(controller().hasActiveSearchItem());
    QVMailingLogToolbar::changeItemIdentifiers(controller(), QVMailingLogToolbar::defaultItemIdentifiers());
    EXPECT_TRUE(controller().hasActiveSearchItem());
    controller().filter(QStringLiteral("Beta"));
    EXPECT_EQ(controller().numberOfRows(), 1);
    QVMailingLogToolbar::changeItemIdentifiers(controller(), {QVReprintItemIdentifier});
    EXPECT_FALSE(controller().hasActiveSearchItem());
    EXPECT_EQ(controller().numberOfRows(), 2);
}

TEST_F(MailingRecordTest, CustomisationOrdersAndHidesItems)
{
    QVMailingLogToolbarCustomization customization(
        {QVReprintItemIdentifier, QVToolbarSeparatorItemIdentifier, QVSearchLogItemIdentifier});
    // Shown items first in their order, then every other allowed item
    // hidden; never the Details item.
    const QList<QVMailingLogToolbarCustomization::Row> &rows = customization.rows();
    // One row per allowed item: the given order first and shown, then the rest hidden.
    ASSERT_EQ(rows.size(), QVMailingLogToolbar::allowedItemIdentifiers().size());
    EXPECT_EQ(rows.at(0), (QVMailingLogToolbarCustomization::Row{QVReprintItemIdentifier, "Reprint", true}));
    EXPECT_EQ(rows.at(1).label, QStringLiteral("Separator"));
    EXPECT_EQ(rows.at(2).label, QStringLiteral("Search Log"));
    EXPECT_FALSE(rows.at(3).shown);
    for (const auto &row : rows)
        EXPECT_NE(row.identifier, QVItemDetailsItemIdentifier);

    // Move Search up twice (the second stops at the top), hide the
    // separator, show Duplicate.
    EXPECT_TRUE(customization.moveRow(2, -1));
    EXPECT_TRUE(customization.moveRow(1, -1));
    EXPECT_FALSE(customization.moveRow(0, -1));
    EXPECT_FALSE(customization.moveRow(rows.size() - 1, 1));
    // Row 2 is now the separator, so hiding it leaves Search and Reprint shown.
    customization.setShown(2, false);
    const qsizetype duplicate =
        std::find_if(rows.cbegin(), rows.cend(),
                     [](const auto &row) { return row.identifier == QVDuplicateItemIdentifier; }) -
        rows.cbegin();
    // Duplicate's index is found in the current rows, after the moves. Shown items come out in row
    // order, so Duplicate comes last.
    customization.setShown(duplicate, true);
    EXPECT_EQ(customization.itemIdentifiers(),
              (QStringList{QVSearchLogItemIdentifier, QVReprintItemIdentifier, QVDuplicateItemIdentifier}));
    // Restoring puts the rows back so the shown items match the default order.
    customization.restoreDefaults();
    EXPECT_EQ(customization.itemIdentifiers(), QVMailingLogToolbar::defaultItemIdentifiers());
}

} // namespace
} // namespace tolvane::test
