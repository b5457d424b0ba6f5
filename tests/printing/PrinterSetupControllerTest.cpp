// QVPrinterSetupController: label and printer types, queue names, the
// purposes' print settings and the printer-type choice, on a fake print
// system, a fake USB bus and recorded alerts.
#include "PrintingTestSupport.h"

#include "model/ClientServices.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "printing/setup/QVPrinterSetupController.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>

namespace {

// When this defaults key is true, the Zebra label type and printer name are taken from the queue
// stored under kZebraQueueID rather than from the USB bus, unless zebraUseSerial is also set; when
// it is false, that queue is ignored.
const QString kZebraAdvanced = QStringLiteral("advancedZebraPath");
const QString kZebraQueueID = QStringLiteral("advancedZebraPathPrinterID");

// The fakes used below (printers, usb, ports, dialogs) and defaults() come from
// PrintingTestSupport.h. Each test sets up the stored defaults first and then asks a controller.
class PrinterSetupTest : public PrintingTest
{
protected:
    // Stores the Zebra printer type together with a label. The tests that use this expect the same
    // answer whatever label is stored.
    void useZebra(const QString &storedLabel)
    {
        defaults().setString(QVZebra2844Printer, QStringLiteral("printerType"));
        defaults().setString(storedLabel, QStringLiteral("printerLabel"));
    }

    // kivoSettings maps each label type to its own map of settings. The stock's map is edited as a
    // local copy and the whole dictionary is written back, so the other stocks' settings stay as
    // they were.
    void storeKivo(const QString &labelType, const QString &key, const QVariant &value)
    {
        QVariantMap settings = defaults().dictionaryForKey(QStringLiteral("kivoSettings"));
        QVariantMap stock = settings.value(labelType).toMap();
        stock.insert(key, value);
        settings.insert(labelType, stock);
        defaults().setObject(settings, QStringLiteral("kivoSettings"));
    }

    // Stores print settings without the "updated" mark of a stored choice.
    void storeOldPrintInfo(const PrintInfo &info, const QString &key) { defaults().setObject(info.data(), key); }
};

} // namespace

// Every case is run once with each of three stored labels. A result that changed with the stored
// label would fail in at least one of those passes.
TEST_F(PrinterSetupTest, ZebraLabelTypeFollowsThePrintersLanguageNotTheStoredLabel)
{
    printers->add(QStringLiteral("zpl"), QStringLiteral("Zebra ZP450 (ZPL)"));
    printers->add(QStringLiteral("epl"), QStringLiteral("Zebra LP2844 EPL2"));
    struct Case {
        const char *name;
        bool advanced;
        const char *queue;
        // The USB product is attached under the vendor id used in the loop; a printer is attached
        // only when the value is nonzero.
        int usbProduct; // 0: none attached
        bool serial;
        QString expected;
    };
    // Without a route to a known language the answer is EPL2. For example, "queue gone" has a USB
    // product of 40 attached and still answers EPL2, because the advanced route names a missing
    // queue.
    const Case cases[] = {
        {"no route, nothing attached", false, "", 0, false, QVEPL2Label},
        {"USB TLP2844-Z", false, "", 40, false, QVZPLIILabel},
        {"USB GK420d", false, "", 128, false, QVZPLIILabel},
        {"USB LP2844", false, "", 9, false, QVEPL2Label},
        {"ZPL queue", true, "zpl", 0, false, QVZPLIILabel},
        {"EPL queue", true, "epl", 40, false, QVEPL2Label},
        {"queue gone", true, "missing", 40, false, QVEPL2Label},
        {"serial takes the USB answer", false, "", 40, true, QVZPLIILabel},
        {"serial, nothing on USB", false, "", 0, true, QVEPL2Label},
    };
    for (const Case &c : cases) {
        for (const QString &stored : {QVZPLIILabel, QVKIVO51204Label, QVEPL2Label}) {
            SCOPED_TRACE(std::string(c.name) + " / " + stored.toStdString());
            // The bus is cleared on every pass, so no printer attached by an earlier case is left
            // behind.
            usb->detachAll();
            if (c.usbProduct)
                usb->attachPrinter(0x0A5F, c.usbProduct);
            useZebra(stored);
            defaults().setBool(c.advanced, kZebraAdvanced);
            // When the route is not advanced an empty queue name is stored; it has no effect,
            // because the route is off.
            defaults().setString(QString::fromLatin1(c.queue), kZebraQueueID);
            defaults().setBool(c.serial, QStringLiteral("zebraUseSerial"));
            // A new controller is made on every pass, so each answer comes only from this pass's
            // defaults and bus.
            QVPrinterSetupController controller;
            // The false argument asks for the label type used for labels, not the one used for
            // envelopes.
            EXPECT_EQ(controller.labelTypeForEnvelope(false), c.expected);
        }
    }
}

TEST_F(PrinterSetupTest, OtherPrinterTypesAnswerTheStoredLabel)
{
    QVPrinterSetupController controller;
    EXPECT_EQ(controller.labelTypeForEnvelope(false), QVPlainPaperLabel); // registered default
    EXPECT_EQ(controller.printerTypeForEnvelope(false), QVPlainPaperPrinter);
    // For a Tagwright printer the stored label is answered as it is; the USB and queue routes used
    // for the Zebra play no part.
    defaults().setString(QVKIVOTagwrightPrinter, QStringLiteral("printerType"));
    defaults().setString(QVKIVO72019Label, QStringLiteral("printerLabel"));
    EXPECT_EQ(controller.labelTypeForEnvelope(false), QVKIVO72019Label);
    EXPECT_EQ(controller.printerTypeForEnvelope(false), QVKIVOTagwrightPrinter);
}

TEST_F(PrinterSetupTest, EnvelopesUseTheLabelPrinterOnlyWhenAsked)
{
    // Storing an empty printer name creates the 51203 stock's dictionary, which the defaultLabel
    // key is then added next to.
    storeKivo(QVKIVO51203Label, QStringLiteral("printer"), QString());
    QVariantMap settings = defaults().dictionaryForKey(QStringLiteral("kivoSettings"));
    settings.insert(QStringLiteral("defaultLabel"), QVKIVO51203Label);
    defaults().setObject(settings, QStringLiteral("kivoSettings"));
    QVPrinterSetupController controller; // selects the stock of defaultLabel (tag 2)
    EXPECT_EQ(controller.controls().stockTag, 2);

    // The box is not yet on, so envelopes answer plain paper even though a stock is chosen.
    EXPECT_EQ(controller.labelTypeForEnvelope(true), QVPlainPaperLabel);
    EXPECT_EQ(controller.printerTypeForEnvelope(true), QVPlainPaperPrinter);
    defaults().setBool(true, QStringLiteral("useKIVOForEnvelopes"));
    // With the box on, envelopes go to the label printer and use the label stored as defaultLabel.
    EXPECT_EQ(controller.printerTypeForEnvelope(true), QVKIVOTagwrightPrinter);
    EXPECT_EQ(controller.labelTypeForEnvelope(true), QVKIVO51203Label);

    // defaultLabel is changed in the defaults only, and the same controller follows the change.
    // This shows the label is read when the question is asked, not when the controller is made.
    settings.insert(QStringLiteral("defaultLabel"), QVKIVO8836105Label);
    defaults().setObject(settings, QStringLiteral("kivoSettings"));
    EXPECT_EQ(controller.labelTypeForEnvelope(true), QVKIVO8836105Label);

    // Without defaultLabel the stock selected in the window answers.
    settings.remove(QStringLiteral("defaultLabel"));
    defaults().setObject(settings, QStringLiteral("kivoSettings"));
    EXPECT_EQ(controller.labelTypeForEnvelope(true), QVKIVO51203Label);
}

TEST_F(PrinterSetupTest, StockTagsMapToTheFiveStocksInOrder)
{
    const QStringList expected = {QVKIVO51207Label, QVKIVO51204Label, QVKIVO51203Label, QVKIVO72019Label,
                                  QVKIVO8836105Label};
    // Tags 0 to 4 map to the five stocks and back again, so the two functions are inverses over
    // this range.
    for (int tag = 0; tag < 5; ++tag) {
        EXPECT_EQ(kivoLabelTypeForTag(tag), expected.at(tag));
        EXPECT_EQ(kivoTagForLabelType(expected.at(tag)), tag);
    }
    // A tag outside 0..4 gives a null string, and a label that is not a stock gives tag -1.
    EXPECT_TRUE(kivoLabelTypeForTag(-1).isNull());
    EXPECT_TRUE(kivoLabelTypeForTag(5).isNull());
    EXPECT_EQ(kivoTagForLabelType(QVEPL2Label), -1);
    // The constants' texts are their own names.
    for (const QString &constant : expected + QStringList{QVPlainPaperLabel, QVEPL2Label, QVZPLIILabel})
        EXPECT_TRUE(constant.startsWith(QLatin1String("QV")) && constant.endsWith(QLatin1String("Label")));
    // The printer-type constant's text is its own identifier as well.
    EXPECT_EQ(QVZebra2844Printer, QStringLiteral("QVZebra2844Printer"));
}

TEST_F(PrinterSetupTest, LabelPrinterNameIsStoredOrTakenFromTheListAndStored)
{
    // The two queue names differ in capitalisation. The test expects "first" to be answered
    // whenever the stock has no stored printer.
    printers->add(QStringLiteral("first"), QStringLiteral("KIVO Tagwright 450 Turbo"));
    printers->add(QStringLiteral("second"), QStringLiteral("Kivo Tagwright 360 Swift"));
    QVPrinterSetupController controller;

    // A printer name already stored for the stock is answered as it is, without consulting the
    // list.
    storeKivo(QVKIVO51204Label, QStringLiteral("printer"), QStringLiteral("second"));
    EXPECT_EQ(controller.printerNameForPrinterType(QVKIVOTagwrightPrinter, QVKIVO51204Label, QString()),
              QStringLiteral("second"));

    // Empty: the first label printer is answered and stored for the stock.
    EXPECT_EQ(controller.printerNameForPrinterType(QVKIVOTagwrightPrinter, QVKIVO51207Label, QString()),
              QStringLiteral("first"));
    // The printer taken from the list is written into the stock's dictionary, so the next question
    // finds it stored.
    EXPECT_EQ(controller.kivoSetting(QVKIVO51207Label, QStringLiteral("printer")).toString(), QStringLiteral("first"));
    // After the name is stored, the stock's density still reads 2.
    EXPECT_EQ(controller.kivoSetting(QVKIVO51207Label, QStringLiteral("density")).toInt(), 2);

    // A stock without a dictionary gets none created.
    QVariantMap settings = defaults().dictionaryForKey(QStringLiteral("kivoSettings"));
    // The 72019 stock now has no dictionary at all. It is still answered from the list, but
    // nothing is stored for it.
    settings.remove(QVKIVO72019Label);
    defaults().setObject(settings, QStringLiteral("kivoSettings"));
    EXPECT_EQ(controller.printerNameForPrinterType(QVKIVOTagwrightPrinter, QVKIVO72019Label, QString()),
              QStringLiteral("first"));
    // No dictionary is created for the stock. Only stocks that already have one get the name
    // written into it.
    EXPECT_FALSE(defaults().dictionaryForKey(QStringLiteral("kivoSettings")).contains(QVKIVO72019Label));
}

TEST_F(PrinterSetupTest, EmptyLabelPrinterListGivesAndStoresAnEmptyName)
{
    // This is the only queue, and the test expects no label printer to be found from it.
    printers->add(QStringLiteral("tape"), QStringLiteral("KIVO Tagwright Tape 2"));
    QVPrinterSetupController controller;
    const auto name = controller.printerNameForPrinterType(QVKIVOTagwrightPrinter, QVKIVO51203Label, QString());
    // The answer is present but empty. This is different from the nullopt that an unknown printer
    // type gives.
    ASSERT_TRUE(name.has_value());
    EXPECT_TRUE(name->isEmpty());
    const QVariant stored = controller.kivoSetting(QVKIVO51203Label, QStringLiteral("printer"));
    // An empty string is stored, not an invalid QVariant, so the stored key exists and has string
    // type.
    EXPECT_EQ(stored.typeId(), QMetaType::QString);
    EXPECT_TRUE(stored.toString().isEmpty());
}

TEST_F(PrinterSetupTest, ZebraPlainAndUnknownPrinterNames)
{
    printers->add(QStringLiteral("zq"), QStringLiteral("Zebra GK420d"));
    QVPrinterSetupController controller;
    // Without the advanced route, a Zebra printer answers a fixed display name instead of a queue.
    EXPECT_EQ(controller.printerNameForPrinterType(QVZebra2844Printer, QVEPL2Label, QString()),
              QStringLiteral("Zebra Thermal Printer"));
    defaults().setBool(true, kZebraAdvanced);
    defaults().setString(QStringLiteral("zq"), kZebraQueueID);
    // With the advanced route on, the answer is the stored queue id.
    EXPECT_EQ(controller.printerNameForPrinterType(QVZebra2844Printer, QVEPL2Label, QString()), QStringLiteral("zq"));
    defaults().setBool(true, QStringLiteral("zebraUseSerial"));
    // zebraUseSerial takes priority over the advanced route and brings back the fixed name.
    EXPECT_EQ(controller.printerNameForPrinterType(QVZebra2844Printer, QVEPL2Label, QString()),
              QStringLiteral("Zebra Thermal Printer"));

    // A printer type the controller does not know gives no answer at all.
    EXPECT_FALSE(controller.printerNameForPrinterType(QStringLiteral("QVInkjet"), QVEPL2Label, QString()).has_value());

    PrintInfo info;
    info.printerName = QStringLiteral("office");
    // The plain-paper name comes from the settings stored under the key that is passed. The queue
    // is added after storing, before the question is asked.
    controller.setPlainPaperPrintInfo(info, QVEnvelopePrintInfoKey);
    printers->add(QStringLiteral("office"), QStringLiteral("HP LaserJet"));
    EXPECT_EQ(controller.printerNameForPrinterType(QVPlainPaperPrinter, QVPlainPaperLabel, QVEnvelopePrintInfoKey),
              QStringLiteral("office"));
    // printerName() looks at the main plain-paper key, where nothing is stored, and falls back to
    // the print system's default queue. With no default queue it answers an empty string.
    EXPECT_EQ(controller.printerName(), QString()); // plain paper, nothing stored, no default queue
    printers->defaultQueue = QStringLiteral("office");
    EXPECT_EQ(controller.printerName(), QStringLiteral("office"));
}

TEST_F(PrinterSetupTest, OldLandscapeHalfSheetSettingsComeBackPortrait)
{
    QVPrinterSetupController controller;
    struct Case {
        double leftMargin;
        bool corrected;
    };
    // Only a left margin of 36 or 432 on landscape settings is treated as the old half-sheet
    // layout. Margins of 37 and 0 are kept as stored.
    for (const Case c : {Case{36, true}, Case{432, true}, Case{37, false}, Case{0, false}}) {
        SCOPED_TRACE(c.leftMargin);
        PrintInfo old;
        old.orientation = PrintInfo::Orientation::Landscape;
        old.leftMargin = c.leftMargin;
        // These settings are written without the updated mark, so the controller treats them as
        // old.
        storeOldPrintInfo(old, QVPlainPaperPrintInfoKey);
        const PrintInfo read = controller.plainPaperPrintInfo();
        EXPECT_EQ(read.orientation, c.corrected ? PrintInfo::Orientation::Portrait : PrintInfo::Orientation::Landscape);
        EXPECT_EQ(read.leftMargin, c.corrected ? 0.0 : c.leftMargin);
        // The correction is not stored, and other purposes are left alone.
        EXPECT_EQ(PrintInfo::fromData(defaults().dataForKey(QVPlainPaperPrintInfoKey))->leftMargin, c.leftMargin);
        storeOldPrintInfo(old, QVEnvelopePrintInfoKey);
        // The envelope key gets the same old settings but is never corrected, so it keeps the
        // margin.
        EXPECT_EQ(controller.plainPaperPrintInfoForKey(QVEnvelopePrintInfoKey).leftMargin, c.leftMargin);
    }
    // Once stored by this version the settings are taken as they are.
    PrintInfo chosen;
    chosen.orientation = PrintInfo::Orientation::Landscape;
    chosen.leftMargin = 36;
    // Storing through the controller under the main key sets updatedPlainPaperPrintInfo. After
    // that, even landscape with a margin of 36 is read back unchanged.
    controller.setPlainPaperPrintInfo(chosen);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("updatedPlainPaperPrintInfo")));
    EXPECT_EQ(controller.plainPaperPrintInfo().orientation, PrintInfo::Orientation::Landscape);
    EXPECT_EQ(controller.plainPaperPrintInfo().leftMargin, 36.0);
}

TEST_F(PrinterSetupTest, DamagedStoredPrintInfoGivesTheDefaults)
{
    QVPrinterSetupController controller;
    for (const QString &key : {QVPlainPaperPrintInfoKey, QVEnvelopePrintInfoKey, QVGEMPrintInfoKey}) {
        SCOPED_TRACE(key.toStdString());
        // These are the values the key gives when nothing is stored, before any damaged data is
        // written under it.
        const PrintInfo fresh = controller.plainPaperPrintInfoForKey(key);
        // Three kinds of bad data are tried: bytes that begin like a binary property list and then
        // hold junk, plain text, and a valid property list of the wrong shape (a list of numbers).
        // Each of them must read back as the fresh defaults.
        for (const QByteArray &damaged : {QByteArray("bplist00\x01\x02garbage", 17), QByteArray("not a plist"),
                                          *writeBinaryPropertyList(QVariantList{1, 2})}) {
            defaults().setObject(damaged, key);
            EXPECT_EQ(controller.plainPaperPrintInfoForKey(key), fresh);
        }
    }
}

TEST_F(PrinterSetupTest, PurposeDefaultsWhenNothingIsStored)
{
    printers->defaultQueue = QStringLiteral("desk");
    QVPrinterSetupController controller;

    const PrintInfo plain = controller.plainPaperPrintInfo();
    // With nothing stored, plain paper takes the print system's default queue as its printer.
    EXPECT_EQ(plain.printerName, QStringLiteral("desk"));
    EXPECT_EQ(plain.orientation, PrintInfo::Orientation::Portrait);
    EXPECT_EQ(plain.horizontalPagination, PrintInfo::Pagination::Clip);
    EXPECT_EQ(plain.verticalPagination, PrintInfo::Pagination::Clip);
    EXPECT_FALSE(plain.horizontallyCentered);
    EXPECT_FALSE(plain.verticallyCentered);
    EXPECT_EQ(plain.leftMargin + plain.rightMargin + plain.topMargin + plain.bottomMargin, 0.0);
    EXPECT_FALSE(plain.allPages);
    EXPECT_EQ(plain.firstPage, 1);
    EXPECT_EQ(plain.lastPage, 1);
    EXPECT_EQ(plain.copies, 1);
    EXPECT_EQ(plain.duplex, PrintInfo::Duplex::OneSided);

    // Envelope defaults differ from plain paper: landscape and a fixed paper size, with pagination
    // still clipped.
    const PrintInfo envelope = controller.plainPaperPrintInfoForKey(QVEnvelopePrintInfoKey);
    EXPECT_EQ(envelope.orientation, PrintInfo::Orientation::Landscape);
    EXPECT_EQ(envelope.paperSize, QSizeF(612, 792));
    EXPECT_EQ(envelope.horizontalPagination, PrintInfo::Pagination::Clip);
    EXPECT_FALSE(envelope.allPages);

    // The First-Class customs form starts from the (stored) label settings.
    PrintInfo stored;
    stored.printerName = QStringLiteral("desk");
    stored.orientation = PrintInfo::Orientation::Landscape;
    stored.leftMargin = 20;
    stored.topMargin = 11;
    stored.copies = 3;
    // With no key passed, the settings are stored under the main plain-paper key, and the customs
    // form starts from them.
    controller.setPlainPaperPrintInfo(stored);
    const PrintInfo fcmi = controller.plainPaperPrintInfoForKey(QVFCMIPrintInfoKey);
    // The form keeps the stored top margin of 11 and the 3 copies, but is forced to portrait and
    // its left margin of 20 becomes 0.
    EXPECT_EQ(fcmi.orientation, PrintInfo::Orientation::Portrait);
    EXPECT_EQ(fcmi.leftMargin, 0.0);
    EXPECT_EQ(fcmi.topMargin, 11.0);
    EXPECT_EQ(fcmi.copies, 3);

    // These two purposes default to portrait, fit pagination in both directions and all pages.
    for (const QString &key : {QVGEMPrintInfoKey, QVMailingRecordPaperInfoKey}) {
        const PrintInfo other = controller.plainPaperPrintInfoForKey(key);
        EXPECT_EQ(other.orientation, PrintInfo::Orientation::Portrait);
        EXPECT_EQ(other.horizontalPagination, PrintInfo::Pagination::Fit);
        EXPECT_EQ(other.verticalPagination, PrintInfo::Pagination::Fit);
        EXPECT_TRUE(other.allPages);
        EXPECT_EQ(other.topMargin, 0.0);
    }
}

TEST_F(PrinterSetupTest, StoredSettingsTakeTheirQueueWhenItStillExists)
{
    QVPrinterSetupController controller;
    PrintInfo info;
    info.printerName = QStringLiteral("records");
    info.horizontalPagination = PrintInfo::Pagination::Clip;
    info.duplex = PrintInfo::Duplex::LongEdge;
    // Storing under the mailing-record key also stores the printer name under its own key. Only
    // the main key sets the updated mark, as the next check shows.
    controller.setPlainPaperPrintInfo(info, QVMailingRecordPaperInfoKey);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("p_mailingRecordPaperInfo_name")), QStringLiteral("records"));
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("updatedPlainPaperPrintInfo")));

    // The stored name points at a queue that exists: it becomes the printer.
    printers->add(QStringLiteral("renamed"), QStringLiteral("Brother"));
    // The separate name key is preferred to the name inside the settings, but only when a queue
    // with that name exists.
    defaults().setString(QStringLiteral("renamed"), QStringLiteral("p_mailingRecordPaperInfo_name"));
    PrintInfo read = controller.plainPaperPrintInfoForKey(QVMailingRecordPaperInfoKey);
    EXPECT_EQ(read.printerName, QStringLiteral("renamed"));
    EXPECT_EQ(read.horizontalPagination, PrintInfo::Pagination::Fit); // forced for these purposes
    EXPECT_EQ(read.duplex, PrintInfo::Duplex::LongEdge);              // stored settings keep their duplex
    // A queue that no longer exists leaves the settings' own printer.
    defaults().setString(QStringLiteral("gone"), QStringLiteral("p_mailingRecordPaperInfo_name"));
    // "gone" is not a queue, so the name stored inside the settings, "records", is used.
    EXPECT_EQ(controller.plainPaperPrintInfoForKey(QVMailingRecordPaperInfoKey).printerName, QStringLiteral("records"));

    // Passing nullopt removes both the settings data and the separate name key.
    controller.setPlainPaperPrintInfo(std::nullopt, QVMailingRecordPaperInfoKey);
    EXPECT_TRUE(defaults().dataForKey(QVMailingRecordPaperInfoKey).isEmpty());
    EXPECT_TRUE(defaults().objectForKey(QStringLiteral("p_mailingRecordPaperInfo_name")).isNull());
}

TEST_F(PrinterSetupTest, PlainPaperButtonAndControlsRefreshOnTheNextTurn)
{
    defaults().setString(QVZebra2844Printer, QStringLiteral("printerType"));
    defaults().setString(QVEPL2Label, QStringLiteral("printerLabel"));
    QVPrinterSetupController controller;
    EXPECT_EQ(controller.controls().printerType, QVZebra2844Printer);
    // Choosing plain paper writes the printer type and label to the defaults at once.
    controller.setPrinterType(QVPrinterSetupController::PrinterTypeChoice::PlainPaper);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("printerType")), QVPlainPaperPrinter);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("printerLabel")), QVPlainPaperLabel);
    // The controls shown still have the old type. They are refreshed on the next turn of the event
    // loop.
    EXPECT_EQ(controller.controls().printerType, QVZebra2844Printer);
    QCoreApplication::processEvents();
    EXPECT_EQ(controller.controls().printerType, QVPlainPaperPrinter);
    // Choosing plain paper needs no attached printer, so no alert is raised.
    EXPECT_TRUE(dialogs->alerts.isEmpty());
}

// The controller is made at start-up; the print system is asked only once
// the window's controls are read, and they then list what it has.
TEST_F(PrinterSetupTest, PrintQueuesAreAskedForWhenTheControlsAreFirstRead)
{
    printers->add(QStringLiteral("office"), QStringLiteral("HP LaserJet"));
    printers->add(QStringLiteral("thermal"), QStringLiteral("Zebra LP2844 EPL2"));
    printers->defaultQueue = QStringLiteral("office");
    // A Zebra queue id is stored, but the advanced route is left off.
    defaults().setString(QStringLiteral("thermal"), kZebraQueueID);
    QVPrinterSetupController controller;
    // Questions of the rest of the program, refreshes and changes of the
    // serial ports before the window is seen.
    EXPECT_EQ(controller.labelTypeForEnvelope(false), QVPlainPaperLabel);
    EXPECT_EQ(controller.printerTypeForEnvelope(true), QVPlainPaperPrinter);
    // None of these calls (refresh, port notification, type change) asks the print system while
    // the controls have never been read.
    controller.readFromDefaults();
    NotificationCenter::defaultCenter().post(SXSerialPortListDidUpdateNotifiation);
    controller.setPrinterType(QVPrinterSetupController::PrinterTypeChoice::PlainPaper);
    QCoreApplication::processEvents();
    EXPECT_EQ(printers->listings, 0);
    EXPECT_EQ(printers->defaultQueueRequests, 0);

    int changes = 0;
    // The connection is made before the first read, so the refresh that the first read causes is
    // counted.
    QObject::connect(&controller, &QVPrinterSetupController::controlsChanged, [&] { ++changes; });
    // This first read lists the queues and the default queue, and emits controlsChanged once.
    const QVPrinterSetupControls &controls = controller.controls();
    EXPECT_GT(printers->listings, 0);
    // Only the queue whose model name is a Zebra is offered among the Zebra queues.
    EXPECT_EQ(controls.zebraQueues, QStringList{QStringLiteral("thermal")});
    EXPECT_EQ(controls.zebraPrinterName, QStringLiteral("thermal"));
    EXPECT_EQ(controls.plainPaperQueueName, QStringLiteral("office"));
    EXPECT_EQ(controls.printerType, QVPlainPaperPrinter);
    EXPECT_EQ(changes, 1);

    // Once read, they follow the defaults and the print system as before.
    printers->defaultQueue = QStringLiteral("thermal");
    // Once the controls have been read, readFromDefaults refreshes them without a turn of the
    // event loop and emits the signal again.
    controller.readFromDefaults();
    EXPECT_EQ(controller.controls().plainPaperQueueName, QStringLiteral("thermal"));
    EXPECT_EQ(changes, 2);
}

TEST_F(PrinterSetupTest, LabelPrinterChoiceNeedsALabelPrinter)
{
    QVPrinterSetupController controller;
    // Choosing tag 3 with no label printer raises the alert and falls back to plain paper.
    // defaultLabel is not stored, and the envelope box stays disabled.
    controller.chooseStock(3);
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("KIVO printer unavailable."));
    EXPECT_EQ(dialogs->alerts[0].informativeText,
              QStringLiteral("This functionality requires a KIVO Tagwright and the latest KIVO driver software (1.0 or "
                             "greater). If you have these items, please make sure your printer can be used from other "
                             "applications and try again."));
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("printerType")), QVPlainPaperPrinter);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("printerLabel")), QVPlainPaperLabel);
    EXPECT_FALSE(controller.kivoSettings().contains(QStringLiteral("defaultLabel")));
    EXPECT_FALSE(controller.controls().useKIVOForEnvelopesEnabled);

    printers->add(QStringLiteral("kivo"), QStringLiteral("Kivo Tagwright 360"));
    // Now a label printer exists: no second alert, the type becomes Tagwright, and tag 3's label
    // 72019 is stored both as printerLabel and as defaultLabel.
    controller.chooseStock(3);
    EXPECT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("printerType")), QVKIVOTagwrightPrinter);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("printerLabel")), QVKIVO72019Label);
    EXPECT_EQ(controller.kivoSettings().value(QStringLiteral("defaultLabel")).toString(), QVKIVO72019Label);
    // Enabling the envelope box shows in the controls only after the next turn of the event loop.
    QCoreApplication::processEvents();
    EXPECT_TRUE(controller.controls().useKIVOForEnvelopesEnabled);

    // An unknown tag keeps the stored label.
    defaults().setString(QVKIVO51204Label, QStringLiteral("printerLabel"));
    // Tag 9 is not a stock. The stored label 51204 is kept and copied into defaultLabel, while the
    // control's tag stays 3.
    controller.chooseStock(9);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("printerLabel")), QVKIVO51204Label);
    EXPECT_EQ(controller.controls().stockTag, 3);
    EXPECT_EQ(controller.kivoSettings().value(QStringLiteral("defaultLabel")).toString(), QVKIVO51204Label);
    // The availability is remembered after the printer is gone.
    printers->queueList.clear();
    // With no queues left, switching back to Tagwright raises no alert and still takes effect,
    // because availability was found earlier.
    controller.setPrinterTypeWithTypeString(QVPlainPaperPrinter);
    controller.setPrinterTypeWithTypeString(QVKIVOTagwrightPrinter);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("printerType")), QVKIVOTagwrightPrinter);
    EXPECT_EQ(dialogs->alerts.size(), 1);
}

TEST_F(PrinterSetupTest, ZebraButtonWithoutAZebraStillSwitchesAfterTheAlert)
{
    QVPrinterSetupController controller;
    // Choosing the Zebra with none attached raises the alert and opens the tools sheet, and the
    // Zebra type and EPL2 label are still stored.
    controller.setPrinterTypeWithTypeString(QVZebra2844Printer);
    ASSERT_EQ(dialogs->alerts.size(), 1);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("Zebra printer unavailable."));
    EXPECT_EQ(dialogs->alerts[0].informativeText,
              QStringLiteral("Tolvane was unable to find a Zebra 2844 thermal printer attached to this computer. "
                             "Please configure your printer connection."));
    EXPECT_TRUE(controller.controls().zebraToolsSheetOpen);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("printerType")), QVZebra2844Printer);
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("printerLabel")), QVEPL2Label);

    controller.closeZebraToolsSheet();
    // Once a Zebra is attached on USB the same choice raises no alert and leaves the sheet closed.
    usb->attachPrinter(0x0A5F, 10);
    controller.setPrinterTypeWithTypeString(QVZebra2844Printer);
    EXPECT_EQ(dialogs->alerts.size(), 1);
    EXPECT_FALSE(controller.controls().zebraToolsSheetOpen);

    // An unknown type string changes nothing in the defaults.
    controller.setPrinterTypeWithTypeString(QStringLiteral("QVInkjetPrinter"));
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("printerType")), QVZebra2844Printer);
}

TEST_F(PrinterSetupTest, CustomsChoicesAndEnvelopeBox)
{
    QVPrinterSetupController controller;
    // Tag 1 turns the FCMI override on, and tag 0 stores the 2976A override as off.
    controller.setFCMIChoice(1);
    controller.set2976AChoice(0);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("overrideFCMIPrintInfo")));
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("override2976APrintInfo")));
    EXPECT_EQ(controller.controls().fcmiChoiceTag, 1);
    controller.setFCMIChoice(0);
    // Tag 2 also turns the override on, and the control then reads tag 1. So any nonzero tag seen
    // here reads back as 1.
    controller.set2976AChoice(2);
    EXPECT_FALSE(defaults().boolForKey(QStringLiteral("overrideFCMIPrintInfo")));
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("override2976APrintInfo")));
    EXPECT_EQ(controller.controls().form2976AChoiceTag, 1);
    controller.setUseKIVOForEnvelopes(true);
    EXPECT_TRUE(defaults().boolForKey(QStringLiteral("useKIVOForEnvelopes")));
}

// The envelope box is turned on only with a label printer attached, but a
// box left on when the printer went can still be turned off: envelopes then
// print on paper again.
TEST_F(PrinterSetupTest, EnvelopesLeftOnTheGoneLabelPrinterCanBeTurnedBack)
{
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on ? "box on" : "box off");
        defaults().setBool(on, QStringLiteral("useKIVOForEnvelopes"));
        QVPrinterSetupController controller; // no label printer attached
        // With no label printer attached, the box is enabled exactly when it was stored as on.
        EXPECT_EQ(controller.controls().useKIVOForEnvelopesEnabled, on);
        if (!on)
            continue;
        // Turning the box off works without a label printer, and envelopes answer plain paper
        // again.
        controller.setUseKIVOForEnvelopes(false);
        EXPECT_FALSE(defaults().boolForKey(QStringLiteral("useKIVOForEnvelopes")));
        EXPECT_EQ(controller.printerTypeForEnvelope(true), QVPlainPaperPrinter);
        QCoreApplication::processEvents();
        EXPECT_FALSE(controller.controls().useKIVOForEnvelopesEnabled) << "off, it waits for a label printer";
    }
}

TEST_F(PrinterSetupTest, RegisteredControllerAnswersTheModel)
{
    defaults().setString(QVKIVOTagwrightPrinter, QStringLiteral("printerType"));
    defaults().setString(QVKIVO51204Label, QStringLiteral("printerLabel"));
    EXPECT_EQ(printerSetupController()->labelTypeForEnvelope(false), QVPlainPaperLabel); // stand-in
    // Once a controller is registered, the model's question is answered from the stored Tagwright
    // label.
    setPrinterSetupController(std::make_shared<QVPrinterSetupController>());
    EXPECT_EQ(printerSetupController()->labelTypeForEnvelope(false), QVKIVO51204Label);
    // Clearing the registration keeps this controller from being seen by later tests.
    setPrinterSetupController(nullptr);
}

TEST_F(PrinterSetupTest, RegisteredDefaultsOfPrinting)
{
    EXPECT_EQ(defaults().stringForKey(QStringLiteral("zebraOrientation")), QStringLiteral("B"));
    const qint64 speed = defaults().stringForKey(QStringLiteral("zebraSpeed")).toLongLong();
    const qint64 darkness = defaults().stringForKey(QStringLiteral("zebraDarkness")).toLongLong();
    EXPECT_TRUE(speed >= 1 && speed <= 4) << speed;           // EPL2 "S" on the 2844 models
    EXPECT_TRUE(darkness >= 0 && darkness <= 15) << darkness; // EPL2 "D"
    const QVariantMap kivo = defaults().dictionaryForKey(QStringLiteral("kivoSettings"));
    // A settings dictionary is registered for every stock that kivoLabelTypes lists.
    for (const QString &stock : kivoLabelTypes())
        EXPECT_TRUE(kivo.value(stock).canConvert<QVariantMap>()) << stock.toStdString();
    EXPECT_FALSE(QVPrinterSetupController::minimumDriverVersion().isEmpty());
}

TEST_F(PrinterSetupTest, ControlsFollowTheSerialPortsAndDefaultsFromAnyThread)
{
    QVPrinterSetupController controller;
    EXPECT_TRUE(controller.controls().serialPorts.isEmpty());
    // The fake port list is changed. Posting the notification refreshes the controls with no turn
    // of the event loop.
    ports->portList = {{QStringLiteral("/dev/ttyUSB0"), QStringLiteral("USB0")}};
    NotificationCenter::defaultCenter().post(SXSerialPortListDidUpdateNotifiation);
    EXPECT_EQ(controller.controls().serialPorts, QStringList{QStringLiteral("/dev/ttyUSB0")});

    // Asked from another thread, the refresh runs on the controller's thread
    // and the caller waits for it.
    defaults().setString(QVZebra2844Printer, QStringLiteral("printerType"));
    QThread *refreshedOn = nullptr;
    // A direct connection runs the slot on whichever thread emits, so it records the thread the
    // refresh ran on.
    QObject::connect(
        &controller, &QVPrinterSetupController::controlsChanged, &controller,
        [&] { refreshedOn = QThread::currentThread(); }, Qt::DirectConnection);
    std::atomic<bool> done{false};
    std::thread other([&] {
        controller.readFromDefaults();
        done = true;
    });
    // The main thread keeps handling events while it waits. The worker's refresh must run on this
    // thread, so simply joining would leave the worker waiting forever.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    other.join();
    // The refresh ran on the controller's own thread, not on the worker that asked for it.
    EXPECT_EQ(refreshedOn, QThread::currentThread());
    EXPECT_EQ(controller.controls().printerType, QVZebra2844Printer);
}
