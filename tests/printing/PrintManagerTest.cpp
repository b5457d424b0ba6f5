// QVPrintManager: the parts of a label-server reply (one Base64 image, or
// image lists sorted by part number as numbers), the label range, the edits
// of EPL2 and ZPL data (custom text escaped or neutralised, military CP72
// wording), the raw road read back at a pty (with its outcome), and the
// image roads seen in the print operation's PDF (half sheet, one-ply layout,
// 4 x 6 stock with the turn, two-up pages).
#include "Epl2Checker.h"
#include "LabelPartsSupport.h"
#include "LabelTestSupport.h"
#include "PrintingTestSupport.h"
#include "PtyPair.h"

#include "barcodes/imaging/QVTextField.h"
#include "printing/customs/QVViewTags.h"
#include "printing/layouts/QV2UpPortraitLabelPrintView.h"
#include "printing/layouts/QVPortraitLabelView.h"
#include "printing/layouts/QVPrintManager.h"
#include "printing/thermal/QVEPL2LabelController.h"

#include <QFileInfo>
#include <gtest/gtest.h>

using namespace tolvane;
using namespace tolvane::test;

namespace {

const QByteArray kClear = "\r\nN\r\n";

// Builds the receiver address as a property list for setObject. The name, street line and "APO"
// city are fixed, so only the state, zip and country differ between callers. An empty country
// leaves whatever country sampleAddress sets.
QVariantMap address(const QString &state, const QString &zip, const QString &country = QString())
{
    QVAddress to(sampleAddress(QStringLiteral("Pat Receiver"), QStringLiteral("Unit 2050 Box 4190"),
                               QStringLiteral("APO"), state, zip));
    if (!country.isEmpty())
        to.setCountry(country);
    return to.plist();
}

// Fixture that routes raw label output to the slave side of a pseudo-terminal, so each test can
// read back the exact bytes a serial label printer would get.
class PrintManagerTest : public PrintingTest
{
protected:
    // The base SetUp runs first, then serial printing is pointed at the pty. The foot custom line
    // shows the description and the top line the reference ID, which the tests find as
    // "Books"/"PO-7".
    void SetUp() override
    {
        PrintingTest::SetUp();
        // Without a working pty nothing written could be read back, so the test stops here instead
        // of failing later on empty reads.
        ASSERT_TRUE(pty.isValid());
        setSerialPortList(nullptr); // the stand-in list accepts the pty
        defaults().setBool(true, QStringLiteral("zebraUseSerial"));
        defaults().setString(pty.slavePath(), QStringLiteral("zebraSerialPath"));
        defaults().setString(QStringLiteral("Description"), QStringLiteral("bottomCustomField"));
        defaults().setString(QStringLiteral("Reference ID"), QStringLiteral("topCustomField"));
    }

    // A Priority Mail piece to Canada, to an APO address, or a domestic one.
    std::shared_ptr<QVShipment> shipment(const QString &where, const QString &description = QStringLiteral("Books"))
    {
        // Any label other than "foreign" or "military" (the tests pass "domestic") keeps the
        // sample's own address. A military piece has an AE state and APO city but no country.
        auto piece = samplePriorityShipment();
        if (where == QLatin1String("foreign"))
            piece->setObject(address(QStringLiteral("ON"), QStringLiteral("K1A 0B1"), QStringLiteral("Canada")),
                             QVShipmentToAddressKey);
        else if (where == QLatin1String("military"))
            piece->setObject(address(QStringLiteral("AE"), QStringLiteral("09012")), QVShipmentToAddressKey);
        // The description is set even when it is empty; the tests use an empty description to
        // check that no custom line is added.
        piece->setObject(description, QVShipmentDescriptionKey);
        // The invoice number "PO-7" is the value the tests look for as the reference-ID custom
        // text.
        piece->setObject(QStringLiteral("PO-7"), QVShipmentInvoiceNumberKey);
        return piece;
    }

    // What the pty received after the stream header (EPL2 only; a ZPL
    // stream has none).
    QByteArray rawLabel(int expected, const QString &labelType = QVEPL2Label)
    {
        // Only EPL2 streams are checked for the controller's pre-content block.
        const QByteArray header = labelType == QVEPL2Label ? QVEPL2LabelController::preContentData() : QByteArray();
        // The read length counts the header too, so callers pass only the label bytes they expect,
        // e.g. 9 bytes for "P0\nP1\nP2\n".
        const QByteArray got = pty.read(int(header.size()) + expected);
        // EXPECT rather than ASSERT, so a wrong header is reported and the remainder is still
        // returned for comparison.
        EXPECT_TRUE(got.startsWith(header));
        return got.mid(header.size());
    }

    // One pty per test; its slave path is what SetUp stores as the serial path.
    PtyPair pty;
};

} // namespace

TEST_F(PrintManagerTest, PartsAreTheLastSingleImageOrTheImageListByNumber)
{
    // Decodes each part through dataOfPart and reads the bytes as Latin-1, so parts compare as
    // plain strings.
    const auto texts = [](const QList<QVXMLNode> &parts) {
        QStringList list;
        for (const QVXMLNode &part : parts)
            list << QString::fromLatin1(QVPrintManager::dataOfPart(part));
        return list;
    };
    // In the single-image form with two images, only the last one ("second") is kept.
    const auto single = QVPrintManager::labelArrayForLabelServerXML(labelReply({{1, "first"}, {2, "second"}}, false));
    ASSERT_TRUE(single);
    EXPECT_EQ(texts(*single), QStringList{QStringLiteral("second")});

    // The list form sorts by part number as a number: 1, 2, 9, 10 rather than the string order 1,
    // 10, 2, 9. The part without a number comes last.
    const auto list = QVPrintManager::labelArrayForLabelServerXML(
        labelReply({{10, "ten"}, {std::nullopt, "none"}, {9, "nine"}, {1, "one"}, {2, "two"}}, true));
    ASSERT_TRUE(list);
    EXPECT_EQ(texts(*list),
              (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("nine"), QStringLiteral("ten"),
                           QStringLiteral("none")}));

    // Part numbers as child elements (text beside them is the part's data).
    const auto children = QVPrintManager::labelArrayForLabelServerXML(
        QVXMLDocument::fromData("<R><Label><Image>" + QByteArray("b").toBase64() +
                                "<PartNumber>2</PartNumber></Image><Image><PartNumber>1</PartNumber>" +
                                QByteArray("a").toBase64() + "</Image></Label></R>")
            .value());
    // The children case shows that a PartNumber child element is used for ordering. The Base64
    // text beside it is the part's data, whichever side of the element it stands on.
    ASSERT_TRUE(children);
    EXPECT_EQ(texts(*children), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    // A default-constructed document gives no result at all, which is different from an empty
    // list.
    EXPECT_FALSE(QVPrintManager::labelArrayForLabelServerXML(QVXMLDocument()));
    // A readable reply with no label elements gives an empty list, not a failure.
    const auto none = QVPrintManager::labelArrayForLabelServerXML(QVXMLDocument::fromData("<R/>").value());
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->isEmpty());
}

TEST_F(PrintManagerTest, TheRangeChoosesTheRawPartsSentToTheZebraPrinter)
{
    QList<ReplyPart> parts;
    // Part i+1 carries "P<i>\n", so the range location is a zero-based index into the sorted
    // parts.
    for (int i = 0; i < 5; ++i)
        parts.append({i + 1, QByteArray("P") + QByteArray::number(i) + "\n"});
    struct Case {
        qsizetype location;
        qsizetype length;
        QByteArray expected;
    };
    // Cases: the first three parts; every part; and location 3 with length 5, which runs past the
    // five parts and is cut to P3 and P4.
    for (const Case &c :
         {Case{0, 3, "P0\nP1\nP2\n"}, Case{0, QVLabelRange::all, "P0\nP1\nP2\nP3\nP4\n"}, Case{3, 5, "P3\nP4\n"}}) {
        SCOPED_TRACE(c.expected.toStdString());
        // A fresh manager per case, so rawOutcome reflects only this print.
        QVPrintManager manager;
        EXPECT_TRUE(manager.printLabelServerXML(labelReply(parts, true), *shipment(QStringLiteral("domestic")),
                                                QVEPL2Label, {c.location, c.length}));
        EXPECT_EQ(manager.rawOutcome(), ZebraWriteOutcome::Sent);
        // rawLabel reads exactly the expected count after the header; extra or missing parts would
        // show as a mismatch.
        EXPECT_EQ(rawLabel(int(c.expected.size())), c.expected);
    }
}

TEST_F(PrintManagerTest, EPL2CustomTextFollowsTheFirstClearCommandEscaped)
{
    // The label holds two "N" clear commands; the custom line must go after the first one only.
    const QByteArray label = "\r\nN\r\nA10,10,0,3,1,1,N,\"LABEL\"\r\nN\r\nP1\r\n";
    // The description mixes quotes, a backslash, CR LF and a non-ASCII letter to exercise every
    // escape.
    const auto foreign = shipment(QStringLiteral("foreign"), QStringLiteral("Say \"hi\" \\ now\r\nnext é"));
    // Expected escaping: '"' becomes '\"' and '\' becomes '\\'. Each of CR and LF becomes a space,
    // so "now\r\nnext" turns into "now  next" with two spaces, and 'é' becomes 'e'. The line is
    // placed at 15,1200.
    EXPECT_EQ(QVPrintManager::epl2DataForShipment(*foreign, label),
              QByteArray("\r\nN\r\nA15,1200,0,1,1,1,N,\"Say \\\"hi\\\" \\\\ now  next e\"\r\n"
                         "A10,10,0,3,1,1,N,\"LABEL\"\r\nN\r\nP1\r\n"));
    // Unchanged: a domestic piece without integrated customs forms, and an
    // empty bottom field.
    EXPECT_EQ(QVPrintManager::epl2DataForShipment(*shipment(QStringLiteral("domestic")), label), label);
    // An empty description leaves the label unchanged, even for a foreign piece.
    EXPECT_EQ(QVPrintManager::epl2DataForShipment(*shipment(QStringLiteral("foreign"), QString()), label), label);
    // A military piece carries integrated customs forms, so it gets the text.
    EXPECT_TRUE(QVPrintManager::epl2DataForShipment(*shipment(QStringLiteral("military")), label)
                    .contains("A15,1200,0,1,1,1,N,\"Books\"\r\n"));
}

TEST_F(PrintManagerTest, ZPLCustomTextCannotStartACommand)
{
    // ZPL label whose first line is "^XA"; the custom field goes right after it.
    const QByteArray label = "^XA\r\n^FO10,10^FDLABEL^FS\r\n^XZ\r\n";
    // The description contains the ZPL command prefixes '^' and '~'.
    const auto foreign = shipment(QStringLiteral("foreign"), QStringLiteral("a^XZ~JA\r\n\"q\"\\"));
    // '^' and '~' become spaces, so "^XZ" cannot end the label early. CR and LF also become
    // spaces. Quotes and backslashes stay as they are, unlike in EPL2.
    EXPECT_EQ(QVPrintManager::zplDataForShipment(*foreign, label),
              QByteArray("^XA\r\n^FO15,1200^A0N,17,17^FD\r\na XZ JA  \"q\"\\\r\n^FS\r\n"
                         "^FO10,10^FDLABEL^FS\r\n^XZ\r\n"));
    EXPECT_EQ(QVPrintManager::zplDataForShipment(*shipment(QStringLiteral("domestic")), label), label);
}

TEST_F(PrintManagerTest, MilitaryLabelsGetTheCP72WordingOnlyWithTheOverlayImage)
{
    // Two text lines: "CN22 Form 2976" and a bare "CN22".
    const QByteArray label = "\r\nN\r\nA1,1,0,1,1,1,N,\"CN22 Form 2976\"\r\nA1,9,0,1,1,1,N,\"CN22\"\r\nP1\r\n";
    const auto military = shipment(QStringLiteral("military"), QStringLiteral("Tea \"green\""));
    // With no CP72 overlay image path in the defaults, a military label stays unchanged.
    EXPECT_EQ(QVPrintManager::modifyLabelData(label, QVEPL2Label, *military), label);

    // The piece has a custom text for the foot line: the description goes
    // one line above it.
    defaults().setString(QStringLiteral("/tmp/cp72.png"), QVCP72OverlayImagePathKey);
    // Expected result: the four wording lines are rotated fields at x 290, 309, 328 and 347, 19
    // dots apart. Only the "CN22 Form 2976" line becomes "CP72 Form 2976A"; the bare "CN22" line
    // is left as it is.
    EXPECT_EQ(QVPrintManager::modifyLabelData(label, QVEPL2Label, *military),
              QByteArray("\r\nN\r\nA15,1184,0,1,1,1,N,\"Tea \\\"green\\\"\"\r\n"
                         "A290,12,1,1,1,1,N,\"dependents, or for Official Use.\"\r\n"
                         "A309,12,1,1,1,1,N,\"resale of US Government personnel and\"\r\n"
                         "A328,12,1,1,1,1,N,\"items for personal use and not for\"\r\n"
                         "A347,12,1,1,1,1,N,\"Certified to be a bona fide gift,\"\r\n"
                         "A1,1,0,1,1,1,N,\"CP72 Form 2976A\"\r\nA1,9,0,1,1,1,N,\"CN22\"\r\nP1\r\n"));
    // ZPL: the names change, no EPL2 wording.
    EXPECT_EQ(QVPrintManager::modifyLabelData("^XA\r\n^FDCN22 Form 2976^FS\r\n", QVZPLIILabel, *military),
              QByteArray("^XA\r\n^FDCP72 Form 2976A^FS\r\n"));
    // Empty data stays empty, with no wording added.
    EXPECT_EQ(QVPrintManager::modifyLabelData(QByteArray(), QVEPL2Label, *military), QByteArray());

    // Through the print manager: edits for a military piece only.
    QVPrintManager manager;
    // Through the manager the edits depend on the shipment: the military piece gets CP72 in its
    // ZPL, while the domestic piece below gets the reply's 10 bytes unchanged.
    ASSERT_TRUE(
        manager.printLabelServerXML(labelReply({{1, "^XA\r\nCN22\r\n"}}, false), *military, QVZPLIILabel, {0, 3}));
    EXPECT_TRUE(rawLabel(64, QVZPLIILabel).contains("CP72"));
    ASSERT_TRUE(manager.printLabelServerXML(labelReply({{1, "^XA\r\nCN22\r\n"}}, false),
                                            *shipment(QStringLiteral("domestic")), QVZPLIILabel, {0, 3}));
    EXPECT_EQ(rawLabel(10, QVZPLIILabel), QByteArray("^XA\r\nCN22\r\n"));
}

TEST_F(PrintManagerTest, AZPLStreamCarriesZPLOnly)
{
    // The printer gets the label's own bytes (with the custom text), no EPL2
    // set-up lines ahead of "^XA".
    const QByteArray label = "^XA\r\n^FO10,10^FDLABEL^FS\r\n^XZ\r\n";
    const auto foreign = shipment(QStringLiteral("foreign"));
    QVPrintManager manager;
    ASSERT_TRUE(manager.printLabelServerXML(labelReply({{1, label}}, false), *foreign, QVZPLIILabel, {0, 3}));
    // The expected bytes come from zplDataForShipment itself. The test therefore checks that the
    // stream holds nothing but the edited label, not how the custom text is written.
    const QByteArray expected = QVPrintManager::zplDataForShipment(*foreign, label);
    // Read straight from the pty, since a ZPL stream has no header for rawLabel to strip.
    EXPECT_EQ(pty.read(int(expected.size())), expected);
}

TEST_F(PrintManagerTest, MilitaryCP72DescriptionAndCustomTextBothRead)
{
    // The label server's EPL2 label of a military piece with the CP72
    // wording and a custom text: every text stands on the label, none over
    // another (read by the tests' own EPL2 reader).
    defaults().setString(QStringLiteral("/tmp/cp72.png"), QVCP72OverlayImagePathKey);
    // With the reference ID in the foot line, the bottom custom text is "PO-7" and the description
    // has to share the label with it.
    defaults().setString(QStringLiteral("Reference ID"), QStringLiteral("bottomCustomField"));
    const QByteArray label = "\r\nN\r\nA20,40,0,3,1,1,N,\"CN22 Form 2976\"\r\nP1\r\n";
    const auto military = shipment(QStringLiteral("military"), QStringLiteral("Tea and books"));
    QVPrintManager manager;
    ASSERT_TRUE(manager.printLabelServerXML(labelReply({{1, label}}, false), *military, QVEPL2Label, {0, 3}));
    // Edits the label the way the manager is expected to, CP72 wording first and then the custom
    // text. Its size says how many bytes to read.
    const QByteArray edited =
        QVPrintManager::epl2DataForShipment(*military, QVPrintManager::modifyLabelData(label, QVEPL2Label, *military));
    // The label server ends its lines with CR LF; the reader takes LF.
    QByteArray stream = QVEPL2LabelController::preContentData() + rawLabel(int(edited.size()));
    // CR LF becomes LF, then doubled LFs are collapsed, so empty lines do not reach the reader.
    stream.replace("\r\n", "\n").replace("\n\n", "\n");
    const Epl2Label read = readEpl2(stream);
    EXPECT_TRUE(read.ok()) << read.errors.join(QLatin1Char('\n')).toStdString();
    // "A" commands are the EPL2 text fields; each carries its text and its box on the label.
    const QList<Epl2Command> texts = read.named("A");
    QStringList found;
    for (const Epl2Command &text : texts)
        found << text.text;
    EXPECT_TRUE(found.contains(QStringLiteral("Tea and books"))) << found.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("PO-7"))) << found.join(QLatin1Char('|')).toStdString();
    // Every pair of text boxes is compared once (j > i) for overlap.
    for (qsizetype i = 0; i < texts.size(); ++i) {
        for (qsizetype j = i + 1; j < texts.size(); ++j)
            EXPECT_FALSE(texts[i].box.intersects(texts[j].box))
                << texts[i].text.toStdString() << " / " << texts[j].text.toStdString();
    }
    // Without a custom text the description keeps the foot line.
    defaults().setString(QString(), QStringLiteral("bottomCustomField"));
    // With the bottom field empty, the description goes back to the foot position at 15,1200.
    EXPECT_TRUE(QVPrintManager::modifyLabelData(label, QVEPL2Label, *military).contains("A15,1200,0,1,1,1,N,\"Tea"));
}

TEST_F(PrintManagerTest, ByteReplacementChangesOnlyTheFirstOccurrenceOfEachKey)
{
    // "abcabc": the first "b" becomes "XYZ" and the first "c" is removed, giving "aXYZabc". The
    // pair with an empty key changes nothing.
    EXPECT_EQ(QVPrintManager::replaceBytesInData("abcabc",
                                                 {{QStringLiteral("b"), QStringLiteral("XYZ")},
                                                  {QStringLiteral("c"), QString()},
                                                  {QString(), QStringLiteral("never")}}),
              QByteArray("aXYZabc"));
    // Both sides in lossy ASCII: "é" is searched as "e" and "ü" written as "u".
    EXPECT_EQ(QVPrintManager::replaceBytesInData("cafe", {{QStringLiteral("é"), QStringLiteral("ü")}}),
              QByteArray("cafu"));
    // Empty data gives empty output, whatever the pairs are.
    EXPECT_EQ(QVPrintManager::replaceBytesInData(QByteArray(), {{QStringLiteral("a"), QStringLiteral("b")}}),
              QByteArray());
}

TEST_F(PrintManagerTest, ARawLabelThatDoesNotReachThePrinterIsNotReportedAsPrinted)
{
    const QVXMLDocument reply = labelReply({{1, "N\r\nP1\r\n"}}, false);
    const auto domestic = shipment(QStringLiteral("domestic"));
    // No parts: nothing to send.
    QVPrintManager empty;
    // A reply with only a Status element has no parts. The print fails, no raw outcome is recorded
    // (an empty optional), and an error message is set.
    EXPECT_FALSE(empty.printLabelServerXML(QVXMLDocument::fromData("<R><Status>0</Status></R>").value(), *domestic,
                                           QVEPL2Label, {0, 3}));
    EXPECT_FALSE(empty.rawOutcome());
    EXPECT_FALSE(empty.errorString().isEmpty());

    // The serial device is gone: automation does not wait, the write fails.
    defaults().setString(QStringLiteral("/dev/nonexistent-zebra"), QStringLiteral("zebraSerialPath"));
    // In automation mode the failure is returned right away as Failed, with no retry alert.
    setAutomationMode(true);
    QVPrintManager failed;
    EXPECT_FALSE(failed.printLabelServerXML(reply, *domestic, QVEPL2Label, {0, 3}));
    EXPECT_EQ(failed.rawOutcome(), ZebraWriteOutcome::Failed);
    // Automation is switched off again so the next manager goes through the retry alert.
    setAutomationMode(false);

    // Outside automation the user cancels the retry alert.
    QVPrintManager cancelled;
    EXPECT_FALSE(cancelled.printLabelServerXML(reply, *domestic, QVEPL2Label, {0, 3}));
    EXPECT_EQ(cancelled.rawOutcome(), ZebraWriteOutcome::Cancelled);
    // Exactly one alert shows that the failed write asked once and stopped when the alert was
    // cancelled.
    EXPECT_EQ(dialogs->alerts.size(), 1);

    // Other label types print nothing and say so as printed.
    QVPrintManager other;
    // A label type outside EPL2/ZPL returns true even though nothing reaches the pty.
    EXPECT_TRUE(other.printLabelServerXML(reply, *domestic, QVKIVO51207Label, {0, 3}));
}

TEST_F(PrintManagerTest, OneTallImageOnPlainPaperPrintsAtItsOwnSizeOnTheHalfSheet)
{
    const QString path = outputPath(QStringLiteral("label-server-tall.pdf"));
    // 144 dpi: 200 x 300 pixels are 100 x 150 points.
    QImage tall = markedImage(200, 300, Qt::red);
    tall.setDotsPerMeterX(5669);
    tall.setDotsPerMeterY(5669);
    QVPrintManager manager;
    // saveExtras(path) makes the print operation write its PDF to this path, so the PDF can be
    // inspected.
    ASSERT_TRUE(manager.printLabelServerXML(labelReply({{1, pngBytes(tall)}}, false),
                                            *shipment(QStringLiteral("foreign")), QVPlainPaperLabel, {0, 3},
                                            saveExtras(path)))
        << manager.errorString().toStdString();
    // A single tall image on plain paper is printed in the two-up portrait print view; its label
    // view is an image view sized in points.
    auto *sheet = qobject_cast<QV2UpPortraitLabelPrintView *>(manager.printedView());
    ASSERT_NE(sheet, nullptr);
    auto *image = qobject_cast<QVImageView *>(sheet->labelView());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(100, 150));
    EXPECT_EQ(pdfPageCount(path), 1);
    // Plain paper here is a US letter page, 612 x 792 points.
    EXPECT_EQ(pdfPageSize(path), QStringLiteral("612 x 792 pts (letter)"));
    const QList<PdfImage> images = pdfImages(path);
    ASSERT_EQ(images.size(), 1);
    // The image is embedded at its original 200 x 300 pixels, not resampled to the page.
    EXPECT_EQ(images.first().size, QSize(200, 300));
    // At its own size, turned on the half sheet as every tall label is:
    // 100 x 150 points are 75 x 50 pixels at 36 dpi.
    const QRect red = colourBox(pdfPageRaster(path, 1, 36), Qt::red);
    // A two-pixel margin allows for edge pixels from rasterising.
    EXPECT_NEAR(red.width(), 75, 2);
    EXPECT_NEAR(red.height(), 50, 2);
}

TEST_F(PrintManagerTest, OneWideImageGoesThroughTheOnePlyLayoutWithTheCustomStrings)
{
    const QString path = outputPath(QStringLiteral("label-server-wide.pdf"));
    QVPrintManager manager;
    // A wide 600 x 400 image takes the one-ply layout path instead of the image view used for the
    // tall image.
    ASSERT_TRUE(manager.printLabelServerXML(labelReply({{1, pngBytes(markedImage(600, 400, Qt::blue))}}, false),
                                            *shipment(QStringLiteral("foreign"), QStringLiteral("Maple syrup")),
                                            QVPlainPaperLabel, {0, 3}, saveExtras(path)))
        << manager.errorString().toStdString();
    auto *sheet = qobject_cast<QV2UpPortraitLabelPrintView *>(manager.printedView());
    ASSERT_NE(sheet, nullptr);
    ASSERT_NE(sheet->labelView(), nullptr);
    // The label view is the layout's own view named "labelView", not a bare image view.
    EXPECT_EQ(sheet->labelView()->objectName(), QStringLiteral("labelView"));
    const QString text = pdfText(path);
    // Both custom strings appear as PDF text: the description in the bottom field and the invoice
    // number in the top field.
    EXPECT_TRUE(text.contains(QStringLiteral("Maple syrup"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("PO-7"))) << text.toStdString();
    // At least 5% of the 36 dpi raster is blue, so the image itself was drawn, not only the text.
    EXPECT_GT(colourShare(pdfPageRaster(path, 1, 36), Qt::blue), 0.05);

    // A domestic piece without integrated customs forms has no custom lines.
    const QString plain = outputPath(QStringLiteral("label-server-wide-domestic.pdf"));
    QVPrintManager domestic;
    ASSERT_TRUE(domestic.printLabelServerXML(labelReply({{1, pngBytes(markedImage(600, 400, Qt::blue))}}, false),
                                             *shipment(QStringLiteral("domestic"), QStringLiteral("Maple syrup")),
                                             QVPlainPaperLabel, {0, 3}, saveExtras(plain)));
    EXPECT_FALSE(pdfText(plain).contains(QStringLiteral("Maple syrup")));
}

TEST_F(PrintManagerTest, SeveralImagesOnPlainPaperPrintTwoUp)
{
    const QString path = outputPath(QStringLiteral("label-server-three.pdf"));
    QVPrintManager manager;
    // Parts arrive numbered 3, 1, 2. After sorting, red (1) and green (2) share page 1 and blue
    // (3) fills page 2.
    ASSERT_TRUE(manager.printLabelServerXML(labelReply({{3, pngBytes(markedImage(400, 250, Qt::blue))},
                                                        {1, pngBytes(markedImage(400, 250, Qt::red))},
                                                        {2, pngBytes(markedImage(400, 250, Qt::green))}},
                                                       true),
                                            *shipment(QStringLiteral("foreign")), QVPlainPaperLabel,
                                            {0, QVLabelRange::all}, saveExtras(path)))
        << manager.errorString().toStdString();
    // Several images print through the portrait label view rather than the two-up sheet.
    ASSERT_NE(qobject_cast<QVPortraitLabelView *>(manager.printedView()), nullptr);
    ASSERT_EQ(pdfPageCount(path), 2);
    const QImage first = pdfPageRaster(path, 1, 36);
    EXPECT_GT(colourShare(first, Qt::red), 0.05);
    EXPECT_GT(colourShare(first, Qt::green), 0.05);
    // Red ends above where green starts, so part 1 is the upper label on the page.
    EXPECT_LT(colourBox(first, Qt::red).bottom(), colourBox(first, Qt::green).top());
    EXPECT_GT(colourShare(pdfPageRaster(path, 2, 36), Qt::blue), 0.05);
}

TEST_F(PrintManagerTest, APartThatIsNoPictureIsNotPrintedAsPrintedWithoutIt)
{
    const QByteArray red = pngBytes(markedImage(400, 250, Qt::red));
    const QByteArray blue = pngBytes(markedImage(400, 250, Qt::blue));
    // The bytes begin with the PNG signature but the rest is text, so they look like a PNG and
    // still fail to decode.
    const QByteArray broken = QByteArray("\x89PNG\r\n\x1a\n not a picture");
    struct Case {
        const char *name;
        QList<ReplyPart> parts;
        QString labelType;
        QString error;
        // When pictures is 0, the PDF file must not exist at all.
        int pictures; // printed; 0: no PDF at all
    };
    // Messages list the part numbers that fail, with a comma between them and plural wording for
    // several. A reply where every part fails prints nothing, on plain paper and on 4 x 6 stock
    // alike.
    const QList<Case> cases{
        {"the second of three",
         {{1, red}, {2, broken}, {3, blue}},
         QVPlainPaperLabel,
         QStringLiteral("Part 2 of the label that the label server sent is not a picture that Tolvane can read. The "
                        "rest of the label was printed without it."),
         2},
        {"two of three",
         {{1, broken}, {2, red}, {3, broken}},
         QVPlainPaperLabel,
         QStringLiteral("Parts 1, 3 of the label that the label server sent are not pictures that Tolvane can "
                        "read. The rest of the label was printed without it."),
         1},
        {"the only one, plain paper",
         {{1, broken}},
         QVPlainPaperLabel,
         QStringLiteral("Part 1 of the label that the label server sent is not a picture that Tolvane can read. "
                        "Nothing was printed."),
         0},
        {"the only one, 4 x 6",
         {{1, broken}},
         QVKIVO8836105Label,
         QStringLiteral("Part 1 of the label that the label server sent is not a picture that Tolvane can read. "
                        "Nothing was printed."),
         0},
        {"no part at all", {}, QVPlainPaperLabel, QStringLiteral("The label server sent no label to print."), 0},
    };
    // Each case writes to its own numbered PDF, so the existence check cannot see a file left by
    // an earlier case.
    int number = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = outputPath(QStringLiteral("label-server-broken-%1.pdf").arg(++number));
        QVPrintManager manager;
        EXPECT_FALSE(manager.printLabelServerXML(labelReply(c.parts, true), *shipment(QStringLiteral("foreign")),
                                                 c.labelType, {0, QVLabelRange::all}, saveExtras(path)));
        EXPECT_EQ(manager.errorString().toStdString(), c.error.toStdString());
        // A PDF exists only when at least one picture could be printed.
        EXPECT_EQ(QFileInfo::exists(path), c.pictures > 0);
        if (c.pictures > 0) {
            EXPECT_EQ(pdfImages(path).size(), c.pictures);
        }
    }
}

TEST_F(PrintManagerTest, TallFourBySixImagesAreTurnedAndWideOnesAreNot)
{
    struct Case {
        QSize image;
        QSize embedded;
    };
    // A tall 300 x 500 image is embedded turned to 500 x 300; a wide 500 x 300 image is embedded
    // as it is.
    for (const Case &c : {Case{QSize(300, 500), QSize(500, 300)}, Case{QSize(500, 300), QSize(500, 300)}}) {
        SCOPED_TRACE(testing::Message() << c.image.width() << "x" << c.image.height());
        const QString path = outputPath(QStringLiteral("label-server-4x6-%1.pdf").arg(c.image.width()));
        QVPrintManager manager;
        ASSERT_TRUE(manager.printLabelServerXML(
            labelReply({{1, pngBytes(markedImage(c.image.width(), c.image.height(), Qt::red))}}, false),
            *shipment(QStringLiteral("domestic")), QVKIVO8836105Label, {0, 3}, saveExtras(path)))
            << manager.errorString().toStdString();
        const QList<PdfImage> images = pdfImages(path);
        ASSERT_EQ(images.size(), 1);
        EXPECT_EQ(images.first().size, c.embedded);
        // The landscape page is turned onto the stock: a tall label comes
        // out upright (its corner mark top left), a wide one along the roll.
        const QImage page = pdfPageRaster(path, 1, 36);
        // Black is the image's corner mark; its place shows how the label was turned.
        const QRect mark = colourBox(page, Qt::black);
        ASSERT_FALSE(mark.isEmpty());
        // Only the tall case checks the mark's place: it must lie in the top-left quarter of the
        // raster.
        if (c.image.height() > c.image.width()) {
            EXPECT_LT(mark.center().x(), page.width() / 4);
            EXPECT_LT(mark.center().y(), page.height() / 4);
        }
        // The print settings for 4 x 6 stock: the named paper, landscape orientation, a 0.94
        // scaling factor and a range limited to page 1.
        const PrintInfo &info = manager.printInfo();
        EXPECT_EQ(info.paperName, QStringLiteral("8836105_4_in_x_6_in"));
        EXPECT_EQ(info.orientation, PrintInfo::Orientation::Landscape);
        EXPECT_DOUBLE_EQ(info.scalingFactor, 0.94);
        EXPECT_FALSE(info.allPages);
        EXPECT_EQ(info.lastPage, 1);
    }
}

TEST_F(PrintManagerTest, TheFourBySixImageTakesTheRoomOfEmptyCustomLines)
{
    struct Case {
        QString top;    // reference ID (tag 11)
        QString bottom; // description (tag 12)
        QRect frame;
    };
    // The layout: top line 4,2 444x14; image 0,18 452x260; bottom line 4,280.
    for (const Case &c : {Case{QStringLiteral("PO-7"), QStringLiteral("Books"), QRect(0, 18, 452, 260)},
                          Case{QString(), QStringLiteral("Books"), QRect(0, 0, 452, 278)},
                          Case{QStringLiteral("PO-7"), QString(), QRect(0, 18, 452, 278)},
                          Case{QString(), QString(), QRect(0, 0, 452, 296)}}) {
        SCOPED_TRACE((c.top + QLatin1Char('|') + c.bottom).toStdString());
        // The description sets the bottom line (tag 12). The invoice number on the next line sets
        // the top line (tag 11); it may be empty.
        auto military = shipment(QStringLiteral("military"), c.bottom);
        military->setObject(c.top, QVShipmentInvoiceNumberKey);
        QVPrintManager manager;
        ASSERT_TRUE(manager.printLabelServerXML(labelReply({{1, pngBytes(markedImage(500, 300, Qt::red))}}, false),
                                                *military, QVKIVO8836105Label, {0, 3},
                                                saveExtras(outputPath(QStringLiteral("label-server-4x6-lines.pdf")))));
        // Tag 1 is the image view inside the printed layout.
        QWidget *image = viewWithTag(manager.printedView(), 1);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->geometry(), c.frame);
        // The top text field is still present when empty; only its text is checked, and the
        // image's frame shows the room it gave up.
        auto *top = qobject_cast<QVTextField *>(viewWithTag(manager.printedView(), 11));
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->text(), c.top);
    }
}

TEST_F(PrintManagerTest, AStoppedQueueIsFoundByItsExactName)
{
    printers->add(QStringLiteral("Tagwright"), QStringLiteral("Tagwright 450"));
    printers->add(QStringLiteral("Office"), QStringLiteral("Laser"));
    // The first queue added, the one named first above, is the stopped one; "Office" stays
    // running.
    printers->queueList[0].state = PrintQueue::State::Stopped;
    EXPECT_TRUE(QVPrintManager::printQueueIsStoppedForPrinterNamed(QStringLiteral("Tagwright")));
    // The name match is case-sensitive: the lower-case name finds no stopped queue.
    EXPECT_FALSE(QVPrintManager::printQueueIsStoppedForPrinterNamed(QStringLiteral("tagwright")));
    // A queue that is running is not reported as stopped.
    EXPECT_FALSE(QVPrintManager::printQueueIsStoppedForPrinterNamed(QStringLiteral("Office")));
}
